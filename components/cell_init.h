// The initial state of the cells and faces of a pipe-like component (PIPE, TEE, SEPAR,
// VALVE) and the fluid properties and derived quantities of its cells.
#pragma once

#include <cstdint>

#include "components/init_context.h"
#include "end_state.h"
#include "cpt.h"
#include "gen.h"
#include "glb.h"

namespace vtd::components {

/// The engine's value of pi.
inline constexpr double PI_ENGINE = 3.1415926535898;
inline constexpr double HALF_PI_ENGINE = 1.5707963267949;

/// A first wall layer of exactly this conductivity [W/(m K)] and heat capacity [J/(kg K)]
/// marks a wall that the host holds adiabatic.
inline constexpr double ADIABATIC_CW = 1.0e-4;
inline constexpr double ADIABATIC_CPW = 1.0e8;
[[nodiscard]] inline bool ADIABATIC_WALL(const CPTCELL_T& cell) noexcept {
  return cell.CW(1) == ADIABATIC_CW && cell.CPW(1) == ADIABATIC_CPW;
}

/// Internal energy [J/kg] that marks a phase absent from a cell.
inline constexpr double ABSENT_PHASE = -1.0;

/// The liquid's share of the volume of a gas and a liquid of densities rov and rol moving
/// at one velocity, the liquid being the mass share xl of the two (the gas the rest).
[[nodiscard]] inline double EQUILIBRIUM_LIQUID_SHARE(double xl, double rov, double rol) noexcept {
  return xl * rov / ((1.0 - xl) * rol + xl * rov);
}

/// Completes cells 1..n and faces 1..n + 1 of comp after the network builder: absent-phase
/// markers, wall areas, cleared accumulators and work values, the fluid at rest in the
/// cooldown mode, wall-node radii and the adiabatic-wall marker. first: the callers pass
/// 1; the routine always starts at cell 1. nwall: wall nodes per cell, at most 15.
void INIT_CELLS(int32_t first, int32_t n, int32_t nwall, CPTEL_T& comp, const GLB_T& glb) noexcept;

/// A cell that the network description starts without gas (void fraction exactly 0), in a
/// run whose phases exchange no mass, is given the trace of gas that the liquid holds
/// where its split is held beside a single phase (a gas mass share of 1 - XL_MAX of the
/// liquid's, as an inlet of liquid feeds it); in three phases the trace takes its room from
/// the oil, and a cell of water alone keeps none. The trace is what a cavity opens into: a
/// liquid column pulled apart (a flow that carries more out of a cell than comes in) has
/// no other mass to fill the room it leaves, and a void without gas has no positive
/// pressure: the iteration drove such a cell's pressure down by halves to 1e-26 Pa and
/// never converged. Held, the trace expands into the cavity at a pressure the cell's gas
/// mass gives (some hundreds of pascals in the first milliseconds of a pulled-apart line).
/// Where the phases exchange mass the liquid makes its own vapour as its pressure falls
/// to its bubble point, and the cell keeps the state it was given. Needs the cell's
/// densities at the new level; the step-start void ALPST follows.
void HOLD_GAS_TRACE(CPTCELL_T& c, bool three_phase) noexcept;

/// Fluid properties of cells 1..n of the current component at the new level, then their
/// macroscopic densities, mixture density, interphase coefficient and the component's
/// fluid mass. Errors of the property routines end it before anything is derived.
void INIT_CELL_PROPS(int32_t n, InitContext& cx);

/// Macroscopic densities and energy densities of cells 1..n at time level l from their
/// fractions, densities and internal energies; with_rom also the mixture density.
void CELL_MACRO_DENS(int32_t n, bool with_rom, int32_t l, Fvec<CPTCELL_T>& cells, bool three_phase) noexcept;

/// The cell of a BREAK holds one fluid through a step, the boundary's as the step's
/// preparation evaluated it: the macroscopic densities and energy densities of both time
/// levels follow its void fraction (oil and water fractions in three-phase runs) with its
/// new-level phase densities and internal energies. Whatever enters the network through
/// the BREAK is counted with these, by the cells that take it and by whoever balances the
/// step afterwards; level-1 phase densities are not evaluated for a BREAK and would be
/// those of its initial state.
void BREAK_MACRO_DENS(CPTCELL_T& c, bool three_phase) noexcept;

/// A BREAK's fluid at fractions alp (gas), oil and water (three-phase runs; the liquid is
/// 1 - alp in two-phase runs): the macroscopic densities and energy densities its cell's
/// new-level phase densities and internal energies give them. BREAK_MACRO_DENS and the
/// record of what the BREAK lets in (BREAK_INFLOW_FILL) both take it from here.
struct BreakFluid {
  double alp = 0.0, oil = 0.0, water = 0.0;
  double arv = 0.0, arl = 0.0, arw = 0.0;
  double arev = 0.0, arel = 0.0, arew = 0.0;
};
[[nodiscard]] BreakFluid BREAK_FLUID(const CPTCELL_T& c, double alp, double oil, double water,
                                     bool three_phase) noexcept;

/// The fluid the BREAK brk lets into the network, its boundary's own fractions, in the
/// inflow rows of its record es (the rest of the record is END_STATE_FILL's).
void BREAK_INFLOW_FILL(END_STATE es, const CPTEL_T& brk, bool three_phase) noexcept;

/// Gives cell 1 of the boundary component comp the equilibrium liquid mass fraction of
/// the pipe end it feeds.
void COPY_PIPE_EQMF(CPTEL_T& comp, const GEN_T& gen, CPT_T& cpt) noexcept;

}  // namespace vtd::components
