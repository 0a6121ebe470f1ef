// The post-solution update as the time-step loop calls it: one PostContext per call over
// the instance of the run call, with the routines this build has.
#pragma once

#include <string>

#include "interface/run_call.h"

namespace vtd::interface {

/// Runs POST on the call's instance (its OITNO decides the mode) and leaves the step
/// failure in call.POST_FAILED. A routine of the update that this build lacks is reported
/// through missing (code 1, "NOT AVAILABLE IN THIS BUILD: ...") only when the run needs it:
/// a mass option for SIM_MODE 2 to 4, the separator steps for a SEPAR, the composition
/// transport with NSTREAM >= 1, the pig model with pigs, the backflow ratios for a TEE.
void POST_SERVICE(RunCall& call, void (*missing)(RunCall&, const std::string&));

}  // namespace vtd::interface
