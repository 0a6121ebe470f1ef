/*
 * Sets up the geometry and junction facts that the pipe-like initialisers share.
 * JUNCTION_SIDE_CODE finds the other row of a junction in GEN.JUN and classifies what lies beyond
 * it. FILL_CELL_GEOMETRY gives each face the flow-volume ratio of its cell. The check helpers
 * refuse a component through REFUSE_COMPONENT, which raises a status code and writes a fatal
 * message. They then return false, so the caller can end its pass at the first refusal.
 */
#include "components/junction_geometry.h"

#include <algorithm>
#include <cassert>
#include <string>

#include "base/messages.h"
#include "base/utilities.h"
#include "status.h"

namespace vtd::components {

void JUNCTION_SIDE_CODE(int32_t& code, int32_t& neighbour_position, int32_t junction, int32_t& iou_entry,
                        const InitContext& cx) {
  const GEN_T& gen = cx.GEN;
  const CPTEL_T& comp = cx.CPT.CPTEL(cx.CPT.CURRENT);
  // The scan is bounded by both the junction count (two rows per junction) and the columns GEN.JUN
  // actually holds, so a larger NJUN never reads past the table.
  const int32_t rows = std::min(2 * cx.GLB.NJUN, gen.JUN.cols());
  const int32_t ncomp = std::min(cx.GLB.NCOMP, gen.ORDER.size());
  for (int32_t k = 1; k <= rows; ++k) {
    if (gen.JUN(1, k) != junction || gen.JUN(2, k) == comp.NUMCMP) continue;
    const int32_t neighbour = gen.JUN(2, k);
    const int32_t type = gen.JUN(3, k);
    neighbour_position = cx.GLB.NCOMP;
    // The first match in ORDER wins. A neighbour that is absent keeps NCOMP, so it is classed
    // LATER unless POSITION exceeds NCOMP.
    for (int32_t p = 1; p <= ncomp; ++p)
      if (gen.ORDER(p) == neighbour) {
        neighbour_position = p;
        break;
      }
    if (type == interface::type_code::FILL)
      code = end_code::FILL;
    else if (type == interface::type_code::BREAK)
      code = end_code::BREAK;
    else
      code = neighbour_position < cx.POSITION ? end_code::EARLIER : end_code::LATER;
    if (code == end_code::EARLIER || code == end_code::LATER) iou_entry = junction;
    return;
  }
  // The driver's junction checks let no junction through whose rows are both this
  // component's (or that has one row only).
  assert(false && "a junction without a second component");
  code = end_code::FILL;
  neighbour_position = cx.GLB.NCOMP;
}

void FILL_CELL_GEOMETRY(CPTEL_T& comp) noexcept {
  for (int32_t i = 1; i <= comp.NCELL; ++i) {
    const CPTCELL_T& c = comp.CELLS(i);
    // Cells too short to divide by are skipped, and their face keeps its earlier FAC.
    // FLOW_VOLUME_RATIOS_POSITIVE later rejects that FAC if it is not positive.
    if (c.DX > SHORTEST_CELL) comp.FACES(i).FAC = c.VOL / c.DX;
  }
  // The face beyond the last cell has no cell of its own, so it repeats the ratio of face NCELL.
  if (comp.FACES.size() > comp.NCELL) comp.FACES(comp.NCELL + 1).FAC = comp.FACES(comp.NCELL).FAC;
}

void REFUSE_COMPONENT(const CPTEL_T& comp, const GLB_T& glb, std::string_view text) {
  status::raise(status::MODEL_DEFINITION);
  interface::WRITE_MESSAGE(interface::SEVERITY_FATAL, text, 4, glb, comp.CTYPE.view(), comp.NUMCMP);
}

bool WALL_NODES_FIT(const CPTEL_T& comp, const GLB_T& glb, std::string_view routine) {
  if (comp.NWALL <= WALL_NODES) return true;
  REFUSE_COMPONENT(comp, glb, " *" + std::string(routine) + "*MORE THAN 15 WALL NODES");
  return false;
}

bool FLOW_VOLUME_RATIOS_POSITIVE(const CPTEL_T& comp, const GLB_T& glb, std::string_view routine) {
  for (const CPTFACE_T& f : comp.FACES)
    if (!(f.FAC > 0.0)) {
      REFUSE_COMPONENT(comp, glb, " *" + std::string(routine) + "*FACE WITHOUT POSITIVE VOLUME/LENGTH RATIO");
      return false;
    }
  return true;
}

}  // namespace vtd::components
