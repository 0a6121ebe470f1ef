// Network description files: a JSON document describing units, chains, geometry,
// insulation, the initial fluid state, boundaries with their schedules, settings, the
// time windows and the fluid. The loader validates everything and reports the first
// fault with its place in the file (a JSON pointer such as /units/2/type, or the line
// and column of a syntax error).
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/network.h"

namespace host {

/// The first fault of a network file: where it is and what is wrong.
class LoadError : public std::runtime_error {
 public:
  LoadError(std::string place, std::string message)
      : std::runtime_error(place + ": " + message), place_(std::move(place)), message_(std::move(message)) {}
  [[nodiscard]] const std::string& place() const noexcept { return place_; }
  [[nodiscard]] const std::string& message() const noexcept { return message_; }

 private:
  std::string place_;
  std::string message_;
};

/// Boundary values at one time of a schedule.
struct SchedulePoint {
  double time = 0.0;             ///< [s]
  PhaseState phase[3];           ///< pressure, temperature, holdup, velocity, density per phase
  double mass_flow = 0.0;        ///< inlet fill mass flow rate [kg/s]
};

/// The schedule of one boundary record, linear in time between its points and constant
/// beyond them.
struct BoundarySchedule {
  BoundaryRecord* record = nullptr;
  std::string place;             ///< "P1.left"
  std::string kind;              ///< "inlet" or "outlet"
  std::vector<SchedulePoint> points;
};

struct ChemicalComponent {
  std::string name;
  int32_t id = 0;
  double molar_mass = 0.0;       ///< [kg/kmol]
  double fraction = 0.0;         ///< overall mole fraction [-], rescaled so that all add up to 1
};

/// A value the loader takes but that lies far from what a pipeline carries, most likely
/// given in another unit: where it is and what was likely meant.
struct LoadWarning {
  std::string place;    ///< JSON pointer of the value
  std::string message;
};

/// A network file read into host objects, with what the driver needs to run it.
struct LoadedNetwork {
  std::unique_ptr<Network> network;
  double start_time = 0.0;                  ///< [s]
  std::vector<double> window_ends;          ///< end of each window [s], increasing
  std::vector<std::string> table_files;     ///< property table files, resolved against the file's folder
  std::vector<ChemicalComponent> components;
  /// Axes of the property tables generated from the components, as the file gives them:
  /// strictly increasing, 2 to 40 points; empty where the driver derives the axis itself.
  std::vector<double> table_pressures;      ///< [Pa]
  std::vector<double> table_temperatures;   ///< [K]
  std::vector<BoundarySchedule> schedules;
  /// Values taken that are far from a pipeline's (see COLDEST_LIKELY_TEMPERATURE and
  /// LOWEST_LIKELY_PRESSURE; a bore above 5 m, a wall roughness above 5 mm or 5 % of the
  /// bore, an initial velocity above 100 m/s, an inlet's negative mass flow), and what the
  /// velocity inlet's schedule gives beside its gas velocity that it does not take.
  std::vector<LoadWarning> warnings;
};

/// Pressures a network file may give, in its states and in the axes of its tables [Pa]:
/// from 1 kPa, below any pipeline's (a vacuum line runs at some 10 kPa), to 1 GPa, ten
/// times the design pressure of the deepest subsea lines. Tables derived from the states
/// reach from half the lowest to one and a half times the highest (each moved by the static
/// head over the network's height), where the fluid model still gives finite properties.
inline constexpr double MIN_PRESSURE = 1e3;
inline constexpr double MAX_PRESSURE = 1e9;
/// Temperatures a network file may give, in its states, the surroundings and the axes of
/// its tables [K]: from 50 K, below liquefied natural gas (110 K), so that a derived table
/// reaches down to 25 K, where the fluid model still finds the roots of its equation of
/// state (it finds none near 10 K); up to 5000 K.
inline constexpr double MIN_TEMPERATURE = 50.0;
inline constexpr double MAX_TEMPERATURE = 5000.0;

/// Below these a value is taken, with a warning that names the likely mix-up: a pipeline
/// colder than 200 K (-73 degC) is rare, and a temperature in degC given for kelvin lands
/// there; a pipeline below 0.5 bar is rare too, and a pressure in kPa or bar given for
/// pascal lands there. A boundary's pressure more than BOUNDARY_PRESSURE_RATIO times
/// above or below every initial pressure of the network is warned of as well.
inline constexpr double COLDEST_LIKELY_TEMPERATURE = 200.0;  ///< [K]
inline constexpr double LOWEST_LIKELY_PRESSURE = 5e4;        ///< [Pa]
inline constexpr double BOUNDARY_PRESSURE_RATIO = 10.0;

/// Most cells of one network, all its units together, for a fluid of up to
/// CELL_LIMIT_COMPONENTS components. Each cell is a face and a cell element in the host,
/// each with a fluid holding eight composition lists (4.3 kB per cell for a fluid of 20
/// components), and a cell and a face record in the engine (2.7 kB): a network at the
/// limit takes about 1.4 GB before the engine allocates anything else, as much as one
/// run should take of a workstation. A pipeline needs fewer cells: 1,000 km in 5 m cells
/// is 200,000.
inline constexpr int64_t MAX_NETWORK_CELLS = 200000;
inline constexpr int64_t CELL_LIMIT_COMPONENTS = 20;
/// MAX_NETWORK_CELLS for a fluid of up to CELL_LIMIT_COMPONENTS components; fewer in
/// proportion for more components, whose composition lists take the memory.
[[nodiscard]] int64_t network_cell_limit(std::size_t components) noexcept;

/// Which ways of joining units the loader takes: those the engine's network builder can
/// number (a connection joins a right end or a side branch to a left end, a side branch
/// starts a pipe, a valve or swage has a unit on its left end), or every way the host's
/// description can hold, for tests of the engine's own refusals and of code that reads
/// the host's description as it finds it.
enum class Layouts { Engine, Any };

/// Reads and validates a network file. Throws LoadError.
LoadedNetwork load_network_file(const std::string& path);
/// The same for a document held in memory; relative table paths resolve against base_dir.
LoadedNetwork load_network_text(const std::string& text, const std::string& base_dir,
                                Layouts layouts = Layouts::Engine);

/// Boundary values of a schedule at time t.
SchedulePoint schedule_at(const BoundarySchedule& schedule, double t);

/// Prepares the host for window [start, end]: the window in every settings object and the
/// boundary fluids from their schedules at the start of the window.
void apply_window(LoadedNetwork& loaded, double start, double end);

}  // namespace host
