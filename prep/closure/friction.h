// Friction and drag closures: wall and interfacial friction factors, drag of dispersed
// bubbles, stratified level height, and the stability and layering tests of three-phase
// stratified flow.
//
// Every function here is pure: scalars in, a value or a small result struct out, nothing
// kept between calls. Regime flags a closure raises on its face are returned as values
// (FLAG_SET) for the caller to store. Units are SI throughout: kg/m3, Pa s, m/s, m, m2,
// N/m. Gravity is GRAVITY (9.80665 m/s2).
#pragma once

#include <cstdint>

#include "prep/closure/common.h"

namespace vtd::prep::closure {

/// Turbulent Fanning factor f = 0.0625 / log10(rr/3.715 + 15/Re)^2  [-]: an explicit
/// rough-pipe law of the Swamee-Jain form (P. K. Swamee, A. K. Jain, J. Hydraul. Div. ASCE
/// 102 (1976) 657, Darcy factor / 4) with 15/Re in the smooth-pipe term; it reads 5 %
/// below Colebrook at Re 1e5 in a smooth pipe.
/// @param Re  Reynolds number [-]; +Inf with rr = 0 gives 0
/// @param rr  relative roughness eps/D_h [-]
[[nodiscard]] double fanning_turbulent(double Re, double rr) noexcept;

/// Fanning friction factor f = tau_w / (rho u^2 / 2)  [-].
/// Re < 500: the plateau 0.032. 500 <= Re < 5000: (1 - W) L + W T with the line
/// L = 0.032 - 5.25e-6 (Re - 500), T the turbulent law and W = ((Re - 500)/4500)^6.
/// Re >= 5000: fanning_turbulent(Re, rr). Continuous at 5000 (W = 1); the plateau and the
/// line meet at 500.
/// @param Re  Reynolds number on the hydraulic diameter [-]; NaN (or negative) gives 0.032
/// @param rr  relative roughness [-]
[[nodiscard]] double FANNING_FRICTION(double Re, double rr) noexcept;

/// Height of the lower layer's surface above the pipe bottom in stratified flow [m].
/// A four-term polynomial fit of circular-segment geometry: y = (1 + a P(a)) q with
/// P(a) = (((-11.631 a + 29.07746) a - 26.0088) a + 9.935722) a - 2.37341; y = q/2 at
/// a = 0.5, within 0.03 q of the exact segment for 0.001 <= a <= 0.999. Outside that band
/// (a or 1 - a below 0.001) the height is the thin-layer limit (1 - a) q.
/// @param a  volume fraction of the upper layer [-], clamped to [1e-12, 0.999999999999];
///           NaN counts as 0.999999999999 (an empty lower layer)
/// @param q  pipe diameter [m]
[[nodiscard]] double STRAT_LEVEL_HEIGHT(double a, double q) noexcept;

/// Drag coefficient of a sphere [-] by its Reynolds number: 135 for Re <= 2 (and NaN),
/// 13.5/Re (1 + 0.15 Re^0.687) for 2 < Re < 989 (the Schiller-Naumann shape with the
/// engine's coefficient), 0.2475 for Re >= 989 (continuous there, not at 2).
[[nodiscard]] double sphere_drag_coefficient(double Re) noexcept;

struct BubbleDrag {
  double c;         ///< drag coefficient per unit volume Cd rho / D [kg/m4]
  int32_t REGFLG3;  ///< always FLAG_SET: dispersed bubbles present on the face
};
/// Interfacial drag of dispersed bubbles: Re = rho u D / mu, Cd by
/// sphere_drag_coefficient, c = Cd rho / D.
/// @param rho  continuous-phase density [kg/m3]
/// @param u    relative speed [m/s]
/// @param mu   continuous-phase viscosity [Pa s] (0 gives Re = Inf, Cd 0.2475)
/// @param D    hydraulic diameter (or bubble size) [m], > 0
/// A NaN Reynolds number takes Cd = 135.
[[nodiscard]] BubbleDrag BUBBLE_DRAG(double rho, double u, double mu, double D) noexcept;

struct AnnularFilm {
  double ci;        ///< interfacial coefficient of annular flow [kg/m4]
  double FWALL;     ///< liquid wall friction word, updated for option 3
  double FWANN;     ///< gas wall friction word, updated for option 3
  int32_t REGFLG4;  ///< always FLAG_SET: annular flow present on the face
};
/// Interfacial friction of the gas core over a liquid film, with droplet entrainment;
/// for friction option 3 also the film's own wall friction, blended into FWALL/FWANN.
/// Entrainment onset uE = 2.33 sqrt(sqrt(4 sigma max(0.001, rhoL - rhoG))/rhoG),
/// E = 1 - exp(-0.23 (VG - uE)) clipped to [1e-4, 1]; core factor from FANNING_FRICTION
/// with rr = 0 and the interface enhancement (1 + 360 delta/D) of the film thickness delta.
/// Film friction (option 3): 16/Re below 200, 143.38 (ln Re)^-4.5 + 0.001069 below 8000,
/// the turbulent law above.
/// @param fwall, fwann  the face's FWALL and FWANN [-]
/// @param alpha_g       gas fraction [-]
/// @param VL, VG        liquid and gas speeds (magnitudes) [m/s]
/// @param D             hydraulic diameter [m]; @param sigma surface tension [N/m]
/// @param rho_l, rho_g  densities [kg/m3]; @param mu_l, mu_g viscosities [Pa s]
/// @param nff           the face's friction option (>= 2 rough, 3 film friction)
/// @param A             flow area [m2]; @param fric the face's FRIC (relative roughness)
/// @param w             weight of the film friction in FWALL/FWANN [-]
/// Valid for alpha_g in [0, 1]; a NaN entrained fraction is clipped to 1e-4 (fmax rule).
[[nodiscard]] AnnularFilm ANNULAR_FILM_FRICTION(double fwall, double fwann, double alpha_g, double VL, double VG,
                                                double D, double sigma, double rho_l, double rho_g, double mu_l,
                                                double mu_g, int32_t nff, double A, double fric, double w) noexcept;

/// Constants of the wavy-surface interfacial law, the same for every face: the log law
/// 11.5 log10(x) = x / y is blended into the cap F_MAX below y = c with a parabola that
/// meets it with equal slope at y = c and reaches F_MAX at y = yA.
struct WaveBlend {
  static constexpr double C = 0.5551527583566715;       ///< blend end point of y
  static constexpr double INV_C = 1.8013060098271643;   ///< 1/C as the first solve's derivative takes it
  static constexpr double X0 = 6.384256721101723;       ///< start of the first solve
  static constexpr double F_MAX = 0.08017993361782079;  ///< cap of the interfacial factor
  static constexpr double SHAPE = 0.20022479069513444;  ///< slope-matching term of the parabola
  static constexpr double LOG_SLOPE = 11.5;             ///< slope of the log law 11.5 log10(x) = x/y
  // The scaled roughness y = Y_SCALE sqrt(0.5 D_hG / K) / u_G with the wave-height
  // parameter K = K_COEFF rho_G / (rho_L - rho_G) K_SHARE S_i / (g (S_G + S_i)).
  static constexpr double Y_SCALE = 2.57812724154422;
  static constexpr double K_COEFF = 545.0;
  static constexpr double K_SHARE = 0.33;
  double x;   ///< root of 11.5 log10(x) - x/C = 0 (3.3616289)
  double t;   ///< min(2 (C/x)^2, F_MAX) (0.0545451)
  double u;   ///< t - F_MAX
  double v;   ///< slope scale 2t / ((1 - 0.20022479069513444/sqrt(t/2)) C)
  double yA;  ///< C - 2u/v (0.4997291): below it the factor is F_MAX
};
/// The blend constants, solved once by Newton's method from x = 6.384256721101723.
[[nodiscard]] const WaveBlend& wave_blend() noexcept;

/// Interfacial factor of the wavy-surface law at the scaled roughness parameter y [-]:
/// F_MAX for y <= yA, the parabola up to C, above C min(2 (y/x)^2, F_MAX) with x the
/// root of 11.5 log10(x) = x/y (Newton from 11.5 y, |F| < 1e-10 within 20 evaluations).
/// @param not_converged  the value returned when that solve does not converge (a NaN y
///                       or y = Inf end there)
[[nodiscard]] double wavy_interfacial_factor(double y, double not_converged) noexcept;

struct WaveFriction {
  double fi;   ///< interfacial friction factor, within [fwg, 6 fwg]
  double uG;   ///< the gas speed as clamped, >= 0.001 [m/s]
  double DhG;  ///< the gas hydraulic diameter as clamped, >= 1e-8 [m]
};
/// Interfacial friction factor of gas over a wavy liquid surface (stratified wavy flow).
/// K = 545 rhoG/(rhoL - rhoG) 0.33 Si / (g max(1e-8, SG + Si)), the density difference
/// floored at 1e-6; y = 2.57812724154422 sqrt(0.5 DhG/K)/uG; fi from
/// wavy_interfacial_factor (the incoming fi when its solve fails), kept between the gas
/// wall factor and six times it.
/// @param rho_g, rho_l  densities [kg/m3]; @param uG gas speed [m/s]
/// @param fi   previous interfacial factor [-]; @param fwg gas wall friction factor [-]
/// @param Si   interface width [m]; @param SG gas wetted perimeter [m]
/// @param DhG  gas hydraulic diameter [m]
[[nodiscard]] WaveFriction WAVE_FRICTION(double rho_g, double rho_l, double uG, double fi, double fwg, double Si,
                                         double SG, double DhG) noexcept;

struct OwDispersion {
  int32_t flag;  ///< 0 oil and water dispersed, FLAG_SET separate layers
  double wgt;    ///< oil-water dispersion weight [0, 1]
};
/// Whether oil and water below a gas layer travel dispersed or as separate layers: the
/// largest stable drop in the liquid's turbulence (J. O. Hinze, AIChE J. 1 (1955) 289, with
/// sigma 0.03 N/m and the Blasius factor 0.079 Re^-0.25) settles at the Stokes speed; Z is
/// the settling time over the mixing time. Z <= 1 dispersed; weight (4 - 2Z)/3 in [0, 1].
/// Flag -1 and weight 0 without further work when the gas or the oil superficial speed is
/// below 0.001 m/s. The water fraction is 1 - alpha_g - alpha_o.
/// @param hL  liquid height [m]; @param D diameter [m]
/// @param uO, uG, uW  speeds (magnitudes) [m/s]
/// @param OW_MIX_OPT  1 gas-driven mixing rate, otherwise the velocity-difference form
/// @param OW_VISC_OPT 2 dispersion viscosity, otherwise the cut-weighted mean
/// @param INVERSION_CUT water cut of phase inversion [-]
/// A NaN settling ratio gives flag -1, weight 0.
[[nodiscard]] OwDispersion OW_DISPERSION(double hL, double alpha_g, double alpha_o, double uO, double uG, double uW,
                                         double rho_o, double rho_g, double rho_w, double D, double mu_o,
                                         double mu_w, int32_t OW_MIX_OPT, int32_t OW_VISC_OPT,
                                         double INVERSION_CUT) noexcept;

/// Kelvin-Helmholtz stability of the gas-liquid surface (Y. Taitel, A. E. Dukler, AIChE J.
/// 22 (1976) 47): Uc = (1 - hL/D) sqrt(drho g cos(theta) alpha_g A / (rhoG Si)); stable
/// while uG < 2 Uc. Faces with cos(theta) < 0.7 take Uc = 0.001.
/// @param sep  bit 0 set: oil and water are separate layers (gas rests on oil)
/// @return 0 stable stratified, FLAG_SET not stratified (also for a NaN ratio)
[[nodiscard]] int32_t STRAT_STABILITY(double hL, double alpha_g, double alpha_o, double uO, double uG, double uW,
                                      double cos_theta, double rho_o, double rho_g, double rho_w, double D,
                                      int32_t sep) noexcept;

/// Ratio of the oil-water interface shear to the gas-oil interface shear in three-layer
/// laminar flow, at most 1 [-]. A 0/0 or Inf/Inf ratio gives 1.
/// @param uO, uG, uW  speeds (magnitudes) [m/s]; @param mu_o, mu_g, mu_w viscosities [Pa s]
[[nodiscard]] double LAYER_RATIO3(double alpha_g, double alpha_o, double uO, double uG, double uW, double mu_o,
                                  double mu_g, double mu_w) noexcept;

}  // namespace vtd::prep::closure
