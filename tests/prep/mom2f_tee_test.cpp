// Two-field momentum of a TEE or SEPAR called directly on a hand-set record: the
// separator's upwind rule, the side-branch inflow and its entries in the junction
// systems, the one property evaluation of the junction cell, and an end on a FILL or BREAK
// (no junction variable) eliminated into the junction rows.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "prep/mom2f.h"
#include "prep_harness.h"

namespace vtd::prep {
namespace {

using test::End;
using test::NetworkFixture;

constexpr int32_t TEE = 3;
constexpr double DX = 10.0;

/// FILL - PIPE - TEE, the TEE's right and side ends on PIPE - BREAK, built without the
/// initialisation: the TEE (component 3) set by hand as the segment preparation leaves it.
struct HandTee {
  explicit HandTee(const char* type = "TEE  ") {
    NetworkFixture net;
    const int32_t f = net.fill(-2), a = net.pipe(1), t = net.tee(), b = net.pipe(1), c = net.pipe(1);
    const int32_t b1 = net.brk(), b2 = net.brk();
    net.join(f, End::RIGHT, a, End::LEFT);
    net.join(a, End::RIGHT, t, End::LEFT);
    net.join(t, End::RIGHT, b, End::LEFT);
    net.join(t, End::SIDE, c, End::LEFT);
    net.join(b, End::RIGHT, b1, End::LEFT);
    net.join(c, End::RIGHT, b2, End::LEFT);
    net.build(*rec);
    messages.bind(rec->GLB);
    GLB_T& glb = rec->GLB;
    glb.DELT = glb.DELT_PREV = 0.5;
    glb.SIM_MODE = 1;
    rec->CPT.CURRENT = TEE;
    CPTEL_T& tee = comp();
    tee.CTYPE.assign(type);
    CPTCELL_T& cell = tee.CELLS(1);
    cell.ROV(1) = 40.0;
    cell.ROL(1) = 800.0;
    for (int32_t k = 1; k <= 3; ++k) {
      CPTFACE_T& fc = tee.FACES(k);
      fc.VLT(2) = fc.VL(1);
      fc.VVT(2) = fc.VV(1);
      fc.FWALL = fc.FWANN = 0.005;
    }
    CURCOMP_T& cur = rec->CURCOMP;
    cur.ICELL1() = 1;
    cur.JCELLC() = 1;
    cur.JFSIDE() = 3;
    cur.JIDXL() = cur.IROWL() = 1;
    cur.JIDXR() = cur.IROWR() = 2;
    cur.JIDXS() = cur.IROWS() = 3;
    cur.KENDL() = cur.KENDR() = cur.KENDS() = 1;
    cur.SGNL() = cur.SGNR() = cur.SGNS() = 1.0;
    const double area = tee.FACES(1).FA;
    for (Farr<double, END_STATE_ROWS>* e : {&esl, &esr, &ess}) {
      Farr<double, END_STATE_ROWS>& es = *e;
      es(bd_row::DX) = DX;
      es(bd_row::VOL) = area * DX;
      es(bd_row::ALP_OLD) = es(bd_row::ALP_NEW) = es(bd_row::ALP_START) = 0.45;
      es(bd_row::ROV_NEW) = 41.0;
      es(bd_row::ROL_NEW) = 800.0;
      es(bd_row::P_NEW) = 50e5;
      es(bd_row::SIG) = 0.02;
      es(bd_row::VISV) = 1.2e-5;
      es(bd_row::VISL) = 1e-3;
      es(bd_row::VLT_COPY) = 1.0;
      es(bd_row::VVT_COPY) = 3.0;
    }
    esl(bd_row::P_NEW) = 50.02e5;
    ess(bd_row::P_NEW) = 49.99e5;
    GEN_T& gen = rec->GEN;
    for (Fmat<double>* m : {&gen.AOV, &gen.AOL}) std::fill(m->data(), m->data() + m->rows() * m->cols(), 99.0);
  }
  void run(int32_t njs = 3) {
    status::clear();
    PrepContext cx{rec->CURCOMP, rec->GLB, rec->GEN, rec->TAB, rec->CPT, step_limit, routines};
    SegmentContext sx{cx};
    MOM2F_TEE(sx, view(esl), view(esr), view(ess), njs, 1, props);
    step_failed = cx.STEP_FAILED;
  }
  static END_STATE view(Farr<double, END_STATE_ROWS>& e) { return END_STATE(e.data(), END_STATE_ROWS); }
  CPTEL_T& comp() { return rec->CPT.CPTEL(TEE); }
  CURCOMP_T& cur() { return rec->CURCOMP; }
  GEN_T& gen() { return rec->GEN; }
  /// Everything the routine writes for junction j: its matrix row, right-hand sides and
  /// coupling coefficients.
  std::vector<double> junction(int32_t j) {
    const GEN_T& g = gen();
    return {g.AOV(j, 1), g.AOL(j, 1), g.AOV(j, 2), g.AOL(j, 2), g.AOV(j, 3), g.AOL(j, 3), g.DRV(j), g.DRL(j),
            g.OD(1, j),  g.OD(2, j),  g.OD(3, j),  g.OD(4, j)};
  }

  std::unique_ptr<INSTANCE_RECORD> rec = std::make_unique<INSTANCE_RECORD>();
  test::AnalyticProperties props;
  test::MessageCapture messages;
  test::ScriptedPrepRoutines routines;
  int32_t step_limit = 0;
  int32_t step_failed = 0;
  Farr<double, END_STATE_ROWS> esl{}, esr{}, ess{};
};

// The side face of either has nothing behind it that moves along the branch; a SEPAR's
// right face draws from the vessel at rest too, a TEE's carries the left face's flow on.
// A SEPAR's outlets (right and side) draw from the vessel, where the inlet's fluid is at
// rest: their rows do not couple to the vessel's other faces, which a TEE's rows do.
TEST(Mom2fTee, SeparDiffersFromTeeOnlyInTheInsideUpwindTermOfTheRightFace) {
  // Entries of junction(): the face's own diagonal and right-hand sides, and (9 to 12) its
  // coefficients on the inside faces, which couple it to the others through the cell.
  const std::vector<std::size_t> own[2] = {{2, 3, 6, 7}, {4, 5, 6, 7}};
  std::vector<double> side_rows[2];
  for (const bool left_predictors_zero : {false, true}) {
    SCOPED_TRACE(left_predictors_zero ? "left face predictors 0" : "left face predictors as the state");
    HandTee tee("TEE  "), separ("SEPAR");
    for (HandTee* h : {&tee, &separ}) {
      if (left_predictors_zero) h->comp().FACES(1).VVT(2) = h->comp().FACES(1).VLT(2) = 0.0;
      h->run();
      ASSERT_EQ(status::code(), 0);
      ASSERT_EQ(h->step_failed, 0);
    }
    EXPECT_EQ(tee.junction(1), separ.junction(1)) << "the left face is formed alike";
    side_rows[left_predictors_zero ? 1 : 0] = tee.junction(3);
    for (const int32_t j : {2, 3}) {
      SCOPED_TRACE(j == 2 ? "right face" : "side face");
      const std::vector<double> t = tee.junction(j), s = separ.junction(j);
      // The side face has nothing behind it in either; the right face's inside predictor
      // counts as 0 in the SEPAR only.
      if (left_predictors_zero || j == 3) {
        for (const std::size_t e : own[j - 2]) EXPECT_EQ(t[e], s[e]) << "entry " << e + 1;
      } else {
        EXPECT_NE(t[6], s[6]) << "right face: the inside predictor counts as 0";
      }
      for (std::size_t e = 8; e < 12; ++e) EXPECT_EQ(s[e], 0.0) << "SEPAR entry " << e + 1;
      EXPECT_NE(t[9], 0.0) << "the TEE's face carries the left face's gas on";
      EXPECT_NE(t[0], s[0]) << "the TEE's face is coupled to the left face, the SEPAR's is not";
    }
    for (int32_t k = 1; k <= 3; ++k) EXPECT_EQ(tee.comp().FACES(k).STCOEF(1), 1.0) << "no sweep at a junction face";
  }
  EXPECT_EQ(side_rows[0], side_rows[1]) << "the main line's flow does not reach the side face's row";
}

TEST(Mom2fTee, SideInflowIntoTheMainLine) {
  struct Case {
    const char* name;
    double ratio;
    double right_velocity;  ///< VL, VV and their predictors of the right main face
    bool inflow_at_left;
  };
  const Case cases[] = {
      {"no side inflow ratios", 0.0, -1.0, false},
      {"right face carries flow away from the junction cell", 0.5, 1.0, false},
      {"right face flowing towards the junction cell", 0.5, -1.0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same state without side inflow ratios, for the left face's row.
    HandTee h, twin;
    for (HandTee* x : {&h, &twin}) {
      CPTFACE_T& right = x->comp().FACES(2);
      right.VL(1) = right.VL(2) = right.VLT(2) = c.right_velocity;
      right.VV(1) = right.VV(2) = right.VVT(2) = 3.0 * c.right_velocity;
      const double ratio = x == &h ? c.ratio : 0.0;
      x->cur().BMTV1() = x->cur().BMTL1() = x->cur().BMTV2() = x->cur().BMTL2() = ratio;
      x->run();
      ASSERT_EQ(status::code(), 0);
      ASSERT_EQ(x->step_failed, 0);
    }
    const CPTFACE_T& right = h.comp().FACES(2);
    // The ratios come back scaled by dtr = r DELT of their main face (r = 2 / (DX + DX)).
    const double dtr = 2.0 / (DX + h.comp().CELLS(1).DX) * h.rec->GLB.DELT;
    EXPECT_DOUBLE_EQ(h.cur().BMTV1(), c.ratio * dtr);
    EXPECT_DOUBLE_EQ(h.cur().BMTL2(), c.ratio * dtr);
    // Step 8 assigns the inflow entries (0.0 without inflow), the cross coupling then
    // subtracts from them; an entry nothing assigns keeps what was there.
    GEN_T& gen = h.gen();
    const double wg = c.inflow_at_left ? right.VVT(2) : 0.0, wl = c.inflow_at_left ? right.VLT(2) : 0.0;
    EXPECT_DOUBLE_EQ(gen.AOV(1, 3), -h.cur().BMTV1() * wg - gen.OD(2, 1));
    EXPECT_DOUBLE_EQ(gen.AOL(1, 3), -h.cur().BMTL1() * wl - gen.OD(4, 1));
    EXPECT_DOUBLE_EQ(gen.AOV(1, 2), 99.0 - gen.OD(2, 1));
    if (c.inflow_at_left) {
      EXPECT_NE(h.junction(1), twin.junction(1)) << "inflow reaches the left face's row";
      EXPECT_NE(gen.AOV(1, 3), -gen.OD(2, 1));
    } else {
      EXPECT_EQ(h.junction(1), twin.junction(1)) << "no inflow at the left face";
    }
  }
}

TEST(Mom2fTee, OnePropertyEvaluationOfTheJunctionCell) {
  for (const bool side_closed : {false, true}) {
    SCOPED_TRACE(side_closed ? "closed side face" : "open side face");
    HandTee h;
    CPTFACE_T& side = h.comp().FACES(3);
    if (side_closed) side.FA = 0.0;
    h.run();
    ASSERT_EQ(status::code(), 0);
    EXPECT_EQ(h.props.cell_calls, 1);
    if (!side_closed) continue;
    GEN_T& gen = h.gen();
    EXPECT_EQ(gen.AOV(3, 3), 1.0);
    EXPECT_EQ(gen.AOL(3, 3), 1.0);
    EXPECT_EQ(gen.DRV(3), side.VV(1));
    EXPECT_EQ(gen.DRL(3), side.VL(1));
    for (int32_t r = 1; r <= 4; ++r) EXPECT_EQ(gen.OD(r, 3), 0.0);
    EXPECT_EQ(gen.AOV(3, 1), 99.0) << "nothing subtracted: the closed face couples to nothing";
  }
}

/// The right end of the hand-set tee put on a FILL (code 0) or BREAK (code 2): no junction
/// variable, and the right face with its old velocities.
void right_end_on_boundary(HandTee& h, int32_t code) {
  h.cur().JIDXR() = 0;
  h.cur().IROWR() = 0;
  h.cur().KENDR() = code;
  CPTFACE_T& right = h.comp().FACES(2);
  right.VL(1) = 0.4;
  right.VV(1) = 2.5;
}

// The same tee with its right end on a junction and on a boundary. The right face's
// velocity, v = VVT(1) + STCOEF(1) v_left + STCOEF(3) v_side (liquid: VLT(1), STCOEF(4),
// STCOEF(6)), goes into the rows of the left and side junctions where the junction version
// has the right junction's column: every other entry of those rows is the junction
// version's, row and column 2 are never touched. A FILL gives its velocity and no
// response; a BREAK's face responds alike to both other faces of the junction cell.
TEST(Mom2fTee, AnEndOnAFillOrBreakIsEliminatedIntoTheJunctionRowsAndTouchesNoIndexZero) {
  for (const int32_t code : {0, 2}) {
    SCOPED_TRACE(code == 0 ? "FILL" : "BREAK");
    HandTee full, h;
    for (HandTee* x : {&full, &h}) {
      CPTFACE_T& right = x->comp().FACES(2);
      right.VL(1) = 0.4;
      right.VV(1) = 2.5;
    }
    right_end_on_boundary(h, code);
    full.run();
    h.run();
    ASSERT_EQ(status::code(), 0);
    ASSERT_EQ(h.step_failed, 0);
    const CPTFACE_T& right = h.comp().FACES(2);
    const double dg = right.VVT(1), dl = right.VLT(1);
    const double eg[4] = {0.0, right.STCOEF(1), right.STCOEF(2), right.STCOEF(3)};
    const double el[4] = {0.0, right.STCOEF(4), right.STCOEF(5), right.STCOEF(6)};
    EXPECT_EQ(eg[2], 0.0);
    EXPECT_EQ(el[2], 0.0);
    if (code == 0) {
      EXPECT_EQ(dg, 2.5) << "the FILL's velocity";
      EXPECT_EQ(dl, 0.4);
      for (const double s : right.STCOEF) EXPECT_EQ(s, 0.0);
    } else {
      EXPECT_NE(eg[1], 0.0) << "the BREAK's face responds to the junctions";
      EXPECT_NE(el[1], 0.0);
      EXPECT_DOUBLE_EQ(eg[1], eg[3]);
      EXPECT_DOUBLE_EQ(el[1], el[3]);
    }
    GEN_T& g = h.gen();
    GEN_T& f = full.gen();
    for (const int32_t x : {1, 3}) {
      SCOPED_TRACE("row " + std::to_string(x));
      // The coupling of row x to the faces inside the junction cell, as the junction
      // version subtracted it for the right junction (the matrices start at 99).
      const double cg = 99.0 - f.AOV(x, 2), cl = 99.0 - f.AOL(x, 2);
      EXPECT_NEAR(g.DRV(x), f.DRV(x) + cg * dg, 1e-12 * (1.0 + std::fabs(f.DRV(x))));
      EXPECT_NEAR(g.DRL(x), f.DRL(x) + cl * dl, 1e-12 * (1.0 + std::fabs(f.DRL(x))));
      for (const int32_t y : {1, 3}) {
        EXPECT_NEAR(g.AOV(x, y), f.AOV(x, y) - cg * eg[y], 1e-12 * (1.0 + std::fabs(f.AOV(x, y))));
        EXPECT_NEAR(g.AOL(x, y), f.AOL(x, y) - cl * el[y], 1e-12 * (1.0 + std::fabs(f.AOL(x, y))));
      }
    }
    for (int32_t c = 1; c <= 3; ++c) {
      EXPECT_EQ(g.AOV(2, c), 99.0) << "row 2, column " << c;
      EXPECT_EQ(g.AOV(c, 2), 99.0) << "column 2, row " << c;
      EXPECT_EQ(g.AOL(2, c), 99.0) << "row 2, column " << c;
    }
  }
}

// The outer iteration adds the side-branch ratios to the main faces' velocities as the
// momentum routine leaves them, so they must leave it scaled by DELT / dx (a velocity change
// of the step) wherever they are not zero. With the side on a FILL they were left unscaled:
// a velocity squared added to a velocity, which turned the main flow of a tee fed from its
// side around in a step of 1 ms, far from any pressure that could.
TEST(Mom2fTee, RatiosLeaveScaledOrZeroWhateverTheEndsAreOn) {
  struct Case {
    const char* name;
    bool side_on_fill, right_on_fill;
    bool left_scaled, right_scaled;  // else zero
  };
  const Case cases[] = {
      {"side on a junction", false, false, true, true},
      {"side on a FILL", true, false, true, true},
      {"right end on a FILL: its face keeps the FILL's velocity", false, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HandTee h;
    CURCOMP_T& cur = h.cur();
    if (c.side_on_fill) {
      cur.JIDXS() = cur.IROWS() = 0;
      cur.KENDS() = 0;
    }
    if (c.right_on_fill) right_end_on_boundary(h, 0);
    cur.BMTV1() = cur.BMTL1() = cur.BMTV2() = cur.BMTL2() = 0.5;
    h.run();
    ASSERT_EQ(status::code(), 0);
    ASSERT_EQ(h.step_failed, 0);
    const double dtr = 2.0 / (DX + h.comp().CELLS(1).DX) * h.rec->GLB.DELT;
    const double left = c.left_scaled ? 0.5 * dtr : 0.0, right = c.right_scaled ? 0.5 * dtr : 0.0;
    EXPECT_DOUBLE_EQ(cur.BMTV1(), left);
    EXPECT_DOUBLE_EQ(cur.BMTL1(), left);
    EXPECT_DOUBLE_EQ(cur.BMTV2(), right);
    EXPECT_DOUBLE_EQ(cur.BMTL2(), right);
  }
}

}  // namespace
}  // namespace vtd::prep
