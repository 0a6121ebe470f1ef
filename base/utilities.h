// Small routines several subsystems share.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "cpt.h"
#include "fvec.h"

namespace vtd::interface {

/// Component type codes.
namespace type_code {
inline constexpr int32_t BREAK = 1;
inline constexpr int32_t FILL = 2;
inline constexpr int32_t PIPE = 3;
inline constexpr int32_t TEE = 4;
inline constexpr int32_t OTHER = 5;
}  // namespace type_code

/// Numeric code of a five-character component type, compared exactly (blanks and case
/// count): "BREAK" 1, "FILL " 2, "PIPE " 3, "TEE  " 4, anything else 5.
int32_t COMPONENT_TYPE_CODE(std::string_view type) noexcept;

/// The current component as messages name it.
struct CurrentComponent {
  int32_t index = 0;                     ///< CPT.CURRENT
  std::string type = std::string(5, ' '); ///< its type, five characters, blank-padded
  int32_t number = 0;                    ///< its component number
};
/// The component CPT.CURRENT designates; a blank type and number 0 when the index lies
/// outside 1..ncomp or the component records are not allocated.
CurrentComponent current_component(const CPT_T& cpt, int32_t ncomp);

/// The name by which the host knows the unit of a component of the instance being
/// integrated: the description of the component of type comp_type (compared without
/// trailing blanks) and number comp_num, which the network builder takes from the host
/// (a boundary component carries the name of the unit at whose end it sits). Empty when
/// no instance is bound, when no component has that type and number (callers that name a
/// system, a routine or a count pass a type no component has) or when the host gave no
/// name. Only for messages: it searches the component records.
std::string UNIT_NAME(std::string_view comp_type, int32_t comp_num);

/// First unit in n..n+100 that is not connected to a file; n + 101 when all are.
int32_t FREE_UNIT(int32_t n);

/// Position of the last character of text[0..L) that is neither blank nor NUL; 1 when
/// there is none or L <= 0.
int32_t TRIMMED_LENGTH(const char* text, int32_t L) noexcept;

/// Takes the host's flash calculation for cells first..last at the given time level. The
/// host's flash procedure passes nothing back, so the cells keep their property values.
void HOST_FLASH_CALL(intptr_t flash, int32_t zero, int32_t first, int32_t last, Fvec<CPTCELL_T>& cells,
                     int32_t level, void* block, int32_t mode) noexcept;

}  // namespace vtd::interface
