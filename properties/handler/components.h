// Built-in component set of the property-model handler: the chemical components of natural
// gas, oil and produced water, with the constants the equation of state, the ideal-gas
// caloric functions and the transport correlations need.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace vtd::properties::handler {

/// Constants of one chemical component.
struct Component {
  int32_t id;               ///< identifier of the component in the handler's set (1..17)
  const char* name;         ///< canonical name as written in composition files
  double M;                 ///< molar mass [kg/kmol] (= g/mol)
  double Tc;                ///< critical temperature [K]
  double Pc;                ///< critical pressure [Pa]
  double omega;             ///< acentric factor [-]
  double Vc;                ///< critical molar volume [m3/kmol]
  double cp[4];             ///< ideal-gas heat capacity A + B T + C T^2 + D T^3 [J/(mol K)], T in K
  double parachor;          ///< parachor [(cm3/mol)(dyn/cm)^(1/4)]
};

/// Identifiers of the built-in components, in table order.
namespace comp_id {
inline constexpr int32_t N2 = 1, CO2 = 2, H2S = 3, C1 = 4, C2 = 5, C3 = 6, IC4 = 7, NC4 = 8,
                         IC5 = 9, NC5 = 10, NC6 = 11, NC7 = 12, NC8 = 13, NC9 = 14, NC10 = 15,
                         C20P = 16, H2O = 17;
inline constexpr int32_t COUNT = 17;
}  // namespace comp_id

/// All built-in components, index id - 1.
[[nodiscard]] std::span<const Component> component_table() noexcept;

/// The component with identifier id, or nullptr.
[[nodiscard]] const Component* component_by_id(int32_t id) noexcept;

/// The component named name (canonical name or a listed alias, case-insensitive), or nullptr.
[[nodiscard]] const Component* component_by_name(std::string_view name) noexcept;

/// Binary interaction parameter k_ij of the Peng-Robinson van der Waals mixing rule [-];
/// symmetric, 0 on the diagonal.
[[nodiscard]] double binary_interaction(int32_t id_i, int32_t id_j) noexcept;

}  // namespace vtd::properties::handler
