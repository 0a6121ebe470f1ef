#include "interface/time_step_control.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "attempt_report.h"
#include "fstring.h"
#include "instance.h"
#include "base/control_storage.h"
#include "base/messages.h"
#include "base/utilities.h"
#include "status.h"

namespace vtd::interface {

namespace {

/// A window counts as done once the time is within this of its end [s].
constexpr double WINDOW_TOLERANCE = 1e-8;
/// No step is shorter than this, also the last one of a window [s].
constexpr double SHORTEST_STEP = 1e-8;
/// "No limit" for the individual step limits [s].
constexpr double NO_LIMIT = 1e8;
/// Smallest Courant rate taken into account [1/s].
constexpr double SMALLEST_RATE = 1e-8;
/// Exchange value of the time-step data sets after every window initialisation.
constexpr double EXCHANGE_START = 1e7;
/// Recovery interval used when the host gives none [s].
constexpr double DEFAULT_RECOVERY_INTERVAL = 100.0;
/// The trace interval is this many output intervals.
constexpr double TRACE_PER_OUTPUT = 5.0;
/// A trip that changed within the last step, to this tolerance [s], applies its set.
constexpr double TRIP_CHANGE_TOLERANCE = 1e-5;
/// Interphase mass transfer below this is ignored by the composition limit [kg/s].
constexpr double SMALLEST_TRANSFER = 1e-9;
/// Phase mass floor of the composition limit, relative to the phase density.
constexpr double PHASE_MASS_FLOOR = 1e-6;
/// Length of the heading lines of the step line.
constexpr std::size_t HEADING_LENGTH = 70;

// Step growth and shrinkage from the outer iteration of the last step: up to this many
// iterations the step may grow, above the second count it shrinks in proportion.
constexpr int32_t EASY_ITERATIONS = 3;
constexpr double GROWTH = 1.05;
constexpr int32_t TARGET_ITERATIONS = 5;
constexpr int32_t ITER_STAT_LIMIT = 36;

// Largest changes in one step that leave the step as it is: liquid and gas temperature and
// wall temperature [K], pressure relative to pressure [-], and the relative pressure change
// of one outer iteration [-]. A larger change shrinks the next step in proportion, at most
// to half the base step.
constexpr double DTL_LIMIT = 20.0;
constexpr double DTV_LIMIT = 25.0;
constexpr double DPREL_LIMIT = 0.5;
constexpr double DTWALL_LIMIT = 20.0;
constexpr double DPREL_ITER_LIMIT = 0.1;
constexpr double DPREL_ITER_UNSET = 100.0;  // marker of the outer iteration: no value
constexpr double CHANGE_FLOOR = 0.5;

/// Trips listed in one time-step data set at most.
constexpr int32_t MAX_SET_TRIPS = cntl::ts_word::MAX_TRIPS;

/// A fatal message naming the current component, after the code has been stored.
void fatal(RunCall& call, int32_t code, std::string_view text) {
  status::raise(code);
  const CurrentComponent cc = current_component(call.rec.CPT, call.glb().NCOMP);
  const auto width = static_cast<int32_t>(text.size() / 10 + 1);
  WRITE_MESSAGE(SEVERITY_FATAL, text, width, call.glb(), cc.type, cc.number);
}

/// Records DELT as the wall step and releases the host settings on every return.
class SettingsScope {
 public:
  explicit SettingsScope(RunCall& call) : call_(call) {}
  SettingsScope(const SettingsScope&) = delete;
  SettingsScope& operator=(const SettingsScope&) = delete;
  ~SettingsScope() {
    call_.glb().DELT_WALL = call_.glb().DELT;
    call_.settings.release();
  }

 private:
  RunCall& call_;
};

// ---------------------------------------------------------------------------------------
// Time-step data sets

/// Exchanges the words of a time-step data set with the run values they replace (the
/// same exchange applies a set and takes it back).
void exchange_set_words(RunCall& call, int32_t first) {
  using namespace cntl::ts_word;
  GLB_T& g = call.glb();
  const auto set = cntl::entry(call.gen(), first);
  auto& sched = call.rec.OUTPUT_SCHEDULE;
  std::swap(set.word(MIN_DT), g.MIN_DT);
  std::swap(set.word(MAX_DT), g.MAX_DT);
  std::swap(set.word(OUTPUT_INTERVAL), sched(output_row::OUTPUT_INTERVAL));
  std::swap(set.word(EXCHANGE), call.TS_SET_STATE.EXCHANGE);
  std::swap(set.word(RECOVERY_INTERVAL), sched(output_row::RECOVERY_INTERVAL));
}

void apply_set(RunCall& call, int32_t set, int32_t first) {
  using namespace cntl::ts_word;
  GLB_T& g = call.glb();
  const auto words = cntl::entry(call.gen(), first);
  exchange_set_words(call, first);
  // The set runs for its duration from now; its word keeps the end it replaces.
  const double new_end = g.TIMET_LAST + words.word(RUN_DURATION);
  words.word(RUN_DURATION) = g.END_TIME;
  g.END_TIME = new_end;
  const double step = words.word(TIME_STEP);
  if (step > 0.0)
    g.DELT = step;
  else if (step < 0.0)
    g.DELT *= std::fabs(step);
  words.word(APPLIED) = 0.0;
  call.TS_SET_STATE.PENDING = set;
}

/// The window of an applied set has ended: the values it replaced come back, and its
/// words hold its own values again (its run-duration word then holds the end of its window).
void restore_pending_set(RunCall& call) {
  const int32_t set = call.TS_SET_STATE.PENDING;
  if (set == 0) return;
  call.TS_SET_STATE.PENDING = 0;
  const std::optional<int32_t> first = cntl::time_step_set(call.gen(), set);
  if (!first) return;
  exchange_set_words(call, *first);
  std::swap(cntl::entry(call.gen(), *first).word(cntl::ts_word::RUN_DURATION), call.glb().END_TIME);
}

/// Applies every set one of whose trips changed its output within the last step. False
/// after an error (a listed trip that does not exist: code 19).
bool apply_time_step_sets(RunCall& call) {
  using namespace cntl::ts_word;
  GEN_T& gen = call.gen();
  const GLB_T& g = call.glb();
  const int32_t nts = cntl::header(gen).NTS;
  for (int32_t set = 1; set <= nts; ++set) {
    const std::optional<int32_t> first = cntl::time_step_set(gen, set);
    if (!first) continue;  // the set does not lie within the storage
    const auto words = cntl::entry(gen, *first);
    const int32_t ntrips = std::clamp(cntl::whole(words.word(NTRIPS)), 0, MAX_SET_TRIPS);
    for (int32_t t = 0; t < ntrips; ++t) {
      const int32_t id = cntl::whole(words.word(FIRST_TRIP + t));
      const std::optional<int32_t> trip = cntl::find_trip(gen, id);
      if (!trip) {
        fatal(call, status::TRIP_UNDEFINED, TRIP_UNDEFINED_TEXT);
        return false;
      }
      const std::optional<double> age = cntl::trip_fired(gen, *trip, g.TIMET);
      if (age && *age - g.DELT <= TRIP_CHANGE_TOLERANCE) {
        apply_set(call, set, *first);
        break;
      }
    }
  }
  return true;
}

// ---------------------------------------------------------------------------------------
// Window initialisation

void write_heading(RunCall& call) {
  const int32_t mode = call.gen().PSTEPQ_MODE;
  if (mode < 0 || mode > 2) return;
  std::string first = "   TIME STEP    PROBLEM      TIME STEP";
  std::string second = "    NUMBER       TIME          SIZE";
  if (mode >= 1) {
    first += "     VARIABLE";
    second += "        NUMBER 1";
  }
  if (mode == 2) {
    first += "      VARIABLE";
    second += "      NUMBER 2";
  }
  MSGLOG_SINK(first, CLASS_NOTE, call.host_log, HEADING_LENGTH);
  MSGLOG_SINK(second, CLASS_NOTE, call.host_log, HEADING_LENGTH);
}

/// Host settings with which no window can be integrated: code 55 and a fatal message.
bool settings_usable(RunCall& call) {
  const GLB_T& g = call.glb();
  const auto bad = [&](std::string_view what, double value) {
    fatal(call, status::MODEL_DEFINITION, "TIMSTP * " + std::string(what) + detail::format_es(value, 12, 4));
    return false;
  };
  if (!(std::isfinite(g.MIN_DT) && g.MIN_DT > 0.0)) return bad("HOST SETTING MIN. DT NOT ABOVE 0 OR NOT FINITE:", g.MIN_DT);
  if (!(std::isfinite(g.MAX_DT) && g.MAX_DT > 0.0)) return bad("HOST SETTING MAX. DT NOT ABOVE 0 OR NOT FINITE:", g.MAX_DT);
  if (!std::isfinite(g.END_TIME)) return bad("HOST SETTING END TIME NOT FINITE:", g.END_TIME);
  return true;
}

/// Opens the host's window on the first pass of a call, or ends it on a later one. True
/// when a step is to be chosen.
bool initialise_window(RunCall& call, StepState& step) {
  GLB_T& g = call.glb();
  WindowSettings& host = call.settings;
  auto& sched = call.rec.OUTPUT_SCHEDULE;
  restore_pending_set(call);
  for (;;) {
    ++call.INIT_PASSES;
    if (call.INIT_PASSES == 1) {
      g.MIN_DT = host.MIN_DT();
      g.MAX_DT = host.MAX_DT();
      g.END_TIME = host.END_TIME();
      call.STEP_LINE_GATE = STEP_LINE_GATE_OPEN;
      if (!settings_usable(call)) return false;
    } else {
      g.MIN_DT = -1.0;  // marks the end of the window
    }
    // A later pass ends the window; should a restart or a data set have left a MAX_DT
    // that gives no interval, no dumps are due any more.
    g.NADINT = dump_interval(g.END_TIME, g.MAX_DT);
    g.RECOVERY_MODE = 0;
    if (g.MIN_DT <= 0.0) {
      step.WINDOW_END = 1;
      return false;
    }
    sched(output_row::OUTPUT_INTERVAL) = host.OUTPUT_INTERVAL();
    sched(output_row::RECOVERY_INTERVAL) = host.RECOVERY_INTERVAL();
    sched(output_row::TRACE_INTERVAL) = TRACE_PER_OUTPUT * sched(output_row::OUTPUT_INTERVAL);
    call.TS_SET_STATE.EXCHANGE = EXCHANGE_START;
    write_heading(call);
    // An empty window, or one the host has already passed, ends without a step.
    if (g.TIMET_LAST > g.END_TIME - WINDOW_TOLERANCE) continue;
    break;
  }
  if (sched(output_row::RECOVERY_INTERVAL) <= 0.0) sched(output_row::RECOVERY_INTERVAL) = DEFAULT_RECOVERY_INTERVAL;
  sched(output_row::NEXT_TRACE) += sched(output_row::TRACE_INTERVAL);
  if (g.TIMET_LAST <= 0.0) {
    // A window from time 0 starts with the step the previous call handed back to the
    // host. A step that is not above 0 (or the host's "unset") would never leave time 0,
    // and one below the smallest step is no step this run takes: the smallest step is
    // taken instead.
    g.DELT_TRIP = g.MIN_DT;
    const double host_dt = host.CURRENT_DT();
    g.DELT = std::isfinite(host_dt) && host_dt > g.MIN_DT ? host_dt : g.MIN_DT;
    g.COURANT_RATE = 0.0;
  }
  return true;
}

// ---------------------------------------------------------------------------------------
// Step choice

/// Composition limit of handler runs: within one step no cell may transfer between the
/// phases more than half the smaller of its two phase masses.
double composition_limit(RunCall& call, double dt) {
  GLB_T& g = call.glb();
  GEN_T& gen = call.gen();
  Fvec<CPTEL_T>& cptel = call.rec.CPT.CPTEL;
  g.DELT = dt;
  double k = g.MAX_DT;
  // The first system's components; none while the per-system words are not sized.
  const bool sized = gen.SYSFIRST.size() >= 2;
  const int64_t lo = sized ? std::max<int64_t>(1, gen.SYSFIRST(1)) : 1;
  const int64_t hi = sized ? std::min<int64_t>(gen.ORDER.size(), static_cast<int64_t>(gen.SYSFIRST(2)) - 1) : 0;
  for (int64_t pos = lo; pos <= hi; ++pos) {
    const int32_t n = gen.ORDER(static_cast<int32_t>(pos));
    if (n < 1 || n > cptel.size()) continue;
    CPTEL_T& el = cptel(n);
    int32_t ncells = 0;
    if (el.CTYPE == "PIPE")
      ncells = el.NCELL;
    else if (el.CTYPE == "TEE" || el.CTYPE == "SEPAR")
      ncells = 1;  // only the first cell of a tee or separator counts
    ncells = std::min(ncells, el.CELLS.size());
    for (int32_t i = 1; i <= ncells; ++i) {
      const CPTCELL_T& cell = el.CELLS(i);
      const double gam = std::fabs(cell.GAM);
      if (gam <= SMALLEST_TRANSFER) continue;
      const double gas = cell.VOL * std::max(cell.ARV(2), PHASE_MASS_FLOOR * cell.ROV(2));
      const double liquid = cell.VOL * std::max(cell.ARL(2), PHASE_MASS_FLOOR * cell.ROL(2));
      k = std::min(k, 0.5 * g.DELT * std::min(gas, liquid) / gam);
    }
  }
  return std::min(dt, std::max(g.MIN_DT, k));
}

void choose_step(RunCall& call, StepState& step) {
  GLB_T& g = call.glb();
  if (g.TIMET_LAST <= 0.0) {
    // The first step of a window from time 0 is the one the window initialisation took.
    if (g.TIMET_LAST == 0.0 && g.END_TIME - g.TIMET_LAST == g.DELT) g.DT_WANTED = g.DELT;
    step.LIMIT = StepLimit::HOST;
    return;
  }
  for (double& a : call.rec.ALPCHG) a = 0.0;

  // Courant limit, from the rate of the last step and its trend.
  double r = std::max(SMALLEST_RATE, g.COURANT_RATE);
  if (g.COURANT_RATE_OLD != 0.0)
    r = std::max({r, g.COURANT_RATE_OLD, 2.0 * g.COURANT_RATE - g.COURANT_RATE_OLD});
  const double c = 1.0 / r;

  // Pressure change of the last outer iteration.
  double p = NO_LIMIT;
  if (g.DPREL_ITER > DPREL_ITER_LIMIT && g.DPREL_ITER != DPREL_ITER_UNSET) p = DPREL_ITER_LIMIT * g.DELT / g.DPREL_ITER;

  // Base step from the iteration count of the last step.
  double b = g.DELT;
  if (g.OITNO > TARGET_ITERATIONS) b = TARGET_ITERATIONS * g.DELT / g.OITNO;
  if (g.ITER_STAT > ITER_STAT_LIMIT)
    b = b * ITER_STAT_LIMIT / g.ITER_STAT;
  else if (g.OITNO <= EASY_ITERATIONS)
    b = GROWTH * g.DELT;

  // Changes of the last step.
  double l = NO_LIMIT;
  bool limited = false;
  const auto limit = [&](double change, double allowed) {
    if (change > allowed) {
      l = std::min(l, allowed * b / change);
      limited = true;
    }
  };
  limit(g.DTL_MAX, DTL_LIMIT);
  limit(g.DTV_MAX, DTV_LIMIT);
  limit(g.DPREL_MAX, DPREL_LIMIT);
  if (g.NO_STEP_CONTROL == 0) limit(g.DTWALL_MAX, DTWALL_LIMIT);
  if (limited) l = std::max(l, CHANGE_FLOOR * b);
  const StepLimit base = l < b ? StepLimit::CHANGE : b < g.DELT ? StepLimit::ITERATIONS : StepLimit::GROWTH;
  l = std::min(l, b);

  g.COURANT_RATE_OLD = g.COURANT_RATE;
  g.COURANT_RATE = 0.0;
  g.DTL_MAX = 0.0;
  g.DTV_MAX = 0.0;
  g.DTWALL_MAX = 0.0;
  g.DPREL_MAX = 0.0;

  // No limit takes the step below the smallest step, the Courant limit included. A
  // Courant rate that asks for less comes from a state that has run away (a rate of
  // 1e149 /s asked for a step of 1e-149 s, too short to move anything): the step at MIN_DT
  // either carries the run or fails, and a step that fails at MIN_DT ends in a restart
  // from a dump or with its code. The limit that asks for the least sets the step; on a
  // tie the one taken first here, so that a MAX_DT a restart recovery holds down is named
  // as such.
  double dt = g.MAX_DT;
  step.LIMIT = StepLimit::LARGEST;
  const auto least = [&dt, &step](double asked, StepLimit why) {
    if (asked < dt) {
      dt = asked;
      step.LIMIT = why;
    }
  };
  least(l, base);
  least(p, StepLimit::ITERATION_PRESSURE);
  least(c, StepLimit::COURANT);
  if (g.MIN_DT > dt) {
    dt = g.MIN_DT;
    step.LIMIT = StepLimit::SMALLEST;
  }
  if (g.NSTEP > 0 && g.NSTREAM > 1) {
    const double k = composition_limit(call, dt);
    if (k < dt) step.LIMIT = StepLimit::COMPOSITION;
    dt = k;
  }

  g.DT_WANTED = dt;
  // The last step of the window ends on its end; it is the only step that may be shorter
  // than MIN_DT, and none is shorter than SHORTEST_STEP.
  g.DELT = std::min(dt, std::max(SHORTEST_STEP, g.END_TIME - g.TIMET_LAST));
  if (g.DELT < dt) step.LIMIT = StepLimit::WINDOW_END;
}

// ---------------------------------------------------------------------------------------
// Step cut

void cut_step(RunCall& call, StepState& step) {
  GLB_T& g = call.glb();
  if (g.MIN_DT < g.DELT) {
    const double f = step.STEP_FAILURES <= 3 ? 0.5 : step.STEP_FAILURES <= 5 ? 0.25 : 0.1;
    const double tried = g.DELT;
    g.DELT = std::max(g.MIN_DT, f * g.DELT);
    g.COURANT_RATE = 0.0;
    step.LIMIT = StepLimit::CUT;
    char text[160];
    std::snprintf(text, sizeof text, "STEP CUT: STEP %d AT TIMET %.6g, DELT %.4g -> %.4g S AFTER %d FAILED ATTEMPT%s",
                  g.NSTEP + 1, g.TIMET, tried, g.DELT, step.STEP_FAILURES, step.STEP_FAILURES == 1 ? "" : "S");
    WARNING_LINE(text, g);
    return;
  }
  ASTART(call, CANNOT_REDUCE_TEXT, g.DELT, -1, 0);
  status::raise(status::TIME_STEP_FLOOR);
}

/// Slot of the oldest usable dump among the candidates, or 0.
int32_t oldest_dump(const GLB_T& g) {
  const int32_t last = g.BOTH_SLOTS_WRITTEN ? 2 : std::clamp(g.NEXT_DUMP_SLOT - 1, 0, 2);
  int32_t chosen = 0;
  int64_t oldest = 0;
  for (int32_t slot = 1; slot <= last; ++slot) {
    if (g.DUMP_SLOT_STEP(slot) == 0) continue;  // written over or given up
    const int64_t age = static_cast<int64_t>(g.NSTEP) - g.DUMP_SLOT_STEP(slot);
    if (chosen == 0 || age > oldest) {
      chosen = slot;
      oldest = age;
    }
  }
  return chosen;
}

}  // namespace

int32_t dump_interval(double end_time, double max_dt) noexcept {
  if (!(std::isfinite(max_dt) && max_dt > 0.0)) return 0;
  const double q = end_time / max_dt;
  if (std::isnan(q)) return 0;
  // int() truncates towards zero; a quotient beyond the 32-bit range saturates.
  constexpr double LOWEST = std::numeric_limits<int32_t>::min();
  constexpr double HIGHEST = std::numeric_limits<int32_t>::max();
  const auto w = static_cast<int32_t>(std::clamp(std::trunc(q), LOWEST, HIGHEST));
  if (w <= 10) return 0;
  return static_cast<int32_t>(std::min<long>(100, 10 * std::lround(0.05 * w)));
}

void ASTART(RunCall& call, std::string_view text, double value, int32_t kind, int32_t which) {
  GLB_T& g = call.glb();
  const CurrentComponent cc = current_component(call.rec.CPT, call.glb().NCOMP);
  if (!g.RESTART_REQUESTED) {
    MSGLOG_SINK(text, CLASS_MESSAGE, call.host_log, text.size());
    std::string line;
    if (kind == -1) {
      line = "TIMESTEP =" + detail::format_es(value, 12, 4);
    } else {
      line = std::string(9, ' ') + (which != 0 ? "TEMPERATURE =" : "PRESSURE    =") + detail::format_es(value, 12, 4) +
             (which != 0 ? " C" : " Bar") + " IN COMPONENT NO. " + detail::format_int(cc.index, 5) + ", CELL NO. " +
             detail::format_int(kind, 5);
      // The host's name of the component's unit, by which the user finds it.
      if (const std::string unit = UNIT_NAME(cc.type, cc.number); !unit.empty()) line += ", UNIT " + unit;
    }
    MSGLOG_SINK(line, CLASS_NOTE, call.host_log, MESSAGE_LINE);
  }

  const bool dump_written = g.NEXT_DUMP_SLOT > 1 || g.BOTH_SLOTS_WRITTEN;
  if (g.NADINT > 0 && dump_written && g.RESTART_COUNT != g.MAXAUTO) {
    const int32_t slot = oldest_dump(g);
    if (slot != 0) {
      // The other dump lies ahead of the reloaded state, on the path that failed: once
      // the run goes on from the chosen one it can no longer be used.
      g.CHOSEN_DUMP_SLOT = slot;
      g.DUMP_SLOT_STEP(3 - slot) = 0;
      g.RESTART_REQUESTED = 1;
      return;
    }
  }

  const std::string_view why = g.RESTART_COUNT == g.MAXAUTO ? MAX_DUMPS_TEXT : NO_DUMP_TEXT;
  MSGLOG_SINK(why, CLASS_ERROR_END, call.host_log, why.size());
  const std::string_view fatal_text = kind == -1 ? "ASTART * CANT_REDUCE_TIME *"
                                      : which != 0 ? "ASTART * PVT_OUT_TEMP *"
                                                   : "ASTART * PVT_OUT_PRES *";
  // A step that cannot be cut further failed in the place its last attempt names: that
  // attempt's unit, when it names one, rather than whichever component was current.
  const std::string_view failed_in = kind == -1 ? std::string_view(attempt::report().unit) : std::string_view();
  WRITE_MESSAGE(SEVERITY_FATAL, fatal_text, 4, g, cc.type, cc.number,
                !failed_in.empty() ? std::string(failed_in) : UNIT_NAME(cc.type, cc.number));
}

void TIMSTP(RunCall& call, StepState& step) {
  GLB_T& g = call.glb();
  if (!call.settings.bind(call)) {
    g.DELT_WALL = g.DELT;
    fatal(call, status::MODEL_DEFINITION, "TIMSTP * HOST MODEL SETTINGS NOT AVAILABLE");
    return;
  }
  const SettingsScope scope(call);

  if (step.REPEAT_STEP == 1) {
    cut_step(call, step);
    return;
  }
  if (g.TIMET_LAST > g.END_TIME - WINDOW_TOLERANCE && !initialise_window(call, step)) return;
  if (g.NO_STEP_CONTROL == 0 && !apply_time_step_sets(call)) return;
  choose_step(call, step);
}

}  // namespace vtd::interface
