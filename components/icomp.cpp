#include "components/icomp.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "components/pipe_init.h"
#include "ppl.h"
#include "base/messages.h"
#include "status.h"

namespace vtd::components {

namespace {

using interface::SEVERITY_FATAL;
using interface::WRITE_MESSAGE;

constexpr int32_t JUNCTION_COUNT = 64;
constexpr int32_t INCONSISTENT_JUNCTIONS = 65;
constexpr int32_t JUNCTION_NUMBERS_WRONG = 66;
constexpr int32_t UNRECOGNISED_COMPONENT = 14;
/// Written into GLB before each component is handed on.
constexpr int32_t ICOMP_ROUTINE = 23;

/// Stores code (first error wins) and reports it naming component index k, or no
/// component when k is not one of the network's components.
void report(InitContext& cx, int32_t code, std::string_view text, int32_t width, int32_t k) {
  status::raise(code);
  const bool named = k >= 1 && k <= cx.GLB.NCOMP && k <= cx.CPT.CPTEL.size();
  WRITE_MESSAGE(SEVERITY_FATAL, text, width, cx.GLB, named ? cx.CPT.CPTEL(k).CTYPE.view() : "     ",
                named ? cx.CPT.CPTEL(k).NUMCMP : 0);
}

void count_error(InitContext& cx) { report(cx, JUNCTION_COUNT, " *ICOMP*JUNCTION COUNT ERROR", 3, 1); }

bool is_pipe_like(const CPTEL_T& comp) noexcept {
  return is_type(comp, "PIPE ") || is_type(comp, "TEE  ") || is_type(comp, "VALVE") || is_type(comp, "SEPAR");
}

/// The per-system words, the order and the GEN.IOU columns must fit their arrays: every
/// position, component number and column that the passes reach lies inside them.
bool systems_fit(InitContext& cx) {
  const GLB_T& glb = cx.GLB;
  const GEN_T& gen = cx.GEN;
  const int32_t nsys = glb.NSYS;
  if (glb.NCOMP < 0 || glb.NCOMP > cx.CPT.CPTEL.size()) return false;
  if (nsys <= 0) return true;
  if (gen.SYSFIRST.size() < nsys + 1 || gen.SYSIOU.size() < nsys + 1 || gen.SYSNJ.size() < nsys) return false;
  const int32_t ncomp = std::min(glb.NCOMP, gen.ORDER.size());
  for (int32_t s = 1; s <= nsys; ++s) {
    const int32_t first = gen.SYSFIRST(s), next = gen.SYSFIRST(s + 1);
    const int32_t col0 = gen.SYSIOU(s), col_end = gen.SYSIOU(s + 1);
    if (first < 1 || next < first || next > ncomp + 1) return false;
    if (col0 < 1 || col_end < col0 || col_end > gen.IOU.cols() + 1) return false;
    for (int32_t p = first; p < next; ++p) {
      const int32_t n = gen.ORDER(p);
      if (n < 1 || n > glb.NCOMP) return false;
      // A pipe-like component's column must be one of its system's.
      if (is_pipe_like(cx.CPT.CPTEL(n)) && col0 + (p - first) >= col_end) return false;
    }
  }
  return true;
}

/// The arrays the junction checks write must hold NJUN junctions.
bool junction_arrays_fit(const InitContext& cx) {
  const GEN_T& gen = cx.GEN;
  const int32_t njun = cx.GLB.NJUN;
  return njun >= 0 && gen.JUN.rows() == 4 && gen.JUN.cols() >= 2 * njun && gen.JSEQ.size() >= njun &&
         gen.VSI.size() >= njun && gen.BD.rows() == END_STATE_ROWS && gen.BD.cols() >= njun;
}

/// Checks 64, 65 and 66, then the junction list and the orientation signs.
bool junction_checks(InitContext& cx) {
  GEN_T& gen = cx.GEN;
  const int32_t njun = cx.GLB.NJUN;
  const int32_t rows = 2 * njun;
  if (rows != cx.NJUNROW - 1 || !junction_arrays_fit(cx) || !systems_fit(cx)) {
    count_error(cx);
    return false;
  }
  for (int32_t k = 1; k <= rows; ++k) {
    int32_t count = 0;
    bool same_component = false;
    for (int32_t j = 1; j <= rows; ++j) {
      if (gen.JUN(1, j) != gen.JUN(1, k)) continue;
      ++count;
      if (j != k && gen.JUN(2, j) == gen.JUN(2, k)) same_component = true;
    }
    // A junction must join two different components: both ends of one component at one
    // junction leave the initialisers no neighbour to look for.
    if (count != 2 || same_component) {
      report(cx, INCONSISTENT_JUNCTIONS, " *ICOMP*INCONSISTENT JUNCTION NUMBERS", 4, cx.CPT.CURRENT);
      return false;
    }
  }
  if (njun == 0) {
    report(cx, JUNCTION_NUMBERS_WRONG, " *ICOMP*JUNCTION NUMBERS WRONG", 3, cx.CPT.CURRENT);
    return false;
  }
  int32_t listed = 0;
  for (int32_t k = 1; k <= rows; ++k) {
    const int32_t number = gen.JUN(1, k);
    bool seen = false;
    for (int32_t i = 1; i <= std::min(listed, njun) && !seen; ++i) seen = gen.JSEQ(i) == number;
    if (seen) continue;
    ++listed;
    if (listed <= njun) gen.JSEQ(listed) = number;
  }
  if (listed != njun) {
    report(cx, JUNCTION_NUMBERS_WRONG, " *ICOMP*JUNCTION NUMBERS WRONG", 3, cx.CPT.CURRENT);
    return false;
  }
  // A junction's column in GEN.BD is its rank among the junction numbers, not the place
  // where the table first lists one of its ends: a network built again (a new window) may
  // list the same junctions in another order, and the components that keep their columns
  // from before would then read and write the end states of other junctions (a boundary
  // publishing its fluid into the record a pipe takes its inflow from).
  std::sort(gen.JSEQ.data(), gen.JSEQ.data() + njun);
  for (int32_t k = 1; k <= njun; ++k) {
    int32_t ends = 0;
    for (int32_t j = 1; j <= rows; ++j)
      if (gen.JUN(1, j) == gen.JSEQ(k)) ends += gen.JUN(4, j);
    gen.VSI(k) = ends == 1 ? 1.0 : -1.0;
  }
  return true;
}

/// Hands the current component to the initialiser of its type.
void dispatch(InitContext& cx, int32_t col) {
  CPTEL_T& comp = cx.current();
  const bool built_now = !cx.INPUT_DONE_AT_SETUP;
  auto iou = [&cx, col]() { return Fspan<int32_t>(cx.GEN.IOU.column(col), 3); };
  if (is_type(comp, "PIPE ")) {
    if (built_now) INIT_PIPE(cx, iou());
  } else if (is_type(comp, "FILL ")) {
    cx.INITIALISERS.IFILL(cx);
  } else if (is_type(comp, "BREAK")) {
    cx.INITIALISERS.IBRK(cx);
  } else if (is_type(comp, "TEE  ")) {
    if (built_now) cx.INITIALISERS.INIT_TEE(cx, iou());
  } else if (is_type(comp, "VALVE")) {
    if (built_now) cx.INITIALISERS.IVLVE(cx, iou());
  } else if (is_type(comp, "SEPAR")) {
    if (built_now) cx.INITIALISERS.INIT_SEPAR(cx, iou());
  } else {
    report(cx, UNRECOGNISED_COMPONENT, " *ICOMP*UNRECOGNIZED COMPONENT", 3, cx.CPT.CURRENT);
  }
}

/// One pass over system s. False when a component stopped the initialisation.
bool visit_system(InitContext& cx, int32_t s) {
  GEN_T& gen = cx.GEN;
  cx.CURCOMP.ISYS() = s;
  int32_t col = gen.SYSIOU(s) - 1;
  for (int32_t p = gen.SYSFIRST(s); p <= gen.SYSFIRST(s + 1) - 1; ++p) {
    col += 1;
    cx.POSITION = p;
    cx.CPT.CURRENT = gen.ORDER(p);
    cx.GLB.ROUTINE_CODE = ICOMP_ROUTINE;
    dispatch(cx, col);
    if (status::failed()) return false;
  }
  return true;
}

}  // namespace

void JUNCTION_RENUMBER(GEN_T& gen, int32_t s) {
  const int32_t first = gen.SYSIOU(s), last = gen.SYSIOU(s + 1) - 1;
  std::vector<int32_t> list;
  for (int32_t col = first; col <= last; ++col)
    for (int32_t row = 1; row <= 2; ++row) {
      const int32_t v = gen.IOU(row, col);
      if (v != 0 && std::find(list.begin(), list.end(), v) == list.end()) list.push_back(v);
    }
  gen.SYSNJ(s) = static_cast<int32_t>(list.size());
  for (int32_t col = first; col <= last; ++col)
    for (int32_t row = 1; row <= 3; ++row) {
      int32_t& v = gen.IOU(row, col);
      int32_t index = 0;
      if (v != 0) {
        int32_t position = 0;
        for (const int32_t x : list) {
          ++position;
          if (x == v) {
            index = position;
            break;
          }
        }
      }
      v = index;
    }
}

void ICOMP(InitContext& cx) {
  GLB_T& glb = cx.GLB;
  const bool fresh_start = glb.RESTART_COUNT == 0;
  if (fresh_start) {
    if (!junction_checks(cx)) return;
  } else if (!systems_fit(cx)) {
    count_error(cx);
    return;
  }
  for (const Pass pass : {Pass::FIRST, Pass::SECOND}) {
    cx.PASS = pass;
    int32_t equations = 0;
    for (int32_t s = 1; s <= glb.NSYS; ++s) {
      if (!visit_system(cx, s)) return;
      if (pass != Pass::FIRST || !fresh_start) continue;
      JUNCTION_RENUMBER(cx.GEN, s);
      // Every system's junction equations share the junction-system arrays of NUNK rows.
      equations += cx.GEN.SYSNJ(s);
      if (equations > glb.NUNK) {
        count_error(cx);
        return;
      }
    }
  }
}

void ICOMP_HOST(HOST_OPTIONS_T& options, CURCOMP_T& CURCOMP, GLB_T& GLB, GEN_T& GEN, TAB_T& TAB, CPT_T& CPT,
                bool input_done_at_setup, CellProperties& props, ComponentInitialisers& initialisers) {
  InitContext cx{options.NJUNROW, CURCOMP, GLB, GEN, TAB, CPT, props, initialisers};
  cx.INPUT_DONE_AT_SETUP = input_done_at_setup;
  cx.PHASE_CHANGE = options.PHASE_CHANGE;
  if (GLB.PPL_ARRAY.associated()) PPLGETADDRESSIPPPFLASH(GLB.PPL_ARRAY.element(1), &cx.HOST_FLASH_ADDRESS);
  if (cx.HOST_FLASH_ADDRESS != 0) {
    // The host's flash procedure hands no properties back: every cell would keep whatever
    // it holds, and zero densities would be divided by.
    status::raise(status::MODEL_DEFINITION);
    WRITE_MESSAGE(SEVERITY_FATAL, " *ICOMP*HOST FLASH PROCEDURE NOT SUPPORTED", 5, GLB, "     ", 0);
    return;
  }
  ICOMP(cx);
}

}  // namespace vtd::components
