// Phase properties of a cell from the property-model handler library.
//
// Every cell of a handler run is tied to a stream of the handler (its 8-byte id kept bit
// for bit in the cell's ISTREAM word). GETPHASEPROPFROMGXR fetches the gas, oil and, in
// three-phase runs, water properties of the cell's stream at one time level and, in mode
// 1, re-estimates the cell's equilibrium liquid mass fraction. A failed handler call is
// retried once on a new stream (GXR_REFLASH); a second failure ends the evaluation with
// code 104 and "GETPHASEPROPFROMGXR: " and the handler's first message as detail text.
// Call the handler only after LOADGXR returned 0.
#pragma once

#include <cstdint>
#include <string_view>

#include "cpt.h"
#include "glb.h"

namespace vtd::properties {

/// Phase type codes of the handler.
inline constexpr int32_t PHASE_GAS = 2;
inline constexpr int32_t PHASE_OIL = 3;
inline constexpr int32_t PHASE_WATER = 4;

/// The stream id kept in a cell's ISTREAM word, bit for bit, and back.
[[nodiscard]] int64_t stream_id(double word) noexcept;
[[nodiscard]] double stream_word(int64_t id) noexcept;

/// Mixture temperature of the cell at level L [K]: the mean of TL and TV when they are
/// within 0.5 K, else the heat-capacity weighted mean with liquid weight ML; the plain
/// mean when the weights give no positive heat capacity (a fresh cell).
[[nodiscard]] double MIX_TEMPERATURE(const CPTCELL_T& cell, int32_t L) noexcept;

/// Mean molar mass of a phase, in the unit of GLB.MWARRAY: sum over the n fluid components of
/// the mole fractions in column L of conc times GLB.MWARRAY. The caller makes sure that conc
/// has n rows and MWARRAY n values.
[[nodiscard]] double mean_molar_mass(const Fmat<double>& conc, int32_t L, const GLB_T& glb, int32_t n) noexcept;

/// Mole fractions of the phases of the cell at level L into out (gas, oil and, in
/// three-phase runs, water), from the phase mass weights and the mean molar masses of
/// the phase compositions. A phase of zero molar mass gets 0; when no phase has a
/// positive weight, out is left as it was.
void PHASE_MOLEFRAC_CALC(double* out, const CPTCELL_T& cell, const GLB_T& glb, int32_t L) noexcept;

/// Gas, oil (and water) properties of the cell at level L from its stream. mode >= 1
/// (PROPS_CELLS): densities, internal energies, their derivatives into PROP, and XL;
/// mode <= 0 (PROPS_CELL): heat capacities, viscosities, conductivities, tension. The
/// caller sets IRETRY to 0 before and tests the error code after.
void GETPHASEPROPFROMGXR(CPTCELL_T& cell, int32_t L, const GLB_T& glb, std::string_view comp_type,
                         int32_t mode) noexcept;

/// Gives the cell a new stream from its overall composition and evaluates it again; one
/// retry per evaluation (IRETRY counts them). A retry that cannot make the new stream
/// leaves IRETRY at 2, so that the caller fails with its message.
void GXR_REFLASH(CPTCELL_T& cell, int32_t L, const GLB_T& glb, std::string_view comp_type, int32_t mode) noexcept;

/// K-factors between gas and oil of the cell's stream at its mixture temperature and
/// pressure: K(NFLUIDCOMP x 2, column-major) is zeroed, then filled by the handler;
/// per_component and status are passed on unchanged.
void GXR_KFACTORS(CPTCELL_T& cell, int32_t L, const GLB_T& glb, double* per_component, int32_t& status,
                  double* K) noexcept;

}  // namespace vtd::properties
