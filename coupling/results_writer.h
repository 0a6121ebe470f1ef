// CDSDMP: the results writer. At the end of a window it hands the time step the engine
// would take next to the host's run settings and writes the state of every component back
// into the host's network description, from which the host takes its results.
//
// Pipes and inlet/outlet boundaries are written in a first pass over the unit operations,
// valves, swages, tees and separators in a second one; where two writers write the same
// host element the later write stays. Values are read at the new time level.
#pragma once

#include <cstdint>

#include "cpt.h"
#include "gen.h"
#include "glb.h"

namespace vtd::coupling {

/// Writes the state into the host description of the pipeline array whose first element
/// is ppl_first. status: 0, or the code of the failure, which is also stored in
/// RUNTIME_STATUS (first error wins):
///   91 pipe, 92 valve or swage, 93 tee or separator writer failed; 94 a unit-operation
///   type other than "Pipe", "Valve", "Swage", "TJunction", "Separator"; 95 a host look-up
///   or the hand-over of the time step failed; 96 an inlet, 97 an outlet writer failed.
/// 95 goes to the host's message log only; the others are fatal messages.
void CDSDMP(void* ppl_first, GEN_T& gen, GLB_T& glb, CPT_T& cpt, int32_t& status);

/// Mass-flow derivative by pressure of one phase at face f of a component [kg/(s Pa)],
/// from the upstream cell c = f - 1 of the face:
///   gas    (rho_g(c) dVV/dp(f) + VV(f) drho_g/dp(c)) FA(f)
///   liquid (rho_l(c) dVL/dp(f) + VL(f) drho_l/dp(c)) FA(f)
///   water  (rho_w(c) dVW/dp(f) + VW(f) drho_w/dp(c)) FA(f)
/// New levels throughout; PROP(7), PROP(6) and PROP(21) are the density derivatives.
/// f must lie in 2..NCELLA + 1. The phase number is accepted and not used. The water
/// form gives 0 when the records carry no water.
[[nodiscard]] double DFDP_GAS(const CPTEL_T& comp, int32_t f, int32_t phase = 1) noexcept;
[[nodiscard]] double DFDP_LIQ(const CPTEL_T& comp, int32_t f, int32_t phase = 2) noexcept;
[[nodiscard]] double DFDP_WAT(const CPTEL_T& comp, int32_t f, int32_t phase = 3) noexcept;

/// The donor cell of a face and the mixture mass flux through it.
struct FaceDonor {
  const CPTCELL_T* cell = nullptr;  ///< L when G >= 0, else R
  double G = 0.0;                   ///< mixture mass flux [kg/(m2 s)], positive from L to R
  double Gw = 0.0;                  ///< its water term (0 without water)
};

/// Upwinded mixture mass flux through a face between cells L (the side a non-negative
/// velocity comes from) and R: each phase takes its macroscopic density from L when its
/// velocity is >= 0, from R otherwise,
///   G = ARV VVN + ARL VLN (+ ARW VWN with water),
/// and the donor is L when G >= 0 (zero included), R otherwise.
[[nodiscard]] FaceDonor FACE_DONOR(const CPTFACE_T& face, const CPTCELL_T& L, const CPTCELL_T& R,
                                   bool water) noexcept;

}  // namespace vtd::coupling
