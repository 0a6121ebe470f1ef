// The three value stores that a keyword read fills, and the fetches that take values out
// by slot and value index.
//
// Values of one attribute occurrence sit in consecutive elements of the store of their
// kind; the occurrence's slot pair holds (first element, number of values). The stores
// are never cleared: a caller sets the three next-free counters to 1 before its read, and
// elements keep older values until a later read overwrites them.
#pragma once

#include <cstdint>
#include <string_view>

#include "fstring.h"
#include "fvec.h"

namespace vtd::keyword {

/// Store sizes; a read that brings a next-free counter to its store's size ends with
/// status 6 ("out of storage space").
inline constexpr int32_t INT_STORE_SIZE = 50000;
inline constexpr int32_t REAL_STORE_SIZE = 75000;
inline constexpr int32_t STR_STORE_SIZE = 50000;
/// Characters of one STRING value; longer values are cut, shorter ones blank-padded.
inline constexpr int32_t STRING_VALUE_LENGTH = 100;

using StringValue = FString<STRING_VALUE_LENGTH>;

/// Process-wide stores, shared by all engine instances.
struct ValueStores {
  Farr<int32_t, INT_STORE_SIZE> EKM_INT_STORE;
  Farr<double, REAL_STORE_SIZE> EKM_REAL_STORE;
  Farr<StringValue, STR_STORE_SIZE> EKM_STR_STORE;
  int32_t EKM_NEXT_INT = 1;
  int32_t EKM_NEXT_REAL = 1;
  int32_t EKM_NEXT_STR = 1;
};

/// The process's stores.
ValueStores& stores() noexcept;

/// Sets the three next-free counters to 1, as every reader does before EKM_DICTIONARY.
void reset_next_free() noexcept;

/// Where the missing-value report goes when the caller has no host log to give.
inline constexpr intptr_t NO_HOST_LOG = 0;

/// Value `index` (from 0) of the attribute occurrence at `slot` (its catalogue slot, plus
/// 2 (k - 1) for the k-th occurrence of a list attribute).
///
/// When the occurrence was never filed and the first value is asked for, the lines
/// "ERROR: VALUE NOT READ IN:" and `name` go to the message sink (class 1, host_log) and
/// the run is ended through PLEXIT(1); no error code is stored and the caller goes on.
/// A value that was not read in by the reads since the counters were reset (an occurrence
/// never filed, a slot outside the table, an element outside the store or at or above
/// its next-free counter) comes back as 0 or blanks, never as a stale element. The index
/// is not compared with the occurrence's number of values: callers bound it by the count
/// word at slot + 1.
[[nodiscard]] double EKM_GET_REAL(int32_t slot, std::string_view name, int32_t index,
                                  intptr_t host_log = NO_HOST_LOG) noexcept;
[[nodiscard]] int32_t EKM_GET_INT(int32_t slot, std::string_view name, int32_t index,
                                  intptr_t host_log = NO_HOST_LOG) noexcept;
[[nodiscard]] StringValue EKM_GET_STRING(int32_t slot, std::string_view name, int32_t index,
                                         intptr_t host_log = NO_HOST_LOG) noexcept;

/// Slot table word `slot` (a count word or a first-element word); 0 outside the table.
[[nodiscard]] int32_t slot_word(int32_t slot) noexcept;

/// True when a and b are equal once letters A-Z are turned to lower case and NUL
/// characters to blanks, the shorter being extended with blanks.
[[nodiscard]] bool STR_EQUAL_NOCASE(std::string_view a, std::string_view b) noexcept;

}  // namespace vtd::keyword
