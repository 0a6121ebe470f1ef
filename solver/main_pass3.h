// Three-phase main pass: the linearised cell balances of a component (gas, oil and water
// mass and, with the energy equation, the mixture energy), each cell's block solved for
// the responses of its pressure, void fraction, oil fraction and temperature to the
// pressure differences across its faces, then the cells eliminated onto the component's
// end junctions and its rows added to the network system.
//
// Per cell i (face i ahead of it, face i+1 behind it) the block unknowns are, in order,
// dP, d(void fraction), d(oil fraction) and, with energy, dT; the rows are gas mass, oil
// mass, water mass and mixture energy. The right-hand side columns are the residual, the
// response to the change of the pressure difference across face i+1, across face i, and
// (the junction cell of a TEE/SEPAR) across the side face. The pressure residual goes into
// the cell's DP, the rest of the solution into the cell's response slot (CellResponse):
//
//   right, left, side                  dP: face i+1, face i, side
//   X(1), X(4), X(7)                   d(void fraction): residual, face i+1, face i
//   X(10), X(11), X(12)                d(oil fraction)
//   X(2), X(5), X(8)                   dT (0 without the energy equation)
//   X(5), X(6), X(7) of the component's side slot: the side responses of the void
//   fraction, oil fraction and temperature.
#pragma once

#include <cstdint>

#include "end_state.h"
#include "fvec.h"
#include "solver/block_solvers.h"
#include "solver/elimination.h"
#include "solver/outer_work.h"

namespace vtd::solver {

/// Fixed storage of the three-phase main pass: one cell block and its columns, the
/// factors and solutions made from them, the pivots, and the elimination scratch (sized
/// once for the longest main line of the network). Nothing is allocated per cell; only
/// the first component of a call sizes the elimination scratch.
struct MainPass3Work {
  Block4 block;    ///< the block as assembled; the last cell's stays after the pass
  Rhs4 rhs;        ///< its columns: residual, face i+1, face i, side
  Block4 factors;  ///< working copy handed to the LU
  Rhs4 solution;   ///< working copy of the columns, overwritten with the responses
  Farr<int32_t, 4> pivots;
  EliminationWork elimination;
};

/// The main pass of the current component of w (cells 1 .. nc of its main line), on the
/// working copies L and R of its left and right end-state records; aou is the system's
/// junction matrix (nj x nj) and dvb the stacked right-hand sides. nwall is the
/// component's wall-node count (the old temperature of wall node 1 drives the wall heat
/// input); mode is 1 in the first outer iteration of an attempt, else 2.
///
/// A cell block whose factorisation meets an exactly zero pivot, or whose responses are
/// not finite, writes "DIVIDE BY ZERO IN T31DS" on standard output, stores nothing of
/// that cell and raises ITER_ABORT_FLAG; so does an elimination that cannot be completed
/// (with a warning naming the component). The attempt is then repeated with a smaller
/// time step.
void T31DS(OUTER_WORK& w, END_STATE L, END_STATE R, Fvec<double>& dvb, FmatView<double> aou, int32_t nj, int32_t nc,
           int32_t nwall, int32_t mode, MainPass3Work& work) noexcept;

}  // namespace vtd::solver
