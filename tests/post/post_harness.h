// A post-solution update frame around a fixture network, with scripted routines for the
// parts built elsewhere.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "instance.h"
#include "post/post_context.h"
#include "support/network_fixture.h"

namespace vtd::test {

/// Records the calls of the routines built elsewhere; does nothing else.
class ScriptedPostRoutines final : public post::PostRoutines {
 public:
  int32_t mass_option_calls = 0, separ_calls = 0, comptr_calls = 0, pig_calls = 0, backflow_calls = 0,
          props_calls = 0;
  int32_t last_launched = -1;
  /// Runs at each mass-option call with the call's number (from 1), when set.
  std::function<void(post::PostContext&, int32_t)> mass_option_hook;
  void MASS_OPTION(post::PostContext& cx, int32_t, int32_t, int32_t) override {
    ++mass_option_calls;
    if (mass_option_hook) mass_option_hook(cx, mass_option_calls);
  }
  void SEPAR_STEPS(post::PostContext&) override { ++separ_calls; }
  void COMPTR(post::PostContext&) override { ++comptr_calls; }
  void PIGMODEL(post::PostContext&, int32_t, int32_t launched) override {
    ++pig_calls;
    last_launched = launched;
  }
  void JUNCTION_BACKFLOW_COEF(post::PostContext&, END_STATE, END_STATE, END_STATE, CPTEL_T&) override {
    ++backflow_calls;
  }
  void PROPS_REFRESH(post::PostContext&, int32_t, int32_t) override { ++props_calls; }
};

struct PostFrame {
  std::unique_ptr<INSTANCE_RECORD> rec = std::make_unique<INSTANCE_RECORD>();
  ScriptedPostRoutines routines;
  int32_t failed = 0;
  post::PostContext cx{failed,        rec->ALPCHG, rec->CURCOMP,   rec->GLB, rec->GEN,
                       rec->TAB,      rec->PIG_TABLE, rec->CPT,    routines, rec->HOST_OPTIONS};

  CPTEL_T& comp(int32_t n) { return rec->CPT.CPTEL(n); }
  /// Makes component n current, at position pos of system 1.
  void current(int32_t n, int32_t pos) {
    rec->CPT.CURRENT = n;
    rec->CURCOMP.ISYS() = 1;
    rec->CURCOMP.ICSYS() = pos;
  }
};

/// A consistent two- or three-phase state in every cell of a pipe-like component:
/// both levels, macroscopic densities from the fractions.
inline void set_cell_state(CPTCELL_T& c, double alp, double rov, double rol, double uv, double ul, bool three = false,
                           double oil = 0.0, double rowat = 1000.0, double uw = 1.0e5) {
  c.ALP(1) = c.ALP(2) = c.ALPST = alp;
  c.ROV(1) = c.ROV(2) = rov;
  c.ROL(1) = c.ROL(2) = rol;
  c.UV(1) = c.UV(2) = uv;
  c.UL(1) = c.UL(2) = ul;
  c.ARV(1) = c.ARV(2) = alp * rov;
  c.AREV(1) = c.AREV(2) = alp * rov * uv;
  const double liq = three ? oil : 1.0 - alp;
  c.ARL(1) = c.ARL(2) = liq * rol;
  c.AREL(1) = c.AREL(2) = liq * rol * ul;
  if (three) {
    CPTCELL_PHASE3_T& w = *c.PHASE3;
    w.OILALP(1) = w.OILALP(2) = w.OILALPST = oil;
    w.ROWAT(1) = w.ROWAT(2) = rowat;
    w.UWAT(1) = w.UWAT(2) = uw;
    const double aw = 1.0 - alp - oil;
    w.ALPW = aw;
    w.ARW(1) = w.ARW(2) = aw * rowat;
    w.AREW(1) = w.AREW(2) = aw * rowat * uw;
  }
}

}  // namespace vtd::test
