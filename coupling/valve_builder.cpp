// VALVE_BUILD and SWAGE_BUILD: a valve or swage of the host makes no component of its own.
// The builder has joined its left and right neighbours through one junction; here the two
// faces that meet there take the valve's or swage's diameter and the host's velocities,
// the right neighbour's cell at the junction the host's pressure, and the upstream cell
// the host's temperatures, void fraction, densities and composition.
#include <cstdlib>

#include "coupling/build_context.h"
#include "coupling/cell_fill.h"
#include "coupling/host_access.h"

namespace vtd::coupling {

namespace ha = host_access;

namespace {

enum class Kind { VALVE, SWAGE };

/// A face at the junction from the valve or swage element v.
void junction_face(BuildContext& cx, CPTFACE_T& face, int32_t& nff, intptr_t v, double d, Kind kind) {
  intptr_t* fluid = ha::fluid(v);
  face.HD = d;
  face.FA = AREA_FACTOR * d * d;
  face.VV(2) = ha::phase_value(FLDGETVELOCITY, fluid, 1);
  face.VL(2) = ha::phase_value(FLDGETVELOCITY, fluid, 2);
  if (cx.glb.THREE_PHASE != 0 && face.PHASE3.allocated())
    face.PHASE3->VW(2) = water_velocity(ha::phase_value(FLDGETVELOCITY, fluid, 3));
  // A form-loss face at a swage takes the swage's roughness and a flag below -89, which the
  // wall friction reads as a junction loss.
  if (kind == Kind::SWAGE && nff < 0) {
    face.FRIC = GEOGETROUGHNESS(ha::geometry(v));
    nff -= 90;
  }
}

/// The face and the cell of a component at one of its ends.
struct End {
  int32_t face = -1, cell = -1;  ///< -1: the component has no such end
};

bool is_tee(const CPTEL_T& c) noexcept { return c.CTYPE == "TEE  " || c.CTYPE == "SEPAR"; }

bool fits(const CPTEL_T& c, End e) noexcept {
  return e.cell >= 1 && e.cell <= c.CELLS.size() && e.face >= 1 && e.face <= c.FACES.size();
}

/// The end of component c at junction j: its first face and cell at its left junction; at
/// its right junction its last ones, which for a tee or separator are those of the main
/// line (its face NCELL + 1 is the side face, whose cell is the side branch's junction cell).
End end_at(const CPTEL_T& c, int32_t j) noexcept {
  const int32_t a = std::abs(j);
  End e;
  if (is_tee(c)) {
    if (a == std::abs(c.JUNR)) e = {c.NCMAIN() + 1, c.NCMAIN()};
    else if (a == std::abs(c.JUNS)) e = {c.NCELL + 1, c.JCELL3()};
    else if (a == std::abs(c.JUNL)) e = {1, 1};
  } else if (a == std::abs(c.JUNR)) {
    e = {c.NCELL + 1, c.NCELL};
  } else if (a == std::abs(c.JUNL)) {
    e = {1, 1};
  }
  return fits(c, e) ? e : End{};
}

/// The junction a valve or swage makes between its left neighbour L and its right
/// neighbour R (null at the end of a line): L's right junction, or the side junction of a
/// tee or separator whose side branch carries the valve or swage.
int32_t valve_junction(const CPTEL_T& L, const CPTEL_T* R) noexcept {
  if (R != nullptr && is_tee(L) && L.JUNS != 0) {
    const int32_t s = std::abs(L.JUNS);
    if (s == std::abs(R->JUNL) || s == std::abs(R->JUNR) || (is_tee(*R) && s == std::abs(R->JUNS))) return L.JUNS;
  }
  return L.JUNR;
}

int32_t build(BuildContext& cx, intptr_t uoh_value, int32_t& k, Kind kind) {
  intptr_t uoh = uoh_value;
  intptr_t first = 0, last = 0, v = 0;
  if (int32_t s = UOHRETURNFIRSTCHM(&uoh, &first); s != 0 || first == 0) return s != 0 ? s : 1;
  if (int32_t s = UOHRETURNLASTCHM(&uoh, &last); s != 0 || last == 0) return s != 0 ? s : 1;
  intptr_t owner = first;
  if (kind == Kind::VALVE) {
    // The valve's geometry and state sit on the element right of its first one.
    v = first;
    if (int32_t s = NEXTRIGHTPOINTER(&v); s != 0) return s;
  } else {
    v = last;
    intptr_t probe = 0;
    if (RIGHTNETWORKELEMENT(&first, &probe) != 0) {
      if (int32_t s = LEFTNETWORKELEMENT(&first, &owner); s != 0) return s;
    }
  }
  int32_t left_number = 0;
  if (int32_t s = ha::element_component(owner, left_number); s != 0) return s;
  CPTEL_T* L = cx.component(left_number);
  if (L == nullptr) return 1;
  if (kind == Kind::VALVE) k = left_number;

  // The right neighbour, when the valve or swage does not end the line.
  intptr_t right = 0;
  CPTEL_T* R = nullptr;
  if (RIGHTNETWORKELEMENT(&last, &right) == 0 && right != 0) {
    int32_t m = 0;
    if (int32_t s = ha::element_component(right, m); s != 0) return s;
    R = cx.component(m);
    if (R == nullptr) return 1;
  }
  const int32_t junction = valve_junction(*L, R);
  const End le = end_at(*L, junction);
  if (le.face < 0) return 1;

  int32_t zero = 0, st = 0;
  const double d = GEOGETDIAMETER(ha::geometry(v), &zero, &st);
  if (!usable_diameter(d)) return 1;
  CPTFACE_T& left_face = L->FACES(le.face);
  junction_face(cx, left_face, L->NFF(le.face), v, d, kind);

  // The right neighbour meets the junction with whichever of its ends is there (its left
  // one unless the junction is another of its ends); at the end of a line there is none.
  CPTCELL_T* junction_cell = &L->CELLS(le.cell);
  if (R != nullptr) {
    End re = end_at(*R, junction);
    if (re.face < 0) re = end_at(*R, R->JUNL);
    if (re.face < 0) return 1;
    CPTFACE_T& right_face = R->FACES(re.face);
    if (kind == Kind::VALVE) {
      right_face.HD = left_face.HD;
      right_face.FA = left_face.FA;
      right_face.VV(2) = left_face.VV(2);
      right_face.VL(2) = left_face.VL(2);
      if (cx.glb.THREE_PHASE != 0 && right_face.PHASE3.allocated() && left_face.PHASE3.allocated())
        right_face.PHASE3->VW(2) = left_face.PHASE3->VW(2);
    } else {
      junction_face(cx, right_face, R->NFF(re.face), v, d, kind);
    }
    junction_cell = &R->CELLS(re.cell);
  }

  intptr_t* fluid = ha::fluid(v);
  junction_cell->P(2) = ha::phase_value(FLDGETPRESSURE, fluid, 1);
  double flux = ha::phase_value(FLDGETMASSFLUX, fluid, 1) + ha::phase_value(FLDGETMASSFLUX, fluid, 2);
  if (cx.glb.THREE_PHASE != 0) flux += ha::phase_value(FLDGETMASSFLUX, fluid, 3);
  CPTCELL_T& donor = flux >= 0.0 ? L->CELLS(le.cell) : *junction_cell;
  donor.TV(2) = ha::phase_value(FLDGETTEMPERATURE, fluid, 1);
  donor.TL(2) = ha::phase_value(FLDGETTEMPERATURE, fluid, 2);
  donor.ALP(2) = ha::phase_value(FLDGETHOLDUP, fluid, 1);
  take_density(donor.ROV, ha::phase_value(FLDGETDENSITY, fluid, 1));
  take_density(donor.ROL, ha::phase_value(FLDGETDENSITY, fluid, 2));
  if (cx.glb.NSTREAM >= 1)
    if (int32_t s = CELL_COMPOSITION_FILL(cx, donor, fluid); s != 0) return s;
  if (cx.glb.THREE_PHASE != 0 && donor.PHASE3.allocated()) {
    CPTCELL_PHASE3_T& w = *donor.PHASE3;
    w.TWAT(2) = ha::phase_value(FLDGETTEMPERATURE, fluid, 3);
    w.OILALP(2) = ha::phase_value(FLDGETHOLDUP, fluid, 2);
    w.ALPW = fraction01(ha::phase_value(FLDGETHOLDUP, fluid, 3));
    take_density(w.ROWAT, ha::phase_value(FLDGETDENSITY, fluid, 3));
  }
  return 0;
}

}  // namespace

int32_t VALVE_BUILD(BuildContext& cx, intptr_t uoh, int32_t& n) { return build(cx, uoh, n, Kind::VALVE); }

int32_t SWAGE_BUILD(BuildContext& cx, intptr_t uoh, int32_t n) {
  int32_t local = n;
  return build(cx, uoh, local, Kind::SWAGE);
}

}  // namespace vtd::coupling
