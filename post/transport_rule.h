// The donor-cell transport rule of the post-solution update, shared by the stabiliser and
// the mass conservation options.
//
// What crosses a face in a step is what its donor lets go: the face's volume flow q times
// the donor's old macroscopic density moved towards its new one by the donor's outflow
// weight w,
//   q ((1 - w) Y0_donor + w Y_donor),
// the rule the hydraulic passes solve a cell's pressure and fractions with. The stabiliser
// transports every phase by it, so a mass option that rebuilds a cell's or a component's
// mass from face flows has to count them the same way: a target from another rule (new
// densities alone, say) would "correct" every cell towards a transport the step never
// made and move volume from one phase to the other.
#pragma once

#include <algorithm>
#include <cstdint>

#include "cpt.h"

namespace vtd::post {

/// Phase p's velocity at face f at the new level (1 gas, 2 liquid (oil), 3 water).
[[nodiscard]] inline double phase_velocity(const CPTFACE_T& f, int32_t p) noexcept {
  return p == 1 ? f.VV(2) : p == 2 ? f.VL(2) : f.PHASE3->VW(2);
}

/// 1 when the donor of face f for phase p is the cell on its left, else 0.
[[nodiscard]] inline double left_donor(const CPTFACE_T& f, int32_t p) noexcept {
  const int32_t sel = p == 1 ? f.IUPV(2) : p == 2 ? f.IUPL(2) : f.PHASE3->IUPW(2);
  return sel == 0 ? 1.0 : 0.0;
}

/// The outflow implicitness weight theta of a cell (the word RHS the hydraulic passes
/// leave): the share of its outflow that leaves with its new density, the rest leaving with
/// its old one.
[[nodiscard]] inline double theta_of(const CPTCELL_T& c) noexcept { return std::clamp(c.RHS, 0.0, 1.0); }

/// The weight with which cell k of a line of n cells (1 .. n) lets phase p go through its
/// inner faces (those to cells of the same line). It is the cell's theta unless the
/// old-density share of all it lets go would take more than the cell holds; then it rises
/// just enough that the old-density share empties the cell at most. An end face keeps theta.
[[nodiscard]] double inner_weight(const CPTEL_T& comp, int32_t k, int32_t n, int32_t p, double dt) noexcept;

/// What a donor lets go per unit volume flow: its old density y0 moved towards its new
/// density y by its weight w.
[[nodiscard]] inline double donor_density(double w, double y0, double y) noexcept {
  return (1.0 - w) * y0 + w * y;
}

}  // namespace vtd::post
