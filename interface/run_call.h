// The state of one host call: the call-level variables that the run driver, the
// time-step loop and time-step control share for the duration of a PPLINTEGRATEVELM call.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>

#include "fvec.h"
#include "engine.h"
#include "instance.h"
#include "keyword/state_listing.h"

namespace vtd::solver {
struct OUTER_SCRATCH;
}

namespace vtd::interface {

class Services;
class WindowSettings;

/// State of the time-step data sets of time-step control.
struct TS_SET_STATE_T {
  int32_t PENDING = 0;     ///< the set applied last, 0 none
  int32_t FLAG1 = 0;
  int32_t FLAG2 = 0;
  double EXCHANGE = 0.0;   ///< value a set exchanges with its word 13
};

/// One crash-dump data set descriptor (unit, direction, name and bookkeeping words).
using DUMP_DATASET_T = Farr<int32_t, 8>;

/// Work areas handed unchanged to the outer iteration, the restart reader and the
/// state trace hook.
struct CALL_SCRATCH_T {
  Fvec<double> AREA1;
  Fvec<double> AREA2;
  Fvec<double> SMALL;
  double WORD1 = 0.0;
  double WORD2 = 0.0;
};

/// The step line of the time-step loop is written once the gate is at least this (the
/// window initialisation opens it).
inline constexpr double STEP_LINE_GATE_OPEN = 1000.0;

/// Call-level variables of one host call.
struct RunCall {
  RunCall(void* array_, INSTANCE_RECORD& rec_, Services& services_, WindowSettings& settings_)
      : array(array_), rec(rec_), services(services_), settings(settings_) {}

  void* array;                ///< first element of the host pipeline array
  INSTANCE_RECORD& rec;       ///< the instance being integrated
  Services& services;         ///< the other subsystems' routines
  WindowSettings& settings;   ///< the host's time window and step limits
  intptr_t host_log = 0;      ///< the host's message log
  int32_t instance = 0;       ///< the instance number the host called with
  intptr_t flash_address = 0; ///< the host's flash procedure while a step is prepared or solved

  int32_t UNIT_OP_COUNT = 0;
  bool CONTINUE_CALL = true;
  bool SETUP_PASS = true;
  bool CALL_START = true;
  int32_t INIT_PASSES = 0;
  int32_t POST_FAILED = 0;    ///< LOGICAL, set by the post-solution update
  int32_t PREP_FAILED = 0;    ///< LOGICAL, set by the step preparation: the attempt failed
  int32_t STEP_LIMIT_FLAG = 0; ///< 1 once the call has taken 10,000,000 steps
  /// Wall time [s] (platform::wall_seconds) at which the next progress line is due; not a
  /// number until the call's first pass of the time-step loop.
  double PROGRESS_DUE = std::numeric_limits<double>::quiet_NaN();
  double STEP_LINE_GATE = 1.0;
  TS_SET_STATE_T TS_SET_STATE;
  Farr<int32_t, 100> CALL_WORK_AREA;
  Farr<DUMP_DATASET_T, 2> DUMP_DATASETS;
  bool NO_DUMP_FORM = false;  ///< a component has no dump form: this call takes no dumps
  CALL_SCRATCH_T CALL_SCRATCH;
  /// Unit 24 of the state listing: opened by the call's first listing, closed with the call.
  keyword::ListingUnit STATE_LISTING;
  /// The outer iteration's scratch, made by the call's first step attempt and lent to
  /// every later one, so that an attempt does not allocate and clear it afresh.
  std::shared_ptr<solver::OUTER_SCRATCH> OUTER_SCRATCH;

  GLB_T& glb() noexcept { return rec.GLB; }
  GEN_T& gen() noexcept { return rec.GEN; }
};

/// What set the step of an attempt: the limit of the step choice that gave the smallest
/// step, or the cut after a failed attempt. The progress line of the time-step loop names
/// it, so that a run that crawls says why.
enum class StepLimit : int32_t {
  HOST,                ///< the first step of a window from time 0: the host's step or MIN_DT
  GROWTH,              ///< the last step after an easy or moderate outer iteration (+5 % or kept)
  ITERATIONS,          ///< shrunk for the outer iterations the last step needed
  ITERATION_PRESSURE,  ///< the pressure change of the last step's last outer iteration
  CHANGE,              ///< a temperature or pressure change of the last step
  COURANT,             ///< the Courant-type rate of the face velocities
  LARGEST,             ///< MAX_DT, also while a restart recovery holds it down
  SMALLEST,            ///< MIN_DT, which wins over every other limit
  COMPOSITION,         ///< the interphase transfer of handler runs
  WINDOW_END,          ///< clipped onto the end of the window
  CUT,                 ///< cut after failed attempts of the step
};

/// Locals of one pass of the time-step loop, shared with time-step control and the
/// outer iteration.
struct StepState {
  int32_t WINDOW_END = 0;     ///< 1 when the window is done
  int32_t REPEAT_STEP = 0;    ///< 1: the attempt failed and is repeated with a smaller step
  int32_t STEP_FAILURES = 0;  ///< failed attempts of this step
  StepLimit LIMIT = StepLimit::HOST;  ///< what set the step of the current attempt
};

/// The host's time window and step limits, read from the host model settings. The run
/// reads them through this interface so that time-step control can be driven by a
/// scripted window in tests.
class WindowSettings {
 public:
  virtual ~WindowSettings() = default;
  /// Binds the settings object for one call of time-step control; false when it cannot.
  virtual bool bind(RunCall& call) = 0;
  virtual void release() = 0;
  virtual double MIN_DT() = 0;
  virtual double MAX_DT() = 0;
  virtual double END_TIME() = 0;
  virtual double OUTPUT_INTERVAL() = 0;
  virtual double RECOVERY_INTERVAL() = 0;
  /// The step the previous call handed back to the host; -32767 when unset.
  virtual double CURRENT_DT() = 0;
};

}  // namespace vtd::interface
