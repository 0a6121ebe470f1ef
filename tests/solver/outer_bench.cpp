// One outer iteration of a line of pipes with stub passes: the cost of the sweeps, the
// boundary handling, the end-state exchange and the dense junction pressure solve.
#include <benchmark/benchmark.h>

#include "solver/solver_harness.h"

namespace {

using vtd::END_STATE;
using vtd::FmatView;
using vtd::Fvec;
using vtd::solver::OUTER_WORK;

void BM_OuterIteration(benchmark::State& state) {
  const auto junctions = static_cast<int32_t>(state.range(0));
  vtd::test::SolverHarness h;
  h.build(vtd::test::pipe_chain(junctions));
  if (h.initialised != 0 || h.rec.GEN.SYSNJ(1) != junctions) {
    state.SkipWithError("network not initialised");
    return;
  }
  // What an elimination leaves: each pipe couples its two junctions, diagonally dominant.
  h.passes.on_main = [](OUTER_WORK& w, const vtd::test::PassCall&, END_STATE, END_STATE, Fvec<double>& dvb,
                        FmatView<double> aou) {
    vtd::CURCOMP_T& cur = w.CURCOMP;
    const int32_t l = cur.JIDXL(), r = cur.JIDXR();
    if (r != 0) {
      aou(r, r) -= 0.5;
      dvb(cur.IROWR()) += 1.0;
    }
    if (l != 0) {
      aou(l, l) -= 0.5;
      dvb(cur.IROWL()) -= 1.0;
    }
    if (l != 0 && r != 0) {
      aou(l, r) += 0.5;
      aou(r, l) += 0.5;
    }
  };
  OUTER_WORK w = h.work();
  h.rec.GLB.OITNO = 2;  // main and final passes, as in every iteration after the first
  for (auto _ : state) {
    vtd::solver::OUTER(w);
    h.passes.calls.clear();
  }
  if (vtd::status::failed() || w.ITER_ABORT_FLAG != 0) state.SkipWithError("outer iteration failed");
  state.counters["junctions"] = junctions;
}
BENCHMARK(BM_OuterIteration)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
