// Network files: a table of bad descriptions, each with the fault the loader must name
// and its place; and what a good description becomes.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "fixture.h"

namespace host::test {
namespace {

using nlohmann::json;

// One refusal the loader must make. `change` edits a fresh copy of the base description. `place`
// must equal LoadError::place() exactly. `message` only has to appear somewhere inside
// LoadError::message(), so a case can pin a whole sentence or just its distinctive words.
struct BadCase {
  // Label printed with every failed expectation, so the report names the case and not just the
  // loop.
  const char* what;
  // Edits the description in place. Each case gets its own copy of base_description(), so no edit
  // leaks into the next case; a change may also replace the whole document by assignment.
  std::function<void(json&)> change;
  // A JSON pointer into the description, such as "/units/1/type". Refusals about a whole object (a
  // missing key, an open end) point at the object, not at a member.
  const char* place;
  const char* message;  ///< a part of the message
};

/// The fixture's fluid given by its components alone, with a table_axes object to fill.
json& generated(json& d) {
  // Copies only the "fluid" member of the composition fixture over the base description's, so
  // units, connections and boundaries stay those of the base network. Because nlohmann's
  // operator[] inserts a null member for a missing key, the returned table_axes member exists even
  // when the composition had none. Cases that want components alone therefore erase it afterwards.
  // The "table axes beside table files" case shows that the mere presence of the key is refused.
  d["fluid"] = composition_description()["fluid"];
  // The reference points into d. Callers assign to it at once, before any other edit could reshape
  // d["fluid"] and leave it dangling.
  return d["fluid"]["table_axes"];
}

/// A pipe of n cells named name, joined to nothing yet.
json pipe(const std::string& name, int64_t cells) {
  // 1000 m long with a 0.3 m bore, the bore of the fixture's pipes, so a pipe built here and
  // joined straight to a 0.3 m tee or pipe trips no bore check. Its ends must still be joined or
  // bounded by the caller, or the loader refuses them as open.
  return {{"name", name}, {"type", "Pipe"}, {"cells", cells}, {"length", 1000.0}, {"diameter", 0.3}};
}

// Each row breaks the valid base network in exactly one way. The loader must refuse the file
// rather than load it, and name the offending JSON pointer and the fault.
TEST(NetworkLoader, BadFilesNameTheFaultAndItsPlace) {
  // Indices follow the base fixture, as the expected places show. Units 0..4 are P1, V1, P2, T1
  // and P3. Connection 0 joins P1.right to V1.left, connection 2 starts at P2.right, and
  // connection 3 ends at P3.left from T1.side. Boundary 0 is an inlet with a two-point schedule,
  // boundary 1 is an outlet on T1.right, and boundary 2 closes P3.right. Changing a row means
  // checking it against that layout.
  const BadCase cases[] = {
      {"unknown unit type", [](json& d) { d["units"][1]["type"] = "Pump"; }, "/units/1/type", "unknown unit type \"Pump\""},
      {"unit type missing", [](json& d) { d["units"][2].erase("type"); }, "/units/2", "missing \"type\""},
      {"valve with two cells", [](json& d) { d["units"][1]["cells"] = 2; }, "/units/1/cells",
       "a Valve has a chain of exactly one cell"},
      {"pipe without cells", [](json& d) { d["units"][0]["cells"] = 0; }, "/units/0/cells", "cells 0 outside 1 .. 100000"},
      {"pipe with a side branch", [](json& d) { d["units"][0]["side"] = json::object(); }, "/units/0/side",
       "a Pipe has no side branch"},
      {"side end of a pipe", [](json& d) { d["connections"][3][1] = "P2.side"; }, "/connections/3/1",
       "has no side branch"},
      {"open end without boundary", [](json& d) { d["boundaries"].erase(2); }, "/units/4",
       "open end P3.right without boundary"},
      {"open side end", [](json& d) { d["connections"].erase(3); d["boundaries"][2]["at"] = "P3.left"; }, "/units/3",
       "open end T1.side without boundary"},
      {"connection used twice", [](json& d) { d["connections"].push_back({"P2.right", "P3.right"}); },
       "/connections/4/0", "end P2.right is already used at /connections/2/0"},
      {"boundary on a connected end", [](json& d) { d["boundaries"][1]["at"] = "P2.right"; }, "/boundaries/1/at",
       "already used at /connections/2/0"},
      {"connection to itself", [](json& d) { d["connections"][0] = {"P1.right", "P1.left"}; }, "/connections/0",
       "two different units"},
      {"unknown unit in a connection", [](json& d) { d["connections"][0][1] = "V9.left"; }, "/connections/0/1",
       "no unit named \"V9\""},
      {"unknown end", [](json& d) { d["connections"][0][1] = "V1.top"; }, "/connections/0/1", "unknown end \"top\""},
      {"infinite number", [](json& d) { d["units"][0]["length"] = "@HUGE@"; }, "/units/0/length", "number overflow"},
      {"infinite in a schedule", [](json& d) { d["boundaries"][0]["schedule"][1]["pressure"] = "@HUGE@"; },
       "/boundaries/0/schedule/1/pressure", "number overflow"},
      {"network id too short", [](json& d) { d["network_id"] = "NET01"; }, "/network_id", "not six characters"},
      {"network id with a slash", [](json& d) { d["network_id"] = "../NET"; }, "/network_id", "not six characters"},
      {"network id with a blank", [](json& d) { d["network_id"] = "NET 01"; }, "/network_id", "not six characters"},
      {"duplicate unit name", [](json& d) { d["units"][2]["name"] = "P1"; }, "/units/2/name", "used twice"},
      {"pipe without length", [](json& d) { d["units"][0].erase("length"); }, "/units/0", "missing \"length\""},
      {"negative diameter", [](json& d) { d["units"][0]["diameter"] = -0.3; }, "/units/0/diameter",
       "diameter must be above 0 m, is -0.3 m"},
      {"holdup above 1", [](json& d) { d["initial"]["gas_holdup"] = 1.5; }, "/initial/gas_holdup", "gas_holdup 1.5 outside 0 .. 1"},
      {"windows not increasing", [](json& d) { d["windows"] = {10, 10}; }, "/windows/1", "after the window before"},
      {"no windows", [](json& d) { d["windows"] = json::array(); }, "/windows", "the list is empty"},
      {"schedule times not increasing", [](json& d) { d["boundaries"][0]["schedule"][1]["time"] = 0; },
       "/boundaries/0/schedule/1/time", "increase"},
      {"boundary kind", [](json& d) { d["boundaries"][0]["kind"] = "source"; }, "/boundaries/0/kind",
       "\"inlet\" or an \"outlet\""},
      {"unknown key", [](json& d) { d["units"][0]["diamter"] = 0.3; }, "/units/0/diamter", "unknown key"},
      {"setting out of range", [](json& d) { d["settings"]["max_its"] = 11; }, "/settings/max_its", "max_its 11 outside 0 .. 10"},
      {"setting beyond 64 bits", [](json& d) { d["settings"]["option_96"] = 18446744073709551615ull; },
       "/settings/option_96", "outside"},
      {"cells beyond 64 bits", [](json& d) { d["units"][0]["cells"] = 18446744073709551615ull; }, "/units/0/cells",
       "outside"},
      {"setting of the wrong kind", [](json& d) { d["settings"]["max_its"] = 2.5; }, "/settings/max_its",
       "whole number"},
      {"max_dt below min_dt", [](json& d) { d["settings"]["max_dt"] = 0.0001; }, "/settings/max_dt", "below min_dt"},
      {"min_dt above the default max_dt", [](json& d) { d["settings"].erase("max_dt"); d["settings"]["min_dt"] = 2.0; },
       "/settings/min_dt", "below min_dt 2"},
      {"cooldown without transient phase change",
       [](json& d) { d["settings"]["sim_mode"] = 2; d["settings"]["phase_change"] = 1; }, "/settings/sim_mode",
       "needs transient phase change"},
      {"unknown velocity inlet", [](json& d) { d["settings"]["velocity_inlet"] = "P9"; }, "/settings/velocity_inlet",
       "no unit named"},
      {"tables of a three-phase run", [](json& d) { d["phases"] = 3; }, "/fluid/tables", "take 2 table file(s)"},
      {"composition not summing to 1",
       [](json& d) {
         // The sum is read from the generated composition: raising component 0 to 0.6 makes the
         // total 1.1, so that component held 0.5 and the others make up the remaining 0.5.
         generated(d);
         // generated() leaves a table_axes member behind; dropping it keeps this case about the
         // fractions and not about axes.
         d["fluid"].erase("table_axes");
         // The resulting total of 1.1 is far outside the 1e-4 tolerance. The message must print
         // the sum and the tolerance.
         d["fluid"]["components"][0]["fraction"] = 0.6;
       },
       "/fluid/components", "mole fractions add up to 1.1, not 1 (within 0.0001)"},
      {"composition just outside the tolerance, every digit shown",
       [](json& d) {
         // Same composition as above, with component 1 lowered instead of component 0.
         generated(d);
         // Drop the axes member generated() leaves, so only the fraction fault remains.
         d["fluid"].erase("table_axes");
         // With component 0 at 0.5, the sum becomes 0.99989999, which a double holds as
         // 0.9998999900000001. That is 1.0001e-4 from 1, just past the 1e-4 tolerance. Printed
         // with six significant digits it would read 0.9999 and look inside the tolerance, so the
         // message must show every digit.
         d["fluid"]["components"][1]["fraction"] = 0.49989999;
       },
       "/fluid/components", "mole fractions add up to 0.9998999900000001, not 1"},
      {"tables beside components",
       [](json& d) { d["fluid"]["components"] = composition_description()["fluid"]["components"]; },
       "/fluid/components", "give \"tables\" or \"components\", not both"},
      {"more components than a fluid holds",
       [](json& d) {
         // Start from the components alone; any table_axes member would be refused first, at
         // another place.
         generated(d);
         // Remove the axes member so the component count is the only fault.
         d["fluid"].erase("table_axes");
         // Adds a full MAX_CHEMICAL_COMPONENTS of entries on top of the composition's own. The
         // total exceeds the limit regardless of how many components the fixture starts with, and
         // the refusal reads "at most 1000".
         for (int k = 0; k < MAX_CHEMICAL_COMPONENTS; ++k)
           d["fluid"]["components"].push_back({{"name", "x"}, {"molar_mass", 16.0}});
       },
       "/fluid/components", "at most 1000 components"},
      {"outlet with a mass flow", [](json& d) { d["boundaries"][2]["schedule"][0]["mass_flow"] = 1.0; },
       "/boundaries/2/schedule/0/mass_flow", "an outlet takes no mass flow"},
      // Pressures the tables cannot cover; before, derived axes became 0 or infinite.
      {"initial pressure of 1.5e308 Pa", [](json& d) { d["initial"]["pressure"] = 1.5e308; }, "/initial/pressure",
       "pressure 1.5e+308 Pa outside 1000 .. 1e+09 Pa"},
      {"initial pressure of 5e-324 Pa", [](json& d) { d["initial"]["pressure"] = 5e-324; }, "/initial/pressure",
       "outside 1000 .. 1e+09 Pa"},
      {"pressure profile ending below 1 kPa", [](json& d) { d["units"][0]["initial"]["pressure"] = {5e6, 100.0}; },
       "/units/0/initial/pressure/1", "pressure 100 Pa outside"},
      {"schedule pressure above 1 GPa", [](json& d) { d["boundaries"][0]["schedule"][1]["pressure"] = 2e9; },
       "/boundaries/0/schedule/1/pressure", "outside 1000 .. 1e+09 Pa"},
      {"table pressure of 1e-200 Pa", [](json& d) { generated(d)["pressure"] = {1e-200, 1e6}; },
       "/fluid/table_axes/pressure/0", "pressure 1e-200 Pa outside 1000 .. 1e+09 Pa (pascal)"},
      {"table pressure range above 1 GPa",
       [](json& d) { generated(d)["pressure"] = {{"min", 1e6}, {"max", 1e12}, {"points", 3}}; },
       "/fluid/table_axes/pressure/max", "outside 1000 .. 1e+09"},
      // 16 pipes of 100,000 cells fit in a short file; the cells are refused before any
      // element is made.
      {"more cells than a network holds",
       [](json& d) {
         // Worked numbers: the five fixture units hold 7 cells. Q0 lands at /units/5 and brings
         // the total to 100007, which is still within 200000. Q1, at /units/6, would make 200007,
         // so the refusal names /units/6/cells. The remaining 14 pipes are never counted. Note 'Q'
         // + std::to_string(k) is char + std::string, giving "Q0", "Q1" and so on.
         for (int k = 0; k < 16; ++k) d["units"].push_back(pipe('Q' + std::to_string(k), 100000));
       },
       "/units/6/cells", "more than 200000 cells, the most for a fluid of 0 components (100007 in the units before"},
      {"fluid without tables or components", [](json& d) { d["fluid"] = json::object(); }, "/fluid", "give"},
      {"table axes beside table files", [](json& d) { d["fluid"]["table_axes"] = json::object(); }, "/fluid/table_axes",
       "axes are for tables generated from the \"components\""},
      {"unknown table axis", [](json& d) { generated(d)["pressures"] = {1e6, 2e6}; }, "/fluid/table_axes/pressures",
       "unknown key"},
      {"axis of one value", [](json& d) { generated(d)["pressure"] = {1e6}; }, "/fluid/table_axes/pressure",
       "2 to 40 values, not 1"},
      {"axis of 41 values", [](json& d) { generated(d)["temperature"] = json(std::vector<double>(41, 300.0)); },
       "/fluid/table_axes/temperature", "2 to 40 values, not 41"},
      {"axis decreasing", [](json& d) { generated(d)["pressure"] = {1e6, 3e6, 2e6}; }, "/fluid/table_axes/pressure/2",
       "values increase: 2e+06 Pa is not above 3e+06 Pa"},
      {"axis repeating a value", [](json& d) { generated(d)["temperature"] = {280, 280}; },
       "/fluid/table_axes/temperature/1", "values increase"},
      {"pressure of 0", [](json& d) { generated(d)["pressure"] = {0, 1e6}; }, "/fluid/table_axes/pressure/0",
       "pressure 0 Pa outside 1000 .. 1e+09 Pa (pascal)"},
      {"temperature above 5000 K", [](json& d) { generated(d)["temperature"] = {300, 6000}; },
       "/fluid/table_axes/temperature/1", "outside 50 .. 5000"},
      {"infinite axis value", [](json& d) { generated(d)["temperature"] = {"@HUGE@", 300}; },
       "/fluid/table_axes/temperature/0", "number overflow"},
      {"axis of the wrong kind", [](json& d) { generated(d)["pressure"] = "high"; }, "/fluid/table_axes/pressure",
       "expected a list of values or {\"min\", \"max\", \"points\"}"},
      {"range without points", [](json& d) { generated(d)["pressure"] = {{"min", 1e6}, {"max", 2e6}}; },
       "/fluid/table_axes/pressure", "missing \"points\""},
      {"range of 41 points", [](json& d) { generated(d)["pressure"] = {{"min", 1e6}, {"max", 2e6}, {"points", 41}}; },
       "/fluid/table_axes/pressure/points", "outside 2 .. 40"},
      {"range of fractional points",
       [](json& d) { generated(d)["pressure"] = {{"min", 1e6}, {"max", 2e6}, {"points", 2.5}}; },
       "/fluid/table_axes/pressure/points", "whole number"},
      {"range upside down", [](json& d) { generated(d)["temperature"] = {{"min", 300}, {"max", 250}, {"points", 5}}; },
       "/fluid/table_axes/temperature/max", "max 250 K is not above min 300 K"},
      {"range below 0", [](json& d) { generated(d)["temperature"] = {{"min", -10}, {"max", 250}, {"points", 5}}; },
       "/fluid/table_axes/temperature/min", "temperature -10 K outside 50 .. 5000 K (kelvin)"},
      // Temperatures where the fluid model finds no root of its equation of state; before,
      // generating the tables failed without a place.
      {"initial temperature of 1 K", [](json& d) { d["initial"]["temperature"] = 1.0; }, "/initial/temperature",
       "temperature 1 K outside 50 .. 5000 K (kelvin): if it is meant in \u00b0C, give 274.15 (kelvin)"},
      {"surroundings at 10 K", [](json& d) { d["units"][0]["outside"]["temperature"] = 10.0; },
       "/units/0/outside/temperature",
       "temperature 10 K outside 50 .. 5000 K (kelvin): if it is meant in \u00b0C, give 283.15 (kelvin)"},
      // Every range names the quantity and its unit, and a number that is most likely in
      // another unit says what it would be in the one the file takes.
      {"initial temperature of 40 (degC)", [](json& d) { d["initial"]["temperature"] = 40.0; }, "/initial/temperature",
       "temperature 40 K outside 50 .. 5000 K (kelvin): if it is meant in \u00b0C, give 313.15 (kelvin)"},
      {"outlet pressure of 70 (bar)", [](json& d) { d["boundaries"][1]["schedule"][0]["pressure"] = 70.0; },
       "/boundaries/1/schedule/0/pressure",
       "pressure 70 Pa outside 1000 .. 1e+09 Pa (pascal): if it is meant in bar, give 7e+06 (pascal)"},
      {"outlet pressure of 20 (bar)", [](json& d) { d["boundaries"][1]["schedule"][0]["pressure"] = 20.0; },
       "/boundaries/1/schedule/0/pressure",
       "pressure 20 Pa outside 1000 .. 1e+09 Pa (pascal): if it is meant in bar, give 2e+06 (pascal)"},
      {"min_dt below its range", [](json& d) { d["settings"]["min_dt"] = 1e-7; }, "/settings/min_dt",
       "min_dt 1e-07 s outside 1e-06 .. 100 s"},
      {"velocity beyond its range", [](json& d) { d["initial"]["gas_velocity"] = 2e4; }, "/initial/gas_velocity",
       "gas_velocity 20000 m/s outside -10000 .. 10000 m/s"},
      {"outside htc below 0", [](json& d) { d["units"][0]["outside"]["htc"] = -1.0; }, "/units/0/outside/htc",
       "htc -1 W/(m2 K) outside 0 .. 1e+06 W/(m2 K)"},
      {"roughness above 1 m", [](json& d) { d["units"][0]["roughness"] = 2.0; }, "/units/0/roughness",
       "roughness 2 m outside 0 .. 1 m"},
      {"table temperature of 20 (degC)", [](json& d) { generated(d)["temperature"] = {20, 300}; },
       "/fluid/table_axes/temperature/0", "temperature 20 K outside 50 .. 5000 K (kelvin)"},
      {"range with a step", [](json& d) { generated(d)["temperature"] = {{"min", 250}, {"max", 300}, {"step", 5}}; },
       "/fluid/table_axes/temperature/step", "unknown key"},
      // Layouts the engine's network builder cannot number: refused with the connection or
      // the boundary, and what to write instead. (Its own refusals name no place in the file.)
      {"two left ends joined",
       [](json& d) {
         // Turns P1 round so its left end meets the valve's left end; P1.left then no longer
         // carries the inlet.
         d["connections"][0] = {"P1.left", "V1.left"};
         // Moves the inlet to the now free P1.right, so the only fault left is the pair of left
         // ends.
         d["boundaries"][0]["at"] = "P1.right";
       },
       "/connections/0", "joins two left ends, P1.left and V1.left: the engine takes every line from its left end"},
      {"two right ends joined",
       [](json& d) {
         // Joins V1.right to P2.right, turning P2 round, so the refusal is about the
         // right-to-right join at connection 1.
         d["connections"][1] = {"V1.right", "P2.right"};
         // P2's left end now feeds the tee, keeping every end used once, so no open-end or
         // used-twice refusal comes first.
         d["connections"][2] = {"P2.left", "T1.left"};
       },
       "/connections/1", "joins two right ends, V1.right and P2.right: the engine takes every line from its left end"},
      {"a side branch on a pipe's right end",
       [](json& d) {
         // The tee's side now meets a pipe's right end; the loader must name the end to swap it
         // for.
         d["connections"][3] = {"T1.side", "P3.right"};
         // P3.right is now joined, so the boundary that closed it moves to the free P3.left.
         d["boundaries"][2]["at"] = "P3.left";
       },
       "/connections/3", "joins the side branch of TJunction T1 to P3.right: the engine takes a side branch only as the "
       "start of a pipe, joined to the pipe's left end; join P3.left to T1.side instead"},
      {"a side branch on another tee",
       [](json& d) {
         // A second tee with a 0.2 m bore, which must match T1's side bore, or the bore check
         // would refuse connection 3 instead.
         d["units"].push_back({{"name", "T2"}, {"type", "TJunction"}, {"diameter", 0.2}});
         // T1's side now starts at another tee rather than at a pipe's left end.
         d["connections"][3] = {"T1.side", "T2.left"};
         // T2.right carries on to P3.left, so P3 keeps its outlet at its right end.
         d["connections"].push_back({"T2.right", "P3.left"});
         // T2's side gets an outlet of its own, so no open-end refusal comes before the
         // side-branch one.
         d["boundaries"].push_back({{"at", "T2.side"}, {"kind", "outlet"}, {"schedule", {{{"pressure", 4.7e6}}}}});
       },
       "/connections/3", "joins the side branch of TJunction T1 to T2.left: the engine takes a side branch only as the "
       "start of a pipe, joined to the pipe's left end; put a pipe between them (T1.side to the pipe's left end, its "
       "right end to T2.left)"},
      {"a side branch on a valve, given the other way round",
       [](json& d) {
         // Rewrites all four joins, with the side join second and T1.side as its second end. The
         // refusal still names connection 1 and the same wording, so the check does not depend on
         // which end of the pair is the side.
         d["connections"] = json::array({json::array({"P2.right", "T1.left"}), json::array({"V1.left", "T1.side"}),
                                         json::array({"V1.right", "P3.left"}), json::array({"P1.right", "P2.left"})});
       },
       "/connections/1", "joins the side branch of TJunction T1 to V1.left"},
      {"an inlet on a valve's left end",
       [](json& d) {
         // P3 now feeds P1's left end and connection 3 is dropped. This frees P1.right, V1.left
         // and T1.side for boundaries.
         d["connections"][0] = {"P3.right", "P1.left"};
         // With the tee-to-P3 join removed, T1.side is free for boundary 2.
         d["connections"].erase(3);
         // Finds P3 by name, not index, and gives it P1's bore; otherwise the bore check on
         // connection 0 would refuse the file before the valve check runs.
         for (json& u : d["units"])
           if (u["name"] == "P3") u["diameter"] = d["units"][0]["diameter"];  // one bore where they join
         // The inlet now sits on V1.left, with nothing joined to that end.
         d["boundaries"][0]["at"] = "V1.left";
         // Replaces the P3.right boundary, since P3.right is now joined, with an outlet on
         // T1.side.
         d["boundaries"][2] = {{"at", "T1.side"}, {"kind", "outlet"}, {"schedule", {{{"pressure", 4.7e6}}}}};
         // Closes the freed P1.right with a third outlet.
         d["boundaries"].push_back({{"at", "P1.right"}, {"kind", "outlet"}, {"schedule", {{{"pressure", 4.7e6}}}}});
       },
       "/boundaries/0", "Valve V1 carries the inlet on its left end, but the engine makes a Valve part of the unit "
       "joined to its left end, and here there is none: put a pipe between them"},
      {"an outlet on a swage's left end",
       [](json& d) {
         // Same rearrangement as the valve case, with V1 retyped as a Swage. The refusal must name
         // the unit's type and the boundary's kind as given.
         d["units"][1]["type"] = "Swage";
         // P3 ahead of P1, freeing V1.left and P1.right as in the valve case.
         d["connections"][0] = {"P3.right", "P1.left"};
         // Frees T1.side, which boundary 2 takes over below.
         d["connections"].erase(3);
         // Gives P3 the bore of P1 so that connection 0 passes the bore check.
         for (json& u : d["units"])
           if (u["name"] == "P3") u["diameter"] = d["units"][0]["diameter"];  // one bore where they join
         // Boundary 0 becomes an outlet on the swage's left end, the fault this case is about.
         d["boundaries"][0] = {{"at", "V1.left"}, {"kind", "outlet"}, {"schedule", {{{"pressure", 4.7e6}}}}};
         // P3.right is joined now, so its boundary moves to the tee's side.
         d["boundaries"][2] = {{"at", "T1.side"}, {"kind", "outlet"}, {"schedule", {{{"pressure", 4.7e6}}}}};
         // The inlet moves to P1.right so the file still has one; its schedule gives a mass flow,
         // as an inlet takes.
         d["boundaries"].push_back({{"at", "P1.right"}, {"kind", "inlet"}, {"schedule", {{{"mass_flow", 1.0}}}}});
       },
       "/boundaries/0", "Swage V1 carries the outlet on its left end"},
      {"too many insulation layers",
       [](json& d) {
         // The fixture has at least two layers (layer 1 is edited elsewhere). Two plus 13 copies
         // of layer 0 makes at least 15, above the 14 the loader takes.
         for (int k = 0; k < 13; ++k) d["units"][0]["insulation"].push_back(d["units"][0]["insulation"][0]);
       },
       "/units/0/insulation", "at most 14"},
      // Each side of a direct join builds its face from its own bore; the engine stops at
      // the first step when the two differ, so a change of bore goes through a swage.
      {"pipe joined straight to a wider tee", [](json& d) { d["units"][2]["diameter"] = 0.25; }, "/connections/2",
       "P2.right (bore 0.25 m) and T1.left (bore 0.3 m) are joined directly but differ in bore: join them through a "
       "Swage"},
      {"tee side joined straight to a wider pipe", [](json& d) { d["units"][4]["diameter"] = 0.3; }, "/connections/3",
       "T1.side (bore 0.2 m) and P3.left (bore 0.3 m)"},
      {"bores a relative 1e-4 apart (2e-4 in flow area)", [](json& d) { d["units"][2]["diameter"] = 0.30003; },
       "/connections/2", "through a Swage"},
      {"separator of 1 m joined straight to a 0.3 m pipe",
       [](json& d) {
         // A separator joined directly like a tee is held to the same bore rule on its main ends.
         d["units"][3]["type"] = "Separator";
         // A 1 m bore against P2's 0.3 m: the refusal must quote both bores at connection 2.
         d["units"][3]["diameter"] = 1.0;
       },
       "/connections/2", "P2.right (bore 0.3 m) and T1.left (bore 1 m)"},
  };
  // Every case runs, even after failures. ADD_FAILURE and EXPECT record a failure without leaving
  // the loop.
  for (const BadCase& c : cases) {
    // A fresh copy per case, so no edit carries into the next case.
    json d = base_description();
    // Some changes replace d outright instead of editing it.
    c.change(d);
    // Numbers beyond the range of a double can only be written as file text.
    std::string text = d.dump();
    // Overwrites every quoted marker, 8 characters counting both quotes, with the bare number
    // -1e999. No double can hold it, so the parser must report overflow at the member's place. The
    // search restarts from the front each time, which ends because the replacement text holds no
    // marker.
    for (std::size_t at; (at = text.find("\"@HUGE@\"")) != std::string::npos;) text.replace(at, 8, "-1e999");
    try {
      // "/fixture" is the directory relative table names resolve against: the good description's
      // table becomes "/fixture/gasoil.tab".
      load_network_text(text, "/fixture");
      // Reached only when loading succeeds, which is a failure for every row here.
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const LoadError& e) {
      // e.what() is printed so a mismatch shows the loader's full text, place and message
      // together.
      EXPECT_EQ(e.place(), c.place) << c.what << ": " << e.what();
      // Only a substring match, so rewording the rest of a message does not break the row.
      EXPECT_NE(e.message().find(c.message), std::string::npos) << c.what << ": " << e.what();
    }
  }
}

// Joins the engine can run: one bore on both sides (to within what it tells apart), or
// different bores through a valve or a swage, which sets both faces to its own.
TEST(NetworkLoader, JoinsOfOneBoreOrThroughAValveOrSwageAreAccepted) {
  // Label and change for each description that must load; an empty change keeps the fixture as it
  // is.
  const std::pair<const char*, std::function<void(json&)>> cases[] = {
      {"the fixture: 0.3 m pipes on both sides of a 0.1 m valve", [](json&) {}},
      {"bores a relative 1e-5 apart", [](json& d) { d["units"][2]["diameter"] = 0.300003; }},
      {"a 0.25 m pipe joined to the 0.3 m tee through a swage",
       [](json& d) {
         d["units"][2]["diameter"] = 0.25;
         d["units"].push_back({{"name", "W1"}, {"type", "Swage"}, {"diameter", 0.3}});
         d["connections"][2] = {"P2.right", "W1.left"};
         d["connections"].push_back({"W1.right", "T1.left"});
       }},
  };
  // Structured bindings copy nothing but give the pair's members readable names.
  for (const auto& [what, change] : cases) {
    json d = base_description();
    change(d);
    // load() takes the JSON object itself, skipping the text step used for the overflow marker
    // above.
    EXPECT_NO_THROW(load(d)) << what;
  }
}

using Ends = std::vector<std::pair<const char*, const char*>>;

/// A description of the fixture's fluid and states with these units, connections (pairs of
/// ends) and boundaries ({end, kind}, an inlet feeding 1 kg/s).
json network_of(const json& units, const Ends& connections, const Ends& ends) {
  // Keeps the fixture's fluid, initial states, settings and windows, and replaces all topology.
  // Units, connections and boundaries are wholly the caller's.
  json d = base_description();
  d["units"] = units;
  // Cleared first, so no fixture join refers to a unit the caller did not give.
  d["connections"] = json::array();
  // Each pair of end names becomes a two-element JSON array, the form the loader reads.
  for (const auto& [a, b] : connections) d["connections"].push_back(json::array({a, b}));
  // Cleared like the connections, so the fixture's boundaries, which name P1 and P3, do not
  // survive.
  d["boundaries"] = json::array();
  // Every boundary gets a one-point schedule at 4.8e6 Pa, inside the 4.9e6 .. 5e6 Pa band of the
  // fixture's initial pressures give or take a tenth, so no pressure warning or refusal
  // interferes.
  for (const auto& [at, kind] : ends) {
    json point = {{"pressure", 4.8e6}};
    // kind is a const char*, so it is wrapped in std::string to compare text, not pointers. Only
    // inlets get the 1 kg/s mass flow; an outlet with a mass flow is refused.
    if (std::string(kind) == "inlet") point["mass_flow"] = 1.0;
    d["boundaries"].push_back({{"at", at}, {"kind", kind}, {"schedule", json::array({point})}});
  }
  return d;
}

// A 0.3 m tee matching pipe()'s bore, so its joins pass the bore check and only placement is
// tested.
const json TEE = {{"name", "T1"}, {"type", "TJunction"}, {"diameter", 0.3}};

// The engine orders its components by a walk from the file's first inlet, and a tee or
// separator whose side starts a line must lead on, through its left or right end, to a unit
// that comes after it in that order: its own cell is solved with that unit. Otherwise, and
// for a network in more than one piece, the engine stops with a code that names no unit;
// the loader refuses the file first, with the boundary (or unit) and what to write instead.
TEST(NetworkLoader, TeesWhoseCellTheEngineCannotPlaceAndSeparateNetworksAreRefused) {
  // The fixture itself leads this table: its outlet sits on T1.right with nothing after the tee,
  // which the engine cannot solve.
  const BadCase cases[] = {
      {"the fixture: an outlet on the tee's right end, the inlet beyond its left end",
       [](json&) {}, "/boundaries/1",
       "TJunction T1 has its side joined to a line while a boundary is on its right end and the file's first inlet "
       "lies beyond its left end: the engine solves its cell with the unit beyond a main end that it reaches after "
       "it, and there is none here; put a pipe between T1.right and the outlet (T1.right joined to the pipe's left "
       "end, the outlet on its right end)"},
      {"the outlet behind a valve on the tee's right end",
       [](json& d) {
         // A valve on T1.right, with the outlet beyond it. A valve is no unit the tee's cell can
         // be solved with, so the refusal still names boundary 1.
         d["units"].push_back({{"name", "V2"}, {"type", "Valve"}, {"diameter", 0.2}});
         // Appended connection; the fixture's other joins stay.
         d["connections"].push_back({"T1.right", "V2.left"});
         // Boundary 1 moves from T1.right to the valve's far end.
         d["boundaries"][1]["at"] = "V2.right";
       },
       "/boundaries/1", "a boundary is on its right end and the file's first inlet lies beyond its left end"},
      {"a separator with boundaries on both main ends",
       [](json& d) {
         // Copies TEE and retypes it, so the separator differs from the tee only in type.
         json sep = TEE;
         sep["type"] = "Separator";
         // Replaces the base description entirely, keeping only its fluid and settings through
         // network_of. The first boundary is the inlet on T1.left, which starts the walk.
         d = network_of(json::array({sep, pipe("P3", 2)}), {{"T1.side", "P3.left"}},
                        {{"T1.left", "inlet"}, {"T1.right", "outlet"}, {"P3.right", "outlet"}});
       },
       "/boundaries/1", "Separator T1 has its side joined to a line while boundaries are on its left and right ends"},
      {"both main ends at boundaries, the walk starting at the right one: the pipe goes on the left",
       [](json& d) {
         // The walk starts at the inlet on T1.right. The suggested pipe therefore goes on the
         // outlet's side, the left end, with the order of ends in the suggestion reversed.
         d = network_of(json::array({TEE, pipe("P3", 2)}), {{"T1.side", "P3.left"}},
                        {{"T1.right", "inlet"}, {"T1.left", "outlet"}, {"P3.right", "outlet"}});
       },
       "/boundaries/1", "put a pipe between the outlet and T1.left (the outlet on the pipe's left end, its right end "
       "joined to T1.left)"},
      {"both main ends at boundaries, the walk coming in by the side",
       [](json& d) {
         // The first inlet is on P3, beyond the tee's side, so the walk enters by the side with
         // both main ends at outlets.
         d = network_of(json::array({pipe("P3", 2), TEE}), {{"T1.side", "P3.left"}},
                        {{"P3.right", "inlet"}, {"T1.left", "outlet"}, {"T1.right", "outlet"}});
       },
       "/boundaries/2", "boundaries are on its left and right ends"},
      {"an outlet on the tee's left end, the first inlet beyond its right end",
       [](json& d) {
         // The outlet on T1.left comes first in the file, but the first inlet is on P2.right,
         // beyond the tee's right end.
         d = network_of(json::array({TEE, pipe("P2", 2), pipe("P3", 2)}),
                        {{"T1.right", "P2.left"}, {"T1.side", "P3.left"}},
                        {{"T1.left", "outlet"}, {"P2.right", "inlet"}, {"P3.right", "outlet"}});
       },
       "/boundaries/0", "a boundary is on its left end and the file's first inlet lies beyond its right end"},
      {"an inlet on the tee's right end, and before it in the file a pipe whose inlet feeds the tee's left end",
       [](json& d) {
         // Of the two inlets the one on T1.right is listed first, yet the refusal names it. The
         // walk starts from the first unit in the file that leads to an inlet, here P1; the
         // accepted twin of this case lists TEE first.
         d = network_of(json::array({pipe("P1", 2), TEE, pipe("P3", 2)}),
                        {{"P1.right", "T1.left"}, {"T1.side", "P3.left"}},
                        {{"T1.right", "inlet"}, {"P1.left", "inlet"}, {"P3.right", "outlet"}});
       },
       "/boundaries/0", "put a pipe between T1.right and the inlet"},
      {"a second line beside the network",
       [](json& d) {
         // Starts from the layout the engine accepts. Its six units put P9 at /units/6, and only
         // the split is left to refuse.
         d = engine_description(d);
         // A second line with no connection to the first network.
         d["units"].push_back(pipe("P9", 2));
         // Both of P9's ends carry boundaries, so no open-end refusal comes before the split.
         d["boundaries"].push_back({{"at", "P9.left"}, {"kind", "inlet"}, {"schedule", {{{"mass_flow", 1.0}}}}});
         // The outlet closes P9.right.
         d["boundaries"].push_back({{"at", "P9.right"}, {"kind", "outlet"}, {"schedule", {{{"pressure", 4.7e6}}}}});
       },
       "/units/6", "the units form 2 separate networks, (P1, V1, P2, ...) and (P9): the engine solves one connected "
       "network, so join them, or run each in a file of its own"},
  };
  // Same check as the first table, without the overflow marker; none of these rows needs it.
  for (const BadCase& c : cases) {
    json d = base_description();
    // Several rows overwrite d wholesale through network_of.
    c.change(d);
    try {
      // Default layouts: the loader checks what the engine can run.
      load_network_text(d.dump(), "/fixture");
      // None of these files may load under the engine's layout rules.
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const LoadError& e) {
      EXPECT_EQ(e.place(), c.place) << c.what << ": " << e.what();
      EXPECT_NE(e.message().find(c.message), std::string::npos) << c.what << ": " << e.what();
    }
    // The same file is the host's to hold in any layout.
    EXPECT_NO_THROW(load_network_text(d.dump(), "/fixture", Layouts::Any)) << c.what;
  }
}

// What the engine runs: the tee leads on to a unit after it, or its side is a boundary, or
// the walk starts at the tee itself, or the run takes no step (sim_mode 0). The file's
// order of units decides where the walk starts: the tee first, its inlet starts it.
TEST(NetworkLoader, TeesTheEngineReachesBeforeAUnitBeyondAMainEndAreAccepted) {
  // Each entry holds a finished description, built by an immediately invoked lambda where it needs
  // edits, so the loop only loads.
  const std::pair<const char*, json> cases[] = {
      {"the fixture with a pipe between the tee's right end and the outlet", engine_description()},
      {"the outlet on a pipe behind a valve on the tee's right end",
       [] {
         // The engine-runnable fixture, whose last connection joins T1.right to P4.left.
         json d = engine_description();
         // A 0.2 m valve, which sets both its faces to its own bore, so no bore check fires.
         d["units"].push_back({{"name", "V2"}, {"type", "Valve"}, {"diameter", 0.2}});
         // Reroutes the last join, T1.right to P4.left, through the valve: T1.right to V2.left,
         // then V2.right to P4.left below.
         d["connections"].back() = {"T1.right", "V2.left"};
         // P4 keeps the outlet on its right end, so the tee leads on through V2 to a unit after
         // it.
         d["connections"].push_back({"V2.right", "P4.left"});
         // Returned by value into the table.
         return d;
       }()},
      {"a separator with its right and side ends at outlets",
       network_of(json::array({pipe("P1", 2), [] {
                                 // Copies TEE and retypes it.
                                 json s = TEE;
                                 // As a separator, its side carries an outlet rather than a line,
                                 // which is an accepted layout.
                                 s["type"] = "Separator";
                                 // The separator becomes the second unit, after the pipe that
                                 // feeds it.
                                 return s;
                               }()}),
                  {{"P1.right", "T1.left"}}, {{"P1.left", "inlet"}, {"T1.right", "outlet"}, {"T1.side", "outlet"}})},
      {"an inlet on the tee's right end, the tee first in the file",
       network_of(json::array({TEE, pipe("P1", 2), pipe("P3", 2)}),
                  {{"P1.right", "T1.left"}, {"T1.side", "P3.left"}},
                  {{"T1.right", "inlet"}, {"P1.left", "inlet"}, {"P3.right", "outlet"}})},
      {"the fixture as it is with sim_mode 0, which takes no step and solves no cell",
       [] {
         // The unchanged fixture, refused above, loads once sim_mode is 0.
         json d = base_description();
         // With sim_mode 0 the run takes no step, so the tee's cell is never solved.
         d["settings"]["sim_mode"] = 0;
         // Returned into the table as is.
         return d;
       }()},
      {"no inlet: the walk starts at the first boundary, on the tee's left end",
       network_of(json::array({TEE, pipe("P2", 2), pipe("P3", 2)}),
                  {{"T1.right", "P2.left"}, {"T1.side", "P3.left"}},
                  {{"T1.left", "outlet"}, {"P2.right", "outlet"}, {"P3.right", "outlet"}})},
  };
  // Each label is streamed after the expectation, so a failure names which layout was wrongly
  // refused.
  for (const auto& [what, d] : cases) EXPECT_NO_THROW(load_network_text(d.dump(), "/fixture")) << what;
}

// A parse fault is reported with its line and column and as a place in the JSON being read.
TEST(NetworkLoader, SyntaxErrorsGiveLineAndColumn) {
  // The text has a comma where the first element of "units" should be.
  try {
    load_network_text("{\n  \"network_id\": \"ABCDEF\",\n  \"units\": [,]\n}", ".");
    // A syntax error must never load.
    ADD_FAILURE() << "accepted";
  } catch (const LoadError& e) {
    // The parser was reading the first element of units when it failed, hence /units/0.
    EXPECT_EQ(e.place(), "/units/0");
    // The message quotes the unexpected token.
    EXPECT_NE(e.message().find("unexpected ','"), std::string::npos) << e.what();
    EXPECT_NE(e.message().find("(line 3, column 13)"), std::string::npos) << e.what();
  }
}

// Places and messages quote the file; however deep or long what they quote, a fault stays
// a line a person can read.
TEST(NetworkLoader, FaultsStayShort) {
  // 200000 nested arrays would yield a pointer of about 400000 characters if quoted in full. The
  // text never closes, so the parse must fail.
  const std::string deep = "{\"units\": " + std::string(200000, '[');
  // Either the depth or the unclosed text may be what the loader refuses; only the bounds on the
  // report are checked.
  try {
    // "." is the directory for relative file names; nothing here refers to a file.
    load_network_text(deep, ".");
    ADD_FAILURE() << "accepted";
  } catch (const LoadError& e) {
    // The place stays within 200 characters however deep the nesting.
    EXPECT_LE(e.place().size(), 200u);
    // rfind(prefix, 0) == 0 is the starts-with test: the place keeps its first three levels.
    EXPECT_EQ(e.place().rfind("/units/0/0/0/", 0), 0u) << e.place();
    // The cut is marked by " ... " within the place.
    EXPECT_NE(e.place().find(" ... "), std::string::npos) << e.place();
    // The message stays within 400 characters.
    EXPECT_LE(e.message().size(), 400u);
    EXPECT_NE(e.message().find("(line 1, column"), std::string::npos) << e.message();
  }
  // Second shape: a valid description with one absurdly long key.
  json d = base_description();
  // A key of a million 'k' characters on P1.
  d["units"][0][std::string(1000000, 'k')] = 1;
  try {
    // load() must refuse the unknown key.
    load(d);
    ADD_FAILURE() << "accepted";
  } catch (const LoadError& e) {
    // The place quotes the key but stays within 200 characters.
    EXPECT_LE(e.place().size(), 200u);
    // The place starts with the unit's path and the key's first letters.
    EXPECT_EQ(e.place().rfind("/units/0/kkk", 0), 0u);
    // The message stays within 400 characters.
    EXPECT_LE(e.message().size(), 400u);
    // The message begins with the quoted start of the key.
    EXPECT_EQ(e.message().rfind("unknown key \"kkk", 0), 0u);
  }
}

// The cell limit holds for fluids of up to 20 components; beyond, their composition lists
// take the memory and the limit falls in proportion.
TEST(NetworkLoader, CellLimitFallsWithManyComponents) {
  // Zero components gets the full limit, 200000 cells by the message in the first table.
  EXPECT_EQ(network_cell_limit(0), MAX_NETWORK_CELLS);
  // Twenty components is still the full limit.
  EXPECT_EQ(network_cell_limit(20), MAX_NETWORK_CELLS);
  // Above twenty the limit scales by 20/n: 40 components halve it.
  EXPECT_EQ(network_cell_limit(40), MAX_NETWORK_CELLS / 2);
  // 1000 components gives 20/1000, a fiftieth: 200000 / 50 = 4000 cells.
  EXPECT_EQ(network_cell_limit(1000), MAX_NETWORK_CELLS / 50);
  // The composition fixture has two components, and the loop below brings it to 1000.
  json d = composition_description();
  // k runs from 2 to 999, 998 entries, named "x2" .. "x999" (char plus std::string).
  for (int k = 2; k < 1000; ++k)
    d["fluid"]["components"].push_back({{"name", 'x' + std::to_string(k)}, {"molar_mass", 16.0}});
  // One cell above the 4000 that 1000 components allow.
  d["units"][0]["cells"] = 4001;
  try {
    // The cell limit must scale with the component count, or these 4001 cells would load.
    load(d);
    ADD_FAILURE() << "accepted";
  } catch (const LoadError& e) {
    // The refusal is placed on the pipe whose cells break the limit.
    EXPECT_EQ(e.place(), "/units/0/cells") << e.what();
    // The message states the limit and the component count it was derived from.
    EXPECT_NE(e.message().find("more than 4000 cells, the most for a fluid of 1000 components"), std::string::npos)
        << e.what();
  }
}

TEST(NetworkLoader, FileErrorsNameTheFile) {
  // A directory of its own under the system temp directory, so the test writes and removes only
  // its own files.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "vtd_loader_test";
  // create_directories succeeds even when the directory is left over from an earlier run.
  std::filesystem::create_directories(dir);
  // The path string is compared below as the prefix of the place.
  const std::string path = (dir / "bad.json").string();
  json d = base_description();
  // One fault, the same as the first row of the first table, so only the file prefix differs.
  d["units"][1]["type"] = "Pump";
  // The unnamed ofstream is destroyed at the end of the statement, which flushes and closes the
  // file before it is read.
  std::ofstream(path) << d.dump(2);
  try {
    // Reading from disk, not from text.
    load_network_file(path);
    // The Pump type must be refused when loaded from a file too.
    ADD_FAILURE() << "accepted";
  } catch (const LoadError& e) {
    // A file's fault is placed as the path, a colon, then the JSON pointer.
    EXPECT_EQ(e.place(), path + ":/units/1/type");
  }
  // A file that cannot be opened is also a LoadError, not another exception type.
  EXPECT_THROW(load_network_file((dir / "missing.json").string()), LoadError);
  // Removes the directory and all it holds.
  std::filesystem::remove_all(dir);
}

// A value far from what a pipeline carries is taken, with a warning that gives its place
// and the likely mix-up of units; before, an inlet at 70 (meant in degC) entered at 70 K
// and an outlet in kPa ran to its end with the line emptying into it, without a word.
TEST(NetworkLoader, ValuesFarFromAPipelinesAreTakenWithAWarningOfTheLikelyMixUp) {
  // One accepted description and the warnings it must produce.
  struct Case {
    // Label streamed with each expectation.
    const char* what;
    // Applied to a fresh base description.
    std::function<void(json&)> change;
    // Compared in order, so the loader must emit warnings in this order: per value in document
    // order, then the cross-checks against initial pressures.
    std::vector<std::pair<std::string, std::string>> warnings;  ///< place, a part of the message
  };
  const Case cases[] = {
      {"as the fixture gives it", [](json&) {}, {}},
      {"an inlet at 70 (degC)", [](json& d) { d["boundaries"][0]["schedule"][1]["temperature"] = 70.0; },
       {{"/boundaries/0/schedule/1/temperature",
         "temperature 70 K is below 200 K, colder than a pipeline carries: if it is meant in \u00b0C, give 343.15 "
         "(kelvin)"}}},
      {"surroundings at 60 (degC)", [](json& d) { d["units"][0]["outside"]["temperature"] = 60.0; },
       {{"/units/0/outside/temperature", "if it is meant in \u00b0C, give 333.15 (kelvin)"}}},
      {"an outlet at 4800 (kPa)", [](json& d) { d["boundaries"][1]["schedule"][0]["pressure"] = 4800.0; },
       {{"/boundaries/1/schedule/0/pressure",
         "pressure 4800 Pa is below 0.5 bar, lower than a pipeline runs at: if it is meant in kPa, give 4.8e+06; in "
         "psi, give 3.30948e+07 (pascal)"},
        {"/boundaries/1/schedule/0/pressure",
         "boundary pressure 4800 Pa is less than a tenth of the network's initial pressures (4.9e+06 .. 5e+06 Pa): if "
         "it is meant in kPa, give 4.8e+06"}}},
      {"an outlet at 300000 (a tenth of the line, in pascal)",
       [](json& d) { d["boundaries"][1]["schedule"][0]["pressure"] = 3e5; },
       {{"/boundaries/1/schedule/0/pressure", "is less than a tenth of the network's initial pressures"}}},
      {"a line given in kPa, its inlet in pascal",
       [](json& d) {
         // 5000 Pa looks like 50 bar written in kPa, and warns on its own.
         d["initial"]["pressure"] = 5000.0;
         // P1's pressure profile in the same unit, warned at each index.
         d["units"][0]["initial"]["pressure"] = {5000.0, 4900.0};
       },
       {{"/initial/pressure", "pressure 5000 Pa is below 0.5 bar"},
        {"/units/0/initial/pressure/0", "if it is meant in kPa, give 5e+06; in psi, give 3.44738e+07 (pascal)"},
        {"/units/0/initial/pressure/1", "if it is meant in kPa, give 4.9e+06"},
        {"/boundaries/0/schedule/0/pressure",
         "boundary pressure 5.1e+06 Pa is more than ten times the network's initial pressures (4900 .. 5000 Pa): if "
         "those are meant in kPa, bar or psi, give them in pascal"},
        {"/boundaries/0/schedule/1/pressure", "more than ten times"},
        {"/boundaries/1/schedule/0/pressure", "more than ten times"},
        {"/boundaries/2/schedule/0/pressure", "more than ten times"}}},
  };
  for (const Case& c : cases) {
    json d = base_description();
    c.change(d);
    // Declared outside the try so the loaded network survives it.
    LoadedNetwork l;
    try {
      // Warnings are data on the result, not exceptions, so a value that only warns must still
      // load.
      l = load(d);
    } catch (const LoadError& e) {
      // Every row here must load; a refusal is reported with the loader's text.
      ADD_FAILURE() << c.what << ": refused: " << e.what();
      // Nothing to compare once refused.
      continue;
    }
    // Fatal: a count mismatch stops the whole test, since indexing below would run past the
    // shorter list.
    ASSERT_EQ(l.warnings.size(), c.warnings.size()) << c.what;
    for (std::size_t k = 0; k < c.warnings.size(); ++k) {
      // Place must match exactly; message only in part.
      EXPECT_EQ(l.warnings[k].place, c.warnings[k].first) << c.what;
      EXPECT_NE(l.warnings[k].message.find(c.warnings[k].second), std::string::npos)
          << c.what << ": " << l.warnings[k].message;
    }
  }
}

// A mistake in the file is named by its pointer, with the unit the file takes and, where
// another unit gives a value a pipeline has, what it would be in that one: a value that
// cannot be meant is refused (every range and sign refusal in its unit), one that may be
// meant is taken with a warning. A reading is offered only where it lands where a
// pipeline runs; before, a 6 bar outlet written as 6000 was offered 6e+08 Pa (6,000 bar),
// psi was never offered, and a 45 mm wall on a 0.3 m line, an inlet drawing -144 kg/s, a
// bore of 500 m and an initial velocity of 5,000 m/s ran without a word.
TEST(NetworkLoader, MistakesAreNamedWithTheirUnitAndTheLikelyMeaning) {
  // One description and either its exact refusal or its exact warnings; a row cannot expect both.
  struct Case {
    // Label streamed with each expectation.
    const char* what;
    // Applied to a fresh base description.
    std::function<void(json&)> change;
    // Compared whole, unlike the first table, so these rows pin the exact wording, numbers and
    // unit names.
    std::string refused;  ///< the whole message of the refusal at `place`; empty: taken
    // Compared only when the row is refused; empty for rows that load.
    std::string place;
    // Whole messages, in the order the loader emits them.
    std::vector<std::pair<std::string, std::string>> warnings;  ///< place, the whole message
  };
  const Case cases[] = {
      // Refused, in the unit the file takes.
      {"a pipe 30 km long the wrong way", [](json& d) { d["units"][0]["length"] = -30000.0; },
       "length must be above 0 m, is -30000 m", "/units/0/length", {}},
      {"an insulation layer of no thickness", [](json& d) { d["units"][0]["insulation"][1]["thickness"] = 0.0; },
       "thickness must be above 0 m, is 0 m", "/units/0/insulation/1/thickness", {}},
      {"an insulation layer conducting less than nothing",
       [](json& d) { d["units"][0]["insulation"][0]["conductivity"] = -45.0; },
       "conductivity must be above 0 W/(m K), is -45 W/(m K)", "/units/0/insulation/0/conductivity", {}},
      {"a side branch of no bore", [](json& d) { d["units"][3]["side"]["diameter"] = 0.0; },
       "diameter must be above 0 m, is 0 m", "/units/3/side/diameter", {}},
      {"a component without molar mass",
       [](json& d) {
         // Components replace the table file, so the molar mass is read.
         d["fluid"] = composition_description()["fluid"];
         // Molar mass must be above zero, here a propane-like value with its sign flipped.
         d["fluid"]["components"][1]["molar_mass"] = -44.097;
       },
       "molar_mass must be above 0 kg/kmol, is -44.097 kg/kmol", "/fluid/components/1/molar_mass", {}},
      {"max_dt below min_dt", [](json& d) { d["settings"]["max_dt"] = 1e-4; }, "max_dt 0.0001 s is below min_dt 0.001 s",
       "/settings/max_dt", {}},
      {"a roughness of 2 (mm)", [](json& d) { d["units"][0]["roughness"] = 2.0; },
       "roughness 2 m outside 0 .. 1 m (metre): if it is meant in mm, give 0.002 (metre)", "/units/0/roughness", {}},
      {"a side branch's roughness of 3 (mm)", [](json& d) { d["units"][3]["side"]["roughness"] = 3.0; },
       "roughness 3 m outside 0 .. 1 m (metre): if it is meant in mm, give 0.003 (metre)",
       "/units/3/side/roughness", {}},
      {"a roughness of 45 (micrometres): 45 mm is no wall either", [](json& d) { d["units"][0]["roughness"] = 45.0; },
       "roughness 45 m outside 0 .. 1 m (metre)", "/units/0/roughness", {}},
      // The fixture's network starts at 49 to 50 bar: an outlet's reading lies within a tenth
      // and ten times of that, where a pipeline runs.
      {"an outlet of 6 (bar)", [](json& d) { d["boundaries"][1]["schedule"][0]["pressure"] = 6.0; },
       "pressure 6 Pa outside 1000 .. 1e+09 Pa (pascal): if it is meant in bar, give 600000 (pascal)",
       "/boundaries/1/schedule/0/pressure", {}},
      {"an outlet of 600 (kPa), not 600 bar", [](json& d) { d["boundaries"][1]["schedule"][0]["pressure"] = 600.0; },
       "pressure 600 Pa outside 1000 .. 1e+09 Pa (pascal): if it is meant in kPa, give 600000; in psi, give "
       "4.13685e+06 (pascal)",
       "/boundaries/1/schedule/0/pressure", {}},
      {"an initial temperature of -250 (no reading lands at 50 K or above)",
       [](json& d) { d["initial"]["temperature"] = -250.0; },
       "temperature -250 K outside 50 .. 5000 K (kelvin)", "/initial/temperature", {}},
      // Taken, with a warning.
      {"an outlet of 1450 (psi), not 1450 bar", [](json& d) { d["boundaries"][1]["schedule"][0]["pressure"] = 1450.0; },
       "", "",
       {{"/boundaries/1/schedule/0/pressure",
         "pressure 1450 Pa is below 0.5 bar, lower than a pipeline runs at: if it is meant in kPa, give 1.45e+06; in "
         "psi, give 9.9974e+06 (pascal)"},
        {"/boundaries/1/schedule/0/pressure",
         "boundary pressure 1450 Pa is less than a tenth of the network's initial pressures (4.9e+06 .. 5e+06 Pa): if "
         "it is meant in kPa, give 1.45e+06; in psi, give 9.9974e+06 (pascal)"}}},
      {"an outlet of 6000 (kPa), not 6,000 bar", [](json& d) { d["boundaries"][1]["schedule"][0]["pressure"] = 6000.0; },
       "", "",
       {{"/boundaries/1/schedule/0/pressure",
         "pressure 6000 Pa is below 0.5 bar, lower than a pipeline runs at: if it is meant in kPa, give 6e+06; in psi, "
         "give 4.13685e+07 (pascal)"},
        {"/boundaries/1/schedule/0/pressure",
         "boundary pressure 6000 Pa is less than a tenth of the network's initial pressures (4.9e+06 .. 5e+06 Pa): if "
         "it is meant in kPa, give 6e+06; in psi, give 4.13685e+07 (pascal)"}}},
      {"a blowdown to 1.2 bar: no reading lands within a tenth of the network's pressures",
       [](json& d) { d["boundaries"][1]["schedule"][0]["pressure"] = 1.2e5; }, "", "",
       {{"/boundaries/1/schedule/0/pressure",
         "boundary pressure 120000 Pa is less than a tenth of the network's initial pressures (4.9e+06 .. 5e+06 Pa)"}}},
      {"a roughness of 0.045 (mm)", [](json& d) { d["units"][0]["roughness"] = 0.045; }, "", "",
       {{"/units/0/roughness",
         "roughness 0.045 m is above 5 mm, rougher than a pipe's wall: if it is meant in mm, give 4.5e-05 (metre)"}}},
      {"a roughness of 3 mm in a 4 cm valve",
       [](json& d) {
         // 5 % of a 0.04 m bore is 0.002 m.
         d["units"][1]["diameter"] = 0.04;
         // 0.003 m exceeds that 0.002 m but not the 5 mm absolute limit, so only the bore-relative
         // warning fires.
         d["units"][1]["roughness"] = 0.003;
       },
       "", "",
       {{"/units/1/roughness", "roughness 0.003 m is above 5 % of the bore (0.002 m of 0.04 m), rougher than a pipe's "
                               "wall: if it is meant in mm, give 3e-06 (metre)"}}},
      {"a roughness of 5 mm in a 0.3 m line", [](json& d) { d["units"][0]["roughness"] = 0.005; }, "", "", {}},
      {"a bore of 500 (mm)", [](json& d) { d["units"][0]["diameter"] = 500.0; }, "", "",
       {{"/units/0/diameter",
         "diameter 500 m is above 5 m, wider than a pipeline's bore: if it is meant in mm, give 0.5 (metre)"}}},
      {"a bore of 24 (inches or mm)", [](json& d) { d["units"][1]["diameter"] = 24.0; }, "", "",
       {{"/units/1/diameter", "diameter 24 m is above 5 m, wider than a pipeline's bore: if it is meant in mm, give "
                              "0.024; in inches, give 0.6096 (metre)"}}},
      {"a bore of 4 m", [](json& d) { d["units"][1]["diameter"] = 4.0; }, "", "", {}},
      {"an inlet drawing 4 kg/s out", [](json& d) { d["boundaries"][0]["schedule"][1]["mass_flow"] = -4.0; }, "", "",
       {{"/boundaries/0/schedule/1/mass_flow",
         "mass_flow -4 kg/s is negative, so the inlet draws 4 kg/s out of the network: an inlet's mass_flow is "
         "positive into the network; if 4 kg/s is meant to enter, give 4"}}},
      {"an initial gas velocity of 5,000 m/s", [](json& d) { d["initial"]["gas_velocity"] = 5000.0; }, "", "",
       {{"/initial/gas_velocity", "gas_velocity 5000 m/s is faster than 100 m/s, faster than a pipeline flows: if it is "
                                  "meant in cm/s, give 50; in mm/s, give 5 (m/s)"}}},
      {"a unit's oil at -150 m/s", [](json& d) { d["units"][0]["initial"]["oil_velocity"] = -150.0; }, "", "",
       {{"/units/0/initial/oil_velocity", "oil_velocity -150 m/s is faster than 100 m/s, faster than a pipeline "
                                          "flows: if it is meant in cm/s, give -1.5; in mm/s, give -0.15 (m/s)"}}},
      {"an initial velocity of 100 m/s", [](json& d) { d["initial"]["gas_velocity"] = 100.0; }, "", "", {}},
      // The velocity inlet brings gas alone, at its gas_velocity: what else its schedule gives
      // is named once, at the first place it is given.
      {"a velocity inlet given a liquid velocity, a holdup and a mass flow",
       [](json& d) {
         // Makes P1's inlet the velocity inlet.
         d["settings"]["velocity_inlet"] = "P1";
         // Each of these three keys is not taken from a velocity inlet.
         d["boundaries"][0]["schedule"][1]["oil_velocity"] = 1.5;
         // Named together with the others in one warning, not one warning each.
         d["boundaries"][0]["schedule"][1]["gas_holdup"] = 0.6;
         // This mass flow is one the velocity inlet ignores, so it must not draw the negative-flow
         // warning of the row before.
         d["boundaries"][0]["schedule"][1]["mass_flow"] = -4.0;  // not taken: no flow warning
       },
       "", "",
       {{"/boundaries/0/schedule/0/mass_flow",
         "the inlet at P1.left is the velocity inlet (/settings/velocity_inlet): it brings gas alone, at its schedule's "
         "gas_velocity, and does not take the mass_flow, oil_velocity and gas_holdup its schedule gives"}}},
      {"a velocity inlet given its gas velocity and all gas",
       [](json& d) {
         // The velocity inlet again.
         d["settings"]["velocity_inlet"] = "P1";
         // A single point giving gas only, with zero flow and zero oil: nothing it gives goes
         // unused, so no warning.
         d["boundaries"][0]["schedule"] = {{{"pressure", 5.1e6}, {"gas_velocity", 3.0}, {"gas_holdup", 1.0},
                                            {"oil_velocity", 0.0}, {"mass_flow", 0.0}}};
       },
       "", "", {}},
  };
  // A row loads or is refused, and the loop checks whichever happened against the row.
  for (const Case& c : cases) {
    // A fresh base description per row.
    json d = base_description();
    // Apply this row's edit.
    c.change(d);
    // Declared outside the try so the result survives it.
    LoadedNetwork l;
    try {
      // Warnings ride on the result.
      l = load(d);
    } catch (const LoadError& e) {
      // A row that expected to load has an empty `refused`, so any refusal fails here with the
      // actual message shown.
      EXPECT_EQ(e.message(), c.refused) << c.what;
      // The place must match exactly.
      EXPECT_EQ(e.place(), c.place) << c.what;
      // No warnings to check on a refusal.
      continue;
    }
    // A row that expected a refusal but loaded fails here.
    EXPECT_EQ(c.refused, "") << c.what << ": taken";
    // On a count mismatch the first warning is printed, usually enough to see which check fired.
    // Fatal, like the earlier loop.
    ASSERT_EQ(l.warnings.size(), c.warnings.size()) << c.what << (l.warnings.empty() ? "" : ": " + l.warnings[0].message);
    for (std::size_t k = 0; k < c.warnings.size(); ++k) {
      // Place must match exactly.
      EXPECT_EQ(l.warnings[k].place, c.warnings[k].first) << c.what;
      // The whole message must match exactly.
      EXPECT_EQ(l.warnings[k].message, c.warnings[k].second) << c.what;
    }
  }
}

TEST(NetworkLoader, GoodDescriptionBecomesHostObjects) {
  // The valid fixture alone, with no edits.
  LoadedNetwork l = load(base_description());
  // The loaded network, held through a pointer on the result.
  Network& net = *l.network;
  // Units keep the file's order: P1, V1, P2, T1, P3.
  ASSERT_EQ(net.units.size(), 5u);
  // The main chain holds elements, not cells. If a pipe's chain alternates like the valve's, five
  // elements are two cells between three faces.
  EXPECT_EQ(net.units[0].main.size(), 5u);
  EXPECT_EQ(net.units[1].main.size(), 3u) << "a valve: face, cell, face";
  // The tee's main chain has the valve's shape: one cell between two faces.
  EXPECT_EQ(net.units[3].main.size(), 3u);
  // Its side chain is a single element.
  EXPECT_EQ(net.units[3].side.size(), 1u);
  EXPECT_EQ(net.boundaries.size(), 3u);
  // 5 units plus 3 boundaries.
  EXPECT_EQ(net.settings.size(), 8u) << "one per unit and one per boundary";
  // The end time of each window from the fixture's list.
  EXPECT_EQ(l.window_ends, (std::vector<double>{10, 20}));
  ASSERT_EQ(l.table_files.size(), 1u);
  // The fixture's table name joined to the "/fixture" directory.
  EXPECT_EQ(l.table_files[0], "/fixture/gasoil.tab");
  // -1 when the file names no velocity inlet.
  EXPECT_EQ(net.run_settings.VEL_INLET_UOP, -1) << "no velocity inlet unless named";
  // The phase-change option acts whole in every cell unless the file scales it down in
  // liquid-rich ones: a liquid-full cell falling below its bubble point makes its gas.
  EXPECT_GE(net.settings.front().MAXVOL, 0.999);
  // Same fixture with the phase-change scale given explicitly.
  json scaled = base_description();
  // Below the default.
  scaled["settings"]["maxvol"] = 0.9;
  // The loader takes the value as given; an exact compare is used since no arithmetic touches it.
  EXPECT_EQ(load(scaled).network->settings.front().MAXVOL, 0.9);

  // Same fixture with P1 named as the velocity inlet.
  json d = base_description();
  // The unit to use as the velocity inlet.
  d["settings"]["velocity_inlet"] = "P1";
  // Loaded with that setting.
  LoadedNetwork v = load(d);
  // 0 is P1's index among the units, unlike the -1 of none.
  EXPECT_EQ(v.network->settings.front().VEL_INLET_UOP, 0);
  // The last settings record carries it too, not just the first.
  EXPECT_EQ(v.network->settings.back().VEL_INLET_UOP, 0);

  // A boundary may close a side branch too: its record sits on the side chain's element.
  json s = base_description();
  // Drops the T1.side-to-P3 join, freeing the tee's side.
  s["connections"].erase(3);
  // Boundary 2 moves from P3.right to the side.
  s["boundaries"][2]["at"] = "T1.side";
  // P3 goes, and it is last, so the tee keeps index 3 and no connection refers to the removed
  // unit.
  s["units"].erase(4);
  // The layout must still load.
  LoadedNetwork side = load(s);
  // The tee still sits at index 3.
  const Unit& tee = side.network->units[3];
  // Fatal check: the record is dereferenced on the next line.
  ASSERT_NE(tee.side.back()->boundary, nullptr);
  // The side boundary's outlet field reads 0.
  EXPECT_EQ(tee.side.back()->boundary->outlet, 0);
}

TEST(NetworkLoader, TableAxesAsListsOrRanges) {
  // A fresh copy of the valid fixture.
  json d = base_description();
  // Pressure as a list and temperature as a range: (330 - 250) / (5 - 1) = 20 K steps give 250,
  // 270, 290, 310, 330.
  generated(d) = {{"pressure", {1e5, 1e6, 5e6}}, {"temperature", {{"min", 250.0}, {"max", 330.0}, {"points", 5}}}};
  // Tables are generated, so there are no table files.
  LoadedNetwork l = load(d);
  EXPECT_TRUE(l.table_files.empty());
  // A list axis is kept exactly as written.
  EXPECT_EQ(l.table_pressures, (std::vector<double>{1e5, 1e6, 5e6}));
  // The range expanded into its points.
  EXPECT_EQ(l.table_temperatures, (std::vector<double>{250, 270, 290, 310, 330}));
  // An axis left out is the driver's to derive.
  d["fluid"]["table_axes"].erase("pressure");
  // A missing axis comes back empty, not filled with defaults.
  EXPECT_TRUE(load(d).table_pressures.empty());
  // The largest range the engine's table holds ends exactly at its max.
  generated(d) = {{"temperature", {{"min", 250.1}, {"max", 330.3}, {"points", 40}}}};
  // Reloaded with only the temperature range.
  l = load(d);
  // Fatal, since front(), back() and indices 1..39 are read below.
  ASSERT_EQ(l.table_temperatures.size(), 40u);
  // The first point equals min.
  EXPECT_EQ(l.table_temperatures.front(), 250.1);
  // The last point equals max exactly.
  EXPECT_EQ(l.table_temperatures.back(), 330.3);
  // Every point above the one before, so no rounding folds two points together.
  for (std::size_t k = 1; k < 40; ++k) EXPECT_GT(l.table_temperatures[k], l.table_temperatures[k - 1]);
}

TEST(NetworkLoader, ThreePhaseNetworksCarryWater) {
  // A fresh copy of the valid fixture.
  json d = base_description();
  // Three phases need two table files, as the refusal in the first table shows.
  d["phases"] = 3;
  // Two table files for a three-phase run.
  d["fluid"]["tables"] = {"gasoil.tab", "water.twb"};
  // The water initial state is given only at top level and must reach every cell.
  d["initial"]["water_holdup"] = 0.1;
  // Initial water velocity.
  d["initial"]["water_velocity"] = 0.5;
  // Initial water density.
  d["initial"]["water_density"] = 1000.0;
  // Must load with water given.
  LoadedNetwork l = load(d);
  // main[1] is the first cell if the chain starts with a face, as the valve's does.
  const Fluid& f = *l.network->units[0].main[1]->fluid;
  // Phase 1 is compared within a tolerance.
  EXPECT_NEAR(f.phase[1].holdup, 0.1, 1e-12);
  // Water is phase index 2 and carries the file's holdup exactly.
  EXPECT_EQ(f.phase[2].holdup, 0.1);
  // The water velocity is carried exactly too.
  EXPECT_EQ(f.phase[2].velocity, 0.5);
  // The phase count reaches the engine settings.
  EXPECT_EQ(l.network->settings.front().NPHASE, 3);
}

}  // namespace
}  // namespace host::test

namespace host::test {
namespace {

// The example shipped with the sources must keep loading as the loader's checks change.
TEST(NetworkLoader, BundledExampleLoads) {
  // VTD_EXAMPLES_DIR comes from the build; the path is absolute, so relative names in the example
  // resolve beside it.
  LoadedNetwork l = load_network_file(std::string(VTD_EXAMPLES_DIR) + "/two-phase-line.json");
  const Network& net = *l.network;
  // Pipe, valve, then a pipe of 10 cells.
  ASSERT_EQ(net.units.size(), 3u);
  EXPECT_EQ(net.units[0].type, UnitType::Pipe);
  EXPECT_EQ(net.units[1].type, UnitType::Valve);
  // ncells counts cells, not the chain's elements.
  EXPECT_EQ(net.units[2].ncells, 10);
  // Two boundaries: an inlet and an outlet.
  EXPECT_EQ(net.boundaries.size(), 2u);
  // The fluid is a composition; the driver generates its tables.
  EXPECT_TRUE(l.table_files.empty());
  // The example's fluid lists 15 components.
  EXPECT_EQ(l.components.size(), 15u);
}

}  // namespace
}  // namespace host::test
