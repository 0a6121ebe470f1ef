// The engine's dense LU solve: factorisation with partial pivoting and the matching
// solve without transposition. Every dense system of the engine (the per-phase junction
// systems of the step preparation, the network pressure system, the per-cell and per-face
// blocks of the three-phase passes and the fallback of the unpivoted block solves) goes
// through this one wrapper, so that the factorisation status is always looked at.
//
// Orders up to LU_FIXED_MAX are the small blocks solved once per cell or face and outer
// iteration: for them a call into LAPACK (with its argument checks and blocking logic)
// costs more than the elimination, so they are eliminated here at a fixed size, fully
// unrolled, with the same partial pivoting (the first row of largest magnitude), the same
// multipliers (products with the pivot's reciprocal) and the same order of the triangular
// solves as dgetf2/dgetrs. Larger systems go to LAPACK (dgetrf, dgetrs).
#pragma once

#include <cstdint>

namespace vtd::prep {

/// Largest order eliminated at a fixed size instead of by LAPACK.
inline constexpr int32_t LU_FIXED_MAX = 6;

/// Solves A x = b in place for the leading n x n block of a (column-major, leading
/// dimension lda >= max(1, n)) with one right-hand side b (n values): a is overwritten
/// with its LU factors, ipiv (n values) with the row exchanges, b with x.
/// Returns the factorisation status: 0 solved; k > 0 when U(k, k) is exactly zero (the
/// matrix is singular; b is left as it was); k < 0 when argument -k was illegal (nothing
/// is done). n = 0 returns 0 at once.
[[nodiscard]] int32_t LU_SOLVE(int32_t n, double* a, int32_t lda, int32_t* ipiv, double* b) noexcept;

/// The same for nrhs right-hand sides at once: b holds them column by column with leading
/// dimension ldb >= max(1, n) and is overwritten with the solutions (one factorisation,
/// one solve). Status as above; with k > 0 every column of b is left as it was.
[[nodiscard]] int32_t LU_SOLVE(int32_t n, double* a, int32_t lda, int32_t* ipiv, double* b, int32_t ldb,
                               int32_t nrhs) noexcept;

/// Scales each row of the leading n x n block of a, and the same row of the nrhs columns of
/// b (leading dimension ldb), by the power of two that brings the row's largest magnitude
/// in a into [0.5, 1): the solution of a x = b does not change, and no entry is rounded
/// (short of one that would fall below the smallest normal number).
/// Partial pivoting compares the magnitudes of a column's entries across rows; where the
/// rows are balances in different units (a mass row in kilograms, an energy row in
/// joules) that comparison depends on the units, and a row whose entries are many orders
/// smaller than the others' (the gas of a cell that holds a trace of it) is eliminated by
/// a larger row and is left with its own information below the rounding of the terms the
/// elimination brought into it. Rows that hold no finite nonzero entry stay as they are.
void EQUILIBRATE_ROWS(int32_t n, double* a, int32_t lda, double* b, int32_t ldb, int32_t nrhs) noexcept;

}  // namespace vtd::prep
