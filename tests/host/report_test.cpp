// The driver's report of what the engine wrote back: only written places are listed, the
// CSV holds every place with its values, and texts with commas stay one field.
#include "apps/report.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "fixture.h"
#include "ppl.h"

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

}  // namespace
}  // namespace host::test
