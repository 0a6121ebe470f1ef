// Puts the property tables of a run where the engine reads them: the run directory, as
// "VE" + network id + ".TAB" (gas and oil) and, for three phases, ".TWB" (water). The
// tables are either files the network file names, copied, or generated from the fluid's
// composition with the handler's fluid model.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "apps/tables/tables.h"
#include "host/loader.h"

namespace vtd::apps {

/// The file names the engine opens for network id `id`: ".TAB" and ".TWB".
std::string table_file_name(const std::string& id, bool water);

/// Points of an axis the driver derives, when the network file gives none: the pressures
/// and temperatures the file gives, with margins, on DERIVED_*_POINTS evenly spaced points;
/// a pressure axis that must reach further (see derive_table_axes) goes on outwards with up
/// to DERIVED_PRESSURE_EXTRA_POINTS more, so that the states the file gives keep the
/// resolution of the even part.
inline constexpr std::size_t DERIVED_PRESSURE_POINTS = 30;
inline constexpr std::size_t DERIVED_PRESSURE_EXTRA_POINTS = tables::MAX_AXIS_POINTS - DERIVED_PRESSURE_POINTS;
inline constexpr std::size_t DERIVED_TEMPERATURE_POINTS = 20;
/// Margins of derived axes around every pressure and temperature the network file holds
/// (initial states, boundary schedules, surroundings): pressures from half the lowest to
/// one and a half times the highest, so that surges and expansions stay inside the table;
/// temperatures from 30 K below the lowest (Joule-Thomson cooling of a natural gas is
/// about 0.5 K per bar of pressure drop across a valve or choke) to 20 K above the highest.
/// A network that rises or falls holds, at rest, the weight of its fluid between its
/// highest and its lowest point on top of the pressures it is given: the pressure range
/// widens by the weight of a column of the densest phase over the network's elevation span
/// before the margins are applied (see derive_table_axes).
inline constexpr double DERIVED_PRESSURE_LOW_FACTOR = 0.5;
inline constexpr double DERIVED_PRESSURE_HIGH_FACTOR = 1.5;
/// Lowest pressure a derived axis reaches down to for the top of a column [Pa]: a liquid
/// column whose given pressure cannot carry its own weight draws its top down towards the
/// vapour pressure, below which no state of the line lies; 10 kPa is below any pipeline's
/// working pressure (a vacuum line runs at some 10 kPa). A network given lower pressures
/// keeps half its lowest.
inline constexpr double DERIVED_PRESSURE_FLOOR = 1e4;
/// Acceleration of gravity for the static head of a derived axis [m/s2].
inline constexpr double DERIVED_AXIS_GRAVITY = 9.80665;
inline constexpr double DERIVED_TEMPERATURE_BELOW = 30.0;  ///< [K]
inline constexpr double DERIVED_TEMPERATURE_ABOVE = 20.0;  ///< [K]

/// A flow pushed through a line, for the pressure its friction asks at the line's start.
struct LineFlow {
  double length = 0.0;          ///< [m]
  double diameter = 0.0;        ///< [m]
  double roughness = 0.0;       ///< relative wall roughness eps/D [-]
  double mass_flux = 0.0;       ///< G [kg/(m2 s)]
  double gas_fraction = 0.0;    ///< mass fraction of the flow that is gas [-]
  double gas_density = 0.0;     ///< gas density at the line's end [kg/m3]
  double liquid_density = 0.0;  ///< [kg/m3]; 0 where the flow holds no liquid
  double viscosity = 0.0;       ///< for the Reynolds number G D / mu [Pa s]
};

/// Darcy friction factor of turbulent pipe flow [-], explicit in the Reynolds number Re
/// and the relative roughness rr (S. E. Haaland, J. Fluids Eng. 105 (1983) 89):
/// 1/sqrt(f) = -1.8 log10((rr/3.7)^1.11 + 6.9/Re); within 2 % of Colebrook's.
[[nodiscard]] double haaland_friction_factor(double Re, double rr) noexcept;

/// Pressure at the start of the line that delivers the flow at p_end [Pa], by the
/// homogeneous model: dp/dx = f G^2 / (2 D rho_m(p)), 1/rho_m = x/rho_g + (1 - x)/rho_l,
/// with the gas density rising in proportion to the pressure from its value at p_end (a
/// real gas is denser still up to some 30 MPa, so the drop found is an upper bound there)
/// and the liquid taken as incompressible; f from haaland_friction_factor. Integrated by
/// fourth-order Runge-Kutta steps along the line.
[[nodiscard]] double friction_start_pressure(const LineFlow& flow, double p_end);

/// The axis `core` (increasing, at least two points) extended outwards to take in `low`
/// and `high`, with at most `extra` points in all: each side that must grow gets a share
/// of them by how far it must reach, its spacing starting from the core's last one and
/// growing by one ratio from point to point, its last point on the bound. A bound inside
/// the core, or within a thousandth of its spacing beyond, adds nothing.
[[nodiscard]] std::vector<double> extended_axis(const std::vector<double>& core, double low, double high,
                                                std::size_t extra);

/// How the run directory gets its tables: copies of named files, or generation.
struct TablePlan {
  std::vector<std::string> copies;  ///< gas/oil file and, for three phases, water file
  std::optional<properties::handler::Composition> fluid;  ///< generate from this fluid
  std::vector<double> pressures;     ///< axes of the generated tables [Pa]
  std::vector<double> temperatures;  ///< [K]
  /// Set for generated tables (when the network has fluids): the gas and the oil keep the
  /// compositions they have at this state (the mean of the network's initial states)
  /// everywhere; the split between them stays the equilibrium one.
  std::optional<tables::FixedPhases> fixed_phases;
};

/// Decides where the tables come from: the named files when the network file gives them,
/// else the components, each taken as the built-in component of its name, on the axes the
/// file gives or derived ones. With phase change on, a pressure axis the file gives keeps
/// its points and gains up to DERIVED_PRESSURE_EXTRA_POINTS below them (as many as the
/// engine's table has room for) where the fluid is all liquid at its lowest pressure, down to
/// the margin below the liquid's bubble point that a derived axis reaches (derive_table_axes).
/// Throws host::LoadError, with the place in the network file,
/// for a component the fluid model does not know or whose molar mass differs from its
/// own by more than 1 %, the same component given twice, a three-phase network without
/// water, and water in a two-phase network.
TablePlan plan_property_tables(const host::LoadedNetwork& loaded);

/// Largest difference of elevation between two points of one connected network [m]: the
/// units' cells rise by sine x length each, and units meet at their joined ends. A side
/// branch is taken to start at its unit's left end (a tee or a separator is short).
double elevation_span(const host::Network& net);

/// Axes derived from the network's states with the margins above. The even part of the
/// pressure axis covers the given pressures widened by the static head of the densest phase
/// of `fluid` over the network's elevation span (the density taken at the top of the
/// widened range and the coldest point of the temperature axis, where it is highest). The
/// axis then reaches on to what the network's flows can drive a run to: the pressure the
/// friction of every inlet's flow together asks through all its units in a row, each at
/// its own bore, on top of the highest given pressure and the head, and a surge of rho c of
/// the stiffest mixture the file puts in the line (Wood's sound speed at the holdups of an
/// element's initial state or an inlet's schedule) against the inlets' flows and the moving
/// fluid a closed inlet stops (Joukowsky), above that and below the lowest given pressure; both with the
/// margins above, as far as the fluid model gives states, with DERIVED_PRESSURE_EXTRA_POINTS
/// more points at most (extended_axis). With phase change on, where the fluid is all liquid
/// at the bottom so reached and the coldest temperature the file gives, the bottom is lowered
/// further to DERIVED_PRESSURE_LOW_FACTOR times the liquid's bubble point there (not below
/// DERIVED_PRESSURE_FLOOR): a liquid column pulled apart opens a cavity that the table must
/// let fill with the liquid's vapour at its vapour pressure.
void derive_table_axes(const host::LoadedNetwork& loaded, const properties::handler::Composition& fluid,
                       const std::optional<tables::FixedPhases>& fixed, std::vector<double>& pressures,
                       std::vector<double>& temperatures);

/// Largest property table file copied [bytes]. A full table of 40 x 40 points holds 22
/// columns of 1,600 values and its axes, 35,280 values: about 1 MB as the generator writes
/// it (three values to a record) and under 3 MB at one value per 80-character line. The
/// limit leaves room for comments while bounding what a wrong name (a log, a device) can
/// put into the run directory.
inline constexpr std::uintmax_t MAX_TABLE_FILE_BYTES = 16u << 20;

/// The place of table file k (from 0) in the network file: "/fluid/tables/k".
std::string table_place(std::size_t k);

/// Copies the named table files into run_dir under the engine's names, or generates them
/// there. A named file that is not a regular file of at most MAX_TABLE_FILE_BYTES, or
/// whose copy does not read as a property table (check_property_tables), is a fault of
/// the network file: host::LoadError with the file's place, "/fluid/tables/k". Returns an
/// empty text on success, else the reason the tables could not be put into run_dir.
std::string provide_property_tables(const TablePlan& plan, const std::string& network_id,
                                    const std::filesystem::path& run_dir, const tables::Progress& progress = {});

}  // namespace vtd::apps
