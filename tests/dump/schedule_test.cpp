// The dump schedule's slot bookkeeping and the restart from a dump, with a scripted dump
// writer and reader.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "dump/schedule.h"
#include "instance.h"
#include "platform/units.h"
#include "scripted_dump_io.h"
#include "support/message_capture.h"

namespace vtd::dump {
namespace {

// Direction values that the scripted DATASET_INIT records in inits. Comparing an entry with {unit,
// OUTPUT} tells a dump setup from a restart read setup.
constexpr int32_t INPUT = 0, OUTPUT = 1;  // data-set directions

// Counts the restart hooks it receives: hooks for STATE_TRACE_HOOK and listings for
// EKM_WRITE_STATE. The restart tests check both counts after RDAUTO succeeds or fails.
struct Report final : RestartReport {
  void STATE_TRACE_HOOK() override { ++hooks; }
  void EKM_WRITE_STATE() override { ++listings; }
  int hooks = 0;
  int listings = 0;
};

// Every test starts from a new instance record. Each slot unit is opened onto a file in a
// temporary directory of its own, the dump interval is 20 steps, slot 1 is next, and there are two
// components, PIPE and BREAK.
struct Schedule : ::testing::Test {
  Schedule() : rec(std::make_unique<INSTANCE_RECORD>()) {
    char tmpl[] = "/tmp/vtd-schedule-XXXXXX";
    // mkdtemp writes the created name into tmpl in place, so dir takes that name. A failure is
    // only reported and the test goes on.
    EXPECT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    // Each slot unit starts out open. ClosedUnitTakesNoDump closes one of them to show that a dump
    // needs its unit connected.
    for (int32_t unit : SLOT_UNIT)
      EXPECT_EQ(platform::units().open(unit, dir + "/slot" + std::to_string(unit), platform::Form::UNFORMATTED,
                                       platform::OpenStatus::UNKNOWN),
                0);
    // The capture collects the messages into cap.lines, which several tests expect to stay empty.
    cap.bind(glb());
    // The tests call at steps 1, 21 and 41, which are 20 apart, and the test table expects each of
    // those calls to write a dump.
    glb().NADINT = 20;
    // Slot 1 goes to unit 26 and slot 2 to unit 27, as the expectations show.
    glb().NEXT_DUMP_SLOT = 1;
    glb().MAXAUTO = 3;
    glb().ARFRCT = 0.5;
    glb().NCOMP = 2;
    // Two component records to match NCOMP. ComponentWithoutDumpFormMeansNoDumpsInTheCall retypes
    // the second one.
    EXPECT_EQ(rec->CPT.CPTEL.allocate(2), 0);
    rec->CPT.CPTEL(1).CTYPE.assign("PIPE ");
    rec->CPT.CPTEL(2).CTYPE.assign("BREAK");
  }
  // delete_file removes each slot file before the directory itself is removed.
  ~Schedule() override {
    for (int32_t unit : SLOT_UNIT) platform::units().close(unit, /*delete_file=*/true);
    std::filesystem::remove_all(dir);
  }
  GLB_T& glb() { return rec->GLB; }
  // Sets both the current and the last time, because the scripted DUMP records TIMET_LAST.
  // no_dump_form is passed in and read back after the call.
  void dump_at(int32_t nstep, double timet) {
    glb().NSTEP = nstep;
    glb().TIMET = glb().TIMET_LAST = timet;
    CRSHDP(io, datasets, *rec, no_dump_form);
  }

  std::string dir;
  test::MessageCapture cap;
  std::unique_ptr<INSTANCE_RECORD> rec;
  test::ScriptedDumpIO io;
  DUMP_DATASETS_T datasets;
  bool no_dump_form = false;
  Report report;
};

TEST_F(Schedule, DumpsAlternateBetweenTheSlots) {
  struct Expect {
    int32_t nstep, unit, slot1, slot2, next, both;
  };
  // Step 1 goes to unit 26, slot 1 holds step 1 and slot 2 is next. Step 21 goes to unit 27, slot
  // 2 holds 21, the rotation returns to 1 and both slots are now written. Step 41 overwrites slot
  // 1 with 41 while slot 2 keeps 21.
  const Expect steps[] = {
      {1, 26, 1, 0, 2, 0},
      {21, 27, 1, 21, 1, 1},
      {41, 26, 41, 21, 2, 1},
  };
  for (const Expect& e : steps) {
    dump_at(e.nstep, 0.1 * e.nstep);
    EXPECT_EQ(io.inits.back(), (std::pair<int32_t, int32_t>{e.unit, OUTPUT})) << e.nstep;
    // datasets is indexed by slot, which is unit minus 25. Element 2 of a descriptor is the unit
    // set by the scripted DATASET_INIT.
    EXPECT_EQ(datasets(e.unit - 25)(2), e.unit) << "each slot keeps its own descriptor";
    EXPECT_EQ(glb().DUMP_SLOT_STEP(1), e.slot1) << e.nstep;
    EXPECT_EQ(glb().DUMP_SLOT_STEP(2), e.slot2) << e.nstep;
    EXPECT_EQ(glb().NEXT_DUMP_SLOT, e.next) << e.nstep;
    EXPECT_EQ(glb().BOTH_SLOTS_WRITTEN, e.both) << e.nstep;
  }
  EXPECT_EQ(io.written.size(), 3u);
  EXPECT_TRUE(cap.lines.empty());
}

TEST_F(Schedule, NoIntervalNoDump) {
  // Zero and negative intervals both turn dumping off. No dataset is set up and the slot
  // bookkeeping does not move.
  for (int32_t nadint : {0, -10}) {
    glb().NADINT = nadint;
    dump_at(1, 0.1);
  }
  EXPECT_TRUE(io.inits.empty());
  EXPECT_EQ(glb().NEXT_DUMP_SLOT, 1);
  EXPECT_EQ(glb().DUMP_SLOT_STEP(1), 0);
}

TEST_F(Schedule, IncompleteDumpLeavesItsSlotUnusableAndTheRotationAsItWas) {
  dump_at(1, 0.1);
  io.outcomes = {false};
  // The failed dump clears slot 2's step and leaves NEXT_DUMP_SLOT on 2, so the retry at step 41
  // writes slot 2 again.
  dump_at(21, 2.1);  // slot 2 fails
  EXPECT_EQ(glb().DUMP_SLOT_STEP(2), 0);
  EXPECT_EQ(glb().NEXT_DUMP_SLOT, 2);
  EXPECT_EQ(glb().BOTH_SLOTS_WRITTEN, 0);
  dump_at(41, 4.1);  // slot 2 again, now complete
  EXPECT_EQ(glb().DUMP_SLOT_STEP(2), 41);
  EXPECT_EQ(glb().NEXT_DUMP_SLOT, 1);
  io.outcomes = {false};
  dump_at(61, 6.1);  // slot 1 held the dump of step 1: written over, now unusable
  EXPECT_EQ(glb().DUMP_SLOT_STEP(1), 0);
  EXPECT_EQ(glb().NEXT_DUMP_SLOT, 1);
}

TEST_F(Schedule, ClosedUnitTakesNoDump) {
  dump_at(1, 0.1);
  dump_at(21, 2.1);
  platform::units().close(26, /*delete_file=*/true);  // as a fatal message leaves it
  // With unit 26 closed, this call never reaches DUMP, so written stays at two entries. Slot 1's
  // step is cleared and the rotation stays on 1.
  dump_at(41, 4.1);
  EXPECT_EQ(io.written.size(), 2u);
  EXPECT_EQ(glb().DUMP_SLOT_STEP(1), 0) << "the file of its dump is gone";
  EXPECT_EQ(glb().DUMP_SLOT_STEP(2), 21);
  EXPECT_EQ(glb().NEXT_DUMP_SLOT, 1);
}

TEST_F(Schedule, ComponentWithoutDumpFormMeansNoDumpsInTheCall) {
  rec->CPT.CPTEL(2).CTYPE.assign("SEPAR");
  rec->CPT.CPTEL(2).NUMCMP = 7;
  // The three calls leave one warning between them, and no_dump_form stays set afterwards.
  for (int32_t n : {1, 21, 41}) dump_at(n, 0.1 * n);
  EXPECT_TRUE(io.inits.empty()) << "not half a dump";
  EXPECT_TRUE(no_dump_form);
  EXPECT_EQ(cap.count_containing(TYPE_NOT_DUMPED.data()), 1) << "one warning in the call";
  EXPECT_EQ(cap.count_containing("SEPAR"), 1) << "naming the component";
  EXPECT_EQ(cap.count_containing("PLEXIT"), 0) << "a warning: the dump files stay";
  EXPECT_EQ(glb().NEXT_DUMP_SLOT, 1);
  EXPECT_EQ(glb().DUMP_SLOT_STEP(1), 0);
}

TEST_F(Schedule, SlotThatCannotBeSetUpChangesNothing) {
  glb().NEXT_DUMP_SLOT = 2;
  // The scripted DATASET_INIT returns 1 for unit 27, so the dump for slot 2 cannot be set up.
  io.refuse_unit = 27;
  dump_at(21, 2.1);
  EXPECT_EQ(cap.count_containing(CRSHDP_FAILURE_TEXT.data()), 1);
  EXPECT_TRUE(io.written.empty());
  EXPECT_EQ(glb().NEXT_DUMP_SLOT, 2);
  glb().NEXT_DUMP_SLOT = 3;  // never made by the schedule: refused before any descriptor is touched
  dump_at(21, 2.1);
  EXPECT_EQ(cap.count_containing(CRSHDP_FAILURE_TEXT.data()), 2);
  // Only the first attempt reached DATASET_INIT. Slot 3 was refused before it.
  EXPECT_EQ(io.inits.size(), 1u);
}

struct Restart : Schedule {
  /// Dumps at steps 1 (0.1 s, slot 1) and 21 (100 s, slot 2), then a failure at step 50,
  /// 180 s, with a step of 0.4 s; slot 2 (the older) is chosen.
  void fail_at_step_50() {
    dump_at(1, 0.1);
    glb().DELT = 0.3;
    dump_at(21, 100.0);
    glb().NSTEP = 50;
    glb().TIMET = glb().TIMET_LAST = 180.0;
    glb().DELT = 0.4;
    glb().MIN_DT = 0.01;
    glb().MAX_DT = 2.0;
    // Recovery interval in seconds: with the failure at 180 s, the next recovery time expected is
    // 180 + 50 = 230.
    rec->OUTPUT_SCHEDULE(output_row::RECOVERY_INTERVAL) = 50.0;
    // Set to 9 so the tests can see that the reader is handed 1 and that a failed read puts 9
    // back.
    rec->HOST_OPTIONS.NJUNROW = 9;
    glb().CHOSEN_DUMP_SLOT = 2;
    glb().DUMP_SLOT_STEP(1) = 0;  // what the restart control does to the other slot
    glb().NEXT_DUMP_SLOT = 2;
  }
};

TEST_F(Restart, OlderDumpComesBackWithACutStep) {
  fail_at_step_50();
  glb().NEXT_DUMP_SLOT = 2;
  ASSERT_TRUE(RDAUTO(io, datasets, *rec, report));
  EXPECT_EQ(io.inits.back(), (std::pair<int32_t, int32_t>{27, INPUT}));
  EXPECT_EQ(io.reads.back(), (std::pair<int32_t, int32_t>{27, 1})) << "the reader rebuilds the junction table from row 1";
  EXPECT_EQ(io.levels.back(), 3) << "the format level of this engine's dumps";
  // Step and both times come from the slot-2 snapshot: step 21 at 100 s.
  EXPECT_EQ(glb().NSTEP, 21);
  EXPECT_EQ(glb().TIMET, 100.0);
  EXPECT_EQ(glb().TIMET_LAST, 100.0);
  EXPECT_EQ(glb().NEXT_RECOVERY_TIME, 230.0) << "one interval after the failure, not after the dump";
  EXPECT_EQ(glb().RECOVERY_STEP, 50.0);
  EXPECT_EQ(glb().RECOVERY_MODE, 1);
  // The failed step of 0.4 is halved to 0.2, not the 0.3 stored in the dump. MAX_DT is capped to
  // the same value, and SAVED_MAX_DT keeps the earlier ceiling of 2.0.
  EXPECT_EQ(glb().DELT, 0.2) << "half the failed step, not the dump's step";
  EXPECT_EQ(glb().MAX_DT, 0.2);
  EXPECT_EQ(glb().SAVED_MAX_DT, 2.0);
  EXPECT_EQ(glb().RESTART_COUNT, 1);
  EXPECT_EQ(glb().RECOVERY_CREDIT_USED, 0);
  EXPECT_EQ(glb().NEXT_DUMP_SLOT, 1) << "the next dump goes into the other slot";
  EXPECT_EQ(report.listings, 0);
  EXPECT_TRUE(cap.lines.empty());
}

TEST_F(Restart, StepCutNeverBelowTheMinimum) {
  fail_at_step_50();
  glb().DELT = 0.015;
  ASSERT_TRUE(RDAUTO(io, datasets, *rec, report));
  // 0.015 / 2 = 0.0075, which is below MIN_DT 0.01, so both DELT and MAX_DT are raised to 0.01.
  EXPECT_EQ(glb().DELT, 0.01);
  EXPECT_EQ(glb().MAX_DT, 0.01);
}

TEST_F(Restart, CeilingIsSavedByTheFirstRestartOfARecovery) {
  fail_at_step_50();
  ASSERT_TRUE(RDAUTO(io, datasets, *rec, report));
  EXPECT_EQ(glb().SAVED_MAX_DT, 2.0);
  // A second failure during the recovery.
  glb().CHOSEN_DUMP_SLOT = 2;
  glb().DELT = 0.1;
  ASSERT_TRUE(RDAUTO(io, datasets, *rec, report));
  EXPECT_EQ(glb().SAVED_MAX_DT, 2.0) << "kept from the first restart";
  // The second restart halves 0.1 to 0.05. RECOVERY_MODE is still set, so SAVED_MAX_DT does not
  // take the cut ceiling of 0.2 left by the first restart.
  EXPECT_EQ(glb().MAX_DT, 0.05);
  EXPECT_EQ(glb().RESTART_COUNT, 2);
  // The recovery ended: the next restart saves the largest step of the moment.
  glb().RECOVERY_MODE = 0;
  glb().MAX_DT = 1.5;
  ASSERT_TRUE(RDAUTO(io, datasets, *rec, report));
  EXPECT_EQ(glb().SAVED_MAX_DT, 1.5);
}

TEST_F(Restart, UnreadableDumpChangesNothingAndLeavesAListing) {
  fail_at_step_50();
  io.read_fails = true;
  // A full copy of the globals, so every restart field can be compared after the failed read.
  const GLB_T before = glb();
  EXPECT_FALSE(RDAUTO(io, datasets, *rec, report));
  // The failed read leaves one listing and one trace hook call, and reports only the read text.
  EXPECT_EQ(report.listings, 1);
  EXPECT_EQ(report.hooks, 1);
  EXPECT_EQ(cap.count_containing(RDAUTO_READ_TEXT.data()), 1);
  EXPECT_EQ(cap.count_containing(RDAUTO_ACCESS_TEXT.data()), 0);
  EXPECT_EQ(rec->HOST_OPTIONS.NJUNROW, 9);
  const GLB_T& g = glb();
  EXPECT_EQ(g.TIMET, before.TIMET);
  EXPECT_EQ(g.TIMET_LAST, before.TIMET_LAST);
  EXPECT_EQ(g.NSTEP, before.NSTEP);
  EXPECT_EQ(g.DELT, before.DELT);
  EXPECT_EQ(g.MAX_DT, before.MAX_DT);
  EXPECT_EQ(g.SAVED_MAX_DT, before.SAVED_MAX_DT);
  EXPECT_EQ(g.RESTART_COUNT, before.RESTART_COUNT);
  EXPECT_EQ(g.RECOVERY_MODE, before.RECOVERY_MODE);
  EXPECT_EQ(g.RECOVERY_CREDIT_USED, before.RECOVERY_CREDIT_USED);
  EXPECT_EQ(g.NEXT_RECOVERY_TIME, before.NEXT_RECOVERY_TIME);
  EXPECT_EQ(g.RECOVERY_STEP, before.RECOVERY_STEP);
  EXPECT_EQ(g.NEXT_DUMP_SLOT, before.NEXT_DUMP_SLOT);
  EXPECT_EQ(g.DUMP_SLOT_STEP(1), before.DUMP_SLOT_STEP(1));
  EXPECT_EQ(g.DUMP_SLOT_STEP(2), before.DUMP_SLOT_STEP(2));
  EXPECT_EQ(g.BOTH_SLOTS_WRITTEN, before.BOTH_SLOTS_WRITTEN);
}

TEST_F(Restart, SlotThatCannotBeSetUpIsReportedTwice) {
  fail_at_step_50();
  io.refuse_unit = 27;
  // The scripted DATASET_INIT refuses unit 27, so the reader never runs. The failure is reported
  // as both an access failure and a read failure.
  EXPECT_FALSE(RDAUTO(io, datasets, *rec, report));
  EXPECT_TRUE(io.reads.empty());
  EXPECT_EQ(cap.count_containing(RDAUTO_ACCESS_TEXT.data()), 1);
  EXPECT_EQ(cap.count_containing(RDAUTO_READ_TEXT.data()), 1);
  EXPECT_EQ(report.listings, 2) << "the access failure and the read failure each leave one";
  glb().CHOSEN_DUMP_SLOT = 0;  // never chosen by the restart control: no descriptor is touched
  EXPECT_FALSE(RDAUTO(io, datasets, *rec, report));
  // Three setups in all: the two fixture dumps plus the refused one. Slot 0 was turned down before
  // DATASET_INIT.
  EXPECT_EQ(io.inits.size(), 3u);
}

}  // namespace
}  // namespace vtd::dump
