// Test-only instruments of the stand-in host: a log of the set calls the engine makes
// (procedure, target object, phase or index, component index, value, status returned)
// and failure injection (the k-th call of a named procedure returns a chosen status).
//
// Both are off unless a test switches them on; a real host has neither. The state is one
// record reached through call_hooks(); reset() puts it back to "off".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host::testing {

/// One set call as the host received it.
struct SetCall {
  std::string procedure;        ///< "FLDSETPRESSURE", "INSSETINTERNALTEMPERATURE", ...
  const void* target = nullptr; ///< the Fluid, Insulation, Geometry or ChainElement written
  int32_t index = 0;            ///< phase, layer or composition size; 0 when the call has none
  int32_t k = 0;                ///< chemical component of a composition call, else 0
  double value = 0.0;           ///< the value passed (a flow-regime code or layer count as a number)
  int32_t status = 0;           ///< what the host returned
};

struct CallHooks {
  bool logging = false;
  std::vector<SetCall> log;
  /// Failure injection: call number fail_at (1-based) of fail_procedure returns fail_status.
  std::string fail_procedure;
  int64_t fail_at = 0;
  int32_t fail_status = 9;
  int64_t calls_seen = 0;       ///< calls of fail_procedure so far

  void reset() { *this = CallHooks{}; }
  /// Arms the injection and restarts its count.
  void fail(std::string procedure, int64_t k, int32_t status = 9) {
    fail_procedure = std::move(procedure);
    fail_at = k;
    fail_status = status;
    calls_seen = 0;
  }
};

/// The one record of the instruments.
CallHooks& call_hooks() noexcept;

/// Hook of a procedure that only looks up or navigates: the injected status, else 0.
int32_t on_call(const char* procedure) noexcept;
/// Hook of a set procedure: the injected status, else 0; logs the call when logging is
/// on. Null pointers are logged as 0.
int32_t on_set(const char* procedure, const void* target, const int32_t* index, const int32_t* k,
               const double* value) noexcept;
/// The same for a set procedure whose value is an integer (code, count).
int32_t on_set_int(const char* procedure, const void* target, const int32_t* index, const int32_t* value) noexcept;

/// For a procedure that returns its status through an argument: stores a non-zero hook
/// status there; true when the procedure is to return at once.
inline bool fails_into(int32_t* status, int32_t s) noexcept {
  if (s != 0 && status != nullptr) *status = s;
  return s != 0;
}

}  // namespace host::testing
