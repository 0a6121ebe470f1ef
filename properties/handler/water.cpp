#include "properties/handler/water.h"

#include <algorithm>
#include <cmath>

namespace vtd::properties::handler::water {

namespace {

constexpr double R_W = 461.526;    // specific gas constant of IF97 [J/(kg K)]
constexpr double T_CRIT = 647.096;  // critical temperature [K]
constexpr double RHO_CRIT = 322.0;  // critical density [kg/m3]

// IF97 region 1: gamma(pi, tau) = sum n_i (7.1 - pi)^I_i (tau - 1.222)^J_i, pi = p / 16.53 MPa,
// tau = 1386 K / T (IAPWS R7-97, Table 2).
struct Term {
  int I, J;
  double n;
};
constexpr Term kRegion1[34] = {
    {0, -2, 0.14632971213167},      {0, -1, -0.84548187169114},     {0, 0, -0.37563603672040e1},
    {0, 1, 0.33855169168385e1},     {0, 2, -0.95791963387872},      {0, 3, 0.15772038513228},
    {0, 4, -0.16616417199501e-1},   {0, 5, 0.81214629983568e-3},    {1, -9, 0.28319080123804e-3},
    {1, -7, -0.60706301565874e-3},  {1, -1, -0.18990068218419e-1},  {1, 0, -0.32529748770505e-1},
    {1, 1, -0.21841717175414e-1},   {1, 3, -0.52838357969930e-4},   {2, -3, -0.47184321073267e-3},
    {2, 0, -0.30001780793026e-3},   {2, 1, 0.47661393906987e-4},    {2, 3, -0.44141845330846e-5},
    {2, 17, -0.72694996297594e-15}, {3, -4, -0.31679644845054e-4},  {3, 0, -0.28270797985312e-5},
    {3, 6, -0.85205128120103e-9},   {4, -5, -0.22425281908000e-5},  {4, -2, -0.65171222895601e-6},
    {4, 10, -0.14340392304167e-12}, {5, -8, -0.40516996860117e-6},  {8, -11, -0.12734301741641e-8},
    {8, -6, -0.17424871230634e-9},  {21, -29, -0.68762131295531e-18}, {23, -31, 0.14478307828521e-19},
    {29, -38, 0.26335781662795e-22}, {30, -39, -0.11947622640071e-22}, {31, -40, 0.18228094581404e-23},
    {32, -41, -0.93537087292458e-25},
};

// Region 4 saturation-pressure equation (IAPWS R7-97, Table 34).
constexpr double kSat[10] = {0.11670521452767e4,  -0.72421316703206e6, -0.17073846940092e2,
                             0.12020824702470e5,  -0.32325550322333e7, 0.14915108613530e2,
                             -0.48232657361591e4, 0.40511340542057e6,  -0.23855557567849,
                             0.65017534844798e3};

// Viscosity (IAPWS R12-08): dilute-gas coefficients H_i and residual coefficients H_ij.
constexpr double kH0[4] = {1.67752, 2.20462, 0.6366564, -0.241605};
constexpr double kH1[6][7] = {
    {5.20094e-1, 2.22531e-1, -2.81378e-1, 1.61913e-1, -3.25372e-2, 0, 0},
    {8.50895e-2, 9.99115e-1, -9.06851e-1, 2.57399e-1, 0, 0, 0},
    {-1.08374, 1.88797, -7.72479e-1, 0, 0, 0, 0},
    {-2.89555e-1, 1.26613, -4.89837e-1, 0, 6.98452e-2, 0, -4.35673e-3},
    {0, 0, -2.57040e-1, 0, 0, 8.72102e-3, 0},
    {0, 1.20573e-1, 0, 0, 0, 0, -5.93264e-4},
};

// Thermal conductivity (IAPWS R15-11): dilute-gas L_k and residual L_ij.
constexpr double kL0[5] = {2.443221e-3, 1.323095e-2, 6.770357e-3, -3.454586e-3, 4.096266e-4};
constexpr double kL1[5][6] = {
    {1.60397357, -0.646013523, 0.111443906, 0.102997357, -0.0504123634, 0.00609859258},
    {2.33771842, -2.78843778, 1.53616167, -0.463045512, 0.0832827019, -0.00719201245},
    {2.19650529, -4.54580785, 3.55777244, -1.40944978, 0.275418278, -0.0205938816},
    {-1.21051378, 1.60812989, -0.621178141, 0.0716373224, 0, 0},
    {-2.7203370, 4.57586331, -3.18369245, 1.1168348, -0.19268305, 0.012913842},
};

double viscosity(double T, double rho) {
  const double Tb = T / T_CRIT, rb = rho / RHO_CRIT;
  double s0 = 0;
  for (int i = 0; i < 4; ++i) s0 += kH0[i] / std::pow(Tb, i);
  const double mu0 = 100 * std::sqrt(Tb) / s0;
  double s1 = 0;
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 7; ++j) s1 += kH1[i][j] * std::pow(1 / Tb - 1, i) * std::pow(rb - 1, j);
  return 1e-6 * mu0 * std::exp(rb * s1);
}

double conductivity(double T, double rho) {
  const double Tb = T / T_CRIT, rb = rho / RHO_CRIT;
  double s0 = 0;
  for (int k = 0; k < 5; ++k) s0 += kL0[k] / std::pow(Tb, k);
  const double l0 = std::sqrt(Tb) / s0;
  double s1 = 0;
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 6; ++j) s1 += kL1[i][j] * std::pow(1 / Tb - 1, i) * std::pow(rb - 1, j);
  return 1e-3 * l0 * std::exp(rb * s1);
}

}  // namespace

double saturation_pressure(double T) noexcept {
  T = std::clamp(T, 273.15, T_CRIT);
  const double th = T + kSat[8] / (T - kSat[9]);
  const double A = th * th + kSat[0] * th + kSat[1];
  const double B = kSat[2] * th * th + kSat[3] * th + kSat[4];
  const double C = kSat[5] * th * th + kSat[6] * th + kSat[7];
  const double r = 2 * C / (-B + std::sqrt(B * B - 4 * A * C));
  return 1e6 * r * r * r * r;
}

WaterState liquid(double T, double P) noexcept {
  WaterState w;
  const double asked = T;
  T = std::clamp(T, T_MIN, T_MAX);
  P = std::clamp(P, saturation_pressure(T), 100e6);
  w.T = T;
  w.P = P;
  const double pi = P / 16.53e6, tau = 1386.0 / T;
  double g = 0, gp = 0, gpp = 0, gt = 0, gtt = 0, gpt = 0, gppt = 0, gptt = 0;
  for (const Term& t : kRegion1) {
    const double a = 7.1 - pi, c = tau - 1.222;
    const double aI = std::pow(a, t.I), cJ = std::pow(c, t.J);
    g += t.n * aI * cJ;
    if (t.I >= 1) gp += -t.n * t.I * std::pow(a, t.I - 1) * cJ;
    if (t.I >= 2) gpp += t.n * t.I * (t.I - 1) * std::pow(a, t.I - 2) * cJ;
    if (t.J != 0) gt += t.n * aI * t.J * std::pow(c, t.J - 1);
    if (t.J != 0 && t.J != 1) gtt += t.n * aI * t.J * (t.J - 1) * std::pow(c, t.J - 2);
    if (t.I >= 1 && t.J != 0) gpt += -t.n * t.I * std::pow(a, t.I - 1) * t.J * std::pow(c, t.J - 1);
    if (t.I >= 2 && t.J != 0) gppt += t.n * t.I * (t.I - 1) * std::pow(a, t.I - 2) * t.J * std::pow(c, t.J - 1);
    if (t.I >= 1 && t.J != 0 && t.J != 1)
      gptt += -t.n * t.I * std::pow(a, t.I - 1) * t.J * (t.J - 1) * std::pow(c, t.J - 2);
  }
  const double RT = R_W * T;
  const double v = pi * gp * RT / P;                      // specific volume [m3/kg]
  w.rho = 1 / v;
  w.u = RT * (tau * gt - pi * gp);
  w.h = RT * tau * gt;
  w.s = R_W * (tau * gt - g);
  w.cp = -R_W * tau * tau * gtt;
  const double gp_tgpt = gp - tau * gpt;
  w.cv = R_W * (-tau * tau * gtt + gp_tgpt * gp_tgpt / gpp);
  // Derivatives of v at constant T and P, from v = R T pi gamma_pi / p.
  const double dv_dP = R_W * T * gpp / (16.53e6 * 16.53e6);  // (dv/dP)_T [m3/(kg Pa)]
  const double dv_dT = R_W / 16.53e6 * (gp - tau * gpt);      // (dv/dT)_P [m3/(kg K)]
  w.drho_dP = -dv_dP / (v * v);
  w.drho_dT = -dv_dT / (v * v);
  // u = h - P v: (du/dP)_T = (dh/dP)_T - v - P (dv/dP)_T with (dh/dP)_T = v - T (dv/dT)_P;
  // (du/dT)_P = cp - P (dv/dT)_P.
  w.du_dP = -T * dv_dT - P * dv_dP;
  w.du_dT = w.cp - P * dv_dT;
  w.mu = viscosity(T, w.rho);
  w.k = conductivity(T, w.rho);
  // Below the range the water stays liquid: its density, energies and entropy go on along
  // their temperature slopes at the edge, and the pressure derivatives are those of the
  // values so extended, so that every value moves as the derivative given with it says.
  // Held at the edge while the derivatives stay the edge's, a cell's energy balance counts
  // on a heat capacity that its water does not show: each outer iteration then finds only
  // part of the energy it moved, and the temperature and pressure crawl towards their
  // solution at a fixed rate.
  if (asked < T) {
    const double dT = asked - T;
    // Pressure derivatives of the temperature slopes at the edge.
    const double dvdT_dP = R_W / (16.53e6 * 16.53e6) * (gpp - tau * gppt);
    const double drhodT_dP = -dvdT_dP / (v * v) + 2.0 * dv_dT * dv_dP / (v * v * v);
    const double dudT_dP = -R_W * tau * tau * gptt / 16.53e6 - dv_dT - P * dvdT_dP;
    w.rho += w.drho_dT * dT;
    w.u += w.du_dT * dT;
    w.h += w.cp * dT;
    w.s += w.cp / T * dT;
    w.drho_dP += drhodT_dP * dT;
    w.du_dP += dudT_dP * dT;
  }
  return w;
}

double surface_tension(double T) noexcept {
  if (T >= T_CRIT) return 0.0;
  const double t = 1 - T / T_CRIT;
  return 235.8e-3 * std::pow(t, 1.256) * (1 - 0.625 * t);
}

}  // namespace vtd::properties::handler::water
