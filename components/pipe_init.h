// Initialisation of a PIPE component in the call that builds the network, and the
// helpers the pipe-like initialisers share: the junction look-up and the stamping of the
// end records with their owner (for a straight run of cells, its whole second pass).
#pragma once

#include <cstdint>

#include "components/init_context.h"
#include "end_state.h"

namespace vtd::components {

/// Pass 1: flow-volume ratios, the end records' columns, the initial cell and face state
/// with fluid properties, both levels equal, the end states published, and the end codes
/// with the junction numbers of the ends that meet non-boundary components written into
/// ioucol (the component's GEN.IOU column). Pass 2: the end records stamped as owned.
void INIT_PIPE(InitContext& cx, Fspan<int32_t> ioucol);

/// Stamps both records as owned by the current component of cpt (row 37), clears row 26
/// and gives each the length of the cell behind it (cell first behind left, cell last
/// behind right; left first, so a record passed twice ends with the length of cell last).
/// code1, code2: the caller's end codes, not used.
void SET_END_BOUNDARY(END_STATE left, END_STATE right, int32_t first, int32_t last, int32_t code1, int32_t code2,
                      const CPTEL_T& comp, const CPT_T& cpt) noexcept;

/// Pass 2 of a component that is one straight run of cells (PIPE, VALVE): SET_END_BOUNDARY
/// on its two end records (GEN.BD columns JCOL(1), JCOL(2)) with cells 1 and NCELL and the
/// end codes IENDP.
void STAMP_RUN_ENDS(InitContext& cx) noexcept;

/// Position (1-based) of the first of list(1..n) equal to value. When there is none, or
/// n < 1, stores 70 unless a code is stored, reports the junction problem for the current
/// component and returns -1.
int32_t JFIND(const Fvec<int32_t>& list, int32_t value, int32_t n, const GLB_T& glb, const CPT_T& cpt);

}  // namespace vtd::components
