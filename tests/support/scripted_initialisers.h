// Scripted initialisers of the FILL, BREAK, TEE, SEPAR and VALVE components, for driving
// the component initialisation before those initialisers exist. Every call is logged;
// the boundaries publish their end record as a boundary does at every initialisation.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "components/cell_init.h"
#include "components/end_state_exchange.h"
#include "components/init_context.h"
#include "components/pipe_init.h"
#include "base/utilities.h"
#include "status.h"

namespace vtd::test {

class ScriptedInitialisers final : public components::ComponentInitialisers {
 public:
  using InitContext = components::InitContext;

  struct Call {
    std::string routine;
    int32_t component;
    Pass pass;
    int32_t position;
  };
  std::vector<Call> calls;
  /// What a pipe-like initialiser does with its GEN.IOU column (nothing by default).
  std::function<void(InitContext&, Fspan<int32_t>)> pipe_like;
  /// The boundaries take their cell's properties and pack their end record.
  bool boundaries_publish = true;

  void IFILL(InitContext& cx) override { boundary("IFILL", cx); }
  void IBRK(InitContext& cx) override { boundary("IBRK", cx); }
  void INIT_TEE(InitContext& cx, Fspan<int32_t> iou) override { other("INIT_TEE", cx, iou); }
  void INIT_SEPAR(InitContext& cx, Fspan<int32_t> iou) override { other("INIT_SEPAR", cx, iou); }
  void IVLVE(InitContext& cx, Fspan<int32_t> iou) override { other("IVLVE", cx, iou); }

  [[nodiscard]] int count(const std::string& routine) const {
    int n = 0;
    for (const Call& c : calls) n += c.routine == routine ? 1 : 0;
    return n;
  }

 private:
  void log(const std::string& routine, InitContext& cx) {
    calls.push_back({routine, cx.CPT.CURRENT, cx.PASS, cx.POSITION});
  }
  void other(const std::string& routine, InitContext& cx, Fspan<int32_t> iou) {
    log(routine, cx);
    if (pipe_like) pipe_like(cx, iou);
  }
  void boundary(const std::string& routine, InitContext& cx) {
    log(routine, cx);
    if (!boundaries_publish) return;
    CPTEL_T& comp = cx.current();
    comp.JCOL(1) = components::JFIND(cx.GEN.JSEQ, comp.JUNL, cx.GLB.NJUN, cx.GLB, cx.CPT);
    if (status::failed()) return;
    cx.PROPS.PROPS_CELLS(1, 1, cx.GLB, cx.TAB, comp.CELLS, 2, cx.CPT.CURRENT, comp.CTYPE.view(), comp.NUMCMP);
    if (status::failed()) return;
    cx.PROPS.PROPS_CELL_EACH(1, 1, 2, cx.GLB, cx.TAB, cx.CPT);
    components::CELL_MACRO_DENS(1, true, 2, comp.CELLS, cx.three_phase());
    const int32_t j = comp.JCOL(1);
    components::END_STATE_FILL(end_state_column(cx.GEN, j), 0, 0, 1, cx.GEN.VSI(j),
                               interface::COMPONENT_TYPE_CODE(comp.CTYPE.view()), cx.CPT, cx.three_phase());
  }
};

}  // namespace vtd::test
