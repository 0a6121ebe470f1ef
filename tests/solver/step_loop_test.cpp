// A singular junction system met in a host call's time-step loop: the attempt is undone
// and repeated with a cut step, and nothing that is not a number reaches the state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "interface/run_driver.h"
#include "solver/solver_harness.h"
#include "support/scripted_call.h"

namespace vtd::solver {
namespace {

using test::PassCall;

/// The scripted services with the real outer iteration over the harness's spy passes.
class RealOuterIteration final : public test::ScriptedServices {
 public:
  // Holds the harness's spy passes by reference, so the spies must outlive these services.
  explicit RealOuterIteration(test::SpyPasses& passes) : passes_(passes) {}
  // Rebinds the spies' POST hook on each call, because the run call it forwards to can differ
  // between calls; the real outer iteration then runs with step.REPEAT_STEP as its failure flag.
  void HOUT(RunCall& call, StepState& step) override {
    log.push_back("HOUT");
    passes_.on_post = [this, &call](OUTER_WORK&) { POST(call); };
    solver::HOUT(call.glb().MAX_ITS, step.REPEAT_STEP, step.STEP_FAILURES, call.rec, passes_, call.flash_address);
  }

 private:
  test::SpyPasses& passes_;
};

// Returns false at the first value that is not finite among the junction vector DVB, every row of
// every BD column, and each cell's P(2), ALP(2) and DP.
bool all_finite(const INSTANCE_RECORD& rec) {
  for (const double x : rec.GEN.DVB)
    if (!std::isfinite(x)) return false;
  for (int32_t j = 1; j <= rec.GEN.BD.cols(); ++j)
    for (int32_t r = 1; r <= END_STATE_ROWS; ++r)
      if (!std::isfinite(rec.GEN.BD(r, j))) return false;
  for (const CPTEL_T& c : rec.CPT.CPTEL)
    for (const CPTCELL_T& cell : c.CELLS)
      if (!std::isfinite(cell.P(2)) || !std::isfinite(cell.ALP(2)) || !std::isfinite(cell.DP)) return false;
  return true;
}

TEST(SingularNetwork, AttemptIsRepeatedWithACutStep) {
  struct Case {
    const char* what;
    int32_t unknowns;
    std::vector<double> singular;  // M - I, column-major
    double singular_above;         // the matrix is singular while DELT exceeds this [s]
    int32_t code;
    int repeats;
  };
  // repeats is how many POST_REPEAT calls the loop must make, and code the status it must end
  // with. The last case's threshold of zero keeps every step singular.
  const Case cases[] = {
      {"n = 1, zero divisor", 1, {0.0}, 0.6, 0, 1},
      {"zero row", 2, {0.0, 1.0, 0.0, 2.0}, 0.6, 0, 1},
      {"equal rows", 2, {1.0, 1.0, 2.0, 2.0}, 0.2, 0, 3},
      {"singular at every step", 2, {1.0, 1.0, 2.0, 2.0}, 0.0, 87, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::SolverHarness h;
    h.build(test::pipe_chain(c.unknowns));
    ASSERT_EQ(h.initialised, 0);
    // Fills system 1's right side with ones and its matrix column-major from the case. For "equal
    // rows", the case values give rows (1,2) and (1,2), which are written as (2,2) and (1,3).
    h.passes.on_main = [&c](OUTER_WORK& w, const PassCall&, END_STATE, END_STATE, Fvec<double>& dvb,
                            FmatView<double> aou) {
      // Other systems keep whatever the real outer iteration assembled.
      if (w.CURCOMP.ICSYS() != 1) return;
      const int32_t n = aou.rows();
      for (int32_t i = 1; i <= n; ++i) {
        dvb(i) = 1.0;
        for (int32_t j = 1; j <= n; ++j) {
          // Once DELT is at or below the threshold, the case matrix gives way to 4 on the diagonal
          // and 1 elsewhere.
          const double a = w.GLB.DELT > c.singular_above ? c.singular[static_cast<std::size_t>((i - 1) + (j - 1) * n)]
                                                         : (i == j ? 4.0 : 1.0);
          aou(i, j) = a + (i == j ? 1.0 : 0.0);
        }
      }
    };
    RealOuterIteration services(h.passes);
    test::ScriptedWindow window;
    window.min_dt = 1e-9;
    window.max_dt = 1.0;
    window.end_time = 100.0;
    window.current_dt = 1.0;
    interface::RunCall call(nullptr, h.rec, services, window);
    call.host_log = h.messages.address();
    call.SETUP_PASS = false;
    // The input call runs before the loop and the log is then cleared, so the counts below cover
    // the time-step loop only.
    services.CDSINP(call);
    services.log.clear();

    interface::TIME_STEP_LOOP(call);
    EXPECT_EQ(status::code(), c.code);
    EXPECT_EQ(services.count("POST_REPEAT"), c.repeats);
    // Each repeated attempt logs the singular message once, and a run that ends with a nonzero
    // code logs it once more.
    EXPECT_EQ(h.messages.count_containing("NETWORK MATRIX SINGULAR IN SYSTEM    1"), c.repeats + (c.code ? 1 : 0));
    if (c.code == 0) {
      EXPECT_EQ(h.rec.GLB.NSTEP, 1);
      // The accepted time lies at or below the threshold, so it came from a cut step.
      EXPECT_LE(h.rec.GLB.TIMET, c.singular_above) << "the step accepted is a cut one";
      EXPECT_EQ(h.rec.GLB.OITNO, 1);
      EXPECT_EQ(services.count("POST"), 1);
    }
    // Checked for failing cases too: a singular attempt must leave no NaN or infinity behind.
    EXPECT_TRUE(all_finite(h.rec));
    status::clear();
  }
}

// Runs the production HOUT once per phase count. No "not available" message and no GENERAL status
// means each pass that count needs was present.
TEST(ProductionPasses, EveryPassOfBothPhaseCountsIsBuilt) {
  for (const int32_t nphase : {2, 3}) {
    SCOPED_TRACE(nphase);
    test::SolverHarness h;
    h.build(test::two_pipe_line(nphase));
    ASSERT_EQ(h.initialised, 0);
    test::ScriptedWindow window;
    interface::Services& services = interface::production_services();
    interface::RunCall call(nullptr, h.rec, services, window);
    interface::StepState step;
    h.rec.GLB.OITNO = 0;
    services.HOUT(call, step);
    EXPECT_EQ(h.messages.count_containing("NOT AVAILABLE IN THIS BUILD"), 0);
    EXPECT_EQ(status::code() == status::GENERAL, false);
    EXPECT_EQ(call.flash_address, 0);
    status::clear();
  }
}

TEST(FaceFlags, NamedFlagsAreDistinctLevelPairs) {
  std::vector<int32_t> words;
  for (const FaceFlag f : fflag::NAMED) {
    bool slot = false;
    // Each named flag must match one slot whose new word is its working word and whose old word is
    // its partner.
    for (const FlagSlot& s : END_STATE_FLAG_SLOTS) slot = slot || (s.new_word == f.work && s.old_word == f.partner);
    EXPECT_TRUE(slot) << "working word " << f.work << " and partner " << f.partner << " are one level pair";
    EXPECT_GT(f.work, 4) << "the donor selectors are not flags";
    words.push_back(f.work);
    words.push_back(f.partner);
  }
  // Sorting puts equal words side by side, so any word used by two names shows up as an adjacent
  // pair.
  std::sort(words.begin(), words.end());
  EXPECT_EQ(std::adjacent_find(words.begin(), words.end()), words.end()) << "no word has two names";
  // The working word moves into its partner when an attempt starts.
  CPTFACE_T face;
  // Setting a flag writes only its working word; the partner stays zero until an attempt starts.
  flag(face, fflag::KSTIFL) = 1;
  EXPECT_EQ(face.FFLAG(fflag::KSTIFL.work), 1);
  EXPECT_EQ(flag_partner(face, fflag::KSTIFL), 0);
}

}  // namespace
}  // namespace vtd::solver
