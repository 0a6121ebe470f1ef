// Table interpolation for cells: a table linear in pressure and temperature is reproduced
// exactly; the densities' pressure derivatives are the slopes of the densities read;
// weights, clamping and the liquid extrapolation of PROPS_CELLS; the single-phase
// rules; the fall-back conductivities; the water fields from their own corner points and
// the water warning; an error already set.
#include <gtest/gtest.h>

#include <algorithm>

#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <memory>
#include <span>
#include <string>

#include "attempt_report.h"
#include "engine.h"
#include "properties/props_cells.h"
#include "status.h"
#include "support/message_capture.h"

namespace vtd::properties {
namespace {

using detail::axis_point;

constexpr double K0 = 273.15;

/// A plane value with a cross term: a + b P[bar] + c T[degC] + d P T, different per field.
/// Bilinear interpolation reproduces the cross term as well; it is there so that the
/// weight of the interpolation's cross term is checked.
struct Plane {
  double a, b, c, d = 0.0;
  double at(double P, double T) const { return a + b * P + c * T + d * P * T; }
};

// Fields of the table and their planes; derivatives and molar masses included.
struct FieldPlane {
  double ELEMENT_T::*field;
  Plane plane;
};
const FieldPlane kPlanes[] = {
    {&ELEMENT_T::ROV, {30, 0.8, -0.1}},       {&ELEMENT_T::ROL, {700, 0.05, -0.9, 0.004}},
    {&ELEMENT_T::UV, {4e5, -200, 2000}},      {&ELEMENT_T::UL, {1e5, -10, 2100}},
    {&ELEMENT_T::VISV, {1e-5, 1e-8, 3e-8}},   {&ELEMENT_T::VISL, {1e-3, 1e-6, -5e-6}},
    {&ELEMENT_T::CPV, {2000, 3, 1}},          {&ELEMENT_T::CPL, {2100, 0.5, 4}},
    {&ELEMENT_T::SIG, {0.02, -1e-4, -5e-5}},  {&ELEMENT_T::THKV, {0.03, 1e-4, 5e-5}},
    {&ELEMENT_T::THKL, {0.12, 1e-4, -2e-4}},  {&ELEMENT_T::DROVDP, {8e-6, 1e-8, -1e-8}},
    {&ELEMENT_T::DROLDP, {1e-7, 1e-10, 1e-10}}, {&ELEMENT_T::DROVDT, {-0.1, -1e-3, 1e-4}},
    {&ELEMENT_T::DROLDT, {-0.9, 1e-4, -1e-3}}, {&ELEMENT_T::DUVDP, {-2e-3, 1e-5, 1e-6}},
    {&ELEMENT_T::DULDP, {-1e-4, 1e-7, 1e-7}}, {&ELEMENT_T::DUVDT, {2000, 1, 2}},
    {&ELEMENT_T::DULDT, {2100, 0.5, 3}},      {&ELEMENT_T::XGM, {0.5, 0.001, 0.002, 1e-4}},
};
const double kP[] = {10, 20, 40};  // bar
const double kT[] = {0, 10, 30};   // degC

std::unique_ptr<TAB_T> linear_table(bool water = false) {
  auto tab = std::make_unique<TAB_T>();
  tab->NP = 3;
  tab->NT = 3;
  for (int32_t j = 1; j <= 3; ++j) {
    tab->P(j) = kP[j - 1];
    tab->T(j) = kT[j - 1];
  }
  for (int32_t ip = 1; ip <= 3; ++ip)
    for (int32_t it = 1; it <= 3; ++it) {
      ELEMENT_T& el = tab->ELEMENT(it, ip);
      for (const FieldPlane& f : kPlanes) el.*f.field = f.plane.at(kP[ip - 1], kT[it - 1]);
      if (water) {
        EXPECT_EQ(el.PHASE3.allocate(), 0);
        el.PHASE3->ROWAT = 1000 + 0.04 * kP[ip - 1] - 0.2 * kT[it - 1];
        el.PHASE3->UWAT = 4200 * kT[it - 1] + 1000 - kP[ip - 1];  // -1e-5 J/kg per Pa
        el.PHASE3->DROWDP = 4e-7;
        el.PHASE3->DROWDT = -0.2;
        el.PHASE3->DUWDP = -1e-5;
        el.PHASE3->DUWDT = 4200;
        el.PHASE3->CPWAT = 4200;
        el.PHASE3->VISWAT = 1e-3;
        el.PHASE3->THKWAT = -1.0;  // negative: the cell gets 0.6
      }
    }
  return tab;
}

/// An empty table on three pressure [bar] and three temperature [degC] points.
std::unique_ptr<TAB_T> table_on_axes(const double (&P)[3], const double (&T)[3]) {
  auto tab = std::make_unique<TAB_T>();
  tab->NP = 3;
  tab->NT = 3;
  for (int32_t j = 1; j <= 3; ++j) {
    tab->P(j) = P[j - 1];
    tab->T(j) = T[j - 1];
  }
  return tab;
}

/// A derivative is the central difference of the values read a step h up and down.
void expect_slope(double got, double up, double dn, double h) {
  const double want = (up - dn) / (2.0 * h);
  EXPECT_NEAR(got, want, 1e-6 * std::abs(want) + 1e-12);
}

Fvec<CPTCELL_T> make_cells(int32_t n, bool water = false) {
  Fvec<CPTCELL_T> cells(n);
  for (CPTCELL_T& c : cells) {
    EXPECT_EQ(c.PROP.allocate(PROP_ENTRIES), 0);
    if (water) {
      EXPECT_EQ(c.PHASE3.allocate(), 0);
    }
  }
  return cells;
}

void place(CPTCELL_T& c, int32_t level, double P_bar, double TL_c, double TV_c) {
  c.P(level) = P_bar * 1e5;
  c.TL(level) = TL_c + K0;
  c.TV(level) = TV_c + K0;
  if (c.PHASE3.allocated()) c.PHASE3->TWAT(level) = TL_c + K0;
}

double plane(double ELEMENT_T::*field, double P, double T) {
  for (const FieldPlane& f : kPlanes)
    if (f.field == field) return f.plane.at(P, T);
  return NAN;
}

/// The plane's slope along the pressure at T, per pascal (the planes are per bar).
double plane_slope_p(double ELEMENT_T::*field, double T) {
  for (const FieldPlane& f : kPlanes)
    if (f.field == field) return (f.plane.b + f.plane.d * T) / 1e5;
  return NAN;
}

/// The plane's slope along the temperature at P, per kelvin.
double plane_slope_t(double ELEMENT_T::*field, double P) {
  for (const FieldPlane& f : kPlanes)
    if (f.field == field) return f.plane.c + f.plane.d * P;
  return NAN;
}

/// The density of a gas at P above the top pressure Pe of its table, from the edge's density
/// rho_e and its slope s [per bar]: its specific volume A / P + B meets the edge's and its
/// slope there, with B = 0 (the edge's compressibility factor kept) where the edge is no
/// stiffer than an ideal gas or its density does not rise there.
double above_top(double rho_e, double s, double Pe, double P) {
  const double k = Pe * s / rho_e;  // d ln(rho) / d ln(P) at the edge
  if (!(k > 0.0 && k < 1.0)) return rho_e * P / Pe;
  return rho_e * P / (k * Pe + (1.0 - k) * P);
}

/// A derivative the cell properties give (its PROP entry) and the value it is the slope of,
/// along the temperature or the pressure: the gas's and the liquid's first, then the
/// water's.
struct Slope {
  const char* what;
  int32_t prop;
  double (*value)(const CPTCELL_T&);
  bool along_t;
};
constexpr Slope EVERY_PHASE_SLOPES[] = {
    {"gas density / P", 7, [](const CPTCELL_T& x) { return x.ROV(2); }, false},
    {"gas density / T", 9, [](const CPTCELL_T& x) { return x.ROV(2); }, true},
    {"gas energy / P", 3, [](const CPTCELL_T& x) { return x.UV(2); }, false},
    {"gas energy / T", 5, [](const CPTCELL_T& x) { return x.UV(2); }, true},
    {"liquid density / P", 6, [](const CPTCELL_T& x) { return x.ROL(2); }, false},
    {"liquid density / T", 8, [](const CPTCELL_T& x) { return x.ROL(2); }, true},
    {"liquid energy / P", 2, [](const CPTCELL_T& x) { return x.UL(2); }, false},
    {"liquid energy / T", 4, [](const CPTCELL_T& x) { return x.UL(2); }, true},
    {"water density / P", 21, [](const CPTCELL_T& x) { return x.PHASE3->ROWAT(2); }, false},
    {"water density / T", 22, [](const CPTCELL_T& x) { return x.PHASE3->ROWAT(2); }, true},
    {"water energy / P", 19, [](const CPTCELL_T& x) { return x.PHASE3->UWAT(2); }, false},
    {"water energy / T", 20, [](const CPTCELL_T& x) { return x.PHASE3->UWAT(2); }, true},
};
/// The gas's and the liquid's slopes alone, for a two-phase cell.
constexpr std::span<const Slope> GAS_AND_LIQUID_SLOPES{EVERY_PHASE_SLOPES, 8};

/// Each derivative that props_at (a cell read at P [bar] and T [degC]) gives at (P, T) is
/// the central difference of its value over 1e-2 bar or 1e-3 K, within rel of it plus abs.
template <class PropsAt>
void expect_central_slopes(const PropsAt& props_at, const char* where, double P, double T,
                           std::span<const Slope> slopes, double rel, double abs) {
  constexpr double HP = 1e-2, HT = 1e-3;  // bar, K
  const Fvec<CPTCELL_T> c = props_at(P, T);
  const Fvec<CPTCELL_T> p_up = props_at(P + HP, T), p_dn = props_at(P - HP, T);
  const Fvec<CPTCELL_T> t_up = props_at(P, T + HT), t_dn = props_at(P, T - HT);
  for (const Slope& s : slopes) {
    SCOPED_TRACE(std::string(where) + ": " + s.what);
    const double want = s.along_t ? (s.value(t_up(1)) - s.value(t_dn(1))) / (2 * HT)
                                  : (s.value(p_up(1)) - s.value(p_dn(1))) / (2 * HP * 1e5);
    EXPECT_NEAR(c(1).PROP(s.prop), want, rel * std::fabs(want) + abs);
  }
}

class PropsCells : public ::testing::Test {
 protected:
  void SetUp() override { status::clear(); }
  void TearDown() override { status::clear(); }
  /// One cell read from `tab` at P [bar] with its liquid and gas at TL and TV [degC], on
  /// `level` (1 old, 2 new), the water allocated where `water`.
  Fvec<CPTCELL_T> cell_at(const TAB_T& tab, int32_t level, double P_bar, double TL_c, double TV_c,
                          bool water = false) {
    Fvec<CPTCELL_T> cells = make_cells(1, water);
    place(cells(1), level, P_bar, TL_c, TV_c);
    PROPS_CELLS(1, 1, glb_, tab, cells, level, 1, "PIPE ", 1);
    return cells;
  }

  GLB_T glb_;
  CPT_T cpt_;
};

TEST_F(PropsCells, WeightsAtAxisPoints) {
  Farr<double, TAB_MAX_POINTS> A;
  A(1) = 10;
  A(2) = 20;
  A(3) = 40;
  struct Case {
    double x;
    int32_t j;
    double w;
  } cases[] = {{10, 2, 0.0}, {20, 2, 1.0}, {40, 3, 1.0}, {30, 3, 0.5}, {15, 2, 0.5}, {5, 2, -0.5}, {60, 3, 2.0}};
  for (const Case& c : cases) {
    const detail::AxisPoint p = axis_point(A, 3, c.x);
    EXPECT_EQ(p.j, c.j) << c.x;
    EXPECT_DOUBLE_EQ(p.w, c.w) << c.x;
  }
  EXPECT_EQ(detail::clamp_to_axis(A, 3, 50), 40);
  EXPECT_EQ(detail::clamp_to_axis(A, 3, -1), 10);
}

// Bilinear interpolation of a plane is the plane, and of P T is P T: every field at points
// inside the table, on its lines and at its corners.
TEST_F(PropsCells, LinearTableIsReproducedExactly) {
  auto tab = linear_table();
  const double points[][3] = {{10, 0, 0}, {40, 30, 30}, {15, 5, 25}, {33.3, 12.5, 0.1}, {20, 10, 10}, {27, 29, 1}};
  Fvec<CPTCELL_T> cells = make_cells(static_cast<int32_t>(std::size(points)));
  for (int32_t i = 1; i <= cells.size(); ++i) place(cells(i), 2, points[i - 1][0], points[i - 1][1], points[i - 1][2]);
  PROPS_CELLS(1, cells.size(), glb_, *tab, cells, 2, 1, "PIPE ", 1);
  for (int32_t i = 1; i <= cells.size(); ++i) {
    const double P = points[i - 1][0], TL = points[i - 1][1], TV = points[i - 1][2];
    CPTCELL_T& c = cells(i);
    PROPS_CELL(c, i, 2, glb_, *tab, cpt_);
    auto near = [](double got, double want) { EXPECT_NEAR(got, want, 1e-12 * std::max(1.0, std::abs(want))); };
    SCOPED_TRACE("P " + std::to_string(P) + " TL " + std::to_string(TL) + " TV " + std::to_string(TV));
    near(c.ROL(2), plane(&ELEMENT_T::ROL, P, TL));
    near(c.UL(2), plane(&ELEMENT_T::UL, P, TL));
    near(c.ROV(2), plane(&ELEMENT_T::ROV, P, TV));
    near(c.UV(2), plane(&ELEMENT_T::UV, P, TV));
    // The derivatives are the slopes of the densities and energies themselves (the
    // table's derivative planes differ from those slopes, so a column read shows).
    near(c.PROP(2), plane_slope_p(&ELEMENT_T::UL, TL));
    near(c.PROP(4), plane_slope_t(&ELEMENT_T::UL, P));
    near(c.PROP(6), plane_slope_p(&ELEMENT_T::ROL, TL));
    near(c.PROP(8), plane_slope_t(&ELEMENT_T::ROL, P));
    near(c.PROP(3), plane_slope_p(&ELEMENT_T::UV, TV));
    near(c.PROP(5), plane_slope_t(&ELEMENT_T::UV, P));
    near(c.PROP(15), plane_slope_t(&ELEMENT_T::UV, P));
    near(c.PROP(7), plane_slope_p(&ELEMENT_T::ROV, TV));
    near(c.PROP(17), plane_slope_p(&ELEMENT_T::ROV, TV));
    near(c.PROP(9), plane_slope_t(&ELEMENT_T::ROV, P));
    for (int32_t k : {1, 10, 11, 12, 13, 14, 16, 18}) EXPECT_EQ(c.PROP(k), 0.0) << "PROP " << k;
    near(c.XL, 1.0 - plane(&ELEMENT_T::XGM, P, TL));
    // The slope of the interpolated split along the pressure, per pascal: XGM's b + d TL.
    EXPECT_NEAR(c.DXLDP, -(0.001 + 1e-4 * TL) / 1e5, 1e-12 * (0.001 + 1e-4 * TL) / 1e5);
    // And along the liquid temperature, per kelvin: XGM's c + d P.
    EXPECT_NEAR(c.DXLDT, -(0.002 + 1e-4 * P), 1e-12 * (0.002 + 1e-4 * P));
    near(c.CPL, plane(&ELEMENT_T::CPL, P, TL));
    near(c.VISL, plane(&ELEMENT_T::VISL, P, TL));
    near(c.SIG, plane(&ELEMENT_T::SIG, P, TL));
    near(c.CPV, plane(&ELEMENT_T::CPV, P, TV));
    near(c.VISV, plane(&ELEMENT_T::VISV, P, TV));
    near(c.THKV, plane(&ELEMENT_T::THKV, P, TV));
    near(c.THKL, plane(&ELEMENT_T::THKL, P, TV));  // conductivities at the gas point
  }
}

// Outside the table the liquid values go on along the table (here a plane, which the end
// intervals extend exactly) without bound (the axes run 10 to 40 bar and 0 to 30 degC).
// Beyond the axes the gas goes on as a gas from the edge (AGasBeyondTheAxesStaysAGas):
// above both, it stiffens from the top pressure on as the gas at its temperature above the
// axis does there. The transport properties of PROPS_CELL are taken at the edge.
TEST_F(PropsCells, ValuesGoOnAlongTheTableBeyondItsAxes) {
  auto tab = linear_table();
  struct Case {
    const char* what;
    double P, T;          ///< the cell's [bar], [degC]
    double p_at;          ///< where the values come from
    bool moving;          ///< the split still moves with the pressure there
  };
  const Case cases[] = {
      {"above both axes", 60, 50, 60, true},
      {"below both axes", 1, -20, 1, true},
      {"far above both axes", 80, 70, 80, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Fvec<CPTCELL_T> cells = cell_at(*tab, 1, k.P, k.T, k.T);
    PROPS_CELL(cells(1), 1, 1, glb_, *tab, cpt_);
    const CPTCELL_T& c = cells(1);
    // Above the pressure axis the gas stiffens from the top edge on, and the liquid keeps
    // the edge's energy.
    const double p_edge = std::min(k.p_at, 40.0);
    if (k.T > 30.0 && k.P > 10.0) {
      // Above the temperature axis, at the top pressure: a specific volume along the line
      // from the edge's with the end interval's slope, and its density's slope along the
      // pressure [per bar].
      const double dt = k.T - 30.0;
      const double r = plane(&ELEMENT_T::ROV, p_edge, 30.0), dr = plane_slope_p(&ELEMENT_T::ROV, 30.0) * 1e5;
      const double st = plane_slope_t(&ELEMENT_T::ROV, p_edge);  // it does not move with P here
      const double sv = -st / (r * r), dsv = 2.0 * st * dr / (r * r * r);
      const double rho_e = 1.0 / (1.0 / r + sv * dt);
      const double slope = -rho_e * rho_e * (-dr / (r * r) + dsv * dt);
      EXPECT_NEAR(c.ROV(1), above_top(rho_e, slope, p_edge, k.P), 1e-9);
    }
    EXPECT_NEAR(c.ROL(1), plane(&ELEMENT_T::ROL, k.p_at, k.T), 1e-9);
    EXPECT_NEAR(c.UL(1), plane(&ELEMENT_T::UL, p_edge, k.T), 1e-6);
    EXPECT_NEAR(c.CPL, plane(&ELEMENT_T::CPL, std::clamp(k.P, 10.0, 40.0), std::clamp(k.T, 0.0, 30.0)), 1e-9);
    // The split goes on moving with the pressure as the table does (here until its gas share
    // reaches all of the fluid).
    if (k.moving) {
      EXPECT_NEAR(c.DXLDP, -(0.001 + 1e-4 * k.T) / 1e5, 1e-12);
      EXPECT_NEAR(c.DXLDT, -(0.002 + 1e-4 * k.p_at), 1e-12);  // and with the liquid temperature
    }
    // The levels not asked for are not touched.
    EXPECT_EQ(c.ROL(2), 0.0);
  }
}

// Beyond the pressure axis the densities go on, and so do their pressure derivatives, for
// every phase: a cell there stays as compressible as its fluid. Held densities with zero
// slopes would make it incompressible, and its block singular at every step size. The gas
// beyond either end as a gas (below the axis rho P / P1 from the edge pressure P1, above it
// stiffening towards a limiting volume, its energy held at the edge);
// the liquids below the axis along the table's end interval, above it with their densities
// along that interval and their energies held at the edge.
TEST_F(PropsCells, BeyondThePressureAxisTheCellStaysCompressible) {
  auto tab = linear_table(/*water=*/true);
  glb_.THREE_PHASE = 1;
  const double cases[] = {60, 1, 40, 15};  // above, below, on the top edge, inside [bar]
  for (const double P : cases) {
    SCOPED_TRACE(P);
    Fvec<CPTCELL_T> cells = make_cells(1, true);
    place(cells(1), 2, P, 12, 12);
    ::testing::internal::CaptureStdout();
    PROPS_CELLS(1, 1, glb_, *tab, cells, 2, 1, "PIPE ", 1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << "no water warning";
    const CPTCELL_T& c = cells(1);
    const bool below = P < kP[0], above = P > kP[2];
    const double gas_p = std::clamp(P, kP[0], kP[2]), scale = P / gas_p;
    const double liquid_u_p = std::min(P, kP[2]);
    EXPECT_NEAR(c.ROL(2), plane(&ELEMENT_T::ROL, P, 12), 1e-9);
    EXPECT_NEAR(c.UL(2), plane(&ELEMENT_T::UL, liquid_u_p, 12), 1e-6);
    // Above the axis the gas's density and its slopes along both axes: those of the rule
    // through the edge's density, its pressure slope, and its temperature column.
    const double rho_e = plane(&ELEMENT_T::ROV, gas_p, 12), s_e = plane_slope_p(&ELEMENT_T::ROV, 12) * 1e5;
    const auto dense = [&](double rho_edge, double p_bar) { return above_top(rho_edge, s_e, kP[2], p_bar); };
    const double rov = above ? dense(rho_e, P) : rho_e * scale;
    EXPECT_NEAR(c.ROV(2), rov, 1e-9);
    EXPECT_NEAR(c.UV(2), plane(&ELEMENT_T::UV, gas_p, 12), 1e-6);
    EXPECT_NEAR(c.PROP(2), above ? 0.0 : plane_slope_p(&ELEMENT_T::UL, 12), 1e-12);
    EXPECT_NEAR(c.PROP(6), plane_slope_p(&ELEMENT_T::ROL, 12), 1e-12);
    EXPECT_NEAR(c.PROP(3), below || above ? 0.0 : plane_slope_p(&ELEMENT_T::UV, 12), 1e-12);
    const double h = 1e-4;
    const double drovdp = above   ? (dense(rho_e, P + h) - dense(rho_e, P - h)) / (2.0 * h * 1e5)
                          : below ? rho_e / (gas_p * 1e5)
                                  : plane_slope_p(&ELEMENT_T::ROV, 12);
    EXPECT_NEAR(c.PROP(7), drovdp, 1e-12);
    EXPECT_NEAR(c.PROP(17), drovdp, 1e-12);
    EXPECT_GT(drovdp, 0.0);
    EXPECT_NEAR(c.PROP(19), above ? 0.0 : -1e-5, 1e-15);
    EXPECT_NEAR(c.PROP(21), 4e-7, 1e-15);
    EXPECT_NEAR(c.PROP(4), plane_slope_t(&ELEMENT_T::UL, liquid_u_p), 1e-9);
    EXPECT_NEAR(c.PROP(8), plane_slope_t(&ELEMENT_T::ROL, P), 1e-9);
    EXPECT_NEAR(c.PROP(5), plane_slope_t(&ELEMENT_T::UV, gas_p), 1e-9);
    const double drovdt_e = plane_slope_t(&ELEMENT_T::ROV, gas_p);
    const double drovdt =
        above ? (dense(rho_e + h, P) - dense(rho_e - h, P)) / (2.0 * h) * drovdt_e : drovdt_e * scale;
    EXPECT_NEAR(c.PROP(9), drovdt, 1e-9);
    EXPECT_NEAR(c.PROP(20), 4200, 1e-9);
    EXPECT_NEAR(c.PROP(22), -0.2, 1e-12);
  }
}

// Far above the table's pressures (a volumetric feed packs a cell to ten times the top
// pressure and more) every phase stays a fluid: its density rises with the pressure, its
// compressibility and heat capacity stay positive, and the derivatives the cell equations
// take are those of the values read (central differences), so that the iteration converges
// to a state whose masses the update finds again. The table's heat capacities fall with the
// pressure, as a dense gas's do past its critical region: along the end interval's line
// every phase's energy would fall as it warms a few intervals above the axis, and the
// table's derivative columns, carried as far, would part from the slopes of the values.
TEST_F(PropsCells, FarAboveThePressureAxisEveryPhaseStaysAFluid) {
  const double P[] = {10, 20, 40};  // bar
  const double T[] = {0, 10, 30};   // degC
  auto tab = table_on_axes(P, T);
  for (int32_t ip = 1; ip <= 3; ++ip)
    for (int32_t it = 1; it <= 3; ++it) {
      ELEMENT_T& el = tab->ELEMENT(it, ip);
      const double p = P[ip - 1], t = T[it - 1];
      el.ROV = 30.0 + 0.8 * p - 0.1 * t - 0.002 * p * t;
      el.DROVDP = (0.8 - 0.002 * t) / 1e5;
      el.DROVDT = -0.1 - 0.002 * p;
      el.UV = 4e5 + (2000.0 - 40.0 * p) * t;
      el.DUVDT = 2000.0 - 40.0 * p;
      el.DUVDP = -40.0 * t / 1e5;
      el.ROL = 700.0 + 0.05 * p - 0.9 * t;
      el.DROLDP = 0.05 / 1e5;
      el.DROLDT = -0.9;
      el.UL = 1e5 + (2000.0 - 30.0 * p) * t;
      el.DULDT = 2000.0 - 30.0 * p;
      el.DULDP = -30.0 * t / 1e5;
      el.XGM = 0.5;
      ASSERT_EQ(el.PHASE3.allocate(), 0);
      TAB_PHASE3_T& w = *el.PHASE3;
      w.ROWAT = 1000.0 + 0.04 * p - 0.2 * t - 0.001 * p * t;
      w.DROWDP = (0.04 - 0.001 * t) / 1e5;
      w.DROWDT = -0.2 - 0.001 * p;
      w.UWAT = 1000.0 + (4200.0 - 90.0 * p) * t;
      w.DUWDT = 4200.0 - 90.0 * p;
      w.DUWDP = -90.0 * t / 1e5;
    }
  glb_.THREE_PHASE = 1;
  // Each phase's density, energy, and their pressure [per Pa] and temperature [per K]
  // derivatives as the cell takes them: gas, oil, water.
  struct Phase {
    double rho, u, drho_dp, drho_dt, du_dp, du_dt;
  };
  struct Values {
    Phase ph[3];
  };
  const auto at = [&](double p_bar, double t_c) {
    Fvec<CPTCELL_T> cells = make_cells(1, true);
    place(cells(1), 2, p_bar, t_c, t_c);
    ::testing::internal::CaptureStdout();
    PROPS_CELLS(1, 1, glb_, *tab, cells, 2, 1, "PIPE ", 1);
    ::testing::internal::GetCapturedStdout();
    const CPTCELL_T& c = cells(1);
    const CPTCELL_PHASE3_T& w = *c.PHASE3;
    return Values{{{c.ROV(2), c.UV(2), c.PROP(7), c.PROP(9), c.PROP(3), c.PROP(5)},
                   {c.ROL(2), c.UL(2), c.PROP(6), c.PROP(8), c.PROP(2), c.PROP(4)},
                   {w.ROWAT(2), w.UWAT(2), c.PROP(21), c.PROP(22), c.PROP(19), c.PROP(20)}}};
  };
  struct Case {
    const char* what;
    double p, t;  // [bar], [degC]
  };
  const Case cases[] = {
      {"just above the axis", 45, 12},        {"at five times its top", 200, 12},
      {"at fifty times its top", 2000, 20},   {"above it and below the temperatures", 200, -20},
  };
  const char* names[] = {"gas", "oil", "water"};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const Values v = at(k.p, k.t), higher = at(1.5 * k.p, k.t);
    const double hp = 1e-6 * k.p, ht = 1e-3;
    const Values p_up = at(k.p + hp, k.t), p_dn = at(k.p - hp, k.t);
    const Values t_up = at(k.p, k.t + ht), t_dn = at(k.p, k.t - ht);
    for (int n = 0; n < 3; ++n) {
      SCOPED_TRACE(names[n]);
      const Phase& f = v.ph[n];
      EXPECT_TRUE(std::isfinite(f.rho) && f.rho > 0.0) << f.rho;
      EXPECT_GT(higher.ph[n].rho, f.rho);
      EXPECT_GT(f.drho_dp, 0.0);
      EXPECT_GT(f.du_dt, 0.0);
      expect_slope(f.drho_dp, p_up.ph[n].rho, p_dn.ph[n].rho, hp * 1e5);
      expect_slope(f.drho_dt, t_up.ph[n].rho, t_dn.ph[n].rho, ht);
      expect_slope(f.du_dp, p_up.ph[n].u, p_dn.ph[n].u, hp * 1e5);
      expect_slope(f.du_dt, t_up.ph[n].u, t_dn.ph[n].u, ht);
    }
  }
  // The gas stiffens from the top edge on (there its density rises half as fast as an ideal
  // gas's): at ten times the top pressure its specific volume is A / P + B.
  const double rho_e = 30.0 + 0.8 * 40 - 0.1 * 12 - 0.002 * 40 * 12, s_e = 0.8 - 0.002 * 12;
  EXPECT_NEAR(at(400, 12).ph[0].rho, above_top(rho_e, s_e, 40, 400), 1e-9);
}

// Above the table's pressures a gas stiffens as a dense fluid does: its specific volume is
// A / P + B, through the edge's specific volume and pressure slope, so that its density
// joins the table's with its slope, rises at every pressure and levels off at 1 / B, the
// fluid's limiting volume; it never packs without bound, as a gas that kept the edge's
// compressibility factor would (a velocity inlet's surge drives a cell to tens of times the
// top pressure, and the denser the gas there the more mass the inlet brings). Where the
// edge's density rises as fast as an ideal gas's or faster, or does not rise, B would not
// be positive: the gas keeps the edge's compressibility factor. Each table is a gas density
// a + b P + c T + d P T [bar, degC] on 10..40 bar and 0..30 degC, with its columns.
TEST_F(PropsCells, AboveThePressureAxisAGasStiffensTowardsItsLimitingVolume) {
  struct Case {
    const char* what;
    Plane rov;
    double t;        ///< the cell's temperature [degC]
    bool covolume;   ///< the edge is stiffer than an ideal gas
  };
  const Case cases[] = {
      {"a gas stiffer than ideal at the edge", {30, 0.8, -0.1, -0.002}, 12, true},
      {"a dense fluid at the edge", {400, 2, -1, -0.01}, 25, true},
      {"a gas stiffer than ideal, below the temperatures", {30, 0.8, -0.5, -0.01}, -20, true},
      {"a gas softer than ideal at the edge", {-10, 2, -0.05}, 12, false},
      {"a density falling with the pressure at the edge", {100, -0.5, -0.2}, 12, false},
  };
  const double P[] = {10, 20, 40}, T[] = {0, 10, 30};
  const double Pe = P[2];
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    auto tab = table_on_axes(P, T);
    for (int32_t ip = 1; ip <= 3; ++ip)
      for (int32_t it = 1; it <= 3; ++it) {
        ELEMENT_T& el = tab->ELEMENT(it, ip);
        const double p = P[ip - 1], t = T[it - 1];
        el.ROV = k.rov.at(p, t);
        el.DROVDP = (k.rov.b + k.rov.d * t) / 1e5;
        el.DROVDT = k.rov.c + k.rov.d * p;
        el.UV = 4e5 + 2000.0 * t;
        el.DUVDT = 2000.0;
        el.ROL = 700.0 + 0.05 * p - 0.9 * t;
        el.DROLDP = 0.05 / 1e5;
        el.DROLDT = -0.9;
        el.UL = 1e5 + 2000.0 * t;
        el.DULDT = 2000.0;
        el.XGM = 0.5;
      }
    // The gas's density and its pressure [per Pa] and temperature [per K] derivatives.
    struct Gas {
      double rho, drho_dp, drho_dt;
    };
    const auto at = [&](double p_bar, double t_c) {
      Fvec<CPTCELL_T> cells = cell_at(*tab, 1, p_bar, t_c, t_c);
      const CPTCELL_T& c = cells(1);
      return Gas{c.ROV(1), c.PROP(7), c.PROP(9)};
    };
    // The edge as the table gives it.
    const Gas edge = at(Pe, k.t);
    const double slope_e = edge.drho_dp * 1e5;  // [per bar]
    const double limit = edge.rho / (1.0 - Pe * slope_e / edge.rho);
    // Just above the edge the density and its slope join the table's (or, where the gas
    // keeps the edge's compressibility factor, its slope is that of an ideal gas there).
    const Gas above = at(Pe * (1.0 + 1e-9), k.t);
    EXPECT_NEAR(above.rho, edge.rho, 1e-6 * std::abs(edge.rho));
    const double want_slope = k.covolume ? edge.drho_dp : edge.rho / (Pe * 1e5);
    EXPECT_NEAR(above.drho_dp, want_slope, 1e-6 * std::abs(want_slope));
    EXPECT_NEAR(above.drho_dt, edge.drho_dt, 1e-6 * std::abs(edge.drho_dt));
    // At ten times the top pressure: the rule's density, below the limit where there is one.
    const Gas ten = at(10.0 * Pe, k.t);
    EXPECT_NEAR(ten.rho, above_top(edge.rho, slope_e, Pe, 10.0 * Pe), 1e-9 * std::abs(ten.rho));
    // Rising at every pressure; with a limiting volume, never past it and close to it far out.
    double last = edge.rho;
    for (double f : {1.5, 3.0, 10.0, 100.0, 1e4}) {
      const Gas g = at(f * Pe, k.t);
      EXPECT_GT(g.rho, last) << f;
      EXPECT_GT(g.drho_dp, 0.0) << f;
      if (k.covolume) {
        EXPECT_LT(g.rho, limit) << f;
      }
      last = g.rho;
    }
    if (k.covolume) {
      EXPECT_NEAR(last, limit, 1e-3 * limit);
    }
    // The derivatives are those of the values read.
    for (double f : {1.2, 3.0, 50.0}) {
      SCOPED_TRACE(f);
      const double p = f * Pe, hp = 1e-6 * p, ht = 1e-3;
      const Gas g = at(p, k.t);
      expect_slope(g.drho_dp, at(p + hp, k.t).rho, at(p - hp, k.t).rho, hp * 1e5);
      expect_slope(g.drho_dt, at(p, k.t + ht).rho, at(p, k.t - ht).rho, ht);
    }
  }
}

// A gas beyond the table's axes goes on as a gas from the table's edge. The table here is a
// gas whose density is (P - 0.5 bar)(1 - a(P) T[degC]) with a rising with the pressure, as
// a real gas draws together faster as it cools the denser it is: the line through its first
// pressure interval crosses zero at 0.5 bar, where a cavity's pressure takes it, a cold
// blowdown reaches far below its temperature axis, and the line through its last
// temperature interval crosses zero at 83 to 125 degC, where a gas pocket compressed by a
// liquid's hammer takes it. Wherever the cell stands, the density stays positive and
// monotone (rising with the pressure, falling with the temperature), joins the table at its
// edges, above the temperatures with the slopes the table's last interval has (a kink
// there would make the outer iteration cycle about the edge), and the derivatives the cell
// equations take are those of the values read (central differences), so that the
// iteration's linearisation points where the values go.
TEST_F(PropsCells, AGasBeyondTheAxesStaysAGas) {
  const double P[] = {1, 2, 4};   // bar
  const double T[] = {0, 10, 30};  // degC
  auto tab = table_on_axes(P, T);
  // Products of lines and lines are what bilinear interpolation reproduces exactly.
  const auto a = [](double p) { return 0.004 + 0.002 * p; };
  const auto rho = [&](double p, double t) { return (p - 0.5) * (1.0 - a(p) * t); };
  for (int32_t ip = 1; ip <= 3; ++ip)
    for (int32_t it = 1; it <= 3; ++it) {
      ELEMENT_T& el = tab->ELEMENT(it, ip);
      const double p = P[ip - 1], t = T[it - 1];
      el.ROV = rho(p, t);
      el.DROVDT = -a(p) * (p - 0.5);
      el.DROVDP = (1.0 - a(p) * t - 0.002 * t * (p - 0.5)) / 1e5;
      el.UV = 3e5 + 1000.0 * t - 300.0 * p - 2.0 * p * t;
      el.DUVDT = 1000.0 - 2.0 * p;
      el.DUVDP = (-300.0 - 2.0 * t) / 1e5;
      el.ROL = 600.0;
      el.UL = 1e5;
      el.XGM = 1.0;  // all gas
    }
  struct Values {
    double rov, uv, drovdp, drovdt, duvdp, duvdt;
  };
  const auto at = [&](double p_bar, double tv_c) {
    Fvec<CPTCELL_T> cells = cell_at(*tab, 2, p_bar, 10.0, tv_c);
    const CPTCELL_T& c = cells(1);
    return Values{c.ROV(2), c.UV(2), c.PROP(7), c.PROP(9), c.PROP(3), c.PROP(5)};
  };
  struct Case {
    const char* what;
    double p, t;  // [bar], [degC]
  };
  const Case cases[] = {
      {"below the lowest pressure", 0.25, 10},  {"near zero pressure", 1e-4, 20},
      {"below the lowest temperature", 2.5, -100}, {"far below it", 3, -240},
      {"below both", 0.1, -120},                 {"above the pressures, below the temperatures", 8, -60},
      {"inside", 1.5, 20},                       {"below the pressures, above the temperatures", 0.2, 40},
      {"above the highest temperature", 2.5, 55}, {"far above it", 3.5, 400},
      {"above both", 8, 200},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const Values v = at(k.p, k.t);
    EXPECT_TRUE(std::isfinite(v.rov) && v.rov > 0.0) << v.rov;
    EXPECT_GT(v.drovdp, 0.0);
    EXPECT_LT(v.drovdt, 0.0);
    EXPECT_GT(v.duvdt, 0.0);
    const double hp = 1e-6 * k.p, ht = 1e-3;
    const Values p_up = at(k.p + hp, k.t), p_dn = at(k.p - hp, k.t);
    const Values t_up = at(k.p, k.t + ht), t_dn = at(k.p, k.t - ht);
    expect_slope(v.drovdp, p_up.rov, p_dn.rov, hp * 1e5);
    expect_slope(v.drovdt, t_up.rov, t_dn.rov, ht);
    expect_slope(v.duvdp, p_up.uv, p_dn.uv, hp * 1e5);
    expect_slope(v.duvdt, t_up.uv, t_dn.uv, ht);
  }
  // Monotone all the way: towards zero pressure and through a wide temperature range.
  double last = at(1.0, 10).rov;
  for (const double p : {0.9, 0.5, 0.25, 0.1, 1e-2, 1e-4}) {
    const double r = at(p, 10).rov;
    EXPECT_GT(r, 0.0) << p;
    EXPECT_LT(r, last) << p;
    last = r;
  }
  last = at(2.0, -250).rov;
  for (const double t : {-200.0, -100.0, -30.0, 0.0, 15.0, 30.0, 60.0, 125.0, 300.0, 1000.0}) {
    const double r = at(2.0, t).rov;
    EXPECT_GT(r, 0.0) << t;
    EXPECT_LT(r, last) << t;
    last = r;
  }
  // Joined at the edges.
  EXPECT_NEAR(at(1.0 - 1e-9, 10).rov, rho(1.0, 10), 1e-8);
  EXPECT_NEAR(at(2.0, -1e-9).uv, at(2.0, 0.0).uv, 1e-4);
  EXPECT_NEAR(at(2.0, -1e-9).rov, rho(2.0, 0), 1e-8);
  EXPECT_NEAR(at(2.0, 30 + 1e-9).uv, at(2.0, 30.0).uv, 1e-4);
  EXPECT_NEAR(at(2.0, 30 + 1e-9).rov, rho(2.0, 30), 1e-8);
  // Above the temperatures the values leave the edge with the last interval's slopes, at
  // every pressure of the axis and above it.
  for (const double p : {1.5, 3.0, 6.0}) {
    SCOPED_TRACE(p);
    const Values in = at(p, 30.0 - 1e-7), out = at(p, 30.0 + 1e-7);
    EXPECT_NEAR(out.drovdt, in.drovdt, 1e-7 * std::abs(in.drovdt));
    EXPECT_NEAR(out.duvdt, in.duvdt, 1e-7 * std::abs(in.duvdt));
    EXPECT_NEAR(out.drovdp, in.drovdp, 1e-6 * std::abs(in.drovdp));
    EXPECT_NEAR(out.duvdp, in.duvdp, 1e-6 * std::abs(in.duvdp) + 1e-12);
  }
  // Below the pressures the gas keeps its compressibility factor: at a tenth of the lowest
  // pressure a tenth of its density there. Below the temperatures it keeps the edge's
  // logarithmic slope n = -(T / rho) drho/dT: at half the edge's absolute temperature
  // 2^n times the edge's density, more than the twice a constant compressibility factor
  // gives.
  EXPECT_NEAR(at(0.1, 10).rov, 0.1 * rho(1.0, 10), 1e-12);
  const double n2 = K0 * a(2.0);
  EXPECT_GT(n2, 1.0);
  EXPECT_NEAR(at(2.0, 0.5 * K0 - K0).rov, std::pow(2.0, n2) * rho(2.0, 0), 1e-12);
  // Above them its specific volume grows linearly with the absolute temperature, from the
  // last interval's logarithmic slope n at the edge: at twice the edge's temperature, where
  // the interval's line of the density is at zero, 1 / (1 + n) of the edge's density.
  const double te = 30.0 + K0, n_top = te * a(2.0) * 1.5 / rho(2.0, 30);
  EXPECT_NEAR(at(2.0, 2.0 * te - K0).rov, rho(2.0, 30) / (1.0 + n_top), 1e-12);
}

// Where the table's density says the gas expands less across its first temperature
// interval than an ideal gas does (a point that is not a gas's: a filled hole, a phase's
// placeholder), the gas below the temperature axis keeps the exponent an ideal gas's
// density shows across that interval, T1 / T2, and it stays a gas at any temperature. The
// table's derivative column is not read, not even where it is not a number.
TEST_F(PropsCells, AGasBelowTheTemperatureAxisNeverDrawsTogetherSlowerThanAnIdealGas) {
  const double P[] = {10, 20, 40};  // bar
  const double T[] = {0, 20, 40};   // degC
  auto tab = table_on_axes(P, T);
  struct Case {
    const char* what;
    double per_k;  // the density's relative change per kelvin
  };
  const Case cases[] = {{"flat", 0.0}, {"rising", 0.005}, {"below ideal", -0.0005}};
  const double n_ideal = K0 / (20.0 + K0);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    for (int32_t ip = 1; ip <= 3; ++ip)
      for (int32_t it = 1; it <= 3; ++it) {
        ELEMENT_T& el = tab->ELEMENT(it, ip);
        el.ROV = 10.0 * P[ip - 1] * (1.0 + k.per_k * T[it - 1]);
        el.DROVDT = std::nan("");
        el.UV = 3e5 + 1000.0 * T[it - 1];
        el.DUVDT = 1000.0;
        el.ROL = 600.0;
        el.UL = 1e5;
        el.XGM = 1.0;
      }
    Fvec<CPTCELL_T> cells = cell_at(*tab, 2, 15.0, 10.0, 0.5 * K0 - K0);
    const double rho = std::pow(2.0, n_ideal) * 150.0;
    EXPECT_NEAR(cells(1).ROV(2), rho, 1e-9);
    EXPECT_NEAR(cells(1).PROP(9), -n_ideal * rho / (0.5 * K0), 1e-9);
  }
}

// A liquid below the temperature axis goes on along the table's first interval, and the
// derivatives the cell equations take are those of the values read there. The table's
// liquid energy and density are curved in the temperature and its derivative columns are
// their true derivatives at the points, as a generator writes them: extrapolated as far as
// the values, the columns part from the values' slope by their own change across the end
// interval for each interval gone below (a blowdown cools its liquid ten intervals below
// the axis), and the iteration, linearised on a liquid that is not the one it balances,
// overshoots by that part every time. Inside the axis the columns stay.
TEST_F(PropsCells, ALiquidBelowTheTemperatureAxisTakesTheSlopesOfItsValues) {
  const double P[] = {10, 20, 40};  // bar
  const double T[] = {0, 10, 30};   // degC
  auto tab = table_on_axes(P, T);
  for (int32_t ip = 1; ip <= 3; ++ip)
    for (int32_t it = 1; it <= 3; ++it) {
      ELEMENT_T& el = tab->ELEMENT(it, ip);
      const double p = P[ip - 1], t = T[it - 1];
      el.UL = 1e5 + 2000.0 * t + 40.0 * t * t - 10.0 * p;
      el.DULDT = 2000.0 + 80.0 * t;
      el.DULDP = -10.0 / 1e5 + 1e-6 * t;  // a column apart from the values' slope as well
      el.ROL = 700.0 - 0.9 * t - 0.03 * t * t + 0.05 * p;
      el.DROLDT = -0.9 - 0.06 * t;
      el.ROV = 30.0;
      el.UV = 4e5;
      el.DUVDT = 2000.0;
      el.XGM = 0.5;
    }
  struct Values {
    double ul, rol, duldp, duldt, droldt;
  };
  const auto at = [&](double p_bar, double tl_c) {
    Fvec<CPTCELL_T> cells = cell_at(*tab, 2, p_bar, tl_c, 10.0);
    const CPTCELL_T& c = cells(1);
    return Values{c.UL(2), c.ROL(2), c.PROP(2), c.PROP(4), c.PROP(8)};
  };
  struct Case {
    const char* what;
    double p, t;  // [bar], [degC]
  };
  const Case cases[] = {
      {"just below the axis", 15, -2},
      {"ten intervals below it", 25, -100},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const Values v = at(k.p, k.t);
    const double hp = 1e-6 * k.p, ht = 1e-3;
    const Values p_up = at(k.p + hp, k.t), p_dn = at(k.p - hp, k.t);
    const Values t_up = at(k.p, k.t + ht), t_dn = at(k.p, k.t - ht);
    expect_slope(v.duldt, t_up.ul, t_dn.ul, ht);
    expect_slope(v.droldt, t_up.rol, t_dn.rol, ht);
    expect_slope(v.duldp, p_up.ul, p_dn.ul, hp * 1e5);
  }
  // Inside the axis the liquid takes the table's own derivative columns.
  const Values inside = at(15, 5);
  EXPECT_NEAR(inside.duldt, 2000.0 + 80.0 * 5, 1e-9);
  EXPECT_NEAR(inside.droldt, -0.9 - 0.06 * 5, 1e-12);
}

// The cell equations take a phase's mass change with the pressure from PROP's density
// derivative, and the outer iteration looks for the pressure at which the density the cell
// reads balances its mass: only a derivative that is the slope of that density lets each
// iterate land where the linearisation says. Here each phase's density jumps between the
// first two pressure points (as the placeholder density of an absent phase does where its
// cubic root changes from a vapour's to a liquid's) and then rises as a stiff liquid does;
// its derivative column is the three-point derivative along the column, as the table
// generator writes it, so the points next to the jump carry a derivative hundreds of times
// the liquid's. Wherever the cell stands, in the interval after the jump, across it or
// beyond either end of the axis, its derivative is the slope of its own density.
TEST_F(PropsCells, DensityDerivativesAreTheSlopesOfTheDensitiesRead) {
  auto tab = std::make_unique<TAB_T>();
  tab->NP = 4;
  tab->NT = 2;
  const double P_axis[] = {10, 20, 30, 40}, T_axis[] = {0, 30};
  for (int32_t j = 1; j <= 4; ++j) tab->P(j) = P_axis[j - 1];
  for (int32_t j = 1; j <= 2; ++j) tab->T(j) = T_axis[j - 1];
  // Density [kg/m3] at pressure point ip and temperature point it: a vapour at the first
  // point, a liquid of 0.04 kg/m3 per bar (4e-7 per Pa) from the second on.
  const auto density = [&](double vapour, double liquid, int32_t ip, int32_t it) {
    return ip == 1 ? vapour : liquid - 0.5 * T_axis[it - 1] + 0.04 * (P_axis[ip - 1] - 20);
  };
  // The three-point derivative along the column, one-sided at its ends [per Pa].
  const auto along = [&](double vapour, double liquid, int32_t ip, int32_t it) {
    const int32_t lo = std::max(1, ip - 1), hi = std::min(4, ip + 1);
    return (density(vapour, liquid, hi, it) - density(vapour, liquid, lo, it)) / ((P_axis[hi - 1] - P_axis[lo - 1]) * 1e5);
  };
  for (int32_t ip = 1; ip <= 4; ++ip)
    for (int32_t it = 1; it <= 2; ++it) {
      ELEMENT_T& el = tab->ELEMENT(it, ip);
      el.XGM = 0.0;
      el.ROV = density(50, 500, ip, it);
      el.DROVDP = along(50, 500, ip, it);
      el.ROL = density(40, 550, ip, it);
      el.DROLDP = along(40, 550, ip, it);
      el.UV = el.UL = 1e5;
      ASSERT_EQ(el.PHASE3.allocate(), 0);
      el.PHASE3->ROWAT = density(10, 1000, ip, it);
      el.PHASE3->DROWDP = along(10, 1000, ip, it);
      el.PHASE3->UWAT = el.PHASE3->DUWDP = el.PHASE3->DUWDT = el.PHASE3->DROWDT = 1.0;
    }
  glb_.THREE_PHASE = 1;
  const auto props_at = [&](double P_bar, double T) {
    return cell_at(*tab, 2, P_bar, T, T, true);
  };
  struct Case {
    const char* where;
    double P, T;  ///< [bar], [degC]
  } cases[] = {
      {"just after the jump", 21, 10},   {"mid interval", 25, 20},    {"near the next point", 29.5, 0},
      {"in the jump", 15, 10},           {"beyond the top", 55, 10},  {"below the axis", 5, 25},
  };
  // bar: both sides stay in the cell's interval, and above the axis, where the density is
  // curved, the central difference stays within its bound of the slope
  constexpr double H = 1e-3;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.where);
    const Fvec<CPTCELL_T> c = props_at(k.P, k.T), up = props_at(k.P + H, k.T), down = props_at(k.P - H, k.T);
    const auto fd = [&](auto rho) { return (rho(up(1)) - rho(down(1))) / (2 * H * 1e5); };
    const double gas = fd([](const CPTCELL_T& x) { return x.ROV(2); });
    const double oil = fd([](const CPTCELL_T& x) { return x.ROL(2); });
    const double water = fd([](const CPTCELL_T& x) { return x.PHASE3->ROWAT(2); });
    EXPECT_NEAR(c(1).PROP(7), gas, 1e-8 * std::fabs(gas));
    EXPECT_NEAR(c(1).PROP(17), gas, 1e-8 * std::fabs(gas));
    EXPECT_NEAR(c(1).PROP(6), oil, 1e-8 * std::fabs(oil));
    EXPECT_NEAR(c(1).PROP(21), water, 1e-8 * std::fabs(water));
    if (k.P > 20) {  // a stiff liquid wherever the column is one: 4e-7 per Pa
      // (the gas above the axis stiffens from the edge on)
      if (k.P <= 40) {
        EXPECT_NEAR(c(1).PROP(7), 4e-7, 1e-15);
      }
      EXPECT_NEAR(c(1).PROP(6), 4e-7, 1e-15);
      EXPECT_NEAR(c(1).PROP(21), 4e-7, 1e-15);
    }
  }
}

// A dense gas near its critical point bends between the table's points: its energy and
// density turn with the temperature and the pressure within one interval. The table's
// derivative columns hold the exact derivatives at the points, which the interpolation
// carries across the interval, while the values read are bilinear: the two part by up to
// half the property's curvature over the interval. The cell equations find the pressure
// and temperature at which the values read balance the cell's mass and energy, and with
// the columns as their slopes each outer iteration overshoots by that share (a tee's body
// of dense gas contracted at a fixed 8 % and stalled above a criterion of 1e-6 at every
// step size). Every derivative is the slope of its own value along its axis, for each
// phase, wherever the cell stands inside the table or above it.
TEST_F(PropsCells, EveryDerivativeIsTheSlopeOfTheValueRead) {
  const double P_axis[] = {150, 180, 210}, T_axis[] = {30, 45, 60};  // bar, degC
  auto tab = table_on_axes(P_axis, T_axis);
  // Curved fields of P [bar] and T [degC] with their exact derivatives (per Pa, per K).
  struct Curved {
    double a, bp, ct, cpt, ctt, cpp;  // a + bp P + ct T + cpt P T + ctt T^2 + cpp P^2
    double at(double P, double T) const { return a + bp * P + ct * T + cpt * P * T + ctt * T * T + cpp * P * P; }
    double per_p(double P, double T) const { return (bp + cpt * T + 2 * cpp * P) / 1e5; }
    double per_t(double P, double T) const { return ct + cpt * P + 2 * ctt * T; }
  };
  const Curved rov{300, 1.5, -4, 0.01, 0.05, 0.002}, uv{2e5, -300, 3000, 2, 40, 0.5};
  const Curved rol{600, 1.0, -3, 0.005, 0.03, 0.001}, ul{1e5, -100, 2500, 1, 30, 0.2};
  for (int32_t ip = 1; ip <= 3; ++ip)
    for (int32_t it = 1; it <= 3; ++it) {
      ELEMENT_T& el = tab->ELEMENT(it, ip);
      const double P = P_axis[ip - 1], T = T_axis[it - 1];
      el.XGM = 0.5;
      el.ROV = rov.at(P, T), el.DROVDP = rov.per_p(P, T), el.DROVDT = rov.per_t(P, T);
      el.UV = uv.at(P, T), el.DUVDP = uv.per_p(P, T), el.DUVDT = uv.per_t(P, T);
      el.ROL = rol.at(P, T), el.DROLDP = rol.per_p(P, T), el.DROLDT = rol.per_t(P, T);
      el.UL = ul.at(P, T), el.DULDP = ul.per_p(P, T), el.DULDT = ul.per_t(P, T);
    }
  const auto props_at = [&](double P_bar, double T) {
    return cell_at(*tab, 2, P_bar, T, T);
  };
  struct Case {
    const char* where;
    double P, T;  ///< [bar], [degC]
  } cases[] = {
      {"near an interval's start", 151, 31}, {"mid interval", 195, 52},  {"near its end", 179, 44},
      {"across both intervals", 182, 46},    {"above the pressures", 230, 40}, {"above the temperatures", 170, 65},
  };
  const std::span<const Slope> slopes = GAS_AND_LIQUID_SLOPES;
  // Steps of 1e-2 bar and 1e-3 K: both sides stay in the cell's interval.
  for (const Case& k : cases) expect_central_slopes(props_at, k.where, k.P, k.T, slopes, 1e-7, 0.0);
}

// Beyond either end of the temperature axis every phase goes on from the table's edge with
// the slopes its values have in the end interval: the gas as a gas, the liquid and the
// water along the end interval without bound. The table here is curved in the temperature
// (a gas's density bends with 1 / T) and its derivative columns are the true derivatives at
// the points, as a generator writes them, so that they part from the end interval's slopes:
// a continuation taken from the columns, or a value held at some reach while its slope
// still moves, leaves a kink at the edge or a slope its value does not have, and the outer
// iteration of a cell about the edge cycles (a liquid cooled below its table by a blowdown,
// a water heated above it). Wherever the cell stands, the derivatives are the slopes of the
// values read, and across each edge they join.
TEST_F(PropsCells, BeyondTheTemperaturesEveryPhaseGoesOnWithoutAKink) {
  const double P_axis[] = {150, 180, 210}, T_axis[] = {30, 45, 60};  // bar, degC
  auto tab = table_on_axes(P_axis, T_axis);
  // Each field with its exact derivatives along P [per bar] and T [per K].
  struct Field {
    double (*f)(double P, double T);
    double (*dp)(double P, double T);
    double (*dt)(double P, double T);
  };
  const Field rov{[](double P, double T) { return P * 100.0 * (1.0 + 0.002 * P) / (T + K0); },
                  [](double P, double T) { return 100.0 * (1.0 + 0.004 * P) / (T + K0); },
                  [](double P, double T) { return -P * 100.0 * (1.0 + 0.002 * P) / ((T + K0) * (T + K0)); }};
  const Field uv{[](double P, double T) { return 2e5 + 1000.0 * T + 2.0 * T * T - 50.0 * P + 0.5 * P * T; },
                 [](double, double T) { return -50.0 + 0.5 * T; },
                 [](double P, double T) { return 1000.0 + 4.0 * T + 0.5 * P; }};
  const Field rol{[](double P, double T) { return 700.0 - 0.8 * T - 0.004 * T * T + 0.05 * P; },
                  [](double, double) { return 0.05; }, [](double, double T) { return -0.8 - 0.008 * T; }};
  const Field ul{[](double P, double T) { return 1e5 + 2000.0 * T + 3.0 * T * T - 10.0 * P; },
                 [](double, double) { return -10.0; }, [](double, double T) { return 2000.0 + 6.0 * T; }};
  const Field row{[](double P, double T) { return 1000.0 - 0.1 * T - 0.003 * T * T + 0.04 * P; },
                  [](double, double) { return 0.04; }, [](double, double T) { return -0.1 - 0.006 * T; }};
  const Field uw{[](double P, double T) { return 1000.0 + 4180.0 * T + 1.5 * T * T - 0.5 * P + 0.01 * P * T; },
                 [](double, double T) { return -0.5 + 0.01 * T; },
                 [](double P, double T) { return 4180.0 + 3.0 * T + 0.01 * P; }};
  for (int32_t ip = 1; ip <= 3; ++ip)
    for (int32_t it = 1; it <= 3; ++it) {
      ELEMENT_T& el = tab->ELEMENT(it, ip);
      const double P = P_axis[ip - 1], T = T_axis[it - 1];
      el.XGM = 0.5;
      el.ROV = rov.f(P, T), el.DROVDP = rov.dp(P, T) / 1e5, el.DROVDT = rov.dt(P, T);
      el.UV = uv.f(P, T), el.DUVDP = uv.dp(P, T) / 1e5, el.DUVDT = uv.dt(P, T);
      el.ROL = rol.f(P, T), el.DROLDP = rol.dp(P, T) / 1e5, el.DROLDT = rol.dt(P, T);
      el.UL = ul.f(P, T), el.DULDP = ul.dp(P, T) / 1e5, el.DULDT = ul.dt(P, T);
      ASSERT_EQ(el.PHASE3.allocate(), 0);
      TAB_PHASE3_T& w = *el.PHASE3;
      w.ROWAT = row.f(P, T), w.DROWDP = row.dp(P, T) / 1e5, w.DROWDT = row.dt(P, T);
      w.UWAT = uw.f(P, T), w.DUWDP = uw.dp(P, T) / 1e5, w.DUWDT = uw.dt(P, T);
      w.CPWAT = 4200, w.VISWAT = 1e-3, w.THKWAT = 0.6;
    }
  glb_.THREE_PHASE = 1;
  const auto props_at = [&](double P_bar, double T) { return cell_at(*tab, 2, P_bar, T, T, /*water=*/true); };
  const std::span<const Slope> slopes = EVERY_PHASE_SLOPES;
  // Just beyond each end, and two axis spans beyond it, inside the pressures and above them.
  struct Case {
    const char* where;
    double P, T;  ///< [bar], [degC]
  } cases[] = {
      {"just below the temperatures", 170, 29}, {"two spans below them", 195, -30},
      {"just above them", 170, 61},             {"two spans above them", 195, 120},
      {"below them, above the pressures", 230, 10}, {"above both", 230, 90},
  };
  for (const Case& k : cases) expect_central_slopes(props_at, k.where, k.P, k.T, slopes, 1e-6, 1e-12);
  // Across each end of the temperature axis the values and their slopes join.
  for (const double edge : {30.0, 60.0})
    for (const double P : {170.0, 230.0}) {
      const Fvec<CPTCELL_T> in = props_at(P, edge + (edge < 45 ? 1e-7 : -1e-7));
      const Fvec<CPTCELL_T> out = props_at(P, edge + (edge < 45 ? -1e-7 : 1e-7));
      for (const Slope& s : slopes) {
        SCOPED_TRACE(std::to_string(edge) + " degC, " + std::to_string(P) + " bar: " + s.what);
        EXPECT_NEAR(out(1).PROP(s.prop), in(1).PROP(s.prop), 1e-6 * std::fabs(in(1).PROP(s.prop)) + 1e-12);
        EXPECT_NEAR(s.value(out(1)), s.value(in(1)), 1e-6 * std::fabs(s.value(in(1))));
      }
    }
}

TEST_F(PropsCells, SinglePhaseRules) {
  struct Case {
    double xgm;
    double XL;
    bool gas_only, liquid_only;
  } cases[] = {{1.0, 1e-8, true, false}, {0.0, 0.99999999, false, true}, {1.5, 1e-8, false, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE("XGM " + std::to_string(k.xgm));
    auto tab = linear_table();
    for (int32_t ip = 1; ip <= 3; ++ip)
      for (int32_t it = 1; it <= 3; ++it) {
        ELEMENT_T& el = tab->ELEMENT(it, ip);
        el.XGM = k.xgm;
        if (k.gas_only || k.xgm > 1.0) el.ROL = el.UL = el.DULDP = el.DULDT = el.DROLDP = el.DROLDT = 0.0;
        if (k.liquid_only) el.ROV = el.UV = el.DUVDP = el.DUVDT = el.DROVDP = el.DROVDT = 0.0;
      }
    Fvec<CPTCELL_T> cells = cell_at(*tab, 2, 15, 5, 5);
    const CPTCELL_T& c = cells(1);
    EXPECT_EQ(c.XL, k.XL);
    EXPECT_EQ(c.DXLDP, 0.0);  // XL is held at a limit: it moves with nothing
    EXPECT_EQ(c.DXLDT, 0.0);
    if (k.gas_only) {
      EXPECT_EQ(c.ROL(2), c.ROV(2));
      EXPECT_EQ(c.UL(2), c.UV(2));
      EXPECT_NEAR(c.ROV(2), plane(&ELEMENT_T::ROV, 15, 5), 1e-9);
      for (int32_t p = 2; p <= 8; p += 2) EXPECT_EQ(c.PROP(p), c.PROP(p + 1)) << p;
    } else if (k.liquid_only) {
      EXPECT_EQ(c.ROV(2), c.ROL(2));
      EXPECT_EQ(c.UV(2), c.UL(2));
      EXPECT_NEAR(c.ROL(2), plane(&ELEMENT_T::ROL, 15, 5), 1e-9);
      for (int32_t p = 3; p <= 9; p += 2) EXPECT_EQ(c.PROP(p), c.PROP(p - 1)) << p;
    } else {  // 1.5 from extrapolation: nothing is substituted
      EXPECT_EQ(c.ROL(2), 0.0);
      EXPECT_EQ(c.UL(2), 0.0);
      EXPECT_EQ(c.PROP(2), 0.0);
    }
  }
}

// A split held at a single-phase limit leaves it where the gas fraction, a line per
// pressure interval, crosses the limit: below a liquid (its bubble point, at a table point
// or inside an interval whose far end the table extends below zero) or above a gas (its dew
// point). The cell carries that pressure and the line's slope beyond it, which the cell
// block takes when its pressure moves past the point; a split that moves freely, or a
// table with no such point, carries none.
TEST_F(PropsCells, AHeldSplitCarriesWhereItLeavesItsLimit) {
  struct Case {
    const char* what;
    double xgm[3];  // at 10, 20 and 40 bar, every temperature
    double P;       // the cell's [bar]
    double kink_bar, dxldp;
  } cases[] = {
      {"liquid, bubble point at a table point", {0.1, 0.0, 0.0}, 30, 20.0, 0.1 / 10e5},
      {"liquid, bubble point inside an interval", {0.1, -0.1, -0.3}, 30, 15.0, 0.2 / 10e5},
      {"liquid beyond the axis, bubble point at a table point", {0.1, 0.0, 0.0}, 45, 20.0, 0.1 / 10e5},
      {"liquid with no bubble point in the table", {0.0, 0.0, 0.0}, 30, 0.0, 0.0},
      {"gas, dew point above it", {1.0, 1.0, 0.8}, 15, 20.0, 0.2 / 20e5},
      {"gas with no dew point in the table", {1.0, 1.0, 1.0}, 15, 0.0, 0.0},
      {"two phases: the split moves itself", {0.3, 0.2, 0.1}, 15, 0.0, 0.0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    auto tab = linear_table();
    for (int32_t ip = 1; ip <= 3; ++ip)
      for (int32_t it = 1; it <= 3; ++it) tab->ELEMENT(it, ip).XGM = k.xgm[ip - 1];
    Fvec<CPTCELL_T> cells = cell_at(*tab, 2, k.P, 5, 5);
    const CPTCELL_T& c = cells(1);
    // The limits sit 1e-8 inside 0 and 1: the point lies that far into the interval.
    EXPECT_NEAR(c.XL_KINK_P, k.kink_bar * 1e5, 1.0);
    EXPECT_NEAR(c.DXLDP_KINK, k.dxldp, 1e-12 * k.dxldp);
    if (k.kink_bar != 0.0) {
      EXPECT_EQ(c.DXLDP, 0.0);
    }
  }
}

TEST_F(PropsCells, ZeroPressureProperties) {
  auto tab = linear_table();
  glb_.ZERO_P_PROPS = 1;
  Fvec<CPTCELL_T> cells = cell_at(*tab, 1, 30, 5, 5);
  PROPS_CELL(cells(1), 1, 1, glb_, *tab, cpt_);
  EXPECT_EQ(cells(1).PROP(3), 0.0);
  EXPECT_NEAR(cells(1).PROP(5), plane_slope_t(&ELEMENT_T::UV, 30), 1e-9);
  // Gas-side values at pressure 0, extrapolated from the first interval of the plane.
  EXPECT_NEAR(cells(1).CPV, plane(&ELEMENT_T::CPV, 0, 5), 1e-9);
  EXPECT_NEAR(cells(1).VISV, plane(&ELEMENT_T::VISV, 0, 5), 1e-15);
  EXPECT_NEAR(cells(1).CPL, plane(&ELEMENT_T::CPL, 30, 5), 1e-9);
}

TEST_F(PropsCells, FallBackConductivities) {
  auto tab = linear_table(/*water=*/true);
  for (int32_t ip = 1; ip <= 3; ++ip)
    for (int32_t it = 1; it <= 3; ++it) {
      ELEMENT_T& el = tab->ELEMENT(it, ip);
      el.THKV = 0.0;
      el.THKL = 0.0;
      el.VISV = 1e-5;
      el.CPV = 2000;
    }
  Fvec<CPTCELL_T> cells = make_cells(1, true);
  place(cells(1), 1, 15, 5, 5);
  PROPS_CELL(cells(1), 1, 1, glb_, *tab, cpt_);
  EXPECT_NEAR(cells(1).THKV, 1.675e-5 * 2000 / 1.3, 1e-15);
  EXPECT_NEAR(cells(1).THKV, 0.0257692, 1e-7);
  EXPECT_EQ(cells(1).THKL, 0.138);
  glb_.THREE_PHASE = 1;
  PROPS_CELL(cells(1), 1, 1, glb_, *tab, cpt_);
  EXPECT_EQ(cells(1).PHASE3->THKWAT, 0.6);
  EXPECT_EQ(cells(1).PHASE3->CPWAT, 4200);
  const double RL = plane(&ELEMENT_T::ROL, 15, 5);
  EXPECT_NEAR(cells(1).THKL, (0.001146636 * 5 + 0.062) * (0.001 * RL - 1.06) + 0.138456, 1e-12);
}

// A sweep over a component's cells starts each cell's interval search from the last
// cell's intervals. On a table that is not bilinear any wrong interval changes a value: the
// sweep must give every cell, bit for bit, what the cell evaluated alone gets, whether its
// point lies in the last cell's intervals, in others, or beyond either axis.
TEST_F(PropsCells, ASweepGivesEachCellWhatItGetsAlone) {
  auto tab = linear_table(/*water=*/true);
  double ELEMENT_T::*const transport[] = {&ELEMENT_T::CPL, &ELEMENT_T::VISL, &ELEMENT_T::SIG, &ELEMENT_T::CPV,
                                          &ELEMENT_T::VISV, &ELEMENT_T::THKL, &ELEMENT_T::THKV};
  for (int32_t ip = 1; ip <= 3; ++ip)
    for (int32_t it = 1; it <= 3; ++it) {
      ELEMENT_T& el = tab->ELEMENT(it, ip);
      const double bump = 1.0 + 0.1 * ((7 * it + 3 * ip * ip) % 5);  // no plane through these
      for (double ELEMENT_T::*f : transport) el.*f *= bump;
      el.PHASE3->CPWAT *= bump;
      el.PHASE3->VISWAT *= bump;
      el.PHASE3->THKWAT = 0.5 * bump;
    }
  glb_.THREE_PHASE = 1;
  // P [bar], TL and TV [degC]: same intervals as the cell before, other intervals, below
  // and above each axis, one temperature and two.
  const double points[][3] = {{12, 5, 5},  {15, 8, 25},  {35, 25, 2},  {25, 5, 5},    {5, -10, 40},
                              {50, 45, 5}, {35, 25, 25}, {35, 26, 26}, {11, 0.5, 29}, {12, 5, 5}};
  const int32_t n = static_cast<int32_t>(std::size(points));
  ASSERT_EQ(cpt_.CPTEL.allocate(1), 0);
  cpt_.CURRENT = 1;
  cpt_.CPTEL(1).CELLS = make_cells(n, true);
  Fvec<CPTCELL_T> alone = make_cells(n, true);
  for (int32_t i = 1; i <= n; ++i) {
    place(cpt_.CPTEL(1).CELLS(i), 2, points[i - 1][0], points[i - 1][1], points[i - 1][2]);
    place(alone(i), 2, points[i - 1][0], points[i - 1][1], points[i - 1][2]);
    PROPS_CELL(alone(i), i, 2, glb_, *tab, cpt_);
  }
  PROPS_CELL_EACH(1, n, 2, glb_, *tab, cpt_);
  for (int32_t i = 1; i <= n; ++i) {
    const CPTCELL_T& a = alone(i);
    const CPTCELL_T& c = cpt_.CPTEL(1).CELLS(i);
    for (double CPTCELL_T::*f : {&CPTCELL_T::CPL, &CPTCELL_T::VISL, &CPTCELL_T::SIG, &CPTCELL_T::CPV,
                                 &CPTCELL_T::VISV, &CPTCELL_T::THKL, &CPTCELL_T::THKV})
      EXPECT_EQ(std::bit_cast<uint64_t>(c.*f), std::bit_cast<uint64_t>(a.*f)) << "cell " << i;
    EXPECT_EQ(std::bit_cast<uint64_t>(c.PHASE3->CPWAT), std::bit_cast<uint64_t>(a.PHASE3->CPWAT)) << "cell " << i;
    EXPECT_EQ(std::bit_cast<uint64_t>(c.PHASE3->VISWAT), std::bit_cast<uint64_t>(a.PHASE3->VISWAT)) << "cell " << i;
    EXPECT_EQ(std::bit_cast<uint64_t>(c.PHASE3->THKWAT), std::bit_cast<uint64_t>(a.PHASE3->THKWAT)) << "cell " << i;
  }
  // The fixture reaches a value no interval of the last cell gives: a cell alone at the
  // last point interpolates in the lower pressure interval.
  EXPECT_NE(alone(n).VISL, alone(n - 1).VISL);
}

TEST_F(PropsCells, ErrorAlreadySetWritesNothing) {
  auto tab = linear_table();
  Fvec<CPTCELL_T> cells = make_cells(1);
  place(cells(1), 1, 15, 5, 5);
  status::raise(87);
  PROPS_CELLS(1, 1, glb_, *tab, cells, 1, 1, "PIPE ", 1);
  PROPS_CELL(cells(1), 1, 1, glb_, *tab, cpt_);
  EXPECT_EQ(cells(1).ROL(1), 0.0);
  EXPECT_EQ(cells(1).XL, 0.0);
  EXPECT_EQ(cells(1).CPL, 0.0);
  EXPECT_EQ(cells(1).PROP(2), 0.0);
  EXPECT_EQ(status::code(), 87);
}

TEST_F(PropsCells, WaterPropertiesAndTheZeroWaterWarningOnStandardOutput) {
  auto tab = linear_table(/*water=*/true);
  glb_.THREE_PHASE = 1;
  Fvec<CPTCELL_T> cells = make_cells(1, true);
  place(cells(1), 2, 15, 10, 10);
  ::testing::internal::CaptureStdout();
  PROPS_CELLS(1, 1, glb_, *tab, cells, 2, 1, "PIPE ", 1);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_NEAR(cells(1).PHASE3->ROWAT(2), 998.6, 1e-9);
  EXPECT_NEAR(cells(1).PHASE3->UWAT(2), 42985.0, 1e-6);
  EXPECT_NEAR(cells(1).PROP(19), -1e-5, 1e-18);
  EXPECT_NEAR(cells(1).PROP(20), 4200, 1e-9);
  EXPECT_NEAR(cells(1).PROP(21), 4e-7, 1e-18);
  EXPECT_NEAR(cells(1).PROP(22), -0.2, 1e-12);

  // UWAT and DROWDP zero: one pair of lines each, with the pressure and the liquid
  // temperature as they are (the values go on along the table beyond it).
  for (int32_t ip = 1; ip <= 3; ++ip)
    for (int32_t it = 1; it <= 3; ++it) {
      tab->ELEMENT(it, ip).PHASE3->UWAT = 0.0;
      tab->ELEMENT(it, ip).PHASE3->DROWDP = 0.0;
    }
  place(cells(1), 2, 99, 45, 10);
  ::testing::internal::CaptureStdout();
  PROPS_CELLS(1, 1, glb_, *tab, cells, 2, 1, "PIPE ", 1);
  const std::string pair =
      "Some water phys props are zero: Modify pvt table\n PLBAR =  9.90000E+01 TLDEGC =  4.50000E+01\n";
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), pair + pair);
}

// Every water field is read from the four points around the cell: with each field a
// different plane in pressure and temperature (cross term included) the cell gets the
// plane's value, and a point without a water record reads as zero with its own weight; the
// density's and the energy's derivatives are the slopes of the values so read. The cell sits off the middle of its
// interval in both axes, so that the four points carry four different weights and a point
// taken for another shows.
TEST_F(PropsCells, WaterFieldsComeFromTheirOwnCornersAndAMissingRecordReadsZero) {
  struct WaterPlane {
    double TAB_PHASE3_T::*field;
    Plane plane;
  };
  const WaterPlane planes[] = {
      {&TAB_PHASE3_T::ROWAT, {1000, 0.04, -0.2, 1e-4}}, {&TAB_PHASE3_T::UWAT, {1000, -3, 4200, 0.5}},
      {&TAB_PHASE3_T::DROWDP, {4e-7, 1e-9, 2e-9, 1e-11}}, {&TAB_PHASE3_T::DROWDT, {-0.2, 1e-3, -2e-3, 1e-5}},
      {&TAB_PHASE3_T::DUWDP, {-1e-5, 2e-8, 3e-8, 1e-9}},  {&TAB_PHASE3_T::DUWDT, {4200, -2, 1, 0.01}},
      {&TAB_PHASE3_T::CPWAT, {4100, 0.7, 3, -0.02}},     {&TAB_PHASE3_T::VISWAT, {1e-3, 2e-7, -1e-5, 1e-8}},
      {&TAB_PHASE3_T::THKWAT, {0.55, 1e-4, 1e-3, 1e-6}},
  };
  const auto water_table = [&] {
    auto tab = linear_table(/*water=*/true);
    for (int32_t ip = 1; ip <= 3; ++ip)
      for (int32_t it = 1; it <= 3; ++it)
        for (const WaterPlane& f : planes)
          (*tab->ELEMENT(it, ip).PHASE3).*f.field = f.plane.at(kP[ip - 1], kT[it - 1]);
    return tab;
  };
  glb_.THREE_PHASE = 1;
  const double P = 12, T = 25;  // weights 0.2 along pressure, 0.75 along temperature
  const double P_lo = 10, P_hi = 20, T_lo = 10, T_hi = 30;
  struct Case {
    const char* name;
    int32_t missing_it, missing_ip;  // 0: every point has its record
    double weight;                   // the missing point's weight
    double P_at, T_at;               // where it stands
  } cases[] = {
      {"every record", 0, 0, 0.0, 0, 0},
      {"no record at the low temperature, low pressure", 2, 1, 0.25 * 0.8, P_lo, T_lo},
      {"no record at the high temperature, low pressure", 3, 1, 0.75 * 0.8, P_lo, T_hi},
      {"no record at the low temperature, high pressure", 2, 2, 0.25 * 0.2, P_hi, T_lo},
      {"no record at the high temperature, high pressure", 3, 2, 0.75 * 0.2, P_hi, T_hi},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = water_table();
    if (c.missing_it != 0) {
      EXPECT_EQ(t->ELEMENT(c.missing_it, c.missing_ip).PHASE3.deallocate(), 0);
    }
    Fvec<CPTCELL_T> cells = make_cells(1, true);
    place(cells(1), 2, P, T, T);
    PROPS_CELLS(1, 1, glb_, *t, cells, 2, 1, "PIPE ", 1);
    PROPS_CELL(cells(1), 1, 2, glb_, *t, cpt_);
    const CPTCELL_PHASE3_T& w = *cells(1).PHASE3;
    const double got[] = {w.ROWAT(2),       w.UWAT(2),  cells(1).PROP(21), cells(1).PROP(22), cells(1).PROP(19),
                          cells(1).PROP(20), w.CPWAT, w.VISWAT,          w.THKWAT};
    // The value of a plane as the cell reads it, and its slopes along the pressure [per Pa]
    // and the temperature [per K]: the plane's, less the missing point's value times the
    // rate at which that point's weight moves with the pressure or the temperature.
    const auto value = [&](const Plane& q) {
      return q.at(P, T) - c.weight * (c.missing_it != 0 ? q.at(c.P_at, c.T_at) : 0.0);
    };
    const auto slope_p = [&](const Plane& q) {
      const double rate =
          c.missing_it == 0 ? 0.0 : (c.P_at == P_lo ? -c.weight / (P_hi - P) : c.weight / (P - P_lo));
      return (q.b + q.d * T - rate * q.at(c.P_at, c.T_at)) / 1e5;
    };
    const auto slope_t = [&](const Plane& q) {
      const double rate =
          c.missing_it == 0 ? 0.0 : (c.T_at == T_lo ? -c.weight / (T_hi - T) : c.weight / (T - T_lo));
      return q.c + q.d * P - rate * q.at(c.P_at, c.T_at);
    };
    // The table's derivative columns are read by no cell: the density's and the energy's
    // derivatives are the slopes of the density and the energy read.
    const Plane& rho = planes[0].plane;
    const Plane& u = planes[1].plane;
    const double want[] = {value(rho),
                           value(u),
                           slope_p(rho),
                           slope_t(rho),
                           slope_p(u),
                           slope_t(u),
                           value(planes[6].plane),
                           value(planes[7].plane),
                           value(planes[8].plane)};
    for (size_t k = 0; k < std::size(want); ++k)
      EXPECT_NEAR(got[k], want[k], 1e-12 * std::fabs(want[k]) + 1e-18) << "field " << k;
  }
}

// A cell beyond the table's axes is the table's to say: the first such cell of a sweep is
// kept for the running attempt's failure reason (its component, cell, the quantity, its
// value and the axis' range, in pascal and kelvin), and the first of a window is warned of
// in one line that names its unit. A later sweep, or a later cell, adds no line in the same
// window; the next window warns again. A value that is not a number is no excursion.
TEST_F(PropsCells, ACellBeyondTheTableIsWarnedOfOncePerWindowAndKeptForTheAttempt) {
  auto tab = linear_table(/*water=*/true);
  glb_.THREE_PHASE = 1;
  test::MessageCapture cap;
  cap.bind(glb_);
  ASSERT_EQ(cpt_.CPTEL.allocate(1), 0);
  cpt_.CPTEL(1).CTYPE.assign("PIPE ");
  cpt_.CPTEL(1).NUMCMP = 1;
  cpt_.CPTEL(1).CDESC.assign("FlowLine");
  glb_.NCOMP = 1;
  engine().MODULE_POINTERS.GLB = &glb_;
  engine().MODULE_POINTERS.CPT = &cpt_;
  struct Case {
    const char* what;
    double P, TL, TV, TW;  ///< cell 2's state [bar], [degC]
    const char* quantity;  ///< what it reports, nullptr none
    double value, low, high;  ///< [Pa] or [K]
  };
  const Case cases[] = {
      {"above the pressure axis", 55, 12, 12, 12, "PRESSURE", 55e5, 10e5, 40e5},
      {"below the pressure axis", 4, 12, 12, 12, "PRESSURE", 4e5, 10e5, 40e5},
      {"liquid colder than the axis", 15, -5, 12, 12, "LIQUID TEMPERATURE", K0 - 5, K0, K0 + 30},
      {"gas hotter than the axis", 15, 12, 31, 12, "GAS TEMPERATURE", K0 + 31, K0, K0 + 30},
      {"water hotter than the axis", 15, 12, 12, 40, "WATER TEMPERATURE", K0 + 40, K0, K0 + 30},
      {"on the axes' edges", 40, 0, 30, 0, nullptr, 0, 0, 0},
      {"a pressure that is not a number", NAN, 12, 12, 12, nullptr, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    attempt::new_window();
    attempt::clear();
    cap.lines.clear();
    Fvec<CPTCELL_T> cells = make_cells(3, true);
    place(cells(1), 2, 15, 12, 12);
    place(cells(2), 2, c.P, c.TL, c.TV);
    cells(2).PHASE3->TWAT(2) = c.TW + K0;
    place(cells(3), 2, c.quantity != nullptr ? 60 : 15, 12, 12);  // beyond as well, but after cell 2
    for (int sweep = 0; sweep < 2; ++sweep) PROPS_CELLS(1, 3, glb_, *tab, cells, 2, 1, "PIPE ", 1);
    const TABLE_EXCURSION_T& e = attempt::report().table;
    if (c.quantity == nullptr) {
      EXPECT_FALSE(e.found);
      EXPECT_TRUE(cap.lines.empty());
      continue;
    }
    ASSERT_TRUE(e.found);
    EXPECT_EQ(e.cell, 2);
    EXPECT_EQ(e.component, 1);
    EXPECT_EQ(e.unit, "FlowLine");
    EXPECT_EQ(e.quantity, c.quantity);
    EXPECT_NEAR(e.value, c.value, 1e-9 * c.value);
    EXPECT_NEAR(e.low, c.low, 1e-9 * c.high);
    EXPECT_NEAR(e.high, c.high, 1e-9 * c.high);
    ASSERT_EQ(cap.trimmed().size(), 1u) << "one line in the window, however many sweeps and cells";
    const std::string line = cap.trimmed().front();
    EXPECT_EQ(line.rfind("** Warning ** PROPERTY TABLE LEFT: ", 0), 0u) << line;
    EXPECT_NE(line.find("PIPE 1 CELL 2 (UNIT FlowLine) " + std::string(c.quantity) + " "), std::string::npos) << line;
    EXPECT_NE(line.find(" BEYOND THE TABLE'S "), std::string::npos) << line;
    // The same attempt's failure reason names it as well.
    EXPECT_NE(attempt::describe(attempt::report()).find("CELL BEYOND THE PROPERTY TABLE: PIPE 1 CELL 2 (UNIT FlowLine)"),
              std::string::npos);
    attempt::new_window();
    PROPS_CELLS(1, 3, glb_, *tab, cells, 2, 1, "PIPE ", 1);
    EXPECT_EQ(cap.lines.size(), 2u) << "the next window warns again";
  }
  engine().MODULE_POINTERS.clear();
  attempt::clear();
  attempt::new_window();
}

}  // namespace
}  // namespace vtd::properties
