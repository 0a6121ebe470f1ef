// The repeat of a failed step attempt on the real path: whole host calls of
// FILL - P1 - P2 - BREAK in two phases with phase change. An attempt whose outer iteration
// does not converge is taken back to the step's start, and the repeat, shorter, must start
// from exactly what the failed attempt started from: the state of every pipe cell and
// face at both levels and every word evaluated from that state (the equilibrium liquid
// fraction and its derivatives, the property derivatives, the transport properties).
// A word left as the failed attempt's last iterate made it is read by the repeat's first
// iteration as if it described the step's start, and a repeat that begins from a state it
// never had may fail again however short it is.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "support/real_run.h"

namespace vtd::test {
namespace {

using interface::RunCall;
using interface::StepState;

/// The entries of a pipe that a step attempt starts from whatever its length: the state
/// at both levels, what the cells' properties give for it, and the cells' outflow weights. The preparation's own
/// results (momentum coefficients, predictor velocities, interfacial coefficients, the
/// stabiliser's coefficients) depend on the step and are left out, and so are the words
/// the first outer iteration writes before it reads them (the pressure change, the
/// transfer and its liquid mass weight).
std::vector<StateValue> start_of_attempt(INSTANCE_RECORD& rec) {
  static const std::set<std::string> cell_words = {
      "ALP(1)", "ALP(2)", "AREL(1)", "AREL(2)", "AREV(1)", "AREV(2)", "ARL(1)", "ARL(2)", "ARV(1)", "ARV(2)",
      "UL(1)",  "UL(2)",  "UV(1)",   "UV(2)",   "P(1)",    "P(2)",    "ROL(1)",  "ROL(2)",  "ROV(1)",  "ROV(2)",
      "TL(1)",  "TL(2)",  "TV(1)",   "TV(2)",   "XL",      "CPL",     "CPV",     "THKL",    "THKV",    "VISL",
      "VISV",   "SIG",    "ROM",     "RHS"};
  static const std::set<std::string> face_words = {"VL(1)", "VL(2)", "VV(1)", "VV(2)", "VM(1)", "VM(2)"};
  std::vector<StateValue> kept;
  for (StateValue& v : cell_and_face_fields(rec)) {
    // "<n> PIPE  cell <i> <word>" or "<n> PIPE  face <i> <word>"
    if (v.where.find(" PIPE  ") == std::string::npos) continue;
    const std::string word = v.where.substr(v.where.rfind(' ') + 1);
    const bool cell = v.where.find(" cell ") != std::string::npos;
    const bool property = word.rfind("PROP#", 0) == 0;
    if (cell ? cell_words.count(word) != 0 || property : face_words.count(word) != 0) kept.push_back(v);
  }
  return kept;
}

TEST(RepeatedAttempt, StartsFromTheStateTheFailedAttemptStartedFrom) {
  LineOptions o;
  o.id = "RETRY1";
  o.cells = {5, 5};
  o.length = {200.0, 200.0};
  o.mass_flow = 40.0;
  o.outlet_pressure = 2.0e6;
  o.initial = {{"pressure", 2.0e6},  {"temperature", 300.0}, {"gas_holdup", 0.5},  {"gas_velocity", 2.0},
               {"oil_velocity", 1.0}, {"gas_density", 20.0},  {"oil_density", 600.0}};
  o.settings = {{"min_dt", 1e-4}, {"max_dt", 0.05}, {"sim_mode", 1}, {"phase_change", 2}};
  o.windows = {0.5};
  RealRun run(line_description(o));
  ASSERT_EQ(run.error(), "");

  // The third step's first attempt is held to a convergence limit no iteration meets: it
  // runs all its outer iterations and fails, and its repeat has the run's own limit.
  constexpr int32_t STEP = 2;
  enum class Stage { BEFORE, FAILING, REPEATING, DONE } stage = Stage::BEFORE;
  double conv_crit = 0.0;
  std::vector<StateValue> first, repeat;
  run.services.hook(Routine::HOUT).before = [&](RunCall& c, StepState*) {
    GLB_T& g = c.glb();
    if (stage == Stage::BEFORE && g.NSTEP == STEP) {
      first = start_of_attempt(c.rec);
      conv_crit = g.CONV_CRIT;
      g.CONV_CRIT = -1.0;
      stage = Stage::FAILING;
    } else if (stage == Stage::REPEATING) {
      repeat = start_of_attempt(c.rec);
      stage = Stage::DONE;
    }
    return true;
  };
  run.services.hook(Routine::HOUT).after = [&](RunCall& c, StepState* s) {
    if (stage != Stage::FAILING) return;
    c.glb().CONV_CRIT = conv_crit;
    stage = s != nullptr && s->REPEAT_STEP != 0 ? Stage::REPEATING : Stage::DONE;
  };
  EXPECT_EQ(run.run_all(), 0);
  ASSERT_FALSE(repeat.empty()) << "the first attempt of the step did not fail";
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first_bitwise_difference(first, repeat), "");
  EXPECT_EQ(count_bitwise_differences(first, repeat), 0);
}

}  // namespace
}  // namespace vtd::test
