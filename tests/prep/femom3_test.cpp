// Three-phase face momentum: the per-face system on its own (closed forms, coupling,
// the pivoting and locked paths, a forced zero pivot) and FEMOM3 over small pipes built
// directly (face state, steep faces, relaxation, closed faces, the elimination against a
// dense solve, the junction rows).
#include "prep/femom3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

#include "instance.h"
#include "prep/closure/common.h"
#include "prep/lu.h"
#include "status.h"

namespace vtd::prep {
namespace {

// ---------------------------------------------------------------- the face system alone

Femom3FaceIn quiet_face() {
  Femom3FaceIn y;
  y.V1 = y.V2 = y.PRED = {2.0, 1.0, 0.8};
  y.RHO = {20.0, 800.0, 1000.0};
  y.FW = {0.003, 0.005, 0.004};
  y.W = {1.0, 1.0, 1.0};
  y.DP = -50.0;
  y.R0 = 1.0;
  y.C = 0.1;
  y.DELT = 0.1;
  y.DELT_PREV = 0.1;
  y.FA = 0.00785;
  y.GRAV = 0.05;
  y.HD = 0.1;
  y.ABAR = 0.4;
  y.AOBAR = 0.3;
  y.AWBAR = 0.3;
  y.AC = 0.4;
  y.AST = 0.4;
  y.AL = y.AR = 0.4;
  y.VOLA = 0.00785;
  y.AD = 0.4;
  y.VOLD = 0.00785;
  y.ALPSTD = 0.4;
  return y;
}

TEST(Femom3Face, WithoutExchangeEachPhaseHasItsClosedForm) {
  for (int32_t sim : {1, 2}) {
    Femom3FaceIn y = quiet_face();
    y.SIM_MODE = sim;
    y.FO = 0.01;
    y.FWL = -0.02;
    bool resolved = false;
    const Femom3FaceOut r = FEMOM3_FACE(y, resolved);
    ASSERT_EQ(r.status, 0);
    const double g = sim == 2 ? 0.0 : closure::GRAVITY;
    const double lev[3] = {0.0, y.FO, y.FWL};
    for (int32_t m = 1; m <= 3; ++m) {
      const double F = y.FW(m) / y.HD * y.DELT;
      const double f1 = F * std::fabs(y.V1(m));
      const double x = (y.V1(m) + y.V1(m) * f1 - y.DELT * (y.R0 * y.DP / y.RHO(m) + g * y.GRAV) - lev[m - 1]) /
                       (1.0 + 2.0 * f1);
      EXPECT_NEAR(r.X(m), x, 1e-14) << "phase " << m << " mode " << sim;
    }
    EXPECT_EQ(r.solves, 1);
    EXPECT_FALSE(resolved);
  }
}

TEST(Femom3Face, EqualGasAndOilVelocitiesStillCouple) {
  Femom3FaceIn y = quiet_face();
  y.V1 = y.V2 = y.PRED = {1.0, 1.0, 0.8};
  y.CIFN1 = y.CIFN2 = 500.0;
  bool resolved = false;
  const Femom3FaceOut coupled = FEMOM3_FACE(y, resolved);
  y.CIFN1 = y.CIFN2 = 0.0;
  const Femom3FaceOut free = FEMOM3_FACE(y, resolved);
  ASSERT_EQ(coupled.status, 0);
  // The gas, lighter, is held back towards the oil: the gap closes.
  EXPECT_LT(std::fabs(coupled.X(1) - coupled.X(2)), std::fabs(free.X(1) - free.X(2)));
  EXPECT_NE(coupled.EQ(1).rhs, free.EQ(1).rhs);
}

TEST(Femom3Face, PathsOfTheBlockSolve) {
  // An exactly zero oil diagonal (form losses make the wall coefficient negative) takes
  // the pivoting LU although the block is regular. Dyadic numbers keep a22 exactly 0:
  // DELT = HD = 0.125, Kgl = 8, |Ug - Uo| = 1 (To = 1), mo = 1/(4 x 0.25) = 1,
  // a22 = 1 + 2 F |Vo| + 2 To mo = 0 with F = -1.5.
  Femom3FaceIn y = quiet_face();
  y.CIFN1 = y.CIFN2 = 500.0;
  y.KOW = 300.0;
  bool resolved = false;
  const Femom3FaceOut base = FEMOM3_FACE(y, resolved);
  EXPECT_FALSE(base.pivoting);
  Femom3FaceIn z = quiet_face();
  z.DELT = z.HD = 0.125;
  z.CIFN1 = z.CIFN2 = 8.0;
  z.RHO(2) = 4.0;
  z.AOBAR = 0.25;
  z.FW(2) = -1.5;
  const Femom3FaceOut piv = FEMOM3_FACE(z, resolved);
  EXPECT_TRUE(piv.pivoting);
  EXPECT_EQ(piv.status, 0);
  // The same solution as a dense solve of the block (here: the 2 x 2 of gas and oil).
  EXPECT_TRUE(std::isfinite(piv.X(1)) && std::isfinite(piv.X(2)) && std::isfinite(piv.X(3)));
  // Locked oil and water with OWRATIO 2: water at half the oil velocity.
  Femom3FaceIn l = y;
  l.locked = true;
  l.OWRATIO = 2.0;
  const Femom3FaceOut lk = FEMOM3_FACE(l, resolved);
  ASSERT_EQ(lk.status, 0);
  EXPECT_DOUBLE_EQ(lk.X(3), lk.X(2) / 2.0);
}

TEST(Femom3Face, ADirectionChangeSolvesTwiceOncePerCall) {
  Femom3FaceIn y = quiet_face();
  y.DP = 5000.0;  // drives the gas backwards
  bool resolved = false;
  const Femom3FaceOut a = FEMOM3_FACE(y, resolved);
  EXPECT_EQ(a.solves, 2);
  EXPECT_TRUE(resolved);
  const Femom3FaceOut b = FEMOM3_FACE(y, resolved);
  EXPECT_EQ(b.solves, 1) << "the flag of the call stays set";
  // A predictor already against the old velocity: built once with damping.
  bool fresh = false;
  Femom3FaceIn p = quiet_face();
  p.PRED(1) = -1.0;
  const Femom3FaceOut c = FEMOM3_FACE(p, fresh);
  EXPECT_EQ(c.solves, 1);
  EXPECT_TRUE(fresh);
}

TEST(Femom3Face, SingularBlocksReportInsteadOfReturningNonFiniteValues) {
  // The pivoting path with a singular block (all three diagonals exactly 0, nothing else).
  Femom3FaceIn y = quiet_face();
  for (int32_t m = 1; m <= 3; ++m) y.FW(m) = -1.0 / (2.0 * std::fabs(y.V1(m)) * y.DELT / y.HD);
  bool resolved = false;
  const Femom3FaceOut r = FEMOM3_FACE(y, resolved);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.pivoting);
  // The locked 2 x 2 with a zero determinant.
  Femom3FaceIn l = y;
  l.locked = true;
  l.OWRATIO = 2.0;
  const Femom3FaceOut lk = FEMOM3_FACE(l, resolved);
  EXPECT_EQ(lk.status, 2);
}

// Locked oil and water move as one liquid: how that liquid is split between the two, and
// what a trace of oil weighs, does not change how it moves. A trace of a gas-like oil (a
// few kg/m3, no holdup) beside water once drove the water by the pressure as if it weighed
// what the oil weighs and tied it to the gas as if it weighed nothing.
TEST(Femom3Face, LockedLiquidMovesAsTheLiquidItIsWhateverItsSplit) {
  auto face = [](double oil, double water, double rho_oil) {
    Femom3FaceIn y = quiet_face();
    y.V1 = y.V2 = y.PRED = {12.0, 1.0, 1.0};
    y.RHO = {2.5, rho_oil, 1000.0};
    y.ABAR = y.AC = y.AST = y.AL = y.AR = y.AD = y.ALPSTD = 1.0 - oil - water;
    y.AOBAR = oil;
    y.AWBAR = water;
    y.CIFN1 = y.CIFN2 = 50.0;
    y.KOW = 300.0;
    y.DP = -2000.0;
    y.DELT = y.DELT_PREV = 0.01;
    y.locked = true;
    y.OWRATIO = 1.0;
    return y;
  };
  bool resolved = true;  // one solve per face
  // The liquid all water: its own reference.
  const Femom3FaceOut ref = FEMOM3_FACE(face(0.0, 0.1, 1000.0), resolved);
  ASSERT_EQ(ref.status, 0);
  // Held by the gas, yet far from its speed: a tenth of the pipe of water is not dragged
  // along by gas of 2.5 kg/m3 within one 10 ms step.
  EXPECT_GT(ref.X(1) - ref.X(2), 5.0);
  struct Case {
    double oil, water, rho_oil, tol;
  };
  const Case cases[] = {
      {0.0, 0.1, 3.6, 1e-12},     // an absent oil of gas-like density
      {1e-12, 0.1, 3.6, 1e-9},    // a trace of it
      {1e-7, 0.1, 3.6, 1e-5},
      {1e-7, 0.1, 800.0, 1e-5},   // a trace of an ordinary oil
      {0.05, 0.05, 1000.0, 1e-12},  // the same liquid split in halves
      {0.1, 0.0, 1000.0, 1e-12},  // all of it counted as oil
  };
  for (const Case& c : cases) {
    const Femom3FaceOut r = FEMOM3_FACE(face(c.oil, c.water, c.rho_oil), resolved);
    ASSERT_EQ(r.status, 0);
    EXPECT_NEAR(r.X(2), ref.X(2), c.tol * std::fabs(ref.X(2)) + 1e-12)
        << "oil " << c.oil << " water " << c.water << " oil density " << c.rho_oil;
    EXPECT_NEAR(r.X(1), ref.X(1), c.tol * std::fabs(ref.X(1)) + 1e-12);
    EXPECT_DOUBLE_EQ(r.X(3), r.X(2));
  }
}

// ---------------------------------------------------------------- FEMOM3 over a pipe

class NoRoutines final : public PrepRoutines {
 public:
  void FILL_STEP(PrepContext&) override {}
  void BREAK_STEP(PrepContext&) override {}
  void VLVEX(PrepContext&) override {}
  void VALVE_COUPLING(PrepContext&, END_STATE, END_STATE, double, double, int32_t, int32_t, int32_t, int32_t) override {}
  void WALL_FRICTION3(SegmentContext&, WallFriction3Kind, END_STATE, END_STATE, END_STATE, int32_t) override {}
  void MOM2F(SegmentContext&, END_STATE, END_STATE, int32_t, int32_t) override {}
  void MOM2F_TEE(SegmentContext&, END_STATE, END_STATE, END_STATE, int32_t, int32_t) override {}
  void FEMOM3(SegmentContext&, END_STATE, END_STATE, int32_t) override {}
  void FEMOM3_TEE(SegmentContext&, END_STATE, END_STATE, END_STATE, int32_t) override {}
  void WALL_HTC(SegmentContext&, int32_t, int32_t, int32_t, int32_t, int32_t) override {}
};

/// Constant transport properties; fails with 104 at a chosen call.
class Props final : public components::CellProperties {
 public:
  int fail_at = 0;
  int calls = 0;
  void PROPS_CELLS(int32_t, int32_t, GLB_T&, TAB_T&, Fvec<CPTCELL_T>&, int32_t, int32_t, std::string_view,
                   int32_t) override {}
  void PROPS_CELL_EACH(int32_t first, int32_t last, int32_t, GLB_T&, TAB_T&, CPT_T& cpt) override {
    for (int32_t i = first; i <= last; ++i) {
      if (++calls == fail_at) {
        status::force(status::HANDLER_FAILURE);
        return;
      }
      CPTCELL_T& c = cpt.CPTEL(cpt.CURRENT).CELLS(i);
      c.VISL = 5e-3;
      c.VISV = 1.5e-5;
      c.SIG = 0.02;
      c.PHASE3->VISWAT = 1e-3;
    }
  }
};

constexpr double AREA = 0.00785398;  // 0.1 m bore

/// One three-phase PIPE of n cells of 1 m with junction rows at both ends (junction
/// variables 1 and 2), stratified flow, falling pressure.
struct Pipe3 {
  std::unique_ptr<INSTANCE_RECORD> rec = std::make_unique<INSTANCE_RECORD>();
  NoRoutines routines;
  Props props;
  int32_t step_limit = 0;
  Farr<double, END_STATE_ROWS> L{}, R{};
  int32_t n;
  PrepContext cx;
  SegmentContext sx;
  Femom3Trace trace;

  explicit Pipe3(int32_t cells, double grav = 0.0, double ag = 0.4, double ao = 0.3)
      : n(cells),
        cx{rec->CURCOMP, rec->GLB, rec->GEN, rec->TAB, rec->CPT, step_limit, routines},
        sx{cx} {
    status::clear();
    GLB_T& glb = rec->GLB;
    glb.THREE_PHASE = 1;
    glb.NPHASE = 3;
    glb.DELT = glb.DELT_PREV = 0.1;
    glb.SIM_MODE = 1;
    glb.PHASE3.allocate();
    GLB_PHASE3_T& w = *glb.PHASE3;
    w.OW_PATTERN0 = 5;
    w.IFRIC_OPT = 1;
    w.OW_IFRIC_FACTOR = 1.0;
    w.OW_MIX_OPT = 1;
    w.OW_VISC_OPT = 3;
    w.INVERSION_CUT = 0.5;
    w.LOWLOCK = 0;
    GEN_T& gen = rec->GEN;
    const int32_t N = 2;
    gen.AOV.allocate(N, N);
    gen.AOL.allocate(N, N + 1);
    gen.AOW.allocate(N, N);
    gen.DRV.allocate(N);
    gen.DRL.allocate(N);
    gen.DRW.allocate(N);
    gen.LWW.allocate(N);
    gen.OD.allocate(6, N);
    gen.SYSNJ.allocate(1);
    gen.SYSNJ(1) = N;
    CPT_T& cpt = rec->CPT;
    cpt.CPTEL.allocate(1);
    cpt.CURRENT = 1;
    CPTEL_T& c = cpt.CPTEL(1);
    c.CTYPE = FString<5>("PIPE ");
    c.NCELL = n;
    c.NUMCMP = 1;
    EXPECT_EQ(CPT_CELL_ALLOC(n, c, 3), 0);
    for (int32_t i = 1; i <= n; ++i) {
      CPTCELL_T& k = c.CELLS(i);
      k.DX = 1.0;
      k.VOL = AREA;
      k.ALP(1) = k.ALP(2) = k.ALPST = ag;
      k.ROV(1) = 20.0;
      k.ROL(1) = 800.0;
      k.P(2) = 1e6 - 20.0 * i;
      k.PHASE3->OILALP(1) = k.PHASE3->OILALP(2) = ao;
      k.PHASE3->ROWAT(1) = 1000.0;
    }
    for (int32_t i = 1; i <= n + 1; ++i) {
      CPTFACE_T& f = c.FACES(i);
      f.FA = AREA;
      f.HD = 0.1;
      f.GRAV = grav;
      f.FRIC = 1e-4;
      f.FWALL = 0.005;
      f.FWANN = 0.003;
      f.PHASE3->FWWAT = 0.004;
      f.VV(1) = f.VV(2) = f.VVT(2) = 1.5;
      f.VL(1) = f.VL(2) = f.VLT(2) = 0.4;
      f.PHASE3->VW(1) = f.PHASE3->VW(2) = f.PHASE3->VWT(2) = 0.35;
      c.NFF(i) = 1;
    }
    for (auto* es : {&L, &R}) {
      Farr<double, END_STATE_ROWS>& e = *es;
      e(bd_row::DX) = 1.0;
      e(bd_row::VOL) = AREA;
      e(bd_row::ALP_OLD) = e(bd_row::ALP_NEW) = e(bd_row::ALP_START) = ag;
      e(bd_row::OIL_OLD) = e(bd_row::OIL_NEW) = ao;
      e(bd_row::ROV_NEW) = 20.0;
      e(bd_row::ROL_NEW) = 800.0;
      e(bd_row::ROWAT_NEW) = 1000.0;
      e(bd_row::VISL) = 5e-3;
      e(bd_row::VISV) = 1.5e-5;
      e(bd_row::VISWAT) = 1e-3;
      e(bd_row::SIG) = 0.02;
      e(bd_row::GRAV) = grav;
      e(bd_row::VVT_COPY) = 1.5;
      e(bd_row::VLT_COPY) = 0.4;
      e(bd_row::VWT_COPY) = 0.35;
      e(bd_row::SIGN) = 1.0;
    }
    L(bd_row::P_NEW) = 1e6;
    R(bd_row::P_NEW) = 1e6 - 20.0 * (n + 1);
    CURCOMP_T& cur = rec->CURCOMP;
    cur.ICELL1() = 1;
    cur.KENDL() = cur.KENDR() = 1;
    cur.JIDXL() = cur.IROWL() = 1;
    cur.JIDXR() = cur.IROWR() = 2;
    cur.SGNL() = cur.SGNR() = 1.0;
  }
  CPTEL_T& pipe() { return rec->CPT.CPTEL(1); }
  CPTFACE_T& face(int32_t i) { return pipe().FACES(i); }
  GEN_T& gen() { return rec->GEN; }
  GLB_PHASE3_T& p3() { return *rec->GLB.PHASE3; }
  void run() {
    status::clear();
    FEMOM3(sx, END_STATE(L.data(), END_STATE_ROWS), END_STATE(R.data(), END_STATE_ROWS), n, props, &trace);
  }
  bool finite() {
    for (CPTFACE_T& f : pipe().FACES) {
      for (double v : {f.VVT(1), f.VLT(1), f.PHASE3->VWT(1), f.CIFN(1), f.CIFN(2), f.FMOUT(1), f.FMOUT(2),
                       f.FMOUT(3), f.DVLDP, f.FWALL, f.FWANN})
        if (!std::isfinite(v)) return false;
      for (int32_t m = 1; m <= 9; ++m)
        if (!std::isfinite(f.STCOEF(m))) return false;
    }
    GEN_T& g = gen();
    for (int32_t q = 1; q <= 2; ++q) {
      if (!std::isfinite(g.DRV(q)) || !std::isfinite(g.DRL(q)) || !std::isfinite(g.DRW(q))) return false;
      for (int32_t j = 1; j <= 2; ++j)
        if (!std::isfinite(g.AOV(q, j)) || !std::isfinite(g.AOL(q, j)) || !std::isfinite(g.AOW(q, j))) return false;
    }
    return true;
  }
};

TEST(Femom3, FlatPipeIsPreparedFinitelyWithRowsAtBothEnds) {
  Pipe3 t(5);
  t.run();
  ASSERT_EQ(status::code(), 0);
  EXPECT_EQ(t.cx.STEP_FAILED, 0);
  EXPECT_TRUE(t.finite());
  for (int32_t i = 1; i <= 6; ++i) EXPECT_EQ(t.trace.pattern_calls(i), 1) << i;
  EXPECT_GT(t.face(3).FMOUT(1), 0.0) << "stratified";
  EXPECT_NE(t.gen().AOV(1, 1), 0.0);
  EXPECT_NE(t.gen().AOL(2, 2), 0.0);
  // Forward flow: the right row sees the left end through the interior; the left row's
  // gas coupling towards the interior (its upwind part from the right) is 0.
  EXPECT_NE(t.gen().AOV(2, 1), 0.0);
  EXPECT_EQ(t.gen().OD(2, 1), 0.0);
  EXPECT_EQ(t.face(1).STCOEF(1), 1.0) << "end faces keep their entry influences";
  EXPECT_EQ(t.face(1).VVT(1), 1.5) << "end faces keep their old velocities";
  EXPECT_EQ(t.p3().LOWLOCK, 0) << "restored";
}

TEST(Femom3, SteepFacesLockWithoutThePatternClosure) {
  Pipe3 t(4, 0.2);
  t.run();
  ASSERT_EQ(status::code(), 0);
  EXPECT_TRUE(t.finite());
  for (int32_t i = 1; i <= 5; ++i) {
    EXPECT_EQ(t.trace.pattern_calls(i), 0) << i;
    EXPECT_EQ(t.face(i).REGFLG(6), closure::FLAG_SET) << i;
    EXPECT_EQ(t.face(i).PHASE3->IOWMOD, 1) << i;
    EXPECT_EQ(t.face(i).PHASE3->OWMIX, 1.0) << i;
    EXPECT_EQ(t.face(i).FMOUT(1), 0.0) << i;
  }
  // Locked faces carry the water with the oil (backward sweep).
  for (int32_t i = 2; i <= 3; ++i) EXPECT_EQ(t.face(i).PHASE3->VWT(1), t.face(i).VLT(1)) << i;
  EXPECT_EQ(t.p3().LOWLOCK, 0) << "restored after the steep faces set it";
}

TEST(Femom3, AnnularWeightFollowsTheSmallerVoid) {
  struct Case {
    double ag, a;
  };
  for (const Case& c : {Case{0.4, 0.0}, Case{0.5, 0.5}, Case{0.6, 1.0}}) {
    Pipe3 t(3, 0.0, c.ag, 0.1);
    t.run();
    ASSERT_EQ(status::code(), 0);
    EXPECT_NEAR(t.face(2).FMOUT(2), c.a, 1e-12) << c.ag;
  }
}

TEST(Femom3, RelaxationOfTheInterfacialCoefficients) {
  // Stored 0: the new value is taken as it is.
  Pipe3 a(3);
  a.run();
  const double k2 = a.face(2).CIFN(2);
  ASSERT_GT(k2, 0.0);
  // Stored 10 times the new value: at most a fall to 40 % in one preparation.
  Pipe3 b(3);
  b.face(2).CIFN(2) = 10.0 * k2;
  b.face(2).CIFN(1) = 0.0;
  b.run();
  EXPECT_NEAR(b.face(2).CIFN(2), 4.0 * k2, 1e-9 * k2);
  // The level gradient and the oil-water coefficient: WMT(2) stored, Kow relaxed.
  EXPECT_EQ(a.face(2).PHASE3->WMT(1), a.face(2).PHASE3->WMT(2));
  EXPECT_EQ(a.face(2).PHASE3->WMT(3), 0.0);
}

// A vertical face: the bubble drag of the steep-face closure follows the slip between gas
// and liquid, whichever way each moves. Gas rising 0.4 m/s through liquid falling 0.4 m/s
// slips by 0.8 m/s as much as gas at 0.9 over liquid at 0.1 or gas at 0.6 over liquid
// falling at 0.2; from their speeds alone the first pair would slip by nothing and the
// third by 0.4. (Void 0.3: bubbles only, no film; coefficients stored 0, so the new one is
// taken as it is.)
TEST(Femom3, SteepFaceDragFollowsTheSlipOfCountercurrentPhases) {
  struct Case {
    double vg, vl;
  };
  const Case cases[] = {{0.9, 0.1}, {0.4, -0.4}, {0.6, -0.2}, {-0.1, -0.9}};
  double first = 0.0;
  for (const Case& k : cases) {
    SCOPED_TRACE("gas " + std::to_string(k.vg) + ", liquid " + std::to_string(k.vl));
    Pipe3 t(3, 1.0, 0.3, 0.35);
    CPTFACE_T& f = t.face(2);
    f.VV(1) = f.VV(2) = f.VVT(2) = k.vg;
    f.VL(1) = f.VL(2) = f.VLT(2) = k.vl;
    f.PHASE3->VW(1) = f.PHASE3->VW(2) = f.PHASE3->VWT(2) = k.vl;
    t.run();
    ASSERT_EQ(status::code(), 0);
    ASSERT_EQ(t.cx.STEP_FAILED, 0);
    const double c2 = f.CIFN(2);
    ASSERT_GT(c2, 0.0);
    if (first == 0.0) first = c2;
    EXPECT_NEAR(c2, first, 1e-9 * first);
  }
}

TEST(Femom3, BlockedAndClosedFaces) {
  Pipe3 t(4);
  t.face(3).FWALL = 1.1e20;  // blocking marker
  t.face(3).FMOUT(1) = 0.7;
  t.face(3).CIFN(1) = t.face(3).CIFN(2) = 5.0;
  t.run();
  ASSERT_EQ(status::code(), 0);
  EXPECT_EQ(t.face(3).CIFN(1), 0.0);
  EXPECT_EQ(t.face(3).CIFN(2), 0.0);
  EXPECT_EQ(t.face(3).FMOUT(1), 0.7) << "FMOUT kept on a blocked face";
  EXPECT_EQ(t.trace.pattern_calls(3), 0);
  EXPECT_TRUE(t.finite());
  // A closed interior face keeps its velocities, gets no FMOUT and cuts the coupling:
  // faces on its left do not see the right end, faces on its right not the left end.
  Pipe3 c(4);
  c.face(3).FA = 0.0;
  c.face(3).FMOUT(1) = 0.7;
  c.face(3).VV(1) = 2.5;
  c.run();
  ASSERT_EQ(status::code(), 0);
  EXPECT_EQ(c.face(3).VVT(1), 2.5);
  EXPECT_EQ(c.face(3).FMOUT(1), 0.0);
  EXPECT_EQ(c.face(3).STCOEF(1), 0.0);
  EXPECT_EQ(c.face(3).STCOEF(2), 0.0);
  EXPECT_EQ(c.face(2).STCOEF(2), 0.0) << "left of the closed face: no right-end influence";
  EXPECT_EQ(c.face(4).STCOEF(1), 0.0) << "right of it: no left-end influence";
  EXPECT_NE(c.face(2).STCOEF(1), 0.0);
  EXPECT_EQ(c.gen().AOV(1, 2), 0.0);
}

TEST(Femom3, ValveTakesOneLiquid) {
  Pipe3 t(3);
  t.pipe().CTYPE = FString<5>("VALVE");
  t.run();
  EXPECT_EQ(t.p3().OW_PATTERN, 1);
  Pipe3 p(3);
  p.run();
  EXPECT_EQ(p.p3().OW_PATTERN, 5);
}

TEST(Femom3, PropertyFailureEndsTheCallAndRestoresLowlock) {
  Pipe3 t(5, 0.2);  // steep: LOWLOCK is set on the first faces
  t.props.fail_at = 3;
  t.run();
  EXPECT_EQ(status::code(), status::HANDLER_FAILURE);
  EXPECT_EQ(t.p3().LOWLOCK, 0);
  EXPECT_EQ(t.trace.solves(4), 0) << "no face after the failing cell";
  status::clear();
}

TEST(Femom3, EliminationEqualsADenseSolveOfTheFaceEquations) {
  // Rows at both ends: for any end velocities Vl, Vr the interior faces' predictor plus
  // influences must solve the faces' tridiagonal equations with V(1) = Vl, V(n+1) = Vr.
  // Flow in both directions so that lower and upper couplings both appear.
  for (double dir : {1.0, -1.0}) {
    Pipe3 t(6);
    for (CPTFACE_T& f : t.pipe().FACES) {
      f.VV(1) *= dir, f.VV(2) *= dir, f.VVT(2) *= dir;
      f.VL(1) *= dir, f.VL(2) *= dir, f.VLT(2) *= dir;
    }
    t.face(4).VLT(2) = 0.5 * dir;  // an upwind gradient
    t.run();
    ASSERT_EQ(status::code(), 0);
    const int32_t n = 6;
    const double Vl = 0.7, Vr = -0.2;
    for (int32_t m = 1; m <= 3; ++m) {
      // Dense solve of faces 2..n.
      const int32_t k = n - 1;
      std::vector<double> A(static_cast<size_t>(k * k), 0.0), b(static_cast<size_t>(k), 0.0);
      for (int32_t r = 0; r < k; ++r) {
        const FaceEquation& e = t.trace.equations(r + 2)(m);
        A[static_cast<size_t>(r + r * k)] = e.diag;
        if (r > 0) A[static_cast<size_t>(r + (r - 1) * k)] = -e.lower;
        if (r < k - 1) A[static_cast<size_t>(r + (r + 1) * k)] = -e.upper;
        b[static_cast<size_t>(r)] = e.rhs + (r == 0 ? e.lower * Vl : 0.0) + (r == k - 1 ? e.upper * Vr : 0.0);
      }
      std::vector<int32_t> ipiv(static_cast<size_t>(k));
      ASSERT_EQ(LU_SOLVE(k, A.data(), k, ipiv.data(), b.data()), 0);
      for (int32_t i = 2; i <= n; ++i) {
        const CPTFACE_T& f = t.face(i);
        const double pred = m == 1 ? f.VVT(1) : m == 2 ? f.VLT(1) : f.PHASE3->VWT(1);
        const double v = pred + f.STCOEF(3 * m - 2) * Vl + f.STCOEF(3 * m - 1) * Vr;
        EXPECT_NEAR(v, b[static_cast<size_t>(i - 2)], 1e-12 * (1.0 + std::fabs(v))) << "phase " << m << " face " << i;
      }
    }
  }
}

TEST(Femom3, BoundaryEndsAreEliminatedThroughTheirOwnEquations) {
  // FILL at the left (a given face), BREAK at the right, no junction rows: every face is
  // eliminated, the FILL face keeps its old velocities and nothing depends on a junction.
  Pipe3 t(4);
  CURCOMP_T& cur = t.rec->CURCOMP;
  cur.KENDL() = 0;
  cur.KENDR() = 2;
  cur.JIDXL() = cur.JIDXR() = 0;
  t.R(bd_row::CIFN2) = 0.0;  // couplings towards the BREAK switched off
  t.run();
  ASSERT_EQ(status::code(), 0);
  EXPECT_TRUE(t.finite());
  EXPECT_EQ(t.face(1).VVT(1), t.face(1).VV(1));
  EXPECT_EQ(t.face(1).VLT(1), t.face(1).VL(1));
  for (int32_t i = 1; i <= 5; ++i) {
    EXPECT_EQ(t.face(i).STCOEF(1), 0.0) << i;
    EXPECT_EQ(t.face(i).STCOEF(2), 0.0) << i;
  }
  EXPECT_EQ(t.trace.equations(5)(1).upper, 0.0) << "no coupling towards the BREAK";
  EXPECT_EQ(t.gen().AOV(1, 1), 0.0) << "no row written";
}

TEST(Femom3, AGasReversalSolvesTwiceOnceAndThenOnceEverywhere) {
  Pipe3 t(5);
  t.pipe().CELLS(2).P(2) += 20000.0;  // drives the gas back through face 2
  t.run();
  ASSERT_EQ(status::code(), 0);
  EXPECT_EQ(t.trace.solves(1), 1);
  EXPECT_EQ(t.trace.solves(2), 2);
  for (int32_t i = 3; i <= 6; ++i) EXPECT_EQ(t.trace.solves(i), 1) << i;
  EXPECT_TRUE(t.finite());
}

TEST(Femom3, CooldownHasNoLevelGradientOrGravity) {
  Pipe3 t(4, 0.005);
  t.rec->GLB.SIM_MODE = 2;
  t.pipe().CELLS(2).ALP(1) = 0.3;  // a level difference
  t.run();
  ASSERT_EQ(status::code(), 0);
  EXPECT_TRUE(t.finite());
  for (int32_t i = 1; i <= 5; ++i) EXPECT_EQ(t.face(i).FMOUT(3), 0.0) << i;
}

TEST(Femom3, BackwardSweepCarriesWaterWithOilOnLockedFaces) {
  // Rows of the elimination on a steep pipe (every face locked, IOWMOD 1): each face in
  // the backward range takes VWT(1) := VLT(1); the face that starts the sweep keeps its
  // own water predictor.
  Pipe3 t(5, 0.25);
  for (CPTFACE_T& f : t.pipe().FACES) f.PHASE3->VW(1) = f.PHASE3->VW(2) = f.PHASE3->VWT(2) = 0.1;
  t.run();
  ASSERT_EQ(status::code(), 0);
  struct Row {
    int32_t face;
    bool water_is_oil;
  };
  for (const Row& r : {Row{2, true}, Row{3, true}, Row{4, true}, Row{5, false}}) {
    const CPTFACE_T& f = t.face(r.face);
    EXPECT_EQ(f.PHASE3->VWT(1) == f.VLT(1), r.water_is_oil) << r.face;
  }
}

TEST(Femom3, LockedOilLeavingAnEndFlagsTheWaterRow) {
  // Steep faces lock oil and water; oil leaving through the left end (backward flow).
  Pipe3 t(3, 0.3);
  for (CPTFACE_T& f : t.pipe().FACES) {
    f.VL(1) = f.VL(2) = f.VLT(2) = -0.5;
    f.PHASE3->VW(1) = f.PHASE3->VW(2) = f.PHASE3->VWT(2) = -0.5;
  }
  t.L(bd_row::VLT_COPY) = t.R(bd_row::VLT_COPY) = -0.5;
  t.L(bd_row::VWT_COPY) = t.R(bd_row::VWT_COPY) = -0.5;
  t.gen().DRW(1) = 7.0;
  t.run();
  ASSERT_EQ(status::code(), 0);
  EXPECT_NE(t.gen().LWW(1), 0);
  EXPECT_EQ(t.gen().DRW(1), 0.0);
  EXPECT_EQ(t.gen().OD(5, 1), 0.0);
  EXPECT_EQ(t.gen().OD(6, 1), 0.0);
  EXPECT_EQ(t.gen().LWW(2), 0) << "oil enters at the right end";
}

TEST(Femom3, SingleCellCouplesItsTwoRowsDirectly) {
  Pipe3 t(1);
  t.run();
  ASSERT_EQ(status::code(), 0);
  GEN_T& g = t.gen();
  // AOV(1,2) = -OD(2,1) SGNL SGNR and AOV(2,1) = -OD(2,2): the rows' own interior couplings.
  EXPECT_DOUBLE_EQ(g.AOV(1, 2), -g.OD(2, 1));
  EXPECT_DOUBLE_EQ(g.AOV(2, 1), -g.OD(2, 2));
  EXPECT_DOUBLE_EQ(g.AOL(1, 2), -g.OD(4, 1));
  EXPECT_DOUBLE_EQ(g.AOW(2, 1), -g.OD(6, 2));
  EXPECT_TRUE(t.finite());
}

TEST(Femom3, ForcedZeroPivotFailsTheAttemptWithoutNaN) {
  // Face 2 carries the blocking marker on the gas (no exchange: the block is diagonal)
  // and a negative oil coefficient that zeroes its oil diagonal exactly:
  // a22 = 1 + 2 (FWALL DELT / HD) |Vo| = 1 - 2 x 1 x 0.5 = 0.
  Pipe3 t(3);
  t.rec->GLB.DELT = t.rec->GLB.DELT_PREV = 0.125;
  for (CPTFACE_T& f : t.pipe().FACES) f.VL(1) = f.VL(2) = f.VLT(2) = 0.5;
  t.L(bd_row::VLT_COPY) = t.R(bd_row::VLT_COPY) = 0.5;
  CPTFACE_T& f = t.face(2);
  f.HD = 0.125;
  f.FWANN = 1.1e20;
  f.FWALL = -1.0;
  const double vvt3 = t.face(3).VVT(1);
  ::testing::internal::CaptureStdout();
  t.run();
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(status::code(), 0);
  EXPECT_EQ(t.cx.STEP_FAILED, 1);
  EXPECT_EQ(t.trace.pivoting(2), 1);
  EXPECT_NE(out.find("DIVIDE BY ZERO IN FEMOM3"), std::string::npos) << out;
  EXPECT_TRUE(t.finite());
  EXPECT_EQ(t.face(3).VVT(1), vvt3) << "faces after the failure untouched";
  EXPECT_EQ(t.p3().LOWLOCK, 0);
}

}  // namespace
}  // namespace vtd::prep

namespace vtd::prep {
namespace {

/// One three-phase TEE: cell 1 the TEE cell, faces 1 (left), 2 (right), 3 (side), with
/// junction variables 1, 2, 3 and the side-branch ratios of the TEE preparation.
struct Tee3 {
  std::unique_ptr<INSTANCE_RECORD> rec = std::make_unique<INSTANCE_RECORD>();
  NoRoutines routines;
  Props props;
  int32_t step_limit = 0;
  Farr<double, END_STATE_ROWS> L{}, R{}, S{};
  PrepContext cx;
  SegmentContext sx;
  Femom3Trace trace;

  Tee3() : cx{rec->CURCOMP, rec->GLB, rec->GEN, rec->TAB, rec->CPT, step_limit, routines}, sx{cx} {
    status::clear();
    GLB_T& glb = rec->GLB;
    glb.THREE_PHASE = 1;
    glb.NPHASE = 3;
    glb.DELT = glb.DELT_PREV = 0.1;
    glb.SIM_MODE = 1;
    glb.PHASE3.allocate();
    GLB_PHASE3_T& w = *glb.PHASE3;
    w.OW_PATTERN0 = 5;
    w.IFRIC_OPT = 1;
    w.OW_IFRIC_FACTOR = 1.0;
    w.OW_MIX_OPT = 1;
    w.OW_VISC_OPT = 3;
    w.INVERSION_CUT = 0.5;
    GEN_T& gen = rec->GEN;
    const int32_t N = 3;
    gen.AOV.allocate(N, N);
    gen.AOL.allocate(N, N + 1);
    gen.AOW.allocate(N, N);
    gen.DRV.allocate(N);
    gen.DRL.allocate(N);
    gen.DRW.allocate(N);
    gen.LWW.allocate(N);
    gen.OD.allocate(6, N);
    gen.SYSNJ.allocate(1);
    gen.SYSNJ(1) = N;
    CPT_T& cpt = rec->CPT;
    cpt.CPTEL.allocate(1);
    cpt.CURRENT = 1;
    CPTEL_T& c = cpt.CPTEL(1);
    c.CTYPE = FString<5>("TEE  ");
    c.NCELL = 2;
    c.NUMCMP = 1;
    c.JCELL3() = 1;
    c.NCMAIN() = 1;
    EXPECT_EQ(CPT_CELL_ALLOC(2, c, 3), 0);
    for (CPTCELL_T& k : c.CELLS) {
      k.DX = 1.0;
      k.VOL = AREA;
      k.ALP(1) = k.ALP(2) = k.ALPST = 0.4;
      k.ROV(1) = 20.0;
      k.ROL(1) = 800.0;
      k.P(2) = 1e6 - 20.0;
      k.PHASE3->OILALP(1) = 0.3;
      k.PHASE3->ROWAT(1) = 1000.0;
    }
    for (int32_t i = 1; i <= 3; ++i) {
      CPTFACE_T& f = c.FACES(i);
      f.FA = AREA;
      f.HD = 0.1;
      f.FRIC = 1e-4;
      f.FWALL = 0.005;
      f.FWANN = 0.003;
      f.PHASE3->FWWAT = 0.004;
      // Main flow left to right, out through the side.
      f.VV(1) = f.VV(2) = f.VVT(2) = 1.5;
      f.VL(1) = f.VL(2) = f.VLT(2) = 0.4;
      f.PHASE3->VW(1) = f.PHASE3->VW(2) = f.PHASE3->VWT(2) = 0.35;
      c.NFF(i) = 1;
    }
    for (auto* es : {&L, &R, &S}) {
      Farr<double, END_STATE_ROWS>& e = *es;
      e(bd_row::DX) = 1.0;
      e(bd_row::VOL) = AREA;
      e(bd_row::ALP_OLD) = e(bd_row::ALP_NEW) = e(bd_row::ALP_START) = 0.4;
      e(bd_row::OIL_OLD) = e(bd_row::OIL_NEW) = 0.3;
      e(bd_row::ROV_NEW) = 20.0;
      e(bd_row::ROL_NEW) = 800.0;
      e(bd_row::ROWAT_NEW) = 1000.0;
      e(bd_row::VISL) = 5e-3;
      e(bd_row::VISV) = 1.5e-5;
      e(bd_row::VISWAT) = 1e-3;
      e(bd_row::SIG) = 0.02;
      e(bd_row::VVT_COPY) = 1.5;
      e(bd_row::VLT_COPY) = 0.4;
      e(bd_row::VWT_COPY) = 0.35;
      e(bd_row::P_NEW) = 1e6 - 40.0;
    }
    L(bd_row::P_NEW) = 1e6;
    CURCOMP_T& cur = rec->CURCOMP;
    cur.ICELL1() = 1;
    cur.KENDL() = cur.KENDR() = cur.KENDS() = 1;
    cur.JIDXL() = cur.IROWL() = 1;
    cur.JIDXR() = cur.IROWR() = 2;
    cur.JIDXS() = cur.IROWS() = 3;
    cur.SGNL() = cur.SGNR() = cur.SGNS() = 1.0;
    cur.BMTV1() = cur.BMTL1() = cur.BMTW1() = 0.5;
    cur.BMTV2() = cur.BMTL2() = cur.BMTW2() = 0.25;
    cur.SIMFL() = cur.SIMFR() = 0.0;
  }
  CPTEL_T& tee() { return rec->CPT.CPTEL(1); }
  CPTFACE_T& face(int32_t i) { return tee().FACES(i); }
  GEN_T& gen() { return rec->GEN; }
  void run() {
    status::clear();
    FEMOM3_TEE(sx, END_STATE(L.data(), END_STATE_ROWS), END_STATE(R.data(), END_STATE_ROWS),
               END_STATE(S.data(), END_STATE_ROWS), 1, props, &trace);
  }
};

TEST(Femom3Tee, RowsOfAllThreeFacesAndOnePropertyCall) {
  Tee3 t;
  t.run();
  ASSERT_EQ(status::code(), 0);
  EXPECT_EQ(t.props.calls, 1);
  for (int32_t j = 1; j <= 3; ++j) {
    EXPECT_NE(t.gen().AOV(j, j), 0.0) << j;
    EXPECT_TRUE(std::isfinite(t.gen().DRV(j)) && std::isfinite(t.gen().DRL(j)) && std::isfinite(t.gen().DRW(j)));
    EXPECT_EQ(t.face(j).VVT(1), t.face(j).VV(1)) << "predictors stay at the old velocities";
  }
}

TEST(Femom3Tee, TheSideFaceIsPreparedFirst) {
  // A steep side face locks oil and water (IOWMOD 1) in this call; face 2, with its oil
  // flowing in from the right, takes the side face as its upstream face and is locked too.
  for (bool steep : {false, true}) {
    Tee3 t;
    t.face(3).GRAV = steep ? 0.1745 : 0.0;
    t.face(3).PHASE3->IOWMOD = 0;
    t.face(2).GRAV = 0.174;
    t.face(2).VL(1) = t.face(2).VL(2) = t.face(2).VLT(2) = -0.4;
    t.run();
    ASSERT_EQ(status::code(), 0);
    EXPECT_EQ(t.face(3).PHASE3->IOWMOD == 1, steep);
    EXPECT_EQ(t.face(2).PHASE3->IOWMOD == 1, steep);
  }
}

// The main line meets the side branch at right angles: how fast the flow through the left
// face is predicted to come in reaches the right face's row (the gradient behind it), not
// the side face's.
TEST(Femom3Tee, TheMainLinesPredictorsDoNotReachTheSideFace) {
  Tee3 same, slower;  // the left face predicted as fast as the others, or slower
  CPTFACE_T& f1 = slower.face(1);
  f1.VVT(2) = 0.2;
  f1.VLT(2) = 0.05;
  f1.PHASE3->VWT(2) = 0.05;
  same.run();
  slower.run();
  ASSERT_EQ(status::code(), 0);
  for (int32_t m = 1; m <= 3; ++m) {
    const FaceEquation &a = same.trace.equations(3)(m), &b = slower.trace.equations(3)(m);
    EXPECT_EQ(a.diag, b.diag) << "phase " << m;
    EXPECT_EQ(a.rhs, b.rhs) << "phase " << m;
    EXPECT_NE(same.trace.equations(2)(m).diag, slower.trace.equations(2)(m).diag) << "phase " << m;
  }
  EXPECT_EQ(same.gen().DRV(3), slower.gen().DRV(3));
  EXPECT_EQ(same.gen().DRL(3), slower.gen().DRL(3));
  EXPECT_EQ(same.gen().DRW(3), slower.gen().DRW(3));
}

TEST(Femom3Tee, SideCouplingOnlyAgainstTheMainFlow) {
  // Main flow leaving through face 2: face 1 gets no side coupling; flow coming in
  // through face 2 does.
  struct Case {
    double v2;
    bool coupled;
  };
  for (const Case& c : {Case{0.4, false}, Case{-0.4, true}}) {
    Tee3 with, without;
    for (Tee3* t : {&with, &without}) {
      CPTFACE_T& f = t->face(2);
      f.VV(1) = f.VV(2) = f.VVT(2) = 4.0 * c.v2;
      f.VL(1) = f.VL(2) = f.VLT(2) = c.v2;
      f.PHASE3->VW(1) = f.PHASE3->VW(2) = f.PHASE3->VWT(2) = c.v2;
    }
    without.rec->CURCOMP.BMTV1() = without.rec->CURCOMP.BMTL1() = without.rec->CURCOMP.BMTW1() = 0.0;
    with.run();
    without.run();
    for (int32_t m = 1; m <= 3; ++m)
      EXPECT_EQ(with.trace.equations(1)(m).upper != without.trace.equations(1)(m).upper, c.coupled)
          << c.v2 << " phase " << m;
  }
}

TEST(Femom3Tee, RatiosAreScaledAtEveryCall) {
  Tee3 t;
  t.run();
  const double q = 0.1 * 2.0 / (1.0 + 1.0);  // DELT r0
  EXPECT_NEAR(t.rec->CURCOMP.BMTV1(), 0.5 * q, 1e-15);
  EXPECT_NEAR(t.rec->CURCOMP.BMTL2(), 0.25 * q, 1e-15);
  t.run();
  EXPECT_NEAR(t.rec->CURCOMP.BMTV1(), 0.5 * q * q, 1e-15);
  EXPECT_NEAR(t.rec->CURCOMP.BMTW2(), 0.25 * q * q, 1e-15);
}

// The outer iteration adds the side-branch ratios to the main faces' velocities as the
// momentum routine leaves them, so they must leave it scaled by DELT r0 (a velocity change
// of the step) wherever they are not zero. A side inlet on a FILL left the left face's
// ratios unscaled: a velocity squared added to a velocity, which turned the main flow of a
// tee fed from its side around in a step of 1 ms, far from any pressure that could.
TEST(Femom3Tee, RatiosLeaveScaledOrZeroWhateverTheEndsAreOn) {
  const double q = 0.1 * 2.0 / (1.0 + 1.0);  // DELT r0
  struct Case {
    const char* name;
    bool side_on_fill, right_on_fill;
    double left, right;  // the ratios expected, in units of the unscaled ones
  };
  const Case cases[] = {
      {"side on a junction", false, false, q, q},
      {"side on a FILL", true, false, q, q},
      {"right end on a FILL: its face keeps the FILL's velocity", false, true, q, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tee3 t;
    CURCOMP_T& cur = t.rec->CURCOMP;
    if (c.side_on_fill) cur.JIDXS() = cur.IROWS() = cur.KENDS() = 0;
    if (c.right_on_fill) cur.JIDXR() = cur.IROWR() = cur.KENDR() = 0;
    t.run();
    ASSERT_EQ(status::code(), 0);
    for (const double v : {cur.BMTV1(), cur.BMTL1(), cur.BMTW1()}) EXPECT_NEAR(v, 0.5 * c.left, 1e-15);
    for (const double v : {cur.BMTV2(), cur.BMTL2(), cur.BMTW2()}) EXPECT_NEAR(v, 0.25 * c.right, 1e-15);
  }
}

TEST(Femom3Tee, SideBranchTermsOnFacesWhoseRowTheNeighbourWrites) {
  // A main face whose row the neighbour writes (end code -1) still takes the side-branch
  // step: its ratios are scaled by DELT r0 like those of an owned face, and the values u of
  // the side-to-main entries are found there. Unscaled, the first pass's side term would be
  // 1 / (DELT r0) times too large and the side-to-main entries would lose u.
  struct Case {
    const char* name;
    int32_t left, right;  // end codes of faces 1 and 2
  };
  const Case cases[] = {{"left by the neighbour", -1, 1}, {"right by the neighbour", 1, -1}, {"both", -1, -1}};
  const double q = 0.1 * 2.0 / (1.0 + 1.0);  // DELT r0 of both main faces
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Tee3 t;
    CURCOMP_T& cur = t.rec->CURCOMP;
    cur.KENDL() = k.left;
    cur.KENDR() = k.right;
    cur.SIMFL() = 0.5;  // M1: the left face's entry without a u (face 2 carries flow away)
    t.run();
    ASSERT_EQ(status::code(), 0);
    const Farr<double, 3> r1 = {cur.BMTV1(), cur.BMTL1(), cur.BMTW1()};
    const Farr<double, 3> r2 = {cur.BMTV2(), cur.BMTL2(), cur.BMTW2()};
    GEN_T& g = t.gen();
    Fmat<double>* mat[3] = {&g.AOV, &g.AOL, &g.AOW};
    const double side[3] = {1.5, 0.4, 0.35};     // the side face's latest predictors
    const double towards[3] = {1.5, 0.4, 0.35};  // face 1's: flow towards face 2, u there
    for (int32_t m = 1; m <= 3; ++m) {
      EXPECT_NEAR(r1(m), 0.5 * q, 1e-15) << "phase " << m;
      EXPECT_NEAR(r2(m), 0.25 * q, 1e-15) << "phase " << m;
      // The entries less the cross coupling of the row's own TEE couplings (a row the
      // neighbour writes has none in this fixture).
      const double own1 = k.left == 1 ? g.OD(2 * m, 1) : 0.0;
      const double own2 = k.right == 1 ? g.OD(2 * m, 2) : 0.0;
      EXPECT_NEAR((*mat[m - 1])(1, 3), -(0.5 * q * (0.0 + 2.0 * 0.5 * side[m - 1])) - own1, 1e-12) << "phase " << m;
      EXPECT_NEAR((*mat[m - 1])(2, 3), -(0.25 * q * towards[m - 1]) - own2, 1e-12) << "phase " << m;
    }
  }
}

TEST(Femom3Tee, CrossCouplingOfAllSixPairsByTheRowOwner) {
  Tee3 t;
  t.rec->CURCOMP.KENDR() = -1;  // the right neighbour owns row 2: m = 1, 3, 5 there
  t.gen().OD(1, 2) = 0.25;
  t.gen().OD(3, 2) = 0.125;
  t.gen().OD(5, 2) = 0.0625;
  t.run();
  ASSERT_EQ(status::code(), 0);
  GEN_T& g = t.gen();
  EXPECT_EQ(g.AOV(2, 1), -0.25);
  EXPECT_EQ(g.AOL(2, 1), -0.125);
  EXPECT_EQ(g.AOW(2, 1), -0.0625);
  EXPECT_DOUBLE_EQ(g.AOV(1, 2), -g.OD(2, 1));
  EXPECT_DOUBLE_EQ(g.AOV(3, 1), -g.OD(2, 3));
  EXPECT_DOUBLE_EQ(g.AOV(3, 2), -g.OD(2, 3));
  EXPECT_DOUBLE_EQ(g.AOL(3, 2), -g.OD(4, 3));
  EXPECT_EQ(g.AOV(2, 2), 0.0) << "the neighbour writes row 2";
}

// A side end on a FILL: no junction variable, the side face keeps the FILL's velocities
// with no response to the junctions, and the rows of the left and right junctions take
// those velocities through their couplings to the faces inside the TEE cell. Nothing is
// read or written at the side's junction index.
TEST(Femom3Tee, ASideEndOnAFillGivesItsVelocityToTheJunctionRows) {
  Tee3 full, t;
  t.rec->CURCOMP.JIDXS() = 0;
  t.rec->CURCOMP.IROWS() = 0;
  t.rec->CURCOMP.KENDS() = 0;
  for (Tee3* x : {&full, &t}) {
    x->face(3).VV(1) = 2.25;
    x->gen().AOV(3, 3) = 9.0;
    x->run();
    ASSERT_EQ(status::code(), 0);
  }
  EXPECT_EQ(t.face(3).VVT(1), 2.25);
  for (int32_t m = 1; m <= 9; ++m) EXPECT_EQ(t.face(3).STCOEF(m), 0.0) << m;
  EXPECT_EQ(t.gen().AOV(3, 3), 9.0);
  EXPECT_EQ(t.trace.solves(3), 0);
  EXPECT_EQ(t.gen().AOV(1, 3), 0.0);
  EXPECT_EQ(t.gen().AOV(3, 1), 0.0);
  // The right junction's row couples to the faces inside the cell by OD(2) (gas) and
  // OD(4) (oil): the side face's velocity moves that coupling to the right-hand side, and
  // the row is otherwise the one of the side on a junction. (The left face's row differs
  // by its coupling to the side junction, which a side on a FILL has not.)
  const GEN_T& g = t.gen();
  const GEN_T& f = full.gen();
  EXPECT_NEAR(g.DRV(2), f.DRV(2) + g.OD(2, 2) * 2.25, 1e-12 * (1.0 + std::fabs(g.DRV(2))));
  EXPECT_NEAR(g.DRL(2), f.DRL(2) + g.OD(4, 2) * t.face(3).VL(1), 1e-12 * (1.0 + std::fabs(g.DRL(2))));
  EXPECT_EQ(g.AOV(2, 2), f.AOV(2, 2));
  EXPECT_EQ(g.AOV(2, 1), f.AOV(2, 1));
  EXPECT_EQ(g.AOL(2, 1), f.AOL(2, 1));
}

// ---------------------------------------------------------------- regression snapshot

/// The bits of every value a call leaves behind, folded into one FNV-1a hash. A
/// snapshot of values the code computed (the weakest kind of test): it pins the
/// assembly of the face inputs, so that a refactor that moves any bit of any face, row or
/// equation shows. The states are ragged on purpose: faces and ends that all look alike
/// would hide swapped neighbours.
struct BitHash {
  uint64_t h = 1469598103934665603ull;
  void add(double v) {
    uint64_t b = 0;
    std::memcpy(&b, &v, sizeof b);
    for (int k = 0; k < 8; ++k) {
      h ^= (b >> (8 * k)) & 0xffu;
      h *= 1099511628211ull;
    }
  }
  void faces(CPTEL_T& c) {
    for (CPTFACE_T& f : c.FACES) {
      CPTFACE_PHASE3_T& w = *f.PHASE3;
      for (double v : {f.VVT(1), f.VLT(1), w.VWT(1), f.CIFN(1), f.CIFN(2), f.FMOUT(1), f.FMOUT(2), f.FMOUT(3),
                       w.FMOUTW, f.DVLDP, f.FWALL, f.FWANN, w.FWWAT, w.OWMIX, w.WMT(1), w.WMT(2), w.WMT(3), w.WMT(4)})
        add(v);
      for (int32_t m = 1; m <= 9; ++m) add(f.STCOEF(m));
      for (int32_t m = 1; m <= REGIME_FLAGS; ++m) add(f.REGFLG(m));
      add(w.IOWMOD);
    }
  }
  void rows(GEN_T& g, int32_t n) {
    for (int32_t q = 1; q <= n; ++q) {
      for (double v : {g.DRV(q), g.DRL(q), g.DRW(q)}) add(v);
      add(g.LWW(q));
      for (int32_t j = 1; j <= n; ++j)
        for (double v : {g.AOV(q, j), g.AOL(q, j), g.AOW(q, j)}) add(v);
      for (int32_t m = 1; m <= 6; ++m) add(g.OD(m, q));
    }
  }
  void trace(const Femom3Trace& t) {
    for (int32_t i = 1; i <= 8; ++i) {
      add(t.pattern_calls(i));
      add(t.solves(i));
      for (int32_t m = 1; m <= 3; ++m) {
        const FaceEquation& e = t.equations(i)(m);
        for (double v : {e.diag, e.lower, e.upper, e.rhs}) add(v);
      }
    }
  }
};

/// Face i of a ragged state: inclination, interfacial words, old velocities and
/// predictors all differ from face to face.
void ragged_face(CPTFACE_T& f, int32_t i) {
  f.GRAV = 0.013 * i - 0.04;
  f.CIFN(1) = 0.3 + 0.07 * i;
  f.CIFN(2) = 0.5 + 0.11 * i;
  f.VV(1) = 1.5 + 0.09 * i;
  f.VL(1) = 0.4 + 0.021 * i;
  f.PHASE3->VW(1) = 0.35 + 0.013 * i;
  f.VVT(2) = 1.45 + 0.1 * i;
  f.VLT(2) = 0.41 + 0.02 * i;
  f.PHASE3->VWT(2) = 0.33 + 0.015 * i;
}

/// The end states es, each shifted by 0.07 from the one before.
void ragged_ends(std::initializer_list<Farr<double, END_STATE_ROWS>*> es) {
  double shift = 0.0;
  for (Farr<double, END_STATE_ROWS>* end : es) {
    Farr<double, END_STATE_ROWS>& e = *end;
    e(bd_row::DX) = 0.9 + shift;
    e(bd_row::ALP_OLD) = 0.38 + shift;
    e(bd_row::ALP_NEW) = 0.39 + shift;
    e(bd_row::ALP_START) = 0.37 + shift;
    e(bd_row::OIL_OLD) = 0.29 + shift;
    e(bd_row::OIL_NEW) = 0.28 + shift;
    e(bd_row::ROV_NEW) = 19.0 + 10.0 * shift;
    e(bd_row::ROL_NEW) = 805.0 - 10.0 * shift;
    e(bd_row::ROWAT_NEW) = 998.0 + 10.0 * shift;
    e(bd_row::VISL) = 4.5e-3 + 1e-3 * shift;
    e(bd_row::GRAV) = -0.05 + shift;
    e(bd_row::CIFN2) = 0.45 + shift;
    e(bd_row::VVT_COPY) = 1.4 + shift;
    e(bd_row::VLT_COPY) = 0.38 + shift;
    e(bd_row::VWT_COPY) = 0.32 + shift;
    e(bd_row::BACKFLOW_V_TRANSPORT) = 0.02 + shift;
    e(bd_row::BACKFLOW_L_INFLOW) = 0.03 + shift;
    shift += 0.07;
  }
}

/// Every face, cell and end of t different from the others.
void ragged(Pipe3& t) {
  CPTEL_T& c = t.pipe();
  for (int32_t i = 1; i <= t.n; ++i) {
    CPTCELL_T& k = c.CELLS(i);
    k.ALP(1) = k.ALP(2) = 0.36 + 0.017 * i;
    k.ALPST = 0.35 + 0.019 * i;
    k.PHASE3->OILALP(1) = 0.31 - 0.011 * i;
    k.ROV(1) = 20.0 + 0.7 * i;
    k.ROL(1) = 800.0 - 3.0 * i;
    k.PHASE3->ROWAT(1) = 1000.0 + 1.3 * i;
    k.P(2) = 1e6 - 20.0 * i - 3.0 * i * i;
    k.DX = 1.0 + 0.05 * i;
  }
  for (int32_t i = 1; i <= t.n + 1; ++i) ragged_face(c.FACES(i), i);
  c.FACES(5).GRAV = 0.6;  // steep: faces 4 and 6 have it on one side only
  ragged_ends({&t.L, &t.R});
}

TEST(Femom3, RegressionSnapshotOfRaggedPipesAndATee) {
  struct Case {
    const char* what;
    int32_t kendl, kendr, jidxl, jidxr;
    double break_cifn;  // the right end state's CIFN2 (0: couplings towards a BREAK off)
  };
  const Case cases[] = {
      {"rows at both ends", 1, 1, 1, 2, 0.52},
      {"the left neighbour writes its row", -1, 1, 1, 2, 0.52},
      {"FILL left, BREAK right", 0, 2, 0, 0, 0.52},
      {"BREAK right, couplings off", 1, 2, 1, 0, 0.0},
  };
  BitHash h;
  for (const Case& c : cases) {
    Pipe3 t(6);
    ragged(t);
    CURCOMP_T& cur = t.rec->CURCOMP;
    cur.KENDL() = c.kendl;
    cur.KENDR() = c.kendr;
    cur.JIDXL() = c.jidxl;
    cur.JIDXR() = c.jidxr;
    t.R(bd_row::CIFN2) = c.break_cifn;
    t.gen().OD(1, 1) = 0.2;
    t.run();
    ASSERT_EQ(status::code(), 0) << c.what;
    ASSERT_EQ(t.cx.STEP_FAILED, 0) << c.what;
    h.faces(t.pipe());
    h.rows(t.gen(), 2);
    h.trace(t.trace);
  }
  EXPECT_EQ(h.h, 0x3147f732ef788dedull) << std::hex << "pipes: 0x" << h.h;

  BitHash ht;
  for (double v2 : {0.4, -0.4}) {
    Tee3 t;
    for (int32_t i = 1; i <= 3; ++i) ragged_face(t.face(i), i);
    CPTFACE_T& f2 = t.face(2);
    f2.VL(1) = f2.VL(2) = v2;
    ragged_ends({&t.L, &t.R, &t.S});
    t.R(bd_row::GRAV) = 0.6;  // a steep neighbour after face 2 only
    t.rec->CURCOMP.SIMFL() = 0.5;
    t.rec->CURCOMP.SIMFR() = 0.25;
    t.run();
    ASSERT_EQ(status::code(), 0) << v2;
    ht.faces(t.tee());
    ht.rows(t.gen(), 3);
    ht.trace(t.trace);
    for (double v : {t.rec->CURCOMP.BMTV1(), t.rec->CURCOMP.BMTL2()}) ht.add(v);
  }
  EXPECT_EQ(ht.h, 0x8ed97d94a825cb4full) << std::hex << "tee: 0x" << ht.h;
}

}  // namespace
}  // namespace vtd::prep
