// One host call from entry to return: the call itself, the run driver's passes, the
// set-up pass and the time-step loop.
#pragma once

#include <cstdint>
#include <string>

#include "interface/run_call.h"
#include "interface/services.h"

namespace vtd::interface {

/// The host's integration call, with the services and window settings to use. Returns
/// the RUNTIME_STATUS code at the end of the call (0: window completed).
int32_t RUN_CALL(void* array, int32_t instance, Services& services, WindowSettings& settings);

/// One pass of the run driver: the set-up pass, one time step, a restart or the window end.
void RUN_DRIVER(RunCall& call);

/// The set-up pass: run files, banner, settings, network allocation, network builder.
void FILE_OPS(RunCall& call);

/// Allocates the component and network arrays from the unit-operation counts.
void ALLOCATE_NETWORK(RunCall& call, int32_t c6, int32_t c7, int32_t c1, int32_t c2, int32_t c4, int32_t c5);

/// The time-step pass: advances one accepted step, or ends the window.
void TIME_STEP_LOOP(RunCall& call);

/// Signal variables, trips and component preparation of one step attempt.
void PREP_STEP(RunCall& call);
/// Stop-trip test; true when a stop trip ends the window.
bool TRIP(RunCall& call);
/// The step line after an output or window-end step.
void PSTEPQ(RunCall& call);

/// The keyword state listing of the instance into the call's listing file, entry 1 of
/// the run file names in the temporary directory (opened at the first listing of the call).
void WRITE_STATE_LISTING(RunCall& call);

/// Run file names: entry k of the eight names formed from the network id.
struct RunFileNames {
  std::string base;               ///< "VE" and the network id, 8 characters
  std::string names[8];           ///< 12 characters each, blank-padded
};
/// Builds the run file names from the six characters the host gives as network id.
RunFileNames make_run_file_names(std::string_view network_id);

/// Binds the host's model settings object of the first unit operation; 0 when none.
intptr_t bind_model_settings(void* array);

/// The services that exist in this build; a routine that is not built yet reports
/// code 1 with a message naming it.
Services& production_services();
/// The window settings read from the host's model settings.
WindowSettings& host_window_settings();

namespace testing_hooks {
/// Makes the network allocation with this code (23..50) fail; 0 for none.
void fail_allocation(int32_t code);
}  // namespace testing_hooks

}  // namespace vtd::interface
