// The cell update of the second pass of the post-solution update: back-substitution and
// cell recovery, wall heat conduction, the heat flows through the walls and the void
// change statistics of one component.
#pragma once

#include <cstdint>

#include "cpt.h"
#include "fvec.h"
#include "post/post_context.h"

namespace vtd::post {

/// 2 pi as the wall heat flows take it.
inline constexpr double TWO_PI = 6.2831853071796;

/// Checks the wall data of cells first .. last of comp (nwall wall nodes): every layer
/// below a cell's NWN needs DR, RMID and the node radius RWN positive and finite, a one-node
/// wall RWN(1) positive and finite, and NWN may not exceed nwall. Returns false after
/// storing 55 with a message naming the component and the first bad cell.
[[nodiscard]] bool WALL_DATA_OK(const CPTEL_T& comp, int32_t first, int32_t last, int32_t nwall,
                                const GLB_T& glb);

/// One implicit conduction step of length dt through the wall of a cell of a component
/// with nwall wall nodes (nwall >= 1): TWN from TWO, the fluid on the inside and the two
/// outside pairs. Nodes beyond the cell's NWN take TOL.
void WALL_CONDUCTION(CPTCELL_T& cell, int32_t nwall, double dt) noexcept;

/// Heat flows [W] of cells first .. last: into the walls from the fluid, and out of the
/// walls to the surroundings.
void WALL_HEAT_FLOWS(const Fvec<CPTCELL_T>& cells, int32_t first, int32_t last, int32_t nwall, double& q_in,
                     double& q_out) noexcept;

/// Void growth flags, ALPCHG extremes and the mixture density of cells first .. last.
void VOID_STATISTICS(CPTEL_T& comp, int32_t first, int32_t last, bool three_phase,
                     Farr<double, 4>& alpchg) noexcept;

/// The same for cell i alone.
void CELL_STATISTICS(CPTEL_T& comp, int32_t i, bool three_phase, Farr<double, 4>& alpchg) noexcept;

/// A component with an end beyond which lies another component (end flag 1 or -1), a
/// TEE's or SEPAR's side end included.
[[nodiscard]] bool JUNCTION_END(const CPTEL_T& comp, int32_t kendl, int32_t kendr) noexcept;

/// The back-substitution and cell recovery of the current component ahead of the rest of
/// its pass-2 work, for a component with a junction end (end flag 1 or -1, a TEE's side
/// included) in normal mode; returns whether it recovered the cells (false for the other
/// components, in repeat mode, or when the end words or the wall data do not hold, 55
/// then stored). The post pass recovers every such component of a system before any of
/// them takes its mass option, so that the end flows the options count through a junction
/// read the neighbour's cell as the stabiliser solved it, and not as the neighbour's
/// record held it the step before or as the neighbour's own option left it.
bool RECOVER_JUNCTION_CELLS(PostContext& cx, int32_t first, int32_t last, int32_t nwall, int32_t kendl,
                            int32_t kendr);

/// The per-component work of pass 2 (normal mode) or the property refresh (repeat mode).
/// Normal mode: the end flows (KEEP_END_FLOWS) and the mass option of SIM_MODE 2, 3, 4 (4
/// only while no pig is under way), the back-substitution and cell recovery, the wall, the
/// heat flows and the statistics. A component with a junction end (end flag 1 or -1, a
/// TEE's side included) takes its mass option after the cell recovery, the others before
/// the back-substitution. recovered: RECOVER_JUNCTION_CELLS has recovered the cells and
/// the caller has kept the end flows (the post pass does both for every component with a
/// junction end in normal mode); neither is done again.
void POST_CELLS(PostContext& cx, int32_t first, int32_t last, int32_t nwall, int32_t kendl, int32_t kendr,
                bool recovered = false);


}  // namespace vtd::post
