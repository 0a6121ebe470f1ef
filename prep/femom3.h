// Three-phase face momentum of one PIPE or VALVE (FEMOM3) and of one TEE or SEPAR
// (FEMOM3_TEE): for every face the face state, the flow-pattern and interfacial closures,
// the gas, oil and water momentum equations linearised implicitly in the new velocities
// and solved as one 3 x 3 system, then one scalar equation per phase coupling the face to
// its two neighbouring faces. Along a pipe these are eliminated so that every face
// velocity is a predictor plus multiples of the two end junction velocities (STCOEF); the
// end faces' equations go into the per-phase junction systems of GEN.
#pragma once

#include <cstdint>

#include "components/init_context.h"
#include "end_state.h"
#include "prep/prep_context.h"

namespace vtd::prep {


/// One face's momentum system as its face state and closures leave it. Phase index 1 is
/// gas, 2 oil, 3 water.
struct Femom3FaceIn {
  Farr<double, 3> V1{}, V2{}, PRED{};  ///< old and latest velocities, latest predictors
  Farr<double, 3> RHO{};   ///< densities (after the oil-water mixing)
  Farr<double, 3> FW{};    ///< wall coefficients FWANN, FWALL, FWWAT
  Farr<double, 3> G{};     ///< upwind gradients of the latest predictors
  Farr<double, 3> W{};     ///< donor weights (1: the left cell)
  Farr<double, 3> BK{};    ///< back-flow right-hand-side terms of an end face
  Farr<double, 3> RLOW{}, RUP{};  ///< back-flow couplings added to lower (first face) and upper (last face)
  double B = 0.0, BP = 0.0;  ///< oil back-flow couplings of the left and right end (transport velocity limits)
  double DP = 0.0;         ///< pressure difference right minus left [Pa]
  double R0 = 0.0, C = 0.0;  ///< inverse face spacing, DELT x inverse convection spacing
  double DELT = 0.0, DELT_PREV = 0.0;
  int32_t SIM_MODE = 1;
  double FA = 0.0, GRAV = 0.0, HD = 0.0;
  double ABAR = 0.0, AOBAR = 0.0, AWBAR = 0.0, AC = 0.0, AST = 0.0;  ///< face fractions
  double AL = 0.0, AR = 0.0;  ///< voids of the two sides
  double VOLA = 0.0, AD = 0.0, VOLD = 0.0, ALPSTD = 0.0;
  double CIFN1 = 0.0, CIFN2 = 0.0, KOW = 0.0, KGW = 0.0;  ///< interfacial coefficients
  double FO = 0.0, FWL = 0.0;  ///< level-gradient terms of oil and water
  bool cut_prev = false, cut_next = false;  ///< couplings towards a BREAK neighbour off
  bool rest_behind = false;  ///< the fluid behind the face is at rest: no coupling to the face behind
  bool locked = false;     ///< bit 0 of LOWLOCK: oil and water move together
  double OWRATIO = 1.0;
};

/// One phase's face equation: diag V(i) - lower V(i-1) - upper V(i+1) = rhs.
struct FaceEquation {
  double diag = 1.0, lower = 0.0, upper = 0.0, rhs = 0.0;
};

struct Femom3FaceOut {
  Farr<FaceEquation, 3> EQ{};
  Farr<double, 3> X{};     ///< the last solution of the block
  double UT = 0.0;         ///< oil transport velocity (stored in DVLDP)
  int32_t solves = 0;
  bool pivoting = false;   ///< the pivoting LU was used
  /// 0 solved; 1 the pivoting LU met a zero pivot; 2 a zero determinant or a non-finite
  /// solution. Only 0 gives equations.
  int32_t status = 0;
};

/// The linearised 3 x 3 system of one face, its solution (a second one with damping when
/// a direction changes and `resolved` is still clear; `resolved` is then set) and the
/// three decoupled face equations.
[[nodiscard]] Femom3FaceOut FEMOM3_FACE(const Femom3FaceIn& in, bool& resolved) noexcept;

/// What a test may watch of one call: the faces whose flow pattern was evaluated, the
/// number of 3 x 3 (or locked 2 x 2) solutions per face, the faces that took the
/// pivoting path and each face's three decoupled equations. Production passes none.
struct Femom3Trace {
  static constexpr int32_t FACES = 64;
  Farr<int32_t, FACES> pattern_calls{};
  Farr<int32_t, FACES> solves{};
  Farr<int32_t, FACES> pivoting{};
  Farr<Farr<FaceEquation, 3>, FACES> equations{};
};

/// FEMOM3 over faces ICELL1..ihi+1 of the current component. esl, esr: the caller's
/// copies of the left and right end states. props brings a cell's transport properties
/// up to date at the new level. Failures: RUNTIME_STATUS from the property evaluation
/// (the call ends at once); a face system or elimination pivot that is zero or gives a
/// non-finite value sets STEP_FAILED and ends the call with nothing non-finite stored
/// (a zero pivot of the pivoting solve also writes "DIVIDE BY ZERO IN FEMOM3" to the
/// standard output). LOWLOCK of GLB.PHASE3 is restored on every exit.
void FEMOM3(SegmentContext& sx, END_STATE esl, END_STATE esr, int32_t ihi, components::CellProperties& props,
            Femom3Trace* trace = nullptr);

/// FEMOM3_TEE: the TEE or SEPAR cell's three faces in the order side, left, right, each
/// written straight into its junction's rows, with the side-branch momentum exchange and
/// the cross couplings of the three junctions. An end on a FILL or BREAK (no junction
/// variable) is formed by the rules of a pipe's end on that boundary and eliminated inside
/// the component (prep/tee_boundary.h): its predictors and STCOEF give its velocities in
/// terms of the junction faces, and the junction rows take it in. Nothing is read or
/// written at junction index 0.
void FEMOM3_TEE(SegmentContext& sx, END_STATE esl, END_STATE esr, END_STATE ess, int32_t ihi,
                components::CellProperties& props, Femom3Trace* trace = nullptr);

}  // namespace vtd::prep
