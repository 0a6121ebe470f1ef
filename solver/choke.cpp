#include "solver/choke.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/utilities.h"
#include "status.h"

namespace vtd::solver {

namespace {

/// Sizes m as an (n, 2) composition array (once) and copies the source's values when it
/// holds the same shape; zeros otherwise.
bool take_composition(Fmat<double>& m, const Fmat<double>& source, int32_t n) noexcept {
  if (!m.allocated() || m.rows() != n || m.cols() != 2) {
    if (m.allocate(n, 2) != 0) return false;
  }
  if (source.allocated() && source.rows() == n && source.cols() == 2)
    std::copy(source.data(), source.data() + static_cast<std::size_t>(2) * n, m.data());
  else
    std::fill(m.data(), m.data() + static_cast<std::size_t>(2) * n, 0.0);
  return true;
}

/// Isentropic quantities of one phase at the scratch cell's state: A = du/dT - (drho/dT) P / rho^2
/// and the isentropic compressibility k = drho/dP - (drho/dT / rho)^2 T / A.
struct Phase {
  double rho, rho_p, rho_t, A, k, T;
};

Phase phase(double rho, double u_t, double rho_p, double rho_t, double P, double T) noexcept {
  Phase ph{rho, rho_p, rho_t, 0.0, 0.0, T};
  ph.A = u_t - rho_t * P / (rho * rho);
  ph.k = rho_p - (rho_t / rho) * (rho_t / rho) * T / ph.A;
  return ph;
}

/// Critical velocities of one stage.
struct Critical {
  double VV;
  double VL;
  bool choked;
  bool finite;
};

}  // namespace

bool ChokeScratch::prepare(const GLB_T& glb, const CPTCELL_T& source, double p, double tl, double tv) noexcept {
  if (!cells_.allocated() && cells_.allocate(1) != 0) return false;
  CPTCELL_T& c = cells_(1);
  // The record goes back to its default contents; its arrays are kept (no allocation).
  Fvec<double> prop = std::move(c.PROP);
  Fmat<double> strconc = std::move(c.STRCONC), gasconc = std::move(c.GASCONC), oilconc = std::move(c.OILCONC);
  Fmat<double> strmconc = std::move(c.STRMCONC), gasmconc = std::move(c.GASMCONC), oilmconc = std::move(c.OILMCONC);
  Fptr<CPTCELL_PHASE3_T> water;
  std::swap(water, c.PHASE3);
  c = CPTCELL_T{};
  c.PROP = std::move(prop);
  c.STRCONC = std::move(strconc);
  c.GASCONC = std::move(gasconc);
  c.OILCONC = std::move(oilconc);
  c.STRMCONC = std::move(strmconc);
  c.GASMCONC = std::move(gasmconc);
  c.OILMCONC = std::move(oilmconc);
  std::swap(water, c.PHASE3);

  if (!c.PROP.allocated() || c.PROP.size() != PROP_ENTRIES) {
    if (c.PROP.allocate(PROP_ENTRIES) != 0) return false;
  }
  c.PROP.fill(0.0);
  if (glb.NSTREAM >= 1) {
    const int32_t n = glb.NFLUIDCOMP;
    if (!take_composition(c.STRCONC, source.STRCONC, n) || !take_composition(c.GASCONC, source.GASCONC, n) ||
        !take_composition(c.OILCONC, source.OILCONC, n) || !take_composition(c.STRMCONC, source.STRMCONC, n) ||
        !take_composition(c.GASMCONC, source.GASMCONC, n) || !take_composition(c.OILMCONC, source.OILMCONC, n))
      return false;
    c.ISTREAM = source.ISTREAM;
  }
  if (glb.THREE_PHASE != 0) {
    if (!c.PHASE3.allocated() && c.PHASE3.allocate() != 0) return false;
    *c.PHASE3 = CPTCELL_PHASE3_T{};
    c.PHASE3->TWAT(2) = tl;
  }
  c.P(2) = p;
  c.TL(2) = tl;
  c.TV(2) = tv;
  return true;
}

int32_t SCRATCH_CELL_PROPS(OUTER_WORK& w, components::CellProperties& props, ChokeScratch& scratch,
                           const DonorState& d, CPTFACE_T& f, const CPTCELL_T& source) {
  if (!(d.ALP > 1e-5)) return 0;  // hardly any gas: no choking
  const int32_t option = w.OPTIONS.CHOKED_FLOW;
  const bool gas_only = d.ALP > 0.99999;
  // Of the two-phase models only the frozen (1, 4) and the equilibrium (2) one exist; a
  // face under any other option is left as it is.
  if (!gas_only && option != 1 && option != 2 && option != 4) return 0;
  if (!scratch.prepare(w.GLB, source, d.P, d.TL, d.TV)) return 0;
  CPTCELL_T& cell = scratch.cells()(1);
  const CPTEL_T& comp = w.current();
  const double a = d.ALP;

  double G = 0.0;  // mass flux of the face at entry; its sign steers both stages
  int32_t code = 0;
  // The velocities each stage compares with: the face's at entry, then stage 1's.
  double VVN = f.VV(2);
  double VLN = f.VL(2);
  Critical stage[2] = {};
  for (int32_t s = 0; s < 2; ++s) {
    if (s == 1) cell.P(2) *= 0.99;
    if (w.HOST_FLASH_ADDRESS != 0)
      interface::HOST_FLASH_CALL(w.HOST_FLASH_ADDRESS, 0, 1, 1, scratch.cells(), 2, nullptr, 1);
    else
      props.PROPS_CELLS(1, 1, w.GLB, w.TAB, scratch.cells(), 2, w.CPT.CURRENT, comp.CTYPE.view(), comp.NUMCMP);
    if (status::failed()) return 0;
    const double P = cell.P(2);
    const Phase g = phase(cell.ROV(2), cell.PROP(5), cell.PROP(7), cell.PROP(9), P, cell.TV(2));
    const Phase l = phase(cell.ROL(2), cell.PROP(4), cell.PROP(6), cell.PROP(8), P, cell.TL(2));
    // A phase without a finite isentropic compressibility (A = 0) gives no critical flow.
    if (!std::isfinite(g.k) || (!gas_only && !std::isfinite(l.k))) return 0;
    Critical& cr = stage[s];
    if (gas_only) {
      const double c = std::sqrt(g.A / (g.rho_p * g.A - (g.rho_t / g.rho) * (g.rho_t / g.rho) * g.T));
      cr.finite = std::isfinite(c);
      cr.choked = std::fabs(VVN) >= c;
      cr.VV = VVN >= 0.0 ? c : -c;
      cr.VL = cr.VV * VLN >= 0.0 ? VLN : 0.0;
      if (s == 0) code = CHOKE_GAS_ONLY;
    } else {
      const double rho_m = a * g.rho + (1.0 - a) * l.rho;
      if (s == 0) G = a * g.rho * VVN + (1.0 - a) * l.rho * VLN;
      if (option == 2) {
        const double Gc = 1.0 / std::sqrt((1.0 / g.rho - 1.0 / l.rho) * a * g.k / rho_m +
                                          (1.0 - cell.XL) * g.k / (g.rho * g.rho) + cell.XL * l.k / (l.rho * l.rho));
        cr.finite = std::isfinite(Gc) && std::isfinite(Gc / rho_m);
        cr.choked = std::fabs(G) >= Gc;
        cr.VV = cr.VL = G < 0.0 ? -Gc / rho_m : Gc / rho_m;
      } else {
        const double kg = std::max(g.k, 1e-5);
        const double kl = std::max(l.k, 1e-5);
        const double c = std::sqrt(1.0 / (rho_m * (a * kg / g.rho + (1.0 - a) * kl / l.rho)));
        cr.finite = std::isfinite(c) && !std::isnan(g.k) && !std::isnan(l.k);
        cr.choked = !(std::fabs(VVN) < c && std::fabs(VLN) < c);
        if (option == 1) {
          cr.VV = cr.VL = c;
        } else {
          cr.VV = std::fabs(VVN) < c ? VVN : c;
          cr.VL = std::fabs(VLN) < c ? VLN : c;
        }
        if (G < 0.0) cr.VV = cr.VL = -c;
      }
      if (s == 0) code = CHOKE_TWO_PHASE;
    }
    // A critical velocity that is not a number (a zero A, a negative radicand) says
    // nothing about the face: it stays as it is.
    if (!cr.finite || !std::isfinite(cr.VV) || !std::isfinite(cr.VL)) return 0;
    if (s == 0) {
      if (!cr.choked) return 0;
      VVN = cr.VV;
      VLN = cr.VL;
    }
  }
  const double dp = 0.99 * d.P;
  const double dvv = (stage[0].VV - stage[1].VV) * 100.0 / dp;
  const double dvl = (stage[0].VL - stage[1].VL) * 100.0 / dp;
  if (!std::isfinite(dvv) || (code != CHOKE_GAS_ONLY && !std::isfinite(dvl))) return 0;
  f.DVVDP = dvv;
  if (code != CHOKE_GAS_ONLY) f.DVLDP = dvl;
  f.VL(2) = 0.9 * f.VL(1) + 0.1 * stage[0].VL;
  f.VV(2) = 0.9 * f.VV(1) + 0.1 * stage[0].VV;
  return code;
}

}  // namespace vtd::solver
