// The bundled gathering network run end to end by the built vtd-run: two two-phase lines
// merge at a tee into a trunk, one of them through the tee's side (fed at its far, right
// end). At the steady state of the last window each phase leaves the trunk at the rate the
// two inlets bring it in; what enters through the side reaches the trunk. The same fluid
// split at the tee into two equal branches divides each phase alike.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "apps/driver_fixture.h"

namespace vtd::apps::test {
namespace {

/// Each boundary's phase mass flows ("A left inlet" -> gas, oil) of the last window's
/// ledger, positive into the network.
std::map<std::string, std::vector<double>> final_ledger_flows(const std::string& out) {
  std::map<std::string, std::vector<double>> flows;
  const std::size_t at = out.rfind("phase mass flows at the inlet and outlet faces");
  if (at == std::string::npos) return flows;
  std::stringstream in(out.substr(out.find('\n', at) + 1));
  for (std::string line; std::getline(in, line);) {
    const std::size_t g = line.find(" gas ");
    if (g == std::string::npos) break;
    std::string name = line.substr(0, g);
    name.erase(0, name.find_first_not_of(' '));
    name.erase(name.find_last_not_of(' ') + 1);
    std::vector<double>& v = flows[name];
    for (const char* phase : {" gas ", " oil ", " water "}) {
      const std::size_t p = line.find(phase);
      if (p != std::string::npos) v.push_back(std::strtod(line.c_str() + p + std::string(phase).size(), nullptr));
    }
  }
  return flows;
}

class GatheringExample : public Scratch {};

TEST_F(GatheringExample, EachPhaseLeavesTheTrunkAtTheRateTheTwoLinesBringItIn) {
  const fs::path tmp = dir_ / "tmp";
  const Result r = run({"--ledger", std::string(VTD_EXAMPLES_DIR) + "/gathering.json"}, tmp.c_str());
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::size_t completed = 0;
  for (std::size_t at = 0; (at = r.out.find("returned 0 (window completed)", at)) != std::string::npos; ++at)
    ++completed;
  EXPECT_EQ(completed, 4u);

  auto f = final_ledger_flows(r.out);
  ASSERT_EQ(f.size(), 3u) << r.out;
  const std::vector<double> a = f["A left inlet"], b = f["B right inlet"], c = f["C right outlet"];
  ASSERT_EQ(a.size(), 2u);
  ASSERT_EQ(b.size(), 2u);
  ASSERT_EQ(c.size(), 2u);
  // Both inlets deliver what their schedules give, the one on B's right end included (its
  // flow runs against B's direction and still reads as inflow).
  EXPECT_NEAR(a[0] + a[1], 6.0, 0.005 * 6.0);
  EXPECT_NEAR(b[0] + b[1], 3.0, 0.005 * 3.0);
  const char* const phase[] = {"gas", "oil"};
  for (int p = 0; p < 2; ++p) {
    const double in = a[p] + b[p], out = -c[p];
    ASSERT_GT(a[p], 0.0) << phase[p];
    ASSERT_GT(b[p], 0.0) << phase[p];
    EXPECT_NEAR(out, in, 0.005 * in) << phase[p] << " out of the trunk against in through A and B";
  }
}

TEST_F(GatheringExample, ASymmetricSplitDividesEachPhaseAlike) {
  // The gathering network's fluid and settings, run the other way: line A feeds the tee,
  // whose right end and side each lead through 600 m of the same bore to an outlet at the
  // same pressure. Each phase leaves by the side in the same share. The share is not quite
  // half: the main line's momentum carries on through the right end, while what turns into
  // the side has to be set moving along the branch by the pressure.
  std::ifstream in(std::string(VTD_EXAMPLES_DIR) + "/gathering.json");
  nlohmann::json d = nlohmann::json::parse(in);
  d["network_id"] = "SPLIT2";
  d["windows"] = {600, 1200, 1800, 2400};
  d["units"] = nlohmann::json::parse(R"([
      {"name": "A", "type": "Pipe", "cells": 6, "length": 1000.0, "diameter": 0.2},
      {"name": "T1", "type": "TJunction", "diameter": 0.2},
      {"name": "C", "type": "Pipe", "cells": 4, "length": 600.0, "diameter": 0.2},
      {"name": "B", "type": "Pipe", "cells": 4, "length": 600.0, "diameter": 0.2}])");
  const nlohmann::json inlet = d["boundaries"][0], outlet = d["boundaries"][2];
  d["boundaries"] = {inlet, outlet, outlet};
  d["boundaries"][2]["at"] = "B.right";
  const fs::path file = dir_ / "split.json", tmp = dir_ / "tmp";
  std::ofstream(file) << d.dump(1);
  const Result r = run({"--ledger", file.string()}, tmp.c_str());
  ASSERT_EQ(r.status, 0) << r.out << r.err;

  auto f = final_ledger_flows(r.out);
  ASSERT_EQ(f.size(), 3u) << r.out;
  const std::vector<double> a = f["A left inlet"], main_branch = f["C right outlet"], side_branch = f["B right outlet"];
  ASSERT_EQ(a.size(), 2u);
  ASSERT_EQ(main_branch.size(), 2u);
  ASSERT_EQ(side_branch.size(), 2u);
  const char* const phase[] = {"gas", "oil"};
  double side_share[2] = {};
  for (int p = 0; p < 2; ++p) {
    ASSERT_GT(a[p], 0.0) << phase[p];
    const double through_main = -main_branch[p], through_side = -side_branch[p];
    EXPECT_NEAR(through_main + through_side, a[p], 0.005 * a[p]) << phase[p] << " out as it came in";
    side_share[p] = through_side / (through_main + through_side);
    EXPECT_LE(side_share[p], 0.5) << phase[p] << ": the side takes no more than the straight way on";
    EXPECT_GT(side_share[p], 0.47) << phase[p] << ": nor much less, through the same bore to the same pressure";
  }
  EXPECT_NEAR(side_share[0], side_share[1], 0.01 * side_share[1]) << "gas and oil divided alike";
}

}  // namespace
}  // namespace vtd::apps::test
