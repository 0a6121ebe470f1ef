// Time-level copy, the current-component work record and the fraction normaliser.
#include <gtest/gtest.h>

#include <cmath>

#include "components/level_copy.h"
#include "end_state.h"
#include "support/network_fixture.h"

namespace vtd::components {
namespace {

// Each case gives gas a and oil o in and the expected gas, oil and water out; water comes out as 1
// - a - o after scaling and clamping, e.g. 0.7 + 0.5 = 1.2 scaled to 0.5833 and 0.4167 with water
// 0.
TEST(NormaliseFractions, Table) {
  struct Case {
    // tol is 0 where the result is exact (2.0 scaled to 1.0) and 1e-16 where a 5e-10 difference
    // must still show.
    double a, o, a_out, o_out, w_out, tol;
    const char* why;
  };
  const Case cases[] = {
      {0.7, 0.5, 0.7 / 1.2, 0.5 / 1.2, 0.0, 1e-15, "a + o > 1: both scaled to sum 1, no water"},
      {-0.1, 0.3, 0.0, 0.3, 0.7, 1e-15, "negative gas fraction raised to 0"},
      {0.4, 5.0e-10, 0.4, 0.0, 0.6 - 5.0e-10, 1e-16, "tiny oil zeroed, water computed with it first"},
      {1e-12, 0.2, 1e-12, 0.2, 0.8 - 1e-12, 1e-15, "small gas fraction kept"},
      {0.3, 0.7 - 5e-10, 0.3, 0.7 - 5e-10, 0.0, 1e-16, "water below 1e-9 zeroed"},
      {0.2, -0.5, 0.2, 0.0, 0.8, 1e-15, "negative oil raised to 0"},
      {2.0, 0.0, 1.0, 0.0, 0.0, 0.0, "gas alone above 1 scaled to 1"},
  };
  for (const Case& c : cases) {
    // w starts at -1 to show it is written, not read.
    double a = c.a, o = c.o, w = -1.0;
    NORMALISE_FRACTIONS(a, o, w);
    EXPECT_NEAR(a, c.a_out, c.tol) << c.why;
    EXPECT_NEAR(o, c.o_out, c.tol) << c.why;
    EXPECT_NEAR(w, c.w_out, c.tol) << c.why;
  }
  // The first row as the published example gives it.
  double a = 0.7, o = 0.5, w = 1.0;
  NORMALISE_FRACTIONS(a, o, w);
  EXPECT_NEAR(a, 0.5833, 1e-4);
  EXPECT_NEAR(o, 0.4167, 1e-4);
  // The water of the third row is not rounded to 0.6.
  a = 0.4, o = 5.0e-10;
  NORMALISE_FRACTIONS(a, o, w);
  EXPECT_NE(w, 0.6);
}

// FILL_REAL_RECORD writes x into real words 1..14 and 24..28 and x truncated toward zero into
// integer words 8..14, leaving every other word as it was; FILL_REAL_BLOCK then writes only real
// words 16..23, so word 15 keeps its seed throughout.
TEST(CurrentComponentRecord, FillRealRecordAndBlock) {
  for (const double x : {2.7, -2.7}) {
    CURCOMP_T rec;
    // The seeds 100 + k and 1000 + k mark each word, so an untouched word still shows its own
    // index.
    for (int32_t k = 1; k <= 16; ++k) rec.IWORD(k) = 100 + k;
    for (int32_t k = 1; k <= 28; ++k) rec.RWORD(k) = 1000.0 + k;
    FILL_REAL_RECORD(rec, x);
    for (int32_t k = 1; k <= 16; ++k) {
      // Truncation, not floor: 2.7 gives 2 and -2.7 gives -2 (a floor would give -3).
      const int32_t want = (k >= 8 && k <= 14) ? (x > 0 ? 2 : -2) : 100 + k;
      EXPECT_DOUBLE_EQ(rec.IWORD(k), want) << "integer word " << k << ", x = " << x;
    }
    for (int32_t k = 1; k <= 28; ++k) {
      const double want = (k <= 14 || k >= 24) ? x : 1000.0 + k;
      EXPECT_DOUBLE_EQ(rec.RWORD(k), want) << "real word " << k << ", x = " << x;
    }
    FILL_REAL_BLOCK(rec, 0.5);
    for (int32_t k = 1; k <= 28; ++k) {
      const double want = (k >= 16 && k <= 23) ? 0.5 : (k <= 14 || k >= 24) ? x : 1000.0 + k;
      EXPECT_DOUBLE_EQ(rec.RWORD(k), want) << "after the block, real word " << k;
    }
  }
  CURCOMP_T rec;
  // With a NaN argument the real words take the NaN while the integer word JIDXL still reads 0.
  FILL_REAL_RECORD(rec, NAN);  // no integer conversion of a non-number
  EXPECT_DOUBLE_EQ(rec.JIDXL(), 0);
  EXPECT_TRUE(std::isnan(rec.RWORD(1)));
}

/// A two-cell pipe whose old level holds 1.x and new level 2.x in every pair, and whose
/// iterate pairs hold 3.x (current) and 4.x (copy).
class LevelCopy : public ::testing::TestWithParam<int32_t> {
 protected:
  // One two-cell pipe (cells 1..2, faces 1..3) in a run of GetParam() phases; NWALL = 3 so a copy
  // reaches wall nodes 1..3 only and node 4 shows whether it stopped there.
  void SetUp() override {
    test::NetworkFixture net(GetParam());
    const int32_t p = net.pipe(2);
    net.chain({p});
    net.build(rec);
    rec.CPT.CURRENT = p;
    comp().NWALL = 3;
    for (int32_t i = 1; i <= 2; ++i) seed_cell(comp().CELLS(i), i);
    for (int32_t i = 1; i <= 3; ++i) seed_face(comp().FACES(i), i);
  }
  CPTEL_T& comp() { return rec.CPT.CPTEL(rec.CPT.CURRENT); }
  bool three() const { return GetParam() == 3; }

  // Level 1 (old) gets 1 + base and level 2 (new) 2 + base; with base 0.01 x i, cell 2's P is 1.02
  // old and 2.02 new.
  static void pair(Lev2<double>& p, double base) {
    p(1) = 1.0 + base;
    p(2) = 2.0 + base;
  }
  // Iterate pairs hold the current value 3.x in HIL(1), HIV(1) and RHS and the copy 4.x in HIL(2),
  // HIV(2) and RHSST; wall nodes add 0.1 x k so each node is told apart.
  void seed_cell(CPTCELL_T& c, int32_t i) {
    const double b = 0.01 * i;
    for (Lev2<double>* p : {&c.ALP, &c.UV, &c.HLV, &c.P, &c.ROL, &c.ROV, &c.TL, &c.AREL, &c.AREV, &c.ARL, &c.ARV,
                            &c.UL, &c.TV})
      pair(*p, b);
    for (int32_t k = 1; k <= WALL_NODES; ++k) {
      c.TWO(k) = 1.0 + b + 0.1 * k;
      c.TWN(k) = 2.0 + b + 0.1 * k;
    }
    c.HIL(1) = c.HIV(1) = c.RHS = 3.0 + b;
    c.HIL(2) = c.HIV(2) = c.RHSST = 4.0 + b;
    // Two-phase builds have no water record, so the water seeds are skipped there.
    if (!c.PHASE3.allocated()) return;
    CPTCELL_PHASE3_T& w = *c.PHASE3;
    for (Lev2<double>* p : {&w.AREW, &w.ARW, &w.UWAT, &w.OILALP, &w.ROWAT, &w.TWAT}) pair(*p, b);
    w.WCT = 3.0 + b;
    w.WCTST = 4.0 + b;
  }
  void seed_face(CPTFACE_T& f, int32_t i) {
    const double b = 0.01 * i;
    // Flag word k of face i holds 100 x i + k, e.g. 309 for word 9 of face 3.
    for (int32_t k = 1; k <= CPTFACE_T::FLAG_WORDS; ++k) f.FFLAG(k) = 100 * i + k;
    for (Lev2<double>* p : {&f.VM, &f.VL, &f.VV}) pair(*p, b);
    f.CIFN(1) = f.CIFN(2) = f.VLT(1) = f.VVT(1) = 3.0 + b;
    f.CIF(1) = f.CIF(2) = f.VLT(2) = f.VVT(2) = 4.0 + b;
    if (!f.PHASE3.allocated()) return;
    CPTFACE_PHASE3_T& w = *f.PHASE3;
    w.IUPW(1) = 10 * i + 1;
    w.IUPW(2) = 10 * i + 2;
    w.WFP_OLD() = 1.0 + b;
    w.WFP_NEW() = 2.0 + b;
    pair(w.VW, b);
    w.VWT(1) = 3.0 + b;
    w.VWT(2) = 4.0 + b;
    for (int32_t k = 1; k <= 4; ++k) {
      w.WMT(k) = 3.0 + b + 0.1 * k;
      w.WMTST(k) = 4.0 + b + 0.1 * k;
    }
  }

  INSTANCE_RECORD rec;
};

// The first argument picks the direction (false: old := new and copy := current; true: new := old
// and current := copy), the second whether the iterate pairs move.
TEST_P(LevelCopy, AcceptAndRestoreInBothOrders) {
  // old := new, then new := old: both levels hold the former new level.
  COMP_LEVEL_COPY(false, true, rec.CPT, three());
  COMP_LEVEL_COPY(true, true, rec.CPT, three());
  for (int32_t i = 1; i <= 2; ++i) {
    const CPTCELL_T& c = comp().CELLS(i);
    const double b = 0.01 * i;
    EXPECT_DOUBLE_EQ(c.P(1), 2.0 + b);
    EXPECT_DOUBLE_EQ(c.P(2), 2.0 + b);
    EXPECT_DOUBLE_EQ(c.TV(1), 2.0 + b);
    EXPECT_DOUBLE_EQ(c.TWO(3), 2.0 + b + 0.3) << "wall node 3 of 3";
    EXPECT_DOUBLE_EQ(c.TWO(4), 1.0 + b + 0.4) << "nodes beyond NWALL untouched";
    // Accept sets HIL(2) to the current 3.01, restore gives it back to HIL(1): both end at 3.01.
    EXPECT_DOUBLE_EQ(c.HIL(1), 3.0 + b) << "iterates: copy taken, then given back";
    EXPECT_DOUBLE_EQ(c.HIL(2), 3.0 + b);
    EXPECT_DOUBLE_EQ(c.RHS, 3.0 + b) << "the outflow weight is an iterate pair too";
    EXPECT_DOUBLE_EQ(c.RHSST, 3.0 + b);
  }
  const CPTFACE_T& f = comp().FACES(3);
  // Old word 11 takes new word 9: 309 on face 3.
  EXPECT_DOUBLE_EQ(f.FFLAG(11), 309) << "old word of flag pair (11, 9) takes the new";
  EXPECT_DOUBLE_EQ(f.FFLAG(9), 309);
  EXPECT_DOUBLE_EQ(f.FFLAG(3), 304) << "IUPV old := new";
  EXPECT_DOUBLE_EQ(f.VV(1), 2.03);
  // CIF is the copy of the pair whose current is CIFN, so it ends at face 3's current 3.03.
  EXPECT_DOUBLE_EQ(f.CIF(2), 3.03);
  EXPECT_DOUBLE_EQ(f.VVT(2), 3.03);
  if (three()) {
    EXPECT_DOUBLE_EQ(comp().CELLS(1).PHASE3->OILALP(1), 2.01);
    EXPECT_DOUBLE_EQ(f.PHASE3->WFP_OLD(), 2.03) << "the water face pair in its reversed order";
    // Old word IUPW(1), seeded 31 on face 3, takes the new word's 32.
    EXPECT_DOUBLE_EQ(f.PHASE3->IUPW(1), 32);
    EXPECT_DOUBLE_EQ(f.PHASE3->WMTST(4), 3.03 + 0.4);
    EXPECT_DOUBLE_EQ(f.PHASE3->VWT(2), 3.03);
  }

  // new := old, then old := new: both levels hold the former old level.
  SetUp();
  COMP_LEVEL_COPY(true, true, rec.CPT, three());
  COMP_LEVEL_COPY(false, true, rec.CPT, three());
  const CPTCELL_T& c = comp().CELLS(2);
  EXPECT_DOUBLE_EQ(c.ALP(1), 1.02);
  EXPECT_DOUBLE_EQ(c.ALP(2), 1.02);
  EXPECT_DOUBLE_EQ(c.TWN(1), 1.02 + 0.1);
  EXPECT_DOUBLE_EQ(c.HIV(1), 4.02);
  // Restore first puts the copy 4.02 into RHS; accept then copies it back into RHSST, so both hold
  // 4.02.
  EXPECT_DOUBLE_EQ(c.RHS, 4.02) << "the outflow weight the step started with";
  EXPECT_DOUBLE_EQ(comp().FACES(1).FFLAG(2), 101) << "IUPL new := old";
  EXPECT_DOUBLE_EQ(comp().FACES(1).CIFN(1), 4.01);
  if (three()) {
    EXPECT_DOUBLE_EQ(c.PHASE3->WCT, 4.02);
    EXPECT_DOUBLE_EQ(comp().FACES(1).PHASE3->WFP_NEW(), 1.01);
    EXPECT_DOUBLE_EQ(comp().FACES(1).PHASE3->WMT(1), 4.01 + 0.1);
  }
}

// Restore without iterates: new := old only; iterate pairs and fields outside the level pairs
// (ROM, FA) keep their seeds.
TEST_P(LevelCopy, RestoreWithoutIteratesLeavesIteratesAndOtherFields) {
  comp().CELLS(1).ROM = 77.0;
  comp().FACES(1).FA = 0.5;
  COMP_LEVEL_COPY(true, false, rec.CPT, three());
  const CPTCELL_T& c = comp().CELLS(1);
  EXPECT_DOUBLE_EQ(c.P(2), 1.01);
  EXPECT_DOUBLE_EQ(c.HIL(1), 3.01);
  EXPECT_DOUBLE_EQ(c.HIL(2), 4.01);
  EXPECT_DOUBLE_EQ(c.RHS, 3.01);
  EXPECT_DOUBLE_EQ(c.ROM, 77.0);
  const CPTFACE_T& f = comp().FACES(1);
  EXPECT_DOUBLE_EQ(f.CIFN(1), 3.01);
  EXPECT_DOUBLE_EQ(f.CIF(1), 4.01);
  EXPECT_DOUBLE_EQ(f.VLT(1), 3.01);
  EXPECT_DOUBLE_EQ(f.VVT(2), 4.01);
  EXPECT_DOUBLE_EQ(f.FA, 0.5);
  // Flag words 1..26 each move only with their partner.
  for (const FlagSlot& s : END_STATE_FLAG_SLOTS)
    if (s.old_word != 0) { EXPECT_DOUBLE_EQ(f.FFLAG(s.new_word), 100 + s.old_word); }
  if (three()) {
    EXPECT_DOUBLE_EQ(c.PHASE3->WCT, 3.01);
    EXPECT_DOUBLE_EQ(f.PHASE3->VWT(1), 3.01);
    EXPECT_DOUBLE_EQ(f.PHASE3->WMT(2), 3.01 + 0.2);
  }
}

/// Two-phase runs only.
class TwoPhaseLevelCopy : public LevelCopy {};

// Water records are allocated and seeded although the copy is told the run is two-phase; the cell
// pressure moving to 2.01 shows the copy itself ran.
TEST_P(TwoPhaseLevelCopy, LeavesWaterRecords) {
  // Water records present although the run is two-phase: they are not touched.
  for (CPTCELL_T& c : comp().CELLS) c.PHASE3.allocate();
  for (CPTFACE_T& f : comp().FACES) f.PHASE3.allocate();
  // SetUp skipped the water seeds because the records did not exist yet, so both loops run again.
  for (int32_t i = 1; i <= 2; ++i) seed_cell(comp().CELLS(i), i);
  for (int32_t i = 1; i <= 3; ++i) seed_face(comp().FACES(i), i);
  COMP_LEVEL_COPY(false, true, rec.CPT, false);
  EXPECT_DOUBLE_EQ(comp().CELLS(1).PHASE3->OILALP(1), 1.01);
  EXPECT_DOUBLE_EQ(comp().CELLS(1).PHASE3->WCTST, 4.01);
  EXPECT_DOUBLE_EQ(comp().FACES(1).PHASE3->VW(1), 1.01);
  EXPECT_DOUBLE_EQ(comp().FACES(1).PHASE3->WMTST(1), 4.01 + 0.1);
  EXPECT_DOUBLE_EQ(comp().CELLS(1).P(1), 2.01);
}

// Only two phases, as the test passes false for three-phase whatever the parameter.
INSTANTIATE_TEST_SUITE_P(Phases, TwoPhaseLevelCopy, ::testing::Values(2));
INSTANTIATE_TEST_SUITE_P(Phases, LevelCopy, ::testing::Values(2, 3),
                         [](const ::testing::TestParamInfo<int32_t>& i) { return i.param == 2 ? "TwoPhase" : "ThreePhase"; });

// Named accessors read fixed flag words: IUPL words 1 and 2, IUPV 3 and 4, IFLG3(1) word 5,
// IFLG13(2) word 26.
TEST(FaceRecordNames, FlagWordsAndWaterMomentumTerms) {
  CPTFACE_T f;
  f.PHASE3.allocate();
  for (int32_t k = 1; k <= CPTFACE_T::FLAG_WORDS; ++k) f.FFLAG(k) = k;
  EXPECT_DOUBLE_EQ(f.IUPL(1), 1);
  EXPECT_DOUBLE_EQ(f.IUPL(2), 2);
  EXPECT_DOUBLE_EQ(f.IUPV(1), 3);
  EXPECT_DOUBLE_EQ(f.IUPV(2), 4);
  EXPECT_DOUBLE_EQ(f.IFLG3(1), 5);
  EXPECT_DOUBLE_EQ(f.IFLG13(2), 26);
  CPTFACE_PHASE3_T& w = *f.PHASE3;
  for (int32_t k = 1; k <= 4; ++k) {
    w.WMTST(k) = 10 + k;
    w.WMT(k) = 20 + k;
  }
  // Momentum-term words in record order: copies 1, 2, currents 1, 2, copies 3, 4, currents 3, 4.
  const double want[8] = {11, 12, 21, 22, 13, 14, 23, 24};
  int32_t k = 0;
  for (const double v : want) EXPECT_DOUBLE_EQ(w.WMOM(++k), v) << "WMOM(" << k << ")";
  // WFAUX(1) reads the same word as WFP_NEW.
  w.WFP_NEW() = 1.5;
  EXPECT_DOUBLE_EQ(w.WFAUX(1), 1.5);
}

}  // namespace
}  // namespace vtd::components
