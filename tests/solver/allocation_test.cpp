// Counts every heap allocation of the test program: once a call's scratch is sized, an
// outer iteration allocates nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "solver/solver_harness.h"

namespace {
std::atomic<long> allocations{0};
}  // namespace

// The replacement pair is malloc and free underneath, which the compiler cannot see.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace vtd::solver {
namespace {

using test::End;
using test::NetworkFixture;
using test::PassCall;

/// FILL - PIPE(2) - TEE - PIPE(2) - PIPE(3) - BREAK, the TEE's side into PIPE(2) - BREAK.
NetworkFixture tee_line(int32_t nphase) {
  NetworkFixture net(nphase);
  const int32_t f = net.fill(1), p = net.pipe(2), t = net.tee(), q = net.pipe(2), r = net.pipe(3), b1 = net.brk();
  const int32_t s = net.pipe(2), b2 = net.brk();
  net.chain({f, p, t, q, r, b1});
  net.join(t, End::SIDE, s, End::LEFT);
  net.join(s, End::RIGHT, b2, End::LEFT);
  return net;
}

TEST(OuterIteration, SecondIterationAllocatesNothing) {
  for (const int32_t nphase : {2, 3}) {
    SCOPED_TRACE(nphase);
    test::SolverHarness h;
    h.build(tee_line(nphase));
    ASSERT_EQ(h.initialised, 0);
    ASSERT_GE(h.rec.GEN.SYSNJ(1), 2) << "the solve needs its pivots";
    // Each owner couples its junctions diagonally dominantly.
    h.passes.on_main = [](OUTER_WORK& w, const PassCall&, END_STATE, END_STATE, Fvec<double>& dvb,
                          FmatView<double> aou) {
      CURCOMP_T& cur = w.CURCOMP;
      if (cur.JIDXR() == 0) return;
      aou(cur.JIDXR(), cur.JIDXR()) += 3.0;
      dvb(cur.IROWR()) += 1.0;
    };
    long at_second = -1, at_third = -1;
    h.passes.on_final = [](OUTER_WORK& w, const PassCall& c, END_STATE, END_STATE) {
      w.DPREL_COMP = c.oitno < 3 ? 1.0 : 0.0;
    };
    auto main = h.passes.on_main;
    h.passes.on_main = [&, main](OUTER_WORK& w, const PassCall& c, END_STATE L, END_STATE R, Fvec<double>& dvb,
                                 FmatView<double> aou) {
      if (c.oitno == 2 && at_second < 0) at_second = allocations.load();
      if (c.oitno == 3 && at_third < 0) at_third = allocations.load();
      main(w, c, L, R, dvb, aou);
    };
    h.hout(5);
    ASSERT_EQ(status::code(), 0);
    ASSERT_EQ(h.rec.GLB.OITNO, 3);
    ASSERT_GE(at_second, 0);
    EXPECT_EQ(at_third - at_second, 0) << "allocations in the second outer iteration";
  }
}

}  // namespace
}  // namespace vtd::solver
