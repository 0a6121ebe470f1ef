// How a run of vtd-run on any network the loader reads must end, within a minute:
// - exit 0 with a whole write-back: one CSV per window (--csv), and in each every row (every
//   chain element of every unit, every boundary)
//   - was written during the window (the host counts the engine's set calls on it, and
//     the driver clears the counts before each window),
//   - holds finite numbers, pressures and temperatures above 0 for the phases in play,
//   - has holdups of those phases adding up to 1 within 1e-9,
//   - has temperatures within 100 K of the span of every temperature the network file holds
//     (initial states, schedules, surroundings): nothing in a pipeline network heats or cools
//     its fluid by hundreds of kelvin;
//   - and, in the last window, no chain element without a boundary keeps bit for bit the
//     pressure the loader gave it while an element next to it has moved from its own: every
//     results writer sets an element's pressure from the new time level, so such an element
//     was never written, whatever other call (a diameter, an insulation layer) marked it.
//     Not in the mode without a transient (sim_mode 0): no step is taken there, the new time
//     level is the initial state, and only the ends take their boundaries' values;
// - or exit 2, the loader's refusal, naming the file and the JSON pointer of its cause;
// - or exit 3, an engine error code whose messages name a unit of the network by its name
//   (code 99, the restart failing to read the engine's own crash dump, never holds).
// An ordinary network that a sound engine runs may end only the first way.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "apps/csv_read.h"
#include "apps/driver_fixture.h"

namespace vtd::apps::test {

inline constexpr double CONTRACT_TIME_LIMIT = 60.0;        ///< [s]
inline constexpr double CONTRACT_HOLDUP_SUM = 1e-9;        ///< largest |Σ holdups - 1|
inline constexpr double CONTRACT_TEMPERATURE_MARGIN = 100.0;  ///< [K] around the file's span

/// How a network may end: any of the three ways, or (an ordinary network) only by running.
enum class Ending { Any, MustRun };

namespace contract {

/// A chain element as the CSV names it: unit, chain ("main" or "side"), 1-based position.
using Element = std::tuple<std::string, std::string, int>;

/// The number a field holds, or NaN with ok false when it holds none.
inline double number_in(const std::string& field, bool& ok) {
  char* end = nullptr;
  const double v = std::strtod(field.c_str(), &end);
  ok = !field.empty() && end == field.c_str() + field.size();
  return ok ? v : std::nan("");
}

/// Lowest and highest temperature the network file holds (288.15 K, the loader's default,
/// when its initial state gives none).
inline std::pair<double, double> temperature_span(const json& net) {
  std::vector<double> t;
  const auto take = [&t](const json& state) {
    if (state.is_object() && state.contains("temperature")) t.push_back(state["temperature"].get<double>());
  };
  const json none = json::object();
  take(net.value("initial", none));
  for (const json& u : net["units"]) {
    take(u.value("initial", none));
    take(u.value("outside", none));
  }
  for (const json& b : net.value("boundaries", json::array()))
    for (const json& point : b["schedule"]) take(point);
  if (!net.value("initial", none).contains("temperature")) t.push_back(288.15);
  return {*std::min_element(t.begin(), t.end()), *std::max_element(t.begin(), t.end())};
}

/// The chain elements as the loader lays them out: the pressure it gives each, the elements
/// next to each (in its chain, the tee's cell for a side branch, across a connection), and
/// the elements that carry a boundary.
struct Layout {
  std::map<Element, double> pressure;
  std::map<Element, std::vector<Element>> next;
  std::set<Element> bounded;

  explicit Layout(const json& net) {
    const json none = json::object();
    const json& base = net.value("initial", none);
    const json p0 = base.value("pressure", json(1e5));
    std::map<std::string, Element> ends;
    for (const json& u : net["units"]) {
      const std::string name = u["name"], type = u["type"];
      const json p = u.value("initial", none).value("pressure", p0);
      const double left = p.is_array() ? p[0].get<double>() : p.get<double>();
      const double right = p.is_array() ? p[1].get<double>() : left;
      const int n = 2 * (type == "Pipe" ? u.value("cells", 1) : 1) + 1;
      for (int i = 1; i <= n; ++i) {
        // A face carries the state of the cell on its right; the last face the right end's.
        const int at = i % 2 == 0 || i == n ? i : i + 1;
        const double x = static_cast<double>(at - 1) / static_cast<double>(n - 1);
        pressure[{name, "main", i}] = left + (right - left) * x;
        for (int j : {i - 1, i + 1})
          if (j >= 1 && j <= n) next[{name, "main", i}].emplace_back(name, "main", j);
      }
      ends[name + ".left"] = {name, "main", 1};
      ends[name + ".right"] = {name, "main", n};
      if (type == "TJunction" || type == "Separator") {
        const Element side{name, "side", 1};
        pressure[side] = left + (right - left) * 0.5;
        next[side].emplace_back(name, "main", 2);
        next[{name, "main", 2}].push_back(side);
        ends[name + ".side"] = side;
      }
    }
    for (const json& c : net.value("connections", json::array())) {
      const Element &a = ends.at(c[0].get<std::string>()), &b = ends.at(c[1].get<std::string>());
      next[a].push_back(b);
      next[b].push_back(a);
    }
    for (const json& b : net.value("boundaries", json::array())) bounded.insert(ends.at(b["at"].get<std::string>()));
  }
};

inline std::string label(const Element& e) {
  const auto& [unit, chain, i] = e;
  return unit + " " + chain + " " + (chain == "main" && i % 2 == 0 ? "cell " : "face ") + std::to_string(i);
}

/// What is wrong with row r of a window file; empty when nothing.
inline std::string row_problems(const CsvFile& f, std::size_t r, int nphase, std::pair<double, double> span) {
  static const std::set<std::string> ids = {"window", "start_s", "end_s", "status", "status_text", "unit",
                                            "type",   "chain",   "kind",  "element", "written"};
  static const char* const phases[] = {"gas", "oil", "water"};
  const bool boundary = f.text(r, "kind") == "boundary";
  const std::string where = f.text(r, "unit") + " " + f.text(r, "chain") + " " +
                            (boundary ? f.text(r, "type") : f.text(r, "kind") + " " + f.text(r, "element"));
  std::vector<std::string> out;
  const bool written = f.text(r, "written") == "1";
  if (!written) out.emplace_back("not written");
  std::string bad;
  for (const auto& [name, c] : f.col) {
    if (ids.count(name) != 0 || (nphase == 2 && name.size() > 6 && name.ends_with("_water"))) continue;
    std::stringstream in(f.rows[r][c]);
    for (std::string token; std::getline(in, token, ';');) {
      bool ok = false;
      const double v = number_in(token, ok);
      if (ok && !std::isfinite(v)) {
        bad += (bad.empty() ? "" : ", ") + name;
        break;
      }
    }
  }
  if (!bad.empty()) out.push_back("not finite: " + bad);
  double sum = 0.0;
  for (int k = 0; k < nphase; ++k) {
    const std::string phase = phases[k];
    bool ok = false;
    for (const char* q : {"pressure", "temperature"}) {
      const std::string& field = f.text(r, std::string(q) + "_" + phase);
      const double v = number_in(field, ok);
      if (!(v > 0)) out.push_back(phase + " " + q + " " + field);
      const bool temperature = q[0] == 't';
      if (temperature && written && std::isfinite(v) &&
          (v < span.first - CONTRACT_TEMPERATURE_MARGIN || v > span.second + CONTRACT_TEMPERATURE_MARGIN))
        out.push_back(phase + " temperature " + field + " K, more than " +
                      std::to_string(static_cast<int>(CONTRACT_TEMPERATURE_MARGIN)) + " K outside the file's " +
                      std::to_string(span.first) + " .. " + std::to_string(span.second) + " K");
    }
    sum += number_in(f.text(r, "holdup_" + phase), ok);
  }
  if (!(std::abs(sum - 1.0) <= CONTRACT_HOLDUP_SUM)) {
    std::ostringstream s;
    s.precision(10);
    s << "holdups add up to " << sum;
    out.push_back(s.str());
  }
  std::string text;
  for (const std::string& o : out) text += (text.empty() ? where + ": " : ", ") + o;
  return text;
}

/// Chain elements of the last window that keep their initial pressure while a neighbour moved.
inline std::vector<std::string> stale_pressures(const CsvFile& f, const Layout& layout) {
  std::map<Element, double> now;
  for (std::size_t r = 0; r < f.rows.size(); ++r) {
    if (f.text(r, "kind") == "boundary") continue;
    bool ok = false;
    now[{f.text(r, "unit"), f.text(r, "chain"), std::stoi(f.text(r, "element"))}] =
        number_in(f.text(r, "pressure_gas"), ok);
  }
  std::vector<std::string> out;
  for (const auto& [e, p] : now) {
    const auto p0 = layout.pressure.find(e);
    if (layout.bounded.count(e) != 0 || p0 == layout.pressure.end() || p != p0->second) continue;
    const auto n = layout.next.find(e);
    if (n == layout.next.end()) continue;
    for (const Element& m : n->second) {
      const auto pm = now.find(m);
      if (pm == now.end() || pm->second == layout.pressure.at(m)) continue;
      std::ostringstream s;
      s << label(e) << " keeps its initial " << p << " Pa while " << label(m) << " is at " << pm->second << " Pa";
      out.push_back(s.str());
      break;
    }
  }
  return out;
}

/// What is wrong with the window files in csv_dir of a run that exited 0, each problem with
/// the windows that show it; empty when the write-back is whole.
inline std::vector<std::string> write_back_problems(const json& net, const fs::path& csv_dir) {
  std::vector<fs::path> files;
  if (fs::is_directory(csv_dir))
    for (const fs::directory_entry& e : fs::directory_iterator(csv_dir))
      if (e.path().filename().string().starts_with("window-")) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  if (files.size() != net["windows"].size())
    return {std::to_string(files.size()) + " window files for " + std::to_string(net["windows"].size()) + " windows"};
  const int nphase = net.value("phases", 2);
  const std::pair<double, double> span = temperature_span(net);
  const Layout layout(net);
  std::vector<std::pair<std::string, std::string>> seen;  // problem, windows; in the order found
  for (std::size_t k = 0; k < files.size(); ++k) {
    const CsvFile f(files[k]);
    std::vector<std::string> found;
    for (std::size_t r = 0; r < f.rows.size(); ++r)
      if (std::string p = row_problems(f, r, nphase, span); !p.empty()) found.push_back(std::move(p));
    const bool stepped = net.value("settings", json::object()).value("sim_mode", 1) != 0;
    if (k + 1 == files.size() && stepped)
      for (std::string& p : stale_pressures(f, layout)) found.push_back(std::move(p));
    for (const std::string& p : found) {
      const auto it = std::find_if(seen.begin(), seen.end(), [&p](const auto& s) { return s.first == p; });
      if (it == seen.end()) seen.emplace_back(p, std::to_string(k + 1));
      else it->second += ", " + std::to_string(k + 1);
    }
  }
  std::vector<std::string> out;
  for (const auto& [p, w] : seen) out.push_back(files.size() > 1 ? p + " (window " + w + ")" : p);
  return out;
}

/// Whether text names a unit of the network as a whole word.
inline bool names_unit(const std::string& text, const json& net) {
  const auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; };
  for (const json& u : net["units"]) {
    const std::string name = u["name"];
    for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1))
      if ((at == 0 || !word(text[at - 1])) && (at + name.size() == text.size() || !word(text[at + name.size()])))
        return true;
  }
  return false;
}

}  // namespace contract

/// Why the run r of the network net, read from file, with its window files in csv_dir,
/// breaks the contract; empty when it holds.
inline std::string contract_breach(const json& net, const std::string& file, const Scratch::Result& r,
                                   const fs::path& csv_dir, Ending ending) {
  if (r.timed_out) return "no end within " + std::to_string(static_cast<int>(CONTRACT_TIME_LIMIT)) + " s";
  std::string last;  // the driver's last line of its own
  {
    std::stringstream in(r.err);
    for (std::string line; std::getline(in, line);)
      if (line.starts_with("vtd-run:")) last = line;
  }
  const std::string code = "exit " + std::to_string(r.status);
  if (r.status == 0) {
    const std::vector<std::string> problems = contract::write_back_problems(net, csv_dir);
    std::string text;
    for (std::size_t k = 0; k < problems.size() && k < 3; ++k) text += (k == 0 ? "" : "; ") + problems[k];
    if (problems.size() > 3) text += " (and " + std::to_string(problems.size() - 3) + " more)";
    return problems.empty() ? "" : "exit 0 but the write-back is not whole: " + text;
  }
  if (ending == Ending::MustRun) return code + ": an ordinary network that must run to its end: " + last;
  if (r.status == 2)
    return r.err.find(file + ":/") != std::string::npos ? "" : "exit 2 without the file's JSON pointer: " + last;
  if (r.status == 3) {
    std::smatch m;
    const bool has_code = std::regex_search(r.err, m, std::regex("error code (-?[0-9]+)"));
    if (has_code && m[1] == "99") return "exit 3, engine code 99: the restart could not load its own crash dump";
    if (contract::names_unit(r.err, net)) return "";
    return "exit 3, engine code " + (has_code ? m[1].str() : std::string("?")) + ", and no message names a unit: " +
           last;
  }
  if (r.status < 0) return "ended by a signal";
  return code + ": " + (last.empty() ? r.err.substr(0, 300) : last);
}

}  // namespace vtd::apps::test
