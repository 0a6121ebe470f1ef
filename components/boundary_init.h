// Start-of-call initialisation of the boundary components: the FILL (inflow boundary)
// and the BREAK (pressure boundary), each one cell between its junction face (face 1)
// and its outer face (face 2).
#pragma once

#include <cstdint>
#include <optional>

#include "components/init_context.h"
#include "cpt.h"
#include "gen.h"
#include "glb.h"

namespace vtd::components {

/// FILL initialisation, called for every FILL in both passes of ICOMP. Pass 1 finds the
/// junction column, completes the cell from the neighbour's end cell and, on a fresh
/// start, sets the initial flow integrals, void fraction, properties and face velocities
/// from the mass flow; both passes publish the FILL's end state. Errors (68, 69, 70, and
/// 55 for a FILL that cannot carry a velocity) through RUNTIME_STATUS.
void IFILL(InitContext& cx);

/// BREAK initialisation, both passes of ICOMP. Pass 1 finds the junction column,
/// completes the geometry and, on a fresh start, takes the neighbour's junction-face
/// velocities, the boundary values from the tables at the problem time, and a cell state
/// made of the neighbour's state for phases flowing into the BREAK and the boundary
/// values for phases leaving it. Errors (67, 70) through RUNTIME_STATUS.
void IBRK(InitContext& cx);

/// First word in GEN.CNTL of the signal variable whose identifier equals id exactly (the
/// identifier word compared as a real), searched in slot order up to the first empty
/// slot; nothing when there is none.
std::optional<int32_t> FIND_FILL_SIGNAL(const GEN_T& gen, int32_t id) noexcept;

/// Starting value of integrated boundary flow `which` (1..4) for component index icur;
/// 0 for a component index beyond the 99 entries.
[[nodiscard]] double initial_flow_sum(const GLB_T& glb, int32_t which, int32_t icur) noexcept;

/// Tables of a FILL of type iftype that the FILL models read, all checked with TABLE_USABLE
/// for the row count nftab. False when one of them is unusable.
[[nodiscard]] bool FILL_TABLES_USABLE(const CPTEL_T& comp, bool three_phase) noexcept;

}  // namespace vtd::components
