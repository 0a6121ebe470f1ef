// What the component initialisers share while the network is given its initial state,
// and the two narrow interfaces through which they reach routines built elsewhere: the
// cell property evaluation and the initialisers of the boundary, tee, separator and
// valve components.
#pragma once

#include <cstdint>
#include <string_view>

#include "components/end_geometry.h"
#include "cpt.h"
#include "gen.h"
#include "glb.h"
#include "instance.h"
#include "tab.h"

namespace vtd::components {

/// The fluid property evaluation of cells. Both routines report failures (code 104 and its
/// detail text) through RUNTIME_STATUS.
class CellProperties {
 public:
  virtual ~CellProperties() = default;
  /// Densities, internal energies, the equilibrium liquid mass fraction and the property
  /// derivatives of cells first..last at time level `level` (1 old, 2 new); icur, type_name
  /// and number name the component in messages.
  virtual void PROPS_CELLS(int32_t first, int32_t last, GLB_T& glb, TAB_T& tab, Fvec<CPTCELL_T>& cells,
                           int32_t level, int32_t icur, std::string_view type_name, int32_t number) = 0;
  /// Thermal and transport properties (conductivities, heat capacities, viscosities,
  /// surface tension) of each cell first..last of the current component in turn, at time
  /// level `level`: the single-cell routine applied cell by cell.
  virtual void PROPS_CELL_EACH(int32_t first, int32_t last, int32_t level, GLB_T& glb, TAB_T& tab,
                               CPT_T& cpt) = 0;
};

struct InitContext;

/// The initialisers of the component types other than PIPE. Each works on the current
/// component of CPT and reads the pass from the context; the pipe-like ones receive the
/// component's column of GEN.IOU (left, right and side end) and write their junction
/// numbers into it.
class ComponentInitialisers {
 public:
  virtual ~ComponentInitialisers() = default;
  virtual void IFILL(InitContext& cx) = 0;
  virtual void IBRK(InitContext& cx) = 0;
  virtual void INIT_TEE(InitContext& cx, Fspan<int32_t> ioucol) = 0;
  virtual void INIT_SEPAR(InitContext& cx, Fspan<int32_t> ioucol) = 0;
  virtual void IVLVE(InitContext& cx, Fspan<int32_t> ioucol) = 0;
};

/// The state the component initialisation driver shares with the initialisers for the
/// duration of one run of ICOMP: the instance blocks, the input-done flag as the set-up
/// pass found it, the pass and position in GEN.ORDER, and the host's flash address.
struct InitContext {
  int32_t& NJUNROW;
  CURCOMP_T& CURCOMP;
  GLB_T& GLB;
  GEN_T& GEN;
  TAB_T& TAB;
  CPT_T& CPT;
  CellProperties& PROPS;
  ComponentInitialisers& INITIALISERS;
  bool INPUT_DONE_AT_SETUP = false;
  Pass PASS = Pass::FIRST;          ///< the pass of ICOMP
  int32_t POSITION = 0;             ///< current position in GEN.ORDER
  intptr_t HOST_FLASH_ADDRESS = 0;  ///< 0: the engine evaluates the properties itself
  int32_t PHASE_CHANGE = 0;         ///< the host's phase-change option

  /// The current component of CPT.
  CPTEL_T& current() noexcept { return CPT.CPTEL(CPT.CURRENT); }
  [[nodiscard]] bool three_phase() const noexcept { return GLB.THREE_PHASE != 0; }
};

/// Exact comparison of a component's five-character type name ("PIPE ", "TEE  ", ...).
[[nodiscard]] inline bool is_type(const CPTEL_T& comp, std::string_view type) noexcept {
  return comp.CTYPE.view() == type;
}

}  // namespace vtd::components
