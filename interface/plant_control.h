// Plant control of a step attempt: the signal-variable update and the trip evaluation
// over the control storage GEN.CNTL.
//
// Both run from the step preparation, the signal variables first. They report through
// RUNTIME_STATUS (82 for the signal variables, 83 for the trips, stored only while no
// code is stored) with a fatal message, and leave what they wrote before the error.
#pragma once

#include <cstdint>
#include <string_view>

#include "cpt.h"
#include "interface/run_call.h"

namespace vtd::interface {

inline constexpr int32_t SIGNAL_VARIABLE_ERROR = 82;
inline constexpr int32_t TRIP_ERROR = 83;

/// Signal-variable update of a step attempt: the component-bound variables of every
/// component whose skip-list entry is not negative, then the time shift of all of them.
/// Does nothing on the repeat of a failed attempt.
void SVSET(RunCall& call);

/// Component-bound signal variables of one component; skip is set to 1 when the
/// component owns one (type magnitude 18 or more), else to -1.
void SVSET1(RunCall& call, const CPTEL_T& comp, int32_t& skip);

/// Trip evaluation of a step attempt (repeats included).
void TRPSET(RunCall& call);

/// Entries of the skip list CALL_WORK_AREA, one per component position; components at
/// later positions have no entry and are updated at every step.
inline constexpr int32_t SKIP_LIST_ENTRIES = 100;

namespace detail {
/// Stores code (first error wins) and writes the fatal message with the current
/// component's type and number.
void control_error(RunCall& call, int32_t code, std::string_view text);
}  // namespace detail

}  // namespace vtd::interface
