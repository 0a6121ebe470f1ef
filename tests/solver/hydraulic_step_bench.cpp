// One hydraulic step: HOUT with the real first, main and final passes of two and three
// phases (choked-flow limit, compositional transfer off) over the analytic property
// stand-in, on FILL - PIPE(2) x (junctions + 1) - BREAK chains.
//
// The state a step starts from is made by a host call: the real component
// initialisation, boundary steps and step preparation run a few steps of the chain (the
// post-solution update takes the solved predictors as the new velocities), and the state
// just before the last step's HOUT is kept. Each timed step starts from a copy of it (the
// copy is not timed), so every step solves the same problem.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "apps/property_tables.h"
#include "components/boundary_init.h"
#include "components/boundary_step.h"
#include "components/icomp.h"
#include "components/tee_init.h"
#include "components/valve_init.h"
#include "components/valve_model.h"
#include "engine.h"
#include "host/fixture.h"
#include "instance.h"
#include "interface/instance_store.h"
#include "interface/run_driver.h"
#include "prep/femom3.h"
#include "prep/mom2f.h"
#include "prep/prep1d.h"
#include "prep/wall_friction.h"
#include "prep/wall_htc.h"
#include "solver/final_pass.h"
#include "solver/first_pass.h"
#include "solver/hout.h"
#include "solver/main_pass2.h"
#include "solver/main_pass3.h"
#include "status.h"
#include "support/analytic_properties.h"
#include "support/message_capture.h"
#include "support/network_fixture.h"
#include "support/scripted_call.h"

namespace {

using namespace vtd;
using interface::RunCall;

class Initialisers final : public components::ComponentInitialisers {
 public:
  void IFILL(components::InitContext& cx) override { components::IFILL(cx); }
  void IBRK(components::InitContext& cx) override { components::IBRK(cx); }
  void INIT_TEE(components::InitContext& cx, Fspan<int32_t> iou) override { components::INIT_TEE(cx, iou); }
  void INIT_SEPAR(components::InitContext& cx, Fspan<int32_t> iou) override { components::INIT_SEPAR(cx, iou); }
  void IVLVE(components::InitContext& cx, Fspan<int32_t> iou) override { components::IVLVE(cx, iou); }
};

/// The routines nested in the step preparation, as the engine has them for pipes.
class Routines final : public prep::PrepRoutines {
 public:
  Routines(components::CellProperties& props, SLUG_CATCHER_STATE_T& sc) : props_(props), sc_(sc) {}
  void FILL_STEP(prep::PrepContext& cx) override {
    components::BoundaryStepContext b = boundary(cx);
    components::FILL_STEP(b);
  }
  void BREAK_STEP(prep::PrepContext& cx) override {
    components::BoundaryStepContext b = boundary(cx);
    components::BREAK_STEP(b);
  }
  void VLVEX(prep::PrepContext& cx) override { components::VLVEX(cx.GEN, cx.CPT, cx.GLB); }
  void VALVE_COUPLING(prep::PrepContext&, END_STATE, END_STATE, double, double, int32_t, int32_t, int32_t,
                      int32_t) override {}
  void WALL_FRICTION3(prep::SegmentContext& sx, prep::WallFriction3Kind, END_STATE esl, END_STATE esr, END_STATE,
                      int32_t nseg) override {
    prep::WALL_FRICTION3(sx.current(), prep::end_side(esl), prep::end_side(esr), nseg, *sx.PREP.GLB.PHASE3);
  }
  void MOM2F(prep::SegmentContext& sx, END_STATE esl, END_STATE esr, int32_t njs, int32_t ihi) override {
    prep::MOM2F(sx, esl, esr, njs, ihi, props_);
  }
  void MOM2F_TEE(prep::SegmentContext&, END_STATE, END_STATE, END_STATE, int32_t, int32_t) override {}
  void FEMOM3(prep::SegmentContext& sx, END_STATE esl, END_STATE esr, int32_t ihi) override {
    prep::FEMOM3(sx, esl, esr, ihi, props_);
  }
  void FEMOM3_TEE(prep::SegmentContext&, END_STATE, END_STATE, END_STATE, int32_t) override {}
  void WALL_HTC(prep::SegmentContext& sx, int32_t, int32_t nwall, int32_t, int32_t first, int32_t last) override {
    const GLB_T& glb = sx.PREP.GLB;
    prep::WALL_HTC(sx.current(), nwall, first, last, {glb.THREE_PHASE != 0, glb.SIM_MODE, sx.STEP_LIMIT_FLAG()});
  }

 private:
  components::BoundaryStepContext boundary(prep::PrepContext& cx) {
    return {cx.GLB, cx.GEN, cx.TAB, cx.CPT, props_, sc_, cx.CURCOMP.IPASS(), 0};
  }
  components::CellProperties& props_;
  SLUG_CATCHER_STATE_T& sc_;
};

/// The passes of the hydraulic solution as the engine wires them, over the stand-in
/// properties; a failed attempt's post-solution update in repeat mode is `on_post`.
class RealPasses final : public solver::SolutionPasses {
 public:
  explicit RealPasses(components::CellProperties& props) : props_(props), first_pass_{props, {}} {}
  void T31DS1(solver::OUTER_WORK& w, END_STATE L, END_STATE R, int32_t m) override { solver::T31DS1(w, L, R, m); }
  void T31DS1_SIDE(solver::OUTER_WORK& w, END_STATE L, END_STATE R, END_STATE S, int32_t m) override {
    solver::T31DS1_SIDE(w, L, R, S, m);
  }
  void FIRST_PASS_2PH(solver::OUTER_WORK& w, END_STATE L, END_STATE R, int32_t m) override {
    solver::FIRST_PASS_2PH(w, first_pass_, L, R, m);
  }
  void FIRST_PASS_2PH_SIDE(solver::OUTER_WORK& w, END_STATE L, END_STATE R, END_STATE S, int32_t m) override {
    solver::FIRST_PASS_2PH_SIDE(w, first_pass_, L, R, S, m);
  }
  void T31DS(solver::OUTER_WORK& w, END_STATE L, END_STATE R, Fvec<double>& dvb, FmatView<double> aou, int32_t n,
             int32_t m, int32_t nwall, int32_t mode) override {
    solver::T31DS(w, L, R, dvb, aou, n, m, nwall, mode, main_pass3_);
  }
  void MAIN_PASS_2PH(solver::OUTER_WORK& w, END_STATE L, END_STATE R, Fvec<double>& dvb, FmatView<double> aou,
                     int32_t n, int32_t m, int32_t nwall, int32_t mode) override {
    solver::MAIN_PASS_2PH(w, L, R, dvb, aou, n, m, nwall, mode);
  }
  void FINAL_PASS_3PH(solver::OUTER_WORK& w, END_STATE L, END_STATE R, Fvec<double>& x, int32_t n,
                      int32_t m) override {
    solver::FINAL_PASS_3PH(w, L, R, x, n, m, props_);
  }
  void FINAL_PASS_2PH(solver::OUTER_WORK& w, END_STATE L, END_STATE R, Fvec<double>& x, int32_t n,
                      int32_t m) override {
    solver::FINAL_PASS_2PH(w, L, R, x, n, m, props_);
  }
  void POST(solver::OUTER_WORK&) override {
    if (on_post) on_post();
  }

  std::function<void()> on_post;

 private:
  components::CellProperties& props_;
  solver::MainPass3Work main_pass3_;
  solver::FirstPassWork first_pass_;
};

/// A host call over the chain with the real initialisation, preparation and hydraulic
/// passes; the state before the last step's HOUT is kept in `start`.
class ChainServices final : public test::ScriptedServices {
 public:
  ChainServices(const test::NetworkFixture& net, int32_t nphase, int32_t snapshot_step)
      : net_(net), snapshot_step_(snapshot_step) {
    cdsinp = [this, nphase](RunCall& call) {
      GLB_T& glb = call.rec.GLB;
      if (network_built_now_) net_.build(call.rec);
      glb.NPHASE = nphase;
      glb.THREE_PHASE = nphase == 3 ? 1 : 0;
      if (nphase == 3) {
        GLB_PHASE3_T& w = *glb.PHASE3;
        w.OW_PATTERN0 = 3;
        w.IFRIC_OPT = 1;
        w.OW_IFRIC_FACTOR = 1.0;
        w.OW_MIX_OPT = 1;
        w.OW_VISC_OPT = 3;
        w.INVERSION_CUT = 0.5;
      }
    };
  }
  void CDSINP(RunCall& call) override {
    network_built_now_ = call.glb().INPUT_DONE == 0;
    ScriptedServices::CDSINP(call);
  }
  void ICOMP_HOST(RunCall& call, bool input_done_before) override {
    ScriptedServices::ICOMP_HOST(call, input_done_before);
    INSTANCE_RECORD& rec = call.rec;
    components::ICOMP_HOST(rec.HOST_OPTIONS.NJUNROW, rec.CURCOMP, rec.GLB, rec.GEN, rec.TAB, rec.CPT,
                           input_done_before, props, inits);
  }
  void PREP1D(RunCall& call) override {
    INSTANCE_RECORD& rec = call.rec;
    Routines routines(props, rec.SLUG_CATCHER_STATE);
    prep::PrepContext cx{rec.CURCOMP, rec.GLB, rec.GEN, rec.TAB, rec.CPT, call.STEP_LIMIT_FLAG, routines};
    prep::PREP1D(cx);
    if (cx.STEP_FAILED != 0) call.PREP_FAILED = 1;
  }
  void HOUT(RunCall& call, StepState& step) override {
    ++steps;
    if (steps == snapshot_step_) start = std::make_unique<INSTANCE_RECORD>(call.rec);
    RealPasses passes(props);
    passes.on_post = [&] { POST(call); };
    solver::HOUT(call.glb().MAX_ITS, step.REPEAT_STEP, step.STEP_FAILURES, call.rec, passes, call.flash_address);
    iterations.push_back(call.glb().OITNO);
  }
  void POST(RunCall& call) override {
    ScriptedServices::POST(call);
    if (call.glb().OITNO == -100) return;
    const bool three = call.rec.GLB.THREE_PHASE != 0;
    for (CPTEL_T& c : call.rec.CPT.CPTEL) {
      if (test::NetworkFixture::boundary(c.CTYPE.str())) continue;
      for (CPTFACE_T& f : c.FACES) {
        f.VV(2) = f.VVT(1);
        f.VL(2) = f.VLT(1);
        if (three) f.PHASE3->VW(2) = f.PHASE3->VWT(1);
      }
    }
  }

  test::AnalyticProperties props;
  Initialisers inits;
  std::unique_ptr<INSTANCE_RECORD> start;
  std::vector<int32_t> iterations;  ///< OITNO at the end of each HOUT
  int32_t steps = 0;

 private:
  const test::NetworkFixture& net_;
  int32_t snapshot_step_;
  bool network_built_now_ = false;
};

test::NetworkFixture chain(int32_t junctions, int32_t nphase) {
  test::NetworkFixture net(nphase);
  std::vector<int32_t> c;
  c.push_back(net.fill(nphase == 3 ? -8 : -2));
  for (int32_t k = 0; k <= junctions; ++k) c.push_back(net.pipe(2));
  c.push_back(net.brk());
  for (std::size_t k = 1; k < c.size(); ++k) net.join(c[k - 1], test::End::RIGHT, c[k], test::End::LEFT);
  return net;
}

/// An engine instance with a private run directory, released at the end.
struct Instance {
  Instance() {
    char tmpl[] = "/tmp/vtd-bench-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return;
    dir = tmpl;
    ::setenv("TEMP", dir.c_str(), 1);
    ok = interface::store().construct() == 0 && interface::store().new_instance(number) == 0;
  }
  ~Instance() {
    engine().reset();
    ::unsetenv("TEMP");
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;
  std::string dir;
  int32_t number = 0;
  bool ok = false;
};

void BM_HydraulicStep(benchmark::State& state) {
  const auto junctions = static_cast<int32_t>(state.range(0));
  const auto nphase = static_cast<int32_t>(state.range(1));
  constexpr int32_t STEPS = 4;  // steps of the host call that makes the start state
  Instance instance;
  if (!instance.ok) {
    state.SkipWithError("no engine instance");
    return;
  }
  host::LoadedNetwork loaded = host::test::load(host::test::base_description());
  test::MessageCapture log;
  log.attach(*loaded.network);
  host::apply_window(loaded, 0.0, 1.0);
  test::ScriptedWindow window;
  window.min_dt = window.max_dt = window.current_dt = 0.1;
  window.end_time = 0.1 * STEPS;
  const test::NetworkFixture net = chain(junctions, nphase);
  ChainServices services(net, nphase, STEPS);
  status::clear();
  const int32_t code = interface::RUN_CALL(loaded.network->pipeline.data(), instance.number, services, window);
  if (code != 0 || services.start == nullptr) {
    state.SkipWithError(("host call failed with code " + std::to_string(code)).c_str());
    return;
  }

  INSTANCE_RECORD rec = *services.start;
  RealPasses passes(services.props);
  int32_t repeats = 0;
  passes.on_post = [&] { ++repeats; };
  intptr_t flash = 0;
  int32_t iterations = 0, failed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    rec = *services.start;
    status::clear();
    state.ResumeTiming();
    int32_t step_failures = 0;
    failed = 0;
    rec.GLB.OITNO = 0;
    solver::HOUT(rec.GLB.MAX_ITS, failed, step_failures, rec, passes, flash);
    iterations = rec.GLB.OITNO;
  }
  if (failed != 0 || repeats != 0 || status::failed()) {
    state.SkipWithError("the timed step did not converge");
    return;
  }
  int32_t cells = 0;
  for (const CPTEL_T& c : rec.CPT.CPTEL) cells += std::max(c.NCELL, 0);
  state.counters["junctions"] = junctions;
  state.counters["cells"] = cells;
  state.counters["outer_its"] = iterations;
  state.counters["per_cell"] = benchmark::Counter(cells, benchmark::Counter::kIsIterationInvariantRate |
                                                             benchmark::Counter::kInvert);
  state.counters["per_cell_it"] = benchmark::Counter(cells * iterations, benchmark::Counter::kIsIterationInvariantRate |
                                                                            benchmark::Counter::kInvert);
}
BENCHMARK(BM_HydraulicStep)
    ->ArgNames({"junctions", "phases"})
    ->ArgsProduct({{10, 100, 1000}, {2, 3}})
    ->Unit(benchmark::kMicrosecond);

/// The engine's services with the hydraulic solution timed.
class TimedServices final : public interface::Services {
 public:
  interface::Services& real = interface::production_services();
  void CDSINP(RunCall& call) override { real.CDSINP(call); }
  void ICOMP_HOST(RunCall& call, bool done) override { real.ICOMP_HOST(call, done); }
  void SVSET(RunCall& call) override { real.SVSET(call); }
  void TRPSET(RunCall& call) override { real.TRPSET(call); }
  void PREP1D(RunCall& call) override { timed(prep, [&] { real.PREP1D(call); }); }
  void HOUT(RunCall& call, interface::StepState& s) override {
    timed(hout, [&] { real.HOUT(call, s); });
    ++hout_calls;
    outer_its += std::max(call.glb().OITNO, 0);
  }
  void POST(RunCall& call) override { timed(post, [&] { real.POST(call); }); }
  void CRSHDP(RunCall& call) override { real.CRSHDP(call); }
  bool RDAUTO(RunCall& call) override { return real.RDAUTO(call); }
  void CDSDMP(RunCall& call) override { real.CDSDMP(call); }

  double hout = 0.0, prep = 0.0, post = 0.0;  ///< [s]
  int64_t hout_calls = 0, outer_its = 0;

 private:
  template <class F>
  static void timed(double& total, F&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
};

/// The bundled two-phase example's first window with the engine's own services and the
/// property tables generated from its fluid: the time of HOUT per call (manual time),
/// with the preparation and the post-solution update per step beside it.
void BM_ExampleStep(benchmark::State& state) {
  host::LoadedNetwork probe = host::load_network_file(std::string(VTD_EXAMPLES_DIR) + "/two-phase-line.json");
  const apps::TablePlan plan = apps::plan_property_tables(probe);
  TimedServices totals;
  int32_t cells = 0;
  for (auto _ : state) {
    Instance instance;
    if (!instance.ok) {
      state.SkipWithError("no engine instance");
      return;
    }
    host::LoadedNetwork loaded = host::load_network_file(std::string(VTD_EXAMPLES_DIR) + "/two-phase-line.json");
    if (const std::string e = apps::provide_property_tables(plan, loaded.network->id, instance.dir); !e.empty()) {
      state.SkipWithError(("property tables: " + e).c_str());
      return;
    }
    test::MessageCapture log;
    log.attach(*loaded.network);
    host::apply_window(loaded, loaded.start_time, loaded.window_ends.front());
    TimedServices services;
    status::clear();
    const int32_t code = interface::RUN_CALL(loaded.network->pipeline.data(), instance.number, services,
                                             interface::host_window_settings());
    if (code != 0 || services.hout_calls == 0) {
      state.SkipWithError(("the first window failed with code " + std::to_string(code)).c_str());
      return;
    }
    state.SetIterationTime(services.hout / static_cast<double>(services.hout_calls));
    totals.hout += services.hout;
    totals.prep += services.prep;
    totals.post += services.post;
    totals.hout_calls += services.hout_calls;
    totals.outer_its += services.outer_its;
    INSTANCE_RECORD* rec = nullptr;
    if (cells == 0 && interface::store().get(instance.number, rec) == 0)
      for (const CPTEL_T& c : rec->CPT.CPTEL) cells += std::max(c.NCELL, 0);
  }
  const auto n = static_cast<double>(totals.hout_calls);
  state.counters["cells"] = cells;
  state.counters["steps"] = n / static_cast<double>(state.iterations());
  state.counters["outer_its"] = static_cast<double>(totals.outer_its) / n;
  state.counters["us_per_cell"] = 1e6 * totals.hout / n / std::max(cells, 1);
  state.counters["prep_us"] = 1e6 * totals.prep / n;
  state.counters["post_us"] = 1e6 * totals.post / n;
}
BENCHMARK(BM_ExampleStep)->UseManualTime()->Iterations(3)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
