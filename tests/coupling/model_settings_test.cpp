// The settings object's accessors: range checks of every setter, the component
// association, the views of the host's component arrays, and the texts.
#include "coupling/model_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

namespace vtd::coupling {
namespace {

/// A settings object as a host hands it over: plausible values, no component yet.
MODEL_SETTINGS host_object() {
  MODEL_SETTINGS s;
  // Zeroing the whole object first gives every field not set below a defined value, so the
  // "before" value that KEEP rows compare against is the same on every run.
  std::memset(&s, 0, sizeof s);
  s.NPHASE = 2;
  s.MIN_DT = 0.01;
  s.MAX_DT = 1.0;
  s.END_TIME = 60.0;
  s.OUTPUT_INTERVAL = 10.0;
  // Not associated yet: the association test relies on MODEL_GET_COMPONENT reading NOT_SET back
  // and on the first MODEL_ASSOCIATE_COMPONENT being accepted.
  s.COMPONENT_NUMBER = NOT_SET;
  // Status 1 is the entry the association test expects to read as ALL OK before and after a
  // successful association.
  s.ASSOCIATION_STATUS = 1;
  s.CURRENT_DT = NOT_SET;
  return s;
}

// One row per setter call: the value (as double; integer setters truncate), the result,
// and the field read back as double afterwards. Bounds are hit exactly (accepted), one
// step beyond each bound (refused, field unchanged or default).
struct SetCase {
  const char* name;
  // Each setter is wrapped to take a double, so integer and real setters share one table; iset
  // truncates the value toward zero before the call.
  std::function<int32_t(MODEL_SETTINGS&, double)> set;
  // Every field is read as a double, so integer and real fields are compared by one EXPECT_EQ in
  // the loop.
  std::function<double(const MODEL_SETTINGS&)> field;
  double value;
  // 0 means accepted; most refusals give -10 above the range and -20 below it, and the defaulted
  // options give -1 at or below and -2 above.
  int32_t result;
  double stored;  ///< field afterwards; NAN: unchanged from the host object
};

// Wraps an integer setter: static_cast<int32_t> truncates toward zero, so the table writes integer
// rows as whole numbers and no rounding enters.
template <class F>
auto iset(F f) {
  return [f](MODEL_SETTINGS& s, double v) { return f(s, static_cast<int32_t>(v)); };
}
// Wraps a real setter unchanged, only to give it the same callable type as the integer wrappers.
template <class F>
auto dset(F f) {
  return [f](MODEL_SETTINGS& s, double v) { return f(s, v); };
}
// Pastes the member name into a capture-free lambda, so a row can read a field whose name differs
// from its setter's, e.g. FIELD(OPTION_96) for MODEL_SET_OPT96.
#define FIELD(name) [](const MODEL_SETTINGS& s) { return static_cast<double>(s.name); }

// NaN marks rows whose field must keep the host object's value; the loop tests it with std::isnan
// because NaN never compares equal, not even to itself.
const double KEEP = std::numeric_limits<double>::quiet_NaN();

TEST(ModelSettingsSetters, RangeChecksOfTheDataModelTable) {
  // Each bound is hit exactly and one step beyond, e.g. NADINT accepts 100, refuses 101 with -10
  // and -1 with -20. The MAX_DT and CURRENT_DT rows with 250 expect result 0 with 100 stored, so
  // those setters clamp instead of refusing. MIN_DT 1.5 is refused with -10 because it is above
  // the host object's MAX_DT of 1.
  const SetCase cases[] = {
      {"NADINT", iset(MODEL_SET_NADINT), FIELD(NADINT), 100, 0, 100},
      {"NADINT", iset(MODEL_SET_NADINT), FIELD(NADINT), 101, -10, KEEP},
      {"NADINT", iset(MODEL_SET_NADINT), FIELD(NADINT), -1, -20, KEEP},
      {"MAXAUTO", iset(MODEL_SET_MAXAUTO), FIELD(MAXAUTO), 0, 0, 0},
      {"MAXAUTO", iset(MODEL_SET_MAXAUTO), FIELD(MAXAUTO), 101, -10, KEEP},
      {"ARFRCT", iset(MODEL_SET_ARFRCT), FIELD(ARFRCT), 1, 0, 1.0},
      {"ARFRCT", iset(MODEL_SET_ARFRCT), FIELD(ARFRCT), 2, -10, KEEP},
      {"ARFRCT", iset(MODEL_SET_ARFRCT), FIELD(ARFRCT), -1, -20, KEEP},
      {"RECOV_FACTOR", iset(MODEL_SET_RECOV_FACTOR), FIELD(RECOV_FACTOR), 10, 0, 10.0},
      {"RECOV_FACTOR", iset(MODEL_SET_RECOV_FACTOR), FIELD(RECOV_FACTOR), 11, -10, KEEP},
      {"RECOV_FACTOR", iset(MODEL_SET_RECOV_FACTOR), FIELD(RECOV_FACTOR), 0, -20, KEEP},
      {"CONV_CRIT", dset(MODEL_SET_CONV_CRIT), FIELD(CONV_CRIT), 1.0, 0, 1.0},
      {"CONV_CRIT", dset(MODEL_SET_CONV_CRIT), FIELD(CONV_CRIT), 1.5, -10, KEEP},
      {"CONV_CRIT", dset(MODEL_SET_CONV_CRIT), FIELD(CONV_CRIT), -1e-9, -20, KEEP},
      {"MAX_ITS", iset(MODEL_SET_MAX_ITS), FIELD(MAX_ITS), 10, 0, 10},
      {"MAX_ITS", iset(MODEL_SET_MAX_ITS), FIELD(MAX_ITS), 11, -10, KEEP},
      {"FIFG", dset(MODEL_SET_FIFG), FIELD(FIFG), 1e9, 0, 1e9},
      {"FIFG", dset(MODEL_SET_FIFG), FIELD(FIFG), -1.0, -20, KEEP},
      // The relaxation weight swaps the two codes.
      {"RXTRPH", iset(MODEL_SET_RXTRPH), FIELD(RXTRPH), 1, 0, 1.0},
      {"RXTRPH", iset(MODEL_SET_RXTRPH), FIELD(RXTRPH), 2, -20, KEEP},
      {"RXTRPH", iset(MODEL_SET_RXTRPH), FIELD(RXTRPH), -1, -10, KEEP},
      {"MAXVOL", dset(MODEL_SET_MAXVOL), FIELD(MAXVOL), 0.0, 0, 0.0},
      {"MAXVOL", dset(MODEL_SET_MAXVOL), FIELD(MAXVOL), 1.01, -10, KEEP},
      {"START_TIME", dset(MODEL_SET_START_TIME), FIELD(START_TIME), 0.0, 0, 0.0},
      {"START_TIME", dset(MODEL_SET_START_TIME), FIELD(START_TIME), -0.5, -20, KEEP},
      {"NPHASE", iset(MODEL_SET_NPHASE), FIELD(NPHASE), 3, 0, 3},
      {"NPHASE", iset(MODEL_SET_NPHASE), FIELD(NPHASE), 4, -10, KEEP},
      {"NPHASE", iset(MODEL_SET_NPHASE), FIELD(NPHASE), 1, -20, KEEP},
      {"IENERGY", iset(MODEL_SET_IENERGY), FIELD(IENERGY), 3, 0, 3},
      {"IENERGY", iset(MODEL_SET_IENERGY), FIELD(IENERGY), 4, -10, KEEP},
      {"DISSIPATION", iset(MODEL_SET_DISSIPATION), FIELD(DISSIPATION), 2, -10, KEEP},
      {"SIM_MODE", iset(MODEL_SET_SIM_MODE), FIELD(SIM_MODE), 4, 0, 4},
      {"SIM_MODE", iset(MODEL_SET_SIM_MODE), FIELD(SIM_MODE), -1, -20, KEEP},
      {"CHOKED_FLOW", iset(MODEL_SET_CHOKED_FLOW), FIELD(CHOKED_FLOW), 5, -10, KEEP},
      {"PHASE_CHANGE", iset(MODEL_SET_PHASE_CHANGE), FIELD(PHASE_CHANGE), 4, 0, 4},
      {"OPT96", iset(MODEL_SET_OPT96), FIELD(OPTION_96), -12345, 0, -12345},
      {"OPT100", iset(MODEL_SET_OPT100), FIELD(OPTION_100), 99999, 0, 99999},
      {"FRICTION", iset(MODEL_SET_FRICTION), FIELD(FRICTION_FLAG), -3, 0, -3},
      {"FRICTION", iset(MODEL_SET_FRICTION), FIELD(FRICTION_FLAG), 4, -10, KEEP},
      {"FRICTION", iset(MODEL_SET_FRICTION), FIELD(FRICTION_FLAG), -4, -20, KEEP},
      // Time control: MIN_DT 0.01, MAX_DT 1, END_TIME 60 in the host object.
      {"MIN_DT equal to MAX_DT", dset(MODEL_SET_MIN_DT), FIELD(MIN_DT), 1.0, 0, 1.0},
      {"MIN_DT", dset(MODEL_SET_MIN_DT), FIELD(MIN_DT), 1e-6, 0, 1e-6},
      {"MIN_DT", dset(MODEL_SET_MIN_DT), FIELD(MIN_DT), 1.5, -10, KEEP},
      {"MIN_DT", dset(MODEL_SET_MIN_DT), FIELD(MIN_DT), 1e-7, -20, KEEP},
      {"MAX_DT 250", dset(MODEL_SET_MAX_DT), FIELD(MAX_DT), 250.0, 0, 100.0},
      {"MAX_DT equal to MIN_DT", dset(MODEL_SET_MAX_DT), FIELD(MAX_DT), 0.01, 0, 0.01},
      {"MAX_DT", dset(MODEL_SET_MAX_DT), FIELD(MAX_DT), 0.001, -20, KEEP},
      {"CURRENT_DT 250", dset(MODEL_SET_CURRENT_DT), FIELD(CURRENT_DT), 250.0, 0, 100.0},
      {"CURRENT_DT", dset(MODEL_SET_CURRENT_DT), FIELD(CURRENT_DT), 0.0, 0, 0.0},
      {"CURRENT_DT", dset(MODEL_SET_CURRENT_DT), FIELD(CURRENT_DT), -1.0, -20, KEEP},
      {"END_TIME equal to MAX_DT", dset(MODEL_SET_END_TIME), FIELD(END_TIME), 1.0, 0, 1.0},
      {"END_TIME", dset(MODEL_SET_END_TIME), FIELD(END_TIME), 0.5, -20, KEEP},
      {"OUTPUT_INTERVAL at MAX_DT", dset(MODEL_SET_OUTPUT_INTERVAL), FIELD(OUTPUT_INTERVAL), 1.0, 0, 1.0},
      {"OUTPUT_INTERVAL at END_TIME", dset(MODEL_SET_OUTPUT_INTERVAL), FIELD(OUTPUT_INTERVAL), 60.0, 0, 60.0},
      {"OUTPUT_INTERVAL", dset(MODEL_SET_OUTPUT_INTERVAL), FIELD(OUTPUT_INTERVAL), 61.0, -10, KEEP},
      {"OUTPUT_INTERVAL", dset(MODEL_SET_OUTPUT_INTERVAL), FIELD(OUTPUT_INTERVAL), 0.5, -20, KEEP},
      {"RECOVERY_INTERVAL", dset(MODEL_SET_RECOVERY_INTERVAL), FIELD(RECOVERY_INTERVAL), 0.01, 0, 0.01},
      {"RECOVERY_INTERVAL", dset(MODEL_SET_RECOVERY_INTERVAL), FIELD(RECOVERY_INTERVAL), 100.5, -10, KEEP},
      {"RECOVERY_INTERVAL", dset(MODEL_SET_RECOVERY_INTERVAL), FIELD(RECOVERY_INTERVAL), 0.005, -20, KEEP},
      // Options with defaults: -1 at or below the range, -2 above, default stored.
      {"PROP_OPT1", iset(MODEL_SET_PROP_OPT1), FIELD(PROP_OPT1), 1, 0, 1},
      {"PROP_OPT1", iset(MODEL_SET_PROP_OPT1), FIELD(PROP_OPT1), 0, -1, 3},
      {"PROP_OPT1", iset(MODEL_SET_PROP_OPT1), FIELD(PROP_OPT1), 4, -2, 3},
      {"PROP_OPT2", dset(MODEL_SET_PROP_OPT2), FIELD(PROP_OPT2), 1.0, 0, 1.0},
      {"PROP_OPT2", dset(MODEL_SET_PROP_OPT2), FIELD(PROP_OPT2), -0.1, -1, 0.5},
      {"PROP_OPT2", dset(MODEL_SET_PROP_OPT2), FIELD(PROP_OPT2), 1.1, -2, 0.5},
      {"PROP_OPT3", iset(MODEL_SET_PROP_OPT3), FIELD(PROP_OPT3), 5, 0, 5},
      {"PROP_OPT3", iset(MODEL_SET_PROP_OPT3), FIELD(PROP_OPT3), 0, -1, 3},
      {"PROP_OPT3", iset(MODEL_SET_PROP_OPT3), FIELD(PROP_OPT3), 6, -2, 3},
      {"PROP_OPT4", iset(MODEL_SET_PROP_OPT4), FIELD(PROP_OPT4), -7, 0, -7},
      {"PROP_OPT5", dset(MODEL_SET_PROP_OPT5), FIELD(PROP_OPT5), 0.0, -1, 1.0},
      {"PROP_OPT5", dset(MODEL_SET_PROP_OPT5), FIELD(PROP_OPT5), 2.5, 0, 2.5},
      {"PROP_OPT6", iset(MODEL_SET_PROP_OPT6), FIELD(PROP_OPT6), 2, 0, 2},
      {"PROP_OPT6", iset(MODEL_SET_PROP_OPT6), FIELD(PROP_OPT6), 0, -1, 1},
      {"PROP_OPT6", iset(MODEL_SET_PROP_OPT6), FIELD(PROP_OPT6), 3, -2, 1},
      {"PROP_OPT7", iset(MODEL_SET_PROP_OPT7), FIELD(PROP_OPT7), 3, -2, 1},
      {"PROP_OPT8", dset(MODEL_SET_PROP_OPT8), FIELD(PROP_OPT8), -1.0, -1, 1.0},
      {"OPT216", iset(MODEL_SET_OPT216), FIELD(VEL_INLET_UOP), 2, 0, 2},
      {"OPT216", iset(MODEL_SET_OPT216), FIELD(VEL_INLET_UOP), 0, -1, 0},
      {"NSTREAM", iset(MODEL_SET_NSTREAM), FIELD(NSTREAM), 1, 0, 1},
      {"NSTREAM", iset(MODEL_SET_NSTREAM), FIELD(NSTREAM), -3, -1, 0},
  };
  // Every row starts from a fresh host object, so an accepted row never moves the bounds of a
  // later one; e.g. MIN_DT set to 1.0 would otherwise make the MAX_DT 0.01 row fall below MIN_DT.
  for (const SetCase& c : cases) {
    MODEL_SETTINGS s = host_object();
    // Read before the call, so a refused row can prove the setter left the field untouched.
    const double before = c.field(s);
    EXPECT_EQ(c.set(s, c.value), c.result) << c.name << " with " << c.value;
    // For the defaulted options stored holds the default (e.g. 3 for PROP_OPT1), not NaN, so those
    // rows check that the default replaced the host's value.
    const double expected = std::isnan(c.stored) ? before : c.stored;
    EXPECT_EQ(c.field(s), expected) << c.name << " with " << c.value;
  }
}

// Comparisons with NaN are always false, so a check that refuses only on a true comparison lets
// NaN through; this test expects each real setter to return 0 and store NaN.
TEST(ModelSettingsSetters, NanPassesEveryRealCheckAndIsStored) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  using Setter = int32_t (*)(MODEL_SETTINGS&, double) noexcept;
  // A noexcept function pointer plus a pointer to the double member lets one loop drive every real
  // setter and read back the field it writes through s.*c.field.
  const struct {
    const char* name;
    Setter set;
    double MODEL_SETTINGS::*field;
  } cases[] = {
      {"CONV_CRIT", MODEL_SET_CONV_CRIT, &MODEL_SETTINGS::CONV_CRIT},
      {"FIFG", MODEL_SET_FIFG, &MODEL_SETTINGS::FIFG},
      {"MAXVOL", MODEL_SET_MAXVOL, &MODEL_SETTINGS::MAXVOL},
      {"START_TIME", MODEL_SET_START_TIME, &MODEL_SETTINGS::START_TIME},
      {"MIN_DT", MODEL_SET_MIN_DT, &MODEL_SETTINGS::MIN_DT},
      {"MAX_DT", MODEL_SET_MAX_DT, &MODEL_SETTINGS::MAX_DT},
      {"CURRENT_DT", MODEL_SET_CURRENT_DT, &MODEL_SETTINGS::CURRENT_DT},
      {"END_TIME", MODEL_SET_END_TIME, &MODEL_SETTINGS::END_TIME},
      {"OUTPUT_INTERVAL", MODEL_SET_OUTPUT_INTERVAL, &MODEL_SETTINGS::OUTPUT_INTERVAL},
      {"RECOVERY_INTERVAL", MODEL_SET_RECOVERY_INTERVAL, &MODEL_SETTINGS::RECOVERY_INTERVAL},
      {"PROP_OPT2", MODEL_SET_PROP_OPT2, &MODEL_SETTINGS::PROP_OPT2},
      {"PROP_OPT5", MODEL_SET_PROP_OPT5, &MODEL_SETTINGS::PROP_OPT5},
      {"PROP_OPT8", MODEL_SET_PROP_OPT8, &MODEL_SETTINGS::PROP_OPT8},
  };
  for (const auto& c : cases) {
    MODEL_SETTINGS s = host_object();
    EXPECT_EQ(c.set(s, nan), 0) << c.name;
    EXPECT_TRUE(std::isnan(s.*c.field)) << c.name;
  }
}

TEST(ModelSettingsGetters, CopyTheFieldsAtTheirOffsets) {
  // Fill the object byte-wise through its offsets, as a host written in another
  // language would, and read it back through the getters.
  unsigned char raw[sizeof(MODEL_SETTINGS)] = {};
  // An int32 goes in as 4 bytes and a double as 8, at the offset where the getter below is
  // expected to find its field; a field at another offset would read back zero or the wrong bytes.
  auto put_i = [&raw](std::size_t off, int32_t v) { std::memcpy(raw + off, &v, 4); };
  auto put_d = [&raw](std::size_t off, double v) { std::memcpy(raw + off, &v, 8); };
  put_i(0, 7);
  put_d(24, 1e-4);
  put_i(72, 3);
  put_i(104, -2);
  put_d(128, 2.5);
  put_d(136, -32767.0);
  put_d(144, 600.0);
  put_i(216, 1);
  put_i(220, 4);
  put_i(256, 1);
  // MODEL_GET_PTR2 returns the field as a 64-bit word, so all 8 bytes must come back unchanged.
  const int64_t crit = 0x0102030405060708;
  std::memcpy(raw + 272, &crit, 8);
  MODEL_SETTINGS s;
  // Copying the bytes into a real object instead of casting raw avoids aliasing and alignment
  // problems.
  std::memcpy(&s, raw, sizeof s);

  int32_t i = 0;
  double d = 0;
  int64_t w = 0;
  // Only the NADINT and PTR2 getters have their return code checked; the others are checked only
  // through the value they write.
  EXPECT_EQ(MODEL_GET_NADINT(s, i), 0);
  EXPECT_EQ(i, 7);
  MODEL_GET_CONV_CRIT(s, d);
  EXPECT_EQ(d, 1e-4);
  MODEL_GET_NPHASE(s, i);
  EXPECT_EQ(i, 3);
  MODEL_GET_FRICTION(s, i);
  EXPECT_EQ(i, -2);
  MODEL_GET_MAX_DT(s, d);
  EXPECT_EQ(d, 2.5);
  MODEL_GET_CURRENT_DT(s, d);
  EXPECT_EQ(d, -32767.0);
  MODEL_GET_END_TIME(s, d);
  EXPECT_EQ(d, 600.0);
  MODEL_GET_OPT216(s, i);
  EXPECT_EQ(i, 1);
  MODEL_GET_NCOMP(s, i);
  EXPECT_EQ(i, 4);
  MODEL_GET_NSTREAM(s, i);
  EXPECT_EQ(i, 1);
  EXPECT_EQ(MODEL_GET_PTR2(s, w), 0);
  EXPECT_EQ(w, crit);
}

TEST(ModelSettingsAssociation, FirstAssociationStandsAndASecondIsRecorded) {
  MODEL_SETTINGS s = host_object();
  int32_t n = 0;
  EXPECT_EQ(MODEL_GET_COMPONENT(s, n), 0);
  // An object that has never been associated reads back NOT_SET with result 0, not an error.
  EXPECT_EQ(n, NOT_SET) << "an object never associated";
  EXPECT_EQ(MODEL_STATUS_TEXT(s).trimmed(), "ALL OK");

  // The first association is accepted and the status stays 1. A second one while it stands is
  // refused with -1, keeps component 4, sets status 2, and its text is compared untrimmed.
  EXPECT_EQ(MODEL_ASSOCIATE_COMPONENT(s, 4), 0);
  EXPECT_EQ(s.ASSOCIATION_STATUS, 1);
  EXPECT_EQ(MODEL_ASSOCIATE_COMPONENT(s, 9), -1);
  MODEL_GET_COMPONENT(s, n);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(s.ASSOCIATION_STATUS, 2);
  EXPECT_EQ(MODEL_STATUS_TEXT(s).str(), "Error: Component num");

  // Releasing clears the association, so a new component can be associated and is accepted with 0.
  EXPECT_EQ(MODEL_RELEASE_COMPONENT(s), 0);
  EXPECT_EQ(MODEL_ASSOCIATE_COMPONENT(s, 9), 0);
  MODEL_GET_COMPONENT(s, n);
  EXPECT_EQ(n, 9);

  s.ASSOCIATION_STATUS = 7;  // no such entry: blanks, not a read past the table
  EXPECT_EQ(MODEL_STATUS_TEXT(s).trimmed(), "");
}

TEST(ModelSettingsArrays, ViewsCopyTheHostArraysAndAreFreedAgain) {
  int32_t ids[3] = {101, 102, 103};
  double mw[3] = {16.04, 44.01, 18.02};
  MODEL_SETTINGS s = host_object();
  s.NC = 3;
  // The host arrays are given as integer addresses in the settings object; each getter binds a
  // view over its array and copies n elements out to the caller.
  s.ID_ARRAY_ADDRESS = reinterpret_cast<intptr_t>(ids);
  s.MW_ARRAY_ADDRESS = reinterpret_cast<intptr_t>(mw);

  int32_t got_ids[3] = {};
  double got_mw[3] = {};
  EXPECT_EQ(MODEL_GET_INT_ARRAY(s, 3, got_ids), 0);
  EXPECT_EQ(MODEL_GET_REAL_ARRAY(s, 3, got_mw), 0);
  // The module records the binder used last; the real-array getter was called second, so it must
  // have gone through REAL_DESCRIPTOR_CALLBACK.
  EXPECT_EQ(settings_module().LAST_BINDER, &REAL_DESCRIPTOR_CALLBACK);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(got_ids[k], ids[k]);
    EXPECT_EQ(got_mw[k], mw[k]);
  }
  ASSERT_NE(s.ID_ARRAY_VIEW, nullptr);
  // The views are descriptors: element length 4 for int32, extent equal to the requested n, stride
  // 8 bytes for doubles, and lower bound 1.
  EXPECT_EQ(s.ID_ARRAY_VIEW->elem_len, 4);
  EXPECT_EQ(s.ID_ARRAY_VIEW->extent, 3);
  EXPECT_EQ(s.MW_ARRAY_VIEW->stride, 8);
  EXPECT_EQ(s.MW_ARRAY_VIEW->lower_bound, 1);

  // Freeing sets each view back to null, which makes the second free below a no-op that still
  // returns 0.
  EXPECT_EQ(MODEL_FREE_INT_ARRAY(s), 0);
  EXPECT_EQ(MODEL_FREE_REAL_ARRAY(s), 0);
  EXPECT_EQ(s.ID_ARRAY_VIEW, nullptr);
  EXPECT_EQ(s.MW_ARRAY_VIEW, nullptr);
  EXPECT_EQ(MODEL_FREE_INT_ARRAY(s), 0) << "freeing twice is harmless";
  EXPECT_EQ(ids[2], 103) << "the host array stays the host's";
}

TEST(ModelSettingsArrays, EmptyCountsAndMissingHostArraysCopyNothing) {
  int32_t ids[2] = {5, 6};
  MODEL_SETTINGS s = host_object();
  s.ID_ARRAY_ADDRESS = reinterpret_cast<intptr_t>(ids);
  int32_t out[2] = {-1, -1};
  // With n = 0 the view is still bound, with extent 0, and nothing is written to out.
  EXPECT_EQ(MODEL_GET_INT_ARRAY(s, 0, out), 0);
  ASSERT_NE(s.ID_ARRAY_VIEW, nullptr) << "n = 0 still binds the view";
  EXPECT_EQ(s.ID_ARRAY_VIEW->extent, 0);
  EXPECT_EQ(out[0], -1);

  double mw[2] = {-1, -1};  // no host array: the view stays empty and is never read
  // host_object's memset left MW_ARRAY_ADDRESS at zero, so the view has a null base and mw keeps
  // its -1 values.
  EXPECT_EQ(MODEL_GET_REAL_ARRAY(s, 2, mw), 0);
  ASSERT_NE(s.MW_ARRAY_VIEW, nullptr);
  EXPECT_EQ(s.MW_ARRAY_VIEW->base, nullptr);
  EXPECT_EQ(mw[0], -1);
  // Both views were bound above and are freed, so the test leaves no view allocated.
  MODEL_FREE_INT_ARRAY(s);
  MODEL_FREE_REAL_ARRAY(s);
}

TEST(ModelSettingsTexts, EngineNameAndReferenceCallback) {
  char name[12];
  // Filling with 'x' shows any byte written past the requested length.
  std::memset(name, 'x', sizeof name);
  // The name is expected as its characters, a NUL and then blanks up to exactly 10 bytes, with
  // name[10] untouched.
  EXPECT_EQ(MODEL_GET_ENGINE_NAME(name, 10), 0);
  EXPECT_EQ(std::string(name, 10), std::string("VELM\0     ", 10));
  EXPECT_EQ(name[10], 'x') << "nothing beyond the 10 characters";

  intptr_t address = 0x1234, object = 0;
  // The callback copies the address it is given into object and returns 0.
  EXPECT_EQ(REF_CALLBACK(&address, &object), 0);
  EXPECT_EQ(object, 0x1234);
}

}  // namespace
}  // namespace vtd::coupling
