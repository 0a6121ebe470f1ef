// What a cell block whose split is held at its single-phase limit must show when it is
// solved with the bubble point known against without it, in the two-phase and the
// three-phase pass alike.
#pragma once

#include <gtest/gtest.h>

#include <cmath>

namespace vtd::test {

/// One cell started at start, above the bubble point pb, iterated to its solution twice:
/// index 0 on the held piece only, index 1 with the point known. first_move is each run's
/// first pressure move, solution its converged pressure, gam its converged transfer.
/// Where the solution lies below the point (below), the first move with the point lands
/// within a tenth of the solution's depth below the point, and on the held piece alone it
/// goes a hundred times as deep or further. Where it stays above, the point changes nothing.
inline void expect_solved_on_its_piece(bool below, double pb, double start, const double (&first_move)[2],
                                       const double (&solution)[2], const double (&gam)[2]) {
  if (below) {
    const double depth = pb - solution[1];
    ASSERT_GT(depth, 0.0);
    EXPECT_LT(std::fabs(start + first_move[1] - solution[1]), 0.1 * depth);
    EXPECT_LT(start + first_move[0], pb - 100.0 * depth);
  } else {
    EXPECT_EQ(first_move[0], first_move[1]);
    EXPECT_EQ(solution[0], solution[1]);
    EXPECT_EQ(gam[0], gam[1]);
  }
}

}  // namespace vtd::test
