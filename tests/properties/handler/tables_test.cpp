// The property-table generator: the structure of the written keyword text (entities,
// keywords, value counts, record lengths), its values, the files, progress and errors.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <utility>
#include <sstream>

#include "apps/tables/tables.h"
#include "properties/handler/water.h"

namespace vtd::tables {
namespace {

namespace hd = vtd::properties::handler;

const hd::Composition kGas = hd::parse_composition("N2 0.01\nCO2 0.02\nC1 0.70\nC2 0.08\nC3 0.05\nNC4 0.03\nNC10 0.07\nC20+ 0.04\n");
const hd::Composition kWet =
    hd::parse_composition("C1 0.63\nC2 0.072\nC3 0.045\nNC4 0.027\nNC10 0.063\nC20+ 0.036\nN2 0.009\nCO2 0.018\nH2O 0.1\n");
const std::vector<double> kP = {1e5, 2e6, 8e6, 15e6};  // Pa
const std::vector<double> kT = {280, 320, 380};        // K

const char* const kGasOilKeywords[22] = {
    "GAS_MOLE_FRACTION", "GAS_DENSITY", "OIL_DENSITY", "GAS_VISCOSITY", "OIL_VISCOSITY", "GAS_INT_ENERGY",
    "OIL_INT_ENERGY", "GAS_DR_DP", "OIL_DR_DP", "GAS_DR_DT", "OIL_DR_DT", "GAS_DU_DP", "OIL_DU_DP", "GAS_DU_DT",
    "OIL_DU_DT", "GAS_OIL_IF_TENSION", "GAS_DH_DT", "OIL_DH_DT", "GAS_MW", "OIL_MW", "GAS_THCOND", "OIL_THCOND"};
const char* const kWaterKeywords[11] = {"OIL_DENSITY", "OIL_VISCOSITY", "OIL_INT_ENERGY", "OIL_DR_DP",
                                        "OIL_DR_DT",   "OIL_DU_DP",     "OIL_DU_DT",      "GAS_OIL_IF_TENSION",
                                        "OIL_DH_DT",   "OIL_MW",        "OIL_THCOND"};

// What a reader following the keyword grammar sees in a table file.
// Columns of the gas/oil table, in the order the generator keeps them.
constexpr std::size_t GAS_DENSITY = 1, OIL_DENSITY = 2, GAS_DR_DP = 7, OIL_DR_DP = 8;

struct Parsed {
  std::vector<std::string> entities;                   // entity openers in order
  std::map<std::string, std::vector<double>> reals;    // attribute -> values
  std::map<std::string, std::vector<std::string>> strings;
  int closed_past_top = 0;                             // ")" that close PIPELINE itself
  std::size_t longest_record = 0, longest_number = 0;
};

Parsed parse(const std::string& text) {
  Parsed p;
  std::istringstream in(text);
  std::string line, attr;
  int depth = 0;
  while (std::getline(in, line)) {
    p.longest_record = std::max(p.longest_record, line.size());
    if (!line.empty() && line[0] == '$') continue;
    std::istringstream toks(line);
    std::string t;
    while (toks >> t) {
      if (t == ")") {
        if (!attr.empty()) attr.clear();
        else if (--depth < 0) ++p.closed_past_top;
      } else if (t.back() == '(' && attr.empty() && t.find('"') == std::string::npos) {
        const std::string name = t.substr(0, t.size() - 1);
        if (name == "FLUID" || name == "PROPERTY_ENTRY") {
          p.entities.push_back(name);
          ++depth;
        } else {
          attr = name;
          p.reals[attr];
        }
      } else if (t.find('(') != std::string::npos) {  // NAME("...") on one record
        const std::string name = t.substr(0, t.find('('));
        const auto q1 = line.find('"'), q2 = line.rfind('"');
        p.strings[name].push_back(line.substr(q1 + 1, q2 - q1 - 1));
        break;
      } else {
        if (attr.empty()) {
          ADD_FAILURE() << "value outside an attribute: " << t;
          continue;
        }
        p.longest_number = std::max(p.longest_number, t.size());
        char* end = nullptr;
        p.reals[attr].push_back(std::strtod(t.c_str(), &end));
        EXPECT_EQ(*end, '\0') << t;
      }
    }
  }
  EXPECT_EQ(depth, -1) << "the last \")\" closes PIPELINE";
  return p;
}

void expect_structure(const Parsed& p, std::span<const char* const> columns, std::size_t np, std::size_t nt) {
  EXPECT_EQ(p.entities, (std::vector<std::string>{"FLUID", "PROPERTY_ENTRY"}));
  EXPECT_EQ(p.closed_past_top, 1);
  EXPECT_LE(p.longest_record, 80u);  // the reader keeps 80 characters after a token
  EXPECT_LE(p.longest_number, 25u);  // and 25 characters of a real value
  EXPECT_EQ(p.reals.size(), columns.size() + 2);
  EXPECT_EQ(p.reals.at("PRESSURE").size(), np);
  EXPECT_EQ(p.reals.at("TEMPERATURE").size(), nt);
  for (const char* k : columns) {
    ASSERT_TRUE(p.reals.count(k)) << k;
    EXPECT_EQ(p.reals.at(k).size(), np * nt) << k;
    for (double v : p.reals.at(k)) EXPECT_TRUE(std::isfinite(v)) << k;
  }
  EXPECT_EQ(p.strings.at("NAME").size(), 1u);
}

TEST(TableText, GasOilFileStructureAndValues) {
  const TableData t = compute_tables(kGas, kP, kT);
  EXPECT_FALSE(t.three_phase);
  const Parsed p = parse(gas_oil_table_text(t));
  expect_structure(p, kGasOilKeywords, kP.size(), kT.size());
  EXPECT_EQ(p.reals.at("PRESSURE"), kP);  // pascal
  EXPECT_EQ(p.reals.at("TEMPERATURE"), kT);  // kelvin
  // Every value is written so that it reads back exactly, pressures outer, temperatures inner.
  const hd::eos::PrModel m(kGas.components);
  for (std::size_t ip = 0; ip < kP.size(); ++ip)
    for (std::size_t it = 0; it < kT.size(); ++it) {
      const std::size_t k = ip * kT.size() + it;
      const hd::Equilibrium e = hd::equilibrate(m, kT[it], kP[ip], kGas.z, false, true);
      ASSERT_TRUE(e.gas && e.oil);
      EXPECT_EQ(p.reals.at("GAS_DENSITY")[k], e.gas->rho);
      EXPECT_EQ(p.reals.at("OIL_DH_DT")[k], e.oil->cp);
      EXPECT_EQ(p.reals.at("GAS_OIL_IF_TENSION")[k], e.sigma_gas_oil);
      const double xg = p.reals.at("GAS_MOLE_FRACTION")[k];
      EXPECT_TRUE(xg >= 0 && xg <= 1);
      // Absent phases carry their incipient properties: never a zero density.
      EXPECT_GT(p.reals.at("GAS_DENSITY")[k], 0);
      EXPECT_GT(p.reals.at("OIL_DENSITY")[k], 0);
    }
  for (std::size_t c = 0; c < t.gas_oil.size(); ++c) EXPECT_STREQ(t.gas_oil[c].keyword, kGasOilKeywords[c]);
}

TEST(TableText, WaterFileCarriesWaterInTheOilColumns) {
  const TableData t = compute_tables(kWet, kP, kT);
  ASSERT_TRUE(t.three_phase);
  const Parsed p = parse(water_table_text(t));
  expect_structure(p, kWaterKeywords, kP.size(), kT.size());
  for (std::size_t ip = 0; ip < kP.size(); ++ip)
    for (std::size_t it = 0; it < kT.size(); ++it) {
      const std::size_t k = ip * kT.size() + it;
      const auto w = hd::water::liquid(kT[it], kP[ip]);
      EXPECT_EQ(p.reals.at("OIL_DENSITY")[k], w.rho);
      EXPECT_EQ(p.reals.at("OIL_VISCOSITY")[k], w.mu);
      EXPECT_EQ(p.reals.at("OIL_MW")[k], hd::water::M_WATER);
      // Gas-water tension: the IAPWS tension of water (checked against the release in
      // water_test), not a parachor estimate.
      EXPECT_EQ(p.reals.at("GAS_OIL_IF_TENSION")[k], hd::water::surface_tension(kT[it]));
    }
  expect_structure(parse(gas_oil_table_text(t)), kGasOilKeywords, kP.size(), kT.size());
}

TEST(TableFiles, WrittenUnderTheRunFileNames) {
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / ("vtd_tables_files_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const TableFiles two = generate_tables(kGas, kP, kT, dir.string(), "NET001");
  EXPECT_EQ(two.gas_oil, (dir / "VENET001.TAB").string());
  EXPECT_TRUE(two.water.empty());
  EXPECT_FALSE(std::filesystem::exists(dir / "VENET001.TWB"));
  const TableFiles three = generate_tables(kWet, kP, kT, dir.string(), "NET002");
  EXPECT_EQ(three.water, (dir / "VENET002.TWB").string());
  std::ifstream in(three.water);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), water_table_text(compute_tables(kWet, kP, kT)));
  // Nothing else is left behind, and a link planted under a table's name is replaced, not
  // followed.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 3);
  const std::filesystem::path victim = dir / "victim.txt";
  std::ofstream(victim) << "keep";
  std::filesystem::remove(dir / "VENET001.TAB");
  std::filesystem::create_symlink(victim, dir / "VENET001.TAB");
  (void)generate_tables(kGas, kP, kT, dir.string(), "NET001");
  EXPECT_FALSE(std::filesystem::is_symlink(dir / "VENET001.TAB"));
  std::ifstream v(victim);
  std::string kept;
  v >> kept;
  EXPECT_EQ(kept, "keep");
  std::filesystem::remove_all(dir);
}

TEST(TableFiles, TakeTheModeOfTheUmask) {
  // Like any program's output: 0666 less the umask, whatever the temporary file had.
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(::testing::TempDir()) / ("vtd_tables_mode_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  struct Case {
    mode_t umask;
    fs::perms mode;
  };
  constexpr Case kCases[] = {
      {022, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read},
      {077, fs::perms::owner_read | fs::perms::owner_write},
      {002, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::group_write |
                fs::perms::others_read},
  };
  const mode_t saved = ::umask(022);
  for (const Case& c : kCases) {
    ::umask(c.umask);
    const TableFiles f = generate_tables(kWet, kP, kT, dir.string(), "NET001");
    EXPECT_EQ(fs::status(f.gas_oil).permissions() & fs::perms::all, c.mode) << std::oct << c.umask;
    EXPECT_EQ(fs::status(f.water).permissions() & fs::perms::all, c.mode) << std::oct << c.umask;
  }
  ::umask(saved);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2) << "no temporary file left";
  fs::remove_all(dir);
}

TEST(TableFiles, ProgressCountsEveryPoint) {
  std::vector<std::size_t> seen;
  std::size_t total = 0;
  (void)compute_tables(kGas, kP, kT, [&](std::size_t done, std::size_t all) {
    seen.push_back(done);
    total = all;
  });
  ASSERT_EQ(seen.size(), kP.size() * kT.size());
  EXPECT_EQ(total, seen.size());
  for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], i + 1);
}

TEST(TableFiles, RequestsThatAreRefused) {
  struct Case {
    const char* name;
    std::vector<double> P, T;
    const char* id;
    const char* message;
  };
  const std::vector<double> p41(41, 0.0);
  std::vector<double> many;
  for (int i = 1; i <= 41; ++i) many.push_back(1e5 * i);
  const Case kCases[] = {
      {"one pressure", {1e5}, kT, "NET001", "pressure axis needs 2 to 40 points, not 1"},
      {"41 pressures", many, kT, "NET001", "pressure axis needs 2 to 40 points, not 41"},
      {"decreasing temperatures", kP, {300, 290}, "NET001",
       "temperature axis is not strictly increasing at entry 2 of 2: 290 K after 300 K"},
      {"repeated pressure", {1e5, 2.5e5, 2.5e5}, kT, "NET001",
       "pressure axis is not strictly increasing at entry 3 of 3: 250000 Pa after 250000 Pa"},
      {"NaN temperature", kP, {300, NAN}, "NET001", "temperature axis: entry 2 of 2 is nan K, not a positive finite number"},
      {"negative pressure", {-1e5, 1e5}, kT, "NET001",
       "pressure axis: entry 1 of 2 is -1e+05 Pa, not a positive finite number"},
      {"zero temperature", kP, {0, 300, 310}, "NET001", "temperature axis: entry 1 of 3 is 0 K, not a positive finite number"},
      // A pressure so low that the squared molar volume of the gas overflows: no table.
      {"pressure of 1e-200 Pa", {1e-200, 1e5}, kT, "NET001",
       "evaluation failed at 1e-200 Pa, 280 K: gas phase at 280 K, 1e-200 Pa: heat capacity cp is not a finite number"},
      {"short network id", kP, kT, "NET01", "network id must have 6 characters, not 5"},
      {"path in the network id", kP, kT, "../x12", "network id may hold only letters, digits, \"_\" and \"-\""},
      {"blank in the network id", kP, kT, "AB CD1", "network id may hold only letters, digits, \"_\" and \"-\""},
  };
  for (const Case& c : kCases) {
    try {
      (void)generate_tables(kGas, c.P, c.T, ::testing::TempDir(), c.id);
      ADD_FAILURE() << c.name << " accepted";
    } catch (const TableError& e) {
      EXPECT_STREQ(e.what(), c.message) << c.name;
    }
  }
  EXPECT_THROW((void)generate_tables(kGas, kP, kT, "/nonexistent/dir", "NET001"), TableError);
}

TEST(TableText, NeverHoldsANonFiniteValue) {
  // Whatever fills the columns, the text of a table with a value that is not a number is
  // refused, so no file can carry one for the keyword reader to accept.
  const TableData good = compute_tables(kWet, kP, kT);
  struct Case {
    bool water;
    std::size_t column, index;
    double value;
    const char* message;
  };
  const Case kCases[] = {
      {false, 1, 3, NAN, "GAS_DENSITY value 4 is nan, not a finite number"},
      {false, 15, 0, -INFINITY, "GAS_OIL_IF_TENSION value 1 is -inf, not a finite number"},
      {true, 7, 11, INFINITY, "GAS_OIL_IF_TENSION value 12 is inf, not a finite number"},
  };
  for (const Case& c : kCases) {
    TableData t = good;
    (c.water ? t.water : t.gas_oil)[c.column].values[c.index] = c.value;
    try {
      (void)(c.water ? water_table_text(t) : gas_oil_table_text(t));
      ADD_FAILURE() << c.message;
    } catch (const TableError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  TableData t = good;
  t.pressures[0] = NAN;
  EXPECT_THROW((void)gas_oil_table_text(t), TableError);
}

TEST(TableText, DensityDerivativeFollowsTheDensityColumn) {
  // The engine takes a phase's density from the table and its pressure derivative from the
  // derivative column; in a cell full of liquid the two alone tie the pressure to the mass.
  // Over every pressure interval the change of the density column must be what the
  // derivative column says, also where the phase's composition moves with the pressure
  // (n-decane under nitrogen takes up gas and grows lighter as the pressure rises, while
  // its density at fixed composition grows), on an uneven axis.
  const hd::Composition n2_decane = hd::parse_composition("N2 0.5\nNC10 0.5\n");
  const std::vector<double> near_1_bar = {0.6e5, 0.8e5, 0.9e5, 1.0e5, 1.15e5, 1.3e5, 1.6e5};
  const std::vector<double> rich = {40e5, 45e5, 50e5, 60e5, 70e5};
  struct Case {
    const char* what;
    const hd::Composition* fluid;
    const std::vector<double>* p;
    bool water;                   // the water table's columns, else the gas/oil table's
    const char *rho, *drho;
  };
  const Case kCases[] = {
      {"oil of n-decane under nitrogen", &n2_decane, &near_1_bar, false, "OIL_DENSITY", "OIL_DR_DP"},
      {"gas of nitrogen over n-decane", &n2_decane, &near_1_bar, false, "GAS_DENSITY", "GAS_DR_DP"},
      {"condensate", &kGas, &rich, false, "OIL_DENSITY", "OIL_DR_DP"},
      {"gas over a condensate", &kGas, &rich, false, "GAS_DENSITY", "GAS_DR_DP"},
      {"free water", &kWet, &rich, true, "OIL_DENSITY", "OIL_DR_DP"},
  };
  const std::vector<double> temperatures = {280.0, 293.15, 320.0};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const TableData t = compute_tables(*c.fluid, *c.p, temperatures);
    const Parsed parsed = parse(c.water ? water_table_text(t) : gas_oil_table_text(t));
    const std::vector<double>& rho = parsed.reals.at(c.rho);
    const std::vector<double>& drho = parsed.reals.at(c.drho);
    const std::size_t nt = temperatures.size();
    for (std::size_t ip = 0; ip + 1 < c.p->size(); ++ip)
      for (std::size_t it = 0; it < nt; ++it) {
        const std::size_t lo = ip * nt + it, hi = lo + nt;
        const double dp = (*c.p)[ip + 1] - (*c.p)[ip];
        const double change = rho[hi] - rho[lo];
        const double said = 0.5 * (drho[lo] + drho[hi]) * dp;
        EXPECT_NEAR(said, change, 0.05 * std::fabs(change) + 1e-12 * rho[lo]) << "interval " << ip << ", T " << temperatures[it];
      }
  }
  // The physics the first case rests on: this liquid's density falls along the table.
  const TableData t = compute_tables(n2_decane, near_1_bar, temperatures);
  const std::vector<double>& oil = t.gas_oil[2].values;  // OIL_DENSITY
  EXPECT_LT(oil[(near_1_bar.size() - 1) * temperatures.size() + 1], oil[1]);
}

TEST(TableText, PhasesHeldAtTheirCompositionsGrowDenserWithPressure) {
  // Without phase change a phase keeps its composition, so its density must rise with the
  // pressure as its own equation of state says. At equilibrium these liquids take up gas as
  // the pressure rises and grow lighter; a cell with little gas in them would have a negative
  // compressibility. Held at the compositions of a fixed state, every phase's density rises
  // along the pressure axis, its derivative column is positive and follows the column, and
  // at the fixed state itself the table still gives the equilibrium phases.
  const hd::Composition c1_heptane = hd::parse_composition("C1 0.3\nNC7 0.7\n");
  const hd::Composition n2_decane = hd::parse_composition("N2 0.5\nNC10 0.5\n");
  const std::vector<double> near_8_bar = {6e5, 7e5, 8e5, 9e5, 10e5};
  const std::vector<double> near_1_bar = {0.6e5, 0.8e5, 1.0e5, 1.3e5, 1.6e5};
  const std::vector<double> temperatures = {280.0, 293.15, 320.0};
  struct Case {
    const char* what;
    const hd::Composition* fluid;
    const std::vector<double>* p;
    FixedPhases at;  // a grid point, where the held phases are the equilibrium ones
  };
  const Case kCases[] = {
      {"methane and n-heptane near 8 bar", &c1_heptane, &near_8_bar, {8e5, 293.15}},
      {"nitrogen and n-decane near 1 bar", &n2_decane, &near_1_bar, {1e5, 293.15}},
  };
  const std::size_t nt = temperatures.size();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const TableData eq = compute_tables(*c.fluid, *c.p, temperatures);
    const TableData held = compute_tables(*c.fluid, *c.p, temperatures, {}, c.at);
    const std::vector<double>& eq_oil = eq.gas_oil[OIL_DENSITY].values;
    // The fault this guards against: along the equilibrium the liquid grows lighter.
    EXPECT_LT(eq_oil[(c.p->size() - 1) * nt + 1], eq_oil[1]);
    for (const std::size_t col : {GAS_DENSITY, OIL_DENSITY}) {
      const std::vector<double>& rho = held.gas_oil[col].values;
      const std::vector<double>& drho = held.gas_oil[col == GAS_DENSITY ? GAS_DR_DP : OIL_DR_DP].values;
      for (std::size_t ip = 0; ip < c.p->size(); ++ip)
        for (std::size_t it = 0; it < nt; ++it) {
          const std::size_t k = ip * nt + it;
          EXPECT_GT(drho[k], 0.0) << held.gas_oil[col].keyword << " at " << (*c.p)[ip] << " Pa, " << temperatures[it] << " K";
          if (ip + 1 < c.p->size()) {
            const double change = rho[k + nt] - rho[k];
            EXPECT_GT(change, 0.0) << held.gas_oil[col].keyword << " interval " << ip;
            EXPECT_NEAR(0.5 * (drho[k] + drho[k + nt]) * ((*c.p)[ip + 1] - (*c.p)[ip]), change, 0.05 * change);
          }
        }
      // At the fixed state the held phase is the equilibrium phase.
      const std::size_t at = 2 * nt + 1;  // both fixed states are the middle grid point
      EXPECT_NEAR(rho[at], eq.gas_oil[col].values[at], 1e-9 * rho[at]);
    }
  }
}

TEST(TableText, DenseHeldGasStaysOnItsBranchOfTheCubic) {
  // A propane-rich fluid at 25 bar and 288 K: its "gas" at equilibrium is a dense phase of
  // about 500 kg/m3. Held at that composition, the cubic gains a vapour root as the pressure
  // falls below about 17 bar; the held phase must stay the dense phase it is (its change to a
  // vapour is a transfer between phases, not a jump inside one column), its density and
  // energy columns smooth from one table point to the next.
  const hd::Composition propane_rich = hd::parse_composition("C3 0.43321\nIC5 0.1689\nNC6 0.0012\nH2O 0.39669\n");
  const std::vector<double> p = {8e5, 11e5, 14e5, 17e5, 20e5, 23e5, 26e5, 29e5, 32e5};
  const std::vector<double> temperatures = {276.0, 282.0, 288.0, 294.0};
  const FixedPhases fixed{25e5, 288.35};
  const TableData held = compute_tables(propane_rich, p, temperatures, {}, fixed);
  const std::size_t nt = temperatures.size();
  const std::vector<double>& rho = held.gas_oil[GAS_DENSITY].values;
  const std::vector<double>& u = held.gas_oil[5].values;  // GAS_INT_ENERGY
  const std::vector<double>& drho = held.gas_oil[GAS_DR_DP].values;
  for (std::size_t ip = 0; ip < p.size(); ++ip)
    for (std::size_t it = 0; it < nt; ++it) {
      const std::size_t k = ip * nt + it;
      SCOPED_TRACE(testing::Message() << p[ip] << " Pa, " << temperatures[it] << " K");
      EXPECT_GT(rho[k], 300.0);
      EXPECT_GT(drho[k], 0.0);
      if (ip + 1 < p.size()) {
        EXPECT_LT(std::fabs(rho[k + nt] / rho[k] - 1.0), 0.02);
        EXPECT_LT(std::fabs(u[k + nt] - u[k]), 5e3);  // J/kg; a change of phase moves it by ~3e5
      }
      if (it + 1 < nt) {
        EXPECT_LT(std::fabs(u[k + 1] - u[k]), 3e4);  // about cp dT
      }
    }
  // The fault this guards against: at the lowest pressures the cubic of this composition has
  // a vapour root, which "the largest root" would take.
  const hd::eos::PrModel model(propane_rich.components);
  const hd::Equilibrium e = hd::equilibrate(model, fixed.temperature, fixed.pressure, propane_rich.z, true, true);
  ASSERT_TRUE(e.gas.has_value());
  EXPECT_GT(e.gas->rho, 300.0);
  EXPECT_LT(hd::hydrocarbon_phase(model, 282.0, 8e5, e.gas->x, hd::phase_type::GAS).rho, 100.0);
}

TEST(TableText, HeldGasIsAVapourBelowItsSaturationPressure) {
  // A liquid line starts without gas: the gas is held at the composition of the liquid's
  // first bubble, a liquid-like phase at the line's pressure. Below the saturation
  // pressure of that composition the gas phase change makes is a vapour: its density must be
  // that of a vapour, close to the ideal gas's at these low pressures, not the liquid-like
  // branch carried down from the fixed state (about 580 kg/m3 for the isopentane-rich
  // liquid's gas at 0.1 bar). The gas column rises with the pressure throughout (one step up
  // where the phase becomes dense, no way back), and well above the saturation pressure the
  // gas keeps the dense branch.
  const hd::Composition isopentane_line = hd::parse_composition("IC5 0.85588\nNC9 0.04539\nC20+ 0.04903\nH2O 0.0497\n");
  const hd::Composition butane_heptane = hd::parse_composition("NC4 0.4\nNC7 0.6\n");
  struct Case {
    const char* what;
    const hd::Composition* fluid;
    FixedPhases fixed;
    std::vector<double> p;
    std::size_t vapour_points;  // the lowest pressures, well below the saturation pressure
    std::vector<double> t;
  };
  const Case kCases[] = {
      {"isopentane-rich liquid line at 60 bar", &isopentane_line, {60e5, 325.0, true},
       {0.1e5, 0.3e5, 0.6e5, 20e5, 40e5, 60e5, 80e5}, 3, {310.0, 325.0, 340.0}},
      {"n-butane and n-heptane liquid at 20 bar", &butane_heptane, {20e5, 300.0, true},
       {0.1e5, 0.3e5, 0.6e5, 10e5, 20e5, 30e5}, 3, {290.0, 300.0, 310.0}},
      // Near the critical temperature of the gas's composition: its cubic has no liquid
      // root at 2 bar and no vapour root at 40 bar, and the walk passes the loop between.
      {"n-butane and n-heptane liquid at 40 bar and 400 K", &butane_heptane, {40e5, 400.0, true},
       {2e5, 40e5}, 1, {400.0, 410.0}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const TableData held = compute_tables(*c.fluid, c.p, c.t, {}, c.fixed);
    const std::size_t nt = c.t.size();
    const std::vector<double>& rho = held.gas_oil[GAS_DENSITY].values;
    const std::vector<double>& mw = held.gas_oil[18].values;  // GAS_MW
    for (std::size_t ip = 0; ip < c.p.size(); ++ip)
      for (std::size_t it = 0; it < nt; ++it) {
        const std::size_t k = ip * nt + it;
        SCOPED_TRACE(testing::Message() << c.p[ip] << " Pa, " << c.t[it] << " K");
        const double z = c.p[ip] * mw[k] * 1e-3 / (rho[k] * hd::eos::R_GAS * c.t[it]);
        if (ip < c.vapour_points) {
          EXPECT_GT(z, 0.9);
          EXPECT_LT(z, 1.0);
        } else {
          EXPECT_GT(rho[k], 300.0);  // the liquid-like branch of the fixed state
        }
        if (ip + 1 < c.p.size()) {
          EXPECT_GT(rho[k + nt], rho[k]);
        }
      }
  }
}

TEST(TableText, HeldVapourForcedOntoTheLiquidRootIsAVapourWhereverItsRootExists) {
  // A liquid line whose gas at the fixed state is a vapour a little above its saturation
  // pressure, with gas at a boundary (so the gas is not only what phase change makes). At
  // the fixed pressure a few kelvin colder the cubic of that composition has no vapour root
  // left, and the gas must take the liquid one there. Walking down the pressure from that
  // point, the vapour root returns: the gas is a vapour again, as it is at the same
  // pressure a node warmer. Kept on the liquid root, the gas column would jump from a
  // vapour to a liquid between two temperature nodes at every pressure down to the
  // lowest, and a cell boiling at its vapour pressure and cooling across that node would
  // see its gas condense inside the table, its volume gone and its pressure with it.
  const hd::Composition isobutane_line = hd::parse_composition("IC4 0.93128\nC20+ 0.01902\nH2O 0.0497\n");
  const hd::Composition butane_heptane = hd::parse_composition("NC4 0.9\nNC7 0.1\n");
  struct Case {
    const char* what;
    const hd::Composition* fluid;
    FixedPhases fixed;
    std::vector<double> p;      // the last is at or above the fixed pressure
    std::size_t vapour_points;  // the lowest pressures, below the saturation pressure at every t
    std::vector<double> t;      // the first is cold enough for the vapour root to be gone at pf
  };
  const Case kCases[] = {
      {"isobutane-rich liquid line near 14 bar", &isobutane_line, {14.2e5, 323.0, false},
       {0.1e5, 2e5, 3.5e5, 14.2e5}, 3, {305.0, 314.0, 318.0, 322.2, 326.4}},
      {"n-butane-rich liquid line near 12 bar", &butane_heptane, {12e5, 345.0, false},
       {0.1e5, 1e5, 2e5, 12e5}, 3, {300.0, 310.0, 320.0, 335.0, 345.0}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const hd::eos::PrModel model(c.fluid->components);
    bool water = false;  // as the tables take it
    for (std::size_t i = 0; i < c.fluid->components.size(); ++i)
      water = water || (c.fluid->components[i]->id == hd::comp_id::H2O && c.fluid->z[i] > 0);
    const hd::Equilibrium e = hd::equilibrate(model, c.fixed.temperature, c.fixed.pressure, c.fluid->z, water, true);
    ASSERT_TRUE(e.gas.has_value());
    const std::vector<double>& x = e.gas->x;
    // The fault's setting: a vapour at the fixed state, no vapour root at its pressure at the
    // coldest temperature.
    const auto root = [&](double T, double P, int32_t type) { return hd::hydrocarbon_phase(model, T, P, x, type).rho; };
    const double v_fixed = root(c.fixed.temperature, c.fixed.pressure, hd::phase_type::GAS);
    const double l_fixed = root(c.fixed.temperature, c.fixed.pressure, hd::phase_type::OIL);
    ASSERT_LT(v_fixed, 0.5 * l_fixed);
    ASSERT_EQ(root(c.t.front(), c.fixed.pressure, hd::phase_type::GAS),
              root(c.t.front(), c.fixed.pressure, hd::phase_type::OIL));

    const TableData held = compute_tables(*c.fluid, c.p, c.t, {}, c.fixed);
    const std::size_t nt = c.t.size();
    const std::vector<double>& rho = held.gas_oil[GAS_DENSITY].values;
    const std::vector<double>& u = held.gas_oil[5].values;  // GAS_INT_ENERGY
    const std::vector<double>& mw = held.gas_oil[18].values;  // GAS_MW
    for (std::size_t ip = 0; ip < c.vapour_points; ++ip)
      for (std::size_t it = 0; it < nt; ++it) {
        const std::size_t k = ip * nt + it;
        SCOPED_TRACE(testing::Message() << c.p[ip] << " Pa, " << c.t[it] << " K");
        const double z = c.p[ip] * mw[k] * 1e-3 / (rho[k] * hd::eos::R_GAS * c.t[it]);
        EXPECT_GT(z, 0.7);
        EXPECT_LT(z, 1.0);
        if (it + 1 < nt) {
          EXPECT_LT(std::fabs(rho[k + 1] / rho[k] - 1.0), 0.25);
          EXPECT_LT(std::fabs(u[k + 1] - u[k]), 5e4);  // about cp dT; a change of phase moves it by ~3e5
        }
        if (ip + 1 < c.vapour_points) {
          EXPECT_GT(rho[k + nt], rho[k]);
        }
      }
    // Where the cubic has no vapour root the gas is the liquid root it is forced onto.
    const std::size_t top = (c.p.size() - 1) * nt;
    EXPECT_GT(rho[top], 0.5 * l_fixed);
  }
}

TEST(TableText, DenseFluidKeepsItsPhaseThroughItsPseudoCriticalTemperature) {
  // A CO2-rich fluid at 112 bar and 295 K is one dense phase, held as the oil. The flash
  // names a single phase a vapour above the mixture's pseudo-critical temperature (about
  // 298 K here) whatever its density; with that name in the split, the whole fluid would
  // pass from the held oil (about 700 kg/m3) to the held gas (about 260 kg/m3) within one
  // temperature interval, a phase change that no pressure stops. The fluid stays the
  // held phase of its own kind, its density smooth through that temperature; well below
  // its critical pressure, beyond its dew point, it is a vapour as the flash says.
  const hd::Composition co2_rich = hd::parse_composition("N2 0.02418\nCO2 0.64478\nC2 0.01612\nH2O 0.31492\n");
  const std::vector<double> p = {30e5, 100e5, 112e5, 125e5};
  const std::vector<double> t = {293.5, 297.4, 301.2, 305.1};
  const FixedPhases fixed{112.35e5, 295.15};
  const TableData held = compute_tables(co2_rich, p, t, {}, fixed);
  const std::size_t nt = t.size();
  const std::vector<double>& xgm = held.gas_oil[0].values;
  const std::vector<double>& oil = held.gas_oil[OIL_DENSITY].values;
  for (std::size_t ip = 0; ip < p.size(); ++ip)
    for (std::size_t it = 0; it < nt; ++it) {
      SCOPED_TRACE(testing::Message() << p[ip] << " Pa, " << t[it] << " K");
      const std::size_t k = ip * nt + it;
      if (ip == 0) {
        EXPECT_EQ(xgm[k], 1.0);
        continue;
      }
      EXPECT_EQ(xgm[k], 0.0);
      EXPECT_GT(oil[k], 500.0);
      if (it + 1 < nt) {
        EXPECT_LT(std::fabs(oil[k + 1] / oil[k] - 1.0), 0.1);
      }
    }
  // The fault this guards against: the flash names the fluid a vapour at 301.2 K, and the
  // held gas there is a third as dense as the fluid.
  const hd::eos::PrModel model(co2_rich.components);
  const hd::Equilibrium e = hd::equilibrate(model, 301.2, 112e5, co2_rich.z, true, true);
  EXPECT_EQ(e.split.beta_l, 0.0);
  EXPECT_GT(e.split.beta_v, 0.0);
  EXPECT_LT(held.gas_oil[GAS_DENSITY].values[2 * nt + 2], 0.5 * oil[2 * nt + 2]);
}

// A CO2-rich line that starts as one dense phase at 77 bar and 307 K, its oil held at the
// composition of the liquid that would form there. Below about 295 K that composition's
// cubic has a loop, and under the loop's pressures only the vapour root.
struct Co2RichLine {
  hd::Composition fluid = hd::parse_composition("N2 0.03057\nCO2 0.77489\nC1 0.16952\nC2 0.02502\n");
  FixedPhases fixed{77.309e5, 307.1};
  hd::eos::PrModel model{fluid.components};
  std::vector<double> oil_x = hd::equilibrate(model, fixed.temperature, fixed.pressure, fluid.z, false, true).oil->x;
  // The oil's density and energy at each point of the axes given (pressure outer); the
  // table has a point above either axis as well (one at 100 bar, one at 310 K).
  std::pair<std::vector<double>, std::vector<double>> oil(std::vector<double> p, std::vector<double> t) const {
    const std::size_t np = p.size(), nt = t.size();
    p.push_back(100e5);
    t.push_back(310.0);
    const TableData d = compute_tables(fluid, p, t, {}, fixed);
    std::vector<double> rho, u;
    for (std::size_t ip = 0; ip < np; ++ip)
      for (std::size_t it = 0; it < nt; ++it) {
        rho.push_back(d.gas_oil[OIL_DENSITY].values[ip * (nt + 1) + it]);
        u.push_back(d.gas_oil[6].values[ip * (nt + 1) + it]);  // OIL_INT_ENERGY
      }
    return {rho, u};
  }
  double liquid_end(double T) const { return hd::eos::spinodals(model, T, oil_x)->P_liquid; }
  double vapour_root(double T, double P) const {
    return hd::hydrocarbon_phase(model, T, P, oil_x, hd::phase_type::GAS).rho;
  }
};

TEST(TableText, LiquidPastTheEndOfItsBranchStaysALiquid) {
  // Without phase change the engine carries the line's liquid wherever the network puts it,
  // also below the pressure where the cubic of its composition loses its liquid root. The
  // table must give it as a liquid there: its density and energy meet the branch where it
  // ends, along the pressure and along the temperature, and its density rises with the
  // pressure and stays a liquid's. The vapour root in its place falls from about 600 to
  // 100 kg/m3 within one interval and a cell crossing it never settles.
  const Co2RichLine line;
  for (const double T : {276.0, 281.0, 286.0, 291.0}) {
    SCOPED_TRACE(testing::Message() << T << " K");
    const double end = line.liquid_end(T);
    ASSERT_GT(end, 1e5);
    const auto [rho, u] = line.oil({end * (1 - 1e-6), end * (1 + 1e-6)}, {T});
    EXPECT_NEAR(rho[0] / rho[1], 1.0, 0.01);
    EXPECT_LT(std::fabs(u[0] - u[1]), 2e3);  // J/kg; the heat of vaporisation is ~1e5
    // The fault: the vapour root is a fraction of the liquid there.
    EXPECT_LT(line.vapour_root(T, end * (1 - 1e-6)), 0.5 * rho[1]);
  }
  // Along the temperature at 41 bar, across the end of the branch near 282 K; along the
  // pressure at 280 K, from 1 to 41 bar across the end near 35 bar.
  const std::vector<double> t = {276.0, 278.0, 280.0, 282.0, 284.0, 286.0, 288.0};
  const auto [rho_t, u_t] = line.oil({41e5}, t);
  for (std::size_t it = 0; it + 1 < t.size(); ++it) {
    SCOPED_TRACE(testing::Message() << t[it] << " K");
    EXPECT_LT(rho_t[it + 1], rho_t[it]);
    EXPECT_GT(rho_t[it + 1], 0.8 * rho_t[it]);
    EXPECT_LT(std::fabs(u_t[it + 1] - u_t[it]), 3e4);  // the heat of vaporisation is ~1e5
  }
  std::vector<double> p;
  for (double bar = 1; bar <= 41; bar += 4) p.push_back(bar * 1e5);
  const auto [rho_p, u_p] = line.oil(p, {280.0});
  for (std::size_t ip = 0; ip < p.size(); ++ip) {
    SCOPED_TRACE(testing::Message() << p[ip] << " Pa");
    EXPECT_GT(rho_p[ip], 300.0);
    if (ip > 0) {
      EXPECT_GT(rho_p[ip], rho_p[ip - 1]);
    }
  }
}

TEST(TableText, LiquidPastItsBranchJoinsTheOneRootAtTheCriticalTemperature) {
  // Towards the critical temperature of the held composition the liquid at the end of its
  // branch and the vapour there meet, and above it the cubic has one root. The liquid
  // continued below the end of its branch must close on that root as the temperature
  // rises to the critical one, or the step between liquid and vapour would only move from
  // the end of the branch to the critical temperature.
  const Co2RichLine line;
  double cold = 280.0, hot = 320.0;  // a loop at the first, none at the second
  ASSERT_TRUE(hd::eos::spinodals(line.model, cold, line.oil_x).has_value());
  ASSERT_FALSE(hd::eos::spinodals(line.model, hot, line.oil_x).has_value());
  while (hot - cold > 1e-6)
    (hd::eos::spinodals(line.model, 0.5 * (cold + hot), line.oil_x) ? cold : hot) = 0.5 * (cold + hot);
  // At 10 bar, below the end of the branch at every temperature here: the liquid's excess
  // over the vapour root [kg/m3] falls as the square root of the distance to the critical
  // temperature, as the difference between the two at the end of the branch does.
  const double P = 10e5;
  const auto excess = [&](double below) {
    const double T = cold - below;
    EXPECT_LT(P, line.liquid_end(T)) << below << " K below";
    return line.oil({P}, {T}).first[0] - line.vapour_root(T, P);
  };
  const double far = excess(20.0), near = excess(1.0), nearer = excess(0.01);
  EXPECT_GT(far, 20.0);
  EXPECT_LT(near, 0.4 * far);
  EXPECT_GT(nearer, 0.0);
  EXPECT_LT(nearer, 0.15 * near);
  EXPECT_NEAR(line.oil({P}, {hot + 1e-3}).first[0] / line.vapour_root(hot + 1e-3, P), 1.0, 1e-12);
}

TEST(TableText, HeldPhaseDoesNotDependOnTheGridItsWalkPassed) {
  // Close to the critical temperature the loop of the cubic spans a few bar, and two
  // neighbouring points of a coarse axis can lie on either side of it, each with one root:
  // the liquid's above, the vapour's below. The oil must be the same at a state whether
  // the axis has points inside the loop or not, here the liquid continued past the end of
  // its branch, never the vapour root.
  const Co2RichLine line;
  const double T = 294.0;
  const std::optional<hd::eos::Spinodals> s = hd::eos::spinodals(line.model, T, line.oil_x);
  ASSERT_TRUE(s.has_value());
  ASSERT_GT(s->P_liquid, 0.0);
  const double below = 0.95 * s->P_liquid, above = 1.05 * s->P_vapour;
  const double inside = 0.5 * (s->P_liquid + s->P_vapour);
  const double coarse = line.oil({below, above}, {T}).first[0];
  const double fine = line.oil({below, inside, above}, {T}).first[0];
  EXPECT_NEAR(coarse / fine, 1.0, 1e-12);
  EXPECT_GT(coarse, 1.3 * line.vapour_root(T, below));
}

}  // namespace
}  // namespace vtd::tables
