#include "host/loader.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cstring>
#include <deque>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "mole_fractions.h"
#include "tab.h"

namespace host {

namespace {

using json = nlohmann::json;

/// Largest network file read [bytes]; a description far beyond any pipeline network.
constexpr std::uintmax_t MAX_FILE_BYTES = 64u << 20;
/// Largest cell count of one pipe.
constexpr int64_t MAX_PIPE_CELLS = 100000;
/// Longest place and message of a fault [characters]: both may quote the file (keys,
/// names, the pointer of a value nested 200,000 deep), and a fault is read by people.
constexpr std::size_t MAX_PLACE_CHARS = 200;
constexpr std::size_t MAX_MESSAGE_CHARS = 400;

/// Text cut to at most max characters, keeping its start and its end.
std::string cut(const std::string& text, std::size_t max) {
  if (text.size() <= max) return text;
  const std::size_t keep = (max - 5) / 2;
  return text.substr(0, keep) + " ... " + text.substr(text.size() - keep);
}

[[noreturn]] void fail(const std::string& place, const std::string& message) {
  throw LoadError(place.empty() ? "/" : cut(place, MAX_PLACE_CHARS), cut(message, MAX_MESSAGE_CHARS));
}

/// A number as the messages print it.
std::string fmt(double v) {
  std::ostringstream s;
  s << v;
  return s.str();
}

/// A value with its unit, "40 K"; a quantity without a unit is a bare number.
std::string with_unit(const std::string& value, std::string_view unit) {
  return unit.empty() ? value : value + " " + std::string(unit);
}

/// The spelled-out name of a unit that a value given in another one is easily taken for.
std::string_view unit_word(std::string_view unit) {
  if (unit == "K") return " (kelvin)";
  if (unit == "Pa") return " (pascal)";
  if (unit == "m") return " (metre)";
  return "";
}

/// "temperature 40 K outside 50 .. 5000 K (kelvin)": what is out of range, in its unit.
std::string outside_range(std::string_view quantity, const std::string& value, const std::string& lo,
                          const std::string& hi, std::string_view unit) {
  return std::string(quantity) + " " + with_unit(value, unit) + " outside " + lo + " .. " + with_unit(hi, unit) +
         std::string(unit_word(unit));
}
std::string outside_range(std::string_view quantity, double value, double lo, double hi, std::string_view unit) {
  return outside_range(quantity, fmt(value), fmt(lo), fmt(hi), unit);
}

/// "length must be above 0 m, is -30000 m": a value that must be positive, in its unit.
std::string not_positive(std::string_view quantity, double value, std::string_view unit) {
  return std::string(quantity) + " must be above " + with_unit("0", unit) + ", is " + with_unit(fmt(value), unit);
}

constexpr double KELVIN_AT_0C = 273.15;
constexpr double PA_PER_KPA = 1e3;
constexpr double PA_PER_BAR = 1e5;
constexpr double PA_PER_PSI = 6894.757293168361;
constexpr double M_PER_MM = 1e-3;
constexpr double M_PER_INCH = 0.0254;
constexpr double M_PER_CM = 1e-2;

/// Pressures at which a reading of a value in another unit is likely meant [Pa]: from
/// LOWEST_LIKELY_PRESSURE to 1,000 bar, the design pressure of the deepest subsea lines
/// (an outlet written as 6000 is offered 6e+06 Pa as kPa, never 6e+08 Pa as bar).
constexpr double HIGHEST_LIKELY_PRESSURE = 1e8;

/// Bounds beyond which a value is taken with a warning (see the header): a bore wider than
/// 5 m [m]; a wall roughness above 5 mm [m] or above 5 % of the bore, beyond the roughest
/// corroded or concrete-lined pipe; an initial velocity above 100 m/s [m/s], faster than
/// any pipeline flow and below the speed of sound of every phase a pipeline carries (some
/// 200 to 450 m/s in its gases, above 500 m/s in its liquids), so that it covers both.
constexpr double WIDEST_LIKELY_BORE = 5.0;
constexpr double ROUGHEST_LIKELY_WALL = 5e-3;
constexpr double ROUGHEST_LIKELY_SHARE_OF_BORE = 0.05;
constexpr double FASTEST_LIKELY_VELOCITY = 100.0;

/// A unit a value may have been given in for the file's: one of it is `factor` of the
/// file's unit, plus `offset`.
struct OtherUnit {
  const char* name;
  double factor;
  double offset = 0.0;
};

/// What a value means in each other unit that gives a value from lo to hi in the file's
/// `unit`: "if it is meant in kPa, give 7e+06; in psi, give 4.82633e+07 (pascal)". Empty
/// when none does.
std::string readings(double v, std::initializer_list<OtherUnit> units, double lo, double hi, std::string_view unit) {
  std::string out;
  for (const OtherUnit& u : units) {
    const double meant = v * u.factor + u.offset;
    if (!(meant >= lo && meant <= hi)) continue;
    out += (out.empty() ? "if it is meant in " : "; in ") + std::string(u.name) + ", give " + fmt(meant);
  }
  if (out.empty()) return out;
  const std::string_view word = unit_word(unit);
  return out + (word.empty() ? " (" + std::string(unit) + ")" : std::string(word));
}

/// ": reading" after a message, or nothing when there is no reading.
std::string then(const std::string& reading) { return reading.empty() ? reading : ": " + reading; }

/// What a temperature given in degC for kelvin means: "if it is meant in degC, give 343.15 (kelvin)".
std::string celsius_reading(double t) {
  return readings(t, {{"\u00b0C", 1.0, KELVIN_AT_0C}}, MIN_TEMPERATURE, MAX_TEMPERATURE, "K");
}

/// The pressures at which a reading of a value is likely meant [Pa]: where a pipeline runs,
/// and for a boundary also within BOUNDARY_PRESSURE_RATIO of the network's initial pressures.
struct PressureBand {
  double lo = LOWEST_LIKELY_PRESSURE;
  double hi = HIGHEST_LIKELY_PRESSURE;
};

/// What a pressure given in kPa, bar or psi for pascal means, each reading that lands in the
/// band: "if it is meant in kPa, give 7e+06; in psi, give 4.82633e+07 (pascal)". Empty when
/// none does.
std::string pressure_readings(double p, const PressureBand& band) {
  return readings(p, {{"kPa", PA_PER_KPA}, {"bar", PA_PER_BAR}, {"psi", PA_PER_PSI}}, band.lo, band.hi, "Pa");
}

/// What a bore given in mm or inches for metres means, each reading that is a bore the
/// loader takes without a word.
std::string bore_readings(double d) {
  return readings(d, {{"mm", M_PER_MM}, {"inches", M_PER_INCH}}, std::numeric_limits<double>::min(),
                  WIDEST_LIKELY_BORE, "m");
}

/// The largest roughness taken without a word on a bore [m].
double roughest_likely(double bore) { return std::min(ROUGHEST_LIKELY_WALL, ROUGHEST_LIKELY_SHARE_OF_BORE * bore); }

/// What a roughness given in mm for metres means, when that is one taken without a word.
std::string roughness_reading(double r, double bore) {
  return readings(r, {{"mm", M_PER_MM}}, 0.0, roughest_likely(bore), "m");
}

std::string child(const std::string& path, const std::string& key) { return path + "/" + key; }
std::string child(const std::string& path, std::size_t index) { return path + "/" + std::to_string(index); }

/// An object whose keys are checked against the ones the format knows.
class Obj {
 public:
  Obj(const json& j, std::string path, std::initializer_list<const char*> keys) : j_(j), path_(std::move(path)) {
    if (!j_.is_object()) fail(path_, "expected an object");
    std::set<std::string> known(keys.begin(), keys.end());
    for (auto it = j_.begin(); it != j_.end(); ++it)
      if (known.count(it.key()) == 0) fail(child(path_, it.key()), "unknown key \"" + it.key() + "\"");
  }
  [[nodiscard]] bool has(const char* key) const { return j_.contains(key); }
  [[nodiscard]] const json& at(const char* key) const {
    if (!has(key)) fail(path_, std::string("missing \"") + key + "\"");
    return j_.at(key);
  }
  [[nodiscard]] std::string path(const char* key) const { return child(path_, key); }
  [[nodiscard]] const std::string& path() const { return path_; }

  [[nodiscard]] double number(const char* key) const { return check_number(at(key), path(key)); }
  [[nodiscard]] double number(const char* key, double fallback) const { return has(key) ? number(key) : fallback; }
  /// A value from lo to hi in `unit` ("" for a number without one), or the fallback.
  [[nodiscard]] double number_in(const char* key, double lo, double hi, double fallback, std::string_view unit) const {
    const double v = number(key, fallback);
    if (v < lo || v > hi) fail(path(key), outside_range(key, v, lo, hi, unit));
    return v;
  }
  /// A value above 0 in `unit`, required.
  [[nodiscard]] double positive(const char* key, std::string_view unit) const {
    const double v = number(key);
    if (!(v > 0.0)) fail(path(key), not_positive(key, v, unit));
    return v;
  }
  [[nodiscard]] double positive(const char* key, double fallback, std::string_view unit) const {
    const double v = number(key, fallback);
    if (!(v > 0.0)) fail(path(key), not_positive(key, v, unit));
    return v;
  }
  [[nodiscard]] int64_t integer(const char* key, int64_t lo, int64_t hi, int64_t fallback) const {
    if (!has(key)) return fallback;
    const json& v = at(key);
    if (!v.is_number_integer()) fail(path(key), "expected a whole number");
    const double d = v.get<double>();  // beyond 64 bits a number must not wrap into the range
    if (d < static_cast<double>(lo) || d > static_cast<double>(hi))
      fail(path(key), outside_range(key, v.dump(), std::to_string(lo), std::to_string(hi), ""));
    return v.get<int64_t>();
  }
  [[nodiscard]] std::string text(const char* key) const {
    const json& v = at(key);
    if (!v.is_string()) fail(path(key), "expected a text");
    return v.get<std::string>();
  }

  static double check_number(const json& v, const std::string& place) {
    if (!v.is_number()) fail(place, "expected a number");
    const double d = v.get<double>();
    if (!std::isfinite(d)) fail(place, "non-finite number");
    return d;
  }
  static std::string fmt(double v) { return host::fmt(v); }

 private:
  const json& j_;
  std::string path_;
};

const json& array_at(const Obj& o, const char* key, bool allow_empty = false) {
  const json& a = o.at(key);
  if (!a.is_array()) fail(o.path(key), "expected a list");
  if (!allow_empty && a.empty()) fail(o.path(key), "the list is empty");
  return a;
}

// ---- settings ----

struct SettingKey {
  const char* key;
  std::size_t offset;
  bool integer;
  double lo, hi;
  const char* unit = "";  ///< of a time; the other settings are numbers without a unit
};

// The settings a file may give, with the ranges the settings object accepts.
const SettingKey SETTING_KEYS[] = {
    {"start_time", offsetof(Settings, START_TIME), false, 0, 1e30, "s"},
    {"nadint", offsetof(Settings, NADINT), true, 0, 100},
    {"maxauto", offsetof(Settings, MAXAUTO), true, 0, 100},
    {"arfrct", offsetof(Settings, ARFRCT), false, 0, 1},
    {"recov_factor", offsetof(Settings, RECOV_FACTOR), false, 1, 10},
    {"conv_crit", offsetof(Settings, CONV_CRIT), false, 0, 1},
    {"max_its", offsetof(Settings, MAX_ITS), true, 0, 10},
    {"fifg", offsetof(Settings, FIFG), false, 0, 1e30},
    {"rxtrph", offsetof(Settings, RXTRPH), false, 0, 1},
    {"maxvol", offsetof(Settings, MAXVOL), false, 0, 1},
    {"ienergy", offsetof(Settings, IENERGY), true, 0, 3},
    {"dissipation", offsetof(Settings, DISSIPATION), true, 0, 1},
    {"sim_mode", offsetof(Settings, SIM_MODE), true, 0, 4},
    {"choked_flow", offsetof(Settings, CHOKED_FLOW), true, 0, 4},
    {"phase_change", offsetof(Settings, PHASE_CHANGE), true, 0, 4},
    {"option_96", offsetof(Settings, OPTION_96), true, INT32_MIN, INT32_MAX},
    {"option_100", offsetof(Settings, OPTION_100), true, INT32_MIN, INT32_MAX},
    {"friction_flag", offsetof(Settings, FRICTION_FLAG), true, -3, 3},
    {"min_dt", offsetof(Settings, MIN_DT), false, 1e-6, 100, "s"},
    {"max_dt", offsetof(Settings, MAX_DT), false, 1e-6, 100, "s"},
    {"output_interval", offsetof(Settings, OUTPUT_INTERVAL), false, 0, 1e30, "s"},
    {"recovery_interval", offsetof(Settings, RECOVERY_INTERVAL), false, 0.01, 100, "s"},
    {"prop_opt1", offsetof(Settings, PROP_OPT1), true, 1, 3},
    {"prop_opt2", offsetof(Settings, PROP_OPT2), false, 0, 1},
    {"prop_opt3", offsetof(Settings, PROP_OPT3), true, 1, 5},
    {"prop_opt4", offsetof(Settings, PROP_OPT4), true, INT32_MIN, INT32_MAX},
    {"prop_opt5", offsetof(Settings, PROP_OPT5), false, 1e-300, 1e30},
    {"prop_opt6", offsetof(Settings, PROP_OPT6), true, 1, 2},
    {"prop_opt7", offsetof(Settings, PROP_OPT7), true, 1, 2},
    {"prop_opt8", offsetof(Settings, PROP_OPT8), false, 1e-300, 1e30},
    {"nstream", offsetof(Settings, NSTREAM), true, 0, 1000},
};

Settings default_settings() {
  Settings s;
  std::memset(&s, 0, sizeof s);
  s.NADINT = 0;
  s.MAXAUTO = 3;
  s.ARFRCT = 0.5;
  s.RECOV_FACTOR = 2.0;
  s.CONV_CRIT = 1e-4;
  s.MAX_ITS = 8;
  s.RXTRPH = 1.0;
  // Phase change whole in every cell, as the phase-change option asks; a host that wants
  // nearly liquid-full cells kept from flashing sets a value below 0.999.
  s.MAXVOL = 1.0;
  s.NPHASE = 2;
  s.IENERGY = 1;
  s.SIM_MODE = 1;
  s.PHASE_CHANGE = 3;
  s.FRICTION_FLAG = 2;
  s.COMPONENT_NUMBER = vtd::coupling::NOT_SET;
  s.ASSOCIATION_STATUS = 1;
  s.MIN_DT = 1e-3;
  s.MAX_DT = 1.0;
  s.CURRENT_DT = vtd::coupling::NOT_SET;
  s.OUTPUT_INTERVAL = 10.0;
  s.RECOVERY_INTERVAL = 1.0;
  s.PROP_OPT1 = 3;
  s.PROP_OPT2 = 0.5;
  s.PROP_OPT3 = 3;
  s.PROP_OPT5 = 1.0;
  s.PROP_OPT6 = 1;
  s.PROP_OPT7 = 1;
  s.PROP_OPT8 = 1.0;
  s.VEL_INLET_UOP = -1;  // no velocity-specified inlet unless the file names one
  return s;
}

void read_settings(const json& j, const std::string& path, Settings& s, std::string& velocity_inlet) {
  if (!j.is_object()) fail(path, "expected an object");
  for (auto it = j.begin(); it != j.end(); ++it) {
    const std::string place = child(path, it.key());
    if (it.key() == "velocity_inlet") {
      if (!it->is_string()) fail(place, "expected the name of a unit");
      velocity_inlet = it->get<std::string>();
      continue;
    }
    const SettingKey* key = nullptr;
    for (const SettingKey& k : SETTING_KEYS)
      if (it.key() == k.key) key = &k;
    if (key == nullptr) fail(place, "unknown key \"" + it.key() + "\"");
    auto* base = reinterpret_cast<unsigned char*>(&s);
    if (key->integer) {
      if (!it->is_number_integer()) fail(place, "expected a whole number");
      // Compared as a double, so that numbers beyond 64 bits cannot wrap into the range.
      const double v = it->get<double>();
      if (v < key->lo || v > key->hi)
        fail(place, outside_range(key->key, it->dump(), fmt(key->lo), fmt(key->hi), key->unit));
      const auto v32 = static_cast<int32_t>(v);
      std::memcpy(base + key->offset, &v32, sizeof v32);
    } else {
      const double v = Obj::check_number(*it, place);
      if (v < key->lo || v > key->hi) fail(place, outside_range(key->key, v, key->lo, key->hi, key->unit));
      std::memcpy(base + key->offset, &v, sizeof v);
    }
  }
  if (s.MAX_DT < s.MIN_DT)
    fail(child(path, j.contains("max_dt") ? "max_dt" : "min_dt"),
         "max_dt " + Obj::fmt(s.MAX_DT) + " s is below min_dt " + Obj::fmt(s.MIN_DT) + " s");
  // The cooldown mode lets the liquid condense and evaporate with the step: the engine
  // refuses it without transient phase change, so the file is refused first.
  if (s.SIM_MODE == 2 && s.PHASE_CHANGE < 2)
    fail(child(path, "sim_mode"), "the cooldown mode (sim_mode 2) needs transient phase change: give phase_change 2, 3 "
                                  "or 4 with it, or another sim_mode");
}

// ---- fluid state ----

/// A fluid state as the file gives it; pressure may be a profile [left, right].
struct StateInput {
  double p_left = 0.0, p_right = 0.0;
  double temperature = 0.0;
  double gas_holdup = 0.0, water_holdup = 0.0;
  double velocity[3] = {0.0, 0.0, 0.0};
  double density[3] = {0.0, 0.0, 0.0};
  double mass_flow = 0.0;
};

const std::initializer_list<const char*> STATE_KEYS = {"pressure", "temperature", "gas_holdup", "water_holdup",
                                                       "gas_velocity", "oil_velocity", "water_velocity",
                                                       "gas_density", "oil_density", "water_density"};

StateInput read_state(const json& j, const std::string& path, const StateInput& base, bool profile_allowed,
                     bool with_time_and_flow, std::vector<LoadWarning>& warnings, const PressureBand& likely = {}) {
  std::vector<const char*> keys(STATE_KEYS);
  if (with_time_and_flow) {
    keys.push_back("time");
    keys.push_back("mass_flow");
  }
  if (!j.is_object()) fail(path, "expected an object");
  for (auto it = j.begin(); it != j.end(); ++it)
    if (std::find_if(keys.begin(), keys.end(), [&](const char* k) { return it.key() == k; }) == keys.end())
      fail(child(path, it.key()), "unknown key \"" + it.key() + "\"");
  StateInput s = base;
  if (j.contains("pressure")) {
    const json& p = j.at("pressure");
    const std::string place = child(path, "pressure");
    if (p.is_array() && profile_allowed) {
      if (p.size() != 2) fail(place, "a pressure profile is [left, right]");
      s.p_left = Obj::check_number(p[0], child(place, 0));
      s.p_right = Obj::check_number(p[1], child(place, 1));
    } else {
      s.p_left = s.p_right = Obj::check_number(p, place);
    }
    for (std::size_t k = 0; k < 2; ++k) {
      const double pv = k == 0 ? s.p_left : s.p_right;
      const std::string at = p.is_array() ? child(place, k) : place;
      if (!(pv >= MIN_PRESSURE && pv <= MAX_PRESSURE)) {
        fail(at, outside_range("pressure", pv, MIN_PRESSURE, MAX_PRESSURE, "Pa") +
                     (pv < MIN_PRESSURE ? then(pressure_readings(pv, likely)) : std::string()));
      }
      if (pv < LOWEST_LIKELY_PRESSURE && (k == 0 || p.is_array()))
        warnings.push_back({at, "pressure " + fmt(pv) + " Pa is below " + fmt(LOWEST_LIKELY_PRESSURE / PA_PER_BAR) +
                                    " bar, lower than a pipeline runs at" + then(pressure_readings(pv, likely))});
    }
  }
  auto get = [&](const char* key, double& field, double lo, double hi, std::string_view unit) {
    if (!j.contains(key)) return;
    const std::string place = child(path, key);
    field = Obj::check_number(j.at(key), place);
    if (field < lo || field > hi) fail(place, outside_range(key, field, lo, hi, unit));
  };
  if (j.contains("temperature")) {
    const std::string place = child(path, "temperature");
    s.temperature = Obj::check_number(j.at("temperature"), place);
    if (!(s.temperature >= MIN_TEMPERATURE && s.temperature <= MAX_TEMPERATURE))
      fail(place, outside_range("temperature", s.temperature, MIN_TEMPERATURE, MAX_TEMPERATURE, "K") +
                      (s.temperature < MIN_TEMPERATURE ? then(celsius_reading(s.temperature)) : ""));
    if (s.temperature < COLDEST_LIKELY_TEMPERATURE)
      warnings.push_back({place, "temperature " + fmt(s.temperature) + " K is below " + fmt(COLDEST_LIKELY_TEMPERATURE) +
                                     " K, colder than a pipeline carries" + then(celsius_reading(s.temperature))});
  }
  get("gas_holdup", s.gas_holdup, 0.0, 1.0, "");
  get("water_holdup", s.water_holdup, 0.0, 1.0, "");
  constexpr const char* VELOCITY_KEYS[3] = {"gas_velocity", "oil_velocity", "water_velocity"};
  for (int k = 0; k < 3; ++k) {
    get(VELOCITY_KEYS[k], s.velocity[k], -1e4, 1e4, "m/s");
    // A network starts from the velocities its initial states give; a schedule's are the
    // boundary's (see the inlets' own warnings).
    if (!with_time_and_flow && j.contains(VELOCITY_KEYS[k]) && std::fabs(s.velocity[k]) > FASTEST_LIKELY_VELOCITY)
      warnings.push_back({child(path, VELOCITY_KEYS[k]),
                          std::string(VELOCITY_KEYS[k]) + " " + fmt(s.velocity[k]) + " m/s is faster than " +
                              fmt(FASTEST_LIKELY_VELOCITY) + " m/s, faster than a pipeline flows" +
                              then(readings(s.velocity[k], {{"cm/s", M_PER_CM}, {"mm/s", M_PER_MM}},
                                            -FASTEST_LIKELY_VELOCITY, FASTEST_LIKELY_VELOCITY, "m/s"))});
  }
  get("gas_density", s.density[0], 0.0, 1e5, "kg/m3");
  get("oil_density", s.density[1], 0.0, 1e5, "kg/m3");
  get("water_density", s.density[2], 0.0, 1e5, "kg/m3");
  if (with_time_and_flow) get("mass_flow", s.mass_flow, -1e9, 1e9, "kg/s");
  if (s.gas_holdup + s.water_holdup > 1.0 + 1e-12) fail(path, "gas and water holdups add up to more than 1");
  return s;
}

/// Phase states at fraction x (0 left .. 1 right) of a unit.
void phases_at(const StateInput& s, double x, int32_t nphase, PhaseState (&out)[3]) {
  const double p = s.p_left + (s.p_right - s.p_left) * x;
  const double water = nphase == 3 ? s.water_holdup : 0.0;
  const double holdup[3] = {s.gas_holdup, std::max(0.0, 1.0 - s.gas_holdup - water), water};
  for (int k = 0; k < 3; ++k) {
    out[k] = PhaseState{};
    out[k].pressure = p;
    out[k].temperature = s.temperature;
    out[k].density = s.density[k];
    out[k].holdup = holdup[k];
    out[k].velocity = s.velocity[k];
    out[k].mass_flux = s.density[k] * holdup[k] * s.velocity[k];
  }
  if (nphase == 2) {
    // A two-phase network has no water: the host's mark for a missing water velocity.
    out[2].velocity = HOST_UNSET_VALUE;
    out[2].mass_flux = 0.0;
  }
}

// ---- units ----

struct UnitEntry {
  Unit* unit = nullptr;
  std::string path;
};

/// The layers of a unit, one list that all its elements share.
std::shared_ptr<std::vector<InsulationLayer>> read_layers(const Obj& o, double t_fluid, double t_outside) {
  auto shared = std::make_shared<std::vector<InsulationLayer>>();
  std::vector<InsulationLayer>& layers = *shared;
  if (!o.has("insulation")) return shared;
  const json& a = array_at(o, "insulation", true);
  if (a.size() > 14) fail(o.path("insulation"), "at most 14 insulation layers");
  for (std::size_t k = 0; k < a.size(); ++k) {
    Obj l(a[k], child(o.path("insulation"), k), {"thickness", "density", "conductivity", "heat_capacity"});
    InsulationLayer layer;
    layer.thickness = l.positive("thickness", "m");
    layer.density = l.positive("density", "kg/m3");
    layer.conductivity = l.positive("conductivity", "W/(m K)");
    layer.heat_capacity = l.positive("heat_capacity", "J/(kg K)");
    // A linear temperature profile from the fluid to the surroundings.
    const double n = static_cast<double>(a.size());
    layer.t_internal = t_fluid + (t_outside - t_fluid) * static_cast<double>(k) / n;
    layer.t_external = t_fluid + (t_outside - t_fluid) * static_cast<double>(k + 1) / n;
    layers.push_back(layer);
  }
  return shared;
}

/// Largest wall roughness a file may give [m].
constexpr double MAX_ROUGHNESS = 1.0;

/// A wall roughness [m], from 0 to MAX_ROUGHNESS, or the fallback; beyond, the refusal says
/// what it would be if meant in mm.
double read_roughness(const Obj& o, double bore, double fallback) {
  const double r = o.number("roughness", fallback);
  if (!(r >= 0.0 && r <= MAX_ROUGHNESS))
    fail(o.path("roughness"), outside_range("roughness", r, 0.0, MAX_ROUGHNESS, "m") +
                                  (r > MAX_ROUGHNESS ? then(roughness_reading(r, bore)) : std::string()));
  return r;
}

/// A bore or a wall roughness the file gives that no pipeline has, most likely given in mm
/// or inches for metres, is taken with a warning that says what it would be.
void weigh_bore(const Obj& o, const Geometry& g, std::vector<LoadWarning>& warnings) {
  if (o.has("diameter") && g.diameter > WIDEST_LIKELY_BORE)
    warnings.push_back({o.path("diameter"), "diameter " + fmt(g.diameter) + " m is above " +
                                                fmt(WIDEST_LIKELY_BORE) + " m, wider than a pipeline's bore" +
                                                then(bore_readings(g.diameter))});
  const double roughest = roughest_likely(g.diameter);
  if (o.has("roughness") && g.roughness > roughest) {
    const std::string bound = roughest < ROUGHEST_LIKELY_WALL
                                  ? fmt(ROUGHEST_LIKELY_SHARE_OF_BORE * 100.0) + " % of the bore (" + fmt(roughest) +
                                        " m of " + fmt(g.diameter) + " m)"
                                  : fmt(ROUGHEST_LIKELY_WALL / M_PER_MM) + " mm";
    warnings.push_back({o.path("roughness"), "roughness " + fmt(g.roughness) + " m is above " + bound +
                                                 ", rougher than a pipe's wall" +
                                                 then(roughness_reading(g.roughness, g.diameter))});
  }
}

UnitType parse_type(const json& j, const std::string& place) {
  if (!j.is_string()) fail(place, "expected a unit type");
  const std::string t = j.get<std::string>();
  for (UnitType u : {UnitType::Pipe, UnitType::Valve, UnitType::Swage, UnitType::TJunction, UnitType::Separator})
    if (t == type_name(u)) return u;
  fail(place, "unknown unit type \"" + t + "\" (expected Pipe, Valve, Swage, TJunction or Separator)");
}

/// Cells of a network counted as its units are built, against the network's limit.
struct CellCount {
  int64_t limit = 0;
  int64_t used = 0;
};

void build_unit(Network& net, const json& j, const std::string& path, const StateInput& initial,
                std::map<std::string, UnitEntry>& by_name, CellCount& count, std::vector<LoadWarning>& warnings) {
  if (!j.is_object()) fail(path, "expected an object");
  if (!j.contains("type")) fail(path, "missing \"type\"");
  const UnitType type = parse_type(j.at("type"), child(path, "type"));
  const bool tee = type == UnitType::TJunction || type == UnitType::Separator;
  Obj o(j, path,
        {"name", "type", "cells", "length", "diameter", "roughness", "sine", "origin", "insulation", "outside",
         "initial", "side"});
  const std::string name = o.text("name");
  if (name.empty() || name.find('.') != std::string::npos) fail(o.path("name"), "a unit name is not empty and has no \".\"");
  if (by_name.count(name) != 0) fail(o.path("name"), "unit name \"" + name + "\" used twice");

  // Chain shape: pipes have any number of cells; valves, swages, tees and separators one.
  const int64_t cells = o.integer("cells", 1, type == UnitType::Pipe ? MAX_PIPE_CELLS : INT32_MAX, 1);
  if (type != UnitType::Pipe && cells != 1)
    fail(o.path("cells"), std::string("a ") + type_name(type) + " has a chain of exactly one cell");
  if (o.has("side") && !tee) fail(o.path("side"), std::string("a ") + type_name(type) + " has no side branch");
  // Checked before any element is made, so that a short file cannot take all memory.
  if (cells > count.limit - count.used)
    fail(o.has("cells") ? o.path("cells") : path,
         "the network would hold more than " + std::to_string(count.limit) + " cells, the most for a fluid of " +
             std::to_string(net.composition.size()) + " components (" + std::to_string(count.used) +
             " in the units before this one)");
  count.used += cells;

  const double length = type == UnitType::Pipe ? o.positive("length", "m") : o.positive("length", 1.0, "m");
  Geometry g;
  g.diameter = o.positive("diameter", "m");
  g.roughness = read_roughness(o, g.diameter, 4.5e-5);
  g.sine = o.number_in("sine", -1.0, 1.0, 0.0, "");
  weigh_bore(o, g, warnings);
  StateInput state = initial;
  if (o.has("initial"))
    state = read_state(o.at("initial"), o.path("initial"), initial, type == UnitType::Pipe, false, warnings);
  double t_out = state.temperature, htc = 0.0;
  if (o.has("outside")) {
    Obj out(o.at("outside"), o.path("outside"), {"temperature", "htc"});
    if (out.has("temperature") && out.number("temperature") < MIN_TEMPERATURE)
      fail(out.path("temperature"), outside_range("temperature", out.number("temperature"), MIN_TEMPERATURE,
                                                  MAX_TEMPERATURE, "K") +
                                        then(celsius_reading(out.number("temperature"))));
    t_out = out.number_in("temperature", MIN_TEMPERATURE, MAX_TEMPERATURE, state.temperature, "K");
    if (out.has("temperature") && t_out < COLDEST_LIKELY_TEMPERATURE)
      warnings.push_back({out.path("temperature"), "temperature " + fmt(t_out) + " K is below " +
                                                       fmt(COLDEST_LIKELY_TEMPERATURE) +
                                                       " K, colder than a pipeline's surroundings" +
                                                       then(celsius_reading(t_out))});
    htc = out.number_in("htc", 0.0, 1e6, 0.0, "W/(m2 K)");
  }
  ElementData data;
  data.geometry = g;
  data.layers = read_layers(o, state.temperature, t_out);
  data.external_temperature = t_out;
  data.external_htc = htc;

  Unit& u = net.add_unit(name, type);
  if (o.has("origin")) {
    const json& a = o.at("origin");
    if (!a.is_array() || a.size() != 2) fail(o.path("origin"), "an origin is [x, y]");
    u.summary.x_origin = Obj::check_number(a[0], child(o.path("origin"), 0));
    u.summary.y_origin = Obj::check_number(a[1], child(o.path("origin"), 1));
  }
  // Main chain: face, cell, face, ..., face. A face's length is the length of its control
  // volume on the staggered grid: half of each cell it touches.
  const double dx = length / static_cast<double>(cells);
  const int64_t n_elements = 2 * cells + 1;
  for (int64_t i = 1; i <= n_elements; ++i) {
    const bool cell = i % 2 == 0;
    data.geometry.length = cell ? dx : ((i == 1 || i == n_elements) ? 0.5 * dx : dx);
    // A face element carries the state of the cell on its right, as the engine writes it
    // back and reads it from there; so each cell starts at the pressure of its centre and
    // only the last face holds the right end's.
    const int64_t at = cell || i == n_elements ? i : i + 1;
    phases_at(state, static_cast<double>(at - 1) / static_cast<double>(n_elements - 1), net.nphase, data.phase);
    net.append(u, MAIN_CHAIN, data);
  }
  if (tee) {
    ElementData side = data;
    if (o.has("side")) {
      Obj s(o.at("side"), o.path("side"), {"diameter", "roughness", "sine", "length"});
      side.geometry.diameter = s.positive("diameter", g.diameter, "m");
      side.geometry.roughness = read_roughness(s, side.geometry.diameter, g.roughness);
      side.geometry.sine = s.number_in("sine", -1.0, 1.0, g.sine, "");
      side.geometry.length = s.positive("length", 0.5 * dx, "m");
      weigh_bore(s, side.geometry, warnings);
    } else {
      side.geometry.length = 0.5 * dx;
    }
    phases_at(state, 0.5, net.nphase, side.phase);
    net.append(u, SIDE_CHAIN, side);
  }
  by_name[name] = UnitEntry{&u, path};
}

/// "P1.right" -> unit and end.
std::pair<Unit*, EndKind> parse_end(const json& j, const std::string& place, const std::map<std::string, UnitEntry>& by_name) {
  if (!j.is_string()) fail(place, "expected a unit end such as \"P1.right\"");
  const std::string s = j.get<std::string>();
  const std::size_t dot = s.rfind('.');
  if (dot == std::string::npos) fail(place, "\"" + s + "\" names no end (left, right or side)");
  const std::string name = s.substr(0, dot), end = s.substr(dot + 1);
  auto it = by_name.find(name);
  if (it == by_name.end()) fail(place, "no unit named \"" + name + "\"");
  Unit* u = it->second.unit;
  EndKind kind = EndKind::Left;
  if (end == "left") kind = EndKind::Left;
  else if (end == "right") kind = EndKind::Right;
  else if (end == "side") kind = EndKind::Side;
  else fail(place, "unknown end \"" + end + "\" (left, right or side)");
  if (kind == EndKind::Side && u->side.empty()) fail(place, "unit \"" + name + "\" has no side branch");
  return {u, kind};
}

std::string end_label(const Unit* u, EndKind e) { return u->name + "." + end_name(e); }

/// Relative difference of two joined ends' bores (in diameter or in flow area) from which
/// the engine stops the first step: each side of a junction builds its face from its own
/// bore, and the two faces must agree.
constexpr double BORE_TOLERANCE = 1.0e-4;

/// Pipes, tees and separators build their junction faces from their own bore; a valve or
/// a swage sets the faces on both its sides to its own, so a change of bore is made there.
bool builds_its_own_junction_face(UnitType t) {
  return t == UnitType::Pipe || t == UnitType::TJunction || t == UnitType::Separator;
}

double end_bore(const Unit& u, EndKind e) {
  const ChainElement* el = u.end_element(e);
  return el != nullptr && el->geometry != nullptr ? el->geometry->diameter : 0.0;
}

/// Two ends joined directly must have one bore (the engine compares them from either side).
void check_bores(const Unit& a, EndKind ea, const Unit& b, EndKind eb, const std::string& place) {
  if (!builds_its_own_junction_face(a.type) || !builds_its_own_junction_face(b.type)) return;
  const double da = end_bore(a, ea), db = end_bore(b, eb);
  auto agree = [](double own, double other) { return std::fabs(own - other) < BORE_TOLERANCE * own; };
  if (agree(da, db) && agree(db, da) && agree(da * da, db * db) && agree(db * db, da * da)) return;
  fail(place, end_label(&a, ea) + " (bore " + Obj::fmt(da) + " m) and " + end_label(&b, eb) + " (bore " +
                  Obj::fmt(db) + " m) are joined directly but differ in bore: join them through a Swage");
}

// ---- layouts the engine builds ----
//
// The engine's network builder numbers every line from its left end to its right: the left
// end of a unit meets the right end of the unit before it (or, for a pipe, a tee's or
// separator's side branch), a side branch is the start of a pipe, and a valve or swage
// becomes part of the unit on its left, at whose last face it acts. Other layouts stop
// its build with a connectivity or count error that names neither the place in the file
// nor what to write instead (two right ends joined number only when both are pipes
// between two boundaries); they are refused here.

std::string unit_words(const Unit* u) { return std::string(type_name(u->type)) + " " + u->name; }

void check_connection_layout(const std::string& place, const Unit* a, EndKind ea, const Unit* b, EndKind eb) {
  if (ea == EndKind::Left && eb == EndKind::Left)
    fail(place, "joins two left ends, " + end_label(a, ea) + " and " + end_label(b, eb) +
                    ": the engine takes every line from its left end to its right, so a connection joins the right "
                    "end of one unit (or a side branch) to the left end of the next; turn " + b->name +
                    " around (its right end joined to " + end_label(a, ea) + ", its left end where its right end was)");
  if (ea == EndKind::Right && eb == EndKind::Right)
    fail(place, "joins two right ends, " + end_label(a, ea) + " and " + end_label(b, eb) +
                    ": the engine takes every line from its left end to its right, so a connection joins the right "
                    "end of one unit (or a side branch) to the left end of the next; turn " + b->name +
                    " around (its left end joined to " + end_label(a, ea) + ", its right end where its left end was)");
  if (ea != EndKind::Side && eb != EndKind::Side) return;
  const bool a_side = ea == EndKind::Side;
  const Unit* tee = a_side ? a : b;
  const Unit* other = a_side ? b : a;
  const EndKind end = a_side ? eb : ea;
  if (other->type == UnitType::Pipe && end == EndKind::Left) return;
  const std::string what = "joins the side branch of " + unit_words(tee) + " to " + end_label(other, end) +
                           ": the engine takes a side branch only as the start of a pipe, joined to the pipe's left "
                           "end; ";
  if (other->type == UnitType::Pipe)
    fail(place, what + "join " + other->name + ".left to " + end_label(tee, EndKind::Side) + " instead and put on " +
                    other->name + ".right what is on its left end now (a line that feeds the tee then flows from "
                    "its right end to its left, towards the tee)");
  fail(place, what + "put a pipe between them (" + end_label(tee, EndKind::Side) + " to the pipe's left end, its right "
                  "end to " + end_label(other, end) + ")");
}

void check_boundary_layout(const std::string& place, const Unit* u, EndKind e, const std::string& kind) {
  if (!u->valve_like() || e != EndKind::Left) return;
  fail(place, unit_words(u) + " carries the " + kind + " on its left end, but the engine makes a " +
                  type_name(u->type) + " part of the unit joined to its left end, and here there is none: put a pipe "
                  "between them (the " + kind + " on the pipe's left end, the pipe's right end joined to " + u->name +
                  ".left), or turn the line around so that the " + kind + " is on " + u->name + ".right");
}

/// What meets one end of a unit: the end of another unit across a connection, or a boundary.
struct EndUse {
  const Unit* unit = nullptr;  ///< the unit across the connection; null at a boundary
  EndKind end = EndKind::Left;
  std::string place;           ///< the connection's or the boundary's pointer
  std::string at, kind;        ///< a boundary's end ("P1.right") and kind ("inlet", "outlet")
};

/// Every end of every unit, by the unit's position in the file.
struct NetworkEnds {
  std::vector<const Unit*> units;
  std::map<const Unit*, std::size_t> index;
  std::vector<std::array<EndUse, 3>> uses;

  EndUse& use(const Unit* u, EndKind e) { return uses[index.at(u)][static_cast<std::size_t>(e)]; }
  static bool has(const Unit* u, EndKind e) { return e != EndKind::Side || !u->side.empty(); }
};

/// What the engine finds beyond an end of one of its components: valves and swages are
/// part of the unit on their left, so it looks through them to the next pipe, tee or
/// separator (`unit`), or to the boundary (`use`, with no unit).
struct Beyond {
  const Unit* unit = nullptr;
  EndKind end = EndKind::Left;
  const EndUse* use = nullptr;
};

Beyond beyond(NetworkEnds& n, const Unit* u, EndKind e) {
  for (std::size_t hops = 0; hops <= n.units.size(); ++hops) {
    const EndUse& use = n.use(u, e);
    if (use.unit == nullptr) return {nullptr, e, &use};
    if (!use.unit->valve_like()) return {use.unit, use.end, &use};
    u = use.unit;
    e = use.end == EndKind::Left ? EndKind::Right : EndKind::Left;
  }
  return {};  // a ring of valves and swages: nothing the engine builds
}

/// A network in more than one piece: the engine orders and solves the one connected
/// network reached from its first inlet, and its build fails on units it never reaches.
void check_one_network(NetworkEnds& n, const std::map<std::string, UnitEntry>& by_name) {
  std::vector<std::size_t> group(n.units.size(), 0);
  std::size_t groups = 0;
  for (std::size_t k = 0; k < n.units.size(); ++k) {
    if (group[k] != 0) continue;
    group[k] = ++groups;
    std::vector<std::size_t> stack{k};
    while (!stack.empty()) {
      const std::size_t at = stack.back();
      stack.pop_back();
      for (const EndUse& use : n.uses[at])
        if (use.unit != nullptr && group[n.index.at(use.unit)] == 0) {
          group[n.index.at(use.unit)] = groups;
          stack.push_back(n.index.at(use.unit));
        }
    }
  }
  if (groups < 2) return;
  std::string list;
  std::size_t second = 0;
  for (std::size_t g = 1; g <= groups; ++g) {
    list += g == 1 ? "" : g == groups ? " and " : ", ";
    std::size_t shown = 0;
    for (std::size_t k = 0; k < n.units.size(); ++k) {
      if (group[k] != g) continue;
      if (g == 2 && shown == 0) second = k;
      if (shown < 3) list += std::string(shown == 0 ? "(" : ", ") + n.units[k]->name;
      else if (shown == 3) list += ", ...";
      ++shown;
    }
    list += ")";
  }
  fail(by_name.at(n.units[second]->name).path,
       "the units form " + std::to_string(groups) + " separate networks, " + list +
           ": the engine solves one connected network, so join them, or run each in a file of its own");
}

/// The engine orders its components by a walk from the first inlet (in the order of the
/// units and of their left, right and side ends; without an inlet from the first boundary
/// or pipe): a pipe is left by its other end, a tee or separator by its next main end
/// (the left one when entered by the side) while its third end waits in a queue. At each
/// end of a tee or separator, the component it meets first in this order holds the
/// junction. The tee's own cell is solved in the row of a main-end junction that the tee
/// holds; a tee that holds neither, while its side meets a line, has no row for its cell,
/// and the engine stops at its first step ("junction pattern not supported"). That is a
/// tee with boundaries on both main ends, or with a boundary on one and the walk coming in
/// from the other.
void check_tee_order(NetworkEnds& n) {
  const auto start = [&]() -> std::pair<const Unit*, EndKind> {
    for (bool inlet : {true, false})
      for (const Unit* u : n.units) {
        for (EndKind e : {EndKind::Left, EndKind::Right, EndKind::Side})
          if (NetworkEnds::has(u, e) && n.use(u, e).unit == nullptr && (!inlet || n.use(u, e).kind == "inlet"))
            return {u, e};
        if (!inlet && u->type == UnitType::Pipe) return {u, EndKind::Left};
      }
    return {nullptr, EndKind::Left};
  }();
  if (start.first == nullptr) return;
  const std::string first =
      n.use(start.first, start.second).kind == "inlet" ? "file's first inlet" : "file's first boundary";
  std::vector<std::size_t> position(n.units.size(), 0);
  std::size_t filled = 0;
  std::deque<std::pair<const Unit*, EndKind>> queue;
  std::optional<std::pair<const Unit*, EndKind>> next;
  if (n.use(start.first, start.second).unit != nullptr) {
    queue.emplace_back(start);  // a pipe first: its left end is followed last
    next = start;
  } else if (!start.first->valve_like()) {
    next = start;
  } else if (const Beyond b = beyond(n, start.first, EndKind::Left); b.unit != nullptr) {
    next = {b.unit, b.end};  // a boundary behind a valve or swage: the unit on its left
  }
  while (true) {
    if (next && position[n.index.at(next->first)] == 0) {
      const auto [u, e] = *next;
      position[n.index.at(u)] = ++filled;
      EndKind on = e == EndKind::Left ? EndKind::Right : EndKind::Left;
      if (u->type != UnitType::Pipe) {
        if (e == EndKind::Side) {
          queue.emplace_back(u, EndKind::Right);
        } else {
          queue.emplace_back(u, EndKind::Side);
        }
      }
      const Beyond b = beyond(n, u, on);
      next.reset();
      if (b.unit != nullptr) next = {b.unit, b.end};
      continue;
    }
    next.reset();
    if (queue.empty()) break;
    const auto [u, e] = queue.front();
    queue.pop_front();
    if (const Beyond b = beyond(n, u, e); b.unit != nullptr) next = {b.unit, b.end};
  }
  for (const Unit* t : n.units) {
    if (t->type != UnitType::TJunction && t->type != UnitType::Separator) continue;
    const std::size_t own = position[n.index.at(t)];
    if (own == 0) continue;
    const Beyond left = beyond(n, t, EndKind::Left), right = beyond(n, t, EndKind::Right);
    const Beyond side = beyond(n, t, EndKind::Side);
    const auto holds = [&](const Beyond& b) { return b.unit != nullptr && position[n.index.at(b.unit)] > own; };
    if (side.unit == nullptr || holds(left) || holds(right)) continue;
    if (left.use == nullptr || right.use == nullptr) continue;
    const std::string layout = unit_words(t) + " has its side joined to a line while ";
    const std::string why = ": the engine solves its cell with the unit beyond a main end that it reaches after it, "
                            "and there is none here; ";
    if (left.unit != nullptr && right.unit != nullptr)
      fail(right.use->place,
           layout + "the engine reaches both its left and right ends before it (a loop closes there)" + why +
               "open the loop with a boundary");
    // The main end to give a pipe: the one with a boundary; of two, the one the walk does
    // not start from.
    const bool both = left.unit == nullptr && right.unit == nullptr;
    const bool on_right = right.unit == nullptr && !(both && start.first == t && start.second == EndKind::Right);
    const EndUse& end = on_right ? *right.use : *left.use;
    const std::string where = both ? "boundaries are on its left and right ends"
                                   : std::string("a boundary is on its ") + (on_right ? "right" : "left") +
                                         " end and the " + first + " lies beyond its " + (on_right ? "left" : "right") +
                                         " end";
    if (on_right)
      fail(end.place, layout + where + why + "put a pipe between " + end.at + " and the " + end.kind + " (" + end.at +
                          " joined to the pipe's left end, the " + end.kind + " on its right end)");
    fail(end.place, layout + where + why + "put a pipe between the " + end.kind + " and " + end.at + " (the " +
                        end.kind + " on the pipe's left end, its right end joined to " + end.at + ")");
  }
}

/// Where a boundary's pressure is likely meant: where a pipeline runs, and within
/// BOUNDARY_PRESSURE_RATIO of the pressures the network starts at.
PressureBand boundary_band(double lowest, double highest) {
  if (!(highest > 0.0)) return {};
  return {std::max(LOWEST_LIKELY_PRESSURE, lowest / BOUNDARY_PRESSURE_RATIO),
          std::min(HIGHEST_LIKELY_PRESSURE, highest * BOUNDARY_PRESSURE_RATIO)};
}

/// A boundary's pressure far above or below every pressure the network starts at: the
/// boundary's, or the network's, most likely given in kPa, bar or psi for pascal.
void weigh_boundary_pressure(double p, double lowest, double highest, const std::string& place,
                             std::vector<LoadWarning>& warnings) {
  const std::string initial = "the network's initial pressures (" + fmt(lowest) + " .. " + fmt(highest) + " Pa)";
  if (p * BOUNDARY_PRESSURE_RATIO < lowest) {
    warnings.push_back({place, "boundary pressure " + fmt(p) + " Pa is less than a tenth of " + initial +
                                   then(pressure_readings(p, boundary_band(lowest, highest)))});
  } else if (p > BOUNDARY_PRESSURE_RATIO * highest) {
    warnings.push_back({place, "boundary pressure " + fmt(p) + " Pa is more than ten times " + initial +
                                   ": if those are meant in kPa, bar or psi, give them in pascal"});
  }
}

/// An inlet's point whose mass_flow is negative draws that much out of the network through
/// the inlet (its mass flow is positive into the network): most likely a sign given the
/// wrong way, and warned of as such.
void weigh_inlet_flow(const json& point, const StateInput& s, const std::string& place,
                      std::vector<LoadWarning>& warnings) {
  if (!point.contains("mass_flow") || !(s.mass_flow < 0.0)) return;
  warnings.push_back({child(place, "mass_flow"),
                      "mass_flow " + fmt(s.mass_flow) + " kg/s is negative, so the inlet draws " + fmt(-s.mass_flow) +
                          " kg/s out of the network: an inlet's mass_flow is positive into the network; if " +
                          fmt(-s.mass_flow) + " kg/s is meant to enter, give " + fmt(-s.mass_flow)});
}

/// What the schedule of the velocity inlet gives that the inlet does not bring: the engine's
/// velocity inlet brings gas alone, at the schedule's gas_velocity, so a liquid velocity, a
/// holdup other than all gas and a mass flow are not taken. Each key once, in the order
/// found, with the pointer of the first.
struct NotTaken {
  std::string first;
  std::vector<std::string> keys;

  void weigh(const json& point, const std::string& place) {
    const std::pair<const char*, bool (*)(double)> rules[] = {
        {"oil_velocity", [](double v) { return v != 0.0; }},
        {"water_velocity", [](double v) { return v != 0.0; }},
        {"gas_holdup", [](double v) { return v != 1.0; }},
        {"water_holdup", [](double v) { return v != 0.0; }},
        {"mass_flow", [](double v) { return v != 0.0; }},
    };
    for (const auto& [key, not_gas_alone] : rules) {
      if (!point.contains(key) || !not_gas_alone(point.at(key).get<double>())) continue;
      if (first.empty()) first = child(place, key);
      if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.emplace_back(key);
    }
  }
  [[nodiscard]] std::string message(const std::string& end) const {
    std::string list;
    for (std::size_t k = 0; k < keys.size(); ++k)
      list += (k == 0 ? "" : k + 1 == keys.size() ? " and " : ", ") + keys[k];
    return "the inlet at " + end + " is the velocity inlet (/settings/velocity_inlet): it brings gas alone, at its " +
           "schedule's gas_velocity, and does not take the " + list + " its schedule gives";
  }
};

SchedulePoint point_from(const StateInput& s, double time, int32_t nphase) {
  SchedulePoint p;
  p.time = time;
  phases_at(s, 0.0, nphase, p.phase);
  p.mass_flow = s.mass_flow;
  return p;
}

/// One axis of generated property tables: a list of values, or {"min", "max", "points"}
/// for evenly spaced ones. Either way 2 to 40 values (what the engine's table holds),
/// each from `lo` (above 0) to `hi`, and above the one before it.
std::vector<double> read_table_axis(const json& j, const std::string& path, const char* quantity, double lo, double hi,
                                    std::string_view unit) {
  const auto max_points = static_cast<int64_t>(vtd::TAB_MAX_POINTS);
  auto check = [=](double v, const std::string& place) {
    if (!(v >= lo && v <= hi)) fail(place, outside_range(quantity, v, lo, hi, unit));
  };
  std::vector<double> axis;
  if (j.is_object()) {
    Obj range(j, path, {"min", "max", "points"});
    const double first = range.number("min"), last = range.number("max");
    check(first, range.path("min"));
    check(last, range.path("max"));
    if (!(last > first))
      fail(range.path("max"),
           "max " + with_unit(Obj::fmt(last), unit) + " is not above min " + with_unit(Obj::fmt(first), unit));
    if (!range.has("points")) fail(path, "missing \"points\"");
    const int64_t n = range.integer("points", 2, max_points, 2);
    for (int64_t k = 0; k < n; ++k)
      axis.push_back(first + (last - first) * static_cast<double>(k) / static_cast<double>(n - 1));
    axis.back() = last;
    return axis;
  }
  if (!j.is_array()) fail(path, "expected a list of values or {\"min\", \"max\", \"points\"}");
  if (j.size() < 2 || j.size() > static_cast<std::size_t>(max_points))
    fail(path, "an axis has 2 to " + std::to_string(max_points) + " values, not " + std::to_string(j.size()));
  for (std::size_t k = 0; k < j.size(); ++k) {
    const std::string place = child(path, k);
    const double v = Obj::check_number(j[k], place);
    check(v, place);
    if (k > 0 && !(v > axis.back()))
      fail(place, "values increase: " + with_unit(Obj::fmt(v), unit) + " is not above " +
                      with_unit(Obj::fmt(axis.back()), unit));
    axis.push_back(v);
  }
  return axis;
}

LoadedNetwork parse(const json& doc, const std::string& base_dir, Layouts layouts) {
  Obj top(doc, "", {"network_id", "phases", "fluid", "settings", "windows", "initial", "units", "connections",
                    "boundaries", "description"});
  LoadedNetwork out;
  out.network = std::make_unique<Network>();
  Network& net = *out.network;

  // Network id: it names the run files, so six characters of letters, digits, "-", "_".
  const std::string id = top.text("network_id");
  bool id_ok = id.size() == 6;
  for (char c : id) id_ok = id_ok && (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_');
  if (!id_ok) fail(top.path("network_id"), "\"" + id + "\" is not six characters of letters, digits, \"-\" or \"_\"");
  net.id = id;
  net.nphase = static_cast<int32_t>(top.integer("phases", 2, 3, 2));

  // Fluid: property table files and/or a composition (the driver generates the tables
  // from the composition when no files are named, on the axes given or its own).
  Obj fluid(top.at("fluid"), top.path("fluid"), {"tables", "components", "table_axes"});
  if (!fluid.has("tables") && !fluid.has("components")) fail(fluid.path(), "give \"tables\" or \"components\"");
  if (fluid.has("tables")) {
    const json& t = array_at(fluid, "tables");
    const std::size_t want = net.nphase == 3 ? 2 : 1;
    if (t.size() != want)
      fail(fluid.path("tables"), std::to_string(net.nphase) + "-phase networks take " + std::to_string(want) +
                                     " table file(s): gas/oil" + (want == 2 ? " and water" : ""));
    for (std::size_t k = 0; k < t.size(); ++k) {
      if (!t[k].is_string() || t[k].get<std::string>().empty()) fail(child(fluid.path("tables"), k), "expected a file name");
      std::filesystem::path p(t[k].get<std::string>());
      if (p.is_relative()) p = std::filesystem::path(base_dir) / p;
      out.table_files.push_back(p.lexically_normal().string());
    }
  }
  if (fluid.has("components")) {
    if (fluid.has("tables"))
      fail(fluid.path("components"), "give \"tables\" or \"components\", not both: the engine takes its properties "
                                     "from the tables and has no use for a composition beside them");
    const json& c = array_at(fluid, "components");
    if (c.size() > static_cast<std::size_t>(MAX_CHEMICAL_COMPONENTS))
      fail(fluid.path("components"), "at most " + std::to_string(MAX_CHEMICAL_COMPONENTS) + " components");
    double sum = 0.0;
    for (std::size_t k = 0; k < c.size(); ++k) {
      Obj comp(c[k], child(fluid.path("components"), k), {"name", "id", "molar_mass", "fraction"});
      ChemicalComponent cc;
      cc.name = comp.text("name");
      cc.id = static_cast<int32_t>(comp.integer("id", 0, INT32_MAX, static_cast<int64_t>(k + 1)));
      cc.molar_mass = comp.positive("molar_mass", "kg/kmol");
      cc.fraction = comp.number_in("fraction", 0.0, 1.0, 0.0, "");
      sum += cc.fraction;
      out.components.push_back(cc);
    }
    if (const std::string fault = vtd::mole_fraction_sum_fault(sum); !fault.empty()) fail(fluid.path("components"), fault);
    for (ChemicalComponent& cc : out.components) {
      cc.fraction /= sum;  // rescaled to add up to 1
      net.component_ids.push_back(cc.id);
      net.molar_masses.push_back(cc.molar_mass);
      net.composition.push_back(cc.fraction);
    }
  }
  if (fluid.has("table_axes")) {
    if (fluid.has("tables") || !fluid.has("components"))
      fail(fluid.path("table_axes"), "axes are for tables generated from the \"components\", without \"tables\"");
    Obj axes(fluid.at("table_axes"), fluid.path("table_axes"), {"pressure", "temperature"});
    // Within the range of the states.
    if (axes.has("pressure"))
      out.table_pressures = read_table_axis(axes.at("pressure"), axes.path("pressure"), "pressure", MIN_PRESSURE,
                                               MAX_PRESSURE, "Pa");
    if (axes.has("temperature"))
      out.table_temperatures = read_table_axis(axes.at("temperature"), axes.path("temperature"), "temperature",
                                                  MIN_TEMPERATURE, MAX_TEMPERATURE, "K");
  }

  // Settings and windows.
  net.run_settings = default_settings();
  std::string velocity_inlet;
  if (top.has("settings")) read_settings(top.at("settings"), top.path("settings"), net.run_settings, velocity_inlet);
  net.run_settings.NPHASE = net.nphase;
  const json& windows = array_at(top, "windows");
  out.start_time = net.run_settings.START_TIME;
  double last = out.start_time;
  for (std::size_t k = 0; k < windows.size(); ++k) {
    const std::string place = child(top.path("windows"), k);
    const double end = Obj::check_number(windows[k], place);
    if (!(end > last)) fail(place, "a window ends after the start time and after the window before it");
    out.window_ends.push_back(end);
    last = end;
  }
  net.run_settings.END_TIME = out.window_ends.front();

  // Units with their chains.
  StateInput initial;
  initial.temperature = 288.15;
  initial.p_left = initial.p_right = 1e5;
  initial.gas_holdup = 1.0;
  if (top.has("initial"))
    initial = read_state(top.at("initial"), top.path("initial"), initial, false, false, out.warnings);
  std::map<std::string, UnitEntry> by_name;
  const json& units = array_at(top, "units");
  CellCount cells{network_cell_limit(net.composition.size()), 0};
  for (std::size_t k = 0; k < units.size(); ++k)
    build_unit(net, units[k], child(top.path("units"), k), initial, by_name, cells, out.warnings);
  // The pressures the network starts at, against which a boundary's are weighed.
  double p_lowest = MAX_PRESSURE, p_highest = 0.0;
  for (const ChainElement& e : net.elements) {
    p_lowest = std::min(p_lowest, e.fluid->phase[0].pressure);
    p_highest = std::max(p_highest, e.fluid->phase[0].pressure);
  }

  if (!velocity_inlet.empty()) {
    auto it = by_name.find(velocity_inlet);
    if (it == by_name.end()) fail(child(top.path("settings"), "velocity_inlet"), "no unit named \"" + velocity_inlet + "\"");
    int32_t index = 0;
    for (const Unit& u : net.units) {
      if (&u == it->second.unit) break;
      ++index;
    }
    for (Settings& s : net.settings) s.VEL_INLET_UOP = index;
    net.run_settings.VEL_INLET_UOP = index;
  }

  // Connections and boundaries: every end is used once, and every end is used.
  NetworkEnds ends;
  for (const Unit& u : net.units) {
    ends.index[&u] = ends.units.size();
    ends.units.push_back(&u);
  }
  ends.uses.resize(ends.units.size());
  std::map<std::string, std::string> used;  // end label -> place that used it
  auto claim = [&used](const std::string& label, const std::string& place) {
    auto it = used.find(label);
    if (it != used.end()) fail(place, "end " + label + " is already used at " + it->second);
    used[label] = place;
  };
  if (top.has("connections")) {
    const json& conns = array_at(top, "connections", true);
    for (std::size_t k = 0; k < conns.size(); ++k) {
      const std::string place = child(top.path("connections"), k);
      if (!conns[k].is_array() || conns[k].size() != 2) fail(place, "a connection is [\"A.right\", \"B.left\"]");
      auto [ua, ea] = parse_end(conns[k][0], child(place, 0), by_name);
      auto [ub, eb] = parse_end(conns[k][1], child(place, 1), by_name);
      if (ua == ub) fail(place, "a connection joins two different units");
      claim(end_label(ua, ea), child(place, 0));
      claim(end_label(ub, eb), child(place, 1));
      if (layouts == Layouts::Engine) check_connection_layout(place, ua, ea, ub, eb);
      check_bores(*ua, ea, *ub, eb, place);
      ends.use(ua, ea) = EndUse{ub, eb, place, {}, {}};
      ends.use(ub, eb) = EndUse{ua, ea, place, {}, {}};
      net.connect(*ua, ea, *ub, eb);
    }
  }
  if (top.has("boundaries")) {
    const json& bnds = array_at(top, "boundaries", true);
    for (std::size_t k = 0; k < bnds.size(); ++k) {
      const std::string place = child(top.path("boundaries"), k);
      Obj b(bnds[k], place, {"at", "kind", "schedule"});
      auto [u, e] = parse_end(b.at("at"), b.path("at"), by_name);
      const std::string kind = b.text("kind");
      if (kind != "inlet" && kind != "outlet") fail(b.path("kind"), "a boundary is an \"inlet\" or an \"outlet\"");
      claim(end_label(u, e), b.path("at"));
      if (layouts == Layouts::Engine) check_boundary_layout(place, u, e, kind);
      ends.use(u, e) = EndUse{nullptr, e, place, end_label(u, e), kind};
      const json& sched = array_at(b, "schedule");
      BoundarySchedule bs;
      bs.place = end_label(u, e);
      bs.kind = kind;
      StateInput prev = initial;
      prev.mass_flow = 0.0;
      const bool velocity = kind == "inlet" && u->name == velocity_inlet;
      NotTaken not_taken;
      for (std::size_t i = 0; i < sched.size(); ++i) {
        const std::string sp = child(b.path("schedule"), i);
        if (kind == "outlet" && sched[i].is_object() && sched[i].contains("mass_flow"))
          fail(child(sp, "mass_flow"), "an outlet takes no mass flow: only an inlet's schedule gives one");
        StateInput s = read_state(sched[i], sp, prev, false, true, out.warnings, boundary_band(p_lowest, p_highest));
        if (sched[i].contains("pressure") && p_highest > 0.0)
          weigh_boundary_pressure(s.p_left, p_lowest, p_highest, child(sp, "pressure"), out.warnings);
        if (velocity) not_taken.weigh(sched[i], sp);
        else if (kind == "inlet") weigh_inlet_flow(sched[i], s, sp, out.warnings);
        const double t = sched[i].contains("time") ? Obj::check_number(sched[i].at("time"), child(sp, "time")) : 0.0;
        if (i > 0 && !(t > bs.points.back().time)) fail(child(sp, "time"), "schedule times increase");
        bs.points.push_back(point_from(s, t, net.nphase));
        prev = s;
      }
      if (!not_taken.keys.empty()) out.warnings.push_back({not_taken.first, not_taken.message(end_label(u, e))});
      const SchedulePoint first = bs.points.front();
      bs.record = &net.add_boundary(*u, e, kind == "inlet", kind == "outlet", first.phase, first.mass_flow);
      out.schedules.push_back(std::move(bs));
    }
  }
  for (const Unit& u : net.units) {
    const std::string& place = by_name[u.name].path;
    for (EndKind e : {EndKind::Left, EndKind::Right, EndKind::Side}) {
      if (e == EndKind::Side && u.side.empty()) continue;
      if (used.count(end_label(&u, e)) == 0) fail(place, "open end " + end_label(&u, e) + " without boundary");
    }
  }
  if (layouts == Layouts::Engine) {
    check_one_network(ends, by_name);
    // sim_mode 0 takes no step: the engine builds the network and writes its state back,
    // and never solves a tee's cell.
    if (net.run_settings.SIM_MODE != 0) check_tee_order(ends);
  }
  net.finish();
  return out;
}

}  // namespace

namespace {

/// Follows a document as it is parsed and, at the first fault, notes where it is: the
/// JSON pointer of the value being read and its line and column.
class PlaceFinder : public nlohmann::json_sax<json> {
 public:
  std::string place;
  std::string message;

  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t) override { return value(); }
  bool number_unsigned(number_unsigned_t) override { return value(); }
  bool number_float(number_float_t, const string_t&) override { return value(); }
  bool string(string_t&) override { return value(); }
  bool binary(binary_t&) override { return value(); }
  bool start_object(std::size_t) override {
    open(false);
    return true;
  }
  bool key(string_t& k) override {
    levels_.back().key = k;
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override {
    open(true);
    return true;
  }
  bool end_array() override { return close(); }
  std::size_t offset = 0;  ///< characters read when the fault was found

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) override {
    std::string what = e.what();
    // Drop the library's prefixes ("[json.exception...] parse error at line 3, column
    // 13: "); the line and column are added from the offset.
    if (const std::size_t at = what.find("] "); at != std::string::npos) what = what.substr(at + 2);
    if (what.rfind("parse error", 0) == 0)
      if (const std::size_t at = what.find(": "); at != std::string::npos) what = what.substr(at + 2);
    message = what;
    place = pointer();
    offset = position;
    return false;
  }

 private:
  struct Level {
    bool array = false;
    std::size_t index = 0;
    std::string key;
  };
  std::vector<Level> levels_;

  void open(bool array) {
    // Entering a container is entering the value at the current place.
    levels_.push_back(Level{array, 0, {}});
  }
  bool close() {
    levels_.pop_back();
    return value();
  }
  bool value() {
    if (!levels_.empty() && levels_.back().array) ++levels_.back().index;
    return true;
  }
  [[nodiscard]] std::string pointer() const {
    std::string p;
    // Appended piece by piece: `p += "/" + ...` makes g++ 12 at -O3 report a false
    // -Wrestrict on the inlined operator+.
    for (const Level& l : levels_) {
      if (!l.array && l.key.empty()) continue;
      p.push_back('/');
      p.append(l.array ? std::to_string(l.index) : l.key);
    }
    return p.empty() ? "/" : p;
  }
};

}  // namespace

int64_t network_cell_limit(std::size_t components) noexcept {
  if (components <= static_cast<std::size_t>(CELL_LIMIT_COMPONENTS)) return MAX_NETWORK_CELLS;
  return MAX_NETWORK_CELLS * CELL_LIMIT_COMPONENTS / static_cast<int64_t>(components);
}

LoadedNetwork load_network_text(const std::string& text, const std::string& base_dir, Layouts layouts) {
  json doc;
  try {
    doc = json::parse(text);
  } catch (const json::exception&) {
    // Parse again, following the document, to name the place of the fault; the
    // library's position gives its line and column.
    PlaceFinder finder;
    try {
      json::sax_parse(text, &finder);
    } catch (const json::exception& e) {
      finder.message = e.what();
    }
    std::size_t line = 1, column = 1;
    for (std::size_t k = 0; k + 1 < finder.offset && k < text.size(); ++k) {
      if (text[k] == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    const std::string message = finder.message.empty() ? "not a JSON document" : finder.message;
    fail(finder.place.empty() ? "/" : finder.place,
         message + " (line " + std::to_string(line) + ", column " + std::to_string(column) + ")");
  }
  return parse(doc, base_dir, layouts);
}

LoadedNetwork load_network_file(const std::string& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) fail(path, "cannot read: " + ec.message());
  if (size > MAX_FILE_BYTES) fail(path, "larger than " + std::to_string(MAX_FILE_BYTES >> 20) + " MiB");
  std::ifstream in(path, std::ios::binary);
  if (!in) fail(path, "cannot open");
  std::ostringstream s;
  s << in.rdbuf();
  std::filesystem::path dir = std::filesystem::path(path).parent_path();
  try {
    return load_network_text(s.str(), dir.empty() ? "." : dir.string());
  } catch (const LoadError& e) {
    throw LoadError(path + ":" + e.place(), e.message());
  }
}

SchedulePoint schedule_at(const BoundarySchedule& schedule, double t) {
  const std::vector<SchedulePoint>& p = schedule.points;
  if (p.empty()) return SchedulePoint{};
  if (t <= p.front().time) return p.front();
  if (t >= p.back().time) return p.back();
  std::size_t k = 1;
  while (p[k].time < t) ++k;
  const SchedulePoint& a = p[k - 1];
  const SchedulePoint& b = p[k];
  const double w = (t - a.time) / (b.time - a.time);
  auto lerp = [w](double x, double y) { return x + (y - x) * w; };
  SchedulePoint out = a;
  out.time = t;
  out.mass_flow = lerp(a.mass_flow, b.mass_flow);
  for (int i = 0; i < 3; ++i) {
    out.phase[i].pressure = lerp(a.phase[i].pressure, b.phase[i].pressure);
    out.phase[i].temperature = lerp(a.phase[i].temperature, b.phase[i].temperature);
    out.phase[i].density = lerp(a.phase[i].density, b.phase[i].density);
    out.phase[i].holdup = lerp(a.phase[i].holdup, b.phase[i].holdup);
    out.phase[i].velocity = lerp(a.phase[i].velocity, b.phase[i].velocity);
    out.phase[i].mass_flux = lerp(a.phase[i].mass_flux, b.phase[i].mass_flux);
  }
  return out;
}

void apply_window(LoadedNetwork& loaded, double start, double end) {
  Network& net = *loaded.network;
  for (Settings& s : net.settings) {
    s.START_TIME = start;
    s.END_TIME = end;
  }
  net.run_settings.START_TIME = start;
  net.run_settings.END_TIME = end;
  for (const BoundarySchedule& b : loaded.schedules) {
    const SchedulePoint p = schedule_at(b, start);
    Fluid& f = *b.record->fluid;
    for (int i = 0; i < 3; ++i) {
      // Only the boundary conditions; what the engine wrote back (derivatives, fractions)
      // stays until it writes again.
      f.phase[i].pressure = p.phase[i].pressure;
      f.phase[i].temperature = p.phase[i].temperature;
      f.phase[i].density = p.phase[i].density;
      f.phase[i].holdup = p.phase[i].holdup;
      f.phase[i].velocity = p.phase[i].velocity;
      f.phase[i].mass_flux = p.phase[i].mass_flux;
    }
    f.fill_mass_flow_rate = p.mass_flow;
  }
}

}  // namespace host
