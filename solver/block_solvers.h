// Small dense block solvers of the cell linearisations.
//
// The main passes and the stabiliser back-substitution solve one or two tiny dense systems
// per cell and outer iteration (orders 3 to 6). For these the engine uses Doolittle LU
// factorisations without row exchanges at fixed sizes, which avoid the call and pivot-search
// overhead of the general dense solver.
//
// Storage: a block is stored by columns with a fixed leading dimension D: 4 for orders 3
// and 4 (a 3 x 3 block is the leading part of a 4 x 4 array), 5 for order 5 and 6 for
// order 6. After factoring, the array holds the multipliers of the unit lower factor below
// the diagonal and the upper factor on and above it.
//
// Operation order, fixed so that results are reproducible to the last bit:
// - factorisation: for pivot k = 1 .. n-1, r = 1 / A(k,k); A(i,k) := A(i,k) * r for i > k
//   (a product with the reciprocal, not a division); A(i,j) := A(i,j) - A(i,k) * A(k,j) for
//   i, j > k. A(n,n) stays as the last element of U.
// - forward substitution: b(i) := b(i) - A(i,j) * b(j), one term at a time, j = 1, 2, ..
// - back substitution, i = n down to 1: b(i) := b(i) - A(i,j) * b(j), one term at a time,
//   j = i+1, i+2, .., n; then b(i) := b(i) / A(i,i) (a division, not a stored reciprocal).
//
// The LUn_* routines test nothing: a zero pivot yields infinities. Callers therefore go
// through solve_block, which sends a block with an exactly zero diagonal element, or one
// whose elimination meets a zero pivot or gives a non-finite result, to the pivoting LU and
// reports a failure instead of returning a non-finite solution.
#pragma once

#include <cstdint>

#include "cpt.h"
#include "fvec.h"
#include "glb.h"

namespace vtd::solver {

/// D x C doubles stored by columns with leading dimension D: col(c)(r) is element (r, c).
/// Contiguous, so data() can be handed to LAPACK.
template <int32_t D, int32_t C = D>
struct Block {
  Farr<Farr<double, D>, C> col;
  double& operator()(int32_t r, int32_t c) noexcept { return col(c)(r); }
  double operator()(int32_t r, int32_t c) const noexcept { return col(c)(r); }
  double* data() noexcept { return col(1).data(); }
};
static_assert(sizeof(Block<4>) == 16 * sizeof(double) && sizeof(Block<6, 1>) == 6 * sizeof(double),
              "a block must be contiguous for LAPACK");

using Block4 = Block<4>;     ///< order 3 (leading 3 x 3 part) or 4
using Block5 = Block<5>;
using Block6 = Block<6>;
using Col4 = Farr<double, 4>;  ///< one right-hand side of order 3 (rows 1..3) or 4
using Rhs4 = Block<4, 4>;      ///< up to four right-hand sides of order 3 or 4: three columns and a side column
using Rhs5 = Block<5, 1>;
using Rhs6 = Block<6, 1>;

// Unpivoted factorisations and solves (no test of any pivot: see solve_block).
void LU3_FACTOR(Block4& a) noexcept;
void LU3_SOLVE(const Block4& a, Col4& b) noexcept;   ///< rows 1..3 of b; row 4 untouched
void LU3_SOLVE3(const Block4& a, Rhs4& b) noexcept;  ///< columns 1..3 of b
void LU4_FACTOR(Block4& a) noexcept;
void LU4_SOLVE(const Block4& a, Col4& b) noexcept;
void LU4_SOLVE_B(const Block4& a, Col4& b1, Col4& b2) noexcept;  ///< two columns
void LU4_SOLVE2(const Block4& a, Rhs4& b) noexcept;  ///< columns 1..3: the first alone, then two by LU4_SOLVE_B
void LU5_FACTOR(Block5& a) noexcept;
void LU5_SOLVE(const Block5& a, Farr<double, 5>& b) noexcept;
void LU6_FACTOR(Block6& a) noexcept;
void LU6_SOLVE(const Block6& a, Farr<double, 6>& b) noexcept;

/// The one guarded block solve of the engine: solves A X = B for a block of order n and
/// its right-hand side columns, overwriting B with X and A with its factors.
/// - No diagonal element of A exactly 0: the unpivoted routines above, in their order.
/// - A diagonal element exactly 0, an elimination that meets a zero pivot, or a non-finite
///   unpivoted result: the same block and columns by the pivoting dense LU.
/// Returns false, with A and B left as they were on entry, when the pivoting LU meets a
/// zero pivot or its result is not finite: the caller fails its step attempt (or skips the
/// correction it wanted) instead of carrying on with a non-finite value.
/// Orders 3 and 4 (the main passes): columns 1..ncols of b, ncols 1..4 (three response
/// columns and the side column); an order or count outside these returns false at once.
[[nodiscard]] bool solve_block(int32_t n, Block4& a, Rhs4& b, int32_t ncols) noexcept;
/// The first half of solve_block alone, for a caller that can set the block up again more
/// cheaply than solve_block keeps a copy: true with the same X in B as solve_block gives
/// when the unpivoted routines succeed; false, with A and B spoilt, when solve_block would
/// go on to the pivoting LU (the caller then sets A and B up again and calls solve_block).
[[nodiscard]] bool solve_block_unpivoted(int32_t n, Block4& a, Rhs4& b, int32_t ncols) noexcept;
/// Order 5 (two-phase stabiliser Newton block), one column.
[[nodiscard]] bool solve_block(Block5& a, Rhs5& b) noexcept;
/// Order 6 (three-phase stabiliser Newton block), one column.
[[nodiscard]] bool solve_block(Block6& a, Rhs6& b) noexcept;

/// Weights the phase fractions frac (gas, liquid, water) by the mean molar masses of the
/// phases in a cell at time level `level` (sum over the fluid components of the phase's
/// mole fractions times GLB.MWARRAY; the water term only when NPHASE is 3) and normalises
/// them to sum 1: out(p) = frac(p) M_p / sum_q frac(q) M_q. out is left unchanged when the
/// molar masses or the cell's compositions are not there, or when the weighted sum is not
/// positive and finite.
void PHASE_MASSFRAC(const Farr<double, 3>& frac, Farr<double, 3>& out, const CPTCELL_T& cell, int32_t level,
                    const GLB_T& glb) noexcept;

}  // namespace vtd::solver
