#include "prep/femom3.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "attempt_report.h"
#include "base/messages.h"
#include "components/init_context.h"
#include "components/junction_geometry.h"
#include "prep/closure/flow_pattern3.h"
#include "prep/closure/friction.h"
#include "prep/closure/interfacial_drag3.h"
#include "prep/closure/oil_water.h"
#include "prep/lu.h"
#include "prep/lu3b.h"
#include "prep/tee_boundary.h"

namespace vtd::prep {

namespace {

using closure::clamped;
using closure::greater;
using closure::lesser;

namespace end_code = components::end_code;

constexpr double CLOSED_AREA = 1e-10;
constexpr double TINY = closure::TINY_SPEED;
/// The oil's place in the per-phase arrays (gas, oil, water).
constexpr int32_t OIL = 2;

/// Where a face lies: inside the component or at one of its ends (FaceInput::end; a TEE's
/// faces by their end, the side's included).
namespace face_end {
inline constexpr int32_t INTERIOR = 0;
inline constexpr int32_t LEFT = 1;   // the component's first face
inline constexpr int32_t RIGHT = 2;  // its last face
inline constexpr int32_t SIDE = 3;   // a TEE's or SEPAR's side face
}  // namespace face_end

/// A velocity's direction: zero counts as positive.
bool negative(double v) noexcept { return v < 0.0; }
bool same_sign(double a, double b) noexcept { return negative(a) == negative(b); }
/// Bit 0 of a LOGICAL word.
bool bit0(int32_t w) noexcept { return (w & 1) != 0; }

/// LOWLOCK as it was at entry, put back on every way out of the routine.
class LowlockGuard {
 public:
  explicit LowlockGuard(GLB_PHASE3_T& p3) noexcept : p3_(p3), saved_(p3.LOWLOCK) {}
  ~LowlockGuard() { p3_.LOWLOCK = saved_; }
  LowlockGuard(const LowlockGuard&) = delete;
  LowlockGuard& operator=(const LowlockGuard&) = delete;
  [[nodiscard]] int32_t saved() const noexcept { return saved_; }

 private:
  GLB_PHASE3_T& p3_;
  int32_t saved_;
};

/// One side of a face: a cell of the component or the neighbour described by an end state.
struct Side {
  double DX = 0.0, VOL = 0.0, D = 0.0;
  double a = 0.0;      // ALP(1) (end state: row 7)
  double anew = 0.0;   // the void averaged into the face void (end state: row 15)
  double oil = 0.0;    // OILALP(1) averaged into the face oil fraction (end state: row 90)
  double oil1 = 0.0;   // OILALP(1) handed to the flow pattern (end state: row 87)
  double alpst = 0.0, rov = 0.0, rol = 0.0, rowat = 0.0, P = 0.0;
};

struct Transport {
  double visl = 0.0, visv = 0.0, viswat = 0.0, sig = 0.0;
};

Side cell_side(const CPTCELL_T& c) noexcept {
  Side s;
  s.DX = c.DX;
  s.VOL = c.VOL;
  s.D = std::sqrt(1.27323 * c.VOL / c.DX);
  s.a = s.anew = c.ALP(1);
  s.oil = s.oil1 = c.PHASE3->OILALP(1);
  s.alpst = c.ALPST;
  s.rov = c.ROV(1);
  s.rol = c.ROL(1);
  s.rowat = c.PHASE3->ROWAT(1);
  s.P = c.P(2);
  return s;
}

Side end_side(END_STATE es) noexcept {
  Side s;
  s.DX = es(bd_row::DX);
  s.VOL = es(bd_row::VOL);
  s.D = std::sqrt(1.27323 * s.VOL / s.DX);
  s.a = es(bd_row::ALP_OLD);
  s.anew = es(bd_row::ALP_NEW);
  s.oil = es(bd_row::OIL_NEW);
  s.oil1 = es(bd_row::OIL_OLD);
  s.alpst = es(bd_row::ALP_START);
  s.rov = es(bd_row::ROV_NEW);
  s.rol = es(bd_row::ROL_NEW);
  s.rowat = es(bd_row::ROWAT_NEW);
  s.P = es(bd_row::P_NEW);
  return s;
}

Transport cell_transport(const CPTCELL_T& c) noexcept { return {c.VISL, c.VISV, c.PHASE3->VISWAT, c.SIG}; }
Transport end_transport(END_STATE es) noexcept {
  return {es(bd_row::VISL), es(bd_row::VISV), es(bd_row::VISWAT), es(bd_row::SIG)};
}

/// What the caller assembles for one face before the common face code runs.
struct FaceInput {
  int32_t i = 0;             // face number
  int32_t end = face_end::INTERIOR;  // INTERIOR, or the LEFT or RIGHT end face
  int32_t iend = end_code::LATER;    // end code of that end
  bool has_row = false;      // the end has a junction row
  bool break_end = false;    // BREAK rules apply (a PIPE or VALVE end towards a BREAK)
  bool first_face = false;   // the component's first face (pattern choice)
  END_STATE es{nullptr, 0};  // the neighbour's end state at an end face
  Side L, R;
  Transport TL, TR;
  double own_alp = 0.0, own_oil = 0.0, own_alpst = 0.0;  // the own end cell's values at an end face
  double own_rov = 0.0, own_rol = 0.0, own_rowat = 0.0, own_dx = 0.0;
  double gm = 0.0, gp = 0.0;            // signed sines of the faces before and after
  double cifn_prev = 0.0, cifn_next = 0.0;
  Farr<double, 3> pred_prev{}, pred_next{};  // latest predictors of the faces before and after
  CPTFACE_T* prev = nullptr;  // faces before and after within the component (flags, IOWMOD)
  CPTFACE_T* next = nullptr;
  CPTFACE_T* upstream_next = nullptr;  // the pattern choice's upstream face against the oil flow
  bool has_prev = false, has_next = false;  // for the flow pattern's upstream rule
  bool tee = false;          // TEE rules: no BREAK rules, minimum rule for aW
  bool rest_behind = false;  // the fluid behind the face is at rest (a separator's outlets)
  // Side-branch momentum of a TEE or SEPAR: face_end::LEFT at the left face (upper coupling
  // gains), face_end::RIGHT at the right face (lower coupling gains), 0 none.
  int32_t side_step = 0;
  Farr<double*, 3> side_ratio{};   // the CURCOMP ratios, scaled here by DELT r0
  double side_m = 0.0;             // the multiplier M1 or M2
  Farr<double, 3> side_pred{};     // latest predictors of the side face
  Farr<double, 3> other_pred{}, other_old{};  // latest predictors and old velocities of the other main face
  Farr<double, 3>* side_u = nullptr;           // out: the values u of the step
};

struct FaceEq {
  Farr<FaceEquation, 3> k;
  double vo = 0.0;  // solved oil velocity
};

// ---- The common face inputs -------------------------------------------------------------

/// Gas, oil and water velocities of a face at the old level, and its latest predictors.
Farr<double, 3> old_velocities(const CPTFACE_T& f) noexcept { return {f.VV(1), f.VL(1), f.PHASE3->VW(1)}; }
Farr<double, 3> predictors(const CPTFACE_T& f) noexcept { return {f.VVT(2), f.VLT(2), f.PHASE3->VWT(2)}; }

/// What a face needs of the face before or after it: that face of the component, or at
/// an end the copy the neighbour's end state holds of its face.
struct Beyond {
  double grav = 0.0, cifn = 0.0;
  Farr<double, 3> pred{};
};
Beyond beyond(const CPTFACE_T& f) noexcept { return {f.GRAV, f.CIFN(2), predictors(f)}; }
Beyond beyond(END_STATE es) noexcept {
  return {es(bd_row::GRAV), es(bd_row::CIFN2), {es(bd_row::VVT_COPY), es(bd_row::VLT_COPY), es(bd_row::VWT_COPY)}};
}
void take_beyond(FaceInput& in, const Beyond& before, const Beyond& after) noexcept {
  in.gm = before.grav;
  in.gp = after.grav;
  in.cifn_prev = before.cifn;
  in.cifn_next = after.cifn;
  in.pred_prev = before.pred;
  in.pred_next = after.pred;
}

/// The component's own cell behind an end face.
void take_own_cell(FaceInput& in, const CPTCELL_T& own) noexcept {
  in.own_alp = own.ALP(1);
  in.own_oil = own.PHASE3->OILALP(1);
  in.own_alpst = own.ALPST;
  in.own_rov = own.ROV(1);
  in.own_rol = own.ROL(1);
  in.own_rowat = own.PHASE3->ROWAT(1);
  in.own_dx = own.DX;
}

/// An end face enters the call with unit influences and no predictor.
void clear_end_face(CPTFACE_T& f) noexcept {
  for (int32_t m = 1; m <= 9; ++m) f.STCOEF(m) = 1.0;
  f.VVT(1) = f.VLT(1) = f.PHASE3->VWT(1) = 0.0;
}

/// Every face starts from no regime flags and its old velocities as predictors.
void start_face(CPTFACE_T& f) noexcept {
  for (int32_t m = 1; m <= REGIME_FLAGS; ++m) f.REGFLG(m) = 0;
  f.VVT(1) = f.VV(1);
  f.VLT(1) = f.VL(1);
  f.PHASE3->VWT(1) = f.PHASE3->VW(1);
}

/// A closed or given face keeps its old velocities: no flow-pattern output, identity
/// equations.
void hold_face(CPTFACE_T& f, FaceEq& eq) noexcept {
  f.FMOUT(1) = f.FMOUT(2) = f.FMOUT(3) = 0.0;
  f.PHASE3->FMOUTW = 0.0;
  const Farr<double, 3> v = old_velocities(f);
  for (int32_t m = 1; m <= 3; ++m) eq.k(m) = FaceEquation{1.0, 0.0, 0.0, v(m)};
  eq.vo = f.VL(1);
}

/// What a face that is neither closed nor given reads of its sides before its closures.
struct FaceState {
  double wg = 0.0, wo = 0.0, ww = 0.0;  // donor weights of gas, oil, water: 1 where the left side gives
  double DXL = 0.0, DXR = 0.0;          // the sides' lengths as the face sees them
  double r0 = 0.0;                      // 2 / (DXL + DXR)
  double c = 0.0;                       // DELT r, r: r0, or 1 / the own end cell's length at a BREAK end
  double dP = 0.0;                      // pressure difference across the face, right less left
  double abar = 0.0, aobar = 0.0, awbar = 0.0;  // face void, oil and water fractions
  double ast = 0.0;                     // face void at the step start
  double rg = 0.0, ro = 0.0, rw = 0.0;  // face densities; the oil-water mixture rewrites ro, rw
  double VOLA = 0.0;                    // volume of the side holding more gas (gravity stabiliser)
  double aD = 0.0, VOLD = 0.0, ALPSTD = 0.0;  // the oil donor's void, volume and step-start void
  bool cut_prev = false, cut_next = false;    // the couplings towards a BREAK are off
  Farr<double, 3> pred{};               // the face's latest predictors
  Farr<double, 3> G{};                  // upwind convection of the predictors
  Farr<double, 3> back{};               // backflow transport at an end, times c
  Farr<double, 3> back_in{};            // backflow inflow at an end, times c
  // The closures' inputs. The mixture rule rewrites mu_o and mu_w.
  double mu_o = 0.0, mu_w = 0.0, mu_g = 0.0, sig = 0.0;
  double ac = 0.0;                      // abar kept off 0 and 1
  double aW = 0.0;                      // the void that weights the flow regimes
  double us = 0.0;                      // slip speed of the bubble drag
};

/// The working values and results of one face's closures.
struct Closing {
  double uo = 0.0, uw = 0.0;  // oil and water speeds; the mixture rule rewrites them
  double ug = 0.0;            // gas speed
  double wc = 0.0;            // water cut
  int32_t k = 1;              // the oil-water pattern; 1: oil and water mixed
  double s = 0.0;             // stratification weight
  double a = 0.0;             // annular weight
  double Ka = 0.0, Kb = 0.0;  // interfacial coefficients: annular, bubble
  double CwO = 0.0, CwG = 0.0, CwW = 0.0;  // stratified wall coefficients of oil, gas, water
  double Fo = 0.0, Fw = 0.0;  // level-gradient terms of the oil and water layers
  double Kow = 0.0;           // oil-water interfacial coefficient
  double share = 1.0;         // the share of the gas-liquid coefficients taken (closed_face_drag)
};

/// What the side branch of a TEE or SEPAR adds to a main face's momentum, per phase.
struct SideTerms {
  Farr<double, 3> x{};    // the scaled ratio times the side face's predictor
  Farr<double, 3> add{};  // into the coupling towards the side
  Farr<double, 3> uk{};   // the other main face's predictor where it carries flow towards this face
};

/// A face whose wall friction is blocked carries no interfacial exchange and no level gradient.
bool blocked(const CPTFACE_T& f) noexcept {
  return f.FWALL >= closure::BLOCKED_FRICTION || f.FWANN >= closure::BLOCKED_FRICTION;
}

/// The face's averages of the two sides (of the own end cell and the neighbour's end state
/// at an end face) and the oil donor's values.
void face_averages(const FaceInput& in, bool oil_leaves, FaceState& st) noexcept {
  const Side& L = in.L;
  const Side& R = in.R;
  const bool left_end = in.end == face_end::LEFT, right_end = in.end == face_end::RIGHT;
  if (in.end == face_end::INTERIOR) {
    st.abar = 0.5 * (L.a + R.a);
    st.aobar = 0.5 * (L.oil + R.oil);
    st.ast = 0.5 * (L.alpst + R.alpst);
    st.rg = 0.5 * (L.rov + R.rov);
    st.ro = 0.5 * (L.rol + R.rol);
    st.rw = 0.5 * (L.rowat + R.rowat);
  } else {
    const Side& N = left_end ? L : R;
    st.abar = in.break_end && oil_leaves ? in.own_alp : 0.5 * (in.own_alp + N.anew);
    st.aobar = 0.5 * (in.own_oil + N.oil);
    st.ast = 0.5 * (in.own_alpst + N.alpst);
    st.rg = 0.5 * (in.own_rov + N.rov);
    st.ro = 0.5 * (in.own_rol + N.rol);
    st.rw = 0.5 * (in.own_rowat + N.rowat);
  }
  st.awbar = clamped(1.0 - st.abar - st.aobar, 0.0, 1.0);
  st.VOLA = L.a <= R.a ? R.VOL : L.VOL;
  if (right_end) st.VOLA = R.a <= L.a ? L.VOL : R.VOL;
  if (in.end != face_end::INTERIOR && !in.has_row && !in.tee) st.VOLA = 1e30;
  // The neighbour's void on the oil-donor side is its new one (row 15).
  const double aLd = left_end ? L.anew : L.a, aRd = right_end ? R.anew : R.a;
  st.aD = st.wo * aLd + (1.0 - st.wo) * aRd;
  st.VOLD = st.wo * L.VOL + (1.0 - st.wo) * R.VOL;
  st.ALPSTD = st.wo * L.alpst + (1.0 - st.wo) * R.alpst;
}

/// Upwind convection of the face's predictors and, at an end face, the backflow terms of
/// the junction.
void face_convection(const FaceInput& in, const CPTFACE_T& f, FaceState& st) noexcept {
  const bool left_end = in.end == face_end::LEFT, right_end = in.end == face_end::RIGHT;
  // At an end towards a BREAK whose interfacial word is exactly 0 the couplings towards
  // the neighbour are off: its face is no unknown of this row, and its fluid is at rest.
  const bool cut = in.break_end && in.es(bd_row::CIFN2) == 0.0;
  st.cut_prev = cut && left_end;
  st.cut_next = cut && right_end;
  st.pred = {f.VVT(2), f.VLT(2), f.PHASE3->VWT(2)};
  const Farr<double, 3> w0 = {st.wg, st.wo, st.ww};
  for (int32_t k = 1; k <= 3; ++k) {
    // Beyond a pressure boundary the fluid is at rest: flow drawn in from it starts from 0.
    const double back = st.pred(k) - (st.cut_prev ? 0.0 : in.pred_prev(k));
    const double fwd = (st.cut_next ? 0.0 : in.pred_next(k)) - st.pred(k);
    st.G(k) = st.c * (w0(k) * back + (1.0 - w0(k)) * fwd);
  }
  if (in.end != face_end::INTERIOR) {
    st.back = {in.es(bd_row::BACKFLOW_V_TRANSPORT) * st.c, in.es(bd_row::BACKFLOW_L_TRANSPORT) * st.c,
               in.es(bd_row::BACKFLOW_W_TRANSPORT) * st.c};
    st.back_in = {in.es(bd_row::BACKFLOW_V_INFLOW) * st.c, in.es(bd_row::BACKFLOW_L_INFLOW) * st.c,
                  in.es(bd_row::BACKFLOW_W_INFLOW) * st.c};
  }
}

/// The closures' inputs: a phase at rest takes its donor from the pressure difference,
/// and the donors give the viscosities and the surface tension.
void closure_inputs(const FaceInput& in, const CPTFACE_T& f, FaceState& st) noexcept {
  if (std::fabs(f.VV(2)) < TINY) st.wg = st.dP < 0.0 ? 1.0 : 0.0;
  if (std::fabs(f.VL(2)) < TINY) st.wo = st.dP < 0.0 ? 1.0 : 0.0;
  if (std::fabs(f.PHASE3->VW(2)) < TINY) st.ww = st.dP < 0.0 ? 1.0 : 0.0;
  const double wg = st.wg, wo = st.wo, ww = st.ww;
  st.mu_o = wo * in.TL.visl + (1.0 - wo) * in.TR.visl;
  st.sig = wo * in.TL.sig + (1.0 - wo) * in.TR.sig;
  st.mu_g = wg * in.TL.visv + (1.0 - wg) * in.TR.visv;
  st.mu_w = ww * in.TL.viswat + (1.0 - ww) * in.TR.viswat;
  st.ac = clamped(st.abar, 1e-6, 0.999999);
  const Side& L = in.L;
  const Side& R = in.R;
  st.aW = (in.break_end) ? st.ac : greater(1e-6, lesser(L.a, R.a));
  if (!in.break_end) {
    if (f.GRAV >= 0.3 && L.a > R.a) st.aW = L.a;
    if (f.GRAV <= -0.3 && R.a > L.a) st.aW = R.a;
  }
  st.us = clamped(std::fabs(f.VV(2) - f.VL(2)), 0.1, 100.0);
}

/// The face state: donors, lengths, averages, convection and the closures' inputs.
FaceState face_state(const FaceInput& in, const CPTFACE_T& f, double DELT) noexcept {
  const bool left_end = in.end == face_end::LEFT, right_end = in.end == face_end::RIGHT;
  FaceState st;
  st.wg = f.VV(1) >= 0.0 ? 1.0 : 0.0;
  st.wo = f.VL(1) >= 0.0 ? 1.0 : 0.0;
  st.ww = f.PHASE3->VW(1) >= 0.0 ? 1.0 : 0.0;
  st.DXL = in.L.DX;
  st.DXR = in.R.DX;
  const bool oil_leaves = (left_end && f.VL(1) < 0.0) || (right_end && f.VL(1) > 0.0);
  if (in.break_end && oil_leaves) (left_end ? st.DXL : st.DXR) = in.own_dx;
  st.r0 = 2.0 / (st.DXL + st.DXR);
  const double r = in.break_end ? 1.0 / in.own_dx : st.r0;
  st.c = DELT * r;
  st.dP = in.R.P - in.L.P;
  face_averages(in, oil_leaves, st);
  face_convection(in, f, st);
  closure_inputs(in, f, st);
  return st;
}

/// Momentum brought in by the side branch of a TEE or SEPAR. The ratios are scaled and
/// the values u of the side-to-main couplings found on every main face, the one whose row
/// the neighbour writes included: the couplings after the face loop and the next passes
/// read them whoever writes the row. The main-line coupling only where the other main
/// face carries flow towards this one.
SideTerms side_momentum(const FaceInput& in, double DELT, double r0) noexcept {
  SideTerms t;
  if (in.side_step == 0) return t;
  const double q = DELT * r0;
  for (int32_t m = 1; m <= 3; ++m) {
    double& ratio = *in.side_ratio(m);
    ratio *= q;
    t.x(m) = ratio * in.side_pred(m);
    const bool towards = in.side_step == face_end::LEFT ? in.other_pred(m) <= 0.0 && in.other_old(m) <= 0.0
                                           : in.other_pred(m) >= 0.0 && in.other_old(m) >= 0.0;
    if (towards) {
      t.add(m) = m == OIL ? t.x(m) * DELT * r0 : t.x(m);
      t.uk(m) = in.other_pred(m);
    }
    if (in.side_u) (*in.side_u)(m) = t.uk(m);
  }
  return t;
}

/// The state of one call.
class Femom3 {
 public:
  Femom3(SegmentContext& sx, components::CellProperties& props, Femom3Trace* trace)
      : cx_(sx.PREP),
        comp_(sx.current()),
        cur_(cx_.CURCOMP),
        glb_(cx_.GLB),
        gen_(cx_.GEN),
        p3_(*glb_.PHASE3),
        props_(props),
        trace_(trace),
        guard_(p3_) {}

  void run_pipe(END_STATE esl, END_STATE esr, int32_t ihi);
  void run_tee(END_STATE esl, END_STATE esr, END_STATE ess, int32_t ihi);

 private:
  bool update_cell(int32_t i);
  bool face(FaceInput& in, FaceEq& eq);
  // The stages of face().
  /// The oil-water mixture rule at weight w: rewrites the liquid densities, viscosities and
  /// speeds; returns the mixture weight.
  double mix(FaceState& st, Closing& cl, double w);
  /// The closures of a face and their storing; a face closed to a phase gets its
  /// interfacial drag alone, where the phases it passes come in from the line beyond.
  void close_face(const FaceInput& in, CPTFACE_T& f, FaceState& st);
  /// The closures of a face and their storing, the interfacial coefficients taken at
  /// `share` of the closures' values (1 on a face whose friction is not blocked).
  void run_closures(const FaceInput& in, CPTFACE_T& f, FaceState& st, double share);
  /// The gas-liquid drag of a face closed to a phase on the share of the line that stands
  /// in the way of the phase coming in, nothing else of the closures kept.
  void closed_face_drag(const FaceInput& in, CPTFACE_T& f, const FaceState& st, double share);
  /// A steep face: oil and water mixed, the drag of a vertical flow.
  void steep_closure(CPTFACE_T& f, FaceState& st, Closing& cl);
  /// Any other face: the flow-pattern closure, blended with the bubble drag and the annular
  /// film where the flow is not fully stratified.
  void pattern_closure(const FaceInput& in, CPTFACE_T& f, FaceState& st, Closing& cl);
  closure::FlowPattern3In pattern_input(const FaceInput& in, const CPTFACE_T& f, const FaceState& st,
                                        int32_t k) const;
  /// The closures' results into the face: wall friction, regime outputs, and the
  /// interfacial coefficients relaxed towards their new values.
  void store_closure(const FaceInput& in, CPTFACE_T& f, const FaceState& st, Closing& cl);
  /// The input of the face's 3 x 3 system.
  Femom3FaceIn solve_input(const FaceInput& in, const CPTFACE_T& f, const FaceState& st, const SideTerms& side,
                           double Fo, double Fw) const;
  void fail(int32_t face, bool pivot);
  void junction_row(const FaceEq& eq, bool first, int32_t j, int32_t q);
  void couple_ends(int32_t ilo, int32_t ihi, int32_t jnl, int32_t jnr);
  void count(Farr<int32_t, Femom3Trace::FACES> Femom3Trace::*what, int32_t i) {
    if (trace_ && i >= 1 && i <= Femom3Trace::FACES) ++(trace_->*what)(i);
  }

  PrepContext& cx_;
  CPTEL_T& comp_;
  CURCOMP_T& cur_;
  GLB_T& glb_;
  GEN_T& gen_;
  GLB_PHASE3_T& p3_;
  components::CellProperties& props_;
  Femom3Trace* trace_;
  LowlockGuard guard_;
  bool resolved_ = false;  // a second solution was made in this call
};

bool Femom3::update_cell(int32_t i) {
  props_.PROPS_CELL_EACH(i, i, 2, glb_, cx_.TAB, cx_.CPT);
  return !status::failed();
}

void Femom3::fail(int32_t face, bool pivot) {
  if (pivot) interface::STDOUT_LINE(" DIVIDE BY ZERO IN FEMOM3");
  cx_.STEP_FAILED = 1;
  attempt::note("FEMOM3", pivot ? "ZERO PIVOT IN THE MOMENTUM EQUATIONS" : "SINGULAR MOMENTUM EQUATIONS",
                comp_.CTYPE.view(), comp_.NUMCMP, 0, face, "", std::numeric_limits<double>::quiet_NaN());
  const std::string text = "*FEMOM3*  SINGULAR MOMENTUM EQUATIONS AT FACE " + std::to_string(face) +
                           ": THE STEP IS REPEATED";
  interface::WRITE_MESSAGE(interface::SEVERITY_WARNING, text, 7, glb_, comp_.CTYPE.view(), comp_.NUMCMP);
}

/// Face state, closures and relaxation of one face that is neither closed nor given; then,
/// unless the neighbour treats this end face as its own, the 3 x 3 system, its solution
/// and the three decoupled face equations in eq. Returns false when the call must end
/// (the attempt has failed); a face whose row the neighbour writes returns true with eq
/// untouched.
bool Femom3::face(FaceInput& in, FaceEq& eq) {
  CPTFACE_T& f = comp_.FACES(in.i);
  FaceState st = face_state(in, f, glb_.DELT);
  close_face(in, f, st);
  double Fo = f.FMOUT(3);
  double Fw = f.PHASE3->FMOUTW;
  if (blocked(f)) Fo = Fw = 0.0;
  const SideTerms side = side_momentum(in, glb_.DELT, st.r0);

  // The neighbour writes the row of this end face.
  if (in.end != face_end::INTERIOR && in.iend == end_code::EARLIER) return true;

  const Femom3FaceOut res = FEMOM3_FACE(solve_input(in, f, st, side, Fo, Fw), resolved_);
  if (trace_ && in.i >= 1 && in.i <= Femom3Trace::FACES) {
    trace_->solves(in.i) += res.solves;
    trace_->pivoting(in.i) += res.pivoting ? 1 : 0;
    trace_->equations(in.i) = res.EQ;
  }
  if (res.status != 0) {
    fail(in.i, res.status == 1);
    return false;
  }
  f.DVLDP = res.UT;
  for (int32_t m = 1; m <= 3; ++m) eq.k(m) = res.EQ(m);
  eq.vo = res.X(2);
  return true;
}

double Femom3::mix(FaceState& st, Closing& cl, double w) {
  const closure::OilWater m = closure::OIL_WATER_MIX(st.ro, st.rw, st.mu_o, st.mu_w, st.abar, st.aobar, cl.uo, cl.uw,
                                                     cl.wc, w, 2, p3_.INVERSION_CUT);
  st.ro = m.rho_o;
  st.rw = m.rho_w;
  st.mu_o = m.mu_o;
  st.mu_w = m.mu_w;
  cl.uo = m.vO;
  cl.uw = m.vW;
  return m.w;
}

void Femom3::close_face(const FaceInput& in, CPTFACE_T& f, FaceState& st) {
  CPTFACE_PHASE3_T& fw = *f.PHASE3;
  if (blocked(f)) {
    const double share =
        closure::outlet_standing_share(f.FWALL, f.FWANN, st.wg, lesser(st.wo, st.ww), st.dP, in.R.anew);
    if (share > 0.0) {
      closed_face_drag(in, f, st, share);
    } else {
      f.CIFN(1) = f.CIFN(2) = 0.0;
    }
    for (int32_t m = 1; m <= 4; ++m) fw.WMT(m) = 0.0;
    return;
  }
  run_closures(in, f, st, 1.0);
}

void Femom3::closed_face_drag(const FaceInput& in, CPTFACE_T& f, const FaceState& st, double share) {
  // The closures of the face state give the gas-liquid drag; the face stays closed to the
  // phase: what they set besides (its friction words, regime, level terms and oil-water
  // mixing, and the run's oil-water tie) is put back, and the face state is theirs alone.
  CPTFACE_PHASE3_T& fw = *f.PHASE3;
  const double fwall = f.FWALL, fwann = f.FWANN, fwwat = fw.FWWAT, fmoutw = fw.FMOUTW, owmix = fw.OWMIX;
  const Farr<double, 3> fmout = f.FMOUT;
  const Farr<int32_t, REGIME_FLAGS> regflg = f.REGFLG;
  const int32_t iowmod = fw.IOWMOD, lowlock = p3_.LOWLOCK;
  const double owratio = p3_.OWRATIO;
  FaceState scratch = st;
  run_closures(in, f, scratch, share);
  f.FWALL = fwall;
  f.FWANN = fwann;
  fw.FWWAT = fwwat;
  f.FMOUT = fmout;
  fw.FMOUTW = fmoutw;
  f.REGFLG = regflg;
  fw.OWMIX = owmix;
  fw.IOWMOD = iowmod;
  p3_.LOWLOCK = lowlock;
  p3_.OWRATIO = owratio;
}

void Femom3::run_closures(const FaceInput& in, CPTFACE_T& f, FaceState& st, double share) {
  CPTFACE_PHASE3_T& fw = *f.PHASE3;
  Closing cl;
  cl.share = share;
  cl.uo = std::fabs(f.VL(1));
  cl.uw = std::fabs(fw.VW(1));
  cl.ug = std::fabs(f.VV(1));
  const double so = cl.uo * st.aobar, sw = cl.uw * st.awbar;
  cl.wc = (so >= TINY || sw >= TINY) ? sw / (so + sw)
          : std::fabs(1.0 - st.abar) >= TINY ? st.awbar / (1.0 - st.abar)
                                             : 0.2;
  if (std::fabs(f.GRAV) > closure::STEEP_SINE)
    steep_closure(f, st, cl);
  else
    pattern_closure(in, f, st, cl);
  store_closure(in, f, st, cl);
}

void Femom3::steep_closure(CPTFACE_T& f, FaceState& st, Closing& cl) {
  CPTFACE_PHASE3_T& fw = *f.PHASE3;
  f.REGFLG(6) = closure::FLAG_SET;
  p3_.LOWLOCK = closure::FLAG_SET;
  p3_.OWRATIO = 1.0;
  fw.IOWMOD = 1;
  fw.OWMIX = 1.0;
  fw.OWMIX = mix(st, cl, fw.OWMIX);
  closure::InterfacialDrag3In d;
  d.D = f.HD;
  d.ALPG = st.abar;
  d.RHOG = st.rg;
  d.RHOL = st.ro;
  d.SIG = st.sig;
  d.MUG = st.mu_g;
  d.MUL = st.mu_o;
  // The drag closure takes the phases' signed velocities: its slip is their difference.
  // Their speeds would see no slip between gas rising and liquid falling at the same pace,
  // and a slip that changes with the pace they share: at a settled level, where the gas
  // below rises and the liquid above falls through cells that hold none of it, the drag
  // would swing with that shared pace and the level's face never come to rest.
  d.VG = f.VV(1);
  d.VL = std::copysign(cl.uo, f.VL(1));
  const closure::InterfacialDrag3 r3 = closure::INTERFACIAL_DRAG3(d);
  cl.a = r3.W;
  cl.Kb = r3.Cb;
  cl.Ka = r3.Ca;
  if (r3.REGFLG3 != 0) f.REGFLG(3) = r3.REGFLG3;
  if (r3.REGFLG4 != 0) f.REGFLG(4) = r3.REGFLG4;
  if (r3.REGFLG5 != 0) f.REGFLG(5) = r3.REGFLG5;
}

closure::FlowPattern3In Femom3::pattern_input(const FaceInput& in, const CPTFACE_T& f, const FaceState& st,
                                              int32_t k) const {
  const CPTFACE_PHASE3_T& fw = *f.PHASE3;
  closure::FlowPattern3In p;
  p.AG0 = std::fabs(f.GRAV);
  p.AGM = std::fabs(in.gm);
  p.AGP = std::fabs(in.gp);
  p.ABAR = st.abar;
  p.ALPL = in.L.a;
  p.ALPR = in.R.a;
  p.AC = st.ac;
  p.VL = f.VL(1);
  p.VV = f.VV(1);
  p.VW = fw.VW(1);
  p.DL = in.L.D;
  p.DR = in.R.D;
  p.DXL = st.DXL;
  p.DXR = st.DXR;
  p.GM = in.gm;
  p.GP = in.gp;
  p.COST = std::sqrt(1.0 - f.GRAV * f.GRAV);
  p.R0 = st.r0;
  p.RHOO = st.ro;
  p.RHOG = st.rg;
  p.RHOW = st.rw;
  p.MUO = st.mu_o;
  p.MUG = st.mu_g;
  p.MUW = st.mu_w;
  p.AOBAR = st.aobar;
  p.OILL = in.L.oil1;
  p.OILR = in.R.oil1;
  p.A = f.FA;
  p.NFF = comp_.NFF(in.i);
  p.FRIC = f.FRIC;
  p.has_prev = in.has_prev;
  p.has_next = in.has_next;
  p.prev_not_stratified = in.prev && in.prev->REGFLG(3) != 0;
  p.next_not_stratified = in.next && in.next->REGFLG(3) != 0;
  p.OW_PATTERN = k;
  p.SIM_MODE = glb_.SIM_MODE;
  p.DELT = glb_.DELT;
  p.IFRIC_OPT = p3_.IFRIC_OPT;
  p.OW_IFRIC_FACTOR = p3_.OW_IFRIC_FACTOR;
  p.OW_MIX_OPT = p3_.OW_MIX_OPT;
  p.OW_VISC_OPT = p3_.OW_VISC_OPT;
  p.INVERSION_CUT = p3_.INVERSION_CUT;
  p.OWMIX = fw.OWMIX;
  return p;
}

void Femom3::pattern_closure(const FaceInput& in, CPTFACE_T& f, FaceState& st, Closing& cl) {
  CPTFACE_PHASE3_T& fw = *f.PHASE3;
  p3_.OWRATIO = 2.0;
  p3_.LOWLOCK = guard_.saved();
  int32_t k = p3_.OW_PATTERN;
  // Oil and water stay mixed downstream of a mixed face no less steep than this one.
  if (!in.first_face) {
    const CPTFACE_T* up = f.VL(1) >= 0.0 ? in.prev : in.upstream_next;
    if (up && up->PHASE3->IOWMOD == 1 && std::fabs(f.GRAV) > std::fabs(up->GRAV) - 0.001) k = 1;
  }
  count(&Femom3Trace::pattern_calls, in.i);
  const closure::FlowPattern3 fp = closure::FLOW_PATTERN3(pattern_input(in, f, st, k));
  for (int32_t m = 1; m <= REGIME_FLAGS; ++m)
    if (fp.REGFLG(m) != 0) f.REGFLG(m) = fp.REGFLG(m);
  fw.OWMIX = fp.OWMIX;
  cl.Fo = fp.GLO;
  cl.Fw = fp.GLW;
  cl.s = fp.s;
  cl.CwO = fp.CwO;
  cl.CwG = fp.CwG;
  cl.CwW = fp.CwW;
  cl.Kow = fp.CiOW;
  const double Ks = fp.CiG;
  k = fp.OW_PATTERN;
  if (cl.s <= 0.0) k = 1;
  fw.IOWMOD = k;
  cl.k = k;
  if (k == 1) {
    p3_.LOWLOCK = closure::FLAG_SET;
    p3_.OWRATIO = 1.0;
  }
  const double x = clamped(st.aW, 0.4, 0.6);
  cl.a = (5.0 * x - 2.0) * (5.0 * x - 2.0) * (7.0 - 10.0 * x);
  if (cl.s < 1.0) {
    mix(st, cl, 1.0);
    fw.OWMIX = (1.0 - cl.s) + cl.s * fw.OWMIX;
    if (st.aW < 0.6) {
      const closure::BubbleDrag bd = closure::BUBBLE_DRAG(st.ro, st.us, st.mu_o, f.HD);
      cl.Kb = bd.c;
      f.REGFLG(3) = bd.REGFLG3;
    }
    if (st.aW > 0.4) {
      const closure::AnnularFilm af = closure::ANNULAR_FILM_FRICTION(
          f.FWALL, f.FWANN, st.ac, cl.uo, cl.ug, greater(in.L.D, in.R.D), st.sig, st.ro, st.rg, st.mu_o, st.mu_g,
          std::abs(comp_.NFF(in.i)), f.FA, f.FRIC, cl.a);
      cl.Ka = af.ci;
      f.FWALL = af.FWALL;
      f.FWANN = af.FWANN;
      f.REGFLG(4) = af.REGFLG4;
    }
  }
  const double a4 = greater(st.ac, 1e-4), b4 = greater(1.0 - st.ac, 1e-4), b1 = greater(1.0 - st.ac, 0.1);
  cl.Ka = Ks * cl.s / b4 + cl.Ka * (1.0 - cl.s) / b1;
  cl.Kb = cl.Kb * (1.0 - cl.s) + Ks * cl.s / a4;
  cl.Kow = cl.Kow / greater(1.0 - fw.OWMIX, 1e-4);
}

void Femom3::store_closure(const FaceInput& in, CPTFACE_T& f, const FaceState& st, Closing& cl) {
  CPTFACE_PHASE3_T& fw = *f.PHASE3;
  const double Kgw = 0.0;  // no closure gives a gas-water coefficient
  const double b = std::fabs(f.GRAV) > closure::STEEP_SINE ? 1.0 : 1.0 - cl.a;
  if (comp_.NFF(in.i) != 0) {
    f.FWALL = cl.s * cl.CwO + (1.0 - cl.s) * f.FWALL;
    f.FWANN = cl.s * cl.CwG + (1.0 - cl.s) * f.FWANN;
    fw.FWWAT = cl.CwW;
  }
  f.FMOUT(1) = cl.s;
  f.FMOUT(2) = cl.a;
  f.FMOUT(3) = cl.Fo;
  fw.FMOUTW = cl.Fw;
  // The interfacial coefficients move at most part of the way towards the closures' values
  // in one call, within bounds set by the face's and its neighbours' present values.
  const double K1 = cl.Ka * cl.a * cl.share, K2 = cl.Kb * b * cl.share;
  const double gr = st.rg / f.HD;
  const double c1 = f.CIFN(1), c2 = f.CIFN(2);
  if (std::fabs(c2) > 1e-6 * greater(K2, gr) || std::fabs(c1) > 1e-6 * greater(K1, gr)) {
    const double top = greater(2.0 * greater(c1, c2), greater(in.cifn_prev, in.cifn_next));
    f.CIFN(2) = greater(0.4 * c2, lesser(0.3 * c2 + 0.7 * K2, top));
    f.CIFN(1) = greater(0.4 * c1, lesser(0.3 * c1 + 0.7 * K1, 2.0 * greater(c1, c2)));
  } else {
    f.CIFN(1) = K1;
    f.CIFN(2) = K2;
  }
  const double wm2 = fw.WMT(2);
  if (cl.k != 1 && std::fabs(wm2) > 1e-6 * greater(cl.Kow, st.ro / f.HD))
    cl.Kow = greater(0.4 * wm2, lesser(0.7 * cl.Kow + 0.3 * wm2, 2.0 * wm2));
  fw.WMT(1) = fw.WMT(2) = cl.Kow;
  fw.WMT(3) = fw.WMT(4) = Kgw;
}

Femom3FaceIn Femom3::solve_input(const FaceInput& in, const CPTFACE_T& f, const FaceState& st, const SideTerms& side,
                                 double Fo, double Fw) const {
  const CPTFACE_PHASE3_T& fw = *f.PHASE3;
  const double DELT = glb_.DELT;
  const bool left_end = in.end == face_end::LEFT, right_end = in.end == face_end::RIGHT;
  Femom3FaceIn y;
  y.V1 = {f.VV(1), f.VL(1), fw.VW(1)};
  y.V2 = {f.VV(2), f.VL(2), fw.VW(2)};
  y.PRED = st.pred;
  y.RHO = {st.rg, st.ro, st.rw};
  y.FW = {f.FWANN, f.FWALL, fw.FWWAT};
  y.G = st.G;
  y.W = {st.wg, st.wo, st.ww};
  y.BK = st.back;
  const Farr<double, 3> inflow = {st.back_in(1), st.back_in(2) * DELT * st.r0, st.back_in(3)};
  if (left_end) y.RLOW = inflow;
  if (right_end) y.RUP = inflow;
  if (in.side_step != 0) {
    for (int32_t m = 1; m <= 3; ++m) {
      (in.side_step == face_end::LEFT ? y.RUP(m) : y.RLOW(m)) += side.add(m);
      y.BK(m) += side.x(m) * (in.side_pred(m) * in.side_m + side.uk(m));
    }
  }
  y.B = left_end ? st.back_in(2) : 0.0;
  y.BP = right_end ? st.back_in(2) : 0.0;
  y.DP = st.dP;
  y.R0 = st.r0;
  y.C = st.c;
  y.DELT = DELT;
  y.DELT_PREV = glb_.DELT_PREV;
  y.SIM_MODE = glb_.SIM_MODE;
  y.FA = f.FA;
  y.GRAV = f.GRAV;
  y.HD = f.HD;
  y.ABAR = st.abar;
  y.AOBAR = st.aobar;
  y.AWBAR = st.awbar;
  y.AC = st.ac;
  y.AST = st.ast;
  y.AL = in.L.a;
  y.AR = in.R.a;
  y.VOLA = st.VOLA;
  y.AD = st.aD;
  y.VOLD = st.VOLD;
  y.ALPSTD = st.ALPSTD;
  y.CIFN1 = f.CIFN(1);
  y.CIFN2 = f.CIFN(2);
  y.KOW = fw.WMT(1);
  y.KGW = fw.WMT(3);
  y.FO = Fo;
  y.FWL = Fw;
  y.cut_prev = st.cut_prev;
  y.cut_next = st.cut_next;
  y.rest_behind = in.rest_behind;
  y.locked = bit0(p3_.LOWLOCK);
  y.OWRATIO = p3_.OWRATIO;
  return y;
}

/// The end face's equations into the junction systems: j the junction variable, q the
/// right-hand-side row; first: the component's first face (lower coupling first).
void Femom3::junction_row(const FaceEq& eq, bool first, int32_t j, int32_t q) {
  const FaceEquation& g = eq.k(1);
  const FaceEquation& o = eq.k(2);
  const FaceEquation& w = eq.k(3);
  gen_.AOV(j, j) = g.diag;
  gen_.AOL(j, j) = o.diag;
  gen_.AOW(j, j) = w.diag;
  gen_.DRV(q) = g.rhs;
  gen_.DRL(q) = o.rhs;
  gen_.OD(1, j) = first ? g.lower : g.upper;
  gen_.OD(2, j) = first ? g.upper : g.lower;
  gen_.OD(3, j) = first ? o.lower : o.upper;
  gen_.OD(4, j) = first ? o.upper : o.lower;
  if (gen_.LWW(q) != 0) return;
  const bool leaves = first ? eq.vo < 0.0 : eq.vo > 0.0;
  if (!bit0(p3_.LOWLOCK) || !leaves) {
    gen_.DRW(q) = w.rhs;
    gen_.OD(5, j) = first ? w.lower : w.upper;
    gen_.OD(6, j) = first ? w.upper : w.lower;
  } else {
    // The water of this junction follows the liquid.
    gen_.LWW(q) = closure::FLAG_SET;
    gen_.DRW(q) = 0.0;
    gen_.OD(5, j) = 0.0;
    gen_.OD(6, j) = 0.0;
  }
}

namespace {

/// Influence words of the three phases: predictor, left and right influence.
struct PhaseWords {
  double& pred;
  double& left;
  double& right;
};
PhaseWords words(CPTFACE_T& f, int32_t m) {
  switch (m) {
    case 1:
      return {f.VVT(1), f.STCOEF(1), f.STCOEF(2)};
    case 2:
      return {f.VLT(1), f.STCOEF(4), f.STCOEF(5)};
    default:
      return {f.PHASE3->VWT(1), f.STCOEF(7), f.STCOEF(8)};
  }
}

}  // namespace

/// The end rows' coupling with the interior faces (the component wrote a row: m = 2, 4, 6;
/// the neighbour wrote it: m = 1, 3, 5).
void Femom3::couple_ends(int32_t ilo, int32_t ihi, int32_t jnl, int32_t jnr) {
  if (gen_.SYSNJ(1) == 0) return;
  const double sl = cur_.SGNL(), sr = cur_.SGNR();
  const int32_t jeql = cur_.IROWL(), jeqr = cur_.IROWR();
  Fmat<double>* mat[3] = {&gen_.AOV, &gen_.AOL, &gen_.AOW};
  Fvec<double>* rhs[3] = {&gen_.DRV, &gen_.DRL, &gen_.DRW};
  for (int32_t m = 1; m <= 3; ++m) {
    Fmat<double>& A = *mat[m - 1];
    Fvec<double>& d = *rhs[m - 1];
    const int32_t ml = 2 * m - (cur_.KENDL() == end_code::EARLIER ? 1 : 0);
    const int32_t mr = 2 * m - (cur_.KENDR() == end_code::EARLIER ? 1 : 0);
    if (jnl != 0 && jnr != 0 && ihi == ilo) {
      A(jnl, jnr) -= gen_.OD(ml, jnl) * sl * sr;
      A(jnr, jnl) -= gen_.OD(mr, jnr) * sl * sr;
      continue;
    }
    if (jnl != 0) {
      const PhaseWords first_inner = words(comp_.FACES(ilo + 1), m);
      A(jnl, jnl) -= first_inner.left * gen_.OD(ml, jnl);
      if (m != 3 || gen_.LWW(jeql) == 0) d(jeql) += first_inner.pred * sl * gen_.OD(ml, jnl);
      if (jnr != 0) {
        const PhaseWords last_inner = words(comp_.FACES(ihi), m);
        A(jnl, jnr) -= first_inner.right * gen_.OD(ml, jnl) * sl * sr;
        A(jnr, jnl) -= last_inner.left * gen_.OD(mr, jnr) * sl * sr;
      }
    }
    if (jnr != 0) {
      const PhaseWords last_inner = words(comp_.FACES(ihi), m);
      A(jnr, jnr) -= last_inner.right * gen_.OD(mr, jnr);
      if (m != 3 || gen_.LWW(jeqr) == 0) d(jeqr) += last_inner.pred * sr * gen_.OD(mr, jnr);
    }
  }
}

void Femom3::run_pipe(END_STATE esl, END_STATE esr, int32_t ihi) {
  const int32_t ilo = cur_.ICELL1();
  const int32_t last = ihi + 1;
  const int32_t iendl = cur_.KENDL(), iendr = cur_.KENDR();
  const int32_t jnl = cur_.JIDXL(), jnr = cur_.JIDXR();
  p3_.OWRATIO = 1.0;
  p3_.OW_PATTERN = components::is_type(comp_, "VALVE") ? 1 : p3_.OW_PATTERN0;
  for (int32_t i : {ilo, last}) clear_end_face(comp_.FACES(i));
  Transport left = end_transport(esl);
  // Elimination state per phase.
  Farr<double, 3> ce{}, de{}, ee = {1.0, 1.0, 1.0};
  bool eliminated_any = false;
  for (int32_t i = ilo; i <= last; ++i) {
    CPTFACE_T& f = comp_.FACES(i);
    start_face(f);
    const bool first = i == ilo, lastf = i == last;
    bool given = false;
    Transport right{};
    if (f.FA < CLOSED_AREA) {
      given = true;
      if (!lastf) right = cell_transport(comp_.CELLS(i));
    } else if (lastf) {
      given = iendr == end_code::FILL;
      right = end_transport(esr);
    } else {
      if (!update_cell(i)) return;
      right = cell_transport(comp_.CELLS(i));
      if (first) given = iendl == end_code::FILL;
    }
    FaceEq eq;
    bool skipped = false;
    if (given) {
      hold_face(f, eq);
    } else {
      FaceInput in;
      in.i = i;
      in.end = first ? face_end::LEFT : lastf ? face_end::RIGHT : face_end::INTERIOR;
      in.iend = first ? iendl : lastf ? iendr : end_code::LATER;
      in.has_row = first ? jnl != 0 : lastf ? jnr != 0 : false;
      in.break_end = in.end != face_end::INTERIOR && in.iend == end_code::BREAK;
      in.first_face = first;
      in.es = first ? esl : esr;
      in.L = first ? end_side(esl) : cell_side(comp_.CELLS(i - 1));
      in.R = lastf ? end_side(esr) : cell_side(comp_.CELLS(i));
      in.TL = left;
      in.TR = right;
      if (in.end != face_end::INTERIOR) take_own_cell(in, comp_.CELLS(first ? i : i - 1));
      CPTFACE_T* prev = i > ilo ? &comp_.FACES(i - 1) : nullptr;
      CPTFACE_T* next = i < last ? &comp_.FACES(i + 1) : nullptr;
      in.prev = prev;
      in.next = next;
      in.upstream_next = next;
      in.has_prev = i > ilo;
      in.has_next = i <= ihi;
      take_beyond(in, prev ? beyond(*prev) : beyond(esl), next ? beyond(*next) : beyond(esr));
      if (!face(in, eq)) return;
      skipped = in.end != face_end::INTERIOR && in.iend == end_code::EARLIER;
    }
    left = right;
    if (skipped) continue;
    // Forward sweep.
    if (first && jnl != 0) {
      junction_row(eq, true, jnl, cur_.IROWL());
    } else if (lastf && jnr != 0) {
      junction_row(eq, false, jnr, cur_.IROWR());
    } else {
      for (int32_t m = 1; m <= 3; ++m) {
        const FaceEquation& e = eq.k(m);
        const double piv = e.diag - ce(m) * e.lower;
        const double p = 1.0 / piv;
        const double cn = e.upper * p, dn = (de(m) * e.lower + e.rhs) * p, en = ee(m) * e.lower * p;
        if (piv == 0.0 || !std::isfinite(cn) || !std::isfinite(dn) || !std::isfinite(en)) {
          fail(i, false);
          return;
        }
        ce(m) = cn;
        de(m) = dn;
        ee(m) = en;
        PhaseWords w = words(f, m);
        w.right = cn;
        w.pred = dn;
        w.left = en;
      }
      eliminated_any = true;
    }
  }

  // Backward sweep.
  const int32_t from = jnr != 0 ? ihi : last;
  const int32_t to = jnl != 0 ? ilo + 1 : ilo;
  if (eliminated_any && from >= to) {
    Farr<double, 3> C{}, D{}, E{};
    for (int32_t m = 1; m <= 3; ++m) {
      PhaseWords w = words(comp_.FACES(from), m);
      C(m) = w.right;
      D(m) = w.pred;
      E(m) = w.left;
    }
    for (int32_t i = from - 1; i >= to; --i) {
      CPTFACE_T& f = comp_.FACES(i);
      for (int32_t m = 1; m <= 3; ++m) {
        PhaseWords w = words(f, m);
        D(m) = D(m) * w.right + w.pred;
        C(m) = C(m) * w.right;
        E(m) = E(m) * w.right + w.left;
        w.pred = D(m);
        w.right = C(m);
        w.left = E(m);
      }
      if (f.PHASE3->IOWMOD == 1) f.PHASE3->VWT(1) = f.VLT(1);
    }
  }
  couple_ends(ilo, ihi, jnl, jnr);
}

void Femom3::run_tee(END_STATE esl, END_STATE esr, END_STATE ess, int32_t ihi) {
  p3_.OWRATIO = 1.0;
  p3_.OW_PATTERN = p3_.OW_PATTERN0;
  const int32_t cell = cur_.ICELL1();
  const Farr<int32_t, 3> jn = {cur_.JIDXL(), cur_.JIDXR(), cur_.JIDXS()};
  const Farr<int32_t, 3> jeq = {cur_.IROWL(), cur_.IROWR(), cur_.IROWS()};
  const Farr<int32_t, 3> iend = {cur_.KENDL(), cur_.KENDR(), cur_.KENDS()};
  const Farr<double, 3> sgn = {cur_.SGNL(), cur_.SGNR(), cur_.SGNS()};
  const END_STATE es[3] = {esl, esr, ess};
  const int32_t side = comp_.JCELL3() + 2;
  const bool separ = comp_.CTYPE.view() == "SEPAR";
  for (int32_t i = 1; i <= 3; ++i) clear_end_face(comp_.FACES(i));
  if (!update_cell(cell)) return;
  const CPTCELL_T& tc = comp_.CELLS(cell);
  const Transport own = cell_transport(tc);
  CPTFACE_T& f1 = comp_.FACES(1);
  CPTFACE_T& f2 = comp_.FACES(2);
  CPTFACE_T& f3 = comp_.FACES(side);
  Farr<double, 3> u1{}, u2{};
  // The rows of the faces on a FILL or BREAK (per phase; left, right, side), kept for their
  // elimination after the loop.
  TeeFaceRow rows[3][TEE_FACES];
  bool on_boundary[TEE_FACES] = {false, false, false};
  // Faces in the order side, left, right: i + 2 reduced modulo 3, 0 read as 3.
  for (int32_t n = cell; n <= comp_.JCELL3() + 2; ++n) {
    const int32_t i = (n + 2) % 3 == 0 ? 3 : (n + 2) % 3;
    const int32_t e = i;  // the face's end: face_end::LEFT, RIGHT or SIDE
    CPTFACE_T& f = comp_.FACES(i);
    CPTFACE_PHASE3_T& fw = *f.PHASE3;
    start_face(f);
    // An end joined directly to a FILL or BREAK has no junction variable: its face takes
    // the rules of a pipe's end on that boundary (the FILL's given velocity; the BREAK's
    // pressure, backflow and no volume limit beyond it) and is eliminated below.
    const bool at_boundary = jn(e) == 0;
    FaceEq eq;
    if (f.FA < CLOSED_AREA || (at_boundary && iend(e) == end_code::FILL)) {
      hold_face(f, eq);
      // A main face that keeps its given velocity takes no momentum from the side branch:
      // the outer iteration must not add the inflow ratios to it unscaled.
      if (e == face_end::LEFT) cur_.BMTV1() = cur_.BMTL1() = cur_.BMTW1() = 0.0;
      if (e == face_end::RIGHT) cur_.BMTV2() = cur_.BMTL2() = cur_.BMTW2() = 0.0;
    } else {
      FaceInput in;
      in.i = i;
      in.tee = !at_boundary;
      in.end = e == face_end::LEFT ? face_end::LEFT : face_end::RIGHT;
      in.iend = iend(e);
      in.has_row = !at_boundary;
      in.break_end = at_boundary && iend(e) == end_code::BREAK;
      in.first_face = i == 1;
      in.es = es[e - 1];
      const Side cs = cell_side(tc);
      const Side ns = end_side(es[e - 1]);
      in.L = e == face_end::LEFT ? ns : cs;
      in.R = e == face_end::LEFT ? cs : ns;
      in.TL = e == face_end::LEFT ? end_transport(es[e - 1]) : own;
      in.TR = e == face_end::LEFT ? own : end_transport(es[e - 1]);
      take_own_cell(in, tc);
      if (e == face_end::LEFT) {
        in.prev = nullptr;
        in.next = &f2;
        in.has_next = true;
        take_beyond(in, beyond(es[e - 1]), beyond(f2));
      } else {
        in.prev = &f1;
        in.next = nullptr;
        in.upstream_next = &f3;
        in.has_prev = true;
        take_beyond(in, beyond(f1), beyond(es[e - 1]));
        // The main line meets the side branch at right angles: nothing behind the side face
        // moves along the branch. A separator's outlets draw from the vessel, where the
        // inlet's fluid is at rest: their rows do not couple to the inlet face either.
        in.rest_behind = separ;
        if (e == face_end::SIDE || separ) in.pred_prev = {};
      }
      // The side branch's momentum reaches both open main faces, whether the side ends at
      // a junction or on a boundary: the outer iteration adds the ratios scaled here.
      if (e == face_end::LEFT) {
        in.side_step = face_end::LEFT;
        in.side_ratio = {&cur_.BMTV1(), &cur_.BMTL1(), &cur_.BMTW1()};
        in.side_m = cur_.SIMFL();
        in.side_pred = predictors(f3);
        in.other_pred = predictors(f2);
        in.other_old = old_velocities(f2);
        in.side_u = &u1;
      } else if (e == face_end::RIGHT) {
        in.side_step = face_end::RIGHT;
        in.side_ratio = {&cur_.BMTV2(), &cur_.BMTL2(), &cur_.BMTW2()};
        in.side_m = cur_.SIMFR();
        in.side_pred = predictors(f3);
        in.other_pred = predictors(f1);
        in.other_old = old_velocities(f1);
        in.side_u = &u2;
      }
      if (!face(in, eq)) return;
      if (iend(e) == end_code::EARLIER) continue;
      // The predictors stay at the old velocities: no interior face to eliminate.
      f.VVT(1) = f.VV(1);
      f.VLT(1) = f.VL(1);
      fw.VWT(1) = fw.VW(1);
    }
    if (at_boundary) {
      // The coefficient on the faces inside the junction cell: the upper one of the left
      // face, the lower one of the right and side faces.
      on_boundary[e - 1] = true;
      for (int32_t m = 1; m <= 3; ++m) {
        const FaceEquation& k = eq.k(m);
        rows[m - 1][e - 1] = {k.diag, e == face_end::LEFT ? k.upper : k.lower, k.rhs};
      }
      continue;
    }
    junction_row(eq, e == face_end::LEFT, jn(e), jeq(e));
  }

  // The boundary faces in terms of the junction faces, per phase.
  double d[3][TEE_FACES] = {}, coef[3][TEE_FACES][TEE_FACES] = {};
  const bool any_boundary = on_boundary[0] || on_boundary[1] || on_boundary[2];
  if (any_boundary) {
    for (int32_t m = 0; m < 3; ++m)
      if (!SOLVE_TEE_BOUNDARY_FACES(rows[m], on_boundary, d[m], coef[m])) {
        fail(side, false);
        return;
      }
    for (int32_t b = 0; b < TEE_FACES; ++b) {
      if (!on_boundary[b]) continue;
      CPTFACE_T& f = comp_.FACES(b == 2 ? side : b + 1);
      f.VVT(1) = d[0][b];
      f.VLT(1) = d[1][b];
      f.PHASE3->VWT(1) = d[2][b];
      for (int32_t t = 0; t < TEE_FACES; ++t)
        for (int32_t m = 0; m < 3; ++m) f.STCOEF(3 * m + 1 + t) = coef[m][b][t];
    }
  }

  // Side-to-main entries, assigned.
  Fmat<double>* mat[3] = {&gen_.AOV, &gen_.AOL, &gen_.AOW};
  const Farr<double, 3> side_pred = predictors(f3);
  if (jn(1) != 0 && jn(3) != 0 && comp_.JCELL3() == 1 && f1.FA >= CLOSED_AREA) {
    const Farr<double, 3> r = {cur_.BMTV1(), cur_.BMTL1(), cur_.BMTW1()};
    for (int32_t m = 1; m <= 3; ++m)
      (*mat[m - 1])(jn(1), jn(3)) = -(r(m) * (u1(m) + 2.0 * cur_.SIMFL() * side_pred(m)) * sgn(1));
  }
  if (jn(2) != 0 && jn(3) != 0 && comp_.JCELL3() + 1 == 2 && f2.FA >= CLOSED_AREA) {
    const Farr<double, 3> r = {cur_.BMTV2(), cur_.BMTL2(), cur_.BMTW2()};
    for (int32_t m = 1; m <= 3; ++m)
      (*mat[m - 1])(jn(2), jn(3)) = -(r(m) * (u2(m) + 2.0 * cur_.SIMFR() * side_pred(m)) * sgn(2));
  }
  // Cross coupling: the TEE cell couples each of its faces to both others; a face on a
  // boundary enters through its velocity in terms of the junction faces.
  if (gen_.SYSNJ(1) == 0) return;
  Fvec<double>* rhs[3] = {&gen_.DRV, &gen_.DRL, &gen_.DRW};
  for (int32_t a = 1; a <= 3; ++a) {
    if (jn(a) == 0) continue;
    for (int32_t b = 1; b <= 3; ++b) {
      if (b == a || jn(b) == 0) continue;
      for (int32_t m = 1; m <= 3; ++m) {
        const int32_t ma = 2 * m - (iend(a) == end_code::EARLIER ? 1 : 0);
        (*mat[m - 1])(jn(a), jn(b)) -= gen_.OD(ma, jn(a)) * sgn(a) * sgn(b);
      }
    }
    for (int32_t b = 0; b < TEE_FACES && any_boundary; ++b) {
      if (!on_boundary[b]) continue;
      for (int32_t m = 1; m <= 3; ++m) {
        const double c = gen_.OD(2 * m - (iend(a) == end_code::EARLIER ? 1 : 0), jn(a)) * sgn(a);
        (*rhs[m - 1])(jeq(a)) += c * d[m - 1][b];
        for (int32_t t = 1; t <= 3; ++t)
          if (jn(t) != 0) (*mat[m - 1])(jn(a), jn(t)) -= c * coef[m - 1][b][t - 1] * sgn(t);
      }
    }
  }
  (void)ihi;
}

}  // namespace

namespace {

/// The locked 2 x 2 (oil and water together), the pivoting LU when an assembled diagonal
/// is exactly 0, else LU3B; b is overwritten with the solution. Returns the status of
/// Femom3FaceOut.
int32_t solve_block(const Femom3FaceIn& in, double* a, double* b, Femom3FaceOut& out) noexcept {
  ++out.solves;
  if (in.locked) {
    const double a11 = a[0], a21 = a[1], a12 = a[3] + a[6] / in.OWRATIO, a22 = a[4] + a[7] / in.OWRATIO;
    const double det = a11 * a22 - a21 * a12;
    if (det == 0.0) return 2;
    const double b1 = b[0], b2 = b[1];
    b[0] = (a22 * b1 - a12 * b2) / det;
    b[1] = (a11 * b2 - a21 * b1) / det;
    b[2] = b[1] / greater(1.0, in.OWRATIO);
  } else if (a[0] == 0.0 || a[4] == 0.0 || a[8] == 0.0) {
    out.pivoting = true;
    int32_t ipiv[3] = {0, 0, 0};
    if (LU_SOLVE(3, a, 3, ipiv, b) != 0) return 1;
  } else {
    LU3B_FACTOR(a);
    LU3B_SOLVE(a, b);
  }
  return std::isfinite(b[0]) && std::isfinite(b[1]) && std::isfinite(b[2]) ? 0 : 2;
}

}  // namespace

Femom3FaceOut FEMOM3_FACE(const Femom3FaceIn& in, bool& resolved) noexcept {
  Femom3FaceOut out;
  const double DELT = in.DELT, r0 = in.R0, c = in.C, dP = in.DP;
  const double g = in.SIM_MODE == 2 ? 0.0 : closure::GRAVITY;
  const Farr<double, 3>& V1 = in.V1;
  const Farr<double, 3>& pred = in.PRED;
  // Oil and water locked together move as one liquid, and the oil row then stands for both:
  // the pressure and the gas drive the mass of both liquids. Taken per unit of oil alone, a
  // trace of oil beside water (a gas-like oil of a few kg/m3, a holdup of nothing) would
  // drive the water by the pressure as if it weighed what that oil weighs and tie it to the
  // gas as if it weighed nothing: the water at a riser top or an outlet then runs at the
  // gas speed and beyond.
  const double liquid = in.AOBAR + in.AWBAR;
  const bool one_liquid = in.locked && liquid > 0.0;
  Farr<double, 3> rho = in.RHO;
  if (one_liquid) rho(2) = (rho(2) * in.AOBAR + rho(3) * in.AWBAR) / liquid;
  // Linearisation velocities: a phase at rest takes an estimate from the pressure difference.
  Farr<double, 3> U = V1;
  for (int32_t m = 1; m <= 3; ++m) {
    if (std::fabs(in.V2(m)) < TINY) {
      const double q = std::fabs(dP) / rho(m);
      const double u = lesser(std::sqrt(q), q * DELT * r0);
      U(m) = dP <= 0.0 ? u : -u;
    }
  }
  Farr<double, 3> Gp{};
  for (int32_t m = 1; m <= 3; ++m) Gp(m) = same_sign(U(m), pred(m)) ? greater(0.0, in.G(m)) : 0.0;
  const double Ug = U(1), Uo = U(2), Uw = U(3);
  const double E = in.VOLD * (in.AD - in.ALPSTD) / ((1.000001 - in.AD) * in.FA * in.DELT_PREV) + Uo;
  const double Ut = Uo >= 0.0 ? lesser(greater(0.0, E), greater(Uo, std::fabs(in.B)))
                              : greater(lesser(0.0, E), lesser(Uo, in.BP));
  out.UT = Ut;
  Farr<double, 3> f1{}, fu{};
  for (int32_t m = 1; m <= 3; ++m) {
    const double Fk = in.FW(m) / in.HD * DELT;
    f1(m) = Fk * std::fabs(V1(m));
    fu(m) = Fk * std::fabs(U(m));
  }
  // Gravity stabiliser of the oil equation.
  const double ac = in.AC;
  const double S1 = (in.AR - in.AL) * 0.5 * in.GRAV * in.FA / (in.VOLA * (1.0 - ac));
  const double e5 = V1(2) >= 0.0 ? 1e-5 : -1e-5;
  const double S2 = in.GRAV * (in.AST - in.ABAR) / ((1.0 - ac) * in.DELT_PREV * (V1(2) + e5));
  const double smin = lesser(S1, S2);
  const double So = in.SIM_MODE != 2 && smin > 0.0 ? DELT * DELT * closure::GRAVITY * smin : 0.0;
  // Interfacial exchange, linearised.
  const double Kgl = in.CIFN2 * ac + in.CIFN1 * (1.0 - ac);
  const double Tgl = Ug == Uo ? DELT * Kgl * 0.2 * std::fabs(Ug) : DELT * Kgl * std::fabs(Ug - Uo);
  const double Tg = in.ABAR > 0.999999 ? Tgl * (1.0 - in.ABAR) : Tgl;
  const double To = in.ABAR < 1e-6 ? Tgl * in.ABAR : Tgl;
  const double Tow = DELT * in.KOW * std::fabs(Uw - Uo);
  const double Tow_o = in.AOBAR > 0.999999 ? Tow * (1.0 - in.AOBAR) : Tow;
  const double Tow_w = in.AOBAR < 1e-6 ? Tow * in.AOBAR : Tow;
  const double Tgw = Ug == Uw ? DELT * in.KGW * 0.2 * std::fabs(Ug) : DELT * in.KGW * std::fabs(Ug - Uw);
  const double mg = 1.0 / (rho(1) * ac);
  const double mo = 1.0 / (rho(2) * clamped(one_liquid ? liquid : in.AOBAR, 1e-6, 0.999999));
  const double mw = 1.0 / (rho(3) * clamped(in.AWBAR, 1e-6, 0.999999));
  Farr<double, 3> drive{};
  for (int32_t m = 1; m <= 3; ++m) drive(m) = DELT * (r0 * dP / rho(m) + g * in.GRAV);

  bool damp = false;
  if (!(same_sign(V1(1), pred(1)) && same_sign(V1(2), pred(2)) && same_sign(V1(3), pred(3)))) {
    damp = true;
    resolved = true;
  }
  Farr<double, 3>& X = out.X;
  for (;;) {
    Farr<double, 3> Dk{};
    if (damp)
      for (int32_t m = 1; m <= 3; ++m) Dk(m) = std::fabs(U(m)) * DELT * r0;
    double a[9];
    double b[3];
    b[0] = V1(1) + Ug * (f1(1) - in.G(1) + Gp(1)) - drive(1) + Tg * mg * (Ug - Uo) + Tgw * mg * (Ug - Uw) +
           Dk(1) * pred(1) + in.BK(1);
    b[1] = V1(2) + Uo * (Gp(2) + f1(2)) - in.G(2) * Ut - drive(2) - in.FO + To * mo * (Uo - Ug) +
           Tow_o * mo * (Uo - Uw) + Dk(2) * pred(2) + in.BK(2);
    b[2] = V1(3) + Uw * (f1(3) - in.G(3) + Gp(3)) - drive(3) - in.FWL + Tow_w * mw * (Uw - Uo) +
           Tgw * mw * (Uw - Ug) + Dk(3) * pred(3) + in.BK(3);
    a[0] = 1.0 + fu(1) + f1(1) + Gp(1) + Dk(1) + 2.0 * (Tg + Tgw) * mg;
    a[1] = -2.0 * To * mo;
    a[2] = -2.0 * Tgw * mw;
    a[3] = -2.0 * Tg * mg;
    a[4] = 1.0 + fu(2) + f1(2) + Gp(2) + Dk(2) + So + 2.0 * (To + Tow_o) * mo;
    a[5] = -2.0 * Tow_w * mw;
    a[6] = -2.0 * Tgw * mg;
    a[7] = -2.0 * Tow_o * mo;
    a[8] = 1.0 + fu(3) + f1(3) + Gp(3) + Dk(3) + 2.0 * (Tow_w + Tgw) * mw;
    out.status = solve_block(in, a, b, out);
    if (out.status != 0) return out;
    X = {b[0], b[1], b[2]};
    if (damp || resolved) break;
    if (same_sign(X(1), V1(1)) && same_sign(X(2), V1(2)) && same_sign(X(3), V1(3))) break;
    resolved = true;
    damp = true;
  }

  // Decoupled face equations: the exchange evaluated with the solution moves to the
  // right-hand side, the convection goes into the couplings with the neighbouring faces.
  const Farr<double, 3> Utr = {Ug, Ut, Uw};
  for (int32_t m = 1; m <= 3; ++m) {
    const double pk = in.W(m) * c * Utr(m);
    const double nk = -(1.0 - in.W(m)) * c * Utr(m);
    FaceEquation& e = out.EQ(m);
    // The convection stays on the diagonal at a pressure boundary too: fluid drawn in from
    // the boundary's reservoir, at rest, gains its speed within the face's cell, and the
    // momentum it takes (rho u^2 against the pressure difference) bounds the inflow to
    // what that difference can give. Without it nothing but wall friction holds the
    // face, and an inflow whose line drains elsewhere runs away past the speed of sound.
    e.diag = 1.0 + Gp(m) + 2.0 * f1(m) + pk + nk + (m == OIL ? So : 0.0);
    // Where the fluid behind the face is at rest, its predictor counts as 0 and the row
    // does not couple to that face's velocity either; nor does an end face couple to a
    // BREAK's face.
    e.lower = (in.rest_behind || in.cut_prev ? 0.0 : pk) + in.RLOW(m);
    e.upper = (in.cut_next ? 0.0 : nk) + in.RUP(m);
  }
  out.EQ(1).rhs = V1(1) + Ug * (f1(1) + Gp(1)) - drive(1) +
                  mg * (Tg * ((Ug - Uo) - 2.0 * (X(1) - X(2))) + Tgw * ((Ug - Uw) - 2.0 * (X(1) - X(3))));
  out.EQ(2).rhs = V1(2) + Uo * (Gp(2) + f1(2)) - drive(2) - in.FO +
                  mo * (To * ((Uo - Ug) - 2.0 * (X(2) - X(1))) + Tow_o * ((Uo - Uw) - 2.0 * (X(2) - X(3))));
  out.EQ(3).rhs = V1(3) + Uw * (f1(3) + Gp(3)) - drive(3) - in.FWL +
                  mw * (Tow_w * ((Uw - Uo) - 2.0 * (X(3) - X(2))) + Tgw * ((Uw - Ug) - 2.0 * (X(3) - X(1))));
  for (int32_t m = 1; m <= 3; ++m) {
    const FaceEquation& e = out.EQ(m);
    if (!std::isfinite(e.diag) || !std::isfinite(e.lower) || !std::isfinite(e.upper) || !std::isfinite(e.rhs))
      out.status = 2;
  }
  return out;
}

void FEMOM3(SegmentContext& sx, END_STATE esl, END_STATE esr, int32_t ihi, components::CellProperties& props,
            Femom3Trace* trace) {
  Femom3 run(sx, props, trace);
  run.run_pipe(esl, esr, ihi);
}

void FEMOM3_TEE(SegmentContext& sx, END_STATE esl, END_STATE esr, END_STATE ess, int32_t ihi,
                components::CellProperties& props, Femom3Trace* trace) {
  Femom3 run(sx, props, trace);
  run.run_tee(esl, esr, ess, ihi);
}

}  // namespace vtd::prep
