// The separator vessel's equilibrium steps: the carry-over table, the component transfer
// with a scripted property handler, and the failures that must give no transfer.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "post/separator.h"
#include "status.h"
#include "support/message_capture.h"

namespace vtd::post {
namespace {

// ---------------------------------------------------------------------------------------
// Carry-over

/// A vessel with gas mass fraction y = 0.3 at the step start (ARV 30, ARL 70) and liquid
/// mass change d = (ARLN - 70) VOL; its specific energies are 1e5 J/kg (liquid) and
/// 3e5 J/kg (gas).
CPTCELL_T vessel(double xl, double d, double rov1 = 50.0, double rol1 = 800.0) {
  CPTCELL_T c;
  c.VOL = 2.0;
  c.ARV(1) = 30.0;
  c.ARL(1) = 70.0;
  c.ARL(2) = 70.0 + d / c.VOL;
  c.ARV(2) = 31.0;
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

void expect_untouched(const CPTCELL_T& c, const CPTCELL_T& before, const std::string& what) {
  EXPECT_EQ(c.ALP(2), before.ALP(2)) << what;
  EXPECT_EQ(c.ARL(2), before.ARL(2)) << what;
  EXPECT_EQ(c.ARV(2), before.ARV(2)) << what;
  EXPECT_EQ(c.AREL(2), before.AREL(2)) << what;
  EXPECT_EQ(c.AREV(2), before.AREV(2)) << what;
}

TEST(SeparatorCarryOver, AppliesWhenTheLiquidMassMovesAwayFromTheSplitAndPhaseChangeIsOn) {
  struct Case {
    double xl, d;
    bool applies;
  };
  const Case cases[] = {
      {0.5, +1.0, true},  {0.5, -1.0, false},  // XL above y: a rising liquid mass
      {0.2, +1.0, false}, {0.2, -1.0, true},   // XL below y: a falling one
      {0.5, 0.0, false},  {0.2, 0.0, false},   // unchanged liquid mass never
      {1e-8, +1.0, false}, {1e-8, -1.0, false}, {1.0, +1.0, false}, {1.0, -1.0, false}, {1.5, +1.0, false},
  };
  for (const Case& k : cases) {
    const std::string what = "XL " + std::to_string(k.xl) + " d " + std::to_string(k.d);
    // Immiscible phases: nothing passes between them, whatever the split.
    CPTCELL_T off = vessel(k.xl, k.d);
    EXPECT_FALSE(SEPAR_CARRYOVER(off, false, false)) << what;
    expect_untouched(off, vessel(k.xl, k.d), what + ", phase change off");

    CPTCELL_T c = vessel(k.xl, k.d);
    const CPTCELL_T before = c;
    EXPECT_EQ(SEPAR_CARRYOVER(c, true, false), k.applies) << what;
    if (!k.applies) {
      expect_untouched(c, before, what);
      continue;
    }
    const double alpha = 1.0 / (1.0 + k.xl / (1.0 - k.xl) * (50.0 / 800.0));
    EXPECT_DOUBLE_EQ(c.ALP(2), alpha) << what;
    EXPECT_DOUBLE_EQ(c.ARL(2) / (c.ARL(2) + c.ARV(2)), k.xl) << what;
  }
}

TEST(SeparatorCarryOver, MovesMassBetweenThePhasesKeepingTheVesselsMassAndEnergy) {
  // Evaporation (liquid-rich vessel, lean equilibrium, falling liquid) and condensation
  // (lean vessel, rich equilibrium, rising liquid). The moved mass leaves its phase at
  // that phase's specific energy, so the giving phase keeps its own.
  struct Case {
    const char* what;
    double xl, d;
    bool evaporates;
  };
  const Case cases[] = {{"evaporation", 0.2, -1.0, true}, {"condensation", 0.9, +1.0, false}};
  for (const Case& k : cases) {
    CPTCELL_T c = vessel(k.xl, k.d);
    const CPTCELL_T before = c;
    ASSERT_TRUE(SEPAR_CARRYOVER(c, true, false)) << k.what;
    const double m0 = (before.ARL(2) + before.ARV(2)) * c.VOL;
    const double e0 = (before.AREL(2) + before.AREV(2)) * c.VOL;
    EXPECT_NEAR((c.ARL(2) + c.ARV(2)) * c.VOL, m0, 1e-13 * m0) << k.what;
    EXPECT_NEAR((c.AREL(2) + c.AREV(2)) * c.VOL, e0, 1e-13 * e0) << k.what;
    EXPECT_DOUBLE_EQ(c.ROM, c.ARL(2) + c.ARV(2)) << k.what;
    EXPECT_NEAR(c.ARL(2) * c.VOL, k.xl * m0, 1e-13 * m0) << k.what;
    EXPECT_EQ(c.ARL(2) < before.ARL(2), k.evaporates) << k.what;
    const double moved = before.ARL(2) - c.ARL(2);  // liquid to gas
    const double u = k.evaporates ? 1e5 : 3e5;
    EXPECT_NEAR(c.AREL(2), before.AREL(2) - moved * u, 1e-9 * before.AREL(2)) << k.what;
    EXPECT_NEAR(c.AREV(2), before.AREV(2) + moved * u, 1e-9 * before.AREV(2)) << k.what;
  }
}

TEST(SeparatorCarryOver, WaterKeepsItsShareAndGasAndOilFillTheRestOfTheVessel) {
  // The vessel of the two-phase cases with water beside its gas and oil: the fractions
  // gas 0.6, oil 0.02, water 0.38 of a three-phase line's separator. Gas and oil split the
  // room the water leaves by the equilibrium void alpha; the water is not touched.
  struct Case {
    const char* what;
    double xl, d, alpw;
  };
  const Case cases[] = {{"evaporation", 0.2, -1.0, 0.38},
                        {"condensation", 0.9, +1.0, 0.38},
                        {"no water in the vessel", 0.2, -1.0, 0.0},
                        {"nearly all water", 0.9, +1.0, 0.995}};
  for (const Case& k : cases) {
    CPTCELL_T c = vessel(k.xl, k.d);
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
    ASSERT_TRUE(SEPAR_CARRYOVER(two, true, false)) << k.what;
    const double alpha = 1.0 / (1.0 + k.xl / (1.0 - k.xl) * (50.0 / 800.0));
    EXPECT_DOUBLE_EQ(two.ALP(2), alpha) << k.what;

    ASSERT_TRUE(SEPAR_CARRYOVER(c, true, true)) << k.what;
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
  CPTCELL_T c = vessel(0.5, +1.0, 600.0, 600.0);
  ASSERT_TRUE(SEPAR_CARRYOVER(c, true, false));
  EXPECT_DOUBLE_EQ(c.ALP(2), 0.5);
}

TEST(SeparatorCarryOver, AVesselWithoutGasAtTheStartHasYZero) {
  CPTCELL_T c = vessel(0.3, +1.0);
  c.ARV(1) = 0.0;  // y = 0 < XL, rising liquid
  ASSERT_TRUE(SEPAR_CARRYOVER(c, true, false));
  EXPECT_DOUBLE_EQ(c.ALP(2), 1.0 / (1.0 + 0.3 / 0.7 * (50.0 / 800.0)));
  // An empty vessel has no y at all: nothing applies.
  CPTCELL_T empty = vessel(0.3, +1.0);
  empty.ARV(1) = empty.ARL(1) = 0.0;
  EXPECT_FALSE(SEPAR_CARRYOVER(empty, true, false));
}

TEST(SeparatorCarryOver, ANonFiniteAlphaIsNotApplied) {
  CPTCELL_T c = vessel(0.5, +1.0, 0.0, 0.0);  // 0/0 density ratio
  EXPECT_FALSE(SEPAR_CARRYOVER(c, true, false));
  EXPECT_EQ(c.ALP(2), 0.7);
  CPTCELL_T n = vessel(0.5, +1.0, std::nan(""), 800.0);
  EXPECT_FALSE(SEPAR_CARRYOVER(n, true, false));
  EXPECT_EQ(n.ALP(2), 0.7);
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
  EXPECT_FALSE(SEPAR_EQUILIBRIUM_STEPS(comp, glb_, handler_, true));
  status::raise(status::HANDLER_FAILURE);  // from the cell update
  comp.CELLS(1).CONCWORK(1) = -99.0;
  EXPECT_TRUE(SEPAR_EQUILIBRIUM_STEPS(comp, glb_, handler_, true));
  EXPECT_DOUBLE_EQ(comp.CELLS(1).CONCWORK(1), A(1) / 0.5);
}

}  // namespace
}  // namespace vtd::post
