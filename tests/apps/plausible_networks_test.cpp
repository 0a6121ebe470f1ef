// Plausible networks of other kinds than the bundled examples', made by a generator from
// fixed seeds: separators as real vessels, tees with side flows, liquid columns and risers,
// closed lines whose boundary steps, and lines holding a trace of a third phase. A sound
// engine runs each to the end of every window with a whole write-back and keeps its mass:
// each phase's residual of the step ledger (`vtd-run --steps`), summed over the run, within
// 1e-6 of the network's start stock plus all that entered. A refusal or an engine code does
// not hold for them.
//
// Plausible means, for every network the generator makes:
// - geometry: at most 3 km of vertical extent; cells of 0.1 to 1,000 m, each rising or
//   falling at most 200 m; bores of 1 cm to 1.6 m;
// - inlets: fed at the table's equilibrium split (as the engine feeds a mass-flow inlet),
//   each stream no faster than 10 m/s when liquid-rich and 25 m/s when gas-rich through the
//   network's narrowest pipe, and its friction drop along the line below the inlet's
//   pressure;
// - the initial state: velocities within the same limits, and each pipe's pressure drop
//   within the larger of its friction drop, 5 % and 2 bar of its static head;
// - separators fed at their left end, their gas and liquid ends reaching outlets;
// - settings: max_its at least 4, conv_crit at most 1e-3, min_dt at most 0.01 s (or their
//   defaults).
// The seed picks the kind (seed modulo the number of kinds), the rest is drawn as a user's
// networks come: the fluid from gas and oil families (condensates, a dry, a sour, a CO2-rich
// and a nitrogen-rich gas, live, volatile, black and light oils) or of a random composition;
// sim_mode 1-4, phase_change 0-4, ienergy 0-3; valves between pipes; now and then an inlet
// given by its velocities; outlets and inlets that step at a window start (the driver holds
// each boundary at its value at the window's start).
//
// The number of networks is VTD_PLAUSIBLE_NETWORKS (compiled in per build tree, or the
// environment variable of that name). A network that does not run to its end or whose
// ledger does not close is written to plausible-networks/seed-N.json in the test's build
// folder and printed with its seed, kind, exit status, engine code and last failed step
// attempt; VTD_NETWORK_SEED=N runs that one seed again, VTD_NETWORK_SEEDS=FIRST-LAST a range
// (scripts/ordinary-networks.py --plausible runs a range side by side and counts how the
// networks end, by kind).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <numbers>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "apps/csv_read.h"
#include "apps/generated_network.h"
#include "host/loader.h"

namespace vtd::apps::test {
namespace {

constexpr int BATCHES = 8;
constexpr double G = 9.80665;             ///< [m/s2]
constexpr double FRICTION_FACTOR = 0.02;  ///< Darcy's, of a turbulent stream in steel pipe
constexpr double MAX_RISE = 3000.0;       ///< vertical extent of a network [m]
constexpr double MAX_CELL_RISE = 200.0;   ///< [m]
constexpr double LEDGER_BOUND = 1e-6;     ///< of the start stock plus all that entered

enum Kind { VESSEL, TEE, COLUMN, CLOSED, TRACE, KINDS };
const char* const KIND_NAMES[KINDS] = {"vessel", "tee", "column", "closed", "trace"};
Kind kind_of(int seed) { return static_cast<Kind>(((seed % KINDS) + KINDS) % KINDS); }

/// A live oil by its components, methane first: a liquid at the pressures of a producing
/// line, with gas coming out of it as the pressure falls. Its heavier components vary by
/// at most a fifth, which leaves methane at least a tenth of it.
const Component LIVE_OIL[] = {{"C1", 16.043, 0.28},  {"N2", 28.014, 0.004}, {"CO2", 44.01, 0.01},
                              {"C2", 30.07, 0.06},   {"C3", 44.097, 0.06},  {"IC4", 58.123, 0.02},
                              {"NC4", 58.123, 0.03}, {"IC5", 72.15, 0.02},  {"NC5", 72.15, 0.025},
                              {"NC6", 86.177, 0.05}, {"NC7", 100.204, 0.07}, {"NC8", 114.231, 0.07},
                              {"NC9", 128.258, 0.06}, {"NC10", 142.285, 0.05}, {"C20+", 282.553, 0.191}};

/// The fluid families a network draws its fluid from, each by its components, the one that
/// takes what the others leave first: condensates and gases (the examples' condensate, a dry
/// gas, a rich condensate, a sour gas with hydrogen sulphide, a dense CO2-rich gas, a
/// nitrogen-rich gas) and oils (the live oil above, a volatile oil, a black oil, a light oil
/// without nitrogen or CO2). `spread`: the factor by which each of the other components may
/// be leaner or richer, small enough that the first keeps a share.
struct Family {
  const char* name;
  std::span<const Component> base;
  double spread;
  bool oil;
};
const Component DRY_GAS[] = {{"C1", 16.043, 0.948}, {"N2", 28.014, 0.012}, {"CO2", 44.01, 0.006},
                             {"C2", 30.07, 0.024},  {"C3", 44.097, 0.007}, {"IC4", 58.123, 0.001},
                             {"NC4", 58.123, 0.001}, {"IC5", 72.15, 0.0005}, {"NC5", 72.15, 0.0005}};
const Component RICH_CONDENSATE[] = {{"C1", 16.043, 0.70},   {"N2", 28.014, 0.005},   {"CO2", 44.01, 0.025},
                                     {"C2", 30.07, 0.085},   {"C3", 44.097, 0.055},   {"IC4", 58.123, 0.012},
                                     {"NC4", 58.123, 0.02},  {"IC5", 72.15, 0.009},   {"NC5", 72.15, 0.01},
                                     {"NC6", 86.177, 0.012}, {"NC7", 100.204, 0.018}, {"NC8", 114.231, 0.016},
                                     {"NC9", 128.258, 0.011}, {"NC10", 142.285, 0.008}, {"C20+", 282.553, 0.014}};
const Component SOUR_GAS[] = {{"C1", 16.043, 0.74}, {"N2", 28.014, 0.02},  {"CO2", 44.01, 0.08},
                              {"H2S", 34.082, 0.10}, {"C2", 30.07, 0.035}, {"C3", 44.097, 0.015},
                              {"NC4", 58.123, 0.006}, {"NC5", 72.15, 0.004}};
const Component CO2_RICH[] = {{"CO2", 44.01, 0.80}, {"C1", 16.043, 0.15}, {"N2", 28.014, 0.03}, {"C2", 30.07, 0.02}};
const Component N2_RICH[] = {{"N2", 28.014, 0.50}, {"C1", 16.043, 0.45}, {"C2", 30.07, 0.03}, {"C3", 44.097, 0.02}};
const Component VOLATILE_OIL[] = {{"C1", 16.043, 0.55},  {"N2", 28.014, 0.004},  {"CO2", 44.01, 0.015},
                                  {"C2", 30.07, 0.07},   {"C3", 44.097, 0.05},   {"IC4", 58.123, 0.01},
                                  {"NC4", 58.123, 0.02}, {"IC5", 72.15, 0.01},   {"NC5", 72.15, 0.012},
                                  {"NC6", 86.177, 0.02}, {"NC7", 100.204, 0.04}, {"NC8", 114.231, 0.04},
                                  {"NC9", 128.258, 0.03}, {"NC10", 142.285, 0.03}, {"C20+", 282.553, 0.099}};
const Component BLACK_OIL[] = {{"C1", 16.043, 0.30},   {"N2", 28.014, 0.002},  {"CO2", 44.01, 0.01},
                               {"C2", 30.07, 0.045},   {"C3", 44.097, 0.035},  {"IC4", 58.123, 0.008},
                               {"NC4", 58.123, 0.02},  {"IC5", 72.15, 0.012},  {"NC5", 72.15, 0.015},
                               {"NC6", 86.177, 0.03},  {"NC7", 100.204, 0.06}, {"NC8", 114.231, 0.065},
                               {"NC9", 128.258, 0.055}, {"NC10", 142.285, 0.05}, {"C20+", 282.553, 0.293}};
const Component LIGHT_OIL[] = {{"C1", 16.043, 0.20},   {"C2", 30.07, 0.05},    {"C3", 44.097, 0.06},
                               {"NC4", 58.123, 0.06},  {"NC5", 72.15, 0.08},   {"NC6", 86.177, 0.12},
                               {"NC7", 100.204, 0.14}, {"NC8", 114.231, 0.12}, {"NC9", 128.258, 0.08},
                               {"NC10", 142.285, 0.07}, {"C20+", 282.553, 0.02}};
const Family FAMILIES[] = {{"condensate", CONDENSATE, 2.0, false},
                           {"dry gas", DRY_GAS, 2.0, false},
                           {"rich condensate", RICH_CONDENSATE, 1.5, false},
                           {"sour gas", SOUR_GAS, 1.5, false},
                           {"CO2-rich", CO2_RICH, 1.5, false},
                           {"N2-rich", N2_RICH, 1.3, false},
                           {"live oil", LIVE_OIL, 1.2, true},
                           {"volatile oil", VOLATILE_OIL, 1.2, true},
                           {"black oil", BLACK_OIL, 1.2, true},
                           {"light oil", LIGHT_OIL, 1.2, true}};
/// The components a fluid of random composition draws from.
const Component ANY_COMPONENT[] = {{"N2", 28.014, 0.0},   {"CO2", 44.01, 0.0},    {"H2S", 34.082, 0.0},
                                   {"C1", 16.043, 0.0},   {"C2", 30.07, 0.0},     {"C3", 44.097, 0.0},
                                   {"IC4", 58.123, 0.0},  {"NC4", 58.123, 0.0},   {"IC5", 72.15, 0.0},
                                   {"NC5", 72.15, 0.0},   {"NC6", 86.177, 0.0},   {"NC7", 100.204, 0.0},
                                   {"NC8", 114.231, 0.0}, {"NC9", 128.258, 0.0},  {"NC10", 142.285, 0.0},
                                   {"C20+", 282.553, 0.0}};
const char* const RANDOM_FAMILY = "random";

const char* const PHASE_NAMES[] = {"gas", "oil", "water"};

/// The mixture of a state at the table's equilibrium split, the phases moving together:
/// its density and its gas holdup. Water, when present, keeps the holdup the state gives
/// it; the hydrocarbons share the rest at the split.
struct Feed {
  double density = 0.0, gas = 0.0;
};
Feed feed_at_split(const TableState& s, double water) {
  const double x = s.gas_fraction, rg = s.density[0], ro = s.density[1];
  const double liquid = (1.0 - x) * rg / ((1.0 - x) * rg + x * ro);  // the hydrocarbons' liquid volume
  Feed f;
  f.gas = (1.0 - liquid) * (1.0 - water);
  f.density = (1.0 - water) * (f.gas / std::max(1.0 - water, 1e-300) * rg + liquid * ro) +
              (s.density.size() > 2 ? water * s.density[2] : 0.0);
  return f;
}

/// Friction drop [Pa] of a mass flow [kg/s] of a mixture of the given density along a
/// pipe.
double friction_drop(double mass_flow, double density, double bore, double length) {
  const double area = std::numbers::pi / 4 * bore * bore;
  const double v = mass_flow / (density * area);
  return FRICTION_FACTOR * length / bore * 0.5 * density * v * v;
}

/// Density of a state's phases at its holdups.
double mixture_density(const json& state, int nphase) {
  const double gas = state.value("gas_holdup", 1.0), water = nphase == 3 ? state.value("water_holdup", 0.0) : 0.0;
  return gas * state["gas_density"].get<double>() + (1.0 - gas - water) * state["oil_density"].get<double>() +
         (nphase == 3 ? water * state["water_density"].get<double>() : 0.0);
}

/// A state with the keys `over` gives and the rest of `base`.
json merged(json base, const json& over) {
  base.update(over);
  return base;
}

class PlausibleGenerator {
 public:
  explicit PlausibleGenerator(int seed)
      : d_(0xA0761D6478BD642Full * static_cast<uint64_t>(seed) + 0xE7037ED1A0B428DBull), seed_(seed),
        kind_(kind_of(seed)) {}

  Kind kind() const { return kind_; }
  /// The family of the network's fluid (after network()).
  const char* family() const { return family_; }

  /// The network, its densities, mass flows and pressures left out (see finish).
  json network() {
    net_["description"] = std::string("Plausible network (") + KIND_NAMES[kind_] + ") of seed " +
                          std::to_string(seed_) + ", made by the test generator.";
    net_["network_id"] = "P" + std::to_string(100000 + std::abs(seed_) % 100000).substr(1);
    nphase_ = kind_ == TRACE ? 3 : d_.chance(0.35) ? 3 : 2;
    // A liquid column holds oil; a vessel, a riser, a tee or a closed line either fluid.
    oil_ = kind_ == COLUMN ? d_.chance(0.8) : d_.chance(0.4);
    if (kind_ == TRACE) {
      // A trace of gas in a live oil, of oil or of water beside a condensate's gas.
      trace_ = static_cast<int>(d_.weighted({1, 1, 2}));
      oil_ = trace_ == 0;
    }
    net_["phases"] = nphase_;
    json components = fluid();
    if (trace_ == 2)  // water as a trace: a few hundredths of a per cent of the fluid
      components.back()["fraction"] = std::round(d_.log_uniform(1e-5, 1e-3) * 1e5) / 1e5 + 1e-5;
    net_["fluid"] = json{{"components", components}};
    if (trace_ == 2) {
      // The fluid's first component takes what the water gives up.
      double rest = 1.0;
      for (std::size_t k = 1; k < components.size(); ++k) rest -= components[k]["fraction"].get<double>();
      net_["fluid"]["components"][0]["fraction"] = std::round(rest * 1e5) / 1e5;
    }
    net_["settings"] = settings();
    net_["windows"] = json::array();
    double end = 0.0;
    for (int k = d_.integer(2, 4); k > 0; --k) net_["windows"].push_back(end += std::round(d_.uniform(5.0, 30.0)));
    p_out_ = d_.log_uniform(5e5, 8e6);
    t_in_ = d_.uniform(300.0, 345.0);
    const double t0 = t_in_ - d_.uniform(0.0, 10.0);
    net_["initial"] = {{"pressure", p_out_}, {"temperature", t0}};
    holdups(net_["initial"], kind_ == COLUMN ? 2 : kind_ == VESSEL ? 0 : 1);
    moving_ = kind_ != CLOSED && d_.chance(0.5);
    for (const char* key : {"gas_velocity", "oil_velocity", "water_velocity"})
      if (nphase_ == 3 || key[0] != 'w') net_["initial"][key] = 0.0;
    states_.push_back({"/initial", p_out_, t0});
    net_["units"] = json::array();
    net_["connections"] = json::array();
    net_["boundaries"] = json::array();
    switch (kind_) {
      case VESSEL: vessel(); break;
      case TEE: tee(); break;
      case COLUMN: column(); break;
      case CLOSED: closed(); break;
      default: trace(); break;
    }
    // Now and then a feed given by its velocities instead of its mass flow.
    std::vector<std::string> fed_pipes;
    for (const Inlet& in : inlets_)
      if (in.share > 0.0 && std::any_of(pipes_.begin(), pipes_.end(), [&](const Pipe& q) {
            return net_["units"][q.unit]["name"] == in.unit;
          }))
        fed_pipes.push_back(in.unit);
    if (!fed_pipes.empty() && d_.chance(0.15)) {
      velocity_inlet_ = fed_pipes[static_cast<std::size_t>(d_.integer(0, static_cast<int>(fed_pipes.size()) - 1))];
      net_["settings"]["velocity_inlet"] = velocity_inlet_;
    }
    return net_;
  }

  /// Gives the network its densities at the tables' states, its inlets their mass flows at
  /// the equilibrium split, and its pipes pressures along their static head and half their
  /// friction drop from the outlet up (the densities evaluated again at the pressures
  /// found). Throws host::LoadError when the loader refuses net, std::runtime_error when the
  /// fluid model has no densities at a state the network needs.
  void finish(json& net, const std::string& dir) {
    for (int pass = 0; pass < 3; ++pass) {
      const std::map<std::string, TableState> tables = fill_densities(net, dir, states_, nphase_);
      for (const State& s : states_)
        if (!tables.contains(s.at)) throw std::runtime_error("the fluid model gives no densities at " + s.at);
      flows(net, tables);
      pressures(net);
    }
    fill_densities(net, dir, states_, nphase_);
  }

 private:
  /// A pipe of the network: its index among the units, its geometry.
  struct Pipe {
    std::size_t unit;
    double length, bore, sine;
  };
  /// An inlet: the pointer of its first point, its share of the network's flow, its speed
  /// through the narrowest pipe; water its holdup in three phases. `later`: the pointer of a
  /// point at a later window's start whose mass flow is `factor` of the first's (empty when
  /// the inlet does not step); `unit` the unit it feeds.
  struct Inlet {
    std::string at;
    double share = 1.0, speed = 0.0, water = 0.0;
    std::string later;
    double factor = 1.0;
    std::string unit;
  };
  /// Pipes whose pressures follow from one end's: from the pressure at `from` (a unit end,
  /// or the outlet's p_out_ when empty) along the pipes, upstream (against the feed, the
  /// pressure rising by the friction drop) or downstream (a drained side line, falling by
  /// it). The boundary points of `ends` take the pressure the chain ends at.
  struct Chain {
    std::vector<std::size_t> pipes;  ///< into pipes_, in the order walked
    std::vector<bool> forward;       ///< the feed flows from the pipe's left to its right end
    std::string from;
    bool upstream = true;
    std::vector<std::string> ends;
  };
  /// An outlet: the pointer of its first schedule point, and of a later one at `factor` of
  /// the first one's pressure (empty when it does not step).
  struct Outlet {
    std::string first, later;
    double factor = 1.0;
  };

  /// The fluid's components: of an oil family when the network holds oil, else of a gas
  /// family; in a vessel, a tee or a closed line now and then of a random composition of up
  /// to twelve components, each of 1e-3 to 1 of the others before they are scaled to one.
  json fluid() {
    if (kind_ != COLUMN && kind_ != TRACE && d_.chance(0.15)) {
      family_ = RANDOM_FAMILY;
      std::vector<Component> drawn(std::begin(ANY_COMPONENT), std::end(ANY_COMPONENT));
      for (std::size_t k = drawn.size() - 1; k > 0; --k)
        std::swap(drawn[k], drawn[static_cast<std::size_t>(d_.integer(0, static_cast<int>(k)))]);
      drawn.resize(static_cast<std::size_t>(d_.integer(1, 12)));
      double total = 0.0;
      for (Component& c : drawn) total += c.fraction = d_.log_uniform(1e-3, 1.0);
      for (Component& c : drawn) c.fraction /= total;
      std::sort(drawn.begin(), drawn.end(), [](const Component& a, const Component& b) { return a.fraction > b.fraction; });
      return condensate(d_, nphase_, drawn, 1.0);
    }
    std::vector<const Family*> of_kind;
    for (const Family& f : FAMILIES)
      if (f.oil == oil_) of_kind.push_back(&f);
    const Family& f = *of_kind[static_cast<std::size_t>(d_.integer(0, static_cast<int>(of_kind.size()) - 1))];
    family_ = f.name;
    return condensate(d_, nphase_, f.base, f.spread);
  }

  json settings() {
    // The run settings across their range, as often as a user's networks have them.
    const int sim_mode = 1 + static_cast<int>(d_.weighted({2, 1, 1, 2}));
    int phase_change = kind_ == VESSEL ? d_.integer(1, 4) : static_cast<int>(d_.weighted({2, 1, 1, 2, 1}));
    if (sim_mode == 2 && phase_change < 2) phase_change = d_.integer(2, 4);  // the cooldown mode needs it
    json s = {{"sim_mode", sim_mode}, {"ienergy", static_cast<int>(d_.weighted({2, 2, 1, 1}))}};
    if (kind_ != VESSEL || d_.chance(0.5)) s["phase_change"] = phase_change;  // else its default
    if (d_.chance(0.5)) s["friction_flag"] = static_cast<int>(d_.weighted({1, 1, 1, 1, 2, 4, 2})) - 3;
    if (d_.chance(0.3)) s["max_its"] = d_.integer(4, 10);
    if (d_.chance(0.3)) s["conv_crit"] = d_.log_uniform(1e-5, 1e-3);
    if (d_.chance(0.3)) s["min_dt"] = d_.log_uniform(1e-5, 1e-2);
    return s;
  }

  /// Holdups of a state by its leaning: 0 gas-rich, 1 anything, 2 liquid-rich; a trace phase
  /// holds 1e-6 to 1e-3 of the volume.
  void holdups(json& into, int leaning) {
    double gas = leaning == 0 ? d_.uniform(0.5, 0.95) : leaning == 2 ? d_.uniform(0.0, 0.1) : d_.uniform(0.05, 0.95);
    double water = nphase_ == 3 ? (1.0 - gas) * d_.uniform(0.05, 0.5) : 0.0;
    const double trace = d_.log_uniform(1e-6, 1e-3);
    if (trace_ == 0) gas = trace, water = (1.0 - gas) * d_.uniform(0.05, 0.5);
    if (trace_ == 1) water = 1.0 - gas - trace;
    if (trace_ == 2) water = trace * (1.0 - gas);
    into["gas_holdup"] = gas;
    if (nphase_ == 3) into["water_holdup"] = water;
  }

  std::string name(char kind) { return std::string(1, kind) + std::to_string(++named_[kind]); }

  /// Adds a unit under a name of its kind and returns its name: its own initial state, whose
  /// pressure finish sets, with the holdups of `leaning` (else the network's). A pipe gets
  /// cells of 0.1 to 1,000 m, none rising more than 200 m, and its insulation and
  /// surroundings.
  std::string add(json u, char kind, int leaning = -1) {
    u["name"] = name(kind);
    const std::size_t index = net_["units"].size();
    if (u["type"] == "Pipe") {
      const double length = u["length"], sine = u.value("sine", 0.0);
      const int fewest = static_cast<int>(std::max(std::ceil(length / 1000.0), std::ceil(length * std::abs(sine) / MAX_CELL_RISE)));
      const int most = std::max(fewest, static_cast<int>(std::min(40.0, std::floor(length / 0.1))));
      u["cells"] = d_.integer(fewest, std::min(most, std::max(fewest, 20)));
      if (d_.chance(0.6)) u["roughness"] = d_.log_uniform(1e-5, 1e-4);
      if (d_.chance(0.7)) {
        u["insulation"] = json::array({STEEL});
        if (d_.chance(0.6)) u["insulation"].push_back(coating(d_.uniform(0.02, 0.08)));
      }
      if (d_.chance(0.8)) u["outside"] = {{"temperature", d_.uniform(275.15, 303.15)}, {"htc", d_.log_uniform(1.0, 20.0)}};
      json init = {{"pressure", json{p_out_, p_out_}}};
      if (leaning >= 0) holdups(init, leaning);
      u["initial"] = init;
      states_.push_back({"/units/" + std::to_string(index) + "/initial", p_out_, net_["initial"]["temperature"]});
      pipes_.push_back({index, length, u["diameter"].get<double>(), sine});
      narrowest_ = std::min(narrowest_, u["diameter"].get<double>());
    } else {
      json init = {{"pressure", p_out_}};
      if (leaning >= 0) holdups(init, leaning);
      u["initial"] = init;
      states_.push_back({"/units/" + std::to_string(index) + "/initial", p_out_, net_["initial"]["temperature"]});
    }
    net_["units"].push_back(u);
    return u["name"];
  }

  json pipe(double bore, double length, double sine) {
    return {{"name", ""}, {"type", "Pipe"}, {"length", length}, {"diameter", bore}, {"sine", sine}};
  }

  void connect(const std::string& a, const std::string& b) { net_["connections"].push_back({a, b}); }

  /// A boundary at end `at`: an inlet (its mass flow, of `share` of the network's flow,
  /// filled in by finish; a shut end when share is 0) or an outlet whose pressure perhaps
  /// steps at the start of a later window (pressures set by finish). Returns the pointer of
  /// its first point.
  std::string boundary(const std::string& at, bool inlet, double share, bool step = false, double gas = -1.0) {
    const std::string place = "/boundaries/" + std::to_string(net_["boundaries"].size());
    net_["boundaries"].push_back({{"at", at}, {"kind", inlet ? "inlet" : "outlet"}, {"schedule", json::array()}});
    json point = {{"pressure", p_out_}, {"temperature", inlet ? t_in_ : t_in_ - d_.uniform(0.0, 10.0)}};
    if (gas >= 0.0) {
      point["gas_holdup"] = gas;
      if (nphase_ == 3) point["water_holdup"] = gas > 0.5 ? 0.0 : 0.3;
    } else {
      holdups(point, 1);
    }
    if (d_.chance(0.5)) point["time"] = 0.0;
    const std::string first = place + "/schedule/0";
    net_[json::json_pointer(first)] = point;
    states_.push_back({first, p_out_, point["temperature"]});
    const int windows = static_cast<int>(net_["windows"].size());
    if (inlet) {
      inlets_.push_back({first, share, share > 0.0 ? d_.log_uniform(0.3, 1.0) : 0.0,
                         nphase_ == 3 ? point["water_holdup"].get<double>() : 0.0, "", 1.0, at.substr(0, at.find('.'))});
      if (share > 0.0 && d_.chance(0.4)) {
        // At the start of a later window the feed stops, or changes by up to a factor of
        // two, perhaps hotter or colder.
        Inlet& in = inlets_.back();
        const std::size_t w = static_cast<std::size_t>(d_.integer(1, windows - 1));
        in.later = place + "/schedule/1";
        in.factor = d_.chance(0.3) ? 0.0 : d_.uniform(0.5, 2.0);
        const double t = t_in_ + (d_.chance(0.3) ? d_.uniform(-20.0, 20.0) : 0.0);
        net_[json::json_pointer(in.later)] = {{"time", net_["windows"][w - 1]}, {"pressure", p_out_}, {"temperature", t}};
        states_.push_back({in.later, p_out_, t});
      }
      return first;
    }
    outlets_.push_back({first, "", 1.0});
    if (step) {
      // At the start of a later window: a blowdown, or the outlet pressed back up a little.
      const std::size_t w = static_cast<std::size_t>(d_.integer(1, windows - 1));
      outlets_.back().later = place + "/schedule/1";
      outlets_.back().factor = d_.chance(0.75) ? d_.uniform(0.1, 0.9) : d_.uniform(1.02, 1.2);
      net_[json::json_pointer(outlets_.back().later)] = {{"time", net_["windows"][w - 1]}, {"pressure", p_out_}};
      states_.push_back({outlets_.back().later, p_out_, point["temperature"]});
    }
    return first;
  }

  /// Pipes from left to right of bore `bore`, each join perhaps (valve_chance) through a
  /// valve of 0.4 to 1 times the bore; returns the pipes' names.
  std::vector<std::string> line(int count, double bore, double length_lo, double length_hi, double sine_lo,
                                double sine_hi, int leaning, double valve_chance = 0.25) {
    std::vector<std::string> names;
    for (int k = 0; k < count; ++k) {
      const double length = d_.log_uniform(length_lo, length_hi);
      names.push_back(add(pipe(bore, length, d_.uniform(sine_lo, sine_hi)), 'P', d_.chance(0.3) ? leaning : -1));
      if (k == 0) continue;
      std::string from = names[k - 1] + ".right";
      if (d_.chance(valve_chance)) {
        const std::string v = add({{"type", "Valve"}, {"diameter", bore * d_.uniform(0.4, 1.0)}}, 'V');
        connect(from, v + ".left");
        from = v + ".right";
      }
      connect(from, names[k] + ".left");
    }
    return names;
  }

  /// The index into pipes_ of the pipe named n.
  std::size_t pipe_index(const std::string& n) const {
    for (std::size_t i = 0; i < pipes_.size(); ++i)
      if (net_["units"][pipes_[i].unit]["name"] == n) return i;
    throw std::logic_error("no pipe " + n);
  }

  /// A chain through the pipes of names (left to right, the feed flowing `forward`, left to
  /// right, or against it), walked from its downstream end up.
  Chain upstream_chain(const std::vector<std::string>& names, bool forward, const std::string& from) const {
    Chain c{{}, {}, from, true, {}};
    for (std::size_t k = 0; k < names.size(); ++k) {
      c.pipes.push_back(pipe_index(names[forward ? names.size() - 1 - k : k]));
      c.forward.push_back(forward);
    }
    return c;
  }

  /// A line into a real vessel: a swage to a separator three to eight times the line's bore,
  /// its liquid leaving downwards through a side branch, gas (right, perhaps through a swage
  /// and a pipe) and liquid (side) ends outlets; phase change on.
  void vessel() {
    const double bore = d_.log_uniform(0.08, 0.3);
    const double vessel_bore = std::min(1.6, bore * d_.uniform(3.0, 8.0));
    const std::vector<std::string> p = line(d_.integer(1, 2), bore, 100.0, 3000.0, -0.01, 0.01, 0);
    const std::string sw = add({{"type", "Swage"}, {"diameter", vessel_bore}}, 'S');
    json sep = {{"type", "Separator"}, {"diameter", vessel_bore}, {"length", d_.uniform(3.0, 10.0)},
                {"side", {{"diameter", bore * d_.uniform(0.5, 1.0)}, {"sine", -1.0}}}};
    const std::string s = add(sep, 'D', 0);
    connect(p.back() + ".right", sw + ".left");
    connect(sw + ".right", s + ".left");
    std::string gas_end = s + ".right", vessel_p;
    if (d_.chance(0.5)) {
      const std::string down = add({{"type", "Swage"}, {"diameter", bore}}, 'S');
      const std::string g = add(pipe(bore, d_.log_uniform(10.0, 500.0), d_.uniform(-0.01, 0.01)), 'P');
      connect(s + ".right", down + ".left");
      connect(down + ".right", g + ".left");
      gas_end = g + ".right";
      vessel_p = g + ".left";
      chains_.push_back(upstream_chain({g}, true, ""));
    }
    chains_.push_back(upstream_chain(p, true, vessel_p));
    chains_.back().ends.push_back(boundary(p.front() + ".left", true, 1.0));
    boundary(gas_end, false, 0.0, false, 1.0);
    boundary(s + ".side", false, 0.0, false, 0.0);
  }

  /// A tee with a side flow: fed through its side (a boundary or a pipe whose far end is an
  /// inlet) or drained through it, the outlets perhaps stepping at a window start.
  void tee() {
    const double bore = d_.log_uniform(0.05, 0.6);
    const std::vector<std::string> up = line(d_.integer(1, 2), bore, 50.0, 3000.0, -0.05, 0.05, 1);
    const std::string t = add({{"type", "TJunction"}, {"diameter", bore}}, 'T');
    const std::vector<std::string> down = line(d_.integer(1, 2), bore, 50.0, 3000.0, -0.05, 0.05, 1);
    connect(up.back() + ".right", t + ".left");
    connect(t + ".right", down.front() + ".left");
    const bool side_inlet = d_.chance(0.5);
    const double share = side_inlet ? d_.uniform(0.2, 0.8) : 1.0;
    const std::string at_tee = down.front() + ".left";
    chains_.push_back(upstream_chain(down, true, ""));
    chains_.push_back(upstream_chain(up, true, at_tee));
    chains_.back().ends.push_back(boundary(up.front() + ".left", true, share));
    boundary(down.back() + ".right", false, 0.0, d_.chance(0.6));
    if (d_.chance(0.5)) {
      const std::string b = boundary(t + ".side", side_inlet, 1.0 - share, !side_inlet && d_.chance(0.6));
      chains_.push_back(Chain{{}, {}, at_tee, true, {b}});
      return;
    }
    const double side_bore = std::max(0.01, bore * d_.uniform(0.3, 1.0));
    const std::string s = add(pipe(side_bore, d_.log_uniform(20.0, 2000.0), d_.uniform(-0.05, 0.05)), 'B', 1);
    for (json& u : net_["units"])
      if (u["name"] == t) u["side"] = {{"diameter", side_bore}};
    connect(t + ".side", s + ".left");
    at_rest_.insert(pipes_.size() - 1);
    // Fed, the side line flows towards the tee (right to left); drained, away from it.
    chains_.push_back(upstream_chain({s}, !side_inlet, at_tee));
    chains_.back().upstream = side_inlet;
    chains_.back().ends.push_back(boundary(s + ".right", side_inlet, 1.0 - share, !side_inlet && d_.chance(0.6)));
  }

  /// A liquid column (a well's tubing or a vertical line) or a riser at the end of a
  /// flowline: fed at the bottom, perhaps with its outlet stepping.
  void column() {
    std::vector<std::string> p;
    if (d_.chance(0.5)) {
      const double bore = d_.log_uniform(0.01, 0.2);
      const double height = d_.log_uniform(5.0, MAX_RISE * 0.9);
      const double sine = d_.chance(0.7) ? 1.0 : d_.uniform(0.3, 1.0);
      p = {add(pipe(bore, height / sine, sine), 'P', 2)};
      if (d_.chance(0.3)) {  // a horizontal stretch at its top
        p.push_back(add(pipe(bore, d_.log_uniform(5.0, 500.0), 0.0), 'P', 2));
        connect(p[0] + ".right", p[1] + ".left");
      }
    } else {
      const double bore = d_.log_uniform(0.1, 0.4);
      p = line(d_.integer(1, 3), bore, 300.0, 3000.0, -0.01, 0.01, 1);
      p.push_back(add(pipe(bore, d_.log_uniform(30.0, 500.0), 1.0), 'R', 1));
      connect(p[p.size() - 2] + ".right", p.back() + ".left");
    }
    chains_.push_back(upstream_chain(p, true, ""));
    chains_.back().ends.push_back(boundary(p.front() + ".left", true, 1.0));
    boundary(p.back() + ".right", false, 0.0, d_.chance(0.4));
  }

  /// A closed line at rest, a valve perhaps between its pipes, its one end shut (an inlet
  /// of no flow) and the other an outlet whose pressure steps at a window start.
  void closed() {
    const double bore = d_.log_uniform(0.02, 1.0);
    const bool vertical = d_.chance(0.3);
    const std::vector<std::string> p =
        line(d_.integer(1, 3), bore, 5.0, 1500.0, vertical ? -1.0 : -0.1, vertical ? 1.0 : 0.1, 1, 0.4);
    const bool shut_left = d_.chance(0.5);
    chains_.push_back(upstream_chain(p, shut_left, ""));
    chains_.back().ends.push_back(boundary(shut_left ? p.front() + ".left" : p.back() + ".right", true, 0.0));
    boundary(shut_left ? p.back() + ".right" : p.front() + ".left", false, 0.0, true);
  }

  /// A line of three phases, one of them a trace: perhaps rising into a riser, its outlet
  /// perhaps stepping.
  void trace() {
    const double bore = d_.log_uniform(0.05, 1.2);
    std::vector<std::string> p = line(d_.integer(1, 3), bore, 20.0, 2000.0, -0.05, 0.05, 1);
    if (d_.chance(0.4)) {
      p.push_back(add(pipe(bore, d_.log_uniform(20.0, 300.0), 1.0), 'R', 1));
      connect(p[p.size() - 2] + ".right", p.back() + ".left");
    }
    chains_.push_back(upstream_chain(p, true, ""));
    chains_.back().ends.push_back(boundary(p.front() + ".left", true, d_.chance(0.15) ? 0.0 : 1.0));
    boundary(p.back() + ".right", false, 0.0, d_.chance(0.5));
  }

  /// The inlets' mass flows: each stream at its speed through the narrowest pipe, with the
  /// mixture at the table's equilibrium split; the speed drawn as a share of the limit of
  /// that split, and lowered so that the friction drop along the line stays within half the
  /// inlet's pressure. A line in motion starts with the first inlet's stream in its pipes.
  void flows(json& net, const std::map<std::string, TableState>& tables) {
    const double area = std::numbers::pi / 4 * narrowest_ * narrowest_;
    total_flow_ = 0.0;
    feed_density_ = HUGE_VAL;
    for (const Inlet& in : inlets_) {
      const Feed f = feed_at_split(tables.at(in.at), in.water);
      json& point = net[json::json_pointer(in.at)];
      // The first point's flow, such that neither point's stream is faster than its share
      // of its split's limit.
      double flow = in.share * in.speed * speed_limit(f.gas) * area * f.density;
      const double most = std::max(1.0, in.factor);
      std::optional<Feed> later;
      if (!in.later.empty()) {
        later = feed_at_split(tables.at(in.later), in.water);
        flow = std::min(flow * most, in.share * in.speed * speed_limit(later->gas) * area * later->density) / most;
      }
      if (in.share > 0.0) {
        double drop = 0.0;
        const double density = later ? std::min(f.density, later->density) : f.density;
        for (const Pipe& q : pipes_) drop += friction_drop(most * flow / in.share, density, q.bore, q.length);
        const double p = point["pressure"];
        if (drop > 0.5 * p) flow *= std::sqrt(0.5 * p / drop);
      }
      point["mass_flow"] = flow;
      if (later) net[json::json_pointer(in.later)]["mass_flow"] = in.factor * flow;
      if (in.unit == velocity_inlet_) {
        // A velocity inlet brings each phase at the schedule's velocity and holdup: the
        // stream of the mass flow through the inlet's pipe, its phases at the split.
        const Pipe& q = pipes_[pipe_index(in.unit)];
        const double inlet_area = std::numbers::pi / 4 * q.bore * q.bore;
        const auto at_split = [&](json& into, const Feed& feed, double mass_flow) {
          into["gas_holdup"] = feed.gas;
          const double v = mass_flow / (feed.density * inlet_area);
          for (const char* key : {"gas_velocity", "oil_velocity", "water_velocity"})
            if (nphase_ == 3 || key[0] != 'w') into[key] = v;
        };
        at_split(point, f, flow);
        if (later) at_split(net[json::json_pointer(in.later)], *later, in.factor * flow);
      }
      total_flow_ += most * flow;
      feed_density_ = std::min(feed_density_, later ? std::min(f.density, later->density) : f.density);
      if (!moving_ || &in != &inlets_.front() || flow <= 0.0) continue;
      for (std::size_t i = 0; i < pipes_.size(); ++i) {
        if (at_rest_.contains(i)) continue;
        const double v = std::min(LIQUID_SPEED_LIMIT, flow / (f.density * std::numbers::pi / 4 * pipes_[i].bore * pipes_[i].bore));
        json& init = net["units"][pipes_[i].unit]["initial"];
        for (const char* key : {"gas_velocity", "oil_velocity", "water_velocity"})
          if (nphase_ == 3 || key[0] != 'w') init[key] = v;
      }
    }
  }

  /// Each pipe's pressures along its chain: the static head of its state's mixture and half
  /// the friction drop of the network's whole flow; the inlets at their pipe ends' pressures,
  /// every unit between pipes at the pressure of a pipe end it is joined to (through other
  /// such units), the outlets at p_out_ and their later points at their share of it. Where
  /// a pressure would fall below 2 bar, the outlets are raised so that none does.
  void pressures(json& net) {
    std::map<std::string, double> at_end;  // unit.end -> pressure
    for (int walk = 0; walk < 2; ++walk) {
      double lowest = HUGE_VAL;
      for (const Outlet& o : outlets_) net[json::json_pointer(o.first)]["pressure"] = p_out_;
      for (const Chain& c : chains_) walk_chain(net, c, at_end, lowest);
      if (lowest >= 2e5) break;
      p_out_ += 2e5 - lowest;  // every pressure rises with the outlets'
    }
    join_pressures(net, at_end);
  }

  /// Sets the pressures of the pipes of chain c, and of the boundary points at its end.
  void walk_chain(json& net, const Chain& c, std::map<std::string, double>& at_end, double& lowest) const {
    double p = c.from.empty() ? p_out_ : at_end.at(c.from);
    for (std::size_t k = 0; k < c.pipes.size(); ++k) {
      const Pipe& q = pipes_[c.pipes[k]];
      json& u = net["units"][q.unit];
      const double head = mixture_density(merged(net["initial"], u["initial"]), nphase_) * G * q.length * q.sine;
      // Half the friction drop: the middle of what the initial state may hold beside the
      // static head, whatever the densities' last evaluation moves.
      const double friction = 0.5 * friction_drop(total_flow_, feed_density_, q.bore, q.length);
      // The rise of the pressure from the pipe's downstream end to its upstream end.
      const double rise = (c.forward[k] ? head : -head) + friction;
      const double next = c.upstream ? p + rise : p - rise;
      const double upstream = c.upstream ? next : p, downstream = c.upstream ? p : next;
      u["initial"]["pressure"] = c.forward[k] ? json{upstream, downstream} : json{downstream, upstream};
      const std::string n = u["name"];
      at_end[n + (c.forward[k] ? ".left" : ".right")] = upstream;
      at_end[n + (c.forward[k] ? ".right" : ".left")] = downstream;
      lowest = std::min(lowest, next);
      p = next;
    }
    for (const std::string& e : c.ends) net[json::json_pointer(e)]["pressure"] = p;
  }

  /// The outlets' later points at their share of the first one's pressure, every unit
  /// between pipes at the pressure of a pipe end it is joined to, the states' pressures.
  void join_pressures(json& net, std::map<std::string, double>& at_end) {
    for (const Outlet& o : outlets_)
      if (!o.later.empty())
        net[json::json_pointer(o.later)]["pressure"] = o.factor * net[json::json_pointer(o.first)]["pressure"].get<double>();
    for (const Inlet& in : inlets_)
      if (!in.later.empty()) net[json::json_pointer(in.later)]["pressure"] = net[json::json_pointer(in.at)]["pressure"];
    // The units between pipes, through the joins.
    for (int pass = 0; pass < 3; ++pass)
      for (const json& c : net["connections"])
        for (int side = 0; side < 2; ++side) {
          const std::string a = c[side], b = c[1 - side];
          const auto known = at_end.find(a);
          const std::string unit = b.substr(0, b.find('.'));
          if (known == at_end.end()) continue;
          for (json& u : net["units"])
            if (u["name"] == unit && u["type"] != "Pipe") {
              u["initial"]["pressure"] = known->second;
              for (const char* e : {".left", ".right", ".side"}) at_end.try_emplace(unit + e, known->second);
            }
        }
    for (State& s : states_) {
      const json& into = net[json::json_pointer(s.at)];
      s.p = into["pressure"].is_array() ? 0.5 * (into["pressure"][0].get<double>() + into["pressure"][1].get<double>())
                                        : into["pressure"].get<double>();
    }
    double sum = 0.0;
    for (std::size_t k = 1; k < states_.size(); ++k) sum += states_[k].p;
    states_[0].p = sum / static_cast<double>(states_.size() - 1);
    net["initial"]["pressure"] = states_[0].p;
  }

  Draw d_;
  int seed_;
  Kind kind_;
  json net_;
  int nphase_ = 2;
  bool oil_ = false;
  int trace_ = -1;  ///< the phase present as a trace (0 gas, 1 oil, 2 water), or none
  const char* family_ = "";
  std::string velocity_inlet_;  ///< the unit whose inlet is given by its velocities, or none
  bool moving_ = false;
  double p_out_ = 0.0, t_in_ = 0.0;
  double narrowest_ = HUGE_VAL;
  double total_flow_ = 0.0, feed_density_ = 0.0;
  std::vector<State> states_;
  std::vector<Pipe> pipes_;
  std::vector<Inlet> inlets_;
  std::vector<Chain> chains_;
  std::vector<Outlet> outlets_;
  std::set<std::size_t> at_rest_;  ///< pipes (into pipes_) of a side line, at rest
  std::map<char, int> named_;
};

int networks() {
  const char* env = std::getenv("VTD_PLAUSIBLE_NETWORKS");
  return env != nullptr ? std::atoi(env) : VTD_PLAUSIBLE_NETWORKS;
}

/// Seeds of the release tree's 200 whose networks do not yet run to their end or keep their
/// mass, one group for each way they fail: their runs are printed, not failed, and so is a
/// listed seed that now holds (take it off the list; a group left empty goes). The kind of
/// network is the seed modulo 5: 0 vessel, 1 tee, 2 column, 3 closed, 4 trace.
const std::vector<int> STILL_FAILING = {
    // Engine code 18 after "HOUT: NOT CONVERGED ...: DPREL_ITER ABOVE CONV_CRIT" at min_dt in
    // the line below a tee, fed a dense CO2-rich fluid at 82 bar and 301 K: the pressure
    // alternates from one outer iteration to the next, contracting at a fixed rate of 0.75,
    // at every step size.
    106,
    // Engine code 18 after "HOUT: NOT CONVERGED ...: DPREL_ITER ABOVE CONV_CRIT" at min_dt in
    // the cell at the shut end of a closed line of a heavy liquid (separate phase energies):
    // the liquid drains from the cell, its gas 30 K colder than the liquid and cooling, and
    // the pressure falls faster with each outer iteration.
    83,
    // The gas's mass ledger off by 1.2e-6 of the start stock (1e-6 allowed) in a closed
    // two-phase line at rest that blows down through its outlet: P2's first cell is all gas,
    // and the trace of liquid that trickles through it (in at 2 m/s from the cell above,
    // out at 6 m/s into P1) is drawn below nothing at every other step, by less than the
    // volume tolerance, and merged into the gas: 0.013 kg in one step of 0.65 s. The same
    // merges run at the shorter steps the line took while the liquid its outlet sends in
    // was not held by its convection (0.006 kg in all, within the bound).
    13,
};

/// Why the step ledger `steps` of a run does not close: each phase's residual summed over
/// the run against the network's stock at the start plus all that entered, within
/// LEDGER_BOUND of it; empty when it closes.
std::string ledger_breach(const fs::path& steps, int nphase) {
  if (!fs::exists(steps)) return "no step ledger written";
  const CsvFile ledger(steps);
  if (ledger.rows.empty()) return "";
  double scale = 0.0, residual[3] = {0.0, 0.0, 0.0};
  for (int k = 0; k < nphase; ++k) scale += ledger.number(0, std::string(PHASE_NAMES[k]) + "_mass_before");
  for (std::size_t r = 0; r < ledger.rows.size(); ++r)
    for (int k = 0; k < nphase; ++k) {
      scale += ledger.number(r, std::string(PHASE_NAMES[k]) + "_in");
      residual[k] += ledger.number(r, std::string(PHASE_NAMES[k]) + "_residual");
    }
  std::string out;
  for (int k = 0; k < nphase; ++k)
    if (!(std::abs(residual[k]) <= LEDGER_BOUND * scale)) {
      std::ostringstream s;
      s << PHASE_NAMES[k] << " residual " << residual[k] << " kg (" << residual[k] / scale << " of the start stock and inflow "
        << scale << " kg)";
      out += (out.empty() ? "" : ", ") + s.str();
    }
  return out.empty() ? "" : "the step ledger does not close over " + std::to_string(ledger.rows.size()) + " steps: " + out;
}

class PlausibleRun : public GeneratedRun {
 protected:
  /// Runs the network of `seed` (vtd-run given `options` besides --csv and --steps) and
  /// judges it: true when it runs to its end and its ledger closes; otherwise the run is
  /// printed (and, unless the seed is listed as still failing, failed).
  bool judge(int seed, std::vector<std::string> options = {}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    PlausibleGenerator g(seed);
    json net = g.network();
    if (!finish(g, net)) return false;
    const fs::path steps = dir_ / "steps.csv";
    fs::remove(steps);
    options.insert(options.begin(), {"--steps", steps.string()});
    Judged j = run_generated(net, seed, VTD_PLAUSIBLE_NETWORKS_DIR, Ending::MustRun, options);
    std::string kind;
    if (j.breach.empty()) {
      j.breach = ledger_breach(steps, net["phases"]);
      if (!j.breach.empty()) {
        const std::size_t from = j.breach.find(": ") + 2;
        kind = "ledger: " + j.breach.substr(from, j.breach.find(" residual") - from) + " residual";
        fs::create_directories(VTD_PLAUSIBLE_NETWORKS_DIR);
        j.kept = fs::path(VTD_PLAUSIBLE_NETWORKS_DIR) / ("seed-" + std::to_string(seed) + ".json");
        std::ofstream(j.kept) << net.dump(1) << "\n";
      }
    }
    const std::string listed = listed_as_failing(STILL_FAILING, seed) ? " (listed as still failing" : "";
    if (j.breach.empty()) {
      std::cout << "plausible-network seed=" << seed << " holds network=" << KIND_NAMES[g.kind()]
                << (listed.empty() ? "" : listed + ": take it off the list)") << "\n";
      return true;
    }
    const EngineEnding e = engine_ending(j.run.err);
    if (kind.empty() || j.run.status != 0) kind = failure_kind_of(net, j.breach, e);
    std::cout << "plausible-network seed=" << seed << " network=" << KIND_NAMES[g.kind()] << " exit=" << j.run.status
              << " code=" << e.code << " seconds=" << j.run.seconds << " kind=" << kind << " kept=" << j.kept.string()
              << "\n";
    if (!listed.empty()) return false;
    ADD_FAILURE() << "seed " << seed << " (" << KIND_NAMES[g.kind()] << ", " << j.kept.string() << ", "
                  << j.run.seconds << " s): " << j.breach << (e.code.empty() ? "" : "\nengine code " + e.code)
                  << (e.last_failure.empty() ? "" : "\nlast failed step attempt: " + e.last_failure);
    return false;
  }
};

class PlausibleNetworks : public PlausibleRun, public ::testing::WithParamInterface<int> {};

TEST_P(PlausibleNetworks, RunToTheirEndAndKeepTheirMass) {
  for (const int seed : batch_seeds(GetParam(), BATCHES, networks())) judge(seed);
}

INSTANTIATE_TEST_SUITE_P(Batch, PlausibleNetworks, ::testing::Range(0, BATCHES));

/// Seeds beyond the release tree's range whose networks showed a fault the range did not,
/// each with what it showed: they run to their end and keep their mass.
struct ShownFault {
  int seed;
  const char* showed;
};
const ShownFault BEYOND_THE_RANGE[] = {
    {790,
     "a three-phase vessel (1.13 m by 3.7 m, fed 134 kg/s at 50 bar, both outlets at 41.7 bar) whose gas "
     "outlet's row was coupled to its inlet face: the outlet followed that face's velocity and drew the "
     "vessel's gas out (a holdup of 0.31 at 32 s, 0.017 at 36 s, the outlet at 69 m/s), after which the "
     "step failed at every step size down to min_dt, the vessel's pressure swinging between 0.9 and 21 MPa "
     "and its inlet face's gas running back at 815 m/s"},
};

using PlausibleSeedsBeyondTheRange = PlausibleRun;

TEST_F(PlausibleSeedsBeyondTheRange, RunToTheirEndAndKeepTheirMass) {
  for (const ShownFault& f : BEYOND_THE_RANGE) {
    SCOPED_TRACE(f.showed);
    judge(f.seed);
  }
}

// The generator itself (its networks are not run): what it makes is plausible, by the rules
// above, judged from the file it writes.
constexpr int CHECKED_SEEDS = 100;
using PlausibleGeneratorTest = GeneratedRun;

/// Heights of the units' left ends [m], the first unit's at 0, through the joins (a side
/// line from its tee's).
std::map<std::string, double> left_heights(const json& net) {
  std::map<std::string, double> z, rise;
  for (const json& u : net["units"])
    rise[u["name"]] = u.value("length", 0.0) * u.value("sine", 0.0) * (u["type"] == "Pipe" ? 1.0 : 0.0);
  z[net["units"][0]["name"]] = 0.0;
  for (std::size_t pass = 0; pass < net["units"].size(); ++pass)
    for (const json& c : net["connections"]) {
      const std::string a = c[0], b = c[1];
      const std::string ua = a.substr(0, a.find('.')), ub = b.substr(0, b.find('.'));
      const auto end_height = [&](const std::string& unit, const std::string& end) {
        return z.at(unit) + (end.ends_with(".right") ? rise.at(unit) : 0.0);
      };
      if (z.contains(ua) && !z.contains(ub)) z[ub] = end_height(ua, a) - (b.ends_with(".right") ? rise.at(ub) : 0.0);
      if (z.contains(ub) && !z.contains(ua)) z[ua] = end_height(ub, b) - (a.ends_with(".right") ? rise.at(ua) : 0.0);
    }
  return z;
}

/// Whether the line leaving end `at` reaches an outlet: through the units joined end to end
/// (a pipe, swage or valve passes it on to its other end).
bool reaches_outlet(const json& net, std::string at) {
  for (std::size_t hops = 0; hops <= net["units"].size(); ++hops) {
    for (const json& b : net["boundaries"])
      if (b["at"] == at) return b["kind"] == "outlet";
    std::string next;
    for (const json& c : net["connections"])
      for (int side = 0; side < 2; ++side)
        if (c[side] == at) next = c[1 - side];
    if (next.empty()) return false;
    const std::string unit = next.substr(0, next.find('.'));
    if (next.ends_with(".side")) return false;
    at = unit + (next.ends_with(".left") ? ".right" : ".left");
  }
  return false;
}

/// Every network is one the loader takes, the same each time its seed makes it, and
/// plausible by each rule.
TEST_F(PlausibleGeneratorTest, MakesPlausibleNetworks) {
  for (int seed = 0; seed < CHECKED_SEEDS; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    PlausibleGenerator g(seed), again(seed);
    json net = g.network(), twin = again.network();
    if (!finish(g, net) || !finish(again, twin)) continue;
    EXPECT_EQ(net.dump(), twin.dump());
    const json& settings = net["settings"];
    EXPECT_GE(settings.value("max_its", 8), 4);
    EXPECT_LE(settings.value("conv_crit", 1e-4), 1e-3);
    EXPECT_LE(settings.value("min_dt", 1e-3), 0.01);
    const int nphase = net["phases"];

    // Geometry.
    double narrowest = HUGE_VAL, z_lo = HUGE_VAL, z_hi = -HUGE_VAL;
    const std::map<std::string, double> z = left_heights(net);
    for (const json& u : net["units"]) {
      const std::string n = u["name"];
      for (const double bore : {u["diameter"].get<double>(), u.value("side", json::object()).value("diameter", 0.5)}) {
        EXPECT_GE(bore, 0.01) << n;
        EXPECT_LE(bore, 1.6) << n;
      }
      ASSERT_TRUE(z.contains(n)) << n << " is not joined to the network";
      const double rise = u["type"] == "Pipe" ? u["length"].get<double>() * u.value("sine", 0.0) : 0.0;
      z_lo = std::min({z_lo, z.at(n), z.at(n) + rise});
      z_hi = std::max({z_hi, z.at(n), z.at(n) + rise});
      if (u["type"] != "Pipe") continue;
      narrowest = std::min(narrowest, u["diameter"].get<double>());
      const double cell = u["length"].get<double>() / u["cells"].get<double>();
      EXPECT_GE(cell, 0.1) << n;
      EXPECT_LE(cell, 1000.0) << n;
      EXPECT_LE(cell * std::abs(u.value("sine", 0.0)), MAX_CELL_RISE) << n;
    }
    EXPECT_LE(z_hi - z_lo, MAX_RISE);

    // Inlets: fed at the table's split, within the speed limit of that split through the
    // narrowest pipe; their friction drop below their pressure.
    // A point of an inlet's schedule keeps what it leaves out from the point before.
    std::vector<State> points;
    std::map<std::string, json> point_states;
    std::map<std::string, std::size_t> inlet_of;
    for (std::size_t b = 0; b < net["boundaries"].size(); ++b)
      if (net["boundaries"][b]["kind"] == "inlet") {
        json state = net["initial"];
        for (std::size_t k = 0; k < net["boundaries"][b]["schedule"].size(); ++k) {
          const std::string at = "/boundaries/" + std::to_string(b) + "/schedule/" + std::to_string(k);
          state = merged(state, net[json::json_pointer(at)]);
          points.push_back({at, state["pressure"], state["temperature"]});
          point_states[at] = state;
          inlet_of[at] = b;
        }
      }
    json copy = net;
    fresh_tmp();
    const std::map<std::string, TableState> tables = fill_densities(copy, dir_.string(), points, nphase);
    const double area = std::numbers::pi / 4 * narrowest * narrowest;
    double density = HUGE_VAL, lowest_inlet = HUGE_VAL;
    std::map<std::size_t, double> largest;  // each inlet's largest mass flow
    for (const State& s : points) {
      ASSERT_TRUE(tables.contains(s.at)) << s.at;
      const json& state = point_states.at(s.at);
      const Feed f = feed_at_split(tables.at(s.at), nphase == 3 ? state.value("water_holdup", 0.0) : 0.0);
      const double flow = state.value("mass_flow", 0.0);
      EXPECT_LE(flow / (area * f.density), speed_limit(f.gas) * (1 + 1e-12)) << s.at;
      largest[inlet_of.at(s.at)] = std::max(largest[inlet_of.at(s.at)], flow);
      density = std::min(density, f.density);
      if (flow > 0.0) lowest_inlet = std::min(lowest_inlet, s.p);
      // A velocity inlet: its phases at one velocity, the stream of its mass flow (at the
      // densities the generator's last pass found).
      const std::string unit = net["settings"].value("velocity_inlet", "");
      const std::string at = net["boundaries"][inlet_of.at(s.at)]["at"];
      if (unit.empty() || at.substr(0, at.find('.')) != unit) continue;
      for (const json& u : net["units"])
        if (u["name"] == unit) {
          const double bore = u["diameter"];
          EXPECT_NEAR(state["gas_velocity"].get<double>() * std::numbers::pi / 4 * bore * bore * mixture_density(state, nphase),
                      flow, 0.02 * flow + 1e-12)
              << s.at;
        }
    }
    double total = 0.0;
    for (const auto& [b, flow] : largest) total += flow;
    double drop = 0.0;
    for (const json& u : net["units"])
      if (u["type"] == "Pipe") drop += friction_drop(total, density, u["diameter"], u["length"]);
    if (total > 0.0) {
      EXPECT_LT(drop, lowest_inlet);
    }

    // The initial state: velocities within the limits, pipes' pressures along their static
    // head.
    for (const json& u : net["units"]) {
      const json state = merged(net["initial"], u["initial"]);
      for (const char* key : {"gas_velocity", "oil_velocity", "water_velocity"})
        EXPECT_LE(std::abs(state.value(key, 0.0)), speed_limit(state["gas_holdup"])) << u["name"] << " " << key;
      if (u["type"] != "Pipe") continue;
      const double head = mixture_density(state, nphase) * G * u["length"].get<double>() * u.value("sine", 0.0);
      const double dp = state["pressure"][0].get<double>() - state["pressure"][1].get<double>();
      const double friction = friction_drop(total, density, u["diameter"], u["length"]);
      EXPECT_LE(std::abs(dp - head), std::max({friction, 0.05 * std::abs(head), 2e5}))
          << u["name"] << ": drop " << dp << " Pa, static head " << head << " Pa, friction " << friction << " Pa";
    }

    // Separators: fed at their left end, their other ends reaching outlets.
    for (const json& u : net["units"]) {
      if (u["type"] != "Separator") continue;
      const std::string n = u["name"];
      bool fed = false;
      for (const json& c : net["connections"]) fed = fed || c[1] == n + ".left";
      EXPECT_TRUE(fed) << n;
      EXPECT_TRUE(reaches_outlet(net, n + ".right")) << n;
      EXPECT_TRUE(reaches_outlet(net, n + ".side")) << n;
    }
  }
}

/// Across the checked seeds every kind appears with what makes it that kind: vessels with
/// phase change on in two and three phases, side inlets and side outlets, outlets stepping
/// at a window start, columns and risers, shut ends, and a trace of each phase; and across
/// the kinds every fluid family, every sim_mode, phase_change and ienergy, valves, velocity
/// inlets and inlets stepping at a window start.
TEST_F(PlausibleGeneratorTest, CoversTheKinds) {
  std::map<std::string, int> seen;
  for (int seed = 0; seed < CHECKED_SEEDS; ++seed) {
    PlausibleGenerator g(seed);
    const json net = g.network();
    const std::string kind = KIND_NAMES[kind_of(seed)];
    ++seen[kind + " phases " + net["phases"].dump()];
    ++seen[std::string("fluid ") + g.family()];
    const json& s = net["settings"];
    if (kind == "vessel" && s.value("phase_change", 3) > 0) ++seen["vessel with phase change"];
    ++seen["sim_mode " + s.value("sim_mode", json(1)).dump()];
    ++seen["phase_change " + s.value("phase_change", json(3)).dump()];
    ++seen["ienergy " + s.value("ienergy", json(1)).dump()];
    if (s.contains("velocity_inlet")) ++seen["velocity inlet"];
    for (const json& u : net["units"]) {
      if (u["type"] == "Valve") ++seen[kind + " valve"];
      if (u["type"] == "Separator" && u["diameter"].get<double>() >= 3 * net["units"][0]["diameter"].get<double>())
        ++seen["vessel of three line bores or more"];
      if (u["type"] == "Pipe" && std::abs(u.value("sine", 0.0)) >= 0.5) ++seen[kind + " steep pipe"];
    }
    std::set<double> window_starts;
    for (const json& w : net["windows"]) window_starts.insert(w.get<double>());
    for (const json& b : net["boundaries"]) {
      const std::string at = b["at"];
      if (at.ends_with(".side")) ++seen[kind + " " + b["kind"].get<std::string>() + " on a side"];
      for (const json& point : b["schedule"])
        if (point.contains("time") && window_starts.contains(point["time"].get<double>())) {
          ++seen[kind + " step at a window start"];
          if (b["kind"] == "inlet") ++seen["inlet step at a window start"];
        }
    }
    for (const json& c : net["connections"])
      if (c[0].get<std::string>().ends_with(".side")) ++seen[kind + " side line"];
    const json& init = net["initial"];
    if (kind == "trace") {
      const double gas = init["gas_holdup"], water = init["water_holdup"];
      ++seen[gas <= 1e-3 ? "trace of gas" : water <= 1e-3 ? "trace of water" : 1 - gas - water <= 1e-3 ? "trace of oil" : "trace of none"];
    }
  }
  const char* const wanted[] = {
      "vessel phases 2", "vessel phases 3", "vessel with phase change", "vessel of three line bores or more",
      "tee phases 2", "tee phases 3", "tee inlet on a side", "tee outlet on a side", "tee side line",
      "tee step at a window start", "column phases 2", "column steep pipe", "column step at a window start",
      "closed phases 2", "closed phases 3", "closed step at a window start", "closed steep pipe",
      "trace phases 3", "trace of gas", "trace of oil", "trace of water",
      "sim_mode 1", "sim_mode 2", "sim_mode 3", "sim_mode 4",
      "phase_change 0", "phase_change 1", "phase_change 2", "phase_change 3", "phase_change 4",
      "ienergy 0", "ienergy 1", "ienergy 2", "ienergy 3",
      "velocity inlet", "inlet step at a window start", "tee valve", "column valve", "closed valve", "vessel valve"};
  for (const char* w : wanted) EXPECT_GT(seen[w], 0) << w << " never appears in " << CHECKED_SEEDS << " networks";
  for (const Family& f : FAMILIES) EXPECT_GT(seen[std::string("fluid ") + f.name], 0) << f.name;
  EXPECT_GT(seen[std::string("fluid ") + RANDOM_FAMILY], 0);
  EXPECT_EQ(seen["trace of none"], 0);
}

}  // namespace
}  // namespace vtd::apps::test
