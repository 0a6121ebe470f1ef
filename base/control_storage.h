// Read access to the control storage GEN.CNTL: its header, and lookup of signal
// variables, trips, the stop-trip list and the time-step data sets.
//
// All words are reals; identifiers, counts and locations are whole numbers read by
// truncation. The storage can be filled from a crash dump, so every location computed
// from its words is checked against the 200 words before it is used.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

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
inline constexpr int32_t ID = 1;              // negative: evaluated also before time 0
inline constexpr int32_t SELECTOR = 2;        // 1, 2: two set points; 3..6 four
inline constexpr int32_t OUTPUT_STATE = 3;    // -1, 0 or 1
inline constexpr int32_t KIND = 4;            // 2 expression, 3 trip-of-trips, else signal variable
inline constexpr int32_t SIGNAL = 5;          // identifier of the signal source
inline constexpr int32_t SP1 = 6;             // base set points SP1..SP4 at 6..9
inline constexpr int32_t D1 = 10;             // delays D1..D4 [s] at 10..13
inline constexpr int32_t FACTOR1 = 14;        // factor-table identifiers at 14..17
inline constexpr int32_t DELAYED_MARGIN = 18;
inline constexpr int32_t PREVIOUS_SIGNAL = 19;
inline constexpr int32_t IMMEDIATE_STATE = 20;
inline constexpr int32_t CURRENT_RECORD = 21; // the current state record, 12 words
inline constexpr int32_t BAND_STATE = 21;     // delayed band state of the current record
inline constexpr int32_t CHANGE_TIME = 22;    // time at which that state took effect
inline constexpr int32_t FIRST_PENDING = 33;  // four pending records of 12 words
inline constexpr int32_t PENDING_RECORDS = 4;
inline constexpr int32_t MAX_SELECTOR = 6;
}  // namespace trip_word

/// Words of a state record and of a pending record, relative to the record's first word.
namespace record_word {
inline constexpr int32_t SIZE = 12;
inline constexpr int32_t BAND_STATE = 1;      // 0: empty record
inline constexpr int32_t FIRING_TIME = 2;
inline constexpr int32_t FIRST_PAIR = 3;      // five (time, margin) pairs at 3..12
inline constexpr int32_t PAIRS = 5;
}  // namespace record_word

/// Words of a signal variable, relative to its first word.
namespace sv_word {
inline constexpr int32_t ID = 1;              // negative: frozen
inline constexpr int32_t TYPE = 2;
inline constexpr int32_t COMPONENT = 3;       // NUMCMP of the owning component
inline constexpr int32_t LOCATION1 = 4;
inline constexpr int32_t LOCATION2 = 5;
inline constexpr int32_t PREVIOUS = 6;
inline constexpr int32_t CURRENT = 7;
}  // namespace sv_word

/// Words of a signal expression, relative to its first word.
namespace expr_word {
inline constexpr int32_t ID = 1;
inline constexpr int32_t NTERMS = 2;
inline constexpr int32_t FIRST_TERM = 4;      // ten terms of (operator, operand 1, operand 2)
inline constexpr int32_t TERM_WORDS = 3;
inline constexpr int32_t FIRST_CONSTANT = 34; // five constants, operands 801..805
inline constexpr int32_t MAX_TERMS = 10;
}  // namespace expr_word

/// Operand codes of an expression term.
namespace operand {
inline constexpr int32_t SIGNAL_LAST = 399;   // 1..399: a signal variable's current value
inline constexpr int32_t FREEZE_BASE = 400;   // 401..800: the same, and the variable is frozen
inline constexpr int32_t FREEZE_LAST = 800;
inline constexpr int32_t CONSTANT_BASE = 800; // 801..805: the expression's constants
inline constexpr int32_t CONSTANT_LAST = 805;
inline constexpr int32_t TERM_BASE = 900;     // 901..910: the result of an earlier term
inline constexpr int32_t TERM_LAST = 910;
}  // namespace operand

/// Words of a trip-of-trips entry.
namespace tt_word {
inline constexpr int32_t ID = 1;              // negative: product, positive: sum
inline constexpr int32_t NTRIPS = 2;
inline constexpr int32_t FIRST_TRIP = 3;
inline constexpr int32_t MAX_TRIPS = 10;
}  // namespace tt_word

/// Words of a set-point factor table.
namespace ft_word {
inline constexpr int32_t ID = 1;
inline constexpr int32_t SIGNAL = 2;          // abscissa signal; 0 or less: the trip's own signal
inline constexpr int32_t NPOINTS = 3;
inline constexpr int32_t FIRST_POINT = 4;     // ten (abscissa, factor) pairs
inline constexpr int32_t MAX_POINTS = 10;
}  // namespace ft_word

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
/// The header of any storage laid out as CNTL (a dumped one during a restart).
Header header(const Farr<double, CNTL_WORDS>& cntl) noexcept;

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

/// First word of each section of entries, from the header counts.
struct Sections {
  int32_t signal_vars = 0;
  int32_t trips = 0;
  int32_t exprs = 0;
  int32_t trip_of_trips = 0;
  int32_t factor_tables = 0;
  int32_t end = 0;  ///< first word after the factor tables
};
/// The sections of a header whose counts are whole and not negative (see validate).
Sections sections(const Header& h) noexcept;

/// First word of the signal variable whose identifier has magnitude id, or nothing.
std::optional<int32_t> find_signal_var_magnitude(const GEN_T& gen, int32_t id) noexcept;
/// First word of the signal expression, trip-of-trips or factor table with identifier id.
std::optional<int32_t> find_expr(const GEN_T& gen, int32_t id) noexcept;
std::optional<int32_t> find_trip_of_trips(const GEN_T& gen, int32_t id) noexcept;
std::optional<int32_t> find_factor_table(const GEN_T& gen, int32_t id) noexcept;

/// What a reader of the storage is about to read.
enum class Reader { SIGNAL_VARIABLES, TRIPS };

/// Checks the part of the storage that reader reads, as it came from a file: counts whole
/// and not negative, the sections within the used length and the used length within the
/// 200 words, the entries' counts, codes, states and operands in range, every word read
/// finite. A count of 0 reads nothing and is always valid, whatever the later header
/// words hold. Returns an empty text when valid, otherwise what is wrong.
std::string validate(const GEN_T& gen, Reader reader);

}  // namespace vtd::interface::cntl
