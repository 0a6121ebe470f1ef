// Services the pipe-like initialisers with more than one kind of end share: the end code
// of a component end (what lies beyond its junction) and the flow-volume ratio of each
// face, with the refusal of a face that has none.
#pragma once

#include <cstdint>

#include "components/init_context.h"

namespace vtd::components {

/// Cells no longer than this [m] give their face no flow-volume ratio.
inline constexpr double SHORTEST_CELL = 1.0e-10;

/// End codes of a component end: the component beyond it.
namespace end_code {
inline constexpr int32_t FILL = 0;      // an inflow boundary
inline constexpr int32_t BREAK = 2;     // a pressure boundary
inline constexpr int32_t EARLIER = -1;  // a non-boundary component earlier in GEN.ORDER
inline constexpr int32_t LATER = 1;     // a non-boundary component not earlier in GEN.ORDER
}  // namespace end_code

/// End code of the current component's end at junction `junction`: the component of the
/// junction's other row of GEN.JUN is classified as FILL, BREAK, or a component earlier
/// or later in GEN.ORDER than the current position of the initialisation. For the last
/// two the junction number is written into iou_entry (the end's GEN.IOU entry); a
/// boundary neighbour leaves it as it was. neighbour_position: the first position of the
/// neighbour in GEN.ORDER (NCOMP when it is not there).
/// The junction checks of the initialisation driver refuse a junction whose two rows
/// belong to one component, so a neighbour always exists; without one the code is
/// end_code::FILL (no junction variable) and the entry is not touched.
void JUNCTION_SIDE_CODE(int32_t& code, int32_t& neighbour_position, int32_t junction, int32_t& iou_entry,
                        const InitContext& cx);

/// Face i takes the volume-to-length ratio VOL/DX of cell i [m2] for every cell longer
/// than SHORTEST_CELL (shorter ones leave their face as it was); when the component has a
/// face beyond its last cell, that face takes the ratio of face NCELL. Needs NCELL >= 1.
void FILL_CELL_GEOMETRY(CPTEL_T& comp) noexcept;

/// Refuses the component's model with 55 (first error wins) and reports text naming it.
void REFUSE_COMPONENT(const CPTEL_T& comp, const GLB_T& glb, std::string_view text);

/// The wall-node arrays hold 15 nodes: true when comp's NWALL fits them; otherwise the
/// component is refused (55) with a message naming routine ("INIT_PIPE", ...).
bool WALL_NODES_FIT(const CPTEL_T& comp, const GLB_T& glb, std::string_view routine);

/// The step preparation divides by FAC: true when every face of comp has a positive one;
/// otherwise stores 55 (first error wins), reports the component, and returns false.
/// routine: the initialiser's name in the message ("INIT_TEE", ...).
bool FLOW_VOLUME_RATIOS_POSITIVE(const CPTEL_T& comp, const GLB_T& glb, std::string_view routine);

}  // namespace vtd::components
