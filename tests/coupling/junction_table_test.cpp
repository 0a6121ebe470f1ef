// The junction table, the junction numbers and the solution order of small networks,
// each worked out by hand from the numbering rules; and the identities every network
// must satisfy (each junction in exactly two rows, every junction number positive).
#include <map>

#include "builder_fixture.h"

namespace vtd::coupling::test {
namespace {

using Rows = std::vector<std::vector<int32_t>>;

struct Golden {
  const char* what;
  json description;
  Rows rows;
  int32_t njun;
  std::vector<int32_t> order;
};

/// The two-pipe line, the tee with a side branch, and the same with a separator.
json two_pipes() {
  return network({pipe("P1", 2), pipe("P2", 2)}, {{"P1.right", "P2.left"}}, {inlet("P1.left"), outlet("P2.right")});
}
json tee_network(const std::string& type) {
  return network({pipe("P1", 2), unit("T", type), pipe("P2", 2), pipe("P3", 1)},
                 {{"P1.right", "T.left"}, {"T.right", "P2.left"}, {"T.side", "P3.left"}},
                 {inlet("P1.left"), outlet("P2.right"), outlet("P3.right")});
}

/// A tee whose right end goes through a valve or swage to an outlet.
json tee_closed_by(const std::string& type) {
  return network({pipe("P1", 2), unit("T", "TJunction"), unit("V", type), pipe("P3", 1)},
                 {{"P1.right", "T.left"}, {"T.right", "V.left"}, {"T.side", "P3.left"}},
                 {inlet("P1.left"), outlet("V.right"), outlet("P3.right")});
}

std::vector<Golden> goldens() {
  // FILL 1, BREAK 2 (behind the valve), BREAK 3, P1 4, T 5, P3 6. The tee's right end
  // passes the valve, which belongs to it, and meets the outlet's junction 3: the junction
  // that loop A numbered for the outlet, not a sixth of its own.
  const Rows tee_valve_rows = {{1, 1, 2, 1}, {1, 4, 3, 0}, {2, 4, 3, 1}, {3, 2, 1, 0}, {4, 3, 1, 0},
                               {5, 6, 3, 0}, {4, 6, 3, 1}, {2, 5, 4, 0}, {3, 5, 4, 1}, {5, 5, 4, 1}};
  const Rows tee_rows = {{1, 1, 2, 1}, {1, 4, 3, 0}, {2, 4, 3, 1}, {3, 2, 1, 0}, {4, 6, 3, 0}, {3, 6, 3, 1},
                         {5, 3, 1, 0}, {6, 7, 3, 0}, {5, 7, 3, 1}, {2, 5, 4, 0}, {4, 5, 4, 1}, {6, 5, 4, 1}};
  Rows separator_rows = tee_rows;
  for (auto& r : separator_rows)
    if (r[1] == 5) r[2] = 5;
  return {
      {"two pipes: FILL 1, BREAK 2, P1 3, P2 4", two_pipes(),
       {{1, 1, 2, 1}, {1, 3, 3, 0}, {2, 3, 3, 1}, {3, 2, 1, 0}, {2, 4, 3, 0}, {3, 4, 3, 1}}, 3, {3, 4, 1, 2}},
      {"swage with the outlet before its pipe",
       network({unit("S", "Swage"), pipe("P", 2)}, {{"P.right", "S.left"}}, {inlet("P.left"), outlet("S.right")}),
       {{1, 1, 1, 0}, {2, 2, 2, 1}, {2, 3, 3, 0}, {1, 3, 3, 1}}, 2, {3, 2, 1}},
      {"pipe before the swage with the outlet",
       network({pipe("P", 2), unit("S", "Swage")}, {{"P.right", "S.left"}}, {inlet("P.left"), outlet("S.right")}),
       {{1, 1, 2, 1}, {1, 3, 3, 0}, {2, 3, 3, 1}, {2, 2, 1, 0}}, 2, {3, 1, 2}},
      {"pipe before the valve with the outlet",
       network({pipe("P", 2), unit("V", "Valve")}, {{"P.right", "V.left"}}, {inlet("P.left"), outlet("V.right")}),
       {{1, 1, 2, 1}, {1, 3, 3, 0}, {2, 3, 3, 1}, {2, 2, 1, 0}}, 2, {3, 1, 2}},
      {"valve with the outlet before its pipe",
       network({unit("V", "Valve"), pipe("P", 2)}, {{"P.right", "V.left"}}, {inlet("P.left"), outlet("V.right")}),
       {{1, 1, 1, 0}, {2, 2, 2, 1}, {2, 3, 3, 0}, {1, 3, 3, 1}}, 2, {3, 2, 1}},
      // An inlet behind a valve or swage listed after its pipe: its row follows the pipe's
      // row of the same junction, and the walk still begins at the inlet.
      {"pipe before the swage with the inlet",
       network({pipe("P", 2), unit("S", "Swage")}, {{"P.right", "S.left"}}, {outlet("P.left"), inlet("S.right")}),
       {{1, 1, 1, 0}, {1, 3, 3, 0}, {2, 3, 3, 1}, {2, 2, 2, 1}}, 2, {3, 2, 1}},
      {"pipe before the valve with the inlet",
       network({pipe("P", 2), unit("V", "Valve")}, {{"P.right", "V.left"}}, {outlet("P.left"), inlet("V.right")}),
       {{1, 1, 1, 0}, {1, 3, 3, 0}, {2, 3, 3, 1}, {2, 2, 2, 1}}, 2, {3, 2, 1}},
      {"valve between two pipes",
       network({pipe("P1", 2), unit("V", "Valve"), pipe("P2", 2)}, {{"P1.right", "V.left"}, {"V.right", "P2.left"}},
               {inlet("P1.left"), outlet("P2.right")}),
       {{1, 1, 2, 1}, {1, 3, 3, 0}, {2, 3, 3, 1}, {3, 2, 1, 0}, {2, 4, 3, 0}, {3, 4, 3, 1}}, 3, {3, 4, 1, 2}},
      {"valve between two pipes, right pipe first",
       network({pipe("P2", 2), unit("V", "Valve"), pipe("P1", 2)}, {{"P1.right", "V.left"}, {"V.right", "P2.left"}},
               {inlet("P1.left"), outlet("P2.right")}),
       {{1, 1, 1, 0}, {2, 3, 3, 0}, {1, 3, 3, 1}, {3, 2, 2, 1}, {3, 4, 3, 0}, {2, 4, 3, 1}}, 3, {4, 3, 2, 1}},
      {"tee with a side branch", tee_network("TJunction"), tee_rows, 6, {4, 5, 6, 7, 1, 2, 3}},
      {"separator with a side branch", tee_network("Separator"), separator_rows, 6, {4, 5, 6, 7, 1, 2, 3}},
      {"tee with a valve on its right end and the outlet behind it", tee_closed_by("Valve"), tee_valve_rows, 5,
       {4, 5, 6, 1, 2, 3}},
      {"the same with a swage", tee_closed_by("Swage"), tee_valve_rows, 5, {4, 5, 6, 1, 2, 3}},
  };
}

class JunctionTable : public BuilderTest {};

TEST_F(JunctionTable, GoldenNetworks) {
  for (const Golden& g : goldens()) {
    SCOPED_TRACE(g.what);
    status::clear();
    Net net(g.description);
    net.build_ok();
    EXPECT_EQ(net.rows(), g.rows);
    EXPECT_EQ(net.glb().NJUN, g.njun);
    EXPECT_EQ(net.order(), g.order);
    EXPECT_EQ(net.rec->HOST_OPTIONS.NJUNROW, static_cast<int32_t>(g.rows.size()) + 1);
    EXPECT_EQ(net.glb().NSYS, 1);
    EXPECT_EQ(net.glb().INPUT_DONE, 1);

    // Each junction 1..NJUN stands in exactly two rows; the junction columns of the
    // components name the same junctions, all positive.
    std::map<int32_t, int> uses;
    for (const auto& r : g.rows) ++uses[r[0]];
    for (int32_t j = 1; j <= net.glb().NJUN; ++j) EXPECT_EQ(uses[j], 2) << "junction " << j;
    EXPECT_EQ(static_cast<int32_t>(uses.size()), net.glb().NJUN);
    for (int32_t n = 1; n <= net.glb().NCOMP; ++n) {
      const CPTEL_T& c = net.comp(n);
      EXPECT_EQ(c.NUMCMP, n);
      EXPECT_GE(c.JUNL, 1) << "component " << n;
      EXPECT_GE(c.JUNR, 0) << "component " << n;
      EXPECT_GE(c.JUNS, 0) << "component " << n;
    }
  }
}

TEST_F(JunctionTable, TwoPipeSystemWords) {
  Net net(two_pipes());
  net.build_ok();
  const GEN_T& gen = net.gen();
  EXPECT_EQ(gen.SYSNNB(1), 2);
  EXPECT_EQ(gen.SYSNNB(2), 2);
  EXPECT_EQ(gen.SYSFIRST(1), 1);
  EXPECT_EQ(gen.SYSFIRST(2), 5);
  EXPECT_EQ(gen.SYSIOU(1), 1);
  EXPECT_EQ(gen.SYSIOU(2), 3);
  EXPECT_EQ(gen.SYSVCON(1), 1);
  EXPECT_EQ(gen.SYSVCON(2), 1);
  ASSERT_EQ(gen.SYSNJ.size(), 1);
  EXPECT_EQ(gen.SYSNJ(1), 0);
  EXPECT_EQ(gen.SYSFIRST.size(), 2);
  EXPECT_EQ(gen.SYSIOU.size(), 2);
  EXPECT_EQ(gen.IJVS(1), 0);
  // Component types and the control storage header.
  EXPECT_EQ(net.comp(1).CTYPE.str(), "FILL ");
  EXPECT_EQ(net.comp(2).CTYPE.str(), "BREAK");
  EXPECT_EQ(net.comp(3).CTYPE.str(), "PIPE ");
  EXPECT_EQ(gen.CNTL(1), 9.0);
  EXPECT_EQ(gen.CNTL(2), 0.0);
  EXPECT_EQ(net.rec->CPT.CURRENT, 1);
  for (int32_t n = 1; n <= 4; ++n) EXPECT_EQ(gen.NBR(n), n);
}

TEST_F(JunctionTable, ValveJoinsItsNeighboursThroughOneJunction) {
  Net net(network({pipe("P1", 2), unit("V", "Valve"), pipe("P2", 2)}, {{"P1.right", "V.left"}, {"V.right", "P2.left"}},
                  {inlet("P1.left"), outlet("P2.right")}));
  net.build_ok();
  EXPECT_EQ(net.comp(3).JUNR, net.comp(4).JUNL);
  // The valve's settings object names the pipe on its left.
  EXPECT_EQ(net.unit("V").settings->COMPONENT_NUMBER, 3);
}

TEST_F(JunctionTable, SeparatorSideBranchIsOrdered) {
  // Only the side branch leads to the outlet: a walk that followed a separator like a pipe
  // would never reach P3.
  Net net(network({pipe("P1", 2), unit("S", "Separator"), pipe("P3", 1)}, {{"P1.right", "S.left"}, {"S.side", "P3.left"}},
                  {inlet("P1.left"), outlet("S.right"), outlet("P3.right")}));
  net.build_ok();
  EXPECT_EQ(net.order(), (std::vector<int32_t>{4, 5, 6, 1, 2, 3}));
}

TEST_F(JunctionTable, NetworkWithoutInletStartsAtRowOne) {
  Net net(network({pipe("P1", 2)}, Links{}, {outlet("P1.left"), outlet("P1.right")}));
  net.build_ok();
  EXPECT_EQ(net.rows(), (Rows{{1, 1, 1, 0}, {2, 2, 1, 0}, {1, 3, 3, 0}, {2, 3, 3, 1}}));
  EXPECT_EQ(net.order(), (std::vector<int32_t>{3, 1, 2}));
}

TEST_F(JunctionTable, VelocityInletOfTheNamedUnit) {
  json d = two_pipes();
  d["settings"]["velocity_inlet"] = "P1";
  Net net(d);
  net.build_ok();
  EXPECT_EQ(net.glb().VEL_INLET_UOP, 0);
  EXPECT_EQ(net.comp(1).IFTYPE, -3);
}

}  // namespace
}  // namespace vtd::coupling::test
