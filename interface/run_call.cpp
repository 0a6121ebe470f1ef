// The host's integration call and the run driver.
#include <string>

#include "attempt_report.h"
#include "ppl.h"
#include "interface/boundary.h"
#include "interface/instance_store.h"
#include "base/messages.h"
#include "interface/run_driver.h"
#include "interface/step_diagnostics.h"
#include "interface/step_ledger.h"
#include "platform/system.h"
#include "status.h"
#include "vtd.h"

namespace vtd::interface {

namespace {

constexpr std::string_view START_LINE = "Tessor Transient Simulation Start";

/// TEMPDIR := TEMP and a separator. False when TEMP does not fit the field with its
/// separator; TEMPDIR is then left blank.
bool set_tempdir(GLB_T& glb) {
  glb.TEMPDIR.assign("");
  const std::optional<std::string> temp = platform::get_env("TEMP");
  if (!temp) return true;
  const std::string_view dir = trim_right(*temp);
  if (dir.empty()) return true;
  if (dir.size() + 1 > FString<256>::size()) return false;
  glb.TEMPDIR.assign(std::string(dir) + "/");
  return true;
}

void bind_pipeline_array(RunCall& call) {
  PPL_ARRAY_T& d = call.glb().PPL_ARRAY;
  d.base = call.array;
  d.elem_len = PPL_ARRAY_T::ELEMENT_BYTES;
  d.rank = 1;
  d.extent = call.UNIT_OP_COUNT > 0 ? call.UNIT_OP_COUNT : 0;
  d.stride = PPL_ARRAY_T::ELEMENT_BYTES;
  d.lower_bound = 1;
  d.flags = PPL_ARRAY_T::DEFINED;
}

/// Teardown after a set-up error: the network is released and built again next call. The
/// end-of-run line follows the code the call returns, so that the log's last line agrees
/// with the status the host receives (a failed release is reported on its own).
void teardown(RunCall& call) {
  call.CONTINUE_CALL = false;
  release_network_storage(call.rec, ReleaseBy::TEARDOWN);
  call.glb().INPUT_DONE = 0;
  PLEXIT(status::code(), call.host_log);
}

}  // namespace

void RUN_DRIVER(RunCall& call) {
  GLB_T& glb = call.glb();
  for (;;) {
    const bool time_step_only = !call.SETUP_PASS && glb.RESTART_REQUESTED == 0;
    if (!time_step_only) {
      const bool input_done_before = glb.INPUT_DONE != 0;
      if (call.SETUP_PASS) {
        FILE_OPS(call);
        if (status::failed()) call.CONTINUE_CALL = false;
        step_ledger().setup(glb);
        step_diagnostics().setup(glb);
      }
      if (!call.CONTINUE_CALL) {
        teardown(call);
        return;
      }
      call.services.ICOMP_HOST(call, input_done_before);
      if (status::failed()) {
        teardown(call);
        return;
      }
      observe_step(StepPoint::BUILT, 0, glb, call.gen(), call.rec.CPT);
      call.CALL_WORK_AREA = Farr<int32_t, 100>{};
      if (call.SETUP_PASS) {
        call.SETUP_PASS = false;
        call.services.STATE_TRACE_HOOK(call);
        return;
      }
      // A restart pass goes straight on with a time step.
    }
    TIME_STEP_LOOP(call);
    if (status::failed()) call.CONTINUE_CALL = false;
    if (glb.RESTART_REQUESTED != 0) {
      if (!call.services.RDAUTO(call)) {
        // The chosen dump cannot be read back: restarting from it again would loop.
        status::force(status::DUMP_RELOAD);
        call.CONTINUE_CALL = false;
        glb.RESTART_REQUESTED = 0;
        PLEXIT(status::code(), call.host_log);
        return;
      }
      status::clear();
      call.CONTINUE_CALL = true;
      continue;  // the restart pass: component initialisation, then a time step
    }
    // The window ended, or a step failed: the end-of-run line with the call's code.
    if (!call.CONTINUE_CALL) PLEXIT(status::code(), call.host_log);
    return;
  }
}

int32_t RUN_CALL(void* array, int32_t instance, Services& services, WindowSettings& settings) {
  INSTANCE_RECORD* rec = nullptr;
  if (store().get(instance, rec) != lifecycle::OK) return status::GENERAL;  // no instance is touched

  // However the call ends, by any return or by an exception, neither dump slot outlives it.
  const ScopeGuard delete_dumps([]() noexcept { CLOSE_RUN_FILES(); });
  RunCall call(array, *rec, services, settings);
  call.instance = instance;
  GLB_T& glb = rec->GLB;
  const bool tempdir_fits = set_tempdir(glb);
  PPLCOUNTUOH(array, &call.UNIT_OP_COUNT);
  bind_pipeline_array(call);
  PPLGETADDRESSMESSAGELOG(array, &call.host_log);
  engine().MODULE_POINTERS.bind(*rec, call.host_log);

  status::clear();
  attempt::new_window();  // each window says once that a cell left the property table
  MSGLOG_SINK(START_LINE, CLASS_NOTE, call.host_log, START_LINE.size());
  rec->HOST_OPTIONS.DISSIPATION = 0;
  rec->HOST_OPTIONS.CHOKED_FLOW = 0;
  rec->HOST_OPTIONS.IENERGY = 0;

  if (!tempdir_fits) {
    // The run files could not be named: nothing is opened or built.
    status::raise(status::FILE_OPEN);
    MSGLOG_SINK("TEMP is too long for the run-file directory", CLASS_MESSAGE, call.host_log, MESSAGE_LINE);
    call.CONTINUE_CALL = false;
  }
  while (call.CONTINUE_CALL) {
    RUN_DRIVER(call);
    if (status::failed()) call.CONTINUE_CALL = false;
  }
  engine().MODULE_POINTERS.clear();
  return status::code();
}

int32_t INTEGRATE(void* array, void* callback1, void* callback2, void* callback3, int32_t instance,
                  Services& services, WindowSettings& settings) {
  INSTANCE_RECORD* rec = nullptr;
  if (array == nullptr || store().get(instance, rec) != lifecycle::OK) return status::GENERAL;
  int32_t n = 0;
  PPLCOUNTUOH(array, &n);
  auto element = [array](int32_t k) { return static_cast<char*>(array) + PPL_ELEMENT_BYTES * (k - 1); };
  // Whatever ends the call, an exception included: the host fluids lose the callbacks of
  // this call, the blocks of the instance are no longer reachable and no crash-dump file
  // stays behind.
  const ScopeGuard cleanup([&]() noexcept {
    for (int32_t k = 1; k <= n; ++k) PPLNULLIFYFLUID(element(k));
    engine().MODULE_POINTERS.clear();
    CLOSE_RUN_FILES();
  });
  for (int32_t k = 1; k <= n; ++k) {
    PPLINITFLUID(element(k));
    PPLSETCALLBACKADDRESS(element(k), callback1, callback2, callback3);
  }
  return RUN_CALL(array, instance, services, settings);
}

}  // namespace vtd::interface

extern "C" VTD_API int32_t PPLINTEGRATEVELM(void* array, void* callback1, void* callback2, void* callback3,
                                            const int32_t* instance) {
  using namespace vtd::interface;
  return guarded(vtd::status::GENERAL, vtd::status::GENERAL, [&]() -> int32_t {
    if (instance == nullptr) return vtd::status::GENERAL;
    return INTEGRATE(array, callback1, callback2, callback3, *instance, production_services(), host_window_settings());
  });
}

