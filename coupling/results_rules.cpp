// The rules shared by the per-type results writers.
#include <algorithm>
#include <cmath>
#include <string>

#include "coupling/model_settings.h"
#include "coupling/results_detail.h"
#include "base/messages.h"

namespace vtd::coupling {

namespace {

// Clamps to 0..1; because std::fmax and std::fmin return the other operand when one is NaN, a NaN
// input comes out as 0.
double clamp01(double x) noexcept { return std::fmin(1.0, std::fmax(0.0, x)); }

// Null when PHASE3 is not allocated; every water-phase read below goes through these two, so a
// record without a water part is never dereferenced.
const CPTCELL_PHASE3_T* water_of(const CPTCELL_T& c) noexcept { return c.PHASE3.allocated() ? &*c.PHASE3 : nullptr; }
const CPTFACE_PHASE3_T* water_of(const CPTFACE_T& f) noexcept { return f.PHASE3.allocated() ? &*f.PHASE3 : nullptr; }

/// The faces and upstream cell of the derivative at face f, or nulls.
struct DerivativePlace {
  const CPTFACE_T* face = nullptr;
  const CPTCELL_T* cell = nullptr;
};
// Face f and cell f - 1, both checked against their arrays; f below 2 has no cell before it and
// yields nulls, which is why callers pass std::max(2, i). On a component with 4 faces, f = 5
// yields nulls and each derivative below is 0.
DerivativePlace derivative_place(const CPTEL_T& comp, int32_t f) noexcept {
  if (f < 2 || f > comp.FACES.size() || f - 1 > comp.CELLS.size()) return {};
  return {&comp.FACES(f), &comp.CELLS(f - 1)};
}

}  // namespace

// (ROV of cell f - 1 times the face's DVVDP plus the face's VV times PROP entry 7 of that cell)
// times FA; the PROP term drops to 0 when PROP is not allocated, and the phase argument is unused.
double DFDP_GAS(const CPTEL_T& comp, int32_t f, int32_t /*phase*/) noexcept {
  const DerivativePlace at = derivative_place(comp, f);
  if (at.face == nullptr) return 0.0;
  const double drho = at.cell->PROP.allocated() ? at.cell->PROP(7) : 0.0;
  return (at.cell->ROV(2) * at.face->DVVDP + at.face->VV(2) * drho) * at.face->FA;
}

// The liquid counterpart of DFDP_GAS: ROL, DVLDP, VL and PROP entry 6.
double DFDP_LIQ(const CPTEL_T& comp, int32_t f, int32_t /*phase*/) noexcept {
  const DerivativePlace at = derivative_place(comp, f);
  if (at.face == nullptr) return 0.0;
  const double drho = at.cell->PROP.allocated() ? at.cell->PROP(6) : 0.0;
  return (at.cell->ROL(2) * at.face->DVLDP + at.face->VL(2) * drho) * at.face->FA;
}

// 0 when the cell or the face has no water record, so a two-phase record writes zero water
// derivatives.
double DFDP_WAT(const CPTEL_T& comp, int32_t f, int32_t /*phase*/) noexcept {
  const DerivativePlace at = derivative_place(comp, f);
  if (at.face == nullptr) return 0.0;
  const CPTCELL_PHASE3_T* cw = water_of(*at.cell);
  const CPTFACE_PHASE3_T* fw = water_of(*at.face);
  if (cw == nullptr || fw == nullptr) return 0.0;
  const double drho = at.cell->PROP.allocated() ? at.cell->PROP(21) : 0.0;
  return (cw->ROWAT(2) * fw->DVWDP + fw->VW(2) * drho) * at.face->FA;
}

// Each phase's flux takes its ARV, ARL or ARW from L when its velocity is >= 0, else from R.
// Example: VV 2, VL -1, L.ARV 0.5, R.ARL 3 gives G = 0.5*2 + 3*(-1) = -2, so R is the donor.
FaceDonor FACE_DONOR(const CPTFACE_T& face, const CPTCELL_T& L, const CPTCELL_T& R, bool water) noexcept {
  // A zero velocity counts as positive: the phase is taken from L.
  const double vv = face.VV(2), vl = face.VL(2);
  FaceDonor d;
  d.G = (vv >= 0.0 ? L.ARV(2) : R.ARV(2)) * vv + (vl >= 0.0 ? L.ARL(2) : R.ARL(2)) * vl;
  if (water) {
    const CPTFACE_PHASE3_T* fw = water_of(face);
    const CPTCELL_PHASE3_T* lw = water_of(L);
    const CPTCELL_PHASE3_T* rw = water_of(R);
    // Gw is set only when the face and both cells have water records; otherwise it keeps
    // FaceDonor's own initial value and G holds gas and liquid only.
    if (fw != nullptr && lw != nullptr && rw != nullptr) {
      const double vw = fw->VW(2);
      d.Gw = (vw >= 0.0 ? lw->ARW(2) : rw->ARW(2)) * vw;
      d.G += d.Gw;
    }
  }
  // G exactly 0 picks L, the same tie rule as the per-phase choice.
  d.cell = d.G >= 0.0 ? &L : &R;
  return d;
}

namespace results {

// Two steps: refsolver turns the reference into an object, then the object's settings give the
// component number. A resolved but null object returns 1, so a caller never takes n from nothing.
int32_t component_of(intptr_t* reference, int32_t& n) noexcept {
  intptr_t object = 0;
  REF_CALLBACK_T callback = &REF_CALLBACK;
  const int32_t s = refsolver(reference, &object, &callback);
  if (s != 0 || object == 0) return s != 0 ? s : 1;
  return MODEL_GET_COMPONENT(settings_at(object), n);
}

// Checked against both NCOMP and the array size, so a number from host settings that exceeds
// either yields null rather than an out-of-range element.
CPTEL_T* WriterContext::component(int32_t n) noexcept {
  if (n < 1 || n > glb.NCOMP || n > cpt.CPTEL.size()) return nullptr;
  return &cpt.CPTEL(n);
}

// The length is passed alongside the text; the line carries the engine's error class.
void not_found(const WriterContext& cx, std::string_view writer) {
  // A line of the writer's own, with the class of the engine's error lines.
  const std::string line = std::string(writer) + " - Component number not found";
  interface::MSGLOG_SINK(line, interface::CLASS_ERROR_END, cx.host_log, line.size());
}

// Indices are 1-based; 0, as cell_number_at_junction returns for no end, becomes null here.
CPTCELL_T* cell_of(CPTEL_T& comp, int32_t i) noexcept {
  return i >= 1 && i <= comp.CELLS.size() ? &comp.CELLS(i) : nullptr;
}

CPTFACE_T* face_of(CPTEL_T& comp, int32_t i) noexcept {
  return i >= 1 && i <= comp.FACES.size() ? &comp.FACES(i) : nullptr;
}

// These size checks let the writers walk FACES(1..NCELL+1) and CELLS(1..NCELL) without further
// bounds tests.
bool pipe_like(const CPTEL_T& comp) noexcept {
  return comp.NCELL >= 1 && comp.CELLS.size() >= comp.NCELL && comp.FACES.size() >= comp.NCELL + 1;
}

int32_t main_end_cell(const CPTEL_T& tee) noexcept { return tee.ISIDE; }

// IOPT23 above 0 puts the side end at the last cell NCELL; otherwise ICSIDE names it.
int32_t side_end_cell(const CPTEL_T& tee) noexcept { return tee.IOPT23 > 0 ? tee.NCELL : tee.ICSIDE; }

int32_t right_end_cell(const CPTEL_T& comp) noexcept {
  // CTYPE is compared with its padded form, so the tee literal needs the two trailing blanks.
  if (comp.CTYPE == "TEE  " || comp.CTYPE == "SEPAR") return main_end_cell(comp);
  return comp.NCELLA;
}

// Tested in the order JUNL, JUNR, JUNS; the first match wins if two junction numbers coincide.
int32_t cell_number_at_junction(const CPTEL_T& n, int32_t j) noexcept {
  if (j == n.JUNL) return 1;
  if (j == n.JUNR) return right_end_cell(n);
  if (j == n.JUNS) return side_end_cell(n);
  return 0;
}

CPTCELL_T* cell_at_junction(CPTEL_T& n, int32_t j) noexcept { return cell_of(n, cell_number_at_junction(n, j)); }

Phases velocities(const CPTFACE_T& f) noexcept {
  const CPTFACE_PHASE3_T* w = water_of(f);
  // Without a water record the water velocity is written as 0.
  return {{f.VV(2), f.VL(2), w != nullptr ? w->VW(2) : 0.0}};
}

Phases velocity_derivatives(const CPTFACE_T& f) noexcept {
  const CPTFACE_PHASE3_T* w = water_of(f);
  return {{f.DVVDP, f.DVLDP, w != nullptr ? w->DVWDP : 0.0}};
}

Phases flow_derivatives(const CPTEL_T& comp, int32_t f) noexcept {
  return {{DFDP_GAS(comp, f), DFDP_LIQ(comp, f), DFDP_WAT(comp, f)}};
}

// With water and a record: ALP, OILALP and ALPW as stored. Otherwise the oil takes the remainder
// and water 0: ALP 0.3 gives 0.3, 0.7, 0.
Phases holdups(const CPTCELL_T& c, bool water) noexcept {
  const CPTCELL_PHASE3_T* w = water_of(c);
  if (water && w != nullptr) return {{c.ALP(2), w->OILALP(2), w->ALPW}};
  return {{c.ALP(2), clamp01(1.0 - c.ALP(2)), 0.0}};
}

// XL 0.25 gives 0.75 gas, 0.25 oil and 0 water.
Phases eq_mass_fractions(const CPTCELL_T& c) noexcept { return {{clamp01(1.0 - c.XL), c.XL, 0.0}}; }

Phases temperatures(const CPTCELL_T& c) noexcept {
  const CPTCELL_PHASE3_T* w = water_of(c);
  return {{c.TV(2), c.TL(2), w != nullptr ? w->TWAT(2) : 0.0}};
}

Phases densities(const CPTCELL_T& c) noexcept {
  const CPTCELL_PHASE3_T* w = water_of(c);
  return {{c.ROV(2), c.ROL(2), w != nullptr ? w->ROWAT(2) : 0.0}};
}

// One cell pressure for every phase.
Phases pressures(const CPTCELL_T& c) noexcept { return {{c.P(2), c.P(2), c.P(2)}}; }

WallTemps wall_temps(const CPTCELL_T& c) noexcept { return c.TWN; }

// Both cells counted with all nodes: a plain mean node by node.
WallTemps wall_temps(const CPTCELL_T& a, const CPTCELL_T& b) noexcept {
  return wall_temps(a, WALL_NODES, b, WALL_NODES);
}

// Example a_nodes 1, b_nodes 3: node 1 is the mean, nodes 2 and 3 come from b alone; a node
// neither has is 0.
WallTemps wall_temps(const CPTCELL_T& a, int32_t a_nodes, const CPTCELL_T& b, int32_t b_nodes) noexcept {
  WallTemps t;
  for (int32_t j = 1; j <= WALL_NODES; ++j) {
    const bool in_a = j <= a_nodes, in_b = j <= b_nodes;
    t(j) = in_a && in_b ? 0.5 * (a.TWN(j) + b.TWN(j)) : in_a ? a.TWN(j) : in_b ? b.TWN(j) : 0.0;
  }
  return t;
}

void Out::phases(PhaseSetter proc, intptr_t* fluid, const Phases& v, int32_t count) noexcept {
  for (int32_t p = 1; p <= count; ++p) one(proc, fluid, p, v.v[p - 1]);
}

// Phase-major: phase 1 into every target, then phase 2, so the host sees one phase complete before
// the next.
void Out::all(PhaseSetter proc, intptr_t* const* fluids, int32_t n, const Phases& v) noexcept {
  for (int32_t p = 1; p <= cx_.nphase(); ++p)
    for (int32_t t = 0; t < n; ++t)
      if (fluids[t] != nullptr) one(proc, fluids[t], p, v.v[p - 1]);
}

void Out::one(PhaseSetter proc, intptr_t* fluid, int32_t phase, double v) noexcept {
  // The phase and value go by address to the local copies; every result passes through set, so the
  // first failure is kept.
  st_.set(proc(fluid, &phase, &v));
}

void Out::regime(intptr_t* fluid, int32_t code) noexcept { st_.set(FLDSETFLOWREGIME(fluid, &code)); }

void Out::insulation_temps(intptr_t element, const WallTemps& T, int32_t nwall) noexcept {
  intptr_t* ins = insulation_of(element);
  // nwall is capped at WALL_NODES. With 3 nodes, layers 1 and 2 get inner temperatures T(1) and
  // T(2), and layer 2 gets outer T(3); with 1 node nothing is written.
  const int32_t nodes = std::min(nwall, WALL_NODES);
  for (int32_t j = 1; j <= nodes - 1; ++j) {
    double t = T(j);
    st_.set(INSSETINTERNALTEMPERATURE(ins, &j, &t));
  }
  if (nodes >= 2) {
    int32_t layer = nodes - 1;
    double t = T(nodes);
    st_.set(INSSETEXTERNALTEMPERATURE(ins, &layer, &t));
  }
}

namespace {

/// New-level value of component k of a composition array; 0 where the array holds none.
double conc(const Fmat<double>* a, int32_t k) noexcept {
  // Column 2 is the value read; 0 when the array is absent, unallocated, k is outside its rows or
  // it has fewer than 2 columns.
  return a != nullptr && a->allocated() && k >= 1 && k <= a->rows() && a->cols() >= 2 ? (*a)(k, 2) : 0.0;
}
double conc(const Fmat<double>& a, int32_t k) noexcept { return conc(&a, k); }

/// The water-phase mass or mole fractions of a cell, or null without a water record.
const Fmat<double>* water_array(const CPTCELL_T& c, bool mass) noexcept {
  const CPTCELL_PHASE3_T* w = water_of(c);
  if (w == nullptr) return nullptr;
  // mass true selects WATMCONC, false WATCONC.
  return mass ? &w->WATMCONC : &w->WATCONC;
}

}  // namespace

void Out::compositions(intptr_t* fluid, const CPTCELL_T& D) noexcept {
  int32_t nc = cx_.glb.NFLUIDCOMP;
  int32_t gas = 1, oil = 2, wat = 3;
  // Both size calls come before any component value; the phase numbers sit in locals because the
  // setters take them by address.
  st_.set(INITFLUIDMASSCONCS(fluid, &nc));
  st_.set(INITFLUIDCONCS(fluid, &nc));
  for (int32_t k = 1; k <= nc; ++k) {
    double v = conc(D.STRMCONC, k);
    st_.set(FLDSETSTREAMMASSCONCS(fluid, &k, &v));
    v = conc(D.STRCONC, k);
    st_.set(FLDSETSTREAMCONCS(fluid, &k, &v));
    v = conc(D.GASMCONC, k);
    st_.set(FLDSETMASSCONCENTRATION(fluid, &gas, &k, &v));
    v = conc(D.GASCONC, k);
    st_.set(FLDSETCONCENTRATION(fluid, &gas, &k, &v));
    v = conc(D.OILMCONC, k);
    st_.set(FLDSETMASSCONCENTRATION(fluid, &oil, &k, &v));
    v = conc(D.OILCONC, k);
    st_.set(FLDSETCONCENTRATION(fluid, &oil, &k, &v));
  }
  // The water pass runs only in a three-phase run; a cell without a water record writes zeros.
  if (!cx_.water()) return;
  for (int32_t k = 1; k <= nc; ++k) {
    double v = conc(water_array(D, true), k);
    st_.set(FLDSETMASSCONCENTRATION(fluid, &wat, &k, &v));
    v = conc(water_array(D, false), k);
    st_.set(FLDSETCONCENTRATION(fluid, &wat, &k, &v));
  }
}

void Out::compositions(intptr_t* const* fluids, int32_t n, const CPTCELL_T& D) noexcept {
  int32_t nc = cx_.glb.NFLUIDCOMP;
  int32_t gas = 1, oil = 2, wat = 3;
  auto each = [&](auto&& write) {
    for (int32_t t = 0; t < n; ++t)
      if (fluids[t] != nullptr) write(fluids[t]);
  };
  // The mass pass completes for every fluid before the mole pass begins; with nc 0 only the size
  // calls run.
  for (const bool mass : {true, false}) {
    each([&](intptr_t* f) { st_.set(mass ? INITFLUIDMASSCONCS(f, &nc) : INITFLUIDCONCS(f, &nc)); });
    for (int32_t k = 1; k <= nc; ++k) {
      double v = conc(mass ? D.STRMCONC : D.STRCONC, k);
      each([&](intptr_t* f) { st_.set(mass ? FLDSETSTREAMMASSCONCS(f, &k, &v) : FLDSETSTREAMCONCS(f, &k, &v)); });
      v = conc(mass ? D.GASMCONC : D.GASCONC, k);
      each([&](intptr_t* f) {
        st_.set(mass ? FLDSETMASSCONCENTRATION(f, &gas, &k, &v) : FLDSETCONCENTRATION(f, &gas, &k, &v));
      });
      v = conc(mass ? D.OILMCONC : D.OILCONC, k);
      each([&](intptr_t* f) {
        st_.set(mass ? FLDSETMASSCONCENTRATION(f, &oil, &k, &v) : FLDSETCONCENTRATION(f, &oil, &k, &v));
      });
    }
    // continue, not return, so a two-phase run still gets the mole pass.
    if (!cx_.water()) continue;
    for (int32_t k = 1; k <= nc; ++k) {
      double v = conc(water_array(D, mass), k);
      each([&](intptr_t* f) {
        st_.set(mass ? FLDSETMASSCONCENTRATION(f, &wat, &k, &v) : FLDSETCONCENTRATION(f, &wat, &k, &v));
      });
    }
  }
}

}  // namespace results
}  // namespace vtd::coupling
