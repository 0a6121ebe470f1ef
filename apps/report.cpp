#include "apps/report.h"

#include "status.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string_view>
#include <tuple>
#include <utility>

namespace vtd::apps {

using host::ChainElement;
using host::Network;
using host::Unit;

namespace {

/// Largest magnitude printed with a fixed number of decimals; beyond it (an engine that
/// wrote back nonsense) a value is printed in six significant digits, never in hundreds.
constexpr double MAX_FIXED = 1e9;

std::string fixed(double v, int decimals) {
  if (!(std::abs(v) < MAX_FIXED)) return sci(v);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

std::string pad(const std::string& s, std::size_t w) { return s.size() >= w ? s : std::string(w - s.size(), ' ') + s; }

bool written(const ChainElement& e) {
  return e.fluid->writes > 0 || e.insulation->writes > 0 || e.geometry->writes > 0;
}

std::string csv_field(const std::string& s) {
  if (s.find_first_of(",\"\n") == std::string::npos) return s;
  std::string q = "\"";
  for (char c : s) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

/// The values of a list joined by ";" (one CSV field, no quoting needed).
std::string joined(const std::vector<double>& v) {
  std::string s;
  for (std::size_t k = 0; k < v.size(); ++k) {
    if (k > 0) s += ';';
    s += exact(v[k]);
  }
  return s;
}

/// The compositions of a fluid in the order the CSV header names them (and Fluid::Marks
/// counts them).
std::vector<const std::vector<double>*> compositions(const host::Fluid& f) {
  return {&f.stream_concs, &f.stream_mass_concs, &f.concs[0],      &f.concs[1],
          &f.concs[2],     &f.mass_concs[0],     &f.mass_concs[1], &f.mass_concs[2]};
}
constexpr const char* COMPOSITION_NAMES[] = {"stream_mole_fractions", "stream_mass_fractions", "gas_mole_fractions",
                                             "oil_mole_fractions",    "water_mole_fractions",  "gas_mass_fractions",
                                             "oil_mass_fractions",    "water_mass_fractions"};
constexpr const char* COMPOSITION_LABELS[] = {"overall mole", "overall mass", "gas mole", "oil mole",
                                              "water mole",   "gas mass",     "oil mass", "water mass"};

}  // namespace

std::string sci(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

std::string exact(double v) {
  char buf[32];
  const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

namespace {

constexpr double QUARTER_PI = 0.78539816339744830962;
constexpr const char* PHASE_NAMES[3] = {"gas", "oil", "water"};

double flow_area(const host::Geometry* g) { return g == nullptr ? 0.0 : QUARTER_PI * g->diameter * g->diameter; }

/// The phase quantities of the CSV, in the order of its columns.
constexpr std::pair<double host::PhaseState::*, host::PhaseQuantity> CSV_QUANTITIES[] = {
    {&host::PhaseState::pressure, host::PhaseQuantity::pressure},
    {&host::PhaseState::temperature, host::PhaseQuantity::temperature},
    {&host::PhaseState::holdup, host::PhaseQuantity::holdup},
    {&host::PhaseState::velocity, host::PhaseQuantity::velocity},
    {&host::PhaseState::density, host::PhaseQuantity::density},
    {&host::PhaseState::dfdp, host::PhaseQuantity::dfdp},
    {&host::PhaseState::eq_mass_fraction, host::PhaseQuantity::eq_mass_fraction}};

const char* name_of(host::PhaseQuantity q) {
  switch (q) {
    case host::PhaseQuantity::pressure: return "pressure";
    case host::PhaseQuantity::temperature: return "temperature";
    case host::PhaseQuantity::density: return "density";
    case host::PhaseQuantity::holdup: return "holdup";
    case host::PhaseQuantity::velocity: return "velocity";
    case host::PhaseQuantity::dfdp: return "dfdp";
    case host::PhaseQuantity::eq_mass_fraction: return "eq_mass_fraction";
  }
  return "";
}

}  // namespace

std::vector<const ChainElement*> held_cells(const Network& net) {
  std::vector<const ChainElement*> cells;
  for (const Unit& u : net.units) {
    if (u.valve_like()) continue;
    for (const ChainElement* e : u.main)
      if (e->is_cell() && e->geometry != nullptr) cells.push_back(e);
  }
  return cells;
}

const host::Unit* unit_left_of_valves(const Network& net, const host::Unit& u) noexcept {
  const host::Unit* left = u.neighbour(host::EndKind::Left);
  for (std::size_t hops = 0; left != nullptr && left->valve_like(); ++hops)
    left = hops < net.units.size() ? left->neighbour(host::EndKind::Left) : nullptr;
  return left;
}

double cell_volume(const ChainElement& cell) noexcept {
  return cell.geometry == nullptr ? 0.0 : flow_area(cell.geometry) * cell.geometry->length;
}

std::array<double, 3> network_masses(const Network& net) {
  std::array<double, 3> m{};
  for (const ChainElement* e : held_cells(net)) {
    const double volume = cell_volume(*e);
    for (int p = 0; p < 3; ++p) m[p] += volume * e->fluid->phase[p].holdup * e->fluid->phase[p].density;
  }
  return m;
}

void print_ledger_start(std::ostream& out, const Network& net, const std::array<double, 3>& start) {
  out << "ledger: phase masses in the network at the start (cell volume x holdup x density, as the engine "
         "starts)\n";
  for (int p = 0; p < (net.nphase == 3 ? 3 : 2); ++p) {
    char line[96];
    std::snprintf(line, sizeof line, "    %-6s %.12g kg\n", PHASE_NAMES[p], start[p]);
    out << line;
  }
}

void print_ledger(std::ostream& out, const Network& net, const std::array<double, 3>& start) {
  const std::array<double, 3> now = network_masses(net);
  const int nph = net.nphase == 3 ? 3 : 2;
  out << "  ledger: phase masses in the network (cell volume x holdup x density), change since the start\n";
  for (int p = 0; p < nph; ++p) {
    char line[160];
    const double change = now[p] - start[p];
    std::snprintf(line, sizeof line, "    %-6s %14.7g kg  change %+.4e kg (%+.3e)\n", PHASE_NAMES[p], now[p], change,
                  start[p] != 0.0 ? change / start[p] : 0.0);
    out << line;
  }
  out << "  ledger: phase mass flows at the inlet and outlet faces (holdup x density x velocity x area), "
         "positive into the network [kg/s]\n";
  for (const host::BoundaryRecord& b : net.boundaries) {
    const ChainElement* e = b.element;
    const Unit& u = *e->unit;
    const bool left = e->chain == host::MAIN_CHAIN && e == u.main.front();
    const char* place = e->chain == host::SIDE_CHAIN ? "side" : left ? "left" : "right";
    // Velocities are positive along the chain: into the network at a left end only.
    const double into = left ? 1.0 : -1.0;
    std::string where = u.name + " " + place + " " + (b.inlet == 0 ? "inlet" : "outlet");
    out << "    " << where << std::string(where.size() < 24 ? 24 - where.size() : 1, ' ');
    for (int p = 0; p < nph; ++p) {
      const host::PhaseState& ph = e->fluid->phase[p];
      char field[64];
      std::snprintf(field, sizeof field, " %s %+.6e", PHASE_NAMES[p],
                    into * ph.holdup * ph.density * ph.velocity * flow_area(e->geometry) + 0.0);  // no "-0"
      out << field;
    }
    out << "\n";
  }
}

namespace {

/// Distance and height of each element of a unit's main chain from its left end: a face
/// at the end of the cells before it, a cell at its centre; each cell rises by its own
/// sine over its length.
std::vector<std::pair<double, double>> main_positions(const Unit& u) {
  std::vector<std::pair<double, double>> at;
  double x = 0.0, z = 0.0;
  for (const ChainElement* e : u.main) {
    const double length = e->geometry != nullptr ? e->geometry->length : 0.0;
    const double sine = e->geometry != nullptr ? e->geometry->sine : 0.0;
    if (!e->is_cell()) {
      at.emplace_back(x, z);
      continue;
    }
    at.emplace_back(x + 0.5 * length, z + 0.5 * length * sine);
    x += length;
    z += length * sine;
  }
  return at;
}

/// The place of a side branch: the centre of the tee's or separator's (last) cell.
std::pair<double, double> side_position(const Unit& u, const std::vector<std::pair<double, double>>& main) {
  for (std::size_t k = u.main.size(); k-- > 0;)
    if (u.main[k]->is_cell()) return main[k];
  return {0.0, 0.0};
}

}  // namespace

std::vector<Row> rows_of(const Network& net) {
  std::vector<Row> rows;
  for (const Unit& u : net.units) {
    const std::vector<std::pair<double, double>> main = main_positions(u);
    const std::pair<double, double> side = side_position(u, main);
    auto add_chain = [&](const std::vector<ChainElement*>& chain, const char* name) {
      for (std::size_t k = 0; k < chain.size(); ++k) {
        const ChainElement* e = chain[k];
        Row r;
        std::tie(r.distance, r.height) = &chain == &u.main ? main[k] : side;
        r.unit = u.name;
        r.type = host::type_name(u.type);
        r.place = name;
        r.kind = e->chain == host::MAIN_CHAIN && e->position % 2 == 0 ? "cell" : "face";
        r.element = e->position;
        r.written = written(*e);
        r.fluid = e->fluid;
        r.geometry = e->geometry;
        r.insulation = e->insulation;
        rows.push_back(r);
      }
    };
    add_chain(u.main, "main");
    add_chain(u.side, "side");
  }
  for (const host::BoundaryRecord& b : net.boundaries) {
    Row r;
    r.unit = b.element->unit->name;
    r.type = b.inlet == 0 ? "inlet" : "outlet";
    const Unit& u = *b.element->unit;
    r.place = b.element->chain == host::SIDE_CHAIN ? "side" : b.element == u.main.front() ? "left" : "right";
    r.kind = "boundary";
    r.written = b.fluid->writes > 0;
    r.fluid = b.fluid;
    const std::vector<std::pair<double, double>> main = main_positions(u);
    const std::pair<double, double> at = r.place == "side"  ? side_position(u, main)
                                         : r.place == "left" ? main.front()
                                                             : main.back();
    r.distance = at.first;
    r.height = at.second;
    rows.push_back(r);
  }
  return rows;
}

std::string place_of(const Row& r) {
  return r.unit + " " + r.place + " " + (r.kind == "boundary" ? r.type : r.kind + " " + std::to_string(r.element));
}

std::vector<std::string> writeback_faults(const std::vector<Row>& rows, int32_t nphase) {
  const int phases = nphase == 3 ? 3 : 2;
  std::vector<std::string> faults;
  for (const Row& r : rows) {
    const std::string where = place_of(r);
    if (!r.written) {
      faults.push_back(where + ": not written by the engine");
      continue;
    }
    const host::PhaseState* ph = r.fluid->phase;
    for (int p = 0; p < phases; ++p) {
      const auto positive = [](double v) { return std::isfinite(v) && v > 0.0; };
      if (!positive(ph[p].pressure))
        faults.push_back(where + ": " + PHASE_NAMES[p] + " pressure " + sci(ph[p].pressure) + " Pa");
      if (!positive(ph[p].temperature))
        faults.push_back(where + ": " + PHASE_NAMES[p] + " temperature " + sci(ph[p].temperature) + " K");
    }
    double sum = 0.0;
    std::string holdups;
    for (int p = 0; p < phases; ++p) {
      sum += ph[p].holdup;
      holdups += std::string(p == 0 ? "" : ", ") + PHASE_NAMES[p] + " " + exact(ph[p].holdup);
    }
    // Written so that a holdup that is not a number fails as well.
    if (!(std::abs(sum - 1.0) <= HOLDUP_SUM_TOLERANCE))
      faults.push_back(where + ": holdups add up to " + exact(sum) + " (" + holdups + ")");
  }
  return faults;
}

void print_rows(std::ostream& out, const std::vector<Row>& rows, int32_t nphase, bool with_compositions,
                bool completed) {
  const int phases = nphase == 3 ? 3 : 2;
  const char* initial[3] = {"g", "o", "w"};
  out << "    unit       element       " << pad("p [bar]", 10);
  for (int p = 0; p < phases; ++p) out << pad(std::string("T") + initial[p] + " [K]", 10);
  for (int p = 0; p < phases; ++p) out << pad(std::string(PHASE_NAMES[p]) + " hold", 11);
  for (int p = 0; p < phases; ++p) out << pad(std::string("v") + initial[p] + " [m/s]", 11);
  out << pad("regime", 8) << pad("D [m]", 10) << "\n";
  for (const Row& r : rows) {
    if (!r.written) continue;
    const host::Fluid& f = *r.fluid;
    const host::PhaseState* ph = f.phase;
    // Only what the engine set: a cell holds no velocity of the engine's, a valve or a
    // tee no flow regime; the host's own values there are left blank.
    auto shown = [&](host::PhaseQuantity q, int p, double value, int decimals) {
      return !completed || f.was_set(q, p) ? fixed(value, decimals) : std::string();
    };
    std::string where = r.kind == "boundary" ? r.place + " " + r.type : r.place + " " + r.kind + " " + std::to_string(r.element);
    out << "    " << r.unit << std::string(r.unit.size() < 10 ? 10 - r.unit.size() : 1, ' ') << " " << where
        << std::string(where.size() < 14 ? 14 - where.size() : 1, ' ')
        << pad(shown(host::PhaseQuantity::pressure, 0, ph[0].pressure / 1e5, 3), 10);
    for (int p = 0; p < phases; ++p) out << pad(shown(host::PhaseQuantity::temperature, p, ph[p].temperature, 2), 10);
    for (int p = 0; p < phases; ++p) out << pad(shown(host::PhaseQuantity::holdup, p, ph[p].holdup, 4), 11);
    for (int p = 0; p < phases; ++p) out << pad(shown(host::PhaseQuantity::velocity, p, ph[p].velocity, 3), 11);
    out << pad(f.regime_was_set() || (!completed && r.kind == "face") ? std::to_string(f.flow_regime) : "", 8)
        << pad(r.geometry != nullptr ? fixed(r.geometry->diameter, 4) : "", 10) << "\n";
    if (!with_compositions) continue;
    const std::vector<const std::vector<double>*> lists = compositions(*r.fluid);
    for (std::size_t l = 0; l < lists.size(); ++l) {
      if (lists[l]->empty()) continue;
      out << "      " << COMPOSITION_LABELS[l] << " fractions:";
      for (double x : *lists[l]) out << " " << sci(x);
      out << "\n";
    }
  }
}

void write_csv(std::ostream& out, std::size_t window, double start, double end, int32_t code, const std::string& text,
               std::optional<double> next_dt, const std::vector<Row>& rows) {
  out << "window,start_s,end_s,status,status_text,unit,type,chain,kind,element,written";
  for (const auto& [field, quantity] : CSV_QUANTITIES)
    for (const char* p : PHASE_NAMES) out << "," << name_of(quantity) << "_" << p;
  out << ",distance_m,height_m,flow_regime,diameter,insulation_t_internal,insulation_t_external";
  for (const char* c : COMPOSITION_NAMES) out << "," << c;
  out << ",next_dt\n";
  const std::string dt = next_dt ? exact(*next_dt) : "";
  for (const Row& r : rows) {
    out << window << "," << exact(start) << "," << exact(end) << "," << code << "," << csv_field(text) << ","
        << csv_field(r.unit) << "," << r.type << "," << r.place << "," << r.kind << "," << r.element << ","
        << (r.written ? 1 : 0);
    // A completed window's row holds only what the engine set there. A window the engine
    // did not complete was not written back: its rows hold what the host holds (the last
    // write-back, or the start state).
    const host::Fluid& fluid = *r.fluid;
    const bool all = code != 0 || !r.written;
    for (const auto& [field, quantity] : CSV_QUANTITIES)
      for (int p = 0; p < 3; ++p)
        out << "," << (all || fluid.was_set(quantity, p) ? exact(fluid.phase[p].*field) : "");
    out << "," << exact(r.distance) << "," << exact(r.height) << ","
        << (all || fluid.regime_was_set() ? std::to_string(fluid.flow_regime) : "") << ","
        << (r.geometry != nullptr ? exact(r.geometry->diameter) : "");
    // Each layer's place in the list is kept; a temperature the engine did not set is empty.
    std::string t_in, t_out;
    if (r.insulation != nullptr) {
      const std::vector<host::InsulationLayer>& layers = r.insulation->layers();
      for (std::size_t k = 0; k < layers.size(); ++k) {
        if (k > 0) {
          t_in += ';';
          t_out += ';';
        }
        if (all || r.insulation->temperature_was_set(k, false)) t_in += exact(layers[k].t_internal);
        if (all || r.insulation->temperature_was_set(k, true)) t_out += exact(layers[k].t_external);
      }
    }
    out << "," << t_in << "," << t_out;
    const std::vector<const std::vector<double>*> lists = compositions(fluid);
    for (std::size_t l = 0; l < lists.size(); ++l)
      out << "," << (all || fluid.list_was_set(static_cast<int>(l)) ? joined(*lists[l]) : "");
    out << "," << dt << "\n";
  }
}

/// ---- the engine's message lines, as the driver reads them ----

/// A step line of the engine: the time-step number followed by numbers only (the problem
/// time, the step size and the signal variables a host may ask for), as the engine writes
/// one for each output and window-end step below its heading.
bool is_step_line(const std::string& text) {
  std::istringstream in(text);
  std::string word;
  int count = 0;
  for (; in >> word; ++count) {
    char* end = nullptr;
    (void)std::strtod(word.c_str(), &end);
    if (end != word.c_str() + word.size()) return false;
    if (count == 0 && word.find_first_not_of("0123456789") != std::string::npos) return false;
  }
  return count >= 3;
}

/// The step size of a failed attempt's warning ("STEP ATTEMPT FAILED: STEP n AT TIMET t
/// DELT d, ..."), or nothing for another line.
std::optional<double> failed_attempt_dt(const std::string& text) {
  static constexpr std::string_view MARK = "STEP ATTEMPT FAILED:";
  const std::size_t at = text.find(MARK);
  if (at == std::string::npos) return std::nullopt;
  const std::size_t delt = text.find(" DELT ", at);
  if (delt == std::string::npos) return std::nullopt;
  char* end = nullptr;
  const double dt = std::strtod(text.c_str() + delt + 6, &end);
  if (end == text.c_str() + delt + 6 || !std::isfinite(dt)) return std::nullopt;
  return dt;
}

/// What to try when the engine gave up because the step could not be cut below min_dt:
/// code 18 after a last failed attempt at min_dt (its warning prints the step size in four
/// significant digits, so it counts as min_dt within that rounding). Empty otherwise.
std::string min_dt_hint(int32_t code, std::optional<double> last_failed_dt, double min_dt) {
  constexpr double PRINTED_DIGITS_TOLERANCE = 5e-4;
  if (code != vtd::status::TIME_STEP_FLOOR || !last_failed_dt) return {};
  if (!(std::abs(*last_failed_dt - min_dt) <= PRINTED_DIGITS_TOLERANCE * min_dt)) return {};
  return "; the last failed attempt was at min_dt, " + sci(min_dt) +
         " s: a smaller min_dt in \"settings\" may let the step through";
}

std::string write_csv_file(const std::filesystem::path& path, std::size_t window, double start, double end,
                           int32_t code, const std::string& text, std::optional<double> next_dt,
                           const std::vector<Row>& rows) {
  std::ostringstream csv;
  write_csv(csv, window, start, end, code, text, next_dt, rows);
  const std::string data = csv.str();
  // A fresh name beside the file, renamed over it once every byte is on disk: a full disk
  // leaves the file as it was (or absent), never cut short or empty.
  const std::string temp = path.string() + ".part-" + std::to_string(::getpid());
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return "cannot create " + temp + ": " + std::strerror(errno);
  std::string error;
  for (std::size_t done = 0; error.empty() && done < data.size();) {
    const ssize_t w = ::write(fd, data.data() + done, data.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) error = std::strerror(errno);
    else done += static_cast<std::size_t>(w);
  }
  if (error.empty() && ::fsync(fd) != 0) error = std::strerror(errno);
  if (::close(fd) != 0 && error.empty()) error = std::strerror(errno);
  if (error.empty() && ::rename(temp.c_str(), path.c_str()) != 0) error = std::strerror(errno);
  if (!error.empty()) {
    ::unlink(temp.c_str());
    return "cannot write " + path.string() + ": " + error;
  }
  return {};
}

}  // namespace vtd::apps
