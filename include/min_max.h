// The smaller and the larger of two doubles by the rule of std::fmin and std::fmax, written
// out so that the compiler keeps them inline: the library calls cost more than the clamps
// they implement in the per-face and per-cell closures.
#pragma once

namespace vtd {

/// std::fmin(a, b) to the bit: a NaN argument yields the other one; of two equal values
/// (+0 and -0 among them) the second, as the optimised library call does.
[[nodiscard]] constexpr double fmin_inline(double a, double b) noexcept { return (a < b || b != b) ? a : b; }

/// std::fmax(a, b) to the bit: a NaN argument yields the other one; of two equal values
/// (+0 and -0 among them) the second, as the optimised library call does.
[[nodiscard]] constexpr double fmax_inline(double a, double b) noexcept { return (a > b || b != b) ? a : b; }

}  // namespace vtd
