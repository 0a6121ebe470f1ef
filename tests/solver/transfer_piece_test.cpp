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

// A line's pieces as at() gives each where the line runs on it: the free range, the held end
// the range has, the bounds.
TEST(BrokenTransfer, PiecesAreThoseAtGives) {
  const BrokenTransfer held{-2.0, -1.0, -INF, -2.0, -1.0, 1.0, 0.25};
  PieceLine p[5];
  ASSERT_EQ(held.pieces(p), 4);
  for (const double dp : {-10.0, -2.5, 0.0, 10.0}) {
    const PieceLine q = held.at(dp);
    bool listed = false;
    for (int32_t k = 0; k < 4; ++k)
      listed = listed || (p[k].piece == q.piece && p[k].slope == q.slope && p[k].g0 == q.g0);
    EXPECT_TRUE(listed) << dp;
  }
  const BrokenTransfer free{0.0, 1.0, -INF, INF, -1.0, 1.0};
  EXPECT_EQ(free.pieces(p), 3);  // no held end
}

// A cell block whose pressure change is d0 + c G for a transfer G it is given (the gas made
// raises the pressure), solved on a piece of the line by the piece's slope and value.
struct LinearBlock {
  double d0, c;
  double solve(const PieceLine& q) const { return (d0 + c * q.g0) / (1.0 - c * q.slope); }
};

// A liquid held above its bubble point (the point 2 Pa below the iterate): held, the block
// finds no gas and falls far past the point, onto the bound; at the bound it makes more gas
// than the fall needs and rises back above the point. The solution lies on the steep piece
// between, which the block is solved on when the landed piece does not hold its own.
TEST(SolveOnOwnPiece, FindsThePieceBetweenWhenTheLandedOneSendsItBack) {
  const BrokenTransfer line{-2.0, -1.0, -INF, -2.0, -1.0, 1.0};
  const LinearBlock block{-5.0, 4.0};
  const PieceLine assembled = line.at(0.0);
  ASSERT_EQ(assembled.piece, TransferPiece::HELD_ABOVE);
  const double held_dp = block.solve(assembled);
  ASSERT_EQ(line.at(held_dp).piece, TransferPiece::AT_HIGHEST);
  ASSERT_EQ(line.at(block.solve(line.at(held_dp))).piece, TransferPiece::HELD_ABOVE);

  PieceLine kept{};
  double kept_dp = held_dp;
  const auto solve_moved = [&](const PieceMove& move, const PieceLine& p, const auto& on_landed) {
    const PieceLine moved{p.piece, assembled.slope + move.per_p, assembled.g0 + move.at_iterate};
    const double dp = block.solve(moved);
    if (!on_landed(dp)) return false;
    kept = moved;
    kept_dp = dp;
    return true;
  };
  const auto piece_at = [&](double dp) { return line.at(dp); };
  // The landed piece alone: the first solution, with no gas, stands.
  EXPECT_FALSE(solve_on_own_piece(assembled, held_dp, piece_at, solve_moved));
  EXPECT_EQ(kept_dp, held_dp);

  const auto pieces = [&](PieceLine(&out)[5]) { return line.pieces(out); };
  EXPECT_TRUE(solve_on_own_piece(assembled, held_dp, piece_at, solve_moved, pieces));
  EXPECT_EQ(kept.piece, TransferPiece::FREE);
  // the solution of the whole broken line: its pressure change gives the transfer it made
  const PieceLine there = line.at(kept_dp);
  EXPECT_NEAR(kept_dp, block.d0 + block.c * (there.g0 + there.slope * kept_dp), 1e-12);
  EXPECT_NEAR(kept_dp, -2.6, 1e-12);
}

}  // namespace
}  // namespace vtd::solver
