// The second pass: solved junction velocities onto the faces and end records
// (JUNCTION_COUPLING), and the identity of a uniform steady flow prepared over several
// steps.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "prep/component_prep.h"
#include "prep/valve_coupling.h"
#include "prep_harness.h"

namespace vtd::prep {
namespace {

using test::End;
using test::NetworkFixture;
using test::PrepHarness;

/// One component by hand, in system `s` of two systems with 3 and 2 junction equations;
/// end records in columns 1 (left), 2 (right), 3 (side). Face k starts with VVT(1) = 100
/// + k, VLT(1) = 200 + k and responses STCOEF(m) = 0.1 m; the solved gas velocity of row
/// r is 10 r and the liquid -r.
struct CouplingBlock {
  CouplingBlock(const std::string& type, int32_t ncell, int32_t s, Farr<int32_t, 3> iou, bool three = false) {
    glb.THREE_PHASE = three ? 1 : 0;
    glb.NSYS = 2;
    gen.SYSNJ.allocate(2);
    gen.SYSNJ(1) = 3, gen.SYSNJ(2) = 2;
    gen.SYSIOU.allocate(3);
    gen.SYSIOU(1) = 1, gen.SYSIOU(2) = 2, gen.SYSIOU(3) = 3;
    gen.IOU.allocate(3, 2);
    for (int32_t e = 1; e <= 3; ++e) gen.IOU(e, s) = iou(e);
    gen.DRV.allocate(5), gen.DRL.allocate(5), gen.DRW.allocate(5);
    for (int32_t r = 1; r <= 5; ++r) gen.DRV(r) = 10.0 * r, gen.DRL(r) = -1.0 * r, gen.DRW(r) = 0.5 * r;
    gen.VSI.allocate(3);
    gen.BD.allocate(END_STATE_ROWS, 3);
    gen.BD.fill(-5.0);
    for (int32_t j = 1; j <= 3; ++j) gen.VSI(j) = 1.0, gen.BD(bd_row::SIGN, j) = 1.0;
    cpt.CPTEL.allocate(1);
    cpt.CURRENT = 1;
    CPTEL_T& c = cpt.CPTEL(1);
    c.CTYPE.assign(type);
    c.NCELL = c.NCELLA = ncell;
    c.NCMAIN() = 1;
    c.JCOL(1) = 1, c.JCOL(2) = 2, c.JCOL3() = 3;
    c.IENDT(3) = 1;
    c.FACES.allocate(ncell + 1);
    for (int32_t k = 1; k <= ncell + 1; ++k) {
      CPTFACE_T& f = c.FACES(k);
      f.VVT(1) = 100.0 + k, f.VLT(1) = 200.0 + k;
      for (int32_t m = 1; m <= 9; ++m) f.STCOEF(m) = 0.1 * m;
      if (three) f.PHASE3.allocate(), f.PHASE3->VWT(1) = 300.0 + k;
    }
    cur.ISYS() = s;
    cur.ICSYS() = 1;
    cur.set_pass(Pass::SECOND);
    status::clear();
  }
  void couple(int32_t cl, int32_t cr) {
    PrepContext cx{cur, glb, gen, tab, cpt, flag, routines};
    CPTEL_T& c = cpt.CPTEL(1);
    const int32_t ihi = components::is_tee_like(c) ? c.NCMAIN() : c.NCELL;
    JUNCTION_COUPLING(cx, end_state_column(gen, 1), end_state_column(gen, 2), ihi, cl, cr);
  }
  /// The VALVE's second pass as its preparation calls it, with the end signs given.
  void couple_valve(int32_t cl, int32_t cr, double sl, double sr) {
    PrepContext cx{cur, glb, gen, tab, cpt, flag, routines};
    VALVE_COUPLING(cx, end_state_column(gen, 1), end_state_column(gen, 2), sl, sr, 1, cpt.CPTEL(1).NCELL, cl, cr);
  }
  CPTFACE_T& face(int32_t k) { return cpt.CPTEL(1).FACES(k); }
  CURCOMP_T cur;
  GLB_T glb;
  GEN_T gen;
  TAB_T tab;
  CPT_T cpt;
  int32_t flag = 0;
  test::ScriptedPrepRoutines routines;
};

TEST(JunctionCoupling, PipeFacesTakeTheJunctionsOrTheirResponses) {
  struct Case {
    const char* name;
    int32_t s;
    Farr<int32_t, 3> iou;
    int32_t cl, cr;
    double row6;
    std::vector<double> vvt;  // faces 1..4 of a three-cell pipe
  };
  const double g1 = 10, g2 = 20;  // rows 1 and 2
  const Case cases[] = {
      {"between two boundaries: corrected by zero", 1, {{0, 0, 0}}, 0, 2, 1.0, {101, 102, 103, 104}},
      {"both ends on junctions", 1, {{1, 2, 0}}, 1, 1, 1.0,
       {g1, 102 + 0.1 * g1 + 0.2 * g2, 103 + 0.1 * g1 + 0.2 * g2, g2}},
      {"signed junction numbers lose their sign", 1, {{-1, 2, 0}}, 1, 1, 1.0,
       {g1, 102 + 0.1 * g1 + 0.2 * g2, 103 + 0.1 * g1 + 0.2 * g2, g2}},
      {"earlier neighbour against the orientation: negated", 1, {{1, 0, 0}}, -1, 2, -1.0,
       {-g1, 102 - 0.1 * g1, 103 - 0.1 * g1, 104 - 0.1 * g1}},
      {"second system: its row 1 is row 4", 2, {{1, 0, 0}}, 1, 2, 1.0,
       {40, 102 + 0.1 * 40, 103 + 0.1 * 40, 104 + 0.1 * 40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CouplingBlock b("PIPE ", 3, c.s, c.iou);
    b.gen.BD(bd_row::SIGN, 1) = b.gen.BD(bd_row::SIGN, 2) = c.row6;
    b.gen.VSI(1) = -1.0;
    b.couple(c.cl, c.cr);
    for (int32_t k = 1; k <= 4; ++k) EXPECT_NEAR(b.face(k).VVT(1), c.vvt[static_cast<size_t>(k - 1)], 1e-12) << k;
    // End records: the velocity faces 2 and IHI, times the junction signs; backflow rows
    // cleared; the water rows of a two-phase run untouched.
    EXPECT_EQ(b.gen.BD(bd_row::VVT_CUR, 1), -b.face(2).VVT(1));
    EXPECT_EQ(b.gen.BD(bd_row::VLT_CUR, 1), -b.face(2).VLT(1));
    EXPECT_EQ(b.gen.BD(bd_row::VVT_CUR, 2), b.face(3).VVT(1));
    for (const int32_t row : {bd_row::BACKFLOW_L_TRANSPORT, bd_row::BACKFLOW_V_TRANSPORT, bd_row::BACKFLOW_L_INFLOW,
                              bd_row::BACKFLOW_V_INFLOW}) {
      EXPECT_EQ(b.gen.BD(row, 1), 0.0);
      EXPECT_EQ(b.gen.BD(row, 2), 0.0);
    }
    for (const int32_t row : {bd_row::BACKFLOW_W_INFLOW, bd_row::BACKFLOW_W_TRANSPORT, bd_row::VWT_CUR})
      EXPECT_EQ(b.gen.BD(row, 1), -5.0);
    EXPECT_EQ(b.gen.BD(bd_row::VVT_CUR, 3), -5.0) << "a pipe has no side record";
  }
}

TEST(JunctionCoupling, TeeFaces) {
  {
    SCOPED_TRACE("all three ends on junctions: no face corrected");
    CouplingBlock b("TEE  ", 2, 1, {{1, 2, 3}});
    b.couple(1, 1);
    EXPECT_EQ(b.face(1).VVT(1), 10.0);
    EXPECT_EQ(b.face(2).VVT(1), 20.0);
    EXPECT_EQ(b.face(3).VVT(1), 30.0);
    EXPECT_EQ(b.face(3).VLT(1), -3.0);
    EXPECT_EQ(b.gen.BD(bd_row::VVT_CUR, 3), 30.0) << "the side record takes the side face";
    EXPECT_EQ(b.gen.BD(bd_row::BACKFLOW_L_INFLOW, 3), 0.0);
  }
  {
    SCOPED_TRACE("side end at a boundary: the side face responds to the main junctions");
    CouplingBlock b("SEPAR", 2, 1, {{1, 2, 0}});
    b.couple(1, 1);
    EXPECT_DOUBLE_EQ(b.face(3).VVT(1), 103.0 + 0.1 * 10.0 + 0.2 * 20.0);
    EXPECT_DOUBLE_EQ(b.face(3).VLT(1), 203.0 + 0.4 * -1.0 + 0.5 * -2.0);
    EXPECT_EQ(b.face(1).VVT(1), 10.0) << "the main faces take their junctions";
    EXPECT_EQ(b.face(2).VVT(1), 20.0);
  }
}

TEST(JunctionCoupling, ThreePhaseWater) {
  CouplingBlock b("PIPE ", 3, 1, {{1, 2, 0}}, true);
  b.couple(1, 1);
  EXPECT_EQ(b.face(1).PHASE3->VWT(1), 0.5);
  EXPECT_EQ(b.face(4).PHASE3->VWT(1), 1.0);
  EXPECT_NEAR(b.face(2).PHASE3->VWT(1), 302 + 0.7 * 0.5 + 0.8 * 1.0, 1e-12);
  EXPECT_EQ(b.gen.BD(bd_row::VWT_CUR, 1), b.face(2).PHASE3->VWT(1));
  EXPECT_EQ(b.gen.BD(bd_row::BACKFLOW_W_INFLOW, 2), 0.0);
  EXPECT_EQ(b.gen.BD(bd_row::BACKFLOW_W_TRANSPORT, 2), 0.0);
}

// A VALVE couples like a pipe over all its cells, with no side junction, and writes its
// end records with the signs it is given.
TEST(ValveCoupling, EndJunctionsOfTheValve) {
  {
    SCOPED_TRACE("between two boundaries: every face corrected by zero, rows 18 and 19 still written");
    CouplingBlock b("VALVE", 3, 1, {{0, 0, 0}});
    b.couple_valve(0, 2, -1.0, 1.0);
    for (int32_t k = 1; k <= 4; ++k) EXPECT_EQ(b.face(k).VVT(1), 100.0 + k) << k;
    EXPECT_EQ(b.gen.BD(bd_row::VVT_CUR, 1), -102.0);
    EXPECT_EQ(b.gen.BD(bd_row::VLT_CUR, 1), -202.0);
    EXPECT_EQ(b.gen.BD(bd_row::VVT_CUR, 2), 103.0);
    EXPECT_EQ(b.gen.BD(bd_row::VLT_CUR, 2), 203.0);
    EXPECT_EQ(b.cur.ICELL1(), 1);
    for (const int32_t row : {bd_row::BACKFLOW_L_TRANSPORT, bd_row::BACKFLOW_V_TRANSPORT, bd_row::BACKFLOW_L_INFLOW,
                              bd_row::BACKFLOW_V_INFLOW})
      EXPECT_EQ(b.gen.BD(row, 2), 0.0);
    for (const int32_t row : {bd_row::BACKFLOW_W_INFLOW, bd_row::BACKFLOW_W_TRANSPORT, bd_row::VWT_CUR})
      EXPECT_EQ(b.gen.BD(row, 1), -5.0) << "two-phase: water rows untouched";
  }
  struct Case {
    const char* name;
    int32_t cl;
    double row6, face1;
  };
  const Case signs[] = {
      {"earlier neighbour, record along the valve: sign kept", -1, 1.0, 10.0},
      {"earlier neighbour, record against it: negated", -1, -1.0, -10.0},
      {"owned end, record against it: sign kept", 1, -1.0, 10.0},
  };
  for (const Case& c : signs) {
    SCOPED_TRACE(c.name);
    CouplingBlock b("VALVE", 3, 1, {{1, 0, 0}});
    b.gen.BD(bd_row::SIGN, 1) = c.row6;
    b.couple_valve(c.cl, 2, 1.0, 1.0);
    EXPECT_EQ(b.face(1).VVT(1), c.face1);
    EXPECT_EQ(b.cur.SGNL(), c.face1 > 0 ? 1.0 : -1.0);
    EXPECT_NEAR(b.face(2).VVT(1), 102 + 0.1 * c.face1, 1e-12);
  }
  {
    SCOPED_TRACE("second system: its junction rows follow the first system's three");
    CouplingBlock b("VALVE", 3, 2, {{1, 2, 0}});
    b.couple_valve(1, 1, 1.0, 1.0);
    EXPECT_EQ(b.face(1).VVT(1), 40.0);
    EXPECT_EQ(b.face(4).VVT(1), 50.0);
    EXPECT_EQ(b.face(4).VLT(1), -5.0);
    EXPECT_EQ(b.cur.IROWL(), 4);
  }
  {
    SCOPED_TRACE("one cell: the left record sees face 2, the right record face 1");
    CouplingBlock b("VALVE", 1, 1, {{1, 2, 0}});
    b.couple_valve(1, 1, 1.0, -1.0);
    EXPECT_EQ(b.gen.BD(bd_row::VVT_CUR, 1), 20.0);
    EXPECT_EQ(b.gen.BD(bd_row::VVT_CUR, 2), -10.0);
  }
  {
    SCOPED_TRACE("three-phase: water onto the faces, rows 92, 55 and 58");
    CouplingBlock b("VALVE", 3, 1, {{1, 2, 0}}, true);
    b.couple_valve(1, 1, 1.0, -1.0);
    EXPECT_EQ(b.face(1).PHASE3->VWT(1), 0.5);
    EXPECT_EQ(b.face(4).PHASE3->VWT(1), 1.0);
    EXPECT_NEAR(b.face(3).PHASE3->VWT(1), 303 + 0.7 * 0.5 + 0.8 * 1.0, 1e-12);
    EXPECT_EQ(b.gen.BD(bd_row::VWT_CUR, 1), b.face(2).PHASE3->VWT(1));
    EXPECT_EQ(b.gen.BD(bd_row::VWT_CUR, 2), -b.face(3).PHASE3->VWT(1));
    EXPECT_EQ(b.gen.BD(bd_row::BACKFLOW_W_INFLOW, 1), 0.0);
    EXPECT_EQ(b.gen.BD(bd_row::BACKFLOW_W_TRANSPORT, 2), 0.0);
  }
}

// ---------------------------------------------------------------------------------------
// Identity: a uniform steady single-phase flow stays what it is.

constexpr double V0 = 1.5;  // [m/s]

/// Momentum stand-in for a uniform flow: every face predictor at its old velocity with no
/// response to the junctions, and each end's share of the junction rows: a unit diagonal
/// and its junction face's velocity turned into the junction's direction.
void uniform_flow_rows(SegmentContext& sx, END_STATE, END_STATE, END_STATE*) {
  PrepContext& cx = sx.PREP;
  CURCOMP_T& cur = cx.CURCOMP;
  CPTEL_T& c = cx.current();
  for (CPTFACE_T& f : c.FACES) {
    f.VVT(1) = f.VV(1);
    f.VLT(1) = f.VL(1);
    for (double& s : f.STCOEF) s = 0.0;
  }
  const struct {
    int32_t jn, jeq;
    double sgn;
    const CPTFACE_T& face;
  } ends[] = {{cur.JIDXL(), cur.IROWL(), cur.SGNL(), c.FACES(1)}, {cur.JIDXR(), cur.IROWR(), cur.SGNR(), c.FACES(c.NCELL + 1)}};
  for (const auto& e : ends) {
    if (e.jn == 0) continue;
    cx.GEN.AOV(e.jn, e.jn) += 1.0;
    cx.GEN.AOL(e.jn, e.jn) += 1.0;
    cx.GEN.DRV(e.jeq) += e.face.VV(1) * e.sgn;
    cx.GEN.DRL(e.jeq) += e.face.VL(1) * e.sgn;
  }
}

/// FILL - PIPE(4) - PIPE(4) - BREAK full of liquid at V0 (the second pipe joined right end
/// to right end when `reversed`, so that it carries -V0 on its own faces).
struct Uniform {
  explicit Uniform(bool reversed) {
    NetworkFixture net;
    net.void_fraction = 0.0;
    net.vl = V0;
    net.vv = V0;
    const int32_t f = net.fill(-2), a = net.pipe(4), b = net.pipe(4), k = net.brk();
    net.join(f, End::RIGHT, a, End::LEFT);
    if (reversed) {
      net.join(a, End::RIGHT, b, End::RIGHT);
      net.join(b, End::LEFT, k, End::LEFT);
      net.override(b, [](CPTEL_T& c) {
        for (CPTFACE_T& face : c.FACES) face.VL(1) = face.VL(2) = face.VV(1) = face.VV(2) = -V0;
      });
    } else {
      net.chain({a, b, k});
    }
    ok = p.build(net);
    p.routines.momentum = uniform_flow_rows;
    // The boundaries' end records as a uniform neighbour would leave them: the pipes' own
    // end states (the boundary initialisers are built elsewhere).
    for (const auto& [n, end] : {std::pair{a, 1}, std::pair{b, reversed ? 1 : 2}}) {
      p.h.rec.CPT.CURRENT = n;
      CPTEL_T& c = p.comp(n);
      const int32_t ic = end == 1 ? 0 : c.NCELL - 1;
      const int32_t if1 = end == 1 ? 0 : c.NCELL;
      const int32_t if2 = end == 1 ? 1 : c.NCELL - 1;
      components::END_STATE_FILL(end_state_column(p.gen(), c.JCOL(end)), ic, if1, if2, 1.0, 3, p.h.rec.CPT, false);
    }
  }
  /// One step: the end-state level shift of the time-step loop, then the preparation.
  void step() {
    GLB_T& glb = p.glb();
    glb.OITNO_PREV = glb.OITNO;
    glb.OITNO = 0;
    GEN_T& gen = p.gen();
    for (int32_t j = 1; j <= gen.BD.cols(); ++j) {
      gen.BD(bd_row::ALP_START, j) = gen.BD(bd_row::ALP_OLD, j);
      gen.BD(bd_row::ALP_OLD, j) = gen.BD(bd_row::ALP_NEW, j);
      gen.BD(bd_row::ROV_OLD, j) = gen.BD(bd_row::ROV_NEW, j);
      gen.BD(bd_row::ROL_OLD, j) = gen.BD(bd_row::ROL_NEW, j);
      gen.BD(bd_row::VLT_COPY, j) = gen.BD(bd_row::VLT_CUR, j);
      gen.BD(bd_row::VVT_COPY, j) = gen.BD(bd_row::VVT_CUR, j);
    }
    ASSERT_EQ(p.prep1d(), 0);
    ASSERT_EQ(p.step_failed, 0);
    glb.OITNO = 3;  // accepted after three outer iterations
  }
  PrepHarness p;
  bool ok = false;
};

TEST(UniformFlow, StaysAtItsVelocityOverThreeSteps) {
  for (const bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "second pipe joined right end to right end" : "pipes in a row");
    Uniform u(reversed);
    ASSERT_TRUE(u.ok);
    ASSERT_EQ(u.p.gen().SYSNJ(1), 1);
    if (reversed) {
      ASSERT_EQ(u.p.gen().VSI(u.p.comp(2).JCOL(2)), -1.0);
    }
    for (int step = 1; step <= 3; ++step) {
      SCOPED_TRACE("step " + std::to_string(step));
      u.step();
      EXPECT_DOUBLE_EQ(u.p.gen().DRV(1), V0);
      EXPECT_DOUBLE_EQ(u.p.gen().DRL(1), V0);
      for (const int32_t n : {2, 3}) {
        CPTEL_T& c = u.p.comp(n);
        const double v = reversed && n == 3 ? -V0 : V0;
        for (int32_t k = 1; k <= c.NCELL + 1; ++k) {
          EXPECT_DOUBLE_EQ(c.FACES(k).VLT(1), v) << "component " << n << ", face " << k;
          EXPECT_DOUBLE_EQ(c.FACES(k).VVT(1), v) << "component " << n << ", face " << k;
          EXPECT_TRUE(std::isfinite(c.FACES(k).VM(1)));
          EXPECT_NEAR(c.FACES(k).VM(1), v, 1e-12) << "the liquid's mass flux over its density";
        }
        EXPECT_EQ(c.FLOWDT(), 0.0) << "component " << n << ": as much leaves as enters";
      }
    }
  }
}

}  // namespace
}  // namespace vtd::prep
