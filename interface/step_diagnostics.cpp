/*
 * Reads the VTD_CHECKS and VTD_WATCH switches once per process and makes this object the engine's
 * step observer only when the checks are on or a watch opened. At each step point it hands the
 * point to the watch, then to the checks. The destructor clears the observer only while it still
 * points here.
 */
#include "interface/step_diagnostics.h"

#include <string>

#include "base/messages.h"
#include "engine.h"
#include "interface/state.h"
#include "platform/system.h"

namespace vtd::interface {

StepDiagnostics::~StepDiagnostics() {
  if (engine().STEP_OBSERVER == this) engine().STEP_OBSERVER = nullptr;
}

void StepDiagnostics::setup(const GLB_T& glb) {
  if (read_) return;
  read_ = true;
  const std::optional<std::string> checks = platform::get_env("VTD_CHECKS");
  // Any non-empty value other than "0" turns the checks on.
  if (checks && !checks->empty() && *checks != "0") checks_.emplace();
  const std::optional<std::string> watch = platform::get_env("VTD_WATCH");
  if (watch && !watch->empty()) {
    WatchRequest request;
    std::string reason;
    if (!parse_watch_request(*watch, request, reason)) {
      WARNING_LINE("CELL WATCH: VTD_WATCH " + reason + "; NO WATCH IS WRITTEN", glb);
    } else if (watch_.emplace(); !watch_->open(request)) {
      WARNING_LINE("CELL WATCH: CANNOT OPEN " + request.path + "; NO WATCH IS WRITTEN", glb);
      watch_.reset();
    }
  }
  if (checks_ || watch_) engine().STEP_OBSERVER = this;
}

void StepDiagnostics::at(StepPoint point, int32_t sweep, const GLB_T& glb, const GEN_T& gen, const CPT_T& cpt) {
  if (watch_) {
    if (point == StepPoint::BUILT) {
      const bool found = watch_->locate(glb, cpt);
      // Warned only while no earlier BUILT point has found the cell, so a unit located once is not
      // reported again if a later build misses it.
      if (!found && !watch_located_)
        WARNING_LINE("CELL WATCH: NO PIPE, VALVE, TEE OR SEPARATOR OF UNIT " + watch_->request().unit + " HAS CELL " +
                         std::to_string(watch_->request().cell) + "; NOTHING IS WATCHED",
                     glb);
      watch_located_ = watch_located_ || found;
    }
    watch_->at(point, sweep, glb, cpt);
  }
  if (!checks_) return;
  if (point == StepPoint::BUILT) checks_->built(glb, cpt);
  if (point == StepPoint::ACCEPTED) checks_->accepted(glb, gen, cpt);
}

StepDiagnostics& step_diagnostics() noexcept { return state().diagnostics; }

}  // namespace vtd::interface
