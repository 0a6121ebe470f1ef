// Cost of the post-solution update per step: FILL - PIPE(n) - BREAK, two phases, a flowing
// state with regular Newton blocks in every cell.
#include <benchmark/benchmark.h>

#include <cmath>

#include "engine.h"
#include "post/post.h"
#include "post/post_harness.h"

namespace {

using namespace vtd;
using namespace vtd::test;

void BM_PostStep(benchmark::State& state) {
  const auto n = static_cast<int32_t>(state.range(0));
  engine().reset();
  PostFrame fr;
  NetworkFixture net;
  const int32_t f = net.fill(1), p = net.pipe(n), b = net.brk();
  net.chain({f, p, b});
  net.build(*fr.rec);
  fr.comp(p).JCOL = {{1, 2, 0}};
  fr.comp(f).JCOL = {{1, 0, 0}};
  fr.comp(b).JCOL = {{2, 0, 0}};
  fr.comp(p).IENDP = {{0, 2}};
  fr.rec->GEN.VSI(1) = fr.rec->GEN.VSI(2) = 1.0;
  fr.rec->GEN.SYSNJ(1) = 0;
  fr.rec->GLB.DELT = fr.rec->GLB.DELT_WALL = 0.5;
  fr.rec->GLB.OITNO = OITNO_UPDATE;
  for (int32_t i = 1; i <= n; ++i) {
    CPTCELL_T& c = fr.comp(p).CELLS(i);
    set_cell_state(c, 0.4 + 0.1 * std::sin(0.01 * i), 50.0, 800.0, 2e5, 1e5);
    c.P(2) = 50e5;
    c.RWN(1) = 0.1;
    c.RWN(2) = 0.11;
    c.RMID(1) = 0.105;
    for (int32_t k = 1; k <= PROP_ENTRIES; ++k) c.PROP(k) = 1e-3 * (1.0 + 0.37 * k) * (k % 2 == 0 ? 1.0 : -0.8);
  }
  for (auto _ : state) {
    post::POST(fr.cx);
    if (fr.failed != 0 || status::failed()) state.SkipWithError("step failed");
  }
  state.counters["cell_steps_per_s"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
  engine().reset();
}
BENCHMARK(BM_PostStep)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
