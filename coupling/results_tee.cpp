// CDTTEE and CDTSEP: a tee junction or separator into the host. One routine for both; they
// differ in the name of their not-found line only. The walk goes along the main chain from
// its first element to the face at the main line's end, then along the side chain up to
// face NCELL + 1. Every element also takes the insulation layers of the element left of
// the unit operation where it has fewer, and faces take the mean wall-node temperature of
// the two cells around them, over the nodes both have: at an inlet or outlet, which has no
// wall, or beside a line with fewer layers, a node is the tee's own.
#include <algorithm>

#include "coupling/results_detail.h"

namespace vtd::coupling::results {

namespace {

/// The reference element on the left of the tee and its layer count.
struct LayerSource {
  intptr_t XL = 0;   ///< 0: none, nothing is extended
  int32_t nl = 0;
};

using LayerGet = int32_t (*)(intptr_t*, int32_t*, double*);
using LayerSet = int32_t (*)(intptr_t*, int32_t*, double*);

/// Extends the insulation of E to the reference's layer count with the reference's
/// thickness, density, conductivity and heat capacity of each added layer.
void extend_layers(intptr_t E, const LayerSource& ref, WriteStatus& st) noexcept {
  if (ref.XL == 0) return;
  const int32_t c = GETNUMBEROFINSULATIONLAYERS(&E);
  if (c >= ref.nl) return;
  int32_t nl = ref.nl;
  st.set(SETNUMBEROFINSULATIONLAYERS(&E, &nl));
  if (st.word != 0) return;
  static constexpr LayerGet GET[4] = {CHMGETINSULATIONTHICKNESS, CHMGETINSULATIONDENSITY,
                                      CHMGETINSULATIONCONDUCTIVITY, CHMGETINSULATIONHEATCAPACITY};
  static constexpr LayerSet SET[4] = {CHMSETINSULATIONTHICKNESS, CHMSETINSULATIONDENSITY,
                                      CHMSETINSULATIONCONDUCTIVITY, CHMSETINSULATIONHEATCAPACITY};
  intptr_t XL = ref.XL;
  for (int32_t k = c + 1; k <= nl; ++k) {
    for (int q = 0; q < 4; ++q) {
      double v = 0.0;
      st.store(GET[q](&XL, &k, &v));
      st.set(SET[q](&E, &k, &v));
    }
  }
}

/// Holdups, gas mass fraction, temperatures, densities and compositions of one element
/// from cell D: the calls the face and the cell part share, in their order.
void element_state(Out& out, intptr_t E, const CPTCELL_T& D, bool water) noexcept {
  out.all(FLDSETHOLDUP, fluid_of(E), holdups(D, water));
  out.phases(FLDSETEQMASSFRACTION, fluid_of(E), eq_mass_fractions(D), 1);
  out.all(FLDSETTEMPERATURE, fluid_of(E), temperatures(D));
  out.all(FLDSETDENSITY, fluid_of(E), densities(D));
  if (out.carries_compositions()) out.compositions(fluid_of(E), D);
}

/// The component beyond a valve or swage that belongs to the tee (X: its first element):
/// the unit across its right end, else the boundary on its last element.
int32_t beyond_absorbed(intptr_t X, int32_t& nb) noexcept {
  intptr_t Y = 0;
  if (RIGHTNETWORKELEMENT(&X, &Y) == 0 && Y != 0) return component_of(model_ref_of(Y), nb);
  for (int32_t k = 0; k < 2 && !is_last(X); ++k)  // a valve or swage is face, cell, face
    if (NEXTRIGHTPOINTER(&X) != 0) break;
  const intptr_t record = boundary_of(X);
  if (record == 0) return NOT_FOUND;
  return component_of(boundary_model_ref(record), nb);
}

int32_t write_tee(WriterContext& cx, intptr_t uoh, int32_t m, std::string_view name) {
  CPTEL_T* T = cx.component(m);
  if (T == nullptr) {
    not_found(cx, name);
    return NOT_FOUND;
  }
  if (!pipe_like(*T)) return NOT_FOUND;
  intptr_t E = 0;
  if (const int32_t s = UOHRETURNFIRSTCHM(&uoh, &E); s != 0) return s;

  WriteStatus st;
  Out out(cx, st);
  const bool water = cx.water();
  const int32_t main_end = main_end_cell(*T);
  LayerSource ref;
  double sign = 1.0;
  for (int32_t i = 1;; ++i) {
    // ---- face element i ----
    const CPTFACE_T* F = face_of(*T, i);
    if (F == nullptr) return st.end(NOT_FOUND);
    Phases v = velocities(*F);
    for (double& x : v.v) x *= sign;
    out.all(FLDSETVELOCITY, fluid_of(E), v);
    out.all(FLDSETDFDP, fluid_of(E), flow_derivatives(*T, std::max(2, i)));

    const CPTCELL_T* Lc = nullptr;
    const CPTCELL_T* Rc = nullptr;
    // The wall nodes of the components Lc and Rc belong to.
    int32_t left_nodes = T->NWALL, right_nodes = T->NWALL;
    const intptr_t record = boundary_of(E);
    const bool boundary = record != 0 && (inlet_word_zero(record) || outlet_word_zero(record));
    if (is_first(E)) {
      int32_t nb = 0;
      intptr_t XL = 0;
      if (st.store(LEFTNETWORKELEMENT(&E, &XL)) == 0 && XL != 0) {
        ref = {XL, GETNUMBEROFINSULATIONLAYERS(&XL)};
        if (const int32_t s = component_of(model_ref_of(XL), nb); s != 0) return st.end(s);
      } else if (boundary) {
        // No element on the left: the neighbour is the boundary's, and no layers to copy.
        ref = {};
        if (const int32_t s = component_of(boundary_model_ref(record), nb); s != 0) return st.end(s);
      }
      CPTEL_T* n = cx.component(nb);
      if (n == nullptr) return st.end(NOT_FOUND);
      // The neighbour's cell at the shared junction: a tee or separator meets it with its
      // main-line end cell, not its last cell record (that one belongs to its side branch).
      Lc = cell_at_junction(*n, T->JUNL);
      left_nodes = n->NWALL;
      Rc = cell_of(*T, i);
    } else if (is_last(E)) {
      int32_t nb = 0;
      if (boundary) {
        if (const int32_t s = component_of(boundary_model_ref(record), nb); s != 0) return st.end(s);
      } else {
        intptr_t X = 0;
        if (st.store(RIGHTNETWORKELEMENT(&E, &X)) == 0 && X != 0) {
          if (const int32_t s = component_of(model_ref_of(X), nb); s != 0) return st.end(s);
          // A valve or swage on the main line's right end belongs to the tee itself: the
          // neighbour is the unit beyond it, or the boundary on its far end.
          if (nb == m && i == main_end + 1)
            if (const int32_t s = beyond_absorbed(X, nb); s != 0) return st.end(s);
        }
      }
      CPTEL_T* n = cx.component(nb);
      if (n == nullptr) return st.end(NOT_FOUND);
      int32_t junction = 0, own = 0;
      if (i == main_end + 1) junction = T->JUNR, own = main_end;
      else if (i == T->NCELL + 1) junction = T->JUNS, own = side_end_cell(*T);
      else return st.end(NOT_FOUND);
      if (n == T) Rc = cell_of(*T, own);  // a valve or swage on this end belongs to the tee itself
      else Rc = cell_at_junction(*n, junction);
      right_nodes = n->NWALL;
      Lc = cell_of(*T, own);
    } else {
      Lc = cell_of(*T, 1);
      Rc = cell_of(*T, i);
    }
    if (Lc == nullptr || Rc == nullptr) return st.end(NOT_FOUND);

    const CPTCELL_T& D = *FACE_DONOR(*F, *Lc, *Rc, water).cell;
    out.all(FLDSETPRESSURE, fluid_of(E), pressures(*Rc));
    element_state(out, E, D, water);
    extend_layers(E, ref, st);
    out.insulation_temps(E, wall_temps(*Lc, left_nodes, *Rc, right_nodes), T->NWALL);

    if (i == main_end + 1) {
      // On to the side branch; its velocities are negated when it runs towards the tee.
      st.store(UOHRETURNSIDELASTCHM(&uoh, &E));
      sign = 1.0;
      if (st.store(RIGHTNETWORKELEMENT(&E, &E)) == 0) {
        st.store(NEXTLEFTPOINTER(&E));
        sign = is_first(E) ? 1.0 : -1.0;
      }
      const int32_t s = UOHRETURNSIDEFIRSTCHM(&uoh, &E);
      if (s != 0) return st.end(s);
      st.store(s);
      continue;
    }
    if (i == T->NCELL + 1) return st.result();
    if (const int32_t s = NEXTRIGHTPOINTER(&E); s == -1) return st.end(0);
    else st.store(s);

    // ---- cell element i ----
    const CPTCELL_T* K = cell_of(*T, i);
    if (K == nullptr) return st.end(NOT_FOUND);
    out.all(FLDSETPRESSURE, fluid_of(E), pressures(*K));
    element_state(out, E, *K, water);
    extend_layers(E, ref, st);
    out.insulation_temps(E, wall_temps(*K), T->NWALL);
    const int32_t s = NEXTRIGHTPOINTER(&E);
    if (s == -1) return st.end(0);
    if (s != 0) return st.end(s);
    st.store(s);
  }
}

}  // namespace

int32_t CDTTEE(WriterContext& cx, intptr_t uoh, int32_t m) { return write_tee(cx, uoh, m, "CDTTEE"); }
int32_t CDTSEP(WriterContext& cx, intptr_t uoh, int32_t m) { return write_tee(cx, uoh, m, "CDTSEP"); }

}  // namespace vtd::coupling::results
