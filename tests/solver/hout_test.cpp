// The outer iteration of one step attempt through spy passes: the convergence test at
// each of its bounds, the iteration limit, the failures of a step up to the seventh, the
// errors of a pass, the relaxation of MLO and the host's flash address.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "solver/solver_harness.h"

namespace vtd::solver {
namespace {

using test::PassCall;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

/// What the final pass of the upstream pipe reports in one outer iteration.
struct Measures {
  // Field order matters: the brace lists in the convergence cases set these fields in order, so
  // {crit} sets only dprel and the ninth value sets weight_move.
  double dprel = 0.0;
  double dtv_rise = 0.0, dtv_fall = 0.0, dtl_rise = 0.0, dtl_fall = 0.0;
  int32_t clamp = 0, reversal = 0, abort = 0;
  double weight_move = 0.0;  // the volume share a donor weight moved under its receiver
};
const Measures CONVERGED_MEASURES{};
// A pressure change of 1.0, which the tests use as never converging.
const Measures UNCONVERGED{1.0};

// Fixture over the two-pipe line from the harness: components 1 and 4 are the FILL and the BREAK,
// and 2 and 3 are the pipes. Spy passes replace the real ones. The main pass sets up the junction
// system, the final pass of pipe 2 reports the scripted measures, and the post-solution hook
// records each OITNO it is called with.
struct Hout : ::testing::Test {
  Hout() {
    h.build(test::two_pipe_line());
    EXPECT_EQ(h.initialised, 0);
    // A well-posed junction system: (3 - 1) x = 4.
    h.passes.on_main = [](OUTER_WORK& w, const PassCall& c, END_STATE, END_STATE, Fvec<double>& dvb,
                          FmatView<double> aou) {
      // Only pipe 2 adds to the system. With the diagonal already holding -1, the junction solve
      // gives DVB(1) = 2, and the right-hand-side and scratch tests check that value.
      if (c.component != 2) return;
      aou(1, 1) += 3.0;
      dvb(w.CURCOMP.IROWR()) += 4.0;
    };
    h.passes.on_final = [this](OUTER_WORK& w, const PassCall& c, END_STATE, END_STATE) {
      // Recorded before the component filter, so every component's final pass reports the address
      // it was handed.
      flash_seen = w.HOST_FLASH_ADDRESS;
      if (c.component != 2) return;
      // The script is indexed by iteration and clamped to its last entry. For example, with two
      // entries, oitno 1 reads script[0] and oitno 5 reads script[1]. oitno starts at 1 here.
      const std::size_t k = std::min(static_cast<std::size_t>(c.oitno), script.size()) - 1;
      const Measures& m = script[k];
      w.DPREL_COMP = m.dprel;
      w.DTV_RISE = m.dtv_rise;
      w.DTV_FALL = m.dtv_fall;
      w.DTL_RISE = m.dtl_rise;
      w.DTL_FALL = m.dtl_fall;
      w.ALP_CLAMP_FLAG = m.clamp;
      w.REVERSAL_FLAG = m.reversal;
      w.ITER_ABORT_FLAG = m.abort;
      w.WEIGHT_MOVE = m.weight_move;
      // The error is raised after the measures are written, so HOUT sees a pass that both reported
      // and failed.
      if (c.oitno == error_at) status::force(status::HANDLER_FAILURE);
    };
    h.passes.on_post = [this](OUTER_WORK& w) { post_oitno.push_back(w.GLB.OITNO); };
  }
  ~Hout() override { status::clear(); }

  /// Outer iterations run in the last HOUT calls (one final pass of pipe 2 each).
  [[nodiscard]] int iterations() const {
    int n = 0;
    // Pipe 2's final pass runs once per outer iteration, so counting its calls counts iterations.
    for (const PassCall& c : h.passes.calls) n += c.component == 2 && std::string(c.name) == "FINAL_PASS_2PH" ? 1 : 0;
    return n;
  }

  test::SolverHarness h;
  // The default script converges on the first iteration.
  std::vector<Measures> script{CONVERGED_MEASURES};  // per iteration; the last one repeats
  int32_t error_at = 0;
  // Starts at -1 so a test can tell whether any final pass ran.
  intptr_t flash_seen = -1;
  std::vector<int32_t> post_oitno;
};

TEST_F(Hout, EachBoundOfTheConvergenceTest) {
  struct Case {
    const char* what;
    Measures first;
    bool converged;
  };
  // The bounds that pass are inclusive: a pressure change equal to the criterion converges, and so
  // do temperature rises up to 2.0 and falls down to -2.0. A NaN or a nonzero clamp or reversal
  // flag never converges.
  const double crit = 1e-6;
  const Case cases[] = {
      {"all zero", {}, true},
      {"pressure change equal to the criterion", {crit}, true},
      {"pressure change above the criterion", {std::nextafter(crit, 1.0)}, false},
      {"pressure change NaN", {NaN}, false},
      {"gas rise 2.0", {0, 2.0}, true},
      {"gas rise 2.0000001", {0, 2.0000001}, false},
      {"gas fall -2.0", {0, 0, -2.0}, true},
      {"gas fall -2.0000001", {0, 0, -2.0000001}, false},
      {"liquid rise 2.0", {0, 0, 0, 2.0}, true},
      {"liquid rise 2.0000001", {0, 0, 0, 2.0000001}, false},
      {"liquid fall -2.0", {0, 0, 0, 0, -2.0}, true},
      {"liquid fall -2.0000001", {0, 0, 0, 0, -2.0000001}, false},
      {"gas fall NaN", {0, 0, NaN}, false},
      {"liquid rise NaN", {0, 0, 0, NaN}, false},
      {"void fraction clamped", {0, 0, 0, 0, 0, -1}, false},
      {"reversal to resolve", {0, 0, 0, 0, 0, 0, -1}, false},
      {"outflow weight move equal to the criterion", {0, 0, 0, 0, 0, 0, 0, 0, crit}, true},
      {"outflow weight move above the criterion", {0, 0, 0, 0, 0, 0, 0, 0, std::nextafter(crit, 1.0)}, false},
      {"outflow weight move NaN", {0, 0, 0, 0, 0, 0, 0, 0, NaN}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    h.rec.GLB.CONV_CRIT = crit;
    // Calls are cleared so that iterations() counts only this case.
    h.passes.calls.clear();
    // A converged second entry makes an unconverged first case end after exactly two iterations,
    // not at the limit of 5.
    script = {c.first, CONVERGED_MEASURES};
    h.hout(5);
    EXPECT_EQ(status::code(), 0);
    EXPECT_EQ(h.FAILED, 0);
    EXPECT_EQ(h.rec.GLB.OITNO, c.converged ? 1 : 2);
    EXPECT_EQ(iterations(), c.converged ? 1 : 2);
    EXPECT_EQ(h.rec.GLB.ITER_STAT, 0);
  }
}

TEST_F(Hout, AbortFailsTheAttemptEvenWithConvergedMeasures) {
  Measures abort{};
  // The abort flag fails the attempt without a second iteration. The post-solution update then
  // runs once in repeat mode with OITNO_REPEAT.
  abort.abort = -1;
  script = {abort, CONVERGED_MEASURES};
  h.hout(5);
  EXPECT_EQ(status::code(), 0);
  EXPECT_EQ(h.FAILED, 1);
  EXPECT_EQ(h.STEP_FAILURES, 1);
  EXPECT_EQ(iterations(), 1);
  EXPECT_EQ(post_oitno, (std::vector<int32_t>{OITNO_REPEAT}));
  EXPECT_EQ(h.rec.GLB.OITNO, OITNO_REPEAT);
}

TEST_F(Hout, IterationLimit) {
  Measures inf_fall{};
  inf_fall.dtv_fall = -INF;
  struct Case {
    const char* what;
    int32_t max_its;
    std::vector<Measures> script;
    int32_t failed;
    int iterations;
  };
  // At the limit, MAX_ITS 1 accepts finite unconverged measures but refuses a NaN or an infinity.
  // MAX_ITS of 0 or below still runs one iteration and accepts it only if it converged.
  const Case cases[] = {
      {"MAX_ITS 1 accepts unconverged measures", 1, {UNCONVERGED}, 0, 1},
      {"MAX_ITS 1 refuses a NaN pressure change", 1, {Measures{NaN}}, 1, 1},
      {"MAX_ITS 1 refuses an infinite temperature change", 1, {inf_fall}, 1, 1},
      {"MAX_ITS 0 accepts a converged first iteration", 0, {CONVERGED_MEASURES}, 0, 1},
      {"MAX_ITS 0 fails an unconverged one", 0, {UNCONVERGED}, 1, 1},
      {"MAX_ITS -2 fails an unconverged one", -2, {UNCONVERGED}, 1, 1},
      {"MAX_ITS 3 never converged", 3, {UNCONVERGED}, 1, 3},
      {"MAX_ITS 3 converged in the third", 3, {UNCONVERGED, UNCONVERGED, CONVERGED_MEASURES}, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    h.passes.calls.clear();
    post_oitno.clear();
    // Reset so that the failures of earlier cases do not add up to seven.
    h.STEP_FAILURES = 0;
    script = c.script;
    h.hout(c.max_its);
    EXPECT_EQ(status::code(), 0);
    EXPECT_EQ(h.FAILED, c.failed);
    EXPECT_EQ(iterations(), c.iterations);
    // A failed attempt leaves OITNO at OITNO_REPEAT; an accepted one leaves the number of
    // iterations it took.
    EXPECT_EQ(h.rec.GLB.OITNO, c.failed ? OITNO_REPEAT : c.iterations);
    EXPECT_EQ(post_oitno.size(), c.failed ? 1u : 0u);
    EXPECT_EQ(h.rec.GLB.ITER_STAT, 0);
  }
}

TEST_F(Hout, SeventhFailureOfAStepEndsTheRun) {
  script = {UNCONVERGED};
  // With MAX_ITS 2 every call fails. Calls one to six return with status 0, and the seventh sets
  // status 87, skips the repeat-mode update and leaves OITNO at its last iteration.
  for (int32_t k = 1; k <= 7; ++k) {
    SCOPED_TRACE(k);
    h.hout(2);
    EXPECT_EQ(h.FAILED, 1);
    EXPECT_EQ(h.STEP_FAILURES, k);
    if (k < 7) {
      EXPECT_EQ(status::code(), 0);
      EXPECT_EQ(h.rec.GLB.OITNO, OITNO_REPEAT);
    }
  }
  EXPECT_EQ(status::code(), 87);
  EXPECT_EQ(post_oitno, std::vector<int32_t>(6, OITNO_REPEAT)) << "no repeat-mode update after the seventh";
  EXPECT_EQ(h.rec.GLB.OITNO, 2) << "left as the last iteration";
  EXPECT_EQ(h.messages.count_containing("*HOUT*  OUTER ITERATION DID NOT CONVERGE"), 1);
  EXPECT_EQ(h.messages.count_containing("PLEXIT - simulation has finished with an error!"), 1);
}

TEST_F(Hout, FailedUpdatesOfTheStepCountTowardsTheSeven) {
  script = {UNCONVERGED};
  // With six failures already counted, this single failure is the seventh.
  h.STEP_FAILURES = 6;  // six rejected post-solution updates
  h.hout(2);
  EXPECT_EQ(status::code(), 87);
  EXPECT_TRUE(post_oitno.empty());
}

TEST_F(Hout, ErrorOfAPassKeepsItsCode) {
  script = {UNCONVERGED};
  // A pass error on iteration 2 keeps its own status code. It is neither counted as a failed step
  // nor reported as non-convergence, and the flash address is still reset.
  error_at = 2;
  h.hout(5);
  EXPECT_EQ(status::code(), status::HANDLER_FAILURE);
  EXPECT_EQ(h.FAILED, 0);
  EXPECT_EQ(h.STEP_FAILURES, 0);
  EXPECT_TRUE(post_oitno.empty());
  EXPECT_EQ(h.messages.count_containing("OUTER ITERATION DID NOT CONVERGE"), 0);
  EXPECT_EQ(h.flash, 0);
}

TEST_F(Hout, LiquidMassWeightsRelaxOnlyAfterAcceptance) {
  struct Case {
    double rxtrph;
    bool fails;
    double mlo;
  };
  // MLO moves toward ML by RXTRPH after an accepted attempt: 0.4 + 0.25 x (0.8 - 0.4) = 0.5, and
  // RXTRPH 1 gives 0.8. A failed attempt leaves 0.4.
  const Case cases[] = {{0.0, false, 0.4}, {0.25, false, 0.5}, {1.0, false, 0.8}, {1.0, true, 0.4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rxtrph);
    // Every cell is reset for each case, since the previous case's relaxation changed MLO.
    for (CPTEL_T& comp : h.rec.CPT.CPTEL)
      for (CPTCELL_T& cell : comp.CELLS) {
        cell.ML = 0.8;
        cell.MLO = 0.4;
      }
    h.rec.HOST_OPTIONS.RXTRPH = c.rxtrph;
    h.STEP_FAILURES = 0;
    script = {c.fails ? Measures{NaN} : CONVERGED_MEASURES};
    h.hout(1);
    ASSERT_EQ(h.FAILED, c.fails ? 1 : 0);
    for (const int32_t n : {2, 3})
      for (const CPTCELL_T& cell : h.comp(n).CELLS) EXPECT_DOUBLE_EQ(cell.MLO, c.mlo);
    for (const int32_t n : {1, 4}) EXPECT_EQ(h.comp(n).CELLS(1).MLO, 0.4) << "FILL and BREAK are not relaxed";
  }
}

TEST_F(Hout, JunctionRightHandSidesStartFromZero) {
  // Both vectors are pre-filled with 9. DVB ending at exactly 2 shows HOUT clears them before the
  // main passes add their parts.
  h.rec.GEN.DVB.fill(9.0);
  h.rec.GEN.DRL.fill(9.0);
  h.hout(5);
  ASSERT_EQ(status::code(), 0);
  EXPECT_EQ(h.rec.GEN.DVB(1), 2.0) << "(3 - 1) x = 4 from a cleared right-hand side";
  EXPECT_EQ(h.rec.GEN.DRL(1), 0.0);
}

// A caller's kept scratch is lent to each call and comes back with what the call sized:
// the next attempt finds its responses in place instead of allocating and clearing them
// again, and solves the same.
TEST_F(Hout, AKeptScratchServesOneAttemptAfterAnother) {
  std::vector<const CellResponse*> slots_seen;
  const auto main = h.passes.on_main;
  h.passes.on_main = [&](OUTER_WORK& w, const PassCall& c, END_STATE L, END_STATE R, Fvec<double>& dvb,
                         FmatView<double> aou) {
    // A response set that is not sized for the network must be empty, so a main pass never finds a
    // partly sized scratch.
    if (!w.RESPONSES.sized_for(w.CPT)) {
      ASSERT_EQ(w.RESPONSES.size_for(w.CPT), 0);
    }
    slots_seen.push_back(w.RESPONSES.slots.data());
    main(w, c, L, R, dvb, aou);
  };
  // The caller owns this scratch. HOUT borrows it through the pointer and hands it back sized.
  OUTER_SCRATCH kept;
  for (int attempt = 1; attempt <= 2; ++attempt) {
    SCOPED_TRACE(attempt);
    // Resetting OITNO and FAILED makes the second call a fresh attempt that reuses the scratch.
    h.rec.GLB.OITNO = 0;
    h.FAILED = 0;
    HOUT(5, h.FAILED, h.STEP_FAILURES, h.rec, h.passes, h.flash, &kept);
    ASSERT_EQ(status::code(), 0);
    EXPECT_EQ(h.FAILED, 0);
    EXPECT_EQ(h.rec.GEN.DVB(1), 2.0) << "(3 - 1) x = 4";
    EXPECT_TRUE(kept.RESPONSES.sized_for(h.rec.CPT)) << "the responses come back";
  }
  ASSERT_FALSE(slots_seen.empty());
  // Every main pass of both attempts saw the kept slot storage, so the second attempt did not
  // reallocate it.
  for (const CellResponse* p : slots_seen) EXPECT_EQ(p, kept.RESPONSES.slots.data()) << "the same slots throughout";
}

TEST_F(Hout, HostFlashProcedureIsRefusedAndTheAddressNeverOutlivesTheCall) {
  // A nonzero incoming address is not passed on: the passes see 0 and the caller's value is reset
  // to 0 on return.
  h.flash = 77;
  h.hout(5);
  EXPECT_EQ(status::code(), 0);
  EXPECT_EQ(flash_seen, 0) << "this host has no flash procedure";
  EXPECT_EQ(h.flash, 0);

  // A flash procedure in the network definition is refused with MODEL_DEFINITION before any pass
  // runs.
  h.messages.network().flash = 0x1234;
  h.passes.calls.clear();
  h.hout(5);
  EXPECT_EQ(status::code(), status::MODEL_DEFINITION);
  EXPECT_EQ(h.messages.count_containing(" *HOUT*HOST FLASH PROCEDURE NOT SUPPORTED"), 1);
  EXPECT_TRUE(h.passes.calls.empty());
  EXPECT_EQ(h.flash, 0);
}

TEST_F(Hout, NetworkRecordsOutsideTheirArraysAreRefused) {
  struct Case {
    const char* what;
    std::function<void(INSTANCE_RECORD&)> spoil;
  };
  const Case cases[] = {
      {"junction index above SYSNJ", [](INSTANCE_RECORD& r) { r.GEN.IOU(1, 2) = 2; }},
      {"end-state column outside GEN.BD", [](INSTANCE_RECORD& r) { r.CPT.CPTEL(3).JCOL(2) = 99; }},
      {"more cells than records", [](INSTANCE_RECORD& r) { r.CPT.CPTEL(2).NCELL = 9; }},
      {"component number outside the records", [](INSTANCE_RECORD& r) { r.GEN.ORDER(2) = 12; }},
      {"more junction unknowns than rows", [](INSTANCE_RECORD& r) { r.GEN.SYSNJ(1) = 5; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The line is rebuilt for each case, so only one record is spoiled at a time.
    h.build(test::two_pipe_line());
    c.spoil(h.rec);
    h.hout(5);
    // Each inconsistency is caught by a check before the first pass and gives code 85.
    EXPECT_EQ(status::code(), 85);
    EXPECT_TRUE(h.passes.calls.empty());
    // Cleared so that the next case starts with status 0.
    status::clear();
  }
}

}  // namespace
}  // namespace vtd::solver
