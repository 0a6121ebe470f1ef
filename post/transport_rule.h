// The faces of the post-solution update as the stabiliser, the mass conservation options
// and the separator read them, by the donor-cell transport rule of solver/donor_rule.h.
//
// What crosses a face in a step is what its donor lets go, q ((1 - w) Y0 + w Y), the rule
// the hydraulic passes solve a cell's pressure and fractions with. The stabiliser
// transports every phase by it, so a mass option that rebuilds a cell's or a component's
// mass from face flows has to count them the same way: a target from another rule (new
// densities alone, say) would "correct" every cell towards a transport the step never
// made and move volume from one phase to the other.
#pragma once

#include <cstdint>

#include "cpt.h"
#include "solver/donor_rule.h"

namespace vtd::post {

// A cell's outflow weight and the density a donor gives: the rule's, for the update's code.
using solver::donor_density;
using solver::theta_of;

/// Phase p's velocity at face f at the new level (1 gas, 2 liquid (oil), 3 water).
[[nodiscard]] inline double phase_velocity(const CPTFACE_T& f, int32_t p) noexcept {
  return p == 1 ? f.VV(2) : p == 2 ? f.VL(2) : f.PHASE3->VW(2);
}

/// 1 when the donor of face f for phase p is the cell on its left, else 0.
[[nodiscard]] inline double left_donor(const CPTFACE_T& f, int32_t p) noexcept {
  const int32_t sel = p == 1 ? f.IUPV(2) : p == 2 ? f.IUPL(2) : f.PHASE3->IUPW(2);
  return sel == 0 ? 1.0 : 0.0;
}

/// The weight with which cell k of a line of n cells (1 .. n) lets phase p go through its
/// inner faces (those to cells of the same line). It is the cell's theta unless the
/// old-density share of all it lets go would take more than the cell holds; then it rises
/// just enough that the old-density share empties the cell at most. An end face keeps theta.
[[nodiscard]] double inner_weight(const CPTEL_T& comp, int32_t k, int32_t n, int32_t p, double dt) noexcept;

}  // namespace vtd::post
