// The post-solution update as the time-step loop calls it: one PostContext per call over
// the instance of the run call, with the production routines of the update.
#pragma once

#include <cstdint>

#include "interface/run_call.h"
#include "post/post_context.h"

namespace vtd::interface {

/// The routines of the update that live outside the driver, as production runs them:
///   MASS_OPTION             SIM_MODE 2, 3, 4: MASS_COOLDOWN, MASS_FORCED, MASS_IMPROVED
///   SEPAR_STEPS             the vessel's component transfer (handler K-factors and phase
///                           mole fractions) and carry-over
///   COMPTR                  composition transport of the current system; a step that
///                           cannot be split into sub-steps fails the attempt
///   PIGMODEL                the pig model of the current component
///   JUNCTION_BACKFLOW_COEF  the side-branch backflow ratios of a TEE or SEPAR
///   PROPS_REFRESH           repeat mode: the cells' properties from the tables or the
///                           handler (the builder refuses a host flash procedure)
/// Stateless: each call works on the PostContext it is given.
class ProductionPostRoutines final : public post::PostRoutines {
 public:
  void MASS_OPTION(post::PostContext& cx, int32_t sim_mode, int32_t first, int32_t last) override;
  void SEPAR_STEPS(post::PostContext& cx) override;
  void COMPTR(post::PostContext& cx) override;
  void PIGMODEL(post::PostContext& cx, int32_t last, int32_t launched) override;
  void JUNCTION_BACKFLOW_COEF(post::PostContext& cx, END_STATE left, END_STATE right, END_STATE side,
                              CPTEL_T& comp) override;
  void PROPS_REFRESH(post::PostContext& cx, int32_t first, int32_t last) override;
};

/// Runs POST on the call's instance (its OITNO decides the mode) with the production
/// routines and leaves the step failure in call.POST_FAILED.
void POST_SERVICE(RunCall& call);

}  // namespace vtd::interface
