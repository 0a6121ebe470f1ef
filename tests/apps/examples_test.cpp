// The bundled examples run end to end by the built vtd-run: every window completes, what
// the engine wrote back (read from the CSV files, which hold every value exactly) is finite
// and physical, and the run leaves nothing behind outside its run directory, no crash dump
// in it either.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "apps/csv_read.h"
#include "apps/driver_fixture.h"

namespace vtd::apps::test {
namespace {

struct Example {
  const char* file;
  const char* id;
  int phases;
  int sim_mode = 1;  // the example's own setting, or the mass conservation option run instead
};
void PrintTo(const Example& e, std::ostream* os) { *os << e.file << " sim_mode " << e.sim_mode; }

const char* const PHASE[] = {"gas", "oil", "water"};

/// Copies the bundled example `file` to `to`, its transient setting 1 replaced by sim_mode;
/// false (with a failure) when the example has no such setting.
bool copy_example(const std::string& file, int sim_mode, const fs::path& to) {
  std::ifstream in(fs::path(VTD_EXAMPLES_DIR) / file);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string from = "\"sim_mode\": 1";
  const std::size_t at = text.find(from);
  if (at == std::string::npos || text.empty()) {
    ADD_FAILURE() << file << " has no " << from;
    return false;
  }
  text.replace(at, from.size(), "\"sim_mode\": " + std::to_string(sim_mode));
  std::ofstream(to, std::ios::trunc) << text;
  return true;
}

class Examples : public Scratch, public ::testing::WithParamInterface<Example> {};

TEST_P(Examples, RunAllWindowsWithFiniteStateAndLeaveNothingBehind) {
  const Example& ex = GetParam();
  // The network file is run from a copy in a folder of its own, and the driver starts in
  // an empty working directory: what it writes anywhere but its run directory and the CSV
  // folder shows up there.
  const fs::path net_dir = dir_ / "net", cwd = dir_ / "cwd", csv = dir_ / "csv", tmp = dir_ / "tmp";
  fs::create_directories(net_dir);
  fs::create_directories(cwd);
  const fs::path net = net_dir / ex.file;
  ASSERT_TRUE(copy_example(ex.file, ex.sim_mode, net));

  const Result r = run({"--keep", "--csv", csv.string(), net.string()}, tmp.c_str(), cwd);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  for (int w = 1; w <= 4; ++w)
    EXPECT_NE(r.out.find("window " + std::to_string(w) + " of 4: " + std::to_string(30 * (w - 1)) + " s to " +
                         std::to_string(30 * w) + " s\n  PPLINTEGRATEVELM returned 0 (window completed)"),
              std::string::npos)
        << "window " << w << "\n" << r.out;

  // Left behind: the copy of the network file, the CSV files, the kept run directory with
  // the property tables and the message log only (the crash dump files are gone).
  EXPECT_EQ(entries(cwd), 0u);
  EXPECT_EQ(entries(net_dir), 1u);
  ASSERT_EQ(entries(tmp), 1u);
  const fs::path run_dir = fs::directory_iterator(tmp)->path();
  std::set<std::string> in_run, expected = {"VE" + std::string(ex.id) + ".TAB", "messages.log"};
  if (ex.phases == 3) expected.insert("VE" + std::string(ex.id) + ".TWB");
  for (const fs::directory_entry& e : fs::directory_iterator(run_dir)) in_run.insert(e.path().filename().string());
  EXPECT_EQ(in_run, expected);
  std::set<std::string> csv_files;
  for (const fs::directory_entry& e : fs::directory_iterator(csv)) csv_files.insert(e.path().filename().string());
  EXPECT_EQ(csv_files, (std::set<std::string>{"window-001.csv", "window-002.csv", "window-003.csv", "window-004.csv"}));

  for (int w = 1; w <= 4; ++w) {
    const fs::path file = csv / ("window-00" + std::to_string(w) + ".csv");
    std::ifstream in(file);
    std::string line;
    ASSERT_TRUE(std::getline(in, line)) << file;
    const std::vector<std::string> header = fields_of(line);
    std::map<std::string, std::size_t> col;
    for (std::size_t k = 0; k < header.size(); ++k) col[header[k]] = k;
    // The values the engine owns per phase in use (a two-phase run's water columns are
    // blank); a value it did not compute is blank, in a list too.
    std::vector<std::string> checked = {"diameter", "insulation_t_internal", "insulation_t_external", "next_dt"};
    for (int p = 0; p < ex.phases; ++p)
      for (const char* q : {"pressure", "temperature", "holdup", "velocity", "density", "dfdp"})
        checked.push_back(std::string(q) + "_" + PHASE[p]);
    for (const std::string& c : checked) ASSERT_TRUE(col.count(c)) << c;

    int rows = 0;
    while (std::getline(in, line)) {
      ++rows;
      const std::vector<std::string> f = fields_of(line);
      ASSERT_EQ(f.size(), header.size()) << file << ": " << line;
      const std::string where = file.filename().string() + " " + f[col["unit"]] + " " + f[col["kind"]] + " " +
                                f[col["element"]];
      EXPECT_EQ(f[col["status"]], "0") << where;
      EXPECT_EQ(f[col["written"]], "1") << where;
      std::vector<double> v;
      for (const std::string& c : checked) {
        ASSERT_TRUE(numbers_or_blanks_of(f[col[c]], v)) << where << ": " << c << " = " << f[col[c]];
        for (const double x : v) EXPECT_TRUE(std::isfinite(x)) << where << ": " << c << " = " << x;
      }
      double holdups = 0.0;
      for (int p = 0; p < ex.phases; ++p) {
        const std::string ph = PHASE[p];
        ASSERT_TRUE(numbers_of(f[col["holdup_" + ph]], v));
        EXPECT_GE(v[0], 0.0) << where << ": " << ph;
        EXPECT_LE(v[0], 1.0) << where << ": " << ph;
        holdups += v[0];
        ASSERT_TRUE(numbers_of(f[col["pressure_" + ph]], v));
        EXPECT_GT(v[0], 0.0) << where;
        ASSERT_TRUE(numbers_of(f[col["temperature_" + ph]], v));
        EXPECT_GT(v[0], 0.0) << where;
        ASSERT_TRUE(numbers_of(f[col["density_" + ph]], v));
        EXPECT_GT(v[0], 0.0) << where;
      }
      EXPECT_NEAR(holdups, 1.0, 1e-9) << where;
    }
    EXPECT_GT(rows, 40) << file;
  }
}

// The three-phase line also with each mass conservation option (cooldown, forced,
// improved), which move the gas and the oil within the room the water leaves them.
INSTANTIATE_TEST_SUITE_P(Bundled, Examples,
                         ::testing::Values(Example{"two-phase-line.json", "EXLINE", 2},
                                           Example{"three-phase-line.json", "EX3PHL", 3},
                                           Example{"three-phase-line.json", "EX3PHL", 3, 2},
                                           Example{"three-phase-line.json", "EX3PHL", 3, 3},
                                           Example{"three-phase-line.json", "EX3PHL", 3, 4}),
                         [](const ::testing::TestParamInfo<Example>& i) {
                           const std::string name = i.param.phases == 2 ? "TwoPhase" : "ThreePhase";
                           return i.param.sim_mode == 1 ? name : name + "SimMode" + std::to_string(i.param.sim_mode);
                         });

// What a person sees of the two-phase example: per window its title, the status the call
// returned, one summary line, the column header and one line per element and boundary the
// engine wrote (47): pressure, each phase's temperature and holdup, velocities at faces and
// boundaries only (a cell's velocity in the host is its own initial value), a face's
// regime, an element's diameter. No compositions in a table run (they would be the
// input's), no layer temperatures (the CSV has them). --quiet leaves one line per window.
TEST_F(Scratch, TwoPhaseExampleScreenIsOneLinePerElement) {
  const std::string example = std::string(VTD_EXAMPLES_DIR) + "/two-phase-line.json";
  const Result r = run({example}, (dir_ / "tmp").c_str());
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("fractions"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("insulation"), std::string::npos) << r.out;
  const std::string header =
      "    unit       element          p [bar]    Tg [K]    To [K]   gas hold   oil hold   vg [m/s]   vo [m/s]  regime     D [m]";
  for (int w = 1; w <= 4; ++w) {
    const std::string title = "\nwindow " + std::to_string(w) + " of 4: ";
    const std::size_t at = r.out.find(title);
    ASSERT_NE(at, std::string::npos) << r.out;
    std::stringstream block(r.out.substr(at + 1, r.out.find("\n\n", at + 1) - at - 1));
    std::vector<std::string> lines;
    for (std::string line; std::getline(block, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 4u + 47u) << "window " << w << ":\n" << block.str();
    EXPECT_EQ(lines[1], "  PPLINTEGRATEVELM returned 0 (window completed)");
    EXPECT_EQ(lines[2].rfind("  the engine wrote back 47 elements and boundaries", 0), 0u) << lines[2];
    EXPECT_EQ(lines[3], header);
    std::map<std::string, int> kinds;
    for (std::size_t k = 4; k < lines.size(); ++k) {
      std::stringstream fields(lines[k]);
      std::vector<std::string> f;
      for (std::string x; fields >> x;) f.push_back(x);
      ASSERT_GE(f.size(), 3u) << lines[k];
      const std::string kind = f[2];
      ++kinds[kind];
      // unit, chain, kind, position, p, 2 temperatures, 2 holdups, then a pipe face's 2
      // velocities, regime and diameter; a pipe cell's diameter; a boundary's 2
      // velocities. The valve's three elements carry the 2 velocities the engine writes
      // there and the diameter, and no flow regime (it writes none at a valve).
      const bool valve = f[0] == "V1";
      const std::size_t expected = valve ? 12 : kind == "face" ? 13 : 10;
      EXPECT_EQ(f.size(), expected) << lines[k];
    }
    EXPECT_EQ(kinds["face"] + kinds["cell"], 45) << "every element of the two pipes and the valve";
    EXPECT_EQ(kinds["inlet"] + kinds["outlet"], 2);
  }

  const Result q = run({"--quiet", example}, (dir_ / "tmp").c_str());
  ASSERT_EQ(q.status, 0) << q.out << q.err;
  EXPECT_EQ(q.out,
            "window 1 of 4: 0 s to 30 s: PPLINTEGRATEVELM returned 0 (window completed)\n"
            "window 2 of 4: 30 s to 60 s: PPLINTEGRATEVELM returned 0 (window completed)\n"
            "window 3 of 4: 60 s to 90 s: PPLINTEGRATEVELM returned 0 (window completed)\n"
            "window 4 of 4: 90 s to 120 s: PPLINTEGRATEVELM returned 0 (window completed)\n");
}

// The forced mass conservation steers each component to its first mass plus what has
// entered through its ends. Every window starts again at the smallest step, but the flows
// the last window's final step left passed over that final step: the line keeps its mass
// against its boundary flows at the first step of each window as at any other, and so
// over the whole run. The engine's step ledger: the mass after each step against the mass
// after the step before (the option copies the new level into the old one), plus what
// entered and left through the boundary faces in the step.
TEST_F(Scratch, ForcedMassConservationKeepsTheLineMassAcrossWindows) {
  const fs::path net = dir_ / "two-phase-line.json", steps = dir_ / "steps.csv";
  ASSERT_TRUE(copy_example("two-phase-line.json", 3, net));
  const Result r = run({"--quiet", "--steps", steps.string(), net.string()}, (dir_ / "tmp").c_str());
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const CsvFile ledger(steps);
  ASSERT_FALSE(ledger.rows.empty());
  const auto total = [&ledger](std::size_t row, const std::string& what) {
    return ledger.number(row, std::string("gas_") + what) + ledger.number(row, std::string("oil_") + what);
  };
  const double start = total(0, "mass_before");
  double after = start, through_ends = 0.0, worst = 0.0;
  int window_starts = 0;
  std::string off_steps, worst_at;
  for (std::size_t row = 0; row < ledger.rows.size(); ++row) {
    const double flow = total(row, "in") - total(row, "out");
    const double step_error = total(row, "mass_after") - after - flow;
    after = total(row, "mass_after");
    through_ends += flow;
    const std::string where = "step " + ledger.text(row, "NSTEP") + " to " + ledger.text(row, "TIMET") + " s";
    if (row > 0 && ledger.text(row, "NSTEP") == "1") ++window_starts;
    if (std::abs(step_error) >= 0.05) off_steps += "\n  " + where + ": " + std::to_string(step_error) + " kg";
    if (std::abs(after - start - through_ends) > worst) {
      worst = std::abs(after - start - through_ends);
      worst_at = where + ": mass change " + std::to_string(after - start) + " kg, through the ends " +
                 std::to_string(through_ends) + " kg";
    }
  }
  EXPECT_EQ(window_starts, 3);
  EXPECT_EQ(off_steps, "") << "steps whose mass change is not their boundary flow";
  EXPECT_LT(worst, 0.1) << worst_at;
  EXPECT_GT(through_ends, 100.0) << "the line fills: the boundary flows matter";
}

/// The phase mass flows of the last window's ledger, per boundary ("P1 left inlet"), gas
/// and oil, positive into the network.
std::map<std::string, std::pair<double, double>> last_flows(const std::string& out) {
  const std::string head = "phase mass flows at the inlet and outlet faces";
  std::size_t at = out.rfind(head);
  std::map<std::string, std::pair<double, double>> flows;
  if (at == std::string::npos) return flows;
  std::stringstream in(out.substr(out.find('\n', at) + 1));
  for (std::string line; std::getline(in, line);) {
    const std::size_t g = line.find(" gas "), o = line.find(" oil ");
    if (g == std::string::npos || o == std::string::npos) break;
    std::string name = line.substr(0, g);
    name.erase(0, name.find_first_not_of(' '));
    name.erase(name.find_last_not_of(' ') + 1);
    flows[name] = {std::strtod(line.c_str() + g + 5, nullptr), std::strtod(line.c_str() + o + 5, nullptr)};
  }
  return flows;
}

// The bundled separator: a two-phase line into a separator whose gas (right) and liquid
// (side) ends are the network's outlets. At the steady state of its last window the gas
// leaves by the gas end and the liquid by the liquid end, and the gas that leaves is the gas
// that enters.
class SeparatorExample : public Scratch {
 protected:
  std::map<std::string, std::pair<double, double>> run_example() {
    const fs::path tmp = dir_ / "tmp", csv = dir_ / "csv";
    const Result r =
        run({"--ledger", "--csv", csv.string(), std::string(VTD_EXAMPLES_DIR) + "/separator.json"}, tmp.c_str());
    // Every element and boundary is written back in every window, the outlets on the
    // separator's ends too.
    for (int w = 1; w <= 4; ++w) {
      std::ifstream in(csv / ("window-00" + std::to_string(w) + ".csv"));
      std::string line;
      EXPECT_TRUE(std::getline(in, line)) << "window " << w;
      const std::vector<std::string> header = fields_of(line);
      std::map<std::string, std::size_t> col;
      for (std::size_t k = 0; k < header.size(); ++k) col[header[k]] = k;
      while (std::getline(in, line)) {
        const std::vector<std::string> f = fields_of(line);
        if (f.size() != header.size()) continue;
        EXPECT_EQ(f[col["written"]], "1") << "window " << w << ": " << f[col["unit"]] << " " << f[col["kind"]] << " "
                                          << f[col["element"]];
      }
    }
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("window 4 of 4"), std::string::npos);
    std::size_t completed = 0;
    for (std::size_t at = 0; (at = r.out.find("returned 0 (window completed)", at)) != std::string::npos; ++at)
      ++completed;
    EXPECT_EQ(completed, 4u);
    EXPECT_EQ(r.err.find("*INIT_TEE*"), std::string::npos) << "no word of the build about the outlet ends";
    return last_flows(r.out);
  }
};

TEST_F(SeparatorExample, GasLeavesByTheGasEndAndLiquidByTheLiquidEnd) {
  auto f = run_example();
  ASSERT_EQ(f.size(), 3u);
  const auto in = f["P1 left inlet"], gas_end = f["S1 right outlet"], liquid_end = f["S1 side outlet"];
  ASSERT_GT(in.first, 0.0);
  ASSERT_GT(in.second, 0.0);
  const double gas_out = -(gas_end.first + liquid_end.first), oil_out = -(gas_end.second + liquid_end.second);
  EXPECT_NEAR(gas_out, in.first, 0.005 * in.first) << "gas out against gas in";
  EXPECT_GE(-gas_end.first, 0.95 * gas_out) << "the gas end carries the gas";
  EXPECT_GE(-liquid_end.second, 0.95 * oil_out) << "the liquid end carries the liquid";
}

// The liquid's balance at the separator's steady state: the vessel keeps its mass when it
// carries liquid over (the rule moves mass between the phases), so the liquid leaves as fast
// as it enters, not in surges.
TEST_F(SeparatorExample, LiquidOutEqualsLiquidInAtSteadyState) {
  auto f = run_example();
  ASSERT_EQ(f.size(), 3u);
  const double in = f["P1 left inlet"].second;
  const double out = -(f["S1 right outlet"].second + f["S1 side outlet"].second);
  EXPECT_NEAR(out, in, 0.005 * in);
}

// A separator fed straight at its left end by an inlet, its gas (right) and liquid (side)
// ends outlets, under the forced mass conservation, which holds each component to its first
// mass plus what has entered through its ends. Everything enters at 313.15 K, so the vessel
// stays at that temperature, and each phase leaves as fast as it enters. The liquid leaving
// by the side is an end flow like the others: were it left out of the running total, the
// option would put it back into the vessel every step (the gas would vanish into liquid,
// and the liquid thus made, with no energy of its own, would heat the vessel by 150 K).
TEST_F(Scratch, ASeparatorFedAtItsLeftEndKeepsItsFeedsTemperatureAndPassesItsFlows) {
  std::ifstream base(fs::path(VTD_EXAMPLES_DIR) / "separator.json");
  json net = json::parse(base);
  net["settings"]["sim_mode"] = 3;
  net["windows"] = json::array({2.0, 10.0});
  net["initial"]["gas_holdup"] = 0.4;  // a vessel with enough liquid for the option to act on
  net["units"] = json::array({{{"name", "S1"}, {"type", "Separator"}, {"diameter", 0.3}}});
  net["connections"] = json::array();
  json& inlet = net["boundaries"][0];
  inlet["at"] = "S1.left";
  inlet["schedule"][0]["gas_holdup"] = 0.6;
  inlet["schedule"][0]["mass_flow"] = 20.0;
  const fs::path file = dir_ / "separator-fed-left.json", csv = dir_ / "csv";
  std::ofstream(file) << net.dump(1);

  const Result r = run({"--ledger", "--csv", csv.string(), file.string()}, (dir_ / "tmp").c_str());
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  for (const char* window : {"window-001.csv", "window-002.csv"}) {
    const CsvFile f(csv / window);
    ASSERT_FALSE(f.rows.empty()) << window;
    for (std::size_t row = 0; row < f.rows.size(); ++row)
      for (const char* t : {"temperature_gas", "temperature_oil"})
        EXPECT_NEAR(f.number(row, t), 313.15, 0.5) << window << ": " << f.text(row, "unit") << " "
                                                   << f.text(row, "chain") << " " << f.text(row, "kind") << " "
                                                   << f.text(row, "element") << " " << t;
  }
  auto flows = last_flows(r.out);
  ASSERT_EQ(flows.size(), 3u) << r.out;
  const auto in = flows["S1 left inlet"], gas_end = flows["S1 right outlet"], liquid_end = flows["S1 side outlet"];
  ASSERT_GT(in.first, 0.0);
  ASSERT_GT(in.second, 0.0);
  EXPECT_NEAR(-(gas_end.first + liquid_end.first), in.first, 0.01 * in.first) << "gas out against gas in";
  EXPECT_NEAR(-(gas_end.second + liquid_end.second), in.second, 0.1 * in.second) << "oil out against oil in";
}

/// A branch on the first inlet: the ordering walk starts at it, and it owns the junctions of
/// its two other ends, whichever end the inlet meets.
struct Layout {
  const char* type;
  const char* inlet_end;
};
void PrintTo(const Layout& l, std::ostream* os) { *os << l.type << " inlet on " << l.inlet_end; }

class OwnershipLayouts : public Scratch, public ::testing::WithParamInterface<Layout> {};

TEST_P(OwnershipLayouts, BuildsAndRunsItsWindows) {
  const Layout& l = GetParam();
  // The two other ends go through pipes to outlets: the left end meets a pipe's right end,
  // the right and side ends a pipe's left end (a side may not meet a pipe's right end).
  std::ifstream base(fs::path(VTD_EXAMPLES_DIR) / "separator.json");
  std::string text((std::istreambuf_iterator<char>(base)), std::istreambuf_iterator<char>());
  const std::size_t units = text.find("\"units\"");
  ASSERT_NE(units, std::string::npos);
  std::string net = text.substr(0, units);
  const auto pipe = [](const std::string& name) {
    return "{\"name\": \"" + name + "\", \"type\": \"Pipe\", \"cells\": 4, \"length\": 200.0, \"diameter\": 0.2}";
  };
  const auto outlet = [](const std::string& at) {
    return ", {\"at\": \"" + at + "\", \"kind\": \"outlet\", \"schedule\": [{\"pressure\": 4.9e6, \"temperature\": 313.15}]}";
  };
  std::string connections, outlets;
  int32_t n = 0;
  for (const std::string e : {"left", "right", "side"}) {
    if (e == l.inlet_end) continue;
    const std::string p = n++ == 0 ? "P1" : "P2";
    if (!connections.empty()) connections += ", ";
    if (e == "left") {
      connections += "[\"" + p + ".right\", \"B1.left\"]";
      outlets += outlet(p + ".left");
    } else {
      connections += "[\"B1." + e + "\", \"" + p + ".left\"]";
      outlets += outlet(p + ".right");
    }
  }
  net += "\"units\": [{\"name\": \"B1\", \"type\": \"" + std::string(l.type) + "\", \"diameter\": 0.2}, " +
         pipe("P1") + ", " + pipe("P2") + "],\n";
  net += "\"connections\": [" + connections + "],\n";
  net += "\"boundaries\": [{\"at\": \"B1." + std::string(l.inlet_end) +
         "\", \"kind\": \"inlet\", \"schedule\": [{\"pressure\": 5.0e6, \"temperature\": 313.15, \"gas_holdup\": 0.97,"
         " \"mass_flow\": 2.0, \"gas_density\": 41.5, \"oil_density\": 646.0}]}" +
         outlets + "]\n}\n";
  // Four short windows are enough to show that every step of the layout runs.
  const std::size_t w = net.find("\"windows\"");
  ASSERT_NE(w, std::string::npos);
  net.replace(w, net.find(']', w) - w + 1, "\"windows\": [5, 10, 15, 20]");
  const fs::path file = dir_ / "layout.json", tmp = dir_ / "tmp";
  std::ofstream(file) << net;
  const Result r = run({file.string()}, tmp.c_str());
  EXPECT_EQ(r.status, 0) << net << r.out << r.err;
  EXPECT_EQ(r.err.find("PATTERN NOT SUPPORTED"), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(FirstInlet, OwnershipLayouts,
                         ::testing::Values(Layout{"TJunction", "left"}, Layout{"TJunction", "right"},
                                           Layout{"TJunction", "side"}, Layout{"Separator", "left"},
                                           Layout{"Separator", "right"}, Layout{"Separator", "side"}),
                         [](const ::testing::TestParamInfo<Layout>& i) {
                           return std::string(i.param.type) + "InletOn" +
                                  static_cast<char>(std::toupper(i.param.inlet_end[0])) + (i.param.inlet_end + 1);
                         });

}  // namespace
}  // namespace vtd::apps::test
