// Two-field face momentum of pipes: the eliminated form against a dense solve of the
// rows, the whole network's rows satisfied by the solved and distributed velocities, a
// steady single-phase face keeping its velocity, a system without junction variables
// leaving the network arrays alone, every coefficient of the rows of open faces against
// a balance worked term by term, and the failed attempt on rows that are not finite.
#include "prep/mom2f.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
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
    return {cx.GLB, cx.GEN, cx.TAB, cx.CPT, p.h.props, p.h.rec.SLUG_CATCHER_STATE, cx.CURCOMP.pass(), 0};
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
    if (sx.PREP.CPT.CURRENT != 3 || sx.PREP.CURCOMP.pass() != Pass::FIRST) return;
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

/// One side of a face as the momentum rows read it.
struct HandSide {
  double alp_cmp, alp, alpst, rov, rol, p, dx, vol;
};
HandSide hand_cell(const CPTCELL_T& c) { return {c.ALP(1), c.ALP(1), c.ALPST, c.ROV(1), c.ROL(1), c.P(2), c.DX, c.VOL}; }

/// The rows of an open face that is not on a boundary, worked from the momentum balance
/// of each phase term by term: upwind convection, wall friction, pressure and gravity,
/// the interfacial exchange fixed by a local 2 x 2 solve, the level-gradient velocity,
/// the void-wave stabiliser of inclined faces, the liquid velocity limited by what the
/// donor cell can give up, and the junction backflow terms. The closure's outputs (CIFN,
/// FMOUT(3), FWALL, FWANN) are read back from the face: they have cases of their own.
struct HandFace {
  HandSide L, R;
  double prev_vvt2, prev_vlt2, next_vvt2, next_vlt2;
  double vbig;
  double tg = 0.0, tl = 0.0, hgl = 0.0, hll = 0.0, hgr = 0.0, hlr = 0.0;  // backflow (per second)
};
struct HandRows {
  PhaseRow gas, liquid;
  double uls, phi;
};
/// `implicit`: a face before this one in the call needed the implicit upwind terms.
HandRows hand_rows(const CPTFACE_T& f, const HandFace& h, double dt, double dt_prev, bool& implicit) {
  const double g = 9.80665;
  const double dp = h.R.p - h.L.p;
  // Moving faces: donor by the old velocity; no pressure-driven estimate needed.
  EXPECT_GT(std::fabs(f.VV(2)), 1e-9);
  EXPECT_GT(std::fabs(f.VL(2)), 1e-9);
  const double wv = f.VV(1) >= 0.0 ? 1.0 : 0.0, wl = f.VL(1) >= 0.0 ? 1.0 : 0.0;
  const double r = 2.0 / (h.L.dx + h.R.dx), dtr = r * dt;
  const double abar = 0.5 * (h.L.alp + h.R.alp), abarst = 0.5 * (h.L.alpst + h.R.alpst);
  const double rhog = 0.5 * (h.L.rov + h.R.rov), rhol = 0.5 * (h.L.rol + h.R.rol);
  const HandSide& dl = wl == 1.0 ? h.L : h.R;
  const double ap = std::min(std::max(abar, 1e-6), 0.999999);
  const double ug = f.VV(1), ul = f.VL(1);
  // Upwind convection of the predictors.
  const double Gg = wv == 1.0 ? dtr * (f.VVT(2) - h.prev_vvt2) : dtr * (h.next_vvt2 - f.VVT(2));
  const double Gl = wl == 1.0 ? dtr * (f.VLT(2) - h.prev_vlt2) : dtr * (h.next_vlt2 - f.VLT(2));
  const double Ggp = (ug >= 0.0) == (f.VVT(2) >= 0.0) ? std::max(Gg, 0.0) : 0.0;
  const double Glp = (ul >= 0.0) == (f.VLT(2) >= 0.0) ? std::max(Gl, 0.0) : 0.0;
  // The liquid the donor cell can give up in the step bounds the liquid velocity.
  const double Ac = (1.000001 - dl.alp) * f.FA * dt_prev;
  const double shift = dl.vol * (dl.alpst - dl.alp) / Ac;
  const double uls = ul >= 0.0 ? std::min(std::max(0.0, ul + shift), std::max(ul, std::fabs(h.hll * dtr)))
                               : std::max(std::min(0.0, ul - shift), std::min(ul, h.hlr * dtr));
  const double Fg = std::fabs(ug) * f.FWANN * dt / f.HD, Fl = std::fabs(ul) * f.FWALL * dt / f.HD;
  const double Kg = 1.0 / (rhog * ap), Kl = 1.0 / (rhol * (1.0 - ap));
  // Void waves on an inclined face: the smaller of the level change the face can carry
  // into the larger-void cell and the one the step has already made.
  const double psi = std::min(f.GRAV * 0.5 * f.FA * (h.R.alp_cmp - h.L.alp_cmp) / (h.vbig * (1.0 - ap)),
                              f.GRAV * (abarst - abar) / ((1.0 - ap) * dt_prev * (ul + (ul < 0.0 ? -1e-5 : 1e-5))));
  const double phi = psi > 0.0 ? g * dt * dt * psi : 0.0;
  const double cI = (f.CIFN(2) * ap + f.CIFN(1) * (1.0 - ap)) * dt * std::fabs(ug - ul);
  const double Qg = f.VV(1) + (Fg - Gg + Ggp) * ug - (r * dp / rhog + g * f.GRAV) * dt;
  const double Ql = f.VL(1) - f.FMOUT(3) - Gl * uls + (Glp + Fl) * ul - (r * dp / rhol + g * f.GRAV) * dt;
  const double Tg = h.tg * dtr, Tl = h.tl * dtr;
  // Local solve for the exchange; where it turns a velocity it is solved again with the
  // implicit upwind terms, once per call.
  auto solve = [&](double ag, double al, double& vg, double& vl) {
    const double a11 = 1.0 + 2.0 * Fg + Ggp + ag + 2.0 * Kg * cI, a12 = -2.0 * Kg * cI;
    const double a21 = -2.0 * Kl * cI, a22 = 1.0 + 2.0 * Fl + Glp + phi + al + 2.0 * Kl * cI;
    const double b1 = ag * f.VVT(2) + Tg + Qg + Kg * cI * (ug - ul);
    const double b2 = al * f.VLT(2) + Tl + Ql - Kl * cI * (ug - ul);
    const double det = a11 * a22 - a12 * a21;
    vg = (b1 * a22 - a12 * b2) / det;
    vl = (a11 * b2 - a21 * b1) / det;
  };
  double vg = 0.0, vl = 0.0;
  solve(0.0, 0.0, vg, vl);
  EXPECT_TRUE((f.VVT(2) >= 0.0) == (ug >= 0.0) && (f.VLT(2) >= 0.0) == (ul >= 0.0)) << "predictors agree";
  if (!implicit && ((vg >= 0.0) != (ug >= 0.0) || (vl >= 0.0) != (ul >= 0.0))) {
    solve(r * dt * std::fabs(ug), r * dt * std::fabs(ul), vg, vl);
    implicit = true;
  }
  HandRows out;
  out.gas = {1.0 + Ggp + 2.0 * Fg + (wv == 1.0 ? dtr : -dtr) * ug, h.hgl * dtr + wv * dtr * ug,
             h.hgr * dtr - (1.0 - wv) * dtr * ug, Qg + Gg * ug - Tg + Kg * cI * (2.0 * (vl - vg) + (ug - ul))};
  out.liquid = {1.0 + Glp + 2.0 * Fl + phi + (wl == 1.0 ? dtr : -dtr) * uls, r * dt * h.hll * dtr + wl * dtr * uls,
                r * dt * h.hlr * dtr - (1.0 - wl) * dtr * uls,
                Ql + Gl * uls - Tl + Kl * cI * (2.0 * (vg - vl) - (ug - ul))};
  out.uls = uls;
  out.phi = phi;
  return out;
}

TEST(Mom2f, RowsOfOpenFacesMatchTheTermByTermBalance) {
  // Pipe 3's faces 2..6: interior faces with a rising void and one where the step has
  // already raised the void (the stabiliser acts on inclined faces), liquid limited where
  // its donor lost liquid, a level stratified face, and the right junction face with
  // backflow terms. The Thomas
  // sweep is checked elsewhere; here every coefficient of every row.
  RealPrep r(three_pipes());
  ASSERT_TRUE(r.ok);
  double esr_rows[END_STATE_ROWS + 1] = {};
  r.before_momentum = [&](SegmentContext& sx, END_STATE, END_STATE esr) {
    if (sx.PREP.CPT.CURRENT != 3) return;
    CPTEL_T& c = sx.current();
    // Cells 2 and 3 gained void during the step (stabiliser), cells 4 and 5 lost it
    // (the liquid they give up bounds the liquid velocity).
    for (int32_t i = 1; i <= c.NCELL; ++i) c.CELLS(i).ALPST = c.CELLS(i).ALP(1) + (i <= 3 ? 0.002 : -0.03);
    // Faces 4..6 level and face 5's gas slow: a stratified face with a level gradient.
    for (int32_t k = 4; k <= 6; ++k) c.FACES(k).GRAV = 0.005;
    esr(bd_row::GRAV) = 0.005;
    c.FACES(5).VV = {0.3, 0.3};
    for (int32_t k = 1; k <= c.NCELL + 1; ++k) {
      c.FACES(k).VVT(2) = c.FACES(k).VV(1) + 0.05 * k;
      c.FACES(k).VLT(2) = c.FACES(k).VL(1) - 0.03 * k;
    }
    esr(bd_row::BACKFLOW_V_TRANSPORT) = 0.4;
    esr(bd_row::BACKFLOW_L_TRANSPORT) = 0.25;
    esr(bd_row::BACKFLOW_V_INFLOW) = 0.3;
    esr(bd_row::BACKFLOW_L_INFLOW) = 0.2;
    for (int32_t i = 1; i <= END_STATE_ROWS; ++i) esr_rows[i] = esr(i);
  };
  ASSERT_EQ(r.p.prep1d(), 0);
  ASSERT_EQ(r.p.step_failed, 0);
  const CPTEL_T& c = r.p.comp(3);
  const double dt = r.p.glb().DELT, dt_prev = r.p.glb().DELT_PREV;
  std::map<int32_t, FaceRows> by_face;
  for (const FaceRows& fr : r.rows[3]) by_face[fr.face] = fr;
  ASSERT_EQ(by_face.size(), 5u);
  bool stabilised = false, limited = false, level = false, implicit = false;
  for (int32_t k = 2; k <= c.NCELL + 1; ++k) {
    SCOPED_TRACE("face " + std::to_string(k));
    const CPTFACE_T& f = c.FACES(k);
    const bool last = k == c.NCELL + 1;
    HandFace h;
    h.L = hand_cell(c.CELLS(k - 1));
    const double* e = esr_rows;
    h.R = last ? HandSide{e[bd_row::ALP_OLD], e[bd_row::ALP_NEW], e[bd_row::ALP_START], e[bd_row::ROV_NEW],
                          e[bd_row::ROL_NEW], e[bd_row::P_NEW],   e[bd_row::DX],        e[bd_row::VOL]}
               : hand_cell(c.CELLS(k));
    h.prev_vvt2 = c.FACES(k - 1).VVT(2);
    h.prev_vlt2 = c.FACES(k - 1).VLT(2);
    h.next_vvt2 = last ? e[bd_row::VVT_COPY] : c.FACES(k + 1).VVT(2);
    h.next_vlt2 = last ? e[bd_row::VLT_COPY] : c.FACES(k + 1).VLT(2);
    // The larger-void side; on the last face a tie keeps the component's own end cell.
    h.vbig = h.R.alp_cmp > h.L.alp_cmp || (h.R.alp_cmp == h.L.alp_cmp && !last) ? h.R.vol : h.L.vol;
    if (last) {
      h.tg = e[bd_row::BACKFLOW_V_TRANSPORT];
      h.tl = e[bd_row::BACKFLOW_L_TRANSPORT];
      h.hgr = e[bd_row::BACKFLOW_V_INFLOW];
      h.hlr = e[bd_row::BACKFLOW_L_INFLOW];
    }
    const HandRows want = hand_rows(f, h, dt, dt_prev, implicit);
    const FaceRows& got = by_face[k];
    const auto near = [](double a, double b) { return std::fabs(a - b) <= 1e-12 * std::max(1.0, std::fabs(b)); };
    for (const bool gas : {true, false}) {
      const PhaseRow& g = gas ? got.gas : got.liquid;
      const PhaseRow& w = gas ? want.gas : want.liquid;
      EXPECT_PRED2(near, g.A, w.A) << (gas ? "gas" : "liquid") << " A";
      EXPECT_PRED2(near, g.B, w.B) << (gas ? "gas" : "liquid") << " B";
      EXPECT_PRED2(near, g.C, w.C) << (gas ? "gas" : "liquid") << " C";
      EXPECT_PRED2(near, g.R, w.R) << (gas ? "gas" : "liquid") << " R";
    }
    EXPECT_PRED2(near, f.DVLDP, want.uls);
    stabilised = stabilised || want.phi > 0.0;
    limited = limited || want.uls != f.VL(1);
    level = level || f.FMOUT(3) != 0.0;
  }
  EXPECT_TRUE(stabilised && limited) << "the fixture reaches the stabiliser and the limiter";
  EXPECT_TRUE(level) << "and a face with a level-gradient term";
  EXPECT_TRUE(implicit) << "and a local solve that turns a velocity";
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
