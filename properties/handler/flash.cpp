#include "properties/handler/flash.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>

#include "properties/handler/pair.h"
#include "properties/handler/thread_storage.h"
#include "properties/handler/water.h"

namespace vtd::properties::handler::flash {

namespace {

constexpr int MAX_SS_ITERATIONS = 2000;
constexpr int ACCELERATE_EVERY = 5;       // dominant-eigenvalue step after every 5th substitution
constexpr double CONVERGED_STEP2 = 1e-20;  // squared norm of the ln K update at convergence
constexpr double TRIVIAL_LNK2 = 1e-8;      // squared norm of ln K of a collapsing (trivial) split
constexpr double TPD_UNSTABLE = -1e-8;     // tangent-plane distance below which a feed splits
constexpr double PR_VC_OVER_B = 0.307401 / 0.07779607;  // critical volume of the equation over b
constexpr double K_ROUNDING_ULPS = 4;      // units in the last place a K-factor may be off by
constexpr double TRIAL_STEP2 = 1e-20;      // squared ln W update at which a stability trial stops
constexpr double TRIAL_TRIVIAL2 = 1e-12;   // squared distance to the feed of a collapsing trial
constexpr double TRIVIAL_TRIAL2 = 1e-8;    // a trial this close to the feed found no other phase

// Newton's method takes over from the substitution when its ln K step falls below 1e-3:
// there the Newton step is sure to head for the same split, and it needs two or three
// steps where the substitution needs tens near the critical point. It ends when the
// difference of the fugacities of every component is below 1e-12 (in ln f), well inside
// the substitution's own end (ln K steps of 1e-10), and the Newton update still asked for
// moves no amount by more than 1e-12 of itself, so that a flash started warm and one
// started cold give the same split to rounding, near the critical point too.
constexpr double NEWTON_SWITCH_STEP2 = 1e-6;
constexpr double NEWTON_CONVERGED_G2 = 1e-24;
constexpr double SPLIT_UPDATE_REL = 1e-12;
constexpr int MAX_NEWTON_ITERATIONS = 20;
constexpr int NEWTON_HALVINGS = 6;
// A warm start (the last split of the stream, a step away) goes to Newton at once unless
// its first substitution step is large (ln K steps above 0.1): from a split that close
// Newton converges in two or three steps, where substitution would first creep towards
// the switch above.
constexpr double WARM_NEWTON_STEP2 = 1e-2;
constexpr int NEWTON_PAUSE = 10;  // substitutions before Newton is tried again after a failure

constexpr double SQRT2 = 1.4142135623730951;

// The compiler keeps a floating-point sum in its written order, one term after the other:
// the sums below are formed in two halves instead, two doubles at a time (pair.h).
/// sum_k a_k b_k, k < n.
inline double dot(const double* a, const double* b, std::size_t n) {
  Pair s = both(0.0);
  std::size_t k = 0;
  for (; k + 2 <= n; k += 2) s += load2(a + k) * load2(b + k);
  double r = s[0] + s[1];
  if (k < n) r += a[k] * b[k];
  return r;
}

/// r_i = dot(row i of the symmetric n x n matrix S, u, n) for every i, each to the same bits
/// as dot() gives it. The rows are formed side by side, four and then two at a time, S read
/// down its columns (which are its rows): for each row the products of even and of odd k
/// are summed apart, in order of k, and the two sums added, as in dot().
inline void row_products(const double* S, const double* u, std::size_t n, double* r) {
  const std::size_t even_end = n - n % 2;  // dot()'s pairs end here; an odd n has one more term
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    Pair e0 = both(0.0), e1 = both(0.0), o0 = both(0.0), o1 = both(0.0);
    for (std::size_t k = 0; k < even_end; k += 2) {
      const double* ce = S + k * n + i;
      const double* co = ce + n;
      const Pair ue = both(u[k]), uo = both(u[k + 1]);
      e0 += load2(ce) * ue;
      e1 += load2(ce + 2) * ue;
      o0 += load2(co) * uo;
      o1 += load2(co + 2) * uo;
    }
    Pair r0 = e0 + o0, r1 = e1 + o1;
    if (even_end < n) {
      const double* cl = S + even_end * n + i;
      const Pair ul = both(u[even_end]);
      r0 += load2(cl) * ul;
      r1 += load2(cl + 2) * ul;
    }
    store2(r + i, r0);
    store2(r + i + 2, r1);
  }
  for (; i + 2 <= n; i += 2) {
    Pair e0 = both(0.0), o0 = both(0.0);
    for (std::size_t k = 0; k < even_end; k += 2) {
      e0 += load2(S + k * n + i) * both(u[k]);
      o0 += load2(S + (k + 1) * n + i) * both(u[k + 1]);
    }
    Pair r0 = e0 + o0;
    if (even_end < n) r0 += load2(S + even_end * n + i) * both(u[even_end]);
    store2(r + i, r0);
  }
  for (; i < n; ++i) r[i] = dot(S + i * n, u, n);
}

// A build of the handler for comparisons only (build/handler-full-flash): every flash is
// the full one, stability test and split from Wilson's estimate, whatever the stream
// remembers. A run with it is the reference the warm-started flashes must reproduce.
#ifdef VTD_FLASH_ALWAYS_FULL
constexpr bool WARM_STARTS = false;
#else
constexpr bool WARM_STARTS = true;
#endif

double sum(std::span<const double> v) { return std::accumulate(v.begin(), v.end(), 0.0); }

std::vector<double> normalised(std::vector<double> v) {
  const double s = sum(v);
  if (s > 0) divide_all(v.data(), v.size(), s);
  return v;
}

void normalise(std::vector<double>& v) {
  const double s = sum(v);
  if (s > 0) divide_all(v.data(), v.size(), s);
}

void size_work(Workspace& w, std::size_t n) {
  for (std::vector<double>* v : {&w.b, &w.sqrt_a, &w.u, &w.psi, &w.q, &w.K, &w.lnK_new, &w.step, &w.acc, &w.Ka, &w.x, &w.y, &w.xa,
                                 &w.ya, &w.lnphi_l, &w.lnphi_v, &w.lnphi_a, &w.lnphi_b, &w.d, &w.W, &w.Wn, &w.w,
                                 &w.v, &w.g, &w.dv, &w.xt, &w.yt, &w.pn})
    v->resize(n);
  for (std::vector<double>* v : {&w.one_minus_kij, &w.H, &w.phi_l, &w.phi_v}) v->resize(n * n);
  w.prev_step.clear();
  w.active.reserve(n);
}

/// Whether a single phase is a vapour. Above the mixture's pseudo-critical temperature
/// (Li's rule: the critical temperatures weighted by mole fraction times critical volume;
/// a pure component's own critical temperature) no liquid can condense from it by
/// compression: a gas. Below it the root of the equation tells: a vapour's molar volume
/// lies above the critical volume of the equation, Zc/Omega_b = 3.95 times the covolume b,
/// a liquid's below it (on a pure component's saturation curve the two volumes lie on
/// either side of it). Neither test alone will do: the temperature alone calls a heavy
/// vapour at low pressure a liquid, and the compressibility alone (Z against Zc) calls a
/// liquid compressed beyond some 40 bar a gas.
bool single_phase_is_vapour(const eos::PrModel& m, double T, double P, std::span<const double> z) {
  double num = 0, den = 0;
  for (std::size_t i = 0; i < m.size(); ++i) {
    num += z[i] * m.component(i).Vc * m.component(i).Tc;
    den += z[i] * m.component(i).Vc;
  }
  if (den > 0 && T > num / den) return true;
  return vapour_like(m, T, z, eos::pr_phase(m, T, P, z, eos::Root::MinGibbs).v);
}

// Gibbs energy / RT of a split (per mole of feed) from the phases' ln phi.
double split_gibbs(double beta, std::span<const double> y, std::span<const double> x, const double* lnphi_v,
                   const double* lnphi_l) {
  double g = 0;
  for (std::size_t i = 0; i < y.size(); ++i) {
    if (y[i] > 0) g += beta * y[i] * (std::log(y[i]) + lnphi_v[i]);
    if (x[i] > 0) g += (1 - beta) * x[i] * (std::log(x[i]) + lnphi_l[i]);
  }
  return g;
}

void compositions(std::span<const double> z, std::span<const double> K, double beta, std::vector<double>& x,
                  std::vector<double>& y) {
  const std::size_t n = z.size();
  x.resize(n);
  y.resize(n);
  // The denominator 1 + beta (K - 1) as (1 - beta) + beta K: a K-factor below the rounding
  // of 1 (a heavy end at a cold, low-pressure point has K of 1e-17 and less) then still
  // counts where beta is 1 or near it, instead of leaving 1 - 1 = 0. (Two at a time.)
  const Pair a2 = both(1 - beta), beta2 = both(beta);
  std::size_t i = 0;
  for (; i + 2 <= n; i += 2) {
    const Pair Ki = load2(K.data() + i), xi = load2(z.data() + i) / (a2 + beta2 * Ki);
    store2(x.data() + i, xi);
    store2(y.data() + i, Ki * xi);
  }
  for (; i < n; ++i) {
    x[i] = z[i] / ((1 - beta) + beta * K[i]);
    y[i] = K[i] * x[i];
  }
  normalise(x);
  normalise(y);
}

Split single_phase(const eos::PrModel& m, double T, double P, std::span<const double> z, const Stability& st) {
  Split s;
  const bool vapour = single_phase_is_vapour(m, T, P, z);
  std::vector<double> feed(z.begin(), z.end());
  // Incipient phases: the stability trials, or Wilson's estimate when a trial came back trivial.
  const std::vector<double> K = wilson_k(m, T, P);
  auto trivial = [&](const std::vector<double>& w) {
    if (w.size() != z.size()) return true;
    double d = 0;
    for (std::size_t i = 0; i < z.size(); ++i) d += (w[i] - z[i]) * (w[i] - z[i]);
    return d < TRIVIAL_TRIAL2;
  };
  std::vector<double> iy(z.size()), ix(z.size());
  for (std::size_t i = 0; i < z.size(); ++i) {
    iy[i] = z[i] * K[i];
    ix[i] = z[i] / K[i];
  }
  s.incipient_y = trivial(st.vapour_trial) ? normalised(iy) : st.vapour_trial;
  s.incipient_x = trivial(st.liquid_trial) ? normalised(ix) : st.liquid_trial;
  if (vapour) {
    s.beta_v = 1;
    s.y = feed;
  } else {
    s.beta_l = 1;
    s.x = feed;
  }
  return s;
}

/// r0 = dot(a0, b, n) and r1 = dot(a1, b, n), each to the same bits, b read once for both.
inline void dot_two(const double* a0, const double* a1, const double* b, std::size_t n, double& r0, double& r1) {
  Pair s0 = both(0.0), s1 = both(0.0);
  std::size_t k = 0;
  for (; k + 2 <= n; k += 2) {
    const Pair bk = load2(b + k);
    s0 += load2(a0 + k) * bk;
    s1 += load2(a1 + k) * bk;
  }
  r0 = s0[0] + s0[1];
  r1 = s1[0] + s1[1];
  if (k < n) {
    r0 += a0[k] * b[k];
    r1 += a1[k] * b[k];
  }
}

/// r_q = dot(a_q, b, n) for the four rows a_0 .. a_3, each to the same bits, b read once for all.
inline void dot_four(const double* const (&a)[4], const double* b, std::size_t n, double (&r)[4]) {
  Pair s0 = both(0.0), s1 = both(0.0), s2 = both(0.0), s3 = both(0.0);
  std::size_t k = 0;
  for (; k + 2 <= n; k += 2) {
    const Pair bk = load2(b + k);
    s0 += load2(a[0] + k) * bk;
    s1 += load2(a[1] + k) * bk;
    s2 += load2(a[2] + k) * bk;
    s3 += load2(a[3] + k) * bk;
  }
  r[0] = s0[0] + s0[1];
  r[1] = s1[0] + s1[1];
  r[2] = s2[0] + s2[1];
  r[3] = s3[0] + s3[1];
  if (k < n)
    for (std::size_t q = 0; q < 4; ++q) r[q] += a[q][k] * b[k];
}

/// y_k -= c x_k and then y_k -= d u_k, k < n (each y_k as the two updates one after the
/// other give it, y read and written once).
inline void subtract_scaled_two(double* y, double c, const double* x, double d, const double* u, std::size_t n) {
  const Pair c2 = both(c), d2 = both(d);
  std::size_t k = 0;
  for (; k + 2 <= n; k += 2) store2(y + k, (load2(y + k) - c2 * load2(x + k)) - d2 * load2(u + k));
  if (k < n) y[k] = (y[k] - c * x[k]) - d * u[k];
}

/// y_k -= c_q x_qk for q = 0 .. 3 in turn, k < n (each y_k as the four updates one after the
/// other give it, y read and written once).
inline void subtract_scaled_four(double* y, const double (&c)[4], const double* const (&x)[4], std::size_t n) {
  const Pair c0 = both(c[0]), c1 = both(c[1]), c2 = both(c[2]), c3 = both(c[3]);
  std::size_t k = 0;
  for (; k + 2 <= n; k += 2)
    store2(y + k, (((load2(y + k) - c0 * load2(x[0] + k)) - c1 * load2(x[1] + k)) - c2 * load2(x[2] + k)) -
                      c3 * load2(x[3] + k));
  if (k < n) y[k] = (((y[k] - c[0] * x[0][k]) - c[1] * x[1][k]) - c[2] * x[2][k]) - c[3] * x[3][k];
}

/// Cholesky factor L (L L^T = H) of a symmetric positive definite H (m x m by rows, leading
/// dimension ld; the lower triangle is read and overwritten by L, with 1 / L_jj in place of
/// L_jj on the diagonal: the solves then multiply where they would divide, a division
/// taking several times as long as a multiplication on the chain of a triangular solve,
/// where each unknown waits for the last). False when H is not
/// positive definite or a value is not finite: the Gibbs energy is then not convex there,
/// and a Newton step could head for a saddle or a maximum instead of the minimum.
bool factor_spd(double* H, std::size_t ld, std::size_t m) {
  for (std::size_t j = 0; j < m; ++j) {
    double* Hj = H + j * ld;
    const double d = Hj[j] - dot(Hj, Hj, j);
    if (!(d > 0) || !std::isfinite(d)) return false;
    const double r = 1 / std::sqrt(d);
    Hj[j] = r;
    // The column below the diagonal, four and then two rows at a time (row j read once for
    // them all).
    std::size_t i = j + 1;
    for (; i + 4 <= m; i += 4) {
      double* Hi = H + i * ld;
      const double* rows[4] = {Hi, Hi + ld, Hi + 2 * ld, Hi + 3 * ld};
      double sums[4];
      dot_four(rows, Hj, j, sums);
      for (std::size_t q = 0; q < 4; ++q) Hi[q * ld + j] = (Hi[q * ld + j] - sums[q]) * r;
    }
    for (; i + 2 <= m; i += 2) {
      double* Hi = H + i * ld;
      double* Hi1 = Hi + ld;
      double s0 = 0, s1 = 0;
      dot_two(Hi, Hi1, Hj, j, s0, s1);
      Hi[j] = (Hi[j] - s0) * r;
      Hi1[j] = (Hi1[j] - s1) * r;
    }
    if (i < m) {
      double* Hi = H + i * ld;
      Hi[j] = (Hi[j] - dot(Hi, Hj, j)) * r;
    }
  }
  return true;
}

/// Solves L L^T x = b in place with the factor of factor_spd (the reciprocals of L's
/// diagonal on its diagonal); false when x is not finite.
bool solve_factored(const double* L, std::size_t ld, std::size_t m, double* b) {
  // L y = b, each row waiting for the rows above it. The rows are taken in blocks of four
  // (then two, then one) from row i on, i even: the rows of a block share the pairs of
  // y_0 .. y_{i-1}, read once for the block, and each row then adds the terms of the
  // block's rows above it as a dot() of its length would: row i + 1 its odd last term in
  // y_i, rows i + 2 and i + 3 the pair y_i, y_{i+1}, and row i + 3 its last term in y_{i+2}.
  // The y are written in pairs once both are known: a read of two doubles from two
  // separate writes still on their way to the cache cannot take them from those writes
  // and waits until both have arrived, on every row (a quarter of the time of a solve of
  // 15 unknowns).
  std::size_t i = 0;
  for (; i + 4 <= m; i += 4) {
    const double* L0 = L + i * ld;
    const double* L1 = L0 + ld;
    const double* L2 = L1 + ld;
    const double* L3 = L2 + ld;
    Pair s0 = both(0.0), s1 = both(0.0), s2 = both(0.0), s3 = both(0.0);
    for (std::size_t k = 0; k < i; k += 2) {
      const Pair yk = load2(b + k);
      s0 += load2(L0 + k) * yk;
      s1 += load2(L1 + k) * yk;
      s2 += load2(L2 + k) * yk;
      s3 += load2(L3 + k) * yk;
    }
    const double y0 = (b[i] - (s0[0] + s0[1])) * L0[i];
    const double y1 = (b[i + 1] - ((s1[0] + s1[1]) + L1[i] * y0)) * L1[i + 1];
    const Pair y01 = {y0, y1};
    s2 += load2(L2 + i) * y01;
    s3 += load2(L3 + i) * y01;
    const double y2 = (b[i + 2] - (s2[0] + s2[1])) * L2[i + 2];
    const double y3 = (b[i + 3] - ((s3[0] + s3[1]) + L3[i + 2] * y2)) * L3[i + 3];
    store2(b + i, y01);
    store2(b + i + 2, Pair{y2, y3});
  }
  for (; i + 2 <= m; i += 2) {
    const double* L0 = L + i * ld;
    const double* L1 = L0 + ld;
    double s0 = 0, s1 = 0;
    dot_two(L0, L1, b, i, s0, s1);
    const double y0 = (b[i] - s0) * L0[i];
    const double y1 = (b[i + 1] - (s1 + L1[i] * y0)) * L1[i + 1];
    store2(b + i, Pair{y0, y1});
  }
  if (i < m) {
    const double* Li = L + i * ld;
    b[i] = (b[i] - dot(Li, b, i)) * Li[i];
  }
  // L^T x = y, from the last row up in blocks of four (then two, then one): the rows of a
  // block are taken off together once their x are known. The values of the next rows, b
  // less the terms of the rows already known, are formed in registers too (the same
  // operations as their updates in memory), so that the products need not wait for the
  // writes and the reads back.
  double bi = m > 0 ? b[m - 1] : 0;
  for (i = m; i >= 4; i -= 4) {
    const double* const rows[4] = {L + (i - 1) * ld, L + (i - 2) * ld, L + (i - 3) * ld, L + (i - 4) * ld};
    const double* La = rows[0];
    const double* Lb = rows[1];
    const double* Lc = rows[2];
    const double* Ld = rows[3];
    const double xa = bi * La[i - 1];
    const double xb = (b[i - 2] - xa * La[i - 2]) * Lb[i - 2];
    const double xc = ((b[i - 3] - xa * La[i - 3]) - xb * Lb[i - 3]) * Lc[i - 3];
    const double xd = (((b[i - 4] - xa * La[i - 4]) - xb * Lb[i - 4]) - xc * Lc[i - 4]) * Ld[i - 4];
    store2(b + i - 2, Pair{xb, xa});
    store2(b + i - 4, Pair{xd, xc});
    if (!std::isfinite(xa) || !std::isfinite(xb) || !std::isfinite(xc) || !std::isfinite(xd)) return false;
    if (i > 4) bi = (((b[i - 5] - xa * La[i - 5]) - xb * Lb[i - 5]) - xc * Lc[i - 5]) - xd * Ld[i - 5];
    const double x[4] = {xa, xb, xc, xd};
    subtract_scaled_four(b, x, rows, i - 4);
  }
  for (; i >= 2; i -= 2) {
    const double* L1 = L + (i - 1) * ld;
    const double* L0 = L1 - ld;
    const double x1 = bi * L1[i - 1];
    const double x0 = (b[i - 2] - x1 * L1[i - 2]) * L0[i - 2];
    store2(b + i - 2, Pair{x0, x1});
    if (!std::isfinite(x1) || !std::isfinite(x0)) return false;
    if (i > 2) bi = (b[i - 3] - x1 * L1[i - 3]) - x0 * L0[i - 3];
    subtract_scaled_two(b, x1, L1, x0, L0, i - 2);
  }
  if (i == 1) {
    b[0] = bi * L[0];
    if (!std::isfinite(b[0])) return false;
  }
  return true;
}

/// Solves H x = b in place for a symmetric positive definite H (overwritten by its factor).
bool solve_spd(double* H, std::size_t ld, std::size_t m, double* b) {
  return factor_spd(H, ld, m) && solve_factored(H, ld, m, b);
}

enum class NewtonEnd { Converged, Trivial, Failed };

/// Newton's method on the equilibrium equations from the split (beta, x, y), in the
/// vapour amounts v_i = beta y_i of the components present: the gradient of the Gibbs
/// energy g_i = ln(y_i phi_i^V) - ln(x_i phi_i^L) and its Hessian
/// H_ij = (delta_ij / y_i - 1 + Phi^V_ij) / beta + (delta_ij / x_i - 1 + Phi^L_ij) / (1 - beta),
/// Phi_ij = n d(ln phi_i)/d(n_j) (Michelsen 1982, Part II). A step that does not reduce
/// |g| is halved. On convergence lnK holds ln(phi^L / phi^V) of the final phases.
///
/// Near the solution the iteration does no more work than the convergence needs. A Newton
/// step from |g|^2 = g2 leaves about c g2^2; a step with the factor of the Hessian of an
/// earlier point (|g|^2 = g2f there) leaves about c g2f g2, as the Hessian has moved by the
/// order of |g| since. So once c g2f g2 is below the convergence test, the last step
/// reuses the factor it has, and a point from which such a step is expected to end the
/// iteration is evaluated without the composition derivatives (which a new factor would
/// need, and then gets if the step falls short). c is taken from the last step (at least
/// 1). The test itself is the full flash's, which therefore ends at the same split.
///
/// ALL_PRESENT: every component is present (w.active holds 0 .. n - 1), and the amounts are
/// indexed directly instead of through w.active.
template <bool ALL_PRESENT>
NewtonEnd newton_over(const Fugacities& f, std::span<const double> z, double beta, Workspace& w,
                      std::vector<double>& lnK, int& iterations, bool with_phi_at_start,
                      const std::vector<double>* inherited, double inherited_away2) {
  const std::size_t n = z.size();
  const std::size_t na = w.active.size();
  // The component of amount a.
  auto comp = [&](std::size_t a) -> std::size_t {
    if constexpr (ALL_PRESENT) return a;
    else return w.active[a];
  };
  for (std::size_t i = 0; i < n; ++i) {
    w.xt[i] = w.x[i];
    w.yt[i] = w.y[i];
  }
  // The gradient at the point last evaluated, with lnk2, the squared norm of its ln K
  // (of the components present), which tells a collapse to one phase.
  double lnk2 = 0;
  auto gradient = [&]() {
    double g2 = 0, l2 = 0;
    for (std::size_t a = 0; a < na; ++a) {
      const std::size_t i = comp(a);
      w.g[a] = std::log(w.yt[i] / w.xt[i]) + w.lnphi_v[i] - w.lnphi_l[i];
      g2 += w.g[a] * w.g[a];
      const double lk = w.lnphi_l[i] - w.lnphi_v[i];
      l2 += lk * lk;
    }
    lnk2 = l2;
    return g2;
  };
  auto residual = [&](bool with_phi) {
    f.evaluate(w.xt, eos::Root::MinGibbs, w.lnphi_l.data(), with_phi ? w.phi_l.data() : nullptr, true);
    f.evaluate(w.yt, eos::Root::MinGibbs, w.lnphi_v.data(), with_phi ? w.phi_v.data() : nullptr, true);
    return gradient();
  };
  // The substitution has evaluated the phases at (x, y), with their derivatives or not.
  double g2 = gradient();
  bool have_phi = with_phi_at_start;
  bool factored = false;  // F holds the factor of the Hessian at a point with |g|^2 = g2f
  const double* F = w.H.data();
  double g2f = 0;
  double growth = 1;      // c above
  bool polished = false;  // the last step was the update of the convergence test
  w.factored = 0;
  w.factor_inherited = false;
  // The factor of the last split of the stream, a cell or a step away: its Hessian differs
  // from the one here by the order of that move, so that a first step with it does about as
  // well as a Newton step, without derivatives or a factorisation. It is used where it is,
  // in the stream's memory, which then keeps it unless a new factor replaces it.
  bool take_inherited = inherited != nullptr && na == n && inherited->size() == n * n;
  if (take_inherited) {
    F = inherited->data();
    w.factor_inherited = true;
    factored = true;
    // The factor belongs to the remembered split, whose gradient here is of the order of
    // the ln K distance from it to the start (nothing when the start is that split).
    g2f = g2 + inherited_away2;
    w.factored = n;
  }
  const double last_g2 = NEWTON_CONVERGED_G2;
  for (int it = 0; it < MAX_NEWTON_ITERATIONS; ++it) {
    if (!std::isfinite(g2)) return NewtonEnd::Failed;
    if (lnk2 < TRIVIAL_LNK2) return NewtonEnd::Trivial;  // (the current point is the last evaluated)
    // Converged when the gradient is at the test and the update it still asks for, with
    // the factor at hand, moves no amount by more than SPLIT_UPDATE_REL of itself: near the
    // critical point a small gradient alone leaves the compositions open, the Hessian being
    // nearly singular. Otherwise that update is taken as one last step.
    bool polish = false;
    if (g2 < NEWTON_CONVERGED_G2) {
      bool done = polished || !factored;
      if (!done) {
        for (std::size_t a = 0; a < na; ++a) w.dv[a] = -w.g[a];
        done = !solve_factored(F, na, na, w.dv.data());  // no update to take
        double rel = 0;
        for (std::size_t a = 0; a < na && !done; ++a) {
          const std::size_t i = comp(a);
          const double v = beta * w.yt[i];
          rel = std::max(rel, std::abs(w.dv[a]) / std::min(v, z[i] - v));
        }
        done = done || rel < SPLIT_UPDATE_REL;
      }
      if (done) {
        for (std::size_t i = 0; i < n; ++i) lnK[i] = w.lnphi_l[i] - w.lnphi_v[i];
        return NewtonEnd::Converged;
      }
      polish = polished = true;
    }
    ++iterations;
    const bool reuse = polish || (factored && (take_inherited || growth * g2f * g2 < last_g2));
    take_inherited = false;
    if (!reuse) {
      if (!have_phi) {  // the derivatives after all
        g2 = residual(true);
        have_phi = true;
        if (!std::isfinite(g2)) return NewtonEnd::Failed;
      }
      const double rv = 1 / beta, rl = 1 / (1 - beta);
      const Pair rv2 = both(rv), rl2 = both(rl), one = both(1.0);
      for (std::size_t a = 0; a < na; ++a) {  // the lower triangle, all that factor_spd reads
        const std::size_t i = comp(a);
        const double* pv = &w.phi_v[i * n];
        const double* pl = &w.phi_l[i * n];
        double* Ha = &w.H[a * na];
        std::size_t c = 0;
        if constexpr (ALL_PRESENT)
          for (; c + 2 <= a + 1; c += 2) store2(Ha + c, rv2 * (load2(pv + c) - one) + rl2 * (load2(pl + c) - one));
        for (; c <= a; ++c) {
          const std::size_t j = comp(c);
          Ha[c] = rv * (pv[j] - 1) + rl * (pl[j] - 1);
        }
        Ha[a] += rv / w.yt[i] + rl / w.xt[i];
      }
      factored = factor_spd(w.H.data(), na, na);
      F = w.H.data();
      w.factor_inherited = false;
      w.factored = factored ? na : 0;
      if (!factored) return NewtonEnd::Failed;
      g2f = g2;
    }
    if (!polish) {  // a polish has its update already
      for (std::size_t a = 0; a < na; ++a) w.dv[a] = -w.g[a];
      if (!solve_factored(F, na, na, w.dv.data())) return NewtonEnd::Failed;
    }
    // Current vapour amounts, and the largest step fraction that keeps every amount
    // inside (0, z_i).
    double alpha = 1;
    for (std::size_t a = 0; a < na; ++a) {
      const std::size_t i = comp(a);
      w.v[a] = beta * w.yt[i];
      const double vn = w.v[a] + w.dv[a];
      if (vn <= 0) alpha = std::min(alpha, 0.9 * w.v[a] / -w.dv[a]);
      else if (vn >= z[i]) alpha = std::min(alpha, 0.9 * (z[i] - w.v[a]) / w.dv[a]);
    }
    const bool full = alpha == 1;
    // |g|^2 expected after a full step, and whether a step from there with the factor at
    // hand is expected to end the iteration.
    const double expected = growth * g2f * g2;
    const bool ends_next = polish || (full && growth * g2f * expected < last_g2);
    bool accepted = false;
    for (int h = 0; h <= NEWTON_HALVINGS && !accepted; ++h, alpha *= 0.5) {
      double bn = 0, ln = 0;
      for (std::size_t a = 0; a < na; ++a) {
        const std::size_t i = comp(a);
        const double vi = w.v[a] + alpha * w.dv[a];
        w.yt[i] = vi;
        w.xt[i] = z[i] - vi;
        bn += vi;
        ln += z[i] - vi;
      }
      if (!(bn > 0 && ln > 0)) continue;
      const double rbn = 1 / bn, rln = 1 / ln;
      for (std::size_t a = 0; a < na; ++a) {
        const std::size_t i = comp(a);
        w.yt[i] *= rbn;
        w.xt[i] *= rln;
      }
      const bool with_phi = !(ends_next && h == 0);
      const double g2n = residual(with_phi);
      if (std::isfinite(g2n) && (g2n < g2 || g2n < NEWTON_CONVERGED_G2)) {
        accepted = true;
        if (full && h == 0) growth = std::max(1.0, g2n / (g2f * g2));
        beta = bn;
        g2 = g2n;
        have_phi = with_phi;
      }
    }
    if (!accepted) {
      if (!reuse) return NewtonEnd::Failed;
      // The old factor led nowhere: back to the point, and a new factor there.
      double bn = 0, ln = 0;
      for (std::size_t a = 0; a < na; ++a) {
        bn += w.v[a];
        ln += z[comp(a)] - w.v[a];
      }
      for (std::size_t a = 0; a < na; ++a) {
        const std::size_t i = comp(a);
        w.yt[i] = w.v[a] / bn;
        w.xt[i] = (z[i] - w.v[a]) / ln;
      }
      factored = false;
      g2 = residual(true);
      have_phi = true;
    }
  }
  return NewtonEnd::Failed;
}

NewtonEnd newton(const Fugacities& f, std::span<const double> z, double beta, Workspace& w, std::vector<double>& lnK,
                 int& iterations, bool with_phi_at_start, const std::vector<double>* inherited,
                 double inherited_away2) {
  const std::size_t n = z.size();
  w.active.clear();
  for (std::size_t i = 0; i < n; ++i)
    if (z[i] > 0) w.active.push_back(i);
  if (w.active.size() == n)
    return newton_over<true>(f, z, beta, w, lnK, iterations, with_phi_at_start, inherited, inherited_away2);
  return newton_over<false>(f, z, beta, w, lnK, iterations, with_phi_at_start, inherited, inherited_away2);
}

/// Outcome of the split iteration.
struct SplitRun {
  bool converged = false;
  bool trivial = false;
  double beta = 0;
  int iterations = 0;
};

/// The split of z from the K-factors exp(lnK): successive substitution accelerated by the
/// dominant eigenvalue, Newton near convergence. lnK is left at the last K-factors. A warm
/// start (the caller has formed w.K = exp(lnK) and found their root beta_guess inside
/// (0, 1)) tries Newton after the first substitution already.
SplitRun solve_split(const Fugacities& f, std::span<const double> z, std::vector<double>& lnK, Workspace& w,
                     bool warm, double beta_guess, const std::vector<double>* inherited = nullptr,
                     double inherited_away2 = 0) {
  const std::size_t n = z.size();
  SplitRun r;
  r.beta = beta_guess;
  w.prev_step.clear();
  int newton_after = 0;
  // The phases are evaluated with their composition derivatives where Newton is likely to
  // take over: at the first iterate of a warm start, and once the steps have become small.
  bool near = warm;
  int it = 0;
  for (; it < MAX_SS_ITERATIONS; ++it) {
    if (!(warm && it == 0)) {  // a warm start has w.K = exp(lnK) and its root formed already
      for (std::size_t i = 0; i < n; ++i) w.K[i] = std::exp(lnK[i]);
      r.beta = rachford_rice(z, w.K, r.beta);
    }
    compositions(z, w.K, r.beta, w.x, w.y);
    // A warm start with the last split's Hessian factor takes its first step without the
    // derivatives.
    const bool with_phi = near && it >= newton_after && !(it == 0 && inherited != nullptr);
    f.evaluate(w.x, eos::Root::MinGibbs, w.lnphi_l.data(), with_phi ? w.phi_l.data() : nullptr, true);
    f.evaluate(w.y, eos::Root::MinGibbs, w.lnphi_v.data(), with_phi ? w.phi_v.data() : nullptr, true);
    double step2 = 0, lnk2 = 0;
    for (std::size_t i = 0; i < n; ++i) {
      w.lnK_new[i] = w.lnphi_l[i] - w.lnphi_v[i];
      w.step[i] = w.lnK_new[i] - lnK[i];
      if (z[i] > 0) {
        step2 += w.step[i] * w.step[i];
        lnk2 += w.lnK_new[i] * w.lnK_new[i];
      }
    }
    if (lnk2 < TRIVIAL_LNK2) {  // the phases became identical: single phase
      r.trivial = true;
      break;
    }
    if (step2 < CONVERGED_STEP2) {
      lnK = w.lnK_new;
      r.converged = true;
      break;
    }
    const double switch2 = warm && it == 0 ? WARM_NEWTON_STEP2 : NEWTON_SWITCH_STEP2;
    if (step2 < switch2 && it >= newton_after && r.beta > 0 && r.beta < 1) {
      int newton_its = 0;
      const NewtonEnd e = newton(f, z, r.beta, w, lnK, newton_its, with_phi, it == 0 ? inherited : nullptr,
                                 inherited_away2);
      it += newton_its;
      if (e == NewtonEnd::Converged) {
        r.converged = true;
        break;
      }
      if (e == NewtonEnd::Trivial) {
        r.trivial = true;
        break;
      }
      newton_after = it + NEWTON_PAUSE;  // carry on substituting from the K-factors before Newton
    }
    // Dominant-eigenvalue extrapolation (Michelsen 1982, Part II).
    if ((it + 1) % ACCELERATE_EVERY == 0 && !w.prev_step.empty()) {
      double num = 0, den = 0;
      for (std::size_t i = 0; i < n; ++i) {
        num += w.step[i] * w.step[i];
        den += w.step[i] * w.prev_step[i];
      }
      const double lambda = den != 0 ? num / den : 0;
      if (lambda > 0 && lambda < 1) {
        for (std::size_t i = 0; i < n; ++i) {
          w.acc[i] = w.lnK_new[i] + w.step[i] * lambda / (1 - lambda);
          w.Ka[i] = std::exp(w.acc[i]);
          w.K[i] = std::exp(w.lnK_new[i]);
        }
        const double ba = rachford_rice(z, w.Ka, r.beta), bn = rachford_rice(z, w.K, r.beta);
        if (ba > 0 && ba < 1 && bn > 0 && bn < 1) {
          compositions(z, w.Ka, ba, w.xa, w.ya);
          f.evaluate(w.xa, eos::Root::MinGibbs, w.lnphi_l.data());
          f.evaluate(w.ya, eos::Root::MinGibbs, w.lnphi_v.data());
          const double ga = split_gibbs(ba, w.ya, w.xa, w.lnphi_v.data(), w.lnphi_l.data());
          compositions(z, w.K, bn, w.xa, w.ya);
          f.evaluate(w.xa, eos::Root::MinGibbs, w.lnphi_a.data());
          f.evaluate(w.ya, eos::Root::MinGibbs, w.lnphi_b.data());
          if (ga < split_gibbs(bn, w.ya, w.xa, w.lnphi_b.data(), w.lnphi_a.data())) w.lnK_new = w.acc;
        }
      }
    }
    near = step2 < 100 * NEWTON_SWITCH_STEP2;
    w.prev_step = w.step;
    lnK = w.lnK_new;
  }
  r.iterations = it;
  return r;
}

/// Newton's method on the stationarity of the tangent-plane distance of the trial W, in
/// Michelsen's variables alpha_i = 2 sqrt(W_i): gradient g_i = sqrt(W_i) (ln W_i +
/// ln phi_i(w) - d_i), Hessian H_ij = delta_ij + sqrt(W_i W_j) Phi_ij / sum W (the term
/// that vanishes at the stationary point left out). A step that does not reduce |g| is
/// halved. True when |g|^2 fell below NEWTON_CONVERGED_G2; W is then the stationary point.
bool trial_newton(const Fugacities& f, std::span<const double> z, Workspace& w) {
  const std::size_t n = z.size();
  w.active.clear();
  for (std::size_t i = 0; i < n; ++i)
    if (z[i] > 0) w.active.push_back(i);
  const std::size_t na = w.active.size();
  auto residual = [&](const std::vector<double>& W, bool with_phi) {
    const double s = sum(W);
    for (std::size_t i = 0; i < n; ++i) w.w[i] = W[i] / s;
    f.evaluate(w.w, eos::Root::MinGibbs, w.lnphi_a.data(), with_phi ? w.phi_l.data() : nullptr, true);
    double g2 = 0;
    for (std::size_t a = 0; a < na; ++a) {
      const std::size_t i = w.active[a];
      w.g[a] = std::sqrt(W[i]) * (std::log(W[i]) + w.lnphi_a[i] - w.d[i]);
      g2 += w.g[a] * w.g[a];
    }
    return g2;
  };
  double g2 = residual(w.W, true);
  for (int it = 0; it < MAX_NEWTON_ITERATIONS; ++it) {
    if (!std::isfinite(g2)) return false;
    if (g2 < NEWTON_CONVERGED_G2) return true;
    const double s = sum(w.W);
    for (std::size_t a = 0; a < na; ++a) {
      const std::size_t i = w.active[a];
      for (std::size_t c = 0; c <= a; ++c) {  // the lower triangle, all that solve_spd reads
        const std::size_t j = w.active[c];
        w.H[a * na + c] = (a == c ? 1.0 : 0.0) + std::sqrt(w.W[i] * w.W[j]) * w.phi_l[i * n + j] / s;
      }
      w.dv[a] = -w.g[a];
    }
    if (!solve_spd(w.H.data(), na, na, w.dv.data())) return false;
    bool accepted = false;
    double step = 1;
    for (int h = 0; h <= NEWTON_HALVINGS && !accepted; ++h, step *= 0.5) {
      bool positive = true;
      for (std::size_t i = 0; i < n; ++i) w.Wn[i] = 0.0;
      for (std::size_t a = 0; a < na; ++a) {
        const std::size_t i = w.active[a];
        const double alpha = 2 * std::sqrt(w.W[i]) + step * w.dv[a];
        positive = positive && alpha > 0;
        w.Wn[i] = 0.25 * alpha * alpha;
      }
      if (!positive) continue;
      const double g2n = residual(w.Wn, true);
      if (std::isfinite(g2n) && (g2n < g2 || g2n < NEWTON_CONVERGED_G2)) {
        accepted = true;
        g2 = g2n;
        std::swap(w.W, w.Wn);
      }
    }
    if (!accepted) return false;
  }
  return g2 < NEWTON_CONVERGED_G2;
}

/// One tangent-plane trial from W (mole numbers, any scale): successive substitution
/// W_i = exp(d_i - ln phi_i(w)), and Newton's method once the substitution step falls
/// below 1e-3, so that a trial converges to its stationary point to rounding from any
/// start nearby. W is left at the last iterate; returns the modified tangent-plane
/// distance 1 - sum W.
double run_trial(const Fugacities& f, std::span<const double> z, Workspace& w) {
  const std::size_t n = z.size();
  bool newton_tried = false;
  for (int it = 0; it < 300; ++it) {
    const double s = sum(w.W);
    for (std::size_t i = 0; i < n; ++i) w.w[i] = s > 0 ? w.W[i] / s : w.W[i];
    f.evaluate(w.w, eos::Root::MinGibbs, w.lnphi_a.data());
    double step2 = 0, triv = 0;
    for (std::size_t i = 0; i < n; ++i) {
      w.Wn[i] = 0.0;
      if (z[i] <= 0) continue;
      w.Wn[i] = std::exp(w.d[i] - w.lnphi_a[i]);
      const double dl = std::log(w.Wn[i]) - std::log(w.W[i]);
      step2 += dl * dl;
      triv += (w.w[i] - z[i]) * (w.w[i] - z[i]);
    }
    if (triv < TRIAL_TRIVIAL2) {
      std::swap(w.W, w.Wn);
      break;
    }
    if (step2 < NEWTON_SWITCH_STEP2 && !newton_tried) {
      newton_tried = true;
      std::vector<double>& keep = w.lnK_new;  // the substitution's iterate, if Newton fails
      keep = w.Wn;
      if (trial_newton(f, z, w)) break;
      w.W = keep;
      continue;
    }
    std::swap(w.W, w.Wn);
    if (step2 < TRIAL_STEP2) break;
  }
  return 1 - sum(w.W);
}

/// The stability test; a trial with a seed (a non-trivial stationary point remembered from
/// the last flash) starts from it, one without from Wilson's estimate.
Stability stability(const eos::PrModel& m, const Fugacities& f, double T, double P, std::span<const double> z,
                    Workspace& w, const std::vector<double>* vapour_seed, const std::vector<double>* liquid_seed) {
  const std::size_t n = m.size();
  Stability st;
  f.evaluate(z, eos::Root::MinGibbs, w.lnphi_b.data());
  for (std::size_t i = 0; i < n; ++i) w.d[i] = z[i] > 0 ? std::log(z[i]) + w.lnphi_b[i] : 0.0;
  const std::vector<double> Kw = wilson_k(m, T, P);

  auto collapsed = [&](const std::vector<double>& trial) {
    double dist = 0;
    for (std::size_t i = 0; i < n; ++i) dist += (trial[i] - z[i]) * (trial[i] - z[i]);
    return dist < TRIVIAL_TRIAL2;
  };
  auto trial = [&](bool vapour_like, const std::vector<double>* seed, std::vector<double>& w_out) {
    const bool seeded = seed != nullptr && seed->size() == n;
    for (std::size_t i = 0; i < n; ++i)
      w.W[i] = z[i] > 0 ? (seeded ? (*seed)[i] : (vapour_like ? z[i] * Kw[i] : z[i] / Kw[i])) : 0.0;
    double tm = run_trial(f, z, w);
    w_out = normalised(w.W);
    // Near the critical point the feed's own (trivial) solution lies close to the
    // remembered stationary point, and a seeded trial can fall into it where the trial
    // from Wilson's estimate finds the other phase: a collapsed seeded trial is repeated
    // from there.
    if (seeded && collapsed(w_out)) {
      for (std::size_t i = 0; i < n; ++i) w.W[i] = z[i] > 0 ? (vapour_like ? z[i] * Kw[i] : z[i] / Kw[i]) : 0.0;
      tm = run_trial(f, z, w);
      w_out = normalised(w.W);
    }
    return tm;
  };
  std::vector<double> wv, wl;
  const double tmv = trial(true, vapour_seed, wv), tml = trial(false, liquid_seed, wl);
  st.vapour_trial = wv;
  st.liquid_trial = wl;
  st.tpd_min = std::min(tmv, tml);
  st.stable = st.tpd_min >= TPD_UNSTABLE;
  if (!st.stable) {
    st.k_init.assign(n, 1.0);
    for (std::size_t i = 0; i < n; ++i) {
      if (z[i] <= 0) continue;
      if (tmv < TPD_UNSTABLE && tml < TPD_UNSTABLE) st.k_init[i] = wv[i] / wl[i];
      else if (tmv <= tml) st.k_init[i] = wv[i] / z[i];
      else st.k_init[i] = z[i] / wl[i];
    }
  }
  return st;
}

/// A trial composition as the memory keeps it: empty when the trial collapsed to the feed.
std::vector<double> remembered_trial(const std::vector<double>& trial, std::span<const double> z) {
  if (trial.size() != z.size()) return {};
  double d = 0;
  for (std::size_t i = 0; i < z.size(); ++i) d += (trial[i] - z[i]) * (trial[i] - z[i]);
  return d < TRIVIAL_TRIAL2 ? std::vector<double>{} : trial;
}

void remember_single(Memory* memory, const Stability& st, std::span<const double> z) {
  if (memory == nullptr) return;
  memory->kind = Memory::Kind::SinglePhase;
  memory->lnK.clear();
  memory->hessian.clear();
  memory->vapour_trial = remembered_trial(st.vapour_trial, z);
  memory->liquid_trial = remembered_trial(st.liquid_trial, z);
}

// The same feed, as far as the plane of ln K in (T, P) goes: a change of the feed by dz
// moves ln K by the order of dz, and 1e-12 is what Newton's end test resolves (in ln f).
// A cell's mass-weighted composition, formed anew each time, differs by rounding only.
constexpr double SAME_FEED = 1e-12;

bool same_feed(std::span<const double> a, std::span<const double> b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!(std::abs(a[i] - b[i]) <= SAME_FEED)) return false;
  return true;
}

/// same: whether z is the same feed as the memory's, if the caller knows (a warm start of a
/// two-phase memory has asked already).
void remember_split(Memory* memory, const std::vector<double>& lnK, double beta, Workspace& w, double T,
                    double P, std::span<const double> z, const bool* same = nullptr) {
  if (memory == nullptr) return;
  if (memory->kind == Memory::Kind::TwoPhase && (same != nullptr ? *same : same_feed(z, memory->z))) {
    if (T != memory->T || P != memory->P) {  // the last split becomes the latest earlier one
      std::swap(memory->earlier_lnK[0], memory->earlier_lnK[1]);
      std::swap(memory->earlier_lnK[0], memory->lnK);
      memory->earlier_T[1] = memory->earlier_T[0];
      memory->earlier_P[1] = memory->earlier_P[0];
      memory->earlier_T[0] = memory->T;
      memory->earlier_P[0] = memory->P;
      memory->earlier = std::min(memory->earlier + 1, 2);
    }
  } else {
    memory->earlier = 0;
  }
  memory->kind = Memory::Kind::TwoPhase;
  memory->lnK = lnK;
  memory->beta = beta;
  memory->T = T;
  memory->P = P;
  memory->z.assign(z.begin(), z.end());
  const std::size_t n = lnK.size();
  if (w.factored != n) {
    memory->hessian.clear();
  } else if (!w.factor_inherited) {
    // The factor (n x n, all of H) passes to the memory, and H takes the storage of the
    // factor the memory held before, for the next flash to write over: no copy.
    std::swap(memory->hessian, w.H);
    w.H.resize(n * n);
    w.factored = 0;
  }
  // (an inherited factor still in use is the memory's own)
  memory->vapour_trial.clear();
  memory->liquid_trial.clear();
}

/// The warm start of a flash at T, P: ln K of the remembered splits' plane in (T, P) at
/// this state when the memory holds three splits of this feed at states not on one line,
/// else the last split's. Over a time step a cell's ln K moves by 1e-2 and more, and
/// between the evaluations of one step by 1e-4; the plane is off by the second order of
/// these moves only, so that Newton's method starts a step nearer to its end.
/// same: whether z is the memory's feed (same_feed()).
void warm_lnK(const Memory& memory, double T, double P, bool same, std::vector<double>& lnK) {
  lnK = memory.lnK;
  if (memory.earlier < 2 || !same) return;
  // The moves to the earlier states and to this one from the last, relative to it.
  const double a1 = (memory.earlier_T[0] - memory.T) / memory.T, b1 = (memory.earlier_P[0] - memory.P) / memory.P;
  const double a2 = (memory.earlier_T[1] - memory.T) / memory.T, b2 = (memory.earlier_P[1] - memory.P) / memory.P;
  const double at = (T - memory.T) / memory.T, bt = (P - memory.P) / memory.P;
  // This move as c1 (move 1) + c2 (move 2); the two must not be (nearly) parallel, or the
  // plane is not determined: the sine of the angle between them at least 1e-3.
  const double det = a1 * b2 - b1 * a2;
  if (!(std::abs(det) > 1e-3 * std::hypot(a1, b1) * std::hypot(a2, b2))) return;
  const double c1 = (at * b2 - bt * a2) / det, c2 = (a1 * bt - b1 * at) / det;
  const std::vector<double>& l1 = memory.earlier_lnK[0];
  const std::vector<double>& l2 = memory.earlier_lnK[1];
  if (l1.size() != lnK.size() || l2.size() != lnK.size()) return;
  for (std::size_t i = 0; i < lnK.size(); ++i) lnK[i] += c1 * (l1[i] - lnK[i]) + c2 * (l2[i] - lnK[i]);
}

/// The split from converged K-factors; false when their Rachford-Rice root lies at 0 or 1.
bool finish_split(std::span<const double> z, const std::vector<double>& lnK, double guess, Workspace& w,
                  Split& s) {
  const std::size_t n = z.size();
  for (std::size_t i = 0; i < n; ++i) w.K[i] = std::exp(lnK[i]);
  const double beta = rachford_rice(z, w.K, guess);
  if (!(beta > 0 && beta < 1)) return false;
  compositions(z, w.K, beta, w.x, w.y);
  s.beta_v = beta;
  s.beta_l = 1 - beta;
  s.x = w.x;
  s.y = w.y;
  return true;
}

}  // namespace

bool vapour_like(const eos::PrModel& m, double T, std::span<const double> x, double v) {
  return v > PR_VC_OVER_B * eos::mix(m, T, x).b;
}

Fugacities::Fugacities(const eos::PrModel& m, double T, double P, Workspace& work)
    : m_(m), T_(T), P_(P), RT_(eos::R_GAS * T), w_(work) {
  const std::size_t n = m.size();
  if (w_.sized != n) {
    size_work(w_, n);
    w_.sized = n;
    w_.model = 0;
  }
  // a_ij = (1 - k_ij) sqrt(a_i) sqrt(a_j): the model's 1 - k_ij are copied once per model,
  // sqrt(a_i) once per temperature from the terms the phases' mixing rule keeps (the phases
  // of the split are evaluated at the flash's temperature next, and take them from there).
  // The cells of a line flash one after another at temperatures that all differ, so
  // nothing of size n^2 may depend on the temperature.
  if (w_.model != m.serial()) {
    for (std::size_t i = 0; i < n; ++i) {
      w_.b[i] = m.b(i);
      for (std::size_t j = 0; j < n; ++j) w_.one_minus_kij[i * n + j] = 1 - m.kij(i, j);
    }
    w_.model = m.serial();
    w_.sqrt_a_T = std::numeric_limits<double>::quiet_NaN();
  }
  if (w_.sqrt_a_T != T) {
    const double* sqrt_a = eos::temperature_terms(m, T).sqrt_a;
    std::copy(sqrt_a, sqrt_a + n, w_.sqrt_a.begin());
    w_.sqrt_a_T = T;
  }
}

double Fugacities::evaluate(std::span<const double> x, eos::Root root, double* ln_phi, double* phi_n,
                            bool lower) const {
  const std::size_t n = m_.size();
  const double* sa = w_.sqrt_a.data();
  double* u = w_.u.data();
  double* psi = w_.psi.data();
  // psi_i = sum_j a_ij x_j = sqrt(a_i) sum_j (1 - k_ij) sqrt(a_j) x_j: one symmetric
  // matrix-vector product, or with k_ij in few rows the sum of all sqrt(a_j) x_j less the
  // k_ij terms; a = sum_i x_i psi_i.
  // (Element by element in pairs of doubles; b and a summed as dot() sums, each in the same
  // pass as the terms it is formed from.)
  const std::size_t n2 = n - n % 2;
  const double* bv = w_.b.data();
  Pair b2 = both(0.0);
  for (std::size_t j = 0; j < n2; j += 2) {
    const Pair xj = load2(x.data() + j);
    store2(u + j, load2(sa + j) * xj);
    b2 += xj * load2(bv + j);
  }
  double b = b2[0] + b2[1];
  if (n2 < n) {
    u[n2] = sa[n2] * x[n2];
    b += x[n2] * bv[n2];
  }
  if (m_.few_kij_rows()) m_.kij_weighted_sums(u, psi);
  else row_products(w_.one_minus_kij.data(), u, n, psi);
  Pair a2 = both(0.0);
  for (std::size_t i = 0; i < n2; i += 2) {
    const Pair psi_i = load2(psi + i) * load2(sa + i);
    store2(psi + i, psi_i);
    a2 += load2(x.data() + i) * psi_i;
  }
  double a = a2[0] + a2[1];
  if (n2 < n) {
    psi[n2] *= sa[n2];
    a += x[n2] * psi[n2];
  }
  const double A = a * P_ / (RT_ * RT_), B = b * P_ / RT_;
  double roots[3];
  const int count = eos::z_roots(A, B, roots);
  if (count == 0) throw std::domain_error("no physical root of the Peng-Robinson cubic");
  const double c = A / (2 * SQRT2 * B);
  // The residual Gibbs energy of a root, with the two logarithms that ln phi needs again.
  auto g_res_of = [&](double Z, double& L, double& lzb) {
    L = std::log((Z + (1 + SQRT2) * B) / (Z + (1 - SQRT2) * B));
    lzb = std::log(Z - B);
    return Z - 1 - lzb - c * L;
  };
  int k = root == eos::Root::Liquid ? 0 : count - 1;
  double L = 0, lzb = 0;
  double g_res = g_res_of(roots[k], L, lzb);
  if (root == eos::Root::MinGibbs && count > 1) {
    double L0 = 0, lzb0 = 0;
    const double g0 = g_res_of(roots[0], L0, lzb0);
    if (g0 < g_res) {
      k = 0;
      g_res = g0;
      L = L0;
      lzb = lzb0;
    }
  }
  const double Z = roots[k];
  const double rb = 1 / b, ra2 = 2 / a, cL = c * L;
  {
    const Pair rb2 = both(rb), zm1 = both(Z - 1), lzb2 = both(lzb), cL2 = both(cL), ra22 = both(ra2);
    for (std::size_t i = 0; i < n2; i += 2) {
      const Pair bi = load2(bv + i) * rb2;
      store2(ln_phi + i, bi * zm1 - lzb2 - cL2 * (ra22 * load2(psi + i) - bi));
    }
    for (std::size_t i = n2; i < n; ++i) {
      const double bi = bv[i] * rb;
      ln_phi[i] = bi * (Z - 1) - lzb - cL * (ra2 * psi[i] - bi);
    }
  }
  if (phi_n != nullptr) {
    // Composition derivatives from the reduced residual Helmholtz energy
    // F(T, V, n) = -n g(V, B) - D(T)/T f(V, B), B = sum n_i b_i, D = sum n_i n_j a_ij
    // (M. L. Michelsen, J. M. Mollerup, Thermodynamic Models: Fundamentals & Computational
    // Aspects, 2nd ed., 2007, ch. 3-4), at one mole of the phase:
    //   n d(ln phi_i)/d(n_j) = n F_ij + 1 + n (dP/dn_i)(dP/dn_j) / (R T dP/dV).
    constexpr double d1 = 1 + SQRT2, d2 = 1 - SQRT2;
    const double V = Z * RT_ / P_, R = eos::R_GAS;
    const double VmB = V - b, e1 = V + d1 * b, e2 = V + d2 * b;
    const double g_V = b / (V * VmB), g_B = -1 / VmB;
    const double g_VV = -1 / (VmB * VmB) + 1 / (V * V), g_BV = 1 / (VmB * VmB), g_BB = -1 / (VmB * VmB);
    const double f0 = std::log(e1 / e2) / (R * b * (d1 - d2));
    const double f_V = -1 / (R * e1 * e2);
    const double f_B = -(f0 + V * f_V) / b;
    const double f_VV = (e1 + e2) / (R * e1 * e1 * e2 * e2);
    const double f_BV = -(2 * f_V + V * f_VV) / b;
    const double f_BB = -(2 * f_B + V * f_BV) / b;
    const double DT = a / T_;
    const double F_nB = -g_B, F_BD = -f_B / T_, F_BB = -g_BB - DT * f_BB, F_D = -f0 / T_;
    const double F_nV = -g_V, F_BV = -g_BV - DT * f_BV, F_DV = -f_V / T_, F_VV = -g_VV - DT * f_VV;
    const double P_V = -RT_ * F_VV - RT_ / (V * V);
    const double k_P = RT_ / P_V;
    // With D_i = 2 psi_i and (dP/dn_i) / (R T) = p_i = 1/V - F_iV, the entry
    //   F_nB (b_i + b_j) + F_BD (b_i D_j + b_j D_i) + F_BB b_i b_j + 2 F_D a_ij + 1 + k_P p_i p_j
    // is b_i q_j + q_i b_j + 2 F_D a_ij + 1 + k_P p_i p_j with q_i = F_nB + F_BD D_i + F_BB b_i / 2.
    double* q = w_.q.data();
    double* p = w_.pn.data();
    // (Two at a time.) u is free again: it takes the a_ij term's factor of row i.
    const double rV = 1 / V, half_F_BB = 0.5 * F_BB, two_F_D = 2 * F_D;
    {
      const Pair rV2 = both(rV), F_nV2 = both(F_nV), F_BV2 = both(F_BV), F_DV2 = both(F_DV), F_nB2 = both(F_nB),
                 F_BD2 = both(F_BD), half_F_BB2 = both(half_F_BB), two_F_D2 = both(two_F_D), two = both(2.0);
      for (std::size_t i = 0; i < n2; i += 2) {
        const Pair Di = two * load2(psi + i), bi = load2(bv + i);
        store2(p + i, rV2 - (F_nV2 + F_BV2 * bi + F_DV2 * Di));
        store2(q + i, F_nB2 + F_BD2 * Di + half_F_BB2 * bi);
        store2(u + i, two_F_D2 * load2(sa + i));
      }
    }
    for (std::size_t i = n2; i < n; ++i) {
      const double Di = 2 * psi[i];
      p[i] = rV - (F_nV + F_BV * bv[i] + F_DV * Di);
      q[i] = F_nB + F_BD * Di + half_F_BB * bv[i];
      u[i] = two_F_D * sa[i];
    }
    for (std::size_t i = 0; i < n; ++i) {
      const double bi = bv[i], qi = q[i], kpi = k_P * p[i], ui = u[i];
      const double* row = &w_.one_minus_kij[i * n];
      double* out = &phi_n[i * n];
      const Pair bi2 = both(bi), qi2 = both(qi), kpi2 = both(kpi), ui2 = both(ui), one = both(1.0);
      const std::size_t end = lower ? i + 1 : n;
      std::size_t j = 0;
      for (; j + 2 <= end; j += 2)
        store2(out + j, one + bi2 * load2(q + j) + qi2 * load2(bv + j) + kpi2 * load2(p + j) +
                            ui2 * load2(sa + j) * load2(row + j));
      for (; j < end; ++j) out[j] = 1 + bi * q[j] + qi * bv[j] + kpi * p[j] + ui * sa[j] * row[j];
    }
  }
  return g_res;
}

std::vector<double> wilson_k(const eos::PrModel& m, double T, double P) {
  std::vector<double> K(m.size());
  for (std::size_t i = 0; i < m.size(); ++i) {
    const Component& c = m.component(i);
    K[i] = c.Pc / P * std::exp(5.373 * (1 + c.omega) * (1 - c.Tc / T));
  }
  return K;
}

double rachford_rice(std::span<const double> z, std::span<const double> K, double guess) {
  // f and its derivative at b, and the size of f's uncertainty there from the rounding of
  // the K-factors: dK_i = eps K_i moves term i by z_i eps K_i / (1 + b (K_i - 1))^2. The
  // denominator is formed as (1 - b) + b K_i, exact at b = 1 also for K_i below the
  // rounding of 1 (as in compositions()).
  struct Value {
    double f, df, noise;
  };
  // At the ends the denominators are 1 and K_i: f(0) = sum z_i (K_i - 1) with noise from
  // sum z_i K_i, f(1) = sum z_i (K_i - 1) / K_i with noise from sum z_i / K_i. These sums
  // are formed with the range of K in one pass (the sums in order, the quotients two at a
  // time); they are wanted only when K spans 1.
  const std::size_t n = z.size();
  double kmax = 0, kmin = 1e300;
  Value at0{0, 0, 0}, at1{0, 0, 0};
  bool all_present = true;
  auto take = [&](std::size_t i, double r) {
    if (z[i] <= 0) {
      all_present = false;
      return;
    }
    kmax = std::max(kmax, K[i]);
    kmin = std::min(kmin, K[i]);
    at0.f += z[i] * (K[i] - 1);
    at0.noise += z[i] * K[i];
    at1.f += z[i] * (K[i] - 1) * r;
    at1.noise += z[i] * r;
  };
  {
    const Pair one = both(1.0);
    std::size_t i = 0;
    for (; i + 2 <= n; i += 2) {
      const Pair r = one / load2(K.data() + i);
      take(i, r[0]);
      take(i + 1, r[1]);
    }
    if (i < n) take(i, 1 / K[i]);
  }
  if (kmax <= 1) return 0.0;
  if (kmin >= 1) return 1.0;
  at0.noise *= K_ROUNDING_ULPS * std::numeric_limits<double>::epsilon();
  at1.noise *= K_ROUNDING_ULPS * std::numeric_limits<double>::epsilon();
  if (!(at0.f > at0.noise)) return 0.0;   // root at or below 0 (within rounding at 0)
  if (!(at1.f < -at1.noise)) return 1.0;  // root at or above 1
  // A root inside (0, 1): Newton safeguarded by bisection on the bracket.
  // (The quotients two at a time, the sums in order.)
  auto g = [&](double b, double& df) {
    double v = 0;
    df = 0;
    const Pair a2 = both(1 - b), b2 = both(b), one = both(1.0);
    std::size_t i = 0;
    if (all_present) {  // the same sums without a test per component
      for (; i + 2 <= n; i += 2) {
        const Pair Ki = load2(K.data() + i);
        const Pair q = (Ki - one) / (a2 + b2 * Ki);
        v += z[i] * q[0];
        df -= z[i] * q[0] * q[0];
        v += z[i + 1] * q[1];
        df -= z[i + 1] * q[1] * q[1];
      }
    }
    for (; i + 2 <= n; i += 2) {
      const Pair Ki = load2(K.data() + i);
      const Pair q = (Ki - one) / (a2 + b2 * Ki);
      for (std::size_t l = 0; l < 2; ++l) {
        if (z[i + l] <= 0) continue;
        v += z[i + l] * q[l];
        df -= z[i + l] * q[l] * q[l];
      }
    }
    for (; i < n; ++i) {
      if (z[i] <= 0) continue;
      const double t = (1 - b) + b * K[i];
      const double q = (K[i] - 1) / t;
      v += z[i] * q;
      df -= z[i] * q * q;
    }
    return v;
  };
  double lo = 0, hi = 1, b = guess > 0 && guess < 1 ? guess : 0.5;
  for (int it = 0; it < 200; ++it) {
    double df = 0;
    const double v = g(b, df);
    if (v > 0) lo = b; else hi = b;
    double nb = df != 0 ? b - v / df : 0.5 * (lo + hi);
    // Converged before the bracket is consulted: at the root the Newton step is a rounding
    // error that may land on the bracket's end (b itself), and bisecting from there would
    // throw the converged root away and start over.
    if (nb >= lo && nb <= hi && std::abs(nb - b) < 1e-15 * std::max(1.0, std::abs(b))) return nb;
    if (!(nb > lo && nb < hi)) nb = 0.5 * (lo + hi);
    b = nb;
  }
  return b;
}

Stability stability_test(const eos::PrModel& m, double T, double P, std::span<const double> z) {
  Workspace w;
  const Fugacities f(m, T, P, w);
  return stability(m, f, T, P, z, w, nullptr, nullptr);
}

Split two_phase(const eos::PrModel& m, double T, double P, std::span<const double> z, Memory* memory) {
  Split s;
  two_phase(m, T, P, z, memory, s);
  return s;
}

void two_phase(const eos::PrModel& m, double T, double P, std::span<const double> z, Memory* memory, Split& out) {
  // out's vectors keep their storage: a stream's flash, step after step, allocates nothing
  // on its two-phase path.
  out.beta_v = out.beta_l = out.beta_w = 0;
  out.y.clear();
  out.x.clear();
  out.w.clear();
  out.incipient_y.clear();
  out.incipient_x.clear();
  out.iterations = 0;
  out.converged = true;
  const std::size_t n = m.size();
  // The thread's workspace and warm-start K-factors, storage kept from flash to flash.
  struct Storage {
    Workspace w;
    std::vector<double> lnK;
  };
  Storage& storage = thread_storage<Storage>();
  Workspace& w = storage.w;
  const Fugacities f(m, T, P, w);
  w.factored = 0;

  if (WARM_STARTS && memory != nullptr && memory->kind == Memory::Kind::TwoPhase && memory->lnK.size() == n) {
    // Inside the envelope by a margin: the remembered K-factors still split this feed.
    std::vector<double>& lnK = storage.lnK;
    const bool same = same_feed(z, memory->z);
    warm_lnK(*memory, T, P, same, lnK);
    bool finite = true, all_present = true;
    for (std::size_t i = 0; i < n; ++i) {
      w.K[i] = std::exp(lnK[i]);
      finite = finite && std::isfinite(lnK[i]);
      all_present = all_present && z[i] > 0;
    }
    const double beta = finite ? rachford_rice(z, w.K, memory->beta) : 0.0;
    if (beta > 0 && beta < 1) {
      const std::vector<double>* inherited = all_present && memory->hessian.size() == n * n ? &memory->hessian : nullptr;
      double away2 = 0;  // squared ln K distance of the start from the remembered split
      for (std::size_t i = 0; i < n; ++i) away2 += (lnK[i] - memory->lnK[i]) * (lnK[i] - memory->lnK[i]);
      const SplitRun r = solve_split(f, z, lnK, w, true, beta, inherited, away2);
      if (r.converged && r.beta > 0 && r.beta < 1 && finish_split(z, lnK, r.beta, w, out)) {
        out.iterations = r.iterations;
        remember_split(memory, lnK, out.beta_v, w, T, P, z, &same);
        return;
      }
    }
  } else if (WARM_STARTS && memory != nullptr && memory->kind == Memory::Kind::SinglePhase) {
    // The last flash found one phase: its trials, started from where they ended, tell
    // whether it still is one.
    const Stability st = stability(m, f, T, P, z, w, &memory->vapour_trial, &memory->liquid_trial);
    if (st.stable) {
      remember_single(memory, st, z);
      out = single_phase(m, T, P, z, st);
      return;
    }
  }

  const Stability st = stability(m, f, T, P, z, w, nullptr, nullptr);
  if (st.stable) {
    remember_single(memory, st, z);
    out = single_phase(m, T, P, z, st);
    return;
  }
  std::vector<double> lnK(n);
  for (std::size_t i = 0; i < n; ++i) lnK[i] = std::log(std::max(st.k_init[i], 1e-300));
  const SplitRun r = solve_split(f, z, lnK, w, false, 0.5);
  if (!r.converged || r.beta <= 0 || r.beta >= 1 || !finish_split(z, lnK, r.beta, w, out)) {
    // A collapse to the trivial solution or a split outside (0, 1) means one phase; a split
    // that did not converge within the iteration limit is reported as one phase too, with
    // converged false.
    Split sp = single_phase(m, T, P, z, st);
    sp.iterations = r.iterations;
    sp.converged = r.converged || r.trivial;
    remember_single(memory, st, z);
    out = std::move(sp);
    return;
  }
  out.iterations = r.iterations;
  remember_split(memory, lnK, out.beta_v, w, T, P, z);
}

double water_fugacity(double T, double P) {
  const double psat = water::saturation_pressure(T);
  const water::WaterState w = water::liquid(T, P);
  const double v = water::M_WATER * 1e-3 / w.rho;  // molar volume of the liquid [m3/mol]
  return psat * std::exp(v * (P - psat) / (eos::R_GAS * T));
}

void equilibrium(const eos::PrModel& m, double T, double P, std::span<const double> z, bool free_water,
                 Memory* memory, Split& out) {
  std::size_t iw = m.size();
  for (std::size_t i = 0; i < m.size(); ++i)
    if (m.component(i).id == comp_id::H2O) iw = i;
  if (!free_water || iw == m.size() || z[iw] <= 0) {
    two_phase(m, T, P, z, memory, out);
    return;
  }
  out = equilibrium(m, T, P, z, free_water, memory);
}

Split equilibrium(const eos::PrModel& m, double T, double P, std::span<const double> z, bool free_water,
                  Memory* memory) {
  const std::size_t n = m.size();
  std::size_t iw = n;
  for (std::size_t i = 0; i < n; ++i)
    if (m.component(i).id == comp_id::H2O) iw = i;
  if (!free_water || iw == n || z[iw] <= 0) return two_phase(m, T, P, z, memory);

  const double zw = z[iw];
  const double psat = water::saturation_pressure(T);
  std::vector<double> pure_water(n, 0.0);
  pure_water[iw] = 1.0;
  if (zw >= 1 - 1e-12) {  // water alone
    Split s;
    if (P >= psat) {
      s.beta_w = 1;
      s.w = pure_water;
    } else {
      s.beta_v = 1;
      s.y = pure_water;
    }
    return s;
  }
  std::vector<double> dry(z.begin(), z.end());
  dry[iw] = 0;
  dry = normalised(std::move(dry));
  Split s = two_phase(m, T, P, dry, memory);
  s.w = pure_water;
  s.beta_l *= (1 - zw);
  if (s.beta_v <= 0) {  // no vapour: all water is free water
    s.beta_w = zw;
    return s;
  }
  // Water content of the vapour at saturation: y_w phi_w P = f_w, phi_w of the wet gas.
  const double f_water = water_fugacity(T, P);
  const std::vector<double> ydry = s.y;
  double yw = std::min(f_water / P, 0.999);
  std::vector<double> y(n);
  for (int it = 0; it < 20; ++it) {
    for (std::size_t i = 0; i < n; ++i) y[i] = ydry[i] * (1 - yw);
    y[iw] = yw;
    const eos::PrPhase pv = eos::pr_phase(m, T, P, y, eos::Root::Vapour);
    const double yn = std::min(f_water / (std::exp(pv.ln_phi[iw]) * P), 0.999);
    if (std::abs(yn - yw) < 1e-12) break;
    yw = yn;
  }
  const double vdry = s.beta_v * (1 - zw);  // water-free vapour per mole of feed
  double beta_v = vdry / (1 - yw);
  if (beta_v * yw >= zw) {  // the vapour can hold all the water: no aqueous phase
    beta_v = vdry + zw;
    yw = zw / beta_v;
    s.beta_w = 0;
    s.w.clear();
  } else {
    s.beta_w = zw - beta_v * yw;
  }
  for (std::size_t i = 0; i < n; ++i) y[i] = ydry[i] * (1 - yw);
  y[iw] = yw;
  s.y = y;
  s.beta_v = beta_v;
  return s;
}

}  // namespace vtd::properties::handler::flash
