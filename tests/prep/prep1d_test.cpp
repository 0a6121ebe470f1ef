// The step preparation driver: the passes over the systems and their components, the
// dispatch and its errors, the junction solves with their row offsets, and a singular
// junction system failing the attempt (and, through the time-step loop, repeating it).
#include "prep/prep1d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "interface/run_driver.h"
#include "prep_harness.h"
#include "support/scripted_call.h"

namespace vtd::prep {
namespace {

using test::End;
using test::NetworkFixture;
using test::PrepHarness;

/// FILL(1) - PIPE(2) - BREAK(3): one system without internal junctions.
NetworkFixture fill_pipe_break() {
  NetworkFixture net;
  const int32_t f = net.fill(-2), p = net.pipe(3), b = net.brk();
  net.chain({f, p, b});
  return net;
}

/// A FILL, n pipes of two cells in a row and a BREAK: n - 1 internal junctions.
void pipe_row(NetworkFixture& net, int n) {
  std::vector<int32_t> c{net.fill(-2)};
  for (int k = 0; k < n; ++k) c.push_back(net.pipe(2));
  c.push_back(net.brk());
  for (std::size_t k = 1; k < c.size(); ++k) net.join(c[k - 1], End::RIGHT, c[k], End::LEFT);
}

std::vector<std::string> sequence(const test::ScriptedPrepRoutines& r) {
  std::vector<std::string> out;
  for (const auto& c : r.calls)
    out.push_back(c.routine + " " + std::to_string(c.component) + "/" + std::to_string(c.pass) + "/" +
                  std::to_string(c.icsys));
  return out;
}

TEST(Prep1d, NoSystemClearsTheRightHandSidesOnly) {
  PrepHarness p;
  ASSERT_TRUE(p.build(fill_pipe_break()));
  p.glb().NSYS = 0;
  p.gen().DRV(1) = 5.0;
  p.gen().DRL(1) = 6.0;
  p.gen().AOV(1, 1) = 7.0;
  EXPECT_EQ(p.prep1d(), 0);
  EXPECT_EQ(p.gen().DRV(1), 0.0);
  EXPECT_EQ(p.gen().DRL(1), 0.0);
  EXPECT_EQ(p.gen().AOV(1, 1), 7.0) << "matrices are cleared per system";
  EXPECT_TRUE(p.routines.calls.empty());
}

TEST(Prep1d, FillPipeBreakPreparesBothPassesWithoutASolve) {
  PrepHarness p;
  ASSERT_TRUE(p.build(fill_pipe_break()));
  ASSERT_EQ(p.gen().SYSNJ(1), 0);
  // A singular "system" in the arrays: solving it would fail the attempt.
  p.routines.momentum = [](SegmentContext& sx, END_STATE, END_STATE, END_STATE*) { sx.PREP.GEN.DRV(1) = 1.0; };
  EXPECT_EQ(p.prep1d(), 0);
  EXPECT_EQ(p.step_failed, 0) << "no factorisation when the system has no junction equation";
  const std::vector<std::string> expected = {"MOM2F 2/1/1",      "WALL_HTC 2/1/1", "FILL_STEP 1/1/2",
                                             "BREAK_STEP 3/1/3", "BREAK_STEP 3/2/3"};
  EXPECT_EQ(sequence(p.routines), expected) << "the FILL is skipped in pass 2 but counted";
  EXPECT_EQ(p.glb().ROUTINE_CODE, 23);
}

TEST(Prep1d, ErrorsStopThePreparation) {
  struct Case {
    const char* name;
    std::function<void(PrepHarness&)> arrange;
    int32_t code;
    std::string fatal_text;
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases = {
      {"lower-case type name",
       [](PrepHarness& p) { p.comp(2).CTYPE.assign("pipe "); },
       16,
       PREP_TYPE_TEXT,
       {}},
      {"BREAK error in pass 2",
       [](PrepHarness& p) {
         p.routines.break_step = [](PrepContext& cx) {
           if (cx.CURCOMP.pass() == Pass::SECOND) status::raise(74);
         };
       },
       74,
       "",
       {"MOM2F 2/1/1", "WALL_HTC 2/1/1", "FILL_STEP 1/1/2", "BREAK_STEP 3/1/3", "MOM2F 5/1/1", "WALL_HTC 5/1/1",
        "FILL_STEP 4/1/2", "BREAK_STEP 6/1/3", "BREAK_STEP 3/2/3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NetworkFixture net = fill_pipe_break();
    net.new_system();
    const int32_t f = net.fill(-2), q = net.pipe(2), b = net.brk();
    net.chain({f, q, b});
    PrepHarness p;
    ASSERT_TRUE(p.build(net));
    c.arrange(p);
    EXPECT_EQ(p.prep1d(), c.code);
    EXPECT_EQ(sequence(p.routines), c.calls) << "nothing after the failing component";
    if (!c.fatal_text.empty()) {
      EXPECT_TRUE(p.h.reported(c.fatal_text));
    }
  }
}

TEST(Prep1d, PivotAllocationFailureGives72) {
  NetworkFixture net;
  pipe_row(net, 2);
  PrepHarness p;
  ASSERT_TRUE(p.build(net));
  ASSERT_EQ(p.gen().SYSNJ(1), 1);
  status::clear();
  PrepContext cx = p.context();
  cx.ALLOCATE_PIVOTS = [](Fvec<int32_t>&, int32_t) noexcept -> int32_t { return 1; };
  PREP1D(cx);
  EXPECT_EQ(status::code(), 72);
  EXPECT_TRUE(p.h.reported("IAOL allocation error"));
  for (const auto& call : p.routines.calls) EXPECT_EQ(call.pass, 1) << "no second pass";
}

/// Momentum stand-in: each pipe adds, for every end with a junction variable, a unit
/// diagonal and the junction's chosen velocity (10 x its row, gas; -(row) liquid), so
/// that each junction's two sides together make it the solution.
void unit_junction_rows(SegmentContext& sx, END_STATE, END_STATE, END_STATE*) {
  PrepContext& cx = sx.PREP;
  CURCOMP_T& cur = cx.CURCOMP;
  for (CPTFACE_T& f : cx.current().FACES) {
    f.VVT(1) = f.VV(1);
    f.VLT(1) = f.VL(1);
  }
  const struct {
    int32_t jn, jeq;
    double sgn;
  } ends[] = {{cur.JIDXL(), cur.IROWL(), cur.SGNL()}, {cur.JIDXR(), cur.IROWR(), cur.SGNR()}};
  for (const auto& e : ends) {
    if (e.jn == 0) continue;
    cx.GEN.AOV(e.jn, e.jn) += 1.0;
    cx.GEN.AOL(e.jn, e.jn) += 1.0;
    cx.GEN.DRV(e.jeq) += 10.0 * e.jeq;
    cx.GEN.DRL(e.jeq) += -1.0 * e.jeq;
  }
}

TEST(Prep1d, TwoSystemsSolveTheirOwnRowsAndDistributeThem) {
  NetworkFixture net;
  pipe_row(net, 4);  // three junction equations
  net.new_system();
  pipe_row(net, 3);  // two
  PrepHarness p;
  ASSERT_TRUE(p.build(net));
  ASSERT_EQ(p.gen().SYSNJ(1), 3);
  ASSERT_EQ(p.gen().SYSNJ(2), 2);
  p.routines.momentum = unit_junction_rows;
  ASSERT_EQ(p.prep1d(), 0);
  EXPECT_EQ(p.step_failed, 0);
  for (int32_t k = 1; k <= 5; ++k) {
    EXPECT_DOUBLE_EQ(p.gen().DRV(k), 10.0 * k) << "row " << k;
    EXPECT_DOUBLE_EQ(p.gen().DRL(k), -1.0 * k) << "row " << k;
  }
  // The second system's matrix is the leading 2 x 2 block, factorised in place (a
  // diagonal of 2); the entries beyond it were cleared for it and stay 0.
  EXPECT_EQ(p.gen().AOV(1, 1), 2.0);
  EXPECT_EQ(p.gen().AOV(2, 2), 2.0);
  EXPECT_EQ(p.gen().AOV(3, 3), 0.0);
  // Pass 2: each pipe's junction faces take the solved values; faces at boundaries keep
  // their predictors.
  int32_t off = 0;
  for (int32_t s = 1; s <= 2; ++s) {
    for (int32_t pos = p.gen().SYSFIRST(s); pos < p.gen().SYSFIRST(s + 1); ++pos) {
      CPTEL_T& c = p.comp(p.gen().ORDER(pos));
      if (!c.CTYPE.view().starts_with("PIPE")) continue;
      const int32_t col = p.gen().SYSIOU(s) + pos - p.gen().SYSFIRST(s);
      const int32_t jl = std::abs(p.gen().IOU(1, col)), jr = std::abs(p.gen().IOU(2, col));
      EXPECT_EQ(c.FACES(1).VVT(1), jl != 0 ? 10.0 * (jl + off) : c.FACES(1).VV(1)) << "component " << c.NUMCMP;
      EXPECT_EQ(c.FACES(3).VLT(1), jr != 0 ? -1.0 * (jr + off) : c.FACES(3).VL(1)) << "component " << c.NUMCMP;
      EXPECT_EQ(c.FACES(2).VVT(1), c.FACES(2).VV(1)) << "no responses (STCOEF 0): the inner face keeps its base";
    }
    off += p.gen().SYSNJ(s);
  }
}

TEST(Prep1d, AFailedAttemptStillMovesEveryComponentButDistributesNothing) {
  struct Case {
    const char* name;
    bool singular_first_system;  // otherwise: a non-positive donor density in the first pipe
    int mom2f;                   // momentum calls of the first pass
    double drv2;                 // row 2 afterwards: assembled, never solved
  };
  const Case cases[] = {
      {"singular junction system of system 1", true, 4, 40.0},
      {"donor density of the first pipe", false, 3, 40.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NetworkFixture net;
    pipe_row(net, 2);
    net.new_system();
    pipe_row(net, 2);
    PrepHarness p;
    ASSERT_TRUE(p.build(net));
    const int32_t first_pipe = p.gen().ORDER(1);
    if (c.singular_first_system) {
      p.routines.momentum = [](SegmentContext& sx, END_STATE l, END_STATE r, END_STATE* s) {
        unit_junction_rows(sx, l, r, s);
        if (sx.PREP.CURCOMP.ISYS() == 1) sx.PREP.GEN.AOV(1, 1) = 0.0;
      };
    } else {
      p.routines.momentum = unit_junction_rows;
      p.comp(first_pipe).CELLS(1).ROM = 0.0;
      for (CPTFACE_T& f : p.comp(first_pipe).FACES) f.VL(1) = -1.0;  // cell 1 donates to face 1
    }
    EXPECT_EQ(p.prep1d(), 0);
    EXPECT_EQ(p.step_failed, 1);
    EXPECT_EQ(p.routines.count("MOM2F"), c.mom2f) << "every other component is still prepared";
    for (const auto& call : p.routines.calls) EXPECT_EQ(call.pass, 1) << "no second pass";
    EXPECT_EQ(p.gen().DRV(2), c.drv2) << "no system solved after the failure";
    for (const CPTEL_T& comp : p.h.rec.CPT.CPTEL)
      for (const CPTFACE_T& f : comp.FACES) EXPECT_TRUE(std::isfinite(f.VVT(1)) && std::isfinite(f.VLT(1)));
  }
}

/// A bare network block with N = 5 rows for the solve alone.
struct SolveBlock {
  explicit SolveBlock(bool three) {
    glb.THREE_PHASE = three ? 1 : 0;
    glb.NUNK = 5;
    gen.AOV.allocate(5, 5);
    gen.AOL.allocate(5, 6);
    gen.DRV.allocate(5);
    gen.DRL.allocate(5);
    if (three) {
      gen.AOW.allocate(5, 5);
      gen.DRW.allocate(5);
      gen.LWW.allocate(5);
    }
    status::clear();
  }
  PrepContext context() { return PrepContext{cur, glb, gen, tab, cpt, flag, routines}; }
  CURCOMP_T cur;
  GLB_T glb;
  GEN_T gen;
  TAB_T tab;
  CPT_T cpt;
  int32_t flag = 0;
  test::ScriptedPrepRoutines routines;
};

TEST(JunctionSolve, HandSolutionsInTheirRowsAndTheWaterRowsThatTakeTheLiquid) {
  SolveBlock b(true);
  // System 2 of a run whose system 1 has three rows: rows 4 and 5, the leading blocks.
  // Gas: 4x + y = 6, x + 2y = 5 -> (1, 2); liquid: 2x = 4, 3y = -3 -> (2, -1);
  // water: x + y = 3, x - y = 1 -> (2, 1).
  b.gen.AOV(1, 1) = 4, b.gen.AOV(1, 2) = 1, b.gen.AOV(2, 1) = 1, b.gen.AOV(2, 2) = 2;
  b.gen.AOL(1, 1) = 2, b.gen.AOL(2, 2) = 3;
  b.gen.AOW(1, 1) = 1, b.gen.AOW(1, 2) = 1, b.gen.AOW(2, 1) = 1, b.gen.AOW(2, 2) = -1;
  for (int32_t k = 1; k <= 3; ++k) b.gen.DRV(k) = b.gen.DRL(k) = b.gen.DRW(k) = 100.0 + k;
  b.gen.DRV(4) = 6, b.gen.DRV(5) = 5;
  b.gen.DRL(4) = 4, b.gen.DRL(5) = -3;
  b.gen.DRW(4) = 3, b.gen.DRW(5) = 1;
  b.gen.LWW(5) = 1;
  b.gen.LWW(1) = 1;  // a row of the other system: not touched
  PrepContext cx = b.context();
  ASSERT_TRUE(solve_junction_systems(cx, 2, 3, 2));
  EXPECT_NEAR(b.gen.DRV(4), 1.0, 1e-15);
  EXPECT_NEAR(b.gen.DRV(5), 2.0, 1e-15);
  EXPECT_NEAR(b.gen.DRL(4), 2.0, 1e-15);
  EXPECT_NEAR(b.gen.DRL(5), -1.0, 1e-15);
  EXPECT_NEAR(b.gen.DRW(4), 2.0, 1e-15);
  EXPECT_EQ(b.gen.DRW(5), b.gen.DRL(5)) << "LWW: the water row takes the liquid solution";
  for (int32_t k = 1; k <= 3; ++k) {
    EXPECT_EQ(b.gen.DRV(k), 100.0 + k);
    EXPECT_EQ(b.gen.DRW(k), 100.0 + k);
  }
}

TEST(JunctionSolve, SingularOrNonFiniteSystemsFailTheAttemptAndStayFinite) {
  struct Case {
    const char* name;
    int32_t phase;  // 1 gas, 2 liquid
    double a11, a12, a21, a22;
  };
  const Case cases[] = {
      {"gas: a zero row", 1, 1.0, 2.0, 0.0, 0.0},
      {"gas: two equal rows", 1, 1.0, 2.0, 1.0, 2.0},
      {"liquid: a zero row", 2, 0.0, 0.0, 3.0, 1.0},
      {"gas: a non-finite coefficient", 1, NAN, 1.0, 1.0, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SolveBlock b(false);
    test::MessageCapture cap;
    cap.bind(b.glb);
    Fmat<double>& a = c.phase == 1 ? b.gen.AOV : b.gen.AOL;
    a(1, 1) = c.a11, a(1, 2) = c.a12, a(2, 1) = c.a21, a(2, 2) = c.a22;
    if (c.phase == 2) b.gen.AOV(1, 1) = b.gen.AOV(2, 2) = 1.0;
    b.gen.DRV(1) = b.gen.DRL(1) = 1.0;
    b.gen.DRV(2) = b.gen.DRL(2) = 2.0;
    PrepContext cx = b.context();
    EXPECT_FALSE(solve_junction_systems(cx, 1, 0, 2));
    EXPECT_EQ(cx.STEP_FAILED, 1);
    EXPECT_EQ(status::code(), 0) << "no error code: the attempt is repeated";
    for (int32_t k = 1; k <= 5; ++k) {
      EXPECT_TRUE(std::isfinite(b.gen.DRV(k))) << k;
      EXPECT_TRUE(std::isfinite(b.gen.DRL(k))) << k;
    }
    const std::string phase = c.phase == 1 ? "GAS" : "LIQUID";
    EXPECT_EQ(cap.count_containing(phase + " JUNCTION SYSTEM OF SYSTEM 1"), 1);
  }
}

/// The time-step loop with the real driver over a two-pipe network whose junction system
/// is singular at the first attempt only.
struct PreparingServices : test::ScriptedServices {
  PrepHarness* net = nullptr;
  int attempts = 0;
  std::vector<int32_t> failures_seen_by_hout;
  void PREP1D(RunCall& call) override {
    log.push_back("PREP1D");
    ++attempts;
    net->routines.momentum = [this](SegmentContext& sx, END_STATE l, END_STATE r, END_STATE* s) {
      unit_junction_rows(sx, l, r, s);
      if (attempts == 1) sx.PREP.GEN.AOV(1, 1) = 0.0;  // singular
    };
    PrepContext cx{call.rec.CURCOMP, call.rec.GLB, call.rec.GEN, call.rec.TAB, call.rec.CPT, call.STEP_LIMIT_FLAG,
                   net->routines};
    prep::PREP1D(cx);
    if (cx.STEP_FAILED != 0) call.PREP_FAILED = 1;
  }
  void HOUT(RunCall& call, StepState& step) override {
    failures_seen_by_hout.push_back(step.STEP_FAILURES);
    ScriptedServices::HOUT(call, step);
  }
};

TEST(JunctionSolve, ASingularSystemRepeatsTheStepWithACut) {
  NetworkFixture net;
  pipe_row(net, 2);
  PrepHarness p;
  ASSERT_TRUE(p.build(net));
  PreparingServices services;
  services.net = &p;
  test::ScriptedWindow window;
  window.min_dt = 0.01;
  window.current_dt = 0.1;
  window.end_time = 2.0;
  interface::RunCall call(nullptr, p.h.rec, services, window);
  call.host_log = p.h.messages.address();
  call.SETUP_PASS = false;
  // The run settings as the network builder leaves them, then the built network again.
  services.CDSINP(call);
  p.glb().NSYS = 1;
  p.glb().THREE_PHASE = 0;
  p.h.messages.bind(p.glb());
  services.log.clear();
  status::clear();
  interface::TIME_STEP_LOOP(call);
  ASSERT_EQ(status::code(), 0);
  EXPECT_EQ(p.glb().NSTEP, 1);
  EXPECT_DOUBLE_EQ(p.glb().TIMET, 0.05) << "the host's 0.1 cut by half";
  const std::vector<std::string> expected = {"SVSET", "TRPSET", "PREP1D", "POST_REPEAT",
                                             "SVSET", "TRPSET", "PREP1D", "HOUT", "POST"};
  std::vector<std::string> solve;
  for (const std::string& s : services.log)
    if (s != "TRACE" && s != "CRSHDP") solve.push_back(s);
  EXPECT_EQ(solve, expected);
  EXPECT_EQ(services.failures_seen_by_hout, std::vector<int32_t>{1});
  EXPECT_EQ(p.h.messages.count_containing("GAS JUNCTION SYSTEM OF SYSTEM 1 IS SINGULAR"), 1);
  for (const CPTEL_T& c : p.h.rec.CPT.CPTEL)
    for (const CPTFACE_T& f : c.FACES) EXPECT_TRUE(std::isfinite(f.VVT(1)) && std::isfinite(f.VLT(1)));
  EXPECT_DOUBLE_EQ(p.gen().DRV(1), 10.0) << "the repeated attempt solved the system";
}

}  // namespace
}  // namespace vtd::prep

namespace vtd::prep {
namespace {

TEST(ProductionPrep, TwoAndThreePhasePipesArePrepared) {
  for (const int32_t nphase : {2, 3}) {
    SCOPED_TRACE(nphase);
    NetworkFixture net(nphase);
    // The production property routines find no tables here, so the FILL holds no fluid to
    // carry a mass flow (which is refused): it holds the neighbour's pressure at no flow.
    std::vector<int32_t> c{net.fill(nphase == 3 ? -7 : -3)};
    for (int k = 0; k < 2; ++k) c.push_back(net.pipe(2));
    c.push_back(net.brk());
    for (std::size_t k = 1; k < c.size(); ++k) net.join(c[k - 1], End::RIGHT, c[k], End::LEFT);
    PrepHarness p;
    ASSERT_TRUE(p.build(net));
    test::ScriptedServices unused;
    test::ScriptedWindow window;
    interface::RunCall call(nullptr, p.h.rec, unused, window);
    status::clear();
    interface::production_services().PREP1D(call);
    EXPECT_EQ(call.PREP_FAILED, 0);
    EXPECT_EQ(status::code(), 0);
    for (const CPTEL_T& comp : p.h.rec.CPT.CPTEL)
      for (const CPTFACE_T& f : comp.FACES) {
        EXPECT_TRUE(std::isfinite(f.VVT(1)) && std::isfinite(f.VLT(1)));
        if (nphase == 3) {
          EXPECT_TRUE(std::isfinite(f.PHASE3->VWT(1)));
        }
      }
    status::clear();
  }
}

TEST(StepLimit, RaisedOnceTheCallHasTakenTenMillionSteps) {
  for (const int32_t before : {9999998, 9999999}) {
    SCOPED_TRACE(before);
    auto rec = std::make_unique<INSTANCE_RECORD>();
    test::ScriptedServices services;
    test::ScriptedWindow window;
    window.end_time = 1e9;
    interface::RunCall call(nullptr, *rec, services, window);
    test::MessageCapture cap;
    cap.bind(rec->GLB);
    call.host_log = cap.address();
    call.SETUP_PASS = false;
    services.CDSINP(call);
    call.CALL_START = false;
    rec->GLB.NSTEP = before;
    status::clear();
    interface::TIME_STEP_LOOP(call);
    ASSERT_EQ(status::code(), 0);
    EXPECT_EQ(rec->GLB.NSTEP, before + 1);
    EXPECT_EQ(call.STEP_LIMIT_FLAG, before + 1 >= 10000000 ? 1 : 0);
  }
}

}  // namespace
}  // namespace vtd::prep
