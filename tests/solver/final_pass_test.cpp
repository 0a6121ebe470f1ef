// The final pass of both phase counts on one pipe after the component initialisation:
// the junction back-substitution, the limits and snaps of the new state, the clamp report,
// the temperature extremes, the velocity floor, the reversal verdicts and donor selectors,
// the refusal of a state that is not a state, and the property refresh.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "solver/final_pass.h"
#include "solver/solver_harness.h"

namespace vtd::solver {
namespace {

using test::NetworkFixture;

/// The property refresh as a spy: counts the calls and passes them on to the closed-form
/// stand-in only when asked to (so that the words the pass wrote can be seen).
class SpyProperties final : public components::CellProperties {
 public:
  bool delegate = false;
  int calls = 0;
  int32_t first = 0, last = 0, level = 0;
  test::AnalyticProperties real;
  void PROPS_CELLS(int32_t f, int32_t l, GLB_T& glb, TAB_T& tab, Fvec<CPTCELL_T>& cells, int32_t lev, int32_t icur,
                   std::string_view type, int32_t number) override {
    ++calls;
    first = f;
    last = l;
    level = lev;
    if (delegate) real.PROPS_CELLS(f, l, glb, tab, cells, lev, icur, type, number);
  }
  void PROPS_CELL_EACH(int32_t, int32_t, int32_t, GLB_T&, TAB_T&, CPT_T&) override {}
};

/// FILL - PIPE(3) - BREAK with the pipe as the current component, its CURCOMP words as the
/// component step fills them, a state at rest with all responses 0 (in the response slots
/// the main pass would have left), and end records of the neighbours at the pipe's own
/// state.
struct FinalPass : ::testing::TestWithParam<int32_t> {
  void build(int32_t nphase) {
    NetworkFixture net(nphase);
    const int32_t f = net.fill(1);
    pipe = net.pipe(3);
    const int32_t b = net.brk();
    net.chain({f, pipe, b});
    h.build(net);
    ASSERT_EQ(h.initialised, 0);
    h.rec.CPT.CURRENT = pipe;
    h.rec.HOST_OPTIONS.IENERGY = 2;
    h.rec.GLB.OITNO = 1;
    h.rec.GLB.DPMAX_FRAC = h.rec.GLB.DTVMAX_FRAC = h.rec.GLB.DTLMAX_FRAC = 0.05;
    CURCOMP_T& cur = h.rec.CURCOMP;
    cur.ICELL1() = 1;
    cur.KENDL() = 0;
    cur.KENDR() = 2;
    cur.KENDS() = 0;
    cur.SGNL() = cur.SGNR() = 1.0;
    for (int32_t i = 1; i <= 3; ++i) {
      CPTCELL_T& c = cell(i);
      c.DP = 0.0;
      c.P(1) = c.P(2) = 1e5;  // the attempt's first iteration: nothing moved yet
      c.ALP(2) = 0.5;
      c.TV(2) = c.TL(2) = 300.0;
      if (nphase == 3) {
        c.PHASE3->OILALP(2) = 0.3;
        c.PHASE3->TWAT(2) = 300.0;
      }
    }
    for (int32_t j = 1; j <= 4; ++j) {
      CPTFACE_T& fc = face(j);
      fc.DVLDP = fc.DVVDP = 0.0;
      fc.VL(2) = fc.VV(2) = 1.0;
      fc.IUPL(2) = fc.IUPV(2) = 0;
      for (FaceFlag k : fflag::NAMED) flag(fc, k) = 0;
      if (nphase == 3) {
        fc.PHASE3->VW(2) = 1.0;
        fc.PHASE3->DVWDP = 0.0;
        fc.PHASE3->IUPW(2) = 0;
      }
    }
    for (END_STATE es : {L(), R()}) {
      es(bd_row::P_OLD) = es(bd_row::P_NEW) = 1e5;
      es(bd_row::ALP_NEW) = 0.5;
      es(bd_row::OIL_NEW) = 0.3;
    }
    ASSERT_EQ(responses.size_for(h.rec.CPT), 0);  // every response 0
    props.calls = 0;
    x.allocate(3);
    x.fill(0.0);
  }

  /// One final pass; n 0 leaves x unread.
  void run(int32_t n = 0) {
    w.emplace(h.work());
    w->RESPONSES = responses;
    FINAL_PASS(*w, L(), R(), x, n, 3, nphase(), props);
  }

  int32_t nphase() const { return h.rec.GLB.THREE_PHASE != 0 ? 3 : 2; }
  CPTCELL_T& cell(int32_t i) { return h.comp(pipe).CELLS(i); }
  CPTFACE_T& face(int32_t j) { return h.comp(pipe).FACES(j); }
  CellResponse& resp(int32_t i) { return responses.of(h.rec.CPT, pipe)(i); }
  END_STATE L() { return END_STATE(lrows.data(), END_STATE_ROWS); }
  END_STATE R() { return END_STATE(rrows.data(), END_STATE_ROWS); }

  test::SolverHarness h;
  SpyProperties props;
  CellResponses responses;
  std::optional<OUTER_WORK> w;
  Farr<double, END_STATE_ROWS> lrows{}, rrows{};
  Fvec<double> x;
  int32_t pipe = 0;
};

struct TwoPhase : FinalPass {
  void SetUp() override { build(2); }
};
struct ThreePhase : FinalPass {
  void SetUp() override { build(3); }
};

TEST_F(TwoPhase, PressureMovesAtMostFivePercentWhileTheMeasureSeesTheWholeChange) {
  cell(2).DP = 1e4;
  cell(3).DP = -2e3;
  h.rec.GLB.DPREL_ITER = 0.01;
  run();
  EXPECT_DOUBLE_EQ(cell(2).P(2), 1.05e5);
  EXPECT_DOUBLE_EQ(cell(3).P(2), 0.98e5);
  EXPECT_NEAR(w->DPREL_COMP, 0.0952381, 1e-7);
  EXPECT_NEAR(h.rec.GLB.DPREL_ITER, 0.0952381, 1e-7);
  EXPECT_EQ(props.calls, 1);
  EXPECT_EQ(props.first, 1);
  EXPECT_EQ(props.last, 3);
  EXPECT_EQ(props.level, 2);
}

TEST_F(TwoPhase, PressureLimitHoldsAgainstOvershootButNotAgainstAMoveThatCarriesOn) {
  struct Case {
    const char* what;
    int32_t iteration;  // OITNO
    double before;      // the cell's move in the iteration before (its response slot)
    double gas_share;   // the gas's part of the room the cell's storage gives per pascal
    double dp;          // asked change; P(2) is 1e5
    double pn;          // expected new pressure
  };
  const Case cases[] = {
      {"first iteration, rise", 1, 0.0, 0.0, 2e4, 1.05e5},
      {"first iteration, fall", 1, 0.0, 0.0, -2e4, 0.95e5},
      {"first iteration, whatever an earlier attempt left", 1, 5e3, 0.0, 2e4, 1.05e5},
      {"first iteration, a fall beyond half beside gas", 1, -5e3, 0.1, -1.71e5, 0.95e5},
      {"a cell that did not move", 2, 0.0, 0.0, 2e4, 1.05e5},
      {"rise carried on", 2, 5e3, 0.0, 5e4, 1.5e5},
      {"rise carried on, at most a doubling", 2, 5e3, 0.0, 1e5, 2e5},
      {"rise carried on beyond a doubling: a doubling", 2, 5e3, 0.3, 7e5, 2e5},
      {"fall carried on", 3, -5e3, 0.0, -3e4, 0.7e5},
      {"fall carried on, at most half the pressure", 2, -5e3, 0.0, -8e4, 0.5e5},
      {"fall carried on below zero, no gas: half the pressure", 2, -5e3, 0.0, -3e5, 0.5e5},
      // The room asked for, 1.71e5 Pa of the cell's room per pascal: the liquid (0.9 of it)
      // gives 0.9 x 0.9e5 falling to 0.1e5, the gas 0.1 x 1e5 x (1e5 / 0.1e5 - 1).
      {"fall carried on beyond half beside gas: where the room is found", 2, -5e3, 0.1, -1.71e5, 0.1e5},
      {"fall carried on beyond half, gas alone: p^2 / (p + fall)", 2, -5e3, 1.0, -1.5e5, 0.4e5},
      {"fall carried on beyond half, the room found above half: half", 2, -5e3, 1.0, -0.6e5, 0.5e5},
      {"rise turning back a fall", 2, -5e3, 0.1, 3e4, 1.05e5},
      {"fall turning back a rise", 2, 5e3, 0.1, -3e4, 0.95e5},
      {"fall turning back a rise, within the limit", 2, 5e3, 0.0, -1e3, 0.99e5},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    build(2);
    h.rec.GLB.OITNO = k.iteration;
    resp(2).previous_pressure_move = k.before;
    resp(2).gas_share = k.gas_share;
    cell(2).DP = k.dp;
    run();
    EXPECT_DOUBLE_EQ(cell(2).P(2), k.pn);
    EXPECT_DOUBLE_EQ(w->DPREL_COMP, std::fabs(k.dp) / k.pn);  // the measure sees the whole change
    EXPECT_DOUBLE_EQ(w->RESPONSES.of(h.rec.CPT, pipe)(2).previous_pressure_move,
                     k.pn - 1e5);  // for the next iteration
    EXPECT_EQ(w->ITER_ABORT_FLAG, 0);
  }
}

/// Outer iterations of the final pass alone: iteration it asks cell 2 for ask(it, P(2)).
/// Returns the moves made; the responses, with the moves, go from one pass to the next.
template <class Ask>
std::vector<double> iterate(FinalPass& t, int32_t iterations, Ask ask) {
  std::vector<double> moves;
  for (int32_t it = 1; it <= iterations; ++it) {
    t.h.rec.GLB.OITNO = it;
    const double p = t.cell(2).P(2);
    t.cell(2).DP = ask(it, p);
    t.run();
    t.responses = t.w->RESPONSES;
    EXPECT_EQ(t.w->ITER_ABORT_FLAG, 0);
    moves.push_back(t.cell(2).P(2) - p);
    if (t.w->DPREL_COMP <= 1e-4) break;
  }
  return moves;
}

TEST_F(TwoPhase, IterationReachesASolutionFurtherAwayThanThePerIterationLimit) {
  // Each iteration's linearisation points at the same solution (a liquid column whose
  // inlet pressure must double, or pull apart to a fifth of it): the outer iteration gets
  // there in a few iterations, where 5 % per iteration would need 15 and 32.
  struct Case {
    double target;
    size_t iterations;  // until the measure falls to 1e-4
  };
  const Case cases[] = {{2e5, 3}, {0.2e5, 5}, {1.03e5, 2}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.target);
    build(2);
    const std::vector<double> moves = iterate(*this, 40, [&](int32_t, double p) { return k.target - p; });
    EXPECT_EQ(moves.size(), k.iterations);
    EXPECT_DOUBLE_EQ(cell(2).P(2), k.target);
  }
}

TEST_F(TwoPhase, ARiseThatKeepsGoingIsLimitedInEveryIteration) {
  // A linearisation that keeps pointing up, asking each iteration for ten times the
  // pressure it has reached (a density whose linearisation lags the compression), never
  // finds its solution: the iterate must not run away with it. Each move carries on the
  // one before and is taken up to a doubling, so after n iterations the pressure is at most
  // 1.05 x 2^(n-1) of where it started; taken whole it would be 11^(n-1) times that.
  build(2);
  const std::vector<double> moves = iterate(*this, 8, [&](int32_t, double p) { return 10.0 * p; });
  ASSERT_EQ(moves.size(), 8U);
  double p = 1e5;
  for (std::size_t k = 0; k < moves.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_DOUBLE_EQ(moves[k], k == 0 ? 0.05 * p : p);
    p += moves[k];
  }
  EXPECT_DOUBLE_EQ(cell(2).P(2), 1.05e5 * 128.0);
  // The measure sees the whole ask (ten times the pressure before the doubling, five times
  // the one after): the iteration does not pass as converged.
  EXPECT_NEAR(w->DPREL_COMP, 5.0, 1e-12);
}

TEST_F(TwoPhase, IterationFollowsACellWhoseBalanceBendsAsItsPressureFalls) {
  // A liquid cell beside a trace of gas must give up 1e-5 m3 in the step: the liquid gives
  // 1e-10 m3/Pa, the gas (1e-8 m3 at 1e5 Pa) expands as the pressure falls, and the balance
  // holds at 3,112 Pa. Each iteration asks the Newton step of that balance at its own
  // pressure, where the gas is still small, and asks for more than the pressure there is.
  // Halving the pressure at each such ask takes five falls before the linearisation sees
  // the gas, and eight iterations do not reach the solution: the gas's share of the room
  // says where the fall finds it.
  constexpr double CL = 1e-10, VG = 1e-8, P0 = 1e5, NEED = 1e-5;
  const double solution = 0.5 * (-VG / CL + std::sqrt(VG * VG / (CL * CL) + 4.0 * VG * P0 / CL));
  build(2);
  const std::vector<double> moves = iterate(*this, 8, [&](int32_t, double p) {
    const double gas = VG * P0 / (p * p);                          // the gas's room per pascal
    const double f = CL * (P0 - p) + VG * (P0 / p - 1.0) - NEED;  // room found less room needed
    resp(2).gas_share = gas / (gas + CL);
    return f / (CL + gas);
  });
  EXPECT_EQ(moves.size(), 3U);
  EXPECT_NEAR(cell(2).P(2), solution, 1e-6 * solution);
}

TEST_F(TwoPhase, ALiquidCellWithoutGasOpensACavityThatTheGasFlowingInFills) {
  // A cell full of liquid, with no gas at all, must give up 2e-5 m3 in the step while a
  // trace of gas (1e-13 m3 at 1e5 Pa, an ideal gas) flows in: the liquid gives 1e-10 m3/Pa,
  // and the balance holds where the gas fills the rest, at about a millipascal. Each
  // iteration asks the Newton step of the cell's two rows (the gas's mass, the room) at its
  // own state. With no gas at the iterate the gas holds no share of the room, and the gas
  // the step brings, at the iterate's density below the empty-fraction snap, is lost from
  // the state: the fall was halved iteration after iteration and eight did not reach the
  // cavity. The gas the step brings expands as the gas held does.
  constexpr double V = 1.0, K = 1e-5, CL = 1e-10, P0 = 1e5, NEED = 2e-5;  // K: gas density per pascal
  constexpr double M = 1e-13 * K * P0;                                     // the gas flowing in [kg]
  const double b = CL * P0 - NEED;
  const double solution = (b + std::sqrt(b * b + 4.0 * CL * M / K)) / (2.0 * CL);
  build(2);
  cell(2).ALP(2) = 0.0;
  std::vector<double> pressures;
  const std::vector<double> moves = iterate(*this, 8, [&](int32_t, double p) {
    const double a = cell(2).ALP(2);
    pressures.push_back(p);
    const double gas_room = a * V / p;  // per pascal, at the iterate
    const double rg = M - a * V * K * p;                   // gas mass missing
    const double rr = NEED / V - CL * (P0 - p) / V - a;   // room missing, as a fraction
    const double dp = (rg - V * K * p * rr) / (K * (p * CL + a * V));
    resp(2).X(1) = rr + CL * dp / V;
    resp(2).gas_share = gas_room / (gas_room + CL);
    resp(2).room = {gas_room + CL, V};
    resp(2).liquid_growth = {CL / V, 0.0};
    return dp;
  });
  EXPECT_LE(moves.size(), 5U);
  for (double p : pressures) EXPECT_GT(p, 0.0);
  EXPECT_NEAR(cell(2).P(2), solution, 1e-4 * solution);
  EXPECT_NEAR(cell(2).ALP(2) * cell(2).P(2), 1e-13 * P0, 1e-4 * 1e-13 * P0) << "the gas that came in fills it";
}

TEST_F(TwoPhase, AFallThatTakesOutGasMassKeepsItsRoomAndLandsWhereTheMassSays) {
  // A cavity of gas (half the cell, 1 m3) whose iterate holds a hundred times the gas it
  // has (a rise moved its pressure, not its fraction): its linearisation asks the pressure
  // to fall to a hundredth with the fraction kept, which for an ideal gas is exact. The gas
  // gives no room in that fall, its mass leaves: counted as the room of the gas held, the
  // fall landed at half the pressure, iteration after iteration.
  constexpr double V = 1.0, A = 0.5, CL = 1e-10, P0 = 1e5, FALL = 0.99e5;
  build(2);
  h.rec.GLB.OITNO = 2;
  resp(2).previous_pressure_move = -10.0;
  const double gas_room = A * V / P0;
  resp(2).gas_share = gas_room / (gas_room + CL);
  resp(2).room = {gas_room + CL, V};
  resp(2).liquid_growth = {CL / V, 0.0};
  resp(2).X(1) = 0.0;  // the fraction kept
  cell(2).ALP(2) = A;
  cell(2).DP = -FALL;
  run();
  EXPECT_EQ(w->ITER_ABORT_FLAG, 0);
  EXPECT_NEAR(cell(2).P(2), P0 - FALL, 1e-3 * (P0 - FALL));
  EXPECT_NEAR(cell(2).ALP(2), A, 1e-6);
}

TEST_F(TwoPhase, ALiquidCellRefilledFromNearVacuumRisesToWhereItsLiquidFits) {
  // A liquid cell between cavities at a millipascal, with a trace of gas, must take 5e-7 m3
  // more liquid than its room: the liquid gives 1e-10 m3/Pa, and the balance holds at about
  // 5 kPa, where the trace's gas is compressed to nothing. Each iteration asks the Newton
  // step of the cell's two rows (the gas's mass, the room) at its own state. A rise held at
  // a doubling left the linear fractions, whose liquid is compressed all the way up the ask:
  // the gas fraction kept the room the liquid had not yet given, the next linearisation saw
  // a trace of gas at a millipascal giving all of it, and asked for a rise of millipascals;
  // the asks flipped between the liquid's and the trace's, and the pressure crept up by
  // doublings. And a rise taken whole from a millipascal kept the gas the linear solution
  // counts at the millipascal's density, twice the room the liquid still had to give: the
  // pressure overshot to twice its solution and came back at 5 % per iteration.
  constexpr double V = 1.0, K = 1e-5, CL = 1e-10, P0 = 1e-3, SURPLUS = 5e-7;  // K: gas density per pascal
  constexpr double M = 1e-6 * V * K * P0;                                       // the trace's mass [kg]
  build(2);
  for (int32_t i = 1; i <= 3; ++i) cell(i).P(1) = cell(i).P(2) = P0;
  for (END_STATE es : {L(), R()}) es(bd_row::P_OLD) = es(bd_row::P_NEW) = P0;
  cell(2).ALP(2) = 1e-6;
  std::vector<double> pressures;
  const std::vector<double> moves = iterate(*this, 8, [&](int32_t, double p) {
    const double a = cell(2).ALP(2);
    pressures.push_back(p);
    const double gas_room = a * V / p;  // per pascal, at the iterate
    const double rg = M - a * V * K * p;                            // gas mass missing
    const double rr = -SURPLUS / V - CL * (P0 - p) / V - a;         // room missing, as a fraction
    const double dp = (rg - V * K * p * rr) / (K * (p * CL + a * V));
    resp(2).X(1) = rr + CL * dp / V;
    resp(2).gas_share = gas_room / (gas_room + CL);
    resp(2).room = {gas_room + CL, V};
    resp(2).liquid_growth = {CL / V, 0.0};
    return dp;
  });
  const double solution = P0 + SURPLUS / CL;  // the trace's room is below a femtometre cubed
  EXPECT_LE(moves.size(), 5U);
  for (double p : pressures) EXPECT_GT(p, 0.0);
  EXPECT_NEAR(cell(2).P(2), solution, 1e-6 * solution);
  EXPECT_LT(cell(2).ALP(2), 1e-12) << "the trace compressed to nothing";
}

TEST_F(TwoPhase, ARiseLandedBeyondADoublingHoldsTheGasTheStepBringsAtItsMass) {
  // A liquid cell at a pascal with no gas, brought a trace that the linear solution counts
  // at the pascal's density (a fraction of 1e-6), asks for a rise of 5 kPa, no
  // higher than before: the trace, compressed to the landing, takes a sliver of its linear
  // room, the liquid the rest, and the trace keeps its mass (fraction x pressure).
  constexpr double V = 1.0, CL = 1e-9, P0 = 1.0, TRACE = 1e-6, ASK = 5e3;
  build(2);
  for (int32_t i = 1; i <= 3; ++i) cell(i).P(1) = cell(i).P(2) = P0;
  for (END_STATE es : {L(), R()}) es(bd_row::P_OLD) = es(bd_row::P_NEW) = P0;
  h.rec.GLB.OITNO = 3;
  resp(2).previous_pressure_move = P0;
  resp(2).previous_pressure_asked = 2.0 * ASK;
  cell(2).ALP(2) = 0.0;
  resp(2).gas_share = 0.0;
  resp(2).room = {CL, V};
  resp(2).liquid_growth = {CL / V, 0.0};
  resp(2).X(1) = TRACE;
  cell(2).DP = ASK;
  run();
  ASSERT_EQ(w->ITER_ABORT_FLAG, 0);
  // The room asked, CL ASK, found: CL (x - P0) + TRACE V (1 - P0 / x) = CL ASK.
  const double b = CL * (P0 + ASK) - TRACE * V;
  const double landing = (b + std::sqrt(b * b + 4.0 * CL * TRACE * V * P0)) / (2.0 * CL);
  EXPECT_NEAR(cell(2).P(2), landing, 1e-6 * landing);
  EXPECT_NEAR(cell(2).ALP(2) * cell(2).P(2), TRACE * P0, 1e-9 * TRACE * P0);
}

TEST_F(TwoPhase, ARiseCarriedOnReachesThePressureAroundTheCellInOneIteration) {
  // A cavity at 100 Pa between neighbours at 1e5 Pa that its liquid refills: a rise that
  // carries on the one before is taken up to the neighbours' pressure; beyond it, or where
  // the cell is not below its neighbours, it doubles at most.
  struct Case {
    const char* what;
    double p, dp, pn;  // the cell's pressure, the asked rise, the expected new pressure
  };
  const Case cases[] = {
      {"below the neighbours: whole", 100.0, 5e4, 100.0 + 5e4},
      {"beyond the neighbours: up to them", 100.0, 3e5, 1e5},
      {"beside the neighbours: a doubling", 1e5, 3e5, 2e5},
      {"a little below them: a doubling", 0.8e5, 3e5, 1.6e5},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    build(2);
    h.rec.GLB.OITNO = 2;
    resp(2).previous_pressure_move = 10.0;
    cell(2).P(2) = k.p;
    cell(2).DP = k.dp;
    run();
    EXPECT_EQ(w->ITER_ABORT_FLAG, 0);
    EXPECT_DOUBLE_EQ(cell(2).P(2), k.pn);
  }
}

TEST_F(TwoPhase, ARiseThatAsksNoHigherThanTheIterationBeforeIsTakenWhole) {
  // A slug of liquid that two columns close on between two cavities: its cell (at 100 Pa,
  // its neighbours at 1e5 Pa) must rise far above them. The linearisation, moved towards
  // its solution, asks again for the pressure it asked before, or less: that is no runaway,
  // and the rise is taken whole. A rise that asks for more than before is held as before.
  // Beyond a doubling the rise lands where the gas the cell holds, compressed as an ideal
  // gas, and the liquid give the room asked for; where that lies above the ask (the gas
  // gives less room than its linearisation says) the ask is taken.
  struct Case {
    const char* what;
    double asked_before, dp, pn;
    double gas_share = 0.0;
  };
  const Case cases[] = {
      {"asks what it asked before", 3e5, 3e5 - 100.0, 3e5},
      {"asks less than before", 3e5, 2e5, 2e5 + 100.0},
      {"asks more than before: up to the neighbours", 2e5, 3e5, 1e5},
      {"beside gas, asks less than before: the ask", 3e5, 2e5, 2e5 + 100.0, 0.5},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    build(2);
    h.rec.GLB.OITNO = 2;
    resp(2).previous_pressure_move = 10.0;
    resp(2).previous_pressure_asked = k.asked_before;
    resp(2).gas_share = k.gas_share;
    cell(2).P(2) = 100.0;
    cell(2).DP = k.dp;
    run();
    EXPECT_EQ(w->ITER_ABORT_FLAG, 0);
    EXPECT_DOUBLE_EQ(cell(2).P(2), k.pn);
    EXPECT_DOUBLE_EQ(w->RESPONSES.of(h.rec.CPT, pipe)(2).previous_pressure_asked, 100.0 + k.dp);
  }
}

TEST_F(TwoPhase, LimitHoldsEachTurnOfTheIteration) {
  // An iteration that overshoots, so that its asks turn from one iteration to the next, is
  // held to the limit at every turn; once a turn is confirmed by the next iteration the
  // move is taken whole (the linearisation lacked a term for two iterations, say).
  const double asks[] = {3e4, 4e4, -3e4, 2e4, -2e4, -2e4, 1e3};
  const std::vector<double> moves = iterate(*this, 7, [&](int32_t it, double) { return asks[it - 1]; });
  ASSERT_EQ(moves.size(), 7U);
  EXPECT_DOUBLE_EQ(moves[0], 0.05e5);           // first: limited
  EXPECT_DOUBLE_EQ(moves[1], 4e4);              // carries on: whole, to 1.45e5
  EXPECT_DOUBLE_EQ(moves[2], -0.05 * 1.45e5);   // turns: limited
  EXPECT_DOUBLE_EQ(moves[3], 0.05 * 1.3775e5);  // turns again: limited
  EXPECT_NEAR(moves[4], -0.05 * 1.446375e5, 1e-9);
  EXPECT_DOUBLE_EQ(moves[5], -2e4);             // the turn confirmed: whole
  EXPECT_DOUBLE_EQ(moves[6], 1e3);              // a turn within the limit
}

TEST_F(ThreePhase, PressureAndTemperatureMoveWithoutALimit) {
  cell(2).DP = 1e4;
  resp(2).X(2) = 30.0;
  run();
  EXPECT_DOUBLE_EQ(cell(2).P(2), 1.1e5);
  EXPECT_NEAR(w->DPREL_COMP, 1e4 / 1.1e5, 1e-15);
  EXPECT_DOUBLE_EQ(cell(2).TV(2), 330.0);
  EXPECT_DOUBLE_EQ(cell(2).TL(2), 330.0);
  EXPECT_DOUBLE_EQ(cell(2).PHASE3->TWAT(2), 330.0);
  EXPECT_DOUBLE_EQ(w->DTV_RISE, 30.0);
  EXPECT_DOUBLE_EQ(w->DTL_RISE, 30.0);
}

// Without a per-iteration limit a change is taken whole, but a fall beyond half the
// pressure beside gas lands where the gas's expansion gives the room the linearisation
// asked for: a liquid pulled apart beside a trace of gas opens a cavity that the gas fills
// at a positive pressure, where the linear fall goes through zero. Without gas the linear
// fall stays (through zero: the attempt fails and the step is cut).
TEST_F(ThreePhase, AFallBesideGasLandsWhereTheGasFillsTheRoomAsked) {
  struct Case {
    const char* what;
    double gas_share, dp, pn;  // P(2) is 1e5
    bool fails;
  };
  const Case cases[] = {
      {"rise", 0.1, 5e4, 1.5e5, false},
      {"fall within half", 0.1, -4e4, 0.6e5, false},
      // As in the two-phase pass: the liquid (0.9) gives 0.9 x 0.9e5 falling to 0.1e5, the
      // gas 0.1 x 1e5 x (1e5 / 0.1e5 - 1).
      {"fall beyond half beside gas", 0.1, -1.71e5, 0.1e5, false},
      {"fall through zero, gas alone: p^2 / (p + fall)", 1.0, -1.5e5, 0.4e5, false},
      {"fall beyond half, no gas", 0.0, -0.7e5, 0.3e5, false},
      // A share far below the rounding of the pressure is no gas: the landing is the linear
      // fall's, not the rounding of the difference of two near-equal roots.
      {"fall beyond half, a gas share of 1e-17", 1e-17, -0.7e5, 0.3e5, false},
      {"fall through zero, no gas", 0.0, -1.5e5, 0.0, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    build(3);
    h.rec.GLB.OITNO = 2;
    resp(2).gas_share = k.gas_share;
    cell(2).DP = k.dp;
    run();
    if (k.fails) {
      EXPECT_EQ(w->ITER_ABORT_FLAG, -1);
      continue;
    }
    EXPECT_EQ(w->ITER_ABORT_FLAG, 0);
    EXPECT_NEAR(cell(2).P(2), k.pn, 1e-9 * k.pn);
  }
}

// A liquid pulled apart beside a trace of gas: the linear solution fills the room with a
// liquid that expands all the way down a fall through zero, and its gas grows only as the
// trace's expansion at the iterate's pressure says. Where the fall lands instead, the liquid
// expands only so far and the gas fills the rest: the gas fraction at the landing holds the
// gas's mass at the landing's pressure (an ideal gas: fraction x pressure kept), and each
// liquid holds its own. Left at the linear fractions, the gas held a sliver of its mass
// (where the landing is far below the pressure, the landing over the pressure of it), and
// the next iteration, rebuilding it, asked the pressure back up with a holdup that held far
// more gas than the cell had.
TEST_P(FinalPass, ALandedFallExpandsTheGasIntoTheRoomTheLiquidDoesNotGive) {
  struct Case {
    const char* what;
    double gas, oil_growth, water_growth;  // gas fraction; liquids' growth per pascal of fall
    double fall;                           // the linear fall from P(2) = 1e5
  };
  const Case cases[] = {
      {"a trace of gas, fall through zero", 1e-9, 4e-10, 1e-10, 1.5e5},
      {"a trace of gas, fall beyond half", 1e-9, 4e-10, 1e-10, 0.8e5},
      {"some gas, fall through zero", 1e-4, 4e-10, 1e-10, 3e5},
      // Lands some eighteen orders below the pressure, beneath the pressure's last bit.
      {"a trace of gas at a vacuum's density, fall through zero", 1e-22, 4e-10, 1e-10, 1.5e5},
  };
  constexpr double P0 = 1e5, OIL = 0.6;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    build(GetParam());
    const bool three = GetParam() == 3;
    h.rec.GLB.OITNO = 2;
    resp(2).previous_pressure_move = -1e3;  // a fall carried on
    CPTCELL_T& c = cell(2);
    c.ALP(2) = k.gas;
    if (three) c.PHASE3->OILALP(2) = OIL;
    // The cell's storage at the iterate: its gas expands as an ideal gas's (room gas / P0
    // per pascal), each liquid as its growth says; the linear solution grows each phase by
    // its room times the fall.
    const double liquid = three ? k.oil_growth + k.water_growth : k.oil_growth;
    const double gas_room = k.gas / P0;
    resp(2).gas_share = gas_room / (gas_room + liquid);
    resp(2).liquid_growth = {three ? k.oil_growth : liquid, three ? k.water_growth : 0.0};
    resp(2).X(1) = gas_room * k.fall;
    if (three) resp(2).X(10) = k.oil_growth * k.fall;
    c.DP = -k.fall;
    run();
    ASSERT_EQ(w->ITER_ABORT_FLAG, 0);
    const double pn = c.P(2);
    ASSERT_GT(pn, 0.0);
    ASSERT_GT(pn, P0 - k.fall);  // landed above the linear fall
    EXPECT_NEAR(c.ALP(2) * pn, k.gas * P0, 1e-9 * k.gas * P0);
    if (three) {
      EXPECT_NEAR(c.PHASE3->OILALP(2), OIL + k.oil_growth * (P0 - pn), 1e-12);
    }
  }
}

TEST_F(ThreePhase, IterationFollowsACellWhoseBalanceBendsAsItsPressureFalls) {
  // The cell of the two-phase test: a liquid beside a trace of gas gives up 1e-5 m3, the
  // balance holds at 3,112 Pa, and each iteration's Newton step asks for a fall through
  // zero. Taken whole, the first fall fails the attempt at every step size.
  constexpr double CL = 1e-10, VG = 1e-8, P0 = 1e5, NEED = 1e-5;
  const double solution = 0.5 * (-VG / CL + std::sqrt(VG * VG / (CL * CL) + 4.0 * VG * P0 / CL));
  const std::vector<double> moves = iterate(*this, 8, [&](int32_t, double p) {
    const double gas = VG * P0 / (p * p);
    const double f = CL * (P0 - p) + VG * (P0 / p - 1.0) - NEED;
    resp(2).gas_share = gas / (gas + CL);
    return f / (CL + gas);
  });
  EXPECT_LE(moves.size(), 4U);
  EXPECT_NEAR(cell(2).P(2), solution, 1e-6 * solution);
}

TEST_F(ThreePhase, TemperatureExtremesDescribeTheComponentSolvedLast) {
  h.rec.HOST_OPTIONS.IENERGY = 1;
  run();
  w->DTV_RISE = 7.0;
  w->DTV_FALL = -7.0;
  FINAL_PASS(*w, L(), R(), x, 0, 3, 3, props);
  EXPECT_EQ(w->DTV_RISE, 0.0);
  EXPECT_EQ(w->DTV_FALL, 0.0);
}

TEST_F(TwoPhase, TemperaturesMoveAtMostFivePercentAndOnlyWithAnEnergyEquation) {
  struct Case {
    int32_t ienergy;
    double dtv, dtl;            // response words X(2), X(3)
    double tv, tl;              // expected
    double rise_v, fall_l;      // expected extremes
  };
  const Case cases[] = {
      {0, 30.0, -30.0, 300.0, 300.0, 0.0, 0.0},
      {2, 30.0, -30.0, 315.0, 285.0, 15.0, -15.0},
      {3, 4.0, -2.0, 304.0, 298.0, 4.0, -2.0},
      {1, 30.0, -30.0, 315.0, 315.0, 15.0, 0.0},  // one energy equation: the liquid follows the gas
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.ienergy);
    build(2);
    h.rec.HOST_OPTIONS.IENERGY = k.ienergy;
    resp(2).X(2) = k.dtv;
    resp(2).X(3) = k.dtl;
    run();
    EXPECT_DOUBLE_EQ(cell(2).TV(2), k.tv);
    EXPECT_DOUBLE_EQ(cell(2).TL(2), k.tl);
    EXPECT_DOUBLE_EQ(w->DTV_RISE, k.rise_v);
    EXPECT_DOUBLE_EQ(w->DTL_FALL, k.fall_l);
    EXPECT_EQ(cell(1).TV(2), 300.0);
  }
}

TEST_F(TwoPhase, VoidFractionSnapsAndReportsAClampOncePerCell) {
  struct Case {
    double raw;      // the void fraction after the update
    int32_t krev;    // two-state cell
    int32_t iclamp;  // already clamped in this step
    double alpn;     // expected
    int32_t flag;    // expected ALP_CLAMP_FLAG
  };
  const Case cases[] = {
      {0.999999999999, 0, 0, 1.0, 0},  {0.99999999999, 0, 0, 0.99999999999, 0},
      {1.0e-12, 0, 0, 0.0, 0},         {1.1e-12, 0, 0, 1.1e-12, 0},
      {-5.0e-13, 0, 0, 0.0, 0},        {-1.0e-12, 0, 0, 0.0, -1},
      {-1.0e-12, 0, 1, 0.0, 0},        {1.0 + 1.0e-12, 0, 0, 1.0, -1},
      {1.0 + 5.0e-13, 0, 0, 1.0, 0},   {0.5, 1, 0, 0.0, 0},
      {0.5000001, 1, 0, 1.0, 0},       {-3.0, 1, 0, 0.0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.raw);
    build(2);
    cell(2).ALP(2) = 0.0;
    resp(2).X(1) = k.raw;
    flag(face(2), fflag::KREV) = k.krev;
    flag(face(2), fflag::ICLAMP) = k.iclamp;
    run();
    EXPECT_EQ(cell(2).ALP(2), k.alpn);
    // A snap takes a trace from the fraction, not from the mass: the response keeps it.
    const CellResponse& r = w->RESPONSES.of(h.rec.CPT, pipe)(2);
    EXPECT_EQ(r.snapped.gas, k.krev == 0 && k.alpn == 0.0 ? std::max(k.raw, 0.0) : 0.0);
    EXPECT_EQ(r.snapped.liquid, k.krev == 0 && k.alpn == 1.0 ? std::max(1.0 - k.raw, 0.0) : 0.0);
    EXPECT_EQ(w->ALP_CLAMP_FLAG, k.flag);
    EXPECT_EQ(flag(face(2), fflag::ICLAMP), k.flag != 0 ? 1 : k.iclamp);
  }
  // The same cell in the next iteration of the step stays quiet.
  build(2);
  cell(2).ALP(2) = 0.0;
  resp(2).X(1) = -0.1;
  run();
  EXPECT_EQ(w->ALP_CLAMP_FLAG, -1);
  resp(2).X(1) = -0.1;
  run();
  EXPECT_EQ(w->ALP_CLAMP_FLAG, 0);
}

TEST_F(TwoPhase, FractionAndTemperatureFollowTheFaceResponses) {
  // dPf of face 2 = DP(2) - DP(1), of face 3 = DP(3) - DP(2).
  cell(1).DP = 100.0;
  cell(2).DP = 300.0;
  cell(3).DP = 200.0;
  resp(2).X(1) = 0.01;
  resp(2).X(7) = 1e-4;  // x dPf_l = 200, subtracted
  resp(2).X(4) = 2e-4;  // x dPf_r = -100
  resp(2).X(2) = 1.0;
  resp(2).X(8) = 0.01;
  resp(2).X(5) = 0.02;
  run();
  EXPECT_NEAR(cell(2).ALP(2), 0.5 + 0.01 - 0.02 - 0.02, 1e-15);
  EXPECT_NEAR(cell(2).TV(2), 300.0 + 1.0 - 2.0 - 2.0, 1e-12);
}

TEST_F(TwoPhase, JunctionChangesEnterThroughTheResponsesAndTheDensitiesKeepTheirMeaning) {
  h.rec.CURCOMP.JIDXL() = 1;
  h.rec.CURCOMP.IROWL() = 2;
  h.rec.CURCOMP.JIDXR() = 2;
  h.rec.CURCOMP.IROWR() = 3;
  h.rec.CURCOMP.SGNL() = -1.0;
  h.rec.CURCOMP.KENDL() = 1;
  h.rec.CURCOMP.KENDR() = 1;
  x(2) = 10.0;  // dpL = -10
  x(3) = 20.0;  // dpR = 20
  for (int32_t i = 1; i <= 3; ++i) {
    cell(i).ROL(2) = 800.0;
    cell(i).ROV(2) = 1.1;
    cell(i).UV(2) = 5e5;
    resp(i).left = 0.1 * i;   // response to the left junction
    resp(i).right = 0.2 * i;  // to the right junction
    resp(i).side = 0.3 * i;   // to the side junction (none here)
  }
  cell(1).ALP(2) = 1.0;
  cell(3).ALP(2) = 0.0;
  face(1).DVLDP = 0.01;
  face(4).DVVDP = 0.1;
  run(2);
  for (int32_t i = 1; i <= 3; ++i) {
    EXPECT_NEAR(cell(i).DP, 10.0 * 0.1 * i + 20.0 * 0.2 * i, 1e-12) << i;
    // The refresh (a spy here) is the only one to write them: single-phase cells included.
    EXPECT_EQ(cell(i).ROL(2), 800.0) << i;
    EXPECT_EQ(cell(i).ROV(2), 1.1) << i;
    EXPECT_EQ(cell(i).UV(2), 5e5) << i;
  }
  EXPECT_NEAR(face(1).VL(2), 1.0 - 0.01 * -10.0, 1e-14);  // dPf of the left end face is dpL
  EXPECT_NEAR(face(4).VV(2), 1.0 - 0.1 * 20.0, 1e-14);
}

TEST_F(TwoPhase, WithoutJunctionsTheRefreshGivesTheNewLevelDensities) {
  props.delegate = true;
  cell(1).ALP(2) = 1.0;
  cell(1).ROL(2) = 0.123;  // stale values
  cell(2).ROV(2) = -0.4;
  run(0);
  EXPECT_EQ(cell(1).ROL(2), props.real.RHO_L);
  EXPECT_NEAR(cell(2).ROV(2), 1e5 / (props.real.R_GAS * 300.0), 1e-12);
}

TEST_F(TwoPhase, BreakAtTheLeftEndSeesTheStepChangeOnlyInTheFirstIteration) {
  h.rec.CURCOMP.KENDL() = 2;
  face(1).DVLDP = 1e-3;
  cell(1).DP = 200.0;
  L()(bd_row::P_OLD) = 1e5;
  L()(bd_row::P_NEW) = 1e5 + 1000.0;
  run();
  EXPECT_NEAR(face(1).VL(2), 1.0 - 1e-3 * (200.0 - 1000.0), 1e-14);
  // Later iterations: the BREAK's new pressure is in both rows.
  L()(bd_row::P_OLD) = L()(bd_row::P_NEW);
  face(1).VL(2) = 1.0;
  cell(1).DP = 200.0;
  run();
  EXPECT_NEAR(face(1).VL(2), 1.0 - 1e-3 * 200.0, 1e-14);
  // The right BREAK end: (R(22) - R(14)) - DP(3).
  build(2);
  face(4).DVVDP = 1e-3;
  cell(3).DP = 50.0;
  R()(bd_row::P_NEW) = 1e5 + 500.0;
  run();
  EXPECT_NEAR(face(4).VV(2), 1.0 - 1e-3 * 450.0, 1e-14);
}

TEST_F(TwoPhase, NeighbourOwnedEndFacesKeepTheirVelocities) {
  h.rec.CURCOMP.KENDL() = -1;
  h.rec.CURCOMP.KENDR() = -1;
  h.rec.CURCOMP.JIDXL() = h.rec.CURCOMP.IROWL() = 1;
  h.rec.CURCOMP.JIDXR() = h.rec.CURCOMP.IROWR() = 2;
  x(1) = x(2) = 100.0;
  for (int32_t j = 1; j <= 4; ++j) face(j).DVLDP = 1e-3;
  run(2);
  EXPECT_EQ(face(1).VL(2), 1.0);
  EXPECT_EQ(face(4).VL(2), 1.0);
}

TEST_F(TwoPhase, VelocityFloorAtFacesWithAFlowArea) {
  face(2).VL(2) = 0.0;
  face(2).VV(2) = -1e-11;
  face(2).FA = 1e-3;
  face(3).VL(2) = 0.0;
  face(3).FA = 1e-12;
  run();
  EXPECT_EQ(face(2).VL(2), VELOCITY_FLOOR);
  EXPECT_EQ(face(2).VV(2), -VELOCITY_FLOOR);
  EXPECT_EQ(face(2).IUPV(2), 1);
  EXPECT_EQ(face(3).VL(2), 0.0);
  EXPECT_EQ(face(3).IUPL(2), 0);
}

TEST_F(TwoPhase, ReversalVerdicts) {
  struct Case {
    const char* what;
    int32_t j;        // face
    double vl;        // new liquid velocity
    int32_t iupl;     // its donor selector before
    int32_t lflow;    // significance flag
    double donor_alp; // void fraction of the donor (cell or end record)
    int32_t verdict;  // expected REVERSAL_FLAG
  };
  const Case cases[] = {
      {"reversed, significant", 2, -1.0, 0, 1, 0.5, -1},
      {"reversed, not significant", 2, -1.0, 0, 0, 0.5, 0},
      {"keeps direction however large", 2, -50.0, 1, 1, 0.0, 0},
      {"reversed, flux below 1e-5", 2, -1e-3, 0, 1, 0.995, 0},
      {"reversed, flux above 1e-5", 2, -1e-3, 0, 1, 0.98, -1},
      {"within the dead band", 2, 9e-6, 1, 1, 0.0, 0},
      {"first face from the left record", 1, 1.0, 1, 1, 0.5, -1},
      {"first face, liquid-free neighbour", 1, 1.0, 1, 1, 1.0, 0},
      {"last face from the right record", 4, -1.0, 0, 1, 0.5, -1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    build(2);
    CPTFACE_T& f = face(k.j);
    f.FA = 0.03;
    f.VL(2) = k.vl;
    f.IUPL(2) = k.iupl;
    f.VV(2) = 1.0;  // the gas keeps its direction
    flag(f, fflag::LFLOW) = k.lflow;
    flag(f, fflag::VFLOW) = 1;
    if (k.j == 1) L()(bd_row::ALP_NEW) = k.donor_alp;
    if (k.j == 4) R()(bd_row::ALP_NEW) = k.donor_alp;
    if (k.j == 2) cell(k.vl < 0.0 ? 2 : 1).ALP(2) = k.donor_alp;
    run();
    EXPECT_EQ(w->REVERSAL_FLAG, k.verdict);
    EXPECT_EQ(f.IUPL(2), k.vl < 0.0 ? 1 : 0);
    EXPECT_EQ(w->ITER_ABORT_FLAG, 0);
  }
}

TEST_F(TwoPhase, AnySignificantReversalHoldsTheIterationAndEachFaceKeepsItsOwnDonor) {
  for (int32_t j = 1; j <= 4; ++j) {
    face(j).FA = 0.03;
    flag(face(j), fflag::VFLOW) = 1;
  }
  face(2).VV(2) = -2.0;  // reversed gas at face 2, significant
  face(3).VV(2) = -2.0;
  face(3).IUPV(2) = 1;   // face 3 went that way already
  face(4).VV(2) = 2.0;   // a later face turned forward, insignificantly: judged, verdict 0
  face(4).IUPV(2) = 1;
  flag(face(4), fflag::VFLOW) = 0;
  run();
  EXPECT_EQ(w->REVERSAL_FLAG, -1);
  EXPECT_EQ(face(2).IUPV(2), 1);  // not reset by the forward flow of face 4
  EXPECT_EQ(face(3).IUPV(2), 1);
  EXPECT_EQ(face(4).IUPV(2), 0);
}

// An outer iteration moves a face's velocities by their pressure derivatives; one that
// crosses zero from its donor's side and lands nearer zero than it started keeps the donor
// for the next linearisation (the turn still holds the iteration). Between a cell of gas
// and one with a trace of it, turning the donor at once sent the gas velocity back and forth
// between a few m/s and just past zero for every outer iteration of the attempt.
TEST_F(TwoPhase, ADonorStaysWhereTheVelocityTurnsBackLessFarThanItStarted) {
  struct Case {
    const char* what;
    bool gas;          // the phase turned (the other keeps its direction)
    double before;     // velocity the iteration started from
    double after;      // velocity it ends with
    int32_t iup;       // the donor selector the iteration used
    int32_t flow;      // the phase's significance flag
    int32_t selector;  // expected selector for the next iteration
    int32_t verdict;   // expected REVERSAL_FLAG
  };
  const Case cases[] = {
      {"gas just past zero from 3.5 m/s: its donor stays", true, 3.5, -0.02, 0, 1, 0, -1},
      {"the same backwards", true, -3.5, 0.02, 1, 1, 1, -1},
      {"gas turned further than it came: the donor turns", true, 0.03, -0.3, 0, 1, 1, -1},
      {"gas on the new side for a second iteration: the donor turns", true, -0.1, -0.05, 0, 1, 1, -1},
      {"gas keeps its side", true, 3.5, 0.5, 0, 1, 0, 0},
      {"an insignificant turn is followed at once", true, 3.5, -0.02, 0, 0, 1, 0},
      {"liquid just past zero: its donor stays", false, 2.0, -0.5, 0, 1, 0, -1},
      {"liquid turned further than it came", false, 0.5, -2.0, 0, 1, 1, -1},
  };
  constexpr double DP = 100.0;  // the face's pressure-difference change [Pa]
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    build(2);
    CPTFACE_T& f = face(2);
    f.FA = 0.03;
    flag(f, fflag::LFLOW) = flag(f, fflag::VFLOW) = 1;
    cell(2).DP = DP;  // face 2 sees DP, face 3 -DP with no derivative
    (k.gas ? f.VV(2) : f.VL(2)) = k.before;
    (k.gas ? f.DVVDP : f.DVLDP) = (k.before - k.after) / DP;
    (k.gas ? f.IUPV(2) : f.IUPL(2)) = k.iup;
    flag(f, k.gas ? fflag::VFLOW : fflag::LFLOW) = k.flow;
    run();
    EXPECT_NEAR(k.gas ? f.VV(2) : f.VL(2), k.after, 1e-12);
    EXPECT_EQ(k.gas ? f.IUPV(2) : f.IUPL(2), k.selector);
    EXPECT_EQ(k.gas ? f.IUPL(2) : f.IUPV(2), 0);  // the other phase flows on forward
    EXPECT_EQ(w->REVERSAL_FLAG, k.verdict);
  }
}

TEST_F(ThreePhase, PersistentReversalFailsTheAttemptFromTheFourthIteration) {
  for (int32_t oitno : {3, 4}) {
    SCOPED_TRACE(oitno);
    build(3);
    h.rec.GLB.OITNO = oitno;
    face(2).FA = 0.03;
    face(2).PHASE3->VW(2) = -1.0;  // water reversed, significant
    face(2).PHASE3->WFP_NEW() = 1.0;
    run();
    EXPECT_EQ(w->REVERSAL_FLAG, -1);
    EXPECT_EQ(w->ITER_ABORT_FLAG, oitno >= 4 ? -1 : 0);
    EXPECT_EQ(face(2).PHASE3->IUPW(2), 1);
    EXPECT_EQ(props.calls, 1);
  }
}

TEST_F(ThreePhase, AbsenceMarkersAndTheGasFilledTwoStateCell) {
  flag(face(1), fflag::KREV) = 1;
  resp(1).X(1) = 0.2;  // 0.7 > 0.5: gas-filled
  cell(1).TV(2) = 200.0;
  cell(1).TL(2) = 200.0;
  resp(2).X(10) = -0.3;  // oil gone
  resp(3).X(1) = 0.6;    // gas 1.1 and no oil: scaled back to 1
  resp(3).X(10) = -0.3;
  run();
  EXPECT_EQ(cell(1).ALP(2), 1.0);
  EXPECT_EQ(cell(1).TL(2), 223.15);
  EXPECT_EQ(cell(1).UL(2), -2.0);
  EXPECT_EQ(cell(1).PHASE3->UWAT(2), -2.0);
  EXPECT_EQ(cell(2).PHASE3->OILALP(2), 0.0);
  EXPECT_EQ(cell(2).UL(2), -2.0);
  EXPECT_NE(cell(2).UV(2), -2.0);
  EXPECT_DOUBLE_EQ(cell(2).PHASE3->ALPW, 0.5);
  EXPECT_EQ(cell(3).ALP(2), 1.0);
  EXPECT_EQ(cell(3).PHASE3->ALPW, 0.0);
  EXPECT_EQ(cell(3).UL(2), -2.0);
  EXPECT_EQ(cell(3).PHASE3->UWAT(2), -2.0);
  EXPECT_NE(cell(3).UV(2), -2.0);
  EXPECT_EQ(w->ALP_CLAMP_FLAG, -1);  // cell 3's void fraction 1.1 was clamped
}

TEST_P(FinalPass, StateThatIsNotAStateFailsTheAttemptBeforeTheRefresh) {
  struct Case {
    const char* what;
    void (*spoil)(FinalPass&);
  };
  const Case cases[] = {
      {"pressure not positive", [](FinalPass& t) { t.cell(2).DP = -2e5; t.h.rec.GLB.DPMAX_FRAC = 5.0; }},
      {"pressure change not finite", [](FinalPass& t) { t.cell(2).DP = std::numeric_limits<double>::infinity(); }},
      {"fraction not finite", [](FinalPass& t) { t.resp(2).X(1) = std::numeric_limits<double>::quiet_NaN(); }},
      {"temperature not finite", [](FinalPass& t) { t.resp(2).X(2) = std::numeric_limits<double>::infinity(); }},
      {"velocity not finite", [](FinalPass& t) {
         t.face(3).DVLDP = std::numeric_limits<double>::infinity();
         t.cell(3).DP = 1.0;
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    build(GetParam());
    k.spoil(*this);
    const double p2 = cell(2).P(2), a2 = cell(2).ALP(2), t2 = cell(2).TV(2), v3 = face(3).VL(2);
    h.messages.lines.clear();
    run();
    EXPECT_EQ(w->ITER_ABORT_FLAG, -1);
    EXPECT_EQ(props.calls, 0);
    EXPECT_FALSE(h.messages.lines.empty());
    EXPECT_EQ(cell(2).P(2), p2);
    EXPECT_EQ(cell(2).ALP(2), a2);
    EXPECT_EQ(cell(2).TV(2), t2);
    EXPECT_EQ(face(3).VL(2), v3);
    EXPECT_EQ(status::code(), 0);
    props.calls = 0;
  }
}

/// FILL - TEE - BREAK with a BREAK on the side: the side junction's change reaches the
/// junction cell through the responses held in the component's side slot, and the side face.
struct TeeFinalPass : ::testing::Test {
  void SetUp() override {
    NetworkFixture net(2);
    const int32_t f = net.fill(1);
    tee = net.tee();
    const int32_t b = net.brk();
    const int32_t s = net.brk();
    net.chain({f, tee, b});
    net.join(tee, test::End::SIDE, s, test::End::LEFT);
    h.build(net);
    ASSERT_EQ(h.initialised, 0);
    CPTEL_T& c = h.comp(tee);
    ASSERT_EQ(c.NCMAIN(), 1);
    ASSERT_EQ(c.NCELLA, 2);
    h.rec.CPT.CURRENT = tee;
    h.rec.GLB.OITNO = 1;
    h.rec.GLB.DPMAX_FRAC = h.rec.GLB.DTVMAX_FRAC = h.rec.GLB.DTLMAX_FRAC = 0.05;
    CURCOMP_T& cur = h.rec.CURCOMP;
    cur.ICELL1() = 1;
    cur.KENDL() = 0;
    cur.KENDR() = 2;
    cur.KENDS() = 1;
    cur.JCELLC() = 1;
    cur.JIDXS() = cur.IROWS() = 1;
    for (CPTCELL_T& cell : c.CELLS) {
      cell.DP = 0.0;
      cell.P(2) = 1e5;
      cell.ALP(2) = 0.5;
      cell.TV(2) = cell.TL(2) = 300.0;
    }
    ASSERT_EQ(responses.size_for(h.rec.CPT), 0);
    const Fspan<CellResponse> r = responses.of(h.rec.CPT, tee);
    r(1).side = 0.5;           // response of the junction cell to the side junction
    r(r.size()).X(5) = 1e-4;   // side responses: void fraction, gas and liquid temperature
    r(r.size()).X(6) = 0.01;
    r(r.size()).X(7) = 0.02;
    for (CPTFACE_T& fc : c.FACES) {
      fc.VL(2) = fc.VV(2) = 1.0;
      fc.DVLDP = fc.DVVDP = 0.0;
      fc.IUPL(2) = fc.IUPV(2) = 0;
      fc.FA = 0.03;
      for (FaceFlag k : fflag::NAMED) flag(fc, k) = 0;
    }
    c.FACES(3).DVLDP = 1e-3;
    for (END_STATE es : {L(), R()}) es(bd_row::P_OLD) = es(bd_row::P_NEW) = 1e5;
    x.allocate(1);
    x(1) = 100.0;
  }
  void run() {
    w.emplace(h.work());
    w->RESPONSES = responses;
    FINAL_PASS(*w, L(), R(), x, 1, 1, 2, props);
  }
  CPTEL_T& comp() { return h.comp(tee); }
  END_STATE L() { return END_STATE(lrows.data(), END_STATE_ROWS); }
  END_STATE R() { return END_STATE(rrows.data(), END_STATE_ROWS); }

  test::SolverHarness h;
  SpyProperties props;
  CellResponses responses;
  std::optional<OUTER_WORK> w;
  Farr<double, END_STATE_ROWS> lrows{}, rrows{};
  Fvec<double> x;
  int32_t tee = 0;
};

TEST_F(TeeFinalPass, SideJunctionChangeReachesTheJunctionCellAndTheSideFace) {
  for (int32_t ienergy : {2, 1}) {
    SCOPED_TRACE(ienergy);
    SetUp();
    h.rec.HOST_OPTIONS.IENERGY = ienergy;
    run();
    const CPTCELL_T& j = comp().CELLS(1);
    EXPECT_DOUBLE_EQ(j.DP, 50.0);
    EXPECT_DOUBLE_EQ(j.P(2), 1e5 + 50.0);
    EXPECT_DOUBLE_EQ(j.ALP(2), 0.51);
    EXPECT_DOUBLE_EQ(j.TV(2), 301.0);
    EXPECT_DOUBLE_EQ(j.TL(2), ienergy == 1 ? 301.0 : 302.0);
    EXPECT_DOUBLE_EQ(comp().FACES(3).VL(2), 1.0 - 1e-3 * 100.0);
    EXPECT_EQ(props.last, 1);  // the main line only
  }
}

// The junction cell's temperature moves by its main-line and its side responses together,
// and the limit of 5 % of the temperature acts on that whole move. Gas entering through
// the side of a cell that held a trace of it gives two large parts of opposite sign: a
// limit on the main-line part alone moved such a cell to thousands of kelvin below zero.
TEST_F(TeeFinalPass, TemperatureLimitActsOnTheWholeMoveOfTheJunctionCell) {
  struct Case {
    double main_v, side_v;  // gas: main-line response X(2), side response per Pa X(6)
    double main_l, side_l;  // liquid: X(3), X(7)
    double tv, tl;          // expected, from 300 K, with a side change of 100 Pa
    const char* why;
  };
  const Case cases[] = {
      {4337.0, -42.3, 0.0, 0.0, 315.0, 300.0, "parts of +4337 K and -4230 K: +107 K, limited"},
      {-4337.0, 42.3, 0.0, 0.0, 285.0, 300.0, "the same mirrored"},
      {10.0, -0.04, 0.0, 0.0, 306.0, 300.0, "a move within the limit is taken whole"},
      {0.0, 0.3, 0.0, 0.3, 315.0, 315.0, "a side part alone is limited as well"},
      {0.0, 0.0, -500.0, 4.9, 300.0, 290.0, "the liquid's parts of -500 K and +490 K: -10 K"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.why);
    SetUp();
    h.rec.HOST_OPTIONS.IENERGY = 2;
    const Fspan<CellResponse> r = responses.of(h.rec.CPT, tee);
    r(1).X(2) = k.main_v;
    r(1).X(3) = k.main_l;
    r(r.size()).X(6) = k.side_v;
    r(r.size()).X(7) = k.side_l;
    run();
    EXPECT_NEAR(comp().CELLS(1).TV(2), k.tv, 1e-9);
    EXPECT_NEAR(comp().CELLS(1).TL(2), k.tl, 1e-9);
  }
}

TEST_F(TeeFinalPass, ReversalAtTheSideFaceTakesTheSideNeighbourAsDonor) {
  for (double side_alp : {0.5, 0.0}) {
    SCOPED_TRACE(side_alp);
    SetUp();
    CPTFACE_T& f = comp().FACES(3);
    f.VV(2) = -1.0;
    flag(f, fflag::VFLOW) = 1;
    end_state_column(h.rec.GEN, comp().JCOL3())(bd_row::ALP_NEW) = side_alp;
    run();
    EXPECT_EQ(w->REVERSAL_FLAG, side_alp > 0.0 ? -1 : 0);
    EXPECT_EQ(f.IUPV(2), 1);
  }
}

/// The final pass as the outer iteration calls it: a FILL - PIPE(3) - BREAK system has no
/// junction unknowns, and its pipe is updated all the same.
TEST(FinalPassInTheOuterIteration, SystemWithoutJunctionsIsUpdated) {
  test::SolverHarness h;
  NetworkFixture net(2);
  const int32_t f = net.fill(1);
  const int32_t pipe = net.pipe(3);
  const int32_t b = net.brk();
  net.chain({f, pipe, b});
  h.build(net);
  ASSERT_EQ(h.initialised, 0);
  ASSERT_EQ(h.rec.GEN.SYSNJ(1), 0);
  h.rec.GLB.DPMAX_FRAC = h.rec.GLB.DTVMAX_FRAC = h.rec.GLB.DTLMAX_FRAC = 0.05;
  h.passes.on_main = [](OUTER_WORK& w, const test::PassCall&, END_STATE, END_STATE, Fvec<double>&, FmatView<double>) {
    if (!w.RESPONSES.sized_for(w.CPT)) {
      ASSERT_EQ(w.RESPONSES.size_for(w.CPT), 0);  // every response 0
    }
    for (CPTCELL_T& c : w.current().CELLS) c.DP = 100.0;  // what the main pass leaves without junctions: the whole change
  };
  SpyProperties props;
  props.delegate = true;
  h.passes.on_final = [&](OUTER_WORK& w, const test::PassCall& c, END_STATE L, END_STATE R) {
    FINAL_PASS_2PH(w, L, R, w.GEN.DVB, c.n, c.m, props);
  };
  Fvec<double> before(3);
  for (int32_t i = 1; i <= 3; ++i) before(i) = h.comp(pipe).CELLS(i).P(2);
  h.hout(1);
  EXPECT_EQ(status::code(), 0);
  EXPECT_EQ(h.FAILED, 0);
  EXPECT_EQ(props.calls, 1);
  for (int32_t i = 1; i <= 3; ++i) EXPECT_DOUBLE_EQ(h.comp(pipe).CELLS(i).P(2), before(i) + 100.0) << i;
  EXPECT_NEAR(h.rec.GLB.DPREL_ITER, 100.0 / (before(1) + 100.0), 1e-15);
}

INSTANTIATE_TEST_SUITE_P(BothPhaseCounts, FinalPass, ::testing::Values(2, 3));

}  // namespace
}  // namespace vtd::solver
