// The segment preparation and the per-type preparation around it: donor-cell mixture
// velocities, cell-centre velocities, end-face dV/dP, the repeated attempt, the junction
// signs, the totals, the private end-state copies, the TEE's inflow ratios and the
// VALVE's order.
#include "prep/segment_prep.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "prep/component_prep.h"
#include "prep/end_flow.h"
#include "prep_harness.h"

namespace vtd::prep {
namespace {

using test::End;
using test::NetworkFixture;
using test::PrepHarness;

/// FILL(1) - PIPE(2, n cells) - BREAK(3), initialised; the pipe is current, first pass.
struct OnePipe {
  explicit OnePipe(int32_t ncells = 3, int32_t nphase = 2) {
    NetworkFixture net(nphase);
    const int32_t f = net.fill(nphase == 3 ? -8 : -2), q = net.pipe(ncells), b = net.brk();
    net.chain({f, q, b});
    ok = p.build(net);
    select();
  }
  void select() {
    p.h.rec.CPT.CURRENT = 2;
    p.h.rec.CURCOMP.ISYS() = 1;
    p.h.rec.CURCOMP.ICSYS() = 1;
    p.h.rec.CURCOMP.set_pass(Pass::FIRST);
  }
  CPTEL_T& pipe() { return p.comp(2); }
  END_STATE left_column() { return end_state_column(p.gen(), pipe().JCOL(1)); }
  END_STATE right_column() { return end_state_column(p.gen(), pipe().JCOL(2)); }
  /// SEGMENT_PREP on private copies of the two end columns, as the per-type routines call it.
  double segment(PrepContext& cx) {
    Farr<double, END_STATE_ROWS> l{}, r{};
    std::copy(left_column().data(), left_column().data() + END_STATE_ROWS, l.begin());
    std::copy(right_column().data(), right_column().data() + END_STATE_ROWS, r.begin());
    SegmentContext sx{cx};
    double dmdt = -1.0;
    prepared = SEGMENT_PREP(sx, END_STATE(l.data(), END_STATE_ROWS), END_STATE(r.data(), END_STATE_ROWS), 1,
                            pipe().NCELL, 1, pipe().NWALL, pipe().IENDP(1), pipe().IENDP(2), dmdt, 2, 1);
    return dmdt;
  }
  PrepHarness p;
  bool ok = false;
  bool prepared = false;
};

TEST(SegmentPrep, DonorCellMixtureVelocity) {
  struct Case {
    const char* name;
    double vv, vl;   // old velocities of face 2
    double expected; // [m/s]
  };
  // Cell 1: alpha 0.5, rho_g 50, rho_l 800, rho_m 425; cell 2: alpha 0.2, rho_g 60,
  // rho_l 700, rho_m 572.
  const Case cases[] = {
      {"both phases forward: cell 1 donates", 2.0, 1.0, (0.5 * 50 * 2.0 + 0.5 * 800 * 1.0) / 425},
      {"zero velocities take the left side", 0.0, 0.0, 0.0},
      {"gas at rest from the left, liquid back from the right", 0.0, -1.0, (0.8 * 700 * -1.0) / 572},
      {"gas back, liquid at rest: the liquid donor's density divides", -2.0, 0.0, (0.2 * 60 * -2.0) / 425},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OnePipe t(2);
    ASSERT_TRUE(t.ok);
    CPTEL_T& q = t.pipe();
    q.CELLS(1).ALP(1) = 0.5, q.CELLS(1).ROV(1) = 50, q.CELLS(1).ROL(1) = 800, q.CELLS(1).ROM = 425;
    q.CELLS(2).ALP(1) = 0.2, q.CELLS(2).ROV(1) = 60, q.CELLS(2).ROL(1) = 700, q.CELLS(2).ROM = 572;
    q.FACES(2).VV(1) = c.vv;
    q.FACES(2).VL(1) = c.vl;
    PrepContext cx = t.p.context();
    t.segment(cx);
    ASSERT_EQ(status::code(), 0);
    EXPECT_NEAR(q.FACES(2).VM(1), c.expected, 1e-14);
    EXPECT_EQ(q.FACES(2).VM(2), q.FACES(2).VM(1)) << "both words";
  }
}

TEST(SegmentPrep, ThreePhaseOilShareOfTheMixtureFlux) {
  OnePipe t(2, 3);
  ASSERT_TRUE(t.ok);
  CPTEL_T& q = t.pipe();
  // Face 2 carries only oil: oil fraction 0.3 at 800 kg/m3, VL(1) = 2, rho_m 500 on the
  // donor side: 0.3 x 800 x 2 / 500 = 0.96.
  q.CELLS(1).ALP(1) = 0.0, q.CELLS(1).ROL(1) = 800, q.CELLS(1).ROM = 500, q.CELLS(1).PHASE3->OILALP(1) = 0.3;
  q.FACES(2).VV(1) = 0.0, q.FACES(2).VL(1) = 2.0, q.FACES(2).PHASE3->VW(1) = 0.0;
  PrepContext cx = t.p.context();
  t.segment(cx);
  ASSERT_EQ(status::code(), 0);
  EXPECT_NEAR(q.FACES(2).VM(1), 0.96, 1e-15);
  EXPECT_EQ(t.p.routines.count("WALL_FRICTION3"), 1);
  EXPECT_EQ(t.p.routines.count("FEMOM3"), 1);
}

TEST(SegmentPrep, SingleCellPipeAndCellCentreVelocities) {
  OnePipe t(1);
  ASSERT_TRUE(t.ok);
  CPTEL_T& q = t.pipe();
  q.FACES(1).VV(2) = 2.0, q.FACES(2).VV(2) = 4.0;
  q.FACES(1).VL(2) = 1.0, q.FACES(2).VL(2) = -1.0;
  q.FACES(1).FA = 0.02, q.FACES(2).FA = 0.03;
  q.FACES(1).FAC = 0.025;
  q.FACES(1).VM(1) = q.FACES(2).VM(1) = -7.0;
  PrepContext cx = t.p.context();
  t.segment(cx);
  ASSERT_EQ(status::code(), 0);
  EXPECT_NE(q.FACES(1).VM(1), -7.0);
  EXPECT_NE(q.FACES(2).VM(1), -7.0);
  EXPECT_NEAR(q.FACES(1).VVST, 0.5 * (2.0 * 0.02 + 4.0 * 0.03) / 0.025, 1e-15);
  EXPECT_NEAR(q.FACES(1).VLST, 0.5 * (1.0 * 0.02 - 1.0 * 0.03) / 0.025, 1e-15);
}

TEST(SegmentPrep, EndFaceDvdpFromTheNeighbourOnly) {
  for (const bool owned : {false, true}) {
    SCOPED_TRACE(owned ? "owned end" : "neighbour's end");
    OnePipe t(2);
    ASSERT_TRUE(t.ok);
    CPTEL_T& q = t.pipe();
    q.FACES(1).DVLDP = 0.25;
    t.left_column()(bd_row::DVLDP) = 0.75;
    t.left_column()(bd_row::OWNER) = owned ? q.NUMCMP : 1;
    PrepContext cx = t.p.context();
    t.segment(cx);
    EXPECT_EQ(q.FACES(1).DVLDP, owned ? 0.25 : 0.75);
  }
}

TEST(SegmentPrep, JunctionSignsFollowEndCodeAndOrientation) {
  struct Case {
    int32_t code;
    double row6;
    double sgn;
  };
  const Case cases[] = {{-1, -1.0, -1.0}, {-1, 1.0, 1.0}, {1, -1.0, 1.0}, {0, -1.0, 1.0}, {2, -1.0, 1.0}, {-1, 0.0, 1.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE("code " + std::to_string(c.code) + ", row 6 " + std::to_string(c.row6));
    OnePipe t(2);
    ASSERT_TRUE(t.ok);
    t.pipe().IENDP(1) = c.code;
    t.pipe().IENDP(2) = c.code;
    t.left_column()(bd_row::SIGN) = c.row6;
    t.right_column()(bd_row::SIGN) = c.row6;
    PrepContext cx = t.p.context();
    t.segment(cx);
    EXPECT_EQ(t.p.h.rec.CURCOMP.SGNL(), c.sgn);
    EXPECT_EQ(t.p.h.rec.CURCOMP.SGNR(), c.sgn);
    EXPECT_EQ(t.p.h.rec.CURCOMP.KENDL(), c.code);
  }
}

TEST(SegmentPrep, NonPositiveDonorDensityFailsTheAttempt) {
  for (const double rom : {0.0, -1.0, std::nan("")}) {
    SCOPED_TRACE(rom);
    OnePipe t(2);
    ASSERT_TRUE(t.ok);
    t.pipe().CELLS(2).ROM = rom;
    t.pipe().FACES(2).VL(1) = -1.0;  // the liquid comes from cell 2
    PrepContext cx = t.p.context();
    const double vm = t.pipe().FACES(2).VM(1);
    t.segment(cx);
    EXPECT_FALSE(t.prepared);
    EXPECT_EQ(cx.STEP_FAILED, 1);
    EXPECT_EQ(status::code(), 0);
    EXPECT_EQ(t.pipe().FACES(2).VM(1), vm);
    EXPECT_EQ(t.p.routines.count("MOM2F"), 0) << "nothing after the failure";
    EXPECT_EQ(t.p.h.messages.count_containing("DONOR MIXTURE DENSITY NOT POSITIVE AT FACE 2"), 1);
  }
}

TEST(PipePrep, RepeatedAttemptKeepsTheFirstAttemptsFaceValuesAndTotals) {
  OnePipe t(3);
  ASSERT_TRUE(t.ok);
  CPTEL_T& q = t.pipe();
  q.QTOWALL() = 100.0, q.QTOAMB() = 40.0;
  q.FLXEL(1) = 3.0, q.FLXEV(1) = 1.0, q.FLXEL(2) = 1.0, q.FLXEV(2) = 1.0;  // 4 kg/s in, 2 out
  PrepContext cx = t.p.context();
  PIPE_PREP(cx);
  ASSERT_EQ(status::code(), 0);
  const CPTEL_T first = q;
  EXPECT_EQ(first.FLOWDT(), (4.0 - 2.0) * 0.5) << "the first attempt books the end flow";
  EXPECT_EQ(first.ETOWALL(), 100.0 * 0.5);
  EXPECT_EQ(first.ETOAMB(), 40.0 * 0.5);
  // Change what the skipped steps would recompute; a repeated attempt must not.
  for (CPTFACE_T& f : q.FACES) f.VV(1) += 1.0, f.VL(1) -= 0.5, f.VV(2) += 1.0;
  t.p.glb().OITNO_PREV = OITNO_REPEAT;
  t.select();
  PIPE_PREP(cx);
  ASSERT_EQ(status::code(), 0);
  EXPECT_EQ(q.FLOWDT(), first.FLOWDT()) << "net end flow exactly 0";
  EXPECT_EQ(q.ETOWALL(), first.ETOWALL()) << "the heat of the last step is not booked twice";
  EXPECT_EQ(q.ETOAMB(), first.ETOAMB());
  for (int32_t i = 1; i <= q.NCELL + 1; ++i) {
    EXPECT_EQ(q.FACES(i).VM(1), first.FACES(i).VM(1)) << i;
    EXPECT_EQ(q.FACES(i).VVST, first.FACES(i).VVST) << i;
    EXPECT_EQ(q.FACES(i).VLST, first.FACES(i).VLST) << i;
    EXPECT_EQ(q.FACES(i).FWALL, first.FACES(i).FWALL) << i;
    EXPECT_EQ(q.FACES(i).FWANN, first.FACES(i).FWANN) << i;
  }
  EXPECT_EQ(t.p.routines.count("MOM2F"), 2) << "the momentum runs again";
}

// The end flows the last accepted step left passed over that step, whatever the new step
// is: at the first step of a host call DELT_PREV is the new (smallest) step, but the flows
// are the last window's, and at the first step of a run no step has passed yet.
TEST(PipePrep, EndFlowIsBookedOverTheLastAcceptedStep) {
  struct Case {
    const char* name;
    double delt_prev, accepted, flowdt;
  };
  const Case cases[] = {
      {"within a call", 0.5, 0.5, (4.0 - 2.0) * 0.5},
      {"first step of a later call", 0.001, 0.75, (4.0 - 2.0) * 0.75},
      {"first step of the run", 0.001, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OnePipe t(3);
    ASSERT_TRUE(t.ok);
    CPTEL_T& q = t.pipe();
    q.FLXEL(1) = 3.0, q.FLXEV(1) = 1.0, q.FLXEL(2) = 1.0, q.FLXEV(2) = 1.0;  // 4 kg/s in, 2 out
    t.p.glb().DELT = t.p.glb().DELT_PREV = c.delt_prev;
    t.p.glb().DELT_ACCEPTED = c.accepted;
    PrepContext cx = t.p.context();
    PIPE_PREP(cx);
    ASSERT_EQ(status::code(), 0);
    EXPECT_EQ(q.FLOWDT(), c.flowdt);
  }
}

TEST(PipePrep, NoWallNodesNoHeatTotals) {
  OnePipe t(2);
  ASSERT_TRUE(t.ok);
  CPTEL_T& q = t.pipe();
  q.NWALL = 0;
  q.QTOWALL() = 100.0;
  q.FLXEL(1) = 3.0;  // 3 kg/s in through the left end
  PrepContext cx = t.p.context();
  PIPE_PREP(cx);
  ASSERT_EQ(status::code(), 0);
  EXPECT_EQ(q.ETOWALL(), 0.0);
  EXPECT_NE(q.FLOWDT(), 0.0);
}

TEST(PipePrep, MomentumErrorSkipsHeatTransferTotalsAndRefresh) {
  OnePipe t(2);
  ASSERT_TRUE(t.ok);
  CPTEL_T& q = t.pipe();
  q.QTOWALL() = 100.0;
  q.CELLS(1).HIL(1) = 11.0, q.CELLS(1).HIV(1) = 12.0;
  t.p.routines.momentum = [](SegmentContext&, END_STATE, END_STATE, END_STATE*) { status::raise(1); };
  const std::vector<double> right_before(t.right_column().data(), t.right_column().data() + END_STATE_ROWS);
  PrepContext cx = t.p.context();
  PIPE_PREP(cx);
  EXPECT_EQ(status::code(), 1);
  EXPECT_EQ(t.p.routines.count("WALL_HTC"), 0);
  EXPECT_EQ(q.CELLS(1).HIL(1), 11.0);
  EXPECT_EQ(q.CELLS(1).HIV(1), 12.0);
  EXPECT_EQ(q.FLOWDT(), 0.0);
  EXPECT_EQ(q.ETOWALL(), 0.0);
  const std::vector<double> right_after(t.right_column().data(), t.right_column().data() + END_STATE_ROWS);
  EXPECT_EQ(right_after, right_before) << "no refresh";
}

TEST(PipePrep, NestedWritesToTheEndStatesStayPrivateRefreshReachesTheColumns) {
  NetworkFixture net;
  const int32_t f = net.fill(-2), a = net.pipe(2), b = net.pipe(2), k = net.brk();
  net.chain({f, a, b, k});
  PrepHarness p;
  ASSERT_TRUE(p.build(net));
  p.routines.momentum = [](SegmentContext& sx, END_STATE esl, END_STATE esr, END_STATE*) {
    esl(bd_row::UNUSED_38) = 999.0;
    esr(bd_row::UNUSED_38) = 999.0;
    esl(bd_row::P_NEW) = -1.0;
    for (CPTFACE_T& face : sx.current().FACES) face.VVT(1) = face.VV(1), face.VLT(1) = face.VL(1);
  };
  ASSERT_EQ(p.prep1d(), 0);
  const int32_t shared = p.comp(a).JCOL(2);
  for (int32_t j = 1; j <= p.gen().BD.cols(); ++j) EXPECT_NE(p.gen().BD(bd_row::UNUSED_38, j), 999.0) << j;
  // The junction between the pipes: the later pipe packed it last (its owner) with its
  // end cell's pressure, and its coupling wrote its velocity face's predictors.
  EXPECT_EQ(p.gen().BD(bd_row::OWNER, shared), b);
  EXPECT_EQ(p.gen().BD(bd_row::P_NEW, shared), p.comp(b).CELLS(1).P(2));
  EXPECT_EQ(p.gen().BD(bd_row::VVT_CUR, shared), p.comp(b).FACES(2).VVT(1) * p.gen().VSI(shared));
}

// The end flows are those the last step's update kept, by the rule it transported with;
// the state the preparation sees (the new level already taken as the old one) is not read,
// so a phase that crossed nothing is booked as nothing even where its face velocity and
// donor density are not zero.
TEST(EndFlow, TheKeptFlowsAreBookedAndTheStateIsNotRead) {
  OnePipe t(2);
  ASSERT_TRUE(t.ok);
  CPTEL_T& q = t.pipe();
  for (CPTFACE_T& f : q.FACES) f.VV(1) = f.VL(1) = 2.0;
  q.FLXEV(1) = 0.5, q.FLXEL(1) = 0.0;   // liquid crossed nothing at the left end
  q.FLXEV(2) = -0.25, q.FLXEL(2) = 1.5;
  double sum = -1.0;
  END_FLOW2_LEFT(sum, q.FLXEL(1), q.FLXEV(1));
  EXPECT_EQ(sum, 0.5);
  END_FLOW2_RIGHT(sum, q.FLXEL(2), q.FLXEV(2));
  EXPECT_EQ(sum, 1.25);
  END_FLOW3_LEFT(sum, 1.0, 0.5, 0.25);
  EXPECT_EQ(sum, 1.75);
  t.p.glb().DELT_ACCEPTED = 0.5;
  PrepContext cx = t.p.context();
  PIPE_PREP(cx);
  ASSERT_EQ(status::code(), 0);
  EXPECT_EQ(q.FLOWDT(), (0.5 - 1.25) * 0.5);
}

/// A TEE set up by hand (its initialiser is built elsewhere): FILL - TEE - BREAK with a
/// second BREAK on its side.
struct OneTee {
  explicit OneTee(int32_t nphase = 2) {
    NetworkFixture net(nphase);
    const int32_t f = net.fill(-2), tee = net.tee(), b = net.brk(), s = net.brk();
    net.chain({f, tee, b});
    net.join(tee, End::SIDE, s, End::LEFT);
    p.h.build(net);
    CPTEL_T& c = p.comp(2);
    c.JCOL(1) = 1, c.JCOL(2) = 2, c.JCOL3() = 3;
    c.IENDT(1) = 0, c.IENDT(2) = 2, c.IENDT(3) = 2;
    for (int32_t j = 1; j <= 3; ++j) {
      p.gen().VSI(j) = 1.0;
      p.gen().BD(bd_row::ROM, j) = 425.0;
      p.gen().BD(bd_row::SIGN, j) = 1.0;
    }
    for (CPTCELL_T& cell : c.CELLS) cell.ROM = 425.0, cell.ROV(1) = 50.0, cell.ROL(1) = 800.0, cell.VISL = 1e-3;
    for (CPTFACE_T& face : c.FACES) face.FAC = face.FA;
    p.gen().SYSNJ(1) = 0;
    p.glb().DELT_PREV = 0.5;
    status::clear();
    p.h.rec.CPT.CURRENT = 2;
    p.h.rec.CURCOMP.ISYS() = 1, p.h.rec.CURCOMP.ICSYS() = 1, p.h.rec.CURCOMP.set_pass(Pass::FIRST);
  }
  PrepHarness p;
};

TEST(TeePrep, InflowRatiosTravelThroughTheWorkWordsAndBack) {
  OneTee t;
  CPTEL_T& c = t.p.comp(2);
  c.BFV1() = 0.1, c.BFL1() = 0.2, c.BFV2() = 0.3, c.BFL2() = 0.4;
  std::vector<double> seen;
  t.p.routines.momentum = [&seen](SegmentContext& sx, END_STATE, END_STATE, END_STATE* ess) {
    CURCOMP_T& cur = sx.PREP.CURCOMP;
    seen = {cur.BMTV1(), cur.BMTL1(), cur.BMTV2(), cur.BMTL2(), static_cast<double>(cur.JFSIDE()),
            static_cast<double>(cur.JCELLC())};
    cur.BMTV1() *= 2, cur.BMTL1() *= 2, cur.BMTV2() *= 2, cur.BMTL2() *= 2;
    ASSERT_NE(ess, nullptr);
    (*ess)(bd_row::UNUSED_38) = 77.0;  // the side copy is written back
  };
  PrepContext cx = t.p.context();
  TEE_PREP(cx);
  ASSERT_EQ(status::code(), 0);
  EXPECT_EQ(seen, (std::vector<double>{0.1, 0.2, 0.3, 0.4, 3.0, 1.0}));
  EXPECT_EQ(c.BFV1(), 0.2);
  EXPECT_EQ(c.BFL1(), 0.4);
  EXPECT_EQ(c.BFV2(), 0.6);
  EXPECT_EQ(c.BFL2(), 0.8);
  EXPECT_EQ(t.p.gen().BD(bd_row::UNUSED_38, 3), 77.0);
  EXPECT_EQ(t.p.routines.count("MOM2F_TEE"), 1);
  EXPECT_FALSE(c.PHASE3.allocated()) << "no water record is touched in a two-phase run";
}

TEST(TeePrep, ThreePhaseWaterRatiosTravelToo) {
  OneTee t(3);
  CPTEL_T& c = t.p.comp(2);
  c.PHASE3->BFW1() = 0.5, c.PHASE3->BFW2() = 0.25;
  std::vector<double> seen;
  t.p.routines.momentum = [&seen](SegmentContext& sx, END_STATE, END_STATE, END_STATE*) {
    CURCOMP_T& cur = sx.PREP.CURCOMP;
    seen = {cur.BMTW1(), cur.BMTW2()};
    cur.BMTW1() = 0.0, cur.BMTW2() = 1.0;
  };
  PrepContext cx = t.p.context();
  TEE_PREP(cx);
  ASSERT_EQ(status::code(), 0);
  EXPECT_EQ(seen, (std::vector<double>{0.5, 0.25}));
  EXPECT_EQ(c.PHASE3->BFW1(), 0.0);
  EXPECT_EQ(c.PHASE3->BFW2(), 1.0);
  EXPECT_EQ(t.p.routines.count("FEMOM3_TEE"), 1);
  EXPECT_EQ(t.p.routines.count("WALL_FRICTION3"), 1);
}

TEST(ValvePrep, ValveModelAfterTheEndFlowAndItsErrorSkipsTheRest) {
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "VLVEX fails" : "VLVEX succeeds");
    OnePipe t(2);
    ASSERT_TRUE(t.ok);
    CPTEL_T& q = t.pipe();
    q.CTYPE.assign("VALVE");
    q.QTOWALL() = 100.0;
    q.FLXEL(1) = 3.0;
    double flowdt_seen = -1.0;
    t.p.routines.vlvex = [&flowdt_seen, fails](PrepContext& cx) {
      flowdt_seen = cx.current().FLOWDT();
      if (fails) status::raise(80);
    };
    const std::vector<double> right_before(t.right_column().data(), t.right_column().data() + END_STATE_ROWS);
    PrepContext cx = t.p.context();
    VALVE_PREP(cx);
    EXPECT_EQ(status::code(), fails ? 80 : 0);
    EXPECT_EQ(flowdt_seen, 3.0 * 0.5) << "FLOWDT has changed before the valve model runs";
    EXPECT_EQ(q.ETOWALL(), fails ? 0.0 : 50.0);
    const std::vector<double> right_after(t.right_column().data(), t.right_column().data() + END_STATE_ROWS);
    EXPECT_EQ(right_after == right_before, fails) << "the refresh runs only without an error";
    t.select();
    t.p.h.rec.CURCOMP.set_pass(Pass::SECOND);
    status::clear();
    VALVE_PREP(cx);
    EXPECT_EQ(t.p.routines.count("VALVE_COUPLING"), 1);
  }
}

}  // namespace
}  // namespace vtd::prep
