// The time-step pass of the run driver: one accepted step, or the end of the window.
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>

#include "attempt_report.h"
#include "end_state.h"
#include "engine.h"
#include "ppl.h"
#include "base/control_storage.h"
#include "base/messages.h"
#include "base/utilities.h"
#include "interface/run_driver.h"
#include "interface/step_ledger.h"
#include "interface/time_step_control.h"
#include "platform/system.h"
#include "status.h"
#include "step_observer.h"

namespace vtd::interface {

namespace {

constexpr double TIME_TOLERANCE = 1e-8;
/// Steps of one host call after which the wall heat transfer is told so.
constexpr int32_t STEP_LIMIT = 10000000;

/// Wall time between two progress lines [s]: a run whose steps are too small to reach an
/// output time soon (a crawl at MIN_DT, the recovery after a restart) still says where it
/// is, well within the quarter minute a reader waits before taking a run for hung.
constexpr double PROGRESS_INTERVAL = 10.0;

std::string_view step_limit_text(StepLimit limit) {
  switch (limit) {
    case StepLimit::HOST: return "THE WINDOW'S FIRST STEP";
    case StepLimit::GROWTH: return "GROWTH FROM THE LAST STEP";
    case StepLimit::ITERATIONS: return "OUTER ITERATIONS OF THE LAST STEP";
    case StepLimit::ITERATION_PRESSURE: return "PRESSURE CHANGE OF THE LAST OUTER ITERATION";
    case StepLimit::CHANGE: return "TEMPERATURE OR PRESSURE CHANGE OF THE LAST STEP";
    case StepLimit::COURANT: return "COURANT LIMIT";
    case StepLimit::LARGEST: return "MAX_DT";
    case StepLimit::SMALLEST: return "MIN_DT";
    case StepLimit::COMPOSITION: return "INTERPHASE TRANSFER LIMIT";
    case StepLimit::WINDOW_END: return "END OF THE WINDOW";
    case StepLimit::CUT: return "A CUT AFTER";
  }
  return "";
}

int32_t end_state_columns(const GEN_T& gen) { return gen.BD.allocated() ? gen.BD.cols() : 0; }

void call_start(RunCall& call) {
  GLB_T& glb = call.glb();
  GEN_T& gen = call.gen();
  glb.NO_STEP_CONTROL = 0;
  if (glb.RESTART_COUNT == 0) glb.NSTEP = 0;
  for (int32_t j = 1; j <= end_state_columns(gen); ++j) {
    gen.BD(bd_row::VLT_CUR, j) = 0.0;
    gen.BD(bd_row::VVT_CUR, j) = 0.0;
    if (glb.THREE_PHASE != 0) gen.BD(bd_row::VWT_CUR, j) = 0.0;
  }
  call.CALL_START = false;
  glb.RESTART_REQUESTED = 0;
  // The wall time to the first progress line counts from the call's start; a restart
  // within the call keeps the count going.
  if (std::isnan(call.PROGRESS_DUE)) call.PROGRESS_DUE = platform::wall_seconds() + PROGRESS_INTERVAL;
}

/// The old-level rows of each end state take the new-level values of the last step.
void shift_end_states(RunCall& call) {
  GLB_T& glb = call.glb();
  GEN_T& gen = call.gen();
  if (glb.NJUN <= 0) return;
  for (int32_t j = 1; j <= end_state_columns(gen); ++j) {
    auto bd = [&gen, j](int32_t row) -> double& { return gen.BD(row, j); };
    bd(bd_row::ALP_START) = bd(bd_row::ALP_OLD);
    bd(bd_row::ALP_OLD) = bd(bd_row::ALP_NEW);
    bd(bd_row::ROV_OLD) = bd(bd_row::ROV_NEW);
    bd(bd_row::ROL_OLD) = bd(bd_row::ROL_NEW);
    bd(bd_row::VLT_COPY) = bd(bd_row::VLT_CUR);
    bd(bd_row::VVT_COPY) = bd(bd_row::VVT_CUR);
    if (glb.THREE_PHASE != 0) {
      bd(bd_row::OIL_START) = bd(bd_row::OIL_OLD);
      bd(bd_row::OIL_OLD) = bd(bd_row::OIL_NEW);
      bd(bd_row::ROWAT_OLD) = bd(bd_row::ROWAT_NEW);
      bd(bd_row::VWT_COPY) = bd(bd_row::VWT_CUR);
    }
  }
}

/// Raises MAX_DT again while the run recovers from a restart: at most once per attempt.
/// Repeated within one attempt it could loop for ever, as a recovery interval of 0 or a
/// growth factor below 1 leaves NEXT_RECOVERY_TIME where it was.
void recovery_rule(RunCall& call) {
  GLB_T& glb = call.glb();
  if (glb.RECOVERY_MODE == 0 || !(glb.TIMET > glb.NEXT_RECOVERY_TIME)) return;
  const double r = glb.MAX_DT * glb.RECOV_FACTOR;
  if (r > glb.SAVED_MAX_DT) {
    glb.MAX_DT = glb.SAVED_MAX_DT;
    glb.RECOVERY_MODE = 0;
  } else {
    glb.MAX_DT = r;
  }
  MSGLOG_SINK("Maximum timestep increased to" + detail::format_es(glb.MAX_DT, 14, 6) + " s", CLASS_NOTE,
              call.host_log, 60);
  if (glb.RECOVERY_CREDIT_USED == 0) {
    glb.RECOVERY_CREDIT_USED = 1;
    glb.RESTART_COUNT -= 1;
  }
  glb.RECOVERY_STEP *= glb.RECOV_FACTOR;
  glb.NEXT_RECOVERY_TIME += glb.RECOVERY_STEP;
}

/// After an accepted step: once PROGRESS_INTERVAL of wall time has passed since the
/// call's start or the last progress line, one line with the time reached, the step
/// and what set its size, and, while a restart recovery holds MAX_DT down, the time after
/// which it is raised. The coarse clock costs a few nanoseconds, nothing beside a step.
void report_progress(RunCall& call, const StepState& step) {
  const double now = platform::wall_seconds();
  if (now < call.PROGRESS_DUE) return;
  call.PROGRESS_DUE = now + PROGRESS_INTERVAL;
  const GLB_T& glb = call.glb();
  char text[200];
  std::snprintf(text, sizeof text, "PROGRESS: TIMET %.6g S OF A WINDOW TO %.6g S, STEP %d, DELT %.4g S SET BY ",
                glb.TIMET, glb.END_TIME, glb.NSTEP, glb.DELT);
  std::string line = text;
  line += step_limit_text(step.LIMIT);
  if (step.LIMIT == StepLimit::CUT) {
    std::snprintf(text, sizeof text, " %d FAILED ATTEMPT%s", step.STEP_FAILURES, step.STEP_FAILURES == 1 ? "" : "S");
    line += text;
  }
  if (glb.RECOVERY_MODE != 0) {
    std::snprintf(text, sizeof text, "; RESTART RECOVERY: MAX_DT %.4g S, RAISED AFTER TIMET %.6g S", glb.MAX_DT,
                  glb.NEXT_RECOVERY_TIME);
    line += text;
  }
  MSGLOG_SINK(line, CLASS_MESSAGE, call.host_log, line.size());
}

void window_end(RunCall& call) {
  call.services.STATE_TRACE_HOOK(call);
  call.services.CDSDMP(call);
  call.CONTINUE_CALL = false;
}

enum class Attempt { ACCEPTED, REPEAT, STOP };

/// A failed update: the state goes back to the start of the step and the attempt is
/// repeated. stage names the routine that failed it when it left no report.
Attempt failed_update(RunCall& call, StepState& step, std::string_view stage) {
  attempt::note(stage, "ATTEMPT REJECTED", "", 0, 0, 0, "", std::numeric_limits<double>::quiet_NaN());
  step.REPEAT_STEP = 1;
  step.STEP_FAILURES += 1;
  call.glb().start_update(AttemptMode::REPEAT);
  call.services.POST(call);  // repeat mode: back to the start of the step
  if (status::failed()) return Attempt::STOP;
  return Attempt::REPEAT;
}

/// Solves one attempt: preparation, outer iteration, new-time update.
Attempt solve_attempt(RunCall& call, StepState& step) {
  GLB_T& glb = call.glb();
  attempt::clear();
  engine().STEP_ACCOUNT.clear();
  glb.OITNO_PREV = glb.OITNO;
  glb.OITNO = 0;
  glb.ITER_STAT = 0;
  step.REPEAT_STEP = 0;
  call.PREP_FAILED = 0;
  PREP_STEP(call);
  if (status::failed()) return Attempt::STOP;
  observe_step(StepPoint::PREPARED, 0, glb, call.gen(), call.rec.CPT);
  // A preparation that would have let a non-finite value into the state (a singular
  // junction system) fails the attempt like a rejected update: back to the start of the
  // step, and a new attempt with a cut step.
  if (call.PREP_FAILED != 0) return failed_update(call, step, "PREP1D");
  glb.OUTER_RESTART = 0;
  for (;;) {
    call.services.HOUT(call, step);
    if (status::failed()) return Attempt::STOP;
    if (glb.OITNO != 0) break;
    glb.ITER_STAT = 0;  // the outer iteration asked to start again
    step.REPEAT_STEP = 0;
  }
  if (step.REPEAT_STEP != 0) return Attempt::REPEAT;  // the outer iteration failed and was rolled back
  const int32_t iterations = glb.OITNO;
  glb.QWALL_IN = 0.0;
  glb.QWALL_OUT = 0.0;
  glb.start_update(AttemptMode::NORMAL);
  call.POST_FAILED = 0;
  call.services.POST(call);
  if (status::failed()) return Attempt::STOP;
  if (call.POST_FAILED != 0) return failed_update(call, step, "POST");
  glb.OITNO = iterations;
  return Attempt::ACCEPTED;
}

/// After an accepted step: output schedule, trace and the step line.
void after_step(RunCall& call) {
  GLB_T& glb = call.glb();
  Farr<double, 5>& out = call.rec.OUTPUT_SCHEDULE;
  if (glb.NSTEP == 1) {
    out(output_row::NEXT_OUTPUT) = glb.TIMET;
    out(output_row::NEXT_TRACE) = glb.TIMET;
  }
  if (glb.TIMET >= out(output_row::NEXT_TRACE) - TIME_TOLERANCE) call.services.STATE_TRACE_HOOK(call);
  if (glb.TIMET < out(output_row::NEXT_OUTPUT) - TIME_TOLERANCE && glb.TIMET < glb.END_TIME - TIME_TOLERANCE) return;
  if (glb.END_TIME > out(output_row::NEXT_OUTPUT)) out(output_row::NEXT_OUTPUT) += out(output_row::OUTPUT_INTERVAL);
  PSTEPQ(call);
}

}  // namespace

void TIME_STEP_LOOP(RunCall& call) {
  GLB_T& glb = call.glb();
  if (glb.SIM_MODE == 0) {  // no transient: the state is only written back
    window_end(call);
    return;
  }
  if (call.CALL_START || glb.RESTART_REQUESTED != 0) call_start(call);
  if (glb.NSTEP > 0) glb.DELT_PREV = glb.DELT;
  glb.DELT_TRIP = glb.DELT;
  shift_end_states(call);
  if (TRIP(call)) {
    window_end(call);
    return;
  }
  if (status::failed()) return;

  StepState step;
  StepLedger& ledger = step_ledger();
  if (ledger.on()) ledger.step_start();
  int32_t attempts = 0;
  for (;;) {
    TIMSTP(call, step);
    if (status::failed() || glb.RESTART_REQUESTED != 0) return;
    if (glb.NADINT > 0 && glb.NSTEP % glb.NADINT == 1) {
      call.services.CRSHDP(call);
      if (status::failed()) return;
    }
    if (glb.NSTEP == 0) glb.DELT_PREV = glb.DELT;
    recovery_rule(call);
    if (step.WINDOW_END == 1) {
      window_end(call);
      return;
    }
    const Attempt a = solve_attempt(call, step);
    ++attempts;
    if (a == Attempt::STOP) return;
    if (a == Attempt::ACCEPTED) break;
    // One line per failed attempt, before the step is cut.
    WARN_FAILED_ATTEMPT(glb, step.STEP_FAILURES);
    if (ledger.on()) ledger.attempt_failed(attempt::describe(attempt::report()));
  }
  glb.NSTEP += 1;
  glb.DELT_ACCEPTED = glb.DELT;
  if (glb.NSTEP >= STEP_LIMIT) call.STEP_LIMIT_FLAG = 1;
  glb.TIMET += glb.DELT;
  glb.TIMET_LAST = glb.TIMET;
  if (ledger.on()) ledger.accepted(call.instance, call.rec, glb.OITNO, attempts);
  observe_step(StepPoint::ACCEPTED, 0, glb, call.gen(), call.rec.CPT);
  after_step(call);
  report_progress(call, step);
}

void PREP_STEP(RunCall& call) {
  GLB_T& glb = call.glb();
  intptr_t log = 0;
  if (glb.PPL_ARRAY.associated()) {
    PPLGETADDRESSMESSAGELOG(glb.PPL_ARRAY.element(1), &log);
    PPLGETADDRESSIPPPFLASH(glb.PPL_ARRAY.element(1), &call.flash_address);
  }
  call.services.SVSET(call);
  if (!status::failed()) call.services.TRPSET(call);
  if (!status::failed()) call.services.PREP1D(call);
  call.flash_address = 0;
}

bool TRIP(RunCall& call) {
  GLB_T& glb = call.glb();
  const GEN_T& gen = call.gen();
  const std::optional<int32_t> list = cntl::stop_list(gen);
  if (!list) return false;
  const cntl::Header h = cntl::header(gen);
  const int32_t entries = cntl::whole(gen.CNTL(*list));
  for (int32_t e = 1; e <= entries && e < h.NSTOP; ++e) {
    const int32_t listed = cntl::whole(gen.CNTL(*list + e));
    const int32_t id = listed < 0 ? -listed : listed;
    if (id == 0 || h.NTRIP < 1) continue;
    const std::optional<int32_t> trip = cntl::find_trip(gen, id);
    if (!trip) {
      status::raise(status::TRIP_UNDEFINED);
      const CurrentComponent cc = current_component(call.rec.CPT, glb.NCOMP);
      WRITE_MESSAGE(SEVERITY_FATAL, TRIP_UNDEFINED_TEXT, 3, glb, cc.type, cc.number);
      return false;
    }
    const std::optional<double> age = cntl::trip_fired(gen, *trip, glb.TIMET);
    if (age && *age < glb.DELT_TRIP + glb.DELT && listed <= 0) return true;
  }
  return false;
}

void PSTEPQ(RunCall& call) {
  GLB_T& glb = call.glb();
  const GEN_T& gen = call.gen();
  if (call.STEP_LINE_GATE < STEP_LINE_GATE_OPEN) return;
  std::string line = "   " + detail::format_int(glb.NSTEP, 8) + "  " + detail::format_es(glb.TIMET_LAST, 12, 5) +
                     " " + detail::format_es(glb.DELT, 12, 4);
  if (gen.PSTEPQ_MODE != 1 && gen.PSTEPQ_MODE != 2) {
    MSGLOG_SINK(line, CLASS_MESSAGE, call.host_log, 60);
    return;
  }
  const int32_t ids[2] = {gen.NSID1, gen.NSID2};
  for (int32_t k = 0; k < gen.PSTEPQ_MODE; ++k) {
    const std::optional<int32_t> sv = cntl::find_signal_var(gen, ids[k]);
    if (!sv) {
      status::raise(k == 0 ? status::STEP_LINE_NSID1 : status::STEP_LINE_NSID2);
      WRITE_MESSAGE(SEVERITY_FATAL,
                    k == 0 ? "PSTEPQ : SIGNAL VARIABLE NSID1 NOT FOUND" : "PSTEPQ : SIGNAL VARIABLE NSID2 NOT FOUND", 4,
                    glb, "     ", 0);
      return;
    }
    line += "  " + detail::format_es(cntl::entry(gen, *sv).word(cntl::sv_word::CURRENT), 12, 4);
  }
  // The longer lines are handed on whole rather than cut at 60 characters.
  MSGLOG_SINK(line, CLASS_NOTE, call.host_log, std::max<std::size_t>(60, line.size()));
}

}  // namespace vtd::interface
