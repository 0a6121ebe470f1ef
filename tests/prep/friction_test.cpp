// Friction and drag closures: reference rows for every branch and switch point, with the
// source of each value.
#include "prep/closure/friction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vtd::prep::closure {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Colebrook-White, Fanning form, by fixed-point iteration: an independent reference for
// the turbulent law.
double colebrook_fanning(double Re, double rr) {
  double fD = 0.02;
  for (int k = 0; k < 200; ++k) fD = std::pow(-2.0 * std::log10(rr / 3.7 + 2.51 / (Re * std::sqrt(fD))), -2.0);
  return fD / 4.0;
}

TEST(FanningFriction, EveryRangeAndSwitchPoint) {
  struct Case {
    double Re, rr, f, tol;
    const char* source;
  };
  const Case cases[] = {
      {100, 0, 0.032, 0, "laminar plateau"},
      {499.9, 0, 0.032, 0, "plateau just below the blend"},
      {500, 0, 0.032, 0, "blend start: W = 0, line L(500) = 0.032"},
      {NaN, 0, 0.032, 0, "NaN falls through both range tests to the plateau"},
      {-1.0, 0, 0.032, 0, "negative Reynolds number: plateau"},
      {2750, 0, 0.0200627, 1e-7, "blend, W = 0.5^6 = 0.015625 (hand)"},
      {4999.999, 0, 0.00981945, 1e-8, "blend end, W -> 1 (hand)"},
      {5000, 0, 0.00981945, 1e-8, "turbulent law at 5000 (hand)"},
      {1e5, 0, 0.0042743, 1e-7, "turbulent, smooth (hand)"},
      {1e6, 0, 0.0026859, 1e-7, "turbulent, smooth (hand)"},
      {1e6, 1e-3, 0.0049694, 1e-7, "turbulent, rough (hand)"},
      {1e7, 1e-4, 0.0030237, 1e-7, "turbulent, rough (hand)"},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(FANNING_FRICTION(c.Re, c.rr), c.f, c.tol) << c.source << ", Re = " << c.Re << ", rr = " << c.rr;
}

TEST(FanningFriction, ContinuousAcrossTheBlendLimits) {
  EXPECT_NEAR(FANNING_FRICTION(500.0 - 1e-9, 0), FANNING_FRICTION(500.0 + 1e-9, 0), 1e-12);
  EXPECT_NEAR(FANNING_FRICTION(5000.0 - 1e-9, 0), FANNING_FRICTION(5000.0, 0), 1e-12);
  EXPECT_NEAR(FANNING_FRICTION(5000.0 - 1e-9, 1e-3), FANNING_FRICTION(5000.0, 1e-3), 1e-12);
}

TEST(FanningFriction, TurbulentLawAgainstColebrook) {
  // Smooth pipe at 1e5: 0.0042743 against Colebrook's 0.0044974 (5 % low, by design).
  EXPECT_NEAR(colebrook_fanning(1e5, 0), 0.0044974, 1e-7);
  EXPECT_NEAR(FANNING_FRICTION(1e5, 0) / colebrook_fanning(1e5, 0), 0.9504, 1e-3);
  // Fully rough flow: within 0.5 % of Colebrook (0.0049859).
  EXPECT_NEAR(FANNING_FRICTION(1e6, 1e-3) / colebrook_fanning(1e6, 1e-3), 1.0, 5e-3);
}

// Exact height of the liquid layer in a circular pipe of diameter 1 for gas fraction a:
// liquid area fraction (phi - sin phi)/(2 pi) for the central angle phi of the segment.
double exact_level(double a) {
  double lo = 0.0, hi = 2.0 * M_PI;
  for (int k = 0; k < 200; ++k) {
    const double m = 0.5 * (lo + hi);
    ((m - std::sin(m)) / (2.0 * M_PI) < 1.0 - a ? lo : hi) = m;
  }
  return 0.5 * (1.0 - std::cos(0.5 * lo));
}

TEST(StratLevelHeight, PolynomialRowsAndThinLayerLimits) {
  struct Case {
    double a, y, tol;
    const char* source;
  };
  const Case cases[] = {
      {0.5, 0.499998, 1e-6, "polynomial (hand); exact 0.5"},
      {0.25, 0.723468, 1e-6, "polynomial (hand); exact 0.701986"},
      {0.75, 0.276523, 1e-6, "polynomial (hand); exact 0.298014"},
      {0.0005, 0.9995, 1e-12, "a < 0.001: (1 - a) q"},
      {0.9995, 0.0005, 1e-12, "1 - a < 0.001: (1 - a) q"},
      {0.0, 1.0 - 1e-12, 1e-15, "a floored at 1e-12"},
      {-3.0, 1.0 - 1e-12, 1e-15, "negative a floored at 1e-12"},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(STRAT_LEVEL_HEIGHT(c.a, 1.0), c.y, c.tol) << c.source << ", a = " << c.a;
    EXPECT_NEAR(STRAT_LEVEL_HEIGHT(c.a, 0.3), 0.3 * c.y, 0.3 * c.tol + 1e-15) << "scales with q, a = " << c.a;
  }
  // a = 1 is capped at 0.999999999999: the height is 9.99978e-13 q (relative comparison).
  EXPECT_NEAR(STRAT_LEVEL_HEIGHT(1.0, 2.0) / (2.0 * 9.99978e-13), 1.0, 1e-6);
  EXPECT_NEAR(STRAT_LEVEL_HEIGHT(NaN, 1.0) / 9.99978e-13, 1.0, 1e-6) << "NaN counts as the cap";
}

TEST(StratLevelHeight, CloseToCircularGeometry) {
  for (double a : {0.25, 0.5, 0.75}) EXPECT_NEAR(STRAT_LEVEL_HEIGHT(a, 1.0), exact_level(a), 0.025) << a;
  double worst = 0.0, worst_a = 0.0;
  for (int i = 0; i <= 1000; ++i) {
    const double a = 0.001 + 0.998 * i / 1000.0;
    const double d = std::fabs(STRAT_LEVEL_HEIGHT(a, 1.0) - exact_level(a));
    if (d > worst) worst = d, worst_a = a;
  }
  EXPECT_LT(worst, 0.03);
  EXPECT_GT(worst, 0.028) << "the fit's known worst deviation, near a = 0.33 and 0.67";
  EXPECT_TRUE(std::fabs(worst_a - 0.33) < 0.03 || std::fabs(worst_a - 0.67) < 0.03) << worst_a;
  // Monotone: more gas, lower level.
  for (int i = 1; i <= 1000; ++i)
    EXPECT_LE(STRAT_LEVEL_HEIGHT(i / 1000.0, 1.0), STRAT_LEVEL_HEIGHT((i - 1) / 1000.0, 1.0)) << i;
}

TEST(BubbleDrag, DragCoefficientRangesAndCoefficient) {
  struct Case {
    double Re, Cd, tol;
    const char* source;
  };
  const Case cases[] = {
      {1.0, 135, 0, "Re <= 2"},
      {2.0, 135, 0, "Re = 2 exactly takes 135"},
      {2.000001, 8.3800528, 1e-6, "just above 2: 13.5/Re (1 + 0.15 Re^0.687) (hand)"},
      {100.0, 0.61409874, 1e-7, "middle range (hand)"},
      {988.999, 0.24749551, 1e-7, "just below 989: meets the constant (hand)"},
      {989.0, 0.2475, 0, "Re = 989 exactly takes 0.2475"},
      {1e5, 0.2475, 0, "Newton range"},
      {NaN, 135, 0, "NaN: the low-Re value"},
  };
  for (const Case& c : cases) EXPECT_NEAR(sphere_drag_coefficient(c.Re), c.Cd, c.tol) << c.source;

  // rho 1000, u 1, mu 1e-3, D 0.1: Re = 1e5, c = 0.2475 * 1000 / 0.1 = 2475.
  const BubbleDrag b = BUBBLE_DRAG(1000.0, 1.0, 1e-3, 0.1);
  EXPECT_DOUBLE_EQ(b.c, 2475.0);
  EXPECT_EQ(b.REGFLG3, FLAG_SET);
  // Re = 2 through the arguments (rho 1, u 2, mu 0.1, D 0.1): c = 135 / 0.1.
  EXPECT_DOUBLE_EQ(BUBBLE_DRAG(1.0, 2.0, 0.1, 0.1).c, 1350.0);
}

// A film-flow face used by the annular rows: 0.1 m pipe, gas 20 kg/m3 at 15 m/s over
// 800 kg/m3 of liquid at 1 m/s, alpha_g 0.9.
struct Annular {
  double fwall = 0.01, fwann = 0.004, alpha_g = 0.9, VL = 1.0, VG = 15.0, D = 0.1, sigma = 0.02;
  double rho_l = 800.0, rho_g = 20.0, mu_l = 1e-3, mu_g = 1.5e-5;
  int32_t nff = 2;
  double A = 0.785398e-2, fric = 1e-4, w = 0.5;
  AnnularFilm run() const {
    return ANNULAR_FILM_FRICTION(fwall, fwann, alpha_g, VL, VG, D, sigma, rho_l, rho_g, mu_l, mu_g, nff, A, fric, w);
  }
};

TEST(AnnularFilmFriction, EntrainmentFilmAndCore) {
  Annular s;
  // Onset uE = 2.33 sqrt(sqrt(4 0.02 780)/20) = 1.46432 m/s; E = 1 - exp(-0.23 (15 - uE))
  // = 0.955542; film fraction (1 - E/15) 0.1 = 0.0936297; core radius 0.05 sqrt(1 - 0.0936297)
  // = 0.0476017, film 0.00239826 m; Re_c = (15 20 + 1 E 800) 0.1 / 1.5e-5 = 7.09622e6,
  // fc = 0.00194070; ci = (1 + 360 0.0239826) fc 0.5 20 (2 pi 0.0476017) / A = 7.11976 (hand).
  const AnnularFilm r = s.run();
  EXPECT_NEAR(r.ci, 7.11976, 1e-5);
  EXPECT_EQ(r.REGFLG4, FLAG_SET);
  EXPECT_EQ(r.FWALL, s.fwall) << "option 2 leaves the wall words";
  EXPECT_EQ(r.FWANN, s.fwann);

  // Gas at or below the onset speed: E = 1e-4, not 0 (film fraction (1 - 1e-4 VL/VG) 0.1).
  Annular slow = s;
  slow.VG = 1.0;
  const double uE = 2.33 * std::sqrt(std::sqrt(4.0 * 0.02 * 780.0) / 20.0);
  ASSERT_LT(slow.VG, uE);
  const AnnularFilm rs = slow.run();
  const double E = 1e-4;
  const double alpha_f = (1.0 - E * 1.0 / 1.0) * 0.1;
  const double rc = 0.05 * std::sqrt(1.0 - alpha_f);
  const double Rec = (1.0 * 20.0 + 1.0 * E * 800.0) * 0.1 / 1.5e-5;
  const double ci = (1.0 + 360.0 * (0.05 - rc) / 0.1) * FANNING_FRICTION(Rec, 0) * 0.5 * 20.0 * (TWO_PI_ENGINE * rc) / s.A;
  EXPECT_NEAR(rs.ci, ci, 1e-12 * ci);
}

TEST(AnnularFilmFriction, FilmWallFrictionOfOptionThree) {
  struct Case {
    double VL, mu_l, fF;
    const char* source;
  };
  // G_F = VL 0.1 800 (1 - E) with E = 0.955542: Re_F = 0.25 G_F 0.1 / mu_l. The film
  // holds (1 - E VL/VG) of the liquid's area and moves at G_F / (800 alpha_f): the
  // factor drags the liquid at (1 - E) / (1 - E VL/VG) of VL, squared into the word.
  const double E = 1.0 - std::exp(-0.23 * (15.0 - 2.33 * std::sqrt(std::sqrt(4.0 * 0.02 * 780.0) / 20.0)));
  const auto ReF = [&](double VL, double mu) { return 0.25 * VL * 0.1 * 800.0 * (1.0 - E) * 0.1 / mu; };
  const double share = (1.0 - E) / (1.0 - E * 1.0 / 15.0);
  const Case cases[] = {
      {1.0, 1e-2, 16.0 / ReF(1.0, 1e-2), "laminar film, Re_F = 8.89"},
      {1.0, 1e-4, 143.38 * std::pow(std::log(ReF(1.0, 1e-4)), -4.5) + 0.001069, "transition film, Re_F = 889"},
      {1.0, 1e-5, fanning_turbulent(ReF(1.0, 1e-5), 1e-4), "turbulent film, Re_F = 8892, roughness FRIC"},
  };
  for (const Case& c : cases) {
    Annular s;
    s.nff = 3;
    s.VL = c.VL;
    s.mu_l = c.mu_l;
    const AnnularFilm r = s.run();
    EXPECT_NEAR(r.FWALL, 0.01 * 0.5 + 0.5 * 2.0 * c.fF * share * share, 1e-12) << c.source;
    EXPECT_NEAR(r.FWANN, 0.5 * 0.004, 1e-15) << c.source;
  }
  // No film flow (G_F <= 1e-6): option 3 leaves the words too.
  Annular dry;
  dry.nff = 3;
  dry.VL = 0.0;
  EXPECT_EQ(dry.run().FWALL, dry.fwall);
  EXPECT_EQ(dry.run().FWANN, dry.fwann);
}

// A film stripped into droplets (E near 1) carries almost nothing along the wall: its
// Reynolds number vanishes, and its laminar factor 16/Re_F with it would grow without
// bound if it dragged the whole liquid at the liquid's velocity. The wall word of such a
// face stays below that of the same liquid flowing wholly as a film (E = 0), whatever
// strips it: fast gas, or a dense gas close to the liquid's density.
TEST(AnnularFilmFriction, StrippedFilmHoldsTheLiquidNoHarderThanAWholeFilm) {
  struct Case {
    double VG, rho_g, rho_l, mu_l;
    const char* what;
  };
  const Case cases[] = {
      {30.0, 20.0, 800.0, 1e-3, "light gas, fast: E = 0.9986"},
      {60.0, 20.0, 800.0, 1e-3, "light gas, faster: E = 1 - 1.4e-6"},
      {48.0, 400.0, 450.0, 5e-5, "dense gas over a liquid near its density"},
      {48.0, 860.0, 880.0, 5e-5, "gas as dense as the liquid (packed far beyond the table)"},
  };
  for (const Case& c : cases) {
    Annular s;
    s.nff = 3;
    s.w = 1.0;
    s.D = 0.0091;
    s.A = 0.25 * PI_ENGINE * s.D * s.D;
    s.alpha_g = 0.83;
    s.VL = 0.8;
    s.VG = c.VG;
    s.rho_g = c.rho_g;
    s.rho_l = c.rho_l;
    s.mu_l = c.mu_l;
    const AnnularFilm r = s.run();
    // The same liquid wholly as a film: gas at rest strips nothing (E = 1e-4).
    Annular still = s;
    still.VG = 0.0;
    const double whole = still.run().FWALL;
    EXPECT_TRUE(std::isfinite(r.FWALL)) << c.what;
    EXPECT_GT(r.FWALL, 0.0) << c.what;
    EXPECT_LE(r.FWALL, whole) << c.what;
  }
  // Faster gas strips more of the film: the wall holds the liquid less, not more.
  Annular s;
  s.nff = 3;
  s.w = 1.0;
  double last = HUGE_VAL;
  for (double VG : {5.0, 10.0, 20.0, 40.0, 60.0}) {
    s.VG = VG;
    const double fw = s.run().FWALL;
    EXPECT_LT(fw, last) << "VG " << VG;
    last = fw;
  }
}

TEST(WaveFriction, BlendConstants) {
  const WaveBlend& b = wave_blend();
  EXPECT_NEAR(b.x, 3.3616289, 1e-7);
  EXPECT_NEAR(b.t, 0.0545451, 1e-7);
  EXPECT_NEAR(b.yA, 0.4997291, 1e-7);
  EXPECT_NEAR(11.5 * std::log10(b.x) - b.x / WaveBlend::C, 0.0, 1e-10) << "x is the root";
}

TEST(WaveFriction, InterfacialLawIsContinuous) {
  const WaveBlend& b = wave_blend();
  EXPECT_EQ(wavy_interfacial_factor(0.1, -1), WaveBlend::F_MAX);
  EXPECT_EQ(wavy_interfacial_factor(b.yA, -1), WaveBlend::F_MAX);
  EXPECT_NEAR(wavy_interfacial_factor(b.yA + 1e-9, -1), WaveBlend::F_MAX, 1e-12);
  // At C the parabola reaches the log law's value t, from both sides.
  EXPECT_NEAR(wavy_interfacial_factor(WaveBlend::C, -1), b.t, 1e-12);
  EXPECT_NEAR(wavy_interfacial_factor(WaveBlend::C + 1e-9, -1), b.t, 1e-8);
  // Above C the factor falls with y: the log law 2 (y/x)^2 with 11.5 log10(x) = x/y.
  const double f2 = wavy_interfacial_factor(2.0, -1);
  double x = 30.0;
  for (int k = 0; k < 100; ++k) x = x - (11.5 * std::log10(x) - x / 2.0) / (11.5 / (std::log(10.0) * x) - 0.5);
  EXPECT_NEAR(f2, 2.0 * (2.0 / x) * (2.0 / x), 1e-12);
  EXPECT_LT(f2, b.t);
  EXPECT_EQ(wavy_interfacial_factor(NaN, 0.123), 0.123) << "a solve that cannot converge returns the fallback";
}

TEST(WaveFriction, BoundedByTheGasWallFactorAndClampsItsInputs) {
  for (double rho_g : {0.0, 1.0, 20.0, 200.0})
    for (double rho_l : {rho_g, 600.0, 1000.0})
      for (double uG : {-1.0, 0.0, 0.5, 5.0, 50.0})
        for (double Si : {0.0, 0.02, 0.1})
          for (double DhG : {0.0, 0.05}) {
            const double fwg = 0.004;
            const WaveFriction r = WAVE_FRICTION(rho_g, rho_l, uG, 0.01, fwg, Si, 0.2, DhG);
            EXPECT_GE(r.fi, fwg);
            EXPECT_LE(r.fi, 6.0 * fwg);
            EXPECT_GE(r.uG, 0.001);
            EXPECT_GE(r.DhG, 1e-8);
            if (uG >= 0.001) {
              EXPECT_EQ(r.uG, uG);
            }
          }
  // Fast gas (K = 0.15675, y = 1.0296/uG = 0.103 below yA): the cap F_MAX, then the 6 fwg
  // bound; slow gas (y = 1029.6): the log law's small factor, raised to fwg.
  EXPECT_EQ(WAVE_FRICTION(20.0, 800.0, 10.0, 0.0, 0.001, 0.1, 0.2, 0.05).fi, 0.006);
  EXPECT_EQ(WAVE_FRICTION(20.0, 800.0, 10.0, 0.0, 0.05, 0.1, 0.2, 0.05).fi, WaveBlend::F_MAX);
  EXPECT_LT(wavy_interfacial_factor(1029.6, -1), 0.001);
  EXPECT_EQ(WAVE_FRICTION(20.0, 800.0, 0.001, 0.0, 0.001, 0.1, 0.2, 0.05).fi, 0.001);
}

TEST(OwDispersion, NoOilOrGasFlowMeansSeparateLayers) {
  // |UsO| < 0.001: separated, weight 0, whatever else holds.
  OwDispersion r = OW_DISPERSION(0.05, 0.5, 0.1, 0.009, 5.0, 1.0, 800, 20, 1000, 0.1, 5e-3, 1e-3, 1, 0, 0.5);
  EXPECT_EQ(r.flag, FLAG_SET);
  EXPECT_EQ(r.wgt, 0.0);
  r = OW_DISPERSION(0.05, 0.5, 0.1, 1.0, 0.0019, 1.0, 800, 20, 1000, 0.1, 5e-3, 1e-3, 1, 0, 0.5);
  EXPECT_EQ(r.flag, FLAG_SET);
  EXPECT_EQ(r.wgt, 0.0);
}

// Settling time over mixing time as the closure defines it, for rows whose weight is
// between its limits.
TEST(OwDispersion, WeightFollowsSettlingOverMixingTime) {
  struct Case {
    double uL, uG, rho_w;
    int32_t mix, visc;
    double Z;
    const char* source;
  };
  // hL 0.05, D 0.1, alpha_g 0.5, alpha_o 0.25, oil 800 kg/m3 5e-3 Pa s, water 1e-3 Pa s,
  // gas 20 kg/m3, cut 0.5; Z by hand, step by step (Python).
  const Case cases[] = {
      {1.0, 5.0, 1000.0, 1, 0, 0.528955, "gas-driven mixing: dispersed, weight 0.98"},
      {1.0, 4.0, 1000.0, 1, 0, 0.987478, "slower gas: still dispersed, just"},
      {1.0, 3.5, 1000.0, 1, 0, 1.42294, "slower gas again: separated, weight 0.38"},
      {1.0, 5.0, 1000.0, 2, 0, 15.7013, "velocity-difference mixing: far slower, separated"},
      {1.0, 5.0, 800.0, 1, 0, 0.0, "equal densities never settle: dispersed"},
      {3.0, 5.0, 1000.0, 1, 2, 0.0351126, "dispersion viscosity, faster liquid"},
  };
  for (const Case& c : cases) {
    const OwDispersion r =
        OW_DISPERSION(0.05, 0.5, 0.25, c.uL, c.uG, c.uL, 800.0, 20.0, c.rho_w, 0.1, 5e-3, 1e-3, c.mix, c.visc, 0.5);
    EXPECT_EQ(r.flag, c.Z <= 1.0 ? 0 : FLAG_SET) << c.source;
    EXPECT_NEAR(r.wgt, std::fmin(1.0, std::fmax(0.0, (4.0 - 2.0 * c.Z) / 3.0)), 1e-5) << c.source;
  }
}

TEST(StratStability, CriticalVelocityAndSteepPipes) {
  // D 0.1, level 0.05, alpha_g 0.5, oil 800 under gas 20 (separate layers): Uc = 0.5 sqrt(780
  // g 0.5 (pi/4 0.01)/(20 0.1)) = 1.93773 m/s (hand).
  const double Uc = 1.93773;
  const auto flag = [](double uG, double cos_theta, int32_t sep) {
    return STRAT_STABILITY(0.05, 0.5, 0.3, 1.0, uG, 1.0, cos_theta, 800.0, 20.0, 1000.0, 0.1, sep);
  };
  EXPECT_EQ(flag(2.0 * Uc * 0.9999, 1.0, 1), 0);
  EXPECT_EQ(flag(2.0 * Uc * 1.0001, 1.0, 1), FLAG_SET);
  // cos < 0.7: Uc = 0.001, stratified only below 0.002 m/s.
  EXPECT_EQ(flag(0.0019, 0.69, 1), 0);
  EXPECT_EQ(flag(0.0021, 0.69, 1), FLAG_SET);
  EXPECT_EQ(flag(0.0019, 0.7, 1), 0);
  // Mixed liquid (bit 0 clear): the water raises the density step, so the limit rises.
  // c = 0.2/(0.3 + 0.2) = 0.4, rho_L 880, drho 860: Uc = 1.93773 sqrt(860/780) = 2.03467.
  EXPECT_EQ(flag(2.0 * 2.03467 * 0.9999, 1.0, 0), 0);
  EXPECT_EQ(flag(2.0 * 2.03467 * 1.0001, 1.0, 0), FLAG_SET);
}

TEST(LayerRatio3, AtMostOneAndOneForZeroOverZero) {
  // No gas: q = 0 and l = 0 make the ratio 0/0 (or x/NaN): 1.
  EXPECT_EQ(LAYER_RATIO3(0.0, 0.5, 1.0, 1.0, 1.0, 5e-3, 1e-5, 1e-3), 1.0);
  // Three-layer cases (hand): alpha_g 0.5, alpha_o 0.25, speeds 1, 5, 1, viscosities 5e-3,
  // 1.5e-5, 1e-3: H = 0.744797, q = 5, N = 38.4402, M = 31.7653, r = min(1, 1.21) = 1;
  // gas 100 times faster: M = 265240, r = 1.44926e-4; a thin oil layer under fast gas
  // (alpha_g 0.9, alpha_o 0.05, uG 10): N = 847.102, M = 1110.65, r = 0.762707.
  EXPECT_EQ(LAYER_RATIO3(0.5, 0.25, 1.0, 5.0, 1.0, 5e-3, 1.5e-5, 1e-3), 1.0);
  EXPECT_NEAR(LAYER_RATIO3(0.5, 0.25, 1.0, 500.0, 1.0, 5e-3, 1.5e-5, 1e-3), 1.44926e-4, 1e-9);
  EXPECT_NEAR(LAYER_RATIO3(0.9, 0.05, 1.0, 10.0, 1.0, 5e-3, 1.5e-5, 1e-3), 0.762707, 1e-6);
}

}  // namespace
}  // namespace vtd::prep::closure
