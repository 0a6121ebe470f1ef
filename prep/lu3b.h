// The 3 x 3 block solve of the three-phase face momentum: one dense system per face and
// pass, in the gas, oil and water velocities. Fixed size, no pivot search and no loops,
// since it runs for every face of every component at every step. The caller sends a
// block with an exact zero on its assembled diagonal to the pivoting LU (prep/lu.h).
#pragma once

namespace vtd::prep {

/// Overwrites the 3 x 3 block a (column-major, a11 a21 a31 a12 a22 a32 a13 a23 a33) with
/// its Doolittle factors without pivoting: the multipliers l21, l31, l32 below the
/// diagonal (formed with the reciprocals of the pivots, not by division), U on and above
/// it. No pivot is tested: a zero pivot gives non-finite factors.
void LU3B_FACTOR(double* a) noexcept;

/// Overwrites b (three values) with the solution of the system a was factorised from by
/// LU3B_FACTOR: forward substitution with the unit lower factor, then back substitution
/// dividing by the stored diagonal.
void LU3B_SOLVE(const double* a, double* b) noexcept;

}  // namespace vtd::prep
