// The host's flow-regime code of a face, decided from the flow-pattern flags that the
// flow-pattern closure leaves in REGFLG.
//
// One decision serves every place that reports a regime: the results writer sends it per
// face to the host, and the keyword state listing gives it per cell.
#pragma once

#include <cstdint>

#include "cpt.h"

namespace vtd::coupling {

/// Returned when the flags fall on a row that chooses no code: the caller sends the code
/// of the previous face again.
inline constexpr int32_t REGIME_KEEP = 0;
/// The code a caller sends when its first face falls on REGIME_KEEP.
inline constexpr int32_t REGIME_FIRST_DEFAULT = 10;

/// Host flow-regime code 10..35 of the flags F1..F14 (REGFLG(1..14), non-zero = set), or
/// REGIME_KEEP. The rows are tried in order; the first that holds decides:
///
///   F6 set:   F2 keep; F3 F5 keep; F3 F4 26; F3 24; F4 F5 keep; F4 23; F5 22; F1 21; else 20
///   F6 clear: F7 10; F5 keep; F9 31; F10 32; F11 33; F12 34; F13 35;
///             F3 F4 F2 F14 27; F3 F4 F2 19; F3 F4 16; F3 F2 F14 28; F3 F2 17; F3 14;
///             F2 F4 F14 29; F2 F4 18; F2 F14 30; F2 15; F4 13; F1 11; else 10
[[nodiscard]] int32_t FLOW_REGIME_CODE(const Farr<int32_t, REGIME_FLAGS>& REGFLG) noexcept;

}  // namespace vtd::coupling
