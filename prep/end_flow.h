// Mass flow through one end face of a component, for the component's net end flow of the
// step: the end flows the post-solution update of the last step left for that end.
//
// Those flows are what crossed the face in the step by the post-solution update's own
// donor-cell rule (each phase's donor letting go its old density moved towards its new one
// by its outflow weight), evaluated there while both levels of the step are at hand; by
// the time the next step is prepared the old level has been overwritten. A rate booked here
// from the densities left at the new level alone would differ from what the step moved,
// and the forced mass option, whose inventory these bookings make, would then push every
// component towards a mass its cells never held.
#pragma once

namespace vtd::prep {

/// Three-phase end flow [kg/s], signed in the direction of increasing face index: the
/// stored liquid (oil), gas and water end flows of this end added up.
void END_FLOW3(double& sum, double flxel, double flxev, double flxew) noexcept;
/// Two-field end flow: the same without water.
void END_FLOW2(double& sum, double flxel, double flxev) noexcept;

/// The left and right end use the same routines.
inline constexpr auto* END_FLOW3_LEFT = &END_FLOW3;
inline constexpr auto* END_FLOW3_RIGHT = &END_FLOW3;
inline constexpr auto* END_FLOW2_LEFT = &END_FLOW2;
inline constexpr auto* END_FLOW2_RIGHT = &END_FLOW2;

}  // namespace vtd::prep
