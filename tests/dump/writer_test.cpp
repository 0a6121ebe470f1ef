// The dump writer's record sequence: the record counts of a one-pipe network, the table
// records of BREAK, FILL and VALVE components by option, type and row count, the wall
// records of a one-node wall, the reserved words, a separator and a closed unit.
#include <gtest/gtest.h>

#include "dump_support.h"
#include "support/message_capture.h"
#include "support/network_fixture.h"

namespace vtd::dump {
namespace {

using test::DumpFile;
using test::NetworkFixture;
using test::RawRecord;

// The REAL record kind as an int32_t, the type the valve test compares RawRecord::kind against.
constexpr auto REAL = static_cast<int32_t>(RecordKind::REAL);

/// A one-component network of the given kind in a dump; returns the file's records.
struct Written {
  // The instance the fixture builds; the DumpContext below reads its ALPCHG, GLB, GEN.CNTL and
  // CPT.
  INSTANCE_RECORD rec;
  DumpFile file;
  // Every record read back from the file after DUMP returns, whether or not the dump completed.
  std::vector<RawRecord> records;
  // DUMP's result; false marks an incomplete dump.
  bool complete = false;

  // add creates the component and returns its number, and change edits that component's fields; an
  // empty change leaves the fixture's defaults.
  Written(int32_t nphase, const std::function<int32_t(NetworkFixture&)>& add,
          const std::function<void(CPTEL_T&)>& change = {}) {
    NetworkFixture f(nphase);
    const int32_t n = add(f);
    // The override comes before build, so the built instance and the dump both see the changed
    // fields.
    if (change) f.override(n, change);
    f.build(rec);
    rec.GEN.CNTL(1) = 9.0;  // the control storage as the network input leaves it
    rec.GLB.DELT_ACCEPTED = 0.375;  // the step that ended at the dump
    // Made only after the two settings above, so the dump writes those values.
    DumpContext cx{rec.ALPCHG, rec.GLB, rec.GEN.CNTL, rec.CPT};
    DATASET_T ds = file.dataset(DIRECTION_OUTPUT);
    complete = DUMP(cx, ds);
    records = test::read_records(file);
  }
  /// Item counts of the records after the component's CMVTAB (the first five records
  /// belong to the file, then CMHEAD, CMFTAB, CMVTAB).
  std::vector<int32_t> tail(std::size_t skip = 0) const {
    std::vector<int32_t> out;
    // Index 8 is the first record after CMVTAB; skip drops that many more, so tail(1) leaves out
    // the record at index 8, which the BREAK test checks on its own.
    for (std::size_t i = 8 + skip; i < records.size(); ++i) out.push_back(records[i].count);
    return out;
  }
};

TEST(DumpWriter, OnePipeWritesTheFileRecordsAndItsBlock) {
  for (const int32_t nphase : {2, 3}) {
    Written w(nphase, [](NetworkFixture& f) { return f.pipe(5); });
    ASSERT_TRUE(w.complete);
    // The three-phase dump of the same pipe has seven more records: 54 against 47.
    EXPECT_EQ(w.records.size(), nphase == 2 ? 47u : 54u) << nphase << "P";
    EXPECT_EQ(w.records[0].text(), "-*BFIO*-");
    EXPECT_EQ(w.records[1].count, 17);
    EXPECT_EQ(w.records[2].count, 1);
    EXPECT_EQ(w.records[3].count, 8) << "L 9: the eight section sizes";
    EXPECT_EQ(w.records[4].count, 1) << "one wall-node count per component";
    EXPECT_EQ(w.records[5].count, 85);
    EXPECT_EQ(w.records[6].count, 7);
    EXPECT_EQ(w.records[7].count, 121);
    // Words 8, 9, 10 and 17 of the second file record, read as reals, must be zero.
    for (const int32_t word : {8, 9, 10, 17}) EXPECT_EQ(w.records[1].real(word), 0.0) << "EKMP word " << word;
    // Word 7 carries GLB.DELT_ACCEPTED, which the fixture sets to 0.375.
    EXPECT_EQ(w.records[1].real(7), 0.375) << "the step that ended at the dump";
    // DX (5 cells), VOL, FA (6 faces); CIFN two words per face.
    EXPECT_EQ(w.records[8].count, 5);
    // FA has one item per face: five cells give six faces.
    EXPECT_EQ(w.records[10].count, 6);
    const std::size_t cifn = nphase == 2 ? 7 + 32 : 7 + 38;  // record 38 less the six water records before it
    EXPECT_EQ(w.records[cifn].count, 12) << "CIFN";
    // VMN ends the block of a pipe, since a pipe writes no tables after it.
    EXPECT_EQ(w.records.back().count, 6) << "VMN";
  }
}

// Each field gets a value that tells where it came from, so a packed word shows which field it
// holds.
TEST(PackedRecords, WordsCarryTheirFields) {
  NetworkFixture f(3);
  // A three-phase BREAK, so PHASE3 exists and its water words are packed too.
  f.brk();
  INSTANCE_RECORD rec;
  f.build(rec);
  CPTEL_T& c = rec.CPT.CPTEL(1);
  c.NUMCMP = 41;
  c.NCELLA = 1;
  c.IOPT32 = 5;
  c.ITABOP = 2;
  c.IFTYPE = -6;
  c.IENDP(1) = -1;
  c.JCOL(1) = 3;
  c.JUNL = 4;
  c.NBTAB = 7;
  c.NCELL = 9;
  c.NWALL = 2;
  c.NVLCTB = 11;
  c.NVLOTB = 12;
  c.NVRFTB = 13;
  // The offsets 100, 200 and 300 tell CREAL, CFLUX and WREAL apart: vtab word 26 holding 208 means
  // CFLUX(8), which the packer places as real word 38.
  for (int32_t w = 1; w <= 30; ++w) c.CREAL(w) = 100.0 + w;
  for (int32_t w = 1; w <= 8; ++w) c.CFLUX(w) = 200.0 + w;
  for (int32_t w = 1; w <= 8; ++w) c.PHASE3->WREAL(w) = 300.0 + w;
  CPTCELL_T& cell = c.CELLS(1);
  cell.ALP(1) = 0.25;
  cell.TV(2) = 310.0;
  cell.UL(1) = 5e4;
  cell.PROP(1) = -1.0;
  cell.PROP(23) = -23.0;
  c.FACES(1).CIF(1) = 0.5;
  c.FACES(2).CIF(2) = 0.75;
  // Face 1 gets 10 + t and face 2 gets 20 + t, so a boundary word shows both the face and the
  // term.
  for (int32_t t = 1; t <= 8; ++t) {
    c.FACES(1).PHASE3->WMOM(t) = 10.0 + t;
    c.FACES(2).PHASE3->WMOM(t) = 20.0 + t;
  }
  c.FACES(2).PHASE3->VWST = 1.5;

  dump::PACK_BUFFER_T ftab, vtab, bnd;
  // All three buffers are packed in the DUMP direction, from c into the buffer.
  PACK_CMFTAB(c, ftab, PackDirection::DUMP);
  PACK_CMVTAB(c, vtab, PackDirection::DUMP, true);
  PACK_BOUNDARY(c, bnd, PackDirection::DUMP, true);
  struct Case {
    const dump::PACK_BUFFER_T* record;
    int32_t word;
    double value;
    const char* field;
  };
  const Case cases[] = {
      {&ftab, 1, 41, "NUMCMP"},         {&ftab, 3, 1, "NCELLA"},         {&ftab, 4, 5, "integer word 32"},
      {&ftab, 5, 107, "real word 7"},   {&ftab, 6, 108, "real word 8"},  {&vtab, 1, 101, "real word 1"},
      {&vtab, 15, 111, "real word 11"}, {&vtab, 16, 201, "real word 31"}, {&vtab, 20, 112, "WFILL"},
      {&vtab, 26, 208, "real word 38"}, {&vtab, 35, 117, "real word 17"}, {&vtab, 37, 2, "ITABOP"},
      {&vtab, 41, -6, "IFTYPE"},        {&vtab, 50, -1, "IENDP(1)"},     {&vtab, 57, 3, "JCOL(1)"},
      {&vtab, 60, 4, "JUNL"},           {&vtab, 65, 7, "BREAK rows"},    {&vtab, 68, 9, "NCELL"},
      {&vtab, 71, 2, "NWALL"},          {&vtab, 75, 11, "VLCTB rows"},   {&vtab, 76, 12, "VLOTB rows"},
      {&vtab, 77, 13, "VRFTB rows"},    {&vtab, 90, 122, "TBRK"},        {&vtab, 104, 123, "real word 23"},
      {&vtab, 106, 124, "XORIG"},       {&vtab, 107, 126, "real word 26"}, {&vtab, 109, 125, "YORIG"},
      {&vtab, 111, 129, "real word 29"}, {&vtab, 112, 301, "water word 1"}, {&vtab, 119, 308, "water word 8"},
      {&bnd, 16, 0.25, "ALP old"},      {&bnd, 22, 310, "TV new"},       {&bnd, 43, 5e4, "UL old"},
      {&bnd, 50, -1, "PROP(1)"},        {&bnd, 72, -23, "PROP(23)"},     {&bnd, 88, 0.5, "CIF(1) face 1"},
      {&bnd, 91, 0.75, "CIF(2) face 2"}, {&bnd, 120, 11, "term 1 face 1"}, {&bnd, 122, 21, "term 1 face 2"},
      {&bnd, 124, 13, "term 3 face 1"}, {&bnd, 127, 24, "term 4 face 2"}, {&bnd, 135, 28, "term 8 face 2"},
      {&bnd, 137, 1.5, "VWST face 2"},
  };
  // For example, ftab word 5 must be 107, which is CREAL(7).
  for (const Case& k : cases) EXPECT_EQ((*k.record)(k.word), k.value) << k.field << ", word " << k.word;

  // Back: a word bound for an integer field is truncated toward zero.
  vtab(68) = -7.9;
  // RESTART unpacks the buffer into c, so word 68 lands in NCELL and -7.9 becomes -7.
  EXPECT_TRUE(PACK_CMVTAB(c, vtab, PackDirection::RESTART, true));
  EXPECT_EQ(c.NCELL, -7);
  vtab(68) = 1e10;
  // A value beyond the int32_t range makes the unpack report failure.
  EXPECT_FALSE(PACK_CMVTAB(c, vtab, PackDirection::RESTART, true));
}

TEST(DumpWriter, AOneNodeWallHasOneLayerPerCell) {
  // With NWALL set to 1 on a four-cell pipe, each wall record has one item per cell.
  Written w(2, [](NetworkFixture& f) { return f.pipe(4); }, [](CPTEL_T& c) { c.NWALL = 1; });
  // DR, ROW, CW, CPW, then LAYIX (1 x 4) and, after the level records, TWN.
  for (std::size_t i = 8 + 8; i < 8 + 13; ++i) EXPECT_EQ(w.records[i].count, 4) << "record " << i - 7;
}

// Each table has two items per row. Option 2 writes two tables. Option 3 writes three tables in
// two phases and four in three. Option 0 writes none. A zero or negative row count still writes
// the tables, each with zero items.
TEST(DumpWriter, BreakTablesFollowTheTableOption) {
  struct Case {
    int32_t nphase, itabop, rows;
    std::vector<int32_t> tables;
  };
  const Case cases[] = {
      {2, 2, 3, {6, 6}},       {3, 2, 3, {6, 6}},          {2, 3, 3, {6, 6, 6}}, {3, 3, 3, {6, 6, 6, 6}},
      {2, 0, 3, {}},           {2, 1, 0, {0}},             {3, 3, -2, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    Written w(c.nphase, [](NetworkFixture& f) { return f.brk(); }, [&](CPTEL_T& b) {
      b.ITABOP = c.itabop;
      b.NBTAB = c.rows;
    });
    // The record at index 8 has the same count for every option and row count: 107 in two phases,
    // 137 in three.
    EXPECT_EQ(w.records[8].count, c.nphase == 2 ? 107 : 137);
    EXPECT_EQ(w.tail(1), c.tables) << c.nphase << "P option " << c.itabop << " rows " << c.rows;
  }
}

// Fill types ±6 and ±9 write six tables in two phases and nine in three. Types 4, 5, 7, ±8 and 10
// write one table, and types 3 and -2 write none. Unlike BREAK, a zero or negative row count
// writes no tables at all.
TEST(DumpWriter, FillTablesFollowTheFillTypeAndRows) {
  struct Case {
    int32_t nphase, iftype, rows;
    std::size_t tables;
  };
  const Case cases[] = {
      {2, -6, 4, 6}, {3, 9, 4, 9}, {3, -9, 2, 9}, {2, 9, 4, 6}, {2, 4, 3, 1}, {3, 5, 3, 1}, {2, 7, 3, 1},
      {3, -8, 3, 1}, {3, 10, 3, 1}, {2, 3, 4, 0}, {2, -2, 4, 0}, {2, 6, 0, 0}, {2, 9, -1, 0},
  };
  for (const Case& c : cases) {
    Written w(c.nphase, [&](NetworkFixture& f) { return f.fill(c.iftype); }, [&](CPTEL_T& fl) { fl.NFTAB = c.rows; });
    const std::vector<int32_t> tables = w.tail(1);
    EXPECT_EQ(tables.size(), c.tables) << c.nphase << "P type " << c.iftype << " rows " << c.rows;
    // Each table has two items per row, for example 8 for four rows.
    for (const int32_t n : tables) EXPECT_EQ(n, 2 * c.rows);
  }
}

TEST(DumpWriter, AValveWritesTheTablesItHasRowsFor) {
  Written none(2, [](NetworkFixture& f) { return f.other("VALVE", 2); });
  // These 47 records match the one-pipe count: without table rows a valve ends with the same VMN
  // record.
  EXPECT_EQ(none.records.size(), 47u) << "a valve without tables ends with VMN";
  Written one(2, [](NetworkFixture& f) { return f.other("VALVE", 2); }, [](CPTEL_T& v) { v.NVRFTB = 3; });
  ASSERT_EQ(one.records.size(), 48u);
  // NVRFTB = 3 adds one REAL record of 2 x 3 items.
  EXPECT_EQ(one.records.back().count, 6);
  EXPECT_EQ(one.records.back().kind, REAL);
}

TEST(DumpWriter, ASeparatorTakesNoDumpAndOneWarning) {
  test::MessageCapture capture;
  NetworkFixture f(2);
  f.chain({f.pipe(3), f.separ(), f.pipe(2)});
  INSTANCE_RECORD rec;
  f.build(rec);
  // The capture counts the messages that go through the built record's GLB.
  capture.bind(rec.GLB);
  DumpFile file;
  DumpContext cx{rec.ALPCHG, rec.GLB, rec.GEN.CNTL, rec.CPT};
  DATASET_T ds = file.dataset(DIRECTION_OUTPUT);
  EXPECT_FALSE(DUMP(cx, ds));
  // The pipe before the separator is not written either: the file holds no records at all.
  EXPECT_TRUE(test::read_records(file).empty());
  EXPECT_EQ(capture.count_containing("DUMP : TYPE NOT RECOGNIZED"), 1);
  EXPECT_EQ(capture.count_containing("PLEXIT"), 0) << "a warning, not the end of the run";
  EXPECT_TRUE(platform::units().connected(file.unit())) << "the dump files stay";
}

TEST(DumpWriter, AClosedUnitIsAnIncompleteDump) {
  NetworkFixture f(2);
  f.pipe(3);
  INSTANCE_RECORD rec;
  f.build(rec);
  DumpFile file;
  // The unit is closed before the dataset is taken, so DUMP meets a closed unit.
  platform::units().close(file.unit());
  DumpContext cx{rec.ALPCHG, rec.GLB, rec.GEN.CNTL, rec.CPT};
  DATASET_T ds = file.dataset(DIRECTION_OUTPUT);
  EXPECT_FALSE(DUMP(cx, ds));
}

}  // namespace
}  // namespace vtd::dump
