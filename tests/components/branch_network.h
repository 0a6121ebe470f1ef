// A fixture network initialised by the component initialisation driver with the real
// initialisers of every type and the analytic property stand-in, for the tests of the
// tee, separator and valve initialisation.
#pragma once

#include <string>

#include "components/boundary_init.h"
#include "components/icomp.h"
#include "components/tee_init.h"
#include "components/valve_init.h"
#include "harness.h"

namespace vtd::components::test_branch {

using vtd::test::End;
using vtd::test::NetworkFixture;

class RealInitialisers final : public ComponentInitialisers {
 public:
  void IFILL(InitContext& cx) override { components::IFILL(cx); }
  void IBRK(InitContext& cx) override { components::IBRK(cx); }
  void INIT_TEE(InitContext& cx, Fspan<int32_t> iou) override { components::INIT_TEE(cx, iou); }
  void INIT_SEPAR(InitContext& cx, Fspan<int32_t> iou) override { components::INIT_SEPAR(cx, iou); }
  void IVLVE(InitContext& cx, Fspan<int32_t> iou) override { components::IVLVE(cx, iou); }
};

struct Built {
  explicit Built(const NetworkFixture& net) {
    net.build(rec);
    messages.bind(rec.GLB);
  }
  /// The driver as in the call that builds the network.
  int32_t icomp() {
    status::clear();
    ICOMP_HOST(rec.HOST_OPTIONS, rec.CURCOMP, rec.GLB, rec.GEN, rec.TAB, rec.CPT, false, props, inits);
    return status::code();
  }
  CPTEL_T& comp(int32_t n) { return rec.CPT.CPTEL(n); }
  END_STATE column(int32_t j) { return end_state_column(rec.GEN, j); }
  /// The GEN.IOU column of the non-boundary component at position p of its system.
  int32_t iou(int32_t row, int32_t p) { return rec.GEN.IOU(row, p); }
  /// Captured lines (trailing blanks removed) equal to this text.
  [[nodiscard]] int count(const std::string& line) const {
    int n = 0;
    for (const std::string& l : messages.trimmed()) n += l == line ? 1 : 0;
    return n;
  }
  [[nodiscard]] bool reported(const std::string& text) const { return count(vtd::test::fatal_line(text)) == 1; }

  INSTANCE_RECORD rec;
  vtd::test::MessageCapture messages;
  vtd::test::AnalyticProperties props;
  RealInitialisers inits;
};

}  // namespace vtd::components::test_branch
