// Whole host calls in which the network builder is the fixture builder, the FILL and
// BREAK initialisers are scripted and the component initialisation is the real one:
// FILL - PIPE(5) - PIPE(5) - BREAK in two and three phases.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/call_instance.h"
#include "components/icomp.h"
#include "end_state.h"
#include "host/fixture.h"
#include "interface/instance_store.h"
#include "interface/run_driver.h"
#include "status.h"
#include "support/fixture_run.h"
#include "support/message_capture.h"
#include "support/network_fixture.h"
#include "support/scripted_call.h"
#include "support/scripted_initialisers.h"

namespace vtd::components {
namespace {

/// A host call with the fixture as network builder and the real component initialisation
/// over scripted FILL and BREAK initialisers; the rest of the call stays scripted.
class InitServices final : public test::FixtureServices {
 public:
  // Routes the call's initialisers to the scripted set held in this object, so FILL and BREAK
  // calls are recorded rather than computed; prep and update are set off.
  InitServices(const test::NetworkFixture& net, int32_t nphase) : FixtureServices(net, nphase) {
    inits = &scripted;
    real_prep = false;
    update = Update::NONE;
  }
  // Records each initialiser call by name; the tests count and clear these records.
  test::ScriptedInitialisers scripted;
};

/// Every number of the pipes' cells and faces that the initialisation gives a value, in
/// one list, for finiteness and bitwise comparison.
std::vector<double> pipe_state(const INSTANCE_RECORD& rec) {
  // Gathers the values in a fixed order, so two snapshots of the same network can be compared
  // element by element.
  std::vector<double> v;
  for (const CPTEL_T& c : rec.CPT.CPTEL) {
    // Only pipes are gathered; the scripted FILL and BREAK are not checked.
    if (!(c.CTYPE == "PIPE")) continue;
    for (const CPTCELL_T& cell : c.CELLS) {
      for (const Lev2<double>* p : {&cell.ALP, &cell.AREL, &cell.AREV, &cell.ARL, &cell.ARV, &cell.UL, &cell.UV,
                                    &cell.HIL, &cell.HIV, &cell.HLV, &cell.P, &cell.ROL, &cell.ROV, &cell.TL, &cell.TV})
        v.insert(v.end(), {(*p)(1), (*p)(2)});
      v.insert(v.end(), {cell.ALPST, cell.THKL, cell.CPL, cell.CPV, cell.THKV, cell.DX, cell.GAM, cell.GAMT, cell.HOL,
                         cell.HOL2, cell.ML, cell.MLO, cell.RHS, cell.ROM, cell.SIG, cell.TOL, cell.TOL2, cell.DP,
                         cell.XL, cell.VISL, cell.VISV, cell.VOL, cell.WA});
      v.insert(v.end(), cell.RMID.begin(), cell.RMID.end());
      v.insert(v.end(), cell.RWN.begin(), cell.RWN.end());
      v.insert(v.end(), cell.TWO.begin(), cell.TWO.end());
      v.insert(v.end(), cell.TWN.begin(), cell.TWN.end());
      // Cells and faces without the three-phase block add only the common fields, so the list is
      // shorter in two-phase runs.
      if (!cell.PHASE3.allocated()) continue;
      const CPTCELL_PHASE3_T& w = *cell.PHASE3;
      for (const Lev2<double>* p : {&w.OILALP, &w.AREW, &w.ARW, &w.TWAT, &w.ROWAT, &w.UWAT})
        v.insert(v.end(), {(*p)(1), (*p)(2)});
      v.insert(v.end(), {w.OILALPST, w.THKWAT, w.VISWAT, w.CPWAT, w.WCT, w.WCTST});
    }
    for (const CPTFACE_T& f : c.FACES) {
      for (const Lev2<double>* p : {&f.VL, &f.VLT, &f.VM, &f.VV, &f.VVT}) v.insert(v.end(), {(*p)(1), (*p)(2)});
      v.insert(v.end(), {f.DVLDP, f.DVVDP, f.FA, f.FAC, f.HD, f.VVST, f.VLST, f.CIF(1), f.CIF(2), f.CIFN(1), f.CIFN(2)});
      // Flag words are widened to double so the whole state fits one list.
      for (int32_t k = 1; k <= CPTFACE_T::FLAG_WORDS; ++k) v.push_back(f.FFLAG(k));
      if (!f.PHASE3.allocated()) continue;
      const CPTFACE_PHASE3_T& w = *f.PHASE3;
      v.insert(v.end(), {w.VW(1), w.VW(2), w.VWT(1), w.VWT(2), w.VWST, w.WFAUX(1), w.WFAUX(2), w.DVWDP});
      v.insert(v.end(), w.WMOM.begin(), w.WMOM.end());
    }
    v.insert(v.end(), c.CREAL.begin(), c.CREAL.end());
    v.insert(v.end(), c.CFLUX.begin(), c.CFLUX.end());
  }
  return v;
}

// Each test opens a call instance, loads the base host description with a 0.1 to 0.5 step window
// ending at 1.0, and lays out FILL, A, B, BREAK.
class HostCallInit : public ::testing::TestWithParam<int32_t>, public vtd::test::CallInstance {
 protected:
  void SetUp() override {
    open_instance();
    window.min_dt = 0.1;
    window.max_dt = 0.5;
    window.end_time = 1.0;
    loaded = host::test::load(host::test::base_description());
    log.attach(*loaded.network);
    host::apply_window(loaded, 0.0, 1.0);

    // The FILL code is -8 in three-phase runs and -2 otherwise, as in the geometry test.
    fill = net.fill(GetParam() == 3 ? -8 : -2);
    brk = net.brk();
    a = net.pipe(5);
    b = net.pipe(5);
    // Joins each component's right end to the next one's left end, in the order given.
    net.chain({fill, a, b, brk});
  }
  void TearDown() override {
    close_instance();
  }
  // Runs one whole host call over the loaded pipeline and returns its status.
  int32_t call(InitServices& services) {
    return interface::RUN_CALL(loaded.network->pipeline.data(), instance, services, window);
  }

  host::LoadedNetwork loaded;
  test::MessageCapture log;
  test::ScriptedWindow window;
  test::NetworkFixture net{GetParam()};
  int32_t fill = 0, brk = 0, a = 0, b = 0;
};

// A first call initialises the network and checks each pipe's mass. A second call must call only
// the scripted FILL and BREAK again and leave the junction tables and pipe state byte for byte the
// same.
TEST_P(HostCallInit, InitialisesTheNetworkAndALaterCallChangesNothing) {
  InitServices services(net, GetParam());
  ASSERT_EQ(call(services), 0);
  // The services log, per call, whether initialisation was already done before it; the first call
  // finds it not done.
  ASSERT_EQ(services.icomp_done_before, std::vector<bool>{false});

  for (const double x : pipe_state(*rec)) ASSERT_TRUE(std::isfinite(x));
  for (const int32_t n : {a, b}) {
    const CPTEL_T& c = rec->CPT.CPTEL(n);
    double mass = 0.0;
    // Three-phase runs count the water at its own density.
    for (const CPTCELL_T& cell : c.CELLS) {
      if (GetParam() == 3) {
        // In three-phase runs, water takes whatever the gas and oil fractions leave.
        const double oil = cell.PHASE3->OILALP(2), water = 1.0 - cell.ALP(2) - oil;
        mass += (cell.ALP(2) * cell.ROV(2) + oil * cell.ROL(2) + water * cell.PHASE3->ROWAT(2)) * cell.VOL;
      } else {
        mass += ((1.0 - cell.ALP(2)) * cell.ROL(2) + cell.ALP(2) * cell.ROV(2)) * cell.VOL;
      }
    }
    EXPECT_DOUBLE_EQ(c.CREAL(creal::CMASS), mass) << "component " << n;
    EXPECT_GT(mass, 0.0);
  }
  // The shared column is the later pipe's.
  const END_STATE shared = end_state_column(rec->GEN, rec->CPT.CPTEL(b).JCOL(1));
  // a's right end and b's left end share one column, and b, the later pipe, owns it.
  EXPECT_EQ(shared(bd_row::OWNER), b);
  EXPECT_EQ(rec->CPT.CPTEL(a).JCOL(2), rec->CPT.CPTEL(b).JCOL(1));
  // The one junction between the two pipes is the system's only one.
  EXPECT_EQ(rec->GEN.SYSNJ(1), 1);
  EXPECT_EQ(services.scripted.count("IFILL"), 2);
  EXPECT_EQ(services.scripted.count("IBRK"), 2);

  // A copy taken before the second call, so its tables can be compared afterwards.
  const GEN_T gen = rec->GEN;
  const std::vector<double> state = pipe_state(*rec);
  // Clears the log, so the next count holds only the second call's initialiser calls.
  services.scripted.calls.clear();
  ASSERT_EQ(call(services), 0);
  EXPECT_EQ(services.icomp_done_before, (std::vector<bool>{false, true}));
  EXPECT_EQ(services.scripted.calls.size(), 4u) << "FILL and BREAK in both passes, nothing else";
  // Compares raw bytes, so even a change in a NaN payload or the sign of a zero counts as a
  // difference.
  auto same = [](const auto& x, const auto& y) {
    return x.size() == y.size() && std::memcmp(x.data(), y.data(), sizeof(*x.data()) * x.size()) == 0;
  };
  EXPECT_TRUE(same(rec->GEN.JSEQ, gen.JSEQ));
  EXPECT_TRUE(same(rec->GEN.VSI, gen.VSI));
  EXPECT_TRUE(same(rec->GEN.SYSNJ, gen.SYSNJ));
  // Compares IOU's three rows of 32-bit words across all its columns.
  EXPECT_EQ(std::memcmp(rec->GEN.IOU.data(), gen.IOU.data(), sizeof(int32_t) * 3 * gen.IOU.cols()), 0);
  const std::vector<double> after = pipe_state(*rec);
  ASSERT_EQ(after.size(), state.size());
  EXPECT_EQ(std::memcmp(after.data(), state.data(), sizeof(double) * state.size()), 0) << "cells bitwise unchanged";
}

// The first property evaluation fails, which ends the call with HANDLER_FAILURE and releases the
// network. The next call must start again from scratch and succeed.
TEST_P(HostCallInit, PropertyFailureEndsTheCallAndTheNextCallRebuilds) {
  InitServices services(net, GetParam());
  services.props.fail_at_call = 1;
  EXPECT_EQ(call(services), status::HANDLER_FAILURE);
  EXPECT_FALSE(rec->CPT.CPTEL.allocated()) << "the network is released after a failed set-up";
  EXPECT_EQ(rec->GLB.INPUT_DONE, 0);
  ASSERT_EQ(call(services), 0);
  // Neither call found the network already initialised, because the failed one released it.
  EXPECT_EQ(services.icomp_done_before, (std::vector<bool>{false, false}));
  EXPECT_GT(rec->CPT.CPTEL(a).CREAL(creal::CMASS), 0.0);
}

INSTANTIATE_TEST_SUITE_P(Phases, HostCallInit, ::testing::Values(2, 3),
                         [](const ::testing::TestParamInfo<int32_t>& i) { return i.param == 2 ? "TwoPhase" : "ThreePhase"; });

}  // namespace
}  // namespace vtd::components
