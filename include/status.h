// The process-wide error state of a host call.
//
// Codes run from 1 to 116 (0: no error); their texts are served by VTD_GETERRORMSG.
// The first routine that detects an error stores its code; every caller tests after every
// call and unwinds at once, so the first error of a call is the one the host receives:
//
//     PROPS_CELLS(cx, comp);
//     if (status::failed()) return;
#pragma once

#include <cstdint>
#include <string_view>

#include "fstring.h"

namespace vtd {

struct RUNTIME_STATUS_T {
  int32_t code = 0;          ///< 0 none, 1..116 the error of this call
  FString<60> text;          ///< detail of the last property-handler failure (code 104)
};

namespace status {

/// Named codes that callers of several subsystems share.
inline constexpr int32_t GENERAL = 1;            // general error condition
inline constexpr int32_t TIME_STEP_FLOOR = 18;   // cannot reduce time step further
inline constexpr int32_t TRIP_UNDEFINED = 19;    // a trip number that is not defined
inline constexpr int32_t FILE_OPEN = 20;         // intermediate files could not be opened
inline constexpr int32_t STEP_LINE_NSID1 = 21;   // first signal variable of the step line not found
inline constexpr int32_t STEP_LINE_NSID2 = 22;   // second signal variable of the step line not found
inline constexpr int32_t STORE_ALLOCATION = 47;  // life-cycle status: store allocation or release failed
inline constexpr int32_t MODEL_DEFINITION = 55;  // model definition error
inline constexpr int32_t COMPONENT_INIT = 70;    // junction problem in component set-up
inline constexpr int32_t OUTER_DIVERGED = 87;    // outer iteration did not converge
inline constexpr int32_t CRASH_DUMP = 89;        // failure with crash dump file
inline constexpr int32_t EKM_INPUT = 90;         // error in keyword data input
inline constexpr int32_t COMPONENT_COUNT = 98;   // component count error
inline constexpr int32_t DUMP_RELOAD = 99;       // error in loading crash dump file
inline constexpr int32_t NCELLS_RELEASE = 101;   // set-up pass: cell-count work array not released
inline constexpr int32_t PIG_ALLOCATION = 102;   // pig model work array
inline constexpr int32_t HANDLER_FAILURE = 104;  // property handler failure, detail in the text
inline constexpr int32_t LAST_CODE = 116;

/// Allocation failures of the network arrays, one code per array ("allocation error: ...").
namespace alloc {
inline constexpr int32_t COMPONENTS = 23;
inline constexpr int32_t JSEQ = 24, IJVS = 25, IDPCV = 26, VSI = 27;
inline constexpr int32_t DRL = 28, DRV = 29, DVB = 30, DREV = 31, DREL = 32;
inline constexpr int32_t LWW = 33, DREW = 34, DRW = 35;
inline constexpr int32_t BD = 36, ORDER = 37, NBR = 38, IJN = 39, IVCON = 40, JUN = 41, IOU = 42;
inline constexpr int32_t OD = 43, AOL = 44, AOV = 45, AOW = 46, AOU = 47;
inline constexpr int32_t GLB_PHASE3 = 48, CPTEL_PHASE3 = 49, TAB_PHASE3 = 50;
}  // namespace alloc

/// The state itself (one per process).
RUNTIME_STATUS_T& runtime() noexcept;

/// Stores code only while no code is stored; returns the code now in force.
int32_t raise(int32_t code) noexcept;
/// Stores code whatever is stored (the raisers of 70, 87, 102 and 104 do this).
int32_t force(int32_t code) noexcept;
/// Clears the code (start of a host call, after a successful restart).
void clear() noexcept;

[[nodiscard]] int32_t code() noexcept;
[[nodiscard]] inline bool failed() noexcept { return code() != 0; }

/// Sets the 60-character detail text (property handler path).
void set_text(std::string_view text) noexcept;

}  // namespace status
}  // namespace vtd
