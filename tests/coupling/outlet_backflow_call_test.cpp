// A liquid line whose flow reverses at its outlet, integrated window after window on the
// real path. The inlet is shut at the start: the pressure wave it sends runs to the outlet,
// reflects there, and the liquid then flows back in through the outlet. What flows back in
// is the outlet's boundary fluid, liquid here: no gas may enter the line, the liquid that
// enters carries the liquid's density, and what is written back to the host holds no gas
// either. Every window rebuilds the outlet from the host's boundary, so the later windows
// also check that the write-back and the read-back keep the boundary liquid. A second line
// holds gas next to its outlet when a liquid outlet pushes in: the outlet must offer its
// own liquid from the first step of the backflow on, not the mixture that was leaving. A
// third line is the second with an outlet whose liquid is 20 K colder than the line: the
// outlet starts with the line's fluid and must let its own in, at its own density, the
// same the cells take and the step's balance counts, so that every step keeps every
// phase's mass. The same holds of a three-phase line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>

#include "interface/step_ledger.h"
#include "status.h"
#include "support/real_run.h"

namespace vtd::test {
namespace {

using interface::RunCall;
using interface::StepState;
using nlohmann::json;

/// A heavy oil at 20 bar that holds no gas, moving at 0.93 m/s towards the outlet through
/// 2 × 50 m of 0.2 m bore; the inlet is shut from the start, the outlet held at 20 bar.
json liquid_line() {
  LineOptions line;
  line.id = "BACKFL";
  line.mass_flow = 0.0;
  line.outlet_pressure = 2.0e6;
  line.cells = {10, 10};
  line.length = {50.0, 50.0};
  line.diameter = {0.2, 0.2};
  line.initial = {{"pressure", 2.0e6},   {"temperature", 288.15}, {"gas_holdup", 0.0},
                  {"gas_velocity", 0.93}, {"oil_velocity", 0.93},  {"gas_density", 702.961},
                  {"oil_density", 768.172}};
  line.settings = {{"min_dt", 1e-4}, {"max_dt", 0.002}, {"sim_mode", 1},
                   {"phase_change", 0}, {"ienergy", 0},  {"friction_flag", 2}};
  // 2L/c is about 0.18 s: the outlet flows back in from about 0.09 s to 0.27 s.
  line.windows = {0.05, 0.1, 0.15, 0.2, 0.25, 0.3};
  json d = line_description(line);
  d["fluid"]["components"] = json::array({{{"name", "NC8"}, {"molar_mass", 114.231}, {"fraction", 0.4}},
                                          {{"name", "NC10"}, {"molar_mass", 142.285}, {"fraction", 0.4}},
                                          {{"name", "C20+"}, {"molar_mass", 282.553}, {"fraction", 0.2}}});
  return d;
}

const CPTEL_T* of_type(INSTANCE_RECORD& rec, const char* type) {
  for (int32_t n = 1; n <= rec.GLB.NCOMP; ++n)
    if (rec.CPT.CPTEL(n).CTYPE == type) return &rec.CPT.CPTEL(n);
  return nullptr;
}

/// Watches every update for the largest gas holdup of a pipe cell, and every step
/// preparation for what the outlet lets in.
struct BackflowWatch {
  int updates = 0, backflow_steps = 0;
  double most_gas = 0.0;       ///< largest new gas holdup of any pipe cell
  std::string most_gas_at;
  double gas_in = 0.0;         ///< gas mass that entered through the outlet [kg]
  int gas_offers = 0;          ///< steps in which gas could enter: the outlet's gas at the face
  double worst_density = 0.0;  ///< largest relative departure of the inflow's density from the liquid's
  double fastest_back = 0.0;   ///< largest liquid velocity into the line at the outlet [m/s]
  double worst_residual = 0.0; ///< largest share of a step's stock and inflow a phase made or lost
  std::string worst_residual_at;

  void after_post(INSTANCE_RECORD& rec) {
    ++updates;
    const interface::StepBalance b = interface::step_balance(rec.GLB, rec.GEN, rec.CPT);
    for (int32_t p = 0; p < b.phases; ++p) {
      const double share = std::abs(b.mass_residual(p)) / b.stock_and_inflow();
      if (!(share <= worst_residual)) {
        worst_residual = share;
        char at[120];
        std::snprintf(at, sizeof at, "phase %d, step %d, t %.4g s", p, rec.GLB.NSTEP + 1, rec.GLB.TIMET + rec.GLB.DELT);
        worst_residual_at = at;
      }
    }
    for (int32_t n = 1; n <= rec.GLB.NCOMP; ++n) {
      const CPTEL_T& c = rec.CPT.CPTEL(n);
      if (!(c.CTYPE == "PIPE ")) continue;
      for (int32_t i = 1; i <= c.NCELL; ++i)
        if (c.CELLS(i).ALP(2) > most_gas) {
          most_gas = c.CELLS(i).ALP(2);
          char at[120];
          std::snprintf(at, sizeof at, "pipe %d cell %d, step %d, t %.4g s", n, i, rec.GLB.NSTEP, rec.GLB.TIMET);
          most_gas_at = at;
        }
    }
  }

  /// What the outlet offers the line as the donor of the phases that enter, once the
  /// outer iteration has settled the step's velocities: every macroscopic density of
  /// both levels, the gas of the boundary's holdup (none here), the liquid at the density
  /// the step's preparation evaluated for the outlet's fluid.
  void after_outer(INSTANCE_RECORD& rec) {
    const CPTEL_T& brk = *of_type(rec, "BREAK");
    const CPTFACE_T& f = brk.FACES(1);
    const CPTCELL_T& c = brk.CELLS(1);
    for (int32_t k = 1; k <= 2; ++k) {
      if (f.VV(2) < 0.0 && (c.ARV(k) != 0.0 || c.AREV(k) != 0.0)) ++gas_offers;
      if (f.VL(2) < 0.0) {
        worst_density = std::max(worst_density, std::abs(c.ARL(k) / c.ROL(2) - 1.0));
        worst_density = std::max(worst_density, std::abs(c.AREL(k) / (c.ROL(2) * c.UL(2)) - 1.0));
      }
    }
  }

  /// The boundary flows of the step, taken with the face velocities they were computed from
  /// (positive into the outlet: a negative velocity is fluid entering the line).
  void after_preparation(INSTANCE_RECORD& rec) {
    const CPTEL_T& brk = *of_type(rec, "BREAK");
    const CPTFACE_T& f = brk.FACES(1);
    const double bmg = brk.CREAL(creal::BMG), bml = brk.CREAL(creal::BML);
    if (bmg < 0.0) gas_in -= bmg * rec.GLB.DELT;
    if (f.VL(2) < -0.05) {
      ++backflow_steps;
      fastest_back = std::max(fastest_back, -f.VL(2));
      const double density = bml / (f.VL(2) * f.FA);
      worst_density = std::max(worst_density, std::abs(density / brk.CELLS(1).ROL(2) - 1.0));
    }
  }
};

/// A line of the light condensate at rest with gas in every cell (holdup 0.3), shut at
/// its inlet, whose outlet holds liquid at 0.5 bar above the line: liquid flows in from
/// the first step, while the cell next to the outlet still holds gas.
json gassy_line_of(int phases) {
  LineOptions line;
  line.id = phases == 3 ? "BACKF3" : "BACKFG";
  line.phases = phases;
  line.mass_flow = 0.0;
  line.outlet_pressure = 5.05e6;
  line.cells = {5, 5};
  line.length = {50.0, 50.0};
  line.diameter = {0.2, 0.2};
  line.initial["gas_holdup"] = 0.3;
  line.initial["gas_velocity"] = 0.0;
  line.initial["oil_velocity"] = 0.0;
  if (phases == 3) {
    line.initial["water_holdup"] = 0.1;
    line.initial["water_velocity"] = 0.0;
  }
  line.settings = {{"min_dt", 1e-4}, {"max_dt", 0.01}, {"sim_mode", 1}, {"phase_change", 0}, {"ienergy", 1}};
  line.windows = {0.5, 1.0};
  json d = line_description(line);
  d["boundaries"][1]["schedule"][0]["gas_holdup"] = 0.0;
  if (phases == 3) d["boundaries"][1]["schedule"][0]["water_holdup"] = 0.0;
  return d;
}
json gassy_line() { return gassy_line_of(2); }

/// The gassy line with an outlet whose liquid is 20 K colder than the line (300 K).
json gassy_line_cold_outlet() {
  json d = gassy_line();
  d["boundaries"][1]["schedule"][0]["temperature"] = 280.0;
  return d;
}

/// The same in three phases, with water in the line too (0.1) and oil alone at the outlet.
/// A three-phase outlet lets its gas in with its oil (its void fraction is 1 whatever the
/// file gives).
json three_phase_line_cold_outlet() {
  json d = gassy_line_of(3);
  d["boundaries"][1]["schedule"][0]["temperature"] = 280.0;
  return d;
}

struct Case {
  const char* name;
  json (*description)();
  bool liquid_line;  ///< no gas anywhere: none may appear either
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class OutletBackflow : public ::testing::TestWithParam<Case> {};

TEST_P(OutletBackflow, WhatEntersIsTheOutletsLiquid) {
  const Case& cc = GetParam();
  RealRun run(cc.description());
  ASSERT_EQ(run.error(), "");
  BackflowWatch watch;
  run.services.hook(Routine::POST).after = [&](RunCall& c, StepState*) {
    if (c.rec.GLB.OITNO == OITNO_UPDATE && c.POST_FAILED == 0) watch.after_post(c.rec);
  };
  run.services.hook(Routine::HOUT).after = [&](RunCall& c, StepState*) {
    if (!status::failed()) watch.after_outer(c.rec);
  };
  // A repeated attempt keeps the boundary flows of the failed one.
  run.services.hook(Routine::PREP1D).after = [&](RunCall& c, StepState*) {
    if (c.rec.GLB.OITNO_PREV != OITNO_REPEAT && !status::failed()) watch.after_preparation(c.rec);
  };
  for (std::size_t k = 1; k <= run.windows(); ++k) {
    ASSERT_EQ(run.run_window(k), 0) << "window " << k << ": "
                                   << (run.messages.lines.empty() ? "" : run.messages.lines.back().text);
    // What the host receives: the outlet's own boundary keeps the liquid it was given,
    // its holdups adding up to 1; a liquid line holds no gas in any element (the inlet's
    // own mixture holds the table's equilibrium trace, about 1e-8).
    const host::Fluid& outlet = *run.loaded().schedules.at(1).record->fluid;
    EXPECT_EQ(outlet.phase[0].holdup, 0.0) << "window " << k;
    EXPECT_EQ(outlet.phase[0].holdup + outlet.phase[1].holdup, 1.0) << "window " << k;
    if (!cc.liquid_line) continue;
    for (const host::Unit& u : run.network().units)
      for (const host::ChainElement* e : u.main)
        EXPECT_LE(e->fluid->phase[0].holdup, 1e-6) << u.name << " element " << e->position << ", window " << k;
  }
  // The liquid did flow in at the outlet, and for many steps.
  EXPECT_GT(watch.fastest_back, 0.05);
  EXPECT_GT(watch.backflow_steps, 20);
  // No gas entered, and the liquid that did is the boundary's, at its density, from the
  // first step of the backflow on.
  EXPECT_EQ(watch.gas_in, 0.0);
  EXPECT_EQ(watch.gas_offers, 0);
  EXPECT_LT(watch.worst_density, 1e-9);
  // Every step keeps each phase's mass: what the cells took through the outlet is what the
  // balance counts the outlet gave.
  EXPECT_LE(watch.worst_residual, 1e-12) << watch.worst_residual_at;
  if (cc.liquid_line) {
    EXPECT_LE(watch.most_gas, 1e-6) << watch.most_gas_at;
  }
  std::printf("[ %s ] %d updates, %d with inflow at the outlet (up to %.3f m/s); largest gas holdup %.3g (%s)\n",
              cc.name, watch.updates, watch.backflow_steps, watch.fastest_back, watch.most_gas,
              watch.most_gas_at.c_str());
}

TEST(OutletBackflow, ThreePhasesEnterKeepingEveryPhasesMass) {
  RealRun run(three_phase_line_cold_outlet());
  ASSERT_EQ(run.error(), "");
  BackflowWatch watch;
  run.services.hook(Routine::POST).after = [&](RunCall& c, StepState*) {
    if (c.rec.GLB.OITNO == OITNO_UPDATE && c.POST_FAILED == 0) watch.after_post(c.rec);
  };
  run.services.hook(Routine::PREP1D).after = [&](RunCall& c, StepState*) {
    if (c.rec.GLB.OITNO_PREV != OITNO_REPEAT && !status::failed()) watch.after_preparation(c.rec);
  };
  ASSERT_EQ(run.run_all(), 0) << (run.messages.lines.empty() ? "" : run.messages.lines.back().text);
  EXPECT_GT(watch.backflow_steps, 20);
  EXPECT_GT(watch.gas_in, 0.0);
  EXPECT_LE(watch.worst_residual, 1e-12) << watch.worst_residual_at;
}

const Case CASES[] = {
    {"OilLineShutAtItsInlet", liquid_line, true},
    {"GasByTheOutletLiquidPushedIn", gassy_line, false},
    {"GasByTheOutletColderLiquidPushedIn", gassy_line_cold_outlet, false},
};
INSTANTIATE_TEST_SUITE_P(Lines, OutletBackflow, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace vtd::test
