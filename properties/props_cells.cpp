#include "properties/props_cells.h"

#include <cmath>
#include <limits>
#include <string>

#include "attempt_report.h"
#include "ppl.h"
#include "base/messages.h"
#include "min_max.h"
#include "properties/gxr.h"
#include "properties/gxr_eval.h"
#include "status.h"

namespace vtd::properties {

namespace detail {

namespace {
// The interval search, inlined into the cell sweeps that call it several times per cell;
// the detail:: entry points give the same numbers.
[[gnu::always_inline]] inline AxisPoint find_on_axis(const Farr<double, TAB_MAX_POINTS>& A, int32_t N, double x,
                                                     int32_t hint) noexcept {
  // The axes rise strictly (the table reader refuses any other), so the interval is the
  // first point at or above x. Neighbouring cells lie in the same interval most of the
  // time: the hint is tried first, then the axis is halved. Above the axis, and for a
  // value that is not a number, the last interval.
  int32_t j = N;
  if (hint >= 2 && hint <= N && x <= A(hint) && (hint == 2 || A(hint - 1) < x)) {
    j = hint;
  } else if (x <= A(N)) {
    int32_t lo = 2;  // A(j) >= x holds at j; the first such point lies in [lo, j]
    while (lo < j) {
      const int32_t mid = (lo + j) / 2;
      if (A(mid) >= x)
        j = mid;
      else
        lo = mid + 1;
    }
  }
  return {j, (x - A(j - 1)) / (A(j) - A(j - 1))};
}

}  // namespace

double clamp_to_axis(const Farr<double, TAB_MAX_POINTS>& A, int32_t N, double x) noexcept {
  return fmin_inline(A(N), fmax_inline(A(1), x));
}

AxisPoint axis_point(const Farr<double, TAB_MAX_POINTS>& A, int32_t N, double x) noexcept {
  return axis_point(A, N, x, N);
}

AxisPoint axis_point(const Farr<double, TAB_MAX_POINTS>& A, int32_t N, double x, int32_t hint) noexcept {
  return find_on_axis(A, N, x, hint);
}

Corners::Corners(const TAB_T& tab, AxisPoint t, AxisPoint p) noexcept
    : e00(&tab.ELEMENT(t.j - 1, p.j - 1)), e10(&tab.ELEMENT(t.j, p.j - 1)), e01(&tab.ELEMENT(t.j - 1, p.j)),
      e11(&tab.ELEMENT(t.j, p.j)), tw(t.w), pw(p.w) {}

namespace {
template <class Get>
double bilinear_of(AxisPoint t, AxisPoint p, Get&& F) noexcept {
  const double F00 = F(t.j - 1, p.j - 1), F10 = F(t.j, p.j - 1), F01 = F(t.j - 1, p.j), F11 = F(t.j, p.j);
  return F00 + t.w * (F10 - F00) + p.w * ((F01 - F00) + t.w * (F11 - F01 - F10 + F00));
}
}  // namespace

double bilinear(const TAB_T& tab, AxisPoint t, AxisPoint p, double ELEMENT_T::*field) noexcept {
  return bilinear_of(t, p, [&](int32_t it, int32_t ip) { return tab.ELEMENT(it, ip).*field; });
}

double bilinear_slope_p(const TAB_T& tab, AxisPoint t, AxisPoint p, double ELEMENT_T::*field) noexcept {
  return Corners(tab, t, p).rise_p(field) / (tab.P(p.j) - tab.P(p.j - 1));
}

namespace {
/// The water records of the four table points around (t, p), found once for every water
/// field read there (a point without one reads as 0). A cell reads six water fields at the
/// same corners: following the record pointers of the corners once, instead of once per
/// field, saves the loads that ran ahead of each interpolation.
struct WaterCorners {
  WaterCorners(const TAB_T& tab, AxisPoint t, AxisPoint p) noexcept
      : w00(record(tab, t.j - 1, p.j - 1)), w10(record(tab, t.j, p.j - 1)), w01(record(tab, t.j - 1, p.j)),
        w11(record(tab, t.j, p.j)), tw(t.w), pw(p.w) {}
  /// The same number as bilinear(tab, t, p, field).
  double operator()(double TAB_PHASE3_T::*field) const noexcept {
    const double F00 = value(w00, field), F10 = value(w10, field), F01 = value(w01, field), F11 = value(w11, field);
    return F00 + tw * (F10 - F00) + pw * ((F01 - F00) + tw * (F11 - F01 - F10 + F00));
  }
  /// Its change across the pressure interval, as Corners::rise_p.
  double rise_p(double TAB_PHASE3_T::*field) const noexcept {
    const double F00 = value(w00, field), F10 = value(w10, field), F01 = value(w01, field), F11 = value(w11, field);
    return (F01 - F00) + tw * (F11 - F01 - F10 + F00);
  }
  /// Its change across the temperature interval, as Corners::rise_t.
  double rise_t(double TAB_PHASE3_T::*field) const noexcept {
    const double F00 = value(w00, field), F10 = value(w10, field), F01 = value(w01, field), F11 = value(w11, field);
    return (F10 - F00) + pw * (F11 - F01 - F10 + F00);
  }

 private:
  static const TAB_PHASE3_T* record(const TAB_T& tab, int32_t it, int32_t ip) noexcept {
    const Fptr<TAB_PHASE3_T>& w = tab.ELEMENT(it, ip).PHASE3;
    return w.allocated() ? &*w : nullptr;
  }
  static double value(const TAB_PHASE3_T* w, double TAB_PHASE3_T::*field) noexcept {
    return w != nullptr ? w->*field : 0.0;
  }
  const TAB_PHASE3_T* w00;
  const TAB_PHASE3_T* w10;
  const TAB_PHASE3_T* w01;
  const TAB_PHASE3_T* w11;
  double tw, pw;
};
}  // namespace

double bilinear(const TAB_T& tab, AxisPoint t, AxisPoint p, double TAB_PHASE3_T::*field) noexcept {
  return WaterCorners(tab, t, p)(field);
}

}  // namespace detail

namespace {

using detail::AxisPoint;
using detail::axis_point;
using detail::bilinear;
using detail::find_on_axis;
using detail::clamp_to_axis;
using detail::Corners;

constexpr double PA_PER_BAR = 1e5;
constexpr double KELVIN_AT_0C = 273.15;
/// Conductivities when the table has none: oil [W/(m K)], water [W/(m K)].
constexpr double OIL_CONDUCTIVITY = 0.138;
constexpr double WATER_CONDUCTIVITY = 0.6;
/// Gas conductivity from viscosity and heat capacity (an Eucken-type estimate with a
/// heat-capacity ratio of 1.3): k = 1.675 mu cp / 1.3.
constexpr double EUCKEN_FACTOR = 1.675;
constexpr double GAS_CP_RATIO = 1.3;

/// The point of the pressure axis's edge nearest to ap: ap itself inside the axis, the end
/// point of the end interval beyond it (a value that is not a number stays where it is).
AxisPoint pressure_edge(AxisPoint ap) noexcept {
  if (ap.w < 0.0) ap.w = 0.0;
  if (ap.w > 1.0) ap.w = 1.0;
  return ap;
}

/// The gas's density, internal energy and their derivatives at one point.
struct GasValues {
  double ROV, UV, DROVDP, DROVDT, DUVDP, DUVDT;
};

/// The gas at temperature TV [degC] and pressure P [bar], on the intervals av and ap the
/// axes give them. Inside the table the bilinear values, and as their derivatives the slopes
/// of those very values along each axis (per_pa: 1 / the pressure interval [Pa]), never the
/// table's derivative columns: the cell equations find the pressure and temperature at which
/// the values read balance the cell's mass and energy, and a linearisation that parts from
/// the values' slopes by some share moves every outer iteration past the solution by that
/// share.
///
/// Beyond either end of either axis the gas goes on as a gas does, from the table's edge,
/// never along an end interval's line. Below the pressures a line through the edge points
/// carries a gas density through zero towards zero pressure (a cavity's pressure falls far
/// below any table); above them a cell packed by a volumetric feed goes many intervals
/// out, where the lines of the energy and of the derivative columns cross over: the
/// energy's rise with the temperature (the heat capacity) changes sign, the gas would be
/// heated by cooling, and its density overtakes a liquid's. Above the temperatures the line
/// of the density falls through zero at about twice the edge's absolute temperature. A
/// blowdown cools a gas far below its table, and a trapped pocket that a liquid's hammer
/// compresses heats far above it (from 330 to 500 K as its pressure rises from 10 to 80
/// bar): a gas held at some distance while its derivatives still say it moves lets the
/// cell's temperature run away, or cycle, as the outer iteration asks again and again for
/// the energy that the held value never gives.
///   below the lowest pressure P1:    rho = rho(P1) P / P1,  u = u(P1)
///   above the top pressure Pe:       1 / rho = A / P + B,  u = u(Pe)
///   below the lowest temperature T1: rho = rho(T1) (T1 / T)^n,  u = u(T1) + du/dT(T1) (T - T1)
///   above the top temperature Te:    1 / rho = 1 / rho(Te) + dv/dT (T - Te),
///                                    u = u(Te) + du/dT (T - Te)
/// (temperatures in kelvin, the edge values at the cell's pressure), with n = -(T / rho)
/// drho/dT at the edge; drho/dT, dv/dT and du/dT are the slopes of the end interval's
/// values at the edge (never the table's derivative columns), so that the values and their
/// slopes run on from the table without a kink. Beyond the pressures the gas keeps the
/// energy of the edge, its heat capacity the edge's. Below them it keeps the
/// compressibility factor of the edge. Above them its specific volume is that of a fluid
/// squeezed towards its own molecules' volume: A and B give the edge's specific volume and
/// its pressure slope (A = -Pe^2 dv/dP, B = v - A / Pe), B is the limiting volume, and the
/// density rises with the pressure at every pressure and levels off at 1 / B. A gas kept
/// at the edge's compressibility factor instead packs without limit: the surge of a
/// volumetric feed drives it many times past the top pressure, where it would be denser
/// than any liquid, and the feed would bring the more mass the denser it got. Where the
/// edge's density rises as fast as an ideal gas's or faster (B would not be positive) the
/// gas keeps the edge's compressibility factor (B = 0). Below the temperatures it
/// keeps how fast its density rises as it cools: a real gas below its Boyle temperature
/// (every pipeline gas) draws together as it cools, its compressibility factor falling, so
/// that n exceeds 1 and grows towards the dew point. A gas that kept its compressibility
/// factor (n = 1) instead would be too light for its pressure and temperature, and a cell
/// of fixed mass expanding in a blowdown would then find its pressure at too low a
/// temperature: it would cool well beyond the isentrope. n never falls below the exponent
/// an ideal gas's density shows across the first interval, T1 / T2 (its line through the
/// interval's ends is flatter than its tangent at T1): where the edge's slope says less,
/// the point is not a gas's, and the gas keeps that exponent. The density stays positive
/// and monotone for every positive temperature, its temperature slope joins the table's
/// at the edge; the energy is one of constant heat capacity; the derivatives are those of
/// these very values, so that the cell equations' linearisation points where the values
/// go. Above the temperature axis the gas's
/// specific volume grows linearly with the temperature, as an ideal gas's does, its
/// compressibility factor changing as little as it does in a gas heated away from its
/// dew point: its density stays positive, falls as it warms and, where its expansion
/// with the temperature falls with the pressure as an ideal gas's does, rises with the
/// pressure at every temperature (a power of the temperature with the edge's exponent
/// would part the pressures' exponents ever further as the gas warms, until the density
/// fell with the pressure). A point whose density does not fall as it warms is not a
/// gas's: the gas keeps the edge's density there.
GasValues gas_at(const TAB_T& tab, AxisPoint av, AxisPoint ap, double per_pa, double P, double TV) noexcept {
  const bool below_p = P < tab.P(1);
  const bool above_p = P > tab.P(tab.NP);
  const bool cold = TV < tab.T(1);
  const bool hot = TV > tab.T(tab.NT);
  AxisPoint t = av;
  if (cold) t.w = 0.0;  // the edge point of the first interval
  if (hot) t.w = 1.0;   // the edge point of the last interval
  const AxisPoint p = pressure_edge(ap);
  const Corners gas(tab, t, p);
  const double per_k = 1.0 / (tab.T(av.j) - tab.T(av.j - 1));
  GasValues v{gas(&ELEMENT_T::ROV),
              gas(&ELEMENT_T::UV),
              gas.rise_p(&ELEMENT_T::ROV) * per_pa,
              gas.rise_t(&ELEMENT_T::ROV) * per_k,
              gas.rise_p(&ELEMENT_T::UV) * per_pa,
              gas.rise_t(&ELEMENT_T::UV) * per_k};
  double drovdp_dt = 0.0;  // the temperature slope of DROVDP [1/(Pa K)], set where needed
  if (cold) {
    // Below the axis the gas goes on from the edge with the first interval's own
    // temperature slopes (those its values have inside it, and the cell equations take
    // there), and its derivatives are those of the values formed from them. The table's
    // derivative columns at the edge point part from the interval's slopes by half the
    // property's curvature over the interval: a gas's density bends with 1 / T, so the
    // column is the steeper, and a cell crossing the edge would meet a kink in its
    // density's and energy's slopes, about which the outer iteration cycles.
    const double te = tab.T(1) + KELVIN_AT_0C;
    const double tk = TV + KELVIN_AT_0C;
    const double ratio = tk > 0.0 ? te / tk : std::numeric_limits<double>::quiet_NaN();
    v.UV += v.DUVDT * (tk - te);
    v.DUVDP += gas.rise_pt(&ELEMENT_T::UV) * per_pa * per_k * (tk - te);
    // The exponent and its pressure slope at the edge, from the density and its slope.
    const double rho_e = v.ROV, drho_e_dp = v.DROVDP;
    const double n_ideal = te / (tab.T(2) + KELVIN_AT_0C);  // an ideal gas's across the interval
    const double n_edge = rho_e > 0.0 ? -te * v.DROVDT / rho_e : n_ideal;
    const bool n_free = n_edge > n_ideal;  // false for a value that is not a number
    const double n = n_free ? n_edge : n_ideal;
    const double dn_dp =
        n_free ? -te * (gas.rise_pt(&ELEMENT_T::ROV) * per_pa * per_k * rho_e - v.DROVDT * drho_e_dp) / (rho_e * rho_e)
               : 0.0;
    const double s = std::pow(ratio, n);
    v.ROV = rho_e * s;
    v.DROVDP = s * (drho_e_dp + rho_e * std::log(ratio) * dn_dp);
    v.DROVDT = -n * v.ROV / tk;
    drovdp_dt = -(n * v.DROVDP + s * rho_e * dn_dp) / tk;
  } else if (hot) {
    // Above the axis the gas goes on from the edge along the end interval's own slopes
    // (the slopes the values inside it have), so that values and slopes run on smoothly
    // from the table: its energy at a constant heat capacity, its specific volume along
    // the line that meets the interval's density and density slope at the edge.
    const double te = tab.T(tab.NT) + KELVIN_AT_0C;
    const double dt = TV + KELVIN_AT_0C - te;
    v.UV += v.DUVDT * dt;
    v.DUVDP += gas.rise_pt(&ELEMENT_T::UV) * per_pa * per_k * dt;
    const double rho_e = v.ROV, drho_e_dp = v.DROVDP;
    // The specific volume's temperature slope and its pressure slope. A point whose
    // density does not fall as it warms is not a gas's: it keeps the edge's density.
    const double sv = -v.DROVDT / (rho_e * rho_e);
    if (rho_e > 0.0 && sv > 0.0) {  // false for a value that is not a number
      const double dsv_dp =
          -(gas.rise_pt(&ELEMENT_T::ROV) * per_pa * per_k - 2.0 * v.DROVDT * drho_e_dp / rho_e) / (rho_e * rho_e);
      const double dv_dp = -drho_e_dp / (rho_e * rho_e) + dsv_dp * dt;
      const double rho = 1.0 / (1.0 / rho_e + sv * dt);
      v.ROV = rho;
      v.DROVDT = -rho * rho * sv;
      v.DROVDP = -rho * rho * dv_dp;
      drovdp_dt = -2.0 * rho * v.DROVDT * dv_dp - rho * rho * dsv_dp;
    } else {
      v.DROVDT = 0.0;
    }
  } else if (above_p) {
    drovdp_dt = gas.rise_pt(&ELEMENT_T::ROV) * per_pa / (tab.T(t.j) - tab.T(t.j - 1));
  }
  if (below_p) {
    const double p1 = tab.P(1);
    v.DROVDP = v.ROV / (p1 * PA_PER_BAR);
    const double s = fmax_inline(0.0, P) / p1;
    v.ROV *= s;
    v.DROVDT *= s;
    v.DUVDP = 0.0;
  } else if (above_p) {
    // v = A / P + B through the edge's specific volume and its slope: with k the edge's
    // d ln(rho) / d ln(P), A = Pe k / rho_e and B = (1 - k) / rho_e; B = 0 (k taken as 1)
    // where the edge is no stiffer than an ideal gas, or its slope is not a fluid's.
    const double pe = tab.P(tab.NP) * PA_PER_BAR, pa = P * PA_PER_BAR;
    const double rho_e = v.ROV, drho_e_dt = v.DROVDT;
    const double k_edge = pe * v.DROVDP / rho_e;
    const bool covolume = k_edge > 0.0 && k_edge < 1.0;  // false for a value that is not a number
    const double k = covolume ? k_edge : 1.0;
    const double dk_dt = covolume ? pe * (drovdp_dt * rho_e - v.DROVDP * drho_e_dt) / (rho_e * rho_e) : 0.0;
    const double A = pe * k / rho_e, B = (1.0 - k) / rho_e;
    const double dA_dt = pe * (dk_dt - k * drho_e_dt / rho_e) / rho_e;
    const double dB_dt = -(dk_dt + (1.0 - k) * drho_e_dt / rho_e) / rho_e;
    const double D = A + B * pa;  // the specific volume times P
    v.ROV = pa / D;
    v.DROVDP = A / (D * D);
    v.DROVDT = -v.ROV * (dA_dt + dB_dt * pa) / D;
    v.DUVDP = 0.0;
  }
  return v;
}

bool usable(const TAB_T& tab) noexcept { return tab.NP >= 2 && tab.NT >= 2 && tab.NP <= TAB_MAX_POINTS && tab.NT <= TAB_MAX_POINTS; }

/// Oil conductivity of a three-phase run when the table has none: a linear correlation in
/// the liquid temperature [degC] and density [kg/m3].
double liquid_conductivity_three_phase(double TL, double RL) noexcept {
  return (0.001146636 * TL + 0.062) * (0.001 * RL - 1.06) + 0.138456;
}

/// The water warning: two lines on standard output (dropped if they cannot be composed).
void water_warning(double P, double TL) noexcept {
  try {
    interface::STDOUT_LINE("Some water phys props are zero: Modify pvt table");
    interface::STDOUT_LINE(" PLBAR = " + interface::detail::format_es(P, 12, 5) +
                           " TLDEGC = " + interface::detail::format_es(TL, 12, 5));
  } catch (...) {
  }
}

/// Where the equilibrium split of a cell held at a single-phase limit leaves that limit as
/// the pressure moves: the split is the table's gas mass fraction interpolated along the
/// pressure at the cell's liquid temperature, a line per pressure interval, so the point is
/// where that broken line crosses the limit and the slope is the line's beyond it. A liquid
/// gives off gas as its pressure falls (the bubble point lies below it), a gas condenses as
/// its pressure rises (the dew point lies above it). {0, 0} when the table holds no such
/// point on that side.
struct SplitKink {
  double p = 0.0;      ///< [Pa]
  double dxldp = 0.0;  ///< [1/Pa]
};

SplitKink split_kink(const TAB_T& tab, AxisPoint t, AxisPoint ap, bool liquid) noexcept {
  const auto node = [&](int32_t j) {
    const double a = tab.ELEMENT(t.j - 1, j).XGM, b = tab.ELEMENT(t.j, j).XGM;
    return a + t.w * (b - a);
  };
  // The gas fraction beyond which the split is held: XL = 1 - XGM.
  const double held = liquid ? 1.0 - XL_MAX : 1.0 - XL_MIN;
  const auto crossing = [&](int32_t j) -> SplitKink {  // interval j: P(j-1)..P(j)
    const double lo = node(j - 1), hi = node(j);
    if (!(lo > hi)) return {};  // along the pressure a gas fraction only falls through the limit
    const double dP = (tab.P(j) - tab.P(j - 1)) * PA_PER_BAR;
    const double p = tab.P(j - 1) * PA_PER_BAR + dP * (lo - held) / (lo - hi);
    if (!(p > 0.0) || !std::isfinite(p)) return {};
    return {p, (lo - hi) / dP};
  };
  if (liquid) {
    for (int32_t j = ap.j; j >= 2; --j)
      if (node(j - 1) > held) return crossing(j);
  } else {
    for (int32_t j = ap.j; j <= tab.NP; ++j)
      if (node(j) < held) return crossing(j);
  }
  return {};
}

/// Returns the first cell of first..last whose pressure or a phase temperature lies beyond
/// the table's axes (0 none): a compare per abscissa in the sweep, the report after it.
int32_t table_cells(int32_t first, int32_t last, const GLB_T& glb, const TAB_T& tab, Fvec<CPTCELL_T>& cells,
                    int32_t level) noexcept {
  if (status::failed() || !usable(tab)) return 0;
  const bool three = glb.THREE_PHASE != 0;
  const double T_lo = tab.T(1), T_hi = tab.T(tab.NT);
  int32_t beyond = 0;
  // Each cell finds its intervals once, starting from its neighbour's.
  int32_t hint_p = tab.NP, hint_l = tab.NT, hint_v = tab.NT, hint_w = tab.NT;
  for (int32_t i = first; i <= last; ++i) {
    CPTCELL_T& c = cells(i);
    if (c.PROP.size() < PROP_ENTRIES) continue;
    // Beyond an axis the values go on: a held value (and its slope) would tell the cell
    // equations that a pressure rise stores no more mass, or a temperature rise no more
    // energy, and the cell would turn incompressible, its block singular and every step,
    // however short, would fail there. The liquid's density goes on along the table's end
    // interval without bound (a liquid's density changes little along either axis), its
    // energy too but above the pressures, where it is held at the edge; the gas goes on
    // as a gas from the table's edges (gas_at); the water as the liquid.
    const double P = c.P(level) / PA_PER_BAR;
    const double TL = c.TL(level) - KELVIN_AT_0C;
    const double TV = c.TV(level) - KELVIN_AT_0C;
    const AxisPoint ap = find_on_axis(tab.P, tab.NP, P, hint_p);
    const AxisPoint al = find_on_axis(tab.T, tab.NT, TL, hint_l);
    const AxisPoint av = TV == TL ? al : find_on_axis(tab.T, tab.NT, TV, hint_v);  // one temperature: one search
    hint_p = ap.j;
    hint_l = al.j;
    hint_v = av.j;
    const Corners liquid(tab, al, ap);
    // The cell equations take a phase's change of mass with the pressure from its density's
    // pressure derivative, and the iteration then looks for the pressure at which the
    // density read here balances the cell's mass. That derivative is therefore the slope of
    // this very density across the pressure interval, not the table's interpolated
    // derivative column: where a phase's density changes its course between two points (an
    // absent phase whose placeholder density jumps from a vapour's to a liquid's, a phase
    // boundary), the column near the change says that the phase is up to fifty times more
    // compressible than the interval's density is, and in a cell of stiff liquid every
    // iteration then moves the pressure by a fraction of the way, so that the iteration
    // never meets its criterion at any step size. Beyond the axis the slope is the end
    // interval's, as the density is.
    const double per_pa = 1.0 / ((tab.P(ap.j) - tab.P(ap.j - 1)) * PA_PER_BAR);

    // A value that is not a number leaves no axis: other tests catch it.
    if (beyond == 0 && (P < tab.P(1) || P > tab.P(tab.NP) || TL < T_lo || TL > T_hi || TV < T_lo ||
                        TV > T_hi))
      beyond = i;

    const double XGM = liquid(&ELEMENT_T::XGM);
    const double ROL = liquid(&ELEMENT_T::ROL);
    // Above the pressure axis the liquid's density goes on along the end interval (it rises
    // with the pressure as the edge's does, and a liquid's density changes little), but its
    // energy is held at the edge, as the gas's is: the reach above the axis has no bound,
    // and a line of the energy carried that far turns its rise with the temperature, the
    // heat capacity, by the change of that rise across the end interval times the number
    // of intervals gone. Below the axis the reach is bounded by the axis's first pressure.
    const bool above_p = P > tab.P(tab.NP);
    const Corners liquid_u = above_p ? Corners(tab, al, pressure_edge(ap)) : liquid;
    const double UL = liquid_u(&ELEMENT_T::UL);
    // The derivatives are the slopes of the values read, inside the table as where the values
    // go on along an interval (below the temperature axis, the density above the pressure
    // axis): the table's derivative columns, interpolated, part from the values' slopes
    // wherever a property bends between two points (a dense gas near its critical point),
    // and extrapolated they part by their own change across the interval times the number of
    // intervals gone beyond (a blowdown cools its gas and the drops it condenses far below a
    // table made for the line's running temperatures). The cell equations would then
    // linearise a liquid that is not the one whose values they balance: the iteration
    // overshoots by that part each time and closes on its solution only at a fixed rate.
    const double per_k = 1.0 / (tab.T(al.j) - tab.T(al.j - 1));
    const double DULDP = above_p ? 0.0 : liquid_u.rise_p(&ELEMENT_T::UL) * per_pa;
    const double DULDT = liquid_u.rise_t(&ELEMENT_T::UL) * per_k;
    const double DROLDT = liquid.rise_t(&ELEMENT_T::ROL) * per_k;
    const double DROLDP = liquid.rise_p(&ELEMENT_T::ROL) * per_pa;
    const double XGMc = fmin_inline(100.0, fmax_inline(0.0, XGM));

    const GasValues gas = gas_at(tab, av, ap, per_pa, P, TV);
    const double ROV = gas.ROV;
    const double UV = gas.UV;
    const double DROVDP = gas.DROVDP;
    const double DROVDT = gas.DROVDT;
    const double DUVDP = gas.DUVDP;
    const double DUVDT = gas.DUVDT;

    Fvec<double>& PROP = c.PROP;
    c.UL(level) = UL;
    c.ROL(level) = ROL;
    PROP(2) = DULDP;
    PROP(4) = DULDT;
    PROP(6) = DROLDP;
    PROP(8) = DROLDT;
    PROP(1) = 0.0;
    PROP(14) = 0.0;
    PROP(16) = DUVDP;
    PROP(15) = DUVDT;
    PROP(17) = DROVDP;
    PROP(18) = DROVDT;

    if (three && c.PHASE3.allocated()) {
      // The water as the liquid: its values along the table's intervals, beyond either end
      // of the temperature axis along the end interval without bound, its energy held at the
      // edge above the pressures; its derivatives the slopes of those very values, never the
      // table's derivative columns (interpolated they part from the values' slopes where a
      // property bends between two points, extrapolated by their own change across the end
      // interval for each interval gone beyond, and a water held at some reach while its
      // slopes still say it moves asks the outer iteration for an energy it never gives).
      CPTCELL_PHASE3_T& w = *c.PHASE3;
      const double TW = w.TWAT(level) - KELVIN_AT_0C;
      if (beyond == 0 && (TW < T_lo || TW > T_hi)) beyond = i;
      const AxisPoint aw = TW == TV ? av : find_on_axis(tab.T, tab.NT, TW, hint_w);
      hint_w = aw.j;
      const double per_kw = 1.0 / (tab.T(aw.j) - tab.T(aw.j - 1));
      const detail::WaterCorners wc(tab, aw, ap);
      const detail::WaterCorners wu = above_p ? detail::WaterCorners(tab, aw, pressure_edge(ap)) : wc;
      const double uw = wc(&TAB_PHASE3_T::UWAT), rw = wc(&TAB_PHASE3_T::ROWAT);
      w.UWAT(level) = above_p ? wu(&TAB_PHASE3_T::UWAT) : uw;
      w.ROWAT(level) = rw;
      PROP(19) = above_p ? 0.0 : wu.rise_p(&TAB_PHASE3_T::UWAT) * per_pa;
      PROP(20) = wu.rise_t(&TAB_PHASE3_T::UWAT) * per_kw;
      PROP(21) = wc.rise_p(&TAB_PHASE3_T::ROWAT) * per_pa;
      PROP(22) = wc.rise_t(&TAB_PHASE3_T::ROWAT) * per_kw;
      // The table's water fields are judged where the cell reads them, its derivative
      // columns with its values all the same: a zero among them is a hole in the table.
      const double table_fields[] = {
          uw, wc(&TAB_PHASE3_T::DUWDP), wc(&TAB_PHASE3_T::DUWDT), rw, wc(&TAB_PHASE3_T::DROWDP), wc(&TAB_PHASE3_T::DROWDT),
      };
      for (double v : table_fields)
        if (v == 0.0) water_warning(P, TL);
    }

    PROP(3) = PROP(16);
    PROP(5) = PROP(15);
    PROP(7) = PROP(17);
    PROP(9) = PROP(18);
    PROP(16) = 0.0;
    PROP(18) = 0.0;
    if (glb.ZERO_P_PROPS == 1) PROP(3) = 0.0;
    for (int32_t k = 10; k <= 13; ++k) PROP(k) = 0.0;

    // A point where one phase is absent carries that phase's values from the other.
    const double X = 1.0 - XGMc;
    c.ROV(level) = ROV;
    c.UV(level) = UV;
    if (X == 0.0) {
      if (UL == 0.0) c.UL(level) = UV;
      if (ROL == 0.0) c.ROL(level) = ROV;
      for (int32_t k = 2; k <= 8; k += 2)
        if (PROP(k) == 0.0) PROP(k) = PROP(k + 1);
    } else if (X == 1.0) {
      if (UV == 0.0) c.UV(level) = UL;
      if (ROV == 0.0) c.ROV(level) = ROL;
      for (int32_t k = 3; k <= 9; k += 2)
        if (PROP(k) == 0.0) PROP(k) = PROP(k - 1);
    }
    c.XL = fmin_inline(XL_MAX, fmax_inline(XL_MIN, X));
    // How the equilibrium split moves with the pressure and the liquid temperature, as the
    // interpolation gives it: the main passes take the phase-change transfer implicitly in
    // the cell's pressure and temperature with them. Where a limit holds XL it does not
    // move.
    const bool xl_free = XGM >= 0.0 && XGM <= 100.0 && X > XL_MIN && X < XL_MAX;
    c.DXLDP = xl_free ? -liquid.rise_p(&ELEMENT_T::XGM) * per_pa : 0.0;
    c.DXLDT = xl_free ? -liquid.rise_t(&ELEMENT_T::XGM) / (tab.T(al.j) - tab.T(al.j - 1)) : 0.0;
    const SplitKink kink = xl_free ? SplitKink{} : split_kink(tab, al, ap, X >= XL_MAX);
    c.XL_KINK_P = kink.p;
    c.DXLDP_KINK = kink.dxldp;
  }
  return beyond;
}

/// Reports cell i of the component beyond the table: the first of its abscissae found
/// outside its axis, in pascal or kelvin.
void report_beyond_table(const CPTCELL_T& c, int32_t i, int32_t level, const GLB_T& glb, const TAB_T& tab,
                         std::string_view comp_type, int32_t comp_num) noexcept {
  TABLE_EXCURSION_T e;
  e.comp_type = comp_type;
  e.component = comp_num;
  e.cell = i;
  const auto outside = [&](const char* quantity, double x, const Farr<double, TAB_MAX_POINTS>& A, int32_t N,
                           double scale, double offset) {
    if (!(x < A(1) || x > A(N))) return false;
    e.quantity = quantity;
    e.value = x * scale + offset;
    e.low = A(1) * scale + offset;
    e.high = A(N) * scale + offset;
    return true;
  };
  const bool three = glb.THREE_PHASE != 0 && c.PHASE3.allocated();
  if (outside("PRESSURE", c.P(level) / PA_PER_BAR, tab.P, tab.NP, PA_PER_BAR, 0.0) ||
      outside("LIQUID TEMPERATURE", c.TL(level) - KELVIN_AT_0C, tab.T, tab.NT, 1.0, KELVIN_AT_0C) ||
      outside("GAS TEMPERATURE", c.TV(level) - KELVIN_AT_0C, tab.T, tab.NT, 1.0, KELVIN_AT_0C) ||
      (three && outside("WATER TEMPERATURE", c.PHASE3->TWAT(level) - KELVIN_AT_0C, tab.T, tab.NT, 1.0, KELVIN_AT_0C))) {
    try {
      attempt::left_table(std::move(e), glb);
    } catch (...) {  // a report that cannot be composed changes nothing in the state
    }
  }
}

/// The table intervals the last cell found: the next cell of a sweep tries them first. The
/// interval found is the same with or without them.
struct TableHints {
  int32_t p = 0, l = 0, v = 0, w = 0;
};

void table_cell(CPTCELL_T& c, int32_t level, const GLB_T& glb, const TAB_T& tab, TableHints& hint) noexcept {
  if (!usable(tab)) return;
  const bool three = glb.THREE_PHASE != 0;
  const double P = clamp_to_axis(tab.P, tab.NP, c.P(level) / PA_PER_BAR);
  const double TL = clamp_to_axis(tab.T, tab.NT, c.TL(level) - KELVIN_AT_0C);
  const double TV = clamp_to_axis(tab.T, tab.NT, c.TV(level) - KELVIN_AT_0C);
  // ZERO_P_PROPS: gas-side values at zero pressure, extrapolated from the first interval.
  const double PW = glb.ZERO_P_PROPS == 0 ? P : 0.0;
  if (status::failed()) return;
  const AxisPoint ap = find_on_axis(tab.P, tab.NP, P, hint.p);
  const AxisPoint apw = PW == P ? ap : axis_point(tab.P, tab.NP, PW);
  const AxisPoint al = find_on_axis(tab.T, tab.NT, TL, hint.l);
  const AxisPoint av = TV == TL ? al : find_on_axis(tab.T, tab.NT, TV, hint.v);
  hint.p = ap.j;
  hint.l = al.j;
  hint.v = av.j;
  const Corners liquid(tab, al, ap);
  const Corners gas(tab, av, apw);

  c.CPL = liquid(&ELEMENT_T::CPL);
  c.VISL = liquid(&ELEMENT_T::VISL);
  c.SIG = liquid(&ELEMENT_T::SIG);
  c.CPV = gas(&ELEMENT_T::CPV);
  c.VISV = gas(&ELEMENT_T::VISV);
  const double THKL = gas(&ELEMENT_T::THKL);
  const double THKV = gas(&ELEMENT_T::THKV);
  if (THKL > 0.0)
    c.THKL = THKL;
  else
    c.THKL = three ? liquid_conductivity_three_phase(TL, liquid(&ELEMENT_T::ROL)) : OIL_CONDUCTIVITY;
  c.THKV = THKV > 0.0 ? THKV : EUCKEN_FACTOR * c.VISV * (c.CPV / GAS_CP_RATIO);

  if (three && c.PHASE3.allocated()) {
    CPTCELL_PHASE3_T& w = *c.PHASE3;
    const double TW = clamp_to_axis(tab.T, tab.NT, w.TWAT(level) - KELVIN_AT_0C);
    const AxisPoint aw = axis_point(tab.T, tab.NT, TW, hint.w);
    hint.w = aw.j;
    const detail::WaterCorners wc(tab, aw, ap);
    w.CPWAT = wc(&TAB_PHASE3_T::CPWAT);
    w.VISWAT = wc(&TAB_PHASE3_T::VISWAT);
    const double THKWAT = wc(&TAB_PHASE3_T::THKWAT);
    w.THKWAT = THKWAT > 0.0 ? THKWAT : WATER_CONDUCTIVITY;
  }
}

/// The handler path of one cell: a cell without a stream gets one from its overall
/// composition first (a one-phase stream is given the other phase, so that both phases
/// have properties), then its phases are evaluated.
void handler_cell(CPTCELL_T& c, int32_t level, const GLB_T& glb, std::string_view comp_type, int32_t mode) noexcept {
  c.IRETRY = 0;
  const GxrLibraries& g = GXR_LIBRARIES();
  const int32_t n = glb.NFLUIDCOMP;
  const bool arrays = g.resolved && n >= 1 && c.STRCONC.allocated() && c.STRCONC.rows() >= n &&
                      c.GASCONC.allocated() && c.GASCONC.rows() >= n && c.OILCONC.allocated() &&
                      c.OILCONC.rows() >= n;
  if (stream_id(c.ISTREAM) == 0 && arrays) {
    const GxrSlots& s = g.slots;
    c.ISPH = 0;
    double Tm = MIX_TEMPERATURE(c, level);
    // The phase split of the cell as it stands; the stream is made from the overall
    // composition, so nothing below uses it.
    double fractions[3] = {0.0, 0.0, 0.0};
    PHASE_MOLEFRAC_CALC(fractions, c, glb, level);
    int32_t status = 0;
    const int32_t phases = glb.THREE_PHASE != 0 ? 4 : 3;
    s.GATRIX_mp_GXR_SETCALCULATEDPHASES(&phases, &status);
    const int32_t id = glb.PPL_ARRAY.associated() ? PPLGETNETWORKIDASINTEGER(glb.PPL_ARRAY.element(1)) : 0;
    double P = c.P(level);
    int64_t stream = 0;
    s.GATRIX_mp_GXR_SETSTREAMQMXBYOVERALLPHASESPECIFICATION(&Tm, &P, c.STRCONC.column(level), &stream, &id, &status);
    c.ISTREAM = stream_word(stream);
    if (s.GATRIX_mp_GXR_GETNUMBEROFPHASES(&stream) == 1) {
      c.ISPH = -1;
      const int32_t t = s.GATRIX_mp_GXR_GETPHASETYPE(&stream);
      const double zero = 0.0;
      if (t == PHASE_GAS) {
        const int32_t type = PHASE_OIL;
        s.GATRIX_mp_GXR_SETNEWPHASETYPE(&type, &n, &Tm, &P, c.OILCONC.column(level), &zero, &stream, &status);
      } else if (t == PHASE_OIL) {
        const int32_t type = PHASE_GAS;
        s.GATRIX_mp_GXR_SETNEWPHASETYPE(&type, &n, &Tm, &P, c.GASCONC.column(level), &zero, &stream, &status);
      }
    }
  }
  GETPHASEPROPFROMGXR(c, level, glb, comp_type, mode);
}

}  // namespace

void PROPS_CELLS(int32_t first, int32_t last, const GLB_T& glb, const TAB_T& tab, Fvec<CPTCELL_T>& cells,
                 int32_t level, int32_t /*comp_index*/, std::string_view comp_type, int32_t comp_num) noexcept {
  if (glb.NSTREAM < 1) {
    if (const int32_t i = table_cells(first, last, glb, tab, cells, level); i != 0)
      report_beyond_table(cells(i), i, level, glb, tab, comp_type, comp_num);
    return;
  }
  for (int32_t i = first; i <= last; ++i) {
    handler_cell(cells(i), level, glb, comp_type, 1);
    if (status::failed()) return;
  }
}

void PROPS_CELL(CPTCELL_T& cell, int32_t /*cell_number*/, int32_t level, const GLB_T& glb, const TAB_T& tab,
                const CPT_T& cpt) noexcept {
  if (glb.NSTREAM < 1) {
    TableHints none;
    table_cell(cell, level, glb, tab, none);
    return;
  }
  std::string_view type;
  if (cpt.CPTEL.allocated() && cpt.CURRENT >= 1 && cpt.CURRENT <= cpt.CPTEL.size())
    type = cpt.CPTEL(cpt.CURRENT).CTYPE.view();
  handler_cell(cell, level, glb, type, 0);
}

void PROPS_CELL_EACH(int32_t first, int32_t last, int32_t level, const GLB_T& glb, const TAB_T& tab,
                     CPT_T& cpt) noexcept {
  Fvec<CPTCELL_T>& cells = cpt.CPTEL(cpt.CURRENT).CELLS;
  if (glb.NSTREAM >= 1) {
    for (int32_t i = first; i <= last && !status::failed(); ++i) PROPS_CELL(cells(i), i, level, glb, tab, cpt);
    return;
  }
  // Neighbouring cells mostly lie in the same table intervals: each cell starts its search
  // from the last one's.
  TableHints hint;
  for (int32_t i = first; i <= last && !status::failed(); ++i) table_cell(cells(i), level, glb, tab, hint);
}

}  // namespace vtd::properties
