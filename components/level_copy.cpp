/*
 * Moves the current component's state between its two time levels, in the direction one restore
 * flag chooses. It also fills fixed word ranges of the current-component work record and
 * normalises three phase fractions. Every copy goes through shift, the one place that decides the
 * direction. Slot 1 of a Lev2 pair is the old level and slot 2 the new one. keep_iterate puts the
 * stored copy in the old role, so accepting overwrites the copy and restoring overwrites the
 * current value.
 */
#include "components/level_copy.h"

#include <algorithm>
#include <cmath>

#include "components/end_state_exchange.h"
#include "end_state.h"

namespace vtd::components {

namespace {

/// One state pair: old := new, or new := old when restoring.
template <class T>
void shift(T& old_word, T& new_word, bool restore) noexcept {
  if (restore)
    new_word = old_word;
  else
    old_word = new_word;
}
template <class T>
void shift(Lev2<T>& pair, bool restore) noexcept {
  // Slot 1 is passed as the old word and slot 2 as the new one, so accepting copies slot 2 into
  // slot 1.
  shift(pair(1), pair(2), restore);
}
/// One iterate pair: copy := current, or current := copy when restoring.
template <class T>
void keep_iterate(T& current, T& copy, bool restore) noexcept {
  // The argument order is swapped so that accepting writes current into copy, and restoring writes
  // copy back into current.
  shift(copy, current, restore);
}

void cell_water(CPTCELL_PHASE3_T& w, bool restore) noexcept {
  shift(w.AREW, restore);
  shift(w.ARW, restore);
  shift(w.UWAT, restore);
  shift(w.OILALP, restore);
  shift(w.ROWAT, restore);
  shift(w.TWAT, restore);
}

void cell_state(CPTCELL_T& c, int32_t nwall, bool restore) noexcept {
  shift(c.ALP, restore);
  shift(c.UV, restore);
  shift(c.HLV, restore);
  shift(c.P, restore);
  shift(c.ROL, restore);
  shift(c.ROV, restore);
  shift(c.TL, restore);
  shift(c.AREL, restore);
  shift(c.AREV, restore);
  shift(c.ARL, restore);
  shift(c.ARV, restore);
  shift(c.UL, restore);
  shift(c.TV, restore);
  // Only the first nwall wall temperatures move. Nodes above the clamped count keep whatever they
  // held.
  for (int32_t k = 1; k <= nwall; ++k) shift(c.TWO(k), c.TWN(k), restore);
}

void face_water(CPTFACE_PHASE3_T& w, bool restore) noexcept {
  shift(w.IUPW, restore);
  shift(w.WFP_OLD(), w.WFP_NEW(), restore);
  shift(w.VW, restore);
}

void face_state(CPTFACE_T& f, bool restore) noexcept {
  // Each old/new flag-slot pair of the face follows the same rule as the real pairs.
  for_each_flag_slot(f, [restore](int32_t, int32_t& old_word, int32_t& new_word) noexcept {
    shift(old_word, new_word, restore);
  });
  shift(f.VM, restore);
  shift(f.VL, restore);
  shift(f.VV, restore);
}

void face_iterates(CPTFACE_T& f, bool three_phase, bool restore) noexcept {
  keep_iterate(f.CIFN(1), f.CIF(1), restore);
  keep_iterate(f.CIFN(2), f.CIF(2), restore);
  keep_iterate(f.VLT(1), f.VLT(2), restore);
  keep_iterate(f.VVT(1), f.VVT(2), restore);
  if (!three_phase) return;
  CPTFACE_PHASE3_T& w = *f.PHASE3;
  for (int32_t k = 1; k <= 4; ++k) keep_iterate(w.WMT(k), w.WMTST(k), restore);
  keep_iterate(w.VWT(1), w.VWT(2), restore);
}

}  // namespace

void COMP_LEVEL_COPY(bool restore, bool iterates, CPT_T& cpt, bool three_phase) noexcept {
  CPTEL_T& comp = cpt.CPTEL(cpt.CURRENT);
  // Records beyond what the component holds are never reached, whatever its counts say.
  const int32_t ncells = std::min(comp.NCELLA, comp.CELLS.size());
  const int32_t nfaces = std::min(comp.NCELLA + 1, comp.FACES.size());
  // An NWALL above the wall-node capacity is clamped, so at most WALL_NODES temperatures per cell
  // are copied.
  const int32_t nwall = std::min(comp.NWALL, WALL_NODES);

  if (three_phase)
    for (int32_t i = 1; i <= ncells; ++i) cell_water(*comp.CELLS(i).PHASE3, restore);
  for (int32_t i = 1; i <= ncells; ++i) cell_state(comp.CELLS(i), nwall, restore);
  // With iterates false, the cell iterate pairs (HIL, HIV, RHS, WCT) and the face iterates are
  // left as they were.
  if (iterates) {
    for (int32_t i = 1; i <= ncells; ++i) {
      CPTCELL_T& c = comp.CELLS(i);
      keep_iterate(c.HIL(1), c.HIL(2), restore);
      keep_iterate(c.HIV(1), c.HIV(2), restore);
      keep_iterate(c.RHS, c.RHSST, restore);
      if (three_phase) keep_iterate(c.PHASE3->WCT, c.PHASE3->WCTST, restore);
    }
  }
  if (three_phase)
    for (int32_t i = 1; i <= nfaces; ++i) face_water(*comp.FACES(i).PHASE3, restore);
  for (int32_t i = 1; i <= nfaces; ++i) face_state(comp.FACES(i), restore);
  if (iterates)
    for (int32_t i = 1; i <= nfaces; ++i) face_iterates(comp.FACES(i), three_phase, restore);
}

void FILL_REAL_RECORD(CURCOMP_T& rec, double x) noexcept {
  for (int32_t k = 1; k <= 14; ++k) rec.RWORD(k) = x;
  for (int32_t k = 24; k <= 28; ++k) rec.RWORD(k) = x;
  // For example, x = -3.7 gives t = -3 and n = -3, while x = 1e12 or NaN gives 0. The range test
  // keeps the double-to-int conversion defined.
  const double t = std::trunc(x);
  const bool fits = std::isfinite(t) && t >= -2147483648.0 && t <= 2147483647.0;
  const int32_t n = fits ? static_cast<int32_t>(t) : 0;
  for (int32_t k = 8; k <= 14; ++k) rec.IWORD(k) = n;
}

void FILL_REAL_BLOCK(CURCOMP_T& rec, double x) noexcept {
  for (int32_t k = 16; k <= 23; ++k) rec.RWORD(k) = x;
}

void NORMALISE_FRACTIONS(double& a, double& o, double& w) noexcept {
  const double a0 = std::max(0.0, a);
  double o0 = std::max(0.0, o);
  // For a = 0.7 and o = 0.5 the sum is 1.2, so a ≈ 0.583 and o ≈ 0.417. The water left, 1 - a - o,
  // then rounds to about 0 and is cleared.
  if (a0 + o0 > 1.0) {
    const double sum = a0 + o0;
    a = a0 / sum;
    o0 = o0 / sum;
  } else {
    a = a0;
  }
  // The clamp keeps w in [0, 1] after rounding. For example, a = 0.3 and o = 0.2 give w = 0.5.
  const double w0 = std::max(0.0, std::min(1.0, 1.0 - a - o0));
  o = o0 < 1.0e-9 ? 0.0 : o0;
  w = w0 < 1.0e-9 ? 0.0 : w0;
}

}  // namespace vtd::components
