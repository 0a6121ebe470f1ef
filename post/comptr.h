// Composition transport: moves the phase compositions of a connected network along with
// the step's flows (donor-cell, in Courant-limited sub-steps) and converts them to mole
// fractions with the components' molar masses.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "cpt.h"
#include "gen.h"
#include "glb.h"

namespace vtd::post {

struct CompContext {
  GLB_T& GLB;
  GEN_T& GEN;
  CPT_T& CPT;  ///< CPT.CURRENT is set to each component transported
  int32_t missing_warned = 0;  ///< a missing neighbour is reported once per call
  /// One value per fluid component: a phase's new fractions before they are normalised,
  /// and the mole numbers of a conversion. A fluid of up to LOCAL_COMPONENTS components
  /// works in place; a larger one gets heap space once per call. Either way the cell loops
  /// allocate nothing.
  static constexpr int32_t LOCAL_COMPONENTS = 64;
  std::array<double, LOCAL_COMPONENTS> local{};
  std::vector<double> spill{};
  /// Room for nk values.
  double* work(int32_t nk) {
    if (nk <= LOCAL_COMPONENTS) return local.data();
    if (spill.size() < static_cast<std::size_t>(nk)) spill.resize(static_cast<std::size_t>(nk));
    return spill.data();
  }
};

/// Transports the composition of system s through the step. Returns false, with a
/// warning, when the step cannot be split into sub-steps (a non-finite speed, or more
/// sub-steps than an integer holds): the caller fails the attempt.
[[nodiscard]] bool COMPTR(int32_t s, CompContext& cx);

/// The number of equal sub-steps of system s in this step (false as for COMPTR).
[[nodiscard]] bool COMPTR_SUBSTEPS(int32_t s, CompContext& cx, int32_t& nsub);

/// One sub-step (s of nsub, dtsub long) of the current component.
void COMPTR_PIPE(int32_t s, int32_t nsub, double dtsub, CompContext& cx);
void COMPTR_TEE(int32_t s, int32_t nsub, double dtsub, CompContext& cx);
inline void COMPTR_SEPAR(int32_t s, int32_t nsub, double dtsub, CompContext& cx) { COMPTR_TEE(s, nsub, dtsub, cx); }
void COMPTR_BREAK(int32_t s, int32_t nsub, double dtsub, CompContext& cx);

}  // namespace vtd::post
