// Small transient networks run end to end by the built vtd-run, each judged on what a sound
// engine shows there (the networks are in tests/data/flowcases; each file's description says
// what it is):
// - every run completes every window, and every row the engine wrote back has holdups within
//   [0, 1] that add up to 1;
// - the engine's step ledger closes from the first step on: no step makes or loses more of
//   a phase than the rounding of its sums, and over the run each phase's residual stays
//   within 1e-6 of the network's start stock plus all that entered;
// - a closed network keeps each phase's mass: the window files (Σ cell volume × holdup ×
//   density) at every window end and the engine's step ledger after every step, against the
//   mass of the initial state (each cell's densities from the generated tables at its
//   initial pressure and temperature, as the engine takes them);
// - and the physics of each network: a mixed column that settles ends at rest and
//   hydrostatic; a U-tube oscillates with its period 2π·sqrt(L/(2g)); stopping a liquid line
//   drops the inlet pressure by ρ·c·v0 (Joukowsky) and the wave comes back after 2L/c,
//   with no gas appearing when the flow reverses at the outlet; a temperature step travels
//   with the liquid; an uphill line runs to its end holding more liquid on the rise; a
//   flowline into a riser whose outlet flows back into it as the line starts keeps what
//   flows back in.
// A run may be varied as a copy of its file: shorter windows, finer cells.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "apps/csv_read.h"
#include "apps/driver_fixture.h"

namespace vtd::apps::test {
namespace {

constexpr double G = 9.80665;
const char* const PHASE[] = {"gas", "oil", "water"};
constexpr int GAS = 0, OIL = 1;

/// A generated property table file (pressures outer, temperatures inner), read bilinearly
/// with the state clamped to the table's range.
class Table {
 public:
  explicit Table(const fs::path& path) {
    std::ifstream in(path);
    std::vector<double>* column = nullptr;
    for (std::string line; std::getline(in, line);) {
      // A column is "    NAME(", its values, then "    )".
      if (line.size() > 5 && line.compare(0, 4, "    ") == 0 && line[4] != ' ' && line.back() == '(') {
        column = &cols_[line.substr(4, line.size() - 5)];
      } else if (line == "    )") {
        column = nullptr;
      } else if (column != nullptr) {
        std::istringstream values(line);
        for (double v = 0.0; values >> v;) column->push_back(v);
      }
    }
  }
  [[nodiscard]] double value(const std::string& name, double p, double t) const {
    const std::vector<double>&f = cols_.at(name), &ps = cols_.at("PRESSURE"), &ts = cols_.at("TEMPERATURE");
    const std::size_t nt = ts.size();
    const auto [jp, wp] = at(ps, p);
    const auto [jt, wt] = at(ts, t);
    const double lo = f[(jp - 1) * nt + jt - 1] * (1 - wt) + f[(jp - 1) * nt + jt] * wt;
    const double hi = f[jp * nt + jt - 1] * (1 - wt) + f[jp * nt + jt] * wt;
    return lo * (1 - wp) + hi * wp;
  }

 private:
  static std::pair<std::size_t, double> at(const std::vector<double>& axis, double x) {
    x = std::clamp(x, axis.front(), axis.back());
    std::size_t k = 1;
    while (k + 1 < axis.size() && axis[k] < x) ++k;
    return {k, (x - axis[k - 1]) / (axis[k] - axis[k - 1])};
  }
  std::map<std::string, std::vector<double>> cols_;
};

/// A cell of a pipe as the loader lays it out: unit, 1-based index, geometry, initial state.
struct Cell {
  std::string unit;
  int index = 0;
  double dx = 0.0, area = 0.0, volume = 0.0, z = 0.0, p0 = 0.0, t0 = 0.0;
  double h0[3] = {};
};

/// Every cell of the network's pipes (the only units of these networks), in unit order.
std::vector<Cell> cells_of(const json& net) {
  json base = {{"pressure", 1e5}, {"temperature", 288.15}, {"gas_holdup", 1.0}};
  base.update(net.value("initial", json::object()));
  std::vector<Cell> out;
  for (const json& u : net["units"]) {
    if (u["type"] != "Pipe") continue;
    json init = base;
    init.update(u.value("initial", json::object()));
    const int n = u.value("cells", 1);
    for (int i = 1; i <= n; ++i) {
      Cell c;
      c.unit = u["name"];
      c.index = i;
      c.dx = u.value("length", 1.0) / n;
      c.area = std::numbers::pi / 4 * std::pow(u["diameter"].get<double>(), 2);
      c.volume = c.area * c.dx;
      c.z = u.value("origin", json::array({0.0, 0.0}))[1].get<double>() + u.value("sine", 0.0) * (i - 0.5) * c.dx;
      const json& p = init["pressure"];
      const double x = (2.0 * i - 1) / (2.0 * n);  // the cell's centre along the unit
      c.p0 = p.is_array() ? p[0].get<double>() + (p[1].get<double>() - p[0].get<double>()) * x : p.get<double>();
      c.t0 = init["temperature"];
      const double gas = init["gas_holdup"], water = init.value("water_holdup", 0.0);
      c.h0[0] = gas;
      c.h0[1] = std::max(0.0, 1 - gas - water);
      c.h0[2] = water;
      out.push_back(c);
    }
  }
  return out;
}

/// One window file: its end, status, rows, and the rows of each cell and main-chain face by
/// (unit, 1-based index).
struct Window {
  explicit Window(const fs::path& path) : file(path) {
    if (file.rows.empty()) return;
    end = file.number(0, "end_s");
    status = static_cast<int>(file.number(0, "status"));
    for (std::size_t r = 0; r < file.rows.size(); ++r) {
      written = written || file.text(r, "written") == "1";
      const std::string& kind = file.text(r, "kind");
      const int element = std::stoi(file.text(r, "element"));
      if (kind == "cell") cell[{file.text(r, "unit"), element / 2}] = r;
      if (kind == "face" && file.text(r, "chain") == "main") face[{file.text(r, "unit"), (element + 1) / 2}] = r;
    }
  }
  /// A phase's value (quantity "holdup", "pressure", ...) of a cell or a face row.
  [[nodiscard]] double at_cell(const std::string& unit, int i, const char* q, int phase) const {
    return value(cell, unit, i, q, phase);
  }
  [[nodiscard]] double at_face(const std::string& unit, int i, const char* q, int phase) const {
    return value(face, unit, i, q, phase);
  }
  [[nodiscard]] bool has_cell(const std::string& unit, int i) const { return cell.count({unit, i}) != 0; }
  /// "unit cell i at t s" (faces and boundaries alike), for messages.
  [[nodiscard]] std::string where(std::size_t r) const {
    const std::string& kind = file.text(r, "kind");
    const int element = std::stoi(file.text(r, "element"));
    return file.text(r, "unit") + " " + kind + " " + std::to_string(kind == "face" ? (element + 1) / 2 : element / 2) +
           " at " + std::to_string(end) + " s";
  }

  CsvFile file;
  double end = 0.0;
  int status = -1;
  bool written = false;
  std::map<std::pair<std::string, int>, std::size_t> cell, face;

 private:
  double value(const std::map<std::pair<std::string, int>, std::size_t>& rows, const std::string& unit, int i,
               const char* q, int phase) const {
    const auto r = rows.find({unit, i});
    if (r == rows.end()) {
      ADD_FAILURE() << "no row of " << unit << " " << i << " at " << end << " s";
      return std::nan("");
    }
    return file.number(r->second, std::string(q) + "_" + PHASE[phase]);
  }
};

/// What a case's judge reads: the network run, its cells, its windows, its tables.
struct FlowRun {
  json net;
  int nph = 2;
  std::vector<Cell> cells;
  std::vector<Window> windows;
  std::vector<const Window*> done;  ///< the windows completed and written back
  std::optional<Table> gas_oil, water;
  std::filesystem::path steps;  ///< the step ledger of the run
};

using Physics = void (*)(const FlowRun&);

struct FlowCase {
  const char* name;
  const char* file;          ///< in tests/data/flowcases
  double window = 0.0;       ///< evenly spaced windows of this many seconds instead of the file's (0: the file's)
  int cells_factor = 1;      ///< every pipe's cells multiplied by this
  double mass_bound = 0.0;   ///< a closed network: each phase's largest relative mass change (0: not checked)
  Physics physics = nullptr;
  const char* settings = nullptr;  ///< run settings (a JSON object) over the file's; where mass passes
                                   ///< between the phases (phase change) their total is judged
};
void PrintTo(const FlowCase& c, std::ostream* os) { *os << c.name; }

/// Each phase's mass in the network at a window's end: Σ cell volume × holdup × density.
std::vector<double> masses(const FlowRun& run, const Window& w) {
  std::vector<double> m(run.nph, 0.0);
  for (const Cell& c : run.cells)
    for (int k = 0; k < run.nph; ++k)
      m[k] += c.volume * w.at_cell(c.unit, c.index, "holdup", k) * w.at_cell(c.unit, c.index, "density", k);
  return m;
}

/// A column that settles ends at rest and hydrostatic (the first unit, a vertical tube, in
/// the last completed window).
void at_rest_and_hydrostatic(const FlowRun& run) {
  ASSERT_FALSE(run.done.empty());
  const Window& w = *run.done.back();
  // At rest: no face moves volume. Each phase's holdup is taken in its donor cell: at a
  // settled interface the gas below has vanished but still has a rise velocity, and the
  // face row's own holdups (the liquid's donor's) would count it against the gas above.
  double worst = 0.0;
  std::string where;
  for (const auto& [key, row] : w.face) {
    const auto& [unit, i] = key;
    double flux = 0.0;
    for (int k = 0; k < run.nph; ++k) {
      const double v = w.at_face(unit, i, "velocity", k);
      int donor = v > 0 ? i - 1 : i;
      if (!w.has_cell(unit, donor)) donor = w.has_cell(unit, i - 1) ? i - 1 : i;
      flux += v * w.at_cell(unit, donor, "holdup", k);
    }
    if (std::abs(flux) >= worst) {
      worst = std::abs(flux);
      where = unit + " face " + std::to_string(i);
    }
  }
  EXPECT_LT(worst, 0.01) << "largest face volume flux [m/s] at " << w.end << " s, at " << where;

  const std::string tube = run.net["units"][0]["name"];
  std::vector<const Cell*> col;
  for (const Cell& c : run.cells)
    if (c.unit == tube) col.push_back(&c);
  std::vector<double> p, rho;
  for (const Cell* c : col) {
    p.push_back(w.at_cell(tube, c->index, "pressure", GAS));
    double r = 0.0;
    for (int k = 0; k < run.nph; ++k)
      r += w.at_cell(tube, c->index, "holdup", k) * w.at_cell(tube, c->index, "density", k);
    rho.push_back(r);
  }
  // Hydrostatic: where liquid fills both cells, the pressure falls at their mixture's ρg;
  // and the end cells differ by the weight of the column between them.
  int pairs = 0;
  double weight = 0.0, off = 0.0;
  std::string worst_pair;
  for (std::size_t i = 0; i + 1 < col.size(); ++i) {
    const double dz = col[i + 1]->z - col[i]->z, want = -0.5 * (rho[i] + rho[i + 1]) * G;
    weight -= want * dz;
    if (dz == 0.0 || std::max(w.at_cell(tube, col[i]->index, "holdup", GAS),
                              w.at_cell(tube, col[i + 1]->index, "holdup", GAS)) >= 0.01)
      continue;
    ++pairs;
    const double grad = (p[i + 1] - p[i]) / dz;
    if (std::abs(grad / want - 1) >= off) {
      off = std::abs(grad / want - 1);
      worst_pair = "cells " + std::to_string(i + 1) + "-" + std::to_string(i + 2) + ": " + std::to_string(grad) +
                   " Pa/m against " + std::to_string(want);
    }
  }
  EXPECT_GT(pairs, 0) << "no liquid-filled pair of cells";
  EXPECT_LE(off, 0.01) << "pressure gradient of a liquid-filled pair of cells off its mixture's rho*g: " << worst_pair;
  EXPECT_NEAR((p.front() - p.back()) / weight, 1.0, 0.01)
      << "end cells " << p.front() - p.back() << " Pa apart against the column's weight " << weight << " Pa";
}

/// A U-tube's period, from the zero crossings of the liquid velocity at the middle face of
/// its horizontal pipe, is 2π·sqrt(L/(2g)), L the liquid column's length.
void u_tube_period(const FlowRun& run) {
  const json& bottom = *std::find_if(run.net["units"].begin(), run.net["units"].end(),
                                     [](const json& u) { return u["type"] == "Pipe" && u.value("sine", 0.0) == 0.0; });
  const int face = bottom["cells"].get<int>() / 2 + 1;
  double length = 0.0;
  for (const Cell& c : run.cells) length += c.dx * c.h0[OIL];
  const double want = 2 * std::numbers::pi * std::sqrt(length / (2 * G));
  std::vector<double> cross;
  for (std::size_t i = 0; i + 1 < run.done.size(); ++i) {
    const Window &a = *run.done[i], &b = *run.done[i + 1];
    const double va = a.at_face(bottom["name"], face, "velocity", OIL);
    const double vb = b.at_face(bottom["name"], face, "velocity", OIL);
    if (va * vb < 0) cross.push_back(a.end + (b.end - a.end) * va / (va - vb));
  }
  ASSERT_GE(cross.size(), 3u) << "zero crossings of the liquid velocity";
  const double period = 2 * (cross.back() - cross.front()) / static_cast<double>(cross.size() - 1);
  EXPECT_NEAR(period / want, 1.0, 0.015) << "period " << period << " s from " << cross.size()
                                         << " zero crossings against " << want << " s, L " << length << " m";
}

/// Stopping the inlet flow of a liquid line: the inlet pressure falls by ρ·c·v0 (ρ and
/// c = (dρ/dp)^-1/2 from the table at the inlet cell's state before the stop), the front
/// returns after 2L/c, and no gas appears in the line when the flow reverses at the outlet.
void water_hammer(const FlowRun& run) {
  const json& inlet = *std::find_if(run.net["boundaries"].begin(), run.net["boundaries"].end(),
                                    [](const json& b) { return b["kind"] == "inlet"; });
  double t_stop = 0.0;
  for (std::size_t i = 1; i < inlet["schedule"].size(); ++i)
    if (inlet["schedule"][i].value("mass_flow", -1.0) == 0.0) {
      t_stop = inlet["schedule"][i]["time"];
      break;
    }
  const std::string at = inlet["at"];
  const std::string unit = at.substr(0, at.find('.'));
  double length = 0.0;
  for (const json& u : run.net["units"])
    if (u["type"] == "Pipe") length += u["length"].get<double>();
  std::vector<const Window*> before, after;
  for (const Window* w : run.done) (w->end <= t_stop + 1e-9 ? before : after).push_back(w);
  ASSERT_TRUE(!before.empty() && !after.empty() && run.gas_oil) << "windows around the stop at " << t_stop << " s";

  const Window& w0 = *before.back();
  const double p0 = w0.at_cell(unit, 1, "pressure", GAS), t0 = w0.at_cell(unit, 1, "temperature", OIL);
  const double rho = run.gas_oil->value("OIL_DENSITY", p0, t0);
  const double c = 1 / std::sqrt(run.gas_oil->value("OIL_DR_DP", p0, t0));
  const double v0 = w0.at_face(unit, 1, "velocity", OIL);
  const double want = rho * c * v0, t_ref = 2 * length / c;
  std::vector<double> ts, ps;
  double plateau = 0.0;
  int n = 0;
  for (const Window* w : after) {
    ts.push_back(w->end);
    ps.push_back(w->at_cell(unit, 1, "pressure", GAS));
    if (ts.back() >= t_stop + 0.25 * t_ref && ts.back() <= t_stop + 0.75 * t_ref) {
      plateau += ps.back();
      ++n;
    }
  }
  ASSERT_GT(n, 0) << "no window end on the plateau";
  const double drop = p0 - plateau / n;
  EXPECT_NEAR(drop / want, 1.0, 0.05) << "inlet drop " << drop << " Pa against ρcv0 " << want << " Pa (ρ " << rho
                                      << " kg/m3, c " << c << " m/s, v0 " << v0 << " m/s)";
  // The returning front lifts the inlet from p0 - drop to about p0 + drop: its middle is p0.
  std::optional<double> back;
  for (std::size_t i = 1; i < ts.size() && !back; ++i)
    if (ts[i - 1] >= t_stop + 0.5 * t_ref && ps[i - 1] < p0 && p0 <= ps[i])
      back = ts[i - 1] + (ts[i] - ts[i - 1]) * (p0 - ps[i - 1]) / (ps[i] - ps[i - 1]) - t_stop;
  ASSERT_TRUE(back) << "no returning front seen";
  EXPECT_NEAR(*back / t_ref, 1.0, 0.05) << "front back after " << *back << " s against 2L/c " << t_ref << " s";

  double worst = 0.0;
  std::string where = "none";
  for (const Window& w : run.windows) {
    if (!w.written) continue;
    for (std::size_t r = 0; r < w.file.rows.size(); ++r) {
      const std::string& kind = w.file.text(r, "kind");
      if (w.file.text(r, "type") != "Pipe" || (kind != "cell" && kind != "face")) continue;
      const double gas = w.file.number(r, "holdup_gas");
      if (gas >= worst) {
        worst = gas;
        where = w.where(r);
      }
    }
  }
  EXPECT_LE(worst, 1e-5) << "largest gas holdup in the line: " << where;
}

/// A temperature step at the inlet: its halfway temperature lies within one cell plus 1 %
/// of v·(t − t_step) at every window end after the step, v the liquid velocity at the first
/// face (first-order upwind smears the front but does not delay its middle by more than
/// about half a cell); the last cell ends at the new temperature.
void temperature_front(const FlowRun& run) {
  const json& sched = std::find_if(run.net["boundaries"].begin(), run.net["boundaries"].end(),
                                   [](const json& b) { return b["kind"] == "inlet"; })->at("schedule");
  const double t_old = sched.front()["temperature"], t_new = sched.back()["temperature"];
  const double t_step = sched.back()["time"], half = 0.5 * (t_old + t_new);
  const std::vector<Cell>& line = run.cells;
  int seen = 0;
  double excess = 0.0;
  std::string worst;
  for (const Window* w : run.done) {
    if (w->end <= t_step + 1e-9) continue;
    const double v = w->at_face(line[0].unit, 1, "velocity", OIL);
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
      const double a = w->at_cell(line[i].unit, line[i].index, "temperature", OIL) - half;
      const double b = w->at_cell(line[i + 1].unit, line[i + 1].index, "temperature", OIL) - half;
      if ((a >= 0) == (b >= 0)) continue;
      const double x = (static_cast<double>(i) + 0.5 + a / (a - b)) * line[0].dx, want = v * (w->end - t_step);
      if (seen++ == 0 || std::abs(x - want) - (line[0].dx + 0.01 * want) > excess) {
        excess = std::abs(x - want) - (line[0].dx + 0.01 * want);
        worst = "at " + std::to_string(w->end) + " s the front is at " + std::to_string(x) + " m against " +
                std::to_string(want) + " m";
      }
      break;
    }
  }
  EXPECT_GT(seen, 0) << "the front was never seen in the line";
  EXPECT_LE(excess, 0.0) << "the front off by more than one cell and 1 % of its distance: " << worst;
  ASSERT_FALSE(run.done.empty());
  EXPECT_NEAR(run.done.back()->at_cell(line.back().unit, line.back().index, "temperature", OIL), t_new, 0.1)
      << "last cell at the end";
}

/// Hot water losing heat through a steel wall to cold surroundings. At the last window's end
/// the last cell sits on the exponential approach, its NTU -ln((T - T_amb) / (T_in - T_amb))
/// within 3 % of U' L / (W cp), with U' per metre the outside film and the wall in series
/// (the inner film, under 1 % here, left out) and cp the table's at the mean temperature;
/// the temperature has stopped moving (0.05 K over the last window); and no gas gathers in
/// the line, whose inlet feeds none.
void cools_through_the_wall(const FlowRun& run) {
  ASSERT_TRUE(run.done.size() >= 2 && run.gas_oil) << "completed windows and the table";
  const json& unit = run.net["units"][0];
  const json& inlet = run.net["boundaries"][0]["schedule"][0];
  const double t_in = inlet["temperature"], w = inlet["mass_flow"];
  const double t_amb = unit["outside"]["temperature"], h_out = unit["outside"]["htc"];
  const double d = unit["diameter"], d_out = d + 2 * unit["insulation"][0]["thickness"].get<double>();
  const double k_wall = unit["insulation"][0]["conductivity"];
  const double per_m = 1 / (1 / (h_out * std::numbers::pi * d_out) + std::log(d_out / d) / (2 * std::numbers::pi * k_wall));
  const Cell& last = run.cells.back();
  const Window& end = *run.done.back();
  const double t = end.at_cell(last.unit, last.index, "temperature", OIL);
  const double p = end.at_cell(last.unit, last.index, "pressure", GAS);
  const double cp = run.gas_oil->value("OIL_DH_DT", p, 0.5 * (t + t_in));
  const double want = per_m * last.dx * (last.index - 0.5) / (w * cp);
  const double ntu = -std::log((t - t_amb) / (t_in - t_amb));
  EXPECT_NEAR(ntu / want, 1.0, 0.03) << "last cell at " << t << " K: NTU " << ntu << " against " << want;
  const Window& before = *run.done[run.done.size() - 2];
  EXPECT_NEAR(t, before.at_cell(last.unit, last.index, "temperature", OIL), 0.05) << "over the last window";
  double gas = 0.0;
  for (const Cell& c : run.cells) gas = std::max(gas, end.at_cell(c.unit, c.index, "holdup", GAS));
  EXPECT_LE(gas, 1e-5) << "largest gas holdup of a cell";
}

/// Gas and liquid fed into a horizontal pipe that turns uphill: the rise holds more liquid.
/// (Its outlet flow is intermittent, so no steady balance is asserted.)
void rise_holds_more_liquid(const FlowRun& run) {
  ASSERT_FALSE(run.done.empty());
  double rising = 0.0, flat = 0.0;
  for (const json& u : run.net["units"]) {
    double sum = 0.0;
    int n = 0;
    for (const Cell& c : run.cells)
      if (c.unit == u["name"]) {
        sum += 1 - run.done.back()->at_cell(c.unit, c.index, "holdup", GAS);
        ++n;
      }
    (u.value("sine", 0.0) > 0 ? rising : flat) = sum / n;
  }
  EXPECT_GT(rising, flat) << "mean liquid holdup of the rising and the horizontal pipe at " << run.done.back()->end
                          << " s";
}

/// A steady inflow through a line into a separator: the steady state it reaches does not
/// depend on the step. Each of the last 20 steps (the last, shortened to end the run, among
/// them) passes what enters within 1e-4, each phase's outflow counted with what passed to
/// it from the other phases (phase change).
void steady_whatever_the_step(const FlowRun& run) {
  const CsvFile ledger(run.steps);
  ASSERT_GE(ledger.rows.size(), 20u);
  const double last_dt = ledger.number(ledger.rows.size() - 1, "DELT");
  double longest = 0.0;
  for (std::size_t row = ledger.rows.size() - 20; row < ledger.rows.size(); ++row)
    longest = std::max(longest, ledger.number(row, "DELT"));
  EXPECT_LT(last_dt, longest) << "the run ends on a shortened step";
  double in_total = 0.0;
  for (int k = 0; k < run.nph; ++k) in_total += ledger.number(ledger.rows.size() - 1, std::string(PHASE[k]) + "_in");
  in_total /= last_dt;
  for (std::size_t row = ledger.rows.size() - 20; row < ledger.rows.size(); ++row) {
    const double dt = ledger.number(row, "DELT");
    double in = 0.0, out = 0.0;
    for (int k = 0; k < run.nph; ++k) {
      const std::string q = PHASE[k];
      const double phase_in = ledger.number(row, q + "_in") + ledger.number(row, q + "_transfer");
      const double phase_out = ledger.number(row, q + "_out");
      in += ledger.number(row, q + "_in");
      out += phase_out;
      EXPECT_LE(std::abs(phase_out - phase_in) / dt, 1e-4 * in_total)
          << q << " out " << phase_out / dt << " kg/s against " << phase_in / dt << " kg/s in (with transfer), step "
          << ledger.text(row, "NSTEP") << " of " << dt << " s";
    }
    EXPECT_LE(std::abs(out / in - 1), 1e-4) << "step " << ledger.text(row, "NSTEP") << " of " << dt << " s";
  }
}

class FlowCases : public Scratch, public ::testing::WithParamInterface<FlowCase> {};

TEST_P(FlowCases, RunToTheEndAndShowTheirPhysics) {
  const FlowCase& fc = GetParam();
  const fs::path data = VTD_FLOWCASES_DIR;
  FlowRun flow;
  json& net = flow.net;
  {
    std::ifstream in(data / fc.file);
    net = json::parse(in);
  }
  const double start = net.value("settings", json::object()).value("start_time", 0.0);
  if (fc.window > 0) {
    const long n = std::max(1L, std::lround((net["windows"].back().get<double>() - start) / fc.window));
    net["windows"] = json::array();
    for (long k = 1; k <= n; ++k) net["windows"].push_back(start + fc.window * static_cast<double>(k));
  }
  for (json& u : net["units"])
    if (u["type"] == "Pipe") u["cells"] = u.value("cells", 1) * fc.cells_factor;
  if (fc.settings != nullptr) net["settings"].update(json::parse(fc.settings));
  if (net["fluid"].contains("tables"))  // the copy names the originals
    for (json& t : net["fluid"]["tables"]) t = (data / t.get<std::string>()).string();
  flow.nph = net.value("phases", 2);
  flow.cells = cells_of(net);

  const fs::path csv = dir_ / "csv", steps = dir_ / "steps.csv", tmp = dir_ / "tmp";
  flow.steps = steps;
  std::vector<std::string> args = {"--keep", "--csv", csv.string(), "--steps", steps.string()};
  args.push_back(network(net));
  const Result r = run(args, tmp.c_str(), dir_);
  const std::size_t windows = net["windows"].size();
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<fs::path> files;
  if (fs::exists(csv))
    for (const fs::directory_entry& e : fs::directory_iterator(csv)) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  for (const fs::path& f : files) flow.windows.emplace_back(f);
  EXPECT_EQ(flow.windows.size(), windows) << "window files";
  for (const Window& w : flow.windows) {
    EXPECT_EQ(w.status, 0) << "window ending at " << w.end << " s";
    if (w.status == 0 && w.written) flow.done.push_back(&w);
  }

  // Every row written back: holdups within [0, 1] that add up to 1.
  double outside = 0.0, sum_off = 0.0;
  std::string where_outside = "none", where_sum = "none";
  for (const Window& w : flow.windows)
    for (std::size_t row = 0; row < w.file.rows.size(); ++row) {
      if (w.file.text(row, "written") != "1") continue;
      double sum = 0.0;
      for (int k = 0; k < flow.nph; ++k) {
        const double h = w.file.number(row, std::string("holdup_") + PHASE[k]);
        sum += h;
        if (std::max(-h, h - 1) > outside) {
          outside = std::max(-h, h - 1);
          where_outside = w.where(row);
        }
      }
      if (std::abs(sum - 1) > sum_off) {
        sum_off = std::abs(sum - 1);
        where_sum = w.where(row);
      }
    }
  EXPECT_LE(outside, 1e-12) << "largest excess of a holdup beyond [0, 1]: " << where_outside;
  EXPECT_LE(sum_off, 1e-9) << "largest |sum of holdups - 1|: " << where_sum;

  // The step ledger closes. A step's residual is what it made or lost of a phase beyond
  // its boundary flows and its interphase transfer; each cell's masses are the solution of
  // a balance whose fluxes leave one cell and enter the next, so only the rounding of the
  // sums over the cells remains, some 1e-16 of the step's stock and inflow.
  {
    const CsvFile ledger(steps);
    ASSERT_FALSE(ledger.rows.empty()) << "no step ledger";
    double stock = 0.0, inflow = 0.0, worst_step = 0.0;
    std::vector<double> residual(flow.nph, 0.0);
    std::string worst_at = "none";
    for (std::size_t row = 0; row < ledger.rows.size(); ++row) {
      double step_scale = 0.0;
      for (int k = 0; k < flow.nph; ++k) {
        const std::string q = PHASE[k];
        if (row == 0) stock += ledger.number(row, q + "_mass_before");
        inflow += ledger.number(row, q + "_in");
        residual[k] += ledger.number(row, q + "_residual");
        step_scale += ledger.number(row, q + "_mass_before") + ledger.number(row, q + "_in");
      }
      for (int k = 0; k < flow.nph; ++k) {
        const double share = std::abs(ledger.number(row, std::string(PHASE[k]) + "_residual")) / step_scale;
        if (!(share <= worst_step)) {
          worst_step = share;
          worst_at = std::string(PHASE[k]) + " in step " + ledger.text(row, "NSTEP") + " (" +
                     ledger.text(row, "TIMET") + " s)";
        }
      }
    }
    EXPECT_LE(worst_step, 1e-12) << "largest share of a step's stock and inflow made or lost: " << worst_at;
    for (int k = 0; k < flow.nph; ++k)
      EXPECT_LE(std::abs(residual[k]), 1e-6 * (stock + inflow))
          << PHASE[k] << " made (+) or lost (-) over " << ledger.rows.size() << " steps [kg], against " << stock
          << " kg at the start and " << inflow << " kg entered";
  }

  // The generated tables the engine read, kept in its run directory.
  if (fs::exists(tmp) && entries(tmp) == 1) {
    const fs::path run_dir = fs::directory_iterator(tmp)->path();
    const std::string id = net["network_id"];
    if (fs::exists(run_dir / ("VE" + id + ".TAB"))) flow.gas_oil.emplace(run_dir / ("VE" + id + ".TAB"));
    if (fs::exists(run_dir / ("VE" + id + ".TWB"))) flow.water.emplace(run_dir / ("VE" + id + ".TWB"));
  }

  if (fc.mass_bound > 0) {
    // Each phase's mass of the initial state, with each cell's densities from the tables
    // at its initial pressure and temperature.
    ASSERT_TRUE(flow.gas_oil && (flow.nph == 2 || flow.water)) << "the generated tables";
    std::vector<double> m0(flow.nph, 0.0);
    for (const Cell& c : flow.cells)
      for (int k = 0; k < flow.nph; ++k) {
        const Table& t = k == 2 ? *flow.water : *flow.gas_oil;
        m0[k] += c.volume * c.h0[k] * t.value(k == GAS ? "GAS_DENSITY" : "OIL_DENSITY", c.p0, c.t0);
      }
    // With phase change mass passes between the phases: only their total is kept.
    const bool transfer = net["settings"].value("phase_change", 3) != 0;
    const int kept = transfer ? 1 : flow.nph;
    auto label = [&](int q) { return transfer ? std::string("total") : std::string(PHASE[q]); };
    auto kept_of = [&](const std::vector<double>& m, int q) {
      double sum = 0.0;
      for (int k = 0; k < flow.nph; ++k)
        if (transfer || k == q) sum += m[k];
      return sum;
    };
    std::vector<double> worst(kept, 0.0), at(kept, 0.0);
    for (const Window* w : flow.done) {
      const std::vector<double> m = masses(flow, *w);
      for (int q = 0; q < kept; ++q) {
        const double change = std::abs(kept_of(m, q) / kept_of(m0, q) - 1);
        if (change >= worst[q]) {
          worst[q] = change;
          at[q] = w->end;
        }
      }
    }
    for (int q = 0; q < kept; ++q)
      EXPECT_LE(worst[q], fc.mass_bound) << label(q) << " mass at the end of the window to " << at[q]
                                         << " s against " << kept_of(m0, q) << " kg at the start";
    // The engine's own record after every step.
    const CsvFile ledger(steps);
    ASSERT_FALSE(ledger.rows.empty());
    auto ledger_masses = [&](std::size_t row, const std::string& when) {
      std::vector<double> m(flow.nph);
      for (int k = 0; k < flow.nph; ++k) m[k] = ledger.number(row, std::string(PHASE[k]) + "_mass_" + when);
      return m;
    };
    for (int q = 0; q < kept; ++q) {
      EXPECT_NEAR(kept_of(ledger_masses(0, "before"), q) / kept_of(m0, q), 1.0, 1e-9) << label(q) << " mass at the start";
      double change = 0.0;
      std::size_t row_at = 0;
      for (std::size_t row = 0; row < ledger.rows.size(); ++row) {
        const double c = std::abs(kept_of(ledger_masses(row, "after"), q) / kept_of(m0, q) - 1);
        if (c >= change) {
          change = c;
          row_at = row;
        }
      }
      EXPECT_LE(change, fc.mass_bound) << label(q) << " mass at the end of step " << ledger.text(row_at, "NSTEP")
                                       << " (" << ledger.text(row_at, "TIMET") << " s)";
    }
  }

  if (fc.physics != nullptr) fc.physics(flow);
}

std::string case_name(const ::testing::TestParamInfo<FlowCase>& i) { return i.param.name; }

// Each network with its own windows and cells.
INSTANTIATE_TEST_SUITE_P(Lean, FlowCases,
                         ::testing::Values(FlowCase{"ClosedSlosh", "closed-slosh.json", 0, 1, 1e-4},
                                           FlowCase{"ClosedSloshPhaseChange", "closed-slosh.json", 0, 1, 1e-4, nullptr,
                                                    R"({"phase_change": 3})"},
                                           FlowCase{"ClosedSloshPhaseChangeCooldown", "closed-slosh.json", 0, 1, 1e-4,
                                                    nullptr, R"({"phase_change": 3, "sim_mode": 2})"},
                                           FlowCase{"Settle", "settle.json", 0, 1, 1e-4, at_rest_and_hydrostatic},
                                           FlowCase{"Settle3", "settle3.json", 0, 1, 1e-4, at_rest_and_hydrostatic},
                                           FlowCase{"Manometer", "manometer.json", 0, 1, 0, u_tube_period},
                                           FlowCase{"Hammer", "hammer.json", 0, 1, 0, water_hammer},
                                           FlowCase{"Cooling", "cooling.json", 0, 1, 0, cools_through_the_wall},
                                           // A line into a separator with phase change on: its
                                           // carry-over flashes the vessel to its split every step.
                                           FlowCase{"SeparatorFlash", "separator-flash.json"},
                                           // Three phases into a vessel whose outlets are the
                                           // network's: its steady state holds on the last,
                                           // shortened step as on the full ones.
                                           FlowCase{"SeparatorThreePhaseSteady", "separator-3ph-steady.json", 0, 1,
                                                    0, steady_whatever_the_step},
                                           // A separator's liquid falling as a film down a leg
                                           // through gas trapped above a liquid seal.
                                           FlowCase{"SeparatorSealSteady", "separator-seal-steady.json", 0, 1, 0,
                                                    steady_whatever_the_step}),
                         case_name);

// The closed networks under the mass conservation options, forced (3) and improved (4):
// with the options forcing the mass, each phase's is kept ten times closer. The sloshing
// line moves much through its junction: the options have to count its flows as the step
// moved them, or they move volume between the phases.
INSTANTIATE_TEST_SUITE_P(
    MassOptions, FlowCases,
    ::testing::Values(FlowCase{"SettleForced", "settle.json", 0, 1, 1e-5, at_rest_and_hydrostatic, R"({"sim_mode": 3})"},
                      FlowCase{"SettleImproved", "settle.json", 0, 1, 1e-5, at_rest_and_hydrostatic, R"({"sim_mode": 4})"},
                      FlowCase{"Settle3Forced", "settle3.json", 0, 1, 1e-5, nullptr, R"({"sim_mode": 3})"},
                      FlowCase{"Settle3Improved", "settle3.json", 0, 1, 1e-5, nullptr, R"({"sim_mode": 4})"},
                      FlowCase{"ClosedSloshForced", "closed-slosh.json", 0, 1, 1e-5, nullptr, R"({"sim_mode": 3})"},
                      FlowCase{"ClosedSloshImproved", "closed-slosh.json", 0, 1, 1e-5, nullptr, R"({"sim_mode": 4})"}),
    case_name);

// The longer runs: the networks with many windows or cells, and the variations a sound
// engine runs as well, shorter windows (each starts again at the smallest step) and finer
// cells.
INSTANTIATE_TEST_SUITE_P(Long, FlowCases,
                         ::testing::Values(FlowCase{"Front", "front.json", 0, 1, 0, temperature_front},
                                           FlowCase{"ClosedSlosh1sWindows", "closed-slosh.json", 1, 1, 1e-4},
                                           FlowCase{"Settle3With1sWindows", "settle3.json", 1, 1, 1e-4,
                                                    at_rest_and_hydrostatic},
                                           FlowCase{"ClosedSloshPhaseChange1sWindows", "closed-slosh.json", 1, 1, 1e-4,
                                                    nullptr, R"({"phase_change": 3})"},
                                           FlowCase{"ManometerFineCells", "manometer.json", 0, 2, 0, u_tube_period},
                                           FlowCase{"Uphill", "uphill.json", 0, 1, 0, rise_holds_more_liquid},
                                           FlowCase{"Uphill50sWindows", "uphill.json", 50, 1, 0,
                                                    rise_holds_more_liquid},
                                           FlowCase{"Cooling2500sWindows", "cooling.json", 2500, 1, 0,
                                                    cools_through_the_wall},
                                           FlowCase{"Riser", "riser.json"}),
                         case_name);

}  // namespace
}  // namespace vtd::apps::test
