// Signal variables: measured quantities of the network kept in the control storage.
//
// A signal variable holds a previous and a current value. Problem-time variables follow
// the clock; component-bound ones read a cell or face quantity of their component, at
// one location, as a difference of two locations, or as a statistic over a range of
// cells (volume-weighted mean, minimum, maximum), or the collapsed liquid length of a
// range. A frozen variable (negative identifier) holds its value.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>

#include "base/control_storage.h"
#include "base/messages.h"
#include "interface/plant_control.h"
#include "status.h"

namespace vtd::interface {

namespace detail {

/// Stores code (first error wins) and writes the fatal message naming the current component.
void control_error(RunCall& call, int32_t code, std::string_view text) {
  status::raise(code);
  const CPT_T& cpt = call.rec.CPT;
  const bool has = cpt.CPTEL.allocated() && cpt.CURRENT >= 1 && cpt.CURRENT <= cpt.CPTEL.size();
  WRITE_MESSAGE(SEVERITY_FATAL, text, 3, call.glb(), has ? cpt.CPTEL(cpt.CURRENT).CTYPE.view() : std::string_view("     "),
                has ? cpt.CPTEL(cpt.CURRENT).NUMCMP : 0);
}

}  // namespace detail

namespace {

using cntl::whole;

/// Type magnitudes of the component-bound signal variables.
namespace sv_type {
inline constexpr int32_t PROBLEM_TIME = 0;
inline constexpr int32_t LAST_KEPT = 17;          // 1..17: computed elsewhere
inline constexpr int32_t COMPONENT_BOUND = 18;    // 18, 19: value kept
inline constexpr int32_t COLLAPSED_LIQUID = 20;
inline constexpr int32_t PRESSURE = 21;
inline constexpr int32_t GAS_TEMPERATURE = 22;
inline constexpr int32_t LIQUID_TEMPERATURE = 23;
inline constexpr int32_t WALL_TEMPERATURE = 24;
inline constexpr int32_t NOT_IMPLEMENTED_1 = 25;
inline constexpr int32_t NOT_IMPLEMENTED_2 = 26;
inline constexpr int32_t VOID_FRACTION = 27;
inline constexpr int32_t GAS_MASS_FLOW_FIRST = 28;
inline constexpr int32_t LIQUID_MASS_FLOW_FIRST = 31;
inline constexpr int32_t LIQUID_MASS_FLOW_LAST = 33;
inline constexpr int32_t LIQUID_VELOCITY_FIRST = 37;
inline constexpr int32_t LIQUID_VELOCITY_LAST = 39;
}  // namespace sv_type
static_assert(sv_type::GAS_MASS_FLOW_FIRST == sv_type::VOID_FRACTION + 1, "the mass flows follow the cell quantities");

constexpr double STAT_BOUND = 1.0e20;  // the minimum is at most, the maximum at least, this far out

/// One signal variable's words and where its range lies.
struct Range {
  int32_t type;        ///< signed type code
  double loc1_word;    ///< the stored locations, unclamped
  double loc2_word;
  int32_t l1;          ///< the clamped locations
  int32_t l2;
};

/// The range statistic of a quantity x(i) with weights w(i), written as the current value.
template <class X, class W>
void SV_RANGE_STAT(Range r, int32_t sv, X x, W w, Farr<double, CNTL_WORDS>& cntl) {
  double& current = cntl(sv + cntl::sv_word::CURRENT - 1);
  if (r.type < sv_type::COLLAPSED_LIQUID) {  // the difference of two locations
    current = x(r.l1) - x(r.l2);
    return;
  }
  const double p = r.loc1_word * r.loc2_word;
  if (p == 0.0) {
    current = x(std::max(r.l1, r.l2));
    return;
  }
  if (r.l1 > r.l2) std::swap(r.l1, r.l2);
  if (p < 0.0) {
    double sum = 0.0;
    double weight = 0.0;
    for (int32_t i = r.l1; i <= r.l2; ++i) {
      sum += x(i) * w(i);
      weight += w(i);
    }
    if (weight > 0.0) current = sum / weight;  // a range without volume keeps the value
    return;
  }
  if (r.loc1_word < 0.0) {
    double v = STAT_BOUND;
    for (int32_t i = r.l1; i <= r.l2; ++i) v = std::fmin(v, x(i));
    current = v;
  } else {
    double v = -STAT_BOUND;
    for (int32_t i = r.l1; i <= r.l2; ++i) v = std::fmax(v, x(i));
    current = v;
  }
}

int32_t clamp_location(double word, int32_t last) noexcept {
  return std::clamp(std::abs(whole(word)), 1, std::max(last, 1));
}

/// Collapsed liquid length [m] from cell a towards cell b: the liquid of the range
/// poured into the pipe from a. Cells without volume hold no liquid and are passed over.
double collapsed_liquid_length(const CPTEL_T& comp, int32_t a, int32_t b) {
  const int32_t step = b < a ? -1 : 1;
  double liquid = 0.0;
  for (int32_t k = a;; k += step) {
    const CPTCELL_T& cell = comp.CELLS(k);
    liquid += (1.0 - cell.ALP(2)) * std::fabs(cell.VOL);
    if (k == b) break;
  }
  double length = 0.0;
  for (int32_t k = a;; k += step) {
    const CPTCELL_T& cell = comp.CELLS(k);
    const double vol = std::fabs(cell.VOL);
    if (vol > 0.0) {
      if (liquid <= vol) return length + liquid * cell.DX / vol;
      liquid -= vol;
      length += cell.DX;
    }
    if (k == b) break;
  }
  return length;  // the whole range is full (rounding) or has no volume
}

/// Computes the current value of one component-bound signal variable of type magnitude
/// 20 and above (25 and 26 excluded).
void component_value(const CPTEL_T& comp, int32_t sv, int32_t type, Farr<double, CNTL_WORDS>& cntl) {
  const int32_t n = comp.NCELL;
  if (n < 1 || comp.CELLS.size() < n || comp.FACES.size() < n + 1) return;  // no cells to read
  const int32_t mag = std::abs(type);
  const double w1 = cntl(sv + cntl::sv_word::LOCATION1 - 1);
  const double w2 = cntl(sv + cntl::sv_word::LOCATION2 - 1);
  double& current = cntl(sv + cntl::sv_word::CURRENT - 1);
  auto cell_volume = [&](int32_t i) { return std::fabs(comp.CELLS(i).VOL); };

  if (mag == sv_type::COLLAPSED_LIQUID) {
    const bool whole_component = w1 * w2 == 0.0;
    current = collapsed_liquid_length(comp, whole_component ? 1 : clamp_location(w1, n),
                                      whole_component ? n : clamp_location(w2, n));
    return;
  }
  if (mag <= sv_type::VOID_FRACTION) {
    // The wall temperatures are the wall-node row of the first cell: a location is a node.
    const int32_t last = mag == sv_type::WALL_TEMPERATURE ? std::min(n, WALL_NODES) : n;
    const Range r{type, w1, w2, clamp_location(w1, last), clamp_location(w2, last)};
    auto x = [&](int32_t i) {
      const CPTCELL_T& c = comp.CELLS(i);
      switch (mag) {
        case sv_type::PRESSURE: return c.P(2);
        case sv_type::GAS_TEMPERATURE: return c.TV(2);
        case sv_type::LIQUID_TEMPERATURE: return c.TL(2);
        case sv_type::WALL_TEMPERATURE: return comp.CELLS(1).TWN(i);
        default: return c.ALP(2);
      }
    };
    SV_RANGE_STAT(r, sv, x, cell_volume, cntl);
    return;
  }
  if (mag <= sv_type::LIQUID_MASS_FLOW_LAST) {
    // Face mass flows, each phase carried from its donor cell. The last face has no cell
    // of its own: it takes the last cell's volume as its weight.
    const bool gas = mag < sv_type::LIQUID_MASS_FLOW_FIRST;
    const double w2_or_1 = whole(w2) == 0 ? w1 : w2;
    const Range r{type, w1, w2, clamp_location(w1, n + 1), clamp_location(w2_or_1, n + 1)};
    auto x = [&](int32_t k) {
      const CPTFACE_T& f = comp.FACES(k);
      const double v = gas ? f.VV(2) : f.VL(2);
      const int32_t d = (v >= 0.0 || k == n + 1) ? std::max(k - 1, 1) : k;
      const CPTCELL_T& c = comp.CELLS(d);
      return gas ? v * f.FA * c.ALP(2) * c.ROV(2) : v * f.FA * (1.0 - c.ALP(2)) * c.ROL(2);
    };
    auto face_weight = [&](int32_t k) { return cell_volume(std::min(k, n)); };
    SV_RANGE_STAT(r, sv, x, face_weight, cntl);
    return;
  }
  const bool liquid = mag >= sv_type::LIQUID_VELOCITY_FIRST && mag <= sv_type::LIQUID_VELOCITY_LAST;
  const Range r{type, w1, w2, clamp_location(w1, n), clamp_location(w2, n)};
  auto x = [&](int32_t k) { return liquid ? comp.FACES(k).VL(2) : comp.FACES(k).VV(2); };
  SV_RANGE_STAT(r, sv, x, cell_volume, cntl);
}

/// First word of signal-variable slot i.
int32_t sv_first(int32_t i) noexcept { return cntl::HEADER_WORDS + 1 + cntl::SIGNAL_VAR_WORDS * (i - 1); }

/// Time shift of every signal variable up to the first empty slot.
void time_shift(GEN_T& gen, const GLB_T& glb) {
  auto& c = gen.CNTL;
  const int32_t nsv = cntl::header(gen).NSV;
  const double t = std::max(glb.TIMET, 0.0);
  for (int32_t i = 1; i <= nsv; ++i) {
    const int32_t sv = sv_first(i);
    const int32_t id = whole(c(sv));
    if (id == 0) break;
    const int32_t type = whole(c(sv + cntl::sv_word::TYPE - 1));
    double& previous = c(sv + cntl::sv_word::PREVIOUS - 1);
    double& current = c(sv + cntl::sv_word::CURRENT - 1);
    if (glb.NSTEP != 0) {
      if (type >= sv_type::PROBLEM_TIME && type <= sv_type::LAST_KEPT) {
        previous = current;
        if (type == sv_type::PROBLEM_TIME) current = t;
      }
      if (id < 0) std::swap(previous, current);  // frozen: the current value is held
    } else {
      if (type == sv_type::PROBLEM_TIME) current = t;
      previous = current;
    }
  }
}

}  // namespace

void SVSET1(RunCall& call, const CPTEL_T& comp, int32_t& skip) {
  skip = -1;
  GEN_T& gen = call.gen();
  const int32_t nsv = cntl::header(gen).NSV;
  auto& c = gen.CNTL;
  for (int32_t i = 1; i <= nsv; ++i) {
    const int32_t sv = sv_first(i);
    const int32_t id = whole(c(sv));
    if (id == 0) break;
    const int32_t type = whole(c(sv + cntl::sv_word::TYPE - 1));
    const int32_t mag = std::abs(type);
    if (mag < sv_type::COMPONENT_BOUND || whole(c(sv + cntl::sv_word::COMPONENT - 1)) != comp.NUMCMP) continue;
    c(sv + cntl::sv_word::PREVIOUS - 1) = c(sv + cntl::sv_word::CURRENT - 1);
    skip = 1;
    if (id < 0 || mag < sv_type::COLLAPSED_LIQUID) continue;  // frozen, or kept (18, 19)
    if (mag == sv_type::NOT_IMPLEMENTED_1 || mag == sv_type::NOT_IMPLEMENTED_2) {
      detail::control_error(call, SIGNAL_VARIABLE_ERROR, "*SVSET1* CODE IMPLEMENTATION INCOMPLETE");
      return;
    }
    component_value(comp, sv, type, c);
  }
}

void SVSET(RunCall& call) {
  GLB_T& glb = call.glb();
  GEN_T& gen = call.gen();
  if (glb.attempt_mode() == AttemptMode::REPEAT) return;  // the repeat of a failed attempt
  if (const std::string fault = cntl::validate(gen, cntl::Reader::SIGNAL_VARIABLES); !fault.empty()) {
    detail::control_error(call, SIGNAL_VARIABLE_ERROR, "*SVSET* CONTROL STORAGE: " + fault);
    return;
  }
  if (cntl::header(gen).NSV < 1) return;

  CPT_T& cpt = call.rec.CPT;
  // The component positions of every network; the range is cut to the components that exist
  // (none before the network builder has sized the per-system words).
  int32_t first = 1, last = 0;
  if (gen.SYSFIRST.size() >= 1) {
    const int32_t last_system = std::clamp(glb.NSYS + 1, 1, gen.SYSFIRST.size());
    first = std::max(gen.SYSFIRST(1), 1);
    last = std::min(gen.SYSFIRST(last_system) - 1, cpt.CPTEL.allocated() ? cpt.CPTEL.size() : 0);
  }
  for (int32_t i = first; i <= last; ++i) {
    cpt.CURRENT = i;
    int32_t beyond_list = 0;
    int32_t& skip = i <= SKIP_LIST_ENTRIES ? call.CALL_WORK_AREA(i) : beyond_list;
    if (skip < 0) continue;
    SVSET1(call, cpt.CPTEL(i), skip);
    if (status::failed()) return;
  }
  time_shift(gen, glb);
}

}  // namespace vtd::interface
