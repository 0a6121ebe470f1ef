// The real-path harness on the smallest line it serves: FILL - P1(10) - P2(10) - BREAK in
// two phases, two windows with the production services. Both windows complete, every
// accepted step leaves a finite state with holdups in [0, 1], the hooks see each step,
// and the engine writes nothing outside its run directory.
#include <gtest/gtest.h>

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

TEST(RealRun, TwoPhaseLineIntegratesTwoWindows) {
  LineSpec spec;
  spec.settings = {{"min_dt", 1e-3}, {"max_dt", 1.0}, {"sim_mode", 1}, {"phase_change", 3}, {"ienergy", 1}};
  spec.windows = {5.0, 10.0};
  RealRun run(line_description(spec));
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

TEST(RealRun, FileWrittenBesideTheRunDirectoryIsSeen) {
  LineSpec spec;
  spec.windows = {1.0};
  RealRun run(line_description(spec));
  ASSERT_EQ(run.error(), "");
  // A file made in the working directory of the call, as a relative path would be.
  run.services.hook(Routine::CDSINP).after = [](RunCall&, StepState*) { std::fclose(std::fopen("stray.txt", "w")); };
  ASSERT_EQ(run.run_window(1), 0);
  const std::vector<std::string> outside = run.written_outside();
  ASSERT_EQ(outside.size(), 1u);
  EXPECT_NE(outside[0].find("stray.txt"), std::string::npos) << outside[0];
}

TEST(RealRun, RefusedDescriptionIsReportedNotRun) {
  LineSpec spec;
  spec.id = "TOOLONGID";
  RealRun run(line_description(spec));
  EXPECT_NE(run.error().find("network_id"), std::string::npos) << run.error();
  EXPECT_NE(run.run_window(1), 0);
}

}  // namespace
}  // namespace vtd::test
