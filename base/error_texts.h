// The numbered error texts that the host fetches for a returned status code.
#pragma once

#include <cstdint>
#include <string>

namespace vtd::interface {

/// Length of an error text.
inline constexpr std::size_t ERROR_TEXT_LENGTH = 60;

/// The text of code (1..116) blank-padded to 60 characters, or "Invalid error code".
std::string error_text(int32_t code);

}  // namespace vtd::interface
