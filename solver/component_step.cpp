#include "solver/component_step.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/messages.h"
#include "components/end_geometry.h"
#include "components/end_state_exchange.h"
#include "status.h"

namespace vtd::solver {

namespace {

using interface::SEVERITY_WARNING;
using interface::WRITE_MESSAGE;

constexpr int32_t CHBD_MISMATCH = 86;

/// A working copy of an end-state column: the passes work on it, and it goes back into
/// its column afterwards, also after an error.
struct EndStateCopy {
  explicit EndStateCopy(END_STATE column) noexcept : column_(column) {
    std::copy(column.data(), column.data() + END_STATE_ROWS, rows_.begin());
  }
  ~EndStateCopy() { std::copy(rows_.begin(), rows_.end(), column_.data()); }
  EndStateCopy(const EndStateCopy&) = delete;
  EndStateCopy& operator=(const EndStateCopy&) = delete;
  END_STATE view() noexcept { return END_STATE(rows_.data(), END_STATE_ROWS); }

 private:
  END_STATE column_;
  Farr<double, END_STATE_ROWS> rows_;
};

/// End flags -1 (the neighbour owns the junction) and 0 (a FILL beyond the end): the
/// neighbour decides the junction velocities.
bool neighbour_decides(int32_t flag) noexcept { return flag == -1 || flag == 0; }

/// Takes the junction velocities of face f from the record es the neighbour wrote, and
/// checks that both sides see the same junction geometry. False after an error.
bool take_junction(OUTER_WORK& w, CPTFACE_T& f, END_STATE es, int32_t flag) {
  f.VL(2) = es(bd_row::VL_JUNCTION);
  f.VV(2) = es(bd_row::VV_JUNCTION);
  f.DVLDP = es(bd_row::DVLDP);
  f.DVVDP = es(bd_row::DVVDP);
  if (w.three_phase()) {
    f.PHASE3->VW(2) = es(bd_row::VW_JUNCTION);
    f.PHASE3->DVWDP = es(bd_row::DVWDP);
  }
  CHBD(w, CHBD_FLOW_AREA, flag, f.FA, es(bd_row::FA));
  if (status::failed()) return false;
  CHBD(w, CHBD_HYDRAULIC_DIAMETER, flag, f.HD, es(bd_row::HD));
  return !status::failed();
}

}  // namespace

void OUT_PIPE(OUTER_WORK& w) {
  CPTEL_T& comp = w.current();
  GEN_T& gen = w.GEN;
  EndStateCopy L(end_state_column(gen, comp.JCOL(1)));
  EndStateCopy R(end_state_column(gen, comp.JCOL(2)));
  OUT_COMP(w, L.view(), R.view(), comp.NCELL, comp.NWALL, comp.IENDP(1), comp.IENDP(2), gen.VSI(comp.JCOL(1)),
           gen.VSI(comp.JCOL(2)));
}

void OUT_TEE(OUTER_WORK& w) {
  CPTEL_T& comp = w.current();
  GEN_T& gen = w.GEN;
  CURCOMP_T& cur = w.CURCOMP;
  cur.SIMFL() = 0.0;
  cur.SIMFR() = 0.0;
  cur.BMTL1() = comp.BFL1();
  cur.BMTV1() = comp.BFV1();
  cur.BMTL2() = comp.BFL2();
  cur.BMTV2() = comp.BFV2();
  if (w.three_phase()) {
    cur.BMTW1() = comp.PHASE3->BFW1();
    cur.BMTW2() = comp.PHASE3->BFW2();
  }
  cur.JCELLC() = comp.JCELL3();
  cur.JFSIDE() = components::side_face(comp);
  w.DPREL_COMP = 0.0;
  EndStateCopy L(end_state_column(gen, comp.JCOL(1)));
  EndStateCopy R(end_state_column(gen, comp.JCOL(2)));
  OUT_COMP(w, L.view(), R.view(), comp.NCMAIN(), comp.NWALL, comp.IENDT(1), comp.IENDT(2), gen.VSI(comp.JCOL(1)),
           gen.VSI(comp.JCOL(2)));
}

void OUT_COMP(OUTER_WORK& w, END_STATE L, END_STATE R, int32_t m, int32_t nwall, int32_t kl, int32_t kr, double sl,
              double sr) {
  CPTEL_T& comp = w.current();
  CURCOMP_T& cur = w.CURCOMP;
  const double own = comp.NUMCMP;  // a row that is not a number is the neighbour's
  if (L(bd_row::OWNER) != own && neighbour_decides(kl) && !take_junction(w, comp.FACES(1), L, kl)) return;
  if (R(bd_row::OWNER) != own && neighbour_decides(kr) && !take_junction(w, comp.FACES(m + 1), R, kr)) return;
  const bool tee = components::is_tee_like(comp);
  double ss = 1.0;
  if (tee) {
    END_STATE S = end_state_column(w.GEN, comp.JCOL3());
    const int32_t ks = comp.IENDT(3);
    CPTFACE_T& side = comp.FACES(components::side_face(comp));
    if (S(bd_row::OWNER) != own && neighbour_decides(ks) && !take_junction(w, side, S, ks)) return;
    cur.KENDS() = ks;
    ss = w.GEN.VSI(comp.JCOL3());
  } else {
    cur.KENDS() = 0;
  }
  cur.ICELL1() = 1;
  cur.KENDL() = kl;
  cur.KENDR() = kr;
  SOLVE_COMP(w, L, R, m, nwall);
  if (status::failed()) return;
  components::END_STATE_REFRESH(L, R, 1, m, sl, sr, ss, w.GEN, w.CPT, w.three_phase());
}

void CHBD(OUTER_WORK& w, int32_t kind, int32_t flag, double a, double b) {
  if (flag == 0 || flag == 2) return;  // a boundary beyond the end has no geometry of its own
  const double d = a != 0.0 ? (a - b) / a : a - b;
  if (std::fabs(d) < CHBD_TOLERANCE) return;  // a NaN on either side disagrees
  status::raise(CHBD_MISMATCH);
  const CPTEL_T& comp = w.current();
  const std::string_view type = comp.CTYPE.view();
  const char* name = kind == CHBD_FLOW_AREA           ? "FLOW AREA       "
                     : kind == CHBD_HYDRAULIC_DIAMETER ? "HYDRAULIC DIAM. "
                                                       : "FRICTION FACTOR ";
  WRITE_MESSAGE(SEVERITY_WARNING, "*CHBD* BOUNDARY ERROR DETECTED", 3, w.GLB, type, comp.NUMCMP);
  const std::string what = "     COMPONENT - " + interface::detail::format_text_right(type, 10) + " NUM -" +
                           interface::detail::format_int(comp.NUMCMP, 5) + "  " + name + "    ";
  WRITE_MESSAGE(SEVERITY_WARNING, what, 6, w.GLB, type, comp.NUMCMP);
  const std::string values =
      "     " + interface::detail::format_e(a, 15, 6) + "     " + interface::detail::format_e(b, 15, 6);
  WRITE_MESSAGE(SEVERITY_WARNING, values, 4, w.GLB, type, comp.NUMCMP);
}

void SOLVE_COMP(OUTER_WORK& w, END_STATE L, END_STATE R, int32_t m, int32_t nwall) {
  CURCOMP_T& cur = w.CURCOMP;
  GEN_T& gen = w.GEN;
  components::set_junction_words(cur, gen, w.current(), L, R, cur.KENDL(), cur.KENDR());
  const int32_t n = gen.SYSNJ(cur.ISYS());
  const bool three = w.three_phase();
  SolutionPasses& passes = w.PASSES;

  if (cur.pass() == Pass::SECOND) {
    // Also a system without junction unknowns gets its final pass (all junction changes
    // 0): a single pipe between an inlet and an outlet is updated like any other.
    if (three)
      passes.FINAL_PASS_3PH(w, L, R, gen.DVB, n, m);
    else
      passes.FINAL_PASS_2PH(w, L, R, gen.DVB, n, m);
    return;
  }

  CPTEL_T& comp = w.current();
  const bool tee = components::is_tee_like(comp);
  if (w.GLB.OITNO == 1) {
    if (tee) {
      EndStateCopy S(end_state_column(gen, comp.JCOL3()));
      if (three)
        passes.T31DS1_SIDE(w, L, R, S.view(), m);
      else
        passes.FIRST_PASS_2PH_SIDE(w, L, R, S.view(), m);
    } else if (three) {
      passes.T31DS1(w, L, R, m);
    } else {
      passes.FIRST_PASS_2PH(w, L, R, m);
    }
    // A first pass that gave up fails the attempt: the main pass would linearise a
    // component whose faces hold nothing of this step.
    if (status::failed() || w.ITER_ABORT_FLAG != 0) return;
  }
  if (tee && m < 1) return;
  const int32_t mode = w.GLB.OITNO == 1 ? 1 : 2;
  const FmatView<double> aou(gen.AOU.data(), n, n);
  if (three)
    passes.T31DS(w, L, R, gen.DVB, aou, n, m, nwall, mode);
  else
    passes.MAIN_PASS_2PH(w, L, R, gen.DVB, aou, n, m, nwall, mode);
}

}  // namespace vtd::solver
