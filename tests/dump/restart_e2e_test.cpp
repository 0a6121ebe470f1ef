// Crash dumps and the automatic restart on the real path: FILL - P1(10) - P2(10) - BREAK
// at a fixed 1 s step (the smallest step is the largest, so a rejected update cannot be
// cut and must restart from a dump), a recovery interval of 5 s. A test-only injector
// rejects the update of the steps from 30 s into the window; the run goes back to the
// dump of the window's first step.
//
// The horizontal line first settles for 400 s in one window: only a line in steady
// forward flow has at the failure the flow directions and face flags it had at the dump
// (the dump does not carry them), and only then can the restarted run end bit for bit
// as the uninterrupted one. The sloshing line shows what remains when they differ.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "dump/pack.h"
#include "dump/writer.h"
#include "support/failure_injector.h"
#include "support/real_run.h"

namespace vtd::dump {
namespace {

using interface::RunCall;
using interface::StepState;
using test::FailureInjector;
using test::LineOptions;
using test::RealRun;
using test::Routine;
using test::StateValue;

constexpr double SETTLE = 400.0;
constexpr double END_TIME = SETTLE + 40.0;
constexpr double REJECT_FROM = SETTLE + 30.0;
/// The sloshing line runs one window from rest at 0 s: dumps at steps 1 and 21.
constexpr double SLOSH_END = 40.0;
constexpr double SLOSH_REJECT_FROM = 30.0;

/// The restart fixtures' settings: 1 s steps, converged to a relative pressure change of
/// 2e-9 (the outer iteration gains about one decade per iteration here, and the first
/// step of the line ends its ten iterations at 1.7e-9).
nlohmann::json restart_settings() {
  return {{"min_dt", 1.0},      {"max_dt", 1.0},          {"conv_crit", 2e-9}, {"max_its", 10},
          {"sim_mode", 1},      {"recovery_interval", 5.0}, {"phase_change", 3}, {"ienergy", 1}};
}

/// Horizontal, the inlet giving about what the line starts carrying; steady after the
/// first window.
LineOptions steady_line() {
  LineOptions s;
  s.id = "RSTRT1";
  s.windows = {SETTLE, END_TIME};
  s.settings = restart_settings();
  s.mass_flow = 9.3;
  return s;
}

/// Closed at both ends and bent (up, then down), started with the fluid moving: the
/// liquid runs back and forth, so flow directions and face flags change during the run.
LineOptions sloshing_line() {
  LineOptions s;
  s.id = "RSLOSH";
  s.closed = true;
  s.windows = {SLOSH_END};
  s.settings = restart_settings();
  s.settings["conv_crit"] = 1e-6;  // the first step from rest does not reach 1e-9 in ten iterations
  s.sine = {0.05, -0.05};
  s.initial["gas_holdup"] = 0.7;
  s.initial["gas_velocity"] = 3.0;
  s.initial["oil_velocity"] = 1.5;
  return s;
}

/// The fields the dump carries for every pipe-like component, through the dump's own
/// table of cell and face records.
std::vector<double> dumped_fields(INSTANCE_RECORD& rec) {
  std::vector<double> out;
  const bool three = rec.GLB.THREE_PHASE != 0;
  for (int32_t n = 1; n <= rec.GLB.NCOMP; ++n) {
    CPTEL_T& c = rec.CPT.CPTEL(n);
    if (!(c.CTYPE == "PIPE") && !(c.CTYPE == "TEE")) continue;
    for (const PipeRecord& r : pipe_records()) {
      if (r.water && !three) continue;
      const int32_t rows = extent_rows(r.extent, c.NWALL);
      if (r.cell != nullptr)
        for (int32_t i = 1; i <= c.NCELL; ++i)
          for (int32_t k = 1; k <= rows; ++k) out.push_back(r.cell(c.CELLS(i), k));
      if (r.face != nullptr)
        for (int32_t i = 1; i <= c.NCELL + 1; ++i)
          for (int32_t k = 1; k <= rows; ++k) out.push_back(r.face(c.FACES(i), k));
    }
  }
  return out;
}

/// The run-scalar record: the second of a dump, after the file header.
constexpr std::size_t EKMP_RECORD = 1;
constexpr std::size_t COURANT_RATE_OLD_WORD = 6;

/// The real items of one record (after its kind and count).
std::vector<double> record_words(const std::vector<char>& record) {
  int32_t head[2] = {0, 0};
  if (record.size() < sizeof head) return {};
  std::memcpy(head, record.data(), sizeof head);
  const std::size_t n = std::min<std::size_t>(head[1] < 0 ? 0 : head[1], (record.size() - sizeof head) / 8);
  std::vector<double> out(n);
  if (n > 0) std::memcpy(out.data(), record.data() + sizeof head, n * sizeof(double));
  return out;
}

/// FILL and BREAK words that only the component initialisation sets.
bool initialisation_word(const std::string& where) {
  if (where.find(" FILL ") == std::string::npos && where.find(" BREAK ") == std::string::npos) return false;
  for (const char* name : {" ALPST", " VL(1)", " VV(1)"})
    if (where.ends_with(name)) return true;
  return false;
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](double x, double y) {
           return std::memcmp(&x, &y, sizeof x) == 0;
         });
}

/// What an uninterrupted run of a line leaves, and what its steps show.
struct Reference {
  int32_t code = -1;
  std::vector<StateValue> final_fields;
  std::map<int, std::vector<StateValue>> flags_at;   ///< face flags after the step ending at t [s]
  std::vector<std::vector<StateValue>> after_step;   ///< fields after every accepted step
};

Reference uninterrupted(const LineOptions& options, bool keep_steps) {
  Reference ref;
  RealRun run(test::line_description(options));
  EXPECT_EQ(run.error(), "");
  if (!run.error().empty()) return ref;
  run.services.hook(Routine::POST).after = [&ref, keep_steps](RunCall& call, StepState*) {
    const GLB_T& g = call.glb();
    if (g.OITNO != OITNO_UPDATE || call.POST_FAILED != 0) return;
    ref.flags_at[static_cast<int>(std::lround(g.TIMET + g.DELT))] = test::face_flags(call.rec);
    if (keep_steps) ref.after_step.push_back(test::cell_and_face_fields(call.rec));
  };
  ref.code = run.run_all();
  if (ref.code != 0)  // what the engine said, for the failure's report
    for (const test::CapturedLine& l : run.messages.lines) std::printf("%s\n", l.text.c_str());
  ref.final_fields = test::cell_and_face_fields(run.record());
  EXPECT_TRUE(run.written_outside().empty());
  return ref;
}

/// Files a finished call may leave in the run directory: the property tables only.
void expect_only_tables(const RealRun& run) {
  for (const std::string& f : run.run_directory_files())
    EXPECT_TRUE(f.size() > 4 && (f.ends_with(".TAB") || f.ends_with(".TWB"))) << f << " left in the run directory";
  EXPECT_TRUE(run.written_outside().empty()) << run.written_outside().front();
}

TEST(RestartEndToEnd, OneFailureRestartsFromTheDumpAndEndsAsTheUninterruptedRun) {
  const LineOptions options = steady_line();
  const Reference ref = uninterrupted(options, false);
  ASSERT_EQ(ref.code, 0);
  // The condition for a bitwise equal end: the state the dump does not carry (donors,
  // face flags) is at the point of failure what it was at the dump.
  const int dump_time = static_cast<int>(SETTLE) + 1, failure_time = static_cast<int>(REJECT_FROM);
  ASSERT_TRUE(ref.flags_at.count(dump_time) && ref.flags_at.count(failure_time));
  ASSERT_EQ(test::first_bitwise_difference(ref.flags_at.at(dump_time), ref.flags_at.at(failure_time)), "");

  RealRun run(test::line_description(options));
  ASSERT_EQ(run.error(), "");
  FailureInjector injector(run, REJECT_FROM, /*one_shot=*/true);
  std::vector<double> at_dump_1, after_reload;
  run.services.hook(Routine::RDAUTO).after = [&, previous = run.services.hook(Routine::RDAUTO).after](
                                                 RunCall& call, StepState* step) {
    previous(call, step);
    after_reload = dumped_fields(call.rec);
  };
  run.services.hook(Routine::CRSHDP).before = [&, previous = run.services.hook(Routine::CRSHDP).before](
                                                  RunCall& call, StepState* step) {
    if (call.glb().TIMET > SETTLE && at_dump_1.empty()) at_dump_1 = dumped_fields(call.rec);
    return previous(call, step);
  };

  EXPECT_EQ(run.run_all(), 0);
  EXPECT_EQ(injector.rejected, 1);
  EXPECT_EQ(run.services.calls(Routine::RDAUTO), 1);
  ASSERT_EQ(injector.restored.size(), 1u);
  EXPECT_EQ(run.count_messages("Maximum timestep increased to"), 1);
  EXPECT_EQ(run.record().GLB.TIMET, END_TIME);
  EXPECT_EQ(run.record().GLB.RESTART_COUNT, 0) << "the recovery gave the restart back";

  // The window's dumps (one every 100 steps): at its step 1 into slot 1; after the
  // restart from slot 1, at step 1 again into slot 2, the state just restored.
  std::vector<test::DumpTaken> dumps;
  for (const test::DumpTaken& d : injector.dumps)
    if (d.time > SETTLE) dumps.push_back(d);
  ASSERT_EQ(dumps.size(), 2u);
  for (std::size_t k = 0; k < 2; ++k) {
    EXPECT_EQ(dumps[k].slot, k == 0 ? 1 : 2) << k;
    EXPECT_EQ(dumps[k].nstep, 1) << k;
    EXPECT_EQ(dumps[k].time, SETTLE + 1.0) << k;
    EXPECT_TRUE(dumps[k].complete) << k;
    EXPECT_FALSE(dumps[k].bytes.empty()) << k;
  }
  // Slot 1 reloads bit for bit: every field the dump carries is what it was when written.
  ASSERT_FALSE(at_dump_1.empty());
  EXPECT_TRUE(same_bits(after_reload, at_dump_1));
  // The dump written right after the restart is the restored one, record for record.
  // All but one word: the Courant rate of the step before (EKMP word 6). The dump is
  // taken after the step was chosen, which moved the rate into that word and cleared the
  // rate itself; the restart restores both and chooses the step again, which moves the
  // cleared rate in. It only enters the Courant limit's trend, not binding here.
  const std::vector<std::vector<char>> restored = test::dump_records(dumps[0].bytes);
  const std::vector<std::vector<char>> rewritten = test::dump_records(dumps[1].bytes);
  ASSERT_EQ(rewritten.size(), restored.size());
  ASSERT_GT(restored.size(), 1u);
  for (std::size_t k = 0; k < restored.size(); ++k) {
    if (k == EKMP_RECORD) continue;
    EXPECT_TRUE(rewritten[k] == restored[k]) << "record " << k;
  }
  const std::vector<double> ekmp_restored = record_words(restored[EKMP_RECORD]);
  const std::vector<double> ekmp_rewritten = record_words(rewritten[EKMP_RECORD]);
  ASSERT_EQ(ekmp_restored.size(), static_cast<std::size_t>(EKMP_WORDS));
  ASSERT_EQ(ekmp_rewritten.size(), ekmp_restored.size());
  for (std::size_t w = 1; w <= ekmp_restored.size(); ++w) {
    if (w == COURANT_RATE_OLD_WORD) continue;
    EXPECT_TRUE(same_bits({ekmp_rewritten[w - 1]}, {ekmp_restored[w - 1]})) << "EKMP word " << w;
  }
  EXPECT_EQ(ekmp_rewritten[COURANT_RATE_OLD_WORD - 1], 0.0);


  // Every cell and face field ends as in the uninterrupted run.
  // The boundary components differ only in words no step reads or writes, which the
  // restart run of their initialisation sets again from the restored state: the
  // step-start void fraction of FILL and BREAK and the old-level velocities of the BREAK.
  const std::vector<StateValue> end = test::cell_and_face_fields(run.record());
  ASSERT_EQ(end.size(), ref.final_fields.size());
  int compared = 0;
  for (std::size_t k = 0; k < end.size(); ++k) {
    ASSERT_EQ(end[k].where, ref.final_fields[k].where);
    if (initialisation_word(end[k].where)) continue;
    ++compared;
    EXPECT_TRUE(same_bits({end[k].value}, {ref.final_fields[k].value}))
        << end[k].where << ": " << end[k].value << " against " << ref.final_fields[k].value;
  }
  EXPECT_GT(compared, 2000);

  expect_only_tables(run);
}

TEST(RestartEndToEnd, PersistentFailureEndsAfterTheAllowedRestarts) {
  RealRun run(test::line_description(steady_line()));
  ASSERT_EQ(run.error(), "");
  FailureInjector injector(run, REJECT_FROM, /*one_shot=*/false);
  EXPECT_EQ(run.run_all(), 18);
  const int32_t maxauto = run.record().GLB.MAXAUTO;
  EXPECT_EQ(maxauto, 3);
  EXPECT_EQ(run.services.calls(Routine::RDAUTO), maxauto);
  EXPECT_EQ(static_cast<int32_t>(injector.restored.size()), maxauto);
  EXPECT_EQ(injector.rejected, maxauto + 1);
  EXPECT_EQ(run.count_messages("*** MAXIMUM NUMBER OF CRASH DUMPS EXCEDED ***"), 1);
  // The end of the run names a unit of the line, by the name the network gives it.
  EXPECT_EQ(run.count_messages("     UNIT=P1") + run.count_messages("     UNIT=P2"), 1);
  expect_only_tables(run);
}

TEST(RestartEndToEnd, NoDumpInAShortWindowEndsWith18) {
  // Eight steps: too few for a dump interval, so there is nothing to go back to.
  LineOptions options = steady_line();
  options.id = "RSHORT";
  options.windows = {8.0};
  RealRun run(test::line_description(options));
  ASSERT_EQ(run.error(), "");
  FailureInjector injector(run, 5.0, /*one_shot=*/false);
  EXPECT_EQ(run.run_all(), 18);
  EXPECT_EQ(run.record().GLB.NADINT, 0);
  EXPECT_EQ(run.services.calls(Routine::CRSHDP), 0);
  EXPECT_EQ(run.services.calls(Routine::RDAUTO), 0);
  EXPECT_EQ(injector.rejected, 1);
  EXPECT_EQ(run.count_messages("*** NO CRASH DUMP AVAILABLE ***"), 1);
  expect_only_tables(run);
}

TEST(RestartEndToEnd, TruncatedDumpEndsTheCallWith99AndLeavesTheInstanceAlone) {
  // One window of 40 s from the start: dumps at steps 1 and 21, the restart goes back to
  // step 1, whose file was cut in half right after it was written.
  LineOptions options = steady_line();
  options.id = "RTRUNC";
  options.windows = {SLOSH_END};
  RealRun run(test::line_description(options));
  ASSERT_EQ(run.error(), "");
  FailureInjector injector(run, SLOSH_REJECT_FROM, /*one_shot=*/false);
  run.services.hook(Routine::CRSHDP).after = [&, previous = run.services.hook(Routine::CRSHDP).after](
                                                 RunCall& call, StepState* step) {
    previous(call, step);
    const test::DumpTaken& d = injector.dumps.back();
    if (d.slot == 1) std::filesystem::resize_file(injector.slot_file(1), d.bytes.size() / 2);
  };
  std::vector<StateValue> before_reload, after_reload;
  double time_before = 0.0;
  int32_t step_before = 0;
  run.services.hook(Routine::RDAUTO).before = [&](RunCall& call, StepState*) {
    before_reload = test::cell_and_face_fields(call.rec);
    time_before = call.glb().TIMET;
    step_before = call.glb().NSTEP;
    return true;
  };
  run.services.hook(Routine::RDAUTO).after = [&](RunCall& call, StepState*) {
    after_reload = test::cell_and_face_fields(call.rec);
    EXPECT_EQ(call.glb().TIMET, time_before);
    EXPECT_EQ(call.glb().NSTEP, step_before);
    EXPECT_EQ(call.glb().RESTART_COUNT, 0);
  };

  EXPECT_EQ(run.run_all(), 99);
  EXPECT_EQ(run.services.calls(Routine::RDAUTO), 1);
  EXPECT_FALSE(run.services.rdauto_result);
  EXPECT_EQ(run.count_messages("*RDAUTO* Failure to read crash dump file"), 1);
  ASSERT_FALSE(before_reload.empty());
  EXPECT_EQ(test::first_bitwise_difference(after_reload, before_reload), "");
  EXPECT_EQ(time_before, SLOSH_REJECT_FROM);
  // The state listing of the run for the user, beside the tables; no dump file.
  int listings = 0;
  for (const std::string& f : run.run_directory_files()) {
    if (f.ends_with(".ekm")) {
      ++listings;
      continue;
    }
    EXPECT_TRUE(f.ends_with(".TAB")) << f << " left in the run directory";
  }
  EXPECT_EQ(listings, 1);
  EXPECT_TRUE(run.written_outside().empty());
}

/// A three-phase pipe of one 3 km cell with a valve on its right end, the valve's far end
/// an inlet of 3.6 kg/s, an outlet at 45 bar on the pipe's left end; a gas condensate
/// with water, no wall friction, equilibrium phase change. Its final pass once found a
/// pressure that was not positive at 6.08 s; the steps were cut to the smallest and the
/// automatic restart refused the dump the run had just written (99): the inlet behind
/// the valve had never entered the solution order, and the reader found the order's
/// place for it empty.
nlohmann::json valve_fed_line() {
  return nlohmann::json::parse(R"({
    "network_id": "RVALVE", "phases": 3,
    "fluid": {"components": [
      {"name": "N2", "id": 1, "molar_mass": 28.014, "fraction": 0.0076},
      {"name": "CO2", "id": 2, "molar_mass": 44.01, "fraction": 0.019},
      {"name": "C1", "id": 3, "molar_mass": 16.043, "fraction": 0.822},
      {"name": "C2", "id": 4, "molar_mass": 30.07, "fraction": 0.0522},
      {"name": "C3", "id": 5, "molar_mass": 44.097, "fraction": 0.0228},
      {"name": "IC4", "id": 6, "molar_mass": 58.123, "fraction": 0.0048},
      {"name": "NC4", "id": 7, "molar_mass": 58.123, "fraction": 0.0067},
      {"name": "IC5", "id": 8, "molar_mass": 72.15, "fraction": 0.0028},
      {"name": "NC5", "id": 9, "molar_mass": 72.15, "fraction": 0.0028},
      {"name": "NC6", "id": 10, "molar_mass": 86.177, "fraction": 0.0028},
      {"name": "NC7", "id": 11, "molar_mass": 100.204, "fraction": 0.0024},
      {"name": "NC8", "id": 12, "molar_mass": 114.231, "fraction": 0.0019},
      {"name": "NC9", "id": 13, "molar_mass": 128.258, "fraction": 0.001},
      {"name": "NC10", "id": 14, "molar_mass": 142.285, "fraction": 0.0008},
      {"name": "C20+", "id": 15, "molar_mass": 282.553, "fraction": 0.0007},
      {"name": "H2O", "id": 16, "molar_mass": 18.015, "fraction": 0.0497}]},
    "settings": {"friction_flag": 0, "phase_change": 1},
    "windows": [30.0],
    "initial": {"pressure": 5.0e6, "temperature": 313.15, "gas_holdup": 1.0, "water_holdup": 0.0,
                "gas_velocity": 1.75, "oil_velocity": 0.42, "water_velocity": 0.42,
                "gas_density": 41.5, "oil_density": 646.0, "water_density": 994.0},
    "units": [{"name": "P1", "type": "Pipe", "cells": 1, "length": 3000.0, "diameter": 0.3},
              {"name": "V1", "type": "Valve", "diameter": 0.085}],
    "connections": [["P1.right", "V1.left"]],
    "boundaries": [
      {"at": "P1.left", "kind": "outlet", "schedule": [{"pressure": 4.5e6, "temperature": 309.15,
        "gas_holdup": 0.5, "water_holdup": 0.02, "gas_density": 37.6, "oil_density": 649.0, "water_density": 995.0}]},
      {"at": "V1.right", "kind": "inlet", "schedule": [{"pressure": 5.0e6, "temperature": 313.15,
        "gas_holdup": 0.98, "water_holdup": 0.02, "gas_velocity": 0.8, "oil_velocity": 0.28, "water_velocity": 0.28,
        "gas_density": 41.5, "oil_density": 646.0, "water_density": 994.0, "mass_flow": 3.6}]}]
  })");
}

TEST(RestartEndToEnd, ValveFedLineReadsBackItsOwnDumpAndRunsToTheEnd) {
  // The failure as it came: from 6.08 s every attempt fails until the step is at its
  // smallest; the restart goes back to a dump of this window.
  constexpr double FAILURE_FROM = 6.08;
  RealRun run(valve_fed_line());
  ASSERT_EQ(run.error(), "");
  FailureInjector injector(run, FAILURE_FROM, /*one_shot=*/true);
  const int32_t code = run.run_all();
  if (code != 0)
    for (const test::CapturedLine& l : run.messages.lines) std::printf("%s\n", l.text.c_str());
  EXPECT_EQ(code, 0);
  EXPECT_GE(injector.rejected, 1);
  EXPECT_EQ(run.count_messages("CANNOT REDUCE TIME STEP FURTHER"), 1);
  EXPECT_EQ(run.services.calls(Routine::RDAUTO), 1);
  EXPECT_TRUE(run.services.rdauto_result) << "the reader took back the dump the run wrote";
  EXPECT_EQ(run.count_messages("Failure to read crash dump file"), 0);
  ASSERT_EQ(injector.restored.size(), 1u);
  ASSERT_FALSE(injector.dumps.empty());
  EXPECT_TRUE(injector.dumps.front().complete);
  EXPECT_LT(injector.dumps.front().time, FAILURE_FROM);
  EXPECT_EQ(run.record().GLB.TIMET, 30.0);
  // Every component of the network, the inlet behind the valve too, has its place in the
  // solution order the reader walks.
  const INSTANCE_RECORD& rec = run.record();
  std::vector<int32_t> order(rec.GEN.ORDER.begin(), rec.GEN.ORDER.end());
  std::sort(order.begin(), order.end());
  std::vector<int32_t> all(static_cast<std::size_t>(rec.GLB.NCOMP));
  for (int32_t k = 1; k <= rec.GLB.NCOMP; ++k) all[static_cast<std::size_t>(k - 1)] = k;
  EXPECT_EQ(order, all);
  expect_only_tables(run);
}

TEST(RestartEndToEnd, SloshingLineEndsWithinAStepsChange) {
  const LineOptions options = sloshing_line();
  const Reference ref = uninterrupted(options, true);
  ASSERT_EQ(ref.code, 0);
  ASSERT_FALSE(ref.after_step.empty());

  RealRun run(test::line_description(options));
  ASSERT_EQ(run.error(), "");
  FailureInjector injector(run, SLOSH_REJECT_FROM, /*one_shot=*/true);
  ASSERT_EQ(run.run_all(), 0);
  ASSERT_EQ(injector.restored.size(), 1u);
  const std::vector<StateValue> end = test::cell_and_face_fields(run.record());
  ASSERT_EQ(end.size(), ref.final_fields.size());

  // Here the state the dump does not carry differs between the dump (1 s) and the
  // failure (30 s): the flow has turned at some faces.
  const int flag_changes = test::count_bitwise_differences(ref.flags_at.at(1), ref.flags_at.at(30));
  EXPECT_GT(flag_changes, 0);
  std::printf("sloshing line: %d of %zu face flag words differ between 1 s and 30 s\n", flag_changes,
              ref.flags_at.at(1).size());

  // The first step after the restart starts from the dump's fields with the failure's
  // donors and flags: it may differ from the uninterrupted step by at most what a step
  // changes, and a stable scheme does not amplify that over the steps that follow. So
  // each pipe field ends within the largest change one step of the uninterrupted run
  // made to it (measured: three to four orders of magnitude within).
  struct Field {
    const char* name;
    double step_change = 0.0;
    double end_difference = 0.0;
  };
  Field fields[] = {{" P(2)"}, {" ALP(2)"}, {" TV(2)"}, {" TL(2)"}, {" VV(2)"}, {" VL(2)"}};
  for (std::size_t k = 0; k < end.size(); ++k) {
    const std::string& w = end[k].where;
    if (w.find(" PIPE ") == std::string::npos) continue;
    for (Field& f : fields) {
      if (!w.ends_with(f.name)) continue;
      for (std::size_t s = 1; s < ref.after_step.size(); ++s)
        f.step_change = std::max(f.step_change, std::abs(ref.after_step[s][k].value - ref.after_step[s - 1][k].value));
      f.end_difference = std::max(f.end_difference, std::abs(end[k].value - ref.final_fields[k].value));
    }
  }
  for (const Field& f : fields) {
    std::printf("  %-7s largest step change %11.4e   end difference %11.4e\n", f.name, f.step_change,
                f.end_difference);
    EXPECT_GT(f.step_change, 0.0) << f.name;
    EXPECT_LE(f.end_difference, f.step_change) << f.name;
  }
  expect_only_tables(run);
}

}  // namespace
}  // namespace vtd::dump
