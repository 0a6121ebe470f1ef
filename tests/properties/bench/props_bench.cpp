// Cost of the cell properties: PROPS_CELLS and PROPS_CELL over 10,000 cells of the bundled
// example's fluid at states spread over its pipeline, from the property tables generated
// for it and from the handler library. Reported per cell ("ns_per_cell").
//
// BM_PropsHandlerStep is the handler's cost in a run: every evaluation finds each cell's
// state moved by a step of a transient (1 kPa and 0.02 K), so nothing is the same as at
// the call before. BM_ColdFlash is one equilibrium of the 15-component fluid with nothing
// remembered (stability test and split from Wilson's estimate), per state. BM_WarmFlash is
// the flash of a run with one stream: the stream's memory goes from cell to cell along a
// line (50 to 45 bar, 313 to 305 K, 100 cells), and sweep after sweep the line's states move
// by a step of a transient; per flash.
//
//   build/tests/properties/bench/props_bench
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "apps/property_tables.h"
#include "host/loader.h"
#include "keyword/dictionary.h"
#include "keyword/store.h"
#include "properties/gxr.h"
#include "properties/gxr_eval.h"
#include "properties/handler/fluid.h"
#include "properties/props_cells.h"
#include "properties/pvt_tables.h"
#include "status.h"

namespace {

namespace fs = std::filesystem;
namespace hd = vtd::properties::handler;
using namespace vtd;
using namespace vtd::properties;

constexpr int32_t CELLS = 10000;
constexpr int32_t STATES = 50;  // distinct states; the cells cycle through them
constexpr int32_t L = 2;

/// The example's fluid, its generated tables read by the engine's reader, and cells at
/// pressures 45 to 50 bar and temperatures 300 to 313 K.
struct Example {
  host::LoadedNetwork loaded;
  apps::TablePlan plan;
  hd::Composition fluid;
  std::unique_ptr<TAB_T> tab = std::make_unique<TAB_T>();
  fs::path dir;

  Example() {
    loaded = host::load_network_file(std::string(VTD_EXAMPLES_DIR) + "/two-phase-line.json");
    plan = apps::plan_property_tables(loaded);
    if (!plan.fluid) throw std::runtime_error("the example gives no composition");
    fluid = *plan.fluid;
    dir = fs::temp_directory_path() / ("vtd_bench_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string error = apps::provide_property_tables(plan, loaded.network->id, dir);
    if (!error.empty()) throw std::runtime_error(error);
    GLB_T glb;
    glb.TEMPDIR.assign(dir.string() + "/");
    std::string name = apps::table_file_name(loaded.network->id, false);
    name.resize(60, ' ');
    keyword::reset_next_free();
    keyword::EKM_DICTIONARY();
    if (PVT_TABLE_READ({glb, false, *tab, "PIPE ", 1, 0, name}) != 0) throw std::runtime_error("tables refused");
    TABLE_HOLES_ALL(*tab);
  }
  ~Example() { fs::remove_all(dir); }

  static double pressure(int32_t k) { return 45e5 + 5e5 * (k % STATES) / (STATES - 1.0); }
  static double temperature(int32_t k) { return 300.0 + 13.0 * ((k * 7) % STATES) / (STATES - 1.0); }
};

Example& example() {
  static Example e;
  return e;
}

Fvec<CPTCELL_T> table_cells() {
  Fvec<CPTCELL_T> cells(CELLS);
  for (int32_t i = 1; i <= CELLS; ++i) {
    CPTCELL_T& c = cells(i);
    (void)c.PROP.allocate(PROP_ENTRIES);
    c.P(L) = Example::pressure(i);
    c.TL(L) = Example::temperature(i);
    c.TV(L) = Example::temperature(i) + 0.3;
  }
  return cells;
}

void BM_PropsTables(benchmark::State& state) {
  Example& ex = example();
  GLB_T glb;
  CPT_T cpt;
  Fvec<CPTCELL_T> cells = table_cells();
  status::clear();
  for (auto _ : state) {
    PROPS_CELLS(1, CELLS, glb, *ex.tab, cells, L, 1, "PIPE ", 1);
    for (int32_t i = 1; i <= CELLS; ++i) PROPS_CELL(cells(i), i, L, glb, *ex.tab, cpt);
    benchmark::DoNotOptimize(cells(CELLS).XL);
  }
  state.counters["ns_per_cell"] =
      benchmark::Counter(CELLS, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void set_fractions(Fmat<double>& mole, Fmat<double>& mass, const std::vector<double>& x, const GLB_T& glb) {
  double m = 0.0;
  for (int32_t i = 1; i <= mole.rows(); ++i) m += x[static_cast<std::size_t>(i - 1)] * glb.MWARRAY(i);
  for (int32_t i = 1; i <= mole.rows(); ++i) {
    mole(i, L) = x[static_cast<std::size_t>(i - 1)];
    mass(i, L) = x[static_cast<std::size_t>(i - 1)] * glb.MWARRAY(i) / m;
  }
}

/// Cells tied to handler streams, each holding its state's equilibrium phase compositions.
/// False (after SkipWithError) when the handler cannot be loaded or refuses the cells.
bool handler_cells(benchmark::State& state, GLB_T& glb, CPT_T& cpt, Fvec<CPTCELL_T>& cells) {
  Example& ex = example();
  ::setenv(HANDLER_DIR_VARIABLE, VTD_HANDLER_DIR, 1);
  if (LOADGXR() != 0) {
    state.SkipWithError("the handler libraries cannot be loaded");
    return false;
  }
  const GxrSlots& s = GXR_LIBRARIES().slots;
  const fs::path file = ex.dir / "fluid.txt";
  {
    FILE* f = std::fopen(file.c_str(), "w");
    for (std::size_t i = 0; i < ex.fluid.components.size(); ++i)
      std::fprintf(f, "%s %.17g\n", ex.fluid.components[i]->name, ex.fluid.z[i]);
    std::fclose(f);
  }
  int32_t status = 0, every = 0;
  const std::string path = file.string();
  s.GATRIX_mp_GXR_INITFROMPDFFILE(&every, path.data(), &status, path.size());
  const int32_t n = static_cast<int32_t>(ex.fluid.components.size());
  s.GATRIX_mp_GXR_CONSTRUCTOR(&every);
  s.GATRIX_mp_GXR_SETNUMBEROFCOMPONENTS(&n, &status);
  glb.NSTREAM = 1;
  glb.NPHASE = 2;
  glb.NFLUIDCOMP = n;
  (void)glb.MWARRAY.allocate(n);
  for (int32_t i = 1; i <= n; ++i) glb.MWARRAY(i) = ex.fluid.components[static_cast<std::size_t>(i - 1)]->M;
  (void)cpt.CPTEL.allocate(1);
  cpt.CPTEL(1).CTYPE.assign("PIPE ");
  cpt.CURRENT = 1;

  // Each state's phases from the flash; every cell holds its state's phase compositions.
  const hd::eos::PrModel model(ex.fluid.components);
  std::vector<hd::Equilibrium> phases;
  for (int32_t k = 0; k < STATES; ++k)
    phases.push_back(hd::equilibrate(model, Example::temperature(k), Example::pressure(k), ex.fluid.z, false, true));
  cells = table_cells();
  for (int32_t i = 1; i <= CELLS; ++i) {
    CPTCELL_T& c = cells(i);
    for (Fmat<double>* m : {&c.STRCONC, &c.GASCONC, &c.OILCONC, &c.STRMCONC, &c.GASMCONC, &c.OILMCONC})
      (void)m->allocate(n, 2);
    const hd::Equilibrium& e = phases[static_cast<std::size_t>(i % STATES)];
    set_fractions(c.STRCONC, c.STRMCONC, ex.fluid.z, glb);
    set_fractions(c.GASCONC, c.GASMCONC, e.gas ? e.gas->x : ex.fluid.z, glb);
    set_fractions(c.OILCONC, c.OILMCONC, e.oil ? e.oil->x : ex.fluid.z, glb);
    c.ALP(L) = 0.97;
    c.ML = 0.1;
  }
  status::clear();
  // The cells get their streams before the clock starts.
  PROPS_CELLS(1, CELLS, glb, *ex.tab, cells, L, 1, "PIPE ", 1);
  if (status::failed()) {
    state.SkipWithError(status::runtime().text.str().c_str());
    return false;
  }
  return true;
}

void release_handler() {
  GXR_LIBRARIES().slots.GATRIX_mp_GXR_DESTRUCTOR();
  (void)FREEGXR();
}

void BM_PropsHandler(benchmark::State& state) {
  Example& ex = example();
  GLB_T glb;
  CPT_T cpt;
  Fvec<CPTCELL_T> cells;
  if (!handler_cells(state, glb, cpt, cells)) return;
  for (auto _ : state) {
    PROPS_CELLS(1, CELLS, glb, *ex.tab, cells, L, 1, "PIPE ", 1);
    for (int32_t i = 1; i <= CELLS; ++i) PROPS_CELL(cells(i), i, L, glb, *ex.tab, cpt);
    benchmark::DoNotOptimize(cells(CELLS).XL);
  }
  if (status::failed()) state.SkipWithError(status::runtime().text.str().c_str());
  state.counters["ns_per_cell"] =
      benchmark::Counter(CELLS, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  release_handler();
}

void BM_PropsHandlerStep(benchmark::State& state) {
  Example& ex = example();
  GLB_T glb;
  CPT_T cpt;
  Fvec<CPTCELL_T> cells;
  if (!handler_cells(state, glb, cpt, cells)) return;
  constexpr double DP = 1e3, DT = 0.02;  // one step of a transient
  double sign = 1.0;
  for (auto _ : state) {
    state.PauseTiming();
    for (int32_t i = 1; i <= CELLS; ++i) {
      CPTCELL_T& c = cells(i);
      c.P(L) += sign * DP;
      c.TL(L) += sign * DT;
      c.TV(L) += sign * DT;
    }
    sign = -sign;
    state.ResumeTiming();
    PROPS_CELLS(1, CELLS, glb, *ex.tab, cells, L, 1, "PIPE ", 1);
    for (int32_t i = 1; i <= CELLS; ++i) PROPS_CELL(cells(i), i, L, glb, *ex.tab, cpt);
    benchmark::DoNotOptimize(cells(CELLS).XL);
  }
  if (status::failed()) state.SkipWithError(status::runtime().text.str().c_str());
  state.counters["ns_per_cell"] =
      benchmark::Counter(CELLS, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  release_handler();
}

void BM_ColdFlash(benchmark::State& state) {
  Example& ex = example();
  const hd::eos::PrModel model(ex.fluid.components);
  int32_t k = 0;
  for (auto _ : state) {
    const hd::flash::Split s =
        hd::flash::equilibrium(model, Example::temperature(k), Example::pressure(k), ex.fluid.z, false);
    benchmark::DoNotOptimize(s.beta_v);
    k = (k + 1) % STATES;
  }
}

void BM_WarmFlash(benchmark::State& state) {
  Example& ex = example();
  const hd::eos::PrModel model(ex.fluid.components);
  constexpr int32_t LINE = 100;
  hd::flash::Memory memory;
  hd::flash::Split s;
  double step = 0;  // 0 and 1 in turn: the transient's step, back and forth
  int32_t k = 0;
  for (auto _ : state) {
    const double f = k / (LINE - 1.0);
    const double P = 50e5 - 5e5 * f + 1e3 * step, T = 313.0 - 8.0 * f + 0.02 * step;
    hd::flash::equilibrium(model, T, P, ex.fluid.z, false, &memory, s);
    benchmark::DoNotOptimize(s.beta_v);
    if (++k == LINE) {
      k = 0;
      step = 1 - step;
    }
  }
}

BENCHMARK(BM_PropsTables)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PropsHandler)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PropsHandlerStep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColdFlash)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WarmFlash)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
