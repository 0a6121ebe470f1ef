// Whole host calls over a fixture network: the fixture as network builder, the real
// component initialisation, and, as a case chooses, the real step preparation with every
// routine nested in it and the real outer iteration with its real component passes, all
// over the analytic property stand-in. What the other subsystems do stays scripted; the
// post-solution update is a scripted one (see FixtureServices::Update).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "components/boundary_init.h"
#include "components/boundary_step.h"
#include "components/end_state_exchange.h"
#include "components/icomp.h"
#include "components/junction_backflow.h"
#include "components/level_copy.h"
#include "components/tee_init.h"
#include "components/valve_init.h"
#include "components/valve_model.h"
#include "end_state.h"
#include "instance.h"
#include "interface/engine_routines.h"
#include "interface/run_call.h"
#include "prep/femom3.h"
#include "prep/mom2f.h"
#include "prep/prep1d.h"
#include "prep/valve_coupling.h"
#include "prep/wall_friction.h"
#include "prep/wall_htc.h"
#include "solver/final_pass.h"
#include "solver/first_pass.h"
#include "solver/hout.h"
#include "solver/main_pass2.h"
#include "solver/main_pass3.h"
#include "status.h"
#include "support/analytic_properties.h"
#include "support/network_fixture.h"
#include "support/scripted_call.h"

namespace vtd::test {

/// The analytic properties, and, for the outer iteration, the pressure and temperature
/// derivatives of the densities and internal energies (PROP 2..9, 14..18, 19..22 as the
/// property tables give them) that its passes read. With LIQ_BULK > 0 the liquid is
/// compressible: RHO_L exp((p - P_REF) / LIQ_BULK).
class FixtureProperties final : public components::CellProperties {
 public:
  explicit FixtureProperties(AnalyticProperties& analytic) : base(analytic) {}

  void PROPS_CELLS(int32_t first, int32_t last, GLB_T& glb, TAB_T& tab, Fvec<CPTCELL_T>& cells, int32_t level,
                   int32_t icur, std::string_view type_name, int32_t number) override {
    base.PROPS_CELLS(first, last, glb, tab, cells, level, icur, type_name, number);
    if (status::failed()) return;
    if (DXL_DT != 0.0) {
      // Equilibrium liquid fraction falling with temperature: warmer fluid holds less liquid.
      for (int32_t i = first; i <= last; ++i) {
        CPTCELL_T& c = cells(i);
        c.XL = std::clamp(base.X_LIQ + DXL_DT * (c.TV(level) - T_REF), 1e-8, 0.99999999);
      }
    }
    if (!derivatives) return;
    for (int32_t i = first; i <= last; ++i) {
      CPTCELL_T& c = cells(i);
      if (c.PROP.size() < 22) continue;
      const double p = c.P(level), tv = c.TV(level);
      double drldp = 0.0;
      if (LIQ_BULK > 0.0) {
        c.ROL(level) = base.RHO_L * std::exp((p - P_REF) / LIQ_BULK);
        drldp = c.ROL(level) / LIQ_BULK;
      }
      Fvec<double>& d = c.PROP;
      d(1) = 0.0;
      d(2) = 0.0;                                   // dUL/dp
      d(4) = base.C_LIQ;                            // dUL/dT
      d(6) = drldp;                                 // dROL/dp
      d(8) = 0.0;                                   // dROL/dT
      d(3) = 0.0;                                   // dUV/dp
      d(5) = d(15) = base.CV_GAS;                   // dUV/dT
      d(7) = d(17) = 1.0 / (base.R_GAS * tv);       // dROV/dp
      d(9) = -p / (base.R_GAS * tv * tv);           // dROV/dT
      d(14) = d(16) = d(18) = 0.0;
      for (int32_t k = 10; k <= 13; ++k) d(k) = 0.0;
      d(19) = 0.0;
      d(20) = base.C_WAT;
      d(21) = d(22) = 0.0;
    }
  }
  void PROPS_CELL_EACH(int32_t first, int32_t last, int32_t level, GLB_T& glb, TAB_T& tab, CPT_T& cpt) override {
    base.PROPS_CELL_EACH(first, last, level, glb, tab, cpt);
  }

  AnalyticProperties& base;
  bool derivatives = false;
  double LIQ_BULK = 0.0;  ///< [Pa]; 0 incompressible
  double P_REF = 50e5;    ///< [Pa]
  double DXL_DT = 0.0;    ///< [1/K]; 0 keeps the stand-in's constant XL
  double T_REF = 300.0;   ///< [K]
};

/// The FILL, BREAK, TEE, SEPAR and VALVE initialisers as the engine has them.
using FixtureInitialisers = interface::EngineInitialisers;

/// A main pass as the outer iteration hands it over, for a case to look at (or upset)
/// before the real pass runs.
using MainPassHook = std::function<void(solver::OUTER_WORK&, END_STATE L, END_STATE R, END_STATE S)>;

/// The component passes of the hydraulic solution as production wires them, over the given
/// cell properties; the repeat-mode post-solution update goes back to the call's services.
/// A case may look at (or upset) each main pass before it runs.
class FixturePasses final : public interface::EngineSolutionPasses {
 public:
  FixturePasses(interface::RunCall& call, components::CellProperties& props, const MainPassHook& before_main)
      : EngineSolutionPasses(call, props), before_main_(before_main) {}
  void T31DS(solver::OUTER_WORK& w, END_STATE L, END_STATE R, Fvec<double>& dvb, FmatView<double> aou, int32_t n,
             int32_t m, int32_t nwall, int32_t mode) override {
    if (before_main_) before_main_(w, L, R, side_of(w));
    EngineSolutionPasses::T31DS(w, L, R, dvb, aou, n, m, nwall, mode);
  }
  void MAIN_PASS_2PH(solver::OUTER_WORK& w, END_STATE L, END_STATE R, Fvec<double>& dvb, FmatView<double> aou,
                     int32_t n, int32_t m, int32_t nwall, int32_t mode) override {
    if (before_main_) before_main_(w, L, R, side_of(w));
    EngineSolutionPasses::MAIN_PASS_2PH(w, L, R, dvb, aou, n, m, nwall, mode);
  }

 private:
  /// The side end record of a branched component (its GEN.BD column), else an empty view.
  static END_STATE side_of(solver::OUTER_WORK& w) {
    const CPTEL_T& c = w.current();
    if (!(c.CTYPE == "TEE  " || c.CTYPE == "SEPAR")) return END_STATE(nullptr, 0);
    return end_state_column(w.GEN, c.JCOL3());
  }
  const MainPassHook& before_main_;
};

/// The scripted services of a host call over a fixture network, with the real component
/// initialisation and, as chosen, the real preparation and outer iteration.
class FixtureServices : public ScriptedServices {
 public:
  /// What the scripted post-solution update does after an accepted step.
  enum class Update {
    /// Nothing (the scripted services' own update).
    NONE,
    /// The solved predictors of the preparation become the new velocities of every
    /// component with faces of its own (no outer iteration has run).
    PREDICTORS,
    /// The new level the outer iteration left stays: every component with faces of its own
    /// publishes its new end states to its neighbours. In repeat mode every component goes
    /// back to the start of the step and takes that state's properties again.
    NEW_LEVEL,
  };

  FixtureServices(const NetworkFixture& net, int32_t nphase) : net_(net), nphase_(nphase) {
    cdsinp = [this](RunCall& call) { build(call); };
  }

  void CDSINP(RunCall& call) override {
    network_built_now_ = call.glb().INPUT_DONE == 0;
    cell_props.derivatives = real_hout;
    ScriptedServices::CDSINP(call);
  }
  void ICOMP_HOST(RunCall& call, bool input_done_before) override {
    ScriptedServices::ICOMP_HOST(call, input_done_before);
    INSTANCE_RECORD& rec = call.rec;
    components::ICOMP_HOST(rec.HOST_OPTIONS, rec.CURCOMP, rec.GLB, rec.GEN, rec.TAB, rec.CPT,
                           input_done_before, cell_props, *inits);
    icomp_done_before.push_back(input_done_before);
  }
  void PREP1D(RunCall& call) override {
    if (!real_prep) return ScriptedServices::PREP1D(call);
    log.push_back("PREP1D");
    INSTANCE_RECORD& rec = call.rec;
    if (before_prep) before_prep(rec);
    // No slug catchers in a fixture network.
    interface::EnginePrepRoutines routines(cell_props, rec.SLUG_CATCHER_STATE, 0);
    prep::PrepContext cx{rec.CURCOMP, rec.GLB, rec.GEN, rec.TAB, rec.CPT, call.STEP_LIMIT_FLAG, routines};
    prep::PREP1D(cx);
    if (cx.STEP_FAILED != 0) call.PREP_FAILED = 1;
    if (!status::failed() && after_prep) after_prep(rec);
  }
  void HOUT(RunCall& call, StepState& step) override {
    if (!real_hout) return ScriptedServices::HOUT(call, step);
    log.push_back("HOUT");
    FixturePasses passes(call, cell_props, before_main);
    solver::HOUT(call.glb().MAX_ITS, step.REPEAT_STEP, step.STEP_FAILURES, call.rec, passes, call.flash_address);
    if (after_hout) after_hout(call.rec, step);
  }
  void POST(RunCall& call) override {
    ScriptedServices::POST(call);
    INSTANCE_RECORD& rec = call.rec;
    const bool repeat = call.glb().update_mode() == AttemptMode::REPEAT;
    if (update == Update::NONE || (repeat && update == Update::PREDICTORS)) return;
    const bool three = rec.GLB.THREE_PHASE != 0;
    GEN_T& gen = rec.GEN;
    for (int32_t n = 1; n <= rec.CPT.CPTEL.size(); ++n) {
      CPTEL_T& c = rec.CPT.CPTEL(n);
      if (NetworkFixture::boundary(c.CTYPE.str())) continue;
      const bool branched = c.CTYPE == "TEE  " || c.CTYPE == "SEPAR";
      if (update == Update::PREDICTORS) {
        for (CPTFACE_T& f : c.FACES) {
          f.VV(2) = f.VVT(1);
          f.VL(2) = f.VLT(1);
          if (three) f.PHASE3->VW(2) = f.PHASE3->VWT(1);
        }
      } else if (repeat) {
        // Back to the start of the step, with the properties of that state: the main pass
        // keeps its responses in the property-derivative words.
        rec.CPT.CURRENT = n;
        components::COMP_LEVEL_COPY(true, true, rec.CPT, three);
        cell_props.PROPS_CELLS(1, c.NCELL, rec.GLB, rec.TAB, c.CELLS, 2, n, c.CTYPE.view(), c.NUMCMP);
        if (status::failed()) return;
        cell_props.PROPS_CELL_EACH(1, c.NCELL, 2, rec.GLB, rec.TAB, rec.CPT);
        continue;
      } else {
        rec.CPT.CURRENT = n;
        const int32_t last = branched ? c.NCMAIN() : c.NCELL;
        const double ss = branched ? gen.VSI(c.JCOL3()) : 1.0;
        components::END_STATE_REFRESH(end_state_column(gen, c.JCOL(1)), end_state_column(gen, c.JCOL(2)), 1, last,
                                      gen.VSI(c.JCOL(1)), gen.VSI(c.JCOL(2)), ss, gen, rec.CPT, three);
      }
      // Tees and separators renew their side backflow ratios from the new velocities.
      if (branched) {
        components::JUNCTION_BACKFLOW_COEF(end_state_column(gen, c.JCOL(1)), end_state_column(gen, c.JCOL(2)),
                                           end_state_column(gen, c.JCOL3()), rec.GLB, c);
        ++backflow_updates;
      }
    }
  }

  AnalyticProperties props;
  /// What the engine's routines see: props, with the derivatives when the real outer
  /// iteration runs.
  FixtureProperties cell_props{props};
  FixtureInitialisers real_inits;
  /// The initialisers the component initialisation calls (the real ones unless a case
  /// scripts them).
  components::ComponentInitialisers* inits = &real_inits;
  /// The real step preparation (else the scripted one) and outer iteration.
  bool real_prep = true;
  bool real_hout = false;
  Update update = Update::PREDICTORS;
  /// Options a case sets on the network builder's GLB after the network is built.
  std::function<void(GLB_T&)> options;
  std::function<void(INSTANCE_RECORD&)> before_prep, after_prep;
  std::function<void(INSTANCE_RECORD&, StepState&)> after_hout;
  MainPassHook before_main;
  std::vector<bool> icomp_done_before;
  int backflow_updates = 0;

 private:
  /// The first call builds the whole network; later calls refresh the boundary cells only.
  void build(RunCall& call) {
    INSTANCE_RECORD& rec = call.rec;
    if (network_built_now_) net_.build(rec);
    rec.GLB.NPHASE = nphase_;
    rec.GLB.THREE_PHASE = nphase_ == 3 ? 1 : 0;
    for (CPTEL_T& c : rec.CPT.CPTEL) {
      if (network_built_now_ || !NetworkFixture::boundary(c.CTYPE.str())) continue;
      CPTCELL_T& cell = c.CELLS(1);
      cell.P(2) = net_.pressure;
      cell.TL(2) = cell.TV(2) = net_.temperature;
    }
    if (options) options(rec.GLB);
  }

  const NetworkFixture& net_;
  int32_t nphase_;
  bool network_built_now_ = false;
};

}  // namespace vtd::test
