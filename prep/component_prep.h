// The per-type preparation of the pipe-like components. In the first pass a component
// takes its neighbours' end states, has its cells and faces prepared (segment
// preparation), books its end-flow and wall-heat totals and publishes its end states; in
// the second pass it takes the solved junction velocities onto its faces and end records.
#pragma once

#include "prep/prep_context.h"

namespace vtd::prep {

void PIPE_PREP(PrepContext& cx);
/// TEE and SEPAR share one routine.
void TEE_PREP(PrepContext& cx);
inline void SEPAR_PREP(PrepContext& cx) { TEE_PREP(cx); }
void VALVE_PREP(PrepContext& cx);

/// Second pass of a PIPE, TEE or SEPAR: the solved junction velocities, turned into the
/// component's direction, onto the junction faces; their responses (STCOEF) added to the
/// other faces of the main line; the velocity rows of the end records rewritten and their
/// backflow rows cleared. ihi: last main-line cell; cl, cr: left and right end codes.
void JUNCTION_COUPLING(PrepContext& cx, END_STATE esl, END_STATE esr, int32_t ihi, int32_t cl, int32_t cr);
/// The same with the orientation signs of the two end records given (sl, sr) instead of
/// taken from GEN.VSI of the component's junction columns.
void JUNCTION_COUPLING(PrepContext& cx, END_STATE esl, END_STATE esr, double sl, double sr, int32_t ihi, int32_t cl,
                       int32_t cr);

}  // namespace vtd::prep
