// Wall friction and form losses of one face (see wall_friction.h).
#include "prep/closure/wall_friction.h"

#include <cmath>
#include <cstdlib>

#include "prep/closure/friction.h"
#include "prep/closure/oil_water.h"

namespace vtd::prep::closure {

namespace {
constexpr double VISCOSITY_FLOOR = 1e-9;

struct Viscosities {
  double gas, liquid, water;
};

// The viscosities a side contributes: an end state without liquid (or water) viscosity
// has no properties of its own and takes the other side's; every value floored.
Viscosities side_viscosities(const WallSide& s, const WallSide& other, bool phase3) noexcept {
  const bool borrow = s.end && (s.VISL == 0.0 || (phase3 && s.VISWAT == 0.0));
  const WallSide& from = borrow ? other : s;
  return {greater(from.VISV, VISCOSITY_FLOOR), greater(from.VISL, VISCOSITY_FLOOR),
          greater(from.VISWAT, VISCOSITY_FLOOR)};
}

double speed_or_zero(double v) noexcept {
  const double u = std::fabs(v);
  return u < TINY_SPEED ? 0.0 : u;
}

double roughness(const WallFace& f, int32_t a) noexcept {
  if (f.family == WallFamily::PIPE2) {
    if (f.NFF == -91) return 0.0;
    if (f.NFF <= -92) return f.FRIC_NEIGHBOUR;
  }
  return a >= 2 ? f.FRIC : 0.0;
}

// Form loss added to fw (negative options of the PIPE families only).
double form_loss(const WallFace& f) noexcept {
  if (f.NFF >= 0 || f.family == WallFamily::BRANCH) return 0.0;
  const double AL = f.L.VOL / f.L.DX;
  const double AR = f.R.VOL / f.R.DX;
  const double G = f.HD / (f.L.DX + f.R.DX);
  if (f.family == WallFamily::PIPE2 && f.NFF <= -90) {
    // Specified loss: the face's loss coefficient less the area-change loss, either direction.
    if (std::fabs((AR - AL) / AR) >= 1e-4) {
      const double r = lesser(AL, AR) / greater(AL, AR);
      return (f.FRIC - (1.0 - r) * (1.0 - r)) * G;
    }
    const double r = lesser(f.FA / AR, 1.0);  // the face as a narrowing, as below
    return (f.FRIC - 2.0 * (1.0 - r) * (1.0 - r)) * G;
  }
  // Standard loss of the flow direction: contraction, or expansion between nearly equal areas.
  // Both take the face as the narrowing the flow passes (so does the specified loss above,
  // between equal areas): its area over the side's it is measured against is at most 1,
  // where the area-change loss vanishes. A face wider than that side (a swage's bore
  // between cells of the pipe's, or at an outlet whose end takes the pipe's area) is no
  // narrowing: the flow widens into it, which the convection's upwind velocity difference
  // balances as a sudden expansion, as it does where the downstream side is the wider.
  // Carried past 1 the ratio made the loss grow with its square (3.1 for a bore 1.5 times
  // the pipe's, against the specified loss), and the correction, which lowers the wall
  // word by that loss, turned the liquid's wall friction into a push: it drove the liquid
  // out through the face ever faster than the gas (170 against 95 m/s, then 1,300 m/s).
  const double AU = f.VM > 0.0 ? AL : AR;
  const double AD = f.VM > 0.0 ? AR : AL;
  if (AD > 1.1 * AU) return 0.0;
  double K;
  if (AD <= 0.9 * AU) {
    const double r = lesser(f.FA / AU, 1.0);
    K = 0.8 * r * r - 1.3 * r + 0.5;
  } else {
    const double r = lesser(f.FA / AD, 1.0);
    K = (1.0 - r) * (1.0 - r);
  }
  return -K * G;
}
}  // namespace

WallFriction wall_friction_face(const WallFace& f) noexcept {
  const int32_t a = std::abs(f.NFF);
  if (a == 0) return {};

  // Face averages, weighted by the two volumes.
  const double wL = f.L.VOL / (f.L.VOL + f.R.VOL);
  const double wR = f.R.VOL / (f.L.VOL + f.R.VOL);
  const auto avg = [&](double xL, double xR) noexcept { return wL * xL + wR * xR; };
  const double alpha = avg(f.L.ALP, f.R.ALP);

  double fw = 0.0;
  if (a < 100) {
    const Viscosities muL_side = side_viscosities(f.L, f.R, f.phase3);
    const Viscosities muR_side = side_viscosities(f.R, f.L, f.phase3);
    const double rho_g = avg(f.L.ROV, f.R.ROV);
    const double rho_o = avg(f.L.ROL, f.R.ROL);
    const double rho_m = avg(f.L.ROM, f.R.ROM);
    const double mu_g = avg(muL_side.gas, muR_side.gas);
    const double mu_o = avg(muL_side.liquid, muR_side.liquid);

    const double uM = speed_or_zero(f.VM);
    const double uO = speed_or_zero(f.VL);

    // The liquid: the oil alone, or oil and water by the water share of the liquid flow.
    double rho_L = rho_o;
    double mu_L = mu_o;
    double uLq = uO;
    if (f.phase3) {
      const double phi_o = avg(f.L.OILALP, f.R.OILALP);
      const double rho_w = avg(f.L.ROWAT, f.R.ROWAT);
      const double mu_w = avg(muL_side.water, muR_side.water);
      const double uW = speed_or_zero(f.VW);
      const double phi_w = 1.0 - alpha - phi_o;
      const double phi_wp = clamped(phi_w, 0.0, 1.0);
      double lambda;
      if (std::fabs(uO * phi_o) >= TINY_SPEED || std::fabs(uW * phi_wp) >= TINY_SPEED) {
        lambda = uW * phi_wp / (uO * phi_o + uW * phi_wp);
      } else if (std::fabs(1.0 - alpha) >= TINY_SPEED) {
        lambda = phi_wp / greater(phi_wp, 1.0 - alpha);
      } else {
        lambda = 0.2;
      }
      const double uO1 = greater(TINY_SPEED, uO);
      const double uW1 = greater(TINY_SPEED, uW);
      if (std::fabs(1.0 - alpha) >= TINY_SPEED) {
        rho_L = lambda * rho_w + (1.0 - lambda) * rho_o;
        uLq = (phi_o * rho_o * uO1 + phi_w * rho_w * uW1) / (rho_L * (1.0 - alpha));
        mu_L = f.OW_VISC_OPT == 1 ? lambda * mu_w + (1.0 - lambda) * mu_o
                                  : dispersion_viscosity(lambda, mu_o, mu_w, f.INVERSION_CUT);
      } else {
        uLq = (1.0 - lambda) * uO1 + lambda * uW1;
        mu_L = lambda * mu_w + (1.0 - lambda) * mu_o;
      }
    }

    const double ReL = uLq * f.HD * rho_L / mu_L;
    const double eps = roughness(f, a);
    const double x = alpha >= 0.001 ? alpha * rho_g / ((1.0 - alpha) * rho_L + alpha * rho_g) : 0.0;
    const double mu_m = mu_g * mu_L / (x * mu_L + (1.0 - x) * mu_g);

    // Two-phase multiplier: separated-flow form, an annular blend, then gas alone, whose
    // multiplier is 1 (the viscosity-ratio factor is formed only where it is used).
    double Phi = 1.0;
    if (alpha < 0.99) {
      const double P = std::pow(mu_L / mu_m, -0.2);
      if (alpha < 0.9) {
        Phi = (1.0 - x) * (1.0 - x) * P / (1.0 - alpha);
      } else {
        const double s = 10.0 * alpha - 9.0;
        Phi = ((1.0 - x) * (1.0 - x) / (1.0 - alpha) + (21.0 - 20.0 * alpha) * rho_L * x * x * s * s / (rho_g * alpha)) * P;
      }
    }
    const double Rem = f.HD * rho_m * uM / mu_m;
    fw = 2.0 * Phi * FANNING_FRICTION(Rem, eps);
    if (alpha < 0.01) {
      const double s = alpha / 0.01;
      fw = s * fw + (1.0 - s) * 2.0 * FANNING_FRICTION(ReL, eps);
    }
  }

  fw += form_loss(f);

  WallFriction r;
  r.FWALL = fw;
  if (alpha > 0.9) {
    const double s = 10.0 * alpha - 9.0;
    r.FWANN = fw * (21.0 - 20.0 * alpha) * s * s;
    r.clears_FWWAT = f.phase3;
  }
  return r;
}

ConstantFactor constant_factor_friction(double FWALL, double FWANN, double FWWAT, double FRIC, double abar,
                                        bool phase3) noexcept {
  if (phase3) return {0.01, 0.01, 0.01};
  ConstantFactor r{FWALL + FRIC, FWANN, FWWAT};
  if (abar >= 0.9 && FRIC <= BLOCKED_FRICTION) {
    const double s = 10.0 * abar - 9.0;
    r.FWANN = FWANN + (21.0 - 20.0 * abar) * FRIC * s * s;
  }
  return r;
}

}  // namespace vtd::prep::closure
