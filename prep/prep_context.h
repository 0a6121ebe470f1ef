// What the step preparation shares while it prepares the components for one step
// attempt, and the one narrow interface through which it reaches the routines that other
// parts of the engine provide: the boundary steps, the valve model and coupling, the
// three-phase wall friction, the face momentum routines and the wall heat transfer.
#pragma once

#include <cstdint>

#include "cpt.h"
#include "end_state.h"
#include "gen.h"
#include "glb.h"
#include "instance.h"
#include "status.h"
#include "tab.h"

namespace vtd::prep {

struct PrepContext;
struct SegmentContext;

/// Which three-phase wall-friction routine a component needs.
enum class WallFriction3Kind { PIPE, TEE, SEPAR };

/// Routines nested in the step preparation that are provided elsewhere. Each works on the
/// current component of CPT and reports failures through RUNTIME_STATUS; the segment
/// preparation's routines receive its context and the end states it hands them (private
/// copies: what they write there is not kept).
class PrepRoutines {
 public:
  virtual ~PrepRoutines() = default;
  /// FILL and BREAK boundary steps; the pass is CURCOMP.IPASS().
  virtual void FILL_STEP(PrepContext& cx) = 0;
  virtual void BREAK_STEP(PrepContext& cx) = 0;
  /// Valve area and hydraulic diameter from the valve tables (first pass).
  virtual void VLVEX(PrepContext& cx) = 0;
  /// Second pass of a VALVE: the solved junction velocities onto its faces and end records.
  virtual void VALVE_COUPLING(PrepContext& cx, END_STATE esl, END_STATE esr, double sl, double sr, int32_t ilo,
                              int32_t ihi, int32_t cl, int32_t cr) = 0;
  /// Three-phase wall friction of faces 1..nseg+1 (a TEE or SEPAR: faces 1, 2 and the
  /// side face; ess is then the side end state).
  virtual void WALL_FRICTION3(SegmentContext& sx, WallFriction3Kind kind, END_STATE esl, END_STATE esr,
                              END_STATE ess, int32_t nseg) = 0;
  /// Face momentum: each face's predictor velocities as a base value plus responses to
  /// the end junction velocities (STCOEF), and the end rows of the junction systems.
  virtual void MOM2F(SegmentContext& sx, END_STATE esl, END_STATE esr, int32_t njs, int32_t ihi) = 0;
  virtual void MOM2F_TEE(SegmentContext& sx, END_STATE esl, END_STATE esr, END_STATE ess, int32_t njs,
                         int32_t ihi) = 0;
  virtual void FEMOM3(SegmentContext& sx, END_STATE esl, END_STATE esr, int32_t ihi) = 0;
  virtual void FEMOM3_TEE(SegmentContext& sx, END_STATE esl, END_STATE esr, END_STATE ess, int32_t ihi) = 0;
  /// Wall heat-transfer coefficients of cells first..last.
  virtual void WALL_HTC(SegmentContext& sx, int32_t ilo, int32_t nwall, int32_t nlay, int32_t first,
                        int32_t last) = 0;
};

/// Allocation of the pivot vector of one junction system: 0 on success.
using PivotAllocator = int32_t (*)(Fvec<int32_t>& ipiv, int32_t n) noexcept;
inline int32_t allocate_pivots(Fvec<int32_t>& ipiv, int32_t n) noexcept { return ipiv.allocate(n); }

/// The state of the step preparation of one attempt.
struct PrepContext {
  CURCOMP_T& CURCOMP;
  GLB_T& GLB;
  GEN_T& GEN;
  TAB_T& TAB;
  CPT_T& CPT;
  /// 1 once the host call has taken 10,000,000 steps; handed to the wall heat transfer.
  int32_t& STEP_LIMIT_FLAG;
  PrepRoutines& ROUTINES;
  /// Set when the attempt cannot go on without letting a non-finite value into the state
  /// (a singular junction system, a donor density that is not positive): the first pass
  /// still visits every component, so that each is moved to the new step once, but no
  /// further system is solved and nothing is distributed; the time-step loop then treats
  /// the attempt as a failed update and repeats it with a cut step.
  int32_t STEP_FAILED = 0;
  /// The pivot vector's allocation (replaced in tests to reach the allocation failure).
  PivotAllocator ALLOCATE_PIVOTS = &allocate_pivots;

  CPTEL_T& current() noexcept { return CPT.CPTEL(CPT.CURRENT); }
  [[nodiscard]] bool three_phase() const noexcept { return GLB.THREE_PHASE != 0; }
};

/// The state the segment preparation shares with the routines it calls.
struct SegmentContext {
  PrepContext& PREP;
  int32_t SEGOFF = 0;               ///< cell offset of the segment
  int32_t NJS = 0;                  ///< junction equations of the current system
  intptr_t HOST_FLASH_ADDRESS = 0;  ///< the host's flash procedure while the segment is prepared

  CPTEL_T& current() noexcept { return PREP.current(); }
  int32_t& STEP_LIMIT_FLAG() noexcept { return PREP.STEP_LIMIT_FLAG; }
};

}  // namespace vtd::prep
