// The three-phase wall-friction routines over a component, the unpacking of an end state
// into a face side, and the three-phase segment rules: worked water and gas lines read
// from end-state columns, the water word, the separator's markers and option 0.
#include <gtest/gtest.h>

#include <cmath>

#include "end_state.h"
#include "gen.h"
#include "prep/wall_friction.h"

namespace vtd::prep {
namespace {

using closure::WallFace;
using closure::WallFamily;
using closure::WallSide;

// Every value of a cell or end state that the face model reads.
struct State {
  double alp, oil, rov, rol, rowat, visv, visl, viswat;
};
// Water alone: 1000 kg/m3, 1e-3 Pa s. Gas alone: 50 kg/m3, 1.2e-5 Pa s. A three-phase
// mixture: void 0.3, oil 0.3 (800 kg/m3, 5e-3 Pa s), water 0.4.
constexpr State kWater{0.0, 0.0, 50.0, 800.0, 1000.0, 1.2e-5, 5e-3, 1e-3};
constexpr State kGas{1.0, 0.0, 50.0, 800.0, 1000.0, 1.2e-5, 5e-3, 1e-3};
constexpr State kMix{0.3, 0.3, 50.0, 800.0, 1000.0, 1.2e-5, 5e-3, 1e-3};

double mixture_density(const State& s) {
  return s.alp * s.rov + s.oil * s.rol + (1.0 - s.alp - s.oil) * s.rowat;
}

void set_cell(CPTCELL_T& c, const State& s) {
  c.ALP(1) = s.alp;
  c.ROV(1) = s.rov;
  c.ROL(1) = s.rol;
  c.ROM = mixture_density(s);
  c.VISV = s.visv;
  c.VISL = s.visl;
  c.PHASE3->OILALP(1) = s.oil;
  c.PHASE3->ROWAT(1) = s.rowat;
  c.PHASE3->VISWAT = s.viswat;
}

// The end state of a neighbour whose end cell (1 m, 0.01 m3) holds state s at its new
// level; the old-level rows hold other values, which the face model must not read.
void set_end(const END_STATE& es, const State& s) {
  for (int32_t r = 1; r <= es.size(); ++r) es(r) = -7.0;
  es(bd_row::DX) = 1.0;
  es(bd_row::VOL) = 0.01;
  es(bd_row::ROM) = mixture_density(s);
  es(bd_row::ALP_NEW) = s.alp;
  es(bd_row::ROV_NEW) = s.rov;
  es(bd_row::ROL_NEW) = s.rol;
  es(bd_row::VISV) = s.visv;
  es(bd_row::VISL) = s.visl;
  es(bd_row::OIL_NEW) = s.oil;
  es(bd_row::ROWAT_NEW) = s.rowat;
  es(bd_row::VISWAT) = s.viswat;
  es(bd_row::ALP_OLD) = 0.5;
  es(bd_row::OIL_OLD) = 0.5;
  es(bd_row::ROWAT_OLD) = 1.0;
  es(35) = 0.0;
}

// A three-phase component of n cells (1 m, 0.01 m3, faces of D_h 0.1 and 0.01 m2) in
// state s, every face smooth with velocities vm, vl, vw; the water words FWWAT preset to
// 0.123 so that a routine that touches them shows.
CPTEL_T component3(int32_t n, const State& s, double vm, double vl, double vw) {
  CPTEL_T c;
  c.NCELL = c.NCELLA = n;
  EXPECT_EQ(c.CELLS.allocate(n), 0);
  EXPECT_EQ(c.FACES.allocate(n + 1), 0);
  EXPECT_EQ(c.NFF.allocate(n + 1), 0);
  for (CPTCELL_T& cell : c.CELLS) {
    EXPECT_EQ(cell.PHASE3.allocate(), 0);
    cell.DX = 1.0;
    cell.VOL = 0.01;
    set_cell(cell, s);
  }
  for (CPTFACE_T& face : c.FACES) {
    EXPECT_EQ(face.PHASE3.allocate(), 0);
    face.VM(1) = vm;
    face.VL(1) = vl;
    face.PHASE3->VW(1) = vw;
    face.HD = 0.1;
    face.FA = 0.01;
    face.PHASE3->FWWAT = 0.123;
  }
  for (int32_t& nff : c.NFF) nff = 1;
  return c;
}

GEN_T end_states(int32_t columns) {
  GEN_T gen;
  EXPECT_EQ(gen.BD.allocate(END_STATE_ROWS, columns), 0);
  return gen;
}

GLB_PHASE3_T options(int32_t visc_opt, double cut) {
  GLB_PHASE3_T o;
  o.OW_VISC_OPT = visc_opt;
  o.INVERSION_CUT = cut;
  return o;
}

TEST(EndSide, UnpacksTheNeighboursEndCell) {
  GEN_T gen = end_states(1);
  const END_STATE es = end_state_column(gen, 1);
  for (int32_t r = 1; r <= END_STATE_ROWS; ++r) es(r) = 1000.0 + r;
  const WallSide s = end_side(es);
  struct Row {
    double value;
    int32_t row;
    const char* name;
  };
  const Row rows[] = {
      {s.DX, 1, "length"},          {s.VOL, 2, "volume"},          {s.ROM, 3, "mixture density"},
      {s.ALP, 15, "void"},          {s.ROV, 16, "gas density"},    {s.ROL, 17, "oil density"},
      {s.VISV, 30, "gas viscosity"}, {s.VISL, 31, "oil viscosity"}, {s.OILALP, 90, "oil fraction"},
      {s.ROWAT, 91, "water density"}, {s.VISWAT, 96, "water viscosity"},
  };
  for (const Row& r : rows) EXPECT_EQ(r.value, 1000.0 + r.row) << r.name;
  EXPECT_TRUE(s.end);
  EXPECT_FALSE(cell_side(CPTCELL_T{}).end);
}

TEST(WallFriction3, WorkedWaterAndGasLines) {
  // Water alone (oil fraction 0, water 1 m/s) in a smooth line of D_h 0.1: the liquid is
  // the water, Re 1e5 and FWALL 0.0085486 (85.49 Pa/m) as in a two-field run, under
  // either viscosity option. FWWAT is not this routine's below a void of 0.9.
  for (int32_t visc_opt : {0, 1}) {
    CPTEL_T c = component3(2, kWater, 1.0, 0.0, 1.0);
    GEN_T gen = end_states(2);
    set_end(end_state_column(gen, 1), kWater);
    set_end(end_state_column(gen, 2), kWater);
    WALL_FRICTION3(c, end_side(end_state_column(gen, 1)), end_side(end_state_column(gen, 2)), 2,
                   options(visc_opt, 0.5));
    for (int32_t k = 1; k <= 3; ++k) {
      EXPECT_NEAR(c.FACES(k).FWALL, 0.0085486, 1e-7) << "face " << k << ", option " << visc_opt;
      EXPECT_NEAR(c.FACES(k).FWALL * 1000.0 * 1.0 / 0.1, 85.49, 0.005);
      EXPECT_EQ(c.FACES(k).FWANN, 0.0);
      EXPECT_EQ(c.FACES(k).PHASE3->FWWAT, 0.123);
    }
  }
  // Gas alone at 10 m/s in D_h 0.5: Re 2.0833e7, FWANN = FWALL = 0.0033128 (33.13 Pa/m),
  // and the water word cleared.
  CPTEL_T g = component3(2, kGas, 10.0, 0.0, 0.0);
  for (CPTFACE_T& face : g.FACES) face.HD = 0.5;
  GEN_T gen = end_states(2);
  set_end(end_state_column(gen, 1), kGas);
  set_end(end_state_column(gen, 2), kGas);
  WALL_FRICTION3(g, end_side(end_state_column(gen, 1)), end_side(end_state_column(gen, 2)), 2, options(0, 0.5));
  for (int32_t k = 1; k <= 3; ++k) {
    EXPECT_NEAR(g.FACES(k).FWALL, 0.0033128, 1e-7) << "face " << k;
    EXPECT_EQ(g.FACES(k).FWANN, g.FACES(k).FWALL);
    EXPECT_NEAR(g.FACES(k).FWANN * 50.0 * 100.0 / 0.5, 33.13, 0.005);
    EXPECT_EQ(g.FACES(k).PHASE3->FWWAT, 0.0);
  }
}

TEST(WallFriction3, FacesGatherWaterStateAndOptions) {
  // Cell 2 differs from cell 1 and from the ends, so each face shows which sides it saw.
  State wetter = kMix;
  wetter.oil = 0.1;
  CPTEL_T c = component3(2, kMix, 2.0, 1.0, 1.5);
  set_cell(c.CELLS(2), wetter);
  GEN_T gen = end_states(2);
  set_end(end_state_column(gen, 1), kMix);
  set_end(end_state_column(gen, 2), wetter);
  const WallSide left = end_side(end_state_column(gen, 1));
  const WallSide right = end_side(end_state_column(gen, 2));
  const GLB_PHASE3_T opts = options(0, 0.4);
  WALL_FRICTION3(c, left, right, 2, opts);

  const auto expected = [&](const WallSide& L, const WallSide& R, double vw, int32_t visc_opt, double cut) {
    WallFace f;
    f.NFF = 1;
    f.family = WallFamily::PIPE3;
    f.phase3 = true;
    f.VM = 2.0;
    f.VL = 1.0;
    f.VW = vw;
    f.HD = 0.1;
    f.FA = 0.01;
    f.OW_VISC_OPT = visc_opt;
    f.INVERSION_CUT = cut;
    f.L = L;
    f.R = R;
    return closure::wall_friction_face(f).FWALL;
  };
  const WallSide c1 = cell_side(c.CELLS(1));
  const WallSide c2 = cell_side(c.CELLS(2));
  EXPECT_EQ(c1.OILALP, 0.3);
  EXPECT_EQ(c2.OILALP, 0.1);
  EXPECT_EQ(c2.ROWAT, 1000.0);
  EXPECT_EQ(c2.VISWAT, 1e-3);
  EXPECT_EQ(c.FACES(1).FWALL, expected(left, c1, 1.5, 0, 0.4));
  EXPECT_EQ(c.FACES(2).FWALL, expected(c1, c2, 1.5, 0, 0.4));
  EXPECT_EQ(c.FACES(3).FWALL, expected(c2, right, 1.5, 0, 0.4));
  // The water velocity and both water options reach the face model.
  EXPECT_NE(c.FACES(2).FWALL, expected(c1, c2, 0.5, 0, 0.4)) << "water speed";
  EXPECT_NE(c.FACES(2).FWALL, expected(c1, c2, 1.5, 1, 0.4)) << "viscosity option";
  EXPECT_NE(c.FACES(2).FWALL, expected(c1, c2, 1.5, 0, 0.9)) << "inversion cut";
  // Three-phase PIPE faces know no specified loss: -95 with no wall friction (-100) on
  // equal areas with FA 0.75 A takes the standard loss -(1 - 0.75)^2 D_h / 2 m.
  c.NFF(2) = -100;
  c.FACES(2).FA = 0.0075;
  c.FACES(2).FRIC = 0.8;
  WALL_FRICTION3(c, left, right, 2, opts);
  EXPECT_NEAR(c.FACES(2).FWALL, -0.0625 * 0.05, 1e-15);
}

TEST(WallFriction3, EndViscositiesOfZeroAreTakenFromTheCell) {
  // An end state whose oil viscosity (row 31) or water viscosity (row 96) is 0 takes all
  // three viscosities of its side from the cell beside it; other zero viscosities are
  // floored at 1e-9 instead.
  struct Case {
    int32_t row;
    bool borrows;
  };
  const Case cases[] = {{bd_row::VISL, true}, {bd_row::VISWAT, true}, {bd_row::VISV, false}};
  CPTEL_T ref = component3(1, kMix, 2.0, 1.0, 1.5);
  GEN_T gen = end_states(2);
  set_end(end_state_column(gen, 1), kMix);
  set_end(end_state_column(gen, 2), kMix);
  const WallSide same = end_side(end_state_column(gen, 2));
  WALL_FRICTION3(ref, end_side(end_state_column(gen, 1)), same, 1, options(0, 0.5));
  for (const Case& k : cases) {
    set_end(end_state_column(gen, 1), kMix);
    const END_STATE left = end_state_column(gen, 1);
    left(k.row) = 0.0;
    left(bd_row::VISV) = k.borrows ? 3.0 : 0.0;  // a gas viscosity the borrowing side ignores
    CPTEL_T c = component3(1, kMix, 2.0, 1.0, 1.5);
    WALL_FRICTION3(c, end_side(left), same, 1, options(0, 0.5));
    if (k.borrows)
      EXPECT_EQ(c.FACES(1).FWALL, ref.FACES(1).FWALL) << "row " << k.row;
    else
      EXPECT_NE(c.FACES(1).FWALL, ref.FACES(1).FWALL) << "row " << k.row;
    EXPECT_TRUE(std::isfinite(c.FACES(1).FWALL)) << "row " << k.row;
    EXPECT_EQ(c.FACES(2).FWALL, ref.FACES(2).FWALL) << "the right end face is not affected";
  }
}

TEST(WallFriction3, TeeFacesAndSeparatorMarkers) {
  // A TEE: cell 1 the main line; faces 1, 2 to the main ends, face 3 to the side end,
  // whose large volume makes the side face's void essentially the side end's 0.99.
  CPTEL_T c = component3(2, kMix, 2.0, 1.0, 1.5);
  GEN_T gen = end_states(3);
  set_end(end_state_column(gen, 1), kMix);
  set_end(end_state_column(gen, 2), kMix);
  State gassy = kMix;
  gassy.alp = 0.99;
  gassy.oil = 0.004;
  set_end(end_state_column(gen, 3), gassy);
  end_state_column(gen, 3)(bd_row::VOL) = 1e6;
  const WallSide left = end_side(end_state_column(gen, 1));
  const WallSide right = end_side(end_state_column(gen, 2));
  const WallSide side = end_side(end_state_column(gen, 3));
  const GLB_PHASE3_T opts = options(0, 0.5);
  WALL_FRICTION3_TEE(c, left, right, side, opts);
  EXPECT_EQ(c.FACES(1).FWALL, c.FACES(2).FWALL);
  EXPECT_EQ(c.FACES(2).FWANN, 0.0);
  EXPECT_EQ(c.FACES(2).PHASE3->FWWAT, 0.123);
  EXPECT_GT(c.FACES(3).FWANN, 0.0) << "gas share from the side end's void";
  EXPECT_EQ(c.FACES(3).PHASE3->FWWAT, 0.0) << "cleared above a void of 0.9";
  // No form loss on a branch face; a >= 100 gives nothing.
  const double plain = c.FACES(1).FWALL;
  c.NFF(1) = -1;
  c.NFF(2) = -100;
  c.FACES(1).FA = 0.005;
  WALL_FRICTION3_TEE(c, left, right, side, opts);
  EXPECT_EQ(c.FACES(1).FWALL, plain);
  EXPECT_EQ(c.FACES(2).FWALL, 0.0);
  EXPECT_EQ(c.FACES(2).FWANN, 0.0);

  // A SEPAR: face 1 alone is evaluated; the gas outlet (face 2) is closed to oil and
  // water, the liquid outlet (face 3) to gas; the other words of faces 2 and 3 stay.
  CPTEL_T s = component3(2, kMix, 2.0, 1.0, 1.5);
  for (int32_t k : {2, 3}) {
    s.FACES(k).FWALL = 0.2 + k;
    s.FACES(k).FWANN = 0.4 + k;
  }
  WALL_FRICTION3_SEPAR(s, left, right, side, opts);
  EXPECT_EQ(s.FACES(1).FWALL, plain);
  EXPECT_EQ(s.FACES(1).FWANN, 0.0);
  EXPECT_EQ(s.FACES(2).FWALL, 1.1e20);
  EXPECT_EQ(s.FACES(2).PHASE3->FWWAT, 1.1e20);
  EXPECT_EQ(s.FACES(3).FWANN, 1.1e20);
  EXPECT_EQ(s.FACES(2).FWANN, 2.4);
  EXPECT_EQ(s.FACES(3).FWALL, 3.2);
  EXPECT_EQ(s.FACES(3).PHASE3->FWWAT, 0.123);
}

TEST(SegmentRules3, OptionZeroAndClosedEnds) {
  // Option 0 on faces 1 and 3 of a two-cell pipe, FRIC 0.004 (ignored in three phases):
  // the routine leaves 0 in FWALL and FWANN and the water word alone, even above a void of
  // 0.9; the rule then sets all three words to 0.01.
  State wet = kMix;
  wet.alp = 0.95;
  wet.oil = 0.02;
  CPTEL_T c = component3(2, wet, 2.0, 1.0, 1.5);
  c.NFF(1) = c.NFF(3) = 0;
  c.FACES(1).FRIC = c.FACES(3).FRIC = 0.004;
  GEN_T gen = end_states(2);
  set_end(end_state_column(gen, 1), wet);
  set_end(end_state_column(gen, 2), wet);
  const END_STATE left = end_state_column(gen, 1);
  const END_STATE right = end_state_column(gen, 2);
  WALL_FRICTION3(c, end_side(left), end_side(right), 2, options(0, 0.5));
  for (int32_t k : {1, 3}) {
    EXPECT_EQ(c.FACES(k).FWALL, 0.0);
    EXPECT_EQ(c.FACES(k).FWANN, 0.0);
    EXPECT_EQ(c.FACES(k).PHASE3->FWWAT, 0.123);
  }
  EXPECT_EQ(c.FACES(2).PHASE3->FWWAT, 0.0);
  const double middle_wall = c.FACES(2).FWALL, middle_ann = c.FACES(2).FWANN;
  constant_factor_faces3(c, 1, 2);
  for (int32_t k : {1, 3}) {
    EXPECT_EQ(c.FACES(k).FWALL, 0.01);
    EXPECT_EQ(c.FACES(k).FWANN, 0.01);
    EXPECT_EQ(c.FACES(k).PHASE3->FWWAT, 0.01);
  }
  EXPECT_EQ(c.FACES(2).FWALL, middle_wall) << "option 1 untouched";
  EXPECT_EQ(c.FACES(2).FWANN, middle_ann);
  EXPECT_EQ(c.FACES(2).PHASE3->FWWAT, 0.0);

  // A closed right end (row 35 exactly 1e25) marks the gas word of the last face.
  right(35) = 1e25;
  closed_end_markers(c, 1, 2, left, right);
  EXPECT_EQ(c.FACES(1).FWANN, 0.01);
  EXPECT_EQ(c.FACES(3).FWANN, 1e25);
  EXPECT_EQ(c.FACES(3).FWALL, 0.01);
  EXPECT_EQ(c.FACES(3).PHASE3->FWWAT, 0.01);
}

}  // namespace
}  // namespace vtd::prep
