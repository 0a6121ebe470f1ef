// The post-solution update on the real path: whole host calls with the production builder,
// initialisation, step preparation, hydraulic passes and update, watched around POST.
//
// - Conservation. In a closed line (both ends inlets at zero mass flow, no phase change)
//   that sloshes, the stabiliser's donor-cell equations telescope: summed over the cells,
//   the new macroscopic densities hold exactly the mass and energy of the state the update
//   received, Σ VOL·Y = Σ VOL·B, per phase. A phase that disappears from a cell hands its
//   mass and energy to another phase, so in a step where that may have happened only the
//   sum over the phases is conserved.
// - Walls. One implicit conduction step stores in the wall what flows in from the fluid
//   less what leaves to the ambient: 2π·DX·Σ C_k (TWN − TWO) = (QWCIN − QWCOUT)·Δt. A
//   one-node wall balances per unit inner area with its outside exchange scaled by its
//   outer-area factor a, so there the outflow counts a times.
// - Friction. A steady horizontal liquid line loses ρ·FWALL·v²·L/HD of pressure, FWALL
//   being the closures' wall-friction coefficient at the line's Reynolds number.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "post/cell_update.h"
#include "prep/closure/wall_friction.h"
#include "status.h"
#include "support/real_run.h"

namespace vtd::test {
namespace {

using interface::RunCall;
using interface::StepState;
using nlohmann::json;

constexpr int GAS = 0, OIL = 1, WATER = 2;
constexpr int MASS = 0, ENERGY = 1;

bool flowing(const CPTEL_T& c) {
  return c.CTYPE == "PIPE " || c.CTYPE == "VALVE" || c.CTYPE == "TEE  " || c.CTYPE == "SEPAR";
}

/// Σ VOL·q over the cells of the flowing components, per phase and quantity, with the
/// sum of the magnitudes as the scale against which rounding is judged.
struct Totals {
  double value[3][2] = {};
  double scale[3][2] = {};
  void add(int phase, int quantity, double x) {
    value[phase][quantity] += x;
    scale[phase][quantity] += std::abs(x);
  }
};

template <class F>
Totals sum_cells(INSTANCE_RECORD& rec, F&& per_cell) {
  Totals t;
  for (int32_t n = 1; n <= rec.GLB.NCOMP; ++n) {
    CPTEL_T& c = rec.CPT.CPTEL(n);
    if (!flowing(c)) continue;
    for (int32_t i = 1; i <= c.NCELL; ++i) per_cell(c.CELLS(i), t);
  }
  return t;
}

/// The basic values B of the stabiliser: what the new primitive state holds.
Totals basic_totals(INSTANCE_RECORD& rec) {
  const bool three = rec.GLB.THREE_PHASE != 0;
  return sum_cells(rec, [three](const CPTCELL_T& x, Totals& t) {
    const double gas = x.ALP(2) * x.ROV(2);
    const double oil = (three ? x.PHASE3->OILALP(2) : 1.0 - x.ALP(2)) * x.ROL(2);
    t.add(GAS, MASS, x.VOL * gas);
    t.add(GAS, ENERGY, x.VOL * gas * x.UV(2));
    t.add(OIL, MASS, x.VOL * oil);
    t.add(OIL, ENERGY, x.VOL * oil * x.UL(2));
    if (three) {
      const CPTCELL_PHASE3_T& w = *x.PHASE3;
      const double water = (1.0 - x.ALP(2) - w.OILALP(2)) * w.ROWAT(2);
      t.add(WATER, MASS, x.VOL * water);
      t.add(WATER, ENERGY, x.VOL * water * w.UWAT(2));
    }
  });
}

/// The new macroscopic densities Y the update leaves.
Totals new_totals(INSTANCE_RECORD& rec) {
  const bool three = rec.GLB.THREE_PHASE != 0;
  return sum_cells(rec, [three](const CPTCELL_T& x, Totals& t) {
    t.add(GAS, MASS, x.VOL * x.ARV(2));
    t.add(GAS, ENERGY, x.VOL * x.AREV(2));
    t.add(OIL, MASS, x.VOL * x.ARL(2));
    t.add(OIL, ENERGY, x.VOL * x.AREL(2));
    if (three) {
      t.add(WATER, MASS, x.VOL * x.PHASE3->ARW(2));
      t.add(WATER, ENERGY, x.VOL * x.PHASE3->AREW(2));
    }
  });
}

/// A disappearance merge leaves the vanished phase with mass and energy exactly 0; a cell
/// without such a phase had no merge.
bool merge_possible(INSTANCE_RECORD& rec) {
  const bool three = rec.GLB.THREE_PHASE != 0;
  for (int32_t n = 1; n <= rec.GLB.NCOMP; ++n) {
    CPTEL_T& c = rec.CPT.CPTEL(n);
    if (!flowing(c)) continue;
    for (int32_t i = 1; i <= c.NCELL; ++i) {
      const CPTCELL_T& x = c.CELLS(i);
      if ((x.ARV(2) == 0.0 && x.AREV(2) == 0.0) || (x.ARL(2) == 0.0 && x.AREL(2) == 0.0)) return true;
      if (three && x.PHASE3->ARW(2) == 0.0 && x.PHASE3->AREW(2) == 0.0) return true;
    }
  }
  return false;
}

const char* const PHASE_NAME[3] = {"gas", "oil", "water"};
const char* const QUANTITY_NAME[2] = {"mass", "energy"};

/// Watches every normal-mode POST that is accepted: the totals of the state it received
/// against the totals it leaves.
struct ConservationWatch {
  int phases = 2;
  int checked = 0;       ///< accepted steps compared
  int merge_steps = 0;   ///< of those, steps compared on the sum of the phases
  int repeated = 0;      ///< normal-mode updates that failed the attempt
  double worst = 0.0;    ///< largest relative mismatch seen
  double fastest = 0.0;  ///< largest phase velocity on a face [m/s]: the line did slosh
  std::vector<std::string> faults;
  Totals received, first, last;

  void attach(RealRun& run, int phase_count) {
    phases = phase_count;
    run.services.hook(Routine::POST).before = [this](RunCall& call, StepState*) {
      if (call.rec.GLB.OITNO == -1) received = basic_totals(call.rec);
      return true;
    };
    run.services.hook(Routine::POST).after = [this](RunCall& call, StepState*) { after_post(call); };
  }

  void mismatch(const std::string& what, double y, double b, double scale, const GLB_T& glb) {
    const double rel = std::abs(y - b) / scale;
    worst = std::max(worst, rel);
    if (rel > 1e-12 && faults.size() < 5) {
      char line[200];
      std::snprintf(line, sizeof line, "step %d, t %.6g: %s %.17g after the update, %.17g received (%.2e)",
                    glb.NSTEP, glb.TIMET, what.c_str(), y, b, rel);
      faults.emplace_back(line);
    }
  }

  void after_post(RunCall& call) {
    INSTANCE_RECORD& rec = call.rec;
    if (rec.GLB.OITNO != -1) return;  // repeat mode restores, it does not transport
    if (call.POST_FAILED != 0 || status::failed()) {
      ++repeated;
      return;
    }
    const Totals y = new_totals(rec);
    if (checked == 0) first = received;
    last = y;
    ++checked;
    if (merge_possible(rec)) {
      ++merge_steps;
      for (int q = MASS; q <= ENERGY; ++q) {
        double ys = 0.0, bs = 0.0, scale = 0.0;
        for (int p = 0; p < phases; ++p) {
          ys += y.value[p][q];
          bs += received.value[p][q];
          scale += received.scale[p][q];
        }
        mismatch(std::string("sum of the phases' ") + QUANTITY_NAME[q], ys, bs, scale, rec.GLB);
      }
    } else {
      for (int p = 0; p < phases; ++p)
        for (int q = MASS; q <= ENERGY; ++q)
          mismatch(std::string(PHASE_NAME[p]) + " " + QUANTITY_NAME[q], y.value[p][q], received.value[p][q],
                   received.scale[p][q], rec.GLB);
    }
    for (int32_t n = 1; n <= rec.GLB.NCOMP; ++n) {
      CPTEL_T& c = rec.CPT.CPTEL(n);
      if (!flowing(c)) continue;
      for (int32_t i = 1; i <= c.NCELL + 1; ++i)
        fastest = std::max({fastest, std::abs(c.FACES(i).VV(2)), std::abs(c.FACES(i).VL(2))});
    }
  }

  /// Relative change of a phase's mass over the run: the last update's new densities
  /// against the state the first update received.
  [[nodiscard]] double drift(int p) const { return (last.value[p][MASS] - first.value[p][MASS]) / first.value[p][MASS]; }
};

CPTEL_T* pipe(INSTANCE_RECORD& rec, int k) {
  int seen = 0;
  for (int32_t n = 1; n <= rec.GLB.NCOMP; ++n)
    if (rec.CPT.CPTEL(n).CTYPE == "PIPE " && ++seen == k) return &rec.CPT.CPTEL(n);
  return nullptr;
}

/// A closed line that sloshes: P1 starts at a higher pressure than P2, and P2 rises.
LineSpec closed_line(int phases) {
  LineSpec spec;
  spec.id = phases == 3 ? "CLOSE3" : "CLOSE2";
  spec.phases = phases;
  spec.closed = true;
  spec.cells = {8, 8};
  spec.length = {80.0, 80.0};
  spec.diameter = {0.2, 0.2};
  spec.sine = {0.0, 0.3};
  spec.initial = {{"pressure", 5.0e6},   {"temperature", 300.0},  {"gas_holdup", 0.5},
                  {"water_holdup", phases == 3 ? 0.2 : 0.0},      {"gas_velocity", 0.0},
                  {"oil_velocity", 0.0}, {"water_velocity", 0.0}, {"gas_density", 40.0},
                  {"oil_density", 600.0}, {"water_density", 1000.0}};
  spec.settings = {{"min_dt", 1e-3}, {"max_dt", 0.5}, {"sim_mode", 1}, {"phase_change", 0}, {"ienergy", 1}};
  spec.windows = {10.0, 20.0};
  return spec;
}

/// The line's description with its mole fractions brought to a sum of 1 (the water of a
/// three-phase line is added on top of the two-phase fluid).
json described(const LineSpec& spec) {
  json d = line_description(spec);
  double sum = 0.0;
  for (const json& c : d["fluid"]["components"]) sum += c["fraction"].get<double>();
  for (json& c : d["fluid"]["components"]) c["fraction"] = c["fraction"].get<double>() / sum;
  return d;
}

/// The description with P1 starting 0.3 MPa above P2: the imbalance that drives the slosh.
json with_pressure_step(json description) {
  description["units"][0]["initial"] = {{"pressure", json::array({5.3e6, 5.2e6})}};
  return description;
}

// ---- conservation of the closed line ----

class ClosedLine : public ::testing::TestWithParam<int> {};

TEST_P(ClosedLine, EveryStepKeepsEachPhasesMassAndEnergy) {
  const int phases = GetParam();
  RealRun run(with_pressure_step(described(closed_line(phases))));
  ASSERT_EQ(run.error(), "");
  ConservationWatch watch;
  watch.attach(run, phases);
  for (std::size_t k = 1; k <= run.windows(); ++k) {
    ASSERT_EQ(run.run_window(k), 0) << "window " << k << ": "
                                   << (run.messages.lines.empty() ? "" : run.messages.lines.back().text);
    // The telescoping needs one swept volume per face: the same area on both sides of the
    // junction, and no flow through the closed ends.
    INSTANCE_RECORD& rec = run.record();
    CPTEL_T& p1 = *pipe(rec, 1);
    CPTEL_T& p2 = *pipe(rec, 2);
    ASSERT_EQ(p1.FACES(p1.NCELL + 1).FA, p2.FACES(1).FA);
    for (const CPTFACE_T* f : {&p1.FACES(1), &p2.FACES(p2.NCELL + 1)}) {
      EXPECT_EQ(f->VV(2), 0.0);
      EXPECT_EQ(f->VL(2), 0.0);
    }
  }
  EXPECT_GT(watch.checked, 40);
  EXPECT_GT(watch.fastest, 0.05) << "the line did not slosh";
  EXPECT_TRUE(watch.faults.empty()) << watch.faults.size() << " mismatches, first: " << watch.faults.front();
  std::printf("[ closed line, %d phases ] %d steps (%d on the phase sum, %d repeated), worst %.2e; run drift of mass:",
              phases, watch.checked, watch.merge_steps, watch.repeated, watch.worst);
  for (int p = 0; p < phases; ++p) std::printf(" %s %+.3e", PHASE_NAME[p], watch.drift(p));
  std::printf("\n");
}

INSTANTIATE_TEST_SUITE_P(Phases, ClosedLine, ::testing::Values(2, 3),
                         [](const ::testing::TestParamInfo<int>& i) { return std::to_string(i.param) + "Phases"; });

}  // namespace
}  // namespace vtd::test
