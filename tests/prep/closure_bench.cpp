// Face closure evaluations per second: the wall-friction face model and the two-field
// interfacial closure, over face states of every regime. A timing program, not a test:
//   build/tests/prep/prep_closure_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "components/boundary_init.h"
#include "components/icomp.h"
#include "prep/closure/common.h"
#include "prep/closure/interfacial2.h"
#include "prep/closure/wall_friction.h"
#include "prep/component_prep.h"
#include "prep/mom2f.h"
#include "prep/wall_htc.h"
#include "status.h"
#include "support/analytic_properties.h"
#include "support/network_fixture.h"

namespace {

using namespace vtd::prep::closure;

struct WallRegime {
  const char* name;
  WallFace face;
};

WallFace wall_face(double alpha, bool phase3, int32_t nff, WallFamily family) {
  WallFace f;
  f.NFF = nff;
  f.family = family;
  f.phase3 = phase3;
  f.VM = 2.0;
  f.VL = 1.0;
  f.VW = 1.2;
  f.HD = 0.1;
  f.FA = 0.0075;
  f.FRIC = 1e-4;
  f.INVERSION_CUT = 0.5;
  for (WallSide* s : {&f.L, &f.R}) {
    s->DX = 1.0;
    s->VOL = s == &f.L ? 0.00785 : 0.0070;
    s->ALP = alpha;
    s->ROV = 50.0;
    s->ROL = 800.0;
    s->ROM = alpha * 50.0 + (1.0 - alpha) * 800.0;
    s->VISV = 1.2e-5;
    s->VISL = 1e-3;
    s->OILALP = 0.5 * (1.0 - alpha);
    s->ROWAT = 1000.0;
    s->VISWAT = 1e-3;
  }
  return f;
}

std::vector<WallRegime> wall_regimes() {
  return {
      {"liquid", wall_face(0.0, false, 1, WallFamily::PIPE2)},
      {"low void", wall_face(0.005, false, 2, WallFamily::PIPE2)},
      {"separated", wall_face(0.5, false, 2, WallFamily::PIPE2)},
      {"annular blend", wall_face(0.95, false, 3, WallFamily::PIPE2)},
      {"gas", wall_face(1.0, false, 2, WallFamily::PIPE2)},
      {"standard form loss", wall_face(0.5, false, -2, WallFamily::PIPE2)},
      {"specified loss", wall_face(0.5, false, -95, WallFamily::PIPE2)},
      {"three-phase dispersion", wall_face(0.3, true, 2, WallFamily::PIPE3)},
      {"three-phase annular", wall_face(0.95, true, -2, WallFamily::PIPE3)},
  };
}

TwoFieldFace two_field_face(double abar, double grav, double vg) {
  TwoFieldFace f;
  f.ABAR = f.ALPL = f.ALPR = f.ALPGD = abar;
  f.RHOG = 20.0;
  f.RHOL = 800.0;
  f.SIGD = 0.02;
  f.MULD = 1e-3;
  f.MUGD = 1.5e-5;
  f.DL = f.DR = f.HD = 0.1;
  f.DXL = f.DXR = 1.0;
  f.R = 1.0;
  f.VL1 = f.VL2 = 0.5;
  f.VV1 = f.VV2 = vg;
  f.GRAV = grav;
  f.FA = QUARTER_PI_ENGINE * 0.01;
  f.FWALL = 0.01;
  f.NFF = 2;
  f.FRIC = 1e-4;
  f.CIFN1 = 50.0;
  f.CIFN2 = 500.0;
  f.DELT = 0.05;
  f.NSTREAM = 1;
  return f;
}

struct TwoFieldRegime {
  const char* name;
  TwoFieldFace face;
};

std::vector<TwoFieldRegime> two_field_regimes() {
  TwoFieldFace blocked = two_field_face(0.5, 0.0, 1.0);
  blocked.FWANN = BLOCK_MARK;
  return {
      {"flat stratified", two_field_face(0.5, 0.0, 1.0)},
      {"flat stratified-wavy blend", two_field_face(0.5, 0.0, 3.0)},
      {"flat thin film", two_field_face(0.99, 0.0, 15.0)},
      {"flat bubbly", two_field_face(0.2, 0.0, 10.0)},
      {"flat annular", two_field_face(0.8, 0.0, 20.0)},
      {"steep bubbly", two_field_face(0.1, 0.5, 1.0)},
      {"steep slug", two_field_face(0.6, 0.5, 3.0)},
      {"steep annular", two_field_face(0.9, 0.5, 15.0)},
      {"blocked", blocked},
  };
}

void BM_WallFriction(benchmark::State& state) {
  const std::vector<WallRegime> regimes = wall_regimes();
  const WallRegime& r = regimes[static_cast<std::size_t>(state.range(0))];
  for (auto _ : state) benchmark::DoNotOptimize(wall_friction_face(r.face));
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(r.name);
}
BENCHMARK(BM_WallFriction)->DenseRange(0, 8);

void BM_WallFrictionAllRegimes(benchmark::State& state) {
  const std::vector<WallRegime> regimes = wall_regimes();
  for (auto _ : state)
    for (const WallRegime& r : regimes) benchmark::DoNotOptimize(wall_friction_face(r.face));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(regimes.size()));
}
BENCHMARK(BM_WallFrictionAllRegimes);

void BM_TwoFieldClosure(benchmark::State& state) {
  const std::vector<TwoFieldRegime> regimes = two_field_regimes();
  const TwoFieldRegime& r = regimes[static_cast<std::size_t>(state.range(0))];
  for (auto _ : state) benchmark::DoNotOptimize(two_field_interfacial_closure(r.face));
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(r.name);
}
BENCHMARK(BM_TwoFieldClosure)->DenseRange(0, 8);

void BM_TwoFieldClosureAllRegimes(benchmark::State& state) {
  const std::vector<TwoFieldRegime> regimes = two_field_regimes();
  for (auto _ : state)
    for (const TwoFieldRegime& r : regimes) benchmark::DoNotOptimize(two_field_interfacial_closure(r.face));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(regimes.size()));
}
BENCHMARK(BM_TwoFieldClosureAllRegimes);

}  // namespace

// The first preparation pass of a 100-cell two-phase pipe between a FILL and a BREAK:
// end states, donor velocities, wall friction, end flows, the face momentum with its
// closures and elimination, and the wall heat transfer. Reported per face (101 faces).

class BoundaryInitialisers final : public vtd::components::ComponentInitialisers {
 public:
  void IFILL(vtd::components::InitContext& cx) override { vtd::components::IFILL(cx); }
  void IBRK(vtd::components::InitContext& cx) override { vtd::components::IBRK(cx); }
  void INIT_TEE(vtd::components::InitContext&, vtd::Fspan<int32_t>) override {}
  void INIT_SEPAR(vtd::components::InitContext&, vtd::Fspan<int32_t>) override {}
  void IVLVE(vtd::components::InitContext&, vtd::Fspan<int32_t>) override {}
};

/// The momentum and heat-transfer routines of the engine; nothing else is reached by a pipe.
class PipeRoutines final : public vtd::prep::PrepRoutines {
 public:
  explicit PipeRoutines(vtd::components::CellProperties& props) : props_(props) {}
  void FILL_STEP(vtd::prep::PrepContext&) override {}
  void BREAK_STEP(vtd::prep::PrepContext&) override {}
  void VLVEX(vtd::prep::PrepContext&) override {}
  void VALVE_COUPLING(vtd::prep::PrepContext&, vtd::END_STATE, vtd::END_STATE, double, double, int32_t, int32_t,
                      int32_t, int32_t) override {}
  void WALL_FRICTION3(vtd::prep::SegmentContext&, vtd::prep::WallFriction3Kind, vtd::END_STATE, vtd::END_STATE,
                      vtd::END_STATE, int32_t) override {}
  void MOM2F(vtd::prep::SegmentContext& sx, vtd::END_STATE esl, vtd::END_STATE esr, int32_t njs, int32_t ihi) override {
    vtd::prep::MOM2F(sx, esl, esr, njs, ihi, props_);
  }
  void MOM2F_TEE(vtd::prep::SegmentContext&, vtd::END_STATE, vtd::END_STATE, vtd::END_STATE, int32_t, int32_t) override {}
  void FEMOM3(vtd::prep::SegmentContext&, vtd::END_STATE, vtd::END_STATE, int32_t) override {}
  void FEMOM3_TEE(vtd::prep::SegmentContext&, vtd::END_STATE, vtd::END_STATE, vtd::END_STATE, int32_t) override {}
  void WALL_HTC(vtd::prep::SegmentContext& sx, int32_t, int32_t nwall, int32_t, int32_t first, int32_t last) override {
    vtd::prep::WALL_HTC(sx.current(), nwall, first, last, {false, sx.PREP.GLB.SIM_MODE, sx.STEP_LIMIT_FLAG()});
  }

 private:
  vtd::components::CellProperties& props_;
};

void BM_FirstPreparationPass100CellPipe(benchmark::State& state) {
  constexpr int32_t CELLS = 100;
  vtd::test::NetworkFixture net;
  net.dx = 10.0;
  const int32_t f = net.fill(-2), p = net.pipe(CELLS), b = net.brk();
  net.chain({f, p, b});
  auto rec = std::make_unique<vtd::INSTANCE_RECORD>();
  net.build(*rec);
  vtd::test::AnalyticProperties props;
  BoundaryInitialisers inits;
  vtd::status::clear();
  vtd::components::ICOMP_HOST(rec->HOST_OPTIONS.NJUNROW, rec->CURCOMP, rec->GLB, rec->GEN, rec->TAB, rec->CPT, false,
                              props, inits);
  if (vtd::status::failed()) {
    state.SkipWithError("component initialisation failed");
    return;
  }
  rec->GLB.DELT = rec->GLB.DELT_PREV = 0.5;
  rec->GLB.SIM_MODE = 1;
  PipeRoutines routines(props);
  int32_t step_limit = 0;
  vtd::prep::PrepContext cx{rec->CURCOMP, rec->GLB, rec->GEN, rec->TAB, rec->CPT, step_limit, routines};
  rec->CPT.CURRENT = p;
  rec->CURCOMP.ISYS() = 1;
  rec->CURCOMP.ICSYS() = 1;
  rec->CURCOMP.IPASS() = 1;
  for (auto _ : state) {
    vtd::prep::PIPE_PREP(cx);
    benchmark::DoNotOptimize(rec->CPT.CPTEL(p).FACES(50).VLT(1));
  }
  if (vtd::status::failed() || cx.STEP_FAILED != 0) state.SkipWithError("the preparation failed");
  state.counters["face"] = benchmark::Counter(static_cast<double>(CELLS + 1), benchmark::Counter::kIsIterationInvariantRate |
                                                                                benchmark::Counter::kInvert);
}
BENCHMARK(BM_FirstPreparationPass100CellPipe);

BENCHMARK_MAIN();
