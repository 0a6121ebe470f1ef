#include "solver/block_solvers.h"

#include <cmath>

#include "prep/lu.h"
#include "properties/gxr_eval.h"

namespace vtd::solver {

namespace {

// One body per operation, instantiated at each fixed order N and leading dimension D; the
// loop bounds are compile-time constants, so the compiler unrolls them completely.

/// Right-looking Doolittle elimination of the leading N x N part of a, no row exchanges.
template <int32_t N, int32_t D>
inline void factor(Block<D>& a) noexcept {
#pragma GCC unroll 6
  for (int32_t k = 1; k < N; ++k) {
    const double r = 1.0 / a(k, k);
#pragma GCC unroll 6
    for (int32_t i = k + 1; i <= N; ++i) a(i, k) = a(i, k) * r;
#pragma GCC unroll 6
    for (int32_t j = k + 1; j <= N; ++j)
#pragma GCC unroll 6
      for (int32_t i = k + 1; i <= N; ++i) a(i, j) = a(i, j) - a(i, k) * a(k, j);
  }
}

/// Forward and back substitution with the factors of factor<N>, one column.
template <int32_t N, int32_t D>
inline void solve(const Block<D>& a, Farr<double, D>& b) noexcept {
#pragma GCC unroll 6
  for (int32_t i = 2; i <= N; ++i)
#pragma GCC unroll 6
    for (int32_t j = 1; j < i; ++j) b(i) = b(i) - a(i, j) * b(j);
#pragma GCC unroll 6
  for (int32_t i = N; i >= 1; --i) {
#pragma GCC unroll 6
    for (int32_t j = i + 1; j <= N; ++j) b(i) = b(i) - a(i, j) * b(j);
    b(i) = b(i) / a(i, i);
  }
}

template <int32_t N, int32_t D>
bool diagonal_has_zero(const Block<D>& a) noexcept {
  for (int32_t k = 1; k <= N; ++k)
    if (a(k, k) == 0.0) return true;
  return false;
}

template <int32_t N, int32_t D, int32_t C>
bool columns_finite(const Block<D, C>& b, int32_t ncols) noexcept {
  for (int32_t c = 1; c <= ncols; ++c)
    for (int32_t i = 1; i <= N; ++i)
      if (!std::isfinite(b(i, c))) return false;
  return true;
}

/// The unpivoted routines with their tests: unpivoted(a, b) factors and solves in place.
/// False, with a and b left as they are, at a zero diagonal element; false, with a and b
/// partly factored and solved, when the factors or the columns come out unusable.
template <int32_t N, int32_t D, int32_t C, class Unpivoted>
bool tested_unpivoted(Block<D>& a, Block<D, C>& b, int32_t ncols, Unpivoted&& unpivoted) noexcept {
  if (diagonal_has_zero<N>(a)) return false;
  unpivoted(a, b);
  // The factors' diagonal is U's: a zero there has divided by zero somewhere.
  return !diagonal_has_zero<N>(a) && columns_finite<N>(b, ncols);
}

/// The guard around the unpivoted routines: their result when usable, else the pivoting LU
/// of the block as it came in.
template <int32_t N, int32_t D, int32_t C, class Unpivoted>
bool guarded_solve(Block<D>& a, Block<D, C>& b, int32_t ncols, Unpivoted&& unpivoted) noexcept {
  const Block<D> a_in = a;
  const Block<D, C> b_in = b;
  if (tested_unpivoted<N>(a, b, ncols, unpivoted)) return true;
  a = a_in;
  b = b_in;
  Farr<int32_t, D> ipiv;
  const int32_t info = prep::LU_SOLVE(N, a.data(), D, ipiv.data(), b.data(), D, ncols);
  if (info == 0 && columns_finite<N>(b, ncols)) return true;
  a = a_in;
  b = b_in;
  return false;
}

}  // namespace

void LU3_FACTOR(Block4& a) noexcept { factor<3>(a); }
void LU3_SOLVE(const Block4& a, Col4& b) noexcept { solve<3>(a, b); }
void LU3_SOLVE3(const Block4& a, Rhs4& b) noexcept {
  for (int32_t c = 1; c <= 3; ++c) solve<3>(a, b.col(c));
}

void LU4_FACTOR(Block4& a) noexcept { factor<4>(a); }
void LU4_SOLVE(const Block4& a, Col4& b) noexcept { solve<4>(a, b); }
void LU4_SOLVE_B(const Block4& a, Col4& b1, Col4& b2) noexcept {
  solve<4>(a, b1);
  solve<4>(a, b2);
}
void LU4_SOLVE2(const Block4& a, Rhs4& b) noexcept {
  LU4_SOLVE(a, b.col(1));
  LU4_SOLVE_B(a, b.col(2), b.col(3));
}

void LU5_FACTOR(Block5& a) noexcept { factor<5>(a); }
void LU5_SOLVE(const Block5& a, Farr<double, 5>& b) noexcept { solve<5>(a, b); }

// The first column, the update by the first pivot and the pivots 2 to 6 follow one
// another exactly as in the elimination of the smaller orders.
void LU6_FACTOR(Block6& a) noexcept { factor<6>(a); }
void LU6_SOLVE(const Block6& a, Farr<double, 6>& b) noexcept { solve<6>(a, b); }

namespace {
/// The unpivoted factorisation and solves of orders 3 and 4, columns 1..ncols.
void unpivoted3(Block4& f, Rhs4& x, int32_t ncols) noexcept {
  LU3_FACTOR(f);
  if (ncols >= 3) {
    LU3_SOLVE3(f, x);
    if (ncols == 4) LU3_SOLVE(f, x.col(4));  // the side column
  } else {
    for (int32_t c = 1; c <= ncols; ++c) LU3_SOLVE(f, x.col(c));
  }
}
void unpivoted4(Block4& f, Rhs4& x, int32_t ncols) noexcept {
  LU4_FACTOR(f);
  if (ncols >= 3) {
    LU4_SOLVE2(f, x);
    if (ncols == 4) LU4_SOLVE(f, x.col(4));  // the side column
  } else if (ncols == 2) {
    LU4_SOLVE_B(f, x.col(1), x.col(2));
  } else {
    LU4_SOLVE(f, x.col(1));
  }
}
/// An order's unpivoted routines bound to the columns 1..ncols they solve for.
auto for_columns(void (*order)(Block4&, Rhs4&, int32_t), int32_t ncols) noexcept {
  return [order, ncols](Block4& f, Rhs4& x) { order(f, x, ncols); };
}
}  // namespace

bool solve_block(int32_t n, Block4& a, Rhs4& b, int32_t ncols) noexcept {
  if (ncols < 1 || ncols > 4) return false;
  if (n == 3) return guarded_solve<3>(a, b, ncols, for_columns(unpivoted3, ncols));
  if (n == 4) return guarded_solve<4>(a, b, ncols, for_columns(unpivoted4, ncols));
  return false;
}

bool solve_block_unpivoted(int32_t n, Block4& a, Rhs4& b, int32_t ncols) noexcept {
  if (ncols < 1 || ncols > 4) return false;
  if (n == 3) return tested_unpivoted<3>(a, b, ncols, for_columns(unpivoted3, ncols));
  if (n == 4) return tested_unpivoted<4>(a, b, ncols, for_columns(unpivoted4, ncols));
  return false;
}

bool solve_block(Block5& a, Rhs5& b) noexcept {
  return guarded_solve<5>(a, b, 1, [](Block5& f, Rhs5& x) {
    LU5_FACTOR(f);
    LU5_SOLVE(f, x.col(1));
  });
}

bool solve_block(Block6& a, Rhs6& b) noexcept {
  return guarded_solve<6>(a, b, 1, [](Block6& f, Rhs6& x) {
    LU6_FACTOR(f);
    LU6_SOLVE(f, x.col(1));
  });
}

void PHASE_MASSFRAC(const Farr<double, 3>& frac, Farr<double, 3>& out, const CPTCELL_T& cell, int32_t level,
                    const GLB_T& glb) noexcept {
  const int32_t n = glb.NFLUIDCOMP;
  if (level < 1 || level > 2 || n < 1 || !glb.MWARRAY.allocated() || glb.MWARRAY.size() < n) return;
  auto usable = [n, level](const Fmat<double>& conc) {
    return conc.allocated() && conc.rows() >= n && conc.cols() >= level;
  };
  const bool water = glb.NPHASE == 3;
  if (!usable(cell.GASCONC) || !usable(cell.OILCONC)) return;
  if (water && !(cell.PHASE3.allocated() && usable(cell.PHASE3->WATCONC))) return;
  Farr<double, 3> w;  // phase fractions weighted by their mean molar masses
  w(1) = frac(1) * properties::mean_molar_mass(cell.GASCONC, level, glb, n);
  w(2) = frac(2) * properties::mean_molar_mass(cell.OILCONC, level, glb, n);
  w(3) = water ? frac(3) * properties::mean_molar_mass(cell.PHASE3->WATCONC, level, glb, n) : 0.0;
  const double sum = w(1) + w(2) + w(3);
  if (!(sum > 0.0) || !std::isfinite(sum)) return;
  for (int32_t p = 1; p <= 3; ++p) out(p) = w(p) / sum;
}

}  // namespace vtd::solver
