// Gas-liquid interfacial drag of the non-stratified share of a three-phase face, after oil
// and water have been turned into one liquid: bubbles and slugs at low and moderate void,
// a gas core with entrained droplets over a wall film at high void, and a smooth
// transition between them from a void of 0.5 to 0.75.
#pragma once

#include <cstdint>

#include "prep/closure/common.h"

namespace vtd::prep::closure {

/// The face state the drag closure reads (liquid properties of the mixed liquid).
struct InterfacialDrag3In {
  double D = 0.0;       ///< hydraulic diameter of the face [m], > 0
  double ALPG = 0.0;    ///< gas fraction [-]
  double RHOG = 0.0, RHOL = 0.0;  ///< gas and liquid densities [kg/m3]
  double SIG = 0.0;     ///< gas-liquid surface tension [N/m]
  double MUG = 0.0, MUL = 0.0;    ///< gas and liquid viscosities [Pa s]
  double VG = 0.0, VL = 0.0;      ///< signed gas and liquid velocities [m/s]
};

struct InterfacialDrag3 {
  double W = 0.0;       ///< weight of the annular coefficient: 0 up to a void of 0.5, 1 from 0.75
  double Cb = 0.0;      ///< bubble drag coefficient [kg/m4], 0 from a void of 0.75
  double Ca = 0.0;      ///< annular interfacial coefficient [kg/m4], 0 below a void of 0.5
  double EPRIME = 0.0;  ///< entrained droplet fraction as used, in [1e-4, 1] (annular part only)
  int32_t REGFLG3 = 0;  ///< FLAG_SET: slug (void 0.25 to 0.75)
  int32_t REGFLG4 = 0;  ///< FLAG_SET: annular (void from 0.5)
  int32_t REGFLG5 = 0;  ///< FLAG_SET: bubbly (void below 0.25)
};

/// Bubble and annular interfacial coefficients of one face.
/// Bubbles: rise speed from 2.33 ((rhoL - rhoG) 7.5 sigma / rhoL^2)^0.25 blended in above a
/// void of 0.5, else the slip |VG - VL| in [0.1, 100]; size 7.5 sigma / (u^2 rhoL) capped by
/// the diameter towards large mass fluxes; sphere drag (sphere_drag_coefficient), Cb = rhoL
/// Cd / d. The rise speed takes the density difference at least 0.001 and is at least
/// 1e-6 m/s, so a zero surface tension gives a finite coefficient.
/// Annular: entrainment above the onset speed 2.33 sqrt(sqrt(4 max(0.001, rhoL - rhoG)
/// sigma)/rhoG), droplet drag 12/Re (1 + 0.15 Re^0.687) (120 below Re 0.1), film friction
/// as on a two-phase steep face (STRAT_INTERFACE_FRICTION on film_share and core_reynolds:
/// the gas read relative to the film, the same flow alike in either direction).
[[nodiscard]] InterfacialDrag3 INTERFACIAL_DRAG3(const InterfacialDrag3In& in) noexcept;

}  // namespace vtd::prep::closure
