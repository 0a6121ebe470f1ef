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

  /// Holdup of cell i holding the slug front when it is the last one the slug can fill.
  /// The base b is the holdup of the component's last cell n at the previous pig step,
  /// and q the liquid that cell n has let out through its right face since: both belong
  /// to cell n, wherever in the component the front lies.
  double last_cell_alp(const PIG_RECORD_T& p, const CPTEL_T& c, int32_t i, int32_t n, double xf, double xs,
                       double vf, double v) {
    const CPTCELL_T& last = c.CELLS(n);
    const double b = 1.0 - p.LAST_CELL_HDP;
    const double q = cx_.GLB.DELT_PREV * last.ARL(2) * c.FACES(n + 1).FA * c.FACES(n + 1).VL(2) /
                     (last.ROL(2) * last.VOL);
    const double d = xf - xs;
    const double dx = c.CELLS(i).DX;
    if (d <= vf * cx_.GLB.DELT) return b + q - SLUG_HOLDUP * d / dx;
    return b + q - cx_.GLB.DELT * SLUG_HOLDUP * v / dx;
  }

  bool launch(int32_t k);
  bool check(int32_t k);
  /// Steps 5 to 12 for pig k; false when the call must end (pig left, or a failure).
  bool move(int32_t k);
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
  const int32_t L = p.START_CELL;
  if (from_start && (L < 1 || L > n_)) return refuse(k, "START_CELL");
  pigs_.NO_OF_LATEST_PIG = k;
  p.PIG_COMPONENT = current();
  p.PIG_DOMAIN = k;
  if (from_start) {
    p.FWD_FLAG = -1;
    p.PIG_POSITION = -p.PIG_POSITION;
    p.POSN_SLUG_FRONT = -p.POSN_SLUG_FRONT;
    p.CURRENT_PIG_CELL = p.OLD_PIG_CELL = p.SLUG_FRONT_CELL = L;
    const int32_t next = next_of(current());
    if (L < n_)
      read_ahead(current(), L + 1, p.CELL_1_DOWN_HDP, p.CELL_1_DOWN_LVEL);
    else if (next != 0)
      read_ahead(next, 1, p.CELL_1_DOWN_HDP, p.CELL_1_DOWN_LVEL);
    if (L + 1 < n_)
      read_ahead(current(), L + 2, p.CELL_2_DOWN_HDP, p.CELL_2_DOWN_LVEL);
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
  const GLB_T& glb = cx_.GLB;
  const double delt = glb.DELT;
  Fvec<CPTCELL_T>& cells = comp_.CELLS;
  Fvec<CPTFACE_T>& faces = comp_.FACES;

  // Step start: the cell behind the pig loses the liquid that leaks past it.
  if (p.SLUG_COMP == 0) {
    p.SLUG_COMP = current();
    p.SLUG_OFFSET = 0.0;
  }
  p.OLD_PIG_VEL = p.CURRENT_PIG_VEL;
  p.ENTRY_PIG_CELL = p.OLD_PIG_CELL;
  pigs_.PIG_ENTRY_TIME = glb.TIMET;
  int32_t j = p.CURRENT_PIG_CELL;
  if (j > 1) {
    CPTCELL_T& behind = cells(j - 1);
    set_alpn(behind, behind.ALP(2) - (1.0 - behind.ALP(2)) * faces(j).VL(2) * delt / behind.DX);
  }

  // Pig velocity.
  const bool fwd = p.FWD_FLAG != 0;
  const PIG_RECORD_T& dom = pigs_.PIG(p.PIG_DOMAIN);
  const int32_t f = fwd ? j : j + 1;
  switch (dom.VEL_MODEL) {
    case 1: p.CURRENT_PIG_VEL = faces(f).VV(2); break;
    case 2: p.CURRENT_PIG_VEL = p.CELL_2_DOWN_LVEL; break;
    case 3:
      p.CURRENT_PIG_VEL = fwd ? p.CELL_1_DOWN_HDP * p.CELL_1_DOWN_LVEL + (1.0 - p.CELL_1_DOWN_HDP) * faces(j).VV(2)
                              : p.CELL_2_DOWN_HDP * p.CELL_2_DOWN_LVEL + (1.0 - p.CELL_2_DOWN_HDP) * faces(j + 1).VV(2);
      break;
    case 4: p.CURRENT_PIG_VEL = dom.FIXED_VEL; break;
    default: break;
  }
  double m = std::min(dom.LEAK_HOLDUP, p.CELL_1_DOWN_HDP);
  const double v = p.CURRENT_PIG_VEL;
  const double ds = v * delt;
  const double before = p.PIG_POSITION;
  p.PIG_POSITION += ds;
  const int32_t lastcell = fwd ? n_ : 1;

  // Leaving a cell: it keeps the leak holdup, or what lay ahead when the pig had run into
  // its own front.
  if (p.PIG_POSITION > xend_(j) && j != lastcell) {
    set_alpn(cells(j), before < p.POSN_SLUG_FRONT ? 1.0 - m : 1.0 - p.CELL_1_DOWN_HDP);
    faces(j).VL(2) = 0.0;
    faces(j).VV(2) = 0.0;
  }

  // Slug front, cell by cell through SLUG_COMP and the components after it.
  if (!build_pdxt(p.SLUG_COMP)) return false;
  double front = p.POSN_SLUG_FRONT;
  double t = delt;
  double vf = 0.0;
  for (int32_t guard = 0;; ++guard) {
    vf = front_velocity(p, v, m);
    const bool can_march = std::isfinite(vf) && vf != 0.0;
    p.POSN_SLUG_FRONT = std::max(std::isfinite(vf) ? front + t * vf : front, p.PIG_POSITION + LEAST_GAP);
    const int32_t nS = pdxt_.size();
    const double e = pdxt_(std::min(p.SLUG_FRONT_CELL, nS)) + p.SLUG_OFFSET;
    if (p.POSN_SLUG_FRONT <= e) break;
    if (p.SLUG_FRONT_CELL >= cell_count(cptel(p.SLUG_COMP))) {
      const int32_t next = next_of(p.SLUG_COMP);
      if (next == 0) break;
      faces(n_ + 1).VL(1) = v;
      faces(n_ + 1).VL(2) = v;
      p.SLUG_COMP = next;
      p.SLUG_OFFSET = e;
      p.POSN_SLUG_FRONT = e;
      p.SLUG_FRONT_CELL = 1;
      p.CELL_1_DOWN_HDP = p.CELL_2_DOWN_HDP;
      p.CELL_1_DOWN_LVEL = p.CELL_2_DOWN_LVEL;
      CPTEL_T& nc = cptel(next);
      if (cell_count(nc) >= 2) {
        p.CELL_2_DOWN_HDP = 1.0 - nc.CELLS(2).ALP(2);
      } else {
        const int32_t after = next_of(next);
        if (after != 0 && cell_count(cptel(after)) >= 1) p.CELL_2_DOWN_HDP = 1.0 - cptel(after).CELLS(1).ALP(2);
      }
      if (nc.FACES.size() >= 2) p.CELL_2_DOWN_LVEL = nc.FACES(2).VL(2);
      if (cell_count(nc) >= 1) set_alpn(nc.CELLS(1), 1.0 - p.CELL_1_DOWN_HDP);
      if (!build_pdxt(p.SLUG_COMP)) return false;
      break;
    }
    // A front that does not move cannot cross the cell end; a bounded walk keeps a
    // degenerate network from holding the step.
    if (!can_march || guard > nS + ncomp()) break;
    p.SLUG_FRONT_CELL += 1;
    p.CELL_1_DOWN_HDP = p.CELL_2_DOWN_HDP;
    p.CELL_1_DOWN_LVEL = p.CELL_2_DOWN_LVEL;
    if (p.SLUG_FRONT_CELL + 1 <= nS) {
      read_ahead(p.SLUG_COMP, p.SLUG_FRONT_CELL + 1, p.CELL_2_DOWN_HDP, p.CELL_2_DOWN_LVEL);
    } else {
      const int32_t next = next_of(p.SLUG_COMP);
      if (next != 0) read_ahead(next, 1, p.CELL_2_DOWN_HDP, p.CELL_2_DOWN_LVEL);
    }
    t -= (e - front) / vf;
    front = e;
  }

  // A pig that caught up with its front stops there and leaves what lay ahead behind.
  if (p.PIG_POSITION >= p.POSN_SLUG_FRONT) {
    p.PIG_POSITION = p.POSN_SLUG_FRONT;
    m = p.CELL_1_DOWN_HDP;
  }

  // Pig cell.
  const double x = p.PIG_POSITION;
  const bool in_receiver = p.PIG_COMPONENT == p.RECEIVE_COMPONENT;
  int32_t found = 0;
  bool past_receiver = false;
  if (fwd) {
    for (int32_t i = j; i <= n_ && found == 0; ++i) {
      const double bound = in_receiver ? std::min(xend_(i), p.RECEIVE_POSITION) : xend_(i);
      if (x <= bound) found = i;
    }
    past_receiver = found == 0 && in_receiver && x > p.RECEIVE_POSITION;
  } else {
    int32_t i = j;
    while (i >= 2 && xend_(i - 1) > x) --i;
    if (x > 0.0) found = i;
  }
  if (found != 0) {
    if (found != p.CURRENT_PIG_CELL) p.OLD_PIG_CELL = found;
    p.CURRENT_PIG_CELL = found;
  } else {
    // The pig leaves the component.
    const int32_t next = past_receiver ? 0 : next_of(p.PIG_COMPONENT);
    p.PIG_COMPONENT = next;
    p.LAUNCH_COMPONENT = next;
    p.CURRENT_PIG_VEL = 0.0;
    set_alpn(cells(j), before >= p.POSN_SLUG_FRONT ? 1.0 - p.CELL_1_DOWN_HDP : 1.0 - m);
    faces(j).VL(2) = 0.0;
    faces(j).VV(2) = 0.0;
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
    return false;
  }
  j = p.CURRENT_PIG_CELL;

  // Holdup between pig and slug front in the pig's component.
  const int32_t L = lastcell;
  const double xp = j > 1 ? xend_(j - 1) : 0.0;
  const double xf = p.POSN_SLUG_FRONT;
  const double h1 = p.CELL_1_DOWN_HDP;
  const bool front_here = p.SLUG_COMP == current();
  const int32_t sfc = p.SLUG_FRONT_CELL;
  if (front_here && sfc == j) {
    const double dx = cells(j).DX;
    if (j < L) {
      set_alpn(cells(j), 1.0 - SLUG_HOLDUP * (xf - x) / dx - m * (x - xp) / dx - h1 * (xend_(j) - xf) / dx);
    } else {
      const double b = 1.0 - p.LAST_CELL_HDP;
      const CPTCELL_T& c = cells(L);
      const double q =
          glb.DELT_PREV * c.ARL(2) * faces(L + 1).FA * faces(L + 1).VL(2) / (c.ROL(2) * c.VOL);
      set_alpn(cells(L), x - xp > ds ? b + q : b + q - SLUG_HOLDUP * (ds - x + xp) / c.DX);
    }
    faces(j).VL(2) = 0.0;
  } else {
    const int32_t upto = front_here ? std::min(sfc, L) : L;
    for (int32_t i = j; i <= upto; ++i) {
      const double dx = cells(i).DX;
      if (i == j) {
        if (j < L) set_alpn(cells(j), 1.0 - SLUG_HOLDUP * (xend_(j) - x) / dx - m * (x - xp) / dx);
        faces(j).VL(2) = 0.0;
      }
      if (j < i && (!front_here || i < sfc)) {
        set_alpn(cells(i), SLUG_VOID);
        set_vln(faces(i), v);
      }
      if (i == L && xf > xend_(L)) {
        set_vln(faces(L + 1), v);
        slug_leaves(current(), v);
      }
      if (front_here) {
        const double xs = i > 1 ? xend_(i - 1) : 0.0;
        if (i == sfc && i < L) {
          set_alpn(cells(i), 1.0 - SLUG_HOLDUP * (xf - xs) / dx - h1 * (xend_(i) - xf) / dx);
          set_vln(faces(i), v);
        } else if (i == L) {
          set_alpn(cells(L), xf > xend_(L) ? SLUG_VOID : last_cell_alp(p, comp_, L, L, xf, xs, vf, v));
          set_vln(faces(L), v);
        }
      }
    }
  }

  // Holdup in the components ahead, up to the one holding the front.
  if (!front_here) {
    int32_t c = next_of(current());
    for (int32_t hops = 0; c != 0 && hops < ncomp(); ++hops) {
      CPTEL_T& C = cptel(c);
      const int32_t nC = cell_count(C);
      if (!build_pdxt(c)) return false;
      const bool slug_here = c == p.SLUG_COMP;
      const int32_t u = slug_here ? std::min(sfc, nC) : nC;
      for (int32_t i = 1; i <= u; ++i) {
        if (i < u) {
          set_alpn(C.CELLS(i), SLUG_VOID);
          set_vln(C.FACES(i), v);
        }
        if (i == nC && pdxt_(nC) + p.SLUG_OFFSET < xf) {
          set_alpn(C.CELLS(i), SLUG_VOID);
          set_vln(C.FACES(i), v);
          set_vln(C.FACES(i + 1), v);
          slug_leaves(c, v);
        }
        if (slug_here) {
          const double xs = p.SLUG_OFFSET + (i > 1 ? pdxt_(i - 1) : 0.0);
          const double dx = C.CELLS(i).DX;
          if (i == sfc && i < nC) {
            set_alpn(C.CELLS(i), 1.0 - h1 * (p.SLUG_OFFSET + pdxt_(i) - xf) / dx - SLUG_HOLDUP * (xf - xs) / dx);
            set_vln(C.FACES(i), v);
          }
          if (i == u && (i != p.CURRENT_PIG_CELL || i >= nC)) {
            set_alpn(C.CELLS(i),
                     xf > p.SLUG_OFFSET + pdxt_(i) ? SLUG_VOID : last_cell_alp(p, C, i, nC, xf, xs, vf, v));
            set_vln(C.FACES(i), v);
          }
        }
      }
      if (slug_here) break;
      c = next_of(c);
    }
  }

  // Step end: the cell after the front shows the liquid that lay there.
  CPTEL_T& S = cptel(p.SLUG_COMP);
  const int32_t nS = cell_count(S);
  if (p.SLUG_FRONT_CELL < nS) set_alpn(S.CELLS(p.SLUG_FRONT_CELL + 1), 1.0 - p.CELL_2_DOWN_HDP);
  if (nS >= 1) p.LAST_CELL_HDP = 1.0 - S.CELLS(nS).ALP(2);
  return true;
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
