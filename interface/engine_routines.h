// The engine's routines behind the per-component seams of the component initialisation,
// the step preparation and the outer iteration, over the cell properties a caller hands
// them: the host call gives the property tables or the handler library, a harness may give
// a stand-in. Each seam call serves one component; the per-cell loops run inside the real
// routines these forward to.
#pragma once

#include <cstdint>

#include "components/init_context.h"
#include "end_state.h"
#include "instance.h"
#include "prep/prep_context.h"
#include "solver/first_pass.h"
#include "solver/main_pass3.h"
#include "solver/outer_work.h"

namespace vtd::interface {

struct RunCall;

/// The initialisers of the FILL, BREAK, TEE, SEPAR and VALVE components.
class EngineInitialisers final : public components::ComponentInitialisers {
 public:
  void IFILL(components::InitContext& cx) override;
  void IBRK(components::InitContext& cx) override;
  void INIT_TEE(components::InitContext& cx, Fspan<int32_t> iou) override;
  void INIT_SEPAR(components::InitContext& cx, Fspan<int32_t> iou) override;
  void IVLVE(components::InitContext& cx, Fspan<int32_t> iou) override;
};

/// The routines the step preparation nests: the boundary steps (with the slug-catcher
/// state and the number of slug catchers they see), the valve model and coupling, the
/// momentum equations and the wall friction and heat transfer.
class EnginePrepRoutines final : public prep::PrepRoutines {
 public:
  EnginePrepRoutines(components::CellProperties& props, SLUG_CATCHER_STATE_T& slug_catchers,
                     int32_t slug_catcher_count)
      : props_(props), slug_catchers_(slug_catchers), slug_catcher_count_(slug_catcher_count) {}
  void FILL_STEP(prep::PrepContext& cx) override;
  void BREAK_STEP(prep::PrepContext& cx) override;
  void VLVEX(prep::PrepContext& cx) override;
  void VALVE_COUPLING(prep::PrepContext& cx, END_STATE esl, END_STATE esr, double sl, double sr, int32_t ilo,
                      int32_t ihi, int32_t cl, int32_t cr) override;
  void WALL_FRICTION3(prep::SegmentContext& sx, prep::WallFriction3Kind kind, END_STATE esl, END_STATE esr,
                      END_STATE side, int32_t nseg) override;
  void MOM2F(prep::SegmentContext& sx, END_STATE esl, END_STATE esr, int32_t njs, int32_t ihi) override;
  void MOM2F_TEE(prep::SegmentContext& sx, END_STATE esl, END_STATE esr, END_STATE ess, int32_t njs,
                 int32_t ihi) override;
  void FEMOM3(prep::SegmentContext& sx, END_STATE esl, END_STATE esr, int32_t ihi) override;
  void FEMOM3_TEE(prep::SegmentContext& sx, END_STATE esl, END_STATE esr, END_STATE ess, int32_t ihi) override;
  void WALL_HTC(prep::SegmentContext& sx, int32_t, int32_t nwall, int32_t, int32_t first, int32_t last) override;

 private:
  components::CellProperties& props_;
  SLUG_CATCHER_STATE_T& slug_catchers_;
  int32_t slug_catcher_count_;
};

/// The component passes of the hydraulic solution, and the post-solution update in repeat
/// mode through the call's services. Not final: a harness may look at a main pass before
/// it runs.
class EngineSolutionPasses : public solver::SolutionPasses {
 public:
  EngineSolutionPasses(RunCall& call, components::CellProperties& props)
      : call_(call), props_(props), first_pass_{props, {}} {}
  void T31DS1(solver::OUTER_WORK& w, END_STATE L, END_STATE R, int32_t m) override;
  void T31DS1_SIDE(solver::OUTER_WORK& w, END_STATE L, END_STATE R, END_STATE S, int32_t m) override;
  void FIRST_PASS_2PH(solver::OUTER_WORK& w, END_STATE L, END_STATE R, int32_t m) override;
  void FIRST_PASS_2PH_SIDE(solver::OUTER_WORK& w, END_STATE L, END_STATE R, END_STATE S, int32_t m) override;
  void T31DS(solver::OUTER_WORK& w, END_STATE L, END_STATE R, Fvec<double>& dvb, FmatView<double> aou, int32_t n,
             int32_t m, int32_t nwall, int32_t mode) override;
  void MAIN_PASS_2PH(solver::OUTER_WORK& w, END_STATE L, END_STATE R, Fvec<double>& dvb, FmatView<double> aou,
                     int32_t n, int32_t m, int32_t nwall, int32_t mode) override;
  void FINAL_PASS_3PH(solver::OUTER_WORK& w, END_STATE L, END_STATE R, Fvec<double>& x, int32_t n,
                      int32_t m) override;
  void FINAL_PASS_2PH(solver::OUTER_WORK& w, END_STATE L, END_STATE R, Fvec<double>& x, int32_t n,
                      int32_t m) override;
  void POST(solver::OUTER_WORK&) override;

 private:
  RunCall& call_;
  components::CellProperties& props_;
  solver::MainPass3Work main_pass3_;  // fixed storage of the three-phase main pass for the call
  solver::FirstPassWork first_pass_;
};

}  // namespace vtd::interface
