#include "solver/main_pass3.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "attempt_report.h"
#include "base/messages.h"
#include "cpt.h"
#include "prep/lu.h"
#include "solver/donor_rule.h"
#include "solver/junction_donor.h"
#include "solver/main_pass2.h"
#include "solver/transfer_piece.h"

namespace vtd::solver {

namespace {

using interface::SEVERITY_WARNING;
using interface::WRITE_MESSAGE;

// Phases of the per-phase arrays.
constexpr int32_t GAS = 1;
constexpr int32_t OIL = 2;
constexpr int32_t WAT = 3;
using Phases = Farr<double, 3>;

// Block unknowns and rows.
constexpr int32_t X_P = 1, X_ALP = 2, X_OIL = 3, X_T = 4;
constexpr int32_t ROW_GAS = 1, ROW_OIL = 2, ROW_WAT = 3, ROW_ENERGY = 4;
// Right-hand side columns.
constexpr int32_t COL_RES = 1, COL_BEHIND = 2, COL_AHEAD = 3, COL_SIDE = 4;

/// Old void fraction below which the gas takes no wall heat.
constexpr double GAS_WALL_HEAT_VOID = 1.0e-6;
/// Liquid share 1 - 0.99989999 below which the liquid takes no wall heat, kept to the bit.
constexpr double LIQUID_WALL_HEAT_SHARE = 0.00010000999999992821;
/// Share of the smaller cell mass below which a face's transport is not significant.
constexpr double SIGNIFICANT_SHARE = 0.001;
/// Water fraction below which the water energy drops out of the fraction columns.
constexpr double WATER_ENERGY_FRACTION = 1.0e-9;

/// What a cell or an end record offers as donor at a face: old fractions, macroscopic
/// densities and energy densities, its volume and its equilibrium liquid mass fraction.
struct Donor {
  Phases frac;  ///< void, oil and water fraction (water clamped into [0, 1])
  Phases ar;    ///< macroscopic densities
  Phases re;    ///< macroscopic energy densities
  double alp = 0.0, oil = 0.0;  ///< the void and oil fractions as stored
  double vol = 0.0;
  double xl = 0.0;
};

double clamp01(double x) noexcept { return std::min(1.0, std::max(0.0, x)); }

void set_fractions(Donor& d, double alp, double oil) noexcept {
  d.alp = alp;
  d.oil = oil;
  d.frac(GAS) = alp;
  d.frac(OIL) = oil;
  d.frac(WAT) = clamp01(1.0 - alp - oil);
}

/// A cell of the component, from its old words.
void cell_donor(Donor& d, const CPTCELL_T& c) noexcept {
  const CPTCELL_PHASE3_T& c3 = *c.PHASE3;
  set_fractions(d, c.ALP(1), c3.OILALP(1));
  d.ar(GAS) = c.ARV(1);
  d.ar(OIL) = c.ARL(1);
  d.ar(WAT) = c3.ARW(1);
  d.re(GAS) = c.AREV(1);
  d.re(OIL) = c.AREL(1);
  d.re(WAT) = c3.AREW(1);
  d.vol = c.VOL;
  d.xl = c.XL;
}

/// A cell of the component as a donor: its outflow implicitness weight times the move of
/// its macroscopic densities from the start of the step to the latest iterate.
Phases cell_shift(const CPTCELL_T& c) noexcept {
  const CPTCELL_PHASE3_T& c3 = *c.PHASE3;
  const double th = clamp01(c.RHS);
  const double a = c.ALP(2), o = c3.OILALP(2);
  return {{donor_share(th, c.ARV(1), a * c.ROV(2)), donor_share(th, c.ARL(1), o * c.ROL(2)),
           donor_share(th, c3.ARW(1), clamp01(1.0 - a - o) * c3.ROWAT(2))}};
}

/// What a cell receives through its faces beyond the old densities the face terms count:
/// the mass its donors let go on top (the block's right-hand side) and how that mass moves
/// with the block's unknowns and columns.
struct NeighbourInflow {
  Phases mass;              ///< at the latest iterates [kg]
  Phases per_behind, per_ahead, per_side;  ///< per unit change of the face's pressure difference
  Phases per_p;             ///< per unit change of the cell's own pressure
  /// The temperature move of the cell ahead, solved just before this one [K]: its own part,
  /// per unit change of this cell's pressure and of the difference across the face they
  /// share; all 0 where its move is not known here (the first cell, a junction cell ahead).
  struct Move {
    double own = 0.0, per_p = 0.0, per_face = 0.0;
  } ahead_temperature;
};

enum class End { LEFT, RIGHT, SIDE };

/// The neighbour beyond an end. The left record offers its new macroscopic densities, the
/// right one its old gas and new liquid and water densities, the side record old ones.
void record_donor(Donor& d, const END_STATE& e, End end) noexcept {
  using namespace bd_row;
  set_fractions(d, e(ALP_OLD), e(OIL_OLD));
  const bool side = end == End::SIDE;
  d.ar(GAS) = end == End::LEFT ? e(ARV_NEW) : e(ARV_OLD);
  d.ar(OIL) = side ? e(ARL_OLD) : e(ARL_NEW);
  d.ar(WAT) = side ? e(ARW_OLD) : e(ARW_NEW);
  d.re(GAS) = side ? e(AREV_OLD) : e(AREV_NEW);
  d.re(OIL) = side ? e(AREL_OLD) : e(AREL_NEW);
  d.re(WAT) = side ? e(AREW_OLD) : e(AREW_NEW);
  d.vol = side ? 0.0 : e(VOL);
  d.xl = e(XL);
}

/// What a BREAK beyond the right end lets in (its own fluid, not the neighbour's state its
/// record shows while the flow leaves into it).
void break_inflow_donor(Donor& d, const END_STATE& e) noexcept {
  using namespace bd_row;
  set_fractions(d, e(INFLOW_ALP), e(INFLOW_OIL));
  d.ar(GAS) = e(INFLOW_ARV);
  d.ar(OIL) = e(INFLOW_ARL);
  d.ar(WAT) = e(INFLOW_ARW);
  d.re(GAS) = e(INFLOW_AREV);
  d.re(OIL) = e(INFLOW_AREL);
  d.re(WAT) = e(INFLOW_AREW);
  d.vol = e(VOL);
  d.xl = e(XL);
}

/// The transport terms of one face for the three phases.
struct Face {
  double a = 0.0;  ///< DELT x FA
  Phases s;        ///< 1 when the donor is the cell on the left, else 0
  Phases ra, fr, re;  ///< donor macroscopic density, fraction, energy density
  Phases v, vs, d;    ///< new and level velocity, dV/d(pressure difference)
  Phases m, ms, q, e; ///< mass, level mass, volume and energy flux
};

/// Velocities, derivatives and selectors of a face; level 1 takes the old words as the
/// level velocities, level 2 the new words.
void face_state(Face& t, const CPTFACE_T& f, double delt, int32_t level) noexcept {
  const CPTFACE_PHASE3_T& f3 = *f.PHASE3;
  const int32_t lv = level == 1 ? 1 : 2;
  t.a = delt * f.FA;
  t.v(GAS) = f.VV(2);
  t.v(OIL) = f.VL(2);
  t.v(WAT) = f3.VW(2);
  t.vs(GAS) = f.VV(lv);
  t.vs(OIL) = f.VL(lv);
  t.vs(WAT) = f3.VW(lv);
  t.d(GAS) = f.DVVDP;
  t.d(OIL) = f.DVLDP;
  t.d(WAT) = f3.DVWDP;
  t.s(GAS) = f.IUPV(2) == 0 ? 1.0 : 0.0;
  t.s(OIL) = f.IUPL(2) == 0 ? 1.0 : 0.0;
  t.s(WAT) = f3.IUPW(2) == 0 ? 1.0 : 0.0;
}

/// Donors and fluxes of a face between left and right.
void face_terms(Face& t, const CPTFACE_T& f, const Donor& left, const Donor& right, double delt,
                int32_t level) noexcept {
  face_state(t, f, delt, level);
  for (int32_t k = GAS; k <= WAT; ++k) {
    const double s = t.s(k);
    t.ra(k) = s * left.ar(k) + (1.0 - s) * right.ar(k);
    t.fr(k) = s * left.frac(k) + (1.0 - s) * right.frac(k);
    t.re(k) = s * left.re(k) + (1.0 - s) * right.re(k);
    t.m(k) = t.a * t.ra(k) * t.v(k);
    t.ms(k) = t.a * t.ra(k) * t.vs(k);
    t.q(k) = t.a * t.fr(k) * t.v(k);
    t.e(k) = t.a * t.re(k) * t.v(k);
  }
}

/// Whether each phase's transport through a face is significant against the smaller of
/// the two cell masses; written into the face's own flags (gas VFLOW, oil LFLOW, water
/// WFLOW), which the pass afterwards carries to the faces ahead.
void significance(CPTFACE_T& f, const Face& t, const Donor& left, const Donor& right) noexcept {
  Phases sig;
  for (int32_t k = GAS; k <= WAT; ++k) {
    const double M = std::min(left.ar(k) * left.vol, right.ar(k) * right.vol);
    const double F = t.a * t.v(k) * 0.5 * (right.ar(k) + left.ar(k));
    sig(k) = k == WAT ? (std::fabs(F) <= SIGNIFICANT_SHARE * M ? 0.0 : 1.0)
                      : (SIGNIFICANT_SHARE * M >= std::fabs(F) ? 0.0 : 1.0);
  }
  flag(f, fflag::VFLOW) = sig(GAS) != 0.0 ? 1 : 0;
  flag(f, fflag::LFLOW) = sig(OIL) != 0.0 ? 1 : 0;
  f.PHASE3->WFP_NEW() = sig(WAT);
}

/// The side branch of a TEE/SEPAR at its junction cell.
struct Side {
  Phases in, ins;  ///< mass inflow with the new and the level velocities
  Phases ein;      ///< energy inflow
  Phases vout;     ///< volume outflow (0 when the donors carry no energy)
  Phases qout;     ///< level outflow volume of the cell
  Phases col;      ///< mass rows of the side column
  double col_energy = 0.0;
  double vs_oil = 0.0;  ///< level liquid velocity
  double xl = 0.0;
  bool on = false;
};

void side_terms(Side& sd, const CPTFACE_T& f, const Donor& cell, const Donor& rec, double pn, double delt,
                int32_t level) noexcept {
  Face t;
  face_state(t, f, delt, level);
  const double a = t.a;
  Phases ra, fr, re;
  for (int32_t k = GAS; k <= WAT; ++k) {
    const double s = t.s(k);
    ra(k) = s * cell.ar(k) + (1.0 - s) * rec.ar(k);
    re(k) = s * cell.re(k) + (1.0 - s) * rec.re(k);
    fr(k) = s * cell.frac(k) + (1.0 - s) * rec.frac(k);
  }
  // The donor water fraction of the side face is formed from the unclamped values.
  const double sw = t.s(WAT);
  fr(WAT) = sw * (1.0 - cell.alp - cell.oil) + (1.0 - sw) * (1.0 - rec.alp - rec.oil);
  const bool carries_energy = re(GAS) != 0.0 || re(OIL) != 0.0 || re(WAT) != 0.0;
  sd.col_energy = 0.0;
  for (int32_t k = GAS; k <= WAT; ++k) {
    sd.in(k) = -a * ra(k) * t.v(k);
    sd.ins(k) = -a * ra(k) * t.vs(k);
    sd.ein(k) = -a * (re(k) + pn * fr(k)) * t.v(k);
    sd.vout(k) = carries_energy ? a * fr(k) * t.v(k) : 0.0;
    sd.qout(k) = t.s(k) == 1.0 ? a * t.vs(k) : 0.0;
    sd.col(k) = a * ra(k) * t.d(k);
    sd.col_energy += (re(k) + pn * fr(k)) * t.d(k);
  }
  sd.col_energy *= a;
  sd.vs_oil = t.vs(OIL);
  sd.xl = rec.xl;
  sd.on = true;
}

/// The current iterate of a cell.
struct Iterate {
  Phases frac;  ///< void, oil, water fraction (water clamped)
  Phases rho;   ///< phase densities
  Phases u;     ///< specific internal energies
  Phases dudp, dudt, drdp, drdt;
};

void iterate_of(Iterate& it, const CPTCELL_T& c) noexcept {
  const CPTCELL_PHASE3_T& c3 = *c.PHASE3;
  const Fvec<double>& p = c.PROP;
  it.frac(GAS) = c.ALP(2);
  it.frac(OIL) = c3.OILALP(2);
  it.frac(WAT) = clamp01(1.0 - c.ALP(2) - c3.OILALP(2));
  it.rho(GAS) = c.ROV(2);
  it.rho(OIL) = c.ROL(2);
  it.rho(WAT) = c3.ROWAT(2);
  it.u(GAS) = c.UV(2);
  it.u(OIL) = c.UL(2);
  it.u(WAT) = c3.UWAT(2);
  it.dudp(GAS) = p(3), it.dudp(OIL) = p(2), it.dudp(WAT) = p(19);
  it.dudt(GAS) = p(5), it.dudt(OIL) = p(4), it.dudt(WAT) = p(20);
  it.drdp(GAS) = p(7), it.drdp(OIL) = p(6), it.drdp(WAT) = p(21);
  it.drdt(GAS) = p(9), it.drdt(OIL) = p(8), it.drdt(WAT) = p(22);
}

/// How the gas and oil a face brings in move per unit change of the pressure difference
/// across it (the column of the face in the mass rows, at the donor's old densities the
/// face terms count).
double stream_per_face(const Face& t) noexcept { return t.a * (t.ra(GAS) * t.d(GAS) + t.ra(OIL) * t.d(OIL)); }

/// Phase-change option 4's limit, taken where the equilibrium liquid fraction is small.
constexpr double SMALL_XL = 0.00011;

/// Interphase mass transfer of a cell (oil to gas), 0 without phase change, and its
/// response to the equilibrium liquid fraction XL, through which it follows the cell's
/// pressure and temperature, and to the pressure changes of the donors of the streams
/// entering it, through theirs.
struct Transfer {
  double G = 0.0;
  double dG_dXL = 0.0;
  /// per kilogram of gas and of oil the cell holds: the relaxation moves a share of the
  /// mixture the phases form at the split, which grows with the scarcer phase
  double dG_dMv = 0.0, dG_dMo = 0.0;
  /// per pascal of the cell's own pressure, besides what moves XL and the masses
  double dG_dP = 0.0;
  /// the whole response to the cell's own pressure with the faces held: through XL, the
  /// masses, the donors' splits and dG_dP; the slope the cell block is assembled with
  double per_p = 0.0;
  /// per unit change of the pressure difference across the face behind, the face ahead and
  /// the side face (the block's columns 2, 3, 4); with the donors moving with the cell, the
  /// cell's own pressure moves G by their sum as well
  double dG_df[3] = {0.0, 0.0, 0.0};
  /// per unit change of the pressure difference across the same faces through the mass each
  /// stream brings in (its flow moves with the difference), the donors' splits held
  double dG_dflow[3] = {0.0, 0.0, 0.0};
  /// per unit change of the pressure difference across the same faces, and per pascal of
  /// the cell's own pressure, through the donors' temperatures, which move their splits
  double dG_dtemp_f[3] = {0.0, 0.0, 0.0};
  double dG_dtemp_p = 0.0;
  /// Drops every response through the streams (the donors' splits, the masses they bring
  /// and the donors' temperatures): a transfer that no longer follows the streams' split.
  void drop_stream_slopes() noexcept {
    for (double& d : dG_df) d = 0.0;
    for (double& d : dG_dflow) d = 0.0;
    for (double& d : dG_dtemp_f) d = 0.0;
    dG_dtemp_p = 0.0;
  }
  /// The bound the transfer is held at: -1 the lower (a tenth of the gas condenses), +1 the
  /// upper (a tenth of the oil boils), 0 none
  int32_t bound = 0;
  /// The transfer as a broken line of the cell's own pressure change (a split held at a
  /// single-phase limit leaves its free range at the table's bubble or dew point).
  /// line false: no line (no transfer, or one fixed by a limit).
  bool line = false;
  BrokenTransfer broken;
};

/// The equilibrium split of a donor: its value and pressure derivative.
struct DonorSplit {
  double xl = 0.0;
  double dxldp = 0.0;  ///< 0 for a boundary, whose state is given
  /// How its split moves with its temperature where the donor's block, solved before this
  /// cell's, gives that move in this cell's unknowns (its temperature move times its
  /// split's temperature derivative): its own part, per unit change of this cell's pressure
  /// and of the difference across the face between them. 0 where the move is not known.
  NeighbourInflow::Move by_temperature;
};

Transfer transfer(const CPTCELL_T& c, const Iterate& it, const Face& ahead, const Face& behind, const Side& sd,
                  const DonorSplit& up_ahead, const DonorSplit& up_behind, double dxldp_side, int32_t option,
                  double rxtrph, const GLB_T& glb) noexcept {
  if (option == 0) return {};
  const double Mv = it.rho(GAS) * it.frac(GAS) * c.VOL;
  const double Mo = it.rho(OIL) * it.frac(OIL) * c.VOL;
  const double M = Mv + Mo;
  const double xl = c.XL;
  // The relaxation towards XL is scaled by the change of the step; before any step was
  // taken (no previous step) it has nothing to scale and is left out. MLO is fixed through
  // the step (the first step of a call takes it from its first outer iteration), so the
  // transfer responds to whatever moves XL.
  const double Me = equilibrium_mixture(Mv, Mo, c.MLO);
  const double T =
      glb.DELT_PREV > 0.0 ? (c.MLO - xl) * rxtrph * (glb.DELT / glb.DELT_PREV) * Me : 0.0;
  const double dT =
      glb.DELT_PREV > 0.0 ? -rxtrph * (glb.DELT / glb.DELT_PREV) * Me : 0.0;
  const MixtureSlope ms = equilibrium_mixture_slope(Mv, Mo, c.MLO);
  const double dT_dMe = glb.DELT_PREV > 0.0 ? (c.MLO - xl) * rxtrph * (glb.DELT / glb.DELT_PREV) : 0.0;
  // A donor solved before this cell has moved its temperature in this outer iteration, and
  // its split with it: the fluid it sends carries the split of its new state. The cell's
  // own split moves with its temperature in the block; left with the donor's split at the
  // iterate, a stream that warms with the cell (a riser compressed from its inlet) takes
  // the cell's move without the donor's, which all but cancels it, and each outer
  // iteration finds the transfer off by the donor's last move: the gas and oil residuals
  // come back equal and opposite, and the iteration closes only linearly.
  const TransferInflow streams[3] = {
      {ahead.m(OIL) + ahead.m(GAS), up_ahead.xl + up_ahead.by_temperature.own, up_ahead.dxldp,
       stream_per_face(ahead)},
      {-(behind.m(OIL) + behind.m(GAS)), up_behind.xl + up_behind.by_temperature.own, up_behind.dxldp,
       stream_per_face(behind)},
      {sd.on ? sd.in(GAS) + sd.in(OIL) : 0.0, sd.xl, dxldp_side, sd.on ? sd.col(GAS) + sd.col(OIL) : 0.0}};
  const ConvectiveTransfer conv = convective_transfer(xl, streams);
  const double C = conv.g;
  const double dC = -conv.inflow;
  const LiquidBoil eb = glb.DELT_PREV > 0.0 && (option == 2 || option == 3)
                            ? gas_free_liquid_boil(c.VOL * c.ARV(1), Mo, c.MLO, c.DXLDP, c.P(1) - c.P(2),
                                                 rxtrph * (glb.DELT / glb.DELT_PREV))
                            : LiquidBoil{};
  double G = option == 1 ? C : option == 2 ? T + eb.g : T + eb.g + C;
  double dG = option == 1 ? dC : option == 2 ? dT : dT + dC;
  Transfer out;
  if (option != 1) {
    out.dG_dMv = dT_dMe * ms.per_gas + eb.per_gas;
    out.dG_dMo = dT_dMe * ms.per_liquid + eb.per_liquid;
    out.dG_dP = eb.dg_dp;
  }
  if (option != 2) {  // in the block's column order: behind, ahead, side
    out.dG_df[0] = conv.dg_df[1];
    out.dG_df[1] = conv.dg_df[0];
    out.dG_df[2] = conv.dg_df[2];
    out.dG_dflow[0] = conv.dg_dflow[1];
    out.dG_dflow[1] = conv.dg_dflow[0];
    out.dG_dflow[2] = conv.dg_dflow[2];
    const NeighbourInflow::Move* moves[2] = {&up_behind.by_temperature, &up_ahead.by_temperature};
    for (int32_t col = 0; col < 2; ++col) {
      const double mass = streams[1 - col].mass;
      if (!(mass > 0.0)) continue;
      out.dG_dtemp_f[col] = mass * moves[col]->per_face;
      out.dG_dtemp_p += mass * moves[col]->per_p;
    }
  }
  if (option == 4 && xl < SMALL_XL) {
    out.drop_stream_slopes();
    out.dG_dMv = out.dG_dMo = 0.0;
    if (M <= 0.0) {
      G = dG = 0.0;  // nothing to move between gas and oil
    } else {
      const double mixture = (1.0 - it.frac(GAS)) * it.rho(OIL) + it.rho(GAS) * it.frac(GAS);
      const double toward = (Mo / M - xl) * M * rxtrph;
      const double cap = glb.DELT * 200.0 * c.VOL * mixture / 1000000.0 * rxtrph / 0.01;
      G = std::min(toward, cap);
      dG = toward <= cap ? -M * rxtrph : 0.0;
    }
  }
  if (xl == 0.0) {
    G = 0.1 * Mo;
    dG = 0.0;
  }
  if (xl == 1.0) {
    G = -0.1 * Mv;
    dG = 0.0;
  }
  const double dG_free = dG;
  // What moves G with the cell's own pressure besides the cell's split: the relaxation's
  // boiling, the donors' splits (each donor moving with the cell while the faces hold) and
  // the mixture the relaxation moves, which grows with the phases' masses.
  // G's move with the cell's pressure through the gas and oil masses it holds.
  const auto through_masses = [&] {
    return c.VOL * (out.dG_dMv * it.frac(GAS) * it.drdp(GAS) + out.dG_dMo * it.frac(OIL) * it.drdp(OIL));
  };
  const double rest_slope =
      out.dG_dP + out.dG_df[0] + out.dG_df[1] + out.dG_df[2] + through_masses() + out.dG_dtemp_p;
  const bool at_bound = xl == 0.0 || xl == 1.0 || G > 0.1 * Mo || G < -0.1 * Mv;
  if (at_bound) {
    // Held at a bound, the transfer no longer follows the split but still follows the mass
    // it is a tenth of: a liquid cell that the step's pressure takes below its bubble point
    // condenses a tenth of the gas it holds at the iterate. Taken as a constant, each outer
    // iteration's move of that gas came back as a tenth of itself in the next, and the
    // iteration closed on its solution only by that share per iteration.
    dG = 0.0;
    out.drop_stream_slopes();
    out.dG_dP = 0.0;
    out.bound = xl == 1.0 || (xl != 0.0 && G < -0.1 * Mv) ? -1 : 1;
    out.dG_dMv = out.bound < 0 ? -0.1 : 0.0;
    out.dG_dMo = out.bound > 0 ? 0.1 : 0.0;
  }
  out.per_p = at_bound ? through_masses() : dG * c.DXLDP + rest_slope;
  // The broken line: the split's slope where it is free, the one beyond the bubble (dew)
  // point where a limit holds it.
  const double inf = std::numeric_limits<double>::infinity();
  const bool held = c.DXLDP == 0.0 && c.XL_KINK_P > 0.0 && c.DXLDP_KINK != 0.0;
  if (xl != 0.0 && xl != 1.0 && !(option == 4 && xl < SMALL_XL) && M > 0.0 && (held || c.DXLDP != 0.0)) {
    out.line = true;
    out.broken.lowest = -0.1 * Mv;
    out.broken.highest = 0.1 * Mo;
    out.broken.rest_slope = rest_slope;
    if (held) {
      const double kink = c.XL_KINK_P - c.P(2);
      out.broken.slope = dG_free * c.DXLDP_KINK;
      out.broken.g = G - out.broken.slope * kink;
      const bool liquid_held = xl >= XL_MAX;  // the point lies below a liquid, above a gas
      out.broken.free_lo = liquid_held ? -inf : kink;
      out.broken.free_hi = liquid_held ? kink : inf;
    } else {
      // A free split's line runs on: where it would reach a limit is no more than its
      // extrapolation, which the next iteration's table lookup replaces.
      out.broken.slope = dG_free * c.DXLDP;
      out.broken.g = G;
      out.broken.free_lo = -inf;
      out.broken.free_hi = inf;
    }
  }
  out.G = std::min(0.1 * Mo, std::max(-0.1 * Mv, G));
  out.dG_dXL = dG;
  return out;
}

/// The attempt cannot go on: the step is repeated with a smaller time step.
void fail_attempt(OUTER_WORK& w, const std::string& what, int32_t cell = 0) {
  w.ITER_ABORT_FLAG = -1;
  const CPTEL_T& comp = w.current();
  attempt::note("MAIN PASS", what, comp.CTYPE.view(), comp.NUMCMP, cell, 0, "",
                std::numeric_limits<double>::quiet_NaN());
  const std::string text = "*T31DS* " + what;
  WRITE_MESSAGE(SEVERITY_WARNING, text, static_cast<int32_t>((text.size() + 9) / 10), w.GLB, comp.CTYPE.view(),
                comp.NUMCMP);
}

/// The records the pass reads exist for cells 1 .. nc (and the record after a junction
/// cell), faces 1 .. nc + 1 and the side face, each with its water record.
bool records_fit(const CPTEL_T& comp, CURCOMP_T& cur, int32_t nc, int32_t side_cell) noexcept {
  const int32_t i1 = cur.ICELL1();
  if (i1 < 1 || nc < i1 || nc > comp.CELLS.size() || nc + 1 > comp.FACES.size()) return false;
  for (int32_t i = i1; i <= nc; ++i) {
    const CPTCELL_T& c = comp.CELLS(i);
    if (!c.PHASE3.allocated() || c.PROP.size() < 22) return false;
  }
  for (int32_t f = i1; f <= nc + 1; ++f)
    if (!comp.FACES(f).PHASE3.allocated()) return false;
  if (side_cell != 0) {
    const int32_t sf = cur.JFSIDE();
    if (side_cell < i1 || side_cell > nc || side_cell + 1 > comp.CELLS.size()) return false;
    if (sf < 1 || sf > comp.FACES.size() || !comp.FACES(sf).PHASE3.allocated()) return false;
  }
  return true;
}

/// The elimination scratch, sized once for the longest main line of the network.
bool size_elimination(MainPass3Work& work, const CPT_T& cpt, int32_t nc) noexcept {
  if (work.elimination.coef.rows() >= 4 && work.elimination.coef.cols() >= nc) return true;
  int32_t longest = nc;
  for (int32_t k = 1; k <= cpt.CPTEL.size(); ++k) longest = std::max(longest, cpt.CPTEL(k).CELLS.size());
  return work.elimination.size_for(longest) == 0;
}

/// One cell: its balances, its block, its responses.
class CellPass {
 public:
  CellPass(OUTER_WORK& w, MainPass3Work& work, Fspan<CellResponse> responses, int32_t nwall,
           const BreakEnds& breaks) noexcept
      : w_(w), comp_(w.current()), cur_(w.CURCOMP), glb_(w.GLB), work_(work), responses_(responses), nwall_(nwall),
        energy_(w.OPTIONS.IENERGY != 0), order_(energy_ ? 4 : 3), breaks_(breaks) {}

  /// Cell i with the terms of its faces and side branch: its block solved (solve_cell), then
  /// stored (store_solved). False when its block cannot be solved (nothing of the cell is
  /// stored then).
  [[nodiscard]] bool run(int32_t i, int32_t nc, const Face& ahead, const Face& behind, const Side& sd,
                         const END_STATE& L, const END_STATE& R, const NeighbourInflow& neighbour_in) noexcept {
    if (!solve_cell(i, nc, ahead, behind, sd, L, R, neighbour_in)) return false;
    store_solved(i, nc, ahead, behind, sd, L, R);
    return true;
  }

  /// Cell i's block assembled and solved, on the piece of its transfer's line where its
  /// solution lies; nothing of the solution is stored yet. False when it cannot be solved.
  [[nodiscard]] bool solve_cell(int32_t i, int32_t nc, const Face& ahead, const Face& behind, const Side& sd,
                                const END_STATE& L, const END_STATE& R, const NeighbourInflow& neighbour_in) noexcept {
    CPTCELL_T& c = comp_.CELLS(i);
    CPTFACE_T& face = comp_.FACES(i);
    iterate_of(it_, c);

    const WallHeat wall = wall_heat(c);

    // Liquid mass weight. No record carries a hand-over of the weight from an earlier
    // run, so the first step starts it afresh from the split at the step's start (its first
    // outer iteration) and keeps it through the step.
    c.ML = c.XL;
    if (glb_.NSTEP == 0 && glb_.OITNO <= 1) {
      c.MLO = c.XL;
      c.GAMT = 0.0;
    }

    // A donor's split: a boundary's state is given; the end cell beyond a junction is not
    // seen from here, and the fluid crossing the junction at the same pressure moves its
    // split as this cell's does.
    const bool first = i == cur_.ICELL1(), last = i == nc;
    DonorSplit up_ahead{first ? L(bd_row::XL) : comp_.CELLS(i - 1).XL,
                        first ? (cur_.JIDXL() != 0 ? c.DXLDP : 0.0) : comp_.CELLS(i - 1).DXLDP, {}};
    if (!first) {
      const double dxldt = comp_.CELLS(i - 1).DXLDT;
      const NeighbourInflow::Move& t = neighbour_in.ahead_temperature;
      up_ahead.by_temperature = {dxldt * t.own, dxldt * t.per_p, dxldt * t.per_face};
    }
    const DonorSplit up_behind{last ? R(bd_row::XL) : comp_.CELLS(i + 1).XL,
                               last ? (cur_.JIDXR() != 0 ? c.DXLDP : 0.0) : comp_.CELLS(i + 1).DXLDP, {}};
    const Transfer tr = transfer(c, it_, ahead, behind, sd, up_ahead, up_behind, cur_.JIDXS() != 0 ? c.DXLDP : 0.0,
                                 w_.OPTIONS.PHASE_CHANGE, w_.OPTIONS.RXTRPH, glb_);
    const double G = tr.G;

    // Level transport and outflow volumes.
    Phases N, Q;
    for (int32_t k = GAS; k <= WAT; ++k) {
      N(k) = ahead.ms(k) - behind.ms(k) + (sd.on ? sd.ins(k) : 0.0);
      Q(k) = behind.a * behind.vs(k) * behind.s(k) - ahead.a * ahead.vs(k) * (1.0 - ahead.s(k)) +
             (sd.on ? sd.qout(k) : 0.0);
    }
    N(GAS) += G;
    N(OIL) -= G;

    double theta = outflow_weight(c, i, nc, N, Q, G);
    // Whatever the predicted masses allow, no phase leaves through the inner faces more at
    // its old density than the cell holds: the update takes each phase's weight at least
    // that high (courant_weight), and a block solved with a lower one describes another
    // mass than the update leaves in the cell: where a gas crosses a short cell within the
    // step (a face Courant number above one) the update refused the state the block had
    // solved at the lower weight of its predicted masses, down to the smallest step. One
    // weight at or above every phase's bound leaves the update nothing to raise.
    for (int32_t p = GAS; p <= WAT; ++p)
      theta = courant_weight(theta, c.VOL, line_outflow(comp_, i, nc, p, glb_.DELT));
    const double arv = c.ARV(1), arl = c.ARL(1), arw = c.PHASE3->ARW(1);

    // Block assembly, repeated once when the predicted masses contradict the phases present.
    const double a_new = it_.frac(GAS);
    for (int32_t pass = 1; pass <= 2; ++pass) {
      assemble(c, ahead, behind, sd, neighbour_in, G, tr, Q, theta, wall.qg, wall.ql, wall.hg, wall.hl);
      if (std::fabs(ahead.vs(OIL)) <= 1.0e-10 && std::fabs(behind.vs(OIL)) <= 1.0e-10 &&
          std::fabs(sd.on ? sd.vs_oil : 0.0) <= 1.0e-10)
        Q(OIL) = 1.0e-10;
      if (theta == 1.0 || pass == 2) break;
      const double Pg = N(GAS) + V_(GAS) * arv;
      const double Pl = N(OIL) + V_(OIL) * arl;
      const double Pw = N(WAT) + V_(WAT) * arw;
      // A phase predicted below nothing is let out faster than the cell holds it, whether
      // or not the iterate still shows it (see MAIN_PASS_2PH).
      const bool contradicts = (Pg > 0.0 && a_new == 0.0) || ((Pl > 0.0 || Pw > 0.0) && a_new == 1.0) || Pg < 0.0 ||
                               Pl < 0.0 || Pw < 0.0;
      if (!contradicts) break;
      theta = 1.0;
      if (glb_.OITNO > 2) flag(face, fflag::LOCKTH) = 1;
    }

    // No cell of this pass is two-state: faces 1 .. i (the earlier ones were cleared by
    // the earlier cells).
    flag(face, fflag::KREV) = 0;

    // Solve with partial pivoting: the oil row's void-fraction entry is zero by
    // construction, so no block of this pass has a usable unpivoted elimination.
    const int32_t ncols = sd.on ? 4 : 3;
    if (!solve(ncols)) {
      interface::STDOUT_LINE("DIVIDE BY ZERO IN T31DS");
      return false;
    }
    if (tr.line) solve_on_own_piece(i, tr.broken, G, ncols);
    solved_ = {G, theta, ncols};
    return true;
  }

  /// Stores the solution of cell i's last solve and its outflow weight.
  void store_solved(int32_t i, int32_t nc, const Face& ahead, const Face& behind, const Side& sd, const END_STATE& L,
                    const END_STATE& R) noexcept {
    CPTCELL_T& c = comp_.CELLS(i);
    store(c, i, sd.on, solved_.G);
    note_weight_moves(c, i, nc, ahead, behind, sd.on, L, R, solved_.theta);
    c.RHS = solved_.theta;
  }

  /// The pressure change of cell i's last solution as the elimination gives it, with a face
  /// on a BREAK responding to it (BreakEnds).
  [[nodiscard]] double own_change(int32_t i) const noexcept {
    const Rhs4& x = work_.solution;
    return breaks_.cell_change(comp_, i, x(X_P, COL_RES), x(X_P, COL_BEHIND), x(X_P, COL_AHEAD),
                               solved_.ncols == 4 ? x(X_P, COL_SIDE) : 0.0);
  }

 private:
  /// What the wall gives each phase in the step: its heat (q) and its heat per kelvin of
  /// the phase's temperature (h), both over the step.
  struct WallHeat {
    double qg = 0.0, ql = 0.0, hg = 0.0, hl = 0.0;
  };

  WallHeat wall_heat(const CPTCELL_T& c) const noexcept {
    double qg = 0.0, ql = 0.0, hg = 0.0, hl = 0.0;
    if (nwall_ != 0) {
      hg = c.HIV(1) * c.WA * glb_.DELT;
      hl = c.HIL(1) * c.WA * glb_.DELT;
      const double two = c.TWO(1);
      if (c.ALP(1) >= GAS_WALL_HEAT_VOID) {
        qg = hg * (two - c.TV(2));
      } else {
        hg = 0.0;
      }
      if (1.0 - c.ALP(2) >= LIQUID_WALL_HEAT_SHARE) {
        ql = hl * (two - c.TL(2));
      } else {
        hl = 0.0;
      }
    } else {
      qg = c.HIV(1) * c.WA * glb_.DELT;
      ql = c.HIL(1) * c.WA * glb_.DELT;
    }
    return {qg, ql, hg, hl};
  }

  /// The move of cell i's outflow weight from the one it held when this outer iteration
  /// began to theta, as a share of the volume of each receiver that may have formed its
  /// rows with the old one: the left neighbour (formed before the cell in the sweep) and
  /// the end cell of a component beyond a junction face (see MAIN_PASS_2PH).
  void note_weight_moves(const CPTCELL_T& c, int32_t i, int32_t nc, const Face& ahead, const Face& behind, bool side,
                         const END_STATE& L, const END_STATE& R, double theta) const noexcept {
    const double dw = theta - clamp01(c.RHS);
    if (dw == 0.0) return;
    const CPTCELL_PHASE3_T& c3 = *c.PHASE3;
    const double a = c.ALP(2), o = c3.OILALP(2);
    const double y0[3] = {c.ARV(1), c.ARL(1), c3.ARW(1)};
    const double rho[3] = {c.ROV(2), c.ROL(2), c3.ROWAT(2)};
    const double y[3] = {a * rho[0], o * rho[1], clamp01(1.0 - a - o) * rho[2]};
    // q(k): the volume of phase k leaving the cell towards the receiver
    const auto note = [&](const Phases& q, double receiver_volume) {
      double v = 0.0;
      for (int32_t k = GAS; k <= WAT; ++k)
        v = max_nan(v, weight_move_volume(dw, y0[k - 1], y[k - 1], rho[k - 1], q(k)));
      note_weight_move(w_, v / receiver_volume, i);
    };
    Phases q;
    for (int32_t k = GAS; k <= WAT; ++k) q(k) = (1.0 - ahead.s(k)) * ahead.a * ahead.v(k);
    if (i > cur_.ICELL1())
      note(q, comp_.CELLS(i - 1).VOL);
    else if (cur_.JIDXL() != 0)
      note(q, L(bd_row::VOL));
    if (i == nc && cur_.JIDXR() != 0) {
      for (int32_t k = GAS; k <= WAT; ++k) q(k) = behind.s(k) * behind.a * behind.v(k);
      note(q, R(bd_row::VOL));
    }
    if (side && cur_.JIDXS() != 0) {
      const CPTFACE_T& fs = comp_.FACES(cur_.JFSIDE());
      const double as = glb_.DELT * fs.FA;
      const double v[3] = {fs.VV(2), fs.VL(2), fs.PHASE3->VW(2)};
      const int32_t up[3] = {fs.IUPV(2), fs.IUPL(2), fs.PHASE3->IUPW(2)};
      for (int32_t k = GAS; k <= WAT; ++k) q(k) = up[k - 1] == 0 ? as * v[k - 1] : 0.0;
      note(q, end_state_column(w_.GEN, comp_.JCOL3())(bd_row::VOL));
    }
  }

  /// The cell's outflow implicitness weight from the level transport sums N and outflow
  /// volumes Q: 1 where it is locked or a BREAK end draws the cell out, otherwise the least
  /// weight that keeps the predicted masses in hand (beside a trace: of the phases it holds,
  /// and no higher than the weight it had).
  double outflow_weight(const CPTCELL_T& c, int32_t i, int32_t nc, const Phases& N, const Phases& Q,
                        double G) const noexcept {
    double theta = c.RHS;
    const CPTFACE_T& face = comp_.FACES(i);
    const CPTFACE_T& f2 = comp_.FACES(i + 1);
    const bool break_left = i == cur_.ICELL1() && cur_.KENDL() == 2 && f2.VV(2) < 0.0 && f2.VL(2) < 0.0 &&
                            f2.PHASE3->VW(2) < 0.0;
    const bool break_right =
        i == nc && cur_.KENDR() == 2 && face.VV(2) > 0.0 && face.VL(2) > 0.0 && face.PHASE3->VW(2) > 0.0;
    const CPTCELL_PHASE3_T& c3 = *c.PHASE3;
    const double arv = c.ARV(1), arl = c.ARL(1), arw = c3.ARW(1);
    if (flag(face, fflag::LOCKTH) != 0 || break_left || break_right) {
      theta = 1.0;
    } else {
      // A phase the cell holds only a trace of (an old macroscopic density below 1e-6
      // kg/m3) gives no ratio: its old mass is no measure of what the step may take from
      // it. Beside a trace the weight follows the ratios of the phases the cell holds as it
      // does from the third iteration on: down, never up. The trace itself is guarded by
      // the test on the predicted masses after the assembly, which takes the weight to 1
      // where the step would draw it below nothing. Raised by the held phases' ratios
      // beside it, the weight only slowed the outer iteration: a riser cell of gas at
      // 100 m/s with a trace of oil, taken to 0.29 by its water's ratio, closed by a factor
      // of 5 to 8 an iteration instead of quadratically, and no longer within the allowed
      // iterations at its smallest step. Kept whole instead, the weight stayed at whatever
      // an earlier step had set (a 1 a draining phase once needed, a raise for a flow long
      // gone) for as long as the trace lasted, through any change of the cell's flows.
      const bool holds_gas = arv >= 1.0e-6, holds_oil = arl >= 1.0e-6, holds_water = arw >= 1.0e-6;
      const double rg = holds_gas && Q(GAS) > 1.0e-12 ? (N(GAS) + G) / (arv * Q(GAS)) : 0.0;
      const double rw = holds_water && Q(WAT) > 1.0e-12 ? N(WAT) / (arw * Q(WAT)) : 0.0;
      double rl = 0.0, rh = 0.0;
      if (holds_oil && !(Q(OIL) < 1.0e-12)) {
        rl = (N(OIL) - G) / (Q(OIL) * arl);
        rh = (0.5 * arl * c.VOL + N(OIL)) / (-0.5 * arl * Q(OIL));
      }
      double t = std::max(std::max(std::max(rg, rw), std::max(rl, rh)), 0.0);
      if (glb_.OITNO > 2 || !(holds_gas && holds_oil && holds_water)) t = std::min(t, theta);
      theta = std::min(1.0, std::max(0.0, t));
    }
    return theta;
  }

  /// The responses for the elimination and the final pass: the cell's pressure change, its
  /// slot and (side: at the junction cell) the side slot; the transfer of the iterate G.
  void store(CPTCELL_T& c, int32_t i, bool side, double G) noexcept {
    const Rhs4& x = work_.solution;
    CellResponse& r = responses_(i);
    r.X = {};
    c.DP = x(X_P, COL_RES);
    r.right = x(X_P, COL_BEHIND);
    r.left = x(X_P, COL_AHEAD);
    r.side = side ? x(X_P, COL_SIDE) : 0.0;
    r.X(1) = x(X_ALP, COL_RES);
    r.X(4) = x(X_ALP, COL_BEHIND);
    r.X(7) = x(X_ALP, COL_AHEAD);
    r.X(10) = x(X_OIL, COL_RES);
    r.X(11) = x(X_OIL, COL_BEHIND);
    r.X(12) = x(X_OIL, COL_AHEAD);
    if (energy_) {
      r.X(2) = x(X_T, COL_RES);
      r.X(5) = x(X_T, COL_BEHIND);
      r.X(8) = x(X_T, COL_AHEAD);
    }
    // The gas's part of the room the cell's storage gives per pascal: its mass row's
    // pressure entry in volume, against the oil's and the water's.
    const Block4& A = work_.block;
    const double gas_room = A(ROW_GAS, X_P) / it_.rho(GAS);
    const double liquid_room = A(ROW_OIL, X_P) / it_.rho(OIL) + A(ROW_WAT, X_P) / it_.rho(WAT);
    r.gas_share = gas_share(gas_room, liquid_room);
    r.room = storage_room(gas_room, liquid_room, A(ROW_GAS, X_ALP) / it_.rho(GAS));
    // The water's fraction is 1 - a - oil: its row's fraction entry is that of either.
    r.liquid_growth = {liquid_growth(A(ROW_OIL, X_P), A(ROW_OIL, X_OIL)),
                       liquid_growth(A(ROW_WAT, X_P), -A(ROW_WAT, X_ALP))};
    if (side) {
      CellResponse& to_side = responses_(responses_.size());
      to_side.X = {};
      to_side.X(5) = x(X_ALP, COL_SIDE);
      to_side.X(6) = x(X_OIL, COL_SIDE);
      to_side.X(7) = energy_ ? x(X_T, COL_SIDE) : 0.0;
    }
    // The transfer of the iterate; the final pass moves it with the cell's state along the
    // line the block was solved with.
    c.GAM = G;
    r.transfer = transfer_;
  }

  /// Solves the block for ncols columns into work_.solution; false at a zero pivot or a
  /// response that is not finite.
  bool solve(int32_t ncols) noexcept {
    work_.factors = work_.block;
    work_.solution = work_.rhs;
    // The rows are balances in kilograms and joules whose sizes follow the phases the
    // cell holds: a cavity's gas row weighs 1e-33 kg against an energy row of 1e9 J. Left
    // as they are, the pivoting eliminates the gas row by the energy row, and the terms
    // that brings in bury the gas's own balance below their rounding: the pressure the
    // gas's mass gives is then lost, and the iterate swings by that rounding, relative
    // to a pressure that is itself a trace.
    prep::EQUILIBRATE_ROWS(order_, work_.factors.data(), 4, work_.solution.data(), 4, ncols);
    const int32_t info =
        prep::LU_SOLVE(order_, work_.factors.data(), 4, work_.pivots.data(), work_.solution.data(), 4, ncols);
    bool finite = info == 0;
    for (int32_t col = 1; finite && col <= ncols; ++col)
      for (int32_t r = 1; r <= order_; ++r)
        if (!std::isfinite(work_.solution(r, col))) finite = false;
    return finite;
  }

  /// Solves the block again on the piece of the transfer's line where its solution lies
  /// (see transfer_piece.h). The block was assembled with the transfer G and the pressure
  /// slope assembled_slope_ (which carries the mixture's and the donors' responses as
  /// well); on another piece its slope and value at the iterate are that piece's own.
  void solve_on_own_piece(int32_t i, const BrokenTransfer& line, double G, int32_t ncols) noexcept {
    const PieceLine assembled{line.at(0.0).piece, assembled_slope_, G};
    solved_.ncols = ncols;
    solver::solve_on_own_piece(
        assembled, own_change(i), [&](double dp) noexcept { return line.at(dp); },
        [&](const PieceMove& move, const PieceLine& landed, const auto& on_landed) noexcept {
          const Block4 held_block = work_.block;
          const Rhs4 held_rhs = work_.rhs, held_solution = work_.solution;
          work_.block(ROW_GAS, X_P) -= move.per_p;
          work_.block(ROW_OIL, X_P) += move.per_p;
          work_.rhs(ROW_GAS, COL_RES) += move.at_iterate;
          work_.rhs(ROW_OIL, COL_RES) -= move.at_iterate;
          if (solve(ncols) && on_landed(own_change(i))) {
            transfer_.g = landed.g0;
            transfer_.per_p = landed.slope;
            return true;
          }
          work_.block = held_block;
          work_.rhs = held_rhs;
          work_.solution = held_solution;
          return false;
        },
        [&](PieceLine(&out)[5]) noexcept { return line.pieces(out); });
  }

  /// The block and its columns at weight theta (effective volumes VOL + theta Q).
  void assemble(const CPTCELL_T& c, const Face& ahead, const Face& behind, const Side& sd,
                const NeighbourInflow& neighbour_in,
                double G, const Transfer& tr,
                const Phases& Q, double theta, double qg, double ql, double hg, double hl) noexcept {
    const CPTCELL_PHASE3_T& c3 = *c.PHASE3;
    const Iterate& it = it_;
    const double pn = c.P(2);
    for (int32_t k = GAS; k <= WAT; ++k) V_(k) = c.VOL + theta * Q(k);
    Block4& A = work_.block;
    Rhs4& B = work_.rhs;
    A = Block4{};
    B = Rhs4{};
    const double a = it.frac(GAS), o = it.frac(OIL), wf = it.frac(WAT);
    const double Vg = V_(GAS), Vl = V_(OIL), Vw = V_(WAT);

    // The transfer is taken implicitly in the pressure: with equilibrium densities an oil
    // that takes up gas as the pressure rises may grow lighter, and only the mass passing
    // between the phases with that pressure rise makes the cell's mixture stiffen as the
    // equilibrium says. Left to the next outer iteration it is missing from the block, and a
    // cell holding little gas then shows a negative compressibility.
    // It also grows with the mixture it moves, the masses of gas and oil at the iterate.
    const double dG_dP = tr.per_p;
    assembled_slope_ = dG_dP;
    const double dG_dA = tr.dG_dMv * c.VOL * it.rho(GAS), dG_dO = tr.dG_dMo * c.VOL * it.rho(OIL);
    TransferLine& line = transfer_;
    line = TransferLine{};
    line.g = G;
    line.per_p = dG_dP;
    line.per_alp = dG_dA;
    line.per_oil = dG_dO;
    line.per_right = tr.dG_df[0] + tr.dG_dflow[0] + tr.dG_dtemp_f[0];
    line.per_left = tr.dG_df[1] + tr.dG_dflow[1] + tr.dG_dtemp_f[1];
    line.per_side = tr.dG_df[2] + tr.dG_dflow[2] + tr.dG_dtemp_f[2];
    // A transfer held at a bound moves with the bound, the line above: the bound it is held
    // at does not hold it again at the iterate's value.
    const double inf = std::numeric_limits<double>::infinity();
    line.lowest = tr.bound < 0 ? -inf : std::min(G, -0.1 * c.VOL * it.rho(GAS) * a);
    line.highest = tr.bound > 0 ? inf : std::max(G, 0.1 * c.VOL * it.rho(OIL) * o);
    A(ROW_GAS, X_P) = a * it.drdp(GAS) * Vg - dG_dP;
    A(ROW_GAS, X_ALP) = it.rho(GAS) * Vg - dG_dA;
    A(ROW_GAS, X_OIL) = -dG_dO;
    A(ROW_OIL, X_P) = o * it.drdp(OIL) * Vl + dG_dP;
    A(ROW_OIL, X_ALP) = dG_dA;
    A(ROW_OIL, X_OIL) = it.rho(OIL) * Vl + dG_dO;
    A(ROW_WAT, X_P) = wf * it.drdp(WAT) * Vw;
    A(ROW_WAT, X_ALP) = -it.rho(WAT) * Vw;
    A(ROW_WAT, X_OIL) = -it.rho(WAT) * Vw;
    if (energy_) {
      // Each phase's thermal expansion at the cell's one temperature. Without it a phase
      // that warms or cools in the step keeps the volume of its old temperature in the
      // block, while its residual takes the density of the new one: the misfit is left to
      // the next outer iteration, which sees it as a pressure change of the bulk modulus
      // times the misfit. In a long step the flows take it up; in a short one the iteration
      // crawls after it.
      // The equilibrium split moves with the temperature as well: a liquid that warms
      // gives up gas, and with the transfer relaxing towards XL within the step the mass
      // passed with a small temperature change outweighs what the phases' own expansion
      // moves. Left explicit, each outer iteration's temperature change comes back as a
      // transfer the block did not expect, and the pressure crawls after it.
      const double dG_dT = tr.dG_dXL * c.DXLDT + c.VOL * (tr.dG_dMv * a * it.drdt(GAS) + tr.dG_dMo * o * it.drdt(OIL));
      line.per_tv = dG_dT;  // the one temperature of the cell's phases
      A(ROW_GAS, X_T) = a * it.drdt(GAS) * Vg - dG_dT;
      A(ROW_OIL, X_T) = o * it.drdt(OIL) * Vl + dG_dT;
      A(ROW_WAT, X_T) = wf * it.drdt(WAT) * Vw;
    }

    Phases net_volume;  // q(i) - q(i+1)
    for (int32_t k = GAS; k <= WAT; ++k) net_volume(k) = ahead.q(k) - behind.q(k);
    const double net_volume_sum = net_volume(GAS) + net_volume(OIL) + net_volume(WAT);

    B(ROW_GAS, COL_RES) =
        Vg * (c.ARV(1) - it.rho(GAS) * a) + ahead.m(GAS) - behind.m(GAS) + sd.in(GAS) + G + neighbour_in.mass(GAS);
    B(ROW_OIL, COL_RES) =
        Vl * (c.ARL(1) - it.rho(OIL) * o) + ahead.m(OIL) - behind.m(OIL) + sd.in(OIL) - G + neighbour_in.mass(OIL);
    B(ROW_WAT, COL_RES) =
        Vw * (c3.ARW(1) - it.rho(WAT) * wf) + ahead.m(WAT) - behind.m(WAT) + sd.in(WAT) + neighbour_in.mass(WAT);

    // Current-iterate macroscopic densities and energy densities against the old ones.
    const Phases ra_new = {{it.rho(GAS) * a, it.rho(OIL) * o, it.rho(WAT) * wf}};
    const Phases ra_old = {{c.ARV(1), c.ARL(1), c3.ARW(1)}};
    const Phases re_new = {{ra_new(GAS) * it.u(GAS), ra_new(OIL) * it.u(OIL), ra_new(WAT) * it.u(WAT)}};
    const Phases re_old = {{c.AREV(1), c.AREL(1), c3.AREW(1)}};
    double energy_behind = 0.0, energy_ahead = 0.0;
    for (int32_t k = GAS; k <= WAT; ++k) {
      const int32_t row = k;  // the mass rows follow the phase order
      const double sb = behind.s(k), sa = 1.0 - ahead.s(k);
      B(row, COL_BEHIND) = (behind.ra(k) + theta * sb * (ra_new(k) - ra_old(k))) * behind.a * behind.d(k);
      B(row, COL_AHEAD) = (ahead.ra(k) + theta * sa * (ra_new(k) - ra_old(k))) * ahead.a * ahead.d(k);
      energy_behind +=
          (pn * behind.fr(k) + behind.re(k) + theta * sb * (re_new(k) - re_old(k))) * behind.a * behind.d(k);
      energy_ahead += (pn * ahead.fr(k) + ahead.re(k) + theta * sa * (re_new(k) - re_old(k))) * ahead.a * ahead.d(k);
      if (sd.on) B(row, COL_SIDE) = sd.col(k);
      // The donors' moves, as far as this cell's unknowns and columns carry them.
      B(row, COL_BEHIND) += neighbour_in.per_behind(k);
      B(row, COL_AHEAD) += neighbour_in.per_ahead(k);
      if (sd.on) B(row, COL_SIDE) += neighbour_in.per_side(k);
      A(row, X_P) -= neighbour_in.per_p(k);
    }
    // The transfer's part through the donors' splits (with their pressures and, for a donor
    // solved before this cell, its temperature) and the masses the streams bring: gas gains
    // what the oil gives.
    for (int32_t col = COL_BEHIND; col <= COL_SIDE; ++col) {
      const int32_t f = col - COL_BEHIND;
      const double per_col = tr.dG_df[f] + tr.dG_dflow[f] + tr.dG_dtemp_f[f];
      B(ROW_GAS, col) += per_col;
      B(ROW_OIL, col) -= per_col;
    }
    if (!energy_) return;

    const double cw = wf >= WATER_ENERGY_FRACTION ? it.u(WAT) * it.rho(WAT) * Vw : 0.0;
    A(ROW_ENERGY, X_P) = a * it.rho(GAS) * it.dudp(GAS) * Vg + o * it.rho(OIL) * it.dudp(OIL) * Vl +
                         wf * it.rho(WAT) * it.dudp(WAT) * Vw + it.u(GAS) * a * it.drdp(GAS) * Vg +
                         it.u(OIL) * o * it.drdp(OIL) * Vl + it.u(WAT) * wf * it.drdp(WAT) * Vw +
                         (sd.on ? sd.vout(GAS) + sd.vout(OIL) + sd.vout(WAT) : 0.0) - net_volume_sum;
    A(ROW_ENERGY, X_ALP) = it.rho(GAS) * it.u(GAS) * Vg - cw;
    A(ROW_ENERGY, X_OIL) = it.rho(OIL) * it.u(OIL) * Vl - cw;
    A(ROW_ENERGY, X_T) = hl + hg + a * it.rho(GAS) * it.dudt(GAS) * Vg + o * it.rho(OIL) * it.dudt(OIL) * Vl +
                         wf * it.rho(WAT) * it.dudt(WAT) * Vw + it.u(GAS) * a * it.drdt(GAS) * Vg +
                         it.u(OIL) * o * it.drdt(OIL) * Vl + it.u(WAT) * wf * it.drdt(WAT) * Vw;
    double res = 0.0;
    for (int32_t k = GAS; k <= WAT; ++k) res += ahead.e(k) - behind.e(k);
    if (sd.on) res += sd.ein(GAS) + sd.ein(OIL) + sd.ein(WAT);
    res += ql + qg + Vg * (c.AREV(1) - it.rho(GAS) * a * it.u(GAS)) + Vl * (c.AREL(1) - it.rho(OIL) * o * it.u(OIL)) +
           Vw * (c3.AREW(1) - it.rho(WAT) * wf * it.u(WAT)) + pn * net_volume_sum;
    B(ROW_ENERGY, COL_RES) = res;
    B(ROW_ENERGY, COL_BEHIND) = energy_behind;
    B(ROW_ENERGY, COL_AHEAD) = energy_ahead;
    if (sd.on) B(ROW_ENERGY, COL_SIDE) = sd.col_energy;
  }

  OUTER_WORK& w_;
  CPTEL_T& comp_;
  CURCOMP_T& cur_;
  const GLB_T& glb_;
  MainPass3Work& work_;
  Fspan<CellResponse> responses_;
  const int32_t nwall_;
  const bool energy_;
  const int32_t order_;
  const BreakEnds breaks_;  ///< the ends on a BREAK, whose faces respond to the cell's own change
  struct Solved {
    double G = 0.0, theta = 0.0;
    int32_t ncols = 3;
  } solved_;  ///< the transfer, the outflow weight and the columns of the last solve
  Iterate it_;
  Phases V_;  ///< effective volumes of the last assembly
  double assembled_slope_ = 0.0;  ///< the transfer's pressure slope in the last assembly
  TransferLine transfer_;         ///< the transfer as the block last solved with it
};

/// The mass a cell u lets go through its right face into the next cell on top of its
/// shift at the iterate, as its state moves by m: its outflow weight times the move of its
/// macroscopic densities, for each phase it is the donor of.
void upstream_inflow(NeighbourInflow& in, const UpstreamMove& m, const CPTCELL_T& u, const CPTFACE_T& f,
                     double delt) noexcept {
  Iterate it;
  iterate_of(it, u);
  const double th = clamp01(u.RHS);
  const double water = 1.0 - it.frac(GAS) - it.frac(OIL);
  const double dwater = water > 0.0 && water < 1.0 ? -it.rho(WAT) : 0.0;  // per void or oil fraction
  // d(macroscopic density)/d(P, void, oil, T), per phase
  const double slope[3][4] = {
      {it.frac(GAS) * it.drdp(GAS), it.rho(GAS), 0.0, it.frac(GAS) * it.drdt(GAS)},
      {it.frac(OIL) * it.drdp(OIL), 0.0, it.rho(OIL), it.frac(OIL) * it.drdt(OIL)},
      {it.frac(WAT) * it.drdp(WAT), dwater, dwater, it.frac(WAT) * it.drdt(WAT)}};
  const double v[3] = {f.VV(2), f.VL(2), f.PHASE3->VW(2)};
  const int32_t up[3] = {f.IUPV(2), f.IUPL(2), f.PHASE3->IUPW(2)};
  for (int32_t k = GAS; k <= WAT; ++k) {
    if (up[k - 1] != 0) continue;  // the phase comes from this cell's side
    const double g = delt * f.FA * v[k - 1] * th;
    for (int32_t z = 1; z <= 4; ++z) {
      in.mass(k) += g * slope[k - 1][z - 1] * m.own(z);
      in.per_p(k) += g * slope[k - 1][z - 1] * m.per_p(z);
      in.per_ahead(k) += g * slope[k - 1][z - 1] * m.per_ahead(z);
    }
  }
}

/// Each flag of a face stays set only when the transport through it and through every
/// face behind it is significant.
void carry_significance(CPTEL_T& comp, int32_t first, int32_t last_face) noexcept {
  bool gas = true, oil = true, water = true;
  for (int32_t f = last_face; f >= first; --f) {
    CPTFACE_T& face = comp.FACES(f);
    gas = gas && flag(face, fflag::VFLOW) != 0;
    oil = oil && flag(face, fflag::LFLOW) != 0;
    water = water && face.PHASE3->WFP_NEW() != 0.0;
    flag(face, fflag::VFLOW) = gas ? 1 : 0;
    flag(face, fflag::LFLOW) = oil ? 1 : 0;
    face.PHASE3->WFP_NEW() = water ? 1.0 : 0.0;
  }
}

/// What a cell receives through face f from its donor there, on top of the old density the
/// face terms count: the donor's share d (its outflow weight times the move of its
/// macroscopic densities), for each phase whose donor it is. donor_left: the selector value
/// that makes the face's donor the neighbour; sign: + where a positive velocity enters the
/// cell. The share moves with the face's velocity as the old density does, in the face's
/// column per_face.
void receive_donor_share(NeighbourInflow& in, Phases& per_face, const Phases& d, const CPTFACE_T& f, bool donor_left,
                 double sign, double delt) noexcept {
  const double v[3] = {f.VV(2), f.VL(2), f.PHASE3->VW(2)};
  const double dv[3] = {f.DVVDP, f.DVLDP, f.PHASE3->DVWDP};
  const int32_t up[3] = {f.IUPV(2), f.IUPL(2), f.PHASE3->IUPW(2)};
  for (int32_t k = GAS; k <= WAT; ++k)
    if ((up[k - 1] == 0) == donor_left) {
      in.mass(k) += sign * delt * f.FA * v[k - 1] * d(k);
      per_face(k) += delt * f.FA * dv[k - 1] * d(k);
    }
}

/// What cell i receives through its faces beyond the old densities the face terms count.
/// What a cell receives through a face is what its donor lets go: the donor's old density
/// moved towards its new one (the latest iterate; the previous outer iteration's for a
/// donor on the right) by the donor's outflow implicitness weight, the rule its own rows
/// and the update carry it by. A neighbour of the component, or the end cell of the
/// component beyond a junction, gives that share on top of the old density the face terms
/// count; a boundary gives its old density.
void neighbour_inflow(NeighbourInflow& neighbour_in, OUTER_WORK& w, const END_STATE& L, const END_STATE& R,
                      Fspan<CellResponse> responses, int32_t i, int32_t nc, int32_t side_cell) noexcept {
  const CPTEL_T& comp = w.current();
  CURCOMP_T& cur = w.CURCOMP;
  const double delt = w.GLB.DELT;
  const int32_t i1 = cur.ICELL1();
  if (i > i1) {
    receive_donor_share(neighbour_in, neighbour_in.per_ahead, cell_shift(comp.CELLS(i - 1)), comp.FACES(i), true, 1.0,
                delt);
    // The cell on the left was solved just before this one: what it lets go in this
    // outer iteration moves with its state, which its block gives in this cell's
    // pressure and the change across their shared face. Left to the next iteration, a
    // cell that the flow crosses within the step (a Courant number near one) takes its
    // donor's last move only one iteration later, and each iteration passes a share of
    // it down the line: the iteration converges linearly, by that share.
    // (A junction cell's state moves with its side face as well, which this cell's block
    // does not see: its share stays with the latest iterate.)
    UpstreamMove m;
    if (i - 1 != side_cell && upstream_move(m, comp, responses(i - 1), i - 1, w.OPTIONS.IENERGY != 0)) {
      upstream_inflow(neighbour_in, m, comp.CELLS(i - 1), comp.FACES(i), delt);
      neighbour_in.ahead_temperature = {m.own(4), m.per_p(4), m.per_ahead(4)};
    }
  } else if (cur.JIDXL() != 0) {
    receive_donor_share(neighbour_in, neighbour_in.per_ahead, JUNCTION_DONOR_SHIFT(L, comp.NUMCMP, true), comp.FACES(i1),
                true, 1.0, delt);
  }
  if (i < nc)
    receive_donor_share(neighbour_in, neighbour_in.per_behind, cell_shift(comp.CELLS(i + 1)), comp.FACES(i + 1), false,
                -1.0, delt);
  else if (cur.JIDXR() != 0)
    receive_donor_share(neighbour_in, neighbour_in.per_behind, JUNCTION_DONOR_SHIFT(R, comp.NUMCMP, true),
                comp.FACES(nc + 1), false, -1.0, delt);
  if (i == side_cell && cur.JIDXS() != 0)
    receive_donor_share(neighbour_in, neighbour_in.per_side,
                JUNCTION_DONOR_SHIFT(end_state_column(w.GEN, comp.JCOL3()), comp.NUMCMP, true),
                comp.FACES(cur.JFSIDE()), false, -1.0, delt);
}

}  // namespace

void T31DS(OUTER_WORK& w, END_STATE L, END_STATE R, Fvec<double>& dvb, FmatView<double> aou, int32_t nj, int32_t nc,
           int32_t nwall, int32_t mode, MainPass3Work& work) noexcept {
  CPTEL_T& comp = w.current();
  CURCOMP_T& cur = w.CURCOMP;
  // A side on a FILL or BREAK carries its flow like a side junction.
  const bool tee = comp.CTYPE.view() == "TEE  " || comp.CTYPE.view() == "SEPAR";
  const bool side_open = cur.JIDXS() != 0 || (tee && (cur.KENDS() == 0 || cur.KENDS() == 2));
  const int32_t side_cell = side_open ? cur.JCELLC() : 0;
  const bool side_fits = side_cell == 0 || (comp.JCOL3() >= 1 && comp.JCOL3() <= w.GEN.BD.cols());
  if (!side_fits || !records_fit(comp, cur, nc, side_cell) || !size_elimination(work, w.CPT, nc)) {
    fail_attempt(w, "CELL RECORDS DO NOT FIT THE COMPONENT");
    return;
  }
  if (!w.RESPONSES.sized_for(w.CPT) && w.RESPONSES.size_for(w.CPT) != 0) {
    fail_attempt(w, "NO MEMORY FOR THE CELL RESPONSES");
    return;
  }
  const Fspan<CellResponse> responses = w.RESPONSES.of(w.CPT, w.CPT.CURRENT);
  const double delt = w.GLB.DELT;
  const int32_t i1 = cur.ICELL1();

  Donor here, right, side_rec;
  Face ahead, behind;
  Side sd;
  record_donor(right, L, End::LEFT);  // the left end stands ahead of the first cell
  cell_donor(here, comp.CELLS(i1));
  face_terms(ahead, comp.FACES(i1), right, here, delt, mode);
  significance(comp.FACES(i1), ahead, right, here);

  const END_STATE side_record = tee ? end_state_column(w.GEN, comp.JCOL3()) : END_STATE(L.data(), END_STATE_ROWS);
  const BreakEnds breaks = BreakEnds::of(cur, nc, L, R, tee ? &side_record : nullptr);
  CellPass pass(w, work, responses, nwall, breaks);
  for (int32_t i = i1; i <= nc; ++i) {
    if (i == nc)
      record_donor(right, R, End::RIGHT);
    else
      cell_donor(right, comp.CELLS(i + 1));
    face_terms(behind, comp.FACES(i + 1), here, right, delt, mode);
    significance(comp.FACES(i + 1), behind, here, right);
    sd = Side{};
    if (i == side_cell) {
      record_donor(side_rec, end_state_column(w.GEN, comp.JCOL3()), End::SIDE);
      side_terms(sd, comp.FACES(cur.JFSIDE()), here, side_rec, comp.CELLS(i).P(2), delt, mode);
    }
    NeighbourInflow neighbour_in{};
    neighbour_inflow(neighbour_in, w, L, R, responses, i, nc, side_cell);
    if (!pass.solve_cell(i, nc, ahead, behind, sd, L, R, neighbour_in)) {
      fail_attempt(w, "CELL BLOCK CANNOT BE SOLVED IN CELL" + interface::detail::format_int(i, 5), i);
      return;
    }
    // The last cell on a BREAK: a phase whose flow the solution turns inward flows in from
    // the BREAK, kept only where its flow stays inward (see MAIN_PASS_2PH).
    if (i == nc && breaks.last == nc) {
      CPTFACE_T& f = comp.FACES(nc + 1);
      int32_t* const selector[3] = {&f.IUPV(2), &f.IUPL(2), &f.PHASE3->IUPW(2)};
      const int32_t held[4] = {*selector[0], *selector[1], *selector[2], flag(comp.FACES(nc), fflag::LOCKTH)};
      // Which phases' flow the last solution sends inward through the face.
      const auto inward = [&](bool (&in)[3]) noexcept {
        const double dpr = breaks.right_face_change(comp, pass.own_change(nc));
        for (int32_t k = GAS; k <= WAT; ++k) in[k - 1] = behind.v(k) - behind.d(k) * dpr < 0.0;
      };
      bool in[3];
      inward(in);
      bool turned[3];
      bool any = false;
      for (int32_t k = GAS; k <= WAT; ++k) {
        turned[k - 1] = behind.s(k) != 0.0 && in[k - 1];
        any = any || turned[k - 1];
      }
      for (int32_t attempt = 1; any && attempt <= 3; ++attempt) {
        for (int32_t k = 0; k < 3; ++k) *selector[k] = turned[k] ? 1 : held[k];
        flag(comp.FACES(nc), fflag::LOCKTH) = held[3];
        if (attempt < 3)
          break_inflow_donor(right, R);
        else
          record_donor(right, R, End::RIGHT);
        face_terms(behind, f, here, right, delt, mode);
        significance(f, behind, here, right);
        if (!pass.solve_cell(i, nc, ahead, behind, sd, L, R, neighbour_in)) {
          fail_attempt(w, "CELL BLOCK CANNOT BE SOLVED IN CELL" + interface::detail::format_int(i, 5), i);
          return;
        }
        if (attempt == 3) break;  // the block as it first was
        inward(in);
        bool holds = true, fewer = false;
        for (int32_t k = 0; k < 3; ++k) {
          holds = holds && (!turned[k] || in[k]);
          turned[k] = turned[k] && in[k];
          fewer = fewer || turned[k];
        }
        if (holds) break;
        // A phase whose flow went back out keeps the cell as its donor; the others are
        // tried once more, then the block goes back to its first form.
        if (attempt == 2 || !fewer) {
          turned[0] = turned[1] = turned[2] = false;
          attempt = 2;
        }
      }
    }
    pass.store_solved(i, nc, ahead, behind, sd, L, R);
    ahead = behind;
    here = right;
  }
  carry_significance(comp, i1, nc + 1);

  const Fspan<double> words(aou.data(), nj * nj);
  if (!eliminate_and_assemble(comp, L, R, cur, nc, words, nj, dvb, work.elimination, responses,
                              tee ? &side_record : nullptr))
    fail_attempt(w, "CELL ELIMINATION FAILED");
}

}  // namespace vtd::solver
