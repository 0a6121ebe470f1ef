// Whole host calls through the real outer iteration: the fixture as network builder, the
// real component initialisation and step preparation, the real first, main and final
// passes of both phase counts over the analytic properties (with their derivatives), and
// a scripted post-solution update that keeps the new level. Each case runs for two and
// three phases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "end_state.h"
#include "host/fixture.h"
#include "interface/run_driver.h"
#include "prep/closure/common.h"
#include "status.h"
#include "support/call_instance.h"
#include "support/fixture_run.h"
#include "support/message_capture.h"
#include "support/network_fixture.h"
#include "support/scripted_call.h"

namespace vtd::solver {
namespace {

using test::End;
using test::FixtureServices;
using test::NetworkFixture;

[[nodiscard]] bool branched(const CPTEL_T& c) { return c.CTYPE == "TEE  " || c.CTYPE == "SEPAR"; }
[[nodiscard]] int32_t main_cells(const CPTEL_T& c) { return branched(c) ? c.NCMAIN() : c.NCELL; }

/// What one HOUT left: its outcome and the largest cell pressure change.
struct Attempt {
  int32_t oitno = 0;
  int32_t failed = 0;
  double max_dp = 0.0;
};

/// FILLs that deliver nothing close every end; a TEE with a side pipe, and the last two
/// pipes joined right end to right end. The fluid starts moving inside.
struct ClosedNetwork {
  NetworkFixture net;
  int32_t a, t, b, c, d;
};

class HoutFixture : public ::testing::TestWithParam<int32_t>, public test::CallInstance {
 protected:
  void SetUp() override {
    open_instance();
    loaded = host::test::load(host::test::base_description());
    log.attach(*loaded.network);
    host::apply_window(loaded, 0.0, 1.0);
    window.min_dt = 0.025;
    window.max_dt = 0.1;
    window.current_dt = 0.1;
    window.end_time = 0.1;  // one step unless a case asks for more
  }
  void TearDown() override {
    if (HasFailure())
    {
      for (const std::string& l : log.trimmed()) std::cout << "  log: " << l << "\n";
      for (const Attempt& a : attempts)
        std::cout << "  attempt: OITNO " << a.oitno << " failed " << a.failed << " max |DP| " << a.max_dp << "\n";
    }
    close_instance();
    status::clear();
  }

  /// A fresh instance and network for the next case of a table.
  void start_again() {
    close_instance();
    status::clear();
    attempts.clear();
    SetUp();
  }

  [[nodiscard]] int32_t nphase() const { return GetParam(); }
  [[nodiscard]] bool three() const { return GetParam() == 3; }

  /// A network at rest at the fixture's pressure and temperature: no velocity anywhere.
  NetworkFixture at_rest() const {
    NetworkFixture net(nphase());
    net.void_fraction = 0.4;
    net.oil_fraction = 0.3;
    net.vv = net.vl = net.vw = 0.0;
    return net;
  }
  /// A FILL that delivers nothing.
  int32_t closed_fill(NetworkFixture& net) const {
    const int32_t f = net.fill(three() ? -8 : -2);
    net.override(f, [](CPTEL_T& c) { c.CREAL(creal::WFILL) = 0.0; });
    return f;
  }

  /// Puts the vertical column a (its `ncells` cells closed above by the FILL f2) on the
  /// hydrostatic profile of the liquid density rho(p), each face balanced with the average
  /// density of its two cells, and takes the drag between the phases away.
  template <class Rho>
  static void hydrostatic_column(NetworkFixture& net, FixtureServices& services, int32_t a, int32_t f2,
                                 int32_t ncells, Rho rho) {
    std::vector<double> p(ncells + 1, net.pressure);
    for (int32_t i = 2; i <= ncells; ++i) {
      double x = p[i - 1];
      for (int it = 0; it < 50; ++it) x = p[i - 1] - prep::closure::GRAVITY * net.dx * 0.5 * (rho(p[i - 1]) + rho(x));
      p[i] = x;
    }
    // The overrides run when the network is built, after this returns: they keep the profile.
    net.override(a, [p, ncells](CPTEL_T& c) {
      for (int32_t i = 1; i <= ncells; ++i) c.CELLS(i).P(1) = c.CELLS(i).P(2) = p[i];
      for (CPTFACE_T& f : c.FACES) f.GRAV = 1.0;
    });
    const double top = p[ncells];
    net.override(f2, [top](CPTEL_T& c) { c.CELLS(1).P(1) = c.CELLS(1).P(2) = top; });
    services.after_prep = [a](INSTANCE_RECORD& r) {
      for (CPTFACE_T& f : r.CPT.CPTEL(a).FACES) f.CIFN(1) = f.CIFN(2) = 0.0;
    };
  }

  /// The closed network for this phase count.
  ClosedNetwork closed_network() const {
    ClosedNetwork cn{NetworkFixture(nphase()), 0, 0, 0, 0, 0};
    NetworkFixture& net = cn.net;
    net.void_fraction = 0.4;
    net.oil_fraction = 0.3;
    net.vv = 2.0;
    net.vl = 0.5;
    net.vw = 0.4;
    const int32_t f1 = closed_fill(net);
    cn.a = net.pipe(4), cn.t = net.tee(), cn.b = net.pipe(4), cn.c = net.pipe(4), cn.d = net.pipe(4);
    const int32_t f2 = closed_fill(net), f3 = closed_fill(net);
    net.chain({f1, cn.a, cn.t, cn.b});
    net.join(cn.t, End::SIDE, cn.c, End::LEFT);
    net.join(cn.b, End::RIGHT, cn.d, End::RIGHT);
    net.join(cn.c, End::RIGHT, f2, End::LEFT);
    net.join(f3, End::RIGHT, cn.d, End::LEFT);
    return cn;
  }

  /// A BREAK holding the pipes' fluid.
  int32_t matching_break(NetworkFixture& net) const {
    const int32_t k = net.brk();
    const double alp = net.void_fraction, oil = net.oil_fraction;
    const bool three_phase = three();
    net.override(k, [alp, oil, three_phase](CPTEL_T& c) {
      c.CFLUX(cflux::ALPBRK) = alp;
      if (three_phase) c.PHASE3->OILBRK = oil;
    });
    return k;
  }

  /// Runs the call with the real outer iteration; every HOUT is recorded.
  int32_t run(FixtureServices& services) {
    services.real_hout = true;
    services.update = FixtureServices::Update::NEW_LEVEL;
    auto options = services.options;
    services.options = [options](GLB_T& glb) {
      glb.CONV_CRIT = 1e-4;  // the host's default
      if (options) options(glb);
    };
    auto previous = services.after_hout;
    services.after_hout = [this, previous](INSTANCE_RECORD& r, interface::StepState& step) {
      Attempt a{r.GLB.OITNO, step.REPEAT_STEP, 0.0};
      for (const CPTEL_T& c : r.CPT.CPTEL) {
        if (NetworkFixture::boundary(c.CTYPE.str())) continue;
        for (int32_t i = 1; i <= main_cells(c); ++i) a.max_dp = std::max(a.max_dp, std::fabs(c.CELLS(i).DP));
      }
      attempts.push_back(a);
      if (previous) previous(r, step);
    };
    return interface::RUN_CALL(loaded.network->pipeline.data(), instance, services, window);
  }

  /// Every pipe-like cell's pressure, fractions and velocities are finite numbers.
  void expect_finite_state() const {
    for (const CPTEL_T& c : rec->CPT.CPTEL) {
      if (NetworkFixture::boundary(c.CTYPE.str())) continue;
      for (int32_t i = 1; i <= c.CELLS.size(); ++i) {
        const CPTCELL_T& cell = c.CELLS(i);
        EXPECT_TRUE(std::isfinite(cell.P(2)) && cell.P(2) > 0.0 && std::isfinite(cell.ALP(2)) &&
                    std::isfinite(cell.DP))
            << c.NUMCMP << " cell " << i;
        if (three()) {
          EXPECT_TRUE(std::isfinite(cell.PHASE3->OILALP(2))) << c.NUMCMP << " cell " << i;
        }
      }
      for (int32_t i = 1; i <= c.FACES.size(); ++i) {
        const CPTFACE_T& f = c.FACES(i);
        EXPECT_TRUE(std::isfinite(f.VV(2)) && std::isfinite(f.VL(2))) << c.NUMCMP << " face " << i;
        if (three()) {
          EXPECT_TRUE(std::isfinite(f.PHASE3->VW(2))) << c.NUMCMP << " face " << i;
        }
      }
    }
  }

  /// The liquids of a resting column (oil and water in three phases) move only to make
  /// room for its trace of gas: a column started without gas holds the liquid's trace,
  /// which rises through it. At each face a liquid either stays at the velocity floor or
  /// runs against the gas, its volume flux no more than the gas's (the larger void of the
  /// face's two cells at the gas velocity). A column out of hydrostatic balance moves its
  /// liquid by about g dt, orders of magnitude beyond the trace's counterflow.
  void expect_liquids_make_room_for_the_trace_alone(const CPTEL_T& c) const {
    for (int32_t i = 1; i <= c.FACES.size(); ++i) {
      const CPTFACE_T& f = c.FACES(i);
      double a = 0.0;
      for (const int32_t k : {i - 1, i})
        if (k >= 1 && k <= c.CELLS.size()) a = std::max(a, c.CELLS(k).ALP(2));
      const double room = 1.05 * a * std::fabs(f.VV(2)) / (1.0 - a) + VELOCITY_FLOOR;
      std::vector<double> liquids{f.VL(2)};
      if (three()) liquids.push_back(f.PHASE3->VW(2));
      for (const double v : liquids) {
        EXPECT_LE(std::fabs(v), room) << "face " << i << ": gas at " << f.VV(2) << " m/s, void " << a;
        if (std::fabs(v) > VELOCITY_FLOOR) {
          EXPECT_LT(v * f.VV(2), 0.0) << "face " << i << ": the liquid runs with the gas";
        }
      }
    }
  }

  host::LoadedNetwork loaded;
  test::MessageCapture log;
  test::ScriptedWindow window;
  std::vector<Attempt> attempts;
};

TEST_P(HoutFixture, LineAtRestConvergesInOneIteration) {
  NetworkFixture net = at_rest();
  const int32_t f = closed_fill(net), a = net.pipe(5), b = net.pipe(5), k = matching_break(net);
  net.chain({f, a, b, k});
  FixtureServices services(net, nphase());
  ASSERT_EQ(run(services), 0);
  ASSERT_EQ(attempts.size(), 1u);
  EXPECT_EQ(attempts[0].oitno, 1);
  EXPECT_EQ(attempts[0].failed, 0);
  EXPECT_LT(attempts[0].max_dp, 1e-9);
  EXPECT_EQ(rec->GEN.SYSNJ(1), 1) << "the pipes' shared junction is the one unknown";
  for (const int32_t n : {a, b})
    for (const CPTCELL_T& c : rec->CPT.CPTEL(n).CELLS) EXPECT_NEAR(c.P(2), net.pressure, 1e-9);
  expect_finite_state();
}

TEST_P(HoutFixture, HydrostaticLiquidColumnStaysAtRest) {
  // A vertical column full of liquid (oil in three phases) between two FILLs that deliver
  // nothing, each face in hydrostatic balance with the average density of its two cells.
  NetworkFixture net = at_rest();
  net.void_fraction = 0.0;
  net.oil_fraction = 1.0;
  const int32_t ncells = 10;
  const int32_t f1 = closed_fill(net), a = net.pipe(ncells), f2 = closed_fill(net);
  net.chain({f1, a});
  net.join(a, End::RIGHT, f2, End::LEFT);
  FixtureServices services(net, nphase());
  services.cell_props.LIQ_BULK = 1.0e9;
  services.cell_props.P_REF = net.pressure;
  const double rho0 = services.props.RHO_L, bulk = services.cell_props.LIQ_BULK;
  hydrostatic_column(net, services, a, f2, ncells,
                     [&](double p) { return rho0 * std::exp((p - net.pressure) / bulk); });
  ASSERT_EQ(run(services), 0);
  ASSERT_EQ(attempts.size(), 1u);
  EXPECT_EQ(attempts[0].failed, 0);
  expect_liquids_make_room_for_the_trace_alone(rec->CPT.CPTEL(a));
  expect_finite_state();
}

TEST_P(HoutFixture, MixedOilWaterColumnHoldsTheWeightOfBothLiquids) {
  // On a vertical face oil and water move as one liquid (the water has no momentum equation
  // of its own there), so a resting column of both must be held by the pressure gradient of
  // their mixture: the oil's alone leaves the water weightless and the column slumps onto
  // the oil's gradient.
  if (!three()) GTEST_SKIP() << "oil and water are one liquid in two-phase runs";
  const double water_shares[] = {0.25, 0.5, 0.75};
  for (const double water : water_shares) {
    SCOPED_TRACE("water share of the liquid " + std::to_string(water));
    if (water != water_shares[0]) start_again();
    NetworkFixture net = at_rest();
    net.void_fraction = 0.0;
    net.oil_fraction = 1.0 - water;
    const int32_t ncells = 10;
    const int32_t f1 = closed_fill(net), a = net.pipe(ncells), f2 = closed_fill(net);
    net.chain({f1, a});
    net.join(a, End::RIGHT, f2, End::LEFT);
    FixtureServices services(net, nphase());
    services.cell_props.LIQ_BULK = 1.0e9;  // a compressible oil gives the closed column a pressure level
    services.cell_props.P_REF = net.pressure;
    const double rho_o = services.props.RHO_L, rho_w = services.props.RHO_W, bulk = services.cell_props.LIQ_BULK;
    hydrostatic_column(net, services, a, f2, ncells, [&](double p) {
      return (1.0 - water) * rho_o * std::exp((p - net.pressure) / bulk) + water * rho_w;
    });
    ASSERT_EQ(run(services), 0);
    ASSERT_FALSE(attempts.empty());
    EXPECT_EQ(attempts.back().failed, 0);
    const CPTEL_T& c = rec->CPT.CPTEL(a);
    for (int32_t i = 2; i <= ncells; ++i) {
      const CPTCELL_T& lo = c.CELLS(i - 1);
      const CPTCELL_T& hi = c.CELLS(i);
      const double w_lo = 1.0 - lo.ALP(2) - lo.PHASE3->OILALP(2), w_hi = 1.0 - hi.ALP(2) - hi.PHASE3->OILALP(2);
      const double weight = prep::closure::GRAVITY * net.dx * 0.5 *
                            (lo.PHASE3->OILALP(2) * lo.ROL(2) + w_lo * lo.PHASE3->ROWAT(2) +
                             hi.PHASE3->OILALP(2) * hi.ROL(2) + w_hi * hi.PHASE3->ROWAT(2));
      EXPECT_NEAR(lo.P(2) - hi.P(2), weight, 0.01 * weight) << "cells " << i - 1 << "-" << i;
    }
    expect_liquids_make_room_for_the_trace_alone(c);
    expect_finite_state();
  }
}

TEST_P(HoutFixture, OneBarStepAtTheBreakConvergesToAMonotoneProfile) {
  // The BREAK drops by 1 bar; over a step of 0.01 s the expansion reaches into the line
  // and both phases leave through the BREAK.
  window.min_dt = window.max_dt = window.current_dt = window.end_time = 0.01;
  NetworkFixture net = at_rest();
  const int32_t f = closed_fill(net), a = net.pipe(5), b = net.pipe(5), k = matching_break(net);
  net.chain({f, a, b, k});
  const double p_break = net.pressure - 1e5;
  net.override(k, [p_break](CPTEL_T& c) { c.CELLS(1).P(1) = c.CELLS(1).P(2) = p_break; });
  FixtureServices services(net, nphase());
  ASSERT_EQ(run(services), 0);
  ASSERT_EQ(attempts.size(), 1u);
  EXPECT_EQ(attempts[0].failed, 0);
  EXPECT_GE(attempts[0].oitno, 1);
  EXPECT_LE(attempts[0].oitno, rec->GLB.MAX_ITS);
  std::vector<double> profile;
  for (const int32_t n : {a, b})
    for (const CPTCELL_T& c : rec->CPT.CPTEL(n).CELLS) profile.push_back(c.P(2));
  profile.push_back(rec->CPT.CPTEL(k).CELLS(1).P(2));
  EXPECT_EQ(profile.back(), p_break);
  for (std::size_t i = 1; i < profile.size(); ++i) EXPECT_LE(profile[i], profile[i - 1]) << "cell " << i + 1;
  EXPECT_LT(profile[profile.size() - 2], net.pressure) << "the step has reached the pipes";
  const CPTFACE_T& out = rec->CPT.CPTEL(b).FACES(6);
  EXPECT_GT(out.VV(2), 0.0);
  EXPECT_GT(out.VL(2), 0.0);
  if (three()) {
    EXPECT_GT(out.PHASE3->VW(2), 0.0);
  }
  expect_finite_state();
}

TEST_P(HoutFixture, OneBarStepAtTheBreakOverATenthOfASecond) {
  // The same 1 bar drop over a step of 0.1 s. Gas and liquid at the BREAK face start from
  // rest, each with its own pressure-driven start velocity, S* = V*g - V*l apart (tens of
  // m/s). Where the two-phase drag is stiff, a drag linearised about S* alone balances at
  // S*/2 and holds the slip there through the outer iteration: the gas would keep leaving
  // after the end cell has fallen below the BREAK while the liquid came back in. After the
  // step the end cell lies between the BREAK and its neighbour, both phases leave and the
  // drag has pulled their slip well below that of the start estimate.
  NetworkFixture net = at_rest();
  const int32_t f = closed_fill(net), a = net.pipe(5), b = net.pipe(5), k = matching_break(net);
  net.chain({f, a, b, k});
  const double drop = 1e5, p_break = net.pressure - drop;
  net.override(k, [p_break](CPTEL_T& c) { c.CELLS(1).P(1) = c.CELLS(1).P(2) = p_break; });
  FixtureServices services(net, nphase());
  // The BREAK face after the first pass, and the slip of the start estimate.
  struct {
    double vv = 0.0, vl = 0.0, dvv = 0.0, dvl = 0.0, cifn = 0.0, slip = 0.0;
    bool seen = false;
  } first;
  services.before_main = [&](OUTER_WORK& w, END_STATE, END_STATE R, END_STATE) {
    if (w.CPT.CURRENT != b || w.GLB.OITNO != 1) return;
    const CPTEL_T& c = w.current();
    const CPTFACE_T& out = c.FACES(c.NCELL + 1);
    const CPTCELL_T& last = c.CELLS(c.NCELL);
    const double cf = 2.0 / (last.DX + R(bd_row::DX)), dt = w.GLB.DELT;
    auto start = [&](double rho) { return std::min(std::sqrt(drop / rho), drop * cf * dt / rho); };
    first = {out.VV(2), out.VL(2), out.DVVDP, out.DVLDP, out.CIFN(2),
             start(0.5 * (last.ROV(1) + R(bd_row::ROV_OLD))) - start(0.5 * (last.ROL(1) + R(bd_row::ROL_OLD))), true};
  };
  ASSERT_EQ(run(services), 0);
  ASSERT_EQ(attempts.size(), 1u);
  EXPECT_EQ(attempts[0].failed, 0);
  ASSERT_TRUE(first.seen);
  expect_finite_state();
  std::vector<double> profile;
  for (const int32_t n : {a, b})
    for (const CPTCELL_T& c : rec->CPT.CPTEL(n).CELLS) profile.push_back(c.P(2));
  const CPTFACE_T& out = rec->CPT.CPTEL(b).FACES(6);
  const double p_last = profile.back(), p_before = profile[profile.size() - 2];
  SCOPED_TRACE("first pass VV " + std::to_string(first.vv) + " VL " + std::to_string(first.vl) + " DVVDP " +
               std::to_string(first.dvv) + " DVLDP " + std::to_string(first.dvl) + " CIFN " +
               std::to_string(first.cifn) + " S* " + std::to_string(first.slip) + "; end VV " +
               std::to_string(out.VV(2)) + " VL " + std::to_string(out.VL(2)) + " last cells " +
               std::to_string(p_before) + " " + std::to_string(p_last));
  EXPECT_GT(first.slip, 20.0) << "the phases start far apart";
  for (std::size_t i = 1; i < profile.size(); ++i) EXPECT_LE(profile[i], profile[i - 1]) << "cell " << i + 1;
  EXPECT_GT(p_last, p_break) << "the end cell stays above the BREAK";
  EXPECT_LT(p_last, p_before);
  EXPECT_LT(p_last, net.pressure) << "the step has reached the pipes";
  EXPECT_GT(out.VV(2), 0.0);
  EXPECT_GE(out.VL(2), 0.0) << "no liquid comes in through the BREAK face";
  if (three()) {
    EXPECT_GE(out.PHASE3->VW(2), 0.0) << "no water comes in through the BREAK face";
  }
  if (first.cifn > 0.0) {
    EXPECT_LT(std::fabs(out.VV(2) - out.VL(2)), 0.25 * first.slip) << "the drag ties the phases";
  }
}

TEST_P(HoutFixture, FillPipeBreakWithNoJunctionUnknownIsUpdated) {
  NetworkFixture net(nphase());
  net.void_fraction = 0.4;
  net.oil_fraction = 0.3;
  const int32_t f = net.fill(three() ? -8 : -2), a = net.pipe(5), k = net.brk();
  net.chain({f, a, k});
  FixtureServices services(net, nphase());
  std::vector<double> before;
  services.after_prep = [&](INSTANCE_RECORD& r) {
    before.clear();
    for (const CPTCELL_T& c : r.CPT.CPTEL(a).CELLS) before.push_back(c.P(2));
  };
  ASSERT_EQ(run(services), 0);
  EXPECT_EQ(rec->GEN.SYSNJ(1), 0);
  ASSERT_EQ(attempts.size(), 1u);
  EXPECT_EQ(attempts[0].failed, 0);
  EXPECT_GE(attempts[0].oitno, 1);
  const CPTEL_T& c = rec->CPT.CPTEL(a);
  ASSERT_EQ(before.size(), static_cast<std::size_t>(c.CELLS.size()));
  double moved = 0.0;
  for (int32_t i = 1; i <= c.CELLS.size(); ++i) moved = std::max(moved, std::fabs(c.CELLS(i).P(2) - before[i - 1]));
  EXPECT_GT(moved, 0.0) << "the pipe's pressures are solved";
  expect_finite_state();
}

TEST_P(HoutFixture, TeeNetworkAtRestConvergesInOneIteration) {
  NetworkFixture net = at_rest();
  const int32_t f = closed_fill(net), a = net.pipe(4), t = net.tee(), b = net.pipe(4), c = net.pipe(4);
  const int32_t k1 = matching_break(net), k2 = matching_break(net);
  net.chain({f, a, t, b, k1});
  net.join(t, End::SIDE, c, End::LEFT);
  net.chain({c, k2});
  FixtureServices services(net, nphase());
  ASSERT_EQ(run(services), 0);
  ASSERT_EQ(attempts.size(), 1u);
  EXPECT_EQ(attempts[0].oitno, 1);
  EXPECT_EQ(attempts[0].failed, 0);
  EXPECT_LT(attempts[0].max_dp, 1e-9);
  for (const CPTEL_T& comp : rec->CPT.CPTEL) {
    if (NetworkFixture::boundary(comp.CTYPE.str())) continue;
    for (const CPTFACE_T& face : comp.FACES) {
      EXPECT_LE(std::fabs(face.VL(2)), VELOCITY_FLOOR) << comp.NUMCMP;
      EXPECT_LE(std::fabs(face.VV(2)), VELOCITY_FLOOR) << comp.NUMCMP;
    }
  }
  expect_finite_state();
}

TEST_P(HoutFixture, SingularCellBlockRepeatsTheStep) {
  // The first attempt meets a cell with no volume: its block has no pivot. The attempt is
  // undone and repeated with a smaller step, which the restored cell lets converge.
  NetworkFixture net = at_rest();
  const int32_t f = closed_fill(net), a = net.pipe(5), b = net.pipe(5), k = matching_break(net);
  net.chain({f, a, b, k});
  FixtureServices services(net, nphase());
  double volume = 0.0;
  bool upset = false;
  services.before_main = [&](OUTER_WORK& w, END_STATE, END_STATE, END_STATE) {
    if (w.CPT.CURRENT != a || !attempts.empty() || upset) return;
    CPTCELL_T& c = w.current().CELLS(3);
    volume = c.VOL;
    c.VOL = 0.0;
    upset = true;
  };
  services.after_hout = [&](INSTANCE_RECORD& r, interface::StepState&) {
    if (upset) r.CPT.CPTEL(a).CELLS(3).VOL = volume;
  };
  testing::internal::CaptureStdout();
  const int32_t code = run(services);
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(code, 0);
  ASSERT_TRUE(upset);
  ASSERT_GE(attempts.size(), 2u);
  EXPECT_EQ(attempts[0].failed, 1);
  for (std::size_t i = 1; i < attempts.size(); ++i) {
    EXPECT_EQ(attempts[i].failed, 0) << "attempt " << i + 1;
    EXPECT_GE(attempts[i].oitno, 1);
  }
  EXPECT_LT(rec->GLB.DELT, 0.1) << "the repeated step is a smaller one";
  if (three()) {
    EXPECT_NE(out.find("DIVIDE BY ZERO IN T31DS"), std::string::npos) << out;
  } else {
    EXPECT_EQ(log.count_containing("*MAIN_PASS_2PH*"), 1);
  }
  expect_finite_state();
}

/// Phase mass carried through a face in the step (DELT x FA x donor macroscopic density x
/// new velocity), gas, liquid (oil) and water, as a main pass forms it from its donors.
struct FaceMass {
  double fa = 0.0;
  double m[3] = {0.0, 0.0, 0.0};
};

/// The donor words a main pass offers for one side of a face: a cell's old macroscopic
/// densities, or those an end record hands over (the left record its new ones, the right
/// record its old gas and new liquid and water densities, the side record old ones).
struct DonorWords {
  double ar[3] = {0.0, 0.0, 0.0};
};
DonorWords cell_words(const CPTCELL_T& c, bool three) {
  return {{c.ARV(1), c.ARL(1), three ? c.PHASE3->ARW(1) : 0.0}};
}
DonorWords record_words(const END_STATE& e, End end, bool three) {
  using namespace bd_row;
  const double w_new = three ? e(ARW_NEW) : 0.0, w_old = three ? e(ARW_OLD) : 0.0;
  switch (end) {
    case End::LEFT:
      return {{e(ARV_NEW), e(ARL_NEW), w_new}};
    case End::RIGHT:
      return {{e(ARV_OLD), e(ARL_NEW), w_new}};
    case End::SIDE:
      break;
  }
  return {{e(ARV_OLD), e(ARL_OLD), w_old}};
}
FaceMass face_mass(const CPTFACE_T& f, const DonorWords& left, const DonorWords& right, double delt, bool three) {
  FaceMass fm;
  fm.fa = f.FA;
  const double v[3] = {f.VV(2), f.VL(2), three ? f.PHASE3->VW(2) : 0.0};
  const int32_t sel[3] = {f.IUPV(2), f.IUPL(2), three ? f.PHASE3->IUPW(2) : 0};
  for (int k = 0; k < 3; ++k) fm.m[k] = delt * f.FA * (sel[k] == 0 ? left.ar[k] : right.ar[k]) * v[k];
  return fm;
}

/// The end faces of a component as its main pass saw them: left, right and side.
struct EndMasses {
  FaceMass end[3];
};

TEST_P(HoutFixture, ClosedNetworkCarriesTheSameMassThroughEverySharedFace) {
  ClosedNetwork cn = closed_network();
  NetworkFixture& net = cn.net;
  const int32_t a = cn.a, t = cn.t, b = cn.b, c = cn.c, d = cn.d;
  FixtureServices services(net, nphase());
  std::map<int32_t, EndMasses> ends;
  double delt = 0.0;
  services.before_main = [&](OUTER_WORK& w, END_STATE L, END_STATE R, END_STATE S) {
    // Each main pass sees the velocities the last one left; the last iteration's stay.
    const CPTEL_T& comp = w.current();
    const bool three = w.three_phase();
    const int32_t m = main_cells(comp), i1 = w.CURCOMP.ICELL1();
    delt = w.GLB.DELT;
    EndMasses& e = ends[w.CPT.CURRENT];
    e.end[0] = face_mass(comp.FACES(i1), record_words(L, End::LEFT, three), cell_words(comp.CELLS(i1), three), delt,
                         three);
    e.end[1] = face_mass(comp.FACES(m + 1), cell_words(comp.CELLS(m), three), record_words(R, End::RIGHT, three),
                         delt, three);
    if (branched(comp)) {
      e.end[2] = face_mass(comp.FACES(w.CURCOMP.JFSIDE()), cell_words(comp.CELLS(comp.JCELL3()), three),
                           record_words(S, End::SIDE, three), delt, three);
    }
  };
  ASSERT_EQ(run(services), 0);
  ASSERT_EQ(attempts.size(), 1u);
  ASSERT_EQ(attempts[0].failed, 0);
  expect_finite_state();

  // Mass leaving each component through an end: out through the right end and the side
  // branch, in through the left end.
  auto out = [&](int32_t comp, End e, int k) {
    const EndMasses& em = ends.at(comp);
    return e == End::LEFT ? -em.end[0].m[k] : em.end[e == End::RIGHT ? 1 : 2].m[k];
  };
  auto area = [&](int32_t comp, End e) { return ends.at(comp).end[static_cast<int>(e) - 1].fa; };
  struct Shared {
    int32_t x;
    End ex;
    int32_t y;
    End ey;
  };
  const Shared shared[] = {{a, End::RIGHT, t, End::LEFT},
                           {t, End::RIGHT, b, End::LEFT},
                           {t, End::SIDE, c, End::LEFT},
                           {b, End::RIGHT, d, End::RIGHT}};
  const char* phase[] = {"gas", three() ? "oil" : "liquid", "water"};
  const int nk = three() ? 3 : 2;
  double moving = 0.0;
  for (const Shared& j : shared) {
    SCOPED_TRACE(std::to_string(j.x) + " meets " + std::to_string(j.y));
    EXPECT_EQ(area(j.x, j.ex), area(j.y, j.ey));
    for (int k = 0; k < nk; ++k) {
      const double mx = out(j.x, j.ex, k), my = out(j.y, j.ey, k);
      moving = std::max(moving, std::fabs(mx));
      EXPECT_NEAR(mx, -my, 1e-13 * std::fabs(mx)) << phase[k];
    }
  }
  EXPECT_GT(moving, 0.0) << "the fluid moves through the shared faces";
  // The closed ends carry nothing.
  for (const auto& [comp, e] : {std::pair{a, End::LEFT}, std::pair{c, End::RIGHT}, std::pair{d, End::LEFT}})
    for (int k = 0; k < nk; ++k) EXPECT_EQ(out(comp, e, k), 0.0) << comp << " " << phase[k];

  // Net over every cell of the network: each end's transport once, with its sign.
  for (int k = 0; k < nk; ++k) {
    double net_sum = 0.0, abs_sum = 0.0;
    for (const auto& [comp, em] : ends) {
      for (const End e : {End::LEFT, End::RIGHT, End::SIDE}) {
        if (e == End::SIDE && !branched(rec->CPT.CPTEL(comp))) continue;
        net_sum -= out(comp, e, k);
        abs_sum += std::fabs(out(comp, e, k));
      }
    }
    EXPECT_GT(abs_sum, 0.0) << phase[k];
    EXPECT_LE(std::fabs(net_sum), 1e-13 * abs_sum) << phase[k];
  }
}

TEST_P(HoutFixture, ClosedNetworkTransferMovesWhatTheOilLosesIntoTheGas) {
  // The closed network, each cell warmer than the one before, over an equilibrium liquid
  // fraction that falls with temperature: fluid carried into a cell is off its
  // equilibrium, and the phase change (relaxation and convected disequilibrium) moves
  // mass between gas (vapour) and oil (liquid).
  ClosedNetwork cn = closed_network();
  const bool three_phase = three();
  double warm = 300.0;
  for (const int32_t n : {cn.a, cn.t, cn.b, cn.c, cn.d}) {
    cn.net.override(n, [&warm, three_phase](CPTEL_T& comp) {
      for (CPTCELL_T& cell : comp.CELLS) {
        warm += 2.0;
        cell.TL(1) = cell.TL(2) = cell.TV(1) = cell.TV(2) = warm;
        if (three_phase) cell.PHASE3->TWAT(1) = cell.PHASE3->TWAT(2) = warm;
      }
    });
  }
  FixtureServices services(cn.net, nphase());
  services.cell_props.DXL_DT = -0.002;
  services.before_prep = [](INSTANCE_RECORD& r) {
    r.HOST_OPTIONS.PHASE_CHANGE = 3;
    r.HOST_OPTIONS.RXTRPH = 0.5;
    r.HOST_OPTIONS.MAXVOL = 1.0;  // no volume weight on the two-phase transfer
  };
  // The transfer each cell's gas and oil balances took in the last iteration's main pass,
  // where the pass leaves it.
  struct CellTransfer {
    int32_t comp, cell;
    double gas, oil;
  };
  std::vector<CellTransfer> last;
  services.after_hout = [&](INSTANCE_RECORD& r, interface::StepState&) {
    last.clear();
    for (int32_t n = 1; n <= r.CPT.CPTEL.size(); ++n) {
      const CPTEL_T& comp = r.CPT.CPTEL(n);
      if (NetworkFixture::boundary(comp.CTYPE.str())) continue;
      for (int32_t i = 1; i <= main_cells(comp); ++i) last.push_back({n, i, comp.CELLS(i).GAM, -comp.CELLS(i).GAM});
    }
  };
  ASSERT_EQ(run(services), 0);
  ASSERT_FALSE(attempts.empty());
  ASSERT_EQ(attempts.back().failed, 0);
  expect_finite_state();
  ASSERT_FALSE(last.empty());

  double net = 0.0, abs_sum = 0.0;
  int32_t transferring = 0;
  for (const CellTransfer& x : last) {
    SCOPED_TRACE(std::to_string(x.comp) + " cell " + std::to_string(x.cell));
    ASSERT_TRUE(std::isfinite(x.gas) && std::isfinite(x.oil));
    EXPECT_EQ(x.gas + x.oil, 0.0) << "the gas gains exactly what the oil loses";
    if (x.gas != 0.0) ++transferring;
    // The first pipe's cells past the closed end take in cooler, liquid-richer fluid than
    // they hold at equilibrium: the surplus liquid evaporates (oil to gas).
    if (x.comp == cn.a && x.cell >= 2) {
      EXPECT_GT(x.gas, 0.0);
    }
    net += x.gas + x.oil;
    abs_sum += std::fabs(x.gas) + std::fabs(x.oil);
  }
  EXPECT_GT(transferring, 0) << "mass changes phase in the step";
  EXPECT_GT(abs_sum, 0.0);
  EXPECT_LE(std::fabs(net), 1e-13 * abs_sum);
}

INSTANTIATE_TEST_SUITE_P(Phases, HoutFixture, ::testing::Values(2, 3),
                         [](const ::testing::TestParamInfo<int32_t>& i) { return i.param == 2 ? "TwoPhase" : "ThreePhase"; });

}  // namespace
}  // namespace vtd::solver
