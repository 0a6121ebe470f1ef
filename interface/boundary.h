// The C boundary: one exception barrier and one gate against re-entry.
//
// All engine state is process-wide, so only one exported call may run at a time. A call
// that arrives while another runs (a host callback re-entering the engine, or a second
// thread) is refused with the export's own code instead of corrupting state.
#pragma once

#include <cstdint>
#include <exception>
#include <new>

namespace vtd::interface {

/// True while an exported call runs.
bool& call_in_progress() noexcept;

/// Runs body() as the one active exported call. Returns refused_code when another call
/// runs, and failed_code when the body throws (nothing escapes to the caller).
template <class F>
int32_t guarded(int32_t refused_code, int32_t failed_code, F&& body) noexcept {
  bool& busy = call_in_progress();
  if (busy) return refused_code;
  busy = true;
  int32_t result = failed_code;
  try {
    result = body();
  } catch (...) {
    result = failed_code;
  }
  busy = false;
  return result;
}

}  // namespace vtd::interface
