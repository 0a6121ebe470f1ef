// What the update of the running step attempt moved between the phases outside the
// transport equations: the mass a phase that disappears from a cell hands to another
// (the disappearance merges of the cell recovery), and what a separator's carry-over
// passes between gas and liquid to bring its vessel to the equilibrium split. The step
// ledger reads it with the accepted step; the time-step loop clears it at the start of
// every attempt. It changes nothing in the state.
#pragma once

#include "fvec.h"

namespace vtd {

struct STEP_ACCOUNT_T {
  /// Net mass each phase (1 gas, 2 oil or liquid, 3 water) received from disappearance
  /// merges in the step [kg]; the three add up to 0 within rounding.
  Farr<double, 3> MERGED{};
  /// Net mass each phase received from the separators' carry-over in the step [kg]: an
  /// interphase transfer like the transport equations' own, so the gas's gain is the
  /// liquid's loss and the water takes no part.
  Farr<double, 3> CARRIED{};
  /// What the carry-over added to each phase's outflow into inlets and outlets as read at
  /// the vessels' new densities [kg]. The outlets took the share theta of the step's
  /// outflow at the new densities the step solved; the carry-over changes them afterwards,
  /// so a reading of the outflow from the state must take this off.
  Farr<double, 3> CARRIED_OUTFLOW{};

  void clear() noexcept {
    MERGED = Farr<double, 3>{};
    CARRIED = Farr<double, 3>{};
    CARRIED_OUTFLOW = Farr<double, 3>{};
  }
};

}  // namespace vtd
