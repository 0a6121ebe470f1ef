// The keyword catalogue and the numbering that follows from it.
//
// The keyword format is driven by a fixed dictionary of 895 entries: entities (named
// groups of other entries; single or repeatable "list" entities) and attributes (named
// lists of INTEGER, REAL or STRING values). The catalogue below is the only place that
// data is written down; everything else is computed from it:
//
//   - schema position: entry 1 starts at word 1; an attribute node takes 5 words, an
//     entity node 2 + (number of children) words, laid out in entry order without gaps;
//   - slot: entry 1 starts at word 1 of the slot table; entry e reserves 2 x M(e) words,
//     M(e) being the most occurrences the format allows for it.
//
// Callers address what the reader filed by slot number, so these numbers are part of the
// file interface: slots.h names the ones other subsystems use.
#pragma once

#include <cstdint>
#include <string_view>

namespace vtd::keyword {

/// Node kinds as held in word 1 of a schema node (0 is the end marker of an attribute).
enum class Kind : int32_t { END = 0, INTEGER = 1, REAL = 2, STRING = 3, SINGLE = 4, LIST = 5 };

[[nodiscard]] constexpr bool is_attribute(Kind k) noexcept {
  return k == Kind::INTEGER || k == Kind::REAL || k == Kind::STRING;
}
[[nodiscard]] constexpr bool is_entity(Kind k) noexcept { return k == Kind::SINGLE || k == Kind::LIST; }

struct CatalogueRow {
  std::string_view name;  ///< upper case, as it appears in a file
  Kind kind;
  int32_t count;          ///< attribute: exact number of values, -1 any number; entity: 0
  int32_t occurrences;    ///< M: the most occurrences reserved in the slot table
  int32_t first_child;    ///< entity: offset of its children in CATALOGUE_CHILDREN
  int32_t n_children;     ///< entity: number of children (0 for an attribute)
};

inline constexpr int32_t ENTRY_COUNT = 895;

#include "keyword/catalogue.inc"

/// Words of one attribute node: kind, count, reserved (-1), current slot, end marker (0).
inline constexpr int32_t ATTRIBUTE_NODE_WORDS = 5;

struct Layout {
  int32_t pos[ENTRY_COUNT + 1]{};   ///< 1-based schema position of each entry's node
  int32_t slot[ENTRY_COUNT + 1]{};  ///< first word of each entry's slot range
  int32_t schema_words = 0;         ///< words used by all nodes
  int32_t slot_words = 0;           ///< words reserved by all entries
};

[[nodiscard]] consteval Layout compute_layout() {
  Layout l;
  int32_t p = 1;
  int32_t s = 1;
  for (int32_t e = 1; e <= ENTRY_COUNT; ++e) {
    const CatalogueRow& row = CATALOGUE[e - 1];
    l.pos[e] = p;
    l.slot[e] = s;
    p += is_attribute(row.kind) ? ATTRIBUTE_NODE_WORDS : 2 + row.n_children;
    s += 2 * row.occurrences;
  }
  l.schema_words = p - 1;
  l.slot_words = s - 1;
  return l;
}

inline constexpr Layout LAYOUT = compute_layout();

/// Size of the schema and of the slot table (one spare word after the last pair).
inline constexpr int32_t SCHEMA_WORDS = 5161;
inline constexpr int32_t SLOT_TABLE_WORDS = 35745;
static_assert(LAYOUT.schema_words == SCHEMA_WORDS, "catalogue does not fill the schema exactly");
static_assert(LAYOUT.slot_words == SLOT_TABLE_WORDS - 1, "catalogue does not fill the slot table");

[[nodiscard]] constexpr const CatalogueRow& row_of(int32_t entry) { return CATALOGUE[entry - 1]; }
[[nodiscard]] constexpr int32_t schema_pos_of(int32_t entry) { return LAYOUT.pos[entry]; }
[[nodiscard]] constexpr int32_t slot_of(int32_t entry) { return LAYOUT.slot[entry]; }

/// Entry whose node starts at each schema position, 0 where no node starts.
struct PositionIndex {
  int16_t entry[SCHEMA_WORDS + 1]{};
};
[[nodiscard]] consteval PositionIndex compute_position_index() {
  PositionIndex ix;
  for (int32_t e = 1; e <= ENTRY_COUNT; ++e) ix.entry[LAYOUT.pos[e]] = static_cast<int16_t>(e);
  return ix;
}
inline constexpr PositionIndex POSITION_INDEX = compute_position_index();

/// The entry whose node starts at schema position pos; 0 when none does.
[[nodiscard]] constexpr int32_t entry_at(int32_t pos) {
  return pos >= 1 && pos <= SCHEMA_WORDS ? POSITION_INDEX.entry[pos] : 0;
}

/// Whether child is among parent's children (compile-time checks of named entries).
[[nodiscard]] constexpr bool is_child_of(int32_t parent, int32_t child) {
  const CatalogueRow& p = row_of(parent);
  for (int32_t i = 0; i < p.n_children; ++i)
    if (CATALOGUE_CHILDREN[p.first_child + i] == child) return true;
  return false;
}

}  // namespace vtd::keyword
