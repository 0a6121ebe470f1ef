#include "prep/valve_coupling.h"

#include "prep/component_prep.h"

namespace vtd::prep {

void VALVE_COUPLING(PrepContext& cx, END_STATE esl, END_STATE esr, double sl, double sr, int32_t /*ilo*/,
                    int32_t /*ihi*/, int32_t cl, int32_t cr) {
  // The whole valve is its main line: the last cell is always its own NCELL.
  JUNCTION_COUPLING(cx, esl, esr, sl, sr, cx.current().NCELL, cl, cr);
}

}  // namespace vtd::prep
