// Compositional interphase mass transfer of a cell (fluids described by chemical
// components, properties from the handler library).
//
// Each component's liquid mass is pulled towards the liquid mass it would have if the
// cell's overall composition were flashed at the cell's new pressure and temperature, at a
// rate set by the gas-liquid interfacial area of the cell and the relative velocity of the
// phases. The area is assembled from per-face terms (dispersed bubbles, Taylor bubbles or
// slugs, the stratified interface, the annular film and its droplets) chosen by the
// flow-regime flags and blended by the pattern weights the step preparation left on the
// cell's two faces.
#pragma once

#include <cstdint>

#include "cpt.h"
#include "solver/outer_work.h"

namespace vtd::solver {

/// Fills the cell's interfacial area AINT and per-component transfer rates CONCWORK
/// (kg/s, liquid to gas) from its faces f1 (ahead) and f2 (behind) and the gas (gv1, gv2)
/// and liquid (gl1, gl2) mass fluxes at those faces (kg/m2/s); returns the mass passing
/// from the liquid to the gas over the step, DELT x the sum of the rates. Rates only when
/// GLB.NSTREAM is 2; a K-factor request that fails (non-zero status, a K-factor that is not
/// finite, no vapour fraction) gives the cell no transfer.
double COMP_MASS_TRANSFER(OUTER_WORK& w, CPTCELL_T& cell, const CPTFACE_T& f1, const CPTFACE_T& f2, double gv1,
                          double gv2, double gl1, double gl2);

/// Taylor-bubble void: the root t of (1 - t^2) sqrt(1 - t) = x by Newton's method from
/// 1 - (x/2)^(2/3), at most 8 updates, tolerance 5e-7 on the residual.
[[nodiscard]] double taylor_void_root(double x) noexcept;
/// Annular film: the root y of y - y0 - C y^-0.49 = 0 by Newton's method from y0, at most 8
/// updates, tolerance 5e-7 on the residual.
[[nodiscard]] double film_root(double y0, double C) noexcept;

}  // namespace vtd::solver
