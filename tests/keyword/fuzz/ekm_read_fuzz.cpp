// Fuzz target for the keyword file reader: any bytes as a keyword file, read from
// PIPELINE the way every caller reads, then the filed values fetched back. The reader
// must end every input with a status, write nothing outside its tables and stores, and
// leave every slot pair pointing inside the stores.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/utilities.h"
#include "keyword/dictionary.h"
#include "keyword/reader.h"
#include "keyword/slots.h"
#include "keyword/store.h"
#include "msglog.h"
#include "platform/units.h"

namespace {

using namespace vtd::keyword;

std::string input_path;

void remove_input() { std::remove(input_path.c_str()); }

void check(bool ok) {
  if (!ok) __builtin_trap();
}

void count_line(void* context, const char* line, size_t length, int32_t msg_class) {
  check(line != nullptr && length <= 1000 && msg_class >= 0 && msg_class <= 2);
  ++*static_cast<int*>(context);
}

/// Every filed pair must lie inside its store, below the next-free counter.
void check_pairs() {
  const Dictionary& d = dictionary();
  const ValueStores& s = stores();
  for (int32_t e = 1; e <= ENTRY_COUNT; ++e) {
    const CatalogueRow& row = row_of(e);
    if (!is_attribute(row.kind)) continue;
    const int32_t next = row.kind == Kind::INTEGER ? s.EKM_NEXT_INT : row.kind == Kind::REAL ? s.EKM_NEXT_REAL : s.EKM_NEXT_STR;
    for (int32_t k = 0; k < row.occurrences; ++k) {
      const int32_t first = d.EKM_SLOT_TABLE(slot_of(e) + 2 * k);
      const int32_t n = d.EKM_SLOT_TABLE(slot_of(e) + 2 * k + 1);
      if (first == 0) continue;
      check(first >= 1 && n >= 0 && first + n <= next);
      if (n > 0) {
        // Fetching the first and last value must not report and must not read outside.
        if (row.kind == Kind::REAL) (void)EKM_GET_REAL(slot_of(e) + 2 * k, "F", n - 1);
        if (row.kind == Kind::INTEGER) (void)EKM_GET_INT(slot_of(e) + 2 * k, "F", n - 1);
        if (row.kind == Kind::STRING) (void)EKM_GET_STRING(slot_of(e) + 2 * k, "F", n - 1);
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/ekm-fuzz-XXXXXX";
  const int fd = mkstemp(pattern.data());
  if (fd < 0) std::abort();
  close(fd);
  input_path = pattern;
  std::atexit(remove_input);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    std::FILE* f = std::fopen(input_path.c_str(), "wb");
    if (f == nullptr) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
  }
  auto& units = vtd::platform::units();
  const int32_t unit = vtd::interface::FREE_UNIT(29);
  if (units.open(unit, input_path, vtd::platform::Form::FORMATTED, vtd::platform::OpenStatus::OLD) != 0) std::abort();

  int lines = 0;
  VTD_MSGLOG log{&count_line, &lines};
  reset_next_free();
  EKM_DICTIONARY();
  std::string line(80, ' ');
  int32_t position = pos::PIPELINE;
  int32_t status = read_mode::REPORT;
  EKM_READ(unit, " ", line, position, status, reinterpret_cast<intptr_t>(&log));
  units.close(unit);

  check(status >= read_status::OK && status <= read_status::OUT_OF_STORAGE);
  check(position >= 1 && position <= SCHEMA_WORDS);
  check(line.size() == 80);
  check((status == read_status::OK) == (lines == 0));
  const ValueStores& s = stores();
  check(s.EKM_NEXT_INT >= 1 && s.EKM_NEXT_INT <= INT_STORE_SIZE + 1);
  check(s.EKM_NEXT_REAL >= 1 && s.EKM_NEXT_REAL <= REAL_STORE_SIZE + 1);
  check(s.EKM_NEXT_STR >= 1 && s.EKM_NEXT_STR <= STR_STORE_SIZE + 1);
  check_pairs();
  return 0;
}
