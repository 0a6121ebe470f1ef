// Stabiliser elimination: the first pass of the post-solution update.
//
// With the new face velocities known, each phase's macroscopic mass and energy densities
// obey implicit donor-cell transport equations written as corrections of the densities
// that the new primitive state gives (B):
//   VOL Y_j + flux_j(Y) = VOL B_j + flux_j(Y_old).
// Per component the interior cells are eliminated along the line (a tridiagonal sweep),
// the junction cells' equations become rows of the per-phase junction systems, and every
// swept cell keeps its partial solution and its influence coefficients for the
// back-substitution.
#pragma once

#include <cstdint>

#include "end_state.h"
#include "post/post_context.h"

namespace vtd::post {

/// The elimination of the current component (cells 1 .. last, last = NCELL or KSIDE),
/// left and right end records as copies of their GEN.BD columns (the side one read from
/// GEN.BD), sl and sr the junction signs. Then the end-state refresh of the component.
void STAB_ELIM(PostContext& cx, END_STATE left, END_STATE right, double sl, double sr, int32_t last,
               int32_t kendl, int32_t kendr);

/// The merge marker of a row that describes the same cell as row k.
[[nodiscard]] inline double merge_marker(int32_t k) noexcept { return (k + 0.01) * 1.0e30; }

}  // namespace vtd::post
