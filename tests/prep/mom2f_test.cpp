// Two-field face momentum of pipes: the eliminated form against a dense solve of the
// rows, the whole network's rows satisfied by the solved and distributed velocities, a
// steady single-phase face keeping its velocity, a system without junction variables
// leaving the network arrays alone, and the failed attempt on rows that are not finite.
#include "prep/mom2f.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "components/boundary_step.h"
#include "prep/lu.h"
#include "prep_harness.h"

namespace vtd::prep {
namespace {

using detail::FaceRows;
using detail::PhaseRow;
using test::End;
using test::NetworkFixture;
using test::PrepHarness;

/// A harness whose boundary steps and face momentum are the real ones; the rows each pipe
/// formed in the first pass are kept per component.
struct RealPrep {
  explicit RealPrep(const NetworkFixture& net) {
    ok = p.build(net);
    p.routines.fill_step = [this](PrepContext& cx) {
      components::BoundaryStepContext b = boundary(cx);
      components::FILL_STEP(b);
    };
    p.routines.break_step = [this](PrepContext& cx) {
      components::BoundaryStepContext b = boundary(cx);
      components::BREAK_STEP(b);
    };
    p.routines.momentum = [this](SegmentContext& sx, END_STATE esl, END_STATE esr, END_STATE*) {
      if (before_momentum) before_momentum(sx, esl, esr);
      std::vector<FaceRows>& r = rows[sx.PREP.CPT.CURRENT];
      r.clear();
      detail::MOM2F_ROWS(sx, esl, esr, sx.NJS, sx.current().NCELL, p.h.props, r);
      if (after_momentum) after_momentum(sx);
    };
  }
  components::BoundaryStepContext boundary(PrepContext& cx) {
    return {cx.GLB, cx.GEN, cx.TAB, cx.CPT, p.h.props, p.h.rec.SLUG_CATCHER_STATE, cx.CURCOMP.IPASS(), 0};
  }
  PrepHarness p;
  bool ok = false;
  std::map<int32_t, std::vector<FaceRows>> rows;
  std::function<void(SegmentContext&, END_STATE, END_STATE)> before_momentum;
  std::function<void(SegmentContext&)> after_momentum;
};

/// FILL - PIPE(2) - PIPE(5) - PIPE(2) - BREAK with a varied two-phase state: the middle
/// pipe (3) has junction variables at both ends.
NetworkFixture three_pipes() {
  NetworkFixture net;
  const int32_t f = net.fill(-2), a = net.pipe(2), m = net.pipe(5), c = net.pipe(2), b = net.brk();
  net.chain({f, a, m, c, b});
  net.override(m, [](CPTEL_T& comp) {
    for (int32_t i = 1; i <= comp.NCELL; ++i) {
      CPTCELL_T& cell = comp.CELLS(i);
      cell.ALP(1) = cell.ALP(2) = 0.3 + 0.08 * i;
      cell.ALPST = cell.ALP(1) - 0.01;
      cell.P(1) = cell.P(2) = 50e5 - 900.0 * i;
    }
    for (int32_t k = 1; k <= comp.NCELL + 1; ++k) {
      CPTFACE_T& face = comp.FACES(k);
      face.GRAV = k == 3 ? 0.3 : 0.02 * k;
      face.VL(1) = face.VL(2) = 0.6 + 0.1 * k;
      face.VV(1) = face.VV(2) = 2.0 + 0.3 * k;
    }
  });
  return net;
}

TEST(Mom2f, EliminatedFormReproducesADenseSolveOfTheRows) {
  RealPrep r(three_pipes());
  ASSERT_TRUE(r.ok);
  struct Face {
    double vvt, vlt, s1, s2, s4, s5;
  };
  std::vector<Face> eliminated;
  r.after_momentum = [&](SegmentContext& sx) {
    if (sx.PREP.CPT.CURRENT != 3 || sx.PREP.CURCOMP.IPASS() != 1) return;
    eliminated.clear();
    for (const CPTFACE_T& f : sx.current().FACES)
      eliminated.push_back({f.VVT(1), f.VLT(1), f.STCOEF(1), f.STCOEF(2), f.STCOEF(4), f.STCOEF(5)});
  };
  ASSERT_EQ(r.p.prep1d(), 0);
  ASSERT_EQ(r.p.step_failed, 0);
  const CPTEL_T& mid = r.p.comp(3);
  ASSERT_EQ(mid.IENDP(1), -1) << "the left neighbour owns the left junction row";
  ASSERT_EQ(eliminated.size(), 6u);
  std::map<int32_t, FaceRows> by_face;
  for (const FaceRows& fr : r.rows[3]) by_face[fr.face] = fr;
  ASSERT_EQ(by_face.count(1), 0u) << "no row for an end face whose row the neighbour owns";
  EXPECT_EQ(eliminated[0].vvt, mid.FACES(1).VV(1)) << "that face keeps the old velocity as its predictor";
  EXPECT_EQ(eliminated[0].vlt, mid.FACES(1).VL(1));
  EXPECT_EQ(eliminated[0].s1, 1.0) << "and the entry value of its responses";
  EXPECT_EQ(eliminated[0].s5, 1.0);

  // Interior faces 2..5 with the end velocities given: a 4 x 4 dense system per phase.
  const int32_t n = 4;
  for (const auto& [vL, vR] : {std::pair{0.7, -0.3}, std::pair{2.5, 1.1}, std::pair{0.0, 0.0}}) {
    for (const bool gas : {true, false}) {
      Fmat<double> a(n, n);
      Fvec<double> b(n);
      for (int32_t i = 1; i <= n; ++i) {
        const PhaseRow& row = gas ? by_face[i + 1].gas : by_face[i + 1].liquid;
        a(i, i) = row.A;
        b(i) = row.R;
        if (i > 1) a(i, i - 1) = -row.B; else b(i) += row.B * vL;
        if (i < n) a(i, i + 1) = -row.C; else b(i) += row.C * vR;
      }
      Fvec<int32_t> piv(n);
      ASSERT_EQ(LU_SOLVE(n, a.data(), a.ld(), piv.data(), b.data()), 0);
      for (int32_t i = 1; i <= n; ++i) {
        const Face& e = eliminated[static_cast<std::size_t>(i)];  // face i + 1
        const double v = gas ? e.vvt + e.s1 * vL + e.s2 * vR : e.vlt + e.s4 * vL + e.s5 * vR;
        EXPECT_NEAR(v, b(i), 1e-12 * std::max(1.0, std::fabs(b(i))))
            << (gas ? "gas" : "liquid") << " face " << i + 1 << ", vL " << vL << ", vR " << vR;
      }
    }
  }
}

double velocity_of(const CPTEL_T& c, int32_t k, bool gas) { return gas ? c.FACES(k).VVT(1) : c.FACES(k).VLT(1); }

TEST(Mom2f, SolvedNetworkSatisfiesEveryRow) {
  // After the junction solve and the distribution every face velocity of every pipe
  // satisfies the row its owner formed, across the junctions too.
  RealPrep r(three_pipes());
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.p.prep1d(), 0);
  ASSERT_EQ(r.p.step_failed, 0);
  ASSERT_GT(r.p.gen().SYSNJ(1), 0);
  auto velocity = [&](int32_t c, int32_t k, bool gas) {
    // The junction face between two pipes is face NCELL + 1 of the left one and face 1
    // of the right one (all joins right to left: orientation +1).
    const CPTEL_T& comp = r.p.comp(c);
    if (k == 0) return velocity_of(r.p.comp(c - 1), r.p.comp(c - 1).NCELL, gas);
    if (k == comp.NCELL + 2) return velocity_of(r.p.comp(c + 1), 2, gas);
    return velocity_of(comp, k, gas);
  };
  int rows_checked = 0;
  for (const int32_t c : {2, 3, 4}) {
    const CPTEL_T& comp = r.p.comp(c);
    for (const FaceRows& fr : r.rows[c]) {
      const int32_t k = fr.face;
      for (const bool gas : {true, false}) {
        const PhaseRow& row = gas ? fr.gas : fr.liquid;
        const double vk = velocity(c, k, gas);
        // Nothing moves beyond a FILL or BREAK end: the elimination takes 0 there.
        const double vm = (c == 2 && k == 1) ? 0.0 : velocity(c, k - 1, gas);
        const double vp = (c == 4 && k == comp.NCELL + 1) ? 0.0 : velocity(c, k + 1, gas);
        const double res = row.A * vk - row.B * vm - row.C * vp - row.R;
        const double scale = std::fabs(row.A * vk) + std::fabs(row.B * vm) + std::fabs(row.C * vp) + std::fabs(row.R);
        EXPECT_LE(std::fabs(res), 1e-10 * scale) << "component " << c << " face " << k << (gas ? " gas" : " liquid");
        ++rows_checked;
      }
    }
  }
  EXPECT_EQ(rows_checked, 2 * (3 + 5 + 2)) << "pipe 2 all faces, pipes 3 and 4 without face 1";
}

/// FILL - PIPE(5) - BREAK, horizontal, single-phase liquid at 1 m/s.
NetworkFixture single_phase_line() {
  NetworkFixture net;
  net.void_fraction = 0.0;
  net.vl = 1.0;
  net.vv = 1.0;
  const int32_t f = net.fill(-2), q = net.pipe(5), b = net.brk();
  net.chain({f, q, b});
  net.override(b, [](CPTEL_T& c) { c.CFLUX(cflux::ALPBRK) = 0.0; });
  return net;
}

TEST(Mom2f, SteadySinglePhaseFaceKeepsItsVelocity) {
  for (const bool friction_gradient : {true, false}) {
    SCOPED_TRACE(friction_gradient ? "pressure falling with the wall friction" : "flat pressure");
    RealPrep r(single_phase_line());
    ASSERT_TRUE(r.ok);
    std::vector<double> vlt;
    r.before_momentum = [&](SegmentContext& sx, END_STATE, END_STATE esr) {
      CPTEL_T& q = sx.current();
      const double rho = r.p.h.props.RHO_L, v = 1.0, dx = q.CELLS(1).DX;
      ASSERT_EQ(q.CELLS(1).ROL(1), rho);
      for (CPTFACE_T& f : q.FACES) {
        f.VLT(2) = f.VL(1) = f.VL(2) = v;
        f.VVT(2) = f.VV(1) = f.VV(2) = v;
      }
      // The pressure falls by rho FWALL v^2 / HD per metre between cell centres; the
      // BREAK's one DX beyond the last centre.
      double p = 50e5;
      for (int32_t i = 1; i <= q.NCELL; ++i) {
        if (friction_gradient && i > 1) p -= rho * q.FACES(i).FWALL * v * v / q.FACES(i).HD * dx;
        q.CELLS(i).P(2) = p;
      }
      if (friction_gradient) p -= rho * q.FACES(q.NCELL + 1).FWALL * v * v / q.FACES(q.NCELL + 1).HD * dx;
      esr(bd_row::P_NEW) = p;

      ASSERT_EQ(esr(bd_row::ALP_NEW), 0.0);
      ASSERT_EQ(esr(bd_row::ROL_NEW), rho);
      ASSERT_GT(q.FACES(3).FWALL, 0.0);
    };
    r.after_momentum = [&](SegmentContext& sx) {
      for (const CPTFACE_T& f : sx.current().FACES) vlt.push_back(f.VLT(1));
    };
    ASSERT_EQ(r.p.prep1d(), 0);
    ASSERT_EQ(vlt.size(), 6u);
    EXPECT_EQ(vlt[0], 1.0) << "the FILL end keeps the FILL's velocity";
    for (std::size_t k = 1; k < vlt.size(); ++k) {
      if (friction_gradient)
        EXPECT_NEAR(vlt[k], 1.0, 1e-10) << "face " << k + 1;
      else
        EXPECT_LT(vlt[k], 1.0 - 1e-6) << "face " << k + 1 << ": friction slows the liquid";
    }
  }
}

TEST(Mom2f, NoJunctionVariablesLeaveTheNetworkArraysBitwiseUntouched) {
  RealPrep r(single_phase_line());
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.p.gen().SYSNJ(1), 0);
  GEN_T& gen = r.p.gen();
  auto snapshot = [&] {
    std::vector<double> v;
    for (const Fmat<double>* m : {&gen.AOV, &gen.AOL, &gen.OD}) v.insert(v.end(), m->data(), m->data() + m->rows() * m->cols());
    for (const Fvec<double>* m : {&gen.DRV, &gen.DRL}) v.insert(v.end(), m->data(), m->data() + m->size());
    return v;
  };
  std::vector<double> before, after;
  r.before_momentum = [&](SegmentContext&, END_STATE, END_STATE) {
    for (Fmat<double>* m : {&gen.AOV, &gen.AOL, &gen.OD}) std::fill(m->data(), m->data() + m->rows() * m->cols(), -0.0);
    for (Fvec<double>* m : {&gen.DRV, &gen.DRL}) std::fill(m->data(), m->data() + m->size(), 1.0 / 3.0);
    before = snapshot();
  };
  r.after_momentum = [&](SegmentContext& sx) {
    after = snapshot();
    for (const CPTFACE_T& f : sx.current().FACES) {
      EXPECT_TRUE(std::isfinite(f.VLT(1)) && std::isfinite(f.VVT(1)));
      EXPECT_EQ(f.STCOEF(3), 0.0);
    }
  };
  ASSERT_EQ(r.p.prep1d(), 0);
  ASSERT_EQ(before.size(), after.size());
  EXPECT_EQ(std::memcmp(before.data(), after.data(), before.size() * sizeof(double)), 0);
  EXPECT_EQ(r.rows[2].size(), 6u) << "both end faces swept";
}

TEST(Mom2f, AClosedFaceKeepsItsOldVelocitiesAndSkipsItsPropertyEvaluation) {
  RealPrep r(three_pipes());
  ASSERT_TRUE(r.ok);
  int calls_before = 0, calls = 0;
  r.before_momentum = [&](SegmentContext& sx, END_STATE, END_STATE) {
    if (sx.PREP.CPT.CURRENT != 3) return;
    sx.current().FACES(3).FA = 0.0;
    calls_before = r.p.h.props.cell_calls;
  };
  r.after_momentum = [&](SegmentContext& sx) {
    if (sx.PREP.CPT.CURRENT == 3) calls = r.p.h.props.cell_calls - calls_before;
  };
  ASSERT_EQ(r.p.prep1d(), 0);
  ASSERT_EQ(r.p.step_failed, 0);
  EXPECT_EQ(calls, 5 - 1) << "cells 1..5 but the one right of the closed face";
  const CPTFACE_T& f = r.p.comp(3).FACES(3);
  for (const FaceRows& fr : r.rows[3]) {
    if (fr.face != 3) continue;
    EXPECT_EQ(fr.gas.A, 1.0);
    EXPECT_EQ(fr.gas.B, 0.0);
    EXPECT_EQ(fr.gas.C, 0.0);
    EXPECT_EQ(fr.gas.R, f.VV(1));
    EXPECT_EQ(fr.liquid.R, f.VL(1));
  }
  EXPECT_DOUBLE_EQ(f.VVT(1), f.VV(1)) << "the solved network leaves a closed face where it was";
  EXPECT_DOUBLE_EQ(f.VLT(1), f.VL(1));
  for (int32_t i = 1; i <= 3; ++i) EXPECT_EQ(f.FMOUT(i), 0.0);
}

TEST(Mom2f, RowsThatAreNotFiniteFailTheAttempt) {
  struct Case {
    const char* name;
    double fwall;
  };
  const Case cases[] = {
      {"wall friction not a number", std::nan("")},
      {"form losses overflowing the row", -1e308},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RealPrep r(three_pipes());
    ASSERT_TRUE(r.ok);
    bool checked = false;
    r.before_momentum = [&](SegmentContext& sx, END_STATE, END_STATE) {
      if (sx.PREP.CPT.CURRENT == 3) sx.current().FACES(4).FWALL = c.fwall;
    };
    r.after_momentum = [&](SegmentContext& sx) {
      if (sx.PREP.CPT.CURRENT != 3) return;
      checked = true;
      EXPECT_EQ(sx.PREP.STEP_FAILED, 1);
      for (const CPTFACE_T& f : sx.current().FACES) {
        EXPECT_EQ(f.VVT(1), f.VV(1));
        EXPECT_EQ(f.VLT(1), f.VL(1));
        for (const double s : f.STCOEF) EXPECT_EQ(s, 0.0);
        EXPECT_TRUE(std::isfinite(f.CIFN(1)) && std::isfinite(f.CIFN(2)) && std::isfinite(f.DVLDP));
      }
    };
    EXPECT_EQ(r.p.prep1d(), 0) << "no code: the time-step control repeats the attempt";
    EXPECT_TRUE(checked);
    EXPECT_EQ(r.p.step_failed, 1);
    EXPECT_EQ(r.p.h.messages.count_containing("MOMENTUM EQUATIONS SINGULAR OR NOT FINITE AT FACE 4"), 1);
    GEN_T& gen = r.p.gen();
    for (const Fmat<double>* m : {&gen.AOV, &gen.AOL, &gen.OD})
      for (int32_t k = 0; k < m->rows() * m->cols(); ++k) EXPECT_TRUE(std::isfinite(m->data()[k]));
  }
}

}  // namespace
}  // namespace vtd::prep
