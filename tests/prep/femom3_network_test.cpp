// Three-phase FILL - PIPE(10) - PIPE(10) - BREAK prepared over ten steps with the real
// three-phase face momentum and scripted boundary steps (they hold the boundaries' state):
// predictors, responses and the junction systems stay finite, a steep section included.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "prep/closure/common.h"
#include "prep/femom3.h"
#include "prep_harness.h"

namespace vtd::prep {
namespace {

using test::End;
using test::NetworkFixture;
using test::PrepHarness;

TEST(Femom3Network, TenStepsOfAThreePhaseLineStayFinite) {
  NetworkFixture net(3);
  net.void_fraction = 0.4;
  net.oil_fraction = 0.3;
  net.vv = 2.0;
  net.vl = 0.5;
  net.vw = 0.4;
  const int32_t f = net.fill(-8), a = net.pipe(10), b = net.pipe(10), k = net.brk();
  net.join(f, End::RIGHT, a, End::LEFT);
  net.chain({a, b, k});
  // The second pipe climbs steeply over its middle cells.
  net.override(b, [](CPTEL_T& c) {
    // Faces 4 to 7 of the second pipe carry a steep inclination, so the face momentum takes its
    // steep-face path on part of the line while the other faces stay flat.
    for (int32_t i = 4; i <= 7; ++i) c.FACES(i).GRAV = 0.4;
  });
  PrepHarness p;
  ASSERT_TRUE(p.build(net));
  GLB_PHASE3_T& w = *p.glb().PHASE3;
  w.OW_PATTERN0 = 3;
  w.IFRIC_OPT = 1;
  w.OW_IFRIC_FACTOR = 1.0;
  w.OW_MIX_OPT = 1;
  w.OW_VISC_OPT = 3;
  w.INVERSION_CUT = 0.5;
  // Replaces the scripted momentum with the real three-phase routine, so each pipe of the line is
  // prepared by FEMOM3 with the harness's property provider.
  p.routines.momentum = [&](SegmentContext& sx, END_STATE esl, END_STATE esr, END_STATE*) {
    FEMOM3(sx, esl, esr, sx.current().NCELL, p.h.props);
  };
  GEN_T& gen = p.gen();
  for (int32_t step = 1; step <= 10; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    GLB_T& glb = p.glb();
    glb.OITNO_PREV = glb.OITNO;
    glb.OITNO = 0;
    // Shifts the end-state levels as the time-step loop would, so each step starts from the void
    // and the velocities the previous step left.
    for (int32_t j = 1; j <= gen.BD.cols(); ++j) {
      gen.BD(bd_row::ALP_START, j) = gen.BD(bd_row::ALP_OLD, j);
      gen.BD(bd_row::VLT_COPY, j) = gen.BD(bd_row::VLT_CUR, j);
      gen.BD(bd_row::VVT_COPY, j) = gen.BD(bd_row::VVT_CUR, j);
      gen.BD(bd_row::VWT_COPY, j) = gen.BD(bd_row::VWT_CUR, j);
    }
    ASSERT_EQ(p.prep1d(), 0);
    ASSERT_EQ(p.step_failed, 0);
    // Marks the step as accepted after three outer iterations; the next step copies this into
    // OITNO_PREV.
    glb.OITNO = 3;
    for (int32_t n : {a, b}) {
      CPTEL_T& c = p.comp(n);
      for (int32_t i = 1; i <= c.NCELL + 1; ++i) {
        const CPTFACE_T& fc = c.FACES(i);
        ASSERT_TRUE(std::isfinite(fc.VVT(1)) && std::isfinite(fc.VLT(1)) && std::isfinite(fc.PHASE3->VWT(1)))
            << "component " << n << " face " << i;
        for (int32_t m = 1; m <= 9; ++m) ASSERT_TRUE(std::isfinite(fc.STCOEF(m))) << n << " " << i << " " << m;
      }
    }
    // Checks every junction row in each of the three phases, not only the rows of the two pipes'
    // ends.
    for (int32_t r = 1; r <= gen.DRV.size(); ++r)
      ASSERT_TRUE(std::isfinite(gen.DRV(r)) && std::isfinite(gen.DRL(r)) && std::isfinite(gen.DRW(r))) << r;
  }
  // Two pipes over ten steps give twenty calls, one per pipe and step.
  EXPECT_EQ(p.routines.count("FEMOM3"), 20);
  // Face 5 lies within the steep faces 4 to 7.
  EXPECT_EQ(p.comp(b).FACES(5).REGFLG(6), closure::FLAG_SET) << "the steep section";
}

}  // namespace
}  // namespace vtd::prep
