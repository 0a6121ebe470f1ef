// Two-field interfacial closure and flow regime of one face.
#include "prep/closure/interfacial2.h"

#include <gtest/gtest.h>

#include <cmath>

#include "prep/closure/friction.h"
#include "prep/closure/stratified.h"

namespace vtd::prep::closure {
namespace {

// A horizontal 0.1 m pipe, half full: liquid 800 kg/m3 at 0.5 m/s, gas 20 kg/m3, flow
// area pi/4 D^2, cells of 1 m, smooth wall. Level 0.0499998 m, chord 0.1 m, critical gas
// velocity Uc = (1 - h/D) sqrt(g 0.5 FA 780 / (Si 20)) = 1.93773 m/s (hand).
constexpr double UC = 1.937734741051908;

TwoFieldFace flat_face(double abar, double vg) {
  TwoFieldFace f;
  f.ABAR = f.ALPL = f.ALPR = f.ALPGD = abar;
  f.RHOG = 20.0;
  f.RHOL = 800.0;
  f.SIGD = 0.02;
  f.MULD = 1e-3;
  f.MUGD = 1.5e-5;
  f.DL = f.DR = f.HD = 0.1;
  f.DXL = f.DXR = 1.0;
  f.R = 1.0;
  f.VL1 = f.VL2 = 0.5;
  f.VV1 = f.VV2 = vg;
  f.FA = QUARTER_PI_ENGINE * 0.01;
  f.FWALL = 0.01;
  f.FWANN = 0.0;
  f.NFF = 1;
  f.DELT = 0.1;
  return f;
}

TEST(TwoFieldClosure, StratifiedWeightAroundTheCriticalVelocity) {
  struct Case {
    double vg, ws;
    bool stratified;
  };
  const Case cases[] = {{0.5 * UC, 1.0, true}, {UC, 1.0, true}, {1.5 * UC, 0.5, true},
                        {2.0 * UC * 0.999999, 0.0, true}, {2.0 * UC, 0.0, false}, {3.0 * UC, 0.0, false}};
  for (const Case& c : cases) {
    TwoFieldFace f = flat_face(0.5, c.vg);
    f.ALPL = 0.45;  // a small level difference gives a level term
    f.ALPR = 0.55;
    f.NSTREAM = 1;
    const TwoFieldClosure r = two_field_interfacial_closure(f);
    EXPECT_NEAR(r.FMOUT(1), c.ws, 1e-9) << c.vg / UC;
    EXPECT_EQ(r.REGFLG(2) == FLAG_SET, c.stratified) << c.vg / UC;
    if (!c.stratified) {
      EXPECT_EQ(r.FMOUT(3), 0.0) << "level term cleared, " << c.vg / UC;
    } else if (c.ws == 0.0) {
      EXPECT_NEAR(r.FMOUT(3), 0.0, 1e-9) << c.vg / UC;
    } else {
      EXPECT_LT(r.FMOUT(3), 0.0) << c.vg / UC;
    }
    EXPECT_NEAR(r.HLEV, 0.0499998, 1e-10);
    EXPECT_NEAR(r.SCHORD, 0.1, 1e-9);
    EXPECT_TRUE(r.HLEV_written && r.SCHORD_written);
    EXPECT_EQ(r.REGFLG(6), 0) << "flat";
  }
  // Without the handler path the level and chord are not written.
  const TwoFieldClosure t = two_field_interfacial_closure(flat_face(0.5, UC));
  EXPECT_FALSE(t.HLEV_written || t.SCHORD_written);
}

TEST(TwoFieldClosure, FullyStratifiedFaceUsesTheLayerCoefficient) {
  // ws = 1: no bubble or annular closure; dispersed cs/alpha', separated cs/(1 - alpha'),
  // then the annular weight of a = 0.5, wa = 0.5.
  TwoFieldFace f = flat_face(0.5, 1.0);
  const TwoFieldClosure r = two_field_interfacial_closure(f);
  LevelGradientState s;
  s.ABAR = s.AL = s.AR = s.AP = 0.5;
  s.VL1 = 0.5;
  s.VV1 = 1.0;
  s.DL = s.DR = 0.1;
  s.DXL = s.DXR = 1.0;
  s.COST = 1.0;
  s.R = 1.0;
  s.RHOL = 800.0;
  s.RHOG = 20.0;
  s.UC = UC;
  s.MUL = 1e-3;
  s.MUG = 1.5e-5;
  s.NFFK = 1;
  s.FAK = f.FA;
  s.DELT = 0.1;
  const LevelGradient g = LEVEL_GRADIENT2(s);
  ASSERT_EQ(g.WS, 1.0);
  EXPECT_DOUBLE_EQ(r.CIFN(2), g.CS / 0.5 * 0.5);
  EXPECT_DOUBLE_EQ(r.CIFN(1), g.CS / 0.5 * 0.5);
  EXPECT_EQ(r.FMOUT(2), 0.5);
  EXPECT_EQ(r.REGFLG(3), 0) << "bubble closure skipped";
  EXPECT_EQ(r.REGFLG(4), 0) << "annular closure skipped";
  // A friction option takes the stratified wall factors; option 0 keeps the words.
  EXPECT_DOUBLE_EQ(r.FWALL, g.FWL);
  EXPECT_DOUBLE_EQ(r.FWANN, g.FWG);
  f.NFF = 0;
  const TwoFieldClosure z = two_field_interfacial_closure(f);
  EXPECT_EQ(z.FWALL, 0.01);
  EXPECT_EQ(z.FWANN, 0.0);
}

TEST(TwoFieldClosure, NotStratifiedOutsideThePipeOrInCooldown) {
  // Level outside (0.001 D, 0.999 D): void 0.9995 puts it at 0.0005 D.
  TwoFieldFace high = flat_face(0.9995, 0.1);
  EXPECT_EQ(two_field_interfacial_closure(high).REGFLG(2), 0);
  EXPECT_EQ(two_field_interfacial_closure(high).FMOUT(1), 0.0);
  TwoFieldFace low = flat_face(0.0005, 0.1);
  EXPECT_EQ(two_field_interfacial_closure(low).REGFLG(2), 0);
  TwoFieldFace cool = flat_face(0.5, 0.1);
  cool.SIM_MODE = 2;
  EXPECT_EQ(two_field_interfacial_closure(cool).REGFLG(2), 0);
  EXPECT_EQ(two_field_interfacial_closure(cool).FMOUT(1), 0.0);
  TwoFieldFace still = flat_face(0.5, 0.1);
  still.VL1 = 0.0;
  EXPECT_EQ(two_field_interfacial_closure(still).REGFLG(2), 0) << "no liquid flow, no layer model";
}

TEST(TwoFieldClosure, ThinFilmOnAFlatFace) {
  TwoFieldFace f = flat_face(0.99, 15.0);
  const TwoFieldClosure r = two_field_interfacial_closure(f);
  EXPECT_EQ(r.REGFLG(7), FLAG_SET);
  EXPECT_EQ(r.REGFLG(2), 0);
  EXPECT_GT(r.FMOUT(1), 0.0);
}

TEST(TwoFieldClosure, SteepVoidMap) {
  struct Case {
    double a;
    bool f3, f4, f5;
    double w;
    bool dispersed, separated;
  };
  const Case cases[] = {
      {0.1, false, false, true, 0.0, true, false},
      {0.3, true, false, false, 0.0, true, false},
      {0.5, true, false, false, 0.0, true, false},
      {0.6, true, true, false, (4 * 0.6 - 2) * (4 * 0.6 - 2) * (7 - 8 * 0.6), true, true},
      {0.75, false, true, false, 1.0, false, true},
      {0.9, false, true, false, 1.0, false, true},
  };
  for (const Case& c : cases) {
    TwoFieldFace f = flat_face(c.a, 3.0);
    f.GRAV = 0.5;
    const TwoFieldClosure r = two_field_interfacial_closure(f);
    EXPECT_EQ(r.REGFLG(6), FLAG_SET) << c.a;
    EXPECT_EQ(r.REGFLG(3) == FLAG_SET, c.f3) << c.a;
    EXPECT_EQ(r.REGFLG(4) == FLAG_SET, c.f4) << c.a;
    EXPECT_EQ(r.REGFLG(5) == FLAG_SET, c.f5) << c.a;
    EXPECT_EQ(r.REGFLG(2), 0) << c.a;
    EXPECT_NEAR(r.FMOUT(2), c.w, 1e-15) << c.a;
    EXPECT_EQ(r.FMOUT(1), 0.0);
    EXPECT_EQ(r.FMOUT(3), 0.0);
    EXPECT_EQ(r.CIFN(2) > 0.0, c.dispersed) << c.a;
    EXPECT_EQ(r.CIFN(1) > 0.0, c.separated) << c.a;
  }
  // Bubbles at low void: 0.1 m pipe, us0 = 2.5 m/s, x = 0.2, wd = 3.72e-4, stable size
  // 7.5 0.02/(800 6.25) = 3e-5 m -> d = 1e-4 (floor) ... (hand): Re = 800 2.5 1e-4/1e-3 =
  // 200, Cd = 13.5/200 (1 + 0.15 200^0.687), cb = Cd 800 / d; weight 0.
  TwoFieldFace b = flat_face(0.1, 3.0);
  b.GRAV = 0.5;
  const double wd = 1.0 - std::exp(-0.0465 * 0.008);
  const double d = std::fmax(3e-5 * (1.0 - wd) + wd * 0.1, 1e-4);
  const double cb = sphere_drag_coefficient(800.0 * 2.5 * d / 1e-3) * 800.0 / d;
  EXPECT_NEAR(two_field_interfacial_closure(b).CIFN(2), cb, 1e-9 * cb);
}

TEST(TwoFieldClosure, MultiplierOnSteepAndFlatFaces) {
  // Steep annular face: a negative FIFG scales the separated coefficient by |FIFG|.
  TwoFieldFace s = flat_face(0.9, 10.0);
  s.GRAV = -0.9;
  const double base = two_field_interfacial_closure(s).CIFN(1);
  s.FIFG = -1.0;
  EXPECT_EQ(two_field_interfacial_closure(s).CIFN(1), base);
  s.FIFG = -2.0;
  EXPECT_DOUBLE_EQ(two_field_interfacial_closure(s).CIFN(1), 2.0 * base);
  s.FIFG = 1.0;
  EXPECT_EQ(two_field_interfacial_closure(s).CIFN(1), base) << "positive values do not scale it";
  // Flat stratified face: FIFG 1 makes the layer's factor the gas wall factor.
  TwoFieldFace f = flat_face(0.5, 1.5);
  const double law = two_field_interfacial_closure(f).CIFN(1);
  f.FIFG = 1.0;
  const double wall = two_field_interfacial_closure(f).CIFN(1);
  f.FIFG = -1.0;
  EXPECT_EQ(two_field_interfacial_closure(f).CIFN(1), law);
  EXPECT_LT(wall, law);
}

TEST(TwoFieldClosure, RelaxationLimits) {
  TwoFieldFace f = flat_face(0.9, 10.0);
  f.GRAV = 0.5;
  const TwoFieldClosure fresh = two_field_interfacial_closure(f);
  const double qsep = fresh.CIFN(1);
  ASSERT_GT(qsep, 0.0);
  EXPECT_EQ(fresh.CIFN(2), 0.0);
  // Small previous values inside the band: 0.7 new + 0.30000000000000004 old.
  EXPECT_EQ(RELAX_OLD, 0.30000000000000004);
  f.CIFN1 = 0.8 * qsep;
  EXPECT_EQ(two_field_interfacial_closure(f).CIFN(1), 0.7 * qsep + 0.30000000000000004 * (0.8 * qsep));
  // Falls by at most 60 %.
  f.CIFN1 = 100.0 * qsep;
  EXPECT_EQ(two_field_interfacial_closure(f).CIFN(1), 0.4 * 100.0 * qsep);
  // Rises to at most twice the larger previous value.
  f.CIFN1 = 0.01 * qsep;
  f.CIFN2 = 0.02 * qsep;
  EXPECT_EQ(two_field_interfacial_closure(f).CIFN(1), 2.0 * 0.02 * qsep);
  // The dispersed coefficient may also rise to a neighbour's value.
  TwoFieldFace b = flat_face(0.1, 3.0);
  b.GRAV = 0.5;
  const double qdis = two_field_interfacial_closure(b).CIFN(2);
  b.CIFN2 = 0.01 * qdis;
  EXPECT_EQ(two_field_interfacial_closure(b).CIFN(2), 2.0 * 0.01 * qdis);
  b.CIFN2L = 0.5 * qdis;
  EXPECT_EQ(two_field_interfacial_closure(b).CIFN(2), 0.5 * qdis);
  b.CIFN2R = 2.0 * qdis;
  EXPECT_EQ(two_field_interfacial_closure(b).CIFN(2), 0.7 * qdis + RELAX_OLD * 0.01 * qdis);
}

TEST(TwoFieldClosure, BlockedFaceAndSeparationVoid) {
  TwoFieldFace f = flat_face(0.5, 1.0);
  f.CIFN1 = f.CIFN2 = 3.0;
  f.FWANN = 1.1e20;
  TwoFieldClosure r = two_field_interfacial_closure(f);
  EXPECT_EQ(r.CIFN(1), 0.0);
  EXPECT_EQ(r.CIFN(2), 0.0);
  EXPECT_FALSE(r.regime_written);
  EXPECT_EQ(r.FWANN, 1.1e20);
  f.FWANN = 0.0;
  f.FWALL = 1e20;
  EXPECT_FALSE(two_field_interfacial_closure(f).regime_written);

  // Rising face with more gas on the left: the left void decides (slug, not bubbles).
  TwoFieldFace up = flat_face(0.5, 3.0);
  up.GRAV = 0.5;
  up.ALPL = 0.8;
  up.ALPR = 0.3;
  EXPECT_EQ(two_field_interfacial_closure(up).FMOUT(2), 1.0);
  up.GRAV = -0.5;  // falling: the smaller void, 0.3, bubbles only
  EXPECT_EQ(two_field_interfacial_closure(up).FMOUT(2), 0.0);
  up.break_end = true;  // the end towards a BREAK: the face average 0.5
  EXPECT_EQ(two_field_interfacial_closure(up).REGFLG(3), FLAG_SET);
  EXPECT_EQ(two_field_interfacial_closure(up).REGFLG(4), 0);
}

// A separator's outlet is closed to one phase; the vessel is the face's left side. The phase
// it passes has a drag only where it is pushed in from the line (its donor the line, the
// line's pressure above the vessel's), on the share of the line the closed phase fills:
// gas coming back through a gas line standing full of liquid has nothing else to hold it.
TEST(TwoFieldClosure, AClosedOutletDragsWhatComesInThroughTheLineOnly) {
  struct Case {
    const char* what;
    bool gas_outlet;
    double wg, wl, dP, line_void, share;
  };
  const Case cases[] = {
      {"gas back through a line full of liquid", true, 0.0, 1.0, 2e5, 0.0, 1.0},
      {"gas back through a line a quarter gas", true, 0.0, 1.0, 2e5, 0.25, 0.75},
      {"gas back from a line of gas alone", true, 0.0, 1.0, 2e5, 1.0, 0.0},
      {"gas drawn from the vessel", true, 1.0, 0.0, -2e5, 0.0, 0.0},
      {"gas still coming in, the line's pressure now below", true, 0.0, 1.0, -2e5, 0.0, 0.0},
      {"liquid back through a line of gas", false, 1.0, 0.0, 2e5, 1.0, 1.0},
      {"liquid back from a line of liquid alone", false, 1.0, 0.0, 2e5, 0.0, 0.0},
      {"liquid drawn from the vessel", false, 0.0, 1.0, -2e5, 1.0, 0.0},
  };
  const TwoFieldClosure open = two_field_interfacial_closure(flat_face(0.5, 3.0));
  ASSERT_GT(open.CIFN(1) + open.CIFN(2), 0.0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TwoFieldFace f = flat_face(0.5, 3.0);
    f.NSTREAM = 1;  // a level the closure would write on an open face
    (c.gas_outlet ? f.FWALL : f.FWANN) = BLOCK_MARK;
    const double share = outlet_standing_share(f.FWALL, f.FWANN, c.wg, c.wl, c.dP, c.line_void);
    EXPECT_EQ(share, c.share);
    f.standing_share = share;
    const TwoFieldClosure r = two_field_interfacial_closure(f);
    EXPECT_DOUBLE_EQ(r.CIFN(1), c.share * open.CIFN(1));
    EXPECT_DOUBLE_EQ(r.CIFN(2), c.share * open.CIFN(2));
    // The face stays closed: its marks, regime and level are not the closure's to set.
    EXPECT_EQ(c.gas_outlet ? r.FWALL : r.FWANN, BLOCK_MARK);
    EXPECT_FALSE(r.regime_written);
    EXPECT_FALSE(r.HLEV_written);
  }
  // An open face has no line standing beyond it.
  EXPECT_EQ(outlet_standing_share(0.01, 0.0, 0.0, 0.0, 2e5, 0.0), 0.0);
}

TEST(TwoFieldClosure, CoefficientsContinuousAcrossTheVoidSwitches) {
  // Steep map: bubble speed blend starts at 0.5 and ends at 0.55, slug weight runs from
  // 0.5 to 0.75; flat faces: annular weight from 0.4 to 0.6 (fast gas, not stratified).
  struct Case {
    double grav, a;
  };
  for (const Case& c : {Case{0.5, 0.5}, Case{0.5, 0.55}, Case{0.5, 0.75}, Case{0.0, 0.4}, Case{0.0, 0.6}}) {
    const auto coefficients = [&](double a) {
      TwoFieldFace f = flat_face(a, 12.0);
      f.GRAV = c.grav;
      return two_field_interfacial_closure(f).CIFN;
    };
    const auto below = coefficients(c.a - 1e-9), at = coefficients(c.a), above = coefficients(c.a + 1e-9);
    for (int32_t k : {1, 2}) {
      const double scale = std::fmax(1.0, std::fabs(at(k)));
      EXPECT_NEAR(below(k), at(k), 1e-5 * scale) << "grav " << c.grav << ", a " << c.a << ", CIFN(" << k << ")";
      EXPECT_NEAR(above(k), at(k), 1e-5 * scale) << "grav " << c.grav << ", a " << c.a << ", CIFN(" << k << ")";
    }
  }
  // Inside the bubble-speed blend (a = 0.52) the dispersed value lies between its ends.
  TwoFieldFace f = flat_face(0.52, 12.0);
  f.GRAV = 0.5;
  const TwoFieldClosure r = two_field_interfacial_closure(f);
  EXPECT_EQ(r.REGFLG(3), FLAG_SET);
  EXPECT_EQ(r.REGFLG(4), FLAG_SET);
  EXPECT_GT(r.CIFN(2), 0.0);
}

TEST(TwoFieldClosure, FilmCoefficientContinuousUnderAStagnantGas) {
  // A vertical leg closed to gas at its top: a film of 2 % of the bore falls at 1.2 m/s
  // through gas that only shifts back and forth. The film's coefficient may not hang on
  // the sign or the smallness of that gas velocity: a jump there turns each reversal of
  // the trapped gas into a jump of the film's speed.
  const auto coefficient = [](double vg) {
    TwoFieldFace f = flat_face(0.98, vg);
    f.GRAV = -1.0;
    f.HD = f.DL = f.DR = 0.15;
    f.FA = QUARTER_PI_ENGINE * 0.0225;
    f.RHOG = 40.0;
    f.RHOL = 600.0;
    f.MUGD = 1.2e-5;
    f.VL1 = f.VL2 = 1.2;
    return two_field_interfacial_closure(f).CIFN(1);
  };
  const double at_rest = coefficient(0.0);
  ASSERT_GT(at_rest, 0.0);
  for (double vg : {-1e-2, -1e-3, -1e-4, -1e-9, 1e-9, 1e-4, 1e-3, 1e-2})
    EXPECT_NEAR(coefficient(vg), at_rest, 0.02 * at_rest) << "gas at " << vg << " m/s";
}

TEST(TwoFieldClosure, PipeDiameterIgnoresTheSideNextToASteepNeighbour) {
  struct Case {
    double gl, gr, D;
  };
  for (const Case& c : {Case{0.0, 0.0, 0.2}, Case{0.6, 0.0, 0.2}, Case{0.0, 0.6, 0.1}, Case{-0.6, 0.6, 0.1}}) {
    TwoFieldFace f = flat_face(0.3, 12.0);
    f.DL = 0.1;
    f.DR = 0.2;
    f.GRAVL = c.gl;
    f.GRAVR = c.gr;
    f.NSTREAM = 1;
    EXPECT_DOUBLE_EQ(two_field_interfacial_closure(f).HLEV, STRAT_LEVEL_HEIGHT(0.3, c.D)) << c.gl << " " << c.gr;
  }
}

}  // namespace
}  // namespace vtd::prep::closure
