// The two-field wall-friction routines: they visit a component's faces, gather the two
// sides of each face (cells of the component, or the end states of its neighbours) and
// store the face model's FWALL and FWANN into the face records.
#pragma once

#include <cstdint>

#include "cpt.h"
#include "prep/closure/wall_friction.h"

namespace vtd::prep {

/// A cell as one side of a face: its old-level state, its viscosities.
[[nodiscard]] closure::WallSide cell_side(const CPTCELL_T& cell) noexcept;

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

/// The segment preparation's constant-factor rule for a two-field component that is not a
/// SEPAR: faces first..last+1 of option 0 (a TEE passes its main line, so faces 1 and 2)
/// gain the constant factor FRIC at the face void 0.5 (alpha(left) + alpha(right)), where
/// a cell gives ALP(1) and an end state its old void (row 7) alpha_left_end or
/// alpha_right_end.
void constant_factor_faces2(CPTEL_T& comp, int32_t first, int32_t last, double alpha_left_end,
                            double alpha_right_end) noexcept;

/// The closed-end rule: FWANN of face first and of face last + 1 take CLOSED_END_MARK
/// where the end state's row 35 holds exactly that value.
void closed_end_markers(CPTEL_T& comp, int32_t first, int32_t last, double row35_left, double row35_right) noexcept;

}  // namespace vtd::prep
