// The separator vessel's equilibrium steps: the carry-over table, the component transfer
// with a scripted property handler, and the failures that must give no transfer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "components/init_context.h"
#include "components/junction_geometry.h"
#include "engine.h"
#include "post/separator.h"
#include "post/stab_back.h"
#include "status.h"
#include "support/analytic_properties.h"
#include "support/message_capture.h"

namespace vtd::post {
namespace {

// ---------------------------------------------------------------------------------------
// Carry-over

/// A vessel of 2 m3 at 4 MPa over one step: macroscopic densities (ARL, ARV) at its start
/// (level 1) and after the cell update (level 2); specific energies 1e5 J/kg (liquid) and
/// 3e5 J/kg (gas).
struct Step {
  double arl1, arv1, arl2, arv2;
};

CPTCELL_T vessel(double xl, const Step& s, double rov1 = 50.0, double rol1 = 800.0) {
  CPTCELL_T c;
  c.VOL = 2.0;
  c.P(2) = 4.0e6;
  c.ARV(1) = s.arv1;
  c.ARL(1) = s.arl1;
  c.ARL(2) = s.arl2;
  c.ARV(2) = s.arv2;
  c.AREL(2) = c.ARL(2) * 1e5;
  c.AREV(2) = c.ARV(2) * 3e5;
  c.ALP(2) = 0.7;
  c.ROV(1) = rov1;
  c.ROL(1) = rol1;
  c.ROV(2) = 55.0;
  c.ROL(2) = 790.0;
  c.UV(2) = 3.1e5;
  c.UL(2) = 1.1e5;
  c.XL = xl;
  return c;
}

/// The carry-over of a vessel: whether it applied; what it moved from the liquid to the
/// gas [kg] into *moved (nothing when it did not apply).
bool carry_over(CPTCELL_T& c, bool phase_change, bool three_phase, double* moved = nullptr) {
  double m = -1.0;
  const bool applied = SEPAR_CARRYOVER(c, phase_change, three_phase, m);
  if (!applied) {
    EXPECT_EQ(m, 0.0);
  }
  if (moved != nullptr) *moved = m;
  return applied;
}

/// Gas mass fraction y = 0.3 at the step start (liquid share 0.7) and liquid mass change
/// d = (ARLN - 70) VOL; the step leaves the liquid share at 0.7085 (ARVN 29: away from a
/// leaner split) or 0.6946 (ARVN 31: towards it).
Step from_70_30(double d, double arv2) { return {70.0, 30.0, 70.0 + d / 2.0, arv2}; }

double liquid_share(const CPTCELL_T& c) { return c.ARL(2) / (c.ARL(2) + c.ARV(2)); }

/// The void fraction at which the liquid mass share is x, with the start densities.
double void_at(double x, double rov1 = 50.0, double rol1 = 800.0) { return 1.0 / (1.0 + x / (1.0 - x) * (rov1 / rol1)); }

void expect_untouched(const CPTCELL_T& c, const CPTCELL_T& before, const std::string& what) {
  EXPECT_EQ(c.ALP(2), before.ALP(2)) << what;
  EXPECT_EQ(c.ARL(2), before.ARL(2)) << what;
  EXPECT_EQ(c.ARV(2), before.ARV(2)) << what;
  EXPECT_EQ(c.AREL(2), before.AREL(2)) << what;
  EXPECT_EQ(c.AREV(2), before.AREV(2)) << what;
}

// The trigger of the rule (the liquid mass d against XL and y) and the bound on what it
// moves: a step that took the vessel's liquid share further from its split (to 0.7085) has
// that departure taken back, to the share of the step start (0.7) and not beyond; a step
// that moved the share towards the split (to 0.6946) leaves the vessel as it is.
TEST(SeparatorCarryOver, AppliesWhenTheLiquidMassMovesAwayFromTheSplitAndPhaseChangeIsOn) {
  struct Case {
    double xl, d, arv2;
    bool applies;
  };
  const Case cases[] = {
      {0.5, +1.0, 29.0, true},  {0.5, -1.0, 29.0, false},  // XL above y: a rising liquid mass
      {0.2, +1.0, 29.0, false}, {0.2, -1.0, 29.0, true},   // XL below y: a falling one
      {0.5, +1.0, 31.0, false}, {0.2, -1.0, 31.0, false},  // the step moved towards the split
      {0.5, 0.0, 29.0, false},  {0.2, 0.0, 29.0, false},   // unchanged liquid mass never
      {1e-8, +1.0, 29.0, false}, {1e-8, -1.0, 29.0, false}, {1.0, +1.0, 29.0, false},
      {1.0, -1.0, 29.0, false},  {1.5, +1.0, 29.0, false},
  };
  for (const Case& k : cases) {
    const std::string what = "XL " + std::to_string(k.xl) + " d " + std::to_string(k.d) + " ARVN " +
                             std::to_string(k.arv2);
    // Immiscible phases: nothing passes between them, whatever the split.
    CPTCELL_T off = vessel(k.xl, from_70_30(k.d, k.arv2));
    EXPECT_FALSE(carry_over(off, false, false)) << what;
    expect_untouched(off, vessel(k.xl, from_70_30(k.d, k.arv2)), what + ", phase change off");

    CPTCELL_T c = vessel(k.xl, from_70_30(k.d, k.arv2));
    const CPTCELL_T before = c;
    EXPECT_EQ(carry_over(c, true, false), k.applies) << what;
    if (!k.applies) {
      expect_untouched(c, before, what);
      continue;
    }
    EXPECT_DOUBLE_EQ(c.ALP(2), void_at(0.7)) << what;
    EXPECT_DOUBLE_EQ(liquid_share(c), 0.7) << what;
  }
}

// A vessel whose liquid share the step carried across its split (or to it) is brought to
// the split: evaporation (the liquid share from 0.19 to 0.209 across XL 0.2, the liquid
// falling) and condensation (from 0.91 to 0.885 across XL 0.9, the liquid rising). The
// vessel's mass and energy stay; the moved mass leaves its phase at that phase's specific
// energy, so the giving phase keeps its own.
TEST(SeparatorCarryOver, MovesMassBetweenThePhasesKeepingTheVesselsMassAndEnergy) {
  struct Case {
    const char* what;
    double xl;
    Step step;
    bool evaporates;
  };
  const Case cases[] = {{"evaporation", 0.2, {19.0, 81.0, 18.5, 70.0}, true},
                        {"condensation", 0.9, {91.0, 9.0, 92.0, 12.0}, false}};
  for (const Case& k : cases) {
    CPTCELL_T c = vessel(k.xl, k.step);
    const CPTCELL_T before = c;
    double moved_kg = 0.0;
    ASSERT_TRUE(carry_over(c, true, false, &moved_kg)) << k.what;
    const double m0 = (before.ARL(2) + before.ARV(2)) * c.VOL;
    const double e0 = (before.AREL(2) + before.AREV(2)) * c.VOL;
    EXPECT_NEAR((c.ARL(2) + c.ARV(2)) * c.VOL, m0, 1e-13 * m0) << k.what;
    EXPECT_NEAR((c.AREL(2) + c.AREV(2)) * c.VOL, e0, 1e-13 * e0) << k.what;
    EXPECT_DOUBLE_EQ(c.ROM, c.ARL(2) + c.ARV(2)) << k.what;
    EXPECT_NEAR(c.ARL(2) * c.VOL, k.xl * m0, 1e-13 * m0) << k.what;
    EXPECT_DOUBLE_EQ(c.ALP(2), void_at(k.xl)) << k.what;
    EXPECT_EQ(c.ARL(2) < before.ARL(2), k.evaporates) << k.what;
    const double moved = before.ARL(2) - c.ARL(2);  // liquid to gas
    EXPECT_NEAR(moved_kg, moved * c.VOL, 1e-13 * m0) << k.what << ": the transfer the step's account gets";
    // A vessel without property slopes (none evaluated here) has no heat capacities to
    // share the latent heat by: either way the mass passes at the gas's specific enthalpy
    // (3e5 J/kg and P/ROV), and the liquid gives or takes the latent heat.
    const double h = 3e5 + c.P(2) / 55.0;
    EXPECT_NEAR(c.AREL(2), before.AREL(2) - moved * h, 1e-9 * before.AREL(2)) << k.what;
    EXPECT_NEAR(c.AREV(2), before.AREV(2) + moved * h, 1e-9 * before.AREV(2)) << k.what;
  }
}

// A separator's outlets take its phases apart: the gas outlet draws gas, the liquid one
// liquid, and the vessel's liquid share moves with no kilogram of its fluid leaving
// equilibrium. What the vessel released in the step is put back before its share is
// judged: the vessel of the step above (70 % liquid at the start, XL 0.2) whose gas outlet
// alone raised its share moves nothing, and one that lost more gas than its outlet drew has
// only that departure taken back (to the start's share of what it held with the outflow). Counted as a departure, every kilogram of gas drawn off was made
// again of the vessel's liquid: a vessel that took in 46 kg of oil in a minute flashed
// 1,872 kg and cooled by more than 100 K.
TEST(SeparatorCarryOver, WhatTheOutletsTookIsNoDepartureFromTheSplit) {
  struct Case {
    const char* what;
    Step step;
    VesselOutflow released;  // [kg]
    double share;            // the liquid share the vessel is left with
  };
  // ARL 69.5 ARV 29.5 (per m3; 2 m3): share 0.70202. Drawn off: 1 kg of gas.
  const Case cases[] = {
      {"the gas outlet drew the gas the share rose by", {70.0, 30.0, 69.5, 29.5}, {1.0, 0.0}, 139.0 / 198.0},
      {"nothing released: back to the start's share", {70.0, 30.0, 69.5, 29.5}, {0.0, 0.0}, 0.7},
      {"more gas left than the outlet drew: that departure back", {70.0, 30.0, 69.5, 28.5}, {1.0, 0.0},
       0.7 * 98.5 / 98.0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    CPTCELL_T c = vessel(0.2, k.step);
    const double m0 = c.ARL(2) + c.ARV(2), e0 = c.AREL(2) + c.AREV(2);
    double moved = 0.0;
    const bool applied = SEPAR_CARRYOVER(c, true, false, moved, k.released);
    EXPECT_NEAR(liquid_share(c), k.share, 1e-12);
    EXPECT_EQ(applied, moved != 0.0);
    EXPECT_NEAR(c.ARL(2) + c.ARV(2), m0, 1e-13 * m0);
    EXPECT_NEAR(c.AREL(2) + c.AREV(2), e0, 1e-13 * e0);
  }
}

// A vessel that holds more liquid than its split keeps that excess as every pipe cell does:
// seven tenths of its mass liquid where the split leaves a fifth, the liquid falling and
// the share with it (0.7 to 0.6915). Flashed at once, the excess of a real vessel is
// hundreds of kilograms: the gas made fills the vessel only at several times its pressure
// and the latent heat taken cools it by tens of kelvin. The same vessel whose step moved
// its share away from the split (to 0.7056) is taken back to 0.7, not to 0.2.
TEST(SeparatorCarryOver, AVesselBeyondItsSplitKeepsTheExcessItStartedWith) {
  CPTCELL_T towards = vessel(0.2, from_70_30(-1.0, 31.0));
  const CPTCELL_T before = towards;
  EXPECT_FALSE(carry_over(towards, true, false));
  expect_untouched(towards, before, "towards the split");

  CPTCELL_T away = vessel(0.2, from_70_30(-1.0, 29.0));
  const double m0 = away.ARL(2) + away.ARV(2);
  ASSERT_TRUE(carry_over(away, true, false));
  EXPECT_DOUBLE_EQ(liquid_share(away), 0.7);
  EXPECT_NEAR(away.ARL(2) + away.ARV(2), m0, 1e-13 * m0);
  EXPECT_NEAR(away.ARL(2), 0.7 * m0, 1e-13 * m0);  // evaporated: 0.7056 m0 - 0.7 m0
}

TEST(SeparatorCarryOver, WaterKeepsItsShareAndGasAndOilFillTheRestOfTheVessel) {
  // The vessels of the two-phase cases with water beside their gas and oil: water
  // fractions of a three-phase line's separator. Gas and oil split the room the water
  // leaves by the equilibrium void alpha; the water is not touched.
  struct Case {
    const char* what;
    double xl;
    Step step;
    double alpw;
  };
  const Step evaporation{19.0, 81.0, 18.5, 70.0}, condensation{91.0, 9.0, 92.0, 12.0};
  const Case cases[] = {{"evaporation", 0.2, evaporation, 0.38},
                        {"condensation", 0.9, condensation, 0.38},
                        {"no water in the vessel", 0.2, evaporation, 0.0},
                        {"nearly all water", 0.9, condensation, 0.995}};
  for (const Case& k : cases) {
    CPTCELL_T c = vessel(k.xl, k.step);
    c.ALP(2) = 0.6 * (1.0 - k.alpw);
    c.PHASE3.allocate();
    CPTCELL_PHASE3_T& w = *c.PHASE3;
    w.ALPW = k.alpw;
    w.OILALP(2) = 1.0 - c.ALP(2) - k.alpw;
    w.ROWAT(2) = 990.0;
    w.ARW(2) = k.alpw * 990.0;
    w.AREW(2) = w.ARW(2) * 1.2e5;
    const CPTCELL_T before = c;
    const double arw = w.ARW(2), arew = w.AREW(2);

    // A two-phase run's vessel: its water record, if any, is not read.
    CPTCELL_T two = c;
    ASSERT_TRUE(carry_over(two, true, false)) << k.what;
    const double alpha = void_at(k.xl);
    EXPECT_DOUBLE_EQ(two.ALP(2), alpha) << k.what;

    ASSERT_TRUE(carry_over(c, true, true)) << k.what;
    const double room = 1.0 - k.alpw;
    EXPECT_DOUBLE_EQ(c.ALP(2), room * alpha) << k.what;
    EXPECT_NEAR(c.ALP(2) + w.OILALP(2) + w.ALPW, 1.0, 1e-15) << k.what;
    EXPECT_GE(w.OILALP(2), 0.0) << k.what;
    EXPECT_EQ(w.ALPW, k.alpw) << k.what;
    EXPECT_EQ(w.ARW(2), arw) << k.what;
    EXPECT_EQ(w.AREW(2), arew) << k.what;
    // Gas and oil move as in a two-phase vessel: their mass split is XL, their sum kept.
    EXPECT_EQ(c.ARL(2), two.ARL(2)) << k.what;
    EXPECT_EQ(c.ARV(2), two.ARV(2)) << k.what;
    EXPECT_NEAR(c.ARL(2) + c.ARV(2), before.ARL(2) + before.ARV(2), 1e-13 * c.ROM) << k.what;
    EXPECT_DOUBLE_EQ(c.ROM, c.ARL(2) + c.ARV(2) + arw) << k.what << ": the mixture holds its water";
  }
}

TEST(SeparatorCarryOver, EqualDensitiesGiveTheMassFractionAsVoid) {
  // The liquid share carried from 0.55 across the split 0.5 to 0.4828.
  CPTCELL_T c = vessel(0.5, {55.0, 45.0, 56.0, 60.0}, 600.0, 600.0);
  ASSERT_TRUE(carry_over(c, true, false));
  EXPECT_DOUBLE_EQ(c.ALP(2), 0.5);
}

TEST(SeparatorCarryOver, AVesselWithoutGasAtTheStartHasYZero) {
  // y = 0 < XL and rising liquid: the rule's trigger holds, but a vessel that started all
  // liquid holds no gas beyond any split, and whatever gas the step gave it moved it
  // towards its split: nothing is carried over.
  CPTCELL_T c = vessel(0.3, from_70_30(+1.0, 31.0));
  c.ARV(1) = 0.0;
  const CPTCELL_T before = c;
  EXPECT_FALSE(carry_over(c, true, false));
  expect_untouched(c, before, "no gas at the start");
  // An empty vessel has no y at all: nothing applies.
  CPTCELL_T empty = vessel(0.3, from_70_30(+1.0, 29.0));
  empty.ARV(1) = empty.ARL(1) = 0.0;
  EXPECT_FALSE(carry_over(empty, true, false));
}

TEST(SeparatorCarryOver, ANonFiniteAlphaIsNotApplied) {
  CPTCELL_T c = vessel(0.5, from_70_30(+1.0, 29.0), 0.0, 0.0);  // 0/0 density ratio
  EXPECT_FALSE(carry_over(c, true, false));
  EXPECT_EQ(c.ALP(2), 0.7);
  CPTCELL_T n = vessel(0.5, from_70_30(+1.0, 29.0), std::nan(""), 800.0);
  EXPECT_FALSE(carry_over(n, true, false));
  EXPECT_EQ(n.ALP(2), 0.7);
}

// ---------------------------------------------------------------------------------------
// What the vessel let go into its inlets and outlets with its new densities

TEST(SeparatorOutflow, CountsOnlyWhatTheVesselGivesToAnInletOrOutlet) {
  // A separator with outflow weight 0.5, faces of 0.0314 m2, a step of 0.5 s: one face
  // moves at a time, the others are still.
  using namespace components::end_code;
  constexpr double DT = 0.5, FACE_AREA = 0.0314;
  struct Case {
    const char* what;
    int32_t face, end;
    double v;      // velocity of both phases at the face
    bool vessel;   // the vessel is the face's donor
    double share;  // expected outflow per phase over theta FA |v| DT
  };
  const Case cases[] = {
      {"gas outlet at the right end", 2, BREAK, 3.0, true, 1.0},
      {"liquid outlet at the side", 3, BREAK, 2.0, true, 1.0},
      {"an outlet flowing back in", 2, BREAK, -3.0, false, 0.0},
      {"an inlet feeding the left end", 1, FILL, 2.0, false, 0.0},
      {"flow back into an inlet at the left end", 1, FILL, -2.0, true, 1.0},
      {"the feed pipe taking flow back", 1, LATER, -2.0, true, 0.0},
      {"a side pipe", 3, EARLIER, 2.0, true, 0.0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    CPTEL_T comp;
    comp.CTYPE.assign("SEPAR");
    comp.NCMAIN() = 1;
    comp.JCELL3() = 1;
    comp.IENDT(1) = LATER;
    comp.IENDT(2) = comp.IENDT(3) = BREAK;
    ASSERT_EQ(comp.CELLS.allocate(1), 0);
    ASSERT_EQ(comp.FACES.allocate(3), 0);
    comp.CELLS(1).RHS = 0.5;
    for (CPTFACE_T& f : comp.FACES) f.FA = FACE_AREA;
    comp.IENDT(k.face) = k.end;
    CPTFACE_T& f = comp.FACES(k.face);
    f.VV(2) = f.VL(2) = k.v;
    // Face 1 has the vessel on its right, faces 2 and 3 on their left.
    const bool vessel_left = k.face != 1;
    f.IUPV(2) = f.IUPL(2) = k.vessel == vessel_left ? 0 : 1;
    const VesselOutflow out = vessel_outflow(comp, DT);
    const double expected = k.share * 0.5 * FACE_AREA * std::abs(k.v) * DT;
    EXPECT_NEAR(out.gas, expected, 1e-15);
    EXPECT_NEAR(out.liquid, expected, 1e-15);
  }
}

// ---------------------------------------------------------------------------------------
// Settling: the carried-over masses must fill the vessel at the state it is left in.

/// The closed-form properties with their pressure and temperature slopes, which the
/// settling's Newton steps read: an ideal gas (rho = P / (R T), U = cv T), an
/// incompressible liquid and water (U = c T).
class SlopedProperties final : public components::CellProperties {
 public:
  test::AnalyticProperties base;
  void PROPS_CELLS(int32_t first, int32_t last, GLB_T& glb, TAB_T& tab, Fvec<CPTCELL_T>& cells, int32_t level,
                   int32_t icur, std::string_view type_name, int32_t number) override {
    const double xl = cells(first).XL;  // the vessel's split is the step's, not the stand-in's
    base.PROPS_CELLS(first, last, glb, tab, cells, level, icur, type_name, number);
    for (int32_t i = first; i <= last; ++i) {
      CPTCELL_T& c = cells(i);
      c.XL = xl;
      for (int32_t k = 1; k <= PROP_ENTRIES; ++k) c.PROP(k) = 0.0;
      c.PROP(4) = base.C_LIQ;                                          // dUL/dT
      c.PROP(5) = base.CV_GAS;                                         // dUV/dT
      c.PROP(7) = 1.0 / (base.R_GAS * c.TV(level));                    // dROV/dP
      c.PROP(9) = -c.P(level) / (base.R_GAS * c.TV(level) * c.TV(level));  // dROV/dT
      c.PROP(20) = base.C_WAT;                                         // dUWAT/dT
    }
  }
  void PROPS_CELL_EACH(int32_t first, int32_t last, int32_t level, GLB_T& glb, TAB_T& tab, CPT_T& cpt) override {
    base.PROPS_CELL_EACH(first, last, level, glb, tab, cpt);
  }
};

class SeparatorSettling : public ::testing::Test {
 protected:
  void SetUp() override {
    status::clear();
    capture_.bind(glb_);
    ASSERT_EQ(cpt_.CPTEL.allocate(1), 0);
    cpt_.CURRENT = 1;
  }
  void TearDown() override { status::clear(); }

  /// The separator of cpt_ with its vessel at pressure p [Pa] and 300 K, holding its masses
  /// at the fractions gas alp and water alpw (three-phase when alpw is given), after a
  /// step whose liquid mass changed by d_liquid [kg/m3] from a liquid share x_start of its
  /// gas and oil mass at the step start, and whose split is xl.
  CPTEL_T& separator(double p, double alp, double xl, double d_liquid, double x_start, double alpw = -1.0) {
    glb_.THREE_PHASE = alpw >= 0.0 ? 1 : 0;
    CPTEL_T& comp = cpt_.CPTEL(1);
    comp.CTYPE.assign("SEPAR");
    comp.NUMCMP = 4;
    comp.CELLS.allocate(1);
    CPTCELL_T& c = comp.CELLS(1);
    c.PROP.allocate(PROP_ENTRIES);
    c.VOL = 2.0;
    c.P(2) = p;
    c.TV(2) = c.TL(2) = 300.0;
    c.XL = xl;
    if (alpw >= 0.0) {
      c.PHASE3.allocate();
      c.PHASE3->TWAT(2) = 300.0;
    }
    props_.PROPS_CELLS(1, 1, glb_, tab_, comp.CELLS, 2, 1, "SEPAR", 4);
    const double oil = 1.0 - alp - std::max(alpw, 0.0);
    c.ALP(2) = alp;
    c.ARV(2) = alp * c.ROV(2);
    c.ARL(2) = oil * c.ROL(2);
    c.AREV(2) = c.ARV(2) * c.UV(2);
    c.AREL(2) = c.ARL(2) * c.UL(2);
    c.ROM = c.ARV(2) + c.ARL(2);
    c.ARL(1) = c.ARL(2) - d_liquid;
    c.ARV(1) = c.ARL(1) * (1.0 - x_start) / x_start;
    c.ROV(1) = c.ROV(2);
    c.ROL(1) = c.ROL(2);
    if (alpw >= 0.0) {
      CPTCELL_PHASE3_T& w = *c.PHASE3;
      w.ALPW = alpw;
      w.OILALP(2) = oil;
      w.ARW(2) = alpw * w.ROWAT(2);
      w.AREW(2) = w.ARW(2) * w.UWAT(2);
      c.ROM += w.ARW(2);
    }
    return comp;
  }
  bool steps(CPTEL_T& comp) {
    const VesselProperties vessel{props_, glb_, tab_, cpt_, energy_};
    return SEPAR_EQUILIBRIUM_STEPS(comp, handler_, vessel, true);
  }
  int count_warnings() const {
    int n = 0;
    for (const test::CapturedLine& l : capture_.lines) n += l.text.find("NO STATE HOLDS") != std::string::npos;
    return n;
  }

  GLB_T glb_;  // NSTREAM 0: a table run, no component transfer
  TAB_T tab_;
  CPT_T cpt_;
  SlopedProperties props_;
  VesselEnergy energy_ = VesselEnergy::PHASES;
  SeparatorHandler handler_ = separator_handler();  // not asked in a table run
  test::MessageCapture capture_;
};

TEST_F(SeparatorSettling, TheCarriedOverMassesFillTheVesselAtTheStateItIsLeftIn) {
  // A vessel holding equal gas and liquid masses (liquid share 0.503) at 5 MPa after a step
  // that carried it across its split: from a liquid share of 0.19 past a lean split (0.2)
  // with falling liquid it evaporates, from 0.81 past a rich one (0.8) with rising liquid
  // it condenses. The gas made of
  // liquid needs room the liquid did not leave at the step's pressure, so the pressure must
  // rise; condensed gas leaves room, and it falls. With water beside them the water keeps
  // its mass and energy, and is squeezed or let go only as its own density says (here not).
  // The temperatures follow the run's energy model: each phase's own energy (two
  // energies), the mixture's with one temperature for all (one energy, and three-phase
  // runs), or they stay (no energy equation).
  struct Case {
    const char* what;
    double xl, d, x_start, alpw;
    bool evaporates;
    VesselEnergy energy;
  };
  const Case cases[] = {{"evaporation", 0.2, -1.0, 0.19, -1.0, true, VesselEnergy::PHASES},
                        {"condensation", 0.8, +1.0, 0.81, -1.0, false, VesselEnergy::PHASES},
                        {"evaporation, one temperature", 0.2, -1.0, 0.19, -1.0, true, VesselEnergy::MIXTURE},
                        {"condensation, one temperature", 0.8, +1.0, 0.81, -1.0, false, VesselEnergy::MIXTURE},
                        {"evaporation, no energy equation", 0.2, -1.0, 0.19, -1.0, true, VesselEnergy::NONE},
                        {"evaporation beside water", 0.2, -1.0, 0.19, 0.3, true, VesselEnergy::MIXTURE},
                        {"condensation beside water", 0.8, +1.0, 0.81, 0.3, false, VesselEnergy::MIXTURE}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    energy_ = k.energy;
    const double alp = k.alpw >= 0.0 ? 0.95 * (1.0 - k.alpw) : 0.95;
    CPTEL_T& comp = separator(5.0e6, alp, k.xl, k.d, k.x_start, k.alpw);
    CPTCELL_T& c = comp.CELLS(1);
    const double m = c.ARV(2) + c.ARL(2), e = c.AREV(2) + c.AREL(2);
    const double arw = k.alpw >= 0.0 ? c.PHASE3->ARW(2) : 0.0, arew = k.alpw >= 0.0 ? c.PHASE3->AREW(2) : 0.0;
    ASSERT_FALSE(steps(comp));
    EXPECT_EQ(count_warnings(), 0);
    // No mass or energy made: the phases hold the split XL of the vessel's own.
    EXPECT_NEAR(c.ARL(2), k.xl * m, 1e-12 * m);
    EXPECT_NEAR(c.ARV(2) + c.ARL(2), m, 1e-12 * m);
    EXPECT_NEAR(c.AREV(2) + c.AREL(2), e, 1e-12 * e);
    // ... and the state holds them: each phase's volume is its fraction, and the energies
    // are on the temperatures as the model keeps them.
    const double gap = k.alpw >= 0.0 ? volume_gap_3p(c) : volume_gap_2p(c);
    EXPECT_LE(gap, HELD_VOLUME);
    EXPECT_NEAR(c.ARV(2) / c.ROV(2) + c.ARL(2) / c.ROL(2) + (k.alpw >= 0.0 ? arw / c.PHASE3->ROWAT(2) : 0.0), 1.0,
                2.0 * HELD_VOLUME);
    EXPECT_NEAR(c.ROV(2), c.P(2) / (props_.base.R_GAS * c.TV(2)), 1e-9 * c.ROV(2));
    const double ev = c.ARV(2) * props_.base.CV_GAS * c.TV(2), el = c.ARL(2) * props_.base.C_LIQ * c.TL(2);
    if (k.energy == VesselEnergy::PHASES) {
      EXPECT_NEAR(c.AREV(2), ev, HELD_VOLUME * c.AREV(2));
      EXPECT_NEAR(c.AREL(2), el, HELD_VOLUME * c.AREL(2));
    } else if (k.energy == VesselEnergy::MIXTURE) {
      const double ew = k.alpw >= 0.0 ? arw * props_.base.C_WAT * c.PHASE3->TWAT(2) : 0.0;
      EXPECT_NEAR(e + arew, ev + el + ew, HELD_VOLUME * (e + arew));
      EXPECT_NEAR(c.TV(2), c.TL(2), 1e-9 * c.TL(2));
      if (k.alpw >= 0.0) {
        EXPECT_NEAR(c.PHASE3->TWAT(2), c.TL(2), 1e-9 * c.TL(2));
      }
      EXPECT_NE(c.TL(2), 300.0) << "the phase change moves the one temperature";
      // ... and the gas holds its mass at its energy at that temperature: it does not keep
      // the enthalpy of the gas made beside a liquid short of it, which its outflow would
      // carry out of the vessel: three-phase vessels fed beyond their split cooled by more
      // than 100 K that way. (Water keeps its energy; the oil holds the rest.)
      EXPECT_NEAR(c.AREV(2), ev, 1e-9 * std::abs(e));
      if (k.alpw < 0.0) {
        EXPECT_NEAR(c.AREL(2), el, HELD_VOLUME * std::abs(e));
      }
    } else {
      EXPECT_EQ(c.TV(2), 300.0);
      EXPECT_EQ(c.TL(2), 300.0);
    }
    EXPECT_EQ(c.P(2) > 5.0e6, k.evaporates) << "P = " << c.P(2);
    EXPECT_NEAR(c.ROM, m + arw, 1e-12 * m);
    if (k.alpw >= 0.0) {
      const CPTCELL_PHASE3_T& w = *c.PHASE3;
      EXPECT_EQ(w.ARW(2), arw);
      EXPECT_EQ(w.AREW(2), arew);
      EXPECT_NEAR(w.ALPW, k.alpw, HELD_VOLUME);
      EXPECT_NEAR(c.ALP(2) + w.OILALP(2) + w.ALPW, 1.0, 1e-15);
    }
  }
}

TEST_F(SeparatorSettling, WhereEachPhaseKeepsItsEnergyBothShareTheLatentHeatAndTheRoomGivesItsWork) {
  // The vessel of the test above with each phase's own energy. Gas made of liquid enters
  // the gas around it and squeezes it (the pressure rises): the gas warms as a gas fed
  // into a closed room does, and the liquid, which gave most of the latent heat, cools.
  // Condensed, the gas leaves and the rest expands into the room it left: the gas cools
  // as an expanding gas does, and the liquid warms. The moved mass leaves one phase at its
  // enthalpy and enters the other at its own, and the latent heat between the two comes
  // from both phases in the shares of their heat capacities (their masses after the move
  // times 2000 and 1700 J/(kg K)). Between the state the step solved and the settled one,
  // the gas gives the liquid the work of its room at the mean pressure, and the vessel
  // keeps its energy. Carried at the liquid's energy and held at it, the gas made took all
  // the latent heat: a vessel flashing its inflow's excess step after step cooled its gas
  // by 150 K in six seconds.
  struct Case {
    const char* what;
    double xl, d, x_start;
    bool evaporates;
  };
  const Case cases[] = {{"evaporation", 0.2, -1.0, 0.19, true}, {"condensation", 0.8, +1.0, 0.81, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    energy_ = VesselEnergy::PHASES;
    CPTEL_T& comp = separator(5.0e6, 0.95, k.xl, k.d, k.x_start);
    CPTCELL_T& c = comp.CELLS(1);
    const double alp0 = c.ALP(2), p0 = c.P(2), ev0 = c.AREV(2), el0 = c.AREL(2);
    const double hg = c.UV(2) + c.P(2) / c.ROV(2), hl = c.UL(2) + c.P(2) / c.ROL(2);
    const double moved = c.ARL(2) - k.xl * (c.ARV(2) + c.ARL(2));  // liquid to gas [kg/m3]
    const double cl = (c.ARL(2) - moved) * props_.base.C_LIQ, cv = (c.ARV(2) + moved) * props_.base.CV_GAS;
    const double h = hl + cl / (cl + cv) * (hg - hl);
    ASSERT_FALSE(steps(comp));
    EXPECT_EQ(count_warnings(), 0);
    EXPECT_EQ(c.P(2) > p0, k.evaporates);
    EXPECT_EQ(c.TV(2) > 300.0, k.evaporates) << "TV = " << c.TV(2);
    EXPECT_EQ(c.TL(2) < 300.0, k.evaporates) << "TL = " << c.TL(2);
    const double work = 0.5 * (p0 + c.P(2)) * (c.ALP(2) - alp0);
    EXPECT_NEAR(c.AREV(2), ev0 + moved * h - work, 1e-9 * std::abs(ev0));
    EXPECT_NEAR(c.AREL(2), el0 - moved * h + work, 1e-9 * std::abs(el0));
    EXPECT_NEAR(c.AREV(2), c.ARV(2) * props_.base.CV_GAS * c.TV(2), HELD_VOLUME * std::abs(c.AREV(2)));
    EXPECT_NEAR(c.AREL(2), c.ARL(2) * props_.base.C_LIQ * c.TL(2), HELD_VOLUME * std::abs(c.AREL(2)));
  }
}

TEST_F(SeparatorSettling, ATraceOfAPhaseTakesOnlyItsShareOfTheLatentHeat) {
  // Each phase keeps its own energy, and the liquid lies 3e5 J/kg below the gas: what the
  // carry-over passes between them releases or takes that latent heat. A flash at one
  // temperature draws it from both phases by their heat capacities, so a trace of one
  // phase beside the bulk of the other moves as the bulk does. A drained vessel holding a
  // trace of liquid (4 kg/m3 beside 41 of gas) whose step left it below its split has gas
  // condensed into the trace, 8 % of its mass: given all the latent heat, the trace warmed
  // by 12 K a step (16 K where a run condensed a seventh of its mass into it), and a drained
  // separator's liquid reached 380 K out of inflows at 320 K.
  // A vessel full of liquid whose step rose beyond its split flashes some of it into its
  // trace of gas: given all the latent heat, the gas would cool by tens of kelvin (it is
  // squeezed by the gas made, and warms).
  struct Case {
    const char* what;
    double alp, xl, d, x_start;
    bool evaporates;
  };
  const Case cases[] = {{"gas condensing into a trace of liquid", 0.995, 0.095, -0.5, 0.1, false},
                        {"liquid flashing into a trace of gas", 0.02, 0.9988, +0.5, 0.9985, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    energy_ = VesselEnergy::PHASES;
    props_.base.U0_LIQ = -3.0e5;
    CPTEL_T& comp = separator(5.0e6, k.alp, k.xl, k.d, k.x_start);
    CPTCELL_T& c = comp.CELLS(1);
    const double m = c.ARV(2) + c.ARL(2), e = c.AREV(2) + c.AREL(2);
    const double arl0 = c.ARL(2), arv0 = c.ARV(2);
    ASSERT_FALSE(steps(comp));
    EXPECT_EQ(count_warnings(), 0);
    const double moved = arl0 - c.ARL(2);  // liquid to gas [kg/m3]
    ASSERT_EQ(moved > 0.0, k.evaporates);
    EXPECT_NEAR(c.ARV(2) + c.ARL(2), m, 1e-12 * m);
    EXPECT_NEAR(c.AREV(2) + c.AREL(2), e, 1e-12 * std::abs(e));
    EXPECT_LE(volume_gap_2p(c), HELD_VOLUME);
    EXPECT_NEAR(c.AREL(2), c.ARL(2) * c.UL(2), HELD_VOLUME * std::abs(c.AREL(2)));
    EXPECT_NEAR(c.AREV(2), c.ARV(2) * c.UV(2), HELD_VOLUME * std::abs(c.AREV(2)));
    // The latent heat of what passed, from the two phases' enthalpies at the start.
    const double latent = std::abs(moved) * (props_.base.CV_GAS * 300.0 + 5.0e6 / (arv0 / k.alp) -
                                             props_.base.C_LIQ * 300.0 - props_.base.U0_LIQ - 5.0e6 / 800.0);
    const double cl = c.ARL(2) * props_.base.C_LIQ, cv = c.ARV(2) * props_.base.CV_GAS;
    // The incompressible liquid does no work: it moves by the latent heat over both phases'
    // heat capacities (1.3 K and -0.02 K here; 12 K for the trace given all of it).
    const double shared = (k.evaporates ? -latent : latent) / (cl + cv);
    EXPECT_NEAR(c.TL(2) - 300.0, shared, 0.01 * std::abs(shared));
    // The gas takes its share too, and does or takes the work of its room: condensed from,
    // it expands into what it left and warms less than the liquid; flashed into, it is
    // squeezed and warms (by 7.7 K, where all the latent heat would have cooled it by 22).
    if (k.evaporates) {
      EXPECT_GT(c.TV(2), 300.0);
    } else {
      EXPECT_GT(c.TV(2) - 300.0, 0.0);
      EXPECT_LT(c.TV(2) - 300.0, c.TL(2) - 300.0);
    }
  }
}

TEST_F(SeparatorSettling, AVesselNoStateCanHoldKeepsTheStateTheStepSolved) {
  // Condensation to XL = 0.99 of 817 kg/m3 would need 809 kg/m3 of an incompressible
  // liquid of 800 kg/m3: no pressure holds it. Nothing moves, and one warning says so.
  CPTEL_T& comp = separator(1.0e8, 0.5, 0.99, +1.0, 0.995);
  const CPTCELL_T before = comp.CELLS(1);
  ASSERT_FALSE(steps(comp));
  const CPTCELL_T& c = comp.CELLS(1);
  for (auto f : {&CPTCELL_T::ALP, &CPTCELL_T::ARL, &CPTCELL_T::ARV, &CPTCELL_T::AREL, &CPTCELL_T::AREV,
                 &CPTCELL_T::P, &CPTCELL_T::TV, &CPTCELL_T::TL, &CPTCELL_T::ROV})
    EXPECT_EQ((c.*f)(2), (before.*f)(2));
  EXPECT_EQ(c.ROM, before.ROM);
  EXPECT_LE(volume_gap_2p(c), HELD_VOLUME);
  EXPECT_EQ(count_warnings(), 1);
  EXPECT_EQ(status::code(), 0);
}

TEST_F(SeparatorSettling, ACarryOverTheVesselHoldsIsTheStepsTransferAndOneItCannotHoldIsNothing) {
  // The step ledger's transfer column reads the step's account: a carry-over that the
  // settling holds moved gas from liquid (or back); one put back moved nothing.
  STEP_ACCOUNT_T& account = engine().STEP_ACCOUNT;
  struct Case {
    const char* what;
    double p, alp, xl, d, x_start;  // the step carried the liquid share across XL from x_start
    bool held;
  };
  const Case cases[] = {{"evaporation", 5.0e6, 0.95, 0.2, -1.0, 0.19, true},
                        {"condensation", 5.0e6, 0.95, 0.8, +1.0, 0.81, true},
                        {"no state holds the masses", 1.0e8, 0.5, 0.99, +1.0, 0.995, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    account.clear();
    CPTEL_T& comp = separator(k.p, k.alp, k.xl, k.d, k.x_start);
    const CPTCELL_T& c = comp.CELLS(1);
    const double arv = c.ARV(2);
    ASSERT_FALSE(steps(comp));
    const double gained = c.VOL * (c.ARV(2) - arv);
    EXPECT_EQ(gained != 0.0, k.held);
    EXPECT_NEAR(account.CARRIED(1), gained, 1e-12 * c.VOL * c.ROM);
    EXPECT_EQ(account.CARRIED(2), -account.CARRIED(1));
    EXPECT_EQ(account.CARRIED(3), 0.0);
    EXPECT_EQ(account.MERGED(1), 0.0);
  }
  engine().reset();
}

TEST_F(SeparatorSettling, TheOutletsTookTheSplitTheStepSolvedAndTheLedgerReadsItSo) {
  // The vessel of the line's bore the flash fed: its gas leaves through the right end into
  // an outlet at 8 m/s (its liquid there at 0.1), its liquid through the side into an
  // outlet at 0.3 m/s (its gas there at 0.2), the outflow weight theta. The step ledger
  // reads what left from the state, at the vessel's new densities; the carry-over changes
  // them after the outlets took their share. Read so and counted as nothing, the carried
  // mass would leave through the wrong outlet: the gas made of liquid out of the gas
  // outlet at 8 m/s, the liquid it came from missing at 0.3 m/s, and the network would
  // make mass (the flash line made 1.7e-3 of its inflow so). With the step's account each
  // phase closes: what the vessel holds less what it held, plus what left, is the transfer.
  STEP_ACCOUNT_T& account = engine().STEP_ACCOUNT;
  glb_.DELT = 0.5;
  struct Case {
    const char* what;
    double xl, d, x_start, theta;
  };
  const Case cases[] = {{"evaporation, implicit outflow", 0.2, -1.0, 0.19, 1.0},
                        // (a few hundredths of the gas condensed: the share taken back
                        // to 0.52 from the 0.488 it has with what the outlets took)
                        {"condensation, implicit outflow", 0.52, +1.0, 0.81, 1.0},
                        {"evaporation, half implicit", 0.2, -1.0, 0.19, 0.4},
                        {"evaporation, explicit outflow", 0.2, -1.0, 0.19, 0.0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    account.clear();
    CPTEL_T& comp = separator(5.0e6, 0.95, k.xl, k.d, k.x_start);
    comp.NCMAIN() = 1;
    comp.JCELL3() = 1;
    comp.IENDT(1) = components::end_code::LATER;
    comp.IENDT(2) = comp.IENDT(3) = components::end_code::BREAK;
    ASSERT_EQ(comp.FACES.allocate(3), 0);
    const double v[3][2] = {{1.0, 1.0}, {8.0, 0.1}, {0.2, 0.3}};
    for (int32_t f = 1; f <= 3; ++f) {
      CPTFACE_T& face = comp.FACES(f);
      face.FA = 0.0314;
      face.VV(2) = v[f - 1][0];
      face.VL(2) = v[f - 1][1];
      face.IUPV(2) = face.IUPL(2) = 0;  // the feed pipe gives at face 1, the vessel at 2 and 3
    }
    CPTCELL_T& c = comp.CELLS(1);
    c.RHS = k.theta;
    // Phase p's mass in the vessel (1 gas, 2 liquid) and what left through the two outlets,
    // read from the state as the ledger reads it.
    auto held = [&](int32_t p) { return c.VOL * (p == 1 ? c.ARV(2) : c.ARL(2)); };
    auto read_out = [&](int32_t p) {
      double out = 0.0;
      for (int32_t f : {2, 3}) {
        const CPTFACE_T& face = comp.FACES(f);
        const double y0 = p == 1 ? c.ARV(1) : c.ARL(1), y = p == 1 ? c.ARV(2) : c.ARL(2);
        out += face.FA * (p == 1 ? face.VV(2) : face.VL(2)) * glb_.DELT * ((1.0 - k.theta) * y0 + k.theta * y);
      }
      return out;
    };
    const double held0[2] = {held(1), held(2)}, out0[2] = {read_out(1), read_out(2)};
    ASSERT_FALSE(steps(comp));
    ASSERT_NE(account.CARRIED(1), 0.0) << "the carry-over applied";
    double net = 0.0;
    for (int32_t p = 1; p <= 2; ++p) {
      const double left = read_out(p) - account.CARRIED_OUTFLOW(p);
      EXPECT_NEAR(left, out0[p - 1], 1e-12 * held0[p - 1]) << "phase " << p << ": what left";
      EXPECT_NEAR(held(p) - held0[p - 1] + left - out0[p - 1], account.CARRIED(p), 1e-12 * held0[p - 1])
          << "phase " << p;
      net += read_out(p) - out0[p - 1];
    }
    // The vessel keeps its own mass; the reading of the outflow alone would have made this.
    EXPECT_NEAR(held(1) + held(2), held0[0] + held0[1], 1e-12 * c.VOL * c.ROM);
    EXPECT_EQ(net != 0.0, k.theta > 0.0);
    EXPECT_NEAR(account.CARRIED_OUTFLOW(1) + account.CARRIED_OUTFLOW(2), net, 1e-12 * c.VOL * c.ROM);
  }
  engine().reset();
}

TEST_F(SeparatorSettling, AFailedPropertyRequestIsTheCallersToSee) {
  CPTEL_T& comp = separator(5.0e6, 0.95, 0.2, -1.0, 0.19);
  props_.base.fail_at_call = props_.base.cells_calls + 2;  // the settling's second evaluation
  EXPECT_TRUE(steps(comp));
  EXPECT_EQ(status::code(), status::HANDLER_FAILURE);
  EXPECT_EQ(count_warnings(), 0);
}

// ---------------------------------------------------------------------------------------
// Component transfer with a scripted handler

struct Script {
  double K[2] = {2.0, 0.5};
  double beta = 0.5;
  int32_t status = 0;
  bool write_k = true;
  int kcalls = 0;
  int mcalls = 0;
};
Script script;

void scripted_kfactors(CPTCELL_T&, int32_t L, const GLB_T& glb, double* per_component, int32_t& status,
                       double* work) noexcept {
  ++script.kcalls;
  EXPECT_EQ(L, 2);
  for (int32_t k = 0; k < 2 * glb.NFLUIDCOMP; ++k) work[k] = 0.0;
  if (script.write_k)
    for (int32_t k = 0; k < glb.NFLUIDCOMP; ++k) per_component[k] = script.K[k];
  status = script.status;
}

void scripted_molefrac(double* out, const CPTCELL_T&, const GLB_T&, int32_t L) noexcept {
  ++script.mcalls;
  EXPECT_EQ(L, 2);
  out[0] = script.beta;
  out[1] = 1.0 - script.beta;
}

class SeparatorTransfer : public ::testing::Test {
 protected:
  void SetUp() override {
    script = Script{};
    status::clear();
    capture_.bind(glb_);
    glb_.NSTREAM = 1;
    glb_.NFLUIDCOMP = 2;
    glb_.DELT = 0.5;
    glb_.MWARRAY.allocate(2);
    glb_.MWARRAY(1) = 16.0;
    glb_.MWARRAY(2) = 100.0;
    c_.VOL = 2.0;
    c_.ARL(2) = 400.0;
    c_.ARV(2) = 100.0;
    c_.XL = 0.6;
    for (Fmat<double>* m : {&c_.OILMCONC, &c_.GASMCONC, &c_.STRCONC}) {
      m->allocate(2, 2);
      m->fill(0.5);
    }
    c_.CONCWORK.allocate(2);
    c_.CONCWORK(1) = c_.CONCWORK(2) = -99.0;
  }
  void TearDown() override { status::clear(); }
  void transfer() { SEPAR_TRANSFER(c_, glb_, handler_, "SEPAR", 7); }
  int count_warnings() const {
    int n = 0;
    for (const test::CapturedLine& l : capture_.lines) n += l.text.find("NO EQUILIBRIUM SPLIT") != std::string::npos;
    return n;
  }
  double A(int32_t k) const { return c_.OILMCONC(k, 2) * c_.ARL(2) * c_.VOL; }

  GLB_T glb_;
  CPTCELL_T c_;
  SeparatorHandler handler_{&scripted_kfactors, &scripted_molefrac};
  test::MessageCapture capture_;
};

TEST_F(SeparatorTransfer, TheRachfordRiceSplitByHand) {
  transfer();
  // x = 0.5 / ((K - 1) 0.5 + 1) = (1/3, 2/3); sum x M = 16/3 + 200/3 = 72.
  const double m = (100.0 + 400.0) * 2.0 * 0.6;
  const double B1 = m * (1.0 / 3.0) * 16.0 / 72.0, B2 = m * (2.0 / 3.0) * 100.0 / 72.0;
  EXPECT_NEAR(c_.CONCWORK(1), (A(1) - B1) / 0.5, 1e-12 * A(1));
  EXPECT_NEAR(c_.CONCWORK(2), (A(2) - B2) / 0.5, 1e-12 * A(1));
  EXPECT_EQ(script.kcalls, 1);
  EXPECT_EQ(script.mcalls, 1);
  EXPECT_TRUE(capture_.lines.empty());
}

TEST_F(SeparatorTransfer, NoEquilibriumLiquidTransfersTheWholeLiquidWithoutAHandlerCall) {
  c_.XL = 0.0;
  transfer();
  EXPECT_DOUBLE_EQ(c_.CONCWORK(1), A(1) / 0.5);
  EXPECT_DOUBLE_EQ(c_.CONCWORK(2), A(2) / 0.5);
  EXPECT_EQ(script.kcalls + script.mcalls, 0);
}

TEST_F(SeparatorTransfer, AComponentAbsentFromTheGasCannotCondense) {
  c_.GASMCONC(2, 2) = 0.0;  // B(2) > A(2) here: the rate would be negative
  transfer();
  EXPECT_EQ(c_.CONCWORK(2), 0.0);
  EXPECT_GT(c_.CONCWORK(1), 0.0);  // evaporation of an absent component is untouched
  c_.GASMCONC(2, 2) = 0.5;         // present in the gas: it condenses
  transfer();
  EXPECT_LT(c_.CONCWORK(2), 0.0);
}

TEST_F(SeparatorTransfer, AFailedOrUnusableSplitGivesNoTransferAndOneWarning) {
  struct Case {
    const char* what;
    int32_t status;
    double K1, beta;
    bool write_k;
  };
  const Case cases[] = {
      {"handler status", 3, 2.0, 0.5, true},
      {"(K - 1) beta + 1 negative", 0, -1.0, 1.0, true},
      {"(K - 1) beta + 1 zero", 0, 0.0, 1.0, true},
      {"K not finite", 0, std::nan(""), 0.5, true},
  };
  for (const Case& k : cases) {
    SetUp();
    script.status = k.status;
    script.K[0] = k.K1;
    script.beta = k.beta;
    script.write_k = k.write_k;
    capture_.lines.clear();
    transfer();
    EXPECT_EQ(c_.CONCWORK(1), 0.0) << k.what;
    EXPECT_EQ(c_.CONCWORK(2), 0.0) << k.what;
    ASSERT_FALSE(capture_.lines.empty()) << k.what;
    EXPECT_EQ(count_warnings(), 1) << k.what;
    EXPECT_EQ(status::code(), 0) << k.what;
  }
}

TEST_F(SeparatorTransfer, AHandlerThatWritesNoKFactorsSplitsNothing) {
  script.write_k = false;  // K stays 1: x = z
  transfer();
  const double m = 1000.0 * 0.6;
  const double xm = 0.5 * 16.0 + 0.5 * 100.0;
  EXPECT_NEAR(c_.CONCWORK(1), (A(1) - m * 0.5 * 16.0 / xm) / 0.5, 1e-9);
  EXPECT_TRUE(capture_.lines.empty());
}

TEST_F(SeparatorTransfer, TableRunsHaveNoTransfer) {
  glb_.NSTREAM = 0;
  transfer();
  EXPECT_EQ(c_.CONCWORK(1), -99.0);
  glb_.NSTREAM = 1;
  glb_.NFLUIDCOMP = 0;
  transfer();
  EXPECT_EQ(c_.CONCWORK(1), -99.0);
}

TEST_F(SeparatorTransfer, TheStepsRunBeforeTheStatusTest) {
  CPTEL_T comp;
  comp.CTYPE.assign("SEPAR");
  comp.CELLS.allocate(1);
  comp.CELLS(1) = c_;
  comp.CELLS(1).XL = 0.0;
  test::AnalyticProperties props;
  TAB_T tab;
  CPT_T cpt;
  const VesselProperties vessel{props, glb_, tab, cpt, VesselEnergy::PHASES};
  EXPECT_FALSE(SEPAR_EQUILIBRIUM_STEPS(comp, handler_, vessel, true));
  status::raise(status::HANDLER_FAILURE);  // from the cell update
  comp.CELLS(1).CONCWORK(1) = -99.0;
  EXPECT_TRUE(SEPAR_EQUILIBRIUM_STEPS(comp, handler_, vessel, true));
  EXPECT_DOUBLE_EQ(comp.CELLS(1).CONCWORK(1), A(1) / 0.5);
}

}  // namespace
}  // namespace vtd::post
