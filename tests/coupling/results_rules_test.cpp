// The rules the results writers share: the flow-regime decision, the donor cell of a
// face, the flow derivatives and the insulation temperatures.
#include <gtest/gtest.h>

#include <initializer_list>

#include "base/flow_regime.h"
#include "coupling/results_detail.h"
#include "writer_fixture.h"

namespace vtd::coupling {
namespace {

// Builds a regime-flag word array with every listed flag set to 1; flags not listed stay as the
// array was constructed.
Farr<int32_t, REGIME_FLAGS> flags(std::initializer_list<int> set) {
  Farr<int32_t, REGIME_FLAGS> f;
  for (int k : set) f(k) = 1;
  return f;
}

// Each case sets one flag combination and names in its text the rule that must win, so the table
// pins the priority order. For example, {6, 3, 4, 5} keeps the regime because the F3 F5 rule is
// tested before F3 F4, while {6, 3, 4} falls through to 26.
TEST(FlowRegime, EveryRowInItsOrder) {
  struct Case {
    std::initializer_list<int> set;
    int32_t code;
    const char* why;
  };
  const Case cases[] = {
      {{6, 2}, REGIME_KEEP, "F6: F2 keeps before anything else"},
      {{6, 2, 3, 4}, REGIME_KEEP, "F6: F2 wins over F3 F4"},
      {{6, 3, 5}, REGIME_KEEP, "F6: F3 F5 keep"},
      {{6, 3, 4, 5}, REGIME_KEEP, "F6: F3 F5 before F3 F4"},
      {{6, 3, 4}, 26, "F6: F3 F4"},
      {{6, 3}, 24, "F6: F3"},
      {{6, 4, 5}, REGIME_KEEP, "F6: F4 F5 keep"},
      {{6, 4}, 23, "F6: F4"},
      {{6, 5}, 22, "F6: F5"},
      {{6, 1}, 21, "F6: F1"},
      {{6, 5, 1}, 22, "F6: F5 before F1"},
      {{6}, 20, "F6 alone"},
      {{6, 7, 9}, 20, "F6 set: F7 and F9 play no part"},
      {{7}, 10, "F7"},
      {{7, 5, 9}, 10, "F7 before F5 and F9"},
      {{5}, REGIME_KEEP, "F5 keeps"},
      {{5, 9}, REGIME_KEEP, "F5 before F9"},
      {{9}, 31, "F9"},
      {{9, 3}, 31, "F9 before F3"},
      {{10, 11}, 32, "F10 before F11"},
      {{11, 12}, 33, "F11"},
      {{12, 13}, 34, "F12"},
      {{13, 2}, 35, "F13 before F2"},
      {{3, 4, 2, 14}, 27, "F3 F4 F2 F14"},
      {{3, 4, 2}, 19, "F3 F4 F2"},
      {{3, 4, 14}, 16, "F3 F4 (F14 without F2)"},
      {{3, 2, 14}, 28, "F3 F2 F14"},
      {{3, 2}, 17, "F3 F2"},
      {{3, 14, 1}, 14, "F3"},
      {{2, 4, 14}, 29, "F2 F4 F14"},
      {{2, 4}, 18, "F2 F4"},
      {{2, 14}, 30, "F2 F14"},
      {{2, 1}, 15, "F2 before F1"},
      {{4, 1}, 13, "F4 before F1"},
      {{1, 14, 8}, 11, "F1"},
      {{}, 10, "nothing set"},
      {{8, 14}, 10, "F8 and F14 alone decide nothing"},
  };
  // Each case builds its flags afresh, so no flag carries over from the case before; the case's
  // text is printed when the code differs.
  for (const Case& c : cases) EXPECT_EQ(FLOW_REGIME_CODE(flags(c.set)), c.code) << c.why;
}

// The decision treats a flag as set when its word is non-zero, not when it equals 1. Flag 9
// holding -1 still yields 31.
TEST(FlowRegime, AnyNonZeroWordCountsAsSet) {
  Farr<int32_t, REGIME_FLAGS> f;
  f(9) = -1;  // a LOGICAL true from another compiler
  EXPECT_EQ(FLOW_REGIME_CODE(f), 31);
}

/// Two cells and a face between them, with the macroscopic densities and velocities of a case.
struct DonorCase {
  // Face velocities of the gas, liquid and water phases.
  double vv, vl, vw;
  // Macroscopic densities of the left cell, one per phase.
  double arv_l, arl_l, arw_l;
  double arv_r, arl_r, arw_r;
  bool water;
  // Expected mixture flux at the face.
  double G;
  // True when the left cell is the expected donor.
  bool left;
  const char* why;
};

// Each phase's term multiplies its face velocity by the macroscopic density of the cell it flows
// from. The third case traces as VV +1 taking ARV(L) 2 and VL -1 taking ARL(R) 5, so G = 2 - 5 =
// -3. A negative G picks R as the donor, and G = 0 picks L.
TEST(FaceDonorRule, MixtureFluxDecides) {
  const DonorCase cases[] = {
      {0, 0, 0, 1, 1, 1, 1, 1, 1, false, 0.0, true, "all velocities 0: G 0, L"},
      {0, 0, 0, 1, 1, 1, 1, 1, 1, true, 0.0, true, "all velocities 0 with water: L"},
      {1, -1, 0, 2, 9, 0, 7, 5, 0, false, -3.0, false, "VVN +1 ARVN(L) 2, VLN -1 ARLN(R) 5: G -3, R"},
      {1, -1, 0, 6, 9, 0, 7, 5, 0, false, 1.0, true, "ARVN(L) 6: G 1, L"},
      {-1, 0, 0, 5, 5, 0, 2, 5, 0, false, -2.0, false, "negative gas velocity takes R's density"},
      {0, 0, -2, 1, 1, 4, 1, 1, 3, true, -6.0, false, "water only, towards L: R's water density"},
      {1, 0, -2, 7, 1, 4, 1, 1, 3, true, 1.0, true, "water term adds to the gas term"},
      {1, 0, -2, 7, 1, 4, 1, 1, 3, false, 7.0, true, "without water the water term is left out"},
  };
  for (const DonorCase& c : cases) {
    CPTEL_T comp;
    ASSERT_EQ(CPT_CELL_ALLOC(2, comp, 3), 0);
    CPTCELL_T& L = comp.CELLS(1);
    CPTCELL_T& R = comp.CELLS(2);
    CPTFACE_T& F = comp.FACES(2);
    // Face 2 lies between cells 1 and 2, so those are the L and R passed to FACE_DONOR.
    F.VV(2) = c.vv, F.VL(2) = c.vl, F.PHASE3->VW(2) = c.vw;
    L.ARV(2) = c.arv_l, L.ARL(2) = c.arl_l, L.PHASE3->ARW(2) = c.arw_l;
    R.ARV(2) = c.arv_r, R.ARL(2) = c.arl_r, R.PHASE3->ARW(2) = c.arw_r;
    const FaceDonor d = FACE_DONOR(F, L, R, c.water);
    EXPECT_DOUBLE_EQ(d.G, c.G) << c.why;
    EXPECT_EQ(d.cell, c.left ? &L : &R) << c.why;
  }
}

// Each derivative is (upstream cell density times the face's dV/dP, plus the face velocity times a
// PROP entry of that cell), all times FA. Face 2's upstream cell is cell 1.
TEST(FlowDerivatives, FromTheFaceAndItsUpstreamCell) {
  CPTEL_T comp;
  ASSERT_EQ(CPT_CELL_ALLOC(2, comp, 3), 0);
  CPTCELL_T& c = comp.CELLS(1);  // upstream cell of face 2
  CPTFACE_T& f = comp.FACES(2);
  c.ROV(2) = 40.0, c.ROL(2) = 700.0, c.PHASE3->ROWAT(2) = 1000.0;
  c.PROP(7) = 4e-5, c.PROP(6) = 6e-7, c.PROP(21) = 5e-7;
  f.DVVDP = 2e-3, f.DVLDP = 1e-4, f.PHASE3->DVWDP = 3e-5;
  f.VV(2) = 5.0, f.VL(2) = 2.0, f.PHASE3->VW(2) = -1.0;
  f.FA = 0.5;
  // Any read of the downstream cell would show up as a huge result.
  comp.CELLS(2).ROV(2) = 1e9;  // the downstream cell plays no part
  // (40 * 2e-3 + 5 * 4e-5) * 0.5 = 0.0401; (700 * 1e-4 + 2 * 6e-7) * 0.5 = 0.0350006;
  // (1000 * 3e-5 - 1 * 5e-7) * 0.5 = 0.01499975 (hand)
  EXPECT_NEAR(DFDP_GAS(comp, 2), 0.0401, 1e-15);
  EXPECT_NEAR(DFDP_LIQ(comp, 2), 0.0350006, 1e-15);
  EXPECT_NEAR(DFDP_WAT(comp, 2), 0.01499975, 1e-15);
  EXPECT_EQ(DFDP_GAS(comp, 2, 99), DFDP_GAS(comp, 2));  // the phase argument is not used
  // Outside 2..NCELL + 1 there is no upstream cell: nothing is read.
  EXPECT_EQ(DFDP_GAS(comp, 1), 0.0);
  EXPECT_EQ(DFDP_LIQ(comp, 4), 0.0);
}

// With n wall nodes, the writer sets the inner temperature of layers 1 to n-1 from T(1..n-1) and
// the outer temperature of layer n-1 from T(n). With n = 3 that gives inner temperatures 301 and
// 302 and outer 303 on layer 2.
TEST(InsulationTemperatures, InnerOfEachLayerAndOuterOfTheLast) {
  using test::WriterFixture;
  WriterFixture fx(test::network_text(
      2,
      nlohmann::json::parse(R"([{"name": "P1", "type": "Pipe", "cells": 1, "length": 10, "diameter": 0.3,
         "insulation": [{"thickness": 0.01, "density": 7800, "conductivity": 45, "heat_capacity": 480},
                        {"thickness": 0.05, "density": 900, "conductivity": 0.2, "heat_capacity": 1800}]}])"),
      nlohmann::json::array(),
      nlohmann::json::parse(R"([{"at": "P1.left", "kind": "inlet", "schedule": [{"mass_flow": 1}]},
                               {"at": "P1.right", "kind": "outlet", "schedule": [{"pressure": 4e6}]}])")));
  test::HostCallLog log;
  results::WriterContext cx{fx.rec->GEN, fx.glb(), fx.cpt()};
  results::WriteStatus st;
  results::Out out(cx, st);
  host::ChainElement* e = fx.main("P1", 2);
  // Writers receive an element as its address cast to an integer.
  const intptr_t element = reinterpret_cast<intptr_t>(e);
  results::WallTemps T;
  // Each node gets a distinct value (301, 302, ...), so every call shows which node it read.
  for (int32_t j = 1; j <= WALL_NODES; ++j) T(j) = 300.0 + j;

  out.insulation_temps(element, T, 1);  // a bare wall: one node, no layer
  EXPECT_TRUE(log.calls().empty());

  out.insulation_temps(element, T, 3);
  ASSERT_EQ(log.calls().size(), 3u);
  const struct {
    const char* proc;
    int32_t layer;
    double value;
  } expected[] = {{"INSSETINTERNALTEMPERATURE", 1, 301.0},
                  {"INSSETINTERNALTEMPERATURE", 2, 302.0},
                  {"INSSETEXTERNALTEMPERATURE", 2, 303.0}};
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(log.calls()[k].procedure, expected[k].proc);
    EXPECT_EQ(log.calls()[k].target, e->insulation);
    EXPECT_EQ(log.calls()[k].index, expected[k].layer);
    EXPECT_EQ(log.calls()[k].value, expected[k].value);
  }
  EXPECT_EQ(e->insulation->layers()[1].t_external, 303.0);
  // The status stays 0 because every set call succeeded.
  EXPECT_EQ(st.result(), 0);
}

}  // namespace
}  // namespace vtd::coupling
