// No closure returns NaN or +-Inf over a grid of physical states, the mended points
// included: equal densities, inversion cuts of 0 and 1, pure oil and pure water,
// counter-current oil and water, empty and full pipes, zero velocities and viscosities
// of end states.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <sstream>
#include <string>

#include "prep/closure/friction.h"
#include "prep/closure/interfacial2.h"
#include "prep/closure/oil_water.h"
#include "prep/closure/stratified.h"
#include "prep/closure/wall_friction.h"

namespace vtd::prep::closure {
namespace {

// Counts the states with a non-finite result and remembers the first.
class FiniteCheck {
 public:
  // Each call counts one state. The first non-finite value in the list marks the whole state bad
  // and stops the scan, so a state with several NaNs still adds only one to bad_.
  void operator()(std::initializer_list<double> values, const std::string& state) {
    ++states_;
    for (double v : values)
      if (!std::isfinite(v)) {
        // The post-increment tests the old count, so only the first failing state's label is kept
        // in first_; later failures only raise bad_.
        if (bad_++ == 0) first_ = state;
        return;
      }
  }
  // The first expectation stops an empty grid from passing with bad_ == 0. The second reports the
  // bad count, the total and the first failing state, so that state can be rerun.
  void expect_clean(const char* closure) const {
    EXPECT_GT(states_, 0) << closure;
    EXPECT_EQ(bad_, 0) << closure << ": " << bad_ << " of " << states_ << " states, first " << first_;
  }

 private:
  // The largest grid here, the two-field test, makes 497664 iterations of two checks each, close
  // to a million states.
  long states_ = 0, bad_ = 0;
  std::string first_;
};

template <class... T>
std::string describe(const T&... v) {
  // Streams each argument followed by a space, so describe("Re", 500.0, "rr", 0.0) gives "Re 500
  // rr 0 ". It is used only to label a failing state.
  std::ostringstream s;
  ((s << v << ' '), ...);
  return s.str();
}

// Each row is {liquid density, gas density}. The rows include equal densities and a step of only
// 1e-7, which test any division by the density difference.
const double kDensityPairs[][2] = {{800.0, 20.0}, {1000.0, 1.2}, {600.0, 600.0}, {50.0, 49.9999999}};

TEST(FiniteClosures, FrictionDragAndLevel) {
  FiniteCheck check;
  // The Reynolds numbers sit on and just beside the switch points 500 and 5000, plus zero and
  // extreme values. Zero roughness is among the four rr values.
  for (double Re : {0.0, 1e-6, 1.0, 499.9, 500.0, 2750.0, 4999.999, 5000.0, 1e5, 1e9, 1e15})
    for (double rr : {0.0, 1e-6, 1e-3, 0.05}) check({FANNING_FRICTION(Re, rr)}, describe("Re", Re, "rr", rr));
  // i / 1000 sweeps a from 0 to 1 inclusive in 1001 points, so both ends, where floors and caps
  // apply, are hit.
  for (int i = 0; i <= 1000; ++i)
    for (double q : {0.01, 1.0}) check({STRAT_LEVEL_HEIGHT(i / 1000.0, q)}, describe("a", i / 1000.0));
  // The grid puts u = 0 and mu = 0 into the same calls, along with both densities and both
  // diameters; only the drag coefficient c is checked.
  for (double rho : {0.5, 1000.0})
    for (double u : {0.0, 1e-6, 10.0})
      for (double mu : {0.0, 1e-6, 1e-2})
        for (double D : {0.01, 1.0}) check({BUBBLE_DRAG(rho, u, mu, D).c}, describe(rho, u, mu, D));
  check.expect_clean("friction, level and drag");
}

TEST(FiniteClosures, AnnularAndWavyInterfaces) {
  FiniteCheck check;
  for (const auto& rho : kDensityPairs)
    for (double ag : {0.0, 0.5, 0.999, 1.0})
      for (double VL : {0.0, 1.0})
        for (double VG : {0.0, 0.5, 20.0})
          for (double sigma : {0.0, 0.03})
            for (int32_t nff : {1, 2, 3})
              for (double mu_l : {0.0, 1e-3})
                for (double w : {0.0, 0.5, 1.0}) {
                  // The wall words 0.01 and 0.004, the 0.1 m pipe with area 0.00785 m2, the gas
                  // viscosity and the roughness 1e-4 are fixed. The grid covers a gas fraction of
                  // 1, zero surface tension, zero liquid viscosity and each nff option.
                  const AnnularFilm r = ANNULAR_FILM_FRICTION(0.01, 0.004, ag, VL, VG, 0.1, sigma, rho[0], rho[1], mu_l,
                                                              1.5e-5, nff, 0.00785, 1e-4, w);
                  check({r.ci, r.FWALL, r.FWANN}, describe("annular", rho[0], rho[1], ag, VL, VG, sigma, nff, w));
                }
  for (const auto& rho : kDensityPairs)
    for (double uG : {0.0, 0.01, 1.0, 30.0})
      for (double Si : {0.0, 0.05, 0.1})
        for (double SG : {0.0, 0.2})
          for (double DhG : {0.0, 0.05}) {
            // Gas density comes first here, and Si, SG and DhG each include zero.
            const WaveFriction r = WAVE_FRICTION(rho[1], rho[0], uG, 0.01, 0.004, Si, SG, DhG);
            check({r.fi, r.uG, r.DhG}, describe("wave", rho[0], rho[1], uG, Si, SG, DhG));
          }
  check.expect_clean("annular film and wavy interface");
}

TEST(FiniteClosures, OilWaterDispersionMixingAndLayers) {
  FiniteCheck check;
  // The first argument steps from 0 to 1 by 0.05. The cuts include both ends and 1/1.01, just
  // below 1.
  for (double cut : {0.0, 0.5, 1.0 / 1.01, 1.0})
    for (int i = 0; i <= 20; ++i) check({dispersion_viscosity(i / 20.0, 5e-3, 1e-3, cut)}, describe("cut", cut, i));
  for (double hL : {0.0, 0.03, 0.09})
    for (double ag : {0.0, 0.3, 0.9})
      for (double ao : {0.0, 0.05, 0.1})
        for (double u : {0.0, 0.5, 3.0})
          for (double rw : {800.0, 1000.0})  // equal oil and water densities included
            for (double cut : {0.0, 0.5, 1.0})
              for (int32_t mix : {1, 2})
                for (int32_t visc : {1, 2}) {
                  // Oil is 800 kg/m3, so rw = 800 gives zero oil-water density difference. u = 0
                  // zeroes the first and third speeds, and hL = 0 gives an empty layer.
                  const OwDispersion r =
                      OW_DISPERSION(hL, ag, ao, u, 5.0, 0.5 * u, 800.0, 20.0, rw, 0.1, 5e-3, 1e-3, mix, visc, cut);
                  check({r.wgt}, describe("dispersion", hL, ag, ao, u, rw, cut, mix, visc));
                  // With ag = 0 this hits the no-gas case, which the friction test expects to
                  // return 1.
                  check({LAYER_RATIO3(ag, ao, u, 5.0, 0.5 * u, 5e-3, 1.5e-5, 1e-3)}, describe("layers", ag, ao, u));
                }
  // 1 - 1e-11 is a pipe just short of full gas, and -1e-12 is a water velocity barely below zero.
  // Negative vO with positive vW gives counter-current oil and water.
  for (double ag : {0.0, 0.5, 1.0 - 1e-11, 1.0})
    for (double ao : {0.0, 0.25})
      for (double vO : {-2.0, 0.0, 1.0})
        for (double vW : {-2.0, -1e-12, 0.0, 1.0, 2.0})
          for (double c : {0.0, 0.4, 1.0})
            for (double w : {0.0, 0.5, 1.0})
              for (int32_t visc : {0, 1, 2})
                for (double cut : {0.0, 0.5, 1.0}) {
                  // Every output is checked, including the returned velocities and weight.
                  const OilWater r = OIL_WATER_MIX(800.0, 1000.0, 5e-3, 1e-3, ag, ao, vO, vW, c, w, visc, cut);
                  check({r.rho_o, r.rho_w, r.mu_o, r.mu_w, r.vO, r.vW, r.w},
                        describe("mix", ag, ao, vO, vW, c, w, visc, cut));
                }
  check.expect_clean("oil-water closures");
}

TEST(FiniteClosures, WallFrictionFaceModel) {
  FiniteCheck check;
  for (const auto& rho : kDensityPairs)
    for (double alpha : {0.0, 0.0005, 0.005, 0.5, 0.9, 0.95, 0.995, 1.0})
      for (double v : {0.0, 1e-12, -3.0, 3.0})
        for (int32_t nff : {1, 2, -1, -91, -95, -100, 100})
          for (WallFamily family : {WallFamily::PIPE2, WallFamily::PIPE3, WallFamily::BRANCH})
            for (bool phase3 : {false, true})
              for (double phi_o : {0.0, 0.5})
                for (double cut : {0.0, 1.0})
                  for (bool end_without_props : {false, true}) {
                    // A fresh face is built for each state, so no field carries over from the
                    // previous iteration.
                    WallFace f;
                    f.NFF = nff;
                    f.family = family;
                    f.phase3 = phase3;
                    f.VM = v;
                    f.VL = -v;  // oil and water counter-current
                    f.VW = v;
                    f.HD = 0.1;
                    f.FA = 0.007;
                    f.FRIC = 1e-4;
                    f.FRIC_NEIGHBOUR = 1e-3;
                    f.INVERSION_CUT = cut;
                    for (WallSide* s : {&f.L, &f.R}) {
                      s->DX = 1.0;
                      // The left and right cells get different volumes.
                      s->VOL = s == &f.L ? 0.008 : 0.006;
                      s->ALP = alpha;
                      s->ROV = rho[1];
                      s->ROL = rho[0];
                      // The mixture density is the alpha-weighted mean, so at alpha 0 or 1 it
                      // equals one phase exactly.
                      s->ROM = alpha * rho[1] + (1.0 - alpha) * rho[0];
                      s->VISV = 1.2e-5;
                      s->VISL = 1e-3;
                      // The oil fraction is capped so that oil plus gas never exceeds 1: alpha
                      // 0.995 with phi_o 0.5 gives 0.005.
                      s->OILALP = std::fmin(phi_o, 1.0 - alpha);
                      s->ROWAT = rho[0];
                      s->VISWAT = 1e-3;
                    }
                    if (end_without_props) {
                      // The left cell becomes an end cell with all three viscosities set to zero.
                      f.L.end = true;
                      f.L.VISL = f.L.VISV = f.L.VISWAT = 0.0;
                      f.R.VISV = 0.0;  // a cell without gas viscosity: the 1e-9 floor
                    }
                    // Both viscosity options run on the same face, and each run counts as its own
                    // state.
                    for (int32_t visc : {0, 1}) {
                      f.OW_VISC_OPT = visc;
                      const WallFriction r = wall_friction_face(f);
                      check({r.FWALL, r.FWANN},
                            describe("wall", rho[0], rho[1], alpha, v, nff, int(family), phase3, phi_o, cut, visc));
                    }
                  }
  check.expect_clean("wall friction");
}

TEST(FiniteClosures, StratifiedAndTwoFieldClosures) {
  FiniteCheck check;
  for (const auto& rho : kDensityPairs)
    for (double abar : {1e-7, 0.0005, 0.3, 0.5, 0.97, 0.99, 0.9999, 1.0})
      for (double dl : {-0.2, 0.0, 0.2})
        for (double grav : {0.0, 0.01, 0.1, 0.3, -0.5, 0.95})
          for (double gn : {0.0, 0.6})
            for (double vl : {0.0, 0.5, -0.5})
              for (double vg : {0.0, 0.3, 3.0, 30.0})
                for (double sigma : {0.0, 0.02})
                  for (int32_t nff : {0, 1, 3})
                    for (double fifg : {-1.0, 0.0, 1.0})
                      for (int32_t mode : {1, 2}) {
                        TwoFieldFace f;
                        f.ABAR = f.ALPGD = abar;
                        // The cell fractions are offset by plus and minus dl and clamped to [0,
                        // 1]: abar 0.97 with dl 0.2 gives ALPL 1 and ALPR 0.77.
                        f.ALPL = std::fmin(1.0, std::fmax(0.0, abar + dl));
                        f.ALPR = std::fmin(1.0, std::fmax(0.0, abar - dl));
                        f.RHOL = rho[0];
                        f.RHOG = rho[1];
                        f.SIGD = sigma;
                        f.MULD = 1e-3;
                        f.MUGD = 1.5e-5;
                        f.DL = 0.1;
                        f.DR = 0.12;
                        f.HD = 0.1;
                        f.DXL = 1.0;
                        f.DXR = 0.5;
                        f.R = 2.0 / 1.5;
                        f.VL1 = vl;
                        f.VL2 = 0.9 * vl;
                        f.VV1 = vg;
                        f.VV2 = 1.1 * vg;
                        f.GRAV = grav;
                        f.GRAVL = gn;
                        // The two neighbours get opposite slopes.
                        f.GRAVR = -gn;
                        f.FA = 0.0079;
                        // nff 0 gets a larger FRIC than options 1 and 3.
                        f.FRIC = nff == 0 ? 0.005 : 1e-4;
                        f.FWALL = 0.01;
                        // FWANN is nonzero only on faces with more than 0.9 gas.
                        f.FWANN = abar > 0.9 ? 0.004 : 0.0;
                        f.NFF = nff;
                        f.CIFN1 = 10.0;
                        // CIFN2 follows the gas speed, so it is zero whenever vg is.
                        f.CIFN2 = vg;
                        f.CIFN2L = 5.0;
                        f.SIM_MODE = mode;
                        f.FIFG = fifg;
                        f.NSTREAM = 1;
                        f.DELT = 0.05;
                        const TwoFieldClosure r = two_field_interfacial_closure(f);
                        // Nine outputs are checked per state, among them both CIFN entries, three
                        // FMOUT entries, the level and the chord.
                        check({r.CIFN(1), r.CIFN(2), r.FMOUT(1), r.FMOUT(2), r.FMOUT(3), r.FWALL, r.FWANN, r.HLEV,
                               r.SCHORD},
                              describe("two-field", rho[0], rho[1], abar, dl, grav, gn, vl, vg, sigma, nff, fifg, mode));
                        // The second argument is 1e3 times vg, and 1 - abar is the liquid
                        // fraction. vg = 0 zeroes both speeds at once.
                        const InterfaceFriction s = STRAT_INTERFACE_FRICTION(f.HD, 1e3 * vg, 1.0 - abar, vg, vl);
                        check({s.F, s.REC, s.DELTA}, describe("interface", abar, vg, vl));
                      }
  // A single report covers both the two-field and the interface checks.
  check.expect_clean("two-field closure");
}

}  // namespace
}  // namespace vtd::prep::closure
