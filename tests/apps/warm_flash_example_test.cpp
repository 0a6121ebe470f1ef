// The bundled line examples with their properties from the handler: the flashes that start
// from a stream's last equilibrium give the run the full flash gives. Both runs take the
// same fixed steps, so the step choice cannot part them; the handler variant whose every
// flash is the full one (stability test and split from Wilson's estimate) is the reference.
// Every number the driver writes back (pressures, temperatures, holdups, velocities,
// densities, derivatives, equilibrium fractions and compositions) must agree to 1e-6
// relative.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "apps/csv_read.h"
#include "apps/driver_fixture.h"

namespace vtd::apps::test {
namespace {

constexpr double BOUND = 1e-6;

/// The example `file` with the property handler (nstream 1) and fixed 0.1 s steps, written to `to`.
void handler_copy(const std::string& file, const fs::path& to) {
  std::ifstream in(fs::path(VTD_EXAMPLES_DIR) / file);
  json doc = json::parse(std::string(std::istreambuf_iterator<char>(in), {}));
  doc["settings"]["nstream"] = 1;
  doc["settings"]["min_dt"] = 0.1;
  doc["settings"]["max_dt"] = 0.1;
  std::ofstream(to, std::ios::trunc) << doc.dump();
}

/// Sets an environment variable for the life of the object, restoring what was there.
class EnvSetting {
 public:
  EnvSetting(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    ::setenv(name, value.c_str(), 1);
  }
  ~EnvSetting() {
    if (had_)
      ::setenv(name_, old_.c_str(), 1);
    else
      ::unsetenv(name_);
  }
  EnvSetting(const EnvSetting&) = delete;
  EnvSetting& operator=(const EnvSetting&) = delete;

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

class WarmFlashExamples : public Scratch, public ::testing::WithParamInterface<const char*> {};

TEST_P(WarmFlashExamples, WriteBackWhatTheFullFlashGives) {
  const std::string file = GetParam();
  const fs::path net = dir_ / file, warm = dir_ / "warm", full = dir_ / "full";
  handler_copy(file, net);
  {
    const Result r = run({"--quiet", "--csv", warm.string(), net.string()}, (dir_ / "tmp").c_str());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }
  {
    EnvSetting handler("VTD_HANDLER_DIR", VTD_HANDLER_FULL_FLASH_DIR);
    const Result r = run({"--quiet", "--csv", full.string(), net.string()}, (dir_ / "tmp").c_str());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }

  int compared = 0;
  for (int w = 1; w <= 4; ++w) {
    const std::string name = "window-00" + std::to_string(w) + ".csv";
    const CsvFile a(warm / name), b(full / name);
    ASSERT_EQ(a.rows.size(), b.rows.size()) << name;
    ASSERT_FALSE(a.rows.empty()) << name;
    for (std::size_t row = 0; row < a.rows.size(); ++row) {
      for (const auto& [column, k] : a.col) {
        std::vector<double> x, y;
        if (!numbers_of(a.rows[row][k], x)) continue;  // a text field: status, unit, kind
        ASSERT_TRUE(numbers_of(b.rows[row][k], y)) << name << " row " << row << " " << column;
        ASSERT_EQ(x.size(), y.size()) << name << " row " << row << " " << column;
        for (std::size_t i = 0; i < x.size(); ++i) {
          const double scale = std::max({std::abs(x[i]), std::abs(y[i]), 1e-300});
          EXPECT_LE(std::abs(x[i] - y[i]) / scale, BOUND)
              << name << " row " << row << " " << column << "[" << i << "]: warm " << x[i] << ", full " << y[i];
          ++compared;
        }
      }
    }
  }
  EXPECT_GT(compared, 1000) << "the runs wrote back too little to compare";
}

INSTANTIATE_TEST_SUITE_P(Bundled, WarmFlashExamples, ::testing::Values("two-phase-line.json", "three-phase-line.json"),
                         [](const ::testing::TestParamInfo<const char*>& p) {
                           return std::string(p.param).find("three") == 0 ? "ThreePhaseLine" : "TwoPhaseLine";
                         });

}  // namespace
}  // namespace vtd::apps::test
