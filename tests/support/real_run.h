// Whole host calls on the real path: a network description loaded as the driver loads
// it, its property tables generated into a private run directory, an engine instance,
// and windows integrated with the production services of this build, seen through a
// forwarding seam that lets a test watch or disturb each routine.
//
//   vtd::test::LineSpec spec;               // FILL - P1 - P2 - BREAK
//   vtd::test::RealRun run(line_description(spec));
//   ASSERT_EQ(run.error(), "");
//   run.services.hook(Routine::POST).after = [&](RunCall& c, StepState*) { ... c.rec ... };
//   EXPECT_EQ(run.run_window(1), 0);
//
// One RealRun at a time owns the process's TEMP and working directory while a window
// runs; several may exist (each has its own instance and run directory).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/loader.h"
#include "interface/run_driver.h"
#include "interface/services.h"
#include "support/message_capture.h"

namespace vtd::test {

// ---- the forwarding services ----

/// The routines of the services seam, in declaration order.
enum class Routine { CDSINP, ICOMP_HOST, SVSET, TRPSET, PREP1D, HOUT, POST, CRSHDP, RDAUTO, CDSDMP, COUNT };
const char* routine_name(Routine r);

/// A hook around one routine. `before` returning false skips the production routine
/// (its `after` still runs). The step state is given to the HOUT hooks only, else null.
struct RoutineHook {
  std::function<bool(interface::RunCall&, interface::StepState*)> before;
  std::function<void(interface::RunCall&, interface::StepState*)> after;
};

/// Services that forward every routine to production_services(), counting the calls and
/// running the hooks a test sets around them.
class ForwardingServices : public interface::Services {
 public:
  ForwardingServices();

  RoutineHook& hook(Routine r) { return hooks_.at(static_cast<std::size_t>(r)); }
  [[nodiscard]] int calls(Routine r) const { return calls_.at(static_cast<std::size_t>(r)); }
  /// What the last RDAUTO returns to the driver: the production result, which an `after`
  /// hook of RDAUTO may change.
  bool rdauto_result = false;

  void CDSINP(interface::RunCall& call) override;
  void ICOMP_HOST(interface::RunCall& call, bool input_done_before) override;
  void SVSET(interface::RunCall& call) override;
  void TRPSET(interface::RunCall& call) override;
  void PREP1D(interface::RunCall& call) override;
  void HOUT(interface::RunCall& call, interface::StepState& step) override;
  void POST(interface::RunCall& call) override;
  void CRSHDP(interface::RunCall& call) override;
  bool RDAUTO(interface::RunCall& call) override;
  void CDSDMP(interface::RunCall& call) override;

 private:
  template <class F>
  void around(Routine r, interface::RunCall& call, interface::StepState* step, F&& real);

  interface::Services& real_;
  std::array<RoutineHook, static_cast<std::size_t>(Routine::COUNT)> hooks_;
  std::array<int, static_cast<std::size_t>(Routine::COUNT)> calls_{};
};

// ---- descriptions ----

/// A line of two pipes, P1 and P2, joined end to end. Open (the default): an inlet at
/// P1.left with a fill mass flow (0 allowed) and an outlet at P2.right at a pressure.
/// Closed: both ends inlets at zero mass flow. Everything else is the loader's schema.
struct LineSpec {
  std::string id = "RLINE1";  ///< network id: six letters, digits, "-" or "_"
  int phases = 2;             ///< 2 or 3 (3 adds water to the fluid)
  bool closed = false;
  double mass_flow = 5.0;             ///< inlet fill mass flow [kg/s] (open line)
  double outlet_pressure = 5.0e6;     ///< [Pa] (open line)
  std::array<int, 2> cells = {10, 10};
  std::array<double, 2> length = {1000.0, 1000.0};   ///< [m]
  std::array<double, 2> diameter = {0.3, 0.3};       ///< [m]
  std::array<double, 2> sine = {0.0, 0.0};           ///< inclination of each pipe
  bool wall_layers = false;   ///< a steel wall and a coating, with outside heat transfer
  /// Initial state of every element (and the boundaries' state), in the loader's keys.
  nlohmann::json initial = {{"pressure", 5.0e6},   {"temperature", 300.0}, {"gas_holdup", 0.9},
                            {"water_holdup", 0.0}, {"gas_velocity", 2.0},  {"oil_velocity", 1.0},
                            {"water_velocity", 1.0}, {"gas_density", 40.0}, {"oil_density", 600.0},
                            {"water_density", 1000.0}};
  /// The "settings" object as the loader reads it (min_dt, max_dt, conv_crit, max_its,
  /// sim_mode, phase_change, ienergy, recovery_interval, maxauto, ...).
  nlohmann::json settings = {{"min_dt", 1e-3}, {"max_dt", 1.0}, {"sim_mode", 1}};
  std::vector<double> windows = {10.0, 20.0};  ///< window ends [s]
};

/// The network description of a line, as a network file holds it.
nlohmann::json line_description(const LineSpec& spec);

// ---- a run ----

/// One instance integrating one network on the real path.
class RealRun {
 public:
  /// Loads the description, makes the sandbox and run directory, generates the property
  /// tables into it and opens an instance. A fault leaves error() non-empty.
  explicit RealRun(const nlohmann::json& description);
  ~RealRun();
  RealRun(const RealRun&) = delete;
  RealRun& operator=(const RealRun&) = delete;

  /// Empty when the run is ready; else what went wrong while setting it up.
  [[nodiscard]] const std::string& error() const { return error_; }

  [[nodiscard]] std::size_t windows() const { return loaded_.window_ends.size(); }
  [[nodiscard]] double window_start(std::size_t k) const;
  [[nodiscard]] double window_end(std::size_t k) const { return loaded_.window_ends.at(k - 1); }
  /// Integrates window k (from 1) as the driver does; the RUNTIME_STATUS code of the call.
  int32_t run_window(std::size_t k);
  /// Windows 1, 2, ... until one returns a code other than 0; that code, or 0.
  int32_t run_all();

  /// The instance's record, between calls or from a hook.
  INSTANCE_RECORD& record();
  [[nodiscard]] int32_t instance() const { return instance_; }
  host::Network& network() { return *loaded_.network; }
  host::LoadedNetwork& loaded() { return loaded_; }

  [[nodiscard]] const std::filesystem::path& run_directory() const { return run_dir_; }
  /// Names of the files in the run directory, sorted.
  [[nodiscard]] std::vector<std::string> run_directory_files() const;
  /// Every path the run created in its sandbox outside the run directory (the working
  /// directory of the calls included); empty when the engine kept to its run directory.
  [[nodiscard]] std::vector<std::string> written_outside() const;

  /// Engine message lines containing `text`.
  [[nodiscard]] int count_messages(const std::string& text) const;

  ForwardingServices services;
  MessageCapture messages;

 private:
  std::string error_;
  host::LoadedNetwork loaded_;
  std::filesystem::path sandbox_;  ///< private root: the run directory and the calls' working directory
  std::filesystem::path run_dir_;
  std::filesystem::path work_dir_;
  int32_t instance_ = -1;
  bool store_used_ = false;
};

}  // namespace vtd::test
