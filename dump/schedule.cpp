#include "dump/schedule.h"

#include <algorithm>

#include "base/messages.h"
#include "base/utilities.h"
#include "dump/reader.h"
#include "platform/units.h"

namespace vtd::dump {

namespace {

bool valid_slot(int32_t slot) { return slot == 1 || slot == 2; }
int32_t unit_of(int32_t slot) { return SLOT_UNIT[slot - 1]; }
int32_t other_slot(int32_t slot) { return slot == 2 ? 1 : 2; }

void message(int32_t severity, std::string_view text, int32_t width, const INSTANCE_RECORD& rec) {
  const interface::CurrentComponent cc = interface::current_component(rec.CPT, rec.GLB.NCOMP);
  interface::WRITE_MESSAGE(severity, text, width, rec.GLB, cc.type, cc.number);
}

/// The first component without a dump form, 0 when every one has one.
int32_t first_without_dump_form(const INSTANCE_RECORD& rec) {
  if (!rec.CPT.CPTEL.allocated()) return 0;
  const int32_t n = std::min(rec.GLB.NCOMP, rec.CPT.CPTEL.size());
  for (int32_t k = 1; k <= n; ++k)
    if (!has_dump_form(rec.CPT.CPTEL(k))) return k;
  return 0;
}

/// Severity of the restart's fatal messages (the run ends with them).
constexpr int32_t RESTART_FATAL = 4;

void restart_failed(INSTANCE_RECORD& rec, RestartReport& report, std::string_view text) {
  report.STATE_TRACE_HOOK();
  report.EKM_WRITE_STATE();
  message(RESTART_FATAL, text, 5, rec);
}

}  // namespace

void CRSHDP(DumpIO& io, DUMP_DATASETS_T& datasets, INSTANCE_RECORD& rec, bool& no_dump_form) {
  GLB_T& glb = rec.GLB;
  if (glb.NADINT <= 0 || no_dump_form) return;
  // Half a dump can restart nothing, and a fatal message here would delete the slots
  // in the middle of the run: such a network simply runs without dumps.
  if (const int32_t k = first_without_dump_form(rec); k != 0) {
    no_dump_form = true;
    const CPTEL_T& comp = rec.CPT.CPTEL(k);
    interface::WRITE_MESSAGE(interface::SEVERITY_WARNING, TYPE_NOT_DUMPED, 3, glb, comp.CTYPE.view(), comp.NUMCMP);
    return;
  }

  const int32_t slot = glb.NEXT_DUMP_SLOT;
  if (!valid_slot(slot) ||
      io.DATASET_INIT(datasets(slot), DUMP_DATASET_NAME, unit_of(slot), 0, DIRECTION_OUTPUT) != 0) {
    message(interface::SEVERITY_FATAL, CRSHDP_FAILURE_TEXT, 4, rec);
    return;
  }
  // Until the dump is complete the slot holds nothing a restart could use. A unit that
  // a fatal message has closed takes no dump at all.
  glb.DUMP_SLOT_STEP(slot) = 0;
  if (!platform::units().connected(unit_of(slot))) return;
  const bool complete = io.DUMP(datasets(slot), rec);
  platform::units().rewind(unit_of(slot));
  if (!complete) return;
  glb.DUMP_SLOT_STEP(slot) = glb.NSTEP;
  if (slot == 2) {
    glb.NEXT_DUMP_SLOT = 1;
    glb.BOTH_SLOTS_WRITTEN = 1;
  } else {
    glb.NEXT_DUMP_SLOT = 2;
  }
}

bool RDAUTO(DumpIO& io, DUMP_DATASETS_T& datasets, INSTANCE_RECORD& rec, RestartReport& report) {
  GLB_T& glb = rec.GLB;
  const double failed_delt = glb.DELT;
  const int32_t slot = glb.CHOSEN_DUMP_SLOT;
  if (!valid_slot(slot) ||
      io.DATASET_INIT(datasets(slot), DUMP_DATASET_NAME, unit_of(slot), 0, DIRECTION_INPUT) != 0) {
    restart_failed(rec, report, RDAUTO_ACCESS_TEXT);
    restart_failed(rec, report, RDAUTO_READ_TEXT);
    return false;
  }

  // The readers rebuild the junction table from its first row.
  const int32_t njunrow = rec.HOST_OPTIONS.NJUNROW;
  rec.HOST_OPTIONS.NJUNROW = 1;
  bool failed = false;
  int32_t dump_step = 0;
  double dump_time = 0.0;
  io.RDDUMP(datasets(slot), rec, DUMP_FORMAT_LEVEL, failed, dump_step, dump_time);
  if (failed) {
    rec.HOST_OPTIONS.NJUNROW = njunrow;
    restart_failed(rec, report, RDAUTO_READ_TEXT);
    return false;
  }

  // A restart within a recovery keeps the ceiling its first restart saved.
  if (glb.RECOVERY_MODE == 0) glb.SAVED_MAX_DT = glb.MAX_DT;
  // The next dump must not overwrite the one just restored.
  if (glb.NEXT_DUMP_SLOT == slot) glb.NEXT_DUMP_SLOT = other_slot(slot);
  platform::units().rewind(unit_of(slot));
  // Recovery starts one interval after the point of failure, not after the dump.
  const double interval = rec.OUTPUT_SCHEDULE(output_row::RECOVERY_INTERVAL);
  glb.RECOVERY_STEP = interval;
  glb.NEXT_RECOVERY_TIME = glb.TIMET + interval;
  glb.RECOVERY_MODE = 1;
  glb.TIMET = dump_time;
  glb.TIMET_LAST = dump_time;
  glb.NSTEP = dump_step;
  glb.DELT = std::max(glb.MIN_DT, failed_delt * glb.ARFRCT);
  glb.MAX_DT = glb.DELT;
  glb.RESTART_COUNT += 1;
  glb.RECOVERY_CREDIT_USED = 0;
  return true;
}

}  // namespace vtd::dump
