#include "keyword/store.h"

#include "base/messages.h"
#include "keyword/dictionary.h"

namespace vtd::keyword {

void reset_next_free() noexcept {
  ValueStores& s = stores();
  s.EKM_NEXT_INT = 1;
  s.EKM_NEXT_REAL = 1;
  s.EKM_NEXT_STR = 1;
}

int32_t slot_word(int32_t slot) noexcept {
  if (slot < 1 || slot > SLOT_TABLE_WORDS) return 0;
  return dictionary().EKM_SLOT_TABLE(slot);
}

namespace {

constexpr std::string_view NOT_READ = "ERROR: VALUE NOT READ IN:";

/// The store element that holds value `index` of the occurrence at `slot`, or 0 when the
/// value was not read in (after reporting it when the first value of an occurrence that
/// was never filed is asked for).
int32_t element_of(int32_t slot, std::string_view name, int32_t index, int32_t next_free, intptr_t host_log) noexcept {
  const int64_t start = slot_word(slot);
  const int64_t k = start + index;
  if (slot < 1 || slot > SLOT_TABLE_WORDS || k < 1) {
    interface::MSGLOG_SINK(NOT_READ, interface::CLASS_MESSAGE, host_log, NOT_READ.size());
    interface::MSGLOG_SINK(name, interface::CLASS_MESSAGE, host_log, name.size());
    interface::PLEXIT(1, host_log);
    return 0;
  }
  // Only elements filed since the counters were reset hold values of this data.
  if (start < 1 || k >= next_free) return 0;
  return static_cast<int32_t>(k);
}

}  // namespace

double EKM_GET_REAL(int32_t slot, std::string_view name, int32_t index, intptr_t host_log) noexcept {
  ValueStores& s = stores();
  const int32_t k = element_of(slot, name, index, s.EKM_NEXT_REAL, host_log);
  return k >= 1 && k <= REAL_STORE_SIZE ? s.EKM_REAL_STORE(k) : 0.0;
}

int32_t EKM_GET_INT(int32_t slot, std::string_view name, int32_t index, intptr_t host_log) noexcept {
  ValueStores& s = stores();
  const int32_t k = element_of(slot, name, index, s.EKM_NEXT_INT, host_log);
  return k >= 1 && k <= INT_STORE_SIZE ? s.EKM_INT_STORE(k) : 0;
}

StringValue EKM_GET_STRING(int32_t slot, std::string_view name, int32_t index, intptr_t host_log) noexcept {
  ValueStores& s = stores();
  const int32_t k = element_of(slot, name, index, s.EKM_NEXT_STR, host_log);
  return k >= 1 && k <= STR_STORE_SIZE ? s.EKM_STR_STORE(k) : StringValue();
}

bool STR_EQUAL_NOCASE(std::string_view a, std::string_view b) noexcept {
  auto fold = [](char c) noexcept -> char {
    if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
    if (c == '\0') return ' ';
    return c;
  };
  const std::size_t n = a.size() > b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    const char ca = i < a.size() ? fold(a[i]) : ' ';
    const char cb = i < b.size() ? fold(b[i]) : ' ';
    if (ca != cb) return false;
  }
  return true;
}

}  // namespace vtd::keyword
