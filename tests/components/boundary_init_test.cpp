// The FILL and BREAK initialisations through the component initialisation driver on a
// FILL - PIPE(2) - BREAK line with the analytic property stand-in: the fresh start, the
// restart, the tables they read, and every error with its code and message.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "boundary_line.h"

namespace vtd::components {
namespace {

using namespace test_line;  // NOLINT: the line and its helpers

TEST(Ifill, MassFlowSetsVelocitiesFromTheFillsOwnDensity) {
  // Gas and liquid both 20 kg/m3 make the mixture 20 kg/m3 whatever the void fraction:
  // 10 kg/s through the 0.5 m2 junction face is 1 m/s (the FILL's own cell, 3 m3 over
  // 2 m, is not the face the flow crosses).
  Line line(-2, [](NetworkFixture& net) {
    // The test's own comment rests on this pressure giving a 20 kg/m3 gas; with RHO_L also 20, the
    // void fraction cannot change the mixture density.
    net.pressure = 20.0 * 400.0 * 300.0;
    net.override(FILL, [](CPTEL_T& c) {
      // 10 kg/s through the 0.5 m2 junction face at 20 kg/m3 gives the 1 m/s checked on both faces
      // and both levels below.
      c.CREAL(creal::WFILL) = 10.0;
      // A non-zero length and volume are the FILL's own and are kept, unlike the zero cell of the
      // next test, which borrows the pipe's.
      c.CELLS(1).DX = 2.0;
      c.CELLS(1).VOL = 3.0;
    });
    // Face 1 of the pipe meets the FILL; its 0.5 m2, not the FILL's cell section of 3 / 2 = 1.5
    // m2, divides the mass flow.
    net.override(PIPE, [](CPTEL_T& c) { c.FACES(1).FA = 0.5; });
  });
  line.props.RHO_L = 20.0;
  // On a fresh start sum 1 becomes the liquid integral FMLI and sum 2 the gas integral FMGI.
  line.rec.GLB.INITIAL_FLOW_SUMS(1)(FILL) = 3.0;
  line.rec.GLB.INITIAL_FLOW_SUMS(2)(FILL) = 4.0;
  ASSERT_EQ(line.icomp(), 0);
  const CPTEL_T& f = line.comp(FILL);
  EXPECT_DOUBLE_EQ(f.CELLS(1).ROM, 20.0);
  EXPECT_EQ(f.CELLS(1).DX, 2.0) << "a non-zero length stays";
  EXPECT_DOUBLE_EQ(f.FACES(1).FA, 0.5);
  for (int32_t i = 1; i <= 2; ++i)
    for (int32_t l = 1; l <= 2; ++l) {
      EXPECT_DOUBLE_EQ(f.FACES(i).VL(l), 1.0) << "face " << i << " level " << l;
      EXPECT_DOUBLE_EQ(f.FACES(i).VV(l), 1.0) << "face " << i << " level " << l;
      EXPECT_DOUBLE_EQ(f.FACES(i).VM(l), 1.0) << "face " << i << " level " << l;
    }
  // Only face 1 carries an area; the FILL's outer face stays closed.
  EXPECT_EQ(f.FACES(2).FA, 0.0);
  EXPECT_EQ(f.CREAL(creal::FMLI), 3.0);
  EXPECT_EQ(f.CREAL(creal::FMGI), 4.0);
  EXPECT_EQ(f.NWALL, 0);
  EXPECT_EQ(f.ITABIX, 1);
  EXPECT_EQ(f.CELLS(1).P(1), line.comp(PIPE).CELLS(2).P(1)) << "negative type: the neighbour's pressure";
  // Published as a FILL, owned by it.
  EXPECT_EQ(line.es(FILL)(bd_row::TYPE_CODE), 2.0);
  EXPECT_EQ(line.es(FILL)(bd_row::OWNER), FILL);
}

TEST(Ifill, VoidFractionFollowsTheEquilibriumMassFraction) {
  // Twice the previous test's pressure, so the ideal-gas density of the analytic properties
  // doubles as well.
  Line line(-2, [](NetworkFixture& net) { net.pressure = 40.0 * 400.0 * 300.0; });
  line.props.X_LIQ = 0.5;
  ASSERT_EQ(line.icomp(), 0);
  const CPTCELL_T& c = line.comp(FILL).CELLS(1);
  EXPECT_NEAR(c.ALP(1), 1.0 - 20.0 / 420.0, 1e-12);
  // The same value written to six places, so a change in the property densities shows as a plain
  // number.
  EXPECT_NEAR(c.ALP(1), 0.952381, 1e-6);
  // Both time levels and the steady value ALPST start equal.
  EXPECT_EQ(c.ALP(2), c.ALP(1));
  EXPECT_EQ(c.ALPST, c.ALP(1));
  // A zero length and volume come from the pipe's end cell; the flow area is the area of
  // the pipe's face the FILL meets.
  EXPECT_EQ(c.DX, line.comp(PIPE).CELLS(2).DX);
  EXPECT_EQ(c.VOL, line.comp(PIPE).CELLS(2).VOL);
  EXPECT_EQ(line.comp(FILL).FACES(1).FA, line.comp(PIPE).FACES(1).FA);
  // 2.5 kg/s is the builder's default FILL mass flow, the value the table test sees left in place
  // when no lookup happens.
  const double v = 2.5 / (line.comp(FILL).FACES(1).FA * c.ROM);
  EXPECT_DOUBLE_EQ(line.comp(FILL).FACES(1).VL(1), v);
}

TEST(Ifill, ThreePhaseMassFlowSplitsTheGasAndOilShare) {
  // The builder leaves 1 - water hold-up (0.8) in the oil fraction; gas and oil share it
  // by the equilibrium mass fraction, water keeps the rest.
  Line line(-8, {}, 3);
  ASSERT_EQ(line.icomp(), 0);
  const CPTEL_T& f = line.comp(FILL);
  const CPTCELL_T& c = f.CELLS(1);
  // beta turns the equilibrium mass fraction XL into a volume share with the cell's densities; of
  // the 0.8 the water leaves, oil takes beta and gas takes 1 - beta.
  const double beta = c.XL * c.ROV(1) / ((1.0 - c.XL) * c.ROL(1) + c.XL * c.ROV(1));
  EXPECT_DOUBLE_EQ(c.ALP(1), 0.8 * (1.0 - beta));
  EXPECT_DOUBLE_EQ(c.PHASE3->OILALP(1), 0.8 * beta);
  EXPECT_NEAR(c.PHASE3->ALPW, 0.2, 1e-12);
  EXPECT_EQ(c.PHASE3->OILALPST, c.PHASE3->OILALP(1));
  const double v = 2.5 / (f.FACES(1).FA * c.ROM);
  for (int32_t i = 1; i <= 2; ++i) {
    EXPECT_DOUBLE_EQ(f.FACES(i).VL(1), v) << "face " << i;
    // Water on each face moves at the single velocity that carries the mass flow.
    EXPECT_DOUBLE_EQ(f.FACES(i).PHASE3->VW(1), v) << "face " << i;
  }
  // No initial flow sums were set, so both integrals start at zero.
  EXPECT_EQ(f.CREAL(creal::FMGI), 0.0);
  EXPECT_EQ(f.PHASE3->WREAL(wreal::FMWI), 0.0);
}

TEST(Ifill, TheFaceHasTheAreaOfTheFaceItMeetsAndCarriesTheSetMassFlow) {
  // The pipe narrows at the FILL's junction (a swage or a valve at its end): its face 1 has
  // 0.4 of the bore's area while its end cell, whose length and volume the FILL borrows,
  // has the bore's. The FILL's face is the junction face: same area, bit for bit, and a
  // mass-flow FILL's velocity carries its mass flow through that area, not through the
  // bore's.
  struct Case {
    int32_t iftype;
    int nphase;
    bool mass_flow;
    const char* why;
  };
  // The cases cover both signs of the type, two and three phases, and one velocity-specified FILL
  // that is checked only for its geometry.
  const Case cases[] = {
      {-2, 2, true, "two-phase mass flow"},
      {2, 2, true, "two-phase mass flow, own pressure"},
      {-8, 3, true, "three-phase mass flow"},
      {-3, 2, false, "velocity specified"},
  };
  for (const Case& k : cases) {
    Line line(k.iftype, [](NetworkFixture& net) {
      // Only the junction face narrows; the pipe's cells keep the bore's volume over length.
      net.override(PIPE, [](CPTEL_T& c) { c.FACES(1).FA *= 0.4; });
    }, k.nphase);
    ASSERT_EQ(line.icomp(), 0) << k.why;
    const CPTEL_T& f = line.comp(FILL);
    const CPTEL_T& p = line.comp(PIPE);
    const double junction = p.FACES(1).FA;
    // If the narrowing had not taken, junction and bore areas would coincide and the checks below
    // could not tell them apart.
    ASSERT_NE(junction, p.CELLS(1).VOL / p.CELLS(1).DX) << k.why;
    EXPECT_EQ(f.CELLS(1).VOL, p.CELLS(1).VOL) << k.why << ": the cell is still the neighbour's";
    EXPECT_EQ(f.FACES(1).FA, junction) << k.why;
    EXPECT_EQ(line.es(FILL)(bd_row::FA), junction) << k.why << ": and so is the area the FILL publishes";
    if (!k.mass_flow) continue;
    const double w = f.CREAL(creal::WFILL);
    ASSERT_GT(w, 0.0) << k.why;
    // Velocity times junction area times the FILL's mixture density must give back the set mass
    // flow to 1e-12 relative.
    EXPECT_NEAR(f.FACES(1).VL(1) * junction * f.CELLS(1).ROM, w, 1e-12 * w) << k.why;
    EXPECT_NEAR(line.es(FILL)(bd_row::VL_JUNCTION) * junction * f.CELLS(1).ROM, w, 1e-12 * w) << k.why;
  }
}

TEST(Ifill, VelocitySpecifiedFillKeepsItsVelocities) {
  // The negative type takes the neighbour's pressure, which the fixture sets to 31e5 everywhere,
  // so both levels read 31e5.
  Line line(-3, [](NetworkFixture& net) { net.pressure = 31e5; });
  ASSERT_EQ(line.icomp(), 0);
  const CPTEL_T& f = line.comp(FILL);
  for (int32_t i = 1; i <= 2; ++i) {
    // The builder's velocities, 4 m/s gas and zero liquid and mixture, stay on both faces.
    EXPECT_EQ(f.FACES(i).VV(1), 4.0) << "face " << i;
    EXPECT_EQ(f.FACES(i).VL(1), 0.0) << "face " << i;
    EXPECT_EQ(f.FACES(i).VM(1), 0.0) << "face " << i;
  }
  EXPECT_EQ(f.CELLS(1).P(1), 31e5);
  EXPECT_EQ(f.CELLS(1).P(2), 31e5);
}

TEST(Ifill, RestartSetsNoInitialState) {
  Line line(-2, [](NetworkFixture& net) {
    net.override(FILL, [](CPTEL_T& c) {
      // The restart flag makes the initialiser keep the state given here instead of building a
      // fresh one.
      c.IRESTART() = 1;
      c.FACES(1).VL(1) = c.FACES(1).VL(2) = 7.0;
      c.CELLS(1).ALP(1) = c.CELLS(1).ALP(2) = 0.25;
      c.CREAL(creal::FMGI) = 9.0;
      // Non-zero so that its clearing on a restart is visible.
      c.FACES(1).DVLDP = 3.0;
    });
  });
  // A fresh start would write 4 into FMGI; the restart keeps 9.
  line.rec.GLB.INITIAL_FLOW_SUMS(2)(FILL) = 4.0;
  ASSERT_EQ(line.icomp(), 0);
  const CPTEL_T& f = line.comp(FILL);
  EXPECT_EQ(f.FACES(1).VL(1), 7.0);
  EXPECT_EQ(f.FACES(1).VL(2), 7.0) << "levels equal after the shift";
  EXPECT_EQ(f.CELLS(1).ALP(1), 0.25);
  EXPECT_EQ(f.CREAL(creal::FMGI), 9.0);
  EXPECT_EQ(f.FACES(1).DVLDP, 0.0);
  // The length is still borrowed from the pipe's end cell on a restart.
  EXPECT_EQ(f.CELLS(1).DX, line.comp(PIPE).CELLS(2).DX);
  EXPECT_EQ(line.es(FILL)(bd_row::OWNER), FILL) << "packed on a restart too";
}

TEST(Ifill, TableDrivenMassFlow) {
  // Type 5 with a time signal: the mass flow from the flow column at the problem time.
  Line line(5, [](NetworkFixture& net) {
    net.override(FILL, [](CPTEL_T& c) {
      // IFSIG is the identifier to look for: slot 1 (identifier 3) does not match, slot 2
      // (identifier 12) does.
      c.IFSIG = 12;
      c.NFTAB = 2;
      // Flow from 4 kg/s at 0 to 14 kg/s at 100; at 50 linear interpolation gives 4 + 10 × 50 /
      // 100 = 9 kg/s.
      rows(c.BTAB5, {{0.0, 4.0}, {100.0, 14.0}});
    });
  });
  // Each slot holds identifier, kind and value in seven control values from index 10, and the slot
  // count is raised to cover it.
  signal_variable(line.rec.GEN, 1, 3.0, 1.0, 0.0);
  signal_variable(line.rec.GEN, 2, 12.0, 0.0, 50.0);
  line.rec.GLB.TIMET = 50.0;
  ASSERT_EQ(line.icomp(), 0);
  EXPECT_DOUBLE_EQ(line.comp(FILL).CREAL(creal::WFILL), 9.0);
  const CPTEL_T& f = line.comp(FILL);
  EXPECT_DOUBLE_EQ(f.FACES(1).VL(1), 9.0 / (f.FACES(1).FA * f.CELLS(1).ROM));

  // A signal of another kind leaves the table alone and the velocities as they were.
  Line other(5, [](NetworkFixture& net) {
    net.override(FILL, [](CPTEL_T& c) {
      c.IFSIG = 12;
      c.NFTAB = 2;
      rows(c.BTAB5, {{0.0, 4.0}, {100.0, 14.0}});
      c.FACES(1).VL(1) = 0.125;
    });
  });
  // Identifier 12 but kind 3: not taken as the table signal, so WFILL stays at the default 2.5
  // kg/s and the velocities are untouched.
  signal_variable(other.rec.GEN, 1, 12.0, 3.0, 50.0);
  ASSERT_EQ(other.icomp(), 0);
  EXPECT_EQ(other.comp(FILL).CREAL(creal::WFILL), 2.5);
  EXPECT_EQ(other.comp(FILL).FACES(1).VL(1), 0.125);
  EXPECT_EQ(other.comp(FILL).FACES(2).VL(1), 0.125);
}

TEST(Ifill, Errors) {
  struct Case {
    int32_t iftype;
    std::function<void(CPTEL_T&, GEN_T&)> change;
    int32_t code;
    std::string text;
    const char* why;
  };
  auto table5 = [](CPTEL_T& c) {
    c.IFSIG = 12;
    c.NFTAB = 2;
    rows(c.BTAB5, {{0.0, 4.0}, {100.0, 14.0}});
  };
  // 68 when no slot carries IFSIG's identifier (12.5 does not match 12), 69 for a table that
  // cannot be read (no rows, more rows than a table holds, a repeated abscissa), 70 for a junction
  // absent from the list.
  const Case cases[] = {
      {5, [&](CPTEL_T& c, GEN_T&) { table5(c); }, 68, "IFILL : FILL TABLE SIGNAL VAR. NOT FOUND",
       "no signal variable at all"},
      {5, [&](CPTEL_T& c, GEN_T& g) { table5(c); signal_variable(g, 1, 12.5, 0.0, 0.0); }, 68,
       "IFILL : FILL TABLE SIGNAL VAR. NOT FOUND", "identifier compared exactly, not by its integer part"},
      {5, [&](CPTEL_T& c, GEN_T& g) { table5(c); c.NFTAB = 0; signal_variable(g, 1, 12.0, 0.0, 0.0); }, 69,
       "IFILL: FILL TABLE LOOKUP ERROR", "empty table"},
      {5, [&](CPTEL_T& c, GEN_T& g) { table5(c); c.NFTAB = 101; signal_variable(g, 1, 12.0, 0.0, 0.0); }, 69,
       "IFILL: FILL TABLE LOOKUP ERROR", "more rows than a table holds"},
      {6, [&](CPTEL_T& c, GEN_T&) { table5(c); rows(c.BTAB4, {{0.0, 1.0}, {0.0, 2.0}}); }, 69,
       "IFILL: FILL TABLE LOOKUP ERROR", "a repeated abscissa in a table the type reads"},
      {-2, [](CPTEL_T& c, GEN_T& g) { c.JUNL = 77; (void)g; }, 70, "       *JFIND*JUNCTION PROBLEM",
       "junction not in the list"},
  };
  for (const Case& k : cases) {
    Line line(k.iftype);
    // The change is applied to the built record just before the driver runs.
    k.change(line.comp(FILL), line.rec.GEN);
    EXPECT_EQ(line.icomp(), k.code) << k.why;
    // reported demands the fatal line exactly once in the captured messages.
    EXPECT_TRUE(line.reported(k.text)) << k.why;
  }
}

TEST(Ifill, RefusesAFillThatCannotCarryAVelocity) {
  struct Case {
    std::function<void(Line&)> change;
    std::string text;
    const char* why;
  };
  const Case cases[] = {
      {[](Line& l) {
         l.comp(FILL).CELLS(1).DX = 0.0;
         l.es(FILL)(bd_row::DX) = 0.0;
       },
       "IFILL: FILL CELL LENGTH IS ZERO", "length zero here and at the neighbour"},
      {[](Line& l) { l.es(FILL)(bd_row::FA) = 0.0; }, "IFILL: FILL FLOW AREA OR DENSITY NOT POSITIVE",
       "no flow area at the junction face"},
      {[](Line& l) {
         l.props.RHO_L = 0.0;
         l.comp(FILL).CELLS(1).P(1) = 0.0;
         l.es(FILL)(bd_row::P_OLD) = 0.0;
       },
       "IFILL: FILL FLOW AREA OR DENSITY NOT POSITIVE", "no density"},
  };
  for (const Case& k : cases) {
    Line line(-2);
    // A normal initialisation first; the FILL's length and volume are then zeroed so the repeated
    // call must borrow them from the end-state column.
    ASSERT_EQ(line.icomp(), 0);
    CPTEL_T& f = line.comp(FILL);
    f.CELLS(1).DX = 0.0;
    f.CELLS(1).VOL = 0.0;
    // Each case then removes one thing the velocity needs: the borrowed length, the junction area,
    // or every density (zero liquid density, and zero pressure for the gas).
    k.change(line);
    EXPECT_EQ(line.again(FILL, Pass::FIRST, IFILL), status::MODEL_DEFINITION) << k.why;
    EXPECT_TRUE(line.reported(k.text)) << k.why;
    // A refusal must not leave an infinite or NaN velocity behind.
    for (int32_t i = 1; i <= 2; ++i) EXPECT_TRUE(std::isfinite(f.FACES(i).VL(1))) << k.why;
  }
}

TEST(Ibrk, CellStateFromTheNeighbourOrTheBoundary) {
  struct Case {
    double vl, vv, alpbrk;
    double alp, tv, tl;
    const char* why;
  };
  // The BREAK's 280 K differs from the pipe's 300 K so each case shows which side each phase's
  // temperature came from.
  const double t_pipe = 300.0, t_brk = 280.0, a_pipe = 0.5;
  // Positive velocities flow from the pipe into the BREAK; each phase takes its temperature from
  // the side it comes from, and the void fraction is the pipe's 0.5 only when both phases flow in,
  // ALPBRK otherwise.
  const Case cases[] = {
      {1.0, 3.0, 1.0, a_pipe, t_pipe, t_pipe, "both phases flow in: the neighbour's state"},
      {-1.0, -3.0, 0.3, 0.3, t_brk, t_brk, "both flow out: the BREAK's own boundary state"},
      {-1.0, 3.0, 1.0, 1.0, t_pipe, t_brk, "ALPBRK 1, gas in, liquid out: fully gaseous"},
      {-1.0, 3.0, 0.3, 0.3, t_pipe, t_brk, "gas in, liquid out, ALPBRK below 1: the boundary's liquid"},
      {1.0, -3.0, 0.3, 0.3, t_brk, t_pipe, "liquid in, gas out"},
  };
  for (const Case& k : cases) {
    Line line(-2, [&](NetworkFixture& net) {
      net.vl = k.vl;
      net.vv = k.vv;
      net.temperature = t_pipe;
      net.void_fraction = a_pipe;
      net.override(BREAK, [&](CPTEL_T& c) {
        c.CFLUX(cflux::ALPBRK) = k.alpbrk;
        c.CREAL(creal::TBRK) = t_brk;
        // Both levels set so that option 0 is seen to keep the BREAK's own pressure.
        c.CELLS(1).P(1) = c.CELLS(1).P(2) = 12e5;
      });
    });
    // Sums 3 and 4 become the BREAK's liquid and gas integrals.
    line.rec.GLB.INITIAL_FLOW_SUMS(3)(BREAK) = 5.0;
    line.rec.GLB.INITIAL_FLOW_SUMS(4)(BREAK) = 6.0;
    ASSERT_EQ(line.icomp(), 0) << k.why;
    const CPTEL_T& b = line.comp(BREAK);
    const CPTCELL_T& c = b.CELLS(1);
    EXPECT_DOUBLE_EQ(c.ALP(1), k.alp) << k.why;
    EXPECT_EQ(c.ALPST, c.ALP(1)) << k.why;
    EXPECT_EQ(c.TV(1), k.tv) << k.why;
    EXPECT_EQ(c.TL(1), k.tl) << k.why;
    EXPECT_EQ(c.P(1), 12e5) << k.why << ": option 0 keeps the pressure";
    // Macroscopic densities are volume fraction times phase density, with the old level copied
    // from the new.
    EXPECT_DOUBLE_EQ(c.ARV(1), c.ROV(1) * c.ALP(1)) << k.why;
    EXPECT_DOUBLE_EQ(c.ARL(1), (1.0 - c.ALP(1)) * c.ROL(1)) << k.why;
    EXPECT_EQ(c.ARV(2), c.ARV(1)) << k.why;
    EXPECT_EQ(b.FACES(1).VV(1), k.vv) << k.why;
    EXPECT_EQ(b.FACES(1).VL(1), k.vl) << k.why;
    // The two-cell pipe has three faces; the third meets the BREAK and gives it its area.
    EXPECT_EQ(b.FACES(1).FA, line.comp(PIPE).FACES(3).FA) << k.why;
    EXPECT_EQ(b.FACES(1).HD, 0.0) << k.why;
    EXPECT_EQ(b.FACES(2).FA, 0.0) << k.why;
    EXPECT_EQ(b.CREAL(creal::BMLI), 5.0) << k.why;
    EXPECT_EQ(b.CREAL(creal::BMGI), 6.0) << k.why;
    EXPECT_EQ(line.es(BREAK)(bd_row::TYPE_CODE), 1.0) << k.why;
  }
}

TEST(Ibrk, TablesAtTheProblemTime) {
  Line line(-2, [](NetworkFixture& net) {
    net.vl = -1.0;
    net.vv = -3.0;
    net.override(BREAK, [](CPTEL_T& c) {
      // Option 3 reads pressure, temperature and void tables at the problem time; halfway, at 5 s,
      // they give 15e5 Pa, 280 K and 0.3.
      c.ITABOP = 3;
      c.NBTAB = 2;
      rows(c.BTAB2, {{0.0, 10e5}, {10.0, 20e5}});
      rows(c.BTAB3, {{0.0, 270.0}, {10.0, 290.0}});
      rows(c.BTAB1, {{0.0, 0.2}, {10.0, 0.4}});
    });
  });
  line.rec.GLB.TIMET = 5.0;
  ASSERT_EQ(line.icomp(), 0);
  const CPTEL_T& b = line.comp(BREAK);
  EXPECT_DOUBLE_EQ(b.CELLS(1).P(1), 15e5);
  EXPECT_DOUBLE_EQ(b.CREAL(creal::TBRK), 280.0);
  EXPECT_DOUBLE_EQ(b.CFLUX(cflux::ALPBRK), 0.3);
  EXPECT_DOUBLE_EQ(b.CELLS(1).ALP(1), 0.3) << "outflow in both phases";
  EXPECT_DOUBLE_EQ(b.CELLS(1).TV(1), 280.0);
}

TEST(Ibrk, Errors) {
  struct Case {
    std::function<void(CPTEL_T&)> change;
    int32_t code;
    std::string text;
    const char* why;
  };
  // Every table fault gives 67; ITABOP 1 with no rows set reads an empty pressure table.
  const Case cases[] = {
      {[](CPTEL_T& c) { c.ITABOP = 1; }, 67, "*IBRK* - ERROR IN TABLE LOOKUP", "pressure table empty"},
      {[](CPTEL_T& c) {
         c.ITABOP = 2;
         c.NBTAB = -2;
         rows(c.BTAB2, {{0.0, 1e5}, {1.0, 2e5}});
         rows(c.BTAB3, {{1.0, 1.0}, {1.0, 2.0}});
       },
       67, "*IBRK* - ERROR IN TABLE LOOKUP", "zero interval in the temperature table"},
      {[](CPTEL_T& c) {
         c.ITABOP = 1;
         c.NBTAB = 200;
       },
       67, "*IBRK* - ERROR IN TABLE LOOKUP", "count beyond the table"},
      {[](CPTEL_T& c) { c.JUNL = 55; }, 70, "       *JFIND*JUNCTION PROBLEM", "junction not in the list"},
  };
  for (const Case& k : cases) {
    // A default line: a type -2 FILL.
    Line line;
    k.change(line.comp(BREAK));
    EXPECT_EQ(line.icomp(), k.code) << k.why;
    EXPECT_TRUE(line.reported(k.text)) << k.why;
  }
}

TEST(Ibrk, RestartSetsNoInitialState) {
  Line line(-2, [](NetworkFixture& net) {
    net.override(BREAK, [](CPTEL_T& c) {
      c.IRESTART() = 1;
      c.ITABOP = 1;
      c.NBTAB = 101;
    });
  });
  // Even on a restart an oversized table count fails, though the state is not rebuilt.
  EXPECT_EQ(line.icomp(), 67) << "the tables are still checked";
  Line ok(-2, [](NetworkFixture& net) {
    net.override(BREAK, [](CPTEL_T& c) {
      c.IRESTART() = 1;
      c.ITABOP = 1;  // empty, and not read on a restart
      c.CELLS(1).ALP(1) = c.CELLS(1).ALP(2) = 0.125;
      c.FACES(1).VV(1) = c.FACES(1).VV(2) = -2.0;
      // Non-zero so that its clearing on a restart is visible.
      c.FACES(1).DVVDP = 4.0;
    });
  });
  ASSERT_EQ(ok.icomp(), 0);
  const CPTEL_T& b = ok.comp(BREAK);
  // The restart values survive on both levels.
  EXPECT_EQ(b.CELLS(1).ALP(1), 0.125);
  EXPECT_EQ(b.CELLS(1).ALP(2), 0.125);
  EXPECT_EQ(b.FACES(1).VV(1), -2.0);
  EXPECT_EQ(b.FACES(1).DVVDP, 0.0);
  EXPECT_EQ(b.CELLS(1).DX, ok.comp(PIPE).CELLS(2).DX);
}

}  // namespace
}  // namespace vtd::components
