// Fluid-to-wall heat-transfer coefficients of a segment's cells for the step, by the flow
// regime the face momentum left on each cell's left face.
#pragma once

#include <cstdint>

#include "cpt.h"

namespace vtd::prep {

/// What WALL_HTC reads of the run: the water flag, the simulation mode (2: cooldown, no
/// natural convection) and the step-limit flag of the segment preparation (non-zero: the
/// coefficients keep their values).
struct WallHtcRun {
  bool three_phase = false;
  int32_t sim_mode = 0;
  int32_t step_limit_flag = 0;
};

/// HIL and HIV [W/(m2 K)] (first word of each pair) and HTREG of cells first..last of
/// comp from the cell's old-level state and the means over its faces n and n + 1, then
/// floored at 100, relaxed towards and limited against the previous values; 0 for an
/// adiabatic wall. HTREG: 16 bubbly, else the sum of 2 stratified, 4 slug, 8 annular film;
/// 0 single phase. Nothing happens when nwall <= 0, last < first or the step-limit flag is
/// set. A coefficient that would not be finite keeps its previous value.
void WALL_HTC(CPTEL_T& comp, int32_t nwall, int32_t first, int32_t last, const WallHtcRun& run) noexcept;

}  // namespace vtd::prep
