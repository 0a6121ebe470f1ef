// CDSINP: settings copy, boundary components, numbering of components and junctions, the
// junction table and the builder calls. The property source, the ordering walk and the
// end of the build are in network_order.cpp.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

#include "coupling/build_context.h"
#include "coupling/host_access.h"
#include "base/messages.h"
#include "base/utilities.h"
#include "platform/run_file_names.h"
#include "status.h"

namespace vtd::coupling {

namespace ha = host_access;
using interface::SEVERITY_FATAL;
using interface::SEVERITY_WARNING;

namespace {

constexpr std::string_view MODEL_DEFINITION_ERROR = "MODEL DEFINITION ERROR";
constexpr std::string_view COMPONENT_COUNT_ERROR = "COMPONENT COUNT ERROR";

enum class Unit { PIPE, VALVE, SWAGE, TEE, SEPARATOR, OTHER };

Unit unit_type(std::string_view name) noexcept {
  const std::string_view t = trim_right(name);
  if (t == "Pipe") return Unit::PIPE;
  if (t == "Valve") return Unit::VALVE;
  if (t == "Swage") return Unit::SWAGE;
  if (t == "TJunction") return Unit::TEE;
  if (t == "Separator") return Unit::SEPARATOR;
  return Unit::OTHER;
}

/// Handle and type of unit operation k; false when either cannot be had.
bool unit_of(BuildContext& cx, int32_t k, intptr_t& uoh, Unit& type) {
  uoh = 0;
  if (PPLRETURNUOH(cx.element(k), &uoh) != 0 || uoh == 0) return false;
  char name[80];
  if (UOHTYPEOFUNITOP(&uoh, name, sizeof name) != 0) return false;
  type = unit_type(std::string_view(name, sizeof name));
  return true;
}

/// The description of component c: the name the user gave unit operation uoh, by which
/// what refers to a unit (a slug catcher's pressure sensor names its pipe) finds the
/// component. A host library that offers no names leaves it as it is.
void name_component(CPTEL_T& c, intptr_t uoh) {
  if (UOHGETNAME == nullptr) return;
  char name[80];
  if (UOHGETNAME(&uoh, name, sizeof name) == 0) c.CDESC.assign(std::string_view(name, sizeof name));
}

/// The name the user gave unit operation k, blanks and NULs at its end removed; empty when
/// the host offers no names or cannot give this one.
std::string unit_name(BuildContext& cx, int32_t k) {
  if (UOHGETNAME == nullptr || k < 1 || k > cx.m) return {};
  intptr_t uoh = 0;
  if (PPLRETURNUOH(cx.element(k), &uoh) != 0 || uoh == 0) return {};
  char name[80];
  if (UOHGETNAME(&uoh, name, sizeof name) != 0) return {};
  std::string_view v(name, sizeof name);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\0')) v.remove_suffix(1);
  return std::string(v);
}

/// A failure of unit operation cx.k, the one being numbered, joined or built: the message
/// names it, so that a reader finds the unit in the network. The component number alone
/// cannot: many of these failures come before the unit has a component, and a valve or
/// swage never has one.
void fail_unit(BuildContext& cx, int32_t code, std::string_view text, int32_t comp) {
  fail(cx, code, SEVERITY_WARNING, text, 4, comp, unit_name(cx, cx.k));
}

/// The junction columns of the component records.
using Column = int32_t CPTEL_T::*;

// ---- steps 3 to 8: settings ----

/// Steps 6-8: the run settings of the host into GLB and the HOST_OPTIONS words.
void copy_settings(BuildContext& cx) {
  const MODEL_SETTINGS& s = *cx.settings;
  GLB_T& g = cx.glb;
  HOST_OPTIONS_T& o = cx.opts;
  MODEL_GET_NADINT(s, g.NADINT);
  MODEL_GET_ARFRCT(s, g.ARFRCT);
  MODEL_GET_MAXAUTO(s, g.MAXAUTO);
  MODEL_GET_CONV_CRIT(s, g.CONV_CRIT);
  MODEL_GET_MAX_ITS(s, g.MAX_ITS);
  MODEL_GET_NPHASE(s, g.NPHASE);
  MODEL_GET_IENERGY(s, o.IENERGY);
  MODEL_GET_DISSIPATION(s, o.DISSIPATION);
  MODEL_GET_FIFG(s, g.FIFG);
  MODEL_GET_RXTRPH(s, o.RXTRPH);
  MODEL_GET_MAXVOL(s, o.MAXVOL);
  MODEL_GET_START_TIME(s, g.TIMET);
  MODEL_GET_RECOV_FACTOR(s, g.RECOV_FACTOR);
  MODEL_GET_SIM_MODE(s, g.SIM_MODE);
  MODEL_GET_CHOKED_FLOW(s, o.CHOKED_FLOW);
  MODEL_GET_PHASE_CHANGE(s, o.PHASE_CHANGE);
  MODEL_GET_OPT216(s, g.VEL_INLET_UOP);
  MODEL_GET_NCOMP(s, g.NFLUIDCOMP);
  MODEL_GET_NSTREAM(s, g.NSTREAM);
  g.TIMET_LAST = g.TIMET;
}

/// Steps 7-8: phase-change check of a cooldown run, then the three-phase settings.
void phase_settings(BuildContext& cx) {
  GLB_T& g = cx.glb;
  if (g.SIM_MODE == 2 && cx.opts.PHASE_CHANGE < 2) {
    // The build goes on; the stored code fails the set-up pass afterwards.
    status::raise(62);
    interface::WRITE_MESSAGE(SEVERITY_FATAL, " *INPUT* TRANSIENT PHASE CHANGE NEEDED", 4, g, "     ", 1);
    return;
  }
  if (g.NPHASE != 3) {
    g.THREE_PHASE = 0;
    return;
  }
  // The water records exist only when the network was allocated for three phases.
  if (!g.PHASE3.allocated()) {
    fail(cx, status::MODEL_DEFINITION, SEVERITY_WARNING, MODEL_DEFINITION_ERROR, 4, 1);
    return;
  }
  g.THREE_PHASE = 1;
  const MODEL_SETTINGS& s = *cx.settings;
  GLB_PHASE3_T& w = *g.PHASE3;
  MODEL_GET_PROP_OPT1(s, w.OW_VISC_OPT);
  MODEL_GET_PROP_OPT2(s, w.INVERSION_CUT);
  MODEL_GET_PROP_OPT3(s, w.OW_PATTERN);
  MODEL_GET_PROP_OPT3(s, w.OW_PATTERN0);
  MODEL_GET_PROP_OPT4(s, w.LOWLOCK);
  MODEL_GET_PROP_OPT5(s, w.OW_IFRIC_FACTOR);
  MODEL_GET_PROP_OPT6(s, w.IFRIC_OPT);
  MODEL_GET_PROP_OPT7(s, w.OW_MIX_OPT);
  MODEL_GET_PROP_OPT8(s, w.HOST_OPTION);
  // The host's setters keep these two in range; a settings object written directly may
  // not, and the flow-pattern closure has no branch for other values.
  if (w.OW_PATTERN0 < 1 || w.OW_PATTERN0 > 5) {
    fail(cx, status::MODEL_DEFINITION, SEVERITY_WARNING, "OIL-WATER PATTERN OPTION OW_PATTERN OUTSIDE 1 TO 5", 6, 1);
    return;
  }
  if (w.IFRIC_OPT < 1 || w.IFRIC_OPT > 2) {
    fail(cx, status::MODEL_DEFINITION, SEVERITY_WARNING, "INTERFACIAL FRICTION OPTION IFRIC_OPT OUTSIDE 1 TO 2", 6, 1);
    return;
  }
}

/// Steps 1-8 and the property-source check.
bool settings_steps(BuildContext& cx) {
  PPLGETADDRESSIPPPFLASH(cx.array, &cx.HOST_FLASH_ADDRESS);
  PPLGETADDRESSMESSAGELOG(cx.array, &cx.HOST_LOG_ADDRESS);
  GLB_DEFAULTS(cx.glb);

  intptr_t uoh = 0, reference = 0;
  if (PPLRETURNUOH(cx.element(1), &uoh) != 0 || UOHGETMODEL(&uoh, &reference) != 0) {
    fail(cx, status::MODEL_DEFINITION, SEVERITY_WARNING, MODEL_DEFINITION_ERROR, 4, 1);
    return false;
  }

  cx.gen.PSTEPQ_MODE = 0;
  char id[6];
  PPLGETNETWORKID(cx.array, id, sizeof id);
  cx.TABNAME = table_file_list(platform::run_base_name(std::string_view(id, sizeof id)), cx.glb.THREE_PHASE != 0);

  for (int32_t i = 1; i <= 2; ++i) {
    if (i <= cx.gen.IDPCV.size()) cx.gen.IDPCV(i) = 0;
    if (i <= cx.gen.IJVS.size()) cx.gen.IJVS(i) = 0;
  }
  cx.glb.ZERO_P_PROPS = 0;
  const int32_t slots = std::clamp(cx.glb.NCOMP, 0, GLB_COMPONENT_SLOTS);
  for (auto& sums : cx.glb.INITIAL_FLOW_SUMS)
    for (int32_t i = 1; i <= slots; ++i) sums(i) = 0.0;
  // An empty control storage: used length 9, no signal variables, trips or expressions.
  cx.gen.CNTL(1) = 9.0;
  cx.gen.CNTL(2) = cx.gen.CNTL(3) = cx.gen.CNTL(4) = 0.0;

  // Without the settings object there is nothing to copy.
  if (ha::resolve(&reference, cx.settings) != 0) {
    fail(cx, status::MODEL_DEFINITION, SEVERITY_WARNING, MODEL_DEFINITION_ERROR, 4, 1);
    return false;
  }
  copy_settings(cx);
  phase_settings(cx);
  if (cx.stop) return false;
  // No property evaluation at all: a negative stream count, or a host flash procedure
  // (it passes nothing back, so the cells would keep unevaluated properties).
  if (cx.glb.NSTREAM < 0 || cx.HOST_FLASH_ADDRESS != 0) {
    fail(cx, status::MODEL_DEFINITION, SEVERITY_WARNING, MODEL_DEFINITION_ERROR, 4, 1);
    return false;
  }
  return true;
}

// ---- steps 10 to 14: counting, boundary components, numbering ----

bool set_number(BuildContext& cx, int32_t n) {
  CPTEL_T* c = cx.component(n);
  if (c == nullptr) {
    const bool later = cx.glb.INPUT_DONE != 0;
    fail_unit(cx, later ? status::MODEL_DEFINITION : status::COMPONENT_COUNT,
              later ? MODEL_DEFINITION_ERROR : COMPONENT_COUNT_ERROR, 1);
    return false;
  }
  c->NUMCMP = n;
  if (n <= cx.gen.NBR.size()) cx.gen.NBR(n) = n;
  return true;
}

/// Step 11: the boundary components of every unit operation, at every call.
bool boundary_components(BuildContext& cx) {
  for (int32_t k = 1; k <= cx.m; ++k) {
    cx.k = k;
    intptr_t uoh = 0;
    PPLRETURNUOH(cx.element(k), &uoh);
    UOHSETCOMPONENTS(&uoh, &cx.glb.NFLUIDCOMP);
    intptr_t ends[3] = {};
    if (UOHRETURNFIRSTCHM(&uoh, &ends[0]) != 0 || UOHRETURNLASTCHM(&uoh, &ends[1]) != 0) {
      fail_unit(cx, status::MODEL_DEFINITION, MODEL_DEFINITION_ERROR, 1);
      return false;
    }
    if (UOHRETURNSIDELASTCHM(&uoh, &ends[2]) != 0) ends[2] = 0;
    for (intptr_t e : ends) {
      const intptr_t record = ha::boundary(e);
      if (e == 0 || record == 0) continue;
      const bool inlet = ha::is_inlet(record), outlet = ha::is_outlet(record);
      int32_t s = 0;
      // One record is one boundary: a record that claims to be both would give the
      // second component no place in the network.
      if (inlet && outlet) s = 1;
      if (s == 0 && inlet) {
        s = k == cx.glb.VEL_INLET_UOP + 1 ? INLET_BUILD_VELOCITY(cx, e, cx.n) : INLET_BUILD(cx, e, cx.n);
        if (s == 0 && !set_number(cx, cx.n)) return false;
      }
      if (s == 0 && outlet) {
        s = OUTLET_BUILD(cx, e, cx.n);
        if (s == 0 && !set_number(cx, cx.n)) return false;
      }
      // A boundary has no name of its own in the host: messages about it name the unit at
      // whose end it sits.
      if (s == 0 && (inlet || outlet)) name_component(*cx.component(cx.n), uoh);
      if (s != 0) {
        fail_unit(cx, status::MODEL_DEFINITION, MODEL_DEFINITION_ERROR, 1);
        return false;
      }
    }
  }
  return true;
}

/// Associates the settings object of an element with component n: 0, or non-zero when it
/// cannot be reached or already names another component.
int32_t associate(intptr_t element, int32_t n) {
  MODEL_SETTINGS* s = nullptr;
  if (int32_t st = ha::resolve(ha::settings_ref(element), s); st != 0) return st;
  MODEL_ASSOCIATE_COMPONENT(*s, n);
  int32_t held = 0;
  MODEL_GET_COMPONENT(*s, held);
  return held == n ? 0 : 1;
}

/// Associates a chain from `e` on, two elements per pass, until the last element of the
/// chain; at most `limit` elements. 0, or non-zero when a step fails.
int32_t associate_chain(intptr_t e, int32_t n, int32_t limit) {
  for (int32_t seen = 0;;) {
    if (int32_t s = associate(e, n); s != 0) return s;
    if (ha::is_last(e)) return 0;
    if (++seen >= limit || NEXTRIGHTPOINTER(&e) != 0) return 1;
    if (int32_t s = associate(e, n); s != 0) return s;
    if (++seen >= limit || NEXTRIGHTPOINTER(&e) != 0) return 1;
  }
}

/// Main chain of a tee or separator (face, cell, face), then its side chain.
int32_t associate_tee(intptr_t uoh, int32_t n, int32_t limit) {
  intptr_t e = 0;
  if (UOHRETURNFIRSTCHM(&uoh, &e) != 0 || e == 0) return 1;
  for (int32_t i = 1; i <= 3; ++i) {
    if (int32_t s = associate(e, n); s != 0) return s;
    if (i < 3 && (ha::is_last(e) || NEXTRIGHTPOINTER(&e) != 0)) return 1;
  }
  intptr_t side = 0;
  if (UOHRETURNSIDEFIRSTCHM(&uoh, &side) != 0 || side == 0) return 1;
  return associate_chain(side, n, limit);
}

/// Step 13: pipes, tees and separators numbered in host order, their elements associated.
bool number_components(BuildContext& cx) {
  const bool later = cx.glb.INPUT_DONE != 0;
  for (int32_t k = 1; k <= cx.m; ++k) {
    cx.k = k;
    intptr_t uoh = 0;
    Unit type = Unit::OTHER;
    if (!unit_of(cx, k, uoh, type)) {
      fail_unit(cx, status::MODEL_DEFINITION, MODEL_DEFINITION_ERROR, 1);
      return false;
    }
    if (type == Unit::VALVE || type == Unit::SWAGE) continue;
    if (type == Unit::OTHER) {
      fail_unit(cx, 58, "INVALID UNIT OPERATION", cx.n);
      return false;
    }
    cx.n += 1;
    const int32_t n = cx.n;
    if (!set_number(cx, n)) return false;
    const bool pipe = type == Unit::PIPE;
    // A later call refills nothing here, but the numbers must still be those of the build.
    const std::string_view ctype = pipe ? "PIPE " : type == Unit::TEE ? "TEE  " : "SEPAR";
    if (later && !(cx.component(n)->CTYPE == ctype)) {
      fail_unit(cx, status::MODEL_DEFINITION, MODEL_DEFINITION_ERROR, n);
      return false;
    }
    // The type is known from here on (loops A and B write it again), so that the swage
    // step of loop A can tell a tee on the swage's left from a pipe.
    if (!later) cx.component(n)->CTYPE.assign(ctype);
    // Chains are walked no further than the host's cell count allows.
    const int32_t cells = k <= cx.PPLncells.size() ? std::max(0, cx.PPLncells(k)) : 0;
    const int32_t limit = 2 * cells + 1;
    if (pipe) {
      intptr_t e = 0;
      if (UOHRETURNFIRSTCHM(&uoh, &e) != 0 || e == 0 || associate_chain(e, n, limit) != 0) {
        fail_unit(cx, 56, "PIPELINE DEFINITION ERROR", n);
        return false;
      }
    } else if (associate_tee(uoh, n, limit) != 0) {
      fail_unit(cx, 57, type == Unit::TEE ? "TEE JUNCTION DEFINITION ERROR" : "SEPARATOR DEFINITION ERROR", n);
      return false;
    }
  }
  return true;
}

/// Step 14: the elements of a valve or swage belong to the component on its left.
bool absorb_valves(BuildContext& cx) {
  for (int32_t k = 1; k <= cx.m; ++k) {
    cx.k = k;
    intptr_t uoh = 0;
    Unit type = Unit::OTHER;
    if (!unit_of(cx, k, uoh, type) || (type != Unit::VALVE && type != Unit::SWAGE)) continue;
    intptr_t e = 0, left = 0;
    UOHRETURNLASTCHM(&uoh, &e);
    if (e == 0 || LEFTNETWORKELEMENT(&e, &left) != 0 || left == 0) {
      constexpr std::string_view line = "CDSINP - Error, valve/swage cannot be connected to inlet boundary";
      interface::MSGLOG_SINK(line, interface::CLASS_ERROR_END, cx.HOST_LOG_ADDRESS, line.size());
      status::raise(status::MODEL_DEFINITION);
      cx.stop = true;
      return false;
    }
    int32_t owner = 0;
    MODEL_SETTINGS* s = nullptr;
    if (ha::element_component(left, owner) != 0 || ha::resolve(ha::settings_ref(e), s) != 0) {
      fail_unit(cx, status::MODEL_DEFINITION, MODEL_DEFINITION_ERROR, 1);
      return false;
    }
    MODEL_ASSOCIATE_COMPONENT(*s, owner);
  }
  return true;
}

// ---- steps 16 to 20: junction numbering ----

/// The component of an element's settings: true and the number (0 when it has none);
/// false with error 55 when the number is outside the network.
bool component_of(BuildContext& cx, intptr_t element, int32_t& n, bool boundary_record = false) {
  int32_t c = 0;
  const int32_t s = boundary_record ? ha::boundary_component(element, c) : ha::element_component(element, c);
  if (s != 0 || c <= 0) {
    n = 0;
    return true;
  }
  if (cx.component(c) == nullptr) {
    fail_unit(cx, status::MODEL_DEFINITION, MODEL_DEFINITION_ERROR, cx.n);
    return false;
  }
  n = c;
  return true;
}

/// A new junction number; error 98 beyond the junctions the network was allocated for.
bool new_junction(BuildContext& cx, int32_t& j) {
  if (cx.junctions + 1 > cx.gen.JSEQ.size()) {
    fail(cx, status::COMPONENT_COUNT, SEVERITY_WARNING, COMPONENT_COUNT_ERROR, 4, 1);
    return false;
  }
  j = ++cx.junctions;
  return true;
}

/// One row of the junction table; error 98 beyond its allocated rows.
bool write_row(BuildContext& cx, int32_t j, int32_t n, int32_t flag) {
  if (cx.row > cx.gen.JUN.cols()) {
    fail(cx, status::COMPONENT_COUNT, SEVERITY_WARNING, COMPONENT_COUNT_ERROR, 4, 1);
    return false;
  }
  const int32_t r = cx.row++;
  cx.gen.JUN(1, r) = std::abs(j);
  cx.gen.JUN(2, r) = n;
  cx.gen.JUN(3, r) = interface::COMPONENT_TYPE_CODE(cx.component(n)->CTYPE.view());
  cx.gen.JUN(4, r) = flag;
  return true;
}

/// The junction of an end from what its neighbour offers (X): a new, still unclaimed
/// (negative) junction when neither side has one, else the larger magnitude.
bool end_junction(BuildContext& cx, int32_t& jun, int32_t x) {
  if (jun == 0 && x == 0) {
    int32_t j = 0;
    if (!new_junction(cx, j)) return false;
    jun = -j;
  } else {
    jun = std::max(jun, std::abs(x));
  }
  return true;
}

/// X from the boundary of an element that has no neighbour: the boundary's left junction,
/// made positive (claimed). 0 when there is no boundary component.
bool boundary_offer(BuildContext& cx, intptr_t element, int32_t& x) {
  int32_t b = 0;
  if (!component_of(cx, element, b, /*boundary_record=*/true)) return false;
  x = 0;
  if (b == 0) return true;
  CPTEL_T& c = *cx.component(b);
  x = c.JUNL;
  c.JUNL = std::abs(x);
  return true;
}

/// Takes an entry of a neighbour: returns it as it was and makes it positive.
int32_t claim(int32_t& entry) {
  const int32_t x = entry;
  entry = std::abs(entry);
  return x;
}

/// The element beyond an end, passing elements of component n itself. `step` moves to the
/// next neighbour. Returns false with the walk's error when it does not end.
template <class Step>
bool walk_beyond(BuildContext& cx, int32_t n, int32_t code, std::string_view text, intptr_t& r, bool& found,
                 int32_t& m, Step&& step) {
  for (int32_t seen = 0; found; ++seen) {
    if (seen > cx.element_limit) {
      fail_unit(cx, code, text, n);
      return false;
    }
    if (!component_of(cx, r, m)) return false;
    if (m != n) return true;
    found = step(r);
  }
  return true;
}

/// BOUNDARY_JUNCTION: the junction of the boundary at element e; nb receives the boundary's
/// component. A: a junction column of the boundary, B: that of the unit operation it closes.
bool boundary_junction(BuildContext& cx, intptr_t e, int32_t& nb, Column A, Column B, int32_t& J) {
  int32_t p = 0;
  if (!component_of(cx, e, nb, /*boundary_record=*/true) || !component_of(cx, e, p)) return false;
  if (nb == 0 || p == 0) {
    fail_unit(cx, status::MODEL_DEFINITION, MODEL_DEFINITION_ERROR, cx.n);
    return false;
  }
  int32_t& a = cx.component(nb)->*A;
  int32_t& b = cx.component(p)->*B;
  if (a == 0 && b == 0) return new_junction(cx, J);
  // The end that created the junction left it negative; this end claims it.
  J = std::max(std::abs(a), std::abs(b));
  a = a < 0 ? -a : a;
  b = b < 0 ? -b : b;
  return true;
}

/// Loop A, boundaries: the FILL and BREAK rows of the ends of unit operation uoh.
bool boundary_rows(BuildContext& cx, intptr_t uoh) {
  intptr_t ends[3] = {};
  UOHRETURNFIRSTCHM(&uoh, &ends[0]);
  UOHRETURNLASTCHM(&uoh, &ends[1]);
  if (UOHRETURNSIDELASTCHM(&uoh, &ends[2]) != 0) ends[2] = 0;
  for (int i = 0; i < 3; ++i) {
    const intptr_t e = ends[i];
    const intptr_t record = ha::boundary(e);
    if (e == 0 || record == 0) continue;
    const Column B = i == 0 ? &CPTEL_T::JUNL : &CPTEL_T::JUNR;
    for (const bool inlet : {true, false}) {
      if (inlet ? !ha::is_inlet(record) : !ha::is_outlet(record)) continue;
      int32_t nb = 0, J = 0;
      if (!boundary_junction(cx, e, nb, &CPTEL_T::JUNL, B, J)) return false;
      CPTEL_T& b = *cx.component(nb);
      b.JUNL = J;
      if (!inlet) b.JUNR = 0;
      b.NUMCMP = nb;
      if (nb <= cx.gen.NBR.size()) cx.gen.NBR(nb) = nb;
      b.CTYPE.assign(inlet ? "FILL " : "BREAK");
      if (!write_row(cx, J, nb, inlet ? 1 : 0)) return false;
    }
  }
  return true;
}

/// The left end of pipe, tee or separator n from its first element e1. `tee`: the
/// neighbour offers its right junction only.
bool left_end(BuildContext& cx, int32_t n, intptr_t e1, bool tee, int32_t code, std::string_view text) {
  intptr_t l = 0;
  bool found = LEFTNETWORKELEMENT(&e1, &l) == 0 && l != 0;
  int32_t m = 0;
  if (!walk_beyond(cx, n, code, text, l, found, m, [](intptr_t& r) { return LEFTNETWORKELEMENT(&r, &r) == 0 && r != 0; }))
    return false;
  int32_t x = 0;
  if (found) {
    if (m > 0) {
      CPTEL_T& nb = *cx.component(m);
      if (tee) x = claim(nb.JUNR);
      else if (nb.JUNR < 0) x = claim(nb.JUNR);
      else if (nb.JUNS < 0) x = claim(nb.JUNS);
      else x = nb.JUNR;
    }
  } else if (!boundary_offer(cx, e1, x)) {
    return false;
  }
  return end_junction(cx, cx.component(n)->JUNL, x);
}

/// The right end of pipe n from its last element: past valves and swages absorbed into n.
bool pipe_right_end(BuildContext& cx, int32_t n, intptr_t uoh) {
  intptr_t current = 0, r = 0;
  UOHRETURNLASTCHM(&uoh, &current);
  int32_t s = RIGHTNETWORKELEMENT(&current, &r);
  int32_t m = 0;
  bool found = false;
  for (int32_t seen = 0;; ++seen) {
    if (seen > cx.element_limit) {
      fail_unit(cx, 56, "PIPELINE DEFINITION ERROR", n);
      return false;
    }
    if (s != 0 || r == 0) break;
    if (!component_of(cx, r, m)) return false;
    if (m != n) {
      found = true;
      break;
    }
    RIGHTNETWORKELEMENT(&r, &r);
    NEXTRIGHTPOINTER(&r);
    s = NEXTRIGHTPOINTER(&r);
    current = r;
  }
  int32_t x = 0;
  if (found) {
    if (m > 0) {
      CPTEL_T& nb = *cx.component(m);
      const int32_t x0 = claim(nb.JUNL);
      if (x0 <= 0) x = x0;
      else if (nb.JUNR <= 0) x = nb.JUNR = std::abs(nb.JUNR);
      else x = nb.JUNS = std::abs(nb.JUNS);
    }
  } else if (!boundary_offer(cx, current, x)) {
    return false;
  }
  return end_junction(cx, cx.component(n)->JUNR, x);
}

/// Loop A, swage: an outlet on its last element joins the junction of the pipe on its left.
bool swage_outlet(BuildContext& cx, intptr_t uoh) {
  intptr_t e = 0, r = 0, l = 0;
  UOHRETURNLASTCHM(&uoh, &e);
  if (e == 0 || RIGHTNETWORKELEMENT(&e, &r) == 0) return true;
  int32_t x = 0, p = 0;
  if (!boundary_offer(cx, e, x)) return false;
  if (LEFTNETWORKELEMENT(&e, &l) != 0 || l == 0) return true;
  if (!component_of(cx, l, p)) return false;
  // A pipe earlier in host order has numbered that junction already (and the outlet has
  // claimed it); only a pipe still to come takes it from here. A tee or separator takes it
  // in loop B, at its right end: set now, a pipe on its side branch numbered before loop B
  // would take it for the side junction.
  CPTEL_T* left = p > 0 ? cx.component(p) : nullptr;
  if (left != nullptr && left->JUNR == 0 && !(left->CTYPE == "TEE  ") && !(left->CTYPE == "SEPAR")) left->JUNR = x;
  return true;
}

/// Loop A, step 17: boundary junctions and pipes.
bool loop_a(BuildContext& cx) {
  for (int32_t k = 1; k <= cx.m; ++k) {
    cx.k = k;
    intptr_t uoh = 0, e1 = 0;
    Unit type = Unit::OTHER;
    if (!unit_of(cx, k, uoh, type)) {
      fail_unit(cx, status::MODEL_DEFINITION, MODEL_DEFINITION_ERROR, 1);
      return false;
    }
    UOHRETURNFIRSTCHM(&uoh, &e1);
    int32_t n = 0;
    if (!component_of(cx, e1, n)) return false;
    if (n > 0) cx.n = n;
    if (!boundary_rows(cx, uoh)) return false;
    switch (type) {
      case Unit::PIPE: {
        if (n == 0) {
          fail_unit(cx, 56, "PIPELINE DEFINITION ERROR", 1);
          return false;
        }
        CPTEL_T& c = *cx.component(n);
        c.CTYPE.assign("PIPE ");
        name_component(c, uoh);
        if (!left_end(cx, n, e1, false, 56, "PIPELINE DEFINITION ERROR")) return false;
        if (!write_row(cx, c.JUNL, n, 0)) return false;
        const int32_t cells = k <= cx.PPLncells.size() ? cx.PPLncells(k) : 0;
        if (CDSPIP1(cx, uoh, n, cells) != 0) {
          fail_unit(cx, 56, "PIPELINE DEFINITION ERROR", n);
          return false;
        }
        if (!pipe_right_end(cx, n, uoh)) return false;
        if (!write_row(cx, c.JUNR, n, 1)) return false;
        break;
      }
      case Unit::SWAGE:
        if (!swage_outlet(cx, uoh)) return false;
        break;
      case Unit::OTHER:
        fail_unit(cx, 58, "INVALID UNIT OPERATION", cx.n);
        return false;
      default:
        break;
    }
  }
  return true;
}

/// The element that carries the boundary beyond the right end of tee or separator n: its
/// own last element, or, when a valve or swage absorbed into n follows it (the walk right
/// stopped at `reached`, an element of that unit), the last element of that unit, as a
/// pipe's right end finds it. Taking the tee's own element there would find no boundary
/// and number a junction of its own for the end.
intptr_t boundary_end(BuildContext& cx, int32_t n, intptr_t last, intptr_t reached) {
  if (reached == 0 || reached == last) return last;
  int32_t owner = 0;
  if (ha::element_component(reached, owner) != 0 || owner != n) return last;
  intptr_t e = reached;
  for (int32_t seen = 0; !ha::is_last(e) && seen <= cx.element_limit; ++seen)
    if (NEXTRIGHTPOINTER(&e) != 0) return last;
  return e;
}

/// Loop B, step 18: tees and separators.
bool loop_b(BuildContext& cx) {
  for (int32_t k = 1; k <= cx.m; ++k) {
    cx.k = k;
    intptr_t uoh = 0, e1 = 0;
    Unit type = Unit::OTHER;
    if (!unit_of(cx, k, uoh, type) || (type != Unit::TEE && type != Unit::SEPARATOR)) continue;
    const bool tee = type == Unit::TEE;
    const std::string_view definition = tee ? "TEE JUNCTION DEFINITION ERROR" : "SEPARATOR JUNCTION DEFINITION ERROR";
    UOHRETURNFIRSTCHM(&uoh, &e1);
    int32_t n = 0;
    if (!component_of(cx, e1, n)) return false;
    if (n == 0) {
      fail_unit(cx, 57, definition, 1);
      return false;
    }
    cx.n = n;
    CPTEL_T& c = *cx.component(n);
    c.NUMCMP = n;
    if (n <= cx.gen.NBR.size()) cx.gen.NBR(n) = n;
    c.CTYPE.assign(tee ? "TEE  " : "SEPAR");
    name_component(c, uoh);

    if (!left_end(cx, n, e1, true, 57, definition)) return false;
    if (!write_row(cx, c.JUNL, n, 0)) return false;
    const int32_t cells = k <= cx.PPLncells.size() ? cx.PPLncells(k) : 0;
    if ((tee ? CDSTEE(cx, uoh, n, cells) : CDSSEP1(cx, uoh, n, cells)) != 0) {
      fail_unit(cx, 57, definition, n);
      return false;
    }

    // Right end: past elements of n itself.
    intptr_t last = 0, r = 0;
    UOHRETURNLASTCHM(&uoh, &last);
    bool found = RIGHTNETWORKELEMENT(&last, &r) == 0 && r != 0;
    int32_t m = 0, x = 0;
    if (!walk_beyond(cx, n, 57, definition, r, found, m,
                     [](intptr_t& e) { return RIGHTNETWORKELEMENT(&e, &e) == 0 && e != 0; }))
      return false;
    if (found) {
      if (m > 0) x = claim(cx.component(m)->JUNL);
    } else if (!boundary_offer(cx, boundary_end(cx, n, last, r), x)) {
      return false;
    }
    if (!end_junction(cx, c.JUNR, x) || !write_row(cx, c.JUNR, n, 1)) return false;

    // Side end: the side branch meets its neighbour's right end when one step to the right
    // reaches the end of that neighbour's chain, else its left end.
    intptr_t side = 0;
    if (UOHRETURNSIDELASTCHM(&uoh, &side) != 0) side = 0;
    r = 0;
    found = side != 0 && RIGHTNETWORKELEMENT(&side, &r) == 0 && r != 0;
    x = 0;
    if (!walk_beyond(cx, n, 57, definition, r, found, m,
                     [](intptr_t& e) { return RIGHTNETWORKELEMENT(&e, &e) == 0 && e != 0; }))
      return false;
    if (found) {
      if (NEXTRIGHTPOINTER(&r) != 0) {
        fail_unit(cx, 61, tee ? "TEE CONNECTIVITY NOT IMPLEMENTED" : "SEPARATOR CONNECTIVITY NOT IMPLEMENTED",
                  n);
        return false;
      }
      if (m > 0) x = ha::is_last(r) ? claim(cx.component(m)->JUNR) : claim(cx.component(m)->JUNL);
    } else if (side != 0 && !boundary_offer(cx, side, x)) {
      return false;
    }
    if (!end_junction(cx, c.JUNS, x) || !write_row(cx, c.JUNS, n, 1)) return false;
  }
  return true;
}

/// Loop C, step 19: valves and swages imposed on their junctions.
bool loop_c(BuildContext& cx) {
  for (int32_t k = 1; k <= cx.m; ++k) {
    cx.k = k;
    intptr_t uoh = 0, e1 = 0;
    Unit type = Unit::OTHER;
    if (!unit_of(cx, k, uoh, type)) continue;
    UOHRETURNFIRSTCHM(&uoh, &e1);
    int32_t n = 0;
    if (type == Unit::VALVE || type == Unit::SWAGE) {
      int32_t c = 0;
      ha::element_component(e1, c);
      n = c;
      const bool valve = type == Unit::VALVE;
      const int32_t s = valve ? VALVE_BUILD(cx, uoh, n) : SWAGE_BUILD(cx, uoh, n);
      if (s != 0) {
        fail_unit(cx, 60, valve ? "VALVE CONNECTIVITY ERROR" : "SWAGE CONNECTIVITY ERROR",
                  cx.component(n) != nullptr ? n : 1);
        return false;
      }
    } else if (type == Unit::TEE) {
      if (!component_of(cx, e1, n)) return false;
      if (n > 0) {
        CPTEL_T& c = *cx.component(n);
        c.JUNR = std::abs(c.JUNR);
        c.JUNS = std::abs(c.JUNS);
      }
    }
  }
  return true;
}

/// Steps 10-20.
void build_network(BuildContext& cx) {
  if (PPLCOUNTUOH(cx.array, &cx.m) != 0) {
    fail(cx, status::COMPONENT_COUNT, SEVERITY_WARNING, COMPONENT_COUNT_ERROR, 4, 1);
    return;
  }
  cx.n = 0;
  if (cx.PPLncells.allocate(std::max(0, cx.m)) != 0) {
    fail(cx, status::COMPONENT_COUNT, SEVERITY_WARNING, COMPONENT_COUNT_ERROR, 4, 1);
    return;
  }
  if (!boundary_components(cx)) return;
  int32_t c[8] = {};
  PPLCOUNTEACH(cx.array, &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7], cx.PPLncells.data());
  // The longest walk over host elements: every element of every unit operation.
  int64_t elements = 0;
  for (int32_t k = 1; k <= cx.PPLncells.size(); ++k) elements += 2 * static_cast<int64_t>(std::max(0, cx.PPLncells(k))) + 3;
  cx.element_limit = static_cast<int32_t>(std::min<int64_t>(elements, 1 << 30));

  if (!number_components(cx) || !absorb_valves(cx)) return;
  // Every component the network was allocated for, and no other.
  if (cx.n != cx.glb.NCOMP) {
    if (cx.glb.INPUT_DONE != 0) fail(cx, status::MODEL_DEFINITION, SEVERITY_WARNING, MODEL_DEFINITION_ERROR, 4, 1);
    else fail(cx, status::COMPONENT_COUNT, SEVERITY_WARNING, COMPONENT_COUNT_ERROR, 4, 1);
    return;
  }
  if (cx.glb.INPUT_DONE != 0) return;

  for (CPTEL_T& comp : cx.cpt.CPTEL) comp.JUNL = comp.JUNR = comp.JUNS = 0;
  cx.junctions = 0;
  cx.row = 1;
  if (!loop_a(cx) || !loop_b(cx) || !loop_c(cx)) return;
  cx.glb.NJUN = cx.junctions;
  cx.cpt.CURRENT = 1;

  PROPERTY_TABLES(cx);
  if (cx.stop) return;
  ORDER_NETWORK(cx);
}

}  // namespace

void fail(BuildContext& cx, int32_t code, int32_t severity, std::string_view text, int32_t width, int32_t comp,
          std::string_view unit) {
  status::raise(code);
  const CPTEL_T* c = cx.component(comp);
  // The unit is named by the caller: many of these failures pass component 1 only to fill
  // the place, and the component records have no names while the network is being built.
  interface::WRITE_MESSAGE(severity, text, width, cx.glb, c != nullptr ? c->CTYPE.view() : std::string_view("     "),
                           comp, unit);
  cx.stop = true;
}

std::string table_file_list(std::string_view base, bool three_phase) {
  std::string list;
  if (three_phase) {
    // The reader splits the list at its comma: the names carry no blanks.
    std::string packed;
    for (char c : base)
      if (c != ' ') packed.push_back(c);
    list = packed + ".TAB," + packed + ".TWB";
  } else {
    list = std::string(base) + ".TAB";
  }
  list.resize(60, ' ');
  return list;
}

void CDSINP(HOST_OPTIONS_T& opts, GLB_T& glb, GEN_T& gen, TAB_T& tab, CPT_T& cpt, void* array, PropertySetup& props,
            const BuildHooks& hooks) {
  BuildContext cx(opts, glb, gen, tab, cpt, array, props, hooks);
  if (settings_steps(cx)) {
    HANDLER_SETUP(cx);
    if (!cx.stop) build_network(cx);
  }
  // Release of the work storage at every return.
  cx.PPLncells.deallocate();
}

}  // namespace vtd::coupling
