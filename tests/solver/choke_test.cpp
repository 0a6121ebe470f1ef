// The choked-flow limit of a face on the ideal-gas and constant-bulk-modulus stand-in, and
// the faces at which the two-phase first pass calls it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "solver/choke.h"
#include "solver/first_pass_fixture.h"

namespace vtd::solver {
namespace {

using test::PassFixture;

/// The limit on face 2 of a fixture, with the donor state (alpha, 1 bar, 300 K).
struct Choke {
  explicit Choke(int32_t option) { p.rec.HOST_OPTIONS.CHOKED_FLOW = option; }
  int32_t call(double alpha, double vvn, double vln, double vv = 0.0, double vl = 0.0) {
    CPTFACE_T& f = p.face(2);
    f.VV = {vv, vvn};
    f.VL = {vl, vln};
    f.DVVDP = f.DVLDP = 7.0;
    OUTER_WORK w(p.rec, p.passes, p.flash);
    return SCRATCH_CELL_PROPS(w, p.props, p.work.CHOKE, {alpha, 1e5, 300.0, 300.0}, f, p.cell(1));
  }
  CPTFACE_T& f() { return p.face(2); }
  PassFixture p;
};

TEST(ChokedFlow, AlmostNoGasIsNeverChoked) {
  Choke k(1);
  EXPECT_EQ(k.call(1e-5, 400.0, 400.0), 0);
  EXPECT_EQ(k.p.props.calls, 0);
  EXPECT_EQ(k.f().VV(2), 400.0);
}

// Gas only: the sound speed sqrt(1.4 * 287 * 300) = 347.1887 m/s; the face relaxes towards
// it, the liquid pointing against the gas is stopped, and an ideal gas's sound speed does
// not depend on the pressure.
TEST(ChokedFlow, GasOnly) {
  Choke k(1);
  EXPECT_EQ(k.call(1.0, -400.0, 1.0, -300.0, 0.5), CHOKE_GAS_ONLY);
  const double c = std::sqrt(1.4 * 287.0 * 300.0);
  EXPECT_NEAR(c, 347.1887, 1e-4);
  EXPECT_NEAR(k.f().VV(2), 0.9 * -300.0 - 0.1 * c, 1e-10);
  EXPECT_NEAR(k.f().VV(2), -304.71887, 1e-5);
  EXPECT_NEAR(k.f().DVVDP, 0.0, 1e-15);
  EXPECT_EQ(k.f().DVLDP, 7.0);
  EXPECT_DOUBLE_EQ(k.f().VL(2), 0.9 * 0.5);
  EXPECT_EQ(k.p.props.calls, 2);
  // Slower than sound: one evaluation, the face as it was.
  Choke s(1);
  EXPECT_EQ(s.call(1.0, -300.0, 1.0, -300.0, 0.5), 0);
  EXPECT_EQ(s.f().VV(2), -300.0);
  EXPECT_EQ(s.f().DVVDP, 7.0);
  EXPECT_EQ(s.p.props.calls, 1);
  // The gas-only limit holds for any option.
  Choke t(3);
  EXPECT_EQ(t.call(1.0, -400.0, 1.0, -300.0, 0.5), CHOKE_GAS_ONLY);
}

// Frozen mixture at void 0.5 and 1 bar: both compressibilities are clamped at 1e-5, so
// c = 21.5290 m/s; both phases go to c, the derivatives from the sound speed at 0.99 bar.
TEST(ChokedFlow, FrozenMixture) {
  Choke k(1);
  EXPECT_EQ(k.call(0.5, 30.0, 5.0, 10.0, 4.0), CHOKE_TWO_PHASE);
  const double rg = 1e5 / (287.0 * 300.0);
  const double rm = 0.5 * rg + 0.5 * 1000.0;
  const double c = std::sqrt(1.0 / (rm * (0.5e-5 / rg + 0.5e-5 / 1000.0)));
  EXPECT_NEAR(c, 21.5290, 1e-4);
  EXPECT_NEAR(k.f().VV(2), 0.9 * 10.0 + 0.1 * c, 1e-10);
  EXPECT_NEAR(k.f().VL(2), 0.9 * 4.0 + 0.1 * c, 1e-10);
  EXPECT_NEAR(k.f().DVVDP, 1.0875e-4, 1e-8);
  EXPECT_DOUBLE_EQ(k.f().DVVDP, k.f().DVLDP);
}

// Only the liquid above the sound speed: option 1 sets both phases to c, option 4 caps only
// the liquid. Flow to the left (G < 0) gives -c.
TEST(ChokedFlow, FrozenOptionsOneAndFour) {
  const double rg = 1e5 / (287.0 * 300.0);
  const double rm = 0.5 * rg + 0.5 * 1000.0;
  const double c = std::sqrt(1.0 / (rm * (0.5e-5 / rg + 0.5e-5 / 1000.0)));
  Choke one(1);
  EXPECT_EQ(one.call(0.5, 10.0, 25.0), CHOKE_TWO_PHASE);
  EXPECT_NEAR(one.f().VV(2), 0.1 * c, 1e-10);
  EXPECT_NEAR(one.f().VL(2), 0.1 * c, 1e-10);
  Choke four(4);
  EXPECT_EQ(four.call(0.5, 10.0, 25.0), CHOKE_TWO_PHASE);
  EXPECT_NEAR(four.f().VV(2), 0.1 * 10.0, 1e-12);
  EXPECT_NEAR(four.f().VL(2), 0.1 * c, 1e-10);
  Choke back(1);
  EXPECT_EQ(back.call(0.5, -10.0, -25.0), CHOKE_TWO_PHASE);
  EXPECT_NEAR(back.f().VV(2), -0.1 * c, 1e-10);
}

// Equilibrium mixture: a mass flux below the critical one leaves the face, though the gas
// runs faster than G_c / rho_m.
TEST(ChokedFlow, EquilibriumMassFlux) {
  Choke k(2);
  const double vv = 200.0;
  EXPECT_EQ(k.call(0.5, vv, 0.0), 0);
  EXPECT_EQ(k.f().VV(2), vv);
  EXPECT_EQ(k.f().DVVDP, 7.0);
  // A liquid fast enough for the mass flux to exceed the critical one is choked.
  Choke fast(2);
  EXPECT_EQ(fast.call(0.5, 30.0, 200.0), CHOKE_TWO_PHASE);
  EXPECT_NE(fast.f().VV(2), 30.0);
  EXPECT_TRUE(std::isfinite(fast.f().DVVDP));
}

// No model for the option, no finite intermediate, a property failure: the face stays.
TEST(ChokedFlow, FaceUnchanged) {
  Choke three(3);
  EXPECT_EQ(three.call(0.5, 30.0, 5.0), 0);
  EXPECT_EQ(three.f().VV(2), 30.0);
  EXPECT_EQ(three.f().DVVDP, 7.0);
  Choke zero_a(1);  // A = cv + R = 0
  zero_a.p.props.CV = -287.0;
  EXPECT_EQ(zero_a.call(1.0, 400.0, 0.0), 0);
  EXPECT_EQ(zero_a.f().VV(2), 400.0);
  Choke zero_a2(1);
  zero_a2.p.props.CV = -287.0;
  zero_a2.p.props.CVL = 0.0;
  EXPECT_EQ(zero_a2.call(0.5, 400.0, 0.0), 0);
  EXPECT_EQ(zero_a2.f().VV(2), 400.0);
  Choke failing(1);
  failing.p.props.fail_at = 1;
  EXPECT_EQ(failing.call(0.5, 30.0, 5.0), 0);
  EXPECT_EQ(status::code(), status::HANDLER_FAILURE);
  EXPECT_EQ(failing.f().VV(2), 30.0);
  status::clear();
  Choke failing2(1);
  failing2.p.props.fail_at = 2;  // in the derivative stage: nothing stored either
  EXPECT_EQ(failing2.call(0.5, 30.0, 5.0), 0);
  EXPECT_EQ(failing2.f().VV(2), 30.0);
  EXPECT_EQ(failing2.f().DVVDP, 7.0);
  status::clear();
}

// Where the two-phase pass calls the limit: fast gas (>= 15 m/s) through a restriction
// (the face's area below 1.01 times the smaller neighbouring one; at an end face the inner
// one) or into a BREAK, with the option on. Gas only, and every face's donor (the left
// side) at its own pressure, so that the pressures seen name the faces tested.
TEST(ChokedFlow, TriggersOfThePipeForm) {
  struct Case {
    const char* what;
    int32_t option, kendl, kendr;
    double speed;
    double fa[3];
    std::vector<int> faces;
  };
  const Case cases[] = {
      {"option off", 0, 1, 1, 20.0, {0.01, 0.01, 0.01}, {}},
      {"slow gas", 1, 1, 1, 14.9, {0.01, 0.01, 0.01}, {}},
      {"interior face as wide as the smaller neighbour", 1, 1, 1, 20.0, {0.02, 0.01, 0.02}, {2}},
      {"interior face 1.02 times the smaller neighbour", 1, 1, 1, 20.0, {0.02, 0.0102, 0.01}, {3}},
      {"BREAK end, however wide", 1, 1, 2, 20.0, {0.02, 0.01, 1.0}, {2, 3}},
      {"FILL end never", 1, 0, 1, 20.0, {0.005, 0.02, 0.02}, {3}},
      {"closed face never", 1, 1, 1, 20.0, {0.02, 0.0, 0.02}, {}},
      {"neighbour's end by the inner area", 1, -1, 1, 20.0, {0.005, 0.02, 0.03}, {1}},
  };
  for (const Case& k : cases) {
    PassFixture p;
    p.rec.HOST_OPTIONS.CHOKED_FLOW = k.option;
    p.rec.CURCOMP.KENDL() = k.kendl;
    p.rec.CURCOMP.KENDR() = k.kendr;
    p.Lrows(bd_row::P_OLD) = 1e5 + 1.0;
    p.cell(1).P(1) = 1e5 + 2.0;
    p.cell(2).P(1) = 1e5 + 3.0;
    p.Rrows(bd_row::P_OLD) = 1e5 + 4.0;
    for (CPTCELL_T& c : p.comp().CELLS) c.ALP = {1.0, 1.0};
    p.Lrows(bd_row::ALP_OLD) = p.Rrows(bd_row::ALP_OLD) = 1.0;
    for (int32_t j = 1; j <= 3; ++j) {
      CPTFACE_T& f = p.face(j);
      f.FA = k.fa[j - 1];
      f.VV = f.VVT = {k.speed, k.speed};
      f.VL = f.VLT = {0.0, 0.0};
    }
    EXPECT_EQ(p.run(), 0) << k.what;
    std::vector<int> seen;
    for (double P : p.props.P_seen) seen.push_back(static_cast<int>(std::lround(P - 1e5)));
    EXPECT_EQ(seen, k.faces) << k.what;
  }
}

// The donor state handed to the limit at an end face comes from the neighbour's record:
// pressure row 14, void row 7, liquid and gas temperatures rows 49 and 48.
TEST(ChokedFlow, DonorStateFromTheEndRecord) {
  PassFixture p;
  p.rec.HOST_OPTIONS.CHOKED_FLOW = 1;
  p.rec.CURCOMP.KENDL() = 2;
  p.rec.CURCOMP.KENDR() = 0;
  p.Lrows(bd_row::P_OLD) = 2e5;
  p.Lrows(bd_row::ALP_OLD) = 1.0;
  p.Lrows(bd_row::TL_OLD) = 280.0;
  p.Lrows(bd_row::TV_OLD) = 290.0;
  for (CPTFACE_T& f : p.comp().FACES) f.VV = f.VVT = {20.0, 20.0};
  EXPECT_EQ(p.run(), 0);
  ASSERT_GE(p.props.P_seen.size(), 1u);
  EXPECT_EQ(p.props.P_seen[0], 2e5);
  EXPECT_EQ(p.props.TL_seen[0], 280.0);
  EXPECT_EQ(p.props.TV_seen[0], 290.0);
}

// The TEE and SEPAR form tests only with a BREAK at one of its ends, and not at an end the
// neighbour decides as a FILL.
TEST(ChokedFlow, TriggersOfTheSideForm) {
  struct Case {
    const char* what;
    int32_t kendl, kendr, kends;
    double fa1, fa2, fa3;
    int expected_calls;
  };
  const Case cases[] = {
      {"no BREAK", 1, 1, 1, 0.001, 0.001, 0.001, 0},
      {"left BREAK, wide faces: face 1 only", 2, 1, 1, 1.0, 2.0, 2.0, 1},
      {"right BREAK: every restriction", 1, 2, 1, 0.01, 0.01, 0.01, 3},
      {"side BREAK, FILL on the left", 0, 1, 2, 1.0, 2.0, 1.0, 1},
  };
  for (const Case& k : cases) {
    PassFixture p(2, 1, "TEE  ");
    p.rec.HOST_OPTIONS.CHOKED_FLOW = 1;
    // A short step: the side face, with nothing behind it moving along the branch, slows by
    // its own convection, to 20 / (1 + 0.01 * 20) = 16.7 m/s, still fast enough to choke.
    p.rec.GLB.DELT = 0.01;
    p.rec.CURCOMP.KENDL() = k.kendl;
    p.rec.CURCOMP.KENDR() = k.kendr;
    p.rec.CURCOMP.KENDS() = k.kends;
    p.cell(1).ALP = {1.0, 1.0};
    for (END_STATE e : {p.L(), p.R(), p.S()}) {
      e(bd_row::ALP_OLD) = 1.0;
      e(bd_row::VVT_CUR) = e(bd_row::VVT_COPY) = 20.0;
      e(bd_row::VLT_CUR) = e(bd_row::VLT_COPY) = 0.0;
    }
    const double fa[3] = {k.fa1, k.fa2, k.fa3};
    for (int32_t j = 1; j <= 3; ++j) {
      p.face(j).FA = fa[j - 1];
      p.face(j).VV = p.face(j).VVT = {20.0, 20.0};
      p.face(j).VL = p.face(j).VLT = {0.0, 0.0};
    }
    EXPECT_EQ(p.run(), 0) << k.what;
    // Each call at 20 m/s (below the sound speed) evaluates once.
    EXPECT_EQ(p.props.calls, k.expected_calls) << k.what;
  }
}

}  // namespace
}  // namespace vtd::solver
