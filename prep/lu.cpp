#include "prep/lu.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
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
///
/// The block is copied into a local array and eliminated there: every index is then a
/// constant of the unrolled loops, so the block lives in registers and no store into the
/// right-hand side can be taken for a store into the factors (which would reload them at
/// every term). Row exchanges, whose row is only known at run time, are written as a
/// comparison with each candidate row, again with constant indices. The arithmetic is
/// that of dgetf2/dgetrs term by term, so the results do not change in the last bit.
template <int32_t N>
int32_t lu_fixed(double* a, int32_t lda, int32_t* ipiv, double* b, int32_t ldb, int32_t nrhs) noexcept {
  const std::size_t ld = static_cast<std::size_t>(lda);
  double m[N][N];  // m[j][i]: row i, column j
#pragma GCC unroll 6
  for (int32_t j = 0; j < N; ++j)
#pragma GCC unroll 6
    for (int32_t i = 0; i < N; ++i) m[j][i] = a[static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * ld];
  int32_t piv[N];
  int32_t info = 0;
#pragma GCC unroll 6
  for (int32_t k = 0; k < N; ++k) {
    int32_t p = k;
    double largest = std::fabs(m[k][k]);
#pragma GCC unroll 6
    for (int32_t i = k + 1; i < N; ++i)
      if (std::fabs(m[k][i]) > largest) {
        largest = std::fabs(m[k][i]);
        p = i;
      }
    piv[k] = p;
    double pivot = m[k][k];
#pragma GCC unroll 6
    for (int32_t i = k + 1; i < N; ++i)
      if (p == i) pivot = m[k][i];
    if (pivot == 0.0) {  // singular: record the first zero pivot, go on as dgetf2 does
      if (info == 0) info = k + 1;
      continue;
    }
#pragma GCC unroll 6
    for (int32_t i = k + 1; i < N; ++i)
      if (p == i)
#pragma GCC unroll 6
        for (int32_t j = 0; j < N; ++j) std::swap(m[j][k], m[j][i]);
    const double r = 1.0 / m[k][k];
#pragma GCC unroll 6
    for (int32_t i = k + 1; i < N; ++i) m[k][i] *= r;
#pragma GCC unroll 6
    for (int32_t j = k + 1; j < N; ++j) {
      const double akj = m[j][k];
#pragma GCC unroll 6
      for (int32_t i = k + 1; i < N; ++i) m[j][i] -= m[k][i] * akj;
    }
  }
#pragma GCC unroll 6
  for (int32_t j = 0; j < N; ++j) {
    ipiv[j] = piv[j] + 1;
#pragma GCC unroll 6
    for (int32_t i = 0; i < N; ++i) a[static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * ld] = m[j][i];
  }
  if (info != 0) return info;
  for (int32_t c = 0; c < nrhs; ++c) {
    double* const col = b + static_cast<std::size_t>(c) * static_cast<std::size_t>(ldb);
    double x[N];
#pragma GCC unroll 6
    for (int32_t i = 0; i < N; ++i) x[i] = col[i];
#pragma GCC unroll 6
    for (int32_t k = 0; k < N; ++k)
#pragma GCC unroll 6
      for (int32_t i = k + 1; i < N; ++i)
        if (piv[k] == i) std::swap(x[k], x[i]);
    // L y = P b (unit diagonal), then U x = y; each element takes its terms in the order
    // of the column sweeps of dtrsm.
#pragma GCC unroll 6
    for (int32_t i = 1; i < N; ++i)
#pragma GCC unroll 6
      for (int32_t j = 0; j < i; ++j) x[i] -= x[j] * m[j][i];
#pragma GCC unroll 6
    for (int32_t i = N - 1; i >= 0; --i) {
#pragma GCC unroll 6
      for (int32_t j = N - 1; j > i; --j) x[i] -= x[j] * m[j][i];
      x[i] /= m[i][i];
    }
#pragma GCC unroll 6
    for (int32_t i = 0; i < N; ++i) col[i] = x[i];
  }
  return 0;
}

}  // namespace

void EQUILIBRATE_ROWS(int32_t n, double* a, int32_t lda, double* b, int32_t ldb, int32_t nrhs) noexcept {
  constexpr int32_t MANTISSA_BITS = 52;
  constexpr uint64_t EXPONENT_MASK = 0x7ff;
  constexpr int32_t BIAS = 1023;
  for (int32_t i = 0; i < n; ++i) {
    double largest = 0.0;
    for (int32_t j = 0; j < n; ++j) largest = std::max(largest, std::fabs(a[i + j * lda]));
    if (!(largest > 0.0) || !std::isfinite(largest)) continue;
    // The row's largest entry is m 2^e with m in [0.5, 1). For a normal number e is its
    // biased exponent less the bias, plus one, read straight from its bits; the factor
    // 2^-e is then a normal number too, formed from its bits. A product with a power of
    // two rounds as the scaled value itself does, so one factor per row does what scaling
    // each entry's exponent would. A row whose largest entry is below the normal range
    // (its factor would be beyond it), or at its very top, is scaled entry by entry.
    const int32_t biased = static_cast<int32_t>((std::bit_cast<uint64_t>(largest) >> MANTISSA_BITS) & EXPONENT_MASK);
    const int32_t exponent = biased - BIAS + 1;
    if (biased != 0 && exponent == 0) continue;
    if (biased != 0 && BIAS - exponent >= 1) {
      const double factor = std::bit_cast<double>(static_cast<uint64_t>(BIAS - exponent) << MANTISSA_BITS);
      for (int32_t j = 0; j < n; ++j) a[i + j * lda] *= factor;
      for (int32_t k = 0; k < nrhs; ++k) b[i + k * ldb] *= factor;
    } else {
      int32_t e = 0;
      (void)std::frexp(largest, &e);  // largest = m 2^e, m in [0.5, 1)
      for (int32_t j = 0; j < n; ++j) a[i + j * lda] = std::ldexp(a[i + j * lda], -e);
      for (int32_t k = 0; k < nrhs; ++k) b[i + k * ldb] = std::ldexp(b[i + k * ldb], -e);
    }
  }
}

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
