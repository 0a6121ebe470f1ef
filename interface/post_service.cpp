#include "interface/post_service.h"

#include "post/post.h"
#include "properties/props_cells.h"
#include "status.h"

namespace vtd::interface {

namespace {

/// The routines of the update built elsewhere: the repeat-mode property refresh is real,
/// the others report that they are missing when a run reaches them.
class ProductionPostRoutines final : public post::PostRoutines {
 public:
  ProductionPostRoutines(RunCall& call, void (*missing)(RunCall&, const std::string&))
      : call_(call), missing_(missing) {}
  void MASS_OPTION(post::PostContext&, int32_t sim_mode, int32_t, int32_t) override {
    missing_(call_, sim_mode == 2   ? "MASS_COOLDOWN (cooldown mass conservation)"
                    : sim_mode == 3 ? "MASS_FORCED (forced mass conservation)"
                                    : "MASS_IMPROVED (improved mass conservation)");
  }
  void SEPAR_STEPS(post::PostContext&) override { missing_(call_, "POST_SEPAR (separator transfer and carry-over)"); }
  void COMPTR(post::PostContext&) override { missing_(call_, "COMPTR (composition transport)"); }
  void PIGMODEL(post::PostContext&, int32_t, int32_t) override { missing_(call_, "PIGMODEL (pig model)"); }
  void JUNCTION_BACKFLOW_COEF(post::PostContext&, END_STATE, END_STATE, END_STATE, CPTEL_T&) override {
    missing_(call_, "JUNCTION_BACKFLOW_COEF (tee backflow ratios)");
  }
  // The builder refuses a host flash procedure, so the properties come from the tables or
  // the handler library.
  void PROPS_REFRESH(post::PostContext& cx, int32_t first, int32_t last) override {
    CPTEL_T& comp = cx.comp();
    properties::PROPS_CELLS(first, last, cx.GLB, cx.TAB, comp.CELLS, 2, cx.CPT.CURRENT, comp.CTYPE.view(),
                            comp.NUMCMP);
    for (int32_t k = 1; k <= last && !status::failed(); ++k)
      properties::PROPS_CELL(comp.CELLS(k), k, 2, cx.GLB, cx.TAB, cx.CPT);
  }

 private:
  RunCall& call_;
  void (*missing_)(RunCall&, const std::string&);
};

}  // namespace

void POST_SERVICE(RunCall& call, void (*missing)(RunCall&, const std::string&)) {
  INSTANCE_RECORD& rec = call.rec;
  ProductionPostRoutines routines(call, missing);
  post::PostContext cx{call.POST_FAILED, rec.ALPCHG,   rec.CURCOMP, rec.GLB, rec.GEN,
                       rec.TAB,          rec.PIG_TABLE, rec.CPT,    routines};
  post::POST(cx);
}

}  // namespace vtd::interface
