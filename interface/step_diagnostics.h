// The step diagnostics a run may switch on: the one-cell watch (VTD_WATCH, step_watch.h)
// and the invariant checks (VTD_CHECKS=1, invariant_checks.h). Both switches are read
// once, at the first set-up pass of the process, like the step ledger's; while either is
// on, this is the engine's step observer, otherwise there is none and the passes pay one
// null test at their boundaries.
#pragma once

#include <cstdint>
#include <optional>

#include "interface/invariant_checks.h"
#include "interface/step_watch.h"
#include "step_observer.h"

namespace vtd::interface {

class StepDiagnostics final : public StepObserver {
 public:
  StepDiagnostics() = default;
  StepDiagnostics(const StepDiagnostics&) = delete;
  StepDiagnostics& operator=(const StepDiagnostics&) = delete;
  ~StepDiagnostics() override;

  /// Reads the switches the first time only; a watch that cannot be set up is reported
  /// on glb's message log and stays off.
  void setup(const GLB_T& glb);
  void at(StepPoint point, int32_t sweep, const GLB_T& glb, const GEN_T& gen, const CPT_T& cpt) override;

  [[nodiscard]] const InvariantChecks* checks() const noexcept { return checks_ ? &*checks_ : nullptr; }

 private:
  bool read_ = false;
  std::optional<InvariantChecks> checks_;
  std::optional<CellWatch> watch_;
  bool watch_located_ = false;
};

/// The process's diagnostics (a part of the interface subsystem's state).
StepDiagnostics& step_diagnostics() noexcept;

}  // namespace vtd::interface
