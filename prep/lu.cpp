#include "prep/lu.h"

#include <cmath>
#include <cstddef>
#include <utility>

extern "C" {
void dgetrf_(const int32_t* m, const int32_t* n, double* a, const int32_t* lda, int32_t* ipiv, int32_t* info);
void dgetrs_(const char* trans, const int32_t* n, const int32_t* nrhs, const double* a, const int32_t* lda,
             const int32_t* ipiv, double* b, const int32_t* ldb, int32_t* info, std::size_t trans_len);
}

namespace vtd::prep {

namespace {

/// Partial-pivoting LU and solve of an N x N block (column-major, leading dimension lda)
/// with nrhs columns of b (leading dimension ldb). Returns 0, or k > 0 when U(k, k) is
/// exactly zero (the first such k; b then untouched), as dgetrf/dgetrs do.
template <int32_t N>
int32_t lu_fixed(double* a, int32_t lda, int32_t* ipiv, double* b, int32_t ldb, int32_t nrhs) noexcept {
  const std::size_t ld = static_cast<std::size_t>(lda);
  auto A = [a, ld](int32_t i, int32_t j) -> double& {
    return a[static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * ld];
  };
  int32_t info = 0;
#pragma GCC unroll 6
  for (int32_t k = 0; k < N; ++k) {
    int32_t p = k;
    double largest = std::fabs(A(k, k));
#pragma GCC unroll 6
    for (int32_t i = k + 1; i < N; ++i)
      if (std::fabs(A(i, k)) > largest) {
        largest = std::fabs(A(i, k));
        p = i;
      }
    ipiv[k] = p + 1;
    if (A(p, k) == 0.0) {  // singular: record the first zero pivot, go on as dgetf2 does
      if (info == 0) info = k + 1;
      continue;
    }
    if (p != k)
#pragma GCC unroll 6
      for (int32_t j = 0; j < N; ++j) std::swap(A(k, j), A(p, j));
    const double r = 1.0 / A(k, k);
#pragma GCC unroll 6
    for (int32_t i = k + 1; i < N; ++i) A(i, k) *= r;
#pragma GCC unroll 6
    for (int32_t j = k + 1; j < N; ++j) {
      const double akj = A(k, j);
#pragma GCC unroll 6
      for (int32_t i = k + 1; i < N; ++i) A(i, j) -= A(i, k) * akj;
    }
  }
  if (info != 0) return info;
  for (int32_t c = 0; c < nrhs; ++c) {
    double* x = b + static_cast<std::size_t>(c) * static_cast<std::size_t>(ldb);
#pragma GCC unroll 6
    for (int32_t k = 0; k < N; ++k)
      if (ipiv[k] - 1 != k) std::swap(x[k], x[ipiv[k] - 1]);
    // L y = P b (unit diagonal), then U x = y; each element takes its terms in the order
    // of the column sweeps of dtrsm.
#pragma GCC unroll 6
    for (int32_t i = 1; i < N; ++i)
#pragma GCC unroll 6
      for (int32_t j = 0; j < i; ++j) x[i] -= x[j] * A(i, j);
#pragma GCC unroll 6
    for (int32_t i = N - 1; i >= 0; --i) {
#pragma GCC unroll 6
      for (int32_t j = N - 1; j > i; --j) x[i] -= x[j] * A(i, j);
      x[i] /= A(i, i);
    }
  }
  return 0;
}

}  // namespace

int32_t LU_SOLVE(int32_t n, double* a, int32_t lda, int32_t* ipiv, double* b) noexcept {
  return LU_SOLVE(n, a, lda, ipiv, b, n, 1);
}

int32_t LU_SOLVE(int32_t n, double* a, int32_t lda, int32_t* ipiv, double* b, int32_t ldb, int32_t nrhs) noexcept {
  if (n == 0) return 0;
  if (n < 0) return -1;
  if (lda < n) return -3;
  if (ldb < n) return -6;
  if (nrhs < 0) return -7;
  switch (n) {
    case 1: return lu_fixed<1>(a, lda, ipiv, b, ldb, nrhs);
    case 2: return lu_fixed<2>(a, lda, ipiv, b, ldb, nrhs);
    case 3: return lu_fixed<3>(a, lda, ipiv, b, ldb, nrhs);
    case 4: return lu_fixed<4>(a, lda, ipiv, b, ldb, nrhs);
    case 5: return lu_fixed<5>(a, lda, ipiv, b, ldb, nrhs);
    case 6: return lu_fixed<6>(a, lda, ipiv, b, ldb, nrhs);
    default: break;
  }
  static_assert(LU_FIXED_MAX == 6, "the cases above run up to LU_FIXED_MAX");
  int32_t info = 0;
  dgetrf_(&n, &n, a, &lda, ipiv, &info);
  if (info != 0) return info;  // a zero pivot: the solve would divide by it
  const char trans = 'N';
  dgetrs_(&trans, &n, &nrhs, a, &lda, ipiv, b, &ldb, &info, 1);
  return info;
}

}  // namespace vtd::prep
