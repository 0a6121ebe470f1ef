// Liquid water: the verification values published with the formulations. (The comparison
// with an independent implementation runs as the test handler_water_against_iapws.)
#include <gtest/gtest.h>

#include <cmath>

#include "properties/handler/water.h"

namespace vtd::properties::handler::water {
namespace {

TEST(WaterIf97, Region1VerificationValues) {
  struct Case {
    double T, P, v, h, u, cp;
  };
  // IAPWS R7-97(2012), Table 5: v [m3/kg], h and u [kJ/kg], cp [kJ/(kg K)].
  constexpr Case kRows[] = {
      {300, 3e6, 0.100215168e-2, 0.115331273e3, 0.112324818e3, 0.417301218e1},
      {300, 80e6, 0.971180894e-3, 0.184142828e3, 0.106448356e3, 0.401008987e1},
      {500, 3e6, 0.120241800e-2, 0.975542239e3, 0.971934985e3, 0.465580682e1},
  };
  for (const Case& c : kRows) {
    const WaterState w = liquid(c.T, c.P);
    EXPECT_NEAR(1 / w.rho / c.v, 1.0, 1e-6) << c.T << " K " << c.P << " Pa";
    EXPECT_NEAR(w.h / (c.h * 1e3), 1.0, 1e-6) << c.T << " K " << c.P << " Pa";
    EXPECT_NEAR(w.u / (c.u * 1e3), 1.0, 1e-6) << c.T << " K " << c.P << " Pa";
    EXPECT_NEAR(w.cp / (c.cp * 1e3), 1.0, 1e-6) << c.T << " K " << c.P << " Pa";
  }
}

TEST(WaterIf97, SaturationPressureVerificationValues) {
  // IAPWS R7-97(2012), Table 35 [MPa].
  constexpr double kRows[][2] = {{300, 0.353658941e-2}, {500, 0.263889776e1}, {600, 0.123443146e2}};
  for (const auto& r : kRows) EXPECT_NEAR(saturation_pressure(r[0]) / (r[1] * 1e6), 1.0, 1e-8) << r[0] << " K";
}

TEST(WaterIf97, StatesOutsideRegion1AreMovedToItsEdge) {
  // Below the vapour pressure the free water is taken as saturated liquid.
  const WaterState w = liquid(350, 1e3);
  EXPECT_DOUBLE_EQ(w.P, saturation_pressure(350));
  EXPECT_GT(w.rho, 970);
  EXPECT_DOUBLE_EQ(liquid(700, 20e6).T, T_MAX);
  EXPECT_DOUBLE_EQ(liquid(250, 1e5).T, T_MIN);
}

// Below the range the values go on along the slopes they are given with: a cell's
// balances take the slopes, the next iterate reads the values.
TEST(WaterIf97, DerivativesAgreeWithCentralDifferences) {
  constexpr double kStates[][2] = {{290, 1e5}, {350, 10e6}, {420, 30e6}, {268, 13e5}, {240, 5e6}};
  for (const auto& s : kStates) {
    const double T = s[0], P = s[1], dP = P * 1e-4, dT = 1e-3;
    const WaterState w = liquid(T, P);
    EXPECT_NEAR(w.drho_dP, (liquid(T, P + dP).rho - liquid(T, P - dP).rho) / (2 * dP), 1e-5 * std::abs(w.drho_dP));
    EXPECT_NEAR(w.drho_dT, (liquid(T + dT, P).rho - liquid(T - dT, P).rho) / (2 * dT), 1e-5 * std::abs(w.drho_dT));
    EXPECT_NEAR(w.du_dP, (liquid(T, P + dP).u - liquid(T, P - dP).u) / (2 * dP), 1e-4 * std::abs(w.du_dP));
    EXPECT_NEAR(w.du_dT, (liquid(T + dT, P).u - liquid(T - dT, P).u) / (2 * dT), 1e-6 * w.du_dT);
    EXPECT_NEAR(w.cp, (liquid(T + dT, P).h - liquid(T - dT, P).h) / (2 * dT), 1e-6 * w.cp);
  }
}

TEST(WaterSurfaceTension, ReleaseValues) {
  // IAPWS R1-76(2014), Table 1 [mN/m].
  EXPECT_NEAR(surface_tension(298.15) * 1e3, 71.97, 0.01);
  EXPECT_NEAR(surface_tension(373.15) * 1e3, 58.91, 0.01);
  EXPECT_EQ(surface_tension(700), 0.0);
}

}  // namespace
}  // namespace vtd::properties::handler::water
