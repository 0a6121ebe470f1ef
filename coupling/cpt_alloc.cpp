/*
 * Gives a component fresh records for n cells (property entries, and water records in three-phase
 * runs), n+1 faces and NFF entries. After a failure the other arrays are still allocated; the
 * first non-zero status is returned.
 */
#include "cpt.h"

namespace vtd {

int32_t CPT_CELL_ALLOC(int32_t n, CPTEL_T& component, int32_t nphase) noexcept {
  int32_t first_failure = 0;
  auto keep = [&first_failure](int32_t s) {
    if (s != 0 && first_failure == 0) first_failure = s;
    return s == 0;
  };
  const bool water = nphase == 3;

  // Fresh, zeroed records: nothing of cells the component held before survives.
  if (keep(component.CELLS.allocate(n > 0 ? n : 0))) {
    for (CPTCELL_T& cell : component.CELLS) {
      keep(cell.PROP.allocate(PROP_ENTRIES));
      if (water) keep(cell.PHASE3.allocate());
    }
  }
  // n cells have n+1 faces; a negative n gives none.
  const int32_t faces = n + 1 > 0 ? n + 1 : 0;
  if (keep(component.FACES.allocate(faces)) && water)
    for (CPTFACE_T& face : component.FACES) keep(face.PHASE3.allocate());
  keep(component.NFF.allocate(faces));
  return first_failure;
}

}  // namespace vtd
