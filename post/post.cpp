#include "post/post.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/messages.h"
#include "base/utilities.h"
#include "components/cell_init.h"
#include "components/end_geometry.h"
#include "components/end_state_exchange.h"
#include "post/cell_update.h"
#include "post/ends.h"
#include "post/junction_solve.h"
#include "post/mass_options.h"
#include "post/stab_elim.h"
#include "status.h"
#include "step_observer.h"

namespace vtd::post {

namespace {

bool column_ok(PostContext& cx, const CPTEL_T& comp, int32_t col) {
  if (col >= 1 && col <= cx.GEN.BD.cols() && col <= cx.GEN.VSI.size()) return true;
  model_error(cx, "POST: END-STATE COLUMN OUTSIDE GEN%BD", comp, 0);
  return false;
}

/// The BREAK's boundary cell takes the macroscopic densities of its primitive state at
/// both levels.
void break_cell_update(PostContext& cx, CPTEL_T& comp) { components::BREAK_MACRO_DENS(comp.CELLS(1), cx.three_phase()); }

void boundary_refresh(PostContext& cx, CPTEL_T& comp) {
  const int32_t col = comp.JCOL(1);
  if (!column_ok(cx, comp, col)) return;
  components::END_STATE_FILL(end_state_column(cx.GEN, col), 0, 0, 1, cx.GEN.VSI(col),
                             interface::COMPONENT_TYPE_CODE(comp.CTYPE.view()), cx.CPT, cx.three_phase());
}

void unknown_type(PostContext& cx, const CPTEL_T& comp) {
  status::raise(POST_TYPE_UNKNOWN);
  interface::WRITE_MESSAGE(interface::SEVERITY_FATAL, "   *POST*  COMPONENT TYPE NOT RECOGNIZED", 6, cx.GLB,
                           comp.CTYPE.view(), comp.NUMCMP);
}

void clear(Fvec<double>& v) {
  if (v.allocated()) v.fill(0.0);
}
void clear(Fmat<double>& m) {
  if (m.allocated()) std::fill(m.data(), m.data() + static_cast<std::size_t>(m.rows()) * m.cols(), 0.0);
}

/// Boundary inflow rates found by the elimination into the component record.
void keep_inflow_rates(PostContext& cx, CPTEL_T& comp) {
  CURCOMP_T& cur = cx.CURCOMP;
  comp.FLXEL(1) = cur.BINLL();
  comp.FLXEL(2) = cur.BINLR();
  comp.FLXEV(1) = cur.BINVL();
  comp.FLXEV(2) = cur.BINVR();
  if (cx.three_phase()) {
    comp.PHASE3->FLXEW(1) = cur.BINWL();
    comp.PHASE3->FLXEW(2) = cur.BINWR();
  }
}

void raise_statistics(PostContext& cx, const CPTEL_T& comp) {
  GLB_T& g = cx.GLB;
  MAXCHG_TLIQ(g.DTL_MAX, comp, cx.three_phase());
  MAXCHG_TVAP(g.DTV_MAX, comp);
  MAXCHG_PREL(g.DPREL_MAX, comp);
  if (comp.NWALL != 0) MAXCHG_TWALL(g.DTWALL_MAX, comp);
  if (cx.three_phase()) MAXCHG_TWAT(g.DTW_MAX, comp);
}

/// The shared skeleton of the pipe, valve, tee and separator: cells 1 .. n, end flags.
enum class Kind { LINE, TEE, SEPAR };

void post_component(PostContext& cx, Kind kind) {
  CPTEL_T& comp = cx.comp();
  CURCOMP_T& cur = cx.CURCOMP;
  const bool branched = kind != Kind::LINE;
  const int32_t n = components::main_cells(comp);
  const int32_t kl = components::end_flag(comp, 1);
  const int32_t kr = components::end_flag(comp, 2);
  if (!column_ok(cx, comp, comp.JCOL(1)) || !column_ok(cx, comp, comp.JCOL(2))) return;
  if (branched && !column_ok(cx, comp, comp.JCOL3())) return;
  if (n < 1 || n > comp.CELLS.size() || n + 1 > comp.FACES.size())
    return model_error(cx, "POST: CELL COUNT OUTSIDE THE COMPONENT", comp, n);
  GEN_T& gen = cx.GEN;
  END_STATE left = end_state_column(gen, comp.JCOL(1));
  END_STATE right = end_state_column(gen, comp.JCOL(2));
  const double sl = gen.VSI(comp.JCOL(1)), sr = gen.VSI(comp.JCOL(2));
  const bool three = cx.three_phase();

  if (cur.pass() == Pass::FIRST) {
    if (branched) {
      const int32_t j = comp.JCELL3();
      if (j < 1 || j > n) return model_error(cx, "POST: JUNCTION CELL OUTSIDE THE COMPONENT", comp, j);
      // The junction cell's new state, published to the side neighbour.
      const CPTCELL_T& c = comp.CELLS(j);
      END_STATE side = end_state_column(gen, comp.JCOL3());
      side(bd_row::ALP_NEW) = c.ALP(2);
      side(bd_row::ROV_NEW) = c.ROV(2);
      side(bd_row::ROL_NEW) = c.ROL(2);
      side(bd_row::BACKFLOW_L_TRANSPORT) = c.UL(2);
      side(bd_row::BACKFLOW_V_TRANSPORT) = c.UV(2);
      if (three) {
        side(bd_row::OIL_NEW) = c.PHASE3->OILALP(2);
        side(bd_row::ROWAT_NEW) = c.PHASE3->ROWAT(2);
        side(bd_row::BACKFLOW_W_TRANSPORT) = c.PHASE3->UWAT(2);
      }
      cur.JCELLC() = j;
      cur.JFSIDE() = components::side_face(comp);
    }
    STAB_ELIM(cx, left, right, sl, sr, n, kl, kr);
    keep_inflow_rates(cx, comp);
    return;
  }

  components::END_STATE_APPLY(left, right, 1, n, gen, cx.GLB, cx.CPT);
  // recover_system recovered a component with a junction end and kept its end flows.
  POST_CELLS(cx, 1, n, comp.NWALL, kl, kr, JUNCTION_END(comp, kl, kr));
  // The vessel's transfer, carry-over and settling belong to a solved step; the repeat
  // mode has the step's start back, which they would move on and re-evaluate.
  if (kind == Kind::SEPAR && cx.GLB.update_mode() != AttemptMode::REPEAT) cx.routines.SEPAR_STEPS(cx);
  if (status::failed()) return;
  const double ss = branched ? gen.VSI(comp.JCOL3()) : 1.0;
  components::END_STATE_REFRESH(left, right, 1, n, sl, sr, ss, gen, cx.CPT, three);
  raise_statistics(cx, comp);
  if (branched) {
    // The side record is handed over as a copy and dropped.
    Farr<double, END_STATE_ROWS> side_copy;
    const END_STATE side = end_state_column(gen, comp.JCOL3());
    for (int32_t r = 1; r <= END_STATE_ROWS; ++r) side_copy(r) = side(r);
    cx.routines.JUNCTION_BACKFLOW_COEF(cx, left, right, END_STATE(side_copy.data(), END_STATE_ROWS), comp);
  }
}

}  // namespace

void POST_PIPE(PostContext& cx) { post_component(cx, Kind::LINE); }
void POST_TEE(PostContext& cx) { post_component(cx, Kind::TEE); }
void POST_SEPAR(PostContext& cx) { post_component(cx, Kind::SEPAR); }

void MAXCHG_TLIQ(double& maximum, const CPTEL_T& comp, bool three_phase) noexcept {
  for (int32_t i = 1; i <= comp.NCELL; ++i) {
    const CPTCELL_T& c = comp.CELLS(i);
    const bool present = three_phase ? c.PHASE3->OILALP(2) > 0.05 : c.ALP(2) <= 0.95;
    if (present) maximum = std::max(maximum, std::abs(c.TL(1) - c.TL(2)));
  }
}

void MAXCHG_TWAT(double& maximum, const CPTEL_T& comp) noexcept {
  for (int32_t i = 1; i <= comp.NCELL; ++i) {
    const CPTCELL_T& c = comp.CELLS(i);
    if (1.0 - c.ALP(2) - c.PHASE3->OILALP(2) > 0.05)
      maximum = std::max(maximum, std::abs(c.PHASE3->TWAT(1) - c.PHASE3->TWAT(2)));
  }
}

void MAXCHG_TVAP(double& maximum, const CPTEL_T& comp) noexcept {
  for (int32_t i = 1; i <= comp.NCELL; ++i) {
    const CPTCELL_T& c = comp.CELLS(i);
    if (c.ALP(2) >= 0.05) maximum = std::max(maximum, std::abs(c.TV(1) - c.TV(2)));
  }
}

void MAXCHG_PREL(double& maximum, const CPTEL_T& comp) noexcept {
  for (int32_t i = 1; i <= comp.NCELL; ++i) {
    const CPTCELL_T& c = comp.CELLS(i);
    if (std::abs(c.P(1)) >= 1e-10) maximum = std::max(maximum, std::abs((c.P(1) - c.P(2)) / c.P(1)));
  }
}

void MAXCHG_TWALL(double& maximum, const CPTEL_T& comp) noexcept {
  const int32_t k = comp.NWALL;
  if (k < 1 || k > WALL_NODES) return;
  for (int32_t i = 1; i <= comp.NCELL; ++i) {
    const CPTCELL_T& c = comp.CELLS(i);
    maximum = std::max(maximum, std::abs(c.TWO(k) - c.TWN(k)));
  }
}

namespace {

/// The back-substitution and cell recovery of every component of system s with a junction
/// end, then the end flows of each of them, before any of them takes its mass option or
/// writes its end state: a flow through a junction is then counted on both sides with the
/// cells as the stabiliser solved them, the same amount leaving one component and entering
/// the other. Counted by each component in turn, one side would read its neighbour from the
/// record the neighbour wrote at the end of the last step, the other the neighbour after
/// its option, and the options would make or destroy the difference every step. False
/// when the update failed.
bool recover_system(PostContext& cx, int32_t s) {
  GEN_T& gen = cx.GEN;
  CURCOMP_T& cur = cx.CURCOMP;
  cur.ICSYS() = 0;
  for (int32_t p = gen.SYSFIRST(s); p < gen.SYSFIRST(s + 1); ++p) {
    const int32_t c = p >= 1 && p <= gen.ORDER.size() ? gen.ORDER(p) : 0;
    if (c < 1 || c > cx.CPT.CPTEL.size()) return true;  // the component pass reports it
    cur.ICSYS() += 1;
    cur.JCELLC() = 0;
    cx.CPT.CURRENT = c;
    CPTEL_T& comp = cx.CPT.CPTEL(c);
    if (!components::holds_fluid(comp)) continue;
    const int32_t n = components::main_cells(comp);
    if (n < 1 || n > comp.CELLS.size() || n + 1 > comp.FACES.size()) continue;  // reported by the component pass
    // Always true for a flowing component with a junction end, unless the update failed.
    (void)RECOVER_JUNCTION_CELLS(cx, 1, n, comp.NWALL, components::end_flag(comp, 1), components::end_flag(comp, 2));
    if (status::failed() || cx.POST_FAILED != 0) return false;
  }
  for (int32_t p = gen.SYSFIRST(s); p < gen.SYSFIRST(s + 1); ++p) {
    CPTEL_T& comp = cx.CPT.CPTEL(gen.ORDER(p));
    if (components::holds_fluid(comp) &&
        JUNCTION_END(comp, components::end_flag(comp, 1), components::end_flag(comp, 2)))
      KEEP_END_FLOWS(comp, gen, cx.three_phase(), &cx.CPT);
  }
  return true;
}

/// The passes of POST; it returns at the first failure.
void post_passes(PostContext& cx) {
  GEN_T& gen = cx.GEN;
  GLB_T& glb = cx.GLB;
  CURCOMP_T& cur = cx.CURCOMP;
  const bool three = cx.three_phase();
  for (int32_t k = 1; k <= 4; ++k) cx.ALPCHG(k) = 0.0;
  for (int32_t k = 1; k <= 3; ++k) cx.WORK_REAL(k) = 0.0;
  cx.WORK_INT = 0;
  clear(gen.DRV);
  clear(gen.DRL);
  clear(gen.DREV);
  clear(gen.DREL);
  if (three) {
    clear(gen.DRW);
    clear(gen.DREW);
  }
  clear(gen.OD);
  cx.POST_FAILED = 0;
  // The repeat mode has no solution to distribute: it only puts the step's start back.
  const bool repeat = glb.update_mode() == AttemptMode::REPEAT;
  const int32_t nsys = glb.NSYS;
  if (nsys < 0 || gen.SYSFIRST.size() < nsys + 1 || gen.SYSNJ.size() < nsys) {
    status::raise(status::MODEL_DEFINITION);
    interface::WRITE_MESSAGE(interface::SEVERITY_FATAL, "POST: SYSTEM WORDS MISSING", 6, glb, "     ", 0);
    return;
  }

  for (const Pass pass : {Pass::FIRST, Pass::SECOND}) {
    if (repeat && pass == Pass::FIRST) continue;
    cur.set_pass(pass);
    int32_t o = 1;
    for (int32_t s = 1; s <= nsys; ++s) {
      cur.ISYS() = s;
      if (pass == Pass::SECOND && !repeat && !recover_system(cx, s)) return;
      clear(gen.AOV);
      clear(gen.AOL);
      if (three) clear(gen.AOW);
      cur.ICSYS() = 0;
      for (int32_t p = gen.SYSFIRST(s); p < gen.SYSFIRST(s + 1); ++p) {
        const int32_t c = p >= 1 && p <= gen.ORDER.size() ? gen.ORDER(p) : 0;
        if (c < 1 || c > cx.CPT.CPTEL.size()) {
          status::raise(status::MODEL_DEFINITION);
          interface::WRITE_MESSAGE(interface::SEVERITY_FATAL, "POST: COMPONENT ORDER OUTSIDE THE NETWORK", 6, glb,
                                   "     ", c);
          return;
        }
        cur.ICSYS() += 1;
        cur.JCELLC() = 0;
        cx.CPT.CURRENT = c;
        CPTEL_T& comp = cx.CPT.CPTEL(c);
        if (comp.CTYPE == "PIPE ") {
          POST_PIPE(cx);
        } else if (comp.CTYPE == "TEE  ") {
          POST_TEE(cx);
        } else if (comp.CTYPE == "SEPAR") {
          POST_SEPAR(cx);
        } else if (comp.CTYPE == "VALVE") {
          POST_VALVE(cx);
        } else if (comp.CTYPE == "BREAK") {
          if (pass == Pass::SECOND) break_cell_update(cx, comp);
          boundary_refresh(cx, comp);
        } else if (comp.CTYPE == "FILL ") {
          boundary_refresh(cx, comp);
        } else {
          unknown_type(cx, comp);
        }
        if (status::failed() || cx.POST_FAILED != 0) return;
      }
      if (pass == Pass::SECOND) {
        if (glb.NSTREAM >= 1) cx.routines.COMPTR(cx);
        if (status::failed() || cx.POST_FAILED != 0) return;
      } else {
        const int32_t n = gen.SYSNJ(s);
        if (n > 0) {
          cx.WORK_INT = n;
          if (!JUNCTION_SOLVE(cx, s, o, n)) return;
        }
        o += n;
      }
    }
  }
}

}  // namespace

void POST(PostContext& cx) {
  post_passes(cx);
  // Whatever the passes left, a diagnostic may look at it (after a failure too).
  observe_step(StepPoint::POST, 0, cx.GLB, cx.GEN, cx.CPT);
}

}  // namespace vtd::post
