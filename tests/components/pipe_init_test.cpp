// Pipe initialisation: flow-volume ratios, end columns and end codes, the published end
// states, and the refusals.
#include <gtest/gtest.h>

#include <cmath>

#include "components/pipe_init.h"
#include "end_state.h"
#include "harness.h"

namespace vtd::components {
namespace {

using test::End;
using test::Harness;
using test::NetworkFixture;

/// FILL - A(3) - B(2) - BREAK: the FILL and BREAK numbered first, as the network
/// builder numbers them, so that junction numbers and columns differ.
struct TwoPipes {
  // The FILL and BREAK are created before the pipes, so A and B get later numbers than both
  // boundaries; chain then joins them in the order FILL, A, B, BREAK. The FILL's argument depends
  // on the phase count.
  explicit TwoPipes(int32_t nphase) : net(nphase) {
    fill = net.fill(nphase == 3 ? -8 : -2);
    brk = net.brk();
    a = net.pipe(3);
    b = net.pipe(2);
    net.chain({fill, a, b, brk});
  }
  NetworkFixture net;
  int32_t fill = 0, brk = 0, a = 0, b = 0;
};

// Runs for two- and three-phase networks. After one successful initialisation pass it checks the
// junction order, each pipe's columns and end codes, the equation entries for the shared junction,
// and who owns each published end-state column.
TEST(InitPipe, EndCodesColumnsAndOwnership) {
  for (const int32_t nphase : {2, 3}) {
    TwoPipes t(nphase);
    Harness h;
    h.build(t.net);
    ASSERT_EQ(h.icomp(false), 0);
    const CPTEL_T& a = h.comp(t.a);
    const CPTEL_T& b = h.comp(t.b);
    // Junctions 1 (FILL-A), 2 (A-B), 3 (B-BREAK); rows FILL, BREAK, A, B list them as 1,
    // 3, 2, and each takes the column of its rank among the numbers.
    EXPECT_EQ(h.rec.GEN.JSEQ(1), 1);
    EXPECT_EQ(h.rec.GEN.JSEQ(2), 2);
    EXPECT_EQ(h.rec.GEN.JSEQ(3), 3);
    // A's ends take columns 1 and 2. B's left end reuses column 2, the shared A-B junction, and
    // its right end takes column 3.
    EXPECT_EQ(a.JCOL(1), 1);
    EXPECT_EQ(a.JCOL(2), 2);
    EXPECT_EQ(b.JCOL(1), 2);
    EXPECT_EQ(b.JCOL(2), 3);
    // End codes: 0 means a boundary lies beyond the left end and 2 a boundary beyond the right
    // end. 1 means the neighbouring pipe comes later in the order, and -1 that it comes earlier.
    EXPECT_EQ(a.IENDP(1), 0) << "FILL beyond the left end";
    EXPECT_EQ(a.IENDP(2), 1) << "B comes later in the order";
    EXPECT_EQ(b.IENDP(1), -1) << "A comes earlier";
    EXPECT_EQ(b.IENDP(2), 2) << "BREAK beyond the right end";
    // Both pipes wrote the shared junction; the renumbering made it equation 1.
    EXPECT_EQ(h.rec.GEN.IOU(2, 1), 1);
    EXPECT_EQ(h.rec.GEN.IOU(1, 2), 1);
    EXPECT_EQ(h.rec.GEN.IOU(1, 1), 0);
    EXPECT_EQ(h.rec.GEN.IOU(2, 2), 0);
    EXPECT_EQ(h.rec.GEN.SYSNJ(1), 1);
    // After pass 2 the shared column is the later pipe's, with its end cell's length.
    const END_STATE shared = end_state_column(h.rec.GEN, 2);
    EXPECT_EQ(shared(bd_row::OWNER), t.b);
    EXPECT_EQ(shared(bd_row::DVLDP), 0.0);
    EXPECT_EQ(shared(bd_row::DX), b.CELLS(1).DX);
    EXPECT_EQ(shared(bd_row::SIGN), 1.0);
    // The boundary columns: the FILL and BREAK publish after the pipes in both passes.
    EXPECT_EQ(end_state_column(h.rec.GEN, 1)(bd_row::OWNER), t.fill);
    EXPECT_EQ(end_state_column(h.rec.GEN, 3)(bd_row::OWNER), t.brk);
  }
}

// Nonzero values are planted in FLXEV, FLXEL and, with three phases, FLXEW. The test then expects
// CFLUX and WREAL to come out zero anyway, and ALP(1) to come from the step-start void fraction.
TEST(InitPipe, InitialStateOfThePipe) {
  for (const int32_t nphase : {2, 3}) {
    TwoPipes t(nphase);
    t.net.override(t.a, [](CPTEL_T& c) {
      for (CPTCELL_T& cell : c.CELLS) cell.ALPST = 0.4;  // the builder's step-start void fraction
      c.FLXEV(2) = c.FLXEL(4) = 9.0;
      if (c.PHASE3.allocated()) c.PHASE3->FLXEW(3) = 9.0;
    });
    Harness h;
    h.build(t.net);
    ASSERT_EQ(h.icomp(false), 0);
    const CPTEL_T& a = h.comp(t.a);
    // Each k covers one entry in each half of CFLUX (1-4 and 5-8), and one water end-flow entry
    // WREAL(3-6).
    for (int32_t k = 1; k <= 4; ++k) {
      EXPECT_EQ(a.CFLUX(k), 0.0);
      EXPECT_EQ(a.CFLUX(4 + k), 0.0);
      if (nphase == 3) { EXPECT_EQ(a.PHASE3->WREAL(2 + k), 0.0) << "water end flow " << k; }
    }
    for (const CPTCELL_T& c : a.CELLS) {
      EXPECT_EQ(c.ALP(1), 0.4) << "the old void fraction from the builder's step-start value";
      EXPECT_EQ(c.ALP(2), 0.5);
      EXPECT_EQ(c.P(1), c.P(2)) << "both levels equal";
      EXPECT_EQ(c.ROV(1), c.ROV(2));
      EXPECT_EQ(c.HLV(1), 1.0e7);
    }
    // Every face is expected to carry the first cell's VOL/DX ratio. Faces get a PHASE3 record
    // only in three-phase runs, with water predictor velocities of 0.8.
    for (const CPTFACE_T& f : a.FACES) {
      EXPECT_EQ(f.VLT(1), f.VL(2)) << "predictor velocities from the velocities";
      EXPECT_EQ(f.VVT(1), f.VV(2));
      EXPECT_EQ(f.VVT(2), f.VV(2)) << "and their start-of-step copies";
      if (nphase == 3) {
        EXPECT_EQ(f.PHASE3->VWT(1), 0.8);
        EXPECT_EQ(f.PHASE3->VWT(2), 0.8);
      } else {
        EXPECT_FALSE(f.PHASE3.allocated());
      }
      EXPECT_DOUBLE_EQ(f.FAC, a.CELLS(1).VOL / a.CELLS(1).DX);
    }
  }
}

// Face i takes VOL/DX of cell i, and the last face copies face 3. A cell whose length is zero or
// 1e-10 m leaves its face's preset FAC unchanged. Case 1: DX 1, 2, 4 give 1, 0.5, 0.25, and face 4
// repeats 0.25. Case 2 keeps 7.0 on faces 3 and 4. Case 3 keeps 3.0 on face 2.
TEST(InitPipe, FlowVolumeRatioSkipsShortCells) {
  struct Case {
    double dx2, dx3, fac3_preset;
    Farr<double, 4> fac;
    const char* why;
  };
  // Cells of 1 m3: FAC = 1 / DX.
  const Case cases[] = {
      {2.0, 4.0, 0.0, {{1.0, 0.5, 0.25, 0.25}}, "every cell: the last face copies face 3"},
      {2.0, 1e-10, 7.0, {{1.0, 0.5, 7.0, 7.0}}, "a cell of 1e-10 m keeps its face's preset value"},
      {0.0, 4.0, 0.0, {{1.0, 3.0, 0.25, 0.25}}, "zero length in the middle keeps the preset 3.0"},
  };
  for (const Case& c : cases) {
    NetworkFixture net(2);
    const int32_t f = net.fill(-2);
    const int32_t p = net.pipe(3);
    const int32_t b = net.brk();
    net.chain({f, p, b});
    // Presets are applied before build, so the faces already hold 3.0 and the case's value when
    // the ratio pass runs.
    net.override(p, [&c](CPTEL_T& comp) {
      for (CPTCELL_T& cell : comp.CELLS) cell.VOL = 1.0;
      comp.CELLS(1).DX = 1.0;
      comp.CELLS(2).DX = c.dx2;
      comp.CELLS(3).DX = c.dx3;
      comp.FACES(2).FAC = 3.0;
      comp.FACES(3).FAC = c.fac3_preset;
    });
    Harness h;
    h.build(net);
    ASSERT_EQ(h.icomp(false), 0) << c.why;
    for (int32_t i = 1; i <= 4; ++i) EXPECT_DOUBLE_EQ(h.comp(p).FACES(i).FAC, c.fac(i)) << c.why << ", face " << i;
  }
}

// Layout and record errors give code 55, and an unmatched junction gives 70. Each case must also
// print its message and leave cell 1 as the build left it.
TEST(InitPipe, Refusals) {
  struct Case {
    std::function<void(CPTEL_T&)> change;
    int32_t code;
    std::string text;
    const char* why;
  };
  const Case cases[] = {
      {[](CPTEL_T& c) { c.NWALL = 16; }, 55, " *INIT_PIPE*MORE THAN 15 WALL NODES", "more wall nodes than the arrays hold"},
      {[](CPTEL_T& c) { c.NCELL = 3; }, 55, " *INIT_PIPE*CELL COUNT DIFFERS FROM CELL RECORDS",
       "a cell count beyond the records"},
      {[](CPTEL_T& c) { c.CELLS(2).DX = 0.0; }, 55, " *INIT_PIPE*FACE WITHOUT POSITIVE VOLUME/LENGTH RATIO",
       "a zero-length cell whose face has no ratio"},
      {[](CPTEL_T& c) { c.JUNR = 77; }, 70, "       *JFIND*JUNCTION PROBLEM", "right junction not in the list"},
      {[](CPTEL_T& c) { c.JUNL = 77; }, 70, "       *JFIND*JUNCTION PROBLEM", "left junction not in the list"},
  };
  for (const Case& c : cases) {
    NetworkFixture net(2);
    const int32_t f = net.fill(-2);
    const int32_t p = net.pipe(2);
    const int32_t b = net.brk();
    net.chain({f, p, b});
    net.override(p, c.change);
    Harness h;
    h.build(net);
    // The copy is taken after build and before icomp, so the comparison below shows that icomp
    // wrote nothing to the cell.
    const CPTCELL_T before = h.comp(p).CELLS(1);
    EXPECT_EQ(h.icomp(false), c.code) << c.why;
    EXPECT_TRUE(h.reported(c.text)) << c.why;
    const CPTCELL_T& cell = h.comp(p).CELLS(1);
    EXPECT_EQ(cell.WA, before.WA) << c.why << ": cells untouched";
    EXPECT_EQ(cell.UV(2), before.UV(2)) << c.why;
    EXPECT_EQ(h.inits.count("IFILL"), 0) << c.why << ": the pipe comes first and stops the pass";
    // The left end is resolved first. A bad right junction therefore leaves JCOL(1) at 1 and
    // JCOL(2) at -1, while a bad left junction stops with JCOL(1) at -1.
    if (c.code == 70) {
      const bool right = h.comp(p).JUNR == 77;
      EXPECT_EQ(h.comp(p).JCOL(1), right ? 1 : -1) << c.why;
      if (right) { EXPECT_EQ(h.comp(p).JCOL(2), -1) << c.why; }
    }
  }
}

// JFIND returns the 1-based index of the first match among the first n entries, never reading past
// the list. A miss gives -1 and stores code 70 only when no code is stored yet.
TEST(InitPipe, JfindStoresOnlyWhileNoCodeIsStored) {
  Harness h;
  NetworkFixture net(2);
  const int32_t p = net.pipe(1);
  h.build(net);
  h.rec.CPT.CURRENT = p;
  Fvec<int32_t> list(3);
  list(1) = 5;
  list(2) = 9;
  list(3) = 9;
  status::clear();
  EXPECT_EQ(JFIND(list, 9, 3, h.rec.GLB, h.rec.CPT), 2) << "the first match";
  // With n = 1 only list(1) = 5 is searched, so 9 is not found.
  EXPECT_EQ(JFIND(list, 9, 1, h.rec.GLB, h.rec.CPT), -1) << "only n entries searched";
  EXPECT_EQ(status::code(), 70);
  status::clear();
  status::raise(3);
  // n = 0 returns -1 at once, and the earlier code 3 is kept.
  EXPECT_EQ(JFIND(list, 5, 0, h.rec.GLB, h.rec.CPT), -1) << "n < 1";
  EXPECT_EQ(status::code(), 3) << "the first error stays";
  // n = 10 exceeds the list of 3, and the search still finds 9 at index 2.
  EXPECT_EQ(JFIND(list, 9, 10, h.rec.GLB, h.rec.CPT), 2) << "never beyond the list";
  status::clear();
}

// Every BD entry is preset to 8.0, so any row that was written stands out. Only OWNER, DX and
// DVLDP may differ in the left column.
TEST(SetEndBoundary, StampsOwnerLengthAndClearsRow26) {
  Harness h;
  NetworkFixture net(2);
  const int32_t p = net.pipe(3);
  net.override(p, [](CPTEL_T& c) {
    c.CELLS(1).DX = 1.5;
    c.CELLS(3).DX = 3.5;
  });
  h.build(net);
  h.rec.CPT.CURRENT = p;
  ASSERT_EQ(h.rec.GEN.BD.allocate(END_STATE_ROWS, 2), 0);
  h.rec.GEN.BD.fill(8.0);
  END_STATE left = end_state_column(h.rec.GEN, 1);
  END_STATE right = end_state_column(h.rec.GEN, 2);
  SET_END_BOUNDARY(left, right, 1, 3, 0, 0, h.comp(p), h.rec.CPT);
  EXPECT_EQ(left(bd_row::OWNER), p);
  EXPECT_EQ(left(bd_row::DX), 1.5);
  EXPECT_EQ(right(bd_row::DX), 3.5);
  EXPECT_EQ(left(bd_row::DVLDP), 0.0);
  EXPECT_EQ(right(bd_row::DVLDP), 0.0);
  int changed = 0;
  for (int32_t r = 1; r <= END_STATE_ROWS; ++r) changed += left(r) != 8.0 ? 1 : 0;
  EXPECT_EQ(changed, 3) << "no other row changes";
  // The same record twice (a tee's side record): left first, so the last cell's length.
  SET_END_BOUNDARY(left, left, 1, 3, 0, 0, h.comp(p), h.rec.CPT);
  EXPECT_EQ(left(bd_row::DX), 3.5);
}

// A nonzero flash address fails the whole pass with MODEL_DEFINITION before any junction column,
// cell or component initialiser is touched.
TEST(InitCellProps, HostFlashAddressIsRefusedBeforeAnyCell) {
  Harness h;
  TwoPipes t(2);
  h.build(t.net);
  h.messages.network().flash = 0x1234;
  const CPTCELL_T before = h.comp(t.a).CELLS(1);
  EXPECT_EQ(h.icomp(false), status::MODEL_DEFINITION);
  EXPECT_TRUE(h.reported(" *ICOMP*HOST FLASH PROCEDURE NOT SUPPORTED"));
  EXPECT_EQ(h.comp(t.a).CELLS(1).WA, before.WA);
  EXPECT_EQ(h.comp(t.a).JCOL(1), 0);
  EXPECT_EQ(h.inits.calls.size(), 0u);
  // The property routine itself never takes the empty flash call either.
  h.messages.network().flash = 0;
  h.rec.CPT.CURRENT = t.a;
  components::InitContext cx = h.context(false);
  cx.HOST_FLASH_ADDRESS = 0x1234;
  status::clear();
  INIT_CELL_PROPS(h.comp(t.a).NCELL, cx);
  EXPECT_EQ(status::code(), status::MODEL_DEFINITION);
  EXPECT_EQ(h.props.cells_calls, 0);
  EXPECT_EQ(h.comp(t.a).CELLS(1).ROM, before.ROM);
  status::clear();
}

}  // namespace
}  // namespace vtd::components
