// The cell property evaluation of a host call: the property tables or the handler library.
#pragma once

#include "components/init_context.h"
#include "properties/props_cells.h"

namespace vtd::interface {

/// Cell properties from the property tables or the handler library.
class EngineCellProperties final : public components::CellProperties {
 public:
  void PROPS_CELLS(int32_t first, int32_t last, GLB_T& glb, TAB_T& tab, Fvec<CPTCELL_T>& cells, int32_t level,
                   int32_t icur, std::string_view type_name, int32_t number) override {
    properties::PROPS_CELLS(first, last, glb, tab, cells, level, icur, type_name, number);
  }
  void PROPS_CELL_EACH(int32_t first, int32_t last, int32_t level, GLB_T& glb, TAB_T& tab, CPT_T& cpt) override {
    properties::PROPS_CELL_EACH(first, last, level, glb, tab, cpt);
  }
};

}  // namespace vtd::interface
