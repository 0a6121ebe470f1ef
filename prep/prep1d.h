// The step preparation driver: every component of every connected network prepared for
// one step attempt in two passes, with the per-phase junction systems solved between them.
#pragma once

#include <cstdint>

#include "prep/prep_context.h"

namespace vtd::prep {

/// Text of the unrecognised-type message (code 16).
inline constexpr const char* PREP_TYPE_TEXT = "   *PREP*  COMPONENT TYPE NOT RECOGNIZED";

/// Pass 1 (each system: components, then its junction systems solved) and pass 2 (the
/// solutions taken onto the faces). Failures: RUNTIME_STATUS (16, 72, or a dispatched
/// routine's code), or cx.STEP_FAILED when a junction system is singular or its solution
/// not finite (then nothing of it is distributed).
void PREP1D(PrepContext& cx);

/// Solves the gas, liquid and (three-phase) water junction systems of system s, whose
/// right-hand-side rows are off + 1 .. off + n: the leading n x n blocks of GEN.AOV, AOL,
/// AOW. Returns false after reporting a failure (72, or a failed attempt).
bool solve_junction_systems(PrepContext& cx, int32_t s, int32_t off, int32_t n);

}  // namespace vtd::prep
