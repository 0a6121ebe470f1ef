#include "components/boundary_init.h"

#include <algorithm>
#include <cstdlib>

#include "base/control_storage.h"
#include "base/messages.h"
#include "base/utilities.h"
#include "components/cell_init.h"
#include "components/end_state_exchange.h"
#include "components/level_copy.h"
#include "components/pipe_init.h"
#include "components/table_lookup.h"
#include "end_state.h"
#include "status.h"

namespace vtd::components {

namespace {

using interface::SEVERITY_FATAL;
using interface::WRITE_MESSAGE;

/// Codes of the boundary initialisers.
constexpr int32_t IBRK_TABLE = 67;
constexpr int32_t IFILL_SIGNAL = 68;
constexpr int32_t IFILL_TABLE = 69;

/// A void fraction at or below this leaves the cell without gas.
constexpr double NO_GAS = 1.0e-5;

void fail(const InitContext& cx, int32_t code, std::string_view text) {
  status::raise(code);
  const CPTEL_T& comp = cx.CPT.CPTEL(cx.CPT.CURRENT);
  WRITE_MESSAGE(SEVERITY_FATAL, text, 3, cx.GLB, comp.CTYPE.view(), comp.NUMCMP);
}

/// A fresh start: the first pass of a call that does not restart from a crash dump, for
/// a component not restored from one.
bool fresh_start(const InitContext& cx, const CPTEL_T& comp) noexcept {
  return cx.GLB.RESTART_COUNT == 0 && comp.IRESTART() == 0;
}

/// Properties of the boundary cells at the old level: densities first, then the
/// transport properties. between runs in between (the FILL's void fraction follows the
/// equilibrium mass fraction the first routine returns).
template <class Between>
void boundary_properties(InitContext& cx, CPTEL_T& comp, Between&& between) {
  cx.PROPS.PROPS_CELLS(1, comp.NCELLA, cx.GLB, cx.TAB, comp.CELLS, 1, cx.CPT.CURRENT, comp.CTYPE.view(),
                       comp.NUMCMP);
  if (status::failed()) return;
  between();
  cx.PROPS.PROPS_CELL_EACH(1, comp.NCELLA, 1, cx.GLB, cx.TAB, cx.CPT);
}

void publish(InitContext& cx, CPTEL_T& comp, int32_t type_code) {
  const int32_t j = comp.JCOL(1);
  END_STATE_FILL(end_state_column(cx.GEN, j), 0, 0, 1, cx.GEN.VSI(j), type_code, cx.CPT, cx.three_phase());
}

/// The junction column of the boundary's only end: found again in pass 1 (and whenever
/// it is not a column yet). False after the junction problem was reported.
bool junction_column(InitContext& cx, CPTEL_T& comp, bool search) {
  if (search || comp.JCOL(1) < 1 || comp.JCOL(1) > cx.GLB.NJUN || comp.JCOL(1) > cx.GEN.VSI.size()) {
    comp.JCOL(1) = JFIND(cx.GEN.JSEQ, comp.JUNL, cx.GLB.NJUN, cx.GLB, cx.CPT);
    if (comp.JCOL(1) < 0) return false;
  }
  return true;
}

/// A boundary cell of zero length or volume takes its neighbour's end cell's.
void borrow_geometry(CPTCELL_T& cell, END_STATE es) noexcept {
  if (cell.DX == 0.0) cell.DX = es(bd_row::DX);
  if (cell.VOL == 0.0) cell.VOL = es(bd_row::VOL);
}

// ---------------------------------------------------------------------------- FILL

/// Fresh-start state of a FILL (the first pass's step 5). False after an error.
bool fill_fresh_start(InitContext& cx, CPTEL_T& comp) {
  GLB_T& glb = cx.GLB;
  const bool three = cx.three_phase();
  CPTCELL_T& cell = comp.CELLS(1);
  CPTFACE_T& f1 = comp.FACES(1);
  CPTFACE_T& f2 = comp.FACES(2);
  const int32_t m = std::abs(comp.IFTYPE);

  f2.FA = 0.0;
  f2.VVT(2) = 0.0;
  f2.VLT(2) = 0.0;
  if (!three) {
    comp.CREAL(creal::FMGI) = initial_flow_sum(glb, 2, cx.CPT.CURRENT);
    comp.CREAL(creal::FMLI) = initial_flow_sum(glb, 1, cx.CPT.CURRENT);
  } else {
    comp.PHASE3->WREAL(wreal::FMWI) = 0.0;
    f1.PHASE3->DVWDP = 0.0;
    f2.PHASE3->VWT(2) = 0.0;
    f2.PHASE3->VW(1) = f1.PHASE3->VW(1);
    f2.VV(1) = f1.VV(1);
    f2.VV(2) = f1.VV(2);
    f2.VL(1) = f1.VL(1);
    f2.VL(2) = f1.VL(2);
    f2.VM(1) = f1.VM(1);
    f2.VM(2) = f1.VM(2);
    comp.CREAL(creal::FMGI) = 0.0;
    comp.CREAL(creal::FMLI) = 0.0;
  }
  comp.ITABIX = 1;
  if (cell.ALP(1) <= NO_GAS) cell.UV(1) = ABSENT_PHASE;

  boundary_properties(cx, comp, [&] {
    const double beta = EQUILIBRIUM_LIQUID_SHARE(cell.XL, cell.ROV(1), cell.ROL(1));
    if (m == 2 || m == 5) {
      cell.ALP(1) = 1.0 - beta;
    } else if (m == 8 || m == 10) {
      // The builder leaves the gas-and-oil share of the inlet in the oil fraction.
      const double o = cell.PHASE3->OILALP(1);
      cell.ALP(1) = o * (1.0 - beta);
      cell.PHASE3->OILALP(1) = o * beta;
    }
  });
  if (status::failed()) return false;
  if (glb.NSTREAM >= 1) COPY_PIPE_EQMF(comp, cx.GEN, cx.CPT);
  CELL_MACRO_DENS(comp.NCELLA, true, 1, comp.CELLS, three);

  cell.ALPST = cell.ALP(1);
  if (three) {
    CPTCELL_PHASE3_T& w = *cell.PHASE3;
    w.OILALPST = w.OILALP(1);
    w.ALPW = std::max(0.0, std::min(1.0, 1.0 - cell.ALP(1) - w.OILALP(1)));
  }

  bool from_flow = m == 2 || m == 5 || m == 8 || m == 10;
  if (m == 5 || m == 10) {
    const std::optional<int32_t> sv = FIND_FILL_SIGNAL(cx.GEN, comp.IFSIG);
    if (!sv) {
      fail(cx, IFILL_SIGNAL, "IFILL : FILL TABLE SIGNAL VAR. NOT FOUND");
      return false;
    }
    if (interface::cntl::entry(cx.GEN, *sv).word(interface::cntl::sv_word::TYPE) == 0.0) {
      double slope = 0.0;
      int32_t empty = 0;
      TABLE_LOOKUP(comp.BTAB5, glb.TIMET, comp.NFTAB, comp.CREAL(creal::WFILL), comp.ITABIX, slope, empty);
      if (empty == 1) {
        fail(cx, IFILL_TABLE, "IFILL: FILL TABLE LOOKUP ERROR");
        return false;
      }
    } else {
      from_flow = false;  // a signal not known before the first step: velocities kept
    }
  }
  if (from_flow) {
    // The velocity of the mass flow in the FILL's own mixture density; a FILL that gives
    // no positive mass per unit length cannot carry one.
    const double mass_per_length = f1.FA * cell.ROM;
    if (!(mass_per_length > 0.0)) {
      fail(cx, status::MODEL_DEFINITION, "IFILL: FILL FLOW AREA OR DENSITY NOT POSITIVE");
      return false;
    }
    const double v = comp.CREAL(creal::WFILL) / mass_per_length;
    f1.VL(1) = f1.VV(1) = f1.VM(1) = v;
    if (m == 8 || m == 10) f1.PHASE3->VW(1) = v;
  }
  f2.VV(1) = f1.VV(1);
  f2.VL(1) = f1.VL(1);
  f2.VM(1) = f1.VM(1);
  if (three) f2.PHASE3->VW(1) = f1.PHASE3->VW(1);
  COMP_LEVEL_COPY(true, true, cx.CPT, three);
  return true;
}

void fill_pass1(InitContext& cx, CPTEL_T& comp) {
  if (!junction_column(cx, comp, true)) return;
  if (!FILL_TABLES_USABLE(comp, cx.three_phase())) {
    fail(cx, IFILL_TABLE, "IFILL: FILL TABLE LOOKUP ERROR");
    return;
  }
  END_STATE es = end_state_column(cx.GEN, comp.JCOL(1));
  CPTCELL_T& cell = comp.CELLS(1);
  CPTFACE_T& f1 = comp.FACES(1);
  f1.DVLDP = 0.0;
  f1.DVVDP = 0.0;
  borrow_geometry(cell, es);
  if (!(cell.DX > 0.0)) {
    fail(cx, status::MODEL_DEFINITION, "IFILL: FILL CELL LENGTH IS ZERO");
    return;
  }
  // The FILL's face is the junction face itself: it takes the flow area the neighbour
  // packed for that face, not its end cell's mean area VOL/DX. The two differ where the
  // neighbour ends in an area change (a swage, a valve, a tee's side), and the inflow is
  // a mass flow through the junction face: a velocity set from another area carries
  // another mass flow.
  f1.FA = es(bd_row::FA);
  if (comp.IFTYPE < 0) cell.P(1) = es(bd_row::P_OLD);
  if (fresh_start(cx, comp) && !fill_fresh_start(cx, comp)) return;
  COMP_LEVEL_COPY(false, true, cx.CPT, cx.three_phase());
  publish(cx, comp, interface::type_code::FILL);
}

// --------------------------------------------------------------------------- BREAK

/// The BREAK tables its option makes it read, with their messages.
bool break_tables_usable(InitContext& cx, const CPTEL_T& comp) {
  const int32_t n = comp.NBTAB;
  bool ok = true;
  if (comp.ITABOP >= 1) ok = ok && TABLE_USABLE(comp.BTAB2, n);
  if (comp.ITABOP >= 2) ok = ok && TABLE_USABLE(comp.BTAB3, n);
  if (comp.ITABOP >= 3) ok = ok && TABLE_USABLE(comp.BTAB1, n);
  if (!ok) {
    fail(cx, IBRK_TABLE, "*IBRK* - ERROR IN TABLE LOOKUP");
    return false;
  }
  if (comp.ITABOP >= 3 && cx.three_phase() && !TABLE_USABLE(comp.PHASE3->WTAB2, n)) {
    fail(cx, IBRK_TABLE, "*IBRK* - ERROR IN WATER TABLE LOOKUP");
    return false;
  }
  return true;
}

/// Boundary values at the problem time (step 4.4). False after an empty table.
bool break_table_values(InitContext& cx, CPTEL_T& comp) {
  const double t = cx.GLB.TIMET;
  double slope = 0.0;
  int32_t empty = 0;
  auto look = [&](const XY_TABLE& table, double& y) {
    TABLE_LOOKUP(table, t, comp.NBTAB, y, comp.ITABIX, slope, empty);
    return empty == 0;
  };
  bool ok = true;
  if (comp.ITABOP >= 1) ok = look(comp.BTAB2, comp.CELLS(1).P(1));
  if (ok && comp.ITABOP >= 2) ok = look(comp.BTAB3, comp.CREAL(creal::TBRK));
  if (ok && comp.ITABOP >= 3) ok = look(comp.BTAB1, comp.CFLUX(cflux::ALPBRK));
  if (!ok) {
    fail(cx, IBRK_TABLE, "*IBRK* - ERROR IN TABLE LOOKUP");
    return false;
  }
  if (comp.ITABOP >= 3 && cx.three_phase() && !look(comp.PHASE3->WTAB2, comp.PHASE3->OILBRK)) {
    fail(cx, IBRK_TABLE, "*IBRK* - ERROR IN WATER TABLE LOOKUP");
    return false;
  }
  return true;
}

bool break_fresh_start(InitContext& cx, CPTEL_T& comp, END_STATE es) {
  const bool three = cx.three_phase();
  CPTCELL_T& cell = comp.CELLS(1);
  CPTFACE_T& f1 = comp.FACES(1);
  CPTFACE_T& f2 = comp.FACES(2);
  // Inflow weights: a non-negative junction-face velocity carries the neighbour's fluid in.
  const double wv = es(bd_row::VV_JUNCTION) >= 0.0 ? 1.0 : 0.0;
  const double wl = es(bd_row::VL_JUNCTION) >= 0.0 ? 1.0 : 0.0;

  f1.FA = es(bd_row::FA);
  f1.HD = 0.0;
  f2.VM(1) = f2.FA = f2.VV(1) = f2.VL(1) = f2.VVT(2) = f2.VLT(2) = 0.0;
  if (three) {
    f2.PHASE3->VW(1) = f2.PHASE3->VWT(2) = 0.0;
    f1.PHASE3->VW(1) = es(bd_row::VW_JUNCTION);
    comp.PHASE3->WREAL(wreal::BMWI) = 0.0;
  }
  f1.VV(1) = es(bd_row::VV_JUNCTION);
  f1.VL(1) = es(bd_row::VL_JUNCTION);
  comp.ITABIX = 1;
  comp.CREAL(creal::BMLI) = initial_flow_sum(cx.GLB, 3, cx.CPT.CURRENT);
  comp.CREAL(creal::BMGI) = initial_flow_sum(cx.GLB, 4, cx.CPT.CURRENT);
  if (!break_table_values(cx, comp)) return false;

  const double alpbrk = comp.CFLUX(cflux::ALPBRK);
  const double tbrk = comp.CREAL(creal::TBRK);
  // Liquid entering while gas leaves enters as the boundary's liquid in two-phase runs,
  // as in the step; a gas-only boundary stays gas-only.
  if (f1.VV(1) >= 0.0 && f1.VL(1) < 0.0 && (alpbrk == 1.0 || !three))
    cell.ALP(1) = alpbrk;
  else
    cell.ALP(1) = (1.0 - wv) * alpbrk + wv * es(bd_row::ALP_OLD);
  cell.ALPST = cell.ALP(1);
  if (three) {
    CPTCELL_PHASE3_T& w = *cell.PHASE3;
    const double ww_oil = wl * es(bd_row::OIL_OLD) + (1.0 - wl) * comp.PHASE3->OILBRK;
    w.OILALP(1) = std::min(ww_oil, 1.0 - cell.ALP(1));
    w.OILALPST = w.OILALP(1);
    w.ALPW = std::max(0.0, std::min(1.0, 1.0 - cell.ALP(1) - w.OILALP(1)));
  }
  if (cell.ALP(1) < NO_GAS) cell.UV(1) = ABSENT_PHASE;
  cell.TV(1) = wv * es(bd_row::TV_OLD) + (1.0 - wv) * tbrk;
  if (!three) {
    cell.TL(1) = wl * es(bd_row::TL_OLD) + (1.0 - wl) * tbrk;
  } else {
    cell.TL(1) = cell.TV(1);
    cell.PHASE3->TWAT(1) = cell.TV(1);
  }

  boundary_properties(cx, comp, [] {});
  if (status::failed()) return false;
  CELL_MACRO_DENS(comp.NCELLA, true, 1, comp.CELLS, three);
  // The BREAK cell's macroscopic densities from its own state.
  cell.ARV(1) = cell.ROV(1) * cell.ALP(1);
  cell.AREV(1) = cell.ARV(1) * cell.UV(1);
  if (!three) {
    cell.ARL(1) = (1.0 - cell.ALP(1)) * cell.ROL(1);
  } else {
    CPTCELL_PHASE3_T& w = *cell.PHASE3;
    cell.ARL(1) = w.OILALP(1) * cell.ROL(1);
    w.ARW(1) = w.ALPW * w.ROWAT(1);
    w.AREW(1) = w.ARW(1) * w.UWAT(1);
  }
  cell.AREL(1) = cell.ARL(1) * cell.UL(1);
  COMP_LEVEL_COPY(true, true, cx.CPT, three);
  return true;
}

void break_pass1(InitContext& cx, CPTEL_T& comp) {
  if (!junction_column(cx, comp, true)) return;
  if (!break_tables_usable(cx, comp)) return;
  END_STATE es = end_state_column(cx.GEN, comp.JCOL(1));
  CPTFACE_T& f1 = comp.FACES(1);
  f1.DVLDP = 0.0;
  f1.DVVDP = 0.0;
  if (cx.three_phase()) f1.PHASE3->DVWDP = 0.0;
  borrow_geometry(comp.CELLS(1), es);
  if (fresh_start(cx, comp) && !break_fresh_start(cx, comp, es)) return;
  COMP_LEVEL_COPY(false, true, cx.CPT, cx.three_phase());
  publish(cx, comp, interface::type_code::BREAK);
  BREAK_INFLOW_FILL(end_state_column(cx.GEN, comp.JCOL(1)), comp, cx.three_phase());
}

}  // namespace

std::optional<int32_t> FIND_FILL_SIGNAL(const GEN_T& gen, int32_t id) noexcept {
  namespace cntl = interface::cntl;
  const int32_t slots = cntl::header(gen).NSV;
  for (int32_t k = 1; k <= slots; ++k) {
    const int64_t first = cntl::HEADER_WORDS + 1 + static_cast<int64_t>(cntl::SIGNAL_VAR_WORDS) * (k - 1);
    if (first > CNTL_WORDS || !cntl::within(static_cast<int32_t>(first), cntl::SIGNAL_VAR_WORDS)) break;
    const double word = gen.CNTL(static_cast<int32_t>(first));
    if (word == 0.0) break;  // the first empty slot ends the section
    if (word == static_cast<double>(id)) return static_cast<int32_t>(first);
  }
  return std::nullopt;
}

double initial_flow_sum(const GLB_T& glb, int32_t which, int32_t icur) noexcept {
  if (icur < 1 || icur > GLB_COMPONENT_SLOTS) return 0.0;
  return glb.INITIAL_FLOW_SUMS(which)(icur);
}

bool FILL_TABLES_USABLE(const CPTEL_T& comp, bool three_phase) noexcept {
  const int32_t n = comp.NFTAB;
  const int32_t m = std::abs(comp.IFTYPE);
  if (m == 1 || m == 2 || m == 3 || m == 7 || m == 8) return true;  // types that read no table
  bool ok = TABLE_USABLE(comp.BTAB5, n);  // every table-driven type reads the flow column
  if (m == 6 || m == 9) {
    ok = ok && TABLE_USABLE(comp.BTAB1, n) && TABLE_USABLE(comp.BTAB4, n) && TABLE_USABLE(comp.BTAB6, n);
    if (m == 6) ok = ok && TABLE_USABLE(comp.BTAB3, n);
  }
  if (three_phase && (m == 9 || m == 10)) {
    const CPTEL_PHASE3_T& w = *comp.PHASE3;
    ok = ok && (m == 9 ? TABLE_USABLE(w.WTAB1, n) && TABLE_USABLE(w.WTAB2, n) : TABLE_USABLE(w.WTAB3, n));
  }
  return ok;
}

void IFILL(InitContext& cx) {
  CPTEL_T& comp = cx.current();
  comp.NWALL = 0;  // a FILL has no wall
  if (cx.PASS == Pass::FIRST) {
    fill_pass1(cx, comp);
    return;
  }
  if (!junction_column(cx, comp, false)) return;
  publish(cx, comp, interface::type_code::FILL);
}

void IBRK(InitContext& cx) {
  CPTEL_T& comp = cx.current();
  comp.NWALL = 0;  // a BREAK has no wall
  if (!junction_column(cx, comp, false)) return;
  if (cx.PASS == Pass::FIRST) {
    break_pass1(cx, comp);
    return;
  }
  publish(cx, comp, interface::type_code::BREAK);
  BREAK_INFLOW_FILL(end_state_column(cx.GEN, comp.JCOL(1)), comp, cx.three_phase());
}

}  // namespace vtd::components
