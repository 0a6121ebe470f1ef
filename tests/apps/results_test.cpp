// What the driver's results tell a user: each CSV value is one the engine computed in the
// window (or blank), each row says where it is along its unit, a run that ends with code 18
// at min_dt says what to try, --quiet prints the windows' status lines only, and --ledger
// starts from the masses the engine starts from.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "apps/csv_read.h"
#include "apps/driver_fixture.h"
#include "apps/report.h"

namespace vtd::apps::test {
namespace {

using Results = Scratch;

/// An example network with short pipes and one window of 20 s (a second or two of run).
json short_example(const char* name) {
  json d = json::parse(std::ifstream(std::string(VTD_EXAMPLES_DIR) + "/" + name));
  d["windows"] = {20};
  d["units"][0]["length"] = 200.0;
  d["units"][2]["length"] = 300.0;
  return d;
}

/// Every density key removed from a network description.
void strip_densities(json& j) {
  if (j.is_object()) {
    for (const char* k : {"gas_density", "oil_density", "water_density"}) j.erase(k);
    for (auto& [key, value] : j.items()) strip_densities(value);
  } else if (j.is_array()) {
    for (json& x : j) strip_densities(x);
  }
}

/// What a field of the CSV holds.
enum class Held {
  number,      ///< one number
  blank,       ///< nothing: the engine did not compute it
  every_layer, ///< a list with a number for every insulation layer
  last_layer,  ///< a list whose items are blank but the last (the outermost layer's)
};

/// The items of a ";" list, blanks kept.
std::vector<std::string> items_of(const std::string& field) {
  std::vector<std::string> items;
  std::stringstream in(field);
  for (std::string x; std::getline(in, x, ';');) items.push_back(x);
  if (!field.empty() && field.back() == ';') items.emplace_back();
  return items;
}

bool is_number(const std::string& text) {
  std::vector<double> v;
  return numbers_of(text, v) && v.size() == 1 && std::isfinite(v[0]);
}

std::string holds(Held h, const std::string& field) {
  switch (h) {
    case Held::number: return is_number(field) ? "" : "not a number";
    case Held::blank: return field.empty() ? "" : "not blank";
    case Held::every_layer: {
      const std::vector<std::string> items = items_of(field);
      if (items.empty()) return "no layers";
      for (const std::string& x : items)
        if (!is_number(x)) return "a layer without a number";
      return "";
    }
    case Held::last_layer: {
      const std::vector<std::string> items = items_of(field);
      if (items.size() < 2) return "fewer than two layers";
      for (std::size_t k = 0; k + 1 < items.size(); ++k)
        if (!items[k].empty()) return "an inner layer's outer temperature is not blank";
      return is_number(items.back()) ? "" : "the last layer's outer temperature is not a number";
    }
  }
  return "?";
}

// A value is in the CSV only where the engine set it in the window: a phase not in the
// run, a cell's velocity, its flow derivative and oil equilibrium fraction, a valve's or a
// boundary's flow regime, the outer temperature of an insulation layer other than the last,
// the compositions of a run on property tables are blank. Before, the host's own values
// stood there, read like results: water columns in a two-phase run (9975000 Pa, 303.15 K,
// -32767 m/s), the cells' initial velocities, the first layer's start temperature.
TEST_F(Results, EveryColumnIsWrittenOrBlankAsTheEngineComputedIt) {
  struct Case {
    int phases;              ///< 0: both runs
    std::string rows;        ///< "Pipe face", "Pipe end face" (one with a boundary), "Pipe cell",
                             ///< "Valve face", "Valve cell", "inlet", "outlet"; or unit and type
    std::string column;
    Held held;
  };
  std::vector<Case> cases;
  const std::vector<std::string> every = {"Pipe face", "Pipe end face", "Pipe cell", "Valve face",
                                          "Valve cell", "inlet",     "outlet"};
  for (const std::string& r : every) {
    for (const char* c : {"pressure_gas", "pressure_oil", "temperature_gas", "temperature_oil", "holdup_gas",
                          "holdup_oil", "density_gas", "density_oil", "eq_mass_fraction_gas", "distance_m",
                          "height_m"})
      cases.push_back({0, r, c, Held::number});
    for (const char* c : {"stream_mole_fractions", "gas_mass_fractions", "oil_mole_fractions", "water_mass_fractions"})
      cases.push_back({0, r, c, Held::blank});  // properties from tables: no compositions computed
    for (const char* c : {"pressure_water", "temperature_water", "holdup_water", "density_water", "velocity_water",
                          "dfdp_water", "eq_mass_fraction_water"})
      cases.push_back({2, r, c, Held::blank});
    for (const char* c : {"pressure_water", "temperature_water", "holdup_water", "density_water"})
      cases.push_back({3, r, c, Held::number});
    cases.push_back({0, r, "velocity_gas", r == "Pipe cell" ? Held::blank : Held::number});
    cases.push_back({3, r, "velocity_water", r == "Pipe cell" ? Held::blank : Held::number});
    cases.push_back({0, r, "dfdp_oil", r == "Pipe cell" ? Held::blank : Held::number});
    // A face carries the pair of the donor cell; a boundary, and the pipe's end face that
    // carries it, all three phases (the boundary's water share).
    const bool boundary = r == "inlet" || r == "outlet" || r == "Pipe end face";
    cases.push_back({0, r, "eq_mass_fraction_oil", r == "Pipe face" || boundary ? Held::number : Held::blank});
    cases.push_back({3, r, "eq_mass_fraction_water", boundary ? Held::number : Held::blank});
    cases.push_back({0, r, "flow_regime", r == "Pipe face" || r == "Pipe end face" ? Held::number : Held::blank});
    cases.push_back({0, r, "diameter", r == "inlet" || r == "outlet" ? Held::blank : Held::number});
  }
  // P1 has two layers, P2 one; valves none.
  cases.push_back({0, "P1 Pipe", "insulation_t_internal", Held::every_layer});
  cases.push_back({0, "P1 Pipe", "insulation_t_external", Held::last_layer});
  cases.push_back({0, "P2 Pipe", "insulation_t_internal", Held::number});
  cases.push_back({0, "P2 Pipe", "insulation_t_external", Held::number});
  cases.push_back({0, "V1 Valve", "insulation_t_internal", Held::blank});

  for (const auto& [phases, file] : {std::pair{2, "two-phase-line.json"}, std::pair{3, "three-phase-line.json"}}) {
    const std::string name = "line" + std::to_string(phases);
    std::ofstream(dir_ / (name + ".json")) << short_example(file).dump(2);
    const Result r = run({"--csv", (dir_ / name).string(), (dir_ / (name + ".json")).string()}, (dir_ / "tmp").c_str());
    ASSERT_EQ(r.status, 0) << name << "\n" << r.out << r.err;
    const CsvFile csv(dir_ / name / "window-001.csv");
    ASSERT_GT(csv.rows.size(), 40u);
    for (const Case& c : cases) {
      if (c.phases != 0 && c.phases != phases) continue;
      int matched = 0;
      for (std::size_t k = 0; k < csv.rows.size(); ++k) {
        const std::string kind = csv.text(k, "kind"), type = csv.text(k, "type"), unit = csv.text(k, "unit");
        // The inlet is on P1's first face, the outlet on P2's last (its 21st element).
        const bool end = kind == "face" && ((unit == "P1" && csv.text(k, "element") == "1") ||
                                            (unit == "P2" && csv.text(k, "element") == "21"));
        const std::string label = kind == "boundary" ? type : end ? "Pipe end face" : type + " " + kind;
        if (c.rows != label && c.rows != unit + " " + type) continue;
        ++matched;
        const std::string field = csv.text(k, c.column);
        const std::string wrong = holds(c.held, field);
        EXPECT_EQ(wrong, "") << name << ": " << unit << " " << label << " " << csv.text(k, "element")
                             << ": " << c.column << " = '" << field << "'";
      }
      EXPECT_GT(matched, 0) << name << ": no row " << c.rows;
    }
  }
}

// A separator whose file gives no insulation takes the layers of the line on its left, as
// the engine builds its wall from them, and its rows carry the temperatures the engine
// computed for them: at its outlet faces those of its own cell, since an outlet has no
// wall. Before, those faces showed the mean with the outlet's missing wall, 156 to 164 K,
// half the fluid's temperature. A valve's cell element carries the velocity through the
// valve itself; a pipe's or separator's cell no velocity.
TEST_F(Results, ASeparatorAndAValveShowOnlyWhatTheEngineComputed) {
  for (const auto& [phases, file] : {std::pair{2, "two-phase-line.json"}, std::pair{3, "three-phase-line.json"}}) {
    SCOPED_TRACE(file);
    // Inlet, P1 (two layers), V1, P2 (one layer), S1 (none given), outlets on S1's right
    // (gas) and side (liquid) ends.
    json d = short_example(file);
    d["units"].push_back({{"name", "S1"}, {"type", "Separator"}, {"diameter", 0.3}});
    d["connections"].push_back({"P2.right", "S1.left"});
    json liquid = d["boundaries"][1];
    d["boundaries"][1]["at"] = "S1.right";
    liquid["at"] = "S1.side";
    liquid["schedule"][0]["gas_holdup"] = 0.0;
    d["boundaries"].push_back(liquid);
    const std::string name = "separator" + std::to_string(phases);
    std::ofstream(dir_ / (name + ".json")) << d.dump(2);
    const Result r = run({"--csv", (dir_ / name).string(), (dir_ / (name + ".json")).string()}, (dir_ / "tmp").c_str());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const CsvFile csv(dir_ / name / "window-001.csv");
    const double outside = d["units"][2]["outside"]["temperature"].get<double>();
    const double inflow = d["boundaries"][0]["schedule"][0]["temperature"].get<double>();
    std::map<std::string, std::pair<std::string, std::string>> separator_walls;  ///< per element: inner, outer
    for (std::size_t k = 0; k < csv.rows.size(); ++k) {
      const std::string unit = csv.text(k, "unit"), kind = csv.text(k, "kind");
      const std::string where = unit + " " + csv.text(k, "chain") + " " + kind + " " + csv.text(k, "element");
      // Every wall temperature lies between the surroundings and the warmest fluid.
      for (const char* column : {"insulation_t_internal", "insulation_t_external"}) {
        const std::vector<std::string> items = items_of(csv.text(k, column));
        for (const std::string& item : items) {
          if (item.empty()) continue;
          const double t = std::stod(item);
          EXPECT_GE(t, outside - 1e-6) << where << " " << column;
          EXPECT_LE(t, inflow + 1e-6) << where << " " << column;
        }
      }
      if (kind == "boundary") {
        EXPECT_EQ(csv.text(k, "insulation_t_internal"), "") << where;
        continue;
      }
      if (unit == "S1") {
        separator_walls[csv.text(k, "chain") + " " + csv.text(k, "element")] = {csv.text(k, "insulation_t_internal"),
                                                                             csv.text(k, "insulation_t_external")};
        EXPECT_TRUE(is_number(csv.text(k, "insulation_t_internal"))) << where << ": the layer of P2";
        EXPECT_EQ(csv.text(k, "velocity_gas") == "", kind == "cell") << where;
        if (phases == 2) {
          EXPECT_EQ(csv.text(k, "temperature_water"), "") << where;
        }
      }
      if (unit == "V1" && kind == "cell") {
        EXPECT_TRUE(is_number(csv.text(k, "velocity_gas"))) << where;
      }
    }
    ASSERT_EQ(separator_walls.size(), 4u);
    // Beside an outlet, a face's wall is the separator cell's own.
    EXPECT_EQ(separator_walls["main 3"], separator_walls["main 2"]);
    EXPECT_EQ(separator_walls["side 1"], separator_walls["main 2"]);
  }
}

// Each row says where it is: its distance along its unit from the unit's left end and its
// height above that end, a face between its cells, a cell at its centre, each cell rising
// by its own sine; a tee's side face and a boundary on it sit at the tee's cell, a
// boundary at the end it closes. A profile plots straight from the file.
TEST_F(Results, RowsCarryTheirDistanceAndHeightAlongTheirUnit) {
  json d = short_example("two-phase-line.json");
  d["settings"]["sim_mode"] = 0;  // the state the set-up builds, written back at once
  d["units"] = {
      {{"name", "P1"}, {"type", "Pipe"}, {"cells", 4}, {"length", 400.0}, {"diameter", 0.3}, {"sine", 0.5}},
      {{"name", "T1"}, {"type", "TJunction"}, {"diameter", 0.3}, {"length", 2.0}, {"sine", 0.1}},
      {{"name", "P2"}, {"type", "Pipe"}, {"cells", 2}, {"length", 200.0}, {"diameter", 0.3}},
      {{"name", "P3"}, {"type", "Pipe"}, {"cells", 2}, {"length", 100.0}, {"diameter", 0.3}, {"sine", -0.1}}};
  d["connections"] = json::array({json::array({"P1.right", "T1.left"}), json::array({"T1.right", "P2.left"}),
                                  json::array({"T1.side", "P3.left"})});
  json inlet = d["boundaries"][0], outlet = d["boundaries"][1];
  inlet["at"] = "P1.left";
  outlet["at"] = "P2.right";
  json side = outlet;
  side["at"] = "P3.right";
  d["boundaries"] = {inlet, outlet, side};
  std::ofstream(dir_ / "profile.json") << d.dump(2);
  const Result r = run({"--csv", (dir_ / "csv").string(), (dir_ / "profile.json").string()}, (dir_ / "tmp").c_str());
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const CsvFile csv(dir_ / "csv" / "window-001.csv");

  struct Place {
    const char* unit;
    const char* chain;  ///< or the boundary's type
    const char* element;
    double distance, height;
  };
  const Place places[] = {
      {"P1", "main", "1", 0, 0},       {"P1", "main", "2", 50, 25},    {"P1", "main", "3", 100, 50},
      {"P1", "main", "8", 350, 175},   {"P1", "main", "9", 400, 200},  {"P1", "inlet", "0", 0, 0},
      {"T1", "main", "1", 0, 0},       {"T1", "main", "2", 1, 0.1},    {"T1", "main", "3", 2, 0.2},
      {"T1", "side", "1", 1, 0.1},     {"P2", "main", "1", 0, 0},      {"P2", "main", "4", 150, 0},
      {"P2", "main", "5", 200, 0},     {"P2", "outlet", "0", 200, 0},  {"P3", "main", "2", 25, -2.5},
      {"P3", "main", "5", 100, -10},   {"P3", "outlet", "0", 100, -10},
  };
  for (const Place& p : places) {
    bool found = false;
    for (std::size_t k = 0; k < csv.rows.size(); ++k) {
      const bool boundary = csv.text(k, "kind") == "boundary";
      if (csv.text(k, "unit") != p.unit || csv.text(k, "element") != p.element ||
          (boundary ? csv.text(k, "type") : csv.text(k, "chain")) != p.chain)
        continue;
      found = true;
      EXPECT_NEAR(csv.number(k, "distance_m"), p.distance, 1e-9) << p.unit << " " << p.chain << " " << p.element;
      EXPECT_NEAR(csv.number(k, "height_m"), p.height, 1e-9) << p.unit << " " << p.chain << " " << p.element;
    }
    EXPECT_TRUE(found) << p.unit << " " << p.chain << " " << p.element;
  }
}

// The loader's warnings reach standard error with the file and the pointer, and the run
// goes on: an outlet given in kPa (4500 for 4.5 MPa).
TEST_F(Results, LoaderWarningsNameTheFileAndThePlace) {
  json d = short_example("two-phase-line.json");
  d["settings"]["sim_mode"] = 0;
  d["boundaries"][1]["schedule"][0]["pressure"] = 4500.0;
  const fs::path file = dir_ / "kpa.json";
  std::ofstream(file) << d.dump(2);
  const Result r = run({"--quiet", file.string()}, (dir_ / "tmp").c_str());
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.err.find("vtd-run: warning: " + file.string() +
                       ":/boundaries/1/schedule/0/pressure: pressure 4500 Pa is below 0.5 bar, lower than a pipeline "
                       "runs at: if it is meant in kPa, give 4.5e+06"),
            std::string::npos)
      << r.err;
}

/// The lines of a text that begin with `start`.
std::vector<std::string> lines_starting(const std::string& text, const std::string& start) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(start, 0) == 0) lines.push_back(line);
  return lines;
}

// --quiet prints each window's status line, the warnings and the error lines only: no
// table, and none of the engine's step lines or their heading. Before, a 30 km line over
// eight hours printed 2,905 step lines with --quiet.
TEST_F(Results, QuietPrintsTheStatusLinesAndNoStepLine) {
  const std::string example = std::string(VTD_EXAMPLES_DIR) + "/two-phase-line.json";
  const Result r = run({"--quiet", example}, (dir_ / "tmp").c_str());
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::istringstream out(r.out);
  int lines = 0;
  for (std::string line; std::getline(out, line); ++lines)
    EXPECT_NE(line.find(": PPLINTEGRATEVELM returned 0 (window completed)"), std::string::npos) << line;
  EXPECT_EQ(lines, 4) << r.out;
  EXPECT_EQ(r.err.find("TIME STEP"), std::string::npos) << r.err;
  for (const std::string& line : lines_starting(r.err, "engine: "))
    EXPECT_FALSE(vtd::apps::is_step_line(line.substr(8))) << line;
  // Without it, the step lines are there.
  const Result loud = run({example}, (dir_ / "tmp").c_str());
  EXPECT_NE(loud.err.find("engine:    TIME STEP    PROBLEM      TIME STEP"), std::string::npos) << loud.err;
}

// A run that ends with 18 after its last failed attempt was at min_dt says so, with
// min_dt's value, and what to try; a run that ends otherwise does not. Here the step is
// held at min_dt = max_dt = 20 s with two outer iterations, against a tenfold inflow and a
// drop of the outlet pressure: the first step fails and cannot be cut.
TEST_F(Results, AnEndAtMinDtSaysWhatToTry) {
  json d = short_example("two-phase-line.json");
  d["windows"] = {100};
  d["settings"]["min_dt"] = 20.0;
  d["settings"]["max_dt"] = 20.0;
  d["settings"]["max_its"] = 2;
  d["boundaries"][0]["schedule"][1]["mass_flow"] = 300.0;
  d["boundaries"][0]["schedule"][1]["time"] = 1;
  d["boundaries"][1]["schedule"][0]["pressure"] = 1e6;
  std::ofstream(dir_ / "held.json") << d.dump(2);
  const Result held = run({"--quiet", (dir_ / "held.json").string()}, (dir_ / "tmp").c_str());
  ASSERT_EQ(held.status, 3) << held.out << held.err;
  const std::vector<std::string> error = lines_starting(held.err, "vtd-run: window 1:");
  ASSERT_EQ(error.size(), 1u) << held.err;
  EXPECT_NE(error[0].find("error code 18"), std::string::npos) << error[0];
  EXPECT_NE(error[0].find("the last failed attempt was at min_dt, 20 s: a smaller min_dt in \"settings\" may let "
                          "the step through"),
            std::string::npos)
      << error[0];
  // The example as it is runs to its end: no hint anywhere.
  const Result done = run({std::string(VTD_EXAMPLES_DIR) + "/two-phase-line.json"}, (dir_ / "tmp").c_str());
  EXPECT_EQ(done.status, 0);
  EXPECT_EQ(done.err.find("min_dt"), std::string::npos) << done.err;
}

// The ledger's start is the mass the engine starts from. A file that gives no densities
// leaves the host's at 0; before, the ledger counted no mass at the start and reported the
// whole mass as its change. The engine takes its cells' densities from the tables, and so
// does the ledger now: with no step taken (sim_mode 0), the change is 0.
TEST_F(Results, LedgerWithoutDensitiesStartsAtTheEnginesMasses) {
  json d = short_example("two-phase-line.json");
  d["settings"]["sim_mode"] = 0;
  // One pipe from the inlet to the outlet, without densities anywhere.
  d["units"] = {d["units"][0]};
  d["connections"] = json::array();
  d["boundaries"][1]["at"] = "P1.right";
  strip_densities(d);
  std::ofstream(dir_ / "bare.json") << d.dump(2);
  const Result r = run({"--quiet", "--ledger", (dir_ / "bare.json").string()}, (dir_ / "tmp").c_str());
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  for (const char* phase : {"    gas ", "    oil "}) {
    std::vector<std::string> line;
    for (const std::string& l : lines_starting(r.out, phase))
      if (l.find(" change ") != std::string::npos) line.push_back(l);  // the window's, not the start's
    ASSERT_EQ(line.size(), 1u) << r.out;
    double mass = 0.0, change = 1.0;
    ASSERT_EQ(std::sscanf(line[0].c_str() + 10, "%lf kg change %lf", &mass, &change), 2) << line[0];
    EXPECT_GT(mass, 0.0) << line[0];
    EXPECT_LE(std::abs(change), 1e-9 * mass) << line[0];
  }
}

// --ledger starts from the mass the engine starts from, whatever the file gives: the
// engine's step ledger's first stock, within 1e-6 of it. The engine evaluates every cell's
// densities in the tables (a file's densities are not used: the ledger says so once), holds
// a tee's or separator's body at its own bore and length and no volume in a valve or swage,
// and builds the cells beside a valve or swage from the valve's state (its pressure to the
// cell on its right, its temperatures and holdups to the cell upstream of it).
TEST_F(Results, LedgerStartsAtTheEnginesStartStock) {
  struct Case {
    const char* name;
    const char* file;
    std::function<void(json&)> change;
  };
  auto nothing = [](json&) {};
  const Case cases[] = {
      {"two-phase line through a valve", "two-phase-line.json", nothing},
      {"the same line flowing back, the valve warmer and wetter than its neighbours", "two-phase-line.json",
       [](json& d) {
         d["initial"]["gas_velocity"] = -8.0;
         d["initial"]["oil_velocity"] = -2.0;
         d["units"][1]["initial"] = {{"temperature", 330.0}, {"gas_holdup", 0.6}, {"pressure", 4.7e6}};
       }},
      {"three-phase line through a valve", "three-phase-line.json", nothing},
      {"line into a separator of its bore", "separator.json", nothing},
      {"line through a swage into a vessel of 1.2 m bore and 6 m", "separator.json",
       [](json& d) {
         d["units"][1]["diameter"] = 1.2;
         d["units"][1]["length"] = 6.0;
         d["units"][1]["side"] = {{"diameter", 0.15}, {"sine", -1.0}};
         d["units"][1]["initial"] = {{"pressure", 4.95e6}, {"gas_holdup", 0.9}};
         const json swage = {{"name", "SW"}, {"type", "Swage"}, {"diameter", 0.2}};
         d["units"].insert(d["units"].begin() + 1, swage);
         d["connections"] = json::array({json::array({"P1.right", "SW.left"}), json::array({"SW.right", "S1.left"})});
       }},
  };
  for (const Case& c : cases) {
    for (const bool densities : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (densities ? ", densities in the file" : ", no densities"));
      json d = json::parse(std::ifstream(std::string(VTD_EXAMPLES_DIR) + "/" + c.file));
      d["windows"] = {1};
      c.change(d);
      if (!densities) strip_densities(d);
      const fs::path file = dir_ / "net.json", steps = dir_ / "steps.csv";
      std::ofstream(file) << d.dump(2);
      fs::remove(steps);
      const Result r = run({"--quiet", "--ledger", "--steps", steps.string(), file.string()}, (dir_ / "tmp").c_str());
      ASSERT_EQ(r.status, 0) << r.out << r.err;
      EXPECT_EQ(r.err.find("does not use the initial densities") != std::string::npos, densities) << r.err;

      const std::size_t block = r.out.find("ledger: phase masses in the network at the start");
      ASSERT_NE(block, std::string::npos) << r.out;
      const CsvFile ledger(steps);
      ASSERT_FALSE(ledger.rows.empty());
      const int phases = d["phases"];
      for (int k = 0; k < phases; ++k) {
        const std::string phase = std::vector<std::string>{"gas", "oil", "water"}[static_cast<std::size_t>(k)];
        const std::size_t line = r.out.find("\n    " + phase + " ", block);
        ASSERT_NE(line, std::string::npos) << r.out;
        const double start = std::stod(r.out.substr(line + 5 + phase.size()));
        const double stock = ledger.number(0, phase + "_mass_before");
        EXPECT_NEAR(start, stock, 1e-6 * stock) << phase;
      }
    }
  }
}

}  // namespace
}  // namespace vtd::apps::test
