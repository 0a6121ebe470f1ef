// A separator on the real path: whole host calls with the production builder, step and
// update, watched after every accepted step.
//
// - Immiscible phases. Methane over n-decane with phase change off, fed into a separator
//   whose gas (right) and liquid (side) ends lead through short pipes to outlets. Nothing
//   may pass between the phases, so once the line is steady each phase leaves as fast as it
//   enters: the gas by the gas end, the liquid by the liquid end. The vessel's carry-over
//   rule must not bring it back to a void fraction of its own each step (that destroyed the
//   liquid the vessel held beyond it).
// - Bore. A vessel of 1 m bore on 0.1 m pipes is joined through swages; joined straight,
//   the loader refuses it at the connection and says so, since the engine would stop at its
//   first step on junction faces of different area.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <utility>

#include "status.h"
#include "support/real_run.h"

namespace vtd::test {
namespace {

using interface::RunCall;
using interface::StepState;
using nlohmann::json;

constexpr double INLET_MASS_FLOW = 0.38;  // [kg/s]

json state_at(double pressure) {
  return {{"pressure", pressure}, {"temperature", 293.15}, {"gas_holdup", 0.8},
          {"gas_density", 6.73569}, {"oil_density", 719.461}};
}

json pipe(const std::string& name, int cells, double length, double sine, double x, double y) {
  return {{"name", name}, {"type", "Pipe"},  {"cells", cells},   {"length", length},
          {"diameter", 0.1}, {"sine", sine}, {"origin", {x, y}}};
}

/// Connections as the loader reads them: a list of pairs of ends (a braced list of
/// pairs of strings alone would read as an object).
json joins(std::initializer_list<std::pair<const char*, const char*>> pairs) {
  json a = json::array();
  for (const auto& [from, to] : pairs) a.push_back(json::array({from, to}));
  return a;
}

/// Inlet, P1 (20 m), separator S1, its gas end through P2 (20 m) and its liquid end
/// through P3 (10 m, falling at sine 0.1) to outlets at 10 bar. Methane and n-decane at
/// 293 K, energy equation and phase change off; 0.38 kg/s in, about 0.064 kg/s of it gas.
json separator_line() {
  json inlet = state_at(1.0e6);
  inlet["time"] = 0.0;
  inlet["mass_flow"] = INLET_MASS_FLOW;
  json d = {
      {"network_id", "SEPIMM"},
      {"phases", 2},
      {"fluid",
       {{"components",
         {{{"name", "C1"}, {"id", 1}, {"molar_mass", 16.043}, {"fraction", 0.65}},
          {{"name", "NC10"}, {"id", 2}, {"molar_mass", 142.285}, {"fraction", 0.35}}}}}},
      {"settings", {{"max_dt", 1.0}, {"ienergy", 0}, {"phase_change", 0}, {"friction_flag", 2}, {"sim_mode", 1}}},
      {"initial", state_at(1.0e6)},
      {"units",
       {pipe("P1", 10, 20.0, 0.0, 0.0, 0.0),
        {{"name", "S1"}, {"type", "Separator"}, {"diameter", 0.1}, {"origin", {20.0, 0.0}}, {"side", {{"sine", -0.1}}}},
        pipe("P2", 10, 20.0, 0.0, 21.0, 0.0), pipe("P3", 5, 10.0, -0.1, 20.0, -1.0)}},
      {"connections", joins({{"P1.right", "S1.left"}, {"S1.right", "P2.left"}, {"S1.side", "P3.left"}})},
      {"boundaries",
       {{{"at", "P1.left"}, {"kind", "inlet"}, {"schedule", {inlet}}},
        {{"at", "P2.right"}, {"kind", "outlet"}, {"schedule", {state_at(1.0e6)}}},
        {{"at", "P3.right"}, {"kind", "outlet"}, {"schedule", {state_at(1.0e6)}}}}},
  };
  d["initial"]["gas_velocity"] = 1.3;
  d["initial"]["oil_velocity"] = 0.25;
  // The gas line starts (nearly) dry: the liquid it would otherwise hold takes some
  // thousand seconds to be blown out.
  d["units"][2]["initial"] = {{"gas_holdup", 0.999}, {"oil_velocity", 0.0}};
  json windows = json::array();
  for (double t = 200.0; t <= 1800.0 + 1e-9; t += 200.0) windows.push_back(t);
  d["windows"] = windows;
  return d;
}

/// The component the builder made of the named unit.
CPTEL_T& component(RealRun& run, const std::string& name) {
  for (const host::Unit& u : run.network().units)
    if (u.name == name) return run.record().CPT.CPTEL(u.settings->COMPONENT_NUMBER);
  ADD_FAILURE() << "no unit " << name;
  return run.record().CPT.CPTEL(1);
}

/// Mass of each phase (gas, liquid) through face f of a pipe in the step just accepted:
/// FA V DELT with the donor cell's macroscopic density at the step's start. f is an
/// inner face, so both its donors are cells of the pipe.
struct PhaseMass {
  double gas = 0.0, liquid = 0.0;
};
void add_face_flow(const CPTEL_T& p, int32_t f, double delt, PhaseMass& m) {
  const CPTFACE_T& face = p.FACES(f);
  const CPTCELL_T& up_gas = face.VV(2) >= 0.0 ? p.CELLS(f - 1) : p.CELLS(f);
  const CPTCELL_T& up_liquid = face.VL(2) >= 0.0 ? p.CELLS(f - 1) : p.CELLS(f);
  m.gas += face.FA * face.VV(2) * up_gas.ARV(1) * delt;
  m.liquid += face.FA * face.VL(2) * up_liquid.ARL(1) * delt;
}

TEST(SeparatorLine, ImmisciblePhasesLeaveAsFastAsTheyEnterEachByItsOwnEnd) {
  RealRun run(separator_line());
  ASSERT_EQ(run.error(), "");
  constexpr double MEASURE_FROM = 1400.0;  // [s] the line is steady by 1200 s
  PhaseMass in, gas_end, liquid_end;
  run.services.hook(Routine::POST).after = [&](RunCall& call, StepState*) {
    if (call.POST_FAILED != 0 || status::failed()) return;  // the step is repeated
    const GLB_T& glb = call.rec.GLB;
    if (glb.TIMET <= MEASURE_FROM) return;
    const CPTEL_T& p1 = component(run, "P1");
    const CPTEL_T& p2 = component(run, "P2");
    const CPTEL_T& p3 = component(run, "P3");
    add_face_flow(p1, 2, glb.DELT, in);
    add_face_flow(p2, p2.NCELL, glb.DELT, gas_end);
    add_face_flow(p3, p3.NCELL, glb.DELT, liquid_end);
  };
  for (std::size_t k = 1; k <= run.windows(); ++k)
    ASSERT_EQ(run.run_window(k), 0) << "window " << k << ": "
                                   << (run.messages.lines.empty() ? "" : run.messages.lines.back().text);

  const double span = run.window_end(run.windows()) - MEASURE_FROM;
  std::printf("[ separator ] kg/s in: gas %.6g liquid %.6g; gas end: gas %.6g liquid %.6g; liquid end: gas %.6g "
              "liquid %.6g\n",
              in.gas / span, in.liquid / span, gas_end.gas / span, gas_end.liquid / span, liquid_end.gas / span,
              liquid_end.liquid / span);
  ASSERT_NEAR(in.gas + in.liquid, INLET_MASS_FLOW * span, 0.005 * INLET_MASS_FLOW * span);
  // Each phase leaves as fast as it enters.
  EXPECT_NEAR(gas_end.gas + liquid_end.gas, in.gas, 0.005 * in.gas);
  EXPECT_NEAR(gas_end.liquid + liquid_end.liquid, in.liquid, 0.005 * in.liquid);
  // The gas by the gas end, the liquid by the liquid end.
  EXPECT_LE(std::abs(liquid_end.gas), 0.005 * in.gas);
  EXPECT_LE(std::abs(gas_end.liquid), 0.005 * in.liquid);
}

/// The same line with a vessel of 1 m bore, joined to the 0.1 m pipes through swages (or
/// not).
json wide_vessel(bool swages) {
  json d = separator_line();
  d["network_id"] = "SEPWID";
  d["windows"] = {20.0, 40.0};
  d["units"][1]["diameter"] = 1.0;
  d["units"][1]["side"]["diameter"] = 1.0;
  if (!swages) return d;
  d["units"].push_back({{"name", "W1"}, {"type", "Swage"}, {"diameter", 0.1}});
  d["units"].push_back({{"name", "W2"}, {"type", "Swage"}, {"diameter", 0.1}});
  d["units"].push_back({{"name", "W3"}, {"type", "Swage"}, {"diameter", 0.1}});
  // A side branch starts with a pipe: a short one of the vessel's bore leads to the swage.
  d["units"].push_back({{"name", "PS"}, {"type", "Pipe"}, {"cells", 1}, {"length", 1.0}, {"diameter", 1.0}});
  d["connections"] = joins({{"P1.right", "W1.left"},
                           {"W1.right", "S1.left"},
                           {"S1.right", "W2.left"},
                           {"W2.right", "P2.left"},
                           {"S1.side", "PS.left"},
                           {"PS.right", "W3.left"},
                           {"W3.right", "P3.left"}});
  return d;
}

TEST(SeparatorLine, AWideVesselIsJoinedToNarrowPipesThroughSwages) {
  try {
    host::load_network_text(wide_vessel(false).dump(), ".");
    ADD_FAILURE() << "a 1 m vessel joined straight to 0.1 m pipes was accepted";
  } catch (const host::LoadError& e) {
    EXPECT_EQ(e.place(), "/connections/0") << e.what();
    EXPECT_NE(e.message().find("P1.right (bore 0.1 m) and S1.left (bore 1 m)"), std::string::npos) << e.what();
    EXPECT_NE(e.message().find("through a Swage"), std::string::npos) << e.what();
  }

  RealRun run(wide_vessel(true));
  ASSERT_EQ(run.error(), "");
  for (std::size_t k = 1; k <= run.windows(); ++k)
    EXPECT_EQ(run.run_window(k), 0) << "window " << k << ": "
                                   << (run.messages.lines.empty() ? "" : run.messages.lines.back().text);
}

}  // namespace
}  // namespace vtd::test
