// The wall a pipe starts with, on the real path: whole host calls with tables generated
// from a composition, the production builder and the production passes.
//
// - A trace of gas in a closed line full of liquid at rest, with no heat exchange between
//   the phases (ienergy 3), has its temperature set by its own balance and by the wall
//   alone. Nothing moves and nothing heats or cools the line in a tenth of a second, so the
//   trace keeps the line's temperature, bare wall or insulated. A wall without insulation
//   layers once stood at 0 K through the first step, and the trace, whose heat capacity is
//   next to nothing, was driven towards it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/real_run.h"

namespace vtd::test {
namespace {

using interface::RunCall;
using interface::StepState;

TEST(WallAtTheStart, ATraceOfGasInALineAtRestKeepsItsTemperature) {
  constexpr double T0 = 300.0;
  for (const bool insulated : {false, true}) {
    SCOPED_TRACE(insulated ? "insulated wall" : "wall without layers");
    LineOptions o;
    o.id = insulated ? "WALLIN" : "WALLBA";
    o.closed = true;
    o.wall_layers = insulated;
    o.cells = {4, 4};
    o.length = {40.0, 40.0};
    o.diameter = {0.1, 0.1};
    o.initial = {{"pressure", 5.0e6},  {"temperature", T0},     {"gas_holdup", 1.0e-5},
                 {"gas_velocity", 0.0}, {"oil_velocity", 0.0}, {"gas_density", 40.0},
                 {"oil_density", 600.0}};
    o.settings = {{"min_dt", 1e-3}, {"max_dt", 0.01}, {"sim_mode", 1}, {"ienergy", 3}, {"phase_change", 0}};
    o.windows = {0.1};
    RealRun run(line_description(o));
    ASSERT_EQ(run.error(), "");

    int failed = 0;
    double coldest = T0, warmest = T0;
    run.services.hook(Routine::HOUT).after = [&](RunCall&, StepState* s) {
      if (s != nullptr && s->REPEAT_STEP != 0) ++failed;
    };
    run.services.hook(Routine::POST).after = [&](RunCall& c, StepState*) {
      for (const CPTEL_T& comp : c.rec.CPT.CPTEL) {
        if (comp.CTYPE.view() != "PIPE ") continue;
        for (int32_t i = 1; i <= comp.NCELL; ++i) {
          const CPTCELL_T& cell = comp.CELLS(i);
          if (!(cell.ALP(2) > 0.0)) continue;
          coldest = std::min(coldest, cell.TV(2));
          warmest = std::max(warmest, cell.TV(2));
        }
      }
    };
    EXPECT_EQ(run.run_all(), 0);
    EXPECT_EQ(failed, 0);
    EXPECT_GT(coldest, T0 - 1.0);
    EXPECT_LT(warmest, T0 + 1.0);
  }
}

}  // namespace
}  // namespace vtd::test
