// The final pass of an outer iteration: the back-substitution of the solved junction
// pressure changes into the cells and faces of one component.
//
// The main pass leaves every cell's pressure change as its junction-independent part DP
// plus linear responses to the left, right and side junction changes, and the responses
// of the void fraction, temperatures and oil fraction to the pressure-difference changes
// across the cell's faces, in the cell's slot of OUTER_WORK.RESPONSES.
// The final pass combines them with the junction solution, moves the new-level state,
// limits and snaps it, updates the face velocities through their pressure-difference
// derivatives, keeps the phase-reversal bookkeeping and refreshes the cell properties at
// the new level. It raises the convergence measures of OUTER_WORK that HOUT tests.
//
// The two-phase and three-phase forms are one body; they differ at the points of the
// table in final_pass.cpp.
#pragma once

#include <cstdint>

#include "components/init_context.h"
#include "end_state.h"
#include "fvec.h"
#include "solver/outer_work.h"

namespace vtd::solver {

/// Final pass of the current component of w (CURCOMP as the component step filled it):
/// L and R its left and right end-state copies, x the junction solution (GEN.DVB; nothing
/// of it is read when n = 0, the system having no junction unknowns), m the last main-line
/// cell, nphase 2 or 3. props refreshes the phase properties of cells ICELL1..m at level 2.
/// A new pressure that is not positive and finite, or a fraction, temperature, pressure
/// change or velocity that is not finite, stores nothing of the cell or face, raises
/// ITER_ABORT_FLAG with one warning and ends the pass before the property refresh: the
/// attempt is repeated with a smaller step. So does a component whose words do not fit
/// its arrays.
void FINAL_PASS(OUTER_WORK& w, END_STATE L, END_STATE R, const Fvec<double>& x, int32_t n, int32_t m,
                int32_t nphase, components::CellProperties& props);

inline void FINAL_PASS_2PH(OUTER_WORK& w, END_STATE L, END_STATE R, const Fvec<double>& x, int32_t n, int32_t m,
                           components::CellProperties& props) {
  FINAL_PASS(w, L, R, x, n, m, 2, props);
}

inline void FINAL_PASS_3PH(OUTER_WORK& w, END_STATE L, END_STATE R, const Fvec<double>& x, int32_t n, int32_t m,
                           components::CellProperties& props) {
  FINAL_PASS(w, L, R, x, n, m, 3, props);
}

/// Smallest magnitude of a new velocity at a face with a flow area [m/s].
inline constexpr double VELOCITY_FLOOR = 1.2e-10;

}  // namespace vtd::solver
