// Whole host calls over small branched and equipped networks, two and three phases, with the
// fixture as network builder, the real component initialisation (FILL, BREAK, TEE, SEPAR and
// VALVE initialisers) and the real step preparation with every nested routine as the engine
// has it: boundary steps, valve model and coupling, two-field and three-phase momentum of
// pipes, tees and separators, wall friction and heat transfer. The scripted post-solution
// update takes the distributed predictors as the new velocities and renews the side
// backflow ratios of tees and separators, as the real update does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "end_state.h"
#include "host/fixture.h"
#include "interface/run_driver.h"
#include "prep/closure/common.h"
#include "status.h"
#include "support/call_instance.h"
#include "support/fixture_run.h"
#include "support/message_capture.h"
#include "support/network_fixture.h"
#include "support/scripted_call.h"

namespace vtd::prep {
namespace {

using test::End;
using test::NetworkFixture;

/// Any message of the tee initialisation: a network it builds runs without one.
const char* const TEE_INIT_MESSAGE = "*INIT_TEE*";

[[nodiscard]] bool branched(const CPTEL_T& c) { return c.CTYPE == "TEE  " || c.CTYPE == "SEPAR"; }

/// The three-phase options of every network of this file.
void oil_water_options(GLB_T& glb) {
  if (glb.THREE_PHASE == 0) return;
  GLB_PHASE3_T& w = *glb.PHASE3;
  w.OW_PATTERN0 = 3;
  w.IFRIC_OPT = 1;
  w.OW_IFRIC_FACTOR = 1.0;
  w.OW_MIX_OPT = 1;
  w.OW_VISC_OPT = 3;
  w.INVERSION_CUT = 0.5;
}

using NetworkServices = test::FixtureServices;

class NetworkSteps : public ::testing::Test, public test::CallInstance {
 protected:
  void SetUp() override {
    open_instance();
    loaded = host::test::load(host::test::base_description());
    log.attach(*loaded.network);
    host::apply_window(loaded, 0.0, 1.0);
    window.min_dt = window.max_dt = 0.1;
    window.current_dt = 0.1;
    window.end_time = 1.0;
  }
  void TearDown() override { close_instance(); }
  /// A fresh instance and message log for the next network of a table.
  void restart() {
    close_instance();
    log.lines.clear();
    SetUp();
  }

  /// Ten steps of the network: after every preparation the predictors, their responses,
  /// the junction systems and the distributed predictors are finite.
  void run_ten_steps(const NetworkFixture& net, int32_t nphase) {
    NetworkServices services(net, nphase);
    services.options = oil_water_options;
    if (before_prep) services.before_prep = before_prep;
    const bool three = nphase == 3;
    int steps = 0;
    auto previous = services.before_prep;
    services.before_prep = [&, previous](INSTANCE_RECORD& r) {
      if (previous) previous(r);
      // The current-predictor rows of every junction column are rewritten each step.
      for (int32_t j = 1; j <= r.GEN.BD.cols(); ++j) {
        r.GEN.BD(bd_row::VLT_CUR, j) = std::nan("");
        r.GEN.BD(bd_row::VVT_CUR, j) = std::nan("");
        if (three) r.GEN.BD(bd_row::VWT_CUR, j) = std::nan("");
      }
    };
    services.after_prep = [&](INSTANCE_RECORD& r) {
      ++steps;
      SCOPED_TRACE("step " + std::to_string(steps));
      for (const CPTEL_T& c : r.CPT.CPTEL) {
        if (NetworkFixture::boundary(c.CTYPE.str())) continue;
        for (int32_t i = 1; i <= c.FACES.size(); ++i) {
          const CPTFACE_T& f = c.FACES(i);
          EXPECT_TRUE(std::isfinite(f.VVT(1)) && std::isfinite(f.VLT(1)))
              << c.CTYPE.str() << " " << c.NUMCMP << " face " << i;
          if (three) {
            EXPECT_TRUE(std::isfinite(f.PHASE3->VWT(1))) << c.NUMCMP << " face " << i;
          }
          for (const double s : f.STCOEF) EXPECT_TRUE(std::isfinite(s)) << c.NUMCMP << " face " << i;
        }
        for (const CPTCELL_T& cell : c.CELLS) EXPECT_TRUE(std::isfinite(cell.HIL(1)) && std::isfinite(cell.HIV(1)));
      }
      const GEN_T& gen = r.GEN;
      for (int32_t k = 1; k <= gen.DRV.size(); ++k) {
        EXPECT_TRUE(std::isfinite(gen.DRV(k)) && std::isfinite(gen.DRL(k))) << "row " << k;
        if (three) {
          EXPECT_TRUE(std::isfinite(gen.DRW(k))) << "row " << k;
        }
      }
      std::vector<const Fmat<double>*> systems{&gen.AOV, &gen.AOL, &gen.OD};
      if (three) systems.push_back(&gen.AOW);
      for (const Fmat<double>* m : systems)
        for (int32_t i = 1; i <= m->rows(); ++i)
          for (int32_t j = 1; j <= m->cols(); ++j) EXPECT_TRUE(std::isfinite((*m)(i, j))) << i << ", " << j;
      for (int32_t j = 1; j <= gen.BD.cols(); ++j) {
        EXPECT_TRUE(std::isfinite(gen.BD(bd_row::VLT_CUR, j))) << "row 18 of column " << j;
        EXPECT_TRUE(std::isfinite(gen.BD(bd_row::VVT_CUR, j))) << "row 19 of column " << j;
        if (three) {
          EXPECT_TRUE(std::isfinite(gen.BD(bd_row::VWT_CUR, j))) << "water row of column " << j;
        }
      }
      if (after_prep) after_prep(r);
    };
    ASSERT_EQ(call(services), 0);
    EXPECT_EQ(steps, 10);
    EXPECT_EQ(services.count("PREP1D"), 10);
    EXPECT_EQ(log.count_containing("THE STEP IS REPEATED"), 0);
    int nbranched = 0;
    for (const CPTEL_T& c : rec->CPT.CPTEL) {
      if (!branched(c)) continue;
      ++nbranched;
      EXPECT_TRUE(std::isfinite(c.BFL1()) && std::isfinite(c.BFV1()) && std::isfinite(c.BFL2()) &&
                  std::isfinite(c.BFV2()));
      if (three) {
        EXPECT_TRUE(std::isfinite(c.PHASE3->BFW1()) && std::isfinite(c.PHASE3->BFW2()));
      }
    }
    EXPECT_EQ(services.backflow_updates, 10 * nbranched);
  }

  int32_t call(NetworkServices& services) {
    return interface::RUN_CALL(loaded.network->pipeline.data(), instance, services, window);
  }

  host::LoadedNetwork loaded;
  test::MessageCapture log;
  test::ScriptedWindow window;
  std::function<void(INSTANCE_RECORD&)> before_prep, after_prep;
};

/// The state every fixture network starts from; three-phase runs carry oil and water.
NetworkFixture line(int32_t nphase) {
  NetworkFixture net(nphase);
  net.void_fraction = 0.4;
  net.oil_fraction = 0.3;
  net.vv = 2.0;
  net.vl = 0.5;
  net.vw = 0.4;
  return net;
}

TEST_F(NetworkSteps, ThreePhaseLineWithASteepSectionThroughTheRealFillStep) {
  NetworkFixture net = line(3);
  const int32_t f = net.fill(-8), a = net.pipe(10), b = net.pipe(10), k = net.brk();
  net.chain({f, a, b, k});
  // The second pipe climbs steeply over its middle cells.
  net.override(b, [](CPTEL_T& c) {
    for (int32_t i = 4; i <= 7; ++i) c.FACES(i).GRAV = 0.4;
  });
  double fill_mass = 0.0;
  after_prep = [&](INSTANCE_RECORD& r) { fill_mass += r.CPT.CPTEL(f).FMG() * r.GLB.DELT_PREV; };
  run_ten_steps(net, 3);
  EXPECT_NE(fill_mass, 0.0) << "the FILL delivers";
  EXPECT_EQ(rec->CPT.CPTEL(b).FACES(5).REGFLG(6), closure::FLAG_SET) << "the steep section is locked";
  EXPECT_EQ(log.count_containing(TEE_INIT_MESSAGE), 0);
}

/// FILL - PIPE - junction, its right and side ends each through a PIPE to a BREAK.
struct Branched {
  Branched(int32_t nphase, bool separ) : net(line(nphase)) {
    const int32_t f = net.fill(nphase == 3 ? -8 : -2);
    const int32_t a = net.pipe(4);
    j = separ ? net.separ() : net.tee();
    const int32_t b = net.pipe(4), c = net.pipe(4), k1 = net.brk(), k2 = net.brk();
    net.chain({f, a, j, b, k1});
    net.join(j, End::SIDE, c, End::LEFT);
    net.chain({c, k2});
  }
  NetworkFixture net;
  int32_t j = 0;
};

TEST_F(NetworkSteps, TeeAndSeparatorBetweenPipes) {
  for (const int32_t nphase : {2, 3}) {
    for (const bool separ : {false, true}) {
      SCOPED_TRACE(std::to_string(nphase) + " phases, " + (separ ? "SEPAR" : "TEE"));
      restart();
      Branched b(nphase, separ);
      run_ten_steps(b.net, nphase);
      EXPECT_EQ(log.count_containing(TEE_INIT_MESSAGE), 0);
    }
  }
}

TEST_F(NetworkSteps, SeparatorWithItsRightAndSideEndsOnBreaks) {
  for (const int32_t nphase : {2, 3}) {
    SCOPED_TRACE(std::to_string(nphase) + " phases");
    restart();
    NetworkFixture net = line(nphase);
    const int32_t f = net.fill(nphase == 3 ? -8 : -2), a = net.pipe(4), s = net.separ();
    const int32_t k1 = net.brk(), k2 = net.brk();
    net.chain({f, a, s, k1});
    net.join(s, End::SIDE, k2, End::LEFT);
    // The fixture's separator: one main cell and the side cell; face 2 the right end, face
    // 3 the side end. The ends on the BREAKs flow: the gas of the right end and the liquid
    // of the side end leave the vessel (a held end would keep the velocity it started at
    // rest with). They draw from the vessel, where the inlet's fluid is at rest: their
    // predictors do not follow the left junction's (taken along, the gas outlet of a vessel
    // filling with liquid followed a runaway inlet predictor).
    bool left_responds = true, right_gas_flows = false, side_liquid_flows = false;
    bool right_gas_follows_inlet = false, side_liquid_follows_inlet = false;
    after_prep = [&](INSTANCE_RECORD& r) {
      const CPTEL_T& c = r.CPT.CPTEL(s);
      const auto& st = c.FACES(1).STCOEF;
      left_responds = left_responds && std::any_of(st.begin(), st.end(), [](double x) { return x != 0.0; });
      right_gas_flows = right_gas_flows || c.FACES(2).VVT(1) != 0.0;
      side_liquid_flows = side_liquid_flows || c.FACES(3).VLT(1) != 0.0;
      right_gas_follows_inlet = right_gas_follows_inlet || c.FACES(2).STCOEF(1) != 0.0;
      side_liquid_follows_inlet = side_liquid_follows_inlet || c.FACES(3).STCOEF(4) != 0.0;
    };
    run_ten_steps(net, nphase);
    EXPECT_TRUE(left_responds) << "the left end, on a pipe, keeps its response to the junctions";
    EXPECT_TRUE(right_gas_flows) << "the gas end on a BREAK";
    EXPECT_TRUE(side_liquid_flows) << "the liquid end on a BREAK";
    EXPECT_FALSE(right_gas_follows_inlet) << "the gas end draws from the vessel at rest";
    EXPECT_FALSE(side_liquid_follows_inlet) << "the liquid end draws from the vessel at rest";
    EXPECT_EQ(log.count_containing(TEE_INIT_MESSAGE), 0);
  }
}

TEST_F(NetworkSteps, ValveClosingOnATimeSignal) {
  for (const int32_t nphase : {2, 3}) {
    SCOPED_TRACE(std::to_string(nphase) + " phases");
    restart();
    NetworkFixture net = line(nphase);
    const int32_t f = net.fill(nphase == 3 ? -8 : -2), a = net.pipe(4), v = net.valve(2, 2), b = net.pipe(4);
    const int32_t k = net.brk();
    net.chain({f, a, v, b, k});
    // Signal 1 is the problem time; the open-area fraction falls from 1 at 0.2 s to 0 at 0.8 s.
    net.signal_variable(1, 0, 0.0, 0.0);
    net.override(v, [](CPTEL_T& c) {
      c.IVTYPE() = 1;
      c.IVSIG = 1;
      c.NVLOTB = 3;
      const double rows[3][2] = {{0.0, 1.0}, {0.2, 1.0}, {0.8, 0.0}};
      for (int32_t i = 1; i <= 3; ++i) {
        c.VLOTB.X(i) = rows[i - 1][0];
        c.VLOTB.Y(i) = rows[i - 1][1];
      }
    });
    before_prep = [](INSTANCE_RECORD& r) {
      // The time signal's previous and current values, as the signal update leaves them.
      r.GEN.CNTL(15) = r.GEN.CNTL(16);
      r.GEN.CNTL(16) = r.GLB.TIMET;
    };
    std::vector<double> area;
    after_prep = [&](INSTANCE_RECORD& r) { area.push_back(r.CPT.CPTEL(v).FACES(2).FA); };
    run_ten_steps(net, nphase);
    ASSERT_EQ(area.size(), 10u);
    const double full = 0.25 * 3.1415926535898 * net.diameter * net.diameter;
    EXPECT_NEAR(area.front(), full, 1e-12 * full);
    EXPECT_LT(area.back(), 1e-6 * full) << "closed by the end of the window";
    for (std::size_t i = 1; i < area.size(); ++i) EXPECT_LE(area[i], area[i - 1]);
  }
}

TEST(NetworkFixtureBuild, TwoPhaseFillOfTypeMinus8HasNoWaterRecordToFill) {
  NetworkFixture net(2);
  const int32_t f = net.fill(-8), a = net.pipe(2), k = net.brk();
  net.chain({f, a, k});
  auto rec = std::make_unique<INSTANCE_RECORD>();
  net.build(*rec);
  EXPECT_EQ(rec->CPT.CPTEL(f).IFTYPE, -8);
  EXPECT_FALSE(rec->CPT.CPTEL(f).CELLS(1).PHASE3.allocated());
}

}  // namespace
}  // namespace vtd::prep
