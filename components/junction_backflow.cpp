#include "components/junction_backflow.h"

#include <cmath>

#include "components/end_geometry.h"

namespace vtd::components {

namespace {

/// What one phase brings into the junction cell through the side face.
struct SideInflow {
  double donor;  ///< macroscopic density of the side donor [kg/m3]; 0 without backflow
  double area;   ///< flow area of the side face [m2]
};

/// Inflow ratio of a liquid-like phase (liquid, water) at a main face of area a whose new
/// velocity leaves the junction cell (outflow true), with the junction cell's
/// macroscopic density ar.
double liquid_ratio(const SideInflow& s, bool outflow, double ar, double a) noexcept {
  return outflow && ar >= BACKFLOW_LIQUID_DENSITY_FLOOR ? s.donor * s.area / (ar * a) : 0.0;
}

/// The gas ratio at a main face of area a, capped by what that face can carry away of
/// the side inflow: cap = (va - vb) / v_side, va - vb the face's outflow velocity net of
/// the other main face's outflow referred to this face's area; the cap acts only while
/// the side gas velocity is negative (into the junction cell).
double gas_ratio(const SideInflow& s, bool outflow, double arv, double a, double vv_side, double va,
                 double vb) noexcept {
  if (!outflow || arv < BACKFLOW_GAS_DENSITY_FLOOR) return 0.0;
  double r = s.donor * s.area / (arv * a);
  if (vv_side < 0.0) r = std::fmin(r, (va - vb) / vv_side);
  return r;
}

/// One phase's terms at a main end: the inflow term t = ratio x side predictor velocity
/// goes into inflow_row while the opposite face carries the flow on through the cell
/// (through); the transport row gets (a + extra) x t x h, a the opposite face's predictor
/// velocity when it does and 0 otherwise, h the record's orientation sign.
void end_terms(END_STATE es, int32_t inflow_row, int32_t transport_row, double t, bool through, double a,
               double extra) noexcept {
  if (through)
    es(inflow_row) = t;
  else
    a = 0.0;
  es(transport_row) = (a + extra) * t * es(bd_row::SIGN);
}

}  // namespace

void JUNCTION_BACKFLOW_COEF(END_STATE left, END_STATE right, END_STATE side, const GLB_T& glb,
                            CPTEL_T& comp) noexcept {
  const bool three_phase = glb.THREE_PHASE != 0;
  CPTEL_PHASE3_T* water = three_phase ? &*comp.PHASE3 : nullptr;
  if (water != nullptr) water->BFW1() = water->BFW2() = 0.0;

  const int32_t k = comp.JCELL3();
  const int32_t sf = side_face(comp);
  const CPTCELL_T& cell = comp.CELLS(k);
  const CPTFACE_T& fl = comp.FACES(k);
  const CPTFACE_T& fr = comp.FACES(k + 1);
  const CPTFACE_T& fs = comp.FACES(sf);

  // Side donors: the first side-branch cell, or the neighbour's end cell beyond the side end.
  double donor_l = 0.0, donor_v = 0.0, donor_w = 0.0;
  if (sf > comp.NCELL) {
    donor_l = side(bd_row::ARL_NEW);
    donor_v = side(bd_row::ARV_NEW);
    if (three_phase) donor_w = side(bd_row::ARW_NEW);
  } else {
    const CPTCELL_T& d = comp.CELLS(sf);
    donor_l = d.ARL(2);
    donor_v = d.ARV(2);
    if (three_phase) donor_w = d.PHASE3->ARW(2);
  }
  const SideInflow gl{fs.VL(2) < 0.0 && fs.VLT(1) < 0.0 ? donor_l : 0.0, fs.FA};
  const SideInflow gv{fs.VV(2) < 0.0 && fs.VVT(1) < 0.0 ? donor_v : 0.0, fs.FA};
  const SideInflow gw{three_phase && fs.PHASE3->VW(2) < 0.0 && fs.PHASE3->VWT(1) < 0.0 ? donor_w : 0.0, fs.FA};
  const double arw = three_phase ? cell.PHASE3->ARW(2) : 0.0;

  const double al = fl.FA;
  const double ar = fr.FA;
  // Left face: outflow is a negative velocity.
  if (al < BACKFLOW_AREA_FLOOR) {
    comp.BFL1() = comp.BFV1() = 0.0;
  } else {
    comp.BFL1() = liquid_ratio(gl, fl.VL(2) < 0.0, cell.ARL(2), al);
    const double q = fr.VV(2) > 0.0 ? fr.VV(2) * ar / al : 0.0;
    comp.BFV1() = gas_ratio(gv, fl.VV(2) < 0.0, cell.ARV(2), al, fs.VV(2), fl.VV(2), q);
    if (water != nullptr) water->BFW1() = liquid_ratio(gw, fl.PHASE3->VW(2) < 0.0, arw, al);
  }
  // Right face: outflow is a positive velocity.
  if (ar < BACKFLOW_AREA_FLOOR) {
    comp.BFL2() = comp.BFV2() = 0.0;
  } else {
    comp.BFL2() = liquid_ratio(gl, fr.VL(2) > 0.0, cell.ARL(2), ar);
    const double p = fl.VV(2) < 0.0 ? fl.VV(2) * al / ar : 0.0;
    comp.BFV2() = gas_ratio(gv, fr.VV(2) > 0.0, cell.ARV(2), ar, fs.VV(2), p, fr.VV(2));
    if (water != nullptr) water->BFW2() = liquid_ratio(gw, fr.PHASE3->VW(2) > 0.0, arw, ar);
  }

  // End records of the main ends that are faces of the junction cell. At the left end
  // the flow goes on through the right face when that face's velocities are not positive.
  if (k == 1) {
    end_terms(left, bd_row::BACKFLOW_L_INFLOW, bd_row::BACKFLOW_L_TRANSPORT, comp.BFL1() * fs.VLT(1),
              fr.VLT(1) <= 0.0 && fr.VL(2) <= 0.0, fr.VLT(1), 0.0);
    end_terms(left, bd_row::BACKFLOW_V_INFLOW, bd_row::BACKFLOW_V_TRANSPORT, comp.BFV1() * fs.VVT(1),
              fr.VVT(1) <= 0.0 && fr.VV(2) <= 0.0, fr.VVT(1), 0.0);
    if (water != nullptr) {
      const CPTFACE_PHASE3_T& ws = *fs.PHASE3;
      const CPTFACE_PHASE3_T& wr = *fr.PHASE3;
      end_terms(left, bd_row::BACKFLOW_W_INFLOW, bd_row::BACKFLOW_W_TRANSPORT, water->BFW1() * ws.VWT(1),
                wr.VWT(1) <= 0.0 && wr.VW(2) <= 0.0, wr.VWT(1), 0.0);
    }
  }
  // At the right end through the left face when its velocities are not negative; the gas
  // and water transport terms also carry the side predictor velocity.
  if (k == comp.NCMAIN()) {
    end_terms(right, bd_row::BACKFLOW_L_INFLOW, bd_row::BACKFLOW_L_TRANSPORT, comp.BFL2() * fs.VLT(1),
              fl.VLT(1) >= 0.0 && fl.VL(2) >= 0.0, fl.VLT(1), 0.0);
    end_terms(right, bd_row::BACKFLOW_V_INFLOW, bd_row::BACKFLOW_V_TRANSPORT, comp.BFV2() * fs.VVT(1),
              fl.VVT(1) >= 0.0 && fl.VV(2) >= 0.0, fl.VVT(1), fs.VVT(1));
    if (water != nullptr) {
      const CPTFACE_PHASE3_T& ws = *fs.PHASE3;
      const CPTFACE_PHASE3_T& wl = *fl.PHASE3;
      end_terms(right, bd_row::BACKFLOW_W_INFLOW, bd_row::BACKFLOW_W_TRANSPORT, water->BFW2() * ws.VWT(1),
                wl.VWT(1) >= 0.0 && wl.VW(2) >= 0.0, wl.VWT(1), ws.VWT(1));
    }
  }
}

}  // namespace vtd::components
