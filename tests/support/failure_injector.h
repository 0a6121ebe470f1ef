// A test-only failure on the real path: the new-time update of every step that starts at
// or after a given time is rejected (as the update rejects a step it cannot accept), so
// that the time-step control, unable to cut a step already at its smallest, restarts
// from a crash dump. Every dump is kept as the call wrote it, with the instance's state
// at that moment, and the state right after every successful reload.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/run_file_names.h"
#include "support/real_run.h"

namespace vtd::test {

/// One crash dump, as the call wrote it.
struct DumpTaken {
  int32_t slot = 0;
  int32_t nstep = 0;      ///< accepted steps when it was taken
  double time = 0.0;      ///< problem time when it was taken [s]
  bool complete = false;  ///< the slot was stamped: a restart may use it
  std::vector<char> bytes;        ///< the dump file right after it was written
  std::vector<StateValue> state;  ///< the instance's cell and face fields when it was taken
  INSTANCE_RECORD* rec = nullptr; ///< the instance, for a test's own look at it
};

/// The records of a dump file: each a length word, the record (its kind, its item count
/// and the items), the length word again. A damaged tail is returned as one last record.
inline std::vector<std::vector<char>> dump_records(const std::vector<char>& bytes) {
  std::vector<std::vector<char>> out;
  std::size_t at = 0;
  while (at < bytes.size()) {
    uint32_t len = 0;
    if (bytes.size() - at < 8) break;
    std::memcpy(&len, bytes.data() + at, 4);
    if (bytes.size() - at - 8 < len) break;
    out.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at + 4),
                     bytes.begin() + static_cast<std::ptrdiff_t>(at + 4 + len));
    at += 8 + len;
  }
  if (at < bytes.size()) out.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end());
  return out;
}

class FailureInjector {
 public:
  /// Rejects the update of every step starting at or after reject_from [s]; one_shot:
  /// only until the first restart. Sets the POST, CRSHDP and RDAUTO hooks of the run.
  FailureInjector(RealRun& run, double reject_from, bool one_shot)
      : run_(run), reject_from_(reject_from), one_shot_(one_shot) {
    ForwardingServices& s = run.services;
    s.hook(Routine::POST).after = [this](interface::RunCall& call, interface::StepState*) {
      const GLB_T& g = call.glb();
      const bool update = g.update_mode() == AttemptMode::NORMAL;  // not the repeat mode that undoes a rejected one
      if (!update || call.POST_FAILED != 0 || g.TIMET < reject_from_ - TIME_TOLERANCE) return;
      if (one_shot_ && run_.services.calls(Routine::RDAUTO) > 0) return;
      call.POST_FAILED = 1;
      ++rejected;
    };
    s.hook(Routine::CRSHDP).before = [this](interface::RunCall& call, interface::StepState*) {
      DumpTaken d;
      d.slot = call.glb().NEXT_DUMP_SLOT;
      d.nstep = call.glb().NSTEP;
      d.time = call.glb().TIMET;
      d.state = cell_and_face_fields(call.rec);
      d.rec = &call.rec;
      dumps.push_back(std::move(d));
      return true;
    };
    s.hook(Routine::CRSHDP).after = [this](interface::RunCall& call, interface::StepState*) {
      DumpTaken& d = dumps.back();
      if (d.slot != 1 && d.slot != 2) return;
      d.complete = call.glb().DUMP_SLOT_STEP(d.slot) == d.nstep;
      std::ifstream in(slot_file(d.slot), std::ios::binary);
      d.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    s.hook(Routine::RDAUTO).after = [this](interface::RunCall& call, interface::StepState*) {
      if (run_.services.rdauto_result) restored.push_back(cell_and_face_fields(call.rec));
    };
  }

  /// The file of dump slot 1 or 2 in the run directory.
  [[nodiscard]] std::string slot_file(int32_t slot) const {
    const platform::RunFileNames names = platform::make_run_file_names(run_.network().id);
    std::string name = names.names[slot == 1 ? 3 : 4];
    name.erase(name.find_last_not_of(' ') + 1);
    return (run_.run_directory() / name).string();
  }

  int rejected = 0;                                ///< updates rejected
  std::vector<DumpTaken> dumps;                    ///< every dump, in order
  std::vector<std::vector<StateValue>> restored;   ///< cell and face fields after each reload

 private:
  static constexpr double TIME_TOLERANCE = 1e-9;
  RealRun& run_;
  double reject_from_;
  bool one_shot_;
};

}  // namespace vtd::test
