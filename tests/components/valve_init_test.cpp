// Valve initialisation: end codes and columns, the state it leaves, the valve location
// table, and the refusal of unusable valve tables.
#include <gtest/gtest.h>

#include <string>

#include "base/control_storage.h"
#include "branch_network.h"
#include "end_state.h"

namespace vtd::components {
namespace {

using test_branch::Built;
using test_branch::End;
using test_branch::NetworkFixture;

/// Where the BREAKs sit around a valve of two cells.
enum class Around { PIPES, RIGHT_BREAK, LEFT_BREAK };

/// PIPES: FILL - A - V - B - BREAK. RIGHT_BREAK: FILL - A - V - BREAK. LEFT_BREAK:
/// BREAK - V - A - BREAK. The valve is the second non-boundary component in PIPES and
/// RIGHT_BREAK, the first in LEFT_BREAK.
struct ValveLine {
  // LEFT_BREAK joins the valve's left end straight to a BREAK's left end and returns early, which
  // leaves b at 0. The other layouts put a FILL first, whose argument differs for three phases,
  // and chain left to right, so the valve follows pipe A in solution order.
  ValveLine(Around around, int32_t ivloc, int32_t nphase = 2) : net(nphase) {
    if (around == Around::LEFT_BREAK) {
      const int32_t k1 = net.brk();
      const int32_t k2 = net.brk();
      v = net.valve(2, ivloc);
      a = net.pipe(2);
      net.join(k1, End::LEFT, v, End::LEFT);
      net.chain({v, a, k2});
      return;
    }
    const int32_t f = net.fill(nphase == 3 ? -8 : -2);
    const int32_t k = net.brk();
    a = net.pipe(2);
    v = net.valve(2, ivloc);
    if (around == Around::PIPES) {
      b = net.pipe(2);
      net.chain({f, a, v, b, k});
    } else {
      net.chain({f, a, v, k});
    }
  }
  NetworkFixture net;
  int32_t v = 0, a = 0, b = 0;
};

// The two-cell valve has faces 1 to 3. Interior face 2 is always accepted, an end face only when a
// BREAK lies beyond it, and faces 0 or 4 are refused even beside a BREAK; every refusal gives code
// 71 together with its message.
TEST(Ivlve, ValveLocation) {
  struct Case {
    Around around;
    int32_t ivloc;
    int32_t code;
    const char* what;
  };
  const Case cases[] = {
      {Around::PIPES, 1, 71, "left end face next to a pipe"},
      {Around::PIPES, 2, 0, "interior face"},
      {Around::PIPES, 3, 71, "right end face next to a pipe"},
      {Around::RIGHT_BREAK, 3, 0, "right end face next to a BREAK"},
      {Around::RIGHT_BREAK, 1, 71, "left end face next to a pipe"},
      {Around::RIGHT_BREAK, 4, 71, "beyond the faces, next to a BREAK"},
      {Around::LEFT_BREAK, 1, 0, "left end face next to a BREAK"},
      {Around::LEFT_BREAK, 0, 71, "before the faces, next to a BREAK"},
      {Around::LEFT_BREAK, 3, 71, "right end face next to a pipe"},
  };
  for (const Case& c : cases) {
    ValveLine line(c.around, c.ivloc);
    Built b(line.net);
    EXPECT_EQ(b.icomp(), c.code) << c.what;
    EXPECT_EQ(b.reported("IVLVE : INVALID VALVE LOCATION"), c.code == 71) << c.what;
    // The check comes after all of the first pass: the cells are initialised either way.
    for (const CPTCELL_T& cell : b.comp(line.v).CELLS) EXPECT_EQ(cell.HLV(2), 1.0e7) << c.what;
  }
}

TEST(Ivlve, EndCodesAndTheStateLeft) {
  for (const int32_t nphase : {2, 3}) {
    {
      ValveLine line(Around::PIPES, 2, nphase);
      // The ALPST of 0.4 is expected back as the old-level void fraction, and the fluxes seeded at
      // 5 show that the initialisation clears them.
      line.net.override(line.v, [](CPTEL_T& c) {
        for (CPTCELL_T& cell : c.CELLS) cell.ALPST = 0.4;
        c.FLXEV(1) = c.FLXEL(3) = 5.0;
      });
      Built b(line.net);
      ASSERT_EQ(b.icomp(), 0);
      CPTEL_T& v = b.comp(line.v);
      // End codes are -1 for an earlier pipe, 1 for a later one and 2 for a BREAK.
      EXPECT_EQ(v.IENDP(1), -1);
      EXPECT_EQ(v.IENDP(2), 1);
      // Columns A, V, B: V's entries renumbered (1, 2), no side entry.
      EXPECT_EQ(b.iou(1, 2), 1);
      EXPECT_EQ(b.iou(2, 2), 2);
      EXPECT_EQ(b.iou(3, 2), 0);
      for (const CPTCELL_T& cell : v.CELLS) {
        EXPECT_EQ(cell.ALP(1), 0.4);
        EXPECT_EQ(cell.HLV(2), 1.0e7);
      }
      EXPECT_EQ(v.FLXEV(1), 0.0);
      EXPECT_EQ(v.FLXEL(3), 0.0);
      for (const CPTFACE_T& f : v.FACES) {
        // Every face, including the one past the last cell, carries cell 1's VOL/DX; this only
        // holds because the fixture's cells share that ratio.
        EXPECT_DOUBLE_EQ(f.FAC, v.CELLS(1).VOL / v.CELLS(1).DX);
        // Unlike a pipe's, the predictors are not seeded from the face velocities.
        EXPECT_EQ(f.VL(2), 1.0);
        EXPECT_EQ(f.VLT(1), 0.0);
        EXPECT_EQ(f.VVT(1), 0.0);
        EXPECT_EQ(f.VVT(2), 0.0);
        if (nphase == 3) {
          EXPECT_EQ(f.PHASE3->VWT(1), 0.0);
        }
      }
      // The left column is shared with the earlier pipe A: the valve stamps it last.
      const END_STATE left = b.column(v.JCOL(1));
      EXPECT_EQ(left(bd_row::OWNER), line.v);
      EXPECT_EQ(left(bd_row::DX), v.CELLS(1).DX);
      // B runs its second pass after the valve, so B ends up as owner of the right column.
      EXPECT_EQ(b.column(v.JCOL(2))(bd_row::OWNER), line.b);
    }
    {
      ValveLine line(Around::LEFT_BREAK, 1, nphase);
      Built b(line.net);
      ASSERT_EQ(b.icomp(), 0);
      EXPECT_EQ(b.comp(line.v).IENDP(1), 2);
      EXPECT_EQ(b.comp(line.v).IENDP(2), 1);
      // With a BREAK on the left, the valve is the first non-boundary component, so column 1 of
      // IOU has no left entry and its right entry is 1.
      EXPECT_EQ(b.iou(1, 1), 0);
      EXPECT_EQ(b.iou(2, 1), 1);
    }
  }
}

// Fills rows the same way as the lookup tests' helper, but into a table already inside the valve
// record; the counts NVLOTB, NVRFTB and NVLCTB are set separately.
void rows(XY_TABLE& t, std::initializer_list<std::pair<double, double>> xy) {
  int32_t k = 0;
  for (const auto& [x, y] : xy) {
    ++k;
    t.X(k) = x;
    t.Y(k) = y;
  }
}

TEST(Ivlve, ValveTablesChecked) {
  struct Case {
    void (*change)(CPTEL_T&);
    int32_t code;
    const char* message;
    const char* what;
  };
  // Each table has its own code: 80 for the first, 79 for the rate factor and 81 for the second. A
  // negative count is judged by its size, so -2 passes and -101 fails, and the last case shows the
  // first table is checked before the second.
  const Case cases[] = {
      {[](CPTEL_T&) {}, 0, "", "empty tables"},
      {[](CPTEL_T& c) {
         rows(c.VLOTB, {{0.0, 1.0}, {10.0, 0.0}});
         rows(c.VRFTB, {{-1.0, 1.0}, {1.0, 2.0}});
         rows(c.VLCTB, {{5.0, 0.0}, {1.0, 1.0}});
         c.NVLOTB = 2, c.NVRFTB = -2, c.NVLCTB = 2;
       },
       0, "", "usable tables; the second need not increase"},
      {[](CPTEL_T& c) {
         rows(c.VLOTB, {{0.0, 1.0}, {0.0, 0.0}});
         c.NVLOTB = 2;
       },
       80, "IVLVE : FIRST VALVE TABLE NOT USABLE", "first table with a repeated abscissa"},
      {[](CPTEL_T& c) { c.NVLOTB = -101; }, 80, "IVLVE : FIRST VALVE TABLE NOT USABLE", "first table of 101 rows"},
      {[](CPTEL_T& c) {
         rows(c.VRFTB, {{1.0, 1.0}, {0.5, 1.0}});
         c.NVRFTB = 2;
       },
       79, "IVLVE : RATE FACTOR TABLE NOT USABLE", "rate-factor table decreasing"},
      {[](CPTEL_T& c) { c.NVLCTB = 101; }, 81, "IVLVE : SECOND VALVE TABLE NOT USABLE", "second table of 101 rows"},
      {[](CPTEL_T& c) {
         c.NVLOTB = 101;
         c.NVLCTB = -101;
       },
       80, "IVLVE : FIRST VALVE TABLE NOT USABLE", "the first table is checked first"},
  };
  for (const Case& c : cases) {
    ValveLine line(Around::PIPES, 2);
    line.net.override(line.v, c.change);
    Built b(line.net);
    EXPECT_EQ(b.icomp(), c.code) << c.what;
    if (c.code == 0) continue;
    EXPECT_TRUE(b.reported(c.message)) << c.what;
    // A refused table stops the valve before its cells are set up, so HLV(2) stays 0. The location
    // refusal is different: it comes after the cells reach 1e7.
    for (const CPTCELL_T& cell : b.comp(line.v).CELLS) EXPECT_EQ(cell.HLV(2), 0.0) << c.what;
  }
}

TEST(Ivlve, RecordRefusals) {
  struct Case {
    void (*change)(CPTEL_T&);
    int32_t code;
    const char* message;
  };
  // Records of two cells with NCELL 3 do not match, 16 wall nodes exceed the limit of 15, a zero
  // DX leaves a face without a positive ratio, and an unknown right junction fails the junction
  // search with code 70.
  const Case cases[] = {
      {[](CPTEL_T& c) { c.NCELL = 3; }, 55, " *IVLVE*CELL COUNT DIFFERS FROM CELL RECORDS"},
      {[](CPTEL_T& c) { c.NWALL = 16; }, 55, " *IVLVE*MORE THAN 15 WALL NODES"},
      {[](CPTEL_T& c) { c.CELLS(2).DX = 0.0; }, 55, " *IVLVE*FACE WITHOUT POSITIVE VOLUME/LENGTH RATIO"},
      {[](CPTEL_T& c) { c.JUNR = 77; }, 70, "       *JFIND*JUNCTION PROBLEM"},
  };
  for (const Case& c : cases) {
    ValveLine line(Around::PIPES, 2);
    line.net.override(line.v, c.change);
    Built b(line.net);
    EXPECT_EQ(b.icomp(), c.code) << c.message;
    EXPECT_TRUE(b.reported(c.message)) << c.message;
  }
}

TEST(Ivlve, FixtureSignalVariables) {
  ValveLine line(Around::PIPES, 2);
  // Registers signal variables 7 and 12; the last two arguments become the PREVIOUS and CURRENT
  // words that are read back below.
  line.net.signal_variable(7, 0, 0.0, 0.0);
  line.net.signal_variable(12, 0, 1.0, 2.0);
  Built b(line.net);
  const GEN_T& gen = b.rec.GEN;
  EXPECT_EQ(interface::cntl::header(gen).NSV, 2);
  EXPECT_EQ(interface::cntl::validate(gen, interface::cntl::Reader::SIGNAL_VARIABLES), "");
  const auto first = interface::cntl::find_signal_var(gen, 12);
  ASSERT_TRUE(first.has_value());
  const auto sv = interface::cntl::entry(gen, *first);
  EXPECT_EQ(sv.word(interface::cntl::sv_word::PREVIOUS), 1.0);
  EXPECT_EQ(sv.word(interface::cntl::sv_word::CURRENT), 2.0);
  const CPTEL_T& v = b.comp(line.v);
  // IVLOC is the 2 given to ValveLine, and the full-open area and hydraulic diameter are those of
  // that face, face 2.
  EXPECT_EQ(v.IVLOC(), 2);
  EXPECT_EQ(v.IVTYPE(), 0);
  EXPECT_DOUBLE_EQ(v.AVFULL(), v.FACES(2).FA);
  EXPECT_EQ(v.HDFULL(), v.FACES(2).HD);
}

}  // namespace
}  // namespace vtd::components
