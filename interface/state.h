// The interface subsystem's part of the engine state (engine().interface).
#pragma once

#include <cstdint>

#include "interface/instance_store.h"
#include "interface/step_diagnostics.h"
#include "interface/step_ledger.h"

namespace vtd::interface {

struct InterfaceState {
  InstanceStore store;                  ///< the 250 instance records
  intptr_t window_settings_object = 0;  ///< the host settings object bound by time-step control
  StepLedger ledger;                    ///< the opt-in step ledger (VTD_STEP_LEDGER)
  StepDiagnostics diagnostics;          ///< the opt-in cell watch and invariant checks
};

/// This subsystem's part, created on first use.
InterfaceState& state() noexcept;

}  // namespace vtd::interface
