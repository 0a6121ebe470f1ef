// An observer of the time steps: a diagnostic that looks at the state at fixed points of a
// step and never changes it. The engine holds at most one (Engine::STEP_OBSERVER, null in
// production); the passes call observe_step() at their boundaries, which costs one null
// test when no observer is set and nothing per cell.
//
// The points, in the order a step meets them:
//   BUILT     the network is built and initialised (set-up and restart passes)
//   PREPARED  an attempt's step preparation is done (also when it failed the attempt)
//   SWEEP     one sweep of an outer iteration is done over every system: sweep 0 (main
//             passes and the network pressure solve), then sweep 1 (final passes); an
//             outer iteration that gives up in sweep 0 is seen there too
//   POST      the post-solution update is done, or its repeat mode that takes the state
//             back to the start of the step (GLB_T::update_mode())
//   ACCEPTED  the step is accepted: NSTEP and TIMET already count it
#pragma once

#include <cstdint>

#include "cpt.h"
#include "engine.h"
#include "gen.h"
#include "glb.h"
#include "instance.h"

namespace vtd {

enum class StepPoint : int32_t { BUILT, PREPARED, SWEEP, POST, ACCEPTED };

class StepObserver {
 public:
  virtual ~StepObserver() = default;
  /// `sweep` is the outer sweep (sweep_number()) at SWEEP and 0 at the other points.
  virtual void at(StepPoint point, int32_t sweep, const GLB_T& glb, const GEN_T& gen, const CPT_T& cpt) = 0;
};

/// The number an observer sees for a sweep of the outer iteration: 0 for its first pass
/// (main passes and the network pressure solve), 1 for its second (final passes).
[[nodiscard]] constexpr int32_t sweep_number(Pass pass) noexcept { return pass == Pass::FIRST ? 0 : 1; }

/// Hands the state to the engine's observer, if one is set.
inline void observe_step(StepPoint point, int32_t sweep, const GLB_T& glb, const GEN_T& gen, const CPT_T& cpt) {
  if (StepObserver* o = engine().STEP_OBSERVER; o != nullptr) o->at(point, sweep, glb, gen, cpt);
}

}  // namespace vtd
