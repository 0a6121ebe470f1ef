// The bundled gathering network run end to end by the built vtd-run: two two-phase lines
// merge at a tee into a trunk, one of them through the tee's side (fed at its far, right
// end). At the steady state of the last window each phase leaves the trunk at the rate the
// two inlets bring it in; what enters through the side reaches the trunk.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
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

}  // namespace
}  // namespace vtd::apps::test
