// The first pass of the hydraulic solution: in the first outer iteration of a step attempt
// every face of a component gets a first estimate of the new phase velocities and of their
// derivatives by the pressure difference across the face, from the linearised momentum
// equations of its phases (gas and liquid, and water in three-phase runs) on the old
// pressures, the face coefficients of the step preparation and the predictor velocities of
// the neighbouring faces. One face kernel serves both phase counts and both component
// forms (pipe-like: faces 1..N+1; TEE and SEPAR: faces 3, 1, 2 around the junction cell).
//
// A face whose system cannot be solved (a zero pivot, a zero determinant) or whose solution
// is not a finite number stores nothing: the attempt fails through ITER_ABORT_FLAG and is
// repeated with a smaller time step.
#pragma once

#include <cstdint>

#include "components/init_context.h"
#include "end_state.h"
#include "solver/choke.h"
#include "solver/outer_work.h"

namespace vtd::solver {

/// What the two-phase first passes need besides the work record: the cell property
/// evaluation and the scratch cell of the choked-flow limit (kept for the whole call).
struct FirstPassWork {
  components::CellProperties& PROPS;
  ChokeScratch CHOKE;
};

/// Two-phase first pass of a PIPE or VALVE (cells 1..m, faces 1..m + 1), with the
/// choked-flow limit where CHOKED_FLOW asks for it.
void FIRST_PASS_2PH(OUTER_WORK& w, FirstPassWork& fw, END_STATE L, END_STATE R, int32_t m);
/// The same for a TEE or SEPAR: faces 1 (left), 2 (right) and 3 (side) around cell 1.
void FIRST_PASS_2PH_SIDE(OUTER_WORK& w, FirstPassWork& fw, END_STATE L, END_STATE R, END_STATE S, int32_t m);
/// Three-phase first pass of a PIPE or VALVE.
void T31DS1(OUTER_WORK& w, END_STATE L, END_STATE R, int32_t m);
/// Three-phase first pass of a TEE or SEPAR.
void T31DS1_SIDE(OUTER_WORK& w, END_STATE L, END_STATE R, END_STATE S, int32_t m);

}  // namespace vtd::solver
