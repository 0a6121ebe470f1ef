// Columns of liquid on the real path: whole host calls with tables generated from a
// composition, the production builder and the production passes.
//
// - Weight across a change of inclination. Two pipes joined end to end, closed at both ends
//   and full of liquid at rest, settle to the hydrostatic state: the pressure falls by ρ·g
//   per metre of rise between any two neighbouring cells, also between the end cells of the
//   two pipes, whose centres lie half a cell of each pipe from the face they share.
// - A liquid that takes up the gas above it. n-decane under nitrogen grows lighter with
//   pressure along the equilibrium table while its density at fixed composition grows; a
//   U-tube of it under nitrogen, its liquid moving, takes its steps without a cut (the
//   outer iteration of the cells full of liquid converges in a few iterations).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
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

/// Pressures of a unit's cells as the engine wrote them back, along the unit's chain.
std::vector<double> cell_pressures(RealRun& run, const std::string& unit) {
  std::vector<double> p;
  for (const host::Unit& u : run.network().units) {
    if (u.name != unit) continue;
    for (std::size_t k = 1; k < u.main.size(); k += 2) p.push_back(u.main[k]->fluid->phase[1].pressure);
  }
  return p;
}

double cell_density(RealRun& run, const std::string& unit, std::size_t k) {
  for (const host::Unit& u : run.network().units)
    if (u.name == unit) return u.main[2 * k + 1]->fluid->phase[1].density;
  return 0.0;
}

struct Bend {
  const char* what;
  double sine_a, sine_b;  // each pipe's sine along its own direction
  const char* end_b;      // the end of B that meets A's right end
};

void PrintTo(const Bend& b, std::ostream* os) { *os << b.what; }

class JoinedLiquidPipes : public ::testing::TestWithParam<Bend> {};

TEST_P(JoinedLiquidPipes, HeadAcrossTheJoinIsTheRiseBetweenTheCellCentres) {
  const Bend& b = GetParam();
  const int cells = 4;
  const double length = 1.0, dx = length / cells;
  json description = {
      {"network_id", "LBEND1"},
      {"phases", 2},
      {"fluid", nitrogen_over_decane()},
      {"settings", {{"max_dt", 0.01}, {"ienergy", 0}, {"phase_change", 0}}},
      {"windows", json::array({0.2})},
      {"initial",
       {{"pressure", 1.5e5}, {"temperature", 293.15}, {"gas_holdup", 0.0}, {"gas_velocity", 0.0},
        {"oil_velocity", 0.0}, {"gas_density", 1.7}, {"oil_density", 726.6}}},
      {"units", json::array({pipe("A", cells, length, b.sine_a), pipe("B", cells, length, b.sine_b)})},
      {"connections", json::array({json::array({"A.right", std::string("B.") + b.end_b})})},
      {"boundaries", json::array({{{"at", "A.left"}, {"kind", "inlet"}, {"schedule", json::array({{{"mass_flow", 0.0}}})}},
                                  {{"at", std::string("B.") + (std::string(b.end_b) == "left" ? "right" : "left")},
                                   {"kind", "inlet"},
                                   {"schedule", json::array({{{"mass_flow", 0.0}}})}}})}};
  RealRun run(description);
  ASSERT_EQ(run.error(), "");
  ASSERT_EQ(run.run_all(), 0);

  const std::vector<double> pa = cell_pressures(run, "A"), pb = cell_pressures(run, "B");
  ASSERT_EQ(pa.size(), static_cast<std::size_t>(cells));
  ASSERT_EQ(pb.size(), static_cast<std::size_t>(cells));
  const double rho = cell_density(run, "A", cells - 1);
  // Inside A: a whole cell of A's rise per cell.
  EXPECT_NEAR(pa[cells - 1] - pa[cells - 2], -rho * G * dx * b.sine_a, 1e-3 * rho * G * dx);
  // Across the join: half a cell of A, then half a cell of B walked from the join inwards.
  const bool b_forward = std::string(b.end_b) == "left";
  const double b_end_cell = b_forward ? pb.front() : pb.back();
  const double rise = 0.5 * dx * b.sine_a + 0.5 * dx * (b_forward ? b.sine_b : -b.sine_b);
  EXPECT_NEAR(b_end_cell - pa[cells - 1], -rho * G * rise, 1e-3 * rho * G * dx);
}

INSTANTIATE_TEST_SUITE_P(Bends, JoinedLiquidPipes,
                         ::testing::Values(Bend{"down into a level pipe", -1.0, 0.0, "left"},
                                           Bend{"level into a riser", 0.0, 1.0, "left"},
                                           Bend{"down into a 30 degree descent", -1.0, -0.5, "left"},
                                           Bend{"down into a pipe laid the other way", -1.0, -0.5, "right"}));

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
