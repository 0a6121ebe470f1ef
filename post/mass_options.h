// Mass conservation options of the cell update: a correction of the new void fraction of a
// component that forces its fluid mass towards a target.
//
//   cooldown (SIM_MODE 2)  MASS_COOLDOWN  keeps the mass of the start of the step and what the step let in
//   forced   (SIM_MODE 3)  MASS_FORCED    reaches the inventory CMASS + FLOWDT + the step's end inflow
//   improved (SIM_MODE 4)  MASS_IMPROVED  rebuilds each cell's mass from its old mass and donor-cell face flows
//
// All three move only the void fraction and the gas and liquid macroscopic densities that
// go with it. A cell's mass is what it holds, VOL (ARVN + ARLN), the masses the scheme
// conserves and carries into the next step; a two-phase cell whose mass is to become f
// times that moves its void by (1 - f) (ARVN + ARLN) / (ROL(2) - ROV(2)), clamped to
// [0, 1], and that volume changes phase at the cell's phase densities: ARVN gains dalpha
// ROV(2), ARLN loses dalpha ROL(2). For a cell whose state matches what it holds this is
// the void alpha' = (ROL(2) - f rho_m) / (ROL(2) - ROV(2)) of its mixture density rho_m =
// ALPN ROV(2) + (1 - ALPN) ROL(2). It is not the same for a cell the recovery has left
// with a small volume mismatch between its masses and its state: rebuilding ARVN = alpha'
// ROV(2) and ARLN = (1 - alpha') ROL(2) would hand that mismatch to the phases every step,
// the gas taking nearly all of it, and a closed line without phase change would turn
// liquid into gas (+0.7 % of the gas in a few minutes of a sloshing line). A phase whose
// room closes hands what is left of its mass to the other. In three-phase runs the water
// is left as the solution made it: the mass counts it, and the gas and the oil share the
// room it leaves, r = ALPN + OILALPN, the void clamped to [0, r] and OILALPN = r - alpha'.
// The fractions keep adding up to 1; a gas that took the whole liquid volume would
// squeeze the water out of the cell while its mass stayed.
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

/// Mixture density a cell holds at the new level [kg/m3]: ARVN + ARLN, plus ARWN in
/// three-phase runs.
[[nodiscard]] double held_mixture_density(const CPTCELL_T& c, bool three_phase) noexcept;

/// Re-solution of one cell for a mass factor f: the cell's mass VOL x
/// held_mixture_density is to become f times itself. ALPN moves by (1 - f) x the held
/// mixture density / (ROL(2) - ROV(2)), clamped to [0, 1] (three-phase [0, ALPN +
/// OILALPN]); ARVN gains and ARLN loses that volume at ROV(2) and ROL(2) (a phase whose
/// room closes hands its mass to the other); ROM := ARLN + ARVN (+ ARWN); three-phase also
/// OILALPN. With energies the moved mass carries its phase's specific internal energy
/// (AREVN, ARELN follow); without, the energies stay as they are. Returns false and leaves
/// the cell unchanged when f or ROL(2) - ROV(2) is not finite, the denominator is zero, or
/// no mass would be left.
bool RESOLVE_MIXTURE(CPTCELL_T& c, double f, bool three_phase, bool energies = false) noexcept;

/// Cooldown over cells first..last of a contiguous cell array (the caller copies it back):
/// sums the new mass c, the old mass d plus what entered the cells through the component's
/// ends in the step (inflow, kg; 0 for a line shut in), the new mass b of the liquid-filled
/// cells (ALPN < 0.001) and a of the gas-filled cells (ALPN > 0.999), masses VOL x the sum
/// of the macroscopic densities at that level (three-phase: water included); c > d
/// re-solves every cell with ALPN >= 0.001 for f = (d - b)/(c - b), otherwise every cell
/// with ALPN <= 0.999 for f = (d - a)/(c - a), the mass each moves carrying its phase's
/// specific internal energy. A zero or non-finite denominator or factor leaves all cells
/// unchanged.
void MASS_COOLDOWN(int32_t first, int32_t last, Fvec<CPTCELL_T>& cells, bool three_phase,
                   double inflow = 0.0) noexcept;

/// The net mass [kg] that entered a component through its ends (a TEE's or SEPAR's side
/// face too) in the step: the end flows KEEP_END_FLOWS kept of the step times DELT, water
/// counted in three-phase runs. NaN when the component's records do not hold its ends.
double STEP_END_INFLOW(const CPTEL_T& comp, const GEN_T& gen, const GLB_T& glb) noexcept;

/// Keeps in the end-flow words of comp (FLXEV, FLXEL and, three-phase, FLXEW; word 1 the
/// left end, word 2 the right end of the main line, word 3 a TEE's or SEPAR's side end) each phase's mass flow [kg/s] through its end faces in the step, signed in
/// the direction of increasing face index (the side face's positive direction leaves the
/// junction cell), by the stabiliser's transport rule: the donor the face's upwind flag
/// picks lets go its old density moved towards its new one by its weight; a boundary gives
/// its old density. The options count the step's end flows from these words, and the
/// next step's preparation books them into FLOWDT over the step's length, so the forced
/// option's inventory grows by what the step moved. To be called once the new level of
/// the cells is complete and before a mass option changes it. With cpt, a neighbour beyond
/// a junction lets go from its facing cell (its cells must be recovered and no option may
/// have moved them yet), as the stabiliser solved it; without, from the end-state record,
/// which holds the neighbour as it last wrote it. Leaves the words alone when the
/// component's counts or end-state columns do not hold.
void KEEP_END_FLOWS(CPTEL_T& comp, const GEN_T& gen, bool three_phase, const CPT_T* cpt = nullptr) noexcept;

/// Forced conservation of component comp (the current component) with its end-state
/// columns in gen.BD and the step glb.DELT: target o = CMASS + FLOWDT + the step's net
/// end inflow kept by KEEP_END_FLOWS (a TEE's or SEPAR's side face too). The
/// cells of the component (a TEE's or SEPAR's side cell excluded) are re-solved towards o,
/// the mass each moves carrying its phase's specific internal energy; a corrected cell
/// keeps the step's start as its old level.
void MASS_FORCED(CPTEL_T& comp, const GEN_T& gen, const GLB_T& glb) noexcept;

/// Improved conservation of component comp: cells icell1..NCELL (a TEE's or SEPAR's main
/// line up to KSIDE) larger than a tenth of the mean cell volume and not filled by one
/// phase, walked in order, move their void fraction by the volume that brings what they
/// hold to their old mass plus the donor-cell flows of the step through their faces.
/// iface_main is the main-line cell at which the side face iface_side joins (0 for
/// pipe-like components); from that cell on, the side flows stay in the balance. The
/// balance holds the gas and the oil, which in three-phase runs share the room the water
/// leaves them. The moved mass carries its phase's specific internal energy. Sets ALPN,
/// ARLN, ARVN, ROM, ARELN, AREVN (three-phase also OILALPN) of every corrected cell.
void MASS_IMPROVED(CPTEL_T& comp, const GEN_T& gen, const GLB_T& glb, int32_t icell1, int32_t iface_main,
                   int32_t iface_side) noexcept;

}  // namespace vtd::post
