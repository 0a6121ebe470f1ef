// Back-substitution of the stabiliser equations and the recovery of each cell's fractions
// from its new macroscopic densities (the second pass of the post-solution update).
#pragma once

#include <cstdint>
#include <initializer_list>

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

/// A cell holds its masses when each phase's volume at its density, AR/RO, is its fraction
/// within the smallest fraction the recovery resolves: such a cell keeps its fractions.
inline constexpr double HELD_VOLUME = 1.0e-6;

/// The largest gap over the phases between a phase's volume at its density, AR(2)/RO(2),
/// and its fraction at the new level: what the cell's state fails to hold of its masses (a
/// phase without a density holds nothing and fills nothing, or is off by 1).
[[nodiscard]] double volume_gap_2p(const CPTCELL_T& c) noexcept;
/// The same over gas, oil and water (water takes 1 - ALP - OILALP).
[[nodiscard]] double volume_gap_3p(const CPTCELL_T& c) noexcept;

/// Row r of a Newton block replaced by the equation sum of the variables `vars` = 0: a
/// variable held where it is (an energy row giving way to the temperature the step solved,
/// the mass row of an absent phase to its fraction).
template <int32_t N>
inline void hold(solver::Block<N>& a, solver::Block<N, 1>& b, int32_t r, std::initializer_list<int32_t> vars) noexcept {
  for (int32_t k = 1; k <= N; ++k) a(r, k) = 0.0;
  for (const int32_t v : vars) a(r, v) = 1.0;
  b(r, 1) = 0.0;
}

/// The Newton blocks of one cell (exposed for tests): residual b and matrix a at the
/// cell's current fractions.
void NEWTON_BLOCK_2P(const CPTCELL_T& c, int32_t zero_p_props, solver::Block5& a, solver::Rhs5& b) noexcept;
void NEWTON_BLOCK_3P(const CPTCELL_T& c, double k_water, int32_t zero_p_props, solver::Block6& a,
                     solver::Rhs6& b) noexcept;

/// The line written when a three-phase Newton block is singular.
inline constexpr const char* RZERO_LINE = "DIVIDE BY rzero IN B3SSTB";

}  // namespace vtd::post
