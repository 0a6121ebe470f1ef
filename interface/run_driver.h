// One host call from entry to return: the call itself, the run driver's passes, the
// set-up pass and the time-step loop.
#pragma once

#include <cstdint>
#include <string>

#include "interface/run_call.h"
#include "interface/services.h"
#include "platform/run_file_names.h"

namespace vtd::interface {

/// The host's integration call, with the services and window settings to use. Returns
/// the RUNTIME_STATUS code at the end of the call (0: window completed).
int32_t RUN_CALL(void* array, int32_t instance, Services& services, WindowSettings& settings);

/// The body of PPLINTEGRATEVELM with the services and window settings to use: binds the
/// host fluids to the callbacks, runs the call, and however it ends (an exception
/// included) unbinds them, clears the module pointers and closes and deletes the
/// crash-dump files. Code 1 for a null array or an instance number not handed out.
int32_t INTEGRATE(void* array, void* callback1, void* callback2, void* callback3, int32_t instance,
                  Services& services, WindowSettings& settings);

/// One pass of the run driver: the set-up pass, one time step, a restart or the window end.
void RUN_DRIVER(RunCall& call);

/// The set-up pass: run files, banner, settings, network allocation, network builder.
void FILE_OPS(RunCall& call);

/// The unit-operation counts of the host network, in the order PPLCOUNTEACH gives them.
struct UnitCounts {
  int32_t pipes = 0;
  int32_t valves = 0;
  int32_t swages = 0;
  int32_t tees = 0;
  int32_t separators = 0;
  int32_t inlets = 0;
  int32_t outlets = 0;
};

/// Allocates the component and network arrays from the unit-operation counts; the swages
/// do not enter the sizes (nor do the valves: the set-up pass hands them over as 0).
void ALLOCATE_NETWORK(RunCall& call, const UnitCounts& n);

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

/// Run file names from the six characters the host gives as network id.
using platform::RunFileNames;
using platform::make_run_file_names;

/// Binds the host's model settings object of the first unit operation; 0 when none.
intptr_t bind_model_settings(void* array);

/// The production routines of every subsystem, behind the driver's one seam.
Services& production_services();
/// The window settings read from the host's model settings.
WindowSettings& host_window_settings();


}  // namespace vtd::interface
