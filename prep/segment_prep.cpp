#include "prep/segment_prep.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstdlib>
#include <string>

#include "components/init_context.h"
#include "ppl.h"
#include "attempt_report.h"
#include "base/messages.h"
#include "prep/end_flow.h"
#include "prep/wall_friction.h"

namespace vtd::prep {

namespace {

/// What a face takes from one of its sides for the donor-cell mixture velocity.
struct DonorSide {
  double alp, rov, rol, rom, oil, rowat;
};

DonorSide cell_donor(const CPTCELL_T& c, bool three) noexcept {
  return {c.ALP(1), c.ROV(1), c.ROL(1), c.ROM, three ? c.PHASE3->OILALP(1) : 0.0, three ? c.PHASE3->ROWAT(1) : 0.0};
}
DonorSide end_donor(END_STATE es, bool three) noexcept {
  return {es(bd_row::ALP_OLD), es(bd_row::ROV_OLD), es(bd_row::ROL_OLD), es(bd_row::ROM),
          three ? es(bd_row::OIL_OLD) : 0.0, three ? es(bd_row::ROWAT_OLD) : 0.0};
}

/// Donor-cell mixture velocity of face k between sides L and R: each phase's donor side
/// follows the sign of its old face velocity (the left side at zero), the mixture
/// density that divides is the liquid donor's. Returns false, with the face unchanged,
/// when that density is not a positive finite number.
bool mixture_velocity(CPTFACE_T& f, const DonorSide& L, const DonorSide& R, bool three) noexcept {
  const DonorSide& g = f.VV(1) >= 0.0 ? L : R;
  const DonorSide& l = f.VL(1) >= 0.0 ? L : R;
  if (!(l.rom > 0.0) || !std::isfinite(l.rom)) return false;
  double flux = g.alp * g.rov * f.VV(1);
  if (three) {
    const double vw = f.PHASE3->VW(1);
    const DonorSide& w = vw >= 0.0 ? L : R;
    flux += l.oil * l.rol * f.VL(1) + (1.0 - w.alp - w.oil) * w.rowat * vw;
  } else {
    flux += (1.0 - l.alp) * l.rol * f.VL(1);
  }
  f.VM(1) = f.VM(2) = flux / l.rom;
  return true;
}

/// The attempt cannot go on: a mixture density that would divide is not positive.
void density_failure(SegmentContext& sx, int32_t face) {
  PrepContext& cx = sx.PREP;
  const CPTEL_T& comp = cx.current();
  cx.STEP_FAILED = 1;
  attempt::note("SEGMENT_PREP", "DONOR MIXTURE DENSITY NOT POSITIVE", comp.CTYPE.view(), comp.NUMCMP, 0, face, "",
                std::numeric_limits<double>::quiet_NaN());
  const std::string text = "*SEGMENT_PREP*  DONOR MIXTURE DENSITY NOT POSITIVE AT FACE " + std::to_string(face) +
                           ": THE STEP IS REPEATED";
  interface::WRITE_MESSAGE(interface::SEVERITY_WARNING, text, 7, cx.GLB, comp.CTYPE.view(), comp.NUMCMP);
}

/// Step 4: VM of faces ilo..ihi+1 and, for a TEE or SEPAR, the side face.
bool mixture_velocities(SegmentContext& sx, END_STATE esl, END_STATE esr, int32_t ilo, int32_t ihi) {
  PrepContext& cx = sx.PREP;
  CPTEL_T& comp = cx.current();
  const bool three = cx.three_phase();
  for (int32_t i = ilo; i <= ihi + 1; ++i) {
    const DonorSide L = i == ilo ? end_donor(esl, three) : cell_donor(comp.CELLS(i - 1), three);
    const DonorSide R = i == ihi + 1 ? end_donor(esr, three) : cell_donor(comp.CELLS(i), three);
    if (!mixture_velocity(comp.FACES(i), L, R, three)) {
      density_failure(sx, i);
      return false;
    }
  }
  if (!components::is_tee_like(comp)) return true;
  const int32_t side = ihi + 2;
  END_STATE ess = end_state_column(cx.GEN, comp.JCOL3());
  if (static_cast<int32_t>(ess(bd_row::OWNER)) != comp.NUMCMP) comp.FACES(side).DVLDP = ess(bd_row::DVLDP);
  if (!mixture_velocity(comp.FACES(side), cell_donor(comp.CELLS(ihi), three), end_donor(ess, three), three)) {
    density_failure(sx, side);
    return false;
  }
  return true;
}

/// Step 5: cell-centre velocities from the new-level face velocities.
void cell_centre_velocities(PrepContext& cx, int32_t ilo, int32_t ihi) {
  CPTEL_T& comp = cx.current();
  const bool three = cx.three_phase();
  for (int32_t n = ilo; n <= ihi; ++n) {
    CPTFACE_T& a = comp.FACES(n);
    const CPTFACE_T& b = comp.FACES(n + 1);
    a.VVST = 0.5 * (a.VV(2) * a.FA + b.VV(2) * b.FA) / a.FAC;
    a.VLST = 0.5 * (a.VL(2) * a.FA + b.VL(2) * b.FA) / a.FAC;
    if (three) a.PHASE3->VWST = 0.5 * (a.PHASE3->VW(2) * a.FA + b.PHASE3->VW(2) * b.FA) / a.FAC;
  }
}


/// Step 6: wall friction and form losses by phase model and type, then the
/// constant-factor faces and the closed-end markers.
void wall_friction(SegmentContext& sx, END_STATE esl, END_STATE esr, int32_t ilo, int32_t ihi) {
  PrepContext& cx = sx.PREP;
  CPTEL_T& comp = cx.current();
  const bool three = cx.three_phase();
  const bool tee = components::is_type(comp, "TEE  ");
  const bool separ = components::is_type(comp, "SEPAR");
  const int32_t nseg = ihi - ilo + 1;
  if (three) {
    // The side end state is read only: a copy keeps GEN.BD out of the routine's reach.
    Farr<double, END_STATE_ROWS> side{};
    if (tee || separ) {
      END_STATE col = end_state_column(cx.GEN, comp.JCOL3());
      std::copy(col.data(), col.data() + END_STATE_ROWS, side.begin());
    }
    const WallFriction3Kind kind = tee ? WallFriction3Kind::TEE : separ ? WallFriction3Kind::SEPAR : WallFriction3Kind::PIPE;
    cx.ROUTINES.WALL_FRICTION3(sx, kind, esl, esr, END_STATE(side.data(), END_STATE_ROWS), nseg);
    if (status::failed()) return;
  } else if (tee || separ) {
    BRANCH_FRICTION2(comp, end_side(esl), end_side(esr),
                     end_side(end_state_column(cx.GEN, comp.JCOL3())), separ);
  } else {
    WALL_FRICTION2(comp, end_side(esl), end_side(esr), nseg);
  }
  if (!separ) {
    if (three) {
      constant_factor_faces3(comp, ilo, ihi);
    } else {
      constant_factor_faces2(comp, ilo, ihi, esl, esr);
    }
  }
  closed_end_markers(comp, ilo, ihi, esl, esr);
}

/// Step 7: (left end flow - right end flow - side end flow) x the length of the last
/// accepted step, the step over which these flows passed. At the first step of a host call
/// DELT_PREV is the new step (for the momentum terms that read it), and would book the last
/// window's end flows over the window's first, smallest step instead of the step they
/// passed over. The end flows are those the post-solution update of that step kept for the
/// ends. The side end of a TEE or SEPAR is an end like the other two: the forced mass
/// conservation holds the component to its initial mass plus this running total, and a side
/// flow left out of it would be put back into the cells as mass from nothing (a separator
/// whose liquid leaves by its side would be refilled with it every step).
double net_end_flow(PrepContext& cx, int32_t selector, int32_t k) {
  CPTEL_T& comp = cx.current();
  const bool tee = components::is_tee_like(comp);
  double left = 0.0, right = 0.0, side = 0.0;
  if (cx.three_phase()) {
    CPTEL_PHASE3_T& w = *comp.PHASE3;
    if (selector == 2) END_FLOW3_LEFT(left, comp.FLXEL(k), comp.FLXEV(k), w.FLXEW(k));
    END_FLOW3_RIGHT(right, comp.FLXEL(k + 1), comp.FLXEV(k + 1), w.FLXEW(k + 1));
    if (tee) END_FLOW3_RIGHT(side, comp.FLXEL(cflux::SIDE_END_WORD), comp.FLXEV(cflux::SIDE_END_WORD), w.FLXEW(cflux::SIDE_END_WORD));
  } else {
    if (selector == 2) END_FLOW2_LEFT(left, comp.FLXEL(k), comp.FLXEV(k));
    END_FLOW2_RIGHT(right, comp.FLXEL(k + 1), comp.FLXEV(k + 1));
    if (tee) END_FLOW2_RIGHT(side, comp.FLXEL(cflux::SIDE_END_WORD), comp.FLXEV(cflux::SIDE_END_WORD));
  }
  return (left - right - side) * cx.GLB.DELT_ACCEPTED;
}

/// Step 8: what the momentum routines read of the current component.
void current_component_record(SegmentContext& sx, END_STATE esl, END_STATE esr, int32_t ilo, int32_t cl, int32_t cr) {
  PrepContext& cx = sx.PREP;
  CPTEL_T& comp = cx.current();
  CURCOMP_T& cur = cx.CURCOMP;
  GEN_T& gen = cx.GEN;
  const bool tee = components::is_tee_like(comp);
  cur.ICELL1() = ilo;
  cur.KENDL() = cl;
  cur.KENDR() = cr;
  cur.KENDS() = tee ? comp.IENDT(3) : 0;
  components::set_junction_words(cur, gen, comp, esl, esr, cl, cr);
  sx.NJS = gen.SYSNJ(cur.ISYS());
}

/// Step 9: the face momentum of the component's type and phase model. A TEE or SEPAR
/// works on a copy of its side end state that is written back afterwards.
void face_momentum(SegmentContext& sx, END_STATE esl, END_STATE esr, int32_t ihi) {
  PrepContext& cx = sx.PREP;
  CPTEL_T& comp = cx.current();
  PrepRoutines& r = cx.ROUTINES;
  if (!components::is_tee_like(comp)) {
    if (cx.three_phase())
      r.FEMOM3(sx, esl, esr, ihi);
    else
      r.MOM2F(sx, esl, esr, sx.NJS, ihi);
    return;
  }
  END_STATE col = end_state_column(cx.GEN, comp.JCOL3());
  Farr<double, END_STATE_ROWS> side{};
  std::copy(col.data(), col.data() + END_STATE_ROWS, side.begin());
  const END_STATE ess(side.data(), END_STATE_ROWS);
  if (cx.three_phase())
    r.FEMOM3_TEE(sx, esl, esr, ess, ihi);
  else
    r.MOM2F_TEE(sx, esl, esr, ess, sx.NJS, ihi);
  std::copy(side.begin(), side.end(), col.data());
}

}  // namespace

bool SEGMENT_PREP(SegmentContext& sx, END_STATE esl, END_STATE esr, int32_t ilo, int32_t ihi, int32_t friction,
                  int32_t nwall, int32_t cl, int32_t cr, double& dmdt, int32_t selector, int32_t k) {
  PrepContext& cx = sx.PREP;
  CPTEL_T& comp = cx.current();
  const GLB_T& glb = cx.GLB;
  sx.HOST_FLASH_ADDRESS = 0;
  if (glb.PPL_ARRAY.associated()) PPLGETADDRESSIPPPFLASH(glb.PPL_ARRAY.element(1), &sx.HOST_FLASH_ADDRESS);
  comp.ISEGSTART() = ilo != 1 ? 1 : 0;

  if (static_cast<int32_t>(esl(bd_row::OWNER)) != comp.NUMCMP) comp.FACES(ilo).DVLDP = esl(bd_row::DVLDP);
  if (static_cast<int32_t>(esr(bd_row::OWNER)) != comp.NUMCMP) comp.FACES(ihi + 1).DVLDP = esr(bd_row::DVLDP);
  dmdt = 0.0;

  // A repeated attempt keeps the mixture and cell-centre velocities, the wall friction
  // and the end flow of the failed one.
  if (glb.attempt_mode() == AttemptMode::NORMAL) {
    if (!mixture_velocities(sx, esl, esr, ilo, ihi)) return false;
    cell_centre_velocities(cx, ilo, ihi);
    if (friction != 0) {
      wall_friction(sx, esl, esr, ilo, ihi);
      if (status::failed()) return true;
    }
    dmdt = net_end_flow(cx, selector, k);
  }

  current_component_record(sx, esl, esr, ilo, cl, cr);
  face_momentum(sx, esl, esr, ihi);
  if (status::failed()) return true;
  const int32_t nlay = nwall == 1 ? 1 : nwall - 1;
  cx.ROUTINES.WALL_HTC(sx, ilo, nwall, nlay, ilo, ihi);
  sx.HOST_FLASH_ADDRESS = 0;
  return true;
}

}  // namespace vtd::prep
