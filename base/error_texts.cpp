/*
 * Maps a status code to the 60-character text the host shows for it. Codes index a fixed table of
 * 116 texts, and one code instead takes its text from the runtime status's detail text. Anything
 * outside 1..status::LAST_CODE gets a fixed invalid-code text. Every result goes through padded(),
 * so the host always receives exactly ERROR_TEXT_LENGTH characters, blank-filled on the right.
 */
#include "base/error_texts.h"

#include <array>
#include <string_view>

#include "fstring.h"
#include "status.h"

namespace vtd::interface {

namespace {

// Texts of codes 1..116 as the host has always received them, spelling included.
// Entry 104 is built from the detail text of the last property-handler failure.
constexpr std::array<std::string_view, 116> ERROR_TEXTS = {
    "***General error condition set in RuntimeStatus",
    "***Error condition set in subroutine ERROR",
    "***Error condition set in subroutine PLEXIT",
    "***Maximum number of crash dumps exceeded",
    "***No crash dumps available",
    "***Error in THERMO, pressure out of range",
    "***Error in THERMO, liquid temperature out of range",
    "***Error in THERMO, gas temperature out of range",
    "***Error in THERMO, water temperature out of range",
    "***Error in FPROP, pressure out of range",
    "***Error in FPROP, liquid temperature out of range",
    "***Error in FPROP, gas temperature out of range",
    "***Error in FPROP, water temperature out of range",
    "***Unrecognised component in ICOMP",
    "***Unrecognised component in POST",
    "***Unrecognised component in PREP1D",
    "***Unrecognised component in OUT1D",
    "***Cannot reduce time step further",
    "***Error in TRIP, trip number not defined",
    "***Error in FILE_OPS, failed to open intermediate files",
    "***Error in PSTEPQ, signal variable NSID1 not found",
    "***Error in PSTEPQ, signal variable NSID2 not found",
    "***allocation error: COMPONENTS",
    "***allocation error: JSEQ",
    "***allocation error: IJVS",
    "***allocation error: IDPCV",
    "***allocation error: VSI",
    "***allocation error: DRL",
    "***allocation error: DRV",
    "***allocation error: DVB",
    "***allocation error: DREV",
    "***allocation error: DREL",
    "***allocation error: LWW",
    "***allocation error: DREW",
    "***allocation error: DRW",
    "***allocation error: BD",
    "***allocation error: ORDER",
    "***allocation error: NBR",
    "***allocation error: IJN",
    "***allocation error: IVCON",
    "***allocation error: JUN",
    "***allocation error: IOU",
    "***allocation error: OD",
    "***allocation error: AOL",
    "***allocation error: AOV",
    "***allocation error: AOW",
    "***allocation error: AOU",
    "***allocation error: GLB%PHASE3",
    "***allocation error: CPTEL%PHASE3",
    "***allocation error: TAB%PHASE3",
    "***allocation error: INLETS and OUTLETS",
    "***allocation error: PIPES",
    "***allocation error: VALVES",
    "***allocation error: TEES",
    "***CDSINP: model definition error",
    "***CDSINP: pipeline definition error",
    "***CDSINP: tee junction definition error",
    "***CDSINP: invalid unit operation",
    "***CDSINP: pipeline connectivity error",
    "***CDSINP: valve connectivity error",
    "***CDSINP: tee connectivity not yet implemented",
    "***CDSGHD: input - transient phase change needed",
    "***CDSINP: fatal input error(s)",
    "***ICOMP: junction count error",
    "***ICOMP: inconsistent junction numbers",
    "***ICOMP: junction numbers wrong",
    "***IBRK: error in table lookup",
    "***IFILL: fill table signal variable not found",
    "***IFILL: fill table lookup error",
    "***JFIND: junction problem",
    "***IVLVE: invalid valve location",
    "***PREP1D: IAOL allocation error",
    "***BREAKX: error from SLUG_C call",
    "***BREAKX: error in table lookup",
    "***FILLX: mass flow rate too large from adjacent cell",
    "***FILLX: fill table signal variable not found",
    "***FILLX: fill table lookup error",
    "***VLVEX: valve table signal variable not found",
    "***VLVEX: error in rate factor table lookup",
    "***VLVEX: first valve table lookup error",
    "***VLVEX: second valve table lookup error",
    "***SVSET1: code implementation incomplete",
    "***TRPSET: trip code error",
    "***OUTER: IAOU allocation error",
    "***OUTER: unspecified fatal error",
    "***CHBD: error detected in boundary data",
    "***HOUT: outer iteration did not converge",
    "***POST: IAOL allocation error",
    "***CRSHDP: failure with crash dump file",
    "***INPUT: error in EKM data input",
    "***CDSDMP: pipeline definition error",
    "***CDSDMP: valve definition error",
    "***CDSDMP: tee definition error",
    "***CDSDMP: invalid unit operation",
    "***CDSDMP: model definition failure",
    "***CDSDMP: velocity boundary condition failure",
    "***CDSDMP: pressure boundary condition failure",
    "***CDSINP: component count error",
    "***RDAUTO: error in loading crash dump file",
    "***CDSINP: PPLncells deallocation error",
    "***FILE_OPS: ncells deallocation error",
    "***PIGMODEL: pdxt allocation error",
    "***PHMOLEFRAC: N-R convergence error",
    "",  // 104: from the property-handler detail text
    "***LOADGXR: Failed to load library : Brantel.dll",
    "***LOADGXR: Failed to load library : Quiltra.dll",
    "***LOADGXR: Failed to load library : Thermix.dll",
    "***LOADGXR: Failed to load library : Orvane.dll",
    "***LOADGXR: Failed to load library : Gatrix.dll",
    "***LOADGXR: Failed to get procedure address - Gatrix.dll",
    "***FREEGXR: Failed to free library : Gatrix.dll",
    "***FREEGXR: Failed to free library : Orvane.dll",
    "***FREEGXR: Failed to free library : Thermix.dll",
    "***FREEGXR: Failed to free library : Quiltra.dll",
    "***FREEGXR: Failed to free library : Brantel.dll",
    "***SETGXRPATH: Failed to retreive GXR path from registry",
};

// Used on every return path, including the invalid-code text, so no caller sees a text of another
// length.
std::string padded(std::string_view text) {
  // The buffer starts as 60 blanks, so any character that copy_blank_padded does not write stays a
  // blank; the empty table slot for the handler failure would come back as 60 blanks.
  std::string out(ERROR_TEXT_LENGTH, ' ');
  // Writes into the string's own storage with its size as the limit, so the string keeps its
  // length of 60.
  copy_blank_padded(text, out.data(), out.size());
  return out;
}

}  // namespace

std::string error_text(int32_t code) {
  // Zero, negative codes and codes above status::LAST_CODE are caught before any table index is
  // formed, so the subtraction below never gives a negative index.
  if (code < 1 || code > status::LAST_CODE) return padded("Invalid error code");
  // Three asterisks plus at most 57 characters of the detail text make exactly 60, matching the
  // "***" prefix of the table texts. A shorter detail text leaves the rest blank. The detail is
  // read at call time, so it is whatever status::runtime() holds when the host asks.
  if (code == status::HANDLER_FAILURE) return padded("***" + std::string(status::runtime().text.view().substr(0, 57)));
  // Code 1 reads element 0 and code 116 reads element 115, one text per code.
  return padded(ERROR_TEXTS[static_cast<std::size_t>(code - 1)]);
}

}  // namespace vtd::interface
