#include "solver/outer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "attempt_report.h"
#include "base/messages.h"
#include "base/utilities.h"
#include "components/cell_init.h"
#include "components/end_state_exchange.h"
#include "components/level_copy.h"
#include "prep/lu.h"
#include "solver/component_step.h"
#include "status.h"
#include "step_observer.h"

namespace vtd::solver {

namespace {

using interface::SEVERITY_FATAL;
using interface::SEVERITY_WARNING;
using interface::WRITE_MESSAGE;

constexpr int32_t TYPE_NOT_RECOGNISED = 17;
constexpr int32_t IAOU_ALLOCATION = 84;

/// The attempt cannot go on: nothing of system s's solution is written, and the step is
/// repeated with a smaller time step.
void give_up(OUTER_WORK& w, int32_t s, const char* what) {
  w.ITER_ABORT_FLAG = -1;
  attempt::note("NETWORK SOLVE", std::string(what) + " IN SYSTEM " + std::to_string(s), "", 0, 0, 0, "",
                std::numeric_limits<double>::quiet_NaN());
  const std::string text = std::string("*OUTER* ") + what + " IN SYSTEM" + interface::detail::format_int(s, 5);
  WRITE_MESSAGE(SEVERITY_WARNING, text, static_cast<int32_t>((text.size() + 9) / 10), w.GLB, "     ", 0);
}

/// The pivots and the solution scratch, sized once per call for the largest system.
bool size_scratch(OUTER_WORK& w, int32_t n) {
  if (w.IAOU.size() >= n && w.SOLUTION.size() >= n) return true;
  int32_t largest = n;
  for (int32_t s = 1; s <= w.GLB.NSYS; ++s) largest = std::max(largest, w.GEN.SYSNJ(s));
  if (w.ALLOCATE_PIVOTS(w.IAOU, largest) == 0 && w.SOLUTION.allocate(largest) == 0) return true;
  w.IAOU.deallocate();
  w.SOLUTION.deallocate();
  status::raise(IAOU_ALLOCATION);
  WRITE_MESSAGE(SEVERITY_FATAL, "IAOU allocation error", 3, w.GLB, "OUTER", largest);
  return false;
}

/// BREAK, in both sweeps: its cell takes the neighbour's state where the flow leaves the
/// network into the BREAK and its own boundary values where it enters, and it publishes
/// its end state.
void break_boundary(OUTER_WORK& w) {
  CPTEL_T& comp = w.current();
  GEN_T& gen = w.GEN;
  const bool three = w.three_phase();
  const int32_t j = comp.JCOL(1);
  END_STATE b = end_state_column(gen, j);
  CPTFACE_T& f1 = comp.FACES(1);
  CPTFACE_T& f2 = comp.FACES(2);
  CPTCELL_T& cell = comp.CELLS(1);
  f1.VL(2) = f2.VL(2) = b(bd_row::VL_JUNCTION);
  f1.VV(2) = f2.VV(2) = b(bd_row::VV_JUNCTION);
  f1.DVLDP = b(bd_row::DVLDP);
  f1.DVVDP = b(bd_row::DVVDP);
  const double vvn = f1.VV(2);
  const double vln = f1.VL(2);
  const bool gas_out = vvn >= 0.0;  // towards the BREAK: the neighbour's gas
  const bool liquid_out = vln >= 0.0;
  const double alpbrk = comp.CFLUX(cflux::ALPBRK);
  const double tbrk = comp.CREAL(creal::TBRK);
  double alpn = gas_out ? b(bd_row::ALP_NEW) : alpbrk;
  // Liquid falling back in while gas still leaves enters as the boundary's liquid in
  // two-phase runs; a gas-only boundary stays gas-only and lets none in.
  if (gas_out && !liquid_out && (alpbrk == 1.0 || !three)) alpn = alpbrk;
  cell.ALP(2) = alpn;
  cell.ALP(1) = alpn;
  const double tv = gas_out ? b(bd_row::TV_OLD) : tbrk;
  cell.TV(1) = cell.TV(2) = tv;
  if (!three) {
    cell.TL(1) = cell.TL(2) = liquid_out ? b(bd_row::TL_OLD) : tbrk;
  } else {
    CPTEL_PHASE3_T& cw = *comp.PHASE3;
    CPTCELL_PHASE3_T& w3 = *cell.PHASE3;
    f1.PHASE3->VW(2) = f2.PHASE3->VW(2) = b(bd_row::VW_JUNCTION);
    f1.PHASE3->DVWDP = b(bd_row::DVWDP);
    double oil = std::min(1.0 - alpn, liquid_out ? b(bd_row::OIL_NEW) : cw.OILBRK);
    if (alpbrk + cw.OILBRK == 1.0 && gas_out && f1.PHASE3->VW(2) < 0.0) oil = 1.0 - alpn;
    w3.OILALP(1) = w3.OILALP(2) = oil;
    cell.TL(1) = cell.TL(2) = tv;
    w3.TWAT(1) = w3.TWAT(2) = tv;
    w3.ALPW = std::max(0.0, std::min(1.0, 1.0 - alpn - oil));
  }
  // The BREAK is the donor of whatever enters the network through it: its macroscopic
  // densities follow the fractions it now holds, so that a backflow carries the
  // boundary's fluid from its first step, not the mixture that was leaving when the step
  // was prepared. Both levels take the boundary's fluid as the step's preparation
  // evaluated it, as the update after the step does, in two and three phases: the cells
  // that take an inflow count it at the density the step ends the BREAK with, and the
  // BREAK's level-1 phase densities, never evaluated after its initialisation, do not
  // enter.
  components::BREAK_MACRO_DENS(cell, three);
  cell.ROM = cell.ARL(2) + cell.ARV(2) + (three ? cell.PHASE3->ARW(2) : 0.0);
  cell.GAM = 0.0;
  components::END_STATE_FILL(b, 0, 0, 1, gen.VSI(j), interface::COMPONENT_TYPE_CODE(comp.CTYPE.view()), w.CPT, three);
  components::BREAK_INFLOW_FILL(b, comp, three);
  // Once the first sweep of an attempt is done, the boundary's pressure change of the step
  // has been taken: the old-pressure row carries the new pressure from then on.
  if (!(w.CURCOMP.pass() == Pass::FIRST && w.GLB.OITNO == 1)) b(bd_row::P_OLD) = b(bd_row::P_NEW);
}

/// FILL, in both sweeps: the FILL's own state comes from the step preparation; it only
/// publishes its end state.
void fill_boundary(OUTER_WORK& w) {
  CPTEL_T& comp = w.current();
  GEN_T& gen = w.GEN;
  comp.CELLS(1).GAM = 0.0;
  const int32_t j = comp.JCOL(1);
  components::END_STATE_FILL(end_state_column(gen, j), 0, 0, 1, gen.VSI(j),
                             interface::COMPONENT_TYPE_CODE(comp.CTYPE.view()), w.CPT, w.three_phase());
}

}  // namespace

void OUT1D(OUTER_WORK& w) {
  CURCOMP_T& cur = w.CURCOMP;
  for (int32_t k = w.ORDER_FIRST; k <= w.ORDER_LAST; ++k) {
    cur.ICSYS() += 1;
    w.CPT.CURRENT = w.GEN.ORDER(k);
    cur.JCELLC() = 0;
    components::FILL_REAL_RECORD(cur, 0.0);
    components::FILL_REAL_BLOCK(cur, 0.0);
    w.DPREL_COMP = 0.0;
    CPTEL_T& comp = w.current();
    const std::string_view type = comp.CTYPE.view();
    if (type == "PIPE ") {
      OUT_PIPE(w);
    } else if (type == "TEE  ") {
      OUT_TEE(w);
    } else if (type == "SEPAR") {
      OUT_SEPAR(w);
    } else if (type == "VALVE") {
      OUT_VALVE(w);
    } else if (type == "BREAK") {
      break_boundary(w);
    } else if (type == "FILL ") {
      fill_boundary(w);
    } else {
      status::raise(TYPE_NOT_RECOGNISED);
      WRITE_MESSAGE(SEVERITY_FATAL, " *OUT1D* COMPONENT TYPE NOT RECOGNIZED", 4, w.GLB, type, comp.NUMCMP);
    }
    if (status::failed()) return;
    w.GLB.DPREL_ITER = max_nan(w.GLB.DPREL_ITER, w.DPREL_COMP);
    // A first or main pass that gave up leaves nothing sound to solve: the outer iteration
    // ends with this sweep, so the rest of the system is not linearised for nothing.
    if (cur.pass() == Pass::FIRST && w.ITER_ABORT_FLAG != 0) return;
  }
}

bool SOLVE_SYSTEM(OUTER_WORK& w, int32_t s) {
  GEN_T& gen = w.GEN;
  const int32_t n = gen.SYSNJ(s);
  if (n == 0) return true;
  // The main passes assembled M; the junction equations are (M - I) x = b.
  FmatView<double> M(gen.AOU.data(), n, n);
  for (int32_t i = 1; i <= n; ++i) M(i, i) -= 1.0;
  const int32_t off = components::system_row_offset(gen, s);
  if (n == 1) {
    const double x = gen.DVB(off + 1) / M(1, 1);
    if (M(1, 1) == 0.0 || !std::isfinite(x)) {
      give_up(w, s, M(1, 1) == 0.0 ? "NETWORK MATRIX SINGULAR" : "NETWORK SOLUTION NOT FINITE");
      return false;
    }
    gen.DVB(off + 1) = x;
    return true;
  }
  if (!size_scratch(w, n)) return false;
  for (int32_t i = 1; i <= n; ++i) w.SOLUTION(i) = gen.DVB(off + i);
  if (prep::LU_SOLVE(n, M.data(), M.ld(), w.IAOU.data(), w.SOLUTION.data()) != 0) {
    give_up(w, s, "NETWORK MATRIX SINGULAR");
    return false;
  }
  for (int32_t i = 1; i <= n; ++i)
    if (!std::isfinite(w.SOLUTION(i))) {
      give_up(w, s, "NETWORK SOLUTION NOT FINITE");
      return false;
    }
  for (int32_t i = 1; i <= n; ++i) gen.DVB(off + i) = w.SOLUTION(i);
  return true;
}

void OUTER(OUTER_WORK& w) {
  GLB_T& glb = w.GLB;
  GEN_T& gen = w.GEN;
  CURCOMP_T& cur = w.CURCOMP;
  glb.DPREL_ITER = 0.0;
  w.DPREL_COMP = 0.0;
  for (const Pass pass : {Pass::FIRST, Pass::SECOND}) {
    cur.set_pass(pass);
    for (int32_t s = 1; s <= glb.NSYS; ++s) {
      cur.ISYS() = s;
      cur.ICSYS() = 0;
      cur.NNBSYS() = gen.SYSIOU(s + 1) - gen.SYSIOU(s);  // the system's GEN.IOU columns
      w.ORDER_FIRST = gen.SYSFIRST(s);
      w.ORDER_LAST = gen.SYSFIRST(s + 1) - 1;
      const int32_t n = gen.SYSNJ(s);
      if (pass == Pass::FIRST) std::fill(gen.AOU.data(), gen.AOU.data() + static_cast<std::size_t>(n) * n, 0.0);
      OUT1D(w);
      if (status::failed()) return;
      if (pass != Pass::FIRST) continue;
      // A pass that met a zero pivot or a non-finite value wrote nothing: there is nothing
      // sound to solve or to back-substitute.
      if (w.ITER_ABORT_FLAG != 0 || !SOLVE_SYSTEM(w, s)) {
        observe_step(StepPoint::SWEEP, sweep_number(pass), glb, gen, w.CPT);
        return;
      }
    }
    observe_step(StepPoint::SWEEP, sweep_number(pass), glb, gen, w.CPT);
  }
}

}  // namespace vtd::solver
