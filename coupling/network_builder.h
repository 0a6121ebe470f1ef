// CDSINP, the network builder: turns the host's network description into the engine's
// components (FILL, BREAK, PIPE, TEE, SEPAR), numbers their junctions into the junction
// table GEN.JUN, builds their cells and faces, sets up the property source and orders
// each connected network for the solution.
//
// At every host call it copies the run settings of the host into the instance and brings
// the boundary components up to date; on the first call of an instance (GLB.INPUT_DONE
// false) it also numbers, builds and orders the whole network. Errors go to the
// process-wide status (first error wins) with their message.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "coupling/property_setup.h"
#include "instance.h"

namespace vtd::coupling {

/// Allocations a test may make fail: "boundary cells", "pipe cells", "tee cells" (the cell
/// arrays of the inlet and outlet, pipe, tee and separator builders), "ids" (GLB.IDARRAY
/// and GLB.MWARRAY), "composition" (the cell composition arrays). Empty for none.
struct BuildHooks {
  std::string_view fail_allocation;
};

/// The network builder: HOST_OPTIONS words, the instance blocks and the first element of
/// the host pipeline array.
void CDSINP(HOST_OPTIONS_T& opts, GLB_T& glb, GEN_T& gen, TAB_T& tab, CPT_T& cpt, void* array,
            PropertySetup& props, const BuildHooks& hooks = {});

/// The list of property table files for the 8-character base name: "B.TAB" in two-phase
/// runs, "B.TAB,B.TWB" in three-phase runs, blank-padded to 60 characters.
std::string table_file_list(std::string_view base, bool three_phase);

}  // namespace vtd::coupling
