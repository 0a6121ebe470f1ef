// Flash: Rachford-Rice, stability, the identities of a converged split, free water.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "properties/handler/flash.h"
#include "properties/handler/fluid.h"
#include "properties/handler/water.h"
#include "test_fluids.h"

namespace vtd::properties::handler {
namespace {

using testing::fluid;

TEST(RachfordRice, BinaryAnalyticSolutions) {
  // Binary: beta = -(z1 (K1 - 1) + z2 (K2 - 1)) / ((K1 - 1)(K2 - 1)).
  struct Case {
    double z1, K1, K2, beta;
  };
  constexpr Case kCases[] = {
      {0.5, 2.0, 0.5, 0.5},
      {0.4, 3.0, 0.2, 0.2},
      {0.9, 1.5, 0.1, 0.8},
      {0.1, 10.0, 0.5, 0.1},
      // A heavy end far below its dew point: K2 lies below the rounding of 1, and the
      // root (z1 / (1 - K2) - z2 / (K1 - 1)) is z1 to 1e-17; 1 + beta (K2 - 1) would give
      // a denominator of 0 at beta = 1 and the root 1.
      {0.9993, 3e14, 4e-17, 0.9993},
  };
  for (const Case& c : kCases) {
    const double z[2] = {c.z1, 1 - c.z1}, K[2] = {c.K1, c.K2};
    EXPECT_NEAR(flash::rachford_rice(z, K), c.beta, 1e-12) << "z1 " << c.z1 << " K " << c.K1 << ", " << c.K2;
  }
}

TEST(RachfordRice, BoundedToThePhysicalInterval) {
  // Roots outside [0, 1] (the binary formula above) give the nearer end; so do K-factors
  // that differ from 1 by little more than their rounding, where the formula's root on the
  // rounded values is an artefact.
  struct Case {
    double z1, K1, K2, beta;
    const char* what;
  };
  constexpr Case kCases[] = {
      {0.5, 1.5, 0.1, 0.0, "root -0.71: below the bubble point"},
      {0.5, 3.0, 0.9, 1.0, "root 4.5: above the dew point"},
      {0.5, 2.0, 3.0, 1.0, "all K above 1"},
      {0.5, 0.2, 0.9, 0.0, "all K below 1"},
      {0.5, 1 + 1e-9, 1 - 1e-9, 0.0, "root 0 exactly (55.5 from the rounded K-factors)"},
      {0.5, 1 + 1e-3, 1 - 1e-3, 0.0, "root 0 exactly"},
      {0.3, 1 + 1e-9, 1 - 1e-9, 0.0, "root -2e8"},
      {0.7, 1 + 1e-9, 1 - 1e-9, 1.0, "root 2e8"},
      {2.0 / 3 + 2e-3 / 9, 1.001, 0.998, 1.0 / 3.0, "root 1/3 with K-factors close to 1"},
  };
  for (const Case& c : kCases) {
    const double z[2] = {c.z1, 1 - c.z1}, K[2] = {c.K1, c.K2};
    const double beta = flash::rachford_rice(z, K);
    EXPECT_NEAR(beta, c.beta, 1e-6) << c.what;
    EXPECT_TRUE(beta >= 0 && beta <= 1) << c.what;
  }
}

struct SplitCase {
  const char* name;
  Composition comp;
  double T, P;
};

TEST(Flash, ConvergedSplitsSatisfyEquilibriumAndBalances) {
  const SplitCase kCases[] = {
      {"propane/n-butane", fluid("C3 0.5\nNC4 0.5"), 300, 5e5},
      {"methane/n-decane", fluid("C1 0.5\nNC10 0.5"), 350, 10e6},
      {"condensate", testing::condensate(), 300, 5e6},
      {"condensate near its cricondenbar", testing::condensate(), 330, 20e6},
      {"black oil", testing::black_oil(), 350, 5e6},
      {"CO2 and H2S with methane", fluid("CO2 0.3\nH2S 0.2\nC1 0.1\nC3 0.4"), 280, 3e6},
      // Cold and at low pressure the heavy end condenses almost pure: K-factors from 1e-17
      // (C20+) to 1e15 (N2) in the first iterations.
      {"natural gas with a heavy end at 200 K, 2.45 bar",
       fluid("N2 0.008\nCO2 0.02\nC1 0.865\nC2 0.055\nC3 0.024\nIC4 0.005\nNC4 0.007\nIC5 0.003\nNC5 0.003\n"
             "NC6 0.003\nNC7 0.0025\nNC8 0.002\nNC9 0.001\nNC10 0.0008\nC20+ 0.0007"),
       200, 2.45e5},
  };
  for (const SplitCase& c : kCases) {
    const eos::PrModel m(c.comp.components);
    const flash::Split s = flash::two_phase(m, c.T, c.P, c.comp.z);
    ASSERT_TRUE(s.converged) << c.name;
    ASSERT_FALSE(s.x.empty() || s.y.empty()) << c.name << ": expected two phases";
    EXPECT_NEAR(std::accumulate(s.x.begin(), s.x.end(), 0.0), 1.0, 1e-12) << c.name;
    EXPECT_NEAR(std::accumulate(s.y.begin(), s.y.end(), 0.0), 1.0, 1e-12) << c.name;
    const eos::PrPhase pl = eos::pr_phase(m, c.T, c.P, s.x, eos::Root::MinGibbs);
    const eos::PrPhase pv = eos::pr_phase(m, c.T, c.P, s.y, eos::Root::MinGibbs);
    for (std::size_t i = 0; i < m.size(); ++i) {
      EXPECT_NEAR(s.beta_v * s.y[i] + s.beta_l * s.x[i], c.comp.z[i], 1e-10) << c.name << " component " << i;
      EXPECT_NEAR(std::log(s.x[i]) + pl.ln_phi[i], std::log(s.y[i]) + pv.ln_phi[i], 1e-8)
          << c.name << ": unequal fugacities of component " << i;
    }
  }
}

TEST(Flash, StabilityDecidesSinglePhases) {
  struct Case {
    const char* name;
    Composition comp;
    double T, P;
    bool gas;
  };
  const Case kCases[] = {
      {"lean gas at pipeline conditions", testing::iso_gas_1(), 280, 7e6, true},
      {"condensate above its cricondentherm", testing::condensate(), 700, 5e6, true},
      {"dead oil", fluid("NC10 0.6\nC20+ 0.4"), 320, 1e6, false},
      {"undersaturated black oil", testing::black_oil(), 300, 40e6, false},
      {"pure propane below its vapour pressure", fluid("C3 1"), 300, 5e5, true},
      {"pure propane above its vapour pressure", fluid("C3 1"), 300, 2e6, false},
      // A single phase is named by its temperature against the pseudo-critical one and,
      // below it, by the root's molar volume against the equation's critical volume.
      {"pure decane, a liquid at 10 bar", fluid("NC10 1"), 300, 1e6, false},
      {"pure decane compressed to 100 bar (Z above Zc) stays a liquid", fluid("NC10 1"), 300, 1e7, false},
      {"pure decane, a vapour at 0.001 bar", fluid("NC10 1"), 300, 100, true},
      {"pure methane at pipeline conditions", fluid("C1 1"), 300, 7e6, true},
      {"pure methane below its critical temperature, compressed", fluid("C1 1"), 150, 5e6, false},
      {"heavy vapour below its pseudo-critical temperature", fluid("NC6 0.5\nNC10 0.5"), 300, 50, true},
      {"lean gas below its cricondentherm, at low pressure", testing::iso_gas_1(), 230, 1e5, true},
  };
  for (const Case& c : kCases) {
    const eos::PrModel m(c.comp.components);
    const flash::Split s = flash::two_phase(m, c.T, c.P, c.comp.z);
    EXPECT_EQ(s.y.empty(), !c.gas) << c.name;
    EXPECT_EQ(s.x.empty(), c.gas) << c.name;
    EXPECT_EQ(c.gas ? s.beta_v : s.beta_l, 1.0) << c.name;
    // The missing phase has an incipient composition for property tables.
    EXPECT_EQ(c.gas ? s.incipient_x.size() : s.incipient_y.size(), m.size()) << c.name;
  }
}

TEST(Flash, IncipientPhaseMeetsTheFirstBubbleAtTheBubblePoint) {
  // Tables give a missing phase the properties of its incipient phase; at the phase boundary
  // these must meet those of the first bubble on the two-phase side.
  const Composition c = testing::black_oil();
  const eos::PrModel m(c.components);
  const double T = 350;
  double lo = 1e6, hi = 60e6;  // two-phase below the bubble point, liquid above
  for (int i = 0; i < 60; ++i) {
    const double mid = 0.5 * (lo + hi);
    const flash::Split s = flash::two_phase(m, T, mid, c.z);
    (s.y.empty() ? hi : lo) = mid;
  }
  const Equilibrium below = equilibrate(m, T, lo, c.z, false, true);
  const Equilibrium above = equilibrate(m, T, hi, c.z, false, true);
  ASSERT_TRUE(below.gas && below.gas->amount > 0) << "two phases just below";
  ASSERT_TRUE(above.gas && above.gas->amount == 0) << "incipient gas just above";
  EXPECT_LT(below.gas->amount, 1e-6);
  EXPECT_NEAR(above.gas->rho / below.gas->rho, 1.0, 1e-4);
  EXPECT_NEAR(above.gas->M / below.gas->M, 1.0, 1e-4);
  EXPECT_NEAR(above.sigma_gas_oil / below.sigma_gas_oil, 1.0, 1e-3);
}

TEST(FreeWater, SaturatedGasAndAqueousPhase) {
  const Composition c = testing::wet_condensate();
  const eos::PrModel m(c.components);
  const double T = 330, P = 5e6;
  const flash::Split s = flash::equilibrium(m, T, P, c.z, true);
  const std::size_t iw = m.size() - 1;  // H2O is last in the composition
  ASSERT_FALSE(s.w.empty());
  EXPECT_NEAR(s.beta_v + s.beta_l + s.beta_w, 1.0, 1e-12);
  for (std::size_t i = 0; i < m.size(); ++i)
    EXPECT_NEAR(s.beta_v * s.y[i] + s.beta_l * s.x[i] + s.beta_w * s.w[i], c.z[i], 1e-12) << "component " << i;
  EXPECT_EQ(s.x[iw], 0.0);  // no water in the hydrocarbon liquid
  // Water in the gas at saturation: y_w phi_w P = f_w, the liquid's fugacity, which is
  // p_sat(T) raised by the Poynting factor (3.4 % here).
  const eos::PrPhase pv = eos::pr_phase(m, T, P, s.y, eos::Root::Vapour);
  EXPECT_NEAR(s.y[iw] * std::exp(pv.ln_phi[iw]) * P / flash::water_fugacity(T, P), 1.0, 1e-9);
  EXPECT_NEAR(flash::water_fugacity(T, P) / water::saturation_pressure(T), 1.034, 0.001);
}

TEST(FreeWater, LittleWaterAllEvaporates) {
  const Composition c = fluid("C1 0.999\nH2O 0.001");
  const eos::PrModel m(c.components);
  const flash::Split s = flash::equilibrium(m, 330, 1e6, c.z, true);  // saturation near 1.7 %
  EXPECT_TRUE(s.w.empty());
  EXPECT_EQ(s.beta_w, 0.0);
  EXPECT_NEAR(s.beta_v, 1.0, 1e-12);
  EXPECT_NEAR(s.y[1], 0.001, 1e-12);
}

TEST(FreeWater, WithoutTheOptionWaterIsAnOrdinaryComponent) {
  const Composition c = testing::wet_condensate();
  const eos::PrModel m(c.components);
  const flash::Split s = flash::equilibrium(m, 330, 5e6, c.z, false);
  EXPECT_TRUE(s.w.empty());
  EXPECT_EQ(s.beta_w, 0.0);
}

}  // namespace
}  // namespace vtd::properties::handler
