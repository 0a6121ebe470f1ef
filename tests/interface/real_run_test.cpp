// The real-path harness on the smallest line it serves: FILL - P1(10) - P2(10) - BREAK in
// two phases, two windows with the production services. Both windows complete, every
// accepted step leaves a finite state with holdups in [0, 1], the hooks see each step,
// and the engine writes nothing outside its run directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "support/real_run.h"

namespace vtd::test {
namespace {

using interface::RunCall;
using interface::StepState;

/// The first non-finite or out-of-range cell or face value of the new level, or "".
std::string first_bad_value(INSTANCE_RECORD& rec) {
  for (int32_t n = 1; n <= rec.GLB.NCOMP; ++n) {
    CPTEL_T& c = rec.CPT.CPTEL(n);
    const std::string where = std::string(c.CTYPE.view()) + " " + std::to_string(n);
    for (int32_t i = 1; i <= c.CELLS.size(); ++i) {
      CPTCELL_T& cell = c.CELLS(i);
      for (const Lev2<double>* q : {&cell.P, &cell.ALP, &cell.TV, &cell.TL, &cell.ROV, &cell.ROL, &cell.UV, &cell.UL,
                                    &cell.ARV, &cell.ARL, &cell.AREV, &cell.AREL})
        for (int lev = 1; lev <= 2; ++lev)
          if (!std::isfinite((*q)(lev))) return where + " cell " + std::to_string(i) + " not finite";
      if (!(cell.P(2) > 0.0)) return where + " cell " + std::to_string(i) + " pressure not positive";
      if (!(cell.ALP(2) >= 0.0 && cell.ALP(2) <= 1.0)) return where + " cell " + std::to_string(i) + " holdup";
    }
    for (int32_t i = 1; i <= c.FACES.size(); ++i) {
      CPTFACE_T& face = c.FACES(i);
      for (const Lev2<double>* q : {&face.VV, &face.VL, &face.VM})
        for (int lev = 1; lev <= 2; ++lev)
          if (!std::isfinite((*q)(lev))) return where + " face " + std::to_string(i) + " not finite";
    }
  }
  return "";
}

/// The first cell whose state no pipeline network can reach, or "": a temperature of a
/// flowing component beyond [t_low, t_high], or, in three phases, gas and oil fractions of
/// any cell (the boundaries' included) adding up to more than 1.
std::string first_unphysical_state(INSTANCE_RECORD& rec, double t_low, double t_high) {
  const bool three = rec.GLB.THREE_PHASE != 0;
  for (int32_t n = 1; n <= rec.GLB.NCOMP; ++n) {
    CPTEL_T& c = rec.CPT.CPTEL(n);
    const bool flowing = c.CTYPE == "PIPE " || c.CTYPE == "VALVE" || c.CTYPE == "TEE  " || c.CTYPE == "SEPAR";
    for (int32_t i = 1; i <= c.CELLS.size(); ++i) {
      CPTCELL_T& cell = c.CELLS(i);
      const std::string where = std::string(c.CTYPE.view()) + " " + std::to_string(n) + " cell " + std::to_string(i);
      std::vector<double> t = {cell.TV(2), cell.TL(2)};
      if (three) t.push_back(cell.PHASE3->TWAT(2));
      for (const double x : t)
        if (flowing && !(x >= t_low && x <= t_high)) return where + " temperature " + std::to_string(x) + " K";
      for (int lev = 1; three && lev <= 2; ++lev)
        if (cell.ALP(lev) + cell.PHASE3->OILALP(lev) > 1.0 + 1e-9)
          return where + " gas and oil fractions " + std::to_string(cell.ALP(lev) + cell.PHASE3->OILALP(lev));
    }
  }
  return "";
}

/// Layouts other than the plain line, as edits of its description.
void velocity_inlet_on_the_left_end(nlohmann::json& d) {
  d["settings"]["velocity_inlet"] = "P1";
  d["boundaries"][0]["schedule"] = nlohmann::json::array({{{"gas_velocity", 5.0}}});
}
/// P1 becomes a tee fed at its left end (5 kg/s) and its side (1 kg/s), on P2's left end.
void tee_fed_at_its_left_end(nlohmann::json& d) {
  d["units"][0] = {{"name", "T1"}, {"type", "TJunction"}, {"diameter", 0.3}};
  d["connections"] = nlohmann::json::array({nlohmann::json::array({"T1.right", "P2.left"})});
  d["boundaries"][0]["at"] = "T1.left";
  d["boundaries"].push_back(
      {{"at", "T1.side"}, {"kind", "inlet"}, {"schedule", nlohmann::json::array({{{"mass_flow", 1.0}}})}});
}

TEST(RealRun, TwoPhaseLineIntegratesTwoWindows) {
  LineOptions options;
  options.settings = {{"min_dt", 1e-3}, {"max_dt", 1.0}, {"sim_mode", 1}, {"phase_change", 3}, {"ienergy", 1}};
  options.windows = {5.0, 10.0};
  RealRun run(line_description(options));
  ASSERT_EQ(run.error(), "");
  ASSERT_EQ(run.windows(), 2u);

  // After every accepted or repeated step: the state the update left.
  std::vector<std::string> faults;
  std::vector<double> step_times;
  run.services.hook(Routine::POST).after = [&](RunCall& call, StepState*) {
    step_times.push_back(call.rec.GLB.TIMET);
    if (std::string bad = first_bad_value(call.rec); !bad.empty())
      faults.push_back("t " + std::to_string(call.rec.GLB.TIMET) + ": " + bad);
  };
  int hout_with_step = 0;
  run.services.hook(Routine::HOUT).before = [&](RunCall&, StepState* step) {
    hout_with_step += step != nullptr ? 1 : 0;
    return true;
  };

  for (std::size_t k = 1; k <= run.windows(); ++k) {
    const int32_t code = run.run_window(k);
    ASSERT_EQ(code, 0) << "window " << k << ": "
                       << (run.messages.lines.empty() ? std::string() : run.messages.lines.back().text);
    INSTANCE_RECORD& rec = run.record();
    EXPECT_EQ(rec.GLB.TIMET, run.window_end(k)) << k;
    EXPECT_EQ(first_bad_value(rec), "") << "window " << k;
  }
  INSTANCE_RECORD& rec = run.record();
  ASSERT_EQ(rec.GLB.NCOMP, 4);  // FILL, two pipes, BREAK
  int32_t pipe_cells = 0;
  for (int32_t n = 1; n <= rec.GLB.NCOMP; ++n)
    if (rec.CPT.CPTEL(n).CTYPE == "PIPE") pipe_cells += rec.CPT.CPTEL(n).NCELL;
  EXPECT_EQ(pipe_cells, 20);

  EXPECT_TRUE(faults.empty()) << faults.front();
  EXPECT_EQ(run.services.calls(Routine::CDSINP), 2);
  EXPECT_EQ(run.services.calls(Routine::CDSDMP), 2);
  EXPECT_GE(run.services.calls(Routine::POST), 10);  // at most 1 s a step
  EXPECT_EQ(static_cast<int>(step_times.size()), run.services.calls(Routine::POST));
  EXPECT_EQ(hout_with_step, run.services.calls(Routine::HOUT));
  EXPECT_GT(hout_with_step, 0);
  EXPECT_EQ(run.services.calls(Routine::RDAUTO), 0);

  // The engine kept to its run directory: no dump file outlived a call, nothing beside it.
  EXPECT_TRUE(run.written_outside().empty()) << run.written_outside().front();
  EXPECT_EQ(run.run_directory_files(), std::vector<std::string>{"VERLINE1.TAB"});
}

TEST(RealRun, DescriptionVariantsLoadAndRun) {
  struct Case {
    const char* what;
    int phases;
    bool closed;
    std::array<double, 2> sine;
    bool wall_layers;
    void (*layout)(nlohmann::json&) = nullptr;  ///< another layout than the line
    int32_t pipe_cells = 10;
    double window = 2.0;  ///< [s]
  };
  const Case cases[] = {
      {"three phases, inclined, with walls", 3, false, {0.02, -0.01}, true},
      {"closed two-phase line", 2, true, {0.0, 0.0}, false},
      // The inlet's fractions used to add up to 1 + its oil holdup (here 1.05); with more
      // oil than water beside the gas, the mixture density at the pipe's first face came
      // out negative and the first step failed.
      {"three-phase velocity inlet on the left end", 3, false, {0.0, 0.0}, false, velocity_inlet_on_the_left_end},
      // The tee used to lose its inlet's mass in the stabiliser and heat up by tens of
      // kelvin a second.
      {"three-phase tee fed at its left end", 3, false, {0.0, 0.0}, false, tee_fed_at_its_left_end, 6, 5.0},
      {"two-phase tee fed at its left end", 2, false, {0.0, 0.0}, false, tee_fed_at_its_left_end, 6, 5.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LineOptions options;
    options.phases = c.phases;
    options.closed = c.closed;
    options.sine = c.sine;
    options.wall_layers = c.wall_layers;
    options.cells = {4, 6};
    options.initial["water_holdup"] = c.phases == 3 ? 0.05 : 0.0;
    options.windows = {c.window};
    nlohmann::json description = line_description(options);
    if (c.layout != nullptr) c.layout(description);
    RealRun run(description);
    ASSERT_EQ(run.error(), "");
    const int32_t code = run.run_window(1);
    EXPECT_EQ(code, 0) << (run.messages.lines.empty() ? std::string() : run.messages.lines.back().text);
    if (code != 0) continue;
    INSTANCE_RECORD& rec = run.record();
    EXPECT_EQ(rec.GLB.THREE_PHASE != 0, c.phases == 3);
    EXPECT_EQ(first_bad_value(rec), "");
    // Nothing in the network is hotter or colder than its inflows, its initial state and
    // its surroundings (283.15 to 300 K) by more than the run's own compression and
    // expansion could make.
    EXPECT_EQ(first_unphysical_state(rec, 283.15 - 100.0, 300.0 + 100.0), "");
    int32_t pipes = 0, walls = 0;
    for (int32_t n = 1; n <= rec.GLB.NCOMP; ++n) {
      const CPTEL_T& comp = rec.CPT.CPTEL(n);
      if (!(comp.CTYPE == "PIPE")) continue;
      pipes += comp.NCELL;
      walls = std::max(walls, comp.NWALL);
    }
    EXPECT_EQ(pipes, c.pipe_cells);
    EXPECT_EQ(walls > 1, c.wall_layers);
    const std::vector<std::string> files = run.run_directory_files();
    EXPECT_EQ(files.size(), c.phases == 3 ? 2u : 1u);
  }
}

TEST(RealRun, InflowAtTheFarEndOfAValveOrSwageArrives) {
  // A gas line P1 - P2 fed at its right end and drained at P1.left, the inlet on P2's own
  // end or on the far end of a valve or swage listed after P2 (so the inlet's junction row
  // follows the pipe's). Once the flow is steady the inlet delivers its inflow and the
  // outlet passes it on. A velocity-specified inlet takes its gas velocity as it stands,
  // positive into the network.
  struct Case {
    const char* what;
    const char* unit;  ///< type of the unit carrying the inlet after P2, "" for P2 itself
    int phases;
    bool velocity;  ///< gas at 5 m/s, else 5 kg/s
  };
  const Case cases[] = {
      {"mass inlet on the pipe's own right end", "", 3, false},
      {"mass inlet on a swage's right end", "Swage", 3, false},
      {"mass inlet on a valve's right end", "Valve", 2, false},
      {"velocity inlet on a valve's right end", "Valve", 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LineOptions options;
    options.phases = c.phases;
    options.cells = {2, 2};
    options.length = {20.0, 20.0};
    options.initial["gas_holdup"] = 0.999;
    options.initial["gas_velocity"] = options.initial["oil_velocity"] = options.initial["water_velocity"] = 0.0;
    options.windows = {30.0, 60.0};
    nlohmann::json d = line_description(options);
    // A lean gas (a trace of water in three phases) that stays gas: steady within a window.
    d["fluid"]["components"] = {{{"name", "C1"}, {"molar_mass", 16.043}, {"fraction", c.phases == 3 ? 0.9495 : 0.95}},
                                {{"name", "C2"}, {"molar_mass", 30.07}, {"fraction", 0.05}}};
    if (c.phases == 3) d["fluid"]["components"].push_back({{"name", "H2O"}, {"molar_mass", 18.015}, {"fraction", 5e-4}});
    const bool own_end = std::string(c.unit).empty();
    if (!own_end) {
      d["units"].push_back({{"name", "E1"}, {"type", c.unit}, {"diameter", 0.2}});
      d["connections"].push_back({"P2.right", "E1.left"});
    }
    const nlohmann::json point = c.velocity ? nlohmann::json{{"gas_velocity", 5.0}} : nlohmann::json{{"mass_flow", 5.0}};
    d["boundaries"] = {{{"at", own_end ? "P2.right" : "E1.right"}, {"kind", "inlet"}, {"schedule", {point}}},
                       {{"at", "P1.left"}, {"kind", "outlet"}, {"schedule", {{{"pressure", 5.0e6}}}}}};
    if (c.velocity) d["settings"]["velocity_inlet"] = own_end ? "P2" : "E1";
    RealRun run(d);
    ASSERT_EQ(run.error(), "");
    for (std::size_t k = 1; k <= run.windows(); ++k)
      ASSERT_EQ(run.run_window(k), 0) << (run.messages.lines.empty() ? std::string() : run.messages.lines.back().text);

    // The flows of the last step through the inlet's and the outlet's faces, all phases.
    INSTANCE_RECORD& rec = run.record();
    const bool water = c.phases == 3;
    double in = 0.0, out = 0.0;
    int fills = 0, breaks = 0;
    for (int32_t n = 1; n <= rec.GLB.NCOMP; ++n) {
      CPTEL_T& b = rec.CPT.CPTEL(n);
      if (b.CTYPE == "FILL ") {
        ++fills;
        in = b.FMG() + b.FML() + (water ? b.PHASE3->WREAL(wreal::FMW) : 0.0);
      } else if (b.CTYPE == "BREAK") {
        ++breaks;
        out = b.CREAL(creal::BMG) + b.CREAL(creal::BML) + (water ? b.PHASE3->WREAL(wreal::BMW) : 0.0);
      }
    }
    ASSERT_EQ(fills, 1);
    ASSERT_EQ(breaks, 1);
    if (c.velocity) {
      EXPECT_GT(in, 1.0);
    } else {
      EXPECT_NEAR(in, 5.0, 1e-6);
    }
    EXPECT_NEAR(out, in, 0.01 * in);
  }
}

TEST(RealRun, ValveOrSwageOnATeesRightEndActsThereAndIsWrittenBack) {
  // P1 - T1 - E1 - P2 with P3 on the tee's side. The valve or swage belongs to the tee: its
  // diameter goes to the face at the end of the tee's main line (face 2; face 3 is the
  // side face), and the tee's and its own elements are written back with pressures of the
  // window. Before, the valve's diameter went to the side face and the elements at the
  // valve kept their initial pressure (or were never written); with an outlet on the far
  // end of the valve the build stopped with 98.
  for (const char* type : {"Valve", "Swage"}) {
    SCOPED_TRACE(type);
    LineOptions options;
    options.cells = {2, 2};
    options.length = {100.0, 100.0};
    options.windows = {5.0};
    nlohmann::json d = line_description(options);
    d["units"].push_back({{"name", "T1"}, {"type", "TJunction"}, {"diameter", 0.3}});
    d["units"].push_back({{"name", "E1"}, {"type", type}, {"diameter", 0.25}});
    d["units"].push_back({{"name", "P3"}, {"type", "Pipe"}, {"cells", 1}, {"length", 50.0}, {"diameter", 0.3}});
    d["connections"] = nlohmann::json::array({nlohmann::json::array({"P1.right", "T1.left"}),
                                              nlohmann::json::array({"T1.right", "E1.left"}),
                                              nlohmann::json::array({"E1.right", "P2.left"}),
                                              nlohmann::json::array({"T1.side", "P3.left"})});
    d["boundaries"].push_back({{"at", "P3.right"}, {"kind", "outlet"}, {"schedule", {{{"pressure", 4.99e6}}}}});
    RealRun run(d);
    ASSERT_EQ(run.error(), "");
    ASSERT_EQ(run.run_window(1), 0) << (run.messages.lines.empty() ? std::string() : run.messages.lines.back().text);

    INSTANCE_RECORD& rec = run.record();
    const CPTEL_T* tee = nullptr;
    for (int32_t n = 1; n <= rec.GLB.NCOMP; ++n)
      if (rec.CPT.CPTEL(n).CTYPE == "TEE  ") tee = &rec.CPT.CPTEL(n);
    ASSERT_NE(tee, nullptr);
    EXPECT_DOUBLE_EQ(tee->FACES(2).HD, 0.25) << "the face at the end of the main line";
    EXPECT_DOUBLE_EQ(tee->FACES(3).HD, 0.3) << "the side face keeps the tee's bore";

    const double initial = options.initial["pressure"].get<double>();
    for (const char* name : {"T1", "E1"}) {
      for (const host::Unit& u : run.network().units) {
        if (u.name != name) continue;
        for (std::size_t i = 0; i < u.main.size(); ++i) {
          EXPECT_GT(u.main[i]->fluid->writes, 0) << name << " element " << i + 1;
          EXPECT_NE(u.main[i]->fluid->phase[0].pressure, initial) << name << " element " << i + 1;
        }
      }
    }
  }
}

TEST(RealRun, FileWrittenBesideTheRunDirectoryIsSeen) {
  LineOptions options;
  options.windows = {1.0};
  RealRun run(line_description(options));
  ASSERT_EQ(run.error(), "");
  // A file made in the working directory of the call, as a relative path would be.
  run.services.hook(Routine::CDSINP).after = [](RunCall&, StepState*) { std::fclose(std::fopen("stray.txt", "w")); };
  ASSERT_EQ(run.run_window(1), 0);
  const std::vector<std::string> outside = run.written_outside();
  ASSERT_EQ(outside.size(), 1u);
  EXPECT_NE(outside[0].find("stray.txt"), std::string::npos) << outside[0];
}

TEST(RealRun, RefusedDescriptionIsReportedNotRun) {
  LineOptions options;
  options.id = "TOOLONGID";
  RealRun run(line_description(options));
  EXPECT_NE(run.error().find("network_id"), std::string::npos) << run.error();
  EXPECT_NE(run.run_window(1), 0);
}

}  // namespace
}  // namespace vtd::test
