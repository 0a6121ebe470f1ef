// Small networks the loader accepts, each a layout or a combination of settings where the
// engine once went wrong (tests/data/robustness; each file's description says what it is),
// run by the built vtd-run and held to the contract of run_contract.h: within a minute,
// exit 0 with a whole write-back, the loader's refusal with the JSON pointer of its cause,
// or an engine code whose messages name the unit. The ordinary networks among them (a
// shut-in line, a velocity inlet on a pipe's left end, the three-phase example in another
// simulation mode, a vertical column of dense liquid, a liquid line whose outlet steps down)
// may only run to their end.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "apps/csv_read.h"
#include "apps/driver_fixture.h"
#include "apps/run_contract.h"

namespace vtd::apps::test {
namespace {

/// Calls f(window, file, row) for every row of the run's window files 1..windows in csv.
template <class F>
void for_each_window_row(const fs::path& csv, int32_t windows, F&& f) {
  for (int32_t window = 1; window <= windows; ++window) {
    char name[32];
    std::snprintf(name, sizeof name, "window-%03d.csv", window);
    const CsvFile w(csv / name);
    for (std::size_t k = 0; k < w.rows.size(); ++k) f(window, w, k);
  }
}

struct Network {
  const char* name;
  const char* file;  ///< in tests/data/robustness
  Ending ending = Ending::Any;
};
void PrintTo(const Network& n, std::ostream* os) { *os << n.file; }

class Robustness : public Scratch, public ::testing::WithParamInterface<Network> {};

TEST_P(Robustness, EndsAsTheContractAllows) {
  const std::string file = std::string(VTD_ROBUSTNESS_DIR) + "/" + GetParam().file;
  json net;
  {
    std::ifstream in(file);
    net = json::parse(in);
  }
  const fs::path csv = dir_ / "csv";
  const Result r = run({"--csv", csv.string(), file}, (dir_ / "tmp").c_str(), {}, CONTRACT_TIME_LIMIT);
  EXPECT_EQ(contract_breach(net, file, r, csv, GetParam().ending), "")
      << "after " << r.seconds << " s; standard error:\n"
      << r.err.substr(0, 4000);
}

std::string case_name(const ::testing::TestParamInfo<Network>& i) { return i.param.name; }

INSTANTIATE_TEST_SUITE_P(
    Networks, Robustness,
    ::testing::Values(Network{"VelocityInlet3Phase", "01-velocity-inlet-3phase.json"},
                      Network{"TeeTee3Phase", "02-tee-tee-3phase.json", Ending::MustRun},
                      Network{"SimMode4HoldupSum", "03-sim-mode-4-holdup-sum.json"},
                      Network{"ValveBeforeTee", "04-valve-before-tee.json", Ending::MustRun},
                      Network{"TeeSideOutlet", "05-tee-side-outlet.json"},
                      Network{"SwageRightInlet3Phase", "06-swage-right-inlet-3phase.json"},
                      Network{"ShutIn3Phase", "07-shut-in-3phase.json", Ending::MustRun},
                      Network{"ColdInletTables", "08-cold-inlet-tables.json"},
                      Network{"SilentAfterCannotReduce", "09-silent-after-cannot-reduce.json"},
                      Network{"StepBelowMinDt", "10-step-below-min-dt.json"},
                      Network{"VelocityInletValve", "11-velocity-inlet-valve.json"},
                      Network{"OwnDumpUnreadable", "12-own-dump-unreadable.json"},
                      Network{"TeeFedAtLeftEnd", "13-tee-fed-at-left-end.json", Ending::MustRun},
                      Network{"VelocityInletLeft3Phase", "14-velocity-inlet-left-3phase.json", Ending::MustRun},
                      Network{"ThreePhaseExampleSimMode4", "15-three-phase-example-sim-mode-4.json", Ending::MustRun},
                      Network{"SimMode2PhaseChangeOff", "16-sim-mode-2-phase-change-off.json"},
                      Network{"BoreMismatch", "17-bore-mismatch.json"},
                      Network{"HoldupSumSimMode2", "18-holdup-sum-sim-mode-2.json"},
                      Network{"TeeSideOnPipeRightEnd", "19-tee-side-on-pipe-right-end.json"},
                      Network{"OutletOnValveLeftEnd", "20-outlet-on-valve-left-end.json"},
                      Network{"VerticalLineOffItsTable", "21-vertical-line-off-its-table.json"},
                      // Of the examples' kind, generated with plausible flows: they must run
                      // (33 and 37 of the set do not yet, and are not here; nor is 41, which
                      // runs whole through some 1,900 failed attempts, 2.4 s here but past the
                      // minute under the sanitizers).
                      Network{"Net22PipeSwage2ph", "22-pipe-swage-2ph.json", Ending::MustRun},
                      Network{"Net23PipeValve2ph", "23-pipe-valve-2ph.json", Ending::MustRun},
                      Network{"Net24PipeValvePipe2ph", "24-pipe-valve-pipe-2ph.json", Ending::MustRun},
                      Network{"Net25PipeValvePipe3ph", "25-pipe-valve-pipe-3ph.json", Ending::MustRun},
                      Network{"Net26Pipe2ph", "26-pipe-2ph.json", Ending::MustRun},
                      Network{"Net27Pipe3ph", "27-pipe-3ph.json", Ending::MustRun},
                      Network{"Net28PipeSwage2ph", "28-pipe-swage-2ph.json", Ending::MustRun},
                      Network{"Net29Pipe2ph", "29-pipe-2ph.json", Ending::MustRun},
                      Network{"Net30PipeValve2ph", "30-pipe-valve-2ph.json", Ending::MustRun},
                      Network{"Net31PipeValvePipe2ph", "31-pipe-valve-pipe-2ph.json", Ending::MustRun},
                      Network{"Net32PipeValvePipe3ph", "32-pipe-valve-pipe-3ph.json", Ending::MustRun},
                      Network{"Net33PipeTeePipeSwage2ph", "33-pipe-tee-pipe-swage-2ph.json", Ending::MustRun},
                      Network{"Net34PipeValveTeePipe2ph", "34-pipe-valve-tee-pipe-2ph.json", Ending::MustRun},
                      Network{"Net35PipeSwagePipe3ph", "35-pipe-swage-pipe-3ph.json", Ending::MustRun},
                      Network{"Net36PipeTeePipeValvePipe3ph", "36-pipe-tee-pipe-valve-pipe-3ph.json", Ending::MustRun},
                      Network{"Net37PipeValveTeePipeSwage3ph", "37-pipe-valve-tee-pipe-swage-3ph.json", Ending::MustRun},
                      Network{"Net38PipeTeePipe2ph", "38-pipe-tee-pipe-2ph.json", Ending::MustRun},
                      Network{"Net39PipeValvePipe3ph", "39-pipe-valve-pipe-3ph.json", Ending::MustRun},
                      Network{"Net40SwageBeforeTee", "40-swage-before-tee.json"},
                      // A three-phase separator whose gas outlet, into a down leg flooded with
                      // liquid, stands 0.7 to 2 bar above the vessel (see SeparatorGasLine below).
                      Network{"Net42TeeSwageSeparator3ph", "42-tee-swage-separator-3ph.json", Ending::MustRun},
                      Network{"Net43RecoveryAfterCannotReduce", "43-recovery-after-cannot-reduce.json"},
                      // An outlet that steps from 50.1 to 3.3 bar at a window's start (a
                      // blowdown): through a tee's side (two and three phases), a plain pipe's
                      // end and a separator's gas outlet.
                      Network{"Net49GasTeeSideBlowdown", "49-gas-tee-side-blowdown.json", Ending::MustRun},
                      Network{"Net49aGasPipeOutletBlowdown", "49a-gas-pipe-outlet-blowdown.json", Ending::MustRun},
                      Network{"Net49bGasSeparatorOutletBlowdown", "49b-gas-separator-outlet-blowdown.json",
                              Ending::MustRun},
                      Network{"Net49cThreePhaseTeeSideBlowdown", "49c-three-phase-tee-side-blowdown.json",
                              Ending::MustRun},
                      Network{"Net45ClosedLiquidTubeOutletStep", "45-closed-liquid-tube-outlet-step.json",
                              Ending::MustRun},
                      // A vertical tube full of a dense propane-rich phase whose pressure
                      // falls through the one where its cubic gains a vapour root.
                      Network{"Net44LiquidColumn3cm", "44-liquid-column-3cm.json", Ending::MustRun},
                      // A separator and its lines full of liquid drawn off faster than it is
                      // fed: the pressure falls onto the bubble point and gas comes out there.
                      Network{"Net46FloodedSeparator", "46-flooded-separator.json", Ending::MustRun},
                      // Tubing full of liquid drawn on by a wider line faster than it is fed:
                      // the column pulls apart at the swage in the first millisecond, its
                      // pressure falling to a fortieth while its trace of gas fills the cavity.
                      Network{"Net48TubingStartedLiquidFull", "48-tubing-started-liquid-full.json", Ending::MustRun},
                      // Sour gas carrying a trace of a third phase: water beside gas through a
                      // riser blown down in steps, and a wide low-pressure line with no oil
                      // beside its water, its outlet falling.
                      Network{"Net47RiserBlowdownWaterTrace", "47-riser-blowdown-water-trace.json", Ending::MustRun},
                      Network{"Net50LowPressureGasWaterTrace", "50-low-pressure-gas-water-trace.json",
                              Ending::MustRun},
                      // A liquid column pulled apart (phase change off) opens a cavity that its
                      // trace of gas fills far below the table's pressures, and closes it
                      // again; and a dense gas blown down below the table's temperatures.
                      Network{"Net51aDownLegCavity2ph", "51a-down-leg-cavity-2ph.json",
                              Ending::MustRun},
                      Network{"Net51bDownLegCavity3ph", "51b-down-leg-cavity-3ph.json",
                              Ending::MustRun},
                      Network{"Net56aDenseGasBlowdownBelowTable", "56a-dense-gas-blowdown-below-table.json",
                              Ending::MustRun},
                      // Volatile oil with separate phase energies and friction heat; its
                      // outlet steps from 1.59 to 1.10 bar, and its gas, fast over a slow
                      // liquid, runs down a vertical leg.
                      Network{"Net57VolatileOilGasEnergyApart", "57-volatile-oil-gas-energy-apart.json",
                              Ending::MustRun},
                      // A liquid line blown down through its vapour pressure with phase change
                      // on: the gas it makes must be a vapour in the table, not the liquid-like
                      // branch of its first bubble's composition.
                      Network{"Net52LiquidRiserOutletBlowdown", "52-liquid-riser-outlet-blowdown.json",
                              Ending::MustRun},
                      // A separator whose vessel runs dry while its liquid outlet, 3.5 bar
                      // below it, draws on: the trace of liquid the vessel lets go must leave
                      // near sqrt(dP / rho), not gain the pressure drop at every step (its line's
                      // liquid, pushed on by that velocity, compressed the gas ahead of it to
                      // 480 K with separate phase energies).
                      Network{"Net59SeparatorDryLiquidOutlet", "59-separator-dry-liquid-outlet.json",
                              Ending::MustRun},
                      // A swage's bore, 1.5 times the pipe's, at a face between pipe cells
                      // before an outlet: taken as a narrowing past 1 its form loss turned
                      // the liquid's wall friction into a push (1,300 m/s in one iteration).
                      Network{"Net60SwageFaceWiderThanPipe", "60-swage-face-wider-than-pipe.json", Ending::MustRun},
                      // A three-phase line whose outlet drops 24 bar: a cell falls through
                      // its bubble point, solved on neither the held nor the bound piece of
                      // its transfer but on the one between.
                      Network{"Net61ThreePhaseBubblePointOutletDrop", "61-three-phase-bubble-point-outlet-drop.json",
                              Ending::MustRun},
                      // A separator flooded through its side with separate phase energies:
                      // the gas pocket its liquid compresses heats 170 K above the table and
                      // must go on as a gas there, its values and slopes agreeing.
                      Network{"Net62SeparatorFloodedGasPocketHot", "62-separator-flooded-gas-pocket-hot.json",
                              Ending::MustRun},
                      // A three-phase riser full of liquid at rest, shot at its first step
                      // with a mixture almost all gas: its first cell is hammered while the
                      // next, gas-free at its bubble point, must answer the push as the
                      // liquid it is, not as a pocket of gas its rise would condense.
                      Network{"Net63RiserShotFromRest", "63-riser-shot-from-rest.json", Ending::MustRun},
                      // A three-phase line whose outlet falls 26 bar: its gas crosses short
                      // cells within a step, and the update must find the outflow weight the
                      // three-phase pass solved with, not raise it past what the block held.
                      Network{"Net64ThreePhaseGasCrossingShortCells", "64-three-phase-gas-crossing-short-cells.json",
                              Ending::MustRun},
                      // A separator drawn down through its liquid outlet 16 bar below its gas
                      // line, which stands full of liquid (see SeparatorGasLine below).
                      Network{"Net65SeparatorGasLineStandingFull", "65-separator-gas-line-standing-full.json",
                              Ending::MustRun},
                      // A three-phase separator drawn below its liquid outlet's pressure, then
                      // flooded (see SeparatorLiquidOutlet below).
                      Network{"Net66SeparatorFloodsBelowItsLiquidOutlet",
                              "66-separator-floods-below-its-liquid-outlet.json", Ending::MustRun}),
    case_name);

// A 10 m down leg of liquid with a trace of gas, moving down at 3 m/s when its top is
// shut (phase change off): at 0.1 s the column has pulled away from the top, whose cell
// holds a cavity of some 8 % filled by the trace of gas at a few hundred pascal, below the
// table's lowest pressure (1e4 Pa); by 2 s the outlet's pressure has pushed the column
// back, the cavity is closed and the cell is liquid again at about the outlet's pressure
// less the column's weight. In two and in three phases, and with the leg and its inlet
// started without any gas: the cells then hold the trace their liquid carries beside a
// single phase, and the cavity opens into it (without it the top cell's pressure was
// halved at every iteration towards nothing and no step converged).
class CavityOpensAndCloses : public Scratch, public ::testing::WithParamInterface<const char*> {};

TEST_P(CavityOpensAndCloses, InAColumnPulledApart) {
  const std::string file = std::string(VTD_ROBUSTNESS_DIR) + "/" + GetParam();
  const fs::path csv = dir_ / "csv";
  const Result r = run({"--csv", csv.string(), file}, (dir_ / "tmp").c_str(), {}, CONTRACT_TIME_LIMIT);
  ASSERT_EQ(r.status, 0) << r.err.substr(0, 4000);
  // The top cell (main element 2) at the end of the first and of the last window.
  const auto top = [&](const char* window, double& p, double& gas) {
    const CsvFile f(csv / window);
    for (std::size_t k = 0; k < f.rows.size(); ++k)
      if (f.text(k, "chain") == "main" && f.text(k, "element") == "2") {
        p = f.number(k, "pressure_gas");
        gas = f.number(k, "holdup_gas");
        return;
      }
    ADD_FAILURE() << "no top cell in " << window;
  };
  double p = NAN, gas = NAN;
  top("window-001.csv", p, gas);
  EXPECT_GT(gas, 0.05) << "the cavity is open";
  EXPECT_GT(p, 0.0);
  EXPECT_LT(p, 1e4) << "its trace of gas fills it far below the table";
  top("window-003.csv", p, gas);
  EXPECT_LT(gas, 1e-3) << "the cavity has closed";
  EXPECT_GT(p, 1.2e5);
  EXPECT_LT(p, 1.6e5);
}

INSTANTIATE_TEST_SUITE_P(DownLeg, CavityOpensAndCloses,
                         ::testing::Values("51a-down-leg-cavity-2ph.json", "51b-down-leg-cavity-3ph.json",
                                           "51c-down-leg-cavity-no-gas-2ph.json",
                                           "51d-down-leg-cavity-no-gas-3ph.json"));


// A separator's vessel, almost all gas, whose gas line stands full of liquid at a pressure
// above the vessel's (two phases: 16 bar; three phases, a down leg flooded below the vessel:
// 0.7 to 2 bar). The gas outlet passes no liquid, so the line's liquid stands; gas would
// come back only through it, and its drag on that liquid holds it to a few m/s. Without the
// drag nothing held the face's gas: it gained the whole pressure difference at every step,
// -36,000 and -71,000 m/s at the ends of the two-phase windows, -1.26e6 m/s in three phases.
// That velocity drove the vessel's inlet face out of the vessel in turn, and the two-phase
// run it was found in lost its vessel's pressure to nothing.
struct GasLine {
  const char* file;
  const char* separator;
  int32_t windows;
};
void PrintTo(const GasLine& g, std::ostream* os) { *os << g.file; }

class SeparatorGasLine : public Scratch, public ::testing::WithParamInterface<GasLine> {};

TEST_P(SeparatorGasLine, GasComingBackThroughItsStandingLiquidIsHeld) {
  const GasLine& g = GetParam();
  const fs::path csv = dir_ / "csv";
  const Result r = run({"--csv", csv.string(), std::string(VTD_ROBUSTNESS_DIR) + "/" + g.file},
                       (dir_ / "tmp").c_str(), {}, CONTRACT_TIME_LIMIT);
  ASSERT_EQ(r.status, 0) << r.err.substr(0, 4000);
  int32_t seen = 0;
  for_each_window_row(csv, g.windows, [&](int32_t window, const CsvFile& w, std::size_t k) {
    if (w.text(k, "unit") != g.separator || w.text(k, "chain") != "main" || w.text(k, "element") != "3") return;
    EXPECT_LT(std::fabs(w.number(k, "velocity_gas")), 30.0) << "window " << window;
    ++seen;
  });
  EXPECT_EQ(seen, g.windows) << "the gas outlet's face in every window";
}

INSTANTIATE_TEST_SUITE_P(Robustness, SeparatorGasLine,
                         ::testing::Values(GasLine{"65-separator-gas-line-standing-full.json", "S1", 3},
                                           GasLine{"42-tee-swage-separator-3ph.json", "X2", 4}));

// A three-phase separator whose vessel falls below its liquid outlet's pressure (a reservoir
// of gas at 28-29 bar): the outlet is closed to the gas, and its water would come in from a
// reservoir that holds none. Such water moves no mass, but its velocity is the one it must
// turn out of the vessel from once the vessel floods, as it does here by 13 s. Held by its
// convection it comes in at about sqrt(dP / rho), some 10 to 20 m/s. Without that nothing
// held it: -2,850 m/s after 4 s, and the flooded vessel's water could not turn out against it
// (4,400 bar in one step, the step failing at any size).
using SeparatorLiquidOutlet = Scratch;

TEST_F(SeparatorLiquidOutlet, WaterComingInFromADryReservoirIsHeld) {
  const fs::path csv = dir_ / "csv";
  const Result r = run({"--csv", csv.string(),
                        std::string(VTD_ROBUSTNESS_DIR) + "/66-separator-floods-below-its-liquid-outlet.json"},
                       (dir_ / "tmp").c_str(), {}, CONTRACT_TIME_LIMIT);
  ASSERT_EQ(r.status, 0) << r.err.substr(0, 4000);
  int32_t seen = 0;
  for_each_window_row(csv, 3, [&](int32_t window, const CsvFile& w, std::size_t k) {
    if (w.text(k, "unit") != "T1" || w.text(k, "chain") != "side" || w.text(k, "kind") != "face") return;
    EXPECT_LT(std::fabs(w.number(k, "velocity_water")), 40.0) << "window " << window;
    ++seen;
  });
  EXPECT_EQ(seen, 3) << "the liquid outlet's face in every window";
}

// With separate phase energies a gas's temperature follows its own balance: expanding, it
// cools no more than it would with no heat at all coming in. In this line its pressure falls
// from 1.64 to about 1.07 bar; an ideal gas of two atoms to the molecule (which cools faster
// with its pressure than this gas does) expanding that far from the coldest temperature the
// file holds would reach 317 K, and the gas stays above 355 K. Once, the down leg's first cell took the friction work between the phases with
// the coefficient of its own record of the junction face, 1e5 times the one of the row that
// set the face's velocities: its gas cooled by 82 K in 70 ms while the liquid warmed, left
// the table and failed the run.
using SeparatePhaseEnergies = Scratch;

TEST_F(SeparatePhaseEnergies, TheGasCoolsNoMoreThanItsExpansion) {
  const std::string file = std::string(VTD_ROBUSTNESS_DIR) + "/57-volatile-oil-gas-energy-apart.json";
  const fs::path csv = dir_ / "csv";
  const Result r = run({"--csv", csv.string(), file}, (dir_ / "tmp").c_str(), {}, CONTRACT_TIME_LIMIT);
  ASSERT_EQ(r.status, 0) << r.err.substr(0, 4000);
  // The file's highest pressure, its coldest temperature (the outlet's), and R / cp.
  const double p_top = 164170.0, t_cold = 358.86, exponent = 2.0 / 7.0;
  int32_t rows = 0;
  for_each_window_row(csv, 4, [&](int32_t window, const CsvFile& w, std::size_t k) {
    if (w.text(k, "kind") != "cell") return;
    const double p = w.number(k, "pressure_gas"), t = w.number(k, "temperature_gas");
    EXPECT_GE(t, t_cold * std::pow(p / p_top, exponent))
        << "window " << window << ", " << w.text(k, "unit") << " cell " << w.text(k, "element") << " at " << p
        << " Pa";
    ++rows;
  });
  EXPECT_GT(rows, 0);
}

// The judge itself, on a one-cell pipe from an inlet to an outlet whose sound write-back
// (every row written, pressures moved from the initial 1e5 Pa, holdups 0.5 and 0.5) holds:
// each breach of the contract, made in that write-back or in how the run ended, is named.
using ContractJudge = Scratch;

TEST_F(ContractJudge, NamesEachBreach) {
  const json net = json::parse(R"({"windows": [1], "initial": {"pressure": 1e5, "temperature": 300},
    "units": [{"name": "P1", "type": "Pipe", "length": 10, "diameter": 0.1}],
    "boundaries": [{"at": "P1.left", "kind": "inlet", "schedule": [{"mass_flow": 1}]},
                   {"at": "P1.right", "kind": "outlet", "schedule": [{"pressure": 1.1e5}]}]})");
  const std::string file = "/data/net.json";
  struct Row {
    std::string kind, chain, element, written = "1", pressure = "110000", temperature = "300", gas = "0.5",
                                      oil = "0.5";
  };
  struct Case {
    const char* what;
    int status;
    std::string err;
    std::function<void(std::vector<Row>&)> change;  ///< of the sound write-back
    const char* named;                              ///< in the breach; "" when the run holds
    Ending ending = Ending::Any;
    bool timed_out = false;
  };
  const auto none = [](std::vector<Row>&) {};
  const std::vector<Case> cases = {
      {"a sound run", 0, "", none, ""},
      {"holdups adding up to 0.98", 0, "", [](std::vector<Row>& r) { r[1].oil = "0.48"; }, "holdups add up to 0.98"},
      {"a face never written", 0, "", [](std::vector<Row>& r) { r[2].written = "0"; }, "P1 main face 3: not written"},
      {"a boundary never written", 0, "", [](std::vector<Row>& r) { r[4].written = "0"; }, "P1 right outlet: not"},
      {"a pressure not finite", 0, "", [](std::vector<Row>& r) { r[1].pressure = "nan"; }, "not finite: pressure_gas"},
      {"a temperature of 0 K", 0, "", [](std::vector<Row>& r) { r[0].temperature = "0"; }, "gas temperature 0"},
      {"a cell heated by 150 K", 0, "", [](std::vector<Row>& r) { r[1].temperature = "450"; }, "outside the file's"},
      {"a cell keeping its initial pressure beside moved faces", 0, "",
       [](std::vector<Row>& r) { r[1].pressure = "100000"; }, "P1 main cell 2 keeps its initial"},
      {"a window file missing", 0, "", [](std::vector<Row>& r) { r.clear(); }, "0 window files for 1 windows"},
      {"the loader's refusal with its pointer", 2, "vtd-run: /data/net.json:/units/0: bad", none, ""},
      {"a refusal without a pointer", 2, "vtd-run: bad network", none, "without the file's JSON pointer"},
      {"an engine code naming the unit", 3, "engine: FAILED IN P1\nvtd-run: error code 18 (x)", none, ""},
      {"an engine code naming no unit", 3, "engine: FAILED IN PIPE 3\nvtd-run: error code 18 (x)", none,
       "no message names a unit"},
      {"a name only inside a word", 3, "engine: XP1 P12\nvtd-run: error code 18 (x)", none, "no message names"},
      {"code 99", 3, "engine: P1\nvtd-run: error code 99 (x)", none, "code 99"},
      {"an ordinary network that stops", 3, "engine: P1\nvtd-run: error code 18 (x)", none, "must run to its end",
       Ending::MustRun},
      {"the driver failing", 1, "vtd-run: cannot write", none, "exit 1: vtd-run: cannot write"},
      {"a run past the time limit", -1, "", none, "no end within 60 s", Ending::Any, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Row> rows = {{"face", "main", "1"}, {"cell", "main", "2"}, {"face", "main", "3"},
                             {"boundary", "left", "0"}, {"boundary", "right", "0"}};
    c.change(rows);
    const fs::path csv = dir_ / "csv";
    fs::remove_all(csv);
    fs::create_directories(csv);
    if (!rows.empty()) {
      std::ofstream out(csv / "window-001.csv");
      out << "window,start_s,end_s,status,status_text,unit,type,chain,kind,element,written,pressure_gas,pressure_oil,"
             "pressure_water,temperature_gas,temperature_oil,temperature_water,holdup_gas,holdup_oil,holdup_water\n";
      for (const Row& r : rows)
        out << "1,0,1,0,window completed,P1," << (r.kind != "boundary" ? "Pipe" : r.chain == "left" ? "inlet" : "outlet")
            << "," << r.chain << "," << r.kind << "," << r.element << "," << r.written << "," << r.pressure << ","
            << r.pressure << ",0," << r.temperature << "," << r.temperature << ",0," << r.gas << "," << r.oil
            << ",0\n";
    }
    Result r;
    r.status = c.status;
    r.err = c.err;
    r.timed_out = c.timed_out;
    const std::string breach = contract_breach(net, file, r, csv, c.ending);
    if (*c.named == '\0') EXPECT_EQ(breach, "");
    else EXPECT_NE(breach.find(c.named), std::string::npos) << breach;
  }
}

}  // namespace
}  // namespace vtd::apps::test
