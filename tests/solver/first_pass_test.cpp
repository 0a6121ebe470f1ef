// The first pass of the hydraulic solution on one component: the face momentum solution of
// two and three phases, the donor flags, the end and BREAK rules, the water tie, the TEE
// and SEPAR form, the choked-flow triggers, and the refusal of a face that has no finite
// solution.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "prep/closure/common.h"
#include "solver/first_pass_fixture.h"

namespace vtd::solver {
namespace {

using test::PassFixture;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// A frictionless face with uniform predictors sees only the pressure push:
// V = 2 - 0.1 * 100 / 50 = 1.8 m/s and dV/dP = 0.1 * 1 / 50 = 0.002, for every phase.
TEST(FirstPass, FrictionlessFaceTwoAndThreePhases) {
  for (int32_t nphase : {2, 3}) {
    PassFixture p(nphase);
    p.cell(2).P(1) = 1e5 + 100.0;
    EXPECT_EQ(p.run(), 0);
    const CPTFACE_T& f = p.face(2);
    EXPECT_NEAR(f.VV(2), 1.8, 1e-13) << nphase;
    EXPECT_NEAR(f.VL(2), 1.8, 1e-13) << nphase;
    EXPECT_NEAR(f.DVVDP, 0.002, 1e-16) << nphase;
    EXPECT_NEAR(f.DVLDP, 0.002, 1e-16) << nphase;
    if (nphase == 3) {
      EXPECT_NEAR(f.PHASE3->VW(2), 1.8, 1e-13);
      EXPECT_NEAR(f.PHASE3->DVWDP, 0.002, 1e-16);
    }
    EXPECT_EQ(p.dprel, 0.0);
    // The rate of the fastest face, held as rate / 1e6: face 3 falls by 100 Pa to 2.2 m/s.
    EXPECT_NEAR(p.face(3).VV(2), 2.2, 1e-13);
    EXPECT_DOUBLE_EQ(p.rec.GLB.COURANT_RATE, 2.2e-6);
  }
}

// A vertical face: gravity alone takes 0.98 m/s off 1 m/s in 0.1 s, none in cooldown mode.
TEST(FirstPass, GravityAndCooldown) {
  for (int32_t mode : {1, 2}) {
    PassFixture p;
    p.rec.GLB.SIM_MODE = mode;
    for (CPTFACE_T& f : p.comp().FACES) {
      f.GRAV = 1.0;
      f.VV = {1.0, 1.0};
      f.VL = {1.0, 1.0};
      f.VVT = {1.0, 1.0};
      f.VLT = {1.0, 1.0};
    }
    EXPECT_EQ(p.run(), 0);
    const double expect = mode == 2 ? 1.0 : 1.0 - 0.1 * 9.80665;
    EXPECT_NEAR(p.face(2).VV(2), expect, 1e-13);
    EXPECT_NEAR(p.face(2).VL(2), expect, 1e-13);
  }
}

// A liquid at rest starts from the pressure-driven velocity min(sqrt(|dP|/rho),
// |dP| c dt / rho) = min(sqrt(1.25), 0.125) = +0.125 m/s towards the low pressure: with a
// friction rate |V*| FWALL / HD it adds 0.1 * 0.125 to the liquid diagonal.
TEST(FirstPass, LiquidAtRestStartsFromThePressurePush) {
  PassFixture p;
  p.cell(2).P(1) = 1e5 - 1000.0;
  for (CPTCELL_T& c : p.comp().CELLS) c.ROL = {800.0, 800.0};
  p.Lrows(bd_row::ROL_OLD) = p.Rrows(bd_row::ROL_OLD) = 800.0;
  CPTFACE_T& f = p.face(2);
  f.VL = {0.0, 0.0};
  f.FWALL = 0.1;  // FWALL / HD = 1
  EXPECT_EQ(p.run(), 0);
  const double diag = 1.0 + 0.1 * 0.125;
  EXPECT_NEAR(f.VL(2), 0.125 / diag, 1e-14);
  EXPECT_NEAR(f.DVLDP, 0.1 / 800.0 / diag, 1e-17);
  EXPECT_EQ(f.IUPL(2), 0);  // pushed to the right: the donor stays on the left
}

// All velocities 0 and no pressure difference: V* 0, every donor weight 0, every donor
// selector points right; nothing moves.
TEST(FirstPass, AtRestWithoutPushSelectsTheRightDonor) {
  PassFixture p(3);
  for (CPTFACE_T& f : p.comp().FACES) {
    f.VV = f.VL = f.VVT = f.VLT = {0.0, 0.0};
    f.PHASE3->VW = f.PHASE3->VWT = {0.0, 0.0};
  }
  EXPECT_EQ(p.run(), 0);
  for (int32_t j = 1; j <= 3; ++j) {
    const CPTFACE_T& f = p.face(j);
    EXPECT_EQ(f.VV(2), 0.0);
    EXPECT_EQ(f.VL(2), 0.0);
    EXPECT_EQ(f.PHASE3->VW(2), 0.0);
    EXPECT_EQ(f.IUPV(2), 1);
    EXPECT_EQ(f.IUPL(2), 1);
    EXPECT_EQ(f.PHASE3->IUPW(2), 1);
  }
  EXPECT_EQ(p.rec.GLB.COURANT_RATE, 0.0);
}

// A closed face gets zero velocities and derivatives and nothing else: its donor selectors
// and the rate stay.
TEST(FirstPass, ClosedFaceKeepsFlagsAndRate) {
  PassFixture p;
  for (CPTFACE_T& f : p.comp().FACES) {
    f.VV = f.VL = {-2.0, -2.0};
    f.FA = 0.0;
  }
  p.rec.GLB.COURANT_RATE = 5.0;
  EXPECT_EQ(p.run(), 0);
  for (const CPTFACE_T& f : p.comp().FACES) {
    EXPECT_EQ(f.VV(2), 0.0);
    EXPECT_EQ(f.VL(2), 0.0);
    EXPECT_EQ(f.DVVDP, 0.0);
    EXPECT_EQ(f.IUPV(2), 0);
    EXPECT_EQ(f.IUPL(2), 0);
  }
  EXPECT_EQ(p.rec.GLB.COURANT_RATE, 5.0);
}

// The water tie: water moving with the oil at the face follows it one to one, the host's
// odd option alone at half its velocity, an even option solves the full system; the
// host's option is what it was after the pass.
TEST(FirstPass, WaterTie) {
  struct Case {
    int32_t iowmod, lowlock;
    const char* what;
  };
  for (const Case& k : {Case{1, 0, "mixed"}, Case{0, 1, "odd option"}, Case{0, 2, "even option"}}) {
    PassFixture p(3);
    p.rec.GLB.PHASE3->LOWLOCK = k.lowlock;
    p.cell(2).P(1) = 1e5 + 100.0;
    for (CPTCELL_T& c : p.comp().CELLS) c.PHASE3->ROWAT = {100.0, 100.0};
    p.Lrows(bd_row::ROWAT_OLD) = p.Rrows(bd_row::ROWAT_OLD) = 100.0;
    p.face(2).PHASE3->IOWMOD = k.iowmod;
    EXPECT_EQ(p.run(), 0);
    const CPTFACE_T& f = p.face(2);
    if (k.iowmod == 1) {
      EXPECT_DOUBLE_EQ(f.PHASE3->VW(2), f.VL(2)) << k.what;
      EXPECT_DOUBLE_EQ(f.PHASE3->DVWDP, f.DVLDP) << k.what;
    } else if (k.lowlock % 2 != 0) {
      EXPECT_DOUBLE_EQ(f.PHASE3->VW(2), 0.5 * f.VL(2)) << k.what;
      EXPECT_DOUBLE_EQ(f.PHASE3->DVWDP, 0.5 * f.DVLDP) << k.what;
    } else {
      EXPECT_NEAR(f.PHASE3->VW(2), 2.0 - 0.1 * 100.0 / 100.0, 1e-13) << k.what;
      EXPECT_NEAR(f.PHASE3->DVWDP, 0.001, 1e-16) << k.what;
    }
    EXPECT_EQ(p.rec.GLB.PHASE3->LOWLOCK, k.lowlock) << k.what;
  }
}

// Tied water has no row of its own: the liquid row carries both liquids. Its pressure push
// is that of their mixture (oil 0.3 of 50 kg/m3 and water 0.2 of 100 kg/m3: 70 kg/m3), and
// the gas drag moves the mass of both, so the pair keeps its momentum
// (0.5 x 50 x dVg + 0.5 x 70 x dVl = 0) where the water moves with the oil one to one.
TEST(FirstPass, TiedWaterWeighsInTheLiquidRow) {
  struct Case {
    int32_t iowmod, lowlock;
    const char* what;
  };
  for (const Case& k : {Case{1, 0, "mixed"}, Case{0, 1, "odd option"}}) {
    auto tied = [&k] {
      auto p = std::make_unique<PassFixture>(3);
      p->rec.GLB.PHASE3->LOWLOCK = k.lowlock;
      for (CPTCELL_T& c : p->comp().CELLS) c.PHASE3->ROWAT = {100.0, 100.0};
      p->Lrows(bd_row::ROWAT_OLD) = p->Rrows(bd_row::ROWAT_OLD) = 100.0;
      p->face(2).PHASE3->IOWMOD = k.iowmod;
      return p;
    };
    auto p = tied();
    p->cell(2).P(1) = 1e5 + 100.0;
    ASSERT_EQ(p->run(), 0) << k.what;
    EXPECT_NEAR(p->face(2).VL(2), 2.0 - 0.1 * 100.0 / 70.0, 1e-13) << k.what;
    EXPECT_NEAR(p->face(2).DVLDP, 0.1 / 70.0, 1e-16) << k.what;

    if (k.iowmod != 1) continue;  // at half the oil's velocity the water's momentum is another
    auto q = tied();
    CPTFACE_T& f = q->face(2);
    f.VV = {3.0, 3.0};
    f.VL = {1.0, 1.0};
    f.PHASE3->VW = {1.0, 1.0};
    f.CIFN = {1e6, 1e6};
    ASSERT_EQ(q->run(), 0) << k.what;
    EXPECT_LT(f.VV(2) - f.VL(2), 1.5) << k.what << ": the drag acts";
    EXPECT_NEAR(0.5 * 50.0 * (f.VV(2) - 3.0) + 0.5 * 70.0 * (f.VL(2) - 1.0), 0.0, 1e-9) << k.what;
  }
}

// A strong interfacial coefficient: the drag C |S| S is linearised around the slip S* of
// the old velocities (2 C |S*| S - C |S*| S*), so one pass halves the slip and keeps the
// momentum of the pair (equal inertias here).
TEST(FirstPass, StrongDragHalvesTheSlip) {
  for (int32_t nphase : {2, 3}) {
    PassFixture p(nphase);
    CPTFACE_T& f = p.face(2);
    f.VV = {3.0, 3.0};
    f.VL = {1.0, 1.0};
    f.CIFN = {1e6, 1e6};
    EXPECT_EQ(p.run(), 0);
    EXPECT_NEAR(f.VV(2) - f.VL(2), 1.0, 1e-4) << nphase;
    if (nphase == 2) {
      EXPECT_NEAR(f.VV(2) + f.VL(2), 4.0, 1e-10);
    }
    // Without the drag the slip stays.
    PassFixture q(nphase);
    q.face(2).VV = {3.0, 3.0};
    q.face(2).VL = {1.0, 1.0};
    EXPECT_EQ(q.run(), 0);
    EXPECT_NEAR(q.face(2).VV(2) - q.face(2).VL(2), 2.0, 1e-12) << nphase;
  }
}

// Gas (10 kg/m3) and liquid (800 kg/m3) at rest, pushed by 1000 Pa, with a strong drag:
// each phase's start estimate is its own (10 and 0.125 m/s), 9.875 m/s apart, and a drag
// linearised about that slip would hold it near 4.9 m/s. The face solves its momentum
// equations with the drag C |S| S of the slip it takes (0.218 m/s for C = 1e4), and its
// pressure derivatives are those of that drag's slope 2 C |S|.
TEST(FirstPass, FaceAtRestTakesTheDragOfItsOwnSlip) {
  for (const double cifn : {0.0, 1e2, 1e4, 1e6}) {
    SCOPED_TRACE("CIFN " + std::to_string(cifn));
    PassFixture p;
    for (CPTCELL_T& c : p.comp().CELLS) {
      c.ROV = {10.0, 10.0};
      c.ROL = {800.0, 800.0};
    }
    p.Lrows(bd_row::ROV_OLD) = p.Rrows(bd_row::ROV_OLD) = 10.0;
    p.Lrows(bd_row::ROL_OLD) = p.Rrows(bd_row::ROL_OLD) = 800.0;
    for (CPTFACE_T& f : p.comp().FACES) f.VV = f.VL = f.VVT = f.VLT = {0.0, 0.0};
    p.cell(2).P(1) = 1e5 - 1000.0;
    CPTFACE_T& f = p.face(2);
    f.CIFN = {cifn, cifn};
    EXPECT_EQ(p.run(), 0);
    const double dt = 0.1, push = dt * 1000.0;  // DELT * dP * c, c = 1 / m
    const double Ig = 1.0 / (10.0 * 0.5), Il = 1.0 / (800.0 * 0.5);
    const double S = f.VV(2) - f.VL(2), drag = cifn * dt * std::fabs(S) * S;
    EXPECT_NEAR(f.VV(2) + drag * Ig, push / 10.0, 1e-9) << "gas momentum";
    EXPECT_NEAR(f.VL(2) - drag * Il, push / 800.0, 1e-9) << "liquid momentum";
    const double k = 2.0 * cifn * dt * std::fabs(S);
    EXPECT_NEAR((1.0 + k * Ig) * f.DVVDP - k * Ig * f.DVLDP, dt / 10.0, 1e-8 * dt / 10.0);
    EXPECT_NEAR(-k * Il * f.DVVDP + (1.0 + k * Il) * f.DVLDP, dt / 800.0, 1e-8 * dt / 800.0);
    // The slip of both rows together, S + q S^2 = 9.875.
    const double q = cifn * dt * (Ig + Il), free = push / 10.0 - push / 800.0;
    EXPECT_NEAR(S, q == 0.0 ? free : (std::sqrt(1.0 + 4.0 * q * free) - 1.0) / (2.0 * q), 1e-9);
  }
}

// The face of a settled level: liquid below (cell 1), gas above (cell 2). Above the level
// the liquid's velocity is a free fall through cells that hold none of it (-2.6 m/s at
// face 3), below it the gas rises the same way; neither moves any mass. The upwind
// gradient brings a phase's momentum through its donor cell, so it counts only as far as
// that cell holds the phase against the face's mean: a falling liquid fed by the gas cell
// keeps its -0.3 m/s, where the full gradient (-2.3 / s x 0.1 s x 0.3 m/s) would have
// pushed it on to -0.369 m/s and the pressure below the level had to carry that push
// besides the column's weight. A donor holding the phase as the face does, or more,
// convects in full; one holding a third less, two thirds. (The fixture's faces are level
// and without friction or drag, so the convection alone moves the face.)
TEST(FirstPass, ConvectionCountsAsFarAsTheDonorCellHoldsThePhase) {
  struct Case {
    bool gas;           // the gas rising from cell 1, else the liquid falling from cell 2
    double void1, void2;
    double expect;      // the phase's new velocity at face 2
    const char* what;
  };
  const double full_l = -0.3 - 0.1 * 2.3 * 0.3;  // the whole gradient
  const double full_g = 0.36 / (1.0 + 0.1 * 0.36);  // implicit: the gradient is positive
  const Case cases[] = {
      {false, 0.0, 1.0, -0.3, "liquid from a gas-filled cell"},
      {false, 0.0, 1.0 - 1e-4, -0.3 - 0.069 * 1e-4 / 0.50005, "liquid from a cell with a trace of it"},
      {false, 0.0, 0.5, -0.3 - 0.069 * 2.0 / 3.0, "liquid from a half-filled cell"},
      {false, 0.5, 0.5, full_l, "uniform holdup"},
      {false, 1.0, 0.0, full_l, "liquid from a liquid-filled cell"},
      {true, 0.0, 1.0, 0.36, "gas from a liquid-filled cell"},
      {true, 0.5, 0.5, full_g, "uniform void"},
  };
  for (int32_t nphase : {2, 3}) {
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(k.what) + (nphase == 3 ? ", three phases, water tied" : ", two phases"));
      PassFixture p(nphase);
      const double void_of[2] = {k.void1, k.void2};
      for (int32_t i = 1; i <= 2; ++i) {
        p.cell(i).ALP = {void_of[i - 1], void_of[i - 1]};
        if (nphase == 3) p.cell(i).PHASE3->OILALP = {0.5 * (1.0 - void_of[i - 1]), 0.5 * (1.0 - void_of[i - 1])};
      }
      for (CPTFACE_T& f : p.comp().FACES) {
        f.VV = f.VVT = {0.36, 0.36};
        f.VL = f.VLT = {-0.3, -0.3};
        if (nphase == 3) {
          f.PHASE3->IOWMOD = 1;
          f.PHASE3->VW = f.PHASE3->VWT = {-0.3, -0.3};
        }
      }
      p.face(1).VVT = {0.0, 0.0};
      p.face(3).VLT = {-2.6, -2.6};
      ASSERT_EQ(p.run(), 0);
      const CPTFACE_T& f = p.face(2);
      EXPECT_NEAR(k.gas ? f.VV(2) : f.VL(2), k.expect, 1e-12);
    }
  }
}

// The liquid level on an inclined face (GRAV 0.5) whose right cell holds more gas (void
// 0.4 | 0.6): the liquid row gets Dl = g dt^2 lambda, lambda the lesser of the level
// change the face can carry into the larger-void cell,
//   lambda1 = 0.5 GRAV FA (0.6 - 0.4) / (VOL (1 - 0.5)) = 0.001,
// and the one the last step made, lambda2 = GRAV (s - 0.5) / (DELT_PREV 0.5 (VL + 1e-5));
// nothing when lambda < 0 or in cooldown mode. Gravity alone drives the face:
// VL = (2 - 0.1 g 0.5) / (1 + Dl), dVL/dP = 0.1 / 50 / (1 + Dl); the gas has no such term.
TEST(FirstPass, LiquidLevelTermHoldsTheLiquidBack) {
  constexpr double g = 9.80665;
  struct Case {
    const char* what;
    double alpst;  // the step-start void of both cells
    int32_t mode;
    double lambda;
  };
  const Case cases[] = {
      {"level change bound", 0.55, 1, 0.001},
      {"last step's fill bound", 0.5001, 1, 0.5 * 1e-4 / (0.1 * 0.5 * 2.00001)},
      {"a falling level", 0.49, 1, 0.0},
      {"cooldown", 0.55, 2, 0.0},
  };
  for (const int32_t nphase : {2, 3}) {
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(k.what) + ", " + std::to_string(nphase) + " phases");
      PassFixture p(nphase);
      p.rec.GLB.SIM_MODE = k.mode;
      p.cell(1).ALP = {0.4, 0.4};
      p.cell(2).ALP = {0.6, 0.6};
      if (nphase == 3) p.cell(2).PHASE3->OILALP = {0.2, 0.2};
      for (CPTCELL_T& c : p.comp().CELLS) c.ALPST = k.alpst;
      p.face(2).GRAV = 0.5;
      ASSERT_EQ(p.run(), 0);
      const CPTFACE_T& f = p.face(2);
      const double gs = k.mode == 2 ? 0.0 : g * 0.5, dl = g * 0.01 * k.lambda;
      EXPECT_NEAR(f.VL(2), (2.0 - 0.1 * gs) / (1.0 + dl), 1e-13);
      EXPECT_NEAR(f.DVLDP, 0.1 / 50.0 / (1.0 + dl), 1e-16);
      EXPECT_NEAR(f.VV(2), 2.0 - 0.1 * gs, 1e-13);
    }
  }
}

// Liquid turning against both its predictors (old VL -1, VLT (2, -0.5)): its friction is
// that of half the current predictor, |VLT(1)| / 2 FWALL / HD = 1 / s, with none at the old
// velocity, so (1 + 0.1) VL = -1. Otherwise friction at both, (1 + 0.1 (1 + 1)) VL =
// -1 - 0.1.
TEST(FirstPass, LiquidTurningAgainstItsPredictorsTakesHalfThePredictorsFriction) {
  struct Case {
    const char* what;
    double vlt1, vlt2;
    double vl, diag;
  };
  const Case cases[] = {
      {"against both predictors", 2.0, -0.5, -1.0 / 1.1, 1.1},
      {"the step-start predictor agrees", 2.0, 2.0, -1.1 / 1.2, 1.2},
      {"the current predictor agrees", -2.0, 0.5, -1.1 / 1.2, 1.2},
  };
  for (const int32_t nphase : {2, 3}) {
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(k.what) + ", " + std::to_string(nphase) + " phases");
      PassFixture p(nphase);
      // Faces 2 and 3 alike: no predictor gradient at face 2.
      for (const int32_t j : {2, 3}) {
        p.face(j).VL = {-1.0, -1.0};
        p.face(j).VLT = {k.vlt1, k.vlt2};
      }
      p.face(2).FWALL = 0.1;  // FWALL / HD = 1 / m
      ASSERT_EQ(p.run(), 0);
      EXPECT_NEAR(p.face(2).VL(2), k.vl, 1e-13);
      EXPECT_NEAR(p.face(2).DVLDP, 0.1 / 50.0 / k.diag, 1e-16);
    }
  }
}

// Drag where a phase all but vanishes: C = CIFN dt |S| = 1e3 x 0.1 x 2 = 200 is kept in the
// row of the phase that is there and scaled by the vanishing phase's fraction in the row
// of the phase that is not: with void 0.9999995 the gas row has C (1 - a), with void 5e-7
// the liquid row C a. Ig = 1 / (50 ag), Il = 1 / (50 (1 - ag)), ag clamped into
// [1e-6, 0.999999].
TEST(FirstPass, DragNearAllGasOrAllLiquidIsReducedInTheVanishingPhasesRow) {
  for (const double a : {0.9999995, 5e-7}) {
    SCOPED_TRACE("void " + std::to_string(a));
    PassFixture p;
    for (CPTCELL_T& c : p.comp().CELLS) c.ALP = {a, a};
    p.Lrows(bd_row::ALP_OLD) = p.Rrows(bd_row::ALP_OLD) = a;
    CPTFACE_T& f = p.face(2);
    f.VV = {3.0, 3.0};
    f.VL = {1.0, 1.0};
    f.CIFN = {1e3, 1e3};
    ASSERT_EQ(p.run(), 0);
    const double ag = std::clamp(a, 1e-6, 0.999999), C = 1e3 * 0.1 * 2.0;
    const double E = a > 0.5 ? C * (1.0 - a) : C, H = a < 0.5 ? C * a : C;
    const double Ig = 1.0 / (50.0 * ag), Il = 1.0 / (50.0 * (1.0 - ag));
    // (1 + 2 E Ig) Vg - 2 E Ig Vl = 3 + 2 E Ig; -2 H Il Vg + (1 + 2 H Il) Vl = 1 - 2 H Il.
    const double a11 = 1.0 + 2.0 * E * Ig, a12 = -2.0 * E * Ig, a21 = -2.0 * H * Il, a22 = 1.0 + 2.0 * H * Il;
    const double bg = 3.0 + 2.0 * E * Ig, bl = 1.0 - 2.0 * H * Il, det = a11 * a22 - a12 * a21;
    EXPECT_NEAR(f.VV(2), (bg * a22 - a12 * bl) / det, 1e-10);
    EXPECT_NEAR(f.VL(2), (a11 * bl - a21 * bg) / det, 1e-10);
    EXPECT_NEAR(f.DVVDP, (a22 * 0.1 / 50.0 - a12 * 0.1 / 50.0) / det, 1e-14);
    EXPECT_NEAR(f.DVLDP, (a11 * 0.1 / 50.0 - a21 * 0.1 / 50.0) / det, 1e-14);
  }
}

// The oil-water drag is internal to the liquids: with no pressure push, friction or gas
// drag it moves momentum between them and makes none. Oil at 1 m/s beside water at 3 m/s
// (both 50 kg/m3, void 0.5): the liquids' momentum 50 (o Vo + w Vw) after the step is the
// one before, whether both liquids are there or the oil is only a trace. A trace of oil
// ties itself to the water; the water keeps its 3 m/s. Given the drag value of a full oil
// row against the slope of the trace's row, that water ran at 19 m/s after this step of
// 0.1 s, gaining in proportion to the step (at an outlet of a run, -203 m/s after a step
// of 0.14 s).
TEST(FirstPass, OilWaterDragMovesMomentumBetweenTheLiquidsAndMakesNone) {
  for (const double oil : {0.3, 1e-12}) {
    SCOPED_TRACE("oil holdup " + std::to_string(oil));
    PassFixture p(3);
    for (CPTCELL_T& c : p.comp().CELLS) c.PHASE3->OILALP = {oil, oil};
    p.Lrows(bd_row::OIL_OLD) = p.Rrows(bd_row::OIL_OLD) = oil;
    for (CPTFACE_T& g : p.comp().FACES) {  // uniform: no convection
      g.VL = {1.0, 1.0};
      g.VLT = {1.0, 1.0};
      g.PHASE3->VW = {3.0, 3.0};
      g.PHASE3->VWT = {3.0, 3.0};
    }
    for (Farr<double, END_STATE_ROWS>* e : {&p.Lrows, &p.Rrows}) {
      (*e)(bd_row::VLT_CUR) = (*e)(bd_row::VLT_COPY) = 1.0;
      (*e)(bd_row::VWT_CUR) = (*e)(bd_row::VWT_COPY) = 3.0;
    }
    CPTFACE_T& f = p.face(2);
    f.PHASE3->WMT(1) = f.PHASE3->WMT(2) = 1e3;
    ASSERT_EQ(p.run(), 0);
    const double water = 1.0 - 0.5 - oil;
    const double before = 50.0 * (oil * 1.0 + water * 3.0);
    const double after = 50.0 * (oil * f.VL(2) + water * f.PHASE3->VW(2));
    EXPECT_NEAR(after, before, 1e-9 * before);
    EXPECT_NEAR(f.VV(2), 2.0, 1e-12);  // no gas drag: the gas keeps its velocity
    if (oil < 1e-6) {
      EXPECT_NEAR(f.PHASE3->VW(2), 3.0, 1e-9);
      EXPECT_GT(f.VL(2), 1.0);  // the trace is drawn towards the water
    }
  }
}

// Fluid coming in from a BREAK at the right end (old velocities -1, the BREAK's predictors
// 3 against the face's 2): its gradient is taken over the own end cell (DX 2), G =
// (3 - 2) / 2, and (its direction differing from the predictor's) convected explicitly:
// V = -1 - 0.1 G (-1). A BREAK without an interfacial coefficient of its own (row 52 = 0)
// sends in what rests in its reservoir, whatever its record's predictors: accelerated from
// 0 over the end cell, its convection V (v - 0) / DX is taken in the velocity solved for,
// v (1 + 0.1 |V| / DX) = -1, and it holds the inflow back. An ordinary junction end takes
// c = 2 / (2 + 1).
TEST(FirstPass, InflowFromABreakConvectsOverTheEndCell) {
  struct Case {
    const char* what;
    int32_t flag;
    double cifn2;
    double v;  // the face's new velocity
  };
  const Case cases[] = {
      {"BREAK", 2, 1.0, -1.0 + 0.1 * 0.5},
      {"BREAK without a coefficient", 2, 0.0, -1.0 / (1.0 + 0.1 * 0.5)},
      {"junction", 1, 0.0, -1.0 + 0.1 * 2.0 / 3.0},
  };
  for (const int32_t nphase : {2, 3}) {
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(k.what) + ", " + std::to_string(nphase) + " phases");
      PassFixture p(nphase);
      p.rec.CURCOMP.KENDR() = k.flag;
      p.cell(2).DX = 2.0;
      p.Rrows(bd_row::CIFN2) = k.cifn2;
      for (const int32_t r : {bd_row::VLT_CUR, bd_row::VVT_CUR, bd_row::VLT_COPY, bd_row::VVT_COPY}) p.Rrows(r) = 3.0;
      CPTFACE_T& f = p.face(3);
      f.VV = f.VL = {-1.0, -1.0};
      if (nphase == 3) {
        f.PHASE3->VW = {-1.0, -1.0};
        p.Rrows(bd_row::VWT_CUR) = p.Rrows(bd_row::VWT_COPY) = 3.0;
      }
      ASSERT_EQ(p.run(), 0);
      EXPECT_EQ(p.Rrows(bd_row::DX), 1.0) << "inflow leaves the record's length";
      EXPECT_NEAR(f.VV(2), k.v, 1e-13);
      EXPECT_NEAR(f.VL(2), k.v, 1e-13);
      if (nphase == 3) {
        EXPECT_NEAR(f.PHASE3->VW(2), k.v, 1e-13);
      }
    }
  }
}

// The momentum that junction flows bring into an end face (rows 20, 21 and 58 of its end
// record, per second and metre) joins its old velocities over the face length c =
// 2 / (DX_L + DX_R): V' = V + rate c dt. Left record DX 3: c = 0.5, so the liquid gains
// 3 x 0.05, the gas 5 x 0.05, the water 4 x 0.05; the interior face gains nothing.
TEST(FirstPass, JunctionMomentumRatesJoinTheEndFacesOldVelocities) {
  for (const int32_t nphase : {2, 3}) {
    SCOPED_TRACE(std::to_string(nphase) + " phases");
    PassFixture p(nphase);
    p.Lrows(bd_row::DX) = 3.0;
    p.Lrows(bd_row::BACKFLOW_L_TRANSPORT) = 3.0;
    p.Lrows(bd_row::BACKFLOW_V_TRANSPORT) = 5.0;
    if (nphase == 3) p.Lrows(bd_row::BACKFLOW_W_TRANSPORT) = 4.0;
    ASSERT_EQ(p.run(), 0);
    EXPECT_NEAR(p.face(1).VL(2), 2.0 + 3.0 * 0.05, 1e-13);
    EXPECT_NEAR(p.face(1).VV(2), 2.0 + 5.0 * 0.05, 1e-13);
    if (nphase == 3) {
      EXPECT_NEAR(p.face(1).PHASE3->VW(2), 2.0 + 4.0 * 0.05, 1e-13);
    }
    EXPECT_NEAR(p.face(1).DVLDP, 0.1 * 0.5 / 50.0, 1e-16);
    EXPECT_EQ(p.face(2).VL(2), 2.0);
    EXPECT_EQ(p.face(2).VV(2), 2.0);
  }
}

// Liquid leaving through the right end into a BREAK: the end record's cell length becomes
// the last cell's, and the face length 1/DX.
TEST(FirstPass, BreakOutflowWritesTheEndCellLength) {
  PassFixture p;
  p.rec.CURCOMP.KENDR() = 2;
  p.cell(2).DX = 2.0;
  p.Rrows(bd_row::DX) = 5.0;
  EXPECT_EQ(p.run(), 0);
  EXPECT_EQ(p.Rrows(bd_row::DX), 2.0);
  EXPECT_NEAR(p.face(3).DVLDP, 0.1 * 0.5 / 50.0, 1e-16);
  EXPECT_NEAR(p.face(3).DVVDP, 0.1 * 0.5 / 50.0, 1e-16);
  // Liquid entering from the BREAK leaves the record alone.
  PassFixture q;
  q.rec.CURCOMP.KENDR() = 2;
  q.face(3).VL = {-1.0, -1.0};
  q.Rrows(bd_row::DX) = 5.0;
  EXPECT_EQ(q.run(), 0);
  EXPECT_EQ(q.Rrows(bd_row::DX), 5.0);
}

// End faces that the neighbour decides keep the caller's velocities; a FILL end also has
// its derivatives zeroed on entry.
TEST(FirstPass, EndFlagsMinusOneAndZero) {
  for (int32_t flag : {-1, 0}) {
    PassFixture p;
    p.rec.CURCOMP.KENDL() = flag;
    CPTFACE_T& f = p.face(1);
    f.VV(2) = -7.0;
    f.VL(2) = -3.0;
    f.DVVDP = 0.5;
    f.DVLDP = 0.25;
    EXPECT_EQ(p.run(), 0);
    EXPECT_EQ(f.VV(2), -7.0);
    EXPECT_EQ(f.VL(2), -3.0);
    EXPECT_EQ(f.DVVDP, flag == 0 ? 0.0 : 0.5);
    EXPECT_EQ(f.DVLDP, flag == 0 ? 0.0 : 0.25);
    // The donor flags are still set: the old velocities point left.
    EXPECT_EQ(f.IUPV(2), 0);
  }
}

// The interphase heat-transfer coefficient of cells 1..N: 0 with no interfacial heat
// transfer, else 1e7.
TEST(FirstPass, InterphaseHeatTransfer) {
  for (int32_t ienergy : {0, 1, 2, 3}) {
    PassFixture p(2, 3);
    p.rec.HOST_OPTIONS.IENERGY = ienergy;
    EXPECT_EQ(p.run(), 0);
    for (int32_t i = 1; i <= 3; ++i) EXPECT_EQ(p.cell(i).HLV(2), ienergy == 3 ? 0.0 : 1.0e7) << ienergy;
  }
}

// A face with no finite solution stores nothing and fails the attempt; the faces before it
// are solved, those after it untouched. A TEE visits its faces 3, 1, 2.
TEST(FirstPass, NonFiniteFaceFailsTheAttempt) {
  {
    PassFixture p(2, 3);
    p.face(2).HD = 0.0;  // 0/0 friction
    EXPECT_EQ(p.run(), -1);
    EXPECT_EQ(p.face(2).VV(2), 2.0);
    EXPECT_EQ(p.face(2).DVVDP, 0.0);
    EXPECT_NEAR(p.face(1).DVVDP, 0.002, 1e-16);
    EXPECT_EQ(p.face(3).DVVDP, 0.0);
  }
  for (int32_t nphase : {2, 3}) {
    PassFixture p(nphase, 1, "TEE  ");
    p.face(1).HD = 0.0;
    EXPECT_EQ(p.run(), -1);
    // Visited first; nothing behind the side face, so it convects its own predictor
    // implicitly: dV/dP = 0.1 / 50 / (1 + 0.1 * 2).
    EXPECT_NEAR(p.face(3).DVVDP, 0.002 / 1.2, 1e-16) << nphase;
    EXPECT_EQ(p.face(1).DVVDP, 0.0);
    EXPECT_EQ(p.face(2).DVVDP, 0.0);  // never reached
    EXPECT_EQ(p.face(2).VV(2), 2.0);
    if (nphase == 3) {
      EXPECT_EQ(p.rec.GLB.PHASE3->LOWLOCK, 0);
    }
  }
}

// A zero pivot of the three-phase face matrix: the line on standard output, nothing
// stored, the attempt fails.
TEST(FirstPass, ZeroPivotOfTheThreePhaseFace) {
  PassFixture p(3);
  p.rec.GLB.PHASE3->LOWLOCK = 4;
  p.face(2).FWANN = -0.25;  // 1 + 0.1 (2 + 2) (-0.25 / 0.1) = 0: a zero gas column
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(p.run(), -1);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, " FIRST DIVIDE BY ZERO IN T31DS1\n");
  EXPECT_EQ(p.face(2).VV(2), 2.0);
  EXPECT_EQ(p.face(2).DVVDP, 0.0);
  EXPECT_EQ(p.rec.GLB.PHASE3->LOWLOCK, 4);
  // The same face in two phases (Cramer's rule) fails without the line.
  PassFixture q(2);
  q.face(2).FWANN = -0.25;
  q.face(2).VL = {0.0, 0.0};  // and a liquid row with nothing from the gas
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(q.run(), -1);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(q.face(2).VV(2), 2.0);
}

// The side branch's momentum at the main-line faces: at face 1 the liquid and gas coming
// back from face 2 (predictor and old velocity at or below 0) bring
// ((p - q) T2_s + q T1_s) BMT1, not multiplied by the time step.
TEST(FirstPass, BranchMomentumAtTheMainLineFaces) {
  PassFixture p(2, 1, "TEE  ");
  CPTFACE_T& f2 = p.face(2);
  f2.VV = f2.VL = {-1.0, -1.0};
  f2.VVT = f2.VLT = {-1.0, -0.5};
  CPTFACE_T& f3 = p.face(3);
  f3.VVT = f3.VLT = {3.0, 4.0};
  p.rec.CURCOMP.BMTV1() = 0.1;
  p.rec.CURCOMP.BMTL1() = 0.2;
  PassFixture q(2, 1, "TEE  ");  // the same without the ratios
  q.face(2).VV = q.face(2).VL = {-1.0, -1.0};
  q.face(2).VVT = q.face(2).VLT = {-1.0, -0.5};
  q.face(3).VVT = q.face(3).VLT = {3.0, 4.0};
  EXPECT_EQ(p.run(), 0);
  EXPECT_EQ(q.run(), 0);
  const double f = (-1.0 + 0.5) * 4.0 + (-0.5) * 3.0;  // p = -1, q = -0.5
  // Face 1's matrix is the identity (no drag, friction or gradient): the terms add as they are.
  EXPECT_NEAR(p.face(1).VV(2) - q.face(1).VV(2), f * 0.1, 1e-12);
  EXPECT_NEAR(p.face(1).VL(2) - q.face(1).VL(2), f * 0.2, 1e-12);
  EXPECT_EQ(p.face(2).VV(2), q.face(2).VV(2));
}

// Nothing behind a side face moves along the branch, and a SEPAR's outlets draw from the
// vessel at rest: the predictor behind them counts as 0, so a face with donor weight 1 has
// G1 = G2 = M = c T = 2 1/s and (1 + 0.1 * 2) V = 2. Behind a TEE's right face the main
// line's flow comes on (uniform predictors, no gradient: 2 m/s stays). A separator's right
// face (its gas outlet) has nothing behind it in three phases as in two: with the inlet's
// predictor behind it, its steady velocity moved with the step.
TEST(FirstPass, FacesWithNothingBehindThem) {
  struct Case {
    const char* type;
    int32_t nphase, face;
    bool nothing_behind;
  };
  const Case cases[] = {
      {"TEE  ", 2, 3, true}, {"TEE  ", 3, 3, true},  {"SEPAR", 2, 3, true},
      {"SEPAR", 3, 3, true}, {"TEE  ", 2, 2, false}, {"TEE  ", 3, 2, false},
      {"SEPAR", 2, 2, true}, {"SEPAR", 3, 2, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.type) + " face " + std::to_string(k.face) + ", " + std::to_string(k.nphase) +
                 " phases");
    PassFixture p(k.nphase, 1, k.type);
    ASSERT_EQ(p.run(), 0);
    const double v = k.nothing_behind ? 2.0 / 1.2 : 2.0;
    const CPTFACE_T& f = p.face(k.face);
    EXPECT_NEAR(f.VV(2), v, 1e-13);
    EXPECT_NEAR(f.VL(2), v, 1e-13);
    if (k.nphase == 3) {
      EXPECT_NEAR(f.PHASE3->VW(2), v, 1e-13);
    }
    EXPECT_NEAR(p.face(1).VV(2), 2.0, 1e-13);
  }
}

// A separator's outlets draw their phase out of the vessel, whatever share of the vessel
// it fills: from a vessel holding a trace of it (1e-4) the outlet's gradient counts in
// full, as from one that holds half, (1 + 0.1 * 2) V = 2 with the inlet face at rest behind
// (its predictors 0). Scaled by the vessel's share against the line's (about 2e-4), it all
// but vanished: the outlet kept its 2 m/s, and an outlet closed to the other phase, with no
// drag (and, for the gas, no wall friction), had nothing else to hold a trace that the
// pressure pushed out. In runs, a vessel filled with liquid let its trace of gas out at
// 2.5e4 m/s and drained the gas line's first cell to about 1 kPa beside an outlet at 6.8
// bar; a vessel run dry let its trace of liquid out at 4e3 m/s, and the liquid line's next
// face, taking that as the velocity its liquid came in with, drove its liquid against 11
// MPa into the gas ahead, compressing it to 480 K. Coming back into the vessel from the
// line it counts in full too (c (-4 - -2) = -2 per s: V = -2 - 0.1 * 2 * 2), however little
// of the phase the line holds: scaled by the line's share (s, its share against the face's
// mean), a trace of water that a three-phase vessel drew through its liquid outlet from a
// reservoir of gas gained the pressure difference at every step (-2,850 m/s after 4 s), and
// the vessel, flooding, could not turn it out again: 4,400 bar in one step. (Scaled, the
// trace cases would give -2 - 0.4 * 2e-4 here.)
TEST(FirstPass, ASeparatorsOutletsCountTheirPhasesGradientInFullWhateverItsShare) {
  struct Case {
    int32_t face;         // 2 the gas outlet (its gas), 3 the liquid outlet (its oil)
    double vessel, line;  // the share of that phase in the vessel and in the line beyond
    bool outflow;
    const char* what;
  };
  const double trace = 1e-4;
  const Case cases[] = {
      {2, trace, 1.0, true, "gas out of a vessel filled with liquid"},
      {2, 0.5, 1.0, true, "gas out of a vessel half filled"},
      {2, 0.5, trace, false, "gas back into the vessel from a line that holds a trace"},
      {2, 0.5, 1.0, false, "gas back into the vessel from a line full of gas"},
      {3, trace, 1.0, true, "liquid out of a vessel filled with gas"},
      {3, 0.5, 1.0, true, "liquid out of a vessel half filled"},
      {3, 0.5, trace, false, "liquid back into the vessel from a line that holds a trace"},
      {3, 0.5, 1.0, false, "liquid back into the vessel from a line full of liquid"},
  };
  for (const int32_t nphase : {2, 3}) {
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(k.what) + ", " + std::to_string(nphase) + " phases");
      PassFixture p(nphase, 1, "SEPAR");
      const bool gas = k.face == 2;
      // A share of the gas or of the oil, the rest the other of the two (no water).
      auto fill = [gas](double share, double& alp, double& oil) {
        alp = gas ? share : 1.0 - share;
        oil = 1.0 - alp;
      };
      double alp = 0.0, oil = 0.0;
      fill(k.vessel, alp, oil);
      p.cell(1).ALP = {alp, alp};
      if (nphase == 3) p.cell(1).PHASE3->OILALP = {oil, oil};
      END_STATE beyond = gas ? p.R() : p.S();
      fill(k.line, alp, oil);
      beyond(bd_row::ALP_OLD) = alp;
      beyond(bd_row::OIL_OLD) = oil;
      CPTFACE_T& inlet = p.face(1);
      inlet.VVT = inlet.VLT = {0.0, 0.0};
      if (nphase == 3) inlet.PHASE3->VWT = {0.0, 0.0};
      CPTFACE_T& out = p.face(k.face);
      if (!k.outflow) {
        out.VV = out.VL = out.VVT = out.VLT = {-2.0, -2.0};
        if (nphase == 3) out.PHASE3->VW = out.PHASE3->VWT = {-2.0, -2.0};
        for (int32_t r : {bd_row::VLT_CUR, bd_row::VVT_CUR, bd_row::VLT_COPY, bd_row::VVT_COPY}) beyond(r) = -4.0;
      }
      ASSERT_EQ(p.run(), 0);
      const double expect = k.outflow ? 2.0 / 1.2 : -2.4;
      EXPECT_NEAR(gas ? out.VV(2) : out.VL(2), expect, 1e-12);
    }
  }
}

// A separator's gas outlet is closed to the liquids and its liquid outlet to the gas, by
// the closing mark in their friction words. A closed phase passes nothing, whatever it
// moved at before (a line's initial state gives the vessel's faces its velocities) and
// whatever the pressure does: velocity and pressure derivative 0. Friction linearised about
// the old velocity, F |V| (2 v - V), left it half the old velocity however large F was, and
// the gas outlet of a flooded vessel went on passing its liquid. The open phase of each
// outlet moves as it does without the mark (2 / 1.2 m/s, its drag gone as the closure
// zeroes it there).
TEST(FirstPass, ASeparatorOutletPassesNoneOfThePhaseItIsClosedTo) {
  for (const int32_t nphase : {2, 3}) {
    SCOPED_TRACE(std::to_string(nphase) + " phases");
    PassFixture p(nphase, 1, "SEPAR");
    p.cell(1).P(1) = 1e5 + 500.0;  // a push towards both outlets
    CPTFACE_T& gas_out = p.face(2);
    CPTFACE_T& liquid_out = p.face(3);
    gas_out.FWALL = prep::closure::BLOCK_MARK;
    if (nphase == 3) gas_out.PHASE3->FWWAT = prep::closure::BLOCK_MARK;
    liquid_out.FWANN = prep::closure::BLOCK_MARK;
    auto no_drag = [nphase](CPTFACE_T& f) {
      f.CIFN(1) = f.CIFN(2) = 0.0;
      if (nphase == 3)
        for (int32_t k = 1; k <= 4; ++k) f.PHASE3->WMT(k) = 0.0;
    };
    no_drag(gas_out);
    no_drag(liquid_out);
    PassFixture open(nphase, 1, "SEPAR");
    open.cell(1).P(1) = 1e5 + 500.0;
    no_drag(open.face(2));
    no_drag(open.face(3));
    ASSERT_EQ(p.run(), 0);
    ASSERT_EQ(open.run(), 0);
    EXPECT_EQ(gas_out.VL(2), 0.0);
    EXPECT_EQ(gas_out.DVLDP, 0.0);
    EXPECT_EQ(liquid_out.VV(2), 0.0);
    EXPECT_EQ(liquid_out.DVVDP, 0.0);
    EXPECT_GT(open.face(2).VL(2), 1.0);  // unmarked, the liquid would leave by the gas outlet
    EXPECT_NEAR(gas_out.VV(2), open.face(2).VV(2), 1e-13);
    EXPECT_NEAR(gas_out.DVVDP, open.face(2).DVVDP, 1e-16);
    EXPECT_NEAR(liquid_out.VL(2), open.face(3).VL(2), 1e-13);
    EXPECT_NEAR(liquid_out.DVLDP, open.face(3).DVLDP, 1e-16);
    if (nphase == 3) {
      EXPECT_EQ(gas_out.PHASE3->VW(2), 0.0);
      EXPECT_EQ(gas_out.PHASE3->DVWDP, 0.0);
    }
  }
}

// The drag a separator outlet's open phase gets from the step preparation (where it comes in
// from a line in which the closed phase stands) holds it only as it comes in. Here the gas
// comes back into the vessel through the gas outlet at 2 m/s. With the line's pressure
// above the vessel's the drag holds it back against that push. With the vessel's above,
// the step turns the gas out of the vessel, where it meets none of the standing liquid: the
// face then moves exactly as without the drag, its pressure derivative too. Dragged all
// the same, the liquid a flooding vessel had to give up through its liquid outlet was held
// in, and the vessel's pressure rose to four times the outlet's in one step.
TEST(FirstPass, ASeparatorOutletsDragHoldsOnlyWhatComesIn) {
  for (const int32_t nphase : {2, 3}) {
    for (const double line_over_vessel : {5e4, -5e4}) {
      SCOPED_TRACE(std::to_string(nphase) + " phases, line " + std::to_string(line_over_vessel) +
                   " Pa over the vessel");
      auto outlet = [&](double drag) {
        auto p = std::make_unique<PassFixture>(nphase, 1, "SEPAR");
        p->Rrows(bd_row::P_OLD) = 1e5 + line_over_vessel;
        CPTFACE_T& f = p->face(2);
        f.FWALL = prep::closure::BLOCK_MARK;
        if (nphase == 3) f.PHASE3->FWWAT = prep::closure::BLOCK_MARK;
        f.VV = f.VVT = {-2.0, -2.0};
        f.VL = f.VLT = {0.0, 0.0};
        f.CIFN(1) = f.CIFN(2) = drag;
        if (nphase == 3)
          for (int32_t k = 1; k <= 4; ++k) f.PHASE3->WMT(k) = 0.0;
        EXPECT_EQ(p->run(), 0);
        return p;
      };
      const auto held = outlet(2000.0), free = outlet(0.0);
      const CPTFACE_T &h = held->face(2), &g = free->face(2);
      if (line_over_vessel > 0.0) {
        ASSERT_LT(g.VV(2), -2.0) << "pushed in, the free gas speeds up";
        EXPECT_LT(h.VV(2), 0.0);
        EXPECT_GT(h.VV(2), 0.1 * g.VV(2)) << "the drag holds it back against the push";
        EXPECT_LT(std::fabs(h.DVVDP), std::fabs(g.DVVDP));
      } else {
        ASSERT_GT(g.VV(2), 0.0) << "the step turns the gas out of the vessel";
        EXPECT_EQ(h.VV(2), g.VV(2));
        EXPECT_EQ(h.DVVDP, g.DVVDP);
      }
    }
  }
}

// A TEE's side on an outlet whose pressure stands above the TEE's: the side face, still
// leaving the TEE at 60 m/s, must slow down, however fast the main line pours into the
// TEE behind it (face 1 predicted at 40 m/s against the side face's 10). Taken from face 1,
// the main line's flow gave the side face a gradient c (10 - 40) < 0 that pushed it out
// harder than the pressure held it back.
TEST(FirstPass, TeeSideLeavingAgainstTheOutletPressureSlowsDown) {
  for (const int32_t nphase : {2, 3}) {
    for (const double main_inflow : {0.0, 40.0, 400.0}) {
      SCOPED_TRACE(std::to_string(nphase) + " phases, main line at " + std::to_string(main_inflow) + " m/s");
      PassFixture p(nphase, 1, "TEE  ");
      p.rec.GLB.DELT = 0.04;
      p.rec.CURCOMP.KENDS() = 2;  // on the outlet's BREAK, no junction variable
      p.rec.CURCOMP.JIDXS() = 0;
      p.cell(1).DX = 0.5;
      p.Srows(bd_row::P_OLD) = 1e5 + 4e4;
      CPTFACE_T& side = p.face(3);
      side.VV = side.VL = {60.0, 60.0};
      side.VVT = side.VLT = {10.0, 10.0};
      CPTFACE_T& main = p.face(1);
      main.VVT = main.VLT = {main_inflow, main_inflow};
      if (nphase == 3) {
        side.PHASE3->VW = {60.0, 60.0};
        side.PHASE3->VWT = {10.0, 10.0};
        main.PHASE3->VWT = {main_inflow, main_inflow};
      }
      ASSERT_EQ(p.run(), 0);
      // The pressure alone takes 0.04 * 4e4 * 2 / 50 = 64 m/s off; the fluid drawn from
      // rest in the TEE convects the side face's own velocity, c V v with c = 2 per m:
      // (1 + 0.04 * 2 * 60) v = 60 - 64.
      const double v = (60.0 - 64.0) / (1.0 + 0.04 * 2.0 * 60.0);
      EXPECT_NEAR(side.VV(2), v, 1e-12);
      EXPECT_NEAR(side.VL(2), v, 1e-12);
      if (nphase == 3) {
        EXPECT_NEAR(side.PHASE3->VW(2), v, 1e-12);
      }
    }
  }
}

// Fluid leaving a TEE's body through its side face is drawn from rest there: its
// convection is the face's own velocity over the body, c V v, which holds the outflow
// back whatever the face's predictor says. A predictor turned against the outflow (the
// pressure beyond rising above the body's) gave a gradient c (T - 0) < 0 that drove the
// outflow on against the pressure and emptied the tee's body. Here 50 m/s out, 40 m/s
// taken off by the pressure in the step:
// (1 + 0.1 * 1 * 50) v = 50 - 40, the same for every predictor (taken from the predictor
// it was 510 m/s for -100, 5 for 10, 0.91 for 100).
TEST(FirstPass, TeeSideOutflowConvectsItsOwnVelocityWhateverItsPredictor) {
  for (const int32_t nphase : {2, 3}) {
    for (const double predictor : {-100.0, 10.0, 100.0}) {
      SCOPED_TRACE(std::to_string(nphase) + " phases, predictor " + std::to_string(predictor) + " m/s");
      PassFixture p(nphase, 1, "TEE  ");
      p.rec.GLB.DELT = 0.1;
      p.rec.CURCOMP.KENDS() = 2;  // on the outlet's BREAK, no junction variable
      p.rec.CURCOMP.JIDXS() = 0;
      p.cell(1).DX = 1.0;
      p.Srows(bd_row::P_OLD) = 1e5 + 2e4;
      CPTFACE_T& side = p.face(3);
      side.VV = side.VL = {50.0, 50.0};
      side.VVT = side.VLT = {predictor, predictor};
      if (nphase == 3) {
        side.PHASE3->VW = {50.0, 50.0};
        side.PHASE3->VWT = {predictor, predictor};
      }
      ASSERT_EQ(p.run(), 0);
      const double v = (50.0 - 40.0) / (1.0 + 0.1 * 50.0);
      EXPECT_NEAR(side.VV(2), v, 1e-12);
      EXPECT_NEAR(side.VL(2), v, 1e-12);
      if (nphase == 3) {
        EXPECT_NEAR(side.PHASE3->VW(2), v, 1e-12);
      }
    }
  }
}

// The interphase heat-transfer coefficient of a TEE's cell comes with an open side face.
TEST(FirstPass, TeeInterphaseHeatOnlyWithAnOpenSide) {
  for (double fa : {0.0, 0.01}) {
    PassFixture p(2, 1, "TEE  ");
    p.face(3).FA = fa;
    EXPECT_EQ(p.run(), 0);
    EXPECT_EQ(p.cell(1).HLV(2), fa > 0.0 ? 1.0e7 : 0.0);
  }
}

}  // namespace
}  // namespace vtd::solver
