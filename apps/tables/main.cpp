// vtd-tables: writes the engine's property table files for a fluid given by its composition.
//
//   vtd-tables --composition FILE --network-id ID --pressure AXIS --temperature AXIS
//              [--dir DIR] [--quiet]
//
// AXIS is either MIN:MAX:N (N evenly spaced values) or a comma-separated list; pressures in
// bar, temperatures in degrees Celsius (the files hold pascal and kelvin). Progress goes to
// standard error in steps of 10 %.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include "apps/tables/tables.h"

namespace {

const char* const USAGE =
    "usage: vtd-tables --composition FILE --network-id ID --pressure AXIS --temperature AXIS [--dir DIR] [--quiet]\n"
    "  FILE   composition file: one \"NAME FRACTION\" per line, \"#\" starts a comment\n"
    "  ID     network id of 6 letters, digits, \"_\" or \"-\"; writes VE<ID>.TAB (and VE<ID>.TWB with water)\n"
    "  AXIS   MIN:MAX:N or a comma-separated list, 2 to 40 increasing values; pressures in bar (above 0,\n"
    "         at most 10000), temperatures in degrees Celsius (above -273.15)\n";

double parse_number(const std::string& s, const char* what) {
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  if (s.empty() || end != s.c_str() + s.size() || errno != 0 || !std::isfinite(v))
    throw vtd::tables::TableError(std::string(what) + ": \"" + s + "\" is not a finite number");
  return v;
}

// The axes as the user gives them. A pressure above 10000 bar (1 GPa, beyond any pipeline
// and beyond the model's range) is taken for a value given in pascal: 1e6:8e6 meant 10 to
// 80 bar, and read as bar it would ask for states no pipeline sees.
constexpr double MOST_PLAUSIBLE_BAR = 1e4;
const vtd::tables::AxisRule PRESSURE_IN_BAR{
    "pressure", "bar", 0.0, "a positive finite number", MOST_PLAUSIBLE_BAR,
    "implausibly high: pressures are given in bar, and above 10000 bar this looks like pascal"};
const vtd::tables::AxisRule TEMPERATURE_IN_CELSIUS{
    "temperature", "degrees Celsius", -273.15, "above absolute zero (-273.15 degrees Celsius)",
    std::numeric_limits<double>::infinity(), ""};

// Reads MIN:MAX:N or a comma-separated list, checks it in the unit given and converts it to
// the files' unit: value * scale + offset.
std::vector<double> parse_axis(const std::string& text, const vtd::tables::AxisRule& rule, double scale,
                               double offset) {
  const char* what = rule.name;
  std::vector<double> axis;
  std::vector<std::string> parts;
  const char sep = text.find(':') != std::string::npos ? ':' : ',';
  std::size_t pos = 0;
  while (true) {
    const std::size_t end = text.find(sep, pos);
    parts.push_back(text.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  if (sep == ':') {
    if (parts.size() != 3) throw vtd::tables::TableError(std::string(what) + ": a range is MIN:MAX:N");
    const double lo = parse_number(parts[0], what), hi = parse_number(parts[1], what);
    const double n = parse_number(parts[2], what);
    if (n != std::floor(n) || n < 2 || n > static_cast<double>(vtd::tables::MAX_AXIS_POINTS))
      throw vtd::tables::TableError(std::string(what) + ": N must be a whole number from 2 to 40");
    const int count = static_cast<int>(n);
    for (int i = 0; i < count; ++i) axis.push_back(lo + (hi - lo) * i / (count - 1));
  } else {
    for (const std::string& p : parts) axis.push_back(parse_number(p, what));
  }
  vtd::tables::check_axis(axis, rule);
  for (double& v : axis) v = v * scale + offset;
  return axis;
}

}  // namespace

int main(int argc, char** argv) {
  std::string composition, network_id, pressure, temperature, dir = ".";
  bool quiet = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](std::string& into) {
      if (i + 1 >= argc) {
        std::cerr << "vtd-tables: " << a << " needs a value\n" << USAGE;
        std::exit(2);
      }
      into = argv[++i];
    };
    if (a == "--composition") value(composition);
    else if (a == "--network-id") value(network_id);
    else if (a == "--pressure") value(pressure);
    else if (a == "--temperature") value(temperature);
    else if (a == "--dir") value(dir);
    else if (a == "--quiet") quiet = true;
    else if (a == "--help" || a == "-h") {
      std::cout << USAGE;
      return 0;
    } else {
      std::cerr << "vtd-tables: unknown argument \"" << a << "\"\n" << USAGE;
      return 2;
    }
  }
  if (composition.empty() || network_id.empty() || pressure.empty() || temperature.empty()) {
    std::cerr << "vtd-tables: --composition, --network-id, --pressure and --temperature are required\n" << USAGE;
    return 2;
  }
  try {
    const auto fluid = vtd::properties::handler::read_composition_file(composition);
    const auto p = parse_axis(pressure, PRESSURE_IN_BAR, 1e5, 0.0);
    const auto t = parse_axis(temperature, TEMPERATURE_IN_CELSIUS, 1.0, 273.15);
    int last_decile = 0;
    auto progress = [&](std::size_t done, std::size_t total) {
      const int decile = static_cast<int>(10 * done / total);
      if (quiet || decile == last_decile) return;
      last_decile = decile;
      std::fprintf(stderr, "vtd-tables: %3d %% (%zu of %zu points)\n", 10 * decile, done, total);
    };
    const auto files = vtd::tables::generate_tables(fluid, p, t, dir, network_id, progress);
    if (!quiet) {
      std::fprintf(stderr, "vtd-tables: wrote %s\n", files.gas_oil.c_str());
      if (!files.water.empty()) std::fprintf(stderr, "vtd-tables: wrote %s\n", files.water.c_str());
    }
  } catch (const std::exception& e) {
    std::cerr << "vtd-tables: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
