/*
 * Fills the current component's junction words from its GEN.IOU column, its system's row offset in
 * the stacked junction right-hand sides, and the orientation signs of its ends.
 */
#include "components/end_geometry.h"

#include <cstdlib>

namespace vtd::components {

void set_junction_words(CURCOMP_T& cur, const GEN_T& gen, const CPTEL_T& comp, END_STATE esl, END_STATE esr,
                        int32_t kl, int32_t kr) noexcept {
  const int32_t s = cur.ISYS();
  // The component's column is its system's first column plus its position within the system less
  // one; for example, SYSIOU(s) = 5 and ICSYS = 3 give column 7.
  const int32_t col = gen.SYSIOU(s) + cur.ICSYS() - 1;
  cur.JIDXL() = std::abs(gen.IOU(1, col));
  cur.JIDXR() = std::abs(gen.IOU(2, col));
  cur.JIDXS() = std::abs(gen.IOU(3, col));
  const int32_t off = system_row_offset(gen, s);
  cur.IROWL() = cur.JIDXL() + off;
  cur.IROWR() = cur.JIDXR() + off;
  cur.IROWS() = cur.JIDXS() + off;
  cur.SGNL() = end_sign(kl, esl(bd_row::SIGN));
  cur.SGNR() = end_sign(kr, esr(bd_row::SIGN));
  // The side record is read only where the neighbour owns the side junction.
  const bool side_owned_by_neighbour = is_tee_like(comp) && comp.IENDT(3) < 0;
  // A pipe or valve, or a tee that owns its side junction, keeps side sign 1.
  cur.SGNS() = side_owned_by_neighbour ? end_sign(comp.IENDT(3), gen.BD(bd_row::SIGN, comp.JCOL3())) : 1.0;
}

}  // namespace vtd::components
