// The results writer's shared pieces: the per-call context, the status word of a writer,
// the host objects it reads at fixed offsets, the rules every per-type writer follows
// (targets, phase order, holdups, mass fractions, temperatures, densities, compositions,
// insulation temperatures) and the per-type writers themselves.
//
// Everything here lives for one CDSDMP call: the context and every handle are locals of
// the call, so nothing of the writer survives it, whatever path it leaves by.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "coupling/results_writer.h"
#include "cpt.h"
#include "gen.h"
#include "glb.h"
#include "ppl.h"

namespace vtd::coupling::results {

// ---- host objects, read at their fixed offsets ----

template <class T>
T read_at(intptr_t object, int offset) noexcept {
  T v;
  std::memcpy(&v, reinterpret_cast<const unsigned char*>(object) + offset, sizeof v);
  return v;
}
/// Handles of a chain element's fluid, geometry and insulation: the addresses of its words.
inline intptr_t* fluid_of(intptr_t e) noexcept { return reinterpret_cast<intptr_t*>(e + CHM_FLUID); }
inline intptr_t* geometry_of(intptr_t e) noexcept { return reinterpret_cast<intptr_t*>(e + CHM_GEOMETRY); }
inline intptr_t* insulation_of(intptr_t e) noexcept { return reinterpret_cast<intptr_t*>(e + CHM_INSULATION); }
inline intptr_t* model_ref_of(intptr_t e) noexcept { return reinterpret_cast<intptr_t*>(e + CHM_MODEL_REF); }
inline bool is_first(intptr_t e) noexcept { return (read_at<int32_t>(e, CHM_FIRST_FLAG) & 1) != 0; }
inline bool is_last(intptr_t e) noexcept { return (read_at<int32_t>(e, CHM_LAST_FLAG) & 1) != 0; }
/// The element's boundary record, 0 when it has none.
inline intptr_t boundary_of(intptr_t e) noexcept { return read_at<intptr_t>(e, CHM_BOUNDARY); }
inline intptr_t* boundary_fluid(intptr_t record) noexcept {
  return reinterpret_cast<intptr_t*>(read_at<intptr_t>(record, BND_FLUID));
}
inline bool inlet_word_zero(intptr_t record) noexcept { return read_at<int32_t>(record, BND_INLET) == 0; }
inline bool outlet_word_zero(intptr_t record) noexcept { return read_at<int32_t>(record, BND_OUTLET) == 0; }
inline intptr_t* boundary_model_ref(intptr_t record) noexcept {
  return reinterpret_cast<intptr_t*>(record + BND_MODEL_REF);
}

/// Resolves a settings reference and reads the component associated with the object.
/// Returns the resolver's status; n is read only when the reference resolved.
int32_t component_of(intptr_t* reference, int32_t& n) noexcept;

// ---- status ----

/// The status word of one writer. Every host call's result is stored over the previous one
/// (navigation and look-ups included, whose non-zero results are routine); a failed set
/// call is kept as well, so that a writer whose value did not reach the host reports it
/// even when later calls succeed.
struct WriteStatus {
  int32_t word = 0;
  int32_t set_failure = 0;   ///< the first failed set call, 0 none
  int32_t store(int32_t s) noexcept { return word = s; }
  void set(int32_t s) noexcept {
    word = s;
    if (s != 0 && set_failure == 0) set_failure = s;
  }
  /// What the writer returns when it ends with status s.
  [[nodiscard]] int32_t end(int32_t s) const noexcept { return set_failure != 0 ? set_failure : s; }
  [[nodiscard]] int32_t result() const noexcept { return end(word); }
};

/// Status of a writer that gives up on a component it cannot find or that the records do
/// not describe consistently (no host value is left half-written on purpose).
inline constexpr int32_t NOT_FOUND = -1;

// ---- the call's context ----

struct WriterContext {
  GEN_T& gen;
  GLB_T& glb;
  CPT_T& cpt;
  intptr_t host_log = 0;

  [[nodiscard]] bool water() const noexcept { return glb.THREE_PHASE != 0; }
  [[nodiscard]] int32_t nphase() const noexcept { return water() ? 3 : 2; }
  /// Component n when n is in 1..NCOMP (and held by CPT), else null: numbers come from the
  /// host's settings objects and are never used as indices unchecked.
  [[nodiscard]] CPTEL_T* component(int32_t n) noexcept;
};

/// "<writer> - Component number not found" to the host's message log.
void not_found(const WriterContext& cx, std::string_view writer);

// ---- records ----

/// Cell / face i of a component, or null when the component has no such record.
CPTCELL_T* cell_of(CPTEL_T& comp, int32_t i) noexcept;
CPTFACE_T* face_of(CPTEL_T& comp, int32_t i) noexcept;
/// NCELL >= 1 with NCELL cells and NCELL + 1 faces: a pipe, tee or separator the writers
/// can walk.
bool pipe_like(const CPTEL_T& comp) noexcept;
/// Tee and separator: the cell at the main line's right end, and the cell at the side
/// branch's end (the last cell when the selector word is above 0).
int32_t main_end_cell(const CPTEL_T& tee) noexcept;
int32_t side_end_cell(const CPTEL_T& tee) noexcept;
/// The cell at a component's right end: a tee's or separator's main-line end cell, the
/// last cell record of any other component.
int32_t right_end_cell(const CPTEL_T& comp) noexcept;
/// The cell of component n that meets junction j: its first cell at JUNL, its right-end
/// cell at JUNR, its side-end cell at JUNS; null when n has no end at j or no such cell.
CPTCELL_T* cell_at_junction(CPTEL_T& n, int32_t j) noexcept;
/// The number of that cell; 0 when n has no end at j.
int32_t cell_number_at_junction(const CPTEL_T& n, int32_t j) noexcept;

// ---- the shared rules ----

/// One value per host phase (1 gas, 2 oil, 3 water).
struct Phases {
  double v[3] = {0.0, 0.0, 0.0};
};

Phases velocities(const CPTFACE_T& f) noexcept;         ///< VVN, VLN, VWN
Phases velocity_derivatives(const CPTFACE_T& f) noexcept;  ///< DVVDP, DVLDP, DVWDP
Phases flow_derivatives(const CPTEL_T& comp, int32_t f) noexcept;  ///< DFDP_GAS, _LIQ, _WAT
Phases holdups(const CPTCELL_T& c, bool water) noexcept;
/// 1 - XL clamped to 0..1 for the gas, XL for the oil.
Phases eq_mass_fractions(const CPTCELL_T& c) noexcept;
Phases temperatures(const CPTCELL_T& c) noexcept;       ///< TVN, TLN, TWATN
Phases densities(const CPTCELL_T& c) noexcept;          ///< new gas, liquid and water densities
Phases pressures(const CPTCELL_T& c) noexcept;          ///< PN for every phase
/// Mid-wall temperatures of the wall nodes: TWN of one cell, or the mean of two.
using WallTemps = Farr<double, WALL_NODES>;
WallTemps wall_temps(const CPTCELL_T& c) noexcept;
WallTemps wall_temps(const CPTCELL_T& a, const CPTCELL_T& b) noexcept;
/// The mean of two cells of components with their own wall node counts (NWALL): a node
/// that only one of them has is that one's. A boundary has no wall at all, and a line
/// without insulation only its inner node; the mean with a node that is not there would
/// halve the temperature.
WallTemps wall_temps(const CPTCELL_T& a, int32_t a_nodes, const CPTCELL_T& b, int32_t b_nodes) noexcept;

using PhaseSetter = int32_t (*)(intptr_t*, int32_t*, double*);

/// The set calls of one writer: each value through one call per phase, phase 1, 2, then 3
/// with water; every result goes to the writer's status word.
class Out {
 public:
  Out(const WriterContext& cx, WriteStatus& st) noexcept : cx_(cx), st_(st) {}

  /// Phases 1..count of v into one fluid.
  void phases(PhaseSetter proc, intptr_t* fluid, const Phases& v, int32_t count) noexcept;
  /// Every phase of the run.
  void all(PhaseSetter proc, intptr_t* fluid, const Phases& v) noexcept { phases(proc, fluid, v, cx_.nphase()); }
  /// Every phase into each target in turn, phase after phase (targets that are null are
  /// skipped: elements the host did not give).
  void all(PhaseSetter proc, intptr_t* const* fluids, int32_t n, const Phases& v) noexcept;
  void one(PhaseSetter proc, intptr_t* fluid, int32_t phase, double v) noexcept;
  void regime(intptr_t* fluid, int32_t code) noexcept;
  /// Inner temperature of layer j = node j for j < nwall, outer temperature of the last
  /// layer = node nwall (when nwall >= 2).
  void insulation_temps(intptr_t element, const WallTemps& T, int32_t nwall) noexcept;
  /// Compositions of one fluid from cell D: sizes, then per component stream mass, stream
  /// mole, gas mass, gas mole, oil mass, oil mole; then water mass and mole.
  void compositions(intptr_t* fluid, const CPTCELL_T& D) noexcept;
  /// Compositions of several fluids from cell D, mass fractions first, then mole fractions,
  /// each value into every fluid in turn.
  void compositions(intptr_t* const* fluids, int32_t n, const CPTCELL_T& D) noexcept;
  /// The composition calls when the run carries compositions (property-handler runs).
  [[nodiscard]] bool carries_compositions() const noexcept { return cx_.glb.NSTREAM >= 1; }

 private:
  const WriterContext& cx_;
  WriteStatus& st_;
};

// ---- the per-type writers; each returns 0 or its failure ----

int32_t CDTPIP(WriterContext& cx, intptr_t uoh, int32_t m);
/// side_cell > 0: the element is the side element of a TEE or SEPAR, whose side face
/// leaves that cell of the component (the junction cell): it is the network-side cell.
int32_t CDTIOF(WriterContext& cx, intptr_t element, int32_t side_cell = 0);
int32_t CDTVLV(WriterContext& cx, intptr_t uoh, int32_t M);
int32_t CDTSWG(WriterContext& cx, intptr_t uoh, int32_t M);
int32_t CDTTEE(WriterContext& cx, intptr_t uoh, int32_t m);
int32_t CDTSEP(WriterContext& cx, intptr_t uoh, int32_t m);

}  // namespace vtd::coupling::results
