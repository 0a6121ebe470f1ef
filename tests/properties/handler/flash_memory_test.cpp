// The warm-started flash of a stream against the full flash, and the composition
// derivatives of the fugacity coefficients that its Newton steps are built on.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "properties/handler/flash.h"
#include "properties/handler/fluid.h"
#include "properties/handler/stream_store.h"
#include "test_fluids.h"

namespace vtd::properties::handler {
namespace {

using testing::fluid;

/// The bundled example's lean gas condensate, 15 components up to C20+.
Composition lean_condensate() {
  return fluid("N2 0.008\nCO2 0.02\nC1 0.865\nC2 0.055\nC3 0.024\nIC4 0.005\nNC4 0.007\nIC5 0.003\nNC5 0.003\n"
               "NC6 0.003\nNC7 0.0025\nNC8 0.002\nNC9 0.001\nNC10 0.0008\nC20+ 0.0007");
}

TEST(Fugacities, CompositionDerivativesMatchDifferences) {
  // n d(ln phi_i)/d(n_j) at constant T and P against central differences of ln phi in the
  // mole numbers, on both roots and on a phase near the critical point; the matrix is
  // symmetric and satisfies Gibbs-Duhem, sum_i x_i Phi_ij = 0. ln phi itself is the one of
  // the equation of state's own phase routine.
  struct Case {
    const char* name;
    Composition comp;
    double T, P;
    eos::Root root;
  };
  const Case kCases[] = {
      {"condensate vapour", testing::condensate(), 300, 5e6, eos::Root::Vapour},
      {"condensate liquid", testing::condensate(), 300, 5e6, eos::Root::Liquid},
      {"black oil liquid", testing::black_oil(), 350, 20e6, eos::Root::Liquid},
      {"dense gas", lean_condensate(), 280, 12e6, eos::Root::MinGibbs},
      {"CO2, H2S and methane", fluid("CO2 0.3\nH2S 0.2\nC1 0.1\nC3 0.4"), 280, 3e6, eos::Root::MinGibbs},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const eos::PrModel m(c.comp.components);
    const std::size_t n = m.size();
    flash::Workspace w;
    const flash::Fugacities f(m, c.T, c.P, w);
    std::vector<double> lnphi(n), phi_n(n * n), up(n), down(n);
    f.evaluate(c.comp.z, c.root, lnphi.data(), phi_n.data());
    const eos::PrPhase ref = eos::pr_phase(m, c.T, c.P, c.comp.z, c.root);
    for (std::size_t i = 0; i < n; ++i) EXPECT_NEAR(lnphi[i], ref.ln_phi[i], 1e-12) << "component " << i;
    for (std::size_t j = 0; j < n; ++j) {
      const double h = 1e-6 * std::max(c.comp.z[j], 1e-3);
      auto at = [&](double dn, std::vector<double>& out) {
        std::vector<double> x = c.comp.z;
        x[j] += dn;
        const double total = 1 + dn;
        for (double& v : x) v /= total;
        f.evaluate(x, c.root, out.data());
      };
      at(h, up);
      at(-h, down);
      for (std::size_t i = 0; i < n; ++i) {
        const double diff = (up[i] - down[i]) / (2 * h);
        EXPECT_NEAR(phi_n[i * n + j], diff, 1e-6 * std::max(1.0, std::abs(diff))) << "i " << i << ", j " << j;
      }
    }
    for (std::size_t j = 0; j < n; ++j) {
      double gd = 0, scale = 0;
      for (std::size_t i = 0; i < n; ++i) {
        gd += c.comp.z[i] * phi_n[i * n + j];
        scale += std::abs(c.comp.z[i] * phi_n[i * n + j]);
        EXPECT_NEAR(phi_n[i * n + j], phi_n[j * n + i], 1e-10 * std::max(1.0, std::abs(phi_n[i * n + j])));
      }
      EXPECT_NEAR(gd, 0.0, 1e-12 * std::max(1.0, scale)) << "Gibbs-Duhem, column " << j;
    }
  }
}

TEST(Fugacities, AgreeWithThePhaseRoutineForMixturesOfEverySize) {
  // The components' sums and per-temperature terms are formed four or two at a time with
  // a remainder one at a time, in the fugacities and in the phase routine's mixing rule
  // apart: mixtures of 1 to 16 components take every path of both, and a slip in either
  // shows against the other. The first three components have k_ij with everything else.
  const std::vector<std::string> names = {"N2",  "CO2", "H2S", "C1",  "C2",  "C3",  "IC4", "NC4",
                                          "IC5", "NC5", "NC6", "NC7", "NC8", "NC9", "NC10", "C20+"};
  for (std::size_t n = 1; n <= names.size(); ++n) {
    double total = 0;
    for (std::size_t i = 0; i < n; ++i) total += 1.0 + i % 5;  // fractions unequal
    std::string text;
    for (std::size_t i = 0; i < n; ++i) text += names[i] + " " + std::to_string((1.0 + i % 5) / total) + "\n";
    const Composition c = fluid(text);
    const eos::PrModel m(c.components);
    flash::Workspace w;
    for (const double T : {260.0, 330.0}) {
      const flash::Fugacities f(m, T, 4e6, w);
      for (const eos::Root root : {eos::Root::Vapour, eos::Root::Liquid}) {
        std::vector<double> lnphi(n);
        f.evaluate(c.z, root, lnphi.data());
        const eos::PrPhase ref = eos::pr_phase(m, T, 4e6, c.z, root);
        for (std::size_t i = 0; i < n; ++i)
          EXPECT_NEAR(lnphi[i], ref.ln_phi[i], 1e-12 * std::max(1.0, std::abs(ref.ln_phi[i])))
              << n << " components at " << T << " K, " << (root == eos::Root::Vapour ? "vapour" : "liquid")
              << " root, component " << names[i];
      }
    }
  }
}

TEST(Fugacities, AWorkspaceKeepsNothingOfAnotherTemperatureOrModel) {
  // The cells of a line flash one after the other at temperatures that all differ, and one
  // thread's workspace serves every fluid: what it keeps per model and per temperature
  // must follow both. Each evaluation, in an order that alternates models and
  // temperatures, equals the one in a workspace of its own.
  const Composition lean = lean_condensate(), rich = testing::condensate();
  const eos::PrModel m_lean(lean.components), m_rich(rich.components);
  struct Case {
    const eos::PrModel* m;
    const Composition* c;
    double T, P;
  };
  const Case kCases[] = {{&m_lean, &lean, 300, 5e6}, {&m_lean, &lean, 313, 5e6}, {&m_rich, &rich, 313, 5e6},
                         {&m_lean, &lean, 300, 5e6}, {&m_rich, &rich, 350, 8e6}, {&m_rich, &rich, 313, 5e6}};
  flash::Workspace shared;
  for (const Case& c : kCases) {
    const std::size_t n = c.m->size();
    std::vector<double> lnphi(n), phi(n * n), lnphi_own(n), phi_own(n * n);
    const double g = flash::Fugacities(*c.m, c.T, c.P, shared).evaluate(c.c->z, eos::Root::MinGibbs, lnphi.data(),
                                                                         phi.data());
    flash::Workspace own;
    const double g_own = flash::Fugacities(*c.m, c.T, c.P, own).evaluate(c.c->z, eos::Root::MinGibbs,
                                                                         lnphi_own.data(), phi_own.data());
    const std::string where = std::to_string(n) + " components at " + std::to_string(c.T) + " K";
    EXPECT_EQ(g, g_own) << where;
    for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(lnphi[i], lnphi_own[i]) << where << ", component " << i;
    for (std::size_t k = 0; k < n * n; ++k) EXPECT_EQ(phi[k], phi_own[k]) << where << ", entry " << k;
  }
}

TEST(Fugacities, KeepTheirTemperatureWhileThePhasesAskForOthers) {
  // The fugacities take sqrt(a_i) from the terms the mixing rule keeps for its last few
  // temperatures; phases evaluated at other temperatures and of another fluid in between
  // (more than it keeps) leave an evaluation of them as it was.
  const Composition lean = lean_condensate(), rich = testing::condensate();
  const eos::PrModel m_lean(lean.components), m_rich(rich.components);
  flash::Workspace w;
  const flash::Fugacities f(m_lean, 300, 5e6, w);
  const std::size_t n = m_lean.size();
  std::vector<double> before(n), after(n);
  const double g_before = f.evaluate(lean.z, eos::Root::MinGibbs, before.data());
  for (const double T : {280.0, 290.0, 310.0, 320.0}) {
    (void)eos::pr_phase(m_lean, T, 5e6, lean.z, eos::Root::Vapour);
    (void)eos::pr_phase(m_rich, T + 1, 5e6, rich.z, eos::Root::Liquid);
  }
  EXPECT_EQ(f.evaluate(lean.z, eos::Root::MinGibbs, after.data()), g_before);
  for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(after[i], before[i]) << "component " << i;
}

/// Phase properties that a stream hands the engine, with the present phases' amounts.
struct Outcome {
  double beta_v = 0, beta_l = 0;
  bool gas = false, oil = false;
  std::vector<PhaseProps> phases;  // gas then oil, the incipient one for a missing phase
};

Outcome outcome(const eos::PrModel& m, double T, double P, const flash::Split& s) {
  Outcome o;
  o.beta_v = s.beta_v;
  o.beta_l = s.beta_l;
  o.gas = !s.y.empty();
  o.oil = !s.x.empty();
  o.phases.push_back(hydrocarbon_phase(m, T, P, o.gas ? s.y : s.incipient_y, phase_type::GAS));
  o.phases.push_back(hydrocarbon_phase(m, T, P, o.oil ? s.x : s.incipient_x, phase_type::OIL));
  return o;
}

void expect_same(const Outcome& warm, const Outcome& cold, const std::string& where) {
  ASSERT_EQ(warm.gas, cold.gas) << where;
  ASSERT_EQ(warm.oil, cold.oil) << where;
  EXPECT_NEAR(warm.beta_v, cold.beta_v, 1e-8) << where;
  EXPECT_NEAR(warm.beta_l, cold.beta_l, 1e-8) << where;
  for (std::size_t k = 0; k < 2; ++k) {
    const PhaseProps &a = warm.phases[k], &b = cold.phases[k];
    const std::pair<const char*, double> pairs[][2] = {
        {{"density", a.rho}, {"", b.rho}},   {{"enthalpy", a.h}, {"", b.h}},       {{"cp", a.cp}, {"", b.cp}},
        {{"viscosity", a.mu}, {"", b.mu}},   {{"d rho/dP", a.drho_dP}, {"", b.drho_dP}},
        {{"molar mass", a.M}, {"", b.M}},
    };
    for (const auto& p : pairs) {
      const double scale = std::max(std::abs(p[1].second), 1e-300);
      EXPECT_LE(std::abs(p[0].second - p[1].second) / scale, 1e-10)
          << where << (k == 0 ? ", gas " : ", oil ") << p[0].first << ": warm " << p[0].second << ", full "
          << p[1].second;
    }
  }
}

TEST(WarmFlash, FollowsTheFullFlashAcrossTheEnvelope) {
  // A stream walks a grid of states in steps, pressure up and back down at each
  // temperature: through the two-phase region, out across the dew or bubble line and back
  // (steps of 6 to 8 %), and in steps of 0.2 to 0.3 % through the critical regions of the
  // condensate (about 465 K, 31.7 MPa) and of methane-propane (about 305 K, 9.4 MPa), where
  // the K-factors come within 15 % of 1. At every state the warm flash gives the full
  // flash's phases, amounts (to 1e-8) and phase properties (to 1e-10 relative), incipient
  // phases included.
  struct Case {
    const char* name;
    Composition comp;
    std::vector<double> T;
    double p_lo, p_hi;
    int steps;
    double near_critical;  // largest |ln K| the walk must come below (0: not asked)
  };
  const Case kCases[] = {
      {"lean condensate (the bundled example's)", lean_condensate(), {230, 250, 300, 313, 400}, 0.5e6, 40e6, 60, 0},
      {"condensate", testing::condensate(), {250, 300, 400, 450, 480}, 1e6, 40e6, 60, 0},
      {"condensate, critical region", testing::condensate(), {460, 465, 470}, 28e6, 34e6, 60, 0.15},
      {"methane-propane", fluid("C1 0.6\nC3 0.4"), {280, 300, 310}, 2e6, 12e6, 30, 0},
      {"methane-propane, critical region", fluid("C1 0.6\nC3 0.4"), {303, 305, 307}, 8.5e6, 9.8e6, 60, 0.15},
      {"black oil", testing::black_oil(), {300, 350, 450}, 0.5e6, 30e6, 60, 0},
  };
  for (const Case& c : kCases) {
    const eos::PrModel m(c.comp.components);
    flash::Memory memory;
    int warm_two_phase = 0, two_phase = 0, single = 0;
    double least_lnk = 1e300;  // how close to the critical point the walk came
    for (const double T : c.T) {
      for (int k = 0; k <= 2 * c.steps; ++k) {
        const int i = k <= c.steps ? k : 2 * c.steps - k;
        const double P = c.p_lo * std::pow(c.p_hi / c.p_lo, i / double(c.steps));
        const std::string where = std::string(c.name) + " at " + std::to_string(T) + " K, " + std::to_string(P) + " Pa";
        const flash::Memory::Kind before = memory.kind;
        const flash::Split warm = flash::two_phase(m, T, P, c.comp.z, &memory);
        const flash::Split cold = flash::two_phase(m, T, P, c.comp.z);
        ASSERT_TRUE(warm.converged && cold.converged) << where;
        expect_same(outcome(m, T, P, warm), outcome(m, T, P, cold), where);
        if (!warm.y.empty() && !warm.x.empty()) {
          ++two_phase;
          warm_two_phase += before == flash::Memory::Kind::TwoPhase && warm.iterations < cold.iterations;
          double lnk = 0;
          for (std::size_t j = 0; j < m.size(); ++j) lnk = std::max(lnk, std::abs(std::log(warm.y[j] / warm.x[j])));
          least_lnk = std::min(least_lnk, lnk);
        } else {
          ++single;
        }
      }
    }
    SCOPED_TRACE(c.name);
    EXPECT_GT(two_phase, 30);
    EXPECT_GT(single, 10);
    EXPECT_GT(warm_two_phase, two_phase / 2) << "most two-phase states start from the last split";
    if (c.near_critical > 0) {
      EXPECT_LT(least_lnk, c.near_critical) << "the walk came near the critical point";
    }
  }
}

TEST(WarmFlash, FollowsTheFullFlashAlongALineOfCells) {
  // A run with one stream flashes every cell of a line with the same memory, cell after
  // cell, and sweep after sweep the states move by a step of a transient (1 kPa, 0.02 K)
  // while the feed drifts: the warm flash starts from the neighbouring cell's split. It
  // gives the full flash's phases, amounts and properties, and, being a step or a cell
  // away from its start, takes no more than three Newton steps. The condensate and the
  // same with N2, CO2 and IC4 left out in turn (methane taking their share) give Newton
  // systems of 15 down to 12 unknowns: every way the factor and the solves, four rows at a
  // time, can end (with three, two, one or no rows left).
  const struct {
    const char* name;
    Composition comp;
  } kFluids[] = {
      {"lean condensate", lean_condensate()},
      {"without N2", fluid("CO2 0.02\nC1 0.873\nC2 0.055\nC3 0.024\nIC4 0.005\nNC4 0.007\nIC5 0.003\nNC5 0.003\n"
                           "NC6 0.003\nNC7 0.0025\nNC8 0.002\nNC9 0.001\nNC10 0.0008\nC20+ 0.0007")},
      {"without N2 and CO2", fluid("C1 0.893\nC2 0.055\nC3 0.024\nIC4 0.005\nNC4 0.007\nIC5 0.003\nNC5 0.003\n"
                                   "NC6 0.003\nNC7 0.0025\nNC8 0.002\nNC9 0.001\nNC10 0.0008\nC20+ 0.0007")},
      {"without N2, CO2 and IC4", fluid("C1 0.898\nC2 0.055\nC3 0.024\nNC4 0.007\nIC5 0.003\nNC5 0.003\n"
                                        "NC6 0.003\nNC7 0.0025\nNC8 0.002\nNC9 0.001\nNC10 0.0008\nC20+ 0.0007")},
  };
  for (const auto& fl : kFluids) {
    const Composition& c = fl.comp;
    const eos::PrModel m(c.components);
    constexpr int CELLS = 40;
    flash::Memory memory;
    int warm = 0;
    for (int sweep = 0; sweep < 4; ++sweep) {
      std::vector<double> z = c.z;
      z.back() *= 1 - 0.02 * sweep;  // the heavy end drops out
      double s = 0;
      for (double v : z) s += v;
      for (double& v : z) v /= s;
      for (int k = 0; k < CELLS; ++k) {
        const double f = k / (CELLS - 1.0);
        const double T = 313.0 - 8.0 * f + 0.02 * sweep, P = 50e5 - 5e5 * f + 1e3 * sweep;
        const std::string where =
            std::string(fl.name) + ", sweep " + std::to_string(sweep) + ", cell " + std::to_string(k);
        const bool from_split = memory.kind == flash::Memory::Kind::TwoPhase;
        const flash::Split w = flash::two_phase(m, T, P, z, &memory);
        const flash::Split full = flash::two_phase(m, T, P, z);
        ASSERT_TRUE(w.converged) << where;
        expect_same(outcome(m, T, P, w), outcome(m, T, P, full), where);
        if (from_split && k > 0) {
          ++warm;
          EXPECT_LE(w.iterations, 3) << where;
        }
      }
    }
    EXPECT_GT(warm, 3 * CELLS) << fl.name << ": the line is two-phase throughout";
  }
}

TEST(WarmFlash, StartsFromTheStateItIsAskedAt) {
  // A cell of a transient is flashed twice per time step: at the step's first estimate of
  // its state, which moves by the step (here 0.2 K and 12 kPa, ln K by some 2e-2), and at
  // the corrected one, a few hundred pascal and a millikelvin from it. Started from the
  // last split alone, every large move needs three Newton steps; started from ln K of the
  // stream's last splits carried to the new state, many need two. Every flash gives the
  // full flash's split.
  const Composition c = lean_condensate();
  const eos::PrModel m(c.components);
  flash::Memory memory;
  double T = 313.0, P = 50e5;
  int large = 0, newton_steps = 0;
  for (int step = 0; step < 30; ++step) {
    const double dT = -0.2 * (1 - 0.01 * step), dP = -12e3 * (1 + 0.02 * step);
    const double estimate[2][2] = {{T + dT, P + dP}, {T + dT * 1.007, P + dP * (1 - 0.018)}};
    for (int pass = 0; pass < 2; ++pass) {
      const double Tk = estimate[pass][0], Pk = estimate[pass][1];
      const std::string where = "step " + std::to_string(step) + ", pass " + std::to_string(pass);
      const flash::Split w = flash::two_phase(m, Tk, Pk, c.z, &memory);
      const flash::Split full = flash::two_phase(m, Tk, Pk, c.z);
      ASSERT_TRUE(w.converged) << where;
      expect_same(outcome(m, Tk, Pk, w), outcome(m, Tk, Pk, full), where);
      if (step >= 2 && pass == 0) {
        ++large;
        newton_steps += w.iterations;
      }
    }
    T = estimate[1][0];
    P = estimate[1][1];
  }
  EXPECT_GT(large, 20);
  EXPECT_LT(newton_steps, 3 * large) << "the large moves, started from the last split alone, take three each";
}

TEST(WarmFlash, StreamsFlashedInTurnKeepTheirOwnMemories) {
  // The cells of a line each remember their last split, the Hessian factor of its Newton
  // steps included, and one thread flashes them in turn. Two streams (a cell and its
  // neighbour, and two fluids) flashed alternately step after step give, to the bit, the
  // splits and iteration counts each gives when flashed on its own: with moves large enough
  // for every flash to form a factor of its own, and small enough for the remembered one to
  // carry a flash to its end.
  const Composition lean = lean_condensate(), rich = testing::condensate();
  const eos::PrModel m_lean(lean.components), m_rich(rich.components);
  struct Stream {
    const eos::PrModel* m;
    const Composition* c;
    double T, P;  // at step 0
  };
  const struct {
    const char* name;
    Stream a, b;
    double dT, dP;  // the move of a step [K], [Pa]
  } kPairs[] = {
      {"neighbouring cells", {&m_lean, &lean, 313, 50e5}, {&m_lean, &lean, 312.5, 49.5e5}, -0.1, -15e3},
      {"two fluids", {&m_lean, &lean, 313, 50e5}, {&m_rich, &rich, 350, 80e5}, -0.1, -15e3},
      {"two fluids, small moves", {&m_lean, &lean, 313, 50e5}, {&m_rich, &rich, 350, 80e5}, -1e-4, -10},
  };
  constexpr int STEPS = 12;
  auto expect_equal = [](const flash::Split& x, const flash::Split& y, const std::string& where) {
    EXPECT_EQ(x.beta_v, y.beta_v) << where;
    EXPECT_EQ(x.iterations, y.iterations) << where;
    EXPECT_EQ(x.x, y.x) << where;
    EXPECT_EQ(x.y, y.y) << where;
  };
  for (const auto& pair : kPairs) {
    auto run = [&](const Stream& s, int step, flash::Memory& memory) {
      return flash::two_phase(*s.m, s.T + pair.dT * step, s.P + pair.dP * step, s.c->z, &memory);
    };
    std::vector<flash::Split> alone_a, alone_b;
    flash::Memory mem_a, mem_b;
    for (int k = 0; k < STEPS; ++k) alone_a.push_back(run(pair.a, k, mem_a));
    for (int k = 0; k < STEPS; ++k) alone_b.push_back(run(pair.b, k, mem_b));
    flash::Memory turn_a, turn_b;
    for (int k = 0; k < STEPS; ++k) {
      const std::string where = std::string(pair.name) + ", step " + std::to_string(k);
      ASSERT_FALSE(alone_a[k].x.empty() || alone_a[k].y.empty()) << where << ": two phases";
      ASSERT_FALSE(alone_b[k].x.empty() || alone_b[k].y.empty()) << where << ": two phases";
      expect_equal(run(pair.a, k, turn_a), alone_a[k], where + ", first stream");
      expect_equal(run(pair.b, k, turn_b), alone_b[k], where + ", second stream");
    }
    // The factors themselves (the lower triangles: nothing reads above the diagonal).
    auto lower = [](const flash::Memory& m, std::size_t n) {
      std::vector<double> l;
      for (std::size_t i = 0; i < n && m.hessian.size() == n * n; ++i)
        l.insert(l.end(), m.hessian.begin() + i * n, m.hessian.begin() + i * n + i + 1);
      return l;
    };
    const std::size_t na = pair.a.m->size(), nb = pair.b.m->size();
    EXPECT_FALSE(lower(turn_a, na).empty()) << pair.name << ": the streams remember their factors";
    EXPECT_EQ(lower(turn_a, na), lower(mem_a, na)) << pair.name;
    EXPECT_EQ(lower(turn_b, nb), lower(mem_b, nb)) << pair.name;
  }
}

TEST(WarmFlash, StartsFromTheMemoryOfAnotherFeed) {
  // The engine flashes a cell's overall composition, which drifts from step to step: the
  // memory of one feed is a start for the next, never a result.
  const Composition c = testing::condensate();
  const eos::PrModel m(c.components);
  flash::Memory memory;
  (void)flash::two_phase(m, 300, 5e6, c.z, &memory);
  std::vector<double> richer = c.z;
  richer[2] *= 1.3;  // more methane
  double s = 0;
  for (double v : richer) s += v;
  for (double& v : richer) v /= s;
  for (const double P : {5e6, 8e6, 30e6}) {
    const flash::Split warm = flash::two_phase(m, 300, P, richer, &memory);
    const flash::Split cold = flash::two_phase(m, 300, P, richer);
    expect_same(outcome(m, 300, P, warm), outcome(m, 300, P, cold), "richer feed at " + std::to_string(P) + " Pa");
  }
}

TEST(WarmFlash, AStreamRemembersItsSplit) {
  // The handler's stream flashes warm from step to step (its phase fractions and its
  // K-factors, both per cell and step in a run): over a transient's walk through the
  // example's states they stay those of the full flash.
  const Composition c = lean_condensate();
  const eos::PrModel m(c.components);
  const int32_t n = static_cast<int32_t>(m.size());
  HandlerState& h = HandlerState::instance();
  h.release_all();
  h.define_fluid(0, c);
  h.construct(0);
  h.set_number_of_components(n);
  const int64_t id = h.create_stream(305, 47e5, c.z.data(), 0);
  double T = 305, P = 47e5;
  for (int k = 0; k < 200; ++k) {
    T += 0.05 * std::sin(0.1 * k);
    P += 2e4 * std::cos(0.07 * k);
    const std::string where = "step " + std::to_string(k);
    const std::array<double, 3> b = h.phase_fractions(id, n, T, P, c.z.data());
    const flash::Split cold = flash::equilibrium(m, T, P, c.z, false);
    EXPECT_NEAR(b[0], cold.beta_v, 1e-8) << where;
    EXPECT_NEAR(b[1], cold.beta_l, 1e-8) << where;
    std::vector<double> K;
    ASSERT_EQ(h.kfactors(id, T, P, phase_type::GAS, phase_type::OIL, 1, K), 1) << where;
    const eos::PrPhase pv = eos::pr_phase(m, T, P, cold.y, eos::Root::Vapour);
    const eos::PrPhase pl = eos::pr_phase(m, T, P, cold.x, eos::Root::Liquid);
    for (std::size_t i = 0; i < m.size(); ++i) {
      const double k_cold = std::exp(pl.ln_phi[i] - pv.ln_phi[i]);
      EXPECT_NEAR(K[i] / k_cold, 1.0, 1e-10) << where << ", component " << i;
    }
  }
  h.release_all();
}

/// A stream of the lean condensate at 305 K and 47 bar, in a fresh handler state.
int64_t condensate_stream(HandlerState& h, const Composition& c) {
  h.release_all();
  h.define_fluid(0, c);
  h.construct(0);
  h.set_number_of_components(static_cast<int32_t>(c.z.size()));
  return h.create_stream(305, 47e5, c.z.data(), 0);
}

/// The K-factors of the full flash of z at T, P.
std::vector<double> cold_kfactors(const eos::PrModel& m, double T, double P, const std::vector<double>& z) {
  const flash::Split cold = flash::equilibrium(m, T, P, z, false);
  const eos::PrPhase pv = eos::pr_phase(m, T, P, cold.y, eos::Root::Vapour);
  const eos::PrPhase pl = eos::pr_phase(m, T, P, cold.x, eos::Root::Liquid);
  std::vector<double> K(m.size());
  for (std::size_t i = 0; i < m.size(); ++i) K[i] = std::exp(pl.ln_phi[i] - pv.ln_phi[i]);
  return K;
}

TEST(WarmFlash, KFactorsSplitTheCompositionLastGivenToTheStream) {
  // A cell's composition moves away from the one its stream was made with (the heavy ends
  // drop out as liquid is carried off). Its K-factors are those of the composition the
  // cell holds now, the one its phase fractions were last asked for: at 305 K and 47 bar
  // the creation feed and a feed with half its heavy ends split differently, and the
  // K-factors of the heavier components differ between the two by far more than 1e-6.
  const Composition c = lean_condensate();
  const eos::PrModel m(c.components);
  const int32_t n = static_cast<int32_t>(m.size());
  HandlerState& h = HandlerState::instance();
  const int64_t id = condensate_stream(h, c);
  std::vector<double> lighter = c.z;
  for (std::size_t i = 10; i < lighter.size(); ++i) lighter[i] *= 0.5;  // NC7 and heavier
  double s = 0;
  for (double v : lighter) s += v;
  for (double& v : lighter) v /= s;
  const double T = 305.3, P = 46.8e5;
  const std::vector<double> K_now = cold_kfactors(m, T, P, lighter), K_then = cold_kfactors(m, T, P, c.z);
  ASSERT_GT(std::abs(K_now.back() / K_then.back() - 1), 1e-4) << "the two feeds must split apart";

  const std::array<double, 3> b = h.phase_fractions(id, n, T, P, lighter.data());
  EXPECT_NEAR(b[0], flash::equilibrium(m, T, P, lighter, false).beta_v, 1e-8);
  std::vector<double> K;
  ASSERT_EQ(h.kfactors(id, T, P, phase_type::GAS, phase_type::OIL, 1, K), 1);
  for (std::size_t i = 0; i < m.size(); ++i) EXPECT_NEAR(K[i] / K_now[i], 1.0, 1e-10) << "component " << i;
  // At another state of the same cell the K-factors still split its present composition.
  ASSERT_EQ(h.kfactors(id, T + 2, P - 1e5, phase_type::OIL, phase_type::GAS, 1, K), 1);
  const std::vector<double> K_moved = cold_kfactors(m, T + 2, P - 1e5, lighter);
  for (std::size_t i = 0; i < m.size(); ++i) EXPECT_NEAR(K[i] * K_moved[i], 1.0, 1e-10) << "component " << i;
  h.release_all();
}

/// A stream of the lean condensate in a fresh handler state, released (and the entropy
/// switched off again) after each test.
class StreamPhases : public ::testing::Test {
 protected:
  void TearDown() override {
    h.entropy_on = false;
    h.release_all();
  }
  const Composition c = lean_condensate();
  const eos::PrModel m{c.components};
  const int32_t n = static_cast<int32_t>(m.size());
  HandlerState& h = HandlerState::instance();
  const int64_t id = condensate_stream(h, c);
};

TEST_F(StreamPhases, ARecordIsReusedOnlyAtExactlyTheStateItWasMadeAt) {
  // The record of a phase asked for again at its last state is kept; the least change of
  // temperature, pressure or composition (one unit in the last place) evaluates it anew,
  // and going back to a state seen before gives that state's properties, not the last ones.
  const std::vector<double> x = c.z;  // the feed, evaluated as either phase
  struct State {
    const char* what;
    double T, P;
    std::vector<double> x;
  };
  std::vector<double> x_ulp = x;
  x_ulp[2] = std::nextafter(x_ulp[2], 1.0);  // methane one unit up: the fractions are scaled anew
  const State states[] = {
      {"first state", 306, 46e5, x},
      {"the same again", 306, 46e5, x},
      {"temperature one unit up", std::nextafter(306.0, 400.0), 46e5, x},
      {"pressure one unit up", 306, std::nextafter(46e5, 50e5), x},
      {"methane one unit up", 306, 46e5, x_ulp},
      {"back to the first state", 306, 46e5, x},
  };
  for (const State& st : states) {
    for (const int32_t type : {phase_type::GAS, phase_type::OIL}) {
      GxrPhaseRecord out{};
      h.evaluate_phase(id, type, n, st.T, st.P, st.x.data(), &out);
      double sum = 0;
      for (double v : st.x) sum += v;
      std::vector<double> scaled = st.x;
      for (double& v : scaled) v /= sum;
      const PhaseProps fresh = hydrocarbon_phase(m, st.T, st.P, scaled, type);
      const std::string where = std::string(st.what) + (type == phase_type::GAS ? ", gas" : ", oil");
      EXPECT_EQ(out.density, fresh.rho) << where;
      EXPECT_EQ(out.internal_energy, fresh.u) << where;
      EXPECT_EQ(out.ddensity_dp, fresh.drho_dP) << where;
      EXPECT_EQ(out.viscosity, fresh.mu) << where;
      EXPECT_EQ(out.heat_capacity, fresh.cp) << where;
    }
  }
}

TEST_F(StreamPhases, APhaseReplacedElsewhereIsEvaluatedAnew) {
  // A phase evaluated at one state, then replaced (a new composition given at another
  // state), then asked for at the first state with the new composition: its record is that
  // of the new composition at the first state, not the replacement's.
  std::vector<double> richer = c.z;
  richer[2] *= 1.3;
  double s = 0;
  for (double v : richer) s += v;
  for (double& v : richer) v /= s;
  GxrPhaseRecord out{};
  h.evaluate_phase(id, phase_type::GAS, n, 306, 46e5, c.z.data(), &out);
  h.add_phase(id, phase_type::GAS, n, 310, 44e5, richer.data(), 0.5);
  h.evaluate_phase(id, phase_type::GAS, n, 306, 46e5, richer.data(), &out);
  const PhaseProps fresh = hydrocarbon_phase(m, 306, 46e5, richer, phase_type::GAS);
  // The handler scales the fractions given to sum to 1 once more: equal to rounding.
  EXPECT_NEAR(out.density / fresh.rho, 1.0, 1e-12);
  EXPECT_NEAR(out.viscosity / fresh.mu, 1.0, 1e-12);
  EXPECT_EQ(out.amount, 0.5);
}

TEST_F(StreamPhases, ARecordServesOnlyTheSetsItWasEvaluatedFor) {
  // A cell's densities and derivatives are asked for without the transport part, its
  // transport properties at the same state afterwards. Each request is served exactly what
  // a whole evaluation of the phase at that state gives, for the fields of the request; the
  // fields a request leaves out keep what the last request that gave them gave; the oil's
  // tension is against the gas as the stream holds it at the request. Requests follow one
  // another on one stream as a cell's do in a run.
  const flash::Split sp = flash::equilibrium(m, 305, 47e5, c.z, false);
  auto scaled = [](std::vector<double> x) {  // as the handler takes the fractions given
    double sum = 0;
    for (double v : x) sum += v;
    for (double& v : x) v /= sum;
    return x;
  };
  const std::vector<double> y = scaled(sp.y), x = scaled(sp.x);
  constexpr double P = 46e5;
  struct Request {
    const char* what;
    int32_t type;
    double T;
    bool transport;
    bool entropy;
    double T_gas;  // oil: the temperature of the gas the stream holds then
  };
  const Request kRequests[] = {
      {"gas with transport", phase_type::GAS, 306, true, false, 0},
      {"gas without transport, new temperature", phase_type::GAS, 307, false, false, 0},
      {"gas with transport at that state: not the record without it", phase_type::GAS, 307, true, false, 0},
      {"gas without transport again: the whole record serves", phase_type::GAS, 307, false, false, 0},
      {"oil with transport", phase_type::OIL, 307, true, false, 307},
      {"gas without transport, new temperature", phase_type::GAS, 308, false, false, 0},
      {"oil with transport at its state: the tension follows the new gas", phase_type::OIL, 307, true, false, 308},
      {"oil with the entropy switched on: not the record without it", phase_type::OIL, 307, true, true, 308},
  };
  GxrPhaseRecord last_transport[5]{};  // by phase type
  for (const Request& r : kRequests) {
    SCOPED_TRACE(r.what);
    h.entropy_on = r.entropy;
    const std::vector<double>& comp = r.type == phase_type::GAS ? y : x;
    GxrPhaseRecord out{};
    h.evaluate_phase(id, r.type, n, r.T, P, comp.data(), &out, r.transport);
    const PhaseProps fresh = hydrocarbon_phase(m, r.T, P, comp, r.type);
    EXPECT_EQ(out.density, fresh.rho);
    EXPECT_EQ(out.internal_energy, fresh.u);
    EXPECT_EQ(out.heat_capacity, fresh.cp);
    EXPECT_EQ(out.ddensity_dp, fresh.drho_dP);
    EXPECT_EQ(out.ddensity_dt, fresh.drho_dT);
    EXPECT_EQ(out.du_dp, fresh.du_dP);
    EXPECT_EQ(out.du_dt, fresh.du_dT);
    EXPECT_EQ(out.entropy, r.entropy ? fresh.s : 0.0);
    GxrPhaseRecord& kept = last_transport[r.type];
    if (r.transport) {
      EXPECT_EQ(out.viscosity, fresh.mu);
      EXPECT_EQ(out.thermal_conductivity, fresh.k);
      kept = out;
    } else {
      EXPECT_EQ(out.viscosity, kept.viscosity);
      EXPECT_EQ(out.thermal_conductivity, kept.thermal_conductivity);
    }
    if (r.type == phase_type::OIL) {
      EXPECT_EQ(out.surface_tension, tension(m, fresh, hydrocarbon_phase(m, r.T_gas, P, y, phase_type::GAS)));
    }
  }
}

TEST_F(StreamPhases, ARefusedStateIsNeverServedFromTheRecord) {
  // A state whose properties are not finite numbers (a pressure so low that the squared
  // molar volume overflows) is refused every time it is asked for, with or without the
  // transport part; it leaves no trace: the state before it, asked again, is served as a
  // fresh evaluation gives it.
  GxrPhaseRecord out{};
  h.evaluate_phase(id, phase_type::GAS, n, 306, 46e5, c.z.data(), &out);
  for (const bool transport : {false, true, false}) {
    SCOPED_TRACE(transport ? "with transport" : "without transport");
    EXPECT_THROW(h.evaluate_phase(id, phase_type::GAS, n, 306, 1e-160, c.z.data(), &out, transport),
                 std::domain_error);
  }
  EXPECT_THROW(h.evaluate_phase(id, phase_type::GAS, n, std::nan(""), 46e5, c.z.data(), &out), HandlerError);
  for (const bool transport : {false, true}) {
    h.evaluate_phase(id, phase_type::GAS, n, 306, 46e5, c.z.data(), &out, transport);
    const PhaseProps fresh = hydrocarbon_phase(m, 306, 46e5, c.z, phase_type::GAS);
    EXPECT_EQ(out.density, fresh.rho);
    EXPECT_EQ(out.du_dt, fresh.du_dT);
    EXPECT_EQ(out.viscosity, fresh.mu);
  }
}

TEST_F(StreamPhases, TwoFluidsAtOneTemperatureKeepTheirOwnComponentTerms) {
  // The terms of the components that depend on the temperature alone are formed once per
  // fluid and temperature. A second fluid of as many components (the same ones, listed in
  // the reverse order) evaluated at that temperature right after the first must get its own:
  // its phase and its split are those it gets when nothing was evaluated before it.
  Composition r = c;
  std::reverse(r.components.begin(), r.components.end());
  std::reverse(r.z.begin(), r.z.end());
  const eos::PrModel forward(c.components), reverse(r.components);
  const double T = 301.7, P = 45.5e5;
  const PhaseProps gas_alone = hydrocarbon_phase(reverse, T, P, r.z, phase_type::GAS);
  const flash::Split split_alone = flash::two_phase(reverse, T, P, r.z);
  (void)hydrocarbon_phase(forward, T, P, c.z, phase_type::GAS);
  (void)flash::two_phase(forward, T, P, c.z);
  const PhaseProps gas_after = hydrocarbon_phase(reverse, T, P, r.z, phase_type::GAS);
  const flash::Split split_after = flash::two_phase(reverse, T, P, r.z);
  EXPECT_EQ(gas_after.rho, gas_alone.rho);
  EXPECT_EQ(gas_after.h, gas_alone.h);
  EXPECT_EQ(gas_after.s, gas_alone.s);
  EXPECT_EQ(gas_after.cp, gas_alone.cp);
  EXPECT_EQ(gas_after.mu, gas_alone.mu);
  EXPECT_EQ(gas_after.k, gas_alone.k);
  EXPECT_EQ(split_after.beta_v, split_alone.beta_v);
  EXPECT_EQ(split_after.y, split_alone.y);
}

}  // namespace
}  // namespace vtd::properties::handler
