// A built network with the analytic properties, scripted initialisers of the types not
// built here, a captured message log, and the driver's entry.
#pragma once

#include <string>

#include "components/icomp.h"
#include "instance.h"
#include "status.h"
#include "support/analytic_properties.h"
#include "support/message_capture.h"
#include "support/network_fixture.h"
#include "support/scripted_initialisers.h"

namespace vtd::test {

/// The fatal frame's second line: the message text after the warning banner.
inline std::string fatal_line(const std::string& text) { return "          **   Warning   **" + text; }

struct Harness {
  void build(const NetworkFixture& net) {
    rec = INSTANCE_RECORD{};
    net.build(rec);
    messages.bind(rec.GLB);
  }
  /// ICOMP_HOST as the run driver calls it, with a clean status word.
  int32_t icomp(bool input_done_at_setup) {
    status::clear();
    components::ICOMP_HOST(rec.HOST_OPTIONS, rec.CURCOMP, rec.GLB, rec.GEN, rec.TAB, rec.CPT,
                           input_done_at_setup, props, inits);
    return status::code();
  }
  components::InitContext context(bool input_done_at_setup) {
    components::InitContext cx{rec.HOST_OPTIONS.NJUNROW, rec.CURCOMP, rec.GLB, rec.GEN, rec.TAB, rec.CPT, props, inits};
    cx.INPUT_DONE_AT_SETUP = input_done_at_setup;
    return cx;
  }
  /// True when exactly one captured line is the fatal line of this text.
  [[nodiscard]] bool reported(const std::string& text) const {
    int n = 0;
    for (const std::string& line : messages.trimmed()) n += line == fatal_line(text) ? 1 : 0;
    return n == 1;
  }
  CPTEL_T& comp(int32_t n) { return rec.CPT.CPTEL(n); }

  INSTANCE_RECORD rec;
  MessageCapture messages;
  AnalyticProperties props;
  ScriptedInitialisers inits;
};

}  // namespace vtd::test
