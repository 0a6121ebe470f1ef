// The crash-dump schedule of a host call and the automatic restart from a dump.
//
// Every NADINT accepted steps the whole state of the instance goes into one of two
// alternating dump slots. When a step cannot be completed even at the smallest time
// step, the restart control chooses the older valid slot; RDAUTO reloads it, puts time
// and step counter back to the dump's, cuts the time step and starts a recovery during
// which the largest time step is raised again.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/messages.h"
#include "dump/records.h"
#include "dump/writer.h"
#include "fvec.h"
#include "instance.h"

namespace vtd::dump {

/// The two slots' descriptors, kept by the host call.
using DUMP_DATASETS_T = Farr<DATASET_T, 2>;

/// Units of the two slots.
inline constexpr int32_t SLOT_UNIT[2] = {interface::DUMP_UNIT_1, interface::DUMP_UNIT_2};
/// Name of the dump data set.
inline constexpr std::string_view DUMP_DATASET_NAME = "TRCRST";

inline constexpr std::string_view CRSHDP_FAILURE_TEXT = "*CRSHDP* Failure with crash dump file";
inline constexpr std::string_view RDAUTO_ACCESS_TEXT = "*RDAUTO* Failure to access crash dump file";
inline constexpr std::string_view RDAUTO_READ_TEXT = "*RDAUTO* Failure to read crash dump file";

/// The data-set set-up, the dump writer and the dump reader, as the schedule uses them.
class DumpIO {
 public:
  virtual ~DumpIO() = default;
  /// Sets the descriptor up for the named data set on unit in the given direction;
  /// 0 on success, 1 on refusal (the descriptor then unchanged).
  virtual int32_t DATASET_INIT(DATASET_T& dataset, std::string_view name, int32_t unit, int32_t word,
                               int32_t direction) = 0;
  /// Writes the whole state of rec into the data set; true only when every record of a
  /// complete dump was written.
  virtual bool DUMP(DATASET_T& dataset, INSTANCE_RECORD& rec) = 0;
  /// Reads the dump back into rec. failed: the dump could not be read (the instance is
  /// then untouched); step and time: the dump's step counter and problem time.
  virtual void RDDUMP(DATASET_T& dataset, INSTANCE_RECORD& rec, int32_t level, bool& failed, int32_t& step,
                      double& time) = 0;
};

/// What a failed restart leaves behind for the user: the state trace and the keyword
/// state listing of the run.
class RestartReport {
 public:
  virtual ~RestartReport() = default;
  virtual void STATE_TRACE_HOOK() {}
  virtual void EKM_WRITE_STATE() = 0;
};

/// Writes a dump into the next slot when NADINT is positive. A network with a component
/// the dump has no form for takes no dump in the host call: the first attempt writes one
/// warning and sets no_dump_form (kept by the host call), and later attempts return at
/// once. The slot is stamped with NSTEP and the slots rotate only after a complete dump;
/// an incomplete one leaves the slot's DUMP_SLOT_STEP 0 so that no restart uses it.
/// Stores no error code.
void CRSHDP(DumpIO& io, DUMP_DATASETS_T& datasets, INSTANCE_RECORD& rec, bool& no_dump_form);

/// Reloads the dump of CHOSEN_DUMP_SLOT and starts the recovery; true on success. On
/// failure the report is written and a fatal message given, and nothing of the instance
/// is changed (NJUNROW and SAVED_MAX_DT included). Stores no error code.
bool RDAUTO(DumpIO& io, DUMP_DATASETS_T& datasets, INSTANCE_RECORD& rec, RestartReport& report);

}  // namespace vtd::dump
