// Why a step attempt failed: the record the first routine that fails an attempt fills,
// and that the time-step loop reports (one warning line) before the step is cut.
//
// An attempt fails through several flags (the outer iteration's verdict, its abort flag,
// the preparation's and the update's failure words); each place that sets one of them also
// says here what it tested and where, so that the line can name the test, the component,
// the cell or face, the phase and the value. The first note of an attempt wins: a pass that
// aborts is more specific than the outer iteration's verdict that follows from it.
//
//     if (!finite(dp)) {
//       attempt::note("FINAL PASS", "PRESSURE CHANGE NOT FINITE", comp.CTYPE.view(), comp.NUMCMP, i, 0, "", dp);
//       ...
//
// Filling the record costs nothing on the path of an attempt that succeeds.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace vtd {

struct GLB_T;

/// A cell whose state lies beyond the property table's axes: its properties are those of
/// the table's edge (the liquid's extrapolated along the temperature), which no longer
/// follow the state.
struct TABLE_EXCURSION_T {
  bool found = false;
  std::string comp_type;      ///< "PIPE ", ...
  int32_t component = 0;      ///< component number (NUMCMP)
  std::string unit;           ///< the host's name of the component's unit, empty when unknown
  int32_t cell = 0;           ///< cell of the component
  std::string quantity;       ///< "PRESSURE", "LIQUID TEMPERATURE", "GAS TEMPERATURE", "WATER TEMPERATURE"
  double value = 0.0;         ///< [Pa] or [K]
  double low = 0.0;           ///< the axis' first value [Pa] or [K]
  double high = 0.0;          ///< its last
};

struct ATTEMPT_REPORT_T {
  bool filled = false;
  std::string stage;      ///< the routine that failed the attempt: "HOUT", "FINAL PASS", "POST", ...
  std::string reason;     ///< which test failed
  std::string comp_type;  ///< "PIPE ", "TEE  ", ...; empty when no component is named
  int32_t component = 0;  ///< component number (NUMCMP), 0 none
  std::string unit;       ///< the host's name of the component's unit, empty when unknown
  int32_t cell = 0;       ///< cell of the component, 0 none
  int32_t face = 0;       ///< face of the component, 0 none
  std::string phase;      ///< "GAS", "LIQUID", "WATER", or empty
  double value = std::numeric_limits<double>::quiet_NaN();  ///< the value tested, NaN none
  std::string others;     ///< the tests that failed with it, each with its place
  TABLE_EXCURSION_T table;  ///< the attempt's first cell beyond the property table
};

namespace attempt {

/// The report of the attempt now running (one per process: one call runs at a time).
ATTEMPT_REPORT_T& report() noexcept;

/// Fills the report unless an earlier note of this attempt filled it; the unit's name is
/// looked up from the component records of the instance being integrated.
void note(std::string_view stage, std::string_view reason, std::string_view comp_type, int32_t component,
          int32_t cell, int32_t face, std::string_view phase, double value);

/// Adds a test that failed with the first one (its text and place) to a filled report.
void also(std::string_view text);

/// A cell beyond the property table: kept as the attempt's first such cell, and the first
/// of the window is warned of, one line (unit, cell, value and the axis' range). The unit's
/// name is looked up here; callers fill the rest.
void left_table(TABLE_EXCURSION_T e, const GLB_T& glb);

/// Forgets that this window has warned of a cell beyond the property table.
void new_window() noexcept;

/// The cell in one line: component, cell, unit, quantity, value and the axis' range.
std::string describe(const TABLE_EXCURSION_T& e);

/// Clears the report for the next attempt.
void clear() noexcept;

/// The report in one line: stage, reason, component, cell or face, phase and value, and a
/// cell of the attempt beyond the property table.
std::string describe(const ATTEMPT_REPORT_T& r);

}  // namespace attempt
}  // namespace vtd
