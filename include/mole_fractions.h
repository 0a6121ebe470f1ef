// Overall mole fractions of a fluid as a user writes them down: one tolerance on their sum
// and one text for a sum outside it, for every program that reads a composition.
#pragma once

#include <charconv>
#include <cmath>
#include <string>

namespace vtd {

/// Largest difference from 1 of the sum of a fluid's overall mole fractions [-]. A
/// composition written to five decimals is off by up to 0.5e-5 per component from
/// rounding alone, so a fluid of twenty components may add up to 1 +- 1e-4; the fractions
/// are then rescaled to add up to exactly 1.
inline constexpr double MOLE_FRACTION_SUM_TOLERANCE = 1e-4;

/// Empty when `sum` lies within MOLE_FRACTION_SUM_TOLERANCE of 1; otherwise the reason,
/// with the sum in the shortest form that reads back as the same number (so that a sum of
/// 0.99989999 is never shown as "0.9999"). A non-finite sum is a fault.
[[nodiscard]] inline std::string mole_fraction_sum_fault(double sum) {
  if (std::abs(sum - 1.0) <= MOLE_FRACTION_SUM_TOLERANCE) return {};
  char text[32];
  const std::to_chars_result r = std::to_chars(text, text + sizeof text, sum);
  return "mole fractions add up to " + std::string(text, r.ptr) + ", not 1 (within 0.0001)";
}

}  // namespace vtd
