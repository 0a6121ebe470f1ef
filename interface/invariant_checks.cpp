/*
 * Runs checks on the state of a built and stepping network, and sends each failure to a CheckSink.
 * The four check functions each walk components 1 to min(NCOMP, table size) and call sink.failed
 * once per failure found. InvariantChecks runs two groups of them. built runs the network and
 * junction-area checks; accepted runs the state, mass-balance and junction-area checks. Each sets
 * glb_ only while its checks run, so failed can add the step and time to a warning line. failed
 * counts every failure but writes only the first one for each pair of check and component number.
 */
#include "interface/invariant_checks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "base/messages.h"
#include "components/end_geometry.h"
#include "interface/step_ledger.h"

namespace vtd::interface {

namespace {

constexpr std::string_view FINITE = "FINITE STATE";
constexpr std::string_view PRESSURE = "PRESSURE POSITIVE";
constexpr std::string_view FRACTION = "FRACTION IN [0, 1]";
constexpr std::string_view FRACTION_SUM = "FRACTIONS ADD UP TO 1";
constexpr std::string_view MACRO = "MACROSCOPIC DENSITY";
constexpr std::string_view AREA = "JUNCTION AREA";
constexpr std::string_view ONE_SYSTEM = "ONE SYSTEM";
constexpr std::string_view MASS_KEPT[3] = {"GAS MASS KEPT", "OIL MASS KEPT", "WATER MASS KEPT"};
constexpr std::string_view SIDE_BRANCH = "ONE-CELL SIDE BRANCH";

// Compares against five-character, blank-padded type names, so a type held with any other padding
// matches neither.
bool branched(const CPTEL_T& c) noexcept { return c.CTYPE.view() == "TEE  " || c.CTYPE.view() == "SEPAR"; }
bool boundary(const CPTEL_T& c) noexcept { return c.CTYPE.view() == "FILL " || c.CTYPE.view() == "BREAK"; }

/// Checks of one cell. A failure found stops nothing: every check looks at every cell.
class CellChecks {
 public:
  // Holds references only: the component and the sink must outlive this object.
  CellChecks(const CPTEL_T& comp, CheckSink& sink) : comp_(comp), sink_(sink) {}

  // face only tells the report to say FACE rather than CELL before place.
  void finite(int32_t place, std::string_view q, double v, bool face = false) {
    if (!std::isfinite(v)) sink_.failed(CheckFailure{FINITE, &comp_, place, face, q, v});
  }
  void fraction(int32_t place, std::string_view q, double v) {
    // Written as a negated range test so that NaN fails as well, since every comparison with NaN
    // is false.
    if (!(v >= 0.0 && v <= 1.0)) fail(FRACTION, place, q, v);
  }
  /// The macroscopic density `ar` of a phase of fraction `a` and density `ro`, by the
  /// volume it fills at that density.
  void macro(int32_t place, std::string_view q, double ar, double a, double ro) {
    // Example: ar 50, ro 100 and a 0.499 give a gap of 0.001, which passes. A zero ro gives an
    // infinite or NaN gap, which fails.
    const double gap = ar / ro - a;
    if (!(std::fabs(gap) <= VOLUME_MISMATCH_TOLERANCE)) fail(MACRO, place, q, gap);
  }
  void fail(std::string_view check, int32_t place, std::string_view q, double v) {
    sink_.failed(CheckFailure{check, &comp_, place, false, q, v});
  }

 private:
  const CPTEL_T& comp_;
  CheckSink& sink_;
};

// Reads only level 2, the new level. In a three-phase run the caller must pass only cells whose
// PHASE3 is allocated, because it is dereferenced below.
void check_cell(CellChecks& k, int32_t i, const CPTCELL_T& c, bool three) {
  k.finite(i, "P", c.P(2));
  k.finite(i, "ALP", c.ALP(2));
  k.finite(i, "TV", c.TV(2));
  k.finite(i, "TL", c.TL(2));
  k.finite(i, "ROV", c.ROV(2));
  k.finite(i, "ROL", c.ROL(2));
  k.finite(i, "ARV", c.ARV(2));
  k.finite(i, "ARL", c.ARL(2));
  k.finite(i, "AREV", c.AREV(2));
  k.finite(i, "AREL", c.AREL(2));
  // A zero, negative or NaN pressure fails here; a NaN is also reported by the finite check above.
  if (!(c.P(2) > 0.0)) k.fail(PRESSURE, i, "P", c.P(2));
  k.fraction(i, "ALP", c.ALP(2));
  k.macro(i, "ARV/ROV - ALP", c.ARV(2), c.ALP(2), c.ROV(2));
  // In two-phase runs the liquid takes the rest of the cell, 1 - ALP, so no sum check is needed.
  if (!three) {
    k.macro(i, "ARL/ROL - (1 - ALP)", c.ARL(2), 1.0 - c.ALP(2), c.ROL(2));
    return;
  }
  const CPTCELL_PHASE3_T& w = *c.PHASE3;
  k.finite(i, "OILALP", w.OILALP(2));
  // ALPW is read without a level index, unlike the other water quantities.
  k.finite(i, "ALPW", w.ALPW);
  k.finite(i, "TWAT", w.TWAT(2));
  k.finite(i, "ROWAT", w.ROWAT(2));
  k.finite(i, "ARW", w.ARW(2));
  k.finite(i, "AREW", w.AREW(2));
  k.fraction(i, "OILALP", w.OILALP(2));
  k.fraction(i, "ALPW", w.ALPW);
  const double sum = c.ALP(2) + w.OILALP(2) + w.ALPW;
  // Example: 0.3 + 0.5 + 0.2 passes. 0.3 + 0.5 + 0.21 fails, and the reported value is the sum,
  // 1.01.
  if (!(std::fabs(sum - 1.0) <= CHECK_TOLERANCE)) k.fail(FRACTION_SUM, i, "ALP + OILALP + ALPW", sum);
  k.macro(i, "ARL/ROL - OILALP", c.ARL(2), w.OILALP(2), c.ROL(2));
  k.macro(i, "ARW/ROWAT - ALPW", w.ARW(2), w.ALPW, w.ROWAT(2));
}

// Faces get only the finiteness checks, reported as faces. PHASE3 is dereferenced, so the caller
// skips faces where it is not allocated.
void check_face(CellChecks& k, int32_t i, const CPTFACE_T& f, bool three) {
  k.finite(i, "VV", f.VV(2), true);
  k.finite(i, "VL", f.VL(2), true);
  if (three) k.finite(i, "VW", f.PHASE3->VW(2), true);
}

/// The face of a component at its end e (1 left, 2 right, 3 side) and its end-state column.
struct End {
  const CPTEL_T* comp = nullptr;
  int32_t face = 0;
  int32_t column = 0;
};
// A FILL or BREAK is tested before holds_fluid, so it always has end 1 at face 1 and no other end.
// A tee or separator has its right end at face NCMAIN + 1 and its side end at face NCELL + 1.
// Example: NCMAIN 4 and NCELL 5 give right face 5 and side face 6. Any other fluid component has
// its right end at face NCELL + 1 and no end 3.
End end_of(const CPTEL_T& c, int32_t e) noexcept {
  if (boundary(c)) return e == 1 ? End{&c, 1, c.JCOL(1)} : End{};
  if (!components::holds_fluid(c)) return End{};
  const bool tee = branched(c);
  const int32_t right = tee ? c.NCMAIN() + 1 : c.NCELL + 1;
  switch (e) {
    case 1: return End{&c, 1, c.JCOL(1)};
    case 2: return End{&c, right, c.JCOL(2)};
    default: return tee ? End{&c, c.NCELL + 1, c.JCOL3()} : End{};
  }
}
// Rejects the empty End, an end with no column (column below 1), and a face outside the FACES
// array.
bool usable(const End& e) noexcept {
  return e.comp != nullptr && e.column >= 1 && e.face >= 1 && e.face <= e.comp->FACES.size();
}

}  // namespace

// Trims trailing blanks and NULs. A description made only of these gives an empty name.
std::string unit_name(const CPTEL_T& comp) {
  std::string name(comp.CDESC.view());
  const std::size_t end = name.find_last_not_of(std::string_view(" \0", 2));
  name.erase(end == std::string::npos ? 0 : end + 1);
  return name;
}

// In a three-phase run, cells and faces without PHASE3 storage are skipped silently. Counts are
// capped by the array sizes so a larger NCELL never indexes past them.
void check_state(const GLB_T& glb, const CPT_T& cpt, CheckSink& sink) {
  const bool three = glb.THREE_PHASE != 0;
  const int32_t ncomp = std::min(glb.NCOMP, cpt.CPTEL.size());
  for (int32_t n = 1; n <= ncomp; ++n) {
    const CPTEL_T& comp = cpt.CPTEL(n);
    if (!components::holds_fluid(comp)) continue;
    CellChecks k(comp, sink);
    const int32_t cells = std::min(comp.NCELL, comp.CELLS.size());
    for (int32_t i = 1; i <= cells; ++i) {
      if (three && !comp.CELLS(i).PHASE3.allocated()) continue;
      check_cell(k, i, comp.CELLS(i), three);
    }
    const int32_t faces = std::min(comp.NCELL + 1, comp.FACES.size());
    for (int32_t i = 1; i <= faces; ++i) {
      if (three && !comp.FACES(i).PHASE3.allocated()) continue;
      check_face(k, i, comp.FACES(i), three);
    }
  }
}

void check_mass_balance(const GLB_T& glb, const GEN_T& gen, const CPT_T& cpt, CheckSink& sink) {
  const StepBalance b = step_balance(glb, gen, cpt);
  const double scale = b.stock_and_inflow();
  for (int32_t p = 0; p < b.phases; ++p) {
    // A residual that is not a number fails, and so does any residual of a network that
    // held and took nothing.
    const double residual = b.mass_residual(p);
    // Only an exactly zero residual is skipped, so a zero scale is divided by only when something
    // is left over.
    if (residual == 0.0) continue;
    // Example: a residual of 2e-10 on a scale of 1 passes. A residual of 1e-6 on a scale of 100
    // gives 1e-8 and fails.
    const double share = residual / scale;
    if (!(std::fabs(share) <= MASS_BALANCE_TOLERANCE))
      sink.failed(CheckFailure{MASS_KEPT[p], nullptr, 0, false, "RESIDUAL / (STOCK + INFLOW) OF THE STEP", share});
  }
}

void check_junction_areas(const GLB_T& glb, const CPT_T& cpt, CheckSink& sink) {
  // Every pair of component ends on one end-state column meets at one junction. The ends
  // are few: the pairs are found by a plain search, without storage.
  const int32_t ncomp = std::min(glb.NCOMP, cpt.CPTEL.size());
  // For each end a, only later ends are paired with it: the rest of the same component's ends,
  // then all ends of later components. Each pair is therefore met once and no end is paired with
  // itself. Three ends on one column give three pairs.
  for (int32_t n = 1; n <= ncomp; ++n)
    for (int32_t e = 1; e <= 3; ++e) {
      const End a = end_of(cpt.CPTEL(n), e);
      if (!usable(a)) continue;
      for (int32_t m = n; m <= ncomp; ++m)
        for (int32_t f = m == n ? e + 1 : 1; f <= 3; ++f) {
          const End b = end_of(cpt.CPTEL(m), f);
          if (!usable(b) || b.column != a.column) continue;
          // The areas are compared exactly, with no tolerance. Both faces are reported, with
          // differences of opposite sign.
          const double fa = a.comp->FACES(a.face).FA, fb = b.comp->FACES(b.face).FA;
          if (fa != fb) {
            sink.failed(CheckFailure{AREA, a.comp, a.face, true, "FA - FA across the junction", fa - fb});
            sink.failed(CheckFailure{AREA, b.comp, b.face, true, "FA - FA across the junction", fb - fa});
          }
        }
    }
}

void check_network(const GLB_T& glb, const CPT_T& cpt, CheckSink& sink) {
  const int32_t ncomp = std::min(glb.NCOMP, cpt.CPTEL.size());
  if (ncomp < 1) return;  // nothing built
  // The reported value is NSYS itself.
  if (glb.NSYS != 1) sink.failed(CheckFailure{ONE_SYSTEM, nullptr, 0, false, "NSYS", static_cast<double>(glb.NSYS)});
  for (int32_t n = 1; n <= ncomp; ++n) {
    const CPTEL_T& comp = cpt.CPTEL(n);
    // Example: NCMAIN 4 and NCELL 6 give a reported value of 2.
    if (branched(comp) && comp.NCELL != comp.NCMAIN() + 1)
      sink.failed(CheckFailure{SIDE_BRANCH, &comp, 0, false, "NCELL - NCMAIN", static_cast<double>(comp.NCELL - comp.NCMAIN())});
  }
}

// glb_ is set only for the duration of the checks, which lets failed write warning lines. Calls to
// failed made outside built and accepted are only counted.
void InvariantChecks::built(const GLB_T& glb, const CPT_T& cpt) {
  glb_ = &glb;
  check_network(glb, cpt, *this);
  check_junction_areas(glb, cpt, *this);
  glb_ = nullptr;
}

void InvariantChecks::accepted(const GLB_T& glb, const GEN_T& gen, const CPT_T& cpt) {
  glb_ = &glb;
  check_state(glb, cpt, *this);
  check_mass_balance(glb, gen, cpt, *this);
  check_junction_areas(glb, cpt, *this);
  glb_ = nullptr;
}

void InvariantChecks::failed(const CheckFailure& f) {
  ++failures_;
  // Failures over the whole network share component number 0, so only the first of each such check
  // is written.
  const int32_t number = f.component != nullptr ? f.component->NUMCMP : 0;
  // The pair is recorded even when glb_ is null. A failure counted outside a pass therefore also
  // suppresses the line for the same pair in a later pass.
  if (!reported_.emplace(f.check, number).second || glb_ == nullptr) return;
  std::string where = "NETWORK";
  if (f.component != nullptr) {
    where = std::string(f.component->CTYPE.view());
    while (!where.empty() && where.back() == ' ') where.pop_back();
    where += ' ';
    where += std::to_string(number);
    const std::string name = unit_name(*f.component);
    if (!name.empty()) where += " (" + name + ")";
  }
  char tail[160];
  // %.17g prints the double to full precision. snprintf truncates the tail to the 160-byte buffer.
  std::snprintf(tail, sizeof tail, " = %.17g, STEP %d AT TIMET %.9g", f.value, glb_->NSTEP, glb_->TIMET);
  std::string line = "INVARIANT CHECK FAILED: " + std::string(f.check) + ": " + where;
  // Place 0 means no cell or face, and the CELL or FACE part is left out.
  if (f.place != 0) line += (f.face ? " FACE " : " CELL ") + std::to_string(f.place);
  line += ": " + std::string(f.quantity) + tail;
  WARNING_LINE(line, *glb_);
}

}  // namespace vtd::interface
