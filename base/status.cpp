/*
 * Keeps the engine's run status code and text in engine().STATUS: raise records only the first
 * nonzero code, force overwrites it, and clear resets it to 0.
 */
#include "status.h"

#include "engine.h"

namespace vtd::status {

RUNTIME_STATUS_T& runtime() noexcept { return engine().STATUS; }

int32_t raise(int32_t c) noexcept {
  RUNTIME_STATUS_T& rs = runtime();
  if (rs.code == 0) rs.code = c;
  return rs.code;
}

int32_t force(int32_t c) noexcept {
  runtime().code = c;
  return c;
}

void clear() noexcept { runtime().code = 0; }

int32_t code() noexcept { return runtime().code; }

void set_text(std::string_view text) noexcept { runtime().text.assign(text); }

}  // namespace vtd::status
