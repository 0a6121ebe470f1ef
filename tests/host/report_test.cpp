// The driver's report of what the engine wrote back: only written places are listed, the
// CSV holds every place with its values, and texts with commas stay one field.
#include "apps/report.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "apps/property_tables.h"
#include "fixture.h"
#include "host/ppl.h"

namespace host::test {
namespace {

TEST(DriverReport, ListsWhatTheEngineWroteBack) {
  LoadedNetwork l = load(base_description());
  Network& net = *l.network;
  net.clear_writes();
  // The engine writes a pressure into P2's first cell and a flow regime into its face,
  // and the outlet boundary of T1 (through the pointer at +0 of its record).
  intptr_t* cell = reinterpret_cast<intptr_t*>(reinterpret_cast<intptr_t>(net.units[2].main[1]) + CHM_FLUID);
  intptr_t* face = reinterpret_cast<intptr_t*>(reinterpret_cast<intptr_t>(net.units[2].main[0]) + CHM_FLUID);
  intptr_t* outlet = reinterpret_cast<intptr_t*>(net.units[3].main.back()->boundary->fluid);
  int32_t gas = 1, regime = 26;
  double p = 4.25e6;
  ASSERT_EQ(FLDSETPRESSURE(cell, &gas, &p), 0);
  ASSERT_EQ(FLDSETFLOWREGIME(face, &regime), 0);
  ASSERT_EQ(FLDSETPRESSURE(outlet, &gas, &p), 0);

  const std::vector<vtd::apps::Row> rows = vtd::apps::rows_of(net);
  EXPECT_EQ(rows.size(), 5u + 3u + 5u + 4u + 3u + 3u) << "every element, then every boundary";
  int written = 0;
  for (const vtd::apps::Row& r : rows) written += r.written ? 1 : 0;
  EXPECT_EQ(written, 3);

  std::ostringstream table;
  vtd::apps::print_rows(table, rows, net.nphase);
  const std::string t = table.str();
  EXPECT_NE(t.find("P2         main cell 2       42.500"), std::string::npos) << t;
  EXPECT_NE(t.find("main face 1"), std::string::npos) << t;
  EXPECT_NE(t.find("26"), std::string::npos) << t;
  EXPECT_NE(t.find("T1         right outlet"), std::string::npos) << t;
  EXPECT_EQ(t.find("P1"), std::string::npos) << "P1 was not written:\n" << t;

  std::ostringstream csv;
  vtd::apps::write_csv(csv, 2, 10.0, 20.0, 1, "text, with a comma", rows);
  std::istringstream lines(csv.str());
  std::string line, header;
  std::getline(lines, header);
  EXPECT_EQ(header.rfind("window,start_s,end_s,status,status_text,unit,type,chain,kind,element,written,pressure_gas", 0), 0u);
  int n = 0;
  while (std::getline(lines, line)) {
    ++n;
    EXPECT_EQ(line.rfind("2,10,20,1,\"text, with a comma\",", 0), 0u) << line;
  }
  EXPECT_EQ(n, static_cast<int>(rows.size()));
}

TEST(DriverReport, TableFilesTakeTheEngineNames) {
  EXPECT_EQ(vtd::apps::table_file_name("EXLINE", false), "VEEXLINE.TAB");
  EXPECT_EQ(vtd::apps::table_file_name("EXLINE", true), "VEEXLINE.TWB");
  // Without table files the composition would need the table generator, which this
  // build does not have: the driver is told so instead of running without tables.
  nlohmann::json d = base_description();
  d["fluid"].erase("tables");
  LoadedNetwork l = load(d);
  const std::string reason = vtd::apps::provide_property_tables(l, "/nonexistent");
  EXPECT_NE(reason.find("table generator"), std::string::npos) << reason;
}

TEST(DriverReport, TablesAreCopiedIntoTheRunDirectoryOnly) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("vtd_tables_test_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "run");
  std::ofstream(dir / "gasoil.tab") << "FLUID(\n)\n)\n";
  LoadedNetwork l = load_network_text(base_description().dump(), dir.string());
  EXPECT_EQ(vtd::apps::provide_property_tables(l, dir / "run"), "");
  const fs::path copy = dir / "run" / "VETST_01.TAB";
  ASSERT_TRUE(fs::exists(copy));
  EXPECT_EQ(fs::status(copy).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  std::ifstream in(copy);
  std::string first;
  std::getline(in, first);
  EXPECT_EQ(first, "FLUID(");
  // A name already taken in the run directory (here a link planted there) is never
  // written through.
  fs::remove(copy);
  fs::create_symlink(dir / "elsewhere", copy);
  EXPECT_NE(vtd::apps::provide_property_tables(l, dir / "run"), "");
  EXPECT_FALSE(fs::exists(dir / "elsewhere"));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace host::test
