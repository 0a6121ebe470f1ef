// Ordinary networks made by a generator from fixed seeds: the bundled examples' kind of
// network with its numbers varied, which a sound engine runs to the end of every window with
// a whole write-back (a refusal or an engine code does not hold for them).
//
// The fluid is the examples' gas condensate by its components, its heavier components
// leaner or richer, with water in three-phase runs. The line is the examples' kind: pipes of
// 0.08 to 0.7 m bore and 200 m to 5 km, gently sloping, with now and then a valve or a
// swage between them, and now and then a tee (its side a boundary, or a pipe fed or drained
// at its far end as in the gathering example) or a separator whose gas and liquid ends are
// outlets. The inlet is mostly on the line's left end, sometimes on its right end with the
// outlet on the left. The states hold pressures from 20 to 120 bar that fall along the line
// towards the outlet, temperatures of a producing line, gas-rich holdups mostly, and inlet
// and outlet schedules of one to three points; the physics settings (sim_mode 1 to 4,
// phase_change, ienergy, friction_flag, dissipation) are drawn across their range, the
// time-step and recovery settings left at their defaults. Each inlet's mass flow is drawn
// as a velocity: through the narrowest pipe of the network the mixture at the inlet's state
// moves no faster than 10 m/s when it is mostly liquid and 25 m/s when it is mostly gas.
//
// The number of networks is VTD_ORDINARY_NETWORKS (compiled in per build tree, or the
// environment variable of that name). A network that does not run to its end is written to
// ordinary-networks/seed-N.json in the test's build folder and printed with its seed, exit
// status, engine code and last failed step attempt; VTD_NETWORK_SEED=N runs that one seed
// again, VTD_NETWORK_SEEDS=FIRST-LAST a range of seeds (scripts/ordinary-networks.py runs a
// range side by side and counts how the networks end).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <numbers>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "apps/generated_network.h"
#include "host/loader.h"

namespace vtd::apps::test {
namespace {

constexpr int BATCHES = 8;

/// An inlet's schedule point whose mass flow follows from its densities: `share` of the
/// mixture at `speed` through the narrowest pipe bore.
struct Feed {
  std::string at;
  double share = 1.0, speed = 0.0, gas = 1.0, water = 0.0;
};

class OrdinaryGenerator {
 public:
  explicit OrdinaryGenerator(int seed) : d_(0xD1B54A32D192ED03ull * static_cast<uint64_t>(seed) + 0x8CB92BA72F3D8DD7ull),
                                         seed_(seed) {}

  /// The network, its densities and mass flows left out (see finish).
  json network() {
    net_["description"] = "Ordinary network of seed " + std::to_string(seed_) + ", made by the test generator.";
    net_["network_id"] = "N" + std::to_string(100000 + std::abs(seed_) % 100000).substr(1);
    nphase_ = d_.chance(0.35) ? 3 : 2;
    moving_ = d_.chance(0.5);
    net_["phases"] = nphase_;
    net_["fluid"] = json{{"components", condensate(d_, nphase_)}};
    net_["settings"] = settings();
    net_["windows"] = json::array();
    double end = 0.0;
    for (int k = d_.integer(2, 4); k > 0; --k) net_["windows"].push_back(end += std::round(d_.uniform(15.0, 45.0)));
    span_ = end;
    p_in_ = d_.log_uniform(2e6, 1.2e7);
    p_out_ = p_in_ * (1.0 - d_.uniform(0.01, 0.12));
    t_in_ = d_.uniform(293.15, 343.15);
    t_out_ = t_in_ - d_.uniform(0.0, 15.0);
    const double t0 = t_in_ - d_.uniform(0.0, 10.0);
    net_["initial"] = {{"pressure", p_in_}, {"temperature", t0}};
    holdups(net_["initial"]);
    states_.push_back({"/initial", p_in_, t0});
    net_["units"] = json::array();
    net_["connections"] = json::array();
    net_["boundaries"] = json::array();
    line();
    return net_;
  }

  /// Gives every state of net its densities, then every inlet point its mass flow and, when
  /// the line starts in motion, the network's initial state the velocity of the first
  /// inlet's stream. Throws host::LoadError when the loader refuses net, std::runtime_error
  /// when the fluid model has no densities at an inlet's state.
  void finish(json& net, const std::string& dir) const {
    fill_densities(net, dir, states_, nphase_);
    const double area = std::numbers::pi / 4 * narrowest_ * narrowest_;
    for (const Feed& f : feeds_) {
      json& point = net[json::json_pointer(f.at)];
      if (!point.contains("gas_density") || !point.contains("oil_density") ||
          (nphase_ == 3 && !point.contains("water_density")))
        throw std::runtime_error("the fluid model gives no densities at " + f.at);
      const double mixture = f.gas * point["gas_density"].get<double>() +
                             (1.0 - f.gas - f.water) * point["oil_density"].get<double>() +
                             (nphase_ == 3 ? f.water * point["water_density"].get<double>() : 0.0);
      point["mass_flow"] = f.share * area * mixture * f.speed;
    }
    if (moving_) {
      // The first inlet's stream at the bore of the line's first pipe, the phases together.
      const Feed& f = feeds_.front();
      const double v = (reversed_ ? -1.0 : 1.0) * f.share * f.speed * std::pow(narrowest_ / inlet_bore_, 2);
      for (const char* key : {"gas_velocity", "oil_velocity", "water_velocity"})
        if (nphase_ == 3 || key[0] != 'w') net["initial"][key] = v;
    }
  }

 private:
  json settings() {
    const int sim_mode = 1 + static_cast<int>(d_.weighted({4, 1, 1, 1}));
    int phase_change = static_cast<int>(d_.weighted({1, 1, 1, 3, 1}));
    if (sim_mode == 2 && phase_change < 2) phase_change = d_.integer(2, 4);  // the cooldown mode needs it
    const int ienergy = static_cast<int>(d_.weighted({1, 4, 1, 1}));
    json s = {{"sim_mode", sim_mode},
              {"phase_change", phase_change},
              {"ienergy", ienergy},
              {"friction_flag", static_cast<int>(d_.weighted({1, 1, 1, 1, 2, 4, 2})) - 3}};
    // Viscous heating goes into the energy equations of the one- and two-energy models.
    if ((ienergy == 1 || ienergy == 2) && d_.chance(0.25)) s["dissipation"] = 1;
    return s;
  }

  /// Gas (and water) holdups of a state: mostly a gas-rich stream, sometimes a mixture or a
  /// liquid slug. Returns the gas holdup.
  double holdups(json& into) {
    const std::size_t kind = d_.weighted({15, 4, 1});
    const double gas = kind == 0 ? d_.uniform(0.9, 0.999) : kind == 1 ? d_.uniform(0.3, 0.9) : d_.uniform(0.0, 0.3);
    into["gas_holdup"] = gas;
    if (nphase_ == 3) into["water_holdup"] = (1.0 - gas) * d_.uniform(0.1, 0.8);
    return gas;
  }

  std::string name(char kind) { return std::string(1, kind) + std::to_string(++named_[kind]); }

  /// Pressure at distance x [m] along the main line from its left end, falling linearly from
  /// the inlet to the outlet.
  double pressure_at(double x) const {
    const double f = length_ > 0.0 ? x / length_ : 0.0;
    return reversed_ ? p_out_ + (p_in_ - p_out_) * f : p_in_ + (p_out_ - p_in_) * f;
  }

  json pipe(double bore, double length) {
    json u = {{"name", ""}, {"type", "Pipe"}, {"cells", d_.integer(4, 20)}, {"length", length}, {"diameter", bore}};
    if (d_.chance(0.6)) u["roughness"] = d_.log_uniform(1e-5, 1e-4);
    const std::size_t slope = d_.weighted({3, 3, 4});
    u["sine"] = slope == 0 ? 0.0 : slope == 1 ? (d_.chance(0.5) ? 0.01 : -0.01) : d_.uniform(-0.08, 0.08);
    if (d_.chance(0.7)) {
      u["insulation"] = json::array({STEEL});
      if (d_.chance(0.6)) u["insulation"].push_back(coating(d_.uniform(0.02, 0.08)));
    }
    if (d_.chance(0.8)) u["outside"] = {{"temperature", d_.uniform(275.15, 303.15)}, {"htc", d_.log_uniform(1.0, 20.0)}};
    narrowest_ = std::min(narrowest_, bore);
    return u;
  }

  /// Adds u to the network under a name of its kind, its initial pressure `p` (a pipe's a
  /// profile from p to p_right), perhaps its own temperature and holdups; returns its name.
  std::string add(json u, char kind, double p, double p_right) {
    u["name"] = name(kind);
    const std::string at = "/units/" + std::to_string(net_["units"].size()) + "/initial";
    json init = {{"pressure", u["type"] == "Pipe" ? json{p, p_right} : json(p)}};
    double t = net_["initial"]["temperature"].get<double>();
    if (d_.chance(0.25)) init["temperature"] = t = t + d_.uniform(-5.0, 5.0);
    if (d_.chance(0.2)) holdups(init);
    u["initial"] = init;
    net_["units"].push_back(u);
    states_.push_back({at, 0.5 * (p + p_right), t});
    return u["name"];
  }

  void connect(const std::string& a, const std::string& b) { net_["connections"].push_back({a, b}); }

  /// A boundary at end `at` with its schedule of one to three points at pressure p (an
  /// outlet's later points lower or a little higher). An inlet's points carry mass flows of
  /// `share` of the network's flow (filled in by finish), now and then none.
  void boundary(const std::string& at, bool inlet, double p, double share, double fixed_gas = -1.0) {
    const std::string place = "/boundaries/" + std::to_string(net_["boundaries"].size());
    net_["boundaries"].push_back({{"at", at}, {"kind", inlet ? "inlet" : "outlet"}, {"schedule", json::array()}});
    double time = 0.0;
    for (int k = 0, points = d_.integer(1, 3); k < points; ++k) {
      const std::string ptr = place + "/schedule/" + std::to_string(k);
      json point = json::object();
      if (k > 0) point["time"] = time += d_.uniform(1.0, span_);
      else if (d_.chance(0.5)) point["time"] = 0.0;
      point["pressure"] = inlet || k == 0 ? p : p * d_.uniform(0.8, 1.02);
      point["temperature"] = inlet ? t_in_ + (k == 0 ? 0.0 : d_.uniform(-5.0, 5.0)) : t_out_ + d_.uniform(-3.0, 3.0);
      double gas = fixed_gas;
      if (fixed_gas < 0.0) gas = holdups(point);
      else {
        point["gas_holdup"] = gas;
        if (nphase_ == 3) point["water_holdup"] = gas > 0.5 ? 0.0 : 0.3;
      }
      if (inlet) {
        const double speed = d_.chance(0.1) ? 0.0 : d_.log_uniform(0.5, speed_limit(gas));
        feeds_.push_back({ptr, share, speed, gas, nphase_ == 3 ? point["water_holdup"].get<double>() : 0.0});
      }
      states_.push_back({ptr, point["pressure"].get<double>(), point["temperature"].get<double>()});
      net_[json::json_pointer(ptr)] = point;
    }
  }

  /// A unit of the main line: a pipe, or the valve or swage behind one.
  struct Piece {
    json unit;
    char kind;
    double length;  ///< [m] along the line
  };

  /// The main line from left to right: segments of a pipe and perhaps a valve or swage behind
  /// it, a tee between two segments or a separator at the end; its boundaries.
  void line() {
    const std::size_t layout = d_.weighted({13, 5, 2});  // a line, a tee, a separator
    const bool tee = layout == 1, separator = layout == 2;
    reversed_ = !separator && d_.chance(0.25);
    const int segments = d_.integer(1, 3) + (tee ? 1 : 0);
    const int tee_after = tee ? d_.integer(1, segments - 1) : -1;  // segments before the tee
    double bore = d_.log_uniform(0.08, 0.7);
    std::vector<Piece> pieces;
    for (int s = 0; s < segments; ++s) {
      if (s == tee_after) pieces.push_back({{{"type", "TJunction"}, {"diameter", bore}}, 'T', 0.0});
      const double length = d_.log_uniform(200.0, 5000.0);
      pieces.push_back({pipe(bore, length), 'P', length});
      const bool last = s + 1 == segments;
      if (separator && last) break;  // the separator takes the pipe's end directly
      if (!d_.chance(0.35)) continue;
      if (d_.chance(0.6)) {
        json v = {{"type", "Valve"}, {"diameter", bore * d_.uniform(0.6, 1.0)}};
        if (d_.chance(0.5)) v["length"] = 0.5;
        pieces.push_back({v, 'V', 0.0});
      } else {
        bore = std::clamp(bore * d_.uniform(0.67, 1.5), 0.08, 0.7);
        pieces.push_back({{{"type", "Swage"}, {"diameter", bore}}, 'S', 0.0});
      }
    }
    if (separator) pieces.push_back({{{"type", "Separator"}, {"diameter", bore}}, 'D', 0.0});
    // The bore of the pipe at the inlet's end, where the line's initial velocity is taken.
    const auto inlet_pipe = std::find_if(pieces.begin(), pieces.end(), [](const Piece& p) { return p.kind == 'P'; });
    const auto inlet_pipe_reversed =
        std::find_if(pieces.rbegin(), pieces.rend(), [](const Piece& p) { return p.kind == 'P'; });
    inlet_bore_ = (reversed_ ? inlet_pipe_reversed->unit : inlet_pipe->unit)["diameter"].get<double>();
    for (const Piece& p : pieces) length_ += p.length;

    // The units in file order, left to right, each joined to the one before.
    double x = 0.0;
    std::string previous, tee_name;
    double tee_p = 0.0, tee_bore = 0.0;
    for (const Piece& p : pieces) {
      const double p_left = pressure_at(x);
      x += p.length;
      const std::string n = add(p.unit, p.kind, p_left, pressure_at(x));
      if (!previous.empty()) connect(previous + ".right", n + ".left");
      if (p.kind == 'T') tee_name = n, tee_p = p_left, tee_bore = p.unit["diameter"];
      previous = n;
    }
    const std::string first = net_["units"][0]["name"];
    const bool side_inlet = tee && d_.chance(0.5);
    const double main_share = side_inlet ? d_.uniform(0.3, 0.8) : 1.0;
    const double inlet_p = p_in_, outlet_p = p_out_;
    if (reversed_) {
      boundary(previous + ".right", true, inlet_p, main_share);
      boundary(first + ".left", false, outlet_p, 0.0);
    } else if (separator) {
      boundary(first + ".left", true, inlet_p, main_share);
      boundary(previous + ".right", false, outlet_p, 0.0, 1.0);  // the gas end
      boundary(previous + ".side", false, outlet_p, 0.0, 0.0);   // the liquid end
    } else {
      boundary(first + ".left", true, inlet_p, main_share);
      boundary(previous + ".right", false, outlet_p, 0.0);
    }
    if (tee) side(tee_name, tee_p, tee_bore, side_inlet, 1.0 - main_share);
  }

  /// The tee's side: a boundary on it, or a pipe joined by its left end whose far end is
  /// fed (flowing towards the tee, as in the gathering example) or drained.
  void side(const std::string& tee, double p, double bore, bool inlet, double share) {
    const double p_end = p * (inlet ? 1.0 + d_.uniform(0.005, 0.05) : 1.0 - d_.uniform(0.005, 0.05));
    if (d_.chance(0.5)) {
      boundary(tee + ".side", inlet, p_end, share);
      return;
    }
    const std::string n = add(pipe(bore, d_.log_uniform(100.0, 2000.0)), 'B', p, p_end);
    if (moving_) {
      // At rest in the side line: it flows against its own direction when fed at its end.
      json& init = net_["units"].back()["initial"];
      for (const char* key : {"gas_velocity", "oil_velocity", "water_velocity"})
        if (nphase_ == 3 || key[0] != 'w') init[key] = 0.0;
    }
    connect(tee + ".side", n + ".left");
    boundary(n + ".right", inlet, p_end, share);
  }

  Draw d_;
  int seed_;
  json net_;
  int nphase_ = 2;
  double span_ = 0.0, p_in_ = 0.0, p_out_ = 0.0, t_in_ = 0.0, t_out_ = 0.0;
  bool reversed_ = false;
  bool moving_ = false;          ///< the line starts in motion (else at rest)
  double length_ = 0.0;           ///< of the main line [m]
  double narrowest_ = HUGE_VAL;   ///< pipe bore [m]
  double inlet_bore_ = 0.0;       ///< [m]
  std::vector<State> states_;
  std::vector<Feed> feeds_;
  std::map<char, int> named_;
};

int networks() {
  const char* env = std::getenv("VTD_ORDINARY_NETWORKS");
  return env != nullptr ? std::atoi(env) : VTD_ORDINARY_NETWORKS;
}

/// Seeds whose networks do not yet run to their end, each a fault still open: their runs
/// are printed, not failed, and so is a listed seed that now holds (take it off the list).
/// With VTD_NETWORK_SEED the one seed run is judged like any other.
const std::vector<int> STILL_FAILING = {};

bool still_failing(int seed) { return listed_as_failing(STILL_FAILING, seed); }

class OrdinaryNetworks : public GeneratedRun, public ::testing::WithParamInterface<int> {};

TEST_P(OrdinaryNetworks, RunToTheirEnd) {
  for (const int seed : batch_seeds(GetParam(), BATCHES, networks())) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    OrdinaryGenerator g(seed);
    json net = g.network();
    if (!finish(g, net)) continue;
    const Judged j = run_generated(net, seed, VTD_ORDINARY_NETWORKS_DIR, Ending::MustRun);
    if (j.breach.empty()) {
      std::cout << "ordinary-network seed=" << seed << " holds"
                << (still_failing(seed) ? " (listed as still failing: take it off the list)" : "") << "\n";
      continue;
    }
    const EngineEnding e = engine_ending(j.run.err);
    std::cout << "ordinary-network seed=" << seed << " exit=" << j.run.status << " code=" << e.code
              << " seconds=" << j.run.seconds << " kind=" << failure_kind_of(net, j.breach, e)
              << " kept=" << j.kept.string() << "\n";
    if (still_failing(seed)) continue;
    ADD_FAILURE() << "seed " << seed << " (" << j.kept.string() << ", " << j.run.seconds << " s): " << j.breach
                  << (e.code.empty() ? "" : "\nengine code " + e.code)
                  << (e.last_failure.empty() ? "" : "\nlast failed step attempt: " + e.last_failure);
  }
}

INSTANTIATE_TEST_SUITE_P(Batch, OrdinaryNetworks, ::testing::Range(0, BATCHES));

// How a run that did not reach its end is told, from the engine's messages on standard
// error: its code and the last failed step attempt, and that attempt's kind for counting.
TEST(EngineEndingTest, TellsCodeAndLastFailedAttempt) {
  const std::string hout = "HOUT: NOT CONVERGED AFTER 8 ITERATIONS: DPREL_ITER ABOVE CONV_CRIT 0.0001";
  const std::string attempt = "engine: ** Warning ** STEP ATTEMPT FAILED: STEP 33 AT TIMET 0.032 DELT 0.001, FAILURE 1 "
                              "OF THE STEP: ";
  const std::string cut = "vtd-run: window 1: the engine returned error code 18 (***Cannot reduce time step further)";
  struct Case {
    std::string err, code, last, kind;
  } cases[] = {
      {attempt + hout + " in PIPE 3 CELL 1 (UNIT U1) VALUE 0.00782432\n" + cut + "\n", "18",
       hout + " in PIPE 3 CELL 1 (UNIT U1) VALUE 0.00782432", hout.substr(0, hout.size() - 7)},
      // the last of several attempts, its reason with a padded number of its own
      {attempt + hout + " in PIPE 3 CELL 1\n" + attempt +
           "MAIN PASS: CELL BLOCK CANNOT BE SOLVED IN CELL    9 in PIPE 4 CELL 9 (UNIT P2)\n" + cut,
       "18", "MAIN PASS: CELL BLOCK CANNOT BE SOLVED IN CELL    9 in PIPE 4 CELL 9 (UNIT P2)",
       "MAIN PASS: CELL BLOCK CANNOT BE SOLVED IN CELL"},
      {attempt + "PREP: DONOR DENSITY NOT POSITIVE VALUE -1.5e-3; ALSO FACE 2\n", "",
       "PREP: DONOR DENSITY NOT POSITIVE VALUE -1.5e-3; ALSO FACE 2", "PREP: DONOR DENSITY NOT POSITIVE"},
      {"vtd-run:   S1 main face 3: not written by the engine\n", "", "", ""},
  };
  for (const Case& c : cases) {
    const EngineEnding e = engine_ending(c.err);
    EXPECT_EQ(e.code, c.code) << c.err;
    EXPECT_EQ(e.last_failure, c.last) << c.err;
    EXPECT_EQ(failure_kind(e.last_failure), c.kind) << c.err;
  }
}

// The generator itself (its networks are not run): what it makes is what the networks above
// promise to be.
constexpr int CHECKED_SEEDS = 200;
using OrdinaryGeneratorTest = GeneratedRun;

/// Every network is one the loader takes, the same each time its seed makes it, with only
/// physics settings (the time-step and recovery settings at their defaults), its inlets'
/// pressures above its outlets', and each inlet point's stream, read back from the file,
/// within the speed limit of its holdup through the network's narrowest pipe.
TEST_F(OrdinaryGeneratorTest, MakesPlausibleNetworks) {
  const std::vector<std::string> physics = {"sim_mode", "phase_change", "ienergy", "friction_flag", "dissipation"};
  for (int seed = 0; seed < CHECKED_SEEDS; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    OrdinaryGenerator g(seed), again(seed);
    json net = g.network(), twin = again.network();
    if (!finish(g, net) || !finish(again, twin)) continue;
    EXPECT_EQ(net.dump(), twin.dump());
    for (const auto& [key, value] : net["settings"].items())
      EXPECT_NE(std::find(physics.begin(), physics.end(), key), physics.end()) << key << " is set";

    double narrowest = HUGE_VAL;
    for (const json& u : net["units"])
      if (u["type"] == "Pipe") narrowest = std::min(narrowest, u["diameter"].get<double>());
    const double area = std::numbers::pi / 4 * narrowest * narrowest;
    const int nphase = net["phases"];
    double lowest_inlet = HUGE_VAL, highest_outlet = 0.0;
    for (const json& b : net["boundaries"]) {
      const bool inlet = b["kind"] == "inlet";
      json state = net["initial"];  // a point's keys left out keep the point before's
      for (const json& point : b["schedule"]) {
        state.update(point);
        if (&point == &b["schedule"].front()) {
          const double p = state["pressure"];
          if (inlet) lowest_inlet = std::min(lowest_inlet, p);
          else highest_outlet = std::max(highest_outlet, p);
        }
        if (!inlet) continue;
        const double gas = state["gas_holdup"], water = nphase == 3 ? state["water_holdup"].get<double>() : 0.0;
        const double mixture = gas * state["gas_density"].get<double>() +
                               (1 - gas - water) * state["oil_density"].get<double>() +
                               (nphase == 3 ? water * state["water_density"].get<double>() : 0.0);
        const double speed = state["mass_flow"].get<double>() / (area * mixture);
        EXPECT_LE(speed, speed_limit(gas) * (1 + 1e-12))
            << b["at"] << ": " << state["mass_flow"] << " kg/s at gas holdup " << gas << " through " << narrowest << " m";
      }
    }
    EXPECT_GT(lowest_inlet, highest_outlet);
  }
}

/// Across the checked seeds every value of each physics setting, both phase counts and every
/// kind of unit and boundary place the examples hold appear.
TEST_F(OrdinaryGeneratorTest, CoversTheExamplesKind) {
  std::map<std::string, int> seen;
  for (int seed = 0; seed < CHECKED_SEEDS; ++seed) {
    const json net = OrdinaryGenerator(seed).network();
    for (const auto& [key, value] : net["settings"].items()) ++seen[key + " " + value.dump()];
    ++seen["phases " + net["phases"].dump()];
    for (const json& u : net["units"]) ++seen[u["type"].get<std::string>()];
    for (const json& c : net["connections"])
      if (c[0].get<std::string>().ends_with(".side")) ++seen["line on a side"];
    for (const json& b : net["boundaries"]) {
      const std::string at = b["at"];
      ++seen[b["kind"].get<std::string>() + " on a " + at.substr(at.find('.') + 1) + " end"];
    }
  }
  const char* const wanted[] = {
      "sim_mode 1",      "sim_mode 2",      "sim_mode 3",       "sim_mode 4",        "phase_change 0",
      "phase_change 1",  "phase_change 2",  "phase_change 3",   "phase_change 4",    "ienergy 0",
      "ienergy 1",       "ienergy 2",       "ienergy 3",        "dissipation 1",     "friction_flag -3",
      "friction_flag -2", "friction_flag -1", "friction_flag 0", "friction_flag 1",   "friction_flag 2",
      "friction_flag 3", "phases 2",        "phases 3",         "Pipe",              "Valve",
      "Swage",           "TJunction",       "Separator",        "line on a side",    "inlet on a left end",
      "inlet on a right end", "inlet on a side end", "outlet on a left end", "outlet on a right end",
      "outlet on a side end"};
  for (const char* w : wanted) EXPECT_GT(seen[w], 0) << w << " never appears in " << CHECKED_SEEDS << " networks";
}

}  // namespace
}  // namespace vtd::apps::test
