// Prints the handler's liquid-water properties for the states given as arguments
// (T [K] and P [Pa] pairs), one line per state: T P rho cp mu k, for a comparison script.
#include <cstdio>
#include <cstdlib>

#include "properties/handler/water.h"

int main(int argc, char** argv) {
  if (argc < 3 || (argc - 1) % 2 != 0) {
    std::fprintf(stderr, "usage: handler_water_dump T1 P1 [T2 P2 ...]\n");
    return 2;
  }
  for (int i = 1; i + 1 < argc; i += 2) {
    const double T = std::strtod(argv[i], nullptr), P = std::strtod(argv[i + 1], nullptr);
    const auto w = vtd::properties::handler::water::liquid(T, P);
    std::printf("%.10g %.10g %.12g %.12g %.12g %.12g\n", T, P, w.rho, w.cp, w.mu, w.k);
  }
  return 0;
}
