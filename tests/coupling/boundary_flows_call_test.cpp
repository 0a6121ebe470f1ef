// The step balance's boundary flows on the real path: what enters a line through a face
// next to an inlet or an outlet is booked as inflow, what leaves as outflow, its mass and
// its internal energy alike, by the direction the phase moves. An internal energy below
// the property tables' reference is negative, and so is the energy a phase carries out at
// such a state: it is still outflow. Booked by the sign of what crosses, a blowdown's
// outflow would show up as energy entering through an outlet while no mass does, and the
// energy per kilogram of the columns would be no state the fluid ever had.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <ostream>
#include <string>

#include "end_state.h"
#include "interface/step_ledger.h"
#include "status.h"
#include "support/real_run.h"

namespace vtd::test {
namespace {

using interface::RunCall;
using interface::StepState;
using nlohmann::json;

/// Phase p's (0 gas, 1 liquid) macroscopic mass and energy densities of a cell at a level.
double mass_of(const CPTCELL_T& c, int32_t p, int32_t level) { return p == 0 ? c.ARV(level) : c.ARL(level); }
double energy_of(const CPTCELL_T& c, int32_t p, int32_t level) { return p == 0 ? c.AREV(level) : c.AREL(level); }

/// Watches every accepted update: each boundary flow of the step against the states the
/// fluid had on either side of the step.
struct FlowWatch {
  int steps = 0;
  int negative_flows = 0;  ///< flows of a phase all of whose states are below the tables' reference
  int outflow_steps = 0, inflow_steps = 0;
  double worst = 0.0;      ///< largest departure from the span of the phase's states, over that span
  std::string worst_at;

  void note(double departure, const char* what, int32_t p, const INSTANCE_RECORD& rec) {
    if (!(departure <= worst)) {
      worst = departure;
      char at[160];
      std::snprintf(at, sizeof at, "%s of phase %d, step %d, t %.4g s", what, p, rec.GLB.NSTEP, rec.GLB.TIMET);
      worst_at = at;
    }
  }

  void after_post(INSTANCE_RECORD& rec) {
    ++steps;
    const interface::StepBalance b = interface::step_balance(rec.GLB, rec.GEN, rec.CPT);
    for (int32_t p = 0; p < 2; ++p) {
      // The span of the phase's specific internal energies over every component's cells
      // at both levels and over the boundaries' old end states: any donor's energy per
      // kilogram lies in it.
      double lo = std::numeric_limits<double>::infinity(), hi = -lo;
      auto take = [&](double u) {
        lo = std::min(lo, u);
        hi = std::max(hi, u);
      };
      for (int32_t n = 1; n <= rec.GLB.NCOMP; ++n) {
        const CPTEL_T& c = rec.CPT.CPTEL(n);
        for (int32_t i = 1; i <= std::min(c.NCELL, c.CELLS.size()); ++i)
          for (int32_t level = 1; level <= 2; ++level)
            if (mass_of(c.CELLS(i), p, level) > 0.0)
              take(energy_of(c.CELLS(i), p, level) / mass_of(c.CELLS(i), p, level));
      }
      const int32_t mass_row = p == 0 ? bd_row::ARV_OLD : bd_row::ARL_OLD;
      const int32_t energy_row = p == 0 ? bd_row::AREV_OLD : bd_row::AREL_OLD;
      for (int32_t col = 1; col <= rec.GEN.BD.cols(); ++col)
        if (rec.GEN.BD(mass_row, col) > 0.0) take(rec.GEN.BD(energy_row, col) / rec.GEN.BD(mass_row, col));
      const double scale = std::max(std::abs(lo), std::abs(hi));
      const double m[2] = {b.in[p][0], b.out[p][0]}, e[2] = {b.in[p][1], b.out[p][1]};
      const char* names[2] = {"inflow", "outflow"};
      for (int32_t k = 0; k < 2; ++k) {
        if (m[k] + std::abs(e[k]) > 0.0 && hi < 0.0) ++negative_flows;
        if (m[k] == 0.0) {
          // Nothing crossed this way: no energy did either.
          note(std::abs(e[k]) / scale, names[k], p, rec);
          continue;
        }
        (k == 0 ? inflow_steps : outflow_steps) += p == 0;
        const double u = e[k] / m[k];
        note(std::max({0.0, lo - u, u - hi}) / scale, names[k], p, rec);
      }
    }
  }
};

/// A gas line (holdup 0.9) shut at its inlet whose outlet drops from the line's 50 bar to
/// `outlet_bar`; a fed line when `mass_flow` > 0.
json gas_line(double mass_flow, double outlet_bar) {
  LineOptions line;
  line.id = mass_flow > 0.0 ? "FLOWFD" : "FLOWBD";
  line.mass_flow = mass_flow;
  line.outlet_pressure = outlet_bar * 1e5;
  line.cells = {5, 5};
  line.length = {50.0, 50.0};
  line.diameter = {0.2, 0.2};
  line.settings = {{"min_dt", 1e-4}, {"max_dt", 0.01}, {"sim_mode", 1}, {"phase_change", 0}, {"ienergy", 1}};
  line.windows = {0.3};
  return line_description(line);
}
json blowdown_to_20_bar() { return gas_line(0.0, 20.0); }
json fed_at_5_kg_per_s() { return gas_line(5.0, 50.0); }

/// The line at rest with an outlet 0.5 bar above it: fluid enters by the outlet.
json pushed_in_at_the_outlet() {
  json d = gas_line(0.0, 50.5);
  d["initial"]["gas_velocity"] = 0.0;
  d["initial"]["oil_velocity"] = 0.0;
  return d;
}

struct Case {
  const char* name;
  json (*description)();
  bool gas_leaves, gas_enters;  ///< the gas crosses a boundary face this way in some step
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class BoundaryFlows : public ::testing::TestWithParam<Case> {};

TEST_P(BoundaryFlows, AreBookedByTheirDirection) {
  const Case& cc = GetParam();
  RealRun run(cc.description());
  ASSERT_EQ(run.error(), "");
  FlowWatch watch;
  run.services.hook(Routine::POST).after = [&](RunCall& c, StepState*) {
    if (c.rec.GLB.OITNO == OITNO_UPDATE && c.POST_FAILED == 0) watch.after_post(c.rec);
  };
  ASSERT_EQ(run.run_all(), 0) << (run.messages.lines.empty() ? "" : run.messages.lines.back().text);
  ASSERT_GT(watch.steps, 10);
  // The tables put this fluid's internal energies below their reference: the case books
  // negative energies, which only the direction of the flow can place.
  EXPECT_GT(watch.negative_flows, 0);
  EXPECT_EQ(watch.outflow_steps > 0, cc.gas_leaves);
  EXPECT_EQ(watch.inflow_steps > 0, cc.gas_enters);
  // Every booked flow carries the energy of a state the fluid had, and no energy crosses
  // where no mass does.
  EXPECT_LE(watch.worst, 1e-9) << watch.worst_at;
}

const Case CASES[] = {
    {"GasBlownDownThroughTheOutlet", blowdown_to_20_bar, true, false},
    {"GasFedAtTheInletLeavingAtTheOutlet", fed_at_5_kg_per_s, true, true},
    {"FluidPushedInAtTheOutlet", pushed_in_at_the_outlet, false, true},
};
INSTANTIATE_TEST_SUITE_P(Lines, BoundaryFlows, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace vtd::test
