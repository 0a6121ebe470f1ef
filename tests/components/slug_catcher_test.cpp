// The slug catcher: its keyword file read in a temporary working directory (what is
// missing, what is refused, in which order), the pressure sensor, the vessel geometry and
// step, and the level and pressure controllers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/utilities.h"
#include "components/slug_catcher.h"
#include "support/message_capture.h"

namespace vtd::components {
namespace {

/// The attributes of a valid horizontal slug catcher in specified-flow mode, in the order
/// the file gives them; a case overrides or drops some by name.
const std::vector<std::pair<std::string, std::string>> BASE = {
    {"TYPE", "\"HORIZONTAL\""},
    {"DIAMETER", "2.0"},
    {"LENGTH", "10.0"},
    {"GAS_MAX_FLOW", "10.0"},
    {"OIL_MAX_FLOW", "20.0"},
    {"GAS_MIN_FLOW", "0.0"},
    {"OIL_MIN_FLOW", "0.0"},
    {"REQ_LIQ_LEVEL", "0.5"},
    {"REQ_GAS_PRESS", "5.0E6"},
    {"LEVEL_PROP_GAIN", "1.0"},
    {"LEVEL_INTEG_TIM", "10.0"},
    {"LEVEL_DERIV_TIM", "1.0"},
    {"PRESS_PROP_GAIN", "1.0"},
    {"PRESS_INTEG_TIM", "10.0"},
    {"PRESS_DERIV_TIM", "1.0"},
    {"INITIAL_LIQ_LEVEL", "0.5"},
    {"INITIAL_GAS_PRESS", "5.0E6"},
    {"GVALVE_PRESSURE", "1.0E6"},
    {"GVALVE_CV", "100.0"},
    {"LVALVE_PRESSURE", "1.0E6"},
    {"LVALVE_CV", "100.0"},
    {"SC_MODE", "\"SPECIFIED FLOW\""},
};

/// Per-case changes: a value, or nothing to leave the attribute out.
using Overrides = std::map<std::string, std::optional<std::string>>;

struct Result {
  int32_t error = 0;
  std::string message;
  double p = 0.0;
  int32_t done = 0;
};

class SlugCatcher : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/vtd-slug-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    cwd_ = cwd;
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    messages.bind(glb);
    glb.TIMET = 0.0;
    glb.DELT = 1.0;
  }
  void TearDown() override {
    EXPECT_EQ(chdir(cwd_.c_str()), 0);
    std::remove((dir_ + "/runfile.ekm").c_str());
    rmdir(dir_.c_str());
  }

  /// Writes runfile.ekm: the base slug catcher with the overrides, then `extra` inside it
  /// and `after` behind it.
  static void write(const Overrides& o = {}, const std::string& extra = "", const std::string& after = "") {
    std::ofstream f("runfile.ekm", std::ios::binary | std::ios::trunc);
    f << "SLUGCATCHER(\n";
    for (const auto& [name, value] : BASE) {
      const auto it = o.find(name);
      const std::optional<std::string> v = it == o.end() ? std::optional<std::string>(value) : it->second;
      if (v) f << name << "(\n" << *v << "\n)\n";
    }
    for (const auto& [name, value] : o)
      if (value && std::none_of(BASE.begin(), BASE.end(), [&](const auto& b) { return b.first == name; }))
        f << name << "(\n" << *value << "\n)\n";
    f << extra << ")\n" << after << ")\n";
  }

  Result run(double wl = 0.0, double wg = 0.0, double rol = 800.0, double rov = 50.0) {
    Result r;
    int32_t dump = 0;
    FString<80> message;
    SLUG_C(sc, glb, cpt, r.p, 300.0, wl, wg, rol, rov, r.error, message, dump, r.done);
    r.message = std::string(message.trimmed());
    return r;
  }

  /// A network with one PIPE "flowline" of three cells at 5.1, 5.2 and 5.6 MPa (volumes
  /// 1, 1, 2 m3) for the sensor.
  void sensor_network() {
    cpt.CPTEL.allocate(2);
    CPTEL_T& pipe = cpt.CPTEL(1);
    pipe.CTYPE.assign("PIPE ");
    pipe.CDESC.assign("FlowLine");
    pipe.NCELL = 3;
    pipe.CELLS.allocate(3);
    const double p[] = {5.1e6, 5.2e6, 5.6e6}, v[] = {1.0, 1.0, 2.0};
    for (int32_t i = 1; i <= 3; ++i) {
      pipe.CELLS(i).P(1) = p[i - 1];
      pipe.CELLS(i).VOL = v[i - 1];
    }
    cpt.CPTEL(2).CTYPE.assign("BREAK");
  }
  static std::string sensor(const std::string& type, const std::string& comp, const std::string& loc1,
                            const std::string& loc2, const std::string& form) {
    return "SIGNAL_VARIABLE(\nNAME(\n\"PT-1\"\n)\nTYPE(\n\"" + type + "\"\n)\nCOMPONENT(\n\"" + comp +
           "\"\n)\nLOCATION1(\n\"" + loc1 + "\"\n)\nLOCATION2(\n\"" + loc2 + "\"\n)\nFORM(\n\"" + form + "\"\n)\n)\n";
  }
  static std::string pipe_entity() { return "PIPE(\nNAME(\n\"flowline\"\n)\nDESCRIPTION(\n\"a\" \"b\" \"c\"\n)\n)\n"; }

  SLUG_CATCHER_STATE_T sc;
  GLB_T glb;
  CPT_T cpt;
  vtd::test::MessageCapture messages;
  std::string dir_, cwd_;
};

// Each required value, in the order the call fetches them: with it and every later value
// left out, the call names it.
TEST_F(SlugCatcher, ValuesNotReadInAreNamedInOrder) {
  const std::vector<std::pair<std::string, std::string>> order = {
      {"DIAMETER", "diameter"},
      {"LENGTH", "length"},
      {"GAS_MAX_FLOW", "max gas flow"},
      {"OIL_MAX_FLOW", "max oil flow"},
      {"GAS_MIN_FLOW", "min gas flow"},
      {"OIL_MIN_FLOW", "min oil flow"},
      {"REQ_LIQ_LEVEL", "required level"},
      {"REQ_GAS_PRESS", "required pressure"},
      {"LEVEL_PROP_GAIN", "level gain"},
      {"LEVEL_INTEG_TIM", "level integral time"},
      {"LEVEL_DERIV_TIM", "level derivative time"},
      {"PRESS_PROP_GAIN", "press. gain"},
      {"PRESS_INTEG_TIM", "press integral time"},
      {"PRESS_DERIV_TIM", "press derivative time"},
      {"LVALVE_PRESSURE", "Liq. Valve Press."},
      {"GVALVE_PRESSURE", "Gas Valve Press."},
      {"LVALVE_CV", "Liq. Valve CV"},
      {"GVALVE_CV", "Gas Valve CV"},
      {"INITIAL_LIQ_LEVEL", "initial level"},
      {"INITIAL_GAS_PRESS", "initial press."},
  };
  for (std::size_t k = 0; k < order.size(); ++k) {
    Overrides o;
    for (std::size_t j = k; j < order.size(); ++j) o[order[j].first] = std::nullopt;
    write(o);
    const Result r = run();
    EXPECT_EQ(r.error, -1) << order[k].first;
    EXPECT_EQ(r.message, "Slugcatcher " + order[k].second + " not read in") << order[k].first;
    EXPECT_EQ(r.done, -1) << order[k].first;
  }
  // The liquid valve's coefficient is required even where no valve is used.
  write({{"LVALVE_CV", std::nullopt}});
  EXPECT_EQ(run().message, "Slugcatcher Liq. Valve CV not read in");
  // A value that is no number (read as infinity) never reaches the vessel.
  write({{"LENGTH", "Inf"}});
  EXPECT_EQ(run().message, "Slugcatcher length is not a finite number");
  EXPECT_EQ(messages.count_containing("NOT READ IN"), 0) << "no fetch of a missing value";
}

// The checks in their order: each case fails the first check it breaks.
TEST_F(SlugCatcher, ValidationFirstFailureWins) {
  struct Case {
    Overrides o;
    const char* message;
  };
  const Case cases[] = {
      {{{"DIAMETER", "0"}, {"LENGTH", "0"}}, "Slugcatcher diameter must be positive"},
      {{{"LENGTH", "-1"}, {"LEVEL_PROP_GAIN", "0"}}, "Slugcatcher length must be positive"},
      {{{"PRESS_PROP_GAIN", "0"}, {"LEVEL_INTEG_TIM", "0"}}, "Controllers must have a positive gain"},
      {{{"PRESS_INTEG_TIM", "-2"}, {"LEVEL_DERIV_TIM", "0"}}, "Controllers must have a positive integral time"},
      {{{"PRESS_DERIV_TIM", "0"}, {"REQ_LIQ_LEVEL", "-1"}}, "Controllers must have a positive derivative time"},
      {{{"REQ_LIQ_LEVEL", "2.0"}}, "Required liquid level exceeds bounds"},
      {{{"REQ_LIQ_LEVEL", "-0.1"}, {"REQ_GAS_PRESS", "0"}}, "Required liquid level exceeds bounds"},
      {{{"TYPE", "\"VERTICAL\""}, {"REQ_LIQ_LEVEL", "10.0"}}, "Required liquid level exceeds bounds"},
      {{{"REQ_GAS_PRESS", "0"}, {"GAS_MIN_FLOW", "20"}}, "Required gas pressure must be positive"},
      {{{"GAS_MIN_FLOW", "20"}, {"OIL_MIN_FLOW", "30"}}, "Maximum gas flow cannot be less than the minimum gas flow"},
      {{{"OIL_MIN_FLOW", "30"}, {"GAS_MAX_FLOW", "-1"}, {"GAS_MIN_FLOW", "-2"}},
       "Maximum oil flow cannot be less than the minimum oil flow"},
      {{{"GAS_MAX_FLOW", "-1"}, {"GAS_MIN_FLOW", "-2"}}, "Maximum flows cannot be negative"},
      {{{"OIL_MIN_FLOW", "-1"}}, "Minimum flows cannot be negative"},
      {{{"INITIAL_LIQ_LEVEL", "2.001"}}, "Initial liquid level exceeds bounds"},
      {{{"INITIAL_LIQ_LEVEL", "-0.001"}}, "Initial liquid level exceeds bounds"},
      // A level on the vessel's top passes the input check and fails the vessel's.
      {{{"INITIAL_LIQ_LEVEL", "2.0"}}, "Liquid height has exceeded the separator diameter..."},
      {{{"TYPE", "\"VERTICAL\""}, {"INITIAL_LIQ_LEVEL", "10.0"}}, "Liquid height has exceeded the separator height..."},
  };
  for (const Case& c : cases) {
    write(c.o);
    const Result r = run();
    EXPECT_EQ(r.error, -1) << c.message;
    EXPECT_EQ(r.message, c.message);
  }
  // A required level of zero is accepted and given a small scale.
  write({{"REQ_LIQ_LEVEL", "0"}});
  EXPECT_EQ(run().error, 0);
  EXPECT_EQ(sc.REQ_LIQ_LEVEL, 1.0e-5);
}

TEST_F(SlugCatcher, OrientationAndModeTexts) {
  struct Case {
    std::optional<std::string> type;
    int32_t horizontal;
  };
  const Case cases[] = {{"\"VERTICAL \"", 0}, {"\"VERTICAL\"", 0}, {"\"vertical\"", -1}, {std::nullopt, -1}};
  for (const Case& c : cases) {
    write({{"TYPE", c.type}, {"INITIAL_LIQ_LEVEL", "1.0"}, {"REQ_LIQ_LEVEL", "1.5"}});
    EXPECT_EQ(run().error, 0);
    EXPECT_EQ(sc.HORIZONTAL, c.horizontal) << c.type.value_or("(none)");
  }
  // Without SC_MODE the outlets are valves: at the set point both controllers give 0 %,
  // and a closed valve passes nothing where specified flow would pass its minimum.
  write({{"SC_MODE", std::nullopt}, {"GAS_MIN_FLOW", "1"}, {"OIL_MIN_FLOW", "2"}});
  ASSERT_EQ(run().error, 0);
  EXPECT_EQ(sc.GAS_OUT_FLOW, 0.0);
  EXPECT_EQ(sc.LIQ_OUT_FLOW, 0.0);
  write({{"GAS_MIN_FLOW", "1"}, {"OIL_MIN_FLOW", "2"}});
  ASSERT_EQ(run().error, 0);
  EXPECT_EQ(sc.GAS_OUT_FLOW, 1.0);
  EXPECT_EQ(sc.LIQ_OUT_FLOW, 2.0);
  EXPECT_EQ(messages.count_containing("NOT READ IN"), 0);
}

// The file: missing, unreadable, and never left open.
TEST_F(SlugCatcher, FileOpenedClosedAndReportedByName) {
  Result r = run();
  EXPECT_EQ(r.error, -1);
  EXPECT_EQ(r.message, "Error opening input file runfile.ekm: 2");
  EXPECT_EQ(interface::FREE_UNIT(SLUG_CATCHER_UNIT), SLUG_CATCHER_UNIT);

  {
    std::ofstream f("runfile.ekm", std::ios::trunc);
    f << "SLUGCATCHER(\nNOSUCHWORD(\n1\n)\n)\n)\n";
  }
  r = run();
  EXPECT_EQ(r.message, "Error in input data for slugcatcher");
  EXPECT_EQ(interface::FREE_UNIT(SLUG_CATCHER_UNIT), SLUG_CATCHER_UNIT) << "closed after a reader error";

  write();
  r = run();
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(r.done, 0);
  EXPECT_EQ(interface::FREE_UNIT(SLUG_CATCHER_UNIT), SLUG_CATCHER_UNIT);
}

// The sensor reads the old-level pressures of the named pipe's cells; its type must be a
// pressure (in any case), and it must name a PIPE of the network and a range of its cells.
TEST_F(SlugCatcher, PressureSensor) {
  sensor_network();
  const Overrides on = {{"DESCRIPTION", "\"SENSOR\""}, {"PRESS_PROP_GAIN", "1.0"}};
  struct Case {
    std::string type, comp, loc1, loc2, form;
    int32_t error;
    const char* message;
    double S;  // the measured pressure, seen through the gas outflow
  };
  const Case cases[] = {
      {"pressure (pa)", "flowline", "a", "c", "Maximum between locations", 0, "", 5.6e6},
      {"Pressure (Pa)", "FLOWLINE", "a", "c", "Minimum between locations", 0, "", 5.1e6},
      {"Pressure (Pa)", "flowline", "b", "c", "Volume average between locations", 0, "", (5.2e6 + 2 * 5.6e6) / 3},
      {"Pressure (Pa)", "flowline", "c", "c", "Difference between locations", 0, "", 0.0},
      {"Pressure (Pa)", "flowline", "b", "c", "Value at location", 0, "", 5.2e6},
      {"Temperature", "flowline", "a", "c", "", -1, "Pressure sensor can only monitor pressure", -1},
      {"Pressure (Pa)", "riser", "a", "c", "", -1, "Unable to locate slugcatcher pressure sensor", 5.0e6},
      {"Pressure (Pa)", "", "a", "c", "", -1, "Unable to locate slugcatcher pressure sensor", 5.0e6},
      {"Pressure (Pa)", "flowline", "c", "a", "", -1, "Unable to locate slugcatcher pressure sensor", 5.0e6},
      {"Pressure (Pa)", "flowline", "a", "z", "", -1, "Unable to locate slugcatcher pressure sensor", 5.0e6},
  };
  for (const Case& c : cases) {
    write(on, sensor(c.type, c.comp, c.loc1, c.loc2, c.form), pipe_entity());
    sc.GAS_OUTPUT_PREV = 0.0;
    const Result r = run();
    EXPECT_EQ(r.error, c.error) << c.type << " " << c.comp << " " << c.form;
    EXPECT_EQ(r.message, c.message);
    if (c.S < 0.0) continue;
    // At t = 0 the pressure controller is proportional: 100 (S - pr)/pr percent.
    const double og = std::fmin(100.0, std::fmax(0.0, 100.0 * (c.S - 5.0e6) / 5.0e6));
    EXPECT_NEAR(sc.GAS_OUT_FLOW, og * 10.0 / 100.0, 1e-9) << c.form;
  }
  // Without the SENSOR description the vessel pressure is used and no sensor text is read.
  write({}, sensor("Temperature", "flowline", "a", "c", ""), pipe_entity());
  const Result r = run();
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(sc.SENSOR_ON, 0);
}

// --- the vessel ---------------------------------------------------------------------

TEST(SlugVessel, LiquidVolumeAndLevel) {
  const double v = PI_SLUG_CATCHER * 10.0;  // R 1, L 10
  EXPECT_NEAR(slug_liquid_volume(true, 1.0, 10.0, 1.0), 15.70796, 5e-6);
  EXPECT_NEAR(slug_liquid_volume(true, 1.0, 10.0, 0.5), 6.14185, 5e-6);
  EXPECT_NEAR(slug_liquid_volume(true, 1.0, 10.0, 1.5), v - 6.14185, 5e-6);
  EXPECT_EQ(slug_liquid_volume(true, 1.0, 10.0, 0.0), 0.0);
  EXPECT_NEAR(slug_liquid_volume(false, 1.0, 10.0, 2.0), 0.2 * v, 1e-12);
  // Linear near empty and full, the stratified polynomial between, vertical linear.
  EXPECT_DOUBLE_EQ(slug_level(true, 2.0, 10.0, 0.0005), 0.0005 * 2.0);
  EXPECT_DOUBLE_EQ(slug_level(true, 2.0, 10.0, 0.9995), 0.9995 * 2.0);
  EXPECT_NEAR(slug_level(true, 2.0, 10.0, 0.5), 1.0, 2e-3);
  EXPECT_DOUBLE_EQ(slug_level(false, 2.0, 10.0, 0.3), 3.0);
}

TEST_F(SlugCatcher, VesselStep) {
  // No flows in or out: the initial pressure comes back, the vessel as set up.
  write({{"GAS_MAX_FLOW", "0"}, {"OIL_MAX_FLOW", "0"}});
  Result r = run();
  ASSERT_EQ(r.error, 0) << r.message;
  EXPECT_EQ(r.p, 5.0e6);
  const double v = PI_SLUG_CATCHER * 10.0;
  EXPECT_DOUBLE_EQ(sc.VESSEL_VOLUME, v);
  EXPECT_NEAR(sc.LIQ_VOLUME, 6.14185, 5e-6);
  EXPECT_DOUBLE_EQ(sc.GAS_MASS, (v - sc.LIQ_VOLUME) * 50.0);
  EXPECT_DOUBLE_EQ(sc.LIQ_MASS, sc.LIQ_VOLUME * 800.0);
  EXPECT_EQ(sc.SETUP_MARK, 0);

  // A tenth of the gas mass flowing in over one step at constant gas volume: p rises by
  // a tenth.
  const double m0 = (v - slug_liquid_volume(true, 1.0, 10.0, 0.5)) * 50.0;
  r = run(0.0, 0.1 * m0);
  ASSERT_EQ(r.error, 0);
  EXPECT_NEAR(r.p, 1.1 * 5.0e6, 1e-6);
  EXPECT_EQ(sc.GAS_PRESS, r.p);

  // Liquid that would fill the vessel is refused before the pressure moves.
  r = run(1.0e9, 0.0);
  EXPECT_EQ(r.message, "Liquid height has exceeded the separator diameter...");
  EXPECT_EQ(sc.GAS_PRESS, 5.0e6);
  EXPECT_EQ(r.done, -1);

  // Without gas or liquid density the vessel cannot be advanced.
  EXPECT_EQ(run(0.0, 0.0, 800.0, 0.0).message, "Slugcatcher gas mass must be positive");
  EXPECT_EQ(run(0.0, 0.0, 0.0, 50.0).message, "Slugcatcher liquid density must be positive");
}

// At a crash-dump step the vessel state of the last call goes to the history.
TEST_F(SlugCatcher, DumpStepRecordsTheHistory) {
  write();
  ASSERT_EQ(run(1.0, 0.0).error, 0);
  const double level = sc.LEVEL, press = sc.GAS_PRESS, volume = sc.LIQ_VOLUME;
  glb.TIMET = 5.0;
  int32_t dump = -1, error = 0, done = 0;
  double p = 0.0;
  FString<80> message;
  SLUG_C(sc, glb, cpt, p, 300.0, 0.0, 0.0, 800.0, 50.0, error, message, dump, done);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(dump, 0);
  EXPECT_EQ(sc.IHIST, 0);
  EXPECT_EQ(sc.LEVEL_HIST(1), level);
  EXPECT_EQ(sc.GAS_PRESS_HIST(1), press);
  EXPECT_EQ(sc.LIQ_VOLUME_HIST(1), volume);
  EXPECT_EQ(sc.TIME_HIST(1), 5.0);
}

// --- the controllers ----------------------------------------------------------------

SlugControlInput controls() {
  SlugControlInput in;
  in.H = 3.0;
  in.REQ_LIQ_LEVEL = 1.0;
  in.REQ_GAS_PRESS = 5.0e6;
  in.S = 5.0e6;
  in.LEVEL_PROP_GAIN = in.PRESS_PROP_GAIN = 1.0;
  in.LEVEL_INTEG_TIM = in.PRESS_INTEG_TIM = 10.0;
  in.LEVEL_DERIV_TIM = in.PRESS_DERIV_TIM = 1.0;
  in.OIL_MIN_FLOW = 2.0;
  in.OIL_MAX_FLOW = 12.0;
  in.GAS_MIN_FLOW = 1.0;
  in.GAS_MAX_FLOW = 3.0;
  in.rhoL = 800.0;
  in.rhoG = 50.0;
  in.T = 300.0;
  return in;
}

TEST(SlugControl, LevelErrorScaleAndControllerLaw) {
  struct Case {
    double h, hr, K, Ti, Td, t, tp, e_prev, o_prev;
    double e, o;
    const char* why;
  };
  const Case cases[] = {
      {1.5, 1.0, 1.0, 10, 1, 0.0, 0, 0, 0, 50.0, 50.0, "hr < H/2: error over hr; proportional at t < 1e-5"},
      {2.5, 2.0, 1.0, 10, 1, 0.0, 0, 0, 0, 50.0, 50.0, "hr >= H/2: error over H - hr"},
      {0.5, 1.0, 1.0, 10, 1, 0.0, 0, 0, 0, -50.0, 0.0, "negative output clipped to 0"},
      // 0.5*10 + 0.5*(0.5/100)*(10+8)*10 + 0.5*1*(10-8)/10 = 5 + 0.45 + 0.1
      {1.1, 1.0, 0.5, 100, 1, 10.0, 0, 8, 0, 10.0, 5.55, "PID with the step t - tp = t"},
      {1.5, 1.0, 2.0, 5, 0.5, 10.0, 0, 20, 0, 50.0, 100.0, "PID clipped to 100"},
      {1.5, 1.0, 1.0, 10, 1, 10.0, 10.0, 0, 37.0, 50.0, 37.0, "no time passed: the previous output"},
      {1.5, 1.0, 1.0, 10, 1, 5.0, 10.0, 0, 37.0, 50.0, 50.0, "time before tp: proportional"},
  };
  for (const Case& c : cases) {
    SLUG_CATCHER_STATE_T sc;
    sc.LEVEL_ERROR_PREV = c.e_prev;
    sc.LIQ_OUTPUT_PREV = c.o_prev;
    SlugControlInput in = controls();
    in.h = c.h;
    in.REQ_LIQ_LEVEL = c.hr;
    in.LEVEL_PROP_GAIN = c.K;
    in.LEVEL_INTEG_TIM = c.Ti;
    in.LEVEL_DERIV_TIM = c.Td;
    in.t = c.t;
    in.tp = c.tp;
    double liq = -1, gas = -1;
    SLUG_C_CONTROL(sc, liq, gas, in);
    EXPECT_NEAR(sc.LEVEL_ERROR_PREV, c.e, 1e-12) << c.why;
    EXPECT_NEAR(sc.LIQ_OUTPUT_PREV, c.o, 1e-12) << c.why;
    // Specified flow: minimum plus the output's share of the range.
    EXPECT_NEAR(liq, 2.0 + c.o * 10.0 / 100.0, 1e-12) << c.why;
  }
}

TEST(SlugControl, PressureControllerAndValveMode) {
  SLUG_CATCHER_STATE_T sc;
  SlugControlInput in = controls();
  in.h = 1.5;
  in.S = 5.5e6;  // 10 % above the set point
  double liq = 0, gas = 0;
  SLUG_C_CONTROL(sc, liq, gas, in);
  EXPECT_NEAR(sc.PRESS_ERROR_PREV, 10.0, 1e-12);
  EXPECT_NEAR(gas, 1.0 + 0.1 * 2.0, 1e-12);

  // Valve mode: the square-root laws of the two outlet valves ...
  in.mode = SLUG_VALVE_MODE;
  in.LVALVE_PRESSURE = 1.0e6;
  in.GVALVE_PRESSURE = 1.0e6;
  in.LVALVE_CV = 4212.0;
  in.GVALVE_CV = 100.0;
  SLUG_C_CONTROL(sc, liq, gas, in);
  EXPECT_NEAR(liq, 800.0 * std::sqrt(4.5e6 / (100.0 * 800.0)) * 0.5, 1e-9);
  EXPECT_NEAR(gas, 50.0 * std::sqrt(4.5e6 * 1.0e6 / (50.0 / 1.224 * 300.0 * 1e10)) * 0.1 * 100.0 * 0.106, 1e-9);
  // ... and nothing flows against the drop, whatever the outputs.
  in.S = 0.5e6;
  in.h = 2.5;
  in.LVALVE_PRESSURE = in.GVALVE_PRESSURE = 1.0e6;
  in.REQ_GAS_PRESS = 0.1e6;
  SLUG_C_CONTROL(sc, liq, gas, in);
  EXPECT_GT(sc.LIQ_OUTPUT_PREV, 0.0);
  EXPECT_GT(sc.GAS_OUTPUT_PREV, 0.0);
  EXPECT_EQ(liq, 0.0);
  EXPECT_EQ(gas, 0.0);
}

}  // namespace
}  // namespace vtd::components
