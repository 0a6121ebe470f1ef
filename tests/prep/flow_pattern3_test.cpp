// Stratified closure of a flat three-phase face: one row per branch, the stratified weight
// around the critical velocity, the cooldown model, the oil-water mixing and the
// upstream "not stratified" rule.
#include "prep/closure/flow_pattern3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>

namespace vtd::prep::closure {
namespace {

// A horizontal 0.1 m pipe of 1 m cells: oil 800, gas 20, water 1000 kg/m3.
FlowPattern3In flat(double ag, double ao, double vg, double vo, double vw) {
  FlowPattern3In f;
  f.ABAR = f.ALPL = f.ALPR = ag;
  f.AC = clamped(ag, 1e-6, 0.999999);
  f.AOBAR = f.OILL = f.OILR = ao;
  f.VV = vg;
  f.VL = vo;
  f.VW = vw;
  f.DL = f.DR = 0.1;
  f.DXL = f.DXR = 1.0;
  f.R0 = 1.0;
  f.RHOO = 800.0;
  f.RHOG = 20.0;
  f.RHOW = 1000.0;
  f.MUO = 5e-3;
  f.MUG = 1.5e-5;
  f.MUW = 1e-3;
  f.A = QUARTER_PI_ENGINE * 0.01;
  f.NFF = 1;
  f.DELT = 0.1;
  f.OW_PATTERN = 5;
  f.IFRIC_OPT = 1;
  f.OW_IFRIC_FACTOR = 1.0;
  f.OW_MIX_OPT = 1;
  f.OW_VISC_OPT = 3;
  f.INVERSION_CUT = 0.5;
  return f;
}

bool finite(const FlowPattern3& r) {
  for (double v : {r.GLO, r.GLW, r.s, r.CwO, r.CwG, r.CwW, r.CiG, r.CiOW, r.UKH, r.xL, r.OWMIX})
    if (!std::isfinite(v)) return false;
  return true;
}

TEST(FlowPattern3, OneRowPerBranch) {
  struct Case {
    const char* name;
    FlowPattern3In in;
    int32_t flag;        // the branch's regime flag
    int32_t pattern;     // the pattern copy returned
    double s;            // < 0: strictly between 0 and 1 not asserted, only > 0
    double owmix;        // < 0: not asserted
  };
  FlowPattern3In film = flat(0.97, 0.02, 5.0, 1.0, 1.0);
  FlowPattern3In filled = flat(0.0002, 0.0003, 1.0, 0.5, 0.5);
  FlowPattern3In oil_water = flat(0.0005, 0.4, 0.5, 0.1, 0.1);
  FlowPattern3In layers1 = flat(0.4, 0.3, 1.0, 0.3, 0.3);
  FlowPattern3In layers2 = layers1;
  layers2.IFRIC_OPT = 2;
  FlowPattern3In gas_water = flat(0.5, 0.0005, 1.0, 0.3, 0.3);
  FlowPattern3In gas_oil = flat(0.5, 0.4995, 1.0, 0.3, 0.3);
  const Case cases[] = {
      {"film", film, 7, 5, -1.0, -1.0},
      {"9a water-filled", filled, 10, 5, 1.0, 1.0},
      {"9b oil over water", oil_water, 13, 5, 1.0, 0.0},
      {"9c three layers, option 1", layers1, 2, 5, 1.0, 0.0},
      {"9c three layers, option 2", layers2, 2, 5, 1.0, 0.0},
      {"10a gas over water", gas_water, 12, 1, 1.0, 1.0},
      {"10b gas over oil", gas_oil, 11, 1, 1.0, 1.0},
  };
  for (const Case& c : cases) {
    const FlowPattern3 r = FLOW_PATTERN3(c.in);
    EXPECT_TRUE(finite(r)) << c.name;
    for (int32_t k = 1; k <= REGIME_FLAGS; ++k)
      EXPECT_EQ(r.REGFLG(k), k == c.flag ? FLAG_SET : 0) << c.name << " flag " << k;
    EXPECT_EQ(r.OW_PATTERN, c.pattern) << c.name;
    if (c.s >= 0.0) {
      EXPECT_EQ(r.s, c.s) << c.name;
    } else {
      EXPECT_GT(r.s, 0.0) << c.name;
    }
    if (c.owmix >= 0.0) {
      EXPECT_EQ(r.OWMIX, c.owmix) << c.name;
    }
    EXPECT_GT(r.CiG, 0.0) << c.name;
    EXPECT_GE(r.UKH, 0.0) << c.name;
  }
  // The two three-layer options give different interfaces.
  EXPECT_NE(FLOW_PATTERN3(layers1).CiOW, FLOW_PATTERN3(layers2).CiOW);
}

TEST(FlowPattern3, WeightAroundTheCriticalVelocity) {
  FlowPattern3In f = flat(0.4, 0.3, 0.1, 0.3, 0.3);
  const double ukh = FLOW_PATTERN3(f).UKH;
  ASSERT_GT(ukh, 0.01);
  for (auto [mult, s] : {std::pair{1.0, 1.0}, {1.5, 0.5}, {2.0, 0.0}}) {
    f.VV = mult * ukh;
    const FlowPattern3 r = FLOW_PATTERN3(f);
    EXPECT_NEAR(r.s, s, 1e-12) << mult;
    EXPECT_EQ(r.REGFLG(2), s > 0.0 ? FLAG_SET : 0) << mult;
  }
  // Equal oil and gas densities: the surface has no restoring force, UKH is the floor.
  f.RHOO = f.RHOG;
  f.VV = 0.001;
  const FlowPattern3 r = FLOW_PATTERN3(f);
  EXPECT_EQ(r.UKH, 0.01);
  EXPECT_TRUE(finite(r));
}

TEST(FlowPattern3, CooldownClearsTheLevelTermsAndKeepsTheCriticalVelocity) {
  FlowPattern3In f = flat(0.4, 0.3, 0.5, 0.3, 0.3);
  f.ALPL = 0.35;  // a level difference between the cells
  f.ALPR = 0.45;
  f.UKH = 0.7;
  const FlowPattern3 live = FLOW_PATTERN3(f);
  EXPECT_NE(live.GLO, 0.0);
  EXPECT_NE(live.GLW, 0.0);
  EXPECT_NE(live.UKH, 0.7);
  f.SIM_MODE = 2;
  f.GLO = f.GLW = 3.0;
  const FlowPattern3 cool = FLOW_PATTERN3(f);
  EXPECT_EQ(cool.GLO, 0.0);
  EXPECT_EQ(cool.GLW, 0.0);
  EXPECT_EQ(cool.UKH, 0.7);
  // A neighbour steeper than 0.01 leaves the level terms as passed, times s.
  f.SIM_MODE = 1;
  f.AGP = 0.02;
  const FlowPattern3 kept = FLOW_PATTERN3(f);
  EXPECT_EQ(kept.GLO, 3.0 * kept.s);
}

TEST(FlowPattern3, OilWaterMixingByPatternAndBranch) {
  FlowPattern3In f = flat(0.4, 0.3, 1.0, 0.3, 0.3);
  f.OWMIX = 0.3;
  const FlowPattern3 separate = FLOW_PATTERN3(f);
  EXPECT_EQ(separate.OWMIX, 0.0);
  EXPECT_EQ(separate.mix_calls, 0);
  f.OW_PATTERN = 1;
  const FlowPattern3 one = FLOW_PATTERN3(f);
  EXPECT_EQ(one.mix_calls, 1);
  EXPECT_EQ(one.OWMIX, 1.0);
  EXPECT_EQ(one.CiOW, 0.0) << "one liquid has no oil-water interface";
  for (FlowPattern3In g : {flat(0.5, 0.0005, 1.0, 0.3, 0.3), flat(0.5, 0.4995, 1.0, 0.3, 0.3)}) {
    g.OW_PATTERN = 5;
    const FlowPattern3 r = FLOW_PATTERN3(g);
    EXPECT_EQ(r.mix_calls, 1);
    EXPECT_EQ(r.OWMIX, 1.0);
  }
  // Water fraction above 0.999: s = 1 and one liquid, whatever the pattern.
  for (int32_t p : {1, 3, 5}) {
    FlowPattern3In g = flat(0.0004, 0.0004, 1.0, 0.3, 0.3);
    g.OW_PATTERN = p;
    const FlowPattern3 r = FLOW_PATTERN3(g);
    EXPECT_EQ(r.s, 1.0) << p;
    EXPECT_EQ(r.OWMIX, 1.0) << p;
  }
}

TEST(FlowPattern3, UpstreamNotStratifiedNeighbourForcesTheThreeLayerFace) {
  FlowPattern3In f = flat(0.4, 0.3, 1.0, 0.3, 0.3);
  f.OW_PATTERN = 1;
  ASSERT_GT(FLOW_PATTERN3(f).s, 0.0);
  f.has_prev = true;
  f.prev_not_stratified = true;
  const FlowPattern3 r = FLOW_PATTERN3(f);
  EXPECT_EQ(r.s, 0.0);
  EXPECT_EQ(r.REGFLG(3), FLAG_SET);
  // The downstream neighbour's flag, or an upstream neighbour inclined upwards beyond
  // the steep limit, does not count.
  f.VV = -1.0;
  EXPECT_GT(FLOW_PATTERN3(f).s, 0.0);
  f.VV = 1.0;
  f.GM = 0.2;
  EXPECT_GT(FLOW_PATTERN3(f).s, 0.0);
}

TEST(FlowPattern3, DegenerateFacesStayFinite) {
  FlowPattern3In equal = flat(0.97, 0.02, 5.0, 1.0, 1.0);
  equal.RHOO = equal.RHOG;
  FlowPattern3In no_oil = flat(0.0002, 0.0, 1.0, 0.5, 0.5);  // hL = hW on a water-filled face
  FlowPattern3In still = flat(0.4, 0.3, 0.0, 0.0, 0.0);
  FlowPattern3In layers_equal = flat(0.4, 0.3, 0.5, 0.3, 0.3);
  layers_equal.RHOO = layers_equal.RHOG;
  for (const FlowPattern3In& f : {equal, no_oil, still, layers_equal}) {
    const FlowPattern3 r = FLOW_PATTERN3(f);
    EXPECT_TRUE(finite(r)) << f.ABAR << " " << f.AOBAR;
  }
  EXPECT_EQ(FLOW_PATTERN3(no_oil).s, 1.0);
}

}  // namespace
}  // namespace vtd::prep::closure
