// The driver's property tables: named files copied into the run directory, or tables
// generated there from the fluid's composition on axes that cover the network's states;
// faults of the composition named with their place in the network file; the bundled
// example's tables read back by the keyword reader as the engine reads them.
#include "apps/property_tables.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <numbers>
#include <string>

#include "engine_table_read.h"
#include "host/fixture.h"
#include "support/message_capture.h"

namespace vtd::apps::test {
namespace {

namespace fs = std::filesystem;
using host::LoadedNetwork;
using host::test::base_description;
using host::test::composition_description;
using nlohmann::json;

/// A fresh directory for one test, removed afterwards.
class RunDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) / ("vtd_property_tables_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "run");
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};


TEST(PropertyTables, FilesTakeTheEngineNames) {
  EXPECT_EQ(table_file_name("EXLINE", false), "VEEXLINE.TAB");
  EXPECT_EQ(table_file_name("EXLINE", true), "VEEXLINE.TWB");
}

using NamedTables = RunDirectory;

/// A small real table file of the fixture's id, generated into dir as gasoil.tab (and,
/// with water, water.twb).
void write_named_tables(const fs::path& dir, bool water) {
  const auto fluid = properties::handler::parse_composition(water ? "C1 0.8\nC3 0.1\nH2O 0.1\n" : "C1 0.9\nC3 0.1\n");
  const fs::path scratch = dir / "generated";
  fs::create_directories(scratch);
  const tables::TableFiles files = tables::generate_tables(fluid, {1e6, 5e6, 9e6}, {270.0, 320.0}, scratch.string(), "TST_01");
  fs::rename(files.gas_oil, dir / "gasoil.tab");
  if (water) fs::rename(files.water, dir / "water.twb");
  fs::remove_all(scratch);
}

TEST_F(NamedTables, AreCopiedIntoTheRunDirectoryOnly) {
  write_named_tables(dir_, false);
  const LoadedNetwork l = host::load_network_text(host::test::engine_description().dump(), dir_.string());
  const TablePlan plan = plan_property_tables(l);
  EXPECT_FALSE(plan.fluid.has_value());
  EXPECT_EQ(provide_property_tables(plan, l.network->id, dir_ / "run"), "");
  const fs::path copy = dir_ / "run" / "VETST_01.TAB";
  ASSERT_TRUE(fs::exists(copy));
  EXPECT_EQ(fs::status(copy).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  std::ifstream a(copy), b(dir_ / "gasoil.tab");
  EXPECT_TRUE(std::equal(std::istreambuf_iterator<char>(a), {}, std::istreambuf_iterator<char>(b), {}));
  // A name already taken in the run directory (here a link planted there) is never
  // written through.
  fs::remove(copy);
  fs::create_symlink(dir_ / "elsewhere", copy);
  EXPECT_NE(provide_property_tables(plan, l.network->id, dir_ / "run"), "");
  EXPECT_FALSE(fs::exists(dir_ / "elsewhere"));
}

// A named table file is copied only when it is a regular file of sensible size whose copy
// reads as a property table; otherwise the fault is the network file's, at the file's
// place, before any engine is called. Before, a directory, a device or a FIFO was copied
// (the FIFO blocked for ever, /dev/zero filled the disk) and anything else was left for
// the engine to find.
TEST_F(NamedTables, ThatAreNotPropertyTablesAreRefusedWithTheirPlace) {
  write_named_tables(dir_, true);
  std::string table;
  {
    std::ifstream in(dir_ / "gasoil.tab", std::ios::binary);
    table.assign(std::istreambuf_iterator<char>(in), {});
  }
  ASSERT_GT(table.size(), 1000u);
  auto write = [&](const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
    return (dir_ / name).string();
  };
  auto replace = [&](std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
  };
  const std::string fifo = (dir_ / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string big = (dir_ / "big.tab").string();
  std::ofstream(big).close();
  fs::resize_file(big, MAX_TABLE_FILE_BYTES + 1);  // sparse: takes no disk
  // The first value of the gas density column, as the generator wrote it.
  const std::size_t density = table.find("GAS_DENSITY(");
  ASSERT_NE(density, std::string::npos);
  const std::size_t first_density = table.find_first_not_of(" \n", density + 12);
  const std::size_t first_density_end = table.find(' ', first_density);
  struct Case {
    const char* what;
    std::string file;
    std::size_t index;   ///< 0 gas/oil, 1 water
    const char* reason;  ///< a part of the message
  };
  const Case cases[] = {
      {"missing file", (dir_ / "missing.tab").string(), 0, "No such file or directory"},
      {"directory", dir_.string(), 0, "a directory, not a property table file"},
      {"FIFO", fifo, 0, "not a regular file"},
      {"device without end", "/dev/zero", 0, "not a regular file"},
      {"larger than any table", big, 0, "larger than 16 MiB"},
      {"not a keyword file", "/etc/passwd", 0, "not a property table: the keyword reader refuses it"},
      {"empty file", write("empty.tab", ""), 0, "not a property table"},
      {"cut in the middle", write("half.tab", table.substr(0, table.size() / 2)), 0,
       "not a property table: the keyword reader refuses it"},
      {"last line missing", write("last.tab", table.substr(0, table.rfind(')'))), 0, "not a property table"},
      {"a column left out", write("nocol.tab", replace(table, "GAS_DENSITY", "GAS_DENSITY_X")), 0, "not a property table"},
      {"a value that is not finite", write("nan.tab", table.substr(0, first_density) + "NaN" + table.substr(first_density_end)),
       0, "GAS_DENSITY value 1 is not a finite number"},
      {"water file cut", write("water-half.twb", "FLUID(\n"), 1, "not a property table"},
  };
  for (const Case& c : cases) {
    json d = host::test::engine_description();
    d["phases"] = 3;
    d["fluid"]["tables"] = {"gasoil.tab", "water.twb"};
    d["fluid"]["tables"][c.index] = c.file;
    const LoadedNetwork l = host::load_network_text(d.dump(), dir_.string());
    const TablePlan plan = plan_property_tables(l);
    fs::remove_all(dir_ / "run");
    fs::create_directories(dir_ / "run");
    try {
      const std::string error = provide_property_tables(plan, l.network->id, dir_ / "run");
      ADD_FAILURE() << c.what << ": accepted (" << error << ")";
    } catch (const host::LoadError& e) {
      EXPECT_EQ(e.place(), "/fluid/tables/" + std::to_string(c.index)) << c.what << ": " << e.what();
      EXPECT_NE(e.message().find(c.reason), std::string::npos) << c.what << ": " << e.what();
      EXPECT_EQ(e.message().rfind(fs::path(c.file).lexically_normal().string() + ": ", 0), 0u) << e.what();
    }
  }
  // The two good files together are accepted.
  json d = host::test::engine_description();
  d["phases"] = 3;
  d["fluid"]["tables"] = {"gasoil.tab", "water.twb"};
  const LoadedNetwork l = host::load_network_text(d.dump(), dir_.string());
  fs::remove_all(dir_ / "run");
  fs::create_directories(dir_ / "run");
  EXPECT_EQ(provide_property_tables(plan_property_tables(l), l.network->id, dir_ / "run"), "");
}

TEST(PropertyTables, CompositionFaultsNameTheirPlace) {
  struct Case {
    const char* what;
    std::function<void(json&)> change;
    const char* place;
    const char* message;  ///< a part of the message
  };
  auto add = [](json& d, const char* name, double M, double z) {
    d["fluid"]["components"][1]["fraction"] = 0.5 - z;
    d["fluid"]["components"].push_back({{"name", name}, {"molar_mass", M}, {"fraction", z}});
  };
  const Case cases[] = {
      {"unknown component", [](json& d) { d["fluid"]["components"][1]["name"] = "xenon"; },
       "/fluid/components/1/name", "no component \"xenon\""},
      {"one component twice", [&](json& d) { add(d, "C1", 16.043, 0.1); }, "/fluid/components/2/name",
       "\"C1\" is the component of /fluid/components/0"},
      {"molar mass of another fluid model", [](json& d) { d["fluid"]["components"][1]["molar_mass"] = 44.6; },
       "/fluid/components/1/molar_mass", "differs from 44.097 kg/kmol of C3"},
      {"water in a two-phase network", [&](json& d) { add(d, "water", 18.015, 0.1); }, "/fluid/components/2",
       "water in the fluid of a two-phase network"},
      {"three phases without water", [](json& d) {
         d["phases"] = 3;
       },
       "/fluid/components", "a three-phase network needs water"},
      {"three phases, water of fraction 0", [&](json& d) {
         d["phases"] = 3;
         add(d, "H2O", 18.015, 0.0);
       },
       "/fluid/components", "a three-phase network needs water"},
  };
  for (const Case& c : cases) {
    json d = composition_description();
    c.change(d);
    const LoadedNetwork l = host::test::load(d);
    try {
      (void)plan_property_tables(l);
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const host::LoadError& e) {
      EXPECT_EQ(e.place(), c.place) << c.what << ": " << e.what();
      EXPECT_NE(e.message().find(c.message), std::string::npos) << c.what << ": " << e.what();
    }
  }
  // Full names and the model's own names alike; a three-phase fluid with water is planned.
  json d = composition_description();
  d["phases"] = 3;
  add(d, "H2O", 18.015, 0.1);
  const TablePlan plan = plan_property_tables(host::test::load(d));
  ASSERT_TRUE(plan.fluid.has_value());
  ASSERT_EQ(plan.fluid->components.size(), 3u);
  EXPECT_STREQ(plan.fluid->components[0]->name, "C1");
  EXPECT_STREQ(plan.fluid->components[2]->name, "H2O");
  EXPECT_DOUBLE_EQ(plan.fluid->z[2], 0.1);
}

/// The fixture at rest: no inlet flow, nothing moving as it starts. Its axes then hold the
/// given states with their margins alone.
json at_rest(json d) {
  d["initial"]["gas_velocity"] = 0.0;
  d["initial"]["oil_velocity"] = 0.0;
  for (json& point : d["boundaries"][0]["schedule"]) {
    point["mass_flow"] = 0.0;
    point["gas_velocity"] = 0.0;
    point["oil_velocity"] = 0.0;
  }
  return d;
}

TEST(PropertyTables, DerivedAxesCoverEveryStateWithMargins) {
  // The fixture's states: pressures 4.7 MPa (an outlet) to 5.3 MPa (the inlet's schedule
  // at 20 s); temperatures 280 K (P1's surroundings) to 300 K (everything else).
  const TablePlan plan = plan_property_tables(host::test::load(at_rest(composition_description())));
  ASSERT_EQ(plan.pressures.size(), DERIVED_PRESSURE_POINTS);
  ASSERT_EQ(plan.temperatures.size(), DERIVED_TEMPERATURE_POINTS);
  EXPECT_DOUBLE_EQ(plan.pressures.front(), 0.5 * 4.7e6);
  EXPECT_EQ(plan.pressures.back(), 1.5 * 5.3e6);
  EXPECT_DOUBLE_EQ(plan.temperatures.front(), 280.0 - 30.0);
  EXPECT_EQ(plan.temperatures.back(), 300.0 + 20.0);
  EXPECT_TRUE(std::is_sorted(plan.pressures.begin(), plan.pressures.end(), std::less_equal<>()));
  EXPECT_TRUE(std::is_sorted(plan.temperatures.begin(), plan.temperatures.end(), std::less_equal<>()));
  // A cold network keeps its lowest temperature above 0 K.
  json cold = at_rest(composition_description());
  cold["initial"]["temperature"] = 50.0;
  cold["units"][0]["outside"]["temperature"] = 50.0;
  EXPECT_DOUBLE_EQ(plan_property_tables(host::test::load(cold)).temperatures.front(), 25.0);
  // Axes the file gives are taken as they are; the other one is still derived.
  json given = at_rest(composition_description());
  given["fluid"]["table_axes"] = {{"pressure", {1e6, 4e6, 9e6}}};
  const TablePlan g = plan_property_tables(host::test::load(given));
  EXPECT_EQ(g.pressures, (std::vector<double>{1e6, 4e6, 9e6}));
  EXPECT_EQ(g.temperatures, plan.temperatures);
}

// Heights of joined units add up along the network; the span is from its lowest to its
// highest point, not the sum of the rises and falls, and a tee's side branch starts at the
// tee.
TEST(PropertyTables, ElevationSpanFollowsTheJoinedUnits) {
  struct Case {
    const char* what;
    double p1, p2, p3;  ///< sines of P1 (100 m), P2 (50 m) and P3 (10 m, the tee's side)
    double span;        ///< [m]
  };
  const Case cases[] = {
      {"flat", 0.0, 0.0, 0.0, 0.0},
      {"up and back down", 0.5, -1.0, 0.0, 50.0},
      {"down through the valve and on down", -1.0, -1.0, 0.0, 150.0},
      {"down, then the side branch below the main line", -0.2, 0.0, -1.0, 30.0},
      {"down, then the side branch back up", -0.2, 0.0, 1.0, 20.0},
  };
  for (const Case& c : cases) {
    json d = base_description();
    d["units"][0]["sine"] = c.p1;
    d["units"][2]["sine"] = c.p2;
    d["units"][4]["sine"] = c.p3;
    EXPECT_NEAR(elevation_span(*host::test::load(d).network), c.span, 1e-9) << c.what;
  }
}

// A vertical line full of liquid holds its weight at rest: the bottom lies a column of
// liquid above the highest given pressure, the top as much below the lowest (down to a
// floor). The derived axis reaches both, so that the line's own head never takes its
// cells off the table, where the densities stop responding to the pressure.
TEST(PropertyTables, DerivedAxesCoverTheStaticHeadOfAVerticalLine) {
  json d = at_rest(composition_description());
  d["units"][0]["length"] = 1000.0;
  d["units"][0]["sine"] = -1.0;
  const LoadedNetwork l = host::test::load(d);
  const TablePlan plan = plan_property_tables(l);
  // The liquid's density at the highest given pressure and the coldest given temperature
  // (its density only grows at the higher pressures further down).
  const tables::TableData t =
      tables::compute_tables(*plan.fluid, {5.3e6, 5.3e6 * (1 + 1e-9)}, {280.0, 280.001}, {}, plan.fixed_phases);
  double liquid = 0.0;
  for (const tables::Column& c : t.gas_oil)
    if (std::string(c.keyword) == "OIL_DENSITY") liquid = c.values.front();
  ASSERT_GT(liquid, 300.0) << "the fixture's fluid is not liquid enough to test the head";
  const double head = liquid * 9.80665 * 1000.0;
  EXPECT_GE(plan.pressures.back(), 5.3e6 + head);
  EXPECT_LE(plan.pressures.front(), std::max(DERIVED_PRESSURE_FLOOR, 0.5 * (4.7e6 - head)));
  EXPECT_GE(plan.pressures.front(), DERIVED_PRESSURE_FLOOR);
  EXPECT_EQ(plan.pressures.size(), DERIVED_PRESSURE_POINTS);
  // Axes the file gives are its own, head or not.
  d["fluid"]["table_axes"] = {{"pressure", {1e6, 4e6, 9e6}}};
  EXPECT_EQ(plan_property_tables(host::test::load(d)).pressures, (std::vector<double>{1e6, 4e6, 9e6}));
}

/// Darcy friction factor from Colebrook's equation, 1/sqrt(f) = -2 log10(rr/3.7 + 2.51/(Re
/// sqrt(f))), by fixed-point iteration: the reference the explicit law is held to.
double colebrook(double Re, double rr) {
  double s = 8.0;  // 1/sqrt(f)
  for (int k = 0; k < 100; ++k) s = -2.0 * std::log10(rr / 3.7 + 2.51 * s / Re);
  return 1.0 / (s * s);
}

// The explicit friction factor stays within 2 % of Colebrook's over the turbulent range of
// pipeline flows, smooth and rough, and reaches the fully rough limit at high Re.
TEST(PropertyTables, FrictionFactorFollowsColebrook) {
  const double Re[] = {1e4, 1e5, 1e6, 1e7, 1e8};
  const double rr[] = {0.0, 1e-5, 1e-4, 1e-3, 1e-2};
  for (double r : rr)
    for (double re : Re)
      EXPECT_NEAR(haaland_friction_factor(re, r), colebrook(re, r), 0.02 * colebrook(re, r)) << "Re " << re << ", rr " << r;
}

// The pressure a flow needs at the start of a line, against the closed forms of its limits:
// a liquid's drop is f L G^2 / (2 D rho); an ideal gas's, isothermal, p1^2 - p2^2 =
// f L G^2 p2 / (D rho2); a mixture of both satisfies L = (p1 - p2)/c - (b/c^2) ln((b + c p1)
// / (b + c p2)) with b and c the gas and liquid parts of dp/dx = b/p + c.
TEST(PropertyTables, FrictionStartPressureMeetsTheClosedForms) {
  struct Case {
    const char* what;
    double x, rho_l;  ///< gas mass fraction, liquid density (0: no liquid)
    double G;         ///< [kg/(m2 s)]
  };
  const Case cases[] = {
      {"liquid", 0.0, 800.0, 2000.0},
      {"gas", 1.0, 0.0, 500.0},
      {"gas with a liquid", 0.7, 650.0, 1500.0},
      {"liquid with a trace of gas", 0.01, 650.0, 1500.0},
      {"nothing flows", 0.5, 650.0, 0.0},
  };
  for (const Case& c : cases) {
    LineFlow flow;
    flow.length = 3000.0;
    flow.diameter = 0.15;
    flow.roughness = 3e-4;
    flow.mass_flux = c.G;
    flow.gas_fraction = c.x;
    flow.gas_density = 40.0;
    flow.liquid_density = c.rho_l;
    flow.viscosity = 2e-4;
    const double p2 = 4e6;
    const double p1 = friction_start_pressure(flow, p2);
    const double f = haaland_friction_factor(c.G * flow.diameter / flow.viscosity, flow.roughness);
    const double a = f * c.G * c.G / (2.0 * flow.diameter);
    const double b = a * (c.rho_l > 0.0 ? c.x : 1.0) * p2 / flow.gas_density;
    const double k = c.rho_l > 0.0 ? a * (1.0 - c.x) / c.rho_l : 0.0;
    if (c.G == 0.0) {
      EXPECT_EQ(p1, p2) << c.what;
    } else if (b == 0.0) {
      EXPECT_NEAR(p1, p2 + k * flow.length, 1e-9 * p1) << c.what;
    } else if (k == 0.0) {
      EXPECT_NEAR(p1, std::sqrt(p2 * p2 + 2.0 * b * flow.length), 1e-9 * p1) << c.what;
    } else {
      const double L = (p1 - p2) / k - b / (k * k) * std::log((b + k * p1) / (b + k * p2));
      EXPECT_NEAR(L, flow.length, 1e-6 * flow.length) << c.what;
    }
    EXPECT_GE(p1, p2) << c.what;
  }
}

// An axis extended beyond its even core keeps every core point, reaches the bounds exactly,
// spends no more than the extra points, and grows its spacing outwards from the core's by
// one ratio; a reach the core's spacing covers in fewer points is laid evenly.
TEST(PropertyTables, ExtendedAxisKeepsTheCoreAndGrowsOutwards) {
  std::vector<double> core;
  for (int k = 0; k < 30; ++k) core.push_back(10.0 + k);  // 10 .. 39, spacing 1
  struct Case {
    const char* what;
    double low, high;
    std::size_t below, above;  ///< points added on each side
    double first = NAN, last = NAN;  ///< the axis' ends where not the bounds
  };
  const Case cases[] = {
      {"inside the core", 12.0, 39.0, 0, 0},
      {"far above", 10.0, 400.0, 0, 10},
      {"far below", 0.5, 39.0, 10, 0},
      {"both ways, the farther reach taking more", 1.0, 4000.0, 2, 8},
      {"just above: even steps of the core's spacing or less", 10.0, 41.5, 0, 3},
      {"a tenth of a spacing below: one point on the bound", 9.9, 39.0, 1, 0},
      {"within a thousandth of a spacing: nothing", 9.9995, 39.0, 0, 0, 10.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<double> axis = extended_axis(core, c.low, c.high, 10);
    ASSERT_EQ(axis.size(), core.size() + c.below + c.above);
    EXPECT_TRUE(std::equal(core.begin(), core.end(), axis.begin() + static_cast<std::ptrdiff_t>(c.below)));
    EXPECT_EQ(axis.front(), std::isnan(c.first) ? std::min(c.low, core.front()) : c.first);
    EXPECT_EQ(axis.back(), std::isnan(c.last) ? std::max(c.high, core.back()) : c.last);
    EXPECT_TRUE(std::is_sorted(axis.begin(), axis.end(), std::less_equal<>()));
    // Outward steps: from the core's edge to each bound, never shrinking, all by one ratio.
    const auto steps_out = [&](std::size_t from, std::size_t n, int dir) {
      std::vector<double> steps;
      for (std::size_t k = 0; k < n; ++k) {
        const std::size_t i = dir > 0 ? from + k : from - k;
        steps.push_back(std::abs(axis[i + (dir > 0 ? 1 : -1)] - axis[i]));
      }
      return steps;
    };
    for (const auto& [steps, n] : {std::pair{steps_out(core.size() - 1 + c.below, c.above, 1), c.above},
                                   std::pair{steps_out(c.below, c.below, -1), c.below}}) {
      if (n == 0) continue;
      if (steps.size() >= 2 && steps[1] > steps[0] * (1 + 1e-9)) {
        EXPECT_GT(steps[0], 1.0);
        for (std::size_t k = 1; k + 1 < steps.size(); ++k)
          EXPECT_NEAR(steps[k] / steps[k - 1], steps[1] / steps[0], 1e-6) << "step " << k;
      } else {
        for (double h : steps) EXPECT_LE(h, 1.0 + 1e-12);
      }
    }
  }
}

/// The densest phase of the fixture's fluid at (p, T): its density and rho c, with c from
/// the slope of its density along the pressure.
std::pair<double, double> densest_and_impedance(const TablePlan& plan, double p, double T) {
  const double dp = 1e-3 * p;
  const tables::TableData t = tables::compute_tables(*plan.fluid, {p, p + dp}, {T, T + 1.0}, {}, plan.fixed_phases);
  double rho = 0.0, z = 0.0;
  for (const tables::Column& c : t.gas_oil)
    if (std::string(c.keyword).ends_with("_DENSITY") && c.values[0] > rho) {
      rho = c.values[0];
      const double sound = std::sqrt(dp / (c.values[2] - c.values[0]));  // c^2 = dp / d rho
      z = rho * sound;
    }
  return {rho, z};
}

// What the flows drive a run to, beyond the states the file gives: the pressure a gas
// line fed more than it passes packs up to, and the surge of an inlet's flow or of a
// moving line a closed inlet stops. The even core stays the one of the network at rest, so
// the states the file gives keep its resolution, and the axis holds at most 40 points.
TEST(PropertyTables, DerivedAxesReachWhatTheFlowsDrive) {
  const json rest = at_rest(composition_description());
  const TablePlan still = plan_property_tables(host::test::load(rest));
  ASSERT_EQ(still.pressures.size(), DERIVED_PRESSURE_POINTS);
  // The fixture's lines: P1 100 m, P2 50 m, P3 10 m (0.2 m, the narrowest), V1, T1.
  struct Case {
    const char* what;
    std::function<void(json&)> change;
    double mass_flow;    ///< [kg/s] through the line
    double moving;       ///< velocity a closed inlet stops [m/s]
  };
  const Case cases[] = {
      {"a gas flow pushed through 20 km",
       [](json& d) {
         d["units"][0]["length"] = 20000.0;
         d["fluid"]["components"][0]["fraction"] = 0.97;
         d["fluid"]["components"][1]["fraction"] = 0.03;
         for (json& point : d["boundaries"][0]["schedule"]) point["mass_flow"] = 30.0;
       },
       30.0, 0.0},
      {"the same flow from a velocity inlet",
       [](json& d) {
         d["units"][0]["length"] = 20000.0;
         d["fluid"]["components"][0]["fraction"] = 0.97;
         d["fluid"]["components"][1]["fraction"] = 0.03;
         d["settings"]["velocity_inlet"] = "P1";
         for (json& point : d["boundaries"][0]["schedule"]) {
           point["gas_holdup"] = 1.0;
           point["gas_velocity"] = 30.0 / (40.0 * 0.25 * std::numbers::pi * 0.09);  // 30 kg/s at 40 kg/m3
         }
       },
       30.0, 0.0},
      {"a closed inlet stopping a liquid line",
       [](json& d) {
         d["initial"]["gas_holdup"] = 0.0;
         d["initial"]["oil_velocity"] = 3.0;
       },
       0.0, 3.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    json d = rest;
    c.change(d);
    const TablePlan plan = plan_property_tables(host::test::load(d));
    const TablePlan calm = plan_property_tables(host::test::load(at_rest(d)));
    ASSERT_LE(plan.pressures.size(), tables::MAX_AXIS_POINTS);
    // The even core of the network at rest, point for point.
    const auto core = std::search(plan.pressures.begin(), plan.pressures.end(), calm.pressures.begin(),
                                  calm.pressures.end());
    EXPECT_NE(core, plan.pressures.end()) << "the core of the network at rest is kept";
    EXPECT_GT(plan.pressures.back(), calm.pressures.back());
    EXPECT_LT(plan.pressures.front(), calm.pressures.front()) << "the surge of the inlet's flow, both ways";
    if (c.mass_flow > 0.0) {
      // An ideal gas pushed isothermally into the highest given pressure by Colebrook's
      // friction through P1 alone: p1^2 = p2^2 + f L G^2 p2 / (D rho2).
      const double p2 = 5.3e6, D = 0.3, L = 20000.0;
      const double G = c.mass_flow / (0.25 * std::numbers::pi * D * D);
      const tables::TableData t = tables::compute_tables(*plan.fluid, {p2, 1.01 * p2}, {300.0, 301.0}, {}, plan.fixed_phases);
      double rho2 = 0.0;
      for (const tables::Column& col : t.gas_oil)
        if (std::string(col.keyword) == "GAS_DENSITY") rho2 = col.values[0];
      const double f = colebrook(G * D / 1.2e-5, 4.5e-5 / D);  // a gas viscosity
      const double p1 = std::sqrt(p2 * p2 + f * L * G * G * p2 / (D * rho2));
      EXPECT_GE(plan.pressures.back(), 0.98 * DERIVED_PRESSURE_HIGH_FACTOR * p1);
    }
    if (c.moving > 0.0) {
      // The moving liquid stopped at once: rho c v on both sides of the given pressures.
      const auto [rho, z] = densest_and_impedance(plan, calm.pressures.back(), plan.temperatures.front());
      ASSERT_GT(rho, 300.0) << "the fixture's fluid is not liquid enough for a surge";
      ASSERT_GT(z / rho, 300.0) << "a liquid's sound speed";
      EXPECT_GE(plan.pressures.back(), 0.99 * DERIVED_PRESSURE_HIGH_FACTOR * (5.3e6 + z * c.moving));
      EXPECT_LE(plan.pressures.front(),
                std::max(DERIVED_PRESSURE_FLOOR, 1.01 * DERIVED_PRESSURE_LOW_FACTOR * (4.7e6 - z * c.moving)));
    }
  }
  // A gas line with a trace of liquid is soft: stopping it sends a surge of the mixture's rho c
  // (Wood's sound speed), well below the liquid's (the fixture's gas is dense, near its
  // critical point: some 0.3 of it here), not the liquid's own.
  json liquid = rest, gassy = rest;
  liquid["initial"]["gas_holdup"] = 0.0;
  gassy["initial"]["gas_holdup"] = 0.98;
  for (json* d : {&liquid, &gassy}) (*d)["initial"]["oil_velocity"] = (*d)["initial"]["gas_velocity"] = 3.0;
  const TablePlan wet = plan_property_tables(host::test::load(liquid));
  const TablePlan dry = plan_property_tables(host::test::load(gassy));
  EXPECT_LT(dry.pressures.back() - still.pressures.back(), 0.5 * (wet.pressures.back() - still.pressures.back()));
}

/// The equilibrium mole fraction of gas the tables of `plan` hold at (p, T).
double gas_mole_fraction(const TablePlan& plan, double p, double T) {
  const tables::TableData t = tables::compute_tables(*plan.fluid, {p, 1.001 * p}, {T, T + 1.0}, {}, plan.fixed_phases);
  for (const tables::Column& c : t.gas_oil)
    if (std::string(c.keyword) == "GAS_MOLE_FRACTION") return c.values[0];
  return 0.0;
}

// With phase change, a liquid column pulled apart opens a cavity that fills with the
// liquid's vapour at its vapour pressure. A table whose lowest pressure lies above the
// liquid's bubble point holds no vapour, and the cavity's pressure falls through zero. The
// pressure axis, derived or given, reaches down to half the bubble point at the coldest
// temperature the file gives (280 K, P1's surroundings) wherever the fluid is all liquid at
// its bottom, with points added below the ones it had, so that states inside the old axis
// keep their table.
TEST(PropertyTables, PressureAxisReachesWhereTheLiquidBoils) {
  const auto fluid = [](json d, std::vector<std::pair<const char*, double>> components) {
    const std::map<std::string, double> molar_mass = {{"C3", 44.097}, {"NC7", 100.204}, {"NC10", 142.285}};
    d["fluid"]["components"] = json::array();
    int id = 1;
    for (const auto& [name, fraction] : components)
      d["fluid"]["components"].push_back(
          {{"name", name}, {"id", id++}, {"molar_mass", molar_mass.at(name)}, {"fraction", fraction}});
    d["initial"]["gas_holdup"] = 0.0;
    return d;
  };
  const json rest = at_rest(composition_description());
  const json live = fluid(rest, {{"C3", 0.05}, {"NC7", 0.95}});  // boils at some 0.25 bar at 280 K
  const json dead = fluid(rest, {{"NC10", 1.0}});                // some 50 Pa at 280 K
  const json gassy = rest;                                       // methane and propane, two phases
  const std::vector<double> given = {1e6, 4e6, 9e6};
  std::vector<double> full(tables::MAX_AXIS_POINTS);
  for (std::size_t k = 0; k < full.size(); ++k) full[k] = 1e6 + 2e5 * static_cast<double>(k);
  struct Case {
    const char* what;
    json net;
    int phase_change;
    std::vector<double> axis;  ///< the file's pressure axis; empty: derived
    bool reaches;              ///< the axis goes on down to where the liquid boils
  };
  const Case cases[] = {
      {"a liquid, derived axis", live, 3, {}, true},
      {"a liquid, convective phase change only", live, 1, {}, true},
      {"a liquid without phase change", live, 0, {}, false},
      {"a liquid, the file's axis", live, 3, given, true},
      {"a liquid, the file's axis, without phase change", live, 0, given, false},
      {"a liquid, the file's axis of 40 points: no room", live, 3, full, false},
      {"a liquid that boils only below the floor", dead, 3, {}, false},
      {"a fluid with gas at the axis's bottom", gassy, 3, {}, false},
      {"a fluid with gas at the bottom of the file's axis", gassy, 3, given, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    json d = c.net;
    if (!c.axis.empty()) d["fluid"]["table_axes"] = {{"pressure", c.axis}};
    json off = d;
    d["settings"]["phase_change"] = c.phase_change;
    off["settings"]["phase_change"] = 0;
    const TablePlan plan = plan_property_tables(host::test::load(d));
    const std::vector<double> old = plan_property_tables(host::test::load(off)).pressures;
    ASSERT_LE(plan.pressures.size(), tables::MAX_AXIS_POINTS);
    if (!c.axis.empty()) {
      EXPECT_EQ(old, c.axis);
    }
    if (!c.reaches) {
      EXPECT_EQ(plan.pressures, old);
      continue;
    }
    // The old axis, point for point, at the top; points below it, growing apart downwards.
    ASSERT_GT(plan.pressures.size(), old.size());
    const std::size_t added = plan.pressures.size() - old.size();
    EXPECT_TRUE(std::equal(old.begin(), old.end(), plan.pressures.begin() + static_cast<std::ptrdiff_t>(added)));
    EXPECT_TRUE(std::is_sorted(plan.pressures.begin(), plan.pressures.end(), std::less_equal<>()));
    // All liquid at the old bottom; gas at the new one, whose double lies just above the
    // bubble point (the liquid again).
    const double bottom = plan.pressures.front();
    EXPECT_GE(bottom, DERIVED_PRESSURE_FLOOR);
    EXPECT_EQ(gas_mole_fraction(plan, old.front(), 280.0), 0.0);
    EXPECT_GT(gas_mole_fraction(plan, bottom, 280.0), 0.0);
    EXPECT_GT(gas_mole_fraction(plan, 0.99 / DERIVED_PRESSURE_LOW_FACTOR * bottom, 280.0), 0.0);
    EXPECT_EQ(gas_mole_fraction(plan, 1.01 / DERIVED_PRESSURE_LOW_FACTOR * bottom, 280.0), 0.0);
  }
}

using GeneratedTables = RunDirectory;

// The bundled example: its lean gas condensate is generated into the run directory under
// the engine's name, read back as the engine reads it, and agrees with the densities the
// example gives for its initial state.
TEST_F(GeneratedTables, BundledExampleReadsBackAsTheEngineReadsIt) {
  const LoadedNetwork l = host::load_network_file(std::string(VTD_EXAMPLES_DIR) + "/two-phase-line.json");
  const TablePlan plan = plan_property_tables(l);
  ASSERT_TRUE(plan.fluid.has_value());
  ASSERT_EQ(provide_property_tables(plan, l.network->id, dir_ / "run"), "");
  const fs::path tab = dir_ / "run" / "VEEXLINE.TAB";
  ASSERT_TRUE(fs::exists(tab));
  EXPECT_FALSE(fs::exists(dir_ / "run" / "VEEXLINE.TWB")) << "two phases: no water file";
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "run"), fs::directory_iterator()), 1);

  vtd::test::MessageCapture capture;
  const std::unique_ptr<TAB_T> table = read_as_the_engine(tab.string(), "", capture.address());
  ASSERT_NE(table, nullptr);
  const int32_t np = table->NP, nt = table->NT;
  ASSERT_EQ(np, static_cast<int32_t>(plan.pressures.size()));
  ASSERT_EQ(nt, static_cast<int32_t>(plan.temperatures.size()));
  // The example's states lie inside the table: inlet 50 bar, outlet 45 bar, surroundings
  // 10 degC, inlet 40 degC.
  EXPECT_LT(table->P(1), 45.0);
  EXPECT_GT(table->P(np), 50.0);
  EXPECT_LT(table->T(1), 10.0);
  EXPECT_GT(table->T(nt), 40.0);
  // The initial state, 5 MPa and 313.15 K, against the nearest table point: the example's
  // densities (gas 41.5, condensate 646 kg/m3) agree with its tables within 5 %, and both
  // phases are present there.
  auto nearest = [](const std::vector<double>& axis, double v) {
    const auto it = std::min_element(axis.begin(), axis.end(),
                                     [v](double a, double b) { return std::abs(a - v) < std::abs(b - v); });
    return static_cast<int32_t>(it - axis.begin()) + 1;
  };
  const int32_t ip = nearest(plan.pressures, 5.0e6), it = nearest(plan.temperatures, 313.15);
  const double xg = table->ELEMENT(it, ip).XGMOL;
  EXPECT_GT(xg, 0.9);
  EXPECT_LT(xg, 1.0);
  EXPECT_NEAR(point_value(*table, "GAS_DENSITY", it, ip) / 41.5, 1.0, 0.05);
  EXPECT_NEAR(point_value(*table, "OIL_DENSITY", it, ip) / 646.0, 1.0, 0.05);
}

TEST_F(GeneratedTables, ThreePhaseNetworkGetsTheWaterFileToo) {
  json d = composition_description();
  d["phases"] = 3;
  d["fluid"]["components"][1]["fraction"] = 0.4;
  d["fluid"]["components"].push_back({{"name", "H2O"}, {"molar_mass", 18.015}, {"fraction", 0.1}});
  d["fluid"]["table_axes"] = {{"pressure", {{"min", 1e6}, {"max", 8e6}, {"points", 4}}},
                              {"temperature", {280.0, 320.0}}};
  const LoadedNetwork l = host::test::load(d);
  const TablePlan plan = plan_property_tables(l);
  ASSERT_EQ(provide_property_tables(plan, l.network->id, dir_ / "run"), "");
  EXPECT_TRUE(fs::exists(dir_ / "run" / "VETST_01.TAB"));
  EXPECT_TRUE(fs::exists(dir_ / "run" / "VETST_01.TWB"));
  // A request the generator refuses comes back as the reason.
  TablePlan bad = plan;
  bad.pressures = {1e6};
  EXPECT_NE(provide_property_tables(bad, l.network->id, dir_ / "run").find("pressure axis needs 2 to 40 points"),
            std::string::npos);
}

TEST(PropertyTables, ThePhasesKeepTheCompositionsOfTheInitialState) {
  // The tables hold each phase at the composition of the network's mean initial state, with
  // phase change or without: without it no mass passes between the phases, and with it the
  // mass that passes lags the equilibrium split (relaxed, limited, held off in liquid-rich
  // cells), so a phase is never the equilibrium one whose density grows lighter with the
  // pressure.
  for (const int option : {0, 1, 3}) {
    SCOPED_TRACE("phase_change " + std::to_string(option));
    json net = composition_description();
    net["settings"]["phase_change"] = option;
    const TablePlan held = plan_property_tables(host::test::load(net));
    ASSERT_TRUE(held.fixed_phases.has_value());
    EXPECT_GT(held.fixed_phases->pressure, 4.7e6);
    EXPECT_LT(held.fixed_phases->pressure, 5.3e6);
    EXPECT_GE(held.fixed_phases->temperature, 280.0);
    EXPECT_LE(held.fixed_phases->temperature, 300.0);
  }
}


}  // namespace
}  // namespace vtd::apps::test
