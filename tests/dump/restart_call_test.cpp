// Crash dumps and restarts through whole host calls, with the other subsystems scripted
// and a scripted dump writer and reader: one restart that recovers, a failure that
// persists past the allowed restarts, calls that have no dump to go back to, an
// unreadable dump, and the dump files however the call ends.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "dump/schedule.h"
#include "host/fixture.h"
#include "interface/run_driver.h"
#include "status.h"
#include "support/call_instance.h"
#include "support/message_capture.h"
#include "support/scripted_call.h"
#include "scripted_dump_io.h"

namespace vtd::dump {
namespace {

using interface::RunCall;
using interface::StepState;

bool exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

/// What a failed restart leaves for the user, as the production services do.
struct CallReport final : RestartReport {
  explicit CallReport(RunCall& c) : call(c) {}
  void STATE_TRACE_HOOK() override { call.services.STATE_TRACE_HOOK(call); }
  void EKM_WRITE_STATE() override { interface::WRITE_STATE_LISTING(call); }
  RunCall& call;
};

/// The scripted subsystems with the real schedule and restart over a scripted dump
/// writer and reader. Every attempt of a step that would pass fail_from fails (until
/// the first restart, when fail_once).
struct DumpingServices final : test::ScriptedServices {
  void CRSHDP(RunCall& call) override {
    log.push_back("CRSHDP");
    dump::CRSHDP(io, call.DUMP_DATASETS, call.rec, call.NO_DUMP_FORM);
    if (on_dump) on_dump(call);
  }
  bool RDAUTO(RunCall& call) override {
    log.push_back("RDAUTO");
    CallReport report(call);
    return dump::RDAUTO(io, call.DUMP_DATASETS, call.rec, report);
  }
  void HOUT(RunCall& call, StepState& step) override {
    const GLB_T& g = call.glb();
    const bool failing = g.TIMET + g.DELT > fail_from + 1e-9 && !(fail_once && count("RDAUTO") > 0);
    if (failing) hout.push_front(FAIL);
    if (throw_from > 0.0 && g.TIMET > throw_from) throw std::runtime_error("scripted failure");
    ScriptedServices::HOUT(call, step);
  }

  test::ScriptedDumpIO io;
  double fail_from = 1e30;
  bool fail_once = false;
  double throw_from = 0.0;
  std::function<void(RunCall&)> on_dump;
};

struct RestartCall : ::testing::Test, test::CallInstance {
  void SetUp() override {
    open_instance();
    loaded = host::test::load(host::test::base_description());
    log.attach(*loaded.network);
    host::apply_window(loaded, 0.0, 3.0);
    // 30 steps of the largest step: a dump every 20 steps, at steps 1 and 21.
    window.min_dt = 0.1;
    window.max_dt = 0.1;
    window.end_time = 3.0;
    window.current_dt = 0.1;
    window.recovery_interval = 0.5;
    services.cdsinp = [this](RunCall& call) {
      for (CPTEL_T& c : call.rec.CPT.CPTEL) c.CTYPE.assign(separ ? "SEPAR" : "PIPE ");
      call.rec.CPT.CPTEL(1).CTYPE.assign("PIPE ");
    };
    services.on_dump = [this](RunCall&) { dumps_existed = exists(slot(1)) && exists(slot(2)); };
  }
  void TearDown() override { close_instance(); }

  /// One host call over the window from time 0 (the engine's own clock starts there).
  int32_t call() {
    rec->GLB.TIMET = rec->GLB.TIMET_LAST = 0.0;
    return interface::RUN_CALL(loaded.network->pipeline.data(), instance, services, window);
  }
  std::string slot(int k) const { return dir + "/VETST_01.ar" + std::to_string(k); }
  std::string listing() const { return dir + "/VETST_01.ekm"; }
  int files_in_run_directory() const {
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++n;
    return n;
  }
  void expect_no_dump_file() {
    EXPECT_FALSE(exists(slot(1)));
    EXPECT_FALSE(exists(slot(2)));
  }

  host::LoadedNetwork loaded;
  test::MessageCapture log;
  DumpingServices services;
  test::ScriptedWindow window;
  bool separ = false;
  bool dumps_existed = false;
};

TEST_F(RestartCall, OneFailureRestartsFromTheDumpAndRecovers) {
  services.fail_from = 1.55;  // step 16 fails at the smallest step
  services.fail_once = true;
  EXPECT_EQ(call(), 0);
  EXPECT_EQ(services.count("RDAUTO"), 1);
  EXPECT_NEAR(rec->GLB.TIMET, 3.0, 1e-9);
  EXPECT_EQ(rec->GLB.RESTART_COUNT, 0) << "the recovery gave the restart back";
  EXPECT_EQ(log.count_containing("*TIMSTP* CANNOT REDUCE TIME STEP FURTHER"), 1);
  EXPECT_EQ(log.count_containing("Maximum timestep increased to"), 1);
  // Dumps at step 1 (slot 1), again at step 1 right after the restart (slot 2, the state
  // just restored), then at step 21 (slot 1).
  ASSERT_EQ(services.io.written.size(), 3u);
  EXPECT_EQ(services.io.written[0].first, 26);
  EXPECT_EQ(services.io.written[1].first, 27);
  EXPECT_EQ(services.io.written[1].second.nstep, 1);
  EXPECT_EQ(services.io.written[1].second.timet, services.io.written[0].second.timet);
  EXPECT_EQ(services.io.written[2].second.nstep, 21);
  ASSERT_EQ(services.io.reads.size(), 1u);
  EXPECT_EQ(services.io.reads[0].first, 26);
  EXPECT_TRUE(dumps_existed);
  expect_no_dump_file();
}

TEST_F(RestartCall, PersistentFailureEndsAfterTheAllowedRestarts) {
  services.fail_from = 1.55;
  EXPECT_EQ(call(), 18);
  EXPECT_EQ(services.count("RDAUTO"), 3) << "MAXAUTO restarts";
  EXPECT_EQ(rec->GLB.RESTART_COUNT, 3);
  EXPECT_EQ(log.count_containing("*** MAXIMUM NUMBER OF CRASH DUMPS EXCEDED ***"), 1);
  expect_no_dump_file();
}

TEST_F(RestartCall, NoDumpToGoBackTo) {
  struct Case {
    const char* what;
    double end_time;
    bool separ;
    bool incomplete;
  };
  const Case cases[] = {
      {"no dumps in a short window (interval 0)", 0.5, false, false},
      {"a component without a dump form", 3.0, true, false},
      {"the only dump was not complete", 3.0, false, true},
  };
  for (const Case& c : cases) {
    window.end_time = c.end_time;
    host::apply_window(loaded, 0.0, c.end_time);
    separ = c.separ;
    services.fail_from = 0.25;
    services.log.clear();
    services.io = {};
    if (c.incomplete) services.io.outcomes = {false};
    log.lines.clear();
    EXPECT_EQ(call(), 18) << c.what;
    EXPECT_EQ(services.count("RDAUTO"), 0) << c.what;
    EXPECT_EQ(log.count_containing("*** NO CRASH DUMP AVAILABLE ***"), 1) << c.what;
    EXPECT_EQ(log.count_containing(TYPE_NOT_DUMPED.data()), c.separ ? 1 : 0) << c.what;
    EXPECT_EQ(rec->GLB.DUMP_SLOT_STEP(1), 0) << c.what;
    expect_no_dump_file();
  }
}

TEST_F(RestartCall, ComponentWithoutDumpFormWarnsOncePerCall) {
  // 21 steps with a dump interval of 10: the schedule asks at steps 1, 11 and 21.
  window.end_time = 2.1;
  host::apply_window(loaded, 0.0, 2.1);
  separ = true;
  EXPECT_EQ(call(), 0);
  EXPECT_EQ(services.count("CRSHDP"), 3);
  EXPECT_TRUE(services.io.written.empty());
  EXPECT_EQ(log.count_containing(TYPE_NOT_DUMPED.data()), 1);
  EXPECT_EQ(call(), 0);
  EXPECT_EQ(log.count_containing(TYPE_NOT_DUMPED.data()), 2) << "and once again in the next call";
}

TEST_F(RestartCall, UnreadableDumpEndsTheCallWith99AndOneListing) {
  services.fail_from = 1.55;
  services.io.read_fails = true;
  EXPECT_EQ(call(), 99);
  EXPECT_EQ(services.count("RDAUTO"), 1);
  EXPECT_EQ(log.count_containing("*RDAUTO* Failure to read crash dump file"), 1);
  EXPECT_TRUE(exists(listing())) << "the state listing of the run";
  EXPECT_EQ(files_in_run_directory(), 1) << "the listing and nothing else";
  EXPECT_NEAR(rec->GLB.TIMET, 1.5, 1e-9) << "the instance stays at the failure";
  EXPECT_EQ(rec->GLB.NSTEP, 15);
  EXPECT_EQ(rec->GLB.RESTART_COUNT, 0);
  expect_no_dump_file();
}

TEST_F(RestartCall, DumpFilesGoWhenAnExceptionEndsTheCall) {
  services.throw_from = 1.0;
  EXPECT_THROW(call(), std::runtime_error);
  EXPECT_TRUE(dumps_existed);
  EXPECT_EQ(services.io.written.size(), 1u);
  expect_no_dump_file();
}

}  // namespace
}  // namespace vtd::dump
