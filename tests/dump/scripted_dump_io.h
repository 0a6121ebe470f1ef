// A dump writer and reader with scripted outcomes: a dump keeps the step, time and step
// size of the moment it was taken (and writes one record when its unit is open), a read
// hands them back the way the real reader does.
#pragma once

#include <deque>
#include <map>
#include <utility>
#include <vector>

#include "dump/schedule.h"
#include "platform/units.h"

namespace vtd::test {

class ScriptedDumpIO : public dump::DumpIO {
 public:
  struct Snapshot {
    int32_t nstep = 0;
    double timet = 0.0;
    double delt = 0.0;
  };

  int32_t DATASET_INIT(dump::DATASET_T& ds, std::string_view, int32_t unit, int32_t word,
                       int32_t direction) override {
    inits.push_back({unit, direction});
    if (unit == refuse_unit) return 1;
    ds = {};
    ds(2) = unit;
    ds(3) = word;
    ds(7) = ds(8) = direction;
    return 0;
  }
  bool DUMP(dump::DATASET_T& ds, INSTANCE_RECORD& rec) override {
    const int32_t unit = ds(2);
    bool complete = true;
    if (!outcomes.empty()) {
      complete = outcomes.front();
      outcomes.pop_front();
    }
    const Snapshot s{rec.GLB.NSTEP, rec.GLB.TIMET_LAST, rec.GLB.DELT};
    if (platform::units().connected(unit)) {
      const double words[3] = {static_cast<double>(s.nstep), s.timet, s.delt};
      platform::units().write_record(unit, words, sizeof words);
    }
    written.push_back({unit, s});
    if (complete)
      held[unit] = s;
    else
      held.erase(unit);
    return complete;
  }
  void RDDUMP(dump::DATASET_T& ds, INSTANCE_RECORD& rec, int32_t level, bool& failed, int32_t& step,
              double& time) override {
    reads.push_back({ds(2), rec.HOST_OPTIONS.NJUNROW});
    levels.push_back(level);
    const auto it = held.find(ds(2));
    failed = read_fails || it == held.end();
    if (failed) return;
    step = it->second.nstep;
    time = it->second.timet;
    rec.GLB.DELT = it->second.delt;  // the reader restores the dump's step size
  }

  /// Outcomes of successive dumps: false leaves one incomplete. Empty: complete.
  std::deque<bool> outcomes;
  bool read_fails = false;
  int32_t refuse_unit = 0;
  std::vector<std::pair<int32_t, int32_t>> inits;    ///< (unit, direction)
  std::vector<std::pair<int32_t, Snapshot>> written; ///< (unit, what the dump held)
  std::vector<std::pair<int32_t, int32_t>> reads;    ///< (unit, NJUNROW seen by the reader)
  std::vector<int32_t> levels;
  std::map<int32_t, Snapshot> held;                  ///< complete dumps by unit
};

}  // namespace vtd::test
