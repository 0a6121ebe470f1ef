/*
 * Computes the net mass flow through one end face of a component: each phase's stored end flow,
 * or, where that flow is exactly zero, that phase's donor-cell flux through the face. END_FLOW3
 * and END_FLOW2 share one routine and differ only in whether water is counted.
 */
#include "prep/end_flow.h"

namespace vtd::prep {

namespace {

/// True when the end state is the donor of a phase with this selector at this end.
bool end_state_donates(int32_t selector, int32_t end) noexcept { return (selector == 0) == (end == 0); }

double end_flow(const CPTEL_T& comp, END_STATE es, int32_t cell, int32_t face, int32_t end, double flxel,
                double flxev, const double* flxew) noexcept {
  const CPTFACE_T& f = comp.FACES(face);
  const CPTCELL_T& c = comp.CELLS(cell);
  double flux = 0.0;
  if (flxev == 0.0)
    flux += (end_state_donates(f.IUPV(1), end) ? es(bd_row::ARV_NEW) : c.ARV(1)) * f.VV(1);
  if (flxel == 0.0)
    flux += (end_state_donates(f.IUPL(1), end) ? es(bd_row::ARL_NEW) : c.ARL(1)) * f.VL(1);
  // Stored flows are added as they are; only the donor fluxes are multiplied by FA. Example: flxel
  // 2, flxev 0, gas donor density 0.5, VV 4, FA 0.1 gives 2 + 0.5·4·0.1 = 2.2.
  double stored = flxel + flxev;
  if (flxew != nullptr) {
    stored += *flxew;
    if (*flxew == 0.0) {
      const CPTFACE_PHASE3_T& fw = *f.PHASE3;
      flux += (end_state_donates(fw.IUPW(1), end) ? es(bd_row::ARW_NEW) : c.PHASE3->ARW(1)) * fw.VW(1);
    }
  }
  return stored + flux * f.FA;
}

}  // namespace

void END_FLOW3(const CPTEL_T& comp, END_STATE es, int32_t cell, int32_t face, int32_t end, double& sum, double flxel,
               double flxev, double flxew) noexcept {
  // Passing the water flow by address makes end_flow count water; END_FLOW2 passes nullptr, so
  // PHASE3 is never read.
  sum = end_flow(comp, es, cell, face, end, flxel, flxev, &flxew);
}

void END_FLOW2(const CPTEL_T& comp, END_STATE es, int32_t cell, int32_t face, int32_t end, double& sum, double flxel,
               double flxev) noexcept {
  sum = end_flow(comp, es, cell, face, end, flxel, flxev, nullptr);
}

}  // namespace vtd::prep
