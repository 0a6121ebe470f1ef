// The keyword dictionary as the reader and the fetches use it at run time.
//
// EKM_DICTIONARY lays the catalogue out into a schema of nodes (the grammar the reader
// walks) and clears the slot table (where the reader records, per attribute occurrence,
// where its values went). The reader moves the current slot of list attributes forward
// as it reads, so every read starts from a fresh EKM_DICTIONARY.
#pragma once

#include <cstdint>

#include "fstring.h"
#include "fvec.h"
#include "keyword/catalogue.h"

namespace vtd::keyword {

/// Word offsets within a schema node (0-based from the node's position).
namespace node {
inline constexpr int32_t KIND = 0;          // Kind
inline constexpr int32_t COUNT = 1;         // attribute: value count (-1 any); entity: children
inline constexpr int32_t RESERVED = 2;      // attribute: always -1, never read
inline constexpr int32_t CURRENT_SLOT = 3;  // attribute: slot pair of the next occurrence
inline constexpr int32_t END_MARK = 4;      // attribute: 0, "return to the enclosing entity"
inline constexpr int32_t FIRST_CHILD = 2;   // entity: children's entry numbers from here
}  // namespace node

/// Process-wide dictionary, shared by all engine instances.
struct Dictionary {
  Farr<FString<40>, ENTRY_COUNT> EKM_NAME;
  Farr<int32_t, ENTRY_COUNT> EKM_SCHEMA_POS;
  Farr<int32_t, ENTRY_COUNT> EKM_SLOT;
  Farr<int32_t, SCHEMA_WORDS> EKM_SCHEMA;
  Farr<int32_t, SLOT_TABLE_WORDS> EKM_SLOT_TABLE;
};

/// The process's dictionary.
Dictionary& dictionary() noexcept;

/// Builds names, positions, slots and schema nodes from the catalogue and sets every
/// word of the slot table to zero. Leaves the value stores and their counters alone.
void EKM_DICTIONARY() noexcept;

}  // namespace vtd::keyword
