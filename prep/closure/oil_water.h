// Oil-water mixing: the effective properties of two liquids that travel partly or wholly
// as one dispersion.
#pragma once

#include <cstdint>

#include "prep/closure/common.h"

namespace vtd::prep::closure {

/// Effective viscosity of an oil-water dispersion at water cut c [Pa s]. Away from phase
/// inversion the continuous phase's viscosity rises with the dispersed share as
/// mu / (1 - phi)^2.5 (H. C. Brinkman, J. Chem. Phys. 20 (1952) 571): water continuous
/// (c > hi) muW / c^2.5, oil continuous (c < lo) muO / (1 - c)^2.5, and a linear blend
/// across the inversion band lo = max(0, 0.99 cut), hi = min(1, 1.01 cut).
/// Each term of the blend is evaluated only where its weight is non-zero, and a band of
/// zero width (cut 0) takes the oil-continuous value at c <= lo, so the pure-oil and
/// pure-water ends (c = 0 with cut 0, c = 1 with cut >= 1/1.01) give muO and muW.
/// @param c    water cut, water share of the liquid [-], within [0, 1]
/// @param mu_o, mu_w  oil and water viscosities [Pa s]
/// @param INVERSION_CUT  water cut of phase inversion [-], within [0, 1]; NaN makes the band [0, 1]
/// A NaN cut c propagates.
[[nodiscard]] double dispersion_viscosity(double c, double mu_o, double mu_w, double INVERSION_CUT) noexcept;

struct OilWater {
  double rho_o, rho_w;  ///< densities carrying the blended momentum flux [kg/m3]
  double mu_o, mu_w;    ///< the one effective liquid viscosity, twice [Pa s]
  double vO, vW;        ///< blended signed velocities [m/s]
  double w;             ///< dispersion weight as the viscosity option leaves it [-]
};
/// Properties of oil and water for a dispersion weight w (0 separate layers, 1 one fully
/// mixed liquid). Velocities below 1.1e-10 in magnitude are raised to 1.1e-10 keeping
/// their sign (0 counts as positive). Each liquid's velocity moves towards the
/// mass-weighted liquid velocity vm with weight w, its density so that its momentum flux
/// rho v blends the same way; a blended velocity below 1.1e-10 in magnitude is raised
/// like the inputs, so counter-current liquids give finite (if large) densities. Without
/// liquid (|1 - alpha_g| < 1.1e-10) only the common velocity and the cut-weighted
/// viscosity are set. OW_VISC_OPT 1 forces w to 0 and 2 to 1 for the viscosity (after the
/// blend); the viscosity is w mu_d + (1 - w) (c muW + (1 - c) muO) with mu_d from
/// dispersion_viscosity of the incoming viscosities.
/// @param c  water cut [-]; @param w dispersion weight [-]
/// @param OW_VISC_OPT  1 volume-weighted viscosity, 2 dispersion viscosity, other: by w
/// @param INVERSION_CUT water cut of phase inversion [-]
/// NaN inputs propagate into the results that depend on them.
[[nodiscard]] OilWater OIL_WATER_MIX(double rho_o, double rho_w, double mu_o, double mu_w, double alpha_g,
                                     double alpha_o, double vO, double vW, double c, double w, int32_t OW_VISC_OPT,
                                     double INVERSION_CUT) noexcept;

}  // namespace vtd::prep::closure
