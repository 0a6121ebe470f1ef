// Component elimination and network assembly: the closing stage of both main passes.
//
// When the main pass has solved the block of every cell, each cell's pressure change is a
// linear function of the changes of the pressure differences across its faces:
//
//   dp_k = D_k + R_k dPr_k + L_k dPl_k + S_k dPs
//
// with dPr_k the change across face k+1 (pressure change of the cell behind it minus that
// of cell k), dPl_k the change across face k (the cell ahead of it minus cell k) and dPs the
// change across the side face of a TEE/SEPAR (non-zero S only in the side cell). Inside
// the component the differences are the cells' own pressure changes, each counted
// 1.0e6-fold in the coupling across a face whose stiffening flag it carries (KSTIFL of its
// face k for its left face, KSTIFR of face k for its right face):
//
//   dPr_k = KL(k+1) dp_(k+1) - KR(k) dp_k,   dPl_k = KR(k-1) dp_(k-1) - KL(k) dp_k,
//
// at a BREAK end the boundary's known pressure change less the stiffened dp, at a FILL end
// zero, and at a junction the network value of that junction. A tridiagonal sweep along
// the main line eliminates the inner faces, so that every cell keeps
//
//   dp_k = D''_k + R''_k dPr + L''_k dPl + S''_k dPs            (the end differences)
//
// in the words that held D, R, L, S (the cell's DP and its response slot); then the rows of the
// component's junctions are added to the network system of its connected network, which
// the network pressure solve takes as (AOU - I) x = DVB. At a junction between the right
// end of a and the left end of b the row reads
//
//   SGNL(b) KL_b(1) dp_1(b) - SGNR(a) KR_a(NC) dp_NC(a) - x = 0,
//
// with dPr = SGNR x at a right end, dPl = -SGNL x at a left end and dPs = x at a side end,
// which enters like a right end with sign +1 and no stiffening.
#pragma once

#include <cmath>
#include <cstdint>

#include "cpt.h"
#include "end_state.h"
#include "fvec.h"
#include "instance.h"

namespace vtd::solver {

/// What the block solve of a main-line cell leaves for the elimination and the final pass,
/// which turns the junction pressure changes into the cell's new state. It is kept apart
/// from the cell record, so that the cell's densities, energies and property derivatives
/// mean what they say all through the outer iteration.
/// The interphase transfer (from liquid to gas, kg in the step) a cell block was solved
/// with, as the block carries it: a line in the moves of the cell's state and the changes
/// of the pressure differences across its faces, within the bounds the transfer keeps.
struct TransferLine {
  double g = 0.0;                         ///< at the iterate (no move)
  double per_p = 0.0;                     ///< per pascal of the cell's pressure move
  double per_alp = 0.0, per_oil = 0.0;    ///< per unit move of the void and oil fraction
  double per_tv = 0.0, per_tl = 0.0;      ///< per kelvin of the gas and liquid temperature move
  double per_right = 0.0, per_left = 0.0, per_side = 0.0;  ///< per pascal across each face
  double lowest = 0.0, highest = 0.0;

  /// Its value after the moves (the face changes as the final pass takes them: right face
  /// dr, left face dl, side face ds), held within [lowest, highest].
  [[nodiscard]] double at(double dp, double dalp, double doil, double dtv, double dtl, double dr, double dl,
                          double ds) const noexcept {
    const double v = g + per_p * dp + per_alp * dalp + per_oil * doil + per_tv * dtv + per_tl * dtl +
                     per_right * dr - per_left * dl + per_side * ds;
    return v < lowest ? lowest : v > highest ? highest : v;
  }
};

struct CellResponse {
  /// The cell's pressure change per unit change of the pressure difference across its
  /// left, right and side face (R, L, S above); after the elimination, per unit change
  /// of the differences at the component's ends. The own part D is the cell's DP.
  double left = 0.0;
  double right = 0.0;
  double side = 0.0;
  /// Changes of the void fraction (1, 4, 7), the gas temperature (2, 5, 8), the liquid
  /// temperature (3, 6, 9) and the oil fraction (10, 11, 12): the own part (1, 2, 3, 10),
  /// per unit change of the pressure difference across the right face (4, 5, 6, 11) and
  /// across the left face (7, 8, 9, 12). The slot after the last main-line cell of a TEE
  /// or SEPAR holds those per unit change across the side face: void fraction 5, then
  /// two phases gas and liquid temperature 6 and 7, three phases oil 6 and temperature 7.
  Farr<double, 12> X{};
  /// The cell's pressure move in the final pass of the attempt's outer iteration before
  /// this one [Pa]: the final pass writes it for the next, and reads it only from the
  /// attempt's second iteration on (the main pass leaves it alone).
  double previous_pressure_move = 0.0;
  /// The pressure the cell's linearisation asked for in that iteration (its pressure then
  /// plus its whole asked change) [Pa], written and read alongside.
  double previous_pressure_asked = 0.0;
  /// The gas's part (0 to 1) of the room the cell's storage gives per pascal of pressure
  /// fall at the iterate: the gas's expansion and the gas its transfer makes, against those
  /// and the liquid's compressibility (less the liquid the transfer takes). The main pass
  /// writes it with the responses; 0 where the form does not give it.
  double gas_share = 0.0;
  /// The room the cell's storage gives per pascal of pressure fall at the iterate [m3/Pa]
  /// (the whole of which gas_share is the gas's part), and the gas's volume per unit of its
  /// fraction at the iterate's density [m3] (its mass row's fraction entry over its
  /// density): together with the linear change of the gas fraction they tell how the
  /// linear solution moves the cell's gas mass. The main pass writes them with the
  /// responses; 0 where the form does not give them (no gas is then taken to cross).
  struct StorageRoom {
    double per_pa = 0.0;
    double gas_per_fraction = 0.0;
  } room;
  /// How the liquids' volume fractions grow per pascal of pressure fall at the masses
  /// their rows hold (their expansion, less what the transfer takes from the oil): the
  /// oil's (two phases: the liquid's) and the water's. The main pass writes them with the
  /// responses; 0 where the form does not give them.
  struct LiquidGrowth {
    double oil = 0.0;
    double water = 0.0;
  } liquid_growth;
  /// The transfer the block was solved with (main pass), which the final pass moves with
  /// the cell's state into the cell's GAM.
  TransferLine transfer;
  /// What the cell's mass rows leave each phase beyond its fraction times its density, per
  /// unit volume [kg/m3]: 0 where its rows tie the fraction to its masses, the trace a
  /// phase holds where the homogeneous form holds the fraction instead. The update lets go
  /// the mass a donor holds, so a receiving cell counts this on top of the donor's state.
  /// The main pass writes it with the responses and reads it, for a donor on the right,
  /// from the attempt's second iteration on.
  struct HeldBeyond {
    double gas = 0.0;
    double liquid = 0.0;
  } held_beyond;
  /// The fraction of each phase the final pass's snap took from the cell's state (a trace
  /// below the smallest fraction the state keeps), which the cell's transported mass still
  /// holds: at the iterate's density it is held beyond the fraction too, and the update
  /// lets it go with the face's velocity. The final pass writes it for every cell of a
  /// two-phase pipe (0 where nothing was snapped); the main pass reads it from the
  /// attempt's second iteration on.
  struct SnappedTrace {
    double gas = 0.0;
    double liquid = 0.0;
  } snapped;
};

/// How a cell u, just solved, moves in the unknowns of cell u + 1: that cell's pressure
/// change and the change of the pressure difference across the face they share. u's
/// block gives its state in its own part and the changes across its left and right face;
/// its pressure row ties the left face's change to its own pressure change, which the
/// shared face ties to the next cell's.
class UpstreamFrame {
 public:
  /// One state entry's move: its own part, per unit change of the next cell's pressure,
  /// per unit change across the shared face.
  struct Move {
    double own, per_p, per_ahead;
  };

  /// The frame of cell u of comp (its response r and its DP); false where a stiffened face
  /// weights the pressures otherwise.
  [[nodiscard]] bool of(const CPTEL_T& comp, const CellResponse& r, int32_t u) noexcept {
    for (int32_t f : {u, u + 1})
      if (flag(comp.FACES(f), fflag::KSTIFL) != 0 || flag(comp.FACES(f), fflag::KSTIFR) != 0) return false;
    dp_own_ = comp.CELLS(u).DP, dp_per_right_ = r.right, dp_per_left_ = r.left;
    return true;
  }

  /// u's pressure. The shared face is u's right face: its change is dP(u+1) - dP(u), the
  /// negative of the next cell's change across its left face, y; so dP(u) = dP(u+1) + y.
  [[nodiscard]] Move pressure() const noexcept {
    if (dp_per_left_ != 0.0) return {0.0, 1.0, 1.0};
    return {dp_own_, 0.0, -dp_per_right_};  // the left face does not move u
  }

  /// A state entry of u given by its own part and its changes per unit change across u's
  /// right and left face.
  [[nodiscard]] Move state(double own, double per_right, double per_left) const noexcept {
    if (dp_per_left_ != 0.0) {
      // left-face change = (dP(u) - dp_own - dp_per_right * right-face change) / dp_per_left
      const double per = per_left / dp_per_left_;
      return {own - per * dp_own_, per, -per_right + per * (1.0 + dp_per_right_)};
    }
    return {own, 0.0, -per_right};  // u's state follows the shared face alone
  }

  /// x - x is nothing for a finite x and not a number otherwise: summed over moves, it
  /// tells with one test whether all of them are finite.
  [[nodiscard]] static double finite_test(const Move& m) noexcept {
    return (m.own - m.own) + (m.per_p - m.per_p) + (m.per_ahead - m.per_ahead);
  }

 private:
  double dp_own_ = 0.0, dp_per_right_ = 0.0, dp_per_left_ = 0.0;
};

/// The linear move of a cell's state (pressure, void, oil fraction, temperature) in this
/// outer iteration, written in the unknowns of the cell after it (UpstreamFrame).
struct UpstreamMove {
  Farr<double, 4> own, per_p, per_ahead;  ///< P, void, oil, T
};

/// The move of cell u of comp, just solved, in the unknowns of cell u + 1. energy: the
/// block has a temperature column. False where a stiffened face weights the pressures
/// otherwise or a move is not finite.
[[nodiscard]] inline bool upstream_move(UpstreamMove& m, const CPTEL_T& comp, const CellResponse& r, int32_t u,
                                        bool energy) noexcept {
  UpstreamFrame frame;
  if (!frame.of(comp, r, u)) return false;
  const UpstreamFrame::Move moves[4] = {frame.pressure(), frame.state(r.X(1), r.X(4), r.X(7)),
                                        frame.state(r.X(10), r.X(11), r.X(12)),
                                        energy ? frame.state(r.X(2), r.X(5), r.X(8)) : frame.state(0.0, 0.0, 0.0)};
  double test = 0.0;
  for (int32_t z = 1; z <= 4; ++z) {
    const UpstreamFrame::Move& v = moves[z - 1];
    m.own(z) = v.own, m.per_p(z) = v.per_p, m.per_ahead(z) = v.per_ahead;
    test += UpstreamFrame::finite_test(v);
  }
  return test == 0.0;
}

/// Scratch of the elimination: the coefficients of every main-line cell, worked on here
/// and written into the cells only when all of them are finite. Sized once per call for
/// the longest main line of the network, so that no component allocates.
struct EliminationWork {
  Fmat<double> coef;  ///< (4, cells): rows D, R, L, S
  /// Room for main lines of up to max_cells cells. 0, or non-zero when the memory cannot
  /// be had.
  [[nodiscard]] int32_t size_for(int32_t max_cells) noexcept { return coef.allocate(4, max_cells); }
};

/// The response slots of every component of the network, which live from its main pass
/// to its final pass in the same outer iteration; sized once per call, contiguous, one
/// component after the other.
struct CellResponses {
  Fvec<CellResponse> slots;
  Fvec<int32_t> first_slot;  ///< (components) slot before the first of component k
  /// A slot for every cell of every component and one more after each (the side slot).
  /// 0, or non-zero when the memory cannot be had.
  [[nodiscard]] int32_t size_for(const CPT_T& cpt) noexcept;
  /// The slots are laid out for these components, each with its present cell count.
  [[nodiscard]] bool sized_for(const CPT_T& cpt) const noexcept;
  /// Component k's slots: cell i's is slot i, the side slot is the last, CELLS.size() + 1.
  [[nodiscard]] Fspan<CellResponse> of(const CPT_T& cpt, int32_t k) noexcept {
    return Fspan<CellResponse>(slots.data() + first_slot(k), cpt.CPTEL(k).CELLS.size() + 1);
  }
};

/// How much a cell's pressure change counts across a face whose stiffening flag it carries.
inline constexpr double STIFFENED_COUPLING = 1.0e6;
[[nodiscard]] inline double coupling_weight(const CPTFACE_T& f, FaceFlag stiffening) noexcept {
  return flag(f, stiffening) != 0 ? STIFFENED_COUPLING : 1.0;
}

/// The ends of a component on a BREAK, whose pressure change across the face to its end cell
/// is known before the network solve: dPr = (P_NEW - P_OLD of the BREAK) - K dp of the cell,
/// as the elimination takes it. The block of an end cell that judges its own solution (the
/// piece of its transfer's line it lands on) must judge the change the elimination will
/// give it, with that face's response folded in, not the change with that face held.
struct BreakEnds {
  int32_t first = 0, last = 0, side_cell = 0;  ///< the cells next to a BREAK (0: none)
  double dp_left = 0.0, dp_right = 0.0, dp_side = 0.0;  ///< the BREAKs' known changes

  /// The ends of the current component (cells cur.ICELL1() .. nc) on a BREAK; side is
  /// the side end's record of a TEE or SEPAR (nullptr otherwise).
  [[nodiscard]] static BreakEnds of(CURCOMP_T& cur, int32_t nc, const END_STATE& left, const END_STATE& right,
                                    const END_STATE* side) noexcept;

  /// Cell k's pressure change from its block's solution dp = d + r dPr + l dPl + s dPs,
  /// with the faces to a BREAK taking its known change and the faces to other cells held.
  [[nodiscard]] double cell_change(const CPTEL_T& comp, int32_t k, double d, double r, double l,
                                   double s) const noexcept {
    // A cell with no face to a BREAK holds all its faces: its own part is its change.
    if (k != last && k != first && k != side_cell) return d;
    return break_cell_change(comp, k, d, r, l, s);
  }

  /// The change of the pressure difference across the right face of the last cell on a
  /// BREAK when that cell's pressure changes by dp: the BREAK's change less the stiffened dp.
  /// cell_change of a cell next to a BREAK.
  [[nodiscard]] double break_cell_change(const CPTEL_T& comp, int32_t k, double d, double r, double l,
                                         double s) const noexcept;

  [[nodiscard]] double right_face_change(const CPTEL_T& comp, double dp) const noexcept {
    return dp_right - coupling_weight(comp.FACES(last), fflag::KSTIFR) * dp;
  }
};

/// Eliminates the main line of the current component (cells cur.ICELL1() .. nc, whose
/// response slots are responses(1..nc); the side cell cur.JCELLC() when non-zero) and
/// adds its junction rows to the system's
/// matrix aou (nj x nj, the leading nj * nj words of GEN.AOU, column-major with leading
/// dimension nj; nj = 0: no network rows) and right-hand side dvb (GEN.DVB, rows IROWL,
/// IROWR, IROWS). left and right are the end-state columns of the component's ends (rows
/// 14 and 22 are read at a BREAK end); side is the side end's column of a TEE or SEPAR,
/// read the same way when the side ends on a BREAK. The rows of the junctions the component owns
/// (end flag 1) are cleared first; every matrix entry is added, so aou must have been
/// cleared for the outer iteration.
/// Returns false, with nothing written (cells, aou, dvb), when an elimination denominator
/// is zero or not finite, when a coefficient or a row contribution is not finite, or when
/// the component's words do not fit the arrays (cell count, junction index or row out of
/// range, scratch or response slots too small): the caller fails the step attempt.
[[nodiscard]] bool eliminate_and_assemble(CPTEL_T& comp, const END_STATE& left, const END_STATE& right,
                                          CURCOMP_T& cur, int32_t nc, Fspan<double> aou, int32_t nj,
                                          Fvec<double>& dvb, EliminationWork& work,
                                          Fspan<CellResponse> responses, const END_STATE* side = nullptr) noexcept;

}  // namespace vtd::solver
