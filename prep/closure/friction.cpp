// Friction and drag closures (see friction.h for the laws, units and sources).
#include "prep/closure/friction.h"

#include <cmath>

#include "prep/closure/oil_water.h"

namespace vtd::prep::closure {

namespace {
constexpr double LN10 = 2.302585092994046;
constexpr int32_t NEWTON_EVALUATIONS = 20;
constexpr double NEWTON_TOLERANCE = 1e-10;

// Root of 11.5 log10(x) - x/y = 0 by Newton's method from x0, the derivative's 1/y given
// as inv_y. Returns false when 20 evaluations leave |F| >= 1e-10 (or F is NaN).
bool log_law_root(double x0, double y, double inv_y, double& x) noexcept {
  x = x0;
  for (int32_t k = 1; k <= NEWTON_EVALUATIONS; ++k) {
    const double F = WaveBlend::LOG_SLOPE * std::log10(x) - x / y;
    if (std::fabs(F) < NEWTON_TOLERANCE) return true;
    x = x - F / (WaveBlend::LOG_SLOPE / (LN10 * x) - inv_y);
  }
  return false;
}

WaveBlend solve_wave_blend() noexcept {
  WaveBlend b{};
  log_law_root(WaveBlend::X0, WaveBlend::C, WaveBlend::INV_C, b.x);  // converges in a few steps
  b.t = lesser(2.0 * (WaveBlend::C / b.x) * (WaveBlend::C / b.x), WaveBlend::F_MAX);
  b.u = b.t - WaveBlend::F_MAX;
  b.v = 2.0 * b.t / ((1.0 - WaveBlend::SHAPE / std::sqrt(0.5 * b.t)) * WaveBlend::C);
  b.yA = WaveBlend::C - 2.0 * b.u / b.v;
  return b;
}
}  // namespace

double fanning_turbulent(double Re, double rr) noexcept {
  const double l = std::log10(rr / 3.715 + 15.0 / Re);
  return 0.0625 / (l * l);
}

double FANNING_FRICTION(double Re, double rr) noexcept {
  if (Re >= 5000.0) return fanning_turbulent(Re, rr);
  if (Re >= 500.0) {
    const double s = ((Re - 500.0) / 4500.0) * ((Re - 500.0) / 4500.0);
    const double W = s * s * s;
    return (1.0 - W) * (0.032 - 5.25e-6 * (Re - 500.0)) + W * fanning_turbulent(Re, rr);
  }
  return 0.032;  // laminar plateau; also a Reynolds number that is not a number
}

// Coefficients of the level polynomial P(a), highest power first (Horner form).
constexpr double LEVEL_P4 = -11.631, LEVEL_P3 = 29.07746, LEVEL_P2 = -26.0088, LEVEL_P1 = 9.935722,
                 LEVEL_P0 = -2.37341;

double STRAT_LEVEL_HEIGHT(double a, double q) noexcept {
  a = greater(lesser(a, 0.999999999999), 1e-12);
  const double b = 1.0 - a;
  if (b < 0.001 || a < 0.001) return b * q;
  const double P = (((LEVEL_P4 * a + LEVEL_P3) * a + LEVEL_P2) * a + LEVEL_P1) * a + LEVEL_P0;
  return (1.0 + a * P) * q;
}

double sphere_drag_coefficient(double Re) noexcept {
  if (Re > 2.0 && Re < 989.0) return 13.5 / Re * (1.0 + 0.15 * std::pow(Re, 0.687));
  if (Re >= 989.0) return 0.2475;
  return 135.0;
}

BubbleDrag BUBBLE_DRAG(double rho, double u, double mu, double D) noexcept {
  const double Re = rho * u * D / mu;
  return {sphere_drag_coefficient(Re) * rho / D, FLAG_SET};
}

AnnularFilm ANNULAR_FILM_FRICTION(double fwall, double fwann, double alpha_g, double VL, double VG, double D,
                                  double sigma, double rho_l, double rho_g, double mu_l, double mu_g, int32_t nff,
                                  double A, double fric, double w) noexcept {
  AnnularFilm r{0.0, fwall, fwann, FLAG_SET};
  const double eps = nff >= 2 ? fric : 0.0;

  // Entrainment onset and entrained fraction of the liquid.
  const double t = 4.0 * sigma * greater(0.001, rho_l - rho_g);
  const double uE = lesser(rho_g, t) >= 0.0 ? 2.33 * std::sqrt(std::sqrt(t) / rho_g) : 0.0;
  double E = VG > uE ? 1.0 - std::exp(-0.23 * (VG - uE)) : 0.0;
  E = lesser(1.0, greater(1e-4, E));

  // Film fraction of the pipe, film thickness and the gas core.
  const double alpha_l = 1.0 - alpha_g;
  double alpha_f = VG > 1e-9 ? (1.0 - E * VL / VG) * alpha_l : (1.0 - E) * alpha_l;
  alpha_f = greater(0.001, lesser(alpha_l, alpha_f));
  const double Rec = (VG * rho_g + VL * E * rho_l) * D / mu_g;
  const double fc = FANNING_FRICTION(Rec, 0.0);
  const double rc = (D / 2.0) * std::sqrt(1.0 - alpha_f);
  const double delta = D / 2.0 - rc;
  r.ci = (1.0 + 360.0 * delta / D) * fc * 0.5 * rho_g * (TWO_PI_ENGINE * rc) / A;

  // Option 3: the film's own wall friction replaces part of the single-phase words.
  if (nff == 3) {
    const double GF = VL * (1.0 - alpha_g) * rho_l * (1.0 - E);
    if (GF > 1e-6) {
      const double ReF = 0.25 * GF * D / mu_l;
      double fF;
      if (ReF < 200.0) {
        fF = 16.0 / ReF;
      } else if (ReF < 8000.0) {
        fF = 143.38 * std::pow(std::log(ReF), -4.5) + 0.001069;
      } else {
        fF = fanning_turbulent(ReF, eps);
      }
      // The factor belongs to the film's own flow: its shear acts on the wall at the
      // film's velocity, GF / (rho_l alpha_f), while FWALL drags the whole liquid at VL.
      // So the word takes the film's share of the liquid velocity, squared. Taken at the
      // whole liquid's velocity, a film all but stripped into droplets (E near 1: dense
      // gas, or a liquid near the gas density) had a vanishing Reynolds number and a
      // laminar factor 16/Re_F without bound, and the wall held the liquid, and through
      // the interfacial drag the gas, against any pressure difference.
      const double share = GF / (rho_l * alpha_f * VL);
      r.FWALL = fwall * (1.0 - w) + w * 2.0 * fF * share * share;
      r.FWANN = (1.0 - w) * fwann;
    }
  }
  return r;
}

const WaveBlend& wave_blend() noexcept {
  static const WaveBlend blend = solve_wave_blend();
  return blend;
}

double wavy_interfacial_factor(double y, double not_converged) noexcept {
  const WaveBlend& b = wave_blend();
  if (y <= b.yA) return WaveBlend::F_MAX;
  if (y <= WaveBlend::C) return WaveBlend::F_MAX + 0.25 * b.v * b.v / b.u * (y - b.yA) * (y - b.yA);
  double x;
  if (!log_law_root(WaveBlend::LOG_SLOPE * y, y, 1.0 / y, x)) return not_converged;
  return lesser(2.0 * (y / x) * (y / x), WaveBlend::F_MAX);
}

WaveFriction WAVE_FRICTION(double rho_g, double rho_l, double uG, double fi, double fwg, double Si, double SG,
                           double DhG) noexcept {
  WaveFriction r{};
  const double K = WaveBlend::K_COEFF * rho_g / greater(rho_l - rho_g, 1e-6) * WaveBlend::K_SHARE * Si /
                   (GRAVITY * greater(1e-8, SG + Si));
  r.DhG = greater(1e-8, DhG);
  r.uG = greater(0.001, uG);
  const double y = WaveBlend::Y_SCALE * std::sqrt(0.5 * r.DhG / K) / r.uG;
  const double F0 = wavy_interfacial_factor(y, fi);
  r.fi = lesser(greater(F0, fwg), 6.0 * fwg);
  return r;
}

OwDispersion OW_DISPERSION(double hL, double alpha_g, double alpha_o, double uO, double uG, double uW, double rho_o,
                           double rho_g, double rho_w, double D, double mu_o, double mu_w, int32_t OW_MIX_OPT,
                           int32_t OW_VISC_OPT, double INVERSION_CUT) noexcept {
  const double alpha_w = 1.0 - alpha_g - alpha_o;
  const double UsO = uO * alpha_o;
  const double UsG = uG * alpha_g;
  const double UsW = uW * alpha_w;
  if (std::fabs(UsG) < 0.001 || std::fabs(UsO) < 0.001) return {FLAG_SET, 0.0};

  // Liquid mixture and its turbulent dissipation per unit mass.
  const double Um = 1.35 * (UsO + UsG + UsW);
  const double c = UsW / (UsO + UsW);
  const double rho_l = c * rho_w + (1.0 - c) * rho_o;
  const double mu_l =
      OW_VISC_OPT == 2 ? dispersion_viscosity(c, mu_o, mu_w, INVERSION_CUT) : c * mu_w + (1.0 - c) * mu_o;
  const double Rem = rho_l * Um * D / mu_l;
  const double f = 0.079 * std::pow(Rem, -0.25);
  const double eps = Um * (2.0 * f * rho_l * Um * Um / D) / rho_l;

  // Largest stable drop and its settling speed.
  const double dmax = 0.725 * std::pow(0.03 / rho_w, 0.6) * std::pow(eps, -0.4);
  const double vs = 0.5 * (rho_w - rho_o) * dmax * dmax * GRAVITY / (18.0 * mu_l);

  // Mixing rate, and settling time over mixing time.
  const double R = OW_MIX_OPT == 1
                       ? 0.305 * rho_g * uG / (rho_l * (1.0 - hL / D) * D)
                       : 2.74 * greater(0.025, std::fabs(uG - uO - uW)) * (hL / D) / (3600.0 * D * (1.0 - hL / D));
  const double Z = (1.0 / R) / (hL / (2.0 * vs));
  return {Z <= 1.0 ? 0 : FLAG_SET, lesser(1.0, greater(0.0, (4.0 - 2.0 * Z) / 3.0))};
}

int32_t STRAT_STABILITY(double hL, double alpha_g, double alpha_o, double uO, double uG, double uW, double cos_theta,
                        double rho_o, double rho_g, double rho_w, double D, int32_t sep) noexcept {
  double drho;
  if ((sep & 1) != 0) {
    drho = greater(rho_o - rho_g, 0.001);
  } else {
    const double alpha_w = 1.0 - alpha_g - alpha_o;
    const double c = alpha_w * uW / (alpha_o * uO + alpha_w * uW);
    drho = greater(c * rho_w + (1.0 - c) * rho_o - rho_g, 0.001);
  }
  double Uc = 0.001;
  if (!(cos_theta < 0.7)) {
    const double A = QUARTER_PI_ENGINE * D * D;
    const double Si = std::sqrt(D * D - (2.0 * hL - D) * (2.0 * hL - D));
    Uc = (1.0 - hL / D) * std::sqrt(drho * GRAVITY * cos_theta * alpha_g * A / (rho_g * Si));
  }
  return uG / Uc < 2.0 ? 0 : FLAG_SET;
}

double LAYER_RATIO3(double alpha_g, double alpha_o, double uO, double uG, double uW, double mu_o, double mu_g,
                    double mu_w) noexcept {
  const double e = 1.0 - alpha_g;
  const double f = e - alpha_o;  // water fraction
  const double g = mu_o / mu_w;
  const double h = mu_g / mu_w;
  const double m = mu_g / mu_o;
  const double l = e - 1.0;
  const double H = ((f * f * g + (2.0 * f + alpha_o) * alpha_o) * h + (1.0 + f + alpha_o) * g * (1.0 - f - alpha_o)) /
                   (2.0 * ((f * h + (1.0 - f - alpha_o)) * g + h * alpha_o));
  const double q = uG * alpha_g / (uO * alpha_o + uW * f);
  const double N = std::fabs(6.0 * (f + H) / (f * f * (f + 3.0 * H)));
  const double M = std::fabs(6.0 * m * q * (e * e * (1.0 - m) - 1.0) / (l * l * (l * l - m * e * (e - 4.0)))) *
                   (q + 1.0) * g;
  return lesser(1.0, N / M);  // 0/0 and Inf/Inf give 1
}

}  // namespace vtd::prep::closure
