// Phase equilibrium at given temperature and pressure: Michelsen's tangent-plane stability
// test and the two-phase isothermal flash by Rachford-Rice with successive substitution,
// accelerated by the dominant-eigenvalue extrapolation; water as a free aqueous phase.
//
// M. L. Michelsen, "The isothermal flash problem. Part I. Stability" and "Part II.
// Phase-split calculation", Fluid Phase Equilib. 9 (1982) 1-19 and 21-40.
// H. H. Rachford, J. D. Rice, J. Pet. Technol. 4 (1952) 19.
// G. M. Wilson, K-value estimate, 1968 (as in Michelsen 1982).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "properties/handler/peng_robinson.h"

namespace vtd::properties::handler::flash {

/// Whether a phase of composition x at temperature T [K] whose cubic (untranslated) molar
/// volume is v [m3/mol] is like a vapour: its volume lies above the critical volume of the
/// equation, Zc/Omega_b = 3.95 times its covolume b (a liquid's lies below it).
[[nodiscard]] bool vapour_like(const eos::PrModel& m, double T, std::span<const double> x, double v);

/// Wilson's K-factor estimate ln K_i = ln(Pc_i / P) + 5.373 (1 + omega_i)(1 - Tc_i / T).
[[nodiscard]] std::vector<double> wilson_k(const eos::PrModel& m, double T, double P);

/// Vapour fraction beta in [0, 1] solving f(beta) = sum z_i (K_i - 1) / (1 + beta (K_i - 1))
/// = 0. f decreases between the asymptotes 1/(1 - K_max) and 1/(1 - K_min), so a root
/// below 0 (f(0) < 0: below the bubble point) gives 0 and one above 1 (f(1) > 0: above the
/// dew point) gives 1; all K below 1 give 0, all above 1 give 1. An end where f is zero
/// within the rounding of the K-factors (each K_i known to a few units of its last digit)
/// is taken as the root: K = 1 + 1e-9 and 1 - 1e-9 for an equimolar binary give 0, where
/// the rounded K-factors alone would put the root at 55.5.
/// guess in (0, 1) starts the Newton iteration (a split's last root, a step away); the
/// root is the same to rounding from any start.
[[nodiscard]] double rachford_rice(std::span<const double> z, std::span<const double> K, double guess = 0.5);

/// Result of the stability test of a feed.
struct Stability {
  bool stable = true;            ///< no trial phase with negative tangent-plane distance
  double tpd_min = 0;            ///< least modified tangent-plane distance found [-]
  std::vector<double> k_init;    ///< K-factors from the unstable trial (when !stable)
  std::vector<double> vapour_trial, liquid_trial;  ///< normalised trial compositions
};

/// Tangent-plane stability test of z at T [K], P [Pa] with a vapour-like and a liquid-like
/// trial phase started from Wilson's K-factors.
[[nodiscard]] Stability stability_test(const eos::PrModel& m, double T, double P, std::span<const double> z);

/// Scratch arrays of one flash (each thread keeps one, so that a flash allocates little).
struct Workspace {
  std::vector<double> one_minus_kij, b;                     // the model's constants
  std::vector<double> sqrt_a, u, psi;                       // the cubic at one T
  std::vector<double> K, lnK_new, step, prev_step, acc, Ka;  // successive substitution
  std::vector<double> x, y, xa, ya, lnphi_l, lnphi_v, lnphi_a, lnphi_b;
  std::vector<double> d, W, Wn, w;                          // stability trials
  std::vector<double> v, g, dv, H, phi_l, phi_v, xt, yt;    // Newton
  std::vector<double> q, pn;                                // composition derivatives
  std::vector<std::size_t> active;
  std::size_t factored = 0;      // the size of the Hessian factor H holds after a split (0: none)
  bool factor_inherited = false;  // that factor is the stream memory's, used in place (H is not it)
  std::size_t sized = 0;         // the number of components the arrays were sized for
  std::uint64_t model = 0;       // the model one_minus_kij and b belong to
  double sqrt_a_T = 0;           // the temperature sqrt_a was formed at
};

/// What a stream remembers of its last equilibrium, so that the next one, a step away,
/// starts from it: the K-factors of a two-phase split, or the stationary points of the
/// stability trials of a single phase.
struct Memory {
  enum class Kind { None, TwoPhase, SinglePhase };
  Kind kind = Kind::None;
  std::vector<double> lnK;                         ///< ln K of the last two-phase split
  double beta = 0.5;                               ///< its vapour fraction
  std::vector<double> vapour_trial, liquid_trial;  ///< last non-trivial trial phases (empty: trivial)
  std::vector<double> hessian;  ///< Cholesky factor of the last split's Newton Hessian, n x n, 1 / L_jj on its
                                ///< diagonal (empty: none)
  // The states of the last split and of the two splits of the same feed before it: from
  // three states ln K is known as a plane in (T, P), and the next flash starts from that
  // plane's value at its own state instead of from the last split.
  double T = 0, P = 0;       ///< state of lnK
  std::vector<double> z;     ///< feed of lnK
  int earlier = 0;           ///< how many of the earlier splits below hold (0 to 2), latest first
  std::array<double, 2> earlier_T{}, earlier_P{};
  std::array<std::vector<double>, 2> earlier_lnK;
};

/// Split of a feed into up to three phases; amounts are mole fractions of the feed.
struct Split {
  double beta_v = 0, beta_l = 0, beta_w = 0;  ///< vapour, hydrocarbon liquid, aqueous amounts
  std::vector<double> y, x, w;                ///< compositions (empty when the phase is absent)
  std::vector<double> incipient_y, incipient_x;  ///< compositions of a missing vapour / liquid
  int iterations = 0;                         ///< successive-substitution iterations used
  bool converged = true;
};

/// Two-phase PT flash of z (all components in the cubic). A single-phase feed is named
/// vapour or liquid by Li's pseudo-critical temperature T_pc = sum z_i Vc_i Tc_i / sum z_i Vc_i
/// (C. C. Li, Can. J. Chem. Eng. 49 (1971) 709): vapour when T > T_pc.
///
/// The split is found by successive substitution on ln K, accelerated by the dominant
/// eigenvalue, and finished by Newton's method on the equilibrium equations once the
/// substitution step falls below 1e-3: both converge to the same split, Newton in two or
/// three steps where substitution would creep near the critical point.
///
/// With memory (the stream's record of its last flash) the flash starts warm:
/// - last two-phase, and the Rachford-Rice root of the remembered K-factors lies strictly
///   inside (0, 1) for this feed: no stability test, the split starts from those K-factors;
/// - last single-phase: the stability trials start from their last stationary points (a
///   trial that collapsed to the feed starts from Wilson's estimate again), and a stable
///   feed stays single-phase;
/// - otherwise (first flash, a warm split that collapses or leaves (0, 1), an unstable
///   single phase) the full flash decides. The memory is updated with the result.
[[nodiscard]] Split two_phase(const eos::PrModel& m, double T, double P, std::span<const double> z,
                              Memory* memory = nullptr);
/// The same into out, whose storage is reused.
void two_phase(const eos::PrModel& m, double T, double P, std::span<const double> z, Memory* memory, Split& out);

/// Fugacity of pure liquid water [Pa] at T [K], P [Pa]: p_sat(T) times the Poynting factor
/// exp(v_L (P - p_sat) / (R T)) with the IAPWS-IF97 liquid volume; the fugacity coefficient
/// of the saturated vapour is taken as 1 (above 0.99 below 373 K).
[[nodiscard]] double water_fugacity(double T, double P);

/// Equilibrium with water (component H2O of the model, if any) as a free aqueous phase of
/// pure water: the hydrocarbons are flashed on a water-free basis (dissolved water changes
/// their K-factors negligibly); the vapour takes water up to saturation,
/// y_w phi_w P = water_fugacity(T, P); the rest of the water forms the aqueous phase.
/// Without water, or with free_water false, this is two_phase().
/// memory as for two_phase (it remembers the hydrocarbon split).
[[nodiscard]] Split equilibrium(const eos::PrModel& m, double T, double P, std::span<const double> z,
                                bool free_water, Memory* memory = nullptr);
/// The same into out, whose storage is reused (on the path without free water).
void equilibrium(const eos::PrModel& m, double T, double P, std::span<const double> z, bool free_water,
                 Memory* memory, Split& out);

/// The cubic's fugacity coefficients at one temperature and pressure: the attraction
/// matrix a_ij is formed once, after which an evaluation costs a matrix-vector product,
/// the root of the cubic and a logarithm per component, and allocates nothing.
class Fugacities {
 public:
  Fugacities(const eos::PrModel& m, double T, double P, Workspace& work);
  /// ln phi (n values) of mole fractions x on the chosen root; with phi_n (n x n, by rows)
  /// also n d(ln phi_i)/d(n_j) at constant T and P, the whole matrix, or with lower only
  /// its entries j <= i (all that a Cholesky factor of the symmetric matrix reads).
  /// Returns the residual Gibbs energy / RT of the root. Throws std::domain_error when the
  /// cubic has no root above B.
  double evaluate(std::span<const double> x, eos::Root root, double* ln_phi, double* phi_n = nullptr,
                  bool lower = false) const;

 private:
  const eos::PrModel& m_;
  double T_, P_, RT_;
  Workspace& w_;
};

}  // namespace vtd::properties::handler::flash
