// Initialisation of a VALVE component in the call that builds the network: a straight run
// of cells like a pipe, with one face, IVLOC, whose flow area and hydraulic diameter the
// valve model sets at every step from its tables.
#pragma once

#include <cstdint>

#include "components/init_context.h"

namespace vtd::components {

/// Pass 1: the valve tables checked, flow-volume ratios, the end records' columns, the
/// initial cell and face state with fluid properties, both levels equal (the predictor
/// velocities are not seeded from the face velocities), the end states published, the end
/// codes (junction numbers of ends that meet non-boundary components into ioucol(1..2)),
/// and the check that the valve face is one the valve model can act on. Pass 2: the end
/// records stamped as owned.
/// Errors: 80, 79, 81 a first, rate-factor or second valve table with more than 100 rows
/// (the first two also with abscissas that do not increase strictly); 70 a junction
/// missing from the junction list; 55 a record whose counts do not fit its cells and faces
/// or a face without a positive flow-volume ratio; 71 a valve face outside 1..NCELL + 1,
/// or an end face whose neighbour is not a BREAK.
void IVLVE(InitContext& cx, Fspan<int32_t> ioucol);

}  // namespace vtd::components
