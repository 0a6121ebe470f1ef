// The time-step pass and the run driver's restart, driven with scripted services: steps
// accepted and repeated, the window end, recovery after a restart, the end-state level
// shift, and the progress line every 10 s of wall time.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "instance.h"
#include "base/messages.h"
#include "interface/run_driver.h"
#include "interface/time_step_control.h"
#include "platform/system.h"
#include "status.h"
#include "support/message_capture.h"
#include "support/scripted_call.h"

namespace vtd::interface {
namespace {

struct Loop : ::testing::Test {
  Loop() : rec(std::make_unique<INSTANCE_RECORD>()), call(nullptr, *rec, services, window) {
    status::clear();
    cap.bind(glb());
    call.host_log = cap.address();
    call.SETUP_PASS = false;
    window.min_dt = 0.1;
    window.max_dt = 1.0;
    window.end_time = 2.0;
    services.CDSINP(call);  // the network builder's settings, as the set-up pass leaves them
    services.log.clear();
  }
  ~Loop() override { status::clear(); }

  GLB_T& glb() { return rec->GLB; }

  /// Time-step passes until the window ends, an error is stored or a restart is asked for.
  int passes_to_end(int limit = 1000) {
    int n = 0;
    while (call.CONTINUE_CALL && !status::failed() && glb().RESTART_REQUESTED == 0 && n < limit) {
      TIME_STEP_LOOP(call);
      ++n;
    }
    return n;
  }

  test::MessageCapture cap;
  test::ScriptedWindow window;
  test::ScriptedServices services;
  std::unique_ptr<INSTANCE_RECORD> rec;
  RunCall call;
};

TEST_F(Loop, NoTransientOnlyWritesTheStateBack) {
  glb().SIM_MODE = 0;
  TIME_STEP_LOOP(call);
  EXPECT_FALSE(call.CONTINUE_CALL);
  EXPECT_EQ(services.count("CDSDMP"), 1);
  EXPECT_EQ(services.count("HOUT"), 0);
  EXPECT_EQ(glb().NSTEP, 0);
  EXPECT_EQ(status::code(), 0);
}

TEST_F(Loop, WindowEndsExactlyOnItsEndTime) {
  window.end_time = 1.0;
  const int passes = passes_to_end();
  EXPECT_EQ(status::code(), 0);
  EXPECT_FALSE(call.CONTINUE_CALL);
  EXPECT_EQ(services.count("CDSDMP"), 1);
  EXPECT_EQ(glb().TIMET, 1.0) << "the last step is clipped onto the end of the window";
  EXPECT_EQ(passes, glb().NSTEP + 1) << "one pass per accepted step, then the window end";
  EXPECT_EQ(services.count("HOUT"), glb().NSTEP);
  EXPECT_EQ(services.count("POST"), glb().NSTEP);
}

TEST_F(Loop, RejectedUpdateRepeatsTheStepWithACut) {
  window.min_dt = 0.01;
  window.current_dt = 0.1;
  services.post_rejects = {true};
  TIME_STEP_LOOP(call);
  ASSERT_EQ(status::code(), 0);
  EXPECT_EQ(glb().NSTEP, 1);
  // The host's 0.1 chosen, rejected, cut by half.
  EXPECT_DOUBLE_EQ(glb().TIMET, 0.05);
  const std::vector<std::string> expected = {"SVSET", "TRPSET", "PREP1D", "HOUT", "POST", "POST_REPEAT",
                                             "SVSET", "TRPSET", "PREP1D", "HOUT", "POST"};
  std::vector<std::string> solve;
  for (const std::string& s : services.log)
    if (s != "TRACE" && s != "CRSHDP") solve.push_back(s);
  EXPECT_EQ(solve, expected);
}

TEST_F(Loop, SixFailedIterationsThenSuccess) {
  window.min_dt = 1e-6;
  window.max_dt = 1.0;
  window.end_time = 100.0;
  window.current_dt = 1.0;  // the first step: the host's step
  services.hout = {-1, -1, -1, -1, -1, -1, 3};
  TIME_STEP_LOOP(call);
  ASSERT_EQ(status::code(), 0);
  EXPECT_EQ(glb().NSTEP, 1);
  // Cuts 0.5, 0.5, 0.5, 0.25, 0.25, 0.1 of 1.0.
  EXPECT_NEAR(glb().TIMET, 0.5 * 0.5 * 0.5 * 0.25 * 0.25 * 0.1, 1e-15);
  EXPECT_EQ(services.count("POST_REPEAT"), 6);
  EXPECT_EQ(glb().OITNO, 3);
}

TEST_F(Loop, SeventhFailedIterationEndsTheCall) {
  window.min_dt = 1e-9;
  window.end_time = 100.0;
  window.current_dt = 1.0;
  services.hout = {-1, -1, -1, -1, -1, -1, -1};
  TIME_STEP_LOOP(call);
  EXPECT_EQ(status::code(), 87);
  EXPECT_EQ(glb().NSTEP, 0);
  EXPECT_EQ(services.count("POST_REPEAT"), 6) << "the seventh failure is not rolled back";
  EXPECT_EQ(cap.count_containing("*HOUT*  OUTER ITERATION DID NOT CONVERGE"), 1);
}

TEST_F(Loop, RejectedUpdatesCountButNeverEndTheStep) {
  window.min_dt = 1e-9;
  window.end_time = 100.0;
  window.current_dt = 1.0;
  services.post_rejects = {true, true, true, true, true, true, true, true};
  TIME_STEP_LOOP(call);
  EXPECT_EQ(status::code(), 0);
  EXPECT_EQ(glb().NSTEP, 1);
  EXPECT_EQ(services.count("POST_REPEAT"), 8);
}

TEST_F(Loop, OuterIterationMayAskToStartAgain) {
  services.hout = {0, 4};
  TIME_STEP_LOOP(call);
  EXPECT_EQ(status::code(), 0);
  EXPECT_EQ(services.count("HOUT"), 2);
  EXPECT_EQ(services.count("PREP1D"), 1) << "a restart of the outer iteration keeps the preparation";
  EXPECT_EQ(glb().OITNO, 4);
}

TEST_F(Loop, RecoveryRaisesTheLargestStepBackToItsCeiling) {
  window.end_time = 1000.0;
  TIME_STEP_LOOP(call);  // opens the window
  ASSERT_EQ(status::code(), 0);
  glb().RECOVERY_MODE = 1;
  glb().RECOVERY_CREDIT_USED = 0;
  glb().RESTART_COUNT = 1;
  glb().SAVED_MAX_DT = 5.0;
  glb().MAX_DT = 1.0;
  glb().RECOVERY_STEP = 1.0;
  glb().NEXT_RECOVERY_TIME = 0.0;
  const double expected[] = {2.0, 4.0, 5.0};
  for (double max_dt : expected) {
    glb().NEXT_RECOVERY_TIME = glb().TIMET - 1.0;  // due at this pass
    TIME_STEP_LOOP(call);
    ASSERT_EQ(status::code(), 0);
    EXPECT_EQ(glb().MAX_DT, max_dt);
  }
  EXPECT_EQ(glb().RECOVERY_MODE, 0) << "the ceiling ends the recovery";
  EXPECT_EQ(glb().RESTART_COUNT, 0) << "the restart is given back once";
  EXPECT_EQ(glb().RECOVERY_STEP, 8.0);
  EXPECT_EQ(cap.count_containing("Maximum timestep increased to  2.000000E+00 s"), 1);
  EXPECT_EQ(cap.count_containing("Maximum timestep increased to"), 3);
}

TEST_F(Loop, RecoveryRaisesAtMostOncePerAttemptEvenWhenItsTimeStandsStill) {
  // A recovery interval of 0 and a growth factor below 1 leave NEXT_RECOVERY_TIME where
  // it was: each attempt still raises once, and the pass goes on.
  window.end_time = 1000.0;
  TIME_STEP_LOOP(call);
  ASSERT_EQ(status::code(), 0);
  glb().RECOVERY_MODE = 1;
  glb().RECOV_FACTOR = 0.5;
  glb().SAVED_MAX_DT = 5.0;
  glb().MAX_DT = 1.0;
  glb().RECOVERY_STEP = 0.0;
  glb().NEXT_RECOVERY_TIME = -1.0;
  TIME_STEP_LOOP(call);
  ASSERT_EQ(status::code(), 0);
  EXPECT_EQ(cap.count_containing("Maximum timestep increased to"), 1);
  EXPECT_EQ(glb().MAX_DT, 0.5);
  EXPECT_EQ(glb().NEXT_RECOVERY_TIME, -1.0);
}

TEST_F(Loop, EndStatesShiftTheirLevelsEachPass) {
  GLB_T& g = glb();
  g.THREE_PHASE = 1;
  g.NJUN = 2;
  ASSERT_EQ(rec->GEN.BD.allocate(END_STATE_ROWS, 2), 0);
  for (int32_t j = 1; j <= 2; ++j)
    for (int32_t r = 1; r <= END_STATE_ROWS; ++r) rec->GEN.BD(r, j) = 1000.0 * j + r;
  call.CALL_START = false;  // not the call start: the predictor rows keep their values
  TIME_STEP_LOOP(call);
  ASSERT_EQ(status::code(), 0);
  struct Shift {
    int32_t to, from;
  };
  const Shift shifts[] = {{45, 7}, {7, 15}, {8, 16}, {9, 17}, {34, 18}, {35, 19},
                          {100, 87}, {87, 90}, {88, 91}, {97, 92}};
  for (int32_t j = 1; j <= 2; ++j) {
    for (const Shift& s : shifts) EXPECT_EQ(rec->GEN.BD(s.to, j), 1000.0 * j + s.from) << s.to << " <- " << s.from;
    EXPECT_EQ(rec->GEN.BD(15, j), 1000.0 * j + 15) << "new levels stay";
  }
}

TEST_F(Loop, CallStartClearsThePredictorVelocities) {
  GLB_T& g = glb();
  g.THREE_PHASE = 1;
  g.NJUN = 1;
  ASSERT_EQ(rec->GEN.BD.allocate(END_STATE_ROWS, 1), 0);
  rec->GEN.BD(18, 1) = 3.0;
  rec->GEN.BD(19, 1) = 4.0;
  rec->GEN.BD(92, 1) = 5.0;
  TIME_STEP_LOOP(call);
  EXPECT_EQ(rec->GEN.BD(34, 1), 0.0);
  EXPECT_EQ(rec->GEN.BD(35, 1), 0.0);
  EXPECT_EQ(rec->GEN.BD(97, 1), 0.0);
}

// The preparation books the end flows the last accepted step left over that step's length.
// Each host call starts again at the smallest step, so there DELT_PREV is the new step;
// the last accepted step's length goes on from the call before (0 before the first step of
// the run), and a rejected attempt leaves it as it was.
TEST_F(Loop, LastAcceptedStepGoesOnIntoTheNextCall) {
  window.min_dt = 0.1;
  window.max_dt = 0.4;
  window.end_time = 1.25;  // the steps grow from 0.1 to about 0.15; the last is clipped
  struct Seen {
    double timet, delt, delt_prev, accepted;
  };
  std::vector<Seen> seen;
  services.prep1d = [&seen](RunCall& c) {
    const GLB_T& g = c.glb();
    seen.push_back({g.TIMET, g.DELT, g.DELT_PREV, g.DELT_ACCEPTED});
  };
  passes_to_end();
  ASSERT_EQ(status::code(), 0);
  const std::size_t first_call = seen.size();
  // The host's next call, on the same instance.
  window.end_time = 2.0;
  services.post_rejects = {false, true};  // the first attempt of its second step is rejected
  RunCall next(nullptr, *rec, services, window);
  next.host_log = cap.address();
  next.SETUP_PASS = false;
  for (int n = 0; next.CONTINUE_CALL && !status::failed() && n < 1000; ++n) TIME_STEP_LOOP(next);
  ASSERT_EQ(status::code(), 0);
  EXPECT_NEAR(glb().TIMET, 2.0, 1e-12);
  ASSERT_GT(seen.size(), first_call + 2);

  double step_start = 0.0, last_step = 0.0;
  for (std::size_t k = 0; k < seen.size(); ++k) {
    if (seen[k].timet != step_start) {
      last_step = seen[k].timet - step_start;
      step_start = seen[k].timet;
    }
    EXPECT_NEAR(seen[k].accepted, last_step, 1e-12) << "attempt " << k << " at " << seen[k].timet << " s";
  }
  const Seen& start = seen[first_call];
  EXPECT_EQ(start.delt_prev, start.delt) << "DELT_PREV is the new step at a call's first step";
  EXPECT_NE(start.accepted, start.delt) << "the first call's last step was clipped onto the end of its window";
  EXPECT_EQ(services.count("POST_REPEAT"), 1);
  EXPECT_EQ(seen[first_call + 2].timet, seen[first_call + 1].timet) << "the repeated attempt";
  EXPECT_LT(seen[first_call + 2].delt, seen[first_call + 1].delt) << "with a cut step";
}

TEST_F(Loop, CrashDumpEveryIntervalOfSteps) {
  window.min_dt = 0.1;
  window.max_dt = 0.1;
  window.end_time = 2.1;  // 21 windows of the largest step: dumps every 10 steps
  passes_to_end();
  ASSERT_EQ(status::code(), 0);
  EXPECT_EQ(glb().NADINT, 10);
  // After steps 1, 11 and 21: the test comes before the window-end test, so the pass
  // that ends the window writes one too. The slots alternate.
  EXPECT_EQ(services.count("CRSHDP"), 3);
  EXPECT_EQ(glb().DUMP_SLOT_STEP(1), 21);
  EXPECT_EQ(glb().DUMP_SLOT_STEP(2), 11);
  EXPECT_EQ(glb().BOTH_SLOTS_WRITTEN, 1);
}

TEST_F(Loop, RestartFromADumpThenSuccess) {
  window.min_dt = 0.1;
  window.max_dt = 0.1;
  window.end_time = 3.0;
  // 14 good steps, then the step at MIN_DT fails until a restart; afterwards all is well.
  for (int i = 0; i < 14; ++i) services.hout.push_back(2);
  services.hout.push_back(-1);
  RUN_DRIVER(call);
  int guard = 0;
  while (call.CONTINUE_CALL && !status::failed() && guard++ < 1000) RUN_DRIVER(call);
  EXPECT_EQ(status::code(), 0);
  EXPECT_EQ(services.count("RDAUTO"), 1);
  EXPECT_EQ(services.count("ICOMP_HOST"), 1) << "the restart pass initialises the components again";
  EXPECT_EQ(glb().RESTART_COUNT, 1);
  EXPECT_NEAR(glb().TIMET, 3.0, 1e-12);
  EXPECT_EQ(cap.count_containing("*TIMSTP* CANNOT REDUCE TIME STEP FURTHER"), 1);
}

TEST_F(Loop, UnreadableDumpEndsTheCallInsteadOfLooping) {
  window.min_dt = 0.1;
  window.max_dt = 0.1;
  window.end_time = 3.0;
  for (int i = 0; i < 14; ++i) services.hout.push_back(2);
  services.hout.push_back(-1);
  services.rdauto_ok = false;
  int guard = 0;
  while (call.CONTINUE_CALL && !status::failed() && guard++ < 1000) RUN_DRIVER(call);
  EXPECT_EQ(status::code(), 99);
  EXPECT_EQ(services.count("RDAUTO"), 1);
  EXPECT_FALSE(call.CONTINUE_CALL);
}

TEST_F(Loop, NoUsableDumpEndsWithCode18) {
  window.min_dt = 0.1;
  window.max_dt = 0.1;
  window.end_time = 0.5;  // NADINT 0: no dumps, no restart
  services.hout = {2, -1};
  int guard = 0;
  while (call.CONTINUE_CALL && !status::failed() && guard++ < 1000) RUN_DRIVER(call);
  EXPECT_EQ(status::code(), 18);
  EXPECT_EQ(services.count("RDAUTO"), 0);
  EXPECT_EQ(cap.count_containing("*** NO CRASH DUMP AVAILABLE ***"), 1);
}

// ---------------------------------------------------------------------------------------
// Progress line: a run that takes many steps between two output times still says where it
// is. The wall clock is the test's: every step attempt "takes" a set number of seconds.

struct Progress : Loop {
  Progress() {
    platform::set_clock_hook([this] { return wall; });
    services.prep1d = [this](RunCall&) { wall += seconds_per_attempt; };
  }
  ~Progress() override { platform::set_clock_hook({}); }

  /// The progress lines sent so far.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const test::CapturedLine& l : cap.lines)
      if (l.text.rfind("PROGRESS: ", 0) == 0) out.push_back(l.text);
    return out;
  }
  /// The step each progress line names.
  std::vector<int> steps() const {
    std::vector<int> out;
    for (const std::string& l : lines()) out.push_back(std::atoi(l.c_str() + l.find(", STEP ") + 7));
    return out;
  }

  double wall = 5000.0;  // [s], any start
  double seconds_per_attempt = 0.0;
};

TEST_F(Progress, OneLineOnceTenSecondsOfWallTimeHavePassed) {
  // 20 steps of 0.1 s; the call starts at wall time 5000 s and step k ends at 5000 + k x dt.
  struct Case {
    double seconds_per_step;
    std::vector<int> steps;  // steps after which a line is due
    const char* why;
  };
  const Case cases[] = {
      {0.0, {}, "a fast run prints nothing more than its output"},
      {3.0, {4, 8, 12, 16, 20}, "12 s after the start, then 12 s after each line"},
      {9.99, {2, 4, 6, 8, 10, 12, 14, 16, 18, 20}, "just short of 10 s: every second step"},
      {10.0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}, "10 s is due"},
      {25.0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}, "slow steps: one line each"},
  };
  for (const Case& c : cases) {
    status::clear();
    cap.lines.clear();
    auto fresh = std::make_unique<INSTANCE_RECORD>();
    cap.bind(fresh->GLB);
    RunCall run(nullptr, *fresh, services, window);
    run.host_log = cap.address();
    run.SETUP_PASS = false;
    services.CDSINP(run);
    window.min_dt = 0.1;
    window.max_dt = 0.1;
    wall = 5000.0;
    seconds_per_attempt = c.seconds_per_step;
    for (int n = 0; run.CONTINUE_CALL && !status::failed() && n < 100; ++n) TIME_STEP_LOOP(run);
    ASSERT_EQ(status::code(), 0) << c.why;
    ASSERT_EQ(fresh->GLB.NSTEP, 20) << c.why;
    EXPECT_EQ(steps(), c.steps) << c.why;
    for (const test::CapturedLine& l : cap.lines) {
      if (l.text.rfind("PROGRESS: ", 0) == 0) {
        EXPECT_EQ(l.msg_class, CLASS_MESSAGE) << "a line the host shows";
      }
    }
  }
}

TEST_F(Progress, LineNamesTheTimeTheStepAndWhatSetIt) {
  window.min_dt = 0.01;
  window.max_dt = 1.0;
  window.end_time = 100.0;
  window.current_dt = 0.5;
  seconds_per_attempt = 11.0;
  services.hout = {-1, -1, 3};  // the first step is cut twice, 0.5 to 0.125 s
  TIME_STEP_LOOP(call);
  ASSERT_EQ(status::code(), 0);
  ASSERT_EQ(lines().size(), 1u);
  EXPECT_EQ(lines()[0].find("PROGRESS: TIMET 0.125 S OF A WINDOW TO 100 S, STEP 1, DELT 0.125 S SET BY A CUT AFTER 2 "
                            "FAILED ATTEMPTS"),
            0u)
      << lines()[0];
  TIME_STEP_LOOP(call);  // 3 iterations: grows by 5 %
  ASSERT_EQ(lines().size(), 2u);
  EXPECT_NE(lines()[1].find("STEP 2, DELT 0.131"), std::string::npos) << lines()[1];
  EXPECT_NE(lines()[1].find("SET BY GROWTH FROM THE LAST STEP"), std::string::npos) << lines()[1];
  EXPECT_EQ(lines()[1].find("RESTART RECOVERY"), std::string::npos) << "no recovery under way";
}

TEST_F(Progress, RecoveryAfterARestartSaysHowLongItHoldsTheStepDown) {
  // 14 good steps of 0.1 s, then a step that fails at MIN_DT: the run goes back to the dump
  // of step 1 and steps at MIN_DT until one recovery interval after the failure.
  window.min_dt = 0.1;
  window.max_dt = 0.1;
  window.end_time = 3.0;
  window.recovery_interval = 5.0;
  for (int i = 0; i < 14; ++i) services.hout.push_back(2);
  services.hout.push_back(-1);
  seconds_per_attempt = 10.0;
  int guard = 0;
  while (call.CONTINUE_CALL && !status::failed() && guard++ < 1000) RUN_DRIVER(call);
  ASSERT_EQ(status::code(), 0);
  ASSERT_EQ(services.count("RDAUTO"), 1);
  std::size_t before_restart = 0;
  for (const test::CapturedLine& l : cap.lines) {
    if (l.text.find(CANNOT_REDUCE_TEXT) != std::string::npos) break;
    if (l.text.rfind("PROGRESS: ", 0) == 0) ++before_restart;
  }
  const std::vector<std::string> all = lines();
  ASSERT_GT(all.size(), before_restart);
  EXPECT_EQ(before_restart, 14u) << "one line per step before the restart";
  EXPECT_EQ(all[before_restart - 1].find("RESTART RECOVERY"), std::string::npos) << all[before_restart - 1];
  const std::string& first = all[before_restart];
  EXPECT_NE(first.find("PROGRESS: TIMET 0.2 S OF A WINDOW TO 3 S, STEP 2, DELT 0.1 S SET BY MAX_DT; RESTART RECOVERY: "
                       "MAX_DT 0.1 S, RAISED AFTER TIMET 6.4 S"),
            std::string::npos)
      << first;
}

}  // namespace
}  // namespace vtd::interface
