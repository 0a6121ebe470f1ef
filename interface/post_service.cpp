#include "interface/post_service.h"

#include <limits>
#include <string>

#include "attempt_report.h"
#include "components/end_geometry.h"
#include "components/junction_backflow.h"
#include "interface/engine_cell_properties.h"
#include "post/comptr.h"
#include "post/ends.h"
#include "post/mass_options.h"
#include "post/pigmodel.h"
#include "post/post.h"
#include "post/separator.h"
#include "properties/props_cells.h"
#include "status.h"

namespace vtd::interface {

void ProductionPostRoutines::MASS_OPTION(post::PostContext& cx, int32_t sim_mode, int32_t first, int32_t last) {
  CPTEL_T& comp = cx.comp();
  switch (sim_mode) {
    case 2:
      post::MASS_COOLDOWN(first, last, comp.CELLS, cx.three_phase(), post::STEP_END_INFLOW(comp, cx.GEN, cx.GLB));
      break;
    case 3:
      post::MASS_FORCED(comp, cx.GEN, cx.GLB);
      break;
    case 4: {
      // The side flows of a TEE or SEPAR join the main line at its junction cell through
      // its side face; the second pass does not carry those words in CURCOMP, so they are
      // taken from the component itself.
      const bool tee = post::is_junction_component(comp);
      post::MASS_IMPROVED(comp, cx.GEN, cx.GLB, cx.CURCOMP.ICELL1(), tee ? comp.JCELL3() : 0,
                          tee ? components::side_face(comp) : 0);
      break;
    }
    default:
      break;  // the other modes correct nothing
  }
}

void ProductionPostRoutines::SEPAR_STEPS(post::PostContext& cx) {
  // A code stored by the property requests is seen by the caller's status test.
  EngineCellProperties props;
  const post::VesselProperties vessel{props, cx.GLB, cx.TAB, cx.CPT,
                                      post::vessel_energy(cx.OPTIONS.IENERGY, cx.GLB.THREE_PHASE != 0)};
  (void)post::SEPAR_EQUILIBRIUM_STEPS(cx.comp(), post::separator_handler(), vessel, cx.OPTIONS.PHASE_CHANGE != 0);
}

void ProductionPostRoutines::COMPTR(post::PostContext& cx) {
  const int32_t current = cx.CPT.CURRENT;
  post::CompContext comp_cx{cx.GLB, cx.GEN, cx.CPT};
  // A step that cannot be split into sub-steps has been reported; it is repeated smaller.
  if (!post::COMPTR(cx.CURCOMP.ISYS(), comp_cx)) {
    cx.POST_FAILED = 1;
    attempt::note("COMPTR", "COMPOSITION STEP CANNOT BE SPLIT INTO SUB-STEPS IN SYSTEM " +
                                std::to_string(cx.CURCOMP.ISYS()),
                  "", 0, 0, 0, "", std::numeric_limits<double>::quiet_NaN());
  }
  cx.CPT.CURRENT = current;
}

void ProductionPostRoutines::PIGMODEL(post::PostContext& cx, int32_t last, int32_t launched) {
  post::PigContext pig_cx{cx.GLB, cx.GEN, cx.CPT, cx.PIG_TABLE, cx.pigs_moved};
  post::PIGMODEL(last, launched, cx.comp(), pig_cx);
}

void ProductionPostRoutines::JUNCTION_BACKFLOW_COEF(post::PostContext& cx, END_STATE left, END_STATE right,
                                                    END_STATE side, CPTEL_T& comp) {
  components::JUNCTION_BACKFLOW_COEF(left, right, side, cx.GLB, comp);
}

void ProductionPostRoutines::PROPS_REFRESH(post::PostContext& cx, int32_t first, int32_t last) {
  CPTEL_T& comp = cx.comp();
  properties::PROPS_CELLS(first, last, cx.GLB, cx.TAB, comp.CELLS, 2, cx.CPT.CURRENT, comp.CTYPE.view(),
                          comp.NUMCMP);
  for (int32_t k = 1; k <= last && !status::failed(); ++k)
    properties::PROPS_CELL(comp.CELLS(k), k, 2, cx.GLB, cx.TAB, cx.CPT);
}

void POST_SERVICE(RunCall& call) {
  INSTANCE_RECORD& rec = call.rec;
  ProductionPostRoutines routines;
  post::PostContext cx{call.POST_FAILED, rec.ALPCHG,   rec.CURCOMP, rec.GLB, rec.GEN,
                       rec.TAB,          rec.PIG_TABLE, rec.CPT,    routines, rec.HOST_OPTIONS};
  post::POST(cx);
}

}  // namespace vtd::interface
