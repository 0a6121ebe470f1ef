// Data sets of unformatted records: the two crash-dump files seen through a small
// descriptor, and the record routines through which every word of a dump passes.
//
// A data set is one of the file units 26 (dump slot 1) and 27 (slot 2) together with an
// eight-word descriptor: its unit, its direction (1 output, 0 input) and whether a read
// has met the end of the file. Each routine moves exactly one record. A record starts
// with its kind and its item count, so a reader can tell a record of another kind, and
// a reader never transfers more than its target holds.
//
// Problems (a data set used against its direction, a read after the end of the file)
// are reported as fatal messages naming the current component, and the routine goes on;
// the readers tell their caller how many items the record held, -1 for an end of file.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cpt.h"
#include "fvec.h"
#include "glb.h"

namespace vtd::dump {

/// Descriptor of a data set (eight words).
using DATASET_T = Farr<int32_t, 8>;

/// Words of DATASET_T.
namespace dataset_word {
inline constexpr int32_t IUNIT = 2;   // file unit
inline constexpr int32_t CALLER = 3;  // the set-up caller's word, never consulted
inline constexpr int32_t IEOF = 6;    // 1 once a read met the end of the file
inline constexpr int32_t IDIR = 7;    // direction: 1 output, 0 input
inline constexpr int32_t ITYPE = 8;   // copy of IDIR, the word the record routines test
}  // namespace dataset_word

inline constexpr int32_t DIRECTION_OUTPUT = 1;
inline constexpr int32_t DIRECTION_INPUT = 0;

/// Length of the longest packed record; BFIN clears this many words of its buffer.
inline constexpr int32_t PACKED_WORDS = 137;

/// Kinds of record, written at the head of every record.
enum class RecordKind : int32_t { REAL = 1, REAL2 = 2, INT = 3, INT2 = 4, CHAR = 5 };

/// A message a record routine or a reader wants written, held back while a dump is read
/// so that nothing closes the dump files under the reader.
struct PendingMessage {
  int32_t severity = 1;
  int32_t width = 3;
  std::string text;
  std::string comp_type;
  int32_t comp_num = 0;
};

/// What the record routines reach through their caller: the run-control block and the
/// component array, whose current index names the component in messages. With `held`
/// set, messages are queued there instead of being written.
struct RecordContext {
  const GLB_T& GLB;
  const CPT_T& CPT;
  std::vector<PendingMessage>* held = nullptr;

  /// Writes (or queues) a message about the current component.
  void message(int32_t severity, int32_t width, std::string_view text) const;
};

/// Writes out (through WRITE_MESSAGE) the messages held in `messages`, in order.
void write_held_messages(const GLB_T& glb, const std::vector<PendingMessage>& messages);

/// Sets the descriptor up; status 0, or 1 (descriptor unchanged) for a blank name, a unit
/// that is not positive or a direction other than 0 and 1.
void DATASET_INIT(DATASET_T& ds, std::string_view name, int32_t unit, int32_t caller_word, int32_t direction,
                  int32_t& status);

// Writers. Each writes one record of max(n, 0) items (BFOUT2, BFOUT_INT2: max(n, 0) x
// max(m, 0), first index fastest) from the start of the caller's array; the array holds
// at least that many. A data set set up for input gets the type-error message and the
// record is written all the same. Each returns true when the record reached the file.
bool BFOUT(const RecordContext& cx, const double* values, int32_t n, DATASET_T& ds, std::string_view label);
bool BFOUT2(const RecordContext& cx, const double* values, int32_t n, int32_t m, DATASET_T& ds,
            std::string_view label);
bool BFOUT_INT(const RecordContext& cx, const int32_t* values, int32_t n, DATASET_T& ds, std::string_view label);
/// The two-dimensional integer record (checks and message of BFOUT2).
bool BFOUT_INT2(const RecordContext& cx, const int32_t* values, int32_t n, int32_t m, DATASET_T& ds,
                std::string_view label);
/// The first n characters of text (blank-padded when text is shorter).
bool BFOUTC(const RecordContext& cx, std::string_view text, int32_t n, DATASET_T& ds, std::string_view label);

// Readers. Each consumes one record and transfers min(max(n, 0), target size) items
// into the start of its target. A record of another kind, a damaged record or one
// holding fewer items than requested counts as the end of the file: IEOF is set and
// nothing is transferred. Each returns the number of items the record held, or -1 at
// the end of the file.

/// Clears the first PACKED_WORDS words of buffer (as many as it has) whatever n is.
int64_t BFIN(const RecordContext& cx, std::span<double> buffer, int32_t n, DATASET_T& ds, std::string_view label);
/// Two-dimensional real record of n x m items; clears nothing.
int64_t BFIN2(const RecordContext& cx, std::span<double> values, int32_t n, int32_t m, DATASET_T& ds,
              std::string_view label);
/// Integer record; clears nothing.
int64_t BFINI(const RecordContext& cx, std::span<int32_t> values, int32_t n, DATASET_T& ds, std::string_view label);
/// Two-dimensional integer record; clears nothing.
int64_t BFINI2(const RecordContext& cx, std::span<int32_t> values, int32_t n, int32_t m, DATASET_T& ds,
               std::string_view label);
/// Character record of n characters into text (at most text.size()); false (and IEOF
/// set) when the read failed.
bool BFINC(const RecordContext& cx, std::span<char> text, int32_t n, DATASET_T& ds);

/// One field taken across consecutive cell or face records: element i of the section is
/// field(records(i)). Every element of the section (records 1 to min(n, size)) is
/// cleared, then the record's values arrive.
template <class Rec, class Field>
int64_t BFIN_SECTION(const RecordContext& cx, Fvec<Rec>& records, Field field, int32_t n, DATASET_T& ds,
                     std::string_view label);

namespace detail {
/// The reader step shared by BFIN and BFIN_SECTION: checks, then one record into values.
int64_t read_reals(const RecordContext& cx, std::span<double> values, int64_t n, DATASET_T& ds);
}  // namespace detail

template <class Rec, class Field>
int64_t BFIN_SECTION(const RecordContext& cx, Fvec<Rec>& records, Field field, int32_t n, DATASET_T& ds,
                     std::string_view /*label*/) {
  const int32_t count = std::max(0, std::min(n, records.size()));
  for (int32_t i = 1; i <= count; ++i) field(records(i)) = 0.0;
  std::vector<double> values(static_cast<std::size_t>(count));
  const int64_t got = detail::read_reals(cx, values, count, ds);
  if (got >= 0)
    for (int32_t i = 1; i <= count; ++i) field(records(i)) = values[static_cast<std::size_t>(i - 1)];
  return got;
}

}  // namespace vtd::dump
