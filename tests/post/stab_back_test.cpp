// Back-substitution: disappearance rules, the Newton steps, singular blocks, launches.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine.h"
#include "post/ends.h"
#include "post/post_harness.h"
#include "post/stab_back.h"
#include "support/message_capture.h"

namespace vtd::test {
namespace {

/// One pipe cell between boundaries, nothing from the junction solve.
struct OneCell : PostFrame {
  MessageCapture capture;
  explicit OneCell(bool three = false) {
    engine().reset();
    NetworkFixture net(three ? 3 : 2);
    const int32_t f = net.fill(1), p = net.pipe(1), b = net.brk();
    net.chain({f, p, b});
    net.build(*rec);
    capture.bind(rec->GLB);
    rec->GEN.SYSNJ(1) = 0;
    set_cell_state(cell(), 0.4, 50.0, 800.0, 2e5, 1e5, three, 0.35, 1000.0, 1.2e5);
    cell().P(2) = 50e5;
    current(p, 1);
    EXPECT_TRUE(post::FILL_END_WORDS(cx, 0, 2, 0, nullptr, nullptr));
  }
  ~OneCell() { engine().reset(); }
  CPTCELL_T& cell() { return comp(2).CELLS(1); }
  /// Property derivatives that make the Newton blocks regular.
  void derivatives() {
    Fvec<double>& p = cell().PROP;
    for (int32_t k = 1; k <= PROP_ENTRIES; ++k) p(k) = 1e-3 * (1.0 + 0.37 * k) * (k % 2 == 0 ? 1.0 : -0.8);
    p(17) = 0.5;
    p(18) = 2.0;
  }
  std::string run(bool three = false) {
    testing::internal::CaptureStdout();
    if (three)
      post::B3SSTB(cx, 1);
    else
      post::STAB_BACK_2P(cx, 1);
    return testing::internal::GetCapturedStdout();
  }
};

TEST(StabiliserBack2P, DisappearanceRules) {
  struct Case {
    double arv, arev, arl, arel;
    double alp, arv_new, arl_new, arel_new;
    int32_t failed;
  };
  // The cell's densities are 50 (gas) and 800 (liquid); the tolerance is a volume of 0.001
  // of the cell's.
  const Case cases[] = {
      // The phase left fills the cell at its density, as a state that holds its masses does.
      {-0.04, -8e3, 800.04, 1e7, 0.0, 0.0, 800.0, 1e7 - 8e3, 0},  // gas gone into the liquid
      {-0.04, -8e3, 0.02, 1e3, 0.0, 0.0, -0.02, 1e3 - 8e3, 1},    // no mass left
      {50.5, 1e6, -0.5, -5e4, 1.0, 50.0, 0.0, 0.0, 0},          // liquid gone into the gas
      {0.2, 1e6, -0.4, -4e4, 1.0, -0.2, 0.0, 0.0, 1},           // no mass left
      // A phase drawn below nothing by more than the tolerance was let out faster than the
      // cell held it: merged, the other phase would make up the overdraft. The attempt fails
      // and the state is left to be taken back.
      {-1.0, -2e5, 801.0, 1e7, 0.4, -1.0, 801.0, 1e7, 1},   // gas overdrawn by 2 % of the volume
      {51.0, 1e6, -1.0, -1e5, 0.4, 51.0, -1.0, -1e5, 1},    // liquid overdrawn by 0.125 %
  };
  for (const Case& k : cases) {
    OneCell one;
    CPTCELL_T& c = one.cell();
    c.ALP(1) = k.alp;  // no void-change failure
    c.ARV(2) = k.arv;
    c.AREV(2) = k.arev;
    c.ARL(2) = k.arl;
    c.AREL(2) = k.arel;
    one.run();
    EXPECT_EQ(one.failed, k.failed) << k.arv << " " << k.arl;
    EXPECT_EQ(c.ALP(2), k.alp);
    EXPECT_DOUBLE_EQ(c.ARV(2), k.arv_new);
    EXPECT_DOUBLE_EQ(c.ARL(2), k.arl_new);
    EXPECT_DOUBLE_EQ(c.AREL(2), k.arel_new);
  }
}

TEST(StabiliserBack2P, VoidChangeOfHalfFailsTheStep) {
  for (const auto& [old, fails] : {std::pair{0.5, 1}, std::pair{0.5001, 0}}) {
    OneCell one;
    CPTCELL_T& c = one.cell();
    c.ALP(1) = old;
    c.ARV(2) = c.ROV(2) + 0.5;
    c.ARL(2) = -0.5;  // pure gas filling the cell (the liquid's crumbs merged): ALPN 1
    one.run();
    EXPECT_EQ(c.ALP(2), 1.0);
    EXPECT_EQ(one.failed, fails) << old;
  }
}

/// A cell with the compressibilities of an ideal gas at 50 bar and of liquids of a bulk
/// modulus of 1 GPa.
struct CompressibleCell : OneCell {
  explicit CompressibleCell(bool three = false) : OneCell(three) {
    derivatives();
    CPTCELL_T& c = cell();
    c.PROP(7) = c.ROV(2) / c.P(2);
    c.PROP(6) = c.ROL(2) / 1e9;
    if (three) c.PROP(21) = c.PHASE3->ROWAT(2) / 1e9;
  }
};

TEST(StabiliserBack2P, NewtonStepEqualsTheDenseSolveOfTheMassRows) {
  // The transported liquid energy is off the state's: the temperatures the step solved
  // stay, so the energy rows give way to them and the masses alone decide the fraction.
  CompressibleCell one;
  CPTCELL_T& c = one.cell();
  const double eps = 0.013;
  c.ARV(2) = (0.4 + eps) * c.ROV(2);
  c.AREV(2) = c.ARV(2) * c.UV(2);
  c.ARL(2) = (0.6 - eps) * c.ROL(2) * (1.0 + 1e-4);  // and a liquid volume left over
  c.AREL(2) = c.ARL(2) * c.UL(2) * (1.0 + 1e-2);
  solver::Block5 a;
  solver::Rhs5 b;
  post::NEWTON_BLOCK_2P(c, 0, a, b);
  // Dense reference of the two mass rows in pressure and void fraction.
  const double det = a(1, 1) * a(2, 2) - a(1, 2) * a(2, 1);
  const double dalp = (a(1, 1) * b(2, 1) - a(2, 1) * b(1, 1)) / det;
  const double p = c.P(2), tv = c.TV(2), tl = c.TL(2);
  one.run();
  EXPECT_EQ(one.failed, 0);
  EXPECT_NEAR(c.ALP(2), 0.4 + dalp, 1e-12);
  // The pressure is the network's, the temperatures the energy solution's.
  EXPECT_EQ(c.P(2), p);
  EXPECT_EQ(c.TV(2), tv);
  EXPECT_EQ(c.TL(2), tl);
}

TEST(StabiliserBack, RecoveredFractionsHoldTheTransportedMasses) {
  // Macroscopic densities as the transport left them, against a cell at gas 0.4 (three
  // phases: oil 0.35 and water 0.25, or oil 0.6 and no water). The recovered fractions
  // hold the masses: each phase's volume at its density is its fraction, within what is
  // left of the volume the pressure would have to make good.
  struct Case {
    const char* what;
    bool three;
    double oil;
    double gas, liquid, water;  // factors on the macroscopic densities of the cell's state
    double energy;              // factor on the gas's and the liquids' energies
    double left_over;           // the volume no fraction can take
  };
  const Case cases[] = {
      {"energies off the state, masses held", false, 0.0, 1.0, 1.0, 1.0, 1.01, 0.0},
      {"gas over by 5e-4 of the volume", false, 0.0, 1.00125, 1.0, 1.0, 1.0, 5e-4},
      {"three phases, energies off the state", true, 0.35, 1.0, 1.0, 1.0, 1.02, 0.0},
      {"three phases without water, energies off", true, 0.6, 1.0, 1.0, 1.0, 1.02, 0.0},
      {"three phases without water, oil over by 3e-4", true, 0.6, 1.0, 1.0005, 1.0, 1.0, 3e-4},
  };
  for (const Case& k : cases) {
    CompressibleCell one(k.three);
    CPTCELL_T& c = one.cell();
    if (k.three) {
      set_cell_state(c, 0.4, c.ROV(2), c.ROL(2), c.UV(2), c.UL(2), true, k.oil, c.PHASE3->ROWAT(2),
                     c.PHASE3->UWAT(2));
      c.PHASE3->ARW(2) *= k.water;
      c.PHASE3->AREW(2) *= k.water * k.energy;
    }
    c.ARV(2) *= k.gas;
    c.AREV(2) *= k.gas * k.energy;
    c.ARL(2) *= k.liquid;
    c.AREL(2) *= k.liquid / k.energy;
    const double arv = c.ARV(2), arl = c.ARL(2);
    one.run(k.three);
    EXPECT_EQ(one.failed, 0) << k.what;
    EXPECT_EQ(c.ARV(2), arv) << k.what;
    EXPECT_EQ(c.ARL(2), arl) << k.what;
    const double tol = k.left_over + 1e-6;
    EXPECT_NEAR(c.ARV(2) / c.ROV(2), c.ALP(2), tol) << k.what;
    if (k.three) {
      EXPECT_NEAR(c.ARL(2) / c.ROL(2), c.PHASE3->OILALP(2), tol) << k.what;
      EXPECT_NEAR(c.PHASE3->ARW(2) / c.PHASE3->ROWAT(2), c.PHASE3->ALPW, tol) << k.what;
    } else {
      EXPECT_NEAR(c.ARL(2) / c.ROL(2), 1.0 - c.ALP(2), tol) << k.what;
    }
  }
}

TEST(StabiliserBack, StateOffItsMassesBeyondTheToleranceFailsTheAttempt) {
  // The volume the pressure solve left apart from the transported masses is beyond the
  // tolerance: no fraction takes it at the solved pressure, and the state fails the
  // attempt rather than stand; the masses are not touched.
  struct Case {
    const char* what;
    bool three;
    double gas, liquid, water;
    double alp_old;
  };
  const Case cases[] = {
      {"gas over by 2 % of the volume", false, 1.05, 1.0, 1.0, 0.4},
      {"liquid short by 2 % of the volume", false, 1.0, 1.0 - 0.02 / 0.6, 1.0, 0.4},
      {"gas alone, over by 2 %", false, 1.02 / 0.4, -1e-9, 1.0, 0.9},
      {"three phases, water over by 2 %", true, 1.0, 1.0, 1.08, 0.4},
  };
  for (const Case& k : cases) {
    CompressibleCell one(k.three);
    CPTCELL_T& c = one.cell();
    c.ALP(1) = k.alp_old;  // no void-change failure
    c.ARV(2) *= k.gas;
    c.ARL(2) *= k.liquid;
    if (k.three) c.PHASE3->ARW(2) *= k.water;
    const double arv = c.ARV(2) + std::min(c.ARL(2), 0.0);  // a vanished liquid merged into the gas
    one.run(k.three);
    EXPECT_EQ(one.failed, 1) << k.what;
    EXPECT_EQ(c.ARV(2), arv) << k.what;
  }
}

TEST(StabiliserBack2P, ConsistentMismatchIsAPureVoidCorrection) {
  OneCell one;
  one.derivatives();
  CPTCELL_T& c = one.cell();
  const double eps = -0.021;
  c.ARV(2) = (0.4 + eps) * c.ROV(2);
  c.AREV(2) = c.ARV(2) * c.UV(2);
  c.ARL(2) = (0.6 - eps) * c.ROL(2);
  c.AREL(2) = c.ARL(2) * c.UL(2);
  one.run();
  EXPECT_NEAR(c.ALP(2), 0.4 + eps, 1e-12);
  EXPECT_NEAR(one.cx.WORK_REAL(1), std::abs(eps), 1e-12);  // gas volume mismatch before the step
  EXPECT_EQ(one.cx.WORK_INT, 5);
}

TEST(StabiliserBack3P, ConsistentMismatchIsAPureFractionCorrection) {
  OneCell one(true);
  one.derivatives();
  CPTCELL_T& c = one.cell();
  CPTCELL_PHASE3_T& w = *c.PHASE3;
  const double eps = 0.01, eta = -0.02;
  c.ARV(2) = (0.4 + eps) * c.ROV(2);
  c.AREV(2) = c.ARV(2) * c.UV(2);
  c.ARL(2) = (0.35 + eta) * c.ROL(2);
  c.AREL(2) = c.ARL(2) * c.UL(2);
  w.ARW(2) = (0.25 - eps - eta) * w.ROWAT(2);
  w.AREW(2) = w.ARW(2) * w.UWAT(2);
  EXPECT_EQ(one.run(true), "");
  EXPECT_EQ(one.failed, 0);
  EXPECT_NEAR(c.ALP(2), 0.4 + eps, 1e-12);
  EXPECT_NEAR(w.OILALP(2), 0.35 + eta, 1e-12);
  EXPECT_NEAR(w.ALPW, 0.25 - eps - eta, 1e-12);
  EXPECT_EQ(one.cx.WORK_INT, 6);
}

TEST(StabiliserBack, SingularBlockSkipsTheCorrection) {
  for (const bool three : {false, true}) {
    OneCell one(three);  // zero property derivatives: a singular block
    CPTCELL_T& c = one.cell();
    c.ARV(2) *= 1.01;
    const std::string out = one.run(three);
    EXPECT_EQ(one.failed, 0);
    EXPECT_EQ(c.ALP(2), 0.4);
    EXPECT_TRUE(std::isfinite(c.ALP(2)));
    EXPECT_EQ(out, three ? std::string(post::RZERO_LINE) + "\n" : "") << three;
  }
}

TEST(StabiliserBack3P, WaterSlightlyNegativeGoesIntoTheOil) {
  struct Case {
    double arw_fraction;
    int32_t failed;
  };
  for (const Case& k : {Case{-0.0005, 0}, Case{-0.002, 1}}) {
    OneCell one(true);
    CPTCELL_T& c = one.cell();
    CPTCELL_PHASE3_T& w = *c.PHASE3;
    const double arl = c.ARL(2);
    w.ARW(2) = k.arw_fraction * w.ROWAT(2);
    one.run(true);
    EXPECT_EQ(one.failed, k.failed) << k.arw_fraction;
    EXPECT_EQ(w.ARW(2), 0.0);
    EXPECT_DOUBLE_EQ(c.ARL(2), arl + k.arw_fraction * w.ROWAT(2));
    EXPECT_EQ(w.ALPW, 0.0);
  }
}

TEST(StabiliserBack, LaunchRules) {
  struct Case {
    bool three;
    int32_t mode;
    double launch, timet;
    bool fires;
    double next;
  };
  const Case cases[] = {
      {false, 0, 5.0, 4.0, true, 1.0e9},   // two-phase: no time test
      {true, 0, 5.0, 4.0, false, 5.0},     // three-phase: not yet
      {true, 0, 5.0, 5.0, true, 1.0e9},
      {true, 4, 5.0, 5.0, true, 15.0},     // periodic, interval 10
  };
  for (const Case& k : cases) {
    OneCell one(k.three);
    PIG_TABLE_T& pt = one.rec->PIG_TABLE;
    pt.NPIGS = 1;
    pt.LAUNCH_INTERVAL = 10.0;
    PIG_RECORD_T& pig = pt.PIG(3);
    pig.LAUNCH_COMPONENT = 2;  // launched from the pipe
    pig.VEL_MODEL = k.mode;
    pig.PIG_COMPONENT = 2;
    pig.PIG_LAUNCH_TIME = k.launch;
    one.rec->GLB.TIMET = k.timet;
    const double arv = one.cell().ARV(2);
    one.cell().ARV(2) = -1.0;  // rebuilt from the fractions on the pig path
    one.run(k.three);
    EXPECT_EQ(pt.LAUNCH_EVENT, k.fires ? 1 : 0) << k.three << k.mode;
    EXPECT_EQ(pig.PIG_LAUNCH_TIME, k.next);
    EXPECT_EQ(one.routines.pig_calls, k.fires ? 1 : 0);
    if (k.fires) {
      EXPECT_EQ(one.routines.last_launched, 3);
    }
    EXPECT_DOUBLE_EQ(one.cell().ARV(2), arv);
  }
}

}  // namespace
}  // namespace vtd::test
