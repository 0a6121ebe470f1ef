/*
 * Gives the engine environment lookup, a pause, a monotonic wall clock and large anonymous memory
 * blocks from the operating system. The pause and the clock first look for a replacement function
 * kept in the engine's platform state, beside the unit table, so each call reaches that state
 * through engine(). An empty function means the system call runs.
 */
#include "platform/system.h"

#include <sys/mman.h>
#include <time.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "engine.h"
#include "platform/units.h"

namespace vtd::platform {

/// The platform part of the engine state.
struct PlatformState {
  UnitTable units;
  std::function<void(int)> sleep_hook;  ///< replaces the pause in tests
  std::function<double()> clock_hook;   ///< replaces the wall clock in tests
};

namespace {
std::function<void(int)>& sleep_hook() { return engine().platform.get().sleep_hook; }
std::function<double()>& clock_hook() { return engine().platform.get().clock_hook; }
}  // namespace

UnitTable& units() { return engine().platform.get().units; }

std::optional<std::string> get_env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

void sleep_ms(int milliseconds) {
  if (sleep_hook()) {
    sleep_hook()(milliseconds);
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void set_sleep_hook(std::function<void(int)> hook) { sleep_hook() = std::move(hook); }

double wall_seconds() {
  if (clock_hook()) return clock_hook()();
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
  // For tv_sec 12 and tv_nsec 500000000 this gives 12.5 s.
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

void set_clock_hook(std::function<double()> hook) { clock_hook() = std::move(hook); }

void* allocate_large(std::size_t bytes) noexcept {
  // An anonymous private mapping comes zeroed from the system, which the header relies on; failure
  // shows as MAP_FAILED, not null, and is turned into null here.
  void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return nullptr;
  // Only advice: a system without transparent huge pages gives ordinary ones.
  madvise(block, bytes, MADV_HUGEPAGE);
  return block;
}

void release_large(void* block, std::size_t bytes) noexcept {
  if (block != nullptr) munmap(block, bytes);
}

}  // namespace vtd::platform
