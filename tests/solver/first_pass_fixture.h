// One component (PIPE, TEE or SEPAR) of a uniform state with its end-state records, for
// the first pass and the choked-flow limit; and a property stand-in with an ideal gas and
// a liquid of constant bulk modulus that fills the derivatives the limit reads.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "components/init_context.h"
#include "cpt.h"
#include "end_state.h"
#include "instance.h"
#include "solver/first_pass.h"
#include "solver/outer_work.h"
#include "solver/solver_harness.h"
#include "status.h"

namespace vtd::test {

/// Ideal gas (R, cv) and a liquid of density RHO0 at P0 with bulk modulus K and heat
/// capacity CVL, no thermal expansion.
class IdealProperties final : public components::CellProperties {
 public:
  double R = 287.0, CV = 717.5, RHO0 = 1000.0, P0 = 1e5, K = 2.2e9, CVL = 4180.0, XL = 0.3;
  int calls = 0;
  int fail_at = 0;  ///< fails with 104 at this call (1-based), 0 never
  std::vector<double> P_seen, TL_seen, TV_seen;

  void PROPS_CELLS(int32_t first, int32_t last, GLB_T&, TAB_T&, Fvec<CPTCELL_T>& cells, int32_t level, int32_t,
                   std::string_view, int32_t) override {
    if (++calls == fail_at) {
      status::force(status::HANDLER_FAILURE);
      return;
    }
    for (int32_t i = first; i <= last; ++i) {
      CPTCELL_T& c = cells(i);
      const double P = c.P(level), TV = c.TV(level);
      P_seen.push_back(P);
      TL_seen.push_back(c.TL(level));
      TV_seen.push_back(TV);
      c.ROV(level) = P / (R * TV);
      c.ROL(level) = RHO0 * (1.0 + (P - P0) / K);
      c.XL = XL;
      c.PROP(4) = CVL;
      c.PROP(5) = CV;
      c.PROP(6) = c.ROL(level) / K;
      c.PROP(7) = 1.0 / (R * TV);
      c.PROP(8) = 0.0;
      c.PROP(9) = -c.ROV(level) / TV;
    }
  }
  void PROPS_CELL_EACH(int32_t, int32_t, int32_t, GLB_T&, TAB_T&, CPT_T&) override {}
};

/// One component of n cells in a uniform state: P 1e5 Pa, DX 1 m, VOL 1 m3, void 0.5
/// (oil 0.3 in three-phase runs), densities 50 kg/m3, 300 K; faces of area 0.01 m2, no
/// friction, drag or slope, every velocity and predictor 2 m/s; end records alike, owned
/// junctions at both ends; DELT 0.1 s.
struct PassFixture {
  explicit PassFixture(int32_t nphase = 2, int32_t n = 2, const std::string& type = "PIPE ") {
    status::clear();
    GLB_T& glb = rec.GLB;
    glb.NPHASE = nphase;
    glb.THREE_PHASE = nphase == 3 ? 1 : 0;
    if (nphase == 3) glb.PHASE3.allocate();
    glb.DELT = 0.1;
    glb.DELT_PREV = 0.1;
    glb.SIM_MODE = 1;
    rec.HOST_OPTIONS.IENERGY = 1;
    rec.CPT.CPTEL.allocate(1);
    rec.CPT.CURRENT = 1;
    CPTEL_T& c = comp();
    c.CTYPE = FString<5>(type);
    c.NUMCMP = 1;
    const bool tee = type == "TEE  " || type == "SEPAR";
    ncell = tee ? 2 : n;
    c.NCELL = c.NCELLA = ncell;
    CPT_CELL_ALLOC(ncell, c, nphase);
    for (CPTCELL_T& cell : c.CELLS) {
      cell.P = {1e5, 1e5};
      cell.DX = 1.0;
      cell.VOL = 1.0;
      cell.ALP = {0.5, 0.5};
      cell.ALPST = 0.5;
      cell.ROV = {50.0, 50.0};
      cell.ROL = {50.0, 50.0};
      cell.TL = {300.0, 300.0};
      cell.TV = {300.0, 300.0};
      if (nphase == 3) {
        cell.PHASE3->OILALP = {0.3, 0.3};
        cell.PHASE3->ROWAT = {50.0, 50.0};
      }
    }
    for (CPTFACE_T& f : c.FACES) {
      f.FA = 0.01;
      f.HD = 0.1;
      f.VV = {2.0, 2.0};
      f.VL = {2.0, 2.0};
      f.VVT = {2.0, 2.0};
      f.VLT = {2.0, 2.0};
      if (nphase == 3) {
        f.PHASE3->VW = {2.0, 2.0};
        f.PHASE3->VWT = {2.0, 2.0};
      }
    }
    for (Farr<double, END_STATE_ROWS>* e : {&Lrows, &Rrows, &Srows}) {
      for (double& x : *e) x = 0.0;
      END_STATE s(e->data(), END_STATE_ROWS);
      s(bd_row::DX) = 1.0;
      s(bd_row::VOL) = 1.0;
      s(bd_row::ALP_OLD) = 0.5;
      s(bd_row::ALP_START) = 0.5;
      s(bd_row::ROV_OLD) = 50.0;
      s(bd_row::ROL_OLD) = 50.0;
      s(bd_row::P_OLD) = 1e5;
      s(bd_row::TL_OLD) = 300.0;
      s(bd_row::TV_OLD) = 300.0;
      s(bd_row::CIFN2) = 1.0;
      for (int32_t r : {bd_row::VLT_CUR, bd_row::VVT_CUR, bd_row::VLT_COPY, bd_row::VVT_COPY}) s(r) = 2.0;
      if (nphase == 3) {
        s(bd_row::OIL_OLD) = 0.3;
        s(bd_row::ROWAT_OLD) = 50.0;
        s(bd_row::VWT_CUR) = s(bd_row::VWT_COPY) = 2.0;
      }
    }
    CURCOMP_T& cur = rec.CURCOMP;
    cur.KENDL() = cur.KENDR() = 1;
    cur.KENDS() = tee ? 1 : 0;
    cur.ICELL1() = 1;
    cur.JIDXL() = cur.JIDXR() = 1;
    cur.JIDXS() = tee ? 1 : 0;
    if (tee) {
      c.JCELL3() = 1;
      c.NCMAIN() = 1;
      cur.JCELLC() = 1;
      cur.JFSIDE() = 3;
    }
  }

  CPTEL_T& comp() { return rec.CPT.CPTEL(1); }
  CPTFACE_T& face(int32_t j) { return comp().FACES(j); }
  CPTCELL_T& cell(int32_t i) { return comp().CELLS(i); }
  END_STATE L() { return END_STATE(Lrows.data(), END_STATE_ROWS); }
  END_STATE R() { return END_STATE(Rrows.data(), END_STATE_ROWS); }
  END_STATE S() { return END_STATE(Srows.data(), END_STATE_ROWS); }
  int32_t m() { return comp().CTYPE.view() == "PIPE " ? ncell : 1; }

  /// The pass of this phase count and form; returns the work record's abort flag.
  int32_t run() {
    solver::OUTER_WORK w(rec, passes, flash);
    const bool tee = comp().CTYPE.view() != "PIPE ";
    if (rec.GLB.THREE_PHASE != 0) {
      if (tee)
        solver::T31DS1_SIDE(w, L(), R(), S(), m());
      else
        solver::T31DS1(w, L(), R(), m());
    } else {
      if (tee)
        solver::FIRST_PASS_2PH_SIDE(w, work, L(), R(), S(), m());
      else
        solver::FIRST_PASS_2PH(w, work, L(), R(), m());
    }
    dprel = w.DPREL_COMP;
    return w.ITER_ABORT_FLAG;
  }

  INSTANCE_RECORD rec;
  SpyPasses passes;
  intptr_t flash = 0;
  int32_t ncell = 0;
  double dprel = -1.0;
  Farr<double, END_STATE_ROWS> Lrows{}, Rrows{}, Srows{};
  IdealProperties props;
  solver::FirstPassWork work{props, {}};
};

}  // namespace vtd::test
