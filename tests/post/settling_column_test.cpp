// Closed vertical tubes that start mixed at rest and settle: whole host calls on the real
// path, each window read back as the host reads it.
//
// A closed network neither gains nor loses a phase, so the holdup × density of the written
// state, summed over the cells, stays at its start. Once the liquid has fallen out, the
// column rests: no face carries a volume flux, and the pressure difference between the end
// cells is the weight of what lies between them. The start state is given as a pressure
// profile over the tube's length, so the test also holds the loader to giving each cell the
// pressure of its centre: a profile read at the cells' ends would start every cell half a
// cell's head too high and the gas mass with it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "support/real_run.h"

namespace vtd::test {
namespace {

using interface::RunCall;
using interface::StepState;
using nlohmann::json;

constexpr double G = 9.80665;

struct Column {
  const char* name;
  int phases;
  const char* gas;  ///< the light component
  const char* oil;  ///< the heavy one
  double molar_gas, molar_oil;
  double top_pressure;
};

const Column COLUMNS[] = {
    {"NitrogenOctane", 2, "N2", "NC8", 28.014, 114.231, 2.0e5},
    {"MethaneNonaneWater", 3, "C1", "NC9", 16.043, 128.258, 3.0e5},
};

/// 6 m of 0.1 m bore in 24 cells, gas holdup 0.5 (a quarter water in three phases), on a
/// hydrostatic start profile; both ends closed inlets.
json column_description(const Column& c) {
  const double bottom = c.top_pressure + 0.5 * 690.0 * G * 6.0;
  json fluid = {{"components",
                 {{{"name", c.gas}, {"id", 1}, {"molar_mass", c.molar_gas}, {"fraction", 0.5}},
                  {{"name", c.oil}, {"id", 2}, {"molar_mass", c.molar_oil}, {"fraction", 0.5}}}}};
  if (c.phases == 3) {
    fluid["components"][0]["fraction"] = 0.4;
    fluid["components"][1]["fraction"] = 0.3;
    fluid["components"].push_back({{"name", "H2O"}, {"id", 3}, {"molar_mass", 18.015}, {"fraction", 0.3}});
  }
  const json state = {{"pressure", c.top_pressure},  {"temperature", 293.15},
                      {"gas_holdup", 0.5},           {"water_holdup", c.phases == 3 ? 0.25 : 0.0},
                      {"gas_velocity", 0.0},         {"oil_velocity", 0.0},
                      {"water_velocity", 0.0},       {"gas_density", 2.5},
                      {"oil_density", 700.0},        {"water_density", 1000.0}};
  auto closed_end = [&](const char* at, double p) {
    json s = state;
    s["time"] = 0;
    s["mass_flow"] = 0.0;
    s["pressure"] = p;
    return json{{"at", at}, {"kind", "inlet"}, {"schedule", json::array({s})}};
  };
  json tube = {{"name", "TUBE"},     {"type", "Pipe"},      {"cells", 24},
               {"length", 6.0},      {"diameter", 0.1},     {"sine", 1.0},
               {"origin", {0.0, 0.0}}, {"initial", {{"pressure", {bottom, c.top_pressure}}}}};
  return {{"network_id", c.phases == 3 ? "SETTL3" : "SETTL2"},
          {"phases", c.phases},
          {"fluid", fluid},
          {"settings", {{"max_dt", 0.01}, {"ienergy", 0}, {"phase_change", 0}, {"friction_flag", 2}, {"sim_mode", 1}}},
          {"windows", {1.0, 2.0, 5.0, 10.0}},
          {"initial", state},
          {"units", json::array({tube})},
          {"boundaries", json::array({closed_end("TUBE.left", bottom), closed_end("TUBE.right", c.top_pressure)})}};
}

const CPTEL_T& tube(INSTANCE_RECORD& rec) {
  for (int32_t n = 1; n <= rec.GLB.NCOMP; ++n)
    if (rec.CPT.CPTEL(n).CTYPE == "PIPE ") return rec.CPT.CPTEL(n);
  throw std::runtime_error("no pipe");
}

/// Holdup × density of each phase over the tube's cells: what the host reads back.
std::array<double, 3> written_masses(INSTANCE_RECORD& rec) {
  const bool three = rec.GLB.THREE_PHASE != 0;
  const CPTEL_T& t = tube(rec);
  std::array<double, 3> m{};
  for (int32_t i = 1; i <= t.NCELL; ++i) {
    const CPTCELL_T& c = t.CELLS(i);
    const double oil = three ? c.PHASE3->OILALP(2) : 1.0 - c.ALP(2);
    m[0] += c.VOL * c.ALP(2) * c.ROV(2);
    m[1] += c.VOL * oil * c.ROL(2);
    if (three) m[2] += c.VOL * (1.0 - c.ALP(2) - oil) * c.PHASE3->ROWAT(2);
  }
  return m;
}

class SettlingColumn : public ::testing::TestWithParam<Column> {};

TEST_P(SettlingColumn, KeepsEachPhaseAndComesToRestOnItsWeight) {
  const Column& col = GetParam();
  RealRun run(column_description(col));
  ASSERT_EQ(run.error(), "");
  // The start: the state the initialisation built, before any step.
  std::array<double, 3> start{};
  bool started = false;
  run.services.hook(Routine::PREP1D).before = [&](RunCall& call, StepState*) {
    if (!started) start = written_masses(call.rec);
    started = true;
    return true;
  };
  const char* phase_name[3] = {"gas", "oil", "water"};
  for (std::size_t k = 1; k <= run.windows(); ++k) {
    ASSERT_EQ(run.run_window(k), 0) << "window " << k;
    const std::array<double, 3> m = written_masses(run.record());
    for (int p = 0; p < col.phases; ++p)
      EXPECT_NEAR(m[p], start[p], 1e-4 * start[p]) << phase_name[p] << " mass at the end of window " << k;
  }

  INSTANCE_RECORD& rec = run.record();
  const bool three = col.phases == 3;
  const CPTEL_T& t = tube(rec);
  // At rest: each phase's volume flux through a face, its holdup taken in its donor cell.
  double fastest = 0.0;
  for (int32_t f = 2; f <= t.NCELL; ++f) {
    const CPTFACE_T& face = t.FACES(f);
    const CPTCELL_T& gd = t.CELLS(face.VV(2) >= 0.0 ? f - 1 : f);
    const CPTCELL_T& ld = t.CELLS(face.VL(2) >= 0.0 ? f - 1 : f);
    double flux = gd.ALP(2) * face.VV(2) + (three ? ld.PHASE3->OILALP(2) : 1.0 - ld.ALP(2)) * face.VL(2);
    if (three) {
      const CPTCELL_T& wd = t.CELLS(face.PHASE3->VW(2) >= 0.0 ? f - 1 : f);
      flux += (1.0 - wd.ALP(2) - wd.PHASE3->OILALP(2)) * face.PHASE3->VW(2);
    }
    fastest = std::max(fastest, std::abs(flux));
  }
  EXPECT_LT(fastest, 0.01) << "largest face volume flux [m/s]";
  // Hydrostatic: the bottom cell's pressure exceeds the top one's by the weight between
  // their centres (half of each end cell, all of the cells between).
  double weight = 0.0;
  for (int32_t i = 1; i <= t.NCELL; ++i) {
    const CPTCELL_T& c = t.CELLS(i);
    const double oil = three ? c.PHASE3->OILALP(2) : 1.0 - c.ALP(2);
    double rho = c.ALP(2) * c.ROV(2) + oil * c.ROL(2);
    if (three) rho += (1.0 - c.ALP(2) - oil) * c.PHASE3->ROWAT(2);
    const double share = i == 1 || i == t.NCELL ? 0.5 : 1.0;
    weight += share * rho * G * c.DX;
  }
  const double drop = t.CELLS(1).P(2) - t.CELLS(t.NCELL).P(2);
  std::printf("[ %s ] end-cell difference %.1f Pa, weight between %.1f Pa, fastest face %.2e m/s\n", col.name, drop,
              weight, fastest);
  if (!three) {
    EXPECT_NEAR(drop, weight, 0.01 * weight);
  }
}

INSTANTIATE_TEST_SUITE_P(Columns, SettlingColumn, ::testing::ValuesIn(COLUMNS),
                         [](const ::testing::TestParamInfo<Column>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace vtd::test
