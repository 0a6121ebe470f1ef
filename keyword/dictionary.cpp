/*
 * Fills the shared dictionary from the catalogue. For each entry it copies the entry's name,
 * schema position and first slot, then writes the entry's schema node at that position. Last, it
 * clears the slot table.
 */
#include "keyword/dictionary.h"

#include <algorithm>

namespace vtd::keyword {

void EKM_DICTIONARY() noexcept {
  Dictionary& d = dictionary();
  for (int32_t e = 1; e <= ENTRY_COUNT; ++e) {
    const CatalogueRow& row = row_of(e);
    const int32_t p = schema_pos_of(e);
    d.EKM_NAME(e).assign(row.name);
    d.EKM_SCHEMA_POS(e) = p;
    d.EKM_SLOT(e) = slot_of(e);
    d.EKM_SCHEMA(p + node::KIND) = static_cast<int32_t>(row.kind);
    if (is_attribute(row.kind)) {
      d.EKM_SCHEMA(p + node::COUNT) = row.count;
      d.EKM_SCHEMA(p + node::RESERVED) = -1;
      d.EKM_SCHEMA(p + node::CURRENT_SLOT) = slot_of(e);
      d.EKM_SCHEMA(p + node::END_MARK) = static_cast<int32_t>(Kind::END);
    } else {
      d.EKM_SCHEMA(p + node::COUNT) = row.n_children;
      for (int32_t i = 0; i < row.n_children; ++i)
        d.EKM_SCHEMA(p + node::FIRST_CHILD + i) = CATALOGUE_CHILDREN[row.first_child + i];
    }
  }
  // Zeroing also resets the occurrence count that the reader keeps in each entity's first slot
  // word; the reader refuses to raise a list's count past its reserved occurrences.
  std::fill(d.EKM_SLOT_TABLE.begin(), d.EKM_SLOT_TABLE.end(), 0);
}

}  // namespace vtd::keyword
