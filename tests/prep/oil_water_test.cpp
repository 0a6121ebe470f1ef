// Oil-water mixing: dispersion viscosity and the blended liquid properties.
#include "prep/closure/oil_water.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vtd::prep::closure {
namespace {

// The table pins the viscosity on each side of the inversion band and at its middle, against hand
// values. For example, c 0.1 lies below the band, so oil is continuous and the value is 5e-3 /
// 0.9^2.5 ≈ 6.5067e-3. The pure ends, with a tolerance of zero, must come out exact.
TEST(DispersionViscosity, BothContinuousPhasesAndTheInversionBand) {
  struct Case {
    double c, mu, tol;
    const char* source;
  };
  // muO 5e-3, muW 1e-3, cut 0.5: band 0.495..0.505.
  const Case cases[] = {
      {0.1, 6.5067e-3, 1e-7, "oil continuous: 5e-3 / 0.9^2.5 (hand)"},
      {0.4, 1.7930e-2, 1e-6, "oil continuous: 5e-3 / 0.6^2.5 (hand)"},
      {0.5, 1.6971e-2, 1e-6, "band middle, t = 0.5: (5e-3 + 1e-3)/2 / 0.5^2.5 (hand)"},
      {0.6, 3.5861e-3, 1e-7, "water continuous: 1e-3 / 0.6^2.5 (hand)"},
      {0.9, 1.3013e-3, 1e-7, "water continuous: 1e-3 / 0.9^2.5 (hand)"},
      {0.0, 5e-3, 0, "pure oil"},
      {1.0, 1e-3, 0, "pure water"},
  };
  for (const Case& c : cases) EXPECT_NEAR(dispersion_viscosity(c.c, 5e-3, 1e-3, 0.5), c.mu, c.tol) << c.source;

  // The band edges give the one-sided values, and the inside is linear in c.
  const double lo = 0.99 * 0.5, hi = 1.01 * 0.5;
  // These are the one-sided reference values. Below the band, oil is continuous and divides by (1
  // - c)^2.5. Above it, water is continuous and divides by c^2.5.
  const double oil_lo = 5e-3 / std::pow(1.0 - lo, 2.5), water_hi = 1e-3 / std::pow(hi, 2.5);
  EXPECT_NEAR(dispersion_viscosity(lo, 5e-3, 1e-3, 0.5), oil_lo, 1e-15);
  EXPECT_NEAR(dispersion_viscosity(hi, 5e-3, 1e-3, 0.5), water_hi, 1e-15);
  // Points 1e-12 outside the band must land within 1e-12 of the edge values, so the function has
  // no jump at either edge.
  EXPECT_NEAR(dispersion_viscosity(lo - 1e-12, 5e-3, 1e-3, 0.5), oil_lo, 1e-12);
  EXPECT_NEAR(dispersion_viscosity(hi + 1e-12, 5e-3, 1e-3, 0.5), water_hi, 1e-12);
  // A quarter of the way into the band, the oil formula gets weight 0.75 and the water formula
  // 0.25.
  const double c = lo + 0.25 * (hi - lo);
  EXPECT_NEAR(dispersion_viscosity(c, 5e-3, 1e-3, 0.5),
              0.75 * 5e-3 / std::pow(1.0 - c, 2.5) + 0.25 * 1e-3 / std::pow(c, 2.5), 1e-15);
}

TEST(DispersionViscosity, PureLiquidEndsAreFiniteForEveryCut) {
  // c = 0 with cut 0 (a band of zero width) and c = 1 with cut >= 1/1.01 would be 0/0.
  EXPECT_EQ(dispersion_viscosity(0.0, 5e-3, 1e-3, 0.0), 5e-3);
  EXPECT_EQ(dispersion_viscosity(1.0, 5e-3, 1e-3, 1.0), 1e-3);
  // With cut 1/1.01, the band's upper edge 1.01 · cut falls exactly on c = 1.
  EXPECT_EQ(dispersion_viscosity(1.0, 5e-3, 1e-3, 1.0 / 1.01), 1e-3);
  // A zero cut gives a band of zero width, so every positive c takes the water-continuous formula.
  EXPECT_EQ(dispersion_viscosity(0.5, 5e-3, 1e-3, 0.0), 1e-3 / std::pow(0.5, 2.5)) << "cut 0: water continuous";
  // Steps of 0.01 in c, crossed with cuts that include these degenerate bands, must all give a
  // finite, positive viscosity.
  for (double cut : {0.0, 0.3, 0.9, 1.0 / 1.01, 0.995, 1.0})
    for (int i = 0; i <= 100; ++i) {
      const double mu = dispersion_viscosity(i / 100.0, 5e-3, 1e-3, cut);
      EXPECT_TRUE(std::isfinite(mu) && mu > 0.0) << "cut " << cut << ", c " << i / 100.0;
    }
}

// Oil 800 kg/m3 at 1 m/s and water 1000 kg/m3 at 2 m/s under gas 0.5, oil fraction 0.2
// (water 0.3), cut 0.6.
struct Mix {
  // The fields follow the argument order of OIL_WATER_MIX. Here w is the mixing weight and visc
  // the viscosity option.
  double rho_o = 800, rho_w = 1000, mu_o = 5e-3, mu_w = 1e-3, alpha_g = 0.5, alpha_o = 0.2;
  double vO = 1.0, vW = 2.0, c = 0.6, w = 1.0;
  int32_t visc = 0;
  double cut = 0.5;
  OilWater run() const { return OIL_WATER_MIX(rho_o, rho_w, mu_o, mu_w, alpha_g, alpha_o, vO, vW, c, w, visc, cut); }
};

// With w at 1, both liquids carry the mixture density, the mixture velocity and the dispersion
// viscosity at c 0.6, and the weight comes back unchanged.
TEST(OilWaterMix, FullMixingGivesOneLiquid) {
  const Mix m;
  const OilWater r = m.run();
  // rho_m = 0.6 1000 + 0.4 800 = 920; vm = (0.3 1000 2 + 0.2 800 1)/(0.5 920) = 1.652174.
  const double rho_m = 920.0, vm = (0.3 * 1000.0 * 2.0 + 0.2 * 800.0 * 1.0) / (0.5 * 920.0);
  EXPECT_NEAR(r.rho_o, rho_m, 1e-10);
  EXPECT_NEAR(r.rho_w, rho_m, 1e-10);
  EXPECT_DOUBLE_EQ(r.vO, vm);
  EXPECT_DOUBLE_EQ(r.vW, vm);
  EXPECT_DOUBLE_EQ(r.mu_o, dispersion_viscosity(0.6, 5e-3, 1e-3, 0.5));
  EXPECT_EQ(r.mu_o, r.mu_w);
  EXPECT_EQ(r.w, 1.0);
}

// With w at 0, the velocities and densities stay each liquid's own. The viscosity is the
// cut-weighted mean, 0.6 · 1e-3 + 0.4 · 5e-3 = 2.6e-3.
TEST(OilWaterMix, NoMixingKeepsEachLiquid) {
  Mix m;
  m.w = 0.0;
  const OilWater r = m.run();
  EXPECT_DOUBLE_EQ(r.rho_o, 800.0);
  EXPECT_DOUBLE_EQ(r.rho_w, 1000.0);
  EXPECT_EQ(r.vO, 1.0);
  EXPECT_EQ(r.vW, 2.0);
  EXPECT_DOUBLE_EQ(r.mu_o, 0.6 * 1e-3 + 0.4 * 5e-3) << "cut-weighted mean";
}

// With w at 0.25, each velocity and momentum flux is 0.75 of its own value plus 0.25 of the
// mixture's, where vm = 760 / 460 ≈ 1.652.
TEST(OilWaterMix, MomentumFluxOfEachLiquidBlendsWithTheWeight) {
  Mix m;
  m.w = 0.25;
  const OilWater r = m.run();
  const double vm = (0.3 * 1000.0 * 2.0 + 0.2 * 800.0 * 1.0) / (0.5 * 920.0);
  EXPECT_DOUBLE_EQ(r.vO, 0.75 * 1.0 + 0.25 * vm);
  EXPECT_NEAR(r.rho_o * r.vO, 0.75 * 800.0 * 1.0 + 0.25 * 920.0 * vm, 1e-9);
  EXPECT_NEAR(r.rho_w * r.vW, 0.75 * 1000.0 * 2.0 + 0.25 * 920.0 * vm, 1e-9);
  EXPECT_NEAR(r.mu_o, 0.25 * dispersion_viscosity(0.6, 5e-3, 1e-3, 0.5) + 0.75 * (0.6e-3 + 0.4 * 5e-3), 1e-15);
}

// Each viscosity option replaces the weight passed in, whatever w the caller gave.
TEST(OilWaterMix, ViscosityOptionsOverrideTheWeight) {
  Mix m;
  m.visc = 1;  // volume-weighted viscosity: the weight comes back 0, the blend used w = 1
  OilWater r = m.run();
  EXPECT_EQ(r.w, 0.0);
  EXPECT_NEAR(r.rho_o, 920.0, 1e-10);
  EXPECT_DOUBLE_EQ(r.mu_o, 0.6e-3 + 0.4 * 5e-3);
  m.visc = 2;
  m.w = 0.0;  // dispersion viscosity: the weight comes back 1, densities were not blended
  r = m.run();
  EXPECT_EQ(r.w, 1.0);
  EXPECT_DOUBLE_EQ(r.rho_o, 800.0);
  EXPECT_DOUBLE_EQ(r.mu_o, dispersion_viscosity(0.6, 5e-3, 1e-3, 0.5));
}

TEST(OilWaterMix, GuardedVelocitiesAndNoLiquid) {
  Mix m;
  m.w = 0.0;
  m.vO = 0.0;
  // The sign of the guard follows the raw velocity: zero counts as positive, and -1e-12 becomes
  // -1.1e-10.
  EXPECT_EQ(m.run().vO, 1.1e-10) << "a zero oil velocity counts as +1.1e-10";
  m.vO = -1e-12;
  EXPECT_EQ(m.run().vO, -1.1e-10);

  // With no liquid present, both velocities fall back to the cut-weighted value 0.6 · 2 + 0.4 · 1
  // = 1.6.
  Mix dry;
  dry.alpha_g = 1.0;
  dry.alpha_o = 0.0;
  const OilWater r = dry.run();
  EXPECT_DOUBLE_EQ(r.vO, 0.6 * 2.0 + 0.4 * 1.0);
  EXPECT_EQ(r.vW, r.vO);
  EXPECT_DOUBLE_EQ(r.mu_o, 0.6e-3 + 0.4 * 5e-3);
  EXPECT_EQ(r.rho_o, 800.0);
  EXPECT_EQ(r.rho_w, 1000.0);
  EXPECT_EQ(r.w, 1.0) << "without liquid the weight is left alone";
}

TEST(OilWaterMix, CounterCurrentLiquidsGiveFiniteDensities) {
  // Oil and water flowing against each other: a blended velocity can pass through zero.
  for (double w : {0.0, 0.25, 0.5, 0.75, 1.0})
    for (double vW : {-4.0, -1.0, -0.5333333333333333, -1e-12, 0.0, 1.0}) {
      Mix m;
      m.w = w;
      m.vW = vW;
      m.c = 0.6;
      const OilWater r = m.run();
      for (double v : {r.rho_o, r.rho_w, r.vO, r.vW, r.mu_o, r.mu_w})
        EXPECT_TRUE(std::isfinite(v)) << "w " << w << ", vW " << vW;
      // Every returned velocity keeps at least the 1.1e-10 guard magnitude.
      EXPECT_GE(std::fabs(r.vO), 1.1e-10);
      EXPECT_GE(std::fabs(r.vW), 1.1e-10);
    }
}

}  // namespace
}  // namespace vtd::prep::closure
