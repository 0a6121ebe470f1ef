/*
 * Evaluates the heat-transfer correlations declared in wall_htc.h: H takes the larger of the
 * laminar floor and DB, DB scales the Dittus-Boelter law by ROUGH_ENHANCEMENT, and NAT gives the
 * gas's natural convection on its own.
 */
#include "prep/closure/wall_htc.h"

#include <cmath>

#include "prep/closure/common.h"

namespace vtd::prep::closure {

double ROUGH_ENHANCEMENT(double Re, double rr, int32_t nff) noexcept {
  if (nff < 2) return 1.0;
  const double a = 15.0 / Re;
  const double r = std::log10(a) / std::log10(a + rr / 3.715);
  return r * r;
}

double DB(double k, double L, double Re, double Pr, double n, double rr, int32_t nff) noexcept {
  // The negated test also returns 0 for a NaN Re, which a plain Re < DB_MIN_REYNOLDS would let
  // through to the powers.
  if (!(Re >= DB_MIN_REYNOLDS)) return 0.0;
  return 0.023 * (k / L) * std::pow(Re, 0.8) * std::pow(Pr, n) * ROUGH_ENHANCEMENT(Re, rr, nff);
}

double H(double k, double L, double Re, double Pr, double n, double rr, int32_t nff) noexcept {
  return fmax_inline(NU_LAMINAR * k / L, DB(k, L, Re, Pr, n, rr, nff));
}

double NAT(double thkv, double cpv, double visv, double rov, double two, double tv, bool cooldown) noexcept {
  if (cooldown) return 0.0;
  const double pr = cpv * visv / thkv;
  const double grpr = pr * GRAVITY * rov * rov * std::fabs(two - tv) / (visv * visv * (tv + 273.15));
  return 0.13 * thkv * std::pow(grpr, 0.333);
}

}  // namespace vtd::prep::closure
