// The dump reader: round trips of every component kind with distinct values in two- and
// three-phase runs (the dump written after the read equals the one read, record for
// record), the fields the reader derives or evaluates rather than restores, the junction
// table, and dumps it refuses, after which the instance is unchanged to the byte.
#include <gtest/gtest.h>

#include <filesystem>

#include "dump_support.h"
#include "status.h"
#include "support/analytic_properties.h"
#include "support/message_capture.h"
#include "support/network_fixture.h"

namespace vtd::dump {
namespace {

using test::DumpFile;
using test::NetworkFixture;
using test::RawRecord;

/// Junction j is end-state column j, oriented +1 (odd) or -1 (even).
void number_end_columns(INSTANCE_RECORD& rec) {
  // Odd junctions get +1 and even ones -1, so three junctions give VSI = (1, -1, 1); each
  // component's end columns then copy its junction numbers, which makes junction j end-state
  // column j.
  for (int32_t j = 1; j <= rec.GEN.VSI.size(); ++j) rec.GEN.VSI(j) = j % 2 == 1 ? 1.0 : -1.0;
  for (CPTEL_T& c : rec.CPT.CPTEL) {
    c.JCOL(1) = c.JUNL;
    c.JCOL(2) = c.JUNR;
    c.JCOL(3) = c.JUNS;
  }
}

/// Run scalars of the step, each distinct.
void run_scalars(INSTANCE_RECORD& rec, double base) {
  // Every scalar is an offset of base, so calls with bases 100 and 300 share no value and a field
  // the read restores can be told from one it left alone.
  GLB_T& g = rec.GLB;
  g.TIMET_LAST = base + 0.5;
  g.TIMET = base + 0.75;
  g.NSTEP = static_cast<int32_t>(base) + 11;
  g.DELT = base / 1000.0;
  g.DELT_ACCEPTED = base / 2000.0;
  g.OITNO = static_cast<int32_t>(base) + 3;
  g.COURANT_RATE = base + 0.125;
  g.COURANT_RATE_OLD = base + 0.0625;
  for (int32_t w = 1; w <= 4; ++w) rec.ALPCHG(w) = base + w / 8.0;
  g.DPREL_ITER = base + 0.03125;
  g.ITER_STAT = static_cast<int32_t>(base) + 5;
  rec.GEN.CNTL(1) = 9.0;
}

/// FILL(-9) - PIPE(4, 3-layer wall) - TEE(2 main, 1 side) - VALVE(3, three tables) - BREAK,
/// the tee's side joined to PIPE(2) - BREAK; distinct values everywhere.
struct RoundTripNetwork {
  explicit RoundTripNetwork(int32_t nphase) {
    NetworkFixture f(nphase);
    // The round trip treats components 1, 5 and 7 as the FILL and the two BREAKs, so the creation
    // order here fixes those numbers.
    const int32_t fill = f.fill(-9), pipe = f.pipe(4), tee = f.other("TEE  ", 4), valve = f.other("VALVE", 3);
    const int32_t brk = f.brk();
    f.chain({fill, pipe, tee, valve, brk});
    const int32_t side = f.pipe(2), brk2 = f.brk();
    f.join(tee, test::End::SIDE, side, test::End::LEFT);
    f.join(side, test::End::RIGHT, brk2, test::End::LEFT);
    f.override(fill, [](CPTEL_T& c) { c.NFTAB = 4; });
    f.override(pipe, [](CPTEL_T& c) { c.NWALL = c.NWALL2 = 4; });
    // The tee gets two main cells and one side cell, with its side joined at main cell 1.
    f.override(tee, [](CPTEL_T& c) {
      c.NCMAIN() = 2;
      c.NCSIDE() = 1;
      c.JCELL3() = 1;
    });
    f.override(valve, [](CPTEL_T& c) {
      c.NVLOTB = 2;
      c.NVLCTB = 3;
      c.NVRFTB = 4;
    });
    f.override(brk, [](CPTEL_T& c) {
      c.ITABOP = 3;
      c.NBTAB = 5;
    });
    f.build(rec);
    number_end_columns(rec);
    // The filler runs after the end columns are numbered because it leaves those shape words
    // alone; the run scalars follow, so the filler does not reach them.
    test::DistinctFiller(1000.0).fill(rec);
    run_scalars(rec, 100.0);
  }
  INSTANCE_RECORD rec;
};

// Wraps one RDDUMP call: failed starts true, so a read that never clears it counts as a refusal,
// and step and time start at -1 so a test sees whether the read set them.
struct Reader {
  explicit Reader(INSTANCE_RECORD& r) : rec(r) {}
  bool read(DumpFile& file, std::string* why = nullptr) {
    DATASET_T ds = file.dataset(DIRECTION_INPUT);
    // props is a member, so a test can read R_GAS and MU_V after the read or set fail_at_call
    // before it.
    ReadContext cx{rec.HOST_OPTIONS.NJUNROW, rec.ALPCHG, rec.GLB, rec.GEN, rec.TAB, rec.CPT, rec.HOST_OPTIONS, props};
    bool failed = true;
    RDDUMP(cx, ds, DUMP_FORMAT_LEVEL, failed, step, time, why);
    return !failed;
  }
  INSTANCE_RECORD& rec;
  test::AnalyticProperties props;
  int32_t step = -1;
  double time = -1.0;
};

// Writes the instance with DUMP and returns the file's records; read_records rewinds the unit
// before and after, so a Reader can read the same file next. A failed write is recorded but does
// not stop the test.
std::vector<RawRecord> dump_of(INSTANCE_RECORD& rec, DumpFile& file) {
  DumpContext cx{rec.ALPCHG, rec.GLB, rec.GEN.CNTL, rec.CPT};
  DATASET_T ds = file.dataset(DIRECTION_OUTPUT);
  EXPECT_TRUE(DUMP(cx, ds));
  return test::read_records(file);
}

// The step-start velocity expected for face k: half the sum of the area-weighted velocities of
// faces k and k + 1, times DX over VOL of cell k. With DX 2, VOL 4, both areas 1 and velocities 1
// and 3: 0.5 * 2 * (1 + 3) / 4 = 1.
double step_start(const CPTEL_T& c, int32_t k, double vk, double vk1) {
  return 0.5 * c.CELLS(k).DX * (c.FACES(k).FA * vk + c.FACES(k + 1).FA * vk1) / c.CELLS(k).VOL;
}

TEST(DumpReader, EveryComponentKindRoundTrips) {
  for (const int32_t nphase : {2, 3}) {
    SCOPED_TRACE(std::to_string(nphase) + "P");
    RoundTripNetwork net(nphase);
    INSTANCE_RECORD& rec = net.rec;
    DumpFile first(26), second(27);
    const std::vector<RawRecord> written = dump_of(rec, first);
    // The instance as dumped, kept to compare against after every field is overwritten.
    const INSTANCE_RECORD original = rec;

    // New values in every dumped field and run scalar, so anything the read fails to restore shows
    // as a difference; the negative TIMET is the case checked further down, and NJUNROW starts at
    // 1 for the junction rows.
    test::DistinctFiller(5000.0).fill(rec);
    run_scalars(rec, 300.0);
    rec.GLB.TIMET = -1.0;
    rec.HOST_OPTIONS.NJUNROW = 1;
    Reader reader(rec);
    std::string why;
    ASSERT_TRUE(reader.read(first, &why)) << why;

    // A boundary's old-level energies and densities come back as its new level: in the
    // dump of the restored instance those words are the ones the read left alone.
    rec.GLB.TIMET_LAST = reader.time;  // what the restart adopts from the reader
    rec.GLB.NSTEP = reader.step;
    std::vector<RawRecord> rewritten = dump_of(rec, second);
    std::vector<RawRecord> expected = written;
    // The boundary words the comment above describes; a three-phase boundary record carries two
    // more.
    const std::vector<int32_t> moved = nphase == 3 ? std::vector<int32_t>{43, 44, 47, 49, 117, 119}
                                                   : std::vector<int32_t>{43, 44, 47, 49};
    ASSERT_EQ(rewritten.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      // A boundary record is taken to be one of the phase count's boundary length that comes after
      // the first five records and right after a record of CMVTAB_WORDS; the i < 5 test also keeps
      // i - 1 in range. Zeroing the moved words in both lists keeps them out of the comparisons
      // below.
      if (expected[i].count != boundary_words(nphase == 3) || i < 5 || expected[i - 1].count != CMVTAB_WORDS) continue;
      for (const int32_t w : moved) {
        expected[i].set_real(w, 0.0);
        rewritten[i].set_real(w, 0.0);
      }
    }
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(rewritten[i].kind, expected[i].kind) << "record " << i;
      ASSERT_EQ(rewritten[i].count, expected[i].count) << "record " << i;
      // Real records are compared word by word first so a failure names the word; the whole-record
      // check then covers text and integer records as well.
      if (expected[i].kind == static_cast<int32_t>(RecordKind::REAL)) {
        for (int32_t w = 1; w <= expected[i].count; ++w)
          EXPECT_EQ(rewritten[i].real(w), expected[i].real(w)) << "record " << i << " word " << w;
      }
      EXPECT_TRUE(rewritten[i] == expected[i]) << "record " << i;
    }
    // In the three boundaries, the dumped old-level energies and densities must now sit at the new
    // level, and the vapour temperature goes the other way.
    for (const int32_t n : {1, 5, 7}) {
      const CPTCELL_T& cell = rec.CPT.CPTEL(n).CELLS(1);
      const CPTCELL_T& o = original.CPT.CPTEL(n).CELLS(1);
      EXPECT_EQ(cell.UL(2), o.UL(1));
      EXPECT_EQ(cell.UV(2), o.UV(1));
      EXPECT_EQ(cell.ROL(2), o.ROL(1));
      EXPECT_EQ(cell.ROV(2), o.ROV(1));
      EXPECT_EQ(cell.TV(1), o.TV(2));
    }
    EXPECT_EQ(reader.step, original.GLB.NSTEP);
    EXPECT_EQ(reader.time, original.GLB.TIMET_LAST);
    EXPECT_EQ(rec.GLB.TIMET, original.GLB.TIMET_LAST) << "a negative problem time takes the dump's";
    EXPECT_EQ(rec.GLB.DELT, original.GLB.DELT);
    // The step the dump's end flows passed over: the first step after a restart books them
    // over it into the components' inventories, not over the step last accepted before it.
    EXPECT_EQ(rec.GLB.DELT_ACCEPTED, original.GLB.DELT_ACCEPTED);
    EXPECT_EQ(rec.ALPCHG(3), original.ALPCHG(3));

    // Junction rows: 1 FILL + 2 PIPE + 3 TEE + 2 VALVE + 1 BREAK + 2 PIPE + 1 BREAK.
    EXPECT_EQ(rec.HOST_OPTIONS.NJUNROW, 13);
    // The FILL and the two PIPE rows take columns 1 to 3, so the tee's three rows are columns 4 to
    // 6; each row's four words are listed in order.
    const int32_t tee_rows[3][4] = {{2, 3, 4, 0}, {3, 3, 4, 1}, {5, 3, 4, 1}};
    for (int32_t r = 0; r < 3; ++r)
      for (int32_t w = 1; w <= 4; ++w) EXPECT_EQ(rec.GEN.JUN(w, 4 + r), tee_rows[r][w - 1]) << "tee row " << r;
    EXPECT_EQ(rec.GEN.JUN(4, 1), 1) << "a FILL's row is a right end";

    for (int32_t n = 1; n <= rec.GLB.NCOMP; ++n) {
      const CPTEL_T& c = rec.CPT.CPTEL(n);
      const CPTEL_T& o = original.CPT.CPTEL(n);
      const bool boundary = NetworkFixture::boundary(c.CTYPE.str());
      // Every cell, boundary or not, gets its step-start void from the dumped ALP(1).
      for (int32_t k = 1; k <= c.NCELLA; ++k) {
        const CPTCELL_T& cell = c.CELLS(k);
        EXPECT_EQ(cell.ALPST, o.CELLS(k).ALP(1)) << n << " cell " << k;
        EXPECT_EQ(cell.ALP(1), o.CELLS(k).ALP(1)) << n << " cell " << k;
        if (nphase == 3) {
          EXPECT_EQ(cell.PHASE3->OILALP(1), o.CELLS(k).PHASE3->OILALP(1));
        }
        if (boundary) continue;
        if (nphase == 3) {
          EXPECT_EQ(cell.PHASE3->OILALPST, o.CELLS(k).PHASE3->OILALP(1));
        }
        // New-level properties evaluated from the restored state.
        EXPECT_EQ(cell.ROV(2), cell.P(2) / (reader.props.R_GAS * cell.TV(2))) << n << " cell " << k;
        EXPECT_EQ(cell.VISV, reader.props.MU_V);
      }
      if (boundary) {
        EXPECT_EQ(c.FACES(2).VLST, o.FACES(2).VLST) << "a boundary's step-start velocities are dumped";
        continue;
      }
      const bool tee = c.CTYPE.view() == "TEE  ";
      // A face's step-start velocity is built from the new-level velocities of it and the face
      // after it.
      for (int32_t k = 1; k <= c.NCELLA; ++k) {
        const CPTFACE_T& f = c.FACES(k);
        double vl = step_start(c, k, f.VL(2), c.FACES(k + 1).VL(2));
        double vv = step_start(c, k, f.VV(2), c.FACES(k + 1).VV(2));
        if (tee && k == 2) {  // face j + 1 = 2 loses the share of side face k + 2 = 4
          vv -= 0.5 * c.FACES(4).FA * c.FACES(4).VV(2) * c.CELLS(2).DX / c.CELLS(2).VOL;
          vl -= 0.5 * c.FACES(4).FA * c.FACES(4).VL(2) * c.CELLS(2).DX / c.CELLS(2).VOL;
        }
        EXPECT_EQ(f.VLST, vl) << n << " face " << k;
        EXPECT_EQ(f.VVST, vv) << n << " face " << k;
        if (nphase == 3) {
          EXPECT_EQ(f.PHASE3->VWST, step_start(c, k, f.PHASE3->VW(2), c.FACES(k + 1).PHASE3->VW(2)));
        }
      }
    }
  }
}

// A single PIPE with both ends on junction 1: NJUNROW ends at one past the rows read, here 1 + 2 =
// 3, as 13 = 1 + 12 in the round trip.
TEST(DumpReader, OnePipeGivesTwoJunctionRows) {
  NetworkFixture f(2);
  f.pipe(3);
  INSTANCE_RECORD rec;
  f.build(rec);
  rec.GEN.VSI.allocate(1);
  rec.GEN.BD.allocate(END_STATE_ROWS, 1);
  rec.GEN.JUN.allocate(4, 2);
  rec.CPT.CPTEL(1).JUNL = 1;
  rec.CPT.CPTEL(1).JUNR = 1;
  number_end_columns(rec);
  run_scalars(rec, 10.0);
  DumpFile file;
  dump_of(rec, file);
  rec.HOST_OPTIONS.NJUNROW = 1;
  Reader reader(rec);
  std::string why;
  ASSERT_TRUE(reader.read(file, &why)) << why;
  EXPECT_EQ(rec.HOST_OPTIONS.NJUNROW, 3);
  EXPECT_EQ(rec.GEN.JUN(3, 1), 3);
  EXPECT_EQ(rec.GEN.JUN(4, 2), 1);
}

// A BREAK with ITABOP 1 and one table: the dump ends in a single 2-word table, which the reader
// reports once through its REBRK message yet still accepts.
TEST(DumpReader, ABreakWithTooFewRowsIsReportedAndRead) {
  test::MessageCapture capture;
  NetworkFixture f(2);
  f.chain({f.fill(3), f.pipe(2), f.brk()});
  f.override(3, [](CPTEL_T& c) {
    c.ITABOP = 1;
    c.NBTAB = 1;
  });
  INSTANCE_RECORD rec;
  f.build(rec);
  number_end_columns(rec);
  test::DistinctFiller(3.0).fill(rec);
  run_scalars(rec, 1.0);
  DumpFile file;
  const std::vector<RawRecord> written = dump_of(rec, file);
  EXPECT_EQ(written.back().count, 2) << "one 2-word pressure table";
  // Bound only after the dump is written, so only the reader's messages are counted.
  capture.bind(rec.GLB);
  rec.HOST_OPTIONS.NJUNROW = 1;
  Reader reader(rec);
  std::string why;
  EXPECT_TRUE(reader.read(file, &why)) << why;
  EXPECT_EQ(capture.count_containing("*REBRK* ERROR IN TABLE SPECIFICATIONS"), 1);
}

// ---- Refused dumps ---------------------------------------------------------------------------

struct Refusal : ::testing::Test {
  // A three-phase FILL - PIPE - BREAK dumped with one set of values and then given another, so a
  // refused read that wrote anything into the instance shows in the snapshot.
  Refusal() {
    NetworkFixture f(3);
    f.chain({f.fill(-9), f.pipe(3), f.brk()});
    f.override(1, [](CPTEL_T& c) { c.NFTAB = 2; });
    f.override(3, [](CPTEL_T& c) {
      c.ITABOP = 3;
      c.NBTAB = 2;
    });
    f.build(rec);
    number_end_columns(rec);
    test::DistinctFiller(7.0).fill(rec);
    run_scalars(rec, 50.0);
    records = dump_of(rec, file);
    test::DistinctFiller(900.0).fill(rec);  // what a restart would overwrite
    rec.HOST_OPTIONS.NJUNROW = 1;
    capture.bind(rec.GLB);
  }
  /// Reads `damaged` and expects a refusal that leaves the instance and the error code
  /// as they were and writes no message.
  void expect_refused(const std::vector<RawRecord>& damaged, const std::string& what) {
    test::write_records(file, damaged);
    expect_refused_file(what);
  }
  void expect_refused_file(const std::string& what) {
    // A code forced beforehand shows that a refusal neither clears nor replaces it.
    status::force(status::TIME_STEP_FLOOR);
    const test::Snapshot before(rec);
    Reader reader(rec);
    std::string why;
    EXPECT_FALSE(reader.read(file, &why)) << what;
    // Each refusal must say why, and the message must not go to the message stream.
    EXPECT_FALSE(why.empty()) << what;
    EXPECT_TRUE(test::Snapshot(rec) == before) << what << ": " << why;
    EXPECT_EQ(status::code(), status::TIME_STEP_FLOOR) << what;
    EXPECT_TRUE(capture.lines.empty()) << what;
    status::clear();
  }
  // A component's CMVTAB record comes two records after its CMHEAD record.
  std::size_t cmvtab_of(const std::string& ctype) const { return test::find_head(records, ctype) + 2; }

  test::MessageCapture capture;
  INSTANCE_RECORD rec;
  DumpFile file;
  std::vector<RawRecord> records;
};

TEST_F(Refusal, TheDumpAsWrittenIsRead) {
  test::write_records(file, records);
  Reader reader(rec);
  std::string why;
  EXPECT_TRUE(reader.read(file, &why)) << why;
}

// Every proper prefix, from the empty file up to all records but the last, must be refused.
TEST_F(Refusal, AFileEndingAtAnyRecordBoundary) {
  for (std::size_t n = 0; n < records.size(); ++n)
    expect_refused({records.begin(), records.begin() + static_cast<std::ptrdiff_t>(n)},
                   "file of the first " + std::to_string(n) + " records");
}

TEST_F(Refusal, AFileEndingInsideAnyRecord) {
  std::uintmax_t offset = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    // A record on disk is a 4-byte length marker, 8 bytes of kind and count, the items and a
    // closing 4-byte marker; two reals give 4 + 8 + 16 + 4 = 32. Cuts at 2, 7 and length - 2 fall
    // in the leading marker, the kind word and the closing marker.
    const std::uintmax_t length = 4 + 8 + records[i].items.size() + 4;
    for (const std::uintmax_t cut : {std::uintmax_t{2}, std::uintmax_t{7}, length - 2}) {
      test::write_records(file, records);
      // The unit is closed before the file is shortened and reopened as OLD after.
      platform::units().close(file.unit());
      std::filesystem::resize_file(file.path(), offset + cut);
      file.reopen();
      expect_refused_file("file cut " + std::to_string(cut) + " bytes into record " + std::to_string(i));
    }
    // The next record starts where this one ends.
    offset += length;
  }
}

TEST_F(Refusal, WordsThatDoNotFitTheNetwork) {
  struct Case {
    const char* what;
    std::function<void(std::vector<RawRecord>&)> damage;
  };
  // Word numbers below are counted in the PIPE's and BREAK's CMVTAB records; pipe - 1 is the
  // record between head and CMVTAB, pipe - 2 the head itself.
  const std::size_t pipe = cmvtab_of("PIPE ");
  const std::size_t brk = cmvtab_of("BREAK");
  const Case cases[] = {
      {"NCELL 10^6", [&](auto& r) { r[pipe].set_real(68, 1e6); }},
      {"NCELLA 10^6", [&](auto& r) { r[pipe - 1].set_real(3, 1e6); }},
      {"NWALL 16", [&](auto& r) { r[pipe].set_real(71, 16.0); }},
      {"JUNR of another junction", [&](auto& r) { r[pipe].set_real(61, 9.0); }},
      {"JCOL out of the network", [&](auto& r) { r[pipe].set_real(57, -4.0); }},
      {"NUMCMP of another component", [&](auto& r) { r[pipe - 1].set_real(1, 1.0); }},
      {"BREAK rows 101", [&](auto& r) { r[brk].set_real(65, 101.0); }},
      {"integer word beyond INTEGER(4)", [&](auto& r) { r[brk].set_real(39, 3e9); }},
      {"a foreign type", [&](auto& r) { std::memcpy(r[pipe - 2].items.data(), "SEPAR", 5); }},
      {"used length 500", [&](auto& r) { r[2].set_real(1, 500.0); }},
      {"used length 8", [&](auto& r) { r[2].set_real(1, 8.0); }},
      {"component count 2", [&](auto& r) {
         r[4].count = 2;
         r[4].items.resize(8);
       }},
      {"EKMP of 16 words", [&](auto& r) {
         r[1].count = 16;
         r[1].items.resize(16 * 8);
       }},
      {"DX of one word more", [&](auto& r) {
         r[pipe + 1].count += 1;
         r[pipe + 1].items.resize(r[pipe + 1].items.size() + 8);
       }},
      {"VOL zero", [&](auto& r) { r[pipe + 2].set_real(2, 0.0); }},
      {"a NaN", [&](auto& r) { r[pipe + 3].set_real(1, std::nan("")); }},
      {"an infinite EKMP word", [&](auto& r) { r[1].set_real(3, HUGE_VAL); }},
      {"a real record read as integers", [&](auto& r) { r[pipe + 8].kind = static_cast<int32_t>(RecordKind::INT); }},
      {"BOUNDARY of 107 words in a three-phase run", [&](auto& r) {
         r[brk + 1].count = 107;
         r[brk + 1].items.resize(107 * 8);
       }},
  };
  // Each case damages a fresh copy, so every read carries exactly one fault.
  for (const Case& c : cases) {
    std::vector<RawRecord> damaged = records;
    c.damage(damaged);
    expect_refused(damaged, c.what);
  }
}

TEST_F(Refusal, AControlStorageWithAnEntryBeyondItsSlot) {
  // One signal expression (38 words from word 10) with 12 terms: L = 47.
  std::vector<RawRecord> damaged = records;
  // Record 2's first word is the used length of the control storage that record 3 holds.
  damaged[2].set_real(1, 47.0);
  damaged[3].count = 46;
  damaged[3].items.assign(46 * 8, 0);
  damaged[3].set_real(4, 1.0);   // word 5: one expression slot
  damaged[3].set_real(9, 21.0);  // word 10: its id
  damaged[3].set_real(10, 12.0); // word 11: its terms
  expect_refused(damaged, "a 12-term expression");
  // With ten terms the same storage is read, so the refusal above comes from the term count alone.
  damaged[3].set_real(10, 10.0);
  test::write_records(file, damaged);
  Reader reader(rec);
  std::string why;
  EXPECT_TRUE(reader.read(file, &why)) << "ten terms fit: " << why;
}

// The dump is intact, but the first property evaluation fails: the read must still be refused with
// the instance and the forced code unchanged.
TEST_F(Refusal, PropertiesThatFailForTheRestoredCells) {
  test::write_records(file, records);
  status::force(status::TIME_STEP_FLOOR);
  const test::Snapshot before(rec);
  Reader reader(rec);
  reader.props.fail_at_call = 1;
  EXPECT_FALSE(reader.read(file));
  EXPECT_TRUE(test::Snapshot(rec) == before);
  EXPECT_EQ(status::code(), status::TIME_STEP_FLOOR) << "the restart's code stays";
  status::clear();
}

}  // namespace
}  // namespace vtd::dump
