// Peng-Robinson equation of state with van der Waals one-fluid mixing and binary
// interaction parameters:
//
//   P = R T / (v - b) - a(T) / (v^2 + 2 b v - b^2)
//   a = sum_i sum_j x_i x_j sqrt(a_i a_j) (1 - k_ij),   b = sum_i x_i b_i
//   a_i = 0.45723553 R^2 Tc_i^2 / Pc_i alpha_i(T),      b_i = 0.07779607 R Tc_i / Pc_i
//   alpha_i = (1 + kappa(omega_i) (1 - sqrt(T / Tc_i)))^2
//
// D.-Y. Peng, D. B. Robinson, "A new two-constant equation of state", Ind. Eng. Chem.
// Fundam. 15 (1976) 59-64. Everything here is a pure function of its arguments; the model
// object only holds the component constants.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "properties/handler/components.h"

namespace vtd::properties::handler::eos {

inline constexpr double R_GAS = 8.314462618;  ///< molar gas constant [J/(mol K)]

/// Peng-Robinson kappa(omega) [-], the published form in two branches:
///   omega <= 0.491: kappa = 0.37464 + 1.54226 omega - 0.26992 omega^2
///     (Peng & Robinson 1976);
///   omega >  0.491: kappa = 0.379642 + 1.48503 omega - 0.164423 omega^2 + 0.016666 omega^3
///     (D. B. Robinson, D.-Y. Peng, "The characterization of the heptanes and heavier
///     fractions for the GPA Peng-Robinson programs", GPA Research Report RR-28, 1978).
[[nodiscard]] double pr_kappa(double omega) noexcept;

/// Volume translation of one component [m3/mol]: the physical molar volume of a phase is
/// v = v_PR - sum x_i c_i (A. Peneloux, E. Rauzy, R. Freze, "A consistent correction for
/// Redlich-Kwong-Soave volumes", Fluid Phase Equilib. 8 (1982) 7), in the Peng-Robinson
/// form c = 0.50033 (R Tc / Pc)(0.25969 - Z_RA) with the Rackett compressibility
/// Z_RA = 0.29056 - 0.08775 omega (T. Yamada, R. D. Gunn, J. Chem. Eng. Data 18 (1973) 234).
/// The shift changes no phase equilibrium (every fugacity coefficient of a component moves
/// by the same factor in all phases) and no internal energy, heat capacity or volume
/// derivative; it corrects densities, most of all those of liquids.
[[nodiscard]] double pr_volume_shift(const Component& c) noexcept;

/// Component data of one mixture: constants, k_ij and the temperature-independent parts
/// of a_i and b_i. Immutable after construction.
class PrModel {
 public:
  explicit PrModel(std::vector<const Component*> components);
  [[nodiscard]] std::size_t size() const noexcept { return comps_.size(); }
  [[nodiscard]] const Component& component(std::size_t i) const noexcept { return *comps_[i]; }
  [[nodiscard]] double kij(std::size_t i, std::size_t j) const noexcept { return kij_[i * comps_.size() + j]; }
  [[nodiscard]] double ac(std::size_t i) const noexcept { return ac_[i]; }       ///< a_i at Tc [Pa m6/mol2]
  /// Row i of 1 - k_ij (n values).
  [[nodiscard]] const double* one_minus_kij(std::size_t i) const noexcept { return &one_minus_kij_[i * comps_.size()]; }
  [[nodiscard]] double sqrt_ac(std::size_t i) const noexcept { return sqrt_ac_[i]; }  ///< sqrt(ac_i)
  [[nodiscard]] double sqrt_Tc(std::size_t i) const noexcept { return sqrt_Tc_[i]; }  ///< sqrt(Tc_i)
  [[nodiscard]] double b(std::size_t i) const noexcept { return b_[i]; }         ///< b_i [m3/mol]
  [[nodiscard]] double kappa(std::size_t i) const noexcept { return kappa_[i]; }  ///< kappa_i [-]
  [[nodiscard]] double shift(std::size_t i) const noexcept { return shift_[i]; }  ///< volume shift c_i [m3/mol]
  /// The components' constants side by side (n values each), for the sums over a mixture.
  [[nodiscard]] const double* shifts() const noexcept { return shift_.data(); }
  [[nodiscard]] const double* molar_masses() const noexcept { return M_.data(); }  ///< [kg/kmol]
  [[nodiscard]] const double* parachors() const noexcept { return parachor_.data(); }
  /// Whether k_ij is nonzero in so few rows (the non-hydrocarbons') that the sums of
  /// (1 - k_ij) w_j over j are cheaper as kij_weighted_sums() forms them than as n rows of n.
  [[nodiscard]] bool few_kij_rows() const noexcept { return few_kij_rows_; }
  /// r_i = sum_j (1 - k_ij) w_j for every i (w and r of the model's size, apart), formed as
  /// S - sum_j k_ij w_j with S = sum_j w_j. k_ij is symmetric and nonzero only in the rows
  /// and columns of a few components: outside those rows only their few columns are
  /// subtracted. With w_j of one sign (x_j sqrt(a_j), or its temperature derivative) and
  /// 1 - k_ij >= 0.5 nothing cancels: each r_i is within a few units in the last place of
  /// the plain sum. Only for a model with few_kij_rows().
  void kij_weighted_sums(const double* w, double* r) const noexcept;
  /// The same for two vectors at once (r1 from w1, r2 from w2), each to the same bits.
  void kij_weighted_sums(const double* w1, double* r1, const double* w2, double* r2) const noexcept;
  /// A number no other model made in this process has (a copy shares it, as it shares the
  /// constants): what the per-temperature work of an evaluation is remembered under.
  [[nodiscard]] std::uint64_t serial() const noexcept { return serial_; }
  /// The ideal-gas heat capacity cp[i] [J/(mol K)] and enthalpy h[i] [J/mol] of every
  /// component at T, each the value cp_ideal() and h_ideal() give for it: the quotients of
  /// the coefficients and the enthalpy at T_REF are the model's, formed once.
  void ideal_gas(double T, double* cp, double* h) const noexcept;

 private:
  std::uint64_t serial_;
  std::vector<const Component*> comps_;
  std::vector<double> kij_, ac_, b_, kappa_, shift_;
  std::vector<double> one_minus_kij_, sqrt_ac_, sqrt_Tc_;  // formed once: every mixing rule needs them
  // The heat-capacity coefficients by power, component after component, the enthalpy's
  // cp_1 / 2 and cp_2 / 3 and each component's H(T_REF) (see h_ideal()).
  std::vector<double> cp0_, cp1_, cp2_, cp3_, cp1_half_, cp2_third_, h_ref_;
  std::vector<double> M_, parachor_;
  std::vector<std::size_t> kij_rows_;  // the components with a nonzero k_ij, ascending
  std::vector<double> kij_of_rows_;    // their rows of k_ij, one after the other (n each)
  bool few_kij_rows_ = false;
};

/// Mixture parameters at one temperature and composition.
struct MixParams {
  double a = 0, dadT = 0, d2adT2 = 0;  ///< a [Pa m6/mol2] and its temperature derivatives
  double b = 0;                        ///< b [m3/mol]
  std::vector<double> sum_xa;          ///< sum_j x_j a_ij per component (for ln phi)
};

/// sqrt(a_i) of every component at one temperature [sqrt(Pa) m3/mol] with its first and
/// second temperature derivatives, n values each.
struct TemperatureTerms {
  const double* sqrt_a;
  const double* dT;
  const double* dT2;
};

/// The terms of model m at T [K]. They are formed once for the temperature and kept in the
/// thread's storage with those of the two temperatures asked for before it (in this thread):
/// the values stay there until three other temperatures or models have been asked for.
[[nodiscard]] TemperatureTerms temperature_terms(const PrModel& m, double T);

/// a, da/dT, d2a/dT2, b and sum_j x_j a_ij at T [K] for mole fractions x (size of the model).
[[nodiscard]] MixParams mix(const PrModel& m, double T, std::span<const double> x);
/// The same into p, whose storage is reused.
void mix(const PrModel& m, double T, std::span<const double> x, MixParams& p);

/// Real roots of the cubic in Z for A = a P / (R T)^2 and B = b P / (R T) that exceed B,
/// ascending; 1 to 3 entries (empty only for non-finite input).
[[nodiscard]] std::vector<double> z_roots(double A, double B);

/// The same roots into out, ascending; returns how many (0 only for non-finite input).
/// Allocates nothing, for the inner loops of the flash.
int z_roots(double A, double B, double (&out)[3]) noexcept;

/// Which root of the cubic a phase takes.
enum class Root { Vapour, Liquid, MinGibbs };

/// Molar state of one phase: compressibility, fugacity coefficients and the residual
/// (departure) functions with the derivatives of P(v, T).
struct PrPhase {
  double Z = 0;           ///< compressibility factor of the cubic (untranslated) [-]
  double v = 0;           ///< molar volume of the cubic (untranslated) [m3/mol]
  double v_shift = 0;     ///< sum x_i c_i: the physical volume is v - v_shift [m3/mol]
  std::vector<double> ln_phi;  ///< ln fugacity coefficient per component [-]
  double g_res = 0;       ///< residual Gibbs energy / (R T) [-]
  double u_res = 0;       ///< residual internal energy [J/mol]
  double s_res = 0;       ///< residual entropy at (T, P) [J/(mol K)]
  double cv_res = 0;      ///< residual isochoric heat capacity [J/(mol K)]
  double dPdv = 0;        ///< (dP/dv)_T [Pa mol/m3]
  double dPdT = 0;        ///< (dP/dT)_v [Pa/K]
};

/// Phase state at T [K], P [Pa], mole fractions x, on the root chosen by root (the largest
/// for Vapour, the smallest for Liquid, the one of least Gibbs energy for MinGibbs).
/// Throws std::domain_error when the cubic has no root above B (non-finite input).
[[nodiscard]] PrPhase pr_phase(const PrModel& m, double T, double P, std::span<const double> x, Root root);
/// The same into ph, whose storage is reused: allocates nothing once ph.ln_phi has the size.
/// Without with_ln_phi the fugacity coefficients are left out (ph.ln_phi empty), for a
/// caller that wants the phase's properties only.
void pr_phase(const PrModel& m, double T, double P, std::span<const double> x, Root root, PrPhase& ph,
              bool with_ln_phi = true);

/// The isotherm of the cubic at one temperature: P(v) [Pa] and its first two volume
/// derivatives, for the mixture parameters of one composition at T.
struct IsothermPoint {
  double P = 0;       ///< [Pa]
  double dPdv = 0;    ///< (dP/dv)_T [Pa mol/m3]
  double d2Pdv2 = 0;  ///< (d2P/dv2)_T [Pa mol2/m6]
};
[[nodiscard]] IsothermPoint isotherm(const MixParams& mp, double T, double v) noexcept;

/// The ends of the two branches of one composition's cubic at one temperature: below its
/// critical temperature the isotherm P(v) has a loop, rising between its minimum (the
/// liquid spinodal, where the liquid root ends as the pressure falls) and its maximum (the
/// vapour spinodal, where the vapour root ends as the pressure rises). Volumes are the
/// cubic's (untranslated).
struct Spinodals {
  double v_liquid = 0, P_liquid = 0;  ///< [m3/mol], [Pa] (may be negative at low T)
  double v_vapour = 0, P_vapour = 0;  ///< [m3/mol], [Pa]
};

/// The spinodals of x at T, or none where the isotherm rises nowhere (at and above the
/// composition's critical temperature on the cubic). Throws std::domain_error for a
/// non-finite state.
[[nodiscard]] std::optional<Spinodals> spinodals(const PrModel& m, double T, std::span<const double> x);

inline constexpr double T_REF = 298.15;   ///< reference temperature of the caloric functions [K]
inline constexpr double P_REF = 101325.0;  ///< reference pressure of the entropy [Pa]

/// Ideal-gas functions of one component relative to T0 = 298.15 K, P0 = 101325 Pa. (The
/// first two here, to be inlined: a phase forms them for every component at each new
/// temperature.)
[[nodiscard]] inline double cp_ideal(const Component& c, double T) noexcept {  ///< [J/(mol K)]
  return c.cp[0] + T * (c.cp[1] + T * (c.cp[2] + T * c.cp[3]));
}
[[nodiscard]] inline double h_ideal(const Component& c, double T) noexcept {  ///< [J/mol]
  auto H = [&](double t) { return t * (c.cp[0] + t * (c.cp[1] / 2 + t * (c.cp[2] / 3 + t * c.cp[3] / 4))); };
  return H(T) - H(T_REF);
}
[[nodiscard]] double s_ideal_T(const Component& c, double T) noexcept;       ///< int cp/T dT [J/(mol K)]
[[nodiscard]] double dcp_ideal_dT(const Component& c, double T) noexcept;    ///< [J/(mol K2)]

}  // namespace vtd::properties::handler::eos
