// Wall friction and form losses of one face: worked pipe-flow values, the void
// thresholds of the two-phase multiplier, the form-loss rules and the segment rules.
#include "prep/closure/wall_friction.h"

#include <gtest/gtest.h>

#include <cmath>

#include "prep/closure/friction.h"

namespace vtd::prep::closure {
namespace {

// Two equal cells of 1 m and 0.01 m3 holding gas (50 kg/m3, 1.2e-5 Pa s) and liquid
// (800 kg/m3, 1e-3 Pa s) at void alpha; mixture 2 m/s, liquid 1 m/s, D_h 0.1 m, smooth.
WallSide cell(double alpha) {
  WallSide s;
  s.DX = 1.0;
  s.VOL = 0.01;
  s.ALP = alpha;
  s.ROV = 50.0;
  s.ROL = 800.0;
  s.ROM = alpha * 50.0 + (1.0 - alpha) * 800.0;
  s.VISV = 1.2e-5;
  s.VISL = 1e-3;
  return s;
}

WallFace two_phase_face(double alpha) {
  WallFace f;
  f.NFF = 1;
  f.family = WallFamily::PIPE2;
  f.VM = 2.0;
  f.VL = 1.0;
  f.HD = 0.1;
  f.FA = 0.01;
  f.L = f.R = cell(alpha);
  return f;
}

TEST(WallFriction, WaterAndGasLines) {
  // Water: alpha 0, 1000 kg/m3, 1e-3 Pa s, 1 m/s, D_h 0.1: Re 1e5, fw = 2 f = 0.0085486, a
  // pressure gradient fw rho u^2 / D_h of 85.49 Pa/m (hand).
  WallFace water = two_phase_face(0.0);
  water.VM = water.VL = 1.0;
  for (WallSide* s : {&water.L, &water.R}) s->ROL = s->ROM = 1000.0;
  const WallFriction w = wall_friction_face(water);
  EXPECT_NEAR(w.FWALL, 0.0085486, 1e-7);
  EXPECT_NEAR(w.FWALL * 1000.0 * 1.0 / 0.1, 85.49, 0.005);
  EXPECT_EQ(w.FWANN, 0.0);
  EXPECT_FALSE(w.clears_FWWAT);

  // Gas: alpha 1, 50 kg/m3, 1.2e-5 Pa s, 10 m/s, D_h 0.5: Re 2.0833e7, FWANN = FWALL =
  // 0.0033128, 33.13 Pa/m (hand).
  WallFace gas = two_phase_face(1.0);
  gas.VM = 10.0;
  gas.VL = 0.0;
  gas.HD = 0.5;
  const WallFriction g = wall_friction_face(gas);
  EXPECT_NEAR(g.FWALL, 0.0033128, 1e-7);
  EXPECT_EQ(g.FWANN, g.FWALL);
  EXPECT_NEAR(g.FWANN * 50.0 * 100.0 / 0.5, 33.13, 0.005);
}

TEST(WallFriction, VoidThresholdsOfTheMultiplier) {
  struct Case {
    double alpha, FWALL, FWANN;
    const char* source;
  };
  // Hand values (Python, step by step) for the face of two_phase_face.
  const Case cases[] = {
      {0.0, 0.008998943476, 0, "liquid alone: 2 F(Re_L)"},
      {0.0009999, 0.00887040437, 0, "x = 0 below a void of 0.001"},
      {0.001, 0.008868650162, 0, "x from the densities at 0.001"},
      {0.005, 0.008331549818, 0, "half way to the two-phase factor"},
      {0.0099999, 0.007625913063, 0, "blend towards the liquid factor ends..."},
      {0.01, 0.007625898585, 0, "...continuously at 0.01"},
      {0.5, 0.007615196031, 0, "separated-flow multiplier"},
      {0.8999999, 0.01164967772, 0, "the multiplier..."},
      {0.9, 0.01164967826, 0, "...continuous at 0.9; the gas share needs alpha > 0.9"},
      {0.95, 0.01735210559, 0.008676052793, "annular blend"},
      {0.9899999, 0.03210983579, 0.03121074305, "top of the annular blend"},
      {0.99, 0.00556074145, 0.005405040689, "multiplier 1 from 0.99 (a step, as designed)"},
      {1.0, 0.005552485894, 0.005552485894, "gas alone"},
  };
  for (const Case& c : cases) {
    const WallFriction r = wall_friction_face(two_phase_face(c.alpha));
    EXPECT_NEAR(r.FWALL, c.FWALL, 1e-9 * c.FWALL) << c.source << ", alpha = " << c.alpha;
    EXPECT_NEAR(r.FWANN, c.FWANN, 1e-9 * c.FWANN) << c.source << ", alpha = " << c.alpha;
  }
}

TEST(WallFriction, VolumeWeightedSidesAndEndStateViscosities) {
  // A side twice the volume counts twice: the face equals one with the weighted values.
  WallFace f = two_phase_face(0.5);
  f.R = cell(0.2);
  f.R.VOL = 0.02;
  WallFace avg = two_phase_face(0.3);
  avg.L.ROM = avg.R.ROM = (0.5 * 50 + 0.5 * 800 + 2.0 * (0.2 * 50 + 0.8 * 800)) / 3.0;
  EXPECT_NEAR(wall_friction_face(f).FWALL, wall_friction_face(avg).FWALL, 1e-12);

  // An end state without liquid viscosity takes all its viscosities from the cell beside it.
  WallFace end = two_phase_face(0.5);
  end.L.end = true;
  end.L.VISL = 0.0;
  end.L.VISV = 7.0;  // ignored with the rest of the side's viscosities
  EXPECT_EQ(wall_friction_face(end).FWALL, wall_friction_face(two_phase_face(0.5)).FWALL);
  // A cell (not an end) with zero viscosity keeps it, floored at 1e-9.
  WallFace floor = two_phase_face(0.0);
  floor.L.VISL = floor.R.VISL = 0.0;
  EXPECT_NEAR(wall_friction_face(floor).FWALL, 2.0 * fanning_turbulent(1e-1 * 800.0 * 1.0 / 1e-9, 0.0), 1e-15)
      << "Re 8e13 on the floor";
  // Three-phase: a zero water viscosity at an end also borrows every viscosity.
  WallFace f3 = two_phase_face(0.5);
  f3.phase3 = true;
  f3.OW_VISC_OPT = 1;
  for (WallSide* s : {&f3.L, &f3.R}) s->OILALP = 0.25, s->ROWAT = 1000.0, s->VISWAT = 1e-3;
  f3.VW = 1.0;
  WallFace e3 = f3;
  e3.R.end = true;
  e3.R.VISWAT = 0.0;
  e3.R.VISL = 3.0;
  EXPECT_EQ(wall_friction_face(e3).FWALL, wall_friction_face(f3).FWALL);
}

TEST(WallFriction, ThreePhaseLiquidMixture) {
  // No gas; oil 0.5 (800 kg/m3, 5e-3 Pa s) and water 0.5 (1000 kg/m3, 1e-3 Pa s) at 1 m/s:
  // water share 0.5, liquid 900 kg/m3 at 1 m/s.
  WallFace f = two_phase_face(0.0);
  f.phase3 = true;
  f.family = WallFamily::PIPE3;
  f.VM = f.VL = f.VW = 1.0;
  f.INVERSION_CUT = 0.5;
  for (WallSide* s : {&f.L, &f.R}) {
    s->OILALP = 0.5;
    s->ROWAT = 1000.0;
    s->VISWAT = 1e-3;
    s->VISL = 5e-3;
    s->ROM = 900.0;
  }
  f.OW_VISC_OPT = 1;  // mean viscosity 3e-3: Re = 0.1 900 / 3e-3 = 3e4
  EXPECT_NEAR(wall_friction_face(f).FWALL, 2.0 * FANNING_FRICTION(3e4, 0.0), 1e-15);
  f.OW_VISC_OPT = 0;  // dispersion viscosity in the middle of the band: 0.5 (5e-3 + 1e-3) / 0.5^2.5
  EXPECT_NEAR(wall_friction_face(f).FWALL, 2.0 * FANNING_FRICTION(0.1 * 900.0 / (3e-3 / std::pow(0.5, 2.5)), 0.0),
              1e-15);
  EXPECT_FALSE(wall_friction_face(f).clears_FWWAT);
  // Above a void of 0.9 the water word is cleared (two-field faces never touch it).
  WallFace wet = f;
  for (WallSide* s : {&wet.L, &wet.R}) s->ALP = 0.95, s->OILALP = 0.03;
  EXPECT_TRUE(wall_friction_face(wet).clears_FWWAT);
  WallFace dry = two_phase_face(0.95);
  EXPECT_FALSE(wall_friction_face(dry).clears_FWWAT);
}

// A face between a 0.02 m2 cell (left) and a 0.01 m2 cell (right), 1 m each, D_h 0.1:
// G = 0.1 / 2 = 0.05; without wall friction (|NFF| >= 100) fw is the loss alone.
WallFace step_face(int32_t nff, WallFamily family, double FA, double VM) {
  WallFace f = two_phase_face(0.5);
  f.NFF = nff;
  f.family = family;
  f.FA = FA;
  f.VM = VM;
  f.L.VOL = 0.02;
  return f;
}

TEST(WallFriction, StandardFormLoss) {
  struct Case {
    double FA, VM, A_right, K;
    const char* source;
  };
  const Case cases[] = {
      {0.02, 2.0, 0.01, 0.0, "contraction, FA = A_up: K = 0.8 - 1.3 + 0.5 = 0"},
      {0.01, 2.0, 0.01, 0.05, "contraction, FA = A_up/2: K = 0.05"},
      {0.015, 2.0, 0.01, -0.025, "contraction, FA = 0.75 A_up: K = -0.025 (raises fw)"},
      {0.01, -2.0, 0.01, -1.0, "expansion into the wide cell: no loss (K unused)"},
      {0.02, 2.0, 0.02, 0.0, "equal areas, FA equal to them: (1 - 1)^2"},
      {0.015, 2.0, 0.02, 0.0625, "equal areas, FA 0.75 A: (1 - 0.75)^2"},
      {0.015, 2.0, 0.019, (1.0 - 0.015 / 0.019) * (1.0 - 0.015 / 0.019), "nearly equal areas: (1 - 0.015/0.019)^2"},
      // A face wider than the side it is measured against is no narrowing: the flow widens
      // into it (the convection balances that), and the loss is that of a face as wide as
      // the side, 0. Carried past 1, the ratio gave K = 0.35 and 0.25 here, lowering the
      // wall friction below zero on a face with little of it.
      {0.03, 2.0, 0.01, 0.0, "contraction, face wider than the side it is fed from: K = 0"},
      {0.03, 2.0, 0.02, 0.0, "equal areas, face 1.5 times as wide: K = 0"},
  };
  for (const Case& c : cases) {
    WallFace f = step_face(-100, WallFamily::PIPE3, c.FA, c.VM);
    f.R.VOL = c.A_right;
    const double expected = c.K == -1.0 ? 0.0 : -c.K * 0.05;
    EXPECT_NEAR(wall_friction_face(f).FWALL, expected, 1e-15) << c.source;
    EXPECT_EQ(wall_friction_face(f).FWANN, 0.0) << c.source;
    // A negative option below 100 adds the same loss to the wall friction.
    WallFace g = f, plain = f;
    g.NFF = -1;
    plain.NFF = 1;
    EXPECT_NEAR(wall_friction_face(g).FWALL, wall_friction_face(plain).FWALL + expected, 1e-12) << c.source;
  }
  // A positive option of 100 or more: nothing at all.
  EXPECT_EQ(wall_friction_face(step_face(100, WallFamily::PIPE3, 0.01, 2.0)).FWALL, 0.0);
}

TEST(WallFriction, SpecifiedLossOfTwoFieldPipes) {
  // Equal areas and FA equal to them: exactly FRIC G.
  WallFace f = step_face(-100, WallFamily::PIPE2, 0.01, 2.0);
  f.L.VOL = 0.01;
  f.FRIC = 0.8;
  EXPECT_NEAR(wall_friction_face(f).FWALL, 0.8 * 0.05, 1e-15);
  f.VM = -2.0;
  EXPECT_NEAR(wall_friction_face(f).FWALL, 0.8 * 0.05, 1e-15) << "independent of the direction";
  // Equal areas with a face wider than both (a swage's bore between cells of the pipe's):
  // no narrowing, exactly FRIC G as well. Taken as a narrowing of ratio 2.25 the area loss
  // was 2 (1 - 2.25)^2 = 3.1, and the wall word fell far below zero.
  WallFace wide = f;
  wide.FA = 0.0225;
  EXPECT_NEAR(wall_friction_face(wide).FWALL, 0.8 * 0.05, 1e-15);
  // Different areas: (FRIC - (1 - 0.5)^2) G.
  WallFace s = step_face(-100, WallFamily::PIPE2, 0.01, 2.0);
  s.FRIC = 0.8;
  EXPECT_NEAR(wall_friction_face(s).FWALL, (0.8 - 0.25) * 0.05, 1e-15);
  // -90 to -99 keep wall friction and add the specified loss; -91 on a smooth wall,
  // -92 and below on the neighbouring face's roughness.
  WallFace smooth = s, rough = s;
  smooth.NFF = 1;
  rough.NFF = 2;
  rough.FRIC = 1e-3;
  WallFace m91 = s, m92 = s;
  m91.NFF = -91;
  m92.NFF = -92;
  m92.FRIC_NEIGHBOUR = 1e-3;
  EXPECT_NEAR(wall_friction_face(m91).FWALL, wall_friction_face(smooth).FWALL + 0.55 * 0.05, 1e-15);
  EXPECT_NEAR(wall_friction_face(m92).FWALL, wall_friction_face(rough).FWALL + 0.55 * 0.05, 1e-15);
  // The three-phase routine knows no specified loss: -100 there is the standard loss.
  WallFace p3 = s;
  p3.family = WallFamily::PIPE3;
  EXPECT_NEAR(wall_friction_face(p3).FWALL, -0.05 * 0.05, 1e-15);
}

TEST(WallFriction, BranchFacesAndOptionsWithoutWallFriction) {
  // TEE/SEPAR faces: no form loss; -100 gives 0.
  WallFace b = step_face(-1, WallFamily::BRANCH, 0.01, 2.0);
  WallFace plain = b;
  plain.NFF = 1;
  EXPECT_EQ(wall_friction_face(b).FWALL, wall_friction_face(plain).FWALL);
  b.NFF = -100;
  EXPECT_EQ(wall_friction_face(b).FWALL, 0.0);
  EXPECT_EQ(wall_friction_face(b).FWANN, 0.0);
  // A form-loss-only face takes its gas share by its own face void (here 0.95).
  WallFace g = step_face(-100, WallFamily::PIPE3, 0.01, 2.0);
  g.L.ALP = g.R.ALP = 0.95;
  const WallFriction r = wall_friction_face(g);
  EXPECT_NEAR(r.FWALL, -0.05 * 0.05, 1e-15);
  EXPECT_NEAR(r.FWANN, r.FWALL * (21.0 - 19.0) * 0.25, 1e-15);
  // Option 0: both words 0 and the water word left alone.
  WallFace z = two_phase_face(0.95);
  z.NFF = 0;
  z.phase3 = true;
  const WallFriction r0 = wall_friction_face(z);
  EXPECT_EQ(r0.FWALL, 0.0);
  EXPECT_EQ(r0.FWANN, 0.0);
  EXPECT_FALSE(r0.clears_FWWAT);
}

TEST(WallFriction, ConstantFactorAndClosedEndRules) {
  // Two-field: FWALL gains FRIC; FWANN only from a face void of 0.9 and for FRIC <= 1e20.
  ConstantFactor c = constant_factor_friction(0.0, 0.0, 7.0, 0.005, 0.5, false);
  EXPECT_EQ(c.FWALL, 0.005);
  EXPECT_EQ(c.FWANN, 0.0);
  EXPECT_EQ(c.FWWAT, 7.0);
  c = constant_factor_friction(0.0, 0.0, 7.0, 0.005, 0.95, false);
  EXPECT_NEAR(c.FWANN, (21.0 - 19.0) * 0.005 * 0.25, 1e-15);
  c = constant_factor_friction(0.0, 0.0, 7.0, 0.005, 0.9, false);
  EXPECT_EQ(c.FWANN, 0.0) << "10 abar - 9 = 0 at 0.9";
  c = constant_factor_friction(0.0, 0.3, 7.0, 2e20, 0.95, false);
  EXPECT_EQ(c.FWANN, 0.3);
  EXPECT_EQ(c.FWALL, 2e20);
  // Three-phase: all three words 0.01 whatever FRIC holds.
  c = constant_factor_friction(0.0, 0.0, 7.0, 0.005, 0.95, true);
  EXPECT_EQ(c.FWALL, 0.01);
  EXPECT_EQ(c.FWANN, 0.01);
  EXPECT_EQ(c.FWWAT, 0.01);

  // Closed ends: only the exact marker in row 35.
  EXPECT_EQ(closed_end_fwann(0.004, 1e25), 1e25);
  EXPECT_EQ(closed_end_fwann(0.004, std::nextafter(1e25, 0.0)), 0.004);
  EXPECT_EQ(closed_end_fwann(0.004, 0.0), 0.004);
  EXPECT_GE(BLOCK_MARK, BLOCKED_FRICTION) << "the separator's marker closes the face";
}

}  // namespace
}  // namespace vtd::prep::closure
