#include "components/boundary_step.h"

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

#include "attempt_report.h"
#include "base/control_storage.h"
#include "base/messages.h"
#include "base/utilities.h"
#include "components/boundary_init.h"
#include "components/cell_init.h"
#include "components/end_state_exchange.h"
#include "components/level_copy.h"
#include "components/slug_catcher.h"
#include "components/table_lookup.h"
#include "end_state.h"
#include "keyword/slots.h"
#include "keyword/store.h"
#include "status.h"

namespace vtd::components {

namespace {

using interface::SEVERITY_FATAL;
using interface::SEVERITY_WARNING;
using interface::WRITE_MESSAGE;

constexpr int32_t SLUG_C_ERROR = 73;
constexpr int32_t BREAKX_TABLE = 74;
constexpr int32_t FILLX_OUTFLOW = 75;
constexpr int32_t FILLX_SIGNAL = 76;
constexpr int32_t FILLX_TABLE = 77;

/// A junction face narrower than this [m2] is closed.
constexpr double CLOSED_FACE = 1.0e-10;
/// A void fraction below this leaves the cell without gas.
constexpr double NO_GAS = 1.0e-5;

void fail(BoundaryStepContext& cx, int32_t code, int32_t severity, std::string_view text) {
  status::raise(code);
  const CPTEL_T& comp = cx.current();
  WRITE_MESSAGE(severity, text, 3, cx.GLB, comp.CTYPE.view(), comp.NUMCMP);
}

END_STATE junction_state(BoundaryStepContext& cx, const CPTEL_T& comp) {
  return end_state_column(cx.GEN, comp.JCOL(1));
}

void publish(BoundaryStepContext& cx, CPTEL_T& comp) {
  const int32_t j = comp.JCOL(1);
  END_STATE_FILL(end_state_column(cx.GEN, j), 0, 0, 1, cx.GEN.VSI(j), interface::COMPONENT_TYPE_CODE(comp.CTYPE.view()),
                 cx.CPT, cx.three_phase());
}

/// The FILL holds one state through the step: its new level takes the old (with the
/// water records in the three-phase model).
void restore(BoundaryStepContext& cx, bool water = false) { COMP_LEVEL_COPY(true, true, cx.CPT, water); }

/// The names the two FILL models give themselves in their messages.
struct FillModel {
  bool three;                   ///< the three-phase model
  std::string_view signal;      ///< signal variable not found
  std::string_view lookup;      ///< empty table
  std::string_view outflow;     ///< outflow above the neighbour's mass
  std::string_view density;     ///< density not positive
};
constexpr FillModel FILLX_MODEL{false, "FILLX : FILL TABLE SIGNAL VAR. NOT FOUND", "FILLX: FILL TABLE LOOKUP ERROR",
                                "FILLX: MASS FLOW RATE TOO LARGE FROM ADJACENT CELL", "FILLX: FILL DENSITY NOT POSITIVE"};
constexpr FillModel FILLX3_MODEL{true, "FILLX3 : FILL TABLE SIGNAL VAR. NOT FOUND", "FILLX3: FILL TABLE LOOKUP ERROR",
                                 "FILLX3: MASS FLOW RATE TOO LARGE FROM ADJACENT CELL",
                                 "FILLX3: FILL DENSITY NOT POSITIVE"};

/// Properties of the FILL cell at the old level (between: after the densities, before
/// the transport properties), then its macroscopic densities.
template <class Between>
void fill_properties(BoundaryStepContext& cx, CPTEL_T& comp, Between&& between, bool three = false) {
  cx.PROPS.PROPS_CELLS(1, 1, cx.GLB, cx.TAB, comp.CELLS, 1, cx.CPT.CURRENT, comp.CTYPE.view(), comp.NUMCMP);
  if (status::failed()) return;
  between();
  if (status::failed()) return;
  cx.PROPS.PROPS_CELL_EACH(1, 1, 1, cx.GLB, cx.TAB, cx.CPT);
  if (status::failed()) return;
  if (cx.GLB.NSTREAM >= 1) COPY_PIPE_EQMF(comp, cx.GEN, cx.CPT);
  CELL_MACRO_DENS(1, true, 1, comp.CELLS, three);
}

/// Sets faces 1 and 2 of the FILL to one velocity v [m/s] for every phase.
void fill_velocity(CPTEL_T& comp, double v, bool water = false) noexcept {
  for (int32_t i = 1; i <= 2; ++i) {
    CPTFACE_T& f = comp.FACES(i);
    f.VL(1) = f.VV(1) = f.VM(1) = v;
    if (water) f.PHASE3->VW(1) = v;
  }
}

/// The signal lookup of the table-driven types: X, the signal's current value, when the
/// FILL has a table to read; nothing after an error or when it has none (then the FILL
/// was restored).
std::optional<double> fill_abscissa(BoundaryStepContext& cx, CPTEL_T& comp, const FillModel& model) {
  const std::optional<int32_t> sv = FIND_FILL_SIGNAL(cx.GEN, comp.IFSIG);
  if (!sv) {
    fail(cx, FILLX_SIGNAL, SEVERITY_FATAL, model.signal);
    return std::nullopt;
  }
  const double x = interface::cntl::entry(cx.GEN, *sv).word(interface::cntl::sv_word::CURRENT);
  if (comp.NFTAB <= 0) {
    restore(cx, model.three);
    return std::nullopt;
  }
  return x;
}

/// One FILL table at x; false (77 raised) for an empty table.
bool fill_table(BoundaryStepContext& cx, CPTEL_T& comp, const XY_TABLE& t, double x, double& y,
                const FillModel& model = FILLX_MODEL) {
  double slope = 0.0;
  int32_t empty = 0;
  TABLE_LOOKUP(t, x, comp.NFTAB, y, comp.ITABIX, slope, empty);
  if (empty == 1) {
    fail(cx, FILLX_TABLE, SEVERITY_FATAL, model.lookup);
    return false;
  }
  return true;
}

/// The signal lookup with WFILL from BTAB5 at the signal's value: X, or nothing after an
/// error or when the FILL has no table (then it was restored).
std::optional<double> fill_signal_flow(BoundaryStepContext& cx, CPTEL_T& comp, const FillModel& model) {
  const std::optional<double> x = fill_abscissa(cx, comp, model);
  if (!x) return std::nullopt;
  // Not refused here: a positive count was required above.
  if (!fill_table(cx, comp, comp.BTAB5, *x, comp.CREAL(creal::WFILL), model)) return std::nullopt;
  return x;
}

/// Whether the FILL's draw W < 0 of this step fits in the neighbour's end cell; false after
/// the warning 75. A step that would draw more than the cell holds is too long, not the draw:
/// a shorter step takes less from the same cell, so while the step can still be cut the
/// attempt fails through STEP_FAILED and is repeated with a shorter one. Only a draw the
/// shortest step cannot take from the cell ends the run.
bool draw_fits(BoundaryStepContext& cx, const CPTEL_T& comp, END_STATE es, const FillModel& model) {
  const double w = comp.CREAL(creal::WFILL);
  if (!(w < 0.0) || -w * cx.GLB.DELT <= es(bd_row::ROM) * es(bd_row::VOL)) return true;
  if (cx.STEP_FAILED != nullptr && cx.GLB.DELT > cx.GLB.MIN_DT) {
    *cx.STEP_FAILED = 1;
    attempt::note(model.three ? "FILLX3" : "FILLX", "MASS FLOW RATE TOO LARGE FROM ADJACENT CELL", comp.CTYPE.view(),
                  comp.NUMCMP, 1, 0, "", -w * cx.GLB.DELT);
    WRITE_MESSAGE(SEVERITY_WARNING, std::string(model.outflow) + ": THE STEP IS REPEATED", 3, cx.GLB,
                  comp.CTYPE.view(), comp.NUMCMP);
    return true;
  }
  fail(cx, FILLX_OUTFLOW, SEVERITY_WARNING, model.outflow);
  return false;
}

/// Whether the FILL's type gives its flow as a mass flow WFILL.
bool mass_flow_type(const CPTEL_T& comp, bool three) noexcept {
  const int32_t m = std::abs(comp.IFTYPE);
  return three ? m == 8 || m == 10 : m == 2 || m == 5;
}

/// Velocity of the FILL's mass flow W [kg/s] through the neighbour's junction face; false
/// after an error (55, or the warning 75 for an outflow the neighbour cannot supply even in
/// the shortest step: draw_fits).
/// An inflow carries the FILL's macroscopic densities of this step into the neighbour, so
/// its velocity is taken in their sum (ROM) after the FILL's properties are refreshed at
/// the step's pressure: taken in the step before's, the inflow is W times the ratio of the
/// two mixture densities, more than W while the pressure rises and less while it falls.
bool mass_flow_velocity(BoundaryStepContext& cx, CPTEL_T& comp, END_STATE es, double& v,
                        const FillModel& model = FILLX_MODEL) {
  const double w = comp.CREAL(creal::WFILL);
  const double rho = w < 0.0 ? es(bd_row::ROM) : comp.CELLS(1).ROM;
  const double area = es(bd_row::FA);
  if (!(rho > 0.0) || !std::isfinite(rho)) {
    fail(cx, status::MODEL_DEFINITION, SEVERITY_FATAL, model.density);
    return false;
  }
  v = area < CLOSED_FACE ? 0.0 : w / (rho * area);
  return draw_fits(cx, comp, es, model);
}

/// All quantities of type 6 from the tables at x.
bool fill_from_tables(BoundaryStepContext& cx, CPTEL_T& comp, double x) {
  CPTCELL_T& c = comp.CELLS(1);
  CPTFACE_T& f1 = comp.FACES(1);
  CPTFACE_T& f2 = comp.FACES(2);
  if (!fill_table(cx, comp, comp.BTAB5, x, f1.VL(1))) return false;
  f2.VL(1) = f1.VL(1);
  if (!fill_table(cx, comp, comp.BTAB6, x, f1.VV(1))) return false;
  f2.VV(1) = f1.VV(1);
  return fill_table(cx, comp, comp.BTAB4, x, c.TV(1)) && fill_table(cx, comp, comp.BTAB3, x, c.TL(1)) &&
         fill_table(cx, comp, comp.BTAB1, x, c.ALP(1));
}

/// The flows through the FILL's junction face, donor-weighted, and their integrals.
void fill_flows(BoundaryStepContext& cx, CPTEL_T& comp, END_STATE es) {
  const CPTFACE_T& f1 = comp.FACES(1);
  const CPTCELL_T& c = comp.CELLS(1);
  const double wv = f1.VV(2) >= 0.0 ? 1.0 : 0.0;
  const double wl = f1.VL(2) >= 0.0 ? 1.0 : 0.0;
  const double area = es(bd_row::FA);
  const double dt = cx.GLB.DELT_PREV;
  comp.FMG() = f1.VV(2) * (wv * c.ARV(1) + (1.0 - wv) * es(bd_row::ARV_NEW)) * area;
  comp.FML() = f1.VL(2) * (wl * c.ARL(1) + (1.0 - wl) * es(bd_row::ARL_NEW)) * area;
  comp.CREAL(creal::FMGI) += comp.FMG() * dt;
  comp.CREAL(creal::FMLI) += comp.FML() * dt;
  if (!cx.three_phase()) return;
  const double vw = f1.PHASE3->VW(2);
  const double ww = vw >= 0.0 ? 1.0 : 0.0;
  CPTEL_PHASE3_T& w = *comp.PHASE3;
  w.WREAL(wreal::FMW) = vw * (ww * c.PHASE3->ARW(1) + (1.0 - ww) * es(bd_row::ARW_NEW)) * area;
  w.WREAL(wreal::FMWI) += w.WREAL(wreal::FMW) * dt;
}

/// Pressure, temperature and void fraction of the BREAK from its tables at TIMET.
bool break_tables(BoundaryStepContext& cx, CPTEL_T& comp) {
  const double t = cx.GLB.TIMET;
  double slope = 0.0;
  int32_t empty = 0;
  auto look = [&](const XY_TABLE& table, double& y) {
    TABLE_LOOKUP(table, t, comp.NBTAB, y, comp.ITABIX, slope, empty);
    if (empty == 0) return true;
    fail(cx, BREAKX_TABLE, SEVERITY_FATAL, "*BREAKX* - ERROR IN TABLE LOOKUP");
    return false;
  };
  if (comp.ITABOP >= 1 && !look(comp.BTAB2, comp.CELLS(1).P(2))) return false;
  if (comp.ITABOP >= 2 && !look(comp.BTAB3, comp.CREAL(creal::TBRK))) return false;
  if (comp.ITABOP >= 3 && !look(comp.BTAB1, comp.CFLUX(cflux::ALPBRK))) return false;
  return true;
}

/// The BREAK's pressure from the slug catcher; false after its error.
bool break_slug_catcher(BoundaryStepContext& cx, CPTEL_T& comp) {
  CPTCELL_T& c = comp.CELLS(1);
  int32_t error = 0, done = 0;
  int32_t dump_flag = dump_step_flag(cx.GLB);
  FString<80> message;
  cx.SLUG_CATCHER_STATE.BREAK_MARK = -1;
  SLUG_C(cx.SLUG_CATCHER_STATE, cx.GLB, cx.CPT, c.P(2), c.TL(2), comp.CREAL(creal::BML), comp.CREAL(creal::BMG),
         c.ROL(2), c.ROV(2), error, message, dump_flag, done);
  if (error == 0) return true;
  fail(cx, SLUG_C_ERROR, SEVERITY_FATAL, message.trimmed());
  return false;
}

void break_flows(BoundaryStepContext& cx, CPTEL_T& comp, END_STATE es) {
  CPTFACE_T& f1 = comp.FACES(1);
  const CPTCELL_T& c = comp.CELLS(1);
  const double wv = f1.VV(2) >= 0.0 ? 1.0 : 0.0;
  const double wl = f1.VL(2) >= 0.0 ? 1.0 : 0.0;
  const double area = es(bd_row::FA);
  const double dt = cx.GLB.DELT;
  f1.FA = area;
  comp.CREAL(creal::BMG) = f1.VV(2) * (wv * es(bd_row::ARV_NEW) + (1.0 - wv) * c.ARV(1)) * area;
  comp.CREAL(creal::BML) = f1.VL(2) * (wl * es(bd_row::ARL_NEW) + (1.0 - wl) * c.ARL(1)) * area;
  comp.CREAL(creal::BMGI) += comp.CREAL(creal::BMG) * dt;
  comp.CREAL(creal::BMLI) += comp.CREAL(creal::BML) * dt;
  if (cx.three_phase()) {
    const double vw = f1.PHASE3->VW(2);
    const double ww = vw >= 0.0 ? 1.0 : 0.0;
    CPTEL_PHASE3_T& w = *comp.PHASE3;
    w.WREAL(wreal::BMW) = vw * (ww * es(bd_row::ARW_NEW) + (1.0 - ww) * c.PHASE3->ARW(1)) * area;
    w.WREAL(wreal::BMWI) += w.WREAL(wreal::BMW) * dt;
  }
  if (comp.ITABOP != 0) COMP_LEVEL_COPY(false, true, cx.CPT, cx.three_phase());
}

}  // namespace

int32_t slug_catcher_count() noexcept { return keyword::slot_word(keyword::slot::SLUGCATCHER); }

int32_t dump_step_flag(const GLB_T& glb) noexcept {
  return glb.NADINT > 0 && glb.NSTEP % glb.NADINT == 1 ? -1 : 0;
}

void FILLX(BoundaryStepContext& cx) {
  CPTEL_T& comp = cx.current();
  CPTCELL_T& c = comp.CELLS(1);
  END_STATE es = junction_state(cx, comp);
  const int32_t t = comp.IFTYPE;
  const int32_t m = std::abs(t);
  if (t == 1 || t == 3) {
    restore(cx);
    return;
  }
  if (t < 0) c.P(1) = es(bd_row::P_OLD);
  if (t == -1 || t == -3) {
    fill_properties(cx, comp, [] {});
    if (!status::failed()) restore(cx);
    return;
  }
  double x = 0.0;
  if (m != 2) {
    const std::optional<double> abscissa = fill_signal_flow(cx, comp, FILLX_MODEL);
    if (!abscissa) return;
    x = *abscissa;
  }
  const bool mass_flow = mass_flow_type(comp, false);
  if (m == 6) {
    if (!fill_from_tables(cx, comp, x)) return;
  } else if (!mass_flow) {
    fill_velocity(comp, comp.CREAL(creal::WFILL));  // type 4 and any other: a velocity
  }
  fill_properties(cx, comp, [&] {
    if (!mass_flow) return;
    // Gas and liquid entering at one velocity: the void fraction of the equilibrium mixture.
    c.ALP(1) = 1.0 - EQUILIBRIUM_LIQUID_SHARE(c.XL, c.ROV(1), c.ROL(1));
  });
  if (status::failed()) return;
  if (mass_flow) {
    double v = 0.0;
    if (!mass_flow_velocity(cx, comp, es, v)) return;
    fill_velocity(comp, v);
  }
  if (m == 6) {
    CPTFACE_T& f1 = comp.FACES(1);
    const double a = c.ALP(1);
    const double gas = a * c.ROV(1), liq = (1.0 - a) * c.ROL(1);
    f1.VM(1) = (f1.VL(1) * liq + f1.VV(1) * gas) / (liq + gas);
  }
  restore(cx);
}

void FILLX3(BoundaryStepContext& cx) {
  CPTEL_T& comp = cx.current();
  CPTCELL_T& c = comp.CELLS(1);
  CPTCELL_PHASE3_T& cw = *c.PHASE3;
  END_STATE es = junction_state(cx, comp);
  const FillModel& model = FILLX3_MODEL;
  const int32_t t = comp.IFTYPE;
  const int32_t m = std::abs(t);
  if (t == 7) {
    restore(cx, true);
    return;
  }
  if (t < 0) c.P(1) = es(bd_row::P_OLD);
  if (t == -7) {
    fill_properties(cx, comp, [] {}, true);
    if (!status::failed()) restore(cx, true);
    return;
  }
  if (m != 8 && m != 9 && m != 10) {
    restore(cx, true);
    return;
  }
  double x = 0.0;
  if (m == 9 || m == 10) {
    const std::optional<double> abscissa = fill_signal_flow(cx, comp, model);
    if (!abscissa) return;
    x = *abscissa;
  }
  if (m == 9) {
    CPTFACE_T& f1 = comp.FACES(1);
    CPTFACE_T& f2 = comp.FACES(2);
    const CPTEL_PHASE3_T& w = *comp.PHASE3;
    if (!fill_table(cx, comp, comp.BTAB5, x, f1.VL(1), model)) return;
    f2.VL(1) = f1.VL(1);
    if (!fill_table(cx, comp, comp.BTAB6, x, f1.VV(1), model)) return;
    f2.VV(1) = f1.VV(1);
    if (!fill_table(cx, comp, w.WTAB1, x, f1.PHASE3->VW(1), model)) return;
    f2.PHASE3->VW(1) = f1.PHASE3->VW(1);
    if (!fill_table(cx, comp, comp.BTAB4, x, c.TV(1), model) || !fill_table(cx, comp, comp.BTAB1, x, c.ALP(1), model) ||
        !fill_table(cx, comp, w.WTAB2, x, cw.OILALP(1), model))
      return;
    fill_properties(cx, comp, [] {}, true);
    if (status::failed()) return;
    const double gas = c.ALP(1) * c.ROV(1), oil = cw.OILALP(1) * c.ROL(1), water = cw.ALPW * cw.ROWAT(1);
    f1.VM(1) = (f1.VL(1) * oil + f1.VV(1) * gas + f1.PHASE3->VW(1) * water) / (oil + gas + water);
    restore(cx, true);
    return;
  }
  // Types 8 and 10: a mass flow, every phase entering at one velocity.
  fill_properties(
      cx, comp,
      [&] {
        if (m == 10 && !fill_table(cx, comp, comp.PHASE3->WTAB3, x, cw.ALPW, model)) return;
        // The hydrocarbon split of the equilibrium mixture moving at one velocity, in
        // the part of the volume the water leaves.
        const double beta = EQUILIBRIUM_LIQUID_SHARE(c.XL, c.ROV(1), c.ROL(1));
        c.ALP(1) = (1.0 - beta) * (1.0 - cw.ALPW);
        cw.OILALP(1) = beta * (1.0 - cw.ALPW);
      },
      true);
  if (status::failed()) return;
  double v = 0.0;
  if (!mass_flow_velocity(cx, comp, es, v, model)) return;
  fill_velocity(comp, v, true);
  restore(cx, true);
}

void FILL_STEP(BoundaryStepContext& cx) {
  CPTEL_T& comp = cx.current();
  if (comp.JCOL(1) < 1 || comp.JCOL(1) > cx.GEN.VSI.size()) {
    fail(cx, status::COMPONENT_INIT, SEVERITY_FATAL, "       *JFIND*JUNCTION PROBLEM");
    return;
  }
  END_STATE es = junction_state(cx, comp);
  if (cx.GLB.attempt_mode() == AttemptMode::NORMAL) {
    if (cx.three_phase())
      FILLX3(cx);
    else
      FILLX(cx);
    if (status::failed()) return;
    fill_flows(cx, comp, es);
  } else if (mass_flow_type(comp, cx.three_phase()) &&
             !draw_fits(cx, comp, es, cx.three_phase() ? FILLX3_MODEL : FILLX_MODEL)) {
    return;  // a repeated attempt keeps the FILL's velocity, but its step is shorter
  }
  CPTFACE_T& f1 = comp.FACES(1);
  f1.VVST = f1.VV(1);
  f1.VLST = f1.VL(1);
  if (cx.three_phase()) f1.PHASE3->VWST = f1.PHASE3->VW(1);
  publish(cx, comp);
}

void BREAKX(BoundaryStepContext& cx) {
  CPTEL_T& comp = cx.current();
  if (cx.SLUGCATCHER_COUNT >= 1 && !cx.three_phase()) {
    if (!break_slug_catcher(cx, comp)) return;
  } else if (!break_tables(cx, comp)) {
    return;
  }
  CPTCELL_T& c = comp.CELLS(1);
  if (c.ALP(2) < NO_GAS) c.UV(2) = ABSENT_PHASE;
  cx.PROPS.PROPS_CELLS(1, comp.NCELLA, cx.GLB, cx.TAB, comp.CELLS, 2, cx.CPT.CURRENT, comp.CTYPE.view(),
                       comp.NUMCMP);
  if (status::failed()) return;
  cx.PROPS.PROPS_CELL_EACH(1, 1, 2, cx.GLB, cx.TAB, cx.CPT);
  if (status::failed()) return;
  CELL_MACRO_DENS(comp.NCELLA, true, 2, comp.CELLS, cx.three_phase());
}

void BREAK_STEP(BoundaryStepContext& cx) {
  CPTEL_T& comp = cx.current();
  if (comp.JCOL(1) < 1 || comp.JCOL(1) > cx.GEN.VSI.size()) {
    fail(cx, status::COMPONENT_INIT, SEVERITY_FATAL, "       *JFIND*JUNCTION PROBLEM");
    return;
  }
  END_STATE es = junction_state(cx, comp);
  const bool three = cx.three_phase();
  if (cx.IPASS == Pass::SECOND) {
    es(bd_row::VLT_CUR) = 0.0;
    es(bd_row::VVT_CUR) = 0.0;
    if (three) es(bd_row::VWT_CUR) = 0.0;
    return;
  }
  CPTFACE_T& f1 = comp.FACES(1);
  f1.VL(2) = es(bd_row::VL_JUNCTION);
  f1.VV(2) = es(bd_row::VV_JUNCTION);
  f1.DVLDP = es(bd_row::DVLDP);
  f1.DVVDP = es(bd_row::DVVDP);
  if (three) {
    f1.PHASE3->VW(2) = es(bd_row::VW_JUNCTION);
    f1.PHASE3->DVWDP = es(bd_row::DVWDP);
  }
  if (cx.GLB.attempt_mode() == AttemptMode::NORMAL) break_flows(cx, comp, es);
  f1.VVST = f1.VV(2);
  f1.VLST = f1.VL(2);
  if (three) f1.PHASE3->VWST = f1.PHASE3->VW(2);
  BREAKX(cx);
  if (status::failed()) return;
  publish(cx, comp);
  BREAK_INFLOW_FILL(es, comp, three);
}

}  // namespace vtd::components
