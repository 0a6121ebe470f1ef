// The driver as a user meets it: the built vtd-run started with a chosen environment, its
// exit status, what it prints and what it leaves behind; and the run directory it makes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "apps/csv_read.h"
#include "apps/driver_fixture.h"
#include "apps/run_directory.h"
#include "host/fixture.h"

namespace vtd::apps::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using RunDirectory = Scratch;

TEST_F(RunDirectory, IsMadeUnderTmpdirOrSaysWhyNot) {
  std::string error;
  const fs::path made = make_run_directory((dir_ / "tmp").c_str(), error);
  ASSERT_FALSE(made.empty()) << error;
  EXPECT_TRUE(made.is_absolute());
  EXPECT_EQ(made.parent_path(), dir_ / "tmp");
  EXPECT_EQ(made.filename().string().rfind("vtd-run-", 0), 0u);
  EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, fs::perms::owner_all);
  std::ofstream(made / "messages.log") << "x";
  EXPECT_EQ(remove_run_directory(made), "");
  EXPECT_FALSE(fs::exists(made));

  std::ofstream(dir_ / "file") << "x";
  struct Case {
    std::string tmpdir;
    const char* reason;
  };
  const Case cases[] = {
      {"", "TMPDIR is set but empty"},
      {(dir_ / "missing").string(), "No such file or directory"},
      {(dir_ / "file").string(), "Not a directory"},
  };
  for (const Case& c : cases) {
    error.clear();
    EXPECT_TRUE(make_run_directory(c.tmpdir.c_str(), error).empty()) << c.tmpdir;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.tmpdir << ": " << error;
  }
}

using Driver = Scratch;

TEST_F(Driver, HelpListsTheOptionsAndExitCodes) {
  const Result r = run({"--help"}, nullptr);
  EXPECT_EQ(r.status, 0);
  for (const char* text : {"--csv DIR", "--keep", "--steps FILE", "--ledger", "$TMPDIR", "Exit status:", "  0  every window completed",
                           "  1  the driver failed", "  2  the network file, or a table file it names, was refused",
                           "  3  the engine returned an error code",
                           "  4  the engine returned 0, but what it wrote back is not whole"})
    EXPECT_NE(r.out.find(text), std::string::npos) << text << " in\n" << r.out;
}

// An unusable TMPDIR is the driver's failure (1) with a message; before, an uncaught
// exception aborted the program (134).
TEST_F(Driver, UnusableTmpdirGivesAMessage) {
  std::ofstream(dir_ / "file") << "x";
  const std::string file = (dir_ / "file").string(), missing = (dir_ / "missing").string();
  const std::string example = std::string(VTD_EXAMPLES_DIR) + "/two-phase-line.json";
  for (const std::string& tmpdir : {std::string(), missing, file}) {
    const Result r = run({example}, tmpdir.c_str());
    EXPECT_EQ(r.status, 1) << "TMPDIR=" << tmpdir << "\n" << r.err;
    EXPECT_EQ(r.err.rfind("vtd-run: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(tmpdir.empty() ? "TMPDIR is set but empty" : "cannot create a run directory under " + tmpdir),
              std::string::npos)
        << r.err;
  }
}

// The run directory goes at the end unless --keep asks to keep it; before, every run left
// one behind.
TEST_F(Driver, RemovesItsRunDirectoryUnlessKept) {
  const std::string example = std::string(VTD_EXAMPLES_DIR) + "/two-phase-line.json";
  const fs::path tmp = dir_ / "tmp";
  Result r = run({example}, tmp.c_str());
  EXPECT_NE(r.out.find("window 1 of 4"), std::string::npos) << r.out << r.err;
  EXPECT_TRUE(r.status == 0 || r.status == 3) << r.status << "\n" << r.err;
  EXPECT_EQ(entries(tmp), 0u) << "the run directory is gone";
  EXPECT_EQ(r.out.find("run directory kept"), std::string::npos);

  r = run({"--keep", example}, tmp.c_str());
  ASSERT_EQ(entries(tmp), 1u);
  const fs::path kept = fs::directory_iterator(tmp)->path();
  EXPECT_NE(r.out.find("run directory kept: " + kept.string() + "\n"), std::string::npos) << r.out;
  EXPECT_TRUE(fs::exists(kept / "messages.log"));
  EXPECT_TRUE(fs::exists(kept / "VEEXLINE.TAB"));
}

// A network whose table file is not a property table, or whose state lies outside what
// tables cover, is refused (2) with its place before any engine is called, and leaves
// nothing behind.
TEST_F(Driver, RefusesTheNetworkBeforeTheEngineIsCalled) {
  const fs::path tmp = dir_ / "tmp";
  struct Case {
    const char* what;
    json description;
    const char* fault;
  };
  json passwd = host::test::engine_description();
  passwd["fluid"]["tables"] = {"/etc/passwd"};
  json missing = host::test::engine_description();
  json huge = host::test::composition_description();
  huge["initial"]["pressure"] = 1.5e308;
  const Case cases[] = {
      {"a table file that is not a table", passwd,
       "net.json:/fluid/tables/0: /etc/passwd: not a property table: the keyword reader refuses it"},
      {"a missing table file", missing, "net.json:/fluid/tables/0: "},
      {"a state beyond any table", huge, "net.json:/initial/pressure: pressure 1.5e+308 Pa outside"},
  };
  for (const Case& c : cases) {
    const Result r = run({network(c.description)}, tmp.c_str());
    EXPECT_EQ(r.status, 2) << c.what << "\n" << r.err;
    EXPECT_NE(r.err.find(c.fault), std::string::npos) << c.what << ":\n" << r.err;
    EXPECT_EQ(r.out.find("engine instance"), std::string::npos) << c.what << ": the engine was called\n" << r.out;
    EXPECT_EQ(entries(tmp), 0u) << c.what;
  }
}

// A window that ends with status 0 reads as completed, on the screen and in the CSV file:
// the engine's error texts cover its error codes only, and before, the driver printed
// "Invalid error code" for every completed window.
TEST_F(Driver, ACompletedWindowReadsAsCompleted) {
  const std::string example = std::string(VTD_EXAMPLES_DIR) + "/two-phase-line.json";
  const fs::path csv = dir_ / "csv";
  const Result r = run({"--csv", csv.string(), example}, (dir_ / "tmp").c_str());
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("Invalid error code"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n  PPLINTEGRATEVELM returned 0 (window completed)\n"), std::string::npos) << r.out;
  std::ifstream in(csv / "window-001.csv");
  std::string header, row;
  ASSERT_TRUE(std::getline(in, header) && std::getline(in, row));
  EXPECT_EQ(header.rfind("window,start_s,end_s,status,status_text,", 0), 0u) << header;
  std::vector<std::string> field;
  std::istringstream fields(row);
  for (std::string f; field.size() < 5 && std::getline(fields, f, ',');) field.push_back(f);
  ASSERT_EQ(field.size(), 5u) << row;
  EXPECT_EQ(field[3], "0") << row;
  EXPECT_EQ(field[4], "window completed") << row;
}

/// The lines of a text, without their line ends.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A log of both streams in one pipe (`vtd-run NET.json 2>&1 | tee log`) reads as the
// screen does. Into a pipe standard output is block-buffered and standard error is not:
// before, the engine's step lines of a window landed inside a row of the previous window's
// table, wherever the output buffer happened to fill. Every line of the log is now either
// one of the engine's, whole, or the driver's, the same lines in the same order as it
// prints them to standard output alone; and the engine's lines of a window stand just
// before that window's block: the heading of the step lines (the engine's own two lines;
// before, the driver dropped them, and the step lines' columns went without names), then
// the step lines, with the times of their steps within the window.
TEST_F(Driver, ALogOfBothStreamsKeepsEveryRowWhole) {
  const std::string example = std::string(VTD_EXAMPLES_DIR) + "/two-phase-line.json";
  const Result one = run_one_stream({example}, (dir_ / "tmp").c_str());
  const Result apart = run({example}, (dir_ / "tmp").c_str());
  ASSERT_EQ(one.status, 0) << one.out;
  ASSERT_EQ(apart.status, 0) << apart.err;
  // What differs from run to run: the run directory's name, the time the tables took.
  auto steady = [](const std::string& line) {
    for (const char* start : {"run directory ", "property tables "})
      if (line.rfind(start, 0) == 0) return std::string(start);
    return line;
  };
  const std::vector<std::string> log = lines_of(one.out);
  std::vector<std::string> driver, engine, expected;
  for (const std::string& line : log) {
    if (line.rfind("engine: ", 0) == 0) {
      engine.push_back(line);
    } else {
      EXPECT_EQ(line.find("engine:"), std::string::npos) << "an engine line inside a line of the driver:\n" << line;
      driver.push_back(steady(line));
    }
  }
  for (const std::string& line : lines_of(apart.out)) expected.push_back(steady(line));
  EXPECT_EQ(driver, expected) << one.out;
  EXPECT_EQ(engine, lines_of(apart.err)) << one.out;

  // Each window's engine lines: the heading of the step lines, once, then the step lines
  // (step number, problem time, step size).
  const std::string heading[2] = {"engine:    TIME STEP    PROBLEM      TIME STEP",
                                  "engine:     NUMBER       TIME          SIZE"};
  std::size_t windows = 0, headings = 0;
  std::vector<double> times;  // of the step lines since the last window's block
  for (std::size_t k = 0; k < log.size(); ++k) {
    if (log[k] == heading[0]) {
      ASSERT_TRUE(k + 1 < log.size() && log[k + 1] == heading[1]) << log[k + 1];
      EXPECT_TRUE(times.empty()) << "the heading after step lines";
      ++headings;
      ++k;
      continue;
    }
    long step = 0;
    double time = 0.0, size = 0.0;
    if (std::sscanf(log[k].c_str(), "engine: %ld %lf %lf", &step, &time, &size) == 3) {
      EXPECT_EQ(headings, windows + 1) << "a window's step lines under one heading: " << log[k];
      times.push_back(time);
      continue;
    }
    ASSERT_EQ(log[k].rfind("engine: ", 0), std::string::npos) << "neither a step line nor its heading: " << log[k];
    if (times.empty()) continue;
    // The engine's lines of a window, then a blank line and the window's title.
    ASSERT_TRUE(log[k].empty() && k + 1 < log.size()) << "after the engine's lines: " << log[k];
    double start = 0.0, end = 0.0;
    ASSERT_EQ(std::sscanf(log[k + 1].c_str(), "window %*d of %*d: %lf s to %lf s", &start, &end), 2) << log[k + 1];
    for (double t : times) {
      EXPECT_GT(t, start) << log[k + 1];
      EXPECT_LE(t, end * (1.0 + 1e-5)) << log[k + 1];
    }
    times.clear();
    ++windows;
  }
  EXPECT_EQ(windows, 4u) << one.out;
  EXPECT_EQ(headings, 4u) << one.out;
  EXPECT_TRUE(times.empty()) << one.out;
}

/// One value of a window's CSV file: the column `column` of the row of unit `unit`, kind
/// `kind` ("cell", "face", "boundary") and chain element `element`; NaN when there is none.
double csv_value(const fs::path& file, const std::string& unit, const std::string& kind, int element,
                 const std::string& column) {
  std::ifstream in(file);
  std::string line;
  if (!std::getline(in, line)) return std::nan("");
  auto split = [](const std::string& l) {
    std::vector<std::string> f;
    std::istringstream s(l);
    for (std::string x; std::getline(s, x, ',');) f.push_back(x);
    return f;
  };
  const std::vector<std::string> head = split(line);
  auto at = [&](const std::string& name) {
    return static_cast<std::size_t>(std::find(head.begin(), head.end(), name) - head.begin());
  };
  while (std::getline(in, line)) {
    const std::vector<std::string> f = split(line);
    if (f.size() > at(column) && f[at("unit")] == unit && f[at("kind")] == kind &&
        std::stoi(f[at("element")]) == element)
      return std::stod(f[at(column)]);
  }
  return std::nan("");
}

// What the host changes at its boundaries between two windows reaches the line in the
// next window: every call builds the inlet again from the host's boundary fluid (its
// temperature, water holdup and fill mass flow) and the outlet from its pressure. Each
// case changes one quantity from the start of window 2 on and compares window 2's end with
// the run that changes nothing. Two quantities a mass-flow inlet takes from elsewhere are
// pinned as changing next to nothing: its pressure (the inlet cell follows the cell next
// to it) and, in a two-phase run, its gas holdup (gas and liquid enter as the equilibrium
// mixture at the inlet's pressure and temperature, at one velocity).
TEST_F(Driver, BoundaryChangedBetweenWindowsReachesTheLine) {
  auto example = [](const char* name) {
    json d = json::parse(std::ifstream(std::string(VTD_EXAMPLES_DIR) + "/" + name));
    d["windows"] = {20, 40};
    d["units"][0]["length"] = 200.0;
    d["units"][2]["length"] = 300.0;
    for (json& b : d["boundaries"]) {
      json& points = b["schedule"];
      points[0]["time"] = 0;
      points[1] = points[0];
      points[1]["time"] = 20;
    }
    return d;
  };
  const json two = example("two-phase-line.json"), three = example("three-phase-line.json");
  auto window2 = [&](const json& description, const std::string& name) {
    const fs::path csv = dir_ / name;
    std::ofstream(dir_ / (name + ".json")) << description.dump(2);
    const Result r = run({"--csv", csv.string(), (dir_ / (name + ".json")).string()}, (dir_ / "tmp").c_str());
    EXPECT_EQ(r.status, 0) << name << "\n" << r.out << r.err;
    return csv / "window-002.csv";
  };
  const fs::path same2 = window2(two, "same2"), same3 = window2(three, "same3");
  struct Case {
    const char* what;
    bool three_phase;
    int boundary;  // 0 the inlet, 1 the outlet
    const char* key;
    double value;
    const char* unit;
    const char* kind;
    int element;  // 2: the first cell; 1: the first face; 20: the last cell of ten
    const char* column;
    double least_change;  // signed: the change expected at least, in its direction; 0: none at all
  };
  const Case cases[] = {
      {"inlet temperature +50 K", false, 0, "temperature", 363.15, "P1", "cell", 2, "temperature_gas", 10.0},
      {"inlet mass flow 25 to 40 kg/s", false, 0, "mass_flow", 40.0, "P1", "face", 1, "velocity_gas", 1.0},
      {"inlet water holdup 0.02 to 0.04", true, 0, "water_holdup", 0.04, "P1", "cell", 2, "holdup_water", 0.005},
      {"outlet pressure 45 to 40 bar", false, 1, "pressure", 4.0e6, "P2", "cell", 20, "pressure_gas", -2.0e5},
      {"inlet pressure 50 to 55 bar", false, 0, "pressure", 5.5e6, "P1", "cell", 2, "pressure_gas", 0.0},
      {"two-phase inlet gas holdup 0.97 to 0.8", false, 0, "gas_holdup", 0.8, "P1", "cell", 2, "holdup_gas", 0.0},
  };
  for (const Case& c : cases) {
    json changed = c.three_phase ? three : two;
    changed["boundaries"][c.boundary]["schedule"][1][c.key] = c.value;
    const fs::path file = window2(changed, c.key);
    const fs::path& same = c.three_phase ? same3 : same2;
    const double before = csv_value(same, c.unit, c.kind, c.element, c.column);
    const double after = csv_value(file, c.unit, c.kind, c.element, c.column);
    ASSERT_TRUE(std::isfinite(before) && std::isfinite(after)) << c.what;
    if (c.least_change == 0.0)  // the inlet's pressure still reaches the first step: 2 Pa here
      EXPECT_NEAR(after, before, 1e-5 * std::fabs(before)) << c.what;
    else
      EXPECT_GE((after - before) / c.least_change, 1.0) << c.what << ": " << before << " to " << after;
  }
}

// A run whose cells leave the property table says so: one warning line in each window that
// has a cell beyond the table (however many cells and steps), naming the unit as the file
// does, the quantity, its value and the axis' range; and every failed step attempt while
// a cell lies beyond the table says so in its reason. The bundled example (inlet at 50 bar
// and 313.15 K, four windows) on tables that stop short of its states runs on, the values
// going on along the table beyond it: on a temperature axis that ends at 310 K, and on a
// pressure axis that ends at 48 bar, where its inlet cells stay as compressible as the
// table's edge says.
TEST_F(Driver, ACellBeyondThePropertyTableIsNamedOncePerWindow) {
  struct Case {
    const char* what;
    json axes;
    int status, windows;
    const char* named;  ///< what each warning names
    bool fails;         ///< the failed attempts are there to name it
  };
  const Case cases[] = {
      {"too cold a temperature axis", {{"temperature", {{"min", 250.0}, {"max", 310.0}, {"points", 10}}}}, 0, 4,
       "(UNIT P1) LIQUID TEMPERATURE 313.15 K BEYOND THE TABLE'S 250 TO 310 K", false},
      {"too low a pressure axis", {{"pressure", {{"min", 3.0e6}, {"max", 4.8e6}, {"points", 10}}}}, 0, 4,
       " PA BEYOND THE TABLE'S 3e+06 TO 4.8e+06 PA", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    json d = json::parse(std::ifstream(std::string(VTD_EXAMPLES_DIR) + "/two-phase-line.json"));
    d["fluid"]["table_axes"] = c.axes;
    std::ofstream(dir_ / "narrow.json") << d.dump(2);
    const Result r = run({"--quiet", (dir_ / "narrow.json").string()}, (dir_ / "tmp").c_str());
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    std::istringstream err(r.err);
    int warned = 0, failed = 0;
    for (std::string line; std::getline(err, line);) {
      if (line.find("PROPERTY TABLE LEFT") != std::string::npos) {
        ++warned;
        EXPECT_NE(line.find(c.named), std::string::npos) << line;
      }
      if (line.find("STEP ATTEMPT FAILED") != std::string::npos) {
        ++failed;
        EXPECT_NE(line.find("; CELL BEYOND THE PROPERTY TABLE: "), std::string::npos) << line;
        EXPECT_NE(line.find(c.named), std::string::npos) << line;
      }
    }
    int windows = 0;
    for (std::size_t at = r.out.find("PPLINTEGRATEVELM returned"); at != std::string::npos;
         at = r.out.find("PPLINTEGRATEVELM returned", at + 1))
      ++windows;
    EXPECT_EQ(windows, c.windows) << r.out;
    EXPECT_EQ(warned, c.windows) << r.err;
    EXPECT_EQ(failed > 0, c.fails) << r.err;
  }
}

// A watch of a cell the engine does not keep is refused before the run (2), naming the
// units and cells it keeps; before, the whole network ran, a warning came at every window,
// the file stayed empty and the exit status was 0. A valve or swage is part of the unit on
// its left: the refusal names that unit's last cell, whose right face it is.
TEST_F(Driver, AWatchOfACellTheEngineDoesNotKeepIsRefusedBeforeTheRun) {
  json d = json::parse(std::ifstream(std::string(VTD_EXAMPLES_DIR) + "/separator.json"));
  d["windows"] = {0.01};
  // Inlet, P1 (10 cells), V1, P2 (2 cells), S1 and its two outlets.
  d["units"].insert(d["units"].begin() + 1, json{{"name", "V1"}, {"type", "Valve"}, {"diameter", 0.15}});
  d["units"].insert(d["units"].begin() + 2, json{{"name", "P2"}, {"type", "Pipe"}, {"cells", 2}, {"length", 20.0},
                                                 {"diameter", 0.2}});
  d["connections"] = json::parse(R"([["P1.right", "V1.left"], ["V1.right", "P2.left"], ["P2.right", "S1.left"]])");
  const fs::path file = dir_ / "watched.json";
  std::ofstream(file) << d.dump(2);
  const std::string kept = "the engine watches a cell of P1 (cells 1 to 10), P2 (cells 1 to 2), S1 (cells 1 and 2: "
                           "its own and its side branch's)";
  struct Case {
    const char* watch;
    std::string refusal;  ///< the whole error line; empty: the watch is written
  };
  const Case cases[] = {
      {"P9:1", "vtd-run: --watch P9:1: the network has no unit P9; " + kept},
      {"P1:11", "vtd-run: --watch P1:11: P1 has cells 1 to 10"},
      {"S1:3", "vtd-run: --watch S1:3: S1 has cells 1 to 2"},
      {"P1:0", "vtd-run: --watch P1:0: not UNIT:CELL (a unit's name and a cell number from 1); " + kept},
      {"P1", "vtd-run: --watch P1: not UNIT:CELL (a unit's name and a cell number from 1); " + kept},
      {"V1:1", "vtd-run: --watch V1:1: V1 is a Valve, which the engine makes part of the unit on its left, at that "
               "unit's last face: watch that unit's last cell (P1:10), whose right face it is; " + kept},
      {"P1:10", ""},
      {"S1:2", ""},
  };
  for (const Case& c : cases) {
    const fs::path watch = dir_ / (std::string("watch-") + c.watch + ".csv");
    const Result r = run({"--quiet", "--watch", c.watch, watch.string(), file.string()}, (dir_ / "tmp").c_str());
    if (c.refusal.empty()) {
      EXPECT_EQ(r.status, 0) << c.watch << "\n" << r.err;
      EXPECT_EQ(r.err.find("CELL WATCH"), std::string::npos) << c.watch << "\n" << r.err;
      EXPECT_GT(slurp(watch).size(), 0u) << c.watch;
      continue;
    }
    EXPECT_EQ(r.status, 2) << c.watch << "\n" << r.err;
    EXPECT_EQ(r.err, c.refusal + "\n") << c.watch;
    EXPECT_EQ(r.out, "") << c.watch << ": the engine was called";
    EXPECT_FALSE(fs::exists(watch)) << c.watch;
  }
}

// The step ledger and the window ledger only look: with them the write-backs are the same
// byte for byte, and the exit status is the same. The step ledger's last row ends at the
// last window's end, and its masses (Σ VOL·macroscopic density) agree with the window
// ledger's (cell volume × holdup × density of what was written back) after the last window
// to what separates the macroscopic densities from the recovered state (7e-5 here).
TEST_F(Driver, LedgersChangeNothingAndAgreeWithEachOther) {
  const std::string example = std::string(VTD_EXAMPLES_DIR) + "/two-phase-line.json";
  const fs::path plain = dir_ / "plain", watched = dir_ / "watched", steps = dir_ / "steps.csv";
  const Result a = run({"--csv", plain.string(), example}, (dir_ / "tmp").c_str());
  const Result b =
      run({"--csv", watched.string(), "--steps", steps.string(), "--ledger", example}, (dir_ / "tmp").c_str());
  ASSERT_EQ(a.status, 0) << a.err;
  EXPECT_EQ(b.status, a.status) << b.err;
  for (int w = 1; w <= 4; ++w) {
    const std::string name = "window-00" + std::to_string(w) + ".csv";
    EXPECT_EQ(slurp(watched / name), slurp(plain / name)) << name;
  }

  // The window ledger: one block per window; the masses of the last one.
  std::size_t blocks = 0, at = 0, last = 0;
  while ((at = b.out.find("  ledger: phase masses in the network", at)) != std::string::npos) {
    last = at++;
    ++blocks;
  }
  ASSERT_EQ(blocks, 4u) << b.out;
  double shown[2] = {0.0, 0.0};
  const char* const phase[2] = {"gas", "oil"};
  for (int p = 0; p < 2; ++p) {
    const std::size_t line = b.out.find(std::string("\n    ") + phase[p] + " ", last);
    ASSERT_NE(line, std::string::npos) << b.out.substr(last, 400);
    shown[p] = std::stod(b.out.substr(line + 5 + std::string(phase[p]).size()));
  }
  EXPECT_NE(b.out.find("left inlet "), std::string::npos);
  EXPECT_NE(b.out.find("right outlet "), std::string::npos);

  // The step ledger's last row.
  std::ifstream in(steps);
  std::string header, row, final_row;
  ASSERT_TRUE(std::getline(in, header));
  EXPECT_EQ(header.rfind("instance,NSTEP,TIMET,DELT,iterations,attempts,reasons,gas_mass_before,", 0), 0u) << header;
  EXPECT_EQ(header.substr(header.size() - 25), "gas_residual,oil_residual") << header;
  while (std::getline(in, row)) final_row = row;
  std::vector<std::string> names, values;
  std::istringstream hs(header), vs(final_row);
  for (std::string f; std::getline(hs, f, ',');) names.push_back(f);
  for (std::string f; std::getline(vs, f, ',');) values.push_back(f);
  ASSERT_EQ(values.size(), names.size()) << final_row;
  auto value = [&](const std::string& name) {
    for (std::size_t k = 0; k < names.size(); ++k)
      if (names[k] == name) return std::stod(values[k]);
    return std::nan("");
  };
  EXPECT_NEAR(value("TIMET"), 120.0, 1e-9);
  for (int p = 0; p < 2; ++p)
    EXPECT_NEAR(value(std::string(phase[p]) + "_mass_after"), shown[p], 2e-4 * shown[p]) << phase[p];
}

// A mass-flow inlet brings its schedule's mass in every step, whatever the pressure does.
// A closed line (its outlet shut, an inlet of no flow) or separator is fed at a constant
// mass flow for 20 s, so that its pressure rises by a twentieth to a tenth: what the network
// holds after the run (the step ledger's masses, Σ cell volume × macroscopic density)
// exceeds what it held at the start by the mass flow times the time, to 1e-10 of the
// whole (what the step's solution keeps of each phase is within 1e-12 of it), in two and
// three phases and with phase change off and on. The inlet's
// velocity taken in the mixture density of its state a step before brought the ratio of
// the two densities more: 2.3e-4 to 4e-4 of what was fed in the lines, 2e-3 in the
// separator.
TEST_F(Driver, AMassFlowInletBringsItsFlowWhileThePressureRises) {
  struct Case {
    const char* example;
    int phase_change;
  };
  const Case cases[] = {{"two-phase-line.json", 0},   {"two-phase-line.json", 3}, {"three-phase-line.json", 0},
                        {"three-phase-line.json", 3}, {"separator.json", 0},      {"separator.json", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.example) + " phase_change " + std::to_string(c.phase_change));
    json net = json::parse(std::ifstream(std::string(VTD_EXAMPLES_DIR) + "/" + c.example));
    const bool line = std::string(c.example).ends_with("-line.json");
    if (line) {
      // The first pipe alone, at rest at one pressure.
      net["units"] = json::array({net["units"][0]});
      net["units"][0]["initial"]["pressure"] = json{5e6, 5e6};
      net["connections"] = json::array();
      for (const char* v : {"gas_velocity", "oil_velocity", "water_velocity"})
        if (net["initial"].contains(v)) net["initial"][v] = 0.0;
    }
    json boundaries = json::array();
    json feed = net["boundaries"][0];
    feed["schedule"] = json::array({feed["schedule"][0]});
    feed["schedule"][0].erase("time");
    const double flow = feed["schedule"][0]["mass_flow"];
    boundaries.push_back(feed);
    for (std::size_t b = 1; b < net["boundaries"].size(); ++b) {
      json shut = net["boundaries"][b];
      shut["kind"] = "inlet";
      shut["schedule"] = json::array({shut["schedule"][0]});
      shut["schedule"][0]["mass_flow"] = 0.0;
      if (line) shut["at"] = "P1.right";
      boundaries.push_back(shut);
    }
    net["boundaries"] = boundaries;
    net["settings"]["phase_change"] = c.phase_change;
    net["windows"] = json{10.0, 20.0};
    const fs::path file = dir_ / "closed.json", steps = dir_ / "steps.csv";
    std::ofstream(file) << net.dump(1) << "\n";
    const Result r = run({"--quiet", "--steps", steps.string(), file.string()}, (dir_ / "tmp").c_str());
    ASSERT_EQ(r.status, 0) << r.err;
    const CsvFile ledger(steps);
    ASSERT_FALSE(ledger.rows.empty());
    const std::size_t last = ledger.rows.size() - 1;
    const int phases = net["phases"];
    const char* const phase[3] = {"gas", "oil", "water"};
    double before = 0.0, after = 0.0;
    for (int p = 0; p < phases; ++p) {
      before += ledger.number(0, std::string(phase[p]) + "_mass_before");
      after += ledger.number(last, std::string(phase[p]) + "_mass_after");
    }
    const double fed = flow * ledger.number(last, "TIMET");
    EXPECT_NEAR(ledger.number(last, "TIMET"), 20.0, 1e-9);
    EXPECT_GT(fed, 0.04 * before) << "the pressure rises too little to show";
    EXPECT_NEAR(after - before, fed, 1e-10 * (before + fed)) << "held " << before << " kg, fed " << fed << " kg";
  }
}

// Gas drawn back into a line through an outlet's valve: the first pipe of a bundled line
// (10 m in ten cells, at rest at 50 bar) with its valve on the right end, beyond it an
// outlet at 50 bar, and an outlet at 40 bar on its left end that drains the line. The gas
// enters through the valve from the outlet's reservoir, where it rests, and can gain no more
// speed than the pressure difference gives it: the valve face's inflow stays below
// sqrt(2 (p0 - p) / rho) at every step, p and rho being those of the cell behind the valve.
// Held by wall friction alone, that inflow ran away (1370 m/s in the three-phase run, its
// cells' masses lost at every other step; a cell above the outlet's pressure with gas still
// rushing in, two-phase).
TEST_F(Driver, GasDrawnBackThroughAnOutletsValveGainsNoMoreThanThePressureGives) {
  constexpr double P_BACK = 5.0e6, P_DRAIN = 4.0e6;
  for (const char* example : {"two-phase-line.json", "three-phase-line.json"}) {
    SCOPED_TRACE(example);
    json net = json::parse(std::ifstream(std::string(VTD_EXAMPLES_DIR) + "/" + example));
    json pipe = net["units"][0], valve = net["units"][1];
    ASSERT_EQ(valve["type"], "Valve");
    pipe["length"] = 10.0;
    pipe["cells"] = 10;
    pipe["initial"]["pressure"] = json{P_BACK, P_BACK};
    net["units"] = json::array({pipe, valve});
    net["connections"] = json::array({json::array({"P1.right", "V1.left"})});
    for (const char* v : {"gas_velocity", "oil_velocity", "water_velocity"})
      if (net["initial"].contains(v)) net["initial"][v] = 0.0;
    json back = net["boundaries"][1];
    back["at"] = "V1.right";
    back["schedule"] = json::array({back["schedule"][0]});
    back["schedule"][0]["pressure"] = P_BACK;
    json drain = back;
    drain["at"] = "P1.left";
    drain["schedule"][0]["pressure"] = P_DRAIN;
    net["boundaries"] = json::array({drain, back});
    net["windows"] = json{5.0};
    const fs::path file = dir_ / "drawn_back.json", watch = dir_ / "valve.csv";
    std::ofstream(file) << net.dump(1) << "\n";
    const Result r = run({"--quiet", "--watch", "P1:10", watch.string(), file.string()}, (dir_ / "tmp").c_str());
    ASSERT_EQ(r.status, 0) << r.err;
    const CsvFile w(watch);
    int inflows = 0;
    double last = 0.0;
    for (std::size_t k = 0; k < w.rows.size(); ++k) {
      if (w.text(k, "point") != "post") continue;
      const double v = w.number(k, "right_VV_2"), p = w.number(k, "P_2"), rho = w.number(k, "ROV_2");
      last = v;
      if (v >= 0.0) continue;
      ++inflows;
      const double bound = std::sqrt(2.0 * std::max(P_BACK - p, 0.0) / rho);
      EXPECT_LE(-v, bound) << "t " << w.text(k, "TIMET") << ": " << v << " m/s into a cell at " << p << " Pa";
      if (-v > bound) break;
    }
    EXPECT_GT(inflows, 10);
    EXPECT_LT(last, -10.0) << "the line no longer draws gas back through the valve";
  }
}

}  // namespace
}  // namespace vtd::apps::test
