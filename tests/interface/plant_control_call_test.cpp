// Signal variables and trips inside a whole host call: the control storage is filled as
// a restart merge would fill it, the other subsystems are scripted, and the production
// signal-variable update and trip evaluation run at every step attempt. A stop trip ends
// the window at the step its delay gives; a time-step data set tied to a trip changes the
// largest time step from the step after the trip fires.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/call_instance.h"
#include "host/fixture.h"
#include "interface/instance_store.h"
#include "interface/plant_control.h"
#include "interface/run_driver.h"
#include "platform/units.h"
#include "status.h"
#include "support/message_capture.h"
#include "support/scripted_call.h"

namespace vtd::interface {
namespace {

/// The scripted subsystems with the production signal variables and trips; each outer
/// iteration records the step it solves.
struct ControlServices : test::ScriptedServices {
  struct Step {
    double timet, delt, max_dt;
  };
  std::vector<Step> steps;

  void SVSET(RunCall& call) override {
    ScriptedServices::SVSET(call);
    interface::SVSET(call);
  }
  void TRPSET(RunCall& call) override {
    ScriptedServices::TRPSET(call);
    interface::TRPSET(call);
  }
  void HOUT(RunCall& call, StepState& step) override {
    steps.push_back({call.glb().TIMET, call.glb().DELT, call.glb().MAX_DT});
    ScriptedServices::HOUT(call, step);
  }
};

struct ControlCall : ::testing::Test, vtd::test::CallInstance {
  void SetUp() override {
    open_instance();
    window.min_dt = 0.1;
    window.max_dt = 0.1;
    window.end_time = 2.0;
    loaded = host::test::load(host::test::base_description());
    log.attach(*loaded.network);
    host::apply_window(loaded, 0.0, 2.0);
    services.cdsinp = [this](RunCall& call) {
      call.glb().TIMET = call.glb().TIMET_LAST = 0.0;  // the host's start time
      fill(call.gen().CNTL);
    };
  }
  void TearDown() override {
    close_instance();
  }
  int32_t call() { return RUN_CALL(loaded.network->pipeline.data(), instance, services, window); }

  /// The storage a merged dump leaves: a problem-time variable, the stop trip 1 (listed
  /// with a negative id), trip 2, and optionally a time-step data set tied to trip 2.
  /// Both trips use selector 2: output 1 while the delayed state is the middle one.
  void fill(Farr<double, CNTL_WORDS>& c) {
    const int32_t nts = with_set ? 1 : 0;
    const int32_t L = 9 + 7 + 160 + 2 + 15 * nts + 1;
    const double header[] = {static_cast<double>(L), 1, 2, 0, 0, 0, 0, 2, static_cast<double>(nts)};
    for (int32_t k = 1; k <= 9; ++k) c(k) = header[k - 1];
    c(10) = 1;  // signal variable 1: problem time
    auto trip = [&](int32_t first, double id, double sp2, double d2) {
      c(first) = id;
      c(first + 1) = 2;        // selector 2
      c(first + 3) = 1;        // kind: signal variable
      c(first + 4) = 1;
      c(first + 5) = 0.05;     // SP1
      c(first + 6) = sp2;
      c(first + 10) = d2;
      c(first + 19) = 1;       // immediate state low
      c(first + 20) = 1;       // delayed state low
      c(first + 21) = -100.0;
    };
    trip(17, 1, 0.45, stop_delay);
    trip(97, 2, 0.2, 0.0);
    const int32_t stop = L - 15 * nts - 2;
    c(stop) = 1;
    c(stop + 1) = -1;
    if (with_set) {
      const int32_t s = L - 15;
      c(s) = 1;
      c(s + 1) = 1;      // one trip
      c(s + 2) = 2;      // trip 2
      c(s + 7) = 0.01;   // smallest step
      c(s + 8) = 0.05;   // largest step
      c(s + 9) = 1.7;    // run duration
      c(s + 11) = 2.0;   // output interval
      c(s + 14) = 30.0;  // recovery interval
    }
  }

  host::LoadedNetwork loaded;
  test::MessageCapture log;
  ControlServices services;
  test::ScriptedWindow window;
  double stop_delay = 0.3;
  bool with_set = false;
};

TEST_F(ControlCall, StopTripEndsTheWindowAtTheStepItsDelayGives) {
  // The time crosses SP2 = 0.45 half a step before the step from 0.5; the trip's
  // delayed state changes D2 later, at the first step attempt that starts after it, and
  // the window ends after that step.
  struct Case {
    double delay, end;
  };
  for (const Case& c : {Case{0.3, 0.9}, Case{0.5, 1.1}, Case{0.0, 0.6}}) {
    stop_delay = c.delay;
    services.steps.clear();
    ASSERT_EQ(call(), 0) << "D2 = " << c.delay;
    EXPECT_NEAR(rec->GLB.TIMET, c.end, 1e-9) << "D2 = " << c.delay;
    EXPECT_EQ(rec->GLB.NSTEP, static_cast<int32_t>(std::lround(c.end / 0.1))) << "D2 = " << c.delay;
    EXPECT_EQ(services.count("CDSDMP"), 1) << "the window end writes the results";
    services.log.clear();
  }
}

TEST_F(ControlCall, TimeStepSetTiedToATripChangesTheLargestStep) {
  with_set = true;
  stop_delay = 100.0;  // the stop trip does not act within the window
  ASSERT_EQ(call(), 0);
  ASSERT_GE(services.steps.size(), 4u);
  for (const auto& s : services.steps) {
    if (s.timet < 0.25) {
      EXPECT_EQ(s.max_dt, 0.1) << "t = " << s.timet;
    } else {
      EXPECT_EQ(s.max_dt, 0.05) << "from the step after trip 2 fired at 0.2; t = " << s.timet;
      EXPECT_LE(s.delt, 0.05 + 1e-12) << "t = " << s.timet;
    }
  }
  EXPECT_NEAR(services.steps[3].timet, 0.3, 1e-9) << "three steps of 0.1 before the set";
  EXPECT_NEAR(rec->GLB.TIMET, 2.0, 1e-9) << "the set's run duration ends the window at 0.3 + 1.7";
}

TEST_F(ControlCall, StateListingFileOfACall) {
  namespace fs = std::filesystem;
  rec->PIG_TABLE.NPIGS = 1;
  std::string path;
  {
    RunCall run(loaded.network->pipeline.data(), *rec, services, window);
    run.glb().TEMPDIR = FString<256>(dir + "/");
    log.bind(run.glb());
    WRITE_STATE_LISTING(run);
    WRITE_STATE_LISTING(run);
    EXPECT_TRUE(platform::units().connected(keyword::STATE_LISTING_UNIT)) << "open until the call ends";
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().extension() == ".ekm") path = e.path().string();
  }
  EXPECT_FALSE(platform::units().connected(keyword::STATE_LISTING_UNIT)) << "closed with the call";
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(fs::path(path).filename().string().rfind("VE", 0), 0u) << "entry 1 of the run file names";
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  std::ifstream f(path);
  std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  size_t blocks = 0;
  for (size_t at = text.find("Pigging data"); at != std::string::npos; at = text.find("Pigging data", at + 1)) ++blocks;
  EXPECT_EQ(blocks, 2u) << "the second listing of the call is appended";

  // A link in the file's place is not followed: the listing is reported as not written.
  fs::remove(path);
  fs::create_symlink(dir + "/elsewhere", path);
  {
    RunCall run(loaded.network->pipeline.data(), *rec, services, window);
    run.glb().TEMPDIR = FString<256>(dir + "/");
    log.bind(run.glb());
    WRITE_STATE_LISTING(run);
  }
  EXPECT_FALSE(fs::exists(dir + "/elsewhere"));
  EXPECT_EQ(log.count_containing("STATE LISTING NOT WRITTEN"), 1);
}

}  // namespace
}  // namespace vtd::interface
