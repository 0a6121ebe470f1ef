// The current-component words of a component's ends, as both passes of the post-solution
// update fill them before they touch the junction systems.
#pragma once

#include <cstdint>

#include "end_state.h"
#include "post/post_context.h"

namespace vtd::post {

/// End flags, first cell, junction indices (per system, from GEN.IOU) and right-hand side
/// rows (plus the junction counts of the earlier systems) of the current component. The
/// signs SGNL, SGNR are -1 for a negative end flag, and, when the end records are given,
/// only if the record's sign row is negative too.
/// Returns false after storing 55 with a message when the component's junction column or
/// a junction index does not fit the system's arrays.
[[nodiscard]] bool FILL_END_WORDS(PostContext& cx, int32_t kendl, int32_t kendr, int32_t kends,
                                  const END_STATE* left, const END_STATE* right);

/// FILL and BREAK components.
[[nodiscard]] inline bool is_boundary(const CPTEL_T& comp) noexcept {
  return comp.CTYPE == "FILL " || comp.CTYPE == "BREAK";
}
/// TEE and SEPAR components.
[[nodiscard]] inline bool is_junction_component(const CPTEL_T& comp) noexcept {
  return comp.CTYPE == "TEE  " || comp.CTYPE == "SEPAR";
}

/// Stores 55 (first error wins) with a fatal message naming the component and cell.
void model_error(PostContext& cx, const char* what, const CPTEL_T& comp, int32_t cell);

}  // namespace vtd::post
