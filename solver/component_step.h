// The solution step of one PIPE, VALVE, TEE or SEPAR component within an outer iteration:
// working copies of its end-state records, the junction velocities taken from the
// neighbour that decides a junction with the check that both sides agree on the junction
// geometry, the choice of the pass, and the publication of the component's end states.
#pragma once

#include <cstdint>

#include "end_state.h"
#include "solver/outer_work.h"

namespace vtd::solver {

/// The per-type entries on the current component of w.CPT. OUT_VALVE is OUT_PIPE and
/// OUT_SEPAR is OUT_TEE.
void OUT_PIPE(OUTER_WORK& w);
void OUT_TEE(OUTER_WORK& w);
inline void OUT_VALVE(OUTER_WORK& w) { OUT_PIPE(w); }
inline void OUT_SEPAR(OUTER_WORK& w) { OUT_TEE(w); }

/// The common step with last main-line cell m, end flags kl, kr and orientation signs sl,
/// sr of the left and right junctions.
void OUT_COMP(OUTER_WORK& w, END_STATE L, END_STATE R, int32_t m, int32_t nwall, int32_t kl, int32_t kr, double sl,
              double sr);

/// Quantities CHBD compares.
inline constexpr int32_t CHBD_FLOW_AREA = 1;
inline constexpr int32_t CHBD_HYDRAULIC_DIAMETER = 2;
inline constexpr int32_t CHBD_FRICTION_FACTOR = 3;
/// Relative difference of the two sides' junction geometry from which they disagree.
inline constexpr double CHBD_TOLERANCE = 1.0e-4;

/// Compares the component's own value a of a junction-face quantity with the neighbour's
/// value b at an end with flag `flag` (not at a FILL or BREAK end); 86 with three warnings
/// when they differ by a relative CHBD_TOLERANCE or more (absolute when a is 0), or when
/// either is not a number.
void CHBD(OUTER_WORK& w, int32_t kind, int32_t flag, double a, double b);

/// Chooses and runs the pass of the current component for the sweep CURCOMP.IPASS and
/// outer iteration GLB.OITNO, after filling the junction indices, rows and signs.
void SOLVE_COMP(OUTER_WORK& w, END_STATE L, END_STATE R, int32_t m, int32_t nwall);

}  // namespace vtd::solver
