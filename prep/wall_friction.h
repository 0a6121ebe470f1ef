// The wall-friction routines: they visit a component's faces, gather the two sides of each
// face (cells of the component, or the end states of its neighbours) and store the face
// model's FWALL and FWANN (three phases: and the clearing of FWWAT) into the face records.
// The segment preparation then applies its two rules, the constant-factor faces and the
// closed-end markers.
#pragma once

#include <cstdint>

#include "cpt.h"
#include "end_state.h"
#include "glb.h"
#include "prep/closure/wall_friction.h"

namespace vtd::prep {

/// A cell as one side of a face: its old-level state, its viscosities and, when the cell
/// has a water record, its oil fraction, water density and water viscosity.
[[nodiscard]] closure::WallSide cell_side(const CPTCELL_T& cell) noexcept;

/// An end state (a GEN%BD column, END_STATE_ROWS long) as one side of a face: the
/// neighbour's end cell as it left it, void, densities and oil fraction at its new level.
/// Marked as an end, so that an end without liquid (or water) viscosity borrows the
/// viscosities of the segment's cell next to it.
[[nodiscard]] closure::WallSide end_side(const END_STATE& es) noexcept;

/// Two-field PIPE and VALVE: faces 1..nseg+1 of the component, face i between cell i - 1
/// and cell i, the left end state left of face 1 and the right end state right of face
/// nseg + 1. Standard form loss for options -1 to -89, specified loss for -90 and below
/// (-91 smooth, -92 and below on the roughness of the neighbouring face: face 2 for face
/// 1, otherwise face i - 1).
void WALL_FRICTION2(CPTEL_T& comp, const closure::WallSide& left, const closure::WallSide& right,
                    int32_t nseg) noexcept;

/// Two-field TEE and SEPAR: face 1 (left end state, cell 1), face 2 (cell 1, right end
/// state) and the side face 3 (cell 1, side end state), without form losses. A SEPAR's
/// outlets are then closed to one phase each: FWALL of face 2 and FWANN of face 3 take
/// the blocking marker.
void BRANCH_FRICTION2(CPTEL_T& comp, const closure::WallSide& left, const closure::WallSide& right,
                      const closure::WallSide& side, bool separ) noexcept;

/// Three-phase PIPE and VALVE: the faces and sides of WALL_FRICTION2, the standard form
/// loss for every negative option, the liquid a mixture of oil and water by the options
/// OW_VISC_OPT and INVERSION_CUT. FWWAT of a face above a void of 0.9 is cleared; on other
/// faces it is left as it was. Every face and cell has its water record.
void WALL_FRICTION3(CPTEL_T& comp, const closure::WallSide& left, const closure::WallSide& right, int32_t nseg,
                    const GLB_PHASE3_T& opts) noexcept;

/// Three-phase TEE: faces 1, 2 and 3 with the sides of BRANCH_FRICTION2, no form losses.
void WALL_FRICTION3_TEE(CPTEL_T& comp, const closure::WallSide& left, const closure::WallSide& right,
                        const closure::WallSide& side, const GLB_PHASE3_T& opts) noexcept;

/// Three-phase SEPAR: face 1 only (left end state, cell 1), no form loss; then the outlets
/// are closed: FWALL and FWWAT of face 2 (the gas outlet passes no liquid) and FWANN of
/// face 3 (the liquid outlet passes no gas) take the blocking marker. The right and side
/// end states are not read; they are taken so that the SEPAR is called like the TEE.
void WALL_FRICTION3_SEPAR(CPTEL_T& comp, const closure::WallSide& left, const closure::WallSide& right,
                          const closure::WallSide& side, const GLB_PHASE3_T& opts) noexcept;

/// The segment preparation's constant-factor rule for a two-field component that is not a
/// SEPAR: faces first..last+1 of option 0 (a TEE passes its main line, so faces 1 and 2)
/// gain the constant factor FRIC at the face void 0.5 (alpha(left) + alpha(right)), where
/// a cell gives ALP(1) and an end state its old void (row ALP_OLD).
void constant_factor_faces2(CPTEL_T& comp, int32_t first, int32_t last, const END_STATE& left,
                            const END_STATE& right) noexcept;

/// The same rule in a three-phase run: faces first..last+1 of option 0 take FWALL, FWANN
/// and FWWAT of 0.01 whatever FRIC holds.
void constant_factor_faces3(CPTEL_T& comp, int32_t first, int32_t last) noexcept;

/// Row of an end state that holds CLOSED_END_MARK when the end is closed: a closed end
/// leaves the marker in its copy of the gas predictor velocity.
inline constexpr int32_t CLOSED_END_ROW = bd_row::VVT_COPY;

/// The closed-end rule: FWANN of face first and of face last + 1 take CLOSED_END_MARK
/// where the end state's CLOSED_END_ROW holds exactly that value.
void closed_end_markers(CPTEL_T& comp, int32_t first, int32_t last, const END_STATE& left,
                        const END_STATE& right) noexcept;

}  // namespace vtd::prep
