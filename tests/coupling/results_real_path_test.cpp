// The results writer on the real path of a host call: a network file loaded as the driver
// loads it, its property tables in the run directory, and the production services of this
// build (builder and writer) at the end of a window without transient. Only the component
// initialisation is stood in for: each boundary cell's new level takes its old level.
// A network that starts in one state must come back unchanged wherever no boundary record
// adds its own values: the builder's reading and the writer's writing are inverse.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "apps/property_tables.h"
#include "coupling/model_settings.h"
#include "host/loader.h"
#include "interface/instance_store.h"
#include "interface/run_driver.h"
#include "support/message_capture.h"

namespace vtd::interface {
namespace {

using nlohmann::json;

/// The production services, with the component initialisation replaced by the copy of
/// every boundary cell's old level into its new one.
class RealPathServices final : public Services {
 public:
  Services& real = production_services();
  int icomp_calls = 0;

  void CDSINP(RunCall& call) override { real.CDSINP(call); }
  void ICOMP_HOST(RunCall& call, bool) override {
    ++icomp_calls;
    CPT_T& cpt = call.rec.CPT;
    for (int32_t n = 1; n <= call.rec.GLB.NCOMP; ++n) {
      CPTEL_T& c = cpt.CPTEL(n);
      if (!(c.CTYPE == "FILL ") && !(c.CTYPE == "BREAK")) continue;
      CPTCELL_T& cell = c.CELLS(1);
      for (Lev2<double>* q : {&cell.P, &cell.ALP, &cell.TV, &cell.TL, &cell.ROV, &cell.ROL}) (*q)(2) = (*q)(1);
    }
  }
  void SVSET(RunCall& call) override { real.SVSET(call); }
  void TRPSET(RunCall& call) override { real.TRPSET(call); }
  void PREP1D(RunCall& call) override { real.PREP1D(call); }
  void HOUT(RunCall& call, StepState& s) override { real.HOUT(call, s); }
  void POST(RunCall& call) override { real.POST(call); }
  void CRSHDP(RunCall& call) override { real.CRSHDP(call); }
  bool RDAUTO(RunCall& call) override { return real.RDAUTO(call); }
  void CDSDMP(RunCall& call) override { real.CDSDMP(call); }
};

/// inlet -> P1 -> V1 -> P2 -> T1 -> P3 -> outlet, T1 side -> P4 -> outlet; every element
/// and boundary in one state, oil holding what the gas leaves, no water.
json valve_and_tee() {
  return json::parse(R"({
    "network_id": "RPATH1",
    "phases": 2,
    "fluid": {"components": [{"name": "C1", "molar_mass": 16.043, "fraction": 0.9},
                             {"name": "NC5", "molar_mass": 72.15, "fraction": 0.1}]},
    "settings": {"sim_mode": 0, "max_dt": 0.5, "min_dt": 0.001},
    "windows": [10],
    "initial": {"pressure": 5.0e6, "temperature": 300.0, "gas_holdup": 0.8,
                "gas_velocity": 3.0, "oil_velocity": 1.0, "gas_density": 40.0, "oil_density": 600.0},
    "units": [
      {"name": "P1", "type": "Pipe", "cells": 3, "length": 300, "diameter": 0.3},
      {"name": "V1", "type": "Valve", "diameter": 0.2},
      {"name": "P2", "type": "Pipe", "cells": 3, "length": 300, "diameter": 0.3},
      {"name": "T1", "type": "TJunction", "diameter": 0.3},
      {"name": "P3", "type": "Pipe", "cells": 2, "length": 200, "diameter": 0.3},
      {"name": "P4", "type": "Pipe", "cells": 2, "length": 200, "diameter": 0.3}
    ],
    "connections": [["P1.right", "V1.left"], ["V1.right", "P2.left"], ["P2.right", "T1.left"],
                    ["T1.right", "P3.left"], ["T1.side", "P4.left"]],
    "boundaries": [
      {"at": "P1.left", "kind": "inlet", "schedule": [{"mass_flow": 2.0}]},
      {"at": "P3.right", "kind": "outlet", "schedule": [{}]},
      {"at": "P4.right", "kind": "outlet", "schedule": [{}]}
    ]
  })");
}

/// inlet -> P1 -> V1 -> T1 -> P2 -> outlet, T1 side -> P3 -> outlet: a valve whose right
/// neighbour is a tee, not a pipe.
json valve_into_tee() {
  json d = valve_and_tee();
  d["network_id"] = "RPATH2";
  d["units"] = json::parse(R"([
      {"name": "P1", "type": "Pipe", "cells": 2, "length": 200, "diameter": 0.3},
      {"name": "V1", "type": "Valve", "diameter": 0.25},
      {"name": "T1", "type": "TJunction", "diameter": 0.3},
      {"name": "P2", "type": "Pipe", "cells": 2, "length": 200, "diameter": 0.3},
      {"name": "P3", "type": "Pipe", "cells": 2, "length": 200, "diameter": 0.3}])");
  d["connections"] = json::parse(R"([["P1.right", "V1.left"], ["V1.right", "T1.left"], ["T1.right", "P2.left"],
                                     ["T1.side", "P3.left"]])");
  d["boundaries"] = json::parse(R"([
      {"at": "P1.left", "kind": "inlet", "schedule": [{"mass_flow": 2.0}]},
      {"at": "P2.right", "kind": "outlet", "schedule": [{}]},
      {"at": "P3.right", "kind": "outlet", "schedule": [{}]}])");
  return d;
}

json tee_into_tee();

/// Where a valve or swage V1 sits beside a tee or separator T1.
enum class Beside { BEFORE_LEFT_END, AFTER_RIGHT_END };

/// inlet -> P1 -> T1 -> P2 -> outlet, T1 side -> P3 -> outlet, with V1 (a valve or a
/// swage) between P1 and T1 or between T1 and P2; two or three phases. No unit writes the
/// elements of the unit before it, so every element of V1 must be reached by V1's own
/// writer or by the writer of the unit behind it.
json beside_tee(const char* id, const char* fitting, const char* tee, Beside where, int phases) {
  json d = phases == 3 ? tee_into_tee() : valve_and_tee();
  d["network_id"] = id;
  d["units"] = json::array({{{"name", "P1"}, {"type", "Pipe"}, {"cells", 2}, {"length", 200}, {"diameter", 0.3}},
                            {{"name", "V1"}, {"type", fitting}, {"diameter", 0.25}},
                            {{"name", "T1"}, {"type", tee}, {"diameter", 0.3}},
                            {{"name", "P2"}, {"type", "Pipe"}, {"cells", 2}, {"length", 200}, {"diameter", 0.3}},
                            {{"name", "P3"}, {"type", "Pipe"}, {"cells", 2}, {"length", 200}, {"diameter", 0.3}}});
  d["connections"] = where == Beside::BEFORE_LEFT_END
                         ? json::parse(R"([["P1.right", "V1.left"], ["V1.right", "T1.left"], ["T1.right", "P2.left"],
                                           ["T1.side", "P3.left"]])")
                         : json::parse(R"([["P1.right", "T1.left"], ["T1.right", "V1.left"], ["V1.right", "P2.left"],
                                           ["T1.side", "P3.left"]])");
  d["boundaries"] = json::parse(R"([
      {"at": "P1.left", "kind": "inlet", "schedule": [{"mass_flow": 2.0}]},
      {"at": "P2.right", "kind": "outlet", "schedule": [{}]},
      {"at": "P3.right", "kind": "outlet", "schedule": [{}]}])");
  return d;
}

/// Three phases: inlet -> P1 -> T1 -> T2 -> P2 -> outlet with the tees joined end to end
/// and an inlet on each side. The face between the tees lies next to T1's main-line end
/// cell; T1's last cell record is no cell of the main line and holds no water.
json tee_into_tee() {
  return json::parse(R"({
    "network_id": "RPATH3",
    "phases": 3,
    "fluid": {"components": [{"name": "C1", "molar_mass": 16.043, "fraction": 0.85},
                             {"name": "NC5", "molar_mass": 72.15, "fraction": 0.1},
                             {"name": "H2O", "molar_mass": 18.015, "fraction": 0.05}]},
    "settings": {"sim_mode": 0, "max_dt": 0.5, "min_dt": 0.001},
    "windows": [10],
    "initial": {"pressure": 5.0e6, "temperature": 313.15, "gas_holdup": 0.75, "water_holdup": 0.125,
                "gas_velocity": 3.0, "oil_velocity": 1.0, "water_velocity": 0.5,
                "gas_density": 40.0, "oil_density": 600.0, "water_density": 990.0},
    "units": [
      {"name": "P1", "type": "Pipe", "cells": 2, "length": 200, "diameter": 0.3},
      {"name": "T1", "type": "TJunction", "diameter": 0.3},
      {"name": "T2", "type": "TJunction", "diameter": 0.3},
      {"name": "P2", "type": "Pipe", "cells": 2, "length": 200, "diameter": 0.3}
    ],
    "connections": [["P1.right", "T1.left"], ["T1.right", "T2.left"], ["T2.right", "P2.left"]],
    "boundaries": [
      {"at": "P1.left", "kind": "inlet", "schedule": [{"mass_flow": 5.0}]},
      {"at": "T1.side", "kind": "inlet", "schedule": [{"mass_flow": 1.0}]},
      {"at": "T2.side", "kind": "inlet", "schedule": [{"mass_flow": 1.0}]},
      {"at": "P2.right", "kind": "outlet", "schedule": [{}]}
    ]
  })");
}

class ResultsRealPath : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vtd-realpath-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    ASSERT_EQ(setenv("TEMP", dir.c_str(), 1), 0);
    ASSERT_EQ(store().construct(), 0);
    ASSERT_EQ(store().new_instance(instance), 0);
    ASSERT_EQ(store().get(instance, rec), 0);
    status::clear();
  }
  void TearDown() override {
    release_network_storage(*rec, ReleaseBy::DEALLOCATE);
    store().destruct();
    unsetenv("TEMP");
    std::filesystem::remove_all(dir);
    status::clear();
  }
  /// Loads the network, runs one call without transient and expects every element that
  /// carries no boundary back as it was, each of its phases, written by the engine.
  void run_one_state(const json& network, int phases);

  std::string dir;
  int32_t instance = 0;
  INSTANCE_RECORD* rec = nullptr;
};

void ResultsRealPath::run_one_state(const json& network, int phases) {
  host::LoadedNetwork loaded = host::load_network_text(network.dump(), "/realpath");
  host::Network& net = *loaded.network;
  // The property tables where the driver puts them: the run directory, under the network's name.
  const apps::TablePlan plan = apps::plan_property_tables(loaded);
  ASSERT_EQ(apps::provide_property_tables(plan, net.id, dir), "");
  vtd::test::MessageCapture capture;
  capture.attach(net);
  host::apply_window(loaded, 0.0, 10.0);

  struct Before {
    host::ChainElement* e;
    host::PhaseState phase[3];
  };
  std::vector<Before> before;
  for (host::Unit& u : net.units)
    for (auto* chain : {&u.main, &u.side})
      for (host::ChainElement* e : *chain) {
        // The state really is one state: oil is what the gas (and the water) leave.
        const host::PhaseState* ph = e->fluid->phase;
        ASSERT_EQ(ph[1].holdup, 1.0 - ph[0].holdup - ph[2].holdup);
        if (phases == 2) {
          ASSERT_EQ(ph[2].holdup, 0.0);
        }
        if (e->boundary == nullptr) before.push_back({e, {ph[0], ph[1], ph[2]}});
      }
  ASSERT_GT(before.size(), 10u);
  net.clear_writes();
  ASSERT_EQ(net.units.front().settings->CURRENT_DT, coupling::NOT_SET);

  RealPathServices services;
  const int32_t code = RUN_CALL(net.pipeline.data(), instance, services, host_window_settings());
  ASSERT_EQ(code, 0) << (capture.lines.empty() ? std::string() : capture.lines.front().text);
  EXPECT_EQ(services.icomp_calls, 1);
  EXPECT_EQ(rec->GLB.SIM_MODE, 0);
  // The step goes to the model of the network, the settings object of the first unit; in
  // a call without transient no step was chosen, and the host is told so (0).
  EXPECT_EQ(net.units.front().settings->CURRENT_DT, rec->GLB.DT_WANTED);
  EXPECT_EQ(rec->GLB.DT_WANTED, 0.0);

  for (const Before& b : before) {
    const std::string where = b.e->unit->name + (b.e->chain == host::SIDE_CHAIN ? " side " : " main ") +
                              std::to_string(b.e->position);
    SCOPED_TRACE(where);
    EXPECT_GT(b.e->fluid->writes, 0) << "not written";
    for (int p = 0; p < phases; ++p) {
      const host::PhaseState& was = b.phase[p];
      const host::PhaseState& now = b.e->fluid->phase[p];
      EXPECT_EQ(now.pressure, was.pressure) << p;
      EXPECT_EQ(now.temperature, was.temperature) << p;
      EXPECT_EQ(now.holdup, was.holdup) << p;
      EXPECT_EQ(now.density, was.density) << p;
      EXPECT_EQ(now.velocity, was.velocity) << p;
    }
  }
}

/// The networks, each with its number of phases.
struct OneStateCase {
  const char* name;
  json (*network)();
  int phases;
};

void PrintTo(const OneStateCase& c, std::ostream* os) { *os << c.name; }

class ResultsRealPathNetworks : public ResultsRealPath, public ::testing::WithParamInterface<OneStateCase> {};

TEST_P(ResultsRealPathNetworks, NetworkInOneStateComesBackUnchanged) {
  run_one_state(GetParam().network(), GetParam().phases);
}

INSTANTIATE_TEST_SUITE_P(Layouts, ResultsRealPathNetworks,
                         ::testing::Values(
                             OneStateCase{"ValveBetweenPipesAndTee", valve_and_tee, 2},
                             OneStateCase{"ValveIntoTee", valve_into_tee, 2},
                             OneStateCase{"TeeIntoTeeThreePhase", tee_into_tee, 3},
                             // A valve or swage beside either main end of a tee or separator.
                             OneStateCase{"SwageIntoTee",
                                          [] { return beside_tee("RPATH4", "Swage", "TJunction", Beside::BEFORE_LEFT_END, 2); },
                                          2},
                             OneStateCase{"SwageIntoSeparator",
                                          [] { return beside_tee("RPATH5", "Swage", "Separator", Beside::BEFORE_LEFT_END, 2); },
                                          2},
                             OneStateCase{"ValveIntoSeparator",
                                          [] { return beside_tee("RPATH6", "Valve", "Separator", Beside::BEFORE_LEFT_END, 2); },
                                          2},
                             OneStateCase{"SwageIntoSeparatorThreePhase",
                                          [] { return beside_tee("RPATH7", "Swage", "Separator", Beside::BEFORE_LEFT_END, 3); },
                                          3},
                             OneStateCase{"TeeIntoSwage",
                                          [] { return beside_tee("RPATH8", "Swage", "TJunction", Beside::AFTER_RIGHT_END, 2); },
                                          2},
                             OneStateCase{"TeeIntoValve",
                                          [] { return beside_tee("RPATH9", "Valve", "TJunction", Beside::AFTER_RIGHT_END, 2); },
                                          2},
                             OneStateCase{"SeparatorIntoSwage",
                                          [] { return beside_tee("RPATHA", "Swage", "Separator", Beside::AFTER_RIGHT_END, 2); },
                                          2},
                             OneStateCase{"SeparatorIntoValveThreePhase",
                                          [] { return beside_tee("RPATHB", "Valve", "Separator", Beside::AFTER_RIGHT_END, 3); },
                                          3}),
                         [](const ::testing::TestParamInfo<OneStateCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace vtd::interface
