// Wall conduction, heat flows, void-change statistics and the cell update's mends.
#include <gtest/gtest.h>

#include <cmath>

#include "engine.h"
#include "post/cell_update.h"
#include "post/post_harness.h"
#include "support/message_capture.h"

namespace vtd::test {
namespace {

using post::TWO_PI;

// A single wall node: 0.01 thick at an inner radius of 0.1, density 7850 and heat capacity 500. It
// has an inner coefficient of 100 to liquid at 350, an outer coefficient of 10 to ambient at 280,
// and an old temperature of 300.
CPTCELL_T one_node_cell() {
  CPTCELL_T c;
  c.DR(1) = 0.01;
  c.RWN(1) = 0.1;
  c.ROW(1) = 7850.0;
  c.CPW(1) = 500.0;
  c.HIL(1) = 100.0;
  c.TL(2) = 350.0;
  c.HOL = 10.0;
  c.TOL = 280.0;
  c.TWO(1) = 300.0;
  c.NWN = 1;
  return c;
}

TEST(WallConduction, OneNodeWallTakesTheImplicitBalance) {
  CPTCELL_T c = one_node_cell();
  post::WALL_CONDUCTION(c, 1, 10.0);
  // Solving the balance below gives 41212.5 (T - 300) = 380800 - 1110 T, so T = 12744550 / 42322.5
  // ≈ 301.12942.
  EXPECT_NEAR(c.TWN(1), 301.12942, 5e-6);
  // The balance per unit inner area with the cell's own outer-area factor.
  const double cap = 0.01 * (2.0 + 0.1) / 2.0 * 7850.0 * 500.0;
  // The outer radius over the inner, (0.1 + 0.01) / 0.1 = 1.1, scales the outer exchange to the
  // inner area.
  const double a = 1.0 + 0.01 / 0.1;
  const double lhs = cap * (c.TWN(1) - 300.0);
  const double rhs = (100.0 * (350.0 - c.TWN(1)) - a * 10.0 * (c.TWN(1) - 280.0)) * 10.0;
  EXPECT_NEAR(lhs, rhs, 1e-9 * std::abs(lhs));
}

// With no capacity and no exchange on either side, the node must keep its old 300 exactly and not
// turn into a NaN.
TEST(WallConduction, OneNodeWallWithoutCapacityOrExchangeKeepsItsTemperature) {
  CPTCELL_T c = one_node_cell();
  c.ROW(1) = 0.0;
  c.HIL(1) = 0.0;
  c.HOL = 0.0;
  post::WALL_CONDUCTION(c, 1, 10.0);
  EXPECT_EQ(c.TWN(1), 300.0);
}

/// A three-layer wall (four nodes), two outside pairs, gas and liquid on the inside.
CPTCELL_T layered_cell(int32_t nwn) {
  CPTCELL_T c;
  c.NWN = nwn;
  c.DX = 12.0;
  const double dr[3] = {0.012, 0.05, 0.02};
  const double row[3] = {7850.0, 60.0, 2300.0};
  const double cpw[3] = {490.0, 1200.0, 880.0};
  const double cw[3] = {45.0, 0.04, 1.2};
  // r advances by each layer's thickness, giving node radii 0.15, 0.162, 0.212 and 0.232.
  double r = 0.15;
  for (int32_t k = 1; k <= 4; ++k) {
    c.RWN(k) = r;
    // The old temperatures fall outward: 312, 304, 296 and 288.
    c.TWO(k) = 320.0 - 8.0 * k;
    if (k <= 3) {
      c.DR(k) = dr[k - 1];
      c.ROW(k) = row[k - 1];
      c.CPW(k) = cpw[k - 1];
      c.CW(k) = cw[k - 1];
      c.RMID(k) = r + dr[k - 1] / 2.0;
      r += dr[k - 1];
    }
  }
  c.HIL(1) = 400.0;
  c.HIV(1) = 30.0;
  c.TL(2) = 345.0;
  c.TV(2) = 352.0;
  c.HOL = 8.0;
  c.TOL = 275.0;
  c.HOL2 = 3.0;
  c.TOL2 = 290.0;
  return c;
}

TEST(WallConduction, LayeredWallStoresWhatFlowsInMinusWhatFlowsOut) {
  const double dt = 7.5;
  Fvec<CPTCELL_T> cells(1);
  cells(1) = layered_cell(4);
  CPTCELL_T& c = cells(1);
  post::WALL_CONDUCTION(c, 4, dt);
  // Heat capacity of each node per radian and unit length: the halves of its layers.
  double stored = 0.0;
  for (int32_t k = 1; k <= 4; ++k) {
    double cap = 0.0;
    // Each node's capacity takes half of each adjoining layer. Each half is weighted by the radius
    // a quarter of the layer's thickness from the node, toward that half's middle.
    if (k > 1) cap += c.DR(k - 1) / 2.0 * (c.RWN(k) - c.DR(k - 1) / 4.0) * c.ROW(k - 1) * c.CPW(k - 1);
    if (k < 4) cap += c.DR(k) / 2.0 * (c.RWN(k) + c.DR(k) / 4.0) * c.ROW(k) * c.CPW(k);
    stored += cap * (c.TWN(k) - c.TWO(k));
    EXPECT_TRUE(std::isfinite(c.TWN(k)));
  }
  double q_in = 0.0, q_out = 0.0;
  post::WALL_HEAT_FLOWS(cells, 1, 1, 4, q_in, q_out);
  const double lhs = TWO_PI * c.DX * stored;
  // TWO_PI * DX turns the per-radian, per-length capacity into the whole cell. The heat stored
  // must equal the inflow minus the outflow over dt to a relative 1e-9.
  EXPECT_NEAR(lhs, (q_in - q_out) * dt, 1e-9 * std::abs(lhs));
  EXPECT_GT(c.TWN(1), c.TWN(4));  // heated from the inside
}

TEST(WallConduction, NodesBeyondTheCellsOwnTakeTheOutsideTemperature) {
  Fvec<CPTCELL_T> cells(1);
  // With NWN = 3, nodes 1 to 3 are solved and node 4 is set to TOL.
  cells(1) = layered_cell(3);  // two layers solved, node 4 outside the cell's wall
  post::WALL_CONDUCTION(cells(1), 4, 5.0);
  EXPECT_EQ(cells(1).TWN(4), cells(1).TOL);
  double q_in = 0.0, q_out = 0.0;
  post::WALL_HEAT_FLOWS(cells, 1, 1, 4, q_in, q_out);
  // Only the second outside pair sees a difference at TWN(NWALL) = TOL.
  const CPTCELL_T& c = cells(1);
  // The first outside pair sees TOL - TOL = 0, so only the HOL2 term is left, and it is negative
  // because TOL2 = 290 is above TOL = 275.
  EXPECT_DOUBLE_EQ(q_out, c.DX * TWO_PI * c.RWN(4) * c.HOL2 * (c.TOL - c.TOL2));
  // With NWN = 0, no node is solved and all four take TOL.
  cells(1).NWN = 0;
  post::WALL_CONDUCTION(cells(1), 4, 5.0);
  for (int32_t k = 1; k <= 4; ++k) EXPECT_EQ(cells(1).TWN(k), cells(1).TOL);
}

TEST(VoidStatistics, ExtremesAndGrowthFlags) {
  CPTEL_T comp;
  ASSERT_EQ(CPT_CELL_ALLOC(3, comp, 2), 0);
  struct Case {
    double dalp, delta;
    int32_t grew_before, grew_partner;
  };
  // The void changes are 0.1, -0.2 and 0.05. The expected extremes are -0.2 from cell 2 and 0.1
  // from cell 1. The expected IVGROW values (1, 0, 1) follow the sign of each cell's change.
  const Case cases[3] = {{0.1, -0.01, 1, 0}, {-0.2, 0.01, 0, 1}, {0.05, -0.01, 1, 0}};
  for (int32_t i = 1; i <= 3; ++i) {
    const Case& k = cases[i - 1];
    CPTCELL_T& c = comp.CELLS(i);
    c.ALP(1) = 0.5;
    c.ALP(2) = 0.5 + k.dalp;
    c.ALPST = 0.5 - k.delta;
    c.ARL(2) = 10.0 * i;
    c.ARV(2) = 1.0 * i;
    // These flags are set on the partner faces; the expectations below read the faces' own flags.
    flag_partner(comp.FACES(i), fflag::IVGROW2) = k.grew_before;
    flag_partner(comp.FACES(i), fflag::IVGROW) = k.grew_partner;
  }
  Farr<double, 4> alpchg{};
  post::VOID_STATISTICS(comp, 1, 3, false, alpchg);
  EXPECT_DOUBLE_EQ(alpchg(1), -0.2);
  EXPECT_NEAR(alpchg(2), 0.1, 1e-15);
  EXPECT_DOUBLE_EQ(alpchg(3), -0.2);
  EXPECT_NEAR(alpchg(4), 0.1, 1e-15);
  EXPECT_EQ(flag(comp.FACES(1), fflag::IVGROW), 1);
  EXPECT_EQ(flag(comp.FACES(2), fflag::IVGROW), 0);
  EXPECT_EQ(flag(comp.FACES(3), fflag::IVGROW), 1);
  EXPECT_EQ(flag(comp.FACES(1), fflag::IVGROW2), 0);
  EXPECT_EQ(flag(comp.FACES(2), fflag::IVGROW2), 1);
  // The expected ROM is ARL(2) + ARV(2), which is 11 i for cell i.
  for (int32_t i = 1; i <= 3; ++i) EXPECT_DOUBLE_EQ(comp.CELLS(i).ROM, 11.0 * i);
}

/// FILL - PIPE(3) - BREAK with a steady two-phase state, the pipe the current component.
struct CellUpdateFrame : PostFrame {
  MessageCapture capture;
  // Resets the engine before building the network so that nothing from an earlier test leaks in;
  // the destructor resets it again afterwards.
  CellUpdateFrame() {
    engine().reset();
    NetworkFixture net;
    const int32_t f = net.fill(1), p = net.pipe(3), b = net.brk();
    net.chain({f, p, b});
    net.build(*rec);
    capture.bind(rec->GLB);
    rec->GLB.DELT = rec->GLB.DELT_WALL = 2.0;
    rec->GLB.OITNO = OITNO_UPDATE;
    rec->GEN.SYSNJ(1) = 0;
    CPTEL_T& c = comp(p);
    for (int32_t i = 1; i <= 3; ++i) {
      CPTCELL_T& cell = c.CELLS(i);
      set_cell_state(cell, 0.4, 50.0, 800.0, 2e5, 1e5);
      cell.RWN(1) = 0.1;
      cell.RWN(2) = 0.11;
      cell.RMID(1) = 0.105;
      cell.HIL(1) = 200.0;
      cell.TL(2) = 330.0;
      cell.TV(2) = 330.0;
    }
    // Makes the pipe the current component that POST_CELLS works on.
    current(p, 1);
  }
  ~CellUpdateFrame() { engine().reset(); }
};

TEST(PostCells, WallsHeatFlowsAndTheirSums) {
  CellUpdateFrame fr;
  CPTEL_T& c = fr.comp(2);
  // Starting QWALL_IN at 1 shows that POST_CELLS adds the component's QTOWALL to it instead of
  // overwriting it.
  fr.rec->GLB.QWALL_IN = 1.0;
  post::POST_CELLS(fr.cx, 1, 3, c.NWALL, 0, 2);
  ASSERT_EQ(status::code(), 0);
  EXPECT_EQ(fr.failed, 0);
  EXPECT_GT(c.CELLS(2).TWN(1), c.CELLS(2).TWO(1));
  EXPECT_GT(c.QTOWALL(), 0.0);
  EXPECT_DOUBLE_EQ(fr.rec->GLB.QWALL_IN, 1.0 + c.QTOWALL());
  EXPECT_DOUBLE_EQ(fr.rec->GLB.QWALL_OUT, c.QTOAMB());
  EXPECT_EQ(fr.routines.mass_option_calls, 0);  // SIM_MODE 0
  EXPECT_DOUBLE_EQ(c.CELLS(1).ROM, 0.4 * 50.0 + 0.6 * 800.0);
}

TEST(PostCells, NoWallLeavesTheHeatFlowsAlone) {
  CellUpdateFrame fr;
  CPTEL_T& c = fr.comp(2);
  c.QTOWALL() = 7.0;
  // Passing 0 for the wall count skips the wall solve: QTOWALL keeps its 7, QWALL_IN stays 0 and
  // TWN keeps its initial 300.
  post::POST_CELLS(fr.cx, 1, 3, 0, 0, 2);
  EXPECT_EQ(c.QTOWALL(), 7.0);
  EXPECT_EQ(fr.rec->GLB.QWALL_IN, 0.0);
  EXPECT_EQ(c.CELLS(1).TWN(1), 300.0);
}

TEST(PostCells, BadWallDataIsAModelErrorNamingTheCell) {
  struct Case {
    const char* field;
    void (*spoil)(CPTCELL_T&);
  };
  const Case cases[] = {
      {"DR", [](CPTCELL_T& c) { c.DR(1) = 0.0; }},
      {"RMID", [](CPTCELL_T& c) { c.RMID(1) = std::nan(""); }},
      {"RWN", [](CPTCELL_T& c) { c.RWN(2) = -0.1; }},
  };
  // A fresh frame for each case, so only the one spoiled field of cell 3 differs.
  for (const Case& k : cases) {
    CellUpdateFrame fr;
    CPTEL_T& c = fr.comp(2);
    k.spoil(c.CELLS(3));
    post::POST_CELLS(fr.cx, 1, 3, c.NWALL, 0, 2);
    EXPECT_EQ(status::code(), status::MODEL_DEFINITION) << k.field;
    EXPECT_EQ(fr.capture.count_containing("CELL 3"), 1) << k.field;
    // The wall data is checked before anything is written, so cell 3 keeps its initial 300.
    EXPECT_EQ(c.CELLS(3).TWN(1), 300.0) << k.field;  // nothing written
  }
}

TEST(PostCells, RepeatModeOnlyRefreshesTheProperties) {
  CellUpdateFrame fr;
  fr.rec->GLB.OITNO = OITNO_REPEAT;
  fr.rec->GLB.SIM_MODE = 2;
  CPTEL_T& c = fr.comp(2);
  // A void change this large would fail the check in update mode; in repeat mode it must go
  // unnoticed.
  c.CELLS(1).ALP(2) = 0.9;  // would fail the void-change test
  post::POST_CELLS(fr.cx, 1, 3, c.NWALL, 0, 2);
  // Repeat mode makes one property call, no mass-option calls, no failure and no wall solve.
  EXPECT_EQ(fr.routines.props_calls, 1);
  EXPECT_EQ(fr.routines.mass_option_calls, 0);
  EXPECT_EQ(fr.failed, 0);
  EXPECT_EQ(c.CELLS(1).TWN(1), 300.0);
}

TEST(PostCells, MassOptionsBySimulationMode) {
  struct Case {
    int32_t sim_mode, pig_in_comp;
    bool three;
    int32_t calls;
    int32_t ncells = 3;
  };
  // Three-phase runs apply options 2 and 3 once more after the cell recovery, whatever
  // the number of cells.
  const Case cases[] = {{1, 0, false, 0}, {2, 0, false, 1}, {3, 0, false, 1}, {4, 0, false, 1},
                        {4, 1, false, 0}, {2, 0, true, 2},  {3, 0, true, 2},  {4, 0, true, 1},
                        {3, 0, true, 2, 8}};
  for (const Case& k : cases) {
    engine().reset();
    PostFrame fr;
    NetworkFixture net(k.three ? 3 : 2);
    const int32_t f = net.fill(1), p = net.pipe(k.ncells), b = net.brk();
    net.chain({f, p, b});
    net.build(*fr.rec);
    fr.rec->GLB.SIM_MODE = k.sim_mode;
    fr.rec->GLB.OITNO = OITNO_UPDATE;
    fr.rec->PIG_TABLE.PIG_IN_COMP_FLAG = k.pig_in_comp;
    for (int32_t i = 1; i <= k.ncells; ++i)
      set_cell_state(fr.comp(p).CELLS(i), 0.4, 50.0, 800.0, 2e5, 1e5, k.three, 0.3);
    fr.current(p, 1);
    // Stdout is captured only to discard the singular-block output.
    testing::internal::CaptureStdout();  // the property derivatives are zero: singular blocks
    post::POST_CELLS(fr.cx, 1, k.ncells, 0, 0, 2);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(fr.routines.mass_option_calls, k.calls) << k.sim_mode << " " << k.three << " " << k.ncells;
  }
  engine().reset();
}

TEST(PostCells, ThreePhaseRepeatedOptionComesAfterTheFirstCellsStatistics) {
  // A scripted option that, from its second call on, carries the new void fraction into
  // the old level as the forced option does: the statistics of a cell read after it see
  // no change. The first cell's change (0.05) is read before it, the third cell's (0.1)
  // after it.
  for (const int32_t sim_mode : {2, 3}) {
    engine().reset();
    PostFrame fr;
    NetworkFixture net(3);
    const int32_t f = net.fill(1), p = net.pipe(3), b = net.brk();
    net.chain({f, p, b});
    net.build(*fr.rec);
    fr.rec->GLB.SIM_MODE = sim_mode;
    fr.rec->GLB.OITNO = OITNO_UPDATE;
    CPTEL_T& c = fr.comp(p);
    for (int32_t i = 1; i <= 3; ++i) set_cell_state(c.CELLS(i), 0.4, 50.0, 800.0, 2e5, 1e5, true, 0.3);
    c.CELLS(1).ALP(1) = 0.35;
    c.CELLS(2).ALP(1) = 0.35;
    c.CELLS(3).ALP(1) = 0.3;
    // From its second call on, the hook copies ALP(2) into ALP(1), so a cell's change read after
    // it is zero.
    fr.routines.mass_option_hook = [](post::PostContext& cx, int32_t call) {
      if (call < 2) return;
      for (CPTCELL_T& cell : cx.comp().CELLS) cell.ALP(1) = cell.ALP(2);
    };
    // ALPCHG is zeroed so the extremes it collects come only from this call.
    for (double& a : fr.rec->ALPCHG) a = 0.0;
    fr.current(p, 1);
    testing::internal::CaptureStdout();  // the property derivatives are zero: singular blocks
    post::POST_CELLS(fr.cx, 1, 3, 0, 0, 2);
    testing::internal::GetCapturedStdout();
    // The maximum change is 0.05, from cell 1 read before the repeated option. Cell 3's 0.1 is not
    // counted, which shows that the option ran before cell 3's statistics.
    EXPECT_NEAR(fr.rec->ALPCHG(2), 0.05, 1e-12) << sim_mode;
  }
  engine().reset();
}

}  // namespace
}  // namespace vtd::test
