// A closed line (both ends inlets at zero mass flow) whose second pipe is a vertical riser,
// integrated window after window on the real path. The instance keeps its component
// records between host calls; a later call rebuilds only the boundary components from
// what the previous call wrote into the host's description, and the FILL initialisation
// runs again on them. Whatever the write-back and the read-back do, the next window must
// start its first step from the state the engine held at the end of the last one: a
// vertical column at rest is balanced to the pressure of each cell, and any change there
// would set it moving.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/real_run.h"

namespace vtd::test {
namespace {

using interface::RunCall;
using interface::StepState;
using nlohmann::json;

/// The line of the sloshing tests with P2 vertical, its mole fractions summing to 1, and
/// P1 starting 0.3 MPa above P2.
json riser_line(int phases) {
  LineOptions line;
  line.id = phases == 3 ? "RISER3" : "RISER2";
  line.phases = phases;
  line.closed = true;
  line.cells = {8, 8};
  line.length = {80.0, 80.0};
  line.diameter = {0.2, 0.2};
  line.sine = {0.0, 1.0};
  line.initial = {{"pressure", 5.0e6},   {"temperature", 300.0},  {"gas_holdup", 0.5},
                  {"water_holdup", phases == 3 ? 0.2 : 0.0},      {"gas_velocity", 0.0},
                  {"oil_velocity", 0.0}, {"water_velocity", 0.0}, {"gas_density", 40.0},
                  {"oil_density", 600.0}, {"water_density", 1000.0}};
  line.settings = {{"min_dt", 1e-3}, {"max_dt", 0.5}, {"sim_mode", 1}, {"phase_change", 0}, {"ienergy", 1}};
  line.windows = {10.0, 20.0, 30.0};
  json d = line_description(line);
  double sum = 0.0;
  for (const json& c : d["fluid"]["components"]) sum += c["fraction"].get<double>();
  for (json& c : d["fluid"]["components"]) c["fraction"] = c["fraction"].get<double>() / sum;
  d["units"][0]["initial"] = {{"pressure", json::array({5.3e6, 5.2e6})}};
  return d;
}

/// Every cell and face field of every component and the component state words.
std::vector<StateValue> component_state(INSTANCE_RECORD& rec) {
  std::vector<StateValue> out = cell_and_face_fields(rec);
  for (int32_t n = 1; n <= rec.GLB.NCOMP; ++n) {
    const CPTEL_T& c = rec.CPT.CPTEL(n);
    const std::string at = std::to_string(n) + " " + c.CTYPE.str() + " ";
    for (int32_t k = 1; k <= c.CREAL.size(); ++k) out.push_back({at + "CREAL#" + std::to_string(k), c.CREAL(k)});
    for (int32_t k = 1; k <= c.CFLUX.size(); ++k) out.push_back({at + "CFLUX#" + std::to_string(k), c.CFLUX(k)});
  }
  return out;
}

/// The FILL initialisation of every call sets the boundary cell's start-of-step holdups
/// to its current holdups.
bool reset_by_fill_start(const std::string& where) {
  return where.find(" FILL ") != std::string::npos &&
         (where.ends_with(" ALPST") || where.ends_with(" OILALPST"));
}

/// A three-phase FILL is read back as its non-water fraction and split again into gas and
/// oil at its equilibrium mass fraction: its cell keeps its holdups and the macroscopic
/// densities built on them to the rounding of that round trip.
bool fill_cell(const std::string& where) {
  return where.find(" FILL ") != std::string::npos && where.find(" cell ") != std::string::npos;
}

class ClosedRiser : public ::testing::TestWithParam<int> {};

TEST_P(ClosedRiser, NextWindowStartsFromTheStateTheLastOneEnded) {
  RealRun run(riser_line(GetParam()));
  ASSERT_EQ(run.error(), "");
  std::vector<StateValue> at_end, at_start;
  bool new_call = false;
  run.services.hook(Routine::CDSDMP).before = [&](RunCall& c, StepState*) {
    at_end = component_state(c.rec);
    return true;
  };
  run.services.hook(Routine::CDSINP).after = [&](RunCall&, StepState*) { new_call = true; };
  // The first preparation of a call: after the build and the component initialisation,
  // before anything of the first step.
  run.services.hook(Routine::SVSET).before = [&](RunCall& c, StepState*) {
    if (new_call) at_start = component_state(c.rec);
    new_call = false;
    return true;
  };
  int compared = 0;
  for (std::size_t k = 1; k <= run.windows(); ++k) {
    const std::vector<StateValue> ended = at_end;
    at_start.clear();
    const int32_t code = run.run_window(k);
    // The last window may stop at its first step (a 1 ms step after the 0.2 s steps the
    // previous window ended with); the state it started from is compared all the same.
    if (k < run.windows()) {
      ASSERT_EQ(code, 0) << "window " << k;
    }
    if (k == 1) continue;
    ASSERT_EQ(ended.size(), at_start.size()) << "window " << k;
    std::vector<StateValue> e, s;
    for (std::size_t i = 0; i < ended.size(); ++i) {
      const std::string& where = ended[i].where;
      ASSERT_EQ(where, at_start[i].where);
      if (reset_by_fill_start(where)) continue;
      if (fill_cell(where)) {
        EXPECT_NEAR(at_start[i].value, ended[i].value, 1e-14 * std::abs(ended[i].value))
            << where << " between window " << k - 1 << " and window " << k;
        continue;
      }
      e.push_back(ended[i]);
      s.push_back(at_start[i]);
    }
    EXPECT_EQ(first_bitwise_difference(e, s), "") << "between window " << k - 1 << " and window " << k << ", "
                                                  << count_bitwise_differences(e, s) << " values differ";
    compared += static_cast<int>(e.size());
  }
  EXPECT_GT(compared, 1000);
}

INSTANTIATE_TEST_SUITE_P(Phases, ClosedRiser, ::testing::Values(2, 3),
                         [](const ::testing::TestParamInfo<int>& i) { return std::to_string(i.param) + "Phases"; });

}  // namespace
}  // namespace vtd::test
