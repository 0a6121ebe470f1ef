// MODEL_LOAD_FROM_EKM over the keyword reader: numbers taken as read (no range check of
// their own), a real read into an integer only when it fits one, option texts mapped by
// their tables, unknown texts to their fallbacks.
#include <cstring>
#include <limits>
#include <string>

#include "coupling/model_settings.h"
#include "keyword/keyword_fixture.h"
#include "keyword/slots.h"
#include "keyword/store.h"

namespace vtd::coupling {
namespace {

// These are the option texts and the N_ADINT number written into the settings file. The defaults
// give the full-file expectations; for example, "12.9" is read into NADINT as 12.
struct Texts {
  std::string description = "RESTART - FORCED MASS CONSERVATION";
  std::string energy = "TWO ENERGY PLUS DISSIPATION";
  std::string friction = "Rough + form loss";
  std::string choked = "HOMOGENEOUS EQUIL";
  std::string phase_change = "TRANSIENT MODEL ONLY";
  std::string n_adint = "12.9";
};

// Builds the keyword file. The TRANSIENT block holds the numbers and texts, PIPE holds FRICFLAG,
// and NEMB/THERMODYNAMIC_MODEL holds PHASE_CHANGE and CHOKED_FLOW. Each value stands on its own
// line inside its name's parentheses, and texts are quoted while numbers are not.
std::string settings_file(const Texts& t) {
  auto text = [](const char* name, const std::string& v) { return std::string(name) + "(\n\"" + v + "\"\n)\n"; };
  auto num = [](const char* name, const char* v) { return std::string(name) + "(\n" + v + "\n)\n"; };
  return "TRANSIENT(\n" + text("DESCRIPTION", t.description) + num("START_TIME", "120.0") +
         num("END_TIME", "180.0") + num("TIMESTEP_MIN", "0.001") + num("TIMESTEP_MAX", "2.5") +
         num("RECOV_FACTOR", "3.0") + num("RECOV_INTERVAL", "0.5") + num("OUTPUT_INTERVAL", "30.0") +
         num("MAX_ITS", "7") + num("CONV_CRIT", "1.0E-4") + num("MAXAUTO", "250") + num("MAXVOL", "0.2") +
         text("I_ENERGY", t.energy) + num("N_ADINT", t.n_adint.c_str()) + num("AR_FRCT", "0.5") + num("F_IFG", "1.5") +
         num("RX_TRPH", "0.7") + ")\nPIPE(\n" + text("FRICFLAG", t.friction) + ")\nNEMB(\nTHERMODYNAMIC_MODEL(\n" +
         text("PHASE_CHANGE", t.phase_change) + text("CHOKED_FLOW", t.choked) + ")\n)\n)\n";
}

class LoadFromEkm : public keyword::test::KeywordRead {
 protected:
  // Reads the file, then loads into a zeroed MODEL_SETTINGS that carries sentinels (NPHASE 3,
  // PHASE_CHANGE 4, COMPONENT_NUMBER 17, NADINT -5). This lets a test tell a field the loader
  // wrote from one it left alone.
  MODEL_SETTINGS load(const Texts& t, int32_t expected_status = 0) {
    EXPECT_EQ(read(settings_file(t)).status, 0);
    MODEL_SETTINGS s;
    std::memset(&s, 0, sizeof s);
    s.NPHASE = 3;
    s.PHASE_CHANGE = 4;
    s.COMPONENT_NUMBER = 17;
    s.NADINT = -5;
    EXPECT_EQ(MODEL_LOAD_FROM_EKM(s), expected_status);
    return s;
  }
};

TEST_F(LoadFromEkm, NumbersAndOptionsOfAFullFile) {
  const MODEL_SETTINGS s = load(Texts{});
  // The file names no phase count, yet NPHASE comes back 2 over the sentinel 3, so the loader sets
  // it itself.
  EXPECT_EQ(s.NPHASE, 2);
  EXPECT_EQ(s.NADINT, 12) << "a real value truncated";
  EXPECT_EQ(s.MAXAUTO, 250) << "no range check";
  EXPECT_EQ(s.ARFRCT, 0.5);
  EXPECT_EQ(s.RECOV_FACTOR, 3.0);
  EXPECT_EQ(s.CONV_CRIT, 1e-4);
  EXPECT_EQ(s.MAX_ITS, 7);
  EXPECT_EQ(s.FIFG, 1.5);
  EXPECT_EQ(s.RXTRPH, 0.7);
  EXPECT_EQ(s.MAXVOL, 0.2);
  EXPECT_EQ(s.START_TIME, 120.0);
  EXPECT_EQ(s.MIN_DT, 0.001);
  EXPECT_EQ(s.MAX_DT, 2.5);
  EXPECT_EQ(s.END_TIME, 180.0);
  EXPECT_EQ(s.OUTPUT_INTERVAL, 30.0);
  EXPECT_EQ(s.RECOVERY_INTERVAL, 0.5);
  // "Rough + form loss" maps to -2. "TWO ENERGY PLUS DISSIPATION" gives IENERGY 2 with DISSIPATION
  // 1, and the forced-mass-conservation restart description gives SIM_MODE 3.
  EXPECT_EQ(s.FRICTION_FLAG, -2);
  EXPECT_EQ(s.IENERGY, 2);
  EXPECT_EQ(s.DISSIPATION, 1);
  EXPECT_EQ(s.SIM_MODE, 3);
  EXPECT_EQ(s.CHOKED_FLOW, 2);
  EXPECT_EQ(s.PHASE_CHANGE, 2);
  EXPECT_EQ(s.COMPONENT_NUMBER, 17) << "fields without a keyword stay";
  EXPECT_EQ(capture.count_containing("NOT READ IN"), 0);
}

// A real fits when its truncation lies in the int32 range. So 2147483647.9 gives 2147483647 and
// -2147483648.9 gives the int32 minimum. Too high (2147483648.0) returns -10 and too low
// (-2147483649.0) returns -20, and both keep the sentinel -5 in NADINT.
TEST_F(LoadFromEkm, RealOutsideTheIntegerRangeLeavesTheFieldWithTheSettersCode) {
  struct Case {
    const char* n_adint;
    int32_t status, nadint;
  };
  const Case cases[] = {
      {"1.0E12", -10, -5},        {"2147483648.0", -10, -5}, {"2147483647.9", 0, 2147483647},
      {"-2147483648.9", 0, -2147483647 - 1}, {"-2147483649.0", -20, -5}, {"-1.0E12", -20, -5},
  };
  for (const Case& c : cases) {
    Texts t;
    t.n_adint = c.n_adint;
    const MODEL_SETTINGS s = load(t, c.status);
    EXPECT_EQ(s.NADINT, c.nadint) << c.n_adint;
    EXPECT_EQ(s.MAX_DT, 2.5) << c.n_adint << ": the other values are loaded all the same";
  }
}

// NaN fits no integer, so it returns -20 like a value too low, and NADINT keeps the 12 from the
// first load. The NaN is written straight into the real store at N_ADINT's slot word.
TEST_F(LoadFromEkm, NanIntoAnIntegerLeavesTheFieldWithTheBelowCode) {
  MODEL_SETTINGS s = load(Texts{});
  ASSERT_EQ(s.NADINT, 12);
  // The reader files no NaN; the store is where one would come from.
  const int32_t k = keyword::slot_word(keyword::slot::TRANSIENT_N_ADINT);
  keyword::stores().EKM_REAL_STORE(k) = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(MODEL_LOAD_FROM_EKM(s), -20);
  EXPECT_EQ(s.NADINT, 12);
}

// Each case gives the description, energy, friction, choked and phase-change texts, followed by
// the expected codes in the order of the struct fields. For example, "NO INTERFACIAL HT" gives
// IENERGY 3 without dissipation, and "none" gives choked 0.
TEST_F(LoadFromEkm, OptionTextsAndTheirFallbacks) {
  const struct {
    Texts texts;
    int32_t friction, ienergy, dissipation, sim_mode, choked, phase_change;
  } cases[] = {
      {{"NEW SIMULATION - COOLDOWN MODEL", "ONE ENERGY EQUATION", "Smooth pipe", "HOMOGENEOUS FROZEN",
        "PHASE CHANGE INHIBITED"},
       1, 1, 0, 2, 1, 0},
      {{"RESTART - IMPROVED MASS CONSERVATION", "NO INTERFACIAL HT", "Rough + ann flow + form loss", "none",
        "CONVECTIVE & TRANSIENT"},
       -3, 3, 0, 4, 0, 3},
      {{"NEW SIMULATION", "ONE ENERGY PLUS DISSIPATION", "Constant friction factor", "HOMOGENEOUS FROZEN",
        "CONVECTIVE MODEL ONLY"},
       0, 1, 1, 1, 1, 1},
      // Unknown texts: friction -100, energy 0 without dissipation, mode 1, choked 0, and
      // the phase-change option left as it was (4). The comparison is case-sensitive.
      {{"restart - cooldown model", "two energy equation", "rough pipe", "", "transient model only"},
       -100, 0, 0, 1, 0, 4},
  };
  for (const auto& c : cases) {
    const MODEL_SETTINGS s = load(c.texts);
    EXPECT_EQ(s.FRICTION_FLAG, c.friction) << c.texts.friction;
    EXPECT_EQ(s.IENERGY, c.ienergy) << c.texts.energy;
    EXPECT_EQ(s.DISSIPATION, c.dissipation) << c.texts.energy;
    EXPECT_EQ(s.SIM_MODE, c.sim_mode) << c.texts.description;
    EXPECT_EQ(s.CHOKED_FLOW, c.choked) << c.texts.choked;
    EXPECT_EQ(s.PHASE_CHANGE, c.phase_change) << c.texts.phase_change;
  }
}

// The fetch reports a value never read in (to the message sink, with no host log here)
// and gives 0; the loader goes on with the next value.
TEST_F(LoadFromEkm, ValuesNeverReadInComeBackAsZero) {
  // The file holds only MAX_ITS, so every other fetch finds nothing read in and yields 0, yet
  // loading still returns 0. SIM_MODE still comes out 1, the mode an unknown description also
  // gets.
  ASSERT_EQ(read("TRANSIENT(\nMAX_ITS(\n5\n)\n)\n)\n").status, 0);
  MODEL_SETTINGS s;
  std::memset(&s, 0, sizeof s);
  EXPECT_EQ(MODEL_LOAD_FROM_EKM(s), 0);
  EXPECT_EQ(s.MAX_ITS, 5);
  EXPECT_EQ(s.CONV_CRIT, 0.0);
  EXPECT_EQ(s.SIM_MODE, 1);
}

}  // namespace
}  // namespace vtd::coupling
