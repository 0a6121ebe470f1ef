// The accessors through which the engine reads and writes the host's settings object of a
// unit-operation model (its layout: settings_object.h).
//
// Statuses: 0 success. A setter that refuses a value returns -10 (above its range) or
// -20 (below it) and leaves the field unchanged; the setters from PROP_OPT1 on store a
// default instead and return -1 (at or below the range) or -2 (above it). Every check
// only tests for a value above or below its bound, so a NaN passes and is stored.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fstring.h"
#include "settings_object.h"

namespace vtd::coupling {

/// The settings object at a host address that refsolver handed over.
inline MODEL_SETTINGS& settings_at(intptr_t address) noexcept { return *reinterpret_cast<MODEL_SETTINGS*>(address); }

/// Handed to refsolver: stores the resolved object's address in *object; 0.
extern "C" int32_t REF_CALLBACK(intptr_t* address, intptr_t* object);

// ---- getters: copy the field; always 0 ----
int32_t MODEL_GET_NADINT(const MODEL_SETTINGS& s, int32_t& v) noexcept;
int32_t MODEL_GET_MAXAUTO(const MODEL_SETTINGS& s, int32_t& v) noexcept;
int32_t MODEL_GET_ARFRCT(const MODEL_SETTINGS& s, double& v) noexcept;
int32_t MODEL_GET_RECOV_FACTOR(const MODEL_SETTINGS& s, double& v) noexcept;
int32_t MODEL_GET_CONV_CRIT(const MODEL_SETTINGS& s, double& v) noexcept;
int32_t MODEL_GET_MAX_ITS(const MODEL_SETTINGS& s, int32_t& v) noexcept;
int32_t MODEL_GET_FIFG(const MODEL_SETTINGS& s, double& v) noexcept;
int32_t MODEL_GET_RXTRPH(const MODEL_SETTINGS& s, double& v) noexcept;
int32_t MODEL_GET_MAXVOL(const MODEL_SETTINGS& s, double& v) noexcept;
int32_t MODEL_GET_START_TIME(const MODEL_SETTINGS& s, double& v) noexcept;
int32_t MODEL_GET_NPHASE(const MODEL_SETTINGS& s, int32_t& v) noexcept;
int32_t MODEL_GET_IENERGY(const MODEL_SETTINGS& s, int32_t& v) noexcept;
int32_t MODEL_GET_DISSIPATION(const MODEL_SETTINGS& s, int32_t& v) noexcept;
int32_t MODEL_GET_SIM_MODE(const MODEL_SETTINGS& s, int32_t& v) noexcept;
int32_t MODEL_GET_CHOKED_FLOW(const MODEL_SETTINGS& s, int32_t& v) noexcept;
int32_t MODEL_GET_PHASE_CHANGE(const MODEL_SETTINGS& s, int32_t& v) noexcept;
int32_t MODEL_GET_FRICTION(const MODEL_SETTINGS& s, int32_t& v) noexcept;
int32_t MODEL_GET_OPT216(const MODEL_SETTINGS& s, int32_t& v) noexcept;  ///< VEL_INLET_UOP
int32_t MODEL_GET_NCOMP(const MODEL_SETTINGS& s, int32_t& v) noexcept;   ///< NC
int32_t MODEL_GET_NSTREAM(const MODEL_SETTINGS& s, int32_t& v) noexcept;
int32_t MODEL_GET_PROP_OPT1(const MODEL_SETTINGS& s, int32_t& v) noexcept;
int32_t MODEL_GET_PROP_OPT2(const MODEL_SETTINGS& s, double& v) noexcept;
int32_t MODEL_GET_PROP_OPT3(const MODEL_SETTINGS& s, int32_t& v) noexcept;
int32_t MODEL_GET_PROP_OPT4(const MODEL_SETTINGS& s, int32_t& v) noexcept;
int32_t MODEL_GET_PROP_OPT5(const MODEL_SETTINGS& s, double& v) noexcept;
int32_t MODEL_GET_PROP_OPT6(const MODEL_SETTINGS& s, int32_t& v) noexcept;
int32_t MODEL_GET_PROP_OPT7(const MODEL_SETTINGS& s, int32_t& v) noexcept;
int32_t MODEL_GET_PROP_OPT8(const MODEL_SETTINGS& s, double& v) noexcept;
int32_t MODEL_GET_PTR1(const MODEL_SETTINGS& s, int64_t& v) noexcept;  ///< TEMPERATURE_CRITERION
int32_t MODEL_GET_PTR2(const MODEL_SETTINGS& s, int64_t& v) noexcept;  ///< PRESSURE_CRITERION
int32_t MODEL_GET_PTR3(const MODEL_SETTINGS& s, int64_t& v) noexcept;  ///< COMPOSITION_CRITERION
int32_t MODEL_GET_MIN_DT(const MODEL_SETTINGS& s, double& v) noexcept;
int32_t MODEL_GET_MAX_DT(const MODEL_SETTINGS& s, double& v) noexcept;
int32_t MODEL_GET_CURRENT_DT(const MODEL_SETTINGS& s, double& v) noexcept;
int32_t MODEL_GET_END_TIME(const MODEL_SETTINGS& s, double& v) noexcept;
int32_t MODEL_GET_OUTPUT_INTERVAL(const MODEL_SETTINGS& s, double& v) noexcept;
int32_t MODEL_GET_RECOVERY_INTERVAL(const MODEL_SETTINGS& s, double& v) noexcept;

// ---- setters, with the range checks of the object ----
int32_t MODEL_SET_NADINT(MODEL_SETTINGS& s, int32_t v) noexcept;         ///< 0..100
int32_t MODEL_SET_MAXAUTO(MODEL_SETTINGS& s, int32_t v) noexcept;        ///< 0..100
int32_t MODEL_SET_ARFRCT(MODEL_SETTINGS& s, int32_t v) noexcept;         ///< 0..1, stored as REAL(8)
int32_t MODEL_SET_RECOV_FACTOR(MODEL_SETTINGS& s, int32_t v) noexcept;   ///< 1..10, stored as REAL(8)
int32_t MODEL_SET_CONV_CRIT(MODEL_SETTINGS& s, double v) noexcept;       ///< 0..1
int32_t MODEL_SET_MAX_ITS(MODEL_SETTINGS& s, int32_t v) noexcept;        ///< 0..10
int32_t MODEL_SET_FIFG(MODEL_SETTINGS& s, double v) noexcept;            ///< >= 0
int32_t MODEL_SET_RXTRPH(MODEL_SETTINGS& s, int32_t v) noexcept;         ///< 0..1; above -20, below -10
int32_t MODEL_SET_MAXVOL(MODEL_SETTINGS& s, double v) noexcept;          ///< 0..1
int32_t MODEL_SET_START_TIME(MODEL_SETTINGS& s, double v) noexcept;      ///< >= 0
int32_t MODEL_SET_NPHASE(MODEL_SETTINGS& s, int32_t v) noexcept;         ///< 2..3
int32_t MODEL_SET_IENERGY(MODEL_SETTINGS& s, int32_t v) noexcept;        ///< 0..3
int32_t MODEL_SET_DISSIPATION(MODEL_SETTINGS& s, int32_t v) noexcept;    ///< 0..1
int32_t MODEL_SET_SIM_MODE(MODEL_SETTINGS& s, int32_t v) noexcept;       ///< 0..4
int32_t MODEL_SET_CHOKED_FLOW(MODEL_SETTINGS& s, int32_t v) noexcept;    ///< 0..4
int32_t MODEL_SET_PHASE_CHANGE(MODEL_SETTINGS& s, int32_t v) noexcept;   ///< 0..4
int32_t MODEL_SET_OPT96(MODEL_SETTINGS& s, int32_t v) noexcept;          ///< any
int32_t MODEL_SET_OPT100(MODEL_SETTINGS& s, int32_t v) noexcept;         ///< any
int32_t MODEL_SET_FRICTION(MODEL_SETTINGS& s, int32_t v) noexcept;       ///< -3..3
int32_t MODEL_SET_MIN_DT(MODEL_SETTINGS& s, double v) noexcept;          ///< 1e-6..MAX_DT
int32_t MODEL_SET_MAX_DT(MODEL_SETTINGS& s, double v) noexcept;          ///< above 100: 100; below MIN_DT -20
int32_t MODEL_SET_CURRENT_DT(MODEL_SETTINGS& s, double v) noexcept;      ///< above 100: 100; below 0 -20
int32_t MODEL_SET_END_TIME(MODEL_SETTINGS& s, double v) noexcept;        ///< >= MAX_DT
int32_t MODEL_SET_OUTPUT_INTERVAL(MODEL_SETTINGS& s, double v) noexcept; ///< MAX_DT..END_TIME
int32_t MODEL_SET_RECOVERY_INTERVAL(MODEL_SETTINGS& s, double v) noexcept;  ///< 0.01..100
int32_t MODEL_SET_PROP_OPT1(MODEL_SETTINGS& s, int32_t v) noexcept;      ///< 1..3, default 3
int32_t MODEL_SET_PROP_OPT2(MODEL_SETTINGS& s, double v) noexcept;       ///< 0..1, default 0.5
int32_t MODEL_SET_PROP_OPT3(MODEL_SETTINGS& s, int32_t v) noexcept;      ///< 1..5, default 3
int32_t MODEL_SET_PROP_OPT4(MODEL_SETTINGS& s, int32_t v) noexcept;      ///< any
int32_t MODEL_SET_PROP_OPT5(MODEL_SETTINGS& s, double v) noexcept;       ///< > 0, default 1
int32_t MODEL_SET_PROP_OPT6(MODEL_SETTINGS& s, int32_t v) noexcept;      ///< 1..2, default 1
int32_t MODEL_SET_PROP_OPT7(MODEL_SETTINGS& s, int32_t v) noexcept;      ///< 1..2, default 1
int32_t MODEL_SET_PROP_OPT8(MODEL_SETTINGS& s, double v) noexcept;       ///< > 0, default 1
int32_t MODEL_SET_OPT216(MODEL_SETTINGS& s, int32_t v) noexcept;         ///< > 0, default 0
int32_t MODEL_SET_NSTREAM(MODEL_SETTINGS& s, int32_t v) noexcept;        ///< > 0, default 0

// ---- component association ----
/// Stores n while the object holds no component; otherwise ASSOCIATION_STATUS := 2 and -1.
int32_t MODEL_ASSOCIATE_COMPONENT(MODEL_SETTINGS& s, int32_t n) noexcept;
/// n := COMPONENT_NUMBER (NOT_SET when never associated); 0.
int32_t MODEL_GET_COMPONENT(const MODEL_SETTINGS& s, int32_t& n) noexcept;
/// COMPONENT_NUMBER := NOT_SET; 0.
int32_t MODEL_RELEASE_COMPONENT(MODEL_SETTINGS& s) noexcept;

// ---- host arrays of the chemical components ----
/// Binds the identifier view and copies elements 1..n of the host array into values
/// (values must hold n elements); nothing is copied when n <= 0 or no host array is bound.
int32_t MODEL_GET_INT_ARRAY(MODEL_SETTINGS& s, int32_t n, int32_t* values) noexcept;
/// The same for the molar masses.
int32_t MODEL_GET_REAL_ARRAY(MODEL_SETTINGS& s, int32_t n, double* values) noexcept;
/// Frees the view (never the host array) and clears its pointer; 0 when there is none.
int32_t MODEL_FREE_INT_ARRAY(MODEL_SETTINGS& s) noexcept;
int32_t MODEL_FREE_REAL_ARRAY(MODEL_SETTINGS& s) noexcept;
/// Bind the view without copying; the allocation status, else 0.
int32_t MODEL_BIND_INT_ARRAY(MODEL_SETTINGS& s, int32_t n) noexcept;
int32_t MODEL_BIND_REAL_ARRAY(MODEL_SETTINGS& s, int32_t n) noexcept;

/// A view-binding procedure: fills the view for the host array at address with n elements.
using DESCRIPTOR_CALLBACK_T = int32_t (*)(intptr_t address, ARRAY_VIEW_T& view, int32_t n);
int32_t INT_DESCRIPTOR_CALLBACK(intptr_t address, ARRAY_VIEW_T& view, int32_t n) noexcept;
int32_t REAL_DESCRIPTOR_CALLBACK(intptr_t address, ARRAY_VIEW_T& view, int32_t n) noexcept;
/// Records the procedure as the last one used and calls it.
int32_t CALL_DESCRIPTOR_CALLBACK(intptr_t address, ARRAY_VIEW_T& view, DESCRIPTOR_CALLBACK_T procedure,
                                 int32_t n) noexcept;

// ---- texts ----
/// Fills a 10-character text with "VELM", one NUL and five blanks; 0.
int32_t MODEL_GET_ENGINE_NAME(char* text, std::size_t text_len) noexcept;
/// Fills the status text table.
void FILL_STATUS_TEXTS() noexcept;
/// The first 20 characters of the status text of ASSOCIATION_STATUS (1 or 2).
FString<20> MODEL_STATUS_TEXT(const MODEL_SETTINGS& s) noexcept;

// ---- keyword files ----
/// Fills the object from the keyword value stores as a read of a settings file left them:
/// NPHASE 2, the numbers of TRANSIENT, the friction flag of the first PIPE, the energy,
/// simulation-mode, choked-flow and phase-change options from their texts; every other
/// field as it was. A value never read in is reported by the fetch. A real value read into
/// an integer field (NADINT) that does not fit 32 bits leaves the field as it was. Returns
/// 0, or for such a value the setters' code: -10 above the range, -20 below it or NaN.
int32_t MODEL_LOAD_FROM_EKM(MODEL_SETTINGS& s) noexcept;

/// Module storage of the settings accessors: the coupling part of the engine state.
struct SETTINGS_MODULE_T {
  FString<50> STATUS_TEXTS[2];
  FString<100> OPTION_TEXT;                       ///< option text buffer of the keyword loader
  DESCRIPTOR_CALLBACK_T LAST_BINDER = nullptr;    ///< the last view-binding procedure used
};
SETTINGS_MODULE_T& settings_module() noexcept;

}  // namespace vtd::coupling
