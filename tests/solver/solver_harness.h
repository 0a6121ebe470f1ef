// A fixture network after the component initialisation, with spy passes of the hydraulic
// solution that log every call and do what a case scripts, and the outer iteration's
// entry. The spies allocate nothing while they run (their log is reserved up front), so a
// counting allocator can watch an outer iteration through them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "components/icomp.h"
#include "components/pipe_init.h"
#include "instance.h"
#include "solver/hout.h"
#include "solver/outer.h"
#include "solver/outer_work.h"
#include "status.h"
#include "support/analytic_properties.h"
#include "support/message_capture.h"
#include "support/network_fixture.h"
#include "support/scripted_initialisers.h"

namespace vtd::test {

/// One logged pass call.
struct PassCall {
  const char* name;
  int32_t component;
  int32_t oitno;
  int32_t sweep;
  int32_t n;     ///< SYSNJ handed over (main and final passes), -1 otherwise
  int32_t m;     ///< last main-line cell
  int32_t mode;  ///< main passes: 1 first outer iteration, 2 later; 0 otherwise
};

/// What a scripted pass does: the work record, the call, the end-state copies.
using PassAction = std::function<void(solver::OUTER_WORK&, const PassCall&, END_STATE, END_STATE)>;
/// What a scripted main pass does with the system's junction arrays.
using MainAction =
    std::function<void(solver::OUTER_WORK&, const PassCall&, END_STATE, END_STATE, Fvec<double>&, FmatView<double>)>;

class SpyPasses final : public solver::SolutionPasses {
 public:
  SpyPasses() { calls.reserve(100000); }

  void T31DS1(solver::OUTER_WORK& w, END_STATE L, END_STATE R, int32_t m) override { first("T31DS1", w, L, R, m); }
  void T31DS1_SIDE(solver::OUTER_WORK& w, END_STATE L, END_STATE R, END_STATE S, int32_t m) override {
    side = S;
    first("T31DS1_SIDE", w, L, R, m);
  }
  void FIRST_PASS_2PH(solver::OUTER_WORK& w, END_STATE L, END_STATE R, int32_t m) override {
    first("FIRST_PASS_2PH", w, L, R, m);
  }
  void FIRST_PASS_2PH_SIDE(solver::OUTER_WORK& w, END_STATE L, END_STATE R, END_STATE S, int32_t m) override {
    side = S;
    first("FIRST_PASS_2PH_SIDE", w, L, R, m);
  }
  void T31DS(solver::OUTER_WORK& w, END_STATE L, END_STATE R, Fvec<double>& dvb, FmatView<double> aou, int32_t n,
             int32_t m, int32_t, int32_t mode) override {
    main("T31DS", w, L, R, dvb, aou, n, m, mode);
  }
  void MAIN_PASS_2PH(solver::OUTER_WORK& w, END_STATE L, END_STATE R, Fvec<double>& dvb, FmatView<double> aou,
                     int32_t n, int32_t m, int32_t, int32_t mode) override {
    main("MAIN_PASS_2PH", w, L, R, dvb, aou, n, m, mode);
  }
  void FINAL_PASS_3PH(solver::OUTER_WORK& w, END_STATE L, END_STATE R, Fvec<double>&, int32_t n, int32_t m) override {
    final_pass("FINAL_PASS_3PH", w, L, R, n, m);
  }
  void FINAL_PASS_2PH(solver::OUTER_WORK& w, END_STATE L, END_STATE R, Fvec<double>&, int32_t n, int32_t m) override {
    final_pass("FINAL_PASS_2PH", w, L, R, n, m);
  }
  void POST(solver::OUTER_WORK& w) override {
    log("POST", w, -1, 0, 0);
    if (on_post) on_post(w);
  }

  [[nodiscard]] int count(const std::string& name) const {
    return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const PassCall& c) { return name == c.name; }));
  }
  [[nodiscard]] std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const PassCall& c : calls) out.emplace_back(c.name);
    return out;
  }

  PassAction on_first;
  MainAction on_main;
  PassAction on_final;
  std::function<void(solver::OUTER_WORK&)> on_post;
  std::vector<PassCall> calls;
  END_STATE side{nullptr, 0};  ///< the side copy of the last first pass of a TEE or SEPAR

 private:
  const PassCall& log(const char* name, solver::OUTER_WORK& w, int32_t n, int32_t m, int32_t mode) {
    calls.push_back({name, w.CPT.CURRENT, w.GLB.OITNO, w.CURCOMP.IPASS(), n, m, mode});
    return calls.back();
  }
  void first(const char* name, solver::OUTER_WORK& w, END_STATE L, END_STATE R, int32_t m) {
    const PassCall c = log(name, w, -1, m, 0);
    if (on_first) on_first(w, c, L, R);
  }
  void main(const char* name, solver::OUTER_WORK& w, END_STATE L, END_STATE R, Fvec<double>& dvb,
            FmatView<double> aou, int32_t n, int32_t m, int32_t mode) {
    const PassCall c = log(name, w, n, m, mode);
    if (on_main) on_main(w, c, L, R, dvb, aou);
  }
  void final_pass(const char* name, solver::OUTER_WORK& w, END_STATE L, END_STATE R, int32_t n, int32_t m) {
    const PassCall c = log(name, w, n, m, 0);
    if (on_final) on_final(w, c, L, R);
  }
};

/// End code of component c's end at junction j as the component initialisation gives it:
/// 0 FILL beyond, 2 BREAK, -1 a non-boundary neighbour earlier in GEN.ORDER, +1 later.
inline int32_t end_code_of(components::InitContext& cx, const CPTEL_T& c, int32_t j) {
  const GEN_T& gen = cx.GEN;
  for (int32_t k = 1; k <= 2 * cx.GLB.NJUN; ++k) {
    if (gen.JUN(1, k) != j || gen.JUN(2, k) == c.NUMCMP) continue;
    const int32_t nb = gen.JUN(2, k);
    if (gen.JUN(3, k) == interface::type_code::FILL) return 0;
    if (gen.JUN(3, k) == interface::type_code::BREAK) return 2;
    for (int32_t p = 1; p <= cx.GLB.NCOMP; ++p)
      if (gen.ORDER(p) == nb) return p < cx.POSITION ? -1 : 1;
  }
  return 0;
}

struct SolverHarness {
  SolverHarness() {
    // TEE, SEPAR and VALVE as their initialisers leave them: end columns, end flags and
    // their GEN.IOU column.
    inits.pipe_like = [](components::InitContext& cx, Fspan<int32_t> iou) {
      if (cx.PASS != Pass::FIRST) return;  // the junction numbers are equation indices from then on
      CPTEL_T& c = cx.current();
      const bool tee = c.CTYPE.view() != "VALVE";
      const int32_t juns[3] = {c.JUNL, c.JUNR, c.JUNS};
      for (int32_t e = 1; e <= (tee ? 3 : 2); ++e) {
        const int32_t j = juns[e - 1];
        c.JCOL(e) = components::JFIND(cx.GEN.JSEQ, j, cx.GLB.NJUN, cx.GLB, cx.CPT);
        const int32_t code = end_code_of(cx, c, j);
        if (tee)
          c.IENDT(e) = code;
        else
          c.IENDP(e) = code;
        if (code == 1 || code == -1) iou(e) = j;
      }
    };
  }

  /// Builds the network and initialises it; the status word is left clean.
  void build(const NetworkFixture& net) {
    status::clear();
    passes.calls.clear();
    rec = INSTANCE_RECORD{};
    net.build(rec);
    messages.bind(rec.GLB);
    rec.GLB.MAX_ITS = 20;
    rec.GLB.CONV_CRIT = 1e-6;
    components::ICOMP_HOST(rec.HOST_OPTIONS, rec.CURCOMP, rec.GLB, rec.GEN, rec.TAB, rec.CPT, false, props,
                           inits);
    initialised = status::code();
    messages.lines.clear();
    status::clear();
  }

  /// One HOUT call as the time-step loop makes it at the start of an attempt.
  void hout(int32_t max_its) {
    rec.GLB.OITNO = 0;
    FAILED = 0;
    solver::HOUT(max_its, FAILED, STEP_FAILURES, rec, passes, flash);
  }

  solver::OUTER_WORK work() { return solver::OUTER_WORK(rec, passes, flash); }
  CPTEL_T& comp(int32_t n) { return rec.CPT.CPTEL(n); }

  INSTANCE_RECORD rec;
  MessageCapture messages;
  AnalyticProperties props;
  ScriptedInitialisers inits;
  SpyPasses passes;
  intptr_t flash = 0;
  int32_t FAILED = 0;
  int32_t STEP_FAILURES = 0;
  int32_t initialised = 0;
};

/// FILL - PIPE(3) - PIPE(2) - BREAK: one junction unknown.
inline NetworkFixture two_pipe_line(int32_t nphase = 2) {
  NetworkFixture net(nphase);
  const int32_t f = net.fill(1);
  const int32_t a = net.pipe(3);
  const int32_t b = net.pipe(2);
  const int32_t k = net.brk();
  net.chain({f, a, b, k});
  return net;
}

/// FILL - PIPE(2) x (junctions + 1) - BREAK: `junctions` junction unknowns.
inline NetworkFixture pipe_chain(int32_t junctions, int32_t nphase = 2) {
  NetworkFixture net(nphase);
  std::vector<int32_t> c;
  c.push_back(net.fill(1));
  for (int32_t k = 0; k <= junctions; ++k) c.push_back(net.pipe(2));
  c.push_back(net.brk());
  for (std::size_t k = 1; k < c.size(); ++k) net.join(c[k - 1], End::RIGHT, c[k], End::LEFT);
  return net;
}

}  // namespace vtd::test
