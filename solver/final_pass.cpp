#include "solver/final_pass.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "attempt_report.h"
#include "base/messages.h"
#include "base/utilities.h"
#include "components/level_copy.h"
#include "cpt.h"
#include "status.h"

namespace vtd::solver {

namespace {

using interface::SEVERITY_WARNING;
using interface::WRITE_MESSAGE;

/// Where the two-phase and the three-phase pass differ.
struct Variant {
  bool clears_extremes;   ///< the four temperature extremes are cleared for every component
  bool limited;           ///< pressure and temperature moves limited per iteration
  bool one_temperature;   ///< one temperature for all phases (else gas and liquid)
  bool normalises;        ///< fractions normalised, absence markers (else snapped)
  bool judges_water;      ///< water judged for reversal after oil and gas
  int32_t abort_from;     ///< a reversal still found from this outer iteration on fails the attempt (0 never)
};

//                             extremes limited one-T  normal. water abort
constexpr Variant TWO_PHASE{   false,   true,   false, false,  false, 0};
constexpr Variant THREE_PHASE{ true,    false,  true,  true,   true,  4};

/// A cell's pressure change counts this much in the coupling across a stiffened face.
constexpr double STIFF = 1.0e6;
/// Fraction snaps of an ordinary two-phase cell, and the clamp report threshold.
constexpr double SNAP_FULL = 0.999999999999;
constexpr double SNAP_EMPTY = 1.0e-12;
constexpr double CLAMP_REPORT = 1.0e-12;
/// Smallest flow area at which a face's velocities are floored and judged [m2].
constexpr double FA_MIN = 1.0e-10;
/// Dead band of the donor choice [m/s] and smallest significant reversed volume flux [m/s].
constexpr double DEAD_BAND = 1.0e-5;
constexpr double REVERSAL_FLUX = 1.0e-5;
/// Where the temperature extremes are measured: gas present, liquid (oil) present.
constexpr double GAS_PRESENT = 0.005;
constexpr double LIQUID_PRESENT_2PH = 0.9995;
constexpr double OIL_PRESENT_3PH = 0.0005;
/// Liquid temperature floor of a three-phase two-state cell that becomes gas-filled [K].
constexpr double LIQUID_T_FLOOR = 223.15;
/// Absence marker of a phase's internal energy.
constexpr double ABSENT = -2.0;

bool is_tee_like(const CPTEL_T& comp) noexcept { return comp.CTYPE.view() == "TEE  " || comp.CTYPE.view() == "SEPAR"; }

bool set(const CPTFACE_T& f, FaceFlag k) noexcept { return flag(f, k) != 0; }

bool finite(double a) noexcept { return std::isfinite(a); }

/// d moved towards its sign by at most limit.
double limited_move(double d, double limit) noexcept { return std::copysign(std::min(std::fabs(d), limit), d); }

/// Largest fall of a cell's pressure in one outer iteration that carries on the fall of the
/// iteration before, as a fraction of the pressure. The linearised densities say little
/// about where a pressure that falls by more lands (a liquid may reach its bubble point on
/// the way, and a pressure must stay positive): the fall goes on from there, linearised again.
constexpr double CONTINUED_FALL_FRAC = 0.5;
/// Largest rise of a cell's pressure in one outer iteration that carries on the rise of the
/// iteration before, as a fraction of the pressure: a doubling, the fall's halving mirrored.
/// A linearisation that keeps pointing up (a gas whose linearised density lags its
/// compression, a liquid column that never meets the room it asks for) is moved at most so
/// far in each iteration, so the iterate cannot run away within an attempt; a rise that is
/// real reaches its solution in as many doublings as it needs, linearised again after each.
/// A rise up to the highest pressure around the cell (its neighbours' at the iterate) is
/// no runaway: it stays within the pressures the network already holds. A cavity that its
/// liquid refills rises from far below its neighbours (its trace of gas may have expanded
/// to millionths of their pressure) to about theirs; in doublings that takes more
/// iterations than there are, at any step size, since the cavity's last room closes
/// within one step however short.
constexpr double CONTINUED_RISE_FRAC = 1.0;

/// The pressure a cell's fall of fall pascals from p, asked by its linearisation, lands at
/// when the part gas_share (0 to 1) of the room the linearisation counted on comes from gas
/// that expands as the pressure falls (room W / p), the rest from a liquid whose room is
/// linear in the pressure. It finds the same room as the linear fall:
///   (1 - s) C (p - x) + s C p^2 (1 / x - 1 / p) = C fall,
/// whose positive root is the landing x; with gas alone it is p^2 / (p + fall), and it goes
/// to nothing (0) as the gas does. Positive for any fall and share above 0. A rise is a
/// negative fall: the gas is compressed, and gives at most the volume it holds, so that
/// with gas alone a rise of p or more finds no landing (infinite).
double fall_landing(double p, double fall, double gas_share) noexcept {
  const double s = std::clamp(gas_share, 0.0, 1.0);
  const double b = p * (1.0 - 2.0 * s) - fall;
  const double root = std::sqrt(b * b + 4.0 * s * (1.0 - s) * p * p);
  // The positive root of (1 - s) x^2 - b x - s p^2 = 0, in the form that does not cancel:
  // where b > 0 (the liquid's part carries the landing above nothing: a rise, or a fall
  // short of the pressure beside little gas) root - b is the difference of two near-equal
  // numbers. Beside a gas share of 1e-17, a liquid cell whose linear fall from 18 kPa ends
  // at 3.1 kPa landed at 4.6 kPa by that difference's last bits, and the room between was
  // given to a gas the cell did not have.
  if (b > 0.0) {
    if (!(s < 1.0)) return std::numeric_limits<double>::infinity();
    if (fall > 0.0 && !(s > 0.0)) return 0.0;  // a fall without gas: no landing
    return (b + root) / (2.0 * (1.0 - s));
  }
  return 2.0 * s * p * p / (root - b);
}

/// What a cell's landing takes: the gas's part of the room per pascal (fall_landing's
/// gas_share) and the factor on the linear fall that gives the room asked in those terms.
struct LandingRoom {
  double gas_share = 0.0;
  double fall_factor = 1.0;
  /// The gas's volume in the linear solution counted at the iterate's density [m3] (held
  /// and brought), over its volume per unit of fraction: the fraction that gas takes at
  /// the iterate's pressure; 0 where the form does not give it.
  double gas_fraction = 0.0;

  /// Where the cell's pressure p lands for the linear change dp asked (fall_landing in
  /// these terms; a rise is a negative fall).
  [[nodiscard]] double landing(double p, double dp) const noexcept {
    return fall_landing(p, -dp * fall_factor, gas_share);
  }
};

/// The landing's terms for a cell whose gas mass the step changes. fall_landing lets the
/// gas the cell holds at the iterate expand at its mass; the linear solution also moves
/// that mass: the gas a step brings in (a face drawing a trace into a liquid cell), or the
/// gas the iterate holds beyond what its rows give it (a pressure moved while the fraction
/// was not). Counted at the iterate's density, that change takes room
/// gas_in = gas_per_fraction dalp - gas_share room fall [m3] in the linear solution (dalp
/// the linear change of the gas fraction, fall the linear fall) whatever the pressure; at
/// a landing x it takes gas_in p / x, as the gas held does. The room asked,
///   C_l (p - x) + (G + gas_in) (p / x - 1) = C_l fall + G fall / p
/// (C_l the liquid's room per pascal, G / p the gas's, both at the iterate), is
/// fall_landing's with the gas's room per pascal (G + gas_in) / p and the fall scaled to
/// keep the room the linearisation asked. A cell with no gas at the iterate has no gas
/// share: without the gas coming in its fall was halved iteration after iteration while
/// that trace would fill its cavity at a small fraction of its pressure; and a cell whose
/// gas mass falls with its fraction kept was taken to expand into room it did not need,
/// and halved likewise where its linear fall is exact. Where the linear solution takes out
/// all of the gas the cell holds, nothing tells what is left to expand: the landing keeps
/// the terms of the gas held.
LandingRoom landing_room(const CellResponse& r, double dalp, double fall, double p) noexcept {
  const double room = r.room.per_pa;
  const double gas_in = r.room.gas_per_fraction * dalp - r.gas_share * room * fall;
  if (!(room > 0.0) || !(p > 0.0) || !finite(gas_in)) return {r.gas_share, 1.0};
  const double gas = r.gas_share * room + gas_in / p;
  const double whole = room + gas_in / p;
  if (!(gas > 0.0) || !finite(whole)) return {r.gas_share, 1.0};
  const double per_fraction = r.room.gas_per_fraction;
  return {gas / whole, room / whole, per_fraction > 0.0 ? gas * p / per_fraction : 0.0};
}

/// A cell's pressure move in an outer iteration: dp, and whether it lands where the gas
/// fills the room the linearisation asked for (fall_landing) instead of where the linear
/// fall or a limit puts it.
struct PressureMove {
  double dp = 0.0;
  bool landed = false;
  /// A rise that carried on the one before, held below its ask (the doubling, or the
  /// pressure around the cell): the liquid, compressed in the linear solution all the way
  /// up the ask, stays at the pressure taken.
  bool held = false;
  /// Where a landed move puts the pressure: the landing itself. Taken as the pressure plus
  /// the move, a landing many orders below the pressure is lost in the sum's rounding (a
  /// fall from kilopascals that lands at a trace's nanopascals comes out as nothing).
  double landing = 0.0;
};

/// The move of a cell's pressure p in this outer iteration for the asked change dp; before
/// is the cell's move in the iteration before (0 in the attempt's first iteration), around
/// the highest pressure of the cells beside it at the iterate, and room_of() the terms of
/// its landing (landing_room; below), asked for only by a move that may land.
/// The per-iteration limit (frac of p) guards against overshoot: it holds where the
/// linearisation has not yet shown the way (the attempt's first iteration, or a cell that
/// did not move) and where it turns back on the move before. A change in the direction of
/// the move before is the linearisation pointing again at the solution it pointed at: a
/// limit there only stops the iteration short of a solution that lies further away than
/// the limit allows in the iterations there are (a liquid column started by an inlet's mass
/// flow asks for its pressure to double within a millisecond). Such a change is taken
/// whole up to the larger of the limit and CONTINUED_RISE_FRAC of the pressure for a rise,
/// CONTINUED_FALL_FRAC for a fall; a rise asked beyond that is cut to it (held), unless it
/// asks no higher than the iteration before.
///
/// A rise taken beyond a doubling lands where the gas the linearisation counts, compressed
/// as an ideal gas to the landing (it gives at most the volume it holds), and the liquid
/// give the room asked for (fall_landing with the fall negative), where that is below the
/// ask. A liquid cell refilled from near vacuum holds a trace of gas, or is brought one by
/// the step, counted at the iterate's density: at the kilopascals its liquid asks for that
/// trace takes a sliver of the room the linear solution gave it, and the liquid the rest.
/// Taken at the ask, the iterate keeps the trace's linear room, overshoots, and the next
/// linearisation, seeing gas at a millipascal's density, turns back by the limit.
///
/// A fall asked beyond that is a cell whose balance bends as its pressure falls: a liquid
/// decompressed beside a trace of gas, which expands (and takes up the gas the liquid
/// gives) the further the pressure falls, while the linearisation sees only the room the
/// gas gives at the iterate's pressure and so asks for more fall than there is pressure.
/// The landing's gas_share is the gas's part of the room the cell's storage gives per pascal there
/// (the expansion of the gas it holds and of the gas the step brings, and the gas its
/// transfer makes; the rest is the liquid's compressibility, which stays as it is). Where the gas part grows as an ideal gas's does, the fall that
/// finds the room asked for lands at fall_landing; it is taken when it goes beyond the
/// floor. Halved instead, a pressure that must fall to a thirtieth in a millisecond (a
/// column pulling apart against a line that draws it on) needs five falls before the
/// linearisation sees the gas that fills the room, and the step runs out of iterations.
template <class RoomOf>
PressureMove pressure_move(double dp, double before, double asked_before, double p, double frac, double around,
                           const RoomOf& room_of) noexcept {
  const bool continues = before != 0.0 && (before > 0.0) == (dp > 0.0);
  if (!continues) return {limited_move(dp, frac * p)};
  if (dp > 0.0) {
    const double limit = std::max(std::max(frac, CONTINUED_RISE_FRAC) * p, around - p);
    if (p + dp > asked_before && dp > limit) return {limit, false, true};
    if (dp <= CONTINUED_RISE_FRAC * p) return {dp};
    // Beyond a doubling the linearisation counts more room from the gas than the gas
    // holds: the gas it counts at the iterate's density (held, or brought by the step) is
    // compressed at the new pressure to a sliver of it, and the liquid takes the rest.
    const double landing = room_of().landing(p, dp);
    if (landing > p && landing < p + dp) return {landing - p, true, false, landing};
    return {dp};
  }
  const double floor = std::max(frac, CONTINUED_FALL_FRAC) * p;
  if (-dp <= floor) return {dp};
  const double landing = room_of().landing(p, dp);
  if (landing > 0.0 && landing < p - floor) return {landing - p, true, false, landing};
  return {-floor};
}

/// The move of a cell's pressure p for the asked change dp where no per-iteration limit
/// holds (the three-phase pass): the change whole, but a fall beyond CONTINUED_FALL_FRAC
/// of the pressure lands where the gas's expansion gives the room the linearisation asked
/// for (fall_landing), as in pressure_move. A liquid pulled apart beside a trace of gas
/// opens a cavity that the gas fills as its pressure falls: the linearisation sees only the
/// room the trace gives at the iterate's pressure, and asks for a fall through zero.
/// Without gas (the landing's gas_share 0) the linear fall stays.
template <class RoomOf>
PressureMove unlimited_move(double dp, double p, const RoomOf& room_of) noexcept {
  if (!(-dp > CONTINUED_FALL_FRAC * p)) return {dp};
  const double landing = room_of().landing(p, dp);
  if (landing > 0.0 && landing < p) return {landing - p, true, false, landing};
  return {dp};
}

/// The attempt cannot go on: the step is repeated with a smaller time step. cell or face
/// (0 none) and value say where and what for the attempt's report.
void give_up(OUTER_WORK& w, const char* what, int32_t cell = 0, int32_t face = 0,
             double value = std::numeric_limits<double>::quiet_NaN()) {
  w.ITER_ABORT_FLAG = -1;
  const CPTEL_T& comp = w.current();
  attempt::note("FINAL PASS", what, comp.CTYPE.view(), comp.NUMCMP, cell, face, "", value);
  const std::string text = std::string("*FINAL PASS* ") + what;
  WRITE_MESSAGE(SEVERITY_WARNING, text, static_cast<int32_t>((text.size() + 9) / 10), w.GLB, comp.CTYPE.view(),
                comp.NUMCMP);
}

enum class Phase { LIQUID, GAS, WATER };
constexpr const char* PHASE_NAMES[3] = {"GAS", "LIQUID", "WATER"};

/// Volume fraction of a phase from the void fraction a and the oil fraction o; in
/// two-phase runs the liquid is everything but the gas. An interior cell's water fraction
/// is clipped to [0, 1].
double fraction(Phase p, double a, double o, bool three, bool interior) noexcept {
  switch (p) {
    case Phase::GAS:
      return a;
    case Phase::LIQUID:
      return three ? o : 1.0 - a;
    case Phase::WATER: {
      const double wf = 1.0 - a - o;
      return interior ? std::clamp(wf, 0.0, 1.0) : wf;
    }
  }
  return 0.0;
}

/// Whether a phase's donor selector iup (1: the right-hand cell) stays as it is after an
/// outer iteration that moved the phase's velocity at the face from before to after.
///
/// The mass and energy rows carry a phase through a face as its donor's holdup times the
/// velocity: a flux that bends where the velocity is zero, and bends steeply between a cell
/// full of the phase and one that holds a trace of it. An iteration that started on its
/// donor's side and ended on the other has moved along that bent flux, and its chord
/// between the two velocities weighs each side's donor by the share of the move made on
/// that side: the donor it had by |before| / (|before| + |after|). Where the velocity came
/// back less far than it went from, the donor it had weighs more and stays for the next
/// linearisation. Turned at once, a gas velocity that overshoots just past zero from a face
/// fed by a cell of gas takes the trace beyond as its donor; with that donor the gas flow
/// hardly moves the pressures, and the next iteration sends the velocity back the other way
/// at metres a second, from where the gas-rich donor sends it just past zero again: the
/// iterate swings between the two sides at any step size, since the bend is as steep in a
/// short step as in a long one. Held, the donor's linearisation from the state reached
/// finds the velocity on its own side, or turns it again from there, now as a velocity that
/// came from the other side. The turn still holds the iteration (it is judged against the
/// donor held), so no iteration ends with a donor that its velocity does not point at.
[[nodiscard]] bool donor_stays(double before, double after, int32_t iup) noexcept {
  const bool from_its_side = (before < 0.0) == (iup == 1);
  const bool turned = (after < 0.0) != (iup == 1);
  return from_its_side && turned && std::fabs(after) < std::fabs(before);
}

/// The per-call view of the component that the steps of the pass share.
struct Pass {
  OUTER_WORK& w;
  CPTEL_T& comp;
  CURCOMP_T& cur;
  END_STATE L;
  END_STATE R;
  int32_t m;
  int32_t c1;
  bool three;
  bool tee;
  double dpL = 0.0, dpR = 0.0, dpS = 0.0;

  double kl(int32_t i) const noexcept { return set(comp.FACES(i), fflag::KSTIFL) ? STIFF : 1.0; }
  double kr(int32_t i) const noexcept { return set(comp.FACES(i), fflag::KSTIFR) ? STIFF : 1.0; }

  /// Change of the pressure difference across main-line face f (cell f minus cell f - 1).
  double face_dp(int32_t f) const noexcept {
    if (f == c1)
      return cur.KENDL() == 2 ? kl(c1) * comp.CELLS(c1).DP - (L(bd_row::P_NEW) - L(bd_row::P_OLD)) : dpL;
    if (f == m + 1)
      return cur.KENDR() == 2 ? (R(bd_row::P_NEW) - R(bd_row::P_OLD)) - kr(m) * comp.CELLS(m).DP : dpR;
    return kl(f) * comp.CELLS(f).DP - kr(f - 1) * comp.CELLS(f - 1).DP;
  }

  /// Whether this pass moves the velocities of face j (a main-line face of its cells, the
  /// right end face, the side face), and the change of the pressure difference it moves
  /// them by; an end face the neighbour owns, and a face of another call, stay as they are.
  bool moves(int32_t j, double& dpf) const noexcept {
    return moves_by(j, [&]() noexcept { return face_dp(j); }, dpf);
  }
  /// moves() with the main-line face's change face_change() (face_dp(j)) asked for only
  /// where the pass moves it: a caller that holds face_dp(j) already passes it on.
  template <class FaceChange>
  bool moves_by(int32_t j, const FaceChange& face_change, double& dpf) const noexcept {
    dpf = 0.0;
    bool moved = false;
    if (j >= c1 && j <= m + 1 && !(j == c1 && cur.KENDL() == -1) && !(j == m + 1 && cur.KENDR() == -1)) {
      dpf += face_change();
      moved = true;
    }
    if (tee && j == comp.NCELL + 1 && cur.KENDS() != -1) {
      dpf += dpS;
      moved = true;
    }
    return moved;
  }

  /// New velocities of face f through its derivatives; false (nothing stored) when one is
  /// not finite.
  bool move_face(CPTFACE_T& f, double dpf) noexcept {
    const double vv = f.VV(2) - f.DVVDP * dpf;
    const double vl = f.VL(2) - f.DVLDP * dpf;
    double vw = 0.0;
    if (three) vw = f.PHASE3->IWFLG == 1 ? vl : f.PHASE3->VW(2) - f.PHASE3->DVWDP * dpf;  // IWFLG: IWTIE
    if (!finite(vv) || !finite(vl) || !finite(vw)) return false;
    f.VV(2) = vv;
    f.VL(2) = vl;
    if (three) f.PHASE3->VW(2) = vw;
    return true;
  }

  /// Void and oil fraction of the donor of face j for velocity v: the neighbour's end
  /// cell beyond an end face, the cell upstream inside, nothing within the dead band.
  /// False when there is no donor (f then 0).
  bool donor(int32_t j, double v, double& a, double& o, bool& interior) const noexcept {
    interior = true;
    int32_t cell = 0;
    if (v > DEAD_BAND) {
      if (j == c1) return from_record(L, a, o, interior);
      cell = j <= m + 1 ? j - 1 : cur.JCELLC();  // a side face leaves the junction cell
    } else if (v < -DEAD_BAND) {
      if (j == m + 1) return from_record(R, a, o, interior);
      if (j > m + 1) return from_record(end_state_column(w.GEN, comp.JCOL3()), a, o, interior);
      cell = j;
    }
    if (cell < 1 || cell > m) return false;
    const CPTCELL_T& c = comp.CELLS(cell);
    a = c.ALP(2);
    o = three ? c.PHASE3->OILALP(2) : 0.0;
    return true;
  }
  bool from_record(END_STATE es, double& a, double& o, bool& interior) const noexcept {
    interior = false;
    a = es(bd_row::ALP_NEW);
    o = three ? es(bd_row::OIL_NEW) : 0.0;
    return true;
  }
};

/// The pass for two or three phases: its variant is known where it is compiled, so each
/// instance carries only its own branches.
template <bool THREE>
void final_pass(OUTER_WORK& w, END_STATE L, END_STATE R, const Fvec<double>& x, int32_t n, int32_t m,
                components::CellProperties& props) {
  constexpr const Variant& var = THREE ? THREE_PHASE : TWO_PHASE;
  CPTEL_T& comp = w.current();
  CURCOMP_T& cur = w.CURCOMP;
  GLB_T& glb = w.GLB;
  constexpr bool three = THREE;
  const bool tee = is_tee_like(comp);
  const int32_t c1 = cur.ICELL1();
  const int32_t last_face = tee ? comp.NCELL + 1 : m + 1;

  w.DPREL_COMP = 0.0;
  if (var.clears_extremes) {
    w.DTV_RISE = w.DTV_FALL = w.DTL_RISE = w.DTL_FALL = 0.0;
    w.AT_DTV = w.AT_DTL = MEASURE_PLACE{};
  }

  const bool fits = c1 >= 1 && m >= c1 && m <= comp.CELLS.size() && last_face <= comp.FACES.size() &&
                    (!three || (comp.CELLS(m).PHASE3.allocated() && comp.FACES(last_face).PHASE3.allocated())) &&
                    (!tee || (comp.NCELLA >= 1 && comp.NCELLA <= comp.CELLS.size())) && w.RESPONSES.sized_for(w.CPT);
  if (!fits) {
    give_up(w, "COMPONENT RECORDS DO NOT FIT");
    return;
  }
  // What the main pass and the elimination left of each cell.
  const Fspan<CellResponse> responses = w.RESPONSES.of(w.CPT, w.CPT.CURRENT);

  Pass p{w, comp, cur, L, R, m, c1, three, tee};
  if (n > 0) {
    const auto junction = [&](int32_t jidx, int32_t row, double& dp, double sign) {
      if (jidx == 0) return true;
      if (row < 1 || row > x.size()) return false;
      dp = sign * x(row);
      return true;
    };
    if (!junction(cur.JIDXL(), cur.IROWL(), p.dpL, cur.SGNL()) ||
        !junction(cur.JIDXR(), cur.IROWR(), p.dpR, cur.SGNR()) || !junction(cur.JIDXS(), cur.IROWS(), p.dpS, 1.0)) {
      give_up(w, "JUNCTION ROW OUT OF RANGE");
      return;
    }
    // 1. Each cell's pressure change: its own part plus its responses to the junctions.
    for (int32_t i = c1; i <= m; ++i) {
      CPTCELL_T& c = comp.CELLS(i);
      const CellResponse& r = responses(i);
      const double dp = c.DP - p.dpL * r.left + p.dpR * r.right + p.dpS * r.side;
      if (!finite(dp)) {
        give_up(w, "PRESSURE CHANGE NOT FINITE", i, 0, dp);
        return;
      }
      c.DP = dp;
    }
  }

  // A side on a BREAK: the side face sees the BREAK's pressure change against the
  // junction cell's, as a main end face on a BREAK does.
  if (tee && cur.KENDS() == 2 && cur.JIDXS() == 0) {
    const END_STATE S = end_state_column(w.GEN, comp.JCOL3());
    p.dpS = (S(bd_row::P_NEW) - S(bd_row::P_OLD)) - comp.CELLS(cur.JCELLC()).DP;
  }

  const int32_t ienergy = w.OPTIONS.IENERGY;
  const Farr<double, 12>& S = responses(responses.size()).X;  // TEE/SEPAR: side responses
  // 2. The cells, each with the pressure-difference changes across its faces.
  double before_left = 0.0;  // the iterate's pressure of the cell before
  double dr_before = 0.0;    // face_dp of the cell before's right face, this cell's left
  const double side_p = tee ? end_state_column(w.GEN, comp.JCOL3())(bd_row::P_NEW) : 0.0;
  for (int32_t i = c1; i <= m; ++i) {
    CPTCELL_T& c = comp.CELLS(i);
    CPTFACE_T& left = comp.FACES(i);
    CellResponse& response = responses(i);
    // The pressures beside the cell at the iterate: the cell before it has moved already.
    const double left_p = i == c1 ? L(bd_row::P_NEW) : before_left;
    const double right_p = i == m ? R(bd_row::P_NEW) : comp.CELLS(i + 1).P(2);
    before_left = c.P(2);
    const Farr<double, 12>& P = response.X;
    const double dl = i == c1 ? p.face_dp(i) : dr_before;
    const double dr = p.face_dp(i + 1);
    dr_before = dr;
    const double tv0 = c.TV(2), tl0 = c.TL(2);

    // The raw moves first: a limit must not hide a linearisation that is not finite.
    const double dtv = ienergy != 0 ? P(2) - P(8) * dl + P(5) * dr : 0.0;
    const double dtl = ienergy != 0 && !var.one_temperature ? P(3) - P(9) * dl + P(6) * dr : 0.0;
    // The junction cell of a TEE or SEPAR also responds to the side junction's change.
    const bool side_cell = tee && i == cur.JCELLC();
    double a = c.ALP(2) + P(1) - P(7) * dl + P(4) * dr + (side_cell ? p.dpS * S(5) : 0.0);
    double oil = three ? c.PHASE3->OILALP(2) + P(10) - P(12) * dl + P(11) * dr : 0.0;
    const double before = glb.OITNO > 1 ? response.previous_pressure_move : 0.0;
    // The landing's terms, formed only for a move that may land (a fall or rise carried on
    // beyond its floor or doubling): the moves of most cells never ask for them.
    const double dalp = a - c.ALP(2);
    const auto room = [&]() noexcept { return landing_room(response, dalp, -c.DP, c.P(2)); };
    const double around = std::max({left_p, right_p, side_cell ? side_p : 0.0});
    const PressureMove move = var.limited ? pressure_move(c.DP, before, response.previous_pressure_asked, c.P(2),
                                                         glb.DPMAX_FRAC, around, room)
                                          : unlimited_move(c.DP, c.P(2), room);
    const double pn = move.landed ? move.landing : c.P(2) + move.dp;
    if (move.landed || move.held) {
      // The linear solution fills the room with a liquid that expands all the way down its
      // fall; landed above that fall, the liquid expands only to the landing, and the gas,
      // expanding as its pressure falls, fills the rest: that is where the landing was
      // found. Left at their linear values the fractions hold a gas that has not expanded:
      // at the landing's pressure its mass is a sliver of what the cell had, and the next
      // linearisation, rebuilding it, asks the pressure back up with a gas holdup that
      // then holds far more gas than there is. A rise landed below its ask, or held
      // there, compresses the liquid less than the linear solution did: the liquid takes
      // back the room the linear solution gave the gas. Left at the linear fraction, a
      // liquid cell refilled from near vacuum kept the room its liquid had not yet given as
      // gas at the iterate's density, and the next linearisation asked a rise of a trace.
      const double above = move.dp - c.DP;  // the landing above the linear change [Pa]
      a += (response.liquid_growth.oil + response.liquid_growth.water) * above;
      if (three) oil -= response.liquid_growth.oil * above;
      // A landed rise holds its gas at the landing: its volume at the iterate's density,
      // compressed as an ideal gas's. From the liquid the trace of a liquid cell is the
      // difference of two near-equal rooms, and falls below nothing where it is a
      // millionth of the room the linear solution gave it.
      if (move.landed && move.dp > 0.0) {
        const double gas_fraction = room().gas_fraction;
        if (gas_fraction > 0.0) a = gas_fraction * c.P(2) / pn;
      }
    }
    double tv = tv0, tl = tl0;
    // The side junction's response is part of the same linear move: a limit taken on the
    // main-line part alone lets the side part through whole, and where the two nearly
    // cancel (gas entering through the side into a cell that held a trace of it) the cell
    // is moved by thousands of kelvin although its whole linear move is some tens.
    double side_tv = 0.0, side_tl = 0.0;
    if (side_cell) {
      if (three) oil += p.dpS * S(6);
      if (ienergy != 0) side_tv = p.dpS * (three ? S(7) : S(6));
      if (ienergy != 0 && !var.one_temperature) side_tl = p.dpS * S(7);
    }
    if (ienergy != 0) {
      if (var.one_temperature) {
        tv += dtv + side_tv;
        tl = tv;
      } else {
        tv += limited_move(dtv + side_tv, glb.DTVMAX_FRAC * tv0);
        // One energy equation: the liquid takes the gas temperature, except in a TEE or
        // SEPAR cell away from the side junction, which keeps its own.
        tl = ienergy == 1 && (!tee || side_cell) ? tv
                                                  : tl + limited_move(dtl + side_tl, glb.DTLMAX_FRAC * tl0);
      }
    }
    if (!finite(c.DP) || !(finite(pn) && pn > 0.0)) {
      give_up(w, "NEW PRESSURE NOT POSITIVE AND FINITE", i, 0, pn);
      return;
    }
    if (!finite(a) || !finite(oil) || !finite(dtv) || !finite(dtl) || !finite(tv) || !finite(tl)) {
      give_up(w, "NEW STATE NOT FINITE", i, 0, a);
      return;
    }
    // The interphase transfer the cell's block was solved with, at the state reached: the
    // update books the step's transfer from GAM, and with the transfer of the iterate it
    // started from the masses it forms would part from the state by the transfer's move,
    // which the outer iteration, once converged, no longer sees (a loose criterion accepts
    // one iteration whose pressure change moved a split held near a dew point).
    const double gam = response.transfer.at(pn - c.P(2), a - c.ALP(2), three ? oil - c.PHASE3->OILALP(2) : 0.0,
                                             tv - tv0, tl - tl0, dr, dl, side_cell ? p.dpS : 0.0);
    if (!finite(gam)) {
      give_up(w, "NEW TRANSFER NOT FINITE", i, 0, gam);
      return;
    }

    // Fraction snaps and normalisation.
    const bool krev = set(left, fflag::KREV);
    double alpn = a;
    CellResponse::SnappedTrace snapped{};
    if (krev) {
      alpn = a > 0.5 ? 1.0 : 0.0;
      if (three && alpn == 1.0 && ienergy != 0) tl = std::max(LIQUID_T_FLOOR, tv);
    } else if (!var.normalises) {
      // The trace a snap takes from the fraction stays in the cell's transported mass.
      if (alpn >= SNAP_FULL) {
        snapped.liquid = std::max(1.0 - alpn, 0.0);
        alpn = 1.0;
      }
      if (alpn <= SNAP_EMPTY) {
        snapped.gas = std::max(alpn, 0.0);
        alpn = 0.0;
      }
    } else {
      components::NORMALISE_FRACTIONS(alpn, oil, c.PHASE3->ALPW);
    }

    response.snapped = snapped;
    response.previous_pressure_move = pn - c.P(2);
    response.previous_pressure_asked = c.P(2) + c.DP;
    c.GAM = gam;
    c.P(2) = pn;
    c.ALP(2) = alpn;
    c.TV(2) = tv;
    c.TL(2) = tl;
    if (three) {
      c.PHASE3->OILALP(2) = oil;
      if (ienergy != 0) c.PHASE3->TWAT(2) = tv;
    }

    // Clamp bookkeeping, with the absence markers of three-phase cells first.
    const bool bounded = three ? (alpn >= 1.0 || alpn <= 0.0 || oil >= 1.0 || oil <= 0.0)
                               : (alpn == 0.0 || alpn == 1.0);
    if (bounded) {
      if (three) {
        if (alpn >= 1.0) c.UL(2) = c.PHASE3->UWAT(2) = ABSENT;
        if (alpn <= 0.0) c.UV(2) = ABSENT;
        if (oil >= 1.0) c.UV(2) = c.PHASE3->UWAT(2) = ABSENT;
        if (oil <= 0.0) c.UL(2) = ABSENT;
      }
      int32_t& iclamp = flag(left, fflag::ICLAMP);
      if (!krev && iclamp == 0 && (a <= -CLAMP_REPORT || a >= 1.0 + CLAMP_REPORT)) {
        iclamp = 1;
        w.ALP_CLAMP_FLAG = -1;
        w.AT_CLAMP.first(a, w.CPT.CURRENT, i, 0, 1);
      }
    }

    // Convergence measures: the full pressure change against the new pressure.
    const double r = std::fabs(c.DP / pn);
    w.DPREL_COMP = max_nan(w.DPREL_COMP, r);
    glb.DPREL_ITER = max_nan(glb.DPREL_ITER, r);
    w.AT_DPREL.offer(r, w.CPT.CURRENT, i);
    const double moved_v = tv - tv0, moved_l = tl - tl0;
    if (alpn > GAS_PRESENT) {
      w.DTV_RISE = max_nan(w.DTV_RISE, moved_v);
      w.DTV_FALL = min_nan(w.DTV_FALL, moved_v);
      w.AT_DTV.offer(std::fabs(moved_v), w.CPT.CURRENT, i);
    }
    if (three ? oil > OIL_PRESENT_3PH : alpn < LIQUID_PRESENT_2PH) {
      w.DTL_RISE = max_nan(w.DTL_RISE, moved_l);
      w.DTL_FALL = min_nan(w.DTL_FALL, moved_l);
      w.AT_DTL.offer(std::fabs(moved_l), w.CPT.CURRENT, i);
    }

    // The cell's left face, unless the neighbour owns that junction face.
    double dpf = 0.0;
    if (p.moves_by(i, [dl]() noexcept { return dl; }, dpf) && !p.move_face(left, dpf)) {
      give_up(w, "NEW VELOCITY NOT FINITE", 0, i);
      return;
    }
  }

  // 3. The right end face and the side face of a TEE or SEPAR.
  const int32_t side_face = tee && comp.NCELL + 1 != m + 1 ? comp.NCELL + 1 : 0;
  for (const int32_t j : {m + 1, side_face}) {
    double dpf = 0.0;
    if (j != 0 && p.moves(j, dpf) && !p.move_face(comp.FACES(j), dpf)) {
      give_up(w, "NEW VELOCITY NOT FINITE", 0, j);
      return;
    }
  }

  // 4. Reversal bookkeeping and donor selectors.
  for (int32_t j = c1; j <= last_face; ++j) {
    CPTFACE_T& f = comp.FACES(j);
    const double vl0 = f.VL(2), vv0 = f.VV(2), vw0 = three ? f.PHASE3->VW(2) : 0.0;
    // The velocity of a phase this iteration started from, asked for only where the phase
    // turned.
    const auto before_of = [&](Phase phase) noexcept {
      double dpf = 0.0;
      const bool moved = p.moves(j, dpf);
      const double vl_before = moved ? vl0 + f.DVLDP * dpf : vl0;
      if (phase == Phase::LIQUID) return vl_before;
      if (phase == Phase::GAS) return moved ? vv0 + f.DVVDP * dpf : vv0;
      return !three || !moved ? vw0 : f.PHASE3->IWFLG == 1 ? vl_before : vw0 + f.PHASE3->DVWDP * dpf;
    };
    bool stays[3] = {false, false, false};  // by Phase
    if (f.FA >= FA_MIN) {
      const auto floor = [](double& v) {
        if (std::fabs(v) < VELOCITY_FLOOR) v = v < 0.0 ? -VELOCITY_FLOOR : VELOCITY_FLOOR;
      };
      floor(f.VV(2));
      floor(f.VL(2));
      if (three) floor(f.PHASE3->VW(2));

      struct Judged {
        Phase phase;
        double v;
        int32_t iup;
        bool significant;
      };
      const Judged judged[3] = {
          {Phase::LIQUID, f.VL(2), f.IUPL(2), set(f, fflag::LFLOW)},
          {Phase::GAS, f.VV(2), f.IUPV(2), set(f, fflag::VFLOW)},
          {Phase::WATER, three ? f.PHASE3->VW(2) : 0.0, three ? f.PHASE3->IUPW(2) : 0,
           three && f.PHASE3->WFP_NEW() != 0.0},  // WFP_NEW: WFLOW
      };
      const int32_t phases = var.judges_water ? 3 : 2;
      bool reported = false;
      for (int32_t k = 0; k < phases; ++k) {
        const Judged& q = judged[k];
        if ((q.v < 0.0) == (q.iup == 1)) continue;  // the phase keeps its direction
        double a = 0.0, o = 0.0;
        bool interior = true;
        const double fr = p.donor(j, q.v, a, o, interior) ? fraction(q.phase, a, o, three, interior) : 0.0;
        if (!q.significant || !(std::fabs(q.v * fr) >= REVERSAL_FLUX)) continue;
        stays[static_cast<int32_t>(q.phase)] = donor_stays(before_of(q.phase), q.v, q.iup);
        if (reported) continue;  // one report per face: the first phase judged that turned
        reported = true;
        // Any significant reversal of the sweep holds the iteration, not only the last
        // face's verdict.
        w.REVERSAL_FLAG = -1;
        const int32_t phase = q.phase == Phase::GAS ? 1 : q.phase == Phase::LIQUID ? 2 : 3;
        w.AT_REVERSAL.first(q.v, w.CPT.CURRENT, 0, j, phase);
        if (var.abort_from != 0 && glb.OITNO >= var.abort_from) {
          w.ITER_ABORT_FLAG = -1;
          attempt::note("FINAL PASS", "PHASE VELOCITY STILL REVERSING", comp.CTYPE.view(), comp.NUMCMP, 0, j,
                        PHASE_NAMES[phase - 1], q.v);
        }
      }
    }
    // Each face's donor follows its own latest velocity, unless it stays (donor_stays).
    if (!stays[static_cast<int32_t>(Phase::LIQUID)]) f.IUPL(2) = vl0 < 0.0 ? 1 : 0;
    if (!stays[static_cast<int32_t>(Phase::GAS)]) f.IUPV(2) = vv0 < 0.0 ? 1 : 0;
    if (three && !stays[static_cast<int32_t>(Phase::WATER)]) f.PHASE3->IUPW(2) = vw0 < 0.0 ? 1 : 0;
  }

  // 5. The phase properties at the new level.
  if (w.HOST_FLASH_ADDRESS != 0) {
    interface::HOST_FLASH_CALL(w.HOST_FLASH_ADDRESS, 0, c1, m, comp.CELLS, 2, nullptr, 0);
    return;
  }
  props.PROPS_CELLS(c1, m, glb, w.TAB, comp.CELLS, 2, w.CPT.CURRENT, comp.CTYPE.view(), comp.NUMCMP);
}

}  // namespace

void FINAL_PASS(OUTER_WORK& w, END_STATE L, END_STATE R, const Fvec<double>& x, int32_t n, int32_t m, int32_t nphase,
                components::CellProperties& props) {
  if (nphase == 3)
    final_pass<true>(w, L, R, x, n, m, props);
  else
    final_pass<false>(w, L, R, x, n, m, props);
}

}  // namespace vtd::solver
