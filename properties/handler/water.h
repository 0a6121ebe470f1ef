// Liquid water for the free aqueous phase, from the IAPWS formulations:
// - IAPWS-IF97 region 1 (compressed liquid) Gibbs free energy and the region 4 saturation
//   pressure: "Revised Release on the IAPWS Industrial Formulation 1997 for the
//   Thermodynamic Properties of Water and Steam", IAPWS R7-97(2012);
// - viscosity: "Release on the IAPWS Formulation 2008 for the Viscosity of Ordinary Water
//   Substance", IAPWS R12-08, without the critical enhancement (industrial use, mu2 = 1);
// - thermal conductivity: "Release on the IAPWS Formulation 2011 for the Thermal
//   Conductivity of Ordinary Water Substance", IAPWS R15-11, without the critical
//   enhancement (lambda2 = 0), which is negligible for liquid far from the critical point;
// - surface tension against its vapour: "Revised Release on Surface Tension of Ordinary
//   Water Substance", IAPWS R1-76(2014).
// Region 1 is valid for 273.15 K <= T <= 623.15 K and p_sat(T) <= p <= 100 MPa. Outside it
// the state is moved to the nearest valid one: T is limited to that range and p is raised
// to p_sat(T) (a free water phase below its vapour pressure is taken as saturated liquid).
// Below 273.15 K the water stays liquid: density, energies and entropy go on from the edge
// along their temperature slopes there, with the pressure derivatives of the values so
// extended (transport properties and the heat capacities stay the edge's).
#pragma once

namespace vtd::properties::handler::water {

inline constexpr double M_WATER = 18.015268;  ///< molar mass [kg/kmol] (IAPWS)
inline constexpr double T_MIN = 273.15;       ///< lower temperature limit of region 1 [K]
inline constexpr double T_MAX = 623.15;       ///< upper temperature limit of region 1 [K]

/// Properties of liquid water, all per kilogram.
struct WaterState {
  double T = 0, P = 0;   ///< state the formulation was evaluated at (after the limits above) [K], [Pa]
  double rho = 0;        ///< density [kg/m3]
  double u = 0;          ///< specific internal energy [J/kg]
  double h = 0;          ///< specific enthalpy [J/kg]
  double s = 0;          ///< specific entropy [J/(kg K)]
  double cp = 0;         ///< isobaric heat capacity [J/(kg K)]
  double cv = 0;         ///< isochoric heat capacity [J/(kg K)]
  double drho_dP = 0;    ///< (d rho / dP)_T [kg/(m3 Pa)]
  double drho_dT = 0;    ///< (d rho / dT)_P [kg/(m3 K)]
  double du_dP = 0;      ///< (du/dP)_T [J/(kg Pa)]
  double du_dT = 0;      ///< (du/dT)_P [J/(kg K)]
  double mu = 0;         ///< dynamic viscosity [Pa s]
  double k = 0;          ///< thermal conductivity [W/(m K)]
};

/// Saturation pressure [Pa] at T [K] (273.15 K .. 647.096 K; clamped to that range).
[[nodiscard]] double saturation_pressure(double T) noexcept;

/// Liquid water at T [K] and P [Pa], limited to region 1 as described above.
[[nodiscard]] WaterState liquid(double T, double P) noexcept;

/// Surface tension of water against its vapour [N/m] at T [K] (0 above 647.096 K).
[[nodiscard]] double surface_tension(double T) noexcept;

}  // namespace vtd::properties::handler::water
