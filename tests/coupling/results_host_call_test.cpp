// The results writer as the host call reaches it: through the production services, at the
// end of a window without transient (SIM_MODE 0), with the other subsystems scripted and
// the component records filled as the network builder leaves them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "interface/instance_store.h"
#include "interface/run_driver.h"
#include "support/scripted_call.h"
#include "writer_fixture.h"

namespace vtd::interface {
namespace {

using nlohmann::json;

/// The scripted subsystems, with the production results writer.
class ServicesWithWriter final : public test::ScriptedServices {
 public:
  void CDSDMP(RunCall& call) override {
    log.push_back("CDSDMP");
    production_services().CDSDMP(call);
  }
};

TEST(ResultsWriterInAHostCall, NoTransientWritesTheBuiltStateAndTheNextStep) {
  char tmpl[] = "/tmp/vtd-writer-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  ASSERT_EQ(setenv("TEMP", dir.c_str(), 1), 0);
  ASSERT_EQ(store().construct(), 0);
  int32_t instance = 0;
  INSTANCE_RECORD* rec = nullptr;
  ASSERT_EQ(store().new_instance(instance), 0);
  ASSERT_EQ(store().get(instance, rec), 0);

  test::WriterFixture fx(test::network_text(
      2,
      json::parse(R"([{"name": "P1", "type": "Pipe", "cells": 2, "length": 200, "diameter": 0.3},
                      {"name": "V1", "type": "Valve", "diameter": 0.1},
                      {"name": "P2", "type": "Pipe", "cells": 2, "length": 200, "diameter": 0.3}])"),
      json::parse(R"([["P1.right", "V1.left"], ["V1.right", "P2.left"]])"),
      json::parse(R"([{"at": "P1.left", "kind": "inlet", "schedule": [{"mass_flow": 2}]},
                      {"at": "P2.right", "kind": "outlet", "schedule": [{"pressure": 4e6}]}])")));
  ServicesWithWriter services;
  services.cdsinp = [&](RunCall& call) {
    fx.build_into(call.rec);
    call.glb().SIM_MODE = 0;
    call.glb().DT_WANTED = 0.125;
  };
  test::ScriptedWindow window;
  test::HostCallLog log;

  EXPECT_EQ(RUN_CALL(fx.array(), instance, services, window), 0);
  EXPECT_EQ(services.count("CDSDMP"), 1);
  EXPECT_EQ(services.count("HOUT"), 0);
  EXPECT_EQ(fx.unit("P1").settings->CURRENT_DT, 0.125);
  // The records reached the host: P2's second cell and the inlet's boundary fluid.
  const CPTEL_T& P2 = rec->CPT.CPTEL(fx.comp_of("P2"));
  EXPECT_EQ(fx.main("P2", 4)->fluid->phase[0].pressure, P2.CELLS(2).P(2));
  EXPECT_EQ(fx.main("P2", 4)->fluid->phase[1].temperature, P2.CELLS(2).TL(2));
  EXPECT_EQ(fx.main("P1", 1)->boundary->fluid->phase[0].pressure, rec->CPT.CPTEL(1).CELLS(1).P(2));
  for (const host::testing::SetCall& c : log.calls()) EXPECT_EQ(c.status, 0) << c.procedure;

  release_network_storage(*rec, ReleaseBy::DEALLOCATE);
  store().destruct();
  unsetenv("TEMP");
  std::filesystem::remove_all(dir);
  status::clear();
}

}  // namespace
}  // namespace vtd::interface
