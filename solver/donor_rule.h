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

}  // namespace vtd::solver
