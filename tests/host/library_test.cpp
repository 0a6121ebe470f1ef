// The host description library as the engine calls it: through the C procedures, with
// handles taken at the fixed offsets of the host objects.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "coupling/model_settings.h"
#include "fixture.h"
#include "ppl.h"

extern "C" int32_t c_count_and_first_pressure(void* array, double* pressure);

namespace host::test {
namespace {

intptr_t addr(const void* p) { return reinterpret_cast<intptr_t>(p); }

/// Reads a field of a host object at a byte offset, as the engine does.
template <class T>
T read_at(intptr_t object, int offset) {
  T v;
  std::memcpy(&v, reinterpret_cast<const unsigned char*>(object) + offset, sizeof v);
  return v;
}

class HostLibrary : public ::testing::Test {
 protected:
  LoadedNetwork loaded = load(composition_description());
  Network& net = *loaded.network;
  void* array() { return net.pipeline.data(); }
  void* array_element(int k) { return static_cast<char*>(array()) + PPL_ELEMENT_BYTES * (k - 1); }

  intptr_t uoh(int k) {
    intptr_t u = 0;
    EXPECT_EQ(PPLRETURNUOH(array_element(k), &u), 0);
    return u;
  }
  intptr_t first(int k) {
    intptr_t u = uoh(k), e = 0;
    EXPECT_EQ(UOHRETURNFIRSTCHM(&u, &e), 0);
    return e;
  }
  intptr_t last(int k) {
    intptr_t u = uoh(k), e = 0;
    EXPECT_EQ(UOHRETURNLASTCHM(&u, &e), 0);
    return e;
  }
  // Handles as the engine passes them: the address of the word at +32 / +104 / +168 of
  // the element, and the pointer held at +0 of a boundary record.
  static intptr_t* at_offset(intptr_t object, int offset) { return reinterpret_cast<intptr_t*>(object + offset); }
  static intptr_t* fluid_handle(intptr_t element) { return at_offset(element, CHM_FLUID); }
  static intptr_t* boundary_fluid_handle(intptr_t element) {
    const intptr_t record = read_at<intptr_t>(element, CHM_BOUNDARY);
    return reinterpret_cast<intptr_t*>(read_at<intptr_t>(record, BND_FLUID));
  }
  static vtd::coupling::MODEL_SETTINGS& resolve(intptr_t reference) {
    intptr_t object = 0;
    REF_CALLBACK_T cb = &vtd::coupling::REF_CALLBACK;
    EXPECT_EQ(refsolver(&reference, &object, &cb), 0);
    return vtd::coupling::settings_at(object);
  }
};

TEST_F(HostLibrary, PipelineArrayCountsNamesAndTypes) {
  int32_t n = 0;
  EXPECT_EQ(PPLCOUNTUOH(array(), &n), 0);
  EXPECT_EQ(n, 5);
  int32_t c[7] = {-1, -1, -1, -1, -1, -1, -1};
  int32_t ncells[5] = {};
  EXPECT_EQ(PPLCOUNTEACH(array(), &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], ncells), 0);
  const int32_t expected[7] = {3, 1, 0, 1, 0, 1, 2};  // pipes valves swages tees separators inlets outlets
  for (int k = 0; k < 7; ++k) EXPECT_EQ(c[k], expected[k]) << "count " << k + 1;
  const int32_t cells[5] = {2, 1, 2, 2, 1};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(ncells[k], cells[k]) << "unit " << k + 1;

  char id[8];
  PPLGETNETWORKID(array(), id, sizeof id);
  EXPECT_EQ(std::string(id, 8), "TST_01  ");
  EXPECT_GT(PPLGETNETWORKIDASINTEGER(array()), 0);
  EXPECT_EQ(PPLGETNETWORKIDASINTEGER(array()), PPLGETNETWORKIDASINTEGER(array())) << "stable";

  const char* names[5] = {"Pipe", "Valve", "Pipe", "TJunction", "Pipe"};
  for (int k = 1; k <= 5; ++k) {
    intptr_t u = uoh(k);
    char name[80];
    EXPECT_EQ(UOHTYPEOFUNITOP(&u, name, sizeof name), 0);
    EXPECT_EQ(vtd::trim_right(std::string_view(name, 80)), names[k - 1]);
  }
  intptr_t flash = -1;
  EXPECT_EQ(PPLGETADDRESSIPPPFLASH(array(), &flash), 0);
  EXPECT_EQ(flash, 0);

  intptr_t u = uoh(1), summary = 0;
  EXPECT_EQ(UOHRETURNUNITOP(&u, &summary), 0);
  EXPECT_EQ(UOSGETXORIGIN(&summary), 1.5);
  EXPECT_EQ(UOSGETYORIGIN(&summary), -2.0);

  intptr_t none = 0, out = 0;
  EXPECT_NE(PPLRETURNUOH(nullptr, &out), 0);
  EXPECT_NE(UOHRETURNFIRSTCHM(&none, &out), 0);
  EXPECT_NE(UOHRETURNSIDEFIRSTCHM(&u, &out), 0) << "a pipe has no side chain";
}

TEST_F(HostLibrary, UsableFromC) {
  double p = 0;
  EXPECT_EQ(c_count_and_first_pressure(array(), &p), 5);
  EXPECT_EQ(p, 4.975e6);  // the first face carries its cell's centre: a quarter along 5.0 .. 4.9 MPa
}

TEST_F(HostLibrary, ChainsWalkBothWaysWithFirstAndLastFlags) {
  // P1: face, cell, face, cell, face.
  intptr_t e = first(1);
  std::vector<intptr_t> walked{e};
  while (NEXTRIGHTPOINTER(&e) == 0) walked.push_back(e);
  ASSERT_EQ(walked.size(), 5u);
  EXPECT_EQ(e, last(1)) << "the variable keeps the last element at the chain's end";
  EXPECT_EQ(NEXTRIGHTPOINTER(&e), -1);
  for (std::size_t i = 0; i < walked.size(); ++i) {
    EXPECT_EQ(read_at<int32_t>(walked[i], CHM_FIRST_FLAG) & 1, i == 0 ? 1 : 0) << "element " << i + 1;
    EXPECT_EQ(read_at<int32_t>(walked[i], CHM_LAST_FLAG) & 1, i == 4 ? 1 : 0) << "element " << i + 1;
  }
  for (int i = 3; i >= 0; --i) {
    EXPECT_EQ(NEXTLEFTPOINTER(&e), 0);
    EXPECT_EQ(e, walked[static_cast<std::size_t>(i)]);
  }
  EXPECT_EQ(NEXTLEFTPOINTER(&e), -1);
  EXPECT_EQ(e, walked[0]);

  // The tee: a main chain of three and a side chain of one element that carries only
  // the last-element flag (the first-element flag marks the unit operation's left end).
  intptr_t t = uoh(4), side_first = 0, side_last = 0;
  EXPECT_EQ(UOHRETURNSIDEFIRSTCHM(&t, &side_first), 0);
  EXPECT_EQ(UOHRETURNSIDELASTCHM(&t, &side_last), 0);
  EXPECT_EQ(side_first, side_last);
  EXPECT_EQ(read_at<int32_t>(side_last, CHM_LAST_FLAG) & 1, 1);
  EXPECT_EQ(read_at<int32_t>(side_last, CHM_FIRST_FLAG) & 1, 0);
  intptr_t m = first(4);
  EXPECT_EQ(NEXTRIGHTPOINTER(&m), 0);
  EXPECT_EQ(NEXTRIGHTPOINTER(&m), 0);
  EXPECT_EQ(NEXTRIGHTPOINTER(&m), -1) << "the main chain does not run on into the side chain";
}

TEST_F(HostLibrary, NetworkNeighboursAcrossConnectionsAndAtBoundaries) {
  // P1's right end meets the valve's first element; any element of the valve looks
  // beyond the valve's own ends.
  intptr_t p1_last = last(1), r = 0;
  EXPECT_EQ(RIGHTNETWORKELEMENT(&p1_last, &r), 0);
  EXPECT_EQ(r, first(2));
  intptr_t v_mid = first(2);
  EXPECT_EQ(NEXTRIGHTPOINTER(&v_mid), 0);
  EXPECT_EQ(RIGHTNETWORKELEMENT(&v_mid, &r), 0);
  EXPECT_EQ(r, first(3)) << "from the valve's middle element to the pipe beyond it";
  EXPECT_EQ(LEFTNETWORKELEMENT(&v_mid, &r), 0);
  EXPECT_EQ(r, last(1));

  // At an inlet there is no neighbour and the variable keeps its value.
  intptr_t p1_first = first(1), keep = 12345;
  EXPECT_NE(LEFTNETWORKELEMENT(&p1_first, &keep), 0);
  EXPECT_EQ(keep, 12345);
  // A boundary record sits on the element: inlet word 0 at the inlet.
  const intptr_t record = read_at<intptr_t>(p1_first, CHM_BOUNDARY);
  ASSERT_NE(record, 0);
  EXPECT_EQ(read_at<int32_t>(record, BND_INLET), 0);
  EXPECT_NE(read_at<int32_t>(record, BND_OUTLET), 0);
  EXPECT_EQ(read_at<intptr_t>(first(3), CHM_BOUNDARY), 0) << "an element without a record";

  // The side branch: beyond its end lies P3's first element; one step left of that is
  // still the first element, which carries the first-element flag (the side velocities
  // keep their sign).
  intptr_t t = uoh(4), side = 0;
  UOHRETURNSIDELASTCHM(&t, &side);
  EXPECT_EQ(RIGHTNETWORKELEMENT(&side, &r), 0);
  EXPECT_EQ(r, first(5));
  EXPECT_EQ(NEXTLEFTPOINTER(&r), -1);
  EXPECT_EQ(read_at<int32_t>(r, CHM_FIRST_FLAG) & 1, 1);
  EXPECT_NE(LEFTNETWORKELEMENT(&side, &r), 0) << "a side chain has no left network end";
}

TEST_F(HostLibrary, ReferenceResolverAndSettingsObjects) {
  // The settings object of unit 1, reached through UOHGETMODEL and through element +240,
  // is one object; the run settings are in it.
  intptr_t u = uoh(1), ref = 0;
  EXPECT_EQ(UOHGETMODEL(&u, &ref), 0);
  vtd::coupling::MODEL_SETTINGS& s = resolve(ref);
  EXPECT_EQ(&s, &resolve(read_at<intptr_t>(first(1), CHM_MODEL_REF)));
  EXPECT_EQ(&s, &resolve(read_at<intptr_t>(last(1), CHM_MODEL_REF)));
  EXPECT_EQ(s.NPHASE, 2);
  EXPECT_EQ(s.MAX_DT, 0.5);
  EXPECT_EQ(s.END_TIME, 10.0);
  EXPECT_EQ(s.COMPONENT_NUMBER, vtd::coupling::NOT_SET);
  EXPECT_EQ(s.NC, 2);
  int32_t ids[2] = {};
  double mw[2] = {};
  vtd::coupling::MODEL_GET_INT_ARRAY(s, 2, ids);
  vtd::coupling::MODEL_GET_REAL_ARRAY(s, 2, mw);
  EXPECT_EQ(ids[1], 3);
  EXPECT_EQ(mw[1], 44.097);
  vtd::coupling::MODEL_FREE_INT_ARRAY(s);
  vtd::coupling::MODEL_FREE_REAL_ARRAY(s);

  // Every unit and every boundary has an object of its own, so associations differ.
  vtd::coupling::MODEL_ASSOCIATE_COMPONENT(s, 3);
  const intptr_t record = read_at<intptr_t>(first(1), CHM_BOUNDARY);
  vtd::coupling::MODEL_SETTINGS& b = resolve(read_at<intptr_t>(record, BND_MODEL_REF));
  EXPECT_NE(&b, &s);
  EXPECT_EQ(b.COMPONENT_NUMBER, vtd::coupling::NOT_SET);
  intptr_t u2 = uoh(2), ref2 = 0;
  UOHGETMODEL(&u2, &ref2);
  EXPECT_NE(&resolve(ref2), &s);

  // References that designate nothing are refused and leave the output alone.
  REF_CALLBACK_T cb = &vtd::coupling::REF_CALLBACK;
  intptr_t object = 77, null_ref = 0;
  EXPECT_NE(refsolver(&null_ref, &object, &cb), 0);
  uint64_t not_a_reference[2] = {1, 2};
  intptr_t bad = addr(not_a_reference);
  EXPECT_NE(refsolver(&bad, &object, &cb), 0);
  EXPECT_EQ(object, 77);
}

TEST_F(HostLibrary, InsulationLayersAndTemperatures) {
  intptr_t e = first(1);
  EXPECT_EQ(GETNUMBEROFINSULATIONLAYERS(&e), 2);
  int32_t layer = 2;
  double v = 0;
  EXPECT_EQ(CHMGETINSULATIONTHICKNESS(&e, &layer, &v), 0);
  EXPECT_EQ(v, 0.05);
  EXPECT_EQ(CHMGETINSULATIONCONDUCTIVITY(&e, &layer, &v), 0);
  EXPECT_EQ(v, 0.2);
  EXPECT_EQ(CHMGETEXTERNALTEMPERATURE(&e, &v), 0);
  EXPECT_EQ(v, 280.0);
  EXPECT_EQ(CHMGETEXTERNALHTCOEFFICIENT(&e, &v), 0);
  EXPECT_EQ(v, 12.0);

  // Layer temperatures run from the fluid to the outside; the engine's handle is +168.
  intptr_t* ins = at_offset(e, CHM_INSULATION);
  int32_t one = 1;
  EXPECT_EQ(INSGETINTERNALTEMPERATURE(ins, &one), 300.0);
  EXPECT_EQ(INSGETEXTERNALTEMPERATURE(ins, &layer), 280.0);
  double t = 310.0;
  EXPECT_EQ(INSSETEXTERNALTEMPERATURE(ins, &layer, &t), 0);
  EXPECT_EQ(INSGETEXTERNALTEMPERATURE(ins, &layer), 310.0);

  // Out-of-range layers are refused, not read or written.
  int32_t three = 3, zero = 0;
  v = -1;
  EXPECT_NE(CHMGETINSULATIONDENSITY(&e, &three, &v), 0);
  EXPECT_NE(CHMSETINSULATIONDENSITY(&e, &zero, &t), 0);
  EXPECT_NE(INSSETINTERNALTEMPERATURE(ins, &three, &t), 0);
  EXPECT_EQ(INSGETINTERNALTEMPERATURE(ins, &three), HOST_UNSET_VALUE);
  EXPECT_EQ(v, -1);

  // Extending an element (as the tee writer does): new layers, then their properties.
  intptr_t p2 = first(3);
  EXPECT_EQ(GETNUMBEROFINSULATIONLAYERS(&p2), 0);
  int32_t two = 2;
  EXPECT_EQ(SETNUMBEROFINSULATIONLAYERS(&p2, &two), 0);
  double k = 45.0;
  EXPECT_EQ(CHMSETINSULATIONCONDUCTIVITY(&p2, &two, &k), 0);
  EXPECT_EQ(CHMGETINSULATIONCONDUCTIVITY(&p2, &two, &v), 0);
  EXPECT_EQ(v, 45.0);
  int32_t too_many = MAX_LAYERS + 1, negative = -1;
  EXPECT_NE(SETNUMBEROFINSULATIONLAYERS(&p2, &too_many), 0);
  EXPECT_NE(SETNUMBEROFINSULATIONLAYERS(&p2, &negative), 0);
  EXPECT_EQ(GETNUMBEROFINSULATIONLAYERS(&p2), 2);
}

// The elements of a unit share one list of layers (a long insulated pipe would otherwise
// hold a copy per element); a change reaches only the element it is made on.
TEST_F(HostLibrary, InsulationLayersAreSharedUntilChanged) {
  const Unit& p1 = net.units[0];
  ASSERT_EQ(p1.main.size(), 5u);
  for (const ChainElement* e : p1.main) {
    EXPECT_TRUE(e->insulation->shared());
    EXPECT_EQ(&e->insulation->layers(), &p1.main[0]->insulation->layers()) << "element " << e->position;
  }
  intptr_t cell = addr(p1.main[1]);
  intptr_t* ins = at_offset(cell, CHM_INSULATION);
  int32_t outer = 2;
  double t = 275.0, k = 0.3;
  EXPECT_EQ(INSSETEXTERNALTEMPERATURE(ins, &outer, &t), 0);
  EXPECT_EQ(INSGETEXTERNALTEMPERATURE(ins, &outer), 275.0);
  EXPECT_EQ(p1.main[0]->insulation->layers()[1].t_external, 280.0) << "the neighbour keeps its value";
  EXPECT_NE(&p1.main[1]->insulation->layers(), &p1.main[0]->insulation->layers());
  EXPECT_TRUE(p1.main[0]->insulation->shared()) << "the others still share theirs";
  intptr_t face = addr(p1.main[2]);
  EXPECT_EQ(CHMSETINSULATIONCONDUCTIVITY(&face, &outer, &k), 0);
  double v = 0;
  EXPECT_EQ(CHMGETINSULATIONCONDUCTIVITY(&face, &outer, &v), 0);
  EXPECT_EQ(v, 0.3);
  EXPECT_EQ(p1.main[3]->insulation->layers()[1].conductivity, 0.2);
  EXPECT_EQ(p1.main[1]->insulation->layers()[1].conductivity, 0.2);
  // A unit without insulation has no layers, and can be given some.
  intptr_t p2 = first(3);
  int32_t one = 1;
  EXPECT_EQ(GETNUMBEROFINSULATIONLAYERS(&p2), 0);
  EXPECT_EQ(SETNUMBEROFINSULATIONLAYERS(&p2, &one), 0);
  EXPECT_EQ(GETNUMBEROFINSULATIONLAYERS(&p2), 1);
  EXPECT_EQ(net.units[2].main[1]->insulation->layers().size(), 0u);
}

TEST_F(HostLibrary, GeometryOfFacesAndCells) {
  intptr_t face = first(1), cell = first(1);
  NEXTRIGHTPOINTER(&cell);
  intptr_t* g_face = at_offset(face, CHM_GEOMETRY);
  intptr_t* g_cell = at_offset(cell, CHM_GEOMETRY);
  int32_t zero = 0, status = -1;
  EXPECT_EQ(GEOGETDIAMETER(g_cell, &zero, &status), 0.3);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(GEOGETROUGHNESS(g_cell), 4.5e-5);
  EXPECT_EQ(GEOGETSIN(g_cell), 0.0);
  double len = 0;
  EXPECT_EQ(GEOGETCELLLENGTH(g_cell, &len), 0);
  EXPECT_EQ(len, 50.0);
  EXPECT_EQ(GEOGETCELLLENGTH(g_face, &len), 0);
  EXPECT_EQ(len, 25.0) << "an end face: half of its cell";
  double d = 0.25;
  GEOSETCONSTANTDIAMETER(g_face, &d, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(GEOGETDIAMETER(g_face, &zero, &status), 0.25);
  intptr_t null_geo = 0;
  GEOSETCONSTANTDIAMETER(&null_geo, &d, &status);
  EXPECT_NE(status, 0);
}

TEST_F(HostLibrary, FluidsOfElementsAndBoundaries) {
  // The element's fluid through +32: the initial state with the pipe's pressure profile, a
  // face element carrying the pressure of the cell on its right (the first of two cells
  // sits a quarter along the 5.0 .. 4.9 MPa profile), the last face the right end's.
  intptr_t* f = fluid_handle(first(1));
  int32_t gas = 1, oil = 2, water = 3, four = 4;
  EXPECT_EQ(FLDGETPRESSURE(f, &gas), 4.975e6);
  intptr_t* f_last = fluid_handle(last(1));
  EXPECT_EQ(FLDGETPRESSURE(f_last, &oil), 4.9e6);
  EXPECT_EQ(FLDGETHOLDUP(f, &gas), 0.8);
  EXPECT_NEAR(FLDGETHOLDUP(f, &oil), 0.2, 1e-15);
  EXPECT_EQ(FLDGETDENSITY(f, &oil), 700.0);
  EXPECT_EQ(FLDGETVELOCITY(f, &gas), 3.0);
  EXPECT_NEAR(FLDGETMASSFLUX(f, &oil), 700.0 * 0.2 * 1.0, 1e-9);
  EXPECT_EQ(FLDGETVELOCITY(f, &water), HOST_UNSET_VALUE) << "two-phase: no water velocity";
  EXPECT_EQ(FLDGETTEMPERATURE(f, &four), HOST_UNSET_VALUE);
  int32_t k1 = 1, k3 = 3;
  EXPECT_EQ(FLDGETSTREAMCONCS(f, &k1), 0.5);
  EXPECT_EQ(FLDGETCONCENTRATION(f, &gas, &k1), 0.5);
  EXPECT_EQ(FLDGETSTREAMCONCS(f, &k3), HOST_UNSET_VALUE);

  // The boundary fluid through the pointer at +0 of the record: the schedule at t = 0.
  intptr_t* b = boundary_fluid_handle(first(1));
  EXPECT_EQ(FLDGETPRESSURE(b, &gas), 5.1e6);
  EXPECT_EQ(FLDGETFILLMASSFLOWRATE(b), 2.0);
  // The record's pointer designates a fluid description too: passing the record itself
  // (+0 is the pointer) reaches the same fluid.
  intptr_t* record_handle = at_offset(read_at<intptr_t>(first(1), CHM_BOUNDARY), BND_FLUID);
  EXPECT_EQ(FLDGETPRESSURE(record_handle, &gas), 5.1e6);

  // Setters, with their ranges.
  double p = 4.5e6, x = 0.25;
  int32_t regime = 23;
  EXPECT_EQ(FLDSETPRESSURE(f, &oil, &p), 0);
  EXPECT_EQ(FLDGETPRESSURE(f, &oil), 4.5e6);
  EXPECT_EQ(FLDSETDFDP(f, &gas, &x), 0);
  EXPECT_EQ(FLDSETEQMASSFRACTION(f, &oil, &x), 0);
  EXPECT_EQ(FLDSETFLOWREGIME(f, &regime), 0);
  EXPECT_EQ(net.elements.front().fluid->flow_regime, 23);
  EXPECT_NE(FLDSETTEMPERATURE(f, &four, &p), 0);
  EXPECT_EQ(net.elements.front().fluid->writes, 4);

  // Compositions are sized first, then written by component.
  int32_t nc = 3;
  EXPECT_EQ(INITFLUIDCONCS(f, &nc), 0);
  EXPECT_EQ(INITFLUIDMASSCONCS(f, &nc), 0);
  EXPECT_EQ(FLDSETSTREAMCONCS(f, &k3, &x), 0);
  EXPECT_EQ(FLDGETSTREAMCONCS(f, &k3), 0.25);
  EXPECT_EQ(FLDSETCONCENTRATION(f, &oil, &k3, &x), 0);
  EXPECT_EQ(FLDGETCONCENTRATION(f, &oil, &k3), 0.25);
  EXPECT_EQ(FLDSETMASSCONCENTRATION(f, &water, &k3, &x), 0);
  EXPECT_EQ(FLDSETSTREAMMASSCONCS(f, &k1, &x), 0);
  int32_t k4 = 4, huge = MAX_CHEMICAL_COMPONENTS + 1;
  EXPECT_NE(FLDSETSTREAMCONCS(f, &k4, &x), 0);
  EXPECT_NE(INITFLUIDCONCS(f, &huge), 0);
}

TEST_F(HostLibrary, CallBindingAndMessageLog) {
  VTD_MSGLOG log{};
  net.log = &log;
  intptr_t address = 0;
  EXPECT_EQ(PPLGETADDRESSMESSAGELOG(array(), &address), 0);
  EXPECT_EQ(address, addr(&log));
  int marker = 0;
  EXPECT_EQ(PPLINITFLUID(array_element(2)), 0);
  EXPECT_EQ(PPLSETCALLBACKADDRESS(array_element(2), &marker, nullptr, &marker), 0);
  EXPECT_EQ(net.pipeline[1].bound, 1);
  EXPECT_EQ(net.pipeline[1].callbacks[2], &marker);
  EXPECT_EQ(PPLNULLIFYFLUID(array_element(2)), 0);
  EXPECT_EQ(net.pipeline[1].bound, 0);
  EXPECT_EQ(net.pipeline[1].callbacks[0], nullptr);
}

TEST_F(HostLibrary, WindowsMoveSettingsAndBoundaryValues) {
  apply_window(loaded, 10.0, 20.0);
  intptr_t u = uoh(3), ref = 0;
  UOHGETMODEL(&u, &ref);
  EXPECT_EQ(resolve(ref).START_TIME, 10.0);
  EXPECT_EQ(resolve(ref).END_TIME, 20.0);
  intptr_t* b = boundary_fluid_handle(first(1));
  int32_t gas = 1;
  EXPECT_DOUBLE_EQ(FLDGETPRESSURE(b, &gas), 5.2e6) << "halfway along the schedule";
  EXPECT_DOUBLE_EQ(FLDGETFILLMASSFLOWRATE(b), 3.0);
  apply_window(loaded, 30.0, 40.0);
  EXPECT_DOUBLE_EQ(FLDGETPRESSURE(b, &gas), 5.3e6) << "constant beyond the last point";
}

// The network builder's right-end walk of a pipe: past elements of its own component (a
// valve absorbed into it) with one network step and two chain steps per pass, until an
// element of another component or the end of the line. The host's answers must end the
// walk at the neighbour, or at the element that carries the outlet record.
TEST_F(HostLibrary, BuilderWalkPassesAnAbsorbedValve) {
  auto component_of = [](intptr_t e) { return resolve(read_at<intptr_t>(e, CHM_MODEL_REF)).COMPONENT_NUMBER; };
  for (int k = 1; k <= 5; ++k) {
    intptr_t u = uoh(k), ref = 0;
    UOHGETMODEL(&u, &ref);
    vtd::coupling::MODEL_ASSOCIATE_COMPONENT(resolve(ref), k == 2 ? 3 : k + 2);  // V1 belongs to P1 (3)
  }
  intptr_t current = last(1), r = 0;
  int32_t s = RIGHTNETWORKELEMENT(&current, &r);
  for (int guard = 0; s == 0 && component_of(r) == 3; ++guard) {
    ASSERT_LT(guard, 5) << "the walk does not end";
    RIGHTNETWORKELEMENT(&r, &r);
    NEXTRIGHTPOINTER(&r);
    s = NEXTRIGHTPOINTER(&r);
    current = r;
  }
  EXPECT_EQ(s, 0);
  EXPECT_EQ(component_of(r), 5) << "P2 is the neighbour";
}

TEST(HostLibraryWalks, BuilderWalkEndsAtAValveCarryingTheOutlet) {
  nlohmann::json d = base_description();
  d["units"] = nlohmann::json::array({d["units"][0], d["units"][1]});
  d["connections"] = nlohmann::json::array({{"P1.right", "V1.left"}});
  d["boundaries"].erase(2);
  d["boundaries"][1]["at"] = "V1.right";
  LoadedNetwork l = load(d);
  Network& net = *l.network;
  net.units[0].settings->COMPONENT_NUMBER = 3;
  net.units[1].settings->COMPONENT_NUMBER = 3;
  intptr_t current = reinterpret_cast<intptr_t>(net.units[0].main.back()), r = 0;
  int32_t s = RIGHTNETWORKELEMENT(&current, &r);
  for (int guard = 0; s == 0 && reinterpret_cast<ChainElement*>(r)->unit->settings->COMPONENT_NUMBER == 3; ++guard) {
    ASSERT_LT(guard, 5) << "the walk does not end";
    EXPECT_NE(RIGHTNETWORKELEMENT(&r, &r), 0) << "nothing beyond the valve";
    NEXTRIGHTPOINTER(&r);
    s = NEXTRIGHTPOINTER(&r);
    current = r;
  }
  EXPECT_EQ(s, -1);
  const ChainElement* end = reinterpret_cast<ChainElement*>(current);
  EXPECT_EQ(end, net.units[1].main.back());
  ASSERT_NE(end->boundary, nullptr);
  EXPECT_EQ(end->boundary->outlet, 0);
}

}  // namespace
}  // namespace host::test
