// Filling cells and faces from host elements: the rules every builder shares.
#pragma once

#include <cmath>
#include <cstdint>

#include "coupling/build_context.h"

namespace vtd::coupling {

/// A density pair from the host: the new level takes the host value only while it holds
/// none (not positive), then the old level takes the new one.
inline void take_density(Lev2<double>& rho, double host) noexcept {
  if (rho(2) <= 0.0) rho(2) = host;
  rho(1) = rho(2);
}
/// A host water velocity; the host's "not set" value (within its tolerance) is 0.
inline double water_velocity(double w) noexcept {
  return std::fabs(w - HOST_NO_VALUE) < HOST_NO_VALUE_TOL ? 0.0 : w;
}
/// A volume fraction limited to 0..1 (NaN gives 0).
inline double fraction01(double a) noexcept { return a > 0.0 ? std::fmin(1.0, a) : 0.0; }
/// A usable diameter: positive and finite (the flow area and the roughness ratio divide by it).
inline bool usable_diameter(double d) noexcept { return std::isfinite(d) && d > 0.0; }

/// Which roughness rule a face follows: the pipe's (the host value with friction option 0,
/// divided by the diameter otherwise) or the tee's (divided by the diameter only for
/// positive options).
enum class RoughnessRule { PIPE, TEE };

/// Face i of component c from a face element: phase velocities times sign, inclination,
/// friction option of the element's settings, diameter, roughness, flow area; the water
/// velocity in three-phase runs. Returns non-zero when the element has no usable diameter.
int32_t FACE_FROM_ELEMENT(BuildContext& cx, CPTEL_T& c, int32_t i, intptr_t element, double sign,
                          RoughnessRule rule);

/// The fluid state of a cell from an element's fluid: void fraction (both levels and the
/// step start), oil and gas temperatures, densities, compositions in property-stream runs,
/// the water record in three-phase runs. Returns the composition fill's status.
int32_t CELL_STATE_FROM_ELEMENT(BuildContext& cx, CPTCELL_T& cell, intptr_t element);

}  // namespace vtd::coupling
