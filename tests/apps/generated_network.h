// What the network generators of the driver tests share: the draws a seed makes, the
// densities of the fluid states a generated file holds (those of the tables the driver
// generates for it), the seeds a batch of a test runs, and one generated network run by the
// built vtd-run, judged by the run contract and kept in a file when it breaks it.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <map>
#include <optional>
#include <random>
#include <regex>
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

/// Gives every state of net the densities of the tables the driver generates for it (the
/// fluid model evaluated at each state, with the compositions fixed at the mean initial
/// state when phase change is off); a state where the fluid model finds none keeps none
/// (the run then shows why). Throws host::LoadError when the loader refuses net.
inline void fill_densities(json& net, const std::string& dir, const std::vector<State>& states, int nphase) {
  const host::LoadedNetwork loaded = host::load_network_text(net.dump(), dir);
  const TablePlan plan = plan_property_tables(loaded);
  std::map<std::pair<double, double>, std::optional<std::vector<double>>> at_state;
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
        it->second = std::vector<double>{first(t.gas_oil, "GAS_DENSITY"), first(t.gas_oil, "OIL_DENSITY"),
                                         nphase == 3 ? first(t.water, "OIL_DENSITY") : 0.0};
      } catch (const std::exception&) {
      }
    }
    if (!it->second) continue;
    json& into = net[json::json_pointer(s.at)];
    const char* const keys[] = {"gas_density", "oil_density", "water_density"};
    for (int k = 0; k < nphase; ++k) into[keys[k]] = (*it->second)[static_cast<std::size_t>(k)];
  }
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

/// Runs generated networks by the built vtd-run, each in the fixture's scratch folder.
class GeneratedRun : public Scratch {
 protected:
  struct Judged {
    Result run;
    std::string breach;  ///< empty when the run holds to the contract
    fs::path kept;       ///< the network's copy, when it breaks the contract
  };

  /// Runs net (written to the scratch folder, its tables in a fresh TMPDIR) and judges the
  /// run; a network that breaks the contract is copied to kept_dir as seed-<seed>.json.
  Judged run_generated(const json& net, int seed, const fs::path& kept_dir, Ending ending) {
    const std::string file = (dir_ / "net.json").string();
    std::ofstream(file) << net.dump(1) << "\n";
    const fs::path csv = dir_ / "csv";
    fs::remove_all(csv);
    fresh_tmp();
    Judged j;
    j.run = run({"--csv", csv.string(), file}, (dir_ / "tmp").c_str(), {}, CONTRACT_TIME_LIMIT);
    j.breach = contract_breach(net, file, j.run, csv, ending);
    if (!j.breach.empty()) {
      fs::create_directories(kept_dir);
      j.kept = kept_dir / ("seed-" + std::to_string(seed) + ".json");
      fs::copy_file(file, j.kept, fs::copy_options::overwrite_existing);
    }
    return j;
  }

  /// An empty TMPDIR for the next load or run.
  void fresh_tmp() {
    fs::remove_all(dir_ / "tmp");
    fs::create_directories(dir_ / "tmp");
  }
};

}  // namespace vtd::apps::test
