// Numbers in messages: the shortest text that reads back as the same double, so that two
// values a message sets side by side never look alike unless they are.
#pragma once

#include <charconv>
#include <string>

namespace vtd::properties::handler {

/// Shortest round-trip text of v ("1e-200", "250000", "nan", "-inf").
[[nodiscard]] inline std::string shortest_number(double v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

}  // namespace vtd::properties::handler
