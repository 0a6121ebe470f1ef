// Preparation of the cells and faces of one PIPE, VALVE, TEE or SEPAR for a step attempt:
// end-face velocity derivatives, donor-cell mixture velocities, cell-centre velocities,
// wall friction, the end flows of the step, the current-component record for the
// momentum routines, the face momentum and the wall heat transfer.
#pragma once

#include <cstdint>

#include "prep/prep_context.h"

namespace vtd::prep {

/// esl, esr: the caller's private copies of the left and right end states; cells ilo..ihi
/// (a TEE or SEPAR: its main cell, with the side face ihi + 2); friction: wall friction
/// when non-zero; nwall: wall nodes; cl, cr: end codes; dmdt (out): (left end flow -
/// right end flow) x DELT_ACCEPTED [kg], 0 on a repeated attempt; selector 2 sums both ends,
/// any other value the right end only; k: the left end's word of FLXEL, FLXEV, FLXEW (the
/// right end's is k + 1). Failures: RUNTIME_STATUS from the routines called; or, when a
/// donor mixture density is not a positive finite number, STEP_FAILED set and false
/// returned, with nothing after the mixture velocities done.
[[nodiscard]] bool SEGMENT_PREP(SegmentContext& sx, END_STATE esl, END_STATE esr, int32_t ilo, int32_t ihi, int32_t friction,
                  int32_t nwall, int32_t cl, int32_t cr, double& dmdt, int32_t selector, int32_t k);

}  // namespace vtd::prep
