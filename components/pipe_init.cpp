#include "components/pipe_init.h"

#include <algorithm>

#include "components/cell_init.h"
#include "components/end_state_exchange.h"
#include "components/level_copy.h"
#include "base/messages.h"
#include "base/utilities.h"
#include "status.h"

namespace vtd::components {

namespace {

using interface::SEVERITY_FATAL;
using interface::WRITE_MESSAGE;

/// Cells shorter than this [m] give their face no flow-volume ratio.
constexpr double SHORTEST_CELL = 1e-10;

void refuse_model(const GLB_T& glb, const CPTEL_T& comp, std::string_view text) {
  status::raise(status::MODEL_DEFINITION);
  WRITE_MESSAGE(SEVERITY_FATAL, text, 4, glb, comp.CTYPE.view(), comp.NUMCMP);
}

/// The records the initialisation indexes must have the sizes the counts give: the step
/// preparation and every later pass rely on the same sizes.
bool shape_fits(const GLB_T& glb, const CPTEL_T& comp) {
  if (comp.NWALL > WALL_NODES) {
    refuse_model(glb, comp, " *INIT_PIPE*MORE THAN 15 WALL NODES");
    return false;
  }
  if (comp.NCELL < 1 || comp.NCELLA != comp.NCELL || comp.CELLS.size() != comp.NCELL ||
      comp.FACES.size() != comp.NCELL + 1) {
    refuse_model(glb, comp, " *INIT_PIPE*CELL COUNT DIFFERS FROM CELL RECORDS");
    return false;
  }
  return true;
}

/// Face i takes the volume-to-length ratio of cell i; the last face that of the last cell's face.
void flow_volume_ratio(CPTEL_T& comp) noexcept {
  for (int32_t i = 1; i <= comp.NCELL; ++i) {
    const CPTCELL_T& c = comp.CELLS(i);
    if (c.DX > SHORTEST_CELL) comp.FACES(i).FAC = c.VOL / c.DX;
  }
  if (comp.FACES.size() > comp.NCELL) comp.FACES(comp.NCELL + 1).FAC = comp.FACES(comp.NCELL).FAC;
}

/// The step preparation divides by FAC: every face needs a positive one.
bool flow_volume_ratio_positive(const GLB_T& glb, const CPTEL_T& comp) {
  for (const CPTFACE_T& f : comp.FACES)
    if (!(f.FAC > 0.0)) {
      refuse_model(glb, comp, " *INIT_PIPE*FACE WITHOUT POSITIVE VOLUME/LENGTH RATIO");
      return false;
    }
  return true;
}

/// End code of the end at junction j: 0 FILL beyond it, 2 BREAK, -1 a non-boundary
/// component earlier in GEN.ORDER, +1 one later. False when no other component meets the
/// end (the junction checks exclude that).
bool end_code(const InitContext& cx, const CPTEL_T& comp, int32_t j, int32_t& code) {
  const GEN_T& gen = cx.GEN;
  const int32_t rows = std::min(2 * cx.GLB.NJUN, gen.JUN.cols());
  for (int32_t k = 1; k <= rows; ++k) {
    if (gen.JUN(1, k) != j || gen.JUN(2, k) == comp.NUMCMP) continue;
    const int32_t nb = gen.JUN(2, k);
    const int32_t type = gen.JUN(3, k);
    const int32_t ncomp = std::min(cx.GLB.NCOMP, gen.ORDER.size());
    int32_t q = cx.GLB.NCOMP;
    for (int32_t p = 1; p <= ncomp; ++p)
      if (gen.ORDER(p) == nb) {
        q = p;
        break;
      }
    code = q < cx.POSITION ? -1 : +1;
    if (type == interface::type_code::FILL) code = 0;
    if (type == interface::type_code::BREAK) code = 2;
    return true;
  }
  return false;
}

void pass1(InitContext& cx, Fspan<int32_t> ioucol) {
  CPTEL_T& comp = cx.current();
  GLB_T& glb = cx.GLB;
  GEN_T& gen = cx.GEN;
  const bool three_phase = cx.three_phase();
  if (!shape_fits(glb, comp)) return;

  flow_volume_ratio(comp);
  if (!flow_volume_ratio_positive(glb, comp)) return;

  comp.JCOL(1) = JFIND(gen.JSEQ, comp.JUNL, glb.NJUN, glb, cx.CPT);
  if (comp.JCOL(1) < 0) return;
  comp.JCOL(2) = JFIND(gen.JSEQ, comp.JUNR, glb.NJUN, glb, cx.CPT);
  if (comp.JCOL(2) < 0) return;

  INIT_CELLS(1, comp.NCELL, comp.NWALL, comp, glb);
  for (int32_t k = 1; k <= cflux::END_FLUX_WORDS; ++k) {
    comp.FLXEV(k) = 0.0;
    comp.FLXEL(k) = 0.0;
    if (three_phase) comp.PHASE3->FLXEW(k) = 0.0;
  }
  INIT_CELL_PROPS(comp.NCELL, cx);
  if (status::failed()) return;

  for (int32_t i = 1; i <= comp.NCELL + 1; ++i) {
    CPTFACE_T& f = comp.FACES(i);
    f.VLT(1) = f.VL(2);
    f.VVT(1) = f.VV(2);
    if (three_phase) f.PHASE3->VWT(1) = f.PHASE3->VW(2);
  }
  COMP_LEVEL_COPY(false, true, cx.CPT, three_phase);
  for (int32_t i = 1; i <= comp.NCELLA; ++i) comp.CELLS(i).ALP(1) = comp.CELLS(i).ALPST;

  END_STATE_REFRESH(end_state_column(gen, comp.JCOL(1)), end_state_column(gen, comp.JCOL(2)), 1, comp.NCELL,
                    gen.VSI(comp.JCOL(1)), gen.VSI(comp.JCOL(2)), 1.0, gen, cx.CPT, three_phase);

  const Farr<int32_t, 2> junction = {{comp.JUNL, comp.JUNR}};
  for (int32_t end = 1; end <= 2; ++end) {
    const int32_t j = junction(end);
    int32_t code = 0;
    if (!end_code(cx, comp, j, code)) {
      // Only a junction that meets no other component ends here.
      comp.JCOL(end) = -1;
      status::raise(status::COMPONENT_INIT);
      WRITE_MESSAGE(SEVERITY_FATAL, "       *JFIND*JUNCTION PROBLEM", 3, glb, comp.CTYPE.view(), comp.NUMCMP);
      return;
    }
    comp.IENDP(end) = code;
    if (code == 1 || code == -1) ioucol(end) = j;
  }
}

}  // namespace

void SET_END_BOUNDARY(END_STATE left, END_STATE right, int32_t first, int32_t last, int32_t /*code1*/,
                      int32_t /*code2*/, const CPTEL_T& comp, const CPT_T& cpt) noexcept {
  const double owner = cpt.CPTEL(cpt.CURRENT).NUMCMP;
  left(bd_row::OWNER) = owner;
  left(bd_row::DVLDP) = 0.0;
  left(bd_row::DX) = comp.CELLS(first).DX;
  right(bd_row::OWNER) = owner;
  right(bd_row::DVLDP) = 0.0;
  right(bd_row::DX) = comp.CELLS(last).DX;
}

int32_t JFIND(const Fvec<int32_t>& list, int32_t value, int32_t n, const GLB_T& glb, const CPT_T& cpt) {
  const int32_t len = std::min(n, list.size());
  for (int32_t i = 1; i <= len; ++i)
    if (list(i) == value) return i;
  status::raise(status::COMPONENT_INIT);
  const CPTEL_T& comp = cpt.CPTEL(cpt.CURRENT);
  WRITE_MESSAGE(SEVERITY_FATAL, "       *JFIND*JUNCTION PROBLEM", 3, glb, comp.CTYPE.view(), comp.NUMCMP);
  return -1;
}

void INIT_PIPE(InitContext& cx, Fspan<int32_t> ioucol) {
  if (cx.PASS == 1) {
    pass1(cx, ioucol);
    return;
  }
  CPTEL_T& comp = cx.current();
  SET_END_BOUNDARY(end_state_column(cx.GEN, comp.JCOL(1)), end_state_column(cx.GEN, comp.JCOL(2)), 1, comp.NCELL,
                   comp.IENDP(1), comp.IENDP(2), comp, cx.CPT);
}

}  // namespace vtd::components
