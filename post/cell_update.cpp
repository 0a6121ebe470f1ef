#include "post/cell_update.h"

#include <algorithm>
#include <cmath>

#include "post/ends.h"
#include "post/mass_options.h"
#include "post/stab_back.h"
#include "status.h"

namespace vtd::post {

namespace {
bool positive(double x) noexcept { return std::isfinite(x) && x > 0.0; }
}  // namespace

bool WALL_DATA_OK(const CPTEL_T& comp, int32_t first, int32_t last, int32_t nwall, const GLB_T& glb) {
  (void)glb;
  for (int32_t i = first; i <= last; ++i) {
    const CPTCELL_T& c = comp.CELLS(i);
    bool ok = c.NWN >= 0 && c.NWN <= nwall && c.NWN <= WALL_NODES;
    if (ok && nwall == 1) {
      ok = positive(c.RWN(1)) && std::isfinite(c.DR(1));
    } else if (ok) {
      for (int32_t k = 1; k < c.NWN && ok; ++k)
        ok = positive(c.DR(k)) && positive(c.RMID(k)) && positive(c.RWN(k)) && positive(c.RWN(k + 1));
    }
    if (!ok) return false;
  }
  return true;
}

void WALL_CONDUCTION(CPTCELL_T& c, int32_t nwall, double dt) noexcept {
  if (nwall == 1) {
    const double dr = c.DR(1);
    const double r = c.RWN(1);
    // Heat capacity per unit inner area of the one-node wall, and its outer-area factor.
    const double cap = dr * (2.0 + dr / r) / 2.0 * c.ROW(1) * c.CPW(1);
    const double a = 1.0 + dr / r;
    const double hil = c.HIL(1), hiv = c.HIV(1);
    const double num = cap / dt * c.TWO(1) + hil * c.TL(2) + hiv * c.TV(2) + a * (c.HOL * c.TOL + c.HOL2 * c.TOL2);
    const double den = cap / dt + hil + hiv + a * (c.HOL + c.HOL2);
    // A wall without capacity and without any exchange keeps its temperature.
    c.TWN(1) = den != 0.0 ? num / den : c.TWO(1);
    return;
  }
  const int32_t n = std::min(c.NWN, nwall);
  if (n >= 2) {
    // Tridiagonal balance per radian and unit length, nodes at the layer boundaries.
    // Rows 1..n only, each written before it is read: nothing is cleared per cell.
    double lo_[WALL_NODES], di_[WALL_NODES], up_[WALL_NODES], rhs_[WALL_NODES];
    const auto lo = [&lo_](int32_t k) -> double& { return lo_[k - 1]; };
    const auto di = [&di_](int32_t k) -> double& { return di_[k - 1]; };
    const auto up = [&up_](int32_t k) -> double& { return up_[k - 1]; };
    const auto rhs = [&rhs_](int32_t k) -> double& { return rhs_[k - 1]; };
    const double hil = c.HIL(1), hiv = c.HIV(1);
    for (int32_t k = 1; k <= n; ++k) {
      double gl = 0.0, gr = 0.0, capl = 0.0, capr = 0.0;
      if (k > 1) {
        const int32_t l = k - 1;
        gl = c.CW(l) * c.RMID(l) / c.DR(l);
        capl = (c.DR(l) / 2.0) * (c.RWN(k) - c.DR(l) / 4.0) * c.ROW(l) * c.CPW(l) / dt;  // outer half of layer l
      }
      if (k < n) {
        gr = c.CW(k) * c.RMID(k) / c.DR(k);
        capr = (c.DR(k) / 2.0) * (c.RWN(k) + c.DR(k) / 4.0) * c.ROW(k) * c.CPW(k) / dt;  // inner half of layer k
      }
      lo(k) = gl;
      up(k) = gr;
      di(k) = -(gl + gr + capl + capr);
      rhs(k) = -(capl + capr) * c.TWO(k);
      if (k == 1) {
        di(k) -= c.RWN(1) * (hil + hiv);
        rhs(k) -= c.RWN(1) * (hil * c.TL(2) + hiv * c.TV(2));
      }
      if (k == n) {
        di(k) -= c.RWN(n) * (c.HOL + c.HOL2);
        rhs(k) -= c.RWN(n) * (c.HOL * c.TOL + c.HOL2 * c.TOL2);
      }
    }
    for (int32_t i = 1; i < n; ++i) {
      const double m = lo(i + 1) / di(i);
      di(i + 1) -= up(i) * m;
      rhs(i + 1) -= rhs(i) * m;
    }
    c.TWN(n) = rhs(n) / di(n);
    for (int32_t i = n - 1; i >= 1; --i) c.TWN(i) = (rhs(i) - up(i) * c.TWN(i + 1)) / di(i);
  }
  const int32_t from = n >= 2 ? n + 1 : 1;
  for (int32_t k = from; k <= nwall; ++k) c.TWN(k) = c.TOL;
}

void WALL_HEAT_FLOWS(const Fvec<CPTCELL_T>& cells, int32_t first, int32_t last, int32_t nwall, double& q_in,
                     double& q_out) noexcept {
  q_in = q_out = 0.0;
  for (int32_t i = first; i <= last; ++i) {
    const CPTCELL_T& c = cells(i);
    q_in += c.DX * TWO_PI * c.RWN(1) * (c.HIL(1) * (c.TL(2) - c.TWN(1)) + c.HIV(1) * (c.TV(2) - c.TWN(1)));
    q_out += c.DX * TWO_PI * c.RWN(nwall) * (c.HOL * (c.TWN(nwall) - c.TOL) + c.HOL2 * (c.TWN(nwall) - c.TOL2));
  }
}

void CELL_STATISTICS(CPTEL_T& comp, int32_t i, bool three_phase, Farr<double, 4>& alpchg) noexcept {
  CPTCELL_T& c = comp.CELLS(i);
  CPTFACE_T& f = comp.FACES(i);
  const double dalp = c.ALP(2) - c.ALP(1);
  const double delta = c.ALP(1) - c.ALPST;
  if (dalp >= 0.0) flag(f, fflag::IVGROW) = 1;
  if (flag_partner(f, fflag::IVGROW) != 0) flag(f, fflag::IVGROW2) = 1;
  if (dalp > alpchg(2))
    alpchg(2) = dalp;
  else
    alpchg(1) = std::min(alpchg(1), dalp);
  const int32_t grew_before = flag_partner(f, fflag::IVGROW2);
  if (dalp > alpchg(4) && grew_before != 0 && delta < 0.0)
    alpchg(4) = dalp;
  else if (dalp < alpchg(3) && grew_before == 0 && delta > 0.0)
    alpchg(3) = dalp;
  c.ROM = c.ARL(2) + c.ARV(2) + (three_phase ? c.PHASE3->ARW(2) : 0.0);
}

void VOID_STATISTICS(CPTEL_T& comp, int32_t first, int32_t last, bool three_phase, Farr<double, 4>& alpchg) noexcept {
  for (int32_t i = first; i <= last; ++i) CELL_STATISTICS(comp, i, three_phase, alpchg);
}

bool JUNCTION_END(const CPTEL_T& comp, int32_t kendl, int32_t kendr) noexcept {
  return std::abs(kendl) == 1 || std::abs(kendr) == 1 || (is_junction_component(comp) && std::abs(comp.IENDT(3)) == 1);
}

namespace {

/// The end words and the wall data of the current component; false when they do not hold.
bool prepare_update(PostContext& cx, int32_t first, int32_t last, int32_t nwall, int32_t kendl, int32_t kendr) {
  CPTEL_T& comp = cx.comp();
  if (!FILL_END_WORDS(cx, kendl, kendr, is_junction_component(comp) ? comp.IENDT(3) : 0, nullptr, nullptr)) return false;
  if (nwall != 0 && !WALL_DATA_OK(comp, first, last, nwall, cx.GLB)) {
    int32_t bad = first;
    while (bad < last && WALL_DATA_OK(comp, bad, bad, nwall, cx.GLB)) ++bad;
    model_error(cx, "POST: WALL DATA NOT POSITIVE AND FINITE", comp, bad);
    return false;
  }
  return true;
}

void back_substitute(PostContext& cx, int32_t last) {
  if (cx.three_phase())
    B3SSTB(cx, last);
  else
    STAB_BACK_2P(cx, last);
}

}  // namespace

bool RECOVER_JUNCTION_CELLS(PostContext& cx, int32_t first, int32_t last, int32_t nwall, int32_t kendl, int32_t kendr) {
  if (cx.GLB.update_mode() == AttemptMode::REPEAT || !JUNCTION_END(cx.comp(), kendl, kendr)) return false;
  if (!prepare_update(cx, first, last, nwall, kendl, kendr)) return false;
  back_substitute(cx, last);
  return true;
}

void POST_CELLS(PostContext& cx, int32_t first, int32_t last, int32_t nwall, int32_t kendl, int32_t kendr,
                bool recovered) {
  CPTEL_T& comp = cx.comp();
  if (cx.GLB.update_mode() == AttemptMode::REPEAT) {
    cx.routines.PROPS_REFRESH(cx, first, last);
    return;
  }
  if (!prepare_update(cx, first, last, nwall, kendl, kendr)) return;

  const int32_t mode = cx.GLB.SIM_MODE;
  // Before the back-substitution the cells swept by the elimination hold only partial
  // densities, and the back-substitution then rewrites the junction cells and adds the
  // junction terms to the others: an option applied then would be undone. A component with
  // a junction end therefore takes its option once its cells are recovered.
  const bool junction_end = JUNCTION_END(comp, kendl, kendr);
  // The end flows of the step are kept for the options and the forced option's inventory
  // where the new level is complete and no option has moved it yet. A component whose
  // cells the post pass recovered with those of its whole system has its end flows kept
  // already, counted with the neighbours' recovered cells.
  auto mass_option = [&] {
    if (!recovered) KEEP_END_FLOWS(comp, cx.GEN, cx.three_phase());
    if (mode == 2 || mode == 3 || (mode == 4 && cx.PIG_TABLE.PIG_IN_COMP_FLAG == 0))
      cx.routines.MASS_OPTION(cx, mode, first, last);
  };
  if (!junction_end) {
    mass_option();
    if (status::failed()) return;
  }

  if (!recovered) back_substitute(cx, last);

  if (junction_end) {
    mass_option();
    if (status::failed()) return;
  }

  if (nwall != 0) {
    for (int32_t i = first; i <= last; ++i) {
      CPTCELL_T& c = comp.CELLS(i);
      WALL_CONDUCTION(c, nwall, cx.GLB.DELT_WALL);
      bool finite = true;
      for (int32_t k = 1; k <= nwall; ++k) finite = finite && std::isfinite(c.TWN(k));
      if (!finite) {
        for (int32_t k = 1; k <= nwall; ++k) c.TWN(k) = c.TWO(k);
        fail_attempt(cx, "WALL TEMPERATURE NOT FINITE", comp, i);
      }
    }
    double q_in = 0.0, q_out = 0.0;
    WALL_HEAT_FLOWS(comp.CELLS, first, last, nwall, q_in, q_out);
    comp.QTOWALL() = q_in;
    comp.QTOAMB() = q_out;
    cx.GLB.QWALL_IN += q_in;
    cx.GLB.QWALL_OUT += q_out;
  }

  if (!(cx.three_phase() && (mode == 2 || mode == 3))) {
    VOID_STATISTICS(comp, first, last, cx.three_phase(), cx.ALPCHG);
    return;
  }
  // Three-phase cooldown and forced runs take the option again over the component once the
  // cells are recovered, right after the first cell's statistics, so that the statistics
  // of the others see the corrected state. Once is enough: taken again after every cell,
  // the option would find the component on its target (a cooldown to the last bit, a
  // forced correction within 1e-9 of the void fraction after its second pass) at a cost
  // growing with the square of the cells.
  for (int32_t i = first; i <= last; ++i) {
    CELL_STATISTICS(comp, i, true, cx.ALPCHG);
    if (i == first && !status::failed()) cx.routines.MASS_OPTION(cx, mode, first, last);
  }
}

}  // namespace vtd::post
