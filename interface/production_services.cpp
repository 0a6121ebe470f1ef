// The services a host call uses in this build.
//
// Each subsystem's routine takes its place here as it is built. A routine that is not
// built yet stores code 1 and says which one is missing, so that a call never returns
// success for a window it could not integrate.
#include <string>

#include "coupling/results_writer.h"
#include "interface/messages.h"
#include "interface/plant_control.h"
#include "interface/run_driver.h"
#include "status.h"

namespace vtd::interface {

namespace {

class ProductionServices final : public Services {
 public:
  void CDSINP(RunCall& call) override { missing(call, "CDSINP (network builder)"); }
  void ICOMP_HOST(RunCall& call, bool) override { missing(call, "ICOMP (component initialisation)"); }
  void SVSET(RunCall& call) override { interface::SVSET(call); }
  void TRPSET(RunCall& call) override { interface::TRPSET(call); }
  void PREP1D(RunCall& call) override { missing(call, "PREP1D (step preparation)"); }
  void HOUT(RunCall& call, StepState&) override { missing(call, "HOUT (outer iteration)"); }
  void POST(RunCall& call) override { missing(call, "POST (post-solution update)"); }
  void CRSHDP(RunCall& call) override { missing(call, "CRSHDP (crash dump)"); }
  bool RDAUTO(RunCall& call) override {
    missing(call, "RDAUTO (restart from a crash dump)");
    return false;
  }
  void CDSDMP(RunCall& call) override {
    int32_t status = 0;  // a failure reaches the host through RUNTIME_STATUS
    coupling::CDSDMP(call.array, call.gen(), call.glb(), call.rec.CPT, status);
  }

 private:
  static void missing(RunCall& call, const std::string& what) {
    status::raise(status::GENERAL);
    const std::string text = "NOT AVAILABLE IN THIS BUILD: " + what;
    WRITE_MESSAGE(SEVERITY_WARNING, text, 6, call.glb(), "     ", 0);
  }
};

}  // namespace

Services& production_services() {
  static ProductionServices services;
  return services;
}

}  // namespace vtd::interface
