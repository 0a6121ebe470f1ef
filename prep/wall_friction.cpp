// The two-field wall-friction routines (see wall_friction.h).
#include "prep/wall_friction.h"

namespace vtd::prep {

using closure::WallFace;
using closure::WallFamily;
using closure::WallSide;

namespace {
// The face model's input for face k of the component between sides L and R.
WallFace face_input(const CPTEL_T& comp, int32_t k, const WallSide& L, const WallSide& R,
                    WallFamily family) noexcept {
  const CPTFACE_T& face = comp.FACES(k);
  WallFace f;
  f.NFF = comp.NFF(k);
  f.family = family;
  f.VM = face.VM(1);
  f.VL = face.VL(1);
  f.HD = face.HD;
  f.FA = face.FA;
  f.FRIC = face.FRIC;
  f.L = L;
  f.R = R;
  return f;
}

void store(CPTFACE_T& face, const closure::WallFriction& r) noexcept {
  face.FWALL = r.FWALL;
  face.FWANN = r.FWANN;
}
}  // namespace

WallSide cell_side(const CPTCELL_T& c) noexcept {
  WallSide s;
  s.DX = c.DX;
  s.VOL = c.VOL;
  s.ROM = c.ROM;
  s.ALP = c.ALP(1);
  s.ROV = c.ROV(1);
  s.ROL = c.ROL(1);
  s.VISV = c.VISV;
  s.VISL = c.VISL;
  return s;
}

void WALL_FRICTION2(CPTEL_T& comp, const WallSide& left, const WallSide& right, int32_t nseg) noexcept {
  for (int32_t k = 1; k <= nseg + 1; ++k) {
    const WallSide L = k == 1 ? left : cell_side(comp.CELLS(k - 1));
    const WallSide R = k == nseg + 1 ? right : cell_side(comp.CELLS(k));
    WallFace f = face_input(comp, k, L, R, WallFamily::PIPE2);
    f.FRIC_NEIGHBOUR = comp.FACES(k == 1 ? 2 : k - 1).FRIC;
    store(comp.FACES(k), closure::wall_friction_face(f));
  }
}

void BRANCH_FRICTION2(CPTEL_T& comp, const WallSide& left, const WallSide& right, const WallSide& side,
                      bool separ) noexcept {
  const WallSide c1 = cell_side(comp.CELLS(1));
  store(comp.FACES(1), closure::wall_friction_face(face_input(comp, 1, left, c1, WallFamily::BRANCH)));
  store(comp.FACES(2), closure::wall_friction_face(face_input(comp, 2, c1, right, WallFamily::BRANCH)));
  store(comp.FACES(3), closure::wall_friction_face(face_input(comp, 3, c1, side, WallFamily::BRANCH)));
  if (separ) {
    comp.FACES(2).FWALL = closure::BLOCK_MARK;  // the gas outlet passes no liquid
    comp.FACES(3).FWANN = closure::BLOCK_MARK;  // the liquid outlet passes no gas
  }
}

void constant_factor_faces2(CPTEL_T& comp, int32_t first, int32_t last, double alpha_left_end,
                            double alpha_right_end) noexcept {
  for (int32_t k = first; k <= last + 1; ++k) {
    if (comp.NFF(k) != 0) continue;
    const double aL = k == first ? alpha_left_end : comp.CELLS(k - 1).ALP(1);
    const double aR = k == last + 1 ? alpha_right_end : comp.CELLS(k).ALP(1);
    CPTFACE_T& face = comp.FACES(k);
    const closure::ConstantFactor c =
        closure::constant_factor_friction(face.FWALL, face.FWANN, 0.0, face.FRIC, 0.5 * (aL + aR), false);
    face.FWALL = c.FWALL;
    face.FWANN = c.FWANN;
  }
}

void closed_end_markers(CPTEL_T& comp, int32_t first, int32_t last, double row35_left, double row35_right) noexcept {
  comp.FACES(first).FWANN = closure::closed_end_fwann(comp.FACES(first).FWANN, row35_left);
  comp.FACES(last + 1).FWANN = closure::closed_end_fwann(comp.FACES(last + 1).FWANN, row35_right);
}

}  // namespace vtd::prep
