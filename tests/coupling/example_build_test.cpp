// The bundled example through a whole host call: the set-up pass allocates the network,
// the builder builds it, and the call goes on to the component initialisation. The
// builder's property routines are scripted to succeed without reading or loading anything.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/call_instance.h"
#include "builder_fixture.h"
#include "interface/instance_store.h"
#include "interface/run_driver.h"

namespace vtd::coupling::test {
namespace {

/// The services of this build, with the builder given scripted property routines.
class BuilderServices final : public interface::Services {
 public:
  using RunCall = interface::RunCall;
  ScriptedProperties props;
  interface::Services& real = interface::production_services();

  void CDSINP(RunCall& call) override {
    INSTANCE_RECORD& r = call.rec;
    coupling::CDSINP(r.HOST_OPTIONS, r.GLB, r.GEN, r.TAB, r.CPT, call.array, props);
  }
  void ICOMP_HOST(RunCall& call, bool done) override { real.ICOMP_HOST(call, done); }
  void SVSET(RunCall& call) override { real.SVSET(call); }
  void TRPSET(RunCall& call) override { real.TRPSET(call); }
  void PREP1D(RunCall& call) override { real.PREP1D(call); }
  void HOUT(RunCall& call, interface::StepState& s) override { real.HOUT(call, s); }
  void POST(RunCall& call) override { real.POST(call); }
  void CRSHDP(RunCall& call) override { real.CRSHDP(call); }
  bool RDAUTO(RunCall& call) override { return real.RDAUTO(call); }
  void CDSDMP(RunCall& call) override { real.CDSDMP(call); }
};

class ExampleBuild : public ::testing::Test, public vtd::test::CallInstance {
 protected:
  void SetUp() override {
    open_instance();
    status::clear();
  }
  void TearDown() override {
    close_instance();
  }
};

TEST_F(ExampleBuild, PassesTheBuilderIntoTheComponentInitialisation) {
  // The handler run first: its refusal is a set-up error, so the table run builds afresh
  // (a completed set-up keeps the network for the next call).
  for (const int nstream : {1, 0}) {
    SCOPED_TRACE(nstream);
    host::LoadedNetwork loaded = host::load_network_file(std::string(VTD_EXAMPLES_DIR) + "/two-phase-line.json");
    vtd::test::MessageCapture capture;
    capture.attach(*loaded.network);
    for (host::Settings& s : loaded.network->settings) s.NSTREAM = nstream;
    host::apply_window(loaded, 0.0, 30.0);
    BuilderServices services;
    const int32_t code =
        interface::RUN_CALL(loaded.network->pipeline.data(), instance, services, interface::host_window_settings());
    if (nstream == 0) {
      // No table was read, so the cells keep their host state without fluid properties;
      // the components are initialised and the steps run through every routine of the
      // two-phase line (no routine is missing), though on such cells the steps cannot
      // converge and the window ends at the smallest time step.
      EXPECT_NE(code, status::GENERAL);
      EXPECT_EQ(capture.count_containing("NOT AVAILABLE IN THIS BUILD"), 0) << capture.lines.size();
    } else {
      // No handler was loaded: the first cell evaluation is refused, not run on nothing.
      EXPECT_EQ(code, status::HANDLER_FAILURE);
    }
    EXPECT_EQ(capture.count_containing("CDSINP"), 0);
    EXPECT_EQ(services.props.log.front(), nstream == 0 ? "read_tables" : "load_handler");
    // Nothing but the crash-dump files in the run directory, and those deleted at the end.
    EXPECT_TRUE(std::filesystem::is_empty(dir));
    status::clear();
  }
}

}  // namespace
}  // namespace vtd::coupling::test
