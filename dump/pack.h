// The packed records of a crash dump: the component's identification (CMFTAB), the
// scalar image of its record (CMVTAB) and the state of a FILL's or BREAK's single cell
// and its two faces (BOUNDARY_STATE).
//
// Each is one table of (word, field, rule), read in one direction to fill a packing
// buffer before a dump and in the other to put the words back on a restart. Integer
// fields travel as their exact real values and come back truncated toward zero. Words
// no table lists are reserved: nothing writes or reads them.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "cpt.h"
#include "dump/records.h"
#include "fvec.h"

namespace vtd::dump {

/// The packing work buffer, as long as the longest packed record.
using PACK_BUFFER_T = Farr<double, PACKED_WORDS>;

/// Lengths of the packed records.
inline constexpr int32_t CMFTAB_WORDS = 7;
inline constexpr int32_t CMVTAB_WORDS = 121;
inline constexpr int32_t BOUNDARY_WORDS_2P = 107;
inline constexpr int32_t BOUNDARY_WORDS_3P = 137;
inline constexpr int32_t boundary_words(bool three_phase) noexcept {
  return three_phase ? BOUNDARY_WORDS_3P : BOUNDARY_WORDS_2P;
}

/// DUMP copies fields into their words; RESTART copies words back into their fields.
enum class PackDirection { DUMP, RESTART };

/// The component record's leading integer words 1 to 32 (ITABOP .. IOPT32).
inline constexpr int32_t INTEGER_WORDS = 32;
int32_t& integer_word(CPTEL_T& comp, int32_t w) noexcept;
/// Real words 1 to 30 are CREAL, 31 to 38 the first eight words of CFLUX.
inline constexpr int32_t REAL_WORDS = 38;
double& real_word(CPTEL_T& comp, int32_t w) noexcept;

// Each returns false when, restoring, a word bound for an integer field was not a number
// within the INTEGER(4) range (the field then takes 0); true otherwise.
bool PACK_CMFTAB(CPTEL_T& comp, PACK_BUFFER_T& buffer, PackDirection direction) noexcept;
/// three_phase: the water record's eight words travel in words 112 to 119.
bool PACK_CMVTAB(CPTEL_T& comp, PACK_BUFFER_T& buffer, PackDirection direction, bool three_phase) noexcept;
/// Cell 1 and faces 1 and 2 of a FILL or BREAK; three_phase adds words 108 to 137.
bool PACK_BOUNDARY(CPTEL_T& comp, PACK_BUFFER_T& buffer, PackDirection direction, bool three_phase) noexcept;

/// Whether a real word carries an INTEGER(4) value (truncated toward zero).
bool fits_integer(double word) noexcept;

// ---- Records of the cells and faces of a pipe-like component, and the table records --

/// What one cell-and-face record spans: one word per cell or per face, or per cell an
/// array of NL wall layers, NW wall nodes, or per face a pair.
enum class Extent { CELLS, FACES, LAYERS, NODES, FACE_PAIRS };
/// Integer records that are not a cell field: the component's friction flags, and the
/// IBITS buffer handed to the hooks.
enum class Special { NONE, NFF, IBITS };

/// One of the 46 cell and face records. Real records name a cell field (word k of the
/// cell's array for a two-dimensional record) or a face field; `also` is a second cell
/// field the reader puts the record into; `layix` marks the integer cell record of
/// wall-node numbers.
struct PipeRecord {
  std::string_view label;
  Extent extent;
  bool water = false;  // three-phase runs only
  double& (*cell)(CPTCELL_T&, int32_t) = nullptr;
  double& (*face)(CPTFACE_T&, int32_t) = nullptr;
  double& (*also)(CPTCELL_T&, int32_t) = nullptr;
  int32_t& (*layix)(CPTCELL_T&, int32_t) = nullptr;
  Special special = Special::NONE;
};

/// The cell and face records in file order.
std::span<const PipeRecord> pipe_records() noexcept;

/// Wall layers of a component with nw wall nodes: nw - 1 from two nodes on, else nw.
inline constexpr int32_t wall_layers(int32_t nw) noexcept { return nw >= 2 ? nw - 1 : nw; }
/// Words per cell or face of a record of this extent.
inline constexpr int32_t extent_rows(Extent e, int32_t nw) noexcept {
  switch (e) {
    case Extent::LAYERS: return wall_layers(nw);
    case Extent::NODES: return nw;
    case Extent::FACE_PAIRS: return 2;
    default: return 1;
  }
}
inline constexpr bool per_face(Extent e) noexcept { return e == Extent::FACES || e == Extent::FACE_PAIRS; }

/// A table record: its label, its table area and when it is present. For a valve table
/// `option` is the integer word holding its row count; for a BREAK table the least
/// table option that carries it; for a FILL table 1 when only fill types divisible by 3
/// carry it.
struct TableRecord {
  std::string_view label;
  XY_TABLE& (*table)(CPTEL_T&);
  int32_t option;
  bool water = false;  // a table of the water record: three-phase runs only
};
std::span<const TableRecord> valve_tables() noexcept;
std::span<const TableRecord> break_tables() noexcept;
std::span<const TableRecord> fill_tables() noexcept;

/// Words of a table record of `rows` rows: 0 when rows is 0 or negative.
inline constexpr int32_t table_words(int32_t rows) noexcept { return rows > 0 ? 2 * rows : 0; }
/// Whether a FILL of type iftype with `rows` rows carries any table, and the full set.
inline bool fill_has_tables(int32_t iftype, int32_t rows) noexcept {
  const int32_t t = iftype < 0 ? -iftype : iftype;
  return t > 3 && rows >= 1;
}
inline bool fill_has_full_set(int32_t iftype) noexcept { return (iftype < 0 ? -iftype : iftype) % 3 == 0; }

}  // namespace vtd::dump
