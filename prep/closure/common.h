// Constants and the min/max pair shared by every closure of the step preparation.
//
// The closures keep the engine's own values of pi and gravity verbatim, so that a friction
// factor computed here matches the one the rest of the engine uses to the last digit.
#pragma once

#include <cmath>
#include <cstdint>

#include "min_max.h"

namespace vtd::prep::closure {

/// The engine's own pi (13 decimals), used wherever a closure needs pi.
inline constexpr double PI_ENGINE = 3.1415926535898;
/// 2 pi as the annular-film core perimeter writes it.
inline constexpr double TWO_PI_ENGINE = 6.2831853071796;
/// pi / 4 as the pipe-area formulas write it.
inline constexpr double QUARTER_PI_ENGINE = 0.78539816339745;
/// Standard gravity [m/s2].
inline constexpr double GRAVITY = 9.80665;
/// A face with |sin(inclination)| above this is steep: void-fraction map, no stratification.
inline constexpr double STEEP_SINE = 0.174;
/// A face whose FWALL or FWANN is at least this is closed to the momentum equations.
inline constexpr double BLOCKED_FRICTION = 1e20;
/// The value written into a friction word to close a separator outlet to one phase.
inline constexpr double BLOCK_MARK = 1.1e20;
/// Row 35 of an end state holds this exactly when the end is closed.
inline constexpr double CLOSED_END_MARK = 1e25;
/// Velocities (and liquid fractions) below this in magnitude count as zero.
inline constexpr double TINY_SPEED = 1.1e-10;

/// A regime flag word that is set (LOGICAL true); 0 is clear.
inline constexpr int32_t FLAG_SET = -1;

/// Contract shared by every closure: inputs are physical states (densities and diameters
/// positive, viscosities non-negative, fractions within [0, 1], finite speeds of either
/// sign); over such states no closure returns NaN or +-Inf, including the limits (no
/// liquid, no gas, equal densities, pure oil or pure water, counter-current liquids).
/// NaN policy: a NaN that reaches a floor, cap or clamp yields the bound (see below); a
/// branch test on NaN takes the branch named as the fallback in each closure's doc.
///
/// min and max with std::fmin/std::fmax semantics: a NaN argument yields the other one, so
/// a floor or a cap still holds when the quantity it guards is not a number. Every clamp
/// of the closures goes through these two.
[[nodiscard]] inline double lesser(double a, double b) noexcept { return fmin_inline(a, b); }
[[nodiscard]] inline double greater(double a, double b) noexcept { return fmax_inline(a, b); }

/// x clamped to [lo, hi] (lo first, then hi, each with the NaN rule above).
[[nodiscard]] inline double clamped(double x, double lo, double hi) noexcept { return lesser(greater(x, lo), hi); }

/// |x| with the sign of s, where s = 0 (of either sign) counts as positive.
[[nodiscard]] inline double with_sign_of(double x, double s) noexcept { return s >= 0.0 ? std::fabs(x) : -std::fabs(x); }

/// x^2.5, evaluated as sqrt(x) x x (the form the dispersion-viscosity law is fitted with).
[[nodiscard]] inline double pow_2_5(double x) noexcept { return std::sqrt(x) * x * x; }

/// The share of the line beyond a separator outlet that stands in the way of the phase the
/// outlet passes. An outlet is closed to one phase (its friction word holds the closing
/// mark), and the vessel lies on its left. Drawn from the vessel, the phase it passes leaves
/// the vessel's own layer (the gas from its top, the liquid from its bottom) and meets none
/// of the phase the outlet is closed to: no interfacial drag, and the share is 0. Pushed in
/// from the line (its donor the line, whose pressure stands above the vessel's), it moves
/// through the line's content, where the closed phase stands, held by the outlet: gas
/// bubbling back through the gas line's liquid, liquid falling back through the liquid
/// line's gas. Its drag on that standing phase, in the share of the line the phase fills,
/// is then all that holds it: nothing else does (no wall friction below a void of 0.9, and
/// the convection of a phase its donor does not hold counts for nothing), and a trace of it
/// gained the whole pressure difference over the face at every step, tens of thousands of
/// m/s in a minute. A line that holds none of the closed phase has nothing to hold the
/// inflow back. 0 on a face closed to no phase.
/// wg, wl: the donor weights of the gas and of the liquid (1: the left side, the vessel);
/// dP: the pressure of the line's side less the vessel's; line_void: the line side's void.
[[nodiscard]] inline double outlet_standing_share(double fwall, double fwann, double wg, double wl, double dP,
                                                  double line_void) noexcept {
  if (fwall >= BLOCKED_FRICTION) return wg == 0.0 && dP > 0.0 ? clamped(1.0 - line_void, 0.0, 1.0) : 0.0;
  if (fwann >= BLOCKED_FRICTION) return wl == 0.0 && dP > 0.0 ? clamped(line_void, 0.0, 1.0) : 0.0;
  return 0.0;
}

}  // namespace vtd::prep::closure
