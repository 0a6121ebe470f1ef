// Side backflow ratios of a tee or separator and the backflow terms of its main-end
// records, against hand calculations.
#include <gtest/gtest.h>

#include "components/junction_backflow.h"
#include "end_state.h"
#include "fvec.h"

namespace vtd::components {
namespace {

constexpr double SENTINEL = -777.0;

/// A tee or separator record with ncmain main-line cells, the side branch at cell k and
/// nside cells behind the side cell, and three end records (left, right, side) filled
/// with a sentinel, orientation signs +1 (left) and -1 (right).
struct Junction {
  Junction(int32_t nphase, int32_t ncmain = 1, int32_t k = 1, int32_t nside = 0) : records(END_STATE_ROWS, 3) {
    glb.THREE_PHASE = nphase == 3 ? 1 : 0;
    const int32_t ncell = ncmain + 1 + nside;
    c.NCELL = c.NCELLA = ncell;
    c.NCMAIN() = ncmain;
    c.JCELL3() = k;
    c.NCSIDE() = nside;
    c.CTYPE.assign("TEE  ");
    c.PHASE3.allocate();  // also in two-phase runs, to see that nothing touches it
    EXPECT_EQ(CPT_CELL_ALLOC(ncell, c, 3), 0);
    c.PHASE3->BFW1() = c.PHASE3->BFW2() = SENTINEL;
    c.BFL1() = c.BFL2() = c.BFV1() = c.BFV2() = SENTINEL;
    records.fill(SENTINEL);
    left()(bd_row::SIGN) = 1.0;
    right()(bd_row::SIGN) = -1.0;
    side()(bd_row::SIGN) = 1.0;
    // Side donor beyond the side end.
    side()(bd_row::ARL_NEW) = 600.0;
    side()(bd_row::ARV_NEW) = 20.0;
    side()(bd_row::ARW_NEW) = 900.0;
    for (CPTFACE_T& f : c.FACES) f.FA = 0.04;
    CPTCELL_T& j = c.CELLS(k);
    j.ARL(2) = 400.0;
    j.ARV(2) = 4.0;
    j.PHASE3->ARW(2) = 300.0;
    // Backflow of every phase through the side face into the junction cell.
    CPTFACE_T& s = fs();
    s.FA = 0.02;
    velocities(s, -1.0, -0.5, -2.0, -1.5);
    water(s, -0.4, -0.3);
  }
  END_STATE left() { return records.column_span(1); }
  END_STATE right() { return records.column_span(2); }
  END_STATE side() { return records.column_span(3); }
  CPTFACE_T& fl() { return c.FACES(c.JCELL3()); }
  CPTFACE_T& fr() { return c.FACES(c.JCELL3() + 1); }
  CPTFACE_T& fs() { return c.FACES(c.NCMAIN() + 2); }
  static void velocities(CPTFACE_T& f, double vl, double vlt, double vv, double vvt) {
    f.VL(2) = vl;
    f.VLT(1) = vlt;
    f.VV(2) = vv;
    f.VVT(1) = vvt;
  }
  static void water(CPTFACE_T& f, double vw, double vwt) {
    f.PHASE3->VW(2) = vw;
    f.PHASE3->VWT(1) = vwt;
  }
  void run() { JUNCTION_BACKFLOW_COEF(left(), right(), side(), glb, c); }

  GLB_T glb;
  CPTEL_T c;
  Fmat<double> records;
};

TEST(JunctionBackflow, GasCapAtTheLeftFace) {
  // Outflow to the left through face 1; the side liquid and gas donors 600 and 20 over
  // side area 0.02: left liquid ratio 600 x 0.02 / (400 x 0.04) = 0.75, gas 20 x 0.02 /
  // (4 x 0.04) = 2.5 before the cap.
  struct Case {
    double vv_right;  // gas velocity of the right face
    double bfv1;
    const char* source;
  };
  const Case cases[] = {
      {1.0, 2.125, "right face carrying gas out: q = 1 x 0.05 / 0.04 = 1.25, cap (-3 - 1.25) / -2 = 2.125"},
      {-0.5, 1.5, "right face not carrying gas out: q = 0, cap -3 / -2 = 1.5"},
  };
  for (const Case& k : cases) {
    Junction t(2);
    t.fr().FA = 0.05;
    Junction::velocities(t.fl(), -0.3, -0.2, -3.0, -2.5);
    Junction::velocities(t.fr(), 0.6, 0.4, k.vv_right, 0.8);
    t.run();
    EXPECT_DOUBLE_EQ(t.c.BFL1(), 0.75) << k.source;
    EXPECT_DOUBLE_EQ(t.c.BFV1(), k.bfv1) << k.source;
  }
}

TEST(JunctionBackflow, RatiosAtTheRightFace) {
  // Outflow to the right through face 2 (area 0.05): liquid 600 x 0.02 / (400 x 0.05) =
  // 0.6; gas 20 x 0.02 / (4 x 0.05) = 2 capped by (p - 1) / -2 with p = -3 x 0.04 / 0.05
  // = -2.4 (left face carrying gas out too): 1.7; with the left face not carrying gas
  // out, p = 0 and the cap is 0.5.
  struct Case {
    double vv_left;
    double bfv2;
  };
  for (const Case& k : {Case{-3.0, 1.7}, Case{2.0, 0.5}}) {
    Junction t(2);
    t.fr().FA = 0.05;
    Junction::velocities(t.fl(), 0.5, 0.3, k.vv_left, 1.2);
    Junction::velocities(t.fr(), 0.6, 0.4, 1.0, 0.8);
    t.run();
    EXPECT_DOUBLE_EQ(t.c.BFL2(), 0.6);
    EXPECT_DOUBLE_EQ(t.c.BFV2(), k.bfv2);
    EXPECT_EQ(t.c.BFL1(), 0.0) << "no outflow to the left";
  }
}

TEST(JunctionBackflow, EndTermsLeftAndRight) {
  // Left record (sign +1): the flow goes on through the right face, whose velocities are
  // not positive: inflow term t = ratio x side predictor, transport a x t x h with a the
  // right face's predictor.
  {
    Junction t(2);
    Junction::velocities(t.fl(), -0.3, -0.2, -3.0, -2.5);
    Junction::velocities(t.fr(), -0.1, -0.05, -0.5, -0.4);
    t.run();
    EXPECT_DOUBLE_EQ(t.c.BFL1(), 0.75);
    EXPECT_DOUBLE_EQ(t.c.BFV1(), 1.5);
    EXPECT_DOUBLE_EQ(t.left()(bd_row::BACKFLOW_L_INFLOW), 0.75 * -0.5);
    EXPECT_DOUBLE_EQ(t.left()(bd_row::BACKFLOW_L_TRANSPORT), -0.05 * (0.75 * -0.5));
    EXPECT_DOUBLE_EQ(t.left()(bd_row::BACKFLOW_V_INFLOW), 1.5 * -1.5);
    EXPECT_DOUBLE_EQ(t.left()(bd_row::BACKFLOW_V_TRANSPORT), -0.4 * (1.5 * -1.5)) << "no side term at the left end";
    // The right record: no outflow to the right, so t = 0 and its terms are 0, but its
    // inflow rows keep what they held where the left face does not carry the flow on.
    EXPECT_EQ(t.right()(bd_row::BACKFLOW_L_INFLOW), SENTINEL);
    EXPECT_EQ(t.right()(bd_row::BACKFLOW_L_TRANSPORT), 0.0);
    EXPECT_EQ(t.right()(bd_row::BACKFLOW_V_TRANSPORT), 0.0);
  }
  // Right record (sign -1): the flow goes on through the left face, whose velocities are
  // not negative; the gas transport term adds the side predictor velocity, the liquid
  // one does not.
  {
    Junction t(2);
    t.fr().FA = 0.05;
    Junction::velocities(t.fl(), 0.5, 0.3, 2.0, 1.2);
    Junction::velocities(t.fr(), 0.6, 0.4, 1.0, 0.8);
    t.run();
    const double tl = 0.6 * -0.5, tv = 0.5 * -1.5;
    EXPECT_DOUBLE_EQ(t.right()(bd_row::BACKFLOW_L_INFLOW), tl);
    EXPECT_DOUBLE_EQ(t.right()(bd_row::BACKFLOW_L_TRANSPORT), 0.3 * tl * -1.0);
    EXPECT_DOUBLE_EQ(t.right()(bd_row::BACKFLOW_V_INFLOW), tv);
    EXPECT_DOUBLE_EQ(t.right()(bd_row::BACKFLOW_V_TRANSPORT), (1.2 + -1.5) * tv * -1.0);
    // Left record: no outflow to the left; the right face carries outflow, so its
    // inflow rows keep their value, its transport rows are 0.
    EXPECT_EQ(t.left()(bd_row::BACKFLOW_L_INFLOW), SENTINEL);
    EXPECT_EQ(t.left()(bd_row::BACKFLOW_V_INFLOW), SENTINEL);
    EXPECT_EQ(t.left()(bd_row::BACKFLOW_L_TRANSPORT), 0.0);
    EXPECT_EQ(t.left()(bd_row::BACKFLOW_V_TRANSPORT), 0.0);
  }
}

TEST(JunctionBackflow, NoSideBackflowGivesNothing) {
  // Each way a phase's side flow fails to enter: new velocity or predictor not negative.
  struct Case {
    double vl, vlt, vv, vvt;
    const char* what;
  };
  const Case cases[] = {
      {0.0, -0.5, 0.0, -1.5, "new velocities zero"},
      {-1.0, 0.1, -2.0, 0.2, "predictors positive"},
  };
  for (const Case& k : cases) {
    Junction t(2);
    Junction::velocities(t.fs(), k.vl, k.vlt, k.vv, k.vvt);
    Junction::velocities(t.fl(), -0.3, -0.2, -3.0, -2.5);
    Junction::velocities(t.fr(), -0.1, -0.05, -0.5, -0.4);
    t.run();
    EXPECT_EQ(t.c.BFL1(), 0.0) << k.what;
    EXPECT_EQ(t.c.BFV1(), 0.0) << k.what;
    EXPECT_EQ(t.c.BFL2(), 0.0) << k.what;
    EXPECT_EQ(t.c.BFV2(), 0.0) << k.what;
    for (const int32_t row : {bd_row::BACKFLOW_L_INFLOW, bd_row::BACKFLOW_V_INFLOW, bd_row::BACKFLOW_L_TRANSPORT,
                              bd_row::BACKFLOW_V_TRANSPORT})
      EXPECT_EQ(t.left()(row), 0.0) << k.what << ", row " << row;
    EXPECT_EQ(t.right()(bd_row::BACKFLOW_V_TRANSPORT), 0.0) << k.what << ": t = 0 cancels the side term";
  }
}

TEST(JunctionBackflow, MainFaceWithoutArea) {
  for (const int32_t nphase : {2, 3}) {
    Junction t(nphase);
    t.fl().FA = 0.99e-8;
    Junction::velocities(t.fl(), -0.3, -0.2, -3.0, -2.5);
    Junction::velocities(t.fr(), -0.1, -0.05, -0.5, -0.4);
    Junction::water(t.fl(), -0.2, -0.1);
    Junction::water(t.fr(), -0.2, -0.1);
    t.run();
    EXPECT_EQ(t.c.BFL1(), 0.0);
    EXPECT_EQ(t.c.BFV1(), 0.0);
    if (nphase == 3) {
      EXPECT_EQ(t.c.PHASE3->BFW1(), 0.0);
    }
  }
}

TEST(JunctionBackflow, WaterInThreePhaseRunsOnly) {
  // Water donor 900 over 0.02 against the junction cell's 300 over 0.04: 1.5 at the
  // left face (water leaving to the left); at the right end (sign -1) through the left
  // face with predictor 0.1: transport (0.1 + side predictor -0.3) x t x h.
  {
    Junction t(3);
    Junction::velocities(t.fl(), -0.3, -0.2, -3.0, -2.5);
    Junction::velocities(t.fr(), -0.1, -0.05, -0.5, -0.4);
    Junction::water(t.fl(), -0.2, -0.1);
    Junction::water(t.fr(), -0.2, -0.15);
    t.run();
    EXPECT_DOUBLE_EQ(t.c.PHASE3->BFW1(), 1.5);
    EXPECT_EQ(t.c.PHASE3->BFW2(), 0.0);
    EXPECT_DOUBLE_EQ(t.left()(bd_row::BACKFLOW_W_INFLOW), 1.5 * -0.3);
    EXPECT_DOUBLE_EQ(t.left()(bd_row::BACKFLOW_W_TRANSPORT), -0.15 * (1.5 * -0.3));
  }
  {
    Junction t(3);
    Junction::velocities(t.fl(), 0.5, 0.3, 2.0, 1.2);
    Junction::velocities(t.fr(), 0.6, 0.4, 1.0, 0.8);
    Junction::water(t.fl(), 0.2, 0.1);
    Junction::water(t.fr(), 0.3, 0.2);
    t.run();
    EXPECT_DOUBLE_EQ(t.c.PHASE3->BFW2(), 1.5);
    const double tw = 1.5 * -0.3;
    EXPECT_DOUBLE_EQ(t.right()(bd_row::BACKFLOW_W_INFLOW), tw);
    EXPECT_DOUBLE_EQ(t.right()(bd_row::BACKFLOW_W_TRANSPORT), (0.1 + -0.3) * tw * -1.0);
  }
  // Two-phase: the water ratios and rows 55 and 58 stay as they were.
  {
    Junction t(2);
    Junction::velocities(t.fl(), -0.3, -0.2, -3.0, -2.5);
    Junction::velocities(t.fr(), -0.1, -0.05, -0.5, -0.4);
    Junction::water(t.fl(), -0.2, -0.1);
    t.run();
    EXPECT_EQ(t.c.PHASE3->BFW1(), SENTINEL);
    EXPECT_EQ(t.c.PHASE3->BFW2(), SENTINEL);
    for (const END_STATE es : {t.left(), t.right()}) {
      EXPECT_EQ(es(bd_row::BACKFLOW_W_INFLOW), SENTINEL);
      EXPECT_EQ(es(bd_row::BACKFLOW_W_TRANSPORT), SENTINEL);
    }
  }
}

TEST(JunctionBackflow, SideDonorAndEndRecordsOfALongerMainLine) {
  // Main line of three cells with the side branch at cell 2 and one branch cell behind
  // the side cell: the donor is that cell (cell 5), and no end record is written.
  Junction t(2, 3, 2, 1);
  CPTCELL_T& donor = t.c.CELLS(5);
  donor.ARL(2) = 200.0;
  donor.ARV(2) = 8.0;
  Junction::velocities(t.fl(), -0.3, -0.2, -3.0, -2.5);
  Junction::velocities(t.fr(), -0.1, -0.05, -0.5, -0.4);
  t.run();
  EXPECT_DOUBLE_EQ(t.c.BFL1(), 200.0 * 0.02 / (400.0 * 0.04));
  EXPECT_DOUBLE_EQ(t.c.BFV1(), 1.0) << "8 x 0.02 / (4 x 0.04) = 1, below the cap -3 / -2 = 1.5";
  for (int32_t row = 1; row <= END_STATE_ROWS; ++row) {
    if (row == bd_row::SIGN) continue;
    ASSERT_EQ(t.left()(row), SENTINEL) << "row " << row;
    ASSERT_EQ(t.right()(row), SENTINEL) << "row " << row;
  }
}

}  // namespace
}  // namespace vtd::components
