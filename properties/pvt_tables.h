// Property table files: reading the gas/oil table (and, in three-phase runs, the water
// table) of a network into TAB, and filling the holes (exact zeros) a PVT package leaves
// where a phase does not exist.
//
// A table file is a keyword file whose first PROPERTY_ENTRY block holds the axes
// PRESSURE [Pa] and TEMPERATURE [K] and one column per property, NP x NT values with the
// pressure index outer and the temperature index inner. TAB keeps the axes in bar and
// degrees Celsius and every other value as read.
#pragma once

#include <cstdint>
#include <string_view>

#include "glb.h"
#include "tab.h"

namespace vtd::properties {

/// What PVT_TABLE_READ returns when it refuses the tables: the network builder's
/// "fatal input error(s)" code, so that the set-up ends before any step runs.
inline constexpr int32_t TABLE_REFUSED = 63;

/// One column the reader fetches: the attribute's first slot, the label of its fetches
/// (and of the reader's messages), its keyword in the file, and the field it fills.
struct TableColumn {
  int32_t slot;
  const char* label;
  const char* keyword;
  double ELEMENT_T::*field;
};
struct WaterColumn {
  int32_t slot;
  const char* label;
  const char* keyword;
  double TAB_PHASE3_T::*field;  ///< null: SIG of the point (the water file's tension)
};

/// The gas/oil file's 22 columns, in the order they are fetched at each point.
extern const TableColumn GAS_OIL_COLUMNS[22];
/// The water file's 11 columns (its oil columns carry the water), each read in a full
/// pass over the points before the next.
extern const WaterColumn WATER_COLUMNS[11];

/// Everything PVT_TABLE_READ uses of the network builder's working storage.
struct PvtReadContext {
  const GLB_T& glb;              ///< THREE_PHASE, TEMPDIR; the message header
  bool quiet_load;               ///< GEN.QUIET_LOAD: no loading line in three-phase runs
  TAB_T& tab;                    ///< filled here
  std::string_view comp_type;    ///< current component for messages ("UNKNOWN" when none)
  int32_t comp_num;              ///< its number (-1 when none)
  intptr_t host_log;             ///< the host's message log
  std::string_view tabname;      ///< TABNAME, 60 characters, blank-padded
};

/// Reads "VE" + id + ".TAB" (and ".TWB" in three-phase runs) as TABNAME names them from
/// TEMPDIR into TAB. The caller has set the keyword stores' counters to 1 and built the
/// dictionary (keyword::reset_next_free, keyword::EKM_DICTIONARY) just before.
///
/// Returns 0, or TABLE_REFUSED after its message when a table cannot be used: a name list
/// that cannot be parsed, a file that cannot be opened or read, NP or NT outside 2..40,
/// an axis not strictly increasing, a column whose count is not NP x NT, a missing water
/// record that cannot be allocated, no gas or no liquid anywhere. A refused table is
/// marked empty (NP = NT = 0) and nothing outside TAB is written.
[[nodiscard]] int32_t PVT_TABLE_READ(const PvtReadContext& cx);

/// Fills the holes of the 19 property fields of the table (not XGM, XGMOL, the molar
/// masses or the water records) with TABLE_HOLE_FILL.
void TABLE_HOLES_ALL(TAB_T& tab) noexcept;

/// A 40 x 40 plane of one field: the value at temperature it and pressure ip is
/// plane(ip)(it), the temperature index running fastest as in TAB.
using TablePlane = Farr<Farr<double, TAB_MAX_POINTS>, TAB_MAX_POINTS>;

/// Overwrites exact zeros (a NaN is not zero) of the first nt x np points of the plane:
/// along each temperature line first, then along each pressure line, each zero taking
/// the nearest non-zero value before it (or after it, at the start of a line).
void TABLE_HOLE_FILL(TablePlane& plane, int32_t nt, int32_t np) noexcept;

}  // namespace vtd::properties
