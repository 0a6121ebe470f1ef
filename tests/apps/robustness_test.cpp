// Small networks the loader accepts, each a layout or a combination of settings where the
// engine once went wrong (tests/data/robustness; each file's description says what it is),
// run by the built vtd-run and held to the contract of run_contract.h: within a minute,
// exit 0 with a whole write-back, the loader's refusal with the JSON pointer of its cause,
// or an engine code whose messages name the unit. The ordinary networks among them (a
// shut-in line, a velocity inlet on a pipe's left end, the three-phase example in another
// simulation mode) may only run to their end.
#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <string>

#include "apps/driver_fixture.h"
#include "apps/run_contract.h"

namespace vtd::apps::test {
namespace {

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
                      Network{"SimMode4HoldupSum", "03-sim-mode-4-holdup-sum.json"},
                      Network{"TeeSideOutlet", "05-tee-side-outlet.json"},
                      Network{"SwageRightInlet3Phase", "06-swage-right-inlet-3phase.json"},
                      Network{"ColdInletTables", "08-cold-inlet-tables.json"},
                      Network{"StepBelowMinDt", "10-step-below-min-dt.json"},
                      Network{"VelocityInletValve", "11-velocity-inlet-valve.json"},
                      Network{"OwnDumpUnreadable", "12-own-dump-unreadable.json"},
                      Network{"VelocityInletLeft3Phase", "14-velocity-inlet-left-3phase.json", Ending::MustRun},
                      Network{"ThreePhaseExampleSimMode4", "15-three-phase-example-sim-mode-4.json", Ending::MustRun},
                      Network{"SimMode2PhaseChangeOff", "16-sim-mode-2-phase-change-off.json"},
                      Network{"BoreMismatch", "17-bore-mismatch.json"},
                      Network{"HoldupSumSimMode2", "18-holdup-sum-sim-mode-2.json"},
                      Network{"TeeSideOnPipeRightEnd", "19-tee-side-on-pipe-right-end.json"},
                      Network{"OutletOnValveLeftEnd", "20-outlet-on-valve-left-end.json"}),
    case_name);

// Known faults, kept here so that they run again once mended (run them with
// --gtest_also_run_disabled_tests):
// - tee-tee: the face between two tees joined end to end is written back with the initial
//   gas and oil holdups and no water (adding up to 0.98), and the side inlets of both tees
//   are never written;
// - valve-before-tee: the valve's elements between a pipe and a tee are never written and
//   keep their initial pressure while both neighbours moved;
// - shut-in: a closed, inclined three-phase line at rest cannot take the first step of its
//   second window ("cannot reduce time step further", no unit named); the same line less
//   inclined runs;
// - silent-after-cannot-reduce: a liquid-full line fed hard ends after about 20 s with
//   "cannot reduce time step further" and the crash-dump limit, no message naming the unit;
// - tee-fed-at-left-end: two tees joined directly, the first fed at its left end and its
//   side, write back the face between them with holdups adding up to 0.98.
INSTANTIATE_TEST_SUITE_P(DISABLED_Known, Robustness,
                         ::testing::Values(Network{"TeeTee3Phase", "02-tee-tee-3phase.json"},
                                           Network{"ValveBeforeTee", "04-valve-before-tee.json"},
                                           Network{"ShutIn3Phase", "07-shut-in-3phase.json", Ending::MustRun},
                                           Network{"SilentAfterCannotReduce", "09-silent-after-cannot-reduce.json"},
                                           Network{"TeeFedAtLeftEnd", "13-tee-fed-at-left-end.json"}),
                         case_name);

}  // namespace
}  // namespace vtd::apps::test
