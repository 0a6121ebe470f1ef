// A FILL - PIPE(2) - BREAK line initialised by the component initialisation driver with
// the real FILL and BREAK initialisers and the analytic property stand-in, for the tests
// of the boundary components.
#pragma once

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>

#include "components/boundary_init.h"
#include "components/icomp.h"
#include "end_state.h"
#include "harness.h"

namespace vtd::components::test_line {

using vtd::test::NetworkFixture;

/// The real FILL and BREAK initialisers; a line without tees, separators or valves
/// needs no other.
class BoundaryInitialisers final : public ComponentInitialisers {
 public:
  void IFILL(InitContext& cx) override { components::IFILL(cx); }
  void IBRK(InitContext& cx) override { components::IBRK(cx); }
  void INIT_TEE(InitContext&, Fspan<int32_t>) override { ADD_FAILURE() << "no tee here"; }
  void INIT_SEPAR(InitContext&, Fspan<int32_t>) override { ADD_FAILURE() << "no separator here"; }
  void IVLVE(InitContext&, Fspan<int32_t>) override { ADD_FAILURE() << "no valve here"; }
};

constexpr int32_t FILL = 1, PIPE = 2, BREAK = 3;

struct Line {
  explicit Line(int32_t iftype = -2, std::function<void(NetworkFixture&)> adjust = {}, int32_t nphase = 2) {
    NetworkFixture net(nphase);
    net.fill(iftype);
    net.pipe(2);
    net.brk();
    net.chain({FILL, PIPE, BREAK});
    if (adjust) adjust(net);
    net.build(rec);
    messages.bind(rec.GLB);
  }
  /// The driver as in the call that builds the network.
  int32_t icomp() {
    status::clear();
    ICOMP_HOST(rec.HOST_OPTIONS, rec.CURCOMP, rec.GLB, rec.GEN, rec.TAB, rec.CPT, false, props, inits);
    return status::code();
  }
  /// One initialiser call on component n in the given pass, after the driver has run.
  int32_t again(int32_t n, Pass pass, void (*routine)(InitContext&)) {
    status::clear();
    InitContext cx{rec.HOST_OPTIONS.NJUNROW, rec.CURCOMP, rec.GLB, rec.GEN, rec.TAB, rec.CPT, props, inits};
    cx.INPUT_DONE_AT_SETUP = true;
    cx.PASS = pass;
    rec.CPT.CURRENT = n;
    routine(cx);
    return status::code();
  }
  [[nodiscard]] bool reported(const std::string& text) const {
    int k = 0;
    for (const std::string& l : messages.trimmed()) k += l == test::fatal_line(text) ? 1 : 0;
    return k == 1;
  }
  CPTEL_T& comp(int32_t n) { return rec.CPT.CPTEL(n); }
  END_STATE es(int32_t n) { return end_state_column(rec.GEN, comp(n).JCOL(1)); }

  INSTANCE_RECORD rec;
  test::MessageCapture messages;
  test::AnalyticProperties props;
  BoundaryInitialisers inits;
};

/// A signal variable in slot k of the control storage.
inline void signal_variable(GEN_T& gen, int32_t k, double id, double kind, double value) {
  gen.CNTL(2) = std::max(gen.CNTL(2), static_cast<double>(k));
  const int32_t first = 10 + 7 * (k - 1);
  gen.CNTL(first) = id;
  gen.CNTL(first + 1) = kind;
  gen.CNTL(first + 6) = value;
}

inline void rows(XY_TABLE& t, std::initializer_list<std::pair<double, double>> xy) {
  int32_t k = 0;
  for (const auto& [x, y] : xy) {
    ++k;
    t.X(k) = x;
    t.Y(k) = y;
  }
}

}  // namespace vtd::components::test_line
