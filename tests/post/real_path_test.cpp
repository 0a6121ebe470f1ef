// The post-solution update on the real path: whole host calls with the production builder,
// initialisation, step preparation, hydraulic passes and update, watched around POST.
//
// - Conservation. In a closed line (both ends inlets at zero mass flow, no phase change)
//   that sloshes, the stabiliser carries each phase's mass from cell to cell by donor-cell
//   transport whose fluxes telescope: summed over the cells, the new macroscopic densities
//   hold exactly the mass the step started with, Σ VOL·Y = Σ VOL·Y°, per phase, however far
//   the hydraulic solution's own state has moved. A phase that disappears from a cell hands
//   its mass to another phase, so in a step where that may have happened only the sum over
//   the phases is conserved. What the host reads back (holdup × density of the written
//   state) stays within 1e-4 of the start over the run.
// - Walls. One implicit conduction step stores in the wall what flows in from the fluid
//   less what leaves to the ambient: 2π·DX·Σ C_k (TWN − TWO) = (QWCIN − QWCOUT)·Δt. A
//   one-node wall balances per unit inner area with its outside exchange scaled by its
//   outer-area factor a, so there the outflow counts a times.
// - Friction. A steady horizontal liquid line loses ρ·FWALL·v²·L/HD of pressure, FWALL
//   being the closures' wall-friction coefficient at the line's Reynolds number.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "post/cell_update.h"
#include "prep/closure/friction.h"
#include "prep/closure/wall_friction.h"
#include "prep/wall_friction.h"
#include "status.h"
#include "support/real_run.h"

namespace vtd::test {
namespace {

using interface::RunCall;
using interface::StepState;
using nlohmann::json;

constexpr int GAS = 0, OIL = 1, WATER = 2;
constexpr int MASS = 0;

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

/// The mass the step starts from: the old macroscopic densities.
Totals old_totals(INSTANCE_RECORD& rec) {
  const bool three = rec.GLB.THREE_PHASE != 0;
  return sum_cells(rec, [three](const CPTCELL_T& x, Totals& t) {
    t.add(GAS, MASS, x.VOL * x.ARV(1));
    t.add(OIL, MASS, x.VOL * x.ARL(1));
    if (three) t.add(WATER, MASS, x.VOL * x.PHASE3->ARW(1));
  });
}

/// The mass of the primitive state: holdup × density, as the host reads it back.
Totals state_totals(INSTANCE_RECORD& rec) {
  const bool three = rec.GLB.THREE_PHASE != 0;
  return sum_cells(rec, [three](const CPTCELL_T& x, Totals& t) {
    t.add(GAS, MASS, x.VOL * x.ALP(2) * x.ROV(2));
    t.add(OIL, MASS, x.VOL * (three ? x.PHASE3->OILALP(2) : 1.0 - x.ALP(2)) * x.ROL(2));
    if (three) {
      const CPTCELL_PHASE3_T& w = *x.PHASE3;
      t.add(WATER, MASS, x.VOL * (1.0 - x.ALP(2) - w.OILALP(2)) * w.ROWAT(2));
    }
  });
}

/// The new macroscopic densities Y the update leaves.
Totals new_totals(INSTANCE_RECORD& rec) {
  const bool three = rec.GLB.THREE_PHASE != 0;
  return sum_cells(rec, [three](const CPTCELL_T& x, Totals& t) {
    t.add(GAS, MASS, x.VOL * x.ARV(2));
    t.add(OIL, MASS, x.VOL * x.ARL(2));
    if (three) t.add(WATER, MASS, x.VOL * x.PHASE3->ARW(2));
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
  /// Where the run drift arises, per phase mass: what a step starts from against what the
  /// update before it left, within a host call and across the calls (the state written to
  /// the host and read back).
  double within_calls[3] = {}, across_calls[3] = {};
  bool new_call = true;

  void attach(RealRun& run, int phase_count) {
    phases = phase_count;
    run.services.hook(Routine::CDSINP).after = [this](RunCall&, StepState*) { new_call = true; };
    run.services.hook(Routine::POST).before = [this](RunCall& call, StepState*) {
      if (call.rec.GLB.OITNO == OITNO_UPDATE) received = old_totals(call.rec);
      return true;
    };
    run.services.hook(Routine::POST).after = [this](RunCall& call, StepState*) { after_post(call); };
  }

  void mismatch(const std::string& what, double y, double b, double scale, const GLB_T& glb) {
    const double rel = std::abs(y - b) / scale;
    worst = std::max(worst, rel);
    if (rel > 1e-12 && faults.size() < 5) {
      char line[200];
      std::snprintf(line, sizeof line, "step %d, t %.6g: %s %.17g after the update, %.17g at the start (%.2e)",
                    glb.NSTEP, glb.TIMET, what.c_str(), y, b, rel);
      faults.emplace_back(line);
    }
  }

  void after_post(RunCall& call) {
    INSTANCE_RECORD& rec = call.rec;
    if (rec.GLB.OITNO != OITNO_UPDATE) return;  // repeat mode restores, it does not transport
    if (call.POST_FAILED != 0 || status::failed()) {
      ++repeated;
      return;
    }
    const Totals y = new_totals(rec);
    if (checked == 0) first = received;
    for (int p = 0; p < phases && checked > 0; ++p)
      (new_call ? across_calls : within_calls)[p] += (received.value[p][MASS] - last.value[p][MASS]) / first.value[p][MASS];
    new_call = false;
    last = y;
    ++checked;
    if (merge_possible(rec)) {
      ++merge_steps;
      double ys = 0.0, bs = 0.0, scale = 0.0;
      for (int p = 0; p < phases; ++p) {
        ys += y.value[p][MASS];
        bs += received.value[p][MASS];
        scale += received.scale[p][MASS];
      }
      mismatch("sum of the phases' mass", ys, bs, scale, rec.GLB);
    } else {
      for (int p = 0; p < phases; ++p)
        mismatch(std::string(PHASE_NAME[p]) + " mass", y.value[p][MASS], received.value[p][MASS],
                 received.scale[p][MASS], rec.GLB);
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
LineOptions closed_line(int phases) {
  LineOptions line;
  line.id = phases == 3 ? "CLOSE3" : "CLOSE2";
  line.phases = phases;
  line.closed = true;
  line.cells = {8, 8};
  line.length = {80.0, 80.0};
  line.diameter = {0.2, 0.2};
  line.sine = {0.0, 0.3};
  line.initial = {{"pressure", 5.0e6},   {"temperature", 300.0},  {"gas_holdup", 0.5},
                  {"water_holdup", phases == 3 ? 0.2 : 0.0},      {"gas_velocity", 0.0},
                  {"oil_velocity", 0.0}, {"water_velocity", 0.0}, {"gas_density", 40.0},
                  {"oil_density", 600.0}, {"water_density", 1000.0}};
  line.settings = {{"min_dt", 1e-3}, {"max_dt", 0.5}, {"sim_mode", 1}, {"phase_change", 0}, {"ienergy", 1}};
  line.windows = {10.0, 20.0};
  return line;
}

/// The line's description with its mole fractions brought to a sum of 1 (the water of a
/// three-phase line is added on top of the two-phase fluid).
json described(const LineOptions& line) {
  json d = line_description(line);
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

struct ClosedCase {
  const char* name;
  int phases;
  bool gas_riser;  ///< P2 a riser filled with gas alone: cells where the liquid phases are absent
};

class ClosedLine : public ::testing::TestWithParam<ClosedCase> {};

TEST_P(ClosedLine, EveryStepKeepsEachPhasesMass) {
  const ClosedCase& cc = GetParam();
  LineOptions line = closed_line(cc.phases);
  if (cc.gas_riser) line.sine = {0.0, 1.0};
  json description = with_pressure_step(described(line));
  if (cc.gas_riser) description["units"][1]["initial"] = {{"gas_holdup", 1.0}, {"water_holdup", 0.0}};
  RealRun run(description);
  ASSERT_EQ(run.error(), "");
  ConservationWatch watch;
  watch.attach(run, cc.phases);
  Totals start;
  for (std::size_t k = 1; k <= run.windows(); ++k) {
    ASSERT_EQ(run.run_window(k), 0) << "window " << k << ": "
                                   << (run.messages.lines.empty() ? "" : run.messages.lines.back().text);
    if (k == 1) start = watch.first;
    // What the window leaves for the host: holdup × density of the written state.
    const Totals written = state_totals(run.record());
    for (int p = 0; p < cc.phases; ++p)
      EXPECT_NEAR(written.value[p][MASS], start.value[p][MASS], 1e-4 * start.value[p][MASS])
          << PHASE_NAME[p] << " mass written back at the end of window " << k;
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
  // Gas alone in the riser's cells: the disappearance rule runs there, so those steps are
  // held to the sum of the phases.
  if (cc.gas_riser) {
    EXPECT_GT(watch.merge_steps, 0);
  } else {
    EXPECT_EQ(watch.merge_steps, 0);
  }
  EXPECT_TRUE(watch.faults.empty()) << watch.faults.size() << " mismatches, first: " << watch.faults.front();
  std::printf("[ %s ] %d steps (%d on the phase sum, %d repeated), worst %.2e; run drift of mass:", cc.name,
              watch.checked, watch.merge_steps, watch.repeated, watch.worst);
  for (int p = 0; p < cc.phases; ++p)
    std::printf(" %s %+.3e (steps %+.3e, between calls %+.3e)", PHASE_NAME[p], watch.drift(p), watch.within_calls[p],
                watch.across_calls[p]);
  std::printf("\n");
}

constexpr ClosedCase CLOSED_CASES[] = {
    {"TwoPhases", 2, false},
    {"ThreePhases", 3, false},
    {"GasRiserTwoPhases", 2, true},
    {"GasRiserThreePhases", 3, true},
};
INSTANTIATE_TEST_SUITE_P(Sloshing, ClosedLine, ::testing::ValuesIn(CLOSED_CASES),
                         [](const ::testing::TestParamInfo<ClosedCase>& i) { return std::string(i.param.name); });

// ---- a tee fed through its side ----

/// The closed line with a tee T1 between P1 and P2 and a third pipe P3 on the tee's side,
/// joined by its left end; every far end is an inlet at zero mass flow. P3 starts 0.3 MPa
/// above the rest, so its fluid enters the tee through the side face and divides into P1
/// and P2. The first inlet, the one on the unit listed first, starts the ordering walk,
/// and with it the tee's layout of owned junctions.
json closed_tee(int phases, const char* first_inlet) {
  LineOptions line = closed_line(phases);
  line.id = phases == 3 ? "CTEE3P" : "CTEE2P";
  line.sine = {0.0, 0.0};
  json d = described(line);
  const json p1 = d["units"][0], p2 = d["units"][1];
  json p3 = p2;
  p3["name"] = "P3";
  p3["initial"] = {{"pressure", 5.3e6}};
  json tee = {{"name", "T1"}, {"type", "TJunction"}, {"diameter", p1["diameter"]}};
  // The walk starts from the inlet of the unit listed first.
  const std::string first(first_inlet);
  if (first == "P1.left") d["units"] = json::array({p1, tee, p2, p3});
  if (first == "P2.right") d["units"] = json::array({p2, tee, p1, p3});
  if (first == "P3.right") d["units"] = json::array({p3, tee, p1, p2});
  d["connections"] = json::array({json::array({"P1.right", "T1.left"}), json::array({"T1.right", "P2.left"}),
                                  json::array({"T1.side", "P3.left"})});
  d["boundaries"] = json::array();
  for (const char* end : {"P1.left", "P2.right", "P3.right"})
    d["boundaries"].push_back({{"at", end}, {"kind", "inlet"}, {"schedule", json::array({{{"mass_flow", 0.0}}})}});
  d["windows"] = json::array({10.0});
  return d;
}

struct SideFedCase {
  const char* name;
  int phases;
  const char* first_inlet;
  std::array<int32_t, 3> flags;  ///< the tee's end flags: left, right, side
};

class SideFedTee : public ::testing::TestWithParam<SideFedCase> {};

TEST_P(SideFedTee, EveryStepKeepsEachPhasesMass) {
  // What the side branch gives up through its end face is what the tee's cell receives:
  // with the inflow through a side face left out of the tee's equation, every step would
  // lose it.
  const SideFedCase& sc = GetParam();
  RealRun run(closed_tee(sc.phases, sc.first_inlet));
  ASSERT_EQ(run.error(), "");
  ConservationWatch watch;
  watch.attach(run, sc.phases);
  const CPTEL_T* tee = nullptr;
  double side_inflow[3] = {};  // largest velocity into the tee through its side, per phase
  run.services.hook(Routine::POST).after = [&, previous = run.services.hook(Routine::POST).after](
                                               RunCall& call, StepState* step) {
    previous(call, step);
    for (int32_t n = 1; n <= call.rec.GLB.NCOMP; ++n) {
      const CPTEL_T& c = call.rec.CPT.CPTEL(n);
      if (c.CTYPE != "TEE  ") continue;
      tee = &c;
      const CPTFACE_T& f = c.FACES(c.NCMAIN() + 2);
      side_inflow[GAS] = std::max(side_inflow[GAS], -f.VV(2));
      side_inflow[OIL] = std::max(side_inflow[OIL], -f.VL(2));
      if (sc.phases == 3) side_inflow[WATER] = std::max(side_inflow[WATER], -f.PHASE3->VW(2));
    }
  };
  for (std::size_t k = 1; k <= run.windows(); ++k)
    ASSERT_EQ(run.run_window(k), 0) << "window " << k << ": "
                                   << (run.messages.lines.empty() ? "" : run.messages.lines.back().text);
  ASSERT_NE(tee, nullptr);
  EXPECT_EQ(tee->IENDT(1), sc.flags[0]);
  EXPECT_EQ(tee->IENDT(2), sc.flags[1]);
  EXPECT_EQ(tee->IENDT(3), sc.flags[2]);
  EXPECT_GT(watch.checked, 20);
  for (int p = 0; p < sc.phases; ++p) EXPECT_GT(side_inflow[p], 0.05) << PHASE_NAME[p] << " never entered through the side";
  EXPECT_EQ(watch.merge_steps, 0);
  EXPECT_TRUE(watch.faults.empty()) << watch.faults.size() << " mismatches, first: " << watch.faults.front();
  std::printf("[ %s ] %d steps, worst %.2e, side inflow gas %.3g oil %.3g water %.3g m/s\n", sc.name, watch.checked,
              watch.worst, side_inflow[GAS], side_inflow[OIL], side_inflow[WATER]);
}

constexpr SideFedCase SIDE_FED_CASES[] = {
    {"TeeOwnsItsSideTwoPhases", 2, "P1.left", {-1, 1, 1}},
    {"TeeOwnsItsSideThreePhases", 3, "P1.left", {-1, 1, 1}},
    {"TeeOwnsItsLeftTwoPhases", 2, "P2.right", {1, -1, 1}},
    {"TeeOwnsItsLeftThreePhases", 3, "P2.right", {1, -1, 1}},
    {"BranchOwnsTheSideTwoPhases", 2, "P3.right", {1, 1, -1}},
    {"BranchOwnsTheSideThreePhases", 3, "P3.right", {1, 1, -1}},
};
INSTANTIATE_TEST_SUITE_P(Merging, SideFedTee, ::testing::ValuesIn(SIDE_FED_CASES),
                         [](const ::testing::TestParamInfo<SideFedCase>& i) { return std::string(i.param.name); });

// ---- heat stored in the walls ----

/// Heat capacity of wall node k of a cell per radian and unit length [J/(K m rad)]: the
/// outer half of layer k − 1 and the inner half of layer k (n nodes at the layer bounds).
double node_capacity(const CPTCELL_T& c, int32_t k, int32_t n) {
  double cap = 0.0;
  if (k > 1) {
    const int32_t l = k - 1;  // outer half: from the layer's middle to its outer radius
    cap += c.DR(l) / 2.0 * (c.RWN(k) - c.DR(l) / 4.0) * c.ROW(l) * c.CPW(l);
  }
  if (k < n) cap += c.DR(k) / 2.0 * (c.RWN(k) + c.DR(k) / 4.0) * c.ROW(k) * c.CPW(k);
  return cap;
}

/// Checks every accepted update: the heat each walled component stored in the step
/// against its heat flows QWCIN (QTOWALL) and QWCOUT (QTOAMB), to 1e-9 of the flows.
///
/// The stored heat is a difference of absolute temperatures, TWN − TWO, each known to
/// half a unit in the last place: a wall of capacity C at 300 K cannot show a heat finer
/// than about C·300 K·2.2e-16. In the first steps of a window (1 ms, a wall still at the
/// ambient temperature) the flows of a step are below 1e9 times that, so 1e-9 of them is
/// not representable; those steps are held to the representation itself: the mismatch
/// must stay below the heat of one unit in the last place of every node, before and after.
struct WallWatch {
  int layered = 0, one_node = 0;  ///< component-steps held to 1e-9 of the flows
  int unresolved = 0;             ///< component-steps held to the representation
  double worst = 0.0;             ///< largest mismatch over the flows, of the steps held to 1e-9
  double worst_unresolved = 0.0;  ///< largest mismatch over the representation limit
  double stored_max = 0.0;        ///< largest |stored heat| of a step [J]
  double flow_max = 0.0;          ///< largest |QWCIN| [W]
  std::vector<std::string> faults;

  void check(RunCall& call) {
    INSTANCE_RECORD& rec = call.rec;
    if (rec.GLB.OITNO != OITNO_UPDATE || call.POST_FAILED != 0 || status::failed()) return;
    const double dt = rec.GLB.DELT_WALL;
    for (int32_t n = 1; n <= rec.GLB.NCOMP; ++n) {
      CPTEL_T& comp = rec.CPT.CPTEL(n);
      if (!flowing(comp) || comp.NWALL < 1) continue;
      const int32_t nw = comp.NWALL;
      double stored = 0.0;     // [J]
      double resolution = 0.0;  // heat of one unit in the last place of every node temperature [J]
      double a = 0.0;           // outer-area factor of a one-node wall
      bool uniform = true;
      auto add = [&](double capacity, double twn, double two) {
        stored += capacity * (twn - two);
        resolution += capacity * (std::abs(twn) + std::abs(two)) * 2.220446049250313e-16;
      };
      for (int32_t i = 1; i <= comp.NCELL && uniform; ++i) {
        const CPTCELL_T& c = comp.CELLS(i);
        if (nw == 1) {
          // Per unit inner area: C = DR (2 + DR/r) / 2 ρ cp, the layer's annulus over 2π r.
          const double r = c.RWN(1), dr = c.DR(1);
          const double cap = dr * (2.0 + dr / r) / 2.0 * c.ROW(1) * c.CPW(1);
          add(post::TWO_PI * r * c.DX * cap, c.TWN(1), c.TWO(1));
          const double ai = 1.0 + dr / r;
          uniform = i == 1 || ai == a;  // one a for the component's QWCOUT
          a = ai;
        } else {
          uniform = c.NWN == nw;  // a cell with fewer nodes holds its outer ones at TOL
          for (int32_t k = 1; k <= nw; ++k)
            add(post::TWO_PI * c.DX * node_capacity(c, k, nw), c.TWN(k), c.TWO(k));
        }
      }
      if (!uniform) continue;
      const double q_in = comp.QTOWALL(), q_out = (nw == 1 ? a : 1.0) * comp.QTOAMB();
      const double expected = (q_in - q_out) * dt;
      const double scale = (std::abs(q_in) + std::abs(q_out)) * dt;
      const double off = std::abs(stored - expected);
      stored_max = std::max(stored_max, std::abs(stored));
      flow_max = std::max(flow_max, std::abs(q_in));
      bool ok = true;
      if (1e-9 * scale >= 10.0 * resolution) {
        ++(nw == 1 ? one_node : layered);
        worst = std::max(worst, off / scale);
        ok = off <= 1e-9 * scale;
      } else {
        ++unresolved;
        worst_unresolved = std::max(worst_unresolved, off / resolution);
        ok = off <= resolution;
      }
      if (!ok && faults.size() < 5) {
        char line[240];
        std::snprintf(line, sizeof line,
                      "step %d (dt %g), component %d with %d nodes: stored %.12g J, flows give %.12g J "
                      "(QWCIN %g W, QWCOUT %g W)",
                      rec.GLB.NSTEP, dt, comp.NUMCMP, nw, stored, expected, q_in, comp.QTOAMB());
        faults.emplace_back(line);
      }
    }
  }
};

struct WallCase {
  const char* name;
  int phases;
  bool one_node;       ///< P2 without insulation: the builder gives it one wall node
  bool one_node_mass;  ///< and that node gets a steel layer of its own (set after the builder)
};

class WallHeat : public ::testing::TestWithParam<WallCase> {};

TEST_P(WallHeat, StoredHeatEqualsTheHeatFlows) {
  const WallCase& wc = GetParam();
  LineOptions line = closed_line(wc.phases);
  line.wall_layers = true;  // steel and coating: three nodes, fluid at 300 K, ambient at 283.15 K
  json description = with_pressure_step(described(line));
  // Cold sea water outside: flows large against the heat one unit in the last place of the
  // wall temperatures carries, so that most steps resolve 1e-9 of them.
  for (json& unit : description["units"]) unit["outside"] = {{"temperature", 250.0}, {"htc", 1000.0}};
  if (wc.one_node) description["units"][1].erase("insulation");
  RealRun run(description);
  ASSERT_EQ(run.error(), "");
  if (wc.one_node_mass) {
    // One node with a capacity of its own, 10 mm of steel; the builder makes one-node
    // walls without thickness.
    run.services.hook(Routine::ICOMP_HOST).after = [](RunCall& call, StepState*) {
      CPTEL_T& p2 = *pipe(call.rec, 2);
      for (int32_t i = 1; i <= p2.NCELL; ++i) {
        CPTCELL_T& c = p2.CELLS(i);
        c.DR(1) = 0.01;
        c.ROW(1) = 7850.0;
        c.CPW(1) = 500.0;
      }
    };
  }
  WallWatch watch;
  run.services.hook(Routine::POST).after = [&watch](RunCall& call, StepState*) { watch.check(call); };
  ASSERT_EQ(run.run_all(), 0) << (run.messages.lines.empty() ? "" : run.messages.lines.back().text);

  INSTANCE_RECORD& rec = run.record();
  EXPECT_EQ(pipe(rec, 1)->NWALL, 3);
  EXPECT_EQ(pipe(rec, 2)->NWALL, wc.one_node ? 1 : 3);
  EXPECT_GT(watch.layered, 40);
  if (wc.one_node) {
    EXPECT_GT(watch.one_node, 40);
  }
  EXPECT_GT(watch.flow_max, 100.0);    // W into the wall: the balances are not all zero
  EXPECT_GT(watch.stored_max, 100.0);  // J per step
  EXPECT_TRUE(watch.faults.empty()) << watch.faults.size() << " steps off, first: " << watch.faults.front();
  std::printf("[ %s ] %d layered and %d one-node component-steps, worst %.2e of the flows; %d at the "
              "representation limit, worst %.2f of it\n",
              wc.name, watch.layered, watch.one_node, watch.worst, watch.unresolved, watch.worst_unresolved);
}

constexpr WallCase WALL_CASES[] = {
    {"Layered2Phases", 2, false, false},
    {"Layered3Phases", 3, false, false},
    {"OneNodeWithoutThickness", 2, true, false},
    {"OneNodeOfSteel", 2, true, true},
    {"OneNodeOfSteel3Phases", 3, true, true},
};
INSTANTIATE_TEST_SUITE_P(Walls, WallHeat, ::testing::ValuesIn(WALL_CASES),
                         [](const ::testing::TestParamInfo<WallCase>& i) { return std::string(i.param.name); });

// ---- wall friction of a steady liquid line ----

/// A horizontal line of decane with 2 % methane in solution, at 5 MPa and 300 K a liquid
/// (the tables leave a trace of gas, a void below 1e-6): 10 kg/s through 2 km of 0.1 m
/// pipe, about 1.76 m/s at a Reynolds number near 1.4e5.
json liquid_line(int phases) {
  LineOptions line;
  line.id = phases == 3 ? "LIQLI3" : "LIQLI2";
  line.phases = phases;
  line.mass_flow = 10.0;
  line.outlet_pressure = 5.0e6;
  line.cells = {20, 20};
  line.length = {1000.0, 1000.0};
  line.diameter = {0.1, 0.1};
  line.initial = {{"pressure", 5.2e6},    {"temperature", 300.0},  {"gas_holdup", 0.0},
                  {"water_holdup", 0.0},   {"gas_velocity", 0.0},   {"oil_velocity", 1.7},
                  {"water_velocity", 0.0}, {"gas_density", 40.0},   {"oil_density", 730.0},
                  {"water_density", 1000.0}};
  line.settings = {{"min_dt", 1e-3}, {"max_dt", 1.0}, {"sim_mode", 1}, {"phase_change", 0}, {"ienergy", 1}};
  line.windows = {30.0, 60.0, 90.0};
  json d = line_description(line);
  d["fluid"]["components"] = json::array({{{"name", "C1"}, {"molar_mass", 16.043}, {"fraction", 0.02}},
                                          {{"name", "NC10"}, {"molar_mass", 142.285}, {"fraction", 0.98}}});
  // Three phases: water in the fluid for its tables, none in the line.
  if (phases == 3) {
    d["fluid"]["components"][1]["fraction"] = 0.97;
    d["fluid"]["components"].push_back({{"name", "H2O"}, {"molar_mass", 18.015}, {"fraction", 0.01}});
  }
  return d;
}

/// The closures' wall friction of face k of a pipe from the state of its two cells.
double closure_fwall(const CPTEL_T& comp, int32_t k, const GLB_T& glb) {
  const CPTFACE_T& f = comp.FACES(k);
  prep::closure::WallFace face;
  face.NFF = comp.NFF(k);
  face.family = glb.THREE_PHASE != 0 ? prep::closure::WallFamily::PIPE3 : prep::closure::WallFamily::PIPE2;
  face.VM = f.VM(1);
  face.VL = f.VL(1);
  face.HD = f.HD;
  face.FA = f.FA;
  face.FRIC = f.FRIC;
  face.L = prep::cell_side(comp.CELLS(k - 1));
  face.R = prep::cell_side(comp.CELLS(k));
  if (glb.THREE_PHASE != 0) {
    face.phase3 = true;
    face.VW = f.PHASE3->VW(1);
    face.OW_VISC_OPT = glb.PHASE3->OW_VISC_OPT;
    face.INVERSION_CUT = glb.PHASE3->INVERSION_CUT;
  }
  return prep::closure::wall_friction_face(face).FWALL;
}

class LiquidLine : public ::testing::TestWithParam<int> {};

TEST_P(LiquidLine, SteadyPressureDropIsTheWallFriction) {
  const int phases = GetParam();
  RealRun run(liquid_line(phases));
  ASSERT_EQ(run.error(), "");
  // Pressure drop between cells 5 and 15 of P1 at the end of each window.
  std::vector<double> drops;
  for (std::size_t k = 1; k <= run.windows(); ++k) {
    ASSERT_EQ(run.run_window(k), 0) << "window " << k << ": "
                                   << (run.messages.lines.empty() ? "" : run.messages.lines.back().text);
    CPTEL_T& p1 = *pipe(run.record(), 1);
    drops.push_back(p1.CELLS(5).P(2) - p1.CELLS(15).P(2));
  }
  INSTANCE_RECORD& rec = run.record();
  CPTEL_T& p1 = *pipe(rec, 1);
  // Steady: the last window changed the drop by less than 0.01 %.
  ASSERT_NEAR(drops.back(), drops[drops.size() - 2], 1e-4 * drops.back());

  const int32_t mid = 10 + 1;  // face between cells 10 and 11, halfway between 5 and 15
  const CPTCELL_T& l = p1.CELLS(mid - 1);
  const CPTCELL_T& r = p1.CELLS(mid);
  const CPTFACE_T& f = p1.FACES(mid);
  EXPECT_LT(l.ALP(2), 1e-6);
  EXPECT_LT(r.ALP(2), 1e-6);
  const double rho = 0.5 * (l.ROL(2) + r.ROL(2));
  const double v = f.VL(2);
  EXPECT_NEAR(rho * v * f.FA, 10.0, 1e-4 * 10.0);  // the inlet's mass flow passes
  const double re = rho * v * f.HD / (0.5 * (l.VISL + r.VISL));
  ASSERT_GT(re, 5000.0);  // turbulent: the roughness law, not the plateau
  const double fwall = closure_fwall(p1, mid, rec.GLB);
  EXPECT_NEAR(f.FWALL, fwall, 1e-6 * fwall);  // what the preparation used
  const double length = 10.0 * 0.5 * (l.DX + r.DX);  // cell centres 5 to 15
  const double expected = rho * fwall * v * v * length / f.HD;
  std::printf("[ liquid line, %d phases ] Re %.4g, FWALL %.6g (2 x Fanning %.6g), drop %.8g Pa, expected %.8g Pa (%+.2e)\n", phases,
              re, fwall, 2.0 * prep::closure::FANNING_FRICTION(re, f.FRIC), drops.back(), expected,
              drops.back() / expected - 1.0);
  EXPECT_NEAR(drops.back(), expected, 2e-3 * expected);
}

INSTANTIATE_TEST_SUITE_P(Phases, LiquidLine, ::testing::Values(2, 3),
                         [](const ::testing::TestParamInfo<int>& i) { return std::to_string(i.param) + "Phases"; });

// ---- a temperature front carried by a liquid ----

/// The liquid line of decane with a trace of methane (a void near 1e-7 in every cell, where
/// the outflow implicitness weight of the hydraulic passes comes to 1) at 0.5 m/s, with
/// no wall heat transfer; the inlet's temperature steps up at the start of a window. P1
/// holds 18 m of the line in cells of 0.5 m; the front is judged for 20 s, its first 10 m.
struct FrontCase {
  const char* name;
  int phases;
};

class TemperatureFront : public ::testing::TestWithParam<FrontCase> {};

TEST_P(TemperatureFront, EachParcelKeepsItsInletTemperatureAndTheFrontTravelsWithTheLiquid) {
  const FrontCase& fc = GetParam();
  constexpr double COLD = 300.0, HOT = 320.0, STEP = 4.0;
  json d = liquid_line(fc.phases);
  d["network_id"] = fc.phases == 3 ? "FRONT3" : "FRONT2";
  d["units"][0]["cells"] = 36;
  d["units"][0]["length"] = 18.0;
  d["units"][1]["cells"] = 4;
  d["units"][1]["length"] = 2.0;
  d["units"][1]["origin"] = json::array({18.0, 0.0});
  d["initial"]["oil_velocity"] = 0.5;
  d["initial"]["temperature"] = COLD;
  const double mass_flow = 0.5 * 730.0 * 0.25 * M_PI * 0.1 * 0.1;
  d["boundaries"][0]["schedule"] = json::array({{{"time", 0.0}, {"mass_flow", mass_flow}, {"temperature", COLD}},
                                                {{"time", STEP - 0.001}, {"temperature", COLD}},
                                                {{"time", STEP}, {"temperature", HOT}}});
  d["settings"]["max_dt"] = 0.2;
  json windows = json::array();
  for (double t = 4.0; t <= 24.0 + 1e-9; t += 4.0) windows.push_back(t);
  d["windows"] = windows;
  RealRun run(d);
  ASSERT_EQ(run.error(), "");

  for (std::size_t k = 1; k <= run.windows(); ++k) {
    ASSERT_EQ(run.run_window(k), 0) << "window " << k << ": "
                                   << (run.messages.lines.empty() ? "" : run.messages.lines.back().text);
    const double t = run.window_end(k);
    const CPTEL_T& p1 = *pipe(run.record(), 1);
    const double dx = p1.CELLS(1).DX;
    // Without wall heat each parcel keeps the temperature it entered with: the upwind
    // transport mixes neighbours, it makes no temperature outside the two (the liquid's
    // expansion along the line's pressure drop cools it by some hundredths of a kelvin).
    for (int32_t i = 1; i <= p1.NCELL; ++i) {
      EXPECT_GE(p1.CELLS(i).TL(2), COLD - 0.1) << "cell " << i << " at " << t << " s";
      EXPECT_LE(p1.CELLS(i).TL(2), HOT + 0.1) << "cell " << i << " at " << t << " s";
    }
    if (t <= STEP + 1e-9) continue;
    const double want = p1.FACES(1).VL(2) * (t - STEP);
    const double half = 0.5 * (COLD + HOT);
    double front = -1.0;
    for (int32_t i = 1; i < p1.NCELL && front < 0.0; ++i) {
      const double a = p1.CELLS(i).TL(2) - half, b = p1.CELLS(i + 1).TL(2) - half;
      if ((a >= 0.0) != (b >= 0.0)) front = (i - 0.5 + a / (a - b)) * dx;
    }
    ASSERT_GE(front, 0.0) << "no halfway temperature in P1 at " << t << " s";
    // Upwind smears the front, it does not delay its middle: one cell and 1 % of the way.
    EXPECT_LE(std::abs(front - want), dx + 0.01 * want)
        << "at " << t << " s the front is at " << front << " m, the liquid at " << want << " m";
    if (k == run.windows()) {
      std::printf("[ %s ] at %g s the front is at %.3f m, the liquid at %.3f m (%+.2f %%)\n", fc.name, t, front,
                  want, 100.0 * (front / want - 1.0));
      // Well behind the front the line holds the inlet's new temperature.
      for (int32_t i = 1; (i - 0.5) * dx < want - 8.0; ++i) EXPECT_NEAR(p1.CELLS(i).TL(2), HOT, 0.1) << "cell " << i;
    }
  }
}

constexpr FrontCase FRONT_CASES[] = {
    {"TwoPhases", 2},
    {"ThreePhases", 3},
};
INSTANTIATE_TEST_SUITE_P(Front, TemperatureFront, ::testing::ValuesIn(FRONT_CASES),
                         [](const ::testing::TestParamInfo<FrontCase>& i) { return std::string(i.param.name); });


}  // namespace
}  // namespace vtd::test
