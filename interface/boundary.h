// The C boundary: one exception barrier and one gate against re-entry.
//
// All engine state is process-wide (one Engine), so only one exported call may run at a
// time. A call that arrives while another runs (a host callback re-entering the engine,
// or a second thread) is refused at once with the export's own code: the gate is an
// atomic flag taken by exchange, never a lock that waits, and a refused call changes
// nothing. The cleanup a call needs runs from a ScopeGuard, so it runs also when an
// exception reaches the barrier.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

#include "engine.h"

namespace vtd::interface {

/// Runs a function when the scope is left, by return or by exception.
template <class F>
class ScopeGuard {
 public:
  explicit ScopeGuard(F f) : f_(std::move(f)) {}
  ScopeGuard(const ScopeGuard&) = delete;
  ScopeGuard& operator=(const ScopeGuard&) = delete;
  ~ScopeGuard() { f_(); }

 private:
  F f_;
};

/// Runs body(); failed_code when it throws (nothing escapes to the caller).
template <class F>
int32_t barrier(int32_t failed_code, F&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return failed_code;
  }
}

/// Runs body() as the one active exported call, behind the barrier. Returns refused_code
/// at once when another call runs, failed_code when the body throws.
template <class F>
int32_t guarded(int32_t refused_code, int32_t failed_code, F&& body) noexcept {
  std::atomic<bool>& active = engine().CALL_ACTIVE;
  if (active.exchange(true, std::memory_order_acquire)) return refused_code;
  const ScopeGuard release([&active]() noexcept { active.store(false, std::memory_order_release); });
  return barrier(failed_code, std::forward<F>(body));
}

}  // namespace vtd::interface
