// The compositional interphase transfer of one cell: the interfacial area from the faces'
// regime flags and weights, the Newton solves of its correlations, and the component rates
// (without a handler library: the liquid-free equilibrium and the refused K-factor request).
#include "solver/comp_transfer.h"

#include <gtest/gtest.h>

#include <cmath>

#include "instance.h"
#include "solver/outer_work.h"
#include "solver/no_passes.h"

namespace vtd::solver {
namespace {

using test::NoPasses;

constexpr int32_t NC = 3;  // fluid components

struct TransferCell {
  INSTANCE_RECORD rec;
  NoPasses passes;
  intptr_t flash = 0;
  CPTCELL_T cell;
  CPTFACE_T f1, f2;

  TransferCell() {
    GLB_T& glb = rec.GLB;
    glb.NSTREAM = 2;
    glb.NFLUIDCOMP = NC;
    glb.DELT = 0.5;
    EXPECT_EQ(glb.MWARRAY.allocate(NC), 0);
    glb.MWARRAY(1) = 16.0;
    glb.MWARRAY(2) = 44.0;
    glb.MWARRAY(3) = 100.0;
    rec.HOST_OPTIONS.RXTRPH = 0.2;
    cell.ALP(2) = 0.1;
    cell.XL = 0.0;
    cell.ROL(2) = 800.0;
    cell.ROV(2) = 20.0;
    cell.SIG = 0.02;
    cell.VISL = 1.0e-3;
    cell.VISV = 1.0e-5;
    cell.DX = 1.0;
    cell.VOL = 0.01;
    cell.ARV(2) = 0.1 * 20.0;
    cell.ARL(2) = 0.9 * 800.0;
    EXPECT_EQ(cell.CONCWORK.allocate(NC), 0);
    EXPECT_EQ(cell.STRCONC.allocate(NC, 2), 0);
    EXPECT_EQ(cell.OILMCONC.allocate(NC, 2), 0);
    EXPECT_EQ(cell.GASMCONC.allocate(NC, 2), 0);
    const double wliq[NC] = {0.1, 0.3, 0.6}, wgas[NC] = {0.8, 0.2, 0.0};
    for (int32_t k = 1; k <= NC; ++k) {
      cell.OILMCONC(k, 2) = wliq[k - 1];
      cell.GASMCONC(k, 2) = wgas[k - 1];
      cell.STRCONC(k, 2) = 1.0 / NC;
      cell.CONCWORK(k) = 99.0;
    }
    for (CPTFACE_T* f : {&f1, &f2}) {
      f->FA = 0.01;
      f->HD = 0.1;
    }
    f2.FA = 0.012;
  }
  double run(double gv1 = 0.0, double gv2 = 0.0, double gl1 = 0.0, double gl2 = 0.0) {
    OUTER_WORK w(rec, passes, flash);
    return COMP_MASS_TRANSFER(w, cell, f1, f2, gv1, gv2, gl1, gl2);
  }
};

TEST(CompTransfer, AllGasWithoutLiquidEquilibriumTransfersNothing) {
  TransferCell t;
  t.cell.ALP(2) = 1.0;
  t.cell.AINT = 5.0;
  EXPECT_EQ(t.run(), 0.0);
  EXPECT_EQ(t.cell.AINT, 0.0);
  for (int32_t k = 1; k <= NC; ++k) EXPECT_EQ(t.cell.CONCWORK(k), 0.0);
}

TEST(CompTransfer, WithoutRegimeFlagsTheAreaIsAThousandthOfTheLargerFlowArea) {
  TransferCell t;
  const double gc = t.run();
  const double area = 0.001 * 0.012;
  EXPECT_DOUBLE_EQ(t.cell.AINT, area);
  // XL 0: the equilibrium holds no liquid, so every component in the liquid evaporates at
  // the area-limited rate with the relative velocity of 0.1 m/s at equal velocities.
  const double rate = 0.2 * (0.1 * area) / 0.01;
  double sum = 0.0;
  for (int32_t k = 1; k <= NC; ++k) {
    const double expect = t.cell.OILMCONC(k, 2) * t.cell.ARL(2) * t.cell.VOL * rate;
    EXPECT_NEAR(t.cell.CONCWORK(k), expect, 1e-15);
    EXPECT_GE(t.cell.CONCWORK(k), 0.0);
    sum += expect;
  }
  EXPECT_NEAR(gc, 0.5 * sum, 1e-15);
}

TEST(CompTransfer, DispersedBubblesAtBothFaces) {
  // The interfacial area of each regime at both faces of a horizontal cell (void 0.1,
  // 800/20 kg/m3, sigma 0.02, D 0.1 m, VOL 0.01 m3), worked from the correlations apart
  // from the code:
  //  - dispersed bubbles: d = 7.5 x 0.02 / (0.1^2 x 800) = 0.01875; each face
  //    6 x 0.1 x 0.01 / d = 0.32;
  //  - slug below 1 m/s (V 0.5): no bubbles in the slug (q = 0), liquid share
  //    w = 0.9 x 0.5 / 0.5 - 0.1 = 0.8; each face 0.5 x 4.5 x 0.01 / 0.1 x 0.2 = 0.045;
  //  - slug at 2 m/s: Eotvos 3824.6, drift 0.51106 m/s, C0 1.18570, q 0.100513, w 0.8,
  //    bubble size 7.5 x 0.02 / (0.01 x 800): both faces 0.347313;
  //  - Taylor bubbles at 2 m/s (flags 3 and 6): slug void 0.034934, the Newton root t and
  //    its bubble void t^2, blend of the bubble wall 4.5 VOL/D and the dispersed 0.32:
  //    both faces 0.335091;
  //  - annular at 20 m/s gas over 1 m/s liquid (Gv 40, Gl 720): entrainment tanh(...),
  //    core fraction, film thickness, the film-root Newton solve: both faces 1.227176.
  struct Case {
    const char* what;
    int32_t flags;  // REGFLG words set at both faces
    double vv, vl, wa, gv, gl;
    double area;
  };
  const Case cases[] = {
      {"dispersed bubbles", (1 << 5) | (1 << 6), 0.0, 0.0, 0.0, 0.0, 0.0, 0.64},
      {"slug below 1 m/s", 1 << 3, 0.5, 0.5, 0.0, 0.0, 0.0, 0.09},
      {"slug at 2 m/s", 1 << 3, 2.0, 2.0, 0.0, 0.0, 0.0, 0.347313041196771},
      {"Taylor bubbles", (1 << 3) | (1 << 6), 2.0, 2.0, 0.0, 0.0, 0.0, 0.33509060011724817},
      {"annular", 1 << 4, 20.0, 1.0, 1.0, 40.0, 720.0, 1.227175979240077},
  };
  for (const Case& k : cases) {
    TransferCell t;
    for (CPTFACE_T* f : {&t.f1, &t.f2}) {
      for (int32_t b = 2; b <= 7; ++b) f->REGFLG(b) = (k.flags >> b) & 1;
      f->VV(2) = k.vv;
      f->VL(2) = k.vl;
      f->FMOUT(2) = k.wa;
    }
    t.run(k.gv, k.gv, k.gl, k.gl);
    EXPECT_NEAR(t.cell.AINT, k.area, 1e-6 * k.area) << k.what;
  }
}

TEST(CompTransfer, NewtonSolvesOfTheCorrelations) {
  EXPECT_NEAR(taylor_void_root(0.5), 0.5243924, 5e-8);
  EXPECT_NEAR(taylor_void_root(0.1), 0.8574195, 5e-8);
  EXPECT_NEAR(film_root(0.01, 0.001), 0.0173005, 5e-8);
}

TEST(CompTransfer, OtherStreamModesStoreTheAreaButNoRates) {
  for (int32_t nstream : {3, 4}) {
    TransferCell t;
    t.rec.GLB.NSTREAM = nstream;
    EXPECT_EQ(t.run(), 0.0);
    EXPECT_DOUBLE_EQ(t.cell.AINT, 0.001 * 0.012);
    for (int32_t k = 1; k <= NC; ++k) EXPECT_EQ(t.cell.CONCWORK(k), 0.0);
  }
}

TEST(CompTransfer, FailedKFactorRequestGivesNoTransfer) {
  // No handler library is loaded: the request leaves no K-factors.
  TransferCell t;
  t.cell.XL = 0.6;
  EXPECT_EQ(t.run(), 0.0);
  for (int32_t k = 1; k <= NC; ++k) EXPECT_EQ(t.cell.CONCWORK(k), 0.0);
  EXPECT_DOUBLE_EQ(t.cell.AINT, 0.001 * 0.012);
}

TEST(CompTransfer, PolesOfTheAreaCorrelationsCountZero) {
  struct Case {
    const char* what;
    void (*setup)(TransferCell&);
  };
  const Case cases[] = {
      {"slug term at zero mixture velocity",
       [](TransferCell& t) {
         t.f1.REGFLG(3) = t.f2.REGFLG(3) = 1;
         t.f1.FMOUT(2) = t.f2.FMOUT(2) = 0.5;
       }},
      {"annular term at zero gas velocity",
       [](TransferCell& t) {
         t.f1.REGFLG(4) = t.f2.REGFLG(4) = 1;
         t.f1.FMOUT(2) = t.f2.FMOUT(2) = 1.0;
       }},
      {"Taylor bubble at a zero hydraulic diameter",
       [](TransferCell& t) {
         t.f1.REGFLG(3) = t.f1.REGFLG(6) = 1;
         t.f1.HD = 0.0;
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TransferCell t;
    k.setup(t);
    const double gc = t.run();
    EXPECT_TRUE(std::isfinite(gc));
    EXPECT_TRUE(std::isfinite(t.cell.AINT));
    EXPECT_GE(t.cell.AINT, 0.001 * 0.012);
    for (int32_t c = 1; c <= NC; ++c) EXPECT_TRUE(std::isfinite(t.cell.CONCWORK(c)));
  }
}

TEST(CompTransfer, ComponentAbsentFromTheGasDoesNotCondense) {
  // Stratified flow with a real interface, XL 0: component 3 (no gas share) only
  // evaporates; its rate is never negative.
  TransferCell t;
  for (CPTFACE_T* f : {&t.f1, &t.f2}) {
    f->REGFLG(2) = 1;
    f->FMOUT(1) = 1.0;
    f->SCHORD = 0.08;
    f->VV(2) = 3.0;
    f->VL(2) = 0.5;
  }
  t.run();
  EXPECT_NEAR(t.cell.AINT, 2.0 * 0.5 * 0.08 * 1.0, 1e-12);
  EXPECT_GE(t.cell.CONCWORK(3), 0.0);
}

}  // namespace
}  // namespace vtd::solver
