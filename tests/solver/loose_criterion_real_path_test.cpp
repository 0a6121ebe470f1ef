// The outer iteration and the update after it on the real path, at a loose convergence
// criterion: what the iteration accepts, the update keeps.
//
// The iteration accepts an iterate whose last pressure change is within conv_crit of the
// pressure; the update then books each phase's mass from the step's fluxes and transfer
// and refuses a cell whose masses do not fill its volume at the solved pressure. Both
// must describe the same state: the masses the update forms are those the cell blocks
// solved the pressure for, so that the volume they leave open is only what the next
// iteration would still move. The interphase transfer is one of those masses: the blocks
// take it as a line in the cell's pressure (a split near its dew point moves gas into the
// liquid as the pressure rises), and the update must book it where the line put it, not at
// the iterate the iteration started from.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/real_run.h"

namespace vtd::test {
namespace {

// A 56 m down leg of 25 mm bore full of a hexane-rich three-phase fluid near its dew
// point, closed at its top, draining through a horizontal line to an outlet: gas rises
// against the falling liquid, and the relaxation of the phase change (option 4) moves
// more mass per pascal than the gas's own compressibility does. At conv_crit 1e-3 most
// steps converge in one outer iteration.
constexpr const char* DOWN_LEG = R"({
 "network_id": "LOOSE1", "phases": 3,
 "fluid": {"components": [
   {"name": "C1", "molar_mass": 16.043, "fraction": 0.00539}, {"name": "C2", "molar_mass": 30.07, "fraction": 0.04839},
   {"name": "C3", "molar_mass": 44.097, "fraction": 0.02164}, {"name": "IC5", "molar_mass": 72.15, "fraction": 0.02817},
   {"name": "NC6", "molar_mass": 86.177, "fraction": 0.77233}, {"name": "NC8", "molar_mass": 114.231, "fraction": 0.0481},
   {"name": "C20+", "molar_mass": 282.553, "fraction": 0.02628}, {"name": "H2O", "molar_mass": 18.015, "fraction": 0.0497}]},
 "settings": {"min_dt": 1e-4, "max_dt": 1.0, "sim_mode": 3, "phase_change": 4, "ienergy": 0, "max_its": 6,
              "conv_crit": 1e-3, "maxauto": 3, "arfrct": 0.5},
 "windows": [5.3, 6.8],
 "initial": {"pressure": 905660.0, "temperature": 347.71, "gas_holdup": 0.145811, "water_holdup": 0.554822,
             "gas_velocity": 1.4449, "oil_velocity": 1.2006, "water_velocity": 1.2006,
             "gas_density": 14.248, "oil_density": 609.37, "water_density": 975.37},
 "units": [
   {"name": "U1", "type": "Pipe", "cells": 10, "length": 56.361, "diameter": 0.024659, "roughness": 5.8111e-06,
    "sine": -1.0, "outside": {"temperature": 353.16, "htc": 4.5151}, "initial": {"pressure": [905660.0, 902640.0]}},
   {"name": "U2", "type": "Pipe", "cells": 1, "length": 653.81, "diameter": 0.024659, "roughness": 2.466e-06,
    "sine": 0.0, "outside": {"temperature": 327.13, "htc": 30.315}, "initial": {"pressure": [902640.0, 899620.0]}}],
 "connections": [["U1.right", "U2.left"]],
 "boundaries": [
   {"at": "U1.left", "kind": "inlet", "schedule": [{"mass_flow": 0.0}]},
   {"at": "U2.right", "kind": "outlet",
    "schedule": [{"pressure": 896600.0, "temperature": 344.84, "gas_holdup": 1e-06, "water_holdup": 0.02}]}]
})";

TEST(LooseCriterion, StepsConvergedByTheCriterionAreNotRefusedByTheVolumeCheck) {
  RealRun run(nlohmann::json::parse(DOWN_LEG));
  ASSERT_EQ(run.error(), "");
  int converged = 0;
  run.services.hook(Routine::HOUT).after = [&](interface::RunCall& call, interface::StepState*) {
    if (call.glb().OITNO == 1) ++converged;
  };
  EXPECT_EQ(run.run_all(), 0);
  EXPECT_GT(converged, 100);  // steps that one outer iteration settled
  EXPECT_EQ(run.count_messages("CELL STATE DOES NOT HOLD ITS MASSES"), 0);
}

}  // namespace
}  // namespace vtd::test
