// The engine's process-wide state: one Engine object, reached through engine(), with one
// reset for tests.
//
// Pattern. State of a kind every library knows (records of include/) is a plain member.
// A subsystem's own state is a type of that subsystem, declared here by name only and
// held in an EnginePart: the subsystem defines the type in its folder and gives its one
// accessor, which creates the part on first use:
//
//     // keyword/state.cpp
//     struct KeywordState { Dictionary dictionary; ValueStores stores; };
//     Dictionary& dictionary() noexcept { return engine().keyword.get().dictionary; }
//
// So every library reaches its own part without a dependency on the libraries above it,
// and reset() destroys every part at once. A new subsystem adds one forward declaration
// and one EnginePart member below; nothing else of the engine is a static.
//
// Only one exported call runs at a time (CALL_ACTIVE, see interface/boundary.h), so the
// parts are never created or used by two threads at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "attempt_report.h"
#include "module_pointers.h"
#include "step_account.h"
#include "status.h"

namespace vtd {

namespace platform { struct PlatformState; }
namespace keyword { struct KeywordState; }
namespace properties { struct GxrLibraries; }
namespace coupling { struct SETTINGS_MODULE_T; }
namespace interface { struct InterfaceState; }
class StepObserver;

/// One subsystem's part of the engine state, created by get() on first use (get() is
/// instantiated in the subsystem, where the type is complete) and destroyed by reset().
template <class T>
class EnginePart {
 public:
  T& get() {
    if (!part_) part_ = Owner(new T(), [](T* p) { delete p; });
    return *part_;
  }
  void reset() noexcept { part_.reset(); }
  [[nodiscard]] bool exists() const noexcept { return part_ != nullptr; }

 private:
  using Owner = std::unique_ptr<T, void (*)(T*)>;
  Owner part_{nullptr, nullptr};
};

/// Faults that tests inject into production paths, through this one record; all off
/// outside tests.
struct ENGINE_FAULTS_T {
  int32_t ALLOCATION = 0;  ///< the network allocation carrying this code (23..50) fails
};

struct Engine {
  RUNTIME_STATUS_T STATUS;              ///< the error state of the running call
  MODULE_POINTERS_T MODULE_POINTERS;    ///< the blocks of the instance being integrated
  std::atomic<bool> CALL_ACTIVE{false}; ///< true while an exported call runs
  ENGINE_FAULTS_T FAULTS;
  ATTEMPT_REPORT_T ATTEMPT;             ///< why the running step attempt failed
  STEP_ACCOUNT_T STEP_ACCOUNT;          ///< what the running attempt's update moved between phases
  /// The running host call (one window) has warned of a cell beyond the property table.
  bool TABLE_LEFT_WARNED = false;
  /// The diagnostic that watches the steps (step_observer.h); null unless switched on. Not
  /// owned: its owner clears it before it goes.
  StepObserver* STEP_OBSERVER = nullptr;

  EnginePart<platform::PlatformState> platform;    ///< file units, sleep
  EnginePart<keyword::KeywordState> keyword;       ///< dictionary and value stores
  /// The handler library and its companions: handles, procedure slots, folder, work arrays.
  /// A reset forgets the handles without unloading the libraries (a later load takes them
  /// again from the system).
  EnginePart<properties::GxrLibraries> properties;
  EnginePart<coupling::SETTINGS_MODULE_T> coupling;  ///< settings accessors' module storage
  EnginePart<interface::InterfaceState> interface; ///< instance store, window settings

  /// Back to the state of a fresh process (tests): every part destroyed, status, module
  /// pointers and faults cleared. Never while a call runs.
  void reset() noexcept {
    STEP_OBSERVER = nullptr;
    interface.reset();
    coupling.reset();
    properties.reset();
    keyword.reset();
    platform.reset();
    STATUS = RUNTIME_STATUS_T{};
    MODULE_POINTERS = MODULE_POINTERS_T{};
    FAULTS = ENGINE_FAULTS_T{};
    ATTEMPT = ATTEMPT_REPORT_T{};
    STEP_ACCOUNT = STEP_ACCOUNT_T{};
    TABLE_LEFT_WARNED = false;
  }
};

/// The engine of this process.
inline Engine& engine() noexcept {
  static Engine e;
  return e;
}

}  // namespace vtd
