// A fluid of built-in components: its composition (read from a composition file), the
// properties of one phase, and the phases in equilibrium at a temperature and pressure.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "properties/handler/flash.h"
#include "properties/handler/peng_robinson.h"

namespace vtd::properties::handler {

/// Phase types as the engine numbers them.
namespace phase_type {
inline constexpr int32_t GAS = 2, OIL = 3, WATER = 4;
}

/// A bad composition (unknown component, fractions not summing to 1, non-finite numbers...).
class CompositionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Components in file order and their overall mole fractions.
struct Composition {
  std::vector<const Component*> components;
  std::vector<double> z;
};


/// Parses a composition text: one component per line, "NAME FRACTION" (blank or comma
/// separated); "#" starts a comment; blank lines are ignored; a UTF-8 byte-order mark at
/// the start is skipped. Throws CompositionError with
/// the line number for an unknown or repeated component, a missing, non-numeric,
/// non-finite or negative fraction, and fractions that do not sum to 1 within
/// vtd::MOLE_FRACTION_SUM_TOLERANCE (mole_fractions.h; the fractions are then rescaled to sum to exactly 1).
[[nodiscard]] Composition parse_composition(std::string_view text);

/// parse_composition of a file's contents; throws CompositionError when it cannot be read
/// (the text says so when the path names a directory).
[[nodiscard]] Composition read_composition_file(const std::string& path);

/// Properties of one phase, per kilogram unless stated.
struct PhaseProps {
  int32_t type = 0;              ///< phase_type::GAS, OIL or WATER
  double T = 0;                  ///< temperature of the state [K] (free water: within water.h's limits)
  double amount = 0;             ///< mole fraction of the feed in this phase [-]
  std::vector<double> x;         ///< mole fractions of the phase
  double M = 0;                  ///< molar mass [kg/kmol]
  double rho_molar = 0;          ///< molar density [mol/m3]
  double rho = 0;                ///< density [kg/m3]
  double Z = 0;                  ///< compressibility factor [-]
  double u = 0, h = 0, s = 0;    ///< internal energy, enthalpy [J/kg], entropy [J/(kg K)]
  double cp = 0, cv = 0;         ///< heat capacities [J/(kg K)]
  double drho_dP = 0;            ///< (d rho/dP)_T,x [kg/(m3 Pa)]
  double drho_dT = 0;            ///< (d rho/dT)_P,x [kg/(m3 K)]
  double du_dP = 0;              ///< (du/dP)_T,x [J/(kg Pa)]
  double du_dT = 0;              ///< (du/dT)_P,x [J/(kg K)]
  double mu = 0;                 ///< viscosity [Pa s]
  double k = 0;                  ///< thermal conductivity [W/(m K)]
};

/// What an evaluation of a hydrocarbon phase gives besides its composition, molar mass,
/// densities, compressibility, internal energy, enthalpy, heat capacities and their
/// derivatives (everything the cubic gives directly). The viscosity and the conductivity
/// (the dilute-gas sums and the dense-fluid corrections) and the entropy (a logarithm per
/// component) add about half again to the cost of an evaluation; a caller that reads none
/// of them leaves them out, and they are then 0.
struct PhaseParts {
  bool transport = true;  ///< mu and k
  bool entropy = true;    ///< s
};

/// Properties of a hydrocarbon phase (gas: largest root, oil: smallest root of the cubic)
/// of composition x at T [K], P [Pa]. Throws std::domain_error on non-finite input and
/// when a property comes out non-finite, naming the phase, the state and the property:
/// below about 1e-151 Pa the squared molar volume overflows and the heat capacity and the
/// derivatives become NaN; far outside the model's temperatures the same happens.
[[nodiscard]] PhaseProps hydrocarbon_phase(const eos::PrModel& m, double T, double P, std::span<const double> x,
                                           int32_t type);
/// The same into out, whose storage is reused: allocates nothing once out.x has the size.
/// The parts left out are 0 in out; every value given is the one the full evaluation gives.
void hydrocarbon_phase(const eos::PrModel& m, double T, double P, std::span<const double> x, int32_t type,
                       PhaseProps& out, PhaseParts parts = {});

/// Properties of the free water phase (pure liquid water) at T [K], P [Pa]; x is the unit
/// vector of water in the model (or empty when the model has no water component). Throws
/// std::domain_error as hydrocarbon_phase does.
[[nodiscard]] PhaseProps water_phase(const eos::PrModel& m, double T, double P);

/// Surface tension of the free water phase [N/m]: the IAPWS tension of water against its
/// vapour (water::surface_tension) at the phase's temperature. It stands for the gas-water
/// tension; the parachor rule, meant for hydrocarbons, departs from it by several per cent.
[[nodiscard]] double free_water_tension(const PhaseProps& water);

/// The phases of a feed at T, P.
struct Equilibrium {
  std::optional<PhaseProps> gas, oil, water;
  double sigma_gas_oil = 0;    ///< gas-oil interfacial tension [N/m]
  double sigma_gas_water = 0;  ///< gas-water interfacial tension [N/m] (free_water_tension)
  flash::Split split;
};

/// Flash of z at T [K], P [Pa] and the properties of every phase present. With
/// with_incipient, a missing gas or oil phase is given the properties of the incipient
/// phase (the stability test's trial composition) with amount 0, and the aqueous phase is
/// given whenever the model has water. Tensions use the incipient phases when a phase is
/// missing; the gas-water tension is the free water's (free_water_tension) whenever the
/// water phase is given. memory: the flash's warm start (flash::two_phase).
[[nodiscard]] Equilibrium equilibrate(const eos::PrModel& m, double T, double P, std::span<const double> z,
                                      bool free_water, bool with_incipient, flash::Memory* memory = nullptr);

/// Gas-oil tension of two phase records by the parachor rule [N/m].
[[nodiscard]] double tension(const eos::PrModel& m, const PhaseProps& liquid, const PhaseProps& vapour);

}  // namespace vtd::properties::handler
