// Whole host calls over a two-phase FILL - PIPE(10) - PIPE(10) - BREAK with the fixture as
// network builder, the real component initialisation with the real FILL and BREAK
// initialisers, and the real step preparation with the boundary steps, the face momentum
// and the wall heat transfer; the post-solution update takes the distributed predictors
// as the new velocities.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "end_state.h"
#include "host/fixture.h"
#include "interface/run_driver.h"
#include "status.h"
#include "support/call_instance.h"
#include "support/fixture_run.h"
#include "support/message_capture.h"
#include "support/network_fixture.h"
#include "support/scripted_call.h"

namespace vtd::prep {
namespace {

using LineServices = test::FixtureServices;

// Fixture that builds a FILL, two ten-cell pipes and a BREAK in series on a loaded base
// description and runs one whole host call over them. The step is fixed at 0.1 up to an end time
// of 1.0, so a clean call makes ten step preparations.
class TwoPhaseCall : public ::testing::Test, public test::CallInstance {
 protected:
  void SetUp() override {
    open_instance();
    loaded = host::test::load(host::test::base_description());
    log.attach(*loaded.network);
    host::apply_window(loaded, 0.0, 1.0);
    // Equal minimum and maximum steps leave the driver no room to change dt, which is why the test
    // can expect exactly ten steps.
    window.min_dt = window.max_dt = 0.1;
    window.current_dt = 0.1;
    window.end_time = 1.0;
    fill = net.fill(-2);
    a = net.pipe(10);
    b = net.pipe(10);
    brk = net.brk();
    // The chain's order sets the flow path: the fill feeds pipe a, a feeds b, and b feeds the
    // break.
    net.chain({fill, a, b, brk});
  }
  void TearDown() override { close_instance(); }
  int32_t call(LineServices& services) {
    // Runs the loaded network's pipeline with this fixture's instance, services and window. The
    // tests expect 0 for a clean run and 75 when the fill's outflow is refused.
    return interface::RUN_CALL(loaded.network->pipeline.data(), instance, services, window);
  }

  host::LoadedNetwork loaded;
  test::MessageCapture log;
  test::ScriptedWindow window;
  test::NetworkFixture net{2};
  int32_t fill = 0, a = 0, b = 0, brk = 0;
};

TEST_F(TwoPhaseCall, TenStepsStayFiniteAndIntegrateTheBoundaryFlows) {
  LineServices services(net, 2);
  int steps = 0;
  // The fill and break integrals are read once before the first preparation; the per-step sums of
  // rate times step must later match their growth.
  double fmgi0 = 0.0, bmgi0 = 0.0, fmg_sum = 0.0, bmg_sum = 0.0;
  services.before_prep = [&](INSTANCE_RECORD& r) {
    if (steps == 0) {
      fmgi0 = r.CPT.CPTEL(fill).CREAL(creal::FMGI);
      bmgi0 = r.CPT.CPTEL(brk).CREAL(creal::BMGI);
    }
    // The current-predictor rows of every junction column are rewritten each step.
    for (int32_t j = 1; j <= r.GEN.BD.cols(); ++j) {
      // Each step poisons these rows with NaN before preparation, so any column that preparation
      // leaves unwritten fails the finiteness checks afterwards.
      r.GEN.BD(bd_row::VLT_CUR, j) = std::nan("");
      r.GEN.BD(bd_row::VVT_CUR, j) = std::nan("");
    }
  };
  services.after_prep = [&](INSTANCE_RECORD& r) {
    ++steps;
    // The fill's rate is weighted by the previous step and the break's by the current one, because
    // that is how each integral is compared at the end.
    fmg_sum += r.CPT.CPTEL(fill).FMG() * r.GLB.DELT_PREV;
    bmg_sum += r.CPT.CPTEL(brk).CREAL(creal::BMG) * r.GLB.DELT;
    for (const int32_t n : {a, b}) {
      const CPTEL_T& c = r.CPT.CPTEL(n);
      for (const CPTFACE_T& f : c.FACES) {
        EXPECT_TRUE(std::isfinite(f.VVT(1)) && std::isfinite(f.VLT(1))) << "step " << steps << " component " << n;
        for (const double s : f.STCOEF) EXPECT_TRUE(std::isfinite(s));
      }
      for (const CPTCELL_T& cell : c.CELLS) EXPECT_TRUE(std::isfinite(cell.HIL(1)) && std::isfinite(cell.HIV(1)));
    }
    for (int32_t k = 1; k <= r.GEN.DRV.size(); ++k) EXPECT_TRUE(std::isfinite(r.GEN.DRV(k)) && std::isfinite(r.GEN.DRL(k)));
    for (int32_t j = 1; j <= r.GEN.BD.cols(); ++j) {
      EXPECT_TRUE(std::isfinite(r.GEN.BD(bd_row::VLT_CUR, j))) << "row 18 of column " << j << ", step " << steps;
      EXPECT_TRUE(std::isfinite(r.GEN.BD(bd_row::VVT_CUR, j))) << "row 19 of column " << j;
    }
  };
  ASSERT_EQ(call(services), 0);
  EXPECT_EQ(steps, 10);
  EXPECT_EQ(services.count("PREP1D"), 10);
  const CPTEL_T& f = rec->CPT.CPTEL(fill);
  const CPTEL_T& k = rec->CPT.CPTEL(brk);
  EXPECT_NE(fmg_sum, 0.0);
  EXPECT_NE(bmg_sum, 0.0);
  // The tolerance is relative to the accumulated sum, so only rounding-level differences pass.
  EXPECT_NEAR(f.CREAL(creal::FMGI) - fmgi0, fmg_sum, 1e-12 * std::fabs(fmg_sum));
  EXPECT_NEAR(k.CREAL(creal::BMGI) - bmgi0, bmg_sum, 1e-12 * std::fabs(bmg_sum));
  EXPECT_EQ(log.count_containing("THE STEP IS REPEATED"), 0);
}

TEST_F(TwoPhaseCall, FillOutflowTooLargeForItsNeighbourEndsTheCallWith75) {
  // A fill flow of -1e6 draws far more than the adjacent cell can supply, which must end the call
  // with status 75 and one FILLX message.
  net.override(fill, [](CPTEL_T& c) { c.CREAL(creal::WFILL) = -1e6; });
  LineServices services(net, 2);
  EXPECT_EQ(call(services), 75);
  EXPECT_EQ(log.count_containing("FILLX: MASS FLOW RATE TOO LARGE FROM ADJACENT CELL"), 1);
  EXPECT_TRUE(std::filesystem::is_empty(dir)) << "the dump files are deleted";
}

}  // namespace
}  // namespace vtd::prep
