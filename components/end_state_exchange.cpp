#include "components/end_state_exchange.h"

#include <utility>

#include "components/init_context.h"
#include "components/level_copy.h"
#include "base/utilities.h"

namespace vtd::components {

namespace {

/// Junction-face velocities and velocity derivatives of a record the neighbour owns.
void take_junction_face(const END_STATE& es, CPTFACE_T& face, bool three_phase) noexcept {
  face.VL(2) = es(bd_row::VL_JUNCTION);
  face.VV(2) = es(bd_row::VV_JUNCTION);
  face.DVLDP = es(bd_row::DVLDP);
  face.DVVDP = es(bd_row::DVVDP);
  if (!three_phase) return;
  face.PHASE3->VW(2) = es(bd_row::VW_JUNCTION);
  face.PHASE3->DVWDP = es(bd_row::DVWDP);
}

void fill_water_rows(END_STATE& es, CPTCELL_PHASE3_T& c, CPTFACE_PHASE3_T& f1, CPTFACE_PHASE3_T& f2,
                     CPTFACE_PHASE3_T& f3, double s) noexcept {
  es(bd_row::ARW_NEW) = c.ARW(2);
  es(bd_row::OIL_OLD) = c.OILALP(1);
  es(bd_row::ROWAT_OLD) = c.ROWAT(1);
  es(bd_row::VW_VELFACE) = f2.VW(2) * s;
  es(bd_row::OIL_NEW) = c.OILALP(2);
  es(bd_row::ROWAT_NEW) = c.ROWAT(2);
  es(bd_row::VWT_CUR) = f2.VWT(1) * s;
  es(bd_row::VW_JUNCTION) = f1.VW(2) * s;
  es(bd_row::DVWDP) = f1.DVWDP;
  es(bd_row::AREW_NEW) = c.AREW(2);
  es(bd_row::VISWAT) = c.VISWAT;
  es(bd_row::VWT_COPY) = f2.VWT(2) * s;
  es(bd_row::ARW_OLD) = c.ARW(1);
  es(bd_row::AREW_OLD) = c.AREW(1);
  es(bd_row::OIL_START) = c.OILALPST;
  es(bd_row::TWAT_OLD) = c.TWAT(1);
  es(bd_row::VWST) = f3.VWST * s;
  es(bd_row::IUPW_OLD) = f1.IUPW(1);
  es(bd_row::WFP_OLD) = f1.WFP_OLD();
  es(bd_row::IUPW_NEW) = f1.IUPW(2);
  es(bd_row::WFP_NEW) = f1.WFP_NEW();
  es(bd_row::WMT2) = f2.WMT(2);
}

}  // namespace

void END_STATE_FILL(END_STATE es, int32_t ic, int32_t if1, int32_t if2, double s, int32_t ityp, CPT_T& cpt,
                    bool three_phase) noexcept {
  CPTEL_T& comp = cpt.CPTEL(cpt.CURRENT);
  CPTCELL_T& c = comp.CELLS(ic + 1);
  CPTFACE_T& f1 = comp.FACES(if1 + 1);
  CPTFACE_T& f2 = comp.FACES(if2 + 1);
  CPTFACE_T& f3 = comp.FACES(ic + 1);

  es(bd_row::SIGN) = s;
  es(bd_row::DX) = c.DX;
  es(bd_row::VOL) = c.VOL;
  es(bd_row::ROM) = c.ROM;
  es(bd_row::ARV_NEW) = c.ARV(2);
  es(bd_row::ARL_NEW) = c.ARL(2);
  es(bd_row::ALP_OLD) = c.ALP(1);
  es(bd_row::ROV_OLD) = c.ROV(1);
  es(bd_row::ROL_OLD) = c.ROL(1);
  es(bd_row::VL_VELFACE) = f2.VL(2) * s;
  es(bd_row::VV_VELFACE) = f2.VV(2) * s;
  es(bd_row::XL) = c.XL;
  es(bd_row::ZERO_13) = 0.0;
  es(bd_row::P_OLD) = c.P(1);
  es(bd_row::ALP_NEW) = c.ALP(2);
  es(bd_row::ROV_NEW) = c.ROV(2);
  es(bd_row::ROL_NEW) = c.ROL(2);
  es(bd_row::VLT_CUR) = f2.VLT(1) * s;
  es(bd_row::VVT_CUR) = f2.VVT(1) * s;
  es(bd_row::BACKFLOW_L_TRANSPORT) = 0.0;
  es(bd_row::BACKFLOW_V_TRANSPORT) = 0.0;
  es(bd_row::P_NEW) = c.P(2);
  es(bd_row::VL_JUNCTION) = f1.VL(2) * s;
  es(bd_row::VV_JUNCTION) = f1.VV(2) * s;
  es(bd_row::SIG) = c.SIG;
  es(bd_row::DVLDP) = f1.DVLDP;
  es(bd_row::DVVDP) = f1.DVVDP;
  es(bd_row::AREL_NEW) = c.AREL(2);
  es(bd_row::AREV_NEW) = c.AREV(2);
  es(bd_row::VISV) = c.VISV;
  es(bd_row::VISL) = c.VISL;
  es(bd_row::FA) = f1.FA;
  es(bd_row::HD) = f1.HD;
  es(bd_row::VLT_COPY) = f2.VLT(2) * s;
  es(bd_row::VVT_COPY) = f2.VVT(2) * s;
  es(bd_row::TYPE_CODE) = ityp;
  es(bd_row::OWNER) = comp.NUMCMP;
  es(bd_row::BACKFLOW_L_INFLOW) = 0.0;
  es(bd_row::BACKFLOW_V_INFLOW) = 0.0;
  es(bd_row::ARV_OLD) = c.ARV(1);
  es(bd_row::ARL_OLD) = c.ARL(1);
  es(bd_row::AREV_OLD) = c.AREV(1);
  es(bd_row::AREL_OLD) = c.AREL(1);
  es(bd_row::ALP_START) = c.ALPST;
  es(bd_row::CIFN1_JUNCTION) = f1.CIFN(1);
  es(bd_row::CIFN2_JUNCTION) = f1.CIFN(2);
  es(bd_row::TV_OLD) = c.TV(1);
  es(bd_row::TL_OLD) = c.TL(1);
  es(bd_row::VVST) = f3.VVST * s;
  es(bd_row::VLST) = f3.VLST * s;
  es(bd_row::CIFN2) = f2.CIFN(2);
  es(bd_row::THETA) = c.RHS;
  es(bd_row::GRAV) = f2.GRAV;
  es(bd_row::BACKFLOW_W_INFLOW) = 0.0;

  for_each_flag_slot(std::as_const(f1), [&es](int32_t slot, int32_t old_word, int32_t new_word) noexcept {
    es(bd_row::flag_old(slot)) = old_word;
    es(bd_row::flag_new(slot)) = new_word;
  });
  es(bd_row::BACKFLOW_W_TRANSPORT) = 0.0;

  if (three_phase) fill_water_rows(es, *c.PHASE3, *f1.PHASE3, *f2.PHASE3, *f3.PHASE3, s);
}

void END_STATE_APPLY(END_STATE esl, END_STATE esr, int32_t ilo, int32_t ihi, GEN_T& gen, const GLB_T& glb,
                     CPT_T& cpt) noexcept {
  CPTEL_T& comp = cpt.CPTEL(cpt.CURRENT);
  const double n = comp.NUMCMP;
  const bool three_phase = glb.THREE_PHASE != 0;
  // A row that is not a number compares unequal, so such a record counts as the neighbour's.
  if (esl(bd_row::OWNER) != n) take_junction_face(esl, comp.FACES(ilo), three_phase);
  if (esr(bd_row::OWNER) != n) take_junction_face(esr, comp.FACES(ihi + 1), three_phase);
  if (is_tee_like(comp)) {
    const END_STATE side = end_state_column(gen, comp.JCOL3());
    if (side(bd_row::OWNER) != n) take_junction_face(side, comp.FACES(side_face(comp)), three_phase);
  }
  // The first preparation of an attempt starts the step. One that does not repeat a failed
  // attempt takes the state the last step ended with as its old level; one that repeats a
  // failed attempt starts again from that old level, not from where the failed attempt's
  // iterations left the new one: a cut step linearised about a state it never reached would
  // have to undo that state first, and from a step much shorter than the failed one that
  // may not converge at all.
  // The update that takes a failed attempt back (the repeat mode) puts the old level back
  // here too, before it refreshes the cells' properties: refreshed at the failed attempt's
  // last iterate, the words the refresh alone writes (the equilibrium liquid fraction and
  // its derivatives, the property derivatives, the transport properties) would carry that
  // iterate into the repeat's first iteration, which reads them before it writes them.
  if (glb.OITNO == 0 && glb.attempt_mode() == AttemptMode::NORMAL) {
    for (int32_t i = 1; i <= comp.NCELLA; ++i) {
      CPTCELL_T& c = comp.CELLS(i);
      c.ALPST = c.ALP(1);
      if (three_phase) c.PHASE3->OILALPST = c.PHASE3->OILALP(1);
    }
    COMP_LEVEL_COPY(false, true, cpt, three_phase);
  } else if (glb.OITNO == 0 || glb.update_mode() == AttemptMode::REPEAT) {
    COMP_LEVEL_COPY(true, true, cpt, three_phase);
  }
}

void END_STATE_REFRESH(END_STATE esl, END_STATE esr, int32_t ilo, int32_t ihi, double sl, double sr, double ss,
                       GEN_T& gen, CPT_T& cpt, bool three_phase) noexcept {
  CPTEL_T& comp = cpt.CPTEL(cpt.CURRENT);
  const int32_t ityp = interface::COMPONENT_TYPE_CODE(comp.CTYPE.view());
  const double n = comp.NUMCMP;
  if (esl(bd_row::OWNER) != n) END_STATE_FILL(esl, ilo - 1, ilo - 1, ilo, sl, ityp, cpt, three_phase);
  if (esr(bd_row::OWNER) != n) END_STATE_FILL(esr, ihi - 1, ihi, ihi - 1, sr, ityp, cpt, three_phase);
  if (is_tee_like(comp)) {
    END_STATE side = end_state_column(gen, comp.JCOL3());
    if (side(bd_row::OWNER) != n) END_STATE_FILL(side, comp.JCELL3() - 1, comp.NCELL, comp.NCELL, ss, ityp, cpt, three_phase);
  }
}

}  // namespace vtd::components
