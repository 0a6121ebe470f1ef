// Piecewise-linear boundary and valve tables: the lookup with its remembered interval,
// and the check a table must pass before anything reads it.
#pragma once

#include <cstdint>

#include "cpt.h"

namespace vtd::components {

/// Linear interpolation in the first |n| pairs of t at abscissa x.
/// n > 0 holds the end values outside the table (the slope returned is still that of the
/// end segment); n < 0 extrapolates the end segment; n = 0 is an empty table: y = 0,
/// dydx = 0, empty = 1. One pair gives its value everywhere with slope 0.
/// ipos is the remembered segment: the search starts there (pulled into 1..|n| - 1) and
/// it is updated whenever a segment is used or extrapolated, not when an end value is held.
/// The abscissas must increase strictly and |n| must not exceed 100 (TABLE_USABLE); the
/// initialisers refuse a table that does not.
void TABLE_LOOKUP(const XY_TABLE& t, double x, int32_t n, double& y, int32_t& ipos, double& dydx,
                  int32_t& empty) noexcept;

/// True when the first |n| pairs of t can be read by TABLE_LOOKUP without leaving the
/// table or dividing by a zero interval: |n| at most 100 and the abscissas strictly
/// increasing (finite). An empty table (n = 0) is usable; its lookups report it.
[[nodiscard]] bool TABLE_USABLE(const XY_TABLE& t, int32_t n) noexcept;

}  // namespace vtd::components
