#include "solver/main_pass2.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "attempt_report.h"
#include "base/messages.h"
#include "prep/closure/common.h"
#include "solver/block_solvers.h"
#include "solver/comp_transfer.h"
#include "solver/donor_rule.h"
#include "solver/elimination.h"
#include "solver/junction_donor.h"
#include "solver/transfer_piece.h"

namespace vtd::solver {

namespace {

using interface::SEVERITY_WARNING;
using interface::WRITE_MESSAGE;

/// Old macroscopic density below which a phase counts as absent for the outflow weight.
constexpr double SMALL_MACRO_DENSITY = 1.0e-6;
/// Effective outflow volume below which a ratio of the outflow weight is not formed.
constexpr double SMALL_OUTFLOW = 1.0e-12;
/// Void fraction (or liquid fraction) below which a cell holds one phase only.
constexpr double SINGLE_PHASE = 1.0e-7;
/// The smallest fraction of a phase a cell's state resolves: gas coming into a liquid-filled
/// cell appears in it when it fills at least this much of the cell, and less than this is a
/// trace the cell may hold beside a fraction of nothing (as the update holds a cell's state
/// to its masses within this volume).
constexpr double RESOLVED_FRACTION = 1.0e-6;
/// Predicted mass below which the homogeneous form may be taken [kg].
constexpr double SMALL_PREDICTED_MASS = 0.0001;
/// Level liquid velocity at or below which the liquid counts as at rest [m/s].
constexpr double LIQUID_AT_REST = 1.0e-10;

/// What the donor terms see of the fluid on one side of a face.
struct Donor {
  double alp = 0.0;   ///< void fraction
  double arv = 0.0;   ///< gas macroscopic density
  double arl = 0.0;   ///< liquid macroscopic density
  double arev = 0.0;  ///< gas macroscopic energy density
  double arel = 0.0;  ///< liquid macroscopic energy density
  double vol = 0.0;   ///< volume
};

/// A cell's old words: donor densities always come from the start of the step.
Donor cell_donor(const CPTCELL_T& c) noexcept { return {c.ALP(1), c.ARV(1), c.ARL(1), c.AREV(1), c.AREL(1), c.VOL}; }
Donor left_donor(const END_STATE& e) noexcept {
  return {e(bd_row::ALP_OLD), e(bd_row::ARV_NEW), e(bd_row::ARL_NEW), e(bd_row::AREV_NEW), e(bd_row::AREL_NEW),
          e(bd_row::VOL)};
}
Donor right_donor(const END_STATE& e) noexcept {
  return {e(bd_row::ALP_OLD), e(bd_row::ARV_OLD), e(bd_row::ARL_NEW), e(bd_row::AREV_NEW), e(bd_row::AREL_NEW),
          e(bd_row::VOL)};
}
/// What a BREAK beyond the right end lets in (its own fluid, not the neighbour's state its
/// record shows while the flow leaves into it).
Donor break_inflow_donor(const END_STATE& e) noexcept {
  return {e(bd_row::INFLOW_ALP), e(bd_row::INFLOW_ARV), e(bd_row::INFLOW_ARL), e(bd_row::INFLOW_AREV),
          e(bd_row::INFLOW_AREL), e(bd_row::VOL)};
}
Donor side_donor(const END_STATE& e) noexcept {
  return {e(bd_row::ALP_OLD), e(bd_row::ARV_OLD), e(bd_row::ARL_OLD), e(bd_row::AREV_OLD), e(bd_row::AREL_OLD), 0.0};
}

/// The donor terms of one face between fluid A on its left and B on its right.
struct FaceTerms {
  double a = 0.0;             ///< DELT x FA
  double sg = 0.0, sl = 0.0;  ///< 1 when the gas (liquid) donor is on the left, else 0
  double rag = 0.0, ral = 0.0;  ///< donor macroscopic densities
  double alg = 0.0, all = 0.0;  ///< donor gas fraction and donor liquid fraction
  double reg = 0.0, rel = 0.0;  ///< donor energy densities
  double vg = 0.0, vl = 0.0;    ///< new velocities
  double vgs = 0.0, vls = 0.0;  ///< velocities of the chosen level
  double mg = 0.0, ml = 0.0;    ///< mass fluxes (new velocities)
  double mgs = 0.0, mls = 0.0;  ///< mass fluxes (level velocities)
  double qg = 0.0, ql = 0.0;    ///< volume fluxes
  double eg = 0.0, el = 0.0;    ///< energy fluxes
  double dg = 0.0, dl = 0.0;    ///< DVVDP, DVLDP
};

/// Fills every word of t (the pass keeps two of these and lets them take turns as the
/// cell's left and right face, so nothing is copied from one cell to the next).
void face_terms(FaceTerms& t, const CPTFACE_T& f, const Donor& A, const Donor& B, double delt,
                int32_t level) noexcept {
  t.a = delt * f.FA;
  t.sg = f.IUPV(2) == 0 ? 1.0 : 0.0;
  t.sl = f.IUPL(2) == 0 ? 1.0 : 0.0;
  const Donor& g = t.sg != 0.0 ? A : B;
  const Donor& l = t.sl != 0.0 ? A : B;
  t.rag = g.arv;
  t.alg = g.alp;
  t.reg = g.arev;
  t.ral = l.arl;
  t.all = 1.0 - l.alp;
  t.rel = l.arel;
  t.vg = f.VV(2);
  t.vl = f.VL(2);
  t.vgs = f.VV(level);
  t.vls = f.VL(level);
  t.mg = t.a * t.rag * t.vg;
  t.ml = t.a * t.ral * t.vl;
  t.mgs = t.a * t.rag * t.vgs;
  t.mls = t.a * t.ral * t.vls;
  t.qg = t.a * t.alg * t.vg;
  t.ql = t.a * t.all * t.vl;
  t.eg = t.a * t.reg * t.vg;
  t.el = t.a * t.rel * t.vl;
  t.dg = f.DVVDP;
  t.dl = f.DVLDP;
}

/// The side branch of a TEE/SEPAR's junction cell (all 0 without one).
struct SideTerms {
  bool present = false;
  double gs = 0.0, ls = 0.0;    ///< mass inflows (new velocities)
  double gss = 0.0, lss = 0.0;  ///< mass inflows (level velocities)
  double esg = 0.0, esl = 0.0;  ///< energy inflows
  double vsg = 0.0, vsl = 0.0;  ///< volume outflows
  double qg = 0.0, ql = 0.0;    ///< outflow volumes of the cell at the side
  double mass_g = 0.0, mass_l = 0.0;      ///< side column of the mass rows
  double energy_g = 0.0, energy_l = 0.0;  ///< gas and liquid parts of the energy rows' side entries
  double vls = 0.0;             ///< level liquid velocity of the side face
};

/// What a cell without a side branch reads of one.
constexpr SideTerms NO_SIDE{};

SideTerms side_terms(const CPTFACE_T& f, const Donor& cell, const Donor& side, double delt, int32_t level,
                     double pn) noexcept {
  FaceTerms t;
  face_terms(t, f, cell, side, delt, level);
  SideTerms s;
  s.present = true;
  s.gs = -t.mg;
  s.ls = -t.ml;
  s.gss = -t.mgs;
  s.lss = -t.mls;
  s.esg = -t.a * (t.reg + pn * t.alg) * t.vg;
  s.esl = -t.a * (t.rel + pn * t.all) * t.vl;
  if (t.reg != 0.0 || t.rel != 0.0) {
    s.vsg = t.a * t.alg * t.vg;
    s.vsl = t.a * t.all * t.vl;
  }
  s.qg = t.sg != 0.0 ? t.a * t.vgs : 0.0;
  s.ql = t.sl != 0.0 ? t.a * t.vls : 0.0;
  s.mass_g = t.a * t.rag * t.dg;
  s.mass_l = t.a * t.ral * t.dl;
  s.energy_g = t.a * (t.reg + pn * t.alg) * t.dg;
  s.energy_l = t.a * (t.rel + pn * t.all) * t.dl;
  s.vls = t.vls;
  return s;
}

/// Faces 1..v (gas) and 1..l (liquid) whose flow flags are already clear in this pass.
struct ClearedFlags {
  int32_t v = 0, l = 0;
};

/// Flow significance of face f between cell c (index i) and its neighbour nb: both flags
/// are set, and a phase whose centred flux through the face is below a thousandth of the
/// smaller of the two masses clears its flag on every face from 1 to f. The pass visits
/// faces in increasing order and sets only the face it visits, so the faces up to the
/// last clearing stay clear and each clearing starts after them.
void flow_flags(CPTEL_T& comp, int32_t f, const Donor& c, const Donor& nb, const FaceTerms& t,
                ClearedFlags& cleared) noexcept {
  CPTFACE_T& face = comp.FACES(f);
  flag(face, fflag::LFLOW) = 1;
  flag(face, fflag::VFLOW) = 1;
  const double mg = std::min(c.arv * c.vol, nb.arv * nb.vol);
  const double ml = std::min(c.arl * c.vol, nb.arl * nb.vol);
  const double fg = t.a * t.vg * 0.5 * (nb.arv + c.arv);
  const double fl = t.a * t.vl * 0.5 * (nb.arl + c.arl);
  if (0.001 * mg >= std::fabs(fg)) {
    for (int32_t k = std::min(cleared.v, f - 1) + 1; k <= f; ++k) flag(comp.FACES(k), fflag::VFLOW) = 0;
    cleared.v = f;
  }
  if (0.001 * ml >= std::fabs(fl)) {
    for (int32_t k = std::min(cleared.l, f - 1) + 1; k <= f; ++k) flag(comp.FACES(k), fflag::LFLOW) = 0;
    cleared.l = f;
  }
}

/// An end on a FILL (0) or a BREAK (2): no junction variable, the boundary's record beyond.
bool boundary_end(int32_t flag) noexcept { return flag == 0 || flag == 2; }

/// A donor selector that changed in the step (its two level words differ).
bool switched(const Lev2<int32_t>& s) noexcept { return s(1) != s(2); }

double sgn(double v) noexcept { return v >= 0.0 ? 1.0 : -1.0; }

/// One row of a cell block: four entries (dP, da, third, fourth change) and the four
/// right-hand sides (residual, face i+1, face i, side face).
struct Row {
  double e[4] = {0.0, 0.0, 0.0, 0.0};
  double b[4] = {0.0, 0.0, 0.0, 0.0};
};

Row operator+(const Row& x, const Row& y) noexcept {
  Row r;
  for (int k = 0; k < 4; ++k) {
    r.e[k] = x.e[k] + y.e[k];
    r.b[k] = x.b[k] + y.b[k];
  }
  return r;
}

/// The rows of a block beyond its order.
constexpr Row NO_ROW{};

/// The block and its right-hand sides from its four rows.
void set_up_block(const Row* const (&rows)[4], Block4& A, Rhs4& B) noexcept {
  for (int32_t r = 1; r <= 4; ++r) {
    const Row& x = *rows[r - 1];
    A(r, 1) = x.e[0], A(r, 2) = x.e[1], A(r, 3) = x.e[2], A(r, 4) = x.e[3];
    B(r, 1) = x.b[0], B(r, 2) = x.b[1], B(r, 3) = x.b[2], B(r, 4) = x.b[3];
  }
}

/// A row with a single entry v in column col (1-based) and residual res.
Row unit_row(int32_t col, double v, double res) noexcept {
  Row r;
  r.e[col - 1] = v;
  r.b[0] = res;
  return r;
}

/// The row that makes one phase's temperature follow the other's: the gas's (column 3)
/// when gas_follows, else the liquid's (column 4).
Row follow_temperature(bool gas_follows, double tvn, double tln) noexcept {
  return gas_follows ? unit_row(3, -1.0, tvn - tln) : unit_row(4, -1.0, tln - tvn);
}

/// The attempt cannot go on: one warning naming the component and the cell.
void give_up(OUTER_WORK& w, int32_t cell, const char* what) {
  w.ITER_ABORT_FLAG = -1;
  const CPTEL_T& comp = w.current();
  attempt::note("MAIN PASS", what, comp.CTYPE.view(), comp.NUMCMP, cell, 0, "",
                std::numeric_limits<double>::quiet_NaN());
  const std::string text =
      std::string("*MAIN_PASS_2PH* ") + what + " IN CELL" + interface::detail::format_int(cell, 5);
  WRITE_MESSAGE(SEVERITY_WARNING, text, static_cast<int32_t>((text.size() + 9) / 10), w.GLB, comp.CTYPE.view(),
                comp.NUMCMP);
}

bool finite(double x) noexcept { return std::isfinite(x); }

/// Solves the order-2 block by Cramer's rule for columns 1..ncols; false at a zero or
/// non-finite determinant or a non-finite response.
bool cramer(const Block4& A, Rhs4& B, int32_t ncols) noexcept {
  const double det = A(1, 1) * A(2, 2) - A(1, 2) * A(2, 1);
  if (det == 0.0 || !finite(det)) return false;
  for (int32_t c = 1; c <= ncols; ++c) {
    const double b1 = B(1, c), b2 = B(2, c);
    const double x1 = (A(2, 2) * b1 - A(1, 2) * b2) / det;
    const double x2 = (A(1, 1) * b2 - A(2, 1) * b1) / det;
    if (!finite(x1) || !finite(x2)) return false;
    B(1, c) = x1;
    B(2, c) = x2;
  }
  return true;
}

/// Sets up the block of order order from its rows and solves it for ncols right-hand
/// sides; false when it is singular. The rows stay as they are: a block the unpivoted
/// routines cannot take is set up from them again for the pivoting solve, rather than
/// copied ahead of every cell's solve.
bool solve_rows(const Row* const (&rows)[4], int32_t order, int32_t ncols, Block4& A, Rhs4& B) noexcept {
  set_up_block(rows, A, B);
  if (order == 2) return cramer(A, B, ncols);
  if (solve_block_unpivoted(order, A, B, ncols)) return true;
  set_up_block(rows, A, B);
  return solve_block(order, A, B, ncols);
}

/// What a cell's mass row r leaves its phase once the block is solved (its own part, the
/// solution in B's first column), per unit of the phase's effective volume v: the mass the
/// phase holds beyond its fraction times its density. Where the fraction is one of the
/// unknowns the row takes the phase's mass and this is nothing; where the homogeneous form
/// holds the fraction (a liquid cell with a trace of gas, or the reverse) the trace's row is
/// folded into the mixture's and the trace stays in the transported mass, not in the
/// fraction: with the fraction held at nothing, its density times its fraction says the
/// cell lets no gas go, while the update carries the trace out with the face's velocity.
double left_beyond_fraction(const Row& r, const Rhs4& B, int32_t order, double v) noexcept {
  double left = r.b[0];
  for (int32_t k = 0; k < order; ++k) left -= r.e[k] * B(k + 1, 1);
  return left / v;
}

/// What a donor holds beyond its fraction times its density [kg/m3]: what its rows leave
/// (held) and the trace the final pass's snap took from its fraction (snapped) at the
/// iterate's densities. The update lets go the donor's transported mass, which keeps the
/// snapped trace: a gas trace snapped from a liquid cell compressed to kilopascals is a
/// nothing beside the cell, and hundreds of times the gas of a cavity at nanopascals
/// beside it, which took it in without its rows seeing it.
CellResponse::HeldBeyond beyond_fraction(const CellResponse::HeldBeyond& held,
                                         const CellResponse::SnappedTrace& snapped, const CPTCELL_T& c) noexcept {
  return {held.gas + snapped.gas * c.ROV(2), held.liquid + snapped.liquid * c.ROL(2)};
}

/// The component's words fit what the pass indexes.
bool fits(const CPTEL_T& comp, CURCOMP_T& cur, int32_t m) noexcept {
  if (cur.ICELL1() < 1 || m < cur.ICELL1() || m > comp.CELLS.size() || m + 1 > comp.FACES.size()) return false;
  const int32_t side = cur.JCELLC();
  if (side != 0) {
    if (side < cur.ICELL1() || side > m || side + 1 > comp.CELLS.size()) return false;
    if (cur.JFSIDE() < 1 || cur.JFSIDE() > comp.FACES.size()) return false;
  }
  for (int32_t i = cur.ICELL1(); i <= std::min(m + 1, comp.CELLS.size()); ++i)
    if (comp.CELLS(i).PROP.size() < 12) return false;
  return true;
}

}  // namespace

double dissipation_profile(double x, double y) noexcept {
  if (std::fabs(y - x) >= 1.0e-6) return std::fabs((y * y * y * y - sgn(x) * sgn(y) * x * x * x * x) / (y - x));
  return std::fabs(x * x * y) + std::fabs(y * y * x) + std::fabs(x * x * x) + std::fabs(y * y * y);
}

double dissipation_wall_factor(double f1, double v1, double f2, double v2) noexcept {
  const double a = f1 >= prep::closure::BLOCKED_FRICTION ? 0.0 : f1;
  const double b = f2 >= prep::closure::BLOCKED_FRICTION ? 0.0 : f2;
  const double q1 = v1 * v1, q2 = v2 * v2;
  return q1 + q2 > 0.0 ? (a * q1 + b * q2) / (q1 + q2) : 0.5 * (a + b);
}

double equilibrium_mixture(double mv, double ml, double x) noexcept {
  // The tables hold a single-phase split at XL_MIN or XL_MAX, never at 0 or 1: a cell full
  // of liquid that followed a split at XL_MAX holds the whole fluid as one phase, and all
  // of it takes part as the pressure falls below its bubble point. Taken as a two-phase
  // split, a cell with no gas at all had no mixture to shift, and a liquid column pulled
  // apart was driven to no pressure instead of opening a cavity of its own gas.
  if (!(x > XL_MIN && x < XL_MAX)) return mv + ml;
  return std::min(mv / (1.0 - x), ml / x);
}

double gas_share(double gas_room, double liquid_room) noexcept {
  // The liquid that the transfer takes as the pressure falls gives back room the gas has
  // taken: all of the room that bends is the gas's.
  const double liquid = std::max(liquid_room, 0.0), total = gas_room + liquid;
  if (!(gas_room > 0.0) || !(total > 0.0) || !std::isfinite(total)) return 0.0;
  return gas_room / total;
}

CellResponse::StorageRoom storage_room(double gas_room, double liquid_room, double gas_per_fraction) noexcept {
  const auto positive = [](double v) noexcept { return std::isfinite(v) && v > 0.0 ? v : 0.0; };
  const double total = positive(gas_room) + positive(liquid_room);
  return {std::isfinite(total) ? total : 0.0, positive(gas_per_fraction)};
}

double liquid_growth(double per_p, double per_fraction) noexcept {
  const double g = per_p / per_fraction;
  return std::isfinite(g) ? g : 0.0;
}

MixtureSlope equilibrium_mixture_slope(double mv, double ml, double x) noexcept {
  if (!(x > XL_MIN && x < XL_MAX)) return {1.0, 1.0};
  if (mv / (1.0 - x) <= ml / x) return {1.0 / (1.0 - x), 0.0};
  return {0.0, 1.0 / x};
}

LiquidBoil gas_free_liquid_boil(double mv_start, double ml, double x, double dxldp, double fall, double k) noexcept {
  // At the step's start pressure the liquid stands at its bubble point: it boils once the
  // pressure has fallen below it, and the block takes the boil's slope on the side of the
  // start where the iterate stands. At the start itself (the first outer iteration, before
  // the pressure has moved either way) it takes none: there the boil's line bends, and its
  // slope belongs to a fall alone. Taken for a rise, it tells the block that the rise
  // condenses gas the cell does not have, so the cell yields to a push like a gas pocket;
  // beside a neighbour hammered from an inlet, the elimination lets that neighbour take the
  // whole push and the first iterate runs far from the solution (the trace of gas between
  // them driven to hundreds of m/s). A cell that does fall boils from the next iteration on,
  // and on its straight line below the start that iteration lands on its solution.
  if (!(x > XL_MIN && x < XL_MAX) || !(dxldp > 0.0) || !(fall > 0.0) || !(k > 0.0) || !std::isfinite(k) ||
      mv_start > 0.0 || !(ml > 0.0))
    return {};
  const double per_mass = k * dxldp * fall;
  return {per_mass * ml, -k * ml * dxldp, 0.0, per_mass};
}

ConvectiveTransfer convective_transfer(double xl, const TransferInflow (&in)[3]) noexcept {
  ConvectiveTransfer t;
  for (int k = 0; k < 3; ++k) {
    const TransferInflow& s = in[k];
    if (!(s.mass > 0.0)) continue;
    t.g += s.mass * (s.xl - xl);
    t.inflow += s.mass;
    t.dg_df[k] = s.mass * s.dxldp;
    t.dg_dflow[k] = s.per_face * (s.xl - xl);
  }
  return t;
}

namespace {

/// The component's words fit what the pass indexes, and the elimination scratch and the
/// response slots are there; otherwise the attempt gives up.
bool ready_for_pass(OUTER_WORK& w, int32_t m) {
  if (!fits(w.current(), w.CURCOMP, m)) {
    give_up(w, m, "COMPONENT WORDS OUT OF RANGE");
    return false;
  }
  // The elimination scratch: once per call, for the longest main line of the network.
  if (w.ELIMINATION.coef.cols() < m) {
    int32_t longest = m;
    for (int32_t k = 1; k <= w.CPT.CPTEL.size(); ++k) longest = std::max(longest, w.CPT.CPTEL(k).CELLS.size());
    if (w.ELIMINATION.size_for(longest) != 0) {
      give_up(w, m, "NO MEMORY FOR THE ELIMINATION");
      return false;
    }
  }
  if (!w.RESPONSES.sized_for(w.CPT) && w.RESPONSES.size_for(w.CPT) != 0) {
    give_up(w, m, "NO MEMORY FOR THE CELL RESPONSES");
    return false;
  }
  return true;
}

/// What the pass holds fixed through a component: its words, the options and the step.
struct PassContext {
  CPTEL_T& comp;
  CURCOMP_T& cur;
  const GLB_T& glb;
  const HOST_OPTIONS_T& opt;
  const END_STATE& L;  ///< the end states beyond the left and right end and the side
  const END_STATE& R;
  const END_STATE& S;
  int32_t J = 0, m = 0;  ///< the first and last main-line cell
  int32_t ienergy = 0, order = 0, pc = 0;
  int32_t level = 0;  ///< the level velocities' word
  bool dissipation = false;
  double delt = 0.0;
  BreakEnds breaks{};  ///< the ends on a BREAK, whose faces respond to the cell's own change
};

/// A phase that was absent appears, when a donor selector turned in the step, from what
/// flowed in of it.
void phase_appearance(const PassContext& ctx, CPTCELL_T& c, int32_t i, bool has_side_cell, const FaceTerms& fi,
                      const FaceTerms& fo, const SideTerms& st) noexcept {
  CPTEL_T& comp = ctx.comp;
  CURCOMP_T& cur = ctx.cur;
  CPTFACE_T& face_i = comp.FACES(i);
  int32_t& iappr = flag(face_i, fflag::IAPPR);
  const double l_in = fi.ml - fo.ml + st.ls;
  const double g_in = fi.mg - fo.mg + st.gs;
  auto turned = [&](Lev2<int32_t> CPTFACE_T::*sel) {
    return switched(face_i.*sel) || switched(comp.FACES(i + 1).*sel) ||
           (has_side_cell && switched(comp.FACES(cur.JFSIDE()).*sel));
  };
  if (c.ALP(2) >= 1.0 && l_in > 0.0 && iappr == 0 && turned(&CPTFACE_T::IUPL)) {
    double a = std::max(0.99, 1.0 - l_in / (c.VOL * c.ROL(2)));
    if (a > 0.999999) a = 1.0;
    c.ALP(2) = a;
    iappr = 1;
  } else if (c.ALP(2) <= 0.0 && g_in > 0.0 && iappr == 0 && turned(&CPTFACE_T::IUPV)) {
    // The liquid rule mirrored: a small gas fraction from what flowed in, at most 0.01.
    iappr = 1;
    const double r = g_in / (c.VOL * c.ROV(2));
    c.ALP(2) = r >= RESOLVED_FRACTION ? std::min(r, 0.01) : 0.0;
  }
}

/// What the wall gives each phase in the step: its heat (q) and its heat per kelvin of the
/// phase's temperature (h), both over the step.
struct WallHeat {
  double qwg = 0.0, qwl = 0.0, hg = 0.0, hl = 0.0;
};

WallHeat wall_heat(const CPTCELL_T& c, int32_t nwall, double delt, double alp_old, double tvn, double tln) noexcept {
  double qwg = 0.0, qwl = 0.0, hg = 0.0, hl = 0.0;
  if (nwall != 0) {
    hg = c.HIV(1) * c.WA * delt;
    hl = c.HIL(1) * c.WA * delt;
    if (alp_old >= 1.0e-6)
      qwg = hg * (c.TWO(1) - tvn);
    else
      hg = 0.0;
    qwl = hl * (c.TWO(1) - tln);  // with wall nodes the liquid term has no void test
  } else {
    qwg = c.HIV(1) * c.WA * delt;
    qwl = c.HIL(1) * c.WA * delt;
  }
  return {qwg, qwl, hg, hl};
}

/// The cell's phase-change transfer of the option (liquid to gas, kg in the step) and its
/// responses, linearised about the iterate.
struct PhaseTransfer {
  double g = 0.0;
  double dg_dp = 0.0;                 ///< its response to the cell's pressure through XL
  double dg_dt = 0.0;                 ///< and to the liquid temperature through XL
  double dg_da = 0.0;                 ///< to the gas holdup and
  double dg_dtv = 0.0;                ///< the gas temperature, through the mixture it moves
  double dg_df[3] = {0.0, 0.0, 0.0};  ///< and to the changes across face i+1, face i, side face
  /// dg_dp beyond the bubble (dew) point, where a split held at a limit leaves it
  double past_point_slope = 0.0;
  /// The transfer's line of the pressure where it is free, before the bounds hold it
  /// (bounded_line false: a split at a single-phase limit); its bounds are always set.
  bool bounded_line = false;
  BrokenTransfer broken;
};

// Formed once per cell inside the pass's loop: inlined there, so that the loop does not
// hand over its many terms through a call at every cell.
[[gnu::always_inline]] inline void linearise_transfer(PhaseTransfer& out, const PassContext& ctx, const CPTCELL_T& c,
                                                      int32_t i, const FaceTerms& fi, const FaceTerms& fo,
                                                      const SideTerms& st) noexcept {
  const CPTEL_T& comp = ctx.comp;
  CURCOMP_T& cur = ctx.cur;
  const HOST_OPTIONS_T& opt = ctx.opt;
  const GLB_T& glb = ctx.glb;
  const END_STATE &L = ctx.L, &R = ctx.R, &S = ctx.S;
  const int32_t J = ctx.J, m = ctx.m, pc = ctx.pc;
  const double delt = ctx.delt;
  const double a = c.ALP(2), rv = c.ROV(2), rl = c.ROL(2);
  const Fvec<double>& P = c.PROP;
  out = PhaseTransfer{};
  double &g = out.g, &dg_dp = out.dg_dp, &dg_dt = out.dg_dt, &dg_da = out.dg_da, &dg_dtv = out.dg_dtv;
  double(&dg_df)[3] = out.dg_df;
  double& past_point_slope = out.past_point_slope;
  bool& bounded_line = out.bounded_line;
  BrokenTransfer& broken = out.broken;  // the free line and the bounds
  if (PHASES_EXCHANGE_MASS(pc, false)) {
    const double mv = c.VOL * rv * a;
    const double ml = c.VOL * rl * (1.0 - a);
    const double me = equilibrium_mixture(mv, ml, c.MLO);
    const double t = (c.MLO - c.XL) * opt.RXTRPH * (delt / glb.DELT_PREV) * me;
    const double xl_ahead = i == J ? L(bd_row::XL) : comp.CELLS(i - 1).XL;
    const double xl_behind = i == m ? R(bd_row::XL) : comp.CELLS(i + 1).XL;
    // The donor's split derivative: a boundary's state is given; the end cell beyond a
    // junction is not seen from here, and the fluid crossing the junction at the same
    // pressure moves its split as this cell's does.
    const double dxldp_ahead = i > J ? comp.CELLS(i - 1).DXLDP : cur.JIDXL() != 0 ? c.DXLDP : 0.0;
    const double dxldp_behind = i < m ? comp.CELLS(i + 1).DXLDP : cur.JIDXR() != 0 ? c.DXLDP : 0.0;
    const double dxldp_side = cur.JIDXS() != 0 ? c.DXLDP : 0.0;
    const ConvectiveTransfer ct =
        convective_transfer(c.XL, {{fi.ml + fi.mg, xl_ahead, dxldp_ahead},
                                   {-(fo.ml + fo.mg), xl_behind, dxldp_behind},
                                   {st.present ? st.gs + st.ls : 0.0, S(bd_row::XL), dxldp_side}});
    // MLO is fixed through the step: the relaxation follows XL's response to the pressure.
    const double dt_dxl = -opt.RXTRPH * (delt / glb.DELT_PREV) * me;
    // The relaxation moves a share of the mixture the phases form at the split, and that
    // mixture is the cell's mass at the iterate: where it is set by a trace of gas, the
    // gas made grows with the gas there, and the gas there with the gas made. Left out of
    // the block, that feedback returns in each outer iteration as a transfer the block did
    // not expect, and the iterate creeps towards the solution by a fixed share of the way
    // (the share the feedback makes) instead of closing on it.
    const MixtureSlope ms = equilibrium_mixture_slope(mv, ml, c.MLO);
    const double dt_dme = (c.MLO - c.XL) * opt.RXTRPH * (delt / glb.DELT_PREV);
    const double dt_dp =
        dt_dxl * c.DXLDP + dt_dme * c.VOL * (ms.per_gas * a * P(7) + ms.per_liquid * (1.0 - a) * P(6));
    const bool with_conv = pc == 1 || pc == 3, with_relax = pc == 2 || pc == 3;
    const LiquidBoil eb = with_relax ? gas_free_liquid_boil(c.VOL * c.ARV(1), ml, c.MLO, c.DXLDP, c.P(1) - c.P(2),
                                                          opt.RXTRPH * (delt / glb.DELT_PREV))
                                     : LiquidBoil{};
    if (with_relax) {
      dg_da = dt_dme * c.VOL * (ms.per_gas * rv - ms.per_liquid * rl) + c.VOL * (eb.per_gas * rv - eb.per_liquid * rl);
      dg_dtv = (dt_dme * ms.per_gas + eb.per_gas) * c.VOL * a * P(9);
    }
    g = (with_relax ? t + eb.g : 0.0) + (with_conv ? ct.g : 0.0);
    dg_dp = (with_relax ? dt_dp + eb.dg_dp + c.VOL * (eb.per_gas * a * P(7) + eb.per_liquid * (1.0 - a) * P(6)) : 0.0) +
            (with_conv ? ct.dg_dp(c.DXLDP) : 0.0);
    // The split moves with the liquid's temperature too: a liquid that warms gives up gas.
    // Left out of the block, each outer iteration's temperature change comes back as a
    // transfer the block did not expect, whose latent heat moves the temperature back:
    // the iterate swings about the solution and the pressure crawls after it.
    const double dg_dxl = (with_relax ? dt_dxl : 0.0) - (with_conv ? ct.inflow : 0.0);
    dg_dt = dg_dxl * c.DXLDT + (with_relax ? (dt_dme * ms.per_liquid + eb.per_liquid) * c.VOL * (1.0 - a) * P(8) : 0.0);
    if (with_conv) {  // in the order of the block's face columns: face i+1, face i, side face
      dg_df[0] = ct.dg_df[1];
      dg_df[1] = ct.dg_df[0];
      dg_df[2] = ct.dg_df[2];
    }
    if (c.XL == 0.0) {
      g = 0.1 * ml;
    } else if (c.XL == 1.0) {
      g = -0.1 * mv;
    }
    if (c.XL != 0.0 && c.XL != 1.0 && c.DXLDP != 0.0) {
      bounded_line = true;
      broken.g = g;
      broken.slope = dg_dp;
    }
    if (c.XL == 0.0 || c.XL == 1.0 || g < -0.1 * mv || g > 0.1 * ml) {  // held at a bound
      dg_dp = dg_dt = dg_da = dg_dtv = 0.0;
      for (double& d : dg_df) d = 0.0;
    } else if (c.DXLDP == 0.0 && c.XL_KINK_P > 0.0) {
      past_point_slope = dg_dxl * c.DXLDP_KINK;
    }
    broken.lowest = -0.1 * mv;
    broken.highest = 0.1 * ml;
    g = std::min(std::max(g, broken.lowest), broken.highest);
    if (pc > 1 && opt.MAXVOL < 0.999) {
      const double lo = 2.0 * opt.MAXVOL - 1.0;
      const double wgt = std::min(1.0, std::max(0.0, 1.0 - ((1.0 - a) - lo) / (opt.MAXVOL - lo)));
      g *= wgt;
      dg_dp *= wgt;
      dg_dt *= wgt;
      dg_da *= wgt;
      dg_dtv *= wgt;
      past_point_slope *= wgt;
      broken.g *= wgt;
      broken.slope *= wgt;
      broken.lowest *= wgt;
      broken.highest *= wgt;
      for (double& d : dg_df) d *= wgt;
    }
  }
}

/// The transfer as the block takes it, with the compositional transfer gc.
TransferLine block_transfer_line(double gc, const PhaseTransfer& tr) noexcept {
  TransferLine line;
  line.g = gc + tr.g;
  line.per_p = tr.dg_dp;
  line.per_alp = tr.dg_da;
  line.per_tv = tr.dg_dtv;
  line.per_tl = tr.dg_dt;
  line.per_right = tr.dg_df[0];
  line.per_left = tr.dg_df[1];
  line.per_side = tr.dg_df[2];
  line.lowest = gc + tr.broken.lowest;
  line.highest = gc + tr.broken.highest;
  return line;
}

/// The level transport sums of the cell's phases (with the transfer) and their outflow
/// volumes.
struct LevelFlows {
  double Ng = 0.0, Nl = 0.0, Qg = 0.0, Ql = 0.0;
};

LevelFlows level_flows(const FaceTerms& fi, const FaceTerms& fo, const SideTerms& st, double gt) noexcept {
  LevelFlows n;
  n.Ng = fi.mgs - fo.mgs + st.gss + gt;
  n.Nl = fi.mls - fo.mls + st.lss - gt;
  n.Qg = fo.a * fo.vgs * fo.sg - fi.a * fi.vgs * (1.0 - fi.sg) + st.qg;
  n.Ql = fo.a * fo.vls * fo.sl - fi.a * fi.vls * (1.0 - fi.sl) + st.ql;
  return n;
}

/// The cell's outflow implicitness weight: 1 where it is locked or a BREAK end draws the
/// cell out, otherwise the least weight that keeps the predicted masses in hand.
double outflow_weight(const PassContext& ctx, const CPTCELL_T& c, int32_t i, const LevelFlows& n, double gt,
                      int32_t lock) noexcept {
  const CPTEL_T& comp = ctx.comp;
  CURCOMP_T& cur = ctx.cur;
  const int32_t J = ctx.J, m = ctx.m;
  const double arv = c.ARV(1), arl = c.ARL(1);
  const double Ng = n.Ng, Nl = n.Nl, Qg = n.Qg, Ql = n.Ql;
  const bool break_left = i == J && cur.KENDL() == 2 && comp.FACES(2).VV(2) < 0.0 && comp.FACES(2).VL(2) < 0.0;
  const bool break_right = i == m && cur.KENDR() == 2 && comp.FACES(m).VV(2) > 0.0 && comp.FACES(m).VL(2) > 0.0;
  if (lock != 0 || break_left || break_right) return 1.0;
  if (arv < SMALL_MACRO_DENSITY || arl < SMALL_MACRO_DENSITY) return 0.0;
  const double r_g = Qg > SMALL_OUTFLOW ? (Ng + gt) / (arv * Qg) : 0.0;
  double r_l = 0.0, r_h = 0.0;
  if (!(Ql < SMALL_OUTFLOW)) {
    r_l = (Nl - gt) / (Ql * arl);
    r_h = (0.5 * arl * c.VOL + Nl) / (-0.5 * arl * Ql);
  }
  double t = std::max({r_g, r_l, r_h, 0.0});
  if (ctx.glb.OITNO > 2) t = std::min(t, c.RHS);
  return std::min(1.0, std::max(0.0, t));
}

/// The move of cell i's outflow weight from the one it held when this outer iteration
/// began (the weight its receivers may have formed their rows with) to theta, as a share of
/// each receiver's volume (weight_move_volume, for the phase of larger share). A receiver
/// counts what the cell lets go through their face at the weight it read, the cell's own
/// rows and the update at the new one: until the two agree the cells do not share what
/// crosses the face, and the masses the update forms part from the volumes the step
/// solved. The receivers that read the weight before it is set: the left neighbour, formed
/// just before the cell in the sweep, and the end cell of a component beyond a junction
/// face (the end or the side), which may have been solved before this component.
void note_weight_moves(OUTER_WORK& w, const PassContext& ctx, const CPTCELL_T& c, int32_t i, const FaceTerms& fi,
                       const FaceTerms& fo, bool side, double theta) noexcept {
  const double dw = theta - theta_of(c);
  if (dw == 0.0) return;
  const double a = c.ALP(2), rv = c.ROV(2), rl = c.ROL(2);
  const auto note = [&](double qg, double ql, double receiver_volume) {
    const double v = max_nan(weight_move_volume(dw, c.ARV(1), a * rv, rv, qg),
                             weight_move_volume(dw, c.ARL(1), (1.0 - a) * rl, rl, ql));
    note_weight_move(w, v / receiver_volume, i);
  };
  const double left_g = (1.0 - fi.sg) * fi.a * fi.vg, left_l = (1.0 - fi.sl) * fi.a * fi.vl;
  if (i > ctx.J)
    note(left_g, left_l, ctx.comp.CELLS(i - 1).VOL);
  else if (ctx.cur.JIDXL() != 0)
    note(left_g, left_l, ctx.L(bd_row::VOL));
  if (i == ctx.m && ctx.cur.JIDXR() != 0) note(fo.sg * fo.a * fo.vg, fo.sl * fo.a * fo.vl, ctx.R(bd_row::VOL));
  if (side && ctx.cur.JIDXS() != 0) {
    const CPTFACE_T& fs = ctx.comp.FACES(ctx.cur.JFSIDE());
    const double as = ctx.delt * fs.FA;
    note(fs.IUPV(2) == 0 ? as * fs.VV(2) : 0.0, fs.IUPL(2) == 0 ? as * fs.VL(2) : 0.0, ctx.S(bd_row::VOL));
  }
}

/// The effective volumes VOL + theta Q of the phases and their predicted masses.
struct EffectiveVolumes {
  double Vg = 0.0, Vl = 0.0, Pg = 0.0, Pl = 0.0;
};

/// The effective volumes at weight theta, taken again once with theta 1 (and the weight
/// locked from the third outer iteration on) when the prediction empties a phase.
EffectiveVolumes effective_volumes(const PassContext& ctx, const CPTCELL_T& c, const FaceTerms& fi,
                                   const FaceTerms& fo, const SideTerms& st, const LevelFlows& n, double& theta,
                                   int32_t& lock) noexcept {
  const double a = c.ALP(2), arv = c.ARV(1), arl = c.ARL(1);
  const double Ng = n.Ng, Nl = n.Nl, Qg = n.Qg;
  double Vg = 0.0, Vl = 0.0, Pg = 0.0, Pl = 0.0;
  double ql_rep = n.Ql;
  const bool liquid_at_rest = std::fabs(fi.vls) <= LIQUID_AT_REST && std::fabs(fo.vls) <= LIQUID_AT_REST &&
                              (!st.present || std::fabs(st.vls) <= LIQUID_AT_REST);
  for (int32_t pass = 1;; ++pass) {
    Vg = c.VOL + theta * Qg;
    Vl = c.VOL + theta * ql_rep;
    Pg = Ng + Vg * arv;
    Pl = Nl + Vl * arl;
    if (liquid_at_rest) ql_rep = 1.0e-10;
    if (theta == 1.0 || pass == 2) break;
    // A predicted mass below nothing means the old-density share of the outflow takes
    // more of the phase than the cell holds; its outflow must leave at its new density.
    // That holds also where the iterate has already lost the phase (a trace of gas drawn
    // out of a vessel filling with liquid, at a face Courant number above 1): kept at
    // the old density the outflow overdrew it, and the overdraft, within the volume
    // tolerance, was made good from the other phase as the vanishing phase merged.
    if ((Pg > 0.0 && a == 0.0) || (Pl > 0.0 && a == 1.0) || Pg < 0.0 || Pl < 0.0) {
      theta = 1.0;
      if (ctx.glb.OITNO > 2) lock = 1;
    } else {
      break;
    }
  }
  return {Vg, Vl, Pg, Pl};
}

/// The friction heat of the cell in the step: the gas's (its wall friction and its share of
/// the interfacial friction) and the mixture's (both phases' wall friction and the whole
/// interfacial friction) [J].
void friction_heat(const PassContext& ctx, const CPTCELL_T& c, int32_t i, double& diss_gas,
                   double& diss_mix) noexcept {
  const CPTEL_T& comp = ctx.comp;
  CURCOMP_T& cur = ctx.cur;
  const END_STATE& L = ctx.L;
  const int32_t level = ctx.level, J = ctx.J;
  const double delt = ctx.delt;
  const double alp_old = c.ALP(1), arv = c.ARV(1), arl = c.ARL(1);
  const CPTFACE_T& f1 = comp.FACES(i);
  const CPTFACE_T& f2 = comp.FACES(i + 1);
  const double vv1 = f1.VV(level), vv2 = f2.VV(level), vl1 = f1.VL(level), vl2 = f2.VL(level);
  const double hd = f1.HD + f2.HD;
  double wg = 0.0, wl = 0.0;
  if (hd != 0.0) {  // a cell without a diameter has no wall terms
    const double kg = dissipation_wall_factor(f1.FWANN, vv1, f2.FWANN, vv2);
    const double kl = dissipation_wall_factor(f1.FWALL, vl1, f2.FWALL, vl2);
    wg = (2.0 * kg * arv / hd) * 0.25 * dissipation_profile(vv1, vv2);
    wl = (2.0 * kl * arl / hd) * 0.25 * dissipation_profile(vl1, vl2);
  }
  const double ac = std::min(0.999999, std::max(1.0e-6, alp_old));
  // The coefficients of face i. At a junction whose momentum row the neighbour owns,
  // they are those of that row, which set the face's velocities (the end state
  // carries them): the closure this component runs on its own record of the face
  // never acts on those velocities, and its coefficient, relaxed on a state that is
  // not the face's, can drift by orders of magnitude from the one that holds there.
  // Friction heat is the work of the force that moved the phases, so it takes the
  // coefficient of the row that moved them.
  const bool borrowed = i == J && cur.KENDL() == -1;
  const double ci1 = borrowed ? L(bd_row::CIFN1_JUNCTION) : f1.CIFN(1);
  const double ci2 = borrowed ? L(bd_row::CIFN2_JUNCTION) : f1.CIFN(2);
  const double c1 = ci2 * ac + (1.0 - ac) * ci1;
  const double c2 = f2.CIFN(2) * ac + (1.0 - ac) * f2.CIFN(1);
  // The energy rows balance each phase's internal energy; the kinetic energy the
  // interfacial force passes between the phases is the momentum rows' business. What the
  // force turns into heat is its work against the slip d = vg - vl, c |d|^3, at each face
  // with the coefficient that set that face's slip: a face where the phases are held
  // together carries a large coefficient and next to no slip, and that coefficient taken
  // with the slip of the other face would make heat out of no force. The cell takes the
  // mean of its two faces. The gas takes the share of that heat it makes at the interface,
  // F (vg - vi) with the interface moving at vi = a vl + (1 - a) vg: the old void
  // fraction's share; the liquid the rest. The force's work at the interface's velocity,
  // F vi, is no heat: moved from the gas's internal energy to the liquid's, it would
  // depend on the frame the velocities are seen from, and two phases running together
  // fast would part in temperature at any slip.
  const double d1 = vv1 - vl1, d2 = vv2 - vl2;
  double wi = 0.5 * (c1 * std::fabs(d1 * d1 * d1) + c2 * std::fabs(d2 * d2 * d2));
  // The coefficient is that of a void fraction held within [1e-6, 0.999999], as the
  // momentum rows hold it: they weigh the force on a trace of gas (of liquid) per mass of
  // the phase at that edge. The force on the phase the cell holds is smaller by the
  // ratio of the two fractions; counted whole it heats a trace by the work on up to a
  // million times its mass.
  if (ac != alp_old) wi *= alp_old * (1.0 - alp_old) / (ac * (1.0 - ac));
  diss_gas = (wg + alp_old * wi) * delt * c.VOL;
  diss_mix = (wg + wl + wi) * delt * c.VOL;
}

/// What a cell receives through face f from its donor there beyond the old densities the
/// face terms count moves within the outer iteration as the donor's state and the face's
/// velocities move. share_g, share_l: that share at the iterate [kg] as the cell's residual
/// counts it (into the cell through the left face, out of it through the others); col:
/// the face's column in the block (1 the right face, 2 the left, 3 the side). The share is
/// the donor's weight times its density move times the face's volume flow, so it moves
/// with the face's velocity in proportion, in the face's column as the old density does
/// (col 3: the side face, whose share leaves the residual as the right face's does).
/// (Both faces take it with a plus: the right face's share leaves the residual as an
/// outflow, and its velocity falls as the change across it rises.) vg, vl, dg, dl: the
/// face's velocities and their responses.
void donor_share_rows(double share_g, double share_l, double vg, double vl, double dg, double dl, int col, Row& gas,
                      Row& liq) noexcept {
  if (vg != 0.0) gas.b[col] += share_g / vg * dg;
  if (vl != 0.0) liq.b[col] += share_l / vl * dl;
}

/// The inflow from donor u on the left, just solved in this outer iteration, as its
/// pressure and temperatures move (UpstreamFrame: in the receiver's unknowns) beyond
/// the iterate: its weight times the move of its phase densities, for each phase it is the
/// donor of through the shared face f. Left at the iterate, a cell that the flow crosses by
/// a good part of its volume within the step, its donor's weight near 1 (a rarefaction
/// running into a closed line), takes its donor's expansion only one outer iteration later,
/// and the iteration closes only linearly, by the ratio of that inflow to the receiver's
/// own storage.
///
/// The move is written in the receiver's own pressure with the change across the shared
/// face held, so it takes the donor's storage off the receiver's: a phase that flows in at
/// the donor's new density by as much as the receiver's effective volume of it (Vg, Vl)
/// would leave the receiver's block without a pressure of its own (the two cells' pressures
/// moving together, the cell fills as it drains), and that phase keeps its donor at the
/// iterate. The donor's fractions stay at the iterate too: its snap and the homogeneous
/// form keep a trace's mass apart from its fraction, and the fraction's move with the
/// donor's pressure carries the donor's whole mixture storage.
/// r: the response of u, the cell on the left, f: the face they share.
/// ORDER: the block's order (2: no temperature, 3: one, 4: the liquid's own as well). Kept
/// out of the pass's cell loop: taken into it, it keeps more of the loop's words in memory
/// than its call costs.
template <int32_t ORDER>
[[gnu::noinline]] void upstream_rows(const PassContext& ctx, const CellResponse& r, int32_t u, const FaceTerms& f,
                                     double Vg, double Vl, Row& gas, Row& liq) noexcept {
  const CPTCELL_T& c = ctx.comp.CELLS(u);
  const double th = theta_of(c);
  // Each phase's volume flow from u at its outflow weight; a phase u is not the donor of
  // (or that keeps the iterate's share) takes nothing, and where none takes it u's move is
  // not worked out.
  const double gg = f.sg * f.a * f.vg * th, gl = f.sl * f.a * f.vl * th;
  const bool take_g = gg != 0.0 && gg < Vg, take_l = gl != 0.0 && gl < Vl;
  if (!take_g && !take_l) return;
  UpstreamFrame frame;
  if (!frame.of(ctx.comp, r, u)) return;
  // u's pressure, void and temperatures (gas or the one; the liquid's own) as they move.
  // The void's move enters no row (the fractions stay at the iterate) but, as the others,
  // keeps the share at the iterate where it is not finite. A column the block does not
  // have (the oil's of two phases, the temperatures' without the energy rows, the
  // liquid's own temperature of a one-temperature block) moves by a finite nothing: the
  // pressure's and the void's moves are finite only where the frame is.
  constexpr bool energy = ORDER != 2, two_temperatures = ORDER == 4;
  constexpr UpstreamFrame::Move STILL{0.0, 0.0, 0.0};
  const UpstreamFrame::Move dp = frame.pressure(), dv = frame.state(r.X(1), r.X(4), r.X(7));
  const UpstreamFrame::Move dt = energy ? frame.state(r.X(2), r.X(5), r.X(8)) : STILL;
  const UpstreamFrame::Move dtl = two_temperatures ? frame.state(r.X(3), r.X(6), r.X(9)) : STILL;
  const double test = UpstreamFrame::finite_test(dp) + UpstreamFrame::finite_test(dv) +
                      UpstreamFrame::finite_test(dt) + UpstreamFrame::finite_test(dtl);
  if (!(test == 0.0)) return;
  // d(macroscopic density)/d(P, T) at fixed fractions, per phase, times the volume flow
  const Fvec<double>& P = c.PROP;
  const double a = c.ALP(2);
  const auto add = [](Row& row, double s, const UpstreamFrame::Move& d) noexcept {
    row.b[0] += s * d.own;
    row.e[0] -= s * d.per_p;
    row.b[2] += s * d.per_ahead;
  };
  if (take_g) {
    add(gas, gg * (a * P(7)), dp);
    if (energy) add(gas, gg * (a * P(9)), dt);
  }
  if (take_l) {
    add(liq, gl * ((1.0 - a) * P(6)), dp);
    if (energy) add(liq, gl * ((1.0 - a) * P(8)), two_temperatures ? dtl : dt);
  }
}

/// The mass rows of the gas and the liquid; donor_shift: what the cell receives through its
/// faces on top of the donors' old densities (net of what it lets go on top of its own).
/// Order 3 has one temperature change in column 3, for both phases.
void mass_rows(const PassContext& ctx, const CPTCELL_T& c, const FaceTerms& fi, const FaceTerms& fo,
               const SideTerms& st, const PhaseTransfer& tr, double gt, double theta, double Vg, double Vl,
               double donor_shift_g, double donor_shift_l, Row& gas, Row& liq) noexcept {
  const double a = c.ALP(2), rv = c.ROV(2), rl = c.ROL(2), arv = c.ARV(1), arl = c.ARL(1);
  const Fvec<double>& P = c.PROP;
  const double dg_dp = tr.dg_dp, dg_dt = tr.dg_dt, dg_da = tr.dg_da, dg_dtv = tr.dg_dtv;
  const double(&dg_df)[3] = tr.dg_df;
  const int32_t order = ctx.order;
  // The transfer is taken implicitly in the pressure: with equilibrium densities a liquid
  // that takes up gas as the pressure rises may grow lighter, and only the mass passing
  // between the phases with that pressure rise makes the cell's mixture stiffen (its
  // volume fall) as the equilibrium says. Left to the next outer iteration it is missing
  // from the block, and a cell holding little gas then shows a negative compressibility.
  gas.e[0] = a * P(7) * Vg - dg_dp;
  gas.e[1] = rv * Vg - dg_da;
  if (order >= 3) gas.e[2] = a * P(9) * Vg - dg_dtv;  // order 2 has no temperature column
  gas.b[0] = Vg * (arv - rv * a) + fi.mg - fo.mg + st.gs + gt + donor_shift_g;
  gas.b[1] = (fo.rag + theta * fo.sg * (rv * a - arv)) * fo.a * fo.dg;
  gas.b[2] = (fi.rag + theta * (1.0 - fi.sg) * (rv * a - arv)) * fi.a * fi.dg;
  gas.b[3] = st.mass_g;
  for (int k = 1; k <= 3; ++k) gas.b[k] += dg_df[k - 1];
  liq.e[0] = (1.0 - a) * P(6) * Vl + dg_dp;
  liq.e[1] = -rl * Vl + dg_da;
  if (order >= 3) liq.e[2] = dg_dtv;  // the gas temperature's column, the one temperature in order 3
  // The liquid's thermal expansion: without it a cooling or warming liquid keeps the
  // volume of its old temperature through the step, and the cell ends with a mass that no
  // longer fills it at its new density. The next step must then move the pressure by the
  // liquid's bulk modulus times that misfit to close it: harmless in a long step, where
  // the flows take it up, but a jump of bars in the short first step of a window.
  if (order >= 3) {
    liq.e[order - 1] += (1.0 - a) * P(8) * Vl + dg_dt;
    gas.e[order - 1] -= dg_dt;  // the liquid temperature's column (the one temperature in order 3)
  }
  liq.b[0] = Vl * (arl - rl * (1.0 - a)) + fi.ml - fo.ml + st.ls - gt + donor_shift_l;
  liq.b[1] = (fo.ral + theta * fo.sl * (rl * (1.0 - a) - arl)) * fo.a * fo.dl;
  liq.b[2] = (fi.ral + theta * (1.0 - fi.sl) * (rl * (1.0 - a) - arl)) * fi.a * fi.dl;
  liq.b[3] = st.mass_l;
  for (int k = 1; k <= 3; ++k) liq.b[k] -= dg_df[k - 1];
}

/// The energy rows: the gas's (two energy equations) and the mixture's.
/// room_g, room_l: the volume of each phase the cell receives through its faces on top of
/// the donors' old fractions (net of what it lets go on top of its own), as the mass rows'
/// donor shifts count its mass.
/// Inlined in the pass's loop, as linearise_transfer is.
[[gnu::always_inline]] inline void energy_rows(const PassContext& ctx, const CPTCELL_T& c, int32_t i,
                                               const FaceTerms& fi, const FaceTerms& fo, const SideTerms& st,
                                               const WallHeat& wall, const PhaseTransfer& tr, double gt,
                                               double theta, double Vg, double Vl, double room_g, double room_l,
                                               bool homogeneous, Row& gas_e, Row& mix_e) noexcept {
  const double a = c.ALP(2), rv = c.ROV(2), rl = c.ROL(2), uv = c.UV(2), ul = c.UL(2), pn = c.P(2);
  const double tvn = c.TV(2), tln = c.TL(2);
  const double alp_old = c.ALP(1), arev = c.AREV(1), arel = c.AREL(1);
  const Fvec<double>& P = c.PROP;
  const double qwg = wall.qwg, qwl = wall.qwl, hg = wall.hg, hl = wall.hl;
  const double dg_dp = tr.dg_dp, dg_dt = tr.dg_dt, dg_da = tr.dg_da, dg_dtv = tr.dg_dtv;
  const double(&dg_df)[3] = tr.dg_df;
  const int32_t ienergy = ctx.ienergy, order = ctx.order;
  const double delt = ctx.delt;
  const double h = delt * c.HLV(2);
  // The gas whose temperature the energy rows move: what the cell holds at the iterate,
  // or the gas that flows in during the step when that is more. The rows are
  // linearised about the iterate, and gas flowing into a cell that holds only a trace
  // of it brings its energy against the heat capacity of the trace: the linear step
  // then moves the gas temperature by the ratio of the two masses times the difference
  // of the temperatures, tens of thousands of kelvin, where mixing moves it to about
  // that of the gas coming in. Only the slope of the rows changes, not their residual:
  // a converged state is the same.
  const double gas_in = std::max(fi.mg, 0.0) + std::max(-fo.mg, 0.0) + std::max(st.gs, 0.0);
  const double gas_heat_mass = std::max(a * rv * Vg, gas_in);
  // A face's velocity moves the cell's own outflow at its effective volumes: its energy and
  // its volume at the old values moved towards the new ones by the outflow weight.
  const double col2_g =
      (pn * fo.alg + fo.reg + theta * fo.sg * (rv * a * uv - arev + pn * (a - alp_old))) * fo.a * fo.dg;
  const double col3_g =
      (pn * fi.alg + fi.reg + theta * (1.0 - fi.sg) * (rv * a * uv - arev + pn * (a - alp_old))) * fi.a * fi.dg;
  const double col2_l =
      (pn * fo.all + fo.rel + theta * fo.sl * (rl * (1.0 - a) * ul - arel + pn * (alp_old - a))) * fo.a * fo.dl;
  const double col3_l = (pn * fi.all + fi.rel +
                         theta * (1.0 - fi.sl) * (rl * (1.0 - a) * ul - arel + pn * (alp_old - a))) *
                        fi.a * fi.dl;
  const double gas_store = Vg * (arev - rv * a * uv) + fi.eg - fo.eg + st.esg;
  // The pressure work takes the volume each phase moves as its mass rows move its mass:
  // what crosses a face is its donor's old fraction moved towards the new one by the
  // donor's outflow weight. The cell's own outflow does so through the effective volumes
  // VOL + theta Q, the inflow through the donors' shares. With the old fractions alone, a
  // phase draining out of a cell faster than one cell's worth in a step (theta near 1) is
  // charged the work of pushing out the volume it held at the start while its mass leaves
  // at the smaller new fraction, and the cell it drains into is paid that work for gas it
  // never received: taken from or given to a trace of gas, that work moves its temperature
  // by tens of kelvin per step although the pressure barely moves.
  const double net_qg = fi.qg - fo.qg + room_g;
  const double net_ql = fi.ql - fo.ql + room_l;
  const double gas_room = (alp_old - a) * Vg + net_qg;
  const double room_gap = (alp_old - a) * (Vg - Vl);  // what the two phases' rooms leave over
  double diss_gas = 0.0, diss_mix = 0.0;
  if (ctx.dissipation && !homogeneous) friction_heat(ctx, c, i, diss_gas, diss_mix);
  if (ienergy >= 2) {
    gas_e.e[0] = a * rv * P(3) * Vg + uv * a * P(7) * Vg + st.vsg -
                 (1.0 / rv + P(3) - P(7) * pn / (rv * rv)) * gt - gas_room -
                 (uv + pn / rv) * dg_dp;
    gas_e.e[1] = Vg * pn + rv * uv * Vg - (uv + pn / rv) * dg_da;
    gas_e.e[2] = gas_heat_mass * P(5) + hg + uv * a * P(9) * Vg - (P(5) - P(9) * pn / (rv * rv)) * gt + h -
                 (uv + pn / rv) * dg_dtv;
    gas_e.e[3] = -h - (uv + pn / rv) * dg_dt;
    gas_e.b[0] = (uv + pn / rv) * gt + qwg - h * (tvn - tln) + gas_store +
                 pn * gas_room + diss_gas;
    gas_e.b[1] = col2_g;
    gas_e.b[2] = col3_g;
    gas_e.b[3] = st.energy_g;
    for (int k = 1; k <= 3; ++k) gas_e.b[k] += (uv + pn / rv) * dg_df[k - 1];
  }
  mix_e.e[0] = (1.0 - a) * rl * P(2) * Vl + ul * (1.0 - a) * P(6) * Vl + st.vsl + st.vsg + a * rv * P(3) * Vg +
               uv * a * P(7) * Vg - (net_ql + net_qg + room_gap);
  mix_e.e[1] = -ul * rl * Vl + uv * rv * Vg + pn * (Vg - Vl);
  mix_e.e[2] = gas_heat_mass * P(5) + hg + uv * a * P(9) * Vg;
  mix_e.e[3] = (1.0 - a) * rl * P(4) * Vl + hl + ul * (1.0 - a) * P(8) * Vl;
  if (order == 3) {  // one temperature change
    mix_e.e[2] += mix_e.e[3];
    mix_e.e[3] = 0.0;
  }
  mix_e.b[0] = fi.el - fo.el + st.esl + qwl + qwg + Vl * (arel - rl * (1.0 - a) * ul) + gas_store +
               pn * (net_ql + net_qg + room_gap) + diss_mix;
  mix_e.b[1] = col2_g + col2_l;
  mix_e.b[2] = col3_g + col3_l;
  mix_e.b[3] = st.energy_g + st.energy_l;
}

/// The rows of the block of the cell's form, in order, NO_ROW beyond the order (no row
/// carries an entry beyond the order either), so the block is written whole; formed holds
/// the rows the form makes of its own. Marks the faces of the homogeneous form.
void block_rows(const PassContext& ctx, const CPTCELL_T& c, int32_t i, bool homogeneous, const Row& gas,
                const Row& liq, const Row& gas_e, const Row& mix_e, Row (&formed)[3], const Row* (&rows)[4],
                int32_t& krev_clear) noexcept {
  CPTEL_T& comp = ctx.comp;
  CPTFACE_T& face_i = comp.FACES(i);
  const int32_t order = ctx.order, ienergy = ctx.ienergy;
  const double a = c.ALP(2), tvn = c.TV(2), tln = c.TL(2);
  rows[0] = &gas;
  rows[1] = &liq;
  rows[2] = &NO_ROW;
  rows[3] = &NO_ROW;
  if (homogeneous) {
    formed[0] = gas + liq;
    formed[1] = a >= 0.5 ? unit_row(2, 1.0, 1.0 - a) : unit_row(2, -1.0, a);
    rows[0] = &formed[0];
    rows[1] = &formed[1];
    if (order == 3) rows[2] = &mix_e;
    if (order == 4) {
      formed[2] = follow_temperature(a < 0.5, tvn, tln);
      rows[2] = &formed[2];
      rows[3] = &mix_e;
    }
    flag(face_i, fflag::KREV) = 1;
  } else {
    // Faces 1..i lose their homogeneous mark. Faces up to the last normal-form cell are
    // already clear, and only faces after it can have been marked since.
    for (int32_t k = krev_clear + 1; k <= i; ++k) flag(comp.FACES(k), fflag::KREV) = 0;
    krev_clear = i;
    if (order == 3) rows[2] = &mix_e;
    if (order == 4) {
      if (ienergy >= 2) {
        rows[2] = &gas_e;
      } else {  // a TEE/SEPAR with one energy equation ties the temperatures
        formed[2] = unit_row(3, 1.0, tln - tvn);
        formed[2].e[3] = -1.0;
        rows[2] = &formed[2];
      }
      rows[3] = &mix_e;
      // A phase absent from the cell stores no energy, and without heat exchange between
      // the phases nothing else sets its temperature: its column would be empty and the
      // block singular, at every step size. Its temperature follows the other phase's,
      // as in a cell of one phase taken whole; once the phase is there its own balance
      // takes over in the next iteration.
      if (ienergy >= 2 && c.HLV(2) == 0.0 && (a <= 0.0 || a >= 1.0)) {
        formed[2] = follow_temperature(a <= 0.0, tvn, tln);
        rows[a <= 0.0 ? 2 : 3] = &formed[2];
      }
    }
  }
}

/// Solves the cell block again on the piece of its transfer's line where its solution lies
/// (see transfer_piece.h); rows, A and B are the block of cell i as first solved. Where the
/// solution lies is judged on the change the elimination gives the cell: a face on a BREAK
/// responds to the cell's own change (BreakEnds), the faces to other cells are held.
void solve_on_transfer_piece(const PassContext& ctx, const CPTCELL_T& c, int32_t i, const PhaseTransfer& tr, Row& gas,
                             Row& liq, Row& gas_e, const Row* const (&rows)[4], int32_t ncols, Block4& A, Rhs4& B,
                             TransferLine& line) noexcept {
  const double rv = c.ROV(2), uv = c.UV(2), pn = c.P(2);
  // The change the cell's solution lands on, with a face on a BREAK responding to it.
  const auto own_change = [&](const Rhs4& X) noexcept {
    return ctx.breaks.cell_change(ctx.comp, i, X(1, 1), X(1, 2), X(1, 3), ncols == 4 ? X(1, 4) : 0.0);
  };
  const Fvec<double>& P = c.PROP;
  const int32_t ienergy = ctx.ienergy, order = ctx.order;
  // Moves the transfer the rows carry by dg at the iterate and by ds per pascal of the
  // cell's pressure change (with the latent energy it carries in the gas energy row).
  const auto move_transfer = [&](double ds, double dg) noexcept {
    gas.e[0] -= ds;
    gas.b[0] += dg;
    liq.e[0] += ds;
    liq.b[0] -= dg;
    if (ienergy >= 2) {
      gas_e.e[0] -= (1.0 / rv + P(3) - P(7) * pn / (rv * rv)) * dg + (uv + pn / rv) * ds;
      gas_e.e[2] -= (P(5) - P(9) * pn / (rv * rv)) * dg;
      gas_e.b[0] += (uv + pn / rv) * dg;
    }
  };
  // Solves the cell again with the transfer moved onto another piece of its line; kept
  // (true) only if that solution lies on the piece, otherwise the rows are put back.
  const auto solve_moved = [&](const PieceMove& move, const PieceLine&, const auto& on_landed) {
    const Row held_gas = gas, held_liq = liq, held_gas_e = gas_e;
    move_transfer(move.per_p, move.at_iterate);
    Block4 A2;
    Rhs4 B2;
    if (solve_rows(rows, order, ncols, A2, B2) && on_landed(own_change(B2))) {
      A = A2;
      B = B2;
      line.g += move.at_iterate;
      line.per_p += move.per_p;
      return true;
    }
    gas = held_gas;
    liq = held_liq;
    gas_e = held_gas_e;
    return false;
  };
  // The cell is solved on the piece of its transfer's line where its solution lies (see
  // transfer_piece.h). A split held at its single-phase limit here keeps the slope the
  // block carries (the mixture's response to the pressure), and past the bubble (or dew)
  // point the equilibrium's slope is added to it, from the point on, with no bound: the
  // two-phase pass describes that line by its own two pieces rather than the bounded
  // line, whose held pieces have no slope.
  if (tr.past_point_slope != 0.0) {
    const double kink = c.XL_KINK_P;
    const bool liquid_held = c.XL >= XL_MAX;  // the point lies below a liquid, above a gas
    const TransferPiece held = liquid_held ? TransferPiece::HELD_ABOVE : TransferPiece::HELD_BELOW;
    // beyond the point the transfer continues from it at the equilibrium's slope
    const PieceLine past_point{TransferPiece::FREE, tr.past_point_slope, tr.past_point_slope * (pn - kink)};
    const auto piece_at = [&](double dp) noexcept {
      return (liquid_held ? pn + dp < kink : pn + dp > kink) ? past_point : PieceLine{held, 0.0, 0.0};
    };
    solve_on_own_piece(PieceLine{held, 0.0, 0.0}, own_change(B), piece_at, solve_moved);
  }
  if (tr.bounded_line && tr.past_point_slope == 0.0) {
    const auto piece_at = [&](double dp) noexcept { return tr.broken.at(dp); };
    solve_on_own_piece(tr.broken.at(0.0), own_change(B), piece_at, solve_moved);
  }

}

/// The responses for the elimination and the final pass: the cell's pressure change and
/// its slot (to_side: the side slot, written at the junction cell). Every word of the slot is
/// written: a response the form lacks is 0.
void hand_on_responses(const PassContext& ctx, CPTCELL_T& c, bool has_side_cell, const Rhs4& B, const Row& gas,
                       const Row& liq, const TransferLine& line, CellResponse& r, CellResponse& to_side) noexcept {
  const int32_t ienergy = ctx.ienergy, order = ctx.order;
  const double rv = c.ROV(2), rl = c.ROL(2);
  c.DP = B(1, 1);
  r.right = B(1, 2);
  r.left = B(1, 3);
  r.side = has_side_cell ? B(1, 4) : 0.0;
  r.X(1) = B(2, 1);
  r.X(4) = B(2, 2);
  r.X(7) = B(2, 3);
  const bool temperature = ienergy != 0, two_temperatures = order == 4;
  r.X(2) = temperature ? B(3, 1) : 0.0;
  r.X(5) = temperature ? B(3, 2) : 0.0;
  r.X(8) = temperature ? B(3, 3) : 0.0;
  r.X(3) = two_temperatures ? B(4, 1) : 0.0;
  r.X(6) = two_temperatures ? B(4, 2) : 0.0;
  r.X(9) = two_temperatures ? B(4, 3) : 0.0;
  r.X(10) = r.X(11) = r.X(12) = 0.0;
  r.gas_share = gas_share(gas.e[0] / rv, liq.e[0] / rl);
  r.room = storage_room(gas.e[0] / rv, liq.e[0] / rl, gas.e[1] / rv);
  r.liquid_growth = {liquid_growth(liq.e[0], -liq.e[1]), 0.0};  // the liquid is 1 - a
  r.transfer = line;
  if (has_side_cell) {
    to_side.X = {};
    to_side.X(5) = B(2, 4);
    if (ienergy != 0) {
      to_side.X(6) = B(3, 4);
      to_side.X(7) = order == 4 ? B(4, 4) : 0.0;
    }
  }
}

}  // namespace

void MAIN_PASS_2PH(OUTER_WORK& w, END_STATE L, END_STATE R, Fvec<double>& DVB, FmatView<double> AOU, int32_t n,
                   int32_t m, int32_t nwall, int32_t mode) {
  CPTEL_T& comp = w.current();
  CURCOMP_T& cur = w.CURCOMP;
  const GLB_T& glb = w.GLB;
  const HOST_OPTIONS_T& opt = w.OPTIONS;
  if (!ready_for_pass(w, m)) return;
  const Fspan<CellResponse> responses = w.RESPONSES.of(w.CPT, w.CPT.CURRENT);

  const std::string_view type = comp.CTYPE.view();
  const bool tee = type == "TEE  " || type == "SEPAR";
  const int32_t ienergy = opt.IENERGY;
  const int32_t order = ienergy == 0 ? 2 : (ienergy == 1 && !tee ? 3 : 4);
  const bool dissipation = opt.DISSIPATION == 1 && type != "VALVE" && ienergy >= 2;
  const int32_t pc = opt.PHASE_CHANGE;
  const double delt = glb.DELT;
  const int32_t level = mode == 1 ? 1 : 2;
  const int32_t J = cur.ICELL1();
  const int32_t side_cell = cur.JCELLC();
  const END_STATE S = tee ? end_state_column(w.GEN, comp.JCOL3()) : END_STATE(L.data(), END_STATE_ROWS);
  const PassContext ctx{comp, cur, glb, opt, L, R, S, J, m, ienergy, order, pc, level, dissipation, delt,
                        BreakEnds::of(cur, m, L, R, tee ? &S : nullptr)};

  // The faces on either side of the cell: face i+1's terms become face i's at the next cell.
  FaceTerms face_words[2];
  FaceTerms* left_face = &face_words[0];
  FaceTerms* right_face = &face_words[1];
  // The same for the donors: a cell's right neighbour is the next cell itself. The pass
  // writes no old words, so the neighbour's donor read here is the next cell's own.
  Donor donor_words[2];
  Donor* here = &donor_words[0];
  Donor* beyond = &donor_words[1];
  *here = cell_donor(comp.CELLS(J));
  face_terms(*left_face, comp.FACES(J), left_donor(L), *here, delt, level);
  // What a cell receives through a face is what its donor lets go. A donor's mass rows let
  // its outflow leave with its old density moved towards its new one by its outflow
  // implicitness weight (the effective volumes VOL + theta Q); the receiving cell takes the
  // same amount, with the donor's weight and new density of the latest iterate (the
  // previous outer iteration's for a donor on the right). With the old density alone the
  // step would make or lose theta Q (new - old) at every face, and the state the hydraulic
  // solution reaches would drift away from the masses the step carries.
  double in_corr_g = 0.0, in_corr_l = 0.0;  // inflow through face i from a donor on the left
  double in_room_g = 0.0, in_room_l = 0.0;  // and its volumes, as the energy rows' work takes them
  ClearedFlags cleared;
  flow_flags(comp, J, *here, left_donor(L), *left_face, cleared);
  // The same holds at the junction faces, where the donor is the end cell of the component
  // beyond: the stabiliser of the update moves its outflow by that cell's weight and new
  // density, and without the same share here the junction cell's pressure would describe
  // less (or more) mass than the update leaves in it. In a cell that drains fast (a
  // blowdown through a tee's side), that gap grows with every step until the state no
  // longer holds its masses. A boundary beyond an end gives its old density.
  if (cur.JIDXL() != 0) {
    const Farr<double, 3> d = JUNCTION_DONOR_SHIFT(L, comp.NUMCMP, false);
    in_corr_g = left_face->sg * left_face->a * left_face->vg * d(1);
    in_corr_l = left_face->sl * left_face->a * left_face->vl * d(2);
    const double r = JUNCTION_DONOR_ROOM_SHIFT(L, comp.NUMCMP);
    in_room_g = left_face->sg * left_face->a * left_face->vg * r;
    in_room_l = -left_face->sl * left_face->a * left_face->vl * r;
  }

  int32_t krev_clear = 0;  // faces 1..krev_clear hold no homogeneous mark
  SideTerms side_words;    // the junction cell's side branch
  Row formed[3];           // rows of the homogeneous form and the temperature tie
  PhaseTransfer tr;        // the cell's phase-change transfer
  Block4 A;                // the cell's block, written whole at every cell
  Rhs4 B;
  // The last cell on a BREAK: a phase whose donor at the BREAK's face is the cell, and
  // whose flow the cell's solution turns inward, flows in from the BREAK, not from the cell.
  // Its flux is a broken line of the face velocity (the cell's density one way, the
  // BREAK's the other), and a block assembled on one piece, with a donor that holds none of
  // the phase, sees no inflow of it however far its pressure falls: it asks for a fall the
  // phase's inflow would have stopped. So the cell is solved again with those phases' donor
  // the BREAK's inflow, and that solution is kept only if their flow stays inward; a phase
  // whose flow goes back out there keeps the cell as donor, and when no turned phase holds
  // the block is assembled again as it first was (end_turn counts the assemblies after the
  // first; 3: the last).
  int32_t end_turn = 0;
  bool turned_g = false, turned_l = false;
  struct EndWords {
    double alp = 0.0;
    int32_t appeared = 0, locked = 0, iupv = 0, iupl = 0;
  } end_words;
  for (int32_t i = J; i <= m; ++i) {
    CPTCELL_T& c = comp.CELLS(i);
    CPTFACE_T& face_i = comp.FACES(i);
    const Donor& self = *here;
    *beyond = i < m ? cell_donor(comp.CELLS(i + 1)) : turned_g || turned_l ? break_inflow_donor(R) : right_donor(R);
    const Donor& nb = *beyond;
    const FaceTerms& fi = *left_face;
    FaceTerms& fo = *right_face;
    face_terms(fo, comp.FACES(i + 1), self, nb, delt, level);
    flow_flags(comp, i + 1, self, nb, fo, cleared);

    const double pn = c.P(2);
    const bool has_side_cell = side_cell != 0 && i == side_cell;
    // A side on a FILL or BREAK carries its flow like a side junction: the boundary's
    // record stands beyond the face.
    const bool side_flow = has_side_cell && (cur.JIDXS() != 0 || (tee && boundary_end(cur.KENDS())));
    if (side_flow) side_words = side_terms(comp.FACES(cur.JFSIDE()), self, side_donor(S), delt, level, pn);
    const SideTerms& st = side_flow ? side_words : NO_SIDE;

    phase_appearance(ctx, c, i, has_side_cell, fi, fo, st);

    const double a = c.ALP(2), rv = c.ROV(2), rl = c.ROL(2), arv = c.ARV(1), arl = c.ARL(1);
    const WallHeat wall = wall_heat(c, nwall, delt, c.ALP(1), c.TV(2), c.TL(2));

    // No component carries its phase-change memory into a call in this engine, so the
    // relaxed liquid weight starts from the equilibrium the call's first step starts at: its
    // first outer iteration still sees the step's starting pressure, and the later ones keep
    // that reference, so the step's own pressure change moves mass between the phases as it
    // does in every later step.
    c.ML = c.XL;
    if (glb.NSTEP == 0 && glb.OITNO <= 1) {
      c.MLO = c.XL;
      c.GAMT = 0.0;
    }

    // Compositional transfer, then the phase-change transfer of the option.
    double gc = 0.0;
    if (glb.NSTREAM >= 2)
      gc = COMP_MASS_TRANSFER(w, c, face_i, comp.FACES(i + 1), fi.rag * fi.vg, fo.rag * fo.vg, fi.ral * fi.vl,
                              fo.ral * fo.vl);
    linearise_transfer(tr, ctx, c, i, fi, fo, st);
    const double gt = gc + tr.g;
    c.GAM = gt;
    // The transfer as the block takes it; the final pass moves it with the cell's state.
    TransferLine line = block_transfer_line(gc, tr);

    const LevelFlows flows = level_flows(fi, fo, st, gt);
    int32_t& lock = flag(face_i, fflag::LOCKTH);
    double theta = outflow_weight(ctx, c, i, flows, gt, lock);
    EffectiveVolumes vol = effective_volumes(ctx, c, fi, fo, st, flows, theta, lock);
    // Whatever the predicted masses allow, no phase leaves through the inner faces more at
    // its old density than the cell holds: the update takes the weight at least that high,
    // and a receiver's pressure solved with a lower one would describe another mass.
    double least = theta;
    for (int32_t p = 1; p <= 2; ++p) least = courant_weight(least, c.VOL, line_outflow(comp, i, m, p, ctx.delt));
    if (least > theta) {
      theta = least;
      vol = effective_volumes(ctx, c, fi, fo, st, flows, theta, lock);
    }
    const double Vg = vol.Vg, Vl = vol.Vl, Pg = vol.Pg, Pl = vol.Pl, Ql = flows.Ql;

    // A liquid-filled cell that lets no liquid go and makes no gas stays liquid-filled, and
    // the homogeneous form pins its void fraction; but only while no gas comes in either.
    // The form counts what the cell receives in one mixture row at the liquid's volume: gas
    // fed through a face (an inlet of gas below a standing column, whose liquid falls back
    // into the cell) is taken there as liquid compressed, the pressure rises to hold it, the
    // update keeps it as gas, and the cell's state parts from its masses by the whole volume
    // of that gas, step after step. A trace below the smallest resolved fraction the form
    // may hold beside its fraction of nothing (and hands on as it lets it go); a predicted
    // gas mass that fills more takes the normal form, whose gas row gives it its room, with
    // what the cell already held beyond its fraction.
    const bool takes_gas = Pg > RESOLVED_FRACTION * rv * Vg;
    const bool homogeneous =
        (std::fabs(Pg) <= SMALL_PREDICTED_MASS && std::fabs(Pl) <= SMALL_PREDICTED_MASS &&
         ((gt <= 0.0 && a < SINGLE_PHASE) || (gt >= 0.0 && 1.0 - a < SINGLE_PHASE))) ||
        (Ql == 0.0 && gt <= 0.0 && a < SINGLE_PHASE && !takes_gas);

    // Inflow from a donor on the right through face i+1, weighted as that donor lets it go.
    double out_corr_g = 0.0, out_corr_l = 0.0, out_room_g = 0.0, out_room_l = 0.0;
    if (i < m) {
      const CPTCELL_T& nc = comp.CELLS(i + 1);
      const double th = theta_of(nc);
      // Its trace beyond its fraction as its rows left it in the iteration before.
      const CellResponse::HeldBeyond held =
          glb.OITNO > 1 ? beyond_fraction(responses(i + 1).held_beyond, responses(i + 1).snapped, nc)
                        : CellResponse::HeldBeyond{};
      out_corr_g = donor_share(th, nc.ARV(1), nc.ALP(2) * nc.ROV(2) + held.gas, (1.0 - fo.sg) * fo.a * fo.vg);
      out_corr_l =
          donor_share(th, nc.ARL(1), (1.0 - nc.ALP(2)) * nc.ROL(2) + held.liquid, (1.0 - fo.sl) * fo.a * fo.vl);
      out_room_g = donor_share(th, nc.ALP(1), nc.ALP(2), (1.0 - fo.sg) * fo.a * fo.vg);
      out_room_l = donor_share(th, 1.0 - nc.ALP(1), 1.0 - nc.ALP(2), (1.0 - fo.sl) * fo.a * fo.vl);
    } else if (cur.JIDXR() != 0) {
      const Farr<double, 3> d = JUNCTION_DONOR_SHIFT(R, comp.NUMCMP, false);
      out_corr_g = (1.0 - fo.sg) * fo.a * fo.vg * d(1);
      out_corr_l = (1.0 - fo.sl) * fo.a * fo.vl * d(2);
      const double r = JUNCTION_DONOR_ROOM_SHIFT(R, comp.NUMCMP);
      out_room_g = (1.0 - fo.sg) * fo.a * fo.vg * r;
      out_room_l = -(1.0 - fo.sl) * fo.a * fo.vl * r;
    }
    // A side branch's end cell as the donor through the side face (positive out of the cell).
    double side_corr_g = 0.0, side_corr_l = 0.0;
    if (side_flow && cur.JIDXS() != 0) {
      const CPTFACE_T& fs = comp.FACES(cur.JFSIDE());
      const Farr<double, 3> d = JUNCTION_DONOR_SHIFT(S, comp.NUMCMP, false);
      const double as = delt * fs.FA;
      side_corr_g = (fs.IUPV(2) == 0 ? 0.0 : 1.0) * as * fs.VV(2) * d(1);
      side_corr_l = (fs.IUPL(2) == 0 ? 0.0 : 1.0) * as * fs.VL(2) * d(2);
      const double r = JUNCTION_DONOR_ROOM_SHIFT(S, comp.NUMCMP);
      out_room_g += (fs.IUPV(2) == 0 ? 0.0 : 1.0) * as * fs.VV(2) * r;
      out_room_l -= (fs.IUPL(2) == 0 ? 0.0 : 1.0) * as * fs.VL(2) * r;
    }
    Row gas, liq;
    mass_rows(ctx, c, fi, fo, st, tr, gt, theta, Vg, Vl, in_corr_g - out_corr_g - side_corr_g,
              in_corr_l - out_corr_l - side_corr_l, gas, liq);
    // The cell on the left was solved just before this one: what it lets go moves with its
    // state, which its block gives in this cell's pressure and the change across their
    // shared face. (A junction cell's state moves with its side face as well, which this
    // cell's block does not see: its share stays with the latest iterate, as do the shares
    // of a donor on the right, solved after this cell, and of a junction's end cell.)
    // (The right and side faces' columns first: the left donor's share and move come into
    // the left face's column and the cell's own, which they do not touch, and fewer words
    // of the cell stay live across the left donor's move.)
    donor_share_rows(out_corr_g, out_corr_l, fo.vg, fo.vl, fo.dg, fo.dl, 1, gas, liq);
    if (side_corr_g != 0.0 || side_corr_l != 0.0) {
      const CPTFACE_T& fs = comp.FACES(cur.JFSIDE());
      donor_share_rows(side_corr_g, side_corr_l, fs.VV(2), fs.VL(2), fs.DVVDP, fs.DVLDP, 3, gas, liq);
    }
    if (i > J && i - 1 != side_cell) {
      const CellResponse& r = responses(i - 1);
      switch (order) {  // the block's columns known in each form
        case 2: upstream_rows<2>(ctx, r, i - 1, fi, Vg, Vl, gas, liq); break;
        case 3: upstream_rows<3>(ctx, r, i - 1, fi, Vg, Vl, gas, liq); break;
        default: upstream_rows<4>(ctx, r, i - 1, fi, Vg, Vl, gas, liq); break;
      }
    }
    donor_share_rows(in_corr_g, in_corr_l, fi.vg, fi.vl, fi.dg, fi.dl, 2, gas, liq);

    // Energy rows.
    Row gas_e, mix_e;
    if (ienergy != 0)
      energy_rows(ctx, c, i, fi, fo, st, wall, tr, gt, theta, Vg, Vl, in_room_g - out_room_g, in_room_l - out_room_l,
                  homogeneous, gas_e, mix_e);

    const Row* rows[4];
    block_rows(ctx, c, i, homogeneous, gas, liq, gas_e, mix_e, formed, rows, krev_clear);
    const int32_t ncols = has_side_cell ? 4 : 3;
    if (!solve_rows(rows, order, ncols, A, B)) {
      give_up(w, i, "CELL BLOCK SINGULAR");
      return;
    }
    if (!homogeneous) solve_on_transfer_piece(ctx, c, i, tr, gas, liq, gas_e, rows, ncols, A, B, line);
    if (i == m && ctx.breaks.last == m && end_turn < 3) {
      const double dpr = ctx.breaks.right_face_change(
          comp, ctx.breaks.cell_change(comp, m, B(1, 1), B(1, 2), B(1, 3), ncols == 4 ? B(1, 4) : 0.0));
      const bool in_g = fo.vg - fo.dg * dpr < 0.0, in_l = fo.vl - fo.dl * dpr < 0.0;  // after the change
      CPTFACE_T& f = comp.FACES(m + 1);
      bool again = false;
      if (end_turn == 0) {
        turned_g = fo.sg != 0.0 && in_g;
        turned_l = fo.sl != 0.0 && in_l;
        again = turned_g || turned_l;
        if (again)
          end_words = {c.ALP(2), flag(face_i, fflag::IAPPR), flag(face_i, fflag::LOCKTH), f.IUPV(2), f.IUPL(2)};
      } else if ((turned_g && !in_g) || (turned_l && !in_l)) {
        // A phase whose flow went back out on its turned piece keeps the cell as its
        // donor; the others are tried once more before the block goes back to its first form.
        const bool keep_g = turned_g && in_g, keep_l = turned_l && in_l;
        const bool fewer = end_turn == 1 && (keep_g || keep_l);
        turned_g = fewer && keep_g;
        turned_l = fewer && keep_l;
        again = true;
      }
      if (again) {
        c.ALP(2) = end_words.alp;
        flag(face_i, fflag::IAPPR) = end_words.appeared;
        flag(face_i, fflag::LOCKTH) = end_words.locked;
        f.IUPV(2) = turned_g ? 1 : end_words.iupv;
        f.IUPL(2) = turned_l ? 1 : end_words.iupl;
        end_turn = turned_g || turned_l ? end_turn + 1 : 3;
        --i;  // the same cell again
        continue;
      }
    }

    hand_on_responses(ctx, c, has_side_cell, B, gas, liq, line, responses(i), responses(responses.size()));
    // A receiver that took this cell's outflow at the weight it held before this
    // iteration set it: the volume the two weights part by is a move of the iterate the
    // outer iteration has not yet seen.
    note_weight_moves(w, ctx, c, i, fi, fo, side_flow, theta);
    CellResponse::HeldBeyond& held = responses(i).held_beyond;
    held = homogeneous ? CellResponse::HeldBeyond{left_beyond_fraction(gas, B, order, Vg),
                                                  left_beyond_fraction(liq, B, order, Vl)}
                       : CellResponse::HeldBeyond{};
    c.RHS = theta;
    if (i < m) {
      // What this cell lets go through face i+1 towards its right neighbour.
      const CellResponse::HeldBeyond lets_go =
          glb.OITNO > 1 ? beyond_fraction(held, responses(i).snapped, c) : held;
      in_corr_g = donor_share(theta, arv, a * rv + lets_go.gas, fo.sg * fo.a * fo.vg);
      in_corr_l = donor_share(theta, arl, (1.0 - a) * rl + lets_go.liquid, fo.sl * fo.a * fo.vl);
      in_room_g = donor_share(theta, c.ALP(1), a, fo.sg * fo.a * fo.vg);
      in_room_l = donor_share(theta, 1.0 - c.ALP(1), 1.0 - a, fo.sl * fo.a * fo.vl);
    } else {
      in_corr_g = in_corr_l = in_room_g = in_room_l = 0.0;
    }
    std::swap(left_face, right_face);
    std::swap(here, beyond);
  }

  if (!eliminate_and_assemble(comp, L, R, cur, m, Fspan<double>(AOU.data(), n * n), n, DVB, w.ELIMINATION, responses,
                              tee ? &S : nullptr))
    give_up(w, m, "ELIMINATION FAILED");
}

}  // namespace vtd::solver
