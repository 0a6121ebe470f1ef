#include "properties/handler/transport.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "properties/handler/pair.h"
#include "properties/handler/thread_storage.h"

namespace vtd::properties::handler::transport {

namespace {
constexpr double PA_PER_ATM = 101325.0;
constexpr double PA_S_PER_CP = 1e-3;
constexpr double LBC[5] = {0.1023, 0.023364, 0.058533, -0.040758, 0.0093324};  // Lohrenz et al. 1964

double xi_of(double Tc, double M, double Pc_atm) {
  return std::pow(Tc, 1.0 / 6) / (std::sqrt(M) * std::pow(Pc_atm, 2.0 / 3));
}

double squared(double v) { return v * v; }

// The constants of a component's dilute-gas viscosity: xi, and below Tr = 1.5, where
// eta = 34e-5 Tr^0.94 / xi cP, the factor 34e-5 Tc^-0.94 / xi [Pa s K^-0.94] that T^0.94
// multiplies: the power of the temperature is then formed once for all the components.
struct Dilute {
  double xi = 0, low = 0;
};
Dilute dilute_of(const Component& c) {
  const double xi = xi_of(c.Tc, c.M, c.Pc / PA_PER_ATM);
  return {xi, 34e-5 * PA_S_PER_CP / (xi * std::pow(c.Tc, 0.94))};
}

// Formed once for the built-in components (a property evaluation needs them for every
// component at each new temperature).
Dilute dilute_constants(const Component& c) {
  static const auto table = [] {
    std::array<Dilute, comp_id::COUNT> t{};
    for (const Component& k : component_table()) t[static_cast<std::size_t>(k.id - 1)] = dilute_of(k);
    return t;
  }();
  const std::span<const Component> all = component_table();
  if (&c >= all.data() && &c < all.data() + all.size()) return table[static_cast<std::size_t>(&c - all.data())];
  return dilute_of(c);
}

// Dilute-gas viscosity of a component at T [Pa s], given T^0.94.
double dilute_gas_viscosity(const Component& c, const Dilute& k, double T, double T_094) noexcept {
  const double Tr = T / c.Tc;
  if (Tr <= 1.5) return k.low * T_094;
  return 17.78e-5 * std::pow(4.58 * Tr - 1.67, 0.625) / k.xi * PA_S_PER_CP;
}

// Dilute-gas mixture viscosity by the Herning-Zipperer rule [Pa s].
double dilute_mixture(const eos::PrModel& m, std::span<const double> x, double T) {
  // The components' dilute-gas viscosities depend on the temperature alone: formed once for
  // a cell's phases at one temperature.
  const std::size_t n = m.size();
  // sqrt(M_i) and the viscosity constants depend on the fluid alone: formed once per fluid.
  struct Work {
    std::vector<double> eta, sm;
    std::vector<Dilute> k;
    std::uint64_t model = 0;
    double T_formed = std::numeric_limits<double>::quiet_NaN();
  };
  Work& work = thread_storage<Work>();
  std::vector<double>& eta = work.eta;
  std::vector<double>& sm = work.sm;
  std::uint64_t& model = work.model;
  double& T_formed = work.T_formed;
  if (model != m.serial() || sm.size() != n) {
    eta.resize(n);
    sm.resize(n);
    work.k.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      sm[i] = std::sqrt(m.component(i).M);
      work.k[i] = dilute_constants(m.component(i));
    }
    model = m.serial();
    T_formed = std::numeric_limits<double>::quiet_NaN();
  }
  if (T_formed != T) {
    const double T_094 = std::pow(T, 0.94);
    for (std::size_t i = 0; i < n; ++i) eta[i] = dilute_gas_viscosity(m.component(i), work.k[i], T, T_094);
    T_formed = T;
  }
  double num = 0, den = 0;
  for (std::size_t i = 0; i < n; ++i) {
    num += x[i] * eta[i] * sm[i];
    den += x[i] * sm[i];
  }
  return den > 0 ? num / den : 0.0;
}

struct Pseudo {
  double Tc = 0, Pc_atm = 0, M = 0, Vc = 0, Zc = 0;  // Vc in m3/kmol
  double xi = 0;  // of the mixture's viscosity, xi_of(Tc, M, Pc_atm)
};
Pseudo pseudo_critical(const eos::PrModel& m, std::span<const double> x) {
  Pseudo p;
  double Pc = 0;  // [Pa]
  for (std::size_t i = 0; i < m.size(); ++i) {
    const Component& c = m.component(i);
    p.Tc += x[i] * c.Tc;
    Pc += x[i] * c.Pc;
    p.M += x[i] * c.M;
    p.Vc += x[i] * c.Vc;
  }
  p.Pc_atm = Pc / PA_PER_ATM;
  p.Zc = Pc * p.Vc * 1e-3 / (eos::R_GAS * p.Tc);
  p.xi = xi_of(p.Tc, p.M, p.Pc_atm);
  return p;
}
}  // namespace

double dilute_gas_viscosity(const Component& c, double T) noexcept {
  return dilute_gas_viscosity(c, dilute_constants(c), T, std::pow(T, 0.94));
}

namespace {

// Stiel-Thodos' Gamma = 210 (Tc M^3 / Pc^4)^(1/6), Pc in bar, is 210 Tc^(1/6) M^(1/2) Pc^(-2/3);
// xi is Tc^(1/6) M^(-1/2) Pc^(-2/3) with Pc in atm, so Gamma = xi M 210 (atm/bar)^(-2/3)
// (atm/bar = 1.01325): no powers of its own.
const double GAMMA_PER_XI_M = 210 * std::pow(PA_PER_ATM / 1e5, -2.0 / 3);

double lbc_viscosity_with(const Pseudo& p, double rho_m, double eta0) {
  const double rho_r = rho_m * p.Vc * 1e-3;  // Vc m3/kmol -> m3/mol
  const double poly = LBC[0] + rho_r * (LBC[1] + rho_r * (LBC[2] + rho_r * (LBC[3] + rho_r * LBC[4])));
  const double excess_cp = (squared(squared(poly)) - 1e-4) / p.xi;
  return eta0 + excess_cp * PA_S_PER_CP;
}

double thermal_conductivity_with(const Pseudo& p, double rho_m, double cp_ig, double eta0) {
  const double M = p.M * 1e-3;  // kg/mol
  const double cv = cp_ig - eos::R_GAS;
  // Modified Eucken: lambda* M / (eta* cv) = 1.32 + 1.77 R / cv.
  const double lambda0 = eta0 * cv / M * (1.32 + 1.77 * eos::R_GAS / cv);
  // Stiel-Thodos dense-fluid excess; lambda W/(m K).
  const double rho_r = rho_m * p.Vc * 1e-3;
  const double Gamma = GAMMA_PER_XI_M * p.xi * p.M;
  double ex;
  if (rho_r < 0.5)
    ex = 1.22e-2 * (std::exp(0.535 * rho_r) - 1);
  else if (rho_r < 2.0)
    ex = 1.14e-2 * (std::exp(0.67 * rho_r) - 1.069);
  else
    ex = 2.60e-3 * (std::exp(1.155 * rho_r) + 2.016);
  return lambda0 + ex / (Gamma * (squared(squared(p.Zc)) * p.Zc));
}

}  // namespace

double lbc_viscosity(const eos::PrModel& m, std::span<const double> x, double T, double rho_m) {
  return lbc_viscosity_with(pseudo_critical(m, x), rho_m, dilute_mixture(m, x, T));
}

double thermal_conductivity(const eos::PrModel& m, std::span<const double> x, double T, double rho_m,
                            double cp_ig) {
  return thermal_conductivity_with(pseudo_critical(m, x), rho_m, cp_ig, dilute_mixture(m, x, T));
}

Transport phase_transport(const eos::PrModel& m, std::span<const double> x, double T, double rho_m, double cp_ig) {
  const Pseudo p = pseudo_critical(m, x);
  const double eta0 = dilute_mixture(m, x, T);
  return {lbc_viscosity_with(p, rho_m, eta0), thermal_conductivity_with(p, rho_m, cp_ig, eta0)};
}

double parachor_tension(const eos::PrModel& m, std::span<const double> x, double rho_l,
                        std::span<const double> y, double rho_v) {
  // The sum in order of i, its terms two at a time.
  const std::size_t n = m.size();
  const double* par = m.parachors();
  double s = 0;
  std::size_t i = 0;
  {
    const Pair rl = both(rho_l), rv = both(rho_v), micro = both(1e-6);
    for (; i + 2 <= n; i += 2) {
      const Pair t = load2(par + i) * (load2(&x[i]) * rl * micro - load2(&y[i]) * rv * micro);
      s += t[0];
      s += t[1];
    }
  }
  if (i < n) s += par[i] * (x[i] * rho_l * 1e-6 - y[i] * rho_v * 1e-6);
  if (!(s > 0)) return 0.0;
  return squared(squared(s)) * 1e-3;  // mN/m -> N/m
}

}  // namespace vtd::properties::handler::transport
