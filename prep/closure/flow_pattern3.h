// Stratified closure of one flat three-phase face (gas, oil, water): how the phases lie
// across the pipe section (one mixed liquid, two liquid layers or a partial dispersion),
// whether the gas-liquid surface is stable, the stratification weight, the layers' wall
// coefficients, the gas-liquid and oil-water interfacial coefficients, the critical gas
// velocity and the level-gradient terms of the oil and water layers.
#pragma once

#include <cstdint>

#include "cpt.h"
#include "prep/closure/common.h"

namespace vtd::prep::closure {

/// What the face momentum routine hands over for one flat face. The outputs a path of the
/// closure does not reach come back as passed in here (GLO, GLW, CwO, CwG, CiG, CwW,
/// CiOW, UKH, OWMIX).
struct FlowPattern3In {
  double AG0 = 0.0, AGM = 0.0, AGP = 0.0;  ///< |sin| of the face and of faces i-1, i+1
  double ABAR = 0.0;          ///< gas fraction at the face [-]
  double ALPL = 0.0, ALPR = 0.0;  ///< old gas fractions of the left and right cells [-]
  double AC = 0.0;            ///< face gas fraction clamped to [1e-6, 0.999999]
  double VL = 0.0, VV = 0.0, VW = 0.0;  ///< old signed oil, gas and water velocities [m/s]
  double DL = 0.0, DR = 0.0;  ///< equivalent diameters of the left and right cells [m]
  double DXL = 0.0, DXR = 0.0;  ///< cell lengths [m]
  double GM = 0.0, GP = 0.0;  ///< signed sines of faces i-1 and i+1
  double COST = 1.0;          ///< cosine of the face's inclination
  double R0 = 0.0;            ///< 2/(DXL + DXR) [1/m]
  double RHOO = 0.0, RHOG = 0.0, RHOW = 0.0;  ///< densities [kg/m3]
  double MUO = 0.0, MUG = 0.0, MUW = 0.0;     ///< viscosities [Pa s]
  double AOBAR = 0.0;         ///< oil fraction at the face [-]
  double OILL = 0.0, OILR = 0.0;  ///< old oil fractions of the left and right cells [-]
  double A = 0.0;             ///< flow area [m2]
  int32_t NFF = 1;            ///< friction option of the face (0: FRIC is the factor itself)
  double FRIC = 0.0;          ///< roughness (options other than 0 and 1) or the constant factor
  /// The upstream neighbours' "not stratified" flags (REGFLG(3) of faces i-1 and i+1, as
  /// they stand when this face is evaluated) and whether those neighbours exist (the
  /// face is above the first cell, not above the last cell).
  bool has_prev = false, has_next = false;
  bool prev_not_stratified = false, next_not_stratified = false;
  int32_t OW_PATTERN = 3;     ///< the face's pattern copy 1..5
  // Run options.
  int32_t SIM_MODE = 1;       ///< 2: cooldown (no level terms, UKH as passed)
  double DELT = 0.0;          ///< time step [s]
  int32_t IFRIC_OPT = 1;      ///< three-layer interfacial friction option 1 or 2
  double OW_IFRIC_FACTOR = 1.0;
  int32_t OW_MIX_OPT = 1;
  int32_t OW_VISC_OPT = 3;
  double INVERSION_CUT = 0.5;
  // Values kept where no path writes them.
  double GLO = 0.0, GLW = 0.0, CwO = 0.0, CwG = 0.0, CiG = 0.0, CwW = 0.0, CiOW = 0.0, UKH = 0.0;
  double OWMIX = 0.0;         ///< the face's dispersion weight before the call
};

struct FlowPattern3 {
  double GLO = 0.0, GLW = 0.0;  ///< level-gradient terms of the oil and water layers [m/s]
  double s = 0.0;               ///< stratification weight [-]
  double CwO = 0.0, CwG = 0.0, CwW = 0.0;  ///< wall coefficients of oil (or liquid), gas, water [1/m]
  double CiG = 0.0;             ///< gas-liquid interfacial coefficient [kg/m4]
  double CiOW = 0.0;            ///< oil-water interfacial coefficient [kg/m4]
  double UKH = 0.0;             ///< critical velocity of the surface [m/s]
  double xL = 0.0;              ///< 2 hL/D - 1 [-]
  int32_t OW_PATTERN = 0;       ///< the face's pattern copy, possibly set to 1
  double OWMIX = 0.0;           ///< the face's dispersion weight to store
  Farr<int32_t, REGIME_FLAGS> REGFLG;  ///< FLAG_SET where raised (2, 3, 7, 9..14), 0 elsewhere
  int32_t mix_calls = 0;        ///< oil-water mixings done (for the record of the path taken)
};

/// Stratified closure of one flat face. Branches: thin wetted-wall film (liquid fraction
/// below 0.06 and the film criterion), water-filled pipe, gas over oil, gas over water,
/// oil over water without gas, three layers. Kelvin-Helmholtz critical velocity
/// UKH = (1 - h/D) sqrt(drho g cos(theta) A_upper / (rho_upper S_i)), at least 0.01; weight
/// s = (3 - 2z) z^2 with z = clamp(2 - u/UKH, 0, 1). Density differences are floored at
/// 0.001 where divided by, and the water-filled pipe's oil thickness at 1e-6 D. The smooth
/// magnitude of a velocity difference is smooth_speed(); the bubble friction law
/// bubble_friction().
[[nodiscard]] FlowPattern3 FLOW_PATTERN3(const FlowPattern3In& in) noexcept;

/// |dv| + 0.025 exp(-|dv|/0.025): a speed difference that never reaches 0 [m/s].
[[nodiscard]] double smooth_speed(double dv) noexcept;
/// Friction factor of gas bubbles in a liquid: 16/Re below Re 1.38231745492105 (where the
/// two laws meet), else 14.9/Re^0.78.
[[nodiscard]] double bubble_friction(double Re) noexcept;

}  // namespace vtd::prep::closure
