// A stand-in for the cell property routines with closed-form properties: an ideal gas,
// an incompressible liquid and water, constant transport properties. It can fail with the
// handler failure code at a chosen call, as a property-model handler does.
#pragma once

#include <algorithm>
#include <string_view>

#include "components/init_context.h"
#include "status.h"

namespace vtd::test {

class AnalyticProperties final : public components::CellProperties {
 public:
  double R_GAS = 400.0;     ///< specific gas constant [J/(kg K)]
  double RHO_L = 800.0;     ///< liquid (oil) density [kg/m3]
  double RHO_W = 1000.0;    ///< water density [kg/m3]
  double CV_GAS = 1700.0;   ///< UV = CV_GAS * TV [J/(kg K)]
  double C_LIQ = 2000.0;    ///< UL = C_LIQ * TL + U0_LIQ
  double U0_LIQ = 0.0;      ///< a liquid energy below the gas's gives the phase change a latent heat [J/kg]
  double C_WAT = 4180.0;    ///< UWAT = C_WAT * TWAT
  double MU_L = 1e-3, MU_V = 1.2e-5, MU_W = 1e-3;  ///< viscosities [Pa s]
  double SIGMA = 0.02;      ///< surface tension [N/m]
  double X_LIQ = 0.3;       ///< equilibrium liquid mass fraction

  /// PROPS_CELLS fails with 104 at this call (1-based; 0 never).
  int fail_at_call = 0;
  int cells_calls = 0;
  int cell_calls = 0;

  void PROPS_CELLS(int32_t first, int32_t last, GLB_T& glb, TAB_T&, Fvec<CPTCELL_T>& cells, int32_t level, int32_t,
                   std::string_view, int32_t) override {
    if (++cells_calls == fail_at_call) {
      status::force(status::HANDLER_FAILURE);
      status::set_text("stand-in property failure");
      return;
    }
    for (int32_t i = first; i <= last; ++i) {
      CPTCELL_T& c = cells(i);
      c.ROV(level) = c.P(level) / (R_GAS * c.TV(level));
      c.ROL(level) = RHO_L;
      c.UV(level) = CV_GAS * c.TV(level);
      c.UL(level) = C_LIQ * c.TL(level) + U0_LIQ;
      c.XL = std::clamp(X_LIQ, 1e-8, 0.99999999);
      if (glb.THREE_PHASE == 0) continue;
      c.PHASE3->ROWAT(level) = RHO_W;
      c.PHASE3->UWAT(level) = C_WAT * c.PHASE3->TWAT(level);
    }
  }

  void PROPS_CELL_EACH(int32_t first, int32_t last, int32_t, GLB_T& glb, TAB_T&, CPT_T& cpt) override {
    for (int32_t i = first; i <= last; ++i) {
      ++cell_calls;
      CPTCELL_T& c = cpt.CPTEL(cpt.CURRENT).CELLS(i);
      c.VISL = MU_L;
      c.VISV = MU_V;
      c.SIG = SIGMA;
      c.CPL = C_LIQ;
      c.CPV = CV_GAS + R_GAS;
      c.THKL = 0.13;
      c.THKV = 0.03;
      if (glb.THREE_PHASE == 0) continue;
      c.PHASE3->VISWAT = MU_W;
      c.PHASE3->CPWAT = C_WAT;
      c.PHASE3->THKWAT = 0.6;
    }
  }
};

}  // namespace vtd::test
