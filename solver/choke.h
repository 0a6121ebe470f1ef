// The choked-flow limit of a face: the new phase velocities of a face through which fast
// gas leaves a restriction or enters a BREAK are held to the critical velocity of the
// fluid that enters the face (frozen homogeneous sound speed, or the critical mass flux of
// the homogeneous equilibrium mixture, or the gas sound speed when only gas flows).
#pragma once

#include <cstdint>

#include "components/init_context.h"
#include "cpt.h"
#include "solver/outer_work.h"

namespace vtd::solver {

/// The scratch cell of the limit: one cell record whose property arrays are sized once (on
/// the first call that needs them) and whose values are reset at every call, so that no
/// call allocates after the first.
class ChokeScratch {
 public:
  /// The one-element cell array, reset to default values with PN, TLN and TVN set and the
  /// composition of `source` (property-handler runs). False when its arrays cannot be had.
  bool prepare(const GLB_T& glb, const CPTCELL_T& source, double p, double tl, double tv) noexcept;
  Fvec<CPTCELL_T>& cells() noexcept { return cells_; }

 private:
  Fvec<CPTCELL_T> cells_;
};

/// Result codes of the limit.
inline constexpr int32_t CHOKE_TWO_PHASE = 2;
inline constexpr int32_t CHOKE_GAS_ONLY = 3;

/// The donor state of a face: the fluid that enters it.
struct DonorState {
  double ALP;  ///< void fraction [-]
  double P;    ///< pressure [Pa]
  double TL;   ///< liquid temperature [K]
  double TV;   ///< gas temperature [K]
};

/// Limits face f to the critical velocity of the donor state d (option CHOKED_FLOW of w).
/// A choked face gets the relaxed critical velocities 0.9 V + 0.1 V_c in VLN, VVN and the
/// derivatives of the critical velocities by the donor pressure (finite difference at
/// 0.99 P) in DVVDP and DVLDP (DVLDP kept when only gas flows). Returns CHOKE_TWO_PHASE,
/// CHOKE_GAS_ONLY, or 0 when the face is left unchanged: not choked, a property failure
/// (its status stays in RUNTIME_STATUS), no critical-flow model for the option, or a
/// critical velocity that is not a finite number.
int32_t SCRATCH_CELL_PROPS(OUTER_WORK& w, components::CellProperties& props, ChokeScratch& scratch,
                           const DonorState& d, CPTFACE_T& f, const CPTCELL_T& source);

}  // namespace vtd::solver
