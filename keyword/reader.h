// The keyword file reader.
//
// A keyword file is a nest of items, each a name directly followed by "(": an entity
// holds further items, an attribute a list of values, and ")" closes either. The reader
// walks the dictionary's schema as it goes, so it accepts at every point only the
// children of the entity it is in, and files every value into the value stores, noting
// in the slot table where each attribute occurrence's values went.
//
// Records are read whole into a 400-character buffer ("$" in column 1 marks a comment
// record); tokens are separated by blanks and commas; "#" before a name reads the item
// without filing it (nor anything after it in the same entity occurrence); "*k" repeats
// the value before it so that it occurs k times; strings are written between double
// quotes on one record. After each token the rest of the record is kept in the caller's
// line variable and so cut to its length: a record holds its first token and at most one
// line length of further text.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace vtd::keyword {

/// Results of EKM_READ.
namespace read_status {
inline constexpr int32_t OK = 0;                 // the outermost ")" was read
inline constexpr int32_t INTEGER_LIST = 1;       // an INTEGER value list failed
inline constexpr int32_t REAL_LIST = 2;          // a REAL value list failed
inline constexpr int32_t STRING_LIST = 3;        // a STRING value list failed
inline constexpr int32_t ENTITY_NAME = 4;        // no entity name readable
inline constexpr int32_t NOT_A_CHILD = 5;        // a name that is not a child of the current entity
inline constexpr int32_t OUT_OF_STORAGE = 6;     // a value store or an entry's slot range is full
}  // namespace read_status

/// Modes passed in `status`: >= 0 reports errors, < 0 reads silently (storage exhaustion
/// is reported all the same); |status| = 2 reads and validates the whole file without
/// filing anything.
namespace read_mode {
inline constexpr int32_t REPORT = 0;
inline constexpr int32_t SILENT = -1;
inline constexpr int32_t VALIDATE = 2;
}  // namespace read_mode

/// Length of the reader's record buffer; longer records are cut.
inline constexpr int32_t RECORD_LENGTH = 400;

/// Reads one keyword file from the open formatted unit, starting inside the entity at
/// schema `position` (21, PIPELINE, for every file). first_line is text that precedes
/// the first record (callers pass a blank). On return `line` holds the unread rest of the
/// record where reading stopped, `position` that node, and `status` the result (see
/// read_status). Errors are reported to the message sink with host_log.
void EKM_READ(int32_t unit, std::string_view first_line, std::span<char> line, int32_t& position, int32_t& status,
              intptr_t host_log) noexcept;

/// Converts a number token the way formatted input reads it: an optional sign, digits
/// with at most one decimal point, and an optional exponent (E, e, D or d with an
/// optional sign, or a bare sign); "Inf", "Infinity" and "NaN" in any case. Trailing
/// blanks and NULs are ignored; a blank text is 0. Returns 0 on success, else non-zero
/// (and value is left alone); a finite number too large for REAL(8) is a failure.
[[nodiscard]] int32_t EKM_PARSE_NUMBER(std::string_view text, double& value) noexcept;

}  // namespace vtd::keyword
