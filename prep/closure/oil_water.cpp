// Oil-water mixing (see oil_water.h).
#include "prep/closure/oil_water.h"

#include <cmath>

namespace vtd::prep::closure {

namespace {
// |v| raised to at least 1.1e-10, with the sign of v (0 counts as positive).
double guarded_speed(double v) noexcept { return with_sign_of(greater(TINY_SPEED, std::fabs(v)), v); }
}  // namespace

double dispersion_viscosity(double c, double mu_o, double mu_w, double INVERSION_CUT) noexcept {
  const double lo = greater(0.0, 0.99 * INVERSION_CUT);
  const double hi = lesser(1.0, 1.01 * INVERSION_CUT);
  if (c > hi) return mu_w / pow_2_5(c);            // water continuous
  if (c < lo || !(hi > lo)) return mu_o / pow_2_5(1.0 - c);  // oil continuous, or a band of zero width
  const double t = (c - lo) / (hi - lo);
  double mu = 0.0;
  if (t != 1.0) mu += (1.0 - t) * mu_o / pow_2_5(1.0 - c);
  if (t != 0.0) mu += t * mu_w / pow_2_5(c);
  return mu;
}

OilWater OIL_WATER_MIX(double rho_o, double rho_w, double mu_o, double mu_w, double alpha_g, double alpha_o,
                       double vO, double vW, double c, double w, int32_t OW_VISC_OPT, double INVERSION_CUT) noexcept {
  OilWater r{rho_o, rho_w, mu_o, mu_w, vO, vW, w};
  const double rho_m = c * rho_w + (1.0 - c) * rho_o;
  const double vO1 = guarded_speed(vO);
  const double vW1 = guarded_speed(vW);
  const double alpha_l = 1.0 - alpha_g;
  if (std::fabs(alpha_l) < TINY_SPEED) {
    r.vO = r.vW = c * vW1 + (1.0 - c) * vO1;
    r.mu_o = r.mu_w = c * mu_w + (1.0 - c) * mu_o;
    return r;
  }

  // Both liquids move towards the mass-weighted liquid velocity, each keeping its momentum flux.
  const double vm = ((alpha_l - alpha_o) * rho_w * vW1 + alpha_o * rho_o * vO1) / (alpha_l * rho_m);
  const double Vo = guarded_speed(vO1 * (1.0 - w) + vm * w);
  r.rho_o = (rho_o * vO1 * (1.0 - w) + rho_m * vm * w) / Vo;
  r.vO = Vo;
  const double Vw = guarded_speed(vW1 * (1.0 - w) + vm * w);
  r.rho_w = (rho_w * vW1 * (1.0 - w) + rho_m * vm * w) / Vw;
  r.vW = Vw;

  if (OW_VISC_OPT == 1) r.w = 0.0;
  if (OW_VISC_OPT == 2) r.w = 1.0;
  const double mu_d = dispersion_viscosity(c, mu_o, mu_w, INVERSION_CUT);
  r.mu_o = r.mu_w = r.w * mu_d + (1.0 - r.w) * (c * mu_w + (1.0 - c) * mu_o);
  return r;
}

}  // namespace vtd::prep::closure
