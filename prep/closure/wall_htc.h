// Fluid-to-wall heat-transfer correlations of one fluid: forced convection after Dittus
// and Boelter with a roughness enhancement, the laminar floor of fully developed pipe
// flow, and natural convection of the gas.
//
// Dittus, F.W., Boelter, L.M.K., Univ. Calif. Publ. Eng. 2 (1930) 443; laminar
// Nu = 3.66 for a constant wall temperature (Graetz limit).
#pragma once

#include <cstdint>

namespace vtd::prep::closure {

/// Reynolds number above which the forced-convection law applies [-].
inline constexpr double DB_MIN_REYNOLDS = 5000.0;
/// Nusselt number of fully developed laminar flow at constant wall temperature [-].
inline constexpr double NU_LAMINAR = 3.66;

/// Roughness enhancement R = [log10(15/Re) / log10(15/Re + rr/3.715)]^2 of a rough pipe
/// (wall-friction option nff 2 or more, a signed test: the form-loss options -1..-3 get
/// none); 1 otherwise.
/// @param Re  Reynolds number [-] (at least DB_MIN_REYNOLDS where it is used)
/// @param rr  relative roughness, the face's FRIC [-]
[[nodiscard]] double ROUGH_ENHANCEMENT(double Re, double rr, int32_t nff) noexcept;

/// Forced convection h = 0.023 (k/L) Re^0.8 Pr^n R [W/(m2 K)] for Re >= 5000, else 0.
/// NaN Re gives 0.
/// @param k  fluid conductivity [W/(m K)]; @param L  hydraulic diameter [m]
/// @param n  0.3 when the fluid is cooled by the wall, 0.4 when heated
/// @param rr, nff  roughness and wall-friction option for ROUGH_ENHANCEMENT
[[nodiscard]] double DB(double k, double L, double Re, double Pr, double n, double rr, int32_t nff) noexcept;

/// max(3.66 k/L, DB(...)) [W/(m2 K)]: forced convection with its laminar floor.
[[nodiscard]] double H(double k, double L, double Re, double Pr, double n, double rr, int32_t nff) noexcept;

/// Natural convection of the gas at the wall, 0.13 k (Gr Pr)^0.333 with the expansion
/// coefficient 1/(tv + 273.15) as the engine has always written it [W/(m2 K)]; 0 in the
/// cooldown model (cooldown true), where the fluid is held at rest.
/// @param thkv, cpv, visv, rov  gas conductivity, heat capacity, viscosity, density (SI)
/// @param two  inner wall temperature [K]; @param tv  gas temperature [K]
[[nodiscard]] double NAT(double thkv, double cpv, double visv, double rov, double two, double tv,
                         bool cooldown) noexcept;

}  // namespace vtd::prep::closure
