// CDTVLV and CDTSWG: a valve or swage has no component of its own; the builder joined its
// two neighbours through one junction and set the faces and cells around it. These
// writers put the state around that junction back into the elements of the valve's or
// swage's chain and into the neighbouring elements next to them, by one group write.
#include <algorithm>
#include <cstdlib>

#include "coupling/results_detail.h"

namespace vtd::coupling::results {

namespace {

/// One group of host elements written from a face F between cells Lc and Rc, with the
/// pressure of cell Pc. Absent targets (0) are skipped.
struct Group {
  intptr_t targets[2] = {0, 0};
  const CPTFACE_T* F = nullptr;
  const CPTCELL_T* Lc = nullptr;
  const CPTCELL_T* Rc = nullptr;
  const CPTCELL_T* Pc = nullptr;
};

void group_write(const WriterContext& cx, Out& out, const Group& g) noexcept {
  intptr_t* fluids[2] = {g.targets[0] != 0 ? fluid_of(g.targets[0]) : nullptr,
                         g.targets[1] != 0 ? fluid_of(g.targets[1]) : nullptr};
  const int32_t n = g.targets[1] != 0 ? 2 : 1;
  const bool water = cx.water();
  out.all(FLDSETVELOCITY, fluids, n, velocities(*g.F));
  // Valves and swages hand over the velocity derivatives themselves.
  out.all(FLDSETDFDP, fluids, n, velocity_derivatives(*g.F));
  const CPTCELL_T& D = *FACE_DONOR(*g.F, *g.Lc, *g.Rc, water).cell;
  out.all(FLDSETHOLDUP, fluids, n, holdups(D, water));
  for (int32_t t = 0; t < n; ++t)
    if (fluids[t] != nullptr) out.one(FLDSETEQMASSFRACTION, fluids[t], 1, eq_mass_fractions(D).v[0]);
  out.all(FLDSETPRESSURE, fluids, n, pressures(*g.Pc));
  out.all(FLDSETTEMPERATURE, fluids, n, temperatures(D));
  out.all(FLDSETDENSITY, fluids, n, densities(D));
  if (!out.carries_compositions()) return;
  if (n == 2) out.compositions(fluids, 2, D);
  else if (fluids[0] != nullptr) out.compositions(fluids[0], D);
}

/// The outlet element of a valve or swage that no other writer gives its state: a valve's
/// whose right neighbour is a tee or separator (the tee's own writer starts at its first
/// face and writes nothing to its left), a swage's before a pipe, tee or separator (a
/// pipe's writer hands it only its first cell's pressure; the swage's groups end at its
/// second element). It takes the valve or swage face's own state, the right neighbour's
/// junction cell as pressure cell, so that none of its values stays at the start state.
void write_outlet_element(const WriterContext& cx, Out& out, intptr_t outlet, const Group& valve_face) noexcept {
  group_write(cx, out, Group{{outlet, 0}, valve_face.F, valve_face.Lc, valve_face.Rc, valve_face.Pc});
}

/// The nearest cell of comp to cell i that exists (a one-cell neighbour has no cell
/// NCELL - 1 or 2).
const CPTCELL_T* nearest_cell(CPTEL_T& comp, int32_t i) noexcept {
  return cell_of(comp, std::clamp(i, 1, std::max(1, comp.CELLS.size())));
}

/// Component of the settings of element X (0 when X is no element or cannot be resolved).
int32_t component_at(intptr_t X, WriteStatus& st) noexcept {
  int32_t n = 0;
  if (X == 0) return 0;
  st.store(component_of(model_ref_of(X), n));
  return st.word == 0 ? n : 0;
}

bool tee_like(const CPTEL_T& c) noexcept { return c.CTYPE == "TEE  " || c.CTYPE == "SEPAR"; }

/// Whether junction numbers a and b are the same junction (the builder leaves a separator's
/// ends with the signs of their claiming; the junction is the magnitude).
bool same_junction(int32_t a, int32_t b) noexcept { return a != 0 && std::abs(a) == std::abs(b); }

/// The junction through which the valve joins its left neighbour L to its right neighbour R,
/// as the valve's builder chose it: the side junction of a tee or separator L whose side
/// branch carries the valve (R meets that junction), else L's right junction.
int32_t valve_junction(const CPTEL_T& L, const CPTEL_T& R) noexcept {
  if (&L != &R && tee_like(L) && L.JUNS != 0 && !same_junction(L.JUNS, L.JUNR) &&
      (same_junction(L.JUNS, R.JUNL) || same_junction(L.JUNS, R.JUNR) || (tee_like(R) && same_junction(L.JUNS, R.JUNS))))
    return L.JUNS;
  return L.JUNR;
}

/// R's own number of junction j (0 when R has no end there).
int32_t own_number(const CPTEL_T& R, int32_t j) noexcept {
  if (same_junction(j, R.JUNL)) return R.JUNL;
  if (same_junction(j, R.JUNR)) return R.JUNR;
  if (tee_like(R) && same_junction(j, R.JUNS)) return R.JUNS;
  return 0;
}

}  // namespace

int32_t CDTVLV(WriterContext& cx, intptr_t uoh, int32_t M) {
  CPTEL_T* L = cx.component(M);
  if (L == nullptr) {
    not_found(cx, "CDTVLV");
    return NOT_FOUND;
  }
  if (!pipe_like(*L)) return NOT_FOUND;
  intptr_t E1 = 0;
  if (const int32_t s = UOHRETURNFIRSTCHM(&uoh, &E1); s != 0) return s;

  WriteStatus st;
  Out out(cx, st);
  intptr_t Y = 0;
  if (st.store(LEFTNETWORKELEMENT(&E1, &Y)) == 0) st.store(NEXTRIGHTPOINTER(&Y));
  else Y = 0;  // no element there: nothing to write
  intptr_t E2 = E1;
  st.store(NEXTRIGHTPOINTER(&E2));
  intptr_t E3 = E2;
  st.store(NEXTRIGHTPOINTER(&E3));

  // The right neighbour; a valve at the end of a line (an outlet behind it) has none and
  // takes its left neighbour in its place, as its builder does.
  intptr_t W = 0;
  const bool has_right = st.store(RIGHTNETWORKELEMENT(&E2, &W)) == 0 && W != 0;
  int32_t m = M;
  if (has_right) {
    m = component_at(W, st);
    if (m == M) {
      st.store(RIGHTNETWORKELEMENT(&W, &W));
      m = component_at(W, st);
    }
  }
  CPTEL_T* R = cx.component(m);
  if (R == nullptr) return st.end(NOT_FOUND);
  // A valve at the end of a line takes its left neighbour; besides a pipe, a tee or a
  // separator may follow it. Nothing else is written.
  const bool tee_right = R != L && tee_like(*R);
  if (!(R->CTYPE == "PIPE ") && R != L && !tee_right) return st.result();
  if (!pipe_like(*R)) return st.end(NOT_FOUND);

  intptr_t X = W;
  if (has_right) st.store(NEXTLEFTPOINTER(&X));
  // The junction the valve sits on: L's right junction, or the side junction of a tee or
  // separator whose side branch carries the valve.
  const int32_t junction = valve_junction(*L, *R);
  const bool on_side = junction != L->JUNR;
  // The cells a, b and face a' of R next to the junction it shares with L.
  int32_t a = 0, b = 0, a_face = 0;
  if (tee_right) {
    // A tee or separator meets the valve with its junction cell at that end; its own
    // writer writes its elements there.
    a = cell_number_at_junction(*R, own_number(*R, junction));
    if (cell_of(*R, a) == nullptr) return st.end(NOT_FOUND);
  } else if (same_junction(junction, R->JUNL)) {
    a = 1, b = 2, a_face = 2;
  } else if (same_junction(junction, R->JUNR)) {
    a = right_end_cell(*R), b = a - 1, a_face = a;
  } else {
    return st.end(NOT_FOUND);
  }

  // L's cell at the junction and the valve face: its last cell and face; a tee's or
  // separator's main-line end cell and the face after it (its last cell is that of the
  // side branch); on its side branch, its side-end cell and the side face.
  const int32_t nc = on_side ? side_end_cell(*L) : right_end_cell(*L);
  const int32_t valve_face = on_side ? L->NCELL + 1 : nc + 1;
  if (cell_of(*L, nc) == nullptr || face_of(*L, nc) == nullptr || face_of(*L, valve_face) == nullptr)
    return st.end(NOT_FOUND);
  const Group g1{{E1, Y}, &L->FACES(nc), nearest_cell(*L, nc - 1), &L->CELLS(nc), &L->CELLS(nc)};
  const Group g2{{E2, 0}, &L->FACES(valve_face), &L->CELLS(nc), &R->CELLS(a), &R->CELLS(a)};
  group_write(cx, out, g1);
  group_write(cx, out, g2);
  if (tee_right) {
    write_outlet_element(cx, out, E3, g2);
  } else if (has_right) {
    const Group g3{{E3, X}, &R->FACES(a_face), &R->CELLS(a), nearest_cell(*R, b), &R->CELLS(a)};
    group_write(cx, out, g3);
  }
  return st.result();
}

int32_t CDTSWG(WriterContext& cx, intptr_t uoh, int32_t M) {
  if (cx.component(M) == nullptr) {
    not_found(cx, "CDTSWG");
    return NOT_FOUND;
  }
  intptr_t S1 = 0;
  if (const int32_t s = UOHRETURNFIRSTCHM(&uoh, &S1); s != 0) return s;

  WriteStatus st;
  Out out(cx, st);
  intptr_t XL = 0;
  if (st.store(LEFTNETWORKELEMENT(&S1, &XL)) != 0) XL = 0;
  int32_t K = M;
  intptr_t W = 0;
  if (st.store(RIGHTNETWORKELEMENT(&S1, &W)) != 0 && XL != 0) K = component_at(XL, st);
  CPTEL_T* L = cx.component(K);
  if (L == nullptr || !pipe_like(*L)) return st.end(NOT_FOUND);

  intptr_t XL2 = XL;  // one step right of XL
  if (XL2 != 0) st.store(NEXTRIGHTPOINTER(&XL2));
  intptr_t S2 = S1;
  st.store(NEXTRIGHTPOINTER(&S2));

  int32_t m = 0;
  W = 0;
  if (st.store(RIGHTNETWORKELEMENT(&S2, &W)) == 0 && W != 0) {
    m = component_at(W, st);
    if (m == K) {
      st.store(RIGHTNETWORKELEMENT(&W, &W));
      m = component_at(W, st);
    }
  } else {
    W = S1;
    m = component_at(S1, st);
  }
  CPTEL_T* R = cx.component(m);
  if (R == nullptr) return st.end(NOT_FOUND);

  const int32_t nc = right_end_cell(*L);  // as for a valve
  // Inlet side: the element left of the swage's first takes the left neighbour's diameter.
  intptr_t inlet = S1;
  st.store(NEXTLEFTPOINTER(&inlet));
  double d_in = L->FACES(nc).HD;
  int32_t s = 0;
  GEOSETCONSTANTDIAMETER(geometry_of(inlet), &d_in, &s);
  st.set(s);

  group_write(cx, out, Group{{S1, XL2}, &L->FACES(nc), nearest_cell(*L, nc - 1), &L->CELLS(nc), &L->CELLS(nc)});

  const int32_t a = L->JUNR == R->JUNR && !(R->CTYPE == "BREAK") ? R->NCELL : 1;
  const CPTCELL_T* Ra = cell_of(*R, a);
  if (Ra == nullptr) return st.end(NOT_FOUND);

  // Outlet side: the element left of W takes the diameter the host holds for the swage's
  // last element.
  intptr_t SL = 0;
  if (st.store(UOHRETURNLASTCHM(&uoh, &SL)) == 0 && SL != 0) {
    int32_t zero = 0;
    double d_out = GEOGETDIAMETER(geometry_of(SL), &zero, &s);
    st.store(s);
    intptr_t outlet = W;
    st.store(NEXTLEFTPOINTER(&outlet));
    GEOSETCONSTANTDIAMETER(geometry_of(outlet), &d_out, &s);
    st.set(s);
  }

  const Group swage_face{{S2, 0}, &L->FACES(nc + 1), &L->CELLS(nc), Ra, Ra};
  group_write(cx, out, swage_face);
  // A swage at an outlet carries the boundary on its last element, written by the
  // boundary's writer.
  if (R != L && !(R->CTYPE == "BREAK") && SL != 0 && SL != S2) write_outlet_element(cx, out, SL, swage_face);
  return st.result();
}

}  // namespace vtd::coupling::results
