#include "components/cell_init.h"

#include <algorithm>
#include <cmath>

#include "status.h"

namespace vtd::components {

namespace {

/// Cooldown runs start from a fluid at rest.
void bring_to_rest(CPTFACE_T& f, bool three_phase) noexcept {
  f.VV(1) = f.VV(2) = 0.0;
  f.VL(1) = f.VL(2) = 0.0;
  f.VLST = f.VVST = 0.0;
  f.DVLDP = f.DVVDP = 0.0;
  f.VVT(1) = f.VVT(2) = 0.0;
  f.VLT(1) = f.VLT(2) = 0.0;
  f.VM(1) = f.VM(2) = 0.0;
  if (!three_phase) return;
  CPTFACE_PHASE3_T& w = *f.PHASE3;
  w.VWT(1) = w.VWT(2) = 0.0;
  w.VW(1) = w.VW(2) = 0.0;
  w.VWST = 0.0;
  w.DVWDP = 0.0;
}

/// The old-level donor selectors (words 1 and 3) and words 10 and 12 survive; the others
/// are cleared.
bool flag_survives(int32_t k) noexcept { return k == 1 || k == 3 || k == 10 || k == 12; }

}  // namespace

void INIT_CELLS(int32_t /*first*/, int32_t n, int32_t nwall, CPTEL_T& comp, const GLB_T& glb) noexcept {
  const bool three_phase = glb.THREE_PHASE != 0;
  Fvec<CPTCELL_T>& cells = comp.CELLS;
  Fvec<CPTFACE_T>& faces = comp.FACES;

  for (int32_t i = 1; i <= n; ++i) {
    CPTCELL_T& c = cells(i);
    if (c.ALP(2) == 0.0) c.UV(2) = ABSENT_PHASE;
    if (c.ALP(2) == 1.0) c.UL(2) = ABSENT_PHASE;
    if (nwall <= 0)
      c.WA = 2.0 * std::sqrt(PI_ENGINE * c.VOL * c.DX);  // a circular pipe of this volume and length
    else
      c.WA = c.DX * HALF_PI_ENGINE * (faces(i).HD + faces(i + 1).HD);
    c.GAM = 0.0;
    c.RHS = 0.0;
    c.GAMT = 0.0;
    c.HIL(1) = 0.0;
    c.HIV(1) = 0.0;
    if (three_phase) {
      CPTCELL_PHASE3_T& w = *c.PHASE3;
      w.WCT = 0.0;
      if (w.OILALP(2) == 0.0) c.UL(2) = ABSENT_PHASE;                 // no oil
      if (c.ALP(2) + w.OILALP(2) >= 1.0) w.UWAT(2) = ABSENT_PHASE;    // no water
    }
  }
  comp.FLOWDT() = 0.0;

  for (int32_t i = 1; i <= n + 1; ++i) {
    CPTFACE_T& f = faces(i);
    for (int32_t k = 1; k <= CPTFACE_T::FLAG_WORDS; ++k)
      if (!flag_survives(k)) f.FFLAG(k) = 0;
    f.VVST = 0.0;
    f.VLST = 0.0;
    f.VLT(1) = 0.0;
    f.VVT(1) = 0.0;
    f.CIFN(1) = 0.0;
    f.CIFN(2) = 0.0;
    if (i <= n) {
      cells(i).ML = 0.0;
      cells(i).MLO = 0.0;
    }
    if (three_phase) {
      CPTFACE_PHASE3_T& w = *f.PHASE3;
      w.IUPW(2) = 0;
      w.WFP_NEW() = 0.0;
      w.WFP_OLD() = 0.0;
      w.VWST = 0.0;
      w.VWT(1) = 0.0;
      for (int32_t k = 1; k <= 4; ++k) w.WMT(k) = 0.0;
    }
  }
  comp.ETOWALL() = 0.0;
  comp.ETOAMB() = 0.0;

  if (glb.SIM_MODE == 2)
    for (int32_t i = 1; i <= n + 1; ++i) bring_to_rest(faces(i), three_phase);

  if (nwall < 1) return;
  for (int32_t i = 1; i <= n; ++i) {
    CPTCELL_T& c = cells(i);
    c.RWN(1) = 0.25 * (faces(i).HD + faces(i + 1).HD);  // inner radius from the mean diameter
    c.RMID(1) = c.RWN(1) + 0.5 * c.DR(1);
    for (int32_t k = 1; k <= nwall - 1; ++k) c.RWN(k + 1) = c.RWN(k) + c.DR(k);
    for (int32_t k = 2; k <= nwall - 1; ++k) c.RMID(k) = c.RWN(k) + 0.5 * c.DR(k);
  }
  for (int32_t i = 1; i <= n; ++i) {
    CPTCELL_T& c = cells(i);
    c.HOL2 = 0.0;
    if (ADIABATIC_WALL(c)) {
      c.HOL = 0.0;
      c.TWN(nwall) = c.TOL;
    }
    c.TOL2 = c.TOL;
    // A wall without insulation layers is one node without heat capacity: the network
    // description gives it no temperature, and the wall conduction sets it to the balance
    // of what touches it only after the first step. Until then it would stand at 0 K, and
    // the first step's wall heat would draw hundreds of kelvin out of the fluid: a trace
    // of gas, whose heat capacity is next to nothing, would be driven far below any
    // temperature the fluid can have. The node starts at the temperature of the fluid it
    // encloses, so that the first step's wall heat is the exchange that is really there.
    if (nwall == 1) c.TWN(1) = c.ALP(2) * c.TV(2) + (1.0 - c.ALP(2)) * c.TL(2);
  }
  comp.QTOWALL() = 0.0;
  comp.QTOAMB() = 0.0;
}

void CELL_MACRO_DENS(int32_t n, bool with_rom, int32_t l, Fvec<CPTCELL_T>& cells, bool three_phase) noexcept {
  for (int32_t i = 1; i <= n; ++i) {
    CPTCELL_T& c = cells(i);
    if (!three_phase) {
      c.ARL(l) = (1.0 - c.ALP(l)) * c.ROL(l);
      c.ARV(l) = c.ALP(l) * c.ROV(l);
      c.AREL(l) = c.ARL(l) * c.UL(l);
      c.AREV(l) = c.ARV(l) * c.UV(l);
      if (with_rom) c.ROM = c.ARL(l) + c.ARV(l);
      continue;
    }
    CPTCELL_PHASE3_T& w = *c.PHASE3;
    const double water = 1.0 - w.OILALP(l) - c.ALP(l);
    c.ARV(l) = c.ALP(l) * c.ROV(l);
    c.ARL(l) = w.OILALP(l) * c.ROL(l);
    w.ARW(l) = water * w.ROWAT(l);
    c.AREV(l) = c.ARV(l) * c.UV(l);
    c.AREL(l) = c.ARL(l) * c.UL(l);
    w.AREW(l) = w.ARW(l) * w.UWAT(l);
    if (with_rom) c.ROM = c.ARL(l) + c.ARV(l) + w.ARW(l);
  }
}

BreakFluid BREAK_FLUID(const CPTCELL_T& c, double alp, double oil, double water, bool three_phase) noexcept {
  BreakFluid f;
  f.alp = alp;
  f.arv = alp * c.ROV(2);
  f.arev = f.arv * c.UV(2);
  if (three_phase) {
    const CPTCELL_PHASE3_T& w = *c.PHASE3;
    f.oil = oil;
    f.water = water;
    f.arw = water * w.ROWAT(2);
    f.arew = f.arw * w.UWAT(2);
    f.arl = oil * c.ROL(2);
  } else {
    f.arl = (1.0 - alp) * c.ROL(2);
  }
  f.arel = f.arl * c.UL(2);
  return f;
}

void BREAK_MACRO_DENS(CPTCELL_T& c, bool three_phase) noexcept {
  const BreakFluid f = BREAK_FLUID(c, c.ALP(2), three_phase ? c.PHASE3->OILALP(2) : 0.0,
                                   three_phase ? c.PHASE3->ALPW : 0.0, three_phase);
  c.ARV(1) = c.ARV(2) = f.arv;
  c.AREV(1) = c.AREV(2) = f.arev;
  if (three_phase) {
    CPTCELL_PHASE3_T& w = *c.PHASE3;
    w.ARW(1) = w.ARW(2) = f.arw;
    w.AREW(1) = w.AREW(2) = f.arew;
  }
  c.ARL(1) = c.ARL(2) = f.arl;
  c.AREL(1) = c.AREL(2) = f.arel;
}

void BREAK_INFLOW_FILL(END_STATE es, const CPTEL_T& brk, bool three_phase) noexcept {
  const double alp = brk.CFLUX(cflux::ALPBRK);
  // The boundary's oil as the BREAK takes it when its liquids enter (water the rest).
  const double oil = three_phase ? std::min(1.0 - alp, brk.PHASE3->OILBRK) : 0.0;
  const double water = three_phase ? std::max(0.0, std::min(1.0, 1.0 - alp - oil)) : 0.0;
  const BreakFluid f = BREAK_FLUID(brk.CELLS(1), alp, oil, water, three_phase);
  es(bd_row::INFLOW_ALP) = f.alp;
  es(bd_row::INFLOW_OIL) = f.oil;
  es(bd_row::INFLOW_ARV) = f.arv;
  es(bd_row::INFLOW_ARL) = f.arl;
  es(bd_row::INFLOW_AREV) = f.arev;
  es(bd_row::INFLOW_AREL) = f.arel;
  es(bd_row::INFLOW_ARW) = f.arw;
  es(bd_row::INFLOW_AREW) = f.arew;
}

void HOLD_GAS_TRACE(CPTCELL_T& c, bool three_phase) noexcept {
  if (c.ALP(2) != 0.0) return;
  // The liquid (in three phases the oil; water alone carries no gas) holds the gas at the
  // share its split is held at beside a single phase, as an inlet's liquid enters.
  const double liquid = three_phase ? c.PHASE3->OILALP(2) : 1.0;
  const double gas = liquid * (1.0 - EQUILIBRIUM_LIQUID_SHARE(XL_MAX, c.ROV(2), c.ROL(2)));
  if (!(gas > 0.0 && gas < liquid)) return;  // no densities to hold it at
  c.ALP(2) = c.ALPST = gas;
  if (three_phase) c.PHASE3->OILALP(2) = c.PHASE3->OILALPST = liquid - gas;
}

void INIT_CELL_PROPS(int32_t n, InitContext& cx) {
  CPTEL_T& comp = cx.current();
  const bool three_phase = cx.three_phase();
  if (cx.HOST_FLASH_ADDRESS != 0) {
    // The host's flash procedure passes nothing back: the cells would keep whatever
    // properties they hold. Such runs are refused before any cell is initialised.
    status::raise(status::MODEL_DEFINITION);
    return;
  }
  cx.PROPS.PROPS_CELLS(1, n, cx.GLB, cx.TAB, comp.CELLS, 2, cx.CPT.CURRENT, comp.CTYPE.view(), comp.NUMCMP);
  if (status::failed()) return;
  cx.PROPS.PROPS_CELL_EACH(1, n, 2, cx.GLB, cx.TAB, cx.CPT);
  if (status::failed()) return;

  if (!PHASES_EXCHANGE_MASS(cx.PHASE_CHANGE, three_phase))
    for (int32_t i = 1; i <= n; ++i) HOLD_GAS_TRACE(comp.CELLS(i), three_phase);
  CELL_MACRO_DENS(n, false, 2, comp.CELLS, three_phase);
  for (int32_t i = 1; i <= n; ++i) {
    CPTCELL_T& c = comp.CELLS(i);
    c.ROM = c.ARL(2) + c.ARV(2) + (three_phase ? c.PHASE3->ARW(2) : 0.0);
    c.DP = 0.0;
  }
  for (int32_t i = 1; i <= n; ++i) comp.CELLS(i).HLV(2) = 1.0e7;

  // The side cell of a tee or separator duplicates the junction cell: not counted twice.
  // Three-phase runs count the water at its own density: the forced mass conservation
  // holds this inventory against masses that do.
  const int32_t side_cell = is_tee_like(comp) ? comp.NCMAIN() + 1 : 0;
  double mass = 0.0;
  for (int32_t i = 1; i <= n; ++i) {
    if (i == side_cell) continue;
    const CPTCELL_T& c = comp.CELLS(i);
    if (three_phase) {
      const CPTCELL_PHASE3_T& w = *c.PHASE3;
      const double water = 1.0 - w.OILALP(2) - c.ALP(2);
      mass += (c.ALP(2) * c.ROV(2) + w.OILALP(2) * c.ROL(2) + water * w.ROWAT(2)) * c.VOL;
    } else {
      mass += ((1.0 - c.ALP(2)) * c.ROL(2) + c.ALP(2) * c.ROV(2)) * c.VOL;
    }
  }
  comp.CMASS() = mass;
}

void COPY_PIPE_EQMF(CPTEL_T& comp, const GEN_T& gen, CPT_T& cpt) noexcept {
  for (int32_t k = 1; k <= gen.JUN.cols(); ++k) {
    const int32_t p = gen.JUN(2, k);
    if (p == comp.NUMCMP || gen.JUN(1, k) != comp.JUNL) continue;
    if (p < 1 || p > cpt.CPTEL.size() || !is_type(cpt.CPTEL(p), "PIPE ")) continue;
    CPTEL_T& pipe = cpt.CPTEL(p);
    if (pipe.JCOL(1) == comp.JCOL(1))
      comp.CELLS(1).XL = pipe.CELLS(1).XL;
    else if (pipe.JCOL(2) == comp.JCOL(1))
      comp.CELLS(1).XL = pipe.CELLS(pipe.NCELL).XL;
    return;
  }
}

}  // namespace vtd::components
