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

TEST(Validation, MethaneDensityAtOneAtmosphere) {
  // At 1 atm methane departs from the ideal gas by only 0.2 %, so the density is held to
  // 0.1 % (an ideal gas fails) and the departure itself, 1 - Z, to 20 % of the reference's:
  // the table's four decimals fix 1 - Z to 2 %, and the model's second virial coefficient
  // (b - a / (R T) less the volume translation) is about 15 % too negative for methane.
  constexpr DensityCase kRows[] = {
      {273.15, 101325, 0.9976, "ISO 6976:1995 Table 2, methane at 0 degC, 101.325 kPa"},
      {288.15, 101325, 0.9980, "ISO 6976:1995 Table 2, methane at 15 degC, 101.325 kPa"},
  };
  const Composition c = fluid("C1 1");
  check_densities(c, kRows, 0.001);
  const eos::PrModel m(c.components);
  for (const DensityCase& r : kRows) {
    const PhaseProps p = hydrocarbon_phase(m, r.T, r.P, c.z, phase_type::GAS);
    EXPECT_NEAR((1 - p.Z) / (1 - r.Z), 1.0, 0.2) << r.source << ": Z " << p.Z;
  }
}

// Compressibility factor of a gas by the corresponding-states correlation of B. I. Lee and
// M. G. Kesler, "A generalized thermodynamic correlation based on three-parameter
// corresponding states", AIChE J. 21 (1975) 510: Z = Z0 + (omega / omega_r)(Z_r - Z0), Z0
// of the simple fluid and Z_r of the reference fluid n-octane (omega_r = 0.3978), each from
// the modified Benedict-Webb-Rubin equation in reduced volume V_r = Pc V / (R Tc) with the
// constants of that paper. The simple fluid was fitted chiefly to data of argon, krypton and
// methane, so for methane (omega = 0.011) the correction term is small.
double lee_kesler_z(double Tr, double Pr, double omega) {
  struct Fluid {
    double b1, b2, b3, b4, c1, c2, c3, c4, d1, d2, beta, gamma;
  };
  constexpr Fluid kSimple{0.1181193, 0.265728, 0.154790, 0.030323, 0.0236744, 0.0186984,
                          0.0,       0.042724, 0.155488e-4, 0.623689e-4, 0.65392, 0.060167};
  constexpr Fluid kOctane{0.2026579, 0.331511, 0.027655, 0.203488, 0.0313385, 0.0503618,
                          0.016901,  0.041577, 0.48736e-4, 0.0740336e-4, 1.226,  0.03754};
  constexpr double OMEGA_OCTANE = 0.3978;
  auto z_of = [Tr, Pr](const Fluid& f) {
    const double B = f.b1 - f.b2 / Tr - f.b3 / (Tr * Tr) - f.b4 / (Tr * Tr * Tr);
    const double C = f.c1 - f.c2 / Tr + f.c3 / (Tr * Tr * Tr);
    const double D = f.d1 + f.d2 / Tr;
    auto eos = [&](double V) {
      const double g = f.gamma / (V * V);
      return 1 + B / V + C / (V * V) + D / std::pow(V, 5) + f.c4 / (Tr * Tr * Tr * V * V) * (f.beta + g) * std::exp(-g);
    };
    // The one gas-like root above the critical temperature: Pr V / Tr = Z(V), by bisection
    // between Z = 0.06 and Z = 2.
    double lo = 0.06 * Tr / Pr, hi = 2.0 * Tr / Pr;
    for (int i = 0; i < 200; ++i) {
      const double mid = 0.5 * (lo + hi);
      (Pr * mid / Tr > eos(mid) ? hi : lo) = mid;
    }
    return Pr * 0.5 * (lo + hi) / Tr;
  };
  const double z0 = z_of(kSimple);
  return z0 + omega / OMEGA_OCTANE * (z_of(kOctane) - z0);
}

// Compressibility factor from the Standing-Katz chart of natural gases as fitted by K. R.
// Hall and L. Yarborough, "A new equation of state for Z-factor calculations", Oil Gas J.
// 71 (25) (1973) 82: Z = A Pr / y with A = 0.06125 t exp(-1.2 (1 - t)^2), t = 1 / Tr, and y
// the reduced density that solves
// -A Pr + (y + y^2 + y^3 - y^4) / (1 - y)^3 - (14.76 t - 9.76 t^2 + 4.58 t^3) y^2
//   + (90.7 t - 242.2 t^2 + 42.4 t^3) y^(2.18 + 2.82 t) = 0.
double hall_yarborough_z(double Tr, double Pr) {
  const double t = 1 / Tr, A = 0.06125 * t * std::exp(-1.2 * (1 - t) * (1 - t));
  const double b = 14.76 * t - 9.76 * t * t + 4.58 * t * t * t;
  const double c = 90.7 * t - 242.2 * t * t + 42.4 * t * t * t;
  auto f = [&](double y) {
    return -A * Pr + (y + y * y + y * y * y - y * y * y * y) / std::pow(1 - y, 3) - b * y * y + c * std::pow(y, 2.18 + 2.82 * t);
  };
  double lo = 1e-9, hi = 0.9;
  for (int i = 0; i < 200; ++i) {
    const double mid = 0.5 * (lo + hi);
    (f(mid) > 0 ? hi : lo) = mid;
  }
  return A * Pr / (0.5 * (lo + hi));
}

TEST(Validation, MethaneDensityAtPipelinePressure) {
  // Methane's critical point and acentric factor: B. E. Poling, J. M. Prausnitz, J. P.
  // O'Connell, "The Properties of Gases and Liquids", 5th ed., McGraw-Hill 2001, Appendix A.
  constexpr double TC = 190.56, PC = 45.99e5, OMEGA = 0.011, M = 16.043;
  // Reference: Lee-Kesler (above), an equation of another family than the model's. Its
  // own accuracy for methane is taken as 1 % in Z up to about half the critical density
  // (10 MPa at these temperatures) and 1.5 % towards the critical density (15 MPa at
  // 260 K); our estimate, supported by its second virial coefficient at 300 K, -41 cm3/mol
  // against the measured -42 to -43 cm3/mol. The model is held to 2 % on top of that. The
  // largest departure, the model 3 % lighter at 15 MPa and 260 K, comes with the volume
  // translation, which was fitted to saturated liquids (without it the model would be 2 %
  // heavier there).
  // A second, independent reference guards the first against a slip in its constants: the
  // Hall-Yarborough fit of the Standing-Katz chart, which reproduces the chart to a fraction
  // of a per cent; the chart was drawn from natural gases and lies 1 to 2.2 % below Lee-Kesler
  // for pure methane on its own critical point here, so the two must agree within 2.5 %.
  struct Group {
    double P;    // [Pa]
    double tol;  // model against Lee-Kesler, relative
    const char* what;
  };
  constexpr Group kGroups[] = {
      {5.0e6, 0.03, "5 MPa: Lee-Kesler 1 % + model 2 %"},
      {7.5e6, 0.03, "7.5 MPa: Lee-Kesler 1 % + model 2 %"},
      {10.0e6, 0.03, "10 MPa: Lee-Kesler 1 % + model 2 %"},
      {12.5e6, 0.035, "12.5 MPa: Lee-Kesler 1.5 % + model 2 %"},
      {15.0e6, 0.035, "15 MPa: Lee-Kesler 1.5 % + model 2 %"},
  };
  constexpr double kTemperatures[] = {260.0, 280.0, 300.0, 320.0};  // K
  const Composition c = fluid("C1 1");
  const eos::PrModel m(c.components);
  for (const Group& g : kGroups)
    for (double T : kTemperatures) {
      const double z_lk = lee_kesler_z(T / TC, g.P / PC, OMEGA);
      const double z_hy = hall_yarborough_z(T / TC, g.P / PC);
      EXPECT_NEAR(z_lk / z_hy, 1.0, 0.025) << "references apart at " << g.P << " Pa, " << T << " K";
      const Equilibrium e = equilibrate(m, T, g.P, c.z, false, false);
      ASSERT_TRUE(e.gas.has_value());
      const double ref = g.P * M * 1e-3 / (z_lk * eos::R_GAS * T);
      EXPECT_NEAR(e.gas->rho / ref, 1.0, g.tol) << g.what << ", " << T << " K: " << e.gas->rho << " kg/m3 against " << ref;
    }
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
