// CDTPIP: one pipe's state into the host. The host's chain of a pipe alternates face and
// cell elements (face 1, cell 1, ..., cell NCELL, face NCELL + 1); a face element gets the
// face's velocities, flow derivatives and flow regime and the state of its donor cell, a
// cell element the state of its cell, both the wall-node temperatures as insulation
// temperatures.
#include <algorithm>

#include "base/flow_regime.h"
#include "coupling/results_detail.h"

namespace vtd::coupling::results {

namespace {

/// CDTPIP_ENDDFDP: the flow derivatives of an end face once more, and into the boundary
/// fluid of an end element that carries a boundary record.
void CDTPIP_ENDDFDP(const WriterContext& cx, intptr_t E, const CPTEL_T& P, Out& out) noexcept {
  int32_t f = 0;
  if (is_first(E)) f = 2;
  else if (is_last(E)) f = P.NCELL + 1;
  else return;
  const Phases v = flow_derivatives(P, f);
  const intptr_t record = boundary_of(E);
  for (int32_t p = 1; p <= cx.nphase(); ++p) {
    out.one(FLDSETDFDP, fluid_of(E), p, v.v[p - 1]);
    if (record != 0) out.one(FLDSETDFDP, boundary_fluid(record), p, v.v[p - 1]);
  }
}

/// The neighbouring component across an end element: the boundary's when the element
/// carries an inlet or outlet, else that of the network element beyond the end.
/// Returns the look-up's status; nb stays 0 when there is nothing to look up.
int32_t end_neighbour(intptr_t E, bool left, WriteStatus& st, int32_t& nb) noexcept {
  nb = 0;
  const intptr_t record = boundary_of(E);
  if (record != 0 && (inlet_word_zero(record) || outlet_word_zero(record)))
    return component_of(boundary_model_ref(record), nb);
  intptr_t X = 0;
  st.store(left ? LEFTNETWORKELEMENT(&E, &X) : RIGHTNETWORKELEMENT(&E, &X));
  if (X == 0) return 0;  // no element across the end: nb 0, never a handle read
  return component_of(model_ref_of(X), nb);
}

}  // namespace

int32_t CDTPIP(WriterContext& cx, intptr_t uoh, int32_t m) {
  CPTEL_T* P = cx.component(m);
  if (P == nullptr) {
    not_found(cx, "CDTPIP");
    return NOT_FOUND;
  }
  if (!pipe_like(*P)) return NOT_FOUND;
  intptr_t E = 0;
  if (const int32_t s = UOHRETURNFIRSTCHM(&uoh, &E); s != 0) return s;

  WriteStatus st;
  Out out(cx, st);
  const bool water = cx.water();
  int32_t previous_code = REGIME_FIRST_DEFAULT;
  for (int32_t i = 1;; ++i) {
    // ---- face element i ----
    if (i > P->NCELL + 1) return NOT_FOUND;  // a chain longer than the component
    const CPTFACE_T& F = P->FACES(i);
    out.all(FLDSETVELOCITY, fluid_of(E), velocities(F));
    out.all(FLDSETDFDP, fluid_of(E), flow_derivatives(*P, std::max(2, i)));  // face 1 takes face 2's
    CDTPIP_ENDDFDP(cx, E, *P, out);

    CPTCELL_T* L = nullptr;
    CPTCELL_T* R = nullptr;
    if (is_first(E) || is_last(E)) {
      const bool first = is_first(E);
      int32_t nb = 0;
      if (const int32_t s = end_neighbour(E, first, st, nb); s != 0) return st.end(s);
      CPTEL_T* n = cx.component(nb);
      if (n == nullptr) return st.end(NOT_FOUND);
      CPTCELL_T* across = cell_at_junction(*n, first ? P->JUNL : P->JUNR);
      if (across == nullptr) return st.end(NOT_FOUND);
      L = first ? across : cell_of(*P, i - 1);
      R = first ? cell_of(*P, 1) : across;
    } else {
      L = cell_of(*P, i - 1);
      R = cell_of(*P, i);
    }
    if (L == nullptr || R == nullptr) return st.end(NOT_FOUND);  // flags that do not fit the record
    const CPTCELL_T& D = *FACE_DONOR(F, *L, *R, water).cell;

    int32_t code = FLOW_REGIME_CODE(F.REGFLG);
    if (code == REGIME_KEEP) code = previous_code;
    previous_code = code;
    out.regime(fluid_of(E), code);
    out.all(FLDSETPRESSURE, fluid_of(E), pressures(*R));

    // The first cell's pressure also reaches the last element of the left neighbour.
    const intptr_t record = boundary_of(E);
    if (is_first(E) && !(record != 0 && outlet_word_zero(record))) {
      intptr_t X = 0;
      if (st.store(LEFTNETWORKELEMENT(&E, &X)) == 0 && X != 0) {
        int32_t n = 0;
        if (st.store(component_of(model_ref_of(X), n)) == 0 && n >= 1) {
          st.store(NEXTRIGHTPOINTER(&X));
          out.all(FLDSETPRESSURE, fluid_of(X), pressures(*R));
        }
      }
    }

    out.all(FLDSETHOLDUP, fluid_of(E), holdups(D, water));
    out.phases(FLDSETEQMASSFRACTION, fluid_of(E), eq_mass_fractions(D), 2);
    out.all(FLDSETTEMPERATURE, fluid_of(E), temperatures(D));
    out.all(FLDSETDENSITY, fluid_of(E), densities(D));
    if (out.carries_compositions()) out.compositions(fluid_of(E), D);
    const WallTemps T = is_first(E) ? wall_temps(*R) : is_last(E) ? wall_temps(*L) : wall_temps(*L, *R);
    out.insulation_temps(E, T, P->NWALL);
    if (is_last(E)) return st.result();
    if (const int32_t s = NEXTRIGHTPOINTER(&E); s == -1) return st.end(0);
    else st.store(s);

    // ---- cell element i ----
    if (i > P->NCELL) return st.end(NOT_FOUND);
    const CPTCELL_T& K = P->CELLS(i);
    out.all(FLDSETHOLDUP, fluid_of(E), holdups(K, water));
    out.phases(FLDSETEQMASSFRACTION, fluid_of(E), eq_mass_fractions(K), 1);
    out.all(FLDSETPRESSURE, fluid_of(E), pressures(K));
    out.all(FLDSETTEMPERATURE, fluid_of(E), temperatures(K));
    out.all(FLDSETDENSITY, fluid_of(E), densities(K));
    if (out.carries_compositions()) out.compositions(fluid_of(E), K);
    out.insulation_temps(E, wall_temps(K), P->NWALL);
    if (is_last(E)) return st.result();
    const int32_t s = NEXTRIGHTPOINTER(&E);
    if (s == -1) return st.end(0);
    if (s != 0) return st.end(s);
    st.store(s);
  }
}

}  // namespace vtd::coupling::results
