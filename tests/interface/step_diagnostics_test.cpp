// What a run says about its own steps, on the real path: the report of a failed step
// attempt (one warning line naming the test that failed and where) and the step ledger
// (VTD_STEP_LEDGER), whose residual columns account for every change of each phase's mass.
//
// - Ledger. In a closed line (both ends inlets at zero mass flow, no phase change) nothing
//   crosses a boundary and no phase turns into another, so a phase's residual is the step's
//   change of Σ VOL·macroscopic density; summed over the steps of a call it must give the
//   change from the state the first step started from to the state the last one left, and
//   each row must start from the state the row before it ended with. A ledger that read a
//   wrong level, skipped a step or counted a repeated attempt breaks one of these.
// - Attempt reports. An attempt that fails prints one warning line with its reason; a cut
//   step prints one more. The outer iteration that does not converge names its test and a
//   cell of a pipe; an update that is refused without a recorded reason still says which
//   routine refused it.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine.h"
#include "interface/invariant_checks.h"
#include "interface/step_watch.h"
#include "status.h"
#include "support/real_run.h"

namespace vtd::test {
namespace {

using interface::RunCall;
using interface::StepState;
using nlohmann::json;

/// A closed line that sloshes: P1 starts 0.3 MPa above P2, P2 rises.
json closed_line() {
  LineOptions line;
  line.id = "LEDGR2";
  line.closed = true;
  line.cells = {8, 8};
  line.length = {80.0, 80.0};
  line.diameter = {0.2, 0.2};
  line.sine = {0.0, 0.3};
  line.initial = {{"pressure", 5.0e6},    {"temperature", 300.0}, {"gas_holdup", 0.5},  {"water_holdup", 0.0},
                  {"gas_velocity", 0.0},  {"oil_velocity", 0.0},  {"water_velocity", 0.0},
                  {"gas_density", 40.0},  {"oil_density", 600.0}, {"water_density", 1000.0}};
  line.settings = {{"min_dt", 1e-3}, {"max_dt", 0.5}, {"sim_mode", 1}, {"phase_change", 0}, {"ienergy", 1}};
  line.windows = {10.0};
  json d = line_description(line);
  double sum = 0.0;
  for (const json& c : d["fluid"]["components"]) sum += c["fraction"].get<double>();
  for (json& c : d["fluid"]["components"]) c["fraction"] = c["fraction"].get<double>() / sum;
  d["units"][0]["initial"] = {{"pressure", json::array({5.3e6, 5.2e6})}};
  return d;
}

/// Σ VOL·ARV and Σ VOL·ARL of the pipes' cells at a level.
std::array<double, 2> masses(INSTANCE_RECORD& rec, int32_t level) {
  std::array<double, 2> m{};
  for (int32_t n = 1; n <= rec.GLB.NCOMP; ++n) {
    const CPTEL_T& c = rec.CPT.CPTEL(n);
    if (c.CTYPE != "PIPE ") continue;
    for (int32_t i = 1; i <= c.NCELL; ++i) {
      m[0] += c.CELLS(i).VOL * c.CELLS(i).ARV(level);
      m[1] += c.CELLS(i).VOL * c.CELLS(i).ARL(level);
    }
  }
  return m;
}

/// A CSV file read into rows of named fields (no quoted commas are expected in the fields
/// the tests read; the reasons field is read whole when quoted).
struct Csv {
  std::vector<std::string> header;
  std::vector<std::map<std::string, std::string>> rows;

  static std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> out;
    std::string field;
    bool quoted = false;
    for (std::size_t k = 0; k < line.size(); ++k) {
      const char ch = line[k];
      if (quoted) {
        if (ch == '"' && k + 1 < line.size() && line[k + 1] == '"') {
          field += '"';
          ++k;
        } else if (ch == '"') {
          quoted = false;
        } else {
          field += ch;
        }
      } else if (ch == '"') {
        quoted = true;
      } else if (ch == ',') {
        out.push_back(field);
        field.clear();
      } else {
        field += ch;
      }
    }
    out.push_back(field);
    return out;
  }

  explicit Csv(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    if (!std::getline(in, line)) return;
    header = split(line);
    while (std::getline(in, line)) {
      const std::vector<std::string> f = split(line);
      std::map<std::string, std::string> row;
      for (std::size_t k = 0; k < header.size() && k < f.size(); ++k) row[header[k]] = f[k];
      rows.push_back(row);
    }
  }
  static double num(const std::map<std::string, std::string>& row, const std::string& name) {
    const auto it = row.find(name);
    return it == row.end() ? std::nan("") : std::stod(it->second);
  }
};

/// The ledger switched on for the runs of one test: the engine reads the switch once, so
/// the process's engine state is started afresh on both sides.
class LedgerOn {
 public:
  explicit LedgerOn(const std::string& path) : path_(path) {
    std::remove(path_.c_str());
    ::setenv("VTD_STEP_LEDGER", path_.c_str(), 1);
    engine().reset();
  }
  ~LedgerOn() {
    ::unsetenv("VTD_STEP_LEDGER");
    engine().reset();
    std::remove(path_.c_str());
  }
  LedgerOn(const LedgerOn&) = delete;
  LedgerOn& operator=(const LedgerOn&) = delete;

 private:
  std::string path_;
};

std::string ledger_path(const char* name) {
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" + name + "-" + std::to_string(::getpid()) +
         ".csv";
}

TEST(StepLedger, ResidualsOfAClosedLineAddUpToTheChangeOfEachPhasesMass) {
  const std::string path = ledger_path("ledger-closed");
  std::array<double, 2> start{}, end{};
  int32_t steps = 0;
  LedgerOn on(path);
  {
    RealRun run(closed_line());
    ASSERT_EQ(run.error(), "");
    bool first = true;
    // The state the first step starts from: the new level before its preparation (which
    // copies it into the old level).
    run.services.hook(Routine::PREP1D).before = [&](RunCall& call, StepState*) {
      if (first) start = masses(call.rec, 2);
      first = false;
      return true;
    };
    ASSERT_EQ(run.run_window(1), 0) << (run.messages.lines.empty() ? "" : run.messages.lines.back().text);
    end = masses(run.record(), 2);
    steps = run.record().GLB.NSTEP;
  }
  const Csv csv(path);
  ASSERT_EQ(static_cast<int32_t>(csv.rows.size()), steps);
  ASSERT_GT(steps, 20);
  ASSERT_EQ(csv.header.back(), "oil_residual");
  ASSERT_EQ(csv.header[csv.header.size() - 2], "gas_residual");

  const char* const phase[2] = {"gas", "oil"};
  for (int p = 0; p < 2; ++p) {
    const std::string q = phase[p];
    double sum = 0.0, moved = 0.0;
    for (std::size_t k = 0; k < csv.rows.size(); ++k) {
      const auto& row = csv.rows[k];
      EXPECT_EQ(Csv::num(row, "NSTEP"), static_cast<double>(k + 1));
      // Closed ends and no phase change: nothing crosses a boundary, nothing is transferred.
      EXPECT_EQ(Csv::num(row, q + "_in"), 0.0) << "step " << k + 1;
      EXPECT_EQ(Csv::num(row, q + "_out"), 0.0) << "step " << k + 1;
      EXPECT_EQ(Csv::num(row, q + "_transfer"), 0.0) << "step " << k + 1;
      // Each step starts from the state the step before it left (the same double).
      if (k == 0)
        EXPECT_EQ(Csv::num(row, q + "_mass_before"), start[p]);
      else
        EXPECT_EQ(Csv::num(row, q + "_mass_before"), Csv::num(csv.rows[k - 1], q + "_mass_after")) << "step " << k + 1;
      sum += Csv::num(row, q + "_residual");
      moved += std::abs(Csv::num(row, q + "_residual"));
    }
    EXPECT_EQ(Csv::num(csv.rows.back(), q + "_mass_after"), end[p]);
    // The residuals telescope to the change of the phase's mass over the call, to the
    // rounding of one difference per step.
    EXPECT_NEAR(sum, end[p] - start[p], 4.0 * steps * 2.2e-16 * start[p]) << q;
    std::printf("[ ledger ] %s: %d steps, mass %.12g -> %.12g kg, residuals sum %+.6e kg (|.| %.3e kg)\n", q.c_str(),
                steps, start[p], end[p], sum, moved);
  }
}

TEST(StepLedger, BoundaryFlowsOfAFlowingLineCloseEachStepsBalance) {
  // A line with an inlet and an outlet, phase change off: each step's change of a phase's
  // mass is what crossed the two boundary faces, so the residual of every row stays at the
  // rounding of the sums. A ledger that counted the outflow at the cell's old density
  // (the cell lets its mass go at the new one) leaves a residual wherever the holdup of
  // the outlet cell moves.
  const std::string path = ledger_path("ledger-open");
  LedgerOn on(path);
  LineOptions line;
  line.id = "LEDGR3";
  line.cells = {8, 8};
  line.length = {400.0, 400.0};
  line.diameter = {0.2, 0.2};
  line.sine = {0.0, 0.05};
  line.mass_flow = 8.0;
  line.settings = {{"min_dt", 1e-3}, {"max_dt", 0.5}, {"sim_mode", 1}, {"phase_change", 0}, {"ienergy", 0}};
  line.windows = {20.0};
  {
    RealRun run(line_description(line));
    ASSERT_EQ(run.error(), "");
    ASSERT_EQ(run.run_window(1), 0) << (run.messages.lines.empty() ? "" : run.messages.lines.back().text);
  }
  const Csv csv(path);
  ASSERT_GT(csv.rows.size(), 20u);
  const char* const phase[2] = {"gas", "oil"};
  for (const char* q : phase) {
    double through = 0.0, worst = 0.0;
    for (const auto& row : csv.rows) {
      const double mass = Csv::num(row, std::string(q) + "_mass_before");
      through += Csv::num(row, std::string(q) + "_out");
      worst = std::max(worst, std::abs(Csv::num(row, std::string(q) + "_residual")) / mass);
    }
    EXPECT_GT(through, 0.0) << q << ": the line passes its fluid on";
    EXPECT_LT(worst, 1e-12) << q;
  }
}

// ---- the report of a failed attempt ----

struct FailureCase {
  const char* name;
  bool tight_iteration;        ///< from 1 s on: two outer iterations to reach 1e-14 of the pressure, and a
                               ///< smallest step of 1e-5 s, so that six cuts stay above it
  int rejected_updates;        ///< updates from 1 s on refused by the test (no reason recorded)
  int32_t status;              ///< the call's status
  int failed_lines;            ///< "STEP ATTEMPT FAILED" lines
  int cut_lines;               ///< "STEP CUT" lines
  std::vector<std::string> words;  ///< what every failure line says
  bool names_a_cell;           ///< the line names a pipe and a cell of it
};

class AttemptReport : public ::testing::TestWithParam<FailureCase> {};

// The first step of a window is taken at the smallest step, where a failure cannot be cut
// but ends the call: the failures are made from 1 s on, once the steps have grown.
constexpr double FAIL_FROM = 1.0;

TEST_P(AttemptReport, EveryFailedAttemptPrintsItsReason) {
  const FailureCase& fc = GetParam();
  engine().reset();
  json description = closed_line();
  if (fc.tight_iteration) description["settings"]["min_dt"] = 1e-5;
  RealRun run(description);
  ASSERT_EQ(run.error(), "");
  if (fc.tight_iteration) {
    run.services.hook(Routine::HOUT).before = [](RunCall& call, StepState*) {
      if (call.glb().TIMET >= FAIL_FROM) {
        call.glb().CONV_CRIT = 1e-14;
        call.glb().MAX_ITS = 2;
      }
      return true;
    };
  }
  int rejected = 0;
  run.services.hook(Routine::POST).after = [&](RunCall& call, StepState*) {
    const GLB_T& g = call.glb();
    if (g.OITNO == OITNO_UPDATE && call.POST_FAILED == 0 && g.TIMET >= FAIL_FROM && rejected < fc.rejected_updates) {
      call.POST_FAILED = 1;
      ++rejected;
    }
  };
  EXPECT_EQ(run.run_window(1), fc.status);

  std::vector<std::string> failed;
  int cuts = 0;
  for (const std::string& line : run.messages.trimmed()) {
    if (line.find("STEP ATTEMPT FAILED") != std::string::npos) failed.push_back(line);
    if (line.find("STEP CUT") != std::string::npos) ++cuts;
  }
  EXPECT_EQ(static_cast<int>(failed.size()), fc.failed_lines);
  EXPECT_EQ(cuts, fc.cut_lines);
  for (const std::string& line : failed) {
    EXPECT_EQ(line.find("** Warning **"), 0u) << line;
    for (const std::string& w : fc.words) EXPECT_NE(line.find(w), std::string::npos) << w << " not in: " << line;
    if (fc.names_a_cell) {
      const std::size_t at = line.find(" in PIPE ");
      ASSERT_NE(at, std::string::npos) << line;
      int comp = 0, cell = 0;
      char unit[16] = {};
      ASSERT_EQ(std::sscanf(line.c_str() + at, " in PIPE %d CELL %d (UNIT %15[^)])", &comp, &cell, unit), 3) << line;
      EXPECT_GE(cell, 1);
      EXPECT_LE(cell, 8);
      // The pipe by the name the network gives it.
      EXPECT_TRUE(std::string(unit) == "P1" || std::string(unit) == "P2") << line;
    }
  }
  // A call that ends with a code names the unit it failed in.
  if (fc.status != 0) {
    EXPECT_EQ(run.count_messages("     UNIT=P1") + run.count_messages("     UNIT=P2"), 1);
  }
  for (const std::string& line : failed) std::printf("[ %s ] %s\n", fc.name, line.c_str());
  engine().reset();
}

const FailureCase FAILURE_CASES[] = {
    // Two iterations cannot bring a sloshing line's pressure change to 1e-14 of the
    // pressure: seven attempts fail on the pressure test (six cuts between them), and the
    // seventh ends the call with 87.
    {"OuterIterationNotConverged", true, 0, status::OUTER_DIVERGED, 7, 6,
     {"HOUT: NOT CONVERGED AFTER 2 ITERATIONS", "DPREL_ITER ABOVE CONV_CRIT", "VALUE"}, true},
    // An update refused twice, with nothing said by the routine that refused it: the run
    // goes on with a step cut twice.
    {"UpdateRefused", false, 2, 0, 2, 2, {"POST: ATTEMPT REJECTED", "FAILURE "}, false},
};
INSTANTIATE_TEST_SUITE_P(Failures, AttemptReport, ::testing::ValuesIn(FAILURE_CASES),
                         [](const ::testing::TestParamInfo<FailureCase>& i) { return std::string(i.param.name); });

// ---- the cell watch and the invariant checks ----
//
// Both only look: a run with them on must end in the same state, bit for bit, as the run
// without them. The watch's rows must be copies of its cell at each point of every
// attempt: the last update of a step shows what the step left, and the next step's
// preparation starts from it at the old level.

/// The watch and the checks as a run's environment sets them (or neither), for the runs
/// of one scope: the engine reads the switches once, so its state is started afresh on
/// both sides.
class Diagnostics {
 public:
  Diagnostics(const std::string& watch, bool checks) {
    saved_checks_ = std::getenv("VTD_CHECKS") != nullptr ? std::getenv("VTD_CHECKS") : "";
    if (watch.empty())
      ::unsetenv("VTD_WATCH");
    else
      ::setenv("VTD_WATCH", watch.c_str(), 1);
    if (checks)
      ::setenv("VTD_CHECKS", "1", 1);
    else
      ::unsetenv("VTD_CHECKS");
    engine().reset();
  }
  ~Diagnostics() {
    ::unsetenv("VTD_WATCH");
    if (saved_checks_.empty())
      ::unsetenv("VTD_CHECKS");
    else
      ::setenv("VTD_CHECKS", saved_checks_.c_str(), 1);
    engine().reset();
  }
  Diagnostics(const Diagnostics&) = delete;
  Diagnostics& operator=(const Diagnostics&) = delete;

 private:
  std::string saved_checks_;
};

struct Ended {
  std::vector<StateValue> fields;
  int32_t steps = 0;
  std::vector<std::string> checks_failed;  ///< invariant check lines of the run
  CPTCELL_T cell;         ///< the watched cell as the window left it
};

/// The closed line's first window, with the diagnostics as given.
Ended closed_line_window(const std::string& watch, bool checks) {
  Diagnostics on(watch, checks);
  RealRun run(closed_line());
  EXPECT_EQ(run.error(), "");
  EXPECT_EQ(run.run_window(1), 0) << (run.messages.lines.empty() ? "" : run.messages.lines.back().text);
  Ended e;
  e.fields = cell_and_face_fields(run.record());
  e.steps = run.record().GLB.NSTEP;
  for (const CapturedLine& l : run.messages.lines)
    if (l.text.find("INVARIANT CHECK FAILED") != std::string::npos) e.checks_failed.push_back(l.text);
  for (const CPTEL_T& c : run.record().CPT.CPTEL)
    if (c.CTYPE == "PIPE " && interface::unit_name(c) == "P1") e.cell = c.CELLS(3);
  return e;
}

TEST(CellWatch, TheDiagnosticsChangeNothingAndTheWatchCopiesItsCellAtEveryPoint) {
  const std::string path = ledger_path("watch");
  std::remove(path.c_str());
  const Ended off = closed_line_window("", false);
  const Ended on = closed_line_window("P1:3:" + path, true);
  ASSERT_GT(off.steps, 20);
  EXPECT_EQ(on.steps, off.steps);
  EXPECT_EQ(first_bitwise_difference(on.fields, off.fields), "") << "the watch and the checks changed the state";
  // No check fails on the line's state, the junction areas of its inlets included (their
  // faces once took the neighbour cell's VOL/DX, which differs from the pipe's face area in
  // the last bit).
  for (const std::string& line : on.checks_failed) ADD_FAILURE() << line;

  const Csv csv(path);
  std::remove(path.c_str());
  ASSERT_FALSE(csv.rows.empty());
  ASSERT_EQ(csv.header.size(), csv.rows.front().size());
  auto num = [](const std::map<std::string, std::string>& row, const char* name) { return Csv::num(row, name); };
  const std::map<std::string, std::string>* last_post = nullptr;
  int32_t step = 0, attempt = 0, iteration = 0;
  for (const auto& row : csv.rows) {
    const std::string point = row.at("point");
    const int32_t n = static_cast<int32_t>(num(row, "NSTEP"));
    if (point == "prepared") {
      // A new attempt: of the same step, or the first of the next one, which starts from
      // what the last update of the step before left.
      if (n != step) {
        ASSERT_EQ(n, step + 1);
        ASSERT_EQ(num(row, "attempt"), 1.0);
        if (last_post != nullptr) {
          for (const char* q : {"P", "ALP", "ARV", "ARL", "TV"})
            EXPECT_EQ(num(row, (std::string(q) + "_1").c_str()), num(*last_post, (std::string(q) + "_2").c_str()))
                << q << " at the start of step " << n;
        }
      } else {
        EXPECT_EQ(num(row, "attempt"), attempt + 1.0) << "step " << n;
      }
      step = n;
      attempt = static_cast<int32_t>(num(row, "attempt"));
      iteration = 0;
      continue;
    }
    ASSERT_EQ(n, step) << point;
    if (point == "sweep") {
      // Sweeps 0 and 1 of outer iterations 1, 2, ...
      const int32_t sweep = static_cast<int32_t>(num(row, "sweep"));
      if (sweep == 0) ++iteration;
      EXPECT_EQ(num(row, "OITNO"), iteration) << "step " << n;
    } else if (point == "post") {
      EXPECT_EQ(num(row, "OITNO"), -1.0);
      last_post = &row;
    } else {
      EXPECT_EQ(point, "rollback");
    }
  }
  EXPECT_EQ(step, on.steps) << "every step is watched";
  ASSERT_NE(last_post, nullptr);
  // The last update's row is the cell as the window left it, bit for bit.
  const CPTCELL_T& c = on.cell;
  const std::pair<const char*, double> ends[] = {{"P_2", c.P(2)},     {"ALP_2", c.ALP(2)}, {"TV_2", c.TV(2)},
                                                 {"TL_2", c.TL(2)},   {"ROV_2", c.ROV(2)}, {"ARV_2", c.ARV(2)},
                                                 {"ARL_2", c.ARL(2)}, {"AREL_2", c.AREL(2)}};
  for (const auto& [name, value] : ends) EXPECT_EQ(num(*last_post, name), value) << name;
}

// A tee's side cell starts as a copy of its junction cell and is not advanced by the
// steps, so its state is what the initialisation leaves. In three phases the copy must
// carry the water fraction with the gas and oil fractions: the water macroscopic density
// is formed from what gas and oil leave, and a water fraction left at zero gave a side
// cell whose fractions add up to less than 1 and that holds water it does not count.
TEST(StateChecks, ThreePhaseTeeSideCellIsWholeFromItsInitialisation) {
  struct Case {
    const char* name;
    double gas;
    double water;
  };
  const Case cases[] = {{"gas, oil and a fiftieth of water", 0.95, 0.02},
                        {"gas with a trace of water and no oil", 0.999999, 1e-6}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Diagnostics on("", true);
    LineOptions line;
    line.id = "TEEWAT";
    line.phases = 3;
    line.cells = {2, 2};
    line.length = {100.0, 100.0};
    line.windows = {2.0};
    line.initial["gas_holdup"] = k.gas;
    line.initial["water_holdup"] = k.water;
    json d = line_description(line);
    d["units"].push_back({{"name", "T1"}, {"type", "TJunction"}, {"diameter", 0.3}});
    d["connections"] = json::array({json::array({"P1.right", "T1.left"}), json::array({"T1.right", "P2.left"})});
    d["boundaries"].push_back(
        {{"at", "T1.side"}, {"kind", "inlet"}, {"schedule", json::array({{{"mass_flow", 1.0}}})}});
    RealRun run(d);
    ASSERT_EQ(run.error(), "");

    // The tee's cells as the network initialisation leaves them, and its side cell as the
    // window ends (the main-line cell has been stepped by then: the state checks see it).
    std::vector<std::string> faults;
    auto look = [&](INSTANCE_RECORD& rec, const char* when, bool side_only) {
      for (const CPTEL_T& c : rec.CPT.CPTEL) {
        if (c.CTYPE != "TEE  ") continue;
        for (int32_t i = side_only ? c.NCMAIN() + 1 : 1; i <= c.NCELL; ++i) {
          const CPTCELL_T& x = c.CELLS(i);
          if (!x.PHASE3.allocated()) {
            faults.push_back(std::string(when) + ": cell " + std::to_string(i) + " has no water record");
            continue;
          }
          const CPTCELL_PHASE3_T& w = *x.PHASE3;
          const double sum = x.ALP(2) + w.OILALP(2) + w.ALPW;
          const double water_gap = w.ARW(2) / w.ROWAT(2) - w.ALPW;
          if (!(std::fabs(sum - 1.0) <= 1e-12 && std::fabs(water_gap) <= 1e-12)) {
            char text[160];
            std::snprintf(text, sizeof text, "%s: cell %d fractions add up to 1 %+.3g, ARW/ROWAT - ALPW = %.3g", when,
                          i, sum - 1.0, water_gap);
            faults.push_back(text);
          }
        }
      }
    };
    run.services.hook(Routine::ICOMP_HOST).after = [&](RunCall& call, StepState*) {
      look(call.rec, "initialised", false);
    };
    ASSERT_EQ(run.run_window(1), 0) << (run.messages.lines.empty() ? "" : run.messages.lines.back().text);
    look(run.record(), "window end", true);
    for (const std::string& f : faults) ADD_FAILURE() << f;

    // The state checks of every kept step agree. The inlets meet their neighbours with a
    // face area that differs in the last bit, a fault of its own the junction check reports.
    for (const CapturedLine& l : run.messages.lines)
      if (l.text.find("INVARIANT CHECK FAILED") != std::string::npos &&
          l.text.find("JUNCTION AREA") == std::string::npos)
        ADD_FAILURE() << l.text;
  }
}

TEST(CellWatch, RequestsNameAUnitACellFromOneAndAFile) {
  struct Case {
    const char* text;
    bool ok;
    const char* unit;
    int32_t cell;
    const char* path;
  };
  const Case cases[] = {
      {"P1:3:/tmp/w.csv", true, "P1", 3, "/tmp/w.csv"},
      {"RISER:12:out/a:b.csv", true, "RISER", 12, "out/a:b.csv"},  // the path takes the rest
      {"P1:0:w.csv", false, "", 0, ""},
      {"P1:-2:w.csv", false, "", 0, ""},
      {"P1:3x:w.csv", false, "", 0, ""},
      {"P1:3", false, "", 0, ""},
      {"P1:3:", false, "", 0, ""},
      {":3:w.csv", false, "", 0, ""},
      {"P1", false, "", 0, ""},
  };
  for (const Case& c : cases) {
    interface::WatchRequest r;
    std::string reason;
    EXPECT_EQ(interface::parse_watch_request(c.text, r, reason), c.ok) << c.text;
    if (!c.ok) {
      EXPECT_FALSE(reason.empty()) << c.text;
      continue;
    }
    EXPECT_EQ(r.unit, c.unit);
    EXPECT_EQ(r.cell, c.cell);
    EXPECT_EQ(r.path, c.path);
  }
}

}  // namespace
}  // namespace vtd::test
