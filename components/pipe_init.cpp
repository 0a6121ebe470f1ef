/*
 * Initialises a PIPE component in two passes chosen by cx.PASS. The first pass validates the
 * record sizes and face ratios, then looks up both end columns with JFIND. It then initialises the
 * cells and their fluid properties, makes both time levels equal, publishes the end states and
 * classifies both ends. The second pass only stamps the end records as owned. Every failing check
 * has already raised a status and written a message, so pass1 simply returns.
 */
#include "components/pipe_init.h"

#include <algorithm>

#include "components/cell_init.h"
#include "components/end_state_exchange.h"
#include "components/junction_geometry.h"
#include "components/level_copy.h"
#include "base/messages.h"
#include "base/utilities.h"
#include "status.h"

namespace vtd::components {

namespace {

using interface::SEVERITY_FATAL;
using interface::WRITE_MESSAGE;

/// The records the initialisation indexes must have the sizes the counts give: the step
/// preparation and every later pass rely on the same sizes.
bool shape_fits(const GLB_T& glb, const CPTEL_T& comp) {
  if (!WALL_NODES_FIT(comp, glb, "INIT_PIPE")) return false;
  // The counts must match exactly, because COMP_LEVEL_COPY walks NCELLA records and the face loops
  // below walk NCELL + 1 faces.
  if (comp.NCELL < 1 || comp.NCELLA != comp.NCELL || comp.CELLS.size() != comp.NCELL ||
      comp.FACES.size() != comp.NCELL + 1) {
    REFUSE_COMPONENT(comp, glb, " *INIT_PIPE*CELL COUNT DIFFERS FROM CELL RECORDS");
    return false;
  }
  return true;
}

void pass1(InitContext& cx, Fspan<int32_t> ioucol) {
  CPTEL_T& comp = cx.current();
  GLB_T& glb = cx.GLB;
  GEN_T& gen = cx.GEN;
  const bool three_phase = cx.three_phase();
  if (!shape_fits(glb, comp)) return;

  FILL_CELL_GEOMETRY(comp);
  if (!FLOW_VOLUME_RATIOS_POSITIVE(comp, glb, "INIT_PIPE")) return;

  // JFIND returns -1 after reporting, so a negative column ends the pass before any record is
  // indexed with it.
  comp.JCOL(1) = JFIND(gen.JSEQ, comp.JUNL, glb.NJUN, glb, cx.CPT);
  if (comp.JCOL(1) < 0) return;
  comp.JCOL(2) = JFIND(gen.JSEQ, comp.JUNR, glb.NJUN, glb, cx.CPT);
  if (comp.JCOL(2) < 0) return;

  INIT_CELLS(1, comp.NCELL, comp.NWALL, comp, glb);
  for (int32_t k = 1; k <= cflux::END_FLUX_WORDS; ++k) {
    comp.FLXEV(k) = 0.0;
    comp.FLXEL(k) = 0.0;
    // PHASE3 is dereferenced only in three-phase runs.
    if (three_phase) comp.PHASE3->FLXEW(k) = 0.0;
  }
  INIT_CELL_PROPS(comp.NCELL, cx);
  // INIT_CELL_PROPS reports failure only through status, so the check comes before its properties
  // are used.
  if (status::failed()) return;

  // The predictor velocities start at the new-level velocities. The iterate copy below then stores
  // the same values in their second slots.
  for (int32_t i = 1; i <= comp.NCELL + 1; ++i) {
    CPTFACE_T& f = comp.FACES(i);
    f.VLT(1) = f.VL(2);
    f.VVT(1) = f.VV(2);
    if (three_phase) f.PHASE3->VWT(1) = f.PHASE3->VW(2);
  }
  COMP_LEVEL_COPY(false, true, cx.CPT, three_phase);
  // The old-level ALP is set from ALPST after the copy. Doing it before the copy would let ALP(2)
  // overwrite it.
  for (int32_t i = 1; i <= comp.NCELLA; ++i) comp.CELLS(i).ALP(1) = comp.CELLS(i).ALPST;

  END_STATE_REFRESH(end_state_column(gen, comp.JCOL(1)), end_state_column(gen, comp.JCOL(2)), 1, comp.NCELL,
                    gen.VSI(comp.JCOL(1)), gen.VSI(comp.JCOL(2)), 1.0, gen, cx.CPT, three_phase);

  const Farr<int32_t, 2> junction = {{comp.JUNL, comp.JUNR}};
  for (int32_t end = 1; end <= 2; ++end) {
    int32_t neighbour_position = 0;
    // neighbour_position is discarded; only the end code and the ioucol entry are kept.
    JUNCTION_SIDE_CODE(comp.IENDP(end), neighbour_position, junction(end), ioucol(end), cx);
  }
}

}  // namespace

void SET_END_BOUNDARY(END_STATE left, END_STATE right, int32_t first, int32_t last, int32_t /*code1*/,
                      int32_t /*code2*/, const CPTEL_T& comp, const CPT_T& cpt) noexcept {
  // The owner number comes from cpt's current component; STAMP_RUN_ENDS passes that same component
  // as comp.
  const double owner = cpt.CPTEL(cpt.CURRENT).NUMCMP;
  left(bd_row::OWNER) = owner;
  left(bd_row::DVLDP) = 0.0;
  left(bd_row::DX) = comp.CELLS(first).DX;
  right(bd_row::OWNER) = owner;
  right(bd_row::DVLDP) = 0.0;
  right(bd_row::DX) = comp.CELLS(last).DX;
}

void STAMP_RUN_ENDS(InitContext& cx) noexcept {
  const CPTEL_T& comp = cx.current();
  SET_END_BOUNDARY(end_state_column(cx.GEN, comp.JCOL(1)), end_state_column(cx.GEN, comp.JCOL(2)), 1, comp.NCELL,
                   comp.IENDP(1), comp.IENDP(2), comp, cx.CPT);
}

int32_t JFIND(const Fvec<int32_t>& list, int32_t value, int32_t n, const GLB_T& glb, const CPT_T& cpt) {
  // The scan covers the shorter of n and the list. With n < 1 or an empty list it goes straight to
  // the failure path.
  const int32_t len = std::min(n, list.size());
  for (int32_t i = 1; i <= len; ++i)
    if (list(i) == value) return i;
  status::raise(status::COMPONENT_INIT);
  const CPTEL_T& comp = cpt.CPTEL(cpt.CURRENT);
  WRITE_MESSAGE(SEVERITY_FATAL, "       *JFIND*JUNCTION PROBLEM", 3, glb, comp.CTYPE.view(), comp.NUMCMP);
  return -1;
}

void INIT_PIPE(InitContext& cx, Fspan<int32_t> ioucol) {
  if (cx.PASS == Pass::FIRST) {
    pass1(cx, ioucol);
    return;
  }
  STAMP_RUN_ENDS(cx);
}

}  // namespace vtd::components
