// INLET_BUILD, INLET_BUILD_VELOCITY and OUTLET_BUILD: a boundary record of the host into a
// one-cell FILL (inflow by mass flow and holdups, or by gas velocity) or BREAK (pressure
// given) component. They run at every host call and so bring each boundary up to date
// with the host at the start of every window.
#include <string_view>

#include "coupling/build_context.h"
#include "coupling/cell_fill.h"
#include "coupling/host_access.h"
#include "base/messages.h"
#include "status.h"

namespace vtd::coupling {

namespace ha = host_access;

namespace {

enum class Kind { OUTLET, INLET, INLET_VELOCITY };

int32_t build(BuildContext& cx, intptr_t element, int32_t& n, Kind kind) {
  n += 1;
  CPTEL_T* b = cx.component(n);
  const bool later = cx.glb.INPUT_DONE != 0;
  if (b == nullptr) {
    // More boundaries than the network was allocated for.
    if (!later) fail(cx, status::COMPONENT_COUNT, interface::SEVERITY_WARNING, "COMPONENT COUNT ERROR", 4, 1);
    return 1;
  }
  // A later call refills the records of the first: a boundary that is no longer of the
  // kind the record was built for belongs to another network.
  const std::string_view type = kind == Kind::OUTLET ? "BREAK" : "FILL ";
  if (later && !(b->CTYPE == type)) return 1;

  const intptr_t record = ha::boundary(element);
  if (b->NUMCMP == 0) {
    if (int32_t s = cx.cell_alloc(1, *b, "boundary cells"); s != 0) {
      status::raise(51);
      interface::WRITE_MESSAGE(interface::SEVERITY_FATAL, "allocation error", 3, cx.glb,
                               kind == Kind::OUTLET ? "outlets" : "inlets", n);
      return s;
    }
  }
  MODEL_SETTINGS* settings = nullptr;
  if (int32_t s = ha::resolve(ha::boundary_settings_ref(record), settings); s != 0) return s;
  MODEL_ASSOCIATE_COMPONENT(*settings, n);
  // The object must name this component: one that already names another belongs to a
  // boundary numbered differently.
  int32_t associated = 0;
  MODEL_GET_COMPONENT(*settings, associated);
  if (associated != n) return 1;
  if (b->CELLS.size() < 1 || b->FACES.size() < 2) return 1;

  intptr_t* bfluid = ha::boundary_fluid(record);
  intptr_t* efluid = ha::fluid(element);
  const bool water = cx.glb.THREE_PHASE != 0;
  if (kind == Kind::OUTLET) {
    b->ITABOP = 0;
    b->NBTAB = 0;
  } else {
    b->IFTYPE = kind == Kind::INLET ? (water ? -8 : -2) : (water ? -7 : -3);
    b->IFSIG = 0;
    b->NFTAB = 0;
    b->CREAL(creal::WFILL) = FLDGETFILLMASSFLOWRATE(bfluid);
  }
  CPTCELL_T& cell = b->CELLS(1);
  CPTFACE_T& face1 = b->FACES(1);
  CPTFACE_T& face2 = b->FACES(2);
  cell.DX = 0.0;
  cell.VOL = 0.0;
  face1.GRAV = face2.GRAV = 0.0;
  b->NCELL = 0;
  b->NCELLA = 1;

  const double p = ha::phase_value(FLDGETPRESSURE, bfluid, 1);
  const double t = ha::phase_value(FLDGETTEMPERATURE, bfluid, 1);
  intptr_t* density_source = kind == Kind::OUTLET ? efluid : bfluid;
  cell.P(1) = p;
  cell.TV(1) = cell.TL(1) = t;
  switch (kind) {
    case Kind::OUTLET: {
      cell.ALP(1) = ha::phase_value(FLDGETHOLDUP, efluid, 1);
      face2.CIF(2) = 0.0;
      // What flows back in through an outlet is the host's boundary fluid: in two-phase
      // runs its gas holdup, so that a liquid line whose flow reverses takes in liquid
      // and not gas nobody gave it. Without a usable holdup the outlet stays gas, as it
      // does in three-phase runs, where the oil share comes from the host's oil holdup.
      const double gas = ha::phase_value(FLDGETHOLDUP, bfluid, 1);
      b->CFLUX(cflux::ALPBRK) = !water && gas >= 0.0 && gas <= 1.0 ? gas : 1.0;
      b->CREAL(creal::TBRK) = t;
      break;
    }
    case Kind::INLET:
      cell.P(2) = p;
      cell.TV(2) = cell.TL(2) = t;
      cell.ALP(1) = cell.ALP(2) = ha::phase_value(FLDGETHOLDUP, bfluid, 1);
      face1.VV(1) = face1.VL(1) = face1.VM(1) = 0.0;
      break;
    case Kind::INLET_VELOCITY:
      cell.ALP(1) = 1.0;
      face1.VV(1) = ha::phase_value(FLDGETVELOCITY, bfluid, 1);
      face1.VL(1) = face1.VM(1) = 0.0;
      break;
  }
  take_density(cell.ROV, ha::phase_value(FLDGETDENSITY, density_source, 1));
  take_density(cell.ROL, ha::phase_value(FLDGETDENSITY, density_source, 2));
  face1.VVST = face1.VLST = 0.0;

  if (cx.glb.NSTREAM >= 1)
    if (int32_t s = CELL_COMPOSITION_FILL(cx, cell, bfluid); s != 0) return s;

  if (water && cell.PHASE3.allocated() && face1.PHASE3.allocated()) {
    CPTCELL_PHASE3_T& w = *cell.PHASE3;
    switch (kind) {
      case Kind::OUTLET: {
        if (b->PHASE3.allocated()) {
          const double oil = ha::phase_value(FLDGETHOLDUP, bfluid, 2);
          b->PHASE3->OILBRK = oil >= 0.0 && oil <= 1.0 ? oil : 0.0;
        }
        w.OILALP(1) = ha::phase_value(FLDGETHOLDUP, efluid, 2);
        w.ALPW = fraction01(1.0 - cell.ALP(1) - w.OILALP(1));
        w.TWAT(1) = b->CREAL(creal::TBRK);
        break;
      }
      case Kind::INLET:
        // The non-water fraction of the inflow; the FILL initialisation splits it.
        w.OILALP(1) = 1.0 - ha::phase_value(FLDGETHOLDUP, bfluid, 3);
        w.TWAT(1) = cell.TV(1);
        face1.PHASE3->VW(1) = 0.0;
        break;
      case Kind::INLET_VELOCITY:
        // The velocity inlet delivers gas only (void fraction 1 above): no oil and no
        // water beside it, or its fractions would add up to more than 1 and its mixture
        // density, the oil and water macroscopic densities it offers its neighbour, would
        // come out wrong (negative water).
        w.OILALP(1) = 0.0;
        w.ALPW = 0.0;
        w.TWAT(1) = cell.TV(1);
        face1.PHASE3->VW(1) = 0.0;
        break;
    }
    take_density(w.ROWAT, ha::phase_value(FLDGETDENSITY, density_source, 3));
    face1.PHASE3->VWST = 0.0;
  }
  return 0;
}

}  // namespace

int32_t INLET_BUILD(BuildContext& cx, intptr_t element, int32_t& n) { return build(cx, element, n, Kind::INLET); }
int32_t INLET_BUILD_VELOCITY(BuildContext& cx, intptr_t element, int32_t& n) {
  return build(cx, element, n, Kind::INLET_VELOCITY);
}
int32_t OUTLET_BUILD(BuildContext& cx, intptr_t element, int32_t& n) { return build(cx, element, n, Kind::OUTLET); }

}  // namespace vtd::coupling
