/*
 * Checks property table files before any engine call by reading them with the keyword reader into
 * its process-wide stores and querying the slots the engine's table reader uses.
 * check_property_tables resets and rebuilds the dictionary, then for the gas/oil file and, if
 * given, the water file reads the file on a free unit, confirms it added a PROPERTY_ENTRY block,
 * checks the axes from the first file and checks each column's count and values. The reader's
 * messages are captured by a log callback so that a refusal carries its reason.
 */
#include "apps/table_check.h"

#include <cmath>

#include "base/utilities.h"
#include "keyword/dictionary.h"
#include "keyword/reader.h"
#include "keyword/slots.h"
#include "keyword/store.h"
#include "msglog.h"
#include "platform/units.h"
#include "properties/pvt_tables.h"
#include "tab.h"

namespace vtd::apps {

namespace kw = vtd::keyword;

namespace {

/// The reader's report lines, for the reason of a refusal.
struct ReaderLines {
  std::string text;
  static void write(void* ctx, const char* line, size_t length, int32_t /*msg_class*/) {
    auto* self = static_cast<ReaderLines*>(ctx);
    std::string s(line, length);
    // An all-blank line makes find_last_not_of return npos, and npos + 1 wraps to 0, so the whole
    // line is erased and skipped below.
    s.erase(s.find_last_not_of(' ') + 1);
    s.erase(0, s.find_first_not_of(" *"));
    // Appending stops once the text passes 300 characters, which keeps a long report to a short
    // reason.
    if (s.empty() || self->text.size() > 300) return;
    self->text += (self->text.empty() ? "" : "; ") + s;
  }
};

/// Reads one file into the stores; the reader's reason when it refuses the file.
std::optional<std::string> read_file(const std::filesystem::path& path, int32_t first_unit, intptr_t host_log,
                                     ReaderLines& lines) {
  auto& units = platform::units();
  const int32_t unit = interface::FREE_UNIT(first_unit);
  if (units.open(unit, path.string(), platform::Form::FORMATTED, platform::OpenStatus::OLD) != 0)
    return std::string("cannot be opened");
  std::string line(keyword::RECORD_LENGTH, ' ');
  int32_t position = keyword::pos::PIPELINE, status = keyword::read_mode::REPORT;
  keyword::EKM_READ(unit, " ", std::span<char>(line.data(), line.size()), position, status, host_log);
  // The unit is closed whether or not the reader accepted the file.
  units.close(unit);
  if (status != keyword::read_status::OK)
    return "the keyword reader refuses it" + (lines.text.empty() ? std::string() : ": " + lines.text);
  return std::nullopt;
}

/// Checks the values of the occurrence at `slot` (first slot word) with `count` values.
std::optional<std::string> check_values(int32_t slot, const char* label, const char* keyword, int32_t count,
                                        bool increasing, intptr_t host_log) {
  double before = 0.0;
  for (int32_t i = 0; i < count; ++i) {
    const double v = keyword::EKM_GET_REAL(slot, label, i, host_log);
    if (!std::isfinite(v)) return std::string(keyword) + " value " + std::to_string(i + 1) + " is not a finite number";
    // Values must rise strictly: 1, 2, 2 fails at value 3.
    if (increasing && i > 0 && !(v > before))
      return std::string(keyword) + " value " + std::to_string(i + 1) + " is not above the one before it";
    before = v;
  }
  return std::nullopt;
}

std::optional<std::string> check_axis(int32_t slot, const char* keyword, int32_t& n, intptr_t host_log) {
  // The word after the slot's first word holds its count of values.
  n = keyword::slot_word(slot + 1);
  const auto max_points = static_cast<int32_t>(vtd::TAB_MAX_POINTS);
  if (n < 2 || n > max_points)
    return std::string(keyword) + " has " + std::to_string(n) + " values, not 2 to " + std::to_string(max_points);
  return check_values(slot, keyword, keyword, n, true, host_log);
}

}  // namespace

std::optional<TableFault> check_property_tables(const std::vector<std::filesystem::path>& files) {
  ReaderLines lines;
  VTD_MSGLOG log{&ReaderLines::write, &lines};
  const auto host_log = reinterpret_cast<intptr_t>(&log);
  keyword::reset_next_free();
  keyword::EKM_DICTIONARY();
  int32_t np = 0, nt = 0;
  // At most two files are read; with none, the loop is skipped and no fault is returned.
  for (std::size_t k = 0; k < files.size() && k < 2; ++k) {
    auto fault = [k](std::string reason) { return TableFault{k, std::move(reason)}; };
    // e is the number of PROPERTY_ENTRY blocks before this file is read; the file's first block
    // sits at slot pair s + 2e, and an unchanged count after reading means the file added none.
    const int32_t e = keyword::slot_word(kw::slot::PROPERTY_ENTRY);
    // Cleared for each file so that a refusal reports only this file's reader lines.
    lines.text.clear();
    if (auto reason = read_file(files[k], 29 + static_cast<int32_t>(k), host_log, lines)) return fault(*reason);
    if (keyword::slot_word(kw::slot::PROPERTY_ENTRY) <= e) return fault("it holds no PROPERTY_ENTRY");
    // The axes come from the gas/oil file only; np and nt stay set for the water file's columns.
    if (k == 0) {
      if (auto r = check_axis(kw::slot::PROPERTY_ENTRY_PRESSURE + 2 * e, "PRESSURE", np, host_log)) return fault(*r);
      if (auto r = check_axis(kw::slot::PROPERTY_ENTRY_TEMPERATURE + 2 * e, "TEMPERATURE", nt, host_log))
        return fault(*r);
    }
    // The columns the engine's table reader fetches, from its own lists.
    auto check_columns = [&](const auto& columns) -> std::optional<std::string> {
      for (const auto& f : columns) {
        const int32_t n = keyword::slot_word(f.slot + 2 * e + 1);
        // Each column needs np × nt values: 10 pressures and 5 temperatures need 50.
        if (n != np * nt)
          return std::string(f.keyword) + " has " + std::to_string(n) + " values, not " + std::to_string(np) +
                 " pressures x " + std::to_string(nt) + " temperatures";
        if (auto r = check_values(f.slot + 2 * e, f.label, f.keyword, n, false, host_log)) return r;
      }
      return std::nullopt;
    };
    if (auto r = k == 1 ? check_columns(properties::WATER_COLUMNS) : check_columns(properties::GAS_OIL_COLUMNS))
      return fault(*r);
  }
  return std::nullopt;
}

}  // namespace vtd::apps
