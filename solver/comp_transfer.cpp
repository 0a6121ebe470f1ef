/*
 * Computes a cell's gas-liquid interfacial area AINT and, when NSTREAM is 2, per-component
 * liquid-to-gas rates in CONCWORK. COMP_MASS_TRANSFER packs the cell into CellData and each of its
 * two faces into FaceData. It then fills a face's dispersed (P), intermittent (T), stratified (S)
 * and annular (N) terms only where the regime flags allow, through drift_velocity, taylor_term,
 * slug_term and annular_term. The Newton helpers taylor_void_root and film_root supply two roots
 * those terms need. The terms are blended by the face weights FMOUT(1) and FMOUT(2), and the
 * resulting area and mean relative velocity set the rate, with TRANSFER_WORK as scratch.
 */
#include "solver/comp_transfer.h"

#include <algorithm>
#include <cmath>

#include "properties/gxr_eval.h"

namespace vtd::solver {

namespace {

constexpr double G = 9.80665;
constexpr double PI = 3.1415926535898;
constexpr double FIVE_PI = 15.707963267949001;
constexpr double PI_G = 30.808499596326413;
constexpr double EXP_3278 = 26.52267427060296;  // e^3.278
constexpr double NEWTON_TOL = 5.0e-7;
// Caps both Newton loops; a root still outside the tolerance after 8 updates is returned as it
// stands.
constexpr int32_t NEWTON_UPDATES = 8;

/// A flow-regime flag counts as set when its lowest bit is 1.
bool regime(const CPTFACE_T& f, int32_t k) noexcept { return (f.REGFLG(k) & 1) != 0; }

/// A term that is not finite (a pole of its correlation) counts as 0.
double finite_or_zero(double x) noexcept { return std::isfinite(x) ? x : 0.0; }

/// What the area terms of one face use.
struct FaceData {
  const CPTFACE_T* f = nullptr;
  // The floor keeps the bubble size d = 7.5 sig / (dv^2 rl) finite: at dv = 0.1 it is 750 sig /
  // rl.
  double dv = 0.0;   ///< relative velocity, at least 0.1 m/s
  double vm = 0.0;   ///< mixture velocity
  double d = 0.0;    ///< bubble size
  double gv = 0.0, gl = 0.0;  ///< gas and liquid mass fluxes
  // A term whose regime is not set stays 0, and the blend in COMP_MASS_TRANSFER reads a face with
  // all of S, T and N at 0 as contributing nothing.
  double P = 0.0, T = 0.0, S = 0.0, N = 0.0;  ///< dispersed, intermittent, stratified, annular terms
};

/// The cell quantities of the area terms.
struct CellData {
  double alpha, rl, rv, drho, sig, mul, muv, dx, vol;
};

/// Drift velocity of a Taylor bubble or slug at face f, with the Eotvos number.
double drift_velocity(const CellData& c, const FaceData& fd, double& eotvos) noexcept {
  const CPTFACE_T& f = *fd.f;
  const double D = f.HD;
  const double s = f.GRAV;
  const double cs = std::sqrt(1.0 - s * s);
  // The Eotvos number g drho D^2 / sig is handed back for slug_term's sqrt(eo).
  eotvos = (G * c.drho / c.sig) * D * D;
  const double u = std::sqrt(D) * std::sqrt(G * c.drho / c.rl);
  const double e = std::exp(-EXP_3278 / std::pow(eotvos, 0.424));
  // The first part is weighted by s and the second by cs = sqrt(1 - s^2), both scaled by u =
  // sqrt(g D drho / rl).
  return ((1.0 - e) * 0.345 * s + (0.54 - 1.76 / std::pow(eotvos, 0.56)) * cs) * u;
}

double taylor_term(const CellData& c, const FaceData& fd) noexcept {
  const CPTFACE_T& f = *fd.f;
  const double D = f.HD;
  double eo = 0.0;
  const double v = drift_velocity(c, fd, eo);
  const double alpha_s = c.alpha * f.VV(2) / (2.65 * fd.vm + 0.425);
  const double x = ((v + 1.2 * fd.vm) * alpha_s - fd.vm) / (-9.916 * std::sqrt(G * D));
  const double t = taylor_void_root(x);
  // Clamping to [alpha, 1] makes beta_t exactly 1 when the root falls below alpha; alpha_t equal
  // to alpha_s gives a non-finite term, which the caller turns into 0.
  const double alpha_t = std::min(1.0, std::max(c.alpha, t * t));
  const double beta_t = (c.alpha - alpha_s) / (alpha_t - alpha_s);
  // Each face term carries half the cell's area, so two faces add up to a whole and a lone face is
  // doubled in the blend.
  return 0.5 * (4.5 * beta_t * c.vol / D + fd.P * (1.0 - beta_t));
}

double slug_term(const CellData& c, const FaceData& fd, double H) noexcept {
  const CPTFACE_T& f = *fd.f;
  const double D = f.HD;
  double eo = 0.0;
  const double v = drift_velocity(c, fd, eo);
  double c0 = 2.0;
  const double lg = std::log10(c.rl * fd.vm * D / c.mul);
  // Worked case: lg = 2 gives c0 = 2.089 / 1.26, about 1.66; at lg of 0.74 or below c0 stays 2.
  if (lg > 0.74) c0 = std::min(2.0, (lg + 0.089) / (lg - 0.74));
  // Below a mixture velocity of 1 the dispersed share q is 0.
  const double q =
      fd.vm < 1.0 ? 0.0 : (fd.vm - 1.0) / ((v + 480.0 * H * (1.0 - f.GRAV / 3.0) / std::sqrt(eo)) / (c0 - 1.0) + fd.vm);
  // w shifts the area from the Taylor form 4.5 vol / D towards dispersed bubbles of size d; it is
  // 0 while (1 - alpha) VL / vm is at most 0.1.
  const double w = std::max(0.0, (1.0 - c.alpha) * f.VL(2) / fd.vm - 0.1);
  return 0.5 * ((4.5 * c.vol / D) * (1.0 - w) + (6.0 * q * c.vol / fd.d) * w);
}

double annular_term(const CellData& c, const FaceData& fd) noexcept {
  const CPTFACE_T& f = *fd.f;
  const double D = f.HD;
  const double vvn = f.VV(2);
  const double K = c.drho * std::pow(c.rv, 2.0 / 3.0) / c.sig;
  const double re = fd.gl * D / c.mul;
  const double we = K * (c.alpha * vvn) * (c.alpha * vvn) * D;
  const double eps = std::tanh(7.25e-7 * std::pow(we, 1.25) * std::pow(re, 0.25));
  const double phi = fd.gv * c.rl / (eps * c.rv * fd.gl + fd.gv * c.rl);
  const double alpha_c = c.alpha / phi;
  const double delta = 0.25 * (1.0 - alpha_c) * D;
  const double y0 = 0.4 * (1.0 - c.alpha) * f.VL(2) / vvn;
  const double C = 1.91 * std::pow(c.rv * vvn / c.muv, 0.11) / std::pow(vvn * vvn * c.rl / c.sig, 0.6);
  const double y = film_root(y0, C);
  const double open = 0.5 * (PI * (D - 2.0 * delta) * c.dx + 6.0 * (1.0 - phi) * alpha_c * (1.0 - alpha_c) * c.vol / (D * y));
  // A non-finite open area, e.g. from vvn = 0, drops the annular term to 0 instead of reaching the
  // cap.
  if (!std::isfinite(open)) return 0.0;
  return std::min(FIVE_PI * D * c.dx, open);
}

}  // namespace

double taylor_void_root(double x) noexcept {
  // Near t = 1 the left side is about 2 (1 - t)^(3/2), so 1 - t = (x/2)^(2/3) is the approximate
  // root.
  double t = 1.0 - std::pow(0.5 * x, 2.0 / 3.0);
  for (int32_t k = 0; k < NEWTON_UPDATES; ++k) {
    const double r = std::sqrt(1.0 - t);
    const double F = (1.0 - t * t) * r - x;
    if (std::fabs(F) < NEWTON_TOL) break;
    // The derivative of (1 - t^2) sqrt(1 - t) reduces to -0.5 sqrt(1 - t) (5t + 1).
    t -= F / (-0.5 * r * (5.0 * t + 1.0));
  }
  return t;
}

double film_root(double y0, double C) noexcept {
  double y = y0;
  for (int32_t k = 0; k < NEWTON_UPDATES; ++k) {
    const double p = std::pow(y, -0.49);
    const double F = y - y0 - C * p;
    if (std::fabs(F) < NEWTON_TOL) break;
    // The derivative of F is 1 + 0.49 C y^-1.49, written as 1 + 0.49 C p / y.
    y -= F / (1.0 + 0.49 * C * p / y);
  }
  return y;
}

double COMP_MASS_TRANSFER(OUTER_WORK& w, CPTCELL_T& cell, const CPTFACE_T& f1, const CPTFACE_T& f2, double gv1,
                          double gv2, double gl1, double gl2) {
  const GLB_T& glb = w.GLB;
  const int32_t n = glb.NFLUIDCOMP;
  Fvec<double>& gamk = cell.CONCWORK;
  // Bounding by CONCWORK's size keeps no_transfer from writing past a short array.
  const int32_t nk = std::min(n, gamk.size());
  auto no_transfer = [&]() {
    for (int32_t k = 1; k <= nk; ++k) gamk(k) = 0.0;
    return 0.0;
  };
  const double alpha = cell.ALP(2);
  // Pure gas with no liquid has no interface: AINT is 0 and all rates are 0.
  if (alpha == 1.0 && cell.XL == 0.0) {
    cell.AINT = 0.0;
    return no_transfer();
  }

  const CellData c{alpha,     cell.ROL(2), cell.ROV(2), cell.ROL(2) - cell.ROV(2), cell.SIG,
                   cell.VISL, cell.VISV,   cell.DX,     cell.VOL};
  FaceData fd[2];
  const CPTFACE_T* faces[2] = {&f1, &f2};
  const double gv[2] = {gv1, gv2}, gl[2] = {gl1, gl2};
  for (int32_t k = 0; k < 2; ++k) {
    const CPTFACE_T& f = *faces[k];
    fd[k].f = &f;
    fd[k].dv = std::max(0.1, std::fabs(f.VV(2) - f.VL(2)));
    fd[k].vm = alpha * f.VV(2) + (1.0 - alpha) * f.VL(2);
    fd[k].d = 7.5 * c.sig / (fd[k].dv * fd[k].dv * c.rl);
    fd[k].gv = gv[k];
    fd[k].gl = gl[k];
  }
  auto R = [&](int32_t k, int32_t flag_no) { return regime(*fd[k].f, flag_no); };
  auto W1 = [&](int32_t k) { return fd[k].f->FMOUT(1); };
  auto W2 = [&](int32_t k) { return fd[k].f->FMOUT(2); };

  // Dispersed bubbles, then Taylor bubbles where the face is also intermittent.
  if (R(0, 6) || R(1, 6))
    for (FaceData& f : fd)
      if (regime(*f.f, 5) || regime(*f.f, 3)) f.P = finite_or_zero(6.0 * alpha * c.vol / f.d);
  for (FaceData& f : fd)
    if (regime(*f.f, 6) && regime(*f.f, 3)) {
      f.T = finite_or_zero(taylor_term(c, f));
      f.P = 0.0;
    }
  // Stratified and slug terms are skipped only when both faces are in regime 6.
  if (!(R(0, 6) && R(1, 6))) {
    // Stratified interface.
    bool stratified = false;
    for (int32_t k = 0; k < 2; ++k) stratified = stratified || (W1(k) > 0.0 && (R(k, 2) || R(k, 7)));
    if (stratified)
      for (FaceData& f : fd) {
        const CPTFACE_T& face = *f.f;
        if (!(regime(face, 2) || regime(face, 7))) continue;
        // Half the chord times the cell length; regime 7 scales this by 1 plus a square root
        // rising with the relative velocity.
        double s = 0.5 * face.SCHORD * c.dx;
        if (regime(face, 7)) {
          const double r = alpha * c.drho / c.rv;
          const double cs = std::sqrt(1.0 - face.GRAV * face.GRAV);
          s *= 1.0 + std::sqrt(f.dv / (0.5 * (face.HD - face.HLEV) * std::sqrt(r * PI_G * cs / face.SCHORD)));
        }
        f.S = finite_or_zero(s);
      }
    // Slugs.
    bool slug = false;
    for (int32_t k = 0; k < 2; ++k) slug = slug || (!R(k, 6) && W2(k) < 1.0 && R(k, 3));
    if (slug) {
      const double H = std::pow(G * c.drho * c.sig / (c.rl * c.rl), 0.25);
      for (FaceData& f : fd)
        if (regime(*f.f, 3)) f.T = finite_or_zero(slug_term(c, f, H));
    }
  }
  // Annular film and droplets.
  bool annular = false;
  for (int32_t k = 0; k < 2; ++k) annular = annular || (W2(k) > 0.0 && R(k, 4));
  if (annular)
    for (FaceData& f : fd)
      if (regime(*f.f, 4)) f.N = finite_or_zero(annular_term(c, f));

  double area = 0.0;
  // With face 0 in regime 6, each face adds P plus T and N blended by FMOUT(2); otherwise FMOUT(1)
  // blends S against that T and N mix.
  if (R(0, 6)) {
    for (int32_t k = 0; k < 2; ++k) area += fd[k].P + (1.0 - W2(k)) * fd[k].T + W2(k) * fd[k].N;
  } else {
    double b[2];
    for (int32_t k = 0; k < 2; ++k)
      b[k] = W1(k) * fd[k].S + (1.0 - W1(k)) * ((1.0 - W2(k)) * fd[k].T + W2(k) * fd[k].N);
    auto none = [&](int32_t k) { return fd[k].S == 0.0 && fd[k].T == 0.0 && fd[k].N == 0.0; };
    area = none(0) ? 2.0 * b[1] : none(1) ? 2.0 * b[0] : b[0] + b[1];
  }
  // Worked case: face flow areas 0.01 and 0.02 give a floor of 2e-5, so AINT never falls to 0
  // here.
  area = std::max(area, 0.001 * std::max(f1.FA, f2.FA));
  cell.AINT = area;

  if (glb.NSTREAM != 2) return no_transfer();
  if (nk < n || cell.STRCONC.rows() < n || cell.OILMCONC.rows() < n || cell.GASMCONC.rows() < n ||
      glb.MWARRAY.size() < n || cell.STRCONC.cols() < 2 || cell.OILMCONC.cols() < 2 || cell.GASMCONC.cols() < 2)
    return no_transfer();
  // K-factors, the request's work words and the equilibrium liquid mole fractions.
  Fvec<double>& work = w.TRANSFER_WORK;
  // Scratch layout in 4n doubles: K in n, the request's work words in 2n, liquid mole fractions in
  // the last n.
  if (work.size() < 4 * n && work.allocate(4 * n) != 0) return no_transfer();
  double* K = work.data();
  double* kwork = K + n;
  double* x = K + 3 * n;

  const double rate = w.OPTIONS.RXTRPH * (0.5 * (fd[0].dv + fd[1].dv) * area) / cell.VOL;
  double m = 0.0, xm = 0.0;
  if (cell.XL != 0.0) {
    m = cell.VOL * cell.XL * (cell.ARV(2) + cell.ARL(2));
    // NaN pre-filling lets the check at each K-factor catch an entry the request left unset, and
    // likewise for the vapour fraction below.
    for (int32_t k = 0; k < n; ++k) K[k] = std::nan("");
    int32_t status = 0;
    properties::GXR_KFACTORS(cell, 2, glb, K, status, kwork);
    double v[3] = {std::nan(""), std::nan(""), std::nan("")};
    properties::PHASE_MOLEFRAC_CALC(v, cell, glb, 2);
    const double beta = v[0];
    if (status != 0 || !std::isfinite(beta)) return no_transfer();
    for (int32_t k = 0; k < n; ++k) {
      if (!std::isfinite(K[k])) return no_transfer();
      // Worked case: K = 2 and beta = 0.5 give x = z / 1.5.
      x[k] = cell.STRCONC(k + 1, 2) / ((K[k] - 1.0) * beta + 1.0);
      xm += x[k] * glb.MWARRAY(k + 1);
    }
  }
  double gc = 0.0;
  for (int32_t k = 1; k <= n; ++k) {
    const double A = cell.OILMCONC(k, 2) * cell.ARL(2) * cell.VOL;
    // B turns the flashed liquid mole fractions into component masses, normalised by the mean
    // molar mass xm.
    const double B = cell.XL != 0.0 ? m * x[k - 1] * glb.MWARRAY(k) / xm : 0.0;
    double g = (A - B) * rate;
    // The clamp keeps a component that is absent from the gas from a negative (gas to liquid)
    // rate.
    if (cell.GASMCONC(k, 2) == 0.0) g = std::max(0.0, g);  // absent from the gas: no condensation
    gamk(k) = g;
    gc += g * glb.DELT;
  }
  return gc;
}

}  // namespace vtd::solver
