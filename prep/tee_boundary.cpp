/*
 * Eliminates the momentum rows of the TEE or SEPAR faces marked as boundary faces, leaving each
 * one's velocity as a constant plus multiples of the junction faces' velocities. The marked rows
 * form a small system with four right-hand columns, solved by Gaussian elimination with partial
 * pivoting and back substitution; the solved columns then become d and e.
 */
#include "prep/tee_boundary.h"

#include <cmath>
#include <utility>

namespace vtd::prep {

bool SOLVE_TEE_BOUNDARY_FACES(const TeeFaceRow (&rows)[TEE_FACES], const bool (&boundary)[TEE_FACES],
                              double (&d)[TEE_FACES], double (&e)[TEE_FACES][TEE_FACES]) noexcept {
  // The boundary faces' rows, the junction faces moved to the right-hand side: column 0
  // the constant, column 1 + t the coefficient of junction face t.
  constexpr int32_t NCOL = 1 + TEE_FACES;
  // index maps each compacted row back to its face; with no boundary face nb is 0, nothing is
  // written and true is returned.
  int32_t index[TEE_FACES];
  int32_t nb = 0;
  for (int32_t i = 0; i < TEE_FACES; ++i)
    if (boundary[i]) index[nb++] = i;
  double m[TEE_FACES][TEE_FACES] = {};
  double b[TEE_FACES][NCOL] = {};
  for (int32_t r = 0; r < nb; ++r) {
    const TeeFaceRow& row = rows[index[r]];
    // Another boundary face stays on the left with -c, since each row couples its face to both
    // others.
    for (int32_t k = 0; k < nb; ++k) m[r][k] = k == r ? row.A : -row.c;
    b[r][0] = row.R;
    // A junction face moves to the right-hand side as +c, so e of a boundary face is 0.
    for (int32_t t = 0; t < TEE_FACES; ++t) b[r][1 + t] = boundary[t] ? 0.0 : row.c;
  }
  // Gaussian elimination with partial pivoting (at most three rows).
  for (int32_t k = 0; k < nb; ++k) {
    int32_t p = k;
    for (int32_t r = k + 1; r < nb; ++r)
      if (std::fabs(m[r][k]) > std::fabs(m[p][k])) p = r;
    // Checked before any division by this pivot.
    if (m[p][k] == 0.0 || !std::isfinite(m[p][k])) return false;
    if (p != k) {
      for (int32_t c = 0; c < nb; ++c) std::swap(m[p][c], m[k][c]);
      for (int32_t c = 0; c < NCOL; ++c) std::swap(b[p][c], b[k][c]);
    }
    for (int32_t r = k + 1; r < nb; ++r) {
      const double f = m[r][k] / m[k][k];
      for (int32_t c = k; c < nb; ++c) m[r][c] -= f * m[k][c];
      for (int32_t c = 0; c < NCOL; ++c) b[r][c] -= f * b[k][c];
    }
  }
  for (int32_t k = nb - 1; k >= 0; --k) {
    for (int32_t c = 0; c < NCOL; ++c) {
      double x = b[k][c];
      for (int32_t j = k + 1; j < nb; ++j) x -= m[k][j] * b[j][c];
      x /= m[k][k];
      if (!std::isfinite(x)) return false;
      b[k][c] = x;
    }
  }
  for (int32_t r = 0; r < nb; ++r) {
    d[index[r]] = b[r][0];
    for (int32_t t = 0; t < TEE_FACES; ++t) e[index[r]][t] = b[r][1 + t];
  }
  return true;
}

}  // namespace vtd::prep
