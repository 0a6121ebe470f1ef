// The services a host call uses in this build.
//
// Each subsystem's routine takes its place here as it is built. A routine that is not
// built yet stores code 1 and says which one is missing, so that a call never returns
// success for a window it could not integrate.
#include <string>

#include "components/boundary_init.h"
#include "components/boundary_step.h"
#include "components/icomp.h"
#include "coupling/network_builder.h"
#include "coupling/results_writer.h"
#include "properties/props_cells.h"
#include "base/messages.h"
#include "interface/plant_control.h"
#include "interface/post_service.h"
#include "interface/run_driver.h"
#include "prep/prep1d.h"
#include "prep/wall_friction.h"
#include "status.h"

namespace vtd::interface {

namespace {

void missing(RunCall& call, const std::string& what);

/// Cell properties from the property tables or the handler library.
class EngineCellProperties final : public components::CellProperties {
 public:
  void PROPS_CELLS(int32_t first, int32_t last, GLB_T& glb, TAB_T& tab, Fvec<CPTCELL_T>& cells, int32_t level,
                   int32_t icur, std::string_view type_name, int32_t number) override {
    properties::PROPS_CELLS(first, last, glb, tab, cells, level, icur, type_name, number);
  }
  void PROPS_CELL_EACH(int32_t first, int32_t last, int32_t level, GLB_T& glb, TAB_T& tab, CPT_T& cpt) override {
    Fvec<CPTCELL_T>& cells = cpt.CPTEL(cpt.CURRENT).CELLS;
    for (int32_t i = first; i <= last && !status::failed(); ++i)
      properties::PROPS_CELL(cells(i), i, level, glb, tab, cpt);
  }
};

/// The initialisers of the FILL and BREAK components; those of the tee, separator and
/// valve components are not built yet.
class EngineInitialisers final : public components::ComponentInitialisers {
 public:
  explicit EngineInitialisers(RunCall& call) : call_(call) {}
  void IFILL(components::InitContext& cx) override { components::IFILL(cx); }
  void IBRK(components::InitContext& cx) override { components::IBRK(cx); }
  void INIT_TEE(components::InitContext&, Fspan<int32_t>) override {
    missing(call_, "INIT_TEE (TEE initialisation)");
  }
  void INIT_SEPAR(components::InitContext&, Fspan<int32_t>) override {
    missing(call_, "INIT_SEPAR (SEPAR initialisation)");
  }
  void IVLVE(components::InitContext&, Fspan<int32_t>) override { missing(call_, "IVLVE (VALVE initialisation)"); }

 private:
  RunCall& call_;
};

/// The routines nested in the step preparation that are not built yet.
/// The routines the step preparation nests: the boundary steps and the three-phase wall
/// friction of this build, and the ones not built yet (code 1 naming them).
class EnginePrepRoutines final : public prep::PrepRoutines {
 public:
  explicit EnginePrepRoutines(RunCall& call) : call_(call) {}
  void FILL_STEP(prep::PrepContext& cx) override {
    components::BoundaryStepContext b = boundary(cx);
    components::FILL_STEP(b);
  }
  void BREAK_STEP(prep::PrepContext& cx) override {
    components::BoundaryStepContext b = boundary(cx);
    components::BREAK_STEP(b);
  }
  void VLVEX(prep::PrepContext&) override { missing(call_, "VLVEX (valve model)"); }
  void VALVE_COUPLING(prep::PrepContext&, END_STATE, END_STATE, double, double, int32_t, int32_t, int32_t,
                      int32_t) override {
    missing(call_, "VALVE_COUPLING (valve junction coupling)");
  }
  void WALL_FRICTION3(prep::SegmentContext& sx, prep::WallFriction3Kind kind, END_STATE esl, END_STATE esr,
                      END_STATE side, int32_t nseg) override {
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
  void MOM2F(prep::SegmentContext&, END_STATE, END_STATE, int32_t, int32_t) override {
    missing(call_, "MOM2F (two-field face momentum)");
  }
  void MOM2F_TEE(prep::SegmentContext&, END_STATE, END_STATE, END_STATE, int32_t, int32_t) override {
    missing(call_, "MOM2F_TEE (two-field momentum of TEE and SEPAR)");
  }
  void FEMOM3(prep::SegmentContext&, END_STATE, END_STATE, int32_t) override {
    missing(call_, "FEMOM3 (three-phase face momentum)");
  }
  void FEMOM3_TEE(prep::SegmentContext&, END_STATE, END_STATE, END_STATE, int32_t) override {
    missing(call_, "FEMOM3_TEE (three-phase momentum of TEE and SEPAR)");
  }
  void WALL_HTC(prep::SegmentContext&, int32_t, int32_t, int32_t, int32_t, int32_t) override {
    missing(call_, "WALL_HTC (wall heat transfer)");
  }

 private:
  components::BoundaryStepContext boundary(prep::PrepContext& cx) {
    return {cx.GLB, cx.GEN, cx.TAB, cx.CPT, props_, call_.rec.SLUG_CATCHER_STATE, cx.CURCOMP.IPASS(),
            components::slug_catcher_count()};
  }
  RunCall& call_;
  EngineCellProperties props_;
};

class ProductionServices final : public Services {
 public:
  void CDSINP(RunCall& call) override {
    INSTANCE_RECORD& rec = call.rec;
    coupling::ProductionPropertySetup properties;
    coupling::CDSINP(rec.HOST_OPTIONS, rec.GLB, rec.GEN, rec.TAB, rec.CPT, call.array, properties);
  }
  void ICOMP_HOST(RunCall& call, bool input_done_before) override {
    EngineCellProperties props;
    EngineInitialisers initialisers(call);
    INSTANCE_RECORD& rec = call.rec;
    components::ICOMP_HOST(rec.HOST_OPTIONS.NJUNROW, rec.CURCOMP, rec.GLB, rec.GEN, rec.TAB, rec.CPT,
                           input_done_before, props, initialisers);
  }
  void SVSET(RunCall& call) override { interface::SVSET(call); }
  void TRPSET(RunCall& call) override { interface::TRPSET(call); }
  void PREP1D(RunCall& call) override {
    EnginePrepRoutines routines(call);
    INSTANCE_RECORD& rec = call.rec;
    prep::PrepContext cx{rec.CURCOMP, rec.GLB, rec.GEN, rec.TAB, rec.CPT, call.STEP_LIMIT_FLAG, routines};
    prep::PREP1D(cx);
    if (cx.STEP_FAILED != 0) call.PREP_FAILED = 1;
  }
  void HOUT(RunCall& call, StepState&) override { missing(call, "HOUT (outer iteration)"); }
  void POST(RunCall& call) override { POST_SERVICE(call, missing); }
  void CRSHDP(RunCall& call) override { missing(call, "CRSHDP (crash dump)"); }
  bool RDAUTO(RunCall& call) override {
    missing(call, "RDAUTO (restart from a crash dump)");
    return false;
  }
  void CDSDMP(RunCall& call) override {
    int32_t status = 0;  // a failure reaches the host through RUNTIME_STATUS
    coupling::CDSDMP(call.array, call.gen(), call.glb(), call.rec.CPT, status);
  }
};

void missing(RunCall& call, const std::string& what) {
  status::raise(status::GENERAL);
  const std::string text = "NOT AVAILABLE IN THIS BUILD: " + what;
  WRITE_MESSAGE(SEVERITY_WARNING, text, 6, call.glb(), "     ", 0);
}

}  // namespace

Services& production_services() {
  static ProductionServices services;  // stateless
  return services;
}

}  // namespace vtd::interface
