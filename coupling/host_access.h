// Reading the host's network description: the words of chain elements and boundary
// records that the builder reads at fixed offsets, and the settings object and engine
// component behind an element. Every helper takes element and record addresses as the
// host handed them and never dereferences a null one.
#pragma once

#include <cstdint>
#include <cstring>

#include "coupling/model_settings.h"
#include "ppl.h"

namespace vtd::coupling::host_access {

/// The word of `T` at address + offset (the host's objects are not aligned for us).
template <class T>
T word_at(intptr_t address, int offset) noexcept {
  T v{};
  if (address != 0) std::memcpy(&v, reinterpret_cast<const void*>(address + offset), sizeof v);
  return v;
}

/// Handles the host library takes for an element's fluid, geometry and insulation: the
/// address of the element's own word for each.
inline intptr_t* fluid(intptr_t element) noexcept { return reinterpret_cast<intptr_t*>(element + CHM_FLUID); }
inline intptr_t* geometry(intptr_t element) noexcept { return reinterpret_cast<intptr_t*>(element + CHM_GEOMETRY); }
inline intptr_t* insulation(intptr_t element) noexcept {
  return reinterpret_cast<intptr_t*>(element + CHM_INSULATION);
}
inline intptr_t* settings_ref(intptr_t element) noexcept {
  return reinterpret_cast<intptr_t*>(element + CHM_MODEL_REF);
}
inline bool is_last(intptr_t element) noexcept { return (word_at<int32_t>(element, CHM_LAST_FLAG) & 1) != 0; }
inline bool is_first(intptr_t element) noexcept { return (word_at<int32_t>(element, CHM_FIRST_FLAG) & 1) != 0; }

/// The boundary record of an element, 0 if none.
inline intptr_t boundary(intptr_t element) noexcept { return word_at<intptr_t>(element, CHM_BOUNDARY); }
inline bool is_inlet(intptr_t record) noexcept { return word_at<int32_t>(record, BND_INLET) == 0; }
inline bool is_outlet(intptr_t record) noexcept { return word_at<int32_t>(record, BND_OUTLET) == 0; }
/// The boundary fluid's handle: the address the record holds at +0.
inline intptr_t* boundary_fluid(intptr_t record) noexcept {
  return reinterpret_cast<intptr_t*>(word_at<intptr_t>(record, BND_FLUID));
}
inline intptr_t* boundary_settings_ref(intptr_t record) noexcept {
  return reinterpret_cast<intptr_t*>(record + BND_MODEL_REF);
}

/// Resolves a settings reference; 0 and the object, or the resolver's non-zero status
/// (1 when it succeeded without giving an object).
inline int32_t resolve(intptr_t* reference, MODEL_SETTINGS*& object) noexcept {
  object = nullptr;
  intptr_t address = 0;
  REF_CALLBACK_T callback = &REF_CALLBACK;
  const int32_t s = refsolver(reference, &address, &callback);
  if (s != 0) return s;
  if (address == 0) return 1;
  object = &settings_at(address);
  return 0;
}

/// The engine component associated with a settings reference: 0 and the number
/// (NOT_SET when none), or the resolver's status.
inline int32_t component(intptr_t* reference, int32_t& n) noexcept {
  n = NOT_SET;
  MODEL_SETTINGS* s = nullptr;
  const int32_t st = resolve(reference, s);
  if (st != 0) return st;
  return MODEL_GET_COMPONENT(*s, n);
}
/// The component of an element (its own settings object).
inline int32_t element_component(intptr_t element, int32_t& n) noexcept {
  if (element == 0) {
    n = NOT_SET;
    return 1;
  }
  return component(settings_ref(element), n);
}
/// The component of an element's boundary record (NOT_SET and 1 when it has none).
inline int32_t boundary_component(intptr_t element, int32_t& n) noexcept {
  const intptr_t record = boundary(element);
  if (record == 0) {
    n = NOT_SET;
    return 1;
  }
  return component(boundary_settings_ref(record), n);
}

/// A phase value of a fluid (phase 1 gas, 2 oil, 3 water).
inline double phase_value(double (*get)(intptr_t*, int32_t*), intptr_t* fluid_handle, int32_t phase) noexcept {
  return get(fluid_handle, &phase);
}

}  // namespace vtd::coupling::host_access
