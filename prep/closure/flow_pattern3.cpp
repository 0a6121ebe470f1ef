/*
 * Computes a face's three-phase (gas, oil, water) wall and interfacial friction coefficients, its
 * stratification weight s and its level-gradient terms GLO and GLW. FLOW_PATTERN3 first copies the
 * previous results from the input, chooses the diameters and works out the level gradient. It then
 * clamps the fractions, derives the stratified-surface geometry and runs exactly one regime method
 * of Work. Work keeps local copies of densities, viscosities and liquid velocities; pattern_step's
 * mixing overwrites them, so every coefficient computed after a mix uses the mixed liquid. Last,
 * GLO and GLW are scaled by s.
 */
#include "prep/closure/flow_pattern3.h"

#include <cmath>

#include "prep/closure/friction.h"
#include "prep/closure/oil_water.h"

namespace vtd::prep::closure {

// |dv| plus a term that decays with it, so the result is at least 0.025 at dv = 0 and a division
// by its square stays finite. For |dv| = 0.1 it adds 0.025 e^-4, about 0.0005.
double smooth_speed(double dv) noexcept {
  const double a = std::fabs(dv);
  return a + 0.025 * std::exp(-a / 0.025);
}

// The cut Re of about 1.382 is where 16/Re equals 14.9/Re^0.78 (Re^0.22 = 16/14.9), so the factor
// is continuous across the switch.
double bubble_friction(double Re) noexcept { return Re < 1.38231745492105 ? 16.0 / Re : 14.9 / std::pow(Re, 0.78); }

namespace {

/// (3 - 2z) z^2 with z = clamp(2 - u/UKH, 0, 1): 1 up to UKH, 0 from 2 UKH.
double strat_weight(double u, double ukh) noexcept {
  // A smoothstep. For u = 1.5 UKH, z = 0.5 and the weight is (3 - 1) 0.25 = 0.5.
  const double z = lesser(1.0, greater(0.0, 2.0 - u / ukh));
  return (3.0 - 2.0 * z) * z * z;
}

/// The closure's working state: the local property copies, which the oil-water mixing
/// overwrites, and the results.
struct Work {
  // A reference to the caller's input, so a Work must not outlive it.
  const FlowPattern3In& in;
  FlowPattern3 out;
  double rr = 0.0;
  double D = 0.0, Dh = 0.0;
  double aG = 0.0, aO = 0.0, aW = 0.0, aL = 0.0;
  double hL = 0.0, hW = 0.0, xL = 0.0, Si = 0.0, SG = 0.0;
  double uG = 0.0, uO = 0.0, uW = 0.0;
  double vO = 0.0, vW = 0.0;  // signed local liquid velocities (mixed by the pattern step)
  double UsG = 0.0, UsO = 0.0, UsW = 0.0;
  double rO = 0.0, rG = 0.0, rW = 0.0, mO = 0.0, mG = 0.0, mW = 0.0;
  // When set, stability() reports unstable without asking STRAT_STABILITY.
  bool upstream_unstable = false;
  // Set by pattern_step: sep for layer separation and st for surface stability, with FLAG_SET or 0
  // in each.
  int32_t sep = 0, st = 0;

  explicit Work(const FlowPattern3In& i) : in(i) {}

  /// The wall rule: the constant factor for option 0, else the Fanning factor.
  double wall(double Re) const noexcept { return in.NFF == 0 ? in.FRIC : FANNING_FRICTION(Re, rr); }
  double fan(double Re) const noexcept { return FANNING_FRICTION(Re, rr); }
  double ukh(double drho, double area_up, double rho_up, double s_i, double h) const noexcept {
    if (in.SIM_MODE == 2) return greater(0.01, in.UKH);
    // The density difference is floored at 0.001, which keeps the square root real when the upper
    // phase is the heavier one.
    const double u = (1.0 - h / D) * std::sqrt(greater(0.001, drho) * GRAVITY * in.COST * area_up / (rho_up * s_i));
    return greater(0.01, u);
  }
  void flag(int32_t k) noexcept { out.REGFLG(k) = FLAG_SET; }

  /// Oil and water as one liquid with dispersion weight w (the face's OWMIX).
  void mix(double c, double w) noexcept {
    // Overwrites the working densities, viscosities and velocities. Speeds are re-floored at 1e-4
    // so that later Reynolds numbers stay positive.
    const OilWater m = OIL_WATER_MIX(rO, rW, mO, mW, aG, aO, vO, vW, c, w, in.OW_VISC_OPT, in.INVERSION_CUT);
    rO = m.rho_o;
    rW = m.rho_w;
    mO = m.mu_o;
    mW = m.mu_w;
    vO = m.vO;
    vW = m.vW;
    uO = greater(1e-4, std::fabs(vO));
    uW = greater(1e-4, std::fabs(vW));
    out.OWMIX = m.w;
    ++out.mix_calls;
  }

  int32_t stability() const noexcept {
    if (upstream_unstable) return FLAG_SET;
    return STRAT_STABILITY(hL, aG, aO, uO, uG, uW, in.COST, rO, rG, rW, D, sep);
  }

  /// The oil-water pattern step at water cut c: sep, st and the face's weight, then the
  /// mixing when the pattern is one liquid or partly dispersed.
  void pattern_step(double c) noexcept {
    double w = 0.0;
    // Pattern 1 is one mixed liquid. In patterns 2 to 4 the dispersion weight is forced to 1 on an
    // unstable surface, and a weight of 1 turns the pattern into 1, so ow_ratio then takes its
    // pattern-1 branch.
    switch (out.OW_PATTERN) {
      case 1:
        sep = 0;
        st = stability();
        w = 1.0;
        break;
      case 2:
      case 3:
      case 4: {
        const OwDispersion d =
            OW_DISPERSION(hL, aG, aO, uO, uG, uW, rO, rG, rW, D, mO, mW, in.OW_MIX_OPT, in.OW_VISC_OPT, in.INVERSION_CUT);
        sep = d.flag;
        w = d.wgt;
        st = stability();
        if (st != 0) w = 1.0;
        if (w >= 1.0) out.OW_PATTERN = 1;
        break;
      }
      default:  // 5 (and any value set-up would refuse): separate layers, stable surface
        sep = FLAG_SET;
        st = 0;
        w = 0.0;
        break;
    }
    out.OWMIX = w;
    // Pattern 5 (w = 0) keeps the unmixed properties.
    if (out.OW_PATTERN == 1 || w > 0.0) mix(c, out.OWMIX);
  }

  /// Oil-water interfacial factor ratio of the pattern (the caller's viscosities).
  double ow_ratio(bool pattern1_zero) const noexcept {
    // Uses the caller's viscosities, not the mixed copies. Patterns 3 and 5 fall to the capped
    // viscosity ratio. Pattern 1 gives 0 only when the caller asks for it, as three_layers does.
    switch (out.OW_PATTERN) {
      case 1:
        return pattern1_zero ? 0.0 : lesser(1.0, in.MUW / in.MUO);
      case 2:
        return LAYER_RATIO3(aG, aO, uO, uG, uW, in.MUO, in.MUG, in.MUW);
      case 4:
        return lesser(1.0, in.OW_IFRIC_FACTOR);
      default:
        return lesser(1.0, in.MUW / in.MUO);
    }
  }

  void level_gradient() noexcept;
  bool thin_film() noexcept;
  void film() noexcept;
  void water_filled() noexcept;
  void oil_over_water() noexcept;
  void three_layers() noexcept;
  void gas_over_liquid(bool water) noexcept;
};

void Work::level_gradient() noexcept {
  const double Dl = in.DL, Dr = in.DR;
  double aGl = in.ALPL, aOl = in.OILL, aGr = in.ALPR, aOr = in.OILR;
  // When a neighbour is mostly gas and its length exceeds its diameter, its fractions are shifted
  // by a share that grows with that excess.
  if (in.AGP >= 0.5 && in.DXR > Dr) {
    const double t = (in.DXR - Dr) * 0.5 / in.DXR * in.GP;
    aGr -= t;
    aOr -= t;
  }
  if (in.AGM >= 0.5 && in.DXL > Dl) {
    const double t = (in.DXL - Dl) * 0.5 / in.DXL * in.GM;
    aGl += t;
    aOl += t;
  }
  aGl = clamped(aGl, 0.0, 1.0);
  aOl = clamped(aOl, 0.0, 1.0);
  aGr = clamped(aGr, 0.0, 1.0);
  aOr = clamped(aOr, 0.0, 1.0);
  const double hLl = STRAT_LEVEL_HEIGHT(aGl, Dl), hWl = STRAT_LEVEL_HEIGHT(aGl + aOl, Dl);
  const double hLr = STRAT_LEVEL_HEIGHT(aGr, Dr), hWr = STRAT_LEVEL_HEIGHT(aGr + aOr, Dr);
  const double tl = hLl - hWl, tr = hLr - hWr;
  // Oil-layer and water levels relative to each diameter's centre, capped at Dh/2. Each difference
  // is then limited to D in magnitude.
  double dO = lesser(Dh / 2.0, tr - Dr / 2.0) - lesser(Dh / 2.0, tl - Dl / 2.0);
  double dW = lesser(Dh / 2.0, hWr - Dr / 2.0) - lesser(Dh / 2.0, hWl - Dl / 2.0);
  dO = std::copysign(lesser(std::fabs(dO), D), dO);
  dW = std::copysign(lesser(std::fabs(dW), D), dW);
  // New gradients are computed only on a face that is liquid-filled on both sides. Otherwise the
  // copied input values stay.
  if (in.AG0 <= 0.01 && in.AGM <= 0.01 && in.AGP <= 0.01) {
    if (in.SIM_MODE == 2) {
      out.GLO = out.GLW = 0.0;
    } else {
      const double c = in.R0;
      // Bounds |GLO| and |GLW| by 0.5 / (R0 DELT).
      const double cap = 0.5 / (c * in.DELT);
      const double glo = dO * c * in.DELT * GRAVITY * std::cos(std::atan(dW));
      const double glw = dW * c * in.DELT * GRAVITY * in.COST;
      out.GLO = std::copysign(lesser(std::fabs(glo), cap), glo);
      out.GLW = std::copysign(lesser(std::fabs(glw), cap), glw);
    }
  }
}

bool Work::thin_film() noexcept {
  // The water cut comes from superficial velocities, or from fractions when both are below 1e-6.
  const double c = (UsO >= 1e-6 || UsW >= 1e-6) ? UsW / (UsO + UsW) : aW / (aO + aW);
  // Mixes the properties even when the film test then fails, so the regime chosen afterwards sees
  // the mixed liquid and a possibly changed OW_PATTERN.
  pattern_step(c);
  const double fSG = fan(D * rG * UsG / mG);
  // Floored at 0.001 of the total superficial speed, so X stays finite when the liquid is nearly
  // still.
  const double UsL = greater(out.OWMIX * UsW + UsO, 0.001 * (UsO + UsG + UsW));
  const double ReSL = rO * UsL * D / mO;
  const double fSL = fan(ReSL);
  const double X = std::sqrt((fSL * rO * UsL * UsL / D) / (fSG * rG * UsG * UsG / D));
  const double Y = std::pow(0.13 * std::pow(X, -0.39) + 0.21 * std::pow(X, 0.39), 3.34);
  return 1.0 / Y < UsG * (rG * UsG) / (GRAVITY * in.COST * D * greater(0.001, rO - rG)) * ReSL;
}

void Work::film() noexcept {
  const double A = in.A;
  const double drho = greater(0.001, rO - rG);
  const double FrL = rO * uO * uO / (in.COST * GRAVITY * D * drho);
  // The wetted share of the perimeter, capped at 1.
  const double phi = lesser(1.0, 0.26 * std::pow(FrL, 0.58) + 0.52 * std::pow(aL, 0.374));
  const double Sw = phi * PI_ENGINE * D;
  const double ReG = rG * uG * (4.0 * aG * A / (Si + SG)) / mG;
  out.CiG = FANNING_FRICTION(ReG, 0.575 * aL / phi) * 0.5 * rG * Sw / A;
  out.CwG = wall(ReG) * 0.5 * D * (PI_ENGINE * D - Sw) / (in.AC * A);
  if (in.SIM_MODE == 2) {
    out.UKH = greater(0.01, in.UKH);
  } else {
    out.UKH = greater(0.01, (1.0 - hL / D) * std::sqrt(drho * GRAVITY * in.COST * in.AC * A / (rG * Sw)));
  }
  out.s = strat_weight(uG, out.UKH);
  // With no stratification weight, the liquid coefficients and flag 7 keep their copied values.
  if (out.s == 0.0) return;
  if (out.OW_PATTERN == 1) {
    const double ReL = rO * uO * (4.0 * aL * A / (2.0 * Sw)) / mO;
    out.CwO = fan(ReL) * 0.5 * D * Sw / (aL * A);
  } else {
    const double fO = wall(rO * uO * (4.0 * aO * A / (2.0 * Sw)) / mO);
    const double fW = wall(rW * uW * (4.0 * aW * A / (2.0 * Sw)) / mW);
    out.CwO = fO * 0.5 * D * Sw / (aO * A);
    out.CwW = D * (fW / 2.0) * Sw / (aW * A);
    const double k = smooth_speed(in.VL - in.VW);
    out.CiOW = rW * (fW / 2.0) * uW * uW * ow_ratio(false) * Sw / (A * k * k);
  }
  flag(7);
}

void Work::water_filled() noexcept {
  const double A = in.A;
  const double sa = std::sqrt(aG);
  // A face without oil has hL = hW: the mixture weight q is bounded there.
  const double q = sa * D / greater(hL - hW, 1e-6 * D);
  const double n = q + 1.0;
  // The mixture weight q; for aG = 0.25 (sa = 0.5) and hL - hW = 0.1 D, q = 5, so rm = (5 rW + rO)
  // / 6.
  const double rm = (rW * q + rO) / n, mm = (q * mW + mO) / n;
  const double dv = in.VV - (in.VW * q + in.VL) / n;
  const double Re = rm * sa * D * smooth_speed(dv) / mm;
  out.CiG = bubble_friction(Re) * 0.5 * rm * sa * D * PI_ENGINE / A;
  const double xW = 2.0 * hW / D - 1.0;
  // The oil-layer thickness is floored at 0.001 D for the shear across it.
  const double delta = greater(hL - hW, 0.001 * D);
  const double k = smooth_speed(in.VL - in.VW);
  out.CiOW = (2.0 * mO * k / delta) * std::sqrt(greater(0.0, 1.0 - xW * xW)) * D / (A * k * k);
  out.CwW = 2.0 * wall(D * uW * rW / mW);
  // s = 1, so this regime keeps GLO and GLW at full size.
  out.s = 1.0;
  out.OWMIX = 1.0;
  flag(10);
}

void Work::oil_over_water() noexcept {
  const double A = in.A;
  // Water cut by volume flow of the local velocities.
  pattern_step(aW * uW / (aO * uO + aW * uW));
  const double sa = std::sqrt(aG);
  const double fg = bubble_friction(rO * sa * D * smooth_speed(in.VV - in.VL) / mO);
  const double xW = clamped(2.0 * hW / D - 1.0, -1.0, 1.0);
  const double SiW = std::sqrt(1.0 - xW * xW) * D;
  const double SO = std::acos(xW) * D;
  const double SW = PI_ENGINE * D - SO;
  const double AO = aO * A, AW = A - AO;
  const double fO = wall((4.0 * AO / (SiW + SO)) * uO * rO / mO);
  const double fW = wall((4.0 * AW / (SiW + SW)) * uW * rW / mW);
  out.CwO = D * (fO / 2.0) * SO / AO;
  out.CwW = (fW / 2.0) * D * SW / AW;
  // Oil rests on water here, so UKH uses the water-oil density difference and the oil area.
  out.UKH = ukh(rW - rO, AO, rO, SiW, hW);
  out.s = strat_weight(uO, out.UKH);
  // Below the weight's range, CiG, CiOW and the flag keep their copied values.
  if (out.s == 0.0) return;
  out.CiG = fg * 0.5 * rO * sa * D * PI_ENGINE / A;
  const double k = smooth_speed(in.VL - in.VW);
  out.CiOW = rO * (fO / 2.0) * uO * uO * lesser(1.0, mW / mO) * SiW / (A * k * k);
  // Flag 9 when gas is present, else 13.
  flag(aG >= 0.001 ? 9 : 13);
}

void Work::three_layers() noexcept {
  const double A = in.A;
  pattern_step(UsW / (UsO + UsW));
  const double xW = clamped(2.0 * hW / D - 1.0, -1.0, 1.0);
  const double SiW = std::sqrt(1.0 - xW * xW) * D;
  const double SW = (PI_ENGINE - std::acos(xW)) * D;
  const double SO = PI_ENGINE * D - SG - SW;
  const double AG = aG * A, AO = aO * A, AW = aW * A;
  const double DhG = 4.0 * AG / (SG + Si);
  // Flag 14 marks a pattern that does not separate the liquids.
  if (sep == 0) flag(14);
  if (st == 0) {
    out.UKH = ukh(rO - rG, AG, rG, Si, hL);
    out.s = strat_weight(uG, out.UKH);
    if (out.s > 0.0) flag(2);
  } else {
    out.s = 0.0;
    flag(3);
  }
  if (out.s == 0.0) return;
  const double fwG = wall(uG * DhG * rG / mG);
  double fO = 0.0, fW = 0.0, fi = 0.0;
  // Any other IFRIC_OPT leaves fO, fW and fi at 0, so the wall and gas interfacial coefficients
  // become 0.
  if (in.IFRIC_OPT == 1) {
    fO = wall((4.0 * AO / (Si + SO + SiW)) * uO * rO / mO);
    fW = wall((4.0 * AW / (SiW + SW)) * uW * rW / mW);
    fi = WAVE_FRICTION(rG, rO, uG, 0.0, fwG, Si, SG, DhG).fi;
  } else if (in.IFRIC_OPT == 2) {
    const double ReO2 = aO * uO * D * rO / mO, ReW2 = aW * uW * D * rW / mW;
    fO = 0.765 * std::pow(aO * ReO2, -0.562);
    fW = 0.765 * std::pow(aW * ReW2, -0.562);
    const double aWp = aL - aO;
    const double rL = (rW * aWp + rO * aO) / aL;
    const double Fr = (rO * aO * uO * uO + rW * aWp * uW * uW) / ((rL - rG) * aL * GRAVITY * D);
    const double phi0 = 0.52 * std::pow(aL, 0.374);
    const double Fm = (1.0 - phi0) / 0.26;
    // Above the Froude number Fm the whole perimeter counts as wetted.
    const double phi = Fr > Fm ? 1.0 : greater(phi0 + 0.26 * std::pow(Fr, 0.58), Fr / Fm);
    fi = lesser(FANNING_FRICTION(uG * D * rG / mG, 0.575 * aL / phi), 1.0);
  }
  out.CwG = fwG * 0.5 * D * SG / AG;
  out.CwO = D * fO * 0.5 * SO / AO;
  out.CwW = fW * 0.5 * D * SW / AW;
  out.CiG = fi * 0.5 * rG * Si / A;
  if (in.IFRIC_OPT == 1 || out.OW_PATTERN == 1) {
    const double k = smooth_speed(in.VL - in.VW);
    out.CiOW = (fO * 0.5 * rO * uO * uO * ow_ratio(true)) * SiW / (A * k * k);
  } else if (in.IFRIC_OPT == 2) {
    out.CiOW = rO * 0.007 * SiW / A;
  }
}

void Work::gas_over_liquid(bool water) noexcept {
  const double A = in.A;
  // Only one liquid is present, so it is always treated as fully mixed.
  out.OW_PATTERN = 1;
  const double AG = aG * A;
  const double SL = PI_ENGINE * D - SG;
  const double DhG = 4.0 * AG / (SG + Si);
  const double fwG = wall(DhG * uG * rG / mG);
  out.OWMIX = 1.0;
  mix(UsW / (UsO + UsW), out.OWMIX);
  // For an oil layer the water area is taken off as well.
  const double AL = water ? A - AG : A - AG - aW * A;
  const double fL = wall((4.0 * AL / (Si + SL)) * uO * rO / mO);
  out.CwO = fL * 0.5 * D * SL / AL;
  out.CwG = fwG * 0.5 * D * SG / AG;
  // The density of the liquid below the gas is water or oil according to the water argument. Flag
  // 12 or 11 records which.
  out.UKH = ukh((water ? rW : rO) - rG, AG, rG, Si, hL);
  out.s = strat_weight(uG, out.UKH);
  if (out.s > 0.0) {
    const double fi = WAVE_FRICTION(rG, water ? rW : rO, uG, 0.0, fwG, Si, SG, DhG).fi;
    flag(water ? 12 : 11);
    out.CiG = fi * 0.5 * rG * Si / A;
  }
}

}  // namespace

FlowPattern3 FLOW_PATTERN3(const FlowPattern3In& in) noexcept {
  Work w(in);
  FlowPattern3& out = w.out;
  // Results start as the input values, so a regime that returns early leaves the earlier
  // coefficients in place.
  out.GLO = in.GLO;
  out.GLW = in.GLW;
  out.CwO = in.CwO;
  out.CwG = in.CwG;
  out.CiG = in.CiG;
  out.CwW = in.CwW;
  out.CiOW = in.CiOW;
  out.UKH = in.UKH;
  out.OWMIX = in.OWMIX;
  out.OW_PATTERN = in.OW_PATTERN;
  out.s = 0.0;
  w.rr = (in.NFF != 0 && in.NFF != 1) ? in.FRIC : 0.0;

  // A mostly gas neighbour on one side makes the other side's diameter serve for both. Otherwise D
  // is the larger diameter and Dh the smaller.
  if (in.AGP > 0.5) {
    w.D = w.Dh = in.DL;
  } else if (in.AGM > 0.5) {
    w.D = w.Dh = in.DR;
  } else {
    w.D = greater(in.DL, in.DR);
    w.Dh = lesser(in.DL, in.DR);
  }
  const double D = w.D;
  w.level_gradient();

  // Fractions are kept off 0 and 1, so areas and Reynolds numbers do not vanish. aW is what the
  // other two leave.
  w.aG = clamped(in.ABAR, 1e-6, 0.999999);
  w.aO = clamped(in.AOBAR, 1e-6, 0.999999);
  w.aW = clamped(1.0 - in.ABAR - in.AOBAR, 1e-6, 0.999999);
  w.aL = 1.0 - w.aG;
  w.rO = in.RHOO;
  w.rG = in.RHOG;
  w.rW = in.RHOW;
  w.mO = in.MUO;
  w.mG = in.MUG;
  w.mW = in.MUW;
  w.vO = in.VL;
  w.vW = in.VW;
  w.uG = greater(1e-4, std::fabs(in.VV));
  w.uO = greater(1e-4, std::fabs(in.VL));
  w.uW = greater(1e-4, std::fabs(in.VW));
  w.hL = STRAT_LEVEL_HEIGHT(w.aG, D);
  w.xL = clamped(2.0 * w.hL / D - 1.0, -1.0, 1.0);
  out.xL = w.xL;
  w.Si = std::sqrt(1.0 - w.xL * w.xL) * D;
  w.SG = std::acos(w.xL) * D;
  w.UsG = w.uG * w.aG;
  w.UsO = w.uO * w.aO;
  w.UsW = w.uW * w.aW;
  w.hW = STRAT_LEVEL_HEIGHT(1.0 - w.aW, D);
  // The donor side follows the gas velocity's sign. A shallow, non-stratified neighbour upstream
  // makes this face unstable.
  w.upstream_unstable = (in.has_prev && in.VV > 0.0 && in.GM <= STEEP_SINE && in.prev_not_stratified) ||
                        (in.has_next && in.VV <= 0.0 && in.GP <= STEEP_SINE && in.next_not_stratified);

  bool done = false;
  // The thin-film test runs only below 6 % liquid, and it may mix the properties before another
  // regime is chosen.
  if (w.aL < 0.06 && w.thin_film()) {
    w.film();
    done = true;
  }
  if (!done) {
    // The order matters. For aG = aO = 0.5, aW is clamped to 1e-6, the water-filled test fails,
    // and aO > aW picks gas over oil.
    if (1.0 - w.aW < 0.001) {
      w.water_filled();
    } else if (w.aO > w.aW && w.aW < 0.001) {
      w.gas_over_liquid(false);
    } else if (w.aW > w.aO && w.aO < 0.001) {
      w.gas_over_liquid(true);
    } else if (1.0 - w.aO < 0.001 || w.aG < 0.001) {
      w.oil_over_water();
    } else {
      w.three_layers();
    }
  }
  // A non-stratified face (s = 0) gets zero level-gradient terms.
  out.GLO *= out.s;
  out.GLW *= out.s;
  return out;
}

}  // namespace vtd::prep::closure
