// The inline min/max pair every closure clamp and the table lookup go through: it must give
// the library's fmin/fmax to the bit, or the step results move with the inlining.
#include "min_max.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "prep/closure/common.h"

namespace vtd {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double TINY = std::numeric_limits<double>::denorm_min();

/// Equal bit patterns, or both NaN (the library may return either NaN's payload).
::testing::AssertionResult same_double(double got, double want) {
  if (std::isnan(got) && std::isnan(want)) return ::testing::AssertionSuccess();
  if (std::bit_cast<uint64_t>(got) == std::bit_cast<uint64_t>(want)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << got << " (bits " << std::hex << std::bit_cast<uint64_t>(got) << ") against "
                                       << want << " (bits " << std::bit_cast<uint64_t>(want) << ")";
}

TEST(InlineMinMax, AgreeWithTheLibraryToTheBit) {
  // Signed zeros, NaN on either side and on both, infinities, subnormals and plain values in
  // both orders. Of +0 and -0 the language leaves open which one fmin and fmax give (the
  // optimised library call gives the second, a folded or unoptimised one may not): there
  // only the value is compared.
  const double values[] = {0.0, -0.0, NaN, -NaN, INF, -INF, TINY, -TINY, 1.0, -1.0, 1e-300, 2.5, 2.5000000000000004};
  for (double a : values) {
    for (double b : values) {
      if (a == 0.0 && b == 0.0) {
        EXPECT_EQ(fmin_inline(a, b), 0.0);
        EXPECT_EQ(fmax_inline(a, b), 0.0);
        continue;
      }
      EXPECT_TRUE(same_double(fmin_inline(a, b), std::fmin(a, b))) << "fmin(" << a << ", " << b << ")";
      EXPECT_TRUE(same_double(fmax_inline(a, b), std::fmax(a, b))) << "fmax(" << a << ", " << b << ")";
    }
  }
}

TEST(InlineMinMax, AClampHoldsItsBoundsAgainstNaN) {
  using prep::closure::clamped;
  using prep::closure::greater;
  using prep::closure::lesser;
  EXPECT_EQ(greater(NaN, 1e-4), 1e-4) << "a floor holds when the quantity is not a number";
  EXPECT_EQ(lesser(NaN, 6.0), 6.0) << "a cap holds when the quantity is not a number";
  EXPECT_EQ(clamped(NaN, 1e-6, 0.999999), 1e-6) << "the floor is taken first: a NaN ends at the floor";
  EXPECT_EQ(clamped(-3.0, 1e-6, 0.999999), 1e-6);
  EXPECT_EQ(clamped(0.5, 1e-6, 0.999999), 0.5);
}

}  // namespace
}  // namespace vtd
