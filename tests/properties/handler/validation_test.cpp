// Validation against published reference values (named tables, a source per row).
#include <gtest/gtest.h>

#include <cmath>

#include "properties/handler/fluid.h"
#include "properties/handler/water.h"
#include "test_fluids.h"

namespace vtd::properties::handler {
namespace {

using testing::fluid;

struct DensityCase {
  double T, P;  // K, Pa
  double Z;     // reference compressibility factor
  const char* source;
};

double reference_density(const Composition& c, const DensityCase& r) {
  double M = 0;
  for (std::size_t i = 0; i < c.components.size(); ++i) M += c.z[i] * c.components[i]->M;
  return r.P * M * 1e-3 / (r.Z * eos::R_GAS * r.T);
}

void check_densities(const Composition& c, std::span<const DensityCase> rows, double tol) {
  const eos::PrModel m(c.components);
  for (const DensityCase& r : rows) {
    const Equilibrium e = equilibrate(m, r.T, r.P, c.z, false, false);
    ASSERT_TRUE(e.gas.has_value()) << r.source;
    EXPECT_FALSE(e.oil.has_value()) << r.source;
    const double ref = reference_density(c, r);
    EXPECT_NEAR(e.gas->rho / ref, 1.0, tol) << r.source << ": " << e.gas->rho << " kg/m3 against " << ref;
  }
}

TEST(Validation, MethaneDensity) {
  constexpr DensityCase kRows[] = {
      {273.15, 101325, 0.9976, "ISO 6976:1995 Table 2, methane at 0 degC, 101.325 kPa"},
      {288.15, 101325, 0.9980, "ISO 6976:1995 Table 2, methane at 15 degC, 101.325 kPa"},
  };
  check_densities(fluid("C1 1"), kRows, 0.02);
}

TEST(Validation, NaturalGasDensity) {
  constexpr DensityCase kRows[] = {
      {270.0, 6e6, 0.84053, "ISO 12213-2:2006 Annex C, gas 1 at 6 MPa, -3.15 degC"},
  };
  check_densities(testing::iso_gas_1(), kRows, 0.02);
}

// Pressure at which the two roots of a pure component have equal fugacity, by bisection.
double vapour_pressure(const Composition& c, double T, double lo, double hi) {
  const eos::PrModel m(c.components);
  auto g = [&](double P) {
    return eos::pr_phase(m, T, P, c.z, eos::Root::Vapour).ln_phi[0] -
           eos::pr_phase(m, T, P, c.z, eos::Root::Liquid).ln_phi[0];
  };
  for (int i = 0; i < 60; ++i) {
    const double mid = 0.5 * (lo + hi);
    (g(mid) < 0 ? lo : hi) = mid;
  }
  return 0.5 * (lo + hi);
}

// Bubble pressure: the highest pressure at which the feed still splits, by bisection.
double bubble_pressure(const Composition& c, double T, double lo, double hi) {
  const eos::PrModel m(c.components);
  for (int i = 0; i < 50; ++i) {
    const double mid = 0.5 * (lo + hi);
    const flash::Split s = flash::two_phase(m, T, mid, c.z);
    (!s.x.empty() && !s.y.empty() ? lo : hi) = mid;
  }
  return 0.5 * (lo + hi);
}

TEST(Validation, VapourPressures) {
  struct Case {
    const char* fluid;
    double T, P;
    const char* source;
  };
  constexpr Case kRows[] = {
      {"C3 1", 300, 0.9976e6, "NIST Chemistry WebBook, propane saturation pressure at 300 K (rounded)"},
      {"NC4 1", 300, 0.2580e6, "NIST Chemistry WebBook, n-butane saturation pressure at 300 K (rounded)"},
  };
  for (const Case& r : kRows) {
    const double P = vapour_pressure(fluid(r.fluid), r.T, 0.5 * r.P, 1.5 * r.P);
    EXPECT_NEAR(P / r.P, 1.0, 0.02) << r.source << ": " << P << " Pa";
  }
}

TEST(Validation, BinaryBubblePoint) {
  // Equimolar propane/n-butane at 300 K. Reference: an ideal solution (Raoult's law) of the
  // published vapour pressures above, 0.5 (0.9976 + 0.2580) MPa; this nearly ideal pair
  // deviates from it by a few per cent through vapour non-ideality, hence the 5 % band.
  const double P = bubble_pressure(fluid("C3 0.5\nNC4 0.5"), 300, 3e5, 9e5);
  EXPECT_NEAR(P / 0.6278e6, 1.0, 0.05) << P << " Pa";
  // The bubble point lies between the pure components' vapour pressures.
  EXPECT_GT(P, 0.2580e6);
  EXPECT_LT(P, 0.9976e6);
}

TEST(Validation, WaterDewPointOfMethane) {
  // Methane saturated with water is at its water dew point. Reference: the water content
  // of sweet natural gas by R. F. Bukacek, "Equilibrium moisture content of natural gases",
  // IGT Research Bulletin 8 (1955): W = 47484 p_v / P + B, log10 B = -3083.87 / (459.6 + t)
  // + 6.69449, W in lb per million standard cubic feet (60 degF, 14.696 psia; 379.49 scf per
  // lb-mol), p_v and P in psia, t in degF; stated accuracy about 5 %. At 100 degF and
  // 1000 psia it gives 60 lb/MMscf, the value of the McKetta-Wehe chart.
  struct Case {
    double t_F, P_psia;
  };
  constexpr Case kRows[] = {{100, 1000}, {100, 500}, {150, 1000}, {80, 1000}, {100, 2000}};
  constexpr double PA_PER_PSI = 6894.757;
  const Composition c = fluid("C1 0.9\nH2O 0.1");
  const eos::PrModel m(c.components);
  for (const Case& r : kRows) {
    const double T = (r.t_F - 32) / 1.8 + 273.15, P = r.P_psia * PA_PER_PSI;
    const double pv = water::saturation_pressure(T) / PA_PER_PSI;
    const double B = std::pow(10.0, -3083.87 / (459.6 + r.t_F) + 6.69449);
    const double W = 47484 * pv / r.P_psia + B;                 // lb water / MMscf dry gas
    const double ratio = (W / 18.01528) / (1e6 / 379.49);       // mol water / mol dry gas
    const flash::Split s = flash::equilibrium(m, T, P, c.z, true);
    ASSERT_FALSE(s.w.empty()) << "free water expected";
    const double yw = s.y[1];
    EXPECT_NEAR(yw / (1 - yw) / ratio, 1.0, 0.07) << r.t_F << " degF, " << r.P_psia << " psia: " << W << " lb/MMscf";
  }
}

}  // namespace
}  // namespace vtd::properties::handler
