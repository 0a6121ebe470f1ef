// Mass conservation options: cooldown, forced and improved conservation.
#include "post/mass_options.h"

#include <algorithm>
#include <cmath>

#include "components/end_geometry.h"
#include "end_state.h"
#include "post/transport_rule.h"

namespace vtd::post {
namespace {

using components::is_tee_like;
using components::main_cells;

bool has_water(const CPTCELL_T& c, bool three_phase) noexcept { return three_phase && c.PHASE3.allocated(); }

/// Mixture density a cell holds at the new level [kg/m3]: ARVN + ARLN, plus ARWN in
/// three-phase runs.
double held_density(const CPTCELL_T& c, bool three_phase) noexcept {
  return c.ARV(2) + c.ARL(2) + (has_water(c, three_phase) ? c.PHASE3->ARW(2) : 0.0);
}

/// The part of a cell's volume that the gas and the oil share at the new level: all of it
/// in two-phase runs, what the water leaves them in three-phase runs. The options move
/// the gas-oil boundary within it and leave the water as the solution made it.
double gas_oil_room(const CPTCELL_T& c, bool three_phase) noexcept {
  return has_water(c, three_phase) ? c.ALP(2) + c.PHASE3->OILALP(2) : 1.0;
}

/// Moves the gas-oil boundary of a cell to the void fraction alpha (already within
/// [0, room]). The volume alpha - ALPN changes phase at the cell's phase densities: the
/// gas's macroscopic density gains (alpha - ALPN) ROV(2) and the oil's (the liquid's)
/// loses (alpha - ALPN) ROL(2), so the cell's mass changes by (alpha - ALPN) (ROV(2) -
/// ROL(2)) and nothing else of what the cell holds is touched. Rebuilding the macroscopic
/// densities from the void instead (ARVN = alpha ROV(2)) would also hand each phase the
/// small volume mismatch the cell recovery leaves between the conserved masses and the
/// state, every step: the gas, whose mass is small, would take it, and a closed line would
/// slowly turn liquid into gas. A phase whose macroscopic density would fall below zero
/// (its room closed with less mass in it than its state showed) vanishes and hands the
/// rest to the other with its energy, as the cell recovery does with a vanished phase.
/// With energies (the improved option) the moved mass carries its phase's specific
/// internal energy; otherwise the energies stay as they are. False, with the cell
/// unchanged, when a result is not finite or no mass would be left.
bool move_void(CPTCELL_T& c, double alpha, double room, bool three_phase, bool energies) noexcept {
  const bool water = has_water(c, three_phase);
  const double dalp = alpha - c.ALP(2);
  double arv = c.ARV(2) + dalp * c.ROV(2);
  double arl = c.ARL(2) - dalp * c.ROL(2);
  double arev = energies ? c.AREV(2) + dalp * c.ROV(2) * c.UV(2) : c.AREV(2);
  double arel = energies ? c.AREL(2) - dalp * c.ROL(2) * c.UL(2) : c.AREL(2);
  if (arv < 0.0) {  // the gas is gone
    alpha = 0.0;
    arl += arv;
    arel += arev;
    arv = arev = 0.0;
  } else if (arl < 0.0) {  // the oil (the liquid) is gone
    alpha = room;
    arv += arl;
    arev += arel;
    arl = arel = 0.0;
  }
  if (!std::isfinite(arl) || !std::isfinite(arv) || arl < 0.0 || arv < 0.0) return false;
  if (!std::isfinite(arel) || !std::isfinite(arev)) return false;
  c.ALP(2) = alpha;
  c.ARL(2) = arl;
  c.ARV(2) = arv;
  c.AREL(2) = arel;
  c.AREV(2) = arev;
  c.ROM = arl + arv;
  if (water) {
    c.PHASE3->OILALP(2) = std::max(room - alpha, 0.0);
    c.ROM += c.PHASE3->ARW(2);
  }
  return true;
}

/// Cell mass [kg] at the new and the old level: what the cell holds, its volume times the
/// sum of its macroscopic densities (three-phase: water included). These are the masses
/// the scheme conserves and carries into the next step; the state's ALPN ROV(2) + ... can
/// differ from them by the cell recovery's volume mismatch, which is no mass to correct.
double new_mass(const CPTCELL_T& c, bool three_phase) noexcept { return c.VOL * held_density(c, three_phase); }

double old_mass(const CPTCELL_T& c, bool three_phase) noexcept {
  const double w = has_water(c, three_phase) ? c.PHASE3->ARW(1) : 0.0;
  return c.VOL * (c.ARV(1) + c.ARL(1) + w);
}

/// A factor of the re-solution formed as num / den; NaN (nothing applied) when the
/// denominator is zero or either result is not finite.
double factor(double num, double den) noexcept {
  if (den == 0.0 || !std::isfinite(den) || !std::isfinite(num)) return std::nan("");
  const double f = num / den;
  return std::isfinite(f) ? f : std::nan("");
}

/// A donor of a face for one phase: its outflow weight and its old and new macroscopic
/// densities.
struct Donor {
  double w = 0.0;
  double y0 = 0.0;
  double y = 0.0;
};

/// Mass [kg] of phase p that flows through face f in the step in the face's positive
/// direction, by the stabiliser's transport rule: the donor the face's upwind flag picks
/// lets go its old density moved towards its new one by its weight.
double face_phase_mass(const CPTFACE_T& f, int32_t p, double delt, const Donor& left, const Donor& right) noexcept {
  const Donor& d = left_donor(f, p) != 0.0 ? left : right;
  return phase_velocity(f, p) * f.FA * delt * donor_density(d.w, d.y0, d.y);
}

/// Gas and liquid mass [kg] through a face in the step in its positive direction.
struct FaceMass {
  double gas = 0.0;
  double liquid = 0.0;
};

double cell_old(const CPTCELL_T& c, int32_t p) noexcept {
  return p == 1 ? c.ARV(1) : p == 2 ? c.ARL(1) : c.PHASE3->ARW(1);
}
double cell_new(const CPTCELL_T& c, int32_t p) noexcept {
  return p == 1 ? c.ARV(2) : p == 2 ? c.ARL(2) : c.PHASE3->ARW(2);
}

/// Cell c as the donor of phase p with weight w.
Donor cell_donor(const CPTCELL_T& c, int32_t p, double w) noexcept { return {w, cell_old(c, p), cell_new(c, p)}; }

/// An end on a FILL (0) or BREAK (2): no cell beyond it, what it gives is its old density.
bool boundary_end(int32_t flag) noexcept { return flag == 0 || flag == 2; }

/// End flag of end e (1 left, 2 right, 3 side) of a component, e held to the ends the
/// component has (a pipe's two-word IENDP has no side word).
int32_t end_flag(const CPTEL_T& comp, int32_t e) noexcept {
  if (is_tee_like(comp)) return comp.IENDT(std::clamp(e, 1, 3));
  return comp.IENDP(std::clamp(e, 1, 2));
}

/// The neighbour beyond an end (its end-state record, column j) as the donor of phase p:
/// a junction neighbour's cell lets go by its own weight (the record's THETA) between its
/// old and new densities; a boundary gives its old density.
Donor record_donor(const GEN_T& gen, int32_t j, int32_t p, int32_t flag) noexcept {
  const int32_t old_row = p == 1 ? bd_row::ARV_OLD : p == 2 ? bd_row::ARL_OLD : bd_row::ARW_OLD;
  const int32_t new_row = p == 1 ? bd_row::ARV_NEW : p == 2 ? bd_row::ARL_NEW : bd_row::ARW_NEW;
  if (new_row > gen.BD.rows() || old_row > gen.BD.rows()) return {};
  const double w = boundary_end(flag) ? 0.0 : std::clamp(gen.BD(bd_row::THETA, j), 0.0, 1.0);
  return {w, gen.BD(old_row, j), gen.BD(new_row, j)};
}

/// The cell of the component beyond junction `junction` that faces it: the neighbour's
/// first cell across its left end, its main line's last cell across its right end, its
/// junction cell across its side end. Null when no other component has the junction.
const CPTCELL_T* neighbour_cell(const CPT_T& cpt, const GEN_T& gen, const CPTEL_T& comp, int32_t junction) noexcept {
  if (junction == 0) return nullptr;
  for (int32_t k = 1; k <= gen.JUN.cols(); ++k) {
    if (gen.JUN(1, k) != junction || gen.JUN(2, k) == comp.NUMCMP) continue;
    const int32_t n = gen.JUN(2, k);
    if (n < 1 || n > cpt.CPTEL.size()) return nullptr;
    const CPTEL_T& nb = cpt.CPTEL(n);
    const int32_t cell = nb.JUNL == junction   ? 1
                         : nb.JUNR == junction ? main_cells(nb)
                         : is_tee_like(nb) && nb.JUNS == junction ? nb.JCELL3()
                                                                  : 0;
    return cell >= 1 && cell <= nb.CELLS.size() ? &nb.CELLS(cell) : nullptr;
  }
  return nullptr;
}

/// The donor beyond an end for phase p: the neighbour's facing cell by its own theta
/// between its old and new densities, when the caller gives it (a junction end whose
/// neighbour's cells are recovered); otherwise the end-state record (column j).
Donor beyond_donor(const CPTCELL_T* nb, const GEN_T& gen, int32_t j, int32_t p, int32_t flag) noexcept {
  if (nb == nullptr || boundary_end(flag) || (p == 3 && !nb->PHASE3.allocated())) return record_donor(gen, j, p, flag);
  return cell_donor(*nb, p, theta_of(*nb));
}

/// Gas and liquid through face f, the donors given per phase by their weights.
FaceMass face_mass(const CPTFACE_T& f, double delt, const Donor& lg, const Donor& rg, const Donor& ll,
                   const Donor& rl) noexcept {
  return {face_phase_mass(f, 1, delt, lg, rg), face_phase_mass(f, 2, delt, ll, rl)};
}

/// Gas and liquid through an end face between a cell of the component (own weight theta)
/// and the neighbour beyond (record column j, end flag), the cell on the face's left when
/// cell_left.
FaceMass end_face_mass(const CPTFACE_T& f, double delt, const CPTCELL_T& c, const GEN_T& gen, int32_t j,
                       int32_t flag, bool cell_left, const CPTCELL_T* nb = nullptr) noexcept {
  const double th = theta_of(c);
  const Donor cg = cell_donor(c, 1, th), cl = cell_donor(c, 2, th);
  const Donor rg = beyond_donor(nb, gen, j, 1, flag), rl = beyond_donor(nb, gen, j, 2, flag);
  return cell_left ? face_mass(f, delt, cg, rg, cl, rl) : face_mass(f, delt, rg, cg, rl, cl);
}

/// Water mass [kg] through an end face in the step in its positive direction, by the same
/// rule; 0 in two-phase runs.
double end_face_water(const CPTFACE_T& f, double delt, const CPTCELL_T& c, const GEN_T& gen, int32_t j,
                      int32_t flag, bool cell_left, const CPTCELL_T* nb = nullptr) noexcept {
  if (!f.PHASE3.allocated() || !c.PHASE3.allocated()) return 0.0;
  const Donor cw = cell_donor(c, 3, theta_of(c)), rw = beyond_donor(nb, gen, j, 3, flag);
  return cell_left ? face_phase_mass(f, 3, delt, cw, rw) : face_phase_mass(f, 3, delt, rw, cw);
}

bool column_ok(const GEN_T& gen, int32_t j) noexcept {
  return gen.BD.allocated() && 1 <= j && j <= gen.BD.cols() && gen.BD.rows() >= bd_row::THETA;
}

/// The cell at the right end of a component's main line (a TEE's or SEPAR's KSIDE), 0
/// when its counts do not hold it.
int32_t right_end_cell(const CPTEL_T& comp) noexcept {
  const int32_t c = main_cells(comp);
  return c >= 1 && c <= comp.NCELLA && c <= comp.CELLS.size() && c + 1 <= comp.FACES.size() ? c : 0;
}

}  // namespace

double held_mixture_density(const CPTCELL_T& c, bool three_phase) noexcept { return held_density(c, three_phase); }

bool RESOLVE_MIXTURE(CPTCELL_T& c, double f, bool three_phase, bool energies) noexcept {
  const double den = c.ROL(2) - c.ROV(2);
  if (!std::isfinite(f) || den == 0.0 || !std::isfinite(den)) return false;
  // The cell's mass is to become f times what it holds. Gas and oil take the whole change
  // at their densities: the void moves by (1 - f) rho_held / (ROL(2) - ROV(2)), the water
  // stays. For a cell whose state matches what it holds this is the void alpha' with
  // alpha' ROV + (room - alpha') ROL + the water's own share = f rho_m.
  const double room = gas_oil_room(c, three_phase);
  const double alpha = std::clamp(c.ALP(2) + (1.0 - f) * held_density(c, three_phase) / den, 0.0, std::max(room, 0.0));
  if (!std::isfinite(alpha)) return false;  // clamp passes NaN through
  return move_void(c, alpha, room, three_phase, energies);
}

void MASS_COOLDOWN(int32_t first, int32_t last, Fvec<CPTCELL_T>& cells, bool three_phase, double inflow) noexcept {
  first = std::max(first, 1);
  last = std::min(last, cells.size());
  if (!std::isfinite(inflow)) return;
  // The target is the mass the cells held at the step's start and what the step let in
  // through the component's ends: a line that is not shut in fills and empties, and a
  // target of the start's mass alone would make or destroy that flow's mass every step.
  double a = 0.0, b = 0.0, c = 0.0, d = inflow;
  for (int32_t i = first; i <= last; ++i) {
    const CPTCELL_T& cell = cells(i);
    const double m = new_mass(cell, three_phase);
    c += m;
    d += old_mass(cell, three_phase);
    if (cell.ALP(2) < COOLDOWN_LIQUID_FILLED) b += m;
    if (cell.ALP(2) > COOLDOWN_GAS_FILLED) a += m;
  }
  // A gain is taken out of the cells that hold gas, a loss made up in those that hold liquid.
  const bool gain = c > d;
  const double f = gain ? factor(d - b, c - b) : factor(d - a, c - a);
  if (!std::isfinite(f)) return;
  for (int32_t i = first; i <= last; ++i) {
    CPTCELL_T& cell = cells(i);
    const bool adjustable = gain ? cell.ALP(2) >= COOLDOWN_LIQUID_FILLED : cell.ALP(2) <= COOLDOWN_GAS_FILLED;
    // The moved mass carries its phase's specific internal energy: left without it, the
    // mass the option moves between the phases would shift their temperatures by the share
    // moved, every step.
    if (adjustable) RESOLVE_MIXTURE(cell, f, three_phase, true);
  }
}

void KEEP_END_FLOWS(CPTEL_T& comp, const GEN_T& gen, bool three_phase, const CPT_T* cpt) noexcept {
  const int32_t right_cell = right_end_cell(comp);
  const int32_t jl = comp.JCOL(1), jr = comp.JCOL(2);
  if (right_cell == 0 || !column_ok(gen, jl) || !column_ok(gen, jr)) return;
  // The cells beyond the junction ends, when the caller has their recovered state.
  auto beyond = [&](int32_t junction) { return cpt != nullptr ? neighbour_cell(*cpt, gen, comp, junction) : nullptr; };
  // Flows per second: the face masses of a step of length 1.
  const int32_t fl = end_flag(comp, 1), fr = end_flag(comp, 2);
  const CPTCELL_T& c1 = comp.CELLS(1);
  const CPTCELL_T& cr = comp.CELLS(right_cell);
  const CPTFACE_T& f1 = comp.FACES(1);
  const CPTFACE_T& fn = comp.FACES(right_cell + 1);
  const CPTCELL_T* nl = beyond(comp.JUNL);
  const CPTCELL_T* nr = beyond(comp.JUNR);
  const FaceMass left = end_face_mass(f1, 1.0, c1, gen, jl, fl, false, nl);
  const FaceMass right = end_face_mass(fn, 1.0, cr, gen, jr, fr, true, nr);
  comp.FLXEV(1) = left.gas;
  comp.FLXEL(1) = left.liquid;
  comp.FLXEV(2) = right.gas;
  comp.FLXEL(2) = right.liquid;
  if (three_phase && comp.PHASE3.allocated()) {
    comp.PHASE3->FLXEW(1) = end_face_water(f1, 1.0, c1, gen, jl, fl, false, nl);
    comp.PHASE3->FLXEW(2) = end_face_water(fn, 1.0, cr, gen, jr, fr, true, nr);
  }
  // A TEE's or SEPAR's side face (the face beyond its side cell) lets its flow leave from
  // or enter the junction cell, the cell the hydraulic solution lets the side flow leave
  // from and into which it enters (the side cell is a copy of it made when the component
  // was set up, and keeps that state).
  if (!is_tee_like(comp)) return;
  const int32_t side_cell = comp.NCMAIN() + 1, jc = comp.JCELL3(), js = comp.JCOL3();
  if (jc < 1 || jc > comp.CELLS.size() || side_cell + 1 > comp.FACES.size() || !column_ok(gen, js)) return;
  const int32_t fs = end_flag(comp, 3);
  const CPTFACE_T& face = comp.FACES(side_cell + 1);
  const CPTCELL_T& cj = comp.CELLS(jc);
  const CPTCELL_T* ns = beyond(comp.JUNS);
  const FaceMass side = end_face_mass(face, 1.0, cj, gen, js, fs, true, ns);
  comp.FLXEV(cflux::SIDE_END_WORD) = side.gas;
  comp.FLXEL(cflux::SIDE_END_WORD) = side.liquid;
  if (three_phase && comp.PHASE3.allocated())
    comp.PHASE3->FLXEW(cflux::SIDE_END_WORD) = end_face_water(face, 1.0, cj, gen, js, fs, true, ns);
}

double STEP_END_INFLOW(const CPTEL_T& comp, const GEN_T& gen, const GLB_T& glb) noexcept {
  const double none = std::nan("");
  const bool tee = is_tee_like(comp);
  const int32_t ncells = comp.NCELLA;
  const int32_t side_cell = tee ? comp.NCMAIN() + 1 : 0;
  if (ncells < 1 || comp.CELLS.size() < ncells || comp.FACES.size() < ncells + 1) return none;
  const int32_t jl = comp.JCOL(1), jr = comp.JCOL(2), js = comp.JCOL3();
  if (!column_ok(gen, jl) || !column_ok(gen, jr) || (tee && !column_ok(gen, js))) return none;
  const int32_t right_cell = tee ? comp.NCMAIN() : comp.NCELL;
  if (right_cell < 1 || right_cell > ncells || (tee && side_cell > ncells)) return none;
  // The end flows KEEP_END_FLOWS kept of this step (in along the left end face, out along
  // the right one and the side one): the same amounts the neighbours beyond the junctions
  // count, taken before any option moved a cell. The inventory and the accumulated end
  // flows count the water in three-phase runs, so the step's flows do.
  const bool water = glb.THREE_PHASE != 0 && comp.PHASE3.allocated();
  double D = 0.0;
  for (int32_t e = 1; e <= (tee ? 3 : 2); ++e) {
    const double m = comp.FLXEV(e) + comp.FLXEL(e) + (water ? comp.PHASE3->FLXEW(e) : 0.0);
    D += e == 1 ? m : -m;
  }
  return D * glb.DELT;
}

void MASS_FORCED(CPTEL_T& comp, const GEN_T& gen, const GLB_T& glb) noexcept {
  const bool tee = is_tee_like(comp);
  const int32_t ncells = comp.NCELLA;
  const int32_t side_cell = tee ? comp.NCMAIN() + 1 : 0;
  const bool three = glb.THREE_PHASE != 0;
  // Net inflow of the step through the ends.
  const double D = STEP_END_INFLOW(comp, gen, glb);
  if (!std::isfinite(D)) return;
  const double o = comp.CMASS() + comp.FLOWDT() + D;

  double d = 0.0, e = 0.0, g2 = 0.0;
  for (int32_t i = 1; i <= ncells; ++i) {
    if (i == side_cell) continue;
    const CPTCELL_T& c = comp.CELLS(i);
    const double m = new_mass(c, three);
    d += m;
    if (c.ALP(2) < FORCED_LIQUID_FILLED) e += m;
    if (c.ALP(2) > FORCED_GAS_FILLED) g2 += m;
  }
  if (!std::isfinite(o) || !std::isfinite(d)) return;

  // Excess mass leaves the cells that are not gas-filled; missing mass goes into those
  // that are not liquid-filled; a mismatch of no more than 1 kg movable mass is kept.
  double f = std::nan("");
  bool excess = false;
  if (o < d && std::fabs(g2 - d) > FORCED_MIN_ADJUSTABLE_MASS) {
    f = factor(o - g2, d - g2);
    excess = true;
  } else if (o > d && std::fabs(e - d) > FORCED_MIN_ADJUSTABLE_MASS) {
    f = factor(o - e, d - e);
  }
  if (!std::isfinite(f)) return;
  for (int32_t i = 1; i <= ncells; ++i) {
    if (i == side_cell) continue;
    CPTCELL_T& c = comp.CELLS(i);
    const bool adjustable = excess ? c.ALP(2) <= FORCED_GAS_FILLED : c.ALP(2) >= FORCED_LIQUID_FILLED;
    // The old level stays the step's start: a neighbour beyond a junction counts what
    // this cell let go through their face from it (its old density moved towards its new
    // one), as the stabiliser did. Copied over by the correction, the face would carry
    // one amount into the neighbour's balance and another out of this one's; and an
    // attempt repeated after a later failure of the update would start from this one's
    // corrected state instead of the step's start. The corrected mass carries its phase's
    // specific internal energy: the option makes or removes mass that the scheme's own
    // transport did not, and left without energy that mass would shift the cell's
    // temperatures by the share corrected, every step.
    if (adjustable) RESOLVE_MIXTURE(c, f, three, true);
  }
}

void MASS_IMPROVED(CPTEL_T& comp, const GEN_T& gen, const GLB_T& glb, int32_t icell1, int32_t iface_main,
                   int32_t iface_side) noexcept {
  const bool tee = is_tee_like(comp);
  const int32_t n = comp.NCELL;
  if (n < 1 || comp.CELLS.size() < n || comp.FACES.size() < n + 1) return;
  // A TEE's or SEPAR's main line ends at KSIDE: its right face leads to the right end,
  // and the side cell beyond it is no part of the main-line walk.
  const int32_t last = tee ? comp.NCMAIN() : n;
  if (last < 1 || last > n) return;
  const int32_t jl = comp.JCOL(1), jr = comp.JCOL(2), js = comp.JCOL3();
  const bool side_flows = tee && 1 <= iface_main && iface_main <= last && 1 <= iface_side &&
                          iface_side <= comp.FACES.size() && column_ok(gen, js);
  if (!column_ok(gen, jl) || !column_ok(gen, jr)) return;
  const double delt = glb.DELT;
  const bool three = glb.THREE_PHASE != 0;

  double vsum = 0.0;
  for (int32_t i = 1; i <= n; ++i) vsum += comp.CELLS(i).VOL;
  const double vsmall = vsum / (10.0 * n);  // one tenth of the mean cell volume
  if (!std::isfinite(vsmall)) return;

  // Face flows by the stabiliser's transport rule: an inner face's donor lets go by its
  // inner weight, an end face's own cell by its theta, the neighbour beyond an end by the
  // weight its record carries.
  // The end faces carry what KEEP_END_FLOWS kept of this step, the amounts the neighbours
  // beyond the junctions count too.
  // A cell's inner weights serve both its faces: found for the cell right of a face, they
  // serve it again as the left cell of the next face. The walk moves only the void of the
  // cell it has passed, and a weight reads its own cell and faces alone.
  double F = comp.FLXEV(1) * delt, G = comp.FLXEL(1) * delt;
  double Sg = 0.0, Sl = 0.0;
  const int32_t j0 = std::max(icell1, 1);
  double wg = 0.0, wl = 0.0;  // the inner weights of cell j, gas and liquid
  if (j0 < last) {
    wg = inner_weight(comp, j0, last, 1, delt);
    wl = inner_weight(comp, j0, last, 2, delt);
  }
  for (int32_t j = j0; j <= last; ++j) {
    CPTCELL_T& c = comp.CELLS(j);
    FaceMass k;
    if (j == last) {
      k = {comp.FLXEV(2) * delt, comp.FLXEL(2) * delt};
    } else {
      const CPTCELL_T& cn = comp.CELLS(j + 1);
      const double ng = inner_weight(comp, j + 1, last, 1, delt), nl = inner_weight(comp, j + 1, last, 2, delt);
      k = face_mass(comp.FACES(j + 1), delt, cell_donor(c, 1, wg), cell_donor(cn, 1, ng), cell_donor(c, 2, wl),
                    cell_donor(cn, 2, nl));
      wg = ng;
      wl = nl;
    }
    if (side_flows && j == iface_main) {
      // Positive side velocity leaves the junction cell.
      Sg = -comp.FLXEV(cflux::SIDE_END_WORD) * delt;
      Sl = -comp.FLXEL(cflux::SIDE_END_WORD) * delt;
    }
    if (c.VOL > vsmall && c.ALP(2) >= FORCED_LIQUID_FILLED && c.ALP(2) <= FORCED_GAS_FILLED) {
      // The balance holds the gas and the oil (the liquid of two-phase runs); in
      // three-phase runs they share what the water leaves them of the cell. The void
      // moves by the volume that brings what the cell holds of them to M.
      const double M = (c.ARV(1) + c.ARL(1)) * c.VOL + F + G - k.gas - k.liquid + Sg + Sl;
      const double den = c.ROL(2) - c.ROV(2);
      const double room = gas_oil_room(c, three);
      const double alp = c.ALP(2) + (c.ARV(2) + c.ARL(2) - M / c.VOL) / den;
      if (den != 0.0 && std::isfinite(alp))
        move_void(c, std::clamp(alp, 0.0, std::max(room, 0.0)), room, three, true);
    }
    F = k.gas;
    G = k.liquid;
  }
}

}  // namespace vtd::post
