// The keyword state listing: the number layout, the blocks against a golden file, the
// blocks left out, the next output time, and the listing read back by the keyword reader.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "keyword/state_listing.h"
#include "keyword_fixture.h"

namespace vtd::keyword {
namespace {

TEST(ListingNumbers, RealsInE15_7E4AndIntegersInTwelve) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {1.0, "0.1000000E+0001"},
      {-1.0, "-.1000000E+0001"},
      {0.0, "0.0000000E+0000"},
      {123.456, "0.1234560E+0003"},
      {1.0e-5, "0.1000000E-0004"},
      {-0.00123456789, "-.1234568E-0002"},
      {9.99999995, "0.1000000E+0002"},  // rounding carries into the exponent
      {1.0e300, "0.1000000E+0301"},
      {-2.5e-310, "-.2500000E-0309"},   // subnormal
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_e15_7e4(c.value), c.text) << c.value;
    EXPECT_EQ(format_e15_7e4(c.value).size(), 15u);
  }
  EXPECT_EQ(format_listing_int(5), "           5");
  EXPECT_EQ(format_listing_int(-2147483647 - 1), " -2147483648");
}

/// An instance whose listing is written to a file of its own.
struct Listing : test::KeywordRead {
  void SetUp() override {
    KeywordRead::SetUp();
    rec = std::make_unique<INSTANCE_RECORD>();
    GLB_T& g = rec->GLB;
    g.TIMET_LAST = 12.5;
    g.DELT = 0.25;
    g.END_TIME = 20.0;
    rec->OUTPUT_SCHEDULE(output_row::NEXT_OUTPUT) = 14.0;
    rec->OUTPUT_SCHEDULE(output_row::OUTPUT_INTERVAL) = 2.0;
    SLUG_CATCHER_STATE_T& s = rec->SLUG_CATCHER_STATE;
    s = SLUG_CATCHER_STATE_T{};
    s.LEVEL = 1.25;
    s.LIQ_VOLUME = 30.5;
    s.GAS_MASS = 210.0;
    s.LIQ_MASS = 25000.0;
    s.GAS_PRESS = 4.5e6;
    s.LIQ_OUT_FLOW = 1.75;
    s.GAS_OUT_FLOW = -0.5;
    s.BREAK_MARK = 1;
    PIG_TABLE_T& t = rec->PIG_TABLE;
    t.NPIGS = 2;
    t.PIG_IN_COMP_FLAG = 1;
    t.NO_OF_LATEST_PIG = 2;
    t.PIG_ENTRY_TIME = 3.5;
    for (int32_t k = 1; k <= 2; ++k) {
      PIG_RECORD_T& p = t.PIG(k);
      p.CURRENT_PIG_CELL = 10 * k;
      p.ENTRY_PIG_CELL = k;
      p.OLD_PIG_CELL = 10 * k - 1;
      p.PIG_COMPONENT = 3;
      p.SLUG_FRONT_CELL = 10 * k + 2;
      p.PIG_DOMAIN = k;
      p.PIG_POSITION = 1234.5678 * k;
      p.LAST_CELL_HDP = 0.1 * k;
      p.CURRENT_PIG_VEL = 2.0 / 3.0 * k;
      p.OLD_PIG_VEL = -0.25 * k;
      p.SLUG_TRANSFER_VOL = 1.5e-3 * k;
      p.POSN_SLUG_FRONT = 1240.0 * k;
      p.CELL_1_DOWN_HDP = 0.3 * k;
      p.CELL_1_DOWN_LVEL = 1.1 * k;
      p.CELL_2_DOWN_HDP = 0.4 * k;
      p.CELL_2_DOWN_LVEL = 1.2 * k;
      p.PIG_LAUNCH_TIME = k == 1 ? 1.0 : 0.0;
    }
  }
  void TearDown() override {
    std::remove(listing_path().c_str());
    KeywordRead::TearDown();
  }
  std::string listing_path() const { return dir_ + "/listing.ekm"; }

  /// Writes one listing and returns the file's text.
  std::string write_listing() {
    {
      ListingUnit unit;
      EXPECT_EQ(unit.open(listing_path()), 0);
      EKM_WRITE_STATE(unit, rec->SLUG_CATCHER_STATE, rec->OUTPUT_SCHEDULE, rec->GLB, rec->PIG_TABLE, rec->CPT);
    }
    std::ifstream f(listing_path(), std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  static int count(const std::string& text, const std::string& needle) {
    int n = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
  }

  std::unique_ptr<INSTANCE_RECORD> rec;
};

TEST_F(Listing, SlugCatcherAndTwoPigsMatchTheGoldenFile) {
  const std::string text = write_listing();
  std::ifstream g(std::string(VTD_GOLDEN_DIR) + "/state_listing.ekm", std::ios::binary);
  ASSERT_TRUE(g.good());
  std::stringstream golden;
  golden << g.rdbuf();
  EXPECT_EQ(text, golden.str());
}

TEST_F(Listing, BlocksLeftOut) {
  // Three-phase runs never list the slug catcher, nor does a run where it never ran.
  rec->GLB.THREE_PHASE = 1;
  EXPECT_EQ(count(write_listing(), "Slug Catcher"), 0);
  rec->GLB.THREE_PHASE = 0;
  rec->SLUG_CATCHER_STATE.BREAK_MARK = 0;
  std::string text = write_listing();
  EXPECT_EQ(count(text, "Slug Catcher"), 0);
  EXPECT_EQ(count(text, "Pigging data"), 1);

  // Pig count 0: the fixed records only, every list empty.
  rec->PIG_TABLE.NPIGS = 0;
  text = write_listing();
  EXPECT_EQ(count(text, "E+"), 3) << "TIMES, TIME_STEP and PIG_ENTRY_TIME";
  EXPECT_NE(text.find("PIG_POSITION(\n)\n"), std::string::npos);
  EXPECT_NE(text.find("PIG_IN_COMP_FLAG(\n           1\n)\n"), std::string::npos);

  // A count of 1 with slot 1 removed lists the free slot 1, not slot 2.
  rec->PIG_TABLE.NPIGS = 1;
  rec->PIG_TABLE.PIG(1) = PIG_RECORD_T{};
  text = write_listing();
  EXPECT_NE(text.find("CURRENT_PIG_CELL(\n           0\n)\n"), std::string::npos);
  // A count beyond the table lists the nine slots.
  rec->PIG_TABLE.NPIGS = 1000;
  text = write_listing();
  const std::size_t at = text.find("PIG_DOMAIN(\n");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(count(text.substr(at), "\n"), 1 + 9 + 3) << "opener, nine values, three closers";
}

TEST_F(Listing, NextOutputTimeMovesOnlyWithinAStepOfTheWindow) {
  struct Case {
    int32_t nstep;
    double next, end, moved;
  };
  const Case cases[] = {
      {0, 14.0, 20.0, 14.0},  // no step taken in this call
      {3, 14.0, 20.0, 16.0},
      {3, 20.0, 20.0, 20.0},  // not before the end of the window
      {3, 22.0, 20.0, 22.0},
  };
  for (const Case& c : cases) {
    rec->GLB.NSTEP = c.nstep;
    rec->GLB.END_TIME = c.end;
    rec->OUTPUT_SCHEDULE(output_row::NEXT_OUTPUT) = c.next;
    write_listing();
    EXPECT_EQ(rec->OUTPUT_SCHEDULE(output_row::NEXT_OUTPUT), c.moved) << c.nstep << ", " << c.next;
  }
}

TEST_F(Listing, ReadBackByTheKeywordReader) {
  // Each block closes one level more than it opens: inside CONDITIONS( it is a file. The
  // reader starts inside PIPELINE, as for every file, and ends at its ")".
  std::string text = write_listing();
  std::string file;
  for (std::size_t from = 0;;) {
    const std::size_t next = text.find("CONDITIONS_ENTRY(", from + 1);
    file += "CONDITIONS(\n" + text.substr(from, next == std::string::npos ? std::string::npos : next - from);
    if (next == std::string::npos) break;
    from = next;
  }
  file += ")\n";
  const test::ReadResult r = read(file);
  ASSERT_EQ(r.status, read_status::OK) << file;

  // The pig block is the second entry; its positions read back to E15.7 precision.
  constexpr int32_t PIG_POSITION = 272;
  ASSERT_EQ(row_of(PIG_POSITION).name, "PIG_POSITION");
  int32_t found = 0;
  for (int32_t occurrence = 1; occurrence <= 2; ++occurrence) {
    const int32_t s = slot_of(PIG_POSITION) + 2 * (occurrence - 1);
    if (word(s + 1) != 2) continue;
    ++found;
    for (int32_t k = 1; k <= 2; ++k) {
      const double written = rec->PIG_TABLE.PIG(k).PIG_POSITION;
      EXPECT_NEAR(real(s, k - 1), written, 5e-7 * written) << "pig " << k << ": half a unit of the seventh digit";
    }
  }
  EXPECT_EQ(found, 1);
}

TEST_F(Listing, ComponentBlocksOfTheLegacyTypeTable) {
  // An inflow (1 cell), a pipe (3 cells) and a valve (1 cell), chained in the legacy
  // tables; a code of 0 (as built) writes no block.
  GLB_T& g = rec->GLB;
  CPT_T& cpt = rec->CPT;
  ASSERT_EQ(cpt.CPTEL.allocate(4), 0);
  const int32_t cells[] = {1, 3, 1, 2};
  const int32_t types[] = {1, 3, 4, 0};
  for (int32_t i = 1; i <= 4; ++i) {
    ASSERT_EQ(CPT_CELL_ALLOC(cells[i - 1], cpt.CPTEL(i), 2), 0);
    cpt.CPTEL(i).NCELL = cells[i - 1];
    g.LEGACY_TYPE(i) = types[i - 1];
    g.LEGACY_OCCURRENCE(i) = 1;
  }
  g.NCOMP = 4;
  g.LEGACY_UPSTREAM(2) = 1;
  g.LEGACY_DOWNSTREAM(2) = 3;
  cpt.CPTEL(1).CELLS(1).P(2) = 9.0e5;
  for (int32_t n = 1; n <= 3; ++n) cpt.CPTEL(2).CELLS(n).P(2) = 1.0e5 * n;
  cpt.CPTEL(3).CELLS(1).P(2) = 5.0e5;
  cpt.CPTEL(3).FACES(1).VV(2) = 2.0;
  cpt.CPTEL(3).FACES(2).FA = 0.01;
  cpt.CPTEL(2).NWALL = 2;
  rec->SLUG_CATCHER_STATE.BREAK_MARK = 0;

  const std::string text = write_listing();
  EXPECT_EQ(count(text, "CONDITIONS_ENTRY("), 4) << "inflow, pipe, valve and the pigs";
  EXPECT_NE(text.find("PRESSURE(\n0.9000000E+0006\n0.1000000E+0006\n0.2000000E+0006\n0.3000000E+0006\n"
                      "0.5000000E+0006\n)\n"),
            std::string::npos)
      << "the pipe's cells framed by the end cells of its neighbours";
  EXPECT_NE(text.find("GAS_VELOCITY(\n0.0000000E+0000\n0.0000000E+0000\n0.0000000E+0000\n0.0000000E+0000\n"
                      "0.0000000E+0000\n-.2000000E+0001\n)\n"),
            std::string::npos)
      << "the face after is seen from the other side";
  EXPECT_NE(text.find("FLOW_PATTERN(\n          10\n          10\n          10\n          10\n)\n)\n)\n"),
            std::string::npos);
  EXPECT_NE(text.find("VALVE_AREA(\n0.1000000E-0001\n)\n)\n)\n"), std::string::npos);
  EXPECT_EQ(count(text, "WALL_TEMPERATURES(\n0.0000000E+0000"), 1);

  std::string file;
  for (std::size_t from = 0;;) {
    const std::size_t next = text.find("CONDITIONS_ENTRY(", from + 1);
    file += "CONDITIONS(\n" + text.substr(from, next == std::string::npos ? std::string::npos : next - from);
    if (next == std::string::npos) break;
    from = next;
  }
  EXPECT_EQ(read(file + ")\n").status, read_status::OK) << "every block is a well-formed entry";
}

}  // namespace
}  // namespace vtd::keyword
