// Small fluids shared by the handler tests.
#pragma once

#include <string>

#include "properties/handler/fluid.h"

namespace vtd::properties::handler::testing {

inline Composition fluid(const std::string& text) { return parse_composition(text); }

/// Gas 1 of the natural-gas compressibility validation set of ISO 12213-2 (mole fractions).
inline Composition iso_gas_1() {
  return fluid("CO2 0.006\nN2 0.003\nC1 0.965\nC2 0.018\nC3 0.0045\nIC4 0.001\nNC4 0.001\n"
               "IC5 0.0005\nNC5 0.0003\nNC6 0.0007\n");
}

/// A gas condensate with a heavy end (the C20+ pseudo-component reaches the heavy kappa branch).
inline Composition condensate() {
  return fluid("N2 0.01\nCO2 0.02\nC1 0.70\nC2 0.08\nC3 0.05\nNC4 0.03\nNC10 0.07\nC20+ 0.04\n");
}

/// A black oil.
inline Composition black_oil() { return fluid("C1 0.35\nC2 0.05\nC3 0.05\nNC6 0.15\nNC10 0.25\nC20+ 0.15\n"); }

/// The condensate with 10 % water.
inline Composition wet_condensate() {
  return fluid("N2 0.009\nCO2 0.018\nC1 0.63\nC2 0.072\nC3 0.045\nNC4 0.027\nNC10 0.063\nC20+ 0.036\nH2O 0.1\n");
}

}  // namespace vtd::properties::handler::testing
