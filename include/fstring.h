// Fixed-length, blank-padded text fields (CHARACTER(n) members of the records) and the
// one helper that writes text into a caller's buffer.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace vtd {

/// Writes src into dst[0..len) blank-padded and truncated to len; no NUL is written.
inline void copy_blank_padded(std::string_view src, char* dst, std::size_t len) noexcept {
  if (dst == nullptr) return;
  const std::size_t n = std::min(src.size(), len);
  if (n > 0) std::memcpy(dst, src.data(), n);
  if (len > n) std::memset(dst + n, ' ', len - n);
}

/// The text without trailing blanks and NUL characters.
inline std::string_view trim_right(std::string_view s) noexcept {
  std::size_t n = s.size();
  while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\0')) --n;
  return s.substr(0, n);
}

/// CHARACTER(N): always N characters, blank-padded; never NUL-terminated.
template <std::size_t N>
struct FString {
  char c[N];
  FString() noexcept { std::memset(c, ' ', N); }
  FString(std::string_view s) noexcept { assign(s); }  // NOLINT: implicit like a Fortran assignment
  void assign(std::string_view s) noexcept { copy_blank_padded(s, c, N); }
  /// A field of zero bytes, as a record template holds it before anything is written.
  static FString zeros() noexcept {
    FString f;
    std::memset(f.c, 0, N);
    return f;
  }
  [[nodiscard]] std::string_view view() const noexcept { return {c, N}; }
  [[nodiscard]] std::string_view trimmed() const noexcept { return trim_right(view()); }
  [[nodiscard]] std::string str() const { return std::string(view()); }
  static constexpr std::size_t size() noexcept { return N; }
  bool operator==(std::string_view s) const noexcept {
    // Fortran comparison: the shorter operand is padded with blanks.
    return trim_right(view()) == trim_right(s);
  }
};

}  // namespace vtd
