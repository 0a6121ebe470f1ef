// Initialisation of a TEE (branch junction) or SEPAR (separator) component in the call
// that builds the network. Both are a short main line (cells 1..NCMAIN) with a side branch
// attached to the junction cell JCELL3: the side cell NCMAIN + 1 duplicates the junction
// cell, cells NCMAIN + 2..NCELL continue the branch. Faces: 1 the left end, NCMAIN + 1
// the right end, NCMAIN + 2 the first side-branch face, NCELL + 1 the side end.
#pragma once

#include <cstdint>

#include "components/init_context.h"

namespace vtd::components {

/// Pass 1: the three end records' columns, an adjacent pipe's adiabatic-wall marking, the
/// side cell built from the junction cell, the initial cell and face state with fluid
/// properties and flow-volume ratios, both levels equal, the end states published, the
/// junction cell's centre velocities in the side record, the end codes (junction numbers
/// of ends that meet non-boundary components into ioucol, the component's GEN.IOU column)
/// and the side backflow ratios. An end that meets a FILL or BREAK directly has no
/// junction variable: the flow through it stays at its old velocities, and a warning says
/// so once. Pass 2: the end records stamped as owned.
/// Errors: 70 a junction missing from the junction list; 54 a side-cell composition array
/// that cannot be allocated; 55 a record whose counts do not fit its cells and faces, or a
/// face without a positive flow-volume ratio.
void INIT_TEE(InitContext& cx, Fspan<int32_t> ioucol);

/// The separator is initialised as the tee is.
inline constexpr auto& INIT_SEPAR = INIT_TEE;

}  // namespace vtd::components
