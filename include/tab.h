// TAB: the pressure-temperature property table of an instance.
// Axes in bar and degrees Celsius; point values as read from the table files.
#pragma once

#include <cstdint>

#include "fvec.h"

namespace vtd {

inline constexpr int32_t TAB_MAX_POINTS = 40;     ///< per axis
inline constexpr int32_t TAB_POINT_VALUES = 23;   ///< values per table point

/// Water record of one table point (three-phase runs).
struct TAB_PHASE3_T {
  Farr<double, TAB_POINT_VALUES> V;
};

/// One table point.
struct ELEMENT_T {
  Farr<double, TAB_POINT_VALUES> V;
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
