// The three-phase main pass on small components: a state at rest, interphase transfer,
// the outflow implicitness weight, the block against central differences of the cell
// residuals, the side branch of a TEE, and blocks that cannot be solved.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "solver/donor_rule.h"
#include "solver/main_pass3.h"
#include "solver/solver_harness.h"
#include "solver/piece_solve_check.h"

namespace vtd::solver {
namespace {

/// One PIPE (or a TEE's main cell with its side) of a three-phase run, filled with gas,
/// oil and water at rest, with FILLs beyond both ends.
struct Component3 {
  static constexpr double VOL = 1.0, P0 = 1.0e5, T0 = 300.0;
  static constexpr double ALP = 0.3, OIL = 0.5;
  static constexpr double ROV = 50.0, ROL = 800.0, ROWAT = 1000.0;
  static constexpr double UV = 3.0e5, UL = 1.0e5, UWAT = 1.2e5;

  explicit Component3(int32_t ncell, bool tee = false) : rec(std::make_unique<INSTANCE_RECORD>()) {
    INSTANCE_RECORD& r = *rec;
    (void)r.CPT.CPTEL.allocate(1);
    r.CPT.CURRENT = 1;
    CPTEL_T& c = comp();
    EXPECT_EQ(CPT_CELL_ALLOC(ncell, c, 3), 0);
    c.CTYPE.assign(tee ? "TEE  " : "PIPE ");
    c.NCELL = ncell;
    c.NUMCMP = 1;
    GLB_T& g = r.GLB;
    g.THREE_PHASE = 1;
    g.DELT = 0.1;
    g.DELT_PREV = 0.1;
    g.NSTEP = 5;
    g.OITNO = 1;
    r.HOST_OPTIONS.IENERGY = 1;
    r.HOST_OPTIONS.RXTRPH = 0.5;
    CURCOMP_T& cur = r.CURCOMP;
    cur.ICELL1() = 1;
    cur.SGNL() = cur.SGNR() = cur.SGNS() = 1.0;
    nc = tee ? 1 : ncell;
    if (tee) {
      cur.JCELLC() = 1;
      cur.JFSIDE() = ncell + 1;
    }
    for (int32_t i = 1; i <= ncell; ++i) cell_state(c.CELLS(i), ALP, OIL);
    for (int32_t f = 1; f <= ncell + 1; ++f) c.FACES(f).FA = 0.01;
    (void)r.GEN.BD.allocate(END_STATE_ROWS, 3);
    fill_record(L(), c.CELLS(1));
    fill_record(R(), c.CELLS(nc));
    fill_record(S(), c.CELLS(nc));
    c.JCOL(3) = 3;
    (void)dvb.allocate(4);
  }

  CPTEL_T& comp() { return rec->CPT.CPTEL(1); }
  CPTCELL_T& cell(int32_t i) { return comp().CELLS(i); }
  CPTFACE_T& face(int32_t f) { return comp().FACES(f); }
  CURCOMP_T& cur() { return rec->CURCOMP; }
  GLB_T& glb() { return rec->GLB; }
  HOST_OPTIONS_T& options() { return rec->HOST_OPTIONS; }
  END_STATE L() { return end_state_column(rec->GEN, 1); }
  END_STATE R() { return end_state_column(rec->GEN, 2); }
  END_STATE S() { return end_state_column(rec->GEN, 3); }

  /// A consistent cell: macroscopic words equal to the iterate at both levels.
  static void cell_state(CPTCELL_T& c, double alp, double oil) {
    CPTCELL_PHASE3_T& w = *c.PHASE3;
    const double wat = 1.0 - alp - oil;
    c.VOL = VOL;
    c.DX = 1.0;
    c.WA = 3.0;
    c.HIV(1) = 10.0;
    c.HIL(1) = 200.0;
    c.XL = 0.4;
    c.MLO = 0.4;
    for (int32_t l = 1; l <= 2; ++l) {
      c.P(l) = P0;
      c.ALP(l) = alp;
      w.OILALP(l) = oil;
      c.ROV(l) = ROV;
      c.ROL(l) = ROL;
      w.ROWAT(l) = ROWAT;
      c.UV(l) = UV;
      c.UL(l) = UL;
      w.UWAT(l) = UWAT;
      c.TV(l) = c.TL(l) = w.TWAT(l) = T0;
      c.ARV(l) = ROV * alp;
      c.ARL(l) = ROL * oil;
      w.ARW(l) = ROWAT * wat;
      c.AREV(l) = ROV * alp * UV;
      c.AREL(l) = ROL * oil * UL;
      w.AREW(l) = ROWAT * wat * UWAT;
    }
    c.TWO(1) = T0;
    Fvec<double>& p = c.PROP;
    p(2) = -0.02, p(3) = -0.5, p(4) = 2000.0, p(5) = 1000.0;
    p(6) = 1.0e-6, p(7) = 5.0e-4, p(8) = -0.7, p(9) = -0.15;
    p(19) = -0.01, p(20) = 4000.0, p(21) = 5.0e-7, p(22) = -0.3;
  }

  static void fill_record(END_STATE e, const CPTCELL_T& c) {
    using namespace bd_row;
    const CPTCELL_PHASE3_T& w = *c.PHASE3;
    e(bd_row::VOL) = c.VOL;  // the fixture's own VOL would name another row
    e(ALP_OLD) = c.ALP(1);
    e(OIL_OLD) = w.OILALP(1);
    e(ARV_NEW) = c.ARV(2), e(ARV_OLD) = c.ARV(1);
    e(ARL_NEW) = c.ARL(2), e(ARL_OLD) = c.ARL(1);
    e(ARW_NEW) = w.ARW(2), e(ARW_OLD) = w.ARW(1);
    e(AREV_NEW) = c.AREV(2), e(AREV_OLD) = c.AREV(1);
    e(AREL_NEW) = c.AREL(2), e(AREL_OLD) = c.AREL(1);
    e(AREW_NEW) = w.AREW(2), e(AREW_OLD) = w.AREW(1);
    e(XL) = c.XL;
    e(P_OLD) = e(P_NEW) = c.P(1);
  }

  /// Velocities of a face for both levels and its dV/d(pressure difference).
  void flow(int32_t f, double vg, double vl, double vw, double d = 1.0e-4) {
    CPTFACE_T& x = face(f);
    CPTFACE_PHASE3_T& x3 = *x.PHASE3;
    x.VV(1) = x.VV(2) = vg;
    x.VL(1) = x.VL(2) = vl;
    x3.VW(1) = x3.VW(2) = vw;
    x.IUPV(2) = vg < 0.0 ? 1 : 0;
    x.IUPL(2) = vl < 0.0 ? 1 : 0;
    x3.IUPW(2) = vw < 0.0 ? 1 : 0;
    x.DVVDP = 10.0 * d;
    x.DVLDP = d;
    x3.DVWDP = 0.8 * d;
  }

  void run(int32_t nwall = 1, int32_t mode = 2) {
    w = std::make_unique<OUTER_WORK>(*rec, passes, flash);
    aou.assign(16, 0.0);
    T31DS(*w, L(), R(), dvb, FmatView<double>(aou.data(), nj, nj), nj, nc, nwall, mode, work);
  }

  /// The response slot the pass left for cell i (the side slot: i = cells + 1).
  CellResponse& resp(int32_t i) { return w->RESPONSES.of(rec->CPT, rec->CPT.CURRENT)(i); }

  std::unique_ptr<INSTANCE_RECORD> rec;
  test::SpyPasses passes;
  intptr_t flash = 0;
  std::unique_ptr<OUTER_WORK> w;
  MainPass3Work work;
  Fvec<double> dvb;
  std::vector<double> aou;
  int32_t nj = 0;
  int32_t nc = 1;
};

TEST(T31DS, ConsistentStateAtRestChangesNothing) {
  for (const int32_t ienergy : {0, 1}) {
    SCOPED_TRACE(ienergy);
    Component3 c(3);
    c.options().IENERGY = ienergy;
    for (int32_t f = 1; f <= 4; ++f) c.flow(f, 0.0, 0.0, 0.0);
    c.cell(2).RHS = 0.6;  // theta of an earlier iteration does not survive a state at rest
    for (int32_t f = 1; f <= 4; ++f) flag(c.face(f), fflag::KREV) = 1;
    c.run();
    ASSERT_EQ(c.w->ITER_ABORT_FLAG, 0);
    for (int32_t i = 1; i <= 3; ++i) {
      const CPTCELL_T& x = c.cell(i);
      EXPECT_EQ(x.DP, 0.0) << i;
      EXPECT_EQ(c.resp(i).X(1), 0.0) << i;
      EXPECT_EQ(c.resp(i).X(2), 0.0) << i;
      EXPECT_EQ(c.resp(i).X(10), 0.0) << i;
      EXPECT_EQ(x.RHS, 0.0) << i;
      EXPECT_EQ(x.GAM, 0.0) << i;
      EXPECT_EQ(x.ML, x.XL) << i;
      EXPECT_EQ(c.resp(i).side, 0.0) << i;
    }
    // No cell of the pass is two-state; the face behind the last cell carries no cell.
    EXPECT_EQ(flag(c.face(4), fflag::KREV), 1);
    for (int32_t f = 1; f <= 4; ++f) {
      if (f <= 3) {
        EXPECT_EQ(flag(c.face(f), fflag::KREV), 0) << f;
      }
      EXPECT_EQ(flag(c.face(f), fflag::LFLOW), 0) << f;
      EXPECT_EQ(flag(c.face(f), fflag::VFLOW), 0) << f;
      EXPECT_EQ(c.face(f).PHASE3->WFP_NEW(), 0.0) << f;
    }
  }
}

TEST(T31DS, FlowFlagsNeedSignificantTransportThroughEveryFaceBehind) {
  Component3 c(2);
  c.flow(1, 0.0, 5.0, 5.0);  // oil through every face, water only into the first cell
  c.flow(2, 0.0, 5.0, 0.0);
  c.flow(3, 5.0, 5.0, 0.0);  // gas only out through the last face
  c.run();
  ASSERT_EQ(c.w->ITER_ABORT_FLAG, 0);
  const int32_t gas[] = {0, 0, 1}, oil[] = {1, 1, 1};
  for (int32_t f = 1; f <= 3; ++f) {
    EXPECT_EQ(flag(c.face(f), fflag::VFLOW), gas[f - 1]) << f;
    EXPECT_EQ(flag(c.face(f), fflag::LFLOW), oil[f - 1]) << f;
    EXPECT_EQ(c.face(f).PHASE3->WFP_NEW(), 0.0) << f;
  }
}

TEST(T31DS, InterphaseTransferTable) {
  struct Case {
    const char* name;
    int32_t option;
    double xl, alp, oil;
    double expect_gam;  // in units of the cell's oil (+) or gas (-) mass; NAN: exactly 0
    bool of_oil;
  };
  const Case cases[] = {
      {"XL 0: a tenth of the oil mass", 1, 0.0, 0.3, 0.5, 0.1, true},
      {"XL 1: a tenth of the gas mass back", 2, 1.0, 0.3, 0.5, -0.1, false},
      {"XL 0 without phase change: none", 0, 0.0, 0.3, 0.5, NAN, true},
      {"option 4 with water only: none", 4, 0.00005, 0.0, 0.0, NAN, true},
      {"option 4 with water only, XL 0: none", 4, 0.0, 0.0, 0.0, NAN, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Component3 c(1);
    Component3::cell_state(c.cell(1), k.alp, k.oil);
    c.cell(1).XL = c.cell(1).MLO = k.xl;
    c.options().PHASE_CHANGE = k.option;
    c.flow(1, 0.0, 0.0, 0.0);
    c.flow(2, 0.0, 0.0, 0.0);
    c.run();
    ASSERT_EQ(c.w->ITER_ABORT_FLAG, 0);
    const CPTCELL_T& x = c.cell(1);
    if (std::isnan(k.expect_gam)) {
      EXPECT_EQ(x.GAM, 0.0);
    } else {
      const double mass = k.of_oil ? Component3::ROL * k.oil * Component3::VOL : Component3::ROV * k.alp * Component3::VOL;
      EXPECT_DOUBLE_EQ(x.GAM, k.expect_gam * mass);
    }
    EXPECT_TRUE(std::isfinite(x.DP));
  }
}

/// One cell whose oil leaves through its face behind: a = DELT FA, a V = 0.8 VOL gives
/// the weight 2 - VOL / (a V) = 0.75 from the liquid ratios.
void strong_outflow(Component3& c) {
  c.face(1).FA = c.face(2).FA = 1.0;
  c.flow(1, 0.0, 0.0, 0.0);
  c.flow(2, 0.0, 8.0, 0.0);
}

TEST(T31DS, OutflowWeightRules) {
  struct Case {
    const char* name;
    int32_t oitno;
    double previous;
    double expect;
  };
  const Case cases[] = {
      {"first iteration takes the ratios", 1, 0.2, 0.75},
      {"second iteration may still rise", 2, 0.2, 0.75},
      {"from the third iteration it never rises", 3, 0.2, 0.2},
      {"from the third iteration it may fall", 3, 0.9, 0.75},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Component3 c(1);
    strong_outflow(c);
    c.glb().OITNO = k.oitno;
    c.cell(1).RHS = k.previous;
    c.run();
    ASSERT_EQ(c.w->ITER_ABORT_FLAG, 0);
    EXPECT_DOUBLE_EQ(c.cell(1).RHS, k.expect);
    EXPECT_EQ(flag(c.face(1), fflag::LOCKTH), 0);
  }
}

// A phase the cell holds only a trace of (an old macroscopic density below 1e-6 kg/m3)
// gives no ratio. Beside it the weight follows the ratios of the phases the cell holds down,
// iteration by iteration, and never rises by them: a weight an earlier step left (a 1 a
// draining phase needed, a raise for a flow since gone) is not kept through flows that
// need less, and the weight the cell had is not raised.
TEST(T31DS, ACellBesideATraceTakesItsWeightFromThePhasesItHolds) {
  struct Case {
    const char* name;
    double alp, oil;  // the cells' gas and oil fractions, water the rest
    bool draining;    // oil drawn out of one cell (strong_outflow); else the same flow through three
    double previous;
    double expect;
  };
  const double trace = 1.0e-12;  // of the volume: 1e-9 kg/m3 of water, 8e-10 of oil, 5e-11 of gas
  const Case cases[] = {
      {"oil drained beside a water trace after a weight of 1", 0.3, 0.7 - trace, true, 1.0, 0.75},
      {"oil drained beside a gas trace after a weight of 1", trace, 0.5, true, 1.0, 0.75},
      {"an even flow beside an oil trace after a weight of 1", 0.7, trace, false, 1.0, 0.0},
      {"an even flow beside a water trace after a raised weight", 0.3, 0.7 - trace, false, 0.6, 0.0},
      {"oil drained beside a water trace: the weight it had is not raised", 0.3, 0.7 - trace, true, 0.2, 0.2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const int32_t cells = k.draining ? 1 : 3;
    Component3 c(cells);
    for (int32_t i = 1; i <= cells; ++i) {
      Component3::cell_state(c.cell(i), k.alp, k.oil);
      c.cell(i).RHS = k.previous;
    }
    Component3::fill_record(c.L(), c.cell(1));
    Component3::fill_record(c.R(), c.cell(cells));
    if (k.draining) {
      strong_outflow(c);
    } else {
      for (int32_t f = 1; f <= cells + 1; ++f) c.flow(f, 1.0e-3, 1.0e-3, 1.0e-3);
    }
    c.run();
    ASSERT_EQ(c.w->ITER_ABORT_FLAG, 0);
    for (int32_t i = 1; i <= cells; ++i) EXPECT_DOUBLE_EQ(c.cell(i).RHS, k.expect) << "cell " << i;
  }
}

// A phase that crosses a cell within the step (a face Courant number above one) would
// leave through the inner faces more at its old density than the cell holds at a low
// weight; the update takes each phase's weight at least that high (courant_weight), and a
// block solved with a lower one describes another mass than the update leaves in the
// cell. The pass takes it that high itself, whatever the predicted masses allow, so the
// update has nothing to raise.
TEST(T31DS, APhaseCrossingTheCellWithinTheStepTakesTheUpdatesWeight) {
  struct Case {
    const char* name;
    double vg, vo, vw;  // through every face: 1 m2 faces of 1 m3 cells, a 0.1 s step
  };
  const Case cases[] = {
      {"gas at Courant 1.7", 17.0, 1.0, 1.0},
      {"oil at Courant 2", 1.0, 20.0, 1.0},
      {"water at Courant 1.25", 1.0, 1.0, 12.5},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Component3 c(3);
    for (int32_t f = 1; f <= 4; ++f) {
      c.flow(f, k.vg, k.vo, k.vw);
      c.face(f).FA = 1.0;
    }
    c.run();
    ASSERT_EQ(c.w->ITER_ABORT_FLAG, 0);
    // The middle cell lets go through its inner face all it holds at its old density: what
    // the fastest phase takes beyond one cell's volume leaves at its new density.
    const double courant = std::max({k.vg, k.vo, k.vw}) * c.glb().DELT;
    EXPECT_NEAR(c.cell(2).RHS, 1.0 - 1.0 / courant, 1e-12);
    for (int32_t p = 1; p <= 3; ++p)
      EXPECT_EQ(courant_weight(c.cell(2).RHS, c.cell(2).VOL, line_outflow(c.comp(), 2, 3, p, c.glb().DELT)),
                c.cell(2).RHS)
          << "phase " << p;
  }
}

TEST(T31DS, OutflowWeightLockedAndAtBreak) {
  {
    SCOPED_TRACE("LOCKTH keeps the weight at 1");
    Component3 c(1);
    strong_outflow(c);
    flag(c.face(1), fflag::LOCKTH) = 1;
    c.run();
    EXPECT_EQ(c.cell(1).RHS, 1.0);
  }
  {
    SCOPED_TRACE("all three phases out into a BREAK on the right");
    Component3 c(2);
    c.flow(1, 0.0, 0.0, 0.0);
    c.flow(2, 1.0e-3, 1.0e-3, 1.0e-3);
    c.flow(3, 1.0e-3, 1.0e-3, 1.0e-3);
    c.cur().KENDR() = 2;
    c.run();
    ASSERT_EQ(c.w->ITER_ABORT_FLAG, 0);
    EXPECT_EQ(c.cell(2).RHS, 1.0);
    EXPECT_LT(c.cell(1).RHS, 1.0);
  }
  {
    SCOPED_TRACE("one phase flowing back from the BREAK: the ratios decide");
    Component3 c(2);
    c.flow(1, 0.0, 0.0, 0.0);
    c.flow(2, 1.0e-3, 1.0e-3, -1.0e-3);
    c.flow(3, 1.0e-3, 1.0e-3, 1.0e-3);
    c.cur().KENDR() = 2;
    c.run();
    EXPECT_LT(c.cell(2).RHS, 1.0);
  }
}

TEST(T31DS, GasFreeCellReceivingGasIsFullyImplicit) {
  for (const int32_t oitno : {2, 3}) {
    SCOPED_TRACE(oitno);
    Component3 c(2);
    Component3::cell_state(c.cell(2), 0.0, 0.7);
    c.flow(1, 0.0, 0.0, 0.0);
    c.flow(2, 0.5, 0.0, 0.0);  // gas from cell 1 into the gas-free cell 2
    c.flow(3, 0.0, 0.0, 0.0);
    c.glb().OITNO = oitno;
    c.run();
    ASSERT_EQ(c.w->ITER_ABORT_FLAG, 0);
    EXPECT_EQ(c.cell(2).RHS, 1.0);
    // Locked for the rest of the attempt only from the third iteration on.
    EXPECT_EQ(flag(c.face(2), fflag::LOCKTH), oitno >= 3 ? 1 : 0);
    EXPECT_EQ(flag(c.face(1), fflag::LOCKTH), 0);
  }
}

TEST(T31DS, WithoutEnergyTheBlockIsThreeByThree) {
  Component3 c(1);
  strong_outflow(c);
  c.options().IENERGY = 0;
  c.cell(1).PROP(2) = c.cell(1).PROP(5) = c.cell(1).PROP(8) = 7.0;  // derivatives, read
  c.run();
  ASSERT_EQ(c.w->ITER_ABORT_FLAG, 0);
  EXPECT_EQ(c.resp(1).X(2), 0.0);
  EXPECT_EQ(c.resp(1).X(5), 0.0);
  EXPECT_EQ(c.resp(1).X(8), 0.0);
  EXPECT_NE(c.resp(1).X(1), 0.0);
  for (int32_t k : {2, 5, 8}) EXPECT_EQ(c.cell(1).PROP(k), 7.0) << "the derivative stays in the cell";
  for (int32_t k = 1; k <= 4; ++k) {
    EXPECT_EQ(c.work.block(4, k), 0.0);
    EXPECT_EQ(c.work.block(k, 4), 0.0);
  }
}

/// Moves the iterate of a cell by dP, da, do, dT along its property derivatives.
void perturb(CPTCELL_T& x, const CPTCELL_T& base, double dp, double da, double dox, double dt) {
  const Fvec<double>& p = base.PROP;
  CPTCELL_PHASE3_T& w = *x.PHASE3;
  const CPTCELL_PHASE3_T& b = *base.PHASE3;
  x.P(2) = base.P(2) + dp;
  x.ALP(2) = base.ALP(2) + da;
  w.OILALP(2) = b.OILALP(2) + dox;
  x.TV(2) = base.TV(2) + dt;
  x.TL(2) = base.TL(2) + dt;
  x.ROV(2) = base.ROV(2) + p(7) * dp + p(9) * dt;
  x.ROL(2) = base.ROL(2) + p(6) * dp + p(8) * dt;
  w.ROWAT(2) = b.ROWAT(2) + p(21) * dp + p(22) * dt;
  x.UV(2) = base.UV(2) + p(3) * dp + p(5) * dt;
  x.UL(2) = base.UL(2) + p(2) * dp + p(4) * dt;
  w.UWAT(2) = b.UWAT(2) + p(19) * dp + p(20) * dt;
}

// Every entry, the temperature column of the mass rows included: the cell's one
// temperature moves every phase's density.
TEST(T31DS, BlockEqualsCentralDifferencesOfTheResiduals) {
  for (const int32_t ienergy : {0, 1}) {
    SCOPED_TRACE(ienergy);
    const int32_t order = ienergy == 0 ? 3 : 4;
    // A cell away from rest: flows through both faces, the weight locked (held), no
    // phase change, wall heat on.
    auto setup = [&](Component3& c) {
      c.options().IENERGY = ienergy;
      c.flow(1, 0.4, 0.1, 0.05);
      c.flow(2, 0.3, -0.2, 0.02);
      flag(c.face(1), fflag::LOCKTH) = 1;
      c.cell(1).TWO(1) = 320.0;
    };
    Component3 c(1);
    setup(c);
    const CPTCELL_T base = c.cell(1);
    c.run();
    ASSERT_EQ(c.w->ITER_ABORT_FLAG, 0);
    const Block4 A = c.work.block;
    const double h[4] = {1.0, 1.0e-6, 1.0e-6, 1.0e-3};
    for (int32_t j = 1; j <= order; ++j) {
      double residual[2][4] = {};
      for (int32_t side = 0; side < 2; ++side) {
        const double s = side == 0 ? 1.0 : -1.0;
        Component3 p(1);
        setup(p);
        const double d[4] = {j == 1 ? s * h[0] : 0.0, j == 2 ? s * h[1] : 0.0, j == 3 ? s * h[2] : 0.0,
                             j == 4 ? s * h[3] : 0.0};
        perturb(p.cell(1), base, d[0], d[1], d[2], d[3]);
        p.run();
        ASSERT_EQ(p.w->ITER_ABORT_FLAG, 0);
        for (int32_t r = 1; r <= order; ++r) residual[side][r - 1] = p.work.rhs(r, 1);
      }
      for (int32_t r = 1; r <= order; ++r) {
        const double fd = -(residual[0][r - 1] - residual[1][r - 1]) / (2.0 * h[j - 1]);
        const double scale = std::max(std::fabs(A(r, j)), 1.0e-6 * std::fabs(A(r, r)));
        EXPECT_NEAR(A(r, j), fd, 1.0e-6 * scale + 1.0e-12) << "row " << r << " column " << j;
      }
    }
  }
}

// The phase-change transfer follows the equilibrium liquid fraction XL, which moves with the
// cell's pressure and temperature: the block's pressure and temperature columns carry that
// response, so that the mass passing between the phases with a pressure or temperature
// change is part of the cell's balance and not left to the next outer iteration. At the base
// state MLO = XL, so the transfer's derivative is the XL term alone. The first step of a call
// takes MLO from its first outer iteration and keeps it after: from its second iteration on
// it responds as any later step does.
//
// Away from the split (MLO not XL) the relaxation moves a share of the mixture the gas and
// oil present form at the split, and that mixture grows with the scarcer of the two: the
// block carries the transfer's response to that phase's holdup and density as well.
TEST(T31DS, TransferFollowsThePressureAndTemperatureInTheBlock) {
  struct Case {
    const char* what;
    int32_t option;
    int32_t nstep, oitno;
    double off_split;  // MLO - XL
    double oil;        // the cell's oil holdup
  };
  constexpr double OIL = Component3::OIL;
  constexpr Case CASES[] = {{"relaxation towards XL", 2, 5, 1, 0.0, OIL},
                            {"relaxation and convection", 3, 5, 1, 0.0, OIL},
                            {"relaxation in the first step of a call", 2, 0, 2, 0.0, OIL},
                            {"relaxation and convection in the first step of a call", 3, 0, 2, 0.0, OIL},
                            {"relaxation off the split, the gas scarce", 2, 5, 1, 1.0e-3, OIL},
                            {"relaxation and convection off the split, the oil scarce", 3, 5, 1, 1.0e-3, 0.01}};
  // Large enough that the transfer's response outweighs the phases' own expansion.
  constexpr double DXLDP = 2.0e-6, DXLDT = -3.0e-3;
  for (const Case& k : CASES) {
    for (const int32_t ienergy : {0, 1}) {
      SCOPED_TRACE(k.what);
      SCOPED_TRACE(ienergy);
      const int32_t order = ienergy == 0 ? 3 : 4;
      auto setup = [&](Component3& c) {
        c.options().IENERGY = ienergy;
        c.options().PHASE_CHANGE = k.option;
        c.glb().NSTEP = k.nstep;
        c.glb().OITNO = k.oitno;
        Component3::cell_state(c.cell(1), Component3::ALP, k.oil);
        c.cell(1).MLO = c.cell(1).XL + k.off_split;
        c.flow(1, 0.4, 0.1, 0.05);
        c.flow(2, 0.3, -0.2, 0.02);
        flag(c.face(1), fflag::LOCKTH) = 1;
        c.cell(1).DXLDP = DXLDP;
        c.cell(1).DXLDT = DXLDT;
        c.L()(bd_row::XL) = c.R()(bd_row::XL) = 0.45;  // what flows in is not at the cell's split
      };
      Component3 c(1);
      setup(c);
      const CPTCELL_T base = c.cell(1);
      c.run();
      ASSERT_EQ(c.w->ITER_ABORT_FLAG, 0);
      if (k.option == 3) {  // the relaxation alone moves nothing at MLO = XL
        ASSERT_NE(c.cell(1).GAM, 0.0);
      }
      const Block4 A = c.work.block;
      // Every column: the holdups move the mixture, the pressure and temperature the split
      // and the mixture.
      struct Column {
        int32_t j;
        double h, dp, da, dox, dt;
      };
      const Column columns[] = {
          {1, 1.0, 1.0, 0.0, 0.0, 0.0}, {2, 1.0e-6, 0.0, 1.0, 0.0, 0.0}, {3, 1.0e-6, 0.0, 0.0, 1.0, 0.0},
          {4, 1.0e-3, 0.0, 0.0, 0.0, 1.0}};
      for (const Column& col : columns) {
        if (col.j > order) continue;
        SCOPED_TRACE(col.j);
        double residual[2][4] = {};
        for (int32_t side = 0; side < 2; ++side) {
          const double s = (side == 0 ? 1.0 : -1.0) * col.h;
          Component3 p(1);
          setup(p);
          perturb(p.cell(1), base, s * col.dp, s * col.da, s * col.dox, s * col.dt);
          p.cell(1).XL = base.XL + DXLDP * s * col.dp + DXLDT * s * col.dt;
          p.run();
          ASSERT_EQ(p.w->ITER_ABORT_FLAG, 0);
          for (int32_t r = 1; r <= order; ++r) residual[side][r - 1] = p.work.rhs(r, 1);
        }
        for (int32_t r = 1; r <= order; ++r) {
          const double fd = -(residual[0][r - 1] - residual[1][r - 1]) / (2.0 * col.h);
          const double scale = std::max(std::fabs(A(r, col.j)), 1.0e-6 * std::fabs(A(r, r)));
          EXPECT_NEAR(A(r, col.j), fd, 1.0e-6 * scale + 1.0e-12) << "row " << r;
        }
      }
    }
  }
}

// The energy balance of one cell, worked by hand. Face 1 brings the left record's fluid
// (void 0.4, oil 0.4, water 0.2; energy densities 6e6, 3.2e7, 2.4e7 J/m3) at (0.4, 0.1,
// 0.05) m/s, face 2 takes the cell's own old fluid (void 0.3, oil 0.5, water 0.2; energy
// densities 2 kJ/m3 above, 5 kJ/m3 below and 1 kJ/m3 above the iterate's) at (0.3, 0.2,
// 0.02) m/s; both faces pass DELT FA = 0.001 m2 s; the weight is locked at 1.
//   convected energy:  0.001 (6e6 0.4 + 3.2e7 0.1 + 2.4e7 0.05)
//                    - 0.001 (4.502e6 0.3 + 3.9995e7 0.2 + 2.4001e7 0.02) = -3029.62
//   wall heat:         (10 + 200) x 3 m2 x 0.1 s x (320 - 300) K           =  1260
//   storage, over the volumes VOL + the outflows 0.001 (0.3, 0.2, 0.02):
//                      1.0003 x 2000 - 1.0002 x 5000 + 1.00002 x 1000      = -2000.38
//   pressure work:     1e5 x 0.001 ((0.16 + 0.04 + 0.01) - (0.09 + 0.1 + 0.004)) = 1.6
// in all -3768.4 J.
TEST(T31DS, EnergyResidualOfAFlowingCellByHand) {
  Component3 c(1);
  c.flow(1, 0.4, 0.1, 0.05);
  c.flow(2, 0.3, 0.2, 0.02);
  flag(c.face(1), fflag::LOCKTH) = 1;
  c.cell(1).TWO(1) = 320.0;
  CPTCELL_T& x = c.cell(1);
  x.AREV(1) += 2000.0;
  x.AREL(1) -= 5000.0;
  x.PHASE3->AREW(1) += 1000.0;
  END_STATE l = c.L();
  l(bd_row::ALP_OLD) = 0.4;
  l(bd_row::OIL_OLD) = 0.4;
  l(bd_row::AREV_NEW) = 6.0e6;
  l(bd_row::AREL_NEW) = 3.2e7;
  l(bd_row::AREW_NEW) = 2.4e7;
  c.run();
  ASSERT_EQ(c.w->ITER_ABORT_FLAG, 0);
  ASSERT_EQ(c.cell(1).RHS, 1.0);
  EXPECT_NEAR(c.work.rhs(4, 1), -3029.62 + 1260.0 - 2000.38 + 1.6, 1e-8);
}

TEST(T31DS, SideBranchTermsWithASideJunctionOrABoundaryBeyondTheSide) {
  // side: 1 a junction, 0 a FILL beyond the side end, -1 no side flow at all (the plain cell).
  auto tee = [](int32_t side) {
    auto c = std::make_unique<Component3>(2, true);
    c->flow(1, 0.2, 0.1, 0.0);
    c->flow(2, 0.2, 0.1, 0.0);
    if (side >= 0)
      c->flow(3, -0.3, -0.2, -0.1);  // inflow from the side branch
    else
      c->flow(3, 0.0, 0.0, 0.0);
    const int32_t jidxs = side == 1 ? 1 : 0;
    if (side >= 0) {
      c->cur().JIDXS() = jidxs;
      c->cur().KENDS() = side;
      c->cur().IROWS() = jidxs;
      c->nj = jidxs;
    }
    c->cell(2).PROP(5) = c->cell(2).PROP(6) = c->cell(2).PROP(7) = c->cell(2).PROP(8) = 7.0;
    c->run();
    EXPECT_EQ(c->w->ITER_ABORT_FLAG, 0);
    return c;
  };
  auto junction = tee(1), fill = tee(0), plain = tee(-1);
  {
    SCOPED_TRACE("side junction: side column and its responses");
    EXPECT_GT(junction->work.rhs(1, 4), 0.0);
    EXPECT_NE(junction->resp(3).X(5), 0.0) << "the side slot holds the side responses";
    EXPECT_EQ(junction->resp(3).X(8), 0.0);
    for (int32_t k = 5; k <= 8; ++k) EXPECT_EQ(junction->cell(2).PROP(k), 7.0) << "the side cell's own word " << k;
    EXPECT_TRUE(std::isfinite(junction->resp(1).side));
    EXPECT_NE(junction->aou[0], 0.0) << "the side row reaches the network system";
  }
  {
    SCOPED_TRACE("FILL beyond the side: its inflow enters the cell as a junction's would");
    for (int32_t r = 1; r <= 4; ++r) {
      EXPECT_EQ(fill->work.rhs(r, 1), junction->work.rhs(r, 1)) << "residual of row " << r;
      EXPECT_EQ(fill->work.rhs(r, 4), junction->work.rhs(r, 4)) << "side column of row " << r;
    }
    EXPECT_NE(fill->cell(1).DP, plain->cell(1).DP) << "the side inflow counts";
    EXPECT_NE(fill->resp(3).X(5), 0.0);
    EXPECT_EQ(fill->resp(3).X(8), 0.0);
  }
}

// What a cell receives through a junction face is what the end cell of the component beyond
// lets go: its old density moved towards its new one by its outflow weight (the record's
// THETA), the rule by which the update carries it, for each of the three phases. A
// neighbour that drains in the step sends less than its old density says, and the cell's
// pressure change must fall with it, linearly in the drop and in the weight; a boundary
// beyond the end, a weight of 0 or a column the component wrote itself moves nothing.
TEST(T31DS, JunctionInflowTakesTheNeighboursWeightAndNewDensity) {
  struct Outcome {
    double dp, rhs;
  };
  // drop: how far the neighbour's new macroscopic density of phase k lies below its old one.
  auto run = [](bool junction, double theta, int32_t k, double drop, int32_t owner) {
    Component3 c(1);
    if (junction) {
      c.cur().KENDL() = -1;
      c.cur().JIDXL() = 1;
      c.cur().IROWL() = 1;
      c.nj = 1;
    }
    c.flow(1, 2.0, 1.0, 0.5);  // every phase from the neighbour on the left
    c.flow(2, 2.0, 1.0, 0.5);
    END_STATE L = c.L();
    using namespace bd_row;
    L(OWNER) = owner;
    L(THETA) = theta;
    L(ALP_NEW) = Component3::ALP;
    L(OIL_NEW) = Component3::OIL;
    const double wat = 1.0 - Component3::ALP - Component3::OIL;
    L(ROV_NEW) = (L(ARV_OLD) - (k == 1 ? drop : 0.0)) / Component3::ALP;
    L(ROL_NEW) = (L(ARL_OLD) - (k == 2 ? drop : 0.0)) / Component3::OIL;
    L(ROWAT_NEW) = (L(ARW_OLD) - (k == 3 ? drop : 0.0)) / wat;
    c.dvb.fill(0.0);
    c.run();
    EXPECT_EQ(c.w->ITER_ABORT_FLAG, 0);
    return Outcome{c.cell(1).DP, c.dvb(1)};
  };
  const int32_t other = 3, self = 1;  // the fixture's component is number 1
  for (int32_t k = 1; k <= 3; ++k) {
    SCOPED_TRACE("phase " + std::to_string(k));
    const Outcome still = run(true, 1.0, k, 0.0, other);
    const Outcome drained = run(true, 1.0, k, 0.1, other);
    const Outcome twice = run(true, 1.0, k, 0.2, other);
    const double moved = drained.dp - still.dp;
    EXPECT_LT(moved, 0.0);
    EXPECT_NEAR(twice.dp - still.dp, 2.0 * moved, 1.0e-9 * std::fabs(moved));
    EXPECT_NEAR(twice.rhs - still.rhs, 2.0 * (drained.rhs - still.rhs), 1.0e-9 * std::fabs(drained.rhs - still.rhs));
    EXPECT_NEAR(run(true, 0.5, k, 0.1, other).dp - still.dp, 0.5 * moved, 1.0e-9 * std::fabs(moved));
    const double rounding = 1.0e-9 * std::fabs(moved);
    EXPECT_NEAR(run(true, 0.0, k, 0.1, other).dp, still.dp, rounding);
    EXPECT_NEAR(run(true, 1.0, k, 0.1, self).dp, still.dp, rounding);
    EXPECT_NEAR(run(false, 1.0, k, 0.1, other).dp, run(false, 1.0, k, 0.0, other).dp, rounding);
  }
}

// A receiver formed before its donor (the left neighbour; the end cell beyond a junction
// face) took the donor's outflow weight of the previous iteration: a move of that weight is
// a move of the iterate not yet converged (see the two-phase pass). Every cell here has
// its gas risen from 0.3 to 0.4 of its volume over the step, its water fallen from 0.2 to
// 0.1, and its predicted masses in hand (weight 0); every phase flows at 1 m/s through
// every face.
TEST(T31DS, AnOutflowWeightMovedUnderItsReceiverIsNotConverged) {
  struct Case {
    const char* what;
    int32_t cells;
    double v;  // positive to the right
    bool junction_left;
    double held[2];
    double share;
    int32_t at;
  };
  // The donor's change of fraction (0.1, gas and water alike) times the volume through the
  // face in the step (DELT 0.1 x FA 0.01 x 1 m/s) over the receiver's volume (1 m3).
  const double moved = 0.1 * 0.1 * 0.01 / 1.0;
  const Case cases[] = {
      {"the donor's weight moved under its left neighbour", 2, -1.0, false, {0.0, 1.0}, moved, 2},
      {"weights held", 2, -1.0, false, {0.0, 0.0}, 0.0, 0},
      {"the right neighbour forms after its donor and takes the new weight", 2, 1.0, false, {1.0, 0.0}, 0.0, 0},
      {"a junction on the left: its end cell may have formed first", 1, -1.0, true, {1.0, 0.0}, moved, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Component3 c(k.cells);
    if (k.junction_left) {
      c.cur().KENDL() = -1;
      c.cur().JIDXL() = 1;
      c.cur().IROWL() = 1;
      c.nj = 1;
      c.L()(bd_row::OWNER) = 3;
    }
    for (int32_t i = 1; i <= k.cells; ++i) {
      c.cell(i).ALP(2) = 0.4;
      c.cell(i).RHS = k.held[i - 1];
    }
    for (int32_t f = 1; f <= k.cells + 1; ++f) c.flow(f, k.v, k.v, k.v);
    c.dvb.fill(0.0);
    c.run();
    ASSERT_EQ(c.w->ITER_ABORT_FLAG, 0);
    for (int32_t i = 1; i <= k.cells; ++i) EXPECT_EQ(c.cell(i).RHS, 0.0) << "cell " << i << " needs no weight";
    EXPECT_NEAR(c.w->WEIGHT_MOVE, k.share, 1e-12);
    if (k.at != 0) {
      EXPECT_EQ(c.w->AT_WEIGHT.cell, k.at);
    }
  }
}

TEST(T31DS, UnsolvableBlockFailsTheAttemptAndStoresNothing) {
  struct Case {
    const char* name;
    void (*spoil)(CPTCELL_T&);
  };
  const Case cases[] = {
      {"zero pivot: no gas and a gas density of 0",
       [](CPTCELL_T& x) {
         x.ALP(1) = x.ALP(2) = 0.0;
         x.ROV(2) = 0.0;
         x.ARV(1) = x.AREV(1) = 0.0;
       }},
      {"non-finite derivative", [](CPTCELL_T& x) { x.PROP(7) = NAN; }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Component3 c(2);
    for (int32_t f = 1; f <= 3; ++f) c.flow(f, 0.0, 0.0, 0.0);
    k.spoil(c.cell(2));
    c.cell(2).DP = 123.0;
    c.cell(2).RHS = 0.25;
    c.cell(2).PROP(1) = 5.0;
    testing::internal::CaptureStdout();
    c.run();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("DIVIDE BY ZERO IN T31DS\n"), std::string::npos);
    EXPECT_NE(c.w->ITER_ABORT_FLAG, 0);
    EXPECT_EQ(c.cell(2).DP, 123.0);
    EXPECT_EQ(c.cell(2).RHS, 0.25);
    EXPECT_EQ(c.cell(2).PROP(1), 5.0);
    EXPECT_EQ(c.resp(2).X(1), 0.0) << "no response stored";
    EXPECT_EQ(status::code(), 0) << "no code: the step is repeated";
  }
}

/// A three-phase fluid with a bubble point: stiff oil and water, an ideal gas, and an
/// equilibrium split held at its liquid limit above the point and falling linearly below it.
namespace bubble_point {
constexpr double PB = 8.0e5, S = 2.0e-8;  // the bubble point [Pa], the split's slope below it [1/Pa]
constexpr double OIL0 = 0.7;              // the oil's share of the liquids
struct Fluid {
  static double ro(double p) { return 700.0 * (1.0 + (p - PB) / 1.0e9); }
  static double rw(double p) { return 1000.0 * (1.0 + (p - PB) / 2.0e9); }
  static double rv(double p) { return 8.0 * p / PB; }
  static double xl(double p) { return p >= PB ? XL_MAX : XL_MAX - S * (PB - p); }
};
}  // namespace bubble_point

// A cell of oil and water held at its single-phase split just above its bubble point, drawn
// off through its right face with nothing coming in: the pressure must fall onto the bubble
// point and a little below it, where gas comes out of the oil to fill what the liquids
// left. Linearised on the held piece, the liquids give up volume only as their
// compressibility lets them, and the first iteration sends the pressure a hundred times
// further below the bubble point than the solution lies; from there the full slope makes
// more gas than the cell needs, and the iterate swings across the point (a pressure surge
// into a line with a trace of gas did so until its step failed at the smallest step). With
// the point and the slope beyond it, the block solves on the piece where its solution lies.
// A cell whose mass still fills it above the bubble point keeps the held piece: its moves and
// its solution are the same with or without the point.
TEST(T31DS, ASplitHeldAtItsLimitIsSolvedOnThePieceWhereItsSolutionLies) {
  using namespace bubble_point;  // NOLINT: the fluid and its point
  struct Case {
    const char* what;
    double fill;  // the cell's old mass over what the liquids hold at the bubble point
    bool below;   // the solution lies below the bubble point
  };
  for (const Case& k : {Case{"mass filling the cell at the bubble point, drawn off", 1.0, true},
                        Case{"mass filling the cell above the bubble point after the draw", 1.0 + 1.0e-4, false}}) {
    SCOPED_TRACE(k.what);
    double first_move[2] = {}, solution[2] = {}, gam[2] = {};
    for (int32_t known = 0; known < 2; ++known) {
      SCOPED_TRACE(known != 0 ? "bubble point known" : "held piece only");
      Component3 c(1);
      c.options().IENERGY = 0;
      c.options().PHASE_CHANGE = 2;
      CPTCELL_T& cell = c.cell(1);
      CPTCELL_PHASE3_T& w = *cell.PHASE3;
      cell.ALP(1) = 0.0;
      w.OILALP(1) = OIL0;
      cell.ARV(1) = 0.0;
      cell.ARL(1) = k.fill * OIL0 * Fluid::ro(PB);
      w.ARW(1) = k.fill * (1.0 - OIL0) * Fluid::rw(PB);
      cell.MLO = XL_MAX;  // the step started from liquid
      c.flow(1, 0.0, 0.0, 0.0);
      c.flow(2, 0.0, 0.01, 0.01);
      flag(c.face(1), fflag::LOCKTH) = 1;
      auto evaluate = [&](double p, double a, double o) {
        cell.P(2) = p;
        cell.ALP(2) = a;
        w.OILALP(2) = o;
        cell.ROV(2) = Fluid::rv(p);
        cell.ROL(2) = Fluid::ro(p);
        w.ROWAT(2) = Fluid::rw(p);
        cell.PROP(6) = 700.0 / 1.0e9;
        cell.PROP(7) = 8.0 / PB;
        cell.PROP(21) = 1000.0 / 2.0e9;
        cell.XL = Fluid::xl(p);
        const bool held = cell.XL >= XL_MAX;
        cell.DXLDP = held ? 0.0 : S;
        cell.XL_KINK_P = held && known != 0 ? PB : 0.0;
        cell.DXLDP_KINK = held && known != 0 ? S : 0.0;
      };
      double p = PB + 100.0, a = 0.0, o = OIL0;
      for (int32_t it = 1; it <= 6; ++it) {
        evaluate(p, a, o);
        c.run(0);
        ASSERT_EQ(c.w->ITER_ABORT_FLAG, 0);
        if (it == 1) first_move[known] = cell.DP;
        p += cell.DP;
        a = std::max(0.0, a + c.resp(1).X(1));
        o += c.resp(1).X(10);
        if (!(p > 0.0)) break;  // sent below any pressure: the fault, judged below
      }
      solution[known] = p;
      gam[known] = cell.GAM;
      if (known == 0) continue;
      // The iteration has come to rest on the cell's solution.
      evaluate(p, a, o);
      c.run(0);
      ASSERT_EQ(c.w->ITER_ABORT_FLAG, 0);
      EXPECT_LT(std::fabs(cell.DP), 1.0e-6 * PB);
      if (k.below) {
        EXPECT_LT(p, PB);
        EXPECT_GT(a, 0.0);
        EXPECT_GT(cell.GAM, 0.0);
      } else {
        EXPECT_GT(p, PB);
        EXPECT_EQ(a, 0.0);
      }
    }
    test::expect_solved_on_its_piece(k.below, PB, PB + 100.0, first_move, solution, gam);
  }
}

// A cell of oil and water beside a BREAK that holds gas, drawn off through its left face
// while its last outflow still leaves into the BREAK, whose record shows the cell's own
// liquids: the face's gas turns inward as the pressure falls, and the block that takes the
// BREAK's gas as that face's donor finds a pressure fall several times smaller than one
// that sees no gas come in, with the cell's void rising (see MAIN_PASS_2PH).
TEST(T31DS, AFaceTurningInwardAtABreakTakesTheBreaksFluid) {
  struct Case {
    const char* what;
    double alp, oil;  // the BREAK's own fractions
  };
  double fall[2] = {};
  const Case cases[2] = {{"BREAK holding gas", 0.7, 0.2}, {"BREAK of liquids alone", 0.0, 0.7}};
  for (int32_t n = 0; n < 2; ++n) {
    const Case& k = cases[n];
    SCOPED_TRACE(k.what);
    Component3 c(1);
    c.options().PHASE_CHANGE = 0;
    c.cur().KENDR() = 2;
    CPTCELL_T& cell = c.cell(1);
    Component3::cell_state(cell, 0.0, 0.7);
    Component3::fill_record(c.R(), cell);  // the record shows the cell's own liquids
    c.flow(1, 0.0, -0.05, -0.05);          // drawn off to the left: the cell is the donor
    c.flow(2, 0.01, 0.01, 0.01);           // still leaving into the BREAK
    END_STATE brk = c.R();
    const double water = 1.0 - k.alp - k.oil;
    brk(bd_row::INFLOW_ALP) = k.alp;
    brk(bd_row::INFLOW_OIL) = k.oil;
    brk(bd_row::INFLOW_ARV) = k.alp * Component3::ROV;
    brk(bd_row::INFLOW_ARL) = k.oil * Component3::ROL;
    brk(bd_row::INFLOW_ARW) = water * Component3::ROWAT;
    brk(bd_row::INFLOW_AREV) = k.alp * Component3::ROV * Component3::UV;
    brk(bd_row::INFLOW_AREL) = k.oil * Component3::ROL * Component3::UL;
    brk(bd_row::INFLOW_AREW) = water * Component3::ROWAT * Component3::UWAT;
    c.run(0);
    ASSERT_EQ(c.w->ITER_ABORT_FLAG, 0);
    fall[n] = -cell.DP;
    ASSERT_GT(fall[n], 0.0);
    // The void's change with the BREAK's face responding to the cell's fall.
    const double dalp = c.resp(1).X(1) + c.resp(1).X(4) * fall[n];
    if (k.alp > 0.0) {
      EXPECT_EQ(c.face(2).IUPV(2), 1) << "the BREAK is the face's gas donor";
      EXPECT_LT(c.face(2).VV(2) + c.face(2).DVVDP * cell.DP, 0.0) << "its gas flows in";
      EXPECT_GT(dalp, 0.0) << "the BREAK's gas comes in";
    } else {
      EXPECT_NEAR(dalp, 0.0, 1.0e-12);
    }
  }
  EXPECT_LT(fall[0], 0.2 * fall[1]);
}

// A cell of oil and water held at its split just above its bubble point, drawn off through
// its right face, on which a BREAK stands at a fixed pressure (or a falling one): the face
// lets in from the BREAK what the draw takes, so the cell's pressure moves only as far as
// the BREAK's change and the face's response let it. The piece of the transfer's line the
// block is solved on is the one where the change the elimination gives the cell lies.
TEST(T31DS, AnEndCellOnABreakJudgesItsPieceWithTheBreaksFaceResponding) {
  using namespace bubble_point;  // NOLINT: the fluid and its point
  struct Case {
    const char* what;
    double break_dp;  // the BREAK's pressure change in the step [Pa]
    bool below;       // the elimination's change lands below the point
  };
  for (const Case& k : {Case{"BREAK held, the cell stays above the point", 0.0, false},
                        Case{"BREAK falling past the point, the cell follows it", -2.0e4, true}}) {
    SCOPED_TRACE(k.what);
    const double p = PB + 2.0e3;
    Component3 c(1);
    c.options().IENERGY = 0;
    c.options().PHASE_CHANGE = 2;
    c.cur().KENDR() = 2;
    c.R()(bd_row::P_OLD) = p;
    c.R()(bd_row::P_NEW) = p + k.break_dp;
    CPTCELL_T& cell = c.cell(1);
    CPTCELL_PHASE3_T& w = *cell.PHASE3;
    cell.ALP(1) = cell.ALP(2) = 0.0;
    w.OILALP(1) = w.OILALP(2) = OIL0;
    cell.ARV(1) = 0.0;
    cell.ARL(1) = OIL0 * Fluid::ro(p);
    w.ARW(1) = (1.0 - OIL0) * Fluid::rw(p);
    cell.MLO = XL_MAX;
    c.flow(1, 0.0, 0.0, 0.0);
    c.flow(2, 0.0, 0.01, 0.01);
    flag(c.face(1), fflag::LOCKTH) = 1;
    cell.P(2) = p;
    cell.ROV(2) = Fluid::rv(p);
    cell.ROL(2) = Fluid::ro(p);
    w.ROWAT(2) = Fluid::rw(p);
    cell.PROP(6) = 700.0 / 1.0e9;
    cell.PROP(7) = 8.0 / PB;
    cell.PROP(21) = 1000.0 / 2.0e9;
    cell.XL = XL_MAX;
    cell.DXLDP = 0.0;
    cell.XL_KINK_P = PB;
    cell.DXLDP_KINK = S;
    c.run(0);
    ASSERT_EQ(c.w->ITER_ABORT_FLAG, 0);
    // The single cell's DP is the elimination's change, with the BREAK's face responding.
    const double landed = p + cell.DP;
    EXPECT_EQ(landed < PB, k.below) << "landed at " << landed;
    // The transfer the block carries is the one of the piece where that change lies: below
    // the point gas comes out as the pressure falls; above it the split is held.
    if (k.below)
      EXPECT_LT(c.resp(1).transfer.per_p, 0.0);
    else
      EXPECT_EQ(c.resp(1).transfer.per_p, 0.0);
  }
}

}  // namespace
}  // namespace vtd::solver

namespace vtd::solver {
namespace {

// A cell with a trace of gas takes in oil from a donor at a leaner split than its own, and
// its old mass asks for a pressure rise. The gas the inflow gives off moves with the cell's
// own split and with the donor's: where the donor's split moves with the cell's pressure
// as the cell's does, the two cancel, and the block's own solution keeps the transfer at
// its value, far inside its bounds. A piece chosen on the cell's split alone sees the
// transfer fall below what the trace of gas can give and moves the block onto that bound:
// the cell then books a transfer that its block, and its true response, never reach, and
// the iterate swings about the solution. Where the donor's split is fixed, the split alone
// does carry the transfer onto the bound, and there the block is moved.
TEST(T31DS, TheTransfersPieceIsChosenOnTheSlopeTheBlockCarries) {
  constexpr double S = 1.0e-6;  // both splits' slope [1/Pa]
  struct Case {
    const char* what;
    double donor_dxldp;
    bool onto_bound;
  };
  for (const Case& k : {Case{"donor's split moving with the cell", S, false}, Case{"donor's split fixed", 0.0, true}}) {
    SCOPED_TRACE(k.what);
    Component3 c(2);
    c.options().IENERGY = 0;
    c.options().PHASE_CHANGE = 1;
    Component3::cell_state(c.cell(2), 1.0e-3, Component3::OIL);
    c.cell(1).XL = 0.45;
    c.cell(1).DXLDP = k.donor_dxldp;
    c.cell(2).DXLDP = S;
    c.cell(2).ARL(1) *= 1.01;  // the old oil asks for a pressure rise
    for (int32_t f = 1; f <= 3; ++f) c.flow(f, 0.0, 1.0, 0.0);
    flag(c.face(2), fflag::LOCKTH) = 1;
    c.run();
    ASSERT_EQ(c.w->ITER_ABORT_FLAG, 0);
    const CPTCELL_T& x = c.cell(2);
    const TransferLine& line = c.resp(2).transfer;
    const double lowest = -0.1 * Component3::ROV * 1.0e-3 * Component3::VOL;
    ASSERT_GT(x.GAM, 0.0) << "the inflow gives off gas";
    if (k.onto_bound) {
      EXPECT_DOUBLE_EQ(line.g, lowest);
      EXPECT_EQ(line.per_p, 0.0);
    } else {
      EXPECT_EQ(line.g, x.GAM) << "kept on the free piece";
      EXPECT_NEAR(line.per_p, 0.0, 1.0e-12) << "the donor's split cancels the cell's";
    }
  }
}

// A transfer held at its bound is a tenth of the gas (condensing) or of the oil (boiling)
// the cell holds at the iterate, and that mass moves with the cell's pressure, holdups and
// temperature: the block carries the bound's response as it carries the free transfer's.
// Taken as a constant, each outer iteration's move of that mass came back as a tenth of
// itself in the next, and the iteration closed on its solution by that share only.
TEST(T31DS, ATransferHeldAtItsBoundMovesWithTheMassItIsATenthOf) {
  struct Case {
    const char* what;
    double xl, mlo;
  };
  const Case CASES[] = {{"XL 1: a tenth of the gas condenses", 1.0, 1.0},
                        {"XL 0: a tenth of the oil boils", 0.0, 0.0},
                        {"the relaxation asks more than a tenth of the oil", 0.2, 0.95}};
  for (const Case& k : CASES) {
    for (const int32_t ienergy : {0, 1}) {
      SCOPED_TRACE(k.what);
      SCOPED_TRACE(ienergy);
      const int32_t order = ienergy == 0 ? 3 : 4;
      auto setup = [&](Component3& c) {
        c.options().IENERGY = ienergy;
        c.options().PHASE_CHANGE = 2;
        c.cell(1).XL = k.xl;
        c.cell(1).MLO = k.mlo;
        c.flow(1, 0.4, 0.1, 0.05);
        c.flow(2, 0.3, -0.2, 0.02);
        flag(c.face(1), fflag::LOCKTH) = 1;
      };
      Component3 c(1);
      setup(c);
      const CPTCELL_T base = c.cell(1);
      c.run();
      ASSERT_EQ(c.w->ITER_ABORT_FLAG, 0);
      const double gas = Component3::ROV * Component3::ALP * Component3::VOL;
      const double oil = Component3::ROL * Component3::OIL * Component3::VOL;
      ASSERT_DOUBLE_EQ(c.cell(1).GAM, k.xl == 1.0 ? -0.1 * gas : 0.1 * oil) << "held at its bound";
      const Block4 A = c.work.block;
      const double h[4] = {1.0, 1.0e-6, 1.0e-6, 1.0e-3};
      for (int32_t j = 1; j <= order; ++j) {
        SCOPED_TRACE(j);
        double residual[2][4] = {};
        for (int32_t side = 0; side < 2; ++side) {
          const double s = (side == 0 ? 1.0 : -1.0) * h[j - 1];
          Component3 p(1);
          setup(p);
          perturb(p.cell(1), base, j == 1 ? s : 0.0, j == 2 ? s : 0.0, j == 3 ? s : 0.0, j == 4 ? s : 0.0);
          p.run();
          ASSERT_EQ(p.w->ITER_ABORT_FLAG, 0);
          for (int32_t r = 1; r <= order; ++r) residual[side][r - 1] = p.work.rhs(r, 1);
        }
        for (int32_t r = 1; r <= order; ++r) {
          const double fd = -(residual[0][r - 1] - residual[1][r - 1]) / (2.0 * h[j - 1]);
          const double scale = std::max(std::fabs(A(r, j)), 1.0e-6 * std::fabs(A(r, r)));
          EXPECT_NEAR(A(r, j), fd, 1.0e-6 * scale + 1.0e-12) << "row " << r;
        }
      }
    }
  }
}

// A stream entering a cell off the cell's split passes gas and oil between the phases in
// proportion to its mass, and that mass moves with its flow, which moves with the pressure
// difference across its face: the face's column carries the transfer's part as the mass
// rows carry the stream's. A face's column is the residuals' response to its velocities
// moved along their pressure derivatives (the face ahead with the difference, the face
// behind against it). Left out, a cell beside a face whose flow the step changes took a
// share of the transfer's move only in the next outer iteration.
TEST(T31DS, FaceColumnsEqualCentralDifferencesOfTheResiduals) {
  struct Case {
    const char* what;
    int32_t face;
    double vg, vl, vw;  // the face's velocities; the other face passes the cell's own fluid out
  };
  const Case CASES[] = {{"a stream entering through the face ahead", 1, 0.4, 0.1, 0.05},
                        {"a stream entering through the face behind", 2, -0.3, -0.2, -0.02}};
  for (const Case& k : CASES) {
    for (const int32_t ienergy : {0, 1}) {
      SCOPED_TRACE(k.what);
      SCOPED_TRACE(ienergy);
      const int32_t order = ienergy == 0 ? 3 : 4;
      const int32_t column = k.face == 1 ? 3 : 2;  // the block's columns: behind 2, ahead 3
      const double sign = k.face == 1 ? 1.0 : -1.0;
      auto setup = [&](Component3& c, double dp) {
        c.options().IENERGY = ienergy;
        c.options().PHASE_CHANGE = 3;
        c.L()(bd_row::XL) = c.R()(bd_row::XL) = 0.45;  // what flows in is not at the cell's split
        c.flow(1, 0.3, 0.2, 0.02);
        c.flow(2, 0.3, 0.2, 0.02);
        c.flow(k.face, k.vg, k.vl, k.vw);
        flag(c.face(1), fflag::LOCKTH) = 1;
        CPTFACE_T& f = c.face(k.face);
        f.VV(2) += sign * f.DVVDP * dp;
        f.VL(2) += sign * f.DVLDP * dp;
        f.PHASE3->VW(2) += sign * f.PHASE3->DVWDP * dp;
      };
      Component3 c(1);
      setup(c, 0.0);
      c.run();
      ASSERT_EQ(c.w->ITER_ABORT_FLAG, 0);
      ASSERT_NE(c.cell(1).GAM, 0.0) << "the stream gives off gas";
      const Rhs4 B = c.work.rhs;
      constexpr double H = 10.0;  // [Pa]
      double residual[2][4] = {};
      for (int32_t side = 0; side < 2; ++side) {
        Component3 p(1);
        setup(p, side == 0 ? H : -H);
        p.run();
        ASSERT_EQ(p.w->ITER_ABORT_FLAG, 0);
        for (int32_t r = 1; r <= order; ++r) residual[side][r - 1] = p.work.rhs(r, 1);
      }
      for (int32_t r = 1; r <= order; ++r) {
        const double fd = (residual[0][r - 1] - residual[1][r - 1]) / (2.0 * H);
        EXPECT_NEAR(B(r, column), fd, 1.0e-6 * std::fabs(B(r, column)) + 1.0e-15) << "row " << r;
      }
    }
  }
}

// A stream's donor solved before the receiving cell has moved its temperature in the outer
// iteration, and its split moves with it: the stream carries the split of the donor's new
// state. The receiving cell's block takes that move as the donor's response gives it in the
// receiver's unknowns: its pressure change and the change across the face they share (the
// donor's pressure change is the receiver's plus that change). Its own part moves the
// transfer at the iterate, the other two the pressure column and the face's column, and
// the transfer booked for the final pass moves alike. Left out, each outer iteration found
// the transfer off by the donor's last temperature move, and a riser warming as it is
// compressed closed its iteration only linearly. The donor here receives nothing itself
// (no convective transfer of its own), so its solve does not depend on its split's slope:
// what its split's temperature slope moves is the receiver's transfer alone.
TEST(T31DS, AStreamCarriesTheSplitOfItsDonorsSolvedTemperature) {
  constexpr double DXLDT = -3.0e-3;
  struct Solved {
    Block4 A;
    Rhs4 B;
    TransferLine line;
  };
  const auto solve = [&](double donor_dxldt) {
    Component3 c(2);
    c.options().PHASE_CHANGE = 1;  // the streams' transfer alone
    c.flow(1, 0.0, 0.0, 0.0);      // the donor receives nothing
    c.flow(2, 0.4, 0.1, 0.05);     // and sends its fluid on
    c.flow(3, 0.4, 0.1, 0.05);
    for (int32_t f : {1, 2}) flag(c.face(f), fflag::LOCKTH) = 1;  // outflow weights held at 1
    c.cell(1).TWO(1) = 330.0;  // the wall warms the donor
    c.cell(1).XL = 0.3;        // what it sends is off the receiver's split
    c.cell(1).DXLDT = donor_dxldt;
    c.cell(2).DXLDT = DXLDT;
    c.run();
    EXPECT_EQ(c.w->ITER_ABORT_FLAG, 0);
    return Solved{c.work.block, c.work.rhs, c.resp(2).transfer};
  };
  const Solved held = solve(0.0), moving = solve(DXLDT);
  // The stream's mass: the donor's old gas and oil densities at the face's velocities.
  const double mass =
      0.1 * 0.01 * (Component3::ROV * Component3::ALP * 0.4 + Component3::ROL * Component3::OIL * 0.1);
  const double split = mass * DXLDT;  // the transfer's move per kelvin of the donor
  // The donor's temperature move as the receiver's booked transfer takes it: the wall warms
  // it within the iteration, by less than the wall's lead over it.
  const double own = (moving.line.g - held.line.g) / split;
  EXPECT_GT(own, 1.0e-3);
  EXPECT_LT(own, 30.0);
  EXPECT_NE(moving.line.per_p, held.line.per_p) << "the donor's move follows the receiver's pressure";
  EXPECT_NE(moving.line.per_left, held.line.per_left) << "and the change across the face they share";
  // The block carries the same moves as the line it books: gas gains what the oil gives.
  constexpr int32_t GAS_ROW = 1, OIL_ROW = 2, PRESSURE = 1, AHEAD = 3;
  const auto near = [](double a, double b) { EXPECT_NEAR(a, b, 1.0e-9 * std::fabs(b) + 1.0e-15); };
  near(moving.B(GAS_ROW, 1) - held.B(GAS_ROW, 1), split * own);
  near(moving.B(OIL_ROW, 1) - held.B(OIL_ROW, 1), -split * own);
  const double per_p = moving.line.per_p - held.line.per_p, per_face = moving.line.per_left - held.line.per_left;
  near(moving.A(GAS_ROW, PRESSURE) - held.A(GAS_ROW, PRESSURE), -per_p);
  near(moving.A(OIL_ROW, PRESSURE) - held.A(OIL_ROW, PRESSURE), per_p);
  near(moving.B(GAS_ROW, AHEAD) - held.B(GAS_ROW, AHEAD), per_face);
  near(moving.B(OIL_ROW, AHEAD) - held.B(OIL_ROW, AHEAD), -per_face);
}

}  // namespace
}  // namespace vtd::solver
