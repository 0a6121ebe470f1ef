// The FILL and BREAK step: the FILL model's velocities and its refusals, the boundary
// flows with their integrals, repeated attempts, the BREAK's tables and slug catcher path,
// and the preparation passes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include "boundary_line.h"
#include "components/boundary_step.h"
#include "components/slug_catcher.h"
#include "keyword/dictionary.h"
#include "keyword/reader.h"
#include "keyword/slots.h"
#include "keyword/store.h"
#include "platform/units.h"

namespace vtd::components {
namespace {

using namespace test_line;  // NOLINT: the line and its helpers

/// A line initialised as at the start of a call, with the step's context.
struct Step : Line {
  /// before: a change to the instance before the initialisation (a signal variable).
  explicit Step(int32_t iftype = -2, std::function<void(NetworkFixture&)> adjust = {},
                const std::function<void(INSTANCE_RECORD&)>& before = {}, int32_t nphase = 2)
      : Line(iftype, std::move(adjust), nphase) {
    if (before) before(rec);
    EXPECT_EQ(icomp(), 0);
    rec.GLB.DELT = rec.GLB.DELT_PREV = 0.1;
    messages.lines.clear();
  }
  int32_t run(int32_t n, void (*routine)(BoundaryStepContext&), Pass pass = Pass::FIRST) {
    status::clear();
    rec.CPT.CURRENT = n;
    BoundaryStepContext cx{rec.GLB, rec.GEN, rec.TAB, rec.CPT, props, rec.SLUG_CATCHER_STATE};
    cx.IPASS = pass;
    cx.SLUGCATCHER_COUNT = slug_catchers;
    cx.STEP_FAILED = step_failed;
    routine(cx);
    return status::code();
  }
  [[nodiscard]] bool warned(const std::string& text) const {
    for (const std::string& l : messages.trimmed())
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  int32_t slug_catchers = 0;
  int32_t* step_failed = nullptr;  ///< the preparation's flag for a repeated attempt, if given
};

TEST(Fillx, MassFlowVelocityThroughTheNeighboursFace) {
  // The FILL's mixture density is left at 50 kg/m3, as a step at another pressure would
  // leave it: an inflow's velocity is taken in the density of this step's state, which its
  // macroscopic densities carry into the neighbour, so that it brings W exactly.
  struct Case {
    double w, area, es_rom;
    double v;  // NaN: the velocity that carries W in the FILL's refreshed densities
    const char* why;
  };
  const double INFLOW = std::nan("");
  const Case cases[] = {
      {5.0, 0.01, 1.0, INFLOW, "inflow in the FILL's mixture density at this step's state"},
      {0.0, 0.01, 1.0, 0.0, "no flow"},
      {-2.0, 0.01, 400.0, -0.5, "outflow in the neighbour's density"},
      {5.0, 0.0, 1.0, 0.0, "closed neighbour face"},
      {5.0, 1e-11, 1.0, 0.0, "face below 1e-10 m2 is closed"},
  };
  for (const Case& k : cases) {
    Step s(2);
    CPTEL_T& f = s.comp(FILL);
    f.CREAL(creal::WFILL) = k.w;
    f.CELLS(1).ROM = 50.0;
    s.es(FILL)(bd_row::FA) = k.area;
    s.es(FILL)(bd_row::ROM) = k.es_rom;
    ASSERT_EQ(s.run(FILL, FILLX), 0) << k.why;
    const CPTCELL_T& c = f.CELLS(1);
    const double carried = c.ARV(1) + c.ARL(1);
    ASSERT_NE(carried, 50.0) << "the fixture must move the FILL's density";
    const double v = std::isnan(k.v) ? k.w / (carried * k.area) : k.v;
    if (std::isnan(k.v)) {
      EXPECT_DOUBLE_EQ(v * k.area * carried, k.w) << k.why;
    }
    for (int32_t i = 1; i <= 2; ++i)
      for (int32_t l = 1; l <= 2; ++l) {
        EXPECT_DOUBLE_EQ(f.FACES(i).VL(l), v) << k.why << ", face " << i << " level " << l;
        EXPECT_DOUBLE_EQ(f.FACES(i).VV(l), v) << k.why;
        EXPECT_DOUBLE_EQ(f.FACES(i).VM(l), v) << k.why;
      }
    EXPECT_EQ(c.ALP(2), c.ALP(1)) << k.why << ": the new level is the old";
    EXPECT_EQ(c.P(2), c.P(1)) << k.why;
    EXPECT_DOUBLE_EQ(c.ALP(1), 1.0 - c.XL * c.ROV(1) / ((1.0 - c.XL) * c.ROL(1) + c.XL * c.ROV(1))) << k.why;
  }
}

TEST(Fillx, NegativeTypeTakesTheNeighboursPressure) {
  Step s(-3);
  s.es(FILL)(bd_row::P_OLD) = 42e5;
  CPTEL_T& f = s.comp(FILL);
  const double vv = f.FACES(1).VV(1);
  ASSERT_EQ(s.run(FILL, FILLX), 0);
  EXPECT_EQ(f.CELLS(1).P(1), 42e5);
  EXPECT_EQ(f.CELLS(1).P(2), 42e5);
  EXPECT_EQ(f.FACES(1).VV(1), vv) << "velocities kept";
  EXPECT_DOUBLE_EQ(f.CELLS(1).ROV(1), 42e5 / (s.props.R_GAS * f.CELLS(1).TV(1))) << "properties at the new pressure";
}

TEST(Fillx, Refusals) {
  struct Case {
    int32_t iftype;
    std::function<void(Step&)> change;
    int32_t code;
    std::string text;
    const char* why;
  };
  const Case cases[] = {
      {2, [](Step& s) {
         s.comp(FILL).CREAL(creal::WFILL) = -20.0;
         s.es(FILL)(bd_row::ROM) = 10.0;
         s.es(FILL)(bd_row::VOL) = 0.1;  // 1 kg in the cell, 2 kg asked for in 0.1 s
       },
       75, "FILLX: MASS FLOW RATE TOO LARGE FROM ADJACENT CELL", "outflow above the neighbour's mass"},
      {2, [](Step& s) {
         s.comp(FILL).CREAL(creal::WFILL) = -1.0;
         s.es(FILL)(bd_row::ROM) = 0.0;
       },
       55, "FILLX: FILL DENSITY NOT POSITIVE", "outflow from an empty neighbour"},
      {4, [](Step&) {}, 76, "FILLX : FILL TABLE SIGNAL VAR. NOT FOUND", "type 4, no signal variables"},
      {5, [](Step&) {}, 76, "FILLX : FILL TABLE SIGNAL VAR. NOT FOUND", "type 5, no signal variables"},
      {6, [](Step&) {}, 76, "FILLX : FILL TABLE SIGNAL VAR. NOT FOUND", "type 6, no signal variables"},
      {11, [](Step&) {}, 76, "FILLX : FILL TABLE SIGNAL VAR. NOT FOUND", "an unlisted type acts as type 4"},
  };
  for (const Case& k : cases) {
    // The initialisation of a type-5 FILL needs its signal variable; the step then finds none.
    Step s(
        k.iftype, [](NetworkFixture& net) { net.override(FILL, [](CPTEL_T& c) { c.IFSIG = 3; }); },
        [](INSTANCE_RECORD& r) { signal_variable(r.GEN, 1, 3.0, 4.0, 0.0); });
    s.rec.GEN.CNTL = {};
    k.change(s);
    s.es(FILL)(bd_row::OWNER) = -7.0;
    EXPECT_EQ(s.run(FILL, FILL_STEP), k.code) << k.why;
    EXPECT_TRUE(s.warned(k.text)) << k.why;
    EXPECT_EQ(s.es(FILL)(bd_row::OWNER), -7.0) << k.why << ": junction column not written";
    for (int32_t i = 1; i <= 2; ++i) EXPECT_TRUE(std::isfinite(s.comp(FILL).FACES(i).VL(1))) << k.why;
  }
}

TEST(Fillx, TableDrivenTypes) {
  // Type 4: the velocity from the flow column at the signal's value.
  Step v(4, [](NetworkFixture& net) {
    net.override(FILL, [](CPTEL_T& c) {
      c.IFSIG = 3;
      c.NFTAB = 2;
      rows(c.BTAB5, {{0.0, 1.0}, {10.0, 3.0}});
    });
  });
  signal_variable(v.rec.GEN, 1, 3.0, 4.0, 5.0);
  ASSERT_EQ(v.run(FILL, FILLX), 0);
  EXPECT_DOUBLE_EQ(v.comp(FILL).FACES(2).VV(2), 2.0);
  EXPECT_DOUBLE_EQ(v.comp(FILL).CREAL(creal::WFILL), 2.0);

  // A signal without a table keeps the state: nothing is looked up.
  Step keep(
      5,
      [](NetworkFixture& net) {
        net.override(FILL, [](CPTEL_T& c) {
          c.IFSIG = 3;
          c.NFTAB = 0;
        });
      },
      [](INSTANCE_RECORD& r) { signal_variable(r.GEN, 1, 3.0, 4.0, 5.0); });
  CPTEL_T& f = keep.comp(FILL);
  f.FACES(1).VL(2) = 99.0;
  const double vl = f.FACES(1).VL(1), w = f.CREAL(creal::WFILL);
  ASSERT_EQ(keep.run(FILL, FILLX), 0);
  EXPECT_EQ(f.FACES(1).VL(1), vl);
  EXPECT_EQ(f.FACES(1).VL(2), vl) << "restored to the old level";
  EXPECT_EQ(f.CREAL(creal::WFILL), w);

  // Type 6: every quantity from its column; the mixture velocity mass-weighted.
  Step all(6, [](NetworkFixture& net) {
    net.override(FILL, [](CPTEL_T& c) {
      c.IFSIG = 3;
      c.NFTAB = 2;
      rows(c.BTAB5, {{0.0, 1.0}, {10.0, 1.0}});
      rows(c.BTAB6, {{0.0, 4.0}, {10.0, 4.0}});
      rows(c.BTAB4, {{0.0, 310.0}, {10.0, 310.0}});
      rows(c.BTAB3, {{0.0, 305.0}, {10.0, 305.0}});
      rows(c.BTAB1, {{0.0, 0.6}, {10.0, 0.8}});
    });
  });
  signal_variable(all.rec.GEN, 1, 3.0, 4.0, 5.0);
  ASSERT_EQ(all.run(FILL, FILLX), 0);
  const CPTEL_T& g = all.comp(FILL);
  const CPTCELL_T& c = g.CELLS(1);
  EXPECT_DOUBLE_EQ(c.ALP(1), 0.7);
  EXPECT_EQ(c.TV(1), 310.0);
  EXPECT_EQ(c.TL(1), 305.0);
  EXPECT_EQ(g.FACES(2).VL(1), 1.0);
  EXPECT_EQ(g.FACES(2).VV(1), 4.0);
  const double gas = 0.7 * c.ROV(1), liq = 0.3 * c.ROL(1);
  EXPECT_DOUBLE_EQ(g.FACES(1).VM(1), (1.0 * liq + 4.0 * gas) / (liq + gas));
}

/// A three-phase line with a FILL of the given type; tables (flow 2.5 kg/s at the signal's
/// value 5) where the type reads them.
Step three_phase_fill(int32_t iftype) {
  const int32_t m = std::abs(iftype);
  return Step(
      iftype,
      [m](NetworkFixture& net) {
        net.override(FILL, [m](CPTEL_T& c) {
          if (m != 9 && m != 10) return;
          c.IFSIG = 3;
          c.NFTAB = 2;
          rows(c.BTAB5, {{0.0, 2.5}, {10.0, 2.5}});
          rows(c.BTAB6, {{0.0, 4.0}, {10.0, 4.0}});
          rows(c.BTAB4, {{0.0, 310.0}, {10.0, 310.0}});
          rows(c.BTAB1, {{0.0, 0.5}, {10.0, 0.7}});
          rows(c.PHASE3->WTAB1, {{0.0, 0.5}, {10.0, 0.5}});
          rows(c.PHASE3->WTAB2, {{0.0, 0.2}, {10.0, 0.2}});
          rows(c.PHASE3->WTAB3, {{0.0, 0.1}, {10.0, 0.3}});
        });
      },
      [](INSTANCE_RECORD& r) { signal_variable(r.GEN, 1, 3.0, 4.0, 5.0); }, 3);
}

TEST(Fillx3, MassFlowTypesMoveEveryPhaseAtOneVelocity) {
  struct Case {
    int32_t iftype;
    double alpw;  ///< water fraction the model leaves
    const char* why;
  };
  const Case cases[] = {
      {8, -1.0, "constant mass flow, the water fraction kept"},
      {-8, -1.0, "the same with the neighbour's pressure"},
      {10, 0.2, "tabulated flow and water fraction (0.2 at the signal's value 5)"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.why);
    Step s = three_phase_fill(k.iftype);
    CPTEL_T& f = s.comp(FILL);
    CPTCELL_T& c = f.CELLS(1);
    if (k.iftype != 10) f.CREAL(creal::WFILL) = 2.5;
    const double alpw = k.alpw < 0.0 ? c.PHASE3->ALPW : k.alpw;
    s.es(FILL)(bd_row::P_OLD) = 41e5;
    const double before = c.ROM;
    ASSERT_EQ(s.run(FILL, FILLX3), 0);
    EXPECT_EQ(f.CREAL(creal::WFILL), 2.5);
    // The velocity carries the mass flow in the densities the FILL gives the neighbour this
    // step (at the neighbour's pressure for -8), not in the density it had before.
    const double carried = c.ARV(1) + c.ARL(1) + c.PHASE3->ARW(1);
    const double area = s.es(FILL)(bd_row::FA);
    const double v = 2.5 / (carried * area);
    if (k.iftype < 0) {
      EXPECT_GT(std::fabs(carried / before - 1.0), 0.01) << "the fixture must move the FILL's density";
    }
    EXPECT_DOUBLE_EQ(f.FACES(1).VV(1) * area * carried, 2.5);
    for (int32_t i = 1; i <= 2; ++i)
      for (int32_t l = 1; l <= 2; ++l) {
        const CPTFACE_T& face = f.FACES(i);
        EXPECT_DOUBLE_EQ(face.VL(l), v) << "face " << i << " level " << l;
        EXPECT_DOUBLE_EQ(face.VV(l), v);
        EXPECT_DOUBLE_EQ(face.VM(l), v);
        EXPECT_DOUBLE_EQ(face.PHASE3->VW(l), v);
      }
    const double beta = c.XL * c.ROV(1) / ((1.0 - c.XL) * c.ROL(1) + c.XL * c.ROV(1));
    EXPECT_DOUBLE_EQ(c.PHASE3->ALPW, alpw);
    EXPECT_DOUBLE_EQ(c.ALP(1), (1.0 - beta) * (1.0 - alpw));
    EXPECT_DOUBLE_EQ(c.PHASE3->OILALP(1), beta * (1.0 - alpw));
    EXPECT_EQ(c.PHASE3->OILALP(2), c.PHASE3->OILALP(1)) << "the water records restored too";
    EXPECT_EQ(c.ALP(2), c.ALP(1));
    EXPECT_EQ(c.P(1), k.iftype < 0 ? 41e5 : 50e5);
  }
}

TEST(Fillx3, AllQuantitiesFromTheTables) {
  Step s = three_phase_fill(9);
  ASSERT_EQ(s.run(FILL, FILLX3), 0);
  const CPTEL_T& f = s.comp(FILL);
  const CPTCELL_T& c = f.CELLS(1);
  EXPECT_DOUBLE_EQ(c.ALP(1), 0.6);
  EXPECT_DOUBLE_EQ(c.PHASE3->OILALP(1), 0.2);
  EXPECT_EQ(c.TV(1), 310.0);
  for (int32_t i = 1; i <= 2; ++i) {
    EXPECT_EQ(f.FACES(i).VL(1), 2.5);
    EXPECT_EQ(f.FACES(i).VV(1), 4.0);
    EXPECT_EQ(f.FACES(i).PHASE3->VW(1), 0.5);
  }
  const double gas = 0.6 * c.ROV(1), oil = 0.2 * c.ROL(1), water = c.PHASE3->ALPW * c.PHASE3->ROWAT(1);
  EXPECT_DOUBLE_EQ(f.FACES(1).VM(1), (2.5 * oil + 4.0 * gas + 0.5 * water) / (oil + gas + water));
  EXPECT_EQ(f.FACES(1).VM(2), f.FACES(1).VM(1));
}

TEST(Fillx3, StateKeepingTypes) {
  for (const int32_t t : {7, -7, 2, -3, 6}) {
    SCOPED_TRACE(t);
    Step s = three_phase_fill(t);
    CPTEL_T& f = s.comp(FILL);
    f.FACES(1).VL(2) = f.FACES(1).PHASE3->VW(2) = 99.0;
    f.CREAL(creal::WFILL) = 7.0;
    const double vl = f.FACES(1).VL(1), vw = f.FACES(1).PHASE3->VW(1), p = f.CELLS(1).P(1);
    s.es(FILL)(bd_row::P_OLD) = 41e5;
    ASSERT_EQ(s.run(FILL, FILLX3), 0);
    EXPECT_EQ(f.FACES(1).VL(1), vl);
    EXPECT_EQ(f.FACES(1).VL(2), vl) << "restored";
    EXPECT_EQ(f.FACES(1).PHASE3->VW(2), vw) << "water restored";
    EXPECT_EQ(f.CELLS(1).P(1), t < 0 ? 41e5 : p);
  }
}

TEST(Fillx3, Refusals) {
  struct Case {
    int32_t iftype;
    std::function<void(Step&)> change;
    int32_t code;
    std::string text;
  };
  const Case cases[] = {
      {8,
       [](Step& s) {
         s.comp(FILL).CREAL(creal::WFILL) = -20.0;
         s.es(FILL)(bd_row::ROM) = 10.0;
         s.es(FILL)(bd_row::VOL) = 0.1;
       },
       75, "FILLX3: MASS FLOW RATE TOO LARGE FROM ADJACENT CELL"},
      {8,
       [](Step& s) {
         s.comp(FILL).CREAL(creal::WFILL) = -1.0;
         s.es(FILL)(bd_row::ROM) = 0.0;
       },
       55, "FILLX3: FILL DENSITY NOT POSITIVE"},
      {9, [](Step& s) { s.rec.GEN.CNTL = {}; }, 76, "FILLX3 : FILL TABLE SIGNAL VAR. NOT FOUND"},
      {10, [](Step& s) { s.rec.GEN.CNTL = {}; }, 76, "FILLX3 : FILL TABLE SIGNAL VAR. NOT FOUND"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    Step s = three_phase_fill(k.iftype);
    k.change(s);
    s.es(FILL)(bd_row::OWNER) = -7.0;
    EXPECT_EQ(s.run(FILL, FILL_STEP), k.code);
    EXPECT_TRUE(s.warned(k.text));
    EXPECT_EQ(s.es(FILL)(bd_row::OWNER), -7.0) << "junction column not written";
  }
}

// A draw of more than the neighbour's end cell holds is a matter of the step's length: a
// step that can still be cut fails its attempt (the step is repeated, shorter) with the
// velocity the draw gives, and only the shortest step ends the run with code 75.
TEST(FillStep, ADrawAboveTheNeighboursMassRepeatsTheStepUntilTheShortest) {
  struct Case {
    bool three;
    double min_dt;
    int32_t code;
    bool repeated;
    const char* why;
  } cases[] = {
      {false, 0.01, 0, true, "two-phase, the step can be cut"},
      {false, 0.1, 75, false, "two-phase, at the shortest step"},
      {true, 0.01, 0, true, "three-phase, the step can be cut"},
      {true, 0.1, 75, false, "three-phase, at the shortest step"},
  };
  for (const Case& k : cases)
    for (const AttemptMode mode : {AttemptMode::NORMAL, AttemptMode::REPEAT}) {
      // A repeated attempt keeps the FILL's velocity but is checked again at its own step.
      SCOPED_TRACE(std::string(k.why) + (mode == AttemptMode::REPEAT ? ", repeated attempt" : ""));
      Step s = k.three ? three_phase_fill(8) : Step(2);
      s.comp(FILL).CREAL(creal::WFILL) = -20.0;
      s.es(FILL)(bd_row::ROM) = 10.0;
      s.es(FILL)(bd_row::VOL) = 0.1;  // 1 kg in the cell, 2 kg asked for in 0.1 s
      s.rec.GLB.MIN_DT = k.min_dt;
      s.rec.GLB.start_update(mode);
      int32_t failed = 0;
      s.step_failed = &failed;
      EXPECT_EQ(s.run(FILL, FILL_STEP), k.code);
      EXPECT_EQ(failed, k.repeated ? 1 : 0);
      EXPECT_EQ(s.warned(": THE STEP IS REPEATED"), k.repeated);
      EXPECT_TRUE(s.warned("MASS FLOW RATE TOO LARGE FROM ADJACENT CELL"));
      const double v = s.comp(FILL).FACES(1).VL(1);
      EXPECT_TRUE(std::isfinite(v));
      if (k.repeated && mode == AttemptMode::NORMAL) {
        EXPECT_DOUBLE_EQ(v, -20.0 / (10.0 * s.es(FILL)(bd_row::FA)));
      }
    }
  // A draw the step's cell can give passes whatever the attempt.
  Step s(2);
  s.comp(FILL).CREAL(creal::WFILL) = -5.0;
  s.es(FILL)(bd_row::ROM) = 10.0;
  s.es(FILL)(bd_row::VOL) = 0.1;  // 1 kg in the cell, 0.5 kg asked for in 0.1 s
  s.rec.GLB.MIN_DT = 0.01;
  int32_t failed = 0;
  s.step_failed = &failed;
  EXPECT_EQ(s.run(FILL, FILL_STEP), 0);
  EXPECT_EQ(failed, 0);
  EXPECT_FALSE(s.warned("MASS FLOW RATE TOO LARGE FROM ADJACENT CELL"));
}

TEST(FillStep, ThreePhaseWaterFlowAndIntegral) {
  Step s = three_phase_fill(-8);
  CPTEL_T& f = s.comp(FILL);
  f.PHASE3->WREAL(wreal::FMWI) = 3.0;
  ASSERT_EQ(s.run(FILL, FILL_STEP), 0);
  const double v = f.FACES(1).PHASE3->VW(2);
  ASSERT_GT(v, 0.0);
  const double fmw = v * f.CELLS(1).PHASE3->ARW(1) * s.es(FILL)(bd_row::FA);
  EXPECT_DOUBLE_EQ(f.PHASE3->WREAL(wreal::FMW), fmw);
  EXPECT_DOUBLE_EQ(f.PHASE3->WREAL(wreal::FMWI), 3.0 + fmw * 0.1);
  EXPECT_EQ(f.FACES(1).PHASE3->VWST, f.FACES(1).PHASE3->VW(1));
  EXPECT_EQ(s.es(FILL)(bd_row::OWNER), FILL);
}

TEST(FillStep, FlowsIntegralsAndRepeatedAttempts) {
  Step s(2);
  CPTEL_T& f = s.comp(FILL);
  f.CREAL(creal::FMGI) = 1.0;
  f.CREAL(creal::FMLI) = 2.0;
  ASSERT_EQ(s.run(FILL, FILL_STEP), 0);
  const CPTCELL_T& c = f.CELLS(1);
  const double area = s.es(FILL)(bd_row::FA);
  const double v = f.FACES(1).VV(2);
  ASSERT_GT(v, 0.0);
  EXPECT_DOUBLE_EQ(f.FMG(), v * c.ARV(1) * area);
  EXPECT_DOUBLE_EQ(f.FML(), v * c.ARL(1) * area);
  EXPECT_DOUBLE_EQ(f.FMG() + f.FML(), f.CREAL(creal::WFILL)) << "the mass flow leaves the FILL";
  EXPECT_DOUBLE_EQ(f.CREAL(creal::FMGI), 1.0 + f.FMG() * 0.1);
  EXPECT_DOUBLE_EQ(f.CREAL(creal::FMLI), 2.0 + f.FML() * 0.1);
  EXPECT_EQ(f.FACES(1).VVST, v);
  EXPECT_EQ(s.es(FILL)(bd_row::OWNER), FILL);
  EXPECT_DOUBLE_EQ(s.es(FILL)(bd_row::VV_JUNCTION), v);

  // A repeated attempt keeps the flows and their integrals, yet writes the column again.
  const double fmg = f.FMG(), fmgi = f.CREAL(creal::FMGI);
  f.CREAL(creal::WFILL) = 50.0;
  s.es(FILL)(bd_row::OWNER) = -7.0;
  s.rec.GLB.OITNO_PREV = OITNO_REPEAT;
  ASSERT_EQ(s.run(FILL, FILL_STEP), 0);
  EXPECT_EQ(f.FMG(), fmg);
  EXPECT_EQ(f.CREAL(creal::FMGI), fmgi);
  EXPECT_EQ(f.FACES(1).VV(2), v) << "the model does not run";
  EXPECT_EQ(s.es(FILL)(bd_row::OWNER), FILL);
}

TEST(BreakStep, FlowsPassesAndRepeats) {
  Step s(-2, [](NetworkFixture& net) {
    net.vv = -3.0;
    net.override(BREAK, [](CPTEL_T& c) { c.CREAL(creal::TBRK) = 290.0; });
  });
  CPTEL_T& b = s.comp(BREAK);
  END_STATE es = s.es(BREAK);
  b.CREAL(creal::BMGI) = 1.0;
  es(bd_row::VLT_CUR) = 5.0;
  es(bd_row::VVT_CUR) = 6.0;
  ASSERT_EQ(s.run(BREAK, BREAK_STEP, Pass::SECOND), 0);
  EXPECT_EQ(es(bd_row::VLT_CUR), 0.0) << "pass 2 clears the predictors";
  EXPECT_EQ(es(bd_row::VVT_CUR), 0.0);
  EXPECT_EQ(b.CREAL(creal::BMG), 0.0) << "and does nothing else";

  const double p = b.CELLS(1).P(2);
  ASSERT_EQ(s.run(BREAK, BREAK_STEP), 0);
  const CPTCELL_T& c = b.CELLS(1);
  const double area = es(bd_row::FA);
  EXPECT_EQ(b.FACES(1).VV(2), -3.0);
  EXPECT_DOUBLE_EQ(b.CREAL(creal::BMG), -3.0 * c.ARV(1) * area) << "gas leaves the BREAK from its own cell";
  EXPECT_LT(b.CREAL(creal::BMG), 0.0);
  EXPECT_DOUBLE_EQ(b.CREAL(creal::BML), 1.0 * es(bd_row::ARL_NEW) * area) << "liquid enters from the neighbour";
  EXPECT_DOUBLE_EQ(b.CREAL(creal::BMGI), 1.0 + b.CREAL(creal::BMG) * 0.1);
  EXPECT_EQ(c.P(2), p) << "option 0 keeps the pressure";
  EXPECT_EQ(es(bd_row::OWNER), BREAK);

  const double bmg = b.CREAL(creal::BMG), bmgi = b.CREAL(creal::BMGI);
  es(bd_row::VV_JUNCTION) = -6.0;
  s.rec.GLB.OITNO_PREV = OITNO_REPEAT;
  ASSERT_EQ(s.run(BREAK, BREAK_STEP), 0);
  EXPECT_EQ(b.CREAL(creal::BMG), bmg) << "a repeated attempt keeps the flows";
  EXPECT_EQ(b.CREAL(creal::BMGI), bmgi);
  EXPECT_EQ(b.FACES(1).VV(2), -6.0) << "but takes the velocities";
  EXPECT_EQ(b.FACES(1).VVST, -6.0);
}

TEST(BreakStep, TablesAndSlugCatcher) {
  const auto tables = [](NetworkFixture& net) {
    net.override(BREAK, [](CPTEL_T& c) {
      c.ITABOP = 3;
      c.NBTAB = 2;
      rows(c.BTAB2, {{0.0, 10e5}, {10.0, 20e5}});
      rows(c.BTAB3, {{0.0, 270.0}, {10.0, 290.0}});
      rows(c.BTAB1, {{0.0, 0.2}, {10.0, 0.4}});
    });
  };
  Step s(-2, tables);
  CPTEL_T& b = s.comp(BREAK);
  s.rec.GLB.TIMET = 2.5;
  ASSERT_EQ(s.run(BREAK, BREAK_STEP), 0);
  EXPECT_DOUBLE_EQ(b.CELLS(1).P(2), 12.5e5);
  EXPECT_DOUBLE_EQ(b.CREAL(creal::TBRK), 275.0);
  EXPECT_DOUBLE_EQ(b.CFLUX(cflux::ALPBRK), 0.25);
  EXPECT_DOUBLE_EQ(b.CELLS(1).ROV(2), 12.5e5 / (s.props.R_GAS * b.CELLS(1).TV(2))) << "properties at the new level";

  b.NBTAB = 0;
  s.es(BREAK)(bd_row::OWNER) = -7.0;
  EXPECT_EQ(s.run(BREAK, BREAK_STEP), 74);
  EXPECT_TRUE(s.reported("*BREAKX* - ERROR IN TABLE LOOKUP"));
  EXPECT_EQ(s.es(BREAK)(bd_row::OWNER), -7.0);

  // With a slug catcher in the keyword store the pressure comes from it, not from the
  // tables: without its file in the working directory the call fails with 73.
  b.NBTAB = 2;
  s.slug_catchers = 1;
  s.rec.SLUG_CATCHER_STATE.BREAK_MARK = 0;
  EXPECT_EQ(s.run(BREAK, BREAK_STEP), 73);
  EXPECT_TRUE(s.reported("Error opening input file runfile.ekm: 2"));
  EXPECT_EQ(s.rec.SLUG_CATCHER_STATE.BREAK_MARK, -1);
  EXPECT_EQ(s.es(BREAK)(bd_row::OWNER), -7.0);

  // A three-phase run has no slug catcher: with one in the keyword store the tables still
  // give the pressure, and the slug catcher is not called.
  Step s3(
      -2,
      [&](NetworkFixture& net) {
        tables(net);
        net.override(BREAK, [](CPTEL_T& c) { c.ITABOP = 2; });  // pressure and temperature
      },
      {}, 3);
  s3.slug_catchers = 1;
  s3.rec.GLB.TIMET = 2.5;
  s3.rec.SLUG_CATCHER_STATE.BREAK_MARK = 0;
  ASSERT_EQ(s3.run(BREAK, BREAK_STEP), 0);
  EXPECT_DOUBLE_EQ(s3.comp(BREAK).CELLS(1).P(2), 12.5e5);
  EXPECT_EQ(s3.rec.SLUG_CATCHER_STATE.BREAK_MARK, 0);
}

/// A working directory of its own holding the slug catcher's file, for one test.
struct SlugCatcherDirectory {
  explicit SlugCatcherDirectory(const std::string& text) {
    char d[] = "/tmp/vtd-slug-step-XXXXXX";
    EXPECT_NE(mkdtemp(d), nullptr);
    dir = d;
    char cwd[PATH_MAX];
    EXPECT_NE(getcwd(cwd, sizeof cwd), nullptr);
    back = cwd;
    EXPECT_EQ(chdir(dir.c_str()), 0);
    std::ofstream(std::string(SLUG_CATCHER_FILE)) << text;
  }
  ~SlugCatcherDirectory() {
    EXPECT_EQ(chdir(back.c_str()), 0);
    std::remove((dir + "/" + std::string(SLUG_CATCHER_FILE)).c_str());
    rmdir(dir.c_str());
  }
  /// The number of slug catchers after a read of the file into the keyword store.
  static int32_t count_from_file() {
    keyword::reset_next_free();
    keyword::EKM_DICTIONARY();
    const int32_t unit = interface::FREE_UNIT(SLUG_CATCHER_UNIT);
    EXPECT_EQ(platform::units().open(unit, std::string(SLUG_CATCHER_FILE), platform::Form::FORMATTED,
                                     platform::OpenStatus::OLD),
              0);
    std::string line(80, ' ');
    int32_t position = keyword::pos::PIPELINE, status = keyword::read_mode::REPORT;
    keyword::EKM_READ(unit, " ", line, position, status, 0);
    platform::units().close(unit);
    EXPECT_EQ(status, 0);
    return slug_catcher_count();
  }
  std::string dir, back;
};

// FILL - PIPE - BREAK in a two-phase run with a slug catcher in the keyword file: the
// BREAK's pressure is the vessel's, step after step; the tables are not read.
TEST(BreakStep, PressureFromTheSlugCatcher) {
  SlugCatcherDirectory dir(
      "SLUGCATCHER(\nTYPE(\n\"HORIZONTAL\"\n)\nDIAMETER(\n2.0\n)\nLENGTH(\n10.0\n)\n"
      "GAS_MAX_FLOW(\n0.0\n)\nOIL_MAX_FLOW(\n0.0\n)\nGAS_MIN_FLOW(\n0.0\n)\nOIL_MIN_FLOW(\n0.0\n)\n"
      "REQ_LIQ_LEVEL(\n0.5\n)\nREQ_GAS_PRESS(\n1.0E6\n)\nLEVEL_PROP_GAIN(\n1\n)\nLEVEL_INTEG_TIM(\n10\n)\n"
      "LEVEL_DERIV_TIM(\n1\n)\nPRESS_PROP_GAIN(\n1\n)\nPRESS_INTEG_TIM(\n10\n)\nPRESS_DERIV_TIM(\n1\n)\n"
      "INITIAL_LIQ_LEVEL(\n0.5\n)\nINITIAL_GAS_PRESS(\n1.0E6\n)\nGVALVE_PRESSURE(\n1.0E5\n)\nGVALVE_CV(\n10\n)\n"
      "LVALVE_PRESSURE(\n1.0E5\n)\nLVALVE_CV(\n10\n)\nSC_MODE(\n\"SPECIFIED FLOW\"\n)\n)\n)\n");
  Step s;
  s.slug_catchers = SlugCatcherDirectory::count_from_file();
  ASSERT_EQ(s.slug_catchers, 1);
  CPTEL_T& b = s.comp(BREAK);
  b.ITABOP = 1;
  b.NBTAB = 0;  // an empty pressure table: an error if it were read
  const double v = PI_SLUG_CATCHER * 10.0;
  const double vl0 = slug_liquid_volume(true, 1.0, 10.0, 0.5);
  for (int32_t step = 1; step <= 10; ++step) {
    s.rec.GLB.TIMET = 0.1 * step;
    s.rec.GLB.NSTEP = step;
    s.rec.SLUG_CATCHER_STATE.BREAK_MARK = 0;
    const double rol = b.CELLS(1).ROL(2), rov = b.CELLS(1).ROV(2);
    s.es(BREAK)(bd_row::OWNER) = -7.0;
    ASSERT_EQ(s.run(BREAK, BREAK_STEP), 0) << step << ::testing::PrintToString(s.messages.trimmed());
    // The vessel restarts from its initial state: 1 MPa with the step's inflows added at
    // constant temperature (no outflow: both flow ranges are zero).
    const double bml = b.CREAL(creal::BML), bmg = b.CREAL(creal::BMG);
    const double m0 = (v - vl0) * rov;
    const double vg = v - (vl0 + bml * 0.1 / rol);
    const double p = 1.0e6 * (m0 + bmg * 0.1) * (v - vl0) / (m0 * vg);
    EXPECT_NEAR(b.CELLS(1).P(2), p, 1e-6 * p) << step;
    EXPECT_TRUE(std::isfinite(b.CELLS(1).ROV(2)));
    EXPECT_EQ(s.rec.SLUG_CATCHER_STATE.BREAK_MARK, -1);
    EXPECT_EQ(s.rec.SLUG_CATCHER_STATE.GAS_PRESS, b.CELLS(1).P(2));
    EXPECT_EQ(s.es(BREAK)(bd_row::OWNER), BREAK) << "the end state is published";
  }
  // A three-phase run would take its tables instead: here the empty table reports.
  s.slug_catchers = 0;
  EXPECT_EQ(s.run(BREAK, BREAK_STEP), 74);
}

TEST(BreakStep, DumpStepFlag) {
  struct Case {
    int32_t nadint, nstep, flag;
  };
  const Case cases[] = {{0, 1, 0}, {0, 11, 0}, {10, 11, -1}, {10, 10, 0}, {10, 1, -1}, {-5, 1, 0}, {1, 7, 0}};
  GLB_T glb;
  for (const Case& k : cases) {
    glb.NADINT = k.nadint;
    glb.NSTEP = k.nstep;
    EXPECT_EQ(dump_step_flag(glb), k.flag) << "NADINT " << k.nadint << ", NSTEP " << k.nstep;
  }
}

}  // namespace
}  // namespace vtd::components
