// Face closure evaluations per second: the wall-friction face model and the two-field
// interfacial closure, over face states of every regime; the stratified model of a flat
// face with a layer and with a film; and the three-phase face momentum per face over a
// 100-face pipe, flat stratified and steep. A timing program, not a test:
//   build/tests/prep/prep_closure_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "components/boundary_init.h"
#include "components/icomp.h"
#include "prep/closure/common.h"
#include "prep/closure/interfacial2.h"
#include "prep/closure/stratified.h"
#include "prep/closure/wall_friction.h"
#include "prep/component_prep.h"
#include "prep/femom3.h"
#include "prep/mom2f.h"
#include "prep/wall_htc.h"
#include "instance.h"
#include "status.h"
#include "support/analytic_properties.h"
#include "support/network_fixture.h"

namespace {

using namespace vtd::prep::closure;

// Pairs a wall-friction face with the label that BM_WallFriction reports through SetLabel.
struct WallRegime {
  const char* name;
  WallFace face;
};

// Builds a face whose two sides share the void fraction, densities and viscosities and differ only
// in VOL. Each regime therefore changes only alpha, phase3, NFF and family.
WallFace wall_face(double alpha, bool phase3, int32_t nff, WallFamily family) {
  WallFace f;
  f.NFF = nff;
  f.family = family;
  f.phase3 = phase3;
  f.VM = 2.0;
  f.VL = 1.0;
  f.VW = 1.2;
  f.HD = 0.1;
  f.FA = 0.0075;
  f.FRIC = 1e-4;
  f.INVERSION_CUT = 0.5;
  // Fills both sides through one loop over pointers. The pointer comparison picks the left volume
  // of 0.00785 against 0.0070 on the right.
  for (WallSide* s : {&f.L, &f.R}) {
    s->DX = 1.0;
    s->VOL = s == &f.L ? 0.00785 : 0.0070;
    s->ALP = alpha;
    s->ROV = 50.0;
    s->ROL = 800.0;
    // The mixture density is the void-weighted blend of the gas and liquid densities. At alpha 0.5
    // it is 0.5*50 + 0.5*800 = 425.
    s->ROM = alpha * 50.0 + (1.0 - alpha) * 800.0;
    s->VISV = 1.2e-5;
    s->VISL = 1e-3;
    // The oil fraction is half of the liquid fraction. At alpha 0.3 it is 0.5*0.7 = 0.35, and at
    // alpha 1.0 it is 0.
    s->OILALP = 0.5 * (1.0 - alpha);
    s->ROWAT = 1000.0;
    s->VISWAT = 1e-3;
  }
  return f;
}

// The nine entries are indexed by BM_WallFriction through DenseRange(0, 8). Adding or removing a
// regime means changing that range too, or range(0) indexes past the vector.
std::vector<WallRegime> wall_regimes() {
  return {
      {"liquid", wall_face(0.0, false, 1, WallFamily::PIPE2)},
      {"low void", wall_face(0.005, false, 2, WallFamily::PIPE2)},
      {"separated", wall_face(0.5, false, 2, WallFamily::PIPE2)},
      {"annular blend", wall_face(0.95, false, 3, WallFamily::PIPE2)},
      {"gas", wall_face(1.0, false, 2, WallFamily::PIPE2)},
      {"standard form loss", wall_face(0.5, false, -2, WallFamily::PIPE2)},
      {"specified loss", wall_face(0.5, false, -95, WallFamily::PIPE2)},
      {"three-phase dispersion", wall_face(0.3, true, 2, WallFamily::PIPE3)},
      {"three-phase annular", wall_face(0.95, true, -2, WallFamily::PIPE3)},
  };
}

// The face is uniform: one void fraction is written into ABAR, ALPL, ALPR and ALPGD, and both
// liquid velocities are 0.5. Only the void, the gravity term and the gas velocity differ between
// regimes. FA is QUARTER_PI_ENGINE times 0.01, which is HD squared.
TwoFieldFace two_field_face(double abar, double grav, double vg) {
  TwoFieldFace f;
  f.ABAR = f.ALPL = f.ALPR = f.ALPGD = abar;
  f.RHOG = 20.0;
  f.RHOL = 800.0;
  f.SIGD = 0.02;
  f.MULD = 1e-3;
  f.MUGD = 1.5e-5;
  f.DL = f.DR = f.HD = 0.1;
  f.DXL = f.DXR = 1.0;
  f.R = 1.0;
  f.VL1 = f.VL2 = 0.5;
  f.VV1 = f.VV2 = vg;
  f.GRAV = grav;
  f.FA = QUARTER_PI_ENGINE * 0.01;
  f.FWALL = 0.01;
  f.NFF = 2;
  f.FRIC = 1e-4;
  f.CIFN1 = 50.0;
  f.CIFN2 = 500.0;
  f.DELT = 0.05;
  f.NSTREAM = 1;
  return f;
}

// Pairs a two-field face with the label that BM_TwoFieldClosure reports.
struct TwoFieldRegime {
  const char* name;
  TwoFieldFace face;
};

// Nine entries, matched by DenseRange(0, 8) in BM_TwoFieldClosure. The blocked face is the flat
// stratified face with only FWANN changed to BLOCK_MARK.
std::vector<TwoFieldRegime> two_field_regimes() {
  TwoFieldFace blocked = two_field_face(0.5, 0.0, 1.0);
  blocked.FWANN = BLOCK_MARK;
  return {
      {"flat stratified", two_field_face(0.5, 0.0, 1.0)},
      {"flat stratified-wavy blend", two_field_face(0.5, 0.0, 3.0)},
      {"flat thin film", two_field_face(0.99, 0.0, 15.0)},
      {"flat bubbly", two_field_face(0.2, 0.0, 10.0)},
      {"flat annular", two_field_face(0.8, 0.0, 20.0)},
      {"steep bubbly", two_field_face(0.1, 0.5, 1.0)},
      {"steep slug", two_field_face(0.6, 0.5, 3.0)},
      {"steep annular", two_field_face(0.9, 0.5, 15.0)},
      {"blocked", blocked},
  };
}

// The regime vector is built outside the timed loop, so only wall_friction_face is measured.
// DoNotOptimize keeps its result from being discarded.
void BM_WallFriction(benchmark::State& state) {
  const std::vector<WallRegime> regimes = wall_regimes();
  const WallRegime& r = regimes[static_cast<std::size_t>(state.range(0))];
  for (auto _ : state) benchmark::DoNotOptimize(wall_friction_face(r.face));
  // One face evaluation per iteration, so the items rate is evaluations per second for this one
  // regime.
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(r.name);
}
BENCHMARK(BM_WallFriction)->DenseRange(0, 8);

// Each iteration evaluates all nine regimes in order. The item count is therefore iterations times
// nine, a rate averaged over the regimes.
void BM_WallFrictionAllRegimes(benchmark::State& state) {
  const std::vector<WallRegime> regimes = wall_regimes();
  for (auto _ : state)
    for (const WallRegime& r : regimes) benchmark::DoNotOptimize(wall_friction_face(r.face));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(regimes.size()));
}
BENCHMARK(BM_WallFrictionAllRegimes);

// Same scheme as BM_WallFriction, timing only two_field_interfacial_closure on the face chosen by
// range(0).
void BM_TwoFieldClosure(benchmark::State& state) {
  const std::vector<TwoFieldRegime> regimes = two_field_regimes();
  const TwoFieldRegime& r = regimes[static_cast<std::size_t>(state.range(0))];
  for (auto _ : state) benchmark::DoNotOptimize(two_field_interfacial_closure(r.face));
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(r.name);
}
BENCHMARK(BM_TwoFieldClosure)->DenseRange(0, 8);

// Evaluates every two-field regime per iteration. The items are scaled by the vector size, so the
// rate is per closure evaluation.
void BM_TwoFieldClosureAllRegimes(benchmark::State& state) {
  const std::vector<TwoFieldRegime> regimes = two_field_regimes();
  for (auto _ : state)
    for (const TwoFieldRegime& r : regimes) benchmark::DoNotOptimize(two_field_interfacial_closure(r.face));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(regimes.size()));
}
BENCHMARK(BM_TwoFieldClosureAllRegimes);

/// The stratified model of a flat face at void 0.99, liquid 0.5 m/s: gas at 1 m/s (a layer,
/// the film criterion in full), 1.5 m/s (a film, in full), 15 m/s (a film decided by the
/// bound on the criterion).
void BM_LevelGradient(benchmark::State& state) {
  // The state is filled once before the timed loop, and every iteration passes the same object to
  // LEVEL_GRADIENT2.
  LevelGradientState s;
  s.ABAR = s.AL = s.AR = s.AP = 0.99;
  s.VL1 = 0.5;
  // range(0) picks the gas velocity: 0 gives 1.0, 1 gives 1.5 and any other value gives 15.0. The
  // DenseRange(0, 2) below uses each of the three cases.
  s.VV1 = state.range(0) == 0 ? 1.0 : state.range(0) == 1 ? 1.5 : 15.0;
  s.DL = s.DR = 0.1;
  s.DXL = s.DXR = 1.0;
  s.R = 1.0;
  s.RHOL = 800.0;
  s.RHOG = 20.0;
  s.UC = 20.0;
  s.MUL = 1e-3;
  s.MUG = 1.5e-5;
  s.NFFK = 2;
  s.FRICK = 1e-4;
  s.FAK = QUARTER_PI_ENGINE * 0.01;
  s.DELT = 0.05;
  for (auto _ : state) benchmark::DoNotOptimize(LEVEL_GRADIENT2(s));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LevelGradient)->DenseRange(0, 2);

/// Transport properties of the three-phase pipe cells: constants.
class ConstantProps final : public vtd::components::CellProperties {
 public:
  // Left empty; the per-cell routine below supplies the properties.
  void PROPS_CELLS(int32_t, int32_t, vtd::GLB_T&, vtd::TAB_T&, vtd::Fvec<vtd::CPTCELL_T>&, int32_t, int32_t,
                   std::string_view, int32_t) override {}
  // Writes constant viscosities and surface tension into cells first..last, inclusive, of the
  // component selected by cpt.CURRENT. Every cell in that range must already have PHASE3
  // allocated, since its VISWAT is written through the pointer.
  void PROPS_CELL_EACH(int32_t first, int32_t last, int32_t, vtd::GLB_T&, vtd::TAB_T&, vtd::CPT_T& cpt) override {
    for (int32_t i = first; i <= last; ++i) {
      vtd::CPTCELL_T& c = cpt.CPTEL(cpt.CURRENT).CELLS(i);
      c.VISL = 5e-3;
      c.VISV = 1.5e-5;
      c.SIG = 0.02;
      c.PHASE3->VISWAT = 1e-3;
    }
  }
};

// Every override is empty, so any routine FEMOM3 reaches through this table does no work. The
// timing covers FEMOM3's own loop over the faces.
class NoRoutines final : public vtd::prep::PrepRoutines {
 public:
  using END_STATE = vtd::END_STATE;
  void FILL_STEP(vtd::prep::PrepContext&) override {}
  void BREAK_STEP(vtd::prep::PrepContext&) override {}
  void VLVEX(vtd::prep::PrepContext&) override {}
  void VALVE_COUPLING(vtd::prep::PrepContext&, END_STATE, END_STATE, double, double, int32_t, int32_t, int32_t,
                      int32_t) override {}
  void WALL_FRICTION3(vtd::prep::SegmentContext&, vtd::prep::WallFriction3Kind, END_STATE, END_STATE, END_STATE,
                      int32_t) override {}
  void MOM2F(vtd::prep::SegmentContext&, END_STATE, END_STATE, int32_t, int32_t) override {}
  void MOM2F_TEE(vtd::prep::SegmentContext&, END_STATE, END_STATE, END_STATE, int32_t, int32_t) override {}
  void FEMOM3(vtd::prep::SegmentContext&, END_STATE, END_STATE, int32_t) override {}
  void FEMOM3_TEE(vtd::prep::SegmentContext&, END_STATE, END_STATE, END_STATE, int32_t) override {}
  void WALL_HTC(vtd::prep::SegmentContext&, int32_t, int32_t, int32_t, int32_t, int32_t) override {}
};

/// A three-phase PIPE of 99 cells (100 faces) with junction rows at both ends.
void BM_Femom3PerFace(benchmark::State& state) {
  using namespace vtd;
  // range 0 gives a horizontal face and range 1 a gravity term of 0.3, matching the two labels set
  // at the end.
  const double grav = state.range(0) == 0 ? 0.0 : 0.3;
  constexpr int32_t n = 99;
  constexpr double area = 0.00785398;
  // The record is heap-owned and stays alive across the whole timed loop, since the contexts built
  // below refer into it.
  auto rec = std::make_unique<INSTANCE_RECORD>();
  NoRoutines routines;
  ConstantProps props;
  int32_t step_limit = 0;
  GLB_T& glb = rec->GLB;
  glb.THREE_PHASE = 1;
  glb.NPHASE = 3;
  glb.DELT = glb.DELT_PREV = 0.1;
  glb.SIM_MODE = 1;
  (void)glb.PHASE3.allocate();
  GLB_PHASE3_T& w = *glb.PHASE3;
  w.OW_PATTERN0 = 3;
  w.IFRIC_OPT = 1;
  w.OW_IFRIC_FACTOR = 1.0;
  w.OW_MIX_OPT = 1;
  w.OW_VISC_OPT = 3;
  w.INVERSION_CUT = 0.5;
  GEN_T& gen = rec->GEN;
  (void)gen.AOV.allocate(2, 2);
  (void)gen.AOL.allocate(2, 3);
  (void)gen.AOW.allocate(2, 2);
  (void)gen.DRV.allocate(2);
  (void)gen.DRL.allocate(2);
  (void)gen.DRW.allocate(2);
  (void)gen.LWW.allocate(2);
  (void)gen.OD.allocate(6, 2);
  (void)gen.SYSNJ.allocate(1);
  // The rows allocated for AOV, AOL, AOW and the DRV, DRL, DRW vectors number two. This matches
  // the end-row indices 1 and 2 set on the cursor below.
  gen.SYSNJ(1) = 2;
  CPT_T& cpt = rec->CPT;
  (void)cpt.CPTEL.allocate(1);
  // CURRENT = 1 is the component that ConstantProps::PROPS_CELL_EACH writes into.
  cpt.CURRENT = 1;
  CPTEL_T& c = cpt.CPTEL(1);
  c.CTYPE = FString<5>("PIPE ");
  c.NCELL = n;
  (void)c.CELLS.allocate(n);
  (void)c.FACES.allocate(n + 1);
  (void)c.NFF.allocate(n + 1);
  for (int32_t i = 1; i <= n; ++i) {
    CPTCELL_T& k = c.CELLS(i);
    (void)k.PHASE3.allocate();
    k.DX = 1.0;
    k.VOL = area;
    // The void fraction cycles with period seven between 0.400 and 0.406. Cell 3 gets 0.403 and
    // cell 7 gets 0.400.
    k.ALP(1) = k.ALP(2) = k.ALPST = 0.4 + 0.001 * (i % 7);
    k.ROV(1) = 20.0;
    k.ROL(1) = 800.0;
    // Pressure falls 20 Pa per cell: cell 1 is at 999980 and cell 99 at 998020.
    k.P(2) = 1e6 - 20.0 * i;
    k.PHASE3->OILALP(1) = 0.3;
    k.PHASE3->ROWAT(1) = 1000.0;
  }
  for (int32_t i = 1; i <= n + 1; ++i) {
    CPTFACE_T& f = c.FACES(i);
    (void)f.PHASE3.allocate();
    f.FA = area;
    f.HD = 0.1;
    f.GRAV = grav;
    f.FRIC = 1e-4;
    f.FWALL = 0.005;
    f.FWANN = 0.003;
    f.PHASE3->FWWAT = 0.004;
    f.VV(1) = f.VV(2) = f.VVT(2) = 1.5;
    f.VL(1) = f.VL(2) = f.VLT(2) = 0.4;
    f.PHASE3->VW(1) = f.PHASE3->VW(2) = f.PHASE3->VWT(2) = 0.35;
    c.NFF(i) = 2;
  }
  // Both end states are identical except for pressure. Left is 1e6, and right is 1e6 - 20*100 =
  // 998000, which carries the 20 Pa per cell gradient one step past cell 99.
  Farr<double, END_STATE_ROWS> L{}, R{};
  for (auto* es : {&L, &R}) {
    Farr<double, END_STATE_ROWS>& e = *es;
    e(bd_row::DX) = 1.0;
    e(bd_row::VOL) = area;
    e(bd_row::ALP_OLD) = e(bd_row::ALP_NEW) = e(bd_row::ALP_START) = 0.4;
    e(bd_row::OIL_OLD) = e(bd_row::OIL_NEW) = 0.3;
    e(bd_row::ROV_NEW) = 20.0;
    e(bd_row::ROL_NEW) = 800.0;
    e(bd_row::ROWAT_NEW) = 1000.0;
    e(bd_row::VISL) = 5e-3;
    e(bd_row::VISV) = 1.5e-5;
    e(bd_row::VISWAT) = 1e-3;
    e(bd_row::SIG) = 0.02;
    e(bd_row::GRAV) = grav;
    e(bd_row::VVT_COPY) = 1.5;
    e(bd_row::VLT_COPY) = 0.4;
    e(bd_row::VWT_COPY) = 0.35;
  }
  L(bd_row::P_NEW) = 1e6;
  R(bd_row::P_NEW) = 1e6 - 20.0 * (n + 1);
  // The cursor starts at cell 1 with both ends at KEND 1. The left end uses row 1 and the right
  // end row 2, within the two rows allocated in GEN.
  CURCOMP_T& cur = rec->CURCOMP;
  cur.ICELL1() = 1;
  cur.KENDL() = cur.KENDR() = 1;
  cur.JIDXL() = cur.IROWL() = 1;
  cur.JIDXR() = cur.IROWR() = 2;
  cur.SGNL() = cur.SGNR() = 1.0;
  // The contexts bind to the record's members, the local step_limit and routines, so all of these
  // must outlive cx and sx.
  prep::PrepContext cx{rec->CURCOMP, rec->GLB, rec->GEN, rec->TAB, rec->CPT, step_limit, routines};
  prep::SegmentContext sx{cx};
  for (auto _ : state) {
    // Resets the two off-diagonal AOV entries before each call, so every timed call starts from
    // the same values there.
    gen.AOV(1, 2) = gen.AOV(2, 1) = 0.0;
    prep::FEMOM3(sx, END_STATE(L.data(), END_STATE_ROWS), END_STATE(R.data(), END_STATE_ROWS), n, props);
    benchmark::DoNotOptimize(gen.AOV(2, 1));
  }
  // 100 faces per call, so the items rate is faces per second.
  state.SetItemsProcessed(state.iterations() * (n + 1));
  state.SetLabel(grav == 0.0 ? "horizontal stratified, 100 faces" : "steep (sin 0.3), 100 faces");
}
BENCHMARK(BM_Femom3PerFace)->DenseRange(0, 1);

}  // namespace

// The first preparation pass of a 100-cell two-phase pipe between a FILL and a BREAK:
// end states, donor velocities, wall friction, end flows, the face momentum with its
// closures and elimination, and the wall heat transfer. Reported per face (101 faces).

class BoundaryInitialisers final : public vtd::components::ComponentInitialisers {
 public:
  // Fill and break delegate to the engine initialisers. The others stay empty because the chained
  // network holds only a fill, a pipe and a break.
  void IFILL(vtd::components::InitContext& cx) override { vtd::components::IFILL(cx); }
  void IBRK(vtd::components::InitContext& cx) override { vtd::components::IBRK(cx); }
  void INIT_TEE(vtd::components::InitContext&, vtd::Fspan<int32_t>) override {}
  void INIT_SEPAR(vtd::components::InitContext&, vtd::Fspan<int32_t>) override {}
  void IVLVE(vtd::components::InitContext&, vtd::Fspan<int32_t>) override {}
};

/// The momentum and heat-transfer routines of the engine; nothing else is reached by a pipe.
class PipeRoutines final : public vtd::prep::PrepRoutines {
 public:
  // Keeps a reference to the properties, which must outlive this object; MOM2F passes them on.
  explicit PipeRoutines(vtd::components::CellProperties& props) : props_(props) {}
  void FILL_STEP(vtd::prep::PrepContext&) override {}
  void BREAK_STEP(vtd::prep::PrepContext&) override {}
  void VLVEX(vtd::prep::PrepContext&) override {}
  void VALVE_COUPLING(vtd::prep::PrepContext&, vtd::END_STATE, vtd::END_STATE, double, double, int32_t, int32_t,
                      int32_t, int32_t) override {}
  void WALL_FRICTION3(vtd::prep::SegmentContext&, vtd::prep::WallFriction3Kind, vtd::END_STATE, vtd::END_STATE,
                      vtd::END_STATE, int32_t) override {}
  void MOM2F(vtd::prep::SegmentContext& sx, vtd::END_STATE esl, vtd::END_STATE esr, int32_t njs, int32_t ihi) override {
    vtd::prep::MOM2F(sx, esl, esr, njs, ihi, props_);
  }
  void MOM2F_TEE(vtd::prep::SegmentContext&, vtd::END_STATE, vtd::END_STATE, vtd::END_STATE, int32_t, int32_t) override {}
  void FEMOM3(vtd::prep::SegmentContext&, vtd::END_STATE, vtd::END_STATE, int32_t) override {}
  void FEMOM3_TEE(vtd::prep::SegmentContext&, vtd::END_STATE, vtd::END_STATE, vtd::END_STATE, int32_t) override {}
  // Forwards only the current component, nwall, first and last. The remaining integer arguments
  // are ignored.
  void WALL_HTC(vtd::prep::SegmentContext& sx, int32_t, int32_t nwall, int32_t, int32_t first, int32_t last) override {
    vtd::prep::WALL_HTC(sx.current(), nwall, first, last, {false, sx.PREP.GLB.SIM_MODE, sx.STEP_LIMIT_FLAG()});
  }

 private:
  vtd::components::CellProperties& props_;
};

void BM_FirstPreparationPass100CellPipe(benchmark::State& state) {
  constexpr int32_t CELLS = 100;
  vtd::test::NetworkFixture net;
  net.dx = 10.0;
  const int32_t f = net.fill(-2), p = net.pipe(CELLS), b = net.brk();
  net.chain({f, p, b});
  auto rec = std::make_unique<vtd::INSTANCE_RECORD>();
  net.build(*rec);
  vtd::test::AnalyticProperties props;
  BoundaryInitialisers inits;
  // Clearing the status first means failed() afterwards reflects only this initialisation.
  vtd::status::clear();
  vtd::components::ICOMP_HOST(rec->HOST_OPTIONS, rec->CURCOMP, rec->GLB, rec->GEN, rec->TAB, rec->CPT, false,
                              props, inits);
  if (vtd::status::failed()) {
    state.SkipWithError("component initialisation failed");
    return;
  }
  // The time step and mode are set after ICOMP_HOST, just before the timed passes.
  rec->GLB.DELT = rec->GLB.DELT_PREV = 0.5;
  rec->GLB.SIM_MODE = 1;
  PipeRoutines routines(props);
  int32_t step_limit = 0;
  vtd::prep::PrepContext cx{rec->CURCOMP, rec->GLB, rec->GEN, rec->TAB, rec->CPT, step_limit, routines};
  // Selects the pipe component and marks the pass as the first one before PIPE_PREP runs.
  rec->CPT.CURRENT = p;
  rec->CURCOMP.ISYS() = 1;
  rec->CURCOMP.ICSYS() = 1;
  rec->CURCOMP.set_pass(vtd::Pass::FIRST);
  // Nothing is reset between iterations, so each call runs on the record as the previous call left
  // it.
  for (auto _ : state) {
    vtd::prep::PIPE_PREP(cx);
    benchmark::DoNotOptimize(rec->CPT.CPTEL(p).FACES(50).VLT(1));
  }
  // Checked once after the loop; a failure marks the benchmark as errored instead of stopping it
  // mid-run.
  if (vtd::status::failed() || cx.STEP_FAILED != 0) state.SkipWithError("the preparation failed");
  // With kIsIterationInvariantRate the 101 faces are multiplied by the iterations and divided by
  // time, and kInvert turns that into time per face. At 10 µs per pass the rate is 1.01e7 faces/s,
  // shown as about 99 ns per face.
  state.counters["face"] = benchmark::Counter(static_cast<double>(CELLS + 1), benchmark::Counter::kIsIterationInvariantRate |
                                                                                benchmark::Counter::kInvert);
}
BENCHMARK(BM_FirstPreparationPass100CellPipe);

// Supplies main, which parses options such as --benchmark_filter and runs every registered
// benchmark.
BENCHMARK_MAIN();
