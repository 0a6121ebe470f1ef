// Process services the engine takes from the operating system.
#pragma once

#include <cstddef>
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

/// Wall time [s] since an arbitrary fixed point, from the system's coarse monotonic clock:
/// a few milliseconds of resolution, and cheap enough to read at every time step (no system
/// call). It never goes back, whatever is done to the time of day. Tests replace the clock
/// so that a run can be made to take as long as they need; an empty function restores the
/// real one.
double wall_seconds();
void set_clock_hook(std::function<double()> hook);

/// A large block of zeroed memory straight from the system, in huge pages where the
/// system offers them (fewer page faults when it is first touched); null when the system
/// has none to give. Released with release_large(block, the same bytes).
void* allocate_large(std::size_t bytes) noexcept;
void release_large(void* block, std::size_t bytes) noexcept;

}  // namespace vtd::platform
