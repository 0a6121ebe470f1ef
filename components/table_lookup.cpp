#include "components/table_lookup.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vtd::components {

namespace {

double x_of(const XY_TABLE& t, int32_t k) noexcept { return t.XY(2 * k - 1); }
double y_of(const XY_TABLE& t, int32_t k) noexcept { return t.XY(2 * k); }

/// Slope of segment i, (x_i, x_i+1).
double slope(const XY_TABLE& t, int32_t i) noexcept {
  return (y_of(t, i + 1) - y_of(t, i)) / (x_of(t, i + 1) - x_of(t, i));
}

}  // namespace

void TABLE_LOOKUP(const XY_TABLE& t, double x, int32_t n, double& y, int32_t& ipos, double& dydx,
                  int32_t& empty) noexcept {
  // Callers check the count when the table is accepted; the clamp only keeps a table
  // that escaped the check inside its storage.
  const int32_t rows = std::min(std::abs(n), XY_TABLE_ROWS);
  empty = 0;
  if (rows == 0) {
    y = 0.0;
    dydx = 0.0;
    empty = 1;
    return;
  }
  if (rows == 1) {
    y = y_of(t, 1);
    dydx = 0.0;
    return;
  }
  int32_t i = std::min(std::max(ipos, 1), rows - 1);
  while (i >= 1 && x < x_of(t, i)) --i;
  if (i == 0) {  // below the first abscissa
    dydx = slope(t, 1);
    if (n < 0) {
      y = y_of(t, 1) + (x - x_of(t, 1)) * dydx;
      ipos = 1;
    } else {
      y = y_of(t, 1);
    }
    return;
  }
  while (x > x_of(t, i + 1)) {
    ++i;
    if (i + 1 > rows) break;
  }
  if (i + 1 > rows) {  // above the last abscissa
    const int32_t last = rows - 1;
    dydx = slope(t, last);
    if (n < 0) {
      y = y_of(t, last) + (x - x_of(t, last)) * dydx;
      ipos = last;
    } else {
      y = y_of(t, rows);
    }
    return;
  }
  dydx = slope(t, i);
  y = y_of(t, i) + (x - x_of(t, i)) * dydx;
  ipos = i;
}

bool TABLE_USABLE(const XY_TABLE& t, int32_t n) noexcept {
  const int64_t rows = std::llabs(static_cast<int64_t>(n));
  if (rows > XY_TABLE_ROWS) return false;
  for (int32_t k = 1; k <= static_cast<int32_t>(rows); ++k) {
    if (!std::isfinite(x_of(t, k))) return false;
    if (k > 1 && !(x_of(t, k) > x_of(t, k - 1))) return false;
  }
  return true;
}

}  // namespace vtd::components
