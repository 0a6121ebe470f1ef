/*
 * Factors a 3 x 3 column-major block in place without pivoting, then solves with it; LU3B_FACTOR
 * must run first, since LU3B_SOLVE reads its multipliers below the diagonal and U on and above it.
 */
#include "prep/lu3b.h"

namespace vtd::prep {

// Column-major positions of the nine words.
namespace {
constexpr int A11 = 0, A21 = 1, A31 = 2, A12 = 3, A22 = 4, A32 = 5, A13 = 6, A23 = 7, A33 = 8;
}  // namespace

void LU3B_FACTOR(double* a) noexcept {
  const double r1 = 1.0 / a[A11];
  a[A21] *= r1;
  a[A31] *= r1;
  a[A22] -= a[A21] * a[A12];
  a[A23] -= a[A21] * a[A13];
  a[A32] -= a[A31] * a[A12];
  a[A33] -= a[A31] * a[A13];
  const double r2 = 1.0 / a[A22];
  a[A32] *= r2;
  // U33 becomes a33 less l31 u13 and l32 u23; a zero here divides b[2] by zero.
  a[A33] -= a[A32] * a[A23];
}

void LU3B_SOLVE(const double* a, double* b) noexcept {
  b[1] -= a[A21] * b[0];
  b[2] -= a[A31] * b[0];
  b[2] -= a[A32] * b[1];
  b[2] /= a[A33];
  b[1] = (b[1] - a[A23] * b[2]) / a[A22];
  b[0] -= a[A12] * b[1];
  b[0] -= a[A13] * b[2];
  b[0] /= a[A11];
}

}  // namespace vtd::prep
