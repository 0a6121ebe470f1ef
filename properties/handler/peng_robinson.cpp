#include "properties/handler/peng_robinson.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "properties/handler/pair.h"
#include "properties/handler/thread_storage.h"

namespace vtd::properties::handler::eos {

namespace {
constexpr double OMEGA_A = 0.45723553;  // Peng & Robinson 1976, eq. 9
constexpr double OMEGA_B = 0.07779607;  // Peng & Robinson 1976, eq. 10
constexpr double SQRT2 = 1.4142135623730951;
constexpr std::size_t MAX_FEW_KIJ_ROWS = 4;  // rows of k_ij the sums with few rows are compiled for
constexpr double KAPPA_BRANCH_OMEGA = 0.491;  // Robinson & Peng 1978: heavier fractions above

// ln((Z + (1 + sqrt 2) B) / (Z + (1 - sqrt 2) B)), the attraction-term logarithm.
double log_term(double Z, double B) { return std::log((Z + (1 + SQRT2) * B) / (Z + (1 - SQRT2) * B)); }

// (dP/dv)_T of the cubic at v, den = v^2 + 2 b v - b^2.
inline double isotherm_slope(double RT, double a, double b, double v, double den) {
  return -RT / ((v - b) * (v - b)) + 2 * a * (v + b) / (den * den);
}
}  // namespace

double pr_kappa(double omega) noexcept {
  if (omega <= KAPPA_BRANCH_OMEGA) return 0.37464 + 1.54226 * omega - 0.26992 * omega * omega;
  return 0.379642 + 1.48503 * omega - 0.164423 * omega * omega + 0.016666 * omega * omega * omega;
}

double pr_volume_shift(const Component& c) noexcept {
  const double z_ra = 0.29056 - 0.08775 * c.omega;
  return 0.50033 * R_GAS * c.Tc / c.Pc * (0.25969 - z_ra);
}

PrModel::PrModel(std::vector<const Component*> components) : comps_(std::move(components)) {
  static std::atomic<std::uint64_t> made{0};
  serial_ = ++made;
  const std::size_t n = comps_.size();
  kij_.assign(n * n, 0.0);
  ac_.resize(n);
  b_.resize(n);
  kappa_.resize(n);
  shift_.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const Component& c = *comps_[i];
    ac_[i] = OMEGA_A * R_GAS * R_GAS * c.Tc * c.Tc / c.Pc;
    b_[i] = OMEGA_B * R_GAS * c.Tc / c.Pc;
    kappa_[i] = pr_kappa(c.omega);
    shift_[i] = pr_volume_shift(c);
    for (std::size_t j = 0; j < n; ++j) kij_[i * n + j] = binary_interaction(c.id, comps_[j]->id);
  }
  one_minus_kij_.resize(n * n);
  for (std::size_t k = 0; k < n * n; ++k) one_minus_kij_[k] = 1 - kij_[k];
  sqrt_ac_.resize(n);
  sqrt_Tc_.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    sqrt_ac_[i] = std::sqrt(ac_[i]);
    sqrt_Tc_[i] = std::sqrt(comps_[i]->Tc);
  }
  for (const Component* c : comps_) {
    cp0_.push_back(c->cp[0]);
    cp1_.push_back(c->cp[1]);
    cp2_.push_back(c->cp[2]);
    cp3_.push_back(c->cp[3]);
    cp1_half_.push_back(c->cp[1] / 2);
    cp2_third_.push_back(c->cp[2] / 3);
    h_ref_.push_back(T_REF * (c->cp[0] + T_REF * (c->cp[1] / 2 + T_REF * (c->cp[2] / 3 + T_REF * c->cp[3] / 4))));
    M_.push_back(c->M);
    parachor_.push_back(c->parachor);
  }
  // The few components whose rows and columns hold every nonzero k_ij (the non-hydrocarbons
  // against the rest): taken one at a time, the one with the most nonzero k_ij not yet held
  // first, until none is left.
  std::vector<char> held(n * n, 0);
  for (std::size_t k = 0; k < n * n; ++k) held[k] = kij_[k] == 0;
  for (;;) {
    std::size_t best = n, best_count = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t count = static_cast<std::size_t>(std::count(&held[i * n], &held[i * n] + n, 0));
      if (count > best_count) {
        best = i;
        best_count = count;
      }
    }
    if (best == n) break;
    kij_rows_.push_back(best);
    for (std::size_t j = 0; j < n; ++j) held[best * n + j] = held[j * n + best] = 1;
  }
  std::sort(kij_rows_.begin(), kij_rows_.end());
  for (const std::size_t i : kij_rows_) kij_of_rows_.insert(kij_of_rows_.end(), &kij_[i * n], &kij_[i * n] + n);
  // kij_weighted_sums() costs about 1 + 2 |rows| passes over n values, the plain form n: it
  // is taken with a margin for its extra passes' overhead, and for at most MAX_FEW_KIJ_ROWS
  // rows (the interaction parameters are those against N2, CO2 and H2S: three rows at most).
  few_kij_rows_ = kij_rows_.size() <= MAX_FEW_KIJ_ROWS && 4 * kij_rows_.size() <= n;
}

namespace {

// r_v,i = S_v - sum_j k_ij w_v,j for NV vectors w_v at once, with the NK rows of k_ij that
// hold all its nonzero values (rows[k], their values one after another in kr) fixed in
// number: one pass sums every w_v,j and the rows' products with it, a second forms each r_v,i
// outside those rows as S_v less their columns; their own entries are S_v less their full
// products. The sums run over j in order, the even and the odd j apart, and then the two added.
template <std::size_t NV, std::size_t NK>
void weighted_sums_fixed(std::size_t n, const std::size_t* rows, const double* kr, const double* const (&w)[NV],
                         double* const (&r)[NV]) noexcept {
  constexpr std::size_t NKS = NK > 0 ? NK : 1;  // (no array of size 0)
  const std::size_t n2 = n - n % 2;
  Pair s[NV], d[NV][NKS];
#pragma GCC unroll 4
  for (std::size_t v = 0; v < NV; ++v) {
    s[v] = both(0.0);
#pragma GCC unroll 4
    for (std::size_t k = 0; k < NK; ++k) d[v][k] = both(0.0);
  }
  for (std::size_t j = 0; j < n2; j += 2) {
    Pair kj[NKS];
#pragma GCC unroll 4
    for (std::size_t k = 0; k < NK; ++k) kj[k] = load2(kr + k * n + j);
#pragma GCC unroll 4
    for (std::size_t v = 0; v < NV; ++v) {
      const Pair wj = load2(w[v] + j);
      s[v] += wj;
#pragma GCC unroll 4
      for (std::size_t k = 0; k < NK; ++k) d[v][k] += kj[k] * wj;
    }
  }
  double S[NV], D[NV][NKS];
  Pair S2[NV], wk[NV][NKS];
#pragma GCC unroll 4
  for (std::size_t v = 0; v < NV; ++v) {
    S[v] = s[v][0] + s[v][1];
    if (n2 < n) S[v] += w[v][n2];
    S2[v] = both(S[v]);
#pragma GCC unroll 4
    for (std::size_t k = 0; k < NK; ++k) {
      D[v][k] = d[v][k][0] + d[v][k][1];
      if (n2 < n) D[v][k] += kr[k * n + n2] * w[v][n2];
      wk[v][k] = both(w[v][rows[k]]);
    }
  }
  for (std::size_t j = 0; j < n2; j += 2) {
    Pair kj[NKS];
#pragma GCC unroll 4
    for (std::size_t k = 0; k < NK; ++k) kj[k] = load2(kr + k * n + j);
#pragma GCC unroll 4
    for (std::size_t v = 0; v < NV; ++v) {
      Pair rj = S2[v];
#pragma GCC unroll 4
      for (std::size_t k = 0; k < NK; ++k) rj -= wk[v][k] * kj[k];
      store2(r[v] + j, rj);
    }
  }
  if (n2 < n) {
#pragma GCC unroll 4
    for (std::size_t v = 0; v < NV; ++v) {
      double rj = S[v];
#pragma GCC unroll 4
      for (std::size_t k = 0; k < NK; ++k) rj -= wk[v][k][0] * kr[k * n + n2];
      r[v][n2] = rj;
    }
  }
#pragma GCC unroll 4
  for (std::size_t v = 0; v < NV; ++v)
#pragma GCC unroll 4
    for (std::size_t k = 0; k < NK; ++k) r[v][rows[k]] = S[v] - D[v][k];
}

template <std::size_t NV>
void weighted_sums(std::size_t n, const std::vector<std::size_t>& rows, const std::vector<double>& kr,
                   const double* const (&w)[NV], double* const (&r)[NV]) noexcept {
  switch (rows.size()) {
    case 0: return weighted_sums_fixed<NV, 0>(n, rows.data(), kr.data(), w, r);
    case 1: return weighted_sums_fixed<NV, 1>(n, rows.data(), kr.data(), w, r);
    case 2: return weighted_sums_fixed<NV, 2>(n, rows.data(), kr.data(), w, r);
    case 3: return weighted_sums_fixed<NV, 3>(n, rows.data(), kr.data(), w, r);
    case 4: return weighted_sums_fixed<NV, 4>(n, rows.data(), kr.data(), w, r);
    default:  // never: few_kij_rows() admits no more rows; NaN would fail the evaluation
      for (std::size_t v = 0; v < NV; ++v) std::fill(r[v], r[v] + n, std::numeric_limits<double>::quiet_NaN());
  }
}

}  // namespace

void PrModel::kij_weighted_sums(const double* w, double* r) const noexcept {
  const double* const ws[1] = {w};
  double* const rs[1] = {r};
  weighted_sums<1>(comps_.size(), kij_rows_, kij_of_rows_, ws, rs);
}

void PrModel::kij_weighted_sums(const double* w1, double* r1, const double* w2, double* r2) const noexcept {
  const double* const ws[2] = {w1, w2};
  double* const rs[2] = {r1, r2};
  weighted_sums<2>(comps_.size(), kij_rows_, kij_of_rows_, ws, rs);
}

void PrModel::ideal_gas(double T, double* cp, double* h) const noexcept {
  // Two components at a time, each value by the operations of cp_ideal() and h_ideal() in
  // their order.
  const std::size_t n = comps_.size();
  const Pair T2 = both(T), four = both(4.0);
  std::size_t i = 0;
  for (; i + 2 <= n; i += 2) {
    const Pair c0 = load2(&cp0_[i]), c1 = load2(&cp1_[i]), c2 = load2(&cp2_[i]), c3 = load2(&cp3_[i]);
    store2(cp + i, c0 + T2 * (c1 + T2 * (c2 + T2 * c3)));
    const Pair H = T2 * (c0 + T2 * (load2(&cp1_half_[i]) + T2 * (load2(&cp2_third_[i]) + T2 * c3 / four)));
    store2(h + i, H - load2(&h_ref_[i]));
  }
  for (; i < n; ++i) {
    cp[i] = cp0_[i] + T * (cp1_[i] + T * (cp2_[i] + T * cp3_[i]));
    h[i] = T * (cp0_[i] + T * (cp1_half_[i] + T * (cp2_third_[i] + T * cp3_[i] / 4))) - h_ref_[i];
  }
}

MixParams mix(const PrModel& m, double T, std::span<const double> x) {
  MixParams p;
  mix(m, T, x, p);
  return p;
}

namespace {

// sqrt(a_i) = sqrt(ac_i) s_i with s_i = 1 + kappa_i (1 - sqrt(T / Tc_i)), and its derivatives,
// of one model at one temperature.
struct Terms {
  std::uint64_t model = 0;
  double T = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> A, A1, A2;
};

// The thread's storage of the mixing rule: the terms of the last three temperatures (they
// depend on the temperature alone, and a cell asks for three in turn: its gas, its oil, and
// its mixture for the phase split), and the work arrays of mix() and pr_phase(). One
// object for all three, so that the flash's fugacities and the phases share the terms, and
// a phase looks its storage up once.
struct MixStorage {
  std::array<Terms, 3> slots;
  std::size_t next = 0;  // the slot a new temperature takes
  std::vector<double> u, v, xa, xa1;
  MixParams mp;  // pr_phase()'s mixture parameters
};

const Terms& terms_at(MixStorage& w, const PrModel& m, double T) {
  const std::size_t n = m.size();
  for (const Terms& s : w.slots)
    if (s.model == m.serial() && s.T == T && s.A.size() == n) return s;
  Terms& t = w.slots[w.next];
  w.next = (w.next + 1) % w.slots.size();
  t.A.resize(n);
  t.A1.resize(n);
  t.A2.resize(n);
  // Two components at a time (their divisions and square roots are the work here), each
  // value as the one-at-a-time form below gives it.
  const double sqrt_T = std::sqrt(T);
  const Pair T2 = both(T), one = both(1.0);
  std::size_t i = 0;
  for (; i + 2 <= n; i += 2) {
    const Pair Tc = {m.component(i).Tc, m.component(i + 1).Tc}, k = {m.kappa(i), m.kappa(i + 1)};
    const Pair sac = {m.sqrt_ac(i), m.sqrt_ac(i + 1)}, sTc = {m.sqrt_Tc(i), m.sqrt_Tc(i + 1)};
    const Pair s = one + k * (one - sqrt2(T2 / Tc));
    const Pair s1 = -k / (both(2.0) * sqrt2(T2 * Tc));
    const Pair s2 = k / (both(4.0) * sTc * T2 * both(sqrt_T));
    store2(&t.A[i], sac * s);
    store2(&t.A1[i], sac * s1);
    store2(&t.A2[i], sac * s2);
  }
  for (; i < n; ++i) {
    const double Tc = m.component(i).Tc, k = m.kappa(i), sac = m.sqrt_ac(i);
    const double s = 1 + k * (1 - std::sqrt(T / Tc));
    const double s1 = -k / (2 * std::sqrt(T * Tc));
    const double s2 = k / (4 * m.sqrt_Tc(i) * T * std::sqrt(T));
    t.A[i] = sac * s;
    t.A1[i] = sac * s1;
    t.A2[i] = sac * s2;
  }
  t.model = m.serial();
  t.T = T;
  return t;
}

}  // namespace

TemperatureTerms temperature_terms(const PrModel& m, double T) {
  const Terms& t = terms_at(thread_storage<MixStorage>(), m, T);
  return {t.A.data(), t.A1.data(), t.A2.data()};
}

namespace {

// mix() with the thread's storage w (p not w.u, w.v, w.xa or w.xa1).
void mix_in(MixStorage& w, const PrModel& m, double T, std::span<const double> x, MixParams& p) {
  const std::size_t n = m.size();
  w.u.resize(n);
  w.v.resize(n);
  const Terms& terms = terms_at(w, m, T);
  const double* A = terms.A.data();
  const double* A1 = terms.A1.data();
  const double* A2 = terms.A2.data();
  std::vector<double>& u = w.u;
  std::vector<double>& v = w.v;
  // With a_ij = (1 - k_ij) A_i A_j and k_ij symmetric, every sum goes through
  // u_i = sum_j (1 - k_ij) x_j A_j and v_i = sum_j (1 - k_ij) x_j A1_j:
  //   sum_j x_j a_ij = A_i u_i,  a = sum_i x_i A_i u_i,
  //   da/dT = 2 sum_i x_i A1_i u_i,  d2a/dT2 = 2 sum_i x_i (A2_i u_i + A1_i v_i).
  // With k_ij in few rows, u and v are sums of all x_j A_j and x_j A1_j less the k_ij
  // terms (kij_weighted_sums). Otherwise each sum runs over j in order; the rows are formed
  // side by side, four and then two at a time, their (1 - k_ij) read down column j, which
  // is row j as k_ij is symmetric.
  const std::size_t n2 = n - n % 2;
  std::vector<double>& xa = w.xa;
  std::vector<double>& xa1 = w.xa1;
  xa.resize(n);
  xa1.resize(n);
  for (std::size_t i = 0; i < n2; i += 2) {
    const Pair xi = load2(&x[i]);
    store2(&xa[i], xi * load2(&A[i]));
    store2(&xa1[i], xi * load2(&A1[i]));
  }
  if (n2 < n) {
    xa[n2] = x[n2] * A[n2];
    xa1[n2] = x[n2] * A1[n2];
  }
  if (m.few_kij_rows()) {
    m.kij_weighted_sums(xa.data(), u.data(), xa1.data(), v.data());
  } else {
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
      Pair u0 = both(0.0), u1 = both(0.0), v0 = both(0.0), v1 = both(0.0);
      for (std::size_t j = 0; j < n; ++j) {
        const double* col = m.one_minus_kij(j) + i;
        const Pair xj = both(x[j]), Aj = both(A[j]), A1j = both(A1[j]);
        const Pair f0 = load2(col) * xj, f1 = load2(col + 2) * xj;
        u0 += f0 * Aj;
        u1 += f1 * Aj;
        v0 += f0 * A1j;
        v1 += f1 * A1j;
      }
      store2(&u[i], u0);
      store2(&u[i + 2], u1);
      store2(&v[i], v0);
      store2(&v[i + 2], v1);
    }
    for (; i + 2 <= n; i += 2) {
      Pair u0 = both(0.0), v0 = both(0.0);
      for (std::size_t j = 0; j < n; ++j) {
        const Pair f0 = load2(m.one_minus_kij(j) + i) * both(x[j]);
        u0 += f0 * both(A[j]);
        v0 += f0 * both(A1[j]);
      }
      store2(&u[i], u0);
      store2(&v[i], v0);
    }
    for (; i < n; ++i) {
      const double* row = m.one_minus_kij(i);
      double ui = 0, vi = 0;
      for (std::size_t j = 0; j < n; ++j) {
        const double f = row[j] * x[j];
        ui += f * A[j];
        vi += f * A1[j];
      }
      u[i] = ui;
      v[i] = vi;
    }
  }
  // a = sum_i x_i A_i u_i, da/dT = 2 sum_i x_i A1_i u_i, d2a/dT2 = 2 sum_i x_i (A2_i u_i + A1_i v_i),
  // b = sum_i x_i b_i: summed two components at a time, in registers.
  p.sum_xa.resize(n);
  Pair a2 = both(0.0), t1 = both(0.0), t2 = both(0.0), b2 = both(0.0);
  for (std::size_t i = 0; i < n2; i += 2) {
    const Pair ui = load2(&u[i]), sxa = load2(&A[i]) * ui;
    store2(&p.sum_xa[i], sxa);
    a2 += load2(&x[i]) * sxa;
    t1 += load2(&xa1[i]) * ui;
    t2 += load2(&x[i]) * load2(&A2[i]) * ui + load2(&xa1[i]) * load2(&v[i]);
    b2 += load2(&x[i]) * Pair{m.b(i), m.b(i + 1)};
  }
  double a = a2[0] + a2[1], dadT = t1[0] + t1[1], d2adT2 = t2[0] + t2[1], b = b2[0] + b2[1];
  if (n2 < n) {
    const double sxa = A[n2] * u[n2];
    p.sum_xa[n2] = sxa;
    a += x[n2] * sxa;
    dadT += xa1[n2] * u[n2];
    d2adT2 += x[n2] * A2[n2] * u[n2] + xa1[n2] * v[n2];
    b += x[n2] * m.b(n2);
  }
  dadT *= 2;
  d2adT2 *= 2;
  p.a = a;
  p.dadT = dadT;
  p.d2adT2 = d2adT2;
  p.b = b;
}

}  // namespace

void mix(const PrModel& m, double T, std::span<const double> x, MixParams& p) {
  mix_in(thread_storage<MixStorage>(), m, T, x, p);
}

std::vector<double> z_roots(double A, double B) {
  double r[3];
  const int k = z_roots(A, B, r);
  return std::vector<double>(r, r + k);
}

int z_roots(double A, double B, double (&out)[3]) noexcept {
  int count = 0;
  if (!std::isfinite(A) || !std::isfinite(B)) return count;
  const double c2 = -(1 - B), c1 = A - 3 * B * B - 2 * B, c0 = -(A * B - B * B - B * B * B);
  // Depressed cubic t^3 + p t + q = 0 with Z = t - c2 / 3.
  const double p = c1 - c2 * c2 / 3, q = 2 * c2 * c2 * c2 / 27 - c2 * c1 / 3 + c0;
  const double disc = q * q / 4 + p * p * p / 27;
  double t[3];
  int nt = 0;
  if (disc > 0) {
    const double sd = std::sqrt(disc);
    t[nt++] = std::cbrt(-q / 2 + sd) + std::cbrt(-q / 2 - sd);
  } else if (p == 0) {
    t[nt++] = 0.0;
  } else {
    const double r = 2 * std::sqrt(-p / 3);
    const double arg = std::clamp(3 * q / (p * r), -1.0, 1.0);
    const double phi = std::acos(arg) / 3;
    for (int k = 0; k < 3; ++k) t[nt++] = r * std::cos(phi - 2 * M_PI * k / 3);
  }
  for (int k = 0; k < nt; ++k) {
    double Z = t[k] - c2 / 3;
    for (int it = 0; it < 3; ++it) {  // Newton polish against round-off of the closed form
      const double f = ((Z + c2) * Z + c1) * Z + c0, d = (3 * Z + 2 * c2) * Z + c1;
      if (d == 0) break;
      const double dZ = f / d;
      Z -= dZ;
      // A correction of a few units in the last place is the polish's own round-off: a
      // further one would only move Z among its neighbouring doubles.
      if (std::abs(dZ) <= 4 * std::numeric_limits<double>::epsilon() * std::abs(Z)) break;
    }
    if (Z > B) out[count++] = Z;
  }
  // Ascending, by compare and exchange (three at most).
  auto order = [&](int i, int j) {
    if (out[j] < out[i]) std::swap(out[i], out[j]);
  };
  if (count == 3) {
    order(0, 1);
    order(1, 2);
    order(0, 1);
  } else if (count == 2) {
    order(0, 1);
  }
  return count;
}

PrPhase pr_phase(const PrModel& m, double T, double P, std::span<const double> x, Root root) {
  PrPhase ph;
  pr_phase(m, T, P, x, root, ph);
  return ph;
}

void pr_phase(const PrModel& m, double T, double P, std::span<const double> x, Root root, PrPhase& ph,
              bool with_ln_phi) {
  MixStorage& storage = thread_storage<MixStorage>();
  MixParams& mp = storage.mp;
  mix_in(storage, m, T, x, mp);
  const double RT = R_GAS * T;
  const double A = mp.a * P / (RT * RT), B = mp.b * P / RT;
  double roots[3];
  const int count = z_roots(A, B, roots);
  if (count == 0) throw std::domain_error("no physical root of the Peng-Robinson cubic");
  auto g_res_of = [&](double Z) { return Z - 1 - std::log(Z - B) - A / (2 * SQRT2 * B) * log_term(Z, B); };
  double Z = roots[count - 1];
  if (root == Root::Liquid) Z = roots[0];
  if (root == Root::MinGibbs && count > 1 && g_res_of(roots[0]) < g_res_of(roots[count - 1])) Z = roots[0];

  std::vector<double> ln_phi = std::move(ph.ln_phi);  // its storage is kept
  ph = PrPhase{};
  ph.ln_phi = std::move(ln_phi);
  ph.Z = Z;
  ph.v = Z * RT / P;
  const std::size_t n = m.size();
  // sum x_i c_i in order of i (the products two at a time).
  double v_shift = 0;
  {
    const double* c = m.shifts();
    std::size_t i = 0;
    for (; i + 2 <= n; i += 2) {
      const Pair t = load2(&x[i]) * load2(c + i);
      v_shift += t[0];
      v_shift += t[1];
    }
    if (i < n) v_shift += x[i] * c[i];
  }
  ph.v_shift = v_shift;
  // The two logarithms of the root, ln(Z - B) and the attraction term, serve the residual
  // Gibbs energy, every ln phi_i and the residual entropy alike: taken once.
  const double L = log_term(Z, B);
  const double lzb = std::log(Z - B), c = A / (2 * SQRT2 * B);  // the same for every component
  ph.g_res = Z - 1 - lzb - c * L;
  ph.ln_phi.resize(with_ln_phi ? n : 0);
  for (std::size_t i = 0; i < ph.ln_phi.size(); ++i) {
    const double bi = m.b(i) / mp.b;
    ph.ln_phi[i] = bi * (Z - 1) - lzb - c * (2 * mp.sum_xa[i] / mp.a - bi) * L;
  }
  const double k = 1 / (2 * SQRT2 * mp.b);
  ph.u_res = (T * mp.dadT - mp.a) * k * L;
  ph.s_res = R_GAS * lzb + mp.dadT * k * L;
  ph.cv_res = T * mp.d2adT2 * k * L;
  const double v = ph.v, den = v * v + 2 * mp.b * v - mp.b * mp.b;
  ph.dPdv = isotherm_slope(RT, mp.a, mp.b, v, den);
  ph.dPdT = R_GAS / (v - mp.b) - mp.dadT / den;
}

IsothermPoint isotherm(const MixParams& mp, double T, double v) noexcept {
  const double RT = R_GAS * T, b = mp.b, vb = v - b, den = v * v + 2 * b * v - b * b;
  IsothermPoint p;
  p.P = RT / vb - mp.a / den;
  p.dPdv = isotherm_slope(RT, mp.a, b, v, den);
  // d/dv of 2 a (v + b) / den^2 = 2 a (den - 4 (v + b)^2) / den^3.
  p.d2Pdv2 = 2 * RT / (vb * vb * vb) + 2 * mp.a * (den - 4 * (v + b) * (v + b)) / (den * den * den);
  return p;
}

std::optional<Spinodals> spinodals(const PrModel& m, double T, std::span<const double> x) {
  if (!std::isfinite(T) || !(T > 0)) throw std::domain_error("spinodals: temperature not positive and finite");
  const MixParams mp = mix(m, T, x);
  const double b = mp.b;
  if (!(b > 0) || !std::isfinite(mp.a)) throw std::domain_error("spinodals: mixture parameters not finite");
  // Above v = b the slope dP/dv rises from minus infinity and, at temperatures up to well
  // above the critical one, to a maximum (the isotherm's inflection, near 4 b), falls to a
  // minimum a few times further out and tends to 0 from below; hotter, it only rises. The
  // loop exists where that maximum is positive. The inflection is the first volume above b
  // where the curvature turns negative (found in steps of a tenth of v - b: the curvature is
  // negative from the inflection to the slope's minimum, a span wider than that at every
  // temperature with a loop); the liquid spinodal is the zero of the slope below it, the
  // vapour spinodal the zero above it. Each by bisection to the last digits of v.
  const auto curvature = [&](double v) { return isotherm(mp, T, v).d2Pdv2; };
  const auto slope = [&](double v) { return isotherm(mp, T, v).dPdv; };
  // Bisection of a sign change between lo (sign of f(lo)) and hi.
  const auto bisect = [](auto f, double lo, double hi) {
    const bool lo_positive = f(lo) > 0;
    for (int i = 0; i < 200 && hi - lo > 4 * std::numeric_limits<double>::epsilon() * hi; ++i) {
      const double mid = 0.5 * (lo + hi);
      ((f(mid) > 0) == lo_positive ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
  };
  double below = b * (1 + 1e-6), above = below;
  while (curvature(above) > 0) {
    below = above;
    above = b + 1.1 * (above - b);
    if (!(above < 1e6 * b)) return std::nullopt;  // the slope rises throughout: no loop
  }
  const double v_inflection = bisect(curvature, below, above);
  if (!(slope(v_inflection) > 0)) return std::nullopt;
  Spinodals s;
  s.v_liquid = bisect(slope, b * (1 + 1e-12), v_inflection);
  double far = 2 * v_inflection;
  while (!(slope(far) < 0)) {
    far *= 2;
    if (!(far < 1e12 * b)) throw std::domain_error("spinodals: no vapour spinodal");
  }
  s.v_vapour = bisect(slope, v_inflection, far);
  s.P_liquid = isotherm(mp, T, s.v_liquid).P;
  s.P_vapour = isotherm(mp, T, s.v_vapour).P;
  return s;
}

double dcp_ideal_dT(const Component& c, double T) noexcept {
  return c.cp[1] + T * (2 * c.cp[2] + T * 3 * c.cp[3]);
}

double s_ideal_T(const Component& c, double T) noexcept {
  auto S = [&](double t) { return c.cp[0] * std::log(t) + t * (c.cp[1] + t * (c.cp[2] / 2 + t * c.cp[3] / 3)); };
  return S(T) - S(T_REF);
}

}  // namespace vtd::properties::handler::eos
