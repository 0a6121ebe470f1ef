// Composition transport: moves the phase compositions of a connected network along with
// the step's flows (donor-cell, in Courant-limited sub-steps) and converts them to mole
// fractions with the components' molar masses.
#pragma once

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
  /// and the mole numbers of a conversion. Sized once per call, so that the cell loops
  /// allocate nothing.
  std::vector<double> work{};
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
