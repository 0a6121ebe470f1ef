// MODEL_LOAD_FROM_EKM: a settings object filled from the keyword value stores, as a
// keyword file of the run settings left them (TRANSIENT, the first PIPE and the
// THERMODYNAMIC_MODEL of NEMB). Each value is the first occurrence of its attribute; the
// label names it in the fetch's report of a value that was never read in.
#include <cmath>
#include <string_view>

#include "coupling/model_settings.h"
#include "keyword/slots.h"
#include "keyword/store.h"

namespace vtd::coupling {

namespace {

using keyword::EKM_GET_INT;
using keyword::EKM_GET_REAL;
using keyword::EKM_GET_STRING;
namespace slot = keyword::slot;

/// Fetches the option text of an attribute into the module's option buffer.
const FString<100>& option_text(int32_t attribute, std::string_view label) {
  FString<100>& text = settings_module().OPTION_TEXT;
  text.assign(EKM_GET_STRING(attribute, label, 0).view());
  return text;
}

/// A real value read into an integer field: stored truncated towards zero when it fits
/// 32 bits; otherwise the field stays as it was and the code is the setters' one, -10
/// above the range, -20 below it or not a number.
int32_t set_whole(int32_t& field, double value) noexcept {
  if (std::isnan(value) || value <= -2147483649.0) return -20;
  if (value >= 2147483648.0) return -10;
  field = static_cast<int32_t>(value);
  return 0;
}

int32_t friction_flag(const FString<100>& text) {
  static constexpr struct {
    std::string_view text;
    int32_t flag;
  } FLAGS[] = {
      {"Constant friction factor", 0}, {"Smooth pipe", 1},        {"Rough pipe", 2},
      {"Rough + ann flow mod", 3},     {"Smooth + form loss", -1}, {"Rough + form loss", -2},
      {"Rough + ann flow + form loss", -3},
  };
  for (const auto& f : FLAGS)
    if (text == f.text) return f.flag;
  return -100;
}

}  // namespace

int32_t MODEL_LOAD_FROM_EKM(MODEL_SETTINGS& s) noexcept {
  s.NPHASE = 2;

  // Numbers of TRANSIENT, without range checks of their own; a real value goes into an
  // integer field only when it fits one.
  const int32_t status = set_whole(s.NADINT, EKM_GET_REAL(slot::TRANSIENT_N_ADINT, "NADINT", 0));
  s.MAXAUTO = EKM_GET_INT(slot::TRANSIENT_MAXAUTO, "MAXAUTO", 0);
  s.ARFRCT = EKM_GET_REAL(slot::TRANSIENT_AR_FRCT, "ARFRCT", 0);
  s.RECOV_FACTOR = EKM_GET_REAL(slot::TRANSIENT_RECOV_FACTOR, "RECOV_FACTOR", 0);
  s.CONV_CRIT = EKM_GET_REAL(slot::TRANSIENT_CONV_CRIT, "CONV_CRIT", 0);
  s.MAX_ITS = EKM_GET_INT(slot::TRANSIENT_MAX_ITS, "MAX_ITS", 0);
  s.FIFG = EKM_GET_REAL(slot::TRANSIENT_F_IFG, "FIFG", 0);
  s.RXTRPH = EKM_GET_REAL(slot::TRANSIENT_RX_TRPH, "RXTRPH", 0);
  s.MAXVOL = EKM_GET_REAL(slot::TRANSIENT_MAXVOL, "MAXVOL", 0);
  s.START_TIME = EKM_GET_REAL(slot::TRANSIENT_START_TIME, "START_TIME", 0);
  s.MIN_DT = EKM_GET_REAL(slot::TRANSIENT_TIMESTEP_MIN, "MIN. DT", 0);
  s.MAX_DT = EKM_GET_REAL(slot::TRANSIENT_TIMESTEP_MAX, "MAX. DT", 0);
  s.END_TIME = EKM_GET_REAL(slot::TRANSIENT_END_TIME, "END TIME", 0);
  s.OUTPUT_INTERVAL = EKM_GET_REAL(slot::TRANSIENT_OUTPUT_INTERVAL, "OUTPUT INTERVAL", 0);
  s.RECOVERY_INTERVAL = EKM_GET_REAL(slot::TRANSIENT_RECOV_INTERVAL, "RECOVERY INTERVAL", 0);

  s.FRICTION_FLAG = friction_flag(option_text(slot::PIPE_FRICFLAG, "FRICTION FLAG"));

  s.DISSIPATION = 0;
  const FString<100>& energy = option_text(slot::TRANSIENT_I_ENERGY, "IENERGY");
  if (energy == "ONE ENERGY EQUATION") {
    s.IENERGY = 1;
  } else if (energy == "TWO ENERGY EQUATION") {
    s.IENERGY = 2;
  } else if (energy == "NO INTERFACIAL HT") {
    s.IENERGY = 3;
  } else if (energy == "ONE ENERGY PLUS DISSIPATION") {
    s.IENERGY = 1;
    s.DISSIPATION = 1;
  } else if (energy == "TWO ENERGY PLUS DISSIPATION") {
    s.IENERGY = 2;
    s.DISSIPATION = 1;
  } else {
    s.IENERGY = 0;
  }

  // The description is fetched afresh for every comparison.
  static constexpr struct {
    std::string_view text;
    int32_t mode;
  } MODES[] = {
      {"NEW SIMULATION - COOLDOWN MODEL", 2},
      {"RESTART - COOLDOWN MODEL", 2},
      {"NEW SIMULATION - FORCED MASS CONSERVATION", 3},
      {"RESTART - FORCED MASS CONSERVATION", 3},
      {"NEW SIMULATION - IMPROVED MASS CONSERVATION", 4},
      {"RESTART - IMPROVED MASS CONSERVATION", 4},
  };
  s.SIM_MODE = 1;
  for (const auto& m : MODES) {
    if (option_text(slot::TRANSIENT_DESCRIPTION, "DESC. (TRAN.)") == m.text) {
      s.SIM_MODE = m.mode;
      break;
    }
  }

  const FString<100>& choked = option_text(slot::THERMODYNAMIC_MODEL_CHOKED_FLOW, "CHOKED FLOW");
  s.CHOKED_FLOW = choked == "HOMOGENEOUS FROZEN" ? 1 : choked == "HOMOGENEOUS EQUIL" ? 2 : 0;

  const FString<100>& change = option_text(slot::THERMODYNAMIC_MODEL_PHASE_CHANGE, "PHASE CHANGE");
  if (change == "PHASE CHANGE INHIBITED") s.PHASE_CHANGE = 0;
  else if (change == "CONVECTIVE MODEL ONLY") s.PHASE_CHANGE = 1;
  else if (change == "TRANSIENT MODEL ONLY") s.PHASE_CHANGE = 2;
  else if (change == "CONVECTIVE & TRANSIENT") s.PHASE_CHANGE = 3;
  // any other text leaves the option as it was
  return status;
}

}  // namespace vtd::coupling
