// The once-per-step update of the boundary components, run by the step preparation in
// its passes over each network: the FILL model sets the inflow boundary's state and
// velocities, the BREAK model its pressure boundary; both integrate the mass flows
// through their junction face and publish their end state to the neighbour.
//
// The step preparation reaches them through BoundaryStepContext: the instance blocks,
// the cell property routines, the preparation pass, the slug catcher state and the
// number of slug catchers in the keyword store (slug_catcher_count()).
#pragma once

#include <cstdint>

#include "components/init_context.h"
#include "cpt.h"
#include "fstring.h"
#include "gen.h"
#include "glb.h"
#include "instance.h"
#include "tab.h"

namespace vtd::components {

struct BoundaryStepContext {
  GLB_T& GLB;
  GEN_T& GEN;
  TAB_T& TAB;
  CPT_T& CPT;                      ///< CPT.CURRENT: the FILL or BREAK being prepared
  CellProperties& PROPS;
  SLUG_CATCHER_STATE_T& SLUG_CATCHER_STATE;
  Pass IPASS = Pass::FIRST;        ///< preparation pass (CURCOMP IPASS)
  int32_t SLUGCATCHER_COUNT = 0;   ///< slug catchers in the keyword store (slug_catcher_count())
  /// The preparation's flag for an attempt that must be repeated with a shorter step (none:
  /// every such condition ends the run with its code).
  int32_t* STEP_FAILED = nullptr;

  CPTEL_T& current() noexcept { return CPT.CPTEL(CPT.CURRENT); }
  [[nodiscard]] bool three_phase() const noexcept { return GLB.THREE_PHASE != 0; }
};

/// Number of SLUGCATCHER entities in the keyword store.
[[nodiscard]] int32_t slug_catcher_count() noexcept;

/// FILL step, first preparation pass. Unless the attempt repeats a failed one
/// (AttemptMode::REPEAT): the FILL model, then the gas and liquid flows through the junction
/// face, FMG and FML [kg/s], donor-weighted between the FILL cell and the neighbour's end
/// cell, added times DELT_PREV to FMGI and FMLI [kg]. Always: the step-start velocities of
/// face 1 and the FILL's end state in its junction column. Errors (55, 75 warning, 76, 77,
/// property codes) through RUNTIME_STATUS; the junction column is then not written.
/// Three-phase runs also integrate the water flow FMW into FMWI.
void FILL_STEP(BoundaryStepContext& cx);

/// Two-phase FILL model by IFTYPE: constant state (1, 3), the neighbour's pressure
/// (negative types), constant (2) or tabulated (5) mass flow, tabulated velocity (4 and
/// any type not listed), all quantities from the tables (6). The FILL's new level always
/// equals its old level afterwards. Mass flow into the network: V = W / (rho A) with the
/// FILL's mixture density at this step's state (its properties refreshed first), the neighbour's (ES row 3) for an outflow; a closed neighbour
/// face (A < 1e-10 m2) gives V = 0; a density that is not positive is refused with 55;
/// an outflow that would take more than the neighbour's end cell holds in one step ends
/// the call with the warning 75.
void FILLX(BoundaryStepContext& cx);

/// Three-phase FILL model by IFTYPE: constant state (7), the neighbour's pressure
/// (negative types; -7 keeps the rest), constant (8) or tabulated (10) mass flow with
/// every phase at one velocity and the gas and oil fractions of the equilibrium mixture in
/// the volume the water leaves (type 10: water fraction from WTAB3), all quantities from
/// the tables (9); any other type keeps its state. Mass-flow velocity, refusals and
/// codes as FILLX, with its own texts ("FILLX3..."). The FILL's new level always equals
/// its old level afterwards, water included.
void FILLX3(BoundaryStepContext& cx);

/// BREAK step. Pass 2 clears the current-predictor rows 18, 19 (and 92) of its junction
/// column. Pass 1: face 1 takes the neighbour's junction-face velocities; unless the
/// attempt repeats a failed one, BMG and BML [kg/s] (positive into the BREAK, donor-
/// weighted) are computed and added times DELT to BMGI and BMLI; then BREAKX and the end
/// state in the junction column. Errors (73, 74, property codes) through RUNTIME_STATUS.
void BREAK_STEP(BoundaryStepContext& cx);

/// BREAK model: with a slug catcher in a two-phase run its pressure comes from the slug
/// catcher (SLUG_C), otherwise from the tables by ITABOP at TIMET (pressure, temperature,
/// void fraction); then the cell properties at the new level.
void BREAKX(BoundaryStepContext& cx);

/// Crash-dump step flag handed to the slug catcher: -1 at the steps a dump is written
/// (NADINT > 0 and NSTEP modulo NADINT = 1), else 0.
[[nodiscard]] int32_t dump_step_flag(const GLB_T& glb) noexcept;

}  // namespace vtd::components
