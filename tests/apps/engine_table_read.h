// Reads property table files with the engine's own table reader, the way the network
// builder does: the keyword stores' counters to 1, a fresh dictionary, then PVT_TABLE_READ
// of the gas/oil file (and the water file after it) from their folder into a TAB.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "glb.h"
#include "keyword/dictionary.h"
#include "keyword/store.h"
#include "properties/pvt_tables.h"

namespace vtd::apps::test {

/// The table of the files (water_path empty for two phases, else in the same folder as
/// gas_oil_path), or null after a failure of the test.
inline std::unique_ptr<TAB_T> read_as_the_engine(const std::string& gas_oil_path, const std::string& water_path,
                                                 intptr_t host_log) {
  namespace fs = std::filesystem;
  GLB_T glb;
  glb.TEMPDIR.assign(fs::path(gas_oil_path).parent_path().string() + "/");
  glb.THREE_PHASE = water_path.empty() ? 0 : 1;
  std::string tabname = fs::path(gas_oil_path).filename().string();
  if (!water_path.empty()) tabname.append(",").append(fs::path(water_path).filename().string());
  tabname.resize(60, ' ');
  keyword::reset_next_free();
  keyword::EKM_DICTIONARY();
  auto tab = std::make_unique<TAB_T>();
  const int32_t code = properties::PVT_TABLE_READ({glb, false, *tab, "UNKNOWN", -1, host_log, tabname});
  EXPECT_EQ(code, 0) << gas_oil_path;
  return code == 0 ? std::move(tab) : nullptr;
}

/// The value a table file's column gave the point (it, ip), by its keyword.
inline double point_value(const TAB_T& tab, const char* keyword, int32_t it, int32_t ip) {
  for (const properties::TableColumn& c : properties::GAS_OIL_COLUMNS)
    if (std::string_view(c.keyword) == keyword) return tab.ELEMENT(it, ip).*c.field;
  ADD_FAILURE() << "no column " << keyword;
  return 0.0;
}

}  // namespace vtd::apps::test
