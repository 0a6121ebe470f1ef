// A line discharging into a slug catcher whose pressure sensor sits in the line's second
// pipe, integrated over one window on the real path. The sensor names its pipe as the user
// named the unit operation; the network builder must give each component the name of its
// unit, or the sensor finds no pipe and every call ends with the slug catcher's error.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/real_run.h"

namespace vtd::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

/// A horizontal vessel held at the outlet's 5 MPa in specified-flow mode, with a pressure
/// sensor taking the largest pressure of cells 3 to 5 of the pipe named `pipe` (case
/// ignored); `after` follows the slug catcher inside the top entity.
std::string slug_catcher(const std::string& pipe, const std::string& after) {
  std::string s = "SLUGCATCHER(\nTYPE(\n\"HORIZONTAL\"\n)\nDESCRIPTION(\n\"SENSOR\"\n)\n";
  const char* const reals[][2] = {
      {"DIAMETER", "2.0"},          {"LENGTH", "10.0"},          {"GAS_MAX_FLOW", "10.0"},
      {"OIL_MAX_FLOW", "20.0"},     {"GAS_MIN_FLOW", "0.0"},     {"OIL_MIN_FLOW", "0.0"},
      {"REQ_LIQ_LEVEL", "0.5"},     {"REQ_GAS_PRESS", "5.0E6"},  {"LEVEL_PROP_GAIN", "1.0"},
      {"LEVEL_INTEG_TIM", "10.0"},  {"LEVEL_DERIV_TIM", "1.0"},  {"PRESS_PROP_GAIN", "1.0"},
      {"PRESS_INTEG_TIM", "10.0"},  {"PRESS_DERIV_TIM", "1.0"},  {"INITIAL_LIQ_LEVEL", "0.5"},
      {"INITIAL_GAS_PRESS", "5.0E6"}, {"GVALVE_PRESSURE", "1.0E6"}, {"GVALVE_CV", "100.0"},
      {"LVALVE_PRESSURE", "1.0E6"}, {"LVALVE_CV", "100.0"},
  };
  for (const auto& r : reals) s += std::string(r[0]) + "(\n" + r[1] + "\n)\n";
  s += "SC_MODE(\n\"SPECIFIED FLOW\"\n)\n";
  s += "SIGNAL_VARIABLE(\nNAME(\n\"PT-1\"\n)\nTYPE(\n\"Pressure (Pa)\"\n)\nCOMPONENT(\n\"" + pipe +
       "\"\n)\nLOCATION1(\n\"c3\"\n)\nLOCATION2(\n\"c5\"\n)\nFORM(\n\"Maximum between locations\"\n)\n)\n";
  return s + ")\n" + after;
}

/// The PIPE entity of the keyword file: its name and the descriptions of its ten cells.
std::string pipe_entity(const std::string& name) {
  std::string s = "PIPE(\nNAME(\n\"" + name + "\"\n)\nDESCRIPTION(\n";
  for (int i = 1; i <= 10; ++i) s += "\"c" + std::to_string(i) + "\" ";
  return s + "\n)\n)\n";
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(SlugCatcherCall, SensorFindsThePipeTheUserNamed) {
  LineOptions line;
  line.id = "SLUGC1";
  line.windows = {0.5};
  line.settings = {{"min_dt", 1e-3}, {"max_dt", 0.1}, {"sim_mode", 1}, {"phase_change", 0}};
  RealRun run(line_description(line));
  ASSERT_EQ(run.error(), "");

  // The slug catcher is switched on by its entity in the keyword store, which holds the
  // property table file when the step begins; the call reads the vessel and its sensor
  // from runfile.ekm in the working directory.
  const fs::path table = run.run_directory() / "VESLUGC1.TAB";
  std::string text = slurp(table);
  const std::size_t close = text.rfind(')');
  ASSERT_NE(close, std::string::npos);
  text.insert(close, slug_catcher("p2", ""));
  std::ofstream(table, std::ios::binary | std::ios::trunc) << text;
  std::ofstream(run.run_directory().parent_path() / "work" / "runfile.ekm", std::ios::binary)
      << slug_catcher("p2", pipe_entity("P2")) << ")\n";

  EXPECT_EQ(run.run_window(1), 0);
  INSTANCE_RECORD& rec = run.record();
  int32_t p2 = 0;
  for (int32_t n = 1; n <= rec.GLB.NCOMP; ++n)
    if (rec.CPT.CPTEL(n).CTYPE == "PIPE " && rec.CPT.CPTEL(n).CDESC.trimmed() == "P2") p2 = n;
  ASSERT_NE(p2, 0) << "the pipe carries its unit's name";
  const SLUG_CATCHER_STATE_T& sc = rec.SLUG_CATCHER_STATE;
  EXPECT_EQ(sc.SENSOR_ON, -1);
  EXPECT_EQ(sc.SENSOR_COMP, p2);
  EXPECT_EQ(sc.SENSOR_CELL1, 3);
  EXPECT_EQ(sc.SENSOR_CELL2, 5);
  EXPECT_EQ(run.count_messages("Unable to locate slugcatcher pressure sensor"), 0);
}

}  // namespace
}  // namespace vtd::test
