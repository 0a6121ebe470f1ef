// The two-field wall-friction routines over a component: which sides each face sees,
// the neighbouring roughness of the loss codes, the separator's markers and the segment
// rules.
#include "prep/wall_friction.h"

#include <gtest/gtest.h>

namespace vtd::prep {
namespace {

using closure::WallSide;

// A horizontal pipe of n equal cells (1 m, 0.01 m2) at void 0.5 with gas 50 kg/m3 and
// liquid 800 kg/m3, flowing at 2 m/s (liquid 1 m/s), smooth faces of D_h 0.1.
CPTEL_T pipe(int32_t n) {
  CPTEL_T c;
  c.NCELL = c.NCELLA = n;
  EXPECT_EQ(c.CELLS.allocate(n), 0);
  EXPECT_EQ(c.FACES.allocate(n + 1), 0);
  EXPECT_EQ(c.NFF.allocate(n + 1), 0);
  for (CPTCELL_T& cell : c.CELLS) {
    cell.DX = 1.0;
    cell.VOL = 0.01;
    cell.ALP(1) = 0.5;
    cell.ROV(1) = 50.0;
    cell.ROL(1) = 800.0;
    cell.ROM = 425.0;
    cell.VISV = 1.2e-5;
    cell.VISL = 1e-3;
  }
  for (CPTFACE_T& face : c.FACES) {
    face.VM(1) = 2.0;
    face.VL(1) = 1.0;
    face.HD = 0.1;
    face.FA = 0.01;
  }
  for (int32_t& nff : c.NFF) nff = 1;
  return c;
}

WallSide end_like_cell(const CPTEL_T& c) {
  WallSide s = cell_side(c.CELLS(1));
  s.end = true;
  return s;
}

TEST(WallFriction2, FacesSeeTheirCellsAndEndStates) {
  CPTEL_T c = pipe(3);
  c.CELLS(3).ALP(1) = 0.2;
  c.CELLS(3).ROM = 0.2 * 50.0 + 0.8 * 800.0;
  WallSide left = end_like_cell(c);
  left.VISL = 0.0;  // an end without properties: face 1 uses cell 1's viscosities
  WallSide right = cell_side(c.CELLS(3));
  right.end = true;
  WALL_FRICTION2(c, left, right, 3);
  EXPECT_EQ(c.FACES(1).FWALL, c.FACES(2).FWALL) << "uniform: the end like the cell";
  EXPECT_NE(c.FACES(3).FWALL, c.FACES(2).FWALL) << "face 3 sees the wetter cell 3";
  EXPECT_EQ(c.FACES(4).FWALL,
            closure::wall_friction_face([&] {
              closure::WallFace f;
              f.NFF = 1;
              f.VM = 2.0;
              f.VL = 1.0;
              f.HD = 0.1;
              f.FA = 0.01;
              f.L = f.R = cell_side(c.CELLS(3));
              return f;
            }()).FWALL)
      << "face 4 between cell 3 and an end state equal to it";
}

TEST(WallFriction2, LossCodesTakeTheNeighbouringRoughness) {
  CPTEL_T c = pipe(3);
  c.FACES(2).FRIC = 1e-3;   // roughness of face 2
  c.FACES(1).FRIC = 0.5;    // loss coefficients of faces 1 and 3
  c.FACES(3).FRIC = 0.5;
  c.NFF(1) = -92;           // face 1 takes face 2's roughness
  c.NFF(3) = -92;           // face 3 takes face 2's too (face i - 1)
  c.NFF(2) = 2;
  const WallSide end = end_like_cell(c);
  WALL_FRICTION2(c, end, end, 3);
  // Equal areas and FA equal to them: the specified loss adds FRIC D_h/(DX_L + DX_R) = 0.025.
  EXPECT_NEAR(c.FACES(1).FWALL, c.FACES(2).FWALL + 0.025, 1e-15);
  EXPECT_NEAR(c.FACES(3).FWALL, c.FACES(2).FWALL + 0.025, 1e-15);
  c.NFF(3) = -91;  // smooth, like face 4
  WALL_FRICTION2(c, end, end, 3);
  EXPECT_NEAR(c.FACES(3).FWALL, c.FACES(4).FWALL + 0.025, 1e-15);
}

TEST(BranchFriction2, SideFaceAndSeparatorMarkers) {
  // A TEE: cell 1 on the main line, face 3 its side face.
  CPTEL_T c = pipe(2);
  const WallSide main_end = end_like_cell(c);
  WallSide side = main_end;
  side.ALP = 0.99;
  side.VOL = 1e6;  // the side face's void is essentially the side end state's
  BRANCH_FRICTION2(c, main_end, main_end, side, false);
  EXPECT_EQ(c.FACES(1).FWALL, c.FACES(2).FWALL);
  EXPECT_EQ(c.FACES(2).FWANN, 0.0);
  EXPECT_GT(c.FACES(3).FWANN, 0.0) << "gas share from the side end's void";
  // No form loss; -100 gives nothing.
  c.NFF(1) = -1;
  c.NFF(2) = -100;
  const double plain = c.FACES(1).FWALL;
  BRANCH_FRICTION2(c, main_end, main_end, side, false);
  EXPECT_EQ(c.FACES(1).FWALL, plain);
  EXPECT_EQ(c.FACES(2).FWALL, 0.0);
  EXPECT_EQ(c.FACES(2).FWANN, 0.0);
  // A SEPAR: gas outlet (face 2) closed to the liquid, liquid outlet (face 3) to the gas.
  BRANCH_FRICTION2(c, main_end, main_end, side, true);
  EXPECT_EQ(c.FACES(2).FWALL, 1.1e20);
  EXPECT_EQ(c.FACES(3).FWANN, 1.1e20);
  EXPECT_EQ(c.FACES(2).FWANN, 0.0);
  EXPECT_LT(c.FACES(3).FWALL, 1.0);
}

TEST(SegmentRules2, ConstantFactorFacesAndClosedEnds) {
  CPTEL_T c = pipe(2);
  c.NFF(1) = 0;
  c.NFF(3) = 0;
  c.FACES(1).FRIC = c.FACES(3).FRIC = 0.004;
  c.CELLS(2).ALP(1) = 0.92;
  const WallSide end = end_like_cell(c);
  WALL_FRICTION2(c, end, end, 2);
  const double middle = c.FACES(2).FWALL;
  // The rule reads the end states' old void (row 7), not the new one (row 15).
  GEN_T gen;
  ASSERT_EQ(gen.BD.allocate(END_STATE_ROWS, 2), 0);
  const END_STATE left = end_state_column(gen, 1);
  const END_STATE right = end_state_column(gen, 2);
  left(bd_row::ALP_OLD) = 0.5;
  left(bd_row::ALP_NEW) = 1.0;
  right(bd_row::ALP_OLD) = 1.0;
  right(bd_row::ALP_NEW) = 0.0;
  constant_factor_faces2(c, 1, 2, left, right);
  EXPECT_EQ(c.FACES(1).FWALL, 0.004);
  EXPECT_EQ(c.FACES(1).FWANN, 0.0) << "face void 0.5";
  EXPECT_EQ(c.FACES(2).FWALL, middle) << "option 1 untouched";
  // Face 3: void 0.5 (0.92 + 1.0) = 0.96: FWANN = (21 - 19.2) 0.004 (0.6)^2.
  EXPECT_EQ(c.FACES(3).FWALL, 0.004);
  EXPECT_NEAR(c.FACES(3).FWANN, 1.8 * 0.004 * 0.36, 1e-15);

  // Closed ends: row 35 of the end state holding exactly 1e25.
  right(35) = 1e25;
  closed_end_markers(c, 1, 2, left, right);
  EXPECT_EQ(c.FACES(1).FWANN, 0.0);
  EXPECT_EQ(c.FACES(3).FWANN, 1e25);
  left(35) = 1e25;
  right(35) = 0.0;
  closed_end_markers(c, 1, 2, left, right);
  EXPECT_EQ(c.FACES(1).FWANN, 1e25);
  EXPECT_EQ(c.FACES(3).FWANN, 1e25) << "an open end leaves the word as it was";
  EXPECT_EQ(c.FACES(2).FWANN, 0.0) << "inner faces never take the marker";
}

}  // namespace
}  // namespace vtd::prep
