// The bundled examples run end to end by the built vtd-run: every window completes, what
// the engine wrote back (read from the CSV files, which hold every value exactly) is finite
// and physical, and the run leaves nothing behind outside its run directory, no crash dump
// in it either.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "apps/csv_read.h"
#include "apps/driver_fixture.h"

namespace vtd::apps::test {
namespace {

struct Example {
  const char* file;
  const char* id;
  int phases;
  int sim_mode = 1;  // the example's own setting, or the mass conservation option run instead
};
void PrintTo(const Example& e, std::ostream* os) { *os << e.file << " sim_mode " << e.sim_mode; }

const char* const PHASE[] = {"gas", "oil", "water"};

class Examples : public Scratch, public ::testing::WithParamInterface<Example> {};

TEST_P(Examples, RunAllWindowsWithFiniteStateAndLeaveNothingBehind) {
  const Example& ex = GetParam();
  // The network file is run from a copy in a folder of its own, and the driver starts in
  // an empty working directory: what it writes anywhere but its run directory and the CSV
  // folder shows up there.
  const fs::path net_dir = dir_ / "net", cwd = dir_ / "cwd", csv = dir_ / "csv", tmp = dir_ / "tmp";
  fs::create_directories(net_dir);
  fs::create_directories(cwd);
  const fs::path net = net_dir / ex.file;
  fs::copy_file(fs::path(VTD_EXAMPLES_DIR) / ex.file, net);
  if (ex.sim_mode != 1) {
    std::ifstream in(net);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    const std::string from = "\"sim_mode\": 1", to = "\"sim_mode\": " + std::to_string(ex.sim_mode);
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << ex.file;
    text.replace(at, from.size(), to);
    std::ofstream(net, std::ios::trunc) << text;
  }

  const Result r = run({"--keep", "--csv", csv.string(), net.string()}, tmp.c_str(), cwd);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  for (int w = 1; w <= 4; ++w)
    EXPECT_NE(r.out.find("window " + std::to_string(w) + " of 4: " + std::to_string(30 * (w - 1)) + " s to " +
                         std::to_string(30 * w) + " s\n  PPLINTEGRATEVELM returned 0 (window completed)"),
              std::string::npos)
        << "window " << w << "\n" << r.out;

  // Left behind: the copy of the network file, the CSV files, the kept run directory with
  // the property tables and the message log only (the crash dump files are gone).
  EXPECT_EQ(entries(cwd), 0u);
  EXPECT_EQ(entries(net_dir), 1u);
  ASSERT_EQ(entries(tmp), 1u);
  const fs::path run_dir = fs::directory_iterator(tmp)->path();
  std::set<std::string> in_run, expected = {"VE" + std::string(ex.id) + ".TAB", "messages.log"};
  if (ex.phases == 3) expected.insert("VE" + std::string(ex.id) + ".TWB");
  for (const fs::directory_entry& e : fs::directory_iterator(run_dir)) in_run.insert(e.path().filename().string());
  EXPECT_EQ(in_run, expected);
  std::set<std::string> csv_files;
  for (const fs::directory_entry& e : fs::directory_iterator(csv)) csv_files.insert(e.path().filename().string());
  EXPECT_EQ(csv_files, (std::set<std::string>{"window-001.csv", "window-002.csv", "window-003.csv", "window-004.csv"}));

  for (int w = 1; w <= 4; ++w) {
    const fs::path file = csv / ("window-00" + std::to_string(w) + ".csv");
    std::ifstream in(file);
    std::string line;
    ASSERT_TRUE(std::getline(in, line)) << file;
    const std::vector<std::string> header = fields_of(line);
    std::map<std::string, std::size_t> col;
    for (std::size_t k = 0; k < header.size(); ++k) col[header[k]] = k;
    // The values the engine owns per phase in use; the water columns of a two-phase run
    // carry the host's marks and are not the engine's.
    std::vector<std::string> checked = {"diameter", "insulation_t_internal", "insulation_t_external", "next_dt"};
    for (int p = 0; p < ex.phases; ++p)
      for (const char* q : {"pressure", "temperature", "holdup", "velocity", "density", "dfdp"})
        checked.push_back(std::string(q) + "_" + PHASE[p]);
    for (const std::string& c : checked) ASSERT_TRUE(col.count(c)) << c;

    int rows = 0;
    while (std::getline(in, line)) {
      ++rows;
      const std::vector<std::string> f = fields_of(line);
      ASSERT_EQ(f.size(), header.size()) << file << ": " << line;
      const std::string where = file.filename().string() + " " + f[col["unit"]] + " " + f[col["kind"]] + " " +
                                f[col["element"]];
      EXPECT_EQ(f[col["status"]], "0") << where;
      EXPECT_EQ(f[col["written"]], "1") << where;
      std::vector<double> v;
      for (const std::string& c : checked) {
        ASSERT_TRUE(numbers_of(f[col[c]], v) || f[col[c]].empty()) << where << ": " << c << " = " << f[col[c]];
        for (const double x : v) EXPECT_TRUE(std::isfinite(x)) << where << ": " << c << " = " << x;
      }
      double holdups = 0.0;
      for (int p = 0; p < ex.phases; ++p) {
        const std::string ph = PHASE[p];
        ASSERT_TRUE(numbers_of(f[col["holdup_" + ph]], v));
        EXPECT_GE(v[0], 0.0) << where << ": " << ph;
        EXPECT_LE(v[0], 1.0) << where << ": " << ph;
        holdups += v[0];
        ASSERT_TRUE(numbers_of(f[col["pressure_" + ph]], v));
        EXPECT_GT(v[0], 0.0) << where;
        ASSERT_TRUE(numbers_of(f[col["temperature_" + ph]], v));
        EXPECT_GT(v[0], 0.0) << where;
        ASSERT_TRUE(numbers_of(f[col["density_" + ph]], v));
        EXPECT_GT(v[0], 0.0) << where;
      }
      EXPECT_NEAR(holdups, 1.0, 1e-9) << where;
    }
    EXPECT_GT(rows, 40) << file;
  }
}

// The three-phase line also with each mass conservation option (cooldown, forced,
// improved), which move the gas and the oil within the room the water leaves them.
INSTANTIATE_TEST_SUITE_P(Bundled, Examples,
                         ::testing::Values(Example{"two-phase-line.json", "EXLINE", 2},
                                           Example{"three-phase-line.json", "EX3PHL", 3},
                                           Example{"three-phase-line.json", "EX3PHL", 3, 2},
                                           Example{"three-phase-line.json", "EX3PHL", 3, 3},
                                           Example{"three-phase-line.json", "EX3PHL", 3, 4}),
                         [](const ::testing::TestParamInfo<Example>& i) {
                           const std::string name = i.param.phases == 2 ? "TwoPhase" : "ThreePhase";
                           return i.param.sim_mode == 1 ? name : name + "SimMode" + std::to_string(i.param.sim_mode);
                         });

}  // namespace
}  // namespace vtd::apps::test
