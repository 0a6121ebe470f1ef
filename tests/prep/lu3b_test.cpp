// The 3 x 3 block solve of the three-phase face momentum against the dense pivoting LU.
#include "prep/lu3b.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "prep/lu.h"

namespace vtd::prep {
namespace {

// One 3 x 3 block and its right-hand side; entry (i, j) of the block sits at a[j * 3 + i].
struct BlockCase {
  const char* name;
  std::array<double, 9> a;  // column-major
  std::array<double, 3> b;
};

// Every block here keeps a nonzero pivot at each step without row exchanges, which the block
// factorization needs.
const BlockCase kBlocks[] = {
    {"identity", {1, 0, 0, 0, 1, 0, 0, 0, 1}, {3.5, -2.0, 7.25}},
    {"diagonal", {2, 0, 0, 0, -4, 0, 0, 0, 0.5}, {1.0, 2.0, 3.0}},
    {"symmetric full", {4, 1, 2, 1, 5, 3, 2, 3, 6}, {1.0, -2.0, 3.0}},
    {"momentum-like", {1.7, -0.3, -0.05, -0.9, 2.4, -0.6, -0.02, -0.8, 1.9}, {4.0, 0.7, -1.1}},
};

// Copies of each block go to the block factor/solve and to the pivoting LU_SOLVE, and the results
// must agree to 1e-14 of the largest component.
TEST(Lu3b, AgreesWithThePivotingSolve) {
  for (const BlockCase& c : kBlocks) {
    std::array<double, 9> f = c.a;
    std::array<double, 3> x = c.b;
    LU3B_FACTOR(f.data());
    LU3B_SOLVE(f.data(), x.data());
    std::array<double, 9> d = c.a;
    std::array<double, 3> y = c.b;
    std::array<int32_t, 3> ipiv{};
    ASSERT_EQ(LU_SOLVE(3, d.data(), 3, ipiv.data(), y.data()), 0) << c.name;
    const double scale = std::max({std::fabs(y[0]), std::fabs(y[1]), std::fabs(y[2])});
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(x[k], y[k], 1e-14 * scale) << c.name << " row " << k + 1;
  }
}

TEST(Lu3b, FactorsReproduceTheBlockAndDiagonalMultipliersVanish) {
  const std::array<double, 9> a = {4, 1, 2, 1, 5, 3, 2, 3, 6};
  std::array<double, 9> f = a;
  LU3B_FACTOR(f.data());
  // L U with the unit diagonal of L, column-major.
  auto L = [&](int i, int j) { return i == j ? 1.0 : i > j ? f[j * 3 + i] : 0.0; };
  auto U = [&](int i, int j) { return i <= j ? f[j * 3 + i] : 0.0; };
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double s = 0.0;
      for (int k = 0; k < 3; ++k) s += L(i, k) * U(k, j);
      EXPECT_NEAR(s, a[j * 3 + i], 1e-14) << i << "," << j;
    }
  // A diagonal block gives zero multipliers and exact quotients: 1/2 = 0.5, 2/-4 = -0.5, 3/0.5 =
  // 6.
  std::array<double, 9> d = {2, 0, 0, 0, -4, 0, 0, 0, 0.5};
  std::array<double, 3> b = {1.0, 2.0, 3.0};
  LU3B_FACTOR(d.data());
  LU3B_SOLVE(d.data(), b.data());
  EXPECT_EQ(d[1], 0.0);
  EXPECT_EQ(d[2], 0.0);
  EXPECT_EQ(d[5], 0.0);
  EXPECT_EQ(b[0], 0.5);
  EXPECT_EQ(b[1], -0.5);
  EXPECT_EQ(b[2], 6.0);
}

TEST(Lu3b, AZeroLeadingPivotIsNotHandledHere) {
  // The caller's zero-diagonal test sends this block to the pivoting solve.
  std::array<double, 9> a = {0, 1, 1, 1, 1, 0, 1, 0, 1};
  std::array<double, 3> b = {3, 3, 4};
  LU3B_FACTOR(a.data());
  LU3B_SOLVE(a.data(), b.data());
  EXPECT_FALSE(std::isfinite(b[0]) && std::isfinite(b[1]) && std::isfinite(b[2]));
}

}  // namespace
}  // namespace vtd::prep
