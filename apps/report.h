// What the engine wrote back into the host's network, as a table for people and as CSV.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "host/network.h"

namespace vtd::apps {

/// One place of the network (a chain element or a boundary) with its fluid.
struct Row {
  std::string unit, type, place, kind;  ///< place: main, side, left, right; kind: face, cell, boundary
  int64_t element = 0;                  ///< position in its chain (0 for a boundary)
  bool written = false;                 ///< the engine set a value there since the counters were cleared
  const host::Fluid* fluid = nullptr;
  const host::Geometry* geometry = nullptr;      ///< chain elements only
  const host::Insulation* insulation = nullptr;  ///< chain elements only
  /// Where the row is, from the host's geometry: its distance along its unit from the
  /// unit's left end and its height above that end [m], a face at its place between two
  /// cells, a cell at its centre. A side branch's face and a boundary on a side end are
  /// placed at the tee or separator (the centre of its cell), a boundary at the end it
  /// closes.
  double distance = 0.0;
  double height = 0.0;
};

/// Every chain element of every unit in host order, then every boundary.
std::vector<Row> rows_of(const host::Network& net);
/// A row as people read it: "P1 main cell 4", "T1 side outlet".
std::string place_of(const Row& r);

/// Holdups of the phases in play add up to 1 within this.
inline constexpr double HOLDUP_SUM_TOLERANCE = 1e-9;
/// The rows of a completed window whose write-back is not whole, each as its place and
/// what is wrong there: not written; a pressure or temperature of a phase in play (gas and
/// oil, and water in three-phase runs) not positive and finite; holdups of those phases
/// not adding up to 1 within HOLDUP_SUM_TOLERANCE. Empty when every row is whole.
std::vector<std::string> writeback_faults(const std::vector<Row>& rows, int32_t nphase);
/// The rows the engine wrote, one line each: pressure, the temperature, holdup and velocity
/// of each phase in play (velocities at faces and boundaries only), a face's flow regime
/// and an element's diameter. With `with_compositions`, the compositions a fluid carries
/// follow on lines of their own (the engine computes them in runs with the property
/// handler; in table runs they are the host's input). Insulation temperatures are in the
/// CSV only.
/// In a `completed` window a value the engine did not set is left blank; a window it did
/// not complete shows what the host holds.
void print_rows(std::ostream& out, const std::vector<Row>& rows, int32_t nphase, bool with_compositions,
                bool completed = true);
/// All rows as CSV with a header line, every phase value of every quantity, each number
/// in the form that reads back exactly; then the row's distance and height, the diameter,
/// the layers' temperatures and the compositions, each list in one field with its values
/// separated by ";", and the next time step the engine handed over (empty when it handed
/// none). In a completed window (code 0) a value of the fluid or of a layer is written
/// only where the engine set it (a phase not in the run, a cell's velocity, the outer
/// temperature of a layer other than the last are blank); a window the engine did not
/// complete, which it does not write back, holds what the host holds. The positions and
/// the diameter are the host's own geometry.
void write_csv(std::ostream& out, std::size_t window, double start, double end, int32_t code, const std::string& text,
               std::optional<double> next_dt, const std::vector<Row>& rows);
/// The cells whose volume the engine holds, in the order the ledger walks them (units in
/// host order, each main chain left to right): every cell of a pipe and the body of each
/// tee and separator. A valve or a swage holds no volume (the engine makes it the face
/// between its neighbours), and a side chain holds faces only.
[[nodiscard]] std::vector<const host::ChainElement*> held_cells(const host::Network& net);
/// The unit whose last face a valve or swage u acts at: across u's left end, through any
/// other valves and swages there; null where a boundary or a loop ends the walk.
[[nodiscard]] const host::Unit* unit_left_of_valves(const host::Network& net, const host::Unit& u) noexcept;
/// The volume of a cell element: π D²/4 × its length [m3], as the engine builds it.
[[nodiscard]] double cell_volume(const host::ChainElement& cell) noexcept;
/// Each phase's mass in the network (gas, oil, water) [kg]: Σ over held_cells of
/// cell_volume × holdup × density, from the values the network holds now (what the engine
/// wrote back).
std::array<double, 3> network_masses(const host::Network& net);
/// The ledger's start: each phase's mass `start` (table_start_masses), with twelve digits.
void print_ledger_start(std::ostream& out, const host::Network& net, const std::array<double, 3>& start);
/// The ledger of a window: each phase's mass in the network and its change since `start`
/// (what the engine starts from: table_start_masses), then each phase's mass flow through the face
/// of every inlet and outlet, holdup × density × velocity × area of the face, positive into
/// the network.
void print_ledger(std::ostream& out, const host::Network& net, const std::array<double, 3>& start);

/// A step line the engine writes below its heading for each output and window-end step:
/// the time-step number, then numbers only (the problem time, the step size, the signal
/// variables a host may ask for).
[[nodiscard]] bool is_step_line(const std::string& text);
/// The step size [s] of the engine's warning of a failed step attempt ("STEP ATTEMPT
/// FAILED: STEP n AT TIMET t DELT d, ..."), or nothing for another line.
[[nodiscard]] std::optional<double> failed_attempt_dt(const std::string& text);
/// What to try after a window that ended with code 18 (the step cannot be cut further)
/// when the last failed attempt was at min_dt (within the four digits its warning prints):
/// "; the last failed attempt was at min_dt, ...: a smaller min_dt in "settings" may let
/// the step through". Empty for another code, no failed attempt, or a last attempt shorter
/// than min_dt (the window's last step, which min_dt does not hold).
[[nodiscard]] std::string min_dt_hint(int32_t code, std::optional<double> last_failed_dt, double min_dt);

/// A number in six significant digits, for people.
std::string sci(double v);
/// A number in the shortest form that reads back as the same double, for files.
std::string exact(double v);

/// Writes the CSV of one window to path: under a temporary name beside it, renamed into
/// place once written completely, so that a failed write (a full disk) leaves no partial
/// file. The file takes the mode the umask gives. Returns an empty text or the reason.
std::string write_csv_file(const std::filesystem::path& path, std::size_t window, double start, double end,
                           int32_t code, const std::string& text, std::optional<double> next_dt,
                           const std::vector<Row>& rows);

}  // namespace vtd::apps
