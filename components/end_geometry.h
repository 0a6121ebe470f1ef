// Where a component's ends are, as every pass reads them: the cells of its main line, the
// side face of a tee or separator, and the junction words of its left, right and side ends
// (per-system junction index, row of the stacked junction right-hand sides, orientation
// sign). The step preparation, the outer iteration and the post-solution update fill the
// same words of CURCOMP from the same records; one definition keeps them from drifting.
#pragma once

#include <cstdint>
#include <string_view>

#include "cpt.h"
#include "end_state.h"
#include "gen.h"
#include "instance.h"

namespace vtd::components {

/// TEE and SEPAR: a main line with a side branch.
[[nodiscard]] inline bool is_tee_like(const CPTEL_T& comp) noexcept {
  return comp.CTYPE.view() == "TEE  " || comp.CTYPE.view() == "SEPAR";
}

/// PIPE, VALVE, TEE and SEPAR: the components whose cells hold the network's fluid (FILL
/// and BREAK hold a boundary's state, not part of the network's mass).
[[nodiscard]] inline bool holds_fluid(const CPTEL_T& comp) noexcept {
  const std::string_view t = comp.CTYPE.view();
  return t == "PIPE " || t == "VALVE" || is_tee_like(comp);
}

/// Cells of the main line, cells 1 .. main_cells: NCMAIN of a tee or separator, NCELL of a
/// pipe or valve. Its left end face is face 1, its right end face main_cells + 1.
[[nodiscard]] inline int32_t main_cells(const CPTEL_T& comp) noexcept {
  return is_tee_like(comp) ? comp.NCMAIN() : comp.NCELL;
}

/// Signed end flag of the left (end 1) or right (end 2) end: IENDT of a tee or separator,
/// IENDP of a pipe or valve.
[[nodiscard]] inline int32_t end_flag(const CPTEL_T& comp, int32_t end) noexcept {
  return is_tee_like(comp) ? comp.IENDT(end) : comp.IENDP(end);
}

/// The side face of a tee or separator: the face through which the side branch leaves the
/// junction cell JCELL3, face NCMAIN + 2 behind the main line's NCMAIN + 1 faces. The
/// passes take the side branch to be this one face: its velocities are the side end's,
/// exchanged with the neighbour through the side end record. That holds because the
/// builder gives every side branch one cell (NCELL = NCMAIN + 1), so that this face is
/// also the component's last face NCELL + 1, the side end.
[[nodiscard]] inline int32_t side_face(const CPTEL_T& comp) noexcept { return comp.NCMAIN() + 2; }

/// The sum of SYSNJ over the systems before system s: the row offset of its junctions in
/// the stacked junction right-hand sides.
[[nodiscard]] inline int32_t system_row_offset(const GEN_T& gen, int32_t s) noexcept {
  int32_t off = 0;
  for (int32_t m = 1; m < s; ++m) off += gen.SYSNJ(m);
  return off;
}

/// Orientation sign of an end with flag `flag` whose end record holds `record_sign` in its
/// sign row: -1 only where the neighbour owns the junction (a negative flag) and wrote its
/// record in the opposite direction, else 1.
[[nodiscard]] inline double end_sign(int32_t flag, double record_sign) noexcept {
  return flag < 0 && record_sign < 0.0 ? -1.0 : 1.0;
}

/// The junction words of the current component (CPT.CURRENT at position ICSYS of system
/// ISYS): JIDXL/R/S, the junction numbers of its ends within the system (its GEN.IOU
/// column, 0 towards a boundary); IROWL/R/S, the same plus the system's row offset; SGNL/R/S,
/// the orientation signs from the left and right end flags kl, kr with the records esl,
/// esr, and for a tee or separator from its side flag with the side end's GEN.BD column
/// (a pipe or valve: side sign 1).
void set_junction_words(CURCOMP_T& cur, const GEN_T& gen, const CPTEL_T& comp, END_STATE esl, END_STATE esr,
                        int32_t kl, int32_t kr) noexcept;

}  // namespace vtd::components
