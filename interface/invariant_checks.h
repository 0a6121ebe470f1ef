// Invariant checks: facts about the state and the built network that the passes take for
// granted without testing them. Switched on by VTD_CHECKS=1 (read once, at the first
// set-up pass, like the step ledger), and so in the test trees; off, they cost nothing.
// They only look: a failing check changes neither the state nor the call's status, so a
// run gives the same results with the checks on or off.
//
// After every accepted step, in every cell of the pipes, valves, tees and separators:
//   FINITE STATE            pressure, fractions, temperatures, densities and macroscopic
//                           densities of the new level, and the new velocities of the
//                           cells' faces, are finite numbers
//   PRESSURE POSITIVE       P > 0
//   FRACTION IN [0, 1]      the void fraction (and the oil and water fractions of a
//                           three-phase run) lie in [0, 1]
//   FRACTIONS ADD UP TO 1   gas + oil + water within 1e-9 (three-phase runs; in two-phase
//                           runs the liquid fraction is 1 - ALP by construction)
//   MACROSCOPIC DENSITY     each phase's macroscopic density is its fraction times its
//                           density: the volume the macroscopic density fills at the
//                           phase's density, AR/RO, differs from the phase's fraction by no
//                           more than 1e-3. The recovery conserves the macroscopic densities
//                           and moves the fractions towards them by one Newton step, so the
//                           two agree only to that step's residual (a few 1e-6 of the cell
//                           volume in the bundled examples); 1e-3 is the volume the
//                           recovery itself lets a phase run below zero before it fails the
//                           step, and a mismatch beyond it means the fractions and the
//                           masses describe different cells
// and over the network, per phase (gas, oil, and water in three-phase runs):
//   GAS/OIL/WATER MASS KEPT the step's mass residual of the phase, what the step ledger
//                           shows (the mass after the step, less the mass before, what
//                           entered and left through the faces next to inlets and outlets
//                           and the interphase transfer: step_ledger.h), within 1e-9 of the
//                           network's mass at the step's start plus all that entered in the
//                           step. Every cell's masses are the solution of a balance whose
//                           fluxes leave one cell and enter the next, so what remains is
//                           the rounding of the sums over the cells, some 1e-16 of each;
//                           a residual above 1e-9 is mass a pass made or lost
// and at every junction:
//   JUNCTION AREA           the two faces that meet at a junction have the same flow area:
//                           the momentum and mass fluxes handed across the junction are
//                           computed with one area on each side
// Once the network is built (set-up and restart passes), the builder's facts:
//   ONE SYSTEM              the network is one connected system: the three-phase face
//                           momentum reads the first system's junction count for every
//                           system
//   ONE-CELL SIDE BRANCH    a tee's or separator's side branch is one cell (NCELL = NCMAIN
//                           + 1): the passes take the side face to be face NCMAIN + 2
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "cpt.h"
#include "gen.h"
#include "glb.h"

namespace vtd::interface {

/// One failed check: which, where (component, and cell or face; 0 when neither), what.
struct CheckFailure {
  std::string_view check;
  const CPTEL_T* component = nullptr;
  int32_t place = 0;
  bool face = false;  ///< place is a face, not a cell
  std::string_view quantity;
  double value = 0.0;
};

/// Where failures go.
class CheckSink {
 public:
  virtual ~CheckSink() = default;
  virtual void failed(const CheckFailure& f) = 0;
};

/// Tolerance of the fraction sum: the driver's bound on what the engine writes back.
inline constexpr double CHECK_TOLERANCE = 1e-9;
/// Tolerance of a step's mass residual of a phase, relative to the network's stock at the
/// step's start plus the step's inflow.
inline constexpr double MASS_BALANCE_TOLERANCE = 1e-9;
/// Tolerance of a phase's volume mismatch |AR/RO - fraction| [-]: the negative volume the
/// cell recovery accepts before it fails a step.
inline constexpr double VOLUME_MISMATCH_TOLERANCE = 1e-3;

/// The name of a component's unit in the host's network (its description, trimmed).
std::string unit_name(const CPTEL_T& comp);

/// The state checks of the new level of every pipe, valve, tee and separator.
void check_state(const GLB_T& glb, const CPT_T& cpt, CheckSink& sink);
/// Each phase's mass residual of the step just accepted (levels 1 and 2 still hold its
/// start and its end).
void check_mass_balance(const GLB_T& glb, const GEN_T& gen, const CPT_T& cpt, CheckSink& sink);
/// The flow areas on both sides of every junction.
void check_junction_areas(const GLB_T& glb, const CPT_T& cpt, CheckSink& sink);
/// The builder's facts.
void check_network(const GLB_T& glb, const CPT_T& cpt, CheckSink& sink);

/// The checks of a run: each failure is one warning line (check, component, cell or face,
/// quantity and value, step and time); after the first failure of a check in a component,
/// its later failures there are counted but not repeated.
class InvariantChecks final : public CheckSink {
 public:
  void built(const GLB_T& glb, const CPT_T& cpt);
  void accepted(const GLB_T& glb, const GEN_T& gen, const CPT_T& cpt);
  void failed(const CheckFailure& f) override;
  /// Failures found so far, reported or not.
  [[nodiscard]] int64_t failures() const noexcept { return failures_; }

 private:
  const GLB_T* glb_ = nullptr;  ///< of the pass being checked
  std::set<std::pair<std::string_view, int32_t>> reported_;
  int64_t failures_ = 0;
};

}  // namespace vtd::interface
