// The routines of the other subsystems that the run driver and the time-step loop call.
//
// The driver reaches them through this one seam, so that tests can drive a host call
// with scripted outcomes and each subsystem plugs its real routine in without touching
// the driver.
#pragma once

#include <cstdint>

#include "interface/run_call.h"

namespace vtd::interface {

class Services {
 public:
  virtual ~Services() = default;

  /// Network builder: copies the host settings, builds or refreshes the components.
  virtual void CDSINP(RunCall& call) = 0;
  /// Component initialisation; input_done_before: the arrays existed before the pass.
  virtual void ICOMP_HOST(RunCall& call, bool input_done_before) = 0;
  /// Signal variables, trips and the component preparation of one step attempt.
  virtual void SVSET(RunCall& call) = 0;
  virtual void TRPSET(RunCall& call) = 0;
  virtual void PREP1D(RunCall& call) = 0;
  /// Outer iteration of one attempt.
  virtual void HOUT(RunCall& call, StepState& step) = 0;
  /// New-time update or its repeat mode (GLB_T::update_mode()).
  virtual void POST(RunCall& call) = 0;
  /// Crash dump into the next slot.
  virtual void CRSHDP(RunCall& call) = 0;
  /// Reload of the chosen crash dump; true when it was read back.
  virtual bool RDAUTO(RunCall& call) = 0;
  /// Results written into the host description at the window end.
  virtual void CDSDMP(RunCall& call) = 0;
  /// Trace of the state; empty in this system.
  virtual void STATE_TRACE_HOOK(RunCall&) {}
};

}  // namespace vtd::interface
