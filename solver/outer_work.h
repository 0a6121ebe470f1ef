// What the hydraulic solution of one step attempt shares: the work record of one outer
// iteration call (OUTER_WORK), and the one narrow interface through which the outer
// iteration reaches the component passes that linearise, eliminate and back-substitute a
// component's cells, and the post-solution update that undoes a failed attempt.
//
// One outer iteration is two sweeps over every connected network (system). Sweep 0 runs,
// per PIPE, VALVE, TEE and SEPAR, the first pass (first outer iteration only) and the main
// pass, which eliminates the component's cells onto its end junctions and adds its rows to
// the junction pressure system; each system's junction system is then solved. Sweep 1
// runs the final pass, which back-substitutes the junction pressure changes into the cells
// and faces and leaves the convergence measures here.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "end_state.h"
#include "fvec.h"
#include "instance.h"
#include "prep/prep_context.h"
#include "solver/elimination.h"

namespace vtd::solver {

struct OUTER_WORK;

/// The component passes of the hydraulic solution. Each works on the current component of
/// OUTER_WORK::CPT with the CURCOMP words the component step filled, on working copies L
/// and R of the component's left and right end-state records (what a pass writes there is
/// written back into GEN.BD), and reports failures through RUNTIME_STATUS. m is the last
/// main-line cell (NCELL, or KSIDE of a TEE or SEPAR).
class SolutionPasses {
 public:
  virtual ~SolutionPasses() = default;

  /// First pass, face momentum predictor (first outer iteration of an attempt only):
  /// three-phase, two-phase, and their TEE/SEPAR forms with a working copy S of the side
  /// record.
  virtual void T31DS1(OUTER_WORK& w, END_STATE L, END_STATE R, int32_t m) = 0;
  virtual void T31DS1_SIDE(OUTER_WORK& w, END_STATE L, END_STATE R, END_STATE S, int32_t m) = 0;
  virtual void FIRST_PASS_2PH(OUTER_WORK& w, END_STATE L, END_STATE R, int32_t m) = 0;
  virtual void FIRST_PASS_2PH_SIDE(OUTER_WORK& w, END_STATE L, END_STATE R, END_STATE S, int32_t m) = 0;

  /// Main pass, three-phase and two-phase: linearises the cells, eliminates them onto the
  /// component's end junctions and adds the component's rows to the system's junction
  /// matrix AOU (n x n, the first n * n words of GEN.AOU) and to DVB (GEN.DVB, rows
  /// IROWL/IROWR/IROWS of CURCOMP). mode is 1 in the first outer iteration, else 2.
  virtual void T31DS(OUTER_WORK& w, END_STATE L, END_STATE R, Fvec<double>& DVB, FmatView<double> AOU, int32_t n,
                     int32_t m, int32_t nwall, int32_t mode) = 0;
  virtual void MAIN_PASS_2PH(OUTER_WORK& w, END_STATE L, END_STATE R, Fvec<double>& DVB, FmatView<double> AOU,
                             int32_t n, int32_t m, int32_t nwall, int32_t mode) = 0;

  /// Final pass, three-phase and two-phase: back-substitutes the solved junction pressure
  /// changes x (GEN.DVB; all 0 when the system has no junction unknowns, n = 0) into the
  /// cells and faces and raises the convergence measures of OUTER_WORK.
  virtual void FINAL_PASS_3PH(OUTER_WORK& w, END_STATE L, END_STATE R, Fvec<double>& x, int32_t n, int32_t m) = 0;
  virtual void FINAL_PASS_2PH(OUTER_WORK& w, END_STATE L, END_STATE R, Fvec<double>& x, int32_t n, int32_t m) = 0;

  /// The post-solution update in repeat mode (GLB_T::update_mode() REPEAT): puts back what a failed
  /// attempt changed before the attempt is repeated with a smaller step.
  virtual void POST(OUTER_WORK& w) = 0;
};

/// Where a convergence measure of the outer iteration was found: the component (its index
/// in CPT), the cell or face, the phase (1 gas, 2 liquid, 3 water; 0 none) and the value.
/// Kept only to say why an attempt failed; nothing reads it back into the solution.
struct MEASURE_PLACE {
  double value = 0.0;
  int32_t comp = 0;
  int32_t cell = 0;
  int32_t face = 0;
  int32_t phase = 0;

  /// Takes (v, comp, cell) when v is larger than the value held, or not a number; the
  /// first value that is not a number stays.
  void offer(double v, int32_t c, int32_t i) noexcept {
    if (std::isnan(value) || v <= value) return;
    value = v;
    comp = c;
    cell = i;
  }
  /// Takes the place unless one is held already (the first event of the iteration).
  void first(double v, int32_t c, int32_t i, int32_t f, int32_t p) noexcept {
    if (comp != 0) return;
    *this = MEASURE_PLACE{v, c, i, f, p};
  }
};

/// The allocated scratch of the outer iteration (see OUTER_WORK), kept by a caller that
/// makes one HOUT call after another, so that an attempt neither allocates nor clears it
/// again: every user checks the sizes it needs where it uses it, as of a fresh one, and
/// writes what it reads first.
struct OUTER_SCRATCH {
  Fvec<int32_t> IAOU;
  Fvec<double> SOLUTION;
  EliminationWork ELIMINATION;
  CellResponses RESPONSES;
  Fvec<double> TRANSFER_WORK;
};

/// The work record of one outer-iteration call (HOUT), shared by every routine of the
/// hydraulic solution.
struct OUTER_WORK {
  OUTER_WORK(INSTANCE_RECORD& rec, SolutionPasses& passes, intptr_t& flash) noexcept
      : OPTIONS(rec.HOST_OPTIONS), CURCOMP(rec.CURCOMP), GLB(rec.GLB), GEN(rec.GEN), TAB(rec.TAB), CPT(rec.CPT),
        PASSES(passes), HOST_FLASH_ADDRESS(flash) {}

  /// The host option words DISSIPATION, CHOKED_FLOW, IENERGY, PHASE_CHANGE, MAXVOL, RXTRPH.
  HOST_OPTIONS_T& OPTIONS;
  CURCOMP_T& CURCOMP;
  GLB_T& GLB;
  GEN_T& GEN;
  TAB_T& TAB;
  CPT_T& CPT;

  /// Velocity-reversal verdict of the final passes; 0 no reversal to resolve.
  int32_t REVERSAL_FLAG = 0;
  /// -1 when a cell's void fraction was clamped back into [0, 1] for the first time in the step.
  int32_t ALP_CLAMP_FLAG = 0;
  /// Non-zero: the attempt cannot go on (a persistent phase reversal, or a junction system
  /// or a cell elimination that would let a zero pivot or a non-finite value into the
  /// state). Raised in the first sweep, it ends the outer iteration before anything is
  /// solved or back-substituted; in any case the attempt fails and is repeated with a smaller step.
  int32_t ITER_ABORT_FLAG = 0;
  /// Range of GEN.ORDER positions of the system being swept.
  int32_t ORDER_FIRST = 0;
  int32_t ORDER_LAST = 0;
  /// Largest |DP / PN| of the component being solved in this iteration [-].
  double DPREL_COMP = 0.0;
  /// Largest rise and most negative change of a cell's new gas and liquid temperature in
  /// this outer iteration [K].
  double DTV_RISE = 0.0;
  double DTV_FALL = 0.0;
  double DTL_RISE = 0.0;
  double DTL_FALL = 0.0;
  /// Largest share of a receiving cell's volume by which a donor's outflow weight moved,
  /// in this outer iteration, from the weight the receiver formed its rows with [-].
  double WEIGHT_MOVE = 0.0;

  /// Where this outer iteration found its largest |DP / PN|, its largest gas and liquid
  /// temperature moves (magnitudes), its first void-fraction clamp (the raw fraction) and
  /// its first significant reversal (the velocity): the places an attempt that fails names.
  MEASURE_PLACE AT_DPREL;
  MEASURE_PLACE AT_DTV;
  MEASURE_PLACE AT_DTL;
  MEASURE_PLACE AT_CLAMP;
  MEASURE_PLACE AT_REVERSAL;
  MEASURE_PLACE AT_WEIGHT;

  /// The passes of this build (or of a test).
  SolutionPasses& PASSES;
  /// The host's flash procedure for the duration of the call; 0 on every return.
  intptr_t& HOST_FLASH_ADDRESS;

  /// Scratch of the network solve, sized once per call for the largest system: pivots and
  /// the solution of the system being solved (nothing is written back unless it is finite).
  Fvec<int32_t> IAOU;
  Fvec<double> SOLUTION;
  /// The pivot vector's allocation (replaced in tests to reach the allocation failure).
  prep::PivotAllocator ALLOCATE_PIVOTS = &prep::allocate_pivots;
  /// Scratch of the main passes' component elimination, sized once per call for the
  /// longest main line of the network.
  EliminationWork ELIMINATION;
  /// Every component's cell responses, from its main pass to its final pass.
  CellResponses RESPONSES;
  /// Scratch of the compositional interphase transfer (K-factors, the K-factor request's
  /// work words, equilibrium liquid mole fractions), sized once per call.
  Fvec<double> TRANSFER_WORK;

  CPTEL_T& current() noexcept { return CPT.CPTEL(CPT.CURRENT); }
  [[nodiscard]] bool three_phase() const noexcept { return GLB.THREE_PHASE != 0; }
};

/// The larger of a and b, NaN when either is NaN: a measure that is not a number must never
/// count as converged (std::max and fmax drop a NaN in one argument or the other).
[[nodiscard]] inline double max_nan(double a, double b) noexcept {
  if (std::isnan(a)) return a;
  if (std::isnan(b)) return b;
  return std::max(a, b);
}
/// Takes the share of a receiver's volume by which a cell's outflow weight moved under it
/// (see weight_move_volume) into the iteration's largest, at cell i of the current
/// component.
inline void note_weight_move(OUTER_WORK& w, double share, int32_t i) noexcept {
  w.WEIGHT_MOVE = max_nan(w.WEIGHT_MOVE, share);
  w.AT_WEIGHT.offer(share, w.CPT.CURRENT, i);
}

/// The smaller of a and b, NaN when either is NaN.
[[nodiscard]] inline double min_nan(double a, double b) noexcept {
  if (std::isnan(a)) return a;
  if (std::isnan(b)) return b;
  return std::min(a, b);
}

}  // namespace vtd::solver
