// The separator's own steps of the second post-processing pass: after the cell update, the
// vessel cell (cell 1) is brought towards phase equilibrium.
//
//   transfer    (property-handler runs) GAMK(k) = (A(k) - B(k)) / DELT, kg/s from liquid to
//               gas, A(k) = WLIQ(k, 2) ARLN VOL the liquid mass of component k and B(k) its
//               equilibrium value m x(k) M(k) / sum_j x(j) M(j), with m = (ARVN + ARLN) VOL XL
//               and the equilibrium liquid mole fractions of the Rachford-Rice split
//               x(k) = z(k) / ((K(k) - 1) beta + 1);
//   carry-over  (runs with phase change) when 1e-8 < XL < 1 and the liquid mass moved
//               away from the equilibrium split over the step, mass passes between the
//               phases until the vessel's liquid mass fraction x is XL, but not beyond the
//               fraction it held at the step start: x = XL clamped between the fractions
//               at the step's start and end. The step's own departure from the split is
//               taken back; an excess the vessel held before the step stays, as in every
//               cell. Its total mass and energy are kept; the vessel takes the void
//               fraction alpha = 1 / (1 + x/(1 - x) ROV(1)/ROL(1)) at which its liquid mass
//               fraction is x (in three-phase runs, of the room the water leaves). It is
//               an interphase transfer: the step's account (STEP_ACCOUNT) gets the moved
//               mass, and the change it makes to the reading of what the step let go into
//               the vessel's outlets, which left at the split the step solved;
//   settling    the masses the carry-over moved fill the vessel only at another state:
//               gas made of liquid at the step's pressure needs more room than the liquid
//               left (and condensed gas less). The vessel's pressure, fractions and phase
//               temperatures are brought, by Newton steps on its mass and energy rows with
//               its properties evaluated anew at each, to the state that holds its masses
//               and energies; when none is found the vessel keeps the state the step
//               solved, and no mass moves.
//
// Then the caller tests the run status: a stored code skips the end-state refresh, the
// statistics and the backflow ratios of the component.
#pragma once

#include <cstdint>
#include <string_view>

#include "cpt.h"
#include "glb.h"
#include "tab.h"

namespace vtd::components {
class CellProperties;
}

namespace vtd::post {

/// The two property-handler requests of the transfer, replaceable in tests.
struct SeparatorHandler {
  /// K-factors of the cell's stream at level L: K (2 NFLUIDCOMP values, column 1 the
  /// gas/liquid ratios) is zeroed and filled; status is 0 on success.
  void (*kfactors)(CPTCELL_T& cell, int32_t L, const GLB_T& glb, double* per_component, int32_t& status,
                   double* K) noexcept;
  /// Phase mole fractions of the cell's mixture at level L into out (gas first).
  void (*molefrac)(double* out, const CPTCELL_T& cell, const GLB_T& glb, int32_t L) noexcept;
};

/// The production requests: the property-model handler library.
[[nodiscard]] SeparatorHandler separator_handler() noexcept;

/// Liquid mass fraction limits of the carry-over rule (exclusive).
inline constexpr double CARRYOVER_XL_MIN = 1.0e-8;
inline constexpr double CARRYOVER_XL_MAX = 1.0;

/// Component transfer of the vessel cell: sets GAMK(k), k = 1..NFLUIDCOMP, when NSTREAM >= 1
/// and NFLUIDCOMP >= 1. XL = 0 needs no handler request (B = 0). A failed K-factor request,
/// or a split whose (K(k) - 1) beta + 1 or sum x M is not positive and finite, gives B := A
/// (no transfer in this step) and one warning naming the component; no code is stored.
/// A component absent from the gas (WGAS(k, 2) = 0) cannot condense: GAMK(k) >= 0.
void SEPAR_TRANSFER(CPTCELL_T& vessel, const GLB_T& glb, const SeparatorHandler& handler,
                    std::string_view comp_type, int32_t comp_num) noexcept;

/// What the vessel let go in the step with its new densities, per phase [m3]: over the
/// faces that open on an inlet or outlet (FILL or BREAK) and draw from the vessel, the
/// share theta (the vessel's outflow weight) of the volume that crossed them, FA V DELT
/// out of the vessel (signed). Times a change of the vessel's new macroscopic density, it
/// is the change of the step's outflow read at that density.
struct VesselOutflow {
  double gas = 0.0;
  double liquid = 0.0;  ///< the liquid's, the oil's in three-phase runs
};

/// The outflow of the vessel (cell 1) of separator comp in a step of dt [s].
[[nodiscard]] VesselOutflow vessel_outflow(const CPTEL_T& comp, double dt) noexcept;

/// What the vessel (cell 1) of separator comp let go in a step of dt [s], per phase [kg]:
/// over each of its faces that it is the donor of and that its phase leaves it by, the
/// volume that crossed, FA V DELT, at the vessel's donor density (the old macroscopic
/// density moved towards the new one by its outflow weight theta), as the cell update
/// transports it.
[[nodiscard]] VesselOutflow vessel_released(const CPTEL_T& comp, double dt) noexcept;

/// Carry-over rule of the vessel cell: returns true when it moved mass between the
/// phases, and then moved [kg] is what passed from the liquid to the gas (negative:
/// condensation). With d the liquid mass change of the step and
/// y = ARV(1) / (ARL(1) + ARV(1)) the gas mass fraction at the step start, it applies when
/// phase change is on, 1e-8 < XL < 1 and either d > 0 and XL > y or d < 0 and XL < y, and
/// x' differs from x: x is the liquid mass fraction the step made with what the vessel
/// released put back (released [kg], per phase: the outlets' taking the phases apart is no
/// departure from the split), x = h_l / h with h_l = ARLN + released.liquid / VOL and
/// h = ARLN + ARVN + (released.gas + released.liquid) / VOL, and x' is XL clamped between
/// the liquid mass fraction 1 - y of the step start and x (a step that moved the fraction
/// towards XL without reaching it gives x' = x, and nothing moves). Then
/// t = (x - x') h, held within [-ARVN, ARLN], passes from the liquid to the gas:
/// ARLN -= t, ARVN += t, moved = VOL t (with nothing released, ARLN = x' (ARLN + ARVN));
/// the moved mass passes at h = h_l + C_l / (C_l + C_v) (h_g - h_l), with the phases'
/// specific enthalpies h_g = AREVN/ARVN + PN/ROVN (UVN + PN/ROVN in a vessel without gas)
/// and h_l likewise, and their heat capacities C = AR dU/dT after the move (PROP(4) and
/// PROP(5)); so ARELN + AREVN is kept and both phases give or take the latent heat by
/// their heat capacities (without property slopes h = h_g: the liquid gives or takes it);
/// ALPN := alpha of the new ARLN / (ARLN + ARVN) (clamped to [0, 1]) and ROM := ARLN + ARVN. A non-finite alpha, or new values
/// that are not finite, are not applied. Three-phase (three_phase and a water record): the
/// water keeps its fraction ALPW, mass and energy; gas and oil share the room
/// r = 1 - ALPW, ALPN := r alpha and OILALPN := r - ALPN, and ROM includes ARWN.
bool SEPAR_CARRYOVER(CPTCELL_T& vessel, bool phase_change, bool three_phase, double& moved,
                     const VesselOutflow& released = {}) noexcept;

/// How the run's energy model sets the vessel's temperatures: no energy equation (they
/// stay), one temperature for the phases from the mixture's energy (the one-energy model,
/// and every three-phase run), or each phase's from its own energy.
enum class VesselEnergy { NONE, MIXTURE, PHASES };

/// The energy model of a run with energy option ienergy.
[[nodiscard]] constexpr VesselEnergy vessel_energy(int32_t ienergy, bool three_phase) noexcept {
  if (ienergy == 0) return VesselEnergy::NONE;
  return three_phase || ienergy == 1 ? VesselEnergy::MIXTURE : VesselEnergy::PHASES;
}

/// The property evaluation of the vessel at the new level: the cell routines, the run's
/// blocks, and the component array whose current component is the separator; and the
/// run's energy model.
struct VesselProperties {
  components::CellProperties& props;
  GLB_T& glb;
  TAB_T& tab;
  CPT_T& cpt;
  VesselEnergy energy;
};

/// Newton steps the settling takes at most (it converges in a handful from the carry-over).
inline constexpr int32_t SETTLE_ITERATIONS = 20;

/// Settling of the vessel (cell 1 of comp) after the carry-over: Newton steps in P(2),
/// ALP(2), TV(2), TL(2) (three-phase: also OILALP(2), TWAT(2), ALPW the rest) on the
/// vessel's mass and energy rows, with PROPS_CELLS at each, until every phase's volume
/// AR(2)/RO(2) is its fraction and the energies are on their temperatures within
/// HELD_VOLUME (relative; per phase, or the mixture's with the temperatures one, or not at
/// all, as vp.energy says); then PROPS_CELL_EACH. The masses and the vessel's energy are
/// not touched; where each phase keeps its own energy (VesselEnergy::PHASES), the gas
/// gives the liquid the work of its expansion from the void fraction solved_alp the step
/// solved (at pressure solved_p) to the one the settling finds, at the mean of the two
/// pressures: AREV(2) -= W, AREL(2) += W with W = (solved_p + P) / 2 (ALP - solved_alp).
/// Returns false when the block is singular, the state leaves positive, finite values, a property request stores a code, or SETTLE_ITERATIONS steps do not
/// converge; the state is then whatever the last step left.
[[nodiscard]] bool SEPAR_SETTLE(CPTEL_T& comp, const VesselProperties& vp, double solved_alp,
                                double solved_p) noexcept;

/// The separator's pass-2 steps after the cell update: the transfer (handler runs), the
/// carry-over rule (phase_change: the run's phase-change option is not 0) and the
/// settling, then the status test. A carry-over the settling holds goes into the step's
/// account: the moved mass (CARRIED) and, from the vessel's outflow of the step (GLB DELT),
/// the change it made to the reading of that outflow (CARRIED_OUTFLOW).
/// When the settling finds no state (and stored no code), the vessel takes back the state
/// the step solved, its properties are evaluated there again, nothing is accounted, and
/// one warning names the component. Returns true when the run status holds a code, that
/// is when the caller must return before the end-state refresh.
[[nodiscard]] bool SEPAR_EQUILIBRIUM_STEPS(CPTEL_T& comp, const SeparatorHandler& handler,
                                           const VesselProperties& vp, bool phase_change) noexcept;

}  // namespace vtd::post
