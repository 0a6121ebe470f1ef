// Whether files read as the engine's property tables: read by the keyword reader the way
// the engine's table reader reads them, before any engine is called.
//
// The reader reads the gas/oil file and after it the water file into the same stores; in
// each file only the first PROPERTY_ENTRY block counts: with e the number of blocks
// recorded before the file was read, its attribute with first slot s has its slot pair at
// s + 2e. Every column holds NP x NT values, pressures outer and temperatures inner, with
// the gas/oil file's NP and NT also for the water file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vtd::apps {

/// What keeps one of the files from being a property table.
struct TableFault {
  std::size_t file = 0;  ///< 0 the gas/oil file, 1 the water file
  std::string reason;
};

/// Reads the gas/oil file and, when given, the water file as the engine's table reader
/// does (it uses the keyword reader's process-wide stores, so no engine call may run at
/// the same time), and checks what the engine then takes from them: a PROPERTY_ENTRY
/// block with 2 to 40 increasing, finite pressures and temperatures, and every column the
/// engine fetches with NP x NT finite values. Returns the first fault, or nothing.
[[nodiscard]] std::optional<TableFault> check_property_tables(const std::vector<std::filesystem::path>& files);

}  // namespace vtd::apps
