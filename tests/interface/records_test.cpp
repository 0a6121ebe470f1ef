// The default instance record, the run-control defaults, the one-based arrays, and the
// release of an instance's network storage.
#include <gtest/gtest.h>

#include <memory>

#include "fvec.h"
#include "instance.h"
#include "interface/boundary.h"
#include "interface/instance_store.h"
#include "platform/units.h"
#include "status.h"
#include "support/message_capture.h"
#include "vtd.h"

namespace vtd {
namespace {

// Every field is first moved away from its default, so each expectation below can tell a field
// that GLB_DEFAULTS resets from one it keeps; a field left at its default would pass either way.
TEST(Records, GlbDefaultsResetTheCallCountersOnly) {
  GLB_T g;
  g.TIMET = 300.0;
  g.MIN_DT = 0.01;
  g.NADINT = 20;
  g.DUMP_SLOT_STEP(1) = 40;
  g.DUMP_SLOT_STEP(2) = 60;
  g.END_TIME = 600.0;
  g.MAX_DT = 5.0;
  g.NSTEP = 17;
  g.OITNO = 4;
  g.RESTART_COUNT = 2;
  g.RESTART_REQUESTED = 1;
  g.RECOVERY_MODE = 1;
  g.BOTH_SLOTS_WRITTEN = 1;
  g.COURANT_RATE = 3.0;
  g.DPREL_ITER = 0.2;
  g.DTW_MAX = 7.0;
  // Some reset values are not zero (DELT 1e-14, NEXT_DUMP_SLOT 1, RECOVERY_CREDIT_USED 1,
  // ROUTINE_CODE 15), so zero-filling the record would fail these checks.
  GLB_DEFAULTS(g);
  EXPECT_EQ(g.DELT, 1e-14);
  EXPECT_EQ(g.NEXT_DUMP_SLOT, 1);
  EXPECT_EQ(g.RECOVERY_CREDIT_USED, 1);
  EXPECT_EQ(g.END_TIME, 0.0);
  EXPECT_EQ(g.MAX_DT, 0.0);
  EXPECT_EQ(g.ROUTINE_CODE, 15);
  EXPECT_EQ(g.ZERO_P_PROPS, 1);
  EXPECT_EQ(g.NSTEP, 0);
  EXPECT_EQ(g.OITNO, 0);
  EXPECT_EQ(g.RESTART_COUNT, 0);
  EXPECT_EQ(g.RESTART_REQUESTED, 0);
  EXPECT_EQ(g.RECOVERY_MODE, 0);
  EXPECT_EQ(g.BOTH_SLOTS_WRITTEN, 0);
  EXPECT_EQ(g.COURANT_RATE, 0.0);
  EXPECT_EQ(g.DPREL_ITER, 0.0);
  // Kept:
  EXPECT_EQ(g.TIMET, 300.0);
  EXPECT_EQ(g.MIN_DT, 0.01);
  EXPECT_EQ(g.NADINT, 20);
  EXPECT_EQ(g.DUMP_SLOT_STEP(1), 40);
  EXPECT_EQ(g.DUMP_SLOT_STEP(2), 60);
  EXPECT_EQ(g.DTW_MAX, 7.0) << "the water temperature change is not reset";
  // DPMAX_FRAC is never assigned here, so this holds only if 0.05 survives both construction and
  // GLB_DEFAULTS.
  EXPECT_EQ(g.DPMAX_FRAC, 0.05);
}

TEST(OneBasedArrays, IndexFromOneAndCheckOutsideInput) {
  Fvec<int32_t> v;
  EXPECT_FALSE(v.allocated());
  ASSERT_EQ(v.allocate(3), 0);
  v(1) = 10;
  v(3) = 30;
  // Index n sits at offset n - 1 of the raw buffer: v(1) is data()[0] and v(3) is data()[2].
  EXPECT_EQ(v.data()[0], 10);
  EXPECT_EQ(v.data()[2], 30);
  // at() checks both ends, so 0 and size + 1 throw while 1 to 3 are accepted.
  EXPECT_THROW(v.at(0), std::out_of_range);
  EXPECT_THROW(v.at(4), std::out_of_range);
  EXPECT_EQ(v.at(3), 30);
  // A negative size is refused with a nonzero code and leaves the vector unallocated, although it
  // held three elements before.
  EXPECT_NE(v.allocate(-1), 0);
  EXPECT_FALSE(v.allocated());

  // Element (i, j) sits at (j - 1) * ld + (i - 1) with ld equal to the row count 2: (2, 1) lands
  // at offset 1 and (1, 3) at offset 4.
  Fmat<double> m(2, 3);  // column-major, as LAPACK takes it
  m(2, 1) = 21;
  m(1, 3) = 13;
  EXPECT_EQ(m.data()[1], 21);
  EXPECT_EQ(m.data()[4], 13);
  EXPECT_EQ(m.column(3)[0], 13);
  EXPECT_EQ(m.ld(), 2);
  EXPECT_THROW(m.at(3, 1), std::out_of_range);
  EXPECT_THROW(m.at(1, 4), std::out_of_range);

  // Level 1 is v[0] and only levels 1 and 2 exist, so at(3) throws.
  Lev2<double> p;
  p(1) = 1e5;
  p(2) = 2e5;
  EXPECT_EQ(p.v[0], 1e5);
  EXPECT_THROW(p.at(3), std::out_of_range);
}

/// A three-phase instance with every kind of network storage allocated.
void build_three_phase(INSTANCE_RECORD& rec) {
  rec.GLB.THREE_PHASE = 1;
  rec.GLB.NCOMP = 2;
  ASSERT_EQ(rec.GLB.PHASE3.allocate(), 0);
  ASSERT_EQ(rec.GLB.IDARRAY.allocate(4), 0);
  ASSERT_EQ(rec.GLB.MWARRAY.allocate(4), 0);
  // Two table elements far apart get their own three-phase storage, so a release must reach past
  // the first element of the table to clear both.
  ASSERT_EQ(rec.TAB.ELEMENT(1, 1).PHASE3.allocate(), 0);
  ASSERT_EQ(rec.TAB.ELEMENT(40, 40).PHASE3.allocate(), 0);
  ASSERT_EQ(rec.CPT.CPTEL.allocate(2), 0);
  for (CPTEL_T& c : rec.CPT.CPTEL) {
    ASSERT_EQ(c.PHASE3.allocate(), 0);
    ASSERT_EQ(c.CELLS.allocate(3), 0);
    for (CPTCELL_T& cell : c.CELLS) {
      ASSERT_EQ(cell.PROP.allocate(23), 0);
      ASSERT_EQ(cell.STRCONC.allocate(4, 2), 0);
      ASSERT_EQ(cell.CONCWORK.allocate(4), 0);
      ASSERT_EQ(cell.PHASE3.allocate(), 0);
      ASSERT_EQ(cell.PHASE3->WATCONC.allocate(4, 2), 0);
    }
    ASSERT_EQ(c.FACES.allocate(4), 0);
    for (CPTFACE_T& f : c.FACES) ASSERT_EQ(f.PHASE3.allocate(), 0);
    ASSERT_EQ(c.NFF.allocate(4), 0);
  }
  GEN_T& g = rec.GEN;
  ASSERT_EQ(g.JSEQ.allocate(3), 0);
  ASSERT_EQ(g.BD.allocate(END_STATE_ROWS, 3), 0);
  ASSERT_EQ(g.JUN.allocate(4, 6), 0);
  ASSERT_EQ(g.AOU.allocate(2, 2), 0);
  ASSERT_EQ(g.AOW.allocate(2, 2), 0);
  ASSERT_EQ(g.LWW.allocate(2), 0);
}

// Both release modes must free the same arrays and stay silent.
TEST(NetworkRelease, ReleasesEveryArrayAndReportsNothing) {
  for (auto by : {interface::ReleaseBy::DEALLOCATE, interface::ReleaseBy::TEARDOWN}) {
    test::MessageCapture cap;
    auto rec = std::make_unique<INSTANCE_RECORD>();
    // The capture is bound before anything is built, so any message from the build or the release
    // lands in cap.lines.
    cap.bind(rec->GLB);
    build_three_phase(*rec);
    EXPECT_EQ(interface::release_network_storage(*rec, by), 0);
    EXPECT_FALSE(rec->GLB.PHASE3.allocated());
    EXPECT_FALSE(rec->GLB.IDARRAY.allocated());
    EXPECT_FALSE(rec->GLB.MWARRAY.allocated());
    EXPECT_FALSE(rec->TAB.ELEMENT(1, 1).PHASE3.allocated());
    EXPECT_FALSE(rec->TAB.ELEMENT(40, 40).PHASE3.allocated());
    EXPECT_FALSE(rec->CPT.CPTEL.allocated());
    EXPECT_FALSE(rec->GEN.JSEQ.allocated());
    EXPECT_FALSE(rec->GEN.BD.allocated());
    EXPECT_FALSE(rec->GEN.JUN.allocated());
    EXPECT_FALSE(rec->GEN.AOW.allocated());
    EXPECT_FALSE(rec->GEN.LWW.allocated());
    EXPECT_TRUE(cap.lines.empty());
    // A second release finds nothing to do.
    EXPECT_EQ(interface::release_network_storage(*rec, by), 0);
  }
}

// The cells carry mixed nested storage (PROP in cell 1, PHASE3 with WATMCONC in cell 2), and the
// component release must get through both kinds.
TEST(NetworkRelease, ComponentRecordReleasesCellsFacesAndFlags) {
  CPTEL_T c;
  ASSERT_EQ(c.CELLS.allocate(2), 0);
  ASSERT_EQ(c.CELLS(1).PROP.allocate(23), 0);
  ASSERT_EQ(c.CELLS(2).PHASE3.allocate(), 0);
  ASSERT_EQ(c.CELLS(2).PHASE3->WATMCONC.allocate(5, 2), 0);
  ASSERT_EQ(c.FACES.allocate(3), 0);
  ASSERT_EQ(c.NFF.allocate(3), 0);
  EXPECT_EQ(interface::DEALLOCATE_CPTEL(c), 0);
  EXPECT_FALSE(c.CELLS.allocated());
  EXPECT_FALSE(c.FACES.allocated());
  EXPECT_FALSE(c.NFF.allocated());
}

TEST(NetworkRelease, DeallocateOfAnInstanceThatNeverRanIsQuiet) {
  auto& store = interface::store();
  ASSERT_EQ(store.construct(), 0);
  int32_t n = 0;
  ASSERT_EQ(store.new_instance(n), 0);
  // The status starts at 99 so that the call visibly writes 0; the instance number comes back as
  // -1.
  int32_t s = 99;
  VTD_DEALLOCATE(&n, &s);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(n, -1);
  // The store is shared by every test in the process, so it is taken down before the next test
  // runs.
  store.destruct();
  EXPECT_FALSE(store.allocated());
}

// State is planted in each part (store, status code, fault record, module pointer, unit table) so
// that the single reset is seen to clear all of them.
TEST(EngineState, ResetGivesTheStateOfAFreshProcess) {
  ASSERT_EQ(interface::store().construct(), 0);
  int32_t n = 0;
  ASSERT_EQ(interface::store().new_instance(n), 0);
  status::raise(status::EKM_INPUT);
  engine().FAULTS.ALLOCATION = status::alloc::JUN;
  GLB_T glb;
  engine().MODULE_POINTERS.GLB = &glb;
  ASSERT_EQ(platform::units().open(77, "/dev/null", platform::Form::FORMATTED, platform::OpenStatus::OLD), 0);

  engine().reset();
  EXPECT_FALSE(interface::store().allocated());
  EXPECT_EQ(interface::store().last_number(), -1);
  EXPECT_EQ(status::code(), 0);
  EXPECT_EQ(engine().FAULTS.ALLOCATION, 0);
  EXPECT_EQ(engine().MODULE_POINTERS.GLB, nullptr);
  EXPECT_FALSE(platform::units().connected(77)) << "the unit table went with the platform part";
}

// The flag is set by hand to stand for a call still running; each entry point must then answer -1
// without touching the store.
TEST(CallGate, SecondCallWhileOneRunsIsRefused) {
  std::atomic<bool>& busy = engine().CALL_ACTIVE;
  busy = true;
  int32_t n = 0, s = 0;
  VTD_NEW(&n, &s);
  EXPECT_EQ(s, -1);
  EXPECT_EQ(n, -1);
  VTD_CONSTRUCTOR(&s);
  EXPECT_EQ(s, -1);
  // The flag is cleared again, or every later call in the process would be refused.
  busy = false;
  EXPECT_FALSE(interface::store().allocated()) << "the refused constructor built nothing";
}

TEST(CallGate, ExceptionsDoNotCrossTheBoundary) {
  // guarded returns its fallback 47 when the body throws, and clears CALL_ACTIVE even on that
  // path.
  const int32_t r = interface::guarded(-1, 47, []() -> int32_t { throw std::runtime_error("boom"); });
  EXPECT_EQ(r, 47);
  EXPECT_FALSE(engine().CALL_ACTIVE);
}

}  // namespace
}  // namespace vtd
