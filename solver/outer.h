// One outer iteration over every connected network (system): the assembly sweep with the
// junction pressure solve of each system, then the back-substitution sweep; and the visit
// of one system's components, which handles the FILL and BREAK boundaries itself.
#pragma once

#include <cstdint>

#include "solver/outer_work.h"

namespace vtd::solver {

/// One outer iteration: the sweep of Pass::FIRST (first and main passes, then each system's
/// junction pressure solve (M - I) x = b into its rows of GEN.DVB), then the sweep of
/// Pass::SECOND (final passes).
/// Resets GLB.DPREL_ITER and raises it after every component. 84 when the pivots cannot be
/// had. A singular junction system or a solution that is not finite writes nothing, raises
/// ITER_ABORT_FLAG with one warning naming the system and ends the iteration without the
/// second sweep; so does an ITER_ABORT_FLAG raised by a pass in the first.
void OUTER(OUTER_WORK& w);

/// Visits GEN.ORDER positions ORDER_FIRST..ORDER_LAST in the sweep CURCOMP.IPASS: each
/// PIPE, TEE, SEPAR or VALVE goes to its component step; BREAK and FILL take their cell
/// state from the neighbour and publish their end state. 17 for any other type. In sweep 0
/// the visit stops at the component whose first or main pass raised ITER_ABORT_FLAG.
void OUT1D(OUTER_WORK& w);

/// Solves system s (n = SYSNJ(s)) after its assembly; false when the attempt cannot go on
/// (a code is stored, or ITER_ABORT_FLAG is raised).
bool SOLVE_SYSTEM(OUTER_WORK& w, int32_t s);

}  // namespace vtd::solver
