// Stratified level gradient and interfacial friction.
#include "prep/closure/stratified.h"

#include <gtest/gtest.h>

#include <cmath>

#include "prep/closure/friction.h"

namespace vtd::prep::closure {
namespace {

// A flat, half-full 0.1 m pipe: liquid 800 kg/m3 at 0.5 m/s under gas 20 kg/m3 at 2 m/s,
// cells of 1 m, critical velocity 5 m/s (full stratified weight), smooth wall.
LevelGradientState half_full() {
  LevelGradientState s;
  s.ABAR = s.AL = s.AR = s.AP = 0.5;
  s.VL1 = 0.5;
  s.VV1 = 2.0;
  s.DL = s.DR = 0.1;
  s.DXL = s.DXR = 1.0;
  s.COST = 1.0;
  s.R = 1.0;
  s.RHOL = 800.0;
  s.RHOG = 20.0;
  s.UC = 5.0;
  s.MUL = 1e-3;
  s.MUG = 1.5e-5;
  s.NFFK = 1;
  s.FAK = 0.785398e-2;
  s.DELT = 0.1;
  return s;
}

TEST(LevelGradient2, StratifiedLayerOfAHalfFullPipe) {
  // Hand (Python, step by step): segment angle 1.5708, gas hydraulic diameter 0.0611015 m,
  // fg = 0.00383701, fl = 0.00605791, FWG = 0.00767404, FWL = 0.0121158; the wavy-surface
  // law gives fi = 0.0740582 at y = 0.526813, capped at 6 fg; CS = 0.5 Si 20 6fg / FA = 2.93126.
  const LevelGradient r = LEVEL_GRADIENT2(half_full());
  EXPECT_EQ(r.REGFLG2, FLAG_SET);
  EXPECT_EQ(r.REGFLG7, 0);
  EXPECT_NEAR(r.FWG, 0.00767404, 1e-8);
  EXPECT_NEAR(r.FWL, 0.0121158, 1e-7);
  EXPECT_NEAR(r.CS, 2.93126, 1e-5);
  EXPECT_EQ(r.WS, 1.0);
  EXPECT_EQ(r.LEV, 0.0) << "equal levels";
}

TEST(LevelGradient2, InterfacialMultiplier) {
  // FIFG >= 1: fi = FIFG fg; below 1 (negative too) the law's own value within [fg, 6 fg].
  LevelGradientState s = half_full();
  s.FIFG = 1.0;
  EXPECT_NEAR(LEVEL_GRADIENT2(s).CS, 2.93126 / 6.0, 1e-5);
  s.FIFG = 2.0;
  EXPECT_NEAR(LEVEL_GRADIENT2(s).CS, 2.0 * 2.93126 / 6.0, 1e-5);
  s.FIFG = -3.0;
  EXPECT_NEAR(LEVEL_GRADIENT2(s).CS, 2.93126, 1e-5);
  // Slower gas (y = 2.107, on the log law: fi = 0.00602554, hand) lies inside [fg, 6 fg].
  s.FIFG = 0.0;
  s.VV1 = 0.5;
  const double law = LEVEL_GRADIENT2(s).CS;
  s.FIFG = 1.0;
  const double wall = LEVEL_GRADIENT2(s).CS;
  EXPECT_GT(law, wall);
  EXPECT_LT(law, 6.0 * wall);
}

TEST(LevelGradient2, LevelTermOnlyOnFlatGroundCappedAndWeighted) {
  // Left void 0.4, right 0.6: levels differ by dh = -0.0202144 m (hand), LEV = g dh DELT R.
  LevelGradientState s = half_full();
  s.AL = 0.4;
  s.AR = 0.6;
  EXPECT_NEAR(LEVEL_GRADIENT2(s).LEV, -0.0198236, 1e-7);
  // Capped at 0.5/(R DELT) with its sign.
  LevelGradientState big = s;
  big.DELT = 10.0;
  EXPECT_DOUBLE_EQ(LEVEL_GRADIENT2(big).LEV, -0.05);
  // None in cooldown, and none where the face or a neighbour has |sin| above 0.01.
  for (int k = 0; k < 4; ++k) {
    LevelGradientState t = s;
    if (k == 0) t.SIM_MODE = 2;
    if (k == 1) t.AG0 = 0.0101;
    if (k == 2) t.AGL = 0.0101;
    if (k == 3) t.AGR = 0.0101;
    EXPECT_EQ(LEVEL_GRADIENT2(t).LEV, 0.0) << k;
  }
  LevelGradientState flat = s;
  flat.AG0 = flat.AGL = flat.AGR = 0.01;
  EXPECT_NE(LEVEL_GRADIENT2(flat).LEV, 0.0);

  // Weight: 1 up to Uc, 0.5 at 1.5 Uc, 0 from 2 Uc (the level term with it).
  struct Case {
    double ug, ws;
  };
  for (const Case& c : {Case{5.0, 1.0}, Case{7.5, 0.5}, Case{10.0, 0.0}, Case{20.0, 0.0}}) {
    LevelGradientState t = s;
    t.VV1 = c.ug;
    const LevelGradient r = LEVEL_GRADIENT2(t);
    EXPECT_NEAR(r.WS, c.ws, 1e-15) << c.ug;
    EXPECT_NEAR(r.LEV, -0.0198236 * c.ws, 1e-7) << c.ug;
  }
  LevelGradientState low = s;
  low.UC = 0.0;
  EXPECT_EQ(LEVEL_GRADIENT2(low).UC, 0.01) << "critical velocity floored at 0.01";
}

TEST(LevelGradient2, ThinFilmTakesConstantFactorsForOptionZero) {
  // Void 0.99 and fast gas: the liquid is a wall film.
  LevelGradientState s = half_full();
  s.ABAR = s.AL = s.AR = s.AP = 0.99;
  s.VV1 = 15.0;
  s.UC = 20.0;
  const LevelGradient r = LEVEL_GRADIENT2(s);
  ASSERT_EQ(r.REGFLG7, FLAG_SET);
  EXPECT_EQ(r.REGFLG2, 0);
  // Option 0: the wall factors are proportional to FRIC; a rough option ignores it below 2.
  s.NFFK = 0;
  s.FRICK = 0.005;
  const LevelGradient a = LEVEL_GRADIENT2(s);
  s.FRICK = 0.01;
  const LevelGradient b = LEVEL_GRADIENT2(s);
  EXPECT_NEAR(b.FWL, 2.0 * a.FWL, 1e-15);
  EXPECT_NEAR(b.FWG, 2.0 * a.FWG, 1e-15);
  // The stratified layer always uses the Fanning relation (roughness only from option 2).
  LevelGradientState st = half_full();
  st.NFFK = 0;
  st.FRICK = 0.5;
  EXPECT_EQ(LEVEL_GRADIENT2(st).FWL, LEVEL_GRADIENT2(half_full()).FWL);
}

TEST(LevelGradient2, ThinFilmCriterionAndItsBound) {
  // The film needs 1/Z < T. Whatever the ratio X, 1/Z = (0.13/Y + 0.21 Y)^-3.34 (Y = X^0.39)
  // stays below THIN_FILM_DECIDED, its peak 40.38 at Y = sqrt(0.13/0.21); Y = 0 and Inf give 0.
  double peak = 0.0;
  for (double e = -300.0; e <= 300.0; e += 0.001) {
    const double Y = std::pow(10.0, e);
    peak = std::fmax(peak, 1.0 / std::pow(0.13 / Y + 0.21 * Y, 3.34));
  }
  for (const double Y : {0.0, 4.9e-324, std::sqrt(0.13 / 0.21), HUGE_VAL})
    peak = std::fmax(peak, 1.0 / std::pow(0.13 / Y + 0.21 * Y, 3.34));
  EXPECT_LT(peak, THIN_FILM_DECIDED);
  EXPECT_GT(peak, 40.38);

  // Void 0.99, liquid at 0.5 m/s: the gas speed decides, on both sides of the bound
  // (hand, from the criterion in full: 1/Z and T are 18.95 and 10.25 at 1 m/s, 13.98 and
  // 23.06 at 1.5 m/s, 11.01 and 41.00 at 2 m/s, 1.451 and 2306 at 15 m/s).
  const struct {
    double ug;
    bool film;
  } cases[] = {{0.5, false}, {1.0, false}, {1.5, true}, {2.0, true}, {15.0, true}};
  for (const auto& c : cases) {
    LevelGradientState s = half_full();
    s.ABAR = s.AL = s.AR = s.AP = 0.99;
    s.VV1 = c.ug;
    s.UC = 20.0;
    const LevelGradient r = LEVEL_GRADIENT2(s);
    EXPECT_EQ(r.REGFLG7 == FLAG_SET, c.film) << c.ug;
    EXPECT_EQ(r.REGFLG2 == FLAG_SET, !c.film) << c.ug;
  }

  // A friction ratio that is not a number fails the criterion however large T is (2306
  // here): the layer stays stratified.
  LevelGradientState nan_rough = half_full();
  nan_rough.ABAR = nan_rough.AL = nan_rough.AR = nan_rough.AP = 0.99;
  nan_rough.VV1 = 15.0;
  nan_rough.UC = 20.0;
  nan_rough.NFFK = 2;
  nan_rough.FRICK = NAN;
  EXPECT_EQ(LEVEL_GRADIENT2(nan_rough).REGFLG7, 0);
}

TEST(LevelGradient2, EqualDensitiesStayFinite) {
  for (double ap : {0.5, 0.97, 0.99})
    for (double ug : {0.0, 1.0, 30.0}) {
      LevelGradientState s = half_full();
      s.ABAR = s.AL = s.AP = ap;
      s.AR = 0.3;
      s.RHOG = s.RHOL;
      s.VV1 = ug;
      const LevelGradient r = LEVEL_GRADIENT2(s);
      for (double v : {r.LEV, r.WS, r.FWL, r.FWG, r.CS, r.UC}) EXPECT_TRUE(std::isfinite(v)) << ap << " " << ug;
    }
}

TEST(LevelGradient2, PipeDiameterIgnoresTheSideNextToASteepNeighbour) {
  // Left side 0.1 m, right side 0.2 m: a steep left neighbour makes the right side's
  // diameter the pipe's, a steep right neighbour the left side's.
  const auto with = [](double DL, double DR, double AGL, double AGR) {
    LevelGradientState s = half_full();
    s.DL = DL;
    s.DR = DR;
    s.AGL = AGL;
    s.AGR = AGR;
    return LEVEL_GRADIENT2(s);
  };
  const LevelGradient left_steep = with(0.1, 0.2, 0.6, 0.0), wide = with(0.2, 0.2, 0.6, 0.0);
  EXPECT_EQ(left_steep.FWG, wide.FWG);
  EXPECT_EQ(left_steep.CS, wide.CS);
  const LevelGradient right_steep = with(0.1, 0.2, 0.0, 0.6), narrow = with(0.1, 0.1, 0.0, 0.6);
  EXPECT_EQ(right_steep.FWL, narrow.FWL);
  EXPECT_EQ(right_steep.CS, narrow.CS);
  EXPECT_EQ(with(0.1, 0.2, 0.0, 0.0).FWG, wide.FWG) << "otherwise the larger diameter";
  // Both neighbours steep: the steep right one decides, for the level the two-field
  // closure judges the layer on as for the model's own.
  EXPECT_EQ(layer_diameter(0.1, 0.2, 0.6, 0.6), 0.1);
  EXPECT_EQ(with(0.1, 0.2, 0.6, 0.6).CS, narrow.CS);
  LevelGradientState s = half_full();
  s.DL = 0.1;
  s.DR = 0.2;
  s.AGL = s.AGR = 0.6;
  EXPECT_EQ(LEVEL_GRADIENT2(s, STRAT_LEVEL_HEIGHT(s.ABAR, 0.1)).CS, narrow.CS);
}

TEST(StratInterfaceFriction, CoefficientsBlendAndBounds) {
  struct Case {
    double HDK, REC, DELTA, VG, VL, F;
    const char* source;
  };
  const Case cases[] = {
      {0.1, 1e5, 0.01, 10.0, 0.5, 0.0750695, "slow film: (3.04, -16.16), u' = 5.16159 (hand)"},
      {0.1, 1e5, 0.01, 10.0, 3.0, 0.0587603, "blended coefficients at 3 m/s, u' = 5.83409 (hand)"},
      {0.1, 1e5, 0.01, 10.0, 6.0, 0.0472414, "fast film: (6.33, -37.89), u' = 6.50659 (hand)"},
      {0.1, 100, 1.0, 10.0, -0.5, 0.0198472, "counter-current: no 1.8e6 floor, u' = -10.0384 (hand)"},
      {0.1, 1e7, 1e-5, 10.0, 6.0, 0.01, "Re_c clamped to 1e6, film to 0.001: floor 2 0.005"},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(STRAT_INTERFACE_FRICTION(c.HDK, c.REC, c.DELTA, c.VG, c.VL).F, c.F, 1e-7) << c.source;

  const InterfaceFriction r = STRAT_INTERFACE_FRICTION(0.1, 1e7, 1e-5, 10.0, 6.0);
  EXPECT_EQ(r.REC, 1e6);
  EXPECT_EQ(r.DELTA, 0.001);
  EXPECT_EQ(STRAT_INTERFACE_FRICTION(0.1, 1.0, 0.5, 1.0, 1.0).REC, 100.0);

  // Over a grid the factor stays within [0.01, 2 max(1.2, 23.532 D)].
  for (double HDK : {0.01, 0.05, 0.1, 0.5})
    for (double REC : {0.0, 100.0, 1e4, 1e6, 1e8})
      for (double DELTA : {0.0, 0.01, 0.5})
        for (double VL : {-3.0, 0.0, 2.0, 8.0})
          for (double VG : {-5.0, 0.0, 5.0}) {
            const double F = STRAT_INTERFACE_FRICTION(HDK, REC, DELTA, VG, VL).F;
            EXPECT_GE(F, 0.01);
            EXPECT_LE(F, 2.0 * std::fmax(1.2, 23.532 * HDK));
          }
}

TEST(StratInterfaceFriction, FloorOnlyWhereTheGasRunsAheadOfTheFilm) {
  // X = 4 1e4/0.01 0.258 = 1.032e6 lies below the floor; a gas that runs ahead of its film
  // lifts it to 1.8e6, u' = 2.85603 (hand); a gas slower than the film, against it or at
  // rest leaves it, u' = 3.04 log10(1.032e6) - 16.16 = 2.12159 (hand), whatever the sign of
  // the gas velocity.
  struct Case {
    double VG, VL, F;
    const char* flow;
  };
  const Case cases[] = {
      {10.0, 0.5, 0.2451912, "gas ahead, upwards"},
      {-10.0, -0.5, 0.2451912, "gas ahead, downwards"},
      {0.5, 1.2, 0.4443330, "gas slower than a film it follows"},
      {1e-6, 1.2, 0.4443330, "stagnant gas, a hair forward"},
      {0.0, 1.2, 0.4443330, "stagnant gas"},
      {-1e-6, 1.2, 0.4443330, "stagnant gas, a hair back"},
      {-0.5, 1.2, 0.4443330, "gas against the film"},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(STRAT_INTERFACE_FRICTION(0.1, 1e4, 0.01, c.VG, c.VL).F, c.F, 1e-7) << c.flow;

  EXPECT_TRUE(gas_ahead_of_film(10.0, 0.5));
  EXPECT_TRUE(gas_ahead_of_film(-10.0, -0.5));
  EXPECT_FALSE(gas_ahead_of_film(0.5, 1.2));
  EXPECT_FALSE(gas_ahead_of_film(1.2, 1.2)) << "moving together";
  EXPECT_FALSE(gas_ahead_of_film(10.0, 0.0)) << "film at rest";
  EXPECT_FALSE(gas_ahead_of_film(10.0, -0.5)) << "counter-current";
}

TEST(FilmCore, DropletsAndCoreSpeedFollowTheGasRelativeToTheFilm) {
  // Droplets hold E VL/VG of the liquid where the gas runs ahead; E otherwise, so the
  // share never falls below 1 - E however slow the gas.
  EXPECT_DOUBLE_EQ(film_share(10.0, 2.0, 0.5), 0.9);
  EXPECT_DOUBLE_EQ(film_share(-10.0, -2.0, 0.5), 0.9);
  for (double VG : {-1e-3, -1e-9, 0.0, 1e-9, 1e-3, 1.0}) EXPECT_DOUBLE_EQ(film_share(VG, 1.2, 1e-4), 1.0 - 1e-4) << VG;
  // The core speed is the gas speed relative to the film: 0.15 m bore, gas 40 kg/m3 of
  // 1.2e-5 Pa s, oil 600 kg/m3 at 1.2 m/s, E = 1e-4.
  const double film_term = 600.0 * 1.2 * 1e-4;
  EXPECT_DOUBLE_EQ(core_reynolds(0.15, 40.0, 600.0, 1.2e-5, 0.0, 1.2, 1e-4), 0.15 * (40.0 * 1.2 + film_term) / 1.2e-5);
  EXPECT_DOUBLE_EQ(core_reynolds(0.15, 40.0, 600.0, 1.2e-5, 10.0, 1.2, 1e-4), 0.15 * (40.0 * 8.8 + film_term) / 1.2e-5);
  EXPECT_DOUBLE_EQ(core_reynolds(0.15, 40.0, 600.0, 1.2e-5, -10.0, -1.2, 1e-4),
                   core_reynolds(0.15, 40.0, 600.0, 1.2e-5, 10.0, 1.2, 1e-4))
      << "the same flow seen from the other end";
}

TEST(StratInterfaceFriction, FailedSearchGivesTen) {
  // The search raises X by 1 % while |u'| <= 1e-4; a law that stays at zero ends at 10
  // (a factor 2/10^2 = 0.02).
  EXPECT_EQ(detail::log_law_velocity(0.0, 0.0, 1e6), 10.0);
  EXPECT_EQ(detail::log_law_velocity(0.0, 5e-5, 1e6), 10.0);
  // A root at X: one step of 1 % leaves it.
  const double X = std::pow(10.0, 16.16 / 3.04);
  EXPECT_NEAR(detail::log_law_velocity(3.04, -16.16, X), 3.04 * std::log10(1.01 * X) - 16.16, 1e-12);
}

}  // namespace
}  // namespace vtd::prep::closure
