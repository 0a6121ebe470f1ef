// The small block solvers: random well-conditioned blocks against a dense LAPACK solve and,
// bit for bit, against a plain scalar elimination written in the stated operation order;
// the unrolled multi-column solves against repeated single solves; the fall-back to the
// pivoting LU and the failures of the guarded solve, and its unpivoted half alone; the
// molar-mass weighting of phase fractions.
#include "solver/block_solvers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "prep/lu.h"

namespace vtd::solver {
namespace {

/// Scalar reference in the documented order, for order n in an Fmat: multipliers by the
/// reciprocal of the pivot, updates a(i,j) - a(i,k) a(k,j), forward j = 1, 2, ..,
/// back j = i+1, .., n and then the division by the diagonal.
void reference_solve(int32_t n, Fmat<double>& a, Fmat<double>& b) {
  for (int32_t k = 1; k < n; ++k) {
    const double r = 1.0 / a(k, k);
    for (int32_t i = k + 1; i <= n; ++i) a(i, k) = a(i, k) * r;
    for (int32_t i = k + 1; i <= n; ++i)
      for (int32_t j = k + 1; j <= n; ++j) a(i, j) = a(i, j) - a(i, k) * a(k, j);
  }
  for (int32_t c = 1; c <= b.cols(); ++c) {
    for (int32_t i = 2; i <= n; ++i)
      for (int32_t j = 1; j < i; ++j) b(i, c) = b(i, c) - a(i, j) * b(j, c);
    for (int32_t i = n; i >= 1; --i) {
      for (int32_t j = i + 1; j <= n; ++j) b(i, c) = b(i, c) - a(i, j) * b(j, c);
      b(i, c) = b(i, c) / a(i, i);
    }
  }
}

/// Dense LAPACK solve of the same system through the engine's one LU wrapper, one column
/// at a time.
void lapack_solve(int32_t n, const Fmat<double>& a, Fmat<double>& b) {
  for (int32_t c = 1; c <= b.cols(); ++c) {
    Fmat<double> f = a;
    Fvec<int32_t> ipiv(n);
    ASSERT_EQ(prep::LU_SOLVE(n, f.data(), f.ld(), ipiv.data(), b.column(c)), 0);
  }
}

bool same_bits(double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; }

/// A random block of order n, diagonally dominant (well conditioned), non-zero diagonal.
template <int32_t D>
void random_block(std::mt19937_64& rng, int32_t n, Block<D>& a, Fmat<double>& dense) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  dense.allocate(n, n);
  for (int32_t j = 1; j <= n; ++j)
    for (int32_t i = 1; i <= n; ++i) {
      double v = u(rng);
      if (i == j) v += (v < 0.0 ? -1.0 : 1.0) * (n + 1.0);
      a(i, j) = v;
      dense(i, j) = v;
    }
}

template <int32_t D, int32_t C>
void random_columns(std::mt19937_64& rng, int32_t n, int32_t ncols, Block<D, C>& b, Fmat<double>& dense) {
  std::uniform_real_distribution<double> u(-10.0, 10.0);
  dense.allocate(n, ncols);
  for (int32_t c = 1; c <= ncols; ++c)
    for (int32_t i = 1; i <= n; ++i) b(i, c) = dense(i, c) = u(rng);
}

/// A random system of order n with ncols right-hand sides: the block and the columns as the
/// solvers take them, and the same numbers as dense matrices for the references (the block
/// is drawn first).
template <int32_t D, int32_t C>
struct RandomSystem {
  RandomSystem(std::mt19937_64& rng, int32_t n, int32_t ncols) {
    random_block(rng, n, a, A);
    random_columns(rng, n, ncols, b, B);
  }
  Block<D> a;
  Block<D, C> b;
  Fmat<double> A, B;
};

/// Compares columns 1..ncols of x with the reference (bitwise) and LAPACK (1e-13 relative
/// to the largest solution value).
template <int32_t D, int32_t C>
void expect_matches(int32_t n, int32_t ncols, const Block<D, C>& x, const Fmat<double>& ref, const Fmat<double>& lap) {
  double scale = 0.0;
  for (int32_t c = 1; c <= ncols; ++c)
    for (int32_t i = 1; i <= n; ++i) scale = std::max(scale, std::abs(lap(i, c)));
  for (int32_t c = 1; c <= ncols; ++c)
    for (int32_t i = 1; i <= n; ++i) {
      EXPECT_TRUE(same_bits(x(i, c), ref(i, c))) << "row " << i << " column " << c << ": " << x(i, c) << " vs "
                                                 << ref(i, c);
      EXPECT_NEAR(x(i, c), lap(i, c), 1e-13 * scale) << "row " << i << " column " << c;
    }
}

TEST(BlockSolvers, RandomBlocksOfOrder3And4MatchScalarReferenceAndLapack) {
  std::mt19937_64 rng(20261214);
  for (int32_t n = 3; n <= 4; ++n)
    for (int32_t ncols = 1; ncols <= 4; ++ncols)
      for (int32_t trial = 0; trial < 50; ++trial) {
        SCOPED_TRACE(testing::Message() << "order " << n << ", columns " << ncols << ", trial " << trial);
        auto [a, b, A, B] = RandomSystem<4, 4>(rng, n, ncols);
        Fmat<double> ref = B, lap = B, Aref = A;
        reference_solve(n, Aref, ref);
        lapack_solve(n, A, lap);
        ASSERT_TRUE(solve_block(n, a, b, ncols));
        expect_matches(n, ncols, b, ref, lap);
        for (int32_t j = 1; j <= n; ++j)
          for (int32_t i = 1; i <= n; ++i) EXPECT_TRUE(same_bits(a(i, j), Aref(i, j))) << "factor " << i << "," << j;
      }
}

template <int32_t N>
void order_5_or_6(std::mt19937_64& rng) {
  for (int32_t trial = 0; trial < 100; ++trial) {
    SCOPED_TRACE(testing::Message() << "order " << N << ", trial " << trial);
    auto [a, b, A, B] = RandomSystem<N, 1>(rng, N, 1);
    Fmat<double> ref = B, lap = B, Aref = A;
    reference_solve(N, Aref, ref);
    lapack_solve(N, A, lap);
    // the plain routines and the guarded solve give the same bits
    Block<N> f = a;
    Farr<double, N> x = b.col(1);
    if constexpr (N == 5) {
      LU5_FACTOR(f);
      LU5_SOLVE(f, x);
    } else {
      LU6_FACTOR(f);
      LU6_SOLVE(f, x);
    }
    ASSERT_TRUE(solve_block(a, b));
    expect_matches(N, 1, b, ref, lap);
    for (int32_t i = 1; i <= N; ++i) EXPECT_TRUE(same_bits(x(i), b(i, 1)));
  }
}

TEST(BlockSolvers, RandomBlocksOfOrder5And6MatchScalarReferenceAndLapack) {
  std::mt19937_64 rng(7);
  order_5_or_6<5>(rng);
  order_5_or_6<6>(rng);
}

TEST(BlockSolvers, MultiColumnSolvesEqualSingleSolves) {
  std::mt19937_64 rng(11);
  for (int32_t trial = 0; trial < 20; ++trial) {
    for (int32_t n = 3; n <= 4; ++n) {
      auto [a, b, A, B] = RandomSystem<4, 4>(rng, n, 3);
      Rhs4 single = b;
      if (n == 3) {
        LU3_FACTOR(a);
        LU3_SOLVE3(a, b);
        for (int32_t c = 1; c <= 3; ++c) LU3_SOLVE(a, single.col(c));
      } else {
        LU4_FACTOR(a);
        LU4_SOLVE2(a, b);
        for (int32_t c = 1; c <= 3; ++c) LU4_SOLVE(a, single.col(c));
      }
      for (int32_t c = 1; c <= 4; ++c)
        for (int32_t i = 1; i <= 4; ++i)
          EXPECT_TRUE(same_bits(b(i, c), single(i, c))) << "order " << n << " row " << i << " column " << c;
    }
  }
}

TEST(BlockSolvers, IdentityFactorsToItselfAndSolvesUnchanged) {
  Block6 a;
  Block6 id;
  for (int32_t i = 1; i <= 6; ++i) a(i, i) = id(i, i) = 1.0;
  Farr<double, 6> b;
  for (int32_t i = 1; i <= 6; ++i) b(i) = 0.5 * i - 1.0;
  const Farr<double, 6> b0 = b;
  LU6_FACTOR(a);
  LU6_SOLVE(a, b);
  for (int32_t j = 1; j <= 6; ++j) {
    EXPECT_EQ(b(j), b0(j));
    for (int32_t i = 1; i <= 6; ++i) EXPECT_EQ(a(i, j), id(i, j));
  }
}

TEST(BlockSolvers, OrderThreeLeavesRowAndColumnFourUntouched) {
  std::mt19937_64 rng(3);
  auto [a, b, A, B] = RandomSystem<4, 4>(rng, 3, 4);
  const double mark = -12345.678;
  for (int32_t k = 1; k <= 4; ++k) {
    a(4, k) = a(k, 4) = mark;
    b(4, k) = mark;
  }
  ASSERT_TRUE(solve_block(3, a, b, 4));
  for (int32_t k = 1; k <= 4; ++k) {
    EXPECT_EQ(a(4, k), mark) << "row 4 of the block, column " << k;
    EXPECT_EQ(a(k, 4), mark) << "column 4 of the block, row " << k;
    EXPECT_EQ(b(4, k), mark) << "row 4 of right-hand side column " << k;
  }
  // The same for the plain routines.
  Col4 c;
  c(1) = 1.0, c(2) = 2.0, c(3) = 3.0, c(4) = mark;
  LU3_SOLVE(a, c);
  EXPECT_EQ(c(4), mark);
}

/// A block of order 3 given row by row, in a Block4 and an Fmat.
void set_rows(const double (&rows)[3][3], Block4& a, Fmat<double>& A) {
  A.allocate(3, 3);
  for (int32_t i = 1; i <= 3; ++i)
    for (int32_t j = 1; j <= 3; ++j) a(i, j) = A(i, j) = rows[i - 1][j - 1];
}

TEST(BlockSolvers, ZeroPivotsGoToThePivotingLuAndGiveLapacksAnswer) {
  struct Case {
    const char* what;
    double a[3][3];
    double b[3];
  };
  const Case cases[] = {
      // non-zero diagonal, but the second pivot is 1 - 1 * 1 = 0; solution (1, 1, 1)
      {"zero pivot in the elimination", {{1, 1, 0}, {1, 1, 1}, {0, 1, 1}}, {2, 3, 2}},
      // an exact zero on the assembled diagonal (like an oil-mass row)
      {"zero on the diagonal", {{2, 1, 0}, {1, 0, 3}, {0, 4, 5}}, {3, 4, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Block4 a;
    Fmat<double> A;
    set_rows(c.a, a, A);
    Rhs4 b;
    Fmat<double> lap(3, 2);
    for (int32_t i = 1; i <= 3; ++i) {
      b(i, 1) = lap(i, 1) = c.b[i - 1];
      b(i, 2) = lap(i, 2) = 2.0 * c.b[i - 1] + i;
    }
    lapack_solve(3, A, lap);
    ASSERT_TRUE(solve_block(3, a, b, 2));
    for (int32_t col = 1; col <= 2; ++col)
      for (int32_t i = 1; i <= 3; ++i) EXPECT_NEAR(b(i, col), lap(i, col), 1e-15 * std::max(1.0, std::abs(lap(i, col))));
    // and the solution solves the system
    for (int32_t i = 1; i <= 3; ++i) {
      double r = -c.b[i - 1];
      for (int32_t j = 1; j <= 3; ++j) r += A(i, j) * b(j, 1);
      EXPECT_NEAR(r, 0.0, 1e-14);
    }
  }
  // The hand solution of the first case.
  Block4 a;
  Fmat<double> A;
  set_rows(cases[0].a, a, A);
  Rhs4 b;
  b(1, 1) = 2, b(2, 1) = 3, b(3, 1) = 2;
  Fmat<double> lap(3, 1);
  for (int32_t i = 1; i <= 3; ++i) lap(i, 1) = b(i, 1);
  lapack_solve(3, A, lap);
  ASSERT_TRUE(solve_block(3, a, b, 1));
  for (int32_t i = 1; i <= 3; ++i) {
    EXPECT_NEAR(b(i, 1), 1.0, 1e-15);
    EXPECT_TRUE(same_bits(b(i, 1), lap(i, 1))) << "LAPACK's own answer, row " << i;
  }
}

TEST(BlockSolvers, SingularOrNonFiniteBlocksFailAndLeaveTheirArraysAsTheyWere) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    double a[3][3];
    double b[3];
  };
  const Case cases[] = {
      {"zero row", {{1, 2, 3}, {0, 0, 0}, {4, 5, 7}}, {1, 1, 1}},
      {"two equal rows, non-zero diagonal", {{1, 2, 3}, {4, 5, 6}, {1, 2, 3}}, {1, 2, 3}},
      {"NaN in the block", {{1, 0, 0}, {0, nan, 0}, {0, 0, 1}}, {1, 2, 3}},
      {"infinite right-hand side", {{2, 0, 0}, {0, 2, 0}, {0, 0, 2}}, {1, inf, 3}},
      {"overflow in the solution", {{1e-300, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {1e300, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Block4 a;
    Fmat<double> A;
    set_rows(c.a, a, A);
    Rhs4 b;
    for (int32_t col = 1; col <= 4; ++col)
      for (int32_t i = 1; i <= 3; ++i) b(i, col) = c.b[i - 1] * col;
    const Block4 a_in = a;
    const Rhs4 b_in = b;
    EXPECT_FALSE(solve_block(3, a, b, 4));
    for (int32_t j = 1; j <= 4; ++j)
      for (int32_t i = 1; i <= 4; ++i) {
        EXPECT_TRUE(same_bits(a(i, j), a_in(i, j))) << "block " << i << "," << j;
        EXPECT_TRUE(same_bits(b(i, j), b_in(i, j))) << "right-hand side " << i << "," << j;
      }
  }
  // Orders 5 and 6: a zero row.
  Block5 a5;
  Rhs5 b5;
  for (int32_t i = 1; i <= 4; ++i) a5(i, i) = 1.0, b5(i, 1) = i;
  EXPECT_FALSE(solve_block(a5, b5));
  EXPECT_EQ(b5(2, 1), 2.0);
  Block6 a6;
  Rhs6 b6;
  for (int32_t i = 2; i <= 6; ++i) a6(i, i) = 1.0, b6(i, 1) = i;
  EXPECT_FALSE(solve_block(a6, b6));
  EXPECT_EQ(b6(6, 1), 6.0);
}

TEST(BlockSolvers, OrderOrColumnCountOutsideTheBlockIsRefused) {
  Block4 a;
  Rhs4 b;
  for (int32_t i = 1; i <= 4; ++i) a(i, i) = 2.0, b(i, 1) = 1.0;
  EXPECT_FALSE(solve_block(2, a, b, 1));
  EXPECT_FALSE(solve_block(5, a, b, 1));
  EXPECT_FALSE(solve_block(4, a, b, 0));
  EXPECT_FALSE(solve_block(4, a, b, 5));
  EXPECT_EQ(b(1, 1), 1.0);
  EXPECT_EQ(a(1, 1), 2.0);
}

// The unpivoted half alone: where it answers, solve_block's bits; every block solve_block
// takes to the pivoting LU (or refuses), it refuses, so a caller that sets the block up
// again and calls solve_block then gets what solve_block alone gives.
TEST(BlockSolvers, UnpivotedHalfGivesTheGuardedBitsOrRefuses) {
  std::mt19937_64 rng(36);
  for (int32_t n = 3; n <= 4; ++n)
    for (int32_t ncols = 1; ncols <= 4; ++ncols)
      for (int32_t trial = 0; trial < 20; ++trial) {
        SCOPED_TRACE(testing::Message() << "order " << n << ", columns " << ncols << ", trial " << trial);
        auto [a, b, A, B] = RandomSystem<4, 4>(rng, n, ncols);
        Block4 ag = a;
        Rhs4 bg = b;
        ASSERT_TRUE(solve_block_unpivoted(n, a, b, ncols));
        ASSERT_TRUE(solve_block(n, ag, bg, ncols));
        for (int32_t c = 1; c <= ncols; ++c)
          for (int32_t i = 1; i <= n; ++i) EXPECT_TRUE(same_bits(b(i, c), bg(i, c))) << i << "," << c;
      }

  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    double a[3][3];
    double b[3];
    bool pivoting_solves;  // solve_block's pivoting LU finds an answer
  };
  const Case cases[] = {
      {"zero pivot in the elimination", {{1, 1, 0}, {1, 1, 1}, {0, 1, 1}}, {2, 3, 2}, true},
      {"zero on the diagonal", {{2, 1, 0}, {1, 0, 3}, {0, 4, 5}}, {3, 4, 9}, true},
      {"two equal rows, non-zero diagonal", {{1, 2, 3}, {4, 5, 6}, {1, 2, 3}}, {1, 2, 3}, false},
      {"NaN in the block", {{1, 0, 0}, {0, nan, 0}, {0, 0, 1}}, {1, 2, 3}, false},
      {"infinite right-hand side", {{2, 0, 0}, {0, 2, 0}, {0, 0, 2}}, {1, inf, 3}, false},
      {"overflow in the solution", {{1e-300, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {1e300, 1, 1}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Block4 a;
    Fmat<double> A;
    set_rows(c.a, a, A);
    Rhs4 b;
    for (int32_t i = 1; i <= 3; ++i) b(i, 1) = c.b[i - 1];
    const Block4 a_in = a;
    const Rhs4 b_in = b;
    EXPECT_FALSE(solve_block_unpivoted(3, a, b, 1));
    a = a_in;  // set up again, as the main pass does from its rows
    b = b_in;
    EXPECT_EQ(solve_block(3, a, b, 1), c.pivoting_solves);
  }

  Block4 a;
  Rhs4 b;
  for (int32_t i = 1; i <= 4; ++i) a(i, i) = 2.0, b(i, 1) = 1.0;
  EXPECT_FALSE(solve_block_unpivoted(2, a, b, 1));
  EXPECT_FALSE(solve_block_unpivoted(4, a, b, 0));
  EXPECT_FALSE(solve_block_unpivoted(4, a, b, 5));
}

// PHASE_MASSFRAC ---------------------------------------------------------------------------

struct MassFracCell {
  GLB_T glb;
  CPTCELL_T cell;
  MassFracCell(int32_t nphase, bool molar_masses) {
    glb.NPHASE = nphase;
    glb.THREE_PHASE = nphase == 3;
    glb.NFLUIDCOMP = 2;
    if (molar_masses) {
      glb.MWARRAY.allocate(2);
      glb.MWARRAY(1) = 16.0;   // methane-like
      glb.MWARRAY(2) = 100.0;  // a heavy component
    }
    auto fill = [](Fmat<double>& m, double x1_old, double x1_new) {
      m.allocate(2, 2);
      m(1, 1) = x1_old, m(2, 1) = 1.0 - x1_old;
      m(1, 2) = x1_new, m(2, 2) = 1.0 - x1_new;
    };
    fill(cell.GASCONC, 0.9, 1.0);  // gas: M 24.4 old, 16 new
    fill(cell.OILCONC, 0.2, 0.5);  // oil: M 83.2 old, 58 new
    if (nphase == 3) {
      cell.PHASE3.allocate();
      fill(cell.PHASE3->WATCONC, 0.0, 0.0);  // water: M 100
    }
  }
};

TEST(PhaseMassFrac, WeightsByMeanMolarMassAndNormalises) {
  struct Case {
    const char* what;
    int32_t nphase;
    bool molar_masses;
    int32_t level;
    double frac[3];
    double out[3];  // expected; -1 = left unchanged
  };
  const Case cases[] = {
      // two phases, new level: 0.5*16 = 8, 0.5*58 = 29 -> 8/37, 29/37; water term unused
      {"two phases, level 2", 2, true, 2, {0.5, 0.5, 0.3}, {8.0 / 37.0, 29.0 / 37.0, 0.0}},
      // old level: 0.25*24.4 = 6.1, 0.75*83.2 = 62.4 -> 6.1/68.5, 62.4/68.5
      {"two phases, level 1", 2, true, 1, {0.25, 0.75, 0.0}, {6.1 / 68.5, 62.4 / 68.5, 0.0}},
      // three phases: 0.2*16 = 3.2, 0.3*58 = 17.4, 0.5*100 = 50 -> /70.6
      {"three phases", 3, true, 2, {0.2, 0.3, 0.5}, {3.2 / 70.6, 17.4 / 70.6, 50.0 / 70.6}},
      {"no molar masses", 2, false, 2, {0.5, 0.5, 0.0}, {-1, -1, -1}},
      {"zero weighted sum", 3, true, 2, {0.0, 0.0, 0.0}, {-1, -1, -1}},
      {"level outside 1..2", 2, true, 3, {0.5, 0.5, 0.0}, {-1, -1, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MassFracCell m(c.nphase, c.molar_masses);
    Farr<double, 3> frac, out;
    for (int32_t p = 1; p <= 3; ++p) frac(p) = c.frac[p - 1], out(p) = -1.0;
    PHASE_MASSFRAC(frac, out, m.cell, c.level, m.glb);
    for (int32_t p = 1; p <= 3; ++p) EXPECT_NEAR(out(p), c.out[p - 1], 1e-15) << "phase " << p;
  }
}

}  // namespace
}  // namespace vtd::solver
