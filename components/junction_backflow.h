// Backflow through the side branch of a tee or separator.
//
// Flow that enters the junction cell backwards through the side branch must leave it
// through one of the two main-line faces of that cell. Per phase and main-line face the
// inflow ratio is the side donor's mass per unit velocity (macroscopic density times the
// side face's area) over the junction cell's mass per unit velocity at that face. The
// initialisation computes the ratios once; the post-solution update again on every step.
#pragma once

#include "cpt.h"
#include "end_state.h"
#include "glb.h"

namespace vtd::components {

/// Liquid and water ratios need a junction-cell macroscopic density of at least this [kg/m3].
inline constexpr double BACKFLOW_LIQUID_DENSITY_FLOOR = 0.001;
/// Gas ratios need at least this [kg/m3].
inline constexpr double BACKFLOW_GAS_DENSITY_FLOOR = 1.0e-5;
/// A main-line face with less flow area than this [m2] takes no backflow.
inline constexpr double BACKFLOW_AREA_FLOOR = 1.0e-8;

/// Inflow ratios BFL1, BFV1 (left face of the junction cell JCELL3), BFL2, BFV2 (its
/// right face) and, in three-phase runs, BFW1, BFW2 of the tee or separator comp, from
/// the new velocities, predictor velocities and macroscopic densities of the state.
/// The donor of the side face NCMAIN + 2 is the cell behind it, or the side record (rows
/// 5, 4, 86) when that face is the side end; a phase counts only while both its new and
/// predictor velocities there flow into the junction cell. The gas ratios are capped so
/// that the side inflow cannot exceed what the main faces carry away.
/// When the junction cell is the first main-line cell the left record gets the inflow
/// terms (rows 39, 40, 55) and transport terms (rows 20, 21, 58); when it is the last, the
/// right record gets them; a record is written only there. Only THREE_PHASE is read from glb.
/// No condition is reported: the area and density floors keep every division defined.
void JUNCTION_BACKFLOW_COEF(END_STATE left, END_STATE right, END_STATE side, const GLB_T& glb,
                            CPTEL_T& comp) noexcept;

}  // namespace vtd::components
