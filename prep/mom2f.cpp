// Two-field face momentum (see mom2f.h).
#include "prep/mom2f.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "attempt_report.h"
#include "base/messages.h"
#include "base/utilities.h"
#include "components/junction_geometry.h"
#include "end_state.h"
#include "prep/closure/common.h"
#include "prep/closure/interfacial2.h"
#include "prep/tee_boundary.h"

namespace vtd::prep {

namespace {

namespace end_code = components::end_code;
using closure::GRAVITY;
using closure::TINY_SPEED;
using detail::FaceRows;
using detail::PhaseRow;

/// A face narrower than this [m2] is closed: it keeps its old velocities.
constexpr double CLOSED_AREA = 1e-10;
/// The equivalent diameter of a cell: D = sqrt(VOL / DX x 4/pi) with 4/pi as 1.27323.
constexpr double FOUR_OVER_PI = 1.27323;
/// The volume that stands for "no limit" in the gravity stabiliser at a boundary end.
constexpr double UNBOUNDED_VOLUME = 1e30;

/// Transport properties of one side of a face.
struct Transport {
  double visl = 0.0, visv = 0.0, sig = 0.0;
};

/// One side of a face: a cell of the component or the neighbour's end cell.
struct FaceSide {
  double alp_cmp = 0.0;  ///< void for comparisons (old level)
  double alp = 0.0;      ///< void for averages and donor values
  double alpst = 0.0;    ///< void at the step start
  double rov = 0.0, rol = 0.0, p = 0.0, dx = 0.0, vol = 0.0;
  Transport tr;
};

FaceSide cell_side(const CPTCELL_T& c, const Transport& tr) noexcept {
  return {c.ALP(1), c.ALP(1), c.ALPST, c.ROV(1), c.ROL(1), c.P(2), c.DX, c.VOL, tr};
}
Transport end_transport(END_STATE es) noexcept { return {es(bd_row::VISL), es(bd_row::VISV), es(bd_row::SIG)}; }
FaceSide outside_side(END_STATE es) noexcept {
  return {es(bd_row::ALP_OLD), es(bd_row::ALP_NEW), es(bd_row::ALP_START), es(bd_row::ROV_NEW), es(bd_row::ROL_NEW),
          es(bd_row::P_NEW),   es(bd_row::DX),      es(bd_row::VOL),       end_transport(es)};
}

/// What a face reads of a neighbouring face: the step-start predictors, the dispersed
/// interfacial coefficient and the sine of the inclination.
struct NeighbourFace {
  double vlt2 = 0.0, vvt2 = 0.0, cifn2 = 0.0, grav = 0.0;
};
NeighbourFace inner_face(const CPTFACE_T& f) noexcept { return {f.VLT(2), f.VVT(2), f.CIFN(2), f.GRAV}; }
NeighbourFace outer_face(END_STATE es) noexcept {
  return {es(bd_row::VLT_COPY), es(bd_row::VVT_COPY), es(bd_row::CIFN2), es(bd_row::GRAV)};
}

enum class BreakEnd { NONE, LEFT, RIGHT };

/// The flow that a TEE's side branch carries into the junction cell, seen from one main
/// face: the side-inflow ratios (scaled by the face's dtr in place), the side face's
/// step-start predictors and the other main face's velocities; out: the velocities that
/// carry the inflow (0 when the other main face takes flow away from the junction cell).
struct SideInflow {
  double* ratio_g = nullptr;
  double* ratio_l = nullptr;
  double side_vvt2 = 0.0, side_vlt2 = 0.0;
  const CPTFACE_T* other = nullptr;
  bool left_main = true;  ///< the left main face (inflow towards the right main face)
  double wg = 0.0, wl = 0.0;
};

/// How one face is formed: its two sides, its neighbouring faces and the end rules.
struct FaceSetup {
  FaceSide L, R;
  NeighbourFace prev, next;
  const END_STATE* outside_left = nullptr;   ///< the end state beyond the left side
  const END_STATE* outside_right = nullptr;  ///< the end state beyond the right side
  BreakEnd brk = BreakEnd::NONE;
  bool unbounded = false;     ///< Vbig := 1e30 (an end face without junction variable)
  bool tie_left = false;      ///< equal comparison voids: Vbig is the left side's
  bool upwind_prev_zero = false;  ///< the inside face's predictor counts as 0 (side face, separator outlets)
  bool rest_behind = false;       ///< the fluid behind the face is at rest: no coupling to the inside face
  bool vessel_outlet = false;     ///< a separator's outlet: the vessel on its left, its line on its right
  bool skip_row = false;      ///< the neighbour owns the junction row
  int32_t nff = 1;
  SideInflow* inflow = nullptr;
};

/// What lives for one call: the run words and the re-solve flag.
struct CallState {
  double DELT = 0.0, DELT_PREV = 0.0, FIFG = 0.0;
  int32_t SIM_MODE = 1, NSTREAM = 0;
  bool resolve = false;
};

enum class FaceOutcome { ROWS, SKIPPED, NOT_FINITE };

[[nodiscard]] bool finite(const PhaseRow& r) noexcept {
  return std::isfinite(r.A) && std::isfinite(r.B) && std::isfinite(r.C) && std::isfinite(r.R);
}
[[nodiscard]] bool same_sign(double a, double b) noexcept { return (a >= 0.0) == (b >= 0.0); }

/// Every face starts the call with its flags clear and its predictors at the old velocities.
void reset_face(CPTFACE_T& f) noexcept {
  std::fill(f.REGFLG.begin(), f.REGFLG.end(), 0);
  f.VVT(1) = f.VV(1);
  f.VLT(1) = f.VL(1);
}

/// The row of a face that keeps its old velocities.
FaceRows closed_rows(CPTFACE_T& f, int32_t k) noexcept {
  std::fill(f.FMOUT.begin(), f.FMOUT.end(), 0.0);
  FaceRows r;
  r.face = k;
  r.gas = {1.0, 0.0, 0.0, f.VV(1)};
  r.liquid = {1.0, 0.0, 0.0, f.VL(1)};
  return r;
}

/// Writes the closure's results into the face.
void store_closure(CPTFACE_T& f, const closure::TwoFieldClosure& c) noexcept {
  f.CIFN(1) = c.CIFN(1);
  f.CIFN(2) = c.CIFN(2);
  f.FWALL = c.FWALL;
  f.FWANN = c.FWANN;
  if (!c.regime_written) return;
  f.FMOUT = c.FMOUT;
  // A flag the closure raised is set; the others keep what the face holds (written as a
  // select, so the fourteen words go as one vector operation).
  for (int32_t i = 1; i <= REGIME_FLAGS; ++i) f.REGFLG(i) = c.REGFLG(i) != 0 ? c.REGFLG(i) : f.REGFLG(i);
  if (c.HLEV_written) f.HLEV = c.HLEV;
  if (c.SCHORD_written) f.SCHORD = c.SCHORD;
}

[[nodiscard]] bool finite(const closure::TwoFieldClosure& c) noexcept {
  bool ok = std::isfinite(c.CIFN(1)) && std::isfinite(c.CIFN(2)) && std::isfinite(c.FWALL) && std::isfinite(c.FWANN);
  if (c.regime_written) ok = ok && std::isfinite(c.FMOUT(1)) && std::isfinite(c.FMOUT(2)) && std::isfinite(c.FMOUT(3));
  return ok;
}

/// Cramer's rule for [a11 a12; a21 a22] (x1, x2) = (b1, b2); false when the determinant
/// is zero or a result is not finite.
[[nodiscard]] bool solve2(double a11, double a12, double a21, double a22, double b1, double b2, double& x1,
                          double& x2) noexcept {
  const double det = a11 * a22 - a12 * a21;
  if (det == 0.0 || !std::isfinite(det)) return false;
  x1 = (b1 * a22 - a12 * b2) / det;
  x2 = (a11 * b2 - a21 * b1) / det;
  return std::isfinite(x1) && std::isfinite(x2);
}

/// What a face that is open and not towards a FILL reads of its two sides: donors,
/// lengths and the averages of the face.
struct FaceState {
  double dP = 0.0;            ///< pressure difference across the face, right less left
  double wv = 0.0, wl = 0.0;  ///< donor weights of gas and liquid: 1 where the left side gives
  bool into_break = false;    ///< liquid flows out of the component into a BREAK
  double dxl = 0.0, dxr = 0.0;  ///< the sides' lengths as the face sees them
  double r = 0.0;             ///< 2 / (dxl + dxr)
  double ru = 0.0;            ///< r, or 1 / the own end cell's length at a BREAK end
  double DL = 0.0, DR = 0.0;  ///< equivalent diameters of the sides
  double abar = 0.0;          ///< face void
  double abarst = 0.0;        ///< face void at the step start
  double rhog = 0.0, rhol = 0.0;
  double alpld = 0.0, alpgd = 0.0;  ///< the liquid donor's and the gas donor's void
  double alpst_ld = 0.0;      ///< the liquid donor's void at the step start
  double vd = 0.0;            ///< the liquid donor's volume
  double vbig = 0.0;          ///< volume of the side with more gas (gravity stabiliser)
};

FaceState face_state(const CPTFACE_T& f, const FaceSetup& s) noexcept {
  const FaceSide& L = s.L;
  const FaceSide& R = s.R;
  FaceState st;
  st.dP = R.p - L.p;
  st.wv = f.VV(1) >= 0.0 ? 1.0 : 0.0;
  st.wl = f.VL(1) >= 0.0 ? 1.0 : 0.0;
  if (std::fabs(f.VV(2)) < TINY_SPEED) st.wv = st.dP < 0.0 ? 1.0 : 0.0;
  if (std::fabs(f.VL(2)) < TINY_SPEED) st.wl = st.dP < 0.0 ? 1.0 : 0.0;
  // Liquid flowing into a BREAK sees the BREAK as a cell as long as its own end cell.
  st.into_break = (s.brk == BreakEnd::LEFT && f.VL(1) < 0.0) || (s.brk == BreakEnd::RIGHT && f.VL(1) > 0.0);
  const FaceSide& own = s.brk == BreakEnd::LEFT ? R : L;
  st.dxl = L.dx;
  st.dxr = R.dx;
  if (st.into_break) (s.brk == BreakEnd::LEFT ? st.dxl : st.dxr) = own.dx;
  st.r = 2.0 / (st.dxl + st.dxr);
  st.ru = s.brk == BreakEnd::NONE ? st.r : 1.0 / own.dx;
  // A boundary's end state has no length: that side takes the other side's diameter.
  st.DL = std::sqrt(FOUR_OVER_PI * L.vol / L.dx);
  st.DR = std::sqrt(FOUR_OVER_PI * R.vol / R.dx);
  if (!(L.dx > 0.0) || !std::isfinite(st.DL)) st.DL = st.DR;
  if (!(R.dx > 0.0) || !std::isfinite(st.DR)) st.DR = st.DL;
  const double wl = st.wl, wv = st.wv;
  st.abar = st.into_break ? own.alp : 0.5 * (L.alp + R.alp);
  st.abarst = 0.5 * (L.alpst + R.alpst);
  st.rhog = 0.5 * (L.rov + R.rov);
  st.rhol = 0.5 * (L.rol + R.rol);
  st.alpld = wl * L.alp + (1.0 - wl) * R.alp;
  st.alpgd = wv * L.alp + (1.0 - wv) * R.alp;
  st.alpst_ld = wl * L.alpst + (1.0 - wl) * R.alpst;
  st.vd = wl * L.vol + (1.0 - wl) * R.vol;
  st.vbig = L.alp_cmp > R.alp_cmp ? L.vol : R.alp_cmp > L.alp_cmp ? R.vol : (s.tie_left ? L.vol : R.vol);
  if (s.unbounded) st.vbig = UNBOUNDED_VOLUME;
  return st;
}

/// Upwind convection of the face's predictors: per phase, the coefficients towards the
/// face before (lc) and after (rc), and the convective terms Gg, Gl.
struct Convection {
  double dtr = 0.0;  ///< ru DELT
  double lcg = 0.0, rcg = 0.0, lcl = 0.0, rcl = 0.0;
  double Gg = 0.0, Gl = 0.0;
  bool cut_left = false, cut_right = false;  ///< no coupling to a BREAK's face on that side
};

Convection convection(const CPTFACE_T& f, const FaceSetup& s, const FaceState& st, double DELT) noexcept {
  Convection cv;
  cv.dtr = st.ru * DELT;
  const double dtr = cv.dtr;
  cv.lcg = st.wv * dtr;
  cv.rcg = (1.0 - st.wv) * dtr;
  cv.lcl = st.wl * dtr;
  cv.rcl = (1.0 - st.wl) * dtr;
  // At an end towards a BREAK whose interfacial word is exactly 0 the couplings towards
  // the BREAK are off: its face is no unknown of this row. What it sends in rests in its
  // reservoir, so it is convected from 0, and the convection stays on the diagonal: it
  // holds the inflow to what the pressure difference can give.
  cv.cut_left = s.brk == BreakEnd::LEFT && (*s.outside_left)(bd_row::CIFN2) == 0.0;
  cv.cut_right = s.brk == BreakEnd::RIGHT && (*s.outside_right)(bd_row::CIFN2) == 0.0;
  const bool prev_rests = s.upwind_prev_zero || cv.cut_left;
  const double prev_vvt = prev_rests ? 0.0 : s.prev.vvt2;
  const double prev_vlt = prev_rests ? 0.0 : s.prev.vlt2;
  const double next_vvt = cv.cut_right ? 0.0 : s.next.vvt2;
  const double next_vlt = cv.cut_right ? 0.0 : s.next.vlt2;
  cv.Gg = cv.lcg * (f.VVT(2) - prev_vvt) + cv.rcg * (next_vvt - f.VVT(2));
  cv.Gl = cv.lcl * (f.VLT(2) - prev_vlt) + cv.rcl * (next_vlt - f.VLT(2));
  return cv;
}

/// Backflow at a component end: the transport terms and the inflow terms of the junction
/// on the left (..L) and right (..R) side of the face.
struct Backflow {
  double Tg = 0.0, Tl = 0.0, HgL = 0.0, HlL = 0.0, HgR = 0.0, HlR = 0.0;
};

Backflow end_backflow(const FaceSetup& s, double dtr) noexcept {
  Backflow b;
  if (s.outside_left != nullptr) {
    const END_STATE& e = *s.outside_left;
    b.Tg = e(bd_row::BACKFLOW_V_TRANSPORT) * dtr;
    b.Tl = e(bd_row::BACKFLOW_L_TRANSPORT) * dtr;
    b.HgL = e(bd_row::BACKFLOW_V_INFLOW) * dtr;
    b.HlL = e(bd_row::BACKFLOW_L_INFLOW) * dtr;
  }
  if (s.outside_right != nullptr) {
    const END_STATE& e = *s.outside_right;
    b.Tg = e(bd_row::BACKFLOW_V_TRANSPORT) * dtr;
    b.Tl = e(bd_row::BACKFLOW_L_TRANSPORT) * dtr;
    b.HgR = e(bd_row::BACKFLOW_V_INFLOW) * dtr;
    b.HlR = e(bd_row::BACKFLOW_L_INFLOW) * dtr;
  }
  return b;
}

/// Flow from a TEE's side branch into the junction cell joins the main face's inflow
/// terms on the side of the junction cell; the ratios are scaled by dtr in place.
void side_inflow(SideInflow& q, double dtr, Backflow& b) noexcept {
  const CPTFACE_T& o = *q.other;
  *q.ratio_l *= dtr;
  *q.ratio_g *= dtr;
  const double ql = *q.ratio_l * q.side_vlt2;
  const double qg = *q.ratio_g * q.side_vvt2;
  const bool liquid_in = q.left_main ? (o.VLT(2) <= 0.0 && o.VL(1) <= 0.0) : (o.VLT(2) >= 0.0 && o.VL(1) >= 0.0);
  const bool gas_in = q.left_main ? (o.VVT(2) <= 0.0 && o.VV(1) <= 0.0) : (o.VVT(2) >= 0.0 && o.VV(1) >= 0.0);
  q.wl = liquid_in ? o.VLT(2) : 0.0;
  q.wg = gas_in ? o.VVT(2) : 0.0;
  if (liquid_in) (q.left_main ? b.HlR : b.HlL) += ql;
  if (gas_in) (q.left_main ? b.HgR : b.HgL) += qg;
  b.Tg += qg * q.wg;
  b.Tl += ql * q.wl;
}

/// The interfacial and wall closure of the face; nothing is stored in the face.
closure::TwoFieldClosure interfacial_closure(const CPTFACE_T& f, const FaceSetup& s, const CallState& cs,
                                             const FaceState& st) noexcept {
  const FaceSide& L = s.L;
  const FaceSide& R = s.R;
  // Every word written once, in the order the record declares them.
  const closure::TwoFieldFace in{
      .ABAR = st.abar, .ALPL = L.alp_cmp, .ALPR = R.alp_cmp, .ALPGD = st.alpgd, .RHOG = st.rhog, .RHOL = st.rhol,
      .SIGD = st.wl * L.tr.sig + (1.0 - st.wl) * R.tr.sig,
      .MULD = st.wl * L.tr.visl + (1.0 - st.wl) * R.tr.visl,
      .MUGD = st.wv * L.tr.visv + (1.0 - st.wv) * R.tr.visv,
      .DL = st.DL, .DR = st.DR, .DXL = st.dxl, .DXR = st.dxr, .R = st.r,
      .VL1 = f.VL(1), .VL2 = f.VL(2), .VV1 = f.VV(1), .VV2 = f.VV(2),
      .GRAV = f.GRAV, .GRAVL = s.prev.grav, .GRAVR = s.next.grav,
      .HD = f.HD, .FA = f.FA, .FRIC = f.FRIC, .FWALL = f.FWALL, .FWANN = f.FWANN, .NFF = s.nff,
      .CIFN1 = f.CIFN(1), .CIFN2 = f.CIFN(2), .CIFN2L = s.prev.cifn2, .CIFN2R = s.next.cifn2,
      .break_end = s.brk != BreakEnd::NONE,
      .standing_share =
          s.vessel_outlet ? closure::outlet_standing_share(f.FWALL, f.FWANN, st.wv, st.wl, st.dP, R.alp) : 0.0,
      .SIM_MODE = cs.SIM_MODE, .FIFG = cs.FIFG, .NSTREAM = cs.NSTREAM, .DELT = cs.DELT};
  return closure::two_field_interfacial_closure(in);
}

/// The terms of the two momentum equations of a face, linearised about the velocities
/// ug, ul (the old ones, or an estimate from the pressure difference for a phase at rest).
struct MomentumTerms {
  double ap = 0.0;              ///< face void kept off 0 and 1
  double ug = 0.0, ul = 0.0;    ///< linearisation velocities
  double uls = 0.0;             ///< ul limited by the liquid the donor can give up in the step
  double ggp = 0.0, glp = 0.0;  ///< positive convection where the predictor runs with the flow
  double fg = 0.0, fg0 = 0.0, fl = 0.0, fl0 = 0.0;  ///< wall friction: at u and at the old velocity
  double kg = 0.0, kl = 0.0;    ///< 1 / (density x phase fraction)
  double phi = 0.0;             ///< gravity stabiliser of the liquid equation
  double cig = 0.0, cil = 0.0;  ///< interfacial exchange on the gas and on the liquid
  double qgx = 0.0, qlx = 0.0;  ///< the explicit parts of the right-hand sides
};

/// A phase's linearisation velocity: its old velocity, or, for a phase at rest, the
/// velocity the pressure difference would give it within the step (or sqrt(|dP| / rho)).
double linearisation_velocity(double v1, double v2, double rho, double dP, double r, double DELT) noexcept {
  if (std::fabs(v2) >= TINY_SPEED) return v1;
  const double q = std::fabs(dP) / rho;
  const double sgn = dP <= 0.0 ? 1.0 : -1.0;
  return sgn * closure::lesser(std::sqrt(q), q * r * DELT);
}

MomentumTerms momentum_terms(const CPTFACE_T& f, const FaceSetup& s, const CallState& cs, const FaceState& st,
                             const Convection& cv, const Backflow& bf, const closure::TwoFieldClosure& c) noexcept {
  const double DELT = cs.DELT, dP = st.dP, abar = st.abar;
  MomentumTerms t;
  t.ap = closure::clamped(abar, 1e-6, 0.999999);
  const double ap = t.ap;
  const double lam = c.regime_written ? c.FMOUT(3) : f.FMOUT(3);
  const double ci0 = c.CIFN(2) * ap + c.CIFN(1) * (1.0 - ap);
  t.ul = linearisation_velocity(f.VL(1), f.VL(2), st.rhol, dP, st.r, DELT);
  t.ug = linearisation_velocity(f.VV(1), f.VV(2), st.rhog, dP, st.r, DELT);
  const double ug = t.ug, ul = t.ul;
  t.ggp = same_sign(ug, f.VVT(2)) ? closure::greater(cv.Gg, 0.0) : 0.0;
  t.glp = same_sign(ul, f.VLT(2)) ? closure::greater(cv.Gl, 0.0) : 0.0;
  // The liquid velocity limited by the liquid the donor cell can give up in the step.
  const double vc = st.vd * (st.alpst_ld - st.alpld);
  const double ac = (1.000001 - st.alpld) * f.FA * cs.DELT_PREV;
  t.uls = ul >= 0.0 ? closure::lesser(closure::greater(0.0, ul + vc / ac), closure::greater(ul, std::fabs(bf.HlL)))
                    : closure::greater(closure::lesser(0.0, ul - vc / ac), closure::lesser(ul, bf.HlR));
  t.fg = std::fabs(ug) * c.FWANN * DELT / f.HD;
  t.fg0 = std::fabs(f.VV(1)) * c.FWANN * DELT / f.HD;
  t.fl = std::fabs(ul) * c.FWALL * DELT / f.HD;
  t.fl0 = std::fabs(f.VL(1)) * c.FWALL * DELT / f.HD;
  t.kg = 1.0 / (st.rhog * ap);
  t.kl = 1.0 / (st.rhol * (1.0 - ap));
  const double pgrad = st.r * dP;
  const double gz = cs.SIM_MODE == 2 ? 0.0 : GRAVITY * f.GRAV;
  // Gravity stabiliser against void waves on inclined faces.
  const double sp = f.VL(1) < 0.0 ? -1.0 : 1.0;
  const double psi =
      closure::lesser(f.GRAV * 0.5 * f.FA * (s.R.alp_cmp - s.L.alp_cmp) / (st.vbig * (1.0 - ap)),
                      f.GRAV * (st.abarst - abar) / ((1.0 - ap) * cs.DELT_PREV * (f.VL(1) + 1e-5 * sp)));
  t.phi = psi > 0.0 && cs.SIM_MODE != 2 ? GRAVITY * DELT * DELT * psi : 0.0;
  const double ci = ug == ul ? 0.2 * ci0 * DELT * std::fabs(ug) : ci0 * DELT * std::fabs(ug - ul);
  t.cig = abar > 0.999999 ? ci * (1.0 - abar) : ci;
  t.cil = abar < 1e-6 ? ci * abar : ci;
  t.qgx = f.VV(1) + (t.fg0 - cv.Gg + t.ggp) * ug - (pgrad / st.rhog + gz) * DELT;
  t.qlx = f.VL(1) - lam - cv.Gl * t.uls + (t.glp + t.fl0) * ul - (pgrad / st.rhol + gz) * DELT;
  return t;
}

/// The local 2 x 2 system of the face with the damping ag, al on the predictors: its
/// solution fixes the interfacial exchange of the rows.
[[nodiscard]] bool solve_local(const CPTFACE_T& f, const Backflow& bf, const MomentumTerms& t, double ag, double al,
                               double& vg, double& vl) noexcept {
  return solve2(1.0 + t.fg + t.fg0 + t.ggp + ag + 2.0 * t.kg * t.cig, -2.0 * t.kg * t.cig, -2.0 * t.kl * t.cil,
                1.0 + t.fl + t.fl0 + t.glp + t.phi + al + 2.0 * t.kl * t.cil,
                ag * f.VVT(2) + bf.Tg + t.qgx + t.kg * t.cig * (t.ug - t.ul),
                al * f.VLT(2) + bf.Tl + t.qlx - t.kl * t.cil * (t.ug - t.ul), vg, vl);
}

/// The face's velocities from the local system: undamped while the old velocities and the
/// predictors agree in sign and the solution keeps those signs, else (and for the rest of
/// the call once it happened) damped towards the predictors.
[[nodiscard]] bool local_velocities(const CPTFACE_T& f, CallState& cs, double r, const Backflow& bf,
                                    const MomentumTerms& t, double& vg, double& vl) noexcept {
  const double agi = r * cs.DELT * std::fabs(t.ug), ali = r * cs.DELT * std::fabs(t.ul);
  if (same_sign(f.VV(1), f.VVT(2)) && same_sign(f.VL(1), f.VLT(2))) {
    if (!solve_local(f, bf, t, 0.0, 0.0, vg, vl)) return false;
    if (!cs.resolve && (!same_sign(vg, f.VV(1)) || !same_sign(vl, f.VL(1)))) {
      if (!solve_local(f, bf, t, agi, ali, vg, vl)) return false;
      cs.resolve = true;
    }
  } else {
    if (!solve_local(f, bf, t, agi, ali, vg, vl)) return false;
    cs.resolve = true;
  }
  return true;
}

/// The rows of a face that is open and not towards a FILL: face state, closure, local
/// solve and the two rows. Nothing is stored in the face unless all is finite.
FaceOutcome face_rows(CPTFACE_T& f, int32_t k, const FaceSetup& s, CallState& cs, FaceRows& out) noexcept {
  const FaceState st = face_state(f, s);
  const Convection cv = convection(f, s, st, cs.DELT);
  Backflow bf = end_backflow(s, cv.dtr);
  const closure::TwoFieldClosure c = interfacial_closure(f, s, cs, st);
  if (s.inflow != nullptr) side_inflow(*s.inflow, cv.dtr, bf);
  if (s.skip_row) {
    if (!finite(c)) return FaceOutcome::NOT_FINITE;
    store_closure(f, c);
    return FaceOutcome::SKIPPED;
  }
  const MomentumTerms t = momentum_terms(f, s, cs, st, cv, bf, c);
  double vg = 0.0, vl = 0.0;
  if (!local_velocities(f, cs, st.r, bf, t, vg, vl)) return FaceOutcome::NOT_FINITE;

  // Tridiagonal rows. Where the fluid behind the face is at rest, the row does not couple
  // to the inside face's velocity: that face's predictor belongs to flow elsewhere in the
  // vessel, and an outlet coupled to it follows it, however fast it runs.
  const double DELT = cs.DELT, ug = t.ug, ul = t.ul, uls = t.uls;
  const double prev_g = s.rest_behind || cv.cut_left ? 0.0 : cv.lcg * ug;
  const double prev_l = s.rest_behind || cv.cut_left ? 0.0 : cv.lcl * uls;
  const double next_g = cv.cut_right ? 0.0 : cv.rcg * ug;
  const double next_l = cv.cut_right ? 0.0 : cv.rcl * uls;
  out.face = k;
  out.gas = {1.0 + t.ggp + 2.0 * t.fg0 + (cv.lcg - cv.rcg) * ug, bf.HgL + prev_g, bf.HgR - next_g,
             t.qgx + cv.Gg * ug - bf.Tg + t.kg * t.cig * (2.0 * (vl - vg) + (ug - ul))};
  out.liquid = {1.0 + t.glp + 2.0 * t.fl0 + t.phi + (cv.lcl - cv.rcl) * uls, st.r * DELT * bf.HlL + prev_l,
                st.r * DELT * bf.HlR - next_l,
                t.qlx + cv.Gl * uls - bf.Tl + t.kl * t.cil * (2.0 * (vg - vl) - (ug - ul))};
  if (!finite(out.gas) || !finite(out.liquid) || !std::isfinite(uls) || !finite(c)) return FaceOutcome::NOT_FINITE;
  store_closure(f, c);
  f.DVLDP = uls;
  return FaceOutcome::ROWS;
}

/// The row of a junction face into its junction systems; outward: the order of GEN.OD
/// of a right or side end (outside coefficient first).
void junction_row(GEN_T& gen, int32_t jn, int32_t jeq, const FaceRows& r, bool outward) noexcept {
  gen.AOV(jn, jn) = r.gas.A;
  gen.AOL(jn, jn) = r.liquid.A;
  gen.DRV(jeq) = r.gas.R;
  gen.DRL(jeq) = r.liquid.R;
  gen.OD(1, jn) = outward ? r.gas.C : r.gas.B;
  gen.OD(2, jn) = outward ? r.gas.B : r.gas.C;
  gen.OD(3, jn) = outward ? r.liquid.C : r.liquid.B;
  gen.OD(4, jn) = outward ? r.liquid.B : r.liquid.C;
}

/// The attempt cannot go on: the component's faces go back to their old velocities.
void momentum_failure(SegmentContext& sx, const char* routine, int32_t first, int32_t last, int32_t k) {
  PrepContext& cx = sx.PREP;
  CPTEL_T& comp = cx.current();
  for (int32_t i = first; i <= last; ++i) {
    CPTFACE_T& f = comp.FACES(i);
    f.VVT(1) = f.VV(1);
    f.VLT(1) = f.VL(1);
    std::fill(f.STCOEF.begin(), f.STCOEF.end(), 0.0);
  }
  cx.STEP_FAILED = 1;
  attempt::note(routine, "MOMENTUM EQUATIONS SINGULAR OR NOT FINITE", comp.CTYPE.view(), comp.NUMCMP, 0, k, "",
                std::numeric_limits<double>::quiet_NaN());
  const std::string text = std::string("*") + routine + "*  MOMENTUM EQUATIONS SINGULAR OR NOT FINITE AT FACE " +
                           std::to_string(k) + ": THE STEP IS REPEATED";
  interface::WRITE_MESSAGE(interface::SEVERITY_WARNING, text, 7, cx.GLB, comp.CTYPE.view(), comp.NUMCMP);
}

/// New-level transport properties of cell k (or the host's flash, which leaves them).
bool evaluate_cell(SegmentContext& sx, components::CellProperties& props, int32_t k) {
  PrepContext& cx = sx.PREP;
  if (sx.HOST_FLASH_ADDRESS != 0) {
    interface::HOST_FLASH_CALL(sx.HOST_FLASH_ADDRESS, 0, k, k, cx.current().CELLS, 2, nullptr, 1);
  } else {
    props.PROPS_CELL_EACH(k, k, 2, cx.GLB, cx.TAB, cx.CPT);
  }
  return !status::failed();
}

/// With the property tables, the new-level transport properties of the cells right of the
/// open faces ilo..ihi, each run of consecutive such cells in one sweep: a table evaluation
/// cannot fail, reads only the cell's own new pressure and temperatures (which the face
/// loop does not change) and starts its interval search from the neighbour's, so the face
/// loop reads the same values it would have evaluated face by face. False (nothing done)
/// where the evaluation goes cell by cell in the loop: the host's flash, or the property
/// handler, whose failure must stop the loop at its cell.
bool evaluate_open_cells(SegmentContext& sx, components::CellProperties& props, int32_t ilo, int32_t ihi) {
  PrepContext& cx = sx.PREP;
  if (sx.HOST_FLASH_ADDRESS != 0 || cx.GLB.NSTREAM >= 1) return false;
  const Fvec<CPTFACE_T>& faces = cx.current().FACES;
  for (int32_t k = ilo; k <= ihi;) {
    if (faces(k).FA < CLOSED_AREA) {
      ++k;
      continue;
    }
    int32_t run_end = k;
    while (run_end < ihi && faces(run_end + 1).FA >= CLOSED_AREA) ++run_end;
    props.PROPS_CELL_EACH(k, run_end, 2, cx.GLB, cx.TAB, cx.CPT);
    k = run_end + 1;
  }
  return true;
}

CallState call_state(const GLB_T& glb) noexcept {
  CallState cs;
  cs.DELT = glb.DELT;
  cs.DELT_PREV = glb.DELT_PREV;
  cs.FIFG = glb.FIFG;
  cs.SIM_MODE = glb.SIM_MODE;
  cs.NSTREAM = glb.NSTREAM;
  return cs;
}

/// Forward elimination state of one phase: (d, e, b) of the last swept face.
struct Sweep {
  double d = 0.0, e = 0.0, b = 1.0;
  /// One face; false on a zero or non-finite pivot or a result that is not finite.
  bool step(const PhaseRow& r) noexcept {
    const double den = r.A - r.B * e;
    if (den == 0.0 || !std::isfinite(den)) return false;
    const double p = 1.0 / den;
    d = (d * r.B + r.R) * p;
    e = r.C * p;
    b = b * r.B * p;
    return std::isfinite(p) && std::isfinite(d) && std::isfinite(e) && std::isfinite(b);
  }
};

struct NoRows {
  void operator()(const FaceRows&) const noexcept {}
};
struct KeepRows {
  std::vector<FaceRows>& rows;
  void operator()(const FaceRows& r) const { rows.push_back(r); }
};

template <class Seen>
void mom2f(SegmentContext& sx, END_STATE esl, END_STATE esr, int32_t njs, int32_t ihi,
           components::CellProperties& props, const Seen& seen) {
  PrepContext& cx = sx.PREP;
  CPTEL_T& comp = cx.current();
  CURCOMP_T& cur = cx.CURCOMP;
  GEN_T& gen = cx.GEN;
  const int32_t ilo = cur.ICELL1();
  const int32_t last = ihi + 1;
  // Without junction variables in the system the component touches no network array.
  const int32_t jnl = njs == 0 ? 0 : cur.JIDXL();
  const int32_t jnr = njs == 0 ? 0 : cur.JIDXR();
  const int32_t jeql = cur.IROWL(), jeqr = cur.IROWR();
  const int32_t iendl = cur.KENDL(), iendr = cur.KENDR();
  Fvec<CPTFACE_T>& faces = comp.FACES;
  Fvec<CPTCELL_T>& cells = comp.CELLS;
  if (last < ilo) return;

  for (const int32_t k : {ilo, last}) {
    std::fill(faces(k).STCOEF.begin(), faces(k).STCOEF.end(), 1.0);
    faces(k).VVT(1) = 0.0;
    faces(k).VLT(1) = 0.0;
  }
  Transport left = end_transport(esl);
  Sweep gas, liquid;
  CallState cs = call_state(cx.GLB);
  const bool evaluated = evaluate_open_cells(sx, props, ilo, ihi);

  // One set-up for the sweep: each face writes every word it sets (the others keep their
  // defaults), rather than a record formed afresh at every face.
  FaceSetup setup;
  for (int32_t k = ilo; k <= last; ++k) {
    CPTFACE_T& f = faces(k);
    reset_face(f);
    const bool closed = f.FA < CLOSED_AREA;
    Transport right;
    if (!closed) {
      if (k < last) {
        if (evaluated ? status::failed() : !evaluate_cell(sx, props, k)) return;
        const CPTCELL_T& c = cells(k);
        right = {c.VISL, c.VISV, c.SIG};
      } else {
        right = end_transport(esr);
      }
    }
    const int32_t code = k == ilo ? iendl : k == last ? iendr : end_code::LATER;
    FaceRows rows;
    if (closed || ((k == ilo || k == last) && code == end_code::FILL)) {
      rows = closed_rows(f, k);
    } else {
      FaceSetup& s = setup;
      s.L = k == ilo ? outside_side(esl) : cell_side(cells(k - 1), left);
      s.L.tr = left;
      s.R = k == last ? outside_side(esr) : cell_side(cells(k), right);
      s.prev = k == ilo ? outer_face(esl) : inner_face(faces(k - 1));
      s.next = k == last ? outer_face(esr) : inner_face(faces(k + 1));
      s.outside_left = k == ilo ? &esl : nullptr;
      s.outside_right = k == last ? &esr : nullptr;
      s.brk = BreakEnd::NONE;
      if (k == ilo && code == end_code::BREAK) s.brk = BreakEnd::LEFT;
      if (k == last && code == end_code::BREAK) s.brk = BreakEnd::RIGHT;
      s.unbounded = (k == ilo && jnl == 0) || (k == last && jnr == 0);
      s.tie_left = k == last;
      s.skip_row = code == end_code::EARLIER;
      s.nff = comp.NFF(k);
      left = right;
      const FaceOutcome o = face_rows(f, k, s, cs, rows);
      if (o == FaceOutcome::NOT_FINITE) {
        momentum_failure(sx, "MOM2F", ilo, last, k);
        return;
      }
      if (o == FaceOutcome::SKIPPED) continue;
    }
    // A closed face evaluated nothing: the next face's left side keeps the properties
    // of the last evaluation.
    if (!closed) left = right;
    seen(rows);

    if (k == ilo && jnl != 0) {
      junction_row(gen, jnl, jeql, rows, false);
    } else if (k == last && jnr != 0) {
      junction_row(gen, jnr, jeqr, rows, true);
    } else {
      if (!gas.step(rows.gas) || !liquid.step(rows.liquid)) {
        momentum_failure(sx, "MOM2F", ilo, last, k);
        return;
      }
      f.VVT(1) = gas.d;
      f.STCOEF(2) = gas.e;
      f.STCOEF(1) = gas.b;
      f.VLT(1) = liquid.d;
      f.STCOEF(5) = liquid.e;
      f.STCOEF(4) = liquid.b;
      f.STCOEF(3) = f.STCOEF(6) = 0.0;
    }
  }

  // Back-substitution from the last swept face: v_k = d_k + e_k v_k+1 gives each face in
  // terms of the junction faces, v_k = d + e v_right + b v_left.
  const int32_t kt = jnr == 0 ? ihi : ihi - 1;
  const int32_t kb = jnl == 0 ? ilo : ilo + 1;
  double gas_d = gas.d, gas_right = gas.e, gas_left = gas.b;
  double liquid_d = liquid.d, liquid_right = liquid.e, liquid_left = liquid.b;
  for (int32_t k = kt; k >= kb; --k) {
    CPTFACE_T& f = faces(k);
    gas_right *= f.STCOEF(2);
    gas_d = gas_d * f.STCOEF(2) + f.VVT(1);
    gas_left = gas_left * f.STCOEF(2) + f.STCOEF(1);
    liquid_right *= f.STCOEF(5);
    liquid_d = liquid_d * f.STCOEF(5) + f.VLT(1);
    liquid_left = liquid_left * f.STCOEF(5) + f.STCOEF(4);
    if (!std::isfinite(gas_d) || !std::isfinite(gas_right) || !std::isfinite(gas_left) ||
        !std::isfinite(liquid_d) || !std::isfinite(liquid_right) || !std::isfinite(liquid_left)) {
      momentum_failure(sx, "MOM2F", ilo, last, k);
      return;
    }
    f.VVT(1) = gas_d;
    f.STCOEF(2) = gas_right;
    f.STCOEF(1) = gas_left;
    f.VLT(1) = liquid_d;
    f.STCOEF(5) = liquid_right;
    f.STCOEF(4) = liquid_left;
  }

  if (njs == 0 || (jnl == 0 && jnr == 0)) return;
  // Substitution of the interior into the junction rows. The rows of GEN.OD that point at
  // this component's inside face: 2 and 4 where the component owns the junction row, 1
  // and 3 where the neighbour does.
  const int32_t ogl = iendl == end_code::EARLIER ? 1 : 2, oll = ogl + 2;
  const int32_t ogr = iendr == end_code::EARLIER ? 1 : 2, olr = ogr + 2;
  const double sl = cur.SGNL(), sr = cur.SGNR(), s = sl * sr;
  if (ilo == ihi && jnl != 0 && jnr != 0) {
    gen.AOV(jnl, jnr) -= gen.OD(ogl, jnl) * s;
    gen.AOL(jnl, jnr) -= gen.OD(oll, jnl) * s;
    gen.AOV(jnr, jnl) -= gen.OD(ogr, jnr) * s;
    gen.AOL(jnr, jnl) -= gen.OD(olr, jnr) * s;
    return;
  }
  const CPTFACE_T& first_inner = faces(std::min(ilo + 1, comp.NCELL + 1));
  const CPTFACE_T& last_inner = faces(ihi);
  if (jnl != 0) {
    gen.AOV(jnl, jnl) -= first_inner.STCOEF(1) * gen.OD(ogl, jnl);
    gen.AOL(jnl, jnl) -= first_inner.STCOEF(4) * gen.OD(oll, jnl);
    gen.DRV(jeql) += first_inner.VVT(1) * sl * gen.OD(ogl, jnl);
    gen.DRL(jeql) += first_inner.VLT(1) * sl * gen.OD(oll, jnl);
  }
  if (jnl != 0 && jnr != 0) {
    gen.AOV(jnl, jnr) -= first_inner.STCOEF(2) * gen.OD(ogl, jnl) * s;
    gen.AOL(jnl, jnr) -= first_inner.STCOEF(5) * gen.OD(oll, jnl) * s;
    gen.AOV(jnr, jnl) -= last_inner.STCOEF(1) * gen.OD(ogr, jnr) * s;
    gen.AOL(jnr, jnl) -= last_inner.STCOEF(4) * gen.OD(olr, jnr) * s;
  }
  if (jnr != 0) {
    gen.AOV(jnr, jnr) -= last_inner.STCOEF(2) * gen.OD(ogr, jnr);
    gen.AOL(jnr, jnr) -= last_inner.STCOEF(5) * gen.OD(olr, jnr);
    gen.DRV(jeqr) += last_inner.VVT(1) * sr * gen.OD(ogr, jnr);
    gen.DRL(jeqr) += last_inner.VLT(1) * sr * gen.OD(olr, jnr);
  }
}

}  // namespace

void MOM2F(SegmentContext& sx, END_STATE esl, END_STATE esr, int32_t njs, int32_t ihi,
           components::CellProperties& props) {
  mom2f(sx, esl, esr, njs, ihi, props, NoRows{});
}

void detail::MOM2F_ROWS(SegmentContext& sx, END_STATE esl, END_STATE esr, int32_t njs, int32_t ihi,
                        components::CellProperties& props, std::vector<FaceRows>& rows) {
  mom2f(sx, esl, esr, njs, ihi, props, KeepRows{rows});
}

void MOM2F_TEE(SegmentContext& sx, END_STATE esl, END_STATE esr, END_STATE ess, int32_t njs, int32_t ihi,
               components::CellProperties& props) {
  PrepContext& cx = sx.PREP;
  CPTEL_T& comp = cx.current();
  CURCOMP_T& cur = cx.CURCOMP;
  GEN_T& gen = cx.GEN;
  const int32_t jc = cur.JCELLC();
  const int32_t fl = jc, fr = jc + 1, fs = cur.JFSIDE();
  Fvec<CPTFACE_T>& faces = comp.FACES;

  // The three junctions: face, junction number (0 towards a boundary), right-hand-side
  // row, end code, orientation, end state.
  struct Junction {
    int32_t face, jn, jeq, code;
    double sgn;
    const END_STATE* es;
  };
  const auto number = [njs](int32_t j) { return njs == 0 ? 0 : j; };
  const Junction jl{fl, number(cur.JIDXL()), cur.IROWL(), cur.KENDL(), cur.SGNL(), &esl};
  const Junction jr{fr, number(cur.JIDXR()), cur.IROWR(), cur.KENDR(), cur.SGNR(), &esr};
  const Junction js{fs, number(cur.JIDXS()), cur.IROWS(), cur.KENDS(), cur.SGNS(), &ess};

  for (const Junction* j : {&jl, &jr, &js}) {
    CPTFACE_T& f = faces(j->face);
    std::fill(f.STCOEF.begin(), f.STCOEF.end(), 1.0);
    f.VVT(1) = 0.0;
    f.VLT(1) = 0.0;
  }
  // One evaluation of the junction cell, whether or not the first face is open.
  if (!evaluate_cell(sx, props, jc)) return;
  const CPTCELL_T& cell = comp.CELLS(jc);
  const FaceSide junction = cell_side(cell, {cell.VISL, cell.VISV, cell.SIG});
  const bool separ = components::is_type(comp, "SEPAR");
  CallState cs = call_state(cx.GLB);
  const CPTFACE_T& side = faces(fs);
  SideInflow at_left{&cur.BMTV1(), &cur.BMTL1(), side.VVT(2), side.VLT(2), &faces(fr), true};
  SideInflow at_right{&cur.BMTV2(), &cur.BMTL2(), side.VVT(2), side.VLT(2), &faces(fl), false};

  // The rows of the faces on a FILL or BREAK (left, right, side), kept for their
  // elimination below.
  TeeFaceRow gas_rows[TEE_FACES], liquid_rows[TEE_FACES];
  bool on_boundary[TEE_FACES] = {false, false, false};
  const Junction* const faces_lrs[TEE_FACES] = {&jl, &jr, &js};
  auto fail = [&](int32_t face) {
    momentum_failure(sx, "MOM2F_TEE", fl, fr, face);
    CPTFACE_T& sf = faces(fs);
    sf.VVT(1) = sf.VV(1);
    sf.VLT(1) = sf.VL(1);
    std::fill(sf.STCOEF.begin(), sf.STCOEF.end(), 0.0);
  };

  for (const Junction* j : {&js, &jl, &jr}) {
    CPTFACE_T& f = faces(j->face);
    reset_face(f);
    const bool is_left = j == &jl;
    // An end on a FILL or BREAK has no junction variable: its face is formed by the rules
    // of a pipe's end on that boundary (the FILL's given velocity; the BREAK's pressure and
    // backflow, no volume limit beyond it) and eliminated into the junction rows below.
    const bool at_boundary = j->jn == 0;
    FaceRows rows;
    if (f.FA < CLOSED_AREA || (at_boundary && j->code == end_code::FILL)) {
      rows = closed_rows(f, j->face);
      // A main face that keeps its given velocity takes no momentum from the side branch:
      // the outer iteration must not add the inflow ratios to it unscaled.
      if (j != &js) {
        SideInflow& q = is_left ? at_left : at_right;
        *q.ratio_g = *q.ratio_l = 0.0;
      }
    } else {
      FaceSetup s;
      s.L = is_left ? outside_side(*j->es) : junction;
      s.R = is_left ? junction : outside_side(*j->es);
      s.prev = is_left ? outer_face(*j->es) : inner_face(faces(fl));
      s.next = is_left ? inner_face(faces(fr)) : outer_face(*j->es);
      (is_left ? s.outside_left : s.outside_right) = j->es;
      s.tie_left = !is_left;
      // Nothing behind the side face moves along the branch: the main line meets it at right
      // angles. A separator's outlets draw from the vessel, where the inlet's fluid is at rest.
      s.upwind_prev_zero = (separ && !is_left) || j == &js;
      s.rest_behind = separ && !is_left;
      s.vessel_outlet = separ && !is_left;
      s.skip_row = j->code == end_code::EARLIER;
      s.nff = comp.NFF(j->face);
      if (at_boundary) {
        s.unbounded = true;
        if (j->code == end_code::BREAK) s.brk = is_left ? BreakEnd::LEFT : BreakEnd::RIGHT;
      }
      // The momentum the side branch brings in reaches the open main faces whether the side
      // ends at a junction or on a boundary: the ratios are scaled by the face's DELT / dx
      // here, and the outer iteration adds them to the main faces' velocities as they are.
      if (j != &js) s.inflow = is_left ? &at_left : &at_right;
      const FaceOutcome o = face_rows(f, j->face, s, cs, rows);
      if (o == FaceOutcome::NOT_FINITE) return fail(j->face);
      if (o == FaceOutcome::SKIPPED) continue;
    }
    if (at_boundary) {
      // The coefficient on the faces inside the junction cell: C of the left face, B of
      // the right and side faces.
      const int32_t e = is_left ? 0 : j == &jr ? 1 : 2;
      on_boundary[e] = true;
      gas_rows[e] = {rows.gas.A, is_left ? rows.gas.C : rows.gas.B, rows.gas.R};
      liquid_rows[e] = {rows.liquid.A, is_left ? rows.liquid.C : rows.liquid.B, rows.liquid.R};
      continue;
    }
    junction_row(gen, j->jn, j->jeq, rows, j != &jl);
  }

  // The boundary faces in terms of the junction faces.
  double dg[TEE_FACES] = {}, dl[TEE_FACES] = {}, eg[TEE_FACES][TEE_FACES] = {}, el[TEE_FACES][TEE_FACES] = {};
  const bool any_boundary = on_boundary[0] || on_boundary[1] || on_boundary[2];
  if (any_boundary) {
    if (!SOLVE_TEE_BOUNDARY_FACES(gas_rows, on_boundary, dg, eg) ||
        !SOLVE_TEE_BOUNDARY_FACES(liquid_rows, on_boundary, dl, el))
      return fail(fs);
    for (int32_t b = 0; b < TEE_FACES; ++b) {
      if (!on_boundary[b]) continue;
      CPTFACE_T& f = faces(faces_lrs[b]->face);
      f.VVT(1) = dg[b];
      f.VLT(1) = dl[b];
      for (int32_t t = 0; t < TEE_FACES; ++t) {
        f.STCOEF(1 + t) = eg[b][t];
        f.STCOEF(4 + t) = el[b][t];
        f.STCOEF(7 + t) = 0.0;
      }
    }
  }

  if (js.jn != 0) {
    // The momentum that side-branch inflow carries into the main line.
    if (jl.jn != 0 && cur.ICELL1() == jc && faces(fl).FA >= CLOSED_AREA) {
      gen.AOV(jl.jn, js.jn) = -cur.BMTV1() * at_left.wg * jl.sgn;
      gen.AOL(jl.jn, js.jn) = -cur.BMTL1() * at_left.wl * jl.sgn;
    }
    if (jr.jn != 0 && fr == ihi + 1 && faces(fr).FA >= CLOSED_AREA) {
      gen.AOV(jr.jn, js.jn) = -cur.BMTV2() * at_right.wg * jr.sgn;
      gen.AOL(jr.jn, js.jn) = -cur.BMTL2() * at_right.wl * jr.sgn;
    }
  }
  if (njs == 0) return;
  // Cross coupling of the three junction faces through the junction cell; a face on a
  // boundary enters through its velocity in terms of the junction faces.
  for (const Junction* x : {&jl, &jr, &js}) {
    if (x->jn == 0) continue;
    const int32_t og = x->code == end_code::EARLIER ? 1 : 2, ol = og + 2;
    const double cg = gen.OD(og, x->jn) * x->sgn, cl = gen.OD(ol, x->jn) * x->sgn;
    for (const Junction* y : {&jl, &jr, &js}) {
      if (y == x || y->jn == 0) continue;
      gen.AOV(x->jn, y->jn) -= cg * y->sgn;
      gen.AOL(x->jn, y->jn) -= cl * y->sgn;
    }
    for (int32_t b = 0; b < TEE_FACES && any_boundary; ++b) {
      if (!on_boundary[b]) continue;
      gen.DRV(x->jeq) += cg * dg[b];
      gen.DRL(x->jeq) += cl * dl[b];
      for (int32_t t = 0; t < TEE_FACES; ++t) {
        const Junction* y = faces_lrs[t];
        if (y->jn == 0) continue;
        gen.AOV(x->jn, y->jn) -= cg * eg[b][t] * y->sgn;
        gen.AOL(x->jn, y->jn) -= cl * el[b][t] * y->sgn;
      }
    }
  }
}

}  // namespace vtd::prep
