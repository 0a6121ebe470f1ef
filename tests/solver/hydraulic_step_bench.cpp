// One hydraulic step (HOUT: the first, main and final passes of two or three phases and
// the network pressure solve, with the choked-flow limit and the property refresh) as the
// engine runs it: a host call through the engine's own services over property tables
// generated from the fluid. Networks: lines of pipes joined end to end with 10 and 96
// junctions (a network holds at most 99 components), 2 or 20 cells to a pipe, one pipe of
// 2,000 cells, two and three phases, and the bundled two-phase example.
//
// Each benchmark iteration is the first window of a fresh instance; HOUT is timed by a
// wrapper around the services, and the reported time is HOUT's mean per call (manual
// time). The step preparation and the post-solution update per step are counters beside
// it, so that the share of the step that HOUT takes shows.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <system_error>

#include "apps/property_tables.h"
#include "engine.h"
#include "glb.h"
#include "host/loader.h"
#include "instance.h"
#include "interface/instance_store.h"
#include "interface/run_driver.h"
#include "status.h"
#include "support/message_capture.h"

namespace {

using namespace vtd;
using interface::RunCall;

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
    const int32_t its = call.glb().OITNO;
    outer_its += std::max(its, 0);
    repeated += its < 0 ? 1 : 0;  // the attempt failed and is repeated with a smaller step
  }
  void POST(RunCall& call) override { timed(post, [&] { real.POST(call); }); }
  void CRSHDP(RunCall& call) override { real.CRSHDP(call); }
  bool RDAUTO(RunCall& call) override { return real.RDAUTO(call); }
  void CDSDMP(RunCall& call) override { real.CDSDMP(call); }

  double hout = 0.0, prep = 0.0, post = 0.0;  ///< [s]
  int64_t hout_calls = 0, outer_its = 0, repeated = 0;

 private:
  template <class F>
  static void timed(double& total, F&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
};


/// The first window of the network `load` gives, `state.iterations()` times over, each on
/// a fresh instance: HOUT's mean time per call as the iteration time.
void time_first_window(benchmark::State& state, const std::function<host::LoadedNetwork()>& load) {
  const apps::TablePlan plan = apps::plan_property_tables(load());
  TimedServices totals;
  int32_t cells = 0, junctions = 0;
  for (auto _ : state) {
    Instance instance;
    if (!instance.ok) {
      state.SkipWithError("no engine instance");
      return;
    }
    host::LoadedNetwork loaded = load();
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
      for (std::size_t k = 0; k < log.lines.size() && k < 30; ++k) std::fprintf(stderr, "%s\n", log.lines[k].text.c_str());
      state.SkipWithError(("the first window failed with code " + std::to_string(code)).c_str());
      return;
    }
    state.SetIterationTime(services.hout / static_cast<double>(services.hout_calls));
    totals.hout += services.hout;
    totals.prep += services.prep;
    totals.post += services.post;
    totals.hout_calls += services.hout_calls;
    totals.outer_its += services.outer_its;
    totals.repeated += services.repeated;
    INSTANCE_RECORD* rec = nullptr;
    if (cells == 0 && interface::store().get(instance.number, rec) == 0) {
      for (const CPTEL_T& c : rec->CPT.CPTEL) cells += std::max(c.NCELL, 0);
      junctions = rec->GLB.NUNK;
    }
  }
  const auto n = static_cast<double>(totals.hout_calls);
  state.counters["cells"] = cells;
  state.counters["unknowns"] = junctions;
  state.counters["steps"] = n / static_cast<double>(state.iterations());
  state.counters["outer_its"] = static_cast<double>(totals.outer_its) / n;
  state.counters["repeated"] = static_cast<double>(totals.repeated) / static_cast<double>(state.iterations());
  state.counters["us_cell"] = 1e6 * totals.hout / n / std::max(cells, 1);
  state.counters["us_cell_it"] = 1e6 * totals.hout / static_cast<double>(std::max<int64_t>(totals.outer_its, 1)) /
                                 std::max(cells, 1);
  state.counters["prep_us"] = 1e6 * totals.prep / n;
  state.counters["post_us"] = 1e6 * totals.post / n;
}

/// A line of `junctions` + 1 pipes of `cells` cells (10 m each, 0.3 m bore, one steel
/// layer), an inlet of 25 kg/s at the left end and an outlet at the right, the pressure
/// falling 10 Pa/m; the fluid a lean gas condensate, with free water for three phases. The
/// first window is 2 s.
std::string chain_json(int32_t junctions, int32_t nphase, int32_t cells) {
  const bool three = nphase == 3;
  const double dp_per_m = 10.0, length = 10.0 * cells, p0 = 5.0e6;
  std::ostringstream j;
  j.precision(10);
  j << R"({"network_id": "CHAINS", "phases": )" << nphase << R"(, "fluid": {"components": [)"
    << R"({"name": "N2", "id": 1, "molar_mass": 28.014, "fraction": 0.008},)"
    << R"({"name": "CO2", "id": 2, "molar_mass": 44.01, "fraction": 0.02},)"
    << R"({"name": "C1", "id": 3, "molar_mass": 16.043, "fraction": )" << (three ? 0.815 : 0.865) << "},"
    << R"({"name": "C2", "id": 4, "molar_mass": 30.07, "fraction": 0.055},)"
    << R"({"name": "C3", "id": 5, "molar_mass": 44.097, "fraction": 0.024},)"
    << R"({"name": "NC4", "id": 7, "molar_mass": 58.123, "fraction": 0.012},)"
    << R"({"name": "NC7", "id": 11, "molar_mass": 100.204, "fraction": 0.016})"
    << (three ? R"(, {"name": "H2O", "id": 16, "molar_mass": 18.015, "fraction": 0.05})" : "") << "]},"
    << R"("settings": {"min_dt": 0.001, "max_dt": 1.0, "max_its": 8, "conv_crit": 1e-4, "ienergy": 1},)"
    << R"("windows": [2], "initial": {"pressure": 5.0e6, "temperature": 313.15, "gas_holdup": 0.97,)"
    << (three ? R"( "water_holdup": 0.01, "water_velocity": 2.0, "water_density": 995.0,)" : "")
    << R"( "gas_velocity": 8.0, "oil_velocity": 2.0, "gas_density": 41.5, "oil_density": 646.0}, "units": [)";
  for (int32_t k = 0; k <= junctions; ++k) {
    const double pl = p0 - dp_per_m * length * k, pr = pl - dp_per_m * length;
    j << (k == 0 ? "" : ",") << R"({"name": "P)" << k << R"(", "type": "Pipe", "cells": )" << cells << R"(, "length": )" << length
      << R"(, "diameter": 0.3, "origin": [)" << length * k << R"(, 0.0],)"
      << R"( "insulation": [{"thickness": 0.0127, "density": 7850.0, "conductivity": 45.0, "heat_capacity": 480.0}],)"
      << R"( "outside": {"temperature": 283.15, "htc": 10.0}, "initial": {"pressure": [)" << pl << ", " << pr
      << "]}}";
  }
  j << R"(], "connections": [)";
  for (int32_t k = 1; k <= junctions; ++k)
    j << (k == 1 ? "" : ",") << R"([")" << "P" << k - 1 << R"(.right", "P)" << k << R"(.left"])";
  const double p_out = p0 - dp_per_m * length * (junctions + 1);
  j << R"(], "boundaries": [)"
    << R"({"at": "P0.left", "kind": "inlet", "schedule": [{"time": 0, "pressure": 5.0e6, "temperature": 313.15,)"
    << R"( "gas_holdup": 0.97, "mass_flow": 25.0, "gas_density": 41.5, "oil_density": 646.0)"
    << (three ? R"(, "water_holdup": 0.01, "water_density": 995.0)" : "") << "}]},"
    << R"({"at": "P)" << junctions << R"(.right", "kind": "outlet", "schedule": [{"pressure": )" << p_out
    << R"(, "temperature": 303.15, "gas_holdup": 0.97, "gas_density": 38.4, "oil_density": 643.0)"
    << (three ? R"(, "water_holdup": 0.01, "water_density": 995.0)" : "") << "}]}]}";
  return j.str();
}

// A network holds at most GLB_COMPONENT_SLOTS (99) components, so the longest such line
// has 96 junctions: 97 pipes and the two boundaries. The larger networks are the same
// line with 20 cells to a pipe, and one pipe of 2,000 cells.
void BM_ChainStep(benchmark::State& state) {
  const std::string text = chain_json(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)),
                                      static_cast<int32_t>(state.range(2)));
  time_first_window(state, [&] { return host::load_network_text(text, "."); });
}
BENCHMARK(BM_ChainStep)
    ->ArgNames({"junctions", "phases", "cells"})
    ->ArgsProduct({{10, GLB_COMPONENT_SLOTS - 3}, {2, 3}, {2, 20}})
    ->Args({0, 2, 2000})  // one long pipe: what grows with the cells of one component
    ->Args({0, 3, 2000})
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMicrosecond);

/// The bundled two-phase example (two 10-cell pipes and a valve; first window 30 s).
void BM_ExampleStep(benchmark::State& state) {
  time_first_window(state, [] { return host::load_network_file(std::string(VTD_EXAMPLES_DIR) + "/two-phase-line.json"); });
}
BENCHMARK(BM_ExampleStep)->UseManualTime()->Iterations(3)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
