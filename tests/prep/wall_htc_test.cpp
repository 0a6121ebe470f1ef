// Wall heat-transfer coefficients: the correlations alone, and the per-cell routine with
// its regimes, low-void transfer, floors, relaxation, growth limit and adiabatic marker.
#include <gtest/gtest.h>

#include <cmath>

#include "prep/closure/wall_htc.h"
#include "prep/wall_htc.h"

namespace vtd::prep {
namespace {

using closure::DB;
using closure::H;
using closure::NAT;

// Water at 1 m/s in a 0.1 m pipe: Re = 1e5, Pr = 4180 x 1e-3 / 0.6 = 6.9667;
// Nu = 0.023 x 1e4 x Pr^0.4 = 499.96 (heated), 0.023 x 1e4 x Pr^0.3 = 411.75 (cooled).
constexpr double K = 0.6, D = 0.1, RHO = 1000.0, MU = 1e-3, CP = 4180.0;

TEST(WallHtcClosures, DittusBoelterAndItsFloor) {
  const double pr = CP * MU / K;
  EXPECT_NEAR(pr, 6.967, 1e-3);
  EXPECT_NEAR(DB(K, D, 1e5, pr, 0.4, 0.0, 1), 2999.78, 0.01) << "Nu 499.96";
  EXPECT_NEAR(DB(K, D, 1e5, pr, 0.3, 0.0, 1), 2470.5, 0.05) << "fluid hotter than the wall";
  EXPECT_EQ(DB(K, D, 4999.0, pr, 0.4, 0.0, 1), 0.0) << "below Re 5000";
  EXPECT_GT(DB(K, D, 5000.0, pr, 0.4, 0.0, 1), 0.0) << "at Re 5000";
  EXPECT_EQ(DB(K, D, NAN, pr, 0.4, 0.0, 1), 0.0) << "NaN Re";
  EXPECT_DOUBLE_EQ(H(K, D, 4999.0, pr, 0.4, 0.0, 1), 3.66 * K / D) << "laminar floor";
  EXPECT_NEAR(H(K, D, 1e5, pr, 0.4, 0.0, 1), 2999.78, 0.01);
  // Roughness enhances only the rough-pipe options 2 and 3, not their form-loss forms.
  const double rr = 1e-3;
  const double a = 15.0 / 1e5;
  const double R = std::pow(std::log10(a) / std::log10(a + rr / 3.715), 2);
  EXPECT_GT(R, 1.0);
  EXPECT_NEAR(DB(K, D, 1e5, pr, 0.4, rr, 2), 2999.78 * R, 0.01 * R);
  EXPECT_DOUBLE_EQ(DB(K, D, 1e5, pr, 0.4, rr, 3), DB(K, D, 1e5, pr, 0.4, rr, 2));
  EXPECT_DOUBLE_EQ(DB(K, D, 1e5, pr, 0.4, rr, -2), DB(K, D, 1e5, pr, 0.4, 0.0, 1));
  EXPECT_DOUBLE_EQ(DB(K, D, 1e5, pr, 0.4, rr, 1), DB(K, D, 1e5, pr, 0.4, 0.0, 1));
}

TEST(WallHtcClosures, NaturalConvection) {
  // Gas k 0.03, cp 2100, mu 1.2e-5, rho 40, 20 K below the wall at 300 K:
  // Pr = 0.84, Gr Pr = 0.84 x 9.80665 x 1600 x 20 / (1.44e-10 x 573.15).
  const double grpr = 0.84 * 9.80665 * 1600.0 * 20.0 / (1.44e-10 * 573.15);
  EXPECT_NEAR(NAT(0.03, 2100.0, 1.2e-5, 40.0, 320.0, 300.0, false), 0.13 * 0.03 * std::pow(grpr, 0.333), 1e-9);
  EXPECT_DOUBLE_EQ(NAT(0.03, 2100.0, 1.2e-5, 40.0, 280.0, 300.0, false),
                   NAT(0.03, 2100.0, 1.2e-5, 40.0, 320.0, 300.0, false))
      << "the magnitude of the difference";
  EXPECT_EQ(NAT(0.03, 2100.0, 1.2e-5, 40.0, 320.0, 300.0, true), 0.0) << "cooldown";
  EXPECT_EQ(NAT(0.03, 2100.0, 1.2e-5, 40.0, 300.0, 300.0, false), 0.0);
}

/// A one-cell component: water (liquid) and a gas at 300 K, wall 320 K, faces at 1 m/s.
CPTEL_T water_cell() {
  CPTEL_T comp;
  comp.CELLS.allocate(1);
  comp.FACES.allocate(2);
  comp.NFF.allocate(2);
  CPTCELL_T& c = comp.CELLS(1);
  c.ROL(1) = RHO;
  c.VISL = MU;
  c.THKL = K;
  c.CPL = CP;
  c.ROV(1) = 40.0;
  c.VISV = 1.2e-5;
  c.THKV = 0.03;
  c.CPV = 2100.0;
  c.SIG = 0.07;
  c.TL(1) = c.TV(1) = 300.0;
  c.TWO(1) = 320.0;
  c.CW(1) = 45.0;
  c.CPW(1) = 490.0;
  for (CPTFACE_T& f : comp.FACES) {
    f.HD = D;
    f.VL(1) = f.VV(1) = f.VM(1) = 1.0;
  }
  comp.NFF(1) = comp.NFF(2) = 1;
  return comp;
}

TEST(WallHtc, SlugWaterTakenAtOnceAndStable) {
  CPTEL_T comp = water_cell();
  CPTCELL_T& c = comp.CELLS(1);
  c.ALP(1) = 0.0;
  comp.FACES(1).REGFLG(3) = -1;
  WALL_HTC(comp, 1, 1, 1, {});
  EXPECT_NEAR(c.HIL(1), 2999.78, 0.01) << "from 0 at once";
  EXPECT_EQ(c.HIV(1), 100.0) << "the gas floor";
  EXPECT_EQ(c.HTREG, 4);
  const double h = c.HIL(1);
  WALL_HTC(comp, 1, 1, 1, {});
  EXPECT_NEAR(c.HIL(1), h, 1e-9) << "relaxation towards the same value";

  CPTEL_T hot = water_cell();
  hot.CELLS(1).ALP(1) = 0.0;
  hot.CELLS(1).TL(1) = 340.0;
  hot.FACES(1).REGFLG(3) = -1;
  WALL_HTC(hot, 1, 1, 1, {});
  EXPECT_NEAR(hot.CELLS(1).HIL(1), 2470.5, 0.05) << "the fluid hotter than the wall";
}

TEST(WallHtc, RelaxationAndGrowthLimit) {
  CPTEL_T comp = water_cell();
  CPTCELL_T& c = comp.CELLS(1);
  c.ALP(1) = 0.0;
  comp.FACES(1).REGFLG(3) = -1;
  for (CPTFACE_T& f : comp.FACES) f.VL(1) = f.VV(1) = f.VM(1) = 2.0;  // hL well above 5000
  const double fresh = [&] {
    CPTEL_T probe = comp;
    WALL_HTC(probe, 1, 1, 1, {});
    return probe.CELLS(1).HIL(1);
  }();
  ASSERT_GT(fresh, 5000.0);
  // Previous 500 for both: relaxed 0.45 hL + 0.55 x 500, then at most max(2 x 500, 500).
  c.HIL(1) = 500.0;
  c.HIV(1) = 500.0;
  WALL_HTC(comp, 1, 1, 1, {});
  EXPECT_EQ(c.HIL(1), 1000.0);
  // Previous liquid 500, gas 1500: the limit is the other phase's previous value.
  c.HIL(1) = 500.0;
  c.HIV(1) = 1500.0;
  WALL_HTC(comp, 1, 1, 1, {});
  EXPECT_DOUBLE_EQ(c.HIL(1), 1500.0) << "min(0.45 hL + 275, max(1000, 1500))";
  // The fresh value the relaxation starts from: Re 2e5, 0.023 (k/D) Re^0.8 Pr^0.4.
  EXPECT_NEAR(fresh, 5222.917, 0.001);
  c.HIL(1) = 500.0;
  c.HIV(1) = 10000.0;
  WALL_HTC(comp, 1, 1, 1, {});
  EXPECT_DOUBLE_EQ(c.HIL(1), 0.45 * fresh + 0.55 * 500.0) << "below the limit: relaxed only";
}

TEST(WallHtc, GasOnlyLowVoidAndMarkers) {
  // Void 0.99 in a two-field run: every flag ignored, the gas correlation at void 0.98.
  CPTEL_T gas = water_cell();
  gas.CELLS(1).ALP(1) = 0.99;
  for (int32_t k = 2; k <= 5; ++k) gas.FACES(1).REGFLG(k) = -1;
  WALL_HTC(gas, 1, 1, 1, {});
  EXPECT_EQ(gas.CELLS(1).HTREG, 0);
  EXPECT_EQ(gas.CELLS(1).HIL(1), 100.0);

  // Void 0.005, no flags, no flow: hG = max(3.66 kG/D, NAT) all goes to the liquid.
  CPTEL_T low = water_cell();
  CPTCELL_T& c = low.CELLS(1);
  c.ALP(1) = 0.005;
  c.TV(1) = 310.0;
  for (CPTFACE_T& f : low.FACES) f.VL(1) = f.VV(1) = f.VM(1) = 0.0;
  const double hg = std::fmax(3.66 * 0.03 / D, NAT(0.03, 2100.0, 1.2e-5, 40.0, 320.0, 310.0, false));
  WALL_HTC(low, 1, 1, 1, {});
  EXPECT_NEAR(c.HIL(1), std::fmax(100.0, hg * 10.0 / 20.0), 1e-9);
  EXPECT_EQ(c.HIV(1), 100.0);

  // Cooldown: no natural convection; at zero gas speed hG is the laminar 3.66 k/D.
  CPTEL_T cool = low;
  cool.CELLS(1).HIL(1) = cool.CELLS(1).HIV(1) = 0.0;
  WALL_HTC(cool, 1, 1, 1, {.three_phase = false, .sim_mode = 2, .step_limit_flag = 0});
  EXPECT_NEAR(cool.CELLS(1).HIL(1), std::fmax(100.0, 3.66 * 0.03 / D * 0.5), 1e-9);

  // The adiabatic marker is exact: 1e8 ends at 0, 1e7 gets ordinary coefficients.
  for (const double cpw : {1e8, 1e7}) {
    CPTEL_T a = water_cell();
    a.CELLS(1).ALP(1) = 0.0;
    a.CELLS(1).CW(1) = 1e-4;
    a.CELLS(1).CPW(1) = cpw;
    a.FACES(1).REGFLG(3) = -1;
    WALL_HTC(a, 1, 1, 1, {});
    EXPECT_EQ(a.CELLS(1).HIL(1) == 0.0, cpw == 1e8) << cpw;
    EXPECT_EQ(a.CELLS(1).HTREG, 4) << "regime written either way";
  }

  // The step-limit flag and an empty wall leave everything as it was.
  CPTEL_T held = water_cell();
  held.CELLS(1).HIL(1) = 7.0;
  held.CELLS(1).HTREG = 9;
  WALL_HTC(held, 1, 1, 1, {.three_phase = false, .sim_mode = 0, .step_limit_flag = 1});
  WALL_HTC(held, 0, 1, 1, {});
  WALL_HTC(held, 1, 1, 0, {});
  EXPECT_EQ(held.CELLS(1).HIL(1), 7.0);
  EXPECT_EQ(held.CELLS(1).HTREG, 9);
}

TEST(WallHtc, RegimesStayFinite) {
  // Stratified, annular and bubbly cells and their mixtures, against the correlations
  // worked apart from the code (first evaluation: no relaxation, floors of 100), among
  // them the bubbly quality at zero gas speed (x = 0).
  //  - stratified, void 0.5: level h = 0.499998 D from the level fit, theta = acos(2h/D - 1);
  //    the liquid's hydraulic diameter 0.1 m, Re 1e5, DB 2999.78 times its wetted share
  //    (pi - theta)/pi; the gas's hydraulic diameter 0.5 pi D^2/(theta D + chord), Re
  //    6.1e5, DB times theta/pi: 1499.88 and 224.04;
  //  - annular, void 0.9 at 20 m/s: onset 1.49171 m/s, entrained 0.985834, film fraction
  //    0.0950708, doubled thickness 4.87223 mm, film Re 69.02: the floor 3.66 k/d, 450.717;
  //  - bubbly, void 0.1: quality 1/(9 x 1000/(S 40) + 1) (0 when S = 0, 1/151 when
  //    S = 1.5), mixture viscosity 1/(x/mu_G + (1 - x)/mu_L), Re 90400 and 139691 with
  //    ROM 904 at 1 m/s: DB 2767.09 and 3293.24;
  //  - the mixture: 0.3 stratified + 0.7 (0.6 slug + 0.4 film): 2313.47 and 386.908.
  struct Case {
    int32_t flags;  // bits 2..5
    double alp, vv, ws, wa;
    int32_t reg;
    double hl, hv;
  };
  const Case cases[] = {{1 << 2, 0.5, 3.0, 1.0, 0.0, 2, 1499.8843587, 224.0379599},
                        {1 << 4, 0.9, 20.0, 0.0, 1.0, 8, 450.7171877, 100.0},
                        {(1 << 2) | (1 << 3) | (1 << 4), 0.6, 8.0, 0.3, 0.4, 14, 2313.4728750, 386.9076880},
                        {1 << 5, 0.1, 0.0, 0.0, 0.0, 16, 2767.0935583, 100.0},
                        {1 << 5, 0.1, 1.5, 0.0, 0.0, 16, 3293.2430088, 100.0}};
  for (const Case& k : cases) {
    CPTEL_T comp = water_cell();
    comp.CELLS(1).ALP(1) = k.alp;
    comp.CELLS(1).ROM = k.alp * 40.0 + (1 - k.alp) * RHO;
    for (CPTFACE_T& f : comp.FACES) f.VV(1) = k.vv;
    for (int32_t b = 2; b <= 5; ++b) comp.FACES(1).REGFLG(b) = (k.flags >> b) & 1 ? -1 : 0;
    comp.FACES(1).FMOUT(1) = k.ws;
    comp.FACES(1).FMOUT(2) = k.wa;
    WALL_HTC(comp, 1, 1, 1, {});
    EXPECT_EQ(comp.CELLS(1).HTREG, k.reg);
    EXPECT_TRUE(std::isfinite(comp.CELLS(1).HIL(1))) << k.reg;
    EXPECT_GE(comp.CELLS(1).HIL(1), 100.0) << k.reg;
    EXPECT_GE(comp.CELLS(1).HIV(1), 100.0) << k.reg;
    EXPECT_NEAR(comp.CELLS(1).HIL(1), k.hl, 1e-8 * k.hl) << k.reg << " " << k.vv;
    EXPECT_NEAR(comp.CELLS(1).HIV(1), k.hv, 1e-8 * k.hv) << k.reg << " " << k.vv;
  }
}

}  // namespace
}  // namespace vtd::prep
