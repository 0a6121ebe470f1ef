#include "components/valve_model.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "base/control_storage.h"
#include "base/messages.h"
#include "components/table_lookup.h"
#include "status.h"

namespace vtd::components {

namespace {

constexpr int32_t INVALID_LOCATION = 71;
constexpr int32_t SIGNAL_NOT_FOUND = 78;
constexpr int32_t RATE_TABLE_EMPTY = 79;
constexpr int32_t VALVE_TABLE_EMPTY = 80;

/// The valve's constants as the segment formulas have always used them: 1/pi and
/// 1/(2 pi) to eight digits, pi/2 to eleven, pi to fourteen.
constexpr double INV_PI_8 = 0.31830988;
constexpr double INV_2PI_8 = 0.15915494;
constexpr double HALF_PI_11 = 1.5707963268;
constexpr double PI_ENGINE = 3.1415926535898;

/// Area residual at which the inverse stops.
constexpr double AREA_TOLERANCE = 1.0e-8;
/// Flow areas [m2] at or below this are closed; the closed face's velocities [m/s] and
/// the floor of its hydraulic diameter [m].
constexpr double CLOSED_AREA = 1.0e-10;
constexpr double CLOSED_VELOCITY = 1.0e-10;
constexpr double MIN_HYDRAULIC_DIAMETER = 1.0e-10;

void fail(const GLB_T& glb, const CPTEL_T& comp, int32_t code, std::string_view text, int32_t width) {
  status::raise(code);
  interface::WRITE_MESSAGE(interface::SEVERITY_FATAL, text, width, glb, comp.CTYPE.view(), comp.NUMCMP);
}

/// Rows a valve table's count addresses, never beyond the table's storage.
int32_t rows_of(int32_t n) noexcept { return std::min(std::abs(n), XY_TABLE_ROWS); }

void shift_abscissas(XY_TABLE& t, int32_t rows, double by) noexcept {
  for (int32_t k = 1; k <= rows; ++k) t.X(k) -= by;
}

/// The abscissa of the second table at which it gives y: the search runs from the end
/// with the lower value towards the higher one and interpolates in the first segment
/// that reaches y; y below the start gives the start, above every row the far end.
double inverse_position(XY_TABLE& t, int32_t rows, double y) noexcept {
  const bool up = t.Y(rows) > t.Y(1);
  const int32_t s = up ? 1 : rows;
  const int32_t step = up ? 1 : -1;
  const int32_t far = up ? rows : 1;
  if (y <= t.Y(s) || rows == 1) return t.X(s);
  for (int32_t r = s + step, p = s;; p = r, r += step) {
    // y(p) < y <= y(r): the difference in the denominator is positive
    if (y <= t.Y(r)) return t.X(r) + (t.Y(r) - y) / (t.Y(r) - t.Y(p)) * (t.X(p) - t.X(r));
    if (r == far) break;
  }
  return t.X(far);
}

/// Hydraulic diameter of the open segment over the bore diameter; s, c: sine and cosine
/// of the half-angle theta of the smaller segment, a the stem position.
double diameter_ratio(double a, double theta, double s, double c) noexcept {
  const double t = a > 0.5 ? PI_ENGINE - theta : theta;
  const double sc = c * (a < 0.5 ? -s : s);
  return (sc + t) / std::fmax(s + t, 1.0e-10);
}

/// The valve setting from the tables (types 1..4); false after an error.
bool table_setting(const GEN_T& gen, CPTEL_T& comp, const GLB_T& glb) {
  namespace cntl = interface::cntl;
  const std::optional<int32_t> sv = cntl::find_signal_var(gen, comp.IVSIG);
  if (!sv) {
    fail(glb, comp, SIGNAL_NOT_FOUND, "VLVEX : VALVE TABLE SIGNAL VARIABLE NOT FOUND", 5);
    return false;
  }
  const double current = cntl::entry(gen, *sv).word(cntl::sv_word::CURRENT);
  const double previous = cntl::entry(gen, *sv).word(cntl::sv_word::PREVIOUS);
  const bool rate = comp.NVRFTB > 0;
  double x = current;
  double slope = 0.0;
  int32_t empty = 0;
  if (rate) {
    // Rate mode: the table is walked by the signal's change over the step, scaled by a
    // factor that depends on where the signal is.
    double factor = 0.0;
    int32_t ipos = 1;
    TABLE_LOOKUP(comp.VRFTB, current, comp.NVRFTB, factor, ipos, slope, empty);
    if (empty == 1) {
      fail(glb, comp, RATE_TABLE_EMPTY, "VLVEX: ERROR IN RATE FACTOR TABLE LOOKUP", 4);
      return false;
    }
    x = (current - previous) * factor;
  }
  double y = 0.0;
  int32_t ipos = 1;
  TABLE_LOOKUP(comp.VLOTB, x, comp.NVLOTB, y, ipos, slope, empty);
  if (empty == 1) {
    fail(glb, comp, VALVE_TABLE_EMPTY, "VLVEX : FIRST VALVE TABLE LOOKUP ERROR", 4);
    return false;
  }
  if (rate) {
    // The first table moves with the valve: its origin becomes the present setting.
    const int32_t rows = rows_of(comp.NVLOTB);
    x = std::fmin(std::fmax(x, comp.VLOTB.X(1)), comp.VLOTB.X(rows));
    if (x != 0.0) shift_abscissas(comp.VLOTB, rows, x);
  }
  if (comp.NVLCTB >= 1) {
    const int32_t rows = rows_of(comp.NVLCTB);
    shift_abscissas(comp.VLCTB, rows, inverse_position(comp.VLCTB, rows, y));
  }
  // A setting is a fraction: a table reaching past fully open or closed (or giving no
  // number) is held at the nearer end.
  const double setting = std::fmin(1.0, std::fmax(0.0, y));
  const bool stem_type = comp.IVTYPE() % 2 == 0;
  if (stem_type)
    comp.STEMFR() = setting;
  else
    comp.AVFRAC() = setting;
  double ratio = 0.0;
  SEGMENT_GEOMETRY(stem_type ? 1 : 0, comp.AVFRAC(), comp.STEMFR(), ratio);
  CPTFACE_T& f = comp.FACES(comp.IVLOC());
  f.FA = comp.AVFRAC() * comp.AVFULL();
  f.HD = std::fmax(ratio * comp.HDFULL(), MIN_HYDRAULIC_DIAMETER);
  return true;
}

}  // namespace

int32_t SEGMENT_GEOMETRY(int32_t mode, double& area, double& stem, double& ratio) noexcept {
  if (mode != 0) {
    const double a = stem;
    const double e = std::fabs(1.0 - 2.0 * a);
    const double theta = std::acos(e);
    const double q = (theta - e * std::sqrt(1.0 - e * e)) * INV_PI_8;
    area = a > 0.5 ? 1.0 - q : q;
    ratio = diameter_ratio(a, theta, std::sin(theta), std::cos(theta));
    return 0;
  }
  const double A = area;
  const double f = A > 0.5 ? 1.0 - A : A;
  const double g = 0.04 - 0.08 * f;
  double lo = 0.0, r_lo = -f;
  double hi = PI_ENGINE, r_hi = 0.5 - f;
  double anchor = HALF_PI_11;
  double phi = 0.0;
  int32_t evaluations = 0;
  while (evaluations < SEGMENT_MAX_EVALUATIONS) {
    phi = (1.0 - g) * (lo * r_hi - hi * r_lo) / (r_hi - r_lo) + g * anchor;
    const double u = (phi - std::sin(phi)) * INV_2PI_8 - f;
    ++evaluations;
    if (std::fabs(u) < AREA_TOLERANCE) break;
    if (u < 0.0) {
      anchor = hi;
      lo = phi;
      r_lo = u;
    } else {
      anchor = lo;
      hi = phi;
      r_hi = u;
    }
  }
  const double theta = phi / 2.0;
  const double s = std::sin(theta), c = std::cos(theta);
  stem = A < 0.5 ? (1.0 - c) / 2.0 : (1.0 + c) / 2.0;
  ratio = diameter_ratio(stem, theta, s, c);
  return evaluations;
}

void VLVEX(const GEN_T& gen, CPT_T& cpt, const GLB_T& glb) {
  CPTEL_T& comp = cpt.CPTEL(cpt.CURRENT);
  const int32_t loc = comp.IVLOC();
  if (loc < 1 || loc > comp.NCELL + 1 || loc > comp.FACES.size()) {
    fail(glb, comp, INVALID_LOCATION, "VLVEX : INVALID VALVE LOCATION", 3);
    return;
  }
  CPTFACE_T& face = comp.FACES(loc);
  const double a0 = face.FA;
  const int32_t type = comp.IVTYPE();
  if (type >= 1 && type <= 4 && !table_setting(gen, comp, glb)) return;
  if (a0 <= CLOSED_AREA || face.FA <= CLOSED_AREA) {
    face.VL(2) = CLOSED_VELOCITY;
    face.VV(2) = CLOSED_VELOCITY;
    if (glb.THREE_PHASE != 0) face.PHASE3->VW(2) = CLOSED_VELOCITY;
  }
}

}  // namespace vtd::components
