/*
 * Implements the test instruments around one static record: every hook first runs the
 * failure-injection count, and set hooks then append the call to the log when logging is on.
 */
#include "host/test_hooks.h"

#include <cstring>

namespace host::testing {

CallHooks& call_hooks() noexcept {
  static CallHooks hooks;
  return hooks;
}

namespace {

// Counts only calls of the armed procedure and fails exactly one of them: after fail("X", 3), the
// third "X" call returns fail_status and every later one returns 0 again.
int32_t injected(const char* procedure) noexcept {
  CallHooks& h = call_hooks();
  if (h.fail_at <= 0 || h.fail_procedure != procedure) return 0;
  ++h.calls_seen;
  return h.calls_seen == h.fail_at ? h.fail_status : 0;
}

}  // namespace

int32_t on_call(const char* procedure) noexcept { return injected(procedure); }

int32_t on_set(const char* procedure, const void* target, const int32_t* index, const int32_t* k,
               const double* value) noexcept {
  const int32_t status = injected(procedure);
  CallHooks& h = call_hooks();
  if (h.logging) {
    try {
      h.log.push_back({procedure, target, index != nullptr ? *index : 0, k != nullptr ? *k : 0,
                       value != nullptr ? *value : 0.0, status});
    } catch (...) {  // a log that cannot grow loses the entry, never the call
    }
  }
  return status;
}

int32_t on_set_int(const char* procedure, const void* target, const int32_t* index, const int32_t* value) noexcept {
  // The integer becomes a double so the one log record holds codes and counts; k is logged as 0.
  const double v = value != nullptr ? static_cast<double>(*value) : 0.0;
  return on_set(procedure, target, index, nullptr, &v);
}

}  // namespace host::testing
