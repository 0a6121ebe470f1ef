#include "components/tee_init.h"

#include <algorithm>
#include <string>

#include "components/cell_init.h"
#include "components/end_state_exchange.h"
#include "components/junction_backflow.h"
#include "components/junction_geometry.h"
#include "components/level_copy.h"
#include "components/pipe_init.h"
#include "base/messages.h"
#include "end_state.h"
#include "status.h"

namespace vtd::components {

namespace {

constexpr int32_t TEES_ALLOCATION = 54;  // "allocation error: TEES"

/// The cells, faces and counts must describe one main line with its side branch: every
/// later pass indexes them by these counts.
bool layout_fits(const InitContext& cx, const CPTEL_T& comp) {
  if (!WALL_NODES_FIT(comp, cx.GLB, "INIT_TEE")) return false;
  const bool fits = comp.NCMAIN() >= 1 && comp.NCSIDE() >= 0 && comp.JCELL3() >= 1 &&
                    comp.JCELL3() <= comp.NCMAIN() && comp.NCELL == comp.NCMAIN() + 1 + comp.NCSIDE() &&
                    comp.NCELLA == comp.NCELL && comp.CELLS.size() == comp.NCELL &&
                    comp.FACES.size() == comp.NCELL + 1;
  if (!fits) REFUSE_COMPONENT(comp, cx.GLB, " *INIT_TEE*CELL COUNTS DO NOT FIT A MAIN LINE WITH A SIDE BRANCH");
  return fits;
}

/// The first PIPE (in record order) attached to junction j hands its adiabatic-wall
/// marking, tested at its cell 1, to cell `into`: first-layer conductivity and heat
/// capacity, and its outside temperature.
void take_adiabatic_marking(const InitContext& cx, int32_t j, CPTCELL_T& into) {
  const Fvec<CPTEL_T>& cptel = cx.CPT.CPTEL;
  const int32_t ncomp = std::min(cx.GLB.NCOMP, cptel.size());
  for (int32_t n = 1; n <= ncomp; ++n) {
    const CPTEL_T& p = cptel(n);
    if (!is_type(p, "PIPE ") || (p.JUNL != j && p.JUNR != j)) continue;
    if (p.CELLS.size() >= 1 && ADIABATIC_WALL(p.CELLS(1))) {
      const CPTCELL_T& from = p.CELLS(1);
      into.CW(1) = from.CW(1);
      into.CPW(1) = from.CPW(1);
      into.TOL = into.TOL2 = from.TOL;
    }
    return;
  }
}

/// Column 2 (the new level) of a composition array of the junction cell into the side
/// cell's array, allocated afresh as (nc, 2); an array the junction cell lacks stays
/// released. False when the allocation fails.
bool copy_composition(Fmat<double>& to, const Fmat<double>& from, int32_t nc) {
  to.deallocate();
  if (!from.allocated()) return true;
  if (to.allocate(nc, 2) != 0) return false;
  if (from.cols() >= 2)
    for (int32_t k = 1; k <= std::min(nc, from.rows()); ++k) to(k, 2) = from(k, 2);
  return true;
}

/// The composition arrays of the side cell (and of its water record) from the junction
/// cell, in property-handler runs. False when an allocation fails.
bool copy_compositions(CPTCELL_T& s, const CPTCELL_T& c, int32_t nc, bool three_phase) {
  struct Pair {
    Fmat<double>& to;
    const Fmat<double>& from;
  };
  const Pair pairs[] = {{s.STRCONC, c.STRCONC},   {s.GASCONC, c.GASCONC},   {s.OILCONC, c.OILCONC},
                        {s.STRMCONC, c.STRMCONC}, {s.GASMCONC, c.GASMCONC}, {s.OILMCONC, c.OILMCONC}};
  for (const Pair& p : pairs)
    if (!copy_composition(p.to, p.from, nc)) return false;
  // The transport work values start at zero, as the network builder leaves them.
  s.CONCWORK.deallocate();
  if (c.CONCWORK.allocated() && s.CONCWORK.allocate(nc) != 0) return false;
  if (!three_phase) return true;
  return copy_composition(s.PHASE3->WATCONC, c.PHASE3->WATCONC, nc) &&
         copy_composition(s.PHASE3->WATMCONC, c.PHASE3->WATMCONC, nc);
}

/// The side cell NCMAIN + 1 starts as a copy of the junction cell's state and wall.
bool build_side_cell(const InitContext& cx, CPTEL_T& comp) {
  const bool three_phase = cx.three_phase();
  const CPTCELL_T& c = comp.CELLS(comp.JCELL3());
  CPTCELL_T& s = comp.CELLS(comp.NCMAIN() + 1);
  s.DX = c.DX;
  s.VOL = c.VOL;
  s.ALP(2) = c.ALP(2);
  s.ALPST = c.ALPST;
  s.TL(2) = c.TL(2);
  s.TV(2) = c.TV(2);
  s.P(2) = c.P(2);
  s.ROV(2) = c.ROV(2);
  s.ROL(2) = c.ROL(2);
  if (cx.GLB.NSTREAM >= 1 && !copy_compositions(s, c, cx.GLB.NFLUIDCOMP, three_phase)) {
    status::raise(TEES_ALLOCATION);
    interface::WRITE_MESSAGE(interface::SEVERITY_FATAL, " *INIT_TEE*SIDE CELL COMPOSITION ALLOCATION ERROR", 5,
                             cx.GLB, comp.CTYPE.view(), comp.NUMCMP);
    return false;
  }
  if (three_phase) {
    s.PHASE3->OILALP(2) = c.PHASE3->OILALP(2);
    s.PHASE3->OILALPST = c.PHASE3->OILALPST;
    // The water fraction goes with the gas and oil fractions: the cell's water
    // macroscopic density is formed from what the other two leave, and a side cell
    // left with the builder's zero would hold water it does not account for.
    s.PHASE3->ALPW = c.PHASE3->ALPW;
    s.PHASE3->TWAT(2) = c.PHASE3->TWAT(2);
  }
  if (comp.NWALL >= 1) {
    for (int32_t k = 1; k <= comp.NWALL; ++k) s.TWN(k) = c.TWN(k);
    for (int32_t k = 1; k <= std::max(comp.NWALL - 1, 1); ++k) {
      s.ROW(k) = c.ROW(k);
      s.CPW(k) = c.CPW(k);
      s.CW(k) = c.CW(k);
      s.DR(k) = c.DR(k);
    }
  }
  return true;
}

/// The junction cell's centre velocities, the area-weighted mean of its two faces over
/// its flow-volume ratio, into the side record (without orientation sign) and into the
/// step-start velocities of its left face.
void publish_junction_velocities(CPTEL_T& comp, END_STATE side, bool three_phase) {
  const int32_t k = comp.JCELL3();
  CPTFACE_T& fl = comp.FACES(k);
  const CPTFACE_T& fr = comp.FACES(k + 1);
  auto centre = [&](double vl, double vr) { return 0.5 * (vl * fl.FA + vr * fr.FA) / fl.FAC; };
  side(bd_row::DX) = comp.CELLS(k).DX;
  fl.VVST = side(bd_row::VVST) = centre(fl.VV(1), fr.VV(1));
  fl.VLST = side(bd_row::VLST) = centre(fl.VL(1), fr.VL(1));
  if (three_phase) fl.PHASE3->VWST = side(bd_row::VWST) = centre(fl.PHASE3->VW(1), fr.PHASE3->VW(1));
}

void pass1(InitContext& cx, Fspan<int32_t> ioucol) {
  CPTEL_T& comp = cx.current();
  GLB_T& glb = cx.GLB;
  GEN_T& gen = cx.GEN;
  const bool three_phase = cx.three_phase();
  if (!layout_fits(cx, comp)) return;

  comp.JCOL(1) = JFIND(gen.JSEQ, comp.JUNL, glb.NJUN, glb, cx.CPT);
  if (status::failed()) return;
  take_adiabatic_marking(cx, comp.JUNL, comp.CELLS(1));
  comp.JCOL(2) = JFIND(gen.JSEQ, comp.JUNR, glb.NJUN, glb, cx.CPT);
  if (status::failed()) return;
  if (comp.NCMAIN() >= 2) take_adiabatic_marking(cx, comp.JUNR, comp.CELLS(comp.NCMAIN()));
  comp.JCOL3() = JFIND(gen.JSEQ, comp.JUNS, glb.NJUN, glb, cx.CPT);
  if (status::failed()) return;
  if (comp.NCELL >= 3) take_adiabatic_marking(cx, comp.JUNS, comp.CELLS(comp.NCELL));

  for (int32_t k = 1; k <= cflux::END_FLUX_WORDS; ++k) {
    comp.FLXEV(k) = comp.FLXEL(k) = 0.0;
    if (three_phase) comp.PHASE3->FLXEW(k) = 0.0;
  }
  if (!build_side_cell(cx, comp)) return;

  INIT_CELLS(1, comp.NCELL, comp.NWALL, comp, glb);
  INIT_CELL_PROPS(comp.NCELL, cx);
  if (status::failed()) return;
  FILL_CELL_GEOMETRY(comp);
  if (!FLOW_VOLUME_RATIOS_POSITIVE(comp, glb, "INIT_TEE")) return;

  for (CPTFACE_T& f : comp.FACES) {
    f.VLT(1) = f.VL(2);
    f.VVT(1) = f.VV(2);
    if (three_phase) f.PHASE3->VWT(1) = f.PHASE3->VW(2);
  }
  COMP_LEVEL_COPY(false, true, cx.CPT, three_phase);
  // Every cell but the side cell starts the step from the builder's void fraction.
  for (int32_t i = 1; i <= comp.NCELL; ++i) {
    if (i == comp.NCMAIN() + 1) continue;
    CPTCELL_T& c = comp.CELLS(i);
    c.ALP(1) = c.ALPST;
    if (three_phase) c.PHASE3->OILALP(1) = c.PHASE3->OILALPST;
  }

  END_STATE left = end_state_column(gen, comp.JCOL(1));
  END_STATE right = end_state_column(gen, comp.JCOL(2));
  END_STATE side = end_state_column(gen, comp.JCOL3());
  END_STATE_REFRESH(left, right, 1, comp.NCMAIN(), gen.VSI(comp.JCOL(1)), gen.VSI(comp.JCOL(2)),
                    gen.VSI(comp.JCOL3()), gen, cx.CPT, three_phase);
  publish_junction_velocities(comp, side, three_phase);

  const Farr<int32_t, 3> junction = {{comp.JUNL, comp.JUNR, comp.JUNS}};
  for (int32_t end = 1; end <= 3; ++end) {
    int32_t neighbour_position = 0;
    JUNCTION_SIDE_CODE(comp.IENDT(end), neighbour_position, junction(end), ioucol(end), cx);
  }
  JUNCTION_BACKFLOW_COEF(left, right, side, glb, comp);
}

}  // namespace

void INIT_TEE(InitContext& cx, Fspan<int32_t> ioucol) {
  if (cx.PASS == Pass::FIRST) {
    pass1(cx, ioucol);
    return;
  }
  CPTEL_T& comp = cx.current();
  GEN_T& gen = cx.GEN;
  SET_END_BOUNDARY(end_state_column(gen, comp.JCOL(1)), end_state_column(gen, comp.JCOL(2)), 1, comp.NCMAIN(),
                   comp.IENDT(1), comp.IENDT(2), comp, cx.CPT);
  // Both ends of the side branch share the side record: it keeps what is written for
  // the end at the last cell.
  END_STATE side = end_state_column(gen, comp.JCOL3());
  SET_END_BOUNDARY(side, side, comp.NCMAIN() + 1, comp.NCELL, -1, comp.IENDT(3), comp, cx.CPT);
}

}  // namespace vtd::components
