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
  const Case cases[] = {
      {-1.0, -2e5, 100.0, 1e7, 0.0, 0.0, 99.0, 1e7 - 2e5, 0},   // gas gone into the liquid
      {-200.0, -4e7, 100.0, 1e7, 0.0, 0.0, -100.0, 1e7 - 4e7, 1},  // no mass left
      {5.0, 1e6, -1.0, -1e5, 1.0, 4.0, 0.0, 0.0, 0},            // liquid gone into the gas
      {5.0, 1e6, -10.0, -1e6, 1.0, -5.0, 0.0, 0.0, 1},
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
    c.ARL(2) = -1.0;  // pure gas: ALPN 1
    one.run();
    EXPECT_EQ(c.ALP(2), 1.0);
    EXPECT_EQ(one.failed, fails) << old;
  }
}

TEST(StabiliserBack2P, NewtonStepFindsTheVoidOfTheDensitiesAndEqualsTheDenseSolve) {
  OneCell one;
  one.derivatives();
  CPTCELL_T& c = one.cell();
  const double eps = 0.013;
  c.ARV(2) = (0.4 + eps) * c.ROV(2);
  c.AREV(2) = c.ARV(2) * c.UV(2);
  c.ARL(2) = (0.6 - eps) * c.ROL(2);
  c.AREL(2) = c.ARL(2) * c.UL(2) * (1.0 + 1e-4);  // and a mismatch the other variables take
  solver::Block5 a;
  solver::Rhs5 b;
  post::NEWTON_BLOCK_2P(c, 0, a, b);
  // Dense reference of the same block.
  std::vector<std::vector<double>> m(5, std::vector<double>(5));
  std::vector<double> r(5);
  for (int32_t i = 1; i <= 5; ++i) {
    r[i - 1] = b(i, 1);
    for (int32_t j = 1; j <= 5; ++j) m[i - 1][j - 1] = a(i, j);
  }
  // Gaussian elimination with partial pivoting.
  for (int k = 0; k < 5; ++k) {
    int piv = k;
    for (int i = k + 1; i < 5; ++i)
      if (std::abs(m[i][k]) > std::abs(m[piv][k])) piv = i;
    std::swap(m[k], m[piv]);
    std::swap(r[k], r[piv]);
    for (int i = k + 1; i < 5; ++i) {
      const double f = m[i][k] / m[k][k];
      for (int j = k; j < 5; ++j) m[i][j] -= f * m[k][j];
      r[i] -= f * r[k];
    }
  }
  std::vector<double> x(5);
  for (int i = 4; i >= 0; --i) {
    double s = r[i];
    for (int j = i + 1; j < 5; ++j) s -= m[i][j] * x[j];
    x[i] = s / m[i][i];
  }
  one.run();
  EXPECT_EQ(one.failed, 0);
  EXPECT_NEAR(c.ALP(2), 0.4 + x[1], 1e-12);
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
