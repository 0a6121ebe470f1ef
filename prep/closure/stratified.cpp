// Stratified level gradient and interfacial friction (see stratified.h).
#include "prep/closure/stratified.h"

#include <cmath>

#include "prep/closure/friction.h"

namespace vtd::prep::closure {

namespace {
// Limit of |sin| of the face and both neighbours for a level-gradient term.
constexpr double LEVEL_FLAT_SINE = 0.01;

double level_term(const LevelGradientState& s, double D, double Ds) noexcept {
  // Each side's void, corrected where a steep neighbour makes the cell longer than its diameter.
  double AR1 = s.AR;
  if (s.AGR >= 0.5 && s.DXR > s.DR) AR1 = s.AR - s.GR * 0.5 * (s.DXR - s.DR) / s.DXR;
  double AL1 = s.AL;
  if (s.AGL >= 0.5 && s.DXL > s.DL) AL1 = s.AL + s.GL * 0.5 * (s.DXL - s.DL) / s.DXL;
  AR1 = clamped(AR1, 0.0, 1.0);
  AL1 = clamped(AL1, 0.0, 1.0);

  // Levels above the pipe centre; their difference within the smaller pipe drives the liquid.
  const double dR = STRAT_LEVEL_HEIGHT(AR1, s.DR) - s.DR / 2.0;
  double dL = STRAT_LEVEL_HEIGHT(AL1, s.DL) - s.DL / 2.0;
  if (s.tee_first_face && s.SEGOFF > 0 && s.AGL > 0.5) dL = ((1.0 - s.AL) * s.AGL - 0.5) * s.DXL;
  const double dh = lesser(Ds / 2.0, dR) - lesser(Ds / 2.0, dL);

  if (!(s.AG0 <= LEVEL_FLAT_SINE && s.AGL <= LEVEL_FLAT_SINE && s.AGR <= LEVEL_FLAT_SINE)) return 0.0;
  double lev = s.SIM_MODE == 2 ? 0.0 : GRAVITY * s.COST * with_sign_of(lesser(std::fabs(dh), D), dh) * s.DELT * s.R;
  const double cap = 0.5 / (s.R * s.DELT);
  if (std::fabs(lev) > cap) lev = with_sign_of(cap, lev);
  return lev;
}
}  // namespace

LevelGradient LEVEL_GRADIENT2(const LevelGradientState& s) noexcept {
  return LEVEL_GRADIENT2(s, STRAT_LEVEL_HEIGHT(s.ABAR, layer_diameter(s.DL, s.DR, s.AGL, s.AGR)));
}

LevelGradient LEVEL_GRADIENT2(const LevelGradientState& s, double h) noexcept {
  LevelGradient r;
  const double ul = greater(std::fabs(s.VL1), 1e-4);
  const double ug = greater(std::fabs(s.VV1), 1e-4);

  // Pipe diameter: the side next to a steep neighbour does not count; the level term
  // compares the two sides' levels within the smaller pipe (Ds).
  const double D = layer_diameter(s.DL, s.DR, s.AGL, s.AGR);
  const double Ds = s.AGR > 0.5 || s.AGL > 0.5 ? D : lesser(s.DL, s.DR);
  r.LEV = level_term(s, D, Ds);

  // Flat-layer geometry of the average void, whose level in D is h.
  const double x = 2.0 * h / D - 1.0;
  const double Si = D * std::sqrt(1.0 - x * x);
  const double Ag = s.FAK * s.AP;
  const double Al = s.FAK * (1.0 - s.AP);
  const double Reg = (4.0 * Ag / (D * std::acos(x) + Si)) * ug * s.RHOG / s.MUG;
  const double eps = s.NFFK >= 2 ? s.FRICK : 0.0;
  const double drho = greater(s.RHOL - s.RHOG, 1e-6);

  // Thin film: a liquid film around the wall rather than a layer at the bottom.
  bool thin_film = false;
  if (1.0 - s.AP < 0.06) {
    const double Regs = s.AP * ug * D * s.RHOG / s.MUG;
    const double fgs = FANNING_FRICTION(Regs, eps);
    const double Rels = D * (1.0 - s.AP) * ul * s.RHOL / s.MUL;
    const double fls = FANNING_FRICTION(Rels, eps);
    const double ql = (1.0 - s.AP) * ul;
    const double qg = s.AP * ug;
    const double X = std::sqrt(ql * ql * s.RHOL * fls / (fgs * qg * qg * s.RHOG));
    const double T = Rels * s.RHOG * qg * qg / (GRAVITY * s.COST * D * drho);
    if (T > THIN_FILM_DECIDED) {
      // Whatever X is, 1/Z stays below T (see THIN_FILM_DECIDED); only an X that is not
      // a number, which fails the comparison, keeps the layer.
      thin_film = !std::isnan(X);
    } else {
      const double Y = std::pow(X, 0.39);
      const double Z = std::pow(0.13 / Y + 0.21 * Y, 3.34);
      thin_film = 1.0 / Z < T;
    }
  }

  if (thin_film) {
    r.REGFLG7 = FLAG_SET;
    const double phi = lesser(0.52 * std::pow(1.0 - s.AP, 0.374) +
                                  0.26 * std::pow(ul * ul * s.RHOL / (GRAVITY * s.COST * D * drho), 0.58),
                              1.0);
    const double eps_i = 0.575 * (1.0 - s.AP) / phi;
    const double fi = FANNING_FRICTION(Reg, eps_i);
    r.CS = 0.5 * s.RHOG * fi * phi * PI_ENGINE * D / s.FAK;
    const double Ref = ul * s.RHOL * (2.0 * Al / (phi * PI_ENGINE * D)) / s.MUL;
    const double ff = s.NFFK == 0 ? s.FRICK : FANNING_FRICTION(Ref, eps);
    r.FWL = phi * PI_ENGINE * D * 0.5 * D * ff / Al;
    const double fg = s.NFFK == 0 ? s.FRICK : FANNING_FRICTION(Reg, eps);
    r.FWG = 0.5 * D * (PI_ENGINE * D - phi * PI_ENGINE * D) * fg / Ag;
  } else {
    r.REGFLG2 = FLAG_SET;
    const double h1 = STRAT_LEVEL_HEIGHT(s.AP, D);
    const double theta = std::acos(1.0 - 2.0 * h1 / D);
    const double Sl = D * theta;
    const double Sg = (PI_ENGINE - theta) * D;
    const double Si1 = D * std::sin(theta);
    const double A = QUARTER_PI_ENGINE * D * D;
    const double Ag1 = s.AP * A;
    const double Al1 = (1.0 - s.AP) * A;

    const double Dg = 4.0 * Ag1 / greater(Sg + Si1, 1e-8);
    const double fg = FANNING_FRICTION(std::fabs(ug * s.RHOG * Dg / s.MUG), eps);
    r.FWG = Sg * 0.5 * D * fg / Ag1;
    const double fl = FANNING_FRICTION(std::fabs(ul * (4.0 * Al1 / (Si1 + Sl)) * s.RHOL / s.MUL), eps);
    r.FWL = Sl * 0.5 * D * fl / Al1;

    // Gas over a wavy surface: the log law, the gas wall factor bounding it.
    const double K = (WaveBlend::K_SHARE * Si1 * WaveBlend::K_COEFF * s.RHOG / drho) / (GRAVITY * (Sg + Si1));
    const double y = WaveBlend::Y_SCALE * std::sqrt(0.5 * greater(Dg, 1e-8) / K) / greater(ug, 0.001);
    double fi = wavy_interfacial_factor(y, 0.0);
    fi = s.FIFG >= 1.0 ? fg * s.FIFG : lesser(greater(fi, fg), 6.0 * fg);
    r.CS = 0.5 * Si * s.RHOG * fi / s.FAK;
  }

  // Weight of the stratified model: full up to Uc, none from 2 Uc.
  r.UC = greater(s.UC, 0.01);
  const double t = lesser(greater(2.0 - ug / r.UC, 0.0), 1.0);
  r.WS = (3.0 - 2.0 * t) * t * t;
  r.LEV = r.LEV * r.WS;
  return r;
}

namespace detail {
double log_law_velocity(double A, double B, double X) noexcept {
  double u = A * std::log10(X) + B;
  for (int32_t k = 1; k <= 10 && std::fabs(u) <= 1e-4; ++k) {
    X = 1.01 * X;
    u = A * std::log10(X) + B;
  }
  return std::fabs(u) <= 1e-4 ? 10.0 : u;
}
}  // namespace detail

bool gas_ahead_of_film(double VG, double VL) noexcept { return VL * (VG - VL) > 0.0; }

double film_share(double VG, double VL, double E) noexcept {
  return gas_ahead_of_film(VG, VL) ? 1.0 - E * VL / VG : 1.0 - E;
}

double core_reynolds(double D, double RHOG, double RHOL, double MUG, double VG, double VL, double E) noexcept {
  return D * (RHOG * std::fabs(VG - VL) + RHOL * std::fabs(VL) * E) / MUG;
}

InterfaceFriction STRAT_INTERFACE_FRICTION(double HDK, double REC, double DELTA, double VG, double VL) noexcept {
  InterfaceFriction r{};
  const bool ahead = gas_ahead_of_film(VG, VL);
  const double u = VG >= VL ? VL : -VL;  // liquid speed in the direction the gas moves relative to it
  double A, B;
  if (u <= 1.0) {
    A = 3.04;
    B = -16.16;
  } else if (u >= 5.0) {
    A = 6.33;
    B = -37.89;
  } else {
    const double t = (5.0 - u) / 4.0;
    const double w = t * t * (3.0 - 2.0 * t);
    A = 3.04 * w + 6.33 * (1.0 - w);
    B = -16.16 * w - 37.89 * (1.0 - w);
  }
  r.REC = lesser(greater(REC, 100.0), 1e6);
  r.DELTA = greater(DELTA, 0.001);
  double X = 4.0 * r.REC / r.DELTA * lesser(0.00258 / (HDK * HDK), 1.0);
  if (ahead) X = greater(X, 1.8e6);
  const double up = detail::log_law_velocity(A, B, X);
  r.F = 2.0 * lesser(greater(1.0 / (up * up), 0.005), greater(1.2, 23.532 * HDK));
  return r;
}

}  // namespace vtd::prep::closure
