// Columns of liquid on the real path: whole host calls with tables generated from a
// composition, the production builder and the production passes.
//
// - A liquid that takes up the gas above it. n-decane under nitrogen grows lighter with
//   pressure along the equilibrium table while its density at fixed composition grows; a
//   U-tube of it under nitrogen, its liquid moving, takes its steps without a cut (the
//   outer iteration of the cells full of liquid converges in a few iterations).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "support/real_run.h"

namespace vtd::test {
namespace {

using interface::RunCall;
using interface::StepState;
using nlohmann::json;

constexpr double G = 9.80665;

json nitrogen_over_decane() {
  return {{"components", json::array({{{"name", "N2"}, {"molar_mass", 28.014}, {"fraction", 0.5}},
                                      {{"name", "NC10"}, {"molar_mass", 142.285}, {"fraction", 0.5}}})}};
}

json pipe(const std::string& name, int cells, double length, double sine, json initial = json::object()) {
  json p = {{"name", name}, {"type", "Pipe"}, {"cells", cells}, {"length", length}, {"diameter", 0.1}, {"sine", sine}};
  if (!initial.empty()) p["initial"] = std::move(initial);
  return p;
}

TEST(LiquidColumn, UTubeOfDecaneUnderNitrogenStepsWithoutACut) {
  // Each leg: 1 m of gas over 2 m of liquid in 0.5 m cells; 1 m of level pipe between;
  // steps of 1 ms.
  const double rho_l = 726.6, rho_g = 1.2;
  const double top = 1.0e5, surface = top + rho_g * G * 1.0, bottom = surface + rho_l * G * 2.0;
  const json gas = {{"gas_holdup", 1.0}}, liquid = {{"gas_holdup", 0.0}};
  auto with = [](json base, json pressure) {
    base["pressure"] = std::move(pressure);
    return base;
  };
  const json outlet_state = {{"time", 0}, {"pressure", top}, {"temperature", 293.15}, {"gas_holdup", 1.0}};
  json description = {
      {"network_id", "UTUBE2"},
      {"phases", 2},
      {"fluid", nitrogen_over_decane()},
      {"settings", {{"max_dt", 0.001}, {"ienergy", 0}, {"phase_change", 0}}},
      {"windows", json::array({0.02, 0.04})},
      {"initial",
       {{"pressure", top}, {"temperature", 293.15}, {"gas_holdup", 0.0}, {"gas_velocity", 0.5},
        {"oil_velocity", 0.5}, {"gas_density", 1.16}, {"oil_density", rho_l}}},
      {"units", json::array({pipe("LTOP", 2, 1.0, -1.0, with(gas, json::array({top, surface}))),
                             pipe("LLOW", 4, 2.0, -1.0, with(liquid, json::array({surface, bottom}))),
                             pipe("BOTTOM", 2, 1.0, 0.0, with(liquid, bottom)),
                             pipe("RLOW", 4, 2.0, 1.0, with(liquid, json::array({bottom, surface}))),
                             pipe("RTOP", 2, 1.0, 1.0, with(gas, json::array({surface, top})))})},
      {"connections", json::array({json::array({"LTOP.right", "LLOW.left"}), json::array({"LLOW.right", "BOTTOM.left"}),
                                   json::array({"BOTTOM.right", "RLOW.left"}), json::array({"RLOW.right", "RTOP.left"})})},
      {"boundaries", json::array({{{"at", "LTOP.left"}, {"kind", "outlet"}, {"schedule", json::array({outlet_state})}},
                                  {{"at", "RTOP.right"}, {"kind", "outlet"}, {"schedule", json::array({outlet_state})}}})}};
  RealRun run(description);
  ASSERT_EQ(run.error(), "");
  int attempts = 0, failed = 0, most_iterations = 0;
  run.services.hook(Routine::HOUT).after = [&](RunCall& c, StepState* s) {
    ++attempts;
    if (s != nullptr && s->REPEAT_STEP != 0) ++failed;
    most_iterations = std::max(most_iterations, c.glb().OITNO);
  };
  EXPECT_EQ(run.run_all(), 0);
  EXPECT_GT(attempts, 0);
  EXPECT_EQ(failed, 0);
  EXPECT_LE(most_iterations, 4);
}

}  // namespace
}  // namespace vtd::test
