// CDTIOF: an inlet (FILL) or outlet (BREAK) boundary back into the host. The boundary
// component's own state goes to the boundary fluid of the record, the state of the donor
// cell of the boundary face to the fluid of the element that carries the record.
#include <algorithm>
#include <cmath>

#include "coupling/results_detail.h"

namespace vtd::coupling::results {

namespace {

/// What the boundary fluid receives of the boundary itself.
struct BoundaryValues {
  double t_gas = 0.0, t_liq = 0.0, t_wat = 0.0;  ///< [K]
  double void_fraction = 0.0, oil_fraction = 0.0;
};

/// An inlet reports its cell; an outlet the values the host imposes on it.
BoundaryValues boundary_values(const CPTEL_T& B, const CPTCELL_T& Fb, bool outlet) noexcept {
  BoundaryValues b;
  if (outlet) {
    b.t_gas = b.t_liq = b.t_wat = B.CREAL(creal::TBRK);
    b.void_fraction = B.CFLUX(cflux::ALPBRK);
    b.oil_fraction = B.PHASE3.allocated() ? B.PHASE3->OILBRK : 0.0;
    return b;
  }
  b.t_gas = Fb.TV(2);
  b.t_liq = Fb.TL(2);
  b.void_fraction = Fb.ALP(2);
  if (Fb.PHASE3.allocated()) {
    b.oil_fraction = Fb.PHASE3->OILALP(2);
    b.t_wat = Fb.PHASE3->TWAT(2);
  }
  return b;
}

double clamp01(double x) noexcept { return std::fmin(1.0, std::fmax(0.0, x)); }

}  // namespace

int32_t CDTIOF(WriterContext& cx, intptr_t E, int32_t side_cell) {
  const intptr_t record = boundary_of(E);
  if (record == 0) return NOT_FOUND;
  int32_t nb = 0, e = 0;
  if (const int32_t s = component_of(boundary_model_ref(record), nb); s != 0) return s;
  const bool last = is_last(E) || side_cell > 0;
  if (last)
    if (const int32_t s = component_of(model_ref_of(E), e); s != 0) return s;
  CPTEL_T* B = cx.component(nb);
  if (B == nullptr) {
    not_found(cx, "CDTIOF");
    return NOT_FOUND;
  }
  CPTCELL_T* Fb = cell_of(*B, 1);
  CPTFACE_T* Fc = face_of(*B, 1);
  if (Fb == nullptr || Fc == nullptr) return NOT_FOUND;
  // The cell on the network side of the boundary face: the last cell of the unit
  // operation the boundary closes at a last element, the boundary cell itself otherwise.
  CPTCELL_T* N = Fb;
  if (last) {
    CPTEL_T* closed = cx.component(e);
    N = closed != nullptr ? cell_of(*closed, side_cell > 0 ? side_cell : std::max(1, closed->NCELL)) : nullptr;
    if (N == nullptr) return NOT_FOUND;
  }

  WriteStatus st;
  Out out(cx, st);
  const bool water = cx.water();
  intptr_t* both[2] = {boundary_fluid(record), fluid_of(E)};
  const BoundaryValues b = boundary_values(*B, *Fb, outlet_word_zero(record));

  // "Both fluids": the boundary fluid, all phases, then the element's.
  for (intptr_t* f : both) out.all(FLDSETPRESSURE, f, pressures(*Fb));
  // The boundary face's own velocities point against the unit's direction where the
  // junction's sign is negative (an inlet on a last element): the donor is then found with
  // the two cells taken the other way round, so that fluid entering from the boundary
  // carries the boundary cell's state. The flux G stays the boundary's own (positive out
  // of the network at an outlet).
  const int32_t j = B->JCOL(1);
  const double along = j >= 1 && j <= cx.gen.VSI.size() && cx.gen.VSI(j) < 0.0 ? -1.0 : 1.0;
  const FaceDonor donor = along < 0.0 ? FACE_DONOR(*Fc, *Fb, *N, water) : FACE_DONOR(*Fc, *N, *Fb, water);
  const CPTCELL_T& D = *donor.cell;
  // The water share of the mixture flux; none when nothing flows (no 0/0 into the host).
  const double w = donor.G != 0.0 ? std::fmin(0.999, std::fmax(0.0, donor.Gw / donor.G)) : 0.0;

  // Equilibrium mass fractions from the boundary cell, each value into both fluids.
  const double XL = Fb->XL;
  Phases x;
  x.v[0] = water ? (1.0 - XL) * (1.0 - w) : 1.0 - XL;
  x.v[1] = water ? (1.0 - w) * XL : XL;
  x.v[2] = w;
  const int32_t order[3] = {2, 1, 3};
  for (int32_t p : order) {
    if (p == 3 && !water) break;
    for (intptr_t* f : both) out.one(FLDSETEQMASSFRACTION, f, p, x.v[p - 1]);
  }

  // The oil takes at most what the gas leaves, as in the BREAK's own update: a three-phase
  // outlet is all gas (ALPBRK 1) whatever oil holdup its host fluid gave, a two-phase one
  // hands back the gas holdup its host gave (the builder keeps it within 0..1) and the
  // liquid the rest; the holdups handed back add up to 1.
  Phases h;
  h.v[0] = b.void_fraction;
  h.v[1] = water ? std::fmin(b.oil_fraction, clamp01(1.0 - b.void_fraction)) : clamp01(1.0 - b.void_fraction);
  h.v[2] = clamp01(1.0 - b.void_fraction - h.v[1]);
  out.all(FLDSETHOLDUP, both[0], h);
  out.all(FLDSETHOLDUP, both[1], holdups(D, water));

  out.all(FLDSETTEMPERATURE, both[0], Phases{{b.t_gas, b.t_liq, b.t_wat}});
  out.all(FLDSETTEMPERATURE, both[1], temperatures(D));
  for (intptr_t* f : both) out.all(FLDSETDENSITY, f, densities(D));

  // Compositions only where fluid leaves the network through an outlet.
  if (out.carries_compositions() && B->CTYPE == "BREAK" && donor.G > 0.0) {
    intptr_t* element_first[2] = {fluid_of(E), boundary_fluid(record)};
    out.compositions(element_first, 2, D);
  }
  // The boundary face holds the boundary's own velocities (an inlet's positive into the
  // network, an outlet's positive out of it); the junction's sign turns them into the
  // unit's direction, as the engine hands them to the unit's end face. The element is a
  // face of the unit and takes its velocities in the unit's direction like every other
  // face of its chain: at an inlet on a last element (or an outlet on a first one) the
  // boundary's own velocities would read as flow the other way.
  const Phases own = velocities(*Fc);
  Phases unit;
  for (int32_t p = 0; p < 3; ++p) unit.v[p] = along * own.v[p] + 0.0;  // no "-0" for the host
  out.all(FLDSETVELOCITY, both[0], own);
  out.all(FLDSETVELOCITY, both[1], unit);
  return st.result();
}

}  // namespace vtd::coupling::results
