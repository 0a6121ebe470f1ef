// The property table reader: tables written by the generator come back at every point;
// the first block of each file counts; the gas mass fraction; the hole filling; and every
// table the reader refuses, with its message, code 63 and an empty table.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "apps/tables/tables.h"
#include "keyword/dictionary.h"
#include "keyword/slots.h"
#include "keyword/store.h"
#include "properties/pvt_tables.h"
#include "support/message_capture.h"

namespace vtd::properties {
namespace {

namespace fs = std::filesystem;
namespace kw = vtd::keyword;
using tables::Column;
using tables::TableData;

constexpr const char* BASE = "VETEST01";

/// Distinct synthetic values for column c at (ip, it): nothing in them is exactly zero.
double synthetic(std::size_t c, std::size_t ip, std::size_t it) {
  return (1.0 + static_cast<double>(c)) * 100.0 + static_cast<double>(ip) + 0.01 * static_cast<double>(it) + 1.0 / 3.0;
}

TableData synthetic_table(std::size_t np, std::size_t nt, bool three) {
  TableData t;
  t.three_phase = three;
  for (std::size_t k = 0; k < np; ++k) t.pressures.push_back(1e5 * static_cast<double>(k + 1));
  for (std::size_t k = 0; k < nt; ++k) t.temperatures.push_back(263.15 + 10.0 * static_cast<double>(k));
  auto column = [&](std::size_t c) {
    std::vector<double> v;
    for (std::size_t ip = 0; ip < np; ++ip)
      for (std::size_t it = 0; it < nt; ++it) v.push_back(synthetic(c, ip, it));
    return v;
  };
  for (std::size_t c = 0; c < std::size(GAS_OIL_COLUMNS); ++c)
    t.gas_oil.push_back(Column{GAS_OIL_COLUMNS[c].keyword, column(c)});
  // The gas mole fraction must stay a fraction.
  for (double& x : t.gas_oil[0].values) x = x / 1000.0;
  if (three)
    for (std::size_t c = 0; c < std::size(WATER_COLUMNS); ++c)
      t.water.push_back(Column{WATER_COLUMNS[c].keyword, column(c + 40)});
  return t;
}

std::vector<double>& values(TableData& t, const char* keyword) {
  for (Column& c : t.gas_oil)
    if (std::strcmp(c.keyword, keyword) == 0) return c.values;
  throw std::runtime_error(keyword);
}

class PvtTableRead : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) / ("vtd_pvt_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    glb_.TEMPDIR.assign(dir_.string() + "/");
    capture_.bind(glb_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  void write(const std::string& name, const std::string& text) {
    FILE* f = std::fopen((dir_ / name).c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(text.c_str(), f);
    std::fclose(f);
  }
  void write_tables(const TableData& t) {
    write(std::string(BASE) + ".TAB", tables::gas_oil_table_text(t));
    if (t.three_phase) write(std::string(BASE) + ".TWB", tables::water_table_text(t));
  }

  std::string tabname() const {
    std::string b(BASE);
    return glb_.THREE_PHASE != 0 ? b + ".TAB," + b + ".TWB" : b + ".TAB";
  }

  /// The builder's order: counters to 1, a fresh dictionary, the reader.
  int32_t read(std::string name = "") {
    if (name.empty()) name = tabname();
    kw::reset_next_free();
    kw::EKM_DICTIONARY();
    name.resize(60, ' ');
    return PVT_TABLE_READ({glb_, quiet_, *tab_, "PIPE ", 3, capture_.address(), name});
  }

  bool said(const std::string& text) const { return capture_.count_containing(text) > 0; }

  fs::path dir_;
  GLB_T glb_;
  bool quiet_ = false;
  std::unique_ptr<TAB_T> tab_ = std::make_unique<TAB_T>();
  vtd::test::MessageCapture capture_;
};

/// Every point of TAB equals the generator's value: axes converted, columns as written.
void expect_equal_at_every_point(const TAB_T& tab, const TableData& t) {
  const int32_t np = static_cast<int32_t>(t.pressures.size()), nt = static_cast<int32_t>(t.temperatures.size());
  ASSERT_EQ(tab.NP, np);
  ASSERT_EQ(tab.NT, nt);
  for (int32_t j = 1; j <= np; ++j) EXPECT_EQ(tab.P(j), t.pressures[static_cast<std::size_t>(j - 1)] / 1e5);
  for (int32_t j = 1; j <= nt; ++j) EXPECT_EQ(tab.T(j), t.temperatures[static_cast<std::size_t>(j - 1)] - 273.15);
  for (int32_t ip = 1; ip <= np; ++ip)
    for (int32_t it = 1; it <= nt; ++it) {
      const std::size_t k = static_cast<std::size_t>((ip - 1) * nt + (it - 1));
      const ELEMENT_T& el = tab.ELEMENT(it, ip);
      for (std::size_t c = 0; c < std::size(GAS_OIL_COLUMNS); ++c) {
        const double want = t.three_phase && GAS_OIL_COLUMNS[c].field == &ELEMENT_T::SIG
                                ? t.water[7].values[k]  // the water file's tension replaces it
                                : t.gas_oil[c].values[k];
        ASSERT_EQ(el.*GAS_OIL_COLUMNS[c].field, want) << GAS_OIL_COLUMNS[c].keyword << " at " << ip << ", " << it;
      }
      if (!t.three_phase) continue;
      ASSERT_TRUE(el.PHASE3.allocated());
      for (std::size_t c = 0; c < std::size(WATER_COLUMNS); ++c) {
        if (WATER_COLUMNS[c].field == nullptr) continue;
        ASSERT_EQ((*el.PHASE3).*WATER_COLUMNS[c].field, t.water[c].values[k]) << WATER_COLUMNS[c].label;
      }
    }
}

TEST_F(PvtTableRead, GeneratedTwoAndThreePhaseTablesReadBackAtEveryPoint) {
  namespace hd = vtd::properties::handler;
  const std::vector<double> P = {1e5, 2e6, 8e6, 15e6}, T = {260, 300, 380};
  struct Case {
    const char* composition;
    bool three;
  } cases[] = {
      {"N2 0.01\nCO2 0.02\nC1 0.70\nC2 0.08\nC3 0.05\nNC4 0.03\nNC10 0.07\nC20+ 0.04\n", false},
      {"N2 0.009\nCO2 0.018\nC1 0.63\nC2 0.072\nC3 0.045\nNC4 0.027\nNC10 0.063\nC20+ 0.036\nH2O 0.1\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.three ? "three-phase" : "two-phase");
    const TableData t = tables::compute_tables(hd::parse_composition(c.composition), P, T);
    ASSERT_EQ(t.three_phase, c.three);
    tab_ = std::make_unique<TAB_T>();
    glb_.THREE_PHASE = c.three ? 1 : 0;
    write_tables(t);
    capture_.lines.clear();
    ASSERT_EQ(read(), 0);
    expect_equal_at_every_point(*tab_, t);
    // One loading line per file, and nothing else.
    EXPECT_EQ(capture_.count_containing("...Loading properties from file   : "), c.three ? 2 : 1);
    EXPECT_TRUE(said("...Loading properties from file   : VETEST01.TAB"));
    EXPECT_EQ(static_cast<int>(capture_.lines.size()), c.three ? 2 : 1);
  }
}

TEST_F(PvtTableRead, QuietLoadDropsTheLoadingLinesOfThreePhaseRunsOnly) {
  for (bool three : {false, true}) {
    glb_.THREE_PHASE = three ? 1 : 0;
    quiet_ = true;
    write_tables(synthetic_table(3, 2, three));
    capture_.lines.clear();
    ASSERT_EQ(read(), 0);
    EXPECT_EQ(capture_.count_containing("...Loading"), three ? 0 : 1);
  }
}

// Only the first PROPERTY_ENTRY block of a file counts; the water file's first block is
// the store's second block when the gas/oil file has one.
TEST_F(PvtTableRead, FirstBlockOfEachFileIsTheTable) {
  glb_.THREE_PHASE = 1;
  const TableData first = synthetic_table(3, 2, true);
  TableData second = synthetic_table(3, 2, true);
  for (Column& c : second.gas_oil)
    for (double& v : c.values) v += 7.0;
  // A gas/oil file with two blocks: the second one's values differ.
  const std::string a = tables::gas_oil_table_text(first), b = tables::gas_oil_table_text(second);
  const std::size_t start = b.find("   PROPERTY_ENTRY(");
  const std::size_t end = b.rfind("  )\n)");
  ASSERT_NE(start, std::string::npos);
  std::string two = a;
  two.insert(a.rfind("  )\n)"), b.substr(start, end - start));
  write(std::string(BASE) + ".TAB", two);
  write(std::string(BASE) + ".TWB", tables::water_table_text(first));
  ASSERT_EQ(read(), 0);
  EXPECT_EQ(kw::slot_word(kw::slot::PROPERTY_ENTRY), 3);
  // With two blocks in the gas/oil file, the water's first block is the store's third.
  expect_equal_at_every_point(*tab_, first);
}

TEST_F(PvtTableRead, GasMassFractionFromTheMoleFraction) {
  // a = XGMOL x MWV: below 1e-7 the point holds no gas.
  struct Case {
    double xgmol, mwv, mwl, xgm;
  } cases[] = {
      {0.0, 20.0, 100.0, 0.0},
      {5e-9, 10.0, 100.0, 0.0},                                      // a = 5e-8
      {1e-8, 10.0, 100.0, 1e-7 / (1e-7 + (1.0 - 1e-8) * 100.0)},     // a = 1e-7 exactly: computed
      {0.5, 20.0, 100.0, 10.0 / 60.0},
      {1.0, 20.0, 100.0, 1.0},
  };
  TableData t = synthetic_table(2, static_cast<std::size_t>(std::size(cases)), false);
  for (std::size_t k = 0; k < std::size(cases); ++k)
    for (std::size_t ip = 0; ip < 2; ++ip) {
      const std::size_t i = ip * std::size(cases) + k;
      values(t, "GAS_MOLE_FRACTION")[i] = cases[k].xgmol;
      values(t, "GAS_MW")[i] = cases[k].mwv;
      values(t, "OIL_MW")[i] = cases[k].mwl;
    }
  write_tables(t);
  ASSERT_EQ(read(), 0);
  for (std::size_t k = 0; k < std::size(cases); ++k)
    EXPECT_DOUBLE_EQ(tab_->ELEMENT(static_cast<int32_t>(k + 1), 2).XGM, cases[k].xgm) << "XGMOL " << cases[k].xgmol;
  // 1e-8 x 10 is not exactly 1e-7 in binary: the case rests on the comparison a < 1e-7.
  EXPECT_FALSE(1e-8 * 10.0 < 1e-7);
}

// Each refusal: its message, code 63, an empty table, and (under the sanitizer) no access
// outside TAB.
TEST_F(PvtTableRead, RefusedTablesGiveCode63AndAnEmptyTable) {
  struct Case {
    const char* what;
    std::function<void(TableData&)> change;  // applied to a valid 3 x 4 table
    const char* message;
    bool three = false;
  };
  const Case cases[] = {
      {"one pressure", [](TableData& t) { t = synthetic_table(1, 4, false); }, "2 TO 40 PRESSURES"},
      {"one temperature", [](TableData& t) { t = synthetic_table(3, 1, false); }, "2 TO 40 PRESSURES"},
      {"41 pressures", [](TableData& t) { t = synthetic_table(41, 2, false); }, "HAS 41 AND 2"},
      {"41 temperatures", [](TableData& t) { t = synthetic_table(2, 41, false); }, "HAS 2 AND 41"},
      {"decreasing pressures", [](TableData& t) { std::swap(t.pressures[0], t.pressures[1]); }, "NOT STRICTLY INCREASING"},
      {"repeated temperature", [](TableData& t) { t.temperatures[2] = t.temperatures[1]; }, "NOT STRICTLY INCREASING"},
      {"short gas column", [](TableData& t) { values(t, "GAS_DENSITY").pop_back(); }, "GAS_DENSITY HOLDS 11 VALUES, NOT 12"},
      {"long oil column", [](TableData& t) { values(t, "OIL_THCOND").push_back(1.0); }, "OIL TH. COND. HOLDS 13"},
      {"short water column", [](TableData& t) { t.water[2].values.resize(5); }, "WATER INT. ENERGY HOLDS 5", true},
      {"no gas anywhere", [](TableData& t) { for (double& v : values(t, "GAS_DENSITY")) v = 0.0; },
       "WARNING: the PVT package has generated no gas phase"},
      {"no liquid anywhere", [](TableData& t) { for (double& v : values(t, "OIL_DENSITY")) v = 0.0; },
       "WARNING: the PVT package has generated no liquid phase"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    glb_.THREE_PHASE = c.three ? 1 : 0;
    TableData t = synthetic_table(3, 4, c.three);
    c.change(t);
    if (c.three) {
      write(std::string(BASE) + ".TAB", tables::gas_oil_table_text(t));
      write(std::string(BASE) + ".TWB", tables::water_table_text(t));
    } else {
      write_tables(t);
    }
    tab_->NP = tab_->NT = 7;  // a stale table from an earlier build
    capture_.lines.clear();
    EXPECT_EQ(read(), TABLE_REFUSED);
    EXPECT_TRUE(said(c.message)) << (capture_.lines.empty() ? "no message" : capture_.lines.back().text);
    EXPECT_EQ(tab_->NP, 0);
    EXPECT_EQ(tab_->NT, 0);
  }
}

TEST_F(PvtTableRead, GasWarningHasTheSevenLinesAndANanCountsAsGas) {
  TableData t = synthetic_table(3, 4, false);
  for (double& v : values(t, "GAS_DENSITY")) v = 0.0;
  write_tables(t);
  ASSERT_EQ(read(), TABLE_REFUSED);
  const std::vector<std::string> lines = capture_.trimmed();
  const std::vector<std::string> want = {
      "",
      "WARNING: the PVT package has generated no gas phase",
      "         properties for this PvT table. Tessor-Trans",
      "         will not work with this table. You should",
      "         add pressure and/or temperature values for",
      "         which the composition will be gas.",
      "",
  };
  ASSERT_GE(lines.size(), want.size() + 1);
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.begin() + 1 + static_cast<long>(want.size())), want);

  // The generator never writes a non-finite value, so the NaN is put into the text by hand.
  values(t, "GAS_DENSITY")[5] = 12345.0;
  std::string text = tables::gas_oil_table_text(t);
  const std::string sentinel = "1.2345000000000000E+04";
  const std::size_t at = text.find(sentinel);
  ASSERT_NE(at, std::string::npos);
  text.replace(at, sentinel.size(), "NAN");
  write(std::string(BASE) + ".TAB", text);
  EXPECT_EQ(read(), 0);
}

TEST_F(PvtTableRead, MissingOrUnreadableFilesAreRefused) {
  // No gas/oil file: the two lines of the failed open.
  capture_.lines.clear();
  EXPECT_EQ(read(), TABLE_REFUSED);
  const std::string name = std::string(BASE) + ".TAB";
  EXPECT_EQ(capture_.lines.at(0).text, "ERROR: Properties file " + name + std::string(60 - name.size(), ' ') + " failed to open.");
  EXPECT_EQ(capture_.lines.at(0).msg_class, 2);
  EXPECT_EQ(capture_.lines.at(1).text, "System error message: " + std::string(80, ' '));

  // A three-phase run without its water file.
  glb_.THREE_PHASE = 1;
  write_tables(synthetic_table(3, 4, false));
  capture_.lines.clear();
  EXPECT_EQ(read(), TABLE_REFUSED);
  EXPECT_TRUE(said("ERROR: Properties file " + name + ",VETEST01.TWB"));
  EXPECT_EQ(tab_->NP, 0);

  // A file the keyword reader cannot read.
  glb_.THREE_PHASE = 0;
  write(name, "  FLUID(\n   PROPERTY_ENTRY(\n    NOT_A_KEYWORD( 1 2 )\n   )\n  )\n)\n");
  capture_.lines.clear();
  EXPECT_EQ(read(), TABLE_REFUSED);
  EXPECT_TRUE(said("FILE READ ERROR"));
}

TEST_F(PvtTableRead, NameListRules) {
  glb_.THREE_PHASE = 1;
  const TableData t = synthetic_table(3, 4, true);
  write("A,B.TAB", tables::gas_oil_table_text(t));
  write("W.TWB", tables::water_table_text(t));
  // The last comma separates the names; a leading "!" is not part of the gas/oil name.
  EXPECT_EQ(read("!A,B.TAB,W.TWB"), 0);
  EXPECT_TRUE(said("...Loading properties from file   : A,B.TAB"));
  EXPECT_TRUE(said("...Loading properties from file   : W.TWB"));
  expect_equal_at_every_point(*tab_, t);

  EXPECT_EQ(read("A.TAB"), TABLE_REFUSED);
  EXPECT_TRUE(said("TABNAME FORMAT INCORRECT"));
  EXPECT_EQ(read(std::string(60, 'X')), TABLE_REFUSED);
  EXPECT_TRUE(said("TABNAME TOO LONG"));
}

// ---- hole filling ----

TEST(TableHoleFill, TemperatureLines) {
  struct Case {
    std::vector<double> in, out;
  } cases[] = {
      {{0, 0, 5, 0, 7, 0}, {5, 5, 5, 5, 7, 7}},
      {{3, 0, 0, 4}, {3, 3, 3, 4}},
      {{0, 5, 0, 7}, {5, 5, 7, 7}},
      {{0, 2, 0}, {2, 2, 2}},
      {{0, 0, 4}, {4, 4, 4}},
      {{0, 0}, {0, 0}},
      {{0, 0, 0}, {0, 0, 0}},
      {{NAN, 0, 1}, {NAN, NAN, 1}},  // a NaN is not a hole
  };
  for (const Case& c : cases) {
    auto plane = std::make_unique<TablePlane>();
    const int32_t n = static_cast<int32_t>(c.in.size());
    for (int32_t k = 1; k <= n; ++k) (*plane)(1)(k) = c.in[static_cast<std::size_t>(k - 1)];
    TABLE_HOLE_FILL(*plane, n, 1);
    for (int32_t k = 1; k <= n; ++k) {
      const double want = c.out[static_cast<std::size_t>(k - 1)];
      if (std::isnan(want))
        EXPECT_TRUE(std::isnan((*plane)(1)(k)));
      else
        EXPECT_EQ((*plane)(1)(k), want) << "point " << k << " of a line of " << n;
    }
  }
}

TEST(TableHoleFill, ZeroTemperatureLineIsFilledAlongPressure) {
  // 3 temperatures x 3 pressures; the line of pressure 2 is zero everywhere.
  auto plane = std::make_unique<TablePlane>();
  const double v[3][3] = {{1, 2, 3}, {0, 0, 0}, {7, 8, 9}};  // [ip][it]
  for (int32_t ip = 1; ip <= 3; ++ip)
    for (int32_t it = 1; it <= 3; ++it) (*plane)(ip)(it) = v[ip - 1][it - 1];
  TABLE_HOLE_FILL(*plane, 3, 3);
  for (int32_t it = 1; it <= 3; ++it) EXPECT_EQ((*plane)(2)(it), v[0][it - 1]) << it;

  auto zero = std::make_unique<TablePlane>();
  TABLE_HOLE_FILL(*zero, 3, 3);
  for (int32_t ip = 1; ip <= 3; ++ip)
    for (int32_t it = 1; it <= 3; ++it) EXPECT_EQ((*zero)(ip)(it), 0.0);
}

TEST(TableHoleFill, AllFillsTheNineteenFieldsOnly) {
  auto tab = std::make_unique<TAB_T>();
  tab->NP = 2;
  tab->NT = 2;
  for (int32_t ip = 1; ip <= 2; ++ip) {
    ELEMENT_T& el = tab->ELEMENT(1, ip);
    for (const TableColumn& c : GAS_OIL_COLUMNS) el.*c.field = 5.0;
    el.XGM = 5.0;
  }
  TABLE_HOLES_ALL(*tab);
  for (int32_t ip = 1; ip <= 2; ++ip) {
    const ELEMENT_T& el = tab->ELEMENT(2, ip);
    for (const TableColumn& c : GAS_OIL_COLUMNS) {
      const bool kept = c.field == &ELEMENT_T::XGMOL || c.field == &ELEMENT_T::MWV || c.field == &ELEMENT_T::MWL;
      EXPECT_EQ(el.*c.field, kept ? 0.0 : 5.0) << c.keyword;
    }
    EXPECT_EQ(el.XGM, 0.0);
  }
  // Points outside NP x NT are not touched.
  EXPECT_EQ(tab->ELEMENT(3, 1).ROL, 0.0);
}

}  // namespace
}  // namespace vtd::properties
