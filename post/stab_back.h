// Back-substitution of the stabiliser equations and the recovery of each cell's fractions
// from its new macroscopic densities (the second pass of the post-solution update).
#pragma once

#include <cstdint>

#include "post/post_context.h"
#include "solver/block_solvers.h"

namespace vtd::post {

/// Two-phase: junction cells take the junction solution, swept cells add their influence
/// terms, then per cell the disappearance rules and a Newton step for ALPN on the mass rows
/// of the 5 x 5 block (the temperatures held); a cell whose state is then off its masses by
/// more than the volume tolerance fails the attempt.
void STAB_BACK_2P(PostContext& cx, int32_t last);
/// Three-phase: the same with water, the 6 x 6 block's mass rows moving ALPN and OILALPN
/// (the rows of absent phases giving way to their fractions), and the fractions
/// normalised at the end.
void B3SSTB(PostContext& cx, int32_t last);

/// The Newton blocks of one cell (exposed for tests): residual b and matrix a at the
/// cell's current fractions.
void NEWTON_BLOCK_2P(const CPTCELL_T& c, int32_t zero_p_props, solver::Block5& a, solver::Rhs5& b) noexcept;
void NEWTON_BLOCK_3P(const CPTCELL_T& c, double k_water, int32_t zero_p_props, solver::Block6& a,
                     solver::Rhs6& b) noexcept;

/// The line written when a three-phase Newton block is singular.
inline constexpr const char* RZERO_LINE = "DIVIDE BY rzero IN B3SSTB";

}  // namespace vtd::post
