/*
 * Computes the gas-liquid interfacial drag of the non-stratified share of a three-phase face. A
 * bubble coefficient is computed below a void of 0.75, an annular coefficient (droplet drag plus
 * film friction) from 0.5, and both between the two. W weights the annular part; the regime flags
 * follow the raw gas fraction.
 */
#include "prep/closure/interfacial_drag3.h"

#include <cmath>

#include "prep/closure/friction.h"
#include "prep/closure/stratified.h"

namespace vtd::prep::closure {

InterfacialDrag3 INTERFACIAL_DRAG3(const InterfacialDrag3In& in) noexcept {
  InterfacialDrag3 r{};
  const double ag = in.ALPG;
  const double rl = in.RHOL, rg = in.RHOG, sig = in.SIG;
  // Slip is clamped to [0.1, 100] m/s, so the droplet size below never divides by zero.
  const double dv = lesser(100.0, greater(0.1, std::fabs(in.VG - in.VL)));
  const double al = clamped(1.0 - ag, 1e-6, 0.999999);

  const double a = lesser(0.75, greater(0.5, ag));
  // Smoothstep on the clamped void: 0 at 0.5, 0.5 at 0.625, 1 at 0.75 and above.
  const double W = (7.0 - 8.0 * a) * (4.0 * a - 2.0) * (4.0 * a - 2.0);

  if (ag < 0.75) {
    double u = dv;
    if (ag > 0.5) {
      // Rise-speed weight: 0 at a void of 0.5, 1 from 0.55.
      const double q = ag < 0.55 ? (23.0 - 40.0 * ag) * (20.0 * ag - 10.0) * (20.0 * ag - 10.0) : 1.0;
      u = 2.33 * q * std::pow(greater(0.001, rl - rg) * 7.5 * sig / (rl * rl), 0.25) + (1.0 - q) * dv;
    }
    u = greater(1e-6, u);
    const double gm = std::fabs(al * rl * in.VL + ag * rg * in.VG);
    double x = lesser(1.0, 2.0 * ag);
    // Damps the void share at high mass flux; for example, gm = 2700 scales x by e^-1.
    if (gm > 2000.0) x *= std::exp(-(gm - 2000.0) / 700.0);
    const double rr = lesser(1.0, greater(0.0, 1.0 - std::exp(-0.0465 * x * x * x)));
    const double d = 7.5 * sig / (u * u * rl);
    // Stable bubble size capped by the diameter, blended towards the diameter by rr, with a floor
    // of 1e-4 m.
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
    // The film's friction, as on a two-phase face: the film holds the liquid the droplets
    // leave, and the core shears it with the gas speed relative to the film, so a stagnant
    // or turning gas over a moving film changes the coefficient smoothly.
    const double af = film_share(in.VG, in.VL, ep) * al;
    const double rec = core_reynolds(in.D, rg, rl, in.MUG, in.VG, in.VL, ep);
    const double fi = STRAT_INTERFACE_FRICTION(in.D, rec, af, in.VG, in.VL).F;
    const double delta = greater(0.0, 1.0 - 0.00102 / in.D);
    // Capping ag at delta keeps the core term's divisor at least 0.00102 / D.
    r.Ca = rg * (ep * greater(0.22, cde) / de + (1.0 - ep) * fi / (in.D * (1.0 - lesser(ag, delta))));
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
