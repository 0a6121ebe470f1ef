// Mass conservation options on hand-built components: which cells each option moves, the
// mass it reaches, and the zero denominators that must leave the state as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "end_state.h"
#include "post/mass_options.h"

namespace vtd::post {
namespace {

constexpr double ROV = 50.0, ROL = 800.0;

/// A cell of volume vol with void fraction alp at both levels and the same phase densities,
/// holding the masses and energies of that state.
void set_cell(CPTCELL_T& c, double vol, double alp, double rov = ROV, double rol = ROL) {
  c.VOL = vol;
  for (int L = 1; L <= 2; ++L) {
    c.ALP(L) = alp;
    c.ROV(L) = rov;
    c.ROL(L) = rol;
    c.ARV(L) = alp * rov;
    c.ARL(L) = (1.0 - alp) * rol;
    c.UV(L) = 3e5;
    c.UL(L) = 1e5;
    c.AREV(L) = c.ARV(L) * c.UV(L);
    c.AREL(L) = c.ARL(L) * c.UL(L);
  }
  c.ROM = c.ARV(2) + c.ARL(2);
}

/// New phase densities of a cell whose new-level masses follow them (a state that matches
/// what the cell holds): a gain or a loss over the step.
void set_new_densities(CPTCELL_T& c, double rov, double rol) {
  c.ROV(2) = rov;
  c.ROL(2) = rol;
  c.ARV(2) = c.ALP(2) * rov;
  c.ARL(2) = (c.PHASE3.allocated() ? c.PHASE3->OILALP(2) : 1.0 - c.ALP(2)) * rol;
  c.AREV(2) = c.ARV(2) * c.UV(2);
  c.AREL(2) = c.ARL(2) * c.UL(2);
  c.ROM = c.ARV(2) + c.ARL(2) + (c.PHASE3.allocated() ? c.PHASE3->ARW(2) : 0.0);
}
void set_new_water_density(CPTCELL_T& c, double row) {
  CPTCELL_PHASE3_T& w = *c.PHASE3;
  w.ROWAT(2) = row;
  w.ARW(2) = (1.0 - c.ALP(2) - w.OILALP(2)) * row;
  c.ROM = c.ARV(2) + c.ARL(2) + w.ARW(2);
}

/// Mass [kg] the cells hold at the new and at the old level.
double new_mass(const Fvec<CPTCELL_T>& cells, int32_t first, int32_t last) {
  double m = 0.0;
  for (int32_t i = first; i <= last; ++i) m += cells(i).VOL * held_mixture_density(cells(i), false);
  return m;
}
double old_mass(const Fvec<CPTCELL_T>& cells, int32_t first, int32_t last) {
  double m = 0.0;
  for (int32_t i = first; i <= last; ++i) m += cells(i).VOL * (cells(i).ARV(1) + cells(i).ARL(1));
  return m;
}

/// Gas and liquid velocities of a face with the donor flags that go with their signs.
void set_velocities(CPTFACE_T& f, double vv, double vl) {
  f.VV(2) = vv;
  f.VL(2) = vl;
  f.IUPV(2) = vv >= 0.0 ? 0 : 1;
  f.IUPL(2) = vl >= 0.0 ? 0 : 1;
}

bool all_finite(const CPTCELL_T& c) {
  return std::isfinite(c.ALP(2)) && std::isfinite(c.ARV(2)) && std::isfinite(c.ARL(2)) && std::isfinite(c.ROM) &&
         std::isfinite(c.AREV(2)) && std::isfinite(c.AREL(2));
}

// ---------------------------------------------------------------------------------------
// Cooldown

TEST(MassCooldown, AllLiquidFilledWithAGainCorrectsNothing) {
  Fvec<CPTCELL_T> cells(3);
  for (int32_t i = 1; i <= 3; ++i) set_cell(cells(i), 1.0, 0.0005);
  for (int32_t i = 1; i <= 3; ++i) set_new_densities(cells(i), ROV, 810.0);  // denser liquid: a gain
  const std::vector<double> before = {cells(1).ALP(2), cells(2).ALP(2), cells(3).ALP(2)};
  MASS_COOLDOWN(1, 3, cells, false);
  for (int32_t i = 1; i <= 3; ++i) EXPECT_EQ(cells(i).ALP(2), before[i - 1]);
}

TEST(MassCooldown, AGainIsTakenFromCellsThatHoldGas) {
  Fvec<CPTCELL_T> cells(3);
  set_cell(cells(1), 1.0, 0.5);
  set_cell(cells(2), 2.0, 0.5);
  set_cell(cells(3), 1.0, 0.0005);
  // The gas in the first two cells got denser over the step: the new mass c exceeds d.
  set_new_densities(cells(1), 60.0, ROL);
  set_new_densities(cells(2), 55.0, ROL);
  const double d = old_mass(cells, 1, 3);
  ASSERT_GT(new_mass(cells, 1, 3), d);
  const CPTCELL_T liquid = cells(3);
  MASS_COOLDOWN(1, 3, cells, false);
  EXPECT_NEAR(new_mass(cells, 1, 3), d, 1e-12 * d);
  EXPECT_EQ(cells(3).ALP(2), liquid.ALP(2));
  EXPECT_EQ(cells(3).ARL(2), liquid.ARL(2));
  EXPECT_EQ(cells(3).ROM, liquid.ROM);
  for (int32_t i = 1; i <= 2; ++i) {
    EXPECT_GT(cells(i).ALP(2), 0.5);  // more gas, less liquid
    EXPECT_DOUBLE_EQ(cells(i).ARV(2), cells(i).ALP(2) * cells(i).ROV(2));
    EXPECT_DOUBLE_EQ(cells(i).ROM, cells(i).ARV(2) + cells(i).ARL(2));
  }
}

TEST(MassCooldown, ALossIsMadeUpInCellsThatHoldLiquidAndGasFilledCellsKeepTheirState) {
  Fvec<CPTCELL_T> cells(3);
  set_cell(cells(1), 1.0, 0.9995);
  set_cell(cells(2), 1.0, 0.4);
  set_cell(cells(3), 1.0, 0.6);
  set_new_densities(cells(2), ROV, 790.0);
  set_new_densities(cells(3), ROV, 795.0);
  const double d = old_mass(cells, 1, 3);
  ASSERT_LT(new_mass(cells, 1, 3), d);
  const double gas_filled = cells(1).ALP(2);
  MASS_COOLDOWN(1, 3, cells, false);
  EXPECT_NEAR(new_mass(cells, 1, 3), d, 1e-12 * d);
  EXPECT_EQ(cells(1).ALP(2), gas_filled);
}

// A line that is not shut in: what entered through the component's ends in the step is
// part of the target, and the mass the option moves between the phases carries each
// phase's specific internal energy. Forcing the start's mass alone would destroy (or make)
// the step's net inflow in every step, and mass moved without its energy would heat or
// cool the phases by the share moved.
TEST(MassCooldown, TheTargetKeepsWhatTheStepLetInAndMovedMassKeepsItsEnergy) {
  struct Case {
    const char* what;
    double gas_density;  // the gas's new density in both two-phase cells
    double inflow;       // net inflow of the step through the ends [kg]
  };
  const Case cases[] = {{"filling: the gain is the inflow", 60.0, -1.0},
                        {"filling beyond the inflow", 60.0, 1.0},
                        {"emptying", 40.0, -3.0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Fvec<CPTCELL_T> cells(3);
    set_cell(cells(1), 1.0, 0.5);
    set_cell(cells(2), 2.0, 0.5);
    set_cell(cells(3), 1.0, 0.3);
    set_new_densities(cells(1), k.gas_density, ROL);
    set_new_densities(cells(2), k.gas_density, ROL);
    const double gain = new_mass(cells, 1, 3) - old_mass(cells, 1, 3);
    // "filling: the gain is the inflow" lets in exactly what the cells gained.
    const double inflow = k.inflow < 0.0 && k.gas_density > 50.0 ? gain : k.inflow;
    const double target = old_mass(cells, 1, 3) + inflow;
    std::vector<double> ev, el;
    for (int32_t i = 1; i <= 3; ++i) {
      ev.push_back(cells(i).AREV(2) / cells(i).ARV(2));
      el.push_back(cells(i).AREL(2) / cells(i).ARL(2));
    }
    MASS_COOLDOWN(1, 3, cells, false, inflow);
    EXPECT_NEAR(new_mass(cells, 1, 3), target, 1e-12 * target);
    for (int32_t i = 1; i <= 3; ++i) {
      EXPECT_NEAR(cells(i).AREV(2) / cells(i).ARV(2), ev[i - 1], 1e-9 * std::fabs(ev[i - 1])) << "cell " << i;
      EXPECT_NEAR(cells(i).AREL(2) / cells(i).ARL(2), el[i - 1], 1e-9 * std::fabs(el[i - 1])) << "cell " << i;
    }
  }
}

TEST(MassCooldown, OnlyTheGivenRangeIsSummedAndMoved) {
  Fvec<CPTCELL_T> cells(4);
  for (int32_t i = 1; i <= 4; ++i) set_cell(cells(i), 1.0, 0.5);
  for (int32_t i = 1; i <= 4; ++i) set_new_densities(cells(i), 70.0, ROL);
  const double d = old_mass(cells, 2, 3);
  MASS_COOLDOWN(2, 3, cells, false);
  EXPECT_NEAR(new_mass(cells, 2, 3), d, 1e-12 * d);
  EXPECT_EQ(cells(1).ALP(2), 0.5);
  EXPECT_EQ(cells(4).ALP(2), 0.5);
}

TEST(MassCooldown, ThreePhaseSumsCountOilAndWater) {
  Fvec<CPTCELL_T> cells(2);
  for (int32_t i = 1; i <= 2; ++i) {
    set_cell(cells(i), 1.0, 0.5);
    cells(i).PHASE3.allocate();
    CPTCELL_PHASE3_T& w = *cells(i).PHASE3;
    w.OILALP(1) = w.OILALP(2) = 0.3;
    w.ROWAT(1) = w.ROWAT(2) = 1000.0;
    for (int L = 1; L <= 2; ++L) {
      cells(i).ARL(L) = 0.3 * ROL;
      cells(i).AREL(L) = cells(i).ARL(L) * cells(i).UL(L);
      w.ARW(L) = 0.2 * 1000.0;
    }
  }
  // Water got denser: a gain in the three-phase sum that the two-phase sum cannot see.
  for (int32_t i = 1; i <= 2; ++i) set_new_water_density(cells(i), 1010.0);
  MASS_COOLDOWN(1, 2, cells, true);
  for (int32_t i = 1; i <= 2; ++i) EXPECT_GT(cells(i).ALP(2), 0.5);
}

// ---------------------------------------------------------------------------------------
// Forced

/// A component of n cells with end-state columns 1 (left), 2 (right), 3 (side).
struct ForcedFixture {
  CPTEL_T comp;
  GEN_T gen;
  GLB_T glb;

  explicit ForcedFixture(int32_t n, const char* type = "PIPE ") {
    comp.CTYPE.assign(type);
    comp.NCELL = comp.NCELLA = n;
    comp.CELLS.allocate(n);
    comp.FACES.allocate(n + 1);
    for (int32_t i = 1; i <= n; ++i) set_cell(comp.CELLS(i), 1.0, 0.5);
    for (int32_t f = 1; f <= n + 1; ++f) comp.FACES(f).FA = 0.1;
    comp.JCOL(1) = 1;
    comp.JCOL(2) = 2;
    comp.JCOL3() = 3;
    // Junction ends whose neighbours let their new densities go (weight 1).
    for (int32_t e = 1; e <= 2; ++e) comp.IENDP(e) = 1;
    for (int32_t e = 1; e <= 3; ++e) comp.IENDT(e) = 1;
    gen.BD.allocate(END_STATE_ROWS, 3);
    for (int32_t j = 1; j <= 3; ++j) {
      gen.BD(bd_row::ARV_NEW, j) = 40.0;
      gen.BD(bd_row::ARL_NEW, j) = 400.0;
      gen.BD(bd_row::THETA, j) = 1.0;
    }
    glb.DELT = 1.0;
  }
  double mass(int32_t skip = 0) const {
    double m = 0.0;
    for (int32_t i = 1; i <= comp.NCELLA; ++i)
      if (i != skip) m += comp.CELLS(i).VOL * held_mixture_density(comp.CELLS(i), false);
    return m;
  }
};

TEST(MassForced, AnAdjustablePartOfAtMostOneKilogramIsKept) {
  // Two gas-filled cells and one small two-phase cell that holds the adjustable mass.
  struct Case {
    double adjustable;  // [kg] in the cell that is not gas-filled
    bool corrected;
  };
  for (const Case k : {Case{0.9, false}, Case{1.1, true}}) {
    ForcedFixture fx(3);
    set_cell(fx.comp.CELLS(1), 1.0, 0.9999995);
    set_cell(fx.comp.CELLS(2), 1.0, 0.9999995);
    set_cell(fx.comp.CELLS(3), k.adjustable / (0.5 * ROV + 0.5 * ROL), 0.5);
    fx.comp.CMASS() = fx.mass() - 0.5;
    KEEP_END_FLOWS(fx.comp, fx.gen, fx.glb.THREE_PHASE != 0);
    MASS_FORCED(fx.comp, fx.gen, fx.glb);
    EXPECT_EQ(fx.comp.CELLS(3).ALP(2) != 0.5, k.corrected) << k.adjustable;
    EXPECT_EQ(fx.comp.CELLS(1).ALP(2), 0.9999995);
    if (k.corrected) {
      EXPECT_NEAR(fx.mass(), fx.comp.CMASS(), 1e-12 * fx.comp.CMASS());
    }
  }
}

// A corrected cell keeps the step's start as its old level: a junction neighbour counts the
// face flow it took from this cell by that old density, and a repeated attempt starts
// from it.
TEST(MassForced, AnExcessReachesTheTargetAndTheOldLevelStaysTheStepsStart) {
  ForcedFixture fx(3);
  set_cell(fx.comp.CELLS(3), 1.0, 0.9999995);  // gas-filled: kept
  fx.comp.CMASS() = fx.mass() - 5.0;
  fx.comp.FLOWDT() = 0.0;
  const CPTEL_T start = fx.comp;
  KEEP_END_FLOWS(fx.comp, fx.gen, fx.glb.THREE_PHASE != 0);
  MASS_FORCED(fx.comp, fx.gen, fx.glb);
  const double o = fx.comp.CMASS();
  EXPECT_NEAR(fx.mass(), o, 1e-12 * o);
  EXPECT_EQ(fx.comp.CELLS(3).ALP(2), start.CELLS(3).ALP(2));
  for (int32_t i = 1; i <= 3; ++i) {
    const CPTCELL_T& c = fx.comp.CELLS(i);
    if (i < 3) {
      EXPECT_GT(c.ALP(2), 0.5);
    }
    EXPECT_EQ(c.ALP(1), start.CELLS(i).ALP(1)) << i;
    EXPECT_EQ(c.ARV(1), start.CELLS(i).ARV(1)) << i;
    EXPECT_EQ(c.ARL(1), start.CELLS(i).ARL(1)) << i;
  }
}

// The end flows kept for the next step's booking are the step's face flows by the
// stabiliser's rule (a junction neighbour's old density moved towards its new one by its
// THETA, the own end cell's by its theta, a boundary's old density), and the forced
// option's target counts the same flows: what is booked is what the target took.
TEST(MassForced, KeptEndFlowsFollowTheTransportRuleAndAreWhatTheTargetCounts) {
  struct Case {
    const char* name;
    int32_t left_flag;
    double vv1, vl1, vv3, vl3;  // velocities of the left and right end faces
    double gas1, liq1, gas3, liq3;  // expected kept flows [kg/s]
  };
  // Cells: gas 20 -> 25 old to new, liquid 400 -> 380, theta 0.5: a cell lets go
  // 22.5 gas, 390 liquid. Neighbours: gas 30 -> 40, liquid 420 -> 410, THETA 0.25: 32.5 gas,
  // 417.5 liquid; a boundary gives its old 30 and 420.
  const Case cases[] = {
      {"junction ends", 1, 2.0, -1.0, 3.0, -0.5, 0.1 * 2.0 * 32.5, 0.1 * -1.0 * 390.0, 0.1 * 3.0 * 22.5,
       0.1 * -0.5 * 417.5},
      {"boundary on the left", 0, 2.0, -1.0, -3.0, 0.5, 0.1 * 2.0 * 30.0, 0.1 * -1.0 * 390.0,
       0.1 * -3.0 * 32.5, 0.1 * 0.5 * 390.0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ForcedFixture fx(2);
    fx.comp.IENDP(1) = k.left_flag;
    for (int32_t i = 1; i <= 2; ++i) {
      CPTCELL_T& c = fx.comp.CELLS(i);
      c.ARV(1) = 20.0, c.ARV(2) = 25.0, c.ARL(1) = 400.0, c.ARL(2) = 380.0, c.RHS = 0.5;
    }
    for (int32_t j = 1; j <= 2; ++j) {
      fx.gen.BD(bd_row::ARV_OLD, j) = 30.0, fx.gen.BD(bd_row::ARV_NEW, j) = 40.0;
      fx.gen.BD(bd_row::ARL_OLD, j) = 420.0, fx.gen.BD(bd_row::ARL_NEW, j) = 410.0;
      fx.gen.BD(bd_row::THETA, j) = 0.25;
    }
    set_velocities(fx.comp.FACES(1), k.vv1, k.vl1);
    set_velocities(fx.comp.FACES(3), k.vv3, k.vl3);
    KEEP_END_FLOWS(fx.comp, fx.gen, false);
    EXPECT_DOUBLE_EQ(fx.comp.FLXEV(1), k.gas1);
    EXPECT_DOUBLE_EQ(fx.comp.FLXEL(1), k.liq1);
    EXPECT_DOUBLE_EQ(fx.comp.FLXEV(2), k.gas3);
    EXPECT_DOUBLE_EQ(fx.comp.FLXEL(2), k.liq3);

    fx.glb.DELT = 0.5;
    fx.comp.CMASS() = fx.mass() - 10.0;
    fx.comp.FLOWDT() = 2.0;
    const double net = (fx.comp.FLXEV(1) + fx.comp.FLXEL(1) - fx.comp.FLXEV(2) - fx.comp.FLXEL(2)) * fx.glb.DELT;
    KEEP_END_FLOWS(fx.comp, fx.gen, fx.glb.THREE_PHASE != 0);
    MASS_FORCED(fx.comp, fx.gen, fx.glb);
    EXPECT_NEAR(fx.mass(), fx.comp.CMASS() + 2.0 + net, 1e-12 * fx.comp.CMASS());
  }
}

// The correction moves mass between the phases and adds or removes it; whatever it moves
// carries its phase's specific internal energy, so the cell's temperatures stay. Left with
// the energy it had, a phase made heavier would cool and one made lighter heat (with
// energies below the zero of the tables, the other way round) by the share moved.
TEST(MassForced, TheMassItMovesCarriesItsPhasesEnergy) {
  for (const double miss : {-5.0, 50.0}) {  // an excess, a shortfall
    ForcedFixture fx(2);
    fx.comp.CMASS() = fx.mass() + miss;
    KEEP_END_FLOWS(fx.comp, fx.gen, fx.glb.THREE_PHASE != 0);
    MASS_FORCED(fx.comp, fx.gen, fx.glb);
    EXPECT_NEAR(fx.mass(), fx.comp.CMASS(), 1e-12 * fx.comp.CMASS()) << miss;
    for (int32_t i = 1; i <= 2; ++i) {
      const CPTCELL_T& c = fx.comp.CELLS(i);
      ASSERT_NE(c.ALP(2), 0.5) << miss << " cell " << i << ": not corrected";
      EXPECT_NEAR(c.AREV(2) / c.ARV(2), c.UV(2), 1e-9 * c.UV(2)) << miss << " cell " << i;
      EXPECT_NEAR(c.AREL(2) / c.ARL(2), c.UL(2), 1e-9 * c.UL(2)) << miss << " cell " << i;
    }
  }
}

TEST(MassForced, TheTargetCountsTheStepsEndFlowsWithUpwindDonors) {
  ForcedFixture fx(2);
  // Left face: gas enters (neighbour's 40), liquid leaves (own cell's 400).
  set_velocities(fx.comp.FACES(1), 2.0, -1.0);
  // Right face: gas leaves (own cell's 25), liquid enters (neighbour's 400).
  set_velocities(fx.comp.FACES(3), 3.0, -0.5);
  fx.glb.DELT = 0.5;
  const double in = 0.1 * 0.5 * (2.0 * 40.0 + (-1.0) * 400.0);
  const double out = 0.1 * 0.5 * (3.0 * 25.0 + (-0.5) * 400.0);
  const double d = fx.mass();
  fx.comp.CMASS() = d - 10.0;
  fx.comp.FLOWDT() = 2.0;
  KEEP_END_FLOWS(fx.comp, fx.gen, fx.glb.THREE_PHASE != 0);
  MASS_FORCED(fx.comp, fx.gen, fx.glb);
  const double o = d - 10.0 + 2.0 + in - out;
  EXPECT_NEAR(fx.mass(), o, 1e-12 * d);
}

TEST(MassForced, AShortfallFillsTheCellsThatAreNotLiquidFilled) {
  ForcedFixture fx(3);
  set_cell(fx.comp.CELLS(1), 1.0, 5e-7);  // liquid-filled: kept
  fx.comp.CMASS() = fx.mass() + 50.0;
  KEEP_END_FLOWS(fx.comp, fx.gen, fx.glb.THREE_PHASE != 0);
  MASS_FORCED(fx.comp, fx.gen, fx.glb);
  EXPECT_NEAR(fx.mass(), fx.comp.CMASS(), 1e-12 * fx.comp.CMASS());
  EXPECT_EQ(fx.comp.CELLS(1).ALP(2), 5e-7);
  EXPECT_LT(fx.comp.CELLS(2).ALP(2), 0.5);
}

// The side cell is the copy of the junction cell made at set-up; the side flow leaves from
// the junction cell itself, as the hydraulic solution and the running end-flow total let it.
TEST(MassForced, TheSideCellOfATeeIsNeitherCountedNorMovedAndTheSideFlowLeavesTheJunctionCell) {
  for (const char* type : {"TEE  ", "SEPAR"}) {
    ForcedFixture fx(3, type);
    fx.comp.NCMAIN() = 2;  // main line 1..2, side cell 3
    fx.comp.JCELL3() = 2;  // the side joins at cell 2
    set_cell(fx.comp.CELLS(3), 1.0, 0.3);
    fx.comp.FACES(4).VV(2) = 1.0;  // side face: gas leaves the junction cell
    const double side_out = 0.1 * 1.0 * 0.5 * ROV;
    fx.comp.CMASS() = fx.mass(3) - 5.0;
    KEEP_END_FLOWS(fx.comp, fx.gen, fx.glb.THREE_PHASE != 0);
    MASS_FORCED(fx.comp, fx.gen, fx.glb);
    EXPECT_EQ(fx.comp.CELLS(3).ALP(2), 0.3) << type;
    EXPECT_NEAR(fx.mass(3), fx.comp.CMASS() - side_out, 1e-12 * fx.comp.CMASS()) << type;
  }
}

// ---------------------------------------------------------------------------------------
// Improved

TEST(MassImproved, UniformFlowKeepsTheVoidFraction) {
  ForcedFixture fx(4);
  for (int32_t j = 1; j <= 3; ++j) {
    fx.gen.BD(bd_row::ARV_NEW, j) = 0.5 * ROV;
    fx.gen.BD(bd_row::ARL_NEW, j) = 0.5 * ROL;
  }
  for (int32_t f = 1; f <= 5; ++f) {
    fx.comp.FACES(f).VV(2) = 3.0;
    fx.comp.FACES(f).VL(2) = 1.0;
  }
  KEEP_END_FLOWS(fx.comp, fx.gen, fx.glb.THREE_PHASE != 0);
  MASS_IMPROVED(fx.comp, fx.gen, fx.glb, 1, 0, 0);
  for (int32_t i = 1; i <= 4; ++i) {
    EXPECT_NEAR(fx.comp.CELLS(i).ALP(2), 0.5, 1e-14);
    EXPECT_NEAR(fx.comp.CELLS(i).AREV(2), fx.comp.CELLS(i).ARV(2) * 3e5, 1e-6);
  }
}

TEST(MassImproved, ATinyCellIsSkippedButItsFlowsPassOn) {
  ForcedFixture fx(3);
  fx.comp.CELLS(2).VOL = 0.01;  // below a tenth of the mean volume (2.01 / 30)
  for (int32_t f = 1; f <= 4; ++f) fx.comp.FACES(f).VV(2) = 1.0;
  fx.gen.BD(bd_row::ARV_NEW, 1) = 30.0;  // leaner gas enters: cell 1 loses mass
  const CPTCELL_T tiny = fx.comp.CELLS(2);
  KEEP_END_FLOWS(fx.comp, fx.gen, fx.glb.THREE_PHASE != 0);
  MASS_IMPROVED(fx.comp, fx.gen, fx.glb, 1, 0, 0);
  EXPECT_EQ(fx.comp.CELLS(2).ALP(2), tiny.ALP(2));
  EXPECT_EQ(fx.comp.CELLS(2).ARV(2), tiny.ARV(2));
  // Cell 3 takes as inflow the outflow of face 3, donor cell 2, whatever cell 2 became.
  const double in3 = 0.1 * 1.0 * tiny.ARV(2);
  const double out3 = 0.1 * 1.0 * 0.5 * ROV;  // gas leaves through the last face: its own cell donates
  const double M = ROL * 0.5 + ROV * 0.5 + in3 - out3;
  EXPECT_NEAR(fx.comp.CELLS(3).ALP(2), (ROL - M) / (ROL - ROV), 1e-14);
  // Cell 1: inflow at 30 from the left record, outflow at its own 25.
  const double M1 = ROL * 0.5 + ROV * 0.5 + 0.1 * 30.0 - 0.1 * 25.0;
  EXPECT_NEAR(fx.comp.CELLS(1).ALP(2), (ROL - M1) / (ROL - ROV), 1e-14);
}

TEST(MassImproved, OneCellUsesBothEndRecords) {
  ForcedFixture fx(1);
  fx.gen.BD(bd_row::ARV_NEW, 1) = 30.0;
  fx.gen.BD(bd_row::ARL_NEW, 1) = 700.0;
  fx.gen.BD(bd_row::ARV_NEW, 2) = 20.0;
  fx.gen.BD(bd_row::ARL_NEW, 2) = 600.0;
  // Everything flows into the cell: from the left at face 1, from the right at face 2.
  set_velocities(fx.comp.FACES(1), 1.0, 0.5);
  set_velocities(fx.comp.FACES(2), -2.0, -0.25);
  KEEP_END_FLOWS(fx.comp, fx.gen, fx.glb.THREE_PHASE != 0);
  MASS_IMPROVED(fx.comp, fx.gen, fx.glb, 1, 0, 0);
  const double M = 0.5 * ROV + 0.5 * ROL + 0.1 * (1.0 * 30.0 + 0.5 * 700.0) + 0.1 * (2.0 * 20.0 + 0.25 * 600.0);
  const CPTCELL_T& c = fx.comp.CELLS(1);
  EXPECT_NEAR(c.ALP(2), (ROL - M) / (ROL - ROV), 1e-14);
  EXPECT_DOUBLE_EQ(c.ARL(2), (1.0 - c.ALP(2)) * ROL);
  EXPECT_DOUBLE_EQ(c.AREL(2), c.ARL(2) * c.UL(2));
  EXPECT_DOUBLE_EQ(c.ROM, c.ARL(2) + c.ARV(2));
}

TEST(MassImproved, SideFlowsStayInTheBalanceFromTheJunctionCellOn) {
  ForcedFixture fx(3, "TEE  ");
  fx.comp.NCMAIN() = 2;  // main cells 1, 2; side cell 3, side face 4
  fx.comp.JCELL3() = 1;  // the side joins at cell 1
  set_velocities(fx.comp.FACES(4), -1.0, 0.0);  // gas enters the junction cell 1 from the side record (40)
  const CPTCELL_T side_cell = fx.comp.CELLS(3);
  KEEP_END_FLOWS(fx.comp, fx.gen, fx.glb.THREE_PHASE != 0);
  MASS_IMPROVED(fx.comp, fx.gen, fx.glb, 1, 1, 4);
  const double Sg = 0.1 * 1.0 * 40.0;
  const double M = 0.5 * ROV + 0.5 * ROL + Sg;
  EXPECT_NEAR(fx.comp.CELLS(1).ALP(2), (ROL - M) / (ROL - ROV), 1e-14);
  EXPECT_NEAR(fx.comp.CELLS(2).ALP(2), (ROL - M) / (ROL - ROV), 1e-14);
  EXPECT_EQ(fx.comp.CELLS(3).ALP(2), side_cell.ALP(2));
}

TEST(MassImproved, CellsHoldingWhatTheStepTransportedWithOutflowWeightsBelowOneAreKept) {
  // The stabiliser lets each donor go at its old density moved towards its new one by its
  // outflow weight w (theta, 0.3, 0.7 and 0.45 here; the left neighbour's 0.6 from its
  // record). Cells that hold exactly what that transport left them must stay as they are; a
  // target built from the new densities alone would move their void every step and turn
  // liquid into gas in a closed line. Each inner cell gives to the face on its right by its
  // own weight, whichever face the walk is at.
  ForcedFixture fx(3);
  CPTEL_T& comp = fx.comp;
  set_new_densities(comp.CELLS(1), 55.0, 790.0);
  set_new_densities(comp.CELLS(2), 47.0, 805.0);
  set_new_densities(comp.CELLS(3), 51.0, 798.0);
  comp.CELLS(1).RHS = 0.3;
  comp.CELLS(2).RHS = 0.7;
  comp.CELLS(3).RHS = 0.45;
  END_STATE left = end_state_column(fx.gen, 1);
  left(bd_row::THETA) = 0.6;
  left(bd_row::ARV_OLD) = 42.0;
  left(bd_row::ARV_NEW) = 38.0;
  left(bd_row::ARL_OLD) = 410.0;
  left(bd_row::ARL_NEW) = 390.0;
  const double qv = 0.1 * 1.0, ql = 0.1 * 0.5;  // FA x velocity x DELT, small Courant numbers
  for (int32_t f = 1; f <= 4; ++f) set_velocities(comp.FACES(f), 1.0, 0.5);
  auto let_go = [](double w, double y0, double y) { return (1.0 - w) * y0 + w * y; };
  // Inflow of cell 1 from the left neighbour; each cell's old liquid density is then the one
  // whose transport leaves the cell holding what it holds.
  double in = qv * let_go(0.6, 42.0, 38.0) + ql * let_go(0.6, 410.0, 390.0);
  for (int32_t j = 1; j <= 3; ++j) {
    CPTCELL_T& c = comp.CELLS(j);
    const double w = c.RHS;
    const double out_gas = qv * let_go(w, c.ARV(1), c.ARV(2));
    c.ARL(1) = (c.VOL * (c.ARV(2) + c.ARL(2) - c.ARV(1)) - in + out_gas + ql * w * c.ARL(2)) / (c.VOL - ql * (1.0 - w));
    in = out_gas + ql * let_go(w, c.ARL(1), c.ARL(2));
  }
  const CPTCELL_T before[] = {comp.CELLS(1), comp.CELLS(2), comp.CELLS(3)};
  KEEP_END_FLOWS(comp, fx.gen, fx.glb.THREE_PHASE != 0);
  MASS_IMPROVED(comp, fx.gen, fx.glb, 1, 0, 0);
  for (int32_t j = 1; j <= 3; ++j) {
    const CPTCELL_T& c = comp.CELLS(j);
    const CPTCELL_T& b = before[j - 1];
    EXPECT_NEAR(c.ALP(2), b.ALP(2), 1e-13) << "cell " << j;
    EXPECT_NEAR(c.ARV(2), b.ARV(2), 1e-12 * b.ARV(2)) << "cell " << j;
    EXPECT_NEAR(c.ARL(2), b.ARL(2), 1e-12 * b.ARL(2)) << "cell " << j;
  }
}

// ---------------------------------------------------------------------------------------
// Three-phase: the water is left as the solution made it

constexpr double ROW = 1000.0;

/// A three-phase cell: void fraction alp and oil fraction oil at both levels, water the rest.
void set_cell3(CPTCELL_T& c, double vol, double alp, double oil) {
  set_cell(c, vol, alp);
  c.PHASE3.allocate();
  CPTCELL_PHASE3_T& w = *c.PHASE3;
  for (int L = 1; L <= 2; ++L) {
    w.OILALP(L) = oil;
    w.ROWAT(L) = ROW;
    c.ARL(L) = oil * ROL;
    c.AREL(L) = c.ARL(L) * c.UL(L);
    w.ARW(L) = (1.0 - alp - oil) * ROW;
  }
  w.ALPW = 1.0 - alp - oil;
  c.ROM = c.ARV(2) + c.ARL(2) + w.ARW(2);
}

/// Cell mass [kg] with each phase at its own density, at level L.
double mass3(const CPTCELL_T& c, int L) {
  const CPTCELL_PHASE3_T& w = *c.PHASE3;
  return c.VOL * (c.ALP(L) * c.ROV(L) + w.OILALP(L) * c.ROL(L) + (1.0 - c.ALP(L) - w.OILALP(L)) * w.ROWAT(L));
}

struct ThreePhaseFixture : ForcedFixture {
  ThreePhaseFixture() : ForcedFixture(3) {
    glb.THREE_PHASE = 1;
    set_cell3(comp.CELLS(1), 1.0, 0.5, 0.3);
    set_cell3(comp.CELLS(2), 2.0, 0.6, 0.1);
    set_cell3(comp.CELLS(3), 1.0, 0.2, 0.2);
    for (int32_t f = 1; f <= 4; ++f) comp.FACES(f).PHASE3.allocate();
    comp.PHASE3.allocate();  // the water's end-flow words
    for (int32_t j = 1; j <= 3; ++j) gen.BD(bd_row::ARW_NEW, j) = 300.0;
  }
  double mass(int L) const {
    double m = 0.0;
    for (int32_t i = 1; i <= 3; ++i) m += mass3(comp.CELLS(i), L);
    return m;
  }
};

TEST(MassOptionsThreePhase, WaterKeptFractionsAddUpAndTheTargetCountsTheWater) {
  struct Case {
    const char* what;
    void (*setup)(ThreePhaseFixture&);
    void (*apply)(ThreePhaseFixture&);
    double (*target)(const ThreePhaseFixture&);  // mass [kg] the component must end with
    int32_t kept;                                // a cell that must keep its state, 0 none
    bool forced;                                 // corrected cells keep the step's start as their old level
  };
  const Case cases[] = {
      {"cooldown, a gain taken from the cells that hold gas",
       [](ThreePhaseFixture& fx) {
         set_cell3(fx.comp.CELLS(3), 1.0, 0.0005, 0.4);  // liquid-filled: kept
         for (int32_t i = 1; i <= 3; ++i) set_new_densities(fx.comp.CELLS(i), 60.0, ROL);
       },
       [](ThreePhaseFixture& fx) { MASS_COOLDOWN(1, 3, fx.comp.CELLS, true); },
       [](const ThreePhaseFixture& fx) { return fx.mass(1); }, 3, false},
      {"cooldown, a loss made up in the cells that hold liquid",
       [](ThreePhaseFixture& fx) {
         set_cell3(fx.comp.CELLS(1), 1.0, 0.9995, 0.0003);  // gas-filled: kept
         for (int32_t i = 1; i <= 3; ++i) set_new_water_density(fx.comp.CELLS(i), 990.0);
       },
       [](ThreePhaseFixture& fx) { MASS_COOLDOWN(1, 3, fx.comp.CELLS, true); },
       [](const ThreePhaseFixture& fx) { return fx.mass(1); }, 1, false},
      {"forced, an excess against an inventory that counts the water",
       [](ThreePhaseFixture& fx) { fx.comp.CMASS() = fx.mass(2) - 40.0; },
       [](ThreePhaseFixture& fx) {
         KEEP_END_FLOWS(fx.comp, fx.gen, fx.glb.THREE_PHASE != 0);
         MASS_FORCED(fx.comp, fx.gen, fx.glb);
       },
       [](const ThreePhaseFixture& fx) { return fx.comp.CMASS(); }, 0, true},
      {"forced, the water flowing in at the left and out at the right counted in the target",
       [](ThreePhaseFixture& fx) {
         fx.comp.CMASS() = fx.mass(2) + 30.0;
         fx.comp.FACES(1).PHASE3->VW(2) = 1.0;  // the left record's water enters (300)
         fx.comp.FACES(4).PHASE3->VW(2) = 2.0;  // cell 3's water leaves (0.6 x 1000)
       },
       [](ThreePhaseFixture& fx) {
         KEEP_END_FLOWS(fx.comp, fx.gen, fx.glb.THREE_PHASE != 0);
         MASS_FORCED(fx.comp, fx.gen, fx.glb);
       },
       [](const ThreePhaseFixture& fx) { return fx.comp.CMASS() + 0.1 * 1.0 * 300.0 - 0.1 * 2.0 * 600.0; }, 0,
       true},
  };
  for (const Case& k : cases) {
    ThreePhaseFixture fx;
    k.setup(fx);
    const double target = k.target(fx);
    std::vector<double> water_before, arw_before, alp_old, oil_old;
    for (int32_t i = 1; i <= 3; ++i) {
      const CPTCELL_T& c = fx.comp.CELLS(i);
      water_before.push_back(1.0 - c.ALP(2) - c.PHASE3->OILALP(2));
      arw_before.push_back(c.PHASE3->ARW(2));
      alp_old.push_back(c.ALP(1));
      oil_old.push_back(c.PHASE3->OILALP(1));
    }
    const CPTCELL_T kept = fx.comp.CELLS(k.kept == 0 ? 1 : k.kept);
    k.apply(fx);
    EXPECT_NEAR(fx.mass(2), target, 1e-12 * target) << k.what;
    if (k.kept != 0) {
      EXPECT_EQ(fx.comp.CELLS(k.kept).ALP(2), kept.ALP(2)) << k.what;
      EXPECT_EQ(fx.comp.CELLS(k.kept).PHASE3->OILALP(2), kept.PHASE3->OILALP(2)) << k.what;
    }
    for (int32_t i = 1; i <= 3; ++i) {
      const CPTCELL_T& c = fx.comp.CELLS(i);
      const CPTCELL_PHASE3_T& w = *c.PHASE3;
      EXPECT_NEAR(1.0 - c.ALP(2) - w.OILALP(2), water_before[i - 1], 1e-15) << k.what << " cell " << i;
      EXPECT_EQ(w.ARW(2), arw_before[i - 1]) << k.what << " cell " << i;
      EXPECT_GE(c.ALP(2), 0.0) << k.what;
      EXPECT_GE(w.OILALP(2), 0.0) << k.what;
      if (i == k.kept) continue;
      EXPECT_DOUBLE_EQ(c.ARL(2), w.OILALP(2) * c.ROL(2)) << k.what << " cell " << i;
      EXPECT_DOUBLE_EQ(c.ARV(2), c.ALP(2) * c.ROV(2)) << k.what << " cell " << i;
      EXPECT_DOUBLE_EQ(c.ROM, c.ARV(2) + c.ARL(2) + w.ARW(2)) << k.what << " cell " << i;
      if (k.forced) {
        EXPECT_NE(c.ALP(2), alp_old[i - 1]) << k.what << " cell " << i << " corrected";
        EXPECT_EQ(c.ALP(1), alp_old[i - 1]) << k.what << " cell " << i;
        EXPECT_EQ(w.OILALP(1), oil_old[i - 1]) << k.what << " cell " << i;
      }
    }
  }
}

TEST(MassOptionsThreePhase, ImprovedBalancesGasAndOilInTheRoomTheWaterLeaves) {
  struct Case {
    const char* what;
    double vv_in, vl_in;  // face 1 velocities, the left record donating (40, 400)
    double vl_out;        // face 2 oil velocity, the cell donating
    double alp, oil;      // the cell's start
  };
  const Case cases[] = {
      {"a gain of gas and oil", 1.0, 0.5, 0.0, 0.5, 0.3},
      {"the oil drains: the room fills with gas, the water stays", 0.0, 0.0, 10.0, 0.5, 0.01},
  };
  for (const Case& k : cases) {
    ForcedFixture one(1);
    one.glb.THREE_PHASE = 1;
    set_cell3(one.comp.CELLS(1), 1.0, k.alp, k.oil);
    for (int32_t f = 1; f <= 2; ++f) one.comp.FACES(f).PHASE3.allocate();
    one.comp.FACES(1).VV(2) = k.vv_in;
    one.comp.FACES(1).VL(2) = k.vl_in;
    one.comp.FACES(2).VL(2) = k.vl_out;
    const double water = 1.0 - k.alp - k.oil;
    const double arw = one.comp.CELLS(1).PHASE3->ARW(2);
    // Old gas and oil mass plus what face 1 brings in, less the oil face 2 takes out (FA 0.1, DELT 1).
    const double M = k.alp * ROV + k.oil * ROL + 0.1 * (k.vv_in * 40.0 + k.vl_in * 400.0 - k.vl_out * k.oil * ROL);
    KEEP_END_FLOWS(one.comp, one.gen, one.glb.THREE_PHASE != 0);
    MASS_IMPROVED(one.comp, one.gen, one.glb, 1, 0, 0);
    const CPTCELL_T& c = one.comp.CELLS(1);
    const CPTCELL_PHASE3_T& w = *c.PHASE3;
    EXPECT_NEAR(1.0 - c.ALP(2) - w.OILALP(2), water, 1e-15) << k.what;
    EXPECT_EQ(w.ARW(2), arw) << k.what;
    EXPECT_GE(w.OILALP(2), 0.0) << k.what;
    EXPECT_DOUBLE_EQ(c.ROM, c.ARV(2) + c.ARL(2) + w.ARW(2)) << k.what;
    EXPECT_DOUBLE_EQ(c.AREL(2), c.ARL(2) * c.UL(2)) << k.what;
    if (M < (1.0 - water) * ROV) {
      EXPECT_EQ(w.OILALP(2), 0.0) << k.what;  // the room filled with gas
      EXPECT_NEAR(c.ALP(2), 1.0 - water, 1e-15) << k.what;
    } else {
      EXPECT_NEAR(c.ALP(2) * ROV + w.OILALP(2) * ROL, M, 1e-12 * M) << k.what;
    }
  }
}

// ---------------------------------------------------------------------------------------
// What the cells hold. The cell recovery leaves a small volume mismatch between a cell's
// conserved macroscopic densities and its state (ALPN x ROV(2) is not quite ARVN); the
// options must move mass only by the volume they correct, never re-split that mismatch.

enum class Option { cooldown, forced, improved };
const char* name(Option o) {
  return o == Option::cooldown ? "cooldown" : o == Option::forced ? "forced" : "improved";
}

/// Three cells at rest, two-phase or three-phase, each state shifted from what the cell
/// holds as the recovery leaves it: the void by +2e-4 (three-phase: the oil by -2e-4, the
/// water's room kept) and the gas energy by 10 J/m3.
struct HeldFixture : ThreePhaseFixture {
  explicit HeldFixture(bool three) {
    glb.THREE_PHASE = three ? 1 : 0;
    if (!three) {
      const double alp[] = {0.5, 0.3, 0.7};
      for (int32_t i = 1; i <= 3; ++i) {
        comp.CELLS(i).PHASE3.deallocate();
        set_cell(comp.CELLS(i), i == 2 ? 2.0 : 1.0, alp[i - 1]);
      }
    }
    for (CPTCELL_T& c : comp.CELLS) {
      c.ALP(2) += 2e-4;
      if (three) c.PHASE3->OILALP(2) -= 2e-4;
      c.AREV(2) += 10.0;
    }
  }
  bool three() const { return glb.THREE_PHASE != 0; }
  double held(int32_t i) const { return comp.CELLS(i).VOL * held_mixture_density(comp.CELLS(i), three()); }
  double held() const { return held(1) + held(2) + held(3); }
  void apply(Option o) {
    if (o == Option::cooldown) MASS_COOLDOWN(1, 3, comp.CELLS, three());
    if (o == Option::forced) MASS_FORCED(comp, gen, glb);
    if (o == Option::improved) MASS_IMPROVED(comp, gen, glb, 1, 0, 0);
  }
};

/// What a cell holds per phase and the state's share of it.
struct Held {
  double arv, arl, arw, arev, arel;
  double gas_gap, oil_gap, energy_gap;  // ARVN - ALPN ROV(2), ARLN - oil ROL(2), AREVN - ARVN UV(2)
};
Held held_of(const CPTCELL_T& c) {
  const double oil = c.PHASE3.allocated() ? c.PHASE3->OILALP(2) : 1.0 - c.ALP(2);
  return {c.ARV(2),
          c.ARL(2),
          c.PHASE3.allocated() ? c.PHASE3->ARW(2) : 0.0,
          c.AREV(2),
          c.AREL(2),
          c.ARV(2) - c.ALP(2) * c.ROV(2),
          c.ARL(2) - oil * c.ROL(2),
          c.AREV(2) - c.ARV(2) * c.UV(2)};
}

TEST(MassOptionsHeld, ACellOnItsTargetKeepsWhatEachPhaseHolds) {
  // A closed component whose masses are what they were: nothing to correct, whatever the
  // state shows. Rebuilding ARVN from the state would move about 1e-3 of the gas.
  for (const Option o : {Option::cooldown, Option::forced, Option::improved})
    for (const bool three : {false, true}) {
      HeldFixture fx(three);
      for (CPTCELL_T& c : fx.comp.CELLS) {  // the old level holds what the new one holds
        c.ARV(1) = c.ARV(2);
        c.ARL(1) = c.ARL(2);
        if (three) c.PHASE3->ARW(1) = c.PHASE3->ARW(2);
      }
      fx.comp.CMASS() = fx.held();
      std::vector<Held> before;
      for (const CPTCELL_T& c : fx.comp.CELLS) before.push_back(held_of(c));
      fx.apply(o);
      for (int32_t i = 1; i <= 3; ++i) {
        const Held& b = before[i - 1];
        const Held a = held_of(fx.comp.CELLS(i));
        const std::string what = std::string(name(o)) + (three ? ", three-phase" : "") + ", cell " + std::to_string(i);
        EXPECT_NEAR(a.arv, b.arv, 1e-12 * b.arv) << what;
        EXPECT_NEAR(a.arl, b.arl, 1e-12 * b.arl) << what;
        EXPECT_EQ(a.arw, b.arw) << what;
        EXPECT_NEAR(a.arev, b.arev, 1e-12 * b.arev) << what;
        EXPECT_NEAR(a.arel, b.arel, 1e-12 * b.arel) << what;
      }
    }
}

TEST(MassOptionsHeld, ACorrectionMovesOnlyTheVolumeItCorrects) {
  // A real mismatch of 5 kg per cell against the old level (cooldown, improved) or the
  // inventory (forced). The target is reached in what the cells hold, and each phase
  // changes by the corrected volume at its density: the state's share of each cell's
  // masses (and of the gas energy) is what it was.
  for (const Option o : {Option::cooldown, Option::forced, Option::improved})
    for (const bool three : {false, true}) {
      HeldFixture fx(three);
      for (CPTCELL_T& c : fx.comp.CELLS) {
        c.ARV(1) = c.ARV(2);
        c.ARL(1) = c.ARL(2) - 5.0 / c.VOL;
        if (three) c.PHASE3->ARW(1) = c.PHASE3->ARW(2);
      }
      fx.comp.CMASS() = fx.held() - 15.0;
      std::vector<double> targets;  // improved: per cell; the others: the component
      for (const CPTCELL_T& c : fx.comp.CELLS)
        targets.push_back(c.VOL * (c.ARV(1) + c.ARL(1) + (three ? c.PHASE3->ARW(2) : 0.0)));
      std::vector<Held> before;
      std::vector<double> alp_before;
      for (const CPTCELL_T& c : fx.comp.CELLS) {
        before.push_back(held_of(c));
        alp_before.push_back(c.ALP(2));
      }
      fx.apply(o);
      const std::string what = std::string(name(o)) + (three ? ", three-phase" : "");
      const double target = fx.comp.CMASS();
      EXPECT_NEAR(fx.held(), target, 1e-12 * target) << what;
      for (int32_t i = 1; i <= 3; ++i) {
        const CPTCELL_T& c = fx.comp.CELLS(i);
        const Held& b = before[i - 1];
        const Held a = held_of(c);
        const std::string at = what + ", cell " + std::to_string(i);
        if (o == Option::improved) {
          EXPECT_NEAR(fx.held(i), targets[i - 1], 1e-12 * targets[i - 1]) << at;
        }
        EXPECT_GT(c.ALP(2) - alp_before[i - 1], 1e-4) << at;  // the void moved
        EXPECT_NEAR(a.gas_gap, b.gas_gap, 1e-12) << at;
        EXPECT_NEAR(a.oil_gap, b.oil_gap, 1e-10) << at;
        EXPECT_EQ(a.arw, b.arw) << at;
        EXPECT_NEAR(c.ROM, a.arv + a.arl + a.arw, 1e-12 * c.ROM) << at;
        if (o == Option::improved) {
          EXPECT_NEAR(a.energy_gap, b.energy_gap, 1e-6) << at;
        }
      }
    }
}

TEST(MassOptionsHeld, AClosingGasRoomHandsTheGasLeftToTheLiquid) {
  // A shortfall so large that the gas room of a nearly liquid-filled cell closes, while the
  // cell holds less gas than its state shows: the gas left must not go negative.
  ForcedFixture fx(2);
  set_cell(fx.comp.CELLS(1), 1.0, 2e-3);
  CPTCELL_T& c = fx.comp.CELLS(1);
  c.ARV(2) = 0.5 * c.ALP(2) * ROV;
  const double arv = c.ARV(2), arl = c.ARL(2), alp = c.ALP(2);
  fx.comp.CMASS() = fx.mass() + 1000.0;
  KEEP_END_FLOWS(fx.comp, fx.gen, fx.glb.THREE_PHASE != 0);
  MASS_FORCED(fx.comp, fx.gen, fx.glb);
  EXPECT_EQ(c.ALP(2), 0.0);
  EXPECT_EQ(c.ARV(2), 0.0);
  EXPECT_NEAR(c.ARL(2), arl + arv + alp * (ROL - ROV), 1e-12 * arl);
  EXPECT_EQ(c.ROM, c.ARL(2));
}

// ---------------------------------------------------------------------------------------
// Zero denominators

// ---------------------------------------------------------------------------------------
// Junctions: two one-cell pipes A and B meet at junction 7, fed from a boundary on A's left
// and drained into one on B's right. The gas crosses the junction from A (theta 0: its old
// density), the liquid from B (theta 1: its new density). The cells' new masses are what
// that transport gives, so every option must leave the pair as it is. The end-state record
// of the junction is stale, as it is for a component whose neighbour comes later in the
// order (the record holds the neighbour as it ended the last step): end flows counted from
// it would make the options move mass that no transport moved.

struct JunctionPair {
  CPT_T cpt;
  GEN_T gen;
  GLB_T glb;
  static constexpr double Q = 0.1 * 0.5;  // FA x DELT [m3 per m/s]
  static constexpr double VIN = 2.0, VJG = 1.5, VJL = -0.8, VOUT = 1.2;

  JunctionPair() {
    cpt.CPTEL.allocate(2);
    for (int32_t n = 1; n <= 2; ++n) {
      CPTEL_T& c = cpt.CPTEL(n);
      c.CTYPE.assign("PIPE ");
      c.NUMCMP = n;
      c.NCELL = c.NCELLA = 1;
      c.CELLS.allocate(1);
      c.FACES.allocate(2);
      for (int32_t f = 1; f <= 2; ++f) c.FACES(f).FA = 0.1;
      c.JCOL(1) = n;
      c.JCOL(2) = n + 1;
    }
    CPTEL_T& a = cpt.CPTEL(1);
    CPTEL_T& b = cpt.CPTEL(2);
    a.IENDP(1) = 0, a.IENDP(2) = 1, a.JUNR = 7;
    b.IENDP(1) = -1, b.IENDP(2) = 2, b.JUNL = 7;
    gen.JUN.allocate(4, 2);
    gen.JUN(1, 1) = 7, gen.JUN(2, 1) = 1;
    gen.JUN(1, 2) = 7, gen.JUN(2, 2) = 2;
    gen.BD.allocate(END_STATE_ROWS, 3);
    gen.BD(bd_row::ARV_OLD, 1) = 30.0, gen.BD(bd_row::ARL_OLD, 1) = 500.0;  // the inlet
    // The junction's stale record.
    gen.BD(bd_row::ARV_OLD, 2) = 21.0, gen.BD(bd_row::ARV_NEW, 2) = 27.0;
    gen.BD(bd_row::ARL_OLD, 2) = 410.0, gen.BD(bd_row::ARL_NEW, 2) = 350.0;
    gen.BD(bd_row::THETA, 2) = 0.3;
    glb.DELT = 0.5;
    for (CPTEL_T* c : {&a, &b}) {
      set_velocities(c->FACES(1), c == &a ? VIN : VJG, c == &a ? VIN : VJL);
      set_velocities(c->FACES(2), c == &a ? VJG : VOUT, c == &a ? VJL : VOUT);
    }
    // Old states, then the new masses the transport gives.
    CPTCELL_T& ca = a.CELLS(1);
    CPTCELL_T& cb = b.CELLS(1);
    set_cell(ca, 2.0, 0.4);
    set_cell(cb, 2.0, 0.6);
    ca.RHS = 0.0;
    cb.RHS = 1.0;
    const double gas_j = Q * VJG * ca.ARV(1);
    cb.ARV(2) = (cb.VOL * cb.ARV(1) + gas_j) / (cb.VOL + Q * VOUT);
    cb.ARL(2) = cb.VOL * cb.ARL(1) / (cb.VOL + Q * VOUT - Q * VJL);
    ca.ARV(2) = ca.ARV(1) + (Q * VIN * 30.0 - gas_j) / ca.VOL;
    ca.ARL(2) = ca.ARL(1) + (Q * VIN * 500.0 - Q * VJL * cb.ARL(2)) / ca.VOL;
    for (CPTCELL_T* c : {&ca, &cb}) {
      c->ALP(2) = c->ARV(2) / c->ROV(2);
      c->ROL(2) = c->ARL(2) / (1.0 - c->ALP(2));  // a state that matches what the cell holds
      c->ROM = c->ARV(2) + c->ARL(2);
    }
  }
  double mass() const {
    double m = 0.0;
    for (int32_t n = 1; n <= 2; ++n) m += cpt.CPTEL(n).CELLS(1).VOL * held_mixture_density(cpt.CPTEL(n).CELLS(1), false);
    return m;
  }
  double boundary_net() const { return Q * VIN * 530.0 - Q * VOUT * (cpt.CPTEL(2).CELLS(1).ARV(2) + cpt.CPTEL(2).CELLS(1).ARL(2)); }
};

TEST(MassOptionsJunction, BothSidesCountOneFlowAndEveryOptionKeepsWhatTheTransportKept) {
  for (const Option option : {Option::cooldown, Option::forced, Option::improved}) {
    SCOPED_TRACE(name(option));
    JunctionPair fx;
    CPTEL_T& a = fx.cpt.CPTEL(1);
    CPTEL_T& b = fx.cpt.CPTEL(2);
    const double start = a.CELLS(1).VOL * (a.CELLS(1).ARV(1) + a.CELLS(1).ARL(1)) +
                         b.CELLS(1).VOL * (b.CELLS(1).ARV(1) + b.CELLS(1).ARL(1));
    ASSERT_NEAR(fx.mass(), start + fx.boundary_net(), 1e-12 * start);  // the transport kept the mass
    // As the post pass does: both sides' end flows, then the options.
    KEEP_END_FLOWS(a, fx.gen, false, &fx.cpt);
    KEEP_END_FLOWS(b, fx.gen, false, &fx.cpt);
    EXPECT_DOUBLE_EQ(a.FLXEV(2), b.FLXEV(1));
    EXPECT_DOUBLE_EQ(a.FLXEL(2), b.FLXEL(1));
    EXPECT_DOUBLE_EQ(a.FLXEL(2), JunctionPair::VJL * 0.1 * b.CELLS(1).ARL(2));  // B's new density, by B's theta
    for (CPTEL_T* c : {&a, &b}) {
      c->CMASS() = c->CELLS(1).VOL * (c->CELLS(1).ARV(1) + c->CELLS(1).ARL(1));
      c->FLOWDT() = 0.0;
      switch (option) {
        case Option::cooldown: MASS_COOLDOWN(1, 1, c->CELLS, false, STEP_END_INFLOW(*c, fx.gen, fx.glb)); break;
        case Option::forced: MASS_FORCED(*c, fx.gen, fx.glb); break;
        case Option::improved: MASS_IMPROVED(*c, fx.gen, fx.glb, 1, 0, 0); break;
      }
    }
    EXPECT_NEAR(fx.mass(), start + fx.boundary_net(), 1e-12 * start);
    EXPECT_NEAR(a.CELLS(1).ARV(2) * a.CELLS(1).VOL + b.CELLS(1).ARV(2) * b.CELLS(1).VOL,
                a.CELLS(1).ARV(1) * a.CELLS(1).VOL + b.CELLS(1).ARV(1) * b.CELLS(1).VOL +
                    JunctionPair::Q * (JunctionPair::VIN * 30.0 - JunctionPair::VOUT * b.CELLS(1).ARV(2)),
                1e-9);
  }
}

TEST(MassOptions, ZeroDenominatorsLeaveTheStateUnchangedAndFinite) {
  {  // cooldown, c > d with every cell liquid-filled except one whose mass is the whole gain: c - b = 0
    Fvec<CPTCELL_T> cells(2);
    set_cell(cells(1), 1.0, 0.0005);
    set_cell(cells(2), 1.0, 0.5, 0.0, 0.0);  // no mass at all at either level
    set_new_densities(cells(1), ROV, 810.0);
    MASS_COOLDOWN(1, 2, cells, false);
    EXPECT_EQ(cells(2).ALP(2), 0.5);
    EXPECT_TRUE(all_finite(cells(1)) && all_finite(cells(2)));
  }
  {  // cooldown, equal phase densities in the adjusted cells
    Fvec<CPTCELL_T> cells(2);
    set_cell(cells(1), 1.0, 0.5, 800.0, 800.0);
    set_cell(cells(2), 1.0, 0.0005);
    set_new_densities(cells(1), 810.0, 810.0);
    MASS_COOLDOWN(1, 2, cells, false);
    EXPECT_EQ(cells(1).ALP(2), 0.5);
    EXPECT_TRUE(all_finite(cells(1)));
  }
  {  // forced, equal phase densities
    ForcedFixture fx(2);
    for (int32_t i = 1; i <= 2; ++i) set_cell(fx.comp.CELLS(i), 1.0, 0.5, 600.0, 600.0);
    fx.comp.CMASS() = fx.mass() - 5.0;
    KEEP_END_FLOWS(fx.comp, fx.gen, fx.glb.THREE_PHASE != 0);
    MASS_FORCED(fx.comp, fx.gen, fx.glb);
    for (int32_t i = 1; i <= 2; ++i) {
      EXPECT_EQ(fx.comp.CELLS(i).ALP(2), 0.5);
      EXPECT_TRUE(all_finite(fx.comp.CELLS(i)));
    }
  }
  {  // forced, a non-finite inventory
    ForcedFixture fx(2);
    fx.comp.CMASS() = std::nan("");
    KEEP_END_FLOWS(fx.comp, fx.gen, fx.glb.THREE_PHASE != 0);
    MASS_FORCED(fx.comp, fx.gen, fx.glb);
    EXPECT_EQ(fx.comp.CELLS(1).ALP(2), 0.5);
  }
  {  // improved, equal phase densities in one cell: that cell kept, the next corrected
    ForcedFixture fx(2);
    set_cell(fx.comp.CELLS(1), 1.0, 0.5, 600.0, 600.0);
    fx.comp.FACES(1).VV(2) = 1.0;
    KEEP_END_FLOWS(fx.comp, fx.gen, fx.glb.THREE_PHASE != 0);
    MASS_IMPROVED(fx.comp, fx.gen, fx.glb, 1, 0, 0);
    EXPECT_EQ(fx.comp.CELLS(1).ALP(2), 0.5);
    EXPECT_TRUE(all_finite(fx.comp.CELLS(1)) && all_finite(fx.comp.CELLS(2)));
  }
  {  // improved, no cell volume at all
    ForcedFixture fx(2);
    for (int32_t i = 1; i <= 2; ++i) fx.comp.CELLS(i).VOL = 0.0;
    KEEP_END_FLOWS(fx.comp, fx.gen, fx.glb.THREE_PHASE != 0);
    MASS_IMPROVED(fx.comp, fx.gen, fx.glb, 1, 0, 0);
    EXPECT_EQ(fx.comp.CELLS(1).ALP(2), 0.5);
  }
}

}  // namespace
}  // namespace vtd::post
