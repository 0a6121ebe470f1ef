// Tee and separator initialisation: end columns and end codes, the side cell, the
// adiabatic marking, the junction-cell velocities in the side record, the flow-volume
// ratios, the ends on a FILL or BREAK (no warning: they flow), and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "branch_network.h"
#include "components/junction_geometry.h"
#include "end_state.h"

namespace vtd::components {
namespace {

using test_branch::Built;
using test_branch::End;
using test_branch::NetworkFixture;

const char* const TYPES[] = {"TEE  ", "SEPAR"};

int32_t branch(NetworkFixture& net, const std::string& type, int32_t ncells = 2) {
  if (ncells != 2) return net.other(type, ncells);
  return type == "TEE  " ? net.tee() : net.separ();
}

/// Any message of the build about an end on a FILL or BREAK: such ends take part in the
/// step like a pipe's, so the build has nothing to say about them.
constexpr const char* END_NOTICE = "end: flow through this end";

/// FILL1 - T.left; FILL2 - A - T.side; T.right - B - BREAK. In solution order A, T, B:
/// T's left end meets a FILL, its right end a later pipe, its side end an earlier one.
struct FillLaterEarlier {
  FillLaterEarlier(const std::string& type, int32_t nphase, int32_t ncells = 2) : net(nphase) {
    f1 = net.fill(nphase == 3 ? -8 : -2);
    f2 = net.fill(nphase == 3 ? -8 : -2);
    k = net.brk();
    a = net.pipe(2);
    t = branch(net, type, ncells);
    b = net.pipe(2);
    net.join(f1, End::RIGHT, t, End::LEFT);  // junction 1
    net.join(f2, End::RIGHT, a, End::LEFT);  // 2
    net.join(a, End::RIGHT, t, End::SIDE);   // 3
    net.join(t, End::RIGHT, b, End::LEFT);   // 4
    net.join(b, End::RIGHT, k, End::LEFT);   // 5
  }
  NetworkFixture net;
  int32_t f1 = 0, f2 = 0, k = 0, a = 0, t = 0, b = 0;
};

/// FILL - A - T.left; T.right - BREAK1; T.side - B - BREAK2: left an earlier pipe, right
/// a BREAK, side a later pipe.
struct EarlierBreakLater {
  EarlierBreakLater(const std::string& type, int32_t nphase) : net(nphase) {
    f = net.fill(nphase == 3 ? -8 : -2);
    k1 = net.brk();
    k2 = net.brk();
    a = net.pipe(2);
    t = branch(net, type);
    b = net.pipe(2);
    net.join(f, End::RIGHT, a, End::LEFT);   // 1
    net.join(a, End::RIGHT, t, End::LEFT);   // 2
    net.join(t, End::RIGHT, k1, End::LEFT);  // 3
    net.join(t, End::SIDE, b, End::LEFT);    // 4
    net.join(b, End::RIGHT, k2, End::LEFT);  // 5
  }
  NetworkFixture net;
  int32_t f = 0, k1 = 0, k2 = 0, a = 0, t = 0, b = 0;
};

TEST(InitTee, ColumnsEndCodesAndJunctionEntries) {
  for (const char* type : TYPES)
    for (const int32_t nphase : {2, 3}) {
      SCOPED_TRACE(std::string(type) + (nphase == 3 ? " three-phase" : " two-phase"));
      {
        FillLaterEarlier n(type, nphase);
        Built b(n.net);
        ASSERT_EQ(b.icomp(), 0);
        const CPTEL_T& t = b.comp(n.t);
        // Rows of GEN.JUN in component order list the junctions as 1, 2, 5, 3, 4; each
        // takes the column of its rank among the numbers.
        EXPECT_EQ(t.JCOL(1), 1);
        EXPECT_EQ(t.JCOL(2), 4);
        EXPECT_EQ(t.JCOL3(), 3);
        EXPECT_EQ(t.IENDT(1), 0) << "FILL";
        EXPECT_EQ(t.IENDT(2), 1) << "later pipe";
        EXPECT_EQ(t.IENDT(3), -1) << "earlier pipe";
        // T is the second non-boundary component: its entries, renumbered, are (0, 2, 1).
        EXPECT_EQ(b.iou(1, 2), 0);
        EXPECT_EQ(b.iou(2, 2), 2);
        EXPECT_EQ(b.iou(3, 2), 1);
        EXPECT_EQ(b.rec.GEN.SYSNJ(1), 2);
        EXPECT_EQ(b.messages.count_containing(END_NOTICE), 0);
      }
      {
        EarlierBreakLater n(type, nphase);
        Built b(n.net);
        ASSERT_EQ(b.icomp(), 0);
        const CPTEL_T& t = b.comp(n.t);
        EXPECT_EQ(t.IENDT(1), -1) << "earlier pipe";
        EXPECT_EQ(t.IENDT(2), 2) << "BREAK";
        EXPECT_EQ(t.IENDT(3), 1) << "later pipe";
        EXPECT_EQ(b.iou(1, 2), 1);
        EXPECT_EQ(b.iou(2, 2), 0);
        EXPECT_EQ(b.iou(3, 2), 2);
        EXPECT_EQ(b.messages.count_containing(END_NOTICE), 0);
      }
    }
}

TEST(InitTee, SeparatorBetweenAFillAndTwoBreaksBuildsWithoutJunctionsOrWarnings) {
  NetworkFixture net;
  const int32_t f = net.fill(-2);
  const int32_t k1 = net.brk();
  const int32_t k2 = net.brk();
  const int32_t s = net.separ();
  net.join(f, End::RIGHT, s, End::LEFT);
  net.join(s, End::RIGHT, k1, End::LEFT);
  net.join(s, End::SIDE, k2, End::LEFT);
  Built b(net);
  ASSERT_EQ(b.icomp(), 0);
  EXPECT_EQ(b.comp(s).IENDT(1), 0);
  EXPECT_EQ(b.comp(s).IENDT(2), 2);
  EXPECT_EQ(b.comp(s).IENDT(3), 2);
  EXPECT_EQ(b.messages.count_containing(END_NOTICE), 0);
  EXPECT_EQ(b.rec.GEN.SYSNJ(1), 0);
  for (int32_t row = 1; row <= 3; ++row) EXPECT_EQ(b.iou(row, 1), 0);
}

TEST(InitTee, SideCellCopiesTheJunctionCell) {
  for (const int32_t nphase : {2, 3})
    for (const int32_t nwall : {1, 3}) {
      SCOPED_TRACE("phases " + std::to_string(nphase) + ", wall nodes " + std::to_string(nwall));
      FillLaterEarlier n("TEE  ", nphase);
      n.net.override(n.t, [nwall](CPTEL_T& c) {
        c.NWALL = nwall;
        CPTCELL_T& j = c.CELLS(1);
        CPTCELL_T& s = c.CELLS(2);
        j.DX = 12.0;
        j.VOL = 0.3;
        j.ALP(2) = 0.35;
        j.ALPST = 0.3;
        j.TL(2) = 310.0;
        j.TV(2) = 315.0;
        j.P(2) = 42e5;
        for (int32_t k = 1; k <= WALL_NODES; ++k) j.TWN(k) = 300.0 + k;
        for (int32_t k = 1; k <= 3; ++k) {
          j.ROW(k) = 7000.0 + k;
          j.CPW(k) = 400.0 + k;
          j.CW(k) = 40.0 + k;
          j.DR(k) = 0.01 * k;
        }
        // The side cell holds something else before.
        s.DX = 1.0;
        s.VOL = 0.01;
        s.ALP(2) = s.ALPST = 0.9;
        s.TL(2) = s.TV(2) = 250.0;
        s.P(2) = 1e5;
        for (int32_t k = 1; k <= WALL_NODES; ++k) s.TWN(k) = 200.0;
        for (int32_t k = 1; k <= 3; ++k) s.ROW(k) = s.CPW(k) = s.CW(k) = s.DR(k) = 1.0;
        if (c.PHASE3.allocated()) {
          j.PHASE3->OILALP(2) = 0.25;
          j.PHASE3->OILALPST = 0.2;
          j.PHASE3->TWAT(2) = 305.0;
          j.PHASE3->ALPW = 0.4;
          s.PHASE3->OILALP(2) = s.PHASE3->OILALPST = 0.05;
          s.PHASE3->TWAT(2) = 250.0;
          s.PHASE3->ALPW = 0.0;
        }
      });
      Built b(n.net);
      ASSERT_EQ(b.icomp(), 0);
      const CPTCELL_T& j = b.comp(n.t).CELLS(1);
      const CPTCELL_T& s = b.comp(n.t).CELLS(2);
      EXPECT_EQ(s.DX, j.DX);
      EXPECT_EQ(s.VOL, j.VOL);
      EXPECT_EQ(s.ALP(2), j.ALP(2));
      EXPECT_EQ(s.ALPST, j.ALPST);
      EXPECT_EQ(s.TL(2), j.TL(2));
      EXPECT_EQ(s.TV(2), j.TV(2));
      EXPECT_EQ(s.P(2), j.P(2));
      EXPECT_EQ(s.ROV(2), j.ROV(2));
      EXPECT_EQ(s.ROL(2), j.ROL(2));
      // The old level: the junction cell starts from its step-start void fraction, the
      // side cell from its new level.
      EXPECT_EQ(j.ALP(1), 0.3);
      EXPECT_EQ(s.ALP(1), 0.35);
      if (nphase == 3) {
        EXPECT_EQ(s.PHASE3->OILALP(2), 0.25);
        EXPECT_EQ(s.PHASE3->OILALPST, 0.2);
        EXPECT_EQ(s.PHASE3->TWAT(2), 305.0);
        // The water fraction goes with the other two: the side cell's fractions are whole
        // and its water macroscopic density holds the water it counts.
        EXPECT_EQ(s.PHASE3->ALPW, 0.4);
        EXPECT_NEAR(s.ALP(2) + s.PHASE3->OILALP(2) + s.PHASE3->ALPW, 1.0, 1e-15);
        EXPECT_NEAR(s.PHASE3->ARW(2) / s.PHASE3->ROWAT(2), s.PHASE3->ALPW, 1e-15);
        EXPECT_EQ(j.PHASE3->OILALP(1), 0.2);
        EXPECT_EQ(s.PHASE3->OILALP(1), 0.25);
      }
      // Wall nodes 1..NWALL (the outermost then set by the cell initialisation, alike in
      // both), layers 1..max(NWALL - 1, 1).
      for (int32_t k = 1; k <= nwall; ++k) EXPECT_EQ(s.TWN(k), j.TWN(k)) << "node " << k;
      EXPECT_EQ(s.TWN(nwall + 1), 200.0);
      const int32_t layers = std::max(nwall - 1, 1);
      for (int32_t k = 1; k <= 3; ++k) {
        const bool copied = k <= layers;
        EXPECT_EQ(s.ROW(k), copied ? j.ROW(k) : 1.0) << "layer " << k;
        EXPECT_EQ(s.CPW(k), copied ? j.CPW(k) : 1.0) << "layer " << k;
        EXPECT_EQ(s.CW(k), copied ? j.CW(k) : 1.0) << "layer " << k;
        EXPECT_EQ(s.DR(k), copied ? j.DR(k) : 1.0) << "layer " << k;
      }
      // The fluid mass leaves out the side cell; three-phase runs count the water at its
      // own density.
      const double expected_mass =
          nphase == 3 ? (j.ALP(2) * j.ROV(2) + j.PHASE3->OILALP(2) * j.ROL(2) +
                         (1.0 - j.ALP(2) - j.PHASE3->OILALP(2)) * j.PHASE3->ROWAT(2)) *
                            j.VOL
                      : ((1.0 - j.ALP(2)) * j.ROL(2) + j.ALP(2) * j.ROV(2)) * j.VOL;
      EXPECT_DOUBLE_EQ(b.comp(n.t).CMASS(), expected_mass);
    }
}

TEST(InitTee, SideCellCompositionsInHandlerRuns) {
  for (const int32_t nphase : {2, 3}) {
    FillLaterEarlier n("SEPAR", nphase);
    n.net.override(n.t, [](CPTEL_T& c) {
      CPTCELL_T& j = c.CELLS(1);
      CPTCELL_T& s = c.CELLS(2);
      for (Fmat<double>* a : {&j.STRCONC, &j.GASCONC, &j.OILCONC, &j.STRMCONC, &j.GASMCONC}) {
        a->allocate(3, 2);
        for (int32_t k = 1; k <= 3; ++k) (*a)(k, 1) = 0.9, (*a)(k, 2) = 0.1 * k;
      }
      j.CONCWORK.allocate(3);
      // The junction cell has no oil mass fractions: the side cell's are released.
      s.OILMCONC.allocate(3, 2);
      if (c.PHASE3.allocated()) {
        j.PHASE3->WATCONC.allocate(3, 2);
        j.PHASE3->WATCONC(2, 2) = 0.7;
      }
    });
    Built b(n.net);
    b.rec.GLB.NSTREAM = 1;
    b.rec.GLB.NFLUIDCOMP = 3;
    ASSERT_EQ(b.icomp(), 0);
    const CPTCELL_T& s = b.comp(n.t).CELLS(2);
    for (const Fmat<double>* a : {&s.STRCONC, &s.GASCONC, &s.OILCONC, &s.STRMCONC, &s.GASMCONC}) {
      ASSERT_TRUE(a->allocated());
      ASSERT_EQ(a->rows(), 3);
      ASSERT_EQ(a->cols(), 2);
      for (int32_t k = 1; k <= 3; ++k) {
        EXPECT_EQ((*a)(k, 2), 0.1 * k);
        EXPECT_EQ((*a)(k, 1), 0.0) << "only the new level is copied";
      }
    }
    EXPECT_FALSE(s.OILMCONC.allocated());
    EXPECT_TRUE(s.CONCWORK.allocated());
    if (nphase == 3) {
      ASSERT_TRUE(s.PHASE3->WATCONC.allocated());
      EXPECT_EQ(s.PHASE3->WATCONC(2, 2), 0.7);
      EXPECT_FALSE(s.PHASE3->WATMCONC.allocated());
    }
  }
}

TEST(InitTee, AdiabaticMarkingOfTheLeftPipe) {
  struct Case {
    double cw;
    bool copied;
    const char* what;
  };
  const Case cases[] = {
      {1.0e-4, true, "exact marker"},
      {std::nextafter(1.0e-4, 1.0), false, "conductivity one ulp off"},
  };
  for (const Case& c : cases) {
    EarlierBreakLater n("TEE  ", 2);  // pipe A meets the tee's left end with its right end
    n.net.override(n.a, [&c](CPTEL_T& p) {
      p.CELLS(1).CW(1) = c.cw;
      p.CELLS(1).CPW(1) = 1.0e8;
      p.CELLS(1).TOL = 290.0;
    });
    Built b(n.net);
    ASSERT_EQ(b.icomp(), 0);
    const CPTCELL_T& j = b.comp(n.t).CELLS(1);
    EXPECT_EQ(j.CW(1), c.copied ? 1.0e-4 : 45.0) << c.what;
    EXPECT_EQ(j.CPW(1), c.copied ? 1.0e8 : 490.0) << c.what;
    EXPECT_EQ(j.TOL, c.copied ? 290.0 : 280.0) << c.what;
    EXPECT_EQ(j.TOL2, j.TOL) << c.what;
    // The cell initialisation then holds the marked wall adiabatic.
    EXPECT_EQ(j.HOL, c.copied ? 0.0 : 10.0) << c.what;
    // The side cell takes the junction cell's first layer as it stands.
    EXPECT_EQ(b.comp(n.t).CELLS(2).CW(1), j.CW(1)) << c.what;
  }
}

TEST(InitTee, JunctionCellVelocitiesInTheSideRecord) {
  for (const int32_t nphase : {2, 3}) {
    FillLaterEarlier n("TEE  ", nphase);
    n.net.override(n.t, [](CPTEL_T& c) {
      c.CELLS(1).VOL = 0.01 * c.CELLS(1).DX;  // FAC 0.01
      CPTFACE_T& f1 = c.FACES(1);
      CPTFACE_T& f2 = c.FACES(2);
      f1.FA = f2.FA = 0.01;
      f1.VV(1) = f1.VV(2) = 2.0;
      f2.VV(1) = f2.VV(2) = 4.0;
      f1.VL(1) = f1.VL(2) = 1.0;
      f2.VL(1) = f2.VL(2) = 0.5;
      if (f1.PHASE3.allocated()) {
        f1.PHASE3->VW(1) = f1.PHASE3->VW(2) = -1.0;
        f2.PHASE3->VW(1) = f2.PHASE3->VW(2) = 3.0;
      }
    });
    Built b(n.net);
    ASSERT_EQ(b.icomp(), 0);
    const CPTEL_T& t = b.comp(n.t);
    EXPECT_DOUBLE_EQ(t.FACES(1).FAC, 0.01);
    const END_STATE side = b.column(t.JCOL3());
    EXPECT_DOUBLE_EQ(side(bd_row::VVST), 3.0);
    EXPECT_EQ(t.FACES(1).VVST, side(bd_row::VVST));
    EXPECT_DOUBLE_EQ(side(bd_row::VLST), 0.75);
    EXPECT_EQ(t.FACES(1).VLST, side(bd_row::VLST));
    if (nphase == 3) {
      EXPECT_DOUBLE_EQ(side(bd_row::VWST), 1.0);
      EXPECT_EQ(t.FACES(1).PHASE3->VWST, side(bd_row::VWST));
    }
    // The predictors start from the new velocities.
    EXPECT_EQ(t.FACES(2).VVT(1), 4.0);
    EXPECT_EQ(t.FACES(2).VVT(2), 4.0);
    EXPECT_EQ(t.FACES(1).VLT(1), 1.0);
  }
}

TEST(InitTee, SecondPassStampsTheRecordsWithTheEndCellLengths) {
  // A tee with one side-branch cell behind the side cell: cell 3 ends the branch.
  FillLaterEarlier n("TEE  ", 2, 3);
  n.net.override(n.t, [](CPTEL_T& c) {
    c.NCSIDE() = 1;
    c.CELLS(3).DX = 7.0;
    c.CELLS(3).VOL = 7.0 * c.FACES(3).FA;
  });
  Built b(n.net);
  ASSERT_EQ(b.icomp(), 0);
  const CPTEL_T& t = b.comp(n.t);
  // The side end meets the earlier pipe A, whose second pass runs before the tee's.
  const END_STATE side = b.column(t.JCOL3());
  EXPECT_EQ(side(bd_row::OWNER), n.t);
  EXPECT_EQ(side(bd_row::DX), 7.0) << "the length of cell NCELL, not of the side cell";
  EXPECT_EQ(side(bd_row::DVLDP), 0.0);
  // The right end meets the later pipe B: B stamps it last.
  EXPECT_EQ(b.column(t.JCOL(2))(bd_row::OWNER), n.b);
}

TEST(InitTee, FlowVolumeRatios) {
  // FILL_CELL_GEOMETRY on its own: a cell of 1e-10 m keeps its face's ratio; the face
  // beyond the last cell takes that of face NCELL.
  CPTEL_T c;
  c.NCELL = c.NCELLA = 3;
  ASSERT_EQ(CPT_CELL_ALLOC(3, c, 2), 0);
  const Farr<double, 3> dx = {{2.0, 1.0e-10, 1.0000001e-10}};
  for (int32_t i = 1; i <= 3; ++i) {
    c.CELLS(i).DX = dx(i);
    c.CELLS(i).VOL = 0.5 * dx(i);
    c.FACES(i).FAC = 9.0;
  }
  c.FACES(4).FAC = 8.0;
  FILL_CELL_GEOMETRY(c);
  EXPECT_EQ(c.FACES(1).FAC, 0.5);
  EXPECT_EQ(c.FACES(2).FAC, 9.0);
  EXPECT_DOUBLE_EQ(c.FACES(3).FAC, 0.5);
  EXPECT_EQ(c.FACES(4).FAC, c.FACES(3).FAC);

  // In the initialisation a kept ratio must still be positive.
  for (const double kept : {0.02, 0.0}) {
    FillLaterEarlier n("SEPAR", 2, 3);
    n.net.override(n.t, [kept](CPTEL_T& t) {
      t.NCSIDE() = 1;
      t.CELLS(3).DX = 1.0e-10;
      t.FACES(3).FAC = kept;
    });
    Built b(n.net);
    if (kept > 0.0) {
      ASSERT_EQ(b.icomp(), 0);
      EXPECT_EQ(b.comp(n.t).FACES(3).FAC, kept);
      EXPECT_EQ(b.comp(n.t).FACES(4).FAC, kept);
    } else {
      EXPECT_EQ(b.icomp(), 55);
      EXPECT_TRUE(b.reported(" *INIT_TEE*FACE WITHOUT POSITIVE VOLUME/LENGTH RATIO"));
    }
  }
}

TEST(InitTee, Refusals) {
  struct Case {
    void (*change)(CPTEL_T&);
    int32_t code;
    const char* message;
    int32_t failed_column;  // 1, 2, 3 the JCOL word left at -1; 0 none
    const char* what;
  };
  const Case cases[] = {
      {[](CPTEL_T& c) { c.JUNL = 77; }, 70, "       *JFIND*JUNCTION PROBLEM", 1, "left junction not in the list"},
      {[](CPTEL_T& c) { c.JUNS = 77; }, 70, "       *JFIND*JUNCTION PROBLEM", 3, "side junction not in the list"},
      {[](CPTEL_T& c) { c.JCELL3() = 2; }, 55, " *INIT_TEE*CELL COUNTS DO NOT FIT A MAIN LINE WITH A SIDE BRANCH", 0,
       "junction cell beyond the main line"},
      {[](CPTEL_T& c) { c.NCSIDE() = 1; }, 55, " *INIT_TEE*CELL COUNTS DO NOT FIT A MAIN LINE WITH A SIDE BRANCH", 0,
       "more cells than records"},
      {[](CPTEL_T& c) { c.NWALL = 16; }, 55, " *INIT_TEE*MORE THAN 15 WALL NODES", 0, "too many wall nodes"},
      {[](CPTEL_T& c) { c.CELLS(1).STRCONC.allocate(3, 2); }, 54, " *INIT_TEE*SIDE CELL COMPOSITION ALLOCATION ERROR",
       0, "composition array of the side cell not allocatable"},
  };
  for (const Case& c : cases) {
    FillLaterEarlier n("TEE  ", 2);
    n.net.override(n.t, c.change);
    Built b(n.net);
    // A handler run whose component count cannot be allocated.
    b.rec.GLB.NSTREAM = 1;
    b.rec.GLB.NFLUIDCOMP = -1;
    EXPECT_EQ(b.icomp(), c.code) << c.what;
    EXPECT_TRUE(b.reported(c.message)) << c.what;
    const CPTEL_T& t = b.comp(n.t);
    if (c.failed_column != 0) {
      EXPECT_EQ(t.JCOL(c.failed_column), -1) << c.what;
      for (int32_t k = 1; k < c.failed_column; ++k) EXPECT_GT(t.JCOL(k), 0) << c.what;
    }
    // No cell of the tee was initialised.
    for (const CPTCELL_T& cell : t.CELLS) EXPECT_EQ(cell.HLV(2), 0.0) << c.what;
    EXPECT_EQ(b.messages.count_containing(END_NOTICE), 0) << c.what;
  }
}

}  // namespace
}  // namespace vtd::components
