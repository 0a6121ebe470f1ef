// Component constants.
//
// Sources:
// - Critical temperature and pressure, acentric factor, critical volume and molar mass:
//   B. E. Poling, J. M. Prausnitz, J. P. O'Connell, "The Properties of Gases and Liquids",
//   5th ed., McGraw-Hill 2001, Appendix A (section A).
// - Ideal-gas heat capacity polynomials Cp = A + B T + C T^2 + D T^3 [J/(mol K)], valid
//   about 270 K to 1500 K: R. C. Reid, J. M. Prausnitz, B. E. Poling, "The Properties of
//   Gases and Liquids", 4th ed., McGraw-Hill 1987, Appendix A.
// - Parachors of the hydrocarbons, N2, CO2 and H2S: C. F. Weinaug, D. L. Katz, "Surface
//   tensions of methane-propane mixtures", Ind. Eng. Chem. 35 (1943) 239, and the table of
//   C. H. Whitson, M. R. Brule, "Phase Behavior", SPE Monograph 20 (2000); water 52 after
//   S. Sugden (1924); nonane and the heavy pseudo-component from the correlation of
//   A. Firoozabadi et al., "Surface tension of reservoir crude-oil/gas systems", SPE
//   Reservoir Eng. 3 (1988) 265: P = -11.4 + 3.23 M - 0.0022 M^2.
// - The heavy pseudo-component "C20+" is represented by n-eicosane (critical constants from
//   the same appendix of Poling et al.); its ideal-gas heat capacity is extrapolated from
//   n-decane by ten CH2 group increments, the increment being the mean step of the n-hexane
//   to n-decane polynomials above (group additivity).
// - Binary interaction parameters: values of the magnitude compiled for this equation by
//   H. Knapp, R. Doring, L. Oellrich, U. Plocker, J. M. Prausnitz, "Vapor-liquid equilibria
//   for mixtures of low boiling substances", DECHEMA Chemistry Data Series VI (1982),
//   rounded and not refitted here; hydrocarbon pairs 0; water 0.5 against every other
//   component, the order used with this equation for water-hydrocarbon systems (water is
//   handled as a free aqueous phase, so the value only affects water vapour in the gas).
#include "properties/handler/components.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace vtd::properties::handler {

namespace {

constexpr double BAR = 1e5;  // Pa per bar

// CH2 increment of the n-alkane ideal-gas Cp polynomials (mean of n-hexane .. n-decane).
constexpr double CH2_A = (-7.913 - (-4.413)) / 4.0;
constexpr double CH2_B = (9.609e-1 - 5.820e-1) / 4.0;
constexpr double CH2_C = (-5.288e-4 - (-3.119e-4)) / 4.0;
constexpr double CH2_D = (1.131e-7 - 6.494e-8) / 4.0;

constexpr std::array<Component, comp_id::COUNT> kComponents{{
    //  id  name     M        Tc       Pc            omega  Vc      cp A, B, C, D                                   parachor
    {1, "N2", 28.014, 126.20, 33.98 * BAR, 0.037, 0.0901, {31.15, -1.357e-2, 2.680e-5, -1.168e-8}, 41.0},
    {2, "CO2", 44.010, 304.12, 73.74 * BAR, 0.225, 0.0941, {19.80, 7.344e-2, -5.602e-5, 1.715e-8}, 78.0},
    {3, "H2S", 34.082, 373.40, 89.63 * BAR, 0.090, 0.0985, {31.94, 1.436e-3, 2.432e-5, -1.176e-8}, 80.1},
    {4, "C1", 16.043, 190.56, 45.99 * BAR, 0.011, 0.0986, {19.25, 5.213e-2, 1.197e-5, -1.132e-8}, 77.3},
    {5, "C2", 30.070, 305.32, 48.72 * BAR, 0.099, 0.1455, {5.409, 1.781e-1, -6.938e-5, 8.713e-9}, 108.0},
    {6, "C3", 44.097, 369.83, 42.48 * BAR, 0.152, 0.2000, {-4.224, 3.063e-1, -1.586e-4, 3.215e-8}, 150.3},
    {7, "IC4", 58.123, 407.85, 36.40 * BAR, 0.186, 0.2627, {-1.390, 3.847e-1, -1.846e-4, 2.895e-8}, 181.5},
    {8, "NC4", 58.123, 425.12, 37.96 * BAR, 0.200, 0.2550, {9.487, 3.313e-1, -1.108e-4, -2.822e-9}, 189.9},
    {9, "IC5", 72.150, 460.39, 33.81 * BAR, 0.229, 0.3060, {-9.525, 5.066e-1, -2.729e-4, 5.723e-8}, 225.0},
    {10, "NC5", 72.150, 469.70, 33.70 * BAR, 0.252, 0.3110, {-3.626, 4.873e-1, -2.580e-4, 5.305e-8}, 231.5},
    {11, "NC6", 86.177, 507.60, 30.25 * BAR, 0.300, 0.3680, {-4.413, 5.820e-1, -3.119e-4, 6.494e-8}, 271.0},
    {12, "NC7", 100.204, 540.20, 27.40 * BAR, 0.350, 0.4280, {-5.146, 6.762e-1, -3.651e-4, 7.658e-8}, 312.5},
    {13, "NC8", 114.231, 568.70, 24.90 * BAR, 0.399, 0.4920, {-6.096, 7.712e-1, -4.195e-4, 8.855e-8}, 351.5},
    {14, "NC9", 128.258, 594.60, 22.90 * BAR, 0.445, 0.5550, {-8.374, 8.729e-1, -4.823e-4, 1.031e-7},
     -11.4 + 3.23 * 128.258 - 0.0022 * 128.258 * 128.258},
    {15, "NC10", 142.285, 617.70, 21.10 * BAR, 0.490, 0.6240, {-7.913, 9.609e-1, -5.288e-4, 1.131e-7}, 433.5},
    {16, "C20+", 282.553, 768.00, 11.60 * BAR, 0.907, 1.1900,
     {-7.913 + 10 * CH2_A, 9.609e-1 + 10 * CH2_B, -5.288e-4 + 10 * CH2_C, 1.131e-7 + 10 * CH2_D},
     -11.4 + 3.23 * 282.553 - 0.0022 * 282.553 * 282.553},
    {17, "H2O", 18.015, 647.14, 220.64 * BAR, 0.344, 0.0559, {32.24, 1.924e-3, 1.055e-5, -3.596e-9}, 52.0},
}};

struct Alias {
  const char* name;
  int32_t id;
};
constexpr Alias kAliases[] = {
    {"NITROGEN", 1},   {"CARBON_DIOXIDE", 2}, {"HYDROGEN_SULPHIDE", 3}, {"HYDROGEN_SULFIDE", 3},
    {"METHANE", 4},    {"ETHANE", 5},         {"PROPANE", 6},           {"I-BUTANE", 7},
    {"ISOBUTANE", 7},  {"N-BUTANE", 8},       {"BUTANE", 8},            {"I-PENTANE", 9},
    {"ISOPENTANE", 9}, {"N-PENTANE", 10},     {"PENTANE", 10},          {"C6", 11},
    {"N-HEXANE", 11},  {"HEXANE", 11},        {"C7", 12},               {"N-HEPTANE", 12},
    {"HEPTANE", 12},   {"C8", 13},            {"N-OCTANE", 13},         {"OCTANE", 13},
    {"C9", 14},        {"N-NONANE", 14},      {"NONANE", 14},           {"C10", 15},
    {"N-DECANE", 15},  {"DECANE", 15},        {"C20", 16},              {"WATER", 17},
};

// k_ij against N2, CO2 and H2S (Knapp et al. 1982, rounded); index by the other id - 1.
constexpr double kN2[comp_id::COUNT] = {0, -0.017, 0.1767, 0.0311, 0.0515, 0.0852, 0.1033, 0.0800,
                                        0.0922, 0.1000, 0.1496, 0.1441, 0.1100, 0.1100, 0.1100, 0.1100,
                                        0.5};
constexpr double kCO2[comp_id::COUNT] = {-0.017, 0, 0.0974, 0.0919, 0.1322, 0.1241, 0.1200, 0.1333,
                                         0.1219, 0.1222, 0.1100, 0.1100, 0.1100, 0.1100, 0.1141, 0.1150,
                                         0.5};
constexpr double kH2S[comp_id::COUNT] = {0.1767, 0.0974, 0, 0.0850, 0.0840, 0.0750, 0.0500, 0.0600,
                                         0.0600, 0.0650, 0.0600, 0.0600, 0.0600, 0.0600, 0.0600, 0.0600,
                                         0.5};
constexpr double K_WATER = 0.5;

std::string upper(std::string_view s) {
  std::string u(s);
  std::transform(u.begin(), u.end(), u.begin(), [](unsigned char c) { return std::toupper(c); });
  return u;
}

}  // namespace

std::span<const Component> component_table() noexcept { return kComponents; }

const Component* component_by_id(int32_t id) noexcept {
  if (id < 1 || id > comp_id::COUNT) return nullptr;
  return &kComponents[static_cast<std::size_t>(id - 1)];
}

const Component* component_by_name(std::string_view name) noexcept {
  std::string u;
  try {
    u = upper(name);
  } catch (...) {
    return nullptr;
  }
  for (const Component& c : kComponents)
    if (u == c.name) return &c;
  for (const Alias& a : kAliases)
    if (u == a.name) return component_by_id(a.id);
  return nullptr;
}

double binary_interaction(int32_t i, int32_t j) noexcept {
  if (i == j) return 0.0;
  if (i > j) std::swap(i, j);  // i < j from here
  if (i < 1 || j > comp_id::COUNT) return 0.0;
  if (j == comp_id::H2O) return K_WATER;
  if (i == comp_id::N2) return kN2[j - 1];
  if (i == comp_id::CO2) return kCO2[j - 1];
  if (i == comp_id::H2S) return kH2S[j - 1];
  return 0.0;  // hydrocarbon pairs
}

}  // namespace vtd::properties::handler
