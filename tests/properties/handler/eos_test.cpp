// Peng-Robinson library: kappa(omega) in both branches, the cubic's roots, and the
// thermodynamic identities of the phase properties (derivatives, cp = dh/dT, h = u + P v).
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "properties/handler/fluid.h"
#include "test_fluids.h"

namespace vtd::properties::handler {
namespace {

using testing::fluid;

TEST(PrKappa, BothPublishedBranches) {
  struct Case {
    double omega, kappa;
    const char* source;
  };
  // Values by hand from the two polynomials (see peng_robinson.h).
  constexpr Case kCases[] = {
      {0.0, 0.37464, "1976 form, omega = 0"},
      {0.2, 0.6722952, "1976 form"},
      {0.491, 1.0668170765, "1976 form at the switch (omega <= 0.491)"},
      {0.5, 1.0831345, "1978 form just above the switch"},
      {0.907, 1.6037370068, "1978 form, n-eicosane (the C20+ pseudo-component)"},
  };
  for (const Case& c : kCases) EXPECT_NEAR(eos::pr_kappa(c.omega), c.kappa, 1e-10) << c.source;
  // The published branches do not meet: the 1978 form gives 1.0711252360 at 0.491.
  EXPECT_NEAR(eos::pr_kappa(std::nextafter(0.491, 1.0)), 1.0711252360, 1e-9);
}

TEST(PrKappa, HeavyPseudoComponentUsesTheHeavyBranch) {
  const eos::PrModel m({component_by_name("C20+"), component_by_name("NC10")});
  EXPECT_NEAR(m.kappa(0), 1.6037370068, 1e-10);  // 1978 form, omega 0.907 (hand, as above)
  EXPECT_NEAR(m.kappa(1), 1.065539608, 1e-9);     // 1976 form, omega 0.490 (hand)
}

TEST(PrKappa, VapourPressureReproducesTheAcentricFactor) {
  // kappa(omega) was fitted so that the equation gives each substance its vapour pressure;
  // the acentric factor is defined by that pressure at Tr = 0.7, omega = -1 - log10(Psat / Pc).
  // So the equation's own Psat at 0.7 Tc, found by equal fugacities of its two roots, must
  // give omega back. The reduced equation depends on kappa alone, so one made-up critical
  // point serves every omega. Tolerances: what the published fits achieve, 0.005 for the
  // 1976 form (fitted from the normal boiling point to the critical point) and 0.001 for
  // the 1978 form (fitted to heavy fractions through this very point).
  struct Case {
    double omega, tol;
  };
  constexpr Case kCases[] = {{0.0, 0.005}, {0.1, 0.005}, {0.3, 0.005}, {0.49, 0.005},
                             {0.5, 0.001}, {0.7, 0.001}, {0.907, 0.001}, {1.2, 0.001}};
  constexpr double TC = 500, PC = 3e6;
  for (const Case& c : kCases) {
    const Component k{99, "X", 100, TC, PC, c.omega, 0.3, {0, 0, 0, 0}, 100};
    const eos::PrModel m({&k});
    const double x[1] = {1}, T = 0.7 * TC;
    auto ln_phi_v_minus_l = [&](double P) {
      return eos::pr_phase(m, T, P, x, eos::Root::Vapour).ln_phi[0] - eos::pr_phase(m, T, P, x, eos::Root::Liquid).ln_phi[0];
    };
    double lo = 1e-4 * PC, hi = 0.5 * PC;  // the vapour is the stabler root below Psat
    for (int i = 0; i < 100; ++i) {
      const double mid = std::sqrt(lo * hi);
      (ln_phi_v_minus_l(mid) < 0 ? lo : hi) = mid;
    }
    const double omega = -1 - std::log10(std::sqrt(lo * hi) / PC);
    EXPECT_NEAR(omega, c.omega, c.tol) << "kappa " << eos::pr_kappa(c.omega);
  }
}

TEST(PrCubic, RootsReproduceThePressure) {
  struct Case {
    const char* fluid;
    double T, P;
  };
  const Case kCases[] = {{"C1 1", 300, 5e6}, {"C3 1", 300, 1e6}, {"NC10 0.5\nC1 0.5", 350, 10e6},
                         {"C20+ 1", 320, 2e5}, {"CO2 1", 250, 2e6}};
  for (const Case& c : kCases) {
    const Composition comp = fluid(c.fluid);
    const eos::PrModel m(comp.components);
    const eos::MixParams mp = eos::mix(m, c.T, comp.z);
    const double RT = eos::R_GAS * c.T;
    const auto roots = eos::z_roots(mp.a * c.P / (RT * RT), mp.b * c.P / RT);
    ASSERT_FALSE(roots.empty()) << c.fluid;
    for (double Z : roots) {
      const double v = Z * RT / c.P;
      const double P = RT / (v - mp.b) - mp.a / (v * v + 2 * mp.b * v - mp.b * mp.b);
      EXPECT_NEAR(P / c.P, 1.0, 1e-10) << c.fluid << " root " << Z;
    }
  }
  // Propane at 300 K and 1 MPa lies inside the two-phase dome: three roots.
  const Composition c3 = fluid("C3 1");
  const eos::PrModel m(c3.components);
  const eos::MixParams mp = eos::mix(m, 300, c3.z);
  const double RT = eos::R_GAS * 300;
  EXPECT_EQ(eos::z_roots(mp.a * 1e6 / (RT * RT), mp.b * 1e6 / RT).size(), 3u);
  EXPECT_TRUE(eos::z_roots(NAN, 0.1).empty());
}

TEST(PrCubic, SpinodalsBoundTheLoopWhereTheSolverFindsThreeRoots) {
  // The spinodals are where the isotherm turns (dP/dv = 0): the liquid root exists only
  // above the lower, the vapour root only below the upper, and between them the cubic has
  // three roots. Checked against the root solver itself, a relative 1e-7 of the pressure
  // to either side of each end; above the critical temperature there is no loop.
  struct Case {
    const char* fluid;
    double T;
    bool loop;
    bool liquid_to_zero;  // the liquid branch reaches down to zero pressure (and below)
  };
  const Case kCases[] = {
      {"CO2 1", 280.0, true, false},
      {"CO2 1", 303.0, true, false},  // 1 K below the critical temperature: a narrow loop
      {"CO2 1", 310.0, false, false},
      {"C3 1", 300.0, true, true},
      {"C3 1", 360.0, true, false},
      {"C3 1", 380.0, false, false},
      {"N2 0.03057\nCO2 0.77489\nC1 0.16952\nC2 0.02502", 240.0, true, true},
      {"C1 0.5\nNC10 0.5", 350.0, true, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.fluid << " at " << c.T << " K");
    const Composition comp = fluid(c.fluid);
    const eos::PrModel m(comp.components);
    const std::optional<eos::Spinodals> s = eos::spinodals(m, c.T, comp.z);
    ASSERT_EQ(s.has_value(), c.loop);
    if (!s) continue;
    const eos::MixParams mp = eos::mix(m, c.T, comp.z);
    const double RT = eos::R_GAS * c.T;
    const auto roots = [&](double P) { return eos::z_roots(mp.a * P / (RT * RT), mp.b * P / RT).size(); };
    EXPECT_LT(s->v_liquid, s->v_vapour);
    EXPECT_LT(s->P_liquid, s->P_vapour);
    for (double v : {s->v_liquid, s->v_vapour})
      EXPECT_LT(std::fabs(eos::isotherm(mp, c.T, v).dPdv), 1e-9 * RT / ((v - mp.b) * (v - mp.b)));
    EXPECT_EQ(roots(s->P_vapour * (1 + 1e-7)), 1u);
    EXPECT_EQ(roots(s->P_vapour * (1 - 1e-7)), 3u);
    EXPECT_EQ(s->P_liquid <= 0, c.liquid_to_zero);
    if (s->P_liquid > 0) {
      EXPECT_EQ(roots(s->P_liquid * (1 + 1e-7)), 3u);
      EXPECT_EQ(roots(s->P_liquid * (1 - 1e-7)), 1u);
    } else {
      EXPECT_EQ(roots(1e3), 3u);  // both roots down to the lowest pressures
    }
  }
}

TEST(PrMixing, MatchesThePlainDoubleSum) {
  // a = sum_i sum_j x_i x_j (1 - k_ij) sqrt(a_i a_j), its temperature derivatives and
  // sum_j x_j a_ij, each formed here term by term over every i and j, against the mixing
  // rule's own: it sums the rows with k_ij apart from the rest when there are few of them,
  // and in full otherwise. The mixtures take both forms, rows with k_ij even and odd in
  // number and position, water (k_ij with everything) and none at all.
  struct Case {
    const char* name;
    Composition comp;
  };
  const Case kCases[] = {
      {"hydrocarbons only", testing::black_oil()},
      {"lean condensate with N2 and CO2", fluid("N2 0.008\nCO2 0.02\nC1 0.865\nC2 0.055\nC3 0.024\nIC4 0.005\n"
                                                "NC4 0.007\nIC5 0.003\nNC5 0.003\nNC6 0.003\nNC7 0.0025\n"
                                                "NC8 0.002\nNC9 0.001\nNC10 0.0008\nC20+ 0.0007")},
      {"sour gas, non-hydrocarbons in the middle and last",
       fluid("C1 0.5\nC2 0.1\nCO2 0.1\nC3 0.05\nNC4 0.05\nIC5 0.04\nNC6 0.04\nNC7 0.03\nNC8 0.03\n"
             "NC10 0.02\nC20+ 0.02\nH2S 0.02")},
      {"every component", fluid("N2 0.02\nCO2 0.05\nH2S 0.03\nC1 0.44\nC2 0.06\nC3 0.05\nIC4 0.02\nNC4 0.03\n"
                                "IC5 0.02\nNC5 0.02\nNC6 0.03\nNC7 0.03\nNC8 0.03\nNC9 0.02\nNC10 0.02\n"
                                "C20+ 0.03\nH2O 0.1")},
      {"wet condensate", testing::wet_condensate()},
      {"CO2, H2S and methane", fluid("CO2 0.3\nH2S 0.2\nC1 0.5")},
  };
  bool few_rows = false, full_rows = false;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const eos::PrModel m(c.comp.components);
    const std::size_t n = m.size();
    bool any_kij = false;
    for (std::size_t k = 0; k < n * n; ++k) any_kij = any_kij || m.kij(k / n, k % n) != 0;
    if (any_kij) (m.few_kij_rows() ? few_rows : full_rows) = true;
    const std::vector<double>& x = c.comp.z;
    for (const double T : {250.0, 333.15, 250.0}) {  // the last again, from the mixing rule's kept terms
      // sqrt(a_i) and its first two temperature derivatives.
      std::vector<double> A(n), A1(n), A2(n);
      for (std::size_t i = 0; i < n; ++i) {
        const double Tc = m.component(i).Tc, k = m.kappa(i), s = std::sqrt(m.ac(i));
        A[i] = s * (1 + k * (1 - std::sqrt(T / Tc)));
        A1[i] = -s * k / (2 * std::sqrt(T * Tc));
        A2[i] = s * k / (4 * std::sqrt(Tc) * T * std::sqrt(T));
      }
      double a = 0, dadT = 0, d2adT2 = 0, a_abs = 0, dadT_abs = 0, d2adT2_abs = 0;
      std::vector<double> sum_xa(n, 0.0), sum_xa_abs(n, 0.0);
      for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
          const double f = (1 - m.kij(i, j)) * x[i] * x[j];
          const double ta = f * A[i] * A[j], t1 = f * (A1[i] * A[j] + A[i] * A1[j]);
          const double t2 = f * (A2[i] * A[j] + 2 * A1[i] * A1[j] + A[i] * A2[j]);
          a += ta;
          dadT += t1;
          d2adT2 += t2;
          a_abs += std::abs(ta);
          dadT_abs += std::abs(t1);
          d2adT2_abs += std::abs(t2);
          sum_xa[i] += (1 - m.kij(i, j)) * x[j] * A[i] * A[j];
          sum_xa_abs[i] += std::abs((1 - m.kij(i, j)) * x[j] * A[i] * A[j]);
        }
      }
      const eos::MixParams mp = eos::mix(m, T, x);
      constexpr double REL = 1e-14;
      EXPECT_NEAR(mp.a, a, REL * a_abs) << "a at " << T << " K";
      EXPECT_NEAR(mp.dadT, dadT, REL * dadT_abs) << "da/dT at " << T << " K";
      EXPECT_NEAR(mp.d2adT2, d2adT2, REL * d2adT2_abs) << "d2a/dT2 at " << T << " K";
      ASSERT_EQ(mp.sum_xa.size(), n);
      for (std::size_t i = 0; i < n; ++i)
        EXPECT_NEAR(mp.sum_xa[i], sum_xa[i], REL * sum_xa_abs[i])
            << "sum_j x_j a_ij of " << m.component(i).name << " at " << T << " K";
    }
  }
  EXPECT_TRUE(few_rows && full_rows) << "the mixtures with k_ij take both forms of the sums";
}

struct PhaseCase {
  const char* name;
  Composition comp;
  double T, P;
  int32_t type;
};

std::vector<PhaseCase> phase_cases() {
  return {
      {"methane gas", fluid("C1 1"), 300, 5e6, phase_type::GAS},
      {"natural gas, dense", testing::iso_gas_1(), 280, 12e6, phase_type::GAS},
      {"condensate gas", testing::condensate(), 350, 3e6, phase_type::GAS},
      {"black oil liquid", testing::black_oil(), 330, 10e6, phase_type::OIL},
      {"heavy liquid", fluid("NC10 0.5\nC20+ 0.5"), 300, 2e5, phase_type::OIL},
      {"propane liquid", fluid("C3 1"), 280, 2e6, phase_type::OIL},
  };
}

TEST(PhaseProperties, DerivativesAgreeWithCentralDifferences) {
  for (const PhaseCase& c : phase_cases()) {
    const eos::PrModel m(c.comp.components);
    auto at = [&](double T, double P) { return hydrocarbon_phase(m, T, P, c.comp.z, c.type); };
    const PhaseProps p = at(c.T, c.P);
    const double dP = c.P * 1e-5, dT = 1e-3;
    const PhaseProps pp = at(c.T, c.P + dP), pm = at(c.T, c.P - dP);
    const PhaseProps tp = at(c.T + dT, c.P), tm = at(c.T - dT, c.P);
    EXPECT_NEAR(p.drho_dP, (pp.rho - pm.rho) / (2 * dP), 1e-6 * std::abs(p.drho_dP)) << c.name;
    EXPECT_NEAR(p.drho_dT, (tp.rho - tm.rho) / (2 * dT), 1e-6 * std::abs(p.drho_dT)) << c.name;
    EXPECT_NEAR(p.du_dP, (pp.u - pm.u) / (2 * dP), 1e-5 * std::abs(p.du_dP)) << c.name;
    EXPECT_NEAR(p.du_dT, (tp.u - tm.u) / (2 * dT), 1e-6 * std::abs(p.du_dT)) << c.name;
    // cp is dh/dT at constant pressure; h = u + P / rho.
    EXPECT_NEAR(p.cp, (tp.h - tm.h) / (2 * dT), 1e-6 * p.cp) << c.name;
    EXPECT_NEAR(p.h, p.u + c.P / p.rho, 1e-9 * std::abs(p.h) + 1e-9) << c.name;
    // Gas on the largest, oil on the smallest root.
    if (c.type == phase_type::GAS) EXPECT_LT(p.rho, 300) << c.name;
    else EXPECT_GT(p.rho, 400) << c.name;
    EXPECT_GT(p.cp, p.cv) << c.name;
    EXPECT_GT(p.mu, 0) << c.name;
    EXPECT_GT(p.k, 0) << c.name;
  }
}

TEST(PhaseProperties, IdealGasLimit) {
  // At 1 Pa methane is an ideal gas: rho = P M / (R T), Z = 1, and Mayer's relation
  // cp - cv = R, which the model reaches through cp = cv - T (dP/dT)^2 / (dP/dv) from the
  // cubic's derivatives. The heat capacity itself against tables: NIST-JANAF Thermochemical
  // Tables, 4th ed. (M. W. Chase, J. Phys. Chem. Ref. Data Monograph 9, 1998), methane at
  // 300 K, 35.708 J/(mol K); the model's ideal-gas polynomial is held to 0.5 % there.
  const Composition c = fluid("C1 1");
  const eos::PrModel m(c.components);
  constexpr double T = 300, P = 1, M = 16.043e-3;  // K, Pa, kg/mol
  const PhaseProps p = hydrocarbon_phase(m, T, P, c.z, phase_type::GAS);
  EXPECT_NEAR(p.rho, P * M / (eos::R_GAS * T), 1e-6 * p.rho);
  EXPECT_NEAR(p.Z, 1.0, 1e-6);
  EXPECT_NEAR((p.cp - p.cv) * M, eos::R_GAS, 1e-6);
  EXPECT_NEAR(p.cp * M, 35.708, 0.005 * 35.708);
}

TEST(PhaseProperties, TheModelsIdealGasFunctionsAreTheComponentsOwn) {
  // A phase takes every component's ideal-gas heat capacity and enthalpy from its model,
  // which keeps the quotients of the coefficients and the enthalpy at the reference
  // temperature: each value must be the one the component's own formula gives, to the
  // bit (the phases' enthalpies are compared with tables written before). Mixtures of an
  // even and an odd number of components, from the reference temperature (h = 0) to hot
  // and cold states.
  const Composition kMixtures[] = {
      fluid("N2 0.02\nCO2 0.05\nH2S 0.03\nC1 0.44\nC2 0.06\nC3 0.05\nIC4 0.02\nNC4 0.03\nIC5 0.02\nNC5 0.02\n"
            "NC6 0.03\nNC7 0.03\nNC8 0.03\nNC9 0.02\nNC10 0.02\nC20+ 0.03\nH2O 0.1"),
      testing::black_oil(),
      fluid("C1 0.6\nC3 0.4"),
      fluid("C20+ 1"),
  };
  for (const Composition& c : kMixtures) {
    const eos::PrModel m(c.components);
    const std::size_t n = m.size();
    for (const double T : {eos::T_REF, 180.0, 273.15, 313.15, 650.0}) {
      std::vector<double> cp(n), h(n);
      m.ideal_gas(T, cp.data(), h.data());
      for (std::size_t i = 0; i < n; ++i) {
        EXPECT_EQ(cp[i], eos::cp_ideal(m.component(i), T)) << m.component(i).name << " of " << n << " at " << T;
        EXPECT_EQ(h[i], eos::h_ideal(m.component(i), T)) << m.component(i).name << " of " << n << " at " << T;
      }
    }
  }
}

TEST(PhaseProperties, NonFiniteResultsAreRefused) {
  // Below about 1.9e-151 Pa the squared molar volume of a gas at 300 K overflows and the
  // heat capacity and the derivatives would come out NaN; such a phase is refused with
  // the state and the first property that is not a number. Just above, the phase is the
  // ideal gas it should be.
  const Composition c = fluid("C1 1");
  const eos::PrModel m(c.components);
  struct Case {
    double T, P;
    const char* message;
  };
  const Case kCases[] = {
      {300, 1e-152, "gas phase at 300 K, 1e-152 Pa: heat capacity cp is not a finite number"},
      {300, 1e-200, "gas phase at 300 K, 1e-200 Pa: heat capacity cp is not a finite number"},
      {1e300, 1e5, "gas phase at 1e+300 K, 1e+05 Pa: internal energy is not a finite number"},
  };
  for (const Case& k : kCases) {
    try {
      (void)hydrocarbon_phase(m, k.T, k.P, c.z, phase_type::GAS);
      ADD_FAILURE() << "accepted: " << k.T << " K, " << k.P << " Pa";
    } catch (const std::domain_error& e) {
      EXPECT_STREQ(e.what(), k.message);
    }
  }
  const PhaseProps p = hydrocarbon_phase(m, 300, 1e-150, c.z, phase_type::GAS);
  EXPECT_NEAR((p.cp - p.cv) * 16.043e-3, eos::R_GAS, 1e-6);
  EXPECT_NEAR(p.drho_dP, p.rho / 1e-150, 1e-9 * p.drho_dP);
}

}  // namespace
}  // namespace vtd::properties::handler
