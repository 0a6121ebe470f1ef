// CDSDMP end to end on small networks: the time step handed to the host, the two passes,
// and the codes 91 to 97 with failures injected into the stand-in host.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "coupling/results_writer.h"
#include "writer_fixture.h"

namespace vtd::coupling {
namespace {

using host::testing::SetCall;
using nlohmann::json;
using test::HostCallLog;
using test::WriterFixture;

json pipe(const std::string& name, int cells) {
  // Each pipe is 100 m per cell with a 0.3 m bore; valves and swages get 0.2 m.
  return {{"name", name}, {"type", "Pipe"}, {"cells", cells}, {"length", 100.0 * cells}, {"diameter", 0.3}};
}
json unit(const std::string& name, const std::string& type) { return {{"name", name}, {"type", type}, {"diameter", 0.2}}; }
json inlet(const std::string& at) {
  // A mass-flow schedule; the velocity call on this boundary's fluid is where code 96 is injected.
  return {{"at", at}, {"kind", "inlet"}, {"schedule", json::parse(R"([{"mass_flow": 2}])")}};
}
json outlet(const std::string& at) {
  // A pressure schedule; the calls on this boundary's fluid are where code 97 is injected.
  return {{"at", at}, {"kind", "outlet"}, {"schedule", json::parse(R"([{"pressure": 4e6}])")}};
}

/// inlet -> P1 -> V1 -> P2 -> outlet
json valve_line() {
  return test::network_text(2, json::array({pipe("P1", 2), unit("V1", "Valve"), pipe("P2", 2)}),
                            json::parse(R"([["P1.right", "V1.left"], ["V1.right", "P2.left"]])"),
                            json::array({inlet("P1.left"), outlet("P2.right")}));
}
/// inlet -> P1 -> T1 -> P2 -> outlet, T1 side -> P3 -> outlet
json tee_line() {
  json tee = unit("T1", "TJunction");
  tee["diameter"] = 0.3;  // the pipes' bore: ends joined directly have one bore
  return test::network_text(2, json::array({pipe("P1", 2), tee, pipe("P2", 1), pipe("P3", 1)}),
                            json::parse(R"([["P1.right", "T1.left"], ["T1.right", "P2.left"], ["T1.side", "P3.left"]])"),
                            json::array({inlet("P1.left"), outlet("P2.right"), outlet("P3.right")}));
}
/// inlet -> P1 -> V1 -> P2 -> S1 -> P3 -> outlet
json valve_and_swage_line() {
  return test::network_text(
      2, json::array({pipe("P1", 2), unit("V1", "Valve"), pipe("P2", 3), unit("S1", "Swage"), pipe("P3", 1)}),
      json::parse(R"([["P1.right", "V1.left"], ["V1.right", "P2.left"], ["P2.right", "S1.left"], ["S1.right", "P3.left"]])"),
      json::array({inlet("P1.left"), outlet("P3.right")}));
}

struct Outcome {
  // Both values start at -99, so a CDSDMP that never sets them shows up as a mismatch.
  int32_t status = -99;
  int32_t runtime = -99;
};
Outcome write_back(WriterFixture& fx, void* first = nullptr) {
  Outcome o;
  // The writer's status and the runtime status code are both captured, so the tests can check that
  // they agree.
  CDSDMP(first != nullptr ? first : fx.array(), fx.rec->GEN, fx.glb(), fx.cpt(), o.status);
  o.runtime = status::code();
  return o;
}

// Counts host set-calls on one fluid by pointer identity, so it tells which elements a pass
// reached.
int writes_to(const std::vector<SetCall>& log, const void* target) {
  int n = 0;
  for (const SetCall& c : log) n += c.target == target ? 1 : 0;
  return n;
}

/// The number k such that the given call is the k-th of its procedure in a clean run.
int64_t call_number(const std::vector<SetCall>& log, const std::string& proc, const void* target) {
  // Counts only calls of proc in a clean run and returns the 1-based index of the first one on
  // target; call_hooks().fail(proc, k) then fails exactly that call in a second run.
  int64_t k = 0;
  for (const SetCall& c : log) {
    if (c.procedure != proc) continue;
    ++k;
    if (c.target == target) return k;
  }
  ADD_FAILURE() << "no " << proc << " call on that target";
  return 0;
}

TEST(ResultsWriter, NoUnitOperationHandsOverTheTimeStepOnly) {
  WriterFixture fx(valve_line());
  HostCallLog log;
  // A pipeline array whose first element still names unit 1 but counts none.
  host::PipelineElement lone = fx.net.pipeline.front();
  // With the pipeline empty and the array base at the lone element, CDSDMP is expected to write
  // the time step into the first unit's settings and make no host calls.
  fx.net.pipeline.clear();
  fx.glb().PPL_ARRAY.base = &lone;
  fx.glb().DT_WANTED = 0.75;
  const Outcome o = write_back(fx, &lone);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.runtime, 0);
  EXPECT_EQ(fx.unit("P1").settings->CURRENT_DT, 0.75);
  EXPECT_TRUE(log.calls().empty());
}

TEST(ResultsWriter, TimeStepAbove100sReachesTheHostAs100s) {
  WriterFixture fx(valve_line());
  fx.glb().DT_WANTED = 250.0;
  EXPECT_EQ(write_back(fx).status, 0);
  EXPECT_EQ(fx.unit("P1").settings->CURRENT_DT, 100.0);
  // P2's CURRENT_DT is not written, so it keeps the fixture's value.
  EXPECT_EQ(fx.unit("P2").settings->CURRENT_DT, -32767.0) << "only the first unit's settings";
}

TEST(ResultsWriter, ANegativeTimeStepIsAModelFailureAndNothingIsWritten) {
  WriterFixture fx(valve_line());
  HostCallLog log;
  fx.glb().DT_WANTED = -1.0;
  const Outcome o = write_back(fx);
  EXPECT_EQ(o.status, 95);
  EXPECT_EQ(o.runtime, 95);
  EXPECT_TRUE(log.calls().empty());
  // Code 95 is expected to produce one host log line of class 2 and nothing else.
  ASSERT_EQ(fx.capture.lines.size(), 1u) << "to the host's log only";
  EXPECT_EQ(fx.capture.lines[0].text, "CDSDMP - model definition failure");
  EXPECT_EQ(fx.capture.lines[0].msg_class, 2);
}

TEST(ResultsWriter, AnUnknownTypeStopsTheFirstPassThere) {
  WriterFixture fx(valve_line());
  HostCallLog log;
  // An unknown type on P2 is expected to stop the first pass there: P1 and its inlet are written,
  // the valve and P2 are not, and the run ends with code 94.
  fx.unit("P2").type = static_cast<host::UnitType>(99);  // a name the writer does not know
  const Outcome o = write_back(fx);
  EXPECT_EQ(o.status, 94);
  EXPECT_EQ(o.runtime, 94);
  EXPECT_GT(writes_to(log.calls(), fx.main("P1", 3)->fluid), 0) << "pipe of unit 1";
  EXPECT_GT(writes_to(log.calls(), fx.main("P1", 1)->boundary->fluid), 0) << "inlet of unit 1";
  EXPECT_EQ(writes_to(log.calls(), fx.main("V1", 2)->fluid), 0) << "no valve";
  EXPECT_EQ(writes_to(log.calls(), fx.main("P2", 3)->fluid), 0);
  EXPECT_EQ(fx.capture.count_containing("INVALID UNIT OPERATION"), 1);
  EXPECT_EQ(fx.capture.count_containing("PLEXIT - simulation has finished with an error!"), 1);
}

TEST(ResultsWriter, ANetworkWithAnInletAValveAndASwageIsWrittenWhole) {
  WriterFixture fx(valve_and_swage_line());
  HostCallLog log;
  const Outcome o = write_back(fx);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.runtime, 0);
  EXPECT_TRUE(fx.capture.lines.empty());
  for (const char* name : {"P1", "V1", "P2", "S1", "P3"})
    for (host::ChainElement* e : fx.unit(name).main) EXPECT_GT(writes_to(log.calls(), e->fluid), 0) << name;
  for (const SetCall& c : log.calls()) EXPECT_EQ(c.status, 0) << c.procedure;
  EXPECT_EQ(fx.unit("P1").settings->CURRENT_DT, 0.25);
}

/// One failure injected per case; each is reported with its code and message.
struct Injection {
  const char* network;   // "valve", "tee", "swage"
  const char* procedure;
  // When target is empty, k gives the failing call number directly; otherwise k is 0 and is found
  // from a clean run.
  const char* target;    // a place whose first call of `procedure` fails, or "" with k
  int64_t k;
  int32_t code;
  const char* message;
};

// Any name other than tee or swage gives the valve line.
json network_named(const std::string& n) {
  if (n == "tee") return tee_line();
  if (n == "swage") return valve_and_swage_line();
  return valve_line();
}

// Returns null for an empty or unknown name; it is only called for rows with k = 0, whose target
// is named.
const void* target_named(WriterFixture& fx, const std::string& t) {
  if (t == "inlet") return fx.main("P1", 1)->boundary->fluid;
  if (t == "outlet") return fx.unit("P2").main.back()->boundary->fluid;
  if (t == "P1 face 1") return fx.main("P1", 1)->fluid;
  if (t == "T1 face 2") return fx.main("T1", 3)->fluid;
  if (t == "S1 second") return fx.main("S1", 2)->fluid;
  return nullptr;
}

TEST(ResultsWriter, InjectedFailuresGiveTheirCodes) {
  const Injection cases[] = {
      {"valve", "UOHRETURNFIRSTCHM", "", 1, 91, "PIPELINE DEFINITION ERROR"},
      {"valve", "FLDSETHOLDUP", "P1 face 1", 0, 91, "PIPELINE DEFINITION ERROR"},  // an intermediate set call
      {"valve", "UOHRETURNFIRSTCHM", "", 6, 92, "VALVE DEFINITION ERROR"},
      {"swage", "FLDSETPRESSURE", "S1 second", 0, 92, "SWAGE DEFINITION ERROR"},
      {"tee", "FLDSETTEMPERATURE", "T1 face 2", 0, 93, "TEE DEFINITION NOT IMPLEMENTED"},
      {"valve", "PPLRETURNUOH", "", 1, 95, "CDSDMP - model definition failure"},
      {"valve", "refsolver", "", 2, 95, "CDSDMP - model definition failure"},
      {"valve", "UOHTYPEOFUNITOP", "", 3, 95, "CDSDMP - model definition failure"},
      {"valve", "FLDSETVELOCITY", "inlet", 0, 96, "VELOCITY BOUNDARY CONDITION FAILURE"},
      {"valve", "FLDSETEQMASSFRACTION", "outlet", 0, 97, "PRESSURE BOUNDARY CONDITION FAILURE"},
  };
  for (const Injection& c : cases) {
    const std::string why = std::string(c.procedure) + " " + c.target + " -> " + std::to_string(c.code);
    int64_t k = c.k;
    // The call order depends on the network, so the failing call's number is taken from an
    // identical clean run.
    if (k == 0) {  // find the call in a clean run first
      WriterFixture clean(network_named(c.network));
      HostCallLog log;
      ASSERT_EQ(write_back(clean).status, 0) << why;
      k = call_number(log.calls(), c.procedure, target_named(clean, c.target));
    }
    WriterFixture fx(network_named(c.network));
    HostCallLog log;
    host::testing::call_hooks().fail(c.procedure, k);
    const Outcome o = write_back(fx);
    EXPECT_EQ(o.status, c.code) << why;
    EXPECT_EQ(o.runtime, c.code) << why;
    EXPECT_EQ(fx.capture.count_containing(c.message), 1) << why;
    // Model definition failures (95) are expected to log only their single line.
    if (c.code == 95) {
      EXPECT_EQ(fx.capture.lines.size(), 1u) << why << ": the log line only";
    }
  }
}

TEST(ResultsWriter, BothWordsZeroWritesTheRecordTwiceAndTheSecondFailureIs97) {
  // An outlet record whose inlet word is 0 as well is written by two CDTIOF calls.
  auto both_words = [](WriterFixture& fx) {
    // With both the outlet and inlet words 0, the record is written by two CDTIOF calls.
    host::BoundaryRecord* b = fx.unit("P2").main.back()->boundary;
    b->inlet = 0;
    return b->fluid;
  };
  // Each CDTIOF call makes two velocity calls on the boundary fluid, one per phase, so the third
  // call is the first of the second CDTIOF call.
  int64_t k = 0;  // the first velocity call on the boundary fluid in the second CDTIOF call
  {
    WriterFixture clean(valve_line());
    const host::Fluid* bf = both_words(clean);
    HostCallLog log;
    ASSERT_EQ(write_back(clean).status, 0);
    int seen = 0;
    for (const SetCall& c : log.calls()) {
      if (c.procedure != "FLDSETVELOCITY") continue;
      ++k;
      if (c.target == bf && ++seen == 3) break;
    }
    EXPECT_EQ(seen, 3);
    int all = 0;
    for (const SetCall& c : log.calls()) all += c.procedure == "FLDSETVELOCITY" && c.target == bf ? 1 : 0;
    EXPECT_EQ(all, 4) << "two phases, twice";
  }
  WriterFixture fx(valve_line());
  both_words(fx);
  HostCallLog log;
  // Failing that call fails the second write of the record, which is expected to report code 97
  // with the pressure boundary message.
  host::testing::call_hooks().fail("FLDSETVELOCITY", k);
  const Outcome o = write_back(fx);
  EXPECT_EQ(o.status, 97);
  EXPECT_EQ(fx.capture.count_containing("PRESSURE BOUNDARY CONDITION FAILURE"), 1);
}

}  // namespace
}  // namespace vtd::coupling
