// End-state exchange: packing an end record, taking the neighbour's junction face, and
// the ownership rule.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <map>
#include <utility>
#include <vector>

#include "components/end_state_exchange.h"
#include "base/utilities.h"
#include "support/network_fixture.h"

namespace vtd::components {
namespace {

// The column is filled with this before each call, so any row the code under test must leave alone
// still reads 999 afterwards; check_rows expects it for those rows.
constexpr double SENTINEL = 999.0;

/// Two pipes of three cells, every field of interest seeded with a value that tells
/// component, record and field apart.
class EndState : public ::testing::TestWithParam<int32_t> {
 protected:
  // Builds pipe a's right end joined to pipe b's left end, seeds both, then fills the end-record
  // columns with SENTINEL. The tests that loop call it again at the top of each pass, so every
  // pass starts from freshly seeded values.
  void SetUp() override {
    test::NetworkFixture net(GetParam());
    a = net.pipe(3);
    b = net.pipe(3);
    net.join(a, test::End::RIGHT, b, test::End::LEFT);
    net.build(rec);
    for (int32_t n : {a, b}) seed(rec.CPT.CPTEL(n), n);
    gen().BD.fill(SENTINEL);
  }
  bool three() const { return GetParam() == 3; }
  GEN_T& gen() { return rec.GEN; }
  CPTEL_T& comp(int32_t n) { return rec.CPT.CPTEL(n); }

  // Real fields take consecutive values counting up from 1000 * n. For component 1, the first
  // cell's ALP(1) is 1001 and its ALP(2) is 1002. Every seeded real is distinct and positive, so a
  // wrong row or a lost sign shows up as a mismatch.
  static void seed(CPTEL_T& c, int32_t n) {
    double v = 1000.0 * n;
    auto next = [&v]() { return v += 1.0; };
    for (CPTCELL_T& cell : c.CELLS) {
      for (Lev2<double>* p : {&cell.ALP, &cell.ROV, &cell.ROL, &cell.P, &cell.ARV, &cell.ARL, &cell.AREV, &cell.AREL,
                              &cell.TV, &cell.TL}) {
        (*p)(1) = next();
        (*p)(2) = next();
      }
      for (double* p :
           {&cell.DX, &cell.VOL, &cell.ROM, &cell.XL, &cell.SIG, &cell.VISV, &cell.VISL, &cell.ALPST, &cell.RHS})
        *p = next();
      // Cells without the three-phase block get only the common fields; the counter simply carries
      // on into the faces.
      if (!cell.PHASE3.allocated()) continue;
      CPTCELL_PHASE3_T& w = *cell.PHASE3;
      for (Lev2<double>* p : {&w.ARW, &w.OILALP, &w.ROWAT, &w.AREW, &w.TWAT}) {
        (*p)(1) = next();
        (*p)(2) = next();
      }
      w.VISWAT = next();
      w.OILALPST = next();
    }
    // Flag words are counted apart from the reals, starting at 100 * n + 1, so they stay small
    // integers that differ from face to face.
    int32_t flag = 100 * n;
    for (CPTFACE_T& f : c.FACES) {
      for (Lev2<double>* p : {&f.VL, &f.VV, &f.VLT, &f.VVT}) {
        (*p)(1) = next();
        (*p)(2) = next();
      }
      for (double* p : {&f.DVLDP, &f.DVVDP, &f.FA, &f.HD, &f.VVST, &f.VLST, &f.GRAV}) *p = next();
      f.CIFN(1) = next();
      f.CIFN(2) = next();
      for (int32_t k = 1; k <= CPTFACE_T::FLAG_WORDS; ++k) f.FFLAG(k) = ++flag;
      if (!f.PHASE3.allocated()) continue;
      CPTFACE_PHASE3_T& w = *f.PHASE3;
      for (Lev2<double>* p : {&w.VW, &w.VWT}) {
        (*p)(1) = next();
        (*p)(2) = next();
      }
      w.DVWDP = next();
      w.VWST = next();
      w.WFP_OLD() = next();
      w.WFP_NEW() = next();
      // The upwind words continue the flag counter, so they cannot collide with FFLAG values.
      w.IUPW(1) = ++flag;
      w.IUPW(2) = ++flag;
      for (int32_t k = 1; k <= 4; ++k) {
        w.WMT(k) = next();
        w.WMTST(k) = next();
      }
    }
  }

  /// Checks every row of es against the writer's cell c and faces f1 (junction), f2
  /// (velocity) and f3 (the face numbered as the cell).
  void check_rows(const END_STATE& es, const CPTEL_T& w, int32_t c, int32_t f1, int32_t f2, int32_t f3, double s) {
    // Builds a map from row to expected value for every row of the record, then compares each row
    // exactly. Velocities are scaled by s, row 6 carries s itself, and rows that expect 0.0 or
    // SENTINEL are listed explicitly.
    const CPTCELL_T& C = w.CELLS(c);
    const CPTFACE_T& F1 = w.FACES(f1);
    const CPTFACE_T& F2 = w.FACES(f2);
    const CPTFACE_T& F3 = w.FACES(f3);
    // The same face as F1: flag and mixture words are read from the junction face.
    const CPTFACE_T& F1m = F1;
    std::map<int32_t, double> want = {
        {1, C.DX},           {2, C.VOL},          {3, C.ROM},           {4, C.ARV(2)},       {5, C.ARL(2)},
        {6, s},              {7, C.ALP(1)},       {8, C.ROV(1)},        {9, C.ROL(1)},       {10, F2.VL(2) * s},
        {11, F2.VV(2) * s},  {12, C.XL},          {13, 0.0},            {14, C.P(1)},        {15, C.ALP(2)},
        {16, C.ROV(2)},      {17, C.ROL(2)},      {18, F2.VLT(1) * s},  {19, F2.VVT(1) * s}, {20, 0.0},
        {21, 0.0},           {22, C.P(2)},        {23, F1.VL(2) * s},   {24, F1.VV(2) * s},  {25, C.SIG},
        {26, F1.DVLDP},      {27, F1.DVVDP},      {28, C.AREL(2)},      {29, C.AREV(2)},     {30, C.VISV},
        {31, C.VISL},        {32, F1.FA},         {33, F1.HD},          {34, F2.VLT(2) * s}, {35, F2.VVT(2) * s},
        {36, 3.0},           {37, w.NUMCMP},      {38, SENTINEL},       {39, 0.0},           {40, 0.0},
        {41, C.ARV(1)},      {42, C.ARL(1)},      {43, C.AREV(1)},      {44, C.AREL(1)},     {45, C.ALPST},
        {46, F1.CIFN(1)},    {47, F1.CIFN(2)},    {48, C.TV(1)},        {49, C.TL(1)},       {50, F3.VVST * s},
        {51, F3.VLST * s},   {52, F2.CIFN(2)},    {53, C.RHS},       {54, F2.GRAV},       {55, 0.0},
        {58, 0.0},           {70, SENTINEL},      {73, SENTINEL},       {85, SENTINEL},
    };
    // The flag block: slot k's old word in row 55 + k, its new word in row 70 + k.
    const int32_t slot_words[15][2] = {{11, 9},  {12, 10}, {0, 0},  {16, 19}, {18, 20}, {15, 17}, {3, 4}, {1, 2},
                                       {14, 13}, {25, 26}, {24, 23}, {21, 22}, {6, 5},  {8, 7},   {0, 0}};
    // Slot k maps to rows 55 + k (old word) and 70 + k (new word). Slot 1, for example, gives row
    // 56 = FFLAG(11) and row 71 = FFLAG(9). Slots 3 and 15 are skipped, so rows 58, 73, 70 and 85
    // keep the values from the list above.
    int32_t slot = 0;
    for (const auto& words : slot_words) {
      ++slot;
      if (words[0] == 0) continue;
      want[55 + slot] = F1m.FFLAG(words[0]);
      want[70 + slot] = F1m.FFLAG(words[1]);
    }
    // Rows 86 to 107 hold the water fields, read from the cell's and faces' three-phase blocks.
    if (three()) {
      const CPTCELL_PHASE3_T& CW = *C.PHASE3;
      const CPTFACE_PHASE3_T& W1 = *F1.PHASE3;
      const CPTFACE_PHASE3_T& W1m = W1;
      const CPTFACE_PHASE3_T& W2 = *F2.PHASE3;
      const CPTFACE_PHASE3_T& W3 = *F3.PHASE3;
      const std::map<int32_t, double> water = {
          {86, CW.ARW(2)},     {87, CW.OILALP(1)},   {88, CW.ROWAT(1)},  {89, W2.VW(2) * s},  {90, CW.OILALP(2)},
          {91, CW.ROWAT(2)},   {92, W2.VWT(1) * s},  {93, W1.VW(2) * s}, {94, W1.DVWDP},      {95, CW.AREW(2)},
          {96, CW.VISWAT},     {97, W2.VWT(2) * s},  {98, CW.ARW(1)},    {99, CW.AREW(1)},    {100, CW.OILALPST},
          {101, CW.TWAT(1)},   {102, W3.VWST * s},   {103, W1.IUPW(1)},  {104, W1m.WFP_OLD()}, {105, W1.IUPW(2)},
          {106, W1m.WFP_NEW()}, {107, W2.WMT(2)},
      };
      want.insert(water.begin(), water.end());
    } else {
      // In two-phase runs the water rows are never written, so they keep the fill value.
      for (int32_t r = 86; r <= 107; ++r) want[r] = SENTINEL;  // two-phase: left alone
    }
    // What a BREAK lets in is the BREAK's own to write.
    for (int32_t r = bd_row::INFLOW_ALP; r <= bd_row::LAST_ROW; ++r) want[r] = SENTINEL;
    // Map keys are unique, so a missing or extra row changes the size and fails here before any
    // row is compared.
    ASSERT_EQ(want.size(), static_cast<size_t>(END_STATE_ROWS)) << "every row is checked";
    // Exact equality holds because the rows are copies or products by plus or minus one.
    for (const auto& [row, value] : want) EXPECT_EQ(es(row), value) << "row " << row << ", S = " << s;
  }

  INSTANCE_RECORD rec;
  int32_t a = 0, b = 0;
};

// Packs both ends of pipe a into two separate columns, once with each sign, and checks every row
// of both.
TEST_P(EndState, RefreshPacksEveryRowOfBothEnds) {
  for (const double s : {1.0, -1.0}) {
    // Restores the seeded values and the original column before the second sign is tried.
    SetUp();
    // Selects pipe a as the component whose cells and faces are packed.
    rec.CPT.CURRENT = a;
    // The pipe's right end is written into a second column of its own.
    ASSERT_EQ(gen().BD.allocate(END_STATE_ROWS, 2), 0);
    // The fresh allocation is filled again so untouched rows read SENTINEL.
    gen().BD.fill(SENTINEL);
    END_STATE left = end_state_column(gen(), 1);
    END_STATE right = end_state_column(gen(), 2);
    // Cells 1 and 3 are pipe a's first and last cells, and s is passed as the sign of both ends.
    END_STATE_REFRESH(left, right, 1, 3, s, s, 1.0, gen(), rec.CPT, three());
    // Left end: cell 1, junction face 1, velocity face 2, F3 face 1.
    check_rows(left, comp(a), 1, 1, 2, 1, s);
    // Right end: cell 3, junction face 4, velocity face 3, F3 face 3 (the velocity face).
    check_rows(right, comp(a), 3, 4, 3, 3, s);
  }
}

// Fills one record with sign -1.0 and checks which rows are negated and which are copied as they
// are.
TEST_P(EndState, SignFlipsVelocitiesOnly) {
  // Two pipes joined left end to left end see each other's velocities reversed; areas,
  // densities, pressures and dV/dP travel unchanged.
  rec.CPT.CURRENT = a;
  END_STATE col = end_state_column(gen(), 1);
  END_STATE_FILL(col, 0, 0, 1, -1.0, 3, rec.CPT, three());
  const CPTFACE_T& f1 = comp(a).FACES(1);
  const CPTFACE_T& f2 = comp(a).FACES(2);
  // Seeded values are all positive, so these rows can only come out negative if the sign was
  // applied.
  for (const int32_t row : {bd_row::VL_VELFACE, bd_row::VLT_CUR, bd_row::VLT_COPY}) EXPECT_LT(col(row), 0.0) << row;
  EXPECT_EQ(col(bd_row::VL_JUNCTION), -f1.VL(2));
  EXPECT_EQ(col(bd_row::VLST), -f1.VLST);
  EXPECT_EQ(col(bd_row::VL_VELFACE), -f2.VL(2));
  EXPECT_EQ(col(bd_row::DVLDP), f1.DVLDP);
  EXPECT_EQ(col(bd_row::DVVDP), f1.DVVDP);
  EXPECT_EQ(col(bd_row::FA), f1.FA);
  // The flow area is copied unsigned, so it stays positive.
  EXPECT_GT(col(bd_row::FA), 0.0);
  if (three()) { EXPECT_EQ(col(bd_row::DVWDP), f1.PHASE3->DVWDP); }
}

// Runs the apply step on pipe b's left-end record under four different owners, then runs the
// refresh and checks what it rewrites.
TEST_P(EndState, OwnershipDecidesWhatIsWrittenAndTaken) {
  rec.CPT.CURRENT = b;
  END_STATE shared = end_state_column(gen(), 1);
  CPTFACE_T& junction_face = comp(b).FACES(1);
  // Saved so that each case can restore the face a previous case may have overwritten.
  const double own_vl = junction_face.VL(2);

  struct Case {
    double owner;
    bool neighbour_owns;
    const char* why;
  };
  // Only an owner equal to b itself counts as b's own; 0, a and NaN all compare unequal to b.
  const Case cases[] = {
      {0.0, true, "a column never written counts as the neighbour's"},
      {static_cast<double>(a), true, "owned by the neighbour"},
      {NAN, true, "an owner that is not a number counts as different"},
      {static_cast<double>(b), false, "owned by the component itself"},
  };
  for (const Case& c : cases) {
    gen().BD.fill(SENTINEL);
    shared(bd_row::OWNER) = c.owner;
    // Negative markers cannot occur among the positive seeded values, so any face that reads them
    // was taken from the record.
    shared(bd_row::VL_JUNCTION) = -5.0;
    shared(bd_row::VV_JUNCTION) = -6.0;
    shared(bd_row::DVLDP) = -7.0;
    shared(bd_row::DVVDP) = -8.0;
    shared(bd_row::VW_JUNCTION) = -9.0;
    shared(bd_row::DVWDP) = -10.0;
    // Undoes the previous case's overwrite, so the own-owner case really tests that nothing is
    // taken.
    junction_face.VL(2) = own_vl;
    rec.GLB.OITNO = 3;  // not the first preparation: no level shift
    END_STATE_APPLY(shared, end_state_column(gen(), 1), 1, 3, gen(), rec.GLB, rec.CPT);
    if (c.neighbour_owns) {
      EXPECT_EQ(junction_face.VL(2), -5.0) << c.why;
      EXPECT_EQ(junction_face.VV(2), -6.0) << c.why;
      EXPECT_EQ(junction_face.DVLDP, -7.0) << c.why;
      EXPECT_EQ(junction_face.DVVDP, -8.0) << c.why;
      if (three()) {
        EXPECT_EQ(junction_face.PHASE3->VW(2), -9.0) << c.why;
        EXPECT_EQ(junction_face.PHASE3->DVWDP, -10.0) << c.why;
      }
    } else {
      EXPECT_EQ(junction_face.VL(2), own_vl) << c.why;
    }
    // The refresh writes exactly the records the apply takes from.
    END_STATE_REFRESH(shared, end_state_column(gen(), 1), 1, 3, 1.0, 1.0, 1.0, gen(), rec.CPT, three());
    // After the refresh, a record that b took from a neighbour is claimed by b. A record b already
    // owned keeps the marker, because it is not repacked.
    if (c.neighbour_owns)
      EXPECT_EQ(shared(bd_row::OWNER), b) << c.why;
    else
      EXPECT_EQ(shared(bd_row::VL_JUNCTION), -5.0) << c.why << ": an owned record is not rewritten";
  }
}

// The table pairs OITNO with OITNO_PREV. Only OITNO 0 with a previous value of 0 or more shifts
// the levels.
TEST_P(EndState, LevelShiftOnlyOnFirstPreparationOfANewAttempt) {
  struct Case {
    int32_t oitno, oitno_prev;
    bool shift;
    const char* why;
  };
  const Case cases[] = {
      {0, 5, true, "first preparation of a new step"},
      {0, 0, true, "first preparation, previous attempt ended at 0"},
      {0, -100, false, "first preparation of a repeated attempt"},
      {-1, 4, false, "post-solution update"},
      {-100, -100, false, "post-solution repeat mode"},
      {2, 0, false, "later outer iteration"},
  };
  for (const Case& c : cases) {
    SetUp();
    rec.CPT.CURRENT = a;
    // Cell 2 is the interior cell of pipe a, so no end handling touches it.
    CPTCELL_T& cell = comp(a).CELLS(2);
    const double alp_old = cell.ALP(1), alp_new = cell.ALP(2);
    const double oil_old = three() ? cell.PHASE3->OILALP(1) : 0.0;
    rec.GLB.OITNO = c.oitno;
    rec.GLB.OITNO_PREV = c.oitno_prev;
    // The same column is passed for both ends, because only the level shift is under test here.
    END_STATE_APPLY(end_state_column(gen(), 1), end_state_column(gen(), 1), 1, 3, gen(), rec.GLB, rec.CPT);
    if (c.shift) {
      // On a shift, the step-start copy takes the old level before the new level is moved into it.
      EXPECT_EQ(cell.ALPST, alp_old) << c.why << ": the step-start copy is taken before the shift";
      EXPECT_EQ(cell.ALP(1), alp_new) << c.why;
      if (three()) { EXPECT_EQ(cell.PHASE3->OILALPST, oil_old) << c.why; }
    } else {
      EXPECT_EQ(cell.ALP(1), alp_old) << c.why;
      // Without a shift, ALPST keeps its own seeded value, which differs from every other seeded
      // value, including ALP(1).
      EXPECT_NE(cell.ALPST, alp_old) << c.why;
    }
  }
}

// A tee fed by p on its left, with q on its right and r on its side. Its three end records are
// packed into columns 1 to 3 and the side record is checked.
TEST_P(EndState, TeeSideRecordFromJunctionCellAndSideFace) {
  test::NetworkFixture net(GetParam());
  const int32_t p = net.pipe(2);
  const int32_t t = net.tee();
  const int32_t q = net.pipe(2);
  const int32_t r = net.pipe(2);
  net.join(p, test::End::RIGHT, t, test::End::LEFT);
  net.join(t, test::End::RIGHT, q, test::End::LEFT);
  net.join(t, test::End::SIDE, r, test::End::LEFT);
  INSTANCE_RECORD tr;
  net.build(tr);
  CPTEL_T& tee = tr.CPT.CPTEL(t);
  // Only the tee is seeded, because only its own records are packed and read here.
  seed(tee, t);
  tr.GEN.BD.fill(SENTINEL);
  // Puts the left, right and side records in columns 1, 2 and 3, so the side record can be read
  // from column 3.
  tee.JCOL(1) = 1;
  tee.JCOL(2) = 2;
  tee.JCOL3() = 3;
  tr.CPT.CURRENT = t;
  END_STATE side = end_state_column(tr.GEN, 3);
  // The last sign, -1.0, applies to the side end; the side face's velocity comes out negated
  // below.
  END_STATE_REFRESH(end_state_column(tr.GEN, 1), end_state_column(tr.GEN, 2), 1, tee.NCMAIN(), 1.0, 1.0, -1.0,
                    tr.GEN, tr.CPT, three());
  const CPTFACE_T& side_face = tee.FACES(tee.NCELL + 1);
  EXPECT_EQ(side(bd_row::OWNER), t);
  // The tee's type code is 4.0, where a pipe writes 3.0 in row 36.
  EXPECT_EQ(side(bd_row::TYPE_CODE), 4.0);
  EXPECT_EQ(side(bd_row::DX), tee.CELLS(tee.JCELL3()).DX);
  // The side end has a single face, so its junction and velocity rows carry the same value.
  EXPECT_EQ(side(bd_row::VL_JUNCTION), side(bd_row::VL_VELFACE));
  EXPECT_EQ(side(bd_row::VV_JUNCTION), side(bd_row::VV_VELFACE));
  EXPECT_EQ(side(bd_row::VL_JUNCTION), -side_face.VL(2));
  // The main line's right end: junction face NCMAIN + 1, not the side face.
  EXPECT_EQ(end_state_column(tr.GEN, 2)(bd_row::VL_JUNCTION), tee.FACES(2).VL(2));
  // Taking the side face back from a neighbour-owned side record.
  side(bd_row::OWNER) = r;
  side(bd_row::VL_JUNCTION) = 42.0;
  // A nonzero iteration number keeps the level shift out of the check.
  tr.GLB.OITNO = 1;
  END_STATE_APPLY(end_state_column(tr.GEN, 1), end_state_column(tr.GEN, 2), 1, tee.NCMAIN(), tr.GEN, tr.GLB, tr.CPT);
  EXPECT_EQ(tee.FACES(tee.NCELL + 1).VL(2), 42.0);
}

// Checks the slot order and word pairs of for_each_flag_slot, and that it hands over references
// into the face.
TEST(FlagSlots, EachSlotThatCarriesAFlagIsVisitedOnceWithItsOwnWords) {
  // Slot k: its old-level and new-level flag words. Slots 3 and 15 carry no flag.
  struct Slot {
    int32_t slot, old_word, new_word;
  };
  const Slot want[] = {{1, 11, 9},   {2, 12, 10},  {4, 16, 19},  {5, 18, 20},  {6, 15, 17},
                       {7, 3, 4},    {8, 1, 2},    {9, 14, 13},  {10, 25, 26}, {11, 24, 23},
                       {12, 21, 22}, {13, 6, 5},   {14, 8, 7}};
  CPTFACE_T f;
  // Word k holds 100 + k, so subtracting 100 recovers the word's index.
  for (int32_t k = 1; k <= CPTFACE_T::FLAG_WORDS; ++k) f.FFLAG(k) = 100 + k;
  std::vector<Slot> seen;
  // as_const selects the read-only overload; the three-argument lambda takes the words by value.
  for_each_flag_slot(std::as_const(f), [&seen](int32_t slot, int32_t old_word, int32_t new_word) {
    seen.push_back({slot, old_word - 100, new_word - 100});
  });
  ASSERT_EQ(seen.size(), std::size(want));
  for (std::size_t n = 0; n < seen.size(); ++n) {
    EXPECT_EQ(seen[n].slot, want[n].slot) << "visit " << n;
    EXPECT_EQ(seen[n].old_word, want[n].old_word) << "slot " << want[n].slot;
    EXPECT_EQ(seen[n].new_word, want[n].new_word) << "slot " << want[n].slot;
  }
  // The words are handed over as the face's own: what the call writes lands in the face.
  for_each_flag_slot(f, [](int32_t, int32_t& old_word, int32_t& new_word) { old_word = new_word; });
  for (const Slot& s : want) {
    EXPECT_EQ(f.FFLAG(s.old_word), 100 + s.new_word) << "slot " << s.slot;
    EXPECT_EQ(f.FFLAG(s.new_word), 100 + s.new_word) << "slot " << s.slot;
  }
}

// Runs every EndState test once per phase count and names the instances TwoPhase and ThreePhase.
INSTANTIATE_TEST_SUITE_P(Phases, EndState, ::testing::Values(2, 3),
                         [](const ::testing::TestParamInfo<int32_t>& i) { return i.param == 2 ? "TwoPhase" : "ThreePhase"; });

}  // namespace
}  // namespace vtd::components
