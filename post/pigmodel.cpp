// Pig model. Positions are metres along a component in the pig's frame: the pig's own
// component starts at 0, and SLUG_OFFSET is where the component holding the slug front
// (SLUG_COMP) starts. Inside the slug the liquid holdup is 0.95, a cell the slug fills
// keeps a void of 0.05, and the slug front stays at least 0.01 m ahead of the pig.
#include "post/pigmodel.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/messages.h"
#include "end_state.h"
#include "status.h"

namespace vtd::post {

namespace {

constexpr double SLUG_HOLDUP = 0.95;
constexpr double SLUG_VOID = 0.05;
constexpr double LEAST_GAP = 0.01;  // m

bool is_type(const CPTEL_T& c, std::string_view t) { return c.CTYPE.view() == t; }
bool tee_like(const CPTEL_T& c) { return is_type(c, "TEE  ") || is_type(c, "SEPAR"); }
bool boundary(const CPTEL_T& c) { return is_type(c, "FILL ") || is_type(c, "BREAK"); }

/// Cells a pig or slug passes in a component: its cell records, one for a TEE or SEPAR.
int32_t cell_count(const CPTEL_T& c) {
  const int32_t n = tee_like(c) ? 1 : c.NCELLA;
  return std::clamp(n, 0, std::min(c.CELLS.size(), c.FACES.size() - 1));
}

/// Writes a void fraction: a holdup outside [0, 1] would make negative phase masses, and a
/// non-finite value never enters the state.
void set_alpn(CPTCELL_T& cell, double alp) {
  if (std::isfinite(alp)) cell.ALP(2) = std::clamp(alp, 0.0, 1.0);
}
void set_vln(CPTFACE_T& face, double v) {
  if (std::isfinite(v)) face.VL(2) = v;
}

/// What one pig's step hands from stage to stage.
struct PigMove {
  bool forward = false;
  int32_t cell = 0;             ///< the pig's cell: at the step start, after pig_stays at its end
  int32_t end_cell = 0;         ///< the component's last cell in the pig's direction
  double velocity = 0.0;        ///< the pig's velocity over the step
  double travel = 0.0;          ///< the distance it covers in the step
  double start = 0.0;           ///< its position at the step start
  double leak = 0.0;            ///< the holdup it leaves behind
  double front_velocity = 0.0;  ///< the slug front's velocity over its last leg
};

class PigStep {
 public:
  PigStep(int32_t n, CPTEL_T& comp, PigContext& cx) : n_(n), comp_(comp), cx_(cx), pigs_(cx.PIG_TABLE) {}

  void run(int32_t k);

 private:
  int32_t n_;
  CPTEL_T& comp_;
  PigContext& cx_;
  PIG_TABLE_T& pigs_;
  Fvec<double> xend_;  // cumulative cell ends of the current component
  Fvec<double> pdxt_;  // the same for the component pdxt_of_ was built for
  int32_t pdxt_of_ = 0;

  int32_t ncomp() const { return cx_.GLB.NCOMP; }
  int32_t current() const { return cx_.CPT.CURRENT; }
  CPTEL_T& cptel(int32_t i) { return cx_.CPT.CPTEL(i); }
  bool component_index(int32_t i) const { return i >= 0 && i <= ncomp() && i <= cx_.CPT.CPTEL.size(); }

  /// The component after ic, or 0 when there is none, it is a FILL or a BREAK.
  int32_t next_of(int32_t ic) {
    const int32_t c = PIG_NEXTCOMP(ic, cx_.GLB, cx_.CPT);
    return (c == 0 || boundary(cptel(c))) ? 0 : c;
  }

  bool refuse(int32_t k, std::string_view field) {
    status::raise(status::MODEL_DEFINITION);
    interface::WRITE_MESSAGE(interface::SEVERITY_FATAL,
                             "*PIGMODEL* PIG " + std::to_string(k) + " FIELD " + std::string(field) + " OUT OF RANGE", 4,
                             cx_.GLB, comp_.CTYPE.view(), comp_.NUMCMP);
    return false;
  }

  bool build_ends(Fvec<double>& ends, const CPTEL_T& c) {
    const int32_t nc = cell_count(c);
    if (cx_.allocate(ends, std::max(nc, 1)) != 0) {
      status::raise(status::PIG_ALLOCATION);
      return false;
    }
    double x = 0.0;
    for (int32_t i = 1; i <= nc; ++i) ends(i) = (x += c.CELLS(i).DX);
    return true;
  }
  bool build_pdxt(int32_t ic) {
    pdxt_of_ = ic;
    return build_ends(pdxt_, cptel(ic));
  }

  /// Holdup and new liquid velocity of cell/face i of component ic, when it has them.
  void read_ahead(int32_t ic, int32_t i, double& hdp, double& lvel) {
    CPTEL_T& c = cptel(ic);
    if (i < 1 || i > cell_count(c)) return;
    hdp = 1.0 - c.CELLS(i).ALP(2);
    lvel = c.FACES(i).VL(2);
  }

  /// The velocity of a slug front that leaves the liquid ahead of it at h1 moving at vl1,
  /// pushed by a pig at v leaving m behind.
  static double front_velocity(const PIG_RECORD_T& p, double v, double m) {
    const double h1 = p.CELL_1_DOWN_HDP;
    if (h1 == SLUG_HOLDUP) return v;  // the slug meets liquid like its own: it moves with the pig
    return (SLUG_HOLDUP * v - p.CELL_1_DOWN_LVEL * h1 - m * v) / (SLUG_HOLDUP - h1);
  }

  /// A BREAK after component ic takes the slug's liquid velocity on both its faces, and
  /// the end state of ic's right junction carries it.
  void slug_leaves(int32_t ic, double v) {
    CPTEL_T& c = cptel(ic);
    const int32_t col = c.JCOL(2);
    if (col >= 1 && col <= cx_.GEN.BD.cols()) cx_.GEN.BD(bd_row::VL_JUNCTION, col) = v;
    const int32_t b = PIG_NEXTCOMP(ic, cx_.GLB, cx_.CPT);
    if (b != 0 && is_type(cptel(b), "BREAK")) {
      CPTEL_T& brk = cptel(b);
      for (int32_t f = 1; f <= std::min(2, brk.FACES.size()); ++f) set_vln(brk.FACES(f), v);
    }
  }

  /// The void of the component's last cell n before the slug fills it: its void at the
  /// previous pig step and the liquid it has let out through its right face since.
  double last_cell_base(const PIG_RECORD_T& p, const CPTEL_T& c, int32_t n) const {
    const CPTCELL_T& last = c.CELLS(n);
    const double b = 1.0 - p.LAST_CELL_HDP;
    const double q = cx_.GLB.DELT_PREV * last.ARL(2) * c.FACES(n + 1).FA * c.FACES(n + 1).VL(2) /
                     (last.ROL(2) * last.VOL);
    return b + q;
  }

  /// Void of cell i holding the slug front when it is the last one the slug can fill: the
  /// base of the component's last cell n (it belongs to cell n, wherever in the component
  /// the front lies) less the slug that entered cell i.
  double last_cell_alp(const PIG_RECORD_T& p, const CPTEL_T& c, int32_t i, int32_t n, double xf, double xs,
                       double vf, double v) {
    const double base = last_cell_base(p, c, n);
    const double d = xf - xs;
    const double dx = c.CELLS(i).DX;
    if (d <= vf * cx_.GLB.DELT) return base - SLUG_HOLDUP * d / dx;
    return base - cx_.GLB.DELT * SLUG_HOLDUP * v / dx;
  }

  bool launch(int32_t k);
  bool check(int32_t k);
  /// One step of pig k; false when the call must end (the pig left, or a failure).
  bool move(int32_t k);

  // The stages of one pig's step, in order.

  /// The step starts: the slug has a component, the step-start values are kept for a
  /// repeated step, and the cell behind the pig loses the liquid that leaks past it.
  /// Returns the pig's cell.
  int32_t start_step(PIG_RECORD_T& p);
  /// The pig's velocity by its domain's model; without a model it keeps the one it had.
  static double pig_velocity(const PIG_RECORD_T& p, const PIG_RECORD_T& domain, const Fvec<CPTFACE_T>& faces,
                             int32_t cell, bool forward);
  /// A pig that passes the end of its cell (not the component's last) leaves in it the
  /// leak holdup, or what lay ahead when the pig had run into its own front; the cell's
  /// face stops.
  void leave_cell(const PIG_RECORD_T& p, const PigMove& mv);
  /// The slug front, cell by cell through SLUG_COMP and the components after it, never
  /// closer than LEAST_GAP to the pig. False when a work array cannot be had.
  bool march_front(PIG_RECORD_T& p, PigMove& mv);
  /// The front crosses into the next cell of its component: what lay one cell ahead is now
  /// at the front, and the cell after it is read (the next component's first past the last).
  void front_to_next_cell(PIG_RECORD_T& p);
  /// The front passes the last cell of its component into the next one, which starts at
  /// offset in the pig's frame: the liquid leaves at the pig's velocity v, and what lies
  /// one and two cells ahead moves on. False when a work array cannot be had.
  bool front_to_next_component(PIG_RECORD_T& p, int32_t next, double offset, double v);
  /// The pig's cell at the step end, searched from its cell in its direction; false when
  /// the pig has left the component (or passed its receiving position).
  bool pig_stays(PIG_RECORD_T& p, const PigMove& mv);
  /// The pig leaves its component for next (0: it is taken out): the cell it leaves keeps
  /// what lies behind the pig, and its positions move into the next component's frame.
  void pig_leaves(PIG_RECORD_T& p, const PigMove& mv, int32_t next);
  /// The front lies in the pig's own cell: the cell holds slug between pig and front, the
  /// leak behind the pig and what lay ahead beyond the front (the component's last cell:
  /// its base void less the slug the pig's travel pushed into it).
  void fill_front_in_pig_cell(const PIG_RECORD_T& p, const PigMove& mv);
  /// The pig's component from the pig's cell to the front's cell (or its last cell): slug
  /// ahead of the pig and the leak behind it in the pig's cell, SLUG_VOID in the cells the
  /// slug fills, slug behind the front and what lay ahead beyond it in the front's cell;
  /// a slug past the last cell carries its liquid velocity out.
  void fill_pig_to_front(const PIG_RECORD_T& p, const PigMove& mv, bool front_here);
  /// The components ahead of the pig's, up to the one holding the front, by the same rules.
  /// False when a work array cannot be had.
  bool fill_components_ahead(const PIG_RECORD_T& p, const PigMove& mv);
  /// Step end: the cell after the front shows the liquid that lay there, and the front
  /// component's last cell gives the base of the next step.
  void end_step(PIG_RECORD_T& p);
};

void PigStep::run(int32_t k) {
  if (!build_ends(xend_, comp_)) return;
  if (n_ < 1 || n_ > xend_.size()) n_ = cell_count(comp_);
  if (n_ < 1) return;

  const bool launched = pigs_.LAUNCH_EVENT != 0;
  if (launched && !launch(k)) return;

  // A step cut and repeated after the pigs moved: back to the cells and velocities of the
  // step start (positions are not restored).
  const GLB_T& glb = cx_.GLB;
  const int32_t latest = pigs_.NO_OF_LATEST_PIG;
  if (!launched && latest >= 1 && latest <= PIG_SLOTS) {
    const PIG_RECORD_T& lp = pigs_.PIG(latest);
    const bool just_entered = lp.CURRENT_PIG_CELL == 1 && lp.OLD_PIG_CELL == 0;
    if (!just_entered && glb.TIMET == pigs_.PIG_ENTRY_TIME && glb.DELT < glb.DELT_PREV && glb.DELT < glb.MAX_DT) {
      for (int32_t i = 1; i <= latest; ++i) {
        PIG_RECORD_T& p = pigs_.PIG(i);
        p.CURRENT_PIG_CELL = p.ENTRY_PIG_CELL;
        p.OLD_PIG_CELL = p.ENTRY_PIG_CELL;
        p.CURRENT_PIG_VEL = p.OLD_PIG_VEL;
      }
    }
  }

  int32_t last = 0;
  for (int32_t i = PIG_SLOTS; i >= 1 && last == 0; --i)
    if (pigs_.PIG(i).PIG_COMPONENT == current()) last = i;
  if (last == 0) return;
  int32_t first = last;
  while (first > 1 && pigs_.PIG(first - 1).PIG_COMPONENT == current()) --first;
  for (int32_t i = first; i <= last; ++i) {
    // A pig that entered this component from one updated earlier has had its step.
    if (pigs_.PIG(i).PIG_COMPONENT == 0 || cx_.pigs_moved(i)) continue;
    if (!move(i)) return;
  }
  pigs_.PIG_IN_COMP_FLAG = 1;
}

bool PigStep::launch(int32_t k) {
  if (k < 1 || k > PIG_SLOTS) return refuse(k, "NUMBER");
  PIG_RECORD_T& p = pigs_.PIG(k);
  const bool from_start = p.PIG_POSITION <= 0.0;
  const int32_t start = p.START_CELL;
  if (from_start && (start < 1 || start > n_)) return refuse(k, "START_CELL");
  pigs_.NO_OF_LATEST_PIG = k;
  p.PIG_COMPONENT = current();
  p.PIG_DOMAIN = k;
  if (from_start) {
    p.FWD_FLAG = -1;
    p.PIG_POSITION = -p.PIG_POSITION;
    p.POSN_SLUG_FRONT = -p.POSN_SLUG_FRONT;
    p.CURRENT_PIG_CELL = p.OLD_PIG_CELL = p.SLUG_FRONT_CELL = start;
    const int32_t next = next_of(current());
    if (start < n_)
      read_ahead(current(), start + 1, p.CELL_1_DOWN_HDP, p.CELL_1_DOWN_LVEL);
    else if (next != 0)
      read_ahead(next, 1, p.CELL_1_DOWN_HDP, p.CELL_1_DOWN_LVEL);
    if (start + 1 < n_)
      read_ahead(current(), start + 2, p.CELL_2_DOWN_HDP, p.CELL_2_DOWN_LVEL);
    else if (next != 0)
      read_ahead(next, 1, p.CELL_2_DOWN_HDP, p.CELL_2_DOWN_LVEL);
  }
  pigs_.LAUNCH_EVENT = 0;
  return true;
}

bool PigStep::check(int32_t k) {
  const PIG_RECORD_T& p = pigs_.PIG(k);
  if (p.PIG_DOMAIN < 1 || p.PIG_DOMAIN > PIG_SLOTS) return refuse(k, "PIG_DOMAIN");
  if (p.CURRENT_PIG_CELL < 1 || p.CURRENT_PIG_CELL > n_) return refuse(k, "CURRENT_PIG_CELL");
  if (!component_index(p.SLUG_COMP)) return refuse(k, "SLUG_COMP");
  if (!component_index(p.RECEIVE_COMPONENT)) return refuse(k, "RECEIVE_COMPONENT");
  const int32_t slug = p.SLUG_COMP == 0 ? current() : p.SLUG_COMP;
  if (p.SLUG_FRONT_CELL < 1 || p.SLUG_FRONT_CELL > cell_count(cptel(slug))) return refuse(k, "SLUG_FRONT_CELL");
  return true;
}

bool PigStep::move(int32_t k) {
  if (!check(k)) return false;
  cx_.pigs_moved(k) = true;
  PIG_RECORD_T& p = pigs_.PIG(k);
  PigMove mv;
  mv.cell = start_step(p);
  mv.forward = p.FWD_FLAG != 0;
  const PIG_RECORD_T& domain = pigs_.PIG(p.PIG_DOMAIN);
  p.CURRENT_PIG_VEL = pig_velocity(p, domain, comp_.FACES, mv.cell, mv.forward);
  mv.leak = std::min(domain.LEAK_HOLDUP, p.CELL_1_DOWN_HDP);
  mv.velocity = p.CURRENT_PIG_VEL;
  mv.travel = mv.velocity * cx_.GLB.DELT;
  mv.start = p.PIG_POSITION;
  p.PIG_POSITION += mv.travel;
  mv.end_cell = mv.forward ? n_ : 1;
  leave_cell(p, mv);

  if (!march_front(p, mv)) return false;
  // A pig that caught up with its front stops there and leaves what lay ahead behind.
  if (p.PIG_POSITION >= p.POSN_SLUG_FRONT) {
    p.PIG_POSITION = p.POSN_SLUG_FRONT;
    mv.leak = p.CELL_1_DOWN_HDP;
  }
  if (!pig_stays(p, mv)) return false;
  mv.cell = p.CURRENT_PIG_CELL;

  const bool front_here = p.SLUG_COMP == current();
  if (front_here && p.SLUG_FRONT_CELL == mv.cell)
    fill_front_in_pig_cell(p, mv);
  else
    fill_pig_to_front(p, mv, front_here);
  if (!front_here && !fill_components_ahead(p, mv)) return false;
  end_step(p);
  return true;
}

int32_t PigStep::start_step(PIG_RECORD_T& p) {
  if (p.SLUG_COMP == 0) {
    p.SLUG_COMP = current();
    p.SLUG_OFFSET = 0.0;
  }
  p.OLD_PIG_VEL = p.CURRENT_PIG_VEL;
  p.ENTRY_PIG_CELL = p.OLD_PIG_CELL;
  pigs_.PIG_ENTRY_TIME = cx_.GLB.TIMET;
  const int32_t j = p.CURRENT_PIG_CELL;
  if (j > 1) {
    CPTCELL_T& behind = comp_.CELLS(j - 1);
    set_alpn(behind, behind.ALP(2) - (1.0 - behind.ALP(2)) * comp_.FACES(j).VL(2) * cx_.GLB.DELT / behind.DX);
  }
  return j;
}

double PigStep::pig_velocity(const PIG_RECORD_T& p, const PIG_RECORD_T& domain, const Fvec<CPTFACE_T>& faces,
                             int32_t j, bool forward) {
  switch (domain.VEL_MODEL) {
    case pig_velocity_model::GAS: return faces(forward ? j : j + 1).VV(2);
    case pig_velocity_model::LIQUID_AHEAD: return p.CELL_2_DOWN_LVEL;
    case pig_velocity_model::MIXTURE_AHEAD:
      return forward ? p.CELL_1_DOWN_HDP * p.CELL_1_DOWN_LVEL + (1.0 - p.CELL_1_DOWN_HDP) * faces(j).VV(2)
                     : p.CELL_2_DOWN_HDP * p.CELL_2_DOWN_LVEL + (1.0 - p.CELL_2_DOWN_HDP) * faces(j + 1).VV(2);
    case pig_velocity_model::FIXED: return domain.FIXED_VEL;
    default: return p.CURRENT_PIG_VEL;  // no model: the pig keeps its velocity
  }
}

void PigStep::leave_cell(const PIG_RECORD_T& p, const PigMove& mv) {
  const int32_t j = mv.cell;
  if (p.PIG_POSITION > xend_(j) && j != mv.end_cell) {
    set_alpn(comp_.CELLS(j), mv.start < p.POSN_SLUG_FRONT ? 1.0 - mv.leak : 1.0 - p.CELL_1_DOWN_HDP);
    comp_.FACES(j).VL(2) = 0.0;
    comp_.FACES(j).VV(2) = 0.0;
  }
}

bool PigStep::march_front(PIG_RECORD_T& p, PigMove& mv) {
  if (!build_pdxt(p.SLUG_COMP)) return false;
  const double v = mv.velocity;
  double front = p.POSN_SLUG_FRONT;
  double t = cx_.GLB.DELT;  // what is left of the step when the front reaches `front`
  for (int32_t guard = 0;; ++guard) {
    const double vf = front_velocity(p, v, mv.leak);
    mv.front_velocity = vf;
    const bool can_march = std::isfinite(vf) && vf != 0.0;
    p.POSN_SLUG_FRONT = std::max(std::isfinite(vf) ? front + t * vf : front, p.PIG_POSITION + LEAST_GAP);
    const int32_t slug_cells = pdxt_.size();
    const double cell_end = pdxt_(std::min(p.SLUG_FRONT_CELL, slug_cells)) + p.SLUG_OFFSET;
    if (p.POSN_SLUG_FRONT <= cell_end) break;
    if (p.SLUG_FRONT_CELL >= cell_count(cptel(p.SLUG_COMP))) {
      const int32_t next = next_of(p.SLUG_COMP);
      if (next == 0) break;
      return front_to_next_component(p, next, cell_end, v);
    }
    // A front that does not move cannot cross the cell end; a bounded walk keeps a
    // degenerate network from holding the step.
    if (!can_march || guard > slug_cells + ncomp()) break;
    front_to_next_cell(p);
    t -= (cell_end - front) / vf;
    front = cell_end;
  }
  return true;
}

void PigStep::front_to_next_cell(PIG_RECORD_T& p) {
  p.SLUG_FRONT_CELL += 1;
  p.CELL_1_DOWN_HDP = p.CELL_2_DOWN_HDP;
  p.CELL_1_DOWN_LVEL = p.CELL_2_DOWN_LVEL;
  if (p.SLUG_FRONT_CELL + 1 <= pdxt_.size()) {
    read_ahead(p.SLUG_COMP, p.SLUG_FRONT_CELL + 1, p.CELL_2_DOWN_HDP, p.CELL_2_DOWN_LVEL);
  } else {
    const int32_t next = next_of(p.SLUG_COMP);
    if (next != 0) read_ahead(next, 1, p.CELL_2_DOWN_HDP, p.CELL_2_DOWN_LVEL);
  }
}

bool PigStep::front_to_next_component(PIG_RECORD_T& p, int32_t next, double offset, double v) {
  comp_.FACES(n_ + 1).VL(1) = v;
  comp_.FACES(n_ + 1).VL(2) = v;
  p.SLUG_COMP = next;
  p.SLUG_OFFSET = offset;
  p.POSN_SLUG_FRONT = offset;
  p.SLUG_FRONT_CELL = 1;
  p.CELL_1_DOWN_HDP = p.CELL_2_DOWN_HDP;
  p.CELL_1_DOWN_LVEL = p.CELL_2_DOWN_LVEL;
  CPTEL_T& entered = cptel(next);
  if (cell_count(entered) >= 2) {
    p.CELL_2_DOWN_HDP = 1.0 - entered.CELLS(2).ALP(2);
  } else {
    const int32_t after = next_of(next);
    if (after != 0 && cell_count(cptel(after)) >= 1) p.CELL_2_DOWN_HDP = 1.0 - cptel(after).CELLS(1).ALP(2);
  }
  if (entered.FACES.size() >= 2) p.CELL_2_DOWN_LVEL = entered.FACES(2).VL(2);
  if (cell_count(entered) >= 1) set_alpn(entered.CELLS(1), 1.0 - p.CELL_1_DOWN_HDP);
  return build_pdxt(p.SLUG_COMP);
}

bool PigStep::pig_stays(PIG_RECORD_T& p, const PigMove& mv) {
  const double x = p.PIG_POSITION;
  const bool in_receiver = p.PIG_COMPONENT == p.RECEIVE_COMPONENT;
  int32_t found = 0;
  bool past_receiver = false;
  if (mv.forward) {
    for (int32_t i = mv.cell; i <= n_ && found == 0; ++i) {
      const double bound = in_receiver ? std::min(xend_(i), p.RECEIVE_POSITION) : xend_(i);
      if (x <= bound) found = i;
    }
    past_receiver = found == 0 && in_receiver && x > p.RECEIVE_POSITION;
  } else {
    int32_t i = mv.cell;
    while (i >= 2 && xend_(i - 1) > x) --i;
    if (x > 0.0) found = i;
  }
  if (found == 0) {
    pig_leaves(p, mv, past_receiver ? 0 : next_of(p.PIG_COMPONENT));
    return false;
  }
  if (found != p.CURRENT_PIG_CELL) p.OLD_PIG_CELL = found;
  p.CURRENT_PIG_CELL = found;
  return true;
}

void PigStep::pig_leaves(PIG_RECORD_T& p, const PigMove& mv, int32_t next) {
  p.PIG_COMPONENT = next;
  p.LAUNCH_COMPONENT = next;
  p.CURRENT_PIG_VEL = 0.0;
  set_alpn(comp_.CELLS(mv.cell), mv.start >= p.POSN_SLUG_FRONT ? 1.0 - p.CELL_1_DOWN_HDP : 1.0 - mv.leak);
  comp_.FACES(mv.cell).VL(2) = 0.0;
  comp_.FACES(mv.cell).VV(2) = 0.0;
  if (next != 0) {
    const double length = xend_(n_);
    p.POSN_SLUG_FRONT -= length;
    p.PIG_POSITION -= length;
    p.SLUG_OFFSET -= length;
    p.CURRENT_PIG_CELL = 1;
    p.OLD_PIG_CELL = 0;
    p.SLUG_TRANSFER_VOL = 0.0;
    p.EXIT_LENGTH = length;
  }
  bool any = false;
  for (const PIG_RECORD_T& q : pigs_.PIG) any = any || q.PIG_COMPONENT != 0;
  if (!any) pigs_.PIG_IN_COMP_FLAG = 0;
}

void PigStep::fill_front_in_pig_cell(const PIG_RECORD_T& p, const PigMove& mv) {
  Fvec<CPTCELL_T>& cells = comp_.CELLS;
  const int32_t j = mv.cell, last = mv.end_cell;
  const double x = p.PIG_POSITION;
  const double xp = j > 1 ? xend_(j - 1) : 0.0;  // where the pig's cell starts
  const double xf = p.POSN_SLUG_FRONT;
  if (j < last) {
    const double dx = cells(j).DX;
    set_alpn(cells(j), 1.0 - SLUG_HOLDUP * (xf - x) / dx - mv.leak * (x - xp) / dx -
                           p.CELL_1_DOWN_HDP * (xend_(j) - xf) / dx);
  } else {
    const double base = last_cell_base(p, comp_, last);
    set_alpn(cells(last), x - xp > mv.travel ? base : base - SLUG_HOLDUP * (mv.travel - x + xp) / cells(last).DX);
  }
  comp_.FACES(j).VL(2) = 0.0;
}

void PigStep::fill_pig_to_front(const PIG_RECORD_T& p, const PigMove& mv, bool front_here) {
  Fvec<CPTCELL_T>& cells = comp_.CELLS;
  Fvec<CPTFACE_T>& faces = comp_.FACES;
  const int32_t j = mv.cell, last = mv.end_cell, front_cell = p.SLUG_FRONT_CELL;
  const double v = mv.velocity;
  const double x = p.PIG_POSITION;
  const double xp = j > 1 ? xend_(j - 1) : 0.0;  // where the pig's cell starts
  const double xf = p.POSN_SLUG_FRONT;
  const int32_t upto = front_here ? std::min(front_cell, last) : last;
  for (int32_t i = j; i <= upto; ++i) {
    const double dx = cells(i).DX;
    if (i == j) {
      if (j < last) set_alpn(cells(j), 1.0 - SLUG_HOLDUP * (xend_(j) - x) / dx - mv.leak * (x - xp) / dx);
      faces(j).VL(2) = 0.0;
    }
    if (j < i && (!front_here || i < front_cell)) {
      set_alpn(cells(i), SLUG_VOID);
      set_vln(faces(i), v);
    }
    if (i == last && xf > xend_(last)) {
      set_vln(faces(last + 1), v);
      slug_leaves(current(), v);
    }
    if (front_here) {
      const double xs = i > 1 ? xend_(i - 1) : 0.0;  // where cell i starts
      if (i == front_cell && i < last) {
        set_alpn(cells(i), 1.0 - SLUG_HOLDUP * (xf - xs) / dx - p.CELL_1_DOWN_HDP * (xend_(i) - xf) / dx);
        set_vln(faces(i), v);
      } else if (i == last) {
        set_alpn(cells(last),
                 xf > xend_(last) ? SLUG_VOID : last_cell_alp(p, comp_, last, last, xf, xs, mv.front_velocity, v));
        set_vln(faces(last), v);
      }
    }
  }
}

bool PigStep::fill_components_ahead(const PIG_RECORD_T& p, const PigMove& mv) {
  const double v = mv.velocity;
  const double xf = p.POSN_SLUG_FRONT;
  const int32_t front_cell = p.SLUG_FRONT_CELL;
  int32_t c = next_of(current());
  for (int32_t hops = 0; c != 0 && hops < ncomp(); ++hops) {
    CPTEL_T& ahead = cptel(c);
    const int32_t ncells = cell_count(ahead);
    if (!build_pdxt(c)) return false;
    const bool slug_here = c == p.SLUG_COMP;
    const int32_t upto = slug_here ? std::min(front_cell, ncells) : ncells;
    for (int32_t i = 1; i <= upto; ++i) {
      if (i < upto) {
        set_alpn(ahead.CELLS(i), SLUG_VOID);
        set_vln(ahead.FACES(i), v);
      }
      if (i == ncells && pdxt_(ncells) + p.SLUG_OFFSET < xf) {
        set_alpn(ahead.CELLS(i), SLUG_VOID);
        set_vln(ahead.FACES(i), v);
        set_vln(ahead.FACES(i + 1), v);
        slug_leaves(c, v);
      }
      if (slug_here) {
        const double xs = p.SLUG_OFFSET + (i > 1 ? pdxt_(i - 1) : 0.0);  // where cell i starts
        const double dx = ahead.CELLS(i).DX;
        if (i == front_cell && i < ncells) {
          set_alpn(ahead.CELLS(i),
                   1.0 - p.CELL_1_DOWN_HDP * (p.SLUG_OFFSET + pdxt_(i) - xf) / dx - SLUG_HOLDUP * (xf - xs) / dx);
          set_vln(ahead.FACES(i), v);
        }
        if (i == upto && (i != p.CURRENT_PIG_CELL || i >= ncells)) {
          set_alpn(ahead.CELLS(i), xf > p.SLUG_OFFSET + pdxt_(i)
                                       ? SLUG_VOID
                                       : last_cell_alp(p, ahead, i, ncells, xf, xs, mv.front_velocity, v));
          set_vln(ahead.FACES(i), v);
        }
      }
    }
    if (slug_here) break;
    c = next_of(c);
  }
  return true;
}

void PigStep::end_step(PIG_RECORD_T& p) {
  CPTEL_T& slug = cptel(p.SLUG_COMP);
  const int32_t slug_cells = cell_count(slug);
  if (p.SLUG_FRONT_CELL < slug_cells) set_alpn(slug.CELLS(p.SLUG_FRONT_CELL + 1), 1.0 - p.CELL_2_DOWN_HDP);
  if (slug_cells >= 1) p.LAST_CELL_HDP = 1.0 - slug.CELLS(slug_cells).ALP(2);
}

}  // namespace

int32_t PIG_ALLOCATE_DEFAULT(Fvec<double>& array, int32_t n) noexcept { return array.allocate(n); }

void PIGMODEL(int32_t n, int32_t k, CPTEL_T& component, PigContext& cx) {
  PigStep step(n, component, cx);
  step.run(k);
}

int32_t PIG_NEXTCOMP(int32_t ic, const GLB_T& glb, const CPT_T& cpt) noexcept {
  const int32_t ncomp = std::min(glb.NCOMP, cpt.CPTEL.size());
  if (ic < 1 || ic > ncomp) return 0;
  const int32_t junr = cpt.CPTEL(ic).JUNR;
  if (junr == 0) return 0;  // an open right end leads nowhere
  for (int32_t i = 1; i <= ncomp; ++i)
    if (cpt.CPTEL(i).JUNL == junr) return i;
  return 0;
}

}  // namespace vtd::post
