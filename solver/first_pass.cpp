#include "solver/first_pass.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "attempt_report.h"
#include "base/messages.h"
#include "prep/closure/common.h"
#include "prep/lu.h"
#include "status.h"

namespace vtd::solver {

namespace {

constexpr double GRAVITY = 9.80665;      // [m/s2]
constexpr double AREA_MIN = 1e-10;       // below: a closed face [m2]
constexpr double V_ZERO = 1.1e-10;       // a new velocity below this counts as none [m/s]
constexpr double FRACTION_MIN = 1e-6;    // phase fractions are clamped into [1e-6, 0.999999]
constexpr double FRACTION_MAX = 0.999999;
constexpr double CHOKE_GAS_SPEED = 15.0; // gas slower than this never chokes [m/s]
constexpr double RESTRICTION = 1.01;     // a face narrower than 1.01 times its inner neighbour is a restriction
constexpr int32_t DRAG_PASSES = 60;      // most linearisations of the drag of a face that starts at rest
constexpr double DRAG_SLIP_TOL = 1e-9;   // a slip that moves less than this share of the face's speed has settled

enum : int32_t { GAS = 0, LIQ = 1, WAT = 2 };

/// One side of a face: a cell of the component, or the neighbour's end cell as its
/// end-state record tells it. Old-level values, except the temperatures of an own cell,
/// which are the new ones (the donor state of the choked-flow limit).
struct Side {
  double P, DX, VOL, ALP, ALPST, ROV, ROL, OIL, ROWAT, TL, TV;
};

Side cell_side(const CPTCELL_T& c, bool three) noexcept {
  Side s{c.P(1), c.DX, c.VOL, c.ALP(1), c.ALPST, c.ROV(1), c.ROL(1), 0.0, 0.0, c.TL(2), c.TV(2)};
  if (three) {
    s.OIL = c.PHASE3->OILALP(1);
    s.ROWAT = c.PHASE3->ROWAT(1);
  }
  return s;
}

Side end_side(END_STATE e, bool three) noexcept {
  Side s{e(bd_row::P_OLD),     e(bd_row::DX),      e(bd_row::VOL),     e(bd_row::ALP_OLD),
         e(bd_row::ALP_START), e(bd_row::ROV_OLD), e(bd_row::ROL_OLD), 0.0,
         0.0,                  e(bd_row::TL_OLD),  e(bd_row::TV_OLD)};
  if (three) {
    s.OIL = e(bd_row::OIL_OLD);
    s.ROWAT = e(bd_row::ROWAT_OLD);
  }
  return s;
}

/// A phase's predictor pair at a face: the current iterate and its copy from the start of
/// the step.
struct Pair {
  double t1 = 0.0;
  double t2 = 0.0;
};

Pair face_pair(const CPTFACE_T& f, int32_t k) noexcept {
  if (k == GAS) return {f.VVT(1), f.VVT(2)};
  if (k == LIQ) return {f.VLT(1), f.VLT(2)};
  return {f.PHASE3->VWT(1), f.PHASE3->VWT(2)};
}

Pair end_pair(END_STATE e, int32_t k) noexcept {
  if (k == GAS) return {e(bd_row::VVT_CUR), e(bd_row::VVT_COPY)};
  if (k == LIQ) return {e(bd_row::VLT_CUR), e(bd_row::VLT_COPY)};
  return {e(bd_row::VWT_CUR), e(bd_row::VWT_COPY)};
}

double sgn(double x) noexcept { return x < 0.0 ? -1.0 : 1.0; }

/// What a component form tells the kernel about one face.
struct FaceInput {
  int32_t j = 0;
  CPTFACE_T* face = nullptr;
  Side L{}, R{};
  bool end = false;          // a face on a component end
  int32_t flag = 1;          // that end's flag
  END_STATE es{nullptr, 0};  // that end's record
  CPTCELL_T* own = nullptr;  // the component's cell beside an end face
  bool own_right = false;    // the own cell is R (a left end)
  bool breaks = false;       // the BREAK rules apply at a flag-2 end
  bool no_junction = false;  // the end is no junction equation: no level gradient
  Pair back[3], fwd[3];      // predictor pairs of the faces behind and ahead
  double branch[3] = {0.0, 0.0, 0.0};  // side-branch momentum terms of the right-hand sides
  bool gas_outlet = false;             // a separator's gas outlet (its right face)
  bool liquid_outlet = false;          // a separator's liquid outlet (its side face)
  bool rest_behind = false;            // the fluid behind the face (own side) is at rest
  bool standing_drag = false;          // a separator outlet with a drag on the phase standing beyond
};

enum class Outcome { ZERO_AREA, UNSOLVED, SOLVED, FAILED };

/// The attempt cannot go on: nothing of the face is stored, and the step is repeated with a
/// smaller time step.
void fail_attempt(OUTER_WORK& w, int32_t j) {
  if (w.ITER_ABORT_FLAG == 0) {
    const CPTEL_T& comp = w.current();
    attempt::note("FIRST PASS", "NO FINITE FACE SOLUTION", comp.CTYPE.view(), comp.NUMCMP, 0, j, "",
                  std::numeric_limits<double>::quiet_NaN());
    const std::string text = "*FIRST PASS* NO FINITE FACE SOLUTION AT FACE" + interface::detail::format_int(j, 5);
    interface::WRITE_MESSAGE(interface::SEVERITY_WARNING, text, static_cast<int32_t>((text.size() + 9) / 10), w.GLB,
                             comp.CTYPE.view(), comp.NUMCMP);
  }
  w.ITER_ABORT_FLAG = -1;
}

/// The share of a side's volume that phase k holds: the gas its void; the liquid row the
/// oil, or both liquids where the water is tied to it (and in two-phase runs); the water
/// what the gas and oil leave.
double phase_fraction(const Side& s, int32_t k, bool three, bool tied) noexcept {
  if (k == GAS) return s.ALP;
  if (!three || tied) return 1.0 - s.ALP;
  return std::clamp(k == LIQ ? s.OIL : 1.0 - s.ALP - s.OIL, 0.0, 1.0);
}

/// Puts the host's water-tie option back however the pass ends: the faces use it as scratch.
class TieGuard {
 public:
  explicit TieGuard(GLB_T& glb) noexcept : p3_(glb.THREE_PHASE != 0 ? glb.PHASE3.get() : nullptr) {
    if (p3_ != nullptr) entry_ = p3_->LOWLOCK;
  }
  ~TieGuard() {
    if (p3_ != nullptr) p3_->LOWLOCK = entry_;
  }
  TieGuard(const TieGuard&) = delete;
  TieGuard& operator=(const TieGuard&) = delete;
  [[nodiscard]] int32_t entry() const noexcept { return entry_; }

 private:
  GLB_PHASE3_T* p3_;
  int32_t entry_ = 0;
};

/// The linearised momentum equations of one face and their solution.
class FaceKernel {
 public:
  FaceKernel(OUTER_WORK& w, const TieGuard& tie) noexcept
      : w_(w), three_(w.three_phase()), tie_(tie) {}

  /// Gas donor weight of the last face (after the zero-velocity rule).
  double wg = 1.0;

  Outcome run(FaceInput& in) { return three_ ? run_phases<3>(in) : run_phases<2>(in); }

 private:
  /// The face with NP phases (2, or 3 with water): the phase loops have a fixed length,
  /// so each is unrolled and its small arrays stay in registers.
  template <int32_t NP>
  Outcome run_phases(FaceInput& in) {
    constexpr bool three = NP == 3;
    const GLB_T& glb = w_.GLB;
    CPTFACE_T& f = *in.face;
    const double dt = glb.DELT;
    double V[3] = {f.VV(1), f.VL(1), 0.0};
    double VN[3] = {f.VV(2), f.VL(2), 0.0};
    Pair T[3] = {face_pair(f, GAS), face_pair(f, LIQ), {}};
    double tie_div = 1.0;
    bool tied = true;  // two phases: the 2 x 2 system
    if (three) {
      V[WAT] = f.PHASE3->VW(1);
      VN[WAT] = f.PHASE3->VW(2);
      T[WAT] = face_pair(f, WAT);
      GLB_PHASE3_T& p3 = *w_.GLB.PHASE3;
      // Water that moves with the oil at this face is tied to it one to one; the host's
      // odd tie option ties it at half the oil velocity.
      if (f.PHASE3->IOWMOD == 1) {
        p3.LOWLOCK = -1;
        p3.OWRATIO = 1.0;
      } else {
        p3.LOWLOCK = tie_.entry();
        p3.OWRATIO = 2.0;
      }
      tied = p3.LOWLOCK % 2 != 0;
      tie_div = p3.OWRATIO;
    }
    double wt[3];
    for (int32_t k = 0; k < NP; ++k) wt[k] = V[k] >= 0.0 ? 1.0 : 0.0;

    if (f.FA < AREA_MIN) {
      f.VV(2) = f.VL(2) = 0.0;
      f.DVVDP = f.DVLDP = 0.0;
      if (three) f.PHASE3->VW(2) = f.PHASE3->DVWDP = 0.0;
      return Outcome::ZERO_AREA;
    }
    const double dP = in.R.P - in.L.P;
    // A phase at rest flows first the way the pressure pushes it.
    for (int32_t k = 0; k < NP; ++k)
      if (std::fabs(VN[k]) < V_ZERO) wt[k] = dP < 0.0 ? 1.0 : 0.0;
    wg = wt[GAS];
    if (in.end && (in.flag == 0 || in.flag == -1)) {  // the neighbour decides this face
      donor_flags(f, wt, three);
      return Outcome::UNSOLVED;
    }

    // Lengths, with liquid leaving into a BREAK seen over the own end cell alone.
    const bool brk = in.end && in.breaks && in.flag == 2;
    const bool right_end = in.end && !in.own_right;
    bool outflow = false;
    if (brk) {
      outflow = right_end ? V[LIQ] > 0.0 : V[LIQ] < 0.0;
      if (outflow) {
        in.es(bd_row::DX) = in.own->DX;
        (in.own_right ? in.L : in.R).DX = in.own->DX;
      }
    }
    const Side& L = in.L;
    const Side& R = in.R;
    const double c = 2.0 / (L.DX + R.DX);
    const double cu = brk ? 1.0 / in.own->DX : c;

    // Face averages.
    double a = 0.5 * (L.ALP + R.ALP);
    if (outflow) a = in.own->ALP(1);
    const double o = 0.5 * (L.OIL + R.OIL);
    const double s = 0.5 * (L.ALPST + R.ALPST);
    double rho[3] = {0.5 * (L.ROV + R.ROV), 0.5 * (L.ROL + R.ROL), 0.5 * (L.ROWAT + R.ROWAT)};
    if (three && tied) {
      // Water tied to the oil has no equation of its own: the liquid row carries both
      // liquids, so its density is theirs together, as in the face momentum of the step
      // preparation. With the oil's density alone the water's weight never reaches the
      // pressure, and a resting column of both settles on the oil's gradient.
      const double w = std::clamp(1.0 - a - o, 0.0, 1.0);
      if (o + w > 0.0) rho[LIQ] = (o * rho[LIQ] + w * rho[WAT]) / (o + w);
    }

    // Volume over which a level difference drives the liquid.
    double vlev;
    if (in.end && in.no_junction)
      vlev = 1.0e30;
    else if (L.ALP > R.ALP)
      vlev = L.VOL;
    else if (R.ALP > L.ALP)
      vlev = R.VOL;
    else
      vlev = in.end ? in.own->VOL : R.VOL;

    // Old velocities with the junction momentum fluxes of a branch.
    double Vp[3];
    const int32_t rate_row[3] = {bd_row::BACKFLOW_V_TRANSPORT, bd_row::BACKFLOW_L_TRANSPORT,
                                 bd_row::BACKFLOW_W_TRANSPORT};
    for (int32_t k = 0; k < NP; ++k) Vp[k] = in.end ? V[k] + in.es(rate_row[k]) * c * dt : V[k];

    // Predictor gradients on the donor side, at both predictor levels.
    double G1[3], G2[3], held[3];
    bool from_rest[3] = {false, false, false};
    for (int32_t k = 0; k < NP; ++k) {
      G1[k] = cu * (wt[k] * (T[k].t1 - in.back[k].t1) + (1.0 - wt[k]) * (in.fwd[k].t1 - T[k].t1));
      G2[k] = cu * (wt[k] * (T[k].t2 - in.back[k].t2) + (1.0 - wt[k]) * (in.fwd[k].t2 - T[k].t2));
      // What a BREAK without an interfacial coefficient of its own sends in comes out of
      // its reservoir, where it rests: it is accelerated from rest within the face's cell
      // (below). A separator's outlets draw from the vessel's bulk alike.
      from_rest[k] = (brk && in.es(bd_row::CIFN2) == 0.0 && (right_end ? V[k] < 0.0 : V[k] > 0.0)) ||
                     (in.rest_behind && wt[k] == 1.0);
      // The gradient carries the momentum that the phase brings through its donor cell,
      // so it counts only as far as that cell holds the phase: the face's share of it is
      // the mean of both sides. Where a phase is all but absent (the liquid above a settled
      // level, the gas below it) its velocity there is a free fall or rise that moves no
      // mass; taken at full weight its gradient pushed the liquid of the level's face down
      // and the pressure below the level carried more than the column's weight.
      // A separator's outlets drawing from its vessel are no such faces: the phase an
      // outlet passes is drawn out of the vessel's bulk and accelerated from the vessel's
      // flow to the outlet's velocity, however little of the vessel it fills, and nothing
      // else holds it there: the gas outlet is closed to the liquids and the liquid outlet
      // to the gas (no drag), and gas has no wall friction below a void of 0.9. So their
      // gradients count in full and an outlet's velocity stays near sqrt(dP / rho). Scaled
      // by the vessel's share, the gradient of a trace of gas in a vessel full of liquid all
      // but vanishes and nothing holds the gas the pressure pushes out: it runs out far
      // faster than sqrt(dP / rho) and drains the gas line's first cell beside the outlet.
      // The liquid outlet of a vessel that holds a trace of liquid is the mirror case: its
      // liquid, free of any drag, gained the outlet's pressure drop over the face at every
      // step, without bound (thousands of m/s after a few seconds of a dry vessel). The
      // line beyond takes that velocity as the one its liquid comes in with, and its next
      // face's upwind gradient then drives the line's liquid against the pressure, into
      // the gas of the cell ahead, which it compresses many times over. Held by its
      // convection, an outlet passes what the vessel holds, and the vessel keeps the phase
      // until that is what comes in.
      // The phase an outlet passes coming in from the line beyond counts in full too. From
      // a line that holds none of it (a liquid line blown dry, an outlet's reservoir of gas)
      // it moves no mass, but its velocity is the one it turns out of the vessel from when
      // the vessel must pass it again. Scaled by the line's share, only the drag on the
      // line's standing phase held it: the water of a three-phase vessel drawn below its
      // liquid outlet's pressure came in at -2,850 m/s after 4 s, and when the vessel then
      // flooded it could not turn out against that speed: the vessel's pressure ran to
      // 4,400 bar in one step and the step failed at any size. Held by its convection it
      // comes in at about sqrt(dP / rho), as an outlet's backflow does.
      const double held_l = phase_fraction(L, k, three, tied), held_r = phase_fraction(R, k, three, tied);
      const double face = 0.5 * (held_l + held_r);
      const double donor = wt[k] * held_l + (1.0 - wt[k]) * held_r;
      const bool passed = (in.gas_outlet && k == GAS) || (in.liquid_outlet && k != GAS);
      held[k] = donor < face && !passed ? donor / face : 1.0;
      G1[k] *= held[k];
      G2[k] *= held[k];
    }

    // Linearisation velocities; a phase at rest starts from the pressure-driven velocity.
    double Vs[3];
    for (int32_t k = 0; k < NP; ++k) {
      Vs[k] = V[k];
      if (std::fabs(VN[k]) < V_ZERO) {
        const double v = std::min(std::sqrt(std::fabs(dP) / rho[k]), std::fabs(dP) * c * dt / rho[k]);
        Vs[k] = dP <= 0.0 ? v : -v;
      }
    }

    const double ag = std::clamp(a, FRACTION_MIN, FRACTION_MAX);
    double I[3] = {};
    if (three) {
      const double ao = std::clamp(o, FRACTION_MIN, FRACTION_MAX);
      const double aw = std::clamp(1.0 - ag - ao, FRACTION_MIN, FRACTION_MAX);
      I[GAS] = 1.0 / (rho[GAS] * ag);
      // Tied, the liquid row moves the water too, so its inertia is that of both liquids.
      // Spread over the oil's mass alone the gas drag would push the liquid harder than it
      // holds the gas back, and a bubbly stretch would hang on its drag, its weight missing
      // from the pressure.
      I[LIQ] = 1.0 / (rho[LIQ] * (tied ? 1.0 - ag : ao));
      I[WAT] = 1.0 / (rho[WAT] * aw);
    } else {
      I[GAS] = 1.0 / (rho[GAS] * ag);
      I[LIQ] = 1.0 / (rho[LIQ] * (1.0 - ag));
    }

    // Implicit convection where the phase keeps the direction of its predictor.
    double M[3] = {};
    for (int32_t k = 0; k < NP; ++k) {
      M[k] = sgn(Vs[k]) == sgn(T[k].t2) ? std::max(G2[k], 0.0) : 0.0;
      // Fluid drawn out of a cell where it rests in the face's direction is accelerated
      // from rest to the face's own velocity: its convection is V (v - 0) / dx, taken in
      // the velocity the face solves for, and it always holds the flow back (it is the
      // dynamic pressure the outflow spends). Taken from the predictor, whose sign turns
      // before the velocity's when the pressure beyond rises, (T - 0) V / dx < 0 drove the
      // flow on against the pressure, the harder the shorter the cell: the outflow emptied
      // a tee's short body far below the pressure of the lines and the outlet around it.
      // Without it, the inflow from a BREAK is held by wall friction alone: where the line
      // drains towards a lower outlet elsewhere, the gas drawn back through an outlet's
      // valve gains the whole pressure difference over the face at every step and runs
      // away past its speed of sound, its dynamic pressure many times the difference that
      // drives it. Held, it cannot exceed sqrt(dP / rho).
      if (from_rest[k]) G1[k] = G2[k] = M[k] = cu * std::fabs(Vs[k]) * held[k];
    }

    const bool closed[3] = {f.FWANN >= prep::closure::BLOCKED_FRICTION, f.FWALL >= prep::closure::BLOCKED_FRICTION,
                            three && f.PHASE3->FWWAT >= prep::closure::BLOCKED_FRICTION};

    // Wall friction rates at the linearisation and at the old velocity.
    double Fs[3] = {}, F0[3] = {};
    Fs[GAS] = std::fabs(Vs[GAS]) * f.FWANN / f.HD;
    F0[GAS] = std::fabs(V[GAS]) * f.FWANN / f.HD;
    Fs[LIQ] = std::fabs(Vs[LIQ]) * f.FWALL / f.HD;
    F0[LIQ] = std::fabs(V[LIQ]) * f.FWALL / f.HD;
    if (sgn(Vs[LIQ]) != sgn(f.VLT(1)) && sgn(f.VLT(2)) != sgn(f.VLT(1)) && Vs[LIQ] != 0.0) {
      // The liquid turns against both predictors: friction of half the predictor alone.
      Fs[LIQ] = 0.5 * std::fabs(f.VLT(1)) * f.FWALL / f.HD;
      F0[LIQ] = 0.0;
    }
    if (three) {
      Fs[WAT] = std::fabs(Vs[WAT]) * f.PHASE3->FWWAT / f.HD;
      F0[WAT] = std::fabs(V[WAT]) * f.PHASE3->FWWAT / f.HD;
    }

    const double gs = glb.SIM_MODE == 2 ? 0.0 : GRAVITY * f.GRAV;
    const double dPx = dP * c;

    // Liquid level: a rising level in the lower cell holds the liquid back.
    const double lam1 = 0.5 * f.GRAV * f.FA * (R.ALP - L.ALP) / (vlev * (1.0 - ag));
    const double sigma = V[LIQ] < 0.0 ? -1.0 : 1.0;
    const double lam2 = f.GRAV * (s - a) / (glb.DELT_PREV * (1.0 - ag) * (V[LIQ] + 1e-5 * sigma));
    // Without a previous step (0/0) the rate-of-fill bound says nothing.
    const double lam = std::isnan(lam2) ? lam1 : std::min(lam1, lam2);
    const double Dl = glb.SIM_MODE != 2 && lam >= 0.0 ? GRAVITY * dt * dt * lam : 0.0;

    // Interfacial drag of each pair, C |S| S, linearised about a slip S*: C |S*| (2 S - S*),
    // its value and slope at S*. A phase that moves has its old velocity as linearisation
    // velocity, so S* is the old slip and the drag is taken semi-implicitly. A phase at rest
    // has the estimate above, formed for each phase alone, and a face at rest beside a large
    // pressure difference gets a slip of tens of m/s that no drag allows: where the drag is
    // stiff the linearisation holds the slip at S*/2, and the outer iteration, which moves
    // the velocities only through their pressure derivatives, keeps it there. So the drag of
    // such a face is linearised again about the slip it has just given, until that slip
    // stops moving: its value and slope are then those of the slip the step takes.
    //
    // A separator outlet's drag is that of the phase it passes on the phase it is closed to,
    // standing in the line beyond (the step preparation gives it only to a phase that comes
    // in from the line): it holds that phase as it comes in, about the slip against the 0 the
    // closed phase stands at (not a velocity the pressure would give it). A phase that the
    // step turns out of the vessel leaves the vessel's own layer and meets none of the closed
    // one: its face is solved again without the drag. Dragged on a standing phase, the liquid
    // a flooding vessel had to give up through its liquid outlet was held in, and the
    // vessel's pressure rose far beyond the outlet's.
    bool standing_drag = in.standing_drag;
    double cifn1 = f.CIFN(1), cifn2 = f.CIFN(2);
    bool estimated = false;
    for (int32_t k = 0; k < NP; ++k) estimated = estimated || std::fabs(VN[k]) < V_ZERO;
    if (standing_drag) [[unlikely]] {
      estimated = false;
      for (int32_t k = 0; k < NP; ++k) {
        if (closed[k])
          Vs[k] = 0.0;
        else
          estimated = estimated || std::fabs(VN[k]) < V_ZERO;
      }
    }
    double slip[3] = {Vs[GAS] - Vs[LIQ], 0.0, 0.0};
    if (three) {
      slip[1] = Vs[WAT] - Vs[LIQ];
      slip[2] = Vs[GAS] - Vs[WAT];
    }
    double vn[3] = {}, dv[3] = {};
    for (int32_t pass = 1;; ++pass) {
      const double Sgl = slip[0];
      const double Cgl =
          (cifn2 * ag + cifn1 * (1.0 - ag)) * dt * (Sgl == 0.0 ? std::fabs(f.VVT(1) - f.VLT(1)) : std::fabs(Sgl));
      // Reduced where a phase all but vanishes.
      const double Egl = a > FRACTION_MAX ? Cgl * (1.0 - a) : Cgl;
      const double Hgl = a < FRACTION_MIN ? Cgl * a : Cgl;
      double Sow = 0.0, Eow = 0.0, How = 0.0, Sgw = 0.0, Cgw = 0.0;
      if (three) {
        const CPTFACE_PHASE3_T& fw = *f.PHASE3;
        Sow = slip[1];
        const double Cow = fw.WMT(1) * dt * (Sow == 0.0 ? std::fabs(fw.VWT(1) - f.VLT(1)) : std::fabs(Sow));
        Eow = o > FRACTION_MAX ? Cow * (1.0 - o) : Cow;
        How = o < FRACTION_MIN ? Cow * o : Cow;
        Sgw = slip[2];
        Cgw = fw.WMT(3) * dt * (Sgw == 0.0 ? std::fabs(fw.VWT(1) - f.VVT(1)) : std::fabs(Sgw));
      }

      // The momentum equations, column-major; unknowns (VVN, VLN, VWN). Each row's drag
      // is one term C |S| S linearised about S*, so its value (right-hand side) and its
      // slope (matrix) take the same coefficient: the oil row the one that fades with the
      // water, the water row the one that fades with the oil. Taken from the other row, a
      // trace of oil beside water would leave the water its full drag value against an oil
      // that is not there and no slope to hold it: the water would gain speed in
      // proportion to the step, without bound.
      //
      // (The same pairing holds the gas and the liquid: E_gl in the gas row, H_gl in the
      // liquid row, for both the value and the slope.)
      double A[9] = {};
      auto a_ = [&A](int32_t i, int32_t j) -> double& { return A[(j - 1) * 3 + (i - 1)]; };
      a_(1, 1) = 1.0 + dt * (M[GAS] + Fs[GAS] + F0[GAS]) + 2.0 * (Egl + Cgw) * I[GAS];
      a_(1, 2) = -2.0 * Egl * I[GAS];
      a_(2, 1) = -2.0 * Hgl * I[LIQ];
      a_(2, 2) = 1.0 + dt * (Fs[LIQ] + M[LIQ] + F0[LIQ]) + Dl + 2.0 * (Hgl + Eow) * I[LIQ];
      double b[6] = {};
      b[GAS] = Vp[GAS] - dt * ((G1[GAS] - M[GAS] - F0[GAS]) * Vs[GAS] + dPx / rho[GAS] + gs) +
               (Egl * Sgl + Cgw * Sgw) * I[GAS] + in.branch[GAS];
      b[LIQ] = Vp[LIQ] - dt * ((G1[LIQ] - M[LIQ] - F0[LIQ]) * Vs[LIQ] + dPx / rho[LIQ] + gs) - f.FMOUT(3) -
               (Hgl * Sgl + Eow * Sow) * I[LIQ] + in.branch[LIQ];
      double r[3] = {dt * c / rho[GAS], dt * c / rho[LIQ], 0.0};
      if (three) {
        a_(1, 3) = -2.0 * Cgw * I[GAS];
        a_(2, 3) = -2.0 * Eow * I[LIQ];
        a_(3, 1) = -2.0 * Cgw * I[WAT];
        a_(3, 2) = -2.0 * How * I[WAT];
        a_(3, 3) = 1.0 + dt * (M[WAT] + Fs[WAT] + F0[WAT]) + 2.0 * (Cgw + How) * I[WAT];
        b[WAT] = Vp[WAT] - dt * ((G1[WAT] - M[WAT] - F0[WAT]) * Vs[WAT] + dPx / rho[WAT] + gs) -
                 f.PHASE3->FMOUTW + (How * Sow - Cgw * Sgw) * I[WAT] + in.branch[WAT];
        r[WAT] = dt * c / rho[WAT];
      }

      // A phase the face is closed to (a separator's gas outlet to the liquids, its liquid
      // outlet to the gas) does not pass it at all. Its friction word holds the closing
      // mark, but the friction linearised about the old velocity, F |V| (2 v - V), leaves
      // half of that velocity however large F is: a gas outlet started with the line's
      // liquid velocity went on passing liquid at half of it, whatever the pressure did.
      for (int32_t k = 0; k < NP; ++k) {
        if (!closed[k]) continue;
        for (int32_t j = 1; j <= 3; ++j) a_(k + 1, j) = 0.0;
        a_(k + 1, k + 1) = 1.0;
        b[k] = 0.0;
        r[k] = 0.0;
      }

      if (tied) {
        // Gas and liquid by Cramer's rule, the water (if any) folded into the liquid.
        const double a12 = a_(1, 2) - 2.0 * Cgw * I[GAS] / tie_div;
        const double a22 = a_(2, 2) - 2.0 * Eow * I[LIQ] / tie_div;
        const double det = a_(1, 1) * a22 - a_(2, 1) * a12;
        if (det == 0.0 || !std::isfinite(det)) return fail(in);
        vn[GAS] = (b[GAS] * a22 - b[LIQ] * a12) / det;
        vn[LIQ] = (b[LIQ] * a_(1, 1) - b[GAS] * a_(2, 1)) / det;
        dv[GAS] = (a22 * r[GAS] - a12 * r[LIQ]) / det;
        dv[LIQ] = (r[LIQ] * a_(1, 1) - r[GAS] * a_(2, 1)) / det;
        const double d = std::max(1.0, tie_div);
        vn[WAT] = vn[LIQ] / d;
        dv[WAT] = dv[LIQ] / d;
      } else {
        // One factorisation, two solves: the velocities and their pressure derivatives.
        for (int32_t k = 0; k < 3; ++k) b[3 + k] = r[k];
        int32_t ipiv[3];
        const int32_t info = prep::LU_SOLVE(3, A, 3, ipiv, b, 3, 2);
        if (info > 0) interface::STDOUT_LINE(" FIRST DIVIDE BY ZERO IN T31DS1");
        if (info != 0) return fail(in);
        for (int32_t k = 0; k < 3; ++k) {
          vn[k] = b[k];
          dv[k] = b[3 + k];
        }
      }
      for (int32_t k = 0; k < NP; ++k)
        if (!std::isfinite(vn[k]) || !std::isfinite(dv[k])) return fail(in);
      if (standing_drag && vn[in.gas_outlet ? GAS : LIQ] > 0.0) [[unlikely]] {
        standing_drag = false;
        cifn1 = cifn2 = 0.0;
        continue;
      }
      if (!estimated || pass == DRAG_PASSES) break;

      // The slips this solution gives; done when none has moved.
      const double next[3] = {vn[GAS] - vn[LIQ], three ? vn[WAT] - vn[LIQ] : 0.0,
                              three ? vn[GAS] - vn[WAT] : 0.0};
      const double scale = std::max({std::fabs(vn[GAS]), std::fabs(vn[LIQ]), std::fabs(vn[WAT])});
      bool moved = false;
      for (int32_t p = 0; p < 3; ++p) {
        moved = moved || std::fabs(next[p] - slip[p]) > DRAG_SLIP_TOL * scale + V_ZERO;
        slip[p] = next[p];
      }
      if (!moved) break;
    }
    for (int32_t k = 0; k < NP; ++k)
      if (!std::isfinite(vn[k]) || !std::isfinite(dv[k])) return fail(in);

    f.VV(2) = vn[GAS];
    f.VL(2) = vn[LIQ];
    f.DVVDP = dv[GAS];
    f.DVLDP = dv[LIQ];
    double vmax = std::max(std::fabs(vn[LIQ]), std::fabs(vn[GAS]));
    if (three) {
      f.PHASE3->VW(2) = vn[WAT];
      f.PHASE3->DVWDP = dv[WAT];
      vmax = std::max({std::fabs(vn[LIQ]), std::fabs(vn[WAT]), std::fabs(vn[GAS])});
    }
    const double rate = c * vmax;
    if (rate > 1.0e6 * w_.GLB.COURANT_RATE) w_.GLB.COURANT_RATE = rate / 1.0e6;
    donor_flags(f, wt, three);
    return Outcome::SOLVED;
  }

  Outcome fail(const FaceInput& in) {
    fail_attempt(w_, in.j);
    return Outcome::FAILED;
  }

  /// A phase whose donor is the right-hand cell gets its new donor selector set; the
  /// final pass clears them.
  static void donor_flags(CPTFACE_T& f, const double* wt, bool three) noexcept {
    if (wt[GAS] == 0.0) f.IUPV(2) = 1;
    if (wt[LIQ] == 0.0) f.IUPL(2) = 1;
    if (three && wt[WAT] == 0.0) f.PHASE3->IUPW(2) = 1;
  }

  OUTER_WORK& w_;
  bool three_;
  const TieGuard& tie_;
};

void zero_derivatives(CPTFACE_T& f, bool three) noexcept {
  f.DVLDP = f.DVVDP = 0.0;
  if (three) f.PHASE3->DVWDP = 0.0;
}

double interfacial_heat(const OUTER_WORK& w) noexcept { return w.OPTIONS.IENERGY == 3 ? 0.0 : 1.0e7; }

/// The donor state of face input `in` by its gas donor weight.
DonorState donor_state(const FaceInput& in, double wg) noexcept {
  return {wg * in.L.ALP + (1.0 - wg) * in.R.ALP, wg * in.L.P + (1.0 - wg) * in.R.P, wg * in.L.TL + (1.0 - wg) * in.R.TL,
          wg * in.L.TV + (1.0 - wg) * in.R.TV};
}

/// The pipe-like form: faces 1..m + 1 of cells 1..m.
void pipe_form(OUTER_WORK& w, FirstPassWork* fw, END_STATE Les, END_STATE Res, int32_t m) {
  const bool three = w.three_phase();
  const int32_t np = three ? 3 : 2;
  TieGuard tie(w.GLB);
  w.DPREL_COMP = 0.0;
  CPTEL_T& comp = w.current();
  CURCOMP_T& cur = w.CURCOMP;
  const int32_t N = m;
  if (cur.KENDL() == 0) zero_derivatives(comp.FACES(1), three);
  if (cur.KENDR() == 0) zero_derivatives(comp.FACES(N + 1), three);
  FaceKernel kernel(w, tie);
  // One input record for the sweep (the kernel only reads it): each face writes every word
  // it sets, an inner face the end words' defaults; the others keep theirs throughout.
  FaceInput in;
  in.breaks = true;
  for (int32_t j = 1; j <= N + 1; ++j) {
    CPTFACE_T& f = comp.FACES(j);
    if (j != N + 1) comp.CELLS(j).HLV(2) = interfacial_heat(w);
    in.j = j;
    in.face = &f;
    in.end = false;
    in.flag = 1;
    in.es = END_STATE{nullptr, 0};
    in.own = nullptr;
    in.own_right = false;
    in.no_junction = false;
    if (j == 1) {
      in.end = true;
      in.flag = cur.KENDL();
      in.es = Les;
      in.own = &comp.CELLS(1);
      in.own_right = true;
      in.no_junction = cur.JIDXL() == 0;
      in.L = end_side(Les, three);
      for (int32_t k = 0; k < np; ++k) in.back[k] = end_pair(Les, k);
    } else {
      in.L = cell_side(comp.CELLS(j - 1), three);
      for (int32_t k = 0; k < np; ++k) in.back[k] = face_pair(comp.FACES(j - 1), k);
    }
    if (j == N + 1) {
      in.end = true;
      in.flag = cur.KENDR();
      in.es = Res;
      in.own = &comp.CELLS(N);
      in.own_right = false;
      in.no_junction = cur.JIDXR() == 0;
      in.R = end_side(Res, three);
      for (int32_t k = 0; k < np; ++k) in.fwd[k] = end_pair(Res, k);
    } else {
      in.R = cell_side(comp.CELLS(j), three);
      for (int32_t k = 0; k < np; ++k) in.fwd[k] = face_pair(comp.FACES(j + 1), k);
    }
    const Outcome out = kernel.run(in);
    if (out == Outcome::FAILED) return;
    if (fw == nullptr || out == Outcome::ZERO_AREA) continue;

    // Fast gas through a restriction or into a BREAK may be choked. At an end face only
    // the inner face's area is known: the face beyond the junction is the neighbour's.
    if (w.OPTIONS.CHOKED_FLOW <= 0 || !(std::fabs(f.VV(2)) >= CHOKE_GAS_SPEED)) continue;
    bool test;
    if (j == 1 || j == N + 1) {
      const int32_t flag = j == 1 ? cur.KENDL() : cur.KENDR();
      const double inner = comp.FACES(j == 1 ? 2 : N).FA;
      test = flag != 0 && (flag == 2 || f.FA < RESTRICTION * inner);
    } else {
      test = f.FA < RESTRICTION * std::min(comp.FACES(j - 1).FA, comp.FACES(j + 1).FA);
    }
    if (!test) continue;
    SCRATCH_CELL_PROPS(w, fw->PROPS, fw->CHOKE, donor_state(in, kernel.wg), f, comp.CELLS(std::max(1, j - 1)));
  }
}

/// The TEE and SEPAR form: faces 3 (side), 1 (left), 2 (right) around cell 1.
void side_form(OUTER_WORK& w, FirstPassWork* fw, END_STATE Les, END_STATE Res, END_STATE Ses) {
  const bool three = w.three_phase();
  const int32_t np = three ? 3 : 2;
  TieGuard tie(w.GLB);
  w.DPREL_COMP = 0.0;
  CPTEL_T& comp = w.current();
  CURCOMP_T& cur = w.CURCOMP;
  // A separator's outlets draw from the vessel, where the fluid of the inlet face is at rest,
  // in three phases as in two. The step preparation's rows of these faces count nothing
  // behind them, so their predictors are the velocities the step would take without the
  // inlet's momentum; the pass taking the inlet face's predictor behind them has a steady
  // state that moves with the step: at a steady gas outflow, V c (T - T_inlet) = -dP/rho
  // with the predictor T = V - DELT c V T_inlet: the vessel's gas is driven out by the
  // inlet's against the pressure, the more the longer the step, and a shortened step (the
  // one that ends a window, the next window's first) passes other flows than the rest.
  const bool separ = comp.CTYPE.view() == "SEPAR";
  const bool separ_outlets = separ;
  const int32_t fm = cur.JCELLC();   // main-line face ahead of the branch
  const int32_t fs = cur.JFSIDE();   // side face
  if (cur.KENDL() == 0) zero_derivatives(comp.FACES(1), three);
  if (cur.KENDR() == 0) zero_derivatives(comp.FACES(2), three);
  if (cur.KENDS() == 0) zero_derivatives(comp.FACES(3), three);
  FaceKernel kernel(w, tie);
  CPTCELL_T& cell = comp.CELLS(1);
  const Side own = cell_side(cell, three);
  for (int32_t k = cur.ICELL1(); k <= 3; ++k) {
    const int32_t j = (k + 2) % 3 == 0 ? 3 : (k + 2) % 3;
    CPTFACE_T& f = comp.FACES(j);
    if (j == 3 && f.FA >= AREA_MIN) cell.HLV(2) = interfacial_heat(w);
    FaceInput in;
    in.j = j;
    in.face = &f;
    in.end = true;
    in.own = &cell;
    in.breaks = true;  // an end on a BREAK takes the rules of a pipe's end on one
    in.gas_outlet = separ && j == 2;
    in.liquid_outlet = separ && j == fs;
    in.standing_drag = (in.gas_outlet || in.liquid_outlet) && (f.CIFN(1) != 0.0 || f.CIFN(2) != 0.0);
    if (j == 1) {
      in.flag = cur.KENDL();
      in.es = Les;
      in.own_right = true;
      in.no_junction = cur.JIDXL() == 0;
      in.L = end_side(Les, three);
      in.R = own;
      for (int32_t p = 0; p < np; ++p) {
        in.back[p] = end_pair(Les, p);
        in.fwd[p] = face_pair(comp.FACES(2), p);
      }
    } else {
      const END_STATE es = j == 2 ? Res : Ses;
      in.flag = j == 2 ? cur.KENDR() : cur.KENDS();
      in.es = es;
      in.own_right = false;
      in.no_junction = (j == 2 ? cur.JIDXR() : cur.JIDXS()) == 0;
      in.L = own;
      in.R = end_side(es, three);
      // The side branch leaves the junction cell at right angles: the main line's momentum
      // has no part along it, so nothing moves behind the side face in its direction. Taken
      // from face 1, main-line inflow into the cell drove the side face outwards, however
      // hard the pressure beyond it pushed back.
      const bool nothing_behind = separ_outlets || j == fs;
      in.rest_behind = nothing_behind;
      for (int32_t p = 0; p < np; ++p) {
        in.back[p] = nothing_behind ? Pair{} : face_pair(comp.FACES(1), p);
        in.fwd[p] = end_pair(es, p);
      }
    }
    // Momentum brought in by the side branch at the two main-line faces.
    if (j == fm || j == fm + 1) {
      const CPTFACE_T& fo = comp.FACES(j == fm ? fm + 1 : fm);
      const double ratio[3] = {j == fm ? cur.BMTV1() : cur.BMTV2(), j == fm ? cur.BMTL1() : cur.BMTL2(),
                               j == fm ? cur.BMTW1() : cur.BMTW2()};
      const double vo[3] = {fo.VV(1), fo.VL(1), three ? fo.PHASE3->VW(1) : 0.0};
      for (int32_t p = 0; p < np; ++p) {
        const Pair to = face_pair(fo, p);
        const Pair ts = face_pair(comp.FACES(fs), p);
        const bool toward = j == fm ? to.t2 <= 0.0 && vo[p] <= 0.0 : to.t2 >= 0.0 && vo[p] >= 0.0;
        const double pp = toward ? to.t1 : 0.0;
        const double qq = toward ? to.t2 : 0.0;
        in.branch[p] = ((pp - qq) * ts.t2 + qq * ts.t1) * ratio[p];
      }
    }
    const Outcome out = kernel.run(in);
    if (out == Outcome::FAILED) return;
    if (fw == nullptr || out == Outcome::ZERO_AREA) continue;

    const int32_t kl = cur.KENDL(), kr = cur.KENDR(), ks = cur.KENDS();
    if (w.OPTIONS.CHOKED_FLOW <= 0) continue;
    if (!(kl == 2 || ((kr == 2 || ks == 2) && !(j == 1 && kl == 0)))) continue;
    if ((j == 2 && kr == 0) || (j == 3 && ks == 0)) continue;
    if (!(std::fabs(f.VV(2)) >= CHOKE_GAS_SPEED)) continue;
    const bool break_end = (j == 1 && kl == 2) || (j == 2 && kr == 2) || (j == 3 && ks == 2);
    const double inner = comp.FACES(j == 1 ? 2 : 1).FA;
    if (!break_end && !(f.FA < RESTRICTION * inner)) continue;
    SCRATCH_CELL_PROPS(w, fw->PROPS, fw->CHOKE, donor_state(in, kernel.wg), f, cell);
  }
}

}  // namespace

void FIRST_PASS_2PH(OUTER_WORK& w, FirstPassWork& fw, END_STATE L, END_STATE R, int32_t m) {
  pipe_form(w, &fw, L, R, m);
}

void FIRST_PASS_2PH_SIDE(OUTER_WORK& w, FirstPassWork& fw, END_STATE L, END_STATE R, END_STATE S, int32_t) {
  side_form(w, &fw, L, R, S);
}

void T31DS1(OUTER_WORK& w, END_STATE L, END_STATE R, int32_t m) { pipe_form(w, nullptr, L, R, m); }

void T31DS1_SIDE(OUTER_WORK& w, END_STATE L, END_STATE R, END_STATE S, int32_t) {
  side_form(w, nullptr, L, R, S);
}

}  // namespace vtd::solver
