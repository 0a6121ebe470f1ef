#include "prep/end_flow.h"

namespace vtd::prep {

void END_FLOW3(double& sum, double flxel, double flxev, double flxew) noexcept { sum = flxel + flxev + flxew; }

void END_FLOW2(double& sum, double flxel, double flxev) noexcept { sum = flxel + flxev; }

}  // namespace vtd::prep
