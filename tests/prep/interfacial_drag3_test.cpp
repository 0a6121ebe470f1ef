// Gas-liquid interfacial drag of the non-stratified share of a three-phase face.
#include "prep/closure/interfacial_drag3.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vtd::prep::closure {
namespace {

InterfacialDrag3In face(double ag, double vg, double vl) {
  InterfacialDrag3In f;
  f.D = 0.1;
  f.ALPG = ag;
  f.RHOG = 20.0;
  f.RHOL = 850.0;
  f.SIG = 0.02;
  f.MUG = 1.5e-5;
  f.MUL = 2e-3;
  f.VG = vg;
  f.VL = vl;
  return f;
}

TEST(InterfacialDrag3, WeightsCoefficientsAndFlagsAcrossTheTransition) {
  struct Case {
    double ag;
    double W;
    bool bubble, annular;
    int32_t f3, f4, f5;
  };
  const Case cases[] = {
      {0.1, 0.0, true, false, 0, 0, FLAG_SET},
      {0.3, 0.0, true, false, FLAG_SET, 0, 0},
      {0.5, 0.0, true, true, FLAG_SET, FLAG_SET, 0},
      {0.6, 0.352, true, true, FLAG_SET, FLAG_SET, 0},
      {0.625, 0.5, true, true, FLAG_SET, FLAG_SET, 0},
      {0.75, 1.0, false, true, 0, FLAG_SET, 0},
      {0.95, 1.0, false, true, 0, FLAG_SET, 0},
  };
  for (const Case& c : cases) {
    const InterfacialDrag3 r = INTERFACIAL_DRAG3(face(c.ag, 3.0, 1.0));
    EXPECT_NEAR(r.W, c.W, 1e-12) << c.ag;
    EXPECT_EQ(r.Cb > 0.0, c.bubble) << c.ag;
    EXPECT_EQ(r.Ca > 0.0, c.annular) << c.ag;
    EXPECT_TRUE(std::isfinite(r.Cb) && std::isfinite(r.Ca)) << c.ag;
    EXPECT_EQ(r.REGFLG3, c.f3) << c.ag;
    EXPECT_EQ(r.REGFLG4, c.f4) << c.ag;
    EXPECT_EQ(r.REGFLG5, c.f5) << c.ag;
  }
}

TEST(InterfacialDrag3, SlipBelowOneTenthCountsAsOneTenth) {
  // Equal velocities and a slip of 0.05 both use 0.1 (bubble speed and droplet size).
  for (double ag : {0.3, 0.6, 0.9}) {
    const InterfacialDrag3 equal = INTERFACIAL_DRAG3(face(ag, 1.0, 1.0));
    const InterfacialDrag3 small = INTERFACIAL_DRAG3(face(ag, 1.05, 1.0));
    const InterfacialDrag3 big = INTERFACIAL_DRAG3(face(ag, 1.5, 1.0));
    EXPECT_NEAR(equal.Cb, small.Cb, 1e-9 * equal.Cb) << ag;
    if (ag < 0.5) {
      EXPECT_NE(equal.Cb, big.Cb) << ag;
    }
  }
}

TEST(InterfacialDrag3, CoCurrentFlowFloorsTheFilmReynoldsNumberCounterCurrentDoesNot) {
  // Slow gas over a slow film, the gas viscous enough for X to sit far below the floor:
  // co-current flow, the gas ahead of the film, raises X to 1.8e6 (film factor
  // 1/(3.04 log10 1.8e6 - 16.16)^2 = 0.1225956); counter-current flow keeps X = 4 Re_c /
  // delta 0.258 = 5264.17 with the core Reynolds number on the gas speed relative to the
  // film, Re_c = 0.1 (20 0.51 + 850 0.01 1e-4) / 1e-3 = 1020.085, and the film's share
  // delta = 0.2 (1 - 1e-4) (factor 0.0425623).
  InterfacialDrag3In co = face(0.8, 0.5, 0.01);
  co.MUG = 1e-3;
  InterfacialDrag3In counter = co;
  counter.VL = -0.01;
  const InterfacialDrag3 a = INTERFACIAL_DRAG3(co);
  const InterfacialDrag3 b = INTERFACIAL_DRAG3(counter);
  // Film term 2 fi/(D (1 - alpha_g)) dominates: the ratio of the two factors, 2.91.
  EXPECT_NEAR(a.Ca / b.Ca, 0.1225956 / 0.0425623, 0.01);
  // Below the entrainment onset the droplet share is the floor, never 0.
  EXPECT_EQ(a.EPRIME, 1e-4);
  EXPECT_EQ(b.EPRIME, 1e-4);
  const InterfacialDrag3 fast = INTERFACIAL_DRAG3(face(0.9, 30.0, 1.0));
  EXPECT_GT(fast.EPRIME, 1e-4);
  EXPECT_LE(fast.EPRIME, 1.0);
}

TEST(InterfacialDrag3, FilmCoefficientContinuousUnderAStagnantGas) {
  // A three-phase film of 2 % of a 0.15 m bore moving at 1.2 m/s under gas that only shifts
  // back and forth: the annular coefficient may not hang on the sign or the smallness of
  // that gas velocity (floor of the log law, film share, core Reynolds number), or each
  // reversal of the gas becomes a jump of the film's speed.
  const auto coefficient = [](double vg, double vl) {
    InterfacialDrag3In f = face(0.98, vg, vl);
    f.D = 0.15;
    f.RHOG = 40.0;
    f.RHOL = 750.0;
    f.MUG = 1.2e-5;
    return INTERFACIAL_DRAG3(f).Ca;
  };
  for (double vl : {1.2, -1.2}) {
    const double at_rest = coefficient(0.0, vl);
    ASSERT_GT(at_rest, 0.0);
    for (double vg : {-1e-2, -1e-3, -1e-4, -1e-9, 1e-9, 1e-4, 1e-3, 1e-2})
      EXPECT_NEAR(coefficient(vg, vl), at_rest, 0.02 * at_rest) << "film at " << vl << ", gas at " << vg << " m/s";
  }
}

TEST(InterfacialDrag3, SameFlowEitherWayGivesTheSameCoefficient) {
  // A face does not know which end is up: the flow mirrored end for end (both velocities
  // negated) has the same coefficients, whether the gas runs ahead of the film, lags it or
  // runs against it.
  struct Case {
    double ag, vg, vl;
  };
  const Case cases[] = {{0.9, 8.0, 1.0}, {0.9, 0.5, 1.2}, {0.9, -2.0, 1.0}, {0.6, 3.0, 0.5}, {0.98, 15.0, 2.0}};
  for (const Case& c : cases) {
    const InterfacialDrag3 fwd = INTERFACIAL_DRAG3(face(c.ag, c.vg, c.vl));
    const InterfacialDrag3 back = INTERFACIAL_DRAG3(face(c.ag, -c.vg, -c.vl));
    EXPECT_GT(fwd.Ca, 0.0);
    EXPECT_NEAR(back.Ca, fwd.Ca, 1e-12 * fwd.Ca) << c.ag << " " << c.vg << " " << c.vl;
    EXPECT_NEAR(back.Cb, fwd.Cb, 1e-12 * fwd.Cb) << c.ag << " " << c.vg << " " << c.vl;
  }
}

TEST(InterfacialDrag3, DegenerateFluidsStayFinite) {
  // No surface tension (bubble speed 0 without its floor), equal densities, a stagnant
  // face at the transition points.
  InterfacialDrag3In f[4] = {face(0.6, 1.0, 1.0), face(0.6, 2.0, 1.0), face(0.52, 0.0, 0.0), face(0.75, 0.0, 0.0)};
  f[0].SIG = 0.0;
  f[1].RHOL = f[1].RHOG;
  f[2].SIG = 0.0;
  for (const InterfacialDrag3In& x : f) {
    const InterfacialDrag3 r = INTERFACIAL_DRAG3(x);
    EXPECT_TRUE(std::isfinite(r.Cb) && std::isfinite(r.Ca) && std::isfinite(r.W)) << x.ALPG << " " << x.SIG;
    EXPECT_GE(r.Cb, 0.0);
    EXPECT_GE(r.Ca, 0.0);
  }
}

}  // namespace
}  // namespace vtd::prep::closure
