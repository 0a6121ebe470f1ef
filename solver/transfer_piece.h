// The interphase transfer of a cell as a broken line of its pressure change, and the
// choice of the piece a cell block is solved on: one home for both main passes.
//
// A split held at its single-phase limit does not move with the pressure, but only up to
// the bubble (or dew) point, where the phase change sets in at the full slope of the
// equilibrium; and the transfer is held within bounds (a trace of a phase gives the other
// at most a tenth of itself in a step). The transfer is therefore a broken line of the
// cell's pressure. Linearised on one piece, the block may find its solution on another:
// held, it sees no phase change at all and sends the pressure far past the point; free,
// the full slope sends it back. The iteration then swings between the pieces until the
// attempt runs out of iterations. So a cell's equations are solved on the piece where
// their own solution lies: when the solution of the piece the block was assembled on lies
// on another, the block is solved again on that one, and that solution is kept only if it
// lies on that piece. When it does not, the solution lies between the two: the line bends
// back towards the first piece beyond the second (a liquid past its bubble point boils at
// the equilibrium's full slope until its transfer meets the tenth of the oil it may take).
// Held above the point it finds no gas and falls far below it; at the bound it makes more
// gas than the step can hold and lands back above the point; only the steep piece between
// holds its solution. The three-phase pass then solves the block on each remaining piece of
// the line and keeps the one whose solution lies on itself; where none does, and in the
// two-phase pass, which gives no further pieces, the first solution stands.
// Either way the transfer of the iterate (GAM) stays the one at the iterate's own pressure.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace vtd::solver {

/// The pieces of the transfer's broken line.
enum class TransferPiece : int32_t {
  FREE,        ///< the split's own slope
  HELD_BELOW,  ///< below the split's free range: held at its limit, the transfer at the line's value there
  HELD_ABOVE,  ///< above the split's free range, likewise
  AT_LOWEST,   ///< the transfer held at its lower bound (what a trace of gas can give)
  AT_HIGHEST,  ///< the transfer held at its upper bound (what a trace of liquid can give)
};

/// One piece of the line: its slope per pascal of the cell's pressure change and its value
/// at the iterate (no change).
struct PieceLine {
  TransferPiece piece = TransferPiece::FREE;
  double slope = 0.0;
  double g0 = 0.0;
};

/// The transfer as a broken line of the cell's pressure change dp: g + slope dp through the
/// split's free range [free_lo, free_hi], held at the value of the range's end beyond it,
/// and everywhere held within [lowest, highest]. What moves the transfer with the cell's
/// pressure besides its own split (the splits of the donors, which move with the cell, and
/// the mixture the relaxation moves) does so on the split's every piece: rest_slope, added
/// to the line inside the bounds. The line is the transfer the cell block is assembled
/// with: a piece chosen on a line that leaves part of the block's slope out can lie beyond
/// a bound that the block's own solution never reaches.
struct BrokenTransfer {
  double g = 0.0, slope = 0.0;
  double free_lo = -std::numeric_limits<double>::infinity();
  double free_hi = std::numeric_limits<double>::infinity();
  double lowest = 0.0, highest = 0.0;
  double rest_slope = 0.0;

  /// The piece the line runs on at dp.
  [[nodiscard]] PieceLine at(double dp) const noexcept {
    double s = slope + rest_slope, g0 = g;
    TransferPiece piece = TransferPiece::FREE;
    if (dp < free_lo || dp > free_hi) {
      const bool below = dp < free_lo;
      piece = below ? TransferPiece::HELD_BELOW : TransferPiece::HELD_ABOVE;
      g0 = g + slope * (below ? free_lo : free_hi);
      s = rest_slope;
    }
    const double v = g0 + s * dp;
    if (v > highest) return {TransferPiece::AT_HIGHEST, 0.0, highest};
    if (v < lowest) return {TransferPiece::AT_LOWEST, 0.0, lowest};
    return {piece, s, g0};
  }

  /// Every piece the line has, as at() gives each where it runs on it: the free range, the
  /// held ends the range has and the bounds the line has. Returns their number.
  int32_t pieces(PieceLine (&out)[5]) const noexcept {
    int32_t n = 0;
    out[n++] = {TransferPiece::FREE, slope + rest_slope, g};
    if (std::isfinite(free_lo)) out[n++] = {TransferPiece::HELD_BELOW, rest_slope, g + slope * free_lo};
    if (std::isfinite(free_hi)) out[n++] = {TransferPiece::HELD_ABOVE, rest_slope, g + slope * free_hi};
    if (std::isfinite(lowest)) out[n++] = {TransferPiece::AT_LOWEST, 0.0, lowest};
    if (std::isfinite(highest)) out[n++] = {TransferPiece::AT_HIGHEST, 0.0, highest};
    return n;
  }
};

/// How the block's transfer moves from one piece to another: per pascal of the cell's
/// pressure change and at the iterate.
struct PieceMove {
  double per_p = 0.0;
  double at_iterate = 0.0;
};

/// No further pieces: the line's pieces beyond the landed one are not tried.
struct NoFurtherPieces {
  int32_t operator()(PieceLine (&)[5]) const noexcept { return 0; }
};

/// Solves a cell block on the piece where its solution lies. assembled: the piece the block
/// was assembled on, with the slope and value it carries there; dp: the pressure change of
/// its solution; piece_at(dp): the piece at a pressure change. When dp lies on another
/// piece, solve_moved(move, landed, on_landed) moves the block's transfer by move, solves it
/// again and keeps that solution only if on_landed(its pressure change) holds, otherwise
/// puts the block back; it returns whether it kept it, as does this routine. others(out):
/// writes the line's pieces into out and returns their number (BrokenTransfer::pieces),
/// asked only when the solution on the landed piece does not lie on it; each is then tried
/// in turn, likewise.
template <class PieceAt, class SolveMoved, class Others = NoFurtherPieces>
bool solve_on_own_piece(const PieceLine& assembled, double dp, const PieceAt& piece_at, SolveMoved&& solve_moved,
                        const Others& others = {}) {
  const PieceLine landed = piece_at(dp);
  if (landed.piece == assembled.piece) return false;
  const auto try_piece = [&](const PieceLine& p) {
    const PieceMove move{p.slope - assembled.slope, p.g0 - assembled.g0};
    return solve_moved(move, p, [&](double moved_dp) { return piece_at(moved_dp).piece == p.piece; });
  };
  if (try_piece(landed)) return true;
  PieceLine pieces[5];
  const int32_t n = others(pieces);
  for (int32_t k = 0; k < n; ++k)
    if (pieces[k].piece != assembled.piece && pieces[k].piece != landed.piece && try_piece(pieces[k])) return true;
  return false;
}

}  // namespace vtd::solver
