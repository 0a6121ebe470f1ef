// The separator vessel's approach to phase equilibrium after the cell update.
#include "post/separator.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/messages.h"
#include "properties/gxr_eval.h"
#include "status.h"

namespace vtd::post {
namespace {

constexpr int32_t NEW_LEVEL = 2;

void warn(const GLB_T& glb, std::string_view text, std::string_view comp_type, int32_t comp_num) {
  interface::WRITE_MESSAGE(interface::SEVERITY_WARNING, text, static_cast<int32_t>((text.size() + 9) / 10), glb,
                           comp_type, comp_num);
}

bool positive_finite(double v) noexcept { return v > 0.0 && std::isfinite(v); }

/// The composition arrays the transfer reads and writes have room for n components.
bool has_compositions(const CPTCELL_T& c, const GLB_T& glb, int32_t n) noexcept {
  return c.OILMCONC.rows() >= n && c.OILMCONC.cols() >= NEW_LEVEL && c.GASMCONC.rows() >= n &&
         c.GASMCONC.cols() >= NEW_LEVEL && c.STRCONC.rows() >= n && c.STRCONC.cols() >= NEW_LEVEL &&
         c.CONCWORK.size() >= n && glb.MWARRAY.size() >= n;
}

/// Equilibrium liquid masses B(k) [kg] of the vessel from the K-factors of its stream and
/// the vapour mole fraction of its mixture. Returns false when the handler request failed
/// or the split has no positive, finite denominator; B is then not complete.
bool equilibrium_liquid_masses(CPTCELL_T& c, const GLB_T& glb, const SeparatorHandler& h, int32_t n,
                               Fvec<double>& K, Fvec<double>& work, Fvec<double>& x, Fvec<double>& B) noexcept {
  const double m = (c.ARV(2) + c.ARL(2)) * c.VOL * c.XL;
  for (int32_t k = 1; k <= n; ++k) K(k) = 1.0;  // a request that writes nothing splits nothing
  int32_t st = 0;
  h.kfactors(c, NEW_LEVEL, glb, K.data(), st, work.data());
  if (st != 0) return false;
  double phases[3] = {0.0, 0.0, 0.0};
  h.molefrac(phases, c, glb, NEW_LEVEL);
  const double beta = phases[0];
  double xm = 0.0;
  for (int32_t k = 1; k <= n; ++k) {
    const double den = (K(k) - 1.0) * beta + 1.0;
    if (!positive_finite(den)) return false;
    x(k) = c.STRCONC(k, NEW_LEVEL) / den;
    xm += x(k) * glb.MWARRAY(k);
  }
  if (!positive_finite(xm) || !std::isfinite(m)) return false;
  for (int32_t k = 1; k <= n; ++k) B(k) = m * x(k) * glb.MWARRAY(k) / xm;
  return true;
}

}  // namespace

SeparatorHandler separator_handler() noexcept {
  return {&properties::GXR_KFACTORS, &properties::PHASE_MOLEFRAC_CALC};
}

void SEPAR_TRANSFER(CPTCELL_T& c, const GLB_T& glb, const SeparatorHandler& h, std::string_view comp_type,
                    int32_t comp_num) noexcept {
  const int32_t n = glb.NFLUIDCOMP;
  if (glb.NSTREAM < 1 || n < 1 || !has_compositions(c, glb, n)) return;
  Fvec<double> A, B, x, K, work;
  if (A.allocate(n) != 0 || B.allocate(n) != 0 || x.allocate(n) != 0 || K.allocate(n) != 0 ||
      work.allocate(2 * n) != 0) {
    warn(glb, "SEPARATOR: NO WORK SPACE FOR THE COMPONENT TRANSFER", comp_type, comp_num);
    return;
  }
  for (int32_t k = 1; k <= n; ++k) {
    A(k) = c.OILMCONC(k, NEW_LEVEL) * c.ARL(2) * c.VOL;
    B(k) = 0.0;
  }
  if (c.XL != 0.0 && !equilibrium_liquid_masses(c, glb, h, n, K, work, x, B)) {
    // Without a usable equilibrium split the liquid stays as it is for this step.
    for (int32_t k = 1; k <= n; ++k) B(k) = A(k);
    warn(glb, "SEPARATOR: NO EQUILIBRIUM SPLIT, NO COMPONENT TRANSFER IN THIS STEP", comp_type, comp_num);
  }
  for (int32_t k = 1; k <= n; ++k) {
    double g = (A(k) - B(k)) / glb.DELT;
    if (!std::isfinite(g)) continue;
    if (c.GASMCONC(k, NEW_LEVEL) == 0.0) g = std::max(0.0, g);  // absent from the gas: cannot condense
    c.CONCWORK(k) = g;
  }
}

bool SEPAR_CARRYOVER(CPTCELL_T& c, bool phase_change, bool three_phase) noexcept {
  // Without phase change the phases are immiscible: nothing passes between them here,
  // as nothing does in the pipes.
  if (!phase_change) return false;
  const double d = (c.ARL(2) - c.ARL(1)) * c.VOL;
  const double y = c.ARV(1) / (c.ARL(1) + c.ARV(1));
  const double xl = c.XL;
  if (!(xl > CARRYOVER_XL_MIN && xl < CARRYOVER_XL_MAX)) return false;
  // NaN in d or y fails both comparisons, so the rule does not apply.
  if (!((d > 0.0 && xl > y) || (d < 0.0 && xl < y))) return false;
  const double alpha_raw = 1.0 / (1.0 + (xl / (1.0 - xl)) * (c.ROV(1) / c.ROL(1)));
  if (!std::isfinite(alpha_raw)) return false;
  // The vessel reaches its equilibrium split by evaporation or condensation: the mass
  // of the vessel stays, and the liquid takes the share XL of it. Writing the macroscopic
  // densities from the void fraction instead would make or destroy whatever mass lies
  // between the vessel's content and (1 - alpha) ROL + alpha ROV.
  const double total = c.ARL(2) + c.ARV(2);
  const double arl = xl * total;
  const double arv = total - arl;
  const double moved = c.ARL(2) - arl;  // liquid to gas, per unit volume
  // The moved mass carries the specific internal energy of the phase it leaves (the
  // donor has mass, or it could not give any), so the vessel's energy stays too.
  const double u = moved > 0.0 ? c.AREL(2) / c.ARL(2) : c.AREV(2) / c.ARV(2);
  const double arel = c.AREL(2) - moved * u, arev = c.AREV(2) + moved * u;
  if (!std::isfinite(arl) || !std::isfinite(arv) || !std::isfinite(arel) || !std::isfinite(arev)) return false;
  // Water takes no part in the gas-oil equilibrium: it keeps its fraction, mass and energy,
  // and gas and oil share the room it leaves in the split alpha gives them. The void
  // fraction alone set to alpha would leave the oil fraction where it was, and the vessel's
  // fractions would no longer add up to 1.
  const bool water = three_phase && c.PHASE3.allocated();
  const double room = water ? std::clamp(1.0 - c.PHASE3->ALPW, 0.0, 1.0) : 1.0;
  c.ALP(2) = room * std::clamp(alpha_raw, 0.0, 1.0);
  c.ARL(2) = arl;
  c.ARV(2) = arv;
  c.ROM = arl + arv;
  c.AREL(2) = arel;
  c.AREV(2) = arev;
  if (water) {
    c.PHASE3->OILALP(2) = room - c.ALP(2);
    c.ROM += c.PHASE3->ARW(2);
  }
  return true;
}

bool SEPAR_EQUILIBRIUM_STEPS(CPTEL_T& comp, const GLB_T& glb, const SeparatorHandler& handler,
                             bool phase_change) noexcept {
  if (comp.CELLS.size() >= 1) {
    CPTCELL_T& vessel = comp.CELLS(1);
    SEPAR_TRANSFER(vessel, glb, handler, comp.CTYPE.view(), comp.NUMCMP);
    SEPAR_CARRYOVER(vessel, phase_change, glb.THREE_PHASE != 0);
  }
  return status::failed();
}

}  // namespace vtd::post
