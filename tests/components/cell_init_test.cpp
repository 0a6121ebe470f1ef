// Initial cell state and geometry, and the initial cell properties.
#include <gtest/gtest.h>

#include <cmath>

#include "components/cell_init.h"
#include "status.h"
#include "support/analytic_properties.h"
#include "support/network_fixture.h"
#include "support/scripted_initialisers.h"

namespace vtd::components {
namespace {

// Pi to thirteen decimals; the wall-area tests build their expected values from it, so those
// checks can be no more exact than this constant.
constexpr double PI = 3.1415926535898;

/// One pipe of `cells` cells in a network of `nphase` phases, ready for INIT_CELLS.
struct OnePipe {
  // Builds a network holding one pipe and copies it into rec. The fixture is local and is dropped
  // once the record is built. CURRENT is set to the pipe so that code reading the current
  // component finds it.
  explicit OnePipe(int32_t nphase, int32_t cells = 2) {
    test::NetworkFixture net(nphase);
    n = net.pipe(cells);
    net.build(rec);
    rec.CPT.CURRENT = n;
  }
  CPTEL_T& comp() { return rec.CPT.CPTEL(n); }
  // Reads NCELL and NWALL at the moment of the call, so a test can change NWALL on comp() before
  // calling init() and have INIT_CELLS use the new value.
  void init() { INIT_CELLS(1, comp().NCELL, comp().NWALL, comp(), rec.GLB); }
  INSTANCE_RECORD rec;
  int32_t n = 0;
};

// A phase's internal energy is replaced by ABSENT_PHASE only when that phase's volume fraction is
// exactly zero. With ALP 0.999999 no marker is set, which shows the test is exact equality, not a
// tolerance. In three phases the water fraction is 1 - ALP - OILALP: 0.3 + 0.7 leaves none, while
// 0.3 + 0.5 leaves 0.2.
TEST(InitCells, AbsentPhaseMarkers) {
  struct Case {
    int32_t nphase;
    double alp, oil;
    bool ul_marked, uv_marked, uwat_marked;
    const char* why;
  };
  const Case cases[] = {
      {2, 1.0, 0.0, true, false, false, "all gas: no liquid"},
      {2, 0.999999, 0.0, false, false, false, "almost all gas: no marker"},
      {2, 0.0, 0.0, false, true, false, "all liquid: no gas"},
      {3, 0.3, 0.7, false, false, true, "gas and oil fill the cell: no water"},
      {3, 0.3, 0.0, true, false, false, "no oil"},
      {3, 0.3, 0.5, false, false, false, "all three phases"},
  };
  // Each case builds a fresh pipe, so markers set in one case cannot leak into the next.
  for (const Case& c : cases) {
    OnePipe p(c.nphase);
    CPTCELL_T& cell = p.comp().CELLS(1);
    cell.ALP(2) = c.alp;
    cell.UL(2) = 5.0e5;
    cell.UV(2) = 6.0e5;
    if (c.nphase == 3) {
      cell.PHASE3->OILALP(2) = c.oil;
      cell.PHASE3->UWAT(2) = 7.0e5;
    }
    p.init();
    // Energies that are not marked must come back bit-identical, so EXPECT_EQ is used rather than
    // a tolerance.
    EXPECT_EQ(cell.UL(2), c.ul_marked ? ABSENT_PHASE : 5.0e5) << c.why;
    EXPECT_EQ(cell.UV(2), c.uv_marked ? ABSENT_PHASE : 6.0e5) << c.why;
    if (c.nphase == 3) { EXPECT_EQ(cell.PHASE3->UWAT(2), c.uwat_marked ? ABSENT_PHASE : 7.0e5) << c.why; }
  }
}

// The expected area pi * 0.2 * 10 implies a fixture cell with diameter 0.2 and length 10. NWALL 0
// and NWALL 2 take different wall-area formulas, and both must agree for a circular pipe.
TEST(InitCells, WallAreaAndRadii) {
  // A circular pipe: both wall-area formulas give pi D DX.
  for (const int32_t nwall : {0, 2}) {
    OnePipe p(2);
    p.comp().NWALL = nwall;
    p.init();
    const double want = PI * 0.2 * 10.0;
    EXPECT_NEAR(p.comp().CELLS(1).WA, want, 1e-12 * want) << "NWALL " << nwall;
  }
  // Faces of different diameters: their mean.
  OnePipe p(2);
  // Face 2 is shared by cell 1 (faces 1 and 2) and cell 2 (faces 2 and 3). Both cells therefore
  // get the mean diameter (0.2 + 0.3) / 2 = 0.25. The area is 10 * pi * 0.25, written here as 10 *
  // PI / 2 * 0.5, and the inner radius is 0.25 / 2 = 0.125.
  p.comp().FACES(2).HD = 0.3;
  p.init();
  EXPECT_DOUBLE_EQ(p.comp().CELLS(1).WA, 10.0 * PI / 2.0 * 0.5);
  EXPECT_DOUBLE_EQ(p.comp().CELLS(2).WA, 10.0 * PI / 2.0 * 0.5);
  EXPECT_DOUBLE_EQ(p.comp().CELLS(1).RWN(1), 0.125) << "inner radius from the mean diameter";

  // RWN holds one radius per wall node: the inner radius, then each later node one layer thickness
  // further out. RMID holds the midpoints between neighbouring nodes, for example (0.1 + 0.11) / 2
  // = 0.105 and (0.11 + 0.13) / 2 = 0.12. Entries beyond NWALL are not checked.
  struct Radii {
    int32_t nwall;
    Farr<double, 3> rwn;
    Farr<double, 2> rmid;
  };
  const Radii radii[] = {
      {2, {{0.1, 0.11, 0.0}}, {{0.105, 0.0}}},     // D 0.2, one layer of 0.01
      {3, {{0.1, 0.11, 0.13}}, {{0.105, 0.12}}},   // a second layer of 0.02
  };
  for (const Radii& r : radii) {
    OnePipe q(2);
    q.comp().NWALL = r.nwall;
    // DR(2) is set on every cell. With NWALL 2 only one layer exists, so the 0.02 must not move
    // any radius; with NWALL 3 it gives the second layer, 0.11 + 0.02 = 0.13.
    for (CPTCELL_T& c : q.comp().CELLS) c.DR(2) = 0.02;
    q.init();
    // Cell 2 is checked so that the geometry is shown to be computed past the first cell.
    const CPTCELL_T& c = q.comp().CELLS(2);
    for (int32_t k = 1; k <= r.nwall; ++k) EXPECT_NEAR(c.RWN(k), r.rwn(k), 1e-15) << "RWN " << k;
    for (int32_t k = 1; k <= r.nwall - 1; ++k) EXPECT_NEAR(c.RMID(k), r.rmid(k), 1e-15) << "RMID " << k;
  }
}

// A wall counts as adiabatic only when CW is exactly 1e-4 and CPW is exactly 1e8. Changing either
// value by a small factor gives an ordinary wall. An adiabatic wall gets HOL 0 and its outer node
// pinned to 280; other walls keep the fixture's HOL of 10.
TEST(InitCells, AdiabaticWallMarkerIsExact) {
  struct Case {
    double cw, cpw;
    bool adiabatic;
  };
  const Case cases[] = {{1.0e-4, 1.0e8, true}, {1.0e-4, 1.0e7, false}, {1.1e-4, 1.0e8, false}, {45.0, 490.0, false}};
  for (const Case& c : cases) {
    OnePipe p(2);
    for (CPTCELL_T& cell : p.comp().CELLS) {
      cell.CW(1) = c.cw;
      cell.CPW(1) = c.cpw;
      cell.HOL2 = 3.0;
      cell.TWN(2) = 350.0;
    }
    p.init();
    const CPTCELL_T& cell = p.comp().CELLS(1);
    EXPECT_EQ(cell.HOL, c.adiabatic ? 0.0 : 10.0) << c.cw << " " << c.cpw;
    EXPECT_EQ(cell.TWN(2), c.adiabatic ? 280.0 : 350.0) << "outermost node at the outside temperature";
    // TOL2 and HOL2 are reset in every case, adiabatic or not, even though each cell starts with
    // HOL2 at 3.
    EXPECT_EQ(cell.TOL2, 280.0);
    EXPECT_EQ(cell.HOL2, 0.0);
  }
}

// The network description gives a wall without insulation layers no node temperature. The
// node has no heat capacity, and until the wall conduction first balances it, the wall
// heat of the first step sees it: at 0 K it drew hundreds of kelvin out of a trace of gas.
// It starts at the temperature of the fluid it encloses; a wall with layers keeps what the
// description gives its nodes.
TEST(InitCells, WallWithoutLayersStartsAtTheFluidTemperature) {
  // With one wall node, TWN(1) takes the fluid's volume-weighted temperature. For example ALP
  // 0.25, TV 340, TL 300 gives 0.25 * 340 + 0.75 * 300 = 310. With the trace of gas both
  // temperatures are 312.7, so the result does not depend on the fraction.
  struct Case {
    int32_t nwall;
    double alp, tv, tl;
    double twn1;  // expected
    const char* why;
  };
  const Case cases[] = {
      {1, 1.0e-6, 312.7, 312.7, 312.7, "liquid-full with a trace of gas"},
      {1, 0.0, 400.0, 300.0, 300.0, "liquid only"},
      {1, 1.0, 400.0, 300.0, 400.0, "gas only"},
      {1, 0.25, 340.0, 300.0, 310.0, "between: by the volume fractions"},
      {2, 0.25, 340.0, 300.0, 350.0, "insulated: the description's node temperature"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.why);
    OnePipe p(2);
    p.comp().NWALL = k.nwall;
    for (CPTCELL_T& cell : p.comp().CELLS) {
      cell.ALP(2) = k.alp;
      cell.TV(2) = k.tv;
      cell.TL(2) = k.tl;
      // A one-node wall is preset to 0 so that a kept description value would show, while a
      // layered wall is preset to 350, which must survive.
      cell.TWN(1) = k.nwall == 1 ? 0.0 : 350.0;
    }
    p.init();
    for (const CPTCELL_T& cell : p.comp().CELLS) EXPECT_NEAR(cell.TWN(1), k.twn1, 1e-9);
  }
}

// Each value is set to 9, so any work value that is not cleared shows up as 9. Flag words are set
// to their own index, so each kept word reads back as k and each cleared word reads back as 0.
TEST(InitCells, ClearsWorkValuesAndKeepsOldDonorSelectors) {
  for (const int32_t nphase : {2, 3}) {
    OnePipe p(nphase);
    CPTEL_T& c = p.comp();
    c.FLOWDT() = c.ETOWALL() = c.ETOAMB() = c.QTOWALL() = c.QTOAMB() = 9.0;
    for (CPTCELL_T& cell : c.CELLS) cell.GAM = cell.GAMT = cell.RHS = cell.HIL(1) = cell.HIV(1) = cell.ML = cell.MLO = 9.0;
    for (CPTFACE_T& f : c.FACES) {
      for (int32_t k = 1; k <= CPTFACE_T::FLAG_WORDS; ++k) f.FFLAG(k) = k;
      f.VVST = f.VLST = f.VLT(1) = f.VVT(1) = f.CIFN(1) = f.CIFN(2) = 9.0;
      f.VLT(2) = 8.0;
      if (nphase == 3) {
        CPTFACE_PHASE3_T& w = *f.PHASE3;
        w.IUPW(1) = w.IUPW(2) = 1;
        w.WFP_NEW() = w.WFP_OLD() = w.VWST = w.VWT(1) = 9.0;
        for (int32_t k = 1; k <= 4; ++k) w.WMT(k) = w.WMTST(k) = 9.0;
      }
    }
    // WCT is seeded on cell 1 only, and only when the network has three phases.
    if (nphase == 3) c.CELLS(1).PHASE3->WCT = 9.0;
    p.init();
    for (double v : {c.FLOWDT(), c.ETOWALL(), c.ETOAMB(), c.QTOWALL(), c.QTOAMB()}) EXPECT_EQ(v, 0.0);
    for (const CPTCELL_T& cell : c.CELLS)
      for (double v : {cell.GAM, cell.GAMT, cell.RHS, cell.HIL(1), cell.HIV(1), cell.ML, cell.MLO}) EXPECT_EQ(v, 0.0);
    for (CPTFACE_T& f : c.FACES) {
      for (int32_t k = 1; k <= CPTFACE_T::FLAG_WORDS; ++k) {
        // Only flag words 1, 3, 10 and 12 survive INIT_CELLS; every other word must read 0.
        const bool kept = k == 1 || k == 3 || k == 10 || k == 12;
        EXPECT_EQ(f.FFLAG(k), kept ? k : 0) << "flag word " << k;
      }
      for (double v : {f.VVST, f.VLST, f.VLT(1), f.VVT(1), f.CIFN(1), f.CIFN(2)}) EXPECT_EQ(v, 0.0);
      EXPECT_EQ(f.VLT(2), 8.0) << "the start-of-step copy stays outside the cooldown mode";
      EXPECT_EQ(f.VL(2), 1.0);
      if (nphase == 3) {
        const CPTFACE_PHASE3_T& w = *f.PHASE3;
        EXPECT_EQ(w.IUPW(1), 1);
        EXPECT_EQ(w.IUPW(2), 0);
        EXPECT_EQ(w.WFAUX(1), 0.0);
        EXPECT_EQ(w.WFAUX(2), 0.0);
        // WMT and WMTST were set to 9 for k from 1 to 4. Of the eight WMOM entries read back, only
        // 1, 2, 5 and 6 must still hold 9; the rest must be 0.
        for (int32_t k = 1; k <= 8; ++k) EXPECT_EQ(w.WMOM(k), (k == 1 || k == 2 || k == 5 || k == 6) ? 9.0 : 0.0);
      }
    }
    if (nphase == 3) { EXPECT_EQ(c.CELLS(1).PHASE3->WCT, 0.0); }
  }
}

// SIM_MODE 2 takes the cooldown path. There, unlike the previous test, VLT(2) is cleared as well,
// together with every velocity, start-of-step copy and pressure derivative.
TEST(InitCells, CooldownBringsTheFluidToRest) {
  for (const int32_t nphase : {2, 3}) {
    OnePipe p(nphase);
    p.rec.GLB.SIM_MODE = 2;
    for (CPTFACE_T& f : p.comp().FACES) {
      f.VM(1) = f.VM(2) = f.VLT(2) = f.VVT(2) = f.DVLDP = f.DVVDP = 2.0;
      if (nphase == 3) f.PHASE3->VWT(2) = f.PHASE3->DVWDP = 2.0;
    }
    p.init();
    for (CPTFACE_T& f : p.comp().FACES) {
      for (double v : {f.VV(1), f.VV(2), f.VL(1), f.VL(2), f.VLST, f.VVST, f.DVLDP, f.DVVDP, f.VVT(1), f.VVT(2),
                       f.VLT(1), f.VLT(2), f.VM(1), f.VM(2)})
        EXPECT_EQ(v, 0.0);
      // Two-phase faces have no water fields to check.
      if (nphase != 3) continue;
      for (double v : {f.PHASE3->VWT(1), f.PHASE3->VWT(2), f.PHASE3->VW(1), f.PHASE3->VW(2), f.PHASE3->VWST,
                       f.PHASE3->DVWDP})
        EXPECT_EQ(v, 0.0);
    }
  }
}

// Worked values at level 2: ARL = 0.75 * 800 = 600, ARV = 0.25 * 40 = 10, AREV = 10 * 2e5 = 2e6.
// With the second argument true, ROM = 600 + 10 = 610.
TEST(CellMacroDens, WorkedValues) {
  Fvec<CPTCELL_T> cells(2);
  CPTCELL_T& c = cells(1);
  c.ALP(2) = 0.25;
  c.ROL(2) = 800.0;
  c.ROV(2) = 40.0;
  c.UL(2) = ABSENT_PHASE;
  c.UV(2) = 2.0e5;
  c.ROM = 5.0;
  // The first argument is the number of cells, and only level 2 is filled, so ARL(1) stays 0.
  CELL_MACRO_DENS(1, false, 2, cells, false);
  EXPECT_DOUBLE_EQ(c.ARL(2), 600.0);
  EXPECT_DOUBLE_EQ(c.ARV(2), 10.0);
  EXPECT_DOUBLE_EQ(c.AREL(2), -600.0) << "a marker passes into the product unchanged";
  EXPECT_DOUBLE_EQ(c.AREV(2), 2.0e6);
  EXPECT_EQ(c.ROM, 5.0) << "without WITH_ROM the mixture density stays";
  EXPECT_EQ(c.ARL(1), 0.0) << "only the level asked for";
  CELL_MACRO_DENS(1, true, 2, cells, false);
  EXPECT_DOUBLE_EQ(c.ROM, 610.0);
  // With N 0 no cell is touched, so cell 2's ROM keeps its initial 0.
  CELL_MACRO_DENS(0, true, 2, cells, false);  // nothing for N <= 0
  EXPECT_EQ(cells(2).ROM, 0.0);

  Fvec<CPTCELL_T> wet(1);
  CPTCELL_T& w = wet(1);
  // These cells come from a bare vector rather than the fixture, so the three-phase block is
  // allocated by hand.
  w.PHASE3.allocate();
  w.ALP(1) = 0.2;
  w.PHASE3->OILALP(1) = 0.5;
  w.PHASE3->ROWAT(1) = 1000.0;
  w.PHASE3->UWAT(1) = 1.0e5;
  w.ROL(1) = 800.0;
  w.ROV(1) = 40.0;
  // Water fraction 1 - 0.2 - 0.5 = 0.3. This gives ARW = 300, oil ARL = 0.5 * 800 = 400, ARV = 0.2
  // * 40 = 8, AREW = 300 * 1e5 = 3e7, and ROM = 300 + 400 + 8 = 708.
  CELL_MACRO_DENS(1, true, 1, wet, true);
  EXPECT_DOUBLE_EQ(w.PHASE3->ARW(1), 300.0);
  EXPECT_DOUBLE_EQ(w.ARL(1), 400.0) << "the liquid fields describe the oil";
  EXPECT_DOUBLE_EQ(w.ARV(1), 8.0);
  EXPECT_DOUBLE_EQ(w.PHASE3->AREW(1), 3.0e7);
  EXPECT_DOUBLE_EQ(w.ROM, 708.0);
}

/// A network of one FILL, one component under test and one BREAK with the analytic
/// properties, and the context the initialisers share.
struct PropsCase {
  // The chain is fill, then the component, then a break. A TEE also has its side end joined to a
  // second break. Every cell of the component gets volume 1, gas fraction 0.5 and temperature 300.
  explicit PropsCase(int32_t nphase, bool tee) {
    test::NetworkFixture net(nphase);
    const int32_t f = net.fill(nphase == 3 ? -8 : -2);
    n = tee ? net.tee() : net.pipe(2);
    const int32_t b = net.brk();
    net.chain({f, n, b});
    if (tee) {
      const int32_t side = net.brk();
      net.join(n, test::End::SIDE, side, test::End::LEFT);
    }
    net.build(rec);
    rec.CPT.CURRENT = n;
    for (CPTCELL_T& c : rec.CPT.CPTEL(n).CELLS) {
      c.VOL = 1.0;
      c.ALP(2) = 0.5;
      c.P(2) = 40.0 * 400.0 * 300.0;  // an ideal-gas density of 40 kg/m3
      c.TV(2) = 300.0;
    }
  }
  // Tests take the context after changing the record and may then override fields on it, such as
  // PHASE_CHANGE, before calling an initialiser.
  InitContext context() {
    return InitContext{rec.HOST_OPTIONS.NJUNROW, rec.CURCOMP, rec.GLB, rec.GEN, rec.TAB, rec.CPT, props, inits};
  }
  CPTEL_T& comp() { return rec.CPT.CPTEL(n); }
  INSTANCE_RECORD rec;
  test::AnalyticProperties props;
  test::ScriptedInitialisers inits;
  int32_t n = 0;
};

// For a PIPE, each cell holds 0.5 * 40 + 0.5 * 800 = 420, and two cells give 840. In three phases,
// each cell holds 20 + 0.3 * 800 + 0.2 * 1000 = 460, and two cells give 920.
TEST(InitCellProps, DensitiesMixtureAndMass) {
  struct Case {
    bool tee;
    int32_t nphase;
    double cmass;
    const char* why;
  };
  const Case cases[] = {
      {false, 2, 840.0, "a PIPE counts both cells"},
      {true, 2, 420.0, "the builder's TEE leaves out its side cell"},
      // gas 0.5 at 40, oil 0.3 at 800, water 0.2 at 1000 in each of the two cells
      {false, 3, 920.0, "three-phase runs count the water at its own density"},
  };
  for (const Case& c : cases) {
    PropsCase pc(c.nphase, c.tee);
    if (c.nphase == 3)
      for (CPTCELL_T& cell : pc.comp().CELLS) cell.PHASE3->OILALP(2) = 0.3;
    InitContext cx = pc.context();
    status::clear();
    INIT_CELL_PROPS(pc.comp().NCELL, cx);
    ASSERT_EQ(status::code(), 0);
    EXPECT_DOUBLE_EQ(pc.comp().CMASS(), c.cmass) << c.why;
    for (const CPTCELL_T& cell : pc.comp().CELLS) {
      EXPECT_DOUBLE_EQ(cell.ROV(2), 40.0);
      EXPECT_DOUBLE_EQ(cell.ARV(2), 20.0);
      const double water = c.nphase == 3 ? cell.PHASE3->ARW(2) : 0.0;
      EXPECT_DOUBLE_EQ(cell.ROM, cell.ARL(2) + cell.ARV(2) + water);
      EXPECT_EQ(cell.DP, 0.0);
      EXPECT_EQ(cell.HLV(2), 1.0e7);
      EXPECT_EQ(cell.VISL, 1e-3) << "single-cell properties for every cell";
    }
    // The per-cell property routine runs exactly once for each cell, including a TEE's side cell.
    EXPECT_EQ(pc.props.cell_calls, pc.comp().NCELL);
  }
}

TEST(InitCellProps, CellsStartedWithoutGasHoldTheLiquidsTrace) {
  // In a run whose phases exchange no mass, a cell the network starts without gas holds
  // the gas share an inlet of its liquid brings (1 - XL_MAX of the mass beside the
  // liquid); in three phases beside the oil, whose room it takes, and none beside water
  // alone. A cell that has gas keeps it as given, and so does a liquid that makes its own
  // vapour. Gas at 40 kg/m3, oil at 800, water at 1000.
  struct Case {
    int32_t nphase;
    bool tee;
    int32_t phase_change;
    double alp, oil;   // as the network gives them
    double gas_share;  // of the hydrocarbon mass, wanted
    const char* why;
  };
  // The trace as a gas mass share: the mass beside the liquid that is not liquid.
  const double trace = 1.0 - XL_MAX;
  const Case cases[] = {
      {2, false, 0, 0.0, 0.0, trace, "a liquid cell holds the trace"},
      {2, true, 0, 0.0, 0.0, trace, "so does a TEE's, its side cell with it"},
      {2, false, 4, 0.0, 0.0, trace, "option 4 makes no transfer in two phases"},
      {2, false, 0, 0.5, 0.0, 0.5 * 40.0 / (0.5 * 40.0 + 0.5 * 800.0), "a cell with gas keeps its own"},
      {2, false, 2, 0.0, 0.0, 0.0, "a liquid that boils makes its own gas"},
      {3, false, 0, 0.0, 0.3, trace, "three phases: beside the oil, in the oil's room"},
      {3, false, 0, 0.0, 0.0, 0.0, "water alone carries no gas"},
      {3, false, 4, 0.0, 0.3, 0.0, "option 4 is a limit of the three-phase transfer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    PropsCase pc(c.nphase, c.tee);
    for (CPTCELL_T& cell : pc.comp().CELLS) {
      cell.ALP(2) = cell.ALPST = c.alp;
      if (c.nphase == 3) cell.PHASE3->OILALP(2) = cell.PHASE3->OILALPST = c.oil;
    }
    InitContext cx = pc.context();
    cx.PHASE_CHANGE = c.phase_change;
    status::clear();
    INIT_CELL_PROPS(pc.comp().NCELL, cx);
    ASSERT_EQ(status::code(), 0);
    double mass = 0.0;
    for (int32_t i = 1; i <= pc.comp().NCELL; ++i) {
      const CPTCELL_T& cell = pc.comp().CELLS(i);
      // In two phases all non-gas room is liquid, so the oil share is 1 - ALP.
      const double oil = c.nphase == 3 ? cell.PHASE3->OILALP(2) : 1.0 - cell.ALP(2);
      const double hydrocarbon = cell.ARV(2) + cell.ARL(2);
      const double share = hydrocarbon > 0.0 ? cell.ARV(2) / hydrocarbon : 0.0;
      // The tolerance scales with the wanted share, so cases that want a zero share must match
      // exactly.
      EXPECT_NEAR(share, c.gas_share, 1e-6 * c.gas_share) << "cell " << i;
      EXPECT_EQ(cell.ALPST, cell.ALP(2)) << "the step starts from the trace";
      EXPECT_DOUBLE_EQ(cell.ARV(2), cell.ALP(2) * cell.ROV(2));
      if (c.nphase == 3) {
        // The gas fraction and the oil fraction together equal the given oil, so the gas took its
        // room from the oil and the water fraction is unchanged.
        EXPECT_DOUBLE_EQ(cell.ALP(2) + oil, c.oil) << "the water keeps its room";
        EXPECT_EQ(cell.PHASE3->OILALPST, oil);
      }
      // A TEE's side cell sits at NCMAIN() + 1 and is left out here, because CMASS does not count
      // it.
      if (!c.tee || i != pc.comp().NCMAIN() + 1)
        mass += cell.ARV(2) + cell.ARL(2) + (c.nphase == 3 ? cell.PHASE3->ARW(2) : 0.0);
    }
    EXPECT_DOUBLE_EQ(pc.comp().CMASS(), mass) << "the inventory counts the trace";
  }
}

// The first property call fails. Every derived value is preset to -1 so that any write would show.
// The status must report HANDLER_FAILURE, and no per-cell call may have been counted. The status
// is cleared at the end so that later tests start clean.
TEST(InitCellProps, PropertyFailureStopsBeforeTheDerivedValues) {
  PropsCase pc(2, false);
  pc.props.fail_at_call = 1;
  pc.comp().CMASS() = -1.0;
  for (CPTCELL_T& cell : pc.comp().CELLS) cell.ARL(2) = cell.ROM = cell.HLV(2) = -1.0;
  InitContext cx = pc.context();
  status::clear();
  INIT_CELL_PROPS(pc.comp().NCELL, cx);
  EXPECT_EQ(status::code(), status::HANDLER_FAILURE);
  EXPECT_EQ(pc.comp().CMASS(), -1.0);
  for (const CPTCELL_T& cell : pc.comp().CELLS) {
    EXPECT_EQ(cell.ARL(2), -1.0);
    EXPECT_EQ(cell.ROM, -1.0);
    EXPECT_EQ(cell.HLV(2), -1.0);
  }
  EXPECT_EQ(pc.props.cell_calls, 0);
  status::clear();
}

// The fill end is found through matching junction columns. Both ends of the connection share
// column 7, and the pipe's other end has 8.
TEST(CopyPipeEqmf, FromThePipeEndTheBoundaryFeeds) {
  struct Case {
    bool fill_at_right;
    bool tee;
    double want;
    const char* why;
  };
  const Case cases[] = {
      {false, false, 0.11, "FILL at the pipe's left end: its first cell"},
      {true, false, 0.33, "FILL at the pipe's right end: its last cell"},
      {false, true, -1.0, "a TEE beyond the FILL: nothing copied"},
  };
  for (const Case& c : cases) {
    test::NetworkFixture net(2);
    const int32_t p = c.tee ? net.tee() : net.pipe(3);
    const int32_t f = net.fill(-2);
    const int32_t b = net.brk();
    if (c.fill_at_right) {
      net.join(p, test::End::RIGHT, f, test::End::LEFT);
      // The pipe's right end meets the fill, so the fill feeds the pipe's last cell.
      net.join(b, test::End::LEFT, p, test::End::LEFT);
    } else {
      net.chain({f, p, b});
    }
    if (c.tee) net.join(p, test::End::SIDE, net.brk(), test::End::LEFT);
    INSTANCE_RECORD rec;
    net.build(rec);
    CPTEL_T& pipe = rec.CPT.CPTEL(p);
    CPTEL_T& fill = rec.CPT.CPTEL(f);
    // The value 0.11 * i identifies the cell: 0.11 for the first of three cells, 0.33 for the
    // last.
    for (int32_t i = 1; i <= pipe.NCELL; ++i) pipe.CELLS(i).XL = 0.11 * i;
    // The end columns as the initialisers leave them: the junction's column for both.
    const int32_t fill_column = 7;
    fill.JCOL(1) = fill_column;
    pipe.JCOL(c.fill_at_right ? 2 : 1) = fill_column;
    pipe.JCOL(c.fill_at_right ? 1 : 2) = 8;
    // A preset of -1 survives only if nothing is copied, as in the TEE case.
    fill.CELLS(1).XL = -1.0;
    COPY_PIPE_EQMF(fill, rec.GEN, rec.CPT);
    EXPECT_DOUBLE_EQ(fill.CELLS(1).XL, c.want) << c.why;
  }
}

}  // namespace
}  // namespace vtd::components
