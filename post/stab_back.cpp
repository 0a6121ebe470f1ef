#include "post/stab_back.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "attempt_report.h"
#include "base/messages.h"
#include "engine.h"
#include "components/level_copy.h"
#include "post/ends.h"

namespace vtd::post {

namespace {

constexpr double ALP_LOW = 1.0e-6;
constexpr double ALP_HIGH = 0.999999999999;
constexpr double VOLUME_TOLERANCE = -0.001;
static_assert(HELD_VOLUME == ALP_LOW, "a held cell is off its masses by less than the smallest resolved fraction");

/// The attempt's report of a new state the update refuses.
void note_failure(const char* what, const CPTEL_T& comp, int32_t cell, const char* phase, double value) {
  attempt::note("POST", what, comp.CTYPE.view(), comp.NUMCMP, cell, 0, phase, value);
}

/// A disappearance merge: phase `from` (1 gas, 2 liquid) of a cell of volume vol handed
/// `moved` = VOL times its non-positive macroscopic density to phase `to`; the step's
/// account keeps what each received.
void merge_moved(int32_t from, int32_t to, double moved) {
  Farr<double, 3>& m = engine().STEP_ACCOUNT.MERGED;
  m(from) -= moved;
  m(to) += moved;
}

/// The three-phase merges of a cell, from the changes of its macroscopic densities.
void account_merges(double vol, double gas, double oil, double water) {
  Farr<double, 3>& m = engine().STEP_ACCOUNT.MERGED;
  m(1) += vol * gas;
  m(2) += vol * oil;
  m(3) += vol * water;
}

/// The pig path: launches, the pig model, and densities rebuilt from the fractions.
/// Returns true when the path was taken.
bool pig_path(PostContext& cx, int32_t last, bool periodic_launch) {
  PIG_TABLE_T& pt = cx.PIG_TABLE;
  if (pt.NPIGS < 1) return false;
  CPTEL_T& comp = cx.comp();
  const int32_t me = comp.NUMCMP;
  int32_t launched = 0;
  bool resident = false;
  for (int32_t k = 1; k <= PIG_SLOTS; ++k) {
    PIG_RECORD_T& pig = pt.PIG(k);
    // The slot's launch component and its launch (velocity) mode.
    if (pig.LAUNCH_COMPONENT == me) {
      if (periodic_launch) {
        if (pig.PIG_LAUNCH_TIME <= cx.GLB.TIMET) {
          pig.PIG_LAUNCH_TIME = pig.VEL_MODEL == 4 ? pig.PIG_LAUNCH_TIME + pt.LAUNCH_INTERVAL : 1.0e9;
          pt.LAUNCH_EVENT = 1;
          launched = k;
        }
      } else if (pig.PIG_LAUNCH_TIME != 0.0 && pig.PIG_COMPONENT != 0) {
        pig.PIG_LAUNCH_TIME = 1.0e9;
        pt.LAUNCH_EVENT = 1;
        launched = k;
      }
    }
    if (pig.PIG_COMPONENT == me) resident = true;
  }
  if ((resident && pt.PIG_IN_COMP_FLAG == 1) || pt.LAUNCH_EVENT != 0) cx.routines.PIGMODEL(cx, last, launched);
  const bool three = cx.three_phase();
  for (int32_t j = cx.CURCOMP.ICELL1(); j <= last; ++j) {
    CPTCELL_T& c = comp.CELLS(j);
    c.ARV(2) = c.ALP(2) * c.ROV(2);
    c.AREV(2) = c.ARV(2) * c.UV(2);
    c.ARL(2) = (three ? c.PHASE3->OILALP(2) : 1.0 - c.ALP(2)) * c.ROL(2);
    c.AREL(2) = c.ARL(2) * c.UL(2);
    if (three) {
      CPTCELL_PHASE3_T& w = *c.PHASE3;
      const double aw = 1.0 - c.ALP(2) - w.OILALP(2);
      if (aw < VOLUME_TOLERANCE) {
        w.ALPW = aw;
        cx.POST_FAILED = 1;
        note_failure("WATER FRACTION NEGATIVE AFTER THE PIG MODEL", comp, j, "WATER", aw);
        break;
      }
      w.ALPW = std::clamp(aw, 0.0, 1.0);
      w.ARW(2) = w.ALPW * w.ROWAT(2);
      w.AREW(2) = w.ARW(2) * w.UWAT(2);
    }
  }
  return true;
}

/// The junction solution of one quantity at a component end: 0 without a junction.
double solved(const Fvec<double>& x, int32_t jidx, int32_t irow) { return jidx != 0 ? x(irow) : 0.0; }

struct Solved {
  Farr<double, 6> L{}, R{}, S{};  // gas mass, gas energy, liquid mass, liquid energy, water mass, water energy
};

Solved junction_values(PostContext& cx) {
  CURCOMP_T& cur = cx.CURCOMP;
  GEN_T& g = cx.GEN;
  Solved s;
  const Fvec<double>* x[6] = {&g.DRV, &g.DREV, &g.DRL, &g.DREL, &g.DRW, &g.DREW};
  const int32_t nq = cx.three_phase() ? 6 : 4;
  for (int32_t q = 1; q <= nq; ++q) {
    s.L(q) = solved(*x[q - 1], cur.JIDXL(), cur.IROWL());
    s.R(q) = solved(*x[q - 1], cur.JIDXR(), cur.IROWR());
    s.S(q) = solved(*x[q - 1], cur.JIDXS(), cur.IROWS());
  }
  return s;
}

double& quantity(CPTCELL_T& c, int32_t q) {
  switch (q) {
    case 1: return c.ARV(2);
    case 2: return c.AREV(2);
    case 3: return c.ARL(2);
    case 4: return c.AREL(2);
    case 5: return c.PHASE3->ARW(2);
    default: return c.PHASE3->AREW(2);
  }
}

void take(CPTCELL_T& c, const Farr<double, 6>& x, int32_t nq) {
  for (int32_t q = 1; q <= nq; ++q) quantity(c, q) = x(q);
}

/// Three-phase test of a cell that took values: false (and the step failed) when its
/// water fraction is negative beyond the tolerance.
bool water_fraction_ok(PostContext& cx, CPTCELL_T& c, int32_t j) {
  CPTCELL_PHASE3_T& w = *c.PHASE3;
  const double aw = 1.0 - c.ALP(2) - w.OILALP(2);
  if (aw < VOLUME_TOLERANCE) {
    w.ALPW = aw;
    cx.POST_FAILED = 1;
    note_failure("WATER FRACTION NEGATIVE AT A JUNCTION CELL", cx.comp(), j, "WATER", aw);
    return false;
  }
  w.ALPW = std::clamp(aw, 0.0, 1.0);
  return true;
}

/// Junction cells take the solution, swept cells add their influences. False when the
/// three-phase water test failed the step.
bool back_substitute(PostContext& cx, int32_t last) {
  CPTEL_T& comp = cx.comp();
  CURCOMP_T& cur = cx.CURCOMP;
  const bool three = cx.three_phase();
  const int32_t nq = three ? 6 : 4;
  const Solved x = junction_values(cx);
  int32_t lo = cur.ICELL1(), hi = last;
  if (cur.KENDL() == 1) {
    take(comp.CELLS(lo), x.L, nq);
    if (three && !water_fraction_ok(cx, comp.CELLS(lo), lo)) return false;
    ++lo;
  }
  if (cur.KENDR() == 1) {
    take(comp.CELLS(last), x.R, nq);
    if (three && !water_fraction_ok(cx, comp.CELLS(last), last)) return false;
    --hi;
  } else if (is_junction_component(comp) && cur.KENDS() == 1) {
    const int32_t j = comp.JCELL3();
    if (j < 1 || j > comp.CELLS.size()) {
      model_error(cx, "POST: JUNCTION CELL OUTSIDE THE COMPONENT", comp, j);
      return false;
    }
    take(comp.CELLS(j), x.S, nq);
    if (three && !water_fraction_ok(cx, comp.CELLS(j), j)) return false;
  }
  for (int32_t j = lo; j <= hi; ++j) {
    CPTCELL_T& c = comp.CELLS(j);
    const Farr<double, 9>& st = comp.FACES(j).STCOEF;
    for (int32_t q = 1; q <= nq; ++q) {
      const int32_t base = 3 * ((q - 1) / 2);  // the phase's three slots
      quantity(c, q) += st(base + 1) * x.L(q) + st(base + 2) * x.R(q) + st(base + 3) * x.S(q);
    }
    c.GAMT += c.GAM;
    if (three && !water_fraction_ok(cx, c, j)) return false;
  }
  return true;
}

double nu_of(const CPTCELL_T& c, int32_t zero_p_props) {
  return (zero_p_props != 1 && c.P(2) >= 1.0e-6) ? c.UV(2) : 0.0;
}

bool finite_state(const CPTCELL_T& c, bool three) {
  bool ok = std::isfinite(c.ALP(2)) && std::isfinite(c.ARV(2)) && std::isfinite(c.ARL(2)) &&
            std::isfinite(c.AREV(2)) && std::isfinite(c.AREL(2));
  if (three) {
    const CPTCELL_PHASE3_T& w = *c.PHASE3;
    ok = ok && std::isfinite(w.OILALP(2)) && std::isfinite(w.ARW(2)) && std::isfinite(w.AREW(2)) &&
         std::isfinite(w.ALPW);
  }
  return ok;
}

/// A non-finite new value never stays: the cell goes back to its old level and the step
/// attempt fails.
void refuse_non_finite(PostContext& cx, CPTEL_T& comp, int32_t j) {
  CPTCELL_T& c = comp.CELLS(j);
  c.ALP(2) = c.ALP(1);
  c.ARV(2) = c.ARV(1);
  c.ARL(2) = c.ARL(1);
  c.AREV(2) = c.AREV(1);
  c.AREL(2) = c.AREL(1);
  if (cx.three_phase()) {
    CPTCELL_PHASE3_T& w = *c.PHASE3;
    w.OILALP(2) = w.OILALP(1);
    w.ARW(2) = w.ARW(1);
    w.AREW(2) = w.AREW(1);
    w.ALPW = std::clamp(1.0 - c.ALP(1) - w.OILALP(1), 0.0, 1.0);
  }
  fail_attempt(cx, "NEW CELL STATE NOT FINITE", comp, j);
}

/// After the recovery: a cell whose state is off its masses by more volume than the
/// recovery accepts of a vanishing phase fails the attempt, and the step is taken again,
/// shorter. The fractions can take the masses only at the pressure the step solved; what
/// is left over is the volume the pressure solve and the transport left apart (its
/// linearisation over the step), which the next step's pressure would have to make good,
/// and a state that far off its masses does not describe the fluid the cell holds.
bool holds(PostContext& cx, double gap, int32_t j) {
  if (gap <= -VOLUME_TOLERANCE) return true;
  fail_attempt(cx, "CELL STATE DOES NOT HOLD ITS MASSES", cx.comp(), j);
  return false;
}

/// The Newton step of a two-phase cell's void fraction: the mass rows of the block in
/// pressure and void fraction, at the step's temperatures. The pressure correction is not
/// applied (the network's pressure solve owns the pressure), so the energy rows must not
/// take part: through temperature corrections that are not applied either, the transported
/// energies would steer the fraction and leave the masses apart by those corrections'
/// share, most of all with the energy equation off, where nothing keeps the transported
/// energies on the state's. A cell below the smallest resolved fraction of a phase took its
/// fraction from the masses already. Returns false when the attempt failed.
bool recover_void_2p(PostContext& cx, CPTCELL_T& c, int32_t j) {
  if (c.ALP(2) >= ALP_LOW && c.ALP(2) <= ALP_HIGH && volume_gap_2p(c) > HELD_VOLUME) {
    solver::Block5 a;
    solver::Rhs5 b;
    NEWTON_BLOCK_2P(c, cx.GLB.ZERO_P_PROPS, a, b);
    for (const int32_t r : {3, 4, 5}) hold(a, b, r, {r});
    // A singular block leaves the fraction as it is; the step goes on.
    if (!solver::solve_block(a, b)) return true;
    c.ALP(2) = std::clamp(c.ALP(2) + b(2, 1), 0.0, 1.0);
  }
  return !std::isfinite(c.ALP(2)) || holds(cx, volume_gap_2p(c), j);
}

/// The three-phase form: void and oil fractions (water takes the rest) from the three mass
/// rows. A phase below the smallest resolved fraction keeps its fraction and its mass row
/// gives way (water's to the sum of the other two fractions), so that the phases present
/// still take their masses. Returns false when the attempt failed; singular says the block
/// was singular.
bool recover_fractions_3p(PostContext& cx, CPTCELL_T& c, int32_t j, bool& singular) {
  CPTCELL_PHASE3_T& w = *c.PHASE3;
  if (volume_gap_3p(c) > HELD_VOLUME) {
    const double k = std::max(1.0 - c.ALP(2) - w.OILALP(2), 0.0);
    solver::Block6 a;
    solver::Rhs6 b;
    NEWTON_BLOCK_3P(c, k, cx.GLB.ZERO_P_PROPS, a, b);
    for (const int32_t r : {3, 4, 6}) hold(a, b, r, {r});
    if (c.ALP(2) < ALP_LOW) hold(a, b, 1, {2});
    if (w.OILALP(2) < ALP_LOW) hold(a, b, 2, {5});
    if (k < ALP_LOW) hold(a, b, 5, {2, 5});
    if (!solver::solve_block(a, b)) {
      singular = true;
      return true;
    }
    const double alp = c.ALP(2) + b(2, 1), oil = w.OILALP(2) + b(5, 1);
    if (alp >= 0.0 && oil >= 0.0 && alp + oil <= 1.0) {
      c.ALP(2) = alp;
      w.OILALP(2) = oil;
      w.ALPW = 1.0 - alp - oil;
    }
  }
  return !finite_state(c, true) || holds(cx, volume_gap_3p(c), j);
}

/// The gap between a phase's volume at its density and its fraction. A phase without a
/// density (a table that has none of it) holds nothing and fills nothing, or is off.
double phase_gap(double ar, double ro, double fraction) noexcept {
  if (ro > 0.0) return std::abs(ar / ro - fraction);
  return ar == 0.0 && fraction == 0.0 ? 0.0 : 1.0;
}

}  // namespace

double volume_gap_2p(const CPTCELL_T& c) noexcept {
  return std::max(phase_gap(c.ARV(2), c.ROV(2), c.ALP(2)), phase_gap(c.ARL(2), c.ROL(2), 1.0 - c.ALP(2)));
}
double volume_gap_3p(const CPTCELL_T& c) noexcept {
  const CPTCELL_PHASE3_T& w = *c.PHASE3;
  const double k = 1.0 - c.ALP(2) - w.OILALP(2);
  return std::max({phase_gap(c.ARV(2), c.ROV(2), c.ALP(2)), phase_gap(c.ARL(2), c.ROL(2), w.OILALP(2)),
                   phase_gap(w.ARW(2), w.ROWAT(2), k)});
}

void NEWTON_BLOCK_2P(const CPTCELL_T& c, int32_t zero_p_props, solver::Block5& a, solver::Rhs5& b) noexcept {
  const Fvec<double>& p = c.PROP;
  const double g = c.ALP(2), i = 1.0 - g;
  const double rv = c.ROV(2), rl = c.ROL(2), uv = c.UV(2), ul = c.UL(2);
  const double nu = nu_of(c, zero_p_props);
  a = solver::Block5{};
  b(1, 1) = c.ARV(2) - g * rv;
  b(2, 1) = c.ARL(2) - i * rl;
  b(3, 1) = c.AREV(2) - uv * g * rv;
  b(4, 1) = c.AREL(2) - ul * i * rl;
  b(5, 1) = 0.0;
  a(1, 1) = g * p(7);
  a(1, 2) = rv;
  a(1, 3) = g * p(9);
  a(1, 5) = g * (p(17) - p(7));
  a(2, 1) = i * p(6);
  a(2, 2) = -rl;
  a(2, 4) = i * p(8);
  a(3, 1) = g * rv * p(3) + nu * g * p(7);
  a(3, 2) = rv * uv;
  a(3, 3) = g * rv * p(5) + nu * g * p(9);
  a(3, 5) = -(g * rv * p(3) + nu * g * p(7));
  a(4, 1) = ul * i * p(6) + i * rl * p(2);
  a(4, 2) = -rl * ul;
  a(4, 4) = ul * i * p(8) + i * rl * p(4);
  a(5, 3) = g * p(18);
  a(5, 5) = g * p(17);
}

void NEWTON_BLOCK_3P(const CPTCELL_T& c, double k, int32_t zero_p_props, solver::Block6& a,
                     solver::Rhs6& b) noexcept {
  const Fvec<double>& p = c.PROP;
  const CPTCELL_PHASE3_T& w = *c.PHASE3;
  const double g = c.ALP(2), i = w.OILALP(2);
  const double rv = c.ROV(2), rl = c.ROL(2), rw = w.ROWAT(2);
  const double uv = c.UV(2), ul = c.UL(2), uw = w.UWAT(2);
  const double nu = nu_of(c, zero_p_props);
  a = solver::Block6{};
  b(1, 1) = c.ARV(2) - g * rv;
  b(2, 1) = c.ARL(2) - i * rl;
  b(3, 1) = c.AREV(2) - uv * g * rv;
  b(4, 1) = c.AREL(2) - ul * i * rl;
  b(5, 1) = w.ARW(2) - k * rw;
  b(6, 1) = w.AREW(2) - uw * k * rw;
  a(1, 1) = g * p(7);
  a(1, 2) = rv;
  a(1, 3) = g * p(9);
  a(2, 1) = i * p(6);
  a(2, 4) = i * p(8);
  a(2, 5) = rl;
  a(3, 1) = g * rv * p(3) + nu * g * p(7);
  a(3, 2) = rv * uv;
  a(3, 3) = g * rv * p(5) + nu * g * p(9);
  a(4, 1) = ul * i * p(6) + i * rl * p(2);
  a(4, 4) = ul * i * p(8) + i * rl * p(4);
  a(4, 5) = rl * ul;
  a(5, 1) = k * p(21);
  a(5, 2) = -rw;
  a(5, 5) = -rw;
  a(5, 6) = k * p(22);
  a(6, 1) = k * rw * p(19) + uw * k * p(21);
  a(6, 2) = -rw * uw;
  a(6, 5) = -rw * uw;
  a(6, 6) = k * rw * p(20) + uw * k * p(22);
}

void STAB_BACK_2P(PostContext& cx, int32_t last) {
  if (pig_path(cx, last, false)) return;
  if (!back_substitute(cx, last)) return;
  CPTEL_T& comp = cx.comp();
  cx.WORK_INT = 5;
  for (int32_t j = cx.CURCOMP.ICELL1(); j <= last; ++j) {
    CPTCELL_T& c = comp.CELLS(j);
    // A phase that vanishes in the step hands its last crumbs to the other, but a phase the
    // step drew below nothing by more than the tolerance was let out faster than the cell
    // held it: merged, the other phase would make up what the flows took too much of, one
    // phase's mass made from the other's. As in three phases, the attempt is taken again,
    // shorter.
    const bool gas_overdrawn = c.ARV(2) <= 0.0 && c.ARV(2) / c.ROV(2) < VOLUME_TOLERANCE;
    const bool liquid_overdrawn = c.ARV(2) > 0.0 && c.ARL(2) <= 0.0 && c.ARL(2) / c.ROL(2) < VOLUME_TOLERANCE;
    if (gas_overdrawn || liquid_overdrawn) {
      cx.POST_FAILED = 1;
      if (gas_overdrawn)
        note_failure("GAS VOLUME NEGATIVE BEYOND THE TOLERANCE", comp, j, "GAS", c.ARV(2) / c.ROV(2));
      else
        note_failure("LIQUID VOLUME NEGATIVE BEYOND THE TOLERANCE", comp, j, "LIQUID", c.ARL(2) / c.ROL(2));
      return;
    }
    if (c.ARV(2) <= 0.0) {
      merge_moved(1, 2, c.VOL * c.ARV(2));
      c.ALP(2) = 0.0;
      c.ARL(2) += c.ARV(2);
      c.AREL(2) += c.AREV(2);
      c.ARV(2) = c.AREV(2) = 0.0;
      if (c.ARL(2) <= 0.0) {
        cx.POST_FAILED = 1;  // no mass left in the cell
        note_failure("NO MASS LEFT IN THE CELL", comp, j, "LIQUID", c.ARL(2));
        return;
      }
    } else if (c.ARL(2) <= 0.0) {
      merge_moved(2, 1, c.VOL * c.ARL(2));
      c.ALP(2) = 1.0;
      c.ARV(2) += c.ARL(2);
      c.AREV(2) += c.AREL(2);
      c.ARL(2) = c.AREL(2) = 0.0;
      if (c.ARV(2) <= 0.0) {
        cx.POST_FAILED = 1;  // no mass left in the cell
        note_failure("NO MASS LEFT IN THE CELL", comp, j, "GAS", c.ARV(2));
        return;
      }
    }
    const double alp = c.ALP(2);
    cx.WORK_REAL(1) = std::max(cx.WORK_REAL(1), std::abs(c.ARV(2) / c.ROV(2) - alp));
    cx.WORK_REAL(2) = std::max(cx.WORK_REAL(2), std::abs(c.ARL(2) / c.ROL(2) - (1.0 - alp)));
    if (alp != 0.0 && alp != 1.0) {
      if (c.ALP(2) < ALP_LOW) c.ALP(2) = c.ARV(2) / c.ROV(2);
      if (c.ALP(2) > ALP_HIGH) c.ALP(2) = 1.0 - c.ARL(2) / c.ROL(2);
    }
    c.ALP(2) = std::clamp(c.ALP(2), 0.0, 1.0);
    if (!recover_void_2p(cx, c, j)) return;
    if (!finite_state(c, false)) {
      refuse_non_finite(cx, comp, j);
      continue;
    }
    if (c.ALP(2) <= 0.0) c.PROP(18) = 0.0;
    if (std::abs(c.ALP(1) - c.ALP(2)) >= 0.5) {
      cx.POST_FAILED = 1;
      note_failure("VOID FRACTION CHANGE OF 0.5 OR MORE IN THE STEP", comp, j, "GAS", c.ALP(2) - c.ALP(1));
    }
  }
}

void B3SSTB(PostContext& cx, int32_t last) {
  CPTEL_T& comp = cx.comp();
  const int32_t first = cx.CURCOMP.ICELL1();
  auto normalise = [&] {
    for (int32_t j = first; j <= last; ++j) {
      CPTCELL_T& c = comp.CELLS(j);
      components::NORMALISE_FRACTIONS(c.ALP(2), c.PHASE3->OILALP(2), c.PHASE3->ALPW);
    }
  };
  if (pig_path(cx, last, true) || !back_substitute(cx, last)) {
    normalise();
    return;
  }
  cx.WORK_INT = 6;
  for (int32_t j = first; j <= last; ++j) {
    CPTCELL_T& c = comp.CELLS(j);
    CPTCELL_PHASE3_T& w = *c.PHASE3;
    double& arv = c.ARV(2);
    double& arl = c.ARL(2);
    double& arev = c.AREV(2);
    double& arel = c.AREL(2);
    double& arw = w.ARW(2);
    double& arew = w.AREW(2);
    const double alp = c.ALP(2), oil = w.OILALP(2);
    const double aw = 1.0 - alp - oil;
    bool stop = false;
    auto fail = [&](const char* what, const char* phase, double value) {
      cx.POST_FAILED = 1;
      note_failure(what, comp, j, phase, value);
      stop = true;
    };
    if (aw < VOLUME_TOLERANCE) {
      w.ALPW = aw;
      cx.POST_FAILED = 1;
      note_failure("WATER FRACTION NEGATIVE", comp, j, "WATER", aw);
      break;
    }
    const double arv0 = arv, arl0 = arl, arw0 = arw;
    double k = std::clamp(aw, 0.0, 1.0);
    if (arv > 0.0 && arl > 0.0) {
      if (arw > 0.0) {
        w.ALPW = k;
      } else {  // water gone
        arl += arw;
        arel += arew;
        arew = 0.0;
        w.ALPW = 0.0;
        const double a_new = 1.0 - oil;
        if (arw / w.ROWAT(2) < VOLUME_TOLERANCE) {
          c.ALP(2) = a_new;
          fail("WATER VOLUME NEGATIVE BEYOND THE TOLERANCE", "WATER", arw / w.ROWAT(2));
          arw = 0.0;
        } else {
          arw = 0.0;
          if (arl > 0.0) {
            c.ALP(2) = a_new;
          } else {  // oil gone too
            c.ALP(2) = 1.0;
            w.OILALP(2) = 0.0;
            arv += arl;
            arev += arel;
            arl = arel = 0.0;
            if (arv <= 0.0) {
              fail("NO MASS LEFT IN THE CELL", "GAS", arv);
              arv = arev = 0.0;
            }
          }
        }
      }
    } else if (arv > 0.0) {  // oil gone
      const double arl_before = arl;
      arv += arl;
      arev += arel;
      w.OILALP(2) = 0.0;
      arel = 0.0;
      if (arl_before / c.ROL(2) < VOLUME_TOLERANCE) {
        w.ALPW = 1.0 - alp;
        arl = 0.0;
        fail("OIL VOLUME NEGATIVE BEYOND THE TOLERANCE", "LIQUID", arl_before / c.ROL(2));
      } else {
        arl = 0.0;
        if (arv > 0.0) {
          w.ALPW = 1.0 - alp;
        } else {  // gas gone too
          c.ALP(2) = 0.0;
          w.ALPW = 1.0;
          arw += arv;
          arew += arev;
          arv = arev = 0.0;
          if (arw <= 0.0) {
            fail("NO MASS LEFT IN THE CELL", "WATER", arw);
            arw = arew = 0.0;
          }
        }
      }
    } else {  // gas gone
      const double arv_before = arv;
      c.ALP(2) = 0.0;
      arl += arv;
      arel += arev;
      arev = 0.0;
      k = 1.0 - oil;
      if (arv_before / c.ROV(2) < VOLUME_TOLERANCE) {
        w.ALPW = k;
        arv = 0.0;
        fail("GAS VOLUME NEGATIVE BEYOND THE TOLERANCE", "GAS", arv_before / c.ROV(2));
      } else {
        arv = 0.0;
        if (arl > 0.0) {
          w.ALPW = k;
        } else {  // oil gone too
          const double merged = arl;
          w.OILALP(2) = 0.0;
          w.ALPW = 1.0;
          arw += arl;
          arew += arel;
          arl = arel = 0.0;
          if (merged / c.ROL(2) < VOLUME_TOLERANCE) {
            fail("OIL VOLUME NEGATIVE BEYOND THE TOLERANCE", "LIQUID", merged / c.ROL(2));
          } else if (arw <= 0.0) {
            fail("NO MASS LEFT IN THE CELL", "WATER", arw);
            arw = arew = 0.0;
          }
        }
      }
    }
    if (stop) break;
    account_merges(c.VOL, arv - arv0, arl - arl0, arw - arw0);

    bool singular = false;
    if (!recover_fractions_3p(cx, c, j, singular)) break;
    // A singular block leaves the fractions as they are; the step goes on.
    if (singular) interface::STDOUT_LINE(RZERO_LINE);
    if (!finite_state(c, true)) {
      refuse_non_finite(cx, comp, j);
      break;
    }
    if (c.ALP(2) <= 0.0) c.PROP(18) = 0.0;
    if (std::abs(c.ALP(1) - c.ALP(2)) >= 0.5) {
      cx.POST_FAILED = 1;
      note_failure("VOID FRACTION CHANGE OF 0.5 OR MORE IN THE STEP", comp, j, "GAS", c.ALP(2) - c.ALP(1));
      break;
    }
  }
  normalise();
}

}  // namespace vtd::post
