// The driver's report of what the engine wrote back: only written places are listed, the
// CSV holds every place with its values, and texts with commas stay one field.
#include "apps/report.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>

#include <optional>
#include <sstream>
#include <string>

#include "fixture.h"
#include "ppl.h"

namespace host::test {
namespace {

TEST(DriverReport, ListsWhatTheEngineWroteBack) {
  LoadedNetwork l = load(base_description());
  Network& net = *l.network;
  net.clear_writes();
  // The engine writes a pressure into P2's first cell and a flow regime into its face,
  // and the outlet boundary of T1 (through the pointer at +0 of its record).
  intptr_t* cell = reinterpret_cast<intptr_t*>(reinterpret_cast<intptr_t>(net.units[2].main[1]) + CHM_FLUID);
  intptr_t* face = reinterpret_cast<intptr_t*>(reinterpret_cast<intptr_t>(net.units[2].main[0]) + CHM_FLUID);
  intptr_t* outlet = reinterpret_cast<intptr_t*>(net.units[3].main.back()->boundary->fluid);
  int32_t gas = 1, regime = 26;
  double p = 4.25e6;
  ASSERT_EQ(FLDSETPRESSURE(cell, &gas, &p), 0);
  ASSERT_EQ(FLDSETFLOWREGIME(face, &regime), 0);
  ASSERT_EQ(FLDSETPRESSURE(outlet, &gas, &p), 0);

  const std::vector<vtd::apps::Row> rows = vtd::apps::rows_of(net);
  EXPECT_EQ(rows.size(), 5u + 3u + 5u + 4u + 3u + 3u) << "every element, then every boundary";
  int written = 0;
  for (const vtd::apps::Row& r : rows) written += r.written ? 1 : 0;
  EXPECT_EQ(written, 3);

  std::ostringstream table;
  vtd::apps::print_rows(table, rows, net.nphase, false);
  const std::string t = table.str();
  EXPECT_NE(t.find("P2         main cell 2       42.500"), std::string::npos) << t;
  EXPECT_NE(t.find("main face 1"), std::string::npos) << t;
  EXPECT_NE(t.find("26"), std::string::npos) << t;
  EXPECT_NE(t.find("T1         right outlet"), std::string::npos) << t;
  EXPECT_EQ(t.find("P1"), std::string::npos) << "P1 was not written:\n" << t;

  std::ostringstream csv;
  vtd::apps::write_csv(csv, 2, 10.0, 20.0, 1, "text, with a comma", std::nullopt, rows);
  std::istringstream lines(csv.str());
  std::string line, header;
  std::getline(lines, header);
  EXPECT_EQ(header.rfind("window,start_s,end_s,status,status_text,unit,type,chain,kind,element,written,pressure_gas", 0), 0u);
  int n = 0;
  while (std::getline(lines, line)) {
    ++n;
    EXPECT_EQ(line.rfind("2,10,20,1,\"text, with a comma\",", 0), 0u) << line;
  }
  EXPECT_EQ(n, static_cast<int>(rows.size()));
}

// CSV numbers read back as the doubles the engine wrote (six digits lost what balances
// over a network need); a value far beyond any state prints short in the table for people.
TEST(DriverReport, CsvNumbersReadBackExactly) {
  LoadedNetwork l = load(base_description());
  Network& net = *l.network;
  const double values[] = {0.1 + 0.2, 4.123456789012345e6, -1.0 / 3.0, 5e-324, 1.7976931348623157e308, 0.0};
  host::PhaseState& gas = net.units[0].main[1]->fluid->phase[0];
  net.units[0].main[1]->fluid->mark(PhaseQuantity::pressure, 0);  // as the engine's FLDSETPRESSURE does
  std::vector<vtd::apps::Row> rows = vtd::apps::rows_of(net);
  for (double v : values) {
    gas.pressure = v;
    std::ostringstream csv;
    vtd::apps::write_csv(csv, 1, 0.1 + 0.2, 30.000000000000004, 0, "", std::nullopt, rows);
    std::istringstream lines(csv.str());
    std::string line;
    std::getline(lines, line);  // header
    std::getline(lines, line);  // P1 face 1
    std::getline(lines, line);  // P1 cell 1
    std::vector<std::string> fields;
    for (std::size_t at = 0;;) {
      const std::size_t comma = line.find(',', at);
      fields.push_back(line.substr(at, comma - at));
      if (comma == std::string::npos) break;
      at = comma + 1;
    }
    ASSERT_GT(fields.size(), 11u);
    EXPECT_EQ(std::strtod(fields[1].c_str(), nullptr), 0.1 + 0.2) << fields[1];
    EXPECT_EQ(std::strtod(fields[2].c_str(), nullptr), 30.000000000000004) << fields[2];
    EXPECT_EQ(std::strtod(fields[11].c_str(), nullptr), v) << fields[11];
  }

  gas.pressure = 1e300;
  net.units[0].main[1]->fluid->writes = 1;
  rows = vtd::apps::rows_of(net);
  std::ostringstream table;
  vtd::apps::print_rows(table, rows, net.nphase, false);
  std::istringstream printed(table.str());
  std::string line;
  while (std::getline(printed, line)) EXPECT_LT(line.size(), 150u) << line;
  EXPECT_NE(table.str().find("1e+295"), std::string::npos) << table.str();
}

// The driver's check of a completed window: every element and boundary written, holdups
// of the phases in play adding up to 1 within 1e-9, pressures and temperatures of those
// phases positive and finite. Each fault names its place. Before, a window with such a
// write-back (holdups adding up to 1.23, a water temperature of 0 K, a valve never
// written) was shown as completed and the run ended with 0.
TEST(DriverReport, WritebackCheckNamesEveryPlaceThatIsNotWhole) {
  constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double Inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    int phases;
    std::function<void(Network&)> change;
    std::vector<std::string> faults;  ///< the faults expected, each as its text begins
  };
  auto cell = [](Network& n, std::size_t unit, std::size_t k) -> Fluid& { return *n.units[unit].main[k]->fluid; };
  auto outlet = [](Network& n) -> Fluid& { return *n.units[3].main.back()->boundary->fluid; };
  const Case cases[] = {
      {"every place whole", 2, [](Network&) {}, {}},
      {"three phases, every place whole", 3, [](Network&) {}, {}},
      {"an element not written", 2,
       [](Network& n) { n.units[2].main[1]->fluid->writes = 0; },
       {"P2 main cell 2: not written by the engine"}},
      {"a boundary not written", 2, [&](Network& n) { outlet(n).writes = 0; },
       {"T1 right outlet: not written by the engine"}},
      {"an element written only through its diameter counts as written", 2,
       [](Network& n) {
         n.units[1].main[1]->fluid->writes = 0;
         n.units[1].main[1]->geometry->writes = 1;
       },
       {}},
      {"holdups 2e-9 above 1", 2, [&](Network& n) { cell(n, 0, 1).phase[0].holdup += 2e-9; },
       {"P1 main cell 2: holdups add up to 1.00000000"}},
      {"holdups 5e-10 below 1: within the tolerance", 2, [&](Network& n) { cell(n, 0, 1).phase[0].holdup -= 5e-10; },
       {}},
      {"a holdup not a number", 2, [&](Network& n) { cell(n, 4, 0).phase[1].holdup = NaN; },
       {"P3 main face 1: holdups add up to nan"}},
      {"a water holdup of 0.23 beside gas 0.8 and oil 0.2", 3,
       [&](Network& n) { cell(n, 0, 4).phase[2].holdup = 0.23; },
       {"P1 main face 5: holdups add up to 1.23 (gas 0.8, oil 0.1999"}},
      {"gas pressure 0", 2, [&](Network& n) { cell(n, 2, 2).phase[0].pressure = 0.0; },
       {"P2 main face 3: gas pressure 0 Pa"}},
      {"oil pressure negative", 2, [&](Network& n) { cell(n, 2, 2).phase[1].pressure = -1.0; },
       {"P2 main face 3: oil pressure -1 Pa"}},
      {"gas temperature infinite and oil temperature not a number", 2,
       [&](Network& n) {
         cell(n, 3, 1).phase[0].temperature = Inf;
         cell(n, 3, 1).phase[1].temperature = NaN;
       },
       {"T1 main cell 2: gas temperature inf K", "T1 main cell 2: oil temperature nan K"}},
      {"a water temperature of 0 K in a three-phase run", 3, [&](Network& n) { outlet(n).phase[2].temperature = 0.0; },
       {"T1 right outlet: water temperature 0 K"}},
      {"water values of a two-phase run are not looked at", 2,
       [&](Network& n) {
         cell(n, 0, 1).phase[2].pressure = NaN;
         cell(n, 0, 1).phase[2].temperature = 0.0;
         cell(n, 0, 1).phase[2].holdup = 0.5;
       },
       {}},
      {"faults at two places, in host order", 2,
       [&](Network& n) {
         outlet(n).phase[0].pressure = NaN;
         n.units[1].main[1]->fluid->writes = 0;
       },
       {"V1 main cell 2: not written by the engine", "T1 right outlet: gas pressure nan Pa"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    nlohmann::json d = base_description();
    if (c.phases == 3) {
      d["phases"] = 3;
      d["fluid"]["tables"] = {"gasoil.tab", "water.tab"};
      d["initial"]["water_holdup"] = 0.0;
    }
    LoadedNetwork l = load(d);
    Network& net = *l.network;
    net.clear_writes();
    // Every place as a writer leaves it: written, with the loaded state.
    for (Unit& u : net.units)
      for (std::vector<ChainElement*>* chain : {&u.main, &u.side})
        for (ChainElement* e : *chain) e->fluid->writes = 1;
    for (BoundaryRecord& b : net.boundaries) b.fluid->writes = 1;
    c.change(net);
    const std::vector<std::string> faults = vtd::apps::writeback_faults(vtd::apps::rows_of(net), net.nphase);
    ASSERT_EQ(faults.size(), c.faults.size()) << ::testing::PrintToString(faults);
    for (std::size_t k = 0; k < faults.size(); ++k)
      EXPECT_EQ(faults[k].rfind(c.faults[k], 0), 0u) << faults[k];
  }
}

/// The fields of one CSV line (no quoted fields in the lines it is used on).
std::vector<std::string> fields_of(const std::string& line) {
  std::vector<std::string> fields;
  for (std::size_t at = 0;;) {
    const std::size_t comma = line.find(',', at);
    fields.push_back(line.substr(at, comma - at));
    if (comma == std::string::npos) return fields;
    at = comma + 1;
  }
}

// What a window's writer sets beyond the phase values: a swage's (here the valve's)
// diameter, the insulation temperatures of a tee's layers, the compositions of a handler
// run, and the next time step. The table shows the diameter on the element's one line and
// the compositions below it only when asked for; the CSV holds all of them for every
// place, lists in one field each.
TEST(DriverReport, ShowsDiametersInsulationCompositionsAndTheNextStep) {
  LoadedNetwork l = load(base_description());
  Network& net = *l.network;
  net.clear_writes();
  ChainElement* valve = net.units[1].main[1];
  valve->geometry->diameter = 0.125;
  ++valve->geometry->writes;
  ChainElement* tee = net.units[3].main[1];
  std::vector<InsulationLayer>& layers = tee->insulation->own_layers();
  layers.resize(2);
  layers[0].t_internal = 301.5;
  layers[0].t_external = 299.25;
  layers[1].t_internal = 299.25;
  layers[1].t_external = 285.125;
  // Marked as the engine's set procedures mark them: every layer's inner and outer
  // temperature, the overall mole and the oil mass fractions.
  for (std::size_t k = 0; k < 2; ++k) {
    tee->insulation->mark_temperature(k, false);
    tee->insulation->mark_temperature(k, true);
  }
  Fluid& f = *tee->fluid;
  f.stream_concs = {0.25, 0.75};
  f.mass_concs[1] = {0.125, 0.875};
  f.mark_list(STREAM_MOLE_LIST);
  f.mark_list(phase_mass_list(1));

  const std::vector<vtd::apps::Row> rows = vtd::apps::rows_of(net);
  std::ostringstream table;
  vtd::apps::print_rows(table, rows, net.nphase, true);
  const std::string t = table.str();
  EXPECT_NE(t.find("D [m]"), std::string::npos) << t;
  EXPECT_NE(t.find("0.1250\n"), std::string::npos) << t;
  EXPECT_EQ(t.find("insulation"), std::string::npos) << "layer temperatures are in the CSV only:\n" << t;
  EXPECT_NE(t.find("overall mole fractions: 0.25 0.75\n"), std::string::npos) << t;
  EXPECT_NE(t.find("oil mass fractions: 0.125 0.875\n"), std::string::npos) << t;
  EXPECT_EQ(t.find("gas mole fractions"), std::string::npos) << "empty lists are not shown:\n" << t;
  std::ostringstream compact;
  vtd::apps::print_rows(compact, rows, net.nphase, false);
  EXPECT_EQ(compact.str().find("fractions"), std::string::npos) << compact.str();

  for (const std::optional<double> dt : {std::optional<double>(0.1 + 0.2), std::optional<double>()}) {
    std::ostringstream csv;
    vtd::apps::write_csv(csv, 1, 0.0, 10.0, 0, "", dt, rows);
    std::istringstream lines(csv.str());
    std::string line;
    std::getline(lines, line);
    const std::vector<std::string> header = fields_of(line);
    auto column = [&](const std::string& name) {
      const auto it = std::find(header.begin(), header.end(), name);
      EXPECT_NE(it, header.end()) << name;
      return static_cast<std::size_t>(it - header.begin());
    };
    EXPECT_EQ(header.back(), "next_dt");
    std::size_t n = 0;
    while (std::getline(lines, line)) {
      const std::vector<std::string> f_ = fields_of(line);
      ASSERT_EQ(f_.size(), header.size()) << line;
      const vtd::apps::Row& r = rows.at(n++);
      EXPECT_EQ(f_.back(), dt ? "0.30000000000000004" : "");
      if (r.kind == "boundary") {
        EXPECT_EQ(f_[column("diameter")], "") << "a boundary has no geometry";
      } else {
        EXPECT_EQ(std::strtod(f_[column("diameter")].c_str(), nullptr), r.geometry->diameter);
      }
      if (r.fluid == &f) {
        EXPECT_EQ(f_[column("insulation_t_internal")], "301.5;299.25");
        EXPECT_EQ(f_[column("insulation_t_external")], "299.25;285.125");
        EXPECT_EQ(f_[column("stream_mole_fractions")], "0.25;0.75");
        EXPECT_EQ(f_[column("oil_mass_fractions")], "0.125;0.875");
        EXPECT_EQ(f_[column("gas_mass_fractions")], "");
      }
      if (r.fluid == valve->fluid) {
        EXPECT_EQ(f_[column("diameter")], "0.125");
      }
    }
    EXPECT_EQ(n, rows.size());
  }
}

// The engine's lines as the driver reads them: a step line is the step number and numbers
// only; a failed attempt's warning gives its step size; the hint after code 18 is given
// only when the last failed attempt was at min_dt (within the four digits its warning
// prints), not for the window's last step, which may be shorter than min_dt, nor for
// another code or a run without a failed attempt.
TEST(DriverReport, EngineLinesAndTheMinDtHint) {
  EXPECT_TRUE(vtd::apps::is_step_line("         128   1.02900E+01   4.9095E-01"));
  EXPECT_TRUE(vtd::apps::is_step_line("           7   3.00000E+01   1.0000E-03   4.5000E+06"));
  EXPECT_FALSE(vtd::apps::is_step_line("    NUMBER       TIME          SIZE"));
  EXPECT_FALSE(vtd::apps::is_step_line("** Warning ** STEP CUT: STEP 3 AT TIMET 2, DELT 1 -> 0.5 S"));
  EXPECT_FALSE(vtd::apps::is_step_line("   1.5   2.0   3.0"));
  EXPECT_FALSE(vtd::apps::is_step_line("  12   2.0"));

  const std::string warning =
      "** Warning ** STEP ATTEMPT FAILED: STEP 4 AT TIMET 2.5 DELT 0.001, FAILURE 3 OF THE STEP: HOUT: NOT CONVERGED";
  ASSERT_TRUE(vtd::apps::failed_attempt_dt(warning));
  EXPECT_EQ(*vtd::apps::failed_attempt_dt(warning), 0.001);
  EXPECT_FALSE(vtd::apps::failed_attempt_dt("** Warning ** STEP CUT: STEP 3 AT TIMET 2, DELT 1 -> 0.5 S"));

  struct Case {
    int32_t code;
    std::optional<double> last_failed_dt;
    double min_dt;
    bool hint;
  };
  const Case cases[] = {
      {18, 0.001, 0.001, true},
      {18, 0.0001235, 1.23456e-4, true},  // the warning's four digits of min_dt
      {18, 0.0004, 0.001, false},         // the window's last step, shorter than min_dt
      {18, 0.002, 0.001, false},
      {18, std::nullopt, 0.001, false},
      {17, 0.001, 0.001, false},
      {0, 0.001, 0.001, false},
  };
  for (const Case& c : cases) {
    const std::string hint = vtd::apps::min_dt_hint(c.code, c.last_failed_dt, c.min_dt);
    EXPECT_EQ(!hint.empty(), c.hint) << c.code << " " << c.last_failed_dt.value_or(-1) << ": " << hint;
    if (c.hint) {
      EXPECT_NE(hint.find("at min_dt, " + vtd::apps::sci(c.min_dt) + " s"), std::string::npos) << hint;
      EXPECT_NE(hint.find("a smaller min_dt in \"settings\" may let the step through"), std::string::npos) << hint;
    }
  }
}

// A CSV file is there whole or not at all: a write the file system refuses (here a file
// size limit, as a full disk would) leaves neither a cut file nor a temporary one. Before,
// an empty window-001.csv was left.
TEST(DriverReport, CsvFileIsWrittenWholeOrNotAtAll) {
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / ("vtd_csv_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  LoadedNetwork l = load(base_description());
  const std::vector<vtd::apps::Row> rows = vtd::apps::rows_of(*l.network);
  const std::filesystem::path csv = dir / "window-001.csv";
  EXPECT_EQ(vtd::apps::write_csv_file(csv, 1, 0, 10, 0, "", std::nullopt, rows), "");
  const auto whole = std::filesystem::file_size(csv);
  EXPECT_GT(whole, 1000u);

  std::filesystem::remove(csv);
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  auto* previous = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 512;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::string error = vtd::apps::write_csv_file(csv, 1, 0, 10, 0, "", std::nullopt, rows);
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, previous);
  EXPECT_NE(error.find("cannot write " + csv.string()), std::string::npos) << error;
  EXPECT_TRUE(std::filesystem::is_empty(dir)) << "nothing left behind";
  // An earlier file of the same name stays as it was.
  EXPECT_EQ(vtd::apps::write_csv_file(csv, 1, 0, 10, 0, "", std::nullopt, rows), "");
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  previous = std::signal(SIGXFSZ, SIG_IGN);
  EXPECT_NE(vtd::apps::write_csv_file(csv, 2, 10, 20, 0, "", std::nullopt, rows), "");
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(std::filesystem::file_size(csv), whole);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace host::test
