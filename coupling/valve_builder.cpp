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

/// Last cell of the main line of a component (its last face is the next one), or -1 when
/// it has none. For a pipe that is cell NCELL; a tee or separator numbers its side branch
/// after its main line (cells 1, 2 and faces 1, 2, 3, the third the side face), so a valve
/// or swage joined to its right end acts on the main line's last face, ISIDE + 1, and
/// cell ISIDE, not on the side face NCELL + 1.
int32_t last_cell(const CPTEL_T& c) noexcept {
  const bool branched = c.CTYPE == std::string_view("TEE  ") || c.CTYPE == std::string_view("SEPAR");
  const int32_t lc = branched ? c.ISIDE : c.NCELL;
  return lc >= 1 && lc <= c.CELLS.size() && lc + 1 <= c.FACES.size() ? lc : -1;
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
  const int32_t lc = last_cell(*L);
  if (lc < 0) return 1;

  int32_t zero = 0, st = 0;
  const double d = GEOGETDIAMETER(ha::geometry(v), &zero, &st);
  if (!usable_diameter(d)) return 1;
  CPTFACE_T& left_face = L->FACES(lc + 1);
  junction_face(cx, left_face, L->NFF(lc + 1), v, d, kind);

  // The right neighbour meets the junction with its right end when its right junction is
  // the left neighbour's, else with its left end; at the end of a line there is none.
  CPTCELL_T* junction_cell = &L->CELLS(lc);
  intptr_t right = 0;
  if (RIGHTNETWORKELEMENT(&last, &right) == 0 && right != 0) {
    int32_t m = 0;
    if (int32_t s = ha::element_component(right, m); s != 0) return s;
    CPTEL_T* R = cx.component(m);
    if (R == nullptr) return 1;
    const bool right_end = std::abs(R->JUNR) == std::abs(L->JUNR);
    const int32_t rc = right_end ? last_cell(*R) : (R->CELLS.size() >= 1 && R->FACES.size() >= 1 ? 1 : -1);
    if (rc < 0) return 1;
    const int32_t rf = right_end ? rc + 1 : 1;
    CPTFACE_T& right_face = R->FACES(rf);
    if (kind == Kind::VALVE) {
      right_face.HD = left_face.HD;
      right_face.FA = left_face.FA;
      right_face.VV(2) = left_face.VV(2);
      right_face.VL(2) = left_face.VL(2);
      if (cx.glb.THREE_PHASE != 0 && right_face.PHASE3.allocated() && left_face.PHASE3.allocated())
        right_face.PHASE3->VW(2) = left_face.PHASE3->VW(2);
    } else {
      junction_face(cx, right_face, R->NFF(rf), v, d, kind);
    }
    junction_cell = &R->CELLS(rc);
  }

  intptr_t* fluid = ha::fluid(v);
  junction_cell->P(2) = ha::phase_value(FLDGETPRESSURE, fluid, 1);
  double flux = ha::phase_value(FLDGETMASSFLUX, fluid, 1) + ha::phase_value(FLDGETMASSFLUX, fluid, 2);
  if (cx.glb.THREE_PHASE != 0) flux += ha::phase_value(FLDGETMASSFLUX, fluid, 3);
  CPTCELL_T& donor = flux >= 0.0 ? L->CELLS(lc) : *junction_cell;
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
