// One outer iteration through spy passes: the junction pressure solve of each system, the
// refusal of a singular or non-finite system, the FILL and BREAK boundaries, the choice of
// the pass, the junction geometry check and the end-state working copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "base/messages.h"
#include "solver/component_step.h"
#include "solver/solver_harness.h"

namespace vtd::solver {
namespace {

using test::End;
using test::NetworkFixture;
using test::PassCall;

// Each test case gets a fresh fixture whose harness holds the network record. build() loads a
// network and insists that its initialisation returned 0. outer() then runs a single OUTER on a
// work struct made from the harness. It keeps the two results the tests inspect afterwards,
// because the work struct is local and gone once outer() returns.
struct Outer : ::testing::Test {
  void build(const NetworkFixture& net) {
    h.build(net);
    ASSERT_EQ(h.initialised, 0);
  }
  /// One outer iteration with OITNO as HOUT leaves it before OUTER.
  void outer(int32_t oitno = 1) {
    // OITNO is written into the record before the work struct is made. Iteration 1 gives each
    // component a first pass before its main pass, while later iterations give main passes only,
    // as PassChosenBySweepIterationPhasesAndType checks.
    h.rec.GLB.OITNO = oitno;
    OUTER_WORK w = h.work();
    // The pivot allocator can be swapped per test. PivotsThatCannotBeHadGive84 installs one that
    // reports failure, to reach the status-84 path.
    w.ALLOCATE_PIVOTS = allocate;
    OUTER(w);
    abort_flag = w.ITER_ABORT_FLAG;
    // Whether IAOU holds pivots tells whether the dense solve of a system with more than one
    // unknown ran. A single unknown is solved by one division without them, and a sweep that gave
    // up solves nothing.
    pivots_allocated = w.IAOU.allocated();
  }
  // Counts the captured message lines containing the text, so a warning issued twice shows up as
  // 2, not as a pass.
  int warnings_containing(const std::string& text) const { return h.messages.count_containing(text); }

  test::SolverHarness h;
  // By default the production allocator is used, so pivots are really allocated when a
  // multi-unknown system is solved.
  prep::PivotAllocator allocate = &prep::allocate_pivots;
  int32_t abort_flag = 0;
  bool pivots_allocated = false;
};

/// The first component of each system writes the system's whole matrix M and right-hand
/// side b, as the main passes of all its components together would.
void script_systems(test::SpyPasses& passes, const std::vector<std::vector<double>>& M,
                    const std::vector<std::vector<double>>& b) {
  // M and b are captured by value, so the lambda stays valid after the caller's temporaries are
  // gone.
  passes.on_main = [M, b](OUTER_WORK& w, const PassCall&, END_STATE, END_STATE, Fvec<double>& dvb,
                          FmatView<double> aou) {
    // Only the system's first component writes. The writes are plain assignments, so one visit per
    // system sets the whole matrix and right-hand side.
    if (w.CURCOMP.ICSYS() != 1) return;
    const int32_t s = w.CURCOMP.ISYS();
    // The matrix view is the system's own n by n block, indexed from 1. The right-hand side is the
    // global DVB vector, so its rows are shifted by the offset of system s.
    const int32_t n = aou.rows();
    const int32_t off = components::system_row_offset(w.GEN, s);
    for (int32_t i = 1; i <= n; ++i) {
      dvb(off + i) = b[s - 1][i - 1];
      // M is stored column-major: for n = 2, element (2,1) is at index (2-1)+(1-1)*2 = 1, and
      // (1,2) is at index 2.
      for (int32_t j = 1; j <= n; ++j) aou(i, j) = M[s - 1][(i - 1) + (j - 1) * n];
    }
  };
}

TEST_F(Outer, OneJunctionIsSolvedByOneDivisionWithoutPivots) {
  build(test::two_pipe_line());
  ASSERT_EQ(h.rec.GEN.SYSNJ(1), 1);
  // The upstream pipe owns the junction: its main pass assembles M(1,1) = 3 and b = 4.
  h.passes.on_main = [](OUTER_WORK& w, const PassCall& c, END_STATE, END_STATE, Fvec<double>& dvb,
                        FmatView<double> aou) {
    // Component 2 is the upstream pipe, the junction's owner in two_pipe_line. Only its main pass
    // adds to the junction's row, through IROWR.
    if (c.component != 2) return;
    aou(1, 1) += 3.0;
    dvb(w.CURCOMP.IROWR()) += 4.0;
  };
  double seen = 0.0;
  // Captured in each final pass, to show that the back-substitution sees DVB after the solve, not
  // before.
  h.passes.on_final = [&seen](OUTER_WORK& w, const PassCall&, END_STATE, END_STATE) { seen = w.GEN.DVB(1); };
  outer();
  EXPECT_EQ(status::code(), 0);
  EXPECT_EQ(h.rec.GEN.DVB(1), 2.0) << "(M - I) x = b: x = 4 / (3 - 1)";
  EXPECT_EQ(seen, 2.0) << "the final passes read the solution";
  EXPECT_FALSE(pivots_allocated);
  // Two final passes, one per pipe. The FILL and BREAK get no pass calls at all.
  EXPECT_EQ(h.passes.count("FINAL_PASS_2PH"), 2);
}

/// System 1: FILL - 3 pipes - BREAK (2 unknowns); system 2: FILL - 4 pipes - BREAK (3).
NetworkFixture two_systems() {
  // Each chain runs FILL, pipes, BREAK, joined right end to left end. The junctions between pipes
  // are the unknowns, so 3 pipes give 2 and 4 give 3. new_system() after the first chain puts the
  // second chain's components in system 2.
  NetworkFixture net;
  for (const int32_t pipes : {3, 4}) {
    std::vector<int32_t> c{net.fill(1)};
    for (int32_t k = 0; k < pipes; ++k) c.push_back(net.pipe(2));
    c.push_back(net.brk());
    for (std::size_t k = 1; k < c.size(); ++k) net.join(c[k - 1], End::RIGHT, c[k], End::LEFT);
    if (pipes == 3) net.new_system();
  }
  return net;
}

TEST_F(Outer, TwoSystemsSolveIntoTheirOwnRows) {
  build(two_systems());
  ASSERT_EQ(h.rec.GEN.SYSNJ(1), 2);
  ASSERT_EQ(h.rec.GEN.SYSNJ(2), 3);
  // (M - I) x = b with chosen solutions x1 = (1, -2), x2 = (0.5, 3, -1).
  const std::vector<double> A1 = {4, 1, 2, 5};                  // M - I, column-major
  // Column-major: A2's first column is (6, 1, 0), so A2(2,1) = 1 and A2(1,2) = 2.
  const std::vector<double> A2 = {6, 1, 0, 2, 7, 1, 0, 3, 8};
  const std::vector<double> x1 = {1, -2}, x2 = {0.5, 3, -1};
  // b = A x, so a correct solve must return the chosen x. For A1 and x1 = (1, -2): b = (4*1 +
  // 2*(-2), 1*1 + 5*(-2)) = (0, -9).
  auto rhs = [](const std::vector<double>& A, const std::vector<double>& x) {
    const std::size_t n = x.size();
    std::vector<double> b(n, 0.0);
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j) b[i] += A[i + j * n] * x[j];
    return b;
  };
  auto plus_identity = [](std::vector<double> A, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) A[i + i * n] += 1.0;
    return A;
  };
  script_systems(h.passes, {plus_identity(A1, 2), plus_identity(A2, 3)}, {rhs(A1, x1), rhs(A2, x2)});
  std::vector<double> system1_in_sweep1;
  // Records system 1's rows at its first final pass, so the value can be compared with the value
  // left after the whole iteration.
  h.passes.on_final = [&](OUTER_WORK& w, const PassCall&, END_STATE, END_STATE) {
    if (w.CURCOMP.ISYS() == 1 && system1_in_sweep1.empty())
      system1_in_sweep1 = {w.GEN.DVB(1), w.GEN.DVB(2)};
  };
  outer();
  ASSERT_EQ(status::code(), 0);
  // The two systems share DVB: rows 1 to 2 belong to system 1 and rows 3 to 5 to system 2, as
  // system_row_offset lays them out.
  const Fvec<double>& dvb = h.rec.GEN.DVB;
  EXPECT_NEAR(dvb(1), x1[0], 1e-13);
  EXPECT_NEAR(dvb(2), x1[1], 1e-13);
  EXPECT_NEAR(dvb(3), x2[0], 1e-13);
  EXPECT_NEAR(dvb(4), x2[1], 1e-13);
  EXPECT_NEAR(dvb(5), x2[2], 1e-13);
  ASSERT_EQ(system1_in_sweep1.size(), 2u);
  EXPECT_NEAR(system1_in_sweep1[0], x1[0], 1e-13) << "system 2's solve leaves system 1's rows alone";
  EXPECT_NEAR(system1_in_sweep1[1], x1[1], 1e-13);
  // Both systems have more than one unknown, so the pivoted solve ran and allocated IAOU.
  EXPECT_TRUE(pivots_allocated);
}

TEST_F(Outer, SingularOrNonFiniteSystemWritesNothingAndSkipsTheBackSubstitution) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    int32_t unknowns;
    std::vector<double> A;  // M - I, column-major
    std::vector<double> b;
    const char* warning;
  };
  // Each A is M - I. The overflowing case divides 1e300 by 1e-10, giving 1e310, beyond the largest
  // double, so the solution is infinite rather than singular.
  const Case cases[] = {
      {"n = 1, zero divisor", 1, {0.0}, {4.0}, "NETWORK MATRIX SINGULAR IN SYSTEM    1"},
      {"n = 1, NaN divisor", 1, {nan}, {4.0}, "NETWORK SOLUTION NOT FINITE IN SYSTEM    1"},
      {"zero row", 2, {0.0, 1.0, 0.0, 2.0}, {1.0, 2.0}, "NETWORK MATRIX SINGULAR IN SYSTEM    1"},
      {"equal rows", 2, {1.0, 1.0, 2.0, 2.0}, {1.0, 1.0}, "NETWORK MATRIX SINGULAR IN SYSTEM    1"},
      {"NaN right-hand side", 2, {3.0, 0.0, 0.0, 3.0}, {nan, 1.0}, "NETWORK SOLUTION NOT FINITE IN SYSTEM    1"},
      {"overflowing solution", 2, {1e-10, 0.0, 0.0, 3.0}, {1e300, 1.0}, "NETWORK SOLUTION NOT FINITE IN SYSTEM    1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // pipe_chain(n) yields a network with exactly n junction unknowns, which the next line asserts
    // before the case relies on it.
    build(test::pipe_chain(c.unknowns));
    ASSERT_EQ(h.rec.GEN.SYSNJ(1), c.unknowns);
    std::vector<double> M = c.A;
    for (int32_t i = 0; i < c.unknowns; ++i) M[static_cast<std::size_t>(i * (c.unknowns + 1))] += 1.0;
    script_systems(h.passes, {M}, {c.b});
    outer();
    // A bad system is reported as an aborted iteration (flag -1) with a warning, while the global
    // status stays 0.
    EXPECT_EQ(status::code(), 0) << "a repeatable failure, not an error";
    EXPECT_EQ(abort_flag, -1);
    EXPECT_EQ(h.passes.count("FINAL_PASS_2PH"), 0) << "no back-substitution";
    for (int32_t i = 1; i <= c.unknowns; ++i) {
      const double b = c.b[static_cast<std::size_t>(i - 1)];
      // NaN never compares equal, so a NaN right-hand side is checked with isnan. Every other row
      // must still hold b exactly as assembled, proving no partial solution was written.
      if (std::isnan(b))
        EXPECT_TRUE(std::isnan(h.rec.GEN.DVB(i)));
      else
        EXPECT_EQ(h.rec.GEN.DVB(i), b) << "nothing written into row " << i;
    }
    // The system number is right-aligned in a field of five characters, which is why the text
    // reads "    1".
    EXPECT_EQ(warnings_containing(std::string(" *OUTER* ") + c.warning), 1);
  }
}

TEST_F(Outer, PassThatGivesUpInTheAssemblyEndsTheSweepAtOnce) {
  // FILL - 3 pipes - BREAK. The pipe that gives up is the first or the second one visited,
  // in its first or its main pass: the pipes after it are not linearised at all, the one
  // that gave up in its first pass gets no main pass, and nothing is solved.
  struct Case {
    const char* what;
    bool in_first_pass;
    int32_t position;  // of the pipe that gives up among the pipes visited
  };
  const Case cases[] = {
      {"first pass of the first pipe", true, 1},
      {"first pass of the second pipe", true, 2},
      {"main pass of the first pipe", false, 1},
      {"main pass of the second pipe", false, 2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // pipe_chain(2) gives FILL, three pipes and a BREAK. The harness is rebuilt for each case.
    build(test::pipe_chain(2));
    // The visiting order comes from GEN.ORDER, filtered on the blank-padded type "PIPE ", so a
    // case's position counts only pipes in sweep order.
    std::vector<int32_t> pipes;  // the pipes in the order the sweep visits them
    for (int32_t p = 1; p <= h.rec.GLB.NCOMP; ++p) {
      const int32_t c = h.rec.GEN.ORDER(p);
      if (h.rec.CPT.CPTEL(c).CTYPE.view() == "PIPE ") pipes.push_back(c);
    }
    ASSERT_EQ(pipes.size(), 3u);
    const int32_t quitter = pipes[static_cast<std::size_t>(k.position - 1)];
    // Setting ITER_ABORT_FLAG to -1 inside a pass is how a pass gives up. The lambdas capture the
    // loop's case and quitter by reference and are replaced on the next case.
    h.passes.on_first = [&](OUTER_WORK& w, const PassCall& c, END_STATE, END_STATE) {
      if (k.in_first_pass && c.component == quitter) w.ITER_ABORT_FLAG = -1;
    };
    h.passes.on_main = [&](OUTER_WORK& w, const PassCall& c, END_STATE, END_STATE, Fvec<double>&, FmatView<double>) {
      if (!k.in_first_pass && c.component == quitter) w.ITER_ABORT_FLAG = -1;
    };
    outer();
    EXPECT_EQ(status::code(), 0) << "a repeatable failure, not an error";
    EXPECT_EQ(abort_flag, -1);
    for (std::size_t p = 0; p < pipes.size(); ++p) {
      const auto calls = std::count_if(h.passes.calls.begin(), h.passes.calls.end(),
                                       [&](const PassCall& c) { return c.component == pipes[p]; });
      const int32_t position = static_cast<int32_t>(p) + 1;
      // Each pipe's first and main passes run together before the next pipe's. For a quitter at
      // position 2 in its first pass, the expected calls are pipe 1: 2, pipe 2: 1, pipe 3: 0.
      const int expected = position < k.position ? 2 : position > k.position ? 0 : k.in_first_pass ? 1 : 2;
      EXPECT_EQ(calls, expected) << "passes of pipe " << position << " in the sweep";
    }
    EXPECT_EQ(h.passes.count("FINAL_PASS_2PH"), 0);
    EXPECT_FALSE(pivots_allocated) << "nothing was solved";
    // The recorded calls are kept in the fixture's harness across cases, so they are cleared here
    // to keep counts per case.
    h.passes.calls.clear();
  }
}

TEST_F(Outer, PivotsThatCannotBeHadGive84) {
  build(test::pipe_chain(2));
  // Any nonzero return from the allocator counts as a failed allocation.
  allocate = [](Fvec<int32_t>&, int32_t) noexcept -> int32_t { return 1; };
  // A 2 by 2 system, so the solve needs pivots and reaches the allocator.
  script_systems(h.passes, {{3.0, 0.0, 0.0, 3.0}}, {{1.0, 1.0}});
  outer();
  EXPECT_EQ(status::code(), 84);
  EXPECT_EQ(h.messages.count_containing("IAOU allocation error"), 1);
  EXPECT_EQ(h.passes.count("FINAL_PASS_2PH"), 0);
  // The status is global state. It is cleared so that code 84 does not carry into later tests.
  status::clear();
}

TEST_F(Outer, SystemWithoutJunctionUnknownsStillGetsItsFinalPass) {
  NetworkFixture net;
  // A lone pipe between a FILL and a BREAK has no pipe-to-pipe junction, so its system has zero
  // unknowns.
  const int32_t f = net.fill(1), p = net.pipe(4), b = net.brk();
  net.chain({f, p, b});
  build(net);
  ASSERT_EQ(h.rec.GEN.SYSNJ(1), 0);
  outer();
  ASSERT_EQ(status::code(), 0);
  // Even with no unknowns, the pipe runs its first, main and final passes. The pass calls receive
  // n = 0, and m is the pipe's 4 cells.
  ASSERT_EQ(h.passes.names(), (std::vector<std::string>{"FIRST_PASS_2PH", "MAIN_PASS_2PH", "FINAL_PASS_2PH"}));
  EXPECT_EQ(h.passes.calls[1].n, 0);
  EXPECT_EQ(h.passes.calls[2].n, 0);
  EXPECT_EQ(h.passes.calls[2].m, 4);
}

/// FILL - PIPE(2) - TEE - VALVE(1) - BREAK, the TEE's side into PIPE(2) - BREAK.
NetworkFixture tee_network(int32_t nphase, const char* tee_type) {
  // The fixture's phase count decides between the two-phase and the three-phase passes.
  NetworkFixture net(nphase);
  const int32_t f = net.fill(1);
  const int32_t p = net.pipe(2);
  // The type strings are padded to five characters. Anything other than "TEE  " builds a SEPAR.
  const int32_t t = std::string(tee_type) == "TEE  " ? net.tee() : net.separ();
  const int32_t v = net.other("VALVE", 1);
  const int32_t b1 = net.brk();
  const int32_t q = net.pipe(2);
  const int32_t b2 = net.brk();
  net.join(f, End::RIGHT, p, End::LEFT);
  net.join(p, End::RIGHT, t, End::LEFT);
  net.join(t, End::RIGHT, v, End::LEFT);
  net.join(v, End::RIGHT, b1, End::LEFT);
  // The branch hangs off the tee's SIDE end, which gives the tee's step its _SIDE first pass.
  net.join(t, End::SIDE, q, End::LEFT);
  net.join(q, End::RIGHT, b2, End::LEFT);
  return net;
}

TEST_F(Outer, PassChosenBySweepIterationPhasesAndType) {
  struct Case {
    int32_t nphase;
    const char* tee;
    int32_t oitno;
    std::vector<std::string> expected;  // in GEN.ORDER: PIPE, TEE/SEPAR, VALVE, PIPE
  };
  const Case cases[] = {
      {2, "TEE  ", 1,
       {"FIRST_PASS_2PH", "MAIN_PASS_2PH", "FIRST_PASS_2PH_SIDE", "MAIN_PASS_2PH", "FIRST_PASS_2PH", "MAIN_PASS_2PH",
        "FIRST_PASS_2PH", "MAIN_PASS_2PH", "FINAL_PASS_2PH", "FINAL_PASS_2PH", "FINAL_PASS_2PH", "FINAL_PASS_2PH"}},
      {2, "SEPAR", 2,
       {"MAIN_PASS_2PH", "MAIN_PASS_2PH", "MAIN_PASS_2PH", "MAIN_PASS_2PH", "FINAL_PASS_2PH", "FINAL_PASS_2PH",
        "FINAL_PASS_2PH", "FINAL_PASS_2PH"}},
      {3, "SEPAR", 1,
       {"T31DS1", "T31DS", "T31DS1_SIDE", "T31DS", "T31DS1", "T31DS", "T31DS1", "T31DS", "FINAL_PASS_3PH",
        "FINAL_PASS_3PH", "FINAL_PASS_3PH", "FINAL_PASS_3PH"}},
      {3, "TEE  ", 5,
       {"T31DS", "T31DS", "T31DS", "T31DS", "FINAL_PASS_3PH", "FINAL_PASS_3PH", "FINAL_PASS_3PH", "FINAL_PASS_3PH"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tee) + " phases " + std::to_string(c.nphase) + " OITNO " + std::to_string(c.oitno));
    // Calls are cleared before each build, because the harness keeps them across cases.
    h.passes.calls.clear();
    build(tee_network(c.nphase, c.tee));
    // Three unknowns: the tee's junctions with the pipe and with the valve on the main line, and
    // with the pipe on its side.
    ASSERT_EQ(h.rec.GEN.SYSNJ(1), 3);
    outer(c.oitno);
    ASSERT_EQ(status::code(), 0);
    EXPECT_EQ(h.passes.names(), c.expected);
    for (const PassCall& call : h.passes.calls) {
      // The tee or separator (component 3) is called with m = 1. Every other component gets its
      // own cell count.
      EXPECT_EQ(call.m, call.component == 3 ? 1 : h.comp(call.component).NCELL) << call.name;
      // Only calls that record an unknown count (n >= 0) are checked for n = 3. Likewise only
      // calls with a nonzero mode are checked: mode is 1 in the first iteration and 2 in any later
      // one.
      if (call.n >= 0) {
        EXPECT_EQ(call.n, 3) << call.name;
      }
      if (call.mode != 0) {
        EXPECT_EQ(call.mode, c.oitno == 1 ? 1 : 2) << call.name;
      }
    }
  }
}

TEST_F(Outer, TeeStepCarriesItsBranchRatios) {
  build(tee_network(3, "TEE  "));
  // The branch ratios are set to distinct values, so that each one's place in the CURCOMP copy can
  // be told apart.
  CPTEL_T& t = h.comp(3);
  t.BFL1() = 0.1;
  t.BFV1() = 0.2;
  t.BFL2() = 0.3;
  t.BFV2() = 0.4;
  t.PHASE3->BFW1() = 0.5;
  t.PHASE3->BFW2() = 0.6;
  std::vector<double> seen;
  int32_t faces[2] = {0, 0};
  h.passes.on_first = [&](OUTER_WORK& w, const PassCall& c, END_STATE, END_STATE) {
    if (c.component != 3) return;
    CURCOMP_T& cur = w.CURCOMP;
    seen = {cur.BMTL1(), cur.BMTV1(), cur.BMTL2(), cur.BMTV2(), cur.BMTW1(), cur.BMTW2()};
    faces[0] = cur.JCELLC();
    faces[1] = cur.JFSIDE();
    // The pass writes a row that no end-state refresh touches. Finding it in the tee's third
    // column afterwards shows the side working copy was copied back, not merely read.
    h.passes.side(bd_row::UNUSED_38) = 38.0;  // a row no end-state refresh writes
  };
  outer();
  EXPECT_EQ(end_state_column(h.rec.GEN, t.JCOL3())(bd_row::UNUSED_38), 38.0) << "the side copy is written back";
  EXPECT_EQ(seen, (std::vector<double>{0.1, 0.2, 0.3, 0.4, 0.5, 0.6}));
  // These expectations come from the tee's first pass: JCELLC is 1, and JFSIDE is 3, which the
  // message ties to NCELL + 1.
  EXPECT_EQ(faces[0], 1) << "IFACEM: the main-line face ahead of the branch";
  EXPECT_EQ(faces[1], 3) << "IFACES: NCELL + 1";

}

TEST_F(Outer, UnrecognisedTypeStopsBeforeTheLaterComponents) {
  build(test::pipe_chain(2));  // FILL, PIPE 2, PIPE 3, PIPE 4, BREAK
  // Component 3 is the middle pipe. Its type is replaced in place with an unrecognised,
  // blank-padded type.
  h.comp(3).CTYPE.assign("PUMP ");
  CPTEL_T& later = h.comp(4);
  // The later pipe's level-2 pressure is saved, to show that its state is untouched after the
  // sweep stops.
  const double p_before = later.CELLS(1).P(2);
  outer();
  EXPECT_EQ(status::code(), 17);
  EXPECT_EQ(h.messages.count_containing(" *OUT1D* COMPONENT TYPE NOT RECOGNIZED"), 1);
  // Only component 2, which is visited before the unrecognised one, got passes. OUT1D stopped at
  // component 3 with status 17.
  for (const PassCall& c : h.passes.calls) EXPECT_EQ(c.component, 2) << c.name;
  EXPECT_EQ(later.CELLS(1).P(2), p_before);
  status::clear();
}

/// The end-state column of the BREAK's junction, rows as its neighbour wrote them.
struct BreakCase {
  const char* what;
  // Positive velocities leave the network through the BREAK. Negative ones enter from it.
  double vl, vv;          // rows 23, 24
  double alpbrk;
  double alp, tv, tl;     // expected cell state
};

// The void comes from the neighbour's end state only when both phases leave, and otherwise it is
// the BREAK's ALPBRK. Gas temperature comes from the neighbour when gas leaves or rests (vv >= 0),
// and liquid temperature when liquid leaves. Otherwise both take TBRK.
TEST_F(Outer, BreakTakesTheNeighbourStateWhereFlowLeavesTheNetwork) {
  const double b15 = 0.7, b48 = 310.0, b49 = 305.0, tbrk = 290.0;
  const BreakCase cases[] = {
      {"both phases out", 1.0, 2.0, 0.3, b15, b48, b49},
      {"both phases in", -1.0, -2.0, 0.3, 0.3, tbrk, tbrk},
      {"gas at rest counts as out, liquid in: the boundary's liquid", -1.0, 0.0, 0.3, 0.3, b48, tbrk},
      {"gas out, liquid falling back in: the boundary's liquid", -1.0, 2.0, 0.0, 0.0, b48, tbrk},
      {"liquid out, gas in", 1.0, -2.0, 0.3, 0.3, tbrk, b49},
      {"gas-only boundary keeps its void with gas out, liquid in", -1.0, 2.0, 1.0, 1.0, b48, tbrk},
  };
  for (const BreakCase& c : cases) {
    SCOPED_TRACE(c.what);
    build(test::two_pipe_line());
    CPTEL_T& brk = h.comp(4);
    brk.CFLUX(cflux::ALPBRK) = c.alpbrk;
    brk.CREAL(creal::TBRK) = tbrk;
    // GAM is set nonzero so that the BREAK's step can be seen to zero it.
    brk.CELLS(1).GAM = 5.0;
    // The two pressure levels differ, so that P_OLD and P_NEW can be told apart in the published
    // end state.
    brk.CELLS(1).P(1) = 1.0e5;
    brk.CELLS(1).P(2) = 1.2e5;
    END_STATE b = end_state_column(h.rec.GEN, brk.JCOL(1));
    b(bd_row::VL_JUNCTION) = c.vl;
    b(bd_row::VV_JUNCTION) = c.vv;
    b(bd_row::DVLDP) = 0.01;
    b(bd_row::DVVDP) = 0.02;
    b(bd_row::ALP_NEW) = b15;
    b(bd_row::TV_OLD) = b48;
    b(bd_row::TL_OLD) = b49;
    // Only the BREAK's position, in the first sweep of the first iteration.
    OUTER_WORK w = h.work();
    h.rec.GLB.OITNO = 1;
    h.rec.CURCOMP.set_pass(Pass::FIRST);
    // ORDER_FIRST and ORDER_LAST limit OUT1D to one position. Position 4 maps through GEN.ORDER to
    // component 4, the BREAK.
    w.ORDER_FIRST = w.ORDER_LAST = 4;  // positions: PIPE, PIPE, FILL, BREAK
    ASSERT_EQ(h.rec.GEN.ORDER(4), 4);
    OUT1D(w);
    ASSERT_EQ(status::code(), 0);
    const CPTCELL_T& cell = brk.CELLS(1);
    EXPECT_EQ(cell.ALP(2), c.alp);
    EXPECT_EQ(cell.ALP(1), c.alp);
    EXPECT_EQ(cell.TV(1), c.tv);
    EXPECT_EQ(cell.TV(2), c.tv);
    EXPECT_EQ(cell.TL(1), c.tl);
    EXPECT_EQ(cell.TL(2), c.tl);
    EXPECT_EQ(cell.GAM, 0.0);
    for (const int32_t f : {1, 2}) {
      EXPECT_EQ(brk.FACES(f).VL(2), c.vl);
      EXPECT_EQ(brk.FACES(f).VV(2), c.vv);
    }
    // The pressure derivatives of the junction velocities reach the BREAK's face 1.
    EXPECT_EQ(brk.FACES(1).DVLDP, 0.01);
    EXPECT_EQ(brk.FACES(1).DVVDP, 0.02);
    // The column is the BREAK's own now; in this first sweep of the attempt its two
    // pressure rows still differ by the boundary's change of the step.
    EXPECT_EQ(b(bd_row::OWNER), 4.0);
    EXPECT_EQ(b(bd_row::ALP_NEW), c.alp);
    // What enters takes the BREAK's macroscopic densities: those of the void fraction it
    // holds now, at both levels with the phase densities the step's preparation evaluated
    // (level 2; the fixture's level-1 densities are 0), in the cell and in its published
    // end state, old and new rows alike.
    ASSERT_EQ(cell.ROV(1), 0.0);
    ASSERT_GT(cell.ROL(2), 0.0);
    for (const int32_t k : {1, 2}) {
      // With alp = 0.3, the macroscopic gas density is 0.3 * ROV(2), and liquid is 0.7 * ROL(2).
      // Both levels use the level-2 phase densities.
      EXPECT_EQ(cell.ARV(k), c.alp * cell.ROV(2));
      EXPECT_EQ(cell.ARL(k), (1.0 - c.alp) * cell.ROL(2));
      EXPECT_EQ(cell.AREL(k), cell.ARL(2) * cell.UL(2));
    }
    EXPECT_EQ(b(bd_row::ARV_NEW), cell.ARV(2));
    EXPECT_EQ(b(bd_row::ARL_NEW), cell.ARL(2));
    EXPECT_EQ(b(bd_row::ARV_OLD), cell.ARV(2));
    EXPECT_EQ(b(bd_row::ARL_OLD), cell.ARL(2));
    EXPECT_EQ(b(bd_row::P_OLD), 1.0e5);
    EXPECT_EQ(b(bd_row::P_NEW), 1.2e5);
    // After the first sweep of the first iteration, and in any later iteration, P_OLD is published
    // as the new pressure 1.2e5. It is reset to 0 before each call so that the rewrite is visible.
    for (const auto& [sweep, oitno] : {std::pair{Pass::SECOND, 1}, std::pair{Pass::FIRST, 2}}) {
      b(bd_row::P_OLD) = 0.0;
      h.rec.CURCOMP.set_pass(sweep);
      h.rec.GLB.OITNO = oitno;
      h.rec.CURCOMP.ICSYS() = 0;
      OUT1D(w);
      EXPECT_EQ(b(bd_row::P_OLD), 1.2e5) << "pass " << static_cast<int32_t>(sweep) << ", iteration " << oitno;
    }
  }
}

TEST_F(Outer, ThreePhaseBreakSharesTheLiquidBetweenOilAndWater) {
  struct Case {
    const char* what;
    double vl, vv, vw, alpbrk, oilbrk, b15, b90;
    double alp, oil;
  };
  // Gas leaves in every case, so the void stays the neighbour's. Oil entering takes OILBRK, capped
  // by 1 - alp: 0.7 > 1 - 0.4 gives 0.6. With water entering and the boundary's water share 1 -
  // 0.25 - 0.75 = 0, all liquid is oil: 1 - 0.1 = 0.9.
  const Case cases[] = {
      {"all out: the neighbour's fractions", 1.0, 1.0, 1.0, 0.2, 0.5, 0.4, 0.35, 0.4, 0.35},
      {"liquid in: own oil, limited by the gas", -1.0, 1.0, 1.0, 0.2, 0.7, 0.4, 0.35, 0.4, 0.6},
      {"liquid in: own oil", -1.0, 1.0, 1.0, 0.25, 0.75, 0.1, 0.2, 0.1, 0.75},
      {"water in, no water at the boundary: all liquid oil", -1.0, 1.0, -1.0, 0.25, 0.75, 0.1, 0.2, 0.1, 0.9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    build(test::two_pipe_line(3));
    CPTEL_T& brk = h.comp(4);
    brk.CFLUX(cflux::ALPBRK) = c.alpbrk;
    brk.PHASE3->OILBRK = c.oilbrk;
    brk.CREAL(creal::TBRK) = 290.0;
    END_STATE b = end_state_column(h.rec.GEN, brk.JCOL(1));
    b(bd_row::VL_JUNCTION) = c.vl;
    b(bd_row::VV_JUNCTION) = c.vv;
    b(bd_row::VW_JUNCTION) = c.vw;
    b(bd_row::DVWDP) = 0.03;
    b(bd_row::ALP_NEW) = c.b15;
    b(bd_row::OIL_NEW) = c.b90;
    b(bd_row::TV_OLD) = 320.0;
    OUTER_WORK w = h.work();
    h.rec.GLB.OITNO = 2;
    w.ORDER_FIRST = w.ORDER_LAST = 4;
    OUT1D(w);
    ASSERT_EQ(status::code(), 0);
    const CPTCELL_T& cell = brk.CELLS(1);
    EXPECT_DOUBLE_EQ(cell.ALP(2), c.alp);
    EXPECT_DOUBLE_EQ(cell.PHASE3->OILALP(2), c.oil);
    EXPECT_DOUBLE_EQ(cell.PHASE3->OILALP(1), c.oil);
    // Water fills what gas and oil leave, never below zero. In the first case that is 1 - 0.4 -
    // 0.35 = 0.25.
    EXPECT_DOUBLE_EQ(cell.PHASE3->ALPW, std::max(0.0, 1.0 - c.alp - c.oil));
    // Every case here sets the liquid and water temperatures to the neighbour's gas temperature
    // TV_OLD, even where liquid enters.
    EXPECT_EQ(cell.TL(2), 320.0) << "one temperature for all phases";
    EXPECT_EQ(cell.PHASE3->TWAT(2), 320.0);
    EXPECT_EQ(brk.FACES(2).PHASE3->VW(2), c.vw);
    EXPECT_EQ(brk.FACES(1).PHASE3->DVWDP, 0.03);
  }
}

TEST_F(Outer, FillOnlyPublishesItsEndState) {
  build(test::two_pipe_line());
  CPTEL_T& fill = h.comp(1);
  fill.CELLS(1).GAM = 3.0;
  fill.CELLS(1).P(2) = 7.0e6;
  END_STATE b = end_state_column(h.rec.GEN, fill.JCOL(1));
  b(bd_row::OWNER) = 2.0;
  OUTER_WORK w = h.work();
  // Position 3 maps to component 1, the FILL. The FILL zeroes GAM, claims the column (OWNER 1) and
  // publishes its level-2 pressure as P_NEW.
  w.ORDER_FIRST = w.ORDER_LAST = 3;
  ASSERT_EQ(h.rec.GEN.ORDER(3), 1);
  OUT1D(w);
  EXPECT_EQ(fill.CELLS(1).GAM, 0.0);
  EXPECT_EQ(b(bd_row::OWNER), 1.0);
  EXPECT_EQ(b(bd_row::P_NEW), 7.0e6);
}

TEST_F(Outer, JunctionVelocitiesComeFromTheNeighbourThatDecidesTheJunction) {
  // The downstream pipe (3) does not own its left junction: it takes the junction face's
  // velocities from the upstream pipe's record; its own record on the right (the BREAK's)
  // is not copied from.
  build(test::two_pipe_line());
  CPTEL_T& down = h.comp(3);
  // IENDP(1) = -1: the neighbour owns the left junction. IENDP(2) = 2 marks the BREAK end.
  ASSERT_EQ(down.IENDP(1), -1);
  ASSERT_EQ(down.IENDP(2), 2);
  END_STATE left = end_state_column(h.rec.GEN, down.JCOL(1));
  left(bd_row::OWNER) = 2.0;
  left(bd_row::VL_JUNCTION) = 1.5;
  left(bd_row::VV_JUNCTION) = 4.5;
  left(bd_row::DVLDP) = 1e-4;
  left(bd_row::DVVDP) = 2e-4;
  // Area and hydraulic diameter match the face, so the junction geometry check passes. A mismatch
  // would raise status 86.
  left(bd_row::FA) = down.FACES(1).FA;
  left(bd_row::HD) = down.FACES(1).HD;
  END_STATE right = end_state_column(h.rec.GEN, down.JCOL(2));
  right(bd_row::VL_JUNCTION) = 99.0;
  // The BREAK end is not compared, so this mismatched area must raise nothing. The 99.0 velocity
  // must not reach face 3.
  right(bd_row::FA) = 1.0;  // a BREAK end is not compared
  const double vl_right = down.FACES(3).VL(2);
  OUTER_WORK w = h.work();
  h.rec.GLB.OITNO = 2;
  h.rec.CURCOMP.set_pass(Pass::FIRST);
  h.rec.CURCOMP.ISYS() = 1;
  h.rec.CURCOMP.ICSYS() = 1;
  // Position 2 is the second pipe, component 3, in this network's order.
  w.ORDER_FIRST = w.ORDER_LAST = 2;
  OUT1D(w);
  ASSERT_EQ(status::code(), 0);
  EXPECT_EQ(down.FACES(1).VL(2), 1.5);
  EXPECT_EQ(down.FACES(1).VV(2), 4.5);
  EXPECT_EQ(down.FACES(1).DVLDP, 1e-4);
  EXPECT_EQ(down.FACES(1).DVVDP, 2e-4);
  EXPECT_EQ(down.FACES(3).VL(2), vl_right);
}

TEST_F(Outer, EndSignsFollowTheOwnerOfTheRecord) {
  // SGNL is -1 only where the neighbour owns the junction (flag -1) and wrote its record
  // with a negative orientation sign.
  struct Case {
    int32_t flag;
    double sign;
    double expected;
  };
  // Only the pair flag -1 with sign -1 gives -1. A sign of -1 under an own (1), FILL (0) or BREAK
  // (2) flag still gives +1.
  const Case cases[] = {{-1, -1.0, -1.0}, {-1, 1.0, 1.0}, {1, -1.0, 1.0}, {0, -1.0, 1.0}, {2, -1.0, 1.0}};
  for (const Case& c : cases) {
    build(test::two_pipe_line());
    h.rec.CURCOMP.ISYS() = 1;
    h.rec.CURCOMP.ICSYS() = 2;
    h.rec.CURCOMP.set_pass(Pass::SECOND);
    h.rec.CURCOMP.KENDL() = c.flag;
    h.rec.CURCOMP.KENDR() = c.flag;
    h.rec.CPT.CURRENT = 3;
    // Zeroed local arrays stand in for the two end-state columns, so only the SIGN rows carry
    // data.
    Farr<double, END_STATE_ROWS> L{}, R{};
    L(bd_row::SIGN) = c.sign;
    R(bd_row::SIGN) = c.sign;
    OUTER_WORK w = h.work();
    SOLVE_COMP(w, END_STATE(L.data(), END_STATE_ROWS), END_STATE(R.data(), END_STATE_ROWS), 2, 2);
    EXPECT_EQ(h.rec.CURCOMP.SGNL(), c.expected) << "flag " << c.flag << " sign " << c.sign;
    EXPECT_EQ(h.rec.CURCOMP.SGNR(), c.expected) << "flag " << c.flag << " sign " << c.sign;
    // Whatever the flags, the left end maps to junction unknown 1, and the right end, at the
    // BREAK, to none (0).
    EXPECT_EQ(h.rec.CURCOMP.JIDXL(), 1);
    EXPECT_EQ(h.rec.CURCOMP.JIDXR(), 0);
  }
}

TEST_F(Outer, PassErrorStillWritesTheWorkingCopiesBackButRefreshesNothing) {
  build(test::two_pipe_line());
  // The upstream pipe's first pass writes into its right working copy and fails.
  h.passes.on_first = [](OUTER_WORK&, const PassCall& c, END_STATE, END_STATE R) {
    if (c.component != 2) return;
    R(bd_row::ZERO_13) = 13.0;
    // Raising a status inside the pass is a hard error, unlike the abort flag.
    status::raise(104);
  };
  CPTEL_T& up = h.comp(2);
  END_STATE right = end_state_column(h.rec.GEN, up.JCOL(2));
  // On a refresh, OWNER would become 2 and P_NEW would take the last cell's 4.2e6. Both are preset
  // to detect one.
  right(bd_row::OWNER) = 3.0;  // the neighbour's: a refresh would make it pipe 2's
  up.CELLS(3).P(2) = 4.2e6;
  outer();
  EXPECT_EQ(status::code(), 104);
  EXPECT_EQ(right(bd_row::ZERO_13), 13.0) << "the working copy is written back";
  EXPECT_EQ(right(bd_row::OWNER), 3.0) << "no end-state refresh after an error";
  EXPECT_NE(right(bd_row::P_NEW), 4.2e6);
  status::clear();
}

// The junction geometry check: the warning lines to the byte, the tolerance, the ends
// that are not checked.
TEST_F(Outer, GeometryMismatchReportsBothValues) {
  build(test::two_pipe_line());
  h.rec.CPT.CURRENT = 3;
  OUTER_WORK w = h.work();
  // Five blanks recur in the composed lines, both before the component text and before each value
  // field.
  const std::string five(5, ' ');
  struct Case {
    int32_t kind;
    double a, b;
    std::string quantity, values;
  };
  // Values are printed in an E field of width 15 with 6 digits. An exponent of three digits drops
  // the E, as -0.250000-119 shows.
  const Case cases[] = {
      {CHBD_FLOW_AREA, 0.0314159, 0.0315, "FLOW AREA       ", five + "   0.314159E-01" + five + "   0.315000E-01"},
      {CHBD_HYDRAULIC_DIAMETER, -2.5e-120, 0.0, "HYDRAULIC DIAM. ", five + "  -0.250000-119" + five + "   0.000000E+00"},
  };
  for (const Case& c : cases) {
    h.messages.lines.clear();
    CHBD(w, c.kind, -1, c.a, c.b);
    // A mismatch sets status 86 and is cleared after each case.
    EXPECT_EQ(status::code(), 86);
    // Each line exactly as composed, behind the warning frame's blank: the component line
    // keeps its 60 characters, four trailing blanks included.
    const std::string component = five + "COMPONENT - " + "     PIPE " + " NUM -" + "    3" + "  " + c.quantity + "    ";
    ASSERT_EQ(component.size(), 60u);
    int header = 0, named = 0, values = 0;
    for (const test::CapturedLine& l : h.messages.lines) {
      header += l.text.substr(0, 31) == " *CHBD* BOUNDARY ERROR DETECTED" ? 1 : 0;
      named += l.text.substr(0, 61) == " " + component ? 1 : 0;
      // The values line is one frame blank plus 40 characters (5 + 15 + 5 + 15), with nothing but
      // blanks after column 41.
      values += l.text.substr(0, 41) == " " + c.values && l.text.find_first_not_of(' ', 41) == std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(header, 1);
    EXPECT_EQ(named, 1) << c.quantity;
    EXPECT_EQ(values, 1) << c.values;
    status::clear();
  }
}

TEST_F(Outer, GeometryToleranceAndUncheckedEnds) {
  struct Case {
    const char* what;
    int32_t flag;
    double a, b;
    bool mismatch;
  };
  // A relative difference of exactly 1e-4 already mismatches, while 0.99e-4 passes. With own value
  // 0, the absolute difference is compared: 0.5e-4 passes and 2e-4 fails. NaN always mismatches.
  // FILL (flag 0) and BREAK (flag 2) ends are never checked.
  const Case cases[] = {
      {"equal", -1, 0.2, 0.2, false},
      {"just inside", -1, 1.0e4, 1.0e4 - 0.99, false},
      {"relative 1e-4 exactly", -1, 1.0e4, 1.0e4 - 1.0, true},
      {"own value 0: absolute difference", -1, 0.0, 0.5e-4, false},
      {"own value 0: absolute difference too large", 1, 0.0, -2.0e-4, true},
      {"neighbour NaN", -1, 0.2, std::numeric_limits<double>::quiet_NaN(), true},
      {"FILL end", 0, 0.2, 0.5, false},
      {"BREAK end", 2, 0.2, 0.5, false},
  };
  build(test::two_pipe_line());
  h.rec.CPT.CURRENT = 2;
  for (const Case& c : cases) {
    // The status persists between calls, so each case starts from 0.
    status::clear();
    OUTER_WORK w = h.work();
    CHBD(w, CHBD_FLOW_AREA, c.flag, c.a, c.b);
    EXPECT_EQ(status::code(), c.mismatch ? 86 : 0) << c.what;
  }
  status::clear();
}

TEST(FortranEField, FixedLayout) {
  using interface::detail::format_e;
  EXPECT_EQ(format_e(1.5, 15, 6), "   0.150000E+01");
  EXPECT_EQ(format_e(-1.5, 15, 6), "  -0.150000E+01");
  EXPECT_EQ(format_e(0.0, 15, 6), "   0.000000E+00");
  // Rounding 0.9999996 to six digits gives 1.000000, which renormalises to 0.100000 and raises the
  // exponent to +01.
  EXPECT_EQ(format_e(0.9999996, 15, 6), "   0.100000E+01") << "rounding carries into the exponent";
  EXPECT_EQ(format_e(1.0e100, 15, 6), "   0.100000+101");
  EXPECT_EQ(format_e(123456.0, 15, 6), "   0.123456E+06");
  // Non-finite values are written as text, right-aligned in the field.
  EXPECT_EQ(format_e(std::numeric_limits<double>::quiet_NaN(), 15, 6), "            NaN");
  EXPECT_EQ(format_e(-std::numeric_limits<double>::infinity(), 15, 6), "      -Infinity");
}

}  // namespace
}  // namespace vtd::solver
