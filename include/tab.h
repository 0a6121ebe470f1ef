// TAB: the pressure-temperature property table of an instance.
// Axes in bar and degrees Celsius; point values as read from the table files (SI: kg/m3,
// Pa s, J/kg, J/(kg K), kg/kmol, W/(m K), N/m and their derivatives by Pa and K).
#pragma once

#include <cstdint>

#include "fvec.h"

namespace vtd {

inline constexpr int32_t TAB_MAX_POINTS = 40;     ///< per axis
inline constexpr int32_t TAB_POINT_VALUES = 23;   ///< values per table point

/// Water record of one table point (three-phase runs): the water file's oil columns.
struct TAB_PHASE3_T {
  double ROWAT = 0.0;    ///< water density
  double VISWAT = 0.0;   ///< water viscosity
  double UWAT = 0.0;     ///< water specific internal energy
  double DROWDP = 0.0;   ///< water density derivative by pressure
  double DROWDT = 0.0;   ///< water density derivative by temperature
  double DUWDP = 0.0;    ///< water internal-energy derivative by pressure
  double DUWDT = 0.0;    ///< water internal-energy derivative by temperature
  double CPWAT = 0.0;    ///< water heat capacity
  double MWWAT = 0.0;    ///< water molar mass
  double THKWAT = 0.0;   ///< water thermal conductivity
};

/// One table point: gas (V) and oil (L) properties, in the order the gas/oil file's
/// columns are fetched, then the derived gas mass fraction.
struct ELEMENT_T {
  double XGMOL = 0.0;    ///< gas mole fraction of the mixture
  double ROV = 0.0;      ///< gas density
  double ROL = 0.0;      ///< oil density
  double VISV = 0.0;     ///< gas viscosity
  double VISL = 0.0;     ///< oil viscosity
  double UV = 0.0;       ///< gas specific internal energy
  double UL = 0.0;       ///< oil specific internal energy
  double DROVDP = 0.0;   ///< gas density derivative by pressure
  double DROLDP = 0.0;   ///< oil density derivative by pressure
  double DROVDT = 0.0;   ///< gas density derivative by temperature
  double DROLDT = 0.0;   ///< oil density derivative by temperature
  double DUVDP = 0.0;    ///< gas internal-energy derivative by pressure
  double DULDP = 0.0;    ///< oil internal-energy derivative by pressure
  double DUVDT = 0.0;    ///< gas internal-energy derivative by temperature
  double DULDT = 0.0;    ///< oil internal-energy derivative by temperature
  double SIG = 0.0;      ///< gas-oil surface tension (the water file's in three-phase runs)
  double CPV = 0.0;      ///< gas heat capacity
  double CPL = 0.0;      ///< oil heat capacity
  double MWV = 0.0;      ///< gas molar mass
  double MWL = 0.0;      ///< oil molar mass
  double THKV = 0.0;     ///< gas thermal conductivity
  double THKL = 0.0;     ///< oil thermal conductivity
  double XGM = 0.0;      ///< gas mass fraction of the mixture, from XGMOL, MWV and MWL
  Fptr<TAB_PHASE3_T> PHASE3;
};

struct TAB_T {
  int32_t NT = 0;   ///< temperatures in use
  int32_t NP = 0;   ///< pressures in use
  /// (temperature, pressure) points, temperature index fastest.
  Farr<Farr<ELEMENT_T, TAB_MAX_POINTS>, TAB_MAX_POINTS> ELEMENT_BY_P;
  Farr<double, TAB_MAX_POINTS> P;  ///< pressure axis [bar]
  Farr<double, TAB_MAX_POINTS> T;  ///< temperature axis [degC]

  ELEMENT_T& ELEMENT(int32_t it, int32_t ip) noexcept { return ELEMENT_BY_P(ip)(it); }
  const ELEMENT_T& ELEMENT(int32_t it, int32_t ip) const noexcept { return ELEMENT_BY_P(ip)(it); }
};

}  // namespace vtd
