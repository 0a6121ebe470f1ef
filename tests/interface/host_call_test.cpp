// One host call from entry to return, over a network of the stand-in host, with the
// other subsystems scripted: set-up, teardown, time-step errors, run files, allocation.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/call_instance.h"
#include "host/fixture.h"
#include "base/messages.h"
#include "engine.h"
#include "interface/boundary.h"
#include "interface/instance_store.h"
#include "interface/run_driver.h"
#include "platform/system.h"
#include "platform/units.h"
#include "status.h"
#include "support/message_capture.h"
#include "support/scripted_call.h"
#include "vtd.h"

namespace vtd::interface {
namespace {

// stat succeeds for any existing entry, so this is true for a file or a directory alike.
bool exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

struct HostCall : ::testing::Test, vtd::test::CallInstance {
  void SetUp() override {
    open_instance();
    window.min_dt = 0.1;
    window.max_dt = 0.5;
    window.end_time = 1.0;
    load(host::test::base_description());
  }
  void TearDown() override {
    close_instance();
  }
  // Attaching the log to the network is what lets tests count and inspect the engine's messages; a
  // test that loads another description replaces the network and the log follows it.
  void load(const nlohmann::json& description) {
    loaded = host::test::load(description);
    log.attach(*loaded.network);
    host::apply_window(loaded, 0.0, 1.0);
  }
  // The host array passed to the engine is the pipeline's storage, so the call sees the loaded
  // network.
  int32_t call() { return RUN_CALL(array(), instance, services, window); }
  void* array() { return loaded.network->pipeline.data(); }
  // dump(1) is dir + "/VETST_01.ar1", one of the two crash-dump files a call keeps open while it
  // runs.
  std::string dump(int slot) const { return dir + "/VETST_01.ar" + std::to_string(slot); }

  host::LoadedNetwork loaded;
  test::MessageCapture log;
  test::ScriptedServices services;
  test::ScriptedWindow window;
  // Written by the log hook in SecondCallWhileOneRunsIsRefused, from inside the outer call.
  int32_t reentry_code = 0;
  int32_t reentry_new = 0;
};

TEST_F(HostCall, FirstCallBuildsTheNetworkAndTheSecondReusesIt) {
  bool dumps_open = false;
  // The CDSINP hook runs inside the call, so it sees the dump files while they are open.
  services.cdsinp = [&](RunCall&) { dumps_open = exists(dump(1)) && exists(dump(2)); };
  ASSERT_EQ(call(), 0);
  EXPECT_TRUE(dumps_open) << "the crash-dump files exist while the call runs";
  EXPECT_FALSE(exists(dump(1)) || exists(dump(2))) << "and are deleted at its end";
  // Pipes P1, P2, P3, a tee, an inlet and two outlets: seven components.
  EXPECT_EQ(rec->GLB.NCOMP, 7);
  ASSERT_TRUE(rec->CPT.CPTEL.allocated());
  ASSERT_TRUE(rec->GEN.JUN.allocated());
  EXPECT_EQ(rec->GEN.OD.rows(), 4) << "two phases";
  EXPECT_FALSE(rec->GEN.AOW.allocated());
  EXPECT_EQ(rec->GLB.TEMPDIR.trimmed(), dir + "/");
  EXPECT_NEAR(rec->GLB.TIMET, 1.0, 1e-12);
  const int32_t* jun = rec->GEN.JUN.data();

  // The second call must find the arrays already built; an unchanged JUN pointer shows nothing was
  // allocated again.
  ASSERT_EQ(call(), 0);
  EXPECT_EQ(rec->GEN.JUN.data(), jun) << "no second allocation";
  EXPECT_EQ(services.count("CDSINP"), 2);
  EXPECT_EQ(services.count("ICOMP_HOST"), 2);
  // Both calls pass through set-up, so the banner and the start and end lines each appear twice.
  EXPECT_EQ(log.count_containing("Vantrel Dynamic Solver"), 2) << "the banner at every set-up pass";
  EXPECT_EQ(log.count_containing("Tessor Transient Simulation Start"), 2);
  EXPECT_EQ(log.count_containing("PLEXIT - simulation has finished successfully"), 2);
}

TEST_F(HostCall, SetUpFailureTearsDownAndTheNextCallRebuilds) {
  for (const char* failing : {"CDSINP", "ICOMP_HOST"}) {
    // The service log is cleared so the counts checked for each failing service start from zero.
    services.log.clear();
    // Only the named service raises, and the call must return that service's code, 57.
    services.raise_at = {{failing, {1, 57}}};
    EXPECT_EQ(call(), 57) << failing;
    EXPECT_FALSE(rec->CPT.CPTEL.allocated()) << failing;
    EXPECT_FALSE(rec->GEN.JUN.allocated()) << failing;
    EXPECT_EQ(rec->GLB.INPUT_DONE, 0) << failing;
    // Teardown happens before any time step, so HOUT is never reached.
    EXPECT_EQ(services.count("HOUT"), 0) << failing;
    services.raise_at.clear();
    // With nothing raised the next call has to rebuild the whole network.
    services.log.clear();
    EXPECT_EQ(call(), 0) << failing;
    EXPECT_TRUE(rec->GEN.JUN.allocated()) << "built again after " << failing;
  }
}

TEST_F(HostCall, TimeStepErrorKeepsTheNetworkAndDeletesTheDumps) {
  // HOUT raising 87 is an error inside a step, so the built network stays and INPUT_DONE stays 1.
  services.raise_at = {{"HOUT", {2, 87}}};
  EXPECT_EQ(call(), 87);
  EXPECT_TRUE(rec->GEN.JUN.allocated()) << "no teardown after a step error";
  EXPECT_EQ(rec->GLB.INPUT_DONE, 1);
  EXPECT_FALSE(exists(dump(1)) || exists(dump(2)));
  EXPECT_EQ(rec->GLB.NSTEP, 1);
}

TEST_F(HostCall, LastLineOfTheLogAgreesWithTheReturnedCode) {
  const std::string ok = "PLEXIT - simulation has finished successfully";
  const std::string error = "PLEXIT - simulation has finished with an error!";
  struct Case {
    const char* what;
    std::function<void()> arrange;
    int32_t code;
  };
  // Three ways a call can end: a set-up error with teardown, a model-definition error from a zero
  // minimum step, and a completed window.
  const Case cases[] = {
      {"set-up error, teardown", [this] { services.cdsinp = [](RunCall&) { status::raise(57); }; }, 57},
      {"time-step error", [this] { window.min_dt = 0.0; }, status::MODEL_DEFINITION},
      {"window completed", [] {}, 0},
  };
  for (const Case& c : cases) {
    // The hook and the minimum step are restored before each case, so one case's arrangement does
    // not leak into the next.
    services.cdsinp = nullptr;
    window.min_dt = 0.1;
    c.arrange();
    // Clearing the captured lines makes lines.back() the last line of this call.
    log.lines.clear();
    EXPECT_EQ(call(), c.code) << c.what;
    const std::vector<std::string> lines = log.trimmed();
    ASSERT_FALSE(lines.empty()) << c.what;
    EXPECT_EQ(lines.back(), c.code == 0 ? ok : error) << c.what;
  }
}

TEST_F(HostCall, NoTransientWritesTheStateBackAtOnce) {
  // SIM_MODE 0 set during input means there is no transient, so the state is dumped once and no
  // step output follows.
  services.cdsinp = [](RunCall& c) { c.glb().SIM_MODE = 0; };
  EXPECT_EQ(call(), 0);
  EXPECT_EQ(services.count("CDSDMP"), 1);
  EXPECT_EQ(services.count("HOUT"), 0);
}

TEST_F(HostCall, RunFilesGoToTheCurrentDirectoryWithoutTemp) {
  // Without TEMP the run files go to the working directory, so the test moves into dir and returns
  // to cwd right after the call, before any check.
  unsetenv("TEMP");
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  bool here = false;
  services.cdsinp = [&](RunCall&) { here = exists("VETST_01.ar1"); };
  const int32_t code = call();
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(here);
  EXPECT_EQ(rec->GLB.TEMPDIR.trimmed(), "");
}

TEST_F(HostCall, TempTooLongForItsFieldIsRefused) {
  // "/" and 255 characters make 256; with the separator that is 257, which the field refuses
  // before any input is read.
  const std::string long_dir = "/" + std::string(255, 'd');
  ASSERT_EQ(setenv("TEMP", long_dir.c_str(), 1), 0);
  EXPECT_EQ(call(), 20);
  EXPECT_EQ(services.count("CDSINP"), 0);
  EXPECT_FALSE(rec->CPT.CPTEL.allocated());
  // 255 characters and the separator still fit.
  ASSERT_EQ(setenv("TEMP", long_dir.substr(0, 255).c_str(), 1), 0);
  // The shorter path is accepted into TEMPDIR, but no such directory exists, so opening the dump
  // files fails and the call still returns 20.
  EXPECT_EQ(call(), 20) << "a directory that does not exist: the dump files cannot be opened";
  EXPECT_EQ(rec->GLB.TEMPDIR.trimmed(), long_dir.substr(0, 255) + "/");
}

TEST_F(HostCall, DumpFilesThatCannotBeOpenedAfterRetries) {
  ASSERT_EQ(setenv("TEMP", (dir + "/missing").c_str(), 1), 0);
  int pauses = 0;
  // The hook replaces real sleeps and sums their milliseconds, so 1001 pauses of 1 ms total 1001
  // without the test actually waiting.
  platform::set_sleep_hook([&pauses](int ms) { pauses += ms; });
  EXPECT_EQ(call(), 20);
  EXPECT_EQ(pauses, 1001) << "the first try and 1000 more, each followed by a pause";
  EXPECT_EQ(log.count_containing("- failed to open intermediate files : VETST_01.ar1"), 1);
  EXPECT_EQ(services.count("CDSINP"), 0);
  EXPECT_EQ(rec->GLB.INPUT_DONE, 0);
}

TEST_F(HostCall, EachAllocationFailureGivesItsCodeAndName) {
  auto d = host::test::base_description();
  // Three phases and two tables make every allocation site run, including the PHASE3 and water
  // arrays.
  d["phases"] = 3;
  d["fluid"]["tables"] = {"gasoil.tab", "water.twb"};
  load(d);
  // Each fault code maps to the allocation it fails; the call returns that code, logs an
  // allocation error and tears down what it had built.
  const std::map<int32_t, std::string> names = {
      {23, "COMPONENTS"}, {24, "GEN%JSEQ"},  {25, "GEN%IJVS"},  {26, "GEN%IDPCV"},  {27, "GEN%VSI"},
      {28, "GEN%DRL"},    {29, "GEN%DRV"},   {30, "GEN%DVB"},   {31, "GEN%DREV"},   {32, "GEN%DREL"},
      {33, "GEN%LWW"},    {34, "GEN%DREW"},  {35, "GEN%DRW"},   {36, "GEN%BD"},     {37, "GEN%ORDER"},
      {38, "GEN%NBR"},    {39, "GEN%IJN"},   {40, "GEN%IVCON"}, {41, "GEN%JUN"},    {42, "GEN%IOU"},
      {43, "GEN%OD"},     {44, "GEN%AOL"},   {45, "GEN%AOV"},   {46, "GEN%AOW"},    {47, "GEN%AOU"},
      {48, "GLB%PHASE3"}, {49, "CPTEL%PHASE3"}, {50, "TAB%ELEMENT%PHASE3"},
  };
  for (const auto& [code, name] : names) {
    log.lines.clear();
    engine().FAULTS.ALLOCATION = code;
    EXPECT_EQ(call(), code) << name;
    EXPECT_EQ(log.count_containing("allocation error"), 1) << name;
    EXPECT_EQ(services.count("CDSINP"), 0) << name;
    EXPECT_FALSE(rec->CPT.CPTEL.allocated()) << "torn down after " << name;
  }
  // Clearing the injected fault lets the final call build everything, so the three-phase arrays
  // can be checked.
  engine().FAULTS.ALLOCATION = 0;
  EXPECT_EQ(call(), 0);
  EXPECT_EQ(rec->GEN.OD.rows(), 6) << "three phases";
  EXPECT_TRUE(rec->GEN.AOW.allocated());
  EXPECT_TRUE(rec->TAB.ELEMENT(40, 40).PHASE3.allocated());
  EXPECT_TRUE(rec->CPT.CPTEL(7).PHASE3.allocated());
}

TEST_F(HostCall, TooManyComponentsForThePerComponentTables) {
  // A RunCall is built directly so ALLOCATE_NETWORK can be tested on its own, with its result read
  // from the status rather than a return code.
  RunCall c(array(), *rec, services, window);
  ALLOCATE_NETWORK(c, {.pipes = 100});
  // 100 pipes are too many for the per-component tables and give 98, while 99 are allocated in
  // full.
  EXPECT_EQ(status::code(), 98);
  EXPECT_FALSE(rec->CPT.CPTEL.allocated());
  // The status keeps its code until it is cleared, so it must be reset before the second
  // allocation is checked.
  status::clear();
  ALLOCATE_NETWORK(c, {.pipes = 99});
  EXPECT_EQ(status::code(), 0);
  EXPECT_EQ(rec->CPT.CPTEL.size(), 99);
}

TEST_F(HostCall, JunctionEstimateTruncatesAndKeepsOneUnknown) {
  RunCall c(array(), *rec, services, window);
  // tees - inlets - outlets = 3: the half is truncated; NUNK never below 1.
  ALLOCATE_NETWORK(c, {.pipes = 1, .tees = 5, .inlets = 1, .outlets = 1});
  ASSERT_EQ(status::code(), 0);
  EXPECT_EQ(rec->GLB.NCOMP, 8);
  // With 8 components the junction count is 3 / 2 = 1 plus 8, giving 9.
  EXPECT_EQ(rec->GLB.NJUN, 3 / 2 + 8);
  EXPECT_EQ(rec->GLB.NNB, 6);
  EXPECT_EQ(rec->GLB.NUNK, 7);
  // Inlets and outlets alone leave a negative remainder, and NUNK stays at 1.
  ALLOCATE_NETWORK(c, {.inlets = 1, .outlets = 1});
  EXPECT_EQ(rec->GLB.NUNK, 1);
}

// Each name is compared at its fixed length with blank padding, as "VEAB010.ar1 " shows: ar1 and
// ar2 are entries 3 and 4, the restart file is entry 7, and entry 0 is the .ekm file.
TEST(RunFileNames, FromTheNetworkId) {
  struct Case {
    const char* id;
    const char* ar1;
    const char* ar2;
  };
  const Case cases[] = {
      {"NET001", "VENET001.ar1", "VENET001.ar2"},
      {"AB 1  ", "VEAB010.ar1 ", "VEAB010.ar2 "},
      // Every character a file name can hold stays, so the engine opens what the host wrote.
      {"a.b:c*", "VEa.b:c*.ar1", "VEa.b:c*.ar2"},
      {"n+1#%=", "VEn+1#%=.ar1", "VEn+1#%=.ar2"},
      // Refused at set-up; formed anyway, the name stays in the run directory.
      {"../x/y", "VE..0x0y.ar1", "VE..0x0y.ar2"},
  };
  for (const Case& c : cases) {
    const RunFileNames f = make_run_file_names(c.id);
    EXPECT_EQ(f.names[3], c.ar1) << c.id;
    EXPECT_EQ(f.names[4], c.ar2) << c.id;
    EXPECT_EQ(f.names[7], "restart.dmp ") << c.id;
  }
  EXPECT_EQ(make_run_file_names("NET001").names[0], "VENET001.ekm");

  // The check refuses slashes, backslashes, "..", tabs and an embedded NUL in the identifier.
  const std::pair<std::string, bool> ids[] = {
      {"NET001", true},  {"a.b:c*", true},  {"AB 1  ", true},      {"../x/y", false}, {"ab/cd ", false},
      {"ab\\cd ", false}, {"x..y  ", false}, {std::string("ab\tcd"), false}, {std::string("ab\0cd", 6), false},
      {"abcdef/", true},  // the seventh character is not part of the identifier
  };
  for (const auto& [id, usable] : ids) EXPECT_EQ(platform::network_id_names_files(id), usable) << id;
}

// An identifier that cannot name the run files ends the call before a file is opened.
TEST_F(HostCall, NetworkIdThatCannotNameTheRunFilesIsRefused) {
  // A path-like identifier must stop the call before input is read, with no file created under its
  // formed name or outside dir.
  loaded.network->id = "../x/y";
  EXPECT_EQ(call(), 20);
  EXPECT_EQ(services.count("CDSINP"), 0);
  EXPECT_EQ(rec->GLB.INPUT_DONE, 0);
  EXPECT_EQ(log.count_containing("network id \"../x/y\" cannot name the run files"), 1);
  EXPECT_FALSE(exists(dir + "/VE..0x0y.ar1") || exists(dir + "/../x"));
}

TEST_F(HostCall, InvalidInstanceTouchesNothing) {
  host::PipelineElement& first = loaded.network->pipeline.front();
  int sentinel = 0;
  // The sentinel shows whether a refused call writes to the host's first element.
  first.callbacks[0] = &sentinel;
  // Zero, a negative number and one past the open instance are all refused with 1.
  for (int32_t n : {0, -3, instance + 1}) {
    EXPECT_EQ(PPLINTEGRATEVELM(array(), nullptr, nullptr, nullptr, &n), 1) << n;
    EXPECT_EQ(first.callbacks[0], &sentinel) << "host object untouched for " << n;
  }
}

TEST_F(HostCall, SecondCallWhileOneRunsIsRefused) {
  // The host re-enters the engine from its message log while a call runs.
  log.on_line = [this](const std::string& line) {
    if (line.find("Tessor Transient Simulation Start") == std::string::npos) return;
    int32_t i = instance, k = 0, s = 0;
    reentry_code = PPLINTEGRATEVELM(array(), nullptr, nullptr, nullptr, &i);
    VTD_NEW(&k, &s);
    reentry_new = s;
  };
  int32_t n = instance;
  // The outer call's own result is not checked; only what the re-entering calls got matters here.
  PPLINTEGRATEVELM(array(), nullptr, nullptr, nullptr, &n);
  EXPECT_EQ(reentry_code, 1);
  EXPECT_EQ(reentry_new, -1);
  // A refused VTD_NEW leaves the store's last number at the open instance.
  EXPECT_EQ(store().last_number(), instance) << "the refused VTD_NEW handed out nothing";
}

TEST_F(HostCall, ExceptionInsideACallStillRunsItsCleanup) {
  // The network builder throws while the call runs: the dump files are open, the module
  // pointers bound and the host fluids carry this call's callbacks.
  bool inside = false;
  // The hook first records that the call holds its files, module pointers and fluid binding, then
  // throws from inside the call.
  services.cdsinp = [&](RunCall&) {
    inside = exists(dump(1)) && exists(dump(2)) && engine().MODULE_POINTERS.GLB == &rec->GLB &&
             loaded.network->pipeline.front().bound == 1;
    throw std::runtime_error("injected");
  };
  int callback = 0;
  // guarded turns the escaping exception into code 99, and INTEGRATE's cleanup must already have
  // run by then.
  const int32_t code = guarded(-1, 99, [&] {
    return INTEGRATE(array(), &callback, &callback, &callback, instance, services, window);
  });
  EXPECT_TRUE(inside) << "the fault came while the call held its resources";
  EXPECT_EQ(code, 99) << "the barrier's code";
  // Every pipeline element, not only the first, must be unbound and keep no callback.
  for (const host::PipelineElement& e : loaded.network->pipeline) {
    EXPECT_EQ(e.bound, 0) << "fluid of unit " << e.index << " still bound";
    for (void* cb : e.callbacks) EXPECT_EQ(cb, nullptr) << "unit " << e.index << " keeps a callback";
  }
  const MODULE_POINTERS_T& mp = engine().MODULE_POINTERS;
  EXPECT_EQ(mp.GLB, nullptr);
  EXPECT_EQ(mp.CPT, nullptr);
  EXPECT_EQ(mp.HOST_LOG_ADDRESS, 0);
  EXPECT_FALSE(platform::units().connected(DUMP_UNIT_1) || platform::units().connected(DUMP_UNIT_2));
  EXPECT_FALSE(exists(dump(1)) || exists(dump(2))) << "dump files deleted";
  EXPECT_FALSE(engine().CALL_ACTIVE) << "the gate is open again";
}

}  // namespace
}  // namespace vtd::interface
