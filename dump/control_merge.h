// Merge of the control storage kept in a crash dump into the live control storage.
//
// A restart goes back to a state saved earlier in the same host call. Signal variables,
// trips, signal expressions, trip-of-trips, factor tables, stop trips and time-step sets
// that the dump knows and the live storage does not are appended behind the live entries
// of their section; an entry the live storage already holds keeps its live contents. Live
// entries are never removed or overwritten.
#pragma once

#include <cstdint>

#include "cpt.h"
#include "gen.h"
#include "glb.h"

namespace vtd::dump {

/// The messages of the merge, 30 characters each.
namespace recntl_text {
inline constexpr const char* STORAGE_TOO_SMALL = "RECNTL: CNTL STORAGE TOO SMALL";
inline constexpr const char* SIGNAL_VAR_EXCEED = "RECNTL: SIGNAL VAR.EXCEED DIM.";
inline constexpr const char* TRIP_EXCEED = "RECNTL: TRIP VAR. EXCEED DIM. ";
inline constexpr const char* EXPR_TOO_MANY = "RECNTL: TOO MANY SIGNAL EXPRS.";
inline constexpr const char* EXPR_EXCEED = "RECNTL: SIGNAL EXP.EXCEED DIM.";
inline constexpr const char* TT_TOO_MANY = "RECNTL: TOO MANY TRIP-CON.TRIP";
inline constexpr const char* TT_EXCEED = "RECNTL: TRIP-TRIPS EXCEED DIM.";
inline constexpr const char* FT_TOO_MANY = "RECNTL: TOO MANY FACTOR TABLES";
inline constexpr const char* FT_EXCEED = "RECNTL: FACT.TABLES EXCEED DIM";
inline constexpr const char* STOP_TOO_MANY = "RECNTL: TOO MANY DUMP TRIP IDS";
inline constexpr const char* TS_TOO_MANY = "RECNTL: TOO MUCH TIME STEP DAT";
inline constexpr const char* TS_EXCEED = "RECNTL: TIME STEP DATA EXC.DIM";
}  // namespace recntl_text

/// Merges the dumped control storage (its words 1 to L in a 200-word buffer) into the
/// live CNTL. Each problem is reported once, as a fatal message naming the current
/// component of cpt (glb gives the message its frame), and the merge goes on; no error
/// code is stored. Every word read from the dump is located within the 200 words and
/// nothing is ever written outside the section it belongs to.
void RECNTL(Farr<double, CNTL_WORDS>& live, const Farr<double, CNTL_WORDS>& dumped, const GLB_T& glb,
            const CPT_T& cpt);

}  // namespace vtd::dump
