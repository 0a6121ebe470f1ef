// The rate of the outer iteration on the real path, in whole host calls. Where the cell
// blocks linearise everything the next iterate moves, each iteration gains orders of
// magnitude; where a term is left to the next iteration, or the block counts on a slope
// the values read do not follow, the iteration converges only linearly, at a fixed rate,
// and a step needs many iterations or fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "step_observer.h"
#include "support/real_run.h"

namespace vtd::test {
namespace {

using nlohmann::json;

/// The convergence measure after each outer iteration of every step attempt, with the
/// largest gas Courant number of the attempt's faces. It watches while an attempt's
/// outer iteration runs and hands every point on to the observer it stands in for (the
/// engine's invariant checks, when they are on).
class IterationRecorder : public StepObserver {
 public:
  struct Attempt {
    double time = 0.0;
    double courant = 0.0;
    std::vector<double> dprel;
  };
  std::vector<Attempt> attempts;
  StepObserver* next = nullptr;

  void at(StepPoint point, int32_t sweep, const GLB_T& glb, const GEN_T& gen, const CPT_T& cpt) override {
    if (next != nullptr) next->at(point, sweep, glb, gen, cpt);
    if (point != StepPoint::SWEEP || sweep != 1 || attempts.empty()) return;
    Attempt& a = attempts.back();
    a.dprel.push_back(glb.DPREL_ITER);
    for (int32_t k = 1; k <= cpt.CPTEL.size(); ++k) {
      const CPTEL_T& comp = cpt.CPTEL(k);
      if (comp.CTYPE.view() != "PIPE ") continue;
      for (int32_t i = 1; i <= comp.NCELL; ++i)
        for (int32_t f : {i, i + 1})
          a.courant = std::max(a.courant, std::fabs(comp.FACES(f).VV(2)) * glb.DELT / comp.CELLS(i).DX);
    }
  }
};

/// The iteration's mean contraction from its second measure to its last: the factor by
/// which each further iteration reduced it.
double contraction(const std::vector<double>& d) {
  const std::size_t n = d.size();
  return std::pow(d[n - 1] / d[1], 1.0 / static_cast<double>(n - 2));
}

/// Records every attempt's outer iteration of a run while HOUT runs.
void record_attempts(RealRun& run, IterationRecorder& recorder) {
  run.services.hook(Routine::HOUT).before = [&](interface::RunCall& call, interface::StepState*) {
    recorder.attempts.push_back({call.glb().TIMET, 0.0, {}});
    recorder.next = engine().STEP_OBSERVER;
    engine().STEP_OBSERVER = &recorder;
    return true;
  };
  run.services.hook(Routine::HOUT).after = [&](interface::RunCall&, interface::StepState*) {
    engine().STEP_OBSERVER = recorder.next;
  };
}

// A short line of gas, closed at one end, whose outlet falls from 6.5 to 1.8 bar at a
// window start, with steps of 1.5 to 1.6 ms: the gas rushes through the 0.4 m cells near
// the outlet within about one step (a Courant number near one), cooling as it expands. In
// three phases the gas carries traces of oil and water and gives up liquid as it expands;
// in two it is gas alone.
//
// Each cell receives from the cell before it what that cell lets go in the step, which
// moves as the cell's state moves within the outer iteration. Left to the next iteration,
// that move makes the iteration converge only linearly, by the share a cell passes down
// the line (a contraction of about 0.37 per iteration in three phases, seven iterations a
// step; 0.3 to 0.45 in two, six to eight).
TEST(OuterRate, BlowdownAtACourantNumberNearOneConvergesFasterThanLinearly) {
  for (const int phases : {3, 2}) {
    SCOPED_TRACE(std::to_string(phases) + " phases");
    LineOptions o;
    o.id = "BLOWDN";
    o.phases = phases;
    o.mass_flow = 0.0;  // closed at the left
    o.outlet_pressure = 6.5e5;
    o.cells = {4, 13};
    o.length = {4.0, 5.2};
    o.diameter = {0.2, 0.2};
    o.initial = {{"pressure", 6.5e5},   {"temperature", 300.0}, {"gas_holdup", phases == 3 ? 0.9998 : 1.0}, {"gas_velocity", 0.0},
                 {"oil_velocity", 0.0}, {"gas_density", 5.0},   {"oil_density", 720.0}};
    if (phases == 3) {
      o.initial["water_holdup"] = 0.0001;
      o.initial["water_velocity"] = 0.0;
      o.initial["water_density"] = 990.0;
    }
    o.settings = {{"min_dt", 1.5e-3}, {"max_dt", 1.6e-3}, {"sim_mode", 1}, {"conv_crit", 1.0e-4},
                  {"ienergy", phases == 3 ? 3 : 2},     {"phase_change", phases == 3 ? 3 : 0}};
    o.windows = {0.01, 0.05};
    json description = line_description(o);
    description["boundaries"][1]["schedule"].push_back({{"time", 0.01}, {"pressure", 1.8e5}});
    RealRun run(description);
    ASSERT_EQ(run.error(), "");
    IterationRecorder recorder;
    record_attempts(run, recorder);
    EXPECT_EQ(run.run_all(), 0);

    // The attempts of the blowdown that flow through a cell within about one step; those
    // that need a third iteration show its rate.
    int measured = 0;
    double worst = 0.0;
    for (const IterationRecorder::Attempt& a : recorder.attempts) {
      if (a.time < 0.01 || a.courant < 0.5) continue;
      ++measured;
      if (a.dprel.size() >= 3) worst = std::max(worst, contraction(a.dprel));
    }
    EXPECT_GT(measured, 20);
    EXPECT_LT(worst, 0.2);
  }
}

// A tee of gas, condensate and water at 268 K, below the freezing point of the water
// model, whose side outlet falls from 13 to 8 bar at a window start: the tee empties
// through its side within a few steps, cooling as it expands, and its water holds most of
// its heat capacity. The cell's energy row counts on that capacity through the water's
// temperature derivatives; where the water's internal energy read at the next iterate
// does not move as they say (held at the freezing point), each iteration finds only part
// of the energy it moved, and the tee's pressure and temperature crawl towards their
// solution at a fixed rate (about 0.72 per iteration here, four iterations a step).
TEST(OuterRate, ColdWaterInATeeBlownDownThroughItsSideConvergesFasterThanLinearly) {
  LineOptions o;
  o.id = "COLDTE";
  o.phases = 3;
  o.mass_flow = 0.0;  // closed at the left
  o.outlet_pressure = 13.0e5;
  o.cells = {4, 2};
  o.length = {40.0, 4.0};
  o.diameter = {0.2, 0.2};
  o.initial = {{"pressure", 13.0e5},      {"temperature", 268.0}, {"gas_holdup", 0.9},
               {"water_holdup", 0.05},    {"gas_velocity", 0.0},  {"oil_velocity", 0.0},
               {"water_velocity", 0.0},   {"gas_density", 12.0},  {"oil_density", 650.0},
               {"water_density", 1000.0}};
  o.settings = {{"min_dt", 1.0e-3}, {"max_dt", 1.0e-3}, {"sim_mode", 1}, {"conv_crit", 1.0e-4},
                {"ienergy", 1},     {"phase_change", 0},  {"max_its", 10}};
  o.windows = {0.05, 0.1};
  json description = line_description(o);
  // P1 - T1 - P2, the tee's side an outlet that steps down at the second window's start.
  const json tee = {{"name", "T1"}, {"type", "TJunction"}, {"diameter", 0.2}, {"side", json::object()}};
  description["units"].insert(description["units"].begin() + 1, tee);
  description["connections"] = json::array({json::array({"P1.right", "T1.left"}), json::array({"T1.right", "P2.left"})});
  description["boundaries"].push_back(
      {{"at", "T1.side"},
       {"kind", "outlet"},
       {"schedule", json::array({{{"time", 0.0}, {"pressure", 13.0e5}}, {{"time", 0.05}, {"pressure", 8.0e5}}})}});
  RealRun run(description);
  ASSERT_EQ(run.error(), "");
  IterationRecorder recorder;
  record_attempts(run, recorder);
  EXPECT_EQ(run.run_all(), 0);

  int measured = 0, most = 0;
  double worst = 0.0;
  for (const IterationRecorder::Attempt& a : recorder.attempts) {
    if (a.time < 0.05) continue;
    ++measured;
    most = std::max(most, static_cast<int>(a.dprel.size()));
    if (a.dprel.size() >= 3) worst = std::max(worst, contraction(a.dprel));
  }
  EXPECT_GT(measured, 40);
  EXPECT_LE(most, 3);
  EXPECT_LT(worst, 0.2);
}

// A tee of dense CO2-rich gas at 185 bar and 318 K, near its critical region, whose side
// and right outlets stand some bars below it: the tee empties through both, and its
// pressure falls by about a thousandth in each step of 0.1 ms, cooling its gas. The gas's
// energy and density bend between the property table's points there, so the table's
// derivative columns part from the slopes of the values read by some per cent; with them
// as the block's slopes each iteration overshoots by that share (a contraction of 0.03 to
// 0.15, growing as the pressure crosses an interval): seven attempts in ten need a fourth
// iteration, and where the rate nears the criterion's reach in four iterations the step
// fails at every size. Where an attempt's second measure stands well above the criterion,
// the third is below a tenth of it, and a fourth iteration is rare.
TEST(OuterRate, DenseGasTeeEmptyingThroughItsOutletsConvergesFasterThanLinearly) {
  LineOptions o;
  o.id = "DENSTE";
  o.mass_flow = 4.0;
  o.outlet_pressure = 179.0e5;
  o.cells = {2, 2};
  o.length = {140.0, 2.0};
  o.diameter = {0.175, 0.175};
  o.initial = {{"pressure", 185.0e5},   {"temperature", 318.5}, {"gas_holdup", 1.0},
               {"gas_velocity", 2.6},   {"oil_velocity", 2.0},  {"gas_density", 520.0},
               {"oil_density", 650.0}};
  o.settings = {{"min_dt", 1.0e-4}, {"max_dt", 4.0e-3}, {"sim_mode", 1}, {"conv_crit", 1.0e-6},
                {"ienergy", 2},     {"phase_change", 1}, {"max_its", 4},   {"maxauto", 1}};
  o.windows = {0.05};
  json description = line_description(o);
  description["fluid"]["components"] = json::array({{{"name", "N2"}, {"molar_mass", 28.014}, {"fraction", 0.03}},
                                                    {{"name", "CO2"}, {"molar_mass", 44.01}, {"fraction", 0.80}},
                                                    {{"name", "C1"}, {"molar_mass", 16.043}, {"fraction", 0.15}},
                                                    {{"name", "C2"}, {"molar_mass", 30.07}, {"fraction", 0.02}}});
  // P1 - T1 - P2, the tee's side an outlet at the right outlet's pressure.
  const json tee = {{"name", "T1"}, {"type", "TJunction"}, {"diameter", 0.175}, {"side", json::object()}};
  description["units"].insert(description["units"].begin() + 1, tee);
  description["connections"] = json::array({json::array({"P1.right", "T1.left"}), json::array({"T1.right", "P2.left"})});
  description["boundaries"].push_back({{"at", "T1.side"},
                                       {"kind", "outlet"},
                                       {"schedule", json::array({{{"time", 0.0}, {"pressure", 179.0e5}}})}});
  RealRun run(description);
  ASSERT_EQ(run.error(), "");
  IterationRecorder recorder;
  record_attempts(run, recorder);
  EXPECT_EQ(run.run_all(), 0);

  constexpr double CRITERION = 1.0e-6;
  int measured = 0, fourth = 0, attempts = 0;
  double worst = 0.0;
  for (const IterationRecorder::Attempt& a : recorder.attempts) {
    ++attempts;
    if (a.dprel.size() >= 4) ++fourth;
    if (a.dprel.size() < 3 || a.dprel[1] < 10.0 * CRITERION) continue;
    ++measured;
    worst = std::max(worst, a.dprel[2] / a.dprel[1]);
  }
  EXPECT_GT(measured, 10);
  EXPECT_LT(worst, 0.1);
  EXPECT_LT(10 * fourth, attempts);
}

}  // namespace
}  // namespace vtd::test
