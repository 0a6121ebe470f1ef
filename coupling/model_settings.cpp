/*
 * Implements the settings accessors: getters that copy a field, setters built on three range-check
 * templates, component association, views over the host's identifier and molar-mass arrays, and
 * the engine-name and status texts. Setters bounded by other fields (MIN_DT, END_TIME,
 * OUTPUT_INTERVAL) test those fields' current values, so the order of calls decides what is
 * accepted. Array views are heap records held by the settings object, rebound on each fetch and
 * freed apart from the host arrays they describe. The one module record holds the status text
 * table and the last view-binding procedure.
 */
#include "coupling/model_settings.h"

#include <new>

#include "engine.h"

namespace vtd::coupling {

namespace {

// The settings checks test "above the upper bound" and "below the lower bound" only, so
// a NaN, which compares false with both, passes and is stored.
template <class T, class F>
int32_t set_checked(T& field, F value, F lo, F hi, int32_t above, int32_t below) noexcept {
  // The upper bound is tested first, so if a field-derived lo exceeds hi every value is refused.
  // For example MODEL_SET_NADINT(s, 150) gives -10 and MODEL_SET_NADINT(s, -1) gives -20, with
  // NADINT unchanged in both.
  if (value > hi) return above;
  if (value < lo) return below;
  // The cast lets integer arguments fill real fields, as ARFRCT and RECOV_FACTOR do:
  // MODEL_SET_RECOV_FACTOR(s, 4) stores 4.0.
  field = static_cast<T>(value);
  return 0;
}

// Option setters that store a default when the value is refused: -1 at or below the
// range, -2 above it.
template <class T>
int32_t set_or_default(T& field, T value, T lo, T hi, T fallback) noexcept {
  // With PROP_OPT1 (1..3, default 3), 0 stores 3 and returns -1, 4 stores 3 and returns -2, and 2
  // is stored with 0. A NaN for PROP_OPT2 fails both tests and is stored.
  if (value < lo) {
    field = fallback;
    return -1;
  }
  if (value > hi) {
    field = fallback;
    return -2;
  }
  field = value;
  return 0;
}

// Positive-only options: anything not above 0 takes the default with -1.
template <class T>
int32_t set_positive(T& field, T value, T fallback) noexcept {
  // Zero is refused as well as negatives, but for real fields a NaN is not <= 0 and is stored.
  // Where the default is 0 (VEL_INLET_UOP, NSTREAM), a refused value leaves the field holding a
  // value this setter itself refuses.
  if (value <= 0) {
    field = fallback;
    return -1;
  }
  field = value;
  return 0;
}

template <class T>
int32_t get(const T& field, T& out) noexcept {
  out = field;
  return 0;
}

// Allocates the view on first use and keeps it for later calls. Returns 1 only when that
// allocation fails, leaving view null. Otherwise it returns the binder's status, or 0 with an
// empty unbound view when the settings object holds no host address.
int32_t bind_view(ARRAY_VIEW_T*& view, intptr_t address, DESCRIPTOR_CALLBACK_T binder, int32_t n) noexcept {
  if (view == nullptr) {
    view = new (std::nothrow) ARRAY_VIEW_T{};
    if (view == nullptr) return 1;
  }
  *view = ARRAY_VIEW_T{};  // an empty rank-1 view: no base, no flags
  // Going through CALL_DESCRIPTOR_CALLBACK records the binder in the module's LAST_BINDER.
  if (address != 0) return CALL_DESCRIPTOR_CALLBACK(address, *view, binder, n);
  return 0;
}

// Deletes only the view record, never the host array it points into; a second call finds null and
// returns 0.
int32_t free_view(ARRAY_VIEW_T*& view) noexcept {
  if (view == nullptr) return 0;
  delete view;
  view = nullptr;
  return 0;
}

// Describes the host array as a 1-based rank-1 array of contiguous elements. For n = 5 reals this
// gives extent 5 and an element length and stride of 8 bytes; a negative n gives extent 0. BOUND
// is the flag copy_view checks before reading.
int32_t fill_view(intptr_t address, ARRAY_VIEW_T& view, int32_t n, int64_t elem_len) noexcept {
  view.base = reinterpret_cast<void*>(address);
  view.elem_len = elem_len;
  view.rank = 1;
  view.extent = n > 0 ? n : 0;
  view.stride = elem_len;
  view.lower_bound = 1;
  view.flags = ARRAY_VIEW_T::BOUND;
  return 0;
}

// Copies elements 1..n of a bound view. A view that is not bound (no host array, or the
// view record could not be had) is never read.
template <class T>
void copy_view(const ARRAY_VIEW_T* view, int32_t n, T* values) noexcept {
  if (n <= 0 || values == nullptr || view == nullptr || (view->flags & ARRAY_VIEW_T::BOUND) == 0) return;
  const T* host = static_cast<const T*>(view->base);
  // Copies at most the bound extent, so a view bound with fewer than n elements leaves the tail of
  // values untouched; values[k] takes host element k+1.
  const int64_t count = n < view->extent ? n : view->extent;
  for (int64_t k = 0; k < count; ++k) values[k] = host[k];
}

}  // namespace

// The single module record behind the status texts and LAST_BINDER, held inside the engine state.
SETTINGS_MODULE_T& settings_module() noexcept { return engine().coupling.get(); }

// The callback refsolver calls: copies the resolved address into *object. With either pointer null
// it writes nothing and still returns 0.
extern "C" int32_t REF_CALLBACK(intptr_t* address, intptr_t* object) {
  if (address != nullptr && object != nullptr) *object = *address;
  return 0;
}

// ---- getters ----
int32_t MODEL_GET_NADINT(const MODEL_SETTINGS& s, int32_t& v) noexcept { return get(s.NADINT, v); }
int32_t MODEL_GET_MAXAUTO(const MODEL_SETTINGS& s, int32_t& v) noexcept { return get(s.MAXAUTO, v); }
// ARFRCT and RECOV_FACTOR are read as reals although their setters take integers.
int32_t MODEL_GET_ARFRCT(const MODEL_SETTINGS& s, double& v) noexcept { return get(s.ARFRCT, v); }
int32_t MODEL_GET_RECOV_FACTOR(const MODEL_SETTINGS& s, double& v) noexcept { return get(s.RECOV_FACTOR, v); }
int32_t MODEL_GET_CONV_CRIT(const MODEL_SETTINGS& s, double& v) noexcept { return get(s.CONV_CRIT, v); }
int32_t MODEL_GET_MAX_ITS(const MODEL_SETTINGS& s, int32_t& v) noexcept { return get(s.MAX_ITS, v); }
int32_t MODEL_GET_FIFG(const MODEL_SETTINGS& s, double& v) noexcept { return get(s.FIFG, v); }
int32_t MODEL_GET_RXTRPH(const MODEL_SETTINGS& s, double& v) noexcept { return get(s.RXTRPH, v); }
int32_t MODEL_GET_MAXVOL(const MODEL_SETTINGS& s, double& v) noexcept { return get(s.MAXVOL, v); }
int32_t MODEL_GET_START_TIME(const MODEL_SETTINGS& s, double& v) noexcept { return get(s.START_TIME, v); }
int32_t MODEL_GET_NPHASE(const MODEL_SETTINGS& s, int32_t& v) noexcept { return get(s.NPHASE, v); }
int32_t MODEL_GET_IENERGY(const MODEL_SETTINGS& s, int32_t& v) noexcept { return get(s.IENERGY, v); }
int32_t MODEL_GET_DISSIPATION(const MODEL_SETTINGS& s, int32_t& v) noexcept { return get(s.DISSIPATION, v); }
int32_t MODEL_GET_SIM_MODE(const MODEL_SETTINGS& s, int32_t& v) noexcept { return get(s.SIM_MODE, v); }
int32_t MODEL_GET_CHOKED_FLOW(const MODEL_SETTINGS& s, int32_t& v) noexcept { return get(s.CHOKED_FLOW, v); }
int32_t MODEL_GET_PHASE_CHANGE(const MODEL_SETTINGS& s, int32_t& v) noexcept { return get(s.PHASE_CHANGE, v); }
int32_t MODEL_GET_FRICTION(const MODEL_SETTINGS& s, int32_t& v) noexcept { return get(s.FRICTION_FLAG, v); }
// OPT216 reads VEL_INLET_UOP and NCOMP reads NC.
int32_t MODEL_GET_OPT216(const MODEL_SETTINGS& s, int32_t& v) noexcept { return get(s.VEL_INLET_UOP, v); }
int32_t MODEL_GET_NCOMP(const MODEL_SETTINGS& s, int32_t& v) noexcept { return get(s.NC, v); }
int32_t MODEL_GET_NSTREAM(const MODEL_SETTINGS& s, int32_t& v) noexcept { return get(s.NSTREAM, v); }
int32_t MODEL_GET_PROP_OPT1(const MODEL_SETTINGS& s, int32_t& v) noexcept { return get(s.PROP_OPT1, v); }
int32_t MODEL_GET_PROP_OPT2(const MODEL_SETTINGS& s, double& v) noexcept { return get(s.PROP_OPT2, v); }
int32_t MODEL_GET_PROP_OPT3(const MODEL_SETTINGS& s, int32_t& v) noexcept { return get(s.PROP_OPT3, v); }
int32_t MODEL_GET_PROP_OPT4(const MODEL_SETTINGS& s, int32_t& v) noexcept { return get(s.PROP_OPT4, v); }
int32_t MODEL_GET_PROP_OPT5(const MODEL_SETTINGS& s, double& v) noexcept { return get(s.PROP_OPT5, v); }
int32_t MODEL_GET_PROP_OPT6(const MODEL_SETTINGS& s, int32_t& v) noexcept { return get(s.PROP_OPT6, v); }
int32_t MODEL_GET_PROP_OPT7(const MODEL_SETTINGS& s, int32_t& v) noexcept { return get(s.PROP_OPT7, v); }
int32_t MODEL_GET_PROP_OPT8(const MODEL_SETTINGS& s, double& v) noexcept { return get(s.PROP_OPT8, v); }
// The three criteria are 64-bit words returned unchanged.
int32_t MODEL_GET_PTR1(const MODEL_SETTINGS& s, int64_t& v) noexcept { return get(s.TEMPERATURE_CRITERION, v); }
int32_t MODEL_GET_PTR2(const MODEL_SETTINGS& s, int64_t& v) noexcept { return get(s.PRESSURE_CRITERION, v); }
int32_t MODEL_GET_PTR3(const MODEL_SETTINGS& s, int64_t& v) noexcept { return get(s.COMPOSITION_CRITERION, v); }
int32_t MODEL_GET_MIN_DT(const MODEL_SETTINGS& s, double& v) noexcept { return get(s.MIN_DT, v); }
int32_t MODEL_GET_MAX_DT(const MODEL_SETTINGS& s, double& v) noexcept { return get(s.MAX_DT, v); }
int32_t MODEL_GET_CURRENT_DT(const MODEL_SETTINGS& s, double& v) noexcept { return get(s.CURRENT_DT, v); }
int32_t MODEL_GET_END_TIME(const MODEL_SETTINGS& s, double& v) noexcept { return get(s.END_TIME, v); }
int32_t MODEL_GET_OUTPUT_INTERVAL(const MODEL_SETTINGS& s, double& v) noexcept { return get(s.OUTPUT_INTERVAL, v); }
int32_t MODEL_GET_RECOVERY_INTERVAL(const MODEL_SETTINGS& s, double& v) noexcept {
  return get(s.RECOVERY_INTERVAL, v);
}

// ---- setters ----
int32_t MODEL_SET_NADINT(MODEL_SETTINGS& s, int32_t v) noexcept { return set_checked(s.NADINT, v, 0, 100, -10, -20); }
int32_t MODEL_SET_MAXAUTO(MODEL_SETTINGS& s, int32_t v) noexcept { return set_checked(s.MAXAUTO, v, 0, 100, -10, -20); }
// Only 0 and 1 pass, stored as 0.0 or 1.0; 2 gives -10 and -1 gives -20.
int32_t MODEL_SET_ARFRCT(MODEL_SETTINGS& s, int32_t v) noexcept { return set_checked(s.ARFRCT, v, 0, 1, -10, -20); }
int32_t MODEL_SET_RECOV_FACTOR(MODEL_SETTINGS& s, int32_t v) noexcept {
  return set_checked(s.RECOV_FACTOR, v, 1, 10, -10, -20);
}
int32_t MODEL_SET_CONV_CRIT(MODEL_SETTINGS& s, double v) noexcept {
  return set_checked(s.CONV_CRIT, v, 0.0, 1.0, -10, -20);
}
int32_t MODEL_SET_MAX_ITS(MODEL_SETTINGS& s, int32_t v) noexcept { return set_checked(s.MAX_ITS, v, 0, 10, -10, -20); }
// There is no upper bound: any value from 0 up, and a NaN, is stored; only a negative value gives
// -20.
int32_t MODEL_SET_FIFG(MODEL_SETTINGS& s, double v) noexcept {
  if (v < 0.0) return -20;
  s.FIFG = v;
  return 0;
}
// The relaxation weight assigns the two codes the other way round.
int32_t MODEL_SET_RXTRPH(MODEL_SETTINGS& s, int32_t v) noexcept { return set_checked(s.RXTRPH, v, 0, 1, -20, -10); }
int32_t MODEL_SET_MAXVOL(MODEL_SETTINGS& s, double v) noexcept { return set_checked(s.MAXVOL, v, 0.0, 1.0, -10, -20); }
// As for FIFG, only a negative start time is refused.
int32_t MODEL_SET_START_TIME(MODEL_SETTINGS& s, double v) noexcept {
  if (v < 0.0) return -20;
  s.START_TIME = v;
  return 0;
}
int32_t MODEL_SET_NPHASE(MODEL_SETTINGS& s, int32_t v) noexcept { return set_checked(s.NPHASE, v, 2, 3, -10, -20); }
int32_t MODEL_SET_IENERGY(MODEL_SETTINGS& s, int32_t v) noexcept { return set_checked(s.IENERGY, v, 0, 3, -10, -20); }
int32_t MODEL_SET_DISSIPATION(MODEL_SETTINGS& s, int32_t v) noexcept {
  return set_checked(s.DISSIPATION, v, 0, 1, -10, -20);
}
int32_t MODEL_SET_SIM_MODE(MODEL_SETTINGS& s, int32_t v) noexcept { return set_checked(s.SIM_MODE, v, 0, 4, -10, -20); }
int32_t MODEL_SET_CHOKED_FLOW(MODEL_SETTINGS& s, int32_t v) noexcept {
  return set_checked(s.CHOKED_FLOW, v, 0, 4, -10, -20);
}
int32_t MODEL_SET_PHASE_CHANGE(MODEL_SETTINGS& s, int32_t v) noexcept {
  return set_checked(s.PHASE_CHANGE, v, 0, 4, -10, -20);
}
int32_t MODEL_SET_OPT96(MODEL_SETTINGS& s, int32_t v) noexcept {
  s.OPTION_96 = v;
  return 0;
}
int32_t MODEL_SET_OPT100(MODEL_SETTINGS& s, int32_t v) noexcept {
  s.OPTION_100 = v;
  return 0;
}
int32_t MODEL_SET_FRICTION(MODEL_SETTINGS& s, int32_t v) noexcept {
  return set_checked(s.FRICTION_FLAG, v, -3, 3, -10, -20);
}
// The upper bound is MAX_DT as it stands now: with MAX_DT 10, 20 gives -10 and 0.5 is stored.
// Setting MAX_DT first widens or narrows what is accepted here.
int32_t MODEL_SET_MIN_DT(MODEL_SETTINGS& s, double v) noexcept {
  return set_checked(s.MIN_DT, v, 1e-6, s.MAX_DT, -10, -20);
}
int32_t MODEL_SET_MAX_DT(MODEL_SETTINGS& s, double v) noexcept {
  if (v > 100.0) {  // the largest step the engine takes, whatever MIN_DT is
    s.MAX_DT = 100.0;
    return 0;
  }
  // At or below 100 the step must not undercut MIN_DT: with MIN_DT 0.5, 0.1 gives -20 and 2 is
  // stored.
  if (v < s.MIN_DT) return -20;
  s.MAX_DT = v;
  return 0;
}
// Zero is accepted; values above 100 are clamped, as for MAX_DT, and return 0.
int32_t MODEL_SET_CURRENT_DT(MODEL_SETTINGS& s, double v) noexcept {
  if (v > 100.0) {
    s.CURRENT_DT = 100.0;
    return 0;
  }
  if (v < 0.0) return -20;
  s.CURRENT_DT = v;
  return 0;
}
// The only bound is a lower one, the current MAX_DT: with MAX_DT 1, 0.5 gives -20 and any larger
// end time is stored.
int32_t MODEL_SET_END_TIME(MODEL_SETTINGS& s, double v) noexcept {
  if (v < s.MAX_DT) return -20;
  s.END_TIME = v;
  return 0;
}
// Both bounds are other fields, so MAX_DT and END_TIME must be set before this. With MAX_DT 1 and
// END_TIME 50, 60 gives -10 and 0.5 gives -20.
int32_t MODEL_SET_OUTPUT_INTERVAL(MODEL_SETTINGS& s, double v) noexcept {
  return set_checked(s.OUTPUT_INTERVAL, v, s.MAX_DT, s.END_TIME, -10, -20);
}
int32_t MODEL_SET_RECOVERY_INTERVAL(MODEL_SETTINGS& s, double v) noexcept {
  return set_checked(s.RECOVERY_INTERVAL, v, 0.01, 100.0, -10, -20);
}
int32_t MODEL_SET_PROP_OPT1(MODEL_SETTINGS& s, int32_t v) noexcept { return set_or_default(s.PROP_OPT1, v, 1, 3, 3); }
int32_t MODEL_SET_PROP_OPT2(MODEL_SETTINGS& s, double v) noexcept {
  return set_or_default(s.PROP_OPT2, v, 0.0, 1.0, 0.5);
}
int32_t MODEL_SET_PROP_OPT3(MODEL_SETTINGS& s, int32_t v) noexcept { return set_or_default(s.PROP_OPT3, v, 1, 5, 3); }
// Stores any value and always returns 0, as OPT96 and OPT100 do.
int32_t MODEL_SET_PROP_OPT4(MODEL_SETTINGS& s, int32_t v) noexcept {
  s.PROP_OPT4 = v;
  return 0;
}
// 0.0 or a negative value stores 1.0 and returns -1; 2.5 is stored as given.
int32_t MODEL_SET_PROP_OPT5(MODEL_SETTINGS& s, double v) noexcept { return set_positive(s.PROP_OPT5, v, 1.0); }
int32_t MODEL_SET_PROP_OPT6(MODEL_SETTINGS& s, int32_t v) noexcept { return set_or_default(s.PROP_OPT6, v, 1, 2, 1); }
int32_t MODEL_SET_PROP_OPT7(MODEL_SETTINGS& s, int32_t v) noexcept { return set_or_default(s.PROP_OPT7, v, 1, 2, 1); }
int32_t MODEL_SET_PROP_OPT8(MODEL_SETTINGS& s, double v) noexcept { return set_positive(s.PROP_OPT8, v, 1.0); }
int32_t MODEL_SET_OPT216(MODEL_SETTINGS& s, int32_t v) noexcept { return set_positive(s.VEL_INLET_UOP, v, 0); }
int32_t MODEL_SET_NSTREAM(MODEL_SETTINGS& s, int32_t v) noexcept { return set_positive(s.NSTREAM, v, 0); }

// ---- component association ----
int32_t MODEL_ASSOCIATE_COMPONENT(MODEL_SETTINGS& s, int32_t n) noexcept {
  // Only the first association sets the number. Later calls, even with the same n, leave it
  // unchanged and mark ASSOCIATION_STATUS 2.
  if (s.COMPONENT_NUMBER == NOT_SET) {
    s.COMPONENT_NUMBER = n;
    return 0;
  }
  s.ASSOCIATION_STATUS = 2;  // the first association stands
  return -1;
}
int32_t MODEL_GET_COMPONENT(const MODEL_SETTINGS& s, int32_t& n) noexcept { return get(s.COMPONENT_NUMBER, n); }
// Clears the number so that a new association can succeed. ASSOCIATION_STATUS is left as it was,
// so a status of 2 still reads as the error text.
int32_t MODEL_RELEASE_COMPONENT(MODEL_SETTINGS& s) noexcept {
  s.COMPONENT_NUMBER = NOT_SET;
  return 0;
}

// ---- host arrays ----
int32_t INT_DESCRIPTOR_CALLBACK(intptr_t address, ARRAY_VIEW_T& view, int32_t n) noexcept {
  return fill_view(address, view, n, 4);
}
// Molar-mass elements are 8-byte reals.
int32_t REAL_DESCRIPTOR_CALLBACK(intptr_t address, ARRAY_VIEW_T& view, int32_t n) noexcept {
  return fill_view(address, view, n, 8);
}
int32_t CALL_DESCRIPTOR_CALLBACK(intptr_t address, ARRAY_VIEW_T& view, DESCRIPTOR_CALLBACK_T procedure,
                                 int32_t n) noexcept {
  // The procedure is recorded before the call, so LAST_BINDER names it whatever status it returns.
  settings_module().LAST_BINDER = procedure;
  return procedure(address, view, n);
}

int32_t MODEL_BIND_INT_ARRAY(MODEL_SETTINGS& s, int32_t n) noexcept {
  return bind_view(s.ID_ARRAY_VIEW, s.ID_ARRAY_ADDRESS, &INT_DESCRIPTOR_CALLBACK, n);
}
int32_t MODEL_BIND_REAL_ARRAY(MODEL_SETTINGS& s, int32_t n) noexcept {
  return bind_view(s.MW_ARRAY_VIEW, s.MW_ARRAY_ADDRESS, &REAL_DESCRIPTOR_CALLBACK, n);
}
// The binding status is not passed on and the call always returns 0; when the view could not be
// allocated or has no host address, values is left as it was. Each call rebinds, so the view
// follows the current host address and n.
int32_t MODEL_GET_INT_ARRAY(MODEL_SETTINGS& s, int32_t n, int32_t* values) noexcept {
  MODEL_BIND_INT_ARRAY(s, n);
  copy_view(s.ID_ARRAY_VIEW, n, values);
  return 0;
}
int32_t MODEL_GET_REAL_ARRAY(MODEL_SETTINGS& s, int32_t n, double* values) noexcept {
  MODEL_BIND_REAL_ARRAY(s, n);
  copy_view(s.MW_ARRAY_VIEW, n, values);
  return 0;
}
int32_t MODEL_FREE_INT_ARRAY(MODEL_SETTINGS& s) noexcept { return free_view(s.ID_ARRAY_VIEW); }
int32_t MODEL_FREE_REAL_ARRAY(MODEL_SETTINGS& s) noexcept { return free_view(s.MW_ARRAY_VIEW); }

// ---- texts ----
int32_t MODEL_GET_ENGINE_NAME(char* text, std::size_t text_len) noexcept {
  static constexpr char NAME[10] = {'V', 'E', 'L', 'M', '\0', ' ', ' ', ' ', ' ', ' '};
  copy_blank_padded(std::string_view(NAME, sizeof NAME), text, text_len);
  return 0;
}

// Rewrites both entries on every call; entry 0 serves status 1 and entry 1 serves status 2, as
// MODEL_STATUS_TEXT indexes them.
void FILL_STATUS_TEXTS() noexcept {
  SETTINGS_MODULE_T& m = settings_module();
  m.STATUS_TEXTS[0].assign("ALL OK");
  m.STATUS_TEXTS[1].assign("Error: Component number has already been associated");
}

FString<20> MODEL_STATUS_TEXT(const MODEL_SETTINGS& s) noexcept {
  // Filled here so the texts exist even when nothing filled the table before.
  FILL_STATUS_TEXTS();
  FString<20> out;
  // A status outside the table's two entries names no text: blanks rather than a read
  // beyond the table.
  if (s.ASSOCIATION_STATUS == 1 || s.ASSOCIATION_STATUS == 2)
    out.assign(settings_module().STATUS_TEXTS[s.ASSOCIATION_STATUS - 1].view().substr(0, 20));
  // Status 1 gives "ALL OK"; status 2 gives the first 20 characters, "Error: Component num".
  return out;
}

}  // namespace vtd::coupling
