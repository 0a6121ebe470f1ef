#include "prep/closure/interfacial_drag3.h"

#include <cmath>

#include "prep/closure/friction.h"
#include "prep/closure/stratified.h"

namespace vtd::prep::closure {

namespace {

/// Film law (a, b) of the log law a log10(X) + b by the liquid speed in the gas direction:
/// (3.04, -16.16) up to 1 m/s, (6.33, -37.89) from 5 m/s, a smooth blend between.
void film_law(double VG, double VL, double& a, double& b) noexcept {
  const double u = VG >= 0.0 ? VL : -VL;
  if (VG >= 0.0 ? u <= 1.0 : u < 1.0) {
    a = 3.04;
    b = -16.16;
  } else if (u >= 5.0) {
    a = 6.33;
    b = -37.89;
  } else {
    const double s = (5.0 - u) / 4.0;
    const double p = (3.0 - 2.0 * s) * s * s;
    a = 3.04 * p + 6.33 * (1.0 - p);
    b = -16.16 * p - 37.89 * (1.0 - p);
  }
}

}  // namespace

InterfacialDrag3 INTERFACIAL_DRAG3(const InterfacialDrag3In& in) noexcept {
  InterfacialDrag3 r{};
  const double ag = in.ALPG;
  const double rl = in.RHOL, rg = in.RHOG, sig = in.SIG;
  const double dv = lesser(100.0, greater(0.1, std::fabs(in.VG - in.VL)));
  const double al = clamped(1.0 - ag, 1e-6, 0.999999);

  const double a = lesser(0.75, greater(0.5, ag));
  const double W = (7.0 - 8.0 * a) * (4.0 * a - 2.0) * (4.0 * a - 2.0);

  if (ag < 0.75) {
    double u = dv;
    if (ag > 0.5) {
      const double q = ag < 0.55 ? (23.0 - 40.0 * ag) * (20.0 * ag - 10.0) * (20.0 * ag - 10.0) : 1.0;
      u = 2.33 * q * std::pow(greater(0.001, rl - rg) * 7.5 * sig / (rl * rl), 0.25) + (1.0 - q) * dv;
    }
    u = greater(1e-6, u);
    const double gm = std::fabs(al * rl * in.VL + ag * rg * in.VG);
    double x = lesser(1.0, 2.0 * ag);
    if (gm > 2000.0) x *= std::exp(-(gm - 2000.0) / 700.0);
    const double rr = lesser(1.0, greater(0.0, 1.0 - std::exp(-0.0465 * x * x * x)));
    const double d = 7.5 * sig / (u * u * rl);
    const double dp = greater(1e-4, lesser(d, in.D) * (1.0 - rr) + in.D * rr);
    const double re = u * rl * dp / in.MUL;
    r.Cb = rl * sphere_drag_coefficient(re) / dp;
  }

  if (ag >= 0.5) {
    const double t = 4.0 * greater(0.001, rl - rg) * sig;
    const double ue = lesser(rg, t) >= 0.0 ? 2.33 * std::sqrt(std::sqrt(t) / rg) : 0.0;
    const double vg = std::fabs(in.VG);
    const double e = vg > ue ? 1.0 - std::exp(-0.23 * (vg - ue)) : 0.0;
    const double ep = greater(1e-4, lesser(1.0, e));
    r.EPRIME = ep;
    const double de = greater(1e-5, 4.0 * sig / (dv * dv * rg));
    const double ree = dv * rg * de / in.MUG;
    const double cde = ree > 0.1 ? 12.0 / ree * (1.0 + 0.15 * std::pow(ree, 0.687)) : 120.0;
    double af = in.VG > 1e-9 ? (1.0 - ep * in.VL / in.VG) * al : (1.0 - ep) * al;
    af = lesser(al, af);
    double fa, fb;
    film_law(in.VG, in.VL, fa, fb);
    const double rec = lesser(1e6, greater(100.0, (rg * in.VG + rl * in.VL * ep) * in.D / in.MUG));
    double X = 4.0 * rec / greater(0.001, af) * lesser(1.0, 0.00258 / (in.D * in.D));
    if (in.VG * in.VL > 0.0) X = greater(X, 1.8e6);
    const double y = detail::log_law_velocity(fa, fb, X);
    const double fi = lesser(greater(0.005, 1.0 / (y * y)), greater(1.2, 23.532 * in.D));
    const double delta = greater(0.0, 1.0 - 0.00102 / in.D);
    r.Ca = rg * (ep * greater(0.22, cde) / de + (1.0 - ep) * 2.0 * fi / (in.D * (1.0 - lesser(ag, delta))));
  }
  r.W = ag >= 0.75 ? 1.0 : W;

  if (ag < 0.25) {
    r.REGFLG5 = FLAG_SET;
  } else if (ag < 0.5) {
    r.REGFLG3 = FLAG_SET;
  } else if (ag < 0.75) {
    r.REGFLG3 = FLAG_SET;
    r.REGFLG4 = FLAG_SET;
  } else {
    r.REGFLG4 = FLAG_SET;
  }
  return r;
}

}  // namespace vtd::prep::closure
