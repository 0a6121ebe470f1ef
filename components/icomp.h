// The component initialisation driver: checks the junction table the network builder
// left, lists the internal junctions with their orientation signs, visits every component
// twice in solution order handing each to the initialiser of its type, and numbers the
// junction equations of each connected network.
#pragma once

#include <cstdint>

#include "components/init_context.h"

namespace vtd::components {

/// The run driver's entry: takes the host's flash address, refuses a non-zero one (the
/// host's flash procedure passes no properties back), and runs ICOMP on the instance's
/// blocks. input_done_at_setup: INPUT_DONE as the set-up pass found it, before the network
/// builder ran (false only in the call that builds the network). options: the host option
/// words (the junction-row counter NJUNROW is advanced; the phase-change option is read).
void ICOMP_HOST(HOST_OPTIONS_T& options, CURCOMP_T& CURCOMP, GLB_T& GLB, GEN_T& GEN, TAB_T& TAB, CPT_T& CPT,
                bool input_done_at_setup, CellProperties& props, ComponentInitialisers& initialisers);

/// The driver itself, on the shared state of cx. Errors through RUNTIME_STATUS.
void ICOMP(InitContext& cx);

/// Replaces the junction numbers in the GEN.IOU columns of system s by the system's
/// equation indices 1..SYSNJ(s) (in order of first appearance in the left and right rows,
/// column by column) and sets SYSNJ(s); a side-end number that no left or right end of the
/// system carries becomes 0. Columns that already hold equation indices map onto
/// themselves.
void JUNCTION_RENUMBER(GEN_T& gen, int32_t s);

}  // namespace vtd::components
