// The two-phase main pass on small hand-built components: block orders and the response
// slots they fill, the homogeneous form, phase appearance, the phase-change transfer and
// its scaling, dissipation, and the failure of a singular block.
#include "solver/main_pass2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>
#include <cmath>
#include <limits>
#include <string>

#include "instance.h"
#include "prep/lu.h"
#include "solver/outer_work.h"
#include "solver/no_passes.h"
#include "solver/piece_solve_check.h"

namespace vtd::solver {
namespace {

using test::NoPasses;

/// One PIPE, VALVE, TEE or SEPAR between two FILL ends (no junction unknowns), every cell
/// two-phase at rest with plausible properties; a single-cell component keeps the block's
/// solution in DP and its response slot after the elimination. The response slots outlive
/// the pass's work record here, as they live on to the final pass in the outer iteration.
struct OneComponent {
  INSTANCE_RECORD rec;
  NoPasses passes;
  intptr_t flash = 0;
  Fvec<double> dvb;
  Fvec<double> aou;
  CellResponses responses;
  int32_t m = 1;
  CellResponse& resp(int32_t i = 1) { return responses.of(rec.CPT, 1)(i); }

  explicit OneComponent(const char* type = "PIPE ", int32_t nc = 1) {
    const bool tee = std::string(type) == "TEE  " || std::string(type) == "SEPAR";
    rec.CPT.CPTEL.allocate(1);
    rec.CPT.CURRENT = 1;
    CPTEL_T& c = comp();
    c.CTYPE.assign(type);
    c.NUMCMP = 7;
    const int32_t cells = tee ? 2 : nc;
    m = tee ? 1 : nc;
    EXPECT_EQ(CPT_CELL_ALLOC(cells, c, 2), 0);
    EXPECT_EQ(rec.GEN.BD.allocate(END_STATE_ROWS, 3), 0);
    c.JCOL(1) = 1;
    c.JCOL(2) = 2;
    c.JCOL3() = 3;
    CURCOMP_T& cur = rec.CURCOMP;
    cur.ICELL1() = 1;
    cur.KENDL() = 0;
    cur.KENDR() = 0;
    cur.SGNL() = cur.SGNR() = 1.0;
    if (tee) {
      cur.JCELLC() = 1;
      cur.JFSIDE() = 3;
    }
    dvb.allocate(1);
    aou.allocate(1);
    rec.GLB.DELT = 0.5;
    rec.GLB.DELT_PREV = 0.5;
    rec.GLB.NSTEP = 3;
    rec.GLB.OITNO = 1;
    for (int32_t i = 1; i <= cells; ++i) init_cell(c.CELLS(i));
    for (int32_t f = 1; f <= cells + 1; ++f) {
      CPTFACE_T& face = c.FACES(f);
      face.FA = 0.01;
      face.HD = 0.1;
      face.DVVDP = 2.0e-4;
      face.DVLDP = 1.0e-5;
      face.FWALL = 0.005;
      face.FWANN = 0.004;
      face.CIFN(1) = 2.0;
      face.CIFN(2) = 3.0;
    }
    for (int32_t col = 1; col <= 3; ++col) {
      END_STATE e = end_state_column(rec.GEN, col);
      e(bd_row::ALP_OLD) = 0.4;
      e(bd_row::ARV_NEW) = e(bd_row::ARV_OLD) = 0.92;
      e(bd_row::ARL_NEW) = e(bd_row::ARL_OLD) = 510.0;
      e(bd_row::AREV_NEW) = e(bd_row::AREV_OLD) = 0.92 * 2.2e5;
      e(bd_row::AREL_NEW) = e(bd_row::AREL_OLD) = 510.0 * 1.2e5;
      e(bd_row::VOL) = 0.2;
      e(bd_row::XL) = 0.5;
    }
  }
  /// A two-phase cell at rest with plausible properties.
  static void init_cell(CPTCELL_T& k) {
    if (k.PROP.size() < 23) {
      EXPECT_EQ(k.PROP.allocate(23), 0);
    }
    k.VOL = 0.2;
    k.DX = 1.0;
    k.P(1) = k.P(2) = 2.0e5;
    k.ALP(1) = k.ALP(2) = 0.4;
    k.ROV(1) = k.ROV(2) = 2.3;
    k.ROL(1) = k.ROL(2) = 850.0;
    k.UV(1) = k.UV(2) = 2.2e5;
    k.UL(1) = k.UL(2) = 1.2e5;
    k.TV(1) = k.TV(2) = 300.0;
    k.TL(1) = k.TL(2) = 299.0;
    k.ARV(1) = k.ARV(2) = 0.4 * 2.3;
    k.ARL(1) = k.ARL(2) = 0.6 * 850.0;
    k.AREV(1) = k.AREV(2) = 0.4 * 2.3 * 2.2e5;
    k.AREL(1) = k.AREL(2) = 0.6 * 850.0 * 1.2e5;
    k.HLV(2) = 1.0e3;
    k.XL = 0.5;
    k.MLO = 0.5;
    k.HIV(1) = 5.0;
    k.HIL(1) = 50.0;
    k.WA = 0.3;
    k.TWO(1) = 310.0;
    const double prop[10] = {0.0, 0.0, 0.01, 0.2, 1800.0, 1000.0, 5.0e-7, 1.0e-5, -0.7, -0.008};
    for (int32_t s = 1; s <= 9; ++s) k.PROP(s) = prop[s];
  }
  CPTEL_T& comp() { return rec.CPT.CPTEL(1); }
  CPTCELL_T& cell(int32_t i = 1) { return comp().CELLS(i); }
  CPTFACE_T& face(int32_t f) { return comp().FACES(f); }
  END_STATE left() { return end_state_column(rec.GEN, 1); }

  /// Runs the pass; returns the work record's abort flag.
  int32_t run(int32_t mode = 1) {
    OUTER_WORK w(rec, passes, flash);
    w.RESPONSES = responses;
    MAIN_PASS_2PH(w, end_state_column(rec.GEN, 1), end_state_column(rec.GEN, 2), dvb,
                  FmatView<double>(aou.data(), 0, 0), 0, m, comp().NWALL, mode);
    responses = w.RESPONSES;
    return w.ITER_ABORT_FLAG;
  }
};

// The final pass lands a large pressure fall where the cell finds the room it was asked
// for, from the part of that room its gas gives: the main pass hands it on with the
// responses. A cell at rest: the gas's room per pascal is its volume over its density times
// the density's slope, the liquid's likewise; a transfer that makes gas as the pressure
// falls adds the gas it makes to the gas's room and takes the liquid it uses from the
// liquid's.
TEST(MainPass2, TheGasShareOfTheCellsRoomGoesWithTheResponses) {
  struct Case {
    const char* what;
    double a;      // void fraction
    double dxldp;  // the split's slope; 0 without phase change
  };
  constexpr Case CASES[] = {
      {"gas and liquid", 0.4, 0.0}, {"liquid alone", 0.0, 0.0}, {"gas made as the pressure falls", 0.4, 2.0e-8}};
  double plain = 0.0;
  for (const Case& k : CASES) {
    SCOPED_TRACE(k.what);
    OneComponent c;
    CPTCELL_T& cell = c.cell();
    cell.ALP(1) = cell.ALP(2) = k.a;
    cell.ARV(1) = cell.ARV(2) = k.a * 2.3;
    cell.ARL(1) = cell.ARL(2) = (1.0 - k.a) * 850.0;
    if (k.dxldp != 0.0) {
      c.rec.HOST_OPTIONS.PHASE_CHANGE = 2;
      c.rec.HOST_OPTIONS.MAXVOL = 1.0;
      c.rec.HOST_OPTIONS.RXTRPH = 1.0;
      cell.DXLDP = k.dxldp;
    }
    ASSERT_EQ(c.run(), 0);
    const double gas = k.a * cell.PROP(7) / 2.3, liquid = (1.0 - k.a) * cell.PROP(6) / 850.0;
    if (k.dxldp == 0.0) {
      EXPECT_NEAR(c.resp().gas_share, gas / (gas + liquid), 1e-12);
      if (k.a > 0.0) plain = gas / (gas + liquid);
    } else {
      EXPECT_GT(c.resp().gas_share, plain);
      EXPECT_LT(c.resp().gas_share, 1.0);
    }
  }
}

TEST(MainPass2, BlockOrderFillsTheResponseSlotsOfItsChanges) {
  struct Case {
    const char* type;
    int32_t ienergy;
    bool third;   // PROP 2, 5, 8 written
    bool fourth;  // PROP 3, 6, 9 written
  };
  const Case cases[] = {
      {"PIPE ", 0, false, false}, {"TEE  ", 0, false, false}, {"PIPE ", 1, true, false},
      {"VALVE", 1, true, false},  {"TEE  ", 1, true, true},   {"SEPAR", 1, true, true},
      {"PIPE ", 2, true, true},   {"TEE  ", 3, true, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.type) + " IENERGY " + std::to_string(k.ienergy));
    OneComponent c(k.type);
    c.rec.HOST_OPTIONS.IENERGY = k.ienergy;
    c.face(1).VV(1) = c.face(1).VV(2) = 2.0;
    c.face(1).VL(1) = c.face(1).VL(2) = 0.5;
    c.face(2).VV(1) = c.face(2).VV(2) = 2.5;
    c.face(2).VL(1) = c.face(2).VL(2) = 0.4;
    ASSERT_EQ(c.responses.size_for(c.rec.CPT), 0);
    std::fill(c.resp().X.begin(), c.resp().X.end(), 99.0);  // what an earlier iteration left
    std::vector<Fvec<double>> derivatives;  // of every cell record, a TEE's side cell included
    for (const CPTCELL_T& cell : c.comp().CELLS) derivatives.push_back(cell.PROP);
    ASSERT_EQ(c.run(), 0);
    const Farr<double, 12>& P = c.resp().X;
    for (int32_t i = 1; i <= c.comp().CELLS.size(); ++i)
      for (int32_t s = 1; s <= c.cell(i).PROP.size(); ++s)
        EXPECT_EQ(c.cell(i).PROP(s), derivatives[static_cast<std::size_t>(i - 1)](s))
            << "property derivative " << s << " of cell " << i << " stays";
    for (int32_t s : {1, 4, 7}) EXPECT_NE(P(s), 0.0) << "slot " << s;
    for (int32_t s : {2, 5, 8}) EXPECT_EQ(P(s) != 0.0, k.third) << "slot " << s;
    for (int32_t s : {3, 6, 9}) EXPECT_EQ(P(s) != 0.0, k.fourth) << "slot " << s;
    for (int32_t s : {10, 11, 12}) EXPECT_EQ(P(s), 0.0) << "slot " << s;
    for (int32_t s = 1; s <= 12; ++s) EXPECT_TRUE(std::isfinite(P(s)));
    EXPECT_TRUE(std::isfinite(c.cell().DP));
  }
}

TEST(MainPass2, LiquidFilledCellTakesTheHomogeneousForm) {
  for (int32_t ienergy : {0, 1, 2}) {
    SCOPED_TRACE(ienergy);
    OneComponent c;
    c.rec.HOST_OPTIONS.IENERGY = ienergy;
    const double a = 5.0e-8;
    CPTCELL_T& k = c.cell();
    k.ALP(1) = k.ALP(2) = a;
    k.ARV(1) = a * k.ROV(2);
    k.ARL(1) = (1.0 - a) * k.ROL(2);
    k.TV(2) = 305.0;
    k.TL(2) = 299.0;
    flag(c.face(1), fflag::KREV) = 0;
    ASSERT_EQ(c.run(), 0);
    EXPECT_EQ(flag(c.face(1), fflag::KREV), 1);
    EXPECT_DOUBLE_EQ(c.resp().X(1), -a);  // the void fraction change empties the gas
    EXPECT_EQ(c.resp().X(4), 0.0);
    EXPECT_EQ(c.resp().X(7), 0.0);
    if (ienergy == 2) {
      EXPECT_NEAR(c.resp().X(2), 299.0 - 305.0, 1e-9);  // the gas follows the liquid
    }
  }
  // The same cell with liquid leaving it is taken in the normal form.
  OneComponent c;
  CPTCELL_T& k = c.cell();
  k.ALP(1) = k.ALP(2) = 5.0e-8;
  c.face(2).VL(1) = c.face(2).VL(2) = 0.3;
  flag(c.face(1), fflag::KREV) = 1;
  ASSERT_EQ(c.run(), 0);
  EXPECT_EQ(flag(c.face(1), fflag::KREV), 0);
}

// A cell holding one phase only, with that phase flowing through it (the normal form), under
// the energy option without heat exchange between the phases: the absent phase's
// temperature has nothing of its own to balance and follows the present phase's, and the
// block solves. The absent gas may be flowing in (a line started full of liquid fed gas).
TEST(MainPass2, AbsentPhaseTemperatureFollowsThePresentOneWithoutInterphaseHeat) {
  struct Case {
    const char* name;
    double a;        // the cell's void fraction
    double gas_in;   // gas velocity at the inlet face
  };
  const Case cases[] = {{"liquid only, liquid flowing", 0.0, 0.0},
                        {"liquid only, gas flowing in", 0.0, 4.0},
                        {"gas only, gas flowing", 1.0, 3.0}};
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    OneComponent c;
    c.rec.HOST_OPTIONS.IENERGY = 3;
    CPTCELL_T& k = c.cell();
    k.HLV(2) = 0.0;  // no exchange between the phases
    k.ALP(1) = k.ALP(2) = t.a;
    k.ARV(1) = t.a * k.ROV(2);
    k.ARL(1) = (1.0 - t.a) * k.ROL(2);
    k.AREV(1) = k.ARV(1) * k.UV(2);
    k.AREL(1) = k.ARL(1) * k.UL(2);
    k.TV(2) = 305.0;
    k.TL(2) = 299.0;
    const double v = t.a > 0.5 ? 3.0 : 0.4;
    c.face(1).VL(1) = c.face(1).VL(2) = c.face(2).VL(1) = c.face(2).VL(2) = t.a > 0.5 ? 0.0 : v;
    c.face(1).VV(1) = c.face(1).VV(2) = t.gas_in;
    c.face(2).VV(1) = c.face(2).VV(2) = t.a > 0.5 ? v : 0.0;
    ASSERT_EQ(c.run(), 0);
    for (double x : c.resp().X) EXPECT_TRUE(std::isfinite(x));
    if (t.a <= 0.0) {
      EXPECT_NEAR(c.resp().X(2), 299.0 - 305.0, 1e-9);  // the gas follows the liquid
    } else {
      EXPECT_NEAR(c.resp().X(3), 305.0 - 299.0, 1e-9);  // the liquid follows the gas
    }
  }
}

// Gas flowing into a cell that holds only a trace of it: without heat exchange between the
// phases, how much warmer the gas coming in is moves the gas's temperature by at most as
// much (mixing), whatever the trace held. The rows are linearised about the iterate, and
// weighed against the heat capacity of the trace the energy the gas brings moved its
// temperature by the ratio of the two masses times the difference: tens of thousands of
// kelvin per kelvin, in one iteration.
TEST(MainPass2, GasFlowingIntoATraceOfGasMixesWithIt) {
  auto gas_temperature_change = [](double a, double warmer) {
    OneComponent c;
    c.rec.HOST_OPTIONS.IENERGY = 3;
    CPTCELL_T& k = c.cell();
    k.HLV(2) = 0.0;
    k.ALP(1) = k.ALP(2) = a;
    k.ARV(1) = a * k.ROV(2);
    k.ARL(1) = (1.0 - a) * k.ROL(2);
    k.AREV(1) = k.ARV(1) * k.UV(2);
    k.AREL(1) = k.ARL(1) * k.UL(2);
    k.TV(2) = k.TL(2) = 300.0;
    END_STATE L = c.left();
    L(bd_row::AREV_NEW) = L(bd_row::ARV_NEW) * (k.UV(2) + k.PROP(5) * warmer);
    // The gas comes in through face 1, the liquid it displaces leaves through face 2.
    for (int32_t f = 1; f <= 2; ++f) c.face(f).VV(1) = c.face(f).VV(2) = 3.0;
    c.face(1).VL(1) = c.face(1).VL(2) = 0.0;
    const double displaced = c.face(1).FA * L(bd_row::ALP_OLD) * 3.0 / (c.face(2).FA * (1.0 - a));
    c.face(2).VL(1) = c.face(2).VL(2) = displaced;
    EXPECT_EQ(c.run(), 0);
    return c.resp().X(2);
  };
  for (double a : {1e-6, 1e-5, 1e-4, 0.3}) {
    const double colder = gas_temperature_change(a, -10.0), warmer = gas_temperature_change(a, 10.0);
    ASSERT_TRUE(std::isfinite(colder) && std::isfinite(warmer)) << a;
    const double per_kelvin = (warmer - colder) / 20.0;
    EXPECT_GT(per_kelvin, 0.0) << "void " << a;
    EXPECT_LT(per_kelvin, 1.05) << "void " << a;
  }
}

TEST(MainPass2, HomogeneousMarksSurviveOnlyAfterTheLastNormalFormCell) {
  // A normal-form cell clears the mark of every face up to its own; a homogeneous cell
  // marks its left face. H: liquid-filled at rest, N: the normal two-phase cell.
  for (const char* pattern : {"HHNHH", "NHNHH", "HNHNH", "HHHHH", "NNNNN", "HNNHN"}) {
    SCOPED_TRACE(pattern);
    const int32_t n = 5;
    OneComponent c("PIPE ", n);
    for (int32_t i = 1; i <= n; ++i) {
      if (pattern[i - 1] != 'H') continue;
      CPTCELL_T& k = c.cell(i);
      const double a = 5.0e-8;
      k.ALP(1) = k.ALP(2) = a;
      k.ARV(1) = a * k.ROV(2);
      k.ARL(1) = (1.0 - a) * k.ROL(2);
    }
    for (int32_t f = 1; f <= n + 1; ++f) flag(c.face(f), fflag::KREV) = 1;
    ASSERT_EQ(c.run(), 0);
    int32_t last_normal = 0;
    for (int32_t i = 1; i <= n; ++i)
      if (pattern[i - 1] == 'N') last_normal = i;
    for (int32_t f = 1; f <= n + 1; ++f)
      EXPECT_EQ(flag(c.face(f), fflag::KREV), f <= last_normal ? 0 : 1) << "face " << f;
  }
}

TEST(MainPass2, AFaceWithoutSignificantFlowClearsItsPhaseFlagUpToItself) {
  // Face velocities of gas and liquid, 0 for no flow through the face: each phase's flag
  // ends clear on every face up to the last face without its flow, set beyond it.
  struct Case {
    double vv[6], vl[6];
  };
  const Case cases[] = {
      {{1, 0, 1, 1, 0, 1}, {0, 1, 1, 0, 1, 1}},
      {{0, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 0}},
      {{1, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 0}},
      {{1, 0, 1, 0, 1, 1}, {1, 1, 0, 1, 1, 1}},
  };
  const int32_t n = 5;
  for (const Case& k : cases) {
    OneComponent c("PIPE ", n);
    int32_t last_v = 0, last_l = 0;
    for (int32_t f = 1; f <= n + 1; ++f) {
      CPTFACE_T& face = c.face(f);
      face.VV(1) = face.VV(2) = k.vv[f - 1];
      face.VL(1) = face.VL(2) = 0.1 * k.vl[f - 1];
      flag(face, fflag::VFLOW) = flag(face, fflag::LFLOW) = 1;
      if (k.vv[f - 1] == 0.0) last_v = f;
      if (k.vl[f - 1] == 0.0) last_l = f;
    }
    SCOPED_TRACE("last gas-free face " + std::to_string(last_v) + ", last liquid-free face " + std::to_string(last_l));
    ASSERT_EQ(c.run(2), 0);
    for (int32_t f = 1; f <= n + 1; ++f) {
      EXPECT_EQ(flag(c.face(f), fflag::VFLOW), f <= last_v ? 0 : 1) << "face " << f;
      EXPECT_EQ(flag(c.face(f), fflag::LFLOW), f <= last_l ? 0 : 1) << "face " << f;
    }
  }
}

TEST(MainPass2, LiquidEnteringAGasFilledCellAppears) {
  struct Case {
    double l_in;
    double alp;
  };
  // VOL 1, ROL 800: 1 - L_in / 800.
  for (const Case& k : {Case{40.0, 0.99}, Case{0.4, 0.9995}, Case{4.0e-4, 1.0}}) {
    SCOPED_TRACE(k.l_in);
    OneComponent c;
    CPTCELL_T& cell = c.cell();
    cell.VOL = 1.0;
    cell.ROL(2) = 800.0;
    cell.ALP(1) = cell.ALP(2) = 1.0;
    c.rec.GLB.DELT = 1.0;
    c.face(1).FA = 1.0;
    c.left()(bd_row::ARL_NEW) = k.l_in;
    c.face(1).VL(1) = c.face(1).VL(2) = 1.0;
    c.face(1).IUPL(1) = 1;  // the liquid donor turned in the step
    c.face(1).IUPL(2) = 0;
    ASSERT_EQ(c.run(), 0);
    EXPECT_DOUBLE_EQ(c.cell().ALP(2), k.alp);
    EXPECT_EQ(flag(c.face(1), fflag::IAPPR), 1);
    // A second call of the step changes nothing.
    OneComponent::init_cell(c.cell());
    c.cell().VOL = 1.0;
    c.cell().ROL(2) = 800.0;
    c.cell().ALP(1) = c.cell().ALP(2) = 1.0;
    ASSERT_EQ(c.run(2), 0);
    EXPECT_EQ(c.cell().ALP(2), 1.0);
  }
  // Without a turned donor selector nothing appears.
  OneComponent c;
  c.cell().ALP(1) = c.cell().ALP(2) = 1.0;
  c.face(1).VL(1) = c.face(1).VL(2) = 1.0;
  ASSERT_EQ(c.run(), 0);
  EXPECT_EQ(c.cell().ALP(2), 1.0);
  EXPECT_EQ(flag(c.face(1), fflag::IAPPR), 0);
}

TEST(MainPass2, GasEnteringALiquidFilledCellAppears) {
  struct Case {
    double g_in;
    double alp;
  };
  // VOL 1, ROV 2: r = G_in / 2; below 1e-6 nothing, else at most 0.01.
  for (const Case& k : {Case{1.0e-6, 0.0}, Case{0.004, 0.002}, Case{1.0, 0.01}}) {
    SCOPED_TRACE(k.g_in);
    OneComponent c;
    CPTCELL_T& cell = c.cell();
    cell.VOL = 1.0;
    cell.ROV(2) = 2.0;
    cell.ALP(1) = cell.ALP(2) = 0.0;
    c.rec.GLB.DELT = 1.0;
    c.face(1).FA = 1.0;
    c.left()(bd_row::ARV_NEW) = k.g_in;
    c.face(1).VV(1) = c.face(1).VV(2) = 1.0;
    c.face(2).IUPV(1) = 1;  // the gas donor turned at the face behind
    ASSERT_EQ(c.run(), 0);
    EXPECT_DOUBLE_EQ(c.cell().ALP(2), k.alp);
    EXPECT_EQ(flag(c.face(1), fflag::IAPPR), 1);
  }
}

// Gas fed without pause into a liquid-filled cell whose liquid leaves through no face (an
// inlet of gas under a standing column falling back onto it): no donor selector turns, so
// nothing appears, and in the homogeneous form the mixture row would take the gas as liquid
// compressed while its fraction stayed at nothing, the state parting from the masses by the
// gas's volume a little more in every step. A trace below the smallest resolved fraction
// stays in the homogeneous form; more gas (fed in the step, or held from the steps before)
// takes the normal form, whose fraction change gives the predicted gas its room.
TEST(MainPass2, GasFedIntoALiquidFilledCellTakesItsRoom) {
  struct Case {
    const char* what;
    double g_in;     // gas fed through the left face in the step [kg]
    double held;     // gas the cell holds beside its fraction of nothing [kg/m3]
    double falling;  // liquid velocity at the right face, back into the cell [m/s]
    bool normal;
  };
  // VOL 1, ROV 2: the predicted gas fills (g_in + held) / 2 of the cell.
  constexpr Case CASES[] = {
      {"a trace fed", 1.0e-6, 0.0, 0.0, false},
      {"gas fed into liquid at rest", 0.004, 0.0, 0.0, true},
      {"gas fed under a falling column", 0.004, 0.0, -0.2, true},
      {"gas held from the steps before", 0.0, 3.0e-6, 0.0, true},
  };
  for (const Case& k : CASES) {
    SCOPED_TRACE(k.what);
    OneComponent c;
    CPTCELL_T& cell = c.cell();
    cell.VOL = 1.0;
    cell.ROV(1) = cell.ROV(2) = 2.0;
    cell.ALP(1) = cell.ALP(2) = 0.0;
    cell.ARV(1) = cell.ARV(2) = k.held;
    cell.AREV(1) = cell.AREV(2) = k.held * cell.UV(1);
    cell.ARL(1) = cell.ARL(2) = cell.ROL(1);
    cell.AREL(1) = cell.AREL(2) = cell.ROL(1) * cell.UL(1);
    c.rec.GLB.DELT = 1.0;
    c.face(1).FA = 1.0;
    c.left()(bd_row::ARV_NEW) = k.g_in;
    c.face(1).VV(1) = c.face(1).VV(2) = k.g_in > 0.0 ? 1.0 : 0.0;
    c.face(2).VL(1) = c.face(2).VL(2) = k.falling;
    c.face(2).IUPL(1) = c.face(2).IUPL(2) = k.falling < 0.0 ? 1 : 0;
    flag(c.face(1), fflag::KREV) = k.normal ? 1 : 0;
    ASSERT_EQ(c.run(), 0);
    EXPECT_EQ(flag(c.face(1), fflag::IAPPR), 0) << "no selector turned: nothing appears";
    EXPECT_EQ(flag(c.face(1), fflag::KREV), k.normal ? 0 : 1);
    // With no transfer the gas row alone sets the fraction change: the gas's room.
    EXPECT_NEAR(c.resp().X(1), k.normal ? (k.g_in + k.held) / 2.0 : 0.0, 1.0e-12);
  }
}

TEST(MainPass2, PhaseChangeTransferScalingAndOptions) {
  // MAXVOL 0.9: weight 0 at a liquid fraction of 0.9, 0.5 at 0.85, 1 at 0.8.
  struct Case {
    double liquid;
    double weight;
  };
  for (const Case& k : {Case{0.9, 0.0}, Case{0.85, 0.5}, Case{0.8, 1.0}}) {
    SCOPED_TRACE(k.liquid);
    OneComponent c;
    c.rec.HOST_OPTIONS.PHASE_CHANGE = 2;
    c.rec.HOST_OPTIONS.MAXVOL = 0.9;
    c.rec.HOST_OPTIONS.RXTRPH = 0.1;
    CPTCELL_T& cell = c.cell();
    cell.ALP(2) = 1.0 - k.liquid;
    cell.MLO = 0.5001;
    // The mass that follows the split's shift: the mixture at the split the phases form.
    const double M =
        equilibrium_mixture(cell.VOL * cell.ROV(2) * cell.ALP(2), cell.VOL * cell.ROL(2) * k.liquid, 0.5001);
    const double T = (0.5001 - 0.5) * 0.1 * 1.0 * M;
    ASSERT_EQ(c.run(), 0);
    EXPECT_NEAR(c.cell().GAM, T * k.weight, 1e-12 * std::fabs(T));
  }
  // XL 0: a tenth of the liquid mass evaporates with options 1 to 3; XL 1: a tenth of the
  // gas condenses. Option 4 (its limit belongs to the three-phase pass) acts like 0 here:
  // no transfer at all, not one that appears only where the equilibrium is exactly single
  // phase.
  for (const double xl : {0.0, 1.0})
    for (int32_t option : {0, 1, 2, 3, 4}) {
      SCOPED_TRACE(option);
      SCOPED_TRACE(xl);
      OneComponent c;
      c.rec.HOST_OPTIONS.PHASE_CHANGE = option;
      c.rec.HOST_OPTIONS.MAXVOL = 1.0;
      c.cell().XL = xl;
      c.cell().MLO = xl;
      const double ml = c.cell().VOL * c.cell().ROL(2) * (1.0 - c.cell().ALP(2));
      const double mv = c.cell().VOL * c.cell().ROV(2) * c.cell().ALP(2);
      ASSERT_EQ(c.run(), 0);
      const double forced = xl == 0.0 ? 0.1 * ml : -0.1 * mv;
      EXPECT_DOUBLE_EQ(c.cell().GAM, option == 0 || option == 4 ? 0.0 : forced);
    }
}

// The mass that follows a shift of the equilibrium split: a cell at its split moves its
// whole mass; of a cell holding more of one phase than its split, only the mixture the
// other phase forms at that split. A line full of a lean fluid's liquid (37 parts per
// million gas by mass at a split of 0.1) moves the mixture of its gas, not its liquid as
// if it were nine parts gas.
TEST(MainPass2, TheMixtureThatFollowsTheSplit) {
  struct Case {
    const char* what;
    double mv, ml, x, expected;
  };
  const Case cases[] = {
      {"at its split: the whole mass", 90.0, 10.0, 0.1, 100.0},
      {"liquid beyond the split: the gas's mixture", 0.6, 9338.0, 0.1, 0.6 / 0.9},
      {"gas beyond the split: the liquid's mixture", 99.0, 1.0, 0.1, 10.0},
      {"no gas where the split has some: nothing", 0.0, 500.0, 0.9, 0.0},
      {"a single-phase split: the whole mass", 0.0, 500.0, 1.0, 500.0},
      {"a single-phase split of gas: the whole mass", 40.0, 0.0, 0.0, 40.0},
      // The tables hold a single phase at XL_MAX or XL_MIN, never at 1 or 0.
      {"liquid at the tables' single-phase limit: the whole mass", 0.0, 500.0, XL_MAX, 500.0},
      {"gas at the tables' single-phase limit: the whole mass", 40.0, 0.0, XL_MIN, 40.0},
      {"just inside the limit: two phases, and no gas to shift", 0.0, 500.0, XL_MAX - 1e-6, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NEAR(equilibrium_mixture(c.mv, c.ml, c.x), c.expected, 1e-12 * (1.0 + c.expected));
  }
}

// A cell full of liquid that was single phase (its split at the tables' limit) and whose
// pressure fell below its bubble point in the step flashes the shift of its whole mass:
// with no gas in it, a two-phase reading of the limit gave it no mixture to shift, and a
// liquid column pulled apart fell to no pressure instead of opening a cavity of its gas.
TEST(MainPass2, LiquidFullCellBelowItsBubblePointMakesGas) {
  OneComponent c;
  c.rec.HOST_OPTIONS.PHASE_CHANGE = 2;
  c.rec.HOST_OPTIONS.MAXVOL = 1.0;
  c.rec.HOST_OPTIONS.RXTRPH = 1.0;
  CPTCELL_T& cell = c.cell();
  cell.ALP(1) = cell.ALP(2) = 0.0;
  cell.MLO = XL_MAX;
  cell.XL = 0.995;
  const double ml = cell.VOL * cell.ROL(2);
  ASSERT_EQ(c.run(), 0);
  EXPECT_GT(c.cell().GAM, 0.0);
  EXPECT_NEAR(c.cell().GAM, (XL_MAX - 0.995) * ml, 1e-9 * ml);
}

// A cell holding no gas at all beside a two-phase split holds its fluid as one phase, the
// tables' liquid at its bubble point: a fall of its pressure below the step's start boils
// it by the fall of the split that the pressure fall makes. A rise, a split that falls as the
// pressure rises, a split at a single-phase limit (the whole mass follows the split there
// already) or any gas in the cell (its mixture follows the split) leave it out. So does an
// iterate still at the start (the first outer iteration): the line bends there, and its
// slope, taken for a pressure that then rises, made the cell yield to a neighbour's push as
// if the rise condensed gas it does not hold.
TEST(MainPass2, LiquidWithoutGasBoilsAsItsPressureFalls) {
  struct Case {
    const char* what;
    double mv, ml, x, dxldp, fall, k;
    bool boils;
  };
  const Case cases[] = {
      {"no gas, pressure falling: all the liquid", 0.0, 9000.0, 0.05, 2.0e-8, 1.0e5, 0.5, true},
      {"no gas, a whole relaxation", 0.0, 9000.0, 0.05, 2.0e-8, 1.0e5, 1.0, true},
      {"gas at the step's start: its mixture follows the split instead", 2.0, 9000.0, 0.05, 2.0e-8, 1.0e5, 1.0, false},
      {"pressure rising: nothing", 0.0, 9000.0, 0.05, 2.0e-8, -1.0e5, 1.0, false},
      {"still at the step's start: no slope either way", 0.0, 9000.0, 0.05, 2.0e-8, 0.0, 1.0, false},
      {"split falling as the pressure rises (past a lean fluid's maximum): nothing", 0.0, 9000.0, 0.05, -2.0e-8,
       1.0e5, 1.0, false},
      {"a split held at a single-phase limit: nothing more", 0.0, 9000.0, XL_MAX, 2.0e-8, 1.0e5, 1.0, false},
      {"no step to scale by: nothing", 0.0, 9000.0, 0.05, 2.0e-8, 1.0e5, std::numeric_limits<double>::infinity(),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const LiquidBoil b = gas_free_liquid_boil(c.mv, c.ml, c.x, c.dxldp, c.fall, c.k);
    const double per_mass = c.k * c.dxldp * c.fall;
    EXPECT_NEAR(b.g, c.boils ? per_mass * c.ml : 0.0, 1e-12 * c.ml);
    EXPECT_NEAR(b.dg_dp, c.boils ? -c.k * c.ml * c.dxldp : 0.0, 1e-18 * c.ml);
    EXPECT_NEAR(b.per_liquid, c.boils ? per_mass : 0.0, 1e-15);
    EXPECT_EQ(b.per_gas, 0.0);
    if (c.boils) {  // the responses are the slopes of the gas made
      EXPECT_NEAR(b.per_liquid, (gas_free_liquid_boil(c.mv, c.ml + 1e-3, c.x, c.dxldp, c.fall, c.k).g - b.g) / 1e-3,
                  1e-6 * std::fabs(b.per_liquid));
      EXPECT_NEAR(-b.dg_dp, gas_free_liquid_boil(c.mv, c.ml, c.x, c.dxldp, c.fall + 1.0, c.k).g - b.g,
                  1e-6 * std::fabs(b.dg_dp));
    }
  }
}

// What a cell receives through a junction face is what the end cell of the component beyond
// lets go: its old density moved towards its new one by its outflow weight (the record's
// THETA), the rule by which the update carries it. A neighbour that drains in the step
// (a blowdown beyond the junction) then sends less gas than its old density says, and the
// cell's pressure must reflect that, or the state the step solves parts from the masses the
// update leaves. A boundary (no junction), a weight of 0 or a column the component wrote
// itself shifts nothing.
TEST(MainPass2, JunctionInflowTakesTheNeighboursWeightAndNewDensity) {
  struct Outcome {
    double dp, rhs;
  };
  auto run = [](bool junction, double theta, double drop, int32_t owner) {
    OneComponent c;
    CURCOMP_T& cur = c.rec.CURCOMP;
    if (junction) {
      cur.KENDL() = -1;
      cur.JIDXL() = 1;
      cur.IROWL() = 1;
    }
    c.face(1).VV(1) = c.face(1).VV(2) = 4.0;  // gas from the neighbour on the left
    c.face(1).VL(1) = c.face(1).VL(2) = 0.0;
    c.face(2).VV(1) = c.face(2).VV(2) = 4.0;
    c.face(2).VL(1) = c.face(2).VL(2) = 0.0;
    END_STATE L = c.left();
    L(bd_row::OWNER) = owner;
    L(bd_row::THETA) = theta;
    L(bd_row::ALP_NEW) = L(bd_row::ALP_OLD);
    L(bd_row::ROV_NEW) = (L(bd_row::ARV_OLD) - drop) / L(bd_row::ALP_OLD);
    L(bd_row::ROL_NEW) = L(bd_row::ARL_OLD) / (1.0 - L(bd_row::ALP_OLD));
    Fvec<double> dvb;
    Fvec<double> aou;
    EXPECT_EQ(dvb.allocate(1), 0);
    EXPECT_EQ(aou.allocate(1), 0);
    dvb.fill(0.0);
    aou.fill(0.0);
    OUTER_WORK w(c.rec, c.passes, c.flash);
    w.RESPONSES = c.responses;
    MAIN_PASS_2PH(w, c.left(), end_state_column(c.rec.GEN, 2), dvb, FmatView<double>(aou.data(), 1, 1),
                  junction ? 1 : 0, 1, 0, 1);
    EXPECT_EQ(w.ITER_ABORT_FLAG, 0);
    return Outcome{c.cell().DP, dvb(1)};
  };
  const int32_t other = 3, self = 7;  // the fixture's component is number 7
  const Outcome still = run(true, 1.0, 0.0, other);
  const Outcome drained = run(true, 1.0, 0.1, other);
  const Outcome twice = run(true, 1.0, 0.2, other);
  // Less gas arrives: the cell's pressure change falls, linearly in the drop.
  const double moved = drained.dp - still.dp;
  EXPECT_LT(moved, 0.0);
  EXPECT_NEAR(twice.dp - still.dp, 2.0 * moved, 1.0e-9 * std::fabs(moved));
  EXPECT_NEAR(twice.rhs - still.rhs, 2.0 * (drained.rhs - still.rhs), 1.0e-9 * std::fabs(drained.rhs - still.rhs));
  // Half the weight, half the share.
  EXPECT_NEAR(run(true, 0.5, 0.1, other).dp - still.dp, 0.5 * moved, 1.0e-9 * std::fabs(moved));
  // Nothing moves: no weight, the component's own column, a boundary beyond the end.
  const double rounding = 1.0e-9 * std::fabs(moved);
  EXPECT_NEAR(run(true, 0.0, 0.1, other).dp, still.dp, rounding);
  EXPECT_NEAR(run(true, 1.0, 0.1, self).dp, still.dp, rounding);
  EXPECT_NEAR(run(false, 1.0, 0.1, other).dp, run(false, 1.0, 0.0, other).dp, rounding);
}

// A cell takes what its donor lets go through their face at the donor's outflow weight,
// which the donor sets as its own block is formed. A receiver formed before it (the left
// neighbour in the sweep; the end cell beyond a junction face, whose component may have
// been solved first) took the weight the donor held when the iteration began: a move of
// that weight leaves the two counting different amounts across the face, and is a move of
// the iterate not yet converged. Every cell here is two-phase with its void fraction
// risen from 0.4 to 0.5 over the step and its predicted masses in hand (weight 0), the
// flow the same through every face, 1 m/s of each phase.
TEST(MainPass2, AnOutflowWeightMovedUnderItsReceiverIsNotConverged) {
  struct Case {
    const char* what;
    int32_t cells;
    double v;  // the velocity of both phases at every face, positive to the right
    bool junction_left, junction_right;
    double held[2];  // the weights the cells held when the iteration began
    double share;    // the largest share of a receiver's volume the moves carried
    int32_t at;      // and the donor cell
  };
  // A moved weight carries the donor's change of each phase's fraction (0.1 at its new
  // density) times the volume through the face in the step (DELT 0.5 x FA 0.01 x 1 m/s),
  // over the receiver's volume (0.2 m3, the end cells beyond the junctions alike).
  const double moved = 0.1 * 0.5 * 0.01 / 0.2;
  const Case cases[] = {
      {"the donor's weight moved under its left neighbour", 2, -1.0, false, false, {0.0, 1.0}, moved, 2},
      {"half the move, half the share", 2, -1.0, false, false, {0.0, 0.5}, 0.5 * moved, 2},
      {"weights held", 2, -1.0, false, false, {0.0, 0.0}, 0.0, 0},
      {"the first cell's weight moved: no cell formed before it takes from it", 2, -1.0, false, false,
       {1.0, 0.0}, 0.0, 0},
      {"the right neighbour forms after its donor and takes the new weight", 2, 1.0, false, false, {1.0, 0.0},
       0.0, 0},
      {"a junction on the left: its end cell may have formed first", 1, -1.0, true, false, {1.0, 0.0}, moved, 1},
      {"a junction on the right likewise", 1, 1.0, false, true, {1.0, 0.0}, moved, 1},
      {"a boundary beyond the end takes nothing back", 1, -1.0, false, false, {1.0, 0.0}, 0.0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    OneComponent c("PIPE ", k.cells);
    CURCOMP_T& cur = c.rec.CURCOMP;
    const int32_t nj = (k.junction_left ? 1 : 0) + (k.junction_right ? 1 : 0);
    if (k.junction_left) {
      cur.KENDL() = -1;
      cur.JIDXL() = 1;
      cur.IROWL() = 1;
    }
    if (k.junction_right) {
      cur.KENDR() = -1;
      cur.JIDXR() = 1;
      cur.IROWR() = nj;
    }
    for (int32_t i = 1; i <= k.cells; ++i) {
      c.cell(i).ALP(2) = 0.5;
      c.cell(i).RHS = k.held[i - 1];
    }
    for (int32_t f = 1; f <= k.cells + 1; ++f) {
      c.face(f).VV(1) = c.face(f).VV(2) = k.v;
      c.face(f).VL(1) = c.face(f).VL(2) = k.v;
      c.face(f).IUPV(2) = c.face(f).IUPL(2) = k.v > 0.0 ? 0 : 1;
    }
    Fvec<double> dvb;
    Fvec<double> aou;
    ASSERT_EQ(dvb.allocate(std::max(nj, 1)), 0);
    ASSERT_EQ(aou.allocate(std::max(nj * nj, 1)), 0);
    dvb.fill(0.0);
    aou.fill(0.0);
    OUTER_WORK w(c.rec, c.passes, c.flash);
    w.RESPONSES = c.responses;
    MAIN_PASS_2PH(w, c.left(), end_state_column(c.rec.GEN, 2), dvb, FmatView<double>(aou.data(), nj, nj), nj,
                  k.cells, 0, 1);
    ASSERT_EQ(w.ITER_ABORT_FLAG, 0);
    for (int32_t i = 1; i <= k.cells; ++i) EXPECT_EQ(c.cell(i).RHS, 0.0) << "cell " << i << " needs no weight";
    EXPECT_NEAR(w.WEIGHT_MOVE, k.share, 1e-12);
    if (k.at != 0) {
      EXPECT_EQ(w.AT_WEIGHT.cell, k.at);
    }
  }
}

TEST(MainPass2, DissipationProfile) {
  EXPECT_DOUBLE_EQ(dissipation_profile(1.0, 2.0), 15.0);
  EXPECT_DOUBLE_EQ(dissipation_profile(1.0, 1.0), 4.0);
  EXPECT_DOUBLE_EQ(dissipation_profile(-1.0, 2.0), 17.0 / 3.0);  // opposite signs: |(16 + 1) / 3|
}

TEST(MainPass2, DissipationEntersPipesButNotValves) {
  auto energy_response = [](const char* type, int32_t dissipation) {
    OneComponent c(type);
    c.rec.HOST_OPTIONS.IENERGY = 2;
    c.rec.HOST_OPTIONS.DISSIPATION = dissipation;
    c.face(1).VV(1) = c.face(1).VV(2) = 6.0;
    c.face(1).VL(1) = c.face(1).VL(2) = 1.0;
    c.face(2).VV(1) = c.face(2).VV(2) = 8.0;
    c.face(2).VL(1) = c.face(2).VL(2) = 1.5;
    EXPECT_EQ(c.run(), 0);
    return c.resp().X(2);
  };
  EXPECT_NE(energy_response("PIPE ", 1), energy_response("PIPE ", 0));
  EXPECT_EQ(energy_response("VALVE", 1), energy_response("VALVE", 0));
  // A cell without a hydraulic diameter has no wall terms, and stays finite.
  OneComponent c;
  c.rec.HOST_OPTIONS.IENERGY = 2;
  c.rec.HOST_OPTIONS.DISSIPATION = 1;
  c.face(1).HD = c.face(2).HD = 0.0;
  c.face(1).VV(1) = c.face(1).VV(2) = 6.0;
  ASSERT_EQ(c.run(), 0);
  EXPECT_TRUE(std::isfinite(c.resp().X(2)));
}

// The wall factor a cell's friction heat takes: the faces' factors weighted by their
// dynamic pressures, so that each factor counts with its own face's flow.
TEST(MainPass2, DissipationWallFactor) {
  struct Case {
    const char* what;
    double f1, v1, f2, v2, expected;
  };
  const Case cases[] = {
      {"equal factors: that factor", 0.02, 3.0, 0.02, -7.0, 0.02},
      {"a phase at rest at both faces: the plain mean", 0.02, 0.0, 0.04, 0.0, 0.03},
      // A liquid all but stopped at one face carries a factor a million times the other
      // face's there, for a shear of the same order: the cell takes the shears' mean.
      {"a factor paired with a stopped face", 0.027, 24.5, 2.0e4, 0.07,
       (0.027 * 24.5 * 24.5 + 2.0e4 * 0.0049) / (24.5 * 24.5 + 0.0049)},
      {"a blocked phase does no work", 0.02, 3.0, 1.1e20, 1e-6, 0.02 * 9.0 / (9.0 + 1e-12)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NEAR(dissipation_wall_factor(c.f1, c.v1, c.f2, c.v2), c.expected, 1e-12 * c.expected);
    EXPECT_NEAR(dissipation_wall_factor(c.f2, c.v2, c.f1, c.v1), c.expected, 1e-12 * c.expected) << "either order";
  }
}

// A separator holds its liquid at the gas outlet (and its gas at the liquid outlet) by a
// friction factor of 1.1e20. That factor holds a phase at rest; it is no wall friction, and
// the residual velocity of the held phase (here a micrometre per second) does no work. Taken
// as friction it made hundreds of gigawatts of heat per cubic metre in a vessel's first
// step, and the step failed at every size.
TEST(MainPass2, AHeldPhaseDissipatesNothing) {
  auto energy_response = [](double right_fwall) {
    OneComponent c("SEPAR");
    c.rec.HOST_OPTIONS.IENERGY = 2;
    c.rec.HOST_OPTIONS.DISSIPATION = 1;
    c.face(1).VV(1) = c.face(1).VV(2) = 6.0;
    c.face(1).VL(1) = c.face(1).VL(2) = 1.0;
    c.face(2).VV(1) = c.face(2).VV(2) = 8.0;
    c.face(2).VL(1) = c.face(2).VL(2) = 1.0e-6;
    c.face(2).FWALL = right_fwall;
    EXPECT_EQ(c.run(), 0);
    return c.resp().X(2);
  };
  const double held = energy_response(1.1e20), free = energy_response(0.0);
  EXPECT_TRUE(std::isfinite(held));
  EXPECT_DOUBLE_EQ(held, free);
}

// The interfacial friction heat comes with the coefficient of a void fraction held within
// [1e-6, 0.999999]: the momentum rows weigh the force on a trace of gas per mass of gas at
// that edge. The force on a trace of gas is that of its own mass, so the friction heat
// that moves its temperature falls with the gas it holds (at least in proportion to it).
// Counted whole, a trace of gas condensing away below a faster liquid took the same heat
// at every fraction and was driven hundreds of kelvin beyond its table.
TEST(MainPass2, ATraceOfGasTakesTheInterfacialWorkOfItsOwnMass) {
  // The gas temperature move the friction heat gives a cell holding a gas fraction alp.
  auto heating = [](double alp) {
    auto gas_temperature = [alp](int32_t dissipation) {
      OneComponent c;
      c.rec.HOST_OPTIONS.IENERGY = 3;
      c.rec.HOST_OPTIONS.DISSIPATION = dissipation;
      CPTCELL_T& k = c.cell();
      k.HLV(2) = 0.0;
      k.ALP(1) = k.ALP(2) = alp;
      k.ARV(1) = k.ARV(2) = alp * k.ROV(2);
      k.ARL(1) = k.ARL(2) = (1.0 - alp) * k.ROL(2);
      k.AREV(1) = k.AREV(2) = k.ARV(1) * k.UV(2);
      k.AREL(1) = k.AREL(2) = k.ARL(1) * k.UL(2);
      for (int32_t f = 1; f <= 2; ++f) {  // the gas slips 2 m/s ahead of the liquid
        c.face(f).VV(1) = c.face(f).VV(2) = 3.0;
        c.face(f).VL(1) = c.face(f).VL(2) = 1.0;
        c.face(f).FWALL = c.face(f).FWANN = 0.0;  // the interfacial work alone
      }
      EXPECT_EQ(c.run(), 0);
      return c.resp().X(2);
    };
    return gas_temperature(1) - gas_temperature(0);
  };
  const double at_edge = heating(1.0e-6);
  ASSERT_TRUE(std::isfinite(at_edge));
  ASSERT_NE(at_edge, 0.0);
  for (double alp : {1.0e-7, 1.0e-8, 1.0e-9}) {
    SCOPED_TRACE(alp);
    const double share = heating(alp) / at_edge;
    EXPECT_GT(share, 0.0);
    EXPECT_LT(share, 2.0 * alp / 1.0e-6);
  }
}

// The interfacial force turns into heat only its work against the slip, c |d|^3 at each
// face with the coefficient that set that face's slip: a face where the phases run
// together carries a large coefficient and next to no slip. Friction heat from the wall
// is left out here (the interfacial heat alone), and no heat passes between the phases.
// Each case gives the gas and liquid temperature moves the friction heat makes in a cell
// whose phases run at the faces' velocities (gas, liquid at the left face, then at the
// right), with the left face's coefficient c1 (the right face's is the fixture's).
// Heated with the left face's coefficient times the right face's slip, or with the
// force's work at the interface's velocity (which moves energy from the gas to the liquid
// as fast as the phases run), a fast cell with a few millimetres of slip at one face
// cooled its gas and heated its liquid by hundreds of kelvin in a fraction of a second.
TEST(MainPass2, TheInterfacialForceHeatsByItsWorkAgainstTheSlip) {
  struct Move {
    double tv, tl;
  };
  const auto heating = [](double vg1, double vl1, double vg2, double vl2, double c1) {
    const auto run = [&](int32_t dissipation) {
      OneComponent c;
      c.rec.HOST_OPTIONS.IENERGY = 3;
      c.rec.HOST_OPTIONS.DISSIPATION = dissipation;
      c.cell().HLV(2) = 0.0;
      const double v[2][2] = {{vg1, vl1}, {vg2, vl2}};
      for (int32_t f = 1; f <= 2; ++f) {
        c.face(f).VV(1) = c.face(f).VV(2) = v[f - 1][0];
        c.face(f).VL(1) = c.face(f).VL(2) = v[f - 1][1];
        c.face(f).FWALL = c.face(f).FWANN = 0.0;
      }
      c.face(1).CIFN(1) = c.face(1).CIFN(2) = c1;
      EXPECT_EQ(c.run(), 0);
      return Move{c.resp().X(2), c.resp().X(3)};
    };
    const Move on = run(1), off = run(0);
    return Move{on.tv - off.tv, on.tl - off.tl};
  };
  // Only the right face slips (2 m/s); the left face's coefficient, whatever it is, acts
  // on no slip and makes no heat.
  const Move ordinary = heating(3.0, 3.0, 3.0, 1.0, 2.5);
  ASSERT_TRUE(std::isfinite(ordinary.tv) && std::isfinite(ordinary.tl));
  ASSERT_GT(ordinary.tv, 0.0);
  const Move held = heating(3.0, 3.0, 3.0, 1.0, 2.5e6);
  EXPECT_NEAR(held.tv, ordinary.tv, 1e-9 * ordinary.tv);
  EXPECT_NEAR(held.tl, ordinary.tl, 1e-9 * std::fabs(ordinary.tl));
  // Phases running together, fast or slow, at a slip of a millimetre per second: the heat
  // is that of the slip, and neither phase gives heat to the other.
  struct Case {
    const char* what;
    double v;  ///< the liquid's velocity at both faces [m/s]
  };
  const Case cases[] = {{"at rest", 0.0}, {"slow", 1.0}, {"fast", 100.0}, {"fast the other way", -100.0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const Move m = heating(k.v + 1e-3, k.v, k.v + 1e-3, k.v, 2.5e4);
    EXPECT_LT(std::fabs(m.tv) + std::fabs(m.tl), 1e-6) << m.tv << " " << m.tl;
  }
}

// A junction face's velocities are set by the momentum row of the component that owns it;
// its neighbour still runs the closure on its own record of the face, whose coefficients
// never acted on those velocities (in a vertical leg below a horizontal line, 1e5 times the
// owner's). The friction terms of the neighbour's first cell take the owner's coefficients,
// which the end state carries; a face the component owns keeps its own.
TEST(MainPass2, AJunctionFaceHeatsWithTheCoefficientsOfTheRowThatMovedIt) {
  auto gas_temperature = [](int32_t kendl, double own_scale) {
    OneComponent c;
    c.rec.HOST_OPTIONS.IENERGY = 3;
    c.rec.HOST_OPTIONS.DISSIPATION = 1;
    c.cell().HLV(2) = 0.0;
    c.rec.CURCOMP.KENDL() = kendl;
    c.left()(bd_row::CIFN1_JUNCTION) = 2.0;
    c.left()(bd_row::CIFN2_JUNCTION) = 3.0;
    c.face(1).CIFN(1) = 2.0 * own_scale;
    c.face(1).CIFN(2) = 3.0 * own_scale;
    c.face(1).VV(1) = c.face(1).VV(2) = 20.0;
    c.face(1).VL(1) = c.face(1).VL(2) = 1.0;
    c.face(2).VV(1) = c.face(2).VV(2) = 8.0;
    c.face(2).VL(1) = c.face(2).VL(2) = 1.5;
    EXPECT_EQ(c.run(), 0);
    return c.resp().X(2);
  };
  EXPECT_DOUBLE_EQ(gas_temperature(-1, 1.0e4), gas_temperature(-1, 1.0)) << "the neighbour's row moved the face";
  EXPECT_NE(gas_temperature(1, 1.0e4), gas_temperature(1, 1.0)) << "its own row moved the face";
}

TEST(MainPass2, UnsolvableBlockFailsTheAttemptAndWritesNothing) {
  struct Case {
    const char* what;
    int32_t ienergy;
    void (*spoil)(OneComponent&);
  };
  const Case cases[] = {
      {"order 2, zero determinant", 0,
       [](OneComponent& c) { c.cell().PROP(6) = c.cell().PROP(7) = 0.0; }},
      {"order 2, density not a number", 0,
       [](OneComponent& c) { c.cell().ROV(2) = std::numeric_limits<double>::quiet_NaN(); }},
      {"order 4, singular", 2,
       [](OneComponent& c) {
         for (int32_t s = 2; s <= 9; ++s) c.cell().PROP(s) = 0.0;
         c.cell().HLV(2) = 0.0;
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    OneComponent c;
    c.rec.HOST_OPTIONS.IENERGY = k.ienergy;
    k.spoil(c);
    c.cell().DP = 123.0;
    EXPECT_EQ(c.run(), -1);
    EXPECT_EQ(c.cell().DP, 123.0);
  }
}

}  // namespace
}  // namespace vtd::solver

namespace vtd::solver {
namespace {

/// A smooth two-phase property model: ideal gas with a pressure term in its energy, a
/// slightly compressible, expanding liquid.
struct Model {
  static double rv(double p, double tv) { return p / (287.0 * tv); }
  static double uv(double p, double tv) { return 717.5 * tv + 1.0e-3 * p; }
  static double rl(double p, double tl) { return 1000.0 * (1.0 + (p - 1.0e5) / 2.2e9 - 2.0e-4 * (tl - 300.0)); }
  static double ul(double p, double tl) { return 4180.0 * tl + 2.0e-3 * p; }
  /// The cell at (p, a, tv, tl) as the property evaluation leaves it.
  static void set(CPTCELL_T& c, double p, double a, double tv, double tl) {
    c.P(2) = p;
    c.ALP(2) = a;
    c.TV(2) = tv;
    c.TL(2) = tl;
    c.ROV(2) = rv(p, tv);
    c.UV(2) = uv(p, tv);
    c.ROL(2) = rl(p, tl);
    c.UL(2) = ul(p, tl);
    c.PROP(2) = 2.0e-3;
    c.PROP(3) = 1.0e-3;
    c.PROP(4) = 4180.0;
    c.PROP(5) = 717.5;
    c.PROP(6) = 1000.0 / 2.2e9;
    c.PROP(7) = 1.0 / (287.0 * tv);
    c.PROP(8) = -0.2;
    c.PROP(9) = -p / (287.0 * tv * tv);
  }
};

/// Phase change by relaxation, whole in one step and at every void fraction, with no energy
/// equation.
void relax_whole(OneComponent& c) {
  c.rec.HOST_OPTIONS.IENERGY = 0;
  c.rec.HOST_OPTIONS.PHASE_CHANGE = 2;
  c.rec.HOST_OPTIONS.MAXVOL = 1.0;
  c.rec.HOST_OPTIONS.RXTRPH = 1.0;
}

/// A cell at (p, a) of an ideal gas at 293.15 K (518.3 J/(kg K)) beside a liquid of density
/// rl and pressure slope drl_dp, following the split xl, as the property evaluation leaves
/// it for the pass.
void set_equilibrium_cell(CPTCELL_T& cell, double p, double a, double rl, double drl_dp, double xl) {
  cell.P(2) = p;
  cell.ALP(2) = a;
  cell.ROV(2) = p / (518.3 * 293.15);
  cell.ROL(2) = rl;
  for (int32_t s = 1; s <= 12; ++s) cell.PROP(s) = 0.0;
  cell.PROP(7) = 1.0 / (518.3 * 293.15);
  cell.PROP(6) = drl_dp;
  cell.XL = xl;
}

// With one energy equation a pipe's cell carries one temperature for both phases (order
// 3): the block's third column is the change of that temperature in every row, the
// liquid's thermal expansion included, and its third row the mixture energy. The
// relaxation's transfer follows the equilibrium split, which moves with the pressure and
// the liquid's temperature (a liquid that warms gives up gas): the block carries both
// responses. Without the temperature's, a cell with a transfer swung about its solution
// from one outer iteration to the next, its latent heat moving the temperature back each
// time, and the pressure crawled just above the convergence criterion.
TEST(MainPass2, NormalFormBlockIsTheJacobianOfTheCellResiduals) {
  struct Split {
    const char* what;
    double dxldp, dxldt;
  };
  constexpr Split SPLITS[] = {{"split held", 0.0, 0.0},
                              {"split moving with the pressure", 2.0e-8, 0.0},
                              {"split moving with the liquid temperature", 0.0, -3.0e-3},
                              {"split moving with both", 2.0e-8, -3.0e-3}};
  // The relaxation moves a share of the mixture the phases present form at the split: the
  // gas's when the cell holds little gas for its split, the liquid's when it holds little
  // liquid. That mixture moves with the state as the transfer does.
  struct Holdup {
    const char* what;
    double a, alp1;
  };
  constexpr Holdup HOLDUPS[] = {{"the gas sets the mixture", 0.3, 0.32}, {"the liquid sets it", 0.9995, 0.9994}};
  for (const Holdup& hu : HOLDUPS)
  for (const Split& sp : SPLITS)
  for (int32_t ienergy : {0, 1, 2}) {
    SCOPED_TRACE(hu.what);
    SCOPED_TRACE(sp.what);
    SCOPED_TRACE(ienergy);
    OneComponent c;
    const int32_t order = ienergy == 0 ? 2 : (ienergy == 1 ? 3 : 4);
    c.rec.HOST_OPTIONS.IENERGY = ienergy;
    c.rec.HOST_OPTIONS.PHASE_CHANGE = 2;
    c.rec.HOST_OPTIONS.MAXVOL = 1.0;
    c.rec.HOST_OPTIONS.RXTRPH = 0.3;
    c.comp().NWALL = 1;
    CPTCELL_T& k = c.cell();
    // One temperature: the cell starts with both phases at it.
    const double x0[4] = {2.0e5, hu.a, 310.0, ienergy == 1 ? 310.0 : 305.0};
    Model::set(k, x0[0], x0[1], x0[2], x0[3]);
    k.ALP(1) = hu.alp1;
    k.ARV(1) = hu.alp1 * 2.2;
    k.ARL(1) = (1.0 - hu.alp1) * 1001.0;
    k.AREV(1) = k.ARV(1) * 2.21e5;
    k.AREL(1) = k.ARL(1) * 1.27e6;
    k.MLO = k.XL + 1.0e-3;
    k.DXLDP = sp.dxldp;
    k.DXLDT = sp.dxldt;
    const double xl0 = k.XL;
    // Flow from the left through both faces, donors on the left.
    c.face(1).VV(1) = c.face(1).VV(2) = 3.0;
    c.face(1).VL(1) = c.face(1).VL(2) = 0.7;
    c.face(2).VV(1) = c.face(2).VV(2) = 3.5;
    c.face(2).VL(1) = c.face(2).VL(2) = 0.6;
    ASSERT_EQ(c.run(), 0);
    const double G = k.GAM, theta = k.RHS;
    ASSERT_NE(G, 0.0);
    const double dx[4] = {k.DP, c.resp().X(1), c.resp().X(2), c.resp().X(3)};

    // The residuals with velocities, theta and transfer held.
    const END_STATE Lr = c.left();
    const double delt = c.rec.GLB.DELT, vol = k.VOL;
    const double a1 = delt * c.face(1).FA, a2 = delt * c.face(2).FA;
    const double vg1 = 3.0, vl1 = 0.7, vg2 = 3.5, vl2 = 0.6;
    const double mg = a1 * Lr(bd_row::ARV_NEW) * vg1 - a2 * k.ARV(1) * vg2;
    const double ml = a1 * Lr(bd_row::ARL_NEW) * vl1 - a2 * k.ARL(1) * vl2;
    const double eg = a1 * Lr(bd_row::AREV_NEW) * vg1 - a2 * k.AREV(1) * vg2;
    const double el = a1 * Lr(bd_row::AREL_NEW) * vl1 - a2 * k.AREL(1) * vl2;
    const double qg = a1 * Lr(bd_row::ALP_OLD) * vg1 - a2 * k.ALP(1) * vg2;
    const double ql = a1 * (1.0 - Lr(bd_row::ALP_OLD)) * vl1 - a2 * (1.0 - k.ALP(1)) * vl2;
    const double Vg = vol + theta * a2 * vg2, Vl = vol + theta * a2 * vl2;
    const double hg = k.HIV(1) * k.WA * delt, hl = k.HIL(1) * k.WA * delt, h = delt * k.HLV(2);
    const double two = k.TWO(1), alp1 = k.ALP(1);
    const double arv = k.ARV(1), arl = k.ARL(1), arev = k.AREV(1), arel = k.AREL(1);
    // The transfer at the iterate, of the mixture the phases form there.
    const double rate = c.rec.HOST_OPTIONS.RXTRPH * (delt / c.rec.GLB.DELT_PREV);
    const auto mixture = [&](double p, double a, double tv, double tl) {
      return equilibrium_mixture(vol * Model::rv(p, tv) * a, vol * Model::rl(p, tl) * (1.0 - a), k.MLO);
    };
    ASSERT_NEAR(G, (k.MLO - xl0) * rate * mixture(x0[0], x0[1], x0[2], x0[3]), 1.0e-12 * std::fabs(G));
    // The cell's rows in the block's order; with one temperature x[2] moves both phases
    // and the mixture energy is the third row.
    auto residual = [&](const double* x, double* out) {
      double r[4];
      const double p = x[0], a = x[1], tv = x[2], tl = order == 3 ? x[2] : x[3];
      const double xl = xl0 + sp.dxldp * (p - x0[0]) + sp.dxldt * (tl - x0[3]);
      const double g = (k.MLO - xl) * rate * mixture(p, a, tv, tl);
      const double rv = Model::rv(p, tv), uv = Model::uv(p, tv), rl = Model::rl(p, tl), ul = Model::ul(p, tl);
      const double gas_store = Vg * (arev - rv * a * uv) + eg;
      r[0] = Vg * (arv - rv * a) + mg + g;
      r[1] = Vl * (arl - rl * (1.0 - a)) + ml - g;
      // The pressure work: each phase's room as its mass moves it, the outflow at the
      // effective volumes.
      r[2] = (uv + p / rv) * g + hg * (two - tv) - h * (tv - tl) + gas_store + p * ((alp1 - a) * Vg + qg);
      r[3] = el + hl * (two - tl) + hg * (two - tv) + Vl * (arel - rl * (1.0 - a) * ul) + gas_store +
             p * (ql + qg + (alp1 - a) * (Vg - Vl));
      if (order == 3) r[2] = r[3];
      std::copy(r, r + 4, out);
    };
    // Newton step -J^-1 r with the Jacobian by central differences.
    double r0[4];
    residual(x0, r0);
    Fmat<double> J(order, order);
    Fvec<double> b(order);
    const double step[4] = {10.0, 1.0e-5, 1.0e-3, 1.0e-3};
    for (int32_t j = 0; j < order; ++j) {
      double xp[4], xm[4], rp[4], rm[4];
      std::copy(x0, x0 + 4, xp);
      std::copy(x0, x0 + 4, xm);
      xp[j] += step[j];
      xm[j] -= step[j];
      residual(xp, rp);
      residual(xm, rm);
      for (int32_t i = 0; i < order; ++i) J(i + 1, j + 1) = -(rp[i] - rm[i]) / (2.0 * step[j]);
    }
    for (int32_t i = 0; i < order; ++i) b(i + 1) = r0[i];
    Fvec<int32_t> piv(order);
    ASSERT_EQ(prep::LU_SOLVE(order, J.data(), J.ld(), piv.data(), b.data()), 0);
    for (int32_t i = 0; i < order; ++i)
      EXPECT_NEAR(dx[i], b(i + 1), 1.0e-6 * std::max(1.0, std::fabs(b(i + 1)))) << "change " << i + 1;
  }
}

// A closed cell of an equilibrium fluid whose liquid grows lighter with the pressure while
// taking up gas (methane in heptane near 8 bar): the outer iteration (pass, move the state
// by the solved changes, evaluate the properties again) must find the state at which the
// masses kept in the cell fill it, the transfer being the one the equilibrium asks. The
// transfer moves much more volume per pascal than the phases' own compressibilities; left
// out of the block it overshoots the pressure move by about that ratio in every iteration.
TEST(MainPass2, TransferTakenImplicitlyInPressureLetsTheOuterIterationConverge) {
  // The cell holds its phases at the split it follows (a liquid mass fraction of 0.99664 at
  // the end state), so that its whole mass follows the split's shift.
  struct Fluid {
    static double rv(double p) { return p / (518.3 * 293.15); }
    static double rl(double p) { return 668.3 - 8.6e-6 * (p - 8.0e5); }
    static double xl(double p) { return 0.99664 + 2.0e-8 * (p - 8.0e5); }
  };
  const double p_end = 8.0e5, a_end = 0.3, mlo = 0.99674;
  struct Case {
    const char* what;
    bool derivative;  // the cell carries dXL/dP
    bool converges;
  };
  for (const Case& k : {Case{"transfer implicit in pressure", true, true},
                        Case{"transfer lagged by an iteration", false, false}}) {
    SCOPED_TRACE(k.what);
    OneComponent c;
    relax_whole(c);
    CPTCELL_T& cell = c.cell();
    const double vol = cell.VOL;
    auto evaluate = [&](double p, double a) {
      set_equilibrium_cell(cell, p, a, Fluid::rl(p), -8.6e-6, Fluid::xl(p));
      cell.DXLDP = k.derivative ? 2.0e-8 : 0.0;
    };
    // Old masses such that (p_end, a_end) with its transfer keeps them.
    const double M =
        equilibrium_mixture(vol * Fluid::rv(p_end) * a_end, vol * Fluid::rl(p_end) * (1.0 - a_end), mlo);
    ASSERT_NEAR(M, vol * (Fluid::rv(p_end) * a_end + Fluid::rl(p_end) * (1.0 - a_end)), 0.01 * M);
    const double G = (mlo - Fluid::xl(p_end)) * M;
    cell.ALP(1) = a_end;
    cell.ARV(1) = Fluid::rv(p_end) * a_end - G / vol;
    cell.ARL(1) = Fluid::rl(p_end) * (1.0 - a_end) + G / vol;
    cell.MLO = mlo;
    ASSERT_LT(std::fabs(G), 0.1 * vol * Fluid::rv(p_end) * a_end);  // the transfer is not held at a bound
    double p = p_end + 20.0, a = a_end;
    double first = 0.0, last = 0.0;
    for (int32_t it = 1; it <= 6; ++it) {
      evaluate(p, a);
      ASSERT_EQ(c.run(), 0);
      p += cell.DP;
      a += c.resp().X(1);
      if (it == 1) first = std::fabs(p - p_end);
      last = std::fabs(p - p_end);
    }
    if (k.converges) {
      EXPECT_LT(last, 1.0e-6);
      EXPECT_NEAR(a, a_end, 1.0e-12);
    } else {
      EXPECT_GT(last, first);  // the fault: every iteration moves the pressure further off
    }
  }
}

// A cell of liquid held at its single-phase split above its bubble point, drawn off through
// its right face with nothing coming in: the pressure must fall onto the bubble point and a
// little below it, where gas comes out to fill what the liquid left. Linearised on the held
// piece, the liquid gives up volume only as its compressibility lets it, and the first
// iteration sends the pressure thousands of times further below the bubble point than the
// solution lies (on a table, down to where its gas takes up several times the cell); coming
// back from there it ends just above the point and is sent down again, until the step runs
// out of iterations. With the point and the slope beyond it, the block solves on the piece
// where its solution lies. A cell whose mass still fills it above the bubble point keeps
// the held piece: its moves and its solution are the same with or without the point.
TEST(MainPass2, ASplitHeldAtItsLimitIsSolvedOnThePieceWhereItsSolutionLies) {
  constexpr double PB = 8.0e5, S = 2.0e-8;  // the bubble point [Pa], the split's slope below it [1/Pa]
  struct Fluid {
    static double rl(double p) { return 700.0 * (1.0 + (p - PB) / 1.0e9); }
    static double xl(double p) { return p >= PB ? XL_MAX : XL_MAX - S * (PB - p); }
  };
  struct Case {
    const char* what;
    double fill;  // the cell's old mass over what the liquid holds at the bubble point
    bool below;   // the solution lies below the bubble point
  };
  for (const Case& k : {Case{"mass filling the cell at the bubble point, drawn off", 1.0, true},
                        Case{"mass filling the cell above the bubble point after the draw", 1.0 + 1.0e-3, false}}) {
    SCOPED_TRACE(k.what);
    double first_move[2] = {}, solution[2] = {}, gam[2] = {};
    for (int32_t known = 0; known < 2; ++known) {
      SCOPED_TRACE(known != 0 ? "bubble point known" : "held piece only");
      OneComponent c;
      relax_whole(c);
      CPTCELL_T& cell = c.cell();
      cell.ALP(1) = 0.0;
      cell.ARV(1) = 0.0;
      cell.ARL(1) = k.fill * Fluid::rl(PB);
      cell.MLO = XL_MAX;  // the step started from liquid
      c.face(2).VL(1) = c.face(2).VL(2) = 0.01;
      auto evaluate = [&](double p, double a) {
        set_equilibrium_cell(cell, p, a, Fluid::rl(p), 700.0 / 1.0e9, Fluid::xl(p));
        const bool held = cell.XL >= XL_MAX;
        cell.DXLDP = held ? 0.0 : S;
        cell.XL_KINK_P = held && known != 0 ? PB : 0.0;
        cell.DXLDP_KINK = held && known != 0 ? S : 0.0;
      };
      double p = PB + 100.0, a = 0.0;
      for (int32_t it = 1; it <= 6; ++it) {
        evaluate(p, a);
        ASSERT_EQ(c.run(), 0);
        if (it == 1) first_move[known] = cell.DP;
        p += cell.DP;
        a += c.resp().X(1);
        if (!(p > 0.0)) break;  // sent below any pressure: the fault, judged below
      }
      solution[known] = p;
      gam[known] = cell.GAM;
      if (known == 0) continue;
      // The iteration has come to rest on the cell's solution.
      evaluate(p, a);
      ASSERT_EQ(c.run(), 0);
      EXPECT_LT(std::fabs(cell.DP), 1.0e-6 * PB);
      if (k.below) {
        EXPECT_LT(p, PB);
        EXPECT_GT(a, 0.0);
        EXPECT_GT(cell.GAM, 0.0);
      } else {
        EXPECT_GT(p, PB);
        EXPECT_EQ(cell.GAM, 0.0);
      }
    }
    test::expect_solved_on_its_piece(k.below, PB, PB + 100.0, first_move, solution, gam);
  }
}

// A cell of liquid held at its split just above its bubble point, drawn off through its
// right face, on which a BREAK stands at a fixed pressure (or a falling one): the face lets
// in from the BREAK what the draw takes, so the cell's pressure moves only as far as the
// BREAK's change and the face's response let it, not as far as the liquid's compressibility
// alone would send it with the face held. The piece of the transfer's line the block is
// solved on is the one where the change the elimination gives the cell lies: the held
// piece while that change stays above the point, the point's own slope once it falls below.
TEST(MainPass2, AnEndCellOnABreakJudgesItsPieceWithTheBreaksFaceResponding) {
  constexpr double PB = 8.0e5, S = 2.0e-8;
  struct Fluid {
    static double rl(double p) { return 700.0 * (1.0 + (p - PB) / 1.0e9); }
    static double xl(double p) { return p >= PB ? XL_MAX : XL_MAX - S * (PB - p); }
  };
  struct Case {
    const char* what;
    double start;      // the cell's pressure above the point [Pa]
    double break_dp;   // the BREAK's pressure change in the step [Pa]
    bool below;        // the elimination's change lands below the point
  };
  for (const Case& k : {Case{"BREAK held, the cell stays above the point", 2.0e3, 0.0, false},
                        Case{"BREAK falling past the point, the cell follows it", 2.0e3, -2.0e4, true}}) {
    SCOPED_TRACE(k.what);
    OneComponent c;
    relax_whole(c);
    c.rec.CURCOMP.KENDR() = 2;
    END_STATE brk = end_state_column(c.rec.GEN, 2);
    brk(bd_row::P_OLD) = PB + k.start;
    brk(bd_row::P_NEW) = PB + k.start + k.break_dp;
    CPTCELL_T& cell = c.cell();
    const double p = PB + k.start;
    cell.ALP(1) = 0.0;
    cell.ARV(1) = 0.0;
    cell.ARL(1) = Fluid::rl(p);
    cell.MLO = XL_MAX;
    c.face(2).VL(1) = c.face(2).VL(2) = 0.01;
    set_equilibrium_cell(cell, p, 0.0, Fluid::rl(p), 700.0 / 1.0e9, Fluid::xl(p));
    cell.DXLDP = 0.0;
    cell.XL_KINK_P = PB;
    cell.DXLDP_KINK = S;
    ASSERT_EQ(c.run(), 0);
    // The single cell's DP is the elimination's change, with the BREAK's face responding.
    const double landed = p + cell.DP;
    EXPECT_EQ(landed < PB, k.below) << "landed at " << landed;
    // The transfer the block carries is the one of the piece where that change lies.
    // The transfer the block carries is the one of the piece where that change lies: below
    // the point gas comes out as the pressure falls; above it the split is held.
    if (k.below)
      EXPECT_LT(c.resp().transfer.per_p, 0.0);
    else
      EXPECT_EQ(c.resp().transfer.per_p, 0.0);
  }
}

// A cell full of liquid beside a BREAK that holds gas, drawn off through its left face while
// its last outflow still leaves into the BREAK: the BREAK's record shows the cell's own
// liquid (what leaves into it), so the face's gas donor is the cell, which holds none. Its
// pressure falls, the face's gas turns inward, and the BREAK's gas flows in to fill what
// the liquid left: the block that takes the BREAK's gas as that face's donor finds a
// pressure fall several times smaller than one that sees no gas come in, with the cell's
// void rising. Where the BREAK holds liquid alone, no gas comes either way.
TEST(MainPass2, AFaceTurningInwardAtABreakTakesTheBreaksFluid) {
  struct Case {
    const char* what;
    double alp;  // the BREAK's own void fraction
  };
  double fall[2] = {};
  const Case cases[2] = {{"BREAK holding gas", 0.7}, {"BREAK of liquid alone", 0.0}};
  for (int32_t n = 0; n < 2; ++n) {
    const Case& k = cases[n];
    SCOPED_TRACE(k.what);
    OneComponent c;
    relax_whole(c);
    c.rec.HOST_OPTIONS.PHASE_CHANGE = 0;
    c.rec.CURCOMP.KENDR() = 2;
    CPTCELL_T& cell = c.cell();
    cell.ALP(1) = cell.ALP(2) = 0.0;
    cell.ARV(1) = cell.ARV(2) = 0.0;
    cell.AREV(1) = cell.AREV(2) = 0.0;
    cell.ARL(1) = cell.ARL(2) = cell.ROL(2);
    cell.AREL(1) = cell.AREL(2) = cell.ROL(2) * cell.UL(2);
    CPTFACE_T& left = c.face(1);
    left.VL(1) = left.VL(2) = -0.05;  // drawn off to the left: the cell is the donor
    left.VV(1) = left.VV(2) = 0.0;
    left.IUPL(2) = left.IUPV(2) = 1;
    CPTFACE_T& right = c.face(2);
    right.VL(1) = right.VL(2) = right.VV(1) = right.VV(2) = 0.01;  // still leaving into the BREAK
    END_STATE brk = end_state_column(c.rec.GEN, 2);
    // The record shows the cell's own state; what the BREAK lets in is its own fluid.
    brk(bd_row::ALP_OLD) = 0.0;
    brk(bd_row::ARV_OLD) = brk(bd_row::ARV_NEW) = brk(bd_row::AREV_NEW) = 0.0;
    brk(bd_row::ARL_NEW) = cell.ROL(2);
    brk(bd_row::P_OLD) = brk(bd_row::P_NEW) = cell.P(2);
    brk(bd_row::INFLOW_ALP) = k.alp;
    brk(bd_row::INFLOW_ARV) = k.alp * cell.ROV(2);
    brk(bd_row::INFLOW_ARL) = (1.0 - k.alp) * cell.ROL(2);
    brk(bd_row::INFLOW_AREV) = k.alp * cell.ROV(2) * cell.UV(2);
    brk(bd_row::INFLOW_AREL) = (1.0 - k.alp) * cell.ROL(2) * cell.UL(2);
    ASSERT_EQ(c.run(), 0);
    fall[n] = -cell.DP;
    ASSERT_GT(fall[n], 0.0);
    // The void's change with the BREAK's face responding to the cell's fall.
    const double dalp = c.resp().X(1) + c.resp().X(4) * fall[n];
    // The face's gas after the cell's change: inward.
    const double dpr = -cell.DP;
    EXPECT_LT(right.VV(2) - right.DVVDP * dpr, 0.0);
    if (k.alp > 0.0) {
      EXPECT_EQ(right.IUPV(2), 1) << "the BREAK is the face's gas donor";
      EXPECT_GT(dalp, 0.0) << "the BREAK's gas comes in";
    } else {
      EXPECT_NEAR(dalp, 0.0, 1.0e-12);
    }
  }
  EXPECT_LT(fall[0], 0.2 * fall[1]);
}

// A cell full of a lean fluid's liquid (a split of 0.05 liquid), drawn off through its right
// face with nothing coming in and a closed end behind it: the liquid gives up volume only as
// its compressibility lets it, so the pressure falls; the liquid is at its bubble point, and
// gas comes out to fill what the liquid left. Without that, the cell holds no
// mixture at its split, makes no gas, and its pressure is sent down by the liquid's
// compressibility alone, bars below its start (below any table in a drained line).
TEST(MainPass2, LiquidFullCellOfALeanFluidDrawnOffMakesGas) {
  constexpr double P0 = 8.0e5, S = 2.0e-8;  // the step's start, the split's slope [1/Pa]
  struct Fluid {
    static double rl(double p) { return 700.0 * (1.0 + (p - P0) / 1.0e9); }
    static double xl(double p) { return 0.05 + S * (p - P0); }
  };
  OneComponent c;
  relax_whole(c);
  CPTCELL_T& cell = c.cell();
  cell.P(1) = P0;
  cell.ALP(1) = 0.0;
  cell.ARV(1) = 0.0;
  cell.ARL(1) = Fluid::rl(P0);
  cell.MLO = Fluid::xl(P0);
  c.face(2).VL(1) = c.face(2).VL(2) = 0.01;
  double p = P0, a = 0.0;
  for (int32_t it = 1; it <= 8; ++it) {
    set_equilibrium_cell(cell, p, a, Fluid::rl(p), 700.0 / 1.0e9, Fluid::xl(p));
    cell.DXLDP = S;
    ASSERT_EQ(c.run(), 0);
    p += cell.DP;
    a += c.resp().X(1);
    ASSERT_GT(p, 0.0);
  }
  set_equilibrium_cell(cell, p, a, Fluid::rl(p), 700.0 / 1.0e9, Fluid::xl(p));
  cell.DXLDP = S;
  ASSERT_EQ(c.run(), 0);
  EXPECT_LT(std::fabs(cell.DP), 1.0e-6 * P0);  // at rest on its solution
  EXPECT_LT(p, P0);
  EXPECT_GT(p, 0.9 * P0);  // the gas made holds the fall to a fraction of the start
  EXPECT_GT(a, 0.0);
  EXPECT_GT(cell.GAM, 0.0);
}

// The same cell at the start of a step whose push comes from a neighbour (a riser's liquid
// hammered from its inlet), its own outflow a trace: the elimination takes from its block
// how its pressure moves with the pressure differences across its faces. At the step's
// start pressure that is the liquid's stiffness, as with no phase change at all: the boil
// belongs to a fall below the start, and its slope taken there for the rise that follows
// made the cell yield like a gas pocket, thousands of times softer, so that the hammered
// neighbour took the whole push. Once the iterate lies below the start, the boil softens the
// cell by the gas each pascal of fall makes.
TEST(MainPass2, ALiquidCellAtItsStepsStartYieldsToAPushAsItsLiquidDoes) {
  constexpr double P0 = 8.0e5, S = 2.0e-8;  // the step's start, the split's slope [1/Pa]
  struct Case {
    const char* what;
    int32_t phase_change;
    double below;  // the iterate below the start [Pa]
  };
  const Case cases[] = {{"no phase change", 0, 0.0},
                        {"at the start: the liquid alone", 2, 0.0},
                        {"below the start: boiling", 2, 1000.0}};
  double response[3] = {};
  for (int32_t n = 0; n < 3; ++n) {
    const Case& k = cases[n];
    SCOPED_TRACE(k.what);
    OneComponent c;
    relax_whole(c);
    c.rec.HOST_OPTIONS.PHASE_CHANGE = k.phase_change;
    CPTCELL_T& cell = c.cell();
    cell.P(1) = P0;
    cell.ALP(1) = 0.0;
    cell.ARV(1) = 0.0;
    cell.ARL(1) = 700.0;
    cell.MLO = 0.05;
    c.face(2).VL(1) = c.face(2).VL(2) = 0.001;
    const double p = P0 - k.below;
    set_equilibrium_cell(cell, p, 0.0, 700.0 * (1.0 + (p - P0) / 1.0e9), 700.0 / 1.0e9, 0.05 + S * (p - P0));
    cell.DXLDP = S;
    ASSERT_EQ(c.run(), 0);
    response[n] = c.resp().right;
    ASSERT_NE(response[n], 0.0);
    if (k.below > 0.0) {
      EXPECT_GT(cell.GAM, 0.0);
    }
  }
  EXPECT_NEAR(response[1], response[0], 1e-9 * std::fabs(response[0]));
  EXPECT_LT(std::fabs(response[2]), 0.01 * std::fabs(response[0]));
}

// A cell holding a trace of gas beside its liquid, whose split moves with the pressure
// (free, with its slope): the liquid may take up at most a tenth of the gas in a step, and
// the trace may grow by what the liquid gives up. Drawn off through its right face from a
// pressure where the liquid would take up more than that tenth, the transfer is held at
// its bound there; fed from a pressure where it flashes, it is free. Solved on the piece it
// was assembled on, the held block sees no phase change and sends the pressure down by the
// liquid's compressibility (bars), the free block sees the full slope beyond the bound; near
// a bubble point the two swing the iterate between them until the attempt runs out of
// iterations. Solved on the piece where its solution lies, the first move lands beside
// the cell's solution, the iteration comes to rest on it, and its transfer there lies
// within the bounds.
TEST(MainPass2, ATransferHeldAtItsBoundIsSolvedOnThePieceWhereItsSolutionLies) {
  constexpr double PM = 8.0e5, S = 2.0e-8, A0 = 1.0e-3;  // the split's reference, its slope, the trace
  struct Fluid {
    static double rl(double p) { return 700.0 * (1.0 + (p - PM) / 1.0e9); }
    static double xl(double p) { return 0.999 + S * (p - PM); }
  };
  struct Case {
    const char* what;
    double start;   // the first iterate's pressure
    double v;       // the liquid's velocity through the right face (out of the cell)
    bool at_bound;  // the solution holds the transfer at its bound
  };
  for (const Case& k : {Case{"drawn off from where the liquid takes up more than the bound", PM + 8000.0, 0.001, false},
                        Case{"fed from where the liquid flashes", PM - 2000.0, -0.01, true}}) {
    SCOPED_TRACE(k.what);
    OneComponent c;
    relax_whole(c);
    CPTCELL_T& cell = c.cell();
    const double rv0 = PM / (518.3 * 293.15);
    cell.ALP(1) = A0;
    cell.ARV(1) = rv0 * A0;
    cell.ARL(1) = Fluid::rl(PM) * (1.0 - A0);
    cell.MLO = Fluid::xl(PM);
    c.face(2).VL(1) = c.face(2).VL(2) = k.v;
    auto evaluate = [&](double p, double a) {
      set_equilibrium_cell(cell, p, a, Fluid::rl(p), 700.0 / 1.0e9, Fluid::xl(p));
      cell.DXLDP = S;
    };
    double p = k.start, a = A0;
    std::vector<double> moves;
    for (int32_t it = 1; it <= 8; ++it) {
      evaluate(p, a);
      ASSERT_EQ(c.run(), 0);
      moves.push_back(cell.DP);
      p += cell.DP;
      a += c.resp().X(1);
      ASSERT_GT(p, 0.0) << "iteration " << it;
    }
    // At rest on the solution, with its transfer on its piece.
    evaluate(p, a);
    ASSERT_EQ(c.run(), 0);
    EXPECT_LT(std::fabs(cell.DP), 1.0e-6 * PM);
    const double mv = cell.VOL * cell.ROV(2) * a;
    if (k.at_bound) {
      EXPECT_NEAR(cell.GAM, -0.1 * mv, 1e-9 * mv);
    } else {
      EXPECT_GT(cell.GAM, -0.1 * mv);
    }
    // The first move goes most of the way to the solution (on a held piece the bound does
    // not follow the trace's own compression), not past it on the wrong piece's slope.
    EXPECT_LT(std::fabs(k.start + moves[0] - p), 0.5 * std::fabs(k.start - p)) << "first move " << moves[0];
  }
}

// The relaxation moves between the phases what the change of the equilibrium split since
// the step began calls for: MLO holds the split the step started from. A call's first step
// takes that reference from its first outer iteration (the start of the step) and keeps it
// through the later ones, as every later step keeps the one the last accepted step left.
// When the first step reset it at every iteration instead, a window that starts with a
// pressure step (a blowdown, a column pulling apart) made no gas from it, and the split that
// step moved was never made up afterwards.
TEST(MainPass2, FirstStepOfACallRelaxesFromTheSplitItStartedAt) {
  constexpr double XL0 = 0.5, DROP = 1.0e-3;
  OneComponent c;
  relax_whole(c);
  c.rec.GLB.NSTEP = 0;
  CPTCELL_T& cell = c.cell();
  cell.MLO = 0.0;  // what the set-up leaves
  cell.XL = XL0;
  c.rec.GLB.OITNO = 1;
  ASSERT_EQ(c.run(1), 0);
  EXPECT_EQ(cell.MLO, XL0);
  EXPECT_EQ(cell.GAM, 0.0);  // nothing has moved the split yet
  // The second iteration finds the pressure fallen and the equilibrium liquid share with it.
  cell.XL = XL0 - DROP;
  c.rec.GLB.OITNO = 2;
  ASSERT_EQ(c.run(2), 0);
  EXPECT_EQ(cell.MLO, XL0);
  // The mass that takes part is what the phases hold at the reference split.
  const double mass = equilibrium_mixture(cell.VOL * cell.ROV(2) * cell.ALP(2),
                                          cell.VOL * cell.ROL(2) * (1.0 - cell.ALP(2)), XL0);
  ASSERT_GT(mass, 0.0);
  EXPECT_NEAR(cell.GAM, DROP * mass, 1.0e-9 * mass);  // liquid flashed to gas
}

// The relaxation's response to the pressure (through XL) belongs in the block in every step
// and outer iteration: MLO is fixed once the step has begun, so the transfer moves with XL.
TEST(MainPass2, RelaxationRespondsToThePressureInEveryStep) {
  struct Case {
    int32_t nstep, oitno;
  };
  for (const Case& k : {Case{0, 1}, Case{0, 2}, Case{3, 1}}) {
    SCOPED_TRACE(k.nstep);
    SCOPED_TRACE(k.oitno);
    double dp[2] = {};
    for (int32_t with = 0; with < 2; ++with) {
      OneComponent c;
      relax_whole(c);
      c.rec.GLB.NSTEP = k.nstep;
      c.rec.GLB.OITNO = k.oitno;
      CPTCELL_T& cell = c.cell();
      cell.ALP(1) = cell.ALP(2) = 0.3;
      cell.ARV(1) = 0.3 * cell.ROV(2);
      cell.ARL(1) = 0.7 * cell.ROL(2) + 1.0;  // a liquid surplus for the pressure to take up
      cell.PROP(7) = 1.0e-5;
      cell.PROP(6) = 1.0e-6;
      cell.MLO = cell.XL;
      cell.DXLDP = with == 1 ? 2.0e-8 : 0.0;
      ASSERT_EQ(c.run(k.oitno == 1 ? 1 : 2), 0);
      EXPECT_EQ(cell.GAM, 0.0);  // MLO = XL: nothing relaxes at the iterate
      dp[with] = cell.DP;
    }
    EXPECT_NE(dp[0], dp[1]);
  }
}

}  // namespace
}  // namespace vtd::solver

namespace vtd::solver {
namespace {

// The convective transfer's linearisation is the derivative of the transfer it linearises:
// each cell's equilibrium split follows its own pressure, a donor's pressure is the cell's
// plus the change across the face between them (donor less cell). Against central
// differences of the transfer, with the cell's pressure moved and every donor with it, and
// with one face's difference moved alone. With the cell's part only, a trace of gas fed by
// a donor whose split moves with the pressure left the outer iteration crawling (each
// iteration took back half the pressure error).
TEST(MainPass2, ConvectiveTransferIsLinearisedThroughEveryDonorsPressure) {
  // Splits of the cell and of three donors, each its own curve of the pressure.
  const auto split = [](int32_t who, double p) {
    const double s[4] = {3.0e-8, 5.0e-8, 1.0e-8, 8.0e-8};
    return 0.6 + s[who] * (p - 2.0e6) + 1.0e-15 * (p - 2.0e6) * (p - 2.0e6);
  };
  const auto slope = [](int32_t who, double p) {
    const double s[4] = {3.0e-8, 5.0e-8, 1.0e-8, 8.0e-8};
    return s[who] + 2.0e-15 * (p - 2.0e6);
  };
  struct Case {
    const char* what;
    double mass[3];   // of the streams (ahead, behind, side); <= 0 leaves the cell
    bool given[3];    // the donor is a boundary: its state is given
  };
  const Case cases[] = {
      {"inflow ahead, outflow behind", {0.4, -0.3, 0.0}, {false, false, false}},
      {"backflow from behind", {-0.2, 0.5, 0.0}, {false, false, false}},
      {"inflow through every face", {0.4, 0.1, 0.3}, {false, false, false}},
      {"a boundary donor ahead", {0.4, 0.2, 0.0}, {true, false, false}},
      {"nothing enters", {-0.4, -0.2, 0.0}, {false, false, false}},
  };
  const double p0 = 2.1e6, d0[3] = {3.0e4, -2.0e4, 1.0e4};  // cell pressure, face differences
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // The transfer at the cell's pressure p and face differences d, with the linearisation.
    const auto at = [&](double p, const double (&d)[3]) {
      TransferInflow in[3];
      for (int32_t s = 0; s < 3; ++s) {
        const double pd = k.given[s] ? p0 + d0[s] : p + d[s];
        in[s] = {k.mass[s], split(s + 1, pd), k.given[s] ? 0.0 : slope(s + 1, pd)};
      }
      return convective_transfer(split(0, p), in);
    };
    const ConvectiveTransfer t = at(p0, d0);
    const double h = 10.0;
    const double dp = (at(p0 + h, d0).g - at(p0 - h, d0).g) / (2.0 * h);
    EXPECT_NEAR(t.dg_dp(slope(0, p0)), dp, 1.0e-9 * (std::fabs(dp) + 1.0e-8));
    double inflow = 0.0;
    for (int32_t s = 0; s < 3; ++s) {
      double up[3] = {d0[0], d0[1], d0[2]}, dn[3] = {d0[0], d0[1], d0[2]};
      up[s] += h;
      dn[s] -= h;
      const double df = (at(p0, up).g - at(p0, dn).g) / (2.0 * h);
      EXPECT_NEAR(t.dg_df[s], df, 1.0e-9 * (std::fabs(df) + 1.0e-8)) << "face " << s + 1;
      if (k.given[s] || k.mass[s] <= 0.0) {
        EXPECT_EQ(t.dg_df[s], 0.0) << "face " << s + 1;
      }
      inflow += std::max(k.mass[s], 0.0);
    }
    EXPECT_DOUBLE_EQ(t.inflow, inflow);
  }
}


// A cell whose flow at its inner faces takes more than its volume in the step (a face
// Courant number above 1) keeps its predicted masses in hand while its donor neighbour
// feeds it, yet at theta 0 it would hand out more than it holds at its old density: the
// update then raises its weight to 1 - 1 / Courant to keep the donor-cell step monotone,
// and a receiver's pressure solved at theta 0 describes a mass the update does not leave
// there. The pass takes the weight at least that high; an end face (the last cell's here)
// keeps theta, as in the update. Same cells as above: DELT 0.5, FA 0.01, VOL 0.2, the
// Courant number v / 40.
TEST(MainPass2, NoPhaseLeavesThroughAnInnerFaceMoreThanTheCellHoldsAtItsOldDensity) {
  struct Case {
    double v;       // the velocity of both phases at every face, positive to the right
    double weight;  // expected of the cells that give through an inner face
  };
  for (const Case& k : {Case{20.0, 0.0}, Case{50.0, 0.2}, Case{-50.0, 0.2}, Case{80.0, 0.5}}) {
    SCOPED_TRACE("velocity " + std::to_string(k.v));
    const int32_t cells = 3;
    OneComponent c("PIPE ", cells);
    for (int32_t i = 1; i <= cells; ++i) {
      c.cell(i).ALP(2) = 0.5;
      c.cell(i).RHS = 0.0;
    }
    for (int32_t f = 1; f <= cells + 1; ++f) {
      c.face(f).VV(1) = c.face(f).VV(2) = k.v;
      c.face(f).VL(1) = c.face(f).VL(2) = k.v;
      c.face(f).IUPV(2) = c.face(f).IUPL(2) = k.v > 0.0 ? 0 : 1;
    }
    Fvec<double> dvb;
    Fvec<double> aou;
    ASSERT_EQ(dvb.allocate(1), 0);
    ASSERT_EQ(aou.allocate(1), 0);
    dvb.fill(0.0);
    aou.fill(0.0);
    OUTER_WORK w(c.rec, c.passes, c.flash);
    w.RESPONSES = c.responses;
    MAIN_PASS_2PH(w, c.left(), end_state_column(c.rec.GEN, 2), dvb, FmatView<double>(aou.data(), 0, 0), 0, cells, 0,
                  1);
    ASSERT_EQ(w.ITER_ABORT_FLAG, 0);
    const int32_t end_cell = k.v > 0.0 ? cells : 1;  // gives only through the line's end face
    for (int32_t i = 1; i <= cells; ++i) {
      if (i == end_cell) continue;
      EXPECT_NEAR(c.cell(i).RHS, k.weight, 1e-12) << "cell " << i;
      const double vol = c.cell(i).VOL, q = std::abs(k.v) * 0.5 * 0.01;
      EXPECT_LE((1.0 - c.cell(i).RHS) * q, vol * (1.0 + 1e-12)) << "cell " << i;
    }
  }
}

// A cell holding a trace of gas lets it out through face 2 (a vessel filling with liquid
// and its gas outlet). Where the old-density share of the outflow would take more gas than
// the cell holds (a face Courant number above 1), the outflow must leave at its new
// density (theta 1), or the cell's gas is overdrawn and later made good from its liquid.
// That holds whether the iterate still shows the gas or has already lost it; an outflow
// within what the cell holds, from a cell still holding gas, keeps its explicit share.
TEST(MainPass2, AnOutflowTakingMoreThanTheCellHoldsLeavesAtTheNewDensity) {
  struct Case {
    double iterate_void;  ///< the iterate's gas fraction
    double courant;       ///< outflow volume of the step over the cell's volume
    bool implicit;        ///< theta 1 expected
  };
  for (const Case& k : {Case{0.0, 2.6, true}, Case{5.0e-4, 2.6, true}, Case{5.0e-4, 0.5, false}}) {
    SCOPED_TRACE("iterate void " + std::to_string(k.iterate_void) + ", Courant " + std::to_string(k.courant));
    OneComponent c;
    CPTCELL_T& cell = c.cell();
    cell.VOL = 1.0;
    cell.ROV(1) = cell.ROV(2) = 20.0;
    cell.ALP(1) = 5.0e-4;
    cell.ALP(2) = k.iterate_void;
    cell.ARV(1) = cell.ALP(1) * cell.ROV(1);
    cell.ARL(1) = (1.0 - cell.ALP(1)) * cell.ROL(1);
    cell.AREV(1) = cell.ARV(1) * cell.UV(1);
    cell.AREL(1) = cell.ARL(1) * cell.UL(1);
    c.rec.GLB.DELT = 1.0;
    c.face(2).FA = 1.0;
    c.face(2).VV(1) = c.face(2).VV(2) = k.courant;
    ASSERT_EQ(c.run(), 0);
    if (k.implicit) {
      EXPECT_EQ(cell.RHS, 1.0);
    } else {
      EXPECT_LT(cell.RHS, 1.0);
    }
  }
}

// Gas draining out of a cell faster than one cell's worth in the step leaves at its new
// fraction (outflow weight 1), and the cell it drains into receives that much, no more:
// the pressure work of each cell must take the same volumes. Cell 1 loses its gas through
// face 2 to cell 2 while liquid from the left fills the room it leaves; cell 2 lets go of
// as much liquid through face 3 as the gas it receives takes. Each row is set at the state
// the step leaves at its own pressure and temperatures, so the block must leave the state
// where it is. Charged the work of the volume the gas held at the start of the step, the
// draining trace cooled by tens of kelvin a step and the one receiving it warmed as much
// (the gas's energy is counted from the state's, so only the work enters).
TEST(MainPass2, GasDrainingAtItsNewFractionDoesTheWorkOfTheVolumeItMoves) {
  struct Case {
    double a1, a2;   // the gas fractions of the draining and the receiving cell at the start
    double courant;  // the gas outflow volume of cell 1 over its volume
  };
  for (const Case& k : {Case{0.3, 0.3, 1.5}, Case{0.05, 0.001, 2.6}, Case{5.0e-4, 0.2, 9.0},
                        Case{5.0e-4, 1.0e-4, 2.6}}) {
    SCOPED_TRACE("start voids " + std::to_string(k.a1) + ", " + std::to_string(k.a2) + ", Courant " +
                 std::to_string(k.courant));
    OneComponent c("PIPE ", 2);
    c.rec.HOST_OPTIONS.IENERGY = 3;
    c.rec.GLB.DELT = c.rec.GLB.DELT_PREV = 1.0;
    const double rv = 2.3, rl = 850.0, ul = 1.2e5;
    const double a1_new = k.a1 / (1.0 + k.courant), received = k.courant * a1_new;
    const double news[2] = {a1_new, k.a2 + received}, olds[2] = {k.a1, k.a2};
    for (int32_t i = 1; i <= 2; ++i) {
      CPTCELL_T& cell = c.cell(i);
      cell.VOL = 1.0;
      cell.HIV(1) = cell.HIL(1) = 0.0;
      cell.TV(2) = cell.TL(2) = 300.0;
      cell.UV(1) = cell.UV(2) = 0.0;
      cell.ALP(1) = olds[i - 1];
      cell.ALP(2) = news[i - 1];
      cell.ARV(1) = olds[i - 1] * rv;
      cell.ARL(1) = (1.0 - olds[i - 1]) * rl;
      cell.AREV(1) = 0.0;
      cell.AREL(1) = cell.ARL(1) * ul;
    }
    for (int32_t f = 1; f <= 3; ++f) c.face(f).FA = 1.0;
    END_STATE L = c.left();  // liquid alone comes in from the left
    L(bd_row::ALP_OLD) = 0.0;
    L(bd_row::ARV_NEW) = L(bd_row::AREV_NEW) = 0.0;
    L(bd_row::ARL_NEW) = rl;
    L(bd_row::AREL_NEW) = rl * ul;
    const auto velocities = [&](int32_t f, double vg, double vl) {
      c.face(f).VV(1) = c.face(f).VV(2) = vg;
      c.face(f).VL(1) = c.face(f).VL(2) = vl;
    };
    velocities(1, 0.0, k.a1 - a1_new);
    velocities(2, k.courant, 0.0);
    velocities(3, 0.0, received / (1.0 - k.a2));
    ASSERT_EQ(c.run(), 0);
    ASSERT_EQ(c.cell(1).RHS, 1.0);
    for (int32_t i = 1; i <= 2; ++i) {
      SCOPED_TRACE(i == 1 ? "draining" : "receiving");
      EXPECT_NEAR(c.cell(i).DP, 0.0, 1.0e-6);
      EXPECT_NEAR(c.resp(i).X(1), 0.0, 1.0e-12);
      EXPECT_NEAR(c.resp(i).X(2), 0.0, 1.0e-6) << "gas temperature";
      EXPECT_NEAR(c.resp(i).X(3), 0.0, 1.0e-6) << "liquid temperature";
    }
  }
}

// A liquid cell holding a trace of gas keeps it in its transported gas mass while its state
// holds its gas fraction at nothing: the homogeneous form holds the fraction there, and in
// the normal form the final pass snaps a fraction below the smallest it keeps (a trace
// compressed to kilopascals) to nothing. The update lets the trace go with the face's gas
// velocity, at the donor's outflow weight, so a cavity beside it receives that gas, however
// little, and its pressure must rise to hold it: counted by the donor's fraction times its
// density, the cavity's rows saw no gas come in and the update left it holding more gas
// than its fraction at its pressure could take. The receiving cell's own solution must take
// the gas the update brings it, with the donor on either side (on the right, from the outer
// iteration after the one that formed the donor's rows; a snap, from the iteration after it).
TEST(MainPass2, ACavityReceivesTheGasTraceOfALiquidCellBesideIt) {
  const double trace = 1.0e-6, courant = 2.6;  // the donor's gas [kg/m3], its outflow over its volume
  for (const bool snapped : {false, true}) {
    for (const bool donor_left : {true, false}) {
      SCOPED_TRACE(snapped ? "snapped in the normal form" : "held by the homogeneous form");
      SCOPED_TRACE(donor_left ? "donor on the left" : "donor on the right");
      OneComponent c("PIPE ", 2);
      c.rec.GLB.DELT = c.rec.GLB.DELT_PREV = 1.0;
      const int32_t donor = donor_left ? 1 : 2, cavity = donor_left ? 2 : 1;
      for (int32_t i = 1; i <= 2; ++i) c.cell(i).VOL = 1.0;
      for (int32_t f = 1; f <= 3; ++f) {
        c.face(f).FA = 1.0;
        c.face(f).DVVDP = c.face(f).DVLDP = 0.0;  // each cell's solution is its own
      }
      CPTCELL_T& d = c.cell(donor);
      d.ALP(1) = d.ALP(2) = 0.0;
      d.ARV(1) = d.ARV(2) = trace;
      d.AREV(1) = d.AREV(2) = trace * d.UV(1);
      d.ARL(1) = d.ARL(2) = d.ROL(1);
      d.AREL(1) = d.AREL(2) = d.ARL(1) * d.UL(1);
      if (snapped) {
        // Liquid flowing through the donor towards the cavity takes it out of the
        // homogeneous form.
        for (const int32_t f : {1, 2, 3}) {
          c.face(f).VL(1) = c.face(f).VL(2) = donor_left ? 0.5 : -0.5;
          c.face(f).IUPL(1) = c.face(f).IUPL(2) = donor_left ? 0 : 1;
        }
      }
      CPTCELL_T& r = c.cell(cavity);
      r.ALP(1) = r.ALP(2) = 0.01;
      r.ARV(1) = r.ARV(2) = 0.01 * r.ROV(1);
      r.AREV(1) = r.AREV(2) = r.ARV(1) * r.UV(1);
      r.ARL(1) = r.ARL(2) = 0.99 * r.ROL(1);
      r.AREL(1) = r.AREL(2) = r.ARL(1) * r.UL(1);
      CPTFACE_T& between = c.face(2);
      between.VV(1) = between.VV(2) = donor_left ? courant : -courant;
      between.IUPV(1) = between.IUPV(2) = donor_left ? 0 : 1;
      ASSERT_EQ(c.run(), 0);
      if (snapped) {
        // The final pass of that iteration snapped the trace's fraction at the iterate
        // (what the update leaves the donor) to nothing.
        c.resp(donor).snapped.gas = trace / (1.0 + courant) / d.ROV(2);
      }
      if (snapped || !donor_left) {
        c.rec.GLB.OITNO = 2;
        ASSERT_EQ(c.run(), 0);
      }
      ASSERT_EQ(d.RHS, 1.0);
      // The normal form's rows tie the donor's fraction to its masses: they leave nothing.
      if (snapped) {
        ASSERT_EQ(c.resp(donor).held_beyond.gas, 0.0);
      }
      // The update leaves the donor trace / (1 + courant) and hands the cavity the rest.
      const double received = courant * trace / (1.0 + courant);
      const CellResponse& got = c.resp(cavity);
      const double taken = r.ROV(2) * got.X(1) + r.ALP(2) * (r.PROP(7) * r.DP + r.PROP(9) * got.X(2));
      EXPECT_NEAR(taken, received, 1.0e-3 * received);
    }
  }
}

}  // namespace
}  // namespace vtd::solver
