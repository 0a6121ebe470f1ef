// Cost of the post-solution update per step: FILL - PIPE(n) - BREAK, two phases, a flowing
// state with regular Newton blocks in every cell; and of the improved mass option alone
// over the same pipe.
#include <benchmark/benchmark.h>

#include <cmath>

#include "engine.h"
#include "post/mass_options.h"
#include "post/post.h"
#include "post/post_harness.h"

namespace {

using namespace vtd;
using namespace vtd::test;

/// FILL - PIPE(n) - BREAK in a frame, the pipe's cells in a flowing two-phase state.
int32_t flowing_line(PostFrame& fr, int32_t n) {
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
  return p;
}

void BM_PostStep(benchmark::State& state) {
  const auto n = static_cast<int32_t>(state.range(0));
  engine().reset();
  PostFrame fr;
  flowing_line(fr, n);
  for (auto _ : state) {
    post::POST(fr.cx);
    if (fr.failed != 0 || status::failed()) state.SkipWithError("step failed");
  }
  state.counters["cell_steps_per_s"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
  engine().reset();
}
BENCHMARK(BM_PostStep)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

/// The improved mass option's walk along the pipe: gas and liquid flow to the right at
/// different speeds, so that every face carries both phases from its left cell.
void BM_MassImproved(benchmark::State& state) {
  const auto n = static_cast<int32_t>(state.range(0));
  engine().reset();
  PostFrame fr;
  CPTEL_T& comp = fr.comp(flowing_line(fr, n));
  for (int32_t f = 1; f <= n + 1; ++f) {
    comp.FACES(f).VV(2) = 3.0 + 0.5 * std::sin(0.02 * f);
    comp.FACES(f).VL(2) = 1.0;
  }
  for (auto _ : state) {
    post::MASS_IMPROVED(comp, fr.rec->GEN, fr.rec->GLB, 1, 0, 0);
    benchmark::DoNotOptimize(comp.CELLS(n).ALP(2));
  }
  state.counters["cell_steps_per_s"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
  engine().reset();
}
BENCHMARK(BM_MassImproved)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
