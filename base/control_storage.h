// Read access to the control storage GEN.CNTL: its header, and lookup of signal
// variables, trips, the stop-trip list and the time-step data sets.
//
// All words are reals; identifiers, counts and locations are whole numbers read by
// truncation. The storage can be filled from a crash dump, so every location computed
// from its words is checked against the 200 words before it is used.
#pragma once

#include <cstdint>
#include <optional>

#include "gen.h"

namespace vtd::interface::cntl {

inline constexpr int32_t HEADER_WORDS = 9;
inline constexpr int32_t SIGNAL_VAR_WORDS = 7;
inline constexpr int32_t TRIP_WORDS = 80;
inline constexpr int32_t SIGNAL_EXPR_WORDS = 38;
inline constexpr int32_t TRIP_OF_TRIPS_WORDS = 12;
inline constexpr int32_t FACTOR_TABLE_WORDS = 23;
inline constexpr int32_t TIME_STEP_SET_WORDS = 15;

/// Words of a trip entry, relative to its first word (1).
namespace trip_word {
inline constexpr int32_t ID = 1;
inline constexpr int32_t OUTPUT_STATE = 3;
inline constexpr int32_t BAND_STATE = 21;     // delayed band state of the current record
inline constexpr int32_t CHANGE_TIME = 22;    // time at which that state took effect
}  // namespace trip_word

/// Words of a signal variable, relative to its first word.
namespace sv_word {
inline constexpr int32_t ID = 1;
inline constexpr int32_t TYPE = 2;
inline constexpr int32_t PREVIOUS = 6;
inline constexpr int32_t CURRENT = 7;
}  // namespace sv_word

/// Words of a time-step data set, relative to its first word.
namespace ts_word {
inline constexpr int32_t ID = 1;
inline constexpr int32_t NTRIPS = 2;
inline constexpr int32_t FIRST_TRIP = 3;      // up to five trip identifiers
inline constexpr int32_t MIN_DT = 8;
inline constexpr int32_t MAX_DT = 9;
inline constexpr int32_t RUN_DURATION = 10;
inline constexpr int32_t TIME_STEP = 11;
inline constexpr int32_t OUTPUT_INTERVAL = 12;
inline constexpr int32_t EXCHANGE = 13;
inline constexpr int32_t APPLIED = 14;
inline constexpr int32_t RECOVERY_INTERVAL = 15;
inline constexpr int32_t MAX_TRIPS = 5;
}  // namespace ts_word

/// A 1-based view of one entry of the control storage: word(w) is word w of the entry,
/// word(1) its first. Made only from a location the lookups below returned, so the words
/// of the entry lie within the storage.
template <class Words>
class Entry {
 public:
  Entry(Words& cntl, int32_t first) noexcept : cntl_(cntl), first_(first) {}
  auto& word(int32_t w) const noexcept { return cntl_(first_ + w - 1); }
  [[nodiscard]] int32_t first() const noexcept { return first_; }

 private:
  Words& cntl_;
  int32_t first_;
};
inline Entry<Farr<double, CNTL_WORDS>> entry(GEN_T& gen, int32_t first) noexcept { return {gen.CNTL, first}; }
inline Entry<const Farr<double, CNTL_WORDS>> entry(const GEN_T& gen, int32_t first) noexcept {
  return {gen.CNTL, first};
}

/// Whole number stored in a word (truncated towards zero; out-of-range values give 0).
int32_t whole(double word) noexcept;

struct Header {
  int32_t L = 0;       ///< used length
  int32_t NSV = 0;     ///< signal-variable slots
  int32_t NTRIP = 0;   ///< trip slots
  int32_t NSE = 0;     ///< signal-expression slots
  int32_t NTT = 0;     ///< trip-of-trips slots
  int32_t NFT = 0;     ///< factor-table slots
  int32_t NSTOP = 0;   ///< stop-trip list length in words
  int32_t NTS = 0;     ///< time-step data sets
};
Header header(const GEN_T& gen) noexcept;

/// First word of the trip entry with identifier id (searched in slot order up to the
/// first empty slot), or nothing.
std::optional<int32_t> find_trip(const GEN_T& gen, int32_t id) noexcept;
/// First word of the signal variable with identifier id, or nothing.
std::optional<int32_t> find_signal_var(const GEN_T& gen, int32_t id) noexcept;
/// First word of the stop-trip list (its entry count), or nothing when it is empty or
/// does not lie within the storage.
std::optional<int32_t> stop_list(const GEN_T& gen) noexcept;
/// First word of time-step data set i (1..NTS), or nothing when it does not lie within
/// the storage.
std::optional<int32_t> time_step_set(const GEN_T& gen, int32_t i) noexcept;

/// How long ago the trip whose entry starts at `first` set its output [s], counted from
/// `now` (a time before 0 counts as 0); nothing while its output is not set.
std::optional<double> trip_fired(const GEN_T& gen, int32_t first, double now) noexcept;

/// True when words first..first+count-1 lie within the storage.
bool within(int32_t first, int32_t count) noexcept;

}  // namespace vtd::interface::cntl
