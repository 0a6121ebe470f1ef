// What the builders put into cells and faces: geometry, friction data, the donor rule, the
// wall, the water record, the valve and swage faces, the boundary components, the
// compositions; and a second host call, which refreshes the boundaries only.
#include <cmath>
#include <numbers>

#include "builder_fixture.h"
#include "coupling/cell_fill.h"
#include "platform/run_file_names.h"

namespace vtd::coupling::test {
namespace {

constexpr double D = 0.1;  // diameter of the fixtures' pipes [m]
constexpr double FA_D = 0.0078539816339745;  // 0.78539816339745 D^2

json one_pipe(int cells = 2, double length = 20.0, int phases = 2) {
  return network({pipe("P", cells, length)}, Links{}, {inlet("P.left"), outlet("P.right")}, phases);
}
json valve_line(const std::string& type = "Valve") {
  return network({pipe("P1", 2, 20.0, 0.3), unit("V", type, D), pipe("P2", 2, 20.0, 0.3)},
                 {{"P1.right", "V.left"}, {"V.right", "P2.left"}}, {inlet("P1.left"), outlet("P2.right")});
}
json tee_line(const std::string& side_end = "P3.left") {
  return network({pipe("P1", 2), unit("T", "TJunction"), pipe("P2", 2), pipe("P3", 1)},
                 {{"P1.right", "T.left"}, {"T.right", "P2.left"}, {"T.side", side_end}},
                 {inlet("P1.left"), outlet("P2.right"), outlet(side_end == "P3.left" ? "P3.right" : "P3.left")});
}

/// A context over an allocated network, for calling one builder directly.
BuildContext context(Net& net) {
  BuildContext cx(net.rec->HOST_OPTIONS, net.glb(), net.gen(), net.rec->TAB, net.rec->CPT, net.array(), net.props,
                  net.hooks);
  cx.element_limit = 1000;
  return cx;
}
intptr_t handle(host::Unit& u) { return reinterpret_cast<intptr_t>(&u); }

class BuilderFields : public BuilderTest {};

TEST_F(BuilderFields, PipeGeometry) {
  json d = one_pipe(2, 20.0);
  d["units"][0]["origin"] = {12.5, -3.0};
  Net net(d);
  net.build_ok();
  CPTEL_T& p = net.comp(3);
  EXPECT_EQ(p.NCELL, 2);
  EXPECT_EQ(p.NCELLA, 2);
  EXPECT_EQ(p.FACES.size(), 3);
  EXPECT_EQ(p.NFF.size(), 3);
  EXPECT_EQ(p.CREAL(creal::XORIG), 12.5);
  EXPECT_EQ(p.CREAL(creal::YORIG), -3.0);
  for (int32_t i = 1; i <= 3; ++i) {
    EXPECT_DOUBLE_EQ(p.FACES(i).FA, FA_D);
    EXPECT_EQ(p.FACES(i).HD, D);
  }
  double volume = 0.0;
  for (int32_t j = 1; j <= 2; ++j) {
    EXPECT_EQ(p.CELLS(j).DX, 10.0);
    // dx pi (D (D + D) + D D) / 12 = 10 x 3.1415926535898 x 0.03 / 12
    EXPECT_NEAR(p.CELLS(j).VOL, 0.078539816339745, 1e-16);
    volume += p.CELLS(j).VOL;
  }
  // A constant diameter: the cells together hold pi/4 D^2 L, with the engine's pi.
  EXPECT_NEAR(volume, 0.78539816339745 * D * D * 20.0, 1e-15);
  EXPECT_EQ(p.FACES(1).DVVDP, 20.0);
}

TEST_F(BuilderFields, TaperedCellIsATruncatedCone) {
  Net net(one_pipe(2, 20.0));
  net.unit("P").main[2]->geometry->diameter = 0.2;
  net.build_ok();
  const CPTEL_T& p = net.comp(3);
  EXPECT_NEAR(p.CELLS(1).VOL, 10.0 * 3.1415926535898 * (0.2 * 0.3 + 0.01) / 12.0, 1e-15);
  EXPECT_NEAR(p.CELLS(2).VOL, 10.0 * 3.1415926535898 * (0.1 * 0.3 + 0.04) / 12.0, 1e-15);
}

TEST_F(BuilderFields, RoughnessByFrictionOption) {
  // r = 1e-4 m, D = 0.1 m. A pipe keeps the host's roughness only with option 0; a tee
  // also keeps it with the form-loss options.
  struct Case {
    int32_t option;
    double pipe, tee;
  };
  const Case cases[] = {{0, 1e-4, 1e-4}, {2, 1e-3, 1e-3}, {-2, 1e-3, 1e-4}, {1, 1e-3, 1e-3}, {-3, 1e-3, 1e-4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    status::clear();
    json d = tee_line();
    d["settings"]["friction_flag"] = c.option;
    d["units"][1]["roughness"] = 1e-4;
    Net net(d);
    net.build_ok();
    EXPECT_EQ(net.comp(4).NFF(1), c.option);
    EXPECT_DOUBLE_EQ(net.comp(4).FACES(1).FRIC, c.pipe);
    for (int32_t i = 1; i <= 3; ++i) EXPECT_DOUBLE_EQ(net.comp(5).FACES(i).FRIC, c.tee) << "tee face " << i;
  }
}

TEST_F(BuilderFields, DonorBySignOfTheMassFlux) {
  struct Case {
    double flux_gas, flux_oil;
    bool from_left;
  };
  const Case cases[] = {{1.0, 0.5, false}, {-3.0, 1.0, true}, {1.0, -1.0, false}, {-0.0, 0.0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flux_gas + c.flux_oil);
    status::clear();
    Net net(one_pipe());
    host::Unit& u = net.unit("P");
    host::ChainElement& face = *u.main[0];
    host::ChainElement& cell = *u.main[1];
    face.fluid->phase[0].pressure = 5.01e6;
    face.fluid->phase[0].holdup = 0.6;
    face.fluid->phase[0].temperature = 301.0;
    face.fluid->phase[1].temperature = 302.0;
    face.fluid->phase[0].density = 41.0;
    cell.fluid->phase[0].pressure = 4.0e6;
    cell.fluid->phase[0].holdup = 0.7;
    cell.fluid->phase[0].temperature = 311.0;
    cell.fluid->phase[1].temperature = 312.0;
    cell.fluid->phase[0].density = 51.0;
    cell.fluid->phase[0].mass_flux = c.flux_gas;
    cell.fluid->phase[1].mass_flux = c.flux_oil;
    net.build_ok();
    const CPTCELL_T& x = net.comp(3).CELLS(1);
    // The pressure always comes from the face on the cell's left.
    EXPECT_EQ(x.P(1), 5.01e6);
    EXPECT_EQ(x.P(2), 5.01e6);
    EXPECT_EQ(x.ALP(1), c.from_left ? 0.6 : 0.7);
    EXPECT_EQ(x.ALP(2), x.ALP(1));
    EXPECT_EQ(x.ALPST, x.ALP(1));
    EXPECT_EQ(x.TV(1), c.from_left ? 301.0 : 311.0);
    EXPECT_EQ(x.TL(2), c.from_left ? 302.0 : 312.0);
    EXPECT_EQ(x.ROV(1), c.from_left ? 41.0 : 51.0);
    EXPECT_EQ(x.ROV(2), x.ROV(1));
  }
}

TEST_F(BuilderFields, WaterRecordOfAPipe) {
  Net net(one_pipe(3, 20.0, 3));
  host::Unit& u = net.unit("P");
  u.main[0]->fluid->phase[2].velocity = -32767.0;
  u.main[2]->fluid->phase[2].velocity = -32766.95;  // within the host's tolerance
  u.main[4]->fluid->phase[2].velocity = -32766.8;   // a velocity, however odd
  u.main[1]->fluid->phase[2].holdup = 1.2;
  u.main[3]->fluid->phase[2].holdup = -0.1;
  u.main[5]->fluid->phase[2].holdup = std::nan("");  // a holdup the host never set is no water
  u.main[1]->fluid->phase[1].holdup = 0.15;
  u.main[1]->fluid->phase[2].density = 990.0;
  net.build_ok();
  CPTEL_T& p = net.comp(3);
  EXPECT_EQ(p.FACES(1).PHASE3->VW(2), 0.0);
  EXPECT_EQ(p.FACES(2).PHASE3->VW(2), 0.0);
  EXPECT_EQ(p.FACES(3).PHASE3->VW(2), -32766.8);
  EXPECT_EQ(p.CELLS(1).PHASE3->ALPW, 1.0);
  EXPECT_EQ(p.CELLS(2).PHASE3->ALPW, 0.0);
  EXPECT_EQ(p.CELLS(3).PHASE3->ALPW, 0.0);
  EXPECT_EQ(p.CELLS(1).PHASE3->OILALP(1), 0.15);
  EXPECT_EQ(p.CELLS(1).PHASE3->OILALPST, 0.15);
  EXPECT_EQ(p.CELLS(1).PHASE3->TWAT(1), p.CELLS(1).TL(2));
  EXPECT_EQ(p.CELLS(1).PHASE3->ROWAT(1), 990.0);
}

TEST_F(BuilderFields, WallOf14LayersIsAccepted) {
  json d = one_pipe();
  json layers = json::array();
  for (int k = 0; k < 14; ++k)
    layers.push_back({{"thickness", 0.01 + 0.001 * k}, {"density", 800.0}, {"conductivity", 0.5}, {"heat_capacity", 1000.0}});
  d["units"][0]["insulation"] = layers;
  d["units"][0]["outside"] = {{"temperature", 280.0}, {"htc", 15.0}};
  Net net(d);
  net.build_ok();
  const CPTEL_T& p = net.comp(3);
  EXPECT_EQ(p.NWALL, 15);
  EXPECT_EQ(p.NWALL2, 15);
  const host::InsulationLayer& last = net.unit("P").main[1]->insulation->layers()[13];
  const CPTCELL_T& c = p.CELLS(1);
  EXPECT_EQ(c.NWN, 15);
  EXPECT_EQ(c.DR(14), last.thickness);
  EXPECT_EQ(c.TWN(14), last.t_internal);
  EXPECT_EQ(c.TWN(15), last.t_external);
  EXPECT_EQ(c.LAYIX(15), 15);
  EXPECT_EQ(c.LAYIX(1), 1);
  EXPECT_EQ(c.HOL, 15.0);
  EXPECT_EQ(c.TOL, 280.0);
}

TEST_F(BuilderFields, ChainEndingOnACellFillsItButDoesNotCountIt) {
  Net net(one_pipe(2));
  net.allocate();
  host::Unit& u = net.unit("P");
  // The chain face, cell, face, cell: the last face taken away.
  u.main.pop_back();
  u.main.back()->right = nullptr;
  u.main.back()->last_flag = 1;
  u.main.back()->fluid->phase[0].holdup = 0.42;
  BuildContext cx = context(net);
  ASSERT_EQ(CDSPIP1(cx, handle(u), 3, 2), 0);
  EXPECT_EQ(net.comp(3).NCELL, 1);
  EXPECT_EQ(net.comp(3).CELLS(2).ALP(1), 0.42);
  // The same chain with a count of one cell would run past the arrays: refused.
  EXPECT_NE(CDSPIP1(cx, handle(u), 3, 1), 0);
}

TEST_F(BuilderFields, TeeTakesItsWallFromUpstream) {
  json d = tee_line();
  d["units"][0]["insulation"] = {{{"thickness", 0.01}, {"density", 7800}, {"conductivity", 45}, {"heat_capacity", 480}},
                                 {{"thickness", 0.02}, {"density", 900}, {"conductivity", 0.2}, {"heat_capacity", 1800}},
                                 {{"thickness", 0.03}, {"density", 100}, {"conductivity", 0.05}, {"heat_capacity", 900}}};
  d["units"][0]["outside"] = {{"temperature", 275.0}, {"htc", 9.0}};
  d["units"][1]["origin"] = {7.0, 8.0};
  Net net(d);
  host::ChainElement& r = *net.unit("P1").main.back();
  host::ChainElement& cell = *net.unit("T").main[1];
  cell.insulation->own_layers().assign(1, host::InsulationLayer{});
  cell.insulation->own_layers()[0].t_internal = 333.0;
  cell.insulation->own_layers()[0].t_external = 334.0;
  net.build_ok();
  const CPTEL_T& t = net.comp(5);
  EXPECT_EQ(t.NWALL, 4);
  EXPECT_EQ(t.NWALL2, 4);
  EXPECT_EQ(t.NCELL, 2);
  EXPECT_EQ(t.ICSIDE, 1);
  EXPECT_EQ(t.ISIDE, 1);
  EXPECT_EQ(t.CELLS(1).ICMARK, -1);
  EXPECT_EQ(t.CELLS(2).ICMARK, -1);
  EXPECT_EQ(t.CREAL(creal::XORIG), 0.0);
  EXPECT_EQ(t.CREAL(creal::XORIG2), 7.0);
  EXPECT_EQ(t.CREAL(creal::XORIG3), 7.0);
  EXPECT_EQ(t.CREAL(creal::YORIG3), 8.0);
  // The host's tee element now has the upstream layer count.
  EXPECT_EQ(cell.insulation->layers().size(), 3u);
  const CPTCELL_T& c = t.CELLS(1);
  EXPECT_EQ(c.DR(2), 0.02);
  EXPECT_EQ(c.TWN(1), 333.0);                              // its own, positive
  EXPECT_EQ(c.TWN(2), r.insulation->layers()[1].t_internal);  // its own is 0: upstream's
  EXPECT_EQ(c.TWN(4), r.insulation->layers()[2].t_external);
  EXPECT_EQ(c.HOL, 9.0);
  EXPECT_EQ(c.TOL, 275.0);
  // Lengths: face 1 the main-line cell read, face 2 the one-element side branch (0); cell 1
  // is the tee's own cell.
  EXPECT_EQ(t.FACES(1).DVVDP, cell.geometry->length);
  EXPECT_EQ(t.FACES(2).DVVDP, 0.0);
  EXPECT_EQ(c.DX, cell.geometry->length);
  EXPECT_NEAR(c.VOL, c.DX * 3.1415926535898 * (2 * D * D + D * D) / 12.0, 1e-15);
}

// The body of a tee or separator (cell 1) holds the volume its bore and its own length
// draw, π/4 D² L of the file (1 m where the file gives none), whatever the element across
// its left end: half a pipe cell, or a swage's face in front of a vessel. The units before
// and after it keep their own cells.
TEST_F(BuilderFields, TeeAndSeparatorBodiesHoldTheVolumeTheFileDraws) {
  struct Case {
    const char* name;
    const char* type;
    double diameter;       // the body's bore [m]; other than the line's, it sits behind a swage
    double length;         // the file's length [m]; 0: none given
    int phases;
  };
  const Case cases[] = {
      {"tee of the line's bore, default length, two phases", "TJunction", D, 0.0, 2},
      {"tee of the line's bore, 3.5 m, three phases", "TJunction", D, 3.5, 3},
      {"separator of the line's bore, default length, three phases", "Separator", D, 0.0, 3},
      {"separator of the line's bore, 2.5 m, two phases", "Separator", D, 2.5, 2},
      {"vessel of 1.2 m bore and 6 m behind a swage, two phases", "Separator", 1.2, 6.0, 2},
      {"vessel of 0.8 m bore and default length behind a swage, three phases", "Separator", 0.8, 0.0, 3},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    status::clear();
    json body = unit("T", k.type, k.diameter);
    if (k.length > 0.0) body["length"] = k.length;
    const bool swage = k.diameter != D;
    json units = {pipe("P1", 2), body, pipe("P2", 2), pipe("P3", 1)};
    Links links = {{"P1.right", "T.left"}, {"T.right", "P2.left"}, {"T.side", "P3.left"}};
    json boundaries = {inlet("P1.left"), outlet("P2.right"), outlet("P3.right")};
    if (swage) {
      // A vessel: a swage in front of it, its gas and liquid ends the outlets.
      units = {pipe("P1", 2), unit("SW", "Swage", D), body};
      links = {{"P1.right", "SW.left"}, {"SW.right", "T.left"}};
      boundaries = {inlet("P1.left"), outlet("T.right"), outlet("T.side")};
    }
    Net net(network(units, links, boundaries, k.phases));
    net.build_ok();
    auto comp = [&](const char* name) -> CPTEL_T& { return net.comp(net.unit(name).settings->COMPONENT_NUMBER); };
    const double length = k.length > 0.0 ? k.length : 1.0;
    const CPTCELL_T& c = comp("T").CELLS(1);
    EXPECT_EQ(c.DX, length);
    EXPECT_NEAR(c.VOL, std::numbers::pi / 4 * k.diameter * k.diameter * length, 1e-12 * c.VOL);
    // The neighbours: 10 m cells of the line's bore.
    for (const char* name : {"P1", "P2", "P3"}) {
      if (swage && std::string(name) != "P1") continue;
      const CPTEL_T& p = comp(name);
      for (int32_t j = 1; j <= p.NCELL; ++j) {
        EXPECT_EQ(p.CELLS(j).DX, name == std::string("P3") ? 20.0 : 10.0) << name << " cell " << j;
        EXPECT_NEAR(p.CELLS(j).VOL, std::numbers::pi / 4 * D * D * p.CELLS(j).DX, 1e-15) << name << " cell " << j;
      }
    }
  }
}

// A host that gives the body no length (0): the body takes 20 m.
TEST_F(BuilderFields, TeeBodyWithoutALengthTakes20m) {
  Net net(tee_line());
  net.unit("T").main[1]->geometry->length = 0.0;
  net.build_ok();
  const CPTCELL_T& c = net.comp(5).CELLS(1);
  EXPECT_EQ(c.DX, 20.0);
  EXPECT_NEAR(c.VOL, 20.0 * 3.1415926535898 * 3 * D * D / 12.0, 1e-15);
}

TEST_F(BuilderFields, SideFacesFlowWithOrAgainstTheBranch) {
  struct Case {
    const char* side_end;
    double sign;
  };
  for (const Case& c : {Case{"P3.left", 1.0}, Case{"P3.right", -1.0}}) {
    SCOPED_TRACE(c.side_end);
    status::clear();
    Net net(tee_line(c.side_end));
    host::Unit& t = net.unit("T");
    t.side[0]->fluid->phase[0].velocity = 4.0;
    t.side[0]->fluid->phase[1].velocity = 0.5;
    t.main[2]->fluid->phase[0].velocity = 6.0;
    net.allocate();
    BuildContext cx = context(net);
    ASSERT_EQ(CDSTEE(cx, handle(t), 5, 2), 0);
    const CPTEL_T& tee = net.comp(5);
    EXPECT_EQ(tee.FACES(3).VV(2), c.sign * 4.0);
    EXPECT_EQ(tee.FACES(3).VL(2), c.sign * 0.5);
    EXPECT_EQ(tee.FACES(2).VV(2), 6.0);  // face 2 before the sign is decided
  }
}

TEST_F(BuilderFields, ValveFacesAndCells) {
  struct Case {
    double flux;
    bool donor_left;
  };
  for (const Case& c : {Case{2.0, true}, Case{0.0, true}, Case{-2.0, false}}) {
    SCOPED_TRACE(c.flux);
    status::clear();
    Net net(valve_line());
    host::ChainElement& v = *net.unit("V").main[1];
    v.fluid->phase[0].pressure = 4.95e6;
    v.fluid->phase[0].temperature = 321.0;
    v.fluid->phase[1].temperature = 322.0;
    v.fluid->phase[0].holdup = 0.55;
    v.fluid->phase[0].velocity = 9.0;
    v.fluid->phase[1].velocity = 1.5;
    v.fluid->phase[0].mass_flux = c.flux;
    v.fluid->phase[1].mass_flux = 0.0;
    net.build_ok();
    CPTEL_T& left = net.comp(3);
    CPTEL_T& right = net.comp(4);
    for (const CPTFACE_T* f : {&left.FACES(3), &right.FACES(1)}) {
      EXPECT_EQ(f->HD, D);
      EXPECT_DOUBLE_EQ(f->FA, FA_D);
      EXPECT_EQ(f->VV(2), 9.0);
      EXPECT_EQ(f->VL(2), 1.5);
    }
    EXPECT_EQ(right.CELLS(1).P(2), 4.95e6);
    EXPECT_NE(right.CELLS(1).P(1), 4.95e6);  // the old level as the pipe builder left it
    const CPTCELL_T& donor = c.donor_left ? left.CELLS(2) : right.CELLS(1);
    const CPTCELL_T& other = c.donor_left ? right.CELLS(1) : left.CELLS(2);
    EXPECT_EQ(donor.TV(2), 321.0);
    EXPECT_EQ(donor.TL(2), 322.0);
    EXPECT_EQ(donor.ALP(2), 0.55);
    EXPECT_NE(other.TV(2), 321.0);
    // Densities the pipe builder set stay.
    EXPECT_EQ(donor.ROV(2), 40.0);
  }
}

TEST_F(BuilderFields, ValveWaterInThreePhaseRuns) {
  json d = valve_line();
  d["phases"] = 3;
  d["initial"]["water_holdup"] = 0.1;
  d["initial"]["water_density"] = 1000.0;
  Net net(d);
  host::ChainElement& v = *net.unit("V").main[1];
  v.fluid->phase[2].velocity = -32767.0;
  v.fluid->phase[2].holdup = 1.2;
  v.fluid->phase[2].temperature = 299.0;
  v.fluid->phase[1].holdup = 0.05;
  net.build_ok();
  EXPECT_EQ(net.comp(3).FACES(3).PHASE3->VW(2), 0.0);
  EXPECT_EQ(net.comp(4).FACES(1).PHASE3->VW(2), 0.0);
  const CPTCELL_PHASE3_T& w = *net.comp(3).CELLS(2).PHASE3;
  EXPECT_EQ(w.ALPW, 1.0);
  EXPECT_EQ(w.TWAT(2), 299.0);
  EXPECT_EQ(w.OILALP(2), 0.05);
  EXPECT_EQ(w.ROWAT(2), 1000.0);  // the pipe builder's density stays
}

TEST_F(BuilderFields, ThreePhaseSettingsIntoTheRunBlock) {
  json d = one_pipe(2, 20.0, 3);
  d["settings"]["prop_opt1"] = 2;
  d["settings"]["prop_opt2"] = 0.4;
  d["settings"]["prop_opt3"] = 4;
  d["settings"]["prop_opt8"] = 2.5;
  Net net(d);
  net.build_ok();
  const GLB_T& g = net.glb();
  EXPECT_EQ(g.THREE_PHASE, 1);
  EXPECT_EQ(g.PHASE3->OW_VISC_OPT, 2);
  EXPECT_EQ(g.PHASE3->INVERSION_CUT, 0.4);
  EXPECT_EQ(g.PHASE3->OW_PATTERN, 4);
  EXPECT_EQ(g.PHASE3->OW_PATTERN0, 4);
  EXPECT_EQ(g.PHASE3->HOST_OPTION, 2.5);
}

TEST_F(BuilderFields, ThreePhaseOptionsOutOfRangeAreRefused) {
  // Written directly into the settings objects, past the host's setters.
  struct Case {
    int32_t pattern, ifric;
    const char* option;
  };
  for (const Case& c : {Case{0, 1, "OW_PATTERN"}, Case{6, 1, "OW_PATTERN"}, Case{3, 0, "IFRIC_OPT"},
                        Case{3, 3, "IFRIC_OPT"}, Case{5, 2, nullptr}}) {
    SCOPED_TRACE(c.pattern * 10 + c.ifric);
    status::clear();
    Net net(one_pipe(2, 20.0, 3));
    net.host().for_each_settings([&](host::Settings& s) {
      s.PROP_OPT3 = c.pattern;
      s.PROP_OPT6 = c.ifric;
    });
    net.allocate();
    net.build();
    if (c.option == nullptr) {
      EXPECT_EQ(status::code(), 0) << net.lines();
      continue;
    }
    EXPECT_EQ(status::code(), status::MODEL_DEFINITION);
    EXPECT_NE(net.lines().find(c.option), std::string::npos) << net.lines();
  }
  status::clear();
}

TEST_F(BuilderFields, ValveAtTheEndOfALine) {
  Net net(network({pipe("P", 2), unit("V", "Valve")}, {{"P.right", "V.left"}}, {inlet("P.left"), outlet("V.right")}));
  net.unit("V").main[1]->fluid->phase[0].pressure = 4.9e6;
  net.build_ok();
  EXPECT_EQ(net.comp(3).FACES(3).HD, D);
  EXPECT_EQ(net.comp(3).CELLS(2).P(2), 4.9e6);
}

// A tee or separator has its main line's right end at face 2 (cell 1) and its side end at
// face 3 (cell 1); a valve or swage on either end sets that face, not the last one.
TEST_F(BuilderFields, ValvesAndSwagesAtATeeOrSeparatorSetTheFaceOfTheirEnd) {
  for (const char* type : {"TJunction", "Separator"}) {
    for (const char* kind : {"Swage", "Valve"}) {
      SCOPED_TRACE(std::string(type) + ", " + kind);
      status::clear();
      Net net(network({pipe("P1", 2, 20.0, 0.3), unit("T", type, 0.3), unit("W1", kind, 0.1), pipe("P2", 2, 20.0, 0.1),
                       unit("W2", kind, 0.15), pipe("P3", 1, 20.0, 0.15)},
                      {{"P1.right", "T.left"}, {"T.right", "W1.left"}, {"W1.right", "P2.left"}, {"T.side", "W2.left"},
                       {"W2.right", "P3.left"}},
                      {inlet("P1.left"), outlet("P2.right"), outlet("P3.right")}));
      net.build_ok();
      auto comp = [&](const char* name) -> CPTEL_T& { return net.comp(net.unit(name).settings->COMPONENT_NUMBER); };
      const CPTEL_T& t = comp("T");
      EXPECT_EQ(t.FACES(1).HD, 0.3);
      EXPECT_EQ(t.FACES(2).HD, 0.1);
      EXPECT_EQ(t.FACES(3).HD, 0.15);
      EXPECT_EQ(comp("P2").FACES(1).HD, 0.1);
      EXPECT_EQ(comp("P3").FACES(1).HD, 0.15);
    }
  }
}

TEST_F(BuilderFields, SwageFacesCarryTheFormLoss) {
  struct Case {
    int32_t option;
    int32_t flag;
    bool swage_roughness;
  };
  for (const Case& c : {Case{-2, -92, true}, Case{-1, -91, true}, Case{-3, -93, true}, Case{1, 1, false}}) {
    SCOPED_TRACE(c.option);
    status::clear();
    json d = valve_line("Swage");
    d["settings"]["friction_flag"] = c.option;
    Net net(d);
    net.unit("V").main.back()->geometry->roughness = 0.37;
    net.build_ok();
    for (const auto& [n, i] : {std::pair{3, 3}, std::pair{4, 1}}) {
      EXPECT_EQ(net.comp(n).NFF(i), c.flag);
      EXPECT_EQ(net.comp(n).FACES(i).FRIC == 0.37, c.swage_roughness);
      EXPECT_EQ(net.comp(n).FACES(i).HD, D);
    }
  }
}

TEST_F(BuilderFields, BoundaryComponents) {
  json d = one_pipe();
  d["boundaries"][0]["schedule"][0]["gas_holdup"] = 0.9;
  d["boundaries"][0]["schedule"][0]["temperature"] = 305.0;
  d["boundaries"][0]["schedule"][0]["gas_velocity"] = 7.5;
  d["boundaries"][1]["schedule"][0]["gas_holdup"] = 0.3;
  for (const bool velocity : {false, true}) {
    SCOPED_TRACE(velocity ? "velocity inlet" : "holdup inlet");
    status::clear();
    json dv = d;
    if (velocity) dv["settings"]["velocity_inlet"] = "P";
    Net net(dv);
    net.build_ok();
    const CPTEL_T& fill = net.comp(1);
    EXPECT_EQ(fill.IFTYPE, velocity ? -3 : -2);
    EXPECT_EQ(fill.IFSIG, 0);
    EXPECT_EQ(fill.NFTAB, 0);
    EXPECT_EQ(fill.CREAL(creal::WFILL), 3.0);
    EXPECT_EQ(fill.NCELL, 0);
    EXPECT_EQ(fill.NCELLA, 1);
    EXPECT_EQ(fill.CELLS(1).DX, 0.0);
    EXPECT_EQ(fill.CELLS(1).VOL, 0.0);
    EXPECT_EQ(fill.CELLS(1).P(1), 5.2e6);
    EXPECT_EQ(fill.CELLS(1).P(2), velocity ? 0.0 : 5.2e6);
    EXPECT_EQ(fill.CELLS(1).ALP(1), velocity ? 1.0 : 0.9);
    EXPECT_EQ(fill.CELLS(1).ALP(2), velocity ? 0.0 : 0.9);
    EXPECT_EQ(fill.CELLS(1).TV(1), 305.0);
    EXPECT_EQ(fill.FACES(1).VV(1), velocity ? 7.5 : 0.0);

    const CPTEL_T& brk = net.comp(2);
    EXPECT_EQ(brk.ITABOP, 0);
    EXPECT_EQ(brk.NBTAB, 0);
    EXPECT_EQ(brk.CFLUX(cflux::ALPBRK), 0.3);  // the boundary's gas holdup flows back in
    EXPECT_EQ(brk.CREAL(creal::TBRK), 290.0);
    EXPECT_EQ(brk.CELLS(1).P(1), 4.8e6);
    EXPECT_EQ(brk.CELLS(1).TL(1), 290.0);
    // The outlet's void fraction is the element's, not the boundary's.
    EXPECT_EQ(brk.CELLS(1).ALP(1), 0.8);
    // A boundary has no name in the host: messages name the unit that carries it.
    EXPECT_EQ(fill.CDESC.trimmed(), "P");
    EXPECT_EQ(brk.CDESC.trimmed(), "P");
  }
}

TEST_F(BuilderFields, ThreePhaseBoundaries) {
  json d = one_pipe(2, 20.0, 3);
  d["boundaries"][0]["schedule"][0]["water_holdup"] = 0.3;
  d["boundaries"][0]["schedule"][0]["gas_holdup"] = 0.5;
  for (const bool velocity : {false, true}) {
    SCOPED_TRACE(velocity ? "velocity inlet" : "holdup inlet");
    status::clear();
    json dv = d;
    if (velocity) dv["settings"]["velocity_inlet"] = "P";
    Net net(dv);
    host::ChainElement& last = *net.unit("P").main.back();
    last.fluid->phase[0].holdup = 0.6;
    last.fluid->phase[1].holdup = 0.5;
    net.build_ok();
    const CPTEL_T& fill = net.comp(1);
    EXPECT_EQ(fill.IFTYPE, velocity ? -7 : -8);
    // Holdup inlet: the non-water fraction of the inflow. Velocity inlet: gas only, so no
    // oil beside its void fraction of 1 (with the boundary's oil holdup, 0.2, its
    // fractions would add up to 1.2 and its water fraction be -0.2).
    EXPECT_NEAR(fill.CELLS(1).PHASE3->OILALP(1), velocity ? 0.0 : 0.7, 1e-15);
    if (velocity) {
      EXPECT_EQ(fill.CELLS(1).ALP(1), 1.0);
      EXPECT_EQ(fill.CELLS(1).PHASE3->ALPW, 0.0);
    }
    EXPECT_EQ(fill.CELLS(1).PHASE3->TWAT(1), fill.CELLS(1).TV(1));
    const CPTEL_T& brk = net.comp(2);
    EXPECT_EQ(brk.CELLS(1).PHASE3->OILALP(1), 0.5);
    EXPECT_EQ(brk.CELLS(1).PHASE3->ALPW, 0.0);  // max(0, min(1, 1 - 0.6 - 0.5))
    EXPECT_EQ(brk.CELLS(1).PHASE3->TWAT(1), brk.CREAL(creal::TBRK));
  }
}

TEST_F(BuilderFields, OutletOilFractionOutsideItsRangeIsZero) {
  for (const double oil : {0.4, 1.5, -0.2}) {
    status::clear();
    Net net(one_pipe(2, 20.0, 3));
    net.build_ok();
    net.loaded.schedules[1].record->fluid->phase[1].holdup = oil;
    net.build();
    ASSERT_EQ(status::code(), 0);
    EXPECT_EQ(net.comp(2).PHASE3->OILBRK, oil >= 0.0 && oil <= 1.0 ? oil : 0.0) << oil;
  }
}

TEST_F(BuilderFields, OutletBackflowVoidFractionIsTheBoundaryFluidsInTwoPhaseRuns) {
  // What flows back in through an outlet: in two-phase runs the gas holdup the host gives
  // the boundary, gas when it gives none usable; three-phase outlets stay gas (their oil
  // share comes from the host's oil holdup).
  const double nan = std::nan("");
  struct Case {
    int phases;
    double host_gas, alpbrk;
    const char* why;
  };
  const Case cases[] = {{2, 0.0, 0.0, "liquid boundary: liquid flows back"},
                        {2, 0.3, 0.3, "a two-phase boundary"},
                        {2, 1.0, 1.0, "gas boundary"},
                        {2, 1.5, 1.0, "above 1: gas"},
                        {2, -0.2, 1.0, "below 0: gas"},
                        {2, nan, 1.0, "not a number: gas"},
                        {3, 0.3, 1.0, "three-phase: gas"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    status::clear();
    Net net(one_pipe(2, 20.0, c.phases));
    net.build_ok();
    net.loaded.schedules[1].record->fluid->phase[0].holdup = c.host_gas;
    net.unit("P").main.back()->fluid->phase[0].holdup = 0.8;
    // The later call of the same instance reads the host again.
    net.build();
    ASSERT_EQ(status::code(), 0);
    const CPTEL_T& brk = net.comp(2);
    EXPECT_EQ(brk.CFLUX(cflux::ALPBRK), c.alpbrk);
    // The cell itself starts from the element's fluid, as before.
    EXPECT_EQ(brk.CELLS(1).ALP(1), 0.8);
  }
}

TEST_F(BuilderFields, MassFractionsFromMoleFractions) {
  struct Case {
    std::vector<double> x, m, w;
    const char* source;
  };
  const Case cases[] = {
      {{0.5, 0.5, 0.0}, {16, 44, 18}, {8.0 / 30.0, 22.0 / 30.0, 0.0}, "hand: 8 / 30, 22 / 30"},
      {{0.5, -0.1, 0.6}, {10, 10, 10}, {5.0 / 10.0, 0.0, 6.0 / 10.0}, "a negative fraction enters the sum only"},
      {{0.0, 0.0}, {16, 44}, {0.0, 0.0}, "no fraction: sum 0"},
      {{0.5, 0.5}, {16, NAN}, {0.0, 0.0}, "a molar mass not finite"},
  };
  for (const Case& c : cases) {
    const auto n = static_cast<int32_t>(c.x.size());
    Fmat<double> mole(n, 2), mass(n, 2);
    Fvec<double> mw(n);
    for (int32_t i = 1; i <= n; ++i) {
      mole(i, 2) = c.x[static_cast<std::size_t>(i - 1)];
      mw(i) = c.m[static_cast<std::size_t>(i - 1)];
    }
    mass_fractions(mole, mw, mass);
    for (int32_t i = 1; i <= n; ++i) EXPECT_NEAR(mass(i, 2), c.w[static_cast<std::size_t>(i - 1)], 1e-15) << c.source;
  }
}

TEST_F(BuilderFields, CompositionsOfAStreamRun) {
  json d = valve_line();
  d["settings"]["nstream"] = 1;
  Net net(d);
  net.build_ok();
  EXPECT_EQ(net.glb().IDARRAY.size(), 2);
  EXPECT_EQ(net.glb().IDARRAY(2), 2);
  EXPECT_EQ(net.glb().MWARRAY(2), 44.0);
  // The cells of pipes, valve donors and boundaries carry the host's composition.
  for (const CPTCELL_T* c : {&net.comp(1).CELLS(1), &net.comp(3).CELLS(1), &net.comp(3).CELLS(2)}) {
    ASSERT_TRUE(c->STRMCONC.allocated());
    EXPECT_NEAR(c->STRMCONC(1, 2), 8.0 / 30.0, 1e-15);
    EXPECT_NEAR(c->GASMCONC(2, 2), 22.0 / 30.0, 1e-15);
    EXPECT_EQ(c->STRMCONC(1, 1), c->STRMCONC(1, 2));
    EXPECT_EQ(c->OILCONC(2, 1), 0.5);
    EXPECT_EQ(c->CONCWORK.size(), 2);
  }
  // The handler set up once, its error reset at every call; no table read.
  EXPECT_EQ(net.props.log, (std::vector<std::string>{"load_handler", "constructor", "components", "components", "phases",
                                                     "reset"}));
  EXPECT_EQ(net.props.nc, 2);
  EXPECT_EQ(net.props.nphase, 2);
  EXPECT_EQ(net.props.network_id, PPLGETNETWORKIDASINTEGER(net.array()));
  net.build();
  EXPECT_EQ(net.props.log.back(), "reset");
  EXPECT_EQ(net.props.log.size(), 7u);
}

TEST_F(BuilderFields, CompositionFillReturnsItsAllocationFailure) {
  Net net(one_pipe());
  net.allocate();
  net.glb().NFLUIDCOMP = 2;
  net.hooks.fail_allocation = "composition";
  BuildContext cx = context(net);
  CPTCELL_T cell;
  intptr_t element = reinterpret_cast<intptr_t>(net.unit("P").main[1]);
  EXPECT_NE(CELL_COMPOSITION_FILL(cx, cell, reinterpret_cast<intptr_t*>(element + CHM_FLUID)), 0);
  EXPECT_FALSE(cell.STRCONC.allocated());
  EXPECT_FALSE(cell.CONCWORK.allocated());
}

TEST_F(BuilderFields, SecondCallRefreshesTheBoundariesOnly) {
  Net net(valve_line());
  net.build_ok();
  const auto rows = net.rows();
  const auto order = net.order();
  const CPTCELL_T* pipe_cells = net.comp(3).CELLS.data();
  const CPTCELL_T* fill_cell = net.comp(1).CELLS.data();
  net.comp(1).CELLS(1).ROV(2) = 55.0;     // as a time step would leave it
  net.comp(3).CELLS(1).P(2) = 1.23e6;

  host::Fluid& in = *net.loaded.schedules[0].record->fluid;
  in.phase[0].pressure = 5.6e6;
  in.phase[0].temperature = 333.0;
  in.phase[0].density = 70.0;
  in.fill_mass_flow_rate = 7.0;
  net.build();
  ASSERT_EQ(status::code(), 0) << net.lines();
  EXPECT_EQ(net.comp(3).CELLS.data(), pipe_cells);
  EXPECT_EQ(net.comp(1).CELLS.data(), fill_cell);
  EXPECT_EQ(net.glb().NJUN, 3);
  EXPECT_EQ(net.rows(), rows);
  EXPECT_EQ(net.order(), order);
  EXPECT_EQ(net.comp(1).CELLS(1).P(1), 5.6e6);
  EXPECT_EQ(net.comp(1).CELLS(1).TV(1), 333.0);
  EXPECT_EQ(net.comp(1).CREAL(creal::WFILL), 7.0);
  EXPECT_EQ(net.comp(1).CELLS(1).ROV(2), 55.0);
  EXPECT_EQ(net.comp(3).CELLS(1).P(2), 1.23e6);
  EXPECT_EQ(net.props.log, (std::vector<std::string>{"read_tables", "fill_holes"}));
}

TEST_F(BuilderFields, TableNamesFromTheNetworkId) {
  EXPECT_EQ(platform::run_base_name("12    "), "VE12000 ");
  for (const int phases : {2, 3}) {
    status::clear();
    json d = one_pipe(2, 20.0, phases);
    Net net(d);
    net.host().id = "12    ";
    net.build_ok();
    std::string expected = phases == 3 ? "VE12000.TAB,VE12000.TWB" : "VE12000 .TAB";
    expected.resize(60, ' ');
    EXPECT_EQ(net.props.tabname, expected);
  }
  std::string six = table_file_list("VENET001", true);
  EXPECT_EQ(six.substr(0, 25), "VENET001.TAB,VENET001.TWB");
}

TEST_F(BuilderFields, TwoSeparatorsFitTheJunctionEstimate) {
  Net net(network({pipe("P1", 1), unit("S1", "Separator"), pipe("P2", 1), unit("S2", "Separator"), pipe("P3", 1),
                   pipe("P4", 1)},
                  {{"P1.right", "S1.left"}, {"S1.right", "P2.left"}, {"P2.right", "S2.left"}, {"S1.side", "P3.left"},
                   {"S2.side", "P4.left"}},
                  {inlet("P1.left"), outlet("S2.right"), outlet("P3.right"), outlet("P4.right")}));
  net.build_ok();
  EXPECT_EQ(net.glb().NJUN, 9);
  EXPECT_EQ(net.rec->HOST_OPTIONS.NJUNROW, 19);
}

}  // namespace
}  // namespace vtd::coupling::test
