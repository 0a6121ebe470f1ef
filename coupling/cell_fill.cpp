/*
 * Copies a host fluid element's state into coupling cell and face records. CELL_STATE_FROM_ELEMENT
 * reads holdups, temperatures and densities per phase and, when streams exist, calls
 * CELL_COMPOSITION_FILL. That function reallocates the stream, gas and oil mole and mass matrices,
 * fills column 2 from the host, derives mass fractions and copies column 2 into column 1.
 * FACE_FROM_ELEMENT sets face velocities, gravity, diameter, friction and area. Water data is
 * handled only in three-phase mode with an allocated phase-3 record, and every function returns 0
 * on success.
 */
#include "coupling/cell_fill.h"

#include "coupling/host_access.h"

namespace vtd::coupling {

namespace ha = host_access;

namespace {

/// Allocates a composition pair (NFLUIDCOMP, 2) unless the hook makes it fail.
int32_t alloc_pair(BuildContext& cx, Fmat<double>& a, int32_t nc) {
  // The failure hook returns status 1 before anything is allocated.
  if (cx.fails("composition")) return 1;
  return a.allocate(nc, 2);
}

/// Mole fractions of column 2 from the host, then their mass fractions.
template <class Get>
void fill_phase(BuildContext& cx, Fmat<double>& mole, Fmat<double>& mass, int32_t nc, Get&& get) {
  for (int32_t i = 1; i <= nc; ++i) mole(i, 2) = get(i);
  mass_fractions(mole, cx.glb.MWARRAY, mass);
}

void level2_to_level1(Fmat<double>& a) noexcept {
  for (int32_t i = 1; i <= a.rows(); ++i) a(i, 1) = a(i, 2);
}

}  // namespace

// Mass fraction is x_i*M_i divided by the sum of x_j*M_j over column 2. For example, x=(0.5,0.5)
// and M=(16,44) give a sum of 30 and fractions 0.267 and 0.733. Too few molar masses, or a
// non-positive or non-finite sum, sets every fraction to 0.
void mass_fractions(const Fmat<double>& mole, const Fvec<double>& molar_masses, Fmat<double>& mass) noexcept {
  const int32_t nc = mole.rows();
  double sum = 0.0;
  bool known = molar_masses.size() >= nc;
  for (int32_t i = 1; known && i <= nc; ++i) sum += mole(i, 2) * molar_masses(i);
  // Without a positive, finite sum no mass fraction can be formed.
  known = known && std::isfinite(sum) && sum > 0.0;
  for (int32_t i = 1; i <= nc; ++i)
    mass(i, 2) = known && mole(i, 2) > 0.0 ? mole(i, 2) * molar_masses(i) / sum : 0.0;
}

int32_t CELL_COMPOSITION_FILL(BuildContext& cx, CPTCELL_T& cell, intptr_t* fluid) {
  // A negative component count becomes 0, giving empty matrices.
  const int32_t nc = cx.glb.NFLUIDCOMP > 0 ? cx.glb.NFLUIDCOMP : 0;
  Fmat<double>* all[] = {&cell.STRCONC, &cell.GASCONC, &cell.OILCONC, &cell.STRMCONC, &cell.GASMCONC, &cell.OILMCONC};
  // Releasing everything first means an early error return leaves the later matrices deallocated.
  for (Fmat<double>* a : all) a->deallocate();
  cell.CONCWORK.deallocate();

  struct Phase {
    Fmat<double>& mole;
    Fmat<double>& mass;
    int32_t phase;  // 0: the overall (stream) composition
  };
  Phase phases[] = {{cell.STRCONC, cell.STRMCONC, 0}, {cell.GASCONC, cell.GASMCONC, 1}, {cell.OILCONC, cell.OILMCONC, 2}};
  for (Phase& p : phases) {
    if (int32_t s = alloc_pair(cx, p.mole, nc); s != 0) return s;
    if (int32_t s = alloc_pair(cx, p.mass, nc); s != 0) return s;
    fill_phase(cx, p.mole, p.mass, nc, [&](int32_t i) {
      // Phase 0 reads the overall stream concentrations, and phases 1 and 2 pass their index to
      // the host.
      return p.phase == 0 ? FLDGETSTREAMCONCS(fluid, &i) : FLDGETCONCENTRATION(fluid, &p.phase, &i);
    });
  }
  if (int32_t s = cell.CONCWORK.allocate(nc); s != 0) return s;
  // This runs only after every mole and mass column 2 is filled, so both levels hold identical
  // values.
  for (Fmat<double>* a : all) level2_to_level1(*a);

  if (cx.glb.THREE_PHASE != 0 && cell.PHASE3.allocated()) {
    CPTCELL_PHASE3_T& w = *cell.PHASE3;
    w.WATCONC.deallocate();
    w.WATMCONC.deallocate();
    if (int32_t s = alloc_pair(cx, w.WATCONC, nc); s != 0) return s;
    if (int32_t s = alloc_pair(cx, w.WATMCONC, nc); s != 0) return s;
    // The host takes the phase index by address, so it needs a named variable.
    int32_t water = 3;
    fill_phase(cx, w.WATCONC, w.WATMCONC, nc, [&](int32_t i) { return FLDGETCONCENTRATION(fluid, &water, &i); });
    level2_to_level1(w.WATCONC);
    level2_to_level1(w.WATMCONC);
  }
  return 0;
}

int32_t FACE_FROM_ELEMENT(BuildContext& cx, CPTEL_T& c, int32_t i, intptr_t element, double sign,
                          RoughnessRule rule) {
  CPTFACE_T& face = c.FACES(i);
  intptr_t* fluid = ha::fluid(element);
  intptr_t* geo = ha::geometry(element);
  face.VV(2) = sign * ha::phase_value(FLDGETVELOCITY, fluid, 1);
  face.VL(2) = sign * ha::phase_value(FLDGETVELOCITY, fluid, 2);
  if (cx.glb.THREE_PHASE != 0 && face.PHASE3.allocated()) {
    const double w = water_velocity(ha::phase_value(FLDGETVELOCITY, fluid, 3));
    // Zero is kept unsigned so a negative sign cannot produce -0.0.
    face.PHASE3->VW(2) = w == 0.0 ? 0.0 : sign * w;
  }
  face.GRAV = GEOGETSIN(geo);
  MODEL_SETTINGS* s = nullptr;
  int32_t nff = 0;
  // If the settings cannot be resolved, nff stays 0.
  if (ha::resolve(ha::settings_ref(element), s) == 0) MODEL_GET_FRICTION(*s, nff);
  c.NFF(i) = nff;
  const double r = GEOGETROUGHNESS(geo);
  int32_t zero = 0, st = 0;
  const double d = GEOGETDIAMETER(geo, &zero, &st);
  // The velocities, gravity and NFF have already been written when this error returns.
  if (!usable_diameter(d)) return 1;
  face.HD = d;
  // Under PIPE any nonzero nff selects relative roughness r/d, while other rules need nff > 0. For
  // example, nff=-1 gives r/d only for PIPE.
  const bool ratio = rule == RoughnessRule::PIPE ? nff != 0 : nff > 0;
  face.FRIC = ratio ? r / d : r;
  face.FA = AREA_FACTOR * d * d;
  return 0;
}

int32_t CELL_STATE_FROM_ELEMENT(BuildContext& cx, CPTCELL_T& cell, intptr_t element) {
  intptr_t* fluid = ha::fluid(element);
  const double alp = ha::phase_value(FLDGETHOLDUP, fluid, 1);
  // The same gas holdup goes to both time levels and ALPST.
  cell.ALP(1) = cell.ALP(2) = cell.ALPST = alp;
  cell.TL(1) = cell.TL(2) = ha::phase_value(FLDGETTEMPERATURE, fluid, 2);
  cell.TV(1) = cell.TV(2) = ha::phase_value(FLDGETTEMPERATURE, fluid, 1);
  take_density(cell.ROV, ha::phase_value(FLDGETDENSITY, fluid, 1));
  take_density(cell.ROL, ha::phase_value(FLDGETDENSITY, fluid, 2));
  if (cx.glb.NSTREAM >= 1)
    if (int32_t s = CELL_COMPOSITION_FILL(cx, cell, fluid); s != 0) return s;
  if (cx.glb.THREE_PHASE != 0 && cell.PHASE3.allocated()) {
    CPTCELL_PHASE3_T& w = *cell.PHASE3;
    w.OILALP(1) = w.OILALP(2) = w.OILALPST = ha::phase_value(FLDGETHOLDUP, fluid, 2);
    w.ALPW = fraction01(ha::phase_value(FLDGETHOLDUP, fluid, 3));
    // Water temperature is taken from the liquid temperature.
    w.TWAT(1) = w.TWAT(2) = cell.TL(2);
    take_density(w.ROWAT, ha::phase_value(FLDGETDENSITY, fluid, 3));
  }
  return 0;
}

}  // namespace vtd::coupling
