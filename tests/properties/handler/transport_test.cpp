// Transport properties and tension: limits of the correlations, and published values for a
// gas and two liquids (the tolerances are those of the correlations, not of the data).
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>

#include "properties/handler/fluid.h"
#include "properties/handler/transport.h"
#include "properties/handler/water.h"

namespace vtd::properties::handler {
namespace {

TEST(Transport, DiluteLimitsAndEqualPhases) {
  const Composition c = parse_composition("C1 0.8\nC3 0.2\n");
  const eos::PrModel m(c.components);
  // At vanishing density the Lohrenz-Bray-Clark viscosity falls to the dilute-gas mixture
  // value but for the correlation's small offset (0.1023^4 - 1e-4) / xi cP, here 2 %.
  const double eta0 = transport::lbc_viscosity(m, c.z, 350, 0.0);
  double num = 0, den = 0;
  for (std::size_t i = 0; i < m.size(); ++i) {
    num += c.z[i] * transport::dilute_gas_viscosity(m.component(i), 350) * std::sqrt(m.component(i).M);
    den += c.z[i] * std::sqrt(m.component(i).M);
  }
  EXPECT_GT(eta0, num / den);
  EXPECT_NEAR(eta0 / (num / den), 1.0, 0.03);
  // Two equal phases have no interface; a vapour denser than the liquid gives 0, not NaN.
  EXPECT_EQ(transport::parachor_tension(m, c.z, 5000, c.z, 5000), 0.0);
  EXPECT_EQ(transport::parachor_tension(m, c.z, 100, c.z, 5000), 0.0);
  // Stiel-Thodos dilute-gas branches meet near Tr = 1.5 (within 1 %).
  const Component& ch4 = *component_by_name("C1");
  EXPECT_NEAR(transport::dilute_gas_viscosity(ch4, 1.5 * ch4.Tc * (1 - 1e-9)) /
                  transport::dilute_gas_viscosity(ch4, 1.5 * ch4.Tc * (1 + 1e-9)),
              1.0, 0.01);
}

TEST(Transport, DiluteGasViscosityIsTheStielThodosCorrelationInBothBranches) {
  // eta xi = 34e-5 Tr^0.94 (Tr <= 1.5) or 17.78e-5 (4.58 Tr - 1.67)^(5/8) cP, with
  // xi = Tc^(1/6) M^(-1/2) Pc^(-2/3), Pc in atm, written out here as published; the library
  // forms the power of the temperature once for all the components of a mixture.
  struct Case {
    const char* name;
    double Tr;
  };
  constexpr Case kRows[] = {{"C1", 0.6},   {"C1", 1.5},   {"C1", 2.2},    {"N2", 1.2},  {"N2", 3.0},
                            {"CO2", 0.98}, {"NC10", 0.4}, {"C20+", 0.35}, {"H2O", 0.5}};
  for (const Case& r : kRows) {
    const Component& c = *component_by_name(r.name);
    const double T = r.Tr * c.Tc;
    const double xi = std::pow(c.Tc, 1.0 / 6) / (std::sqrt(c.M) * std::pow(c.Pc / 101325.0, 2.0 / 3));
    const double Tr = T / c.Tc;
    const double eta_xi = Tr <= 1.5 ? 34e-5 * std::pow(Tr, 0.94) : 17.78e-5 * std::pow(4.58 * Tr - 1.67, 0.625);
    EXPECT_NEAR(transport::dilute_gas_viscosity(c, T) / (eta_xi / xi * 1e-3), 1.0, 1e-14) << r.name << " at Tr " << r.Tr;
  }
  // The components' values are kept per temperature and fluid: a fluid asked at one
  // temperature after others gives what a fresh one gives there, to the bit.
  const Composition mix = parse_composition("N2 0.1\nC1 0.5\nC3 0.2\nNC10 0.2\n");
  const eos::PrModel used(mix.components);
  constexpr double kT[] = {250.0, 400.0, 320.0, 250.0};
  double after_others[std::size(kT)];
  for (std::size_t k = 0; k < std::size(kT); ++k) after_others[k] = transport::lbc_viscosity(used, mix.z, kT[k], 0.0);
  for (std::size_t k = 0; k < std::size(kT); ++k) {
    const eos::PrModel fresh(mix.components);
    EXPECT_EQ(after_others[k], transport::lbc_viscosity(fresh, mix.z, kT[k], 0.0)) << kT[k] << " K";
  }
}

TEST(Transport, PublishedValues) {
  struct Case {
    const char* fluid;
    double T, P;
    int32_t type;
    double rho, mu, k, cp;  // 0: not checked
    double tol_rho, tol_mu, tol_k, tol_cp;
    const char* source;
  };
  constexpr Case kRows[] = {
      {"C1 1", 300, 1e5, phase_type::GAS, 0, 11.1e-6, 0.0343, 0, 0, 0.03, 0.05, 0,
       "methane gas: Poling, Prausnitz & O'Connell (2001) / NIST WebBook, 300 K"},
      {"NC10 1", 298.15, 1e5, phase_type::OIL, 726.4, 0.838e-3, 0.131, 314.4 / 142.285 * 1e3, 0.02, 0.15, 0.2, 0.08,
       "n-decane liquid at 25 degC: CRC Handbook of Chemistry and Physics (density, viscosity, Cp), "
       "NIST WebBook (conductivity)"},
      {"NC6 1", 298.15, 1e5, phase_type::OIL, 654.8, 0.300e-3, 0.120, 195.6 / 86.177 * 1e3, 0.02, 0.2, 0.2, 0.08,
       "n-hexane liquid at 25 degC: CRC Handbook of Chemistry and Physics, NIST WebBook (conductivity)"},
  };
  for (const Case& r : kRows) {
    const Composition c = parse_composition(r.fluid);
    const eos::PrModel m(c.components);
    const PhaseProps p = hydrocarbon_phase(m, r.T, r.P, c.z, r.type);
    if (r.rho > 0) {
      EXPECT_NEAR(p.rho / r.rho, 1.0, r.tol_rho) << r.source << ": density " << p.rho;
    }
    EXPECT_NEAR(p.mu / r.mu, 1.0, r.tol_mu) << r.source << ": viscosity " << p.mu;
    EXPECT_NEAR(p.k / r.k, 1.0, r.tol_k) << r.source << ": conductivity " << p.k;
    if (r.cp > 0) {
      EXPECT_NEAR(p.cp / r.cp, 1.0, r.tol_cp) << r.source << ": heat capacity " << p.cp;
    }
  }
}

TEST(Transport, WaterParachorAgainstTheIapwsTension) {
  // Water against its own (negligible) vapour: the parachor 52 gives the IAPWS R1-76 value
  // within 6 %, which checks the parachor units against an independent source.
  const Composition c = parse_composition("H2O 1\n");
  const eos::PrModel m(c.components);
  for (const double T : {298.15, 323.15, 373.15}) {
    const PhaseProps w = water_phase(m, T, 1e5);
    const std::vector<double> none(1, 0.0);
    const double sigma = transport::parachor_tension(m, w.x, w.rho_molar, none, 0.0);
    EXPECT_NEAR(sigma / water::surface_tension(T), 1.0, 0.06) << T << " K";
  }
}

}  // namespace
}  // namespace vtd::properties::handler
