// Table files written by the generator, read back through the keyword reader the way the
// engine's property table reader reads them (engine_table_read.h): every value of the
// axes and of every column must come back exactly as computed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "apps/tables/tables.h"
#include "engine_table_read.h"
#include "support/message_capture.h"

namespace vtd::tables {
namespace {

namespace fs = std::filesystem;
namespace hd = vtd::properties::handler;
namespace kw = vtd::keyword;
using apps::Fetch;
using apps::GAS_OIL_COLUMNS;
using apps::WATER_COLUMNS;

const std::vector<double>& column(const std::vector<Column>& columns, const char* keyword) {
  for (const Column& c : columns)
    if (std::strcmp(c.keyword, keyword) == 0) return c.values;
  ADD_FAILURE() << "the generator wrote no column " << keyword;
  static const std::vector<double> none;
  return none;
}

class TableReadBack : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) / ("vtd_readback_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    apps::test::start_table_read();
  }
  void TearDown() override { fs::remove_all(dir_); }

  double value(const Fetch& f, int32_t e, int32_t ip, int32_t it, int32_t nt) {
    return apps::test::table_value(f, e, ip, it, nt, capture_.address());
  }

  /// Reads the gas/oil file (and the water file after it when there is one) and checks
  /// the axes and every column against what was computed.
  void expect_read_back(const TableData& t, const TableFiles& files) {
    const int32_t e = apps::test::read_table_file(files.gas_oil, 29, capture_.address());
    EXPECT_EQ(e, 0);
    const int32_t np = apps::test::table_np(e), nt = apps::test::table_nt(e);
    ASSERT_EQ(np, static_cast<int32_t>(t.pressures.size()));
    ASSERT_EQ(nt, static_cast<int32_t>(t.temperatures.size()));
    for (int32_t j = 1; j <= np; ++j)
      EXPECT_EQ(kw::EKM_GET_REAL(kw::slot::PROPERTY_ENTRY_PRESSURE + 2 * e, "PRESS. (PROP.)", j - 1), t.pressures[j - 1]);
    for (int32_t j = 1; j <= nt; ++j)
      EXPECT_EQ(kw::EKM_GET_REAL(kw::slot::PROPERTY_ENTRY_TEMPERATURE + 2 * e, "TEMP. (PROP.)", j - 1),
                t.temperatures[j - 1]);
    for (const Fetch& f : GAS_OIL_COLUMNS) EXPECT_EQ(kw::slot_word(f.slot + 2 * e + 1), np * nt) << f.keyword;
    for (int32_t ip = 1; ip <= np; ++ip)
      for (int32_t it = 1; it <= nt; ++it)
        for (const Fetch& f : GAS_OIL_COLUMNS)
          ASSERT_EQ(value(f, e, ip, it, nt), column(t.gas_oil, f.keyword)[(ip - 1) * nt + (it - 1)])
              << f.keyword << " at pressure " << ip << ", temperature " << it;

    if (t.three_phase) {
      ASSERT_FALSE(files.water.empty());
      const int32_t ew = apps::test::read_table_file(files.water, 30, capture_.address());
      EXPECT_EQ(ew, 1) << "the water file's first block is the second block of the store";
      for (const Fetch& f : WATER_COLUMNS) {
        EXPECT_EQ(kw::slot_word(f.slot + 2 * ew + 1), np * nt) << f.keyword;
        for (int32_t ip = 1; ip <= np; ++ip)
          for (int32_t it = 1; it <= nt; ++it)
            ASSERT_EQ(value(f, ew, ip, it, nt), column(t.water, f.keyword)[(ip - 1) * nt + (it - 1)])
                << "water " << f.keyword << " at pressure " << ip << ", temperature " << it;
      }
      // The gas/oil block is still where the engine fetched it from.
      EXPECT_EQ(value(GAS_OIL_COLUMNS[1], e, np, nt, nt), column(t.gas_oil, "GAS_DENSITY").back());
    }
    EXPECT_EQ(kw::slot_word(kw::slot::PROPERTY_ENTRY), t.three_phase ? 2 : 1);
    EXPECT_TRUE(capture_.lines.empty()) << capture_.lines.front().text;
  }

  fs::path dir_;
  vtd::test::MessageCapture capture_;
};

const std::vector<double> kP = {1e5, 2e6, 8e6, 15e6};  // Pa: both phases, and gas alone at 1 bar
const std::vector<double> kT = {260, 300, 380};        // K

TEST_F(TableReadBack, TwoPhaseFluid) {
  const hd::Composition gas =
      hd::parse_composition("N2 0.01\nCO2 0.02\nC1 0.70\nC2 0.08\nC3 0.05\nNC4 0.03\nNC10 0.07\nC20+ 0.04\n");
  const TableFiles files = generate_tables(gas, kP, kT, dir_.string(), "RB2PH_");
  const TableData t = compute_tables(gas, kP, kT);
  ASSERT_FALSE(t.three_phase);
  EXPECT_TRUE(files.water.empty());
  expect_read_back(t, files);
}

TEST_F(TableReadBack, ThreePhaseFluidWaterFileAfterTheGasOilFile) {
  const hd::Composition wet = hd::parse_composition(
      "N2 0.009\nCO2 0.018\nC1 0.63\nC2 0.072\nC3 0.045\nNC4 0.027\nNC10 0.063\nC20+ 0.036\nH2O 0.1\n");
  const TableFiles files = generate_tables(wet, kP, kT, dir_.string(), "RB3PH-");
  const TableData t = compute_tables(wet, kP, kT);
  ASSERT_TRUE(t.three_phase);
  expect_read_back(t, files);
}

// The largest table the engine holds, 40 x 40, in both files: the two files together fit
// the keyword store (a read that runs out of it ends with status 6), and values of every
// sign and magnitude the columns carry read back bit for bit.
TEST_F(TableReadBack, LargestTablesFitTheStoreAndReadBackExactly) {
  TableData t;
  t.three_phase = true;
  for (std::size_t k = 0; k < MAX_AXIS_POINTS; ++k) {
    t.pressures.push_back(1e5 * std::pow(1.13, static_cast<double>(k)) + 1.0 / 3.0);
    t.temperatures.push_back(233.15 + 4.7 * static_cast<double>(k));
  }
  const std::size_t n = MAX_AXIS_POINTS * MAX_AXIS_POINTS;
  auto synthetic = [n](std::size_t c) {
    std::vector<double> v(n);
    for (std::size_t k = 0; k < n; ++k)
      v[k] = (k % 3 == 0 ? -1.0 : 1.0) * (1.0 + static_cast<double>(k) / 7.0) *
             std::pow(10.0, static_cast<double>(c % 13) - 8.0) + std::ldexp(1.0, -40);
    return v;
  };
  for (std::size_t c = 0; c < std::size(GAS_OIL_COLUMNS); ++c) t.gas_oil.push_back(Column{GAS_OIL_COLUMNS[c].keyword, synthetic(c)});
  for (std::size_t c = 0; c < std::size(WATER_COLUMNS); ++c) t.water.push_back(Column{WATER_COLUMNS[c].keyword, synthetic(c + 5)});
  TableFiles files{(dir_ / "VEBIG001.TAB").string(), (dir_ / "VEBIG001.TWB").string()};
  for (const auto& [path, text] : {std::pair{files.gas_oil, gas_oil_table_text(t)}, {files.water, water_table_text(t)}}) {
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(text.c_str(), f);
    std::fclose(f);
  }
  expect_read_back(t, files);
  EXPECT_LT(kw::stores().EKM_NEXT_REAL, kw::REAL_STORE_SIZE);
}

}  // namespace
}  // namespace vtd::tables
