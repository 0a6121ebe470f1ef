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
