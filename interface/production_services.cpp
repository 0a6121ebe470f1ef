// The services a host call uses in this build.
//
// Each subsystem's routine takes its place here as it is built; every routine a host call
// can reach is the real one.
#include <memory>
#include <new>
#include <string>

#include "components/boundary_step.h"
#include "components/icomp.h"
#include "coupling/network_builder.h"
#include "coupling/results_writer.h"
#include "dump/reader.h"
#include "dump/schedule.h"
#include "dump/writer.h"
#include "base/messages.h"
#include "interface/engine_cell_properties.h"
#include "interface/engine_routines.h"
#include "interface/plant_control.h"
#include "interface/post_service.h"
#include "interface/run_driver.h"
#include "prep/prep1d.h"
#include "solver/hout.h"
#include "status.h"

namespace vtd::interface {

namespace {

/// The crash-dump writer and reader on the record routines of the dump units.
class EngineDumpIO final : public dump::DumpIO {
 public:
  // Hands back the status that dump::DATASET_INIT writes to its out-parameter.
  int32_t DATASET_INIT(dump::DATASET_T& ds, std::string_view name, int32_t unit, int32_t word,
                       int32_t direction) override {
    int32_t status = 0;
    dump::DATASET_INIT(ds, name, unit, word, direction, status);
    return status;
  }
  bool DUMP(dump::DATASET_T& ds, INSTANCE_RECORD& rec) override {
    // Builds a fresh context over the instance record on every call; nothing is kept between
    // dumps.
    dump::DumpContext cx{rec.ALPCHG, rec.GLB, rec.GEN.CNTL, rec.CPT};
    return dump::DUMP(cx, ds);
  }
  void RDDUMP(dump::DATASET_T& ds, INSTANCE_RECORD& rec, int32_t level, bool& failed, int32_t& step,
              double& time) override {
    // The reader is given props_, so its property requests go through this object's
    // EngineCellProperties.
    dump::ReadContext cx{rec.HOST_OPTIONS.NJUNROW, rec.ALPCHG, rec.GLB,          rec.GEN,
                         rec.TAB,                  rec.CPT,    rec.HOST_OPTIONS, props_};
    dump::RDDUMP(cx, ds, level, failed, step, time);
  }

 private:
  // Lives as long as the EngineDumpIO, which CRSHDP and RDAUTO below create per call.
  EngineCellProperties props_;
};

/// What a failed restart leaves in the run directory: the keyword state listing.
class CallRestartReport final : public dump::RestartReport {
 public:
  explicit CallRestartReport(RunCall& call) : call_(call) {}
  // Forwards to the services object of the call, not necessarily to this class.
  void STATE_TRACE_HOOK() override { call_.services.STATE_TRACE_HOOK(call_); }
  void EKM_WRITE_STATE() override { WRITE_STATE_LISTING(call_); }

 private:
  RunCall& call_;
};

// Each override builds its helper objects on the stack for that one call and forwards to the
// subsystem routine, keeping no state of its own.
class ProductionServices final : public Services {
 public:
  void CDSINP(RunCall& call) override {
    INSTANCE_RECORD& rec = call.rec;
    coupling::ProductionPropertySetup properties;
    coupling::CDSINP(rec.HOST_OPTIONS, rec.GLB, rec.GEN, rec.TAB, rec.CPT, call.array, properties);
  }
  void ICOMP_HOST(RunCall& call, bool input_done_before) override {
    EngineCellProperties props;
    EngineInitialisers initialisers;
    INSTANCE_RECORD& rec = call.rec;
    components::ICOMP_HOST(rec.HOST_OPTIONS, rec.CURCOMP, rec.GLB, rec.GEN, rec.TAB, rec.CPT,
                           input_done_before, props, initialisers);
  }
  void SVSET(RunCall& call) override { interface::SVSET(call); }
  void TRPSET(RunCall& call) override { interface::TRPSET(call); }
  void PREP1D(RunCall& call) override {
    INSTANCE_RECORD& rec = call.rec;
    EngineCellProperties props;
    EnginePrepRoutines routines(props, rec.SLUG_CATCHER_STATE, components::slug_catcher_count());
    prep::PrepContext cx{rec.CURCOMP, rec.GLB, rec.GEN, rec.TAB, rec.CPT, call.STEP_LIMIT_FLAG, routines};
    prep::PREP1D(cx);
    // Only raises PREP_FAILED, never clears it, so an earlier failure of the call stays set.
    if (cx.STEP_FAILED != 0) call.PREP_FAILED = 1;
  }
  void HOUT(RunCall& call, StepState& step) override {
    EngineCellProperties props;
    EngineSolutionPasses passes(call, props);
    // The scratch is created once per run call and reused by its later HOUT calls. After bad_alloc
    // it stays empty, and get() passes null.
    if (!call.OUTER_SCRATCH) {
      try {
        call.OUTER_SCRATCH = std::make_shared<solver::OUTER_SCRATCH>();
      } catch (const std::bad_alloc&) {
        // Without it the attempt allocates its own scratch.
      }
    }
    // The iteration limit comes from the instance's GLB. The repeat flag and failure count of the
    // step are passed through to HOUT by reference.
    solver::HOUT(call.glb().MAX_ITS, step.REPEAT_STEP, step.STEP_FAILURES, call.rec, passes, call.flash_address,
                 call.OUTER_SCRATCH.get());
  }
  void POST(RunCall& call) override { POST_SERVICE(call); }
  void CRSHDP(RunCall& call) override {
    EngineDumpIO io;
    dump::CRSHDP(io, call.DUMP_DATASETS, call.rec, call.NO_DUMP_FORM);
  }
  bool RDAUTO(RunCall& call) override {
    EngineDumpIO io;
    CallRestartReport report(call);
    // The result of the automatic restart read is returned to the caller unchanged. A failed
    // restart reaches the state listing through the report object.
    return dump::RDAUTO(io, call.DUMP_DATASETS, call.rec, report);
  }
  void CDSDMP(RunCall& call) override {
    int32_t status = 0;  // a failure reaches the host through RUNTIME_STATUS
    coupling::CDSDMP(call.array, call.gen(), call.glb(), call.rec.CPT, status);
  }
};

}  // namespace

// One instance is shared by every call and built on the first call; C++ makes that first
// construction thread-safe.
Services& production_services() {
  static ProductionServices services;  // stateless
  return services;
}

}  // namespace vtd::interface
