// The frame of one post-solution update: what the driver and the per-component routines
// share for the length of one POST call, and the narrow interface to the routines that
// live elsewhere (mass options, separator steps, composition transport, pigs, the tee's
// backflow ratios, the repeat-mode property refresh).
//
// Nothing here outlives the call: the driver makes one PostContext on its stack, and the
// routines reach the instance's blocks through it.
#pragma once

#include <cstdint>

#include "cpt.h"
#include "end_state.h"
#include "fvec.h"
#include "gen.h"
#include "glb.h"
#include "instance.h"
#include "pig.h"
#include "tab.h"

namespace vtd::post {

struct PostContext;

/// The routines of the post-solution update that are built elsewhere. Production plugs
/// the real ones in; each one a run does not need is never called.
class PostRoutines {
 public:
  virtual ~PostRoutines() = default;
  /// Mass conservation option of SIM_MODE 2 (cooldown), 3 (forced) or 4 (improved) for
  /// cells first .. last of the current component.
  virtual void MASS_OPTION(PostContext& cx, int32_t sim_mode, int32_t first, int32_t last) = 0;
  /// The separator's two pass-2 steps (component transfer, carry-over) of the vessel.
  virtual void SEPAR_STEPS(PostContext& cx) = 0;
  /// Composition transport of the current system (end of pass 2, NSTREAM >= 1).
  virtual void COMPTR(PostContext& cx) = 0;
  /// The pig model for the current component; launched is the slot that fired in this
  /// call (meaningful only with the launch-event flag).
  virtual void PIGMODEL(PostContext& cx, int32_t last, int32_t launched) = 0;
  /// Side-branch backflow ratios of a TEE or SEPAR (left, right, side records).
  virtual void JUNCTION_BACKFLOW_COEF(PostContext& cx, END_STATE left, END_STATE right, END_STATE side,
                                      CPTEL_T& comp) = 0;
  /// Repeat mode: the properties of cells first .. last of the current component at the
  /// new level (the host flash procedure when the host gave one).
  virtual void PROPS_REFRESH(PostContext& cx, int32_t first, int32_t last) = 0;
};

/// One POST call.
struct PostContext {
  int32_t& POST_FAILED;          ///< LOGICAL: the new state is unacceptable, repeat the step
  Farr<double, 4>& ALPCHG;
  CURCOMP_T& CURCOMP;
  GLB_T& GLB;
  GEN_T& GEN;
  TAB_T& TAB;
  PIG_TABLE_T& PIG_TABLE;
  CPT_T& CPT;
  PostRoutines& routines;
  const HOST_OPTIONS_T& OPTIONS;  ///< the host's option words (phase change for the separator)
  int32_t WORK_INT = 0;          ///< N of the junction solve; the order of the Newton block
  Farr<double, 3> WORK_REAL{};   ///< the two-phase mismatch maxima in words 1 and 2
  Farr<bool, PIG_SLOTS> pigs_moved{};  ///< pigs the pig model has moved in this update

  CPTEL_T& comp() noexcept { return CPT.CPTEL(CPT.CURRENT); }
  [[nodiscard]] bool three_phase() const noexcept { return GLB.THREE_PHASE != 0; }
};

/// Fails the step attempt with a warning that names what went wrong; no error code.
void fail_attempt(PostContext& cx, const char* what, const CPTEL_T& comp, int32_t cell);

}  // namespace vtd::post
