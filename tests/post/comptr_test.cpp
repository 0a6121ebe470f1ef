// Composition transport on FILL - PIPE(n) - BREAK with two fluid components.
#include "post/comptr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "instance.h"
#include "support/message_capture.h"
#include "support/network_fixture.h"

namespace vtd::post {
namespace {

using test::NetworkFixture;

class ComptrTest : public ::testing::Test {
 protected:
  /// Gas 10 kg/m3 and liquid 400 kg/m3 macroscopic in every cell, both levels; velocities
  /// vv, vl everywhere; every phase of every cell holds w = (wa, 1 - wa).
  void build(int32_t ncells, double dx, double vv, double vl, double wa = 0.3, int32_t nk = 2) {
    NetworkFixture fx;
    fx.dx = dx;
    fx.vv = vv;
    fx.vl = vl;
    fill = fx.fill(1);
    pipe = fx.pipe(ncells);
    brk = fx.brk();
    fx.chain({fill, pipe, brk});
    fx.build(*rec);
    capture.bind(rec->GLB);
    GLB_T& glb = rec->GLB;
    glb.NFLUIDCOMP = nk;
    glb.MAX_DT = 10.0;
    glb.DELT = 0.5;
    glb.MWARRAY.allocate(std::max(nk, 1));
    for (int32_t k = 1; k <= nk; ++k) glb.MWARRAY(k) = k == 1 ? 16.0 : 44.0;
    for (CPTEL_T& c : rec->CPT.CPTEL) {
      for (CPTCELL_T& cell : c.CELLS) {
        cell.ARV(1) = cell.ARV(2) = 10.0;
        cell.ARL(1) = cell.ARL(2) = 400.0;
        cell.ROV(1) = cell.ROV(2) = 20.0;
        cell.ROL(1) = cell.ROL(2) = 800.0;
        cell.ALP(1) = cell.ALP(2) = 0.5;
        if (cell.DX == 0.0) cell.DX = dx;  // a boundary cell takes its neighbour's length
        if (cell.VOL == 0.0) cell.VOL = 0.0314 * dx;
        for (Fmat<double>* m : {&cell.STRCONC, &cell.GASCONC, &cell.OILCONC, &cell.STRMCONC, &cell.GASMCONC,
                                &cell.OILMCONC}) {
          m->allocate(std::max(nk, 1), 2);
          for (int32_t k = 1; k <= nk; ++k) (*m)(k, 1) = (*m)(k, 2) = k == 1 ? wa : 1.0 - wa;
        }
        cell.CONCWORK.allocate(std::max(nk, 1));
      }
      for (CPTFACE_T& f : c.FACES) {
        if (f.FA == 0.0) f.FA = 0.0314;
        f.VV(1) = f.VV(2) = vv;
        f.VL(1) = f.VL(2) = vl;
      }
    }
  }
  void set_gas(int32_t comp, int32_t cell, double wa) {
    Fmat<double>& w = rec->CPT.CPTEL(comp).CELLS(cell).GASMCONC;
    w(1, 1) = w(1, 2) = wa;
    w(2, 1) = w(2, 2) = 1.0 - wa;
  }
  CPTCELL_T& cell(int32_t comp, int32_t i) { return rec->CPT.CPTEL(comp).CELLS(i); }
  bool run() {
    CompContext cx{rec->GLB, rec->GEN, rec->CPT};
    return COMPTR(1, cx);
  }
  int32_t substeps() {
    CompContext cx{rec->GLB, rec->GEN, rec->CPT};
    int32_t n = -1;
    EXPECT_TRUE(COMPTR_SUBSTEPS(1, cx, n));
    return n;
  }

  std::unique_ptr<INSTANCE_RECORD> rec = std::make_unique<INSTANCE_RECORD>();
  test::MessageCapture capture;
  int32_t fill = 0, pipe = 0, brk = 0;
};

TEST_F(ComptrTest, UniformCompositionStaysUniform) {
  build(10, 1.0, 3.0, 0.7);
  rec->GLB.DELT = 2.0;  // several sub-steps
  ASSERT_TRUE(run());
  for (int32_t i = 1; i <= 10; ++i)
    for (const Fmat<double>* m : {&cell(pipe, i).GASMCONC, &cell(pipe, i).OILMCONC, &cell(pipe, i).STRMCONC}) {
      EXPECT_NEAR((*m)(1, 2), 0.3, 1e-15);
      EXPECT_NEAR((*m)(2, 2), 0.7, 1e-15);
      EXPECT_EQ((*m)(1, 1), (*m)(1, 2));  // columns equal after the call
    }
}

TEST_F(ComptrTest, FillInflowMixesIntoTheFirstCell) {
  build(3, 1.0, 1.0, 0.0, 1.0);
  set_gas(fill, 1, 0.0);
  rec->GLB.DELT = 0.5;
  ASSERT_EQ(substeps(), 1);
  ASSERT_TRUE(run());
  // w2 = w1 + DELT / (VOL r) (Q r wF - Q r w1) with Q = FA: half of the cell is replaced.
  // (The floor 1e-9 x the gas mass fraction keeps every component in a present phase.)
  EXPECT_NEAR(cell(pipe, 1).GASMCONC(1, 2), 0.5, 1e-9);
  EXPECT_NEAR(cell(pipe, 1).GASMCONC(2, 2), 0.5, 1e-9);
  EXPECT_NEAR(cell(pipe, 2).GASMCONC(1, 2), 1.0, 1e-9);  // the donor above it was still pure
  EXPECT_NEAR(cell(fill, 1).GASMCONC(1, 2), 0.0, 0.0);      // a FILL keeps its composition
  // Overall: (r wg + l wl) / (r + l) with the liquid untouched (1, 0).
  EXPECT_NEAR(cell(pipe, 1).STRMCONC(1, 2), (10.0 * 0.5 + 400.0 * 1.0) / 410.0, 1e-9);
}

TEST_F(ComptrTest, SubStepsFollowTheCourantLimit) {
  build(4, 1.0, 4.0, 0.0);
  struct Case {
    double delt;
    int32_t nsub;
  };
  for (const Case c : {Case{1.0, 9}, Case{0.125, 1}, Case{0.13, 2}}) {
    rec->GLB.DELT = c.delt;
    EXPECT_EQ(substeps(), c.nsub) << c.delt;
  }
}

TEST_F(ComptrTest, UnsplittableStepFailsTheAttemptWithAWarning) {
  for (const double bad : {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(), 1e300}) {
    rec = std::make_unique<INSTANCE_RECORD>();
    capture.lines.clear();
    build(4, 1.0, 1.0, 0.0);
    rec->CPT.CPTEL(pipe).FACES(2).VV(2) = bad;
    const double before = cell(pipe, 1).GASMCONC(1, 2);
    EXPECT_FALSE(run()) << bad;
    EXPECT_EQ(capture.count_containing("*COMPTR*"), 1);
    EXPECT_EQ(cell(pipe, 1).GASMCONC(1, 2), before);
  }
}

TEST_F(ComptrTest, TransferAloneMovesTheComponentBetweenPhases) {
  build(2, 1.0, 0.0, 0.0, 0.5);
  rec->GLB.DELT = 1.0;
  CPTCELL_T& c = cell(pipe, 1);
  c.CONCWORK(1) = 0.01;  // kg/s of component 1 from the liquid to the gas
  const double vol = c.VOL;
  ASSERT_TRUE(run());
  const double g1 = 0.5 + 1.0 / (vol * 10.0) * 0.01, g2 = 0.5;
  EXPECT_NEAR(c.GASMCONC(1, 2), g1 / (g1 + g2), 1e-12);
  const double l1 = 0.5 - 1.0 / (vol * 400.0) * 0.01, l2 = 0.5;
  EXPECT_NEAR(c.OILMCONC(1, 2), l1 / (l1 + l2), 1e-12);
  EXPECT_NEAR(cell(pipe, 2).GASMCONC(1, 2), 0.5, 1e-15);  // nothing moves without flow
}

TEST_F(ComptrTest, BreakInReverseFlowKeepsItsFractions) {
  build(3, 1.0, -1.0, -0.5, 0.9);
  set_gas(brk, 1, 0.2);
  // The reservoir's phase densities equal the cell's, so no fraction reaches the clamp.
  rec->CPT.CPTEL(brk).CFLUX(cflux::ALPBRK) = 0.5;
  cell(brk, 1).ROL(1) = cell(brk, 1).ROL(2) = 800.0;
  ASSERT_TRUE(run());
  EXPECT_NEAR(cell(brk, 1).GASMCONC(1, 2), 0.2, 1e-14);
  EXPECT_NEAR(cell(brk, 1).GASMCONC(2, 2), 0.8, 1e-14);
  // The pipe's last cell takes the BREAK's gas.
  EXPECT_LT(cell(pipe, 3).GASMCONC(1, 2), 0.9);
}

TEST_F(ComptrTest, NoFluidComponentsChangeNothing) {
  build(3, 1.0, 2.0, 1.0, 0.3, 0);
  ASSERT_TRUE(run());
  EXPECT_EQ(capture.lines.size(), 0u);
}

TEST_F(ComptrTest, MassFractionsBecomeMoleFractions) {
  build(2, 1.0, 0.0, 0.0, 0.5);
  ASSERT_TRUE(run());
  for (const Fmat<double>* x : {&cell(pipe, 1).GASCONC, &cell(brk, 1).OILCONC, &cell(pipe, 2).STRCONC}) {
    EXPECT_NEAR((*x)(1, 2), (0.5 / 16) / (0.5 / 16 + 0.5 / 44), 1e-12);
    EXPECT_NEAR((*x)(1, 2), 0.7333, 1e-4);
    EXPECT_NEAR((*x)(2, 2), 0.2667, 1e-4);
    EXPECT_EQ((*x)(1, 1), (*x)(1, 2));
  }
  // A FILL is not converted.
  EXPECT_EQ(cell(fill, 1).GASCONC(1, 2), 0.5);
}

TEST_F(ComptrTest, NeighboursAreFoundByJunctionNumberNotColumn) {
  build(3, 1.0, 1.0, 0.0, 1.0);
  set_gas(fill, 1, 0.0);
  for (CPTEL_T& c : rec->CPT.CPTEL) {  // columns that mean nothing here
    c.JCOL(1) = 7;
    c.JCOL(2) = 9;
    c.JCOL(3) = 8;
  }
  ASSERT_TRUE(run());
  EXPECT_NEAR(cell(pipe, 1).GASMCONC(1, 2), 0.5, 1e-9);
  EXPECT_EQ(capture.count_containing("NO NEIGHBOUR"), 0);
}

TEST_F(ComptrTest, MissingNeighbourClosesTheFaceWithOneWarning) {
  build(3, 1.0, 1.0, 0.0, 1.0);
  set_gas(fill, 1, 0.0);
  rec->CPT.CPTEL(pipe).JUNL = 77;  // no component has that junction
  rec->GLB.DELT = 2.0;             // several sub-steps, one warning
  ASSERT_TRUE(run());
  EXPECT_EQ(capture.count_containing("NO NEIGHBOUR"), 1);
  for (int32_t i = 1; i <= 3; ++i) {
    EXPECT_TRUE(std::isfinite(cell(pipe, i).GASMCONC(1, 2)));
    EXPECT_NEAR(cell(pipe, i).GASMCONC(1, 2) + cell(pipe, i).GASMCONC(2, 2), 1.0, 1e-12);
  }
}

TEST_F(ComptrTest, VanishedGasKeepsItsColumn) {
  build(2, 1.0, 1.0, 0.0, 1.0);
  set_gas(fill, 1, 0.0);
  cell(pipe, 1).ALP(2) = 0.0;
  ASSERT_TRUE(run());
  EXPECT_EQ(cell(pipe, 1).GASMCONC(1, 2), 1.0);
  cell(pipe, 1).ALP(2) = 0.5;
  cell(pipe, 1).ARV(2) = 0.0;  // present but holding nothing at the end
  ASSERT_TRUE(run());
  EXPECT_EQ(cell(pipe, 1).GASMCONC(1, 2), 1.0);
}

TEST_F(ComptrTest, TeeBalancesItsThreeFacesAndFeedsItsSideBranch) {
  NetworkFixture fx;
  fx.dx = 1.0;
  fx.vv = 1.0;
  fx.vl = 0.0;
  const int32_t f = fx.fill(1), a = fx.pipe(2), t = fx.tee(), b = fx.pipe(2), s = fx.pipe(2);
  const int32_t b1 = fx.brk(), b2 = fx.brk();
  fx.chain({f, a, t, b, b1});
  fx.join(t, test::End::SIDE, s, test::End::LEFT);
  fx.join(s, test::End::RIGHT, b2, test::End::LEFT);
  fx.build(*rec);
  capture.bind(rec->GLB);
  rec->GLB.NFLUIDCOMP = 2;
  rec->GLB.MAX_DT = 10.0;
  rec->GLB.DELT = 0.5;
  rec->GLB.MWARRAY.allocate(2);
  rec->GLB.MWARRAY(1) = 16.0;
  rec->GLB.MWARRAY(2) = 44.0;
  for (CPTEL_T& c : rec->CPT.CPTEL) {
    for (CPTCELL_T& cl : c.CELLS) {
      cl.ARV(1) = cl.ARV(2) = 10.0;
      cl.ARL(1) = cl.ARL(2) = 400.0;
      cl.ALP(1) = cl.ALP(2) = 0.5;
      if (cl.DX == 0.0) cl.DX = 1.0;
      cl.VOL = 0.0314 * cl.DX;  // FA x DX: a cell length of flow per second
      const double wa = c.NUMCMP == t ? 1.0 : 0.0;  // only the tee holds component 1
      for (Fmat<double>* m : {&cl.STRCONC, &cl.GASCONC, &cl.OILCONC, &cl.STRMCONC, &cl.GASMCONC, &cl.OILMCONC}) {
        m->allocate(2, 2);
        (*m)(1, 1) = (*m)(1, 2) = wa;
        (*m)(2, 1) = (*m)(2, 2) = 1.0 - wa;
      }
      cl.CONCWORK.allocate(2);
    }
    for (CPTFACE_T& fc : c.FACES) {
      fc.FA = 0.0314;
      fc.VV(1) = fc.VV(2) = 1.0;
      fc.VL(1) = fc.VL(2) = 0.0;
    }
  }
  ASSERT_TRUE(run());
  EXPECT_EQ(capture.count_containing("NO NEIGHBOUR"), 0);
  // Tee: w1 + DELT FA / VOL (w_in - 2 w1): component 1 falls to the floor, 2 fills up.
  const Fmat<double>& wt = rec->CPT.CPTEL(t).CELLS(1).GASMCONC;
  EXPECT_NEAR(wt(1, 2), 0.0, 1e-8);
  EXPECT_NEAR(wt(2, 2), 1.0, 1e-8);
  // The first cells of the main and side branches behind the tee take half of its gas.
  for (const int32_t branch : {b, s}) {
    EXPECT_NEAR(rec->CPT.CPTEL(branch).CELLS(1).GASMCONC(1, 2), 0.5, 1e-9) << branch;
    EXPECT_NEAR(rec->CPT.CPTEL(branch).CELLS(2).GASMCONC(1, 2), 0.0, 1e-8) << branch;
  }
}

/// A closed line: FILL - PIPE(6) - BREAK with no flow through the pipe's end faces, nk
/// components in every phase, flows both ways inside the pipe and a transfer between gas
/// and liquid in every cell. The new macroscopic densities are what the donor-cell fluxes
/// and the transfer leave in each cell (as the hydraulic solution of the step would have
/// them), so that each component's mass in each phase changes only by its transfer.
class ClosedLine {
 public:
  static constexpr int32_t kCells = 6;

  ClosedLine(INSTANCE_RECORD& rec, int32_t nphase, int32_t nk, double delt)
      : nk_(nk), rec_(rec), three_(nphase == 3) {
    NetworkFixture fx(nphase);
    fx.dx = 1.0;
    fill_ = fx.fill(1);
    pipe_ = fx.pipe(kCells);
    const int32_t brk = fx.brk();
    fx.chain({fill_, pipe_, brk});
    fx.build(rec);
    GLB_T& glb = rec.GLB;
    glb.NFLUIDCOMP = nk;
    glb.MAX_DT = 10.0;
    glb.DELT = delt;
    glb.MWARRAY.allocate(nk);
    for (int32_t k = 1; k <= nk; ++k) glb.MWARRAY(k) = 16.04 + 14.03 * ((k - 1) % 9);

    CPTEL_T& pipe = rec.CPT.CPTEL(pipe_);
    // Old face velocities: none through the ends, both signs inside.
    const double vv[kCells + 1] = {0.0, 0.8, -0.5, 0.3, 0.9, -0.7, 0.0};
    const double vl[kCells + 1] = {0.0, -0.2, 0.4, 0.6, -0.3, 0.1, 0.0};
    const double vw[kCells + 1] = {0.0, 0.3, 0.3, -0.4, 0.2, -0.1, 0.0};
    for (int32_t f = 1; f <= kCells + 1; ++f) {
      CPTFACE_T& face = pipe.FACES(f);
      face.VV(1) = face.VV(2) = vv[f - 1];
      face.VL(1) = face.VL(2) = vl[f - 1];
      if (three_) face.PHASE3->VW(1) = face.PHASE3->VW(2) = vw[f - 1];
    }
    for (CPTEL_T& c : rec.CPT.CPTEL)
      for (int32_t i = 1; i <= c.CELLS.size(); ++i) {
        CPTCELL_T& cell = c.CELLS(i);
        cell.ALP(1) = cell.ALP(2) = 0.5;
        cell.ARV(1) = cell.ARV(2) = 20.0 + 3.0 * i;
        cell.ARL(1) = cell.ARL(2) = 300.0 - 11.0 * i;
        cell.ROV(1) = cell.ROV(2) = 2.0 * cell.ARV(1);
        cell.ROL(1) = cell.ROL(2) = 2.0 * cell.ARL(1);
        if (three_) {
          CPTCELL_PHASE3_T& w = *cell.PHASE3;
          w.OILALP(1) = w.OILALP(2) = 0.3;
          w.ALPW = 0.2;
          w.ARW(1) = w.ARW(2) = 150.0 + 7.0 * i;
          w.ROWAT(1) = w.ROWAT(2) = 1000.0;
        }
        for (const Phase p : phases()) {
          Fmat<double>& m = fractions(cell, p);
          Fmat<double>& x = moles(cell, p);
          m.allocate(nk, 2);
          x.allocate(nk, 2);
          // Distinct, normalised fractions in every cell and phase.
          double sum = 0.0;
          for (int32_t k = 1; k <= nk; ++k) sum += m(k, 1) = 1.0 + ((3 * i + 5 * k + 2 * p) % 7);
          for (int32_t k = 1; k <= nk; ++k) m(k, 1) = m(k, 2) = m(k, 1) / sum;
        }
        for (Fmat<double>* m : {&cell.STRCONC, &cell.STRMCONC}) {
          m->allocate(nk, 2);
          for (int32_t k = 1; k <= nk; ++k) (*m)(k, 1) = (*m)(k, 2) = 1.0 / nk;
        }
        cell.CONCWORK.allocate(nk);
        if (c.NUMCMP == pipe_)
          for (int32_t k = 1; k <= nk; ++k) cell.CONCWORK(k) = 1e-4 * ((i + 2 * k) % 5 - 2) / nk;  // kg/s
      }

    // New macroscopic densities from the old ones, the donor-cell fluxes and the transfer.
    for (const Phase p : phases())
      for (int32_t i = 1; i <= kCells; ++i) {
        CPTCELL_T& cell = pipe.CELLS(i);
        const double in = flow(p, i), out = flow(p, i + 1);
        double transfer = 0.0;
        for (int32_t k = 1; k <= nk; ++k) transfer += exchange(p) * cell.CONCWORK(k);
        density(cell, p, 2) = density(cell, p, 1) + delt / cell.VOL * (in - out + transfer);
      }
  }

  enum Phase { GAS, LIQUID, WATER };
  std::vector<Phase> phases() const {
    return three_ ? std::vector<Phase>{GAS, LIQUID, WATER} : std::vector<Phase>{GAS, LIQUID};
  }
  static double exchange(Phase p) { return p == GAS ? 1.0 : p == LIQUID ? -1.0 : 0.0; }

  /// Mass of component k of phase p in the pipe at level l [kg].
  double mass(Phase p, int32_t k, int32_t l) {
    double m = 0.0;
    for (int32_t i = 1; i <= kCells; ++i) {
      CPTCELL_T& cell = rec_.CPT.CPTEL(pipe_).CELLS(i);
      m += cell.VOL * density(cell, p, l) * fractions(cell, p)(k, l);
    }
    return m;
  }
  /// Transfer of component k into phase p over the step [kg].
  double transferred(Phase p, int32_t k) {
    double m = 0.0;
    for (int32_t i = 1; i <= kCells; ++i) m += exchange(p) * rec_.CPT.CPTEL(pipe_).CELLS(i).CONCWORK(k);
    return m * rec_.GLB.DELT;
  }
  CPTCELL_T& cell(int32_t i) { return rec_.CPT.CPTEL(pipe_).CELLS(i); }
  const int32_t nk_;

  static Fmat<double>& fractions(CPTCELL_T& c, Phase p) {
    return p == GAS ? c.GASMCONC : p == LIQUID ? c.OILMCONC : c.PHASE3->WATMCONC;
  }
  static Fmat<double>& moles(CPTCELL_T& c, Phase p) {
    return p == GAS ? c.GASCONC : p == LIQUID ? c.OILCONC : c.PHASE3->WATCONC;
  }
  static double& density(CPTCELL_T& c, Phase p, int32_t l) {
    return p == GAS ? c.ARV(l) : p == LIQUID ? c.ARL(l) : c.PHASE3->ARW(l);
  }

 private:
  /// Phase mass flow into pipe cell f through its face f at the old level: the upwind
  /// cell's old macroscopic density times the old velocity and the area.
  double flow(Phase p, int32_t f) {
    CPTEL_T& pipe = rec_.CPT.CPTEL(pipe_);
    const CPTFACE_T& face = pipe.FACES(f);
    const double v = p == GAS ? face.VV(1) : p == LIQUID ? face.VL(1) : face.PHASE3->VW(1);
    if (v == 0.0) return 0.0;
    CPTCELL_T& donor = pipe.CELLS(v > 0.0 ? f - 1 : f);
    return v * face.FA * density(donor, p, 1);
  }

  INSTANCE_RECORD& rec_;
  bool three_;
  int32_t fill_ = 0, pipe_ = 0;
};

TEST(ComptrClosedLine, EachComponentOfEachPhaseChangesOnlyByItsTransfer) {
  // Five components, and seventy: more than the transport's local work space holds.
  struct Case {
    int32_t nphase, nk;
  };
  for (const Case cs : {Case{2, 5}, Case{3, 5}, Case{2, 70}, Case{3, 70}}) {
    const int32_t nphase = cs.nphase, nk = cs.nk;
    auto rec = std::make_unique<INSTANCE_RECORD>();
    test::MessageCapture capture;
    ClosedLine line(*rec, nphase, nk, 0.2);  // one sub-step: the largest Courant number is 0.18
    capture.bind(rec->GLB);
    CompContext cx{rec->GLB, rec->GEN, rec->CPT};
    int32_t nsub = 0;
    ASSERT_TRUE(COMPTR_SUBSTEPS(1, cx, nsub));
    ASSERT_EQ(nsub, 1);
    std::vector<double> before[3];
    for (const ClosedLine::Phase p : line.phases())
      for (int32_t k = 1; k <= nk; ++k) before[p].push_back(line.mass(p, k, 1));
    ASSERT_TRUE(COMPTR(1, cx));
    EXPECT_EQ(capture.lines.size(), 0u);
    for (const ClosedLine::Phase p : line.phases())
      for (int32_t k = 1; k <= nk; ++k) {
        const double expected = before[p][k - 1] + line.transferred(p, k);
        EXPECT_NEAR(line.mass(p, k, 2), expected, 1e-12 * expected) << nphase << " phases, " << nk << " components, phase " << p << ", k " << k;
      }
    // Every phase column still adds up to 1, its mole fractions follow from it, and the
    // overall fractions are the density-weighted mean of the phases.
    for (int32_t i = 1; i <= ClosedLine::kCells; ++i) {
      CPTCELL_T& c = line.cell(i);
      for (const ClosedLine::Phase p : line.phases()) {
        const Fmat<double>& w = ClosedLine::fractions(c, p);
        const Fmat<double>& x = ClosedLine::moles(c, p);
        double sum = 0.0, moles = 0.0;
        for (int32_t k = 1; k <= nk; ++k) {
          sum += w(k, 2);
          moles += w(k, 2) / rec->GLB.MWARRAY(k);
        }
        EXPECT_NEAR(sum, 1.0, 1e-14);
        for (int32_t k = 1; k <= nk; ++k) {
          EXPECT_NEAR(x(k, 2), w(k, 2) / rec->GLB.MWARRAY(k) / moles, 1e-15);
          EXPECT_EQ(w(k, 1), w(k, 2));
          EXPECT_EQ(x(k, 1), x(k, 2));
        }
      }
      double total = 0.0;
      for (const ClosedLine::Phase p : line.phases()) total += ClosedLine::density(c, p, 2);
      for (int32_t k = 1; k <= nk; ++k) {
        double s = 0.0;
        for (const ClosedLine::Phase p : line.phases())
          s += ClosedLine::density(c, p, 2) * ClosedLine::fractions(c, p)(k, 2);
        EXPECT_NEAR(c.STRMCONC(k, 2), s / total, 1e-15);
      }
    }
  }
}

TEST(ComptrClosedLine, NonFiniteTransferLeavesThePhaseAsItWas) {
  auto rec = std::make_unique<INSTANCE_RECORD>();
  ClosedLine line(*rec, 2, 5, 0.2);
  CPTCELL_T& c = line.cell(3);
  c.CONCWORK(2) = std::numeric_limits<double>::quiet_NaN();
  const Fmat<double> gas = c.GASMCONC, liquid = c.OILMCONC;
  CompContext cx{rec->GLB, rec->GEN, rec->CPT};
  ASSERT_TRUE(COMPTR(1, cx));
  for (int32_t k = 1; k <= line.nk_; ++k) {
    EXPECT_EQ(c.GASMCONC(k, 2), gas(k, 2)) << k;
    EXPECT_EQ(c.OILMCONC(k, 2), liquid(k, 2)) << k;
  }
  for (int32_t i = 1; i <= ClosedLine::kCells; ++i)
    for (const Fmat<double>* m : {&line.cell(i).GASMCONC, &line.cell(i).OILMCONC, &line.cell(i).STRMCONC,
                                  &line.cell(i).GASCONC, &line.cell(i).STRCONC})
      for (int32_t k = 1; k <= line.nk_; ++k) EXPECT_TRUE(std::isfinite((*m)(k, 2))) << i << " " << k;
}

}  // namespace
}  // namespace vtd::post
