// What the end cell of the component beyond a junction lets go through the junction face
// beyond its old density.
#pragma once

#include <algorithm>
#include <cstdint>

#include "end_state.h"
#include "fvec.h"
#include "solver/donor_rule.h"

namespace vtd::solver {

/// Per unit of a junction face's volume flux, the mass the neighbour's end cell lets go on
/// top of its old macroscopic density, per phase (gas, oil, water; water 0 in two-phase
/// runs): its donor share (donor_rule.h) with the record's THETA as its weight, between its
/// macroscopic density at the start of the step and at the latest iterate. The update
/// carries a donor's outflow by that rule at every face, a junction face included, so a
/// receiving cell must count it the same way or its pressure describes another mass than
/// the update leaves in it. Nothing when the column holds this component's own end (it
/// wrote the column last: component number self).
[[nodiscard]] inline Farr<double, 3> JUNCTION_DONOR_SHIFT(const END_STATE& e, int32_t self, bool three) noexcept {
  Farr<double, 3> d{};
  if (e(bd_row::OWNER) == self) return d;
  const double th = std::clamp(e(bd_row::THETA), 0.0, 1.0);
  const double a = e(bd_row::ALP_NEW);
  const double oil = three ? e(bd_row::OIL_NEW) : 1.0 - a;
  d(1) = donor_share(th, e(bd_row::ARV_OLD), a * e(bd_row::ROV_NEW));
  d(2) = donor_share(th, e(bd_row::ARL_OLD), oil * e(bd_row::ROL_NEW));
  if (three)
    d(3) = donor_share(th, e(bd_row::ARW_OLD), std::clamp(1.0 - a - oil, 0.0, 1.0) * e(bd_row::ROWAT_NEW));
  return d;
}

/// Per unit of a junction face's volume flux, the gas volume the neighbour's end cell lets
/// go on top of its old gas fraction: the same donor share of its fraction, between the
/// start of the step and the latest iterate. A two-phase neighbour lets go as much less
/// liquid volume. Nothing when the column holds this component's own end.
[[nodiscard]] inline double JUNCTION_DONOR_ROOM_SHIFT(const END_STATE& e, int32_t self) noexcept {
  if (e(bd_row::OWNER) == self) return 0.0;
  return donor_share(std::clamp(e(bd_row::THETA), 0.0, 1.0), e(bd_row::ALP_OLD), e(bd_row::ALP_NEW));
}

}  // namespace vtd::solver
