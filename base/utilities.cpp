/*
 * Looks up component records for messages and classifies component types: current_component and
 * UNIT_NAME read the CPT records (UNIT_NAME through engine().MODULE_POINTERS), while the remaining
 * routines search file units and trim text.
 */
#include "base/utilities.h"

#include <algorithm>

#include "engine.h"
#include "platform/units.h"

namespace vtd::interface {

CurrentComponent current_component(const CPT_T& cpt, int32_t ncomp) {
  CurrentComponent cc;
  cc.index = cpt.CURRENT;
  const Fvec<CPTEL_T>& cptel = cpt.CPTEL;
  // Every bound is checked before the record is indexed; any failure returns the defaults, a blank
  // five-character type and number 0.
  if (cc.index < 1 || cc.index > ncomp || !cptel.allocated() || cc.index > cptel.size()) return cc;
  const CPTEL_T& el = cptel(cc.index);
  copy_blank_padded(el.CTYPE.trimmed(), cc.type.data(), cc.type.size());
  cc.number = el.NUMCMP;
  return cc;
}

std::string UNIT_NAME(std::string_view comp_type, int32_t comp_num) {
  const MODULE_POINTERS_T& mp = engine().MODULE_POINTERS;
  if (mp.CPT == nullptr || mp.GLB == nullptr || comp_num < 1) return {};
  const Fvec<CPTEL_T>& cptel = mp.CPT->CPTEL;
  if (!cptel.allocated()) return {};
  // Only records within both NCOMP and the allocated size are ever read.
  const int32_t n = std::min(mp.GLB->NCOMP, cptel.size());
  const std::string_view type = trim_right(comp_type);
  auto named = [&](const CPTEL_T& c) { return c.NUMCMP == comp_num && trim_right(c.CTYPE.view()) == type; };
  // Component numbers are the components' places in the records; a search covers records
  // numbered otherwise.
  const CPTEL_T* found = comp_num <= n && named(cptel(comp_num)) ? &cptel(comp_num) : nullptr;
  // The fallback scan runs in record order, so the first match wins when several records share
  // type and number.
  for (int32_t k = 1; found == nullptr && k <= n; ++k)
    if (named(cptel(k))) found = &cptel(k);
  return found != nullptr ? std::string(found->CDESC.trimmed()) : std::string();
}

int32_t COMPONENT_TYPE_CODE(std::string_view type) noexcept {
  // A shorter type yields a shorter prefix, so a four-character "PIPE" gets OTHER.
  const std::string_view t = type.substr(0, 5);
  if (t == "BREAK") return type_code::BREAK;
  if (t == "FILL ") return type_code::FILL;
  if (t == "PIPE ") return type_code::PIPE;
  if (t == "TEE  ") return type_code::TEE;
  return type_code::OTHER;
}

int32_t FREE_UNIT(int32_t n) {
  // 101 units are tried, n through n+100 inclusive.
  for (int32_t unit = n; unit <= n + 100; ++unit)
    if (!platform::units().connected(unit)) return unit;
  return n + 101;
}

int32_t TRIMMED_LENGTH(const char* text, int32_t L) noexcept {
  if (text == nullptr) return 1;
  // Positions are 1-based: "AB  " with L 4 gives 2.
  for (int32_t i = L; i >= 1; --i)
    if (text[i - 1] != ' ' && text[i - 1] != '\0') return i;
  return 1;
}

void HOST_FLASH_CALL(intptr_t, int32_t, int32_t, int32_t, Fvec<CPTCELL_T>&, int32_t, void*, int32_t) noexcept {}

}  // namespace vtd::interface
