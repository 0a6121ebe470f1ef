// The post-solution driver: modes, passes, dispatch, boundary cells, statistics, and a
// closed line that keeps its mass and energy through the whole update.
#include <gtest/gtest.h>

#include <cmath>

#include "engine.h"
#include "post/junction_solve.h"
#include "post/mass_options.h"
#include "post/post.h"
#include "post/post_harness.h"
#include "support/message_capture.h"

namespace vtd::test {
namespace {

/// FILL - A(3) - B(3) - BREAK, A owning the junction between the pipes, at rest except
/// for the flows between the pipes' cells.
struct ClosedLine : PostFrame {
  MessageCapture capture;
  int32_t f = 0, a = 0, b = 0, k = 0;
  explicit ClosedLine(int32_t nphase = 2) {
    engine().reset();
    NetworkFixture net(nphase);
    f = net.fill(1);
    a = net.pipe(3);
    b = net.pipe(3);
    k = net.brk();
    net.chain({f, a, b, k});
    net.build(*rec);
    capture.bind(rec->GLB);
    GEN_T& gen = rec->GEN;
    comp(a).JCOL = {{1, 2, 0}};
    comp(b).JCOL = {{2, 3, 0}};
    comp(f).JCOL = {{1, 0, 0}};
    comp(k).JCOL = {{3, 0, 0}};
    comp(a).IENDP = {{0, 1}};
    comp(b).IENDP = {{-1, 2}};
    for (int32_t j = 1; j <= 3; ++j) gen.VSI(j) = 1.0;
    gen.SYSNJ(1) = 1;
    gen.IOU(1, 1) = 0;
    gen.IOU(2, 1) = 1;
    gen.IOU(1, 2) = 1;
    gen.IOU(2, 2) = 0;
    GLB_T& glb = rec->GLB;
    glb.DELT = glb.DELT_WALL = 0.5;
    glb.OITNO = -1;
    glb.SIM_MODE = 1;
    int32_t g = 0;
    for (const int32_t n : {a, b})
      for (int32_t i = 1; i <= 3; ++i) {
        const double x = ++g;
        CPTCELL_T& c = comp(n).CELLS(i);
        set_cell_state(c, 0.3 + 0.05 * x, 40.0 + x, 800.0 - 3.0 * x, 2e5 + 1e3 * x, 1e5 + 500.0 * x,
                       nphase == 3, 0.3, 1000.0 - x, 1.1e5);
        c.ARV(1) *= 1.0 + 0.05 * std::sin(x);
        c.ARL(1) *= 1.0 + 0.03 * std::cos(x);
        c.RWN(1) = 0.1;
        c.RWN(2) = 0.11;
        c.RMID(1) = 0.105;
      }
    // Velocities inside the line; the two boundary faces closed.
    g = 0;
    for (const int32_t n : {a, b})
      for (int32_t i = 1; i <= 4; ++i) {
        CPTFACE_T& fc = comp(n).FACES(i);
        const double x = n == b ? i + 3 : i;
        fc.VV(2) = 2.0 * std::cos(1.1 * x);
        fc.VL(2) = 0.5 * std::sin(0.9 * x + 0.2);
        if (nphase == 3) fc.PHASE3->VW(2) = 0.3 * std::cos(0.5 * x);
        if ((n == a && i == 1) || (n == b && i == 4)) {
          fc.VV(2) = fc.VL(2) = 0.0;
          if (nphase == 3) fc.PHASE3->VW(2) = 0.0;
        }
        fc.IUPV(2) = fc.VV(2) >= 0.0 ? 0 : 1;
        fc.IUPL(2) = fc.VL(2) >= 0.0 ? 0 : 1;
        if (nphase == 3) fc.PHASE3->IUPW(2) = fc.PHASE3->VW(2) >= 0.0 ? 0 : 1;
      }
    // The junction column as B wrote it last.
    END_STATE es = end_state_column(gen, 2);
    const CPTCELL_T& b1 = comp(b).CELLS(1);
    es(bd_row::ARV_OLD) = b1.ARV(1);
    es(bd_row::ARL_OLD) = b1.ARL(1);
    es(bd_row::AREV_OLD) = b1.AREV(1);
    es(bd_row::AREL_OLD) = b1.AREL(1);
    if (nphase == 3) {
      es(bd_row::ARW_OLD) = b1.PHASE3->ARW(1);
      es(bd_row::AREW_OLD) = b1.PHASE3->AREW(1);
    }
    es(bd_row::OWNER) = b;
    es(bd_row::VV_JUNCTION) = comp(a).FACES(4).VV(2);
    es(bd_row::VL_JUNCTION) = comp(a).FACES(4).VL(2);
  }
  ~ClosedLine() { engine().reset(); }

  /// Sum of VOL times a quantity over the six pipe cells.
  template <class F>
  double total(F of) {
    double s = 0.0;
    for (const int32_t n : {a, b})
      for (int32_t i = 1; i <= 3; ++i) s += comp(n).CELLS(i).VOL * of(comp(n).CELLS(i));
    return s;
  }
};

TEST(Post, ClosedLineKeepsEachPhasesMassAndEnergy) {
  // Each phase's mass is what the step started with, carried between the cells; its
  // energy is what the new state holds (heat, work and transfer of the step included).
  ClosedLine line;
  const double gas = line.total([](const CPTCELL_T& c) { return c.ARV(1); });
  const double liq = line.total([](const CPTCELL_T& c) { return c.ARL(1); });
  const double gas_e = line.total([](const CPTCELL_T& c) { return c.ALP(2) * c.ROV(2) * c.UV(2); });
  const double liq_e = line.total([](const CPTCELL_T& c) { return (1.0 - c.ALP(2)) * c.ROL(2) * c.UL(2); });
  testing::internal::CaptureStdout();
  post::POST(line.cx);
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(status::code(), 0);
  ASSERT_EQ(line.failed, 0);
  EXPECT_NEAR(line.total([](const CPTCELL_T& c) { return c.ARV(2); }), gas, 1e-12 * gas);
  EXPECT_NEAR(line.total([](const CPTCELL_T& c) { return c.ARL(2); }), liq, 1e-12 * liq);
  EXPECT_NEAR(line.total([](const CPTCELL_T& c) { return c.AREV(2); }), gas_e, 1e-12 * gas_e);
  EXPECT_NEAR(line.total([](const CPTCELL_T& c) { return c.AREL(2); }), liq_e, 1e-12 * liq_e);
  EXPECT_FALSE(line.rec->GEN.AOW.allocated());  // two phases: no water system
  EXPECT_FALSE(line.rec->GEN.DRW.allocated());
  // The statistics were raised by the pipes (the wall moved).
  EXPECT_GT(line.rec->GLB.DTWALL_MAX, 0.0);
}

TEST(Post, ClosedThreePhaseLineKeepsEachPhase) {
  ClosedLine line(3);
  const double water = line.total([](const CPTCELL_T& c) { return c.PHASE3->ARW(1); });
  const double oil = line.total([](const CPTCELL_T& c) { return c.ARL(1); });
  testing::internal::CaptureStdout();
  post::POST(line.cx);
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(status::code(), 0);
  ASSERT_EQ(line.failed, 0);
  EXPECT_NEAR(line.total([](const CPTCELL_T& c) { return c.PHASE3->ARW(2); }), water, 1e-12 * water);
  EXPECT_NEAR(line.total([](const CPTCELL_T& c) { return c.ARL(2); }), oil, 1e-12 * oil);
}

/// The real cooldown and forced options; nothing else of the routines is wanted here.
class MassOptionRoutines final : public post::PostRoutines {
 public:
  void MASS_OPTION(post::PostContext& cx, int32_t sim_mode, int32_t first, int32_t last) override {
    if (sim_mode == 2) post::MASS_COOLDOWN(first, last, cx.comp().CELLS, cx.three_phase());
    if (sim_mode == 3) post::MASS_FORCED(cx.comp(), cx.GEN, cx.GLB);
  }
  void SEPAR_STEPS(post::PostContext&) override {}
  void COMPTR(post::PostContext&) override {}
  void PIGMODEL(post::PostContext&, int32_t, int32_t) override {}
  void JUNCTION_BACKFLOW_COEF(post::PostContext&, END_STATE, END_STATE, END_STATE, CPTEL_T&) override {}
  void PROPS_REFRESH(post::PostContext&, int32_t, int32_t) override {}
};

/// VOL x the two-phase mixture density over the cells of component n, at level l.
double mixture_mass(ClosedLine& line, int32_t n, int32_t l) {
  double m = 0.0;
  for (int32_t i = 1; i <= line.comp(n).NCELL; ++i) {
    const CPTCELL_T& c = line.comp(n).CELLS(i);
    m += c.VOL * (c.ALP(l) * c.ROV(l) + (1.0 - c.ALP(l)) * c.ROL(l));
  }
  return m;
}

/// VOL x (ARV + ARL) over the cells of component n at level l: what the cells hold.
double held_mass(ClosedLine& line, int32_t n, int32_t l) {
  double m = 0.0;
  for (const CPTCELL_T& c : line.comp(n).CELLS) m += c.VOL * (c.ARV(l) + c.ARL(l));
  return m;
}

TEST(Post, MassOptionHoldsInPipesWithAJunctionEnd) {
  // Both pipes of the line have a junction end: A owns the junction (flag 1), B takes it
  // (flag -1). Whatever the back-substitution does to their junction cells, each ends the
  // update holding the target of its option, and its void fraction carries the correction:
  // the state's mixture mass moves by what the option moved, against the same update
  // without an option (the cell recovery's mismatch between the state and what the cells
  // hold, large in this line, stays where it was).
  struct Masses {
    double held[2], state[2];
  };
  for (const int32_t mode : {2, 3}) {
    double target[2] = {0.0, 0.0};
    auto update = [&](int32_t sim_mode) {
      ClosedLine line;
      line.rec->GLB.SIM_MODE = sim_mode;
      MassOptionRoutines routines;
      post::PostContext cx{line.failed, line.rec->ALPCHG, line.rec->CURCOMP, line.rec->GLB, line.rec->GEN,
                           line.rec->TAB, line.rec->PIG_TABLE, line.rec->CPT,  routines, line.rec->HOST_OPTIONS};
      if (mode == 2) {
        // Cooldown: the mass of the start of the step, although mass crosses the junction
        // and the new void fractions came out higher.
        for (const int32_t n : {line.a, line.b})
          for (CPTCELL_T& c : line.comp(n).CELLS) c.ALP(2) += 0.02;
        target[0] = held_mass(line, line.a, 1);
        target[1] = held_mass(line, line.b, 1);
      } else {
        // Forced: the inventory plus the accumulated end flow. The junction face is closed
        // too, so that no flow of the step enters the target.
        for (CPTFACE_T* fc : {&line.comp(line.a).FACES(4), &line.comp(line.b).FACES(1)}) {
          fc->VV(2) = fc->VL(2) = 0.0;
          fc->IUPV(2) = fc->IUPL(2) = 0;
        }
        END_STATE es = end_state_column(line.rec->GEN, 2);
        es(bd_row::VV_JUNCTION) = es(bd_row::VL_JUNCTION) = 0.0;
        const double shift[2] = {3.0, -2.5};
        int32_t t = 0;
        for (const int32_t n : {line.a, line.b}) {
          CPTEL_T& comp = line.comp(n);
          comp.FLOWDT() = 0.25;
          comp.CMASS() = held_mass(line, n, 2) + shift[t] - comp.FLOWDT();
          target[t++] = comp.CMASS() + comp.FLOWDT();
        }
      }
      testing::internal::CaptureStdout();
      post::POST(cx);
      testing::internal::GetCapturedStdout();
      EXPECT_EQ(status::code(), 0) << mode;
      EXPECT_EQ(line.failed, 0) << mode;
      Masses m{};
      int32_t t = 0;
      for (const int32_t n : {line.a, line.b}) {
        m.held[t] = held_mass(line, n, 2);
        m.state[t++] = mixture_mass(line, n, 2);
      }
      return m;
    };
    const Masses none = update(1);
    const Masses with = update(mode);
    for (int32_t t = 0; t < 2; ++t) {
      // The macroscopic densities the next step starts from.
      EXPECT_NEAR(with.held[t], target[t], 1e-9 * target[t]) << mode << " pipe " << t;
      EXPECT_GT(std::abs(with.held[t] - none.held[t]), 0.1) << mode << " pipe " << t;  // the option moved mass
      EXPECT_NEAR(with.state[t] - none.state[t], with.held[t] - none.held[t], 1e-9 * target[t]) << mode << " pipe " << t;
    }
  }
}

TEST(Post, RepeatModeRunsPassTwoOnlyWithZeroSolutions) {
  ClosedLine line;
  line.rec->GLB.OITNO = -100;
  line.rec->GEN.DRV(1) = 99.0;
  engine().FAULTS.ALLOCATION = post::IAOL_ALLOCATION;  // no pivot vector is wanted
  const double stc = line.comp(line.a).FACES(2).STCOEF(1) = 0.123;
  post::POST(line.cx);
  EXPECT_EQ(status::code(), 0);
  EXPECT_EQ(line.rec->GEN.DRV(1), 0.0);
  EXPECT_EQ(line.comp(line.a).FACES(2).STCOEF(1), stc);  // no elimination
  EXPECT_EQ(line.routines.props_calls, 2);
  EXPECT_EQ(line.rec->CURCOMP.IPASS(), 2);
}

TEST(Post, UnknownTypeStopsBeforeAnySolve) {
  ClosedLine line;
  line.comp(line.a).CTYPE.assign("PUMP ");
  engine().FAULTS.ALLOCATION = post::IAOL_ALLOCATION;  // a solve would store 88
  post::POST(line.cx);
  EXPECT_EQ(status::code(), post::POST_TYPE_UNKNOWN);
  EXPECT_EQ(line.capture.count_containing("   *POST*  COMPONENT TYPE NOT RECOGNIZED"), 1);
}

TEST(Post, BreakCellTakesItsPrimitiveStateAtBothLevels) {
  ClosedLine line;
  CPTCELL_T& c = line.comp(line.k).CELLS(1);
  c.ALP(2) = 0.3;
  c.ROV(2) = 50.0;
  c.ROL(2) = 800.0;
  c.UV(2) = 2e5;
  c.UL(2) = 1e5;
  CPTCELL_T& fill = line.comp(line.f).CELLS(1);
  fill.ALP(2) = 0.3;
  fill.ROV(2) = 50.0;
  testing::internal::CaptureStdout();
  post::POST(line.cx);
  testing::internal::GetCapturedStdout();
  for (int32_t l = 1; l <= 2; ++l) {
    EXPECT_DOUBLE_EQ(c.ARV(l), 15.0);
    EXPECT_DOUBLE_EQ(c.ARL(l), 560.0);
    EXPECT_DOUBLE_EQ(c.AREV(l), 3e6);
    EXPECT_DOUBLE_EQ(c.AREL(l), 5.6e7);
    EXPECT_EQ(fill.ARV(l), 0.0);
  }
}

TEST(Post, SystemWithoutJunctionEquations) {
  engine().reset();
  PostFrame fr;
  MessageCapture capture;
  NetworkFixture net;
  const int32_t f = net.fill(1), p = net.pipe(2), b = net.brk();
  net.chain({f, p, b});
  net.build(*fr.rec);
  capture.bind(fr.rec->GLB);
  fr.comp(p).JCOL = {{1, 2, 0}};
  fr.comp(f).JCOL = {{1, 0, 0}};
  fr.comp(b).JCOL = {{2, 0, 0}};
  fr.comp(p).IENDP = {{0, 2}};
  fr.rec->GEN.VSI(1) = fr.rec->GEN.VSI(2) = 1.0;
  fr.rec->GEN.SYSNJ(1) = 0;
  fr.rec->GLB.DELT = fr.rec->GLB.DELT_WALL = 1.0;
  for (int32_t i = 1; i <= 2; ++i) set_cell_state(fr.comp(p).CELLS(i), 0.5, 30.0, 700.0, 2e5, 1e5);
  for (int32_t i = 1; i <= 2; ++i) fr.comp(p).CELLS(i).RWN(1) = fr.comp(p).CELLS(i).RWN(2) = fr.comp(p).CELLS(i).RMID(1) = 0.1;
  engine().FAULTS.ALLOCATION = post::IAOL_ALLOCATION;
  testing::internal::CaptureStdout();
  post::POST(fr.cx);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(status::code(), 0);
  EXPECT_EQ(fr.failed, 0);
  engine().reset();
}

TEST(ChangeStatistics, PresenceThresholds) {
  CPTEL_T comp;
  ASSERT_EQ(CPT_CELL_ALLOC(2, comp, 3), 0);
  comp.NCELL = 2;
  comp.NWALL = 2;
  // Cell 1 at every boundary value, cell 2 well inside with small changes.
  CPTCELL_T& c1 = comp.CELLS(1);
  c1.ALP(2) = 0.05;
  c1.PHASE3->OILALP(2) = 0.05;  // water share 0.9
  c1.TV(1) = 10.0;
  c1.TL(1) = 20.0;
  c1.PHASE3->TWAT(1) = 5.0;
  c1.P(1) = 1e-11;
  c1.P(2) = 1.0;
  c1.TWO(2) = 7.0;
  CPTCELL_T& c2 = comp.CELLS(2);
  c2.ALP(2) = 0.87;
  c2.PHASE3->OILALP(2) = 0.08;  // water share 1 - 0.87 - 0.08, exactly 0.05 in doubles
  ASSERT_EQ(1.0 - c2.ALP(2) - c2.PHASE3->OILALP(2), 0.05);
  c2.TV(1) = 1.0;
  c2.TL(1) = 2.0;
  c2.PHASE3->TWAT(1) = 6.0;  // above cell 1's change: seen if the share counted
  c2.P(1) = 10.0;
  c2.P(2) = 12.0;
  double tv = 0.0, tl3 = 0.0, tl2 = 0.0, tw = 0.0, pr = 0.0, twall = 0.0;
  post::MAXCHG_TVAP(tv, comp);
  post::MAXCHG_TLIQ(tl3, comp, true);
  post::MAXCHG_TWAT(tw, comp);
  post::MAXCHG_PREL(pr, comp);
  post::MAXCHG_TWALL(twall, comp);
  EXPECT_EQ(tv, 10.0);   // ALPN 0.05 counts
  EXPECT_EQ(tl3, 2.0);   // oil fraction 0.05 does not
  EXPECT_EQ(tw, 5.0);    // water share 0.05 does not
  EXPECT_DOUBLE_EQ(pr, 0.2);  // |P(1)| below 1e-10 skipped
  EXPECT_EQ(twall, 7.0);
  c1.ALP(2) = 0.95;
  post::MAXCHG_TLIQ(tl2, comp, false);
  EXPECT_EQ(tl2, 20.0);  // two phases: ALPN 0.95 counts
  double big = 100.0;
  post::MAXCHG_TVAP(big, comp);
  EXPECT_EQ(big, 100.0);  // only grows
}

}  // namespace
}  // namespace vtd::test
