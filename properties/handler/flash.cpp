#include "properties/handler/flash.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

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

double sum(std::span<const double> v) { return std::accumulate(v.begin(), v.end(), 0.0); }

std::vector<double> normalised(std::vector<double> v) {
  const double s = sum(v);
  if (s > 0)
    for (double& e : v) e /= s;
  return v;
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
  const double v = eos::pr_phase(m, T, P, z, eos::Root::MinGibbs).v;
  return v > PR_VC_OVER_B * eos::mix(m, T, z).b;
}

// Gibbs energy / RT of a split (per mole of feed), for accepting an accelerated step.
double split_gibbs(const eos::PrModel& m, double T, double P, double beta, std::span<const double> y,
                   std::span<const double> x) {
  double g = 0;
  const eos::PrPhase pv = eos::pr_phase(m, T, P, y, eos::Root::MinGibbs);
  const eos::PrPhase pl = eos::pr_phase(m, T, P, x, eos::Root::MinGibbs);
  for (std::size_t i = 0; i < m.size(); ++i) {
    if (y[i] > 0) g += beta * y[i] * (std::log(y[i]) + pv.ln_phi[i]);
    if (x[i] > 0) g += (1 - beta) * x[i] * (std::log(x[i]) + pl.ln_phi[i]);
  }
  return g;
}

void compositions(std::span<const double> z, std::span<const double> K, double beta, std::vector<double>& x,
                  std::vector<double>& y) {
  const std::size_t n = z.size();
  x.assign(n, 0.0);
  y.assign(n, 0.0);
  // The denominator 1 + beta (K - 1) as (1 - beta) + beta K: a K-factor below the rounding
  // of 1 (a heavy end at a cold, low-pressure point has K of 1e-17 and less) then still
  // counts where beta is 1 or near it, instead of leaving 1 - 1 = 0.
  for (std::size_t i = 0; i < n; ++i) {
    x[i] = z[i] / ((1 - beta) + beta * K[i]);
    y[i] = K[i] * x[i];
  }
  x = normalised(std::move(x));
  y = normalised(std::move(y));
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
    return d < 1e-8;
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

}  // namespace

std::vector<double> wilson_k(const eos::PrModel& m, double T, double P) {
  std::vector<double> K(m.size());
  for (std::size_t i = 0; i < m.size(); ++i) {
    const Component& c = m.component(i);
    K[i] = c.Pc / P * std::exp(5.373 * (1 + c.omega) * (1 - c.Tc / T));
  }
  return K;
}

double rachford_rice(std::span<const double> z, std::span<const double> K) {
  double kmax = 0, kmin = 1e300;
  for (std::size_t i = 0; i < z.size(); ++i) {
    if (z[i] <= 0) continue;
    kmax = std::max(kmax, K[i]);
    kmin = std::min(kmin, K[i]);
  }
  if (kmax <= 1) return 0.0;
  if (kmin >= 1) return 1.0;
  // f and its derivative at b, and the size of f's uncertainty there from the rounding of
  // the K-factors: dK_i = eps K_i moves term i by z_i eps K_i / (1 + b (K_i - 1))^2. The
  // denominator is formed as (1 - b) + b K_i, exact at b = 1 also for K_i below the
  // rounding of 1 (as in compositions()).
  struct Value {
    double f, df, noise;
  };
  auto f = [&](double b) {
    Value v{0, 0, 0};
    for (std::size_t i = 0; i < z.size(); ++i) {
      if (z[i] <= 0) continue;
      const double t = (1 - b) + b * K[i];
      v.f += z[i] * (K[i] - 1) / t;
      v.df -= z[i] * (K[i] - 1) * (K[i] - 1) / (t * t);
      v.noise += z[i] * K[i] / (t * t);
    }
    v.noise *= K_ROUNDING_ULPS * std::numeric_limits<double>::epsilon();
    return v;
  };
  const Value at0 = f(0.0), at1 = f(1.0);
  if (!(at0.f > at0.noise)) return 0.0;   // root at or below 0 (within rounding at 0)
  if (!(at1.f < -at1.noise)) return 1.0;  // root at or above 1
  // A root inside (0, 1): Newton safeguarded by bisection on the bracket.
  double lo = 0, hi = 1, b = 0.5;
  for (int it = 0; it < 200; ++it) {
    const Value v = f(b);
    if (v.f > 0) lo = b; else hi = b;
    double nb = v.df != 0 ? b - v.f / v.df : 0.5 * (lo + hi);
    if (!(nb > lo && nb < hi)) nb = 0.5 * (lo + hi);
    if (std::abs(nb - b) < 1e-15 * std::max(1.0, std::abs(b))) return nb;
    b = nb;
  }
  return b;
}

Stability stability_test(const eos::PrModel& m, double T, double P, std::span<const double> z) {
  const std::size_t n = m.size();
  Stability st;
  const eos::PrPhase feed = eos::pr_phase(m, T, P, z, eos::Root::MinGibbs);
  std::vector<double> d(n, 0.0);
  for (std::size_t i = 0; i < n; ++i) d[i] = z[i] > 0 ? std::log(z[i]) + feed.ln_phi[i] : 0.0;
  const std::vector<double> Kw = wilson_k(m, T, P);

  auto run_trial = [&](bool vapour_like, std::vector<double>& w_out) {
    std::vector<double> W(n, 0.0);
    for (std::size_t i = 0; i < n; ++i) W[i] = z[i] > 0 ? (vapour_like ? z[i] * Kw[i] : z[i] / Kw[i]) : 0.0;
    double tm = 0;
    for (int it = 0; it < 300; ++it) {
      const std::vector<double> w = normalised(W);
      const eos::PrPhase ph = eos::pr_phase(m, T, P, w, eos::Root::MinGibbs);
      double step2 = 0, triv = 0;
      std::vector<double> Wn(n, 0.0);
      for (std::size_t i = 0; i < n; ++i) {
        if (z[i] <= 0) continue;
        Wn[i] = std::exp(d[i] - ph.ln_phi[i]);
        const double dl = std::log(Wn[i]) - std::log(W[i]);
        step2 += dl * dl;
        triv += (w[i] - z[i]) * (w[i] - z[i]);
      }
      W = Wn;
      tm = 1 - sum(W);
      if (step2 < 1e-20 || triv < 1e-12) break;
    }
    w_out = normalised(W);
    return tm;
  };
  std::vector<double> wv, wl;
  const double tmv = run_trial(true, wv), tml = run_trial(false, wl);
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

Split two_phase(const eos::PrModel& m, double T, double P, std::span<const double> z) {
  const std::size_t n = m.size();
  const Stability st = stability_test(m, T, P, z);
  if (st.stable) return single_phase(m, T, P, z, st);

  std::vector<double> lnK(n), x, y, prev_step;
  for (std::size_t i = 0; i < n; ++i) lnK[i] = std::log(std::max(st.k_init[i], 1e-300));
  Split s;
  double beta = 0.5;
  bool converged = false, trivial = false;
  int it = 0;
  for (; it < MAX_SS_ITERATIONS; ++it) {
    std::vector<double> K(n);
    for (std::size_t i = 0; i < n; ++i) K[i] = std::exp(lnK[i]);
    beta = rachford_rice(z, K);
    compositions(z, K, beta, x, y);
    const eos::PrPhase pl = eos::pr_phase(m, T, P, x, eos::Root::MinGibbs);
    const eos::PrPhase pv = eos::pr_phase(m, T, P, y, eos::Root::MinGibbs);
    std::vector<double> step(n, 0.0), lnK_new(n);
    double step2 = 0, lnk2 = 0;
    for (std::size_t i = 0; i < n; ++i) {
      lnK_new[i] = pl.ln_phi[i] - pv.ln_phi[i];
      step[i] = lnK_new[i] - lnK[i];
      if (z[i] > 0) {
        step2 += step[i] * step[i];
        lnk2 += lnK_new[i] * lnK_new[i];
      }
    }
    if (lnk2 < TRIVIAL_LNK2) {  // the phases became identical: single phase
      trivial = true;
      break;
    }
    if (step2 < CONVERGED_STEP2) {
      lnK = lnK_new;
      converged = true;
      break;
    }
    // Dominant-eigenvalue extrapolation (Michelsen 1982, Part II).
    if ((it + 1) % ACCELERATE_EVERY == 0 && !prev_step.empty()) {
      double num = 0, den = 0;
      for (std::size_t i = 0; i < n; ++i) {
        num += step[i] * step[i];
        den += step[i] * prev_step[i];
      }
      const double lambda = den != 0 ? num / den : 0;
      if (lambda > 0 && lambda < 1) {
        std::vector<double> acc(n), Ka(n), xa, ya;
        for (std::size_t i = 0; i < n; ++i) {
          acc[i] = lnK_new[i] + step[i] * lambda / (1 - lambda);
          Ka[i] = std::exp(acc[i]);
        }
        std::vector<double> Kn(n);
        for (std::size_t i = 0; i < n; ++i) Kn[i] = std::exp(lnK_new[i]);
        const double ba = rachford_rice(z, Ka), bn = rachford_rice(z, Kn);
        if (ba > 0 && ba < 1 && bn > 0 && bn < 1) {
          compositions(z, Ka, ba, xa, ya);
          std::vector<double> xn, yn;
          compositions(z, Kn, bn, xn, yn);
          if (split_gibbs(m, T, P, ba, ya, xa) < split_gibbs(m, T, P, bn, yn, xn)) lnK_new = acc;
        }
      }
    }
    prev_step = step;
    lnK = lnK_new;
  }
  s.iterations = it;
  s.converged = converged;
  if (!converged || beta <= 0 || beta >= 1) {
    // A collapse to the trivial solution or a split outside (0, 1) means one phase; a split
    // that did not converge within the iteration limit is reported as one phase too, with
    // converged false.
    Split sp = single_phase(m, T, P, z, st);
    sp.iterations = it;
    sp.converged = converged || trivial;
    return sp;
  }
  std::vector<double> K(n);
  for (std::size_t i = 0; i < n; ++i) K[i] = std::exp(lnK[i]);
  beta = rachford_rice(z, K);
  compositions(z, K, beta, x, y);
  s.beta_v = beta;
  s.beta_l = 1 - beta;
  s.x = x;
  s.y = y;
  return s;
}

double water_fugacity(double T, double P) {
  const double psat = water::saturation_pressure(T);
  const water::WaterState w = water::liquid(T, P);
  const double v = water::M_WATER * 1e-3 / w.rho;  // molar volume of the liquid [m3/mol]
  return psat * std::exp(v * (P - psat) / (eos::R_GAS * T));
}

Split equilibrium(const eos::PrModel& m, double T, double P, std::span<const double> z, bool free_water) {
  const std::size_t n = m.size();
  std::size_t iw = n;
  for (std::size_t i = 0; i < n; ++i)
    if (m.component(i).id == comp_id::H2O) iw = i;
  if (!free_water || iw == n || z[iw] <= 0) return two_phase(m, T, P, z);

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
  Split s = two_phase(m, T, P, dry);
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
