#include "post/stab_elim.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "components/end_state_exchange.h"
#include "post/ends.h"
#include "post/transport_rule.h"
#include "status.h"

namespace vtd::post {

namespace {

// Phases: 1 gas, 2 liquid (oil), 3 water. Quantities of a phase: 1 mass, 2 energy.

double old_value(const CPTCELL_T& c, int32_t p, int32_t e) {
  if (p == 1) return e == 1 ? c.ARV(1) : c.AREV(1);
  if (p == 2) return e == 1 ? c.ARL(1) : c.AREL(1);
  return e == 1 ? c.PHASE3->ARW(1) : c.PHASE3->AREW(1);
}
int32_t old_row(int32_t p, int32_t e) {
  if (p == 1) return e == 1 ? bd_row::ARV_OLD : bd_row::AREV_OLD;
  if (p == 2) return e == 1 ? bd_row::ARL_OLD : bd_row::AREL_OLD;
  return e == 1 ? bd_row::ARW_OLD : bd_row::AREW_OLD;
}
double& new_value(CPTCELL_T& c, int32_t p, int32_t e) {
  if (p == 1) return e == 1 ? c.ARV(2) : c.AREV(2);
  if (p == 2) return e == 1 ? c.ARL(2) : c.AREL(2);
  return e == 1 ? c.PHASE3->ARW(2) : c.PHASE3->AREW(2);
}
Fmat<double>& matrix(GEN_T& g, int32_t p) { return p == 1 ? g.AOV : p == 2 ? g.AOL : g.AOW; }
Fvec<double>& rhs(GEN_T& g, int32_t p, int32_t e) {
  if (p == 1) return e == 1 ? g.DRV : g.DREV;
  if (p == 2) return e == 1 ? g.DRL : g.DREL;
  return e == 1 ? g.DRW : g.DREW;
}
int32_t od_outside(int32_t p) { return 2 * p - 1; }
int32_t od_inside(int32_t p) { return 2 * p; }

/// One cell's equation for one phase: D Y_j - cm Y_left - cp Y_right = R.
struct Equation {
  double D = 0.0, cm = 0.0, cp = 0.0, cs = 0.0;
  Farr<double, 2> R{};
};

struct Ends {
  END_STATE left;
  END_STATE right;
  bool left_junction;   ///< the left end has a junction cell
  bool right_junction;
};

/// Interphase transfer of the step into phase p (positive from the liquid into the gas).
double transfer_into(const CPTCELL_T& c, int32_t p) { return p == 1 ? c.GAM : p == 2 ? -c.GAM : 0.0; }

/// The new primitive state's energy density of phase p.
double state_energy(const CPTCELL_T& c, int32_t p, bool three) {
  if (p == 1) return c.ALP(2) * c.ROV(2) * c.UV(2);
  if (p == 2) return (three ? c.PHASE3->OILALP(2) : 1.0 - c.ALP(2)) * c.ROL(2) * c.UL(2);
  const CPTCELL_PHASE3_T& w = *c.PHASE3;
  return (1.0 - c.ALP(2) - w.OILALP(2)) * w.ROWAT(2) * w.UWAT(2);
}

/// The equation of cell j (faces j and j + 1) of a component of n cells, for one phase's
/// mass (R(1)) and energy (R(2)).
///
/// Transport rule: what crosses a face is what its donor lets go, its old density moved
/// towards its new one by the donor's outflow implicitness weight w,
///   q ((1 - w) Y0_donor + w Y_donor),
/// the rule the hydraulic passes solve the cell's pressure and fractions with (their
/// effective volumes VOL + theta Q, w = theta). The receiving cell takes the same amount,
/// so each phase's mass is kept. Were these equations to carry every face implicitly
/// (w = 1) while the hydraulic passes let a cell's outflow go at its old density (theta 0),
/// the masses would part from the state the step solved by the gap between the two: in a
/// cell that a slug front empties of gas in one step, at a face Courant number near 1,
/// most of the cell's gas. The next step would have to close that gap by compressing the
/// gas in place, which at the smallest step (a window's first) it cannot. With one rule the
/// equations keep only what the hydraulic passes left open: their linearisation, the
/// junction faces, where the hydraulic receiver counts the old density, and the weights
/// raised to keep a cell's mass from going negative (inner_weight).
///
/// A boundary beyond a face (FILL or BREAK) has no unknown: what it gives is its old
/// density, a known term; what a cell lets go into it follows the rule above.
///
/// Mass: VOL Y + (implicit part of the fluxes) = VOL Y0 + G - (explicit part).
/// Energy: the basic value is the new state's, which holds the step's heat, work and
/// transfer; the right-hand side takes back the energy flux the hydraulic passes used (a
/// donor cell's theta-weighted outflow, a neighbour's old density as inflow) and puts the
/// explicit part of the same rule in its place, so the energy the step moved between cells
/// is kept too. Both quantities of a phase then share D, c- and c+.
///
/// w_left, w and w_right are the inner weights (inner_weight) of cells j - 1, j and j + 1;
/// those of cells outside 1..n are not read.
[[gnu::always_inline]] inline Equation cell_equation(const CPTEL_T& comp, int32_t j, int32_t n, int32_t p,
                                                    const Ends& ends, double dt, bool three, double w_left, double w,
                                                    double w_right) {
  const CPTCELL_T& c = comp.CELLS(j);
  const CPTFACE_T& fl = comp.FACES(j);
  const CPTFACE_T& fr = comp.FACES(j + 1);
  const double ql = phase_velocity(fl, p) * fl.FA * dt, qr = phase_velocity(fr, p) * fr.FA * dt;
  const double dl = left_donor(fl, p), dr = left_donor(fr, p);
  const bool left_open = j > 1 || ends.left_junction;
  const bool right_open = j < n || ends.right_junction;
  // The cell's own weights at its two faces, and those of the donors beyond them; a
  // boundary has none (its inflow is known).
  const double th = theta_of(c);
  const double wl = j > 1 ? w : th, wr = j < n ? w : th;
  const double thl = !left_open ? 0.0 : j > 1 ? w_left : std::clamp(ends.left(bd_row::THETA), 0.0, 1.0);
  const double thr = !right_open ? 0.0 : j < n ? w_right : std::clamp(ends.right(bd_row::THETA), 0.0, 1.0);
  Equation q;
  q.D = c.VOL + dr * qr * wr - (1.0 - dl) * ql * wl;
  q.cm = dl * ql * thl;
  q.cp = -(1.0 - dr) * qr * thr;

  const double y = old_value(c, p, 1);
  const double yl = j > 1 ? old_value(comp.CELLS(j - 1), p, 1) : ends.left(old_row(p, 1));
  const double yr = j < n ? old_value(comp.CELLS(j + 1), p, 1) : ends.right(old_row(p, 1));
  const double out_old = qr * (dr * (1.0 - wr) * y + (1.0 - dr) * (1.0 - thr) * yr);
  const double in_old = ql * (dl * (1.0 - thl) * yl + (1.0 - dl) * (1.0 - wl) * y);
  q.R(1) = c.VOL * y + transfer_into(c, p) - out_old + in_old;

  // Hydraulic flux minus the explicit part. Where the cell is the donor the hydraulic
  // passes let go (1 - theta) E0 + theta e, the explicit part is (1 - w) E0; where the
  // neighbour is, they credited its old E0, the explicit part being (1 - w_nb) E0.
  const double e = state_energy(c, p, three);
  const double e0 = old_value(c, p, 2);
  const double el = j > 1 ? old_value(comp.CELLS(j - 1), p, 2) : ends.left(old_row(p, 2));
  const double er = j < n ? old_value(comp.CELLS(j + 1), p, 2) : ends.right(old_row(p, 2));
  const double own_r = (wr - th) * e0 + th * e, own_l = (wl - th) * e0 + th * e;
  q.R(2) = c.VOL * e + qr * (dr * own_r + (1.0 - dr) * thr * er) - ql * (dl * thl * el + (1.0 - dl) * own_l);
  return q;
}

/// The equation of cell j with its neighbours' weights evaluated here.
Equation cell_equation(const CPTEL_T& comp, int32_t j, int32_t n, int32_t p, const Ends& ends, double dt,
                       bool three) {
  const double w_left = j > 1 ? inner_weight(comp, j - 1, n, p, dt) : 0.0;
  const double w_right = j < n ? inner_weight(comp, j + 1, n, p, dt) : 0.0;
  return cell_equation(comp, j, n, p, ends, dt, three, w_left, inner_weight(comp, j, n, p, dt), w_right);
}

bool finite(const Equation& q) {
  return std::isfinite(q.D) && std::isfinite(q.cm) && std::isfinite(q.cp) && std::isfinite(q.cs) &&
         std::isfinite(q.R(1)) && std::isfinite(q.R(2));
}

/// Writes cell equation q as row k (rows of the right-hand sides irow) with its couplings
/// to the outside and inside neighbours in GEN.OD column k.
void write_row(GEN_T& g, int32_t p, int32_t k, int32_t irow, const Equation& q, double outside, double inside) {
  matrix(g, p)(k, k) = q.D;
  rhs(g, p, 1)(irow) = q.R(1);
  rhs(g, p, 2)(irow) = q.R(2);
  g.OD(od_outside(p), k) = outside;
  g.OD(od_inside(p), k) = inside;
}

/// Sweep of cells s0 .. s1 for phase P; false when a denominator or a result is not
/// finite (nothing written into the junction systems yet by the caller's sweep). One
/// instance per phase: the choices by phase in the cell equations are made where it is
/// compiled.
template <int32_t P>
bool sweep_phase(CPTEL_T& comp, int32_t s0, int32_t s1, int32_t n, const Ends& ends, double dt, bool three,
                 int32_t& bad_cell) {
  constexpr int32_t p = P;
  const int32_t base = 3 * (p - 1);
  double u_prev = 0.0, l_prev = 1.0;
  Farr<double, 2> d_prev{};
  // Every cell's equation reads the inner weights of the cell and of both neighbours, and
  // nothing the sweep writes changes them: each weight is evaluated once, then slides.
  double w_left = s0 > 1 ? inner_weight(comp, s0 - 1, n, p, dt) : 0.0;
  double w = s0 <= s1 ? inner_weight(comp, s0, n, p, dt) : 0.0;
  for (int32_t j = s0; j <= s1; ++j) {
    const double w_right = j < n ? inner_weight(comp, j + 1, n, p, dt) : 0.0;
    const Equation q = cell_equation(comp, j, n, p, ends, dt, three, w_left, w, w_right);
    w_left = w;
    w = w_right;
    const double den = q.D - q.cm * u_prev;
    Farr<double, 9>& st = comp.FACES(j).STCOEF;
    st(base + 1) = l_prev * q.cm / den;
    st(base + 2) = q.cp / den;
    st(base + 3) = 0.0;
    for (int32_t e = 1; e <= 2; ++e) {
      new_value(comp.CELLS(j), p, e) = (d_prev(e) * q.cm + q.R(e)) / den;
      d_prev(e) = new_value(comp.CELLS(j), p, e);
    }
    if (!finite(q) || den == 0.0 || !std::isfinite(st(base + 1)) || !std::isfinite(st(base + 2)) ||
        !std::isfinite(d_prev(1)) || !std::isfinite(d_prev(2))) {
      bad_cell = j;
      return false;
    }
    u_prev = st(base + 2);
    l_prev = st(base + 1);
  }
  for (int32_t j = s1 - 1; j >= s0; --j) {
    Farr<double, 9>& st = comp.FACES(j).STCOEF;
    const Farr<double, 9>& nx = comp.FACES(j + 1).STCOEF;
    const double u = st(base + 2);
    for (int32_t e = 1; e <= 2; ++e) new_value(comp.CELLS(j), p, e) += u * new_value(comp.CELLS(j + 1), p, e);
    st(base + 1) += u * nx(base + 1);
    st(base + 2) = u * nx(base + 2);
    st(base + 3) += u * nx(base + 3);
  }
  return true;
}

bool sweep(CPTEL_T& comp, int32_t s0, int32_t s1, int32_t n, int32_t p, const Ends& ends, double dt, bool three,
           int32_t& bad_cell) {
  if (p == 1) return sweep_phase<1>(comp, s0, s1, n, ends, dt, three, bad_cell);
  if (p == 2) return sweep_phase<2>(comp, s0, s1, n, ends, dt, three, bad_cell);
  return sweep_phase<3>(comp, s0, s1, n, ends, dt, three, bad_cell);
}

/// Substitution of swept cell a (its left influence L, right influence U, partial d)
/// into row k through the coupling od; k_other the junction at the far end (0: none).
void substitute(GEN_T& g, CPTEL_T& comp, int32_t p, int32_t a, int32_t k, int32_t irow, double od, int32_t kl,
                int32_t kr) {
  const int32_t base = 3 * (p - 1);
  const Farr<double, 9>& st = comp.FACES(a).STCOEF;
  Fmat<double>& m = matrix(g, p);
  if (kl != 0) m(k, kl) -= st(base + 1) * od;
  if (kr != 0) m(k, kr) -= st(base + 2) * od;
  rhs(g, p, 1)(irow) += new_value(comp.CELLS(a), p, 1) * od;
  rhs(g, p, 2)(irow) += new_value(comp.CELLS(a), p, 2) * od;
}

void elim_line(PostContext& cx, CPTEL_T& comp, const Ends& ends, int32_t n, int32_t nphase) {
  CURCOMP_T& cur = cx.CURCOMP;
  GEN_T& g = cx.GEN;
  const bool three = cx.three_phase();
  const double dt = cx.GLB.DELT;
  const int32_t kendl = cur.KENDL(), kendr = cur.KENDR();
  const int32_t kl = cur.JIDXL(), kr = cur.JIDXR();
  const int32_t nj = g.SYSNJ(cur.ISYS());
  const int32_t s0 = kendl == 1 ? 2 : 1;
  const int32_t s1 = kendr == 1 ? n - 1 : n;

  // Boundary inflow rates (per second) at ends without a junction cell.
  if (kl == 0) {
    const CPTFACE_T& f = comp.FACES(1);
    cur.BINLL() = f.FA * f.VL(2) * left_donor(f, 2) * ends.left(bd_row::ARL_OLD);
    cur.BINVL() = f.FA * f.VV(2) * left_donor(f, 1) * ends.left(bd_row::ARV_OLD);
    if (three) cur.BINWL() = f.FA * f.PHASE3->VW(2) * left_donor(f, 3) * ends.left(bd_row::ARW_OLD);
  }
  if (kr == 0) {
    const CPTFACE_T& f = comp.FACES(n + 1);
    cur.BINLR() = f.FA * f.VL(2) * (1.0 - left_donor(f, 2)) * ends.right(bd_row::ARL_OLD);
    cur.BINVR() = f.FA * f.VV(2) * (1.0 - left_donor(f, 1)) * ends.right(bd_row::ARV_OLD);
    if (three) cur.BINWR() = f.FA * f.PHASE3->VW(2) * (1.0 - left_donor(f, 3)) * ends.right(bd_row::ARW_OLD);
  }

  for (int32_t p = 1; p <= nphase; ++p) {
    // Rows of the junction cells this component owns.
    if (kendl == 1 && kl != 0) {
      const Equation q = cell_equation(comp, 1, n, p, ends, dt, three);
      if (!finite(q)) return fail_attempt(cx, "STABILISER ROW NOT FINITE", comp, 1);
      write_row(g, p, kl, cur.IROWL(), q, q.cm, q.cp);
      if (n == 1 && kendr == 1 && kr != 0) {
        // One cell, the junction cell of both junctions: its equation is row kL; row kR
        // merges into it.
        g.OD(od_outside(p), kr) = q.cp;
        g.OD(od_inside(p), kr) = q.cm;
        g.AOL(kr, nj + 1) = merge_marker(kl);
      }
    }
    if (kendr == 1 && kr != 0 && !(n == 1 && kendl == 1)) {
      const Equation q = cell_equation(comp, n, n, p, ends, dt, three);
      if (!finite(q)) return fail_attempt(cx, "STABILISER ROW NOT FINITE", comp, n);
      write_row(g, p, kr, cur.IROWR(), q, q.cp, q.cm);
    }
    int32_t bad = 0;
    if (s0 <= s1 && !sweep(comp, s0, s1, n, p, ends, dt, three, bad))
      return fail_attempt(cx, "STABILISER SWEEP NOT FINITE", comp, bad);
    if (nj <= 0) continue;
    Fmat<double>& m = matrix(g, p);
    if (s0 <= s1) {
      if (kl != 0) {
        const double od = g.OD(kendl == -1 ? od_outside(p) : od_inside(p), kl);
        substitute(g, comp, p, s0, kl, cur.IROWL(), od, kl, kr);
      }
      if (kr != 0) {
        const double od = g.OD(kendr == -1 ? od_outside(p) : od_inside(p), kr);
        substitute(g, comp, p, s1, kr, cur.IROWR(), od, kl, kr);
      }
    } else if (kl != 0 && kr != 0) {
      // No swept cell between two junction cells.
      if (n == 2 && kendl == 1 && kendr == 1) {
        m(kl, kr) -= g.OD(od_inside(p), kl);
        m(kr, kl) -= g.OD(od_inside(p), kr);
      } else if (n == 1 && kendl == -1 && kendr == 1) {
        m(kr, kl) -= g.OD(od_inside(p), kr);
        m(kl, kr) -= g.OD(od_outside(p), kl);
      } else if (n == 1 && kendl == 1 && kendr == -1) {
        m(kl, kr) -= g.OD(od_inside(p), kl);
        m(kr, kl) -= g.OD(od_outside(p), kr);
      }
    }
  }
}

/// Junction components: the flag patterns whose cell equation has exactly one row, or
/// whose other owned rows are merged into it (the row of an owned main end carries the
/// equation); false for any other. An end on a FILL or BREAK owns no row: the boundary's
/// flow is a known term of the equation.
bool covered(int32_t l, int32_t r, int32_t s) {
  const bool ol = l == 1, orr = r == 1, os = s == 1;
  if (!ol && !orr) return !os && s != -1;  // swept alone, side at a boundary
  return true;
}

/// An end on a FILL (0) or BREAK (2).
bool boundary_end(int32_t flag) { return flag == 0 || flag == 2; }

/// The flow through a side face on a FILL or BREAK into junction cell c's equation, as
/// through a main end without a junction cell: what leaves follows the cell's outflow
/// weight, what enters is a known term of the boundary's old density.
void side_boundary_flux(Equation& q, const CPTFACE_T& f, const CPTCELL_T& c, END_STATE side, int32_t p, double dt,
                        bool three) {
  const double qs = phase_velocity(f, p) * f.FA * dt;
  const double ds = left_donor(f, p);
  const double th = theta_of(c);
  q.D += ds * qs * th;
  q.R(1) -= qs * (ds * (1.0 - th) * old_value(c, p, 1) + (1.0 - ds) * side(old_row(p, 1)));
  q.R(2) += qs * ds * th * state_energy(c, p, three);
}

void elim_junction_component(PostContext& cx, CPTEL_T& comp, const Ends& ends, END_STATE side, int32_t nphase) {
  CURCOMP_T& cur = cx.CURCOMP;
  GEN_T& g = cx.GEN;
  const bool three = cx.three_phase();
  const double dt = cx.GLB.DELT;
  const int32_t l = cur.KENDL(), r = cur.KENDR(), s = cur.KENDS();
  const int32_t kl = cur.JIDXL(), kr = cur.JIDXR(), ks = cur.JIDXS();
  const int32_t nj = g.SYSNJ(cur.ISYS());
  const int32_t fs = cur.JFSIDE();
  if (fs < 1 || fs > comp.FACES.size()) return model_error(cx, "POST: SIDE FACE OUTSIDE THE COMPONENT", comp, fs);
  int32_t row = 0, irow = 0;
  if (l == 1 && kl > 0) {
    row = kl;
    irow = cur.IROWL();
  } else if (r == 1 && kr > 0) {
    row = kr;
    irow = cur.IROWR();
  }
  for (int32_t p = 1; p <= nphase; ++p) {
    Equation q = cell_equation(comp, 1, 1, p, ends, dt, three);
    if (ks != 0) {
      const CPTFACE_T& f = comp.FACES(fs);
      // The side face is the cell's third face, positive out of the cell, and carries flow
      // both ways like the main faces: what a merging branch brings in through it is what
      // the branch's end cell gives up, so the cell must receive it. Counting the outflow
      // alone would lose every kilogram that enters through the side.
      // Its flux follows the main faces' rule, with the weight of whichever side is the
      // donor.
      const CPTCELL_T& c = comp.CELLS(1);
      const double qs = phase_velocity(f, p) * f.FA * dt;
      const double ds = left_donor(f, p);
      const double th = theta_of(c), ths = std::clamp(side(bd_row::THETA), 0.0, 1.0);
      q.D += ds * qs * th;
      q.R(1) -= qs * (ds * (1.0 - th) * old_value(c, p, 1) + (1.0 - ds) * (1.0 - ths) * side(old_row(p, 1)));
      q.R(2) += qs * (ds * th * state_energy(c, p, three) + (1.0 - ds) * ths * side(old_row(p, 2)));
      q.cs = -(1.0 - ds) * qs * ths;
    } else if (boundary_end(s)) {
      side_boundary_flux(q, comp.FACES(fs), comp.CELLS(1), side, p, dt, three);
    }
    if (!finite(q) || q.D == 0.0) return fail_attempt(cx, "STABILISER ROW NOT FINITE", comp, 1);
    Fmat<double>& m = matrix(g, p);
    if (row == 0) {
      // Owns neither main end, side at a boundary: the cell is solved alone.
      const int32_t base = 3 * (p - 1);
      Farr<double, 9>& st = comp.FACES(1).STCOEF;
      st(base + 1) = q.cm / q.D;
      st(base + 2) = q.cp / q.D;
      st(base + 3) = 0.0;
      for (int32_t e = 1; e <= 2; ++e) new_value(comp.CELLS(1), p, e) = q.R(e) / q.D;
      if (nj > 0) {
        if (kl != 0) substitute(g, comp, p, 1, kl, cur.IROWL(), g.OD(od_outside(p), kl), kl, kr);
        if (kr != 0) substitute(g, comp, p, 1, kr, cur.IROWR(), g.OD(od_outside(p), kr), kl, kr);
      }
      continue;
    }
    if (row == kl) {
      write_row(g, p, kl, irow, q, q.cm, q.cp);
      if (r == 1 && kr > 0) {
        g.OD(od_outside(p), kr) = q.cp;
        g.OD(od_inside(p), kr) = q.cm;
      }
    } else {
      write_row(g, p, kr, irow, q, q.cp, q.cm);
    }
    if (nj <= 0) continue;
    if (l == -1 && r == 1) {
      m(kr, kl) -= g.OD(od_inside(p), kr);
      m(kl, kr) -= g.OD(od_outside(p), kl);
    } else if (l == 1 && r == -1) {
      m(kl, kr) -= g.OD(od_inside(p), kl);
      m(kr, kl) -= g.OD(od_outside(p), kr);
    }
    if (ks != 0 && s == 1) {
      // This cell is the side junction's cell too: the side neighbour's end cell is swept,
      // and it substitutes itself into row kS (merged into this cell's row) through the
      // coupling of this cell to its outside neighbour across the side junction.
      g.OD(od_outside(p), ks) = q.cs;
    } else if (ks != 0) {
      m(row, ks) -= q.cs;
      m(ks, row) -= g.OD(od_outside(p), ks);
    }
  }
  // Every other row this component owns describes the same cell: it merges into the
  // equation's row.
  const int32_t marker_col = nj + 1;
  if (s == 1 && ks != 0 && row != 0) g.AOL(ks, marker_col) = merge_marker(row);
  if (l == 1 && r == 1 && kr != 0 && row == kl) g.AOL(kr, marker_col) = merge_marker(kl);
}

}  // namespace

void STAB_ELIM(PostContext& cx, END_STATE left, END_STATE right, double sl, double sr, int32_t last,
               int32_t kendl, int32_t kendr) {
  CPTEL_T& comp = cx.comp();
  CURCOMP_T& cur = cx.CURCOMP;
  const bool tee = is_junction_component(comp);
  const int32_t kends = tee ? comp.IENDT(3) : 0;
  cur.BINLL() = cur.BINVL() = cur.BINLR() = cur.BINVR() = cur.BINWL() = cur.BINWR() = 0.0;
  if (!FILL_END_WORDS(cx, kendl, kendr, kends, &left, &right)) return;
  if (last < 1 || last > comp.CELLS.size() || last + 1 > comp.FACES.size())
    return model_error(cx, "POST: CELL COUNT OUTSIDE THE COMPONENT", comp, last);
  const int32_t nphase = cx.three_phase() ? 3 : 2;
  const Ends ends{left, right, cur.JIDXL() != 0, cur.JIDXR() != 0};
  double ss = 1.0;
  if (tee) {
    if (!covered(kendl, kendr, kends)) {
      const std::string text = "POST: TEE/SEPAR JUNCTION PATTERN NOT SUPPORTED, END FLAGS " + std::to_string(kendl) +
                               " " + std::to_string(kendr) + " " + std::to_string(kends);
      return model_error(cx, text.c_str(), comp, 0);
    }
    const int32_t js = comp.JCOL3();
    if (js < 1 || js > cx.GEN.BD.cols()) return model_error(cx, "POST: SIDE COLUMN OUTSIDE GEN%BD", comp, 0);
    ss = cx.GEN.VSI(js);
    elim_junction_component(cx, comp, ends, end_state_column(cx.GEN, js), nphase);
  } else {
    elim_line(cx, comp, ends, last, nphase);
  }
  if (status::failed() || cx.POST_FAILED != 0) return;
  components::END_STATE_REFRESH(left, right, 1, last, sl, sr, ss, cx.GEN, cx.CPT, cx.three_phase());
}

double inner_weight(const CPTEL_T& comp, int32_t k, int32_t n, int32_t p, double dt) noexcept {
  // Where the old-density share of all the cell lets go would exceed what it holds, the
  // weight rises so that no mass goes negative. The hydraulic passes set theta at least
  // this high with the velocities they had, so it rises only where the velocities moved
  // since.
  const CPTCELL_T& c = comp.CELLS(k);
  return solver::courant_weight(theta_of(c), c.VOL, solver::line_outflow(comp, k, n, p, dt));
}

}  // namespace vtd::post
