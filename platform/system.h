// Process services the engine takes from the operating system.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace vtd::platform {

/// Value of an environment variable, or nothing when it is unset.
std::optional<std::string> get_env(const char* name);

/// Pauses the caller for the given number of milliseconds. Tests replace the pause so
/// that retry loops do not wait; an empty function restores the real one.
void sleep_ms(int milliseconds);
void set_sleep_hook(std::function<void(int)> hook);

}  // namespace vtd::platform
