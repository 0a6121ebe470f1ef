// The step ledger: an opt-in CSV file with one row per accepted step that accounts for
// each phase's mass (and internal energy) in the network, to find where a run makes or
// loses mass. It is switched on by the environment variable VTD_STEP_LEDGER (the file's
// path), read once, at the first set-up pass of the process; a host and `vtd-run --steps`
// use the same switch. Off, it costs one test per step.
//
// A row: the instance, NSTEP, TIMET (the step's end), DELT, the accepted attempt's outer
// iterations, the attempts of the step and the reasons of those that failed; then per
// phase (gas, oil, and water in three-phase runs):
//   mass_before, mass_after  Σ VOL·macroscopic density over the cells of the pipes,
//                            valves, tees and separators, at the old level (the step's
//                            start) and the new level (its end) [kg]
//   in, out                  what crossed the faces next to an inlet or an outlet in the
//                            step, FA·V·donor's old macroscopic density·DELT with the new
//                            velocity, split by direction (a separator's vessel lets go
//                            its new densities as the step solved them, before its
//                            carry-over: STEP_ACCOUNT.CARRIED_OUTFLOW) [kg]
//   transfer                 interphase mass transfer received, ±Σ GAM, and what the
//                            separators' carry-over moved (STEP_ACCOUNT.CARRIED) [kg]
//   merged                   received from the disappearance merges of the cell recovery [kg]
// then per phase energy_before, energy_after, energy_in, energy_out (the same with the
// macroscopic internal energy densities, in and out by the flow's direction: an energy
// below the tables' reference is negative) [J], wall_heat (fluid to walls, QWALL_IN·DELT)
// [J], per phase energy_residual (after − before − in + out: pressure work, interphase
// exchange and wall heat are in it), and last, per phase, the mass residual
//   residual = mass_after − mass_before − in + out − transfer
// which is what the step made or lost of the phase beyond its boundary flows and the
// transfer (the merges are part of it, shown apart in `merged`).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "instance.h"

namespace vtd::interface {

/// What the step just accepted did to each phase (0 gas, 1 oil or liquid, 2 water) of the
/// network, by mass (index 0) and internal energy (index 1): the sums of a ledger row.
/// Levels 1 and 2 of the cells must still hold the step's start and its end.
struct StepBalance {
  int32_t phases = 2;  ///< 3 in three-phase runs
  double before[3][2] = {};
  double after[3][2] = {};
  double in[3][2] = {};
  double out[3][2] = {};
  double gam = 0.0;  ///< Σ GAM: the gas's gain from the liquid [kg]
  double carried[3] = {};  ///< what the separators' carry-over moved into each phase [kg]

  /// Interphase mass transfer phase p received [kg]: the transport equations' and the
  /// carry-over's (0 - x: never a "-0").
  [[nodiscard]] double transfer(int32_t p) const noexcept {
    return (p == 0 ? gam : p == 1 ? 0.0 - gam : 0.0) + carried[p];
  }
  /// What the step made (positive) or lost of phase p beyond its boundary flows and its
  /// transfer [kg].
  [[nodiscard]] double mass_residual(int32_t p) const noexcept {
    return after[p][0] - before[p][0] - in[p][0] + out[p][0] - transfer(p);
  }
  /// The network's mass at the step's start plus all that entered in the step [kg].
  [[nodiscard]] double stock_and_inflow() const noexcept {
    double m = 0.0;
    for (int32_t p = 0; p < phases; ++p) m += before[p][0] + in[p][0];
    return m;
  }
};

/// The balance of the step just accepted, in the network's pipes, valves, tees and
/// separators and through the faces next to its inlets and outlets.
StepBalance step_balance(const GLB_T& glb, const GEN_T& gen, const CPT_T& cpt);

class StepLedger {
 public:
  StepLedger() = default;
  StepLedger(const StepLedger&) = delete;
  StepLedger& operator=(const StepLedger&) = delete;
  ~StepLedger();

  /// Reads VTD_STEP_LEDGER the first time only and opens (truncates) the file it names;
  /// a file that cannot be opened is reported on glb's message log and the ledger stays off.
  void setup(const GLB_T& glb);
  [[nodiscard]] bool on() const noexcept { return file_ != nullptr; }

  /// A new step starts: the reasons of its failed attempts are collected afresh.
  void step_start() { reasons_.clear(); }
  /// One failed attempt of the step, in the words of its report.
  void attempt_failed(std::string_view reason);
  /// The row of the step just accepted (levels 1 and 2 still hold its start and its end).
  void accepted(int32_t instance, INSTANCE_RECORD& rec, int32_t iterations, int32_t attempts);

 private:
  bool read_ = false;
  std::FILE* file_ = nullptr;
  int32_t header_phases_ = 0;  ///< phases of the last header written (0: none yet)
  std::string reasons_;
};

/// The process's ledger (a part of the interface subsystem's state).
StepLedger& step_ledger() noexcept;

}  // namespace vtd::interface
