#include "components/slug_catcher.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/messages.h"
#include "base/utilities.h"
#include "keyword/dictionary.h"
#include "keyword/reader.h"
#include "keyword/slots.h"
#include "keyword/store.h"
#include "platform/units.h"

namespace vtd::components {

namespace {

namespace slot = keyword::slot;

/// A required level of exactly zero becomes this [m], so that the level error has a scale.
constexpr double MIN_REQ_LEVEL = 1.0e-5;
/// Below this problem time [s] the controllers act proportionally only.
constexpr double CONTROL_START = 1.0e-5;
/// Fill fractions within this of empty or full give a linear level.
constexpr double LINEAR_FILL = 0.001;

/// What one call keeps besides the state: the outlet valves and the mode.
struct CallInput {
  double LVALVE_PRESSURE = 0.0, GVALVE_PRESSURE = 0.0, LVALVE_CV = 0.0, GVALVE_CV = 0.0;
  int32_t mode = 0;
};

/// The call's failure channel: the first text given, the error flag, and whether to stop.
struct Outcome {
  int32_t& error;
  FString<80>& message;
  bool fail(std::string_view text) {
    message.assign(text);
    error = -1;
    return false;
  }
};

/// The string the file gave for an attribute, blank when it gave none (fetching a value
/// that was not read in would end the run).
keyword::StringValue given_string(int32_t at, std::string_view label) {
  if (keyword::slot_word(at) <= 0) return keyword::StringValue{};
  return keyword::EKM_GET_STRING(at, label, 0);
}

/// A real attribute that must be given (and be a number): false with "Slugcatcher <item>
/// not read in" otherwise.
bool required_real(Outcome& out, int32_t at, std::string_view item, double& value) {
  if (keyword::slot_word(at) <= 0) return out.fail("Slugcatcher " + std::string(item) + " not read in");
  const double v = keyword::EKM_GET_REAL(at, item, 0);
  if (!std::isfinite(v)) return out.fail("Slugcatcher " + std::string(item) + " is not a finite number");
  value = v;
  return true;
}

/// Records the vessel state in the history at a crash-dump step.
void record_history(SLUG_CATCHER_STATE_T& sc, double timet) {
  const int32_t s = sc.IHIST == 2 ? 1 : sc.IHIST + 1;
  if (s < 1 || s > 2) return;  // a counter from a damaged dump indexes nothing
  sc.LEVEL_HIST(s) = sc.LEVEL;
  sc.LIQ_VOLUME_HIST(s) = sc.LIQ_VOLUME;
  sc.GAS_MASS_HIST(s) = sc.GAS_MASS;
  sc.LIQ_MASS_HIST(s) = sc.LIQ_MASS;
  sc.GAS_PRESS_HIST(s) = sc.GAS_PRESS;
  sc.TIME_HIST(s) = timet;
  sc.IHIST = s;
}

/// Opens the file, reads it whole into the keyword store and closes it on every path.
bool read_file(Outcome& out, const GLB_T& glb) {
  const int32_t unit = interface::FREE_UNIT(SLUG_CATCHER_UNIT);
  const int32_t open = platform::units().open(unit, std::string(SLUG_CATCHER_FILE), platform::Form::FORMATTED,
                                              platform::OpenStatus::OLD);
  if (open > 0)
    return out.fail("Error opening input file " + std::string(SLUG_CATCHER_FILE) + ": " + std::to_string(open));
  keyword::EKM_DICTIONARY();
  keyword::reset_next_free();
  std::string line(80, ' ');
  int32_t position = keyword::pos::PIPELINE;
  int32_t status = keyword::read_mode::REPORT;
  keyword::EKM_READ(unit, std::string(80, ' '), line, position, status, interface::host_log_of(glb));
  platform::units().close(unit);
  if (status != keyword::read_status::OK) return out.fail("Error in input data for slugcatcher");
  return true;
}

/// The real inputs, in the file's order of checking.
bool read_reals(Outcome& out, SLUG_CATCHER_STATE_T& sc, CallInput& in) {
  struct Item {
    int32_t at;
    std::string_view item;
    double* value;
  };
  const Item items[] = {
      {slot::SLUGCATCHER_DIAMETER, "diameter", &sc.DIAMETER},
      {slot::SLUGCATCHER_LENGTH, "length", &sc.LENGTH},
      {slot::SLUGCATCHER_GAS_MAX_FLOW, "max gas flow", &sc.GAS_MAX_FLOW},
      {slot::SLUGCATCHER_OIL_MAX_FLOW, "max oil flow", &sc.OIL_MAX_FLOW},
      {slot::SLUGCATCHER_GAS_MIN_FLOW, "min gas flow", &sc.GAS_MIN_FLOW},
      {slot::SLUGCATCHER_OIL_MIN_FLOW, "min oil flow", &sc.OIL_MIN_FLOW},
      {slot::SLUGCATCHER_REQ_LIQ_LEVEL, "required level", &sc.REQ_LIQ_LEVEL},
      {slot::SLUGCATCHER_REQ_GAS_PRESS, "required pressure", &sc.REQ_GAS_PRESS},
      {slot::SLUGCATCHER_LEVEL_PROP_GAIN, "level gain", &sc.LEVEL_PROP_GAIN},
      {slot::SLUGCATCHER_LEVEL_INTEG_TIM, "level integral time", &sc.LEVEL_INTEG_TIM},
      {slot::SLUGCATCHER_LEVEL_DERIV_TIM, "level derivative time", &sc.LEVEL_DERIV_TIM},
      {slot::SLUGCATCHER_PRESS_PROP_GAIN, "press. gain", &sc.PRESS_PROP_GAIN},
      {slot::SLUGCATCHER_PRESS_INTEG_TIM, "press integral time", &sc.PRESS_INTEG_TIM},
      {slot::SLUGCATCHER_PRESS_DERIV_TIM, "press derivative time", &sc.PRESS_DERIV_TIM},
      {slot::SLUGCATCHER_LVALVE_PRESSURE, "Liq. Valve Press.", &in.LVALVE_PRESSURE},
      {slot::SLUGCATCHER_GVALVE_PRESSURE, "Gas Valve Press.", &in.GVALVE_PRESSURE},
      {slot::SLUGCATCHER_LVALVE_CV, "Liq. Valve CV", &in.LVALVE_CV},
      {slot::SLUGCATCHER_GVALVE_CV, "Gas Valve CV", &in.GVALVE_CV},
  };
  for (const Item& i : items)
    if (!required_real(out, i.at, i.item, *i.value)) return false;
  return true;
}

/// Orientation and mode (exact comparisons, trailing blanks ignored).
void read_strings(SLUG_CATCHER_STATE_T& sc, CallInput& in) {
  sc.HORIZONTAL = given_string(slot::SLUGCATCHER_TYPE, "VESSEL ORIENT") == "VERTICAL" ? 0 : -1;
  in.mode = given_string(slot::SLUGCATCHER_SC_MODE, "Slug Catcher Mode") == "SPECIFIED FLOW" ? 0 : SLUG_VALVE_MODE;
}

double height_scale(const SLUG_CATCHER_STATE_T& sc) noexcept { return sc.HORIZONTAL != 0 ? sc.DIAMETER : sc.LENGTH; }

/// The checks of the input, first failure wins.
bool validate(Outcome& out, SLUG_CATCHER_STATE_T& sc) {
  const double H = height_scale(sc);
  if (sc.DIAMETER <= 0.0) return out.fail("Slugcatcher diameter must be positive");
  if (sc.LENGTH <= 0.0) return out.fail("Slugcatcher length must be positive");
  if (sc.LEVEL_PROP_GAIN <= 0.0 || sc.PRESS_PROP_GAIN <= 0.0) return out.fail("Controllers must have a positive gain");
  if (sc.LEVEL_INTEG_TIM <= 0.0 || sc.PRESS_INTEG_TIM <= 0.0)
    return out.fail("Controllers must have a positive integral time");
  if (sc.LEVEL_DERIV_TIM <= 0.0 || sc.PRESS_DERIV_TIM <= 0.0)
    return out.fail("Controllers must have a positive derivative time");
  if (sc.REQ_LIQ_LEVEL < 0.0 || sc.REQ_LIQ_LEVEL >= H) return out.fail("Required liquid level exceeds bounds");
  if (sc.REQ_GAS_PRESS <= 0.0) return out.fail("Required gas pressure must be positive");
  if (sc.GAS_MIN_FLOW > sc.GAS_MAX_FLOW) return out.fail("Maximum gas flow cannot be less than the minimum gas flow");
  if (sc.OIL_MIN_FLOW > sc.OIL_MAX_FLOW) return out.fail("Maximum oil flow cannot be less than the minimum oil flow");
  if (sc.GAS_MAX_FLOW < 0.0 || sc.OIL_MAX_FLOW < 0.0) return out.fail("Maximum flows cannot be negative");
  if (sc.GAS_MIN_FLOW < 0.0 || sc.OIL_MIN_FLOW < 0.0) return out.fail("Minimum flows cannot be negative");
  if (sc.REQ_LIQ_LEVEL == 0.0) sc.REQ_LIQ_LEVEL = MIN_REQ_LEVEL;
  return true;
}

/// The initial level and pressure; a level on the vessel's top passes here.
bool read_initial(Outcome& out, SLUG_CATCHER_STATE_T& sc) {
  if (!required_real(out, slot::SLUGCATCHER_INITIAL_LIQ_LEVEL, "initial level", sc.INITIAL_LIQ_LEVEL)) return false;
  if (!required_real(out, slot::SLUGCATCHER_INITIAL_GAS_PRESS, "initial press.", sc.INITIAL_GAS_PRESS)) return false;
  if (sc.INITIAL_LIQ_LEVEL < 0.0 || sc.INITIAL_LIQ_LEVEL > height_scale(sc))
    return out.fail("Initial liquid level exceeds bounds");
  return true;
}

/// The vessel from the initial level and pressure.
void set_up_vessel(SLUG_CATCHER_STATE_T& sc, double& p) {
  sc.RADIUS = sc.DIAMETER / 2.0;
  sc.VESSEL_VOLUME = PI_SLUG_CATCHER * sc.RADIUS * sc.RADIUS * sc.LENGTH;
  sc.GAS_PRESS = sc.INITIAL_GAS_PRESS;
  p = sc.INITIAL_GAS_PRESS;
  sc.LEVEL = sc.INITIAL_LIQ_LEVEL;
  sc.LIQ_VOLUME = slug_liquid_volume(sc.HORIZONTAL != 0, sc.RADIUS, sc.LENGTH, sc.LEVEL);
  sc.GAS_VOLUME = sc.VESSEL_VOLUME - sc.LIQ_VOLUME;
}

// --- the pressure sensor ------------------------------------------------------------

/// The network PIPE whose description names the sensor's pipe (never a blank name), or 0.
int32_t sensor_component(const CPT_T& cpt, std::string_view name) {
  if (trim_right(name).empty()) return 0;
  for (int32_t k = 1; k <= cpt.CPTEL.size(); ++k) {
    const CPTEL_T& c = cpt.CPTEL(k);
    if (c.CTYPE == "PIPE" && keyword::STR_EQUAL_NOCASE(c.CDESC.view(), name)) return k;
  }
  return 0;
}

/// The sensor cells from the cell descriptions of the last PIPE entity of the file named
/// like the sensor's pipe; false when the file has no such pipe.
bool sensor_cells(SLUG_CATCHER_STATE_T& sc) {
  const int32_t pipes = keyword::slot_word(slot::PIPE);
  int32_t found = 0;
  for (int32_t k = 1; k <= pipes; ++k) {
    const keyword::StringValue name = given_string(slot::PIPE_NAME + 2 * (k - 1), "NAME (PIPE)");
    if (!trim_right(name.view()).empty() && keyword::STR_EQUAL_NOCASE(name.view(), sc.SV_COMP.view())) found = k;
  }
  if (found == 0) return false;
  const int32_t at = slot::PIPE_DESCRIPTION + 2 * (found - 1);
  if (keyword::slot_word(at) <= 0) return true;
  const int32_t n = keyword::slot_word(at + 1);
  bool first = false, last = false;
  for (int32_t i = 1; i <= n && !(first && last); ++i) {
    const keyword::StringValue d = keyword::EKM_GET_STRING(at, "DESC. (PIPE)", i - 1);
    if (!first && d == sc.SV_LOC1.view()) {
      sc.SENSOR_CELL1 = i;
      first = true;
    }
    if (!last && d == sc.SV_LOC2.view()) {
      sc.SENSOR_CELL2 = i;
      last = true;
    }
  }
  return true;
}

/// The sensor entities inside the slug catcher (a later one overriding an earlier one),
/// their pipe and cells. The sensor is used only when it names a PIPE of the network and
/// a range of its cells; otherwise the call reports that it cannot be located, and goes
/// on with the vessel pressure.
bool locate_sensor(Outcome& out, SLUG_CATCHER_STATE_T& sc, const CPT_T& cpt) {
  sc.SENSOR_ON = 0;
  if (!(given_string(slot::SLUGCATCHER_DESCRIPTION, "SENSOR DESCRIPTION") == "SENSOR")) return true;
  sc.SC_NAME = FString<80>{};
  for (FString<80>* t : {&sc.SV_NAME, &sc.SV_TYPE, &sc.SV_COMP, &sc.SV_LOC1, &sc.SV_LOC2, &sc.SV_FORM})
    *t = FString<80>{};
  bool any = false;
  const int32_t count = keyword::slot_word(slot::SIGNAL_VARIABLE);
  for (int32_t k = 1; k <= count; ++k) {
    if (keyword::slot_word(slot::SIGNAL_VARIABLE + k) != keyword::pos::SLUGCATCHER) continue;
    const int32_t d = 2 * (k - 1);
    sc.SC_NAME.assign("SLUGCATCHER");
    if (keyword::slot_word(slot::SIGNAL_VARIABLE_NAME + d) > 0)
      sc.SV_NAME.assign(keyword::EKM_GET_STRING(slot::SIGNAL_VARIABLE_NAME + d, "SIG. VAR. NAME", 0).view());
    sc.SV_TYPE.assign(given_string(slot::SIGNAL_VARIABLE_TYPE + d, "SIG. VAR. TYPE").view());
    sc.SV_COMP.assign(given_string(slot::SIGNAL_VARIABLE_COMPONENT + d, "SIG. VAR. COMP.").view());
    sc.SV_LOC1.assign(given_string(slot::SIGNAL_VARIABLE_LOCATION1 + d, "SIG. VAR. CELL1").view());
    sc.SV_LOC2.assign(given_string(slot::SIGNAL_VARIABLE_LOCATION2 + d, "SIG. VAR. CELL2").view());
    sc.SV_FORM.assign(given_string(slot::SIGNAL_VARIABLE_FORM + d, "SIG. VAR. FORM").view());
    any = true;
  }
  if (any) {
    sc.SENSOR_ON = -1;
    sc.SENSOR_COMP = sensor_component(cpt, sc.SV_COMP.view());
    sc.SENSOR_CELL1 = 0;
    sc.SENSOR_CELL2 = 0;
    const bool pipe = sensor_cells(sc);
    const int32_t ncell =
        sc.SENSOR_COMP >= 1 ? std::min(cpt.CPTEL(sc.SENSOR_COMP).NCELL, cpt.CPTEL(sc.SENSOR_COMP).CELLS.size()) : 0;
    if (!pipe || sc.SENSOR_COMP == 0 || sc.SENSOR_CELL1 < 1 || sc.SENSOR_CELL1 > sc.SENSOR_CELL2 ||
        sc.SENSOR_CELL2 > ncell) {
      sc.SENSOR_ON = 0;
      out.fail("Unable to locate slugcatcher pressure sensor");
    }
  }
  if (!keyword::STR_EQUAL_NOCASE(sc.SV_TYPE.view(), "Pressure (Pa)"))
    return out.fail("Pressure sensor can only monitor pressure");
  return true;
}

/// The measured pressure: the vessel's, or the sensor cells' old-level pressures combined
/// as the sensor's form says.
double measured_pressure(const SLUG_CATCHER_STATE_T& sc, const CPT_T& cpt) {
  if (sc.SENSOR_ON == 0) return sc.GAS_PRESS;
  const Fvec<CPTCELL_T>& cells = cpt.CPTEL.at(sc.SENSOR_COMP).CELLS;
  const int32_t a = sc.SENSOR_CELL1, b = sc.SENSOR_CELL2;
  if (sc.SV_FORM == "Minimum between locations" || sc.SV_FORM == "Maximum between locations") {
    const bool minimum = sc.SV_FORM == "Minimum between locations";
    double s = cells.at(a).P(1);
    for (int32_t i = a + 1; i <= b; ++i) s = minimum ? std::fmin(s, cells.at(i).P(1)) : std::fmax(s, cells.at(i).P(1));
    return s;
  }
  if (sc.SV_FORM == "Volume average between locations") {
    double pv = 0.0, v = 0.0;
    for (int32_t i = a; i <= b; ++i) {
      pv += cells.at(i).P(1) * cells.at(i).VOL;
      v += cells.at(i).VOL;
    }
    return v > 0.0 ? pv / v : cells.at(a).P(1);
  }
  if (sc.SV_FORM == "Difference between locations") return cells.at(a).P(1) - cells.at(b).P(1);
  return cells.at(a).P(1);
}

/// The level check against the vessel's top.
bool level_below_top(Outcome& out, const SLUG_CATCHER_STATE_T& sc, double level) {
  if (sc.HORIZONTAL != 0 && level >= sc.DIAMETER)
    return out.fail("Liquid height has exceeded the separator diameter...");
  if (sc.HORIZONTAL == 0 && level >= sc.LENGTH) return out.fail("Liquid height has exceeded the separator height...");
  return true;
}

/// The vessel's gas and liquid masses with the BREAK cell's densities; a vessel without
/// liquid density or gas mass cannot be advanced.
bool set_masses(Outcome& out, SLUG_CATCHER_STATE_T& sc, double rol, double rov) {
  sc.GAS_MASS = (sc.VESSEL_VOLUME - sc.LIQ_VOLUME) * rov;
  sc.LIQ_MASS = sc.LIQ_VOLUME * rol;
  if (!(rol > 0.0)) return out.fail("Slugcatcher liquid density must be positive");
  if (!(sc.GAS_MASS > 0.0)) return out.fail("Slugcatcher gas mass must be positive");
  return true;
}

/// Restores the vessel from the history when the previous evaluation lies after TIMET
/// (a problem time before the history was written).
void restore_history(SLUG_CATCHER_STATE_T& sc, double& p, double tp, double timet) {
  if (!(tp > timet)) return;
  const int32_t s = sc.IHIST >= 2 ? 1 : 2;
  sc.LEVEL = sc.LEVEL_HIST(s);
  sc.LIQ_VOLUME = sc.LIQ_VOLUME_HIST(s);
  sc.GAS_MASS = sc.GAS_MASS_HIST(s);
  sc.LIQ_MASS = sc.LIQ_MASS_HIST(s);
  sc.GAS_PRESS = sc.GAS_PRESS_HIST(s);
  p = sc.GAS_PRESS;
  sc.GAS_VOLUME = sc.VESSEL_VOLUME - sc.LIQ_VOLUME;
}

/// One step of the vessel with the inflows wl, wg [kg/s]: liquid volume, gas mass and the
/// gas pressure from the gas law at constant temperature, p V / m constant.
bool advance_vessel(Outcome& out, SLUG_CATCHER_STATE_T& sc, double& p, double wl, double wg, double rol, double dt) {
  const double dml = (wl - sc.LIQ_OUT_FLOW) * dt;
  const double vl = std::fmax(0.0, sc.LIQ_VOLUME + dml / rol);
  const double mg = sc.GAS_MASS + (wg - sc.GAS_OUT_FLOW) * dt;
  const double vg = sc.VESSEL_VOLUME - vl;
  if (!(vg > 0.0))  // liquid fills the vessel: no gas volume left for the pressure
    return level_below_top(out, sc, height_scale(sc));
  const double pn = sc.GAS_PRESS * mg * sc.GAS_VOLUME / (sc.GAS_MASS * vg);
  if (!std::isfinite(pn)) return out.fail("Slugcatcher gas pressure is not finite");
  sc.LIQ_VOLUME = vl;
  sc.GAS_MASS = mg;
  sc.LIQ_MASS += dml;
  sc.GAS_VOLUME = vg;
  sc.GAS_PRESS = pn;
  p = pn;
  sc.LEVEL = slug_level(sc.HORIZONTAL != 0, sc.DIAMETER, sc.LENGTH, vl / sc.VESSEL_VOLUME);
  return true;
}

/// One controller: proportional at the start, then PID with the trapezoidal integral;
/// holds its previous output when no time has passed; clipped to [0, 100] %.
double controller(double e, double e_prev, double out_prev, double K, double Ti, double Td, double t, double tp) {
  double o = out_prev;
  if (t < CONTROL_START || t < tp) {
    o = K * e;
  } else if (t > tp) {
    const double d = t - tp;
    o = K * e + 0.5 * (K / Ti) * (e + e_prev) * d + K * Td * (e - e_prev) / d;
  }
  return std::fmin(100.0, std::fmax(0.0, o));
}

}  // namespace

double slug_liquid_volume(bool horizontal, double r, double l, double h) noexcept {
  const double v = PI_SLUG_CATCHER * r * r * l;
  if (!horizontal) return h * v / l;
  if (h < r) {
    const double theta = 2.0 * std::acos(1.0 - h / r);
    return std::fmax(0.0, 0.5 * r * r * (theta - std::sin(theta)) * l);
  }
  if (h > r) {
    const double theta = 2.0 * std::acos(h / r - 1.0);
    return v - 0.5 * r * r * (theta - std::sin(theta)) * l;
  }
  return v / 2.0;
}

double slug_level(bool horizontal, double d, double l, double f) noexcept {
  if (!horizontal) return f * l;
  if (f > 1.0 - LINEAR_FILL || f < LINEAR_FILL) return f * d;
  const double g = 1.0 - f;
  return d * (1.0 + g * ((((-11.631 * g + 29.07746) * g - 26.0088) * g + 9.935722) * g - 2.37341));
}

void SLUG_C_CONTROL(SLUG_CATCHER_STATE_T& sc, double& liq_out, double& gas_out, const SlugControlInput& in) noexcept {
  const bool valve = (in.mode & SLUG_VALVE_MODE) != 0;
  const double hr = in.REQ_LIQ_LEVEL;
  const double el = hr < in.H / 2.0 ? 100.0 * (in.h - hr) / hr : 100.0 * (in.h - hr) / (in.H - hr);
  const double ol = controller(el, sc.LEVEL_ERROR_PREV, sc.LIQ_OUTPUT_PREV, in.LEVEL_PROP_GAIN, in.LEVEL_INTEG_TIM,
                               in.LEVEL_DERIV_TIM, in.t, in.tp);
  if (!valve) {
    liq_out = in.OIL_MIN_FLOW + ol * (in.OIL_MAX_FLOW - in.OIL_MIN_FLOW) / 100.0;
  } else {
    // Liquid valve: flow with the square root of the pressure drop over the valve; none
    // against the drop or without liquid.
    const double dp = in.S - in.LVALVE_PRESSURE;
    liq_out = ol == 0.0 || !(dp > 0.0) || !(in.rhoL > 0.0)
                  ? 0.0
                  : in.rhoL * std::sqrt(dp / (100.0 * in.rhoL)) * (ol / 100.0) * (in.LVALVE_CV / 4212.0);
  }

  const double pr = in.REQ_GAS_PRESS;
  const double ep = 100.0 * (in.S - pr) / pr;
  const double og = controller(ep, sc.PRESS_ERROR_PREV, sc.GAS_OUTPUT_PREV, in.PRESS_PROP_GAIN, in.PRESS_INTEG_TIM,
                               in.PRESS_DERIV_TIM, in.t, in.tp);
  if (!valve) {
    gas_out = in.GAS_MIN_FLOW + og * (in.GAS_MAX_FLOW - in.GAS_MIN_FLOW) / 100.0;
  } else {
    // Gas valve: flow with the square root of drop x downstream pressure over the gas's
    // specific gravity (density over 1.224 kg/m3) and temperature.
    const double pv = in.GVALVE_PRESSURE;
    const double num = (in.S - pv) * pv;
    const double den = in.rhoG / 1.224 * in.T * 1e10;
    gas_out = og == 0.0 || !(in.S > pv) || !(num > 0.0) || !(den > 0.0)
                  ? 0.0
                  : in.rhoG * std::sqrt(num / den) * (og / 100.0) * in.GVALVE_CV * 0.106;
  }

  sc.LEVEL_ERROR_PREV = el;
  sc.PRESS_ERROR_PREV = ep;
  sc.LIQ_OUTPUT_PREV = ol;
  sc.GAS_OUTPUT_PREV = og;
}

void SLUG_C(SLUG_CATCHER_STATE_T& sc, const GLB_T& glb, const CPT_T& cpt, double& p, double tl, double wl,
            double wg, double rol, double rov, int32_t& error, FString<80>& message, int32_t& dump_flag,
            int32_t& done) {
  Outcome out{error, message};
  error = 0;
  message = FString<80>{};
  sc.SETUP_MARK = -1;
  sc.DIAMETER = 0.0;
  sc.LENGTH = 0.0;
  sc.LIQ_OUT_FLOW = 0.0;
  sc.GAS_OUT_FLOW = 0.0;
  if ((dump_flag & 1) != 0 && glb.TIMET > 0.0) {
    record_history(sc, glb.TIMET);
    sc.IHIST = 0;
  }
  dump_flag = 0;
  done = -1;

  CallInput in;
  if (!read_file(out, glb)) return;
  if (!read_reals(out, sc, in)) return;
  read_strings(sc, in);
  if (!validate(out, sc)) return;
  if (!read_initial(out, sc)) return;
  set_up_vessel(sc, p);
  if (!locate_sensor(out, sc, cpt)) return;
  if (!level_below_top(out, sc, sc.LEVEL)) return;

  if (!set_masses(out, sc, rol, rov)) return;
  sc.SETUP_MARK = 0;
  const double tp = 0.0;  // the previous evaluation's time is not kept between calls
  restore_history(sc, p, tp, glb.TIMET);

  SlugControlInput c;
  c.h = sc.LEVEL;
  c.S = measured_pressure(sc, cpt);
  c.GAS_MAX_FLOW = sc.GAS_MAX_FLOW;
  c.OIL_MAX_FLOW = sc.OIL_MAX_FLOW;
  c.GAS_MIN_FLOW = sc.GAS_MIN_FLOW;
  c.OIL_MIN_FLOW = sc.OIL_MIN_FLOW;
  c.REQ_LIQ_LEVEL = sc.REQ_LIQ_LEVEL;
  c.REQ_GAS_PRESS = sc.REQ_GAS_PRESS;
  c.LEVEL_PROP_GAIN = sc.LEVEL_PROP_GAIN;
  c.LEVEL_INTEG_TIM = sc.LEVEL_INTEG_TIM;
  c.LEVEL_DERIV_TIM = sc.LEVEL_DERIV_TIM;
  c.PRESS_PROP_GAIN = sc.PRESS_PROP_GAIN;
  c.PRESS_INTEG_TIM = sc.PRESS_INTEG_TIM;
  c.PRESS_DERIV_TIM = sc.PRESS_DERIV_TIM;
  c.t = glb.TIMET;
  c.H = height_scale(sc);
  c.tp = tp;
  c.rhoL = rol;
  c.rhoG = rov;
  c.LVALVE_PRESSURE = in.LVALVE_PRESSURE;
  c.GVALVE_PRESSURE = in.GVALVE_PRESSURE;
  c.LVALVE_CV = in.LVALVE_CV;
  c.GVALVE_CV = in.GVALVE_CV;
  c.T = tl;
  c.mode = in.mode;
  SLUG_C_CONTROL(sc, sc.LIQ_OUT_FLOW, sc.GAS_OUT_FLOW, c);

  if (!advance_vessel(out, sc, p, wl, wg, rol, glb.DELT)) return;
  done = 0;
}

}  // namespace vtd::components
