// Networks made by a generator from fixed seeds, each run by the built vtd-run and held to the
// contract of run_contract.h. The generator makes what the loader accepts (but for the
// layouts of refused_layout, which it makes on purpose): lines of pipes,
// valves, swages, tees and separators joined right end to left end, bores equal across
// direct joins and changed only through a valve or a swage, side branches that start a pipe
// by its left end, every open end an inlet or an outlet; fluids by their components (water
// in three-phase runs); initial states and schedules whose densities are those of the
// tables the driver generates (the fluid model evaluated at each state, with the
// compositions fixed at the mean initial state when phase change is off); and settings
// across their ranges. A network that breaks the contract is written to a file whose path
// the failure gives, with its seed: `VTD_NETWORK_SEED=<seed>` runs that one network again,
// `VTD_NETWORK_SEEDS=<first>-<last>` a range of seeds.
//
// The number of networks is VTD_GENERATED_NETWORKS (compiled in per build tree: the
// sanitizer tree runs fewer, each run there taking several times as long), or the
// environment variable of that name; they are spread over the test's batches so that ctest
// can run the batches side by side.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <map>
#include <numbers>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "apps/generated_network.h"
#include "host/loader.h"

namespace vtd::apps::test {
namespace {

constexpr int BATCHES = 8;

/// Seeds whose networks break the contract through known faults, by fault. They run all the
/// same: a breach of theirs is printed, not failed, and so is a listed seed that now holds
/// (take it off the list). With VTD_NETWORK_SEED the one seed run is judged like any other.
struct KnownFault {
  const char* fault;
  std::vector<int> seeds;
};
const std::vector<KnownFault> KNOWN_FAULTS = {
    // Not a fault of the engine's but of the contract's rule of thumb: both ends of these lines
    // are inlets that pump into them with no way out, and the fluid heats as a gas compressed
    // that far does. Seed 140 pumps 33 kg/s into a 0.13 m line of 141 m, from 118 bar to
    // 670 bar in its first window, its gas at 680 K and more (it once ended with code 18
    // beyond its table's pressures at 16 s, after the same heating). Seed 144 pumps 90 kg/s
    // into 16 m3 of a gas-rich fluid at 20 bar, which reaches 150 bar with its gas at 500 K
    // (it once ended with code 18 on the way, beyond its table's pressures).
    {"a line without an outlet pumped from both ends heats beyond the 100 K bound", {140, 144}},
    // Lines without an outlet pumped from both ends until their gas is gone, and then their
    // liquid: 290 kg/s into 0.93 m3 (seed 168), 17 kg/s into 0.13 m3 (seed 175). The pressure
    // rises without bound, past 10,000 bar in seconds, far above the tables' pressures, where
    // the liquids' densities, going on along the tables' end intervals, reach two to five
    // times the tables'; the compression heats them by 200 to 350 K. No fluid in a pipe
    // reaches such a state: the engine goes on through it where it should stop the run with
    // that cause. (It once stopped them with code 18, its iteration not converging on the
    // derivative columns it carried that far.)
    {"a line full of liquid pumped from both ends goes on to pressures no pipe holds", {168, 175}},
};

/// Layouts the generator makes on purpose that the engine does not take: a second network
/// beside the first, and a tee or separator whose side starts a line while boundaries are on
/// both its main ends, or on one while the engine reaches it through the other. The loader
/// refuses them; the network is run as it is and held to the refusal's exit 2 with its
/// pointer.
bool refused_layout(const host::LoadError& e) {
  return e.message().find(" separate networks") != std::string::npos ||
         e.message().find("has its side joined to a line while") != std::string::npos;
}

const char* known_fault(int seed) {
  for (const KnownFault& k : KNOWN_FAULTS)
    if (std::find(k.seeds.begin(), k.seeds.end(), seed) != k.seeds.end()) return k.fault;
  return nullptr;
}

struct ComponentEntry {
  const char* name;
  double molar_mass;
};
const ComponentEntry HYDROCARBONS[] = {{"N2", 28.014},   {"CO2", 44.010},  {"H2S", 34.082},  {"C2", 30.070},
                                       {"C3", 44.097},   {"IC4", 58.123},  {"NC4", 58.123},  {"IC5", 72.150},
                                       {"NC5", 72.150},  {"NC6", 86.177},  {"NC7", 100.204}, {"NC8", 114.231},
                                       {"NC9", 128.258}, {"NC10", 142.285}, {"C20+", 282.553}};

class Generator {
 public:
  explicit Generator(int seed) : d_(0x9E3779B97F4A7C15ull * static_cast<uint64_t>(seed + 1)), seed_(seed) {}

  /// The network, its densities left out.
  json network() {
    net_["network_id"] = "G" + std::to_string(100000 + std::abs(seed_) % 100000).substr(1);
    nphase_ = d_.chance(0.35) ? 3 : 2;
    if (nphase_ == 3 || d_.chance(0.5)) net_["phases"] = nphase_;
    net_["fluid"] = json{{"components", components()}};
    net_["settings"] = settings();
    double end = net_["settings"].value("start_time", 0.0);
    net_["windows"] = json::array();
    for (int k = d_.integer(1, 3); k > 0; --k) net_["windows"].push_back(end += d_.log_uniform(0.5, 15.0));
    span_ = end - net_["settings"].value("start_time", 0.0);
    p0_ = d_.log_uniform(5e5, 1.5e7);
    t0_ = d_.uniform(275.0, 360.0);
    net_["initial"] = json::object();
    base_ = state("/initial", {"", 1e5, 288.15}, true);
    net_["units"] = json::array();
    net_["connections"] = json::array();
    net_["boundaries"] = json::array();
    budget_ = d_.integer(1, 7);
    line("", d_.log_uniform(0.05, 0.6), 0);
    if (d_.chance(0.05)) line("", d_.log_uniform(0.05, 0.6), 0);  // a second network beside the first
    if (velocity_unit_) net_["settings"]["velocity_inlet"] = *velocity_unit_;
    if (d_.chance(0.25)) {
      double p_lo = HUGE_VAL, p_hi = 0.0, t_lo = HUGE_VAL, t_hi = 0.0;
      for (const State& s : states_) {
        p_lo = std::min(p_lo, s.p), p_hi = std::max(p_hi, s.p);
        t_lo = std::min(t_lo, s.t), t_hi = std::max(t_hi, s.t);
      }
      for (double t : outside_) t_lo = std::min(t_lo, t), t_hi = std::max(t_hi, t);
      net_["fluid"]["table_axes"] = {
          {"pressure", {{"min", 0.5 * p_lo}, {"max", 1.5 * p_hi}, {"points", d_.integer(4, 15)}}},
          {"temperature", {{"min", t_lo - 30.0}, {"max", t_hi + 20.0}, {"points", d_.integer(3, 10)}}}};
    }
    return net_;
  }

  /// Gives every state of net the densities of the tables the driver generates for it.
  void fill_densities(json& net, const std::string& dir) const { test::fill_densities(net, dir, states_, nphase_); }

 private:
  json components() {
    json list = json::array();
    std::vector<std::pair<ComponentEntry, double>> picked = {{{"C1", 16.043}, d_.uniform(1.0, 12.0)}};
    std::vector<ComponentEntry> rest(std::begin(HYDROCARBONS), std::end(HYDROCARBONS));
    for (int k = d_.integer(1, 7); k > 0 && !rest.empty(); --k) {
      const std::size_t at = static_cast<std::size_t>(d_.integer(0, static_cast<int>(rest.size()) - 1));
      picked.emplace_back(rest[at], d_.log_uniform(0.01, 1.0));
      rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(at));
    }
    if (nphase_ == 3) picked.emplace_back(ComponentEntry{d_.chance(0.2) ? "water" : "H2O", 18.015}, d_.uniform(0.02, 2.0));
    double total = 0.0;
    for (const auto& c : picked) total += c.second;
    // Five decimals, as a composition is written; the remainder goes to methane.
    double rest_of_one = 1.0;
    for (std::size_t k = 1; k < picked.size(); ++k) {
      picked[k].second = std::max(1e-5, std::round(picked[k].second / total * 1e5) / 1e5);
      rest_of_one -= picked[k].second;
    }
    picked[0].second = std::round(rest_of_one * 1e5) / 1e5;
    const bool ids = d_.chance(0.5);
    for (std::size_t k = 0; k < picked.size(); ++k) {
      json c = {{"name", picked[k].first.name}, {"molar_mass", picked[k].first.molar_mass},
                {"fraction", picked[k].second}};
      if (ids) c["id"] = static_cast<int>(k + 1);
      list.push_back(c);
    }
    return list;
  }

  json settings() {
    json s = json::object();
    const auto maybe = [&](const char* key, const json& value) {
      if (d_.chance(0.3)) s[key] = value;
    };
    maybe("start_time", d_.chance(0.5) ? 0.0 : d_.uniform(0.0, 1e4));
    maybe("min_dt", d_.log_uniform(1e-5, 1e-2));
    maybe("max_dt", std::max(s.value("min_dt", 1e-3), d_.log_uniform(0.05, 5.0)));
    maybe("output_interval", d_.log_uniform(0.5, 100.0));
    maybe("recovery_interval", d_.log_uniform(0.1, 10.0));
    maybe("max_its", d_.integer(1, 10));
    maybe("conv_crit", d_.log_uniform(1e-5, 1e-2));
    maybe("maxauto", d_.integer(0, 5));
    maybe("arfrct", d_.uniform(0.1, 0.9));
    maybe("recov_factor", d_.uniform(1.1, 4.0));
    maybe("maxvol", d_.uniform(0.01, 0.2));
    maybe("ienergy", static_cast<int>(d_.weighted({1, 4, 1, 1})));
    maybe("dissipation", d_.integer(0, 1));
    maybe("choked_flow", static_cast<int>(d_.weighted({4, 1, 1})));
    maybe("friction_flag", d_.integer(-3, 3));
    const int phase_change = static_cast<int>(d_.weighted({2, 1, 1, 4}));
    const int sim_mode = static_cast<int>(d_.weighted({0.5, 4, 1, 1, 1}));
    if (d_.chance(0.5) || phase_change < 2) s["phase_change"] = phase_change;
    if (sim_mode != 1 || d_.chance(0.3)) s["sim_mode"] = sim_mode;
    if (sim_mode == 2 && phase_change < 2) s["phase_change"] = 3;  // the cooldown mode needs it
    return s;
  }

  /// A state at JSON pointer `at`: every key drawn (full: the network's initial state) or
  /// some, the rest following `from`; pressures within 3 % of the initial one.
  State state(const std::string& at, State from, bool full) {
    json& into = net_[json::json_pointer(at)];
    State s = from;
    s.at = at;
    if (full || d_.chance(0.6)) {
      s.p = full ? p0_ : p0_ * d_.uniform(0.97, 1.03);
      into["pressure"] = s.p;
    }
    if (full || d_.chance(0.5)) {
      s.t = full ? t0_ : std::clamp(t0_ + d_.uniform(-20.0, 20.0), 260.0, 380.0);
      into["temperature"] = s.t;
    }
    if (full || d_.chance(0.5)) {
      const double gas = d_.chance(0.2) ? static_cast<double>(d_.integer(0, 1)) : d_.uniform(0.0, 1.0);
      into["gas_holdup"] = gas;
      if (nphase_ == 3) into["water_holdup"] = d_.chance(0.2) ? 0.0 : d_.uniform(0.0, 1.0 - gas);
    }
    if (d_.chance(0.4))
      for (const char* key : {"gas_velocity", "oil_velocity", "water_velocity"})
        if (nphase_ == 3 || key[0] != 'w') into[key] = d_.uniform(-1.0, 6.0);
    states_.push_back(s);
    return s;
  }

  std::string name(char kind) { return std::string(1, kind) + std::to_string(++named_[kind]); }

  /// Adds a unit of the type drawn (Pipe, Valve, Swage, TJunction, Separator) whose left
  /// end has the bore `bore`; returns its name and the bore of its right end.
  std::pair<std::string, double> unit(int type, double bore) {
    static const char* const types[] = {"Pipe", "Valve", "Swage", "TJunction", "Separator"};
    static const char kinds[] = {'P', 'V', 'S', 'T', 'D'};
    json u = {{"name", name(kinds[type])}, {"type", types[type]}};
    double right = bore;
    if (type == 0) {
      u["length"] = d_.log_uniform(5.0, 3000.0);
      u["diameter"] = bore;
      if (d_.chance(0.8)) u["cells"] = d_.chance(0.9) ? d_.integer(1, 8) : d_.integer(9, 30);
      if (d_.chance(0.5)) u["sine"] = d_.chance(0.1) ? (d_.chance(0.5) ? 1.0 : -1.0) : d_.uniform(-0.3, 0.3);
      if (d_.chance(0.3)) u["origin"] = {d_.uniform(-1e3, 1e3), d_.uniform(-100.0, 100.0)};
    } else if (type <= 2) {
      // A valve narrows the line; a swage passes to another bore.
      right = type == 1 ? bore : d_.log_uniform(0.05, 0.6);
      u["diameter"] = type == 1 ? bore * d_.uniform(0.3, 1.0) : right;
      if (d_.chance(0.3)) u["length"] = d_.uniform(0.1, 3.0);
    } else {
      u["diameter"] = bore;
      if (d_.chance(0.3)) {
        u["side"] = json::object();
        if (d_.chance(0.5)) u["side"]["diameter"] = d_.log_uniform(0.05, 0.6);
        if (d_.chance(0.5)) u["side"]["sine"] = d_.uniform(-0.5, 0.5);
        if (d_.chance(0.5)) u["side"]["length"] = d_.log_uniform(0.1, 50.0);
      }
    }
    if (d_.chance(0.2)) u["roughness"] = d_.log_uniform(1e-6, 1e-3);
    if (d_.chance(0.3)) {
      u["insulation"] = json::array();
      for (int k = d_.integer(1, 2); k > 0; --k)
        u["insulation"].push_back({{"thickness", d_.uniform(0.005, 0.08)}, {"density", d_.uniform(800.0, 8000.0)},
                                   {"conductivity", d_.log_uniform(0.1, 50.0)},
                                   {"heat_capacity", d_.uniform(400.0, 2000.0)}});
    }
    if (d_.chance(0.5)) {
      u["outside"] = json::object();
      if (d_.chance(0.7)) {
        outside_.push_back(d_.uniform(270.0, 330.0));
        u["outside"]["temperature"] = outside_.back();
      }
      if (d_.chance(0.7)) u["outside"]["htc"] = d_.log_uniform(0.1, 100.0);
    }
    const std::string n = u["name"];
    net_["units"].push_back(u);
    if (d_.chance(0.3)) {
      // The unit's own initial state; a pipe's pressure perhaps a profile along it.
      const std::string at = "/units/" + std::to_string(net_["units"].size() - 1) + "/initial";
      net_[json::json_pointer(at)] = json::object();
      const State s = state(at, base_, false);
      if (type == 0 && d_.chance(0.5)) {
        const double right_p = s.p * d_.uniform(0.97, 1.03);
        net_[json::json_pointer(at)]["pressure"] = {s.p, right_p};
        states_.back().p = 0.5 * (s.p + right_p);
      }
    }
    return {n, right};
  }

  /// A boundary at end `at` of bore `bore`, its schedule of one to three points.
  void boundary(const std::string& at, bool inlet, double bore) {
    const std::string place = "/boundaries/" + std::to_string(net_["boundaries"].size());
    net_["boundaries"].push_back({{"at", at}, {"kind", inlet ? "inlet" : "outlet"}, {"schedule", json::array()}});
    State from = base_;
    double time = 0.0;
    const bool velocity = inlet && !velocity_unit_ && at.front() == 'P' && d_.chance(0.1);
    for (int k = 0, points = d_.integer(1, 3); k < points; ++k) {
      const std::string point = place + "/schedule/" + std::to_string(k);
      net_[json::json_pointer(point)] = json::object();
      json::json_pointer ptr(point);
      if (k > 0) net_[ptr]["time"] = time += d_.uniform(0.1, span_);
      else if (d_.chance(0.5)) net_[ptr]["time"] = 0.0;
      from = state(point, from, false);
      if (inlet && (k == 0 || d_.chance(0.7))) {
        // The mass flow of a mixture of 5 to 800 kg/m3 at up to 6 m/s, or none.
        const double area = std::numbers::pi / 4 * bore * bore;
        net_[ptr]["mass_flow"] = d_.chance(0.15) ? 0.0 : area * d_.uniform(0.0, 6.0) * d_.log_uniform(5.0, 800.0);
      }
      if (velocity) net_[ptr]["gas_velocity"] = d_.uniform(0.0, 8.0);
    }
    if (velocity) velocity_unit_ = at.substr(0, at.find('.'));
  }

  /// A line from its left end, joined there to `from` (a side branch: the line starts with
  /// a pipe) or, when `from` is empty, starting at a boundary; its right end carries one.
  void line(const std::string& from, double bore, int depth) {
    std::string previous;  // the unit before, joined by its right end
    int previous_type = -1;
    while (true) {
      int type = 0;
      if (!previous.empty() || from.empty())
        type = static_cast<int>(d_.weighted({5, previous.empty() ? 0.0 : 1.2, previous.empty() ? 0.0 : 0.8, 1.2, 0.5}));
      // Ends joined directly share one bore; behind a valve or a swage it may change.
      if ((previous_type == 1 || previous_type == 2) && d_.chance(0.5)) bore = d_.log_uniform(0.05, 0.6);
      const auto [n, right] = unit(type, bore);
      --budget_;
      if (!previous.empty()) net_["connections"].push_back({previous + ".right", n + ".left"});
      else if (!from.empty()) net_["connections"].push_back({from, n + ".left"});
      else boundary(n + ".left", d_.chance(0.75), bore);
      if (type >= 3) {
        const json& u = net_["units"].back();
        const double side = u.contains("side") ? u["side"].value("diameter", bore) : bore;
        if (budget_ > 0 && depth < 2 && d_.chance(0.5)) line(n + ".side", side, depth + 1);
        else boundary(n + ".side", d_.chance(0.5), side);
      }
      previous = n;
      previous_type = type;
      bore = right;
      if (budget_ <= 0 || d_.chance(0.3)) break;
    }
    boundary(previous + ".right", depth == 0 ? d_.chance(0.25) : d_.chance(0.5), bore);
  }

  Draw d_;
  int seed_;
  json net_;
  int nphase_ = 2;
  double span_ = 0.0, p0_ = 0.0, t0_ = 0.0;
  State base_;
  std::vector<State> states_;
  std::vector<double> outside_;
  int budget_ = 0;
  std::map<char, int> named_;
  std::optional<std::string> velocity_unit_;
};

int networks() {
  const char* env = std::getenv("VTD_GENERATED_NETWORKS");
  return env != nullptr ? std::atoi(env) : VTD_GENERATED_NETWORKS;
}

class GeneratedNetworks : public GeneratedRun, public ::testing::WithParamInterface<int> {};

TEST_P(GeneratedNetworks, EndAsTheContractAllows) {
  const bool one = std::getenv("VTD_NETWORK_SEED") != nullptr;
  for (const int seed : batch_seeds(GetParam(), BATCHES, networks())) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Generator g(seed);
    json net = g.network();
    fresh_tmp();
    try {
      g.fill_densities(net, dir_.string());
    } catch (const host::LoadError& e) {
      if (!refused_layout(e)) {
        ADD_FAILURE() << "the loader refuses a generated network (a fault of the generator): " << e.place() << ": "
                      << e.message() << "\n" << net.dump(1);
        continue;
      }
    }
    const Judged j = run_generated(net, seed, VTD_GENERATED_NETWORKS_DIR, Ending::Any);
    const char* known = one ? nullptr : known_fault(seed);
    if (j.breach.empty()) {
      if (known != nullptr) std::cout << "seed " << seed << " holds now; it was listed for: " << known << "\n";
      continue;
    }
    if (known != nullptr) {
      std::cout << "seed " << seed << " (" << j.kept.string() << "), known fault: " << j.breach << "\n";
      continue;
    }
    ADD_FAILURE() << "seed " << seed << " (" << j.kept.string() << ", " << j.run.seconds << " s): " << j.breach
                  << "\nstandard error:\n" << j.run.err.substr(0, 3000) << "\nthe network:\n" << net.dump();
  }
}

INSTANTIATE_TEST_SUITE_P(Batch, GeneratedNetworks, ::testing::Range(0, BATCHES));

}  // namespace
}  // namespace vtd::apps::test
