// The services a host call uses in this build.
//
// Each subsystem's routine takes its place here as it is built. A routine that is not
// built yet stores code 1 and says which one is missing, so that a call never returns
// success for a window it could not integrate.
#include <string>

#include "components/boundary_init.h"
#include "components/icomp.h"
#include "coupling/network_builder.h"
#include "coupling/results_writer.h"
#include "properties/props_cells.h"
#include "base/messages.h"
#include "interface/run_driver.h"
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
class PendingInitialisers final : public components::ComponentInitialisers {
 public:
  explicit PendingInitialisers(RunCall& call) : call_(call) {}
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

class ProductionServices final : public Services {
 public:
  void CDSINP(RunCall& call) override {
    INSTANCE_RECORD& rec = call.rec;
    coupling::ProductionPropertySetup properties;
    coupling::CDSINP(rec.HOST_OPTIONS, rec.GLB, rec.GEN, rec.TAB, rec.CPT, call.array, properties);
  }
  void ICOMP_HOST(RunCall& call, bool input_done_before) override {
    EngineCellProperties props;
    PendingInitialisers initialisers(call);
    INSTANCE_RECORD& rec = call.rec;
    components::ICOMP_HOST(rec.HOST_OPTIONS.NJUNROW, rec.CURCOMP, rec.GLB, rec.GEN, rec.TAB, rec.CPT,
                           input_done_before, props, initialisers);
  }
  void SVSET(RunCall& call) override { missing(call, "SVSET (signal variables)"); }
  void TRPSET(RunCall& call) override { missing(call, "TRPSET (trip evaluation)"); }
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
