// The donor-cell transport rule of a step: what a cell lets go through a face. The
// hydraulic passes solve with it, and the post-solution update (stabiliser, mass options,
// separator) and the step ledger count with it; it is written here only.
//
// A face's volume flow q carries its donor's old macroscopic density Y0 moved towards the
// new one Y by the donor's outflow implicitness weight w (theta: the share of its outflow
// that leaves at its new density, the rest leaving at its old one):
//   q ((1 - w) Y0 + w Y)  =  q Y0 + q w (Y - Y0).
// The hydraulic passes count the old-density part q Y0 in their face terms and solve a
// cell with the effective volumes VOL + theta Q, so a receiving cell must add the share
// beyond it, q w (Y - Y0) (donor_share); the update and the ledger carry the whole density
// the donor gives (donor_density). Counted by another rule anywhere, a receiver's pressure
// would describe another mass than the update leaves in it, or the ledger another
// transport than the step made. The two forms stay two expressions, each as its callers'
// sums were built: one rewritten through the other differs in its last bits.
#pragma once

#include <algorithm>

#include "cpt.h"

namespace vtd::solver {

/// The outflow implicitness weight theta of a cell (the word RHS the hydraulic passes
/// leave), held to [0, 1].
[[nodiscard]] inline double theta_of(const CPTCELL_T& c) noexcept { return std::clamp(c.RHS, 0.0, 1.0); }

/// What a donor with weight w lets go through a volume flow q beyond its old macroscopic
/// density y0, its new one being y: q w (y - y0), per unit volume flow when q is 1.
[[nodiscard]] inline double donor_share(double w, double y0, double y, double q = 1.0) noexcept {
  return q * w * (y - y0);
}

/// What a donor with weight w lets go per unit volume flow: its old macroscopic density y0
/// moved towards its new one y, (1 - w) y0 + w y.
[[nodiscard]] inline double donor_density(double w, double y0, double y) noexcept {
  return (1.0 - w) * y0 + w * y;
}

/// The volume, at the donor's new density rho, of the mass by which a receiver's count of
/// a face's transport parts from its donor's when the donor's weight moved by dw after the
/// receiver took it: the donor share of that move, |q dw (y - y0)| / rho. Nothing where the
/// weight stayed; not a number where the move or the volume is not one.
[[nodiscard]] inline double weight_move_volume(double dw, double y0, double y, double rho, double q) noexcept {
  if (dw == 0.0) return 0.0;
  const double v = donor_share(dw, y0, y, q) / rho;
  return v < 0.0 ? -v : v;
}

/// What cell k of a line of n cells (1 .. n) lets go of phase p (1 gas, 2 liquid (oil),
/// 3 water) in a step dt by the faces' new velocities and donor flags: the volume through
/// its faces to cells of the same line (inner) and through the line's end faces (end).
struct LineOutflow {
  double inner = 0.0;
  double end = 0.0;
};

[[nodiscard]] inline LineOutflow line_outflow(const CPTEL_T& comp, int32_t k, int32_t n, int32_t p,
                                              double dt) noexcept {
  const CPTFACE_T& fl = comp.FACES(k);
  const CPTFACE_T& fr = comp.FACES(k + 1);
  const auto velocity = [p](const CPTFACE_T& f) { return p == 1 ? f.VV(2) : p == 2 ? f.VL(2) : f.PHASE3->VW(2); };
  const auto left_donor = [p](const CPTFACE_T& f) {
    return (p == 1 ? f.IUPV(2) : p == 2 ? f.IUPL(2) : f.PHASE3->IUPW(2)) == 0 ? 1.0 : 0.0;
  };
  const double out_l = -(1.0 - left_donor(fl)) * velocity(fl) * fl.FA * dt;
  const double out_r = left_donor(fr) * velocity(fr) * fr.FA * dt;
  return {(k > 1 ? out_l : 0.0) + (k < n ? out_r : 0.0), (k > 1 ? 0.0 : out_l) + (k < n ? 0.0 : out_r)};
}

/// The weight with which a donor of volume vol lets a phase go through its inner faces:
/// its theta th unless the old-density share of what it lets go, (1 - th) (inner + end),
/// exceeds its volume; then the least weight at which that share empties it at most (its
/// end faces keeping th). Past that bound the donor-cell step is no longer monotone: the
/// cell would hand out more than it holds, and what it keeps would hang on what flows in.
/// Both hydraulic passes take their theta at least this high for every phase, so that the
/// update raises a weight by it only where the velocities moved after the pass set theta.
[[nodiscard]] inline double courant_weight(double th, double vol, const LineOutflow& o) noexcept {
  const double room = vol - (1.0 - th) * o.end;
  if (o.inner <= 0.0 || room - (1.0 - th) * o.inner >= 0.0) return th;
  return std::clamp(1.0 - std::max(room, 0.0) / o.inner, th, 1.0);
}

}  // namespace vtd::solver
