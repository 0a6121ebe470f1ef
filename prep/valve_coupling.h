// Second preparation pass of a VALVE: the solved junction velocities onto its faces and
// its two end records.
#pragma once

#include <cstdint>

#include "prep/prep_context.h"

namespace vtd::prep {

/// The end-junction distribution of the pipe-like components for the current VALVE: its
/// cells are the main line (faces 1..NCELL+1) and it has no side junction. The solved
/// junction values, turned into the valve's direction, go onto the junction faces, their
/// responses (STCOEF) onto the other faces; the velocity rows of esl and esr are rewritten
/// from faces 2 and NCELL with the signs sl and sr, their backflow rows cleared. cl, cr:
/// the end codes IENDP. The first and last cell arguments are the valve's own (1, NCELL).
void VALVE_COUPLING(PrepContext& cx, END_STATE esl, END_STATE esr, double sl, double sr, int32_t ilo, int32_t ihi,
                    int32_t cl, int32_t cr);

}  // namespace vtd::prep
