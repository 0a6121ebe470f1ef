// Time-step control: the dump interval, the window initialisation and its end, the step
// choice from the statistics of the last step, the cut after failed attempts, the choice
// of a crash dump for a restart, the time-step data sets, and the refusal of host settings
// that cannot drive a window. Expected values are hand calculations shown per row.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "instance.h"
#include "base/messages.h"
#include "interface/run_call.h"
#include "interface/services.h"
#include "interface/time_step_control.h"
#include "status.h"
#include "support/message_capture.h"
#include "support/scripted_call.h"

namespace vtd::interface {
namespace {

// NaN and Inf stand for host settings and quotients that are not finite numbers. The dump-interval
// and code-55 tables use them to show that such values are refused or treated as giving no step
// count.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

// The refusal and no-dump tables compare the first and last trimmed lines of the fatal block with
// these two texts; the lines between them vary per case.
const std::string FATAL_HEADER = "          ** Fatal Error **";
const std::string PLEXIT_ERROR = "PLEXIT - simulation has finished with an error!";

using test::ScriptedWindow;

/// Time-step control calls no other subsystem.
class NoServices final : public Services {
 public:
  // Every override does nothing and RDAUTO answers false, so any message, status code or state
  // change a test sees comes from TIMSTP or ASTART alone.
  void CDSINP(RunCall&) override {}
  void ICOMP_HOST(RunCall&, bool) override {}
  void SVSET(RunCall&) override {}
  void TRPSET(RunCall&) override {}
  void PREP1D(RunCall&) override {}
  void HOUT(RunCall&, StepState&) override {}
  void POST(RunCall&) override {}
  void CRSHDP(RunCall&) override {}
  bool RDAUTO(RunCall&) override { return false; }
  void CDSDMP(RunCall&) override {}
};

/// One host call's worth of state, as the network builder leaves it before the first step.
struct TimeStep : ::testing::Test {
  // rec is declared before call, so the record exists when call binds to it. The status is cleared
  // first so a code left by another test cannot be mistaken for one raised here. The capture is
  // bound after GLB_DEFAULTS, and call.host_log points at it, so every line the code writes lands
  // in cap.lines.
  TimeStep() : rec(std::make_unique<INSTANCE_RECORD>()), call(nullptr, *rec, services, window) {
    status::clear();
    GLB_DEFAULTS(g());
    cap.bind(g());
    call.host_log = cap.address();
  }
  // Clearing the status again keeps a code raised by this test, such as 18 or 55, from reaching
  // the next one.
  ~TimeStep() override { status::clear(); }

  GLB_T& g() { return rec->GLB; }
  GEN_T& gen() { return rec->GEN; }
  // Rows are addressed by the output_row constants, e.g. OUTPUT_INTERVAL or NEXT_TRACE, as the
  // window initialisation fills them.
  double& sched(int32_t row) { return rec->OUTPUT_SCHEDULE(row); }

  /// A fresh attempt of a step.
  void choose() {
    // REPEAT_STEP 0 sends TIMSTP down the step-choice path, which reads the statistics that
    // accept() and the test leave in the globals.
    step.REPEAT_STEP = 0;
    TIMSTP(call, step);
  }
  /// A failed attempt, numbered `failures` within the step.
  void cut(int32_t failures) {
    // REPEAT_STEP 1 sends TIMSTP to the cut path. STEP_FAILURES picks the cut factor: 1 to 3
    // failures halve the step, 4 and 5 quarter it, 6 and more take a tenth.
    step.REPEAT_STEP = 1;
    step.STEP_FAILURES = failures;
    TIMSTP(call, step);
  }
  /// Accepts the step just chosen, as the time-step loop does.
  void accept(int32_t iterations) {
    // OITNO is what the next choose() reads for growth: 2 or 3 iterations grow the step by 5 %, 4
    // or 5 keep it, and more shrink it.
    g().OITNO = iterations;
    g().NSTEP += 1;
    g().TIMET += g().DELT;
    g().TIMET_LAST = g().TIMET;
  }
  /// The host window starts at `start`; the first call of time-step control opens it.
  void open_window(double start) {
    // With INIT_PASSES still 0, this choose() runs the window initialisation before any step is
    // chosen.
    g().TIMET = start;
    g().TIMET_LAST = start;
    choose();
  }
  /// A window already open at time `t`, without going through its initialisation.
  void mid_window(double t, double end = 1000.0) {
    // INIT_PASSES 1 skips the initialisation, so MIN_DT, MAX_DT and the rest stay as the test sets
    // them. NSTEP 5 keeps the run past its first step, because the composition limit is skipped
    // when NSTEP is 0.
    call.INIT_PASSES = 1;
    g().END_TIME = end;
    g().TIMET = t;
    g().TIMET_LAST = t;
    g().NSTEP = 5;
  }

  // The declaration order matters: window, services and rec must all exist before call is built
  // from them.
  test::MessageCapture cap;
  ScriptedWindow window;
  NoServices services;
  std::unique_ptr<INSTANCE_RECORD> rec;
  RunCall call;
  StepState step;
};

// ---------------------------------------------------------------------------------------
// Dump interval

TEST(DumpInterval, FollowsTheWindowLengthInMaximumSteps) {
  // The table reads as follows. w is END_TIME / MAX_DT truncated to an integer. A w of 10 or less
  // gives no dumps. Otherwise NADINT = 10 x nint(w / 20), with halves rounded away from zero and
  // capped at 100; e.g. w = 50 gives 10 x nint(2.5) = 30.
  struct Case {
    double end, max_dt;
    int32_t nadint;
    const char* why;
  };
  // Each row's last field holds its hand calculation. In the 1.1 / 0.1 row, truncation is applied
  // to the floating quotient 11.000000000000002, not to the intended 11. The rows beyond the
  // 32-bit range show that the quotient saturates: a high quotient still gives 100, a low one 0.
  const Case cases[] = {
      {100, 10, 0, "w = 10: no dumps"},
      {10.5, 1, 0, "w = int(10.5) = 10"},
      {110, 10, 10, "w = 11: nint(0.55) = 1"},
      {1.1, 0.1, 10, "1.1 / 0.1 = 11.000000000000002, w = 11"},
      {29, 1, 10, "w = 29: nint(1.45) = 1"},
      {30, 1, 20, "w = 30: nint(1.5) = 2, half away from zero"},
      {50, 1, 30, "w = 50: nint(2.5) = 3"},
      {189, 1, 90, "w = 189: nint(9.45) = 9"},
      {190, 1, 100, "w = 190: nint(9.5) = 10"},
      {200, 1, 100, "w = 200"},
      {1e6, 1, 100, "capped at 100"},
      {2147483647.0, 1, 100, "largest representable w"},
      {0, 1, 0, "empty window"},
      {-500, 1, 0, "window end below 0"},
      // A quotient beyond the 32-bit range saturates: a long run keeps its dumps.
      {2592001.0, 1e-3, 100, "a window 30 days into a run, MAX_DT 1 ms: w saturates"},
      {2147483648.0, 1, 100, "w = 2^31 saturates"},
      {1e300, 1e-300, 100, "quotient overflows to inf"},
      {-1e12, 1e-3, 0, "w = -1e15 saturates below 0: no dumps"},
  };
  for (const Case& c : cases) EXPECT_EQ(dump_interval(c.end, c.max_dt), c.nadint) << c.why;
}

TEST(DumpInterval, NoDumpsWithoutAStepCount) {
  struct Case {
    double end, max_dt;
    const char* why;
  };
  // Each setting that yields no finite, positive step count gives 0: MAX_DT zero, negative, NaN or
  // infinite, and an END_TIME that is NaN.
  const Case cases[] = {
      {10, 0, "MAX_DT 0"}, {10, -1, "MAX_DT negative"}, {10, NaN, "MAX_DT NaN"},
      {10, Inf, "MAX_DT inf"}, {NaN, 1, "END_TIME NaN"},
  };
  for (const Case& c : cases) EXPECT_EQ(dump_interval(c.end, c.max_dt), 0) << c.why;
}

// ---------------------------------------------------------------------------------------
// Window initialisation

TEST_F(TimeStep, FirstStepOfAWindowFromZeroIsTheHostStepOrMinDt) {
  // The default MIN_DT is 0.1 here. A host step that is unset, zero, negative, NaN or below MIN_DT
  // is replaced by MIN_DT, while 0.5 is taken as it stands.
  struct Case {
    double host_dt, delt;
    const char* why;
  };
  const Case cases[] = {
      {HOST_DT_UNSET, 0.1, "host step unset: MIN_DT"},
      {0.5, 0.5, "the step handed back by the previous call"},
      {0.0, 0.1, "a zero step would never leave time 0"},
      {-2.0, 0.1, "a negative step would run time backwards"},
      {NaN, 0.1, "not a number"},
      {0.02, 0.1, "a step below MIN_DT: MIN_DT"},
  };
  for (const Case& c : cases) {
    // Resetting INIT_PASSES and the globals makes each row open a fresh window. LIMIT is preset to
    // CUT so the HOST check proves the opening set it.
    call.INIT_PASSES = 0;
    GLB_DEFAULTS(g());
    window.current_dt = c.host_dt;
    step.LIMIT = StepLimit::CUT;
    open_window(0.0);
    EXPECT_EQ(g().DELT, c.delt) << c.why;
    EXPECT_EQ(step.LIMIT, StepLimit::HOST) << c.why;
    EXPECT_EQ(g().DELT_WALL, c.delt) << c.why;
    // DELT_TRIP is 0.1 for every row because the window starts at time 0. The host-schedule test
    // shows it staying 0 for a window that starts at 20.
    EXPECT_EQ(g().DELT_TRIP, 0.1) << c.why;
    EXPECT_EQ(step.WINDOW_END, 0) << c.why;
    EXPECT_EQ(status::code(), 0) << c.why;
  }
  // Six rows give six binds and six releases: each opening binds the window once and releases it
  // once.
  EXPECT_EQ(window.binds, 6);
  EXPECT_EQ(window.releases, 6);
}

TEST_F(TimeStep, WindowFromZeroKeepsTheHostStepAndGrowsFromThere) {
  window.current_dt = 0.5;
  window.end_time = 0.5;
  open_window(0.0);
  EXPECT_EQ(g().DELT, 0.5);
  // With the window exactly one host step long, the step handed back equals that host step. The
  // clip to the window end does not alter DT_WANTED.
  EXPECT_EQ(g().DT_WANTED, 0.5) << "a window of exactly one host step hands that step back";

  // The second window is reopened by hand, with INIT_PASSES 0 and the defaults reset. Two accepted
  // iterations then grow 0.5 by 5 % to 0.525.
  window.end_time = 10.0;
  call.INIT_PASSES = 0;
  GLB_DEFAULTS(g());
  open_window(0.0);
  accept(2);
  choose();
  EXPECT_DOUBLE_EQ(g().DELT, 0.525) << "second step: 1.05 x 0.5";
}

TEST_F(TimeStep, WindowInitialisationReadsTheHostSchedule) {
  struct Case {
    double recovery, expected_recovery;
  };
  // A positive host recovery interval is taken as given; zero or negative falls back to 100.
  const Case cases[] = {{30.0, 30.0}, {0.0, 100.0}, {-5.0, 100.0}};
  for (const Case& c : cases) {
    // RECOVERY_MODE 1, EXCHANGE 3 and NEXT_TRACE 3 are planted so the checks below show the
    // initialisation replacing them.
    call.INIT_PASSES = 0;
    GLB_DEFAULTS(g());
    g().RECOVERY_MODE = 1;
    call.TS_SET_STATE.EXCHANGE = 3.0;
    sched(output_row::NEXT_TRACE) = 3.0;
    window.recovery_interval = c.recovery;
    window.min_dt = 0.01;
    window.max_dt = 0.5;
    window.end_time = 150.0;
    open_window(20.0);
    EXPECT_EQ(g().MIN_DT, 0.01);
    EXPECT_EQ(g().MAX_DT, 0.5);
    EXPECT_EQ(g().END_TIME, 150.0);
    // w = 150 / 0.5 = 300, so 10 x nint(15) = 150, which the cap brings to 100.
    EXPECT_EQ(g().NADINT, 100) << "w = 300";
    EXPECT_EQ(g().RECOVERY_MODE, 0);
    EXPECT_EQ(call.STEP_LINE_GATE, 1000.0);
    EXPECT_EQ(call.TS_SET_STATE.EXCHANGE, 1e7);
    EXPECT_EQ(sched(output_row::OUTPUT_INTERVAL), 2.0);
    EXPECT_EQ(sched(output_row::TRACE_INTERVAL), 10.0) << "five output intervals";
    // NEXT_TRACE moves from 3 by one trace interval of 10 (five output intervals of 2) to 13.
    EXPECT_EQ(sched(output_row::NEXT_TRACE), 13.0);
    EXPECT_EQ(sched(output_row::RECOVERY_INTERVAL), c.expected_recovery);
    EXPECT_EQ(g().DELT_TRIP, 0.0) << "set only for a window from time 0";
  }
}

// Traced through the code: the first DELT is 0.1. After two or three accepted iterations each
// choice multiplies it by 1.05: 0.105, then 0.11025, and so on. INIT_PASSES stays 1 throughout,
// since the window never reaches 200.
TEST_F(TimeStep, WindowAboveZeroStartsAtMinDtAndGrowsFivePercentPerEasyStep) {
  window.min_dt = 0.1;
  window.max_dt = 10.0;
  window.end_time = 200.0;
  open_window(100.0);
  EXPECT_DOUBLE_EQ(g().DELT, 0.1) << "DELT left at 1e-14 by the defaults, raised to MIN_DT";
  double expected = 0.1;
  for (int k = 0; k < 4; ++k) {
    accept(k % 2 == 0 ? 2 : 3);
    choose();
    expected *= 1.05;
    EXPECT_DOUBLE_EQ(g().DELT, expected) << "step " << k + 2;
    EXPECT_DOUBLE_EQ(g().DT_WANTED, expected);
  }
  EXPECT_EQ(call.INIT_PASSES, 1);
}

TEST_F(TimeStep, HeadingOfTheStepLineFollowsTheStepLineMode) {
  struct Case {
    int32_t mode;
    std::vector<std::string> lines;
  };
  // Modes 0, 1 and 2 add that many variable columns to the heading. Any other mode, here 3 and -1,
  // writes no heading at all.
  const Case cases[] = {
      {0, {"   TIME STEP    PROBLEM      TIME STEP", "    NUMBER       TIME          SIZE"}},
      {1,
       {"   TIME STEP    PROBLEM      TIME STEP     VARIABLE",
        "    NUMBER       TIME          SIZE        NUMBER 1"}},
      {2,
       {"   TIME STEP    PROBLEM      TIME STEP     VARIABLE      VARIABLE",
        "    NUMBER       TIME          SIZE        NUMBER 1      NUMBER 2"}},
      {3, {}},
      {-1, {}},
  };
  for (const Case& c : cases) {
    cap.lines.clear();
    call.INIT_PASSES = 0;
    GLB_DEFAULTS(g());
    gen().PSTEPQ_MODE = c.mode;
    open_window(1.0);
    EXPECT_EQ(cap.trimmed(), c.lines) << "mode " << c.mode;
    for (const test::CapturedLine& l : cap.lines) {
      // Each heading line is padded to 70 characters and sent as a note, whatever its visible
      // length.
      EXPECT_EQ(l.text.size(), 70u);
      EXPECT_EQ(l.msg_class, CLASS_NOTE);
    }
  }
}

// MAX_DT 0.3 never binds here, because nine steps of 5 % growth from 0.1 stay below 0.15. Only the
// end-of-window clip shapes the last step.
TEST_F(TimeStep, WindowEndsExactlyOnEndTimeAndTheNextPassEndsIt) {
  window.min_dt = 0.1;
  window.max_dt = 0.3;
  window.end_time = 1.0;
  open_window(0.0);
  int steps = 0;
  double last_delt = 0.0;
  double last_wanted = 0.0;
  // The loop runs until TIMSTP reports the window's end. The cap of 100 steps stops the test if
  // the window never ends.
  while (step.WINDOW_END == 0 && steps < 100) {
    ASSERT_EQ(status::code(), 0);
    EXPECT_EQ(g().DELT_WALL, g().DELT);
    last_delt = g().DELT;
    last_wanted = g().DT_WANTED;
    accept(2);
    ++steps;
    choose();
  }
  ASSERT_EQ(step.WINDOW_END, 1);
  // Steps 0.1 x 1.05^k reach 0.95491 after eight; the ninth, 0.14775 wanted, is clipped
  // to the 0.04509 left.
  EXPECT_NEAR(g().TIMET, 1.0, 1e-12);
  // The eight steps before the last sum to 0.1 x (1.05^8 - 1) / 0.05 = 0.95491. The ninth, wanted
  // at 0.1 x 1.05^8 = 0.1477455, is clipped to the 0.0450891 left.
  EXPECT_LT(last_delt, last_wanted) << "the last step is clipped";
  EXPECT_NEAR(last_delt, 0.0450891, 1e-6);
  EXPECT_NEAR(last_wanted, 0.1477455, 1e-6);
  EXPECT_EQ(steps, 9);
  // The second pass of the initialisation, run by the choose() after the last step, ends the
  // window. It sets WINDOW_END and stores -1 in MIN_DT.
  EXPECT_EQ(call.INIT_PASSES, 2);
  EXPECT_EQ(g().MIN_DT, -1.0) << "the end-of-window marker";
  EXPECT_EQ(cap.count_containing("TIME STEP"), 1) << "the heading only on the first pass";
  EXPECT_EQ(window.binds, window.releases);
}

TEST_F(TimeStep, WindowAlreadyPassedEndsWithoutAStep) {
  window.end_time = 10.0;
  // Start and end are both 10. One call therefore both opens the window and finds it already over,
  // so DELT keeps its unset marker.
  open_window(10.0);
  EXPECT_EQ(step.WINDOW_END, 1);
  EXPECT_EQ(call.INIT_PASSES, 2) << "both passes in one call";
  EXPECT_EQ(g().MIN_DT, -1.0);
  EXPECT_EQ(g().DELT, DELT_UNSET) << "no step chosen";
  EXPECT_EQ(status::code(), 0);
  EXPECT_EQ(cap.count_containing("TIME STEP"), 1);
  EXPECT_EQ(window.releases, 1);
}

TEST_F(TimeStep, HostSettingsThatCannotDriveAWindowGiveCode55) {
  struct Case {
    double min_dt, max_dt, end;
    const char* names;
  };
  // MIN_DT and MAX_DT must each be finite and above zero, and END_TIME must be finite. Each
  // failing setting is named on the second line of the fatal block.
  const Case cases[] = {
      {0.0, 1.0, 10.0, "MIN. DT"},   {-1.0, 1.0, 10.0, "MIN. DT"},  {NaN, 1.0, 10.0, "MIN. DT"},
      {Inf, 1.0, 10.0, "MIN. DT"},   {0.1, 0.0, 10.0, "MAX. DT"},   {0.1, -3.0, 10.0, "MAX. DT"},
      {0.1, NaN, 10.0, "MAX. DT"},   {0.1, Inf, 10.0, "MAX. DT"},   {0.1, 1.0, NaN, "END TIME"},
      {0.1, 1.0, Inf, "END TIME"},
  };
  for (const Case& c : cases) {
    status::clear();
    cap.lines.clear();
    call.INIT_PASSES = 0;
    // StepState is reset because an earlier row may leave WINDOW_END or LIMIT set. The check of
    // WINDOW_END 0 would then prove nothing.
    step = StepState{};
    GLB_DEFAULTS(g());
    window.min_dt = c.min_dt;
    window.max_dt = c.max_dt;
    window.end_time = c.end;
    open_window(0.0);
    EXPECT_EQ(status::code(), 55) << c.names;
    EXPECT_EQ(step.WINDOW_END, 0) << c.names << ": not a window that ends at once";
    const auto t = cap.trimmed();
    ASSERT_EQ(t.size(), 4u) << c.names;
    EXPECT_EQ(t[0], FATAL_HEADER);
    EXPECT_NE(t[1].find(c.names), std::string::npos) << t[1];
    EXPECT_EQ(t[3], PLEXIT_ERROR);
  }
  // Even a refused window is released once for each bind.
  EXPECT_EQ(window.binds, window.releases);
}

// 30 x 86400 + 1 = 2592001 s over 1e-3 gives a quotient of about 2.6e9, above 2^31 - 1. It
// saturates to 100 rather than refusing the window.
TEST_F(TimeStep, LongRunWindowOpensWithTheLargestDumpInterval) {
  // A 1 s window 30 days into a run with MAX_DT 1 ms: END_TIME / MAX_DT lies beyond the
  // 32-bit range, and the window is integrated with a dump every 100 steps.
  const double start = 30 * 86400.0;
  window.min_dt = 1e-4;
  window.max_dt = 1e-3;
  window.end_time = start + 1.0;
  open_window(start);
  EXPECT_EQ(status::code(), 0);
  EXPECT_EQ(g().NADINT, 100);
  EXPECT_EQ(step.WINDOW_END, 0);
  EXPECT_GT(g().DELT, 0.0);
  EXPECT_LE(g().DELT, 1e-3);
  EXPECT_EQ(cap.count_containing("Fatal"), 0);
}

TEST_F(TimeStep, SettingsThatCannotBeBoundGiveCode55WithoutARelease) {
  // When the settings cannot be bound, there is nothing to release, and the initialisation is
  // never entered.
  window.bind_ok = false;
  open_window(0.0);
  EXPECT_EQ(status::code(), 55);
  EXPECT_EQ(window.releases, 0);
  EXPECT_EQ(cap.count_containing("HOST MODEL SETTINGS NOT AVAILABLE"), 1);
  EXPECT_EQ(call.INIT_PASSES, 0) << "the window was not touched";
}

// ---------------------------------------------------------------------------------------
// Step choice

TEST_F(TimeStep, StepChoiceFromTheStatisticsOfTheLastStep) {
  // Last step DELT = 1 s; defaults: 4 iterations (b = DELT), no other limit.
  struct Case {
    const char* why;
    // Every row starts from a last step of 1 s, so the expected step is also the factor applied.
    double delt;      // expected new step
    StepLimit limit;  // what set it
    int32_t oitno = 4;
    int32_t iter_stat = 0;
    double dtl = 0, dtv = 0, dprel = 0, dtwall = 0, dprel_iter = 0;
    double courant = 0, courant_old = 0;
    double min_dt = 0.001, max_dt = 10.0;
    int32_t no_step_control = 0;
  };
  std::vector<Case> cases;
  // add() builds a row from the defaults and lets the lambda change only the fields that row is
  // about.
  auto add = [&](const char* why, double delt, StepLimit limit, auto&& set) {
    Case c{why, delt, limit};
    set(c);
    cases.push_back(c);
  };
  add("2 iterations: +5 %", 1.05, StepLimit::GROWTH, [](Case& c) { c.oitno = 2; });
  add("3 iterations: +5 %", 1.05, StepLimit::GROWTH, [](Case& c) { c.oitno = 3; });
  add("4 or 5 iterations: kept", 1.0, StepLimit::GROWTH, [](Case&) {});
  add("6 iterations: 5/6", 5.0 / 6.0, StepLimit::ITERATIONS, [](Case& c) { c.oitno = 6; });
  add("10 iterations: 5/10", 0.5, StepLimit::ITERATIONS, [](Case& c) { c.oitno = 10; });
  // Two iterations alone would grow the step to 1.05. Yet an ITER_STAT of 72 yields 36 / 72 of the
  // last step, 0.5, and the limit is reported as ITERATIONS.
  add("iteration statistic 72: b x 36/72", 0.5, StepLimit::ITERATIONS, [](Case& c) { c.oitno = 2, c.iter_stat = 72; });
  add("DTL_MAX 20 K: no limit", 1.0, StepLimit::GROWTH, [](Case& c) { c.dtl = 20; });
  // The rows trace DTL_MAX as follows. Up to 20 K it has no effect. Above that it scales the step
  // by 20 / DTL_MAX, and never by less than half: 80 K gives 0.5, not 0.25. The factor applies to
  // the grown step, so 40 K after an easy step gives 0.5 x 1.05.
  add("DTL_MAX 30 K: 20/30", 20.0 / 30.0, StepLimit::CHANGE, [](Case& c) { c.dtl = 30; });
  add("DTL_MAX 40 K: half", 0.5, StepLimit::CHANGE, [](Case& c) { c.dtl = 40; });
  add("DTL_MAX 80 K: half by the floor", 0.5, StepLimit::CHANGE, [](Case& c) { c.dtl = 80; });
  add("DTL_MAX 40 K after an easy step: half of 1.05", 0.525, StepLimit::CHANGE, [](Case& c) { c.dtl = 40, c.oitno = 2; });
  // The targets read off these rows are 25 K for DTV_MAX, 0.5 for DPREL_MAX and 20 K for
  // DTWALL_MAX. Each scales the step by target / value.
  add("DTV_MAX 30 K: 25/30", 25.0 / 30.0, StepLimit::CHANGE, [](Case& c) { c.dtv = 30; });
  add("DPREL_MAX 0.625: 0.5/0.625", 0.8, StepLimit::CHANGE, [](Case& c) { c.dprel = 0.625; });
  add("DTWALL_MAX 25 K: 20/25", 0.8, StepLimit::CHANGE, [](Case& c) { c.dtwall = 25; });
  add("DTWALL_MAX ignored without step control", 1.0, StepLimit::GROWTH, [](Case& c) { c.dtwall = 25, c.no_step_control = 1; });
  add("smallest of two change limits: 25/30 and 0.6", 0.6, StepLimit::CHANGE, [](Case& c) { c.dtv = 30, c.dprel = 0.5 / 0.6; });
  // DPREL_ITER above 0.1 gives 0.1 x DELT / DPREL_ITER, so 0.2 gives 0.5. A value of exactly 100
  // counts as none, while 100.5 still applies and falls under MIN_DT below.
  add("DPREL_ITER 0.2: 0.1 x 1 / 0.2", 0.5, StepLimit::ITERATION_PRESSURE, [](Case& c) { c.dprel_iter = 0.2; });
  add("DPREL_ITER 0.1: not above the limit", 1.0, StepLimit::GROWTH, [](Case& c) { c.dprel_iter = 0.1; });
  add("DPREL_ITER 100: no value", 1.0, StepLimit::GROWTH, [](Case& c) { c.dprel_iter = 100.0; });
  // The Courant limit is 1 / rate. When the rate fell, the old rate is used (1 / 1.6). When it
  // rose, it is extrapolated to 2 x 1.6 - 0.8 = 2.4.
  add("Courant rate 2/s: 0.5 s", 0.5, StepLimit::COURANT, [](Case& c) { c.courant = 2; });
  add("falling rate: the old rate counts", 1.0 / 1.6, StepLimit::COURANT, [](Case& c) { c.courant = 0.8, c.courant_old = 1.6; });
  add("rising rate: extrapolated 2 x 1.6 - 0.8", 1.0 / 2.4, StepLimit::COURANT, [](Case& c) { c.courant = 1.6, c.courant_old = 0.8; });
  // No step below MIN_DT, whatever limit asks for less: a state that has run away asked
  // for a step of 4e-150 s through its Courant rate.
  add("MIN_DT wins over the Courant limit", 0.1, StepLimit::SMALLEST, [](Case& c) { c.courant = 100, c.min_dt = 0.1; });
  add("a runaway Courant rate of 2.7e149 /s: MIN_DT", 6e-5, StepLimit::SMALLEST, [](Case& c) { c.courant = 2.7e149, c.min_dt = 6e-5; });
  add("MIN_DT wins over the iteration pressure limit", 0.1, StepLimit::SMALLEST, [](Case& c) { c.dprel_iter = 100.5, c.min_dt = 0.1; });
  add("MIN_DT wins over a change limit", 0.9, StepLimit::SMALLEST, [](Case& c) { c.dtl = 40, c.min_dt = 0.9; });
  // Two iterations grow the step to 1.05, and MAX_DT 0.7 caps it. The limit is then reported as
  // LARGEST, not GROWTH.
  add("MAX_DT caps the growth", 0.7, StepLimit::LARGEST, [](Case& c) { c.oitno = 2, c.max_dt = 0.7; });
  for (const Case& c : cases) {
    const double expected = c.delt;
    // mid_window resets the window state for every row, so a previous row cannot leak its result
    // into this one.
    mid_window(500.0);
    g().DELT = 1.0;
    g().OITNO = c.oitno;
    g().ITER_STAT = c.iter_stat;
    g().DTL_MAX = c.dtl;
    g().DTV_MAX = c.dtv;
    g().DPREL_MAX = c.dprel;
    g().DTWALL_MAX = c.dtwall;
    g().DPREL_ITER = c.dprel_iter;
    g().COURANT_RATE = c.courant;
    g().COURANT_RATE_OLD = c.courant_old;
    g().MIN_DT = c.min_dt;
    g().MAX_DT = c.max_dt;
    g().NO_STEP_CONTROL = c.no_step_control;
    // ALPCHG(2) is planted so the check below shows the choice clearing it.
    rec->ALPCHG(2) = 0.3;
    choose();
    EXPECT_DOUBLE_EQ(g().DELT, expected) << c.why;
    EXPECT_DOUBLE_EQ(g().DT_WANTED, expected) << c.why;
    EXPECT_EQ(step.LIMIT, c.limit) << c.why;
    EXPECT_EQ(g().DELT_WALL, g().DELT) << c.why;
    // After a choice, the current Courant rate moves to the old slot and is zeroed, ready to be
    // gathered over the next step.
    EXPECT_EQ(g().COURANT_RATE_OLD, c.courant) << c.why;
    EXPECT_EQ(g().COURANT_RATE, 0.0) << c.why;
    // All four change maxima are reset after the choice. Every row sets them to zero or above, so
    // a zero sum means each one is zero.
    EXPECT_EQ(g().DTL_MAX + g().DTV_MAX + g().DTWALL_MAX + g().DPREL_MAX, 0.0) << c.why;
    EXPECT_EQ(rec->ALPCHG(2), 0.0) << c.why;
    EXPECT_EQ(call.INIT_PASSES, 1) << c.why;
  }
  EXPECT_EQ(status::code(), 0);
}

TEST_F(TimeStep, LastStepIsClippedToTheWindowEnd) {
  // From 999.6, only 0.4 s remain of a window ending at 1000. The 1 s kept by 4 iterations is
  // clipped for the step, while the host still gets 1 s.
  mid_window(999.6);
  g().DELT = 1.0;
  g().OITNO = 4;
  g().MIN_DT = 0.001;
  g().MAX_DT = 10.0;
  choose();
  EXPECT_NEAR(g().DELT, 0.4, 1e-12) << "0.4 s left of a wanted 1 s";
  EXPECT_EQ(g().DT_WANTED, 1.0) << "the host gets the unclipped step";
  EXPECT_EQ(step.LIMIT, StepLimit::WINDOW_END);
}

TEST_F(TimeStep, CompositionLimitKeepsInterphaseTransferBelowHalfAPhaseMass) {
  // Network of a pipe (2 cells), a tee (2 cells) and a fill, in that order. Pipe cell 2:
  // VOL 2, ARVN 10, ARLN 100: gas mass 20, liquid mass 200; GAM -40. With DELT 1.05 (4
  // iterations after a 1 s step is 1.0; 2 iterations: 1.05): k = 0.5 x 1.05 x 20 / 40.
  auto& cpt = rec->CPT.CPTEL;
  // There are three components, of 2, 2 and 1 cells. SYSFIRST gives 1 and 4 as the ORDER positions
  // of two systems.
  g().NCOMP = 3;
  ASSERT_EQ(cpt.allocate(3), 0);
  ASSERT_EQ(CPT_CELL_ALLOC(2, cpt(1), 2), 0);
  ASSERT_EQ(CPT_CELL_ALLOC(2, cpt(2), 2), 0);
  ASSERT_EQ(CPT_CELL_ALLOC(1, cpt(3), 2), 0);
  cpt(1).CTYPE.assign("PIPE ");
  cpt(1).NCELL = 2;
  cpt(2).CTYPE.assign("TEE  ");
  cpt(2).NCELL = 2;
  cpt(3).CTYPE.assign("FILL ");
  for (int32_t n = 1; n <= 3; ++n)
    for (CPTCELL_T& cell : cpt(n).CELLS) {
      cell.VOL = 2.0;
      cell.ARV(2) = 10.0;
      cell.ARL(2) = 100.0;
      cell.ROV(2) = 50.0;
      cell.ROL(2) = 800.0;
    }
  // Only this pipe cell has a GAM that counts. The 1e6 values in the tee's second cell and the
  // fill would dominate if they were counted.
  CPTCELL_T& limiting = cpt(1).CELLS(2);
  limiting.GAM = -40.0;
  cpt(2).CELLS(2).GAM = 1e6;  // beyond the first cell of a tee: not counted
  cpt(3).CELLS(1).GAM = 1e6;  // a fill is not counted
  ASSERT_EQ(gen().ORDER.allocate(3), 0);
  gen().ORDER(1) = 1;
  gen().ORDER(2) = 2;
  gen().ORDER(3) = 3;
  ASSERT_EQ(gen().SYSFIRST.allocate(2), 0);
  gen().SYSFIRST(1) = 1;
  gen().SYSFIRST(2) = 4;

  struct Case {
    int32_t nstream, nstep;
    double arv, rov, min_dt, delt;
    const char* why;
    StepLimit limit;
  };
  // The second row floors the gas mass at 1e-6 x 50 x 2 = 1e-4, giving 0.5 x 1.05 x 1e-4 / 40. The
  // MIN_DT 0.5 row raises 0.2625 to 0.5 but still reports COMPOSITION, unlike the floor in the
  // step-choice table.
  const Case cases[] = {
      {2, 5, 10.0, 50.0, 0.001, 0.2625, "0.5 x 1.05 x 20 / 40", StepLimit::COMPOSITION},
      {2, 5, 1e-9, 50.0, 1e-9, 0.5 * 1.05 * 2 * 5e-5 / 40, "gas mass floor 1e-6 x 50 x VOL", StepLimit::COMPOSITION},
      {2, 5, 10.0, 50.0, 0.5, 0.5, "not below MIN_DT", StepLimit::COMPOSITION},
      {1, 5, 10.0, 50.0, 0.001, 1.05, "single stream: no limit", StepLimit::GROWTH},
      {2, 0, 10.0, 50.0, 0.001, 1.05, "first step of the call: no limit", StepLimit::GROWTH},
  };
  for (const Case& c : cases) {
    mid_window(500.0);
    g().NSTEP = c.nstep;
    g().NSTREAM = c.nstream;
    g().DELT = 1.0;
    g().OITNO = 2;
    g().MIN_DT = c.min_dt;
    g().MAX_DT = 10.0;
    limiting.ARV(2) = c.arv;
    limiting.ROV(2) = c.rov;
    choose();
    EXPECT_DOUBLE_EQ(g().DELT, c.delt) << c.why;
    EXPECT_DOUBLE_EQ(g().DT_WANTED, c.delt) << c.why;
    EXPECT_EQ(step.LIMIT, c.limit) << c.why;
  }
}

TEST_F(TimeStep, CompositionLimitSkipsOrderEntriesOutsideTheNetwork) {
  // Positions and component numbers that lie outside the arrays are passed over.
  g().NCOMP = 1;
  ASSERT_EQ(rec->CPT.CPTEL.allocate(1), 0);
  ASSERT_EQ(gen().ORDER.allocate(2), 0);
  gen().ORDER(1) = 7;
  // ORDER names component 7 and -1 with only one component allocated, and SYSFIRST points below 1
  // and past the ORDER array. Four iterations keep DELT at 1.0, so no limit was taken from them.
  gen().ORDER(2) = -1;
  ASSERT_EQ(gen().SYSFIRST.allocate(2), 0);
  gen().SYSFIRST(1) = -3;
  gen().SYSFIRST(2) = 50;
  mid_window(500.0);
  g().NSTREAM = 2;
  g().DELT = 1.0;
  g().OITNO = 4;
  g().MIN_DT = 0.001;
  g().MAX_DT = 10.0;
  choose();
  EXPECT_EQ(g().DELT, 1.0);
}

// ---------------------------------------------------------------------------------------
// Step cut and restart choice

struct StepCut : TimeStep {
  StepCut() {
    // COURANT_RATE 3 is planted so each cut can be seen clearing it.
    mid_window(500.0);
    g().MIN_DT = 0.001;
    g().MAX_DT = 10.0;
    g().DELT = 1.0;
    g().DT_WANTED = 1.0;
    g().COURANT_RATE = 3.0;
  }
};

TEST_F(StepCut, FactorGrowsWithTheFailuresOfTheStep) {
  const double factor[] = {0.5, 0.5, 0.5, 0.25, 0.25, 0.1, 0.1};
  for (int32_t failures = 1; failures <= 7; ++failures) {
    // DELT is reset to 1 before each cut, so the result is the factor itself: 0.5 up to 3
    // failures, 0.25 for 4 and 5, and 0.1 from 6.
    g().DELT = 1.0;
    g().COURANT_RATE = 3.0;
    step.LIMIT = StepLimit::GROWTH;
    cut(failures);
    EXPECT_DOUBLE_EQ(g().DELT, factor[failures - 1]) << failures << " failures";
    EXPECT_EQ(step.LIMIT, StepLimit::CUT) << failures << " failures";
    EXPECT_EQ(g().DELT_WALL, g().DELT);
    EXPECT_EQ(g().COURANT_RATE, 0.0);
  }
  // A cut changes DELT but leaves DT_WANTED at the last chosen 1.0.
  EXPECT_EQ(g().DT_WANTED, 1.0) << "a cut chooses no step";
  EXPECT_EQ(status::code(), 0);
  EXPECT_EQ(window.binds, window.releases);
}

TEST_F(StepCut, SuccessiveCutsStopAtMinDtAndThenAskForARestart) {
  g().MIN_DT = 0.01;
  // The cuts compound from 1: 0.5, 0.25, 0.125, then x 0.25 gives 0.03125. The next x 0.25 gives
  // 0.0078125, which is raised to MIN_DT 0.01.
  const double expected[] = {0.5, 0.25, 0.125, 0.03125, 0.01};  // 0.25 x 0.03125 floored
  for (int32_t failures = 1; failures <= 5; ++failures) {
    cut(failures);
    EXPECT_DOUBLE_EQ(g().DELT, expected[failures - 1]) << failures << " failures";
    ASSERT_EQ(status::code(), 0);
  }
  // One warning line per cut, with the step before and after it; nothing else.
  ASSERT_EQ(cap.lines.size(), 5u);
  const char* const cuts[] = {"DELT 1 -> 0.5 S AFTER 1 FAILED ATTEMPT", "DELT 0.5 -> 0.25 S AFTER 2 FAILED ATTEMPTS",
                              "DELT 0.25 -> 0.125 S AFTER 3 FAILED ATTEMPTS",
                              "DELT 0.125 -> 0.03125 S AFTER 4 FAILED ATTEMPTS",
                              "DELT 0.03125 -> 0.01 S AFTER 5 FAILED ATTEMPTS"};
  for (std::size_t k = 0; k < 5; ++k) {
    EXPECT_EQ(cap.lines[k].text.find("** Warning ** STEP CUT: "), 0u) << cap.lines[k].text;
    EXPECT_NE(cap.lines[k].text.find(cuts[k]), std::string::npos) << cap.lines[k].text;
  }
  // With DELT already at MIN_DT, the sixth cut cannot reduce the step. It stores code 18 and
  // writes the cannot-reduce text once.
  cut(6);
  EXPECT_EQ(status::code(), 18);
  EXPECT_EQ(g().DELT, 0.01);
  EXPECT_EQ(cap.count_containing(std::string(CANNOT_REDUCE_TEXT)), 1);
}

struct RestartChoice : StepCut {
  RestartChoice() {
    // DELT already equals MIN_DT, so the first cut goes straight to the restart choice.
    g().DELT = g().MIN_DT = 0.1;
    g().NSTEP = 25;
    g().NADINT = 10;
    g().MAXAUTO = 3;
    g().RESTART_COUNT = 0;
  }
};

TEST_F(RestartChoice, OldestUsableDumpIsChosenAndTheOtherGivenUp) {
  struct Case {
    int32_t next_slot, both;
    int32_t step1, step2;
    int32_t chosen;
    const char* why;
  };
  // Read from the rows: a slot counts only with a nonzero step and either both slots written or
  // being the slot before NEXT_DUMP_SLOT. Of the candidates, the lower step wins, and a tie goes
  // to slot 1.
  const Case cases[] = {
      {1, 1, 11, 21, 1, "dumps at 11 and 21, failure at 25: the older"},
      {2, 1, 21, 11, 2, "the older in slot 2"},
      {1, 1, 11, 11, 1, "a tie goes to the lower slot"},
      {2, 0, 11, 0, 1, "only slot 1 written"},
      {2, 0, 11, 5, 1, "slot 2 not written in this call: not a candidate"},
      {1, 1, 0, 21, 2, "slot 1 given up by an earlier restart"},
  };
  for (const Case& c : cases) {
    status::clear();
    cap.lines.clear();
    g().RESTART_REQUESTED = 0;
    g().NEXT_DUMP_SLOT = c.next_slot;
    g().BOTH_SLOTS_WRITTEN = c.both;
    g().DUMP_SLOT_STEP(1) = c.step1;
    g().DUMP_SLOT_STEP(2) = c.step2;
    cut(1);
    EXPECT_EQ(status::code(), 18) << c.why << ": 18 unwinds the loop for the reload";
    EXPECT_EQ(g().RESTART_REQUESTED, 1) << c.why;
    EXPECT_EQ(g().CHOSEN_DUMP_SLOT, c.chosen) << c.why;
    // The chosen slot keeps its step, while the other is zeroed so a later restart cannot reload
    // it.
    EXPECT_EQ(g().DUMP_SLOT_STEP(c.chosen), c.chosen == 1 ? c.step1 : c.step2) << c.why;
    EXPECT_EQ(g().DUMP_SLOT_STEP(3 - c.chosen), 0) << c.why << ": the other slot is unusable";
    const auto t = cap.trimmed();
    ASSERT_EQ(t.size(), 2u) << c.why << ": no fatal message";
    EXPECT_EQ(t[0], CANNOT_REDUCE_TEXT);
    EXPECT_EQ(cap.lines[0].msg_class, CLASS_MESSAGE);
    // The cannot-reduce line is padded to 40 characters as a message. The step line is padded to
    // 200 characters as a note.
    EXPECT_EQ(cap.lines[0].text.size(), 40u);
    EXPECT_EQ(t[1], "TIMESTEP =  1.0000E-01");
    EXPECT_EQ(cap.lines[1].msg_class, CLASS_NOTE);
    EXPECT_EQ(cap.lines[1].text.size(), 200u);
  }
}

TEST_F(RestartChoice, WithoutAUsableDumpTheCallEndsWithCode18) {
  struct Case {
    int32_t nadint, next_slot, both, step1, step2, count, maxauto;
    std::string_view line;
    const char* why;
  };
  // The last row shows MAX_DUMPS_TEXT taking precedence when there are neither dumps nor restarts.
  // In the fifth row, a count of 0 already reaches a MAXAUTO of 0.
  const Case cases[] = {
      {0, 1, 1, 11, 21, 0, 3, NO_DUMP_TEXT, "no dumps in a short window"},
      {10, 1, 0, 0, 0, 0, 3, NO_DUMP_TEXT, "no dump written yet"},
      {10, 2, 0, 0, 0, 0, 3, NO_DUMP_TEXT, "the only dump given up"},
      {10, 1, 1, 11, 21, 3, 3, MAX_DUMPS_TEXT, "all restarts used"},
      {10, 1, 1, 11, 21, 0, 0, MAX_DUMPS_TEXT, "restarts not allowed: 0 = 0"},
      {0, 1, 0, 0, 0, 0, 0, MAX_DUMPS_TEXT, "no dumps and no restarts"},
  };
  for (const Case& c : cases) {
    status::clear();
    cap.lines.clear();
    g().NADINT = c.nadint;
    g().NEXT_DUMP_SLOT = c.next_slot;
    g().BOTH_SLOTS_WRITTEN = c.both;
    g().DUMP_SLOT_STEP(1) = c.step1;
    g().DUMP_SLOT_STEP(2) = c.step2;
    g().RESTART_COUNT = c.count;
    g().MAXAUTO = c.maxauto;
    cut(2);
    EXPECT_EQ(status::code(), 18) << c.why;
    EXPECT_EQ(g().RESTART_REQUESTED, 0) << c.why;
    EXPECT_EQ(g().DUMP_SLOT_STEP(1), c.step1) << c.why << ": slots untouched";
    EXPECT_EQ(g().DUMP_SLOT_STEP(2), c.step2) << c.why;
    const auto t = cap.trimmed();
    ASSERT_EQ(t.size(), 7u) << c.why;
    EXPECT_EQ(t[0], CANNOT_REDUCE_TEXT);
    EXPECT_EQ(t[1], "TIMESTEP =  1.0000E-01");
    EXPECT_EQ(t[2], c.line) << c.why;
    EXPECT_EQ(cap.lines[2].msg_class, CLASS_ERROR_END);
    EXPECT_EQ(t[3], FATAL_HEADER);
    EXPECT_EQ(t[4], "          **   Warning   **ASTART * CANT_REDUCE_TIME *");
    EXPECT_EQ(t[5], "     TIMET= 5.00000E+02   DELT=1.000000E-01   NSTEP=    25");
    EXPECT_EQ(t[6], PLEXIT_ERROR);
  }
  EXPECT_EQ(window.binds, window.releases);
}

TEST_F(RestartChoice, FirstStoredCodeIsKept) {
  // Code 87 is raised before the cut, and the code 18 that the cut would store does not replace
  // it.
  status::raise(87);
  g().NADINT = 0;
  cut(7);
  EXPECT_EQ(status::code(), 87);
}

TEST_F(TimeStep, PropertyOutOfRangeNamesTheQuantityAndTheCell) {
  g().NCOMP = 2;
  ASSERT_EQ(rec->CPT.CPTEL.allocate(2), 0);
  rec->CPT.CPTEL(2).CTYPE.assign("PIPE ");
  rec->CPT.CPTEL(2).NUMCMP = 2;
  rec->CPT.CURRENT = 2;
  struct Case {
    int32_t which;
    double value;
    std::string line, fatal;
  };
  const Case cases[] = {
      {0, 250.0, "         PRESSURE    =  2.5000E+02 Bar IN COMPONENT NO.     2, CELL NO.     7",
       "ASTART * PVT_OUT_PRES *"},
      {1, -80.0, "         TEMPERATURE = -8.0000E+01 C IN COMPONENT NO.     2, CELL NO.     7",
       "ASTART * PVT_OUT_TEMP *"},
  };
  for (const Case& c : cases) {
    cap.lines.clear();
    // which 0 reports a pressure in Bar and 1 a temperature in C. The line names CURRENT as the
    // component and the cell number passed in.
    ASTART(call, "PROPERTY OUT OF RANGE", c.value, 7, c.which);
    const auto t = cap.trimmed();
    ASSERT_EQ(t.size(), 7u);
    EXPECT_EQ(t[0], "PROPERTY OUT OF RANGE");
    EXPECT_EQ(t[1], c.line);
    EXPECT_EQ(t[2], MAX_DUMPS_TEXT) << "no restarts allowed in a fresh block";
    EXPECT_EQ(t[4], "          **   Warning   **" + c.fatal);
  }
}

TEST_F(TimeStep, RestartChoiceToleratesACurrentComponentOutsideTheNetwork) {
  struct Case {
    int32_t ncomp, allocated, current;
  };
  // The rows cover a current of 0, one past NCOMP, -1, one inside NCOMP but past the two
  // allocated, and an empty array. Each still writes the cannot-reduce tag once.
  const Case cases[] = {{2, 2, 0}, {2, 2, 3}, {2, 2, -1}, {3, 2, 3}, {1, 0, 1}};
  for (const Case& c : cases) {
    cap.lines.clear();
    g().NCOMP = c.ncomp;
    if (c.allocated > 0)
      ASSERT_EQ(rec->CPT.CPTEL.allocate(c.allocated), 0);
    else
      rec->CPT.CPTEL.deallocate();
    rec->CPT.CURRENT = c.current;
    ASTART(call, CANNOT_REDUCE_TEXT, 0.1, -1, 0);
    EXPECT_EQ(cap.count_containing("CANT_REDUCE_TIME"), 1) << "current " << c.current;
  }
}

TEST_F(TimeStep, RestartAlreadyRequestedWritesNoTextAgain) {
  // With a restart already requested, ASTART writes nothing. It still picks slot 1, step 21, the
  // slot before NEXT_DUMP_SLOT 2.
  g().RESTART_REQUESTED = 1;
  g().NADINT = 10;
  g().MAXAUTO = 2;
  g().NSTEP = 30;
  g().NEXT_DUMP_SLOT = 2;
  g().DUMP_SLOT_STEP(1) = 21;
  ASTART(call, CANNOT_REDUCE_TEXT, 0.1, -1, 0);
  EXPECT_TRUE(cap.lines.empty());
  EXPECT_EQ(g().CHOSEN_DUMP_SLOT, 1);
}

// ---------------------------------------------------------------------------------------
// Time-step data sets

/// Control storage with one trip (id 5) and one time-step data set listing it. Layout:
/// header 1-9, the trip at words 10-89, the set at words L - 15 .. L - 1 with L = 120.
struct TimeStepSet : TimeStep {
  static constexpr int32_t TRIP = 10;
  // SET = 105 = L - 15 with L = 120. Word 1 of the set is therefore CNTL(105) and word 15 is
  // CNTL(119).
  static constexpr int32_t SET = 105;
  TimeStepSet() {
    auto& c = gen().CNTL;
    c(1) = 120;  // used length
    c(3) = 1;    // one trip slot
    c(9) = 1;    // one time-step data set
    c(TRIP) = 5;
    c(TRIP + 2) = 0;      // output state
    // Starting far in the past, the trip's state change cannot fall within any step until a test
    // moves it.
    c(TRIP + 21) = -1e9;  // time its state took effect
    const double set[15] = {
        1,     // identifier
        1,     // one trip listed
        5, 0, 0, 0, 0,
        0.01,  // smallest step
        0.5,   // largest step
        3.0,   // run duration
        0.0,   // time step: keep
        7.0,   // output interval
        42.0,  // exchange value
        1.0,   // cleared when applied
        9.0,   // recovery interval
    };
    for (int32_t k = 1; k <= 15; ++k) word(k) = set[k - 1];
    window.min_dt = 0.1;
    window.max_dt = 1.0;
    window.end_time = 100.0;
    window.output_interval = 2.0;
    window.recovery_interval = 50.0;
  }
  // word(k) maps the 1-based set word k onto its control-storage position.
  double& word(int32_t k) { return gen().CNTL(SET + k - 1); }
};

TEST_F(TimeStepSet, TripThatChangedInTheLastStepAppliesItsSet) {
  open_window(10.0);
  accept(3);  // DELT 0.1, now at 10.1
  choose();
  // The first step is MIN_DT 0.1. Three iterations grow it to 0.105.
  ASSERT_DOUBLE_EQ(g().DELT, 0.105) << "the set's trip has not fired: nothing changes";
  accept(3);  // at 10.205
  auto& c = gen().CNTL;
  c(TRIP + 2) = 1.0;
  // The change at 10.15 falls inside the step just taken, from 10.1 to 10.205, which makes the set
  // apply on this choice.
  c(TRIP + 21) = 10.15;  // within the last step (10.1, 10.205]
  choose();
  EXPECT_EQ(status::code(), 0);
  EXPECT_EQ(call.TS_SET_STATE.PENDING, 1);
  EXPECT_EQ(g().MIN_DT, 0.01);
  EXPECT_EQ(g().MAX_DT, 0.5);
  // The set's run duration of 3 counts from the current time, 10.205, not from the window start.
  EXPECT_DOUBLE_EQ(g().END_TIME, 10.205 + 3.0);
  EXPECT_EQ(sched(output_row::OUTPUT_INTERVAL), 7.0);
  EXPECT_EQ(sched(output_row::RECOVERY_INTERVAL), 9.0);
  EXPECT_EQ(call.TS_SET_STATE.EXCHANGE, 42.0);
  // The words keep what the set replaced.
  EXPECT_EQ(word(8), 0.1);
  EXPECT_EQ(word(9), 1.0);
  EXPECT_EQ(word(10), 100.0);
  EXPECT_EQ(word(12), 2.0);
  EXPECT_EQ(word(13), 1e7);
  EXPECT_EQ(word(14), 0.0);
  EXPECT_EQ(word(15), 50.0);
  // Word 11 is 0 here: DELT is the last one, grown by 5 %.
  EXPECT_DOUBLE_EQ(g().DELT, 0.105 * 1.05);

  // The trip's change is now more than a step old: the set stays applied, not undone.
  accept(3);
  choose();
  // After another step, MAX_DT is still 0.5 and word 9 still holds the replaced 1.0, so the set
  // was not applied a second time.
  EXPECT_EQ(g().MAX_DT, 0.5);
  EXPECT_EQ(word(9), 1.0);
}

TEST_F(TimeStepSet, StepWordSetsOrScalesTheStep) {
  struct Case {
    double word11, delt;
  };
  // Last step 0.1 s with 4 iterations: the base step is DELT as the set leaves it.
  const Case cases[] = {{0.3, 0.3}, {-0.5, 0.05}};
  for (const Case& c : cases) {
    call.INIT_PASSES = 0;
    // The previous row's application swapped words 8 and 9 with the host values, so they are
    // restored here along with the set state.
    call.TS_SET_STATE = TS_SET_STATE_T{};
    GLB_DEFAULTS(g());
    word(8) = 0.01;
    word(9) = 0.5;
    word(11) = c.word11;
    gen().CNTL(TRIP + 2) = 0.0;
    open_window(10.0);
    accept(4);
    gen().CNTL(TRIP + 2) = -1.0;  // any non-zero output state
    gen().CNTL(TRIP + 21) = 10.05;
    choose();
    EXPECT_DOUBLE_EQ(g().DELT, c.delt) << "word 11 = " << c.word11;
  }
}

TEST_F(TimeStepSet, WindowEndOfAnAppliedSetRestoresTheReplacedValues) {
  open_window(10.0);
  accept(3);
  gen().CNTL(TRIP + 2) = 1.0;
  gen().CNTL(TRIP + 21) = 10.05;
  choose();
  ASSERT_EQ(call.TS_SET_STATE.PENDING, 1);
  // Run to the end of the set's window (10.1 + 3 s).
  int steps = 0;
  // The cap of 200 steps stops the test if the set's window, 10.1 + 3 s, never ends.
  while (step.WINDOW_END == 0 && steps < 200) {
    accept(3);
    choose();
    ++steps;
  }
  ASSERT_EQ(step.WINDOW_END, 1);
  EXPECT_NEAR(g().TIMET, 13.1, 1e-9);
  EXPECT_EQ(call.TS_SET_STATE.PENDING, 0);
  // At the set's window end, each value it replaced comes back: END_TIME 100, MAX_DT 1, output 2,
  // recovery 50 and exchange 1e7.
  EXPECT_EQ(g().END_TIME, 100.0) << "the end the set replaced";
  EXPECT_EQ(g().MAX_DT, 1.0);
  EXPECT_EQ(sched(output_row::OUTPUT_INTERVAL), 2.0);
  EXPECT_EQ(sched(output_row::RECOVERY_INTERVAL), 50.0);
  EXPECT_EQ(call.TS_SET_STATE.EXCHANGE, 1e7);
  // The words are swapped back, so the set again holds 0.5 and 7 and could be applied again.
  EXPECT_EQ(word(9), 0.5) << "the set holds its own values again";
  EXPECT_EQ(word(12), 7.0);
  EXPECT_EQ(g().MIN_DT, -1.0) << "a later pass of the initialisation ends the window";
}

TEST_F(TimeStepSet, UndefinedTripGivesCode19) {
  // The set now lists trip 6, and storage holds only trip 5. Opening the window stores code 19 and
  // still releases it.
  word(3) = 6;  // no trip 6
  open_window(10.0);
  EXPECT_EQ(status::code(), 19);
  EXPECT_EQ(cap.count_containing("**   Warning   **" + std::string(TRIP_UNDEFINED_TEXT)), 1);
  EXPECT_EQ(window.binds, window.releases);
}

TEST_F(TimeStepSet, NoStepControlSkipsTheSets) {
  // With NO_STEP_CONTROL set, the undefined trip raises nothing, so the sets were not read. The
  // first step stays at MIN_DT 0.1.
  word(3) = 6;  // would be an error if the sets were read
  g().NO_STEP_CONTROL = 1;
  open_window(10.0);
  EXPECT_EQ(status::code(), 0);
  EXPECT_DOUBLE_EQ(g().DELT, 0.1);
}

}  // namespace
}  // namespace vtd::interface
