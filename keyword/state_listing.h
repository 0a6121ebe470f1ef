// The keyword state listing: the transient state of an instance written as CONDITIONS_ENTRY
// blocks of the keyword file format, so that the state at a failed restart is kept.
//
// Records, one per line:
//   opener    a keyword and "(", e.g. "CONDITIONS_ENTRY("      closer   ")"
//   name      a quoted name, "Pigging data"
//   real      E15.7E4: 1.0 is "0.1000000E+0001", -1.0 "-.1000000E+0001"
//   integer   right-aligned in 12 characters (the width of list-directed INTEGER(4) output)
// The blocks are not a complete keyword file: each starts at CONDITIONS_ENTRY and closes
// one level more than it opens, so that a reader sees them inside "CONDITIONS(".
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "instance.h"

namespace vtd::keyword {

inline constexpr int32_t STATE_LISTING_UNIT = 24;
inline constexpr int LISTING_INT_WIDTH = 12;

/// One REAL(8) in E15.7E4.
[[nodiscard]] std::string format_e15_7e4(double value);
/// One INTEGER(4) in the listing's integer width.
[[nodiscard]] std::string format_listing_int(int32_t value);

/// The listing's file unit for one host call: opened by the first listing of the call
/// (created afresh, mode 0600, never through a symbolic link), appended to by the later
/// ones, and closed when the call ends (the owner's destructor). A write that fails is
/// remembered so that the listing can report it.
class ListingUnit {
 public:
  explicit ListingUnit(int32_t unit = STATE_LISTING_UNIT) noexcept : unit_(unit) {}
  ListingUnit(const ListingUnit&) = delete;
  ListingUnit& operator=(const ListingUnit&) = delete;
  ~ListingUnit();

  /// Opens path on the first call; later calls keep the file open. Returns 0 or the
  /// I/O status of the open.
  int32_t open(const std::string& path);
  [[nodiscard]] bool is_open() const noexcept { return open_; }
  /// Writes one record; a failure (or a unit that is not open) is remembered.
  void record(std::string_view line);
  /// Remembered failures since the last call; clears them.
  bool take_failure() noexcept;
  void close() noexcept;

 private:
  int32_t unit_;
  bool open_ = false;
  bool failed_ = false;
};

/// A list of values, one record each; nothing when the list is empty.
void WRITE_REAL_LIST(ListingUnit& unit, std::span<const double> values);
void WRITE_INT_LIST(ListingUnit& unit, std::span<const int32_t> values);

/// Writes the state listing: the component blocks of the legacy type table, the slug
/// catcher (two-phase runs, when it was active) and the pigs. Moves the next output time
/// on by one interval when a step was taken in this call and it lies before the window's
/// end. A failed write is reported as a warning.
void EKM_WRITE_STATE(ListingUnit& unit, const SLUG_CATCHER_STATE_T& SLUG_CATCHER_STATE,
                     Farr<double, 5>& OUTPUT_SCHEDULE, const GLB_T& GLB, const PIG_TABLE_T& PIG_TABLE,
                     const CPT_T& CPT);

namespace detail {
/// The component blocks, in component order, as the legacy type table of GLB selects them.
void component_blocks(ListingUnit& unit, const GLB_T& glb, const CPT_T& cpt, intptr_t host_log);
}  // namespace detail

}  // namespace vtd::keyword
