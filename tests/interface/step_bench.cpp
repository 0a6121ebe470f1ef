// Cost of a whole time step of FILL - PIPE(n) - BREAK through the real run: the network
// description is made in code from a bundled example (its fluid, an inlet, one pipe of n
// cells, an outlet), its property tables are generated into a private run directory, and
// the host call runs window by window with the production services. Each benchmark
// iteration is one window of STEPS_PER_WINDOW accepted steps at a fixed step size.
//
// BM_LineStep: the two-phase example's fluid on a slow horizontal line of 200 m cells,
// 0.5 s steps. BM_TableLine/phases/n: the example's fluid and inlet as they are (two or
// three phases) on a pipe of 10 m cells of 0.3 m bore, 0.1 s steps: the table-run line
// whose cell-steps per second and growth from 1,000 to 10,000 cells are watched.
// BM_HandlerLine/n: the two-phase table line with its properties from the property handler
// (one stream per cell, nstream 1), the fluid defined in the handler library the engine
// loads, as the driver defines it.
//
// Every benchmark settles its line for SETTLE_WINDOWS windows and then measures exactly
// MEASURED_WINDOWS windows: on the 0.1 s lines that is simulated time 10 s to 30 s, the two
// run lengths whose difference is the line's figure. A fixed count keeps the stretch of the
// transient that is measured the same from run to run and from build to build (a count
// chosen by elapsed time would measure a faster build further into the settling).
//
// The time of an iteration is the time spent in the routines of the step attempts (signal
// variables, trips, step preparation, outer iteration, post-solution update, crash dump),
// summed over the window and divided among its accepted steps: the once-per-call set-up
// pass and the results write-back at the window end are reported beside it
// ("call_us_per_step": the whole host call divided among its steps), and so is the processor
// time of the step routines ("cpu_us_per_step"), the steadier figure on a loaded machine.
//
//   build/tests/interface/step_bench
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "apps/handler_fluid.h"
#include "apps/property_tables.h"
#include "host/loader.h"
#include "interface/run_driver.h"
#include "interface/services.h"
#include "vtd.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using vtd::interface::RunCall;
using vtd::interface::Services;
using vtd::interface::StepState;
using Clock = std::chrono::steady_clock;

constexpr int32_t STEPS_PER_WINDOW = 20;
constexpr int32_t SETTLE_WINDOWS = 5;
constexpr benchmark::IterationCount MEASURED_WINDOWS = 10;

/// The line of a benchmark.
struct BenchLine {
  const char* example;       ///< bundled example whose fluid, settings and boundaries are taken
  double dt;                 ///< fixed step size [s]: MIN_DT = MAX_DT
  double cell_length;        ///< [m]
  double inlet_flow;         ///< [kg/s], 0: the example's inlet schedule as it is
  double pressure_gradient;  ///< [Pa/m] of the initial profile and the outlet, 0: the example's outlet pressure
  int32_t nstream = 0;       ///< 0: properties from the tables; 1: from the property handler
};
/// A slow line, so that n cells of any count stay in range; the gradient is about the
/// line's friction gradient at that flow.
constexpr BenchLine SLOW_LINE{"two-phase-line.json", 0.5, 200.0, 2.0, 0.5};
constexpr BenchLine TABLE_LINE_2PH{"two-phase-line.json", 0.1, 10.0, 0.0, 0.0};
constexpr BenchLine TABLE_LINE_3PH{"three-phase-line.json", 0.1, 10.0, 0.0, 0.0};
constexpr BenchLine HANDLER_LINE_2PH{"two-phase-line.json", 0.1, 10.0, 0.0, 0.0, 1};

/// The production services, timing the routines of the step attempts and counting the
/// accepted steps (a post-solution update in normal mode that did not fail).
class TimedServices final : public Services {
 public:
  explicit TimedServices(Services& real) : real_(real) {}
  int64_t accepted = 0;
  double step_seconds = 0.0;      ///< wall-clock time of the step routines
  double step_cpu_seconds = 0.0;  ///< processor time of the same, less sensitive to a loaded machine

  void CDSINP(RunCall& c) override { real_.CDSINP(c); }
  void ICOMP_HOST(RunCall& c, bool done) override { real_.ICOMP_HOST(c, done); }
  void SVSET(RunCall& c) override { timed([&] { real_.SVSET(c); }); }
  void TRPSET(RunCall& c) override { timed([&] { real_.TRPSET(c); }); }
  void PREP1D(RunCall& c) override { timed([&] { real_.PREP1D(c); }); }
  void HOUT(RunCall& c, StepState& s) override { timed([&] { real_.HOUT(c, s); }); }
  void POST(RunCall& c) override {
    const bool normal = c.glb().OITNO != vtd::OITNO_REPEAT;
    timed([&] { real_.POST(c); });
    if (normal && c.POST_FAILED == 0) ++accepted;
  }
  void CRSHDP(RunCall& c) override { timed([&] { real_.CRSHDP(c); }); }
  bool RDAUTO(RunCall& c) override { return real_.RDAUTO(c); }
  void CDSDMP(RunCall& c) override { real_.CDSDMP(c); }
  void STATE_TRACE_HOOK(RunCall& c) override { real_.STATE_TRACE_HOOK(c); }

 private:
  static double cpu_now() noexcept {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
  }
  template <class F>
  void timed(F&& f) {
    const double c0 = cpu_now();
    const Clock::time_point t0 = Clock::now();
    f();
    step_seconds += std::chrono::duration<double>(Clock::now() - t0).count();
    step_cpu_seconds += cpu_now() - c0;
  }
  Services& real_;
};

/// The line: the example's fluid and settings, one horizontal pipe of n cells between an
/// inlet and an outlet, no insulation and no heat exchange. The slow line starts from a
/// pressure profile near its steady one; the table line from the example's pressures.
std::string line_description(const BenchLine& line, int32_t n) {
  std::ifstream in(std::string(VTD_EXAMPLES_DIR) + "/" + line.example);
  json doc = json::parse(std::string(std::istreambuf_iterator<char>(in), {}));
  const double length = line.cell_length * n;
  json& inlet = doc["boundaries"][0];
  json& outlet = doc["boundaries"][1];
  const double p_in = inlet["schedule"][0]["pressure"].get<double>();
  const double p_out = line.pressure_gradient > 0.0 ? p_in - line.pressure_gradient * length
                                                    : outlet["schedule"][0]["pressure"].get<double>();
  doc["network_id"] = "BENCHL";
  doc["settings"]["min_dt"] = line.dt;
  doc["settings"]["max_dt"] = line.dt;
  if (line.nstream > 0) doc["settings"]["nstream"] = line.nstream;
  doc["windows"] = json::array();
  for (int k = 1; k <= 10000; ++k) doc["windows"].push_back(line.dt * STEPS_PER_WINDOW * k);
  if (line.inlet_flow > 0.0) {
    doc["initial"]["gas_velocity"] = 0.6;
    doc["initial"]["oil_velocity"] = 0.3;
    inlet["schedule"] = json::array({inlet["schedule"][0]});
    inlet["schedule"][0]["mass_flow"] = line.inlet_flow;
    outlet["schedule"][0]["pressure"] = p_out;
    outlet["schedule"][0]["temperature"] = 313.15;
  }
  doc["units"] = json::array({json{{"name", "P1"},
                                   {"type", "Pipe"},
                                   {"cells", n},
                                   {"length", length},
                                   {"diameter", 0.3},
                                   {"initial", {{"pressure", {p_in, p_out}}}}}});
  doc.erase("connections");
  inlet["at"] = "P1.left";
  outlet["at"] = "P1.right";
  return doc.dump();
}

/// A run of the line: loaded network, its run directory with the tables, an engine instance.
struct Run {
  host::LoadedNetwork loaded;
  fs::path dir;
  vtd::apps::HandlerFluid handler_fluid;  // the handler's fluid, defined while the engine runs
  int32_t instance = 0;
  std::size_t window = 0;

  Run(const BenchLine& line, int32_t n) {
    loaded = host::load_network_text(line_description(line, n), VTD_EXAMPLES_DIR);
    const char* tmp = std::getenv("TMPDIR");
    dir = fs::path(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") / ("vtd_step_bench_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string error =
        vtd::apps::provide_property_tables(vtd::apps::plan_property_tables(loaded), loaded.network->id, dir);
    if (!error.empty()) throw std::runtime_error(error);
    if (const std::string fluid_error = vtd::apps::define_handler_fluid(loaded, dir, handler_fluid);
        !fluid_error.empty())
      throw std::runtime_error(fluid_error);
    ::setenv("TEMP", dir.c_str(), 1);
    int32_t status = 0;
    VTD_CONSTRUCTOR(&status);
    if (status == 0) VTD_NEW(&instance, &status);
    if (status != 0) throw std::runtime_error("no engine instance");
  }
  ~Run() {
    int32_t status = 0;
    VTD_DEALLOCATE(&instance, &status);
    VTD_DESTRUCTOR(&status);
    fs::remove_all(dir);
  }

  /// The next window; its status.
  int32_t next_window(Services& services) {
    if (window >= loaded.window_ends.size()) return -1;
    const double start = window == 0 ? loaded.start_time : loaded.window_ends.at(window - 1);
    const double end = loaded.window_ends.at(window);
    ++window;
    host::apply_window(loaded, start, end);
    loaded.network->clear_writes();
    return vtd::interface::INTEGRATE(loaded.network->pipeline.data(), nullptr, nullptr, nullptr, instance, services,
                                     vtd::interface::host_window_settings());
  }
};

void run_line(benchmark::State& state, const BenchLine& line, int32_t n) {
  std::unique_ptr<Run> run;
  try {
    run = std::make_unique<Run>(line, n);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  TimedServices services(vtd::interface::production_services());
  // The first windows settle the line from its initial state; they are not measured.
  for (int32_t w = 0; w < SETTLE_WINDOWS; ++w) {
    if (run->next_window(services) != 0) {
      state.SkipWithError("a settling window failed");
      return;
    }
  }
  int64_t steps = 0;
  double call_seconds = 0.0, cpu_seconds = 0.0;
  for (auto _ : state) {
    services.accepted = 0;
    services.step_seconds = services.step_cpu_seconds = 0.0;
    const Clock::time_point t0 = Clock::now();
    const int32_t code = run->next_window(services);
    call_seconds += std::chrono::duration<double>(Clock::now() - t0).count();
    if (code != 0 || services.accepted == 0) {
      state.SkipWithError(("window ended with code " + std::to_string(code)).c_str());
      return;
    }
    steps += services.accepted;
    cpu_seconds += services.step_cpu_seconds;
    state.SetIterationTime(services.step_seconds / static_cast<double>(services.accepted));
  }
  // Iteration time is one accepted step: per-iteration rates are per step.
  state.counters["cells"] = n;
  state.counters["cell_steps_per_s"] = benchmark::Counter(n, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["call_us_per_step"] = 1e6 * call_seconds / static_cast<double>(steps);
  state.counters["cpu_us_per_step"] = 1e6 * cpu_seconds / static_cast<double>(steps);
  state.counters["steps_per_window"] =
      static_cast<double>(steps) / static_cast<double>(state.iterations());
}
void BM_LineStep(benchmark::State& state) { run_line(state, SLOW_LINE, static_cast<int32_t>(state.range(0))); }
BENCHMARK(BM_LineStep)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Iterations(MEASURED_WINDOWS)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

/// Arguments: phases (2 or 3), cells.
void BM_TableLine(benchmark::State& state) {
  run_line(state, state.range(0) == 3 ? TABLE_LINE_3PH : TABLE_LINE_2PH, static_cast<int32_t>(state.range(1)));
}
BENCHMARK(BM_TableLine)
    ->Args({2, 100})
    ->Args({2, 1000})
    ->Args({2, 10000})
    ->Args({3, 1000})
    ->Args({3, 10000})
    ->Iterations(MEASURED_WINDOWS)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

/// Argument: cells.
void BM_HandlerLine(benchmark::State& state) {
  run_line(state, HANDLER_LINE_2PH, static_cast<int32_t>(state.range(0)));
}
BENCHMARK(BM_HandlerLine)
    ->Arg(100)
    ->Arg(1000)
    ->Iterations(MEASURED_WINDOWS)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
