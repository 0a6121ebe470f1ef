#include "solver/transfer_piece.h"

#include <gtest/gtest.h>

#include <limits>

namespace vtd::solver {
namespace {

constexpr double INF = std::numeric_limits<double>::infinity();

struct PieceCase {
  const char* name;
  BrokenTransfer line;
  double dp;
  TransferPiece piece;
  double slope, g0;
};

// A split free below 3 Pa (a liquid held above its bubble point) or above -1 Pa (a gas held
// below its dew point), a free split whose line meets its bounds, and a line whose transfer
// moves with the pressure besides the split (rest_slope).
const PieceCase PIECE_CASES[] = {
    {"free", {1.0, 2.0, -INF, 3.0, -10.0, 10.0}, 0.0, TransferPiece::FREE, 2.0, 1.0},
    {"at the point still free", {1.0, 2.0, -INF, 3.0, -10.0, 10.0}, 3.0, TransferPiece::FREE, 2.0, 1.0},
    {"held above the point", {1.0, 2.0, -INF, 3.0, -10.0, 10.0}, 4.0, TransferPiece::HELD_ABOVE, 0.0, 7.0},
    {"held below the point", {1.0, 2.0, -1.0, INF, -10.0, 10.0}, -2.0, TransferPiece::HELD_BELOW, 0.0, -1.0},
    {"held at the upper bound", {0.0, 1.0, -INF, INF, -1.0, 1.0}, 2.0, TransferPiece::AT_HIGHEST, 0.0, 1.0},
    {"held at the lower bound", {0.0, 1.0, -INF, INF, -1.0, 1.0}, -2.0, TransferPiece::AT_LOWEST, 0.0, -1.0},
    {"a held piece beyond a bound", {1.0, 2.0, -INF, 3.0, -10.0, 5.0}, 4.0, TransferPiece::AT_HIGHEST, 0.0, 5.0},
    // what moves with the pressure besides the split does so on the free and held pieces
    {"free, with the rest", {1.0, 2.0, -INF, 3.0, -10.0, 10.0, 0.5}, 0.0, TransferPiece::FREE, 2.5, 1.0},
    {"held above the point, with the rest", {1.0, 2.0, -INF, 3.0, -10.0, 10.0, 0.5}, 4.0, TransferPiece::HELD_ABOVE,
     0.5, 7.0},
    {"the rest carries it onto a bound", {1.0, 2.0, -INF, 3.0, -10.0, 10.0, 0.5}, 8.0, TransferPiece::AT_HIGHEST, 0.0,
     10.0},
};

TEST(BrokenTransfer, PieceAtAPressureChange) {
  for (const PieceCase& k : PIECE_CASES) {
    const PieceLine q = k.line.at(k.dp);
    EXPECT_EQ(q.piece, k.piece) << k.name;
    EXPECT_EQ(q.slope, k.slope) << k.name;
    EXPECT_EQ(q.g0, k.g0) << k.name;
  }
}

// The block is solved again only when its solution leaves the piece it was assembled on, by
// the difference of the two pieces, and the new solution is kept only on the landed piece.
TEST(SolveOnOwnPiece, MovesTheBlockOntoTheLandedPieceOnly) {
  const BrokenTransfer line{0.0, 1.0, -INF, INF, -1.0, 1.0};
  const auto piece_at = [&](double dp) { return line.at(dp); };
  const PieceLine assembled = line.at(0.0);
  int calls = 0;
  PieceMove seen;
  const auto solve_to = [&](double new_dp) {
    return [&, new_dp](const PieceMove& move, const PieceLine&, const auto& on_landed) {
      ++calls;
      seen = move;
      return on_landed(new_dp);
    };
  };
  EXPECT_FALSE(solve_on_own_piece(assembled, 0.5, piece_at, solve_to(0.5)));
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(solve_on_own_piece(assembled, 3.0, piece_at, solve_to(2.0)));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seen.per_p, -1.0);       // held: no slope where the free line had 1
  EXPECT_EQ(seen.at_iterate, 1.0);   // at the upper bound where the free line was 0
  EXPECT_FALSE(solve_on_own_piece(assembled, 3.0, piece_at, solve_to(0.5)));  // back on the free piece
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace vtd::solver
