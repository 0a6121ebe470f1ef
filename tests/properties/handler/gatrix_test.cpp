// The handler library through its exported C procedures, called as the engine calls them:
// set-up, streams, phase lookup and addition, property sets 1 and 6, K-factors, reference
// counts, the error text, and the exports of the built libraries.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "properties/handler/fluid.h"
#include "properties/handler/gatrix.h"
#include "properties/handler/water.h"
#include "scratch_dir.h"
#include "test_fluids.h"

// Declared here and defined in the C file above. It returns 0 when all steps pass, else the number
// of the first failing step. It loads a fluid for network 31, runs the constructor and sets the
// component count, then makes one stream. It checks the gas record's doubles at byte offsets 0 and
// 104, releases the stream once, and expects a second release to report failure.
extern "C" int gxr_c_stream_roundtrip(const char* composition_path, int32_t ncomp, double T, double P,
                                      const double* z);

namespace vtd::properties::handler {
namespace {

// One component per line, as a name and a mole fraction, in the format the handler's file reader
// takes. The eight fractions sum to 1.00.
constexpr const char* kCondensate = "N2 0.01\nCO2 0.02\nC1 0.70\nC2 0.08\nC3 0.05\nNC4 0.03\nNC10 0.07\nC20+ 0.04\n";
// The same feed scaled by 0.9 with 0.1 water added, so it has nine components. For example, N2 is
// 0.01 × 0.9 = 0.009, and the fractions still sum to 1.000.
constexpr const char* kWet = "N2 0.009\nCO2 0.018\nC1 0.63\nC2 0.072\nC3 0.045\nNC4 0.027\nNC10 0.063\nC20+ 0.036\nH2O 0.1\n";
// The fixture's network id. Error texts such as "the fluid of network 7 has 8" depend on it.
constexpr int32_t NET = 7;
// Phase type codes as the handler's procedures take them. The C test also passes 2 for the gas
// phase.
constexpr int32_t GAS = 2, OIL = 3, WATER = 4;

// Reads the double at a raw byte offset, as the engine does, so the tests pin the record's binary
// layout and not only its field names. Using memcpy avoids any alignment or aliasing assumptions
// about the offset.
double at_offset(const GxrPhaseRecord* r, std::size_t offset) {
  double v;
  std::memcpy(&v, reinterpret_cast<const char*>(r) + offset, sizeof v);  // as the engine reads it
  return v;
}

// The buffer is pre-filled with '#', so any position the handler does not write stays '#' and
// breaks comparisons. The tests expect every position filled, with blank padding after the text.
// Its length goes as a separate argument.
std::string handler_error(std::size_t len = 255) {
  std::string buf(len, '#');
  GATRIX_mp_GXR_GETERRORMESSAGE(buf.data(), buf.size());
  return buf;
}

// Each stem gets its own .txt file in the test scratch directory.
std::string temp_file(const std::string& stem) { return testing::scratch_file(stem + ".txt"); }

// Strips only trailing blanks, which is the padding the handler leaves after its error text.
std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Each test starts from an emptied handler and a cleared error text. It has network NET defined
// with the condensate, 8 components and 3 calculated phases. A Peng-Robinson model of the same
// composition computes the expected values independently of the handler.
class HandlerLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    // Streams left by an earlier test would otherwise count in GETLISTLENGTH and shift the
    // expected list lengths.
    GATRIX_mp_GXR_DESTRUCTOR();
    GATRIX_mp_GXR_RESETERRORMESSAGE();
    define(NET, kCondensate);
    // The count must match the fluid's eight components; a mismatch is refused, as a case in the
    // failures test shows.
    setup(NET, 8, 3);
    comp = parse_composition(kCondensate);
    model = std::make_unique<eos::PrModel>(comp.components);
  }
  // Releases every stream so none outlives the test.
  void TearDown() override { GATRIX_mp_GXR_DESTRUCTOR(); }

  // A fatal assertion here only returns from this helper, but gtest still marks the test failed.
  // The path's length is passed as the trailing argument, as in the C test.
  static void define(int32_t net, const char* text) {
    const std::string path = temp_file("handler_fluid_" + std::to_string(net));
    std::ofstream(path) << text;
    int32_t status = -1;
    GATRIX_mp_GXR_INITFROMPDFFILE(&net, path.c_str(), &status, path.size());
    ASSERT_EQ(status, 0) << handler_error();
  }
  // The engine's set-up sequence.
  static void setup(int32_t net, int32_t n, int32_t phases) {
    int32_t status = -1;
    GATRIX_mp_GXR_CONSTRUCTOR(&net);
    GATRIX_mp_GXR_SETNUMBEROFCOMPONENTS(&n, &status);
    ASSERT_EQ(status, 0) << handler_error();
    const double crit = 1.0, tol_tp = 0.001, tol_c = 0.0001;
    const int32_t mode = 2;
    // Only the status after the last of these set-up calls is asserted.
    GATRIX_mp_GXR_SETTEMPERATURECONTROLCRITERIA(&crit, &tol_tp, &mode, &status);
    GATRIX_mp_GXR_SETPRESSURECONTROLCRITERIA(&crit, &tol_tp, &mode, &status);
    GATRIX_mp_GXR_SETCOMPOSITIONCONTROLCRITERIA(&crit, &tol_c, &mode, &status);
    GATRIX_mp_GXR_SETCALCULATEDPHASES(&phases, &status);
    ASSERT_EQ(status, 0) << handler_error();
  }
  // The id starts at -1 so an untouched output is visible. EXPECT lets the id be returned anyway,
  // and callers assert on it where they need a stream.
  int64_t new_stream(double T, double P, const std::vector<double>& z, int32_t net = NET) {
    int64_t s = -1;
    int32_t status = -1;
    GATRIX_mp_GXR_SETSTREAMQMXBYOVERALLPHASESPECIFICATION(&T, &P, z.data(), &s, &net, &status);
    EXPECT_EQ(status, 0) << handler_error();
    return s;
  }

  Composition comp;
  // The reference model built from the same components as the fluid file.
  std::unique_ptr<eos::PrModel> model;
};

// At 300 K and 5 MPa the condensate splits into gas and oil. The first phase listed is the gas.
// The stream is the only one in the list.
TEST_F(HandlerLibrary, TwoPhaseStreamAndPhaseLookup) {
  const double T = 300, P = 5e6;
  const int64_t s = new_stream(T, P, comp.z);
  ASSERT_GT(s, 0);
  EXPECT_EQ(GATRIX_mp_GXR_GETNUMBEROFPHASES(&s), 2);
  EXPECT_EQ(GATRIX_mp_GXR_GETPHASETYPE(&s), GAS);
  EXPECT_EQ(GATRIX_mp_GXR_GETLISTLENGTH(), 1);

  // Reference equilibrium computed by the test's own model; its fields are compared against the
  // handler's records below.
  const Equilibrium ref = equilibrate(*model, T, P, comp.z, false, false);
  GxrPhaseRecord* gas = nullptr;
  GxrPhaseRecord* oil = nullptr;
  // The lookup both returns the record's address and stores it in the out argument; comparing the
  // two checks they agree.
  EXPECT_EQ(GATRIX_mp_GXR_GETSPECIFIEDPHASE(&GAS, &gas, &s), gas);
  EXPECT_EQ(GATRIX_mp_GXR_GETSPECIFIEDPHASE(&OIL, &oil, &s), oil);
  ASSERT_NE(gas, nullptr);
  ASSERT_NE(oil, nullptr);
  // Pre-set to a non-null value so the lookup of a missing water phase visibly writes null into
  // the out argument.
  GxrPhaseRecord* none = gas;
  EXPECT_EQ(GATRIX_mp_GXR_GETSPECIFIEDPHASE(&WATER, &none, &s), nullptr);
  EXPECT_EQ(none, nullptr);
  // The fields the engine reads, at their byte offsets.
  struct Field {
    std::size_t offset;
    double gas, oil;
    const char* name;
  };
  // Byte offsets of 8-byte doubles. Slots 16 to 32, 48, 56 and 96 are not compared here. Surface
  // tension is one value shared by both phases, and phase amount is each phase's mole fraction of
  // the split.
  const Field kFields[] = {
      {0, ref.gas->rho, ref.oil->rho, "density"},
      {8, ref.gas->u, ref.oil->u, "internal energy"},
      {40, ref.gas->cp, ref.oil->cp, "heat capacity"},
      {64, ref.split.beta_v, ref.split.beta_l, "phase amount"},
      {72, ref.sigma_gas_oil, ref.sigma_gas_oil, "surface tension"},
      {80, ref.gas->mu, ref.oil->mu, "viscosity"},
      {88, ref.gas->k, ref.oil->k, "thermal conductivity"},
      {104, ref.gas->drho_dP, ref.oil->drho_dP, "d density / dP"},
      {112, ref.gas->drho_dT, ref.oil->drho_dT, "d density / dT"},
      {120, ref.gas->du_dP, ref.oil->du_dP, "du/dP"},
      {128, ref.gas->du_dT, ref.oil->du_dT, "du/dT"},
  };
  // Exact double equality requires the handler to compute the same numbers as the reference model,
  // not merely close ones.
  for (const Field& f : kFields) {
    EXPECT_DOUBLE_EQ(at_offset(gas, f.offset), f.gas) << "gas " << f.name;
    EXPECT_DOUBLE_EQ(at_offset(oil, f.offset), f.oil) << "oil " << f.name;
  }
  // Also checks that the named density field is the value at offset 0 and that the gas is lighter
  // than the oil.
  EXPECT_GT(ref.sigma_gas_oil, 0);
  EXPECT_LT(gas->density, oil->density);
}

TEST_F(HandlerLibrary, OnePhaseStreamGetsItsMissingPhase) {
  // With the stream being one-phase, an oil lookup must fail until a phase is added.
  const double T = 650, P = 3e6;  // the condensate is all gas here
  const int64_t s = new_stream(T, P, comp.z);
  ASSERT_EQ(GATRIX_mp_GXR_GETNUMBEROFPHASES(&s), 1);
  ASSERT_EQ(GATRIX_mp_GXR_GETPHASETYPE(&s), GAS);
  GxrPhaseRecord* rec = nullptr;
  EXPECT_EQ(GATRIX_mp_GXR_GETSPECIFIEDPHASE(&OIL, &rec, &s), nullptr);

  // These fractions sum to 0.002 + 0.10 + 0.03 + 0.04 + 0.05 + 0.40 + 0.378 = 1.000.
  const std::vector<double> x = {0, 0.002, 0.10, 0.03, 0.04, 0.05, 0.40, 0.378};  // an oil composition
  const int32_t n = 8;
  // A zero amount: the added oil exists in the stream but holds no material, so its recorded
  // amount is at most the calculation tolerance.
  const double amount = 0.0;
  int32_t status = -1;
  GATRIX_mp_GXR_SETNEWPHASETYPE(&OIL, &n, &T, &P, x.data(), &amount, &s, &status);
  ASSERT_EQ(status, 0) << handler_error();
  EXPECT_EQ(GATRIX_mp_GXR_GETNUMBEROFPHASES(&s), 2);
  ASSERT_NE(GATRIX_mp_GXR_GETSPECIFIEDPHASE(&OIL, &rec, &s), nullptr);
  double tol = -1;
  GATRIX_mp_GXR_GETCALCULATIONTOLERANCE(&tol);
  EXPECT_LE(rec->amount, tol);  // the engine then refreshes it through the check call
  // The added phase is evaluated with the given composition at the stream's state.
  EXPECT_DOUBLE_EQ(rec->density, hydrocarbon_phase(*model, T, P, x, OIL).rho);
  EXPECT_GT(rec->surface_tension, 0);  // now there is a gas-oil interface
}

TEST_F(HandlerLibrary, AllZeroPhaseCompositionsFallBack) {
  // A cell that never held a phase has all-zero mole fractions for it: the added phase is
  // the incipient phase of the stream's feed, and a later evaluation keeps its composition.
  const double T = 650, P = 3e6;
  const int64_t s = new_stream(T, P, comp.z);
  // All-zero fractions, the case the comment above describes.
  const std::vector<double> zeros(8, 0.0);
  const int32_t n = 8, set = 6;
  const double amount = 0.0;
  int32_t status = -1;
  GATRIX_mp_GXR_SETNEWPHASETYPE(&OIL, &n, &T, &P, zeros.data(), &amount, &s, &status);
  ASSERT_EQ(status, 0) << handler_error();
  // The reference split of the feed at 650 K supplies the incipient composition the handler is
  // expected to fall back to.
  const flash::Split split = flash::two_phase(*model, T, P, comp.z);
  GxrPhaseRecord* oil = nullptr;
  ASSERT_NE(GATRIX_mp_GXR_GETSPECIFIEDPHASE(&OIL, &oil, &s), nullptr);
  EXPECT_DOUBLE_EQ(oil->density, hydrocarbon_phase(*model, T, P, split.incipient_x, OIL).rho);
  const double T2 = 600;
  // Re-evaluated at 600 K with zeros again: the density must match the incipient composition from
  // the 650 K split, so the stored composition is reused rather than recomputed.
  GATRIX_mp_GXR_GETPHASEPROPERTIES(&T2, &P, zeros.data(), &s, &OIL, &set, &status, oil);
  ASSERT_EQ(status, 0) << handler_error();
  EXPECT_DOUBLE_EQ(oil->density, hydrocarbon_phase(*model, T2, P, split.incipient_x, OIL).rho);
  // Zeros but for the last component are a composition of their own, not a missing one.
  std::vector<double> last_only(8, 0.0);
  last_only.back() = 1.0;
  GATRIX_mp_GXR_GETPHASEPROPERTIES(&T2, &P, last_only.data(), &s, &OIL, &set, &status, oil);
  ASSERT_EQ(status, 0) << handler_error();
  EXPECT_DOUBLE_EQ(oil->density, hydrocarbon_phase(*model, T2, P, last_only, OIL).rho);
}

// Property sets 6 and 1 are each checked at a state and composition unlike the stream's own, with
// the reference computed at that state.
TEST_F(HandlerLibrary, PropertySetsOneAndSix) {
  const int64_t s = new_stream(300, 5e6, comp.z);
  GxrPhaseRecord* own = nullptr;
  ASSERT_NE(GATRIX_mp_GXR_GETSPECIFIEDPHASE(&GAS, &own, &s), nullptr);
  const double T = 310, P = 5.5e6;  // the cell's state and phase composition differ from the stream's
  const Equilibrium e = equilibrate(*model, T, P, comp.z, false, false);
  const std::vector<double>& y = e.gas->x;
  const PhaseProps ref = hydrocarbon_phase(*model, T, P, y, GAS);
  for (const int32_t set : {6, 1}) {
    // Zero-initialised, so the byte comparison below shows that each call fills the whole output
    // record exactly as the stream's own record.
    GxrPhaseRecord out{};
    int32_t status = -1;
    GATRIX_mp_GXR_GETPHASEPROPERTIES(&T, &P, y.data(), &s, &GAS, &set, &status, &out);
    ASSERT_EQ(status, 0) << handler_error();
    if (set == 6) {  // densities, internal energies and their derivatives
      EXPECT_DOUBLE_EQ(out.density, ref.rho);
      EXPECT_DOUBLE_EQ(out.internal_energy, ref.u);
      EXPECT_DOUBLE_EQ(out.ddensity_dp, ref.drho_dP);
      EXPECT_DOUBLE_EQ(out.ddensity_dt, ref.drho_dT);
      EXPECT_DOUBLE_EQ(out.du_dp, ref.du_dP);
      EXPECT_DOUBLE_EQ(out.du_dt, ref.du_dT);
    } else {  // heat capacity, viscosity, conductivity, tension
      EXPECT_DOUBLE_EQ(out.heat_capacity, ref.cp);
      EXPECT_DOUBLE_EQ(out.viscosity, ref.mu);
      EXPECT_DOUBLE_EQ(out.thermal_conductivity, ref.k);
      EXPECT_GT(out.surface_tension, 0);
    }
    // memcmp compares every byte, including any padding.
    EXPECT_EQ(std::memcmp(&out, own, sizeof out), 0) << "the stream's own record is updated too";
  }
  // Passing the stream's own record, as the engine does with the looked-up address.
  const double T2 = 320;
  const int32_t set = 6;
  int32_t status = -1;
  // The output argument aliases the stream's own record; the call must still leave it evaluated at
  // the new temperature.
  GATRIX_mp_GXR_GETPHASEPROPERTIES(&T2, &P, y.data(), &s, &GAS, &set, &status, own);
  EXPECT_EQ(status, 0);
  EXPECT_DOUBLE_EQ(own->density, hydrocarbon_phase(*model, T2, P, y, GAS).rho);
}

// The address returned by the lookup stays valid, and the check call refreshes its contents in
// place.
TEST_F(HandlerLibrary, CheckCallRefreshesTheRecordTheEngineHolds) {
  const int64_t s = new_stream(300, 5e6, comp.z);
  GxrPhaseRecord* oil = nullptr;
  ASSERT_NE(GATRIX_mp_GXR_GETSPECIFIEDPHASE(&OIL, &oil, &s), nullptr);
  const double before = oil->density;
  const Equilibrium e = equilibrate(*model, 300, 5e6, comp.z, false, false);
  const double T = 280, P = 5e6;
  const int32_t n = 8;
  int32_t status = -1;
  // The oil composition from the 300 K reference is evaluated at 280 K; the density must then
  // differ from the value before the call.
  GATRIX_mp_GXR_CHECKQMXVARIABLES(&T, &P, &n, e.oil->x.data(), &s, &OIL, &status);
  ASSERT_EQ(status, 0) << handler_error();
  EXPECT_DOUBLE_EQ(oil->density, hydrocarbon_phase(*model, T, P, e.oil->x, OIL).rho);
  EXPECT_NE(oil->density, before);
}

// K-factors from gas to oil, checked against the reference y/x ratios and the Rachford-Rice vapour
// fraction.
TEST_F(HandlerLibrary, KFactorsAndPhaseMoleFractions) {
  const double T = 300, P = 5e6;
  const int64_t s = new_stream(T, P, comp.z);
  const std::size_t n = comp.z.size();
  // Sentinels of -1 show any slot left unwritten. K holds 2n values: the first n equal kout and
  // the last n are their reciprocals.
  std::vector<double> kout(n, -1), K(2 * n, -1);
  int32_t flag = -1, status = -1;
  const int32_t a = GAS, b = OIL, option = 1;
  // The order is temperature, pressure, stream, the two phase types, option, an output flag, the
  // K-factors, status, then the 2n-value array.
  GATRIX_mp_GXR_GETKFACTORS(&T, &P, &s, &a, &b, &option, &flag, kout.data(), &status, K.data());
  ASSERT_EQ(status, 0) << handler_error();
  EXPECT_EQ(flag, 1);
  const flash::Split ref = flash::two_phase(*model, T, P, comp.z);
  for (std::size_t i = 0; i < n; ++i) {
    // Compared as a ratio to 1 so the tolerance is relative, as K-factors span orders of
    // magnitude.
    EXPECT_NEAR(kout[i] / (ref.y[i] / ref.x[i]), 1.0, 1e-6) << "component " << i;
    EXPECT_EQ(K[i], kout[i]);
    EXPECT_NEAR(K[n + i] * K[i], 1.0, 1e-12);
  }
  // The phase mole fractions, and the K-factors reproduce them through Rachford-Rice.
  double frac[3] = {-1, -1, -1};
  const int32_t nc = static_cast<int32_t>(n);
  GATRIX_mp_GXR_ESTIMATEPHASEMOLEFRACTIONS(&T, &P, &nc, comp.z.data(), &s, &status, frac);
  ASSERT_EQ(status, 0) << handler_error();
  EXPECT_NEAR(frac[0], ref.beta_v, 1e-12);
  EXPECT_NEAR(frac[1], ref.beta_l, 1e-12);
  // With no water in the feed, the third fraction, water, is exactly zero.
  EXPECT_EQ(frac[2], 0.0);
  EXPECT_NEAR(flash::rachford_rice(comp.z, kout), frac[0], 1e-6);
  // Only option 1 exists.
  const int32_t bad_option = 2;
  GATRIX_mp_GXR_GETKFACTORS(&T, &P, &s, &a, &b, &bad_option, &flag, kout.data(), &status, K.data());
  // Only bit 0 of the status word is tested as the failure flag.
  EXPECT_EQ(status & 1, 1);
  EXPECT_EQ(trimmed(handler_error()), "K-factor option 2 is not available");
}

// Reference counts start at one per new stream. Increase and decrease return 1 on success. A
// stream is gone once its count reaches zero.
TEST_F(HandlerLibrary, ReferenceCounts) {
  const int64_t s = new_stream(300, 5e6, comp.z);
  const int64_t t = new_stream(300, 5e6, comp.z);
  EXPECT_NE(s, t);
  EXPECT_EQ(GATRIX_mp_GXR_GETLISTLENGTH(), 2);
  EXPECT_EQ(GATRIX_mp_GXR_INCREASEREFCOUNT(&s), 1);
  EXPECT_EQ(GATRIX_mp_GXR_DECREASEREFCOUNT(&s), 1);  // 2 -> 1: still there
  EXPECT_EQ(GATRIX_mp_GXR_GETNUMBEROFPHASES(&s), 2);
  EXPECT_EQ(GATRIX_mp_GXR_DECREASEREFCOUNT(&s), 1);  // 1 -> 0: released
  EXPECT_EQ(GATRIX_mp_GXR_GETLISTLENGTH(), 1);
  // An unknown id reports zero phases rather than failing.
  EXPECT_EQ(GATRIX_mp_GXR_GETNUMBEROFPHASES(&s), 0);
  // The failed decrease also leaves the error text naming the id.
  EXPECT_EQ(GATRIX_mp_GXR_DECREASEREFCOUNT(&s), 0);  // nothing left to release
  EXPECT_EQ(trimmed(handler_error()), "unknown stream " + std::to_string(s));
  GxrPhaseRecord* rec = nullptr;
  EXPECT_EQ(GATRIX_mp_GXR_GETSPECIFIEDPHASE(&GAS, &rec, &s), nullptr);
  // Removal ignores the count; the destructor releases every stream.
  int32_t status = -1;
  // The count of t is raised to 2, yet removal by id still drops it at once.
  EXPECT_EQ(GATRIX_mp_GXR_INCREASEREFCOUNT(&t), 1);
  GATRIX_mp_GXR_REMOVESTREAMQMXBYID(&t, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(GATRIX_mp_GXR_GETLISTLENGTH(), 0);
  new_stream(300, 5e6, comp.z);
  new_stream(350, 1e6, comp.z);
  GATRIX_mp_GXR_DESTRUCTOR();
  EXPECT_EQ(GATRIX_mp_GXR_GETLISTLENGTH(), 0);
}

TEST_F(HandlerLibrary, EachStreamIsFoundByItsIdWhileOthersComeAndGo) {
  // Streams made at different pressures, some released from the middle of the list (one of
  // them right after it was asked for, one not); the others, found by id, are still their
  // own, the released ones are unknown, and so are all after the destructor, while new
  // streams are found again.
  const double pressures[] = {2e6, 3e6, 4e6, 5e6, 6e6, 7e6};
  std::vector<int64_t> ids;
  std::vector<double> density;  // of each stream's first phase
  // Looks up the first phase, by the type GETPHASETYPE reports, and returns its density, or -1
  // when the stream is not found.
  auto first_density = [](int64_t id) {
    const int32_t type = GATRIX_mp_GXR_GETPHASETYPE(&id);
    GxrPhaseRecord* rec = nullptr;
    GxrPhaseRecord* r = GATRIX_mp_GXR_GETSPECIFIEDPHASE(&type, &rec, &id);
    return r == nullptr ? -1.0 : r->density;
  };
  // Higher pressures give distinct densities, so each stream's density identifies it.
  for (const double P : pressures) {
    ids.push_back(new_stream(300, P, comp.z));
    density.push_back(first_density(ids.back()));
    ASSERT_GT(density.back(), 0);
  }
  (void)first_density(ids[1]);
  EXPECT_EQ(GATRIX_mp_GXR_DECREASEREFCOUNT(&ids[1]), 1);  // the stream asked for last
  EXPECT_EQ(GATRIX_mp_GXR_DECREASEREFCOUNT(&ids[4]), 1);
  const std::size_t order[] = {1, 5, 0, 3, 2, 4};  // ids out of order, the released ones among them
  for (const std::size_t k : order) {
    if (k == 1 || k == 4) {
      EXPECT_EQ(GATRIX_mp_GXR_GETNUMBEROFPHASES(&ids[k]), 0) << "released stream " << k;
    } else {
      EXPECT_EQ(first_density(ids[k]), density[k]) << "stream " << k;
    }
  }
  // Six streams less the two released leaves four.
  EXPECT_EQ(GATRIX_mp_GXR_GETLISTLENGTH(), 4);
  // A new stream at stream 1's state gives the same density, and stream 2 is still found after the
  // insertion.
  const int64_t later = new_stream(300, pressures[1], comp.z);
  EXPECT_EQ(first_density(later), density[1]);
  EXPECT_EQ(first_density(ids[2]), density[2]);
  GATRIX_mp_GXR_DESTRUCTOR();
  // After the destructor, ids from before and after the releases are all unknown.
  for (const int64_t id : {ids[0], ids[5], later}) EXPECT_EQ(GATRIX_mp_GXR_GETNUMBEROFPHASES(&id), 0);
  const int64_t after = new_stream(300, pressures[3], comp.z);
  EXPECT_EQ(first_density(after), density[3]);
}

// Each case must set bit 0 of a status that starts at 0 and leave an exact error text. The text
// fills the 255-character buffer and is cleared to blanks by a reset.
TEST_F(HandlerLibrary, FailuresSetStatusBitZeroAndTheErrorText) {
  const int64_t good = new_stream(300, 5e6, comp.z);
  const int64_t unknown = 12345;
  const std::vector<double> negative = {0.5, 0.5, -0.1, 0.1, 0, 0, 0, 0};
  const double nan = std::nan(""), T = 300, P = 5e6;
  const double tiny = 1e-200, below = 1e-152;  // Pa; the squared molar volume overflows below about 1.9e-151 Pa
  // Two entries of 1e308 sum to infinity although each is finite.
  const std::vector<double> huge = {1e308, 1e308, 0, 0, 0, 0, 0, 0};
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<double> not_a_number = {0.5, 0.5, 0, 0, 0, 0, 0, nan};
  const std::vector<double> infinite = {0.5, 0.5, 0, 0, 0, inf, 0, 0};
  // Opposite infinities would sum to NaN, yet the expected text is the per-entry one, not the sum
  // one.
  const std::vector<double> infinities = {0.5, 0.5, 0, 0, 0, inf, 0, -inf};
  const int32_t n8 = 8;
  struct Case {
    const char* name;
    std::function<void(int32_t*)> call;
    std::string text;
  };
  const std::vector<Case> kCases = {
      {"negative mole fraction",
       [&](int32_t* st) {
         int64_t s;
         int32_t net = NET;
         GATRIX_mp_GXR_SETSTREAMQMXBYOVERALLPHASESPECIFICATION(&T, &P, negative.data(), &s, &net, st);
       },
       "overall mole fractions must be finite and not negative"},
      {"phase mole fraction not a number",
       [&](int32_t* st) {
         const int32_t set = 6;
         GxrPhaseRecord r;
         GATRIX_mp_GXR_GETPHASEPROPERTIES(&T, &P, not_a_number.data(), &good, &OIL, &set, st, &r);
       },
       "phase mole fractions must be finite and not negative"},
      {"infinite overall mole fraction",
       [&](int32_t* st) {
         double b[3];
         GATRIX_mp_GXR_ESTIMATEPHASEMOLEFRACTIONS(&T, &P, &n8, infinite.data(), &good, st, b);
       },
       "overall mole fractions must be finite and not negative"},
      {"infinite mole fractions of both signs",
       [&](int32_t* st) { GATRIX_mp_GXR_CHECKQMXVARIABLES(&T, &P, &n8, infinities.data(), &good, &GAS, st); },
       "phase mole fractions must be finite and not negative"},
      {"temperature not a number",
       [&](int32_t* st) {
         int64_t s;
         int32_t net = NET;
         GATRIX_mp_GXR_SETSTREAMQMXBYOVERALLPHASESPECIFICATION(&nan, &P, comp.z.data(), &s, &net, st);
       },
       "temperature is not a positive finite number"},
      {"network without a fluid",
       [&](int32_t* st) {
         int64_t s;
         // Network 99 is never defined in these tests.
         int32_t net = 99;
         GATRIX_mp_GXR_SETSTREAMQMXBYOVERALLPHASESPECIFICATION(&T, &P, comp.z.data(), &s, &net, st);
       },
       "no fluid defined for network 99"},
      {"component count unlike the fluid's",
       [&](int32_t* st) {
         // Three components against the eight in network 7's fluid.
         const int32_t three = 3;
         GATRIX_mp_GXR_SETNUMBEROFCOMPONENTS(&three, st);
       },
       "3 components set, the fluid of network 7 has 8"},
      {"calculated phases", [&](int32_t* st) { const int32_t five = 5; GATRIX_mp_GXR_SETCALCULATEDPHASES(&five, st); },
       "calculated phases must be 2, 3 or 4, not 5"},
      {"unknown stream",
       [&](int32_t* st) {
         const int32_t set = 6;
         GxrPhaseRecord r;
         GATRIX_mp_GXR_GETPHASEPROPERTIES(&T, &P, comp.z.data(), &unknown, &GAS, &set, st, &r);
       },
       "unknown stream 12345"},
      {"unknown property set",
       [&](int32_t* st) {
         // Only sets 1 and 6 are accepted, as PropertySetsOneAndSix uses.
         const int32_t set = 7;
         GxrPhaseRecord r;
         GATRIX_mp_GXR_GETPHASEPROPERTIES(&T, &P, comp.z.data(), &good, &GAS, &set, st, &r);
       },
       "unknown property set 7"},
      {"unknown phase type",
       [&](int32_t* st) {
         const int32_t type = 9;
         const double amount = 0;
         GATRIX_mp_GXR_SETNEWPHASETYPE(&type, &n8, &T, &P, comp.z.data(), &amount, &good, st);
       },
       "unknown phase type 9"},
      {"check call on a missing phase",
       [&](int32_t* st) { GATRIX_mp_GXR_CHECKQMXVARIABLES(&T, &P, &n8, comp.z.data(), &good, &WATER, st); },
       "stream " + std::to_string(good) + " has no phase of type 4"},
      {"wrong component count in a call",
       [&](int32_t* st) {
         const int32_t two = 2;
         GATRIX_mp_GXR_CHECKQMXVARIABLES(&T, &P, &two, comp.z.data(), &good, &GAS, st);
       },
       "2 components given, the fluid has 8"},
      {"missing argument",
       [&](int32_t* st) { GATRIX_mp_GXR_SETCALCULATIONTOLERANCE(nullptr, st); }, "tolerance argument missing"},
      // Inputs whose properties would not be finite numbers: refused, never status 0 with NaN.
      {"stream at a pressure where the squared molar volume overflows",
       [&](int32_t* st) {
         int64_t s;
         int32_t net = NET;
         GATRIX_mp_GXR_SETSTREAMQMXBYOVERALLPHASESPECIFICATION(&T, &tiny, comp.z.data(), &s, &net, st);
       },
       // One phase: below its pseudo-critical temperature, but with a molar volume far above
       // the equation's critical volume: a vapour.
       "gas phase at 300 K, 1e-200 Pa: heat capacity cp is not a finite number"},
      {"phase properties at that pressure",
       [&](int32_t* st) {
         const int32_t set = 6;
         GxrPhaseRecord r;
         GATRIX_mp_GXR_GETPHASEPROPERTIES(&T, &tiny, comp.z.data(), &good, &GAS, &set, st, &r);
       },
       "gas phase at 300 K, 1e-200 Pa: heat capacity cp is not a finite number"},
      {"check call just below the lowest pressure the model evaluates",
       [&](int32_t* st) { GATRIX_mp_GXR_CHECKQMXVARIABLES(&T, &below, &n8, comp.z.data(), &good, &GAS, st); },
       "gas phase at 300 K, 1e-152 Pa: heat capacity cp is not a finite number"},
      {"overall mole fractions whose sum overflows",
       [&](int32_t* st) {
         int64_t s;
         int32_t net = NET;
         GATRIX_mp_GXR_SETSTREAMQMXBYOVERALLPHASESPECIFICATION(&T, &P, huge.data(), &s, &net, st);
       },
       "overall mole fractions do not sum to a finite number"},
      {"phase mole fractions of such a feed",
       [&](int32_t* st) {
         double b[3];
         GATRIX_mp_GXR_ESTIMATEPHASEMOLEFRACTIONS(&T, &P, &n8, huge.data(), &good, st, b);
       },
       "overall mole fractions do not sum to a finite number"},
      {"phase composition whose sum overflows",
       [&](int32_t* st) {
         const int32_t set = 1;
         GxrPhaseRecord r;
         GATRIX_mp_GXR_GETPHASEPROPERTIES(&T, &P, huge.data(), &good, &GAS, &set, st, &r);
       },
       "phase mole fractions do not sum to a finite number"},
      {"phase amounts whose sum overflows",
       [&](int32_t* st) {
         int64_t s;
         int32_t net = NET;
         // The two amounts, 1e308 each, sum to infinity. The water composition is passed as null,
         // as in StreamFromIndividualPhases.
         const double amounts[3] = {1e308, 1e308, 0};
         GATRIX_mp_GXR_SETSTREAMQMXBYINDIVIDUALPHASESPECIFICATION(&T, &P, comp.z.data(), comp.z.data(), nullptr,
                                                                  amounts, &s, &net, st);
       },
       "phase amounts do not sum to a finite number"},
  };
  for (const Case& c : kCases) {
    GATRIX_mp_GXR_RESETERRORMESSAGE();
    // Starting from 0 means a call that never touches status leaves bit 0 clear and fails the
    // case.
    int32_t status = 0;
    c.call(&status);
    EXPECT_EQ(status & 1, 1) << c.name;
    const std::string text = handler_error();
    // The handler writes all 255 positions: the text, then blanks.
    EXPECT_EQ(text.size(), 255u);
    EXPECT_EQ(trimmed(text), c.text) << c.name;
    GATRIX_mp_GXR_RESETERRORMESSAGE();
    EXPECT_EQ(handler_error(), std::string(255, ' ')) << c.name;
  }
  // A short buffer gets the start of the text.
  int32_t status = 0;
  // The removal fails with "unknown stream 12345". A 7-character buffer receives only its first 7
  // characters, "unknown".
  GATRIX_mp_GXR_REMOVESTREAMQMXBYID(&unknown, &status);
  EXPECT_EQ(handler_error(7), "unknown");
  // A success clears the status word.
  status = 1;
  const double tol = 1e-7;
  GATRIX_mp_GXR_SETCALCULATIONTOLERANCE(&tol, &status);
  EXPECT_EQ(status, 0);
  // A refused evaluation leaves the phase the engine holds as it was; at 1e-150 Pa, just
  // above the overflow, the gas is evaluated as the ideal gas it is.
  GxrPhaseRecord* gas = nullptr;
  ASSERT_NE(GATRIX_mp_GXR_GETSPECIFIEDPHASE(&GAS, &gas, &good), nullptr);
  // Copied before the refused call so any partial write to the record would show in the byte
  // comparison.
  const GxrPhaseRecord before = *gas;
  GATRIX_mp_GXR_CHECKQMXVARIABLES(&T, &tiny, &n8, comp.z.data(), &good, &GAS, &status);
  EXPECT_EQ(status & 1, 1);
  EXPECT_EQ(std::memcmp(gas, &before, sizeof before), 0);
  const double lowest = 1e-150;
  // 1e-150 Pa lies just above the overflow bound, so the evaluation succeeds.
  GATRIX_mp_GXR_CHECKQMXVARIABLES(&T, &lowest, &n8, comp.z.data(), &good, &GAS, &status);
  ASSERT_EQ(status, 0) << handler_error();
  // Treats each 8-byte slot before phase_type as a double and requires all of them to be finite.
  for (std::size_t offset = 0; offset < offsetof(GxrPhaseRecord, phase_type); offset += sizeof(double)) {
    EXPECT_TRUE(std::isfinite(at_offset(gas, offset))) << offset;
  }
  // At that pressure the gas is ideal, so its compressibility factor is 1.
  EXPECT_NEAR(gas->z_factor, 1.0, 1e-12);
}

TEST_F(HandlerLibrary, CompositionFileErrorsAreReported) {
  const std::string path = temp_file("handler_bad_composition");
  std::ofstream(path) << "C1 0.5\nUNOBTAINIUM 0.5\n";
  // Network 40 is used only here; the fixture's network 7 stays defined.
  int32_t net = 40, status = 0;
  GATRIX_mp_GXR_INITFROMPDFFILE(&net, path.c_str(), &status, path.size());
  EXPECT_EQ(status & 1, 1);
  EXPECT_EQ(trimmed(handler_error()), path + ": line 2: unknown component \"UNOBTAINIUM\"");
}

TEST_F(HandlerLibrary, ThreePhaseStreamsCarryFreeWater) {
  // A second network, 8, with the nine-component wet feed and all four calculated phases.
  define(8, kWet);
  setup(8, 9, 4);
  const Composition wet = parse_composition(kWet);
  const double T = 323.15, P = 5e6;
  const int64_t s = new_stream(T, P, wet.z, 8);
  // Gas, oil and free water.
  EXPECT_EQ(GATRIX_mp_GXR_GETNUMBEROFPHASES(&s), 3);
  GxrPhaseRecord* w = nullptr;
  ASSERT_NE(GATRIX_mp_GXR_GETSPECIFIEDPHASE(&WATER, &w, &s), nullptr);
  // The free water phase is evaluated as pure water at the stream's state.
  EXPECT_DOUBLE_EQ(w->density, water::liquid(T, P).rho);
  // The free water's tension is water's own: IAPWS R1-76(2014), Table 1, 67.94 mN/m at
  // 50 degC, in the record the engine holds and after a fresh evaluation at 100 degC
  // (58.91 mN/m).
  EXPECT_NEAR(w->surface_tension * 1e3, 67.94, 0.01);
  const int32_t set = 1;
  const double T100 = 373.15;
  GxrPhaseRecord r{};
  int32_t st = -1;
  // Set 1 at 373.15 K writes the output record and also refreshes the record the engine holds, w.
  GATRIX_mp_GXR_GETPHASEPROPERTIES(&T100, &P, wet.z.data(), &s, &WATER, &set, &st, &r);
  ASSERT_EQ(st, 0) << handler_error();
  EXPECT_NEAR(r.surface_tension * 1e3, 58.91, 0.01);
  EXPECT_NEAR(w->surface_tension * 1e3, 58.91, 0.01);
  double frac[3];
  int32_t status = -1;
  const int32_t n = 9;
  GATRIX_mp_GXR_ESTIMATEPHASEMOLEFRACTIONS(&T, &P, &n, wet.z.data(), &s, &status, frac);
  ASSERT_EQ(status, 0) << handler_error();
  // Water is 0.1 of the feed, and most of it ends up in the free water phase.
  EXPECT_GT(frac[2], 0.09);
  EXPECT_NEAR(frac[0] + frac[1] + frac[2], 1.0, 1e-12);
  std::vector<double> kw(9, -1);
  // One K-factor per component, with the water component last at index 8.
  GATRIX_mp_GXR_GETKFACTORWITHWATER(&T, &P, &s, &status, kw.data());
  ASSERT_EQ(status, 0) << handler_error();
  EXPECT_NEAR(kw[8], water::saturation_pressure(T) / P, 0.2 * kw[8]);  // y_w with a fugacity correction
  // The K-factor returned for N2 is exactly 0.
  EXPECT_EQ(kw[0], 0.0);
}

// The getters return the values the fixture's set-up stored.
TEST_F(HandlerLibrary, SettersAndGettersRoundTrip) {
  int32_t status = -1, i = -1, mode = -1;
  double c = -1, tol = -1;
  GATRIX_mp_GXR_GETTEMPERATURECONTROLCRITERIA(&c, &tol, &mode, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(c, 1.0);
  EXPECT_EQ(tol, 0.001);
  EXPECT_EQ(mode, 2);
  GATRIX_mp_GXR_GETCOMPOSITIONCONTROLCRITERIA(&c, &tol, &mode, &status);
  EXPECT_EQ(tol, 0.0001);
  GATRIX_mp_GXR_GETNUMBEROFCOMPONENTS(&i, &status);
  EXPECT_EQ(i, 8);
  GATRIX_mp_GXR_GETCALCULATEDPHASES(&i, &status);
  EXPECT_EQ(i, 3);
  const int32_t on = 1;
  GATRIX_mp_GXR_SETENTROPYCALCULATION(&on, &status);
  GATRIX_mp_GXR_GETENTROPYCALCULATION(&i, &status);
  EXPECT_EQ(i, 1);
  const int64_t s = new_stream(300, 5e6, comp.z);
  GxrPhaseRecord* rec = nullptr;
  GATRIX_mp_GXR_GETSPECIFIEDPHASE(&GAS, &rec, &s);
  // With entropy calculation on, a new stream's gas record carries a non-zero entropy.
  EXPECT_NE(rec->entropy, 0.0);
  const int32_t off = 0;
  GATRIX_mp_GXR_SETENTROPYCALCULATION(&off, &status);
  // Never set in these tests, so 1 is the value the handler holds after set-up.
  GATRIX_mp_GXR_GETISLIQUID2WATER(&i, &status);
  EXPECT_EQ(i, 1);
}

TEST_F(HandlerLibrary, StreamFromIndividualPhases) {
  const Equilibrium e = equilibrate(*model, 300, 5e6, comp.z, false, false);
  // Phase amounts are the reference split's vapour and liquid fractions, with no water.
  const double T = 300, P = 5e6, amounts[3] = {e.split.beta_v, e.split.beta_l, 0};
  int64_t s = 0;
  int32_t net = NET, status = -1;
  // Gas and oil compositions come from the reference equilibrium. A null water composition goes
  // with the zero water amount.
  GATRIX_mp_GXR_SETSTREAMQMXBYINDIVIDUALPHASESPECIFICATION(&T, &P, e.gas->x.data(), e.oil->x.data(), nullptr,
                                                           amounts, &s, &net, &status);
  ASSERT_EQ(status, 0) << handler_error();
  EXPECT_EQ(GATRIX_mp_GXR_GETNUMBEROFPHASES(&s), 2);
  GxrPhaseRecord* oil = nullptr;
  GATRIX_mp_GXR_GETSPECIFIEDPHASE(&OIL, &oil, &s);
  // Exact density equality: the handler evaluates each given phase at the given state and
  // composition.
  EXPECT_DOUBLE_EQ(oil->density, e.oil->rho);
  EXPECT_NEAR(oil->amount, e.split.beta_l, 1e-12);
}

TEST_F(HandlerLibrary, UsableFromC) {
  const std::string path = temp_file("handler_fluid_c");
  // A two-component fluid whose fractions match the z array passed below.
  std::ofstream(path) << "C1 0.9\nC2 0.1\n";
  const double z[2] = {0.9, 0.1};
  EXPECT_EQ(gxr_c_stream_roundtrip(path.c_str(), 2, 300, 5e6, z), 0);
}

// The procedure names the engine resolves, in its slot order.
constexpr const char* kProcedures[39] = {
    "GATRIX_mp_GXR_CONSTRUCTOR",
    "GATRIX_mp_GXR_DESTRUCTOR",
    "GATRIX_mp_GXR_GETTEMPERATURECONTROLCRITERIA",
    "GATRIX_mp_GXR_SETTEMPERATURECONTROLCRITERIA",
    "GATRIX_mp_GXR_GETPRESSURECONTROLCRITERIA",
    "GATRIX_mp_GXR_SETPRESSURECONTROLCRITERIA",
    "GATRIX_mp_GXR_GETCOMPOSITIONCONTROLCRITERIA",
    "GATRIX_mp_GXR_SETCOMPOSITIONCONTROLCRITERIA",
    "GATRIX_mp_GXR_GETNUMBEROFCOMPONENTS",
    "GATRIX_mp_GXR_SETNUMBEROFCOMPONENTS",
    "GATRIX_mp_GXR_GETENTROPYCALCULATION",
    "GATRIX_mp_GXR_SETENTROPYCALCULATION",
    "GATRIX_mp_GXR_GETCALCULATEDPHASES",
    "GATRIX_mp_GXR_SETCALCULATEDPHASES",
    "GATRIX_mp_GXR_GETCALCULATIONTOLERANCE",
    "GATRIX_mp_GXR_SETCALCULATIONTOLERANCE",
    "GATRIX_mp_GXR_GETISLIQUID2WATER",
    "GATRIX_mp_GXR_SETISLIQUID2WATER",
    "GATRIX_mp_GXR_GETERRORMESSAGE",
    "GATRIX_mp_GXR_SETSTREAMQMXBYOVERALLPHASESPECIFICATION",
    "GATRIX_mp_GXR_SETSTREAMQMXBYINDIVIDUALPHASESPECIFICATION",
    "GATRIX_mp_GXR_GETPHASEPROPERTIES",
    "GATRIX_mp_GXR_GETPHASETHERMALPROPERTIES",
    "GATRIX_mp_GXR_GETPHASEDERIVATIVEPROPERTIES",
    "GATRIX_mp_GXR_GETPHASETRANSPORTPROPERTIES",
    "GATRIX_mp_GXR_REMOVESTREAMQMXBYID",
    "GATRIX_mp_GXR_INCREASEREFCOUNT",
    "GATRIX_mp_GXR_DECREASEREFCOUNT",
    "GATRIX_mp_GXR_GETKFACTORS",
    "GATRIX_mp_GXR_GETKFACTORWITHWATER",
    "GATRIX_mp_GXR_ESTIMATEPHASEMOLEFRACTIONS",
    "GATRIX_mp_GXR_INITFROMPDFFILE",
    "GATRIX_mp_GXR_GETNUMBEROFPHASES",
    "GATRIX_mp_GXR_SETNEWPHASETYPE",
    "GATRIX_mp_GXR_GETPHASETYPE",
    "GATRIX_mp_GXR_GETSPECIFIEDPHASE",
    "GATRIX_mp_GXR_CHECKQMXVARIABLES",
    "GATRIX_mp_GXR_GETLISTLENGTH",
    "GATRIX_mp_GXR_RESETERRORMESSAGE",
};

// The variant library must export every procedure except slot 37, the check call
// CHECKQMXVARIABLES. The full library must export all 39 procedures.
TEST(HandlerLibraries, ExportsOfTheLibraryAndOfTheVariantWithoutTheCheckCall) {
  struct Case {
    std::string path;
    // Slots are 1-based, which is why kProcedures is indexed with slot - 1.
    int missing_slot;  // 0: none
  };
  const Case kCases[] = {{std::string(VTD_HANDLER_DIR) + "/libGatrix.so", 0},
                         {std::string(VTD_HANDLER_VARIANT_DIR) + "/libGatrix.so", 37}};
  for (const Case& c : kCases) {
    // RTLD_NOW resolves all symbols at load, so unresolved dependencies fail here. RTLD_LOCAL
    // keeps the two same-named libraries' symbols from mixing.
    void* h = dlopen(c.path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr) << dlerror();
    for (int slot = 1; slot <= 39; ++slot) {
      const bool found = dlsym(h, kProcedures[slot - 1]) != nullptr;
      EXPECT_EQ(found, slot != c.missing_slot) << c.path << " slot " << slot << " " << kProcedures[slot - 1];
    }
    dlclose(h);
  }
}

// Each companion library loads from both folders. Each exports NAME_LIBRARY_NAME returning its
// upper-case name; for example, Brantel exports BRANTEL_LIBRARY_NAME, which returns "BRANTEL".
TEST(HandlerLibraries, CompanionsLoadFromBothFolders) {
  for (const char* dir : {VTD_HANDLER_DIR, VTD_HANDLER_VARIANT_DIR}) {
    for (const char* name : {"Brantel", "Quiltra", "Thermix", "Orvane"}) {
      const std::string path = std::string(dir) + "/lib" + name + ".so";
      void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
      ASSERT_NE(h, nullptr) << dlerror();
      std::string symbol = name;
      // The cast to unsigned char keeps toupper defined for characters with the high bit set.
      for (char& ch : symbol) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      auto fn = reinterpret_cast<const char* (*)()>(dlsym(h, (symbol + "_LIBRARY_NAME").c_str()));
      ASSERT_NE(fn, nullptr) << path;
      EXPECT_EQ(std::string(fn()), symbol);
      dlclose(h);
    }
  }
}

}  // namespace
}  // namespace vtd::properties::handler
