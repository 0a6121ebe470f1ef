// End geometry of the built network: the main line and side face of a tee or separator,
// and the junction words every pass fills for a component (junction index, row of the
// stacked junction right-hand sides, orientation sign) read on both sides of each junction.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "branch_network.h"
#include "components/end_geometry.h"
#include "end_state.h"

namespace vtd::components {
namespace {

using test_branch::Built;
using test_branch::End;
using test_branch::NetworkFixture;

/// System 1: FILL - A(3) - T.left; T.side - B(2) - BREAK; T.right - C.right, C(2) turned
/// round with its left end on a BREAK (two right ends meet). System 2: FILL - D(2) - E(2) -
/// BREAK, whose one junction follows system 1's rows.
struct TwoSystems {
  explicit TwoSystems(const char* type, int32_t nphase) : net(nphase) {
    const int32_t fill_code = nphase == 3 ? -8 : -2;
    f1 = net.fill(fill_code);
    k1 = net.brk();
    k2 = net.brk();
    a = net.pipe(3);
    t = std::string(type) == "TEE  " ? net.tee() : net.separ();
    b = net.pipe(2);
    c = net.pipe(2);
    net.join(f1, End::RIGHT, a, End::LEFT);
    net.join(a, End::RIGHT, t, End::LEFT);
    net.join(t, End::SIDE, b, End::LEFT);
    net.join(b, End::RIGHT, k1, End::LEFT);
    net.join(t, End::RIGHT, c, End::RIGHT);
    net.join(c, End::LEFT, k2, End::LEFT);
    net.new_system();
    f2 = net.fill(fill_code);
    k3 = net.brk();
    d = net.pipe(2);
    e = net.pipe(2);
    net.join(f2, End::RIGHT, d, End::LEFT);
    net.join(d, End::RIGHT, e, End::LEFT);
    net.join(e, End::RIGHT, k3, End::LEFT);
  }
  NetworkFixture net;
  int32_t f1 = 0, k1 = 0, k2 = 0, a = 0, t = 0, b = 0, c = 0, f2 = 0, k3 = 0, d = 0, e = 0;
};

/// The junction words of one component as a pass sees them.
struct Words {
  int32_t system = 0;
  int32_t jidx[3] = {};
  int32_t irow[3] = {};
  double sgn[3] = {};
};

/// Fills the junction words of every non-boundary component at its place in the solution
/// order, as the passes do; indexed by component number.
std::vector<Words> junction_words(Built& built) {
  INSTANCE_RECORD& rec = built.rec;
  GEN_T& gen = rec.GEN;
  CURCOMP_T& cur = rec.CURCOMP;
  std::vector<Words> out(static_cast<std::size_t>(rec.GLB.NCOMP) + 1);
  for (int32_t s = 1; s <= rec.GLB.NSYS; ++s) {
    cur.ISYS() = s;
    const int32_t non_boundary = gen.SYSIOU(s + 1) - gen.SYSIOU(s);
    for (int32_t k = 1; k <= non_boundary; ++k) {
      const int32_t n = gen.ORDER(gen.SYSFIRST(s) + k - 1);
      const CPTEL_T& comp = rec.CPT.CPTEL(n);
      cur.ICSYS() = k;
      set_junction_words(cur, gen, comp, end_state_column(gen, comp.JCOL(1)), end_state_column(gen, comp.JCOL(2)),
                         end_flag(comp, 1), end_flag(comp, 2));
      Words& w = out[static_cast<std::size_t>(n)];
      w.system = s;
      w.jidx[0] = cur.JIDXL(), w.jidx[1] = cur.JIDXR(), w.jidx[2] = cur.JIDXS();
      w.irow[0] = cur.IROWL(), w.irow[1] = cur.IROWR(), w.irow[2] = cur.IROWS();
      w.sgn[0] = cur.SGNL(), w.sgn[1] = cur.SGNR(), w.sgn[2] = cur.SGNS();
    }
  }
  return out;
}

TEST(EndGeometry, MainLineAndSideFaceOfTheBuiltComponents) {
  for (const char* type : {"TEE  ", "SEPAR"}) {
    SCOPED_TRACE(type);
    TwoSystems n(type, 2);
    Built built(n.net);
    ASSERT_EQ(built.icomp(), 0);
    // The main line's right end face is the face the right end record was written from:
    // its flow area is the record's.
    const std::pair<int32_t, int32_t> lines[] = {{n.a, 3}, {n.t, 1}, {n.b, 2}, {n.c, 2}};
    for (const auto& [k, cells] : lines) {
      const CPTEL_T& comp = built.comp(k);
      EXPECT_EQ(main_cells(comp), cells) << "component " << k;
      EXPECT_EQ(comp.FACES(main_cells(comp) + 1).FA, built.column(comp.JCOL(2))(bd_row::FA)) << "component " << k;
    }
    const CPTEL_T& t = built.comp(n.t);
    // The side face leaves the junction cell of the main line and is the last face: the
    // side end, whose state the side end record carries.
    EXPECT_GE(t.JCELL3(), 1);
    EXPECT_LE(t.JCELL3(), main_cells(t));
    EXPECT_EQ(side_face(t), main_cells(t) + 2);
    EXPECT_EQ(side_face(t), t.FACES.size());
  }
}

TEST(EndGeometry, BothSidesOfAJunctionAddressOneRow) {
  for (const char* type : {"TEE  ", "SEPAR"})
    for (const int32_t nphase : {2, 3}) {
      SCOPED_TRACE(std::string(type) + (nphase == 3 ? " three-phase" : " two-phase"));
      TwoSystems n(type, nphase);
      Built built(n.net);
      ASSERT_EQ(built.icomp(), 0);
      const std::vector<Words> w = junction_words(built);
      const GEN_T& gen = built.rec.GEN;
      ASSERT_EQ(w[n.a].system, 1);
      ASSERT_EQ(w[n.d].system, 2);

      // End slots: 0 left, 1 right, 2 side.
      struct Meeting {
        const char* what;
        int32_t comp1, end1, comp2, end2;
        bool alike;  ///< two left or two right ends: the components see the junction turned round
      };
      const Meeting meetings[] = {
          {"pipe into the tee's left end", n.a, 1, n.t, 0, false},
          {"tee side into a pipe's left end", n.t, 2, n.b, 0, false},
          {"tee right end on a turned pipe's right end", n.t, 1, n.c, 1, true},
          {"second system's pipe into pipe", n.d, 1, n.e, 0, false},
      };
      for (const Meeting& m : meetings) {
        SCOPED_TRACE(m.what);
        const Words& p = w[m.comp1];
        const Words& q = w[m.comp2];
        EXPECT_NE(p.jidx[m.end1], 0);
        EXPECT_EQ(p.jidx[m.end1], q.jidx[m.end2]);
        EXPECT_EQ(p.irow[m.end1], q.irow[m.end2]);
        const int32_t offset = p.system == 1 ? 0 : gen.SYSNJ(1);
        EXPECT_EQ(p.irow[m.end1], p.jidx[m.end1] + offset);
        EXPECT_LE(p.jidx[m.end1], gen.SYSNJ(p.system));
        // Alike ends: the one that does not own the junction takes it with sign -1; else
        // both take it as it is.
        EXPECT_EQ(p.sgn[m.end1] * q.sgn[m.end2], m.alike ? -1.0 : 1.0);
      }
      // The three junctions of system 1 are three different rows.
      EXPECT_EQ(gen.SYSNJ(1), 3);
      EXPECT_NE(w[n.t].jidx[0], w[n.t].jidx[1]);
      EXPECT_NE(w[n.t].jidx[0], w[n.t].jidx[2]);
      EXPECT_NE(w[n.t].jidx[1], w[n.t].jidx[2]);

      // Ends on a FILL or BREAK have no junction variable; a pipe has no side end.
      const std::pair<int32_t, int32_t> open_ends[] = {{n.a, 0}, {n.b, 1}, {n.c, 0}, {n.d, 0}, {n.e, 1},
                                                       {n.a, 2}, {n.d, 2}};
      for (const auto& [comp, end] : open_ends) {
        EXPECT_EQ(w[comp].jidx[end], 0) << "component " << comp << " end " << end;
        EXPECT_EQ(w[comp].sgn[end], 1.0) << "component " << comp << " end " << end;
      }
    }
}

}  // namespace
}  // namespace vtd::components
