// The property-model handler library (libGatrix.so) and the four libraries it needs,
// loaded at run time: the process-wide handles, the 39 procedure slots and the folder.
//
// The libraries are looked for by their plain names first and then in the folder named by
// the environment variable VTD_HANDLER_DIR. Everything here is shared by all instances of
// the process and reached through GXR_LIBRARIES() only.
#pragma once

#include <cstdint>
#include <string>

#include "fvec.h"
#include "properties/handler/gatrix.h"

namespace vtd::properties {

/// The environment variable naming the folder of the handler libraries.
inline constexpr const char* HANDLER_DIR_VARIABLE = "VTD_HANDLER_DIR";

/// The five libraries in load order, with their load and release failure codes.
inline constexpr int32_t GXR_LIBRARY_COUNT = 5;
inline constexpr const char* GXR_LIBRARY_NAMES[GXR_LIBRARY_COUNT] = {"Brantel.dll", "Quiltra.dll", "Thermix.dll",
                                                                     "Orvane.dll", "Gatrix.dll"};
inline constexpr int32_t GXR_LOAD_FAILURE[GXR_LIBRARY_COUNT] = {105, 106, 107, 108, 109};
inline constexpr int32_t GXR_RELEASE_FAILURE[GXR_LIBRARY_COUNT] = {115, 114, 113, 112, 111};
/// LOADGXR: a procedure of the handler could not be resolved.
inline constexpr int32_t GXR_PROCEDURE_MISSING = 110;
/// FREEGXR results above this are failures.
inline constexpr int32_t GXR_RELEASE_OK_LIMIT = 110;

// The 39 procedures in slot order.
#define VTD_GXR_SLOTS(X)                                        \
  X(GATRIX_mp_GXR_CONSTRUCTOR)                                  \
  X(GATRIX_mp_GXR_DESTRUCTOR)                                   \
  X(GATRIX_mp_GXR_GETTEMPERATURECONTROLCRITERIA)                \
  X(GATRIX_mp_GXR_SETTEMPERATURECONTROLCRITERIA)                \
  X(GATRIX_mp_GXR_GETPRESSURECONTROLCRITERIA)                   \
  X(GATRIX_mp_GXR_SETPRESSURECONTROLCRITERIA)                   \
  X(GATRIX_mp_GXR_GETCOMPOSITIONCONTROLCRITERIA)                \
  X(GATRIX_mp_GXR_SETCOMPOSITIONCONTROLCRITERIA)                \
  X(GATRIX_mp_GXR_GETNUMBEROFCOMPONENTS)                        \
  X(GATRIX_mp_GXR_SETNUMBEROFCOMPONENTS)                        \
  X(GATRIX_mp_GXR_GETENTROPYCALCULATION)                        \
  X(GATRIX_mp_GXR_SETENTROPYCALCULATION)                        \
  X(GATRIX_mp_GXR_GETCALCULATEDPHASES)                          \
  X(GATRIX_mp_GXR_SETCALCULATEDPHASES)                          \
  X(GATRIX_mp_GXR_GETCALCULATIONTOLERANCE)                      \
  X(GATRIX_mp_GXR_SETCALCULATIONTOLERANCE)                      \
  X(GATRIX_mp_GXR_GETISLIQUID2WATER)                            \
  X(GATRIX_mp_GXR_SETISLIQUID2WATER)                            \
  X(GATRIX_mp_GXR_GETERRORMESSAGE)                              \
  X(GATRIX_mp_GXR_SETSTREAMQMXBYOVERALLPHASESPECIFICATION)      \
  X(GATRIX_mp_GXR_SETSTREAMQMXBYINDIVIDUALPHASESPECIFICATION)   \
  X(GATRIX_mp_GXR_GETPHASEPROPERTIES)                           \
  X(GATRIX_mp_GXR_GETPHASETHERMALPROPERTIES)                    \
  X(GATRIX_mp_GXR_GETPHASEDERIVATIVEPROPERTIES)                 \
  X(GATRIX_mp_GXR_GETPHASETRANSPORTPROPERTIES)                  \
  X(GATRIX_mp_GXR_REMOVESTREAMQMXBYID)                          \
  X(GATRIX_mp_GXR_INCREASEREFCOUNT)                             \
  X(GATRIX_mp_GXR_DECREASEREFCOUNT)                             \
  X(GATRIX_mp_GXR_GETKFACTORS)                                  \
  X(GATRIX_mp_GXR_GETKFACTORWITHWATER)                          \
  X(GATRIX_mp_GXR_ESTIMATEPHASEMOLEFRACTIONS)                   \
  X(GATRIX_mp_GXR_INITFROMPDFFILE)                              \
  X(GATRIX_mp_GXR_GETNUMBEROFPHASES)                            \
  X(GATRIX_mp_GXR_SETNEWPHASETYPE)                              \
  X(GATRIX_mp_GXR_GETPHASETYPE)                                 \
  X(GATRIX_mp_GXR_GETSPECIFIEDPHASE)                            \
  X(GATRIX_mp_GXR_CHECKQMXVARIABLES)                            \
  X(GATRIX_mp_GXR_GETLISTLENGTH)                                \
  X(GATRIX_mp_GXR_RESETERRORMESSAGE)

/// The procedure slots, typed as the handler declares them; null until resolved. Call a
/// slot only after LOADGXR returned 0.
struct GxrSlots {
#define VTD_GXR_SLOT_MEMBER(name) decltype(&::name) name = nullptr;
  VTD_GXR_SLOTS(VTD_GXR_SLOT_MEMBER)
#undef VTD_GXR_SLOT_MEMBER
};

inline constexpr int32_t GXR_SLOT_COUNT = 39;
/// The procedure names in slot order.
extern const char* const GXR_SLOT_NAMES[GXR_SLOT_COUNT];

/// Length of the handler's error text as the engine fetches it.
inline constexpr std::size_t GXR_MESSAGE_LENGTH = 255;

/// Process-wide state of the handler libraries, to be owned by the engine object.
struct GxrLibraries {
  std::string folder;                         ///< VTD_HANDLER_DIR with its separator; empty until looked up
  Farr<void*, GXR_LIBRARY_COUNT> handles{};   ///< in load order; null when not loaded
  GxrSlots slots;
  bool resolved = false;                      ///< all 39 slots resolved since the handler was loaded
  bool list_length_asked = false;             ///< GXR_REFLASH has asked the stream count once
  /// Work arrays of the handler evaluation (NFLUIDCOMP values each), kept between calls
  /// so that an evaluation allocates nothing once they have the size of the fluid.
  Fvec<double> frac;
  Fvec<double> afrac;
  /// Test seam: 1 or 2 makes the next sizing of frac or afrac fail once.
  int32_t fail_next_work_allocation = 0;
};

/// The one accessor of the handler libraries' state.
GxrLibraries& GXR_LIBRARIES() noexcept;

/// Loads what is missing of the five libraries and resolves the 39 procedures. Returns 0,
/// 105 to 109 when a library cannot be loaded (libraries loaded before stay loaded), 110
/// when a procedure cannot be resolved (no slot may then be called).
int32_t LOADGXR() noexcept;

/// Releases the five libraries in reverse load order, clearing each handle. Returns the
/// failure code of the first library that cannot be released (111 to 115; a library that
/// is not loaded cannot be released), otherwise a non-zero value of at most 110.
int32_t FREEGXR() noexcept;

}  // namespace vtd::properties
