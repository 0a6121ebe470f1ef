// The dense LU solve: hand-computed solutions with a small residual against a copy of the
// matrix, a row exchange, and the zero-pivot status of singular matrices; the small
// blocks eliminated at a fixed size against LAPACK itself, and to the bit against the
// same elimination written plainly.
#include "prep/lu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

#include "fvec.h"

extern "C" {
void dgetrf_(const int32_t* m, const int32_t* n, double* a, const int32_t* lda, int32_t* ipiv, int32_t* info);
void dgetrs_(const char* trans, const int32_t* n, const int32_t* nrhs, const double* a, const int32_t* lda,
             const int32_t* ipiv, double* b, const int32_t* ldb, int32_t* info, std::size_t trans_len);
}

namespace vtd::prep {
namespace {

struct LuCase {
  const char* name;
  int32_t n;
  int32_t lda;                   // leading dimension >= n: the block is leading
  std::vector<double> a;         // row by row, n x n
  std::vector<double> b;
  std::vector<double> x;         // hand-computed solution; empty when singular
};

const LuCase kCases[] = {
    // 2x + y = 5, x + 3y = 10  ->  x = 1, y = 3
    {"2x2", 2, 2, {2, 1, 1, 3}, {5, 10}, {1, 3}},
    // the same in the leading block of a 4-row array
    {"2x2 leading block", 2, 4, {2, 1, 1, 3}, {5, 10}, {1, 3}},
    // a zero in the first pivot position needs a row exchange:
    // y + z = 3, x + y = 3, x + z = 4  ->  x = 2, y = 1, z = 2
    {"3x3 with row exchange", 3, 3, {0, 1, 1, 1, 1, 0, 1, 0, 1}, {3, 3, 4}, {2, 1, 2}},
    {"zero row", 2, 2, {1, 2, 0, 0}, {1, 1}, {}},
    {"two equal rows", 3, 3, {1, 2, 3, 1, 2, 3, 0, 1, 4}, {1, 1, 1}, {}},
};

TEST(LuSolve, HandSolutionsAndSingularMatrices) {
  for (const LuCase& c : kCases) {
    SCOPED_TRACE(c.name);
    Fmat<double> a(c.lda, c.n);
    a.fill(-99.0);  // rows below the block must not matter
    for (int32_t i = 1; i <= c.n; ++i)
      for (int32_t j = 1; j <= c.n; ++j) a(i, j) = c.a[static_cast<size_t>((i - 1) * c.n + (j - 1))];
    const Fmat<double> copy = a;
    std::vector<double> b = c.b;
    Fvec<int32_t> ipiv(c.n);
    const int32_t info = LU_SOLVE(c.n, a.data(), a.ld(), ipiv.data(), b.data());
    if (c.x.empty()) {
      EXPECT_GT(info, 0) << "a zero pivot is reported";
      EXPECT_EQ(b, c.b) << "the right-hand side is left as it was";
      continue;
    }
    ASSERT_EQ(info, 0);
    double rnorm = 0.0, bnorm = 0.0;
    for (int32_t i = 1; i <= c.n; ++i) {
      EXPECT_NEAR(b[static_cast<size_t>(i - 1)], c.x[static_cast<size_t>(i - 1)], 1e-14);
      double r = -c.b[static_cast<size_t>(i - 1)];
      for (int32_t j = 1; j <= c.n; ++j) r += copy(i, j) * b[static_cast<size_t>(j - 1)];
      rnorm += r * r;
      bnorm += c.b[static_cast<size_t>(i - 1)] * c.b[static_cast<size_t>(i - 1)];
    }
    EXPECT_LT(std::sqrt(rnorm), 1e-12 * std::sqrt(bnorm));
  }
}

TEST(LuSolve, SmallBlocksAgreeWithLapack) {
  // Random well-conditioned blocks of every order around the fixed-size limit, in the
  // leading part of a taller array, with one to four right-hand sides: diagonally dominant
  // blocks whose rows are then shuffled, so that the elimination must exchange rows to
  // find its pivots, and whose rows are scaled over six decades.
  std::mt19937_64 rng(20261214);
  std::uniform_real_distribution<double> u(-1.0, 1.0), decade(-3.0, 3.0);
  int32_t exchanges = 0;
  for (int32_t n = 1; n <= LU_FIXED_MAX + 2; ++n) {
    for (int32_t trial = 0; trial < 300; ++trial) {
      SCOPED_TRACE("order " + std::to_string(n) + ", block " + std::to_string(trial));
      const int32_t lda = n + trial % 3, nrhs = 1 + trial % 4, ldb = n + trial % 2;
      std::vector<double> a(static_cast<size_t>(lda * n), -99.0), b(static_cast<size_t>(ldb * nrhs), -99.0);
      std::vector<int32_t> rows(static_cast<size_t>(n));
      std::iota(rows.begin(), rows.end(), 0);
      std::shuffle(rows.begin(), rows.end(), rng);
      for (int32_t i = 0; i < n; ++i) {
        const double scale = std::pow(10.0, decade(rng));
        for (int32_t j = 0; j < n; ++j)
          a[static_cast<size_t>(rows[static_cast<size_t>(i)] + j * lda)] = scale * (u(rng) + (i == j ? 2.0 * n : 0.0));
        for (int32_t c = 0; c < nrhs; ++c)
          b[static_cast<size_t>(rows[static_cast<size_t>(i)] + c * ldb)] = scale * u(rng);
      }
      std::vector<double> a_ref = a, b_ref = b;
      std::vector<int32_t> ipiv(static_cast<size_t>(n)), ipiv_ref(static_cast<size_t>(n));
      int32_t info_ref = 0;
      dgetrf_(&n, &n, a_ref.data(), &lda, ipiv_ref.data(), &info_ref);
      ASSERT_EQ(info_ref, 0);
      const char trans = 'N';
      dgetrs_(&trans, &n, &nrhs, a_ref.data(), &lda, ipiv_ref.data(), b_ref.data(), &ldb, &info_ref, 1);
      ASSERT_EQ(LU_SOLVE(n, a.data(), lda, ipiv.data(), b.data(), ldb, nrhs), 0);
      for (int32_t k = 0; k < n; ++k) exchanges += ipiv[static_cast<size_t>(k)] != k + 1;
      EXPECT_EQ(ipiv, ipiv_ref) << "the same pivots";
      for (int32_t c = 0; c < nrhs; ++c) {
        double largest = 0.0;
        for (int32_t i = 0; i < n; ++i) largest = std::max(largest, std::fabs(b_ref[static_cast<size_t>(i + c * ldb)]));
        for (int32_t i = 0; i < n; ++i)
          EXPECT_LE(std::fabs(b[static_cast<size_t>(i + c * ldb)] - b_ref[static_cast<size_t>(i + c * ldb)]),
                    1e-13 * largest)
              << "row " << i << ", column " << c;
        for (int32_t i = n; i < ldb; ++i) EXPECT_EQ(b[static_cast<size_t>(i + c * ldb)], -99.0) << "below the block";
      }
    }
  }
  EXPECT_GT(exchanges, 1000) << "the blocks exercised the row exchanges";
}

TEST(LuSolve, SmallSingularBlocksReportTheirFirstZeroPivot) {
  // Every fixed order: a block whose column k (1-based) is zero meets an exactly zero pivot
  // at step k whatever the rows exchanged before, reports k, and leaves the right-hand side
  // as it was.
  for (int32_t n = 1; n <= LU_FIXED_MAX; ++n) {
    for (int32_t k = 1; k <= n; ++k) {
      SCOPED_TRACE("order " + std::to_string(n) + ", zero column " + std::to_string(k));
      std::vector<double> a(static_cast<size_t>(n * n), 0.0), b(static_cast<size_t>(n), 1.0);
      for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < n; ++j) a[static_cast<size_t>(i + j * n)] = i == j ? 4.0 : (i + 2 * j) % 3 * 0.5;
      for (int32_t i = 0; i < n; ++i) a[static_cast<size_t>(i + (k - 1) * n)] = 0.0;
      std::vector<int32_t> ipiv(static_cast<size_t>(n));
      const std::vector<double> b_in = b;
      EXPECT_EQ(LU_SOLVE(n, a.data(), n, ipiv.data(), b.data()), k);
      EXPECT_EQ(b, b_in);
    }
  }
}

/// The elimination written plainly, straight on the caller's arrays: the pivot search, the
/// multipliers and the sweeps of the solve term by term as the fixed-size one takes them.
/// The engine's results depend on those last bits, so the fixed-size elimination must give
/// the same factors, pivots and solutions as this one to the bit.
int32_t plain_lu(int32_t n, double* a, int32_t lda, int32_t* ipiv, double* b, int32_t ldb, int32_t nrhs) {
  auto A = [&](int32_t i, int32_t j) -> double& { return a[static_cast<size_t>(i + j * lda)]; };
  int32_t info = 0;
  for (int32_t k = 0; k < n; ++k) {
    int32_t p = k;
    for (int32_t i = k + 1; i < n; ++i)
      if (std::fabs(A(i, k)) > std::fabs(A(p, k))) p = i;
    ipiv[k] = p + 1;
    if (A(p, k) == 0.0) {
      if (info == 0) info = k + 1;
      continue;
    }
    for (int32_t j = 0; j < n; ++j) std::swap(A(k, j), A(p, j));
    const double r = 1.0 / A(k, k);
    for (int32_t i = k + 1; i < n; ++i) A(i, k) *= r;
    for (int32_t j = k + 1; j < n; ++j)
      for (int32_t i = k + 1; i < n; ++i) A(i, j) -= A(i, k) * A(k, j);
  }
  if (info != 0) return info;
  for (int32_t c = 0; c < nrhs; ++c) {
    double* x = b + c * ldb;
    for (int32_t k = 0; k < n; ++k) std::swap(x[k], x[ipiv[k] - 1]);
    for (int32_t i = 1; i < n; ++i)
      for (int32_t j = 0; j < i; ++j) x[i] -= x[j] * A(i, j);
    for (int32_t i = n - 1; i >= 0; --i) {
      for (int32_t j = n - 1; j > i; --j) x[i] -= x[j] * A(i, j);
      x[i] /= A(i, i);
    }
  }
  return 0;
}

std::vector<uint64_t> bits(const std::vector<double>& v) {
  std::vector<uint64_t> out;
  for (double d : v) out.push_back(std::bit_cast<uint64_t>(d));
  return out;
}

TEST(LuSolve, SmallBlocksMatchThePlainEliminationToTheBit) {
  // Blocks of every fixed order in the leading part of taller arrays, with one to four
  // right-hand sides: random entries (rows exchanged at almost every step), entries of
  // equal magnitude and opposite sign in a column (the first row of largest magnitude is
  // the pivot, not a later one), a zero column (singular at that step: the status, the
  // partly eliminated factors and the untouched right-hand side), and a not-a-number entry
  // (it never wins a pivot comparison, and must travel through as it does in the plain
  // elimination). Factors, pivots, status and solutions must agree bit for bit.
  std::mt19937_64 rng(20261215);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  enum Kind { RANDOM, TIES, ZERO_COLUMN, NOT_A_NUMBER };
  int32_t exchanges = 0, singular = 0;
  for (int32_t n = 1; n <= LU_FIXED_MAX; ++n) {
    for (int32_t trial = 0; trial < 400; ++trial) {
      const Kind kind = static_cast<Kind>(trial % 4);
      SCOPED_TRACE("order " + std::to_string(n) + ", block " + std::to_string(trial));
      const int32_t lda = n + trial % 3, nrhs = 1 + trial % 4, ldb = n + (trial / 4) % 2;
      std::vector<double> a(static_cast<size_t>(lda * n), -99.0), b(static_cast<size_t>(ldb * nrhs), -99.0);
      for (int32_t j = 0; j < n; ++j)
        for (int32_t i = 0; i < n; ++i) a[static_cast<size_t>(i + j * lda)] = u(rng);
      for (int32_t c = 0; c < nrhs; ++c)
        for (int32_t i = 0; i < n; ++i) b[static_cast<size_t>(i + c * ldb)] = u(rng);
      const int32_t col = static_cast<int32_t>(rng() % static_cast<uint64_t>(n));
      if (kind == TIES)
        for (int32_t i = 0; i < n; ++i) a[static_cast<size_t>(i + col * lda)] = (i % 2 == 0 ? 0.5 : -0.5);
      if (kind == ZERO_COLUMN)
        for (int32_t i = 0; i < n; ++i) a[static_cast<size_t>(i + col * lda)] = 0.0;
      if (kind == NOT_A_NUMBER)
        a[static_cast<size_t>(static_cast<int32_t>(rng() % static_cast<uint64_t>(n)) + col * lda)] = std::nan("");
      std::vector<double> a_ref = a, b_ref = b;
      std::vector<int32_t> ipiv(static_cast<size_t>(n)), ipiv_ref(static_cast<size_t>(n));
      const int32_t info_ref = plain_lu(n, a_ref.data(), lda, ipiv_ref.data(), b_ref.data(), ldb, nrhs);
      const int32_t info = LU_SOLVE(n, a.data(), lda, ipiv.data(), b.data(), ldb, nrhs);
      EXPECT_EQ(info, info_ref);
      EXPECT_EQ(ipiv, ipiv_ref);
      EXPECT_EQ(bits(a), bits(a_ref)) << "the factors";
      EXPECT_EQ(bits(b), bits(b_ref)) << "the solutions";
      for (int32_t k = 0; k < n; ++k) exchanges += ipiv[static_cast<size_t>(k)] != k + 1;
      singular += info > 0;
    }
  }
  EXPECT_GT(exchanges, 1000) << "the blocks exercised the row exchanges";
  EXPECT_GT(singular, 100) << "and the zero pivots";
}

TEST(LuSolve, EmptyAndIllegalSizes) {
  EXPECT_EQ(LU_SOLVE(0, nullptr, 1, nullptr, nullptr), 0);
  double a[4] = {1, 0, 0, 1}, b[2] = {1, 2};
  int32_t ipiv[2];
  EXPECT_LT(LU_SOLVE(2, a, 1, ipiv, b), 0) << "a leading dimension below n";
  EXPECT_EQ(b[0], 1.0);
}

// A cell of three phases whose liquid was pulled apart around a trace of gas: its rows
// are the gas, oil and water mass balances [kg] and the energy balance [J], its unknowns
// the pressure, void and oil fractions and temperature changes. The cavity's gas (a
// microlitre per litre at 2e-21 Pa) makes the gas row some 1e-10 kg per pascal and the
// energy row 1e9 J per unit of fraction; the pressure change follows from the gas row
// alone, the fractions and the temperature from the other three.
struct CavityBlock {
  double a[16];  // column-major
  double x[4];   // the solution the right-hand side was formed from
  double b[4];
  CavityBlock() {
    const double rows[4][4] = {{7.72391e-10, 3.62555e-25, 0.0, -5.68895e-33},
                               {3.56541e-05, 0.0, 13714.0, -16.9676},
                               {1.80232e-06, -21317.7, -21317.7, -1.54088},
                               {-19.7967, -3.48427e+09, -7.85254e+09, 4.75461e+07}};
    const double solution[4] = {-1.33708e-24, -4.32366e-17, -5.16524e-17, 1.23831e-14};
    for (int32_t i = 0; i < 4; ++i) {
      x[i] = solution[i];
      long double sum = 0.0L;
      for (int32_t j = 0; j < 4; ++j) {
        a[i + 4 * j] = rows[i][j];
        sum += static_cast<long double>(rows[i][j]) * solution[j];
      }
      b[i] = static_cast<double>(sum);
    }
  }
};

TEST(LuSolve, EquilibratedRowsKeepTheBalanceOfATraceOfGas) {
  // Pivoted on magnitudes across the units, the energy row eliminates the gas row, whose
  // own balance then lies below the rounding of what that brings in: the pressure change
  // comes out wrong in its leading digit.
  {
    CavityBlock c;
    int32_t ipiv[4];
    ASSERT_EQ(LU_SOLVE(4, c.a, 4, ipiv, c.b), 0);
    EXPECT_GT(std::fabs(c.b[0] / c.x[0] - 1.0), 1.0e-3) << "the fixture shows the lost balance";
  }
  CavityBlock c;
  const CavityBlock plain;
  EQUILIBRATE_ROWS(4, c.a, 4, c.b, 4, 1);
  for (int32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    double largest = 0.0;
    for (int32_t j = 0; j < 4; ++j) largest = std::max(largest, std::fabs(c.a[i + 4 * j]));
    EXPECT_GE(largest, 0.5);
    EXPECT_LT(largest, 1.0);
    // One power of two per row, on the right-hand side as on the block: nothing rounded.
    const double scale = c.b[i] / plain.b[i];
    EXPECT_EQ(std::exp2(std::round(std::log2(scale))), scale);
    for (int32_t j = 0; j < 4; ++j) EXPECT_EQ(c.a[i + 4 * j], plain.a[i + 4 * j] * scale);
  }
  int32_t ipiv[4];
  ASSERT_EQ(LU_SOLVE(4, c.a, 4, ipiv, c.b), 0);
  for (int32_t i = 0; i < 4; ++i) EXPECT_NEAR(c.b[i] / c.x[i], 1.0, 1.0e-9) << "unknown " << i;
}

TEST(LuSolve, EquilibrationLeavesRowsWithoutScaleAlone) {
  // A zero row (a singular block, reported by the solve) and a row already in [0.5, 1).
  double a[9] = {0.0, 0.75, 4.0, 0.0, -0.5, 8.0, 0.0, 0.25, 16.0};  // column-major
  double b[6] = {3.0, 0.5, 32.0, 6.0, 1.0, 64.0};                    // two right-hand sides
  EQUILIBRATE_ROWS(3, a, 3, b, 3, 2);
  const double a_after[9] = {0.0, 0.75, 0.125, 0.0, -0.5, 0.25, 0.0, 0.25, 0.5};
  const double b_after[6] = {3.0, 0.5, 1.0, 6.0, 1.0, 2.0};
  for (int32_t k = 0; k < 9; ++k) EXPECT_EQ(a[k], a_after[k]) << k;
  for (int32_t k = 0; k < 6; ++k) EXPECT_EQ(b[k], b_after[k]) << k;
}

TEST(LuSolve, EquilibrationScalesEachEntryAsItsExponentWouldAcrossTheRange) {
  // Rows whose largest entry spans the whole range of doubles, from below the normal range
  // to its very top, with entries and right-hand sides that round when scaled (into and out
  // of the subnormal range): every entry must come out as scaling its exponent alone gives.
  const double tiny = std::numeric_limits<double>::denorm_min();
  const double huge = std::numeric_limits<double>::max();
  const double rows[][3] = {
      {3.0e-320, -7.0 * tiny, 1.0e-310},        // largest below the normal range
      {1.1e-307, 3.0 * tiny, -2.5e-308},       // just above it; a subnormal entry
      {6.5e-3, -1.25, 0.4},                    // an ordinary row
      {huge, -1.0e300, 3.0 * tiny},            // at the very top; a subnormal entry vanishes
      {0.75 * huge, 1.0e-300, 5.0e-324},       // near the top
  };
  for (const auto& row : rows) {
    double a[3] = {row[0], row[1], row[2]};  // one row, column-major with lda 1
    double b[2] = {1.0e-310, -3.0e305};
    double largest = 0.0;
    for (double v : a) largest = std::max(largest, std::fabs(v));
    int32_t e = 0;
    (void)std::frexp(largest, &e);
    const double a_ref[3] = {std::ldexp(a[0], -e), std::ldexp(a[1], -e), std::ldexp(a[2], -e)};
    const double b_ref[2] = {std::ldexp(b[0], -e), std::ldexp(b[1], -e)};
    // A 1 x 1 block would see only the first entry: the row is the first of a 3 x 3 block
    // whose other rows are zero.
    double block[9] = {a[0], 0.0, 0.0, a[1], 0.0, 0.0, a[2], 0.0, 0.0};
    double rhs[6] = {b[0], 0.0, 0.0, b[1], 0.0, 0.0};
    EQUILIBRATE_ROWS(3, block, 3, rhs, 3, 2);
    EXPECT_EQ(std::bit_cast<uint64_t>(block[0]), std::bit_cast<uint64_t>(a_ref[0])) << row[0];
    EXPECT_EQ(std::bit_cast<uint64_t>(block[3]), std::bit_cast<uint64_t>(a_ref[1])) << row[0];
    EXPECT_EQ(std::bit_cast<uint64_t>(block[6]), std::bit_cast<uint64_t>(a_ref[2])) << row[0];
    EXPECT_EQ(std::bit_cast<uint64_t>(rhs[0]), std::bit_cast<uint64_t>(b_ref[0])) << row[0];
    EXPECT_EQ(std::bit_cast<uint64_t>(rhs[3]), std::bit_cast<uint64_t>(b_ref[1])) << row[0];
  }
}

}  // namespace
}  // namespace vtd::prep
