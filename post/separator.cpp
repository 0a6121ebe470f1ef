// The separator vessel's approach to phase equilibrium after the cell update.
#include "post/separator.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/messages.h"
#include "components/end_geometry.h"
#include "components/init_context.h"
#include "components/junction_geometry.h"
#include "engine.h"
#include "post/stab_back.h"
#include "post/transport_rule.h"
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

/// What the carry-over and the settling write of the vessel, to be put back when no state
/// holds the carried-over masses.
struct VesselState {
  double alp, arl, arv, arel, arev, rom, p, tv, tl, oilalp, alpw, twat;

  static VesselState of(const CPTCELL_T& c, bool water) noexcept {
    VesselState s{c.ALP(2), c.ARL(2), c.ARV(2), c.AREL(2), c.AREV(2), c.ROM, c.P(2), c.TV(2), c.TL(2), 0.0, 0.0, 0.0};
    if (water) {
      s.oilalp = c.PHASE3->OILALP(2);
      s.alpw = c.PHASE3->ALPW;
      s.twat = c.PHASE3->TWAT(2);
    }
    return s;
  }
  void put(CPTCELL_T& c, bool water) const noexcept {
    c.ALP(2) = alp;
    c.ARL(2) = arl;
    c.ARV(2) = arv;
    c.AREL(2) = arel;
    c.AREV(2) = arev;
    c.ROM = rom;
    c.P(2) = p;
    c.TV(2) = tv;
    c.TL(2) = tl;
    if (water) {
      c.PHASE3->OILALP(2) = oilalp;
      c.PHASE3->ALPW = alpw;
      c.PHASE3->TWAT(2) = twat;
    }
  }
};

/// The state whose room the phases' energies were found at (void fraction, pressure), and
/// those energies [J/m3].
struct PhaseWork {
  double alp, p, arev, arel;
};

/// Largest energy mismatch of the phases present, relative to their energies.
double energy_gap(double are, double ar, double u) noexcept {
  return are != 0.0 ? std::abs(are - ar * u) / std::abs(are) : 0.0;
}

/// Row r of a Newton block replaced by the tie of temperature column t to column to:
/// after the step the two temperatures are one, whatever they were before it.
template <int32_t N>
void tie(solver::Block<N>& a, solver::Block<N, 1>& b, int32_t r, int32_t t, int32_t to, double gap) noexcept {
  for (int32_t k = 1; k <= N; ++k) a(r, k) = 0.0;
  a(r, t) = 1.0;
  a(r, to) = -1.0;
  b(r, 1) = gap;
}

/// Row r of a Newton block replaced by the sum of the rows `rows` (a mixture balance).
template <int32_t N>
void sum_rows(solver::Block<N>& a, solver::Block<N, 1>& b, int32_t r, std::initializer_list<int32_t> rows) noexcept {
  for (const int32_t q : rows) {
    if (q == r) continue;
    for (int32_t k = 1; k <= N; ++k) a(r, k) += a(q, k);
    b(r, 1) += b(q, 1);
  }
}

/// One Newton step of the two-phase vessel on its four mass and energy rows in pressure,
/// void fraction and the phase temperatures. The energy rows follow the run's energy
/// model: each phase's own balance where the phases have temperatures of their own (a
/// phase below the smallest resolved fraction keeps its temperature: its energy row says
/// nothing); the mixture's balance with one temperature for both where the model has one
/// (the phases' own energies are not each kept on their temperatures there, only their
/// sum); the temperatures held where the model has no energy equation (nothing keeps the
/// energies on the state's). Returns the volume and energy mismatch before the step, or a
/// negative value when the block is singular.
double newton_step_2p(CPTCELL_T& c, int32_t zero_p_props, VesselEnergy energy, const PhaseWork& work) noexcept {
  // Each phase's energy where the phases keep their own: what it held at the state the step
  // solved (with what the carry-over moved), less the work it does on the other as the
  // settling moves the room between them, at the mean of the two pressures. Held at the
  // solved energies, a gas squeezed into less room took none of the work done on it, and a
  // gas let into more did none, while the step's own expansion of it had cooled it.
  double w = 0.0, dw_dp = 0.0, dw_da = 0.0;
  if (energy == VesselEnergy::PHASES) {
    dw_da = 0.5 * (work.p + c.P(2));
    dw_dp = 0.5 * (c.ALP(2) - work.alp);
    w = dw_da * (c.ALP(2) - work.alp);
    c.AREV(2) = work.arev - w;
    c.AREL(2) = work.arel + w;
  }
  double gap = volume_gap_2p(c);
  if (energy == VesselEnergy::PHASES)
    gap = std::max({gap, energy_gap(c.AREV(2), c.ARV(2), c.UV(2)), energy_gap(c.AREL(2), c.ARL(2), c.UL(2))});
  if (energy == VesselEnergy::MIXTURE)
    gap = std::max({gap, energy_gap(c.AREV(2) + c.AREL(2), 1.0, c.ARV(2) * c.UV(2) + c.ARL(2) * c.UL(2)),
                    std::abs(c.TV(2) - c.TL(2)) / c.TL(2)});
  if (gap <= HELD_VOLUME) return gap;
  solver::Block5 a;
  solver::Rhs5 b;
  NEWTON_BLOCK_2P(c, zero_p_props, a, b);
  hold(a, b, 5, {5});
  if (energy == VesselEnergy::PHASES) {
    a(3, 1) += dw_dp;
    a(3, 2) += dw_da;
    a(4, 1) -= dw_dp;
    a(4, 2) -= dw_da;
    if (c.ALP(2) < HELD_VOLUME) hold(a, b, 3, {3});
    if (1.0 - c.ALP(2) < HELD_VOLUME) hold(a, b, 4, {4});
  } else if (energy == VesselEnergy::MIXTURE) {
    sum_rows(a, b, 3, {3, 4});
    tie(a, b, 4, 4, 3, c.TV(2) - c.TL(2));
  } else {
    hold(a, b, 3, {3});
    hold(a, b, 4, {4});
  }
  if (!solver::solve_block(a, b)) return -1.0;
  c.P(2) += b(1, 1);
  c.ALP(2) = std::clamp(c.ALP(2) + b(2, 1), 0.0, 1.0);
  c.TV(2) += b(3, 1);
  c.TL(2) += b(4, 1);
  return gap;
}

/// The three-phase form: the six mass and energy rows in pressure, void and oil fractions
/// and the three temperatures; water takes the rest of the volume. A three-phase run has
/// one temperature for its phases, and the mixture's energy balance sets it (or, without
/// an energy equation, the temperatures stay).
double newton_step_3p(CPTCELL_T& c, int32_t zero_p_props, VesselEnergy energy) noexcept {
  CPTCELL_PHASE3_T& w = *c.PHASE3;
  double gap = volume_gap_3p(c);
  if (energy != VesselEnergy::NONE)
    gap = std::max({gap,
                    energy_gap(c.AREV(2) + c.AREL(2) + w.AREW(2), 1.0,
                               c.ARV(2) * c.UV(2) + c.ARL(2) * c.UL(2) + w.ARW(2) * w.UWAT(2)),
                    std::abs(c.TV(2) - c.TL(2)) / c.TL(2), std::abs(w.TWAT(2) - c.TL(2)) / c.TL(2)});
  if (gap <= HELD_VOLUME) return gap;
  const double k = std::max(1.0 - c.ALP(2) - w.OILALP(2), 0.0);
  solver::Block6 a;
  solver::Rhs6 b;
  NEWTON_BLOCK_3P(c, k, zero_p_props, a, b);
  if (energy != VesselEnergy::NONE) {
    sum_rows(a, b, 3, {3, 4, 6});
    tie(a, b, 4, 4, 3, c.TV(2) - c.TL(2));
    tie(a, b, 6, 6, 3, c.TV(2) - w.TWAT(2));
  } else {
    for (const int32_t r : {3, 4, 6}) hold(a, b, r, {r});
  }
  if (k < HELD_VOLUME) hold(a, b, 5, {2, 5});  // no water: gas and oil fill the vessel
  if (!solver::solve_block(a, b)) return -1.0;
  c.P(2) += b(1, 1);
  c.ALP(2) = std::clamp(c.ALP(2) + b(2, 1), 0.0, 1.0);
  w.OILALP(2) = std::clamp(w.OILALP(2) + b(5, 1), 0.0, 1.0 - c.ALP(2));
  w.ALPW = 1.0 - c.ALP(2) - w.OILALP(2);
  c.TV(2) += b(3, 1);
  c.TL(2) += b(4, 1);
  w.TWAT(2) += b(6, 1);
  return gap;
}

/// With one temperature for the phases only their energies' sum is balanced: the gas takes
/// its mass at its specific energy at that temperature, the liquid (oil) the rest of the
/// gas's and its own (water keeps its energy, as the carry-over leaves it). Left as the
/// carry-over split them, the gas would hold the enthalpy of the gas made of liquid beside
/// a liquid short of it, both at one temperature, and its outflow would carry that excess
/// out of the vessel: a vessel fed beyond its split would cool step after step.
void share_mixture_energy(CPTCELL_T& c) noexcept {
  const double total = c.AREV(2) + c.AREL(2);
  c.AREV(2) = c.ARV(2) * c.UV(2);
  c.AREL(2) = total - c.AREV(2);
}

/// The specific enthalpy [J/kg] at which the carry-over passes mass between the vessel's
/// gas and liquid, which hold arl and arv [kg/m3] after it: the liquid's, h_l, and the
/// gas's, h_g, weighted by the phases' heat capacities C = AR dU/dT,
///   h = h_l + C_l / (C_l + C_v) (h_g - h_l),
/// so that the latent heat (h_g - h_l) of what passes changes both phases' temperatures by
/// the same amount. The phase with the larger heat capacity gives or takes most of it: a
/// vessel full of liquid flashing some of it cools its liquid, not the little gas it has,
/// and gas condensing into a trace of liquid warms the gas around it, not the trace. Given
/// wholly to one phase, the latent heat would drive a trace of it far beyond any
/// temperature its inflows bring: a trace of liquid that gas condenses into would heat, the
/// gas made of a flashing liquid would cool, step after step. Without heat capacities (no
/// property slopes) the gas's enthalpy is used, and the liquid gives or takes the latent
/// heat.
double carried_enthalpy(const CPTCELL_T& c, double arl, double arv) noexcept {
  const double hg = (c.ARV(2) > 0.0 ? c.AREV(2) / c.ARV(2) : c.UV(2)) + (c.ROV(2) > 0.0 ? c.P(2) / c.ROV(2) : 0.0);
  if (c.PROP.size() < 5) return hg;
  const double hl = (c.ARL(2) > 0.0 ? c.AREL(2) / c.ARL(2) : c.UL(2)) + (c.ROL(2) > 0.0 ? c.P(2) / c.ROL(2) : 0.0);
  const double cl = std::max(arl, 0.0) * c.PROP(4), cv = std::max(arv, 0.0) * c.PROP(5);
  const double share = cl / (cl + cv);
  if (!(cl >= 0.0 && cv >= 0.0 && share >= 0.0 && share <= 1.0) || !std::isfinite(hl)) return hg;
  return hl + share * (hg - hl);
}

bool finite_positive_state(const CPTCELL_T& c, bool water) noexcept {
  bool ok = positive_finite(c.P(2)) && positive_finite(c.TV(2)) && positive_finite(c.TL(2)) &&
            std::isfinite(c.ALP(2));
  if (water) ok = ok && positive_finite(c.PHASE3->TWAT(2)) && std::isfinite(c.PHASE3->OILALP(2));
  return ok;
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

namespace {

/// Calls visit(face, along, end_code) for each face of the vessel (cell 1) of separator
/// comp: along is +1 where positive velocities leave the vessel (the vessel on the face's
/// left), -1 where they enter it; end_code is the flag of the end beyond the face.
template <class Visit>
void vessel_faces(const CPTEL_T& comp, Visit visit) noexcept {
  if (comp.CELLS.size() < 1) return;
  auto at = [&](int32_t f, int32_t end_code, double along) {
    if (f >= 1 && f <= comp.FACES.size()) visit(comp.FACES(f), along, end_code);
  };
  at(1, components::end_flag(comp, 1), -1.0);
  // The main line's right end face and the side face (positive out of the vessel, like a
  // right end) touch the vessel when it is the main line's one cell.
  if (components::main_cells(comp) == 1) {
    at(2, components::end_flag(comp, 2), +1.0);
    at(components::side_face(comp), comp.IENDT(3), +1.0);
  }
}

}  // namespace

VesselOutflow vessel_outflow(const CPTEL_T& comp, double dt) noexcept {
  VesselOutflow out;
  if (comp.CELLS.size() < 1) return out;
  const double th = theta_of(comp.CELLS(1));
  // Faces that open on an inlet or outlet and that the vessel is the donor of.
  vessel_faces(comp, [&](const CPTFACE_T& face, double along, int32_t end_code) {
    if (end_code != components::end_code::FILL && end_code != components::end_code::BREAK) return;
    const double vessel_left = along > 0.0 ? 1.0 : 0.0;
    for (int32_t p = 1; p <= 2; ++p) {
      if (left_donor(face, p) != vessel_left) continue;  // the boundary gives, the vessel receives
      (p == 1 ? out.gas : out.liquid) += th * along * phase_velocity(face, p) * face.FA * dt;
    }
  });
  return out;
}

VesselOutflow vessel_released(const CPTEL_T& comp, double dt) noexcept {
  VesselOutflow out;
  if (comp.CELLS.size() < 1) return out;
  const CPTCELL_T& c = comp.CELLS(1);
  const double th = theta_of(c);
  vessel_faces(comp, [&](const CPTFACE_T& face, double along, int32_t) {
    const double vessel_left = along > 0.0 ? 1.0 : 0.0;
    for (int32_t p = 1; p <= 2; ++p) {
      const double q = along * phase_velocity(face, p) * face.FA * dt;  // out of the vessel [m3]
      if (left_donor(face, p) != vessel_left || !(q > 0.0)) continue;
      const double y = p == 1 ? donor_density(th, c.ARV(1), c.ARV(2)) : donor_density(th, c.ARL(1), c.ARL(2));
      (p == 1 ? out.gas : out.liquid) += q * y;
    }
  });
  return out;
}

bool SEPAR_CARRYOVER(CPTCELL_T& c, bool phase_change, bool three_phase, double& moved,
                     const VesselOutflow& released) noexcept {
  moved = 0.0;
  // Without phase change the phases are immiscible: nothing passes between them here,
  // as nothing does in the pipes.
  if (!phase_change) return false;
  const double d = (c.ARL(2) - c.ARL(1)) * c.VOL;
  const double y = c.ARV(1) / (c.ARL(1) + c.ARV(1));
  const double xl = c.XL;
  if (!(xl > CARRYOVER_XL_MIN && xl < CARRYOVER_XL_MAX)) return false;
  // NaN in d or y fails both comparisons, so the rule does not apply.
  if (!((d > 0.0 && xl > y) || (d < 0.0 && xl < y))) return false;
  // The vessel reaches its equilibrium split by evaporation or condensation: the mass
  // of the vessel stays, and the liquid takes the share XL of it. Writing the macroscopic
  // densities from the void fraction instead would make or destroy whatever mass lies
  // between the vessel's content and (1 - alpha) ROL + alpha ROV. What the step let go
  // into the vessel's outlets is not touched: it left at the split the step solved.
  // It takes back only the departure from the split that the step's own flows made: the
  // liquid share goes to XL, but not beyond the share the vessel held at the step start.
  // A vessel that held more liquid than its split (a separator filled from a line that
  // carries liquid beyond the table's split, as every pipe cell keeps it) keeps that
  // excess, as the pipes do, and drains it through its outlets. Flashed in one step, such
  // an excess would make gas that fills the vessel only at several times its pressure,
  // beyond the property table, and take latent heat enough to cool the vessel by tens of
  // kelvin.
  //
  // What left through the outlets is no departure from the split: a separator's outlets
  // take its phases apart by design, and a vessel whose gas outlet drew its gas raised its
  // liquid share without a kilogram of its fluid leaving equilibrium. So the share the step
  // made is read with what the vessel released put back: counted as the step's departure,
  // every kilogram of gas drawn off would be made again of the vessel's liquid and the
  // pressure would rise to push it out, so a vessel would flash and cool far beyond what
  // its inflow brings.
  const double total = c.ARL(2) + c.ARV(2);
  const double x_new = c.ARL(2) / total;
  const double x_old = 1.0 - y;
  const double held_l = c.ARL(2) + released.liquid / c.VOL, held = total + (released.gas + released.liquid) / c.VOL;
  const double x_flow = held_l / held;
  const double x = std::clamp(xl, std::min(x_old, x_flow), std::max(x_old, x_flow));
  // The step moved the vessel towards its split (or NaN): nothing to take back.
  if (!(x != x_flow) || !std::isfinite(x_new)) return false;
  // The departure, taken back from the vessel's own content (at most its liquid or its
  // gas), liquid to gas per unit volume.
  const double t = std::clamp((x_flow - x) * held, -c.ARV(2), c.ARL(2));
  const double arl = c.ARL(2) - t;
  const double arv = total - arl;
  const double x_vessel = arl / total;
  const double alpha_raw = 1.0 / (1.0 + (x_vessel / (1.0 - x_vessel)) * (c.ROV(1) / c.ROL(1)));
  if (!std::isfinite(alpha_raw)) return false;
  // The moved mass leaves its phase at that phase's specific enthalpy and enters the other
  // at its own, and the latent heat between the two is drawn from both phases as their
  // heat capacities share it (see carried_enthalpy): the carry-over brings the vessel to
  // its split at once, as a flash at one temperature does, and moves both temperatures
  // alike. The settling then counts the work of the room the phases take (SEPAR_SETTLE).
  // The vessel's energy stays.
  const double u = carried_enthalpy(c, arl, arv);
  const double arel = c.AREL(2) - t * u, arev = c.AREV(2) + t * u;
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
  moved = t * c.VOL;
  return true;
}

bool SEPAR_SETTLE(CPTEL_T& comp, const VesselProperties& vp, double solved_alp, double solved_p) noexcept {
  CPTCELL_T& c = comp.CELLS(1);
  const bool water = vp.glb.THREE_PHASE != 0 && c.PHASE3.allocated();
  const PhaseWork work{solved_alp, solved_p, c.AREV(2), c.AREL(2)};
  for (int32_t it = 1; it <= SETTLE_ITERATIONS; ++it) {
    vp.props.PROPS_CELLS(1, 1, vp.glb, vp.tab, comp.CELLS, NEW_LEVEL, vp.cpt.CURRENT, comp.CTYPE.view(), comp.NUMCMP);
    if (status::failed()) return false;
    const double gap =
        water ? newton_step_3p(c, vp.glb.ZERO_P_PROPS, vp.energy)
              : newton_step_2p(c, vp.glb.ZERO_P_PROPS, vp.energy, work);
    if (!(gap >= 0.0) || !finite_positive_state(c, water)) return false;
    if (gap <= HELD_VOLUME) {
      if (vp.energy == VesselEnergy::MIXTURE) share_mixture_energy(c);
      vp.props.PROPS_CELL_EACH(1, 1, NEW_LEVEL, vp.glb, vp.tab, vp.cpt);
      return !status::failed();
    }
  }
  return false;
}

bool SEPAR_EQUILIBRIUM_STEPS(CPTEL_T& comp, const SeparatorHandler& handler, const VesselProperties& vp,
                             bool phase_change) noexcept {
  if (comp.CELLS.size() >= 1) {
    CPTCELL_T& vessel = comp.CELLS(1);
    const bool water = vp.glb.THREE_PHASE != 0 && vessel.PHASE3.allocated();
    SEPAR_TRANSFER(vessel, vp.glb, handler, comp.CTYPE.view(), comp.NUMCMP);
    const VesselState solved = VesselState::of(vessel, water);
    double moved = 0.0;
    const VesselOutflow released = vessel_released(comp, vp.glb.DELT);
    if (!SEPAR_CARRYOVER(vessel, phase_change, vp.glb.THREE_PHASE != 0, moved, released)) return status::failed();
    if (SEPAR_SETTLE(comp, vp, solved.alp, solved.p)) {
      // What the carry-over moved is the step's transfer between gas and liquid. The
      // outlets took the share theta of the step's outflow at the vessel's new densities
      // as the step solved them; read at the carried-over ones it would count the gas made
      // as gone through the gas outlet and the liquid evaporated as never through the
      // liquid one. The account keeps the difference, so the outflow is read as it was.
      STEP_ACCOUNT_T& account = engine().STEP_ACCOUNT;
      const VesselOutflow out = vessel_outflow(comp, vp.glb.DELT);
      account.CARRIED(1) += moved;
      account.CARRIED(2) -= moved;
      account.CARRIED_OUTFLOW(1) += out.gas * (vessel.ARV(2) - solved.arv);
      account.CARRIED_OUTFLOW(2) += out.liquid * (vessel.ARL(2) - solved.arl);
    } else if (!status::failed()) {
      // No state of the vessel holds the carried-over masses: the vessel keeps the state
      // the step solved, which holds its own, and comes to its split in a later step.
      solved.put(vessel, water);
      vp.props.PROPS_CELLS(1, 1, vp.glb, vp.tab, comp.CELLS, NEW_LEVEL, vp.cpt.CURRENT, comp.CTYPE.view(),
                           comp.NUMCMP);
      if (!status::failed()) vp.props.PROPS_CELL_EACH(1, 1, NEW_LEVEL, vp.glb, vp.tab, vp.cpt);
      warn(vp.glb, "SEPARATOR: NO STATE HOLDS THE CARRIED-OVER MASSES, NO CARRY-OVER IN THIS STEP", comp.CTYPE.view(),
           comp.NUMCMP);
    }
  }
  return status::failed();
}

}  // namespace vtd::post
