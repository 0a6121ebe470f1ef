// Mass conservation options of the cell update: a correction of the new void fraction of a
// component that forces its fluid mass towards a target.
//
//   cooldown (SIM_MODE 2)  MASS_COOLDOWN  keeps the mass of the start of the step
//   forced   (SIM_MODE 3)  MASS_FORCED    reaches the inventory CMASS + FLOWDT + the step's end inflow
//   improved (SIM_MODE 4)  MASS_IMPROVED  rebuilds each cell's mass from its old mass and donor-cell face flows
//
// All three move only the void fraction and the gas and liquid macroscopic densities that
// follow from it. A two-phase cell whose mixture density rho_m = ALPN ROV(2) + (1 - ALPN)
// ROL(2) is to become f rho_m takes alpha' = (ROL(2) - f rho_m) / (ROL(2) - ROV(2)),
// clamped to [0, 1], the liquid filling the rest. In three-phase runs the water is left as
// the solution made it: rho_m counts it, and the gas and the oil share the room it leaves,
// r = ALPN + OILALPN, so that alpha' = (r ROL(2) + (1 - r) ROWAT(2) - f rho_m) / (ROL(2) -
// ROV(2)), clamped to [0, r], and OILALPN = r - alpha'. The fractions keep adding up to 1;
// a gas that took the whole liquid volume would squeeze the water out of the cell while its
// mass stayed.
//
// A zero or non-finite denominator or factor never reaches the state: the component
// (cooldown, forced) or the cell (re-solution, improved) then keeps what it had.
//
// Calling order (the caller's duty): the cell update calls the selected option for each
// component once the new-level macroscopic densities of its cells are complete. For a
// component with a junction end (end flag 1 or -1) that is after the junction cells have
// been recovered by the back-substitution, since before it the swept cells hold only
// partial densities; for the others it may come before the back-substitution.
#pragma once

#include <cstdint>

#include "cpt.h"
#include "gen.h"
#include "glb.h"

namespace vtd::post {

/// Void-fraction limits of the options: liquid-filled and gas-filled cells.
inline constexpr double COOLDOWN_LIQUID_FILLED = 0.001;
inline constexpr double COOLDOWN_GAS_FILLED = 0.999;
inline constexpr double FORCED_LIQUID_FILLED = 1.0e-6;
inline constexpr double FORCED_GAS_FILLED = 0.999999;
/// Forced conservation leaves a mismatch alone unless more than this mass [kg] can move.
inline constexpr double FORCED_MIN_ADJUSTABLE_MASS = 1.0;

/// New mixture density of a cell [kg/m3]: ALPN ROV(2) + (1 - ALPN) ROL(2), and in
/// three-phase runs ALPN ROV(2) + OILALPN ROL(2) + (1 - ALPN - OILALPN) ROWAT(2).
[[nodiscard]] double new_mixture_density(const CPTCELL_T& c, bool three_phase) noexcept;

/// Re-solution of one cell for a mixture-density factor f: ALPN := alpha' (clamped to
/// [0, 1], three-phase [0, ALPN + OILALPN]), ARLN := the oil (liquid) fraction left x
/// ROL(2), ARVN := alpha' ROV(2), ROM := ARLN + ARVN (+ ARWN); three-phase also OILALPN.
/// Returns false and leaves the cell unchanged when f, ROL(2) - ROV(2) or alpha' is zero
/// (the denominator) or not finite.
bool RESOLVE_MIXTURE(CPTCELL_T& c, double f, bool three_phase) noexcept;

/// Cooldown over cells first..last of a contiguous cell array (the caller copies it back):
/// sums the new mass c, the old mass d, the new mass b of the liquid-filled cells
/// (ALPN < 0.001) and a of the gas-filled cells (ALPN > 0.999), masses VOL x the mixture
/// density (three-phase: oil and water terms included); c > d re-solves every cell with
/// ALPN >= 0.001 for f = (d - b)/(c - b), otherwise every cell with ALPN <= 0.999 for
/// f = (d - a)/(c - a). A zero or non-finite denominator or factor leaves all cells unchanged.
void MASS_COOLDOWN(int32_t first, int32_t last, Fvec<CPTCELL_T>& cells, bool three_phase) noexcept;

/// Forced conservation of component comp (the current component) with its end-state
/// columns in gen.BD and the step glb.DELT: target o = CMASS + FLOWDT + the step's net
/// end inflow (donor densities: the neighbour's end-state rows 4, 5 (and 86, water) where
/// the flow enters, the own end cell's otherwise). The cells of the component (a TEE's or
/// SEPAR's side cell excluded) are re-solved towards o, and every corrected cell copies its
/// new void fraction (and oil fraction) and macroscopic densities into the old level.
void MASS_FORCED(CPTEL_T& comp, const GEN_T& gen, const GLB_T& glb) noexcept;

/// Improved conservation of component comp: cells icell1..NCELL (a TEE's or SEPAR's main
/// line up to KSIDE) larger than a tenth of the mean cell volume, walked in order, take the
/// void fraction whose mass equals their old mass plus the donor-cell flows of the step
/// through their faces. iface_main is the main-line cell at which the side face iface_side
/// joins (0 for pipe-like components); from that cell on, the side flows stay in the
/// balance. The balance holds the gas and the oil, which in three-phase runs share the
/// room the water leaves them. Sets ALPN, ARLN, ARVN, ROM, ARELN, AREVN (three-phase also
/// OILALPN) of every corrected cell.
void MASS_IMPROVED(CPTEL_T& comp, const GEN_T& gen, const GLB_T& glb, int32_t icell1, int32_t iface_main,
                   int32_t iface_side) noexcept;

}  // namespace vtd::post
