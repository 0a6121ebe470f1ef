// Transport properties and interfacial tension of hydrocarbon phases, as pure functions of
// the phase composition, temperature and molar density.
#pragma once

#include <span>

#include "properties/handler/peng_robinson.h"

namespace vtd::properties::handler::transport {

/// Dilute-gas viscosity of one component [Pa s] at T [K]:
/// L. I. Stiel, G. Thodos, "The viscosity of nonpolar gases at normal pressures",
/// AIChE J. 7 (1961) 611: eta xi = 34e-5 Tr^0.94 for Tr <= 1.5,
/// eta xi = 17.78e-5 (4.58 Tr - 1.67)^(5/8) above [cP], xi = Tc^(1/6) M^(-1/2) Pc^(-2/3)
/// with Pc in atm.
[[nodiscard]] double dilute_gas_viscosity(const Component& c, double T) noexcept;

/// Phase viscosity [Pa s] by J. Lohrenz, B. G. Bray, C. R. Clark, "Calculating viscosities of
/// reservoir fluids from their compositions", J. Pet. Technol. 16 (1964) 1171:
/// ((eta - eta*) xi + 1e-4)^(1/4) = 0.1023 + 0.023364 rho_r + 0.058533 rho_r^2
///   - 0.040758 rho_r^3 + 0.0093324 rho_r^4, rho_r = rho_m sum x_i Vc_i,
/// with the dilute-gas mixture eta* by the Herning-Zipperer rule.
/// @param x      mole fractions of the model's components
/// @param T      temperature [K]
/// @param rho_m  molar density [mol/m3]
[[nodiscard]] double lbc_viscosity(const eos::PrModel& m, std::span<const double> x, double T, double rho_m);

/// Phase thermal conductivity [W/(m K)]: the dilute-gas value by the modified Eucken
/// relation lambda* M / (eta* cv*) = 1.32 + 1.77 R / cv* (Poling, Prausnitz & O'Connell
/// 2001, ch. 10), plus the dense-fluid excess of L. I. Stiel, G. Thodos, "The thermal
/// conductivity of nonpolar substances in the dense gaseous and liquid regions", AIChE J.
/// 10 (1964) 26, on pseudo-critical mixture constants:
/// (lambda - lambda*) Gamma Zc^5 = f(rho_r), Gamma = 210 (Tc M^3 / Pc^4)^(1/6), Pc in bar.
/// The excess correlation is fitted up to rho_r = 2.8; dense oils lie near or above it and
/// get rougher values (n-decane at 300 K: 0.12 against 0.13 measured; liquids rich in
/// dissolved gas come out lower, by up to a factor of about 3).
/// @param cp_ig  ideal-gas molar heat capacity of the phase [J/(mol K)]
[[nodiscard]] double thermal_conductivity(const eos::PrModel& m, std::span<const double> x, double T,
                                          double rho_m, double cp_ig);

/// Viscosity [Pa s] and thermal conductivity [W/(m K)] of one phase.
struct Transport {
  double mu = 0, k = 0;
};

/// lbc_viscosity and thermal_conductivity together, the same values: the dilute-gas
/// viscosity and the pseudo-critical constants they share are formed once.
[[nodiscard]] Transport phase_transport(const eos::PrModel& m, std::span<const double> x, double T, double rho_m,
                                        double cp_ig);

/// Interfacial tension [N/m] between a liquid (mole fractions x, molar density rho_l) and
/// a vapour (y, rho_v) by the parachor rule of D. B. Macleod (1923) and S. Sugden (1924)
/// for mixtures (C. F. Weinaug, D. L. Katz 1943):
/// sigma^(1/4) = sum P_i (x_i rho_l - y_i rho_v), densities in mol/cm3, sigma in mN/m.
/// 0 when the bracket is not positive. Densities in mol/m3.
[[nodiscard]] double parachor_tension(const eos::PrModel& m, std::span<const double> x, double rho_l,
                                      std::span<const double> y, double rho_v);

}  // namespace vtd::properties::handler::transport
