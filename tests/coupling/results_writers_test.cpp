// The per-type results writers on small networks built by hand, checked against the set
// calls the stand-in host received.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "coupling/results_detail.h"
#include "writer_fixture.h"

namespace vtd::coupling::results {
namespace {

using host::ChainElement;
using host::testing::SetCall;
using nlohmann::json;
using test::HostCallLog;
using test::WriterFixture;

/// Queries on the set-call log.
class Calls {
 public:
  explicit Calls(const std::vector<SetCall>& log) : log_(log) {}
  std::vector<SetCall> of(const std::string& proc, const void* target, int32_t index = -1) const {
    std::vector<SetCall> out;
    for (const SetCall& c : log_)
      if (c.procedure == proc && c.target == target && (index < 0 || c.index == index)) out.push_back(c);
    return out;
  }
  int count(const std::string& proc, const void* target, int32_t index = -1) const {
    return static_cast<int>(of(proc, target, index).size());
  }
  /// The last value written; NaN when there was none.
  double value(const std::string& proc, const void* target, int32_t index) const {
    const std::vector<SetCall> c = of(proc, target, index);
    return c.empty() ? std::nan("") : c.back().value;
  }
  /// Targets in the order of their first call, among the given ones.
  std::vector<const void*> order(const std::vector<const void*>& among) const {
    std::vector<const void*> out;
    for (const SetCall& c : log_)
      if (std::find(among.begin(), among.end(), c.target) != among.end() &&
          std::find(out.begin(), out.end(), c.target) == out.end())
        out.push_back(c.target);
    return out;
  }
  bool any_value(double v) const {
    return std::any_of(log_.begin(), log_.end(), [v](const SetCall& c) { return c.value == v; });
  }

 private:
  const std::vector<SetCall>& log_;
};

const json TWO_LAYERS = json::parse(R"([{"thickness": 0.01, "density": 7800, "conductivity": 45, "heat_capacity": 480},
                                        {"thickness": 0.05, "density": 900, "conductivity": 0.2, "heat_capacity": 1800}])");

json pipe(const std::string& name, int cells, const json& insulation = json::array()) {
  json p = {{"name", name}, {"type", "Pipe"}, {"cells", cells}, {"length", 100.0 * cells}, {"diameter", 0.3}};
  if (!insulation.empty()) p["insulation"] = insulation;
  return p;
}
json inlet(const std::string& at) {
  return {{"at", at}, {"kind", "inlet"}, {"schedule", json::parse(R"([{"mass_flow": 2}])")}};
}
json outlet(const std::string& at) {
  return {{"at", at}, {"kind", "outlet"}, {"schedule", json::parse(R"([{"pressure": 4e6}])")}};
}

struct Ctx {
  explicit Ctx(WriterFixture& fx) : cx{fx.rec->GEN, fx.glb(), fx.cpt(), fx.capture.address()} {}
  WriterContext cx;
};

// ---- pipes ----

class PipeWriter : public ::testing::Test {
 protected:
  // inlet -> P1 (2 cells) -> P2 (2 cells) -> outlet; components FILL 1, BREAK 2, P1 3, P2 4
  WriterFixture fx{test::network_text(2, json::array({pipe("P1", 2, TWO_LAYERS), pipe("P2", 2, TWO_LAYERS)}),
                                      json::parse(R"([["P1.right", "P2.left"]])"),
                                      json::array({inlet("P1.left"), outlet("P2.right")}))};
  HostCallLog log;
  Calls calls{log.calls()};
  const void* fluid(const std::string& unit, int i) { return fx.main(unit, i)->fluid; }
};

TEST_F(PipeWriter, TwoCellsAreFiveElementsWithTheirOwnStates) {
  ASSERT_EQ(fx.comp_of("P1"), 3);
  ASSERT_EQ(fx.comp_of("P2"), 4);
  CPTEL_T& P2 = fx.comp("P2");
  CPTEL_T& P1 = fx.comp("P1");
  P2.FACES(2).VV(2) = -4.0;  // face 2 flows backwards: its donor is cell 2
  P2.FACES(2).VL(2) = -1.0;
  P2.FACES(1).REGFLG(6) = P2.FACES(1).REGFLG(2) = 1;  // keep on the first face: 10
  P2.FACES(2).REGFLG(9) = P2.FACES(2).REGFLG(3) = 1;  // 31
  P2.FACES(3).REGFLG(5) = 1;                          // keep: 31 again

  Ctx run(fx);
  EXPECT_EQ(CDTPIP(run.cx, fx.uoh("P2"), 4), 0);

  const std::vector<const void*> p2 = {fluid("P2", 1), fluid("P2", 2), fluid("P2", 3), fluid("P2", 4), fluid("P2", 5)};
  EXPECT_EQ(calls.order(p2), p2) << "face 1, cell 1, face 2, cell 2, face 3";

  // Velocities of each face; cells get none.
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(calls.value("FLDSETVELOCITY", fluid("P2", 2 * i - 1), 1), P2.FACES(i).VV(2));
    EXPECT_EQ(calls.value("FLDSETVELOCITY", fluid("P2", 2 * i - 1), 2), P2.FACES(i).VL(2));
  }
  EXPECT_EQ(calls.count("FLDSETVELOCITY", fluid("P2", 2)), 0);

  // Flow derivatives: face 1 takes face 2's, end faces get theirs twice, the outlet's
  // boundary fluid once.
  const struct {
    int element, face, times;
  } dfdp[] = {{1, 2, 2}, {3, 2, 1}, {5, 3, 2}};
  for (const auto& d : dfdp) {
    const auto gas = calls.of("FLDSETDFDP", fluid("P2", d.element), 1);
    ASSERT_EQ(static_cast<int>(gas.size()), d.times) << "element " << d.element;
    for (const SetCall& c : gas) EXPECT_EQ(c.value, DFDP_GAS(P2, d.face));
    EXPECT_EQ(calls.value("FLDSETDFDP", fluid("P2", d.element), 2), DFDP_LIQ(P2, d.face));
  }
  const host::Fluid* outlet_fluid = fx.main("P2", 5)->boundary->fluid;
  EXPECT_EQ(calls.count("FLDSETDFDP", outlet_fluid), 2);
  EXPECT_EQ(calls.value("FLDSETDFDP", outlet_fluid, 1), DFDP_GAS(P2, 3));

  // Faces get both equilibrium mass fractions, cells only that of phase 1.
  EXPECT_EQ(calls.count("FLDSETEQMASSFRACTION", fluid("P2", 3)), 2);
  EXPECT_EQ(calls.count("FLDSETEQMASSFRACTION", fluid("P2", 2)), 1);
  EXPECT_EQ(calls.value("FLDSETEQMASSFRACTION", fluid("P2", 2), 1), 1.0 - P2.CELLS(1).XL);
  EXPECT_EQ(calls.value("FLDSETEQMASSFRACTION", fluid("P2", 3), 2), P2.CELLS(2).XL) << "face 2: donor cell 2";

  // Donors: face 1 between P1's last cell and cell 1, flowing forwards; face 2 backwards;
  // face 3 between cell 2 and the outlet's cell.
  EXPECT_EQ(calls.value("FLDSETTEMPERATURE", fluid("P2", 1), 1), P1.CELLS(2).TV(2));
  EXPECT_EQ(calls.value("FLDSETTEMPERATURE", fluid("P2", 3), 1), P2.CELLS(2).TV(2));
  EXPECT_EQ(calls.value("FLDSETHOLDUP", fluid("P2", 3), 2), 1.0 - P2.CELLS(2).ALP(2));
  EXPECT_EQ(calls.value("FLDSETTEMPERATURE", fluid("P2", 5), 1), P2.CELLS(2).TV(2));
  // Pressures: a face the cell after it, a cell its own; the first cell's also reaches
  // the left neighbour's last element.
  EXPECT_EQ(calls.value("FLDSETPRESSURE", fluid("P2", 1), 2), P2.CELLS(1).P(2));
  EXPECT_EQ(calls.value("FLDSETPRESSURE", fluid("P2", 4), 1), P2.CELLS(2).P(2));
  EXPECT_EQ(calls.count("FLDSETPRESSURE", fluid("P1", 5)), 2);
  EXPECT_EQ(calls.value("FLDSETPRESSURE", fluid("P1", 5), 1), P2.CELLS(1).P(2));
  EXPECT_EQ(calls.count("FLDSETPRESSURE", fluid("P1", 4)), 0);

  // Flow regimes.
  EXPECT_EQ(calls.value("FLDSETFLOWREGIME", fluid("P2", 1), 0), 10);
  EXPECT_EQ(calls.value("FLDSETFLOWREGIME", fluid("P2", 3), 0), 31);
  EXPECT_EQ(calls.value("FLDSETFLOWREGIME", fluid("P2", 5), 0), 31);

  // Wall temperatures: first face its right cell, last face its left cell, an inner face
  // the mean, a cell its own; NWALL 3 gives two inner and one outer temperature.
  auto ins = [&](int i) { return fx.main("P2", i)->insulation; };
  EXPECT_EQ(calls.value("INSSETINTERNALTEMPERATURE", ins(1), 1), P2.CELLS(1).TWN(1));
  EXPECT_EQ(calls.value("INSSETINTERNALTEMPERATURE", ins(3), 2), 0.5 * (P2.CELLS(1).TWN(2) + P2.CELLS(2).TWN(2)));
  EXPECT_EQ(calls.value("INSSETEXTERNALTEMPERATURE", ins(5), 2), P2.CELLS(2).TWN(3));
  EXPECT_EQ(calls.value("INSSETINTERNALTEMPERATURE", ins(4), 1), P2.CELLS(2).TWN(1));
  EXPECT_EQ(calls.count("INSSETINTERNALTEMPERATURE", ins(4)), 2);
  // No compositions in a table run.
  EXPECT_EQ(calls.count("INITFLUIDCONCS", fluid("P2", 1)), 0);
}

TEST_F(PipeWriter, FirstFaceAtAnInletTakesTheBoundaryCell) {
  CPTEL_T& fill = fx.comp(1);
  Ctx run(fx);
  EXPECT_EQ(CDTPIP(run.cx, fx.uoh("P1"), 3), 0);
  EXPECT_EQ(calls.value("FLDSETTEMPERATURE", fluid("P1", 1), 2), fill.CELLS(1).TL(2));
  EXPECT_EQ(calls.count("FLDSETDFDP", fx.main("P1", 1)->boundary->fluid), 2);
}

TEST_F(PipeWriter, ComponentsTheRecordsDoNotHoldAreRefused) {
  Ctx run(fx);
  for (int32_t m : {0, -3, 5, 1000}) {
    fx.capture.lines.clear();
    EXPECT_EQ(CDTPIP(run.cx, fx.uoh("P2"), m), -1) << m;
    ASSERT_EQ(fx.capture.lines.size(), 1u);
    EXPECT_EQ(fx.capture.lines[0].text, "CDTPIP - Component number not found");
    EXPECT_EQ(fx.capture.lines[0].msg_class, 2);
  }
  EXPECT_TRUE(log.calls().empty());
}

TEST_F(PipeWriter, ANeighbourWithoutAComponentEndsTheWalkAsAFailure) {
  // The outlet's settings carry no component: the last face is written up to its flow
  // derivatives, and the writer reports it instead of success.
  fx.resolve(fx.main("P2", 5)->boundary->model_ref).COMPONENT_NUMBER = -32767;
  Ctx run(fx);
  EXPECT_EQ(CDTPIP(run.cx, fx.uoh("P2"), 4), -1);
  EXPECT_EQ(calls.count("FLDSETDFDP", fluid("P2", 5)), 4);
  EXPECT_EQ(calls.count("FLDSETPRESSURE", fluid("P2", 5)), 0);
}

TEST_F(PipeWriter, AFailedSetCallIsReportedThoughLaterCallsSucceed) {
  host::testing::call_hooks().fail("FLDSETHOLDUP", 2);
  Ctx run(fx);
  EXPECT_EQ(CDTPIP(run.cx, fx.uoh("P2"), 4), 9);
  // The order of writes is unchanged: the walk went on to the last face.
  EXPECT_EQ(calls.count("FLDSETVELOCITY", fluid("P2", 5)), 2);
}

/// The composition calls on the given fluids, as "PROCEDURE phase k" lines (the target's
/// position in `fluids` first when there are several).
std::vector<std::string> composition_calls(const std::vector<SetCall>& log, const std::vector<const void*>& fluids) {
  std::vector<std::string> out;
  for (const SetCall& c : log) {
    const auto it = std::find(fluids.begin(), fluids.end(), c.target);
    if (it == fluids.end()) continue;
    if (c.procedure.find("CONC") == std::string::npos) continue;
    std::string line = fluids.size() > 1 ? 'T' + std::to_string(it - fluids.begin() + 1) + ' ' : "";
    line += c.procedure + " " + std::to_string(c.index) + " " + std::to_string(c.k);
    out.push_back(line);
  }
  return out;
}

TEST(Compositions, OneFluidInterleavesMassAndMoleThenWater) {
  WriterFixture fx(test::network_text(3, json::array({pipe("P1", 1)}), json::array(),
                                      json::array({inlet("P1.left"), outlet("P1.right")})),
                   2, 1);
  HostCallLog log;
  Ctx run(fx);
  CPTEL_T& P = fx.comp("P1");
  EXPECT_EQ(CDTPIP(run.cx, fx.uoh("P1"), fx.comp_of("P1")), 0);
  const std::vector<std::string> expected = {
      "INITFLUIDMASSCONCS 0 0",      "INITFLUIDCONCS 0 0",
      "FLDSETSTREAMMASSCONCS 0 1",   "FLDSETSTREAMCONCS 0 1",   "FLDSETMASSCONCENTRATION 1 1",
      "FLDSETCONCENTRATION 1 1",     "FLDSETMASSCONCENTRATION 2 1", "FLDSETCONCENTRATION 2 1",
      "FLDSETSTREAMMASSCONCS 0 2",   "FLDSETSTREAMCONCS 0 2",   "FLDSETMASSCONCENTRATION 1 2",
      "FLDSETCONCENTRATION 1 2",     "FLDSETMASSCONCENTRATION 2 2", "FLDSETCONCENTRATION 2 2",
      "FLDSETMASSCONCENTRATION 3 1", "FLDSETCONCENTRATION 3 1", "FLDSETMASSCONCENTRATION 3 2",
      "FLDSETCONCENTRATION 3 2"};
  EXPECT_EQ(composition_calls(log.calls(), {fx.main("P1", 2)->fluid}), expected);
  Calls calls(log.calls());
  const void* cell = fx.main("P1", 2)->fluid;
  EXPECT_EQ(calls.of("FLDSETCONCENTRATION", cell, 3).back().value, P.CELLS(1).PHASE3->WATCONC(2, 2));
  EXPECT_EQ(calls.of("FLDSETMASSCONCENTRATION", cell, 2).front().value, P.CELLS(1).OILMCONC(1, 2));
  EXPECT_EQ(calls.of("INITFLUIDCONCS", cell).front().value, 2);
  // With water the holdups are the cell's own three fractions, and every phase is written.
  EXPECT_EQ(calls.value("FLDSETHOLDUP", cell, 2), P.CELLS(1).PHASE3->OILALP(2));
  EXPECT_EQ(calls.value("FLDSETHOLDUP", cell, 3), P.CELLS(1).PHASE3->ALPW);
  EXPECT_EQ(calls.value("FLDSETTEMPERATURE", cell, 3), P.CELLS(1).PHASE3->TWAT(2));
  const void* face = fx.main("P1", 1)->fluid;
  EXPECT_EQ(calls.value("FLDSETVELOCITY", face, 3), P.FACES(1).PHASE3->VW(2));
  EXPECT_EQ(calls.value("FLDSETDFDP", face, 3), DFDP_WAT(P, 2));
}

TEST(Compositions, TwoTargetsTakeEachValueInTurnMassFirst) {
  WriterFixture fx(test::network_text(
                       2, json::array({pipe("P1", 2), json{{"name", "V1"}, {"type", "Valve"}, {"diameter", 0.1}}, pipe("P2", 2)}),
                       json::parse(R"([["P1.right", "V1.left"], ["V1.right", "P2.left"]])"),
                       json::array({inlet("P1.left"), outlet("P2.right")})),
                   1, 1);
  HostCallLog log;
  Ctx run(fx);
  EXPECT_EQ(CDTVLV(run.cx, fx.uoh("V1"), fx.comp_of("V1")), 0);
  const std::vector<std::string> expected = {
      "T1 INITFLUIDMASSCONCS 0 0",        "T2 INITFLUIDMASSCONCS 0 0",        "T1 FLDSETSTREAMMASSCONCS 0 1",
      "T2 FLDSETSTREAMMASSCONCS 0 1",     "T1 FLDSETMASSCONCENTRATION 1 1",   "T2 FLDSETMASSCONCENTRATION 1 1",
      "T1 FLDSETMASSCONCENTRATION 2 1",   "T2 FLDSETMASSCONCENTRATION 2 1",   "T1 INITFLUIDCONCS 0 0",
      "T2 INITFLUIDCONCS 0 0",            "T1 FLDSETSTREAMCONCS 0 1",         "T2 FLDSETSTREAMCONCS 0 1",
      "T1 FLDSETCONCENTRATION 1 1",       "T2 FLDSETCONCENTRATION 1 1",       "T1 FLDSETCONCENTRATION 2 1",
      "T2 FLDSETCONCENTRATION 2 1"};
  EXPECT_EQ(composition_calls(log.calls(), {fx.main("V1", 1)->fluid, fx.main("P1", 5)->fluid}), expected);
}

// ---- boundaries ----

json boundary_network(int phases) {
  return test::network_text(phases, json::array({pipe("P1", 2), pipe("P2", 2)}), json::parse(R"([["P1.right", "P2.left"]])"),
                            json::array({inlet("P1.left"), outlet("P2.right")}));
}

TEST(BoundaryWriter, InletAtAFirstElementIsItsOwnDonorAndGetsNoCompositions) {
  WriterFixture fx(boundary_network(2), 2, 1);
  HostCallLog log;
  Calls calls(log.calls());
  CPTEL_T& B = fx.comp(1);
  B.FACES(1).VV(2) = -2.0;  // whatever the direction, the cell is the boundary's
  ChainElement* E = fx.main("P1", 1);
  Ctx run(fx);
  EXPECT_EQ(CDTIOF(run.cx, reinterpret_cast<intptr_t>(E)), 0);
  const host::Fluid* bf = E->boundary->fluid;
  for (const void* f : {static_cast<const void*>(bf), static_cast<const void*>(E->fluid)}) {
    EXPECT_EQ(calls.value("FLDSETPRESSURE", f, 2), B.CELLS(1).P(2));
    EXPECT_EQ(calls.value("FLDSETDENSITY", f, 1), B.CELLS(1).ROV(2));
    EXPECT_EQ(calls.value("FLDSETVELOCITY", f, 1), -2.0);
    EXPECT_EQ(calls.value("FLDSETEQMASSFRACTION", f, 2), B.CELLS(1).XL);
    EXPECT_EQ(calls.count("INITFLUIDMASSCONCS", f), 0);
    EXPECT_EQ(calls.count("FLDSETSTREAMCONCS", f), 0);
  }
  EXPECT_EQ(calls.value("FLDSETTEMPERATURE", bf, 1), B.CELLS(1).TV(2));
  EXPECT_EQ(calls.value("FLDSETHOLDUP", E->fluid, 1), B.CELLS(1).ALP(2));
  EXPECT_EQ(calls.order({bf, E->fluid}).front(), bf) << "the boundary fluid first";
}

TEST(BoundaryWriter, OutletAtALastElementFollowsTheFluxAndTakesTBRK) {
  WriterFixture fx(boundary_network(2), 2, 1);
  HostCallLog log;
  Calls calls(log.calls());
  CPTEL_T& B = fx.comp(2);
  CPTEL_T& P2 = fx.comp("P2");
  ASSERT_TRUE(B.CTYPE == "BREAK");
  ChainElement* E = fx.main("P2", 5);
  const host::Fluid* bf = E->boundary->fluid;
  Ctx run(fx);

  // Leaving the network: the pipe's last cell is the donor, compositions go out, to the
  // element first.
  EXPECT_EQ(CDTIOF(run.cx, reinterpret_cast<intptr_t>(E)), 0);
  for (int p : {1, 2}) EXPECT_EQ(calls.value("FLDSETTEMPERATURE", bf, p), B.CREAL(creal::TBRK));
  EXPECT_EQ(calls.value("FLDSETTEMPERATURE", E->fluid, 1), P2.CELLS(2).TV(2));
  EXPECT_EQ(calls.value("FLDSETHOLDUP", bf, 1), 0.9);
  EXPECT_NEAR(calls.value("FLDSETHOLDUP", bf, 2), 0.1, 1e-15);
  EXPECT_EQ(calls.value("FLDSETHOLDUP", E->fluid, 1), P2.CELLS(2).ALP(2));
  EXPECT_EQ(calls.value("FLDSETDENSITY", bf, 2), P2.CELLS(2).ROL(2));
  EXPECT_EQ(calls.value("FLDSETEQMASSFRACTION", E->fluid, 1), 1.0 - B.CELLS(1).XL) << "from the boundary cell";
  ASSERT_EQ(calls.count("FLDSETSTREAMMASSCONCS", E->fluid), 2);
  EXPECT_EQ(calls.value("FLDSETSTREAMMASSCONCS", bf, 0), P2.CELLS(2).STRMCONC(2, 2));
  EXPECT_EQ(calls.value("FLDSETCONCENTRATION", bf, 2), P2.CELLS(2).OILCONC(2, 2));
  EXPECT_EQ(calls.order({bf, E->fluid}).front(), bf);
  const auto inits = calls.of("INITFLUIDMASSCONCS", E->fluid);
  ASSERT_EQ(inits.size(), 1u);
  EXPECT_EQ(inits[0].value, 2);

  // Entering through the outlet: the boundary cell is the donor, no compositions.
  log.clear();
  B.FACES(1).VV(2) = -5.0;
  B.FACES(1).VL(2) = -1.0;
  EXPECT_EQ(CDTIOF(run.cx, reinterpret_cast<intptr_t>(E)), 0);
  EXPECT_EQ(calls.value("FLDSETTEMPERATURE", E->fluid, 1), B.CELLS(1).TV(2));
  EXPECT_EQ(calls.count("FLDSETSTREAMMASSCONCS", E->fluid), 0);

  // Nothing flows: G = 0 writes no compositions either.
  log.clear();
  B.FACES(1).VV(2) = B.FACES(1).VL(2) = 0.0;
  EXPECT_EQ(CDTIOF(run.cx, reinterpret_cast<intptr_t>(E)), 0);
  EXPECT_EQ(calls.count("INITFLUIDMASSCONCS", bf), 0);
}

TEST(BoundaryWriter, ElementTakesTheVelocityInTheUnitsDirection) {
  // The boundary face holds the boundary's own velocities, an inlet's positive into the
  // network. The engine hands them to the unit's end face turned by the junction's sign;
  // the element, a face of the unit like the others of its chain, takes them the same way,
  // and the boundary fluid keeps the boundary's own. An inlet on a last element delivering
  // 3 m/s is flow against the unit's direction there: -3 m/s on the element, with the
  // inlet cell as its donor.
  struct Case {
    const char* name;
    double sign;  // GEN%VSI of the inlet's junction
  };
  for (const Case& c : {Case{"inlet on a last element", -1.0}, Case{"same direction", 1.0}}) {
    SCOPED_TRACE(c.name);
    WriterFixture fx(test::network_text(2, json::array({pipe("P1", 2), pipe("P2", 2)}),
                                        json::parse(R"([["P1.right", "P2.left"]])"),
                                        json::array({outlet("P1.left"), inlet("P2.right")})),
                     2, 1);
    HostCallLog log;
    Calls calls(log.calls());
    CPTEL_T* B = nullptr;
    for (int32_t n = 1; n <= fx.glb().NCOMP; ++n)
      if (fx.comp(n).CTYPE == "FILL ") B = &fx.comp(n);
    ASSERT_NE(B, nullptr);
    GEN_T& gen = fx.rec->GEN;
    ASSERT_EQ(gen.VSI.allocate(1), 0);
    gen.VSI(1) = c.sign;
    B->JCOL(1) = 1;
    B->FACES(1).VV(2) = 3.0;
    B->FACES(1).VL(2) = 0.5;
    ChainElement* E = fx.main("P2", 5);
    Ctx run(fx);
    EXPECT_EQ(CDTIOF(run.cx, reinterpret_cast<intptr_t>(E)), 0);
    const host::Fluid* bf = E->boundary->fluid;
    EXPECT_EQ(calls.value("FLDSETVELOCITY", bf, 1), 3.0);
    EXPECT_EQ(calls.value("FLDSETVELOCITY", bf, 2), 0.5);
    EXPECT_EQ(calls.value("FLDSETVELOCITY", E->fluid, 1), c.sign * 3.0);
    EXPECT_EQ(calls.value("FLDSETVELOCITY", E->fluid, 2), c.sign * 0.5);
    // Entering from the inlet, the element carries the inlet cell's state; read the other
    // way, the unit's last cell would be the donor.
    ASSERT_NE(B->CELLS(1).ALP(2), fx.comp("P2").CELLS(2).ALP(2));
    const CPTCELL_T& donor = c.sign < 0.0 ? B->CELLS(1) : fx.comp("P2").CELLS(2);
    EXPECT_EQ(calls.value("FLDSETHOLDUP", E->fluid, 1), donor.ALP(2));
    EXPECT_EQ(calls.value("FLDSETTEMPERATURE", E->fluid, 1), donor.TV(2));
  }
}

TEST(BoundaryWriter, WaterShareIsBoundedAndZeroWithoutFlow) {
  WriterFixture fx(boundary_network(3));
  HostCallLog log;
  Calls calls(log.calls());
  CPTEL_T& B = fx.comp(2);
  CPTEL_T& P2 = fx.comp("P2");
  ChainElement* E = fx.main("P2", 5);
  const host::Fluid* bf = E->boundary->fluid;
  Ctx run(fx);
  struct Case {
    double vv, vl, vw, w;
    const char* why;
  };
  // G = ARV VV + ARL VL + ARW VW with ARL of the boundary cell 100 (VL < 0) and ARW of the
  // pipe's cell 300 (VW > 0): Gw / G = 300 / 200 = 1.5.
  B.CELLS(1).ARL(2) = 100.0;
  P2.CELLS(2).PHASE3->ARW(2) = 300.0;
  const Case cases[] = {{0.0, -1.0, 1.0, 0.999, "Gw / G = 1.5 is held at 0.999"},
                        {0.0, 0.0, 0.0, 0.0, "G = 0: no share"},
                        {0.0, -3.0, 1.0, 0.0, "G = 0 with water in and oil out: no share, not Gw / 0"}};
  for (const Case& c : cases) {
    log.clear();
    B.FACES(1).VV(2) = c.vv, B.FACES(1).VL(2) = c.vl, B.FACES(1).PHASE3->VW(2) = c.vw;
    EXPECT_EQ(CDTIOF(run.cx, reinterpret_cast<intptr_t>(E)), 0) << c.why;
    const double XL = B.CELLS(1).XL;
    for (const void* f : {static_cast<const void*>(bf), static_cast<const void*>(E->fluid)}) {
      EXPECT_EQ(calls.value("FLDSETEQMASSFRACTION", f, 3), c.w) << c.why;
      EXPECT_EQ(calls.value("FLDSETEQMASSFRACTION", f, 2), (1.0 - c.w) * XL) << c.why;
      EXPECT_EQ(calls.value("FLDSETEQMASSFRACTION", f, 1), (1.0 - XL) * (1.0 - c.w)) << c.why;
    }
    // The boundary's holdups add up to 1: void 0.9, oil 0.07, water the rest.
    double sum = 0.0;
    for (int p : {1, 2, 3}) sum += calls.value("FLDSETHOLDUP", bf, p);
    EXPECT_NEAR(sum, 1.0, 1e-15);
    EXPECT_EQ(calls.value("FLDSETTEMPERATURE", bf, 3), B.CREAL(creal::TBRK));
  }
}

TEST(BoundaryWriter, AnOutletsHoldupsAddUpToOneWhateverOilItsHostFluidGave) {
  // The outlet builder makes every three-phase BREAK all gas (ALPBRK 1) and keeps the host
  // fluid's oil holdup as OILBRK: the oil then takes what the gas leaves, as in the BREAK's
  // update.
  WriterFixture fx(boundary_network(3));
  HostCallLog log;
  Calls calls(log.calls());
  CPTEL_T& B = fx.comp(2);
  ChainElement* E = fx.main("P2", 5);
  const host::Fluid* bf = E->boundary->fluid;
  Ctx run(fx);
  struct Case {
    double alpbrk, oilbrk, gas, oil, water;
  };
  const Case cases[] = {{1.0, 0.03, 1.0, 0.0, 0.0}, {0.95, 0.03, 0.95, 0.03, 0.02}, {0.9, 0.2, 0.9, 0.1, 0.0}};
  for (const Case& c : cases) {
    log.clear();
    B.CFLUX(cflux::ALPBRK) = c.alpbrk;
    B.PHASE3->OILBRK = c.oilbrk;
    EXPECT_EQ(CDTIOF(run.cx, reinterpret_cast<intptr_t>(E)), 0);
    EXPECT_EQ(calls.value("FLDSETHOLDUP", bf, 1), c.gas) << c.alpbrk << " " << c.oilbrk;
    EXPECT_NEAR(calls.value("FLDSETHOLDUP", bf, 2), c.oil, 1e-15) << c.alpbrk << " " << c.oilbrk;
    EXPECT_NEAR(calls.value("FLDSETHOLDUP", bf, 3), c.water, 1e-15) << c.alpbrk << " " << c.oilbrk;
  }
}

TEST(BoundaryWriter, ATwoPhaseOutletHandsBackTheGasHoldupItWasGiven) {
  // A two-phase BREAK holds the gas holdup of its host boundary: that is what goes back,
  // the liquid taking the rest, whichever way the fluid flows through the outlet.
  WriterFixture fx(boundary_network(2), 2, 1);
  HostCallLog log;
  Calls calls(log.calls());
  CPTEL_T& B = fx.comp(2);
  ChainElement* E = fx.main("P2", 5);
  const host::Fluid* bf = E->boundary->fluid;
  Ctx run(fx);
  for (const double alpbrk : {0.0, 0.3, 1.0}) {
    for (const double v : {2.0, -2.0}) {
      log.clear();
      B.CFLUX(cflux::ALPBRK) = alpbrk;
      B.FACES(1).VV(2) = B.FACES(1).VL(2) = v;
      EXPECT_EQ(CDTIOF(run.cx, reinterpret_cast<intptr_t>(E)), 0);
      EXPECT_EQ(calls.value("FLDSETHOLDUP", bf, 1), alpbrk) << alpbrk << " " << v;
      EXPECT_EQ(calls.value("FLDSETHOLDUP", bf, 2), 1.0 - alpbrk) << alpbrk << " " << v;
      EXPECT_NEAR(calls.value("FLDSETHOLDUP", bf, 1) + calls.value("FLDSETHOLDUP", bf, 2), 1.0, 1e-15);
    }
  }
}

// ---- valves and swages ----

json valve_network(bool reversed) {
  return test::network_text(
      2, json::array({pipe("P1", 3), json{{"name", "V1"}, {"type", "Valve"}, {"diameter", 0.1}}, pipe("P2", 3)}),
      reversed ? json::parse(R"([["P1.right", "V1.left"], ["V1.right", "P2.right"]])")
               : json::parse(R"([["P1.right", "V1.left"], ["V1.right", "P2.left"]])"),
      json::array({inlet("P1.left"), outlet(reversed ? "P2.left" : "P2.right")}));
}

TEST(ValveWriter, ThreeGroupsAroundTheValveFace) {
  WriterFixture fx(valve_network(false));
  HostCallLog log;
  Calls calls(log.calls());
  CPTEL_T& L = fx.comp("P1");
  CPTEL_T& R = fx.comp("P2");
  ASSERT_EQ(fx.comp_of("V1"), fx.comp_of("P1"));
  Ctx run(fx);
  EXPECT_EQ(CDTVLV(run.cx, fx.uoh("V1"), fx.comp_of("V1")), 0);

  const void* E1 = fx.main("V1", 1)->fluid;
  const void* E2 = fx.main("V1", 2)->fluid;
  const void* E3 = fx.main("V1", 3)->fluid;
  const void* Y = fx.main("P1", 7)->fluid;
  const void* X = fx.main("P2", 1)->fluid;
  // Group 1: E1 and Y from face 3 of the left pipe, pressure of its cell 3.
  for (const void* t : {E1, Y}) {
    EXPECT_EQ(calls.value("FLDSETVELOCITY", t, 1), L.FACES(3).VV(2));
    EXPECT_EQ(calls.value("FLDSETDFDP", t, 1), L.FACES(3).DVVDP) << "velocity derivatives, not mass flow";
    EXPECT_EQ(calls.value("FLDSETPRESSURE", t, 1), L.CELLS(3).P(2));
    EXPECT_EQ(calls.value("FLDSETTEMPERATURE", t, 1), L.CELLS(2).TV(2));
    EXPECT_EQ(calls.count("FLDSETEQMASSFRACTION", t), 1);
  }
  // Group 2: E2 from the valve face, pressure of the right pipe's first cell.
  EXPECT_EQ(calls.value("FLDSETVELOCITY", E2, 2), L.FACES(4).VL(2));
  EXPECT_EQ(calls.value("FLDSETDFDP", E2, 2), L.FACES(4).DVLDP);
  EXPECT_EQ(calls.value("FLDSETPRESSURE", E2, 1), R.CELLS(1).P(2));
  EXPECT_EQ(calls.value("FLDSETHOLDUP", E2, 1), L.CELLS(3).ALP(2));
  // Group 3: E3 and X from face 2 of the right pipe.
  for (const void* t : {E3, X}) {
    EXPECT_EQ(calls.value("FLDSETVELOCITY", t, 1), R.FACES(2).VV(2));
    EXPECT_EQ(calls.value("FLDSETPRESSURE", t, 1), R.CELLS(1).P(2));
    EXPECT_EQ(calls.value("FLDSETDENSITY", t, 2), R.CELLS(1).ROL(2));
  }
  // Each value goes to the first target and then to the second.
  EXPECT_EQ(calls.order({E1, Y}), (std::vector<const void*>{E1, Y}));
}

TEST(ValveWriter, RightPipeJoinedAtItsRightEnd) {
  WriterFixture fx(valve_network(true));
  HostCallLog log;
  Calls calls(log.calls());
  CPTEL_T& R = fx.comp("P2");
  Ctx run(fx);
  EXPECT_EQ(CDTVLV(run.cx, fx.uoh("V1"), fx.comp_of("V1")), 0);
  const void* E2 = fx.main("V1", 2)->fluid;
  const void* E3 = fx.main("V1", 3)->fluid;
  // X: one step left of the right pipe's element at the valve.
  const void* X = fx.main("P2", 6)->fluid;
  EXPECT_EQ(calls.value("FLDSETPRESSURE", E2, 1), R.CELLS(3).P(2));
  for (const void* t : {E3, X}) {
    EXPECT_EQ(calls.value("FLDSETVELOCITY", t, 1), R.FACES(3).VV(2));
    EXPECT_EQ(calls.value("FLDSETPRESSURE", t, 1), R.CELLS(3).P(2));
    EXPECT_EQ(calls.value("FLDSETTEMPERATURE", t, 1), R.CELLS(3).TV(2)) << "the cell nearer the valve is Lc";
  }
  log.clear();
  R.FACES(3).VV(2) = -9.0;
  R.FACES(3).VL(2) = -9.0;
  EXPECT_EQ(CDTVLV(run.cx, fx.uoh("V1"), fx.comp_of("V1")), 0);
  EXPECT_EQ(calls.value("FLDSETTEMPERATURE", E3, 1), R.CELLS(2).TV(2));
}

TEST(ValveWriter, ATeeOnTheRightIsMetAtItsJunctionCell) {
  // P1 -> V1 -> T1: past the tee's junction cell its main line leaves the component, so
  // the valve's outlet face carries the valve face itself; the tee writes its own elements.
  WriterFixture fx(test::network_text(
      2,
      json::array({pipe("P1", 3), json{{"name", "V1"}, {"type", "Valve"}, {"diameter", 0.1}},
                   json{{"name", "T1"}, {"type", "TJunction"}, {"diameter", 0.3}}, pipe("P2", 1), pipe("P3", 1)}),
      json::parse(R"([["P1.right", "V1.left"], ["V1.right", "T1.left"], ["T1.right", "P2.left"],
                      ["T1.side", "P3.left"]])"),
      json::array({inlet("P1.left"), outlet("P2.right"), outlet("P3.right")})));
  HostCallLog log;
  Calls calls(log.calls());
  CPTEL_T& L = fx.comp("P1");
  CPTEL_T& T = fx.comp("T1");
  Ctx run(fx);
  const void* E1 = fx.main("V1", 1)->fluid;
  const void* E2 = fx.main("V1", 2)->fluid;
  const void* E3 = fx.main("V1", 3)->fluid;
  const void* X = fx.main("T1", 1)->fluid;
  for (const double v : {4.0, -4.0}) {
    SCOPED_TRACE(v > 0 ? "flow into the tee" : "flow out of the tee");
    L.FACES(4).VV(2) = L.FACES(4).VL(2) = v;
    log.clear();
    EXPECT_EQ(CDTVLV(run.cx, fx.uoh("V1"), fx.comp_of("V1")), 0);
    EXPECT_EQ(calls.value("FLDSETPRESSURE", E1, 1), L.CELLS(3).P(2));
    for (const void* t : {E2, E3}) {
      EXPECT_EQ(calls.value("FLDSETVELOCITY", t, 1), v);
      EXPECT_EQ(calls.value("FLDSETPRESSURE", t, 1), T.CELLS(1).P(2));
      EXPECT_EQ(calls.value("FLDSETTEMPERATURE", t, 1), (v > 0 ? L.CELLS(3) : T.CELLS(1)).TV(2));
    }
    EXPECT_EQ(calls.count("FLDSETVELOCITY", X), 0);
    EXPECT_FALSE(calls.any_value(T.CELLS(2).P(2)));
  }
}

TEST(ValveWriter, AValveOnATeesSideBranchIsWrittenFromTheSideJunction) {
  // P1 -> T1 -> P2, T1 side -> V1 -> P3: the valve carries the tee's component, and its
  // junction is the tee's side junction, not the tee's right one. Its face is the tee's side
  // face, its right neighbour's cell the first of P3.
  for (const char* type : {"TJunction", "Separator"}) {
    SCOPED_TRACE(type);
    WriterFixture fx(test::network_text(
        2,
        json::array({pipe("P1", 3), json{{"name", "T1"}, {"type", type}, {"diameter", 0.3}}, pipe("P2", 1),
                     json{{"name", "V1"}, {"type", "Valve"}, {"diameter", 0.1}}, pipe("P3", 2)}),
        json::parse(R"([["P1.right", "T1.left"], ["T1.right", "P2.left"], ["T1.side", "V1.left"],
                        ["V1.right", "P3.left"]])"),
        json::array({inlet("P1.left"), outlet("P2.right"), outlet("P3.right")})));
    HostCallLog log;
    Calls calls(log.calls());
    CPTEL_T& T = fx.comp("T1");
    CPTEL_T& R = fx.comp("P3");
    ASSERT_EQ(fx.comp_of("V1"), fx.comp_of("T1"));
    ASSERT_EQ(T.JUNS, R.JUNL);
    ASSERT_NE(T.JUNR, R.JUNL);
    Ctx run(fx);
    EXPECT_EQ(CDTVLV(run.cx, fx.uoh("V1"), fx.comp_of("V1")), 0);
    const int32_t side_face = T.NCELL + 1;
    const void* E1 = fx.main("V1", 1)->fluid;
    const void* E2 = fx.main("V1", 2)->fluid;
    const void* E3 = fx.main("V1", 3)->fluid;
    const void* X = fx.main("P3", 1)->fluid;
    // Every element of the valve is written.
    for (const void* e : {E1, E2, E3}) EXPECT_GT(calls.count("FLDSETPRESSURE", e), 0);
    // The valve face is the tee's side face, with P3's first cell beyond it.
    EXPECT_EQ(calls.value("FLDSETVELOCITY", E2, 1), T.FACES(side_face).VV(2));
    EXPECT_EQ(calls.value("FLDSETVELOCITY", E2, 2), T.FACES(side_face).VL(2));
    EXPECT_EQ(calls.value("FLDSETPRESSURE", E2, 1), R.CELLS(1).P(2));
    EXPECT_EQ(calls.value("FLDSETTEMPERATURE", E2, 1), T.CELLS(1).TV(2)) << "outflow: the tee's junction cell donates";
    for (const void* t : {E3, X}) {
      EXPECT_EQ(calls.value("FLDSETVELOCITY", t, 1), R.FACES(2).VV(2));
      EXPECT_EQ(calls.value("FLDSETPRESSURE", t, 1), R.CELLS(1).P(2));
    }
    // Nothing comes from the tee's right end or from P2 beyond it.
    EXPECT_FALSE(calls.any_value(T.FACES(2).VV(2)));
    EXPECT_FALSE(calls.any_value(fx.comp("P2").CELLS(1).P(2)));
  }
}

TEST(ValveWriter, AnOutletBehindTheValveTakesTheLeftPipeAsRightNeighbour) {
  WriterFixture fx(test::network_text(
      2, json::array({pipe("P1", 1), json{{"name", "V1"}, {"type", "Valve"}, {"diameter", 0.1}}}),
      json::parse(R"([["P1.right", "V1.left"]])"), json::array({inlet("P1.left"), outlet("V1.right")})));
  HostCallLog log;
  Calls calls(log.calls());
  CPTEL_T& L = fx.comp("P1");
  Ctx run(fx);
  EXPECT_EQ(CDTVLV(run.cx, fx.uoh("V1"), fx.comp_of("V1")), 0);
  // One cell: group 1's cell before the face falls back to cell 1.
  EXPECT_EQ(calls.value("FLDSETPRESSURE", fx.main("V1", 1)->fluid, 1), L.CELLS(1).P(2));
  EXPECT_EQ(calls.value("FLDSETPRESSURE", fx.main("V1", 2)->fluid, 1), L.CELLS(1).P(2));
  EXPECT_EQ(calls.value("FLDSETVELOCITY", fx.main("V1", 2)->fluid, 1), L.FACES(2).VV(2));
  EXPECT_EQ(calls.count("FLDSETVELOCITY", fx.main("V1", 3)->fluid), 0) << "group 3 has no right pipe";
}

/// A pipe, a swage of 0.2 m and a pipe, fed at the left and open at the right.
json swage_line(int phases) {
  return test::network_text(
      phases, json::array({pipe("P1", 2), json{{"name", "S1"}, {"type", "Swage"}, {"diameter", 0.2}}, pipe("P2", 2)}),
      json::parse(R"([["P1.right", "S1.left"], ["S1.right", "P2.left"]])"),
      json::array({inlet("P1.left"), outlet("P2.right")}));
}

TEST(SwageWriter, TwoDiametersFromTwoSources) {
  WriterFixture fx(swage_line(2));
  HostCallLog log;
  Calls calls(log.calls());
  CPTEL_T& L = fx.comp("P1");
  CPTEL_T& R = fx.comp("P2");
  fx.main("S1", 3)->geometry->diameter = 0.123;
  Ctx run(fx);
  EXPECT_EQ(CDTSWG(run.cx, fx.uoh("S1"), fx.comp_of("S1")), 0);
  const auto d = calls.of("GEOSETCONSTANTDIAMETER", fx.main("S1", 1)->geometry);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].value, L.FACES(2).HD) << "inlet side: the left neighbour's hydraulic diameter";
  EXPECT_EQ(calls.value("GEOSETCONSTANTDIAMETER", fx.main("P2", 1)->geometry, 0), 0.123)
      << "outlet side: the host's diameter of the swage's last element";
  // Group A: the swage's first element and the element right of XL from face NCELL of L;
  // group B: its second element from the swage face with R's first cell as pressure.
  EXPECT_EQ(calls.value("FLDSETVELOCITY", fx.main("S1", 1)->fluid, 1), L.FACES(2).VV(2));
  EXPECT_EQ(calls.value("FLDSETVELOCITY", fx.main("P1", 5)->fluid, 1), L.FACES(2).VV(2));
  EXPECT_EQ(calls.value("FLDSETPRESSURE", fx.main("S1", 2)->fluid, 1), R.CELLS(1).P(2));
  EXPECT_EQ(calls.value("FLDSETDFDP", fx.main("S1", 2)->fluid, 1), L.FACES(3).DVVDP);
}

// The swage's last element takes the swage face's state: no other writer gives it more
// than the pressure the pipe after it hands over, so before, its temperatures and holdups
// stayed at the start state through the whole run.
TEST(SwageWriter, OutletElementBeforeAPipeCarriesTheSwageFacesState) {
  WriterFixture fx(swage_line(3));
  HostCallLog log;
  Calls calls(log.calls());
  CPTEL_T& L = fx.comp("P1");
  CPTEL_T& R = fx.comp("P2");
  L.CELLS(2).TV(2) = 301.25;
  L.CELLS(2).ALP(2) = 0.625;
  Ctx run(fx);
  EXPECT_EQ(CDTSWG(run.cx, fx.uoh("S1"), fx.comp_of("S1")), 0);
  const void* last = fx.main("S1", 3)->fluid;
  const void* middle = fx.main("S1", 2)->fluid;
  for (const char* set : {"FLDSETVELOCITY", "FLDSETPRESSURE", "FLDSETTEMPERATURE", "FLDSETHOLDUP", "FLDSETDENSITY"})
    for (int32_t phase = 1; phase <= 3; ++phase)
      EXPECT_EQ(calls.value(set, last, phase), calls.value(set, middle, phase)) << set << " phase " << phase;
  EXPECT_EQ(calls.value("FLDSETPRESSURE", last, 1), R.CELLS(1).P(2));
  EXPECT_EQ(calls.value("FLDSETVELOCITY", last, 1), L.FACES(3).VV(2));
}

// ---- tees ----

const json THREE_LAYERS = json::parse(R"([
  {"thickness": 0.01, "density": 7800, "conductivity": 45, "heat_capacity": 480},
  {"thickness": 0.02, "density": 901, "conductivity": 0.21, "heat_capacity": 1801},
  {"thickness": 0.03, "density": 902, "conductivity": 0.22, "heat_capacity": 1802}])");

json tee_network(bool side_reversed) {
  return test::network_text(
      2,
      json::array({pipe("P1", 2, THREE_LAYERS), json{{"name", "T1"}, {"type", "TJunction"}, {"diameter", 0.3}},
                   pipe("P2", 1), pipe("P3", 1)}),
      side_reversed ? json::parse(R"([["P1.right", "T1.left"], ["T1.right", "P2.left"], ["T1.side", "P3.right"]])")
                    : json::parse(R"([["P1.right", "T1.left"], ["T1.right", "P2.left"], ["T1.side", "P3.left"]])"),
      json::array({inlet("P1.left"), outlet("P2.right"), outlet(side_reversed ? "P3.left" : "P3.right")}));
}

TEST(TeeWriter, MainLineThenSideBranchWithLayersAndMeanWallTemperatures) {
  WriterFixture fx(tee_network(false));
  HostCallLog log;
  Calls calls(log.calls());
  CPTEL_T& T = fx.comp("T1");
  CPTEL_T& P1 = fx.comp("P1");
  CPTEL_T& P2 = fx.comp("P2");
  CPTEL_T& P3 = fx.comp("P3");
  ASSERT_EQ(T.NWALL, 4);
  T.CELLS(1).TWN(1) = 300.0;
  P2.CELLS(1).TWN(1) = 310.0;
  Ctx run(fx);
  EXPECT_EQ(CDTTEE(run.cx, fx.uoh("T1"), fx.comp_of("T1")), 0);

  const void* f1 = fx.main("T1", 1)->fluid;
  const void* c1 = fx.main("T1", 2)->fluid;
  const void* f2 = fx.main("T1", 3)->fluid;
  const void* f3 = fx.side("T1")->fluid;
  EXPECT_EQ(calls.order({f1, c1, f2, f3}), (std::vector<const void*>{f1, c1, f2, f3}));
  // Face 1 between the left pipe's last cell and cell 1, with face 2's derivatives.
  EXPECT_EQ(calls.value("FLDSETTEMPERATURE", f1, 1), P1.CELLS(2).TV(2));
  EXPECT_EQ(calls.value("FLDSETPRESSURE", f1, 1), T.CELLS(1).P(2));
  EXPECT_EQ(calls.value("FLDSETDFDP", f1, 1), DFDP_GAS(T, 2));
  // Face 2 between cell 1 and the right pipe; face 3 between cell 1 and the side pipe.
  EXPECT_EQ(calls.value("FLDSETPRESSURE", f2, 1), P2.CELLS(1).P(2));
  EXPECT_EQ(calls.value("FLDSETTEMPERATURE", f2, 1), T.CELLS(1).TV(2));
  EXPECT_EQ(calls.value("FLDSETPRESSURE", f3, 1), P3.CELLS(1).P(2));
  EXPECT_EQ(calls.value("FLDSETVELOCITY", f3, 1), T.FACES(3).VV(2)) << "side joined at its left: sign +1";
  EXPECT_EQ(calls.count("FLDSETEQMASSFRACTION", f2), 1);
  // Cell 2 of the tee is never written.
  EXPECT_FALSE(calls.any_value(T.CELLS(2).P(2)));
  EXPECT_FALSE(calls.any_value(T.CELLS(2).TV(2)));
  // 305 K on face 2 from 300 and 310.
  EXPECT_EQ(calls.value("INSSETINTERNALTEMPERATURE", fx.main("T1", 3)->insulation, 1), 305.0);
  // Every element takes the three layers of the element on the tee's left.
  const ChainElement* ref = fx.main("P1", 5);
  for (ChainElement* e : {fx.main("T1", 1), fx.main("T1", 2), fx.main("T1", 3), fx.side("T1")}) {
    EXPECT_EQ(calls.value("SETNUMBEROFINSULATIONLAYERS", e, 0), 3);
    ASSERT_EQ(e->insulation->layers().size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
      EXPECT_EQ(e->insulation->layers()[k].thickness, ref->insulation->layers()[k].thickness);
      EXPECT_EQ(e->insulation->layers()[k].heat_capacity, ref->insulation->layers()[k].heat_capacity);
    }
  }
  // An element with as many layers keeps them: a second walk sets no count.
  log.clear();
  EXPECT_EQ(CDTTEE(run.cx, fx.uoh("T1"), fx.comp_of("T1")), 0);
  EXPECT_EQ(calls.count("SETNUMBEROFINSULATIONLAYERS", fx.main("T1", 1)), 0);
}

// A face of a tee takes the mean wall temperature of the cells around it over the wall
// nodes both have. An inlet or outlet has no wall, and a line without insulation only its
// inner node: before, the mean took their empty nodes for 0 K, and a separator on an
// insulated line showed 156 K at its outlet faces, half the fluid's temperature.
TEST(TeeWriter, FacesBesideABoundaryOrAThinnerWallTakeTheTeesOwnNodes) {
  struct Case {
    const char* what;
    json network;
    const char* right;  ///< the unit beyond the tee's right end, or "" for an outlet
  };
  const json sep = json{{"name", "T1"}, {"type", "Separator"}, {"diameter", 0.3}};
  const Case cases[] = {
      {"a separator with outlets on its right and side ends",
       test::network_text(2, json::array({pipe("P1", 2, THREE_LAYERS), sep}), json::parse(R"([["P1.right", "T1.left"]])"),
                          json::array({inlet("P1.left"), outlet("T1.right"), outlet("T1.side")})),
       ""},
      {"a tee with a pipe without insulation on its right", tee_network(false), "P2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriterFixture fx(c.network);
    HostCallLog log;
    Calls calls(log.calls());
    CPTEL_T& T = fx.comp("T1");
    ASSERT_EQ(T.NWALL, 4) << "three layers from the line on its left";
    const CPTCELL_T& own = T.CELLS(1);
    // Nothing beyond: a wall the boundary would have had would read as these.
    const int32_t beyond_nodes = *c.right == '\0' ? 0 : fx.comp(c.right).NWALL;
    Ctx run(fx);
    ASSERT_EQ(CDTTEE(run.cx, fx.uoh("T1"), fx.comp_of("T1")), 0);
    const void* right = fx.main("T1", 3)->insulation;
    for (int32_t j = 1; j <= 3; ++j) {
      const double expected =
          j <= beyond_nodes ? 0.5 * (own.TWN(j) + fx.comp(c.right).CELLS(1).TWN(j)) : own.TWN(j);
      EXPECT_EQ(calls.value("INSSETINTERNALTEMPERATURE", right, j), expected) << "right face, node " << j;
    }
    EXPECT_EQ(calls.value("INSSETEXTERNALTEMPERATURE", right, 3), own.TWN(4)) << "right face, outer node";
    if (*c.right == '\0') {
      const void* side = fx.side("T1")->insulation;
      for (int32_t j = 1; j <= 3; ++j)
        EXPECT_EQ(calls.value("INSSETINTERNALTEMPERATURE", side, j), own.TWN(j)) << "side face, node " << j;
      EXPECT_EQ(calls.value("INSSETEXTERNALTEMPERATURE", side, 3), own.TWN(4)) << "side face, outer node";
    }
  }
}

TEST(TeeWriter, ATeeOnEitherEndMeetsItWithItsMainLineEndCell) {
  // T1.right joined to T2.left: the face between them lies between T1's main-line end cell
  // (cell 1) and T2's cell 1; cell 2 of either tee is no cell of the main line.
  WriterFixture fx(test::network_text(
      2,
      json::array({pipe("P1", 2), json{{"name", "T1"}, {"type", "TJunction"}, {"diameter", 0.3}},
                   json{{"name", "T2"}, {"type", "TJunction"}, {"diameter", 0.3}}, pipe("P2", 1), pipe("P3", 1),
                   pipe("P4", 1)}),
      json::parse(R"([["P1.right", "T1.left"], ["T1.right", "T2.left"], ["T2.right", "P2.left"],
                      ["T1.side", "P3.left"], ["T2.side", "P4.left"]])"),
      json::array({inlet("P1.left"), outlet("P2.right"), outlet("P3.right"), outlet("P4.right")})));
  HostCallLog log;
  Calls calls(log.calls());
  CPTEL_T& T1 = fx.comp("T1");
  CPTEL_T& T2 = fx.comp("T2");
  Ctx run(fx);
  for (const double v : {4.0, -4.0}) {
    SCOPED_TRACE(v > 0 ? "flow from T1 into T2" : "flow from T2 into T1");
    for (CPTFACE_T* f : {&T1.FACES(2), &T2.FACES(1)}) f->VV(2) = f->VL(2) = v;
    log.clear();
    EXPECT_EQ(CDTTEE(run.cx, fx.uoh("T1"), fx.comp_of("T1")), 0);
    EXPECT_EQ(CDTTEE(run.cx, fx.uoh("T2"), fx.comp_of("T2")), 0);
    // T1's last main-line face: pressure of the cell beyond it, T2's cell 1.
    const void* t1_out = fx.main("T1", 3)->fluid;
    EXPECT_EQ(calls.value("FLDSETPRESSURE", t1_out, 1), T2.CELLS(1).P(2));
    EXPECT_EQ(calls.value("FLDSETTEMPERATURE", t1_out, 1), (v > 0 ? T1 : T2).CELLS(1).TV(2));
    // T2's first face: the donor on T1's side is T1's cell 1.
    const void* t2_in = fx.main("T2", 1)->fluid;
    EXPECT_EQ(calls.value("FLDSETPRESSURE", t2_in, 1), T2.CELLS(1).P(2));
    EXPECT_EQ(calls.value("FLDSETTEMPERATURE", t2_in, 1), (v > 0 ? T1 : T2).CELLS(1).TV(2));
    EXPECT_EQ(calls.value("FLDSETHOLDUP", t2_in, 1), (v > 0 ? T1 : T2).CELLS(1).ALP(2));
    EXPECT_FALSE(calls.any_value(T1.CELLS(2).TV(2)));
    EXPECT_FALSE(calls.any_value(T1.CELLS(2).ALP(2)));
  }
}

TEST(TeeWriter, SideBranchRunningTowardsTheTeeIsNegated) {
  WriterFixture fx(tee_network(true));
  HostCallLog log;
  Calls calls(log.calls());
  CPTEL_T& T = fx.comp("T1");
  CPTEL_T& P3 = fx.comp("P3");
  Ctx run(fx);
  EXPECT_EQ(CDTTEE(run.cx, fx.uoh("T1"), fx.comp_of("T1")), 0);
  const void* f3 = fx.side("T1")->fluid;
  EXPECT_EQ(calls.value("FLDSETVELOCITY", f3, 1), -T.FACES(3).VV(2));
  EXPECT_EQ(calls.value("FLDSETVELOCITY", f3, 2), -T.FACES(3).VL(2));
  EXPECT_EQ(calls.value("FLDSETPRESSURE", f3, 1), P3.CELLS(1).P(2)) << "P3's right end: its last cell";
  // CDTSEP is the same walk with its own line.
  EXPECT_EQ(CDTSEP(run.cx, fx.uoh("T1"), 0), -1);
  EXPECT_EQ(fx.capture.lines.back().text, "CDTSEP - Component number not found");
}

TEST(TeeWriter, PipeAtTheSideJunctionMeetsTheSideEndCell) {
  WriterFixture fx(tee_network(false));
  HostCallLog log;
  Calls calls(log.calls());
  CPTEL_T& T = fx.comp("T1");
  T.ICSIDE = 2;  // a side end at the second cell, to tell it from the main-line end
  Ctx run(fx);
  EXPECT_EQ(CDTPIP(run.cx, fx.uoh("P3"), fx.comp_of("P3")), 0);
  EXPECT_EQ(calls.value("FLDSETTEMPERATURE", fx.main("P3", 1)->fluid, 1), T.CELLS(2).TV(2));
  EXPECT_EQ(CDTPIP(run.cx, fx.uoh("P2"), fx.comp_of("P2")), 0);
  EXPECT_EQ(calls.value("FLDSETTEMPERATURE", fx.main("P2", 1)->fluid, 1), T.CELLS(1).TV(2));
}

TEST(TeeWriter, AnInletOnTheFirstElementIsTheLeftNeighbourAndNoLayersAreCopied) {
  WriterFixture fx(test::network_text(
      2,
      json::array({json{{"name", "T1"}, {"type", "TJunction"}, {"diameter", 0.3}}, pipe("P2", 1, THREE_LAYERS),
                   pipe("P3", 1, THREE_LAYERS)}),
      json::parse(R"([["T1.right", "P2.left"], ["T1.side", "P3.left"]])"),
      json::array({inlet("T1.left"), outlet("P2.right"), outlet("P3.right")})));
  HostCallLog log;
  Calls calls(log.calls());
  CPTEL_T& fill = fx.comp(1);
  ASSERT_TRUE(fill.CTYPE == "FILL ");
  Ctx run(fx);
  EXPECT_EQ(CDTTEE(run.cx, fx.uoh("T1"), fx.comp_of("T1")), 0);
  EXPECT_EQ(calls.value("FLDSETTEMPERATURE", fx.main("T1", 1)->fluid, 1), fill.CELLS(1).TV(2));
  for (ChainElement* e : {fx.main("T1", 1), fx.main("T1", 2), fx.main("T1", 3), fx.side("T1")})
    EXPECT_EQ(calls.count("SETNUMBEROFINSULATIONLAYERS", e), 0);
}

TEST(ValveWriter, OneCellNeighboursFallBackToTheirOnlyCell) {
  WriterFixture fx(test::network_text(
      2, json::array({pipe("P1", 1), json{{"name", "V1"}, {"type", "Valve"}, {"diameter", 0.1}}, pipe("P2", 1)}),
      json::parse(R"([["P1.right", "V1.left"], ["V1.right", "P2.left"]])"),
      json::array({inlet("P1.left"), outlet("P2.right")})));
  HostCallLog log;
  Calls calls(log.calls());
  CPTEL_T& L = fx.comp("P1");
  CPTEL_T& R = fx.comp("P2");
  for (CPTFACE_T* f : {&L.FACES(1), &R.FACES(2)}) f->VV(2) = f->VL(2) = -1.0;  // donors on the far side
  Ctx run(fx);
  EXPECT_EQ(CDTVLV(run.cx, fx.uoh("V1"), fx.comp_of("V1")), 0);
  EXPECT_EQ(calls.value("FLDSETTEMPERATURE", fx.main("V1", 3)->fluid, 1), R.CELLS(1).TV(2)) << "b = 2 falls back to 1";
  EXPECT_EQ(calls.value("FLDSETVELOCITY", fx.main("V1", 3)->fluid, 1), -1.0);
  EXPECT_EQ(calls.value("FLDSETTEMPERATURE", fx.main("V1", 1)->fluid, 1), L.CELLS(1).TV(2));
}

}  // namespace
}  // namespace vtd::coupling::results
