// The exported procedures of the handler library. Each body checks its pointers, calls the
// handler state and translates the outcome: one exception barrier (guarded) turns every
// failure into status bit 0 and the handler's error text; nothing escapes to the caller.
#include "properties/handler/gatrix.h"

#include <cstddef>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "properties/handler/stream_store.h"

namespace handler = vtd::properties::handler;
using handler::HandlerError;
using handler::HandlerState;

// The engine reads these fields at fixed byte offsets.
static_assert(offsetof(GxrPhaseRecord, density) == 0);
// The engine reads this record by byte offset rather than by field name, so each assertion fails
// the build if a field moves; every offset up to +128 is a multiple of 8 because all the fields
// before phase_type are doubles.
static_assert(offsetof(GxrPhaseRecord, internal_energy) == 8);
static_assert(offsetof(GxrPhaseRecord, heat_capacity) == 40);
static_assert(offsetof(GxrPhaseRecord, amount) == 64);
static_assert(offsetof(GxrPhaseRecord, surface_tension) == 72);
static_assert(offsetof(GxrPhaseRecord, viscosity) == 80);
static_assert(offsetof(GxrPhaseRecord, thermal_conductivity) == 88);
static_assert(offsetof(GxrPhaseRecord, ddensity_dp) == 104);
static_assert(offsetof(GxrPhaseRecord, ddensity_dt) == 112);
static_assert(offsetof(GxrPhaseRecord, du_dp) == 120);
static_assert(offsetof(GxrPhaseRecord, du_dt) == 128);

namespace {

// A status word gets exactly one of these two values, with bit 0 set only on failure.
constexpr int32_t STATUS_OK = 0;
constexpr int32_t STATUS_FAILED = 1;  // bit 0: failure
// Set 6 is the only property set that skips the transport part of the evaluation (see
// GATRIX_mp_GXR_GETPHASEPROPERTIES).
constexpr int32_t PROPERTY_SET_DERIVATIVES = 6;

// Every exported procedure reaches the same HandlerState instance, so streams, criteria, settings
// and the error text are shared by all of them.
HandlerState& state() { return HandlerState::instance(); }

// The thrown text names the argument, so a null stream pointer leaves "stream argument missing" as
// the error text and status 1.
void require(const void* p, const char* what) {
  if (p == nullptr) throw HandlerError(std::string(what) + " argument missing");
}

// Runs body; on any failure stores the error text and returns fallback. Sets *status when
// the caller gave one.
template <class R, class F>
R guarded(int32_t* status, R fallback, F&& body) noexcept {
  // The status is set to 0 only after body has returned, so a body that throws never reports
  // success.
  try {
    R r = body();
    if (status != nullptr) *status = STATUS_OK;
    return r;
  } catch (const std::bad_alloc&) {
    // std::bad_alloc derives from std::exception and must be caught first or this clause would
    // never run; set_error is wrapped because the function is noexcept and any exception leaving
    // it would call std::terminate.
    try { state().set_error("out of memory"); } catch (...) {}
  } catch (const std::exception& e) {
    try { state().set_error(e.what()); } catch (...) {}
  } catch (...) {
    try { state().set_error("unexpected failure"); } catch (...) {}
  }
  // Reached only from a catch clause; the caller then gets fallback, for example 0 or a null
  // record pointer.
  if (status != nullptr) *status = STATUS_FAILED;
  return fallback;
}

// Adapts a body with no result to guarded by returning a dummy 0.
template <class F>
void guarded_void(int32_t* status, F&& body) noexcept {
  guarded(status, 0, [&] {
    body();
    return 0;
  });
}

// All three pointers are checked before any is written, so on failure none of the outputs changes.
void get_criterion(const handler::ControlCriterion& c, double* criterion, double* tolerance, int32_t* mode,
                   int32_t* status) {
  guarded_void(status, [&] {
    require(criterion, "criterion");
    require(tolerance, "tolerance");
    require(mode, "mode");
    *criterion = c.criterion;
    *tolerance = c.tolerance;
    *mode = c.mode;
  });
}

// The three values are assigned together in one aggregate, so a null argument leaves the criterion
// unchanged.
void set_criterion(handler::ControlCriterion& c, const double* criterion, const double* tolerance,
                   const int32_t* mode, int32_t* status) {
  guarded_void(status, [&] {
    require(criterion, "criterion");
    require(tolerance, "tolerance");
    require(mode, "mode");
    c = {*criterion, *tolerance, *mode};
  });
}

}  // namespace

extern "C" {

// This procedure has no status argument, so a failure shows only in the error text.
void GATRIX_mp_GXR_CONSTRUCTOR(const int32_t* network_id) {
  guarded_void(nullptr, [&] {
    require(network_id, "network id");
    state().construct(*network_id);
  });
}

// Calls release_all outside guarded.
void GATRIX_mp_GXR_DESTRUCTOR(void) { state().release_all(); }

// Each criterion getter and setter passes its own member of the shared state to the common
// helpers.
void GATRIX_mp_GXR_GETTEMPERATURECONTROLCRITERIA(double* c, double* t, int32_t* m, int32_t* status) {
  get_criterion(state().temperature_criterion, c, t, m, status);
}
void GATRIX_mp_GXR_SETTEMPERATURECONTROLCRITERIA(const double* c, const double* t, const int32_t* m, int32_t* status) {
  set_criterion(state().temperature_criterion, c, t, m, status);
}
void GATRIX_mp_GXR_GETPRESSURECONTROLCRITERIA(double* c, double* t, int32_t* m, int32_t* status) {
  get_criterion(state().pressure_criterion, c, t, m, status);
}
void GATRIX_mp_GXR_SETPRESSURECONTROLCRITERIA(const double* c, const double* t, const int32_t* m, int32_t* status) {
  set_criterion(state().pressure_criterion, c, t, m, status);
}
void GATRIX_mp_GXR_GETCOMPOSITIONCONTROLCRITERIA(double* c, double* t, int32_t* m, int32_t* status) {
  get_criterion(state().composition_criterion, c, t, m, status);
}
void GATRIX_mp_GXR_SETCOMPOSITIONCONTROLCRITERIA(const double* c, const double* t, const int32_t* m, int32_t* status) {
  set_criterion(state().composition_criterion, c, t, m, status);
}

// Reports the count the state currently holds.
void GATRIX_mp_GXR_GETNUMBEROFCOMPONENTS(int32_t* n, int32_t* status) {
  guarded_void(status, [&] {
    require(n, "component count");
    *n = state().number_of_components();
  });
}
void GATRIX_mp_GXR_SETNUMBEROFCOMPONENTS(const int32_t* n, int32_t* status) {
  guarded_void(status, [&] {
    require(n, "component count");
    state().set_number_of_components(*n);
  });
}

// Any non-zero input turns entropy on, and the flag is always reported back as exactly 1 or 0.
void GATRIX_mp_GXR_GETENTROPYCALCULATION(int32_t* on, int32_t* status) {
  guarded_void(status, [&] {
    require(on, "flag");
    *on = state().entropy_on ? 1 : 0;
  });
}
void GATRIX_mp_GXR_SETENTROPYCALCULATION(const int32_t* on, int32_t* status) {
  guarded_void(status, [&] {
    require(on, "flag");
    state().entropy_on = *on != 0;
  });
}

// Reports the phase code the state holds, 3 unless it has been set.
void GATRIX_mp_GXR_GETCALCULATEDPHASES(int32_t* code, int32_t* status) {
  guarded_void(status, [&] {
    require(code, "phase code");
    *code = state().calculated_phases();
  });
}
void GATRIX_mp_GXR_SETCALCULATEDPHASES(const int32_t* code, int32_t* status) {
  guarded_void(status, [&] {
    require(code, "phase code");
    state().set_calculated_phases(*code);
  });
}

// This getter has no status argument; a null pointer only sets the error text.
void GATRIX_mp_GXR_GETCALCULATIONTOLERANCE(double* tolerance) {
  guarded_void(nullptr, [&] {
    require(tolerance, "tolerance");
    *tolerance = state().tolerance();
  });
}
void GATRIX_mp_GXR_SETCALCULATIONTOLERANCE(const double* tolerance, int32_t* status) {
  guarded_void(status, [&] {
    require(tolerance, "tolerance");
    state().set_tolerance(*tolerance);
  });
}

void GATRIX_mp_GXR_GETISLIQUID2WATER(int32_t* flag, int32_t* status) {
  guarded_void(status, [&] {
    require(flag, "flag");
    *flag = state().liquid2_is_water ? 1 : 0;
  });
}
void GATRIX_mp_GXR_SETISLIQUID2WATER(const int32_t* flag, int32_t* status) {
  guarded_void(status, [&] {
    require(flag, "flag");
    state().liquid2_is_water = *flag != 0;
  });
}

// Copies min(length, text_len) bytes with no terminating NUL and pads the rest with blanks, as the
// header's text convention requires; for example, "out of memory" (13 characters) into a 255-byte
// buffer gives 13 characters and 242 blanks, and a longer text is cut at text_len. This procedure
// is not wrapped in guarded.
void GATRIX_mp_GXR_GETERRORMESSAGE(char* text, size_t text_len) {
  if (text == nullptr) return;
  const std::string& e = state().error();
  const std::size_t n = e.size() < text_len ? e.size() : text_len;
  if (n > 0) std::memcpy(text, e.data(), n);
  if (text_len > n) std::memset(text + n, ' ', text_len - n);
}
// Clears the stored text that GATRIX_mp_GXR_GETERRORMESSAGE copies out.
void GATRIX_mp_GXR_RESETERRORMESSAGE(void) { state().reset_error(); }

void GATRIX_mp_GXR_SETSTREAMQMXBYOVERALLPHASESPECIFICATION(const double* T, const double* P, const double* z,
                                                            int64_t* stream, const int32_t* network_id,
                                                            int32_t* status) {
  // The id is zeroed before the guarded body, so any failure leaves 0, the id that means no
  // stream.
  if (stream != nullptr) *stream = 0;
  guarded_void(status, [&] {
    require(T, "temperature");
    require(P, "pressure");
    require(stream, "stream");
    require(network_id, "network id");
    *stream = state().create_stream(*T, *P, z, *network_id);
  });
}

// z, gas, oil, water and amounts are not checked with require here; create_stream and
// create_stream_from_phases receive them as given.
void GATRIX_mp_GXR_SETSTREAMQMXBYINDIVIDUALPHASESPECIFICATION(const double* T, const double* P, const double* gas,
                                                               const double* oil, const double* water,
                                                               const double* amounts, int64_t* stream,
                                                               const int32_t* network_id, int32_t* status) {
  if (stream != nullptr) *stream = 0;
  guarded_void(status, [&] {
    require(T, "temperature");
    require(P, "pressure");
    require(stream, "stream");
    require(network_id, "network id");
    *stream = state().create_stream_from_phases(*T, *P, gas, oil, water, amounts, *network_id);
  });
}

// The component count is taken from the state rather than from the caller.
void GATRIX_mp_GXR_GETPHASEPROPERTIES(const double* T, const double* P, const double* x, const int64_t* stream,
                                      const int32_t* type, const int32_t* set, int32_t* status,
                                      GxrPhaseRecord* record) {
  guarded_void(status, [&] {
    require(T, "temperature");
    require(P, "pressure");
    require(stream, "stream");
    require(type, "phase type");
    require(set, "property set");
    // For example, set 0 or 7 fails with "unknown property set 7"-style text and evaluates
    // nothing.
    if (*set < 1 || *set > 6) throw HandlerError("unknown property set " + std::to_string(*set));
    // Set 6 (densities, internal energies and their derivatives) needs no transport part.
    state().evaluate_phase(*stream, *type, state().number_of_components(), *T, *P, x, record,
                           *set != PROPERTY_SET_DERIVATIVES);
  });
}

// The thermal, derivative and transport subsets, as property sets 1, 6 and 1.
void GATRIX_mp_GXR_GETPHASETHERMALPROPERTIES(const double* T, const double* P, const double* x,
                                             const int64_t* stream, const int32_t* type, int32_t* status,
                                             GxrPhaseRecord* record) {
  // Thermal and transport requests both use set 1, so each fills the whole record, transport
  // included.
  const int32_t set = 1;
  GATRIX_mp_GXR_GETPHASEPROPERTIES(T, P, x, stream, type, &set, status, record);
}
void GATRIX_mp_GXR_GETPHASEDERIVATIVEPROPERTIES(const double* T, const double* P, const double* x,
                                                const int64_t* stream, const int32_t* type, int32_t* status,
                                                GxrPhaseRecord* record) {
  // Skips the transport part, so viscosity, conductivity and tension keep their earlier values.
  const int32_t set = PROPERTY_SET_DERIVATIVES;
  GATRIX_mp_GXR_GETPHASEPROPERTIES(T, P, x, stream, type, &set, status, record);
}
void GATRIX_mp_GXR_GETPHASETRANSPORTPROPERTIES(const double* T, const double* P, const double* x,
                                               const int64_t* stream, const int32_t* type, int32_t* status,
                                               GxrPhaseRecord* record) {
  const int32_t set = 1;
  GATRIX_mp_GXR_GETPHASEPROPERTIES(T, P, x, stream, type, &set, status, record);
}

// Removes the stream outright, whatever its reference count.
void GATRIX_mp_GXR_REMOVESTREAMQMXBYID(const int64_t* stream, int32_t* status) {
  guarded_void(status, [&] {
    require(stream, "stream");
    state().remove(*stream);
  });
}

// Returns 1 only when the stream existed; a null pointer also gives 0, so the two cases cannot be
// told apart without the error text.
int32_t GATRIX_mp_GXR_INCREASEREFCOUNT(const int64_t* stream) {
  return guarded(nullptr, 0, [&] {
    require(stream, "stream");
    return state().increase_ref(*stream) ? 1 : 0;
  });
}

int32_t GATRIX_mp_GXR_DECREASEREFCOUNT(const int64_t* stream) {
  return guarded(nullptr, 0, [&] {
    require(stream, "stream");
    return state().decrease_ref(*stream) ? 1 : 0;
  });
}

void GATRIX_mp_GXR_GETKFACTORS(const double* T, const double* P, const int64_t* stream, const int32_t* type_a,
                               const int32_t* type_b, const int32_t* option, int32_t* flag, double* k_out,
                               int32_t* status, double* k) {
  guarded_void(status, [&] {
    require(T, "temperature");
    require(P, "pressure");
    require(stream, "stream");
    require(type_a, "phase type");
    require(type_b, "phase type");
    require(option, "option");
    // The vector lives per thread and keeps its storage from call to call, so repeated calls need
    // not reallocate; each thread has its own.
    thread_local std::vector<double> K;  // storage kept from call to call
    const int32_t f = state().kfactors(*stream, *T, *P, *type_a, *type_b, *option, K);
    // The flag pointer is optional and is written only when given.
    if (flag != nullptr) *flag = f;
    // n is the size kfactors left in K, and k is an n x 2 column-major array; with n = 3, K goes
    // to k[0..2] and 1/K to k[3..5].
    const std::size_t n = K.size();
    for (std::size_t i = 0; i < n; ++i) {
      if (k_out != nullptr) k_out[i] = K[i];
      if (k != nullptr) {
        k[i] = K[i];
        // A K-factor of zero or below gets a reverse ratio of 0 instead of a division by zero.
        k[n + i] = K[i] > 0 ? 1 / K[i] : 0.0;
      }
    }
  });
}

// Unlike GATRIX_mp_GXR_GETKFACTORS, k is required and a fresh vector is built on each call;
// K.size() values are written to k.
void GATRIX_mp_GXR_GETKFACTORWITHWATER(const double* T, const double* P, const int64_t* stream, int32_t* status,
                                       double* k) {
  guarded_void(status, [&] {
    require(T, "temperature");
    require(P, "pressure");
    require(stream, "stream");
    require(k, "K-factor");
    std::vector<double> K;
    state().kfactors_with_water(*stream, *T, *P, K);
    for (std::size_t i = 0; i < K.size(); ++i) k[i] = K[i];
  });
}

void GATRIX_mp_GXR_ESTIMATEPHASEMOLEFRACTIONS(const double* T, const double* P, const int32_t* n, const double* z,
                                              const int64_t* stream, int32_t* status, double* b) {
  guarded_void(status, [&] {
    require(T, "temperature");
    require(P, "pressure");
    require(n, "component count");
    require(stream, "stream");
    require(b, "phase fractions");
    // The result is indexed 0 to 2, for gas, oil and water in that order, per the header.
    const auto f = state().phase_fractions(*stream, *n, *T, *P, z);
    for (int i = 0; i < 3; ++i) b[i] = f[static_cast<std::size_t>(i)];
  });
}

// path_len is the buffer length passed after the other arguments; trailing blanks and NULs are
// stripped, so "fluid.txt" in a 12-byte blank-padded buffer becomes "fluid.txt".
void GATRIX_mp_GXR_INITFROMPDFFILE(const int32_t* network_id, const char* path, int32_t* status, size_t path_len) {
  guarded_void(status, [&] {
    require(network_id, "network id");
    require(path, "file name");
    std::string_view p(path, path_len);
    while (!p.empty() && (p.back() == ' ' || p.back() == '\0')) p.remove_suffix(1);
    // An inner NUL is rejected because the name could not be passed on intact as a C string.
    if (p.find('\0') != std::string_view::npos) throw HandlerError("file name holds a NUL character");
    // A CompositionError from parsing, with its line number, is caught by guarded and becomes the
    // error text.
    state().define_fluid(*network_id, handler::read_composition_file(std::string(p)));
  });
}

// Returns 0 both for an unknown stream and for a failure.
int32_t GATRIX_mp_GXR_GETNUMBEROFPHASES(const int64_t* stream) {
  return guarded(nullptr, 0, [&] {
    require(stream, "stream");
    return state().number_of_phases(*stream);
  });
}

// x is not checked with require here; add_phase receives it as given.
void GATRIX_mp_GXR_SETNEWPHASETYPE(const int32_t* type, const int32_t* n, const double* T, const double* P,
                                   const double* x, const double* amount, const int64_t* stream, int32_t* status) {
  guarded_void(status, [&] {
    require(type, "phase type");
    require(n, "component count");
    require(T, "temperature");
    require(P, "pressure");
    require(amount, "phase amount");
    require(stream, "stream");
    state().add_phase(*stream, *type, *n, *T, *P, x, *amount);
  });
}

// Returns 0 both when the stream has no phase and when the call fails.
int32_t GATRIX_mp_GXR_GETPHASETYPE(const int64_t* stream) {
  return guarded(nullptr, 0, [&] {
    require(stream, "stream");
    return state().first_phase_type(*stream);
  });
}

// The result comes from state().phase_record and is null when the call fails.
GxrPhaseRecord* GATRIX_mp_GXR_GETSPECIFIEDPHASE(const int32_t* type, GxrPhaseRecord** record, const int64_t* stream) {
  GxrPhaseRecord* r = guarded(nullptr, static_cast<GxrPhaseRecord*>(nullptr), [&] {
    require(type, "phase type");
    require(stream, "stream");
    return state().phase_record(*stream, *type);
  });
  // Written after the guarded call, so *record also becomes null on failure.
  if (record != nullptr) *record = r;
  return r;
}

#ifndef GXR_OMIT_CHECKQMXVARIABLES
// A null record asks evaluate_phase to update only the stream's own record; defining
// GXR_OMIT_CHECKQMXVARIABLES leaves this procedure out of the library.
void GATRIX_mp_GXR_CHECKQMXVARIABLES(const double* T, const double* P, const int32_t* n, const double* x,
                                     const int64_t* stream, const int32_t* type, int32_t* status) {
  guarded_void(status, [&] {
    require(T, "temperature");
    require(P, "pressure");
    require(n, "component count");
    require(stream, "stream");
    require(type, "phase type");
    state().evaluate_phase(*stream, *type, *n, *T, *P, x, nullptr);
  });
}
#endif

// Not wrapped in guarded; returns the stream count straight from the state.
int32_t GATRIX_mp_GXR_GETLISTLENGTH(void) { return state().stream_count(); }

}  // extern "C"
