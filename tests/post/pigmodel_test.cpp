// Pig model: a pig driven at a fixed 2 m/s through 1 m cells holding 0.2 liquid, launched
// from cell 2, pushing its slug through two pipes to a BREAK.
#include "post/pigmodel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "status.h"
#include "instance.h"
#include "support/message_capture.h"
#include "support/network_fixture.h"

namespace vtd::post {
namespace {

using test::End;
using test::NetworkFixture;

constexpr double V = 2.0;
constexpr double DELT = 0.25;

class PigModelTest : public ::testing::Test {
 protected:
  void SetUp() override { status::clear(); }
  void TearDown() override { status::clear(); }

  /// FILL - PIPE(10) - PIPE(10) - BREAK, or two pipes joined into a ring.
  void build(bool ring = false) {
    NetworkFixture fx;
    fx.dx = 1.0;
    fx.void_fraction = 0.8;
    fx.vl = 1.0;
    fx.vv = 3.0;
    if (ring) {
      p1 = fx.pipe(10);
      p2 = fx.pipe(10);
      fx.join(p1, End::RIGHT, p2, End::LEFT);
      fx.join(p2, End::RIGHT, p1, End::LEFT);
    } else {
      const int32_t f = fx.fill(1);
      p1 = fx.pipe(10);
      p2 = fx.pipe(10);
      brk = fx.brk();
      fx.chain({f, p1, p2, brk});
    }
    fx.build(*rec);
    capture.bind(rec->GLB);
    rec->GLB.DELT = rec->GLB.DELT_PREV = DELT;
    rec->GLB.MAX_DT = 1.0;
    rec->GLB.TIMET = 10.0;
  }

  /// A pig of model 4 at 2 m/s in slot 1, launched in pipe 1 from cell 2 at -1.5 m with
  /// its front 0.05 m ahead.
  void define_pig() {
    PIG_RECORD_T& p = pig();
    p = PIG_RECORD_T{};
    p.VEL_MODEL = 4;
    p.FIXED_VEL = V;
    p.LAUNCH_COMPONENT = p.PIG_COMPONENT = p1;
    p.START_CELL = 2;
    p.PIG_POSITION = -1.5;
    p.POSN_SLUG_FRONT = -1.55;
    p.LEAK_HOLDUP = 0.0;
    p.RECEIVE_COMPONENT = 0;
    rec->PIG_TABLE.NPIGS = 1;
    rec->PIG_TABLE.LAUNCH_EVENT = 1;
  }

  PIG_RECORD_T& pig(int32_t k = 1) { return rec->PIG_TABLE.PIG(k); }
  CPTEL_T& comp(int32_t n) { return rec->CPT.CPTEL(n); }

  /// One step of the component the pig is in; the clock moves on.
  void step(int32_t in = 0) {
    const int32_t c = in != 0 ? in : pig().PIG_COMPONENT;
    rec->CPT.CURRENT = c;
    PigsMoved moved{};
    PigContext cx{rec->GLB, rec->GEN, rec->CPT, rec->PIG_TABLE, moved, allocate};
    PIGMODEL(comp(c).NCELL, 1, comp(c), cx);
    rec->GLB.TIMET += rec->GLB.DELT;
  }

  /// One step of the whole line as the back-substitution drives it: every component in
  /// order, the pig model called where a pig is launched or under way, one record of the
  /// pigs moved shared by all of them.
  void line_step() {
    PigsMoved moved{};
    for (const int32_t c : {p1, p2}) {
      bool resident = false;
      for (const PIG_RECORD_T& q : rec->PIG_TABLE.PIG) resident = resident || q.PIG_COMPONENT == c;
      const bool launch = rec->PIG_TABLE.LAUNCH_EVENT != 0 && pig().LAUNCH_COMPONENT == c;
      if (!launch && !(resident && rec->PIG_TABLE.PIG_IN_COMP_FLAG == 1)) continue;
      rec->CPT.CURRENT = c;
      PigContext cx{rec->GLB, rec->GEN, rec->CPT, rec->PIG_TABLE, moved, allocate};
      PIGMODEL(comp(c).NCELL, 1, comp(c), cx);
    }
    rec->GLB.TIMET += rec->GLB.DELT;
  }

  /// Every cell's void fraction finite and within [0, 1], and no cell from the pig's on
  /// holding more liquid than the slug itself (holdup 0.95): the pig pushes liquid
  /// together, it never packs it tighter than the slug. The cell behind the pig is left
  /// out: its leak correction follows the face's liquid velocity, not the slug.
  void expect_state_sound() {
    for (const int32_t c : {p1, p2})
      for (int32_t i = 1; i <= comp(c).CELLS.size(); ++i) {
        const CPTCELL_T& cell = comp(c).CELLS(i);
        EXPECT_TRUE(std::isfinite(cell.ALP(2)));
        EXPECT_LE(cell.ALP(2), 1.0);
        if (c == pig().PIG_COMPONENT && i == pig().CURRENT_PIG_CELL - 1) {
          EXPECT_GE(cell.ALP(2), 0.0);
          continue;
        }
        EXPECT_GE(cell.ALP(2), 0.05 - 1e-12) << "component " << c << " cell " << i;
      }
  }

  std::unique_ptr<INSTANCE_RECORD> rec = std::make_unique<INSTANCE_RECORD>();
  test::MessageCapture capture;
  PigArrayAllocator allocate = PIG_ALLOCATE_DEFAULT;
  int32_t p1 = 0, p2 = 0, brk = 0;
};

TEST_F(PigModelTest, LaunchedPigMovesHalfAMetrePerStepWithItsSlugAhead) {
  build();
  define_pig();
  pig().LEAK_HOLDUP = 0.1;  // m = min(0.1, holdup ahead 0.2)
  step(p1);
  ASSERT_EQ(status::code(), 0);
  EXPECT_EQ(pig().FWD_FLAG, -1);
  EXPECT_EQ(pig().PIG_DOMAIN, 1);
  EXPECT_EQ(rec->PIG_TABLE.NO_OF_LATEST_PIG, 1);
  EXPECT_EQ(rec->PIG_TABLE.LAUNCH_EVENT, 0);
  EXPECT_EQ(rec->PIG_TABLE.PIG_IN_COMP_FLAG, 1);
  // +1.5 after the launch, +0.5 in the step: still in cell 2 (which ends at 2 m).
  EXPECT_DOUBLE_EQ(pig().PIG_POSITION, 2.0);
  EXPECT_EQ(pig().CURRENT_PIG_CELL, 2);
  step();
  EXPECT_DOUBLE_EQ(pig().PIG_POSITION, 2.5);
  EXPECT_EQ(pig().CURRENT_PIG_CELL, 3);
  // The pig left cell 2 without its front: it leaves its leak holdup m behind, and the
  // face it passed carries nothing.
  EXPECT_DOUBLE_EQ(comp(p1).CELLS(2).ALP(2), 1.0 - 0.1);
  EXPECT_DOUBLE_EQ(comp(p1).FACES(2).VL(2), 0.0);

  double last = pig().PIG_POSITION;
  for (int s = 0; s < 10 && pig().PIG_COMPONENT == p1; ++s) {
    step();
    ASSERT_EQ(status::code(), 0);
    if (pig().PIG_COMPONENT != p1) break;
    EXPECT_DOUBLE_EQ(pig().PIG_POSITION - last, V * DELT);
    last = pig().PIG_POSITION;
    EXPECT_GE(pig().POSN_SLUG_FRONT - pig().PIG_POSITION, 0.01 - 1e-12) << "step " << s;
    // Faces inside the slug, between the pig's cell and the front's, move with the pig.
    if (pig().SLUG_COMP == p1)
      for (int32_t i = pig().CURRENT_PIG_CELL + 1; i < pig().SLUG_FRONT_CELL; ++i) {
        EXPECT_DOUBLE_EQ(comp(p1).FACES(i).VL(2), V) << "face " << i;
        EXPECT_DOUBLE_EQ(comp(p1).CELLS(i).ALP(2), 0.05) << "cell " << i;
      }
    // Behind the pig the line keeps the leak holdup.
    for (int32_t i = 3; i < pig().CURRENT_PIG_CELL; ++i) EXPECT_NEAR(comp(p1).CELLS(i).ALP(2), 1.0 - 0.1, 1e-12);
    expect_state_sound();
  }
}

TEST_F(PigModelTest, PigCrossesIntoTheNextPipeAndLeavesAtItsReceiver) {
  build();
  define_pig();
  pig().RECEIVE_COMPONENT = p2;
  pig().RECEIVE_POSITION = 5.0;
  step(p1);
  int s = 0;
  while (pig().PIG_COMPONENT == p1 && s++ < 40) step();
  ASSERT_EQ(pig().PIG_COMPONENT, p2);
  EXPECT_EQ(pig().LAUNCH_COMPONENT, p2);
  EXPECT_EQ(pig().CURRENT_PIG_CELL, 1);
  EXPECT_EQ(pig().OLD_PIG_CELL, 0);
  EXPECT_DOUBLE_EQ(pig().EXIT_LENGTH, 10.0);
  EXPECT_LT(pig().PIG_POSITION, 1.0);
  EXPECT_GE(pig().POSN_SLUG_FRONT - pig().PIG_POSITION, 0.01 - 1e-12);
  double last = pig().PIG_POSITION;
  while (pig().PIG_COMPONENT == p2 && s++ < 80) {
    step();
    ASSERT_EQ(status::code(), 0);
    if (pig().PIG_COMPONENT == p2) {
      EXPECT_DOUBLE_EQ(pig().PIG_POSITION - last, V * DELT);
      EXPECT_LE(pig().PIG_POSITION, 5.0);
      last = pig().PIG_POSITION;
    }
    expect_state_sound();
  }
  EXPECT_EQ(pig().PIG_COMPONENT, 0);
  EXPECT_GT(last, 4.0);
  EXPECT_EQ(rec->PIG_TABLE.PIG_IN_COMP_FLAG, 0);
}

TEST_F(PigModelTest, PigEnteringALaterComponentMovesOnlyOncePerStep) {
  build();
  define_pig();
  // Position along the line: P2 starts 10 m after P1.
  auto along = [&] { return pig().PIG_POSITION + (pig().PIG_COMPONENT == p2 ? 10.0 : 0.0); };
  line_step();
  ASSERT_EQ(status::code(), 0);
  EXPECT_DOUBLE_EQ(along(), 2.0);
  int crossing_step = 0;
  for (int s = 1; s <= 24 && pig().PIG_COMPONENT != 0; ++s) {
    const int32_t was_in = pig().PIG_COMPONENT;
    const double before = along();
    line_step();
    ASSERT_EQ(status::code(), 0);
    ASSERT_NE(pig().PIG_COMPONENT, 0);
    // P2 is updated after P1: the pig that enters it has had its step in P1.
    EXPECT_NEAR(along() - before, V * DELT, 1e-12) << "step " << s;
    EXPECT_GE(pig().POSN_SLUG_FRONT - pig().PIG_POSITION, 0.01 - 1e-12) << "step " << s;
    if (was_in == p1 && pig().PIG_COMPONENT == p2) {
      crossing_step = s;
      EXPECT_EQ(pig().CURRENT_PIG_CELL, 1);
      EXPECT_EQ(pig().OLD_PIG_CELL, 0);
      EXPECT_NEAR(pig().PIG_POSITION, 0.5, 1e-12);
    }
    expect_state_sound();
  }
  // 10 m - 2 m at 0.5 m per step: it leaves P1 in the 17th step after its launch, and the
  // next updates move it on through P2.
  EXPECT_EQ(crossing_step, 17);
  EXPECT_EQ(pig().PIG_COMPONENT, p2);
  EXPECT_NEAR(pig().PIG_POSITION, 0.5 + (24 - 17) * V * DELT, 1e-12);
}

TEST_F(PigModelTest, FrontReachingTheBreakGivesItThePigVelocity) {
  build();
  define_pig();
  pig().FIXED_VEL = 4.0;
  step(p1);
  for (int s = 0; s < 40 && pig().PIG_COMPONENT != 0; ++s) step();
  EXPECT_DOUBLE_EQ(comp(brk).FACES(1).VL(2), 4.0);
  EXPECT_DOUBLE_EQ(comp(brk).FACES(2).VL(2), 4.0);
  EXPECT_EQ(pig().PIG_COMPONENT, 0);
  EXPECT_EQ(rec->PIG_TABLE.PIG_IN_COMP_FLAG, 0);
}

// A front that has run ahead into the next pipe and lies short of its last cell: the
// front cell's holdup starts from what the pipe's last cell held at the previous pig step
// plus what that last cell has let out since, q = DELT_PREV ARL FA VL / (ROL VOL) of cell
// and face n + 1 of the pipe. Doubling the last cell's ARL from 160 to 320 kg/m3 (ROL 800,
// VL 1 m/s, FA/VOL = 1/DX = 1/m) adds 0.25 * 160 / 800 = 0.05 to the front cell's holdup.
TEST_F(PigModelTest, FrontCellAheadOfThePigTakesTheOutflowOfItsPipesLastCell) {
  struct Seen {
    int32_t pig_comp, front_cell;
    double alp;
  };
  auto run = [&](double last_arl) {
    rec = std::make_unique<INSTANCE_RECORD>();
    build();
    for (const int32_t c : {p1, p2})
      for (CPTCELL_T& cell : comp(c).CELLS) {
        cell.ROL(1) = cell.ROL(2) = 800.0;
        cell.ARL(1) = cell.ARL(2) = 0.2 * 800.0;
      }
    define_pig();
    step(p1);
    for (int s = 0; s < 40 && pig().SLUG_COMP != p2; ++s) step();
    comp(p2).CELLS(10).ARL(2) = last_arl;
    step();
    const int32_t sfc = pig().SLUG_FRONT_CELL;
    return Seen{pig().PIG_COMPONENT, sfc, comp(p2).CELLS(sfc).ALP(2)};
  };
  const Seen base = run(160.0), more = run(320.0);
  ASSERT_EQ(status::code(), 0);
  ASSERT_EQ(base.pig_comp, p1);
  ASSERT_EQ(more.front_cell, base.front_cell);
  ASSERT_LT(base.front_cell, 10);
  ASSERT_GT(base.alp, 0.0);
  ASSERT_LT(more.alp, 1.0);
  EXPECT_NEAR(more.alp - base.alp, 0.25 * 160.0 / 800.0, 1e-12);
}

TEST_F(PigModelTest, RepeatedStepRestoresCellsAndVelocityOnly) {
  build();
  define_pig();
  step(p1);
  step();
  step();
  step();
  const PIG_RECORD_T moved = pig();
  // The step is cut and repeated at the same time.
  rec->GLB.TIMET -= DELT;
  rec->GLB.DELT = DELT / 2;
  pig().CURRENT_PIG_VEL = 7.0;
  rec->PIG_TABLE.PIG_ENTRY_TIME = rec->GLB.TIMET;
  PigsMoved none_moved{};
  PigContext cx{rec->GLB, rec->GEN, rec->CPT, rec->PIG_TABLE, none_moved, allocate};
  // Only the restore: a component with no pig in it.
  rec->CPT.CURRENT = p2;
  PIGMODEL(10, 1, comp(p2), cx);
  EXPECT_EQ(pig().CURRENT_PIG_CELL, moved.ENTRY_PIG_CELL);
  EXPECT_EQ(pig().OLD_PIG_CELL, moved.ENTRY_PIG_CELL);
  EXPECT_DOUBLE_EQ(pig().CURRENT_PIG_VEL, moved.OLD_PIG_VEL);
  EXPECT_DOUBLE_EQ(pig().PIG_POSITION, moved.PIG_POSITION);  // positions stay
  EXPECT_DOUBLE_EQ(pig().POSN_SLUG_FRONT, moved.POSN_SLUG_FRONT);
}

TEST_F(PigModelTest, SlugMeetingSlugLiquidMovesWithThePig) {
  build();
  for (CPTCELL_T& c : comp(p1).CELLS) c.ALP(2) = 0.05;  // h1 = 0.95 ahead
  define_pig();
  step(p1);
  ASSERT_EQ(status::code(), 0);
  EXPECT_NEAR(pig().CELL_1_DOWN_HDP, 0.95, 1e-12);
  EXPECT_TRUE(std::isfinite(pig().POSN_SLUG_FRONT));
  // The front moved with the pig: 1.55 + 0.5, past the end of cell 2.
  EXPECT_NEAR(pig().POSN_SLUG_FRONT, 2.05, 1e-12);
  EXPECT_EQ(pig().SLUG_FRONT_CELL, 3);
  expect_state_sound();
}

TEST_F(PigModelTest, StationaryFrontStopsTheMarchAndKeepsTheGap) {
  build();
  define_pig();
  // vf = (0.95 v - vl h1 - m v) / (0.95 - h1) = 0 with vl = 0.95 v / h1.
  for (CPTFACE_T& f : comp(p1).FACES) f.VL(2) = 0.95 * V / 0.2;
  step(p1);
  ASSERT_EQ(status::code(), 0);
  EXPECT_TRUE(std::isfinite(pig().POSN_SLUG_FRONT));
  EXPECT_GE(pig().POSN_SLUG_FRONT - pig().PIG_POSITION, 0.01 - 1e-12);
  expect_state_sound();
}

TEST_F(PigModelTest, PigGoesRoundARing) {
  build(true);
  define_pig();
  step(p1);
  int crossings = 0;
  int32_t in = pig().PIG_COMPONENT;
  for (int s = 0; s < 120; ++s) {
    step();
    ASSERT_EQ(status::code(), 0);
    if (pig().PIG_COMPONENT != in) ++crossings;
    in = pig().PIG_COMPONENT;
    ASSERT_NE(in, 0);
    expect_state_sound();
  }
  EXPECT_GE(crossings, 3);
}

TEST_F(PigModelTest, NextComponentFollowsTheRightJunction) {
  build();
  EXPECT_EQ(PIG_NEXTCOMP(p1, rec->GLB, rec->CPT), p2);
  EXPECT_EQ(PIG_NEXTCOMP(p2, rec->GLB, rec->CPT), brk);
  EXPECT_EQ(PIG_NEXTCOMP(brk, rec->GLB, rec->CPT), 0);  // a BREAK's end is its left one
  EXPECT_EQ(PIG_NEXTCOMP(0, rec->GLB, rec->CPT), 0);
  EXPECT_EQ(PIG_NEXTCOMP(99, rec->GLB, rec->CPT), 0);
}

TEST_F(PigModelTest, InvalidRecordValuesStore55AndWriteNothing) {
  struct Case {
    const char* field;
    int32_t launch_k;  // 0: the pig is already under way
    void (*spoil)(PIG_RECORD_T&);
  };
  const Case cases[] = {
      {"NUMBER", 10, [](PIG_RECORD_T&) {}},
      {"START_CELL", 1, [](PIG_RECORD_T& p) { p.START_CELL = 11; }},
      {"START_CELL", 1, [](PIG_RECORD_T& p) { p.START_CELL = 0; }},
      {"PIG_DOMAIN", 0, [](PIG_RECORD_T& p) { p.PIG_DOMAIN = 10; }},
      {"PIG_DOMAIN", 0, [](PIG_RECORD_T& p) { p.PIG_DOMAIN = 0; }},
      {"CURRENT_PIG_CELL", 0, [](PIG_RECORD_T& p) { p.CURRENT_PIG_CELL = 11; }},
      {"SLUG_COMP", 0, [](PIG_RECORD_T& p) { p.SLUG_COMP = 99; }},
      {"SLUG_FRONT_CELL", 0, [](PIG_RECORD_T& p) { p.SLUG_FRONT_CELL = 11; }},
      {"RECEIVE_COMPONENT", 0, [](PIG_RECORD_T& p) { p.RECEIVE_COMPONENT = -1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    rec = std::make_unique<INSTANCE_RECORD>();
    capture.lines.clear();
    status::clear();
    build();
    define_pig();
    if (c.launch_k == 0) {
      step(p1);  // launched and under way
      ASSERT_EQ(status::code(), 0);
    }
    c.spoil(pig());
    Farr<double, 10> alp_before;
    for (int32_t i = 1; i <= 10; ++i) alp_before(i) = comp(p1).CELLS(i).ALP(2);
    PIG_TABLE_T table_before = rec->PIG_TABLE;
    rec->CPT.CURRENT = p1;
    PigsMoved moved{};
    PigContext cx{rec->GLB, rec->GEN, rec->CPT, rec->PIG_TABLE, moved, allocate};
    PIGMODEL(10, c.launch_k == 0 ? 1 : c.launch_k, comp(p1), cx);
    EXPECT_EQ(status::code(), 55);
    EXPECT_EQ(capture.count_containing(std::string("PIG ") + (c.launch_k == 10 ? "10" : "1") + " FIELD " + c.field), 1);
    for (int32_t i = 1; i <= 10; ++i) EXPECT_EQ(comp(p1).CELLS(i).ALP(2), alp_before(i));
    EXPECT_EQ(std::memcmp(&table_before, &rec->PIG_TABLE, sizeof table_before), 0);
  }
}

TEST_F(PigModelTest, RefusedWorkArrayStores102) {
  build();
  define_pig();
  step(p1);
  static int calls = 0;
  calls = 0;
  allocate = [](Fvec<double>& a, int32_t n) noexcept -> int32_t {
    // The cell ends of the component are granted, the slug array is not.
    if (++calls == 2) return 1;
    return a.allocate(n);
  };
  const double pos = pig().PIG_POSITION;
  step();
  EXPECT_EQ(status::code(), 102);
  EXPECT_EQ(capture.lines.size(), 0u);  // the code has no message here
  EXPECT_DOUBLE_EQ(pig().PIG_POSITION, pos + V * DELT);  // the pig moved before the refusal
}

}  // namespace
}  // namespace vtd::post
