// Stratified gas-liquid flow at a flat face: the level-gradient term, the stratified (or
// thin-film) wall friction factors and interfacial coefficient, and the weight with which
// the stratified model enters the face; and the log-law interfacial friction of the gas
// core in slug and annular flow on steep faces.
#pragma once

#include <cstdint>

#include "cpt.h"
#include "prep/closure/common.h"

namespace vtd::prep::closure {

/// The state of a flat face as the two-field momentum routine has assembled it.
struct LevelGradientState {
  double AG0 = 0.0, AGL = 0.0, AGR = 0.0;  ///< |sin| of the face and of its left and right neighbouring faces
  double ABAR = 0.0;        ///< face-average void [-]
  double AL = 0.0, AR = 0.0;  ///< comparison voids of the left and right sides [-]
  double AP = 0.0;          ///< clamped void alpha' [-]
  double VL1 = 0.0, VV1 = 0.0;  ///< old liquid and gas face velocities [m/s]
  double DL = 0.0, DR = 0.0;    ///< equivalent diameters of the two sides [m]
  double DXL = 0.0, DXR = 0.0;  ///< lengths of the two sides [m]
  double GL = 0.0, GR = 0.0;    ///< signed sin of the left and right neighbouring faces
  double COST = 1.0;        ///< cos of the face's inclination
  double R = 0.0;           ///< 2/(DXL + DXR) [1/m]
  double RHOL = 0.0, RHOG = 0.0;  ///< face liquid and gas densities [kg/m3]
  double UC = 0.0;          ///< critical gas velocity [m/s]
  double MUL = 0.0, MUG = 0.0;    ///< donor liquid and gas viscosities [Pa s]
  int32_t NFFK = 1;         ///< friction option of the face
  double FRICK = 0.0;       ///< FRIC of the face (the constant factor for option 0)
  double FAK = 0.0;         ///< flow area [m2]
  int32_t SEGOFF = 0;       ///< segment offset (0 from every caller)
  bool tee_first_face = false;  ///< the first face of a TEE or SEPAR (matters only with SEGOFF > 0)
  int32_t SIM_MODE = 1;     ///< 2: cooldown, no level term
  double DELT = 0.0;        ///< time step [s]
  double FIFG = 0.0;        ///< interfacial friction multiplier (>= 1: FIFG times the gas wall factor)
};

struct LevelGradient {
  double LEV = 0.0;   ///< level-gradient velocity term, already weighted by WS [m/s]
  double WS = 0.0;    ///< stratified weight [-]
  double FWL = 0.0;   ///< stratified liquid wall friction factor [-]
  double FWG = 0.0;   ///< stratified gas wall friction factor [-]
  double CS = 0.0;    ///< stratified interfacial coefficient [kg/m4]
  double UC = 0.0;    ///< the critical gas velocity as used, max(UC, 0.01) [m/s]
  int32_t REGFLG2 = 0;  ///< FLAG_SET: stratified layer
  int32_t REGFLG7 = 0;  ///< FLAG_SET: thin liquid film on the wall of a flat pipe
};

/// The thin film needs 1/Z < T, Z = (0.13/Y + 0.21 Y)^3.34 with Y = X^0.39 from the
/// Lockhart-Martinelli-type ratio X of the liquid and gas friction gradients, and T the
/// film Reynolds number times the gas inertia over gravity. As 0.13/Y + 0.21 Y is at least
/// 2 sqrt(0.13 x 0.21) = 0.33045 for every Y >= 0 (Y = 0 or Inf gives Inf), 1/Z never
/// exceeds 0.33045^-3.34 = 40.38: a T above this bound (with a margin far beyond the
/// round-off of the powers) has the film whatever X is, and X's two powers are not formed.
inline constexpr double THIN_FILM_DECIDED = 40.5;

/// Stratified (or thin-film) model of a flat face.
/// Level term: the difference of the two sides' liquid levels (STRAT_LEVEL_HEIGHT, each
/// side's void corrected for a steep neighbour) drives LEV = g cos(theta) dh DELT R,
/// only where the face and both neighbours have |sin| <= 0.01, none in cooldown
/// (SIM_MODE 2), limited to 0.5/(R DELT). Thin film when the film Reynolds number
/// exceeds the Lockhart-Martinelli-type limit (only for a liquid fraction below 0.06):
/// wetted fraction of the wall, film and gas wall factors, interfacial roughness from the
/// film thickness. Otherwise the stratified layer: segment geometry, Fanning factors of
/// the gas and the liquid on their hydraulic diameters, interfacial factor from the
/// wavy-surface law (wave_blend), kept in [fg, 6 fg], or FIFG fg for FIFG >= 1.
/// Weight: 1 while |ug| <= Uc, falling smoothly ((3 - 2t) t^2) to 0 at 2 Uc.
/// Density differences are floored at 1e-6 where divided by. A log-law solve that does not
/// converge (NaN scale) gives 0, which the bound [fg, 6 fg] turns into fg.
[[nodiscard]] LevelGradient LEVEL_GRADIENT2(const LevelGradientState& s) noexcept;
/// The same, with h the liquid level of the face-average void ABAR in the layer's pipe,
/// STRAT_LEVEL_HEIGHT(ABAR, layer_diameter(DL, DR, AGL, AGR)) [m], as a caller that has
/// already found it passes it on (the two-field closure judges the layer's stability on it).
[[nodiscard]] LevelGradient LEVEL_GRADIENT2(const LevelGradientState& s, double h) noexcept;

/// The pipe diameter a flat face's layer lies in [m]: the larger of the two sides'
/// equivalent diameters DL, DR, but the left one's next to a steep right neighbour
/// (|sin| AGR > 0.5) and else the right one's next to a steep left neighbour (AGL > 0.5):
/// the side next to a steep neighbour does not count.
[[nodiscard]] inline double layer_diameter(double DL, double DR, double AGL, double AGR) noexcept {
  if (AGR > 0.5) return DL;
  if (AGL > 0.5) return DR;
  return greater(DL, DR);
}

/// The gas core runs ahead of the film in the film's own direction (VL (VG - VL) > 0): it
/// shears the film forward and carries the droplets it tears off. Otherwise (gas against
/// the film, slower than a film it follows, or either at rest) the film drags the gas. The
/// two meet where gas and film move together and the interfacial force vanishes, so a
/// switch between them never makes the force jump, as one on the sign of the gas velocity
/// alone does under a stagnant gas pocket over a falling film.
[[nodiscard]] bool gas_ahead_of_film(double VG, double VL) noexcept;

/// Share of the liquid holdup that flows as the film when a fraction E of the liquid flow
/// is entrained: droplets travel with the gas, so they hold E VL/VG of the liquid where the
/// gas runs ahead of the film (VL/VG below 1), and E of it otherwise.
[[nodiscard]] double film_share(double VG, double VL, double E) noexcept;

/// Reynolds number of the gas core over the film (before the bounds of
/// STRAT_INTERFACE_FRICTION): the core shears the film with its speed relative to the film
/// (the gas speed in a core far faster than its film, the film's own under a stagnant
/// gas), and the entrained fraction E of the liquid adds its momentum.
[[nodiscard]] double core_reynolds(double D, double RHOG, double RHOL, double MUG, double VG, double VL,
                                   double E) noexcept;

struct InterfaceFriction {
  double F;      ///< interfacial friction factor, within [0.01, 2 max(1.2, 23.532 HDK)] [-]
  double REC;    ///< the core Reynolds number as clamped to [100, 1e6]
  double DELTA;  ///< the film fraction as floored at 0.001
};
/// Log-law interfacial friction factor of the gas core over a liquid film:
/// u' = A log10(X) + B with X = 4 Re_c/delta min(0.00258/D^2, 1) (at least 1.8e6 when
/// the gas runs ahead of the film), (A, B) by the liquid speed in the direction the gas
/// moves relative to it, blending from (3.04, -16.16) at 1 m/s to (6.33, -37.89) at 5 m/s;
/// F = 2 min(max(1/u'^2, 0.005), max(1.2, 23.532 D)). A NaN u' gives the floor 0.01.
/// @param HDK    hydraulic diameter [m]; @param REC core Reynolds number [-]
/// @param DELTA  film fraction [-]; @param VG, VL old gas and liquid velocities [m/s]
[[nodiscard]] InterfaceFriction STRAT_INTERFACE_FRICTION(double HDK, double REC, double DELTA, double VG,
                                                         double VL) noexcept;

namespace detail {
/// u' = A log10(X) + B, X raised by 1 % while |u'| <= 1e-4 (at most 10 times); 10 when
/// that search fails.
[[nodiscard]] double log_law_velocity(double A, double B, double X) noexcept;
}  // namespace detail

}  // namespace vtd::prep::closure
