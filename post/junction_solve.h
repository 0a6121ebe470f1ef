// The per-phase junction solve of one system, between the two passes of the post-solution
// update.
#pragma once

#include <cstdint>

#include "post/post_context.h"

namespace vtd::post {

/// Code and text of a failed pivot-vector allocation.
inline constexpr int32_t IAOL_ALLOCATION = 88;

/// Merges the marked rows of system s (n equations, right-hand side rows o .. o + n - 1)
/// into their rows, then per phase factorises the matrix once and solves for its mass and
/// energy right-hand sides, which take the solution. A marker naming a row outside 1..n
/// or the row itself, a singular matrix or a non-finite solution fails the step attempt
/// with a warning naming the system; a failed pivot-vector allocation stores 88. Returns
/// false on either.
[[nodiscard]] bool JUNCTION_SOLVE(PostContext& cx, int32_t s, int32_t o, int32_t n);

}  // namespace vtd::post
