// The production routines of the post-solution update: each entry of the narrow interface
// reaches the routine it names, with the words that routine needs.
#include "interface/post_service.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "components/junction_backflow.h"
#include "engine.h"
#include "instance.h"
#include "post/comptr.h"
#include "post/mass_options.h"
#include "status.h"
#include "support/message_capture.h"
#include "support/network_fixture.h"

namespace vtd::test {
namespace {

/// A post-solution frame over one fixture network with the production routines.
struct ProductionFrame {
  std::unique_ptr<INSTANCE_RECORD> rec = std::make_unique<INSTANCE_RECORD>();
  MessageCapture capture;
  interface::ProductionPostRoutines routines;
  int32_t failed = 0;
  post::PostContext cx{failed,   rec->ALPCHG,    rec->CURCOMP, rec->GLB, rec->GEN,
                       rec->TAB, rec->PIG_TABLE, rec->CPT,     routines, rec->HOST_OPTIONS};

  explicit ProductionFrame(const NetworkFixture& net) {
    engine().reset();
    net.build(*rec);
    capture.bind(rec->GLB);
    // The end-state columns are the junction numbers (the component set-up's rule).
    for (CPTEL_T& c : rec->CPT.CPTEL) c.JCOL = {{c.JUNL, c.JUNR, c.JUNS}};
    for (int32_t j = 1; j <= rec->GEN.VSI.size(); ++j) rec->GEN.VSI(j) = 1.0;
    rec->GLB.DELT = rec->GLB.DELT_PREV = 0.5;
    rec->GLB.MAX_DT = 1.0;
  }
  ~ProductionFrame() { engine().reset(); }
  CPTEL_T& comp(int32_t n) { return rec->CPT.CPTEL(n); }
};

/// FILL - PIPE(4) - BREAK with a state that every mass option corrects differently: the
/// new void fractions moved away from the old ones, mass flowing in and out, an inventory
/// below the new mass.
NetworkFixture option_line(int32_t& pipe) {
  NetworkFixture net;
  const int32_t f = net.fill(1);
  pipe = net.pipe(4);
  const int32_t b = net.brk();
  net.chain({f, pipe, b});
  const int32_t p = pipe;
  net.override(p, [](CPTEL_T& c) {
    for (int32_t i = 1; i <= 4; ++i) {
      CPTCELL_T& cell = c.CELLS(i);
      cell.ROV(1) = cell.ROV(2) = 40.0 + i;
      cell.ROL(1) = cell.ROL(2) = 800.0 - 5.0 * i;
      cell.ALP(1) = 0.4 + 0.02 * i;
      cell.ALP(2) = cell.ALP(1) + 0.03 * (i % 2 == 0 ? 1.0 : -1.0);
      for (int32_t l = 1; l <= 2; ++l) {
        cell.ARV(l) = cell.ALP(l) * cell.ROV(l);
        cell.ARL(l) = (1.0 - cell.ALP(l)) * cell.ROL(l);
      }
    }
    for (int32_t i = 1; i <= 5; ++i) {
      c.FACES(i).VV(2) = 2.0 + 0.3 * i;
      c.FACES(i).VL(2) = 0.5 + 0.1 * i;
    }
    c.CMASS() = 500.0;
    c.FLOWDT() = 2.0;
  });
  return net;
}

/// The new- and old-level void fractions and densities the options may write.
std::vector<double> option_state(const CPTEL_T& c) {
  std::vector<double> v;
  for (int32_t i = 1; i <= c.NCELL; ++i) {
    const CPTCELL_T& cell = c.CELLS(i);
    for (const double x : {cell.ALP(1), cell.ALP(2), cell.ARV(1), cell.ARV(2), cell.ARL(1), cell.ARL(2),
                           cell.AREV(2), cell.AREL(2), cell.ROM})
      v.push_back(x);
  }
  return v;
}

TEST(ProductionPostRoutines, EachSimulationModeRunsItsOwnMassOption) {
  int32_t p = 0;
  const NetworkFixture net = option_line(p);
  // What each option makes of the line when called directly.
  std::vector<double> direct[3];
  for (int32_t m = 2; m <= 4; ++m) {
    ProductionFrame fr(net);
    CPTEL_T& c = fr.comp(p);
    if (m == 2) post::MASS_COOLDOWN(1, 4, c.CELLS, false, post::STEP_END_INFLOW(c, fr.rec->GEN, fr.rec->GLB));
    if (m == 3) post::MASS_FORCED(c, fr.rec->GEN, fr.rec->GLB);
    if (m == 4) post::MASS_IMPROVED(c, fr.rec->GEN, fr.rec->GLB, 1, 0, 0);
    direct[m - 2] = option_state(c);
  }
  {
    ProductionFrame fr(net);
    const std::vector<double> untouched = option_state(fr.comp(p));
    for (int32_t m = 0; m < 3; ++m) {
      EXPECT_NE(direct[m], untouched) << m + 2;
      EXPECT_NE(direct[m], direct[(m + 1) % 3]) << m + 2;
    }
  }
  for (int32_t m = 1; m <= 4; ++m) {
    ProductionFrame fr(net);
    fr.rec->CPT.CURRENT = p;
    fr.rec->CURCOMP.ICELL1() = 1;
    const std::vector<double> before = option_state(fr.comp(p));
    fr.routines.MASS_OPTION(fr.cx, m, 1, 4);
    EXPECT_EQ(status::code(), 0);
    if (m == 1)
      EXPECT_EQ(option_state(fr.comp(p)), before);  // no option
    else
      EXPECT_EQ(option_state(fr.comp(p)), direct[m - 2]) << "SIM_MODE " << m;
  }
}

TEST(ProductionPostRoutines, ImprovedModeGivesATeeItsSideFlows) {
  // FILL - PIPE - TEE - PIPE - BREAK with a side PIPE to a BREAK; flow leaves through the
  // side face. The pass-2 CURCOMP carries no junction-cell word, so the routine has to
  // take it from the TEE itself.
  NetworkFixture net;
  const int32_t f = net.fill(1), a = net.pipe(2), t = net.tee(), b = net.pipe(2), k1 = net.brk();
  const int32_t s = net.pipe(2), k2 = net.brk();
  net.chain({f, a, t, b, k1});
  net.join(t, End::SIDE, s, End::LEFT);
  net.chain({s, k2});
  net.override(t, [](CPTEL_T& c) {
    CPTFACE_T& side = c.FACES(c.NCMAIN() + 2);
    side.VV(2) = 4.0;
    side.VL(2) = 1.5;
    for (CPTCELL_T& cell : c.CELLS) {
      cell.ROV(1) = cell.ROV(2) = 40.0;
      cell.ROL(1) = cell.ROL(2) = 800.0;
      cell.ALP(1) = cell.ALP(2) - 0.01;
      for (int32_t l = 1; l <= 2; ++l) {
        cell.ARV(l) = cell.ALP(l) * cell.ROV(l);
        cell.ARL(l) = (1.0 - cell.ALP(l)) * cell.ROL(l);
      }
    }
  });
  ProductionFrame fr(net), with_side(net), without_side(net);
  CPTEL_T& tee = fr.comp(t);
  ASSERT_GE(tee.JCELL3(), 1);
  // The end flows of the step are kept before the option, as the post pass keeps them.
  for (ProductionFrame* x : {&fr, &with_side, &without_side}) post::KEEP_END_FLOWS(x->comp(t), x->rec->GEN, false);
  post::MASS_IMPROVED(with_side.comp(t), with_side.rec->GEN, with_side.rec->GLB, 1, tee.JCELL3(),
                      tee.NCMAIN() + 2);
  post::MASS_IMPROVED(without_side.comp(t), without_side.rec->GEN, without_side.rec->GLB, 1, 0, 0);
  ASSERT_NE(option_state(with_side.comp(t)), option_state(without_side.comp(t)));
  fr.rec->CPT.CURRENT = t;
  fr.rec->CURCOMP.ICELL1() = 1;
  fr.rec->CURCOMP.JCELLC() = 0;  // as the driver leaves it before every component
  fr.routines.MASS_OPTION(fr.cx, 4, 1, tee.NCMAIN());
  EXPECT_EQ(option_state(tee), option_state(with_side.comp(t)));
}

TEST(ProductionPostRoutines, TeeGetsItsBackflowRatios) {
  // Backflow through the side face into the junction cell, outflow to the left: the left
  // liquid ratio is the side donor 600 x side area 0.02 over 400 x face area 0.04.
  NetworkFixture net;
  net.chain({net.fill(1), net.pipe(1), net.brk()});
  ProductionFrame fr(net);
  CPTEL_T c;
  ASSERT_EQ(CPT_CELL_ALLOC(2, c, 2), 0);
  c.NCELL = c.NCELLA = 2;
  c.NCMAIN() = 1;
  c.JCELL3() = 1;
  c.CTYPE.assign("TEE  ");
  Fmat<double> records(END_STATE_ROWS, 3);
  END_STATE left = records.column_span(1), right = records.column_span(2), side = records.column_span(3);
  left(bd_row::SIGN) = side(bd_row::SIGN) = 1.0;
  right(bd_row::SIGN) = -1.0;
  side(bd_row::ARL_NEW) = 600.0;
  side(bd_row::ARV_NEW) = 20.0;
  for (CPTFACE_T& f : c.FACES) f.FA = 0.04;
  c.CELLS(1).ARL(2) = 400.0;
  c.CELLS(1).ARV(2) = 4.0;
  CPTFACE_T& fs = c.FACES(3);
  fs.FA = 0.02;
  fs.VL(2) = -1.0;
  fs.VLT(1) = -0.5;
  fs.VV(2) = -2.0;
  fs.VVT(1) = -1.5;
  CPTFACE_T& fl = c.FACES(1);
  fl.VL(2) = -0.3;
  fl.VLT(1) = -0.2;
  fl.VV(2) = -3.0;
  fl.VVT(1) = -2.5;
  fr.routines.JUNCTION_BACKFLOW_COEF(fr.cx, left, right, side, c);
  EXPECT_DOUBLE_EQ(c.BFL1(), 0.75);
  EXPECT_GT(c.BFV1(), 0.0);
}

TEST(ProductionPostRoutines, CompositionTransportThatCannotBeSplitFailsTheAttempt) {
  NetworkFixture net;
  const int32_t f = net.fill(1), p = net.pipe(3), b = net.brk();
  net.chain({f, p, b});
  ProductionFrame fr(net);
  fr.rec->GLB.NSTREAM = 1;
  fr.rec->GLB.NFLUIDCOMP = 0;  // nothing to transport: only the sub-step count matters
  fr.rec->CURCOMP.ISYS() = 1;
  fr.rec->CPT.CURRENT = b;
  fr.routines.COMPTR(fr.cx);
  EXPECT_EQ(fr.failed, 0);
  EXPECT_EQ(fr.rec->CPT.CURRENT, b);  // the driver's current component is kept
  fr.comp(p).FACES(2).VV(2) = std::nan("");
  fr.routines.COMPTR(fr.cx);
  EXPECT_EQ(fr.failed, 1);
  EXPECT_EQ(status::code(), 0);  // a repeated step, no error
  EXPECT_EQ(fr.rec->CPT.CURRENT, b);
  EXPECT_GE(fr.capture.lines.size(), 1u);
}

TEST(ProductionPostRoutines, PigModelMovesALaunchedPig) {
  // Model 4 at 2 m/s, launched at -1.5 m from cell 2 of 1 m cells: +1.5 m, then 0.5 m in
  // the step of 0.25 s.
  NetworkFixture net;
  net.dx = 1.0;
  net.void_fraction = 0.8;
  const int32_t f = net.fill(1), p = net.pipe(10), b = net.brk();
  net.chain({f, p, b});
  ProductionFrame fr(net);
  fr.rec->GLB.DELT = fr.rec->GLB.DELT_PREV = 0.25;
  PIG_RECORD_T& pig = fr.rec->PIG_TABLE.PIG(1);
  pig.VEL_MODEL = 4;
  pig.FIXED_VEL = 2.0;
  pig.LAUNCH_COMPONENT = pig.PIG_COMPONENT = p;
  pig.START_CELL = 2;
  pig.PIG_POSITION = -1.5;
  pig.POSN_SLUG_FRONT = -1.55;
  fr.rec->PIG_TABLE.NPIGS = 1;
  fr.rec->PIG_TABLE.LAUNCH_EVENT = 1;
  fr.rec->CPT.CURRENT = p;
  fr.routines.PIGMODEL(fr.cx, 10, 1);
  ASSERT_EQ(status::code(), 0);
  EXPECT_DOUBLE_EQ(pig.PIG_POSITION, 2.0);
  EXPECT_EQ(pig.CURRENT_PIG_CELL, 2);
  EXPECT_EQ(fr.rec->PIG_TABLE.PIG_IN_COMP_FLAG, 1);
}

TEST(ProductionPostRoutines, SeparatorWithoutEquilibriumLiquidPassesItAllToTheGas) {
  // XL 0: no handler request is made (none is loaded here), and the liquid content of each
  // fluid component goes over in one step: GAMK = WLIQ ARLN VOL / DELT.
  NetworkFixture net;
  const int32_t f = net.fill(1), a = net.pipe(2), s = net.separ(), b = net.pipe(2), k1 = net.brk();
  const int32_t side = net.pipe(2), k2 = net.brk();
  net.chain({f, a, s, b, k1});
  net.join(s, End::SIDE, side, End::LEFT);
  net.chain({side, k2});
  ProductionFrame fr(net);
  GLB_T& glb = fr.rec->GLB;
  glb.NSTREAM = 1;
  glb.NFLUIDCOMP = 2;
  ASSERT_EQ(glb.MWARRAY.allocate(2), 0);
  glb.MWARRAY(1) = 16.0;
  glb.MWARRAY(2) = 100.0;
  CPTCELL_T& v = fr.comp(s).CELLS(1);
  ASSERT_EQ(v.OILMCONC.allocate(2, 2), 0);
  ASSERT_EQ(v.GASMCONC.allocate(2, 2), 0);
  ASSERT_EQ(v.STRCONC.allocate(2, 2), 0);
  ASSERT_EQ(v.CONCWORK.allocate(2), 0);
  v.OILMCONC(1, 2) = 0.25;
  v.OILMCONC(2, 2) = 0.75;
  v.GASMCONC(1, 2) = v.GASMCONC(2, 2) = 0.5;
  v.XL = 0.0;
  v.ARL(2) = 400.0;
  v.VOL = 2.0;
  fr.rec->CPT.CURRENT = s;
  fr.routines.SEPAR_STEPS(fr.cx);
  EXPECT_EQ(status::code(), 0);
  EXPECT_DOUBLE_EQ(v.CONCWORK(1), 0.25 * 400.0 * 2.0 / 0.5);
  EXPECT_DOUBLE_EQ(v.CONCWORK(2), 0.75 * 400.0 * 2.0 / 0.5);
}

}  // namespace
}  // namespace vtd::test
