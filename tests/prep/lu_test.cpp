// The dense LU solve: hand-computed solutions with a small residual against a copy of the
// matrix, a row exchange, and the zero-pivot status of singular matrices.
#include "prep/lu.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fvec.h"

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

TEST(LuSolve, EmptyAndIllegalSizes) {
  EXPECT_EQ(LU_SOLVE(0, nullptr, 1, nullptr, nullptr), 0);
  double a[4] = {1, 0, 0, 1}, b[2] = {1, 2};
  int32_t ipiv[2];
  EXPECT_LT(LU_SOLVE(2, a, 1, ipiv, b), 0) << "a leading dimension below n";
  EXPECT_EQ(b[0], 1.0);
}

}  // namespace
}  // namespace vtd::prep
