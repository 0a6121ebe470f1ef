// The set-up pass of a host call: run files, banner, settings, network allocation.
#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>

#include "coupling/model_settings.h"
#include "engine.h"
#include "ppl.h"
#include "base/messages.h"
#include "interface/run_driver.h"
#include "platform/system.h"
#include "platform/units.h"
#include "status.h"

namespace vtd::interface {

namespace {

// Written into the banner as it stands, surrounding spaces included.
constexpr std::string_view VERSION = "  21.0.3  ";
// The loop runs from 0 through OPEN_RETRIES inclusive, so a busy file gets 1001 attempts with a 1
// ms sleep after each failure, roughly one second in all.
constexpr int32_t OPEN_RETRIES = 1000;


/// Opens a crash-dump unit, retrying while the file is busy. Returns the last I/O status.
int32_t open_dump_unit(int32_t unit, const std::string& path) {
  // The loop always runs at least once, so the value returned on failure is the status of the last
  // real open.
  int32_t ios = 0;
  for (int32_t attempt = 0; attempt <= OPEN_RETRIES; ++attempt) {
    ios = platform::units().open(unit, path, platform::Form::UNFORMATTED, platform::OpenStatus::UNKNOWN);
    if (ios == 0) return 0;
    platform::sleep_ms(1);
  }
  return ios;
}

// Logs the status right-aligned in 11 columns, then ends the host run and raises FILE_OPEN. The
// caller returns straight after.
void report_open_failure(RunCall& call, int32_t ios, const std::string& name) {
  std::string line = " ERROR " + detail::format_int(ios, 11) + " - failed to open intermediate files : " + name;
  MSGLOG_SINK(line, CLASS_MESSAGE, call.host_log, 80);
  PLEXIT(1, call.host_log);
  status::raise(status::FILE_OPEN);
}

/// A network identifier that cannot name the run files: the call ends before any file is
/// opened, rather than opening files under a name the host never wrote.
void refuse_network_id(RunCall& call, std::string_view id) {
  std::string shown;
  // Bytes below 0x20 and DEL become '?' so the message prints as one line. The cast to unsigned
  // char keeps bytes at 0x80 and above from reading as negative and being replaced.
  for (char c : id) shown.push_back(static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c);
  const std::string line = " ERROR - network id \"" + shown +
                           "\" cannot name the run files: it holds a path separator, \"..\" or a control character";
  // The length passed is the whole line's size, so the full id and reason reach the log.
  MSGLOG_SINK(line, CLASS_MESSAGE, call.host_log, line.size());
  PLEXIT(1, call.host_log);
  status::raise(status::FILE_OPEN);
}

}  // namespace

// Follows a chain of handles: array to UOH, UOH to model reference, and model reference to
// settings through refsolver with the coupling callback. A 0 result means no settings were found,
// and FILE_OPS stops on it.
intptr_t bind_model_settings(void* array) {
  intptr_t uoh = 0, model_ref = 0, settings = 0;
  PPLRETURNUOH(array, &uoh);
  UOHGETMODEL(&uoh, &model_ref);
  REF_CALLBACK_T callback = &coupling::REF_CALLBACK;
  refsolver(&model_ref, &settings, &callback);
  return settings;
}

void FILE_OPS(RunCall& call) {
  GLB_T& glb = call.glb();
  char id[6];
  PPLGETNETWORKID(call.array, id, sizeof id);
  // The view spans all six bytes of the buffer, with no stop at a terminator, so every byte the
  // host wrote is checked and used in the file names.
  const std::string_view network_id(id, sizeof id);
  if (!platform::network_id_names_files(network_id)) {
    refuse_network_id(call, network_id);
    return;
  }
  const RunFileNames files = make_run_file_names(network_id);
  // The trimmed directory is joined straight to each file name with no separator inserted.
  const std::string dir(glb.TEMPDIR.trimmed());

  // Names 3 and 4 of the run files go to the two dump units in that order. The first failure ends
  // the call, and the second unit is then not tried.
  const int32_t units[2] = {DUMP_UNIT_1, DUMP_UNIT_2};
  for (int s = 0; s < 2; ++s) {
    const std::string& name = files.names[3 + s];
    const int32_t ios = open_dump_unit(units[s], dir + std::string(trim_right(name)));
    if (ios != 0) {
      report_open_failure(call, ios, name);
      return;
    }
  }
  // The banner is written only after both dump units are open.
  WRITE_BANNER(VERSION, call.host_log);

  Fvec<int32_t> ncells;
  // A negative unit-operation count is clamped to an empty array before PPLCOUNTEACH fills one
  // cell count per unit operation.
  ncells.allocate(call.UNIT_OP_COUNT > 0 ? call.UNIT_OP_COUNT : 0);
  UnitCounts c;
  PPLCOUNTEACH(call.array, &c.pipes, &c.valves, &c.swages, &c.tees, &c.separators, &c.inlets, &c.outlets,
               ncells.data());
  MSGLOG_SINK("INPUT FROM CHM", CLASS_NOTE, call.host_log, 14);
  // ALLOCATE_NETWORK adds n.valves into NCOMP, so zeroing it here keeps valves out of NCOMP and
  // NJUN.
  c.valves = 0;  // this count never enters the sizes

  const intptr_t settings = bind_model_settings(call.array);
  if (settings == 0) {
    // Without the run settings there is nothing to build from.
    status::raise(status::MODEL_DEFINITION);
    WRITE_MESSAGE(SEVERITY_FATAL, "FILE_OPS: host model settings not found", 4, glb, "     ", 0);
    return;
  }
  // THREE_PHASE is 1 only when NPHASE is exactly 3. Any other phase count takes the two-phase
  // allocation.
  coupling::MODEL_GET_NPHASE(coupling::settings_at(settings), glb.NPHASE);
  glb.THREE_PHASE = glb.NPHASE == 3 ? 1 : 0;

  // When INPUT_DONE is nonzero the allocation is skipped, and CDSINP works on the storage already
  // in the record.
  if (glb.INPUT_DONE == 0) {
    ALLOCATE_NETWORK(call, c);
    if (status::failed()) return;
  }
  call.services.CDSINP(call);
  // Failing to free ncells is only a warning; the call still completes.
  if (ncells.deallocate() != 0) {
    status::raise(status::NCELLS_RELEASE);
    WRITE_MESSAGE(SEVERITY_WARNING, "FILE_OPS deallocation error", 3, glb, "ncells", 0);
  }
}

namespace {

/// One allocation of the network: allocates, or on failure stores the code and writes
/// the allocation message. A test can make the allocation that carries a code fail
/// (engine().FAULTS).
template <class Allocate>
bool network_alloc(RunCall& call, int32_t code, std::string_view name, Allocate&& allocate) {
  // When the fault hook names this code, allocate is never called and the failure path runs as if
  // it had failed. Otherwise any nonzero allocate result is a failure. The status is raised before
  // the message is written.
  const bool injected = engine().FAULTS.ALLOCATION == code;
  if (!injected && allocate() == 0) return true;
  status::raise(code);
  WRITE_MESSAGE(SEVERITY_FATAL, "allocation error", 3, call.glb(), name, 0);
  return false;
}

}  // namespace

void ALLOCATE_NETWORK(RunCall& call, const UnitCounts& n) {
  GLB_T& glb = call.glb();
  GEN_T& gen = call.gen();
  CPT_T& cpt = call.rec.CPT;

  // Inlets and outlets are the one-ended boundary components.
  const int32_t ends = n.inlets + n.outlets;  // boundary components
  glb.NCOMP = n.pipes + n.valves + n.tees + n.separators + ends;
  // Per-component tables of fixed size (the signal-variable skip list, the initial flow
  // sums) bound the number of components a network may have.
  if (glb.NCOMP < 0 || glb.NCOMP > GLB_COMPONENT_SLOTS) {
    status::raise(status::COMPONENT_COUNT);
    WRITE_MESSAGE(SEVERITY_FATAL, "component count error", 3, glb, "COMPONENTS", glb.NCOMP);
    return;
  }
  // The component array is allocated first, and the checked NCOMP gives its size.
  if (!network_alloc(call, status::alloc::COMPONENTS, "COMPONENTS", [&] { return cpt.CPTEL.allocate(glb.NCOMP); })) return;

  // Junctions: every end of a component meets one other end; pipes have two ends, tees
  // and separators three, boundaries one.
  glb.NJUN = (n.tees + n.separators - ends) / 2 + glb.NCOMP;
  glb.NNB = glb.NCOMP - ends;
  // Junctions not on a boundary are the unknowns: 5 - 3 = 2 in the example. The floor of 1 keeps
  // every N-sized array non-empty even when all junctions lie on boundaries.
  glb.NUNK = std::max(1, glb.NJUN - ends);
  // NJUN and NNB are clamped at 0 before they are used as sizes.
  const int32_t N = glb.NUNK, NJUN = std::max(0, glb.NJUN), NCOMP = glb.NCOMP, NNB = std::max(0, glb.NNB);

  // Each entry pairs the code used by the fault hook and the status with the name the message
  // shows. Items are allocated in list order, and the first failure returns with the earlier ones
  // still allocated; release_network_storage skips whatever is not allocated.
  struct Item {
    int32_t code;
    const char* name;
    std::function<int32_t()> allocate;
  };
  // AOL has one column more than its N rows, and OD has two rows per phase.
  const Item two_phase[] = {
      {status::alloc::JSEQ, "GEN%JSEQ", [&] { return gen.JSEQ.allocate(NJUN); }},
      {status::alloc::IJVS, "GEN%IJVS", [&] { return gen.IJVS.allocate(NJUN); }},
      {status::alloc::IDPCV, "GEN%IDPCV", [&] { return gen.IDPCV.allocate(NJUN); }},
      {status::alloc::VSI, "GEN%VSI", [&] { return gen.VSI.allocate(NJUN); }},
      {status::alloc::DRL, "GEN%DRL", [&] { return gen.DRL.allocate(N); }},
      {status::alloc::DRV, "GEN%DRV", [&] { return gen.DRV.allocate(N); }},
      {status::alloc::DVB, "GEN%DVB", [&] { return gen.DVB.allocate(N); }},
      {status::alloc::DREV, "GEN%DREV", [&] { return gen.DREV.allocate(N); }},
      {status::alloc::DREL, "GEN%DREL", [&] { return gen.DREL.allocate(N); }},
      {status::alloc::BD, "GEN%BD", [&] { return gen.BD.allocate(END_STATE_ROWS, NJUN); }},
      {status::alloc::ORDER, "GEN%ORDER", [&] { return gen.ORDER.allocate(NCOMP); }},
      {status::alloc::NBR, "GEN%NBR", [&] { return gen.NBR.allocate(NCOMP); }},
      {status::alloc::IJN, "GEN%IJN", [&] { return gen.IJN.allocate(2 * NCOMP); }},
      {status::alloc::IVCON, "GEN%IVCON", [&] { return gen.IVCON.allocate(NCOMP); }},
      {status::alloc::JUN, "GEN%JUN", [&] { return gen.JUN.allocate(4, 2 * NJUN); }},
      {status::alloc::IOU, "GEN%IOU", [&] { return gen.IOU.allocate(3, NNB); }},
      {status::alloc::OD, "GEN%OD", [&] { return gen.OD.allocate(2 * glb.NPHASE, N); }},
      {status::alloc::AOL, "GEN%AOL", [&] { return gen.AOL.allocate(N, N + 1); }},
      {status::alloc::AOV, "GEN%AOV", [&] { return gen.AOV.allocate(N, N); }},
      {status::alloc::AOU, "GEN%AOU", [&] { return gen.AOU.allocate(N, N); }},
  };
  for (const Item& item : two_phase)
    if (!network_alloc(call, item.code, item.name, item.allocate)) return;
  // Two-phase networks need nothing beyond this point.
  if (glb.THREE_PHASE == 0) return;

  const Item three_phase[] = {
      {status::alloc::LWW, "GEN%LWW", [&] { return gen.LWW.allocate(N); }},
      {status::alloc::DREW, "GEN%DREW", [&] { return gen.DREW.allocate(N); }},
      {status::alloc::DRW, "GEN%DRW", [&] { return gen.DRW.allocate(N); }},
      {status::alloc::AOW, "GEN%AOW", [&] { return gen.AOW.allocate(N, N); }},
      {status::alloc::GLB_PHASE3, "GLB%PHASE3", [&] { return glb.PHASE3.allocate(); }},
  };
  for (const Item& item : three_phase)
    if (!network_alloc(call, item.code, item.name, item.allocate)) return;
  // In a three-phase network every component record, and every element of the TAB_MAX_POINTS by
  // TAB_MAX_POINTS table grid, gets its own water record, whether or not it is used.
  for (CPTEL_T& c : cpt.CPTEL)
    if (!network_alloc(call, status::alloc::CPTEL_PHASE3, "CPTEL%PHASE3", [&] { return c.PHASE3.allocate(); })) return;
  for (int32_t ip = 1; ip <= TAB_MAX_POINTS; ++ip)
    for (int32_t it = 1; it <= TAB_MAX_POINTS; ++it)
      if (!network_alloc(call, status::alloc::TAB_PHASE3, "TAB%ELEMENT%PHASE3",
                         [&] { return call.rec.TAB.ELEMENT(it, ip).PHASE3.allocate(); }))
        return;
}

}  // namespace vtd::interface
