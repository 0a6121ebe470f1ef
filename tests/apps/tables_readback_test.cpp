// Table files written by the generator, read back through the keyword reader the way the
// engine's property table reader reads them: counters to 1 and a fresh dictionary once,
// then the gas/oil file and after it the water file into the same stores; in each file
// only the first PROPERTY_ENTRY block counts, found through the number e of blocks
// recorded before the file was read (its attributes' slot pairs at s + 2e); every column
// is NP x NT values, pressures outer and temperatures inner, with the gas/oil file's NP
// and NT also for the water file. Every value must come back exactly as computed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "apps/tables/tables.h"
#include "interface/utilities.h"
#include "keyword/dictionary.h"
#include "keyword/reader.h"
#include "keyword/slots.h"
#include "keyword/store.h"
#include "platform/units.h"
#include "support/message_capture.h"

namespace vtd::tables {
namespace {

namespace fs = std::filesystem;
namespace hd = vtd::properties::handler;
namespace kw = vtd::keyword;

/// An attribute the table reader fetches: its first slot, the label of its fetches and the
/// keyword it is written under.
struct Fetch {
  int32_t slot;
  const char* label;
  const char* keyword;
};

// Gas/oil file, in the order the table reader fetches them at each point.
const Fetch kGasOil[] = {
    {kw::slot::PROPERTY_ENTRY_GAS_MOLE_FRACTION, "GAS MOLE FRAC.", "GAS_MOLE_FRACTION"},
    {kw::slot::PROPERTY_ENTRY_GAS_DENSITY, "GAS_DENSITY", "GAS_DENSITY"},
    {kw::slot::PROPERTY_ENTRY_OIL_DENSITY, "OIL_DENSITY", "OIL_DENSITY"},
    {kw::slot::PROPERTY_ENTRY_GAS_VISCOSITY, "GAS_VISCOSITY", "GAS_VISCOSITY"},
    {kw::slot::PROPERTY_ENTRY_OIL_VISCOSITY, "OIL_VISCOSITY", "OIL_VISCOSITY"},
    {kw::slot::PROPERTY_ENTRY_GAS_INT_ENERGY, "GAS INT. ENERGY", "GAS_INT_ENERGY"},
    {kw::slot::PROPERTY_ENTRY_OIL_INT_ENERGY, "OIL INT. ENERGY", "OIL_INT_ENERGY"},
    {kw::slot::PROPERTY_ENTRY_GAS_DR_DP, "GAS DRHO/DP", "GAS_DR_DP"},
    {kw::slot::PROPERTY_ENTRY_OIL_DR_DP, "OIL DRHO/DP", "OIL_DR_DP"},
    {kw::slot::PROPERTY_ENTRY_GAS_DR_DT, "GAS DRHO/DT", "GAS_DR_DT"},
    {kw::slot::PROPERTY_ENTRY_OIL_DR_DT, "OIL DRHO/DT", "OIL_DR_DT"},
    {kw::slot::PROPERTY_ENTRY_GAS_DU_DP, "GAS DINT/DP", "GAS_DU_DP"},
    {kw::slot::PROPERTY_ENTRY_OIL_DU_DP, "OIL DINT/DP", "OIL_DU_DP"},
    {kw::slot::PROPERTY_ENTRY_GAS_DU_DT, "GAS DINT/DT", "GAS_DU_DT"},
    {kw::slot::PROPERTY_ENTRY_OIL_DU_DT, "OIL DINT/DT", "OIL_DU_DT"},
    {kw::slot::PROPERTY_ENTRY_GAS_OIL_IF_TENSION, "SURF. TENS.", "GAS_OIL_IF_TENSION"},
    {kw::slot::PROPERTY_ENTRY_GAS_DH_DT, "GAS CP", "GAS_DH_DT"},
    {kw::slot::PROPERTY_ENTRY_OIL_DH_DT, "OIL CP", "OIL_DH_DT"},
    {kw::slot::PROPERTY_ENTRY_GAS_MW, "GAS MW", "GAS_MW"},
    {kw::slot::PROPERTY_ENTRY_OIL_MW, "OIL MW", "OIL_MW"},
    {kw::slot::PROPERTY_ENTRY_GAS_THCOND, "GAS TH. COND.", "GAS_THCOND"},
    {kw::slot::PROPERTY_ENTRY_OIL_THCOND, "OIL TH. COND.", "OIL_THCOND"},
};

// Water file: the oil columns carry the water; each column is read in a full pass.
const Fetch kWater[] = {
    {kw::slot::PROPERTY_ENTRY_OIL_DENSITY, "WATER DENSITY", "OIL_DENSITY"},
    {kw::slot::PROPERTY_ENTRY_OIL_VISCOSITY, "WATER VISCOSITY", "OIL_VISCOSITY"},
    {kw::slot::PROPERTY_ENTRY_OIL_INT_ENERGY, "WATER INT. ENERGY", "OIL_INT_ENERGY"},
    {kw::slot::PROPERTY_ENTRY_OIL_DR_DP, "WATER DRHO/DP", "OIL_DR_DP"},
    {kw::slot::PROPERTY_ENTRY_OIL_DR_DT, "WATER DRHO/DT", "OIL_DR_DT"},
    {kw::slot::PROPERTY_ENTRY_OIL_DU_DP, "WATER DINT/DP", "OIL_DU_DP"},
    {kw::slot::PROPERTY_ENTRY_OIL_DU_DT, "WATER DINT/DT", "OIL_DU_DT"},
    {kw::slot::PROPERTY_ENTRY_GAS_OIL_IF_TENSION, "SURF. TENS.", "GAS_OIL_IF_TENSION"},
    {kw::slot::PROPERTY_ENTRY_OIL_DH_DT, "WATER CP", "OIL_DH_DT"},
    {kw::slot::PROPERTY_ENTRY_OIL_MW, "WATER MW", "OIL_MW"},
    {kw::slot::PROPERTY_ENTRY_OIL_THCOND, "WATER TH. COND.", "OIL_THCOND"},
};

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
    // As the network builder does once before the gas/oil file: counters to 1, a fresh
    // dictionary (which clears the slot table).
    kw::reset_next_free();
    kw::EKM_DICTIONARY();
  }
  void TearDown() override { fs::remove_all(dir_); }

  /// Reads one table file into the shared stores; returns e, the number of PROPERTY_ENTRY
  /// blocks recorded before it.
  int32_t read_file(const std::string& path, int32_t first_unit) {
    const int32_t e = kw::slot_word(kw::slot::PROPERTY_ENTRY);
    const int32_t unit = interface::FREE_UNIT(first_unit);
    EXPECT_EQ(platform::units().open(unit, path, platform::Form::FORMATTED, platform::OpenStatus::OLD), 0) << path;
    std::string line(80, ' ');
    int32_t position = kw::pos::PIPELINE, status = kw::read_mode::REPORT;
    kw::EKM_READ(unit, std::string(80, ' '), line, position, status, capture_.address());
    platform::units().close(unit);
    EXPECT_EQ(status, kw::read_status::OK) << path;
    return e;
  }

  /// Value (ip, it) (from 1) of the first block's column at first slot s, e blocks in.
  double value(const Fetch& f, int32_t e, int32_t ip, int32_t it, int32_t nt) {
    return kw::EKM_GET_REAL(f.slot + 2 * e, f.label, (ip - 1) * nt + (it - 1), capture_.address());
  }

  /// Reads the gas/oil file (and the water file after it when there is one) and checks
  /// the axes and every column against what was computed.
  void expect_read_back(const TableData& t, const TableFiles& files) {
    const int32_t e = read_file(files.gas_oil, 29);
    EXPECT_EQ(e, 0);
    const int32_t np = kw::slot_word(kw::slot::PROPERTY_ENTRY_PRESSURE + 2 * e + 1);
    const int32_t nt = kw::slot_word(kw::slot::PROPERTY_ENTRY_TEMPERATURE + 2 * e + 1);
    ASSERT_EQ(np, static_cast<int32_t>(t.pressures.size()));
    ASSERT_EQ(nt, static_cast<int32_t>(t.temperatures.size()));
    for (int32_t j = 1; j <= np; ++j)
      EXPECT_EQ(kw::EKM_GET_REAL(kw::slot::PROPERTY_ENTRY_PRESSURE + 2 * e, "PRESS. (PROP.)", j - 1), t.pressures[j - 1]);
    for (int32_t j = 1; j <= nt; ++j)
      EXPECT_EQ(kw::EKM_GET_REAL(kw::slot::PROPERTY_ENTRY_TEMPERATURE + 2 * e, "TEMP. (PROP.)", j - 1),
                t.temperatures[j - 1]);
    for (const Fetch& f : kGasOil) EXPECT_EQ(kw::slot_word(f.slot + 2 * e + 1), np * nt) << f.keyword;
    for (int32_t ip = 1; ip <= np; ++ip)
      for (int32_t it = 1; it <= nt; ++it)
        for (const Fetch& f : kGasOil)
          ASSERT_EQ(value(f, e, ip, it, nt), column(t.gas_oil, f.keyword)[(ip - 1) * nt + (it - 1)])
              << f.keyword << " at pressure " << ip << ", temperature " << it;

    if (t.three_phase) {
      ASSERT_FALSE(files.water.empty());
      const int32_t ew = read_file(files.water, 30);
      EXPECT_EQ(ew, 1) << "the water file's first block is the second block of the store";
      for (const Fetch& f : kWater) {
        EXPECT_EQ(kw::slot_word(f.slot + 2 * ew + 1), np * nt) << f.keyword;
        for (int32_t ip = 1; ip <= np; ++ip)
          for (int32_t it = 1; it <= nt; ++it)
            ASSERT_EQ(value(f, ew, ip, it, nt), column(t.water, f.keyword)[(ip - 1) * nt + (it - 1)])
                << "water " << f.keyword << " at pressure " << ip << ", temperature " << it;
      }
      // The gas/oil block is still where the engine fetched it from.
      EXPECT_EQ(value(kGasOil[1], e, np, nt, nt), column(t.gas_oil, "GAS_DENSITY").back());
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
  for (std::size_t c = 0; c < std::size(kGasOil); ++c) t.gas_oil.push_back(Column{kGasOil[c].keyword, synthetic(c)});
  for (std::size_t c = 0; c < std::size(kWater); ++c) t.water.push_back(Column{kWater[c].keyword, synthetic(c + 5)});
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
