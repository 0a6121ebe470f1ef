// The post-solution update of a time step: from the converged pressures and velocities
// to the complete new-time state of every component.
//
// Two passes over the components of every system in solution order. Pass 1 eliminates
// each component's cells from its stabiliser equations and writes the rows of the
// per-phase junction systems, which are solved after the system's last component. Pass 2
// back-substitutes the junction solution, recovers the fractions, advances the walls,
// refreshes the end states and raises the change statistics. A repeat-mode call (after a
// failed attempt) runs pass 2 only, with zero junction solutions.
#pragma once

#include <cstdint>

#include "post/post_context.h"

namespace vtd::post {

/// Error code of a component type POST does not know.
inline constexpr int32_t POST_TYPE_UNKNOWN = 15;

/// The update. Errors through RUNTIME_STATUS (first error wins); an unacceptable new
/// state through cx.POST_FAILED, which the caller answers by repeating the step.
void POST(PostContext& cx);

/// Per-component work of the current component, in the pass CURCOMP.IPASS.
void POST_PIPE(PostContext& cx);
inline void POST_VALVE(PostContext& cx) { POST_PIPE(cx); }
void POST_TEE(PostContext& cx);
void POST_SEPAR(PostContext& cx);

/// Change statistics: raise the running maximum from cells 1 .. NCELL of comp.
void MAXCHG_TLIQ(double& maximum, const CPTEL_T& comp, bool three_phase) noexcept;
void MAXCHG_TWAT(double& maximum, const CPTEL_T& comp) noexcept;
void MAXCHG_TVAP(double& maximum, const CPTEL_T& comp) noexcept;
void MAXCHG_PREL(double& maximum, const CPTEL_T& comp) noexcept;
void MAXCHG_TWALL(double& maximum, const CPTEL_T& comp) noexcept;

}  // namespace vtd::post
