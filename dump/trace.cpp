/*
 * Traces a restored component and resets a component record to empty. TRACE_1D first checks the
 * requested cell, face and wall ranges against the component's arrays, then fills one reused
 * buffer per array and hands it to a TraceHooks object; the default hooks forward to the two empty
 * hook functions. CLEAR_COMPONENT and its helpers build default-constructed records, move the
 * arrays and listed words across, and assign the result back. Anything not carried over is
 * therefore reset to its default value.
 */
#include "dump/trace.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace vtd::dump {

void ARRAY_TRACE_HOOK(std::string_view, const double*, int32_t, int32_t) noexcept {}
void ARRAY_TRACE_HOOK2(std::string_view, const int32_t*, int32_t, int32_t) noexcept {}

namespace {

/// True when cells b + 1 .. b + n, faces b + 1 .. b + n + 1 and nwall wall nodes exist in
/// comp (with their water records in a three-phase run).
bool traceable(const CPTEL_T& comp, bool water, int32_t b, int32_t n, int32_t nwall) {
  // TWN is read at indices 1 to nwall, so a wall count above WALL_NODES is refused.
  if (b < 0 || n < 0 || nwall < 0 || nwall > WALL_NODES) return false;
  // The sum is formed in 64 bits so a large b + n cannot overflow. For b = 10 and n = 5, the
  // component needs 15 cells, 16 faces and 16 NFF entries.
  const int64_t last_cell = static_cast<int64_t>(b) + n;
  if (last_cell > comp.CELLS.size() || last_cell + 1 > comp.FACES.size() || last_cell + 1 > comp.NFF.size()) return false;
  if (!water) return true;
  // In a three-phase run the water arrays are read through PHASE3, so every traced cell and face
  // must have it allocated.
  for (int32_t k = b + 1; k <= b + n; ++k)
    if (!comp.CELLS(k).PHASE3.allocated()) return false;
  for (int32_t k = b + 1; k <= b + n + 1; ++k)
    if (!comp.FACES(k).PHASE3.allocated()) return false;
  return true;
}

/// A temperature as the trace shows it: in degrees Celsius, converted in the copy handed
/// to the hooks. The state keeps its kelvin untouched: a conversion there and back moves
/// the last bit of temperatures outside 136.575 K .. 546.3 K.
double celsius(double kelvin) noexcept { return kelvin - KELVIN_AT_0C; }

// Holds the range and the restart word for one trace, and reuses a single buffer for every array
// it hands on.
class Trace {
 public:
  Trace(const CPTEL_T& comp, int32_t b, int32_t n, int32_t restart, TraceHooks& hooks)
      : comp_(comp), b_(b), n_(n), restart_(restart), hooks_(hooks) {}

  /// One value per cell.
  template <class Get>
  void cells(std::string_view label, Get get) {
    buffer_.clear();
    for (int32_t k = b_ + 1; k <= b_ + n_; ++k) buffer_.push_back(get(comp_.CELLS(k)));
    hand(label);
  }
  /// One value per face.
  template <class Get>
  void faces(std::string_view label, Get get) {
    buffer_.clear();
    for (int32_t k = b_ + 1; k <= b_ + n_ + 1; ++k) buffer_.push_back(get(comp_.FACES(k)));
    hand(label);
  }
  /// `per_cell` values per cell, first index fastest.
  template <class Get>
  void cell_columns(std::string_view label, int32_t per_cell, Get get) {
    buffer_.clear();
    for (int32_t k = b_ + 1; k <= b_ + n_; ++k)
      for (int32_t i = 1; i <= per_cell; ++i) buffer_.push_back(get(comp_.CELLS(k), i));
    hand(label);
  }
  void friction_flags() {
    // data() + b_ starts at element b + 1 of the 1-based NFF array and takes n + 1 entries, one
    // per face.
    std::vector<int32_t> flags(comp_.NFF.data() + b_, comp_.NFF.data() + b_ + n_ + 1);
    hooks_.integer("NFF", flags.data(), static_cast<int32_t>(flags.size()), restart_);
  }
  void reserve(std::size_t n) { buffer_.reserve(n); }

 private:
  void hand(std::string_view label) {
    // The pointer refers to the reused buffer, so a hook may read it only during the call.
    hooks_.real(label, buffer_.data(), static_cast<int32_t>(buffer_.size()), restart_);
  }

  const CPTEL_T& comp_;
  int32_t b_, n_, restart_;
  TraceHooks& hooks_;
  std::vector<double> buffer_;
};

}  // namespace

void TRACE_1D(int32_t b, int32_t n, int32_t nwall, const GLB_T& glb, const CPT_T& cpt,
              const HOST_OPTIONS_T& options, TraceHooks& hooks) {
  if (!cpt.CPTEL.allocated() || cpt.CURRENT < 1 || cpt.CURRENT > cpt.CPTEL.size()) return;
  const CPTEL_T& comp = cpt.CPTEL(cpt.CURRENT);
  const bool water = glb.THREE_PHASE != 0;
  if (!traceable(comp, water, b, n, nwall)) return;
  // nwall wall nodes give nwall - 1 layers, with at least one. For example, nwall 4 gives 3
  // layers, and nwall 0 or 1 gives 1.
  const int32_t layers = nwall < 2 ? 1 : nwall - 1;

  Trace t(comp, b, n, glb.RESTART_REQUESTED, hooks);
  // Reserves room for the longest array. For nwall 4 and n 10 this is 4 x 11 = 44 values, enough
  // for the 40 wall temperatures and the 11 face values.
  t.reserve(static_cast<std::size_t>(std::max({layers, nwall, 1})) * static_cast<std::size_t>(n + 1));
  t.cells("DX", [](const CPTCELL_T& c) { return c.DX; });
  t.cells("VOL", [](const CPTCELL_T& c) { return c.VOL; });
  t.faces("FA", [](const CPTFACE_T& f) { return f.FA; });
  t.faces("FRIC", [](const CPTFACE_T& f) { return f.FRIC; });
  t.faces("GRAV", [](const CPTFACE_T& f) { return f.GRAV; });
  t.faces("HD", [](const CPTFACE_T& f) { return f.HD; });
  t.friction_flags();
  t.cells("WA", [](const CPTCELL_T& c) { return c.WA; });
  t.cells("ALP", [](const CPTCELL_T& c) { return c.ALP(2); });
  if (water) t.cells("OILALP", [](const CPTCELL_T& c) { return c.PHASE3->OILALP(2); });
  t.faces("VL", [](const CPTFACE_T& f) { return f.VL(2); });
  t.faces("VV", [](const CPTFACE_T& f) { return f.VV(2); });
  if (water) t.faces("VW", [](const CPTFACE_T& f) { return f.PHASE3->VW(2); });
  t.cells("TL", [](const CPTCELL_T& c) { return celsius(c.TL(2)); });
  t.cells("TV", [](const CPTCELL_T& c) { return celsius(c.TV(2)); });
  if (water) t.cells("TW", [](const CPTCELL_T& c) { return celsius(c.PHASE3->TWAT(2)); });
  t.cells("P", [](const CPTCELL_T& c) { return c.P(2); });
  // The wall arrays are traced only when the component has wall nodes.
  if (nwall != 0) {
    t.cell_columns("DR", layers, [](const CPTCELL_T& c, int32_t i) { return c.DR(i); });
    t.cell_columns("ROW", layers, [](const CPTCELL_T& c, int32_t i) { return c.ROW(i); });
    t.cell_columns("CW", layers, [](const CPTCELL_T& c, int32_t i) { return c.CW(i); });
    t.cell_columns("CPW", layers, [](const CPTCELL_T& c, int32_t i) { return c.CPW(i); });
    t.cells("HOUT", [](const CPTCELL_T& c) { return c.HOL; });
    t.cells("TOUT", [](const CPTCELL_T& c) { return celsius(c.TOL); });
    t.cell_columns("TW", nwall, [](const CPTCELL_T& c, int32_t i) { return celsius(c.TWN(i)); });
  }
  // The phase-change arrays are traced only when that host option is set.
  if (options.PHASE_CHANGE != 0) {
    t.cells("GAMT", [](const CPTCELL_T& c) { return c.GAMT; });
    t.cells("ML", [](const CPTCELL_T& c) { return c.ML; });
    t.cells("MLO", [](const CPTCELL_T& c) { return c.MLO; });
  }
}

// Uses the default hooks, which pass every array to the empty hook functions.
void TRACE_1D(int32_t b, int32_t n, int32_t nwall, const GLB_T& glb, const CPT_T& cpt, const HOST_OPTIONS_T& options) {
  TraceHooks hooks;
  TRACE_1D(b, n, nwall, glb, cpt, options, hooks);
}

namespace {

// PROP keeps its allocation but is zeroed. The composition arrays, the work array and the listed
// words move over unchanged, and every other cell field takes its default.
void clear_cell(CPTCELL_T& c) {
  CPTCELL_T fresh;
  fresh.ICMARK = c.ICMARK;
  fresh.NWN = c.NWN;
  fresh.IRETRY = c.IRETRY;
  fresh.ISPH = c.ISPH;
  fresh.LAYIX = c.LAYIX;
  fresh.PROP = std::move(c.PROP);
  fresh.PROP.fill(0.0);
  fresh.STRCONC = std::move(c.STRCONC);
  fresh.GASCONC = std::move(c.GASCONC);
  fresh.OILCONC = std::move(c.OILCONC);
  fresh.STRMCONC = std::move(c.STRMCONC);
  fresh.GASMCONC = std::move(c.GASMCONC);
  fresh.OILMCONC = std::move(c.OILMCONC);
  fresh.CONCWORK = std::move(c.CONCWORK);
  fresh.ISTREAM = c.ISTREAM;
  fresh.PHASE3 = std::move(c.PHASE3);
  // Only the water state scalars are reset; the water compositions and the WCT and WCTST words are
  // carried into the fresh water record.
  if (fresh.PHASE3.allocated()) {
    // The water state scalars; the water compositions and wall coefficients stay.
    CPTCELL_PHASE3_T& w = *fresh.PHASE3;
    CPTCELL_PHASE3_T empty;
    empty.WATCONC = std::move(w.WATCONC);
    empty.WATMCONC = std::move(w.WATMCONC);
    empty.WCT = w.WCT;
    empty.WCTST = w.WCTST;
    w = std::move(empty);
  }
  c = std::move(fresh);
}

void clear_face(CPTFACE_T& f) {
  CPTFACE_T fresh;
  // STCOEF entries 7 to 9 survive; all other entries take their defaults.
  for (int32_t i = 7; i <= 9; ++i) fresh.STCOEF(i) = f.STCOEF(i);
  fresh.REGFLG = f.REGFLG;
  fresh.HLEV = f.HLEV;
  fresh.SCHORD = f.SCHORD;
  fresh.PHASE3 = std::move(f.PHASE3);
  if (fresh.PHASE3.allocated()) {
    CPTFACE_PHASE3_T& w = *fresh.PHASE3;
    CPTFACE_PHASE3_T empty;
    empty.IWFLG = w.IWFLG;
    empty.IOWMOD = w.IOWMOD;
    w = empty;
  }
  f = std::move(fresh);
}

}  // namespace

void CLEAR_COMPONENT(CPT_T& cpt, const GLB_T& glb) {
  // Without an allocated array and a valid current index, nothing is changed.
  if (!cpt.CPTEL.allocated() || cpt.CURRENT < 1 || cpt.CURRENT > cpt.CPTEL.size()) return;
  CPTEL_T& comp = cpt.CPTEL(cpt.CURRENT);
  CPTEL_T fresh;
  fresh.CTYPE.assign("");
  fresh.CDESC.assign("");
  fresh.CFLUX(cflux::ALPBRK) = comp.CFLUX(cflux::ALPBRK);
  fresh.NWALL2 = comp.NWALL2;
  fresh.CELLS = std::move(comp.CELLS);
  fresh.FACES = std::move(comp.FACES);
  fresh.NFF = std::move(comp.NFF);
  // NFF keeps its size and allocation, but every flag is zeroed.
  fresh.NFF.fill(0);
  for (CPTCELL_T& c : fresh.CELLS) clear_cell(c);
  for (CPTFACE_T& f : fresh.FACES) clear_face(f);
  // PHASE3 always moves across, but its tables are emptied only in three-phase runs; otherwise
  // they keep their contents.
  fresh.PHASE3 = std::move(comp.PHASE3);
  if (glb.THREE_PHASE != 0 && fresh.PHASE3.allocated()) {
    CPTEL_PHASE3_T& w = *fresh.PHASE3;
    w.WREAL = {};
    w.WTAB1 = {};
    w.WTAB2 = {};
    w.WTAB4 = {};
  }
  // Assigning back replaces every header word not copied above with the default of a fresh
  // component.
  comp = std::move(fresh);
}

}  // namespace vtd::dump
