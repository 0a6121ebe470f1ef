// The wall-friction routines (see wall_friction.h).
#include "prep/wall_friction.h"

#include <cassert>

namespace vtd::prep {

using closure::WallFace;
using closure::WallFamily;
using closure::WallSide;

namespace {
// The face model's input for face k of the component between sides L and R. A
// three-phase face reads the water velocity and the water options as well.
WallFace face_input(const CPTEL_T& comp, int32_t k, const WallSide& L, const WallSide& R, WallFamily family,
                    const GLB_PHASE3_T* opts = nullptr) noexcept {
  const CPTFACE_T& face = comp.FACES(k);
  const bool phase3 = opts != nullptr;
  // Every word written once, in the order the record declares them.
  return {.NFF = comp.NFF(k),
          .family = family,
          .phase3 = phase3,
          .VM = face.VM(1),
          .VL = face.VL(1),
          .VW = phase3 && face.PHASE3.allocated() ? face.PHASE3->VW(1) : 0.0,
          .HD = face.HD,
          .FA = face.FA,
          .FRIC = face.FRIC,
          .OW_VISC_OPT = phase3 ? opts->OW_VISC_OPT : 0,
          .INVERSION_CUT = phase3 ? opts->INVERSION_CUT : 0.0,
          .L = L,
          .R = R};
}

void store(CPTFACE_T& face, const closure::WallFriction& r) noexcept {
  face.FWALL = r.FWALL;
  face.FWANN = r.FWANN;
  if (r.clears_FWWAT && face.PHASE3.allocated()) face.PHASE3->FWWAT = 0.0;
}

// Faces 1..nseg+1 of a PIPE or VALVE; opts set for a three-phase run.
void pipe_faces(CPTEL_T& comp, const WallSide& left, const WallSide& right, int32_t nseg, WallFamily family,
                const GLB_PHASE3_T* opts) noexcept {
  // A cell is the right side of one face and the left side of the next: read once.
  WallSide L = left;
  for (int32_t k = 1; k <= nseg + 1; ++k) {
    const WallSide R = k == nseg + 1 ? right : cell_side(comp.CELLS(k));
    WallFace f = face_input(comp, k, L, R, family, opts);
    f.FRIC_NEIGHBOUR = comp.FACES(k == 1 ? 2 : k - 1).FRIC;
    store(comp.FACES(k), closure::wall_friction_face(f));
    L = R;
  }
}

// The three faces of a TEE or SEPAR around its main cell 1.
void branch_faces(CPTEL_T& comp, const WallSide& left, const WallSide& right, const WallSide& side,
                  const GLB_PHASE3_T* opts) noexcept {
  const WallSide c1 = cell_side(comp.CELLS(1));
  store(comp.FACES(1), closure::wall_friction_face(face_input(comp, 1, left, c1, WallFamily::BRANCH, opts)));
  store(comp.FACES(2), closure::wall_friction_face(face_input(comp, 2, c1, right, WallFamily::BRANCH, opts)));
  store(comp.FACES(3), closure::wall_friction_face(face_input(comp, 3, c1, side, WallFamily::BRANCH, opts)));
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
  if (c.PHASE3.allocated()) {
    s.OILALP = c.PHASE3->OILALP(1);
    s.ROWAT = c.PHASE3->ROWAT(1);
    s.VISWAT = c.PHASE3->VISWAT;
  }
  return s;
}

WallSide end_side(const END_STATE& es) noexcept {
  assert(es.size() >= END_STATE_ROWS);
  WallSide s;
  s.DX = es(bd_row::DX);
  s.VOL = es(bd_row::VOL);
  s.ROM = es(bd_row::ROM);
  s.ALP = es(bd_row::ALP_NEW);
  s.ROV = es(bd_row::ROV_NEW);
  s.ROL = es(bd_row::ROL_NEW);
  s.VISV = es(bd_row::VISV);
  s.VISL = es(bd_row::VISL);
  s.OILALP = es(bd_row::OIL_NEW);
  s.ROWAT = es(bd_row::ROWAT_NEW);
  s.VISWAT = es(bd_row::VISWAT);
  s.end = true;
  return s;
}

void WALL_FRICTION2(CPTEL_T& comp, const WallSide& left, const WallSide& right, int32_t nseg) noexcept {
  pipe_faces(comp, left, right, nseg, WallFamily::PIPE2, nullptr);
}

void BRANCH_FRICTION2(CPTEL_T& comp, const WallSide& left, const WallSide& right, const WallSide& side,
                      bool separ) noexcept {
  branch_faces(comp, left, right, side, nullptr);
  if (separ) {
    comp.FACES(2).FWALL = closure::BLOCK_MARK;  // the gas outlet passes no liquid
    comp.FACES(3).FWANN = closure::BLOCK_MARK;  // the liquid outlet passes no gas
  }
}

void WALL_FRICTION3(CPTEL_T& comp, const WallSide& left, const WallSide& right, int32_t nseg,
                    const GLB_PHASE3_T& opts) noexcept {
  pipe_faces(comp, left, right, nseg, WallFamily::PIPE3, &opts);
}

void WALL_FRICTION3_TEE(CPTEL_T& comp, const WallSide& left, const WallSide& right, const WallSide& side,
                        const GLB_PHASE3_T& opts) noexcept {
  branch_faces(comp, left, right, side, &opts);
}

void WALL_FRICTION3_SEPAR(CPTEL_T& comp, const WallSide& left, const WallSide& /*right*/,
                          const WallSide& /*side*/, const GLB_PHASE3_T& opts) noexcept {
  const WallSide c1 = cell_side(comp.CELLS(1));
  store(comp.FACES(1), closure::wall_friction_face(face_input(comp, 1, left, c1, WallFamily::BRANCH, &opts)));
  comp.FACES(2).FWALL = closure::BLOCK_MARK;  // the gas outlet passes no oil...
  if (comp.FACES(2).PHASE3.allocated()) comp.FACES(2).PHASE3->FWWAT = closure::BLOCK_MARK;  // ...nor water
  comp.FACES(3).FWANN = closure::BLOCK_MARK;  // the liquid outlet passes no gas
}

void constant_factor_faces2(CPTEL_T& comp, int32_t first, int32_t last, const END_STATE& left,
                            const END_STATE& right) noexcept {
  for (int32_t k = first; k <= last + 1; ++k) {
    if (comp.NFF(k) != 0) continue;
    const double aL = k == first ? left(bd_row::ALP_OLD) : comp.CELLS(k - 1).ALP(1);
    const double aR = k == last + 1 ? right(bd_row::ALP_OLD) : comp.CELLS(k).ALP(1);
    CPTFACE_T& face = comp.FACES(k);
    const closure::ConstantFactor c =
        closure::constant_factor_friction(face.FWALL, face.FWANN, 0.0, face.FRIC, 0.5 * (aL + aR), false);
    face.FWALL = c.FWALL;
    face.FWANN = c.FWANN;
  }
}

void constant_factor_faces3(CPTEL_T& comp, int32_t first, int32_t last) noexcept {
  for (int32_t k = first; k <= last + 1; ++k) {
    if (comp.NFF(k) != 0) continue;
    CPTFACE_T& face = comp.FACES(k);
    const double fwwat = face.PHASE3.allocated() ? face.PHASE3->FWWAT : 0.0;
    // The face void does not enter the three-phase rule.
    const closure::ConstantFactor c = closure::constant_factor_friction(face.FWALL, face.FWANN, fwwat, face.FRIC,
                                                                        0.0, true);
    face.FWALL = c.FWALL;
    face.FWANN = c.FWANN;
    if (face.PHASE3.allocated()) face.PHASE3->FWWAT = c.FWWAT;
  }
}

void closed_end_markers(CPTEL_T& comp, int32_t first, int32_t last, const END_STATE& left,
                        const END_STATE& right) noexcept {
  CPTFACE_T& fl = comp.FACES(first);
  CPTFACE_T& fr = comp.FACES(last + 1);
  fl.FWANN = closure::closed_end_fwann(fl.FWANN, left(CLOSED_END_ROW));
  fr.FWANN = closure::closed_end_fwann(fr.FWANN, right(CLOSED_END_ROW));
}

}  // namespace vtd::prep
