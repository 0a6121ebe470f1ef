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
    // The inlet's face has the area of the face it meets, the narrow end of the valve or
    // swage included: the junction check (on in the test runs) finds nothing.
    EXPECT_EQ(run.count_messages("JUNCTION AREA"), 0);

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

// No attempt of a step is shorter than MIN_DT, except the last step of a window, clipped
// to end on the window's end and never below 1e-8 s; and a run that cannot go on ends
// with its code instead of crawling. Two networks that failed early, whatever they end
// with now:
// a dry gas in a short tee line whose Courant rate ran away to 2.7e149 /s (its steps went
// down to 4e-150 s, far below its MIN_DT of 6e-5 s, before it ended with 18), and a
// liquid-filled line hit by a gas inflow that cannot be cut below its MIN_DT of 1e-5 s
// (once 88 s without a line after its first restart).
TEST(RealRun, NoAttemptBelowTheSmallestStepAndAStuckRunEnds) {
  const nlohmann::json tee_line = nlohmann::json::parse(R"({
    "network_id": "RRUNAW", "phases": 3,
    "fluid": {"components": [
      {"name": "N2", "id": 1, "molar_mass": 28.014, "fraction": 0.01329},
      {"name": "CO2", "id": 2, "molar_mass": 44.01, "fraction": 0.00613},
      {"name": "C1", "id": 3, "molar_mass": 16.043, "fraction": 0.89707},
      {"name": "C2", "id": 4, "molar_mass": 30.07, "fraction": 0.02196},
      {"name": "C3", "id": 5, "molar_mass": 44.097, "fraction": 0.00872},
      {"name": "IC4", "id": 6, "molar_mass": 58.123, "fraction": 0.00116},
      {"name": "NC4", "id": 7, "molar_mass": 58.123, "fraction": 0.00101},
      {"name": "IC5", "id": 8, "molar_mass": 72.15, "fraction": 0.00049},
      {"name": "NC5", "id": 9, "molar_mass": 72.15, "fraction": 0.00047},
      {"name": "H2O", "id": 10, "molar_mass": 18.015, "fraction": 0.0497}]},
    "settings": {"min_dt": 6e-05},
    "windows": [30.0],
    "initial": {"pressure": 2.21e7, "temperature": 345.0, "gas_holdup": 0.999999, "water_holdup": 1e-06,
                "gas_velocity": 1.3, "oil_velocity": 0.7, "water_velocity": 0.7,
                "gas_density": 142.3, "oil_density": 311.4, "water_density": 986.1},
    "units": [{"name": "P1", "type": "Pipe", "cells": 1, "length": 1.0, "diameter": 0.19232},
              {"name": "T1", "type": "TJunction", "diameter": 0.19232},
              {"name": "P2", "type": "Pipe", "cells": 1, "length": 58.61, "diameter": 0.19232}],
    "connections": [["P1.right", "T1.left"], ["T1.right", "P2.left"]],
    "boundaries": [
      {"at": "P1.left", "kind": "inlet", "schedule": [{"pressure": 2.21e7, "temperature": 345.0,
        "gas_holdup": 0.98, "water_holdup": 0.02, "gas_velocity": 0.73, "oil_velocity": 0.42, "water_velocity": 0.42,
        "gas_density": 142.3, "oil_density": 311.4, "water_density": 986.1, "mass_flow": 3.36}]},
      {"at": "P2.right", "kind": "outlet", "schedule": [{"pressure": 2.19e7, "temperature": 343.6,
        "gas_holdup": 0.98, "water_holdup": 0.02, "gas_density": 141.9, "oil_density": 314.5, "water_density": 986.8}]},
      {"at": "T1.side", "kind": "outlet", "schedule": [{"pressure": 2.19e7, "temperature": 337.7,
        "gas_holdup": 0.87, "water_holdup": 0.13, "gas_density": 145.8, "oil_density": 333.9, "water_density": 990.0}]}]
  })");
  const nlohmann::json liquid_line = nlohmann::json::parse(R"({
    "network_id": "RSTUCK", "phases": 2,
    "fluid": {"components": [
      {"name": "N2", "id": 1, "molar_mass": 28.014, "fraction": 0.01515},
      {"name": "CO2", "id": 2, "molar_mass": 44.01, "fraction": 0.03423},
      {"name": "C1", "id": 3, "molar_mass": 16.043, "fraction": 0.82135},
      {"name": "C2", "id": 4, "molar_mass": 30.07, "fraction": 0.04812},
      {"name": "C3", "id": 5, "molar_mass": 44.097, "fraction": 0.04914},
      {"name": "IC4", "id": 6, "molar_mass": 58.123, "fraction": 0.00405},
      {"name": "NC4", "id": 7, "molar_mass": 58.123, "fraction": 0.00924},
      {"name": "IC5", "id": 8, "molar_mass": 72.15, "fraction": 0.00368},
      {"name": "NC5", "id": 9, "molar_mass": 72.15, "fraction": 0.00345},
      {"name": "NC6", "id": 10, "molar_mass": 86.177, "fraction": 0.00414},
      {"name": "NC7", "id": 11, "molar_mass": 100.204, "fraction": 0.00209},
      {"name": "NC8", "id": 12, "molar_mass": 114.231, "fraction": 0.00255},
      {"name": "NC9", "id": 13, "molar_mass": 128.258, "fraction": 0.00109},
      {"name": "NC10", "id": 14, "molar_mass": 142.285, "fraction": 0.00062},
      {"name": "C20+", "id": 15, "molar_mass": 282.553, "fraction": 0.0011}]},
    "settings": {"min_dt": 1e-05, "output_interval": 100.0, "conv_crit": 0.001, "recov_factor": 1.1},
    "windows": [60.0],
    "initial": {"pressure": 5.0e6, "temperature": 313.15, "gas_holdup": 0.0, "gas_density": 44.6, "oil_density": 638.8},
    "units": [{"name": "P1", "type": "Pipe", "cells": 8, "length": 3000.0, "diameter": 0.3, "roughness": 5.6e-06}],
    "boundaries": [
      {"at": "P1.left", "kind": "inlet", "schedule": [{"pressure": 5.0e6, "temperature": 313.15, "gas_holdup": 0.9955,
        "gas_velocity": 6.1, "oil_velocity": 2.6, "gas_density": 44.6, "oil_density": 638.8, "mass_flow": 20.1}]},
      {"at": "P1.right", "kind": "outlet", "schedule": [{"pressure": 2.72e6, "temperature": 310.9, "gas_holdup": 0.998,
        "gas_density": 23.2, "oil_density": 678.2}]}]
  })");
  // Attempts a run that ends promptly makes at most: the liquid line ends after about
  // 2,300 steps; stepping at MIN_DT through its window would take six million.
  constexpr int MAX_ATTEMPTS = 50000;
  struct Case {
    const char* what;
    const nlohmann::json& description;
  };
  const Case cases[] = {{"tee line with a runaway Courant rate", tee_line},
                        {"liquid line that cannot be cut further", liquid_line}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RealRun run(c.description);
    ASSERT_EQ(run.error(), "");
    int attempts = 0, too_short = 0;
    std::string first_short;
    run.services.hook(Routine::HOUT).before = [&](RunCall& call, StepState*) {
      const GLB_T& g = call.glb();
      ++attempts;
      const double left = g.END_TIME - g.TIMET_LAST;  // what is left of the window
      const bool clipped = g.DELT == left && left >= 1e-8;
      if (!(g.DELT >= g.MIN_DT || clipped)) {
        if (too_short++ == 0)
          first_short = "DELT " + std::to_string(g.DELT) + " s at step " + std::to_string(g.NSTEP + 1) + ", TIMET " +
                        std::to_string(g.TIMET);
      }
      return true;
    };
    const int32_t code = run.run_all();
    std::printf("%s: code %d after %d attempts\n", c.what, code, attempts);
    EXPECT_EQ(too_short, 0) << first_short;
    EXPECT_LE(attempts, MAX_ATTEMPTS) << "code " << code;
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
