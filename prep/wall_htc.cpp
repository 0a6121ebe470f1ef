/*
 * Computes liquid and gas wall heat-transfer coefficients for each cell first..last. The inputs
 * are the mean velocities and hydraulic diameter of the cell's two faces and the cell's fluid
 * properties. The correlation is chosen by the regime flags of the cell's left face: bubbly flow
 * gives only a homogeneous-mixture liquid coefficient, while stratified, slug and annular
 * contributions are computed separately and blended with the face's FMOUT weights. Three-phase
 * runs use the stratified split alone. The results then have low-void gas heat shifted to the
 * liquid, are floored and relaxed, and are limited against the previous HIL/HIV before being
 * stored with the regime code in HTREG.
 */
#include "prep/wall_htc.h"

#include <algorithm>
#include <cmath>

#include "components/cell_init.h"
#include "min_max.h"
#include "prep/closure/common.h"
#include "prep/closure/friction.h"
#include "prep/closure/wall_htc.h"

namespace vtd::prep {

namespace {

using closure::H;
using closure::NAT;

/// Regime flag words of a face.
constexpr int32_t STRATIFIED = 2, SLUG = 3, ANNULAR = 4, BUBBLY = 5;
/// Above this void fraction a two-field cell is treated as gas only.
constexpr double GAS_ONLY = 0.98;
/// Floor of both coefficients [W/(m2 K)].
constexpr double H_FLOOR = 100.0;
/// Weight of the new value in the relaxation towards the previous one.
constexpr double RELAX = 0.45;

double sgn(double d) noexcept { return d < 0.0 ? -1.0 : 1.0; }

struct CellHtc {
  double hl = 0.0, hg = 0.0;
  int32_t reg = 0;
};

}  // namespace

void WALL_HTC(CPTEL_T& comp, int32_t nwall, int32_t first, int32_t last, const WallHtcRun& run) noexcept {
  if (nwall <= 0 || last < first || run.step_limit_flag != 0) return;
  const bool cooldown = run.sim_mode == 2;
  for (int32_t n = first; n <= last; ++n) {
    CPTCELL_T& c = comp.CELLS(n);
    const CPTFACE_T& fa = comp.FACES(n);
    const CPTFACE_T& fb = comp.FACES(n + 1);
    const int32_t nff = comp.NFF(n);
    const double rr = fa.FRIC;
    // Means over faces n and n + 1. Only their magnitudes enter the correlations; the sign of mvl
    // is kept just for the slip ratio.
    const double mvl = 0.5 * (fa.VL(1) + fb.VL(1));
    const double mvv = 0.5 * (fa.VV(1) + fb.VV(1));
    const double uL = std::fabs(mvl), uG = std::fabs(mvv);
    // PHASE3 is dereferenced only in three-phase runs.
    const double uW = run.three_phase ? std::fabs(0.5 * (fa.PHASE3->VW(1) + fb.PHASE3->VW(1))) : 0.0;
    const double uM = std::fabs(0.5 * (fa.VM(1) + fb.VM(1)));
    const double D = 0.5 * (fa.HD + fb.HD);

    bool strat = false, slug = false, annular = false, bubbly = false;
    double alpha = c.ALP(1);
    // Three-phase cells are always treated as stratified, whatever flags the face holds.
    if (run.three_phase) {
      strat = true;
      alpha = fmin_inline(GAS_ONLY, c.ALP(1));
    } else if (c.ALP(1) > GAS_ONLY) {
      alpha = GAS_ONLY;
    } else {
      strat = fa.REGFLG(STRATIFIED) == closure::FLAG_SET;
      slug = fa.REGFLG(SLUG) == closure::FLAG_SET;
      annular = fa.REGFLG(ANNULAR) == closure::FLAG_SET;
      bubbly = fa.REGFLG(BUBBLY) == closure::FLAG_SET;
    }
    const double two = c.TWO(1);
    // The exponent passed to H is 0.3 when the fluid is hotter than the wall temperature TWO, and
    // 0.4 otherwise.
    const double nL = c.TL(1) > two ? 0.3 : 0.4;
    const double nG = c.TV(1) > two ? 0.3 : 0.4;
    const double hL0 = c.HIL(1), hG0 = c.HIV(1);
    const double rol = c.ROL(1), rov = c.ROV(1);
    const double prL = c.CPL * c.VISL / c.THKL;
    const double prG = c.CPV * c.VISV / c.THKV;
    const double nat = NAT(c.THKV, c.CPV, c.VISV, rov, two, c.TV(1), cooldown);

    CellHtc r;
    if (bubbly) {
      // Homogeneous mixture of the bubbles and the liquid.
      r.reg = 16;
      // Slip ratio; with zero mean liquid velocity it is taken as 1.
      const double S = mvl != 0.0 ? std::fabs(mvv / mvl) : 1.0;
      // Gas mass fraction from void, density ratio and slip. For example, alpha 0.5, rol/rov 10
      // and S 1 give x = 1/(10 + 1), about 0.091.
      const double x = alpha > 0.0 && S > 0.0 ? 1.0 / ((1.0 - alpha) / alpha * rol / (S * rov) + 1.0) : 0.0;
      const double mum = 1.0 / (x / c.VISV + (1.0 - x) / c.VISL);
      const double Re = D * uM * c.ROM / mum;
      const double Pr = mum * c.CPL / c.THKL;
      r.hl = H(c.THKL, D, Re, Pr, nL, rr, nff);
    } else {
      double hLs = 0, hGs = 0, hLb = 0, hGb = 0, hF = 0;
      if (strat) {
        r.reg = 2;
        // Clamping keeps acos and the divisions by SL and SG + Si defined.
        const double ac = fmin_inline(0.9999, fmax_inline(0.001, alpha));
        const double h = closure::STRAT_LEVEL_HEIGHT(ac, D);
        // For a level at mid-height, y = 0 and theta = pi/2, so SL = SG and Si = D.
        const double y = 2.0 * h / D - 1.0;
        const double theta = std::acos(y);
        const double SL = (closure::PI_ENGINE - theta) * D;
        const double SG = theta * D;
        const double Si = D * std::sqrt(1.0 - y * y);
        const double area4 = closure::QUARTER_PI_ENGINE * 4.0 * D * D;
        // The liquid diameter uses the wetted arc only; the gas one adds the interface width Si.
        const double DL = (1.0 - ac) * area4 / SL;
        const double DG = ac * area4 / (SG + Si);
        const double uliq = run.three_phase ? 0.5 * (uL + uW) : uL;
        const double ReL = uliq * DL * rol / c.VISL;
        // Each phase's coefficient is scaled by its share of the perimeter, since SL + SG =
        // PI_ENGINE * D.
        hLs = H(c.THKL, DL, ReL, prL, nL, rr, nff) * SL / (closure::PI_ENGINE * D);
        const double ReG = uG * DG * rov / c.VISV;
        hGs = fmax_inline(H(c.THKV, DG, ReG, prG, nG, rr, nff), nat) * SG / (closure::PI_ENGINE * D);
      }
      if (slug) {
        // The codes add up, so a face flagged stratified and slug gives 6.
        r.reg += 4;
        // The slug liquid coefficient uses the void-weighted mean velocity; both parts are
        // weighted by their phase fractions.
        const double ubar = alpha * uG + (1.0 - alpha) * uL;
        hLb = (1.0 - alpha) * H(c.THKL, D, ubar * D * rol / c.VISL, prL, nL, rr, nff);
        hGb = alpha * fmax_inline(H(c.THKV, D, uG * D * rov / c.VISV, prG, nG, rr, nff), nat);
      }
      if (annular) {
        r.reg += 8;
        // Entrainment onset and fraction of the liquid carried as droplets.
        const double uE = 2.33 * std::sqrt(std::sqrt(4.0 * c.SIG * fmax_inline(0.0, rol - rov)) / rov);
        // The entrained fraction E is zero below uE and rises towards 1 above it; it is clamped to
        // [1e-4, 1].
        double E = uG > uE ? 1.0 - std::exp(-0.23 * (uG - uE)) : 0.0;
        E = fmin_inline(1.0, fmax_inline(1e-4, E));
        // The film keeps the liquid fraction not carried as droplets; below 1e-9 m/s of gas the
        // velocity ratio is dropped to avoid dividing by zero.
        const double aF = uG > 1e-9 ? (1.0 - alpha) * (1.0 - E * uL / uG) : (1.0 - alpha) * (1.0 - E);
        const double d = D * (1.0 - std::sqrt(1.0 - aF));  // twice the film thickness
        hF = H(c.THKL, d, uL * (1.0 - E) * d * rol / c.VISL, prL, nL, rr, nff);
      }
      if (strat || slug || annular) {
        if (run.three_phase) {
          r.hl = hLs;
          r.hg = hGs;
        } else {
          // ws weights the stratified part and wa the film within the rest. For example, ws 0.2
          // and wa 0.5 give hl = 0.2 hLs + 0.8 (0.5 hLb + 0.5 hF).
          const double ws = fa.FMOUT(1), wa = fa.FMOUT(2);
          r.hl = ws * hLs + (1.0 - ws) * ((1.0 - wa) * hLb + wa * hF);
          r.hg = ws * hGs + (1.0 - ws) * (1.0 - wa) * hGb;
        }
      } else {
        // With no regime flag, only the gas coefficient is computed; hl stays 0 until the floor.
        r.hg = fmax_inline(H(c.THKV, D, uG * D * rov / c.VISV, prG, nG, rr, nff), nat);
      }
    }

    double hl = fmax_inline(0.0, r.hl), hg = fmax_inline(0.0, r.hg);
    if (alpha <= 0.15 && hg > 0.0) {
      // Little gas: the heat the gas correlation gives goes to the liquid, all of it at
      // 1 % void and none at 15 %.
      const double dL = two - c.TL(1), dG = two - c.TV(1);
      const double q = hg * dG;
      // At 8 % void, qk = 0.07/0.14 of q, so half the gas heat stays with the gas. The divisions
      // below keep the sign of the temperature difference and a magnitude of at least 1e-10.
      const double qk = alpha > 0.01 ? (alpha - 0.01) * q / 0.14 : 0.0;
      hl = fmax_inline(0.0, (hl * dL + q - qk) / (sgn(dL) * fmax_inline(1e-10, std::fabs(dL))));
      hg = fmax_inline(0.0, qk / (sgn(dG) * fmax_inline(1e-10, std::fabs(dG))));
    }
    hl = fmax_inline(H_FLOOR, hl);
    hg = fmax_inline(H_FLOOR, hg);
    // Relaxation applies only when a previous value exists. For example, hl 1000 and hL0 500 give
    // 0.45*1000 + 0.55*500 = 725.
    if (hL0 > 0.0) hl = RELAX * hl + (1.0 - RELAX) * hL0;
    if (hG0 > 0.0) hg = RELAX * hg + (1.0 - RELAX) * hG0;
    // When both previous values are 0 the limit is the new value itself, so nothing is capped.
    const double rL = hL0 != 0.0 ? hL0 : (hG0 == 0.0 ? hg : 0.0);
    const double rG = hG0 != 0.0 ? hG0 : (hL0 == 0.0 ? hl : 0.0);
    // A rise is capped at the larger of twice the previous value and the other phase's previous
    // value. For example, hG0 200, hL0 1000 and hg 3000 give 1000.
    if (hg > hG0) hg = fmin_inline(hg, fmax_inline(2.0 * hG0, rL));
    if (hl > hL0) hl = fmin_inline(hl, fmax_inline(2.0 * hL0, rG));
    if (hl < 1e-10) hl = 0.0;
    if (hg < 1e-10) hg = 0.0;
    // HTREG is stored even for an adiabatic wall, whose coefficients are then zeroed.
    c.HTREG = r.reg;
    if (components::ADIABATIC_WALL(c)) {
      c.HIV(1) = 0.0;
      c.HIL(1) = 0.0;
      continue;
    }
    if (std::isfinite(hg)) c.HIV(1) = hg;
    if (std::isfinite(hl)) c.HIL(1) = hl;
  }
}

}  // namespace vtd::prep
