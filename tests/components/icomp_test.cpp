// The component initialisation driver: junction checks, junction list and signs, the two
// passes with their dispatch, the renumbering, and the runs of a later call and a restart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "components/icomp.h"
#include "end_state.h"
#include "harness.h"

namespace vtd::components {
namespace {

using test::End;
using test::Harness;
using test::NetworkFixture;

/// FILL(1) - A(2 cells) - B(2 cells) - BREAK, in that numbering.
NetworkFixture fill_a_b_break(int32_t* a = nullptr, int32_t* b = nullptr) {
  NetworkFixture net(2);
  const int32_t f = net.fill(-2);
  const int32_t pa = net.pipe(2);
  const int32_t pb = net.pipe(2);
  const int32_t k = net.brk();
  net.chain({f, pa, pb, k});
  if (a) *a = pa;
  if (b) *b = pb;
  return net;
}

TEST(Icomp, JunctionErrors) {
  struct Case {
    std::function<void(INSTANCE_RECORD&)> change;
    int32_t code;
    std::string text;
    const char* why;
  };
  const Case cases[] = {
      {[](INSTANCE_RECORD& r) { r.HOST_OPTIONS.NJUNROW += 1; }, 64, " *ICOMP*JUNCTION COUNT ERROR",
       "row count disagrees with the next free row"},
      {[](INSTANCE_RECORD& r) {
         r.HOST_OPTIONS.NJUNROW += 1;
         r.GEN.JUN(1, 1) = 99;  // would also fail 65: the count is looked at first
       },
       64, " *ICOMP*JUNCTION COUNT ERROR", "64 before anything else"},
      {[](INSTANCE_RECORD& r) { r.GEN.JUN(1, 3) = 1; }, 65, " *ICOMP*INCONSISTENT JUNCTION NUMBERS",
       "a junction number in three rows"},
      {[](INSTANCE_RECORD& r) { r.GEN.JUN(1, 1) = 99; }, 65, " *ICOMP*INCONSISTENT JUNCTION NUMBERS",
       "a junction number in one row"},
      {[](INSTANCE_RECORD& r) {
         // Both rows of junction 2 made rows of component A.
         r.GEN.JUN(2, 4) = r.GEN.JUN(2, 3);
       },
       65, " *ICOMP*INCONSISTENT JUNCTION NUMBERS", "a junction joining a component to itself"},
      {[](INSTANCE_RECORD& r) {
         r.GLB.NJUN = 0;
         r.HOST_OPTIONS.NJUNROW = 1;
       },
       66, " *ICOMP*JUNCTION NUMBERS WRONG", "an empty junction table"},
      {[](INSTANCE_RECORD& r) {
         r.GLB.NSYS = 2;  // words for one system only
       },
       64, " *ICOMP*JUNCTION COUNT ERROR", "more systems than per-system words"},
      {[](INSTANCE_RECORD& r) { r.GEN.SYSIOU(2) = 2; }, 64, " *ICOMP*JUNCTION COUNT ERROR",
       "a pipe's GEN.IOU column outside its system's range"},
      {[](INSTANCE_RECORD& r) { r.GEN.SYSIOU(2) = 9; }, 64, " *ICOMP*JUNCTION COUNT ERROR",
       "a system's columns beyond GEN.IOU"},
      {[](INSTANCE_RECORD& r) { r.GEN.ORDER(2) = 7; }, 64, " *ICOMP*JUNCTION COUNT ERROR",
       "a component number beyond the network"},
      {[](INSTANCE_RECORD& r) { r.GLB.NUNK = 0; }, 64, " *ICOMP*JUNCTION COUNT ERROR",
       "more junction equations than the junction systems hold"},
      {[](INSTANCE_RECORD& r) { r.GLB.NJUN = 4; r.HOST_OPTIONS.NJUNROW = 9; }, 64, " *ICOMP*JUNCTION COUNT ERROR",
       "a junction count beyond the junction arrays"},
  };
  for (const Case& c : cases) {
    Harness h;
    h.build(fill_a_b_break());
    c.change(h.rec);
    EXPECT_EQ(h.icomp(false), c.code) << c.why;
    EXPECT_TRUE(h.reported(c.text)) << c.why;
    EXPECT_EQ(h.messages.count_containing("*ICOMP*"), 1) << c.why << ": one message";
  }
}

TEST(Icomp, ChecksNameOnlyComponentsOfTheNetwork) {
  // The junction checks run before any component is selected: an index left at 0 or
  // beyond the network names no record (and record 0 is never read).
  for (const int32_t current : {0, -3, 5, 99}) {
    Harness h;
    h.build(fill_a_b_break());
    h.rec.CPT.CURRENT = current;
    h.rec.GEN.JUN(1, 1) = 99;
    EXPECT_EQ(h.icomp(false), 65) << current;
    h.rec.CPT.CURRENT = current;
    h.rec.GLB.NJUN = 0;
    h.rec.HOST_OPTIONS.NJUNROW = 1;
    EXPECT_EQ(h.icomp(false), 66) << current;
  }
  Harness h;
  h.build(fill_a_b_break());
  h.rec.GLB.NCOMP = 0;  // 64 names the first record only when there is one
  h.rec.HOST_OPTIONS.NJUNROW = 0;
  EXPECT_EQ(h.icomp(false), 64);
}

TEST(Icomp, FirstErrorWins) {
  Harness h;
  h.build(fill_a_b_break());
  h.rec.HOST_OPTIONS.NJUNROW = 0;
  status::clear();
  status::raise(3);
  ICOMP_HOST(h.rec.HOST_OPTIONS, h.rec.CURCOMP, h.rec.GLB, h.rec.GEN, h.rec.TAB, h.rec.CPT, false, h.props,
             h.inits);
  EXPECT_EQ(status::code(), 3);
  status::clear();
}

TEST(Icomp, ExchangedJunctionNumbersPassTheChecks) {
  // The FILL's and the BREAK's junctions exchanged: every number still occurs twice, so
  // the table passes; only the count of distinct numbers is compared with NJUN.
  Harness h;
  h.build(fill_a_b_break());
  std::swap(h.rec.GEN.JUN(1, 1), h.rec.GEN.JUN(1, 6));
  h.inits.boundaries_publish = false;
  EXPECT_EQ(h.icomp(true), 0);
  for (int32_t j = 1; j <= 3; ++j) EXPECT_EQ(h.rec.GEN.JSEQ(j), j);
}

TEST(Icomp, ALaterCallKeepsEveryJunctionsColumnWhateverOrderTheTableListsThem) {
  // A later call (a new window) checks a table the host built again, and the FILL and the
  // BREAK look their columns up again, while the pipes keep the columns the first call
  // gave them. Listed in another order, the same junctions must keep their columns: a
  // list in the order of first mention moved the BREAK's junction into the column of the
  // junction between the pipes, and the BREAK then published its fluid into the record
  // the pipes take their inflow across that junction from.
  int32_t a = 0, b = 0;
  Harness h;
  h.build(fill_a_b_break(&a, &b));
  ASSERT_EQ(h.icomp(false), 0);
  const Fvec<int32_t> before = h.rec.GEN.JSEQ;
  Fmat<int32_t>& jun = h.rec.GEN.JUN;
  const int32_t rows = 2 * h.rec.GLB.NJUN;
  for (int32_t k = 1; k <= rows / 2; ++k)  // the table's rows in reverse order
    for (int32_t i = 1; i <= jun.rows(); ++i) std::swap(jun(i, k), jun(i, rows + 1 - k));
  ASSERT_EQ(h.icomp(true), 0);
  for (int32_t j = 1; j <= h.rec.GLB.NJUN; ++j) EXPECT_EQ(h.rec.GEN.JSEQ(j), before(j));
  for (const int32_t n : {a, b}) {
    EXPECT_EQ(h.rec.GEN.JSEQ(h.comp(n).JCOL(1)), h.comp(n).JUNL);
    EXPECT_EQ(h.rec.GEN.JSEQ(h.comp(n).JCOL(2)), h.comp(n).JUNR);
  }
}

TEST(Icomp, SignsFollowTheEndsThatMeet) {
  struct Case {
    End a_end, b_end;
    double sign;
  };
  const Case cases[] = {{End::RIGHT, End::LEFT, 1.0}, {End::LEFT, End::LEFT, -1.0}, {End::RIGHT, End::RIGHT, -1.0}};
  for (const Case& c : cases) {
    NetworkFixture net(2);
    const int32_t a = net.pipe(1);
    const int32_t b = net.pipe(1);
    const int32_t f = net.fill(-2);
    const int32_t k = net.brk();
    const int32_t shared = net.join(a, c.a_end, b, c.b_end);
    net.join(f, End::RIGHT, a, c.a_end == End::LEFT ? End::RIGHT : End::LEFT);
    net.join(b, c.b_end == End::LEFT ? End::RIGHT : End::LEFT, k, End::LEFT);
    Harness h;
    h.build(net);
    h.inits.boundaries_publish = false;
    EXPECT_EQ(h.icomp(true), 0);
    int32_t col = 0;
    for (int32_t j = 1; j <= 3; ++j) col = h.rec.GEN.JSEQ(j) == shared ? j : col;
    EXPECT_EQ(h.rec.GEN.VSI(col), c.sign);
  }
}

TEST(Icomp, PassesVisitEveryComponentInOrderAndStopAtAnUnknownType) {
  NetworkFixture net(2);
  const int32_t f = net.fill(-2);
  const int32_t p = net.pipe(2);
  const int32_t w = net.other("WIDGT", 1);
  const int32_t k = net.brk();
  net.chain({f, p, w, k});
  Harness h;
  h.build(net);
  EXPECT_EQ(h.icomp(false), 14);
  EXPECT_TRUE(h.reported(" *ICOMP*UNRECOGNIZED COMPONENT"));
  EXPECT_EQ(h.comp(p).JCOL(1), 1) << "the pipe before it was initialised";
  EXPECT_EQ(h.rec.CPT.CURRENT, w);
  EXPECT_EQ(h.rec.GLB.ROUTINE_CODE, 23);
  EXPECT_EQ(h.inits.calls.size(), 0u) << "the boundaries come after it";

  // Exact type names: "Pipe " or "PIPE" padded with a NUL is no pipe.
  for (const char* name : {"pipe ", "PIPE\0"}) {
    NetworkFixture n2(2);
    const int32_t f2 = n2.fill(-2);
    const int32_t q = n2.pipe(1);
    const int32_t k2 = n2.brk();
    n2.chain({f2, q, k2});
    Harness h2;
    h2.build(n2);
    std::memcpy(h2.comp(q).CTYPE.c, name, 5);
    EXPECT_EQ(h2.icomp(false), 14) << name;
  }
}

TEST(Icomp, DispatchByTypeAndInputDone) {
  NetworkFixture net(2);
  const int32_t f = net.fill(-2);
  const int32_t t = net.tee();
  const int32_t s = net.separ();
  const int32_t v = net.other("VALVE", 1);
  const int32_t k = net.brk();
  const int32_t k2 = net.brk();
  const int32_t k3 = net.brk();
  net.chain({f, t, s, v, k});
  net.join(t, End::SIDE, k2, End::LEFT);
  net.join(s, End::SIDE, k3, End::LEFT);
  for (const bool done : {false, true}) {
    Harness h;
    h.build(net);
    h.inits.boundaries_publish = false;
    EXPECT_EQ(h.icomp(done), 0);
    std::vector<std::string> seen;
    for (const auto& c : h.inits.calls) seen.push_back(c.routine + " " + std::to_string(c.component) + " " +
                                                      std::to_string(static_cast<int32_t>(c.pass)) + " " + std::to_string(c.position));
    const std::vector<std::string> built = {
        "INIT_TEE 2 1 1", "INIT_SEPAR 3 1 2", "IVLVE 4 1 3", "IFILL 1 1 4", "IBRK 5 1 5", "IBRK 6 1 6", "IBRK 7 1 7",
        "INIT_TEE 2 2 1", "INIT_SEPAR 3 2 2", "IVLVE 4 2 3", "IFILL 1 2 4", "IBRK 5 2 5", "IBRK 6 2 6", "IBRK 7 2 7"};
    const std::vector<std::string> later = {"IFILL 1 1 4", "IBRK 5 1 5", "IBRK 6 1 6", "IBRK 7 1 7",
                                            "IFILL 1 2 4", "IBRK 5 2 5", "IBRK 6 2 6", "IBRK 7 2 7"};
    EXPECT_EQ(seen, done ? later : built);
    EXPECT_EQ(h.rec.CURCOMP.ISYS(), 1);
  }
}

TEST(Renumbering, SystemsOfPipesAndBoundaries) {
  // FILL - PIPE - BREAK: no junction equation.
  {
    NetworkFixture net(2);
    const int32_t f = net.fill(-2);
    const int32_t p = net.pipe(3);
    const int32_t k = net.brk();
    net.chain({f, p, k});
    Harness h;
    h.build(net);
    EXPECT_EQ(h.icomp(false), 0);
    EXPECT_EQ(h.rec.GEN.SYSNJ(1), 0);
    for (int32_t row = 1; row <= 3; ++row) EXPECT_EQ(h.rec.GEN.IOU(row, 1), 0);
    EXPECT_EQ(h.comp(p).IENDP(1), 0);
    EXPECT_EQ(h.comp(p).IENDP(2), 2);
  }
  // FILL - A - B - BREAK: A (0, 1, 0), B (1, 0, 0), VSI +1; left to left -1.
  for (const bool left_to_left : {false, true}) {
    NetworkFixture net(2);
    const int32_t f = net.fill(-2);
    const int32_t a = net.pipe(2);
    const int32_t b = net.pipe(2);
    const int32_t k = net.brk();
    if (left_to_left) {
      net.join(f, End::RIGHT, a, End::RIGHT);
      net.join(a, End::LEFT, b, End::LEFT);
      net.join(b, End::RIGHT, k, End::LEFT);
    } else {
      net.chain({f, a, b, k});
    }
    Harness h;
    h.build(net);
    EXPECT_EQ(h.icomp(false), 0);
    const int32_t a_row = left_to_left ? 1 : 2;
    for (int32_t row = 1; row <= 3; ++row) {
      EXPECT_EQ(h.rec.GEN.IOU(row, 1), row == a_row ? 1 : 0) << "A row " << row;
      EXPECT_EQ(h.rec.GEN.IOU(row, 2), row == 1 ? 1 : 0) << "B row " << row;
    }
    EXPECT_EQ(h.rec.GEN.SYSNJ(1), 1);
    EXPECT_EQ(h.rec.GEN.VSI(h.comp(b).JCOL(1)), left_to_left ? -1.0 : 1.0);
  }
}

TEST(Renumbering, TeeSideEnds) {
  // Columns: a TEE whose side meets a pipe's left end, that pipe, and a second TEE whose
  // side meets only another side end.
  GEN_T gen;
  gen.SYSIOU.allocate(2);
  gen.SYSNJ.allocate(1);
  gen.SYSIOU(1) = 1;
  gen.SYSIOU(2) = 5;
  gen.IOU.allocate(3, 4);
  const int32_t cols[4][3] = {{0, 40, 30}, {30, 0, 0}, {40, 0, 77}, {0, 0, 77}};
  int32_t c = 0;
  for (const auto& col : cols) {
    ++c;
    int32_t r = 0;
    for (const int32_t v : col) gen.IOU(++r, c) = v;
  }
  JUNCTION_RENUMBER(gen, 1);
  EXPECT_EQ(gen.SYSNJ(1), 2);
  const int32_t want[4][3] = {{0, 1, 2}, {2, 0, 0}, {1, 0, 0}, {0, 0, 0}};
  c = 0;
  for (const auto& col : want) {
    ++c;
    int32_t r = 0;
    for (const int32_t v : col) EXPECT_EQ(gen.IOU(++r, c), v) << "row " << r << ", column " << c;
  }
  // Equation indices map onto themselves.
  JUNCTION_RENUMBER(gen, 1);
  c = 0;
  for (const auto& col : want) {
    ++c;
    int32_t r = 0;
    for (const int32_t v : col) EXPECT_EQ(gen.IOU(++r, c), v);
  }
  // An empty range.
  gen.SYSIOU(2) = 1;
  JUNCTION_RENUMBER(gen, 1);
  EXPECT_EQ(gen.SYSNJ(1), 0);
}

TEST(Renumbering, TwoSystems) {
  NetworkFixture net(2);
  const int32_t f1 = net.fill(-2);
  const int32_t a = net.pipe(1);
  const int32_t b = net.pipe(1);
  const int32_t k1 = net.brk();
  net.chain({f1, a, b, k1});
  net.new_system();
  const int32_t f2 = net.fill(-2);
  const int32_t c = net.pipe(1);
  const int32_t d = net.pipe(1);
  const int32_t e = net.pipe(1);
  const int32_t k2 = net.brk();
  net.chain({f2, c, d, e, k2});
  Harness h;
  h.build(net);
  EXPECT_EQ(h.icomp(false), 0);
  EXPECT_EQ(h.rec.GEN.SYSNJ(1), 1);
  EXPECT_EQ(h.rec.GEN.SYSNJ(2), 2);
  // System 2's columns 3..5 numbered from 1 again.
  EXPECT_EQ(h.rec.GEN.IOU(2, 3), 1);
  EXPECT_EQ(h.rec.GEN.IOU(1, 4), 1);
  EXPECT_EQ(h.rec.GEN.IOU(2, 4), 2);
  EXPECT_EQ(h.rec.GEN.IOU(1, 5), 2);
  EXPECT_EQ(h.rec.CURCOMP.ISYS(), 2);
  EXPECT_EQ(h.comp(e).IENDP(1), -1);
}

TEST(Icomp, LaterCallAndRestartChangeNothing) {
  int32_t a = 0, b = 0;
  Harness h;
  h.build(fill_a_b_break(&a, &b));
  ASSERT_EQ(h.icomp(false), 0);
  const GEN_T before = h.rec.GEN;
  const CPTEL_T cells_a = h.comp(a);
  h.inits.calls.clear();

  // A later call: the checks again (same result), only FILL and BREAK initialised.
  ASSERT_EQ(h.icomp(true), 0);
  EXPECT_EQ(h.inits.count("IFILL") + h.inits.count("IBRK"), static_cast<int>(h.inits.calls.size()));
  EXPECT_EQ(h.inits.calls.size(), 4u);
  auto same_ints = [](const auto& x, const auto& y) {
    return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin());
  };
  EXPECT_TRUE(same_ints(h.rec.GEN.JSEQ, before.JSEQ));
  EXPECT_TRUE(same_ints(h.rec.GEN.VSI, before.VSI));
  EXPECT_TRUE(same_ints(h.rec.GEN.SYSNJ, before.SYSNJ));
  EXPECT_EQ(0, std::memcmp(h.rec.GEN.IOU.data(), before.IOU.data(), 3 * 2 * sizeof(int32_t)));
  EXPECT_EQ(h.comp(a).CELLS(2).ROM, cells_a.CELLS(2).ROM);
  EXPECT_EQ(h.comp(a).FACES(3).VLT(1), cells_a.FACES(3).VLT(1));

  // A restart with a corrupted junction table runs no check and keeps the list.
  h.rec.GEN.JUN(1, 1) = 99;
  h.rec.HOST_OPTIONS.NJUNROW = 0;
  h.rec.GEN.JSEQ(1) = 42;
  h.rec.GLB.RESTART_COUNT = 1;
  h.inits.calls.clear();
  h.inits.boundaries_publish = false;
  EXPECT_EQ(h.icomp(true), 0);
  EXPECT_EQ(h.rec.GEN.JSEQ(1), 42);
  EXPECT_TRUE(same_ints(h.rec.GEN.SYSNJ, before.SYSNJ));
  EXPECT_EQ(h.inits.calls.size(), 4u);
}

}  // namespace
}  // namespace vtd::components
