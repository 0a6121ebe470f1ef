// The working context of one CDSINP call, shared by the builder steps and the per-type
// builders (pipe, tee and separator, valve and swage, inlets and outlets), and the
// builders themselves. Internal to the coupling subsystem and its tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "coupling/model_settings.h"
#include "coupling/network_builder.h"
#include "ppl.h"
#include "coupling/property_setup.h"
#include "instance.h"

namespace vtd::coupling {

/// Flow-area factor (pi / 4) and the engine's pi of the cell volumes, as decimal literals.
inline constexpr double AREA_FACTOR = 0.78539816339745;
inline constexpr double PI_ENGINE = 3.1415926535898;
/// The host's value of a water velocity that is not set, and the tolerance it is met with.
inline constexpr double HOST_NO_VALUE = -32767.0;
inline constexpr double HOST_NO_VALUE_TOL = 0.1;
/// Length given to cell 1 of a tee or separator when the host gives its body no length [m].
inline constexpr double TEE_DEFAULT_LENGTH = 20.0;

struct BuildContext {
  BuildContext(HOST_OPTIONS_T& opts_, GLB_T& glb_, GEN_T& gen_, TAB_T& tab_, CPT_T& cpt_, void* array_,
               PropertySetup& props_, const BuildHooks& hooks_)
      : opts(opts_), glb(glb_), gen(gen_), tab(tab_), cpt(cpt_), array(array_), props(props_), hooks(hooks_) {}

  HOST_OPTIONS_T& opts;
  GLB_T& glb;
  GEN_T& gen;
  TAB_T& tab;
  CPT_T& cpt;
  void* array;                   ///< first element of the host pipeline array
  PropertySetup& props;
  const BuildHooks& hooks;

  intptr_t HOST_LOG_ADDRESS = 0;
  intptr_t HOST_FLASH_ADDRESS = 0;
  std::string TABNAME;           ///< 60 characters
  int32_t status = 0;            ///< status word: failures the end of the build reports (63)
  MODEL_SETTINGS* settings = nullptr;  ///< the run settings (first unit operation)

  int32_t m = 0;                 ///< unit operations
  int32_t k = 0;                 ///< current unit operation
  int32_t n = 0;                 ///< component counter
  int32_t junctions = 0;         ///< junction counter
  int32_t row = 1;               ///< next row of GEN.JUN
  Fvec<int32_t> PPLncells;       ///< host cell count of each unit operation
  int32_t element_limit = 0;     ///< longest walk over host elements
  bool stop = false;             ///< an error ended the build

  /// Component n, or null when n is outside the allocated records.
  CPTEL_T* component(int32_t number) noexcept {
    return number >= 1 && number <= cpt.CPTEL.size() ? &cpt.CPTEL(number) : nullptr;
  }
  /// Pipeline array element k (1-based).
  void* element(int32_t unit) const noexcept {
    return static_cast<char*>(array) + static_cast<std::ptrdiff_t>(unit - 1) * PPL_ELEMENT_BYTES;
  }
  /// The cell arrays of a component; the hook can make it fail ("boundary cells", "pipe
  /// cells", "tee cells").
  int32_t cell_alloc(int32_t cells, CPTEL_T& c, std::string_view who) const noexcept;
  bool fails(std::string_view what) const noexcept { return hooks.fail_allocation == what; }
};

/// Stores code (when none is stored), writes the message naming component `comp` and, when
/// given, the unit operation `unit` by its name, and ends the build. Severity 1 is fatal, 2
/// a warning.
void fail(BuildContext& cx, int32_t code, int32_t severity, std::string_view text, int32_t width, int32_t comp,
          std::string_view unit = {});

// ---- the per-type builders; each returns its status (0 success) ----
int32_t CDSPIP1(BuildContext& cx, intptr_t uoh, int32_t n, int32_t count);
int32_t CDSTEE(BuildContext& cx, intptr_t uoh, int32_t n, int32_t count);
int32_t CDSSEP1(BuildContext& cx, intptr_t uoh, int32_t n, int32_t count);
/// n receives the number of the component on the valve's left.
int32_t VALVE_BUILD(BuildContext& cx, intptr_t uoh, int32_t& n);
int32_t SWAGE_BUILD(BuildContext& cx, intptr_t uoh, int32_t n);
/// Each adds one component: n is increased by 1 and component n built from the boundary
/// record of element.
int32_t INLET_BUILD(BuildContext& cx, intptr_t element, int32_t& n);
int32_t INLET_BUILD_VELOCITY(BuildContext& cx, intptr_t element, int32_t& n);
int32_t OUTLET_BUILD(BuildContext& cx, intptr_t element, int32_t& n);

/// The compositions of a cell from a host fluid: overall, gas and oil mole fractions,
/// their mass fractions, the work column, and in three-phase runs the water pair. Returns
/// the status of the first allocation that failed (the fill then ends).
int32_t CELL_COMPOSITION_FILL(BuildContext& cx, CPTCELL_T& cell, intptr_t* fluid);

/// Mass fractions of one phase from its mole fractions x (column 2 of `mole`) and the molar
/// masses: x M / sum(x M) where x > 0, else 0; all 0 when the sum is not positive and finite.
void mass_fractions(const Fmat<double>& mole, const Fvec<double>& molar_masses, Fmat<double>& mass) noexcept;

/// The ordering walk: components of the network in solution order into GEN.ORDER.
void ORDER_NETWORK(BuildContext& cx);
/// Step 9 of the builder: handler library loaded and set up, or its error reset.
void HANDLER_SETUP(BuildContext& cx);
/// Property tables read (table runs).
void PROPERTY_TABLES(BuildContext& cx);

}  // namespace vtd::coupling
