// The parts of CDSINP that build no component: the property source (handler library or
// property tables) and the ordering walk that puts the components of the network into
// solution order, with the end of a first call.
#include <algorithm>
#include <string_view>

#include "coupling/build_context.h"
#include "coupling/host_access.h"
#include "base/messages.h"
#include "base/utilities.h"
#include "keyword/dictionary.h"
#include "keyword/store.h"
#include "status.h"

namespace vtd::coupling {

using interface::SEVERITY_FATAL;
using interface::SEVERITY_WARNING;

void HANDLER_SETUP(BuildContext& cx) {
  GLB_T& g = cx.glb;
  if (g.NSTREAM < 1) return;
  if (g.INPUT_DONE == 0) {
    MODEL_SETTINGS& s = *cx.settings;
    const int32_t nc = std::max(0, g.NFLUIDCOMP);
    // The component identifiers and molar masses of the handler; an array that cannot be
    // had gets nothing copied, and the build fails at its end.
    if (cx.fails("ids") || g.IDARRAY.allocate(nc) != 0) cx.status = 1;
    else MODEL_GET_INT_ARRAY(s, g.NFLUIDCOMP, g.IDARRAY.data());
    if (cx.fails("ids") || g.MWARRAY.allocate(nc) != 0) cx.status = 1;
    else MODEL_GET_REAL_ARRAY(s, g.NFLUIDCOMP, g.MWARRAY.data());
    MODEL_FREE_INT_ARRAY(s);
    MODEL_FREE_REAL_ARRAY(s);

    if (const int32_t code = cx.props.load_handler(); code != 0) {
      fail(cx, code, SEVERITY_WARNING, "QMX HANDLER LOAD ERROR", 4, 1);
      return;
    }
    PropertySetup& h = cx.props;
    h.GXR_CONSTRUCTOR(PPLGETNETWORKIDASINTEGER(cx.array));
    h.GXR_SETNUMBEROFCOMPONENTS(g.NFLUIDCOMP);
    int64_t criterion = 0;
    MODEL_GET_PTR1(s, criterion);
    h.GXR_SETTEMPERATURECONTROLCRITERIA(criterion, 0.001, 2);
    MODEL_GET_PTR2(s, criterion);
    h.GXR_SETPRESSURECONTROLCRITERIA(criterion, 0.001, 2);
    MODEL_GET_PTR3(s, criterion);
    h.GXR_SETCOMPOSITIONCONTROLCRITERIA(criterion, 0.0001, 2);
    h.GXR_SETNUMBEROFCOMPONENTS(g.NFLUIDCOMP);
    h.GXR_SETCALCULATEDPHASES(g.NPHASE);
  }
  cx.props.GXR_RESETERRORMESSAGE();
}

void PROPERTY_TABLES(BuildContext& cx) {
  if (cx.glb.NSTREAM != 0 || cx.HOST_FLASH_ADDRESS != 0) return;
  keyword::reset_next_free();
  keyword::EKM_DICTIONARY();
  PropertyTableArgs args{cx.glb, cx.gen, cx.tab, cx.cpt, cx.HOST_LOG_ADDRESS, cx.TABNAME};
  // A table that could not be read fails the build at its end (the run has no properties).
  if (const int32_t s = cx.props.read_tables(args); s != 0) cx.status = s;
  cx.props.fill_holes(args);
}

namespace {

/// The walk's queue of (component, junction) entries still to follow.
struct Queue {
  Fvec<int32_t> comp, junction;
  int32_t length = 0;
  bool push(int32_t c, int32_t j) {
    if (length >= comp.size()) return false;
    ++length;
    comp(length) = c;
    junction(length) = j;
    return true;
  }
  void pop(int32_t& c, int32_t& j) {
    c = comp(1);
    j = junction(1);
    for (int32_t i = 1; i < length; ++i) {
      comp(i) = comp(i + 1);
      junction(i) = junction(i + 1);
    }
    --length;
  }
};

/// The walk over the junction table. Returns 0, or the error that ended it.
int32_t walk(BuildContext& cx, int32_t& nonboundary, int32_t& boundary) {
  GEN_T& gen = cx.gen;
  const int32_t rows = std::min(2 * cx.glb.NJUN, cx.row - 1);
  auto jun = [&](int32_t r) { return gen.JUN(1, r); };
  auto cmp = [&](int32_t r) { return gen.JUN(2, r); };
  auto code = [&](int32_t r) { return gen.JUN(3, r); };

  Queue q;
  if (q.comp.allocate(std::max(1, cx.glb.NJUN)) != 0 || q.junction.allocate(std::max(1, cx.glb.NJUN)) != 0)
    return status::COMPONENT_COUNT;
  if (rows < 1 || gen.IJVS.size() < 1) return 59;

  int32_t r0 = 1;
  for (int32_t r = 1; r <= rows; ++r)
    if (code(r) == interface::type_code::FILL) {
      r0 = r;
      break;
    }
  gen.IJVS(1) = jun(r0);
  q.push(cmp(r0), jun(r0));

  const int32_t s = 1;
  int32_t j = gen.IJVS(s);
  gen.IJVS(s) = 0;
  int32_t c0 = -1;
  int32_t filled = gen.SYSFIRST(s) - 1;  // last position of GEN.ORDER filled
  nonboundary = boundary = 0;
  for (int32_t steps = 0;; ++steps) {
    // Every row is entered at most once from each side; more steps mean a fault.
    if (steps > 4 * rows + 4) return 59;
    // The walk begins at the start row itself. Searching its junction instead would find
    // the neighbour's row first whenever that row was written earlier (an inlet on the far
    // end of a valve or swage listed after its pipe); the queued entry then leaves the inlet
    // from its own side only, and the inlet would never enter the order.
    int32_t k = steps == 0 ? r0 : 0;
    for (int32_t r = 1; r <= rows && k == 0; ++r)
      if (jun(r) == j && cmp(r) != c0) k = r;
    if (k == 0) return 59;
    bool follow = false;
    if (code(k) == interface::type_code::BREAK || code(k) == interface::type_code::FILL) {
      if (boundary + 1 > gen.IJN.size()) return status::COMPONENT_COUNT;
      gen.IJN(++boundary) = cmp(k);
    } else {
      const int32_t c = cmp(k);
      const bool seen = std::find(gen.ORDER.begin() + (gen.SYSFIRST(s) - 1), gen.ORDER.begin() + filled, c) !=
                        gen.ORDER.begin() + filled;
      if (!seen) {
        if (filled + 1 > gen.ORDER.size()) return status::COMPONENT_COUNT;
        gen.ORDER(++filled) = c;
        ++nonboundary;
        auto same = [&](int32_t r) { return r >= 1 && r <= rows && cmp(r) == c; };
        int32_t next = 0;
        if (code(k) == interface::type_code::PIPE) {
          next = k == 1 ? 2 : same(k - 1) ? k - 1 : k + 1;
        } else {
          // Tees and separators (three consecutive rows: left, right, side): continue
          // along one of the other two ends and queue the third.
          int32_t queued = 0;
          if (!same(k - 1)) next = k + 1, queued = k + 2;       // entered at the left row
          else if (!same(k - 2)) next = k - 1, queued = k + 1;  // the right row
          else next = k - 2, queued = k - 1;                    // the side row
          if (!same(queued) || !q.push(cmp(queued), jun(queued))) return 59;
        }
        if (!same(next)) return 59;
        j = jun(next);
        c0 = c;
        follow = true;
      }
    }
    if (follow) continue;
    if (q.length == 0) break;
    q.pop(c0, j);
  }
  // The boundaries reached close the system's range of GEN.ORDER.
  for (int32_t i = 1; i <= boundary; ++i) {
    if (filled + 1 > gen.ORDER.size()) return status::COMPONENT_COUNT;
    gen.ORDER(++filled) = gen.IJN(i);
  }
  return 0;
}

}  // namespace

void ORDER_NETWORK(BuildContext& cx) {
  GEN_T& gen = cx.gen;
  GLB_T& g = cx.glb;
  gen.IJN.fill(0);
  gen.IVCON.fill(0);
  // The walk makes one system: its per-system words are NSYS + 1 and NSYS long.
  g.NSYS = 1;
  int32_t code = 0;
  if (gen.SYSIOU.allocate(2) != 0 || gen.SYSFIRST.allocate(2) != 0 || gen.SYSNJ.allocate(1) != 0) code = 98;
  for (int32_t s = 1; s <= 2; ++s) gen.SYSVCON(s) = gen.SYSNNB(s) = 0;
  gen.SYSIOU.fill(0);
  gen.SYSFIRST.fill(0);
  gen.SYSNJ.fill(0);
  int32_t nonboundary = 0, boundary = 0;
  if (code == 0) {
    gen.SYSVCON(1) = gen.SYSIOU(1) = gen.SYSFIRST(1) = 1;
    code = walk(cx, nonboundary, boundary);
  }
  if (code == 0) {
    gen.SYSNNB(1) = gen.SYSNNB(2) = nonboundary;
    gen.SYSFIRST(2) = gen.SYSFIRST(1) + nonboundary + boundary;
    gen.SYSIOU(2) = gen.SYSIOU(1) + nonboundary;
    gen.SYSVCON(2) = 1;
    // Only one system is walked: a component it never reached has no place in the solution,
    // and a boundary it never reached would feed or drain nothing while the run goes on.
    int32_t components = 0, boundaries = 0;
    for (const CPTEL_T& c : cx.cpt.CPTEL) {
      const int32_t t = interface::COMPONENT_TYPE_CODE(c.CTYPE.view());
      const bool boundary_type = t == interface::type_code::FILL || t == interface::type_code::BREAK;
      (boundary_type ? boundaries : components) += 1;
    }
    if (components != nonboundary || boundaries != boundary) code = 59;
  }
  if (code == 59) fail(cx, 59, SEVERITY_WARNING, "NETWORK CONNECTIVITY IS INCORRECT", 4, 1);
  else if (code != 0) fail(cx, code, SEVERITY_WARNING, "COMPONENT COUNT ERROR", 4, 1);

  // End of a first call, also after a failed walk.
  if (cx.status != 0) {
    status::raise(63);
    interface::WRITE_MESSAGE(SEVERITY_FATAL, "*INPUT* FATAL INPUT ERROR(S)", 3, g,
                             cx.component(cx.n) != nullptr ? cx.component(cx.n)->CTYPE.view() : "     ", cx.n);
  }
  cx.opts.NJUNROW = cx.row;
  g.INPUT_DONE = 1;
}

}  // namespace vtd::coupling
