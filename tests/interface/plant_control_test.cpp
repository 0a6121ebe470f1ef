// Signal variables and trips over hand-filled control storage: the per-type values and
// range statistics, the time shift, the band states with their delays, expressions,
// trip-of-trips and factor tables, the errors 82 and 83, and storage refused as invalid.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "instance.h"
#include "base/control_storage.h"
#include "interface/plant_control.h"
#include "status.h"
#include "support/message_capture.h"
#include "support/scripted_call.h"

namespace vtd::interface {
namespace {

// NaN fills leftover header words and breaks storage. Since NaN never equals itself, the
// unchanged-storage checks skip words that were NaN before.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

/// An instance with one pipe component (number 7) of n cells and a control storage
/// filled word by word.
struct Control : ::testing::Test {
  // rec is declared before call, so the record exists when call binds to *rec. Word 1 = 9 is the
  // used length of a store holding only the nine header words.
  Control() : rec(std::make_unique<INSTANCE_RECORD>()), call(nullptr, *rec, services, window) {
    status::clear();
    cap.bind(glb());
    call.host_log = cap.address();
    w(1) = 9;
  }
  ~Control() override { status::clear(); }

  GLB_T& glb() { return rec->GLB; }
  // 1-based word k of the control storage.
  double& w(int32_t k) { return rec->GEN.CNTL(k); }
  CPTEL_T& pipe() { return rec->CPT.CPTEL(1); }
  CPTCELL_T& cell(int32_t i) { return pipe().CELLS(i); }
  CPTFACE_T& face(int32_t i) { return pipe().FACES(i); }

  // One system holding the single component 1, numbered 7, which is the number the variables name
  // as their component. Each cell has volume 1, so volume-weighted means equal plain means until a
  // test changes a volume.
  void make_pipe(int32_t n) {
    ASSERT_EQ(rec->CPT.CPTEL.allocate(1), 0);
    ASSERT_EQ(CPT_CELL_ALLOC(n, pipe(), 2), 0);
    pipe().NCELL = n;
    pipe().NUMCMP = 7;
    pipe().CTYPE = FString<5>("PIPE ");
    glb().NSYS = 1;
    glb().NCOMP = 1;
    ASSERT_EQ(rec->GEN.SYSFIRST.allocate(2), 0);
    rec->GEN.SYSFIRST(1) = 1;
    rec->GEN.SYSFIRST(2) = 2;
    for (int32_t i = 1; i <= n; ++i) cell(i).VOL = 1.0;
  }

  /// Header counts; the used length is the end of the entry sections.
  void header(int32_t nsv, int32_t ntrip, int32_t nse = 0, int32_t ntt = 0, int32_t nft = 0) {
    w(2) = nsv;
    w(3) = ntrip;
    w(5) = nse;
    w(6) = ntt;
    w(7) = nft;
    // The used length ends the last section. For example, header(2, 1, 1) gives 9 + 14 + 80 + 38 =
    // 141, as in the invalid-store cases.
    w(1) = 9 + 7 * nsv + 80 * ntrip + 38 * nse + 12 * ntt + 23 * nft;
  }
  int32_t nsv() { return cntl::whole(w(2)); }
  int32_t ntrip() { return cntl::whole(w(3)); }
  int32_t sv(int32_t i) { return 10 + 7 * (i - 1); }
  // Sections follow one another in order: variables of 7 words from word 10, then trips of 80,
  // expressions of 38, trip-of-trips of 12 and factor tables of 23. With two variables, trip 1
  // starts at 24, and with one trip, expression 1 starts at 104.
  int32_t trip(int32_t i) { return 10 + 7 * nsv() + 80 * (i - 1); }
  int32_t expr(int32_t i) { return trip(ntrip() + 1) + 38 * (i - 1); }
  int32_t tt(int32_t i) { return expr(cntl::whole(w(5)) + 1) + 12 * (i - 1); }
  int32_t ft(int32_t i) { return tt(cntl::whole(w(6)) + 1) + 23 * (i - 1); }

  // Variable words: id, type, component, two locations, the previous value at +5 and the current
  // value at +6.
  void set_sv(int32_t i, double id, double type, double comp, double l1, double l2, double current = 0.0) {
    const int32_t s = sv(i);
    w(s) = id;
    w(s + 1) = type;
    w(s + 2) = comp;
    w(s + 3) = l1;
    w(s + 4) = l2;
    w(s + 6) = current;
  }
  double& current(int32_t i) { return w(sv(i) + 6); }
  double& previous(int32_t i) { return w(sv(i) + 5); }

  /// A trip in its low state, output as its selector gives for band state 1.
  void set_trip(int32_t i, double id, double selector, double kind, double signal, std::vector<double> sp,
                std::vector<double> delays) {
    // Word t + 21 is the trip's word 22, which later holds the time the delayed state took effect.
    // It starts at −100.
    const int32_t t = trip(i);
    w(t) = id;
    w(t + 1) = selector;
    w(t + 3) = kind;
    w(t + 4) = signal;
    for (size_t k = 0; k < sp.size(); ++k) w(t + 5 + static_cast<int32_t>(k)) = sp[k];
    for (size_t k = 0; k < delays.size(); ++k) w(t + 9 + static_cast<int32_t>(k)) = delays[k];
    w(t + 19) = 1;   // immediate state low
    w(t + 20) = 1;   // delayed state low
    w(t + 21) = -100.0;
  }
  // Trip word k, counted from 1. As the tests use them: 3 is the output, 18 the delayed margin, 19
  // the last signal value, 20 the immediate state, 21 the delayed state, 23 to 32 five (time,
  // margin) pairs, and pending change records of 12 words from 33 (33, 45, ...).
  double& tw(int32_t i, int32_t k) { return w(trip(i) + k - 1); }

  /// One step attempt's evaluation at time t.
  void evaluate_trips_at(double t, double delt = 1.0) {
    glb().TIMET = t;
    glb().DELT_TRIP = delt;
    TRPSET(call);
  }

  std::unique_ptr<INSTANCE_RECORD> rec;
  test::MessageCapture cap;
  test::ScriptedWindow window;
  test::ScriptedServices services;
  RunCall call;
};

// ---------------------------------------------------------------------------------------
// Storage as the network builder leaves it

TEST_F(Control, BuilderStoreIsLeftUnchangedEvenWithLeftoverHeaderWords) {
  struct Case {
    std::vector<double> words_5_to_9;
    const char* what;
  };
  const Case cases[] = {
      {{0, 0, 0, 0, 0}, "header 9, 0, 0, 0 and nothing else"},
      {{3, 2, 1, 5, 7}, "words 5-9 left over from a merged dump"},
      {{NaN, -4, 1e300, 2.5, -1}, "words 5-9 left over and not even counts"},
  };
  make_pipe(3);
  for (const Case& c : cases) {
    status::clear();
    // Every word past the header gets the distinct value 0.5 × k, so any write shows up. The used
    // length 9 declares no sections at all.
    for (int32_t k = 1; k <= CNTL_WORDS; ++k) w(k) = k > 9 ? 0.5 * k : 0.0;
    w(1) = 9;
    for (int32_t k = 0; k < 5; ++k) w(5 + k) = c.words_5_to_9[static_cast<size_t>(k)];
    const auto before = rec->GEN.CNTL;
    // Two passes cover both step 0 and a later step, because the previous and current values are
    // handled differently at step 0.
    for (int32_t step = 0; step < 2; ++step) {
      glb().NSTEP = step;
      SVSET(call);
      TRPSET(call);
    }
    EXPECT_EQ(status::code(), 0) << c.what;
    for (int32_t k = 1; k <= CNTL_WORDS; ++k)
      if (!std::isnan(before(k))) {
        EXPECT_EQ(w(k), before(k)) << c.what << ", word " << k;
      }
  }
}

// ---------------------------------------------------------------------------------------
// Signal variables

TEST_F(Control, ProblemTimeVariableAndItsFrozenTwin) {
  // Variable 2 has a negative id. Its 42 is replaced at step 0 by the clamped time 0 and then
  // held, while its previous value follows the time.
  make_pipe(1);
  header(2, 0);
  set_sv(1, 1, 0, 0, 0, 0);
  set_sv(2, -2, 0, 0, 0, 0, 42.0);  // frozen
  struct Step {
    int32_t nstep;
    double timet, prev1, cur1, prev2, cur2;
  };
  const Step steps[] = {
      {0, -5.0, 0.0, 0.0, 0.0, 0.0},   // before time 0 the clock reads 0
      {1, 2.0, 0.0, 2.0, 2.0, 0.0},    // frozen: current held, previous follows the time
      {2, 3.0, 2.0, 3.0, 3.0, 0.0},
  };
  for (const Step& s : steps) {
    glb().NSTEP = s.nstep;
    glb().TIMET = s.timet;
    SVSET(call);
    ASSERT_EQ(status::code(), 0);
    EXPECT_EQ(previous(1), s.prev1) << "t = " << s.timet;
    EXPECT_EQ(current(1), s.cur1) << "t = " << s.timet;
    EXPECT_EQ(previous(2), s.prev2) << "t = " << s.timet;
    EXPECT_EQ(current(2), s.cur2) << "t = " << s.timet;
  }
}

// Pressures are 10 × i in cells 1 to 7. A negative l2 asks for a volume-weighted mean, a negative
// l1 for a minimum, and two positive locations for a maximum. A negative type gives x(l1) − x(l2),
// here 20 − 50 = −30. The mean over 3..7 is (30 + 40 + 50 + 60 + 70) / 5 = 50.
TEST_F(Control, RangeStatisticsOfCellPressures) {
  make_pipe(7);
  for (int32_t i = 1; i <= 7; ++i) cell(i).P(2) = 10.0 * i;
  struct Case {
    double type, l1, l2, value;
    const char* what;
  };
  const Case cases[] = {
      {21, 3, 0, 30, "one location"},
      {21, 3, -7, 50, "volume-weighted mean over 3..7"},
      {21, -3, -7, 30, "minimum over 3..7"},
      {21, 3, 7, 70, "maximum over 3..7"},
      {21, 7, 3, 70, "maximum, locations given downwards"},
      {21, 0, 0, 10, "no location: cell 1"},
      {21, 12, 0, 70, "beyond the last cell: the last cell"},
      {-21, 2, 5, -30, "difference of two locations"},
  };
  header(static_cast<int32_t>(std::size(cases)), 0);
  for (size_t k = 0; k < std::size(cases); ++k)
    set_sv(static_cast<int32_t>(k + 1), static_cast<double>(k + 1), cases[k].type, 7, cases[k].l1, cases[k].l2);
  glb().NSTEP = 1;
  SVSET(call);
  ASSERT_EQ(status::code(), 0);
  for (size_t k = 0; k < std::size(cases); ++k) EXPECT_EQ(current(static_cast<int32_t>(k + 1)), cases[k].value) << cases[k].what;
  // A volume-weighted mean weighs each cell by its volume.
  cell(7).VOL = 3.0;  // (30 + 40 + 50 + 60 + 3 * 70) / 7
  SVSET(call);
  EXPECT_NEAR(current(2), 390.0 / 7.0, 1e-12);
}

// Liquid per cell is VOL × (1 − ALP(2)): 0.5, 0, 0 and 1.5, 2 m3 in all. Each full cell adds its
// DX of 2 m, and a partly filled cell adds its share of DX.
TEST_F(Control, CollapsedLiquidLength) {
  make_pipe(4);
  const double vol[] = {1.0, 1.0, 0.0, 2.0};
  const double alp[] = {0.5, 1.0, 0.0, 0.25};
  for (int32_t i = 1; i <= 4; ++i) {
    cell(i).VOL = vol[i - 1];
    cell(i).DX = 2.0;
    cell(i).ALP(2) = alp[i - 1];
  }
  struct Case {
    double l1, l2, length;
    const char* what;
  };
  const Case cases[] = {
      {0, 0, 4.0, "whole pipe: 2 m3 of liquid fill cell 1 and cell 2"},
      {-4, 1, 2.0, "from cell 4 downwards: 2 m3 fill cell 4 (2 m3 over 2 m)"},
      {3, 4, 1.5, "a cell without volume is passed over: 1.5 m3 into cell 4"},
      {2, 2, 0.0, "a dry cell"},
  };
  header(static_cast<int32_t>(std::size(cases)) + 1, 0);
  for (size_t k = 0; k < std::size(cases); ++k)
    set_sv(static_cast<int32_t>(k + 1), static_cast<double>(k + 1), 20, 7, cases[k].l1, cases[k].l2);
  // More liquid than volume (a void fraction below 0): the walk stops at the range's end.
  set_sv(static_cast<int32_t>(std::size(cases)) + 1, 9, 20, 7, 1, 1);
  SVSET(call);
  ASSERT_EQ(status::code(), 0);
  for (size_t k = 0; k < std::size(cases); ++k) EXPECT_DOUBLE_EQ(current(static_cast<int32_t>(k + 1)), cases[k].length) << cases[k].what;
  cell(1).ALP(2) = -0.5;
  SVSET(call);
  EXPECT_DOUBLE_EQ(current(static_cast<int32_t>(std::size(cases)) + 1), 2.0) << "the one cell's length, no further";
}

TEST_F(Control, FaceMassFlowsTakeTheDonorCell) {
  make_pipe(3);
  const double vv[] = {2.0, -1.0, 3.0, -4.0};
  for (int32_t k = 1; k <= 4; ++k) {
    face(k).VV(2) = vv[k - 1];
    face(k).VL(2) = vv[k - 1];
    face(k).FA = 0.5;
  }
  for (int32_t i = 1; i <= 3; ++i) {
    cell(i).ALP(2) = 0.1 * i;
    cell(i).ROV(2) = 10.0 * i;
    cell(i).ROL(2) = 100.0 * i;
    cell(i).VOL = i == 3 ? 4.0 : static_cast<double>(i);
  }
  struct Case {
    double type, l1, l2, value;
    const char* what;
  };
  // The mean weighs face 3 by cell 3's volume (4) and face 4 by the last cell's volume (also 4):
  // (6 × 4 − 18 × 4) / 8 = −6. The difference is 1 − (−18) = 19.
  const Case cases[] = {
      {28, 1, 0, 1.0, "face 1, flow forward: donor cell 1 (2 x 0.5 x 0.1 x 10)"},
      {28, 2, 0, -2.0, "face 2, flow backward: donor cell 2 (-1 x 0.5 x 0.2 x 20)"},
      {28, 3, 0, 6.0, "face 3, flow forward: donor cell 2"},
      {28, 4, 0, -18.0, "last face: donor the last cell whatever the flow"},
      {31, 2, 0, -80.0, "liquid, face 2: -1 x 0.5 x 0.8 x 200"},
      {-28, 1, 4, 19.0, "difference of the end faces"},
      {29, 3, -4, -6.0, "mean over faces 3, 4: the last face weighs as the last cell"},
      {30, 1, 9, 6.0, "maximum, the range cut at the last face"},
  };
  header(static_cast<int32_t>(std::size(cases)), 0);
  for (size_t k = 0; k < std::size(cases); ++k)
    set_sv(static_cast<int32_t>(k + 1), static_cast<double>(k + 1), cases[k].type, 7, cases[k].l1, cases[k].l2);
  SVSET(call);
  ASSERT_EQ(status::code(), 0);
  for (size_t k = 0; k < std::size(cases); ++k)
    EXPECT_NEAR(current(static_cast<int32_t>(k + 1)), cases[k].value, 1e-12) << cases[k].what;
}

// Twenty cells make locations 18 and 19 valid cell numbers. Both results are the node-15 value
// 315, which shows that the locations address wall nodes cut at the last node rather than cells.
TEST_F(Control, WallTemperatureAddressesTheWallNodes) {
  make_pipe(20);
  for (int32_t n = 1; n <= WALL_NODES; ++n) cell(1).TWN(n) = 300.0 + n;
  header(2, 0);
  set_sv(1, 1, 24, 7, 3, 18);   // maximum over nodes 3..15
  set_sv(2, 2, 24, 7, 19, 0);   // the last node
  SVSET(call);
  ASSERT_EQ(status::code(), 0);
  EXPECT_EQ(current(1), 315.0);
  EXPECT_EQ(current(2), 315.0);
}

// Variable 1 names component 8, so the pass over component 1 finds no variable and marks slot 1 of
// the skip list with −1.
TEST_F(Control, SkipListMarksComponentsWithoutVariables) {
  make_pipe(2);
  header(1, 0);
  set_sv(1, 1, 21, 8, 1, 0);  // bound to another component
  SVSET(call);
  EXPECT_EQ(call.CALL_WORK_AREA(1), -1);
  w(sv(1) + 2) = 7;
  // Rebinding the variable to 7 has no effect while the mark stands.
  SVSET(call);
  EXPECT_EQ(current(1), 0.0) << "a skipped component is not looked at again";
  call.CALL_WORK_AREA(1) = 0;  // a component initialisation clears the list
  cell(1).P(2) = 5.0;
  SVSET(call);
  EXPECT_EQ(call.CALL_WORK_AREA(1), 1);
  EXPECT_EQ(current(1), 5.0);
}

// Type 25 stops the pass at variable 2 with error 82. Variable 1 keeps the 5 it was given, and
// variable 3, a problem-time variable, never takes the time 4.
TEST_F(Control, UnimplementedTypeGives82AndKeepsEarlierValues) {
  make_pipe(2);
  cell(1).P(2) = 5.0;
  header(3, 0);
  set_sv(1, 1, 21, 7, 1, 0);
  set_sv(2, 2, 25, 7, 1, 0, 11.0);
  set_sv(3, 3, 0, 0, 0, 0, 9.0);
  glb().TIMET = 4.0;
  glb().NSTEP = 1;
  SVSET(call);
  EXPECT_EQ(status::code(), SIGNAL_VARIABLE_ERROR);
  EXPECT_EQ(current(1), 5.0) << "the value written before the error stays";
  EXPECT_EQ(current(2), 11.0);
  EXPECT_EQ(current(3), 9.0) << "no time shift after the error";
  EXPECT_EQ(cap.count_containing("*SVSET1* CODE IMPLEMENTATION INCOMPLETE"), 1);
}

// On a repeated outer iteration, SVSET leaves the time variable at 0 although TIMET is 5, while
// TRPSET still copies that value into trip word 19.
TEST_F(Control, RepeatedAttemptSkipsSignalVariablesButNotTrips) {
  make_pipe(1);
  header(1, 1);
  set_sv(1, 1, 0, 0, 0, 0);
  set_trip(1, 1, 1, 1, 1, {10, 20}, {0, 0});
  glb().NSTEP = 1;
  glb().TIMET = 5.0;
  glb().OITNO_PREV = OITNO_REPEAT;
  SVSET(call);
  EXPECT_EQ(current(1), 0.0);
  TRPSET(call);
  EXPECT_EQ(status::code(), 0);
  EXPECT_EQ(tw(1, 19), 0.0 + current(1));
  // Setting word 19 to −1 shows that the second TRPSET writes it again.
  tw(1, 19) = -1.0;
  TRPSET(call);
  EXPECT_EQ(tw(1, 19), 0.0) << "evaluated again on the repeat";
}

// ---------------------------------------------------------------------------------------
// Trips

TEST_F(Control, TwoSetPointsImmediateAtOnceDelayedAfterD2) {
  make_pipe(1);
  header(1, 1);
  set_sv(1, 1, 5, 0, 0, 0, 5.0);
  set_trip(1, 1, 1, 1, 1, {10, 20}, {0, 5});
  evaluate_trips_at(1.0);
  EXPECT_EQ(tw(1, 20), 1);
  EXPECT_EQ(tw(1, 3), 1) << "selector 1, low: output 1";
  current(1) = 25.0;
  evaluate_trips_at(2.0);  // crossed SP2 = 20 a quarter of the step back, at 1.75
  EXPECT_EQ(tw(1, 20), 2) << "immediate state at once";
  EXPECT_EQ(tw(1, 21), 1) << "delayed state not yet";
  EXPECT_EQ(tw(1, 33), 2) << "pending change to the middle state";
  EXPECT_DOUBLE_EQ(tw(1, 34), 6.75) << "fires D2 after the crossing";
  EXPECT_DOUBLE_EQ(tw(1, 35), 1.75) << "first margin sample: at the crossing plus D1";
  EXPECT_DOUBLE_EQ(tw(1, 36), 10.0) << "SP2 - SP1";
  evaluate_trips_at(6.0);
  EXPECT_EQ(tw(1, 21), 1);
  EXPECT_EQ(tw(1, 3), 1);
  evaluate_trips_at(7.0);
  EXPECT_EQ(tw(1, 21), 2) << "delayed state after D2";
  EXPECT_DOUBLE_EQ(tw(1, 22), 6.75) << "time the state took effect";
  EXPECT_EQ(tw(1, 3), 0) << "selector 1, middle: output 0";
  EXPECT_EQ(tw(1, 33), 0) << "the queue is empty again";
  EXPECT_EQ(tw(1, 19), 25.0);
}

// 45 lies above SP4, so the immediate state jumps from low to high in one step. By t = 10 every
// delay (at most 3) has passed. 25, between SP2 and SP3, then gives the middle state.
TEST_F(Control, FourSetPointsReachTheHighState) {
  make_pipe(1);
  header(1, 1);
  set_sv(1, 1, 5, 0, 0, 0, 5.0);
  set_trip(1, 1, 4, 1, 1, {10, 20, 30, 40}, {0, 1, 2, 3});
  evaluate_trips_at(1.0);
  current(1) = 45.0;
  evaluate_trips_at(2.0);
  EXPECT_EQ(tw(1, 20), 3) << "band 5 from low: high at once";
  evaluate_trips_at(10.0);
  EXPECT_EQ(tw(1, 21), 3);
  EXPECT_EQ(tw(1, 3), -1) << "selector 4 acts as 1: high gives -1";
  current(1) = 25.0;
  evaluate_trips_at(11.0);
  EXPECT_EQ(tw(1, 20), 2) << "bands 2 and 3 from high: middle";
  current(1) = 45.0;
  evaluate_trips_at(12.0);
  EXPECT_EQ(tw(1, 20), 3);
}

TEST_F(Control, FifthLaterPendingChangeGives83) {
  make_pipe(1);
  header(1, 1);
  set_sv(1, 1, 5, 0, 0, 0, 25.0);
  set_trip(1, 1, 1, 1, 1, {10, 20}, {0, 1000});
  // Four pending records fill slots 33, 45, 57 and 69, with fire times 101 to 104 and alternating
  // states.
  for (int32_t p = 1; p <= 4; ++p) {
    tw(1, 33 + 12 * (p - 1)) = p % 2 == 1 ? 2 : 1;
    tw(1, 34 + 12 * (p - 1)) = 100.0 + p;
  }
  // Previous value 5 against current 25 makes a crossing of SP2 at 1.75. With D2 = 1000 the change
  // would fire at 1001.75, after all four records, and there is no fifth slot.
  tw(1, 19) = 5.0;
  evaluate_trips_at(2.0);
  EXPECT_EQ(status::code(), TRIP_ERROR);
  EXPECT_EQ(cap.count_containing("TRPSET: TOO MANY DELAYED TRIPS"), 1);
  // An earlier change goes in front and empties the queue behind it.
  status::clear();
  // The immediate state goes back to low so that the same crossing is seen again. With D2 = 50 it
  // fires at 51.75, ahead of record 1.
  tw(1, 20) = 1;
  w(trip(1) + 10) = 50;  // D2
  evaluate_trips_at(2.0);
  EXPECT_EQ(status::code(), 0);
  EXPECT_EQ(tw(1, 33), 2);
  EXPECT_DOUBLE_EQ(tw(1, 34), 2.0 - 0.25 + 50.0) << "crossed a quarter of the step back, plus D2";
  EXPECT_EQ(tw(1, 45), 0) << "later records emptied";
}

TEST_F(Control, MarginHistoryKeepsFivePairsAndGivesTheDelayedMargin) {
  // A low trip samples its margin to SP2 (x - 20), taking effect D2 = 100 s later. Once
  // the five pairs are in use, the pair whose neighbours differ least is dropped (a tie
  // going to the later pair).
  make_pipe(1);
  header(1, 1);
  set_sv(1, 1, 5, 0, 0, 0);
  set_trip(1, 1, 1, 1, 1, {10, 20}, {0, 100});
  const double x[] = {5, 6, 7, 8, 12};
  for (int32_t t = 0; t < 5; ++t) {
    current(1) = x[t];
    evaluate_trips_at(t);
    ASSERT_EQ(status::code(), 0);
  }
  // Differences of the neighbours at t = 4: pair 2 |-14 - 0| = 14, pair 3 2, pair 4 2,
  // pair 5 |-8 - (-13)| = 5: pair 4 goes, pair 5 moves down, the sample comes last.
  const double pairs[5][2] = {{0, 0}, {100, -15}, {101, -14}, {103, -12}, {104, -8}};
  for (int32_t p = 0; p < 5; ++p) {
    EXPECT_EQ(tw(1, 23 + 2 * p), pairs[p][0]) << "pair " << p + 1;
    EXPECT_EQ(tw(1, 24 + 2 * p), pairs[p][1]) << "pair " << p + 1;
  }
  // Linear between (0, 0) and (100, −15): −15 × 4 / 100 = −0.6.
  EXPECT_DOUBLE_EQ(tw(1, 18), -0.6) << "between (0, 0) and (100, -15) at t = 4";

  // A sample whose time has come pushes the oldest out.
  current(1) = 9;
  // At t = 100 the pair (100, −15) is due, so (0, 0) is dropped and the new sample 9 − 20 = −11 is
  // added at 100 + D2 = 200.
  evaluate_trips_at(100.0);
  const double shifted[5][2] = {{100, -15}, {101, -14}, {103, -12}, {104, -8}, {200, -11}};
  for (int32_t p = 0; p < 5; ++p) {
    EXPECT_EQ(tw(1, 23 + 2 * p), shifted[p][0]) << "pair " << p + 1;
    EXPECT_EQ(tw(1, 24 + 2 * p), shifted[p][1]) << "pair " << p + 1;
  }
  EXPECT_DOUBLE_EQ(tw(1, 18), -15.0) << "at or before the first pair: its margin";
}

TEST_F(Control, MiddleRecordMovesItsMarginsToTheNearerSide) {
  // Four set points 10, 20, 30, 40 with delays 1, 2, 3, 4: a middle record's margins
  // refer to SP1 (positive) or SP4 (negative); when the signal is nearer the other side
  // they are shifted over by the set-point span and the delay difference.
  struct Case {
    double x, first_time, first_margin;
    double time, margin, sample_time, sample_margin;
    const char* what;
  };
  const Case cases[] = {
      {22, 5, -15, 2, 15, 2, 12, "nearer SP1, margins of SP4: -3 s, +30"},
      {38, 5, 15, 8, -15, 5, -2, "nearer SP4, margins of SP1: +3 s, -30"},
      {22, 5, 15, 5, 15, 2, 12, "nearer SP1, margins of SP1: kept"},
  };
  make_pipe(1);
  header(1, 1);
  set_sv(1, 1, 5, 0, 0, 0);
  for (const Case& c : cases) {
    set_trip(1, 1, 4, 1, 1, {10, 20, 30, 40}, {1, 2, 3, 4});
    // Words 21 to 80 are cleared, so no pair or pending record from the previous case remains.
    // Both states are then set to middle.
    for (int32_t k = 21; k <= 80; ++k) tw(1, k) = 0.0;
    tw(1, 20) = 2;
    tw(1, 21) = 2;
    tw(1, 23) = c.first_time;
    tw(1, 24) = c.first_margin;
    current(1) = c.x;
    tw(1, 19) = c.x;
    evaluate_trips_at(1.0);
    ASSERT_EQ(status::code(), 0) << c.what;
    EXPECT_EQ(tw(1, 23), c.time) << c.what;
    EXPECT_EQ(tw(1, 24), c.margin) << c.what;
    EXPECT_EQ(tw(1, 25), c.sample_time) << c.what;
    EXPECT_EQ(tw(1, 26), c.sample_margin) << c.what;
  }
}

TEST_F(Control, TripOfTripsProductAndSum) {
  // Two trips fill the storage; the combining trip lists itself and reads its own
  // output of the previous evaluation.
  make_pipe(1);
  // The trip-of-trips is the first 12-word record after the trips. Its word 1 is an id whose sign
  // picks product (−5) or sum (5), word 2 is the count 2, and then come trips 1 and 2.
  header(1, 2, 0, 1);
  set_sv(1, 1, 5, 0, 0, 0, 0.0);
  set_trip(1, 1, 1, 1, 1, {10, 20}, {0, 0});   // low, selector 1: output 1
  set_trip(2, 2, 3, 3, -5, {-10, 10}, {0, 0}); // low, selector 3: output -1
  // Trip 2's own previous output, −1, is what it reads for itself.
  tw(2, 3) = -1;
  w(tt(1)) = -5;
  w(tt(1) + 1) = 2;
  w(tt(1) + 2) = 1;
  w(tt(1) + 3) = 2;
  evaluate_trips_at(1.0);
  ASSERT_EQ(status::code(), 0);
  EXPECT_EQ(tw(1, 3), 1);
  EXPECT_EQ(tw(2, 19), -1) << "product of 1 and -1";
  EXPECT_EQ(tw(2, 3), -1);
  // The id turns positive for the sum, and trip 2's signal word follows it to 5 so that it still
  // names the table.
  w(tt(1)) = 5;
  tw(2, 5) = 5;
  evaluate_trips_at(2.0);
  ASSERT_EQ(status::code(), 0);
  EXPECT_EQ(tw(2, 19), 0) << "sum of 1 and -1";
}

// The same signal value 25 goes to a positive trip and a negative one, evaluated at t = −1.
TEST_F(Control, PositiveTripWaitsForTimeZero) {
  make_pipe(1);
  header(1, 2);
  set_sv(1, 1, 5, 0, 0, 0, 7.0);
  set_trip(1, 1, 1, 1, 1, {10, 20}, {0, 0});
  set_trip(2, -2, 1, 1, 1, {10, 20}, {0, 0});
  tw(1, 19) = tw(2, 19) = -3.0;
  current(1) = 25.0;
  evaluate_trips_at(-1.0);
  EXPECT_EQ(tw(1, 19), -3.0) << "a positive trip is not evaluated before time 0";
  EXPECT_EQ(tw(2, 19), 25.0);
  EXPECT_EQ(tw(2, 21), 2) << "a negative one is, with now = 0: crossing and firing at 0";
}

TEST_F(Control, ExpressionOperandFreezesAndHoldsItsVariable) {
  make_pipe(1);
  header(3, 1, 1);
  set_sv(1, 1, 5, 0, 0, 0, 1.0);
  set_sv(2, 2, 5, 0, 0, 0, 2.0);
  set_sv(3, 3, 5, 0, 0, 0, 9.0);
  previous(3) = 7.0;
  set_trip(1, 1, 1, 2, 4, {100, 200}, {0, 0});
  const int32_t e = expr(1);
  w(e) = 4;
  w(e + 1) = 3;
  // Traced by the expected 19: x3 = 9 is read before the freeze, so (9 + 1) × 2 − 1 = 19. Operand
  // 801 is the constant in word e + 33, and 901 and 902 are the results of terms 1 and 2.
  const double terms[3][3] = {{1, 403, 801}, {3, 901, 2}, {2, 902, 1}};  // (x3 + 1) * x2 - x1
  for (int32_t t = 0; t < 3; ++t)
    for (int32_t k = 0; k < 3; ++k) w(e + 3 + 3 * t + k) = terms[t][k];
  w(e + 33) = 1.0;
  evaluate_trips_at(1.0);
  ASSERT_EQ(status::code(), 0);
  EXPECT_EQ(tw(1, 19), 19.0);
  // The freeze negates variable 3's id.
  EXPECT_EQ(w(sv(3)), -3.0) << "operand 403 freezes variable 3";
  EXPECT_EQ(tw(1, 3), 1);
  EXPECT_EQ(current(3), 7.0) << "held at its previous value while the trip is set";
  EXPECT_EQ(current(2), 2.0);
}

TEST_F(Control, FactorTableScalesASetPoint) {
  make_pipe(1);
  header(1, 1, 0, 0, 1);
  set_sv(1, 1, 5, 0, 0, 0, 5.0);
  // SP1 = 1, SP2 = 20. Table 3 has its abscissa on the trip's own signal and holds two points, (0,
  // 0.2) and (100, 0.4). At signal 5 the factor is 0.2 + 0.2 × 5 / 100 = 0.21.
  set_trip(1, 1, 1, 1, 1, {1, 20}, {0, 0});
  tw(1, 15) = 3;  // SP2 through factor table 3
  const int32_t f = ft(1);
  w(f) = 3;
  w(f + 1) = 0;  // abscissa: the trip's own signal
  w(f + 2) = 2;
  const double points[] = {0, 0.2, 100, 0.4};
  for (int32_t k = 0; k < 4; ++k) w(f + 3 + k) = points[k];
  tw(1, 19) = 5.0;
  evaluate_trips_at(1.0);
  ASSERT_EQ(status::code(), 0);
  EXPECT_EQ(tw(1, 20), 2) << "SP2 = 20 x 0.21 = 4.2 lies below the signal";
  EXPECT_EQ(tw(1, 21), 2) << "no delay: the change fired at once";
  EXPECT_NEAR(tw(1, 24), 20.0 * 0.21 - 1.0, 1e-12) << "margin SP2 - SP1 of the effective set points";
}

/// A complete store (two variables, one trip, one expression, one trip-of-trips, one
/// factor table) in which each case breaks one reference.
TEST_F(Control, EachMissingReferenceHasItsMessage) {
  make_pipe(1);
  struct Case {
    std::vector<std::pair<int32_t, double>> words;  ///< (word relative to a section, value)
    int section;  ///< 0 trip, 1 expression, 2 trip-of-trips, 3 factor table
    const char* message;
  };
  const Case cases[] = {
      {{{5, 99}}, 0, "TRPSET : TRIP SIGNAL NOT FOUND"},
      {{{4, 3}, {5, 6}}, 0, "TRPSET : TRIP TRIPS NOT FOUND "},
      {{{3, 77}}, 2, "TRPSET : TRIP ID NO. NOT FOUND"},
      {{{4, 2}, {5, 4}}, 0, "TRPSET : SIGNAL EXP. NOT FOUND"},
      {{{5, 55}}, 1, "TRPSET : EXP. SIGNAL NOT FOUND"},
      {{{5, 455}}, 1, "TRPSET : EXP. SIGNAL NOT FOUND"},
      {{{14, 9}}, 0, "TRPSET: SP FACTOR ID NOT FOUND"},
      {{{2, 55}}, 3, "TRPSET : FACTOR SIG. NOT FOUND"},
      {{{4, 4}, {6, 0}}, 1, "TRPSET : SIGNAL NOT FINITE"},                 // x1 / 0
      {{{4, 5}, {5, 801}, {6, 802}, {34, -8}, {35, 0.5}}, 1, "TRPSET : SIGNAL NOT FINITE"},  // (-8)^0.5
  };
  for (const Case& c : cases) {
    status::clear();
    cap.lines.clear();
    // Each case starts from an empty store rebuilt in full, so a broken word from an earlier case
    // cannot carry over.
    rec->GEN.CNTL = {};
    header(2, 1, 1, 1, 1);
    set_sv(1, 1, 5, 0, 0, 0, 5.0);
    set_sv(2, 2, 5, 0, 0, 0, 50.0);
    set_trip(1, 1, 1, 1, 1, {10, 20}, {0, 0});
    // Trip word 14 names factor table 1 for a set point, so the factor table is referenced in
    // every case.
    tw(1, 14) = 1;
    w(expr(1)) = 1;
    w(expr(1) + 1) = 1;
    w(expr(1) + 3) = 1;
    w(expr(1) + 4) = 1;
    w(expr(1) + 5) = 801;
    w(expr(1) + 33) = 2;
    w(tt(1)) = 5;
    w(tt(1) + 1) = 1;
    w(tt(1) + 2) = 1;
    w(ft(1)) = 1;
    w(ft(1) + 2) = 2;
    w(ft(1) + 3) = 0;
    w(ft(1) + 4) = 1;
    w(ft(1) + 5) = 100;
    w(ft(1) + 6) = 2;
    const int32_t base[] = {trip(1), expr(1), tt(1), ft(1)};
    // Words are 1-based within the chosen section.
    for (auto [k, v] : c.words) w(base[c.section] + k - 1) = v;
    // The trip becomes kind 2 on expression 1, so the broken expression words are reached.
    if (c.section == 1) {  // an expression trip over expression 1
      tw(1, 4) = 2;
      tw(1, 5) = 1;
    }
    // The trip becomes kind 3 on trip-of-trips 5.
    if (c.section == 2) {
      tw(1, 4) = 3;
      tw(1, 5) = 5;
    }
    evaluate_trips_at(1.0);
    EXPECT_EQ(status::code(), TRIP_ERROR) << c.message;
    EXPECT_EQ(cap.count_containing(c.message), 1) << c.message;
  }
  // The same store without a broken reference evaluates cleanly.
  status::clear();
  // The trip goes back to kind 1 on variable 1, since the last case left it an expression trip.
  w(ft(1) + 1) = 0;
  tw(1, 4) = 1;
  tw(1, 5) = 1;
  evaluate_trips_at(1.0);
  EXPECT_EQ(status::code(), 0);
}

// ---------------------------------------------------------------------------------------
// Storage refused as invalid

TEST_F(Control, InvalidStoresAreRefusedBeforeAnythingIsRead) {
  // These words are absolute positions, not section-relative. Error-82 cases run SVSET and
  // error-83 cases run TRPSET, and each must report a "CONTROL STORAGE" message while writing no
  // word.
  make_pipe(2);
  struct Case {
    std::vector<std::pair<int32_t, double>> words;  ///< absolute words
    int32_t code;
    const char* what;
  };
  // Base: NSV 2, NTRIP 1, NSE 1, L 9 + 14 + 80 + 38 = 141; trip at 24, expression at 104.
  const int32_t t = 24;
  const int32_t e = 104;
  const Case cases[] = {
      {{{2, 30}}, 82, "NSV 30 puts the variables beyond the used length"},
      {{{1, 500}}, 82, "used length 500"},
      {{{2, NaN}}, 82, "NaN count of variables"},
      {{{2, 1.5}}, 82, "count not whole"},
      {{{2, -1}}, 82, "negative count"},
      {{{15, NaN}}, 82, "a variable's word NaN"},
      {{{3, NaN}}, 83, "NaN count of trips"},
      {{{5, -2}}, 83, "negative count of expressions"},
      {{{5, 3}}, 83, "expressions beyond the used length"},
      {{{e + 1, 50}}, 83, "50 terms"},
      {{{t + 1, 9}}, 83, "selector 9"},
      {{{t + 20, 0}}, 83, "delayed band state 0"},
      {{{t + 20, 4}}, 83, "delayed band state 4"},
      {{{t + 32, 5}}, 83, "pending band state 5"},
      {{{t + 5, NaN}}, 83, "set point NaN"},
      {{{e + 4, 850}}, 83, "operand 850 undefined"},
      {{{e + 5, 911}}, 83, "operand 911 undefined"},
      {{{e + 4, 901}}, 83, "term 1 refers to its own result"},
  };
  for (const Case& c : cases) {
    status::clear();
    cap.lines.clear();
    rec->GEN.CNTL = {};
    header(2, 1, 1);
    set_sv(1, 1, 21, 7, 1, 0);
    set_sv(2, 2, 0, 0, 0, 0);
    // Kind 2 makes the trip read expression 1: one term, adding variable 1 and the constant 801.
    set_trip(1, 1, 1, 2, 1, {10, 20}, {0, 0});
    w(e) = 1;
    w(e + 1) = 1;
    w(e + 3) = 1;
    w(e + 4) = 1;
    w(e + 5) = 801;
    for (auto [k, v] : c.words) w(k) = v;
    const auto before = rec->GEN.CNTL;
    glb().TIMET = 1.0;
    glb().NSTEP = 1;
    // Only the routine that owns each error code is called.
    if (c.code == 82) SVSET(call);
    else TRPSET(call);
    EXPECT_EQ(status::code(), c.code) << c.what;
    EXPECT_EQ(cap.count_containing("CONTROL STORAGE"), 1) << c.what;
    for (int32_t k = 1; k <= CNTL_WORDS; ++k)
      if (!std::isnan(before(k))) {
        EXPECT_EQ(w(k), before(k)) << c.what << ": word " << k << " written";
      }
  }
}

}  // namespace
}  // namespace vtd::interface
