// CDSDMP: the window-end write-back. Hands the next time step to the host's run
// settings, then walks the unit operations twice: pipes and the inlet and outlet
// boundaries at their ends first, valves, swages, tees and separators second.
#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "coupling/model_settings.h"
#include "coupling/results_detail.h"
#include "base/messages.h"
#include "status.h"

namespace vtd::coupling {

namespace {

using results::WriterContext;

/// The unit-operation types the writer knows.
enum class UnitKind { PIPE, VALVE, SWAGE, TJUNCTION, SEPARATOR, OTHER };

UnitKind kind_of(const FString<80>& name) noexcept {
  // Blank-padded comparison, upper and lower case distinct.
  if (name == "Pipe") return UnitKind::PIPE;
  if (name == "Valve") return UnitKind::VALVE;
  if (name == "Swage") return UnitKind::SWAGE;
  if (name == "TJunction") return UnitKind::TJUNCTION;
  if (name == "Separator") return UnitKind::SEPARATOR;
  return UnitKind::OTHER;
}

/// What the look-ups of one unit operation give.
struct UnitOp {
  intptr_t uoh = 0;
  int32_t m = 0;          ///< component associated with its settings
  UnitKind kind = UnitKind::OTHER;
};

void* array_element(void* first, int32_t k) noexcept {
  return static_cast<char*>(first) + static_cast<std::ptrdiff_t>(PPL_ELEMENT_BYTES) * (k - 1);
}

/// PPLRETURNUOH, UOHGETMODEL, the settings and their component, UOHTYPEOFUNITOP; the first
/// non-zero status.
int32_t look_up(void* first, int32_t k, UnitOp& u) noexcept {
  u = UnitOp{};
  if (const int32_t s = PPLRETURNUOH(array_element(first, k), &u.uoh); s != 0) return s;
  intptr_t model = 0;
  if (const int32_t s = UOHGETMODEL(&u.uoh, &model); s != 0) return s;
  if (const int32_t s = results::component_of(&model, u.m); s != 0) return s;
  FString<80> name;
  if (const int32_t s = UOHTYPEOFUNITOP(&u.uoh, name.c, FString<80>::size()); s != 0) return s;
  u.kind = kind_of(name);
  return 0;
}

class Writer {
 public:
  Writer(void* first, WriterContext& cx) noexcept : first_(first), cx_(cx) {}

  /// The whole write-back; 0 or the code reported.
  int32_t run() {
    int32_t n = 0;
    if (hand_over_time_step(n) != 0) return model_failure();
    for (int32_t k = 1; k <= n; ++k)
      if (const int32_t code = first_pass(k); code != 0) return code;
    for (int32_t k = 1; k <= n; ++k)
      if (const int32_t code = second_pass(k); code != 0) return code;
    return 0;
  }

 private:
  int32_t hand_over_time_step(int32_t& n) noexcept {
    intptr_t uoh = 0, model = 0, object = 0;
    if (const int32_t s = PPLRETURNUOH(first_, &uoh); s != 0) return s;
    if (const int32_t s = UOHGETMODEL(&uoh, &model); s != 0) return s;
    REF_CALLBACK_T callback = &REF_CALLBACK;
    if (const int32_t s = refsolver(&model, &object, &callback); s != 0) return s;
    if (object == 0) return 1;
    if (const int32_t s = MODEL_SET_CURRENT_DT(settings_at(object), cx_.glb.DT_WANTED); s != 0) return s;
    return PPLCOUNTUOH(first_, &n);
  }

  int32_t first_pass(int32_t k) {
    UnitOp u;
    if (look_up(first_, k, u) != 0) return model_failure();
    if (u.kind == UnitKind::PIPE) {
      if (results::CDTPIP(cx_, u.uoh, u.m) != 0) return fatal(91, "PIPELINE DEFINITION ERROR", u);
    } else if (u.kind == UnitKind::OTHER) {
      return fatal(94, "INVALID UNIT OPERATION", u);
    }
    for (const bool last : {false, true}) {
      intptr_t uoh = 0, e = 0;
      if (PPLRETURNUOH(array_element(first_, k), &uoh) != 0) return model_failure();
      if ((last ? UOHRETURNLASTCHM(&uoh, &e) : UOHRETURNFIRSTCHM(&uoh, &e)) != 0 || e == 0) return model_failure();
      const intptr_t record = results::boundary_of(e);
      if (record == 0) continue;
      if (results::inlet_word_zero(record) && results::CDTIOF(cx_, e) != 0)
        return fatal(96, "VELOCITY BOUNDARY CONDITION FAILURE", u);
      if (results::outlet_word_zero(record) && results::CDTIOF(cx_, e) != 0)
        return fatal(97, "PRESSURE BOUNDARY CONDITION FAILURE", u);
    }
    // A TEE's or SEPAR's side end may carry an inlet or outlet too: its side face leaves
    // the junction cell.
    if (u.kind == UnitKind::TJUNCTION || u.kind == UnitKind::SEPARATOR) {
      intptr_t uoh = 0, e = 0;
      if (PPLRETURNUOH(array_element(first_, k), &uoh) != 0) return model_failure();
      if (UOHRETURNSIDELASTCHM(&uoh, &e) != 0 || e == 0) return 0;
      const intptr_t record = results::boundary_of(e);
      const CPTEL_T* c = cx_.component(u.m);
      if (record == 0 || c == nullptr) return 0;
      const int32_t junction_cell = std::max(1, c->JCELL3());
      if (results::inlet_word_zero(record) && results::CDTIOF(cx_, e, junction_cell) != 0)
        return fatal(96, "VELOCITY BOUNDARY CONDITION FAILURE", u);
      if (results::outlet_word_zero(record) && results::CDTIOF(cx_, e, junction_cell) != 0)
        return fatal(97, "PRESSURE BOUNDARY CONDITION FAILURE", u);
    }
    return 0;
  }

  int32_t second_pass(int32_t k) {
    UnitOp u;
    if (look_up(first_, k, u) != 0) return model_failure();
    switch (u.kind) {
      case UnitKind::VALVE:
        if (results::CDTVLV(cx_, u.uoh, u.m) != 0) return fatal(92, "VALVE DEFINITION ERROR", u);
        break;
      case UnitKind::SWAGE:
        if (results::CDTSWG(cx_, u.uoh, u.m) != 0) return fatal(92, "SWAGE DEFINITION ERROR", u);
        break;
      case UnitKind::TJUNCTION:
        if (results::CDTTEE(cx_, u.uoh, u.m) != 0) return fatal(93, "TEE DEFINITION NOT IMPLEMENTED", u);
        break;
      case UnitKind::SEPARATOR:
        if (results::CDTSEP(cx_, u.uoh, u.m) != 0) return fatal(93, "SEPARATOR DEFINITION NOT IMPLEMENTED", u);
        break;
      case UnitKind::PIPE:
      case UnitKind::OTHER:
        break;
    }
    return 0;
  }

  /// 95: to the host's message log only.
  int32_t model_failure() {
    constexpr std::string_view TEXT = "CDSDMP - model definition failure";
    status::raise(95);
    interface::MSGLOG_SINK(TEXT, interface::CLASS_ERROR_END, cx_.host_log, TEXT.size());
    return 95;
  }

  /// A fatal message naming the unit operation's component; one the records do not hold
  /// is named as type "UNKNOWN", number -1. The unit is named by the host's own name for
  /// it: a valve's or swage's settings carry the component on its left.
  int32_t fatal(int32_t code, std::string_view text, const UnitOp& u) {
    status::raise(code);
    const CPTEL_T* c = cx_.component(u.m);
    interface::WRITE_MESSAGE(interface::SEVERITY_FATAL, text, 4, cx_.glb, c != nullptr ? c->CTYPE.view() : "UNKNOWN",
                             c != nullptr ? c->NUMCMP : -1, unit_name(u.uoh));
    return code;
  }

  /// The host's name of unit operation uoh; empty when the host offers none.
  static std::string unit_name(intptr_t uoh) {
    if (UOHGETNAME == nullptr) return {};
    char name[80];
    if (UOHGETNAME(&uoh, name, sizeof name) != 0) return {};
    return std::string(trim_right(std::string_view(name, sizeof name)));
  }

  void* first_;
  WriterContext& cx_;
};

}  // namespace

void CDSDMP(void* ppl_first, GEN_T& gen, GLB_T& glb, CPT_T& cpt, int32_t& status) {
  // The call's scratch: handles and the context live in this frame only.
  WriterContext cx{gen, glb, cpt};
  status = 0;
  if (glb.PPL_ARRAY.associated()) PPLGETADDRESSMESSAGELOG(glb.PPL_ARRAY.element(1), &cx.host_log);
  Writer writer(ppl_first, cx);
  status = writer.run();
}

}  // namespace vtd::coupling
