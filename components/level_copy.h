// Moving a component between its two time levels, clearing the current-component work
// record, and normalising the three phase fractions of a cell.
#pragma once

#include <cstdint>

#include "cpt.h"
#include "instance.h"

namespace vtd::components {

/// Moves the current component of cpt between the levels. restore false accepts the new
/// level (old := new for the state pairs, copy := current for the iterate pairs); restore
/// true undoes the step (new := old, current := copy). iterates includes the iterate
/// pairs; three_phase the water records.
void COMP_LEVEL_COPY(bool restore, bool iterates, CPT_T& cpt, bool three_phase) noexcept;

/// Sets real words 1..14 and 24..28 of rec to x and integer words 8..14 to x truncated
/// toward zero (0 when x is not a finite number in the integer range).
void FILL_REAL_RECORD(CURCOMP_T& rec, double x) noexcept;
/// Sets real words 16..23 of rec to x.
void FILL_REAL_BLOCK(CURCOMP_T& rec, double x) noexcept;

/// Gas fraction a and oil fraction o of a cell made non-negative and, when they exceed 1
/// together, scaled to sum 1; w the water fraction that remains, in [0, 1]. Oil and water
/// fractions below 1e-9 become 0; the gas fraction is never zeroed for being small.
void NORMALISE_FRACTIONS(double& a, double& o, double& w) noexcept;

}  // namespace vtd::components
