/*
 * Prepares PIPE, TEE and VALVE components in the two passes that CURCOMP's pass() selects. The
 * first pass applies the end states, runs SEGMENT_PREP on private copies of the two end-state
 * columns, books FLOWDT and the wall and ambient heat totals, and refreshes the real columns. The
 * second pass runs the junction coupling. For a TEE, the branch words BF* are staged in CURCOMP's
 * BMT* before SEGMENT_PREP and copied back after it. JUNCTION_COUPLING writes the solved junction
 * velocities into the end faces, adds their responses to the inner faces, and publishes the end
 * faces to the end-state columns.
 */
#include "prep/component_prep.h"

#include <algorithm>
#include <cstdlib>

#include "components/end_geometry.h"
#include "components/end_state_exchange.h"
#include "components/init_context.h"
#include "prep/segment_prep.h"

namespace vtd::prep {

namespace {


/// A private copy of an end-state column: what the segment preparation's routines write
/// into it does not reach GEN.BD.
struct EndStateCopy {
  // Copies END_STATE_ROWS values. view() points into this copy, so the copy must outlive every
  // view; first_pass keeps both copies alive across SEGMENT_PREP.
  explicit EndStateCopy(END_STATE from) { std::copy(from.data(), from.data() + END_STATE_ROWS, rows.begin()); }
  END_STATE view() noexcept { return END_STATE(rows.data(), END_STATE_ROWS); }
  Farr<double, END_STATE_ROWS> rows;
};

enum class Kind { PIPE, TEE, VALVE };

/// The heat that went into the walls and the surroundings in the last step; a repeated
/// attempt books it no second time.
void add_heat_totals(PrepContext& cx, CPTEL_T& comp) {
  // Energies are the rates times the previous step length DELT_PREV. A component with NWALL 0
  // books nothing.
  if (comp.NWALL == 0 || cx.GLB.attempt_mode() == AttemptMode::REPEAT) return;
  comp.ETOWALL() += comp.QTOWALL() * cx.GLB.DELT_PREV;
  comp.ETOAMB() += comp.QTOAMB() * cx.GLB.DELT_PREV;
}

void first_pass(PrepContext& cx, Kind kind) {
  CPTEL_T& comp = cx.current();
  GEN_T& gen = cx.GEN;
  CURCOMP_T& cur = cx.CURCOMP;
  const bool tee = kind == Kind::TEE;
  const bool three = cx.three_phase();
  const int32_t ihi = components::main_cells(comp);
  const int32_t cl = components::end_flag(comp, 1);
  const int32_t cr = components::end_flag(comp, 2);
  END_STATE esl = end_state_column(gen, comp.JCOL(1));
  END_STATE esr = end_state_column(gen, comp.JCOL(2));

  // This runs on the real GEN.BD columns before the copies are taken at the EndStateCopy line, so
  // the copies start from the applied state.
  components::END_STATE_APPLY(esl, esr, 1, ihi, gen, cx.GLB, cx.CPT);
  if (tee) {
    // SEGMENT_PREP works on CURCOMP's BMT* words, so the component's BF* values are staged there
    // and copied back only after a successful preparation.
    cur.SIMFL() = 0.0;
    cur.SIMFR() = 0.0;
    cur.BMTV1() = comp.BFV1();
    cur.BMTL1() = comp.BFL1();
    cur.BMTV2() = comp.BFV2();
    cur.BMTL2() = comp.BFL2();
    if (three) {
      cur.BMTW1() = comp.PHASE3->BFW1();
      cur.BMTW2() = comp.PHASE3->BFW2();
    }
    cur.JFSIDE() = components::side_face(comp);
    cur.JCELLC() = comp.JCELL3();
  }
  EndStateCopy left(esl), right(esr);
  SegmentContext sx{cx};
  double dmdt = 0.0;
  // On failure or a false return, the TEE's BF* words, FLOWDT, the heat totals and the end-state
  // refresh are all left untouched.
  const bool prepared = SEGMENT_PREP(sx, left.view(), right.view(), 1, ihi, 1, comp.NWALL, cl, cr, dmdt, 2, 1);
  if (status::failed() || !prepared) return;
  if (tee) {
    comp.BFV1() = cur.BMTV1();
    comp.BFL1() = cur.BMTL1();
    comp.BFV2() = cur.BMTV2();
    comp.BFL2() = cur.BMTL2();
    if (three) {
      comp.PHASE3->BFW1() = cur.BMTW1();
      comp.PHASE3->BFW2() = cur.BMTW2();
    }
  }
  comp.FLOWDT() += dmdt;
  // VLVEX runs only after a successful segment preparation. If it fails, the heat totals and the
  // refresh are skipped.
  if (kind == Kind::VALVE) {
    cx.ROUTINES.VLVEX(cx);
    if (status::failed()) return;
  }
  add_heat_totals(cx, comp);
  const double sl = gen.VSI(comp.JCOL(1));
  const double sr = gen.VSI(comp.JCOL(2));
  // A PIPE or VALVE has no third column, so 1.0 is passed as its side scale.
  const double ss = tee ? gen.VSI(comp.JCOL3()) : 1.0;
  // The refresh writes the real columns esl and esr, not the copies SEGMENT_PREP changed.
  components::END_STATE_REFRESH(esl, esr, 1, ihi, sl, sr, ss, gen, cx.CPT, three);
}

void second_pass(PrepContext& cx, Kind kind) {
  CPTEL_T& comp = cx.current();
  GEN_T& gen = cx.GEN;
  END_STATE esl = end_state_column(gen, comp.JCOL(1));
  END_STATE esr = end_state_column(gen, comp.JCOL(2));
  // PIPE and TEE share JUNCTION_COUPLING with their own cell counts and end indices; VALVE passes
  // the VSI scales of both columns to its own coupling.
  switch (kind) {
    case Kind::PIPE:
      JUNCTION_COUPLING(cx, esl, esr, comp.NCELL, comp.IENDP(1), comp.IENDP(2));
      break;
    case Kind::TEE:
      JUNCTION_COUPLING(cx, esl, esr, comp.NCMAIN(), comp.IENDT(1), comp.IENDT(2));
      break;
    case Kind::VALVE:
      cx.ROUTINES.VALVE_COUPLING(cx, esl, esr, gen.VSI(comp.JCOL(1)), gen.VSI(comp.JCOL(2)), 1, comp.NCELL,
                                 comp.IENDP(1), comp.IENDP(2));
      break;
  }
}

void prepare(PrepContext& cx, Kind kind) {
  if (cx.CURCOMP.pass() == Pass::FIRST)
    first_pass(cx, kind);
  else
    second_pass(cx, kind);
}

}  // namespace

void PIPE_PREP(PrepContext& cx) { prepare(cx, Kind::PIPE); }
void TEE_PREP(PrepContext& cx) { prepare(cx, Kind::TEE); }
void VALVE_PREP(PrepContext& cx) { prepare(cx, Kind::VALVE); }

void JUNCTION_COUPLING(PrepContext& cx, END_STATE esl, END_STATE esr, int32_t ihi, int32_t cl, int32_t cr) {
  const CPTEL_T& comp = cx.current();
  // Takes the end scales sl and sr from the VSI of the component's two end columns.
  JUNCTION_COUPLING(cx, esl, esr, cx.GEN.VSI(comp.JCOL(1)), cx.GEN.VSI(comp.JCOL(2)), ihi, cl, cr);
}

void JUNCTION_COUPLING(PrepContext& cx, END_STATE esl, END_STATE esr, double sl, double sr, int32_t ihi, int32_t cl,
                       int32_t cr) {
  CPTEL_T& comp = cx.current();
  GEN_T& gen = cx.GEN;
  CURCOMP_T& cur = cx.CURCOMP;
  const bool tee = components::is_tee_like(comp);
  const bool three = cx.three_phase();
  components::set_junction_words(cur, gen, comp, esl, esr, cl, cr);
  cur.ICELL1() = 1;

  // The junction values in the component's direction; 0 where an end has no junction
  // variable.
  struct Junction {
    int32_t jn, jeq;
    double sgn;
    double g = 0.0, l = 0.0, w = 0.0;
  };
  // jn is the junction index, 0 where an end has none. jeq is the row read from DRV, DRL and DRW.
  // sgn turns the values into the component's direction.
  Junction jl{cur.JIDXL(), cur.IROWL(), cur.SGNL()}, jr{cur.JIDXR(), cur.IROWR(), cur.SGNR()},
      js{cur.JIDXS(), cur.IROWS(), cur.SGNS()};
  // An absent junction keeps g, l and w at 0, so its terms in respond add nothing.
  for (Junction* j : {&jl, &jr, &js}) {
    if (j->jn == 0) continue;
    j->g = gen.DRV(j->jeq) * j->sgn;
    j->l = gen.DRL(j->jeq) * j->sgn;
    if (three) j->w = gen.DRW(j->jeq) * j->sgn;
  }

  Fvec<CPTFACE_T>& faces = comp.FACES;
  const int32_t side = components::side_face(comp);
  // Faces run from 1 to ihi+1. An end face with a junction takes the junction value directly and
  // leaves the response range; with ihi 5 and both junctions present, faces 2 to 5 respond.
  int32_t first = 1, last = ihi + 1;
  auto set = [three](CPTFACE_T& f, const Junction& j) {
    f.VVT(1) = j.g;
    f.VLT(1) = j.l;
    if (three) f.PHASE3->VWT(1) = j.w;
  };
  if (jl.jn != 0) {
    set(faces(1), jl);
    first = 2;
  }
  if (jr.jn != 0) {
    set(faces(ihi + 1), jr);
    last = ihi;
  }
  if (tee && js.jn != 0) set(faces(side), js);
  auto respond = [&](CPTFACE_T& f) {
    // STCOEF columns 1-3 hold the gas response, 4-6 the liquid and 7-9 the water, each ordered
    // left, right, side. They are added to the value already in the face.
    f.VVT(1) += jl.g * f.STCOEF(1) + jr.g * f.STCOEF(2) + js.g * f.STCOEF(3);
    f.VLT(1) += jl.l * f.STCOEF(4) + jr.l * f.STCOEF(5) + js.l * f.STCOEF(6);
    if (three) f.PHASE3->VWT(1) += jl.w * f.STCOEF(7) + jr.w * f.STCOEF(8) + js.w * f.STCOEF(9);
  };
  for (int32_t k = first; k <= last; ++k) respond(faces(k));
  // A TEE's or SEPAR's side face on a FILL or BREAK responds to the junctions as its main
  // end faces on one do.
  if (tee && js.jn == 0) respond(faces(side));

  // The end records see the velocity faces of the ends (the side junction face itself).
  auto publish = [three](END_STATE es, const CPTFACE_T& f, double sign) {
    es(bd_row::VLT_CUR) = f.VLT(1) * sign;
    es(bd_row::VVT_CUR) = f.VVT(1) * sign;
    if (three) {
      es(bd_row::VWT_CUR) = f.PHASE3->VWT(1) * sign;
      es(bd_row::BACKFLOW_W_INFLOW) = 0.0;
      es(bd_row::BACKFLOW_W_TRANSPORT) = 0.0;
    }
    es(bd_row::BACKFLOW_L_TRANSPORT) = 0.0;
    es(bd_row::BACKFLOW_V_TRANSPORT) = 0.0;
    es(bd_row::BACKFLOW_L_INFLOW) = 0.0;
    es(bd_row::BACKFLOW_V_INFLOW) = 0.0;
  };
  // The left column gets face 2 scaled by sl and the right gets face ihi scaled by sr. The
  // backflow rows are cleared in both.
  publish(esl, faces(2), sl);
  publish(esr, faces(ihi), sr);
  if (tee) publish(end_state_column(gen, comp.JCOL3()), faces(side), gen.VSI(comp.JCOL3()));
}

}  // namespace vtd::prep
