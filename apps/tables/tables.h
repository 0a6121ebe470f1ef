// Property-table generator: evaluates a fluid of given composition on a pressure-temperature
// grid with the handler's compositional model and writes the engine's property table files,
// "VE" + network id + ".TAB" (gas and oil) and, when the fluid holds water, ".TWB" (the free
// water phase in the oil columns), as keyword files read from the entity PIPELINE: one FLUID
// holding one PROPERTY_ENTRY with the axes PRESSURE [Pa] and TEMPERATURE [K] and one column
// of NP x NT values per property, pressures outer and temperatures inner. All values SI:
// kg/m3, Pa s, J/kg, J/(kg K), kg/kmol, N/m, W/(m K) and their derivatives per Pa and per K.
#pragma once

#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "properties/handler/fluid.h"

namespace vtd::tables {

/// A request that cannot be carried out (bad axes, bad network id, a file that cannot be
/// written); the text says why.
class TableError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Most pressures or temperatures the engine's table holds, and the fewest it can interpolate.
inline constexpr std::size_t MAX_AXIS_POINTS = 40;
inline constexpr std::size_t MIN_AXIS_POINTS = 2;

/// What an axis must satisfy, and the words and unit its messages use.
struct AxisRule {
  const char* name;         ///< "pressure", "temperature"
  const char* unit;         ///< unit of the values as given ("Pa", "bar", ...)
  double above;             ///< every value must be finite and above this
  const char* above_text;   ///< what that means, after "not" ("a positive finite number")
  double plausible_max;     ///< a value above this is taken for a slip of unit
  const char* implausible_text;  ///< the message's explanation of such a value
};

/// The axes of the files: pascal and kelvin above 0.
inline constexpr AxisRule PRESSURE_AXIS{"pressure", "Pa", 0.0, "a positive finite number",
                                       std::numeric_limits<double>::infinity(), ""};
inline constexpr AxisRule TEMPERATURE_AXIS{"temperature", "K", 0.0, "a positive finite number",
                                       std::numeric_limits<double>::infinity(), ""};

/// Throws TableError unless the axis holds MIN_AXIS_POINTS to MAX_AXIS_POINTS values, each
/// finite, above rule.above and at most rule.plausible_max, strictly increasing. The message
/// names the entry (1-based), the number of entries and the value in rule.unit.
void check_axis(const std::vector<double>& values, const AxisRule& rule);

/// One named column of a table, NP x NT values (pressure outer, temperature inner).
struct Column {
  const char* keyword;
  std::vector<double> values;
};

/// Everything computed for one fluid on one grid.
struct TableData {
  std::vector<double> pressures;     ///< [Pa], increasing
  std::vector<double> temperatures;  ///< [K], increasing
  bool three_phase = false;          ///< the fluid holds water: a water table is written too
  std::vector<Column> gas_oil;       ///< columns of the gas/oil file, in the engine's fetch order
  std::vector<Column> water;         ///< columns of the water file (empty when !three_phase)
  std::string description;           ///< composition, for the comment lines of the files
};

/// Called after each evaluated point with (points done, points in all).
using Progress = std::function<void(std::size_t, std::size_t)>;

/// Evaluates the fluid at every grid point. Throws TableError for axes that fail
/// check_axis (PRESSURE_AXIS, TEMPERATURE_AXIS), and for a grid point where the model
/// cannot evaluate the fluid or gives a value that is not a finite number (pressures below
/// about 1e-151 Pa, for one), naming the point.
/// A state whose gas and oil compositions the tables hold at every grid point.
///
/// Tables at equilibrium let each phase's composition move with the pressure: a liquid takes
/// up gas as the pressure rises and may grow lighter. That is right only while mass passes
/// between the phases as freely as the equilibrium asks. In a run without phase change no
/// mass passes, and with it the engine's transfer lags the equilibrium split (relaxed,
/// limited to a share of each phase, held off in liquid-rich cells), so each phase keeps the
/// composition it has, and its density must follow its own equation of state, whose
/// pressure derivative is positive for any stable phase. With the equilibrium densities
/// instead, a cell holding little gas has a negative compressibility (more mass lowers its
/// pressure) and every step short enough for the cell's storage to outweigh its flows
/// amplifies any disturbance. The split between the phases stays the equilibrium one; where
/// the fluid is one phase it is the held phase of its own kind, liquid-like or vapour-like
/// (see compute_tables).
struct FixedPhases {
  double pressure = 0.0;     ///< [Pa]
  double temperature = 0.0;  ///< [K]
  /// No fluid of the network starts with gas: the gas is only ever what phase change makes,
  /// and it is held as a vapour wherever the vapour is the stable root (see compute_tables).
  bool gas_made_only = false;
};

[[nodiscard]] TableData compute_tables(const properties::handler::Composition& fluid, std::vector<double> pressures,
                                       std::vector<double> temperatures, const Progress& progress = {},
                                       const std::optional<FixedPhases>& fixed = {});

/// Keyword text of the gas/oil file and of the water file; every record at most 80
/// characters, one opener, closer or up to three values per record. Throws TableError when
/// a value is not a finite number: no table is written with one.
[[nodiscard]] std::string gas_oil_table_text(const TableData& t);
[[nodiscard]] std::string water_table_text(const TableData& t);

/// Run-file base name "VE" + id; the id must be 6 letters, digits, "_" or "-".
[[nodiscard]] std::string table_base_name(const std::string& network_id);

/// What generate_tables wrote.
struct TableFiles {
  std::string gas_oil;  ///< path of the ".TAB" file
  std::string water;    ///< path of the ".TWB" file, empty for a fluid without water
};

/// Computes the tables of a fluid and writes them into directory, replacing files of the
/// same names: each file is written under a fresh temporary name (created exclusively, with
/// mode 0666 less the user's umask, as any program's output) and renamed into place.
TableFiles generate_tables(const properties::handler::Composition& fluid, const std::vector<double>& pressures,
                           const std::vector<double>& temperatures, const std::string& directory,
                           const std::string& network_id, const Progress& progress = {},
                           const std::optional<FixedPhases>& fixed = {});

}  // namespace vtd::tables
