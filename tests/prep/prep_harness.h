// An initialised fixture network ready for the step preparation: the component
// initialisation run on it with the analytic properties, scripted stand-ins for the
// routines nested in the preparation that other parts of the engine provide, and the
// preparation's context.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "components/harness.h"
#include "prep/prep1d.h"

namespace vtd::test {

/// The nested routines, logged by name with the current component, each with an optional
/// action. Without an action the momentum routine leaves every predictor at its base value
/// (VVT, VLT, VWT := the old velocities) with no response to the junctions.
class ScriptedPrepRoutines : public prep::PrepRoutines {
 public:
  struct Call {
    std::string routine;
    int32_t component;
    int32_t pass;
    int32_t icsys;
  };
  std::vector<Call> calls;
  std::function<void(prep::PrepContext&)> fill_step, break_step, vlvex;
  std::function<void(prep::SegmentContext&, END_STATE, END_STATE, END_STATE*)> momentum;
  std::function<void(prep::SegmentContext&)> wall_htc;

  [[nodiscard]] int count(const std::string& routine) const {
    int n = 0;
    for (const Call& c : calls) n += c.routine == routine ? 1 : 0;
    return n;
  }

  void FILL_STEP(prep::PrepContext& cx) override { run("FILL_STEP", cx, fill_step); }
  void BREAK_STEP(prep::PrepContext& cx) override { run("BREAK_STEP", cx, break_step); }
  void VLVEX(prep::PrepContext& cx) override { run("VLVEX", cx, vlvex); }
  void VALVE_COUPLING(prep::PrepContext& cx, END_STATE, END_STATE, double, double, int32_t, int32_t, int32_t,
                      int32_t) override {
    log("VALVE_COUPLING", cx);
  }
  void WALL_FRICTION3(prep::SegmentContext& sx, prep::WallFriction3Kind, END_STATE, END_STATE, END_STATE,
                      int32_t) override {
    log("WALL_FRICTION3", sx.PREP);
  }
  void MOM2F(prep::SegmentContext& sx, END_STATE esl, END_STATE esr, int32_t, int32_t) override {
    mom("MOM2F", sx, esl, esr, nullptr);
  }
  void MOM2F_TEE(prep::SegmentContext& sx, END_STATE esl, END_STATE esr, END_STATE ess, int32_t, int32_t) override {
    mom("MOM2F_TEE", sx, esl, esr, &ess);
  }
  void FEMOM3(prep::SegmentContext& sx, END_STATE esl, END_STATE esr, int32_t) override {
    mom("FEMOM3", sx, esl, esr, nullptr);
  }
  void FEMOM3_TEE(prep::SegmentContext& sx, END_STATE esl, END_STATE esr, END_STATE ess, int32_t) override {
    mom("FEMOM3_TEE", sx, esl, esr, &ess);
  }
  void WALL_HTC(prep::SegmentContext& sx, int32_t, int32_t, int32_t, int32_t, int32_t) override {
    log("WALL_HTC", sx.PREP);
    if (wall_htc) wall_htc(sx);
  }

 private:
  void log(const std::string& routine, prep::PrepContext& cx) {
    calls.push_back({routine, cx.CPT.CURRENT, cx.CURCOMP.IPASS(), cx.CURCOMP.ICSYS()});
  }
  void run(const std::string& routine, prep::PrepContext& cx, const std::function<void(prep::PrepContext&)>& f) {
    log(routine, cx);
    if (f) f(cx);
  }
  void mom(const std::string& routine, prep::SegmentContext& sx, END_STATE esl, END_STATE esr, END_STATE* ess) {
    log(routine, sx.PREP);
    if (momentum) {
      momentum(sx, esl, esr, ess);
      return;
    }
    for (CPTFACE_T& f : sx.current().FACES) {
      f.VVT(1) = f.VV(1);
      f.VLT(1) = f.VL(1);
      if (f.PHASE3.allocated()) f.PHASE3->VWT(1) = f.PHASE3->VW(1);
    }
  }
};

/// A network initialised by the component initialisation, and the preparation's context.
struct PrepHarness {
  /// Builds and initialises net; false (with a test failure) when the initialisation fails.
  bool build(const NetworkFixture& net) {
    h.build(net);
    const int32_t code = h.icomp(false);
    EXPECT_EQ(code, 0) << "component initialisation";
    h.rec.GLB.DELT_PREV = 0.5;
    h.rec.GLB.DELT = 0.5;
    h.rec.GLB.DELT_ACCEPTED = 0.5;  // within a call: the step before was as long
    status::clear();
    return code == 0;
  }
  prep::PrepContext context() {
    return prep::PrepContext{h.rec.CURCOMP, h.rec.GLB, h.rec.GEN, h.rec.TAB, h.rec.CPT, step_limit, routines};
  }
  /// PREP1D with a clean status word; returns the code.
  int32_t prep1d() {
    status::clear();
    prep::PrepContext cx = context();
    prep::PREP1D(cx);
    step_failed = cx.STEP_FAILED;
    return status::code();
  }
  CPTEL_T& comp(int32_t n) { return h.rec.CPT.CPTEL(n); }
  GEN_T& gen() { return h.rec.GEN; }
  GLB_T& glb() { return h.rec.GLB; }

  Harness h;
  ScriptedPrepRoutines routines;
  int32_t step_limit = 0;
  int32_t step_failed = 0;
};

}  // namespace vtd::test
