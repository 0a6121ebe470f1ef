/*
 * Implements the three seam classes by forwarding each call to the matching component, prep or
 * solver routine. EngineInitialisers passes the init context through unchanged. EnginePrepRoutines
 * and EngineSolutionPasses hold a reference to the caller's cell properties and hand it to every
 * routine that evaluates cell properties. Boundary steps also get the slug-catcher state the prep
 * object was built with. The solution passes keep per-call work storage for the first pass and the
 * three-phase main pass, and POST is routed back through the call's services.
 */
#include "interface/engine_routines.h"

#include "components/boundary_init.h"
#include "components/boundary_step.h"
#include "components/tee_init.h"
#include "components/valve_init.h"
#include "components/valve_model.h"
#include "interface/run_call.h"
#include "interface/services.h"
#include "prep/femom3.h"
#include "prep/mom2f.h"
#include "prep/valve_coupling.h"
#include "prep/wall_friction.h"
#include "prep/wall_htc.h"
#include "solver/final_pass.h"
#include "solver/hout.h"
#include "solver/main_pass2.h"

namespace vtd::interface {

void EngineInitialisers::IFILL(components::InitContext& cx) { components::IFILL(cx); }
void EngineInitialisers::IBRK(components::InitContext& cx) { components::IBRK(cx); }
void EngineInitialisers::INIT_TEE(components::InitContext& cx, Fspan<int32_t> iou) { components::INIT_TEE(cx, iou); }
void EngineInitialisers::INIT_SEPAR(components::InitContext& cx, Fspan<int32_t> iou) {
  components::INIT_SEPAR(cx, iou);
}
void EngineInitialisers::IVLVE(components::InitContext& cx, Fspan<int32_t> iou) { components::IVLVE(cx, iou); }

namespace {

// Gathers the prep context's global, general, table and component records, the properties and
// slug-catcher state, and the current component's pass. It also passes the address of
// cx.STEP_FAILED, so a failure found by the boundary step lands in the prep context.
components::BoundaryStepContext boundary(prep::PrepContext& cx, components::CellProperties& props,
                                         SLUG_CATCHER_STATE_T& slug_catchers, int32_t slug_catcher_count) {
  return {cx.GLB, cx.GEN, cx.TAB, cx.CPT, props, slug_catchers, cx.CURCOMP.pass(), slug_catcher_count, &cx.STEP_FAILED};
}

}  // namespace

void EnginePrepRoutines::FILL_STEP(prep::PrepContext& cx) {
  // Built fresh on each call, so it carries the pass of whichever component is current at that
  // moment.
  components::BoundaryStepContext b = boundary(cx, props_, slug_catchers_, slug_catcher_count_);
  components::FILL_STEP(b);
}
void EnginePrepRoutines::BREAK_STEP(prep::PrepContext& cx) {
  components::BoundaryStepContext b = boundary(cx, props_, slug_catchers_, slug_catcher_count_);
  components::BREAK_STEP(b);
}
// The valve model needs no cell properties or slug-catcher state: only the general, component and
// global records.
void EnginePrepRoutines::VLVEX(prep::PrepContext& cx) { components::VLVEX(cx.GEN, cx.CPT, cx.GLB); }
void EnginePrepRoutines::VALVE_COUPLING(prep::PrepContext& cx, END_STATE esl, END_STATE esr, double sl, double sr,
                                        int32_t ilo, int32_t ihi, int32_t cl, int32_t cr) {
  prep::VALVE_COUPLING(cx, esl, esr, sl, sr, ilo, ihi, cl, cr);
}
void EnginePrepRoutines::WALL_FRICTION3(prep::SegmentContext& sx, prep::WallFriction3Kind kind, END_STATE esl,
                                        END_STATE esr, END_STATE side, int32_t nseg) {
  // The kind selects the routine, and each END_STATE is turned into a side by end_side. The side
  // argument is unused for a pipe, and nseg is unused for a tee or separator. The options are
  // dereferenced from GLB.PHASE3, which ALLOCATE_NETWORK allocates only for three-phase networks.
  CPTEL_T& comp = sx.current();
  const GLB_PHASE3_T& options = *sx.PREP.GLB.PHASE3;
  switch (kind) {
    case prep::WallFriction3Kind::PIPE:
      prep::WALL_FRICTION3(comp, prep::end_side(esl), prep::end_side(esr), nseg, options);
      break;
    case prep::WallFriction3Kind::TEE:
      prep::WALL_FRICTION3_TEE(comp, prep::end_side(esl), prep::end_side(esr), prep::end_side(side), options);
      break;
    case prep::WallFriction3Kind::SEPAR:
      prep::WALL_FRICTION3_SEPAR(comp, prep::end_side(esl), prep::end_side(esr), prep::end_side(side), options);
      break;
  }
}
// The momentum routines receive props_ so they can evaluate cell properties along the segment.
void EnginePrepRoutines::MOM2F(prep::SegmentContext& sx, END_STATE esl, END_STATE esr, int32_t njs, int32_t ihi) {
  prep::MOM2F(sx, esl, esr, njs, ihi, props_);
}
void EnginePrepRoutines::MOM2F_TEE(prep::SegmentContext& sx, END_STATE esl, END_STATE esr, END_STATE ess,
                                   int32_t njs, int32_t ihi) {
  prep::MOM2F_TEE(sx, esl, esr, ess, njs, ihi, props_);
}
void EnginePrepRoutines::FEMOM3(prep::SegmentContext& sx, END_STATE esl, END_STATE esr, int32_t ihi) {
  prep::FEMOM3(sx, esl, esr, ihi, props_);
}
void EnginePrepRoutines::FEMOM3_TEE(prep::SegmentContext& sx, END_STATE esl, END_STATE esr, END_STATE ess,
                                    int32_t ihi) {
  prep::FEMOM3_TEE(sx, esl, esr, ess, ihi, props_);
}
// The second and fourth integer arguments are ignored. The three flags come from the global record
// (THREE_PHASE as a bool, SIM_MODE) and the segment's step-limit flag.
void EnginePrepRoutines::WALL_HTC(prep::SegmentContext& sx, int32_t, int32_t nwall, int32_t, int32_t first,
                                  int32_t last) {
  const GLB_T& glb = sx.PREP.GLB;
  prep::WALL_HTC(sx.current(), nwall, first, last, {glb.THREE_PHASE != 0, glb.SIM_MODE, sx.STEP_LIMIT_FLAG()});
}

void EngineSolutionPasses::T31DS1(solver::OUTER_WORK& w, END_STATE L, END_STATE R, int32_t m) {
  solver::T31DS1(w, L, R, m);
}
void EngineSolutionPasses::T31DS1_SIDE(solver::OUTER_WORK& w, END_STATE L, END_STATE R, END_STATE S, int32_t m) {
  solver::T31DS1_SIDE(w, L, R, S, m);
}
// first_pass_ was built with the same properties and is reused by every first pass of this object,
// plain or with a side branch.
void EngineSolutionPasses::FIRST_PASS_2PH(solver::OUTER_WORK& w, END_STATE L, END_STATE R, int32_t m) {
  solver::FIRST_PASS_2PH(w, first_pass_, L, R, m);
}
void EngineSolutionPasses::FIRST_PASS_2PH_SIDE(solver::OUTER_WORK& w, END_STATE L, END_STATE R, END_STATE S,
                                               int32_t m) {
  solver::FIRST_PASS_2PH_SIDE(w, first_pass_, L, R, S, m);
}
// main_pass3_ is the fixed storage the three-phase main pass reuses on each call. The two-phase
// main pass takes neither storage nor properties.
void EngineSolutionPasses::T31DS(solver::OUTER_WORK& w, END_STATE L, END_STATE R, Fvec<double>& dvb,
                                 FmatView<double> aou, int32_t n, int32_t m, int32_t nwall, int32_t mode) {
  solver::T31DS(w, L, R, dvb, aou, n, m, nwall, mode, main_pass3_);
}
void EngineSolutionPasses::MAIN_PASS_2PH(solver::OUTER_WORK& w, END_STATE L, END_STATE R, Fvec<double>& dvb,
                                         FmatView<double> aou, int32_t n, int32_t m, int32_t nwall, int32_t mode) {
  solver::MAIN_PASS_2PH(w, L, R, dvb, aou, n, m, nwall, mode);
}
// Both final passes take the properties, since they evaluate cells on the solved values in x.
void EngineSolutionPasses::FINAL_PASS_3PH(solver::OUTER_WORK& w, END_STATE L, END_STATE R, Fvec<double>& x,
                                          int32_t n, int32_t m) {
  solver::FINAL_PASS_3PH(w, L, R, x, n, m, props_);
}
void EngineSolutionPasses::FINAL_PASS_2PH(solver::OUTER_WORK& w, END_STATE L, END_STATE R, Fvec<double>& x,
                                          int32_t n, int32_t m) {
  solver::FINAL_PASS_2PH(w, L, R, x, n, m, props_);
}
// The outer work is not used; the services act on the whole call.
void EngineSolutionPasses::POST(solver::OUTER_WORK&) { call_.services.POST(call_); }

}  // namespace vtd::interface
