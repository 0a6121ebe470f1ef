// What the network generators of the driver tests share: the draws a seed makes, the
// densities of the fluid states a generated file holds (those of the tables the driver
// generates for it), the seeds a batch of a test runs, and one generated network run by the
// built vtd-run, judged by the run contract and kept in a file when it breaks it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <span>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "apps/driver_fixture.h"
#include "apps/property_tables.h"
#include "apps/run_contract.h"
#include "apps/tables/tables.h"
#include "host/loader.h"

namespace vtd::apps::test {

/// Draws from a 64-bit Mersenne twister, computed here so that a seed makes the same
/// network with every standard library.
class Draw {
 public:
  explicit Draw(uint64_t seed) : g_(seed) {}
  double uniform(double lo, double hi) { return lo + (hi - lo) * static_cast<double>(g_() >> 11) * 0x1.0p-53; }
  double log_uniform(double lo, double hi) { return lo * std::pow(hi / lo, uniform(0.0, 1.0)); }
  int integer(int lo, int hi) { return lo + static_cast<int>(g_() % static_cast<uint64_t>(hi - lo + 1)); }
  bool chance(double p) { return uniform(0.0, 1.0) < p; }
  /// An index drawn with the given weights.
  std::size_t weighted(std::initializer_list<double> weights) {
    double total = 0.0;
    for (double w : weights) total += w;
    double x = uniform(0.0, total);
    std::size_t k = 0;
    for (double w : weights) {
      if (x < w) return k;
      x -= w;
      ++k;
    }
    return weights.size() - 1;
  }

 private:
  std::mt19937_64 g_;
};

/// A fluid state of the file, at its JSON pointer; `p` and `t` are the state it stands for
/// (the keys it leaves out keep the values of the state it follows). Its densities are
/// filled in last.
struct State {
  std::string at;
  double p = 0.0, t = 0.0;
};

/// What the tables the driver generates give at a state: each phase's density and the
/// equilibrium split, as the gas's share of the hydrocarbon mass (the split at which the
/// engine feeds a mass-flow inlet).
struct TableState {
  std::vector<double> density;  ///< gas, oil and (three phases) water [kg/m3]
  double gas_fraction = 1.0;
};

/// Gives every state of net the densities of the tables the driver generates for it (the
/// fluid model evaluated at each state, with the compositions fixed at the mean initial
/// state when phase change is off); a state where the fluid model finds none keeps none
/// (the run then shows why). Returns what the tables give at each state found, by its
/// pointer. Throws host::LoadError when the loader refuses net.
inline std::map<std::string, TableState> fill_densities(json& net, const std::string& dir,
                                                        const std::vector<State>& states, int nphase) {
  const host::LoadedNetwork loaded = host::load_network_text(net.dump(), dir);
  const TablePlan plan = plan_property_tables(loaded);
  std::map<std::pair<double, double>, std::optional<TableState>> at_state;
  std::map<std::string, TableState> found;
  const auto first = [](const std::vector<tables::Column>& cols, const char* key) {
    for (const tables::Column& c : cols)
      if (std::string(c.keyword) == key) return c.values.front();
    return 0.0;
  };
  for (const State& s : states) {
    const auto [it, fresh] = at_state.try_emplace({s.p, s.t});
    if (fresh) {
      try {
        const tables::TableData t =
            tables::compute_tables(*plan.fluid, {s.p, s.p * (1 + 1e-9)}, {s.t, s.t + 1e-3}, {}, plan.fixed_phases);
        TableState ts;
        ts.density = {first(t.gas_oil, "GAS_DENSITY"), first(t.gas_oil, "OIL_DENSITY"),
                      nphase == 3 ? first(t.water, "OIL_DENSITY") : 0.0};
        const double y = first(t.gas_oil, "GAS_MOLE_FRACTION");
        const double gas = y * first(t.gas_oil, "GAS_MW"), oil = (1.0 - y) * first(t.gas_oil, "OIL_MW");
        ts.gas_fraction = gas + oil > 0.0 ? gas / (gas + oil) : 1.0;
        it->second = ts;
      } catch (const std::exception&) {
      }
    }
    if (!it->second) continue;
    found[s.at] = *it->second;
    json& into = net[json::json_pointer(s.at)];
    const char* const keys[] = {"gas_density", "oil_density", "water_density"};
    for (int k = 0; k < nphase; ++k) into[keys[k]] = it->second->density[static_cast<std::size_t>(k)];
  }
  return found;
}

/// The seeds batch `batch` of `batches` runs: the one seed of VTD_NETWORK_SEED=N (in batch
/// 0), else those of VTD_NETWORK_SEEDS=FIRST-LAST, else 0 .. count - 1; each batch takes
/// every batches-th seed, so that ctest can run the batches side by side.
inline std::vector<int> batch_seeds(int batch, int batches, int count) {
  std::vector<int> seeds;
  if (const char* one = std::getenv("VTD_NETWORK_SEED")) {
    if (batch == 0) seeds.push_back(std::atoi(one));
    return seeds;
  }
  int first = 0, last = count - 1;
  if (const char* range = std::getenv("VTD_NETWORK_SEEDS")) {
    std::smatch m;
    const std::string text = range;
    if (!std::regex_match(text, m, std::regex("\\s*(-?[0-9]+)\\s*-\\s*(-?[0-9]+)\\s*"))) {
      ADD_FAILURE() << "VTD_NETWORK_SEEDS=" << text << ": give a range FIRST-LAST, such as 1-500";
      return seeds;
    }
    first = std::stoi(m[1]);
    last = std::stoi(m[2]);
  }
  for (int seed = first + batch; seed <= last; seed += batches) seeds.push_back(seed);
  return seeds;
}

/// How an engine run ended, from what vtd-run printed on standard error: the engine's error
/// code ("" when it returned none) and the last failed step attempt, as the engine reports
/// it ("" when none failed).
struct EngineEnding {
  std::string code;
  std::string last_failure;
};

inline EngineEnding engine_ending(const std::string& err) {
  EngineEnding e;
  std::smatch m;
  if (std::regex_search(err, m, std::regex("error code (-?[0-9]+)"))) e.code = m[1];
  std::stringstream in(err);
  const std::string mark = "OF THE STEP: ";
  for (std::string line; std::getline(in, line);)
    if (line.find("STEP ATTEMPT FAILED") != std::string::npos)
      if (const std::size_t at = line.find(mark); at != std::string::npos) e.last_failure = line.substr(at + mark.size());
  return e;
}

/// A failed attempt's reason without where it was found and what it measured there, so that
/// the failures of many networks can be counted by kind: "HOUT: NOT CONVERGED AFTER 8
/// ITERATIONS: DPREL_ITER ABOVE CONV_CRIT 0.0001 in PIPE 3 CELL 1 (UNIT U1) VALUE 0.0078"
/// is "HOUT: NOT CONVERGED AFTER 8 ITERATIONS: DPREL_ITER ABOVE CONV_CRIT", and "MAIN PASS:
/// CELL BLOCK CANNOT BE SOLVED IN CELL    9 in PIPE 4 CELL 9" is "MAIN PASS: CELL BLOCK
/// CANNOT BE SOLVED IN CELL".
inline std::string failure_kind(const std::string& failure) {
  const std::string kind =
      failure.substr(0, std::min({failure.find(" in "), failure.find(" VALUE "), failure.find("; ALSO ")}));
  return std::regex_replace(kind, std::regex("(\\s+[-+0-9.eE]+)*\\s*$"), "");
}

/// Whether seed is on a list of seeds that still fail: their runs are printed, not failed.
/// With VTD_NETWORK_SEED the one seed run is judged like any other.
inline bool listed_as_failing(const std::vector<int>& still_failing, int seed) {
  return std::getenv("VTD_NETWORK_SEED") == nullptr &&
         std::find(still_failing.begin(), still_failing.end(), seed) != still_failing.end();
}

/// What the failures of many networks are counted by: the kind of the last failed step
/// attempt of an engine code; else the first fault the breach names (the driver's own check
/// of the write-back, or the contract's), each unit named by its type and without numbers.
inline std::string failure_kind_of(const json& net, const std::string& breach, const EngineEnding& e) {
  if (!e.code.empty()) return failure_kind(e.last_failure);
  std::string what = breach;
  for (const char* mark : {"vtd-run:", "not whole: "})
    if (const std::size_t at = what.find(mark); at != std::string::npos) what = what.substr(at + std::strlen(mark));
  what = what.substr(0, what.find(';'));
  for (const json& u : net["units"])
    what = std::regex_replace(what, std::regex("\\b" + u["name"].get<std::string>() + "\\b"), u["type"].get<std::string>());
  what = std::regex_replace(what, std::regex("\\s+[-+]?[0-9][-+0-9.eE]*"), "");
  return std::regex_replace(what, std::regex("^\\s+|\\s+$"), "");
}

// What the generators of ordinary and plausible networks share of the bundled examples'
// kind of network.

/// Fastest mixture the generator feeds [m/s], estimated from an inlet's mass flow through
/// the narrowest pipe bore with the densities at the inlet's state (no slip between the
/// phases): a liquid-rich stream (gas holdup below one half) and a gas-rich one.
constexpr double LIQUID_SPEED_LIMIT = 10.0;
constexpr double GAS_SPEED_LIMIT = 25.0;
inline double speed_limit(double gas_holdup) { return gas_holdup < 0.5 ? LIQUID_SPEED_LIMIT : GAS_SPEED_LIMIT; }

/// The examples' condensate, methane first.
struct Component {
  const char* name;
  double molar_mass, fraction;
};
inline const Component CONDENSATE[] = {{"C1", 16.043, 0.865},    {"N2", 28.014, 0.008},   {"CO2", 44.01, 0.02},
                                {"C2", 30.07, 0.055},     {"C3", 44.097, 0.024},   {"IC4", 58.123, 0.005},
                                {"NC4", 58.123, 0.007},   {"IC5", 72.15, 0.003},   {"NC5", 72.15, 0.003},
                                {"NC6", 86.177, 0.003},   {"NC7", 100.204, 0.0025}, {"NC8", 114.231, 0.002},
                                {"NC9", 128.258, 0.001},  {"NC10", 142.285, 0.0008}, {"C20+", 282.553, 0.0007}};

/// A fluid by its components after `base` (the examples' condensate, methane first), its
/// heavier components each up to `spread` times leaner or richer (methane taking the rest);
/// in three-phase runs water of 1 to 10 % beside the hydrocarbons.
inline json condensate(Draw& d, int nphase, std::span<const Component> base = CONDENSATE, double spread = 2.0) {
  const double water = nphase == 3 ? d.uniform(0.01, 0.10) : 0.0;
  std::vector<double> x;
  double rest = 1.0 - water;
  for (std::size_t k = 1; k < base.size(); ++k) {
    x.push_back(std::round(base[k].fraction * d.log_uniform(1.0 / spread, spread) * (1.0 - water) * 1e5) / 1e5);
    rest -= x.back();
  }
  const bool ids = d.chance(0.5);
  json list = json::array();
  const auto add = [&](const char* name, double molar_mass, double fraction) {
    json c = {{"name", name}, {"molar_mass", molar_mass}, {"fraction", fraction}};
    if (ids) c["id"] = static_cast<int>(list.size() + 1);
    list.push_back(c);
  };
  add(base[0].name, base[0].molar_mass, std::round(rest * 1e5) / 1e5);
  for (std::size_t k = 1; k < base.size(); ++k) add(base[k].name, base[k].molar_mass, x[k - 1]);
  if (nphase == 3) add("H2O", 18.015, std::round(water * 1e5) / 1e5);
  return list;
}

/// The steel wall and the coating of the examples' insulation.
inline const json STEEL = {{"thickness", 0.0127}, {"density", 7850.0}, {"conductivity", 45.0}, {"heat_capacity", 480.0}};
inline json coating(double thickness) {
  return {{"thickness", thickness}, {"density", 900.0}, {"conductivity", 0.17}, {"heat_capacity", 1800.0}};
}

/// Runs generated networks by the built vtd-run, each in the fixture's scratch folder.
class GeneratedRun : public Scratch {
 protected:
  struct Judged {
    Result run;
    std::string breach;  ///< empty when the run holds to the contract
    fs::path kept;       ///< the network's copy, when it breaks the contract
  };

  /// Runs net (written to the scratch folder, its tables in a fresh TMPDIR; vtd-run given
  /// options besides --csv) and judges the run; a network that breaks the contract is
  /// copied to kept_dir as seed-<seed>.json.
  Judged run_generated(const json& net, int seed, const fs::path& kept_dir, Ending ending,
                       const std::vector<std::string>& options = {}) {
    const std::string file = (dir_ / "net.json").string();
    std::ofstream(file) << net.dump(1) << "\n";
    const fs::path csv = dir_ / "csv";
    fs::remove_all(csv);
    fresh_tmp();
    Judged j;
    std::vector<std::string> args = {"--csv", csv.string()};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(file);
    j.run = run(args, (dir_ / "tmp").c_str(), {}, CONTRACT_TIME_LIMIT);
    j.breach = contract_breach(net, file, j.run, csv, ending);
    if (!j.breach.empty()) {
      fs::create_directories(kept_dir);
      j.kept = kept_dir / ("seed-" + std::to_string(seed) + ".json");
      fs::copy_file(file, j.kept, fs::copy_options::overwrite_existing);
    }
    return j;
  }

  /// Finishes a generated network by g.finish(net, folder) in a fresh TMPDIR; returns false,
  /// having failed the test (a fault of the generator), when the loader refuses net or the
  /// generator cannot finish it.
  template <class Generator>
  bool finish(Generator& g, json& net) {
    fresh_tmp();
    try {
      g.finish(net, dir_.string());
      return true;
    } catch (const host::LoadError& e) {
      ADD_FAILURE() << "the loader refuses a generated network (a fault of the generator): " << e.place() << ": "
                    << e.message() << "\n" << net.dump(1);
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what() << "\n" << net.dump(1);
    }
    return false;
  }

  /// An empty TMPDIR for the next load or run.
  void fresh_tmp() {
    fs::remove_all(dir_ / "tmp");
    fs::create_directories(dir_ / "tmp");
  }
};

}  // namespace vtd::apps::test
