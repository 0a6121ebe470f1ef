// Time-step control: the host's time window, the choice of the next time step from the
// statistics of the last one, the cut after a failed attempt, the time-step data sets of
// the control storage, and the choice of a crash dump for an automatic restart.
//
// The step is steered by how hard the last step was: the outer-iteration count (a step
// that needed more than five iterations shrinks the next in proportion, one that needed
// at most three lets it grow by 5 %), the largest temperature and pressure changes of the
// step, a Courant-type rate limit from the face velocities, and, in runs with a fluid
// composition, the interphase mass transfer of the cells. Times are in seconds.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "interface/run_call.h"

namespace vtd::interface {

/// Steps of the window initialisation, the step choice or the step cut, and, when the
/// step cannot be cut any further, the restart choice of ASTART. Called by the time-step
/// loop before every attempt of a step. Result: GLB.DELT set; or step.WINDOW_END = 1; or
/// code 18 stored (with GLB.RESTART_REQUESTED set when a crash dump was chosen); or code
/// 19 (a time-step data set names an undefined trip); or code 55 (host settings that
/// cannot drive a window, or a settings object that cannot be bound).
/// The host settings are bound at entry and released before every return.
void TIMSTP(RunCall& call, StepState& step);

/// Restart choice after a failure that the time step cannot cure. Writes the text and
/// the offending value, then either chooses the crash-dump slot to reload (the oldest
/// usable dump) and sets RESTART_REQUESTED, or writes why no dump can be used and ends the
/// run with a fatal message.
/// @param text   message text
/// @param value  the offending value: the time step [s] for kind -1, else a pressure
///               [bar] or a temperature [C]
/// @param kind   -1: the time step cannot be reduced; otherwise a property value out of
///               range, and kind is the cell number shown
/// @param which  0 pressure, non-zero temperature (only when kind is not -1)
/// The current component is CPT.CURRENT; an index outside 1..NCOMP (or a component array
/// not allocated) gives a blank type and number 0.
void ASTART(RunCall& call, std::string_view text, double value, int32_t kind, int32_t which);

/// Crash-dump interval in steps for a window of end_time [s] and a largest step of
/// max_dt [s]: with w = int(end_time / max_dt) (truncated, and saturated to the 32-bit
/// range, so that a long run keeps its dumps), 0 (no dumps) when w <= 10, otherwise
/// min(100, 10 x nint(0.05 w)), nint rounding half away from zero; so w = 11..29 gives 10,
/// 30 gives 20, 190 and more give 100. 0 when max_dt is not above 0 or not finite, or
/// the quotient is not a number.
[[nodiscard]] int32_t dump_interval(double end_time, double max_dt) noexcept;

/// Texts of time-step control that callers and tests share.
inline constexpr std::string_view CANNOT_REDUCE_TEXT = "*TIMSTP* CANNOT REDUCE TIME STEP FURTHER";
inline constexpr std::string_view NO_DUMP_TEXT = "*** NO CRASH DUMP AVAILABLE ***";
inline constexpr std::string_view MAX_DUMPS_TEXT = "*** MAXIMUM NUMBER OF CRASH DUMPS EXCEDED ***";
inline constexpr std::string_view TRIP_UNDEFINED_TEXT = "TRIP : TRIP NUMBER NOT DEFINED";

/// The host's value for a current time step that was never set.
inline constexpr double HOST_DT_UNSET = -32767.0;

}  // namespace vtd::interface
