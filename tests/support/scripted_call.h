// Scripted stand-ins for the host's window settings and for the routines of the other
// subsystems, so that a host call can be driven through its passes with chosen outcomes.
#pragma once

#include <algorithm>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "base/messages.h"
#include "interface/run_call.h"
#include "interface/services.h"
#include "status.h"

namespace vtd::test {

/// The host's window as a scripted settings object that counts its binds and releases.
class ScriptedWindow final : public interface::WindowSettings {
 public:
  bool bind(interface::RunCall&) override {
    ++binds;
    return bind_ok;
  }
  void release() override { ++releases; }
  double MIN_DT() override { return min_dt; }
  double MAX_DT() override { return max_dt; }
  double END_TIME() override { return end_time; }
  double OUTPUT_INTERVAL() override { return output_interval; }
  double RECOVERY_INTERVAL() override { return recovery_interval; }
  double CURRENT_DT() override { return current_dt; }

  double min_dt = 0.1;
  double max_dt = 1.0;
  double end_time = 10.0;
  double output_interval = 2.0;
  double recovery_interval = 30.0;
  double current_dt = -32767.0;
  bool bind_ok = true;
  int binds = 0;
  int releases = 0;
};

/// The other subsystems, each keeping to its contract with the run driver, with outcomes
/// chosen per call. Every call is logged by name.
class ScriptedServices : public interface::Services {
 public:
  using RunCall = interface::RunCall;
  using StepState = interface::StepState;

  /// Outcomes of successive outer iterations: n > 0 converged in n iterations, 0 asks to
  /// start again, FAIL did not converge. When the queue is empty: converged in 2.
  static constexpr int FAIL = -1;
  std::deque<int> hout;
  /// Successive post-solution updates in normal mode: true rejects the new state.
  std::deque<bool> post_rejects;
  /// Codes raised by a service at its n-th call (1-based), keyed by service name.
  std::vector<std::pair<std::string, std::pair<int, int32_t>>> raise_at;
  bool rdauto_ok = true;
  /// The network builder's part that a test wants (default: a one-window transient).
  std::function<void(RunCall&)> cdsinp;
  /// Looks at the run as the component preparation finds it (default: nothing).
  std::function<void(RunCall&)> prep1d;
  std::vector<std::string> log;

  [[nodiscard]] int count(const std::string& name) const {
    return static_cast<int>(std::count(log.begin(), log.end(), name));
  }

  void CDSINP(RunCall& call) override {
    if (enter("CDSINP", call)) return;
    GLB_T& glb = call.glb();
    GLB_DEFAULTS(glb);
    glb.SIM_MODE = 1;
    glb.MAXAUTO = 3;
    glb.ARFRCT = 0.5;
    glb.RECOV_FACTOR = 2.0;
    glb.MAX_ITS = 20;
    glb.INPUT_DONE = 1;
    call.gen().CNTL(1) = 9;  // an empty control storage
    if (cdsinp) cdsinp(call);
  }
  void ICOMP_HOST(RunCall& call, bool) override { enter("ICOMP_HOST", call); }
  void SVSET(RunCall& call) override { enter("SVSET", call); }
  void TRPSET(RunCall& call) override { enter("TRPSET", call); }
  void PREP1D(RunCall& call) override {
    if (enter("PREP1D", call)) return;
    if (prep1d) prep1d(call);
  }
  void HOUT(RunCall& call, StepState& step) override {
    if (enter("HOUT", call)) return;
    GLB_T& glb = call.glb();
    int outcome = 2;
    if (!hout.empty()) {
      outcome = hout.front();
      hout.pop_front();
    }
    if (outcome >= 0) {
      glb.OITNO = outcome;
      return;
    }
    // Not converged: the attempt is rolled back and repeated, up to the seventh failure.
    step.STEP_FAILURES += 1;
    step.REPEAT_STEP = 1;
    if (step.STEP_FAILURES < 7) {
      glb.start_update(AttemptMode::REPEAT);
      POST(call);
    } else {
      status::force(status::OUTER_DIVERGED);
      interface::WRITE_MESSAGE(interface::SEVERITY_FATAL, "*HOUT*  OUTER ITERATION DID NOT CONVERGE", 4, glb, "PIPE ", 1);
    }
  }
  void POST(RunCall& call) override {
    if (enter(call.glb().update_mode() == AttemptMode::REPEAT ? "POST_REPEAT" : "POST", call)) return;
    if (call.glb().update_mode() == AttemptMode::NORMAL && !post_rejects.empty()) {
      call.POST_FAILED = post_rejects.front() ? 1 : 0;
      post_rejects.pop_front();
    }
  }
  void CRSHDP(RunCall& call) override {
    if (enter("CRSHDP", call)) return;
    // Keeps the dump bookkeeping as the dump writer does.
    GLB_T& glb = call.glb();
    if (glb.NADINT <= 0) return;
    const int32_t s = glb.NEXT_DUMP_SLOT;
    glb.DUMP_SLOT_STEP(s) = glb.NSTEP;
    dump_time[s - 1] = glb.TIMET;
    if (s == 2) {
      glb.NEXT_DUMP_SLOT = 1;
      glb.BOTH_SLOTS_WRITTEN = 1;
    } else {
      glb.NEXT_DUMP_SLOT = s + 1;
    }
  }
  bool RDAUTO(RunCall& call) override {
    if (enter("RDAUTO", call)) return false;
    if (!rdauto_ok) return false;
    // Reloads the chosen dump's time and step and starts the recovery, as the restart
    // reader does.
    GLB_T& glb = call.glb();
    const double failed_delt = glb.DELT;
    if (glb.RECOVERY_MODE == 0) glb.SAVED_MAX_DT = glb.MAX_DT;
    const int32_t slot = glb.CHOSEN_DUMP_SLOT;
    const double failure_time = glb.TIMET;
    glb.TIMET = dump_time[slot - 1];
    glb.TIMET_LAST = glb.TIMET;
    glb.NSTEP = glb.DUMP_SLOT_STEP(slot);
    if (slot == glb.NEXT_DUMP_SLOT) glb.NEXT_DUMP_SLOT = slot == 2 ? 1 : slot + 1;
    glb.RECOVERY_STEP = call.rec.OUTPUT_SCHEDULE(3);
    glb.NEXT_RECOVERY_TIME = failure_time + glb.RECOVERY_STEP;
    glb.RECOVERY_MODE = 1;
    glb.DELT = std::max(glb.MIN_DT, failed_delt * glb.ARFRCT);
    glb.MAX_DT = glb.DELT;
    glb.RESTART_COUNT += 1;
    glb.RECOVERY_CREDIT_USED = 0;
    return true;
  }
  void CDSDMP(RunCall& call) override { enter("CDSDMP", call); }
  void STATE_TRACE_HOOK(RunCall&) override { log.push_back("TRACE"); }

  double dump_time[2] = {0.0, 0.0};

 private:
  /// Logs the call; raises the scripted code for this call, if any, and says so.
  bool enter(const std::string& name, RunCall& call) {
    log.push_back(name);
    const int n = count(name);
    for (const auto& [service, at] : raise_at) {
      if (service == name && at.first == n) {
        status::raise(at.second);
        interface::WRITE_MESSAGE(interface::SEVERITY_FATAL, name + " FAILED", 3, call.glb(), "     ", 0);
        return true;
      }
    }
    return false;
  }
};

}  // namespace vtd::test
