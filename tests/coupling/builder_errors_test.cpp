// Every code the network builder raises: the trigger, the code the host receives (the
// first one stored), the message, and what the build leaves behind.
#include <functional>

#include "builder_fixture.h"

namespace vtd::coupling::test {
namespace {

// The base network for most cases: pipe P1, valve V and pipe P2 in a row, with the inlet at P1's
// left end and the outlet at P2's right end.
json line() {
  return network({pipe("P1", 2), unit("V", "Valve"), pipe("P2", 2)}, {{"P1.right", "V.left"}, {"V.right", "P2.left"}},
                 {inlet("P1.left"), outlet("P2.right")});
}
// P1 and P2 run through the tee's main ends and P3 hangs off its side; the outlet goes on
// whichever end of P3 is not joined. For example, side_end "P3.right" gives open_end "P3.left",
// which is the case the builder refuses with code 61.
json tee_line(const std::string& type = "TJunction", const std::string& side_end = "P3.left") {
  const std::string open_end = side_end == "P3.left" ? "P3.right" : "P3.left";
  return network({pipe("P1", 2), unit("T", type), pipe("P2", 2), pipe("P3", 1)},
                 {{"P1.right", "T.left"}, {"T.right", "P2.left"}, {"T.side", side_end}},
                 {inlet("P1.left"), outlet("P2.right"), outlet(open_end)});
}
// The same chain as line(), with a swage S in the valve's place.
json swage_line() {
  return network({pipe("P1", 2), unit("S", "Swage"), pipe("P2", 2)}, {{"P1.right", "S.left"}, {"S.right", "P2.left"}},
                 {inlet("P1.left"), outlet("P2.right")});
}
// d is taken by value, so the caller's description stays as it was. Each key in settings replaces
// or adds that key in d["settings"], and every other key is kept.
json with_settings(json d, const json& settings) {
  for (auto it = settings.begin(); it != settings.end(); ++it) d["settings"][it.key()] = it.value();
  return d;
}
/// A cooldown run without transient phase change, as a host may hand it to the engine
/// (the loader refuses such a file, so the settings are changed on the loaded network).
void cooldown_without_phase_change(Net& n, int32_t phase_change) {
  // Every settings object on the host gets the cooldown mode. With phase_change 0 the build stores
  // 62 and goes on; the table case passes 1, yet still expects 62.
  n.host().for_each_settings([&](host::Settings& s) {
    s.SIM_MODE = 2;
    s.PHASE_CHANGE = phase_change;
  });
}

/// The boundary record at an end ("P2.right") of the loaded network.
host::BoundaryRecord& record_at(Net& net, const std::string& name, bool right) {
  // The right end reads the last chain element and the left end the first; the result dereferences
  // boundary, so that end must carry a record.
  host::Unit& u = net.unit(name);
  return *(right ? u.main.back() : u.main.front())->boundary;
}

/// Removes a boundary from the host as if the end were open.
void open_end(Net& net, const std::string& name) {
  // Only the unit's right end is opened, because main.back() is the element used.
  host::ChainElement* e = net.unit(name).main.back();
  // The record is marked as both inlet and outlet before it is unhooked. The element then has no
  // boundary, so its end leads nowhere.
  e->boundary->inlet = e->boundary->outlet = 1;
  e->boundary = nullptr;
}

// One trigger per case. A step left empty uses the no-op lambda defined in cases(), so the test
// can call both steps unconditionally.
struct ErrorCase {
  const char* what;
  json description;
  std::function<void(Net&)> before;  ///< on the host, before the arrays are allocated
  std::function<void(Net&)> after;   ///< after the allocation, before the build
  int32_t code;
  const char* message;               ///< a line or part of a line that must arrive
  bool built;                        ///< the walk ran: INPUT_DONE set, NJUNROW written
  const char* unit = nullptr;        ///< the unit the message names by its line "UNIT=<name>"
};

// before acts on the host description and after acts on the allocated arrays. The two steps are
// kept apart because some triggers, such as a resized junction table, only make sense once
// allocation has run.
std::vector<ErrorCase> cases() {
  auto nothing = [](Net&) {};
  return {
      {"55: a record that is both inlet and outlet", line(),
       [](Net& n) { record_at(n, "P2", true).inlet = 0; }, nothing, 55, "MODEL DEFINITION ERROR", false, "P2"},
      {"55: negative stream count", line(), nothing,
       [](Net& n) { n.unit("P1").settings->NSTREAM = -1; }, 55, "MODEL DEFINITION ERROR", false},
      {"56: 15 insulation layers on the first element", line(),
       [](Net& n) { n.unit("P1").main.front()->insulation->own_layers().resize(15); }, nothing, 56, "CDSPIP1 - error incurred",
       false, "P1"},
      {"56: a chain longer than the host's cell count", line(), [](Net& n) { n.unit("P2").ncells = 1; }, nothing, 56,
       "PIPELINE DEFINITION ERROR", false, "P2"},
      {"56: a cell element with fewer layers than the wall", line(),
       [](Net& n) {
         // Every element of P1 first gets two layers, so the wall has two; then the fourth element
         // alone drops to one, which is the mismatch that must raise 56.
         for (host::ChainElement* e : n.unit("P1").main) e->insulation->own_layers().resize(2);
         n.unit("P1").main[3]->insulation->own_layers().resize(1);
       },
       nothing, 56, "PIPELINE DEFINITION ERROR", false, "P1"},
      {"56: a cell length the host cannot give", line(), [](Net& n) { n.unit("P1").main[1]->geometry = nullptr; },
       nothing, 56, "PIPELINE DEFINITION ERROR", false, "P1"},
      {"57: a tee of one cell", tee_line(), [](Net& n) { n.unit("T").ncells = 1; }, nothing, 57,
       "TEE JUNCTION DEFINITION ERROR", false, "T"},
      {"57: a separator of one cell", tee_line("Separator"), [](Net& n) { n.unit("T").ncells = 1; }, nothing, 57,
       "SEPARATOR JUNCTION DEFINITION ERROR", false, "T"},
      {"57: a side branch longer than one element", tee_line(),
       [](Net& n) {
         // Two elements are appended to the tee's side chain, and the last flag is cleared on all
         // of them and set again on the final one. The chain is well formed but longer than one
         // element.
         host::Unit& t = n.unit("T");
         host::ElementData data;
         data.geometry.diameter = 0.1;
         n.host().append(t, host::SIDE_CHAIN, data);
         n.host().append(t, host::SIDE_CHAIN, data);
         for (host::ChainElement* e : t.side) e->last_flag = 0;
         t.side.back()->last_flag = 1;
       },
       nothing, 57, "TEE JUNCTION DEFINITION ERROR", false, "T"},
      {"57: 15 layers on the element upstream of a tee", tee_line(),
       [](Net& n) { n.unit("P1").main.back()->insulation->own_layers().resize(15); }, nothing, 57, "CDSTEE - error incurred",
       false, "T"},
      {"58: a unit operation of a type the engine does not know", line(),
       [](Net& n) { n.unit("V").type = static_cast<host::UnitType>(5); }, nothing, 58, "INVALID UNIT OPERATION", false,
       "V"},
      {"59: a dead end", line(), [](Net& n) { open_end(n, "P2"); }, nothing, 59, "NETWORK CONNECTIVITY IS INCORRECT",
       true},
      {"59: a pipe the walk never reaches",
       network({pipe("P1", 2), pipe("P2", 2)}, Links{},
               {inlet("P1.left"), outlet("P1.right"), inlet("P2.left"), outlet("P2.right")}),
       nothing, nothing, 59, "NETWORK CONNECTIVITY IS INCORRECT", true},
      {"60: a valve without a usable diameter", line(), [](Net& n) { n.unit("V").main[1]->geometry->diameter = 0.0; },
       nothing, 60, "VALVE CONNECTIVITY ERROR", false, "V"},
      {"60: a swage without a usable diameter", swage_line(),
       [](Net& n) { n.unit("S").main.back()->geometry->diameter = 0.0; }, nothing, 60, "SWAGE CONNECTIVITY ERROR", false,
       "S"},
      {"61: a side branch meeting its neighbour's right end", tee_line("TJunction", "P3.right"), nothing, nothing, 61,
       "TEE CONNECTIVITY NOT IMPLEMENTED", false, "T"},
      {"61: the same at a separator", tee_line("Separator", "P3.right"), nothing, nothing, 61,
       "SEPARATOR CONNECTIVITY NOT IMPLEMENTED", false, "T"},
      {"62: cooldown without transient phase change", line(), [](Net& n) { cooldown_without_phase_change(n, 1); },
       nothing, 62, " *INPUT* TRANSIENT PHASE CHANGE NEEDED", true},
      {"63: a property table that cannot be read", line(), nothing, [](Net& n) { n.props.read_code = 29; }, 63,
       "*INPUT* FATAL INPUT ERROR(S)", true},
      {"63: no room for the component identifiers", with_settings(line(), {{"nstream", 1}}), nothing,
       [](Net& n) { n.hooks.fail_allocation = "ids"; }, 63, "*INPUT* FATAL INPUT ERROR(S)", true},
      {"98: a junction table too small", line(), nothing, [](Net& n) { n.gen().JUN.allocate(4, 3); }, 98,
       "COMPONENT COUNT ERROR", false},
      {"98: fewer component records than components", line(), nothing,
       [](Net& n) { n.rec->CPT.CPTEL.allocate(3); }, 98, "COMPONENT COUNT ERROR", false},
      {"98: more component records than components", line(), nothing,
       [](Net& n) {
         // Both the record array and NCOMP say five, so they agree with each other; the 98 must
         // still come from comparing them with the components the network actually has.
         n.rec->CPT.CPTEL.allocate(5);
         n.glb().NCOMP = 5;
       },
       98, "COMPONENT COUNT ERROR", false},
      {"105: a companion library missing", with_settings(line(), {{"nstream", 1}}), nothing,
       [](Net& n) { n.props.load_code = 105; }, 105, "QMX HANDLER LOAD ERROR", false},
      {"109: the handler library missing", with_settings(line(), {{"nstream", 1}}), nothing,
       [](Net& n) { n.props.load_code = 109; }, 109, "QMX HANDLER LOAD ERROR", false},
      {"51: no room for a boundary cell", line(), nothing, [](Net& n) { n.hooks.fail_allocation = "boundary cells"; },
       51, "allocation error", false},
      {"52: no room for the cells of a pipe", line(), nothing, [](Net& n) { n.hooks.fail_allocation = "pipe cells"; },
       52, "allocation error", false},
      {"54: no room for the cells of a tee", tee_line(), nothing, [](Net& n) { n.hooks.fail_allocation = "tee cells"; },
       54, "allocation error", false},
  };
}

// Uses the fixture's setup unchanged; the type only gives these tests their own suite name.
class BuilderErrors : public BuilderTest {};

// Each case follows the same order: host change, allocation, array change, build.
TEST_F(BuilderErrors, EachCodeWithItsMessage) {
  for (const ErrorCase& c : cases()) {
    SCOPED_TRACE(c.what);
    // The status is cleared for each case because the first stored code wins; a code left over
    // from the previous case would hide this one's.
    status::clear();
    Net net(c.description);
    c.before(net);
    net.allocate();
    c.after(net);
    net.build();
    EXPECT_EQ(status::code(), c.code) << net.lines();
    EXPECT_GE(net.capture.count_containing(c.message), 1) << net.lines();
    // A unit's failure names the unit, also where no component of it exists yet (a valve
    // or swage never has one).
    if (c.unit != nullptr) {
      // The unit is named exactly once, not merely at least once.
      EXPECT_EQ(net.capture.count_containing(std::string("UNIT=") + c.unit), 1) << net.lines();
    }
    // INPUT_DONE is 1 only for cases whose walk ran; a row count above one then shows the junction
    // table was written.
    EXPECT_EQ(net.glb().INPUT_DONE, c.built ? 1 : 0);
    if (c.built) {
      EXPECT_GT(net.rec->HOST_OPTIONS.NJUNROW, 1);
    }
  }
}

// An inlet boundary on a valve is refused with 55, and exactly one line arrives, of message class
// 2.
TEST_F(BuilderErrors, ValveAtAnInletGoesToTheSinkOnly) {
  Net net(network({unit("V", "Valve"), pipe("P", 2)}, {{"V.right", "P.left"}}, {inlet("V.left"), outlet("P.right")}));
  net.allocate();
  net.build();
  EXPECT_EQ(status::code(), 55);
  const std::string text = "CDSINP - Error, valve/swage cannot be connected to inlet boundary";
  // Checks the literal's own length, so an edit to the expected text cannot pass unnoticed.
  ASSERT_EQ(text.size(), 65u);
  ASSERT_EQ(net.capture.lines.size(), 1u) << net.lines();
  EXPECT_EQ(net.capture.lines[0].text, text);
  EXPECT_EQ(net.capture.lines[0].msg_class, 2);
}

// Each of the three builders reports 15 layers with its own line, exactly once and in class 2.
// last picks P1's element next to the tee instead of its first one.
TEST_F(BuilderErrors, LayerLinesHaveTheirLengths) {
  struct Case {
    json description;
    const char* unit;
    bool last;
    std::string line;
  };
  const Case cases[] = {{line(), "P1", false, "CDSPIP1 - error incurred"},
                        {tee_line(), "P1", true, "CDSTEE - error incurred"},
                        {tee_line("Separator"), "P1", true, "CDSSEP1 - error incurred"}};
  // Each case gets a cleared status and a fresh network, so lines from one build cannot count for
  // another.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    status::clear();
    Net net(c.description);
    host::Unit& u = net.unit(c.unit);
    (c.last ? u.main.back() : u.main.front())->insulation->own_layers().resize(15);
    net.allocate();
    net.build();
    int found = 0;
    for (const auto& l : net.capture.lines)
      if (l.text == c.line) {
        ++found;
        EXPECT_EQ(l.msg_class, 2);
      }
    EXPECT_EQ(found, 1) << net.lines();
  }
}

TEST_F(BuilderErrors, FirstErrorWins) {
  // A cooldown without phase change stores 62 and the build goes on; a table that cannot
  // be read later still writes its message, but the host receives 62.
  Net net(line());
  // Stores 62 during the build without stopping it, so the table read that follows still happens.
  cooldown_without_phase_change(net, 0);
  net.allocate();
  // The failing read still writes its message once, but code 62 stays, and NJUN of 3 shows the
  // build ran through to the junction count.
  net.props.read_code = 3;
  net.build();
  EXPECT_EQ(status::code(), 62);
  EXPECT_EQ(net.capture.count_containing("*INPUT* FATAL INPUT ERROR(S)"), 1);
  EXPECT_EQ(net.glb().NJUN, 3);
}

// The network is built once, then the host is changed and built again in the same Net. The second
// build must refuse with 55 and leave the first build's records as they were.
TEST_F(BuilderErrors, LaterCallWithAnotherNetworkIsRefused) {
  struct Case {
    const char* what;
    std::function<void(Net&)> change;
  };
  const Case changes[] = {
      {"an outlet turned inlet", [](Net& n) { std::swap(record_at(n, "P2", true).inlet, record_at(n, "P2", true).outlet); }},
      {"a boundary removed", [](Net& n) { open_end(n, "P2"); }},
      {"boundaries in another order",
       [](Net& n) {
         // The host lists the pipes the other way round: the boundaries' settings objects
         // name the components of the first build.
         std::swap(n.host().pipeline[0].index, n.host().pipeline[2].index);
       }},
  };
  for (const Case& c : changes) {
    SCOPED_TRACE(c.what);
    status::clear();
    Net net(line());
    // The pressures of the first cells of components 1 and 2 are taken after the good build and
    // compared once the refused build has run.
    net.build_ok();
    const double p_outlet = net.comp(2).CELLS(1).P(1);
    const double p_inlet = net.comp(1).CELLS(1).P(1);
    c.change(net);
    net.build();
    EXPECT_EQ(status::code(), 55) << net.lines();
    // No record was refilled from a boundary it was not built for.
    EXPECT_EQ(net.comp(2).CELLS(1).P(1), p_outlet);
    // The reordered case is left out here, because swapping the pipeline indices alters what the
    // inlet's record is compared against.
    if (std::string(c.what) != "boundaries in another order") {
      EXPECT_EQ(net.comp(1).CELLS(1).P(1), p_inlet);
    }
    // Component 2 keeps the type the first build gave it, so the refused call did not rebuild it.
    EXPECT_EQ(net.comp(2).CTYPE.str(), "BREAK");
  }
}

}  // namespace
}  // namespace vtd::coupling::test
