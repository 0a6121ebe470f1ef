// The one-cell watch: an opt-in CSV file with a row each time a step passes one of the
// observer's points (after the step preparation, after each outer sweep, after the
// post-solution update), holding a copy of one chosen cell and its two faces. It shows how
// a cell's state moves through the passes of each attempt, where the step ledger shows
// only what each accepted step did to the whole network.
//
// Switched on by the environment variable VTD_WATCH=UNIT:CELL:FILE (the unit's name in the
// host's network, the cell's number within its component counted from 1, the file's path),
// read once, at the first set-up pass of the process, like the step ledger; `vtd-run
// --watch UNIT:CELL FILE` sets it. The cell is found in the first pipe, valve, tee or
// separator that carries the unit's name; its faces are the component's faces CELL and
// CELL + 1.
//
// A row: the instance's step being attempted (NSTEP + 1 before acceptance), the attempt of
// that step, the point (prepared, sweep, post, rollback: the repeat-mode update that takes
// the state back to the step's start), the outer iteration (OITNO) and sweep, TIMET (the
// step's start) and DELT; then the cell's values at both levels (…_1 old, …_2 new) and
// the faces' (left_…, right_…). Water columns appear in three-phase runs only. Numbers are
// in the shortest form that reads back as the same double. The values are copied as the
// state holds them: nothing is converted or shifted in the state.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "cpt.h"
#include "gen.h"
#include "glb.h"
#include "step_observer.h"

namespace vtd::interface {

/// What the watch is asked to follow, read from "UNIT:CELL:FILE".
struct WatchRequest {
  std::string unit;
  int32_t cell = 0;
  std::string path;
};
/// The request a VTD_WATCH value makes; false (and a reason) when it is malformed.
bool parse_watch_request(std::string_view text, WatchRequest& request, std::string& reason);

class CellWatch {
 public:
  CellWatch() = default;
  CellWatch(const CellWatch&) = delete;
  CellWatch& operator=(const CellWatch&) = delete;
  ~CellWatch();

  /// Opens (truncates) the request's file; false, with the file closed, when it cannot be.
  bool open(const WatchRequest& request);
  [[nodiscard]] bool on() const noexcept { return file_ != nullptr; }
  /// Finds the watched cell once the network is built; false when no component of the unit
  /// holds it (the watch then writes nothing).
  bool locate(const GLB_T& glb, const CPT_T& cpt);
  /// A row at a point of a step (BUILT and ACCEPTED only keep the attempt count).
  void at(StepPoint point, int32_t sweep, const GLB_T& glb, const CPT_T& cpt);
  [[nodiscard]] const WatchRequest& request() const noexcept { return request_; }

 private:
  WatchRequest request_;
  std::FILE* file_ = nullptr;
  int32_t component_ = 0;  ///< the watched component's number in CPT (0: not found)
  int32_t phases_ = 0;     ///< phases of the header written (0: none yet)
  int32_t attempt_ = 0;    ///< attempts of the running step so far
  std::string line_;       ///< the row being written, kept to reuse its storage
};

}  // namespace vtd::interface
