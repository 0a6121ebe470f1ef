// Two-field interfacial closure and flow regime (see interfacial2.h).
#include "prep/closure/interfacial2.h"

#include <cmath>

#include "prep/closure/friction.h"
#include "prep/closure/stratified.h"

namespace vtd::prep::closure {

namespace {
// Work values of one face: the dispersed and separated coefficients before the regime
// weights, the stratified weight, coefficient and level term, and the separated weight.
struct Work {
  double cb = 0.0, ca = 0.0;
  double ws = 0.0, cs = 0.0, lev = 0.0;
  double w = 0.0;
};

// Void that decides the regime: the smaller side void; on a face inclined by 0.3 or more
// (sine) the lower side's when that side holds more gas; the face average at the end
// towards a BREAK.
double separation_void(const TwoFieldFace& f) noexcept {
  if (f.break_end) return greater(f.ABAR, 1e-6);
  double a = greater(lesser(f.ALPL, f.ALPR), 1e-6);
  if (f.GRAV >= 0.3 && f.ALPL > f.ALPR) a = f.ALPL;
  if (f.GRAV <= -0.3 && f.ALPR > f.ALPL) a = f.ALPR;
  return a;
}

// Steep face: bubbles below a void of 0.5, slug between 0.5 and 0.75, annular above.
void steep_face(const TwoFieldFace& f, double a, double ap, double us0, Work& k, TwoFieldClosure& r) noexcept {
  r.REGFLG(6) = FLAG_SET;
  double wi = 0.0;
  if (a < 0.75) {
    wi = a <= 0.5 ? 0.0 : (4.0 * a - 2.0) * (4.0 * a - 2.0) * (7.0 - 8.0 * a);
    double ub = us0;
    if (a > 0.5) {
      const double w5 = a < 0.55 ? (20.0 * a - 10.0) * (20.0 * a - 10.0) * (23.0 - 40.0 * a) : 1.0;
      const double rise = 2.33 * std::pow(7.5 * f.SIGD * greater(f.RHOL - f.RHOG, 0.001) / (f.RHOL * f.RHOL), 0.25);
      ub = w5 * rise + (1.0 - w5) * us0;
    }
    // Bubble size: the stable size, growing to the pipe diameter as the gas share rises
    // (damped at high mass flux).
    const double G = std::fabs(f.VV2 * f.ALPGD * f.RHOG + f.VL2 * (1.0 - f.ALPGD) * f.RHOL);
    double x = lesser(2.0 * a, 1.0);
    if (G > 2000.0) x = x * std::exp((G - 2000.0) / (-700.0));
    const double wd = clamped(1.0 - std::exp(-0.0465 * x * x * x), 0.0, 1.0);
    const double d = greater(lesser(7.5 * f.SIGD / (f.RHOL * ub * ub), f.HD) * (1.0 - wd) + wd * f.HD, 1e-4);
    k.cb = BUBBLE_DRAG(f.RHOL, ub, f.MULD, d).c;
    if (a < 0.25) {
      r.REGFLG(5) = FLAG_SET;
    } else {
      r.REGFLG(3) = FLAG_SET;
    }
    if (a <= 0.5) {
      k.w = 0.0;
      return;
    }
  }

  // Slug body or annular core: droplets and the film interface.
  r.REGFLG(4) = FLAG_SET;
  const double uv = std::fabs(f.VV1);
  const double t = 4.0 * f.SIGD * greater(f.RHOL - f.RHOG, 0.001);
  const double ue = (t < 0.0 || f.RHOG < 0.0) ? 0.0 : 2.33 * std::sqrt(std::sqrt(t) / f.RHOG);
  const double E = ue < uv ? 1.0 - std::exp(-0.23 * (uv - ue)) : 0.0;
  const double E1 = greater(lesser(E, 1.0), 1e-4);
  const double dd = greater(4.0 * f.SIGD / (f.RHOG * us0 * us0), 1e-5);
  const double Red = f.RHOG * us0 * dd / f.MUGD;
  const double Cdd = Red > 0.1 ? 12.0 / Red * (1.0 + 0.15 * std::pow(Red, 0.687)) : 120.0;
  const double Rec = core_reynolds(f.HD, f.RHOG, f.RHOL, f.MUGD, f.VV1, f.VL1, E1);
  const double q = film_share(f.VV1, f.VL1, E1);
  const double delta = greater(lesser(q * (1.0 - ap), 1.0 - ap), 0.001);
  const double fi = STRAT_INTERFACE_FRICTION(f.HD, Rec, delta, f.VV1, f.VL1).F;
  const double alpha_c = lesser(greater(0.0, 1.0 - 0.00102 / f.HD), ap);
  const double fi1 = fi / ((1.0 - alpha_c) * f.HD);
  k.ca = (E1 * greater(Cdd, 0.22) / dd + (1.0 - E1) * fi1) * f.RHOG;
  if (f.FIFG < 0.0) k.ca = k.ca * std::fabs(f.FIFG);
  if (a >= 0.75) wi = 1.0;
  k.w = wi;
}

// Flat face: a stratified layer where Kelvin-Helmholtz allows it, blended with the bubble
// and annular closures.
void flat_face(const TwoFieldFace& f, double a, double ap, double us0, Work& k, TwoFieldClosure& r) noexcept {
  const double cos_theta = std::sqrt(1.0 - f.GRAV * f.GRAV);
  const double D = layer_diameter(f.DL, f.DR, std::fabs(f.GRAVL), std::fabs(f.GRAVR));
  const double h = STRAT_LEVEL_HEIGHT(f.ABAR, D);
  if (f.NSTREAM > 0) {
    r.HLEV = h;
    r.HLEV_written = true;
  }

  double fwall_s = r.FWALL;
  double fwann_s = r.FWANN;
  if (0.001 * D < h && h < 0.999 * D) {
    const double Si = 2.0 * std::sqrt((D - h) * h);
    if (f.NSTREAM > 0) {
      r.SCHORD = Si;
      r.SCHORD_written = true;
    }
    double Uc = (1.0 - h / D) * std::sqrt(cos_theta * GRAVITY * ap * f.FA * greater(f.RHOL - f.RHOG, 0.001) / (Si * f.RHOG));
    if (f.SIM_MODE == 2) Uc = 0.0;
    if (std::fabs(f.VL1) > 0.0 && std::fabs(f.VV1) < 2.0 * Uc && f.SIM_MODE != 2) {
      LevelGradientState s;
      s.AG0 = std::fabs(f.GRAV);
      s.AGL = std::fabs(f.GRAVL);
      s.AGR = std::fabs(f.GRAVR);
      s.ABAR = f.ABAR;
      s.AL = f.ALPL;
      s.AR = f.ALPR;
      s.AP = ap;
      s.VL1 = f.VL1;
      s.VV1 = f.VV1;
      s.DL = f.DL;
      s.DR = f.DR;
      s.DXL = f.DXL;
      s.DXR = f.DXR;
      s.GL = f.GRAVL;
      s.GR = f.GRAVR;
      s.COST = cos_theta;
      s.R = f.R;
      s.RHOL = f.RHOL;
      s.RHOG = f.RHOG;
      s.UC = Uc;
      s.MUL = f.MULD;
      s.MUG = f.MUGD;
      s.NFFK = f.NFF;
      s.FRICK = f.FRIC;
      s.FAK = f.FA;
      s.SIM_MODE = f.SIM_MODE;
      s.DELT = f.DELT;
      s.FIFG = f.FIFG;
      const LevelGradient g = LEVEL_GRADIENT2(s, h);
      k.lev = g.LEV;
      k.ws = g.WS;
      k.cs = g.CS;
      fwall_s = g.FWL;
      fwann_s = g.FWG;
      if (g.REGFLG2 != 0) r.REGFLG(2) = g.REGFLG2;
      if (g.REGFLG7 != 0) r.REGFLG(7) = g.REGFLG7;
    }
  }

  const double a1 = clamped(a, 0.4, 0.6);
  const double wa = (5.0 * a1 - 2.0) * (5.0 * a1 - 2.0) * (7.0 - 10.0 * a1);
  if (a < 0.6 && k.ws < 1.0) {
    const BubbleDrag b = BUBBLE_DRAG(f.RHOL, us0, f.MULD, f.HD);
    k.cb = b.c;
    r.REGFLG(3) = b.REGFLG3;
  }
  if (a > 0.4 && k.ws < 1.0) {
    const AnnularFilm an = ANNULAR_FILM_FRICTION(r.FWALL, r.FWANN, ap, std::fabs(f.VL1), std::fabs(f.VV1), D, f.SIGD,
                                                 f.RHOL, f.RHOG, f.MULD, f.MUGD, f.NFF, f.FA, f.FRIC, wa);
    k.ca = an.ci;
    r.FWALL = an.FWALL;
    r.FWANN = an.FWANN;
    r.REGFLG(4) = an.REGFLG4;
  }

  k.cb = k.ws * k.cs / greater(ap, 1e-4) + (1.0 - k.ws) * k.cb;
  k.ca = k.ws * k.cs / greater(1.0 - ap, 1e-4) + (1.0 - k.ws) * k.ca / greater(1.0 - ap, 0.1);
  if (f.NFF != 0) {
    r.FWANN = fwann_s * k.ws + r.FWANN * (1.0 - k.ws);
    r.FWALL = fwall_s * k.ws + r.FWALL * (1.0 - k.ws);
  }
  k.w = wa;
}

// The closure of a face state. On a face closed to one phase (Closed) the coefficients are
// taken at `share` of the closure's values, and nothing else of the face is the closure's:
// its friction words stay, and no regime, level or layer geometry is written.
template <bool Closed>
TwoFieldClosure face_closure(const TwoFieldFace& f, double share) noexcept {
  TwoFieldClosure r;
  r.FWALL = f.FWALL;
  r.FWANN = f.FWANN;
  const double us0 = lesser(greater(std::fabs(f.VV2 - f.VL2), 0.1), 100.0);
  const double a = separation_void(f);
  r.regime_written = !Closed;
  const double ap = lesser(greater(f.ABAR, 1e-6), 0.999999);

  Work k;
  if (std::fabs(f.GRAV) > STEEP_SINE) {
    steep_face(f, a, ap, us0, k, r);
  } else {
    flat_face(f, a, ap, us0, k, r);
  }

  // Regime weights, then relaxation against the previous coefficients: a coefficient falls
  // by at most 60 % per preparation and rises to at most twice the larger previous one
  // (for the dispersed one, or a neighbouring face's value).
  double qdis = k.cb * (1.0 - k.w);
  double qsep = k.ca * k.w;
  if constexpr (Closed) {
    qdis *= share;
    qsep *= share;
  }
  r.FMOUT(1) = k.ws;
  r.FMOUT(2) = k.w;
  r.FMOUT(3) = k.lev;
  const double psep = f.CIFN1;
  const double pdis = f.CIFN2;
  const double phi = f.RHOG / f.HD;
  if (std::fabs(pdis) > 1e-6 * greater(qdis, phi) || std::fabs(psep) > 1e-6 * greater(qsep, phi)) {
    const double M = 2.0 * greater(psep, pdis);
    const double qnb = greater(f.CIFN2L, f.CIFN2R);
    r.CIFN(2) = greater(0.4 * pdis, lesser(0.7 * qdis + RELAX_OLD * pdis, greater(M, qnb)));
    r.CIFN(1) = greater(0.4 * psep, lesser(0.7 * qsep + RELAX_OLD * psep, M));
  } else {
    r.CIFN(1) = qsep;
    r.CIFN(2) = qdis;
  }
  if constexpr (Closed) {
    r.FWALL = f.FWALL;
    r.FWANN = f.FWANN;
    r.HLEV_written = r.SCHORD_written = false;
  }
  return r;
}
}  // namespace

TwoFieldClosure two_field_interfacial_closure(const TwoFieldFace& f) noexcept {
  if (f.FWALL >= BLOCKED_FRICTION || f.FWANN >= BLOCKED_FRICTION) {
    // A face closed to one phase: the drag of the phase coming in on the share of the line
    // that stands in its way (none where it is drawn from the vessel).
    if (f.standing_share > 0.0) return face_closure<true>(f, f.standing_share);
    TwoFieldClosure r;
    r.FWALL = f.FWALL;
    r.FWANN = f.FWANN;
    r.CIFN(1) = 0.0;
    r.CIFN(2) = 0.0;
    return r;
  }
  return face_closure<false>(f, 1.0);
}

}  // namespace vtd::prep::closure
