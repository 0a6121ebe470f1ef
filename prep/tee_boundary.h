// The faces of a TEE or SEPAR junction cell that end on a FILL or BREAK.
//
// Every face of a TEE or SEPAR meets the junction cell, and its momentum row couples it to
// the two other faces through that cell:
//     A v_i - c_i (v_j + v_k) = R_i.
// A face whose junction carries a variable writes this row into the junction systems. A
// face on a FILL or BREAK has no variable: like the end face of a pipe on a boundary, its
// row is eliminated inside the component, which leaves its velocity in terms of the
// junction faces, v_i = d_i + sum_t e_it v_t, for the step preparation's junction coupling
// and for the junction rows that see it.
#pragma once

#include <cstdint>

namespace vtd::prep {

/// One phase's row of a TEE/SEPAR face: A v - c (sum of the two other faces) = R, in the
/// component's own direction of each face.
struct TeeFaceRow {
  double A = 1.0, c = 0.0, R = 0.0;
};

/// Faces in the order left, right, side.
constexpr int32_t TEE_FACES = 3;

/// The velocities of the faces marked in `boundary` in terms of the others:
/// v_i = d[i] + sum_t e[i][t] v_t, with e[i][t] = 0 where t is itself a boundary face.
/// Entries of faces that are not marked are left as they were. False (d and e then
/// unspecified) at a zero pivot or a result that is not finite. Allocates nothing.
[[nodiscard]] bool SOLVE_TEE_BOUNDARY_FACES(const TeeFaceRow (&rows)[TEE_FACES], const bool (&boundary)[TEE_FACES],
                                            double (&d)[TEE_FACES], double (&e)[TEE_FACES][TEE_FACES]) noexcept;

}  // namespace vtd::prep
