#include "base/utilities.h"

#include "platform/units.h"

namespace vtd::interface {

int32_t COMPONENT_TYPE_CODE(std::string_view type) noexcept {
  const std::string_view t = type.substr(0, 5);
  if (t == "BREAK") return type_code::BREAK;
  if (t == "FILL ") return type_code::FILL;
  if (t == "PIPE ") return type_code::PIPE;
  if (t == "TEE  ") return type_code::TEE;
  return type_code::OTHER;
}

int32_t FREE_UNIT(int32_t n) {
  for (int32_t unit = n; unit <= n + 100; ++unit)
    if (!platform::units().connected(unit)) return unit;
  return n + 101;
}

int32_t TRIMMED_LENGTH(const char* text, int32_t L) noexcept {
  if (text == nullptr) return 1;
  for (int32_t i = L; i >= 1; --i)
    if (text[i - 1] != ' ' && text[i - 1] != '\0') return i;
  return 1;
}

void HOST_FLASH_CALL(intptr_t, int32_t, int32_t, int32_t, Fvec<CPTCELL_T>&, int32_t, void*, int32_t) noexcept {}

}  // namespace vtd::interface
