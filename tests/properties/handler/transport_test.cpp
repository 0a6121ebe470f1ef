// Transport properties and tension: limits of the correlations, and published values for a
// gas and two liquids (the tolerances are those of the correlations, not of the data).
#include <gtest/gtest.h>

#include <cmath>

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
