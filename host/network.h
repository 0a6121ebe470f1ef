// The stand-in host's in-memory network: unit operations with their chains of face and
// cell elements, fluids, geometry, insulation, boundary records and settings objects.
//
// The engine reads some of these objects at fixed byte offsets (host/ppl.h), so those
// objects are plain records whose layout is pinned below. Every object lives in a
// deque of the network and keeps its address for the network's lifetime; a Network is
// neither copied nor moved.
//
// Handles. A fluid, geometry or insulation handle is the address of a word that holds
// the address of the object: a chain element keeps those words at +32, +104 and +168.
// A boundary record holds at +0 the address of its fluid, and a Fluid's first word is its
// own address, so that value is a fluid handle as well.
//
// Chains. A pipe's main chain alternates face and cell elements (face 1, cell 1, ...,
// face n+1); a valve and a swage have one cell (three elements); a tee or separator has a
// main chain face, cell, face and a side chain of one face element. The first-element
// flag marks the first element of the main chain (the unit operation's left end); the
// last-element flag marks the last element of each chain.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "settings_object.h"
#include "ppl.h"
#include "msglog.h"

namespace host {

using Settings = vtd::coupling::MODEL_SETTINGS;

struct Network;
struct Unit;
struct ChainElement;

enum class UnitType { Pipe, Valve, Swage, TJunction, Separator };
/// "Pipe", "Valve", "Swage", "TJunction", "Separator".
const char* type_name(UnitType type) noexcept;

/// The three ends a unit operation can be connected at.
enum class EndKind { Left, Right, Side };
const char* end_name(EndKind end) noexcept;

inline constexpr int MAIN_CHAIN = 0;
inline constexpr int SIDE_CHAIN = 1;

/// State of one phase at a place (phase 1 gas, 2 oil, 3 water), SI units.
struct PhaseState {
  double pressure = 0.0;          ///< [Pa]
  double temperature = 0.0;       ///< [K]
  double density = 0.0;           ///< [kg/m3]
  double holdup = 0.0;            ///< volume fraction [-]
  double velocity = 0.0;          ///< [m/s], positive along the chain
  double mass_flux = 0.0;         ///< [kg/(m2 s)], signed along the chain
  double dfdp = 0.0;              ///< mass-flow derivative by pressure, written by the engine
  double eq_mass_fraction = 0.0;  ///< equilibrium mass fraction, written by the engine
};

/// The quantities of a phase the engine sets in a fluid, one bit each in Fluid::Marks.
enum class PhaseQuantity : uint8_t { pressure, temperature, density, holdup, velocity, dfdp, eq_mass_fraction };

/// The composition lists of a fluid, one bit each in Fluid::Marks: the overall mole and
/// mass fractions, then each phase's mole fractions, then each phase's mass fractions.
inline constexpr int STREAM_MOLE_LIST = 0;
inline constexpr int STREAM_MASS_LIST = 1;
constexpr int phase_mole_list(int phase_index) noexcept { return 2 + phase_index; }
constexpr int phase_mass_list(int phase_index) noexcept { return 5 + phase_index; }

/// A fluid description.
struct Fluid {
  Fluid() = default;
  Fluid(const Fluid&) = delete;
  Fluid& operator=(const Fluid&) = delete;

  Fluid* self = this;  ///< first word: the fluid's own address (see the handles above)
  PhaseState phase[3];
  int32_t flow_regime = 0;
  double fill_mass_flow_rate = 0.0;  ///< inlet boundaries [kg/s]
  std::vector<double> stream_concs;       ///< overall mole fractions, k = 1..nc
  std::vector<double> stream_mass_concs;  ///< overall mass fractions
  std::vector<double> concs[3];           ///< phase mole fractions
  std::vector<double> mass_concs[3];      ///< phase mass fractions
  int64_t writes = 0;                     ///< set calls since the counter was cleared

  /// Which values the engine set in this fluid since the counter was cleared (the marks
  /// start afresh at the first set call after it); a value not set is the host's own (its
  /// initial state, or nothing the engine computed).
  struct Marks {
    uint8_t phase[3] = {};  ///< bit PhaseQuantity of each phase
    bool flow_regime = false;
    uint8_t lists = 0;      ///< bit of each composition list
  };
  Marks set;

  /// Counts a set call, starting the marks afresh at the first one since the counter was cleared.
  void note_write() noexcept {
    if (writes == 0) set = Marks{};
    ++writes;
  }
  void mark(PhaseQuantity q, int phase_index) noexcept {
    note_write();
    set.phase[phase_index] = static_cast<uint8_t>(set.phase[phase_index] | (1u << static_cast<unsigned>(q)));
  }
  void mark_list(int list) noexcept {
    note_write();
    set.lists = static_cast<uint8_t>(set.lists | (1u << static_cast<unsigned>(list)));
  }
  /// Whether the engine set the value since the counter was cleared.
  [[nodiscard]] bool was_set(PhaseQuantity q, int phase_index) const noexcept {
    return writes > 0 && ((set.phase[phase_index] >> static_cast<unsigned>(q)) & 1u) != 0;
  }
  [[nodiscard]] bool regime_was_set() const noexcept { return writes > 0 && set.flow_regime; }
  [[nodiscard]] bool list_was_set(int list) const noexcept {
    return writes > 0 && ((set.lists >> static_cast<unsigned>(list)) & 1u) != 0;
  }
};
static_assert(offsetof(Fluid, self) == 0);

struct Geometry {
  double diameter = 0.0;     ///< inner diameter [m]
  double roughness = 0.0;    ///< wall roughness [m]
  double sine = 0.0;         ///< sine of the inclination [-]
  double length = 0.0;       ///< cell length; a face element's is the length of its control volume [m]
  int64_t writes = 0;        ///< set calls since the counter was cleared
};

struct InsulationLayer {
  double thickness = 0.0;       ///< [m]
  double density = 0.0;         ///< [kg/m3]
  double conductivity = 0.0;    ///< [W/(m K)]
  double heat_capacity = 0.0;   ///< [J/(kg K)]
  double t_internal = 0.0;      ///< inner surface temperature [K]
  double t_external = 0.0;      ///< outer surface temperature [K]
};

/// The insulation layers of one element. The elements of a unit start with the same
/// layers, so they share one list instead of holding a copy each (a pipe of 100,000 cells
/// with 14 layers would otherwise hold 200,000 copies); an element whose layers are
/// changed gets its own copy first.
class Insulation {
 public:
  [[nodiscard]] const std::vector<InsulationLayer>& layers() const noexcept;
  /// The element's own layers, to change: a shared list is copied on the first change.
  [[nodiscard]] std::vector<InsulationLayer>& own_layers();
  /// Starts the element on a list it may share with others (null: no layers).
  void share(std::shared_ptr<std::vector<InsulationLayer>> layers) noexcept { layers_ = std::move(layers); }
  /// True when another element holds the same list.
  [[nodiscard]] bool shared() const noexcept { return layers_ != nullptr && layers_.use_count() > 1; }

  int64_t writes = 0;

  /// Counts a set call; the first since the counter was cleared forgets which
  /// temperatures the engine set before (as Fluid::note_write does for a fluid).
  void note_write() noexcept {
    if (writes == 0) temperatures_set_.clear();
    ++writes;
  }
  /// Marks the inner (or outer) temperature of layer index k (from 0) as set by the engine.
  void mark_temperature(std::size_t k, bool outer);
  /// Whether the engine set that temperature since the counter was cleared.
  [[nodiscard]] bool temperature_was_set(std::size_t k, bool outer) const noexcept {
    return writes > 0 && k < temperatures_set_.size() && ((temperatures_set_[k] >> (outer ? 1u : 0u)) & 1u) != 0;
  }

 private:
  std::shared_ptr<std::vector<InsulationLayer>> layers_;
  std::vector<uint8_t> temperatures_set_;  ///< per layer: bit 0 inner, bit 1 outer
};

/// Upper limit of insulation layers that the host accepts on one element.
inline constexpr int32_t MAX_LAYERS = 100;
/// Upper limit of chemical components that a fluid may be sized for.
inline constexpr int32_t MAX_CHEMICAL_COMPONENTS = 1000;

/// A boundary record: what the engine reads at +0, +16, +20 and +24.
struct BoundaryRecord {
  Fluid* fluid = nullptr;            ///< +0 the boundary fluid
  ChainElement* element = nullptr;   ///< +8 the element carrying the record
  int32_t inlet = 1;                 ///< +16 0 = inlet
  int32_t outlet = 1;                ///< +20 0 = outlet
  intptr_t model_ref = 0;            ///< +24 reference of the boundary's settings object
};
static_assert(offsetof(BoundaryRecord, fluid) == BND_FLUID);
static_assert(offsetof(BoundaryRecord, inlet) == BND_INLET);
static_assert(offsetof(BoundaryRecord, outlet) == BND_OUTLET);
static_assert(offsetof(BoundaryRecord, model_ref) == BND_MODEL_REF);

/// One element of a unit operation's chain.
struct ChainElement {
  Unit* unit = nullptr;                 ///< +0
  ChainElement* left = nullptr;         ///< +8 previous element of the chain
  ChainElement* right = nullptr;        ///< +16 next element of the chain
  int32_t chain = MAIN_CHAIN;           ///< +24
  int32_t position = 0;                 ///< +28 1-based position in its chain
  Fluid* fluid = nullptr;               ///< +32 fluid handle word
  unsigned char pad40_[56]{};
  BoundaryRecord* boundary = nullptr;   ///< +96
  Geometry* geometry = nullptr;         ///< +104 geometry handle word
  unsigned char pad112_[56]{};
  Insulation* insulation = nullptr;     ///< +168 insulation handle word
  double external_temperature = 0.0;    ///< +176 [K]
  double external_htc = 0.0;            ///< +184 outside heat-transfer coefficient [W/(m2 K)]
  unsigned char pad192_[24]{};
  int32_t last_flag = 0;                ///< +216 bit 0
  int32_t first_flag = 0;               ///< +220 bit 0
  unsigned char pad224_[16]{};
  intptr_t model_ref = 0;               ///< +240 reference of the settings object

  [[nodiscard]] bool is_cell() const noexcept { return chain == MAIN_CHAIN && position % 2 == 0; }
};
static_assert(offsetof(ChainElement, fluid) == CHM_FLUID);
static_assert(offsetof(ChainElement, boundary) == CHM_BOUNDARY);
static_assert(offsetof(ChainElement, geometry) == CHM_GEOMETRY);
static_assert(offsetof(ChainElement, insulation) == CHM_INSULATION);
static_assert(offsetof(ChainElement, last_flag) == CHM_LAST_FLAG);
static_assert(offsetof(ChainElement, first_flag) == CHM_FIRST_FLAG);
static_assert(offsetof(ChainElement, model_ref) == CHM_MODEL_REF);

/// What a settings reference designates; refsolver checks the tag before it trusts it.
struct SettingsRef {
  static constexpr uint64_t TAG = 0x5354474e52454653ull;
  uint64_t tag = TAG;
  Settings* object = nullptr;
};

/// The summary object of a unit operation (UOHRETURNUNITOP).
struct UnitSummary {
  double x_origin = 0.0;  ///< [m]
  double y_origin = 0.0;  ///< [m]
};

struct Unit {
  std::string name;
  UnitType type = UnitType::Pipe;
  int32_t ncells = 0;                       ///< the host's cell count of the unit operation
  std::vector<ChainElement*> main;          ///< main chain, left to right
  std::vector<ChainElement*> side;          ///< side chain (tees and separators)
  Settings* settings = nullptr;             ///< the unit operation's settings object
  SettingsRef* ref = nullptr;               ///< its reference
  UnitSummary summary;
  ChainElement* across[3] = {};             ///< per end: the element across its connection
  int32_t nc = 0;                           ///< chemical components passed by UOHSETCOMPONENTS

  [[nodiscard]] ChainElement* end_element(EndKind end) const noexcept;
  /// A valve or a swage: a face between the units it joins, holding no volume of its own.
  [[nodiscard]] bool valve_like() const noexcept { return type == UnitType::Valve || type == UnitType::Swage; }
  /// The unit across end `end`, or null where the end carries a boundary.
  [[nodiscard]] const Unit* neighbour(EndKind end) const noexcept;
};

/// One element of the host pipeline array: 48 bytes, one per unit operation.
struct PipelineElement {
  Network* network = nullptr;   ///< the network the array belongs to
  int64_t index = 0;            ///< zero-based unit operation
  void* callbacks[3] = {};      ///< host callback addresses of the current call
  int32_t bound = 0;            ///< 1 between PPLINITFLUID and PPLNULLIFYFLUID
  int32_t reserved = 0;
};
static_assert(sizeof(PipelineElement) == PPL_ELEMENT_BYTES);

/// Values of one element as the network is laid out.
struct ElementData {
  Geometry geometry;
  PhaseState phase[3];
  std::shared_ptr<std::vector<InsulationLayer>> layers;  ///< shared by the elements given these data
  double external_temperature = 0.0;
  double external_htc = 0.0;
};

struct Network {
  Network() = default;
  Network(const Network&) = delete;
  Network& operator=(const Network&) = delete;

  VTD_MSGLOG* log = nullptr;              ///< the host's message log, or none
  intptr_t flash = 0;                     ///< address of a flash procedure, 0 (this host has none)
  std::string id = "      ";              ///< six characters
  int32_t nphase = 2;
  std::vector<PipelineElement> pipeline;  ///< the array handed to the engine
  Settings run_settings{};                ///< values every new settings object starts from
  std::vector<int32_t> component_ids;     ///< host array behind ID_ARRAY_ADDRESS
  std::vector<double> molar_masses;       ///< host array behind MW_ARRAY_ADDRESS
  std::vector<double> composition;        ///< overall mole fractions of new fluids

  std::deque<Unit> units;
  std::deque<ChainElement> elements;
  std::deque<Fluid> fluids;
  std::deque<Geometry> geometries;
  std::deque<Insulation> insulations;
  std::deque<BoundaryRecord> boundaries;
  std::deque<Settings> settings;
  std::deque<SettingsRef> refs;

  /// Lays out the pipeline array for n unit operations (units beyond those added have
  /// no unit operation behind them).
  void make_pipeline(int64_t n);

  /// Adds a unit operation with its own settings object (a copy of run_settings).
  Unit& add_unit(std::string name, UnitType type);
  /// Appends an element to a chain of u; flags are set by finish().
  ChainElement& append(Unit& u, int chain, const ElementData& data);
  /// Joins two unit-operation ends.
  void connect(Unit& a, EndKind ea, Unit& b, EndKind eb);
  /// Puts a boundary record on an end; inlet and outlet as the words mean them (true: is).
  BoundaryRecord& add_boundary(Unit& u, EndKind end, bool inlet, bool outlet, const PhaseState (&state)[3],
                               double fill_mass_flow_rate);
  /// Sets the chain flags and cell counts and lays out the pipeline array.
  void finish();

  /// A new settings object, a copy of run_settings with no component, and its reference.
  SettingsRef& new_settings();
  /// Applies fn to every settings object of the network.
  template <class F>
  void for_each_settings(F fn) {
    for (Settings& s : settings) fn(s);
  }
  /// Sizes a fluid's compositions for the network's components and fills them from
  /// `composition`.
  void init_composition(Fluid& f) const;
  /// Clears the write counters of every fluid and insulation.
  void clear_writes();
};

/// The unit operation behind a pipeline array element, or null.
Unit* unit_of(const PipelineElement* element) noexcept;

}  // namespace host
