// The engine's dense LU solve: factorisation with partial pivoting and the matching
// solve without transposition, both from LAPACK (dgetrf, dgetrs). Every dense system of
// the engine (the per-phase junction systems of the step preparation, the network
// pressure system) goes through this one wrapper, so that the factorisation status is
// always looked at.
#pragma once

#include <cstdint>

namespace vtd::prep {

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

}  // namespace vtd::prep
