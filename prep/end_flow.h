// Mass flow through one end face of a component, for the component's net end flow of the
// step: per phase the end flow the post-solution update left for that end, or, where it
// is exactly zero, the donor-cell flux of the phase through the face.
#pragma once

#include <cstdint>

#include "cpt.h"
#include "end_state.h"

namespace vtd::prep {

/// Three-phase end flow [kg/s], signed in the direction of increasing face index, through
/// the end face `face` whose inner cell is `cell` (both numbered from 1, as everywhere in
/// the component); end 0 puts the end state on the left of the face (a left end), any
/// other value on its right. flxel, flxev,
/// flxew: the stored liquid (oil), gas and water end flows of this end [kg/s]. The donor
/// of a phase with no stored flow is the end state when (selector = 0) = (end = 0), else
/// the inner cell; its macroscopic density times the old face velocity times FA.
/// Velocities of phases with a stored flow are not read.
void END_FLOW3(const CPTEL_T& comp, END_STATE es, int32_t cell, int32_t face, int32_t end, double& sum, double flxel,
               double flxev, double flxew) noexcept;
/// Two-field end flow: the same without water.
void END_FLOW2(const CPTEL_T& comp, END_STATE es, int32_t cell, int32_t face, int32_t end, double& sum, double flxel,
               double flxev) noexcept;

/// The left and right end use the same routines.
inline constexpr auto* END_FLOW3_LEFT = &END_FLOW3;
inline constexpr auto* END_FLOW3_RIGHT = &END_FLOW3;
inline constexpr auto* END_FLOW2_LEFT = &END_FLOW2;
inline constexpr auto* END_FLOW2_RIGHT = &END_FLOW2;

}  // namespace vtd::prep
