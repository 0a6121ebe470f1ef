// The services a host call uses in this build.
//
// Each subsystem's routine takes its place here as it is built; every routine a host call
// can reach is the real one.
#include <string>

#include "components/boundary_init.h"
#include "components/boundary_step.h"
#include "components/icomp.h"
#include "components/valve_model.h"
#include "components/tee_init.h"
#include "components/valve_init.h"
#include "coupling/network_builder.h"
#include "coupling/results_writer.h"
#include "dump/reader.h"
#include "dump/schedule.h"
#include "dump/writer.h"
#include "properties/props_cells.h"
#include "base/messages.h"
#include "interface/plant_control.h"
#include "interface/post_service.h"
#include "interface/run_driver.h"
#include "prep/mom2f.h"
#include "prep/femom3.h"
#include "prep/prep1d.h"
#include "prep/valve_coupling.h"
#include "prep/wall_friction.h"
#include "prep/wall_htc.h"
#include "solver/final_pass.h"
#include "solver/first_pass.h"
#include "solver/hout.h"
#include "solver/main_pass2.h"
#include "solver/main_pass3.h"
#include "status.h"

namespace vtd::interface {

namespace {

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

/// The initialisers of the FILL, BREAK, TEE, SEPAR and VALVE components.
class EngineInitialisers final : public components::ComponentInitialisers {
 public:
  explicit EngineInitialisers(RunCall& call) : call_(call) {}
  void IFILL(components::InitContext& cx) override { components::IFILL(cx); }
  void IBRK(components::InitContext& cx) override { components::IBRK(cx); }
  void INIT_TEE(components::InitContext& cx, Fspan<int32_t> iou) override { components::INIT_TEE(cx, iou); }
  void INIT_SEPAR(components::InitContext& cx, Fspan<int32_t> iou) override { components::INIT_SEPAR(cx, iou); }
  void IVLVE(components::InitContext& cx, Fspan<int32_t> iou) override { components::IVLVE(cx, iou); }

 private:
  RunCall& call_;
};

/// The routines nested in the step preparation that are not built yet.
/// The routines the step preparation nests: the boundary steps, the valve model and
/// coupling and the three-phase wall friction of this build, and the ones not built yet
/// (code 1 naming them).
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
  void VLVEX(prep::PrepContext& cx) override { components::VLVEX(cx.GEN, cx.CPT, cx.GLB); }
  void VALVE_COUPLING(prep::PrepContext& cx, END_STATE esl, END_STATE esr, double sl, double sr, int32_t ilo,
                      int32_t ihi, int32_t cl, int32_t cr) override {
    prep::VALVE_COUPLING(cx, esl, esr, sl, sr, ilo, ihi, cl, cr);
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
  void MOM2F(prep::SegmentContext& sx, END_STATE esl, END_STATE esr, int32_t njs, int32_t ihi) override {
    prep::MOM2F(sx, esl, esr, njs, ihi, props_);
  }
  void MOM2F_TEE(prep::SegmentContext& sx, END_STATE esl, END_STATE esr, END_STATE ess, int32_t njs,
                 int32_t ihi) override {
    prep::MOM2F_TEE(sx, esl, esr, ess, njs, ihi, props_);
  }
  void FEMOM3(prep::SegmentContext& sx, END_STATE esl, END_STATE esr, int32_t ihi) override {
    prep::FEMOM3(sx, esl, esr, ihi, props_);
  }
  void FEMOM3_TEE(prep::SegmentContext& sx, END_STATE esl, END_STATE esr, END_STATE ess, int32_t ihi) override {
    prep::FEMOM3_TEE(sx, esl, esr, ess, ihi, props_);
  }
  void WALL_HTC(prep::SegmentContext& sx, int32_t, int32_t nwall, int32_t, int32_t first, int32_t last) override {
    const GLB_T& glb = sx.PREP.GLB;
    prep::WALL_HTC(sx.current(), nwall, first, last, {glb.THREE_PHASE != 0, glb.SIM_MODE, sx.STEP_LIMIT_FLAG()});
  }

 private:
  components::BoundaryStepContext boundary(prep::PrepContext& cx) {
    return {cx.GLB, cx.GEN, cx.TAB, cx.CPT, props_, call_.rec.SLUG_CATCHER_STATE, cx.CURCOMP.IPASS(),
            components::slug_catcher_count()};
  }
  RunCall& call_;
  EngineCellProperties props_;
};

/// The component passes of the hydraulic solution that are not built yet (code 1 naming
/// them), and the post-solution update in repeat mode through the call's services.
class EngineSolutionPasses final : public solver::SolutionPasses {
 public:
  explicit EngineSolutionPasses(RunCall& call) : call_(call) {}
  void T31DS1(solver::OUTER_WORK& w, END_STATE L, END_STATE R, int32_t m) override { solver::T31DS1(w, L, R, m); }
  void T31DS1_SIDE(solver::OUTER_WORK& w, END_STATE L, END_STATE R, END_STATE S, int32_t m) override {
    solver::T31DS1_SIDE(w, L, R, S, m);
  }
  void FIRST_PASS_2PH(solver::OUTER_WORK& w, END_STATE L, END_STATE R, int32_t m) override {
    solver::FIRST_PASS_2PH(w, first_pass_, L, R, m);
  }
  void FIRST_PASS_2PH_SIDE(solver::OUTER_WORK& w, END_STATE L, END_STATE R, END_STATE S, int32_t m) override {
    solver::FIRST_PASS_2PH_SIDE(w, first_pass_, L, R, S, m);
  }
  void T31DS(solver::OUTER_WORK& w, END_STATE L, END_STATE R, Fvec<double>& dvb, FmatView<double> aou, int32_t n,
             int32_t m, int32_t nwall, int32_t mode) override {
    solver::T31DS(w, L, R, dvb, aou, n, m, nwall, mode, main_pass3_);
  }
  void MAIN_PASS_2PH(solver::OUTER_WORK& w, END_STATE L, END_STATE R, Fvec<double>& DVB, FmatView<double> AOU,
                     int32_t n, int32_t m, int32_t nwall, int32_t mode) override {
    solver::MAIN_PASS_2PH(w, L, R, DVB, AOU, n, m, nwall, mode);
  }
  void FINAL_PASS_3PH(solver::OUTER_WORK& w, END_STATE L, END_STATE R, Fvec<double>& x, int32_t n,
                      int32_t m) override {
    EngineCellProperties props;
    solver::FINAL_PASS_3PH(w, L, R, x, n, m, props);
  }
  void FINAL_PASS_2PH(solver::OUTER_WORK& w, END_STATE L, END_STATE R, Fvec<double>& x, int32_t n,
                      int32_t m) override {
    EngineCellProperties props;
    solver::FINAL_PASS_2PH(w, L, R, x, n, m, props);
  }
  void POST(solver::OUTER_WORK&) override { call_.services.POST(call_); }

 private:
  RunCall& call_;
  solver::MainPass3Work main_pass3_;  // fixed storage of the three-phase main pass for the call
  EngineCellProperties props_;
  solver::FirstPassWork first_pass_{props_, {}};
};

/// The crash-dump writer and reader on the record routines of the dump units.
class EngineDumpIO final : public dump::DumpIO {
 public:
  int32_t DATASET_INIT(dump::DATASET_T& ds, std::string_view name, int32_t unit, int32_t word,
                       int32_t direction) override {
    int32_t status = 0;
    dump::DATASET_INIT(ds, name, unit, word, direction, status);
    return status;
  }
  bool DUMP(dump::DATASET_T& ds, INSTANCE_RECORD& rec) override {
    dump::DumpContext cx{rec.ALPCHG, rec.GLB, rec.GEN.CNTL, rec.CPT};
    return dump::DUMP(cx, ds);
  }
  void RDDUMP(dump::DATASET_T& ds, INSTANCE_RECORD& rec, int32_t level, bool& failed, int32_t& step,
              double& time) override {
    dump::ReadContext cx{rec.HOST_OPTIONS.NJUNROW, rec.ALPCHG, rec.GLB,          rec.GEN,
                         rec.TAB,                  rec.CPT,    rec.HOST_OPTIONS, props_};
    dump::RDDUMP(cx, ds, level, failed, step, time);
  }

 private:
  EngineCellProperties props_;
};

/// What a failed restart leaves in the run directory: the keyword state listing.
class CallRestartReport final : public dump::RestartReport {
 public:
  explicit CallRestartReport(RunCall& call) : call_(call) {}
  void STATE_TRACE_HOOK() override { call_.services.STATE_TRACE_HOOK(call_); }
  void EKM_WRITE_STATE() override { WRITE_STATE_LISTING(call_); }

 private:
  RunCall& call_;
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
  void HOUT(RunCall& call, StepState& step) override {
    EngineSolutionPasses passes(call);
    solver::HOUT(call.glb().MAX_ITS, step.REPEAT_STEP, step.STEP_FAILURES, call.rec, passes, call.flash_address);
  }
  void POST(RunCall& call) override { POST_SERVICE(call); }
  void CRSHDP(RunCall& call) override {
    EngineDumpIO io;
    dump::CRSHDP(io, call.DUMP_DATASETS, call.rec, call.NO_DUMP_FORM);
  }
  bool RDAUTO(RunCall& call) override {
    EngineDumpIO io;
    CallRestartReport report(call);
    return dump::RDAUTO(io, call.DUMP_DATASETS, call.rec, report);
  }
  void CDSDMP(RunCall& call) override {
    int32_t status = 0;  // a failure reaches the host through RUNTIME_STATUS
    coupling::CDSDMP(call.array, call.gen(), call.glb(), call.rec.CPT, status);
  }
};

}  // namespace

Services& production_services() {
  static ProductionServices services;  // stateless
  return services;
}

}  // namespace vtd::interface
