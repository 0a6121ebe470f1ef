// vtd-run: plays the host for the engine. Reads a network file, builds the host's
// network, gives the engine a private run directory with the property tables in it
// (copies of the files the network file names, or generated from the fluid's composition),
// and integrates the network window by window, printing the status of every call and
// what the engine wrote back into the host's description.
//
//   vtd-run [--csv DIR] [--keep] [--steps FILE] [--watch UNIT:CELL FILE] [--checks] [--ledger]
//           [--quiet] [--compositions] NETWORK.json
//
// Exit status: 0 every window completed; 2 the network file (or a table file it names),
// or the cell --watch names, was refused; 3 the engine returned an error code; 4 the
// engine returned 0 but its write-back is not whole; 1 the driver itself failed (run
// directory, tables, files). The
// run directory is removed at the end unless --keep.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "apps/handler_fluid.h"
#include "apps/property_tables.h"
#include "apps/report.h"
#include "apps/run_directory.h"
#include "apps/table_densities.h"
#include "host/loader.h"
#include "host/network.h"
#include "msglog.h"
#include "vtd.h"

namespace {

namespace fs = std::filesystem;
using host::ChainElement;
using host::Fluid;
using host::LoadedNetwork;
using host::Network;
using host::Unit;
using vtd::apps::Row;
using vtd::apps::rows_of;
using vtd::apps::sci;

constexpr int EXIT_INPUT = 2;
constexpr int EXIT_ENGINE = 3;
constexpr int EXIT_WRITEBACK = 4;
/// Faults of a write-back named on standard error; the rest are counted.
constexpr std::size_t FAULTS_SHOWN = 10;

/// The first of the two heading lines the engine hands over, as notes, at the start of
/// each window: the step lines below them are the time-step number, the problem time [s]
/// and the time-step size [s] of each output and window-end step.
constexpr const char* STEP_HEADING = "   TIME STEP    PROBLEM      TIME STEP";

/// The host's message log: every engine line goes to the run's log file; message lines,
/// end-of-run errors and the heading of the step lines are echoed to standard error (the
/// other notes, the banner and the start and end of each call, are not); with `quiet`,
/// the heading and the step lines are not echoed either, only the warnings and errors.
/// Standard output is block-buffered when it is not a terminal and standard error is not:
/// what the driver printed is flushed before an engine line is echoed, so that a log of
/// both streams in one file (`> log 2>&1`, `| tee log`) reads as the screen does, with no
/// row cut by an engine line.
struct MessageLog {
  std::FILE* file = nullptr;
  int64_t lines = 0;
  bool quiet = false;
  bool heading_goes_on = false;  ///< the last line was the heading's first
  bool in_steps = false;         ///< the lines since the last heading are step lines
  /// The step size of the last failed attempt the engine reported [s].
  std::optional<double> last_failed_dt;
  static void write(void* ctx, const char* line, size_t length, int32_t msg_class) {
    auto* self = static_cast<MessageLog*>(ctx);
    std::string text(line, length);
    text.erase(text.find_last_not_of(' ') + 1);
    ++self->lines;
    if (self->file != nullptr) std::fprintf(self->file, "%s\n", text.c_str());
    const bool heading_starts = msg_class == 0 && text.rfind(STEP_HEADING, 0) == 0;
    const bool heading = heading_starts || (msg_class == 0 && self->heading_goes_on);
    self->heading_goes_on = heading_starts;
    if (heading) self->in_steps = true;
    if (const std::optional<double> dt = vtd::apps::failed_attempt_dt(text)) self->last_failed_dt = dt;
    const bool step_line = self->in_steps && vtd::apps::is_step_line(text);
    if (self->quiet && (heading || step_line)) return;
    if ((msg_class != 0 || heading) && !text.empty()) {
      std::fflush(stdout);
      std::fprintf(stderr, "engine: %s\n", text.c_str());
    }
  }
};

std::string write_window_csv(const fs::path& dir, std::size_t window, double start, double end, int32_t code,
                             const std::string& text, std::optional<double> next_dt, const std::vector<Row>& rows) {
  char name[32];
  std::snprintf(name, sizeof name, "window-%03zu.csv", window);
  return vtd::apps::write_csv_file(dir / name, window, start, end, code, text, next_dt, rows);
}

/// What a returned status means: the engine's error text of the code. The engine's table
/// has texts for its error codes only; 0 means the window was integrated to its end.
std::string status_text(int32_t code) {
  if (code == 0) return "window completed";
  char text[60];
  VTD_GETERRORMSG(&code, text, sizeof text);
  std::string s(text, sizeof text);
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

/// Why `--watch UNIT:CELL` names no cell the engine keeps, with the cells it keeps; empty
/// when it names one. The engine holds a component for each pipe, tee and separator, under
/// its unit's name: a pipe's cells are its own, a tee's or separator's are its cell (1) and
/// its side branch's (2). A valve or swage is part of the unit on its left, where it acts
/// at that unit's last face.
std::string watch_fault(const Network& net, const std::string& watch) {
  constexpr std::size_t UNITS_LISTED = 20;
  std::string known;
  std::size_t listed = 0, watchable = 0;
  for (const Unit& u : net.units) {
    if (u.valve_like()) continue;
    if (++watchable > UNITS_LISTED) continue;
    known += std::string(listed++ == 0 ? "" : ", ") + u.name +
             (u.type == host::UnitType::Pipe ? " (cells 1 to " + std::to_string(u.ncells) + ")"
                                             : " (cells 1 and 2: its own and its side branch's)");
  }
  if (watchable > UNITS_LISTED) known += " and " + std::to_string(watchable - UNITS_LISTED) + " more";
  const std::string which = "--watch " + watch + ": ";
  const std::size_t colon = watch.find(':');
  const std::string name = watch.substr(0, colon), cell_text = colon == std::string::npos ? "" : watch.substr(colon + 1);
  int64_t cell = 0;
  const std::from_chars_result r = std::from_chars(cell_text.data(), cell_text.data() + cell_text.size(), cell);
  if (name.empty() || cell_text.empty() || r.ec != std::errc() || r.ptr != cell_text.data() + cell_text.size() ||
      cell < 1)
    return which + "not UNIT:CELL (a unit's name and a cell number from 1); the engine watches a cell of " + known;
  const Unit* unit = nullptr;
  for (const Unit& u : net.units)
    if (u.name == name && unit == nullptr) unit = &u;
  if (unit == nullptr) return which + "the network has no unit " + name + "; the engine watches a cell of " + known;
  if (unit->valve_like()) {
    const Unit* owner = vtd::apps::unit_left_of_valves(net, *unit);
    const std::string last = owner != nullptr && owner->type == host::UnitType::Pipe
                                 ? " (" + owner->name + ":" + std::to_string(owner->ncells) + ")"
                                 : "";
    return which + name + " is a " + host::type_name(unit->type) +
           ", which the engine makes part of the unit on its left, at that unit's last face: watch that unit's last "
           "cell" + last + ", whose right face it is; the engine watches a cell of " + known;
  }
  const int64_t cells = unit->type == host::UnitType::Pipe ? unit->ncells : 2;
  if (cell > cells) return which + name + " has cells 1 to " + std::to_string(cells);
  return {};
}

int usage(std::ostream& out, int status) {
  out << "usage: vtd-run [--csv DIR] [--keep] [--steps FILE] [--watch UNIT:CELL FILE] [--checks] [--ledger]\n"
         "               [--quiet] [--compositions] NETWORK.json\n"
         "Integrates the network window by window and prints what the engine returns: per\n"
         "window its status and one line per element it wrote back (pressure; each phase's\n"
         "temperature, holdup and, at faces and boundaries, velocity; flow regime; diameter).\n"
         "  --csv DIR     also write each window's results to DIR/window-NNN.csv\n"
         "  --keep        keep the run directory (property tables, run files, messages.log)\n"
         "  --steps FILE  the engine's step ledger: one CSV row per accepted step with each\n"
         "                phase's mass before and after it, its boundary flows, transfer and\n"
         "                residual (the same as setting VTD_STEP_LEDGER=FILE)\n"
         "  --watch UNIT:CELL FILE  a CSV row each time a step attempt passes its preparation,\n"
         "                an outer sweep or its update, with cell CELL (from 1) of the unit's\n"
         "                pipe, tee or separator (its cell 1, its side branch's 2) and its two\n"
         "                faces at both time levels (the same as setting VTD_WATCH=UNIT:CELL:FILE);\n"
         "                a unit or cell the engine does not keep is refused before the run\n"
         "  --checks      the engine's invariant checks: a warning line for each fact of the\n"
         "                state or the network that does not hold (the same as VTD_CHECKS=1);\n"
         "                the results and the exit status do not change\n"
         "  --ledger      after every window, each phase's mass in the network and its change\n"
         "                since the start, and the phase mass flows at every inlet and outlet\n"
         "  --quiet       print only each window's status line (and the --ledger lines), the\n"
         "                engine's warnings and the error lines; no engine step lines\n"
         "  --compositions  show the compositions below each element also in runs on property\n"
         "                tables (shown by default with the property handler, nstream >= 1,\n"
         "                where the engine computes them; in table runs they are the input's)\n"
         "The run directory is made under $TMPDIR, or /tmp when TMPDIR is not set.\n"
         "Exit status:\n"
         "  0  every window completed\n"
         "  1  the driver failed (run directory, property tables, CSV files)\n"
         "  2  the network file, or a table file it names, was refused (or the unit or\n"
         "     cell that --watch names), before the engine is called\n"
         "  3  the engine returned an error code\n"
         "  4  the engine returned 0, but what it wrote back is not whole (an element or\n"
         "     boundary not written, holdups not adding up to 1, a pressure or temperature\n"
         "     not positive and finite)\n";
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::string network_file, csv_dir, steps_file, watch_cell, watch_file;
  bool keep = false, ledger = false, checks = false, quiet = false, compositions = false;
  for (int k = 1; k < argc; ++k) {
    const std::string a = argv[k];
    if (a == "--help" || a == "-h") return usage(std::cout, 0);
    if (a == "--keep") {
      keep = true;
    } else if (a == "--ledger") {
      ledger = true;
    } else if (a == "--quiet") {
      quiet = true;
    } else if (a == "--compositions") {
      compositions = true;
    } else if (a == "--steps") {
      if (k + 1 >= argc) return usage(std::cerr, EXIT_INPUT);
      steps_file = argv[++k];
    } else if (a == "--watch") {
      if (k + 2 >= argc) return usage(std::cerr, EXIT_INPUT);
      watch_cell = argv[++k];
      watch_file = argv[++k];
    } else if (a == "--checks") {
      checks = true;
    } else if (a == "--csv") {
      if (k + 1 >= argc) return usage(std::cerr, EXIT_INPUT);
      csv_dir = argv[++k];
    } else if (!a.empty() && a[0] == '-') {
      std::cerr << "vtd-run: unknown option " << a << "\n";
      return usage(std::cerr, EXIT_INPUT);
    } else if (network_file.empty()) {
      network_file = a;
    } else {
      return usage(std::cerr, EXIT_INPUT);
    }
  }
  if (network_file.empty()) return usage(std::cerr, EXIT_INPUT);

  // 1. The network file becomes the host's network, and the source of its property tables
  //    is settled (a fault there is a fault of the file as well).
  LoadedNetwork loaded;
  vtd::apps::TablePlan tables;
  try {
    loaded = host::load_network_file(network_file);
    try {
      tables = vtd::apps::plan_property_tables(loaded);
    } catch (const host::LoadError& e) {
      throw host::LoadError(network_file + ":" + e.place(), e.message());
    }
  } catch (const host::LoadError& e) {
    std::cerr << "vtd-run: " << e.what() << "\n";
    return EXIT_INPUT;
  } catch (const std::bad_alloc&) {
    std::cerr << "vtd-run: " << network_file << ": not enough memory for the network\n";
    return EXIT_FAILURE;
  }
  Network& net = *loaded.network;
  // Values taken that lie far from a pipeline's, each with the likely mix-up of units.
  for (const host::LoadWarning& w : loaded.warnings)
    std::cerr << "vtd-run: warning: " << network_file << ":" << w.place << ": " << w.message << "\n";
  // A watch of a cell the engine does not keep would run the whole network for nothing.
  if (!watch_cell.empty()) {
    if (const std::string fault = watch_fault(net, watch_cell); !fault.empty()) {
      std::cerr << "vtd-run: " << fault << "\n";
      return EXIT_INPUT;
    }
  }
  // What --quiet leaves out goes nowhere: a stream without a buffer writes nothing.
  std::ostream nowhere(nullptr);
  std::ostream& screen = quiet ? nowhere : std::cout;
  if (!csv_dir.empty()) {
    std::error_code ec;
    fs::create_directories(csv_dir, ec);
    if (ec) {
      std::cerr << "vtd-run: cannot create " << csv_dir << ": " << ec.message() << "\n";
      return EXIT_FAILURE;
    }
  }

  // 2. A private run directory: the engine's TEMP, with the property tables in it. It is
  //    removed on every way out unless --keep asks for it.
  std::string error;
  const fs::path run_dir = vtd::apps::make_run_directory(std::getenv("TMPDIR"), error);
  if (run_dir.empty()) {
    std::cerr << "vtd-run: " << error << "\n";
    return EXIT_FAILURE;
  }
  auto finish = [&](int status) {
    if (keep) {
      std::cout << "run directory kept: " << run_dir.string() << "\n";
    } else if (const std::string e = vtd::apps::remove_run_directory(run_dir); !e.empty()) {
      std::cerr << "vtd-run: " << e << "\n";
      if (status == EXIT_SUCCESS) status = EXIT_FAILURE;
    }
    return status;
  };
  ::setenv("TEMP", run_dir.c_str(), 1);
  const auto t0 = std::chrono::steady_clock::now();
  try {
    error = vtd::apps::provide_property_tables(tables, net.id, run_dir);
  } catch (const host::LoadError& e) {
    std::cerr << "vtd-run: " << network_file << ":" << e.what() << "\n";
    return finish(EXIT_INPUT);
  }
  if (!error.empty()) {
    std::cerr << "vtd-run: property tables: " << error << "\n";
    return finish(EXIT_FAILURE);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  vtd::apps::HandlerFluid handler_fluid;  // open until the engine is done with the fluid
  if (const std::string fluid_error = vtd::apps::define_handler_fluid(loaded, run_dir, handler_fluid);
      !fluid_error.empty()) {
    std::cerr << "vtd-run: handler fluid: " << fluid_error << "\n";
    return finish(EXIT_FAILURE);
  }
  MessageLog log;
  log.quiet = quiet;
  const fs::path log_path = run_dir / "messages.log";
  // Like the engine's own run files: mode 0600, never through a symbolic link.
  const int log_fd = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  log.file = log_fd < 0 ? nullptr : ::fdopen(log_fd, "w");
  if (log.file == nullptr) {
    std::cerr << "vtd-run: cannot create " << log_path << "\n";
    return finish(EXIT_FAILURE);
  }
  VTD_MSGLOG host_log{&MessageLog::write, &log};
  net.log = &host_log;

  screen << "network " << net.id << " from " << network_file << ": " << net.units.size() << " unit operations, "
            << net.boundaries.size() << " boundaries, " << net.nphase << " phases, " << loaded.window_ends.size()
            << " windows\n"
            << "run directory " << run_dir.string() << " (engine messages in messages.log"
            << (keep ? ")\n" : "; removed at the end unless --keep)\n");
  const std::string names = vtd::apps::table_file_name(net.id, false) +
                            (net.nphase == 3 ? " and " + vtd::apps::table_file_name(net.id, true) : "");
  if (tables.fluid) {
    char took[32];
    std::snprintf(took, sizeof took, "%.2f", seconds);
    screen << "property tables " << names << " generated from the fluid's " << tables.fluid->components.size()
              << " components in " << took << " s: " << tables.pressures.size() << " pressures " << sci(tables.pressures.front())
              << " to " << sci(tables.pressures.back()) << " Pa, " << tables.temperatures.size() << " temperatures "
              << sci(tables.temperatures.front()) << " to " << sci(tables.temperatures.back()) << " K\n";
  } else {
    screen << "property tables " << names << " copied from the network file's table files\n";
  }

  // 3. The engine and an instance. The step ledger is switched on for the engine as a host
  //    would: by the environment, which the engine reads once, at its first set-up pass.
  if (!steps_file.empty()) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(steps_file, ec);
    ::setenv("VTD_STEP_LEDGER", (ec ? fs::path(steps_file) : absolute).c_str(), 1);
  }
  if (!watch_file.empty()) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(watch_file, ec);
    ::setenv("VTD_WATCH", (watch_cell + ":" + (ec ? fs::path(watch_file) : absolute).string()).c_str(), 1);
  }
  if (checks) ::setenv("VTD_CHECKS", "1", 1);
  // The ledger starts from the masses the engine starts from: its set-up evaluates every
  // cell's densities in the fluid's properties at the cell's pressure and temperatures and
  // takes none from the host. On property tables the ledger does the same; the property
  // handler's the driver cannot evaluate before the engine runs.
  std::array<double, 3> start_masses{};
  if (ledger) {
    const bool handler = net.run_settings.NSTREAM >= 1;
    std::optional<std::array<double, 3>> from_tables;
    if (!handler) from_tables = vtd::apps::table_start_masses(net, run_dir);
    start_masses = from_tables ? *from_tables : vtd::apps::network_masses(net);
    const host::Unit* given = nullptr;
    for (const host::ChainElement* e : vtd::apps::held_cells(net))
      if (given == nullptr && (e->fluid->phase[0].density > 0.0 || e->fluid->phase[1].density > 0.0 ||
                               e->fluid->phase[2].density > 0.0))
        given = e->unit;
    if (handler)
      std::cerr << "vtd-run: warning: --ledger: with the property handler (nstream >= 1) the engine evaluates every "
                   "cell's densities in the handler as it starts; the ledger's start masses use the network file's "
                   "initial densities instead (0 where it gives none), not the engine's\n";
    else if (given != nullptr && from_tables)
      std::cerr << "vtd-run: warning: --ledger: the engine does not use the initial densities the network file gives "
                   "(unit " << given->name << " has some): it takes every cell's from the property tables at the "
                   "cell's pressure and temperatures, and so does the ledger\n";
  }
  int32_t status = 0, instance = 0;
  VTD_CONSTRUCTOR(&status);
  if (status != 0) {
    std::cerr << "vtd-run: VTD_CONSTRUCTOR returned status " << status << "\n";
    std::fclose(log.file);
    return finish(EXIT_ENGINE);
  }
  VTD_NEW(&instance, &status);
  if (status != 0) {
    std::cerr << "vtd-run: VTD_NEW returned status " << status << "\n";
    VTD_DESTRUCTOR(&status);
    std::fclose(log.file);
    return finish(EXIT_ENGINE);
  }
  screen << "engine instance " << instance << "\n";

  if (ledger) vtd::apps::print_ledger_start(std::cout, net, start_masses);

  // 4. Window by window.
  int exit_status = EXIT_SUCCESS;
  double start = loaded.start_time;
  for (std::size_t w = 0; w < loaded.window_ends.size(); ++w) {
    const double end = loaded.window_ends[w];
    host::apply_window(loaded, start, end);
    net.clear_writes();
    log.last_failed_dt.reset();
    const int32_t code = PPLINTEGRATEVELM(net.pipeline.data(), nullptr, nullptr, nullptr, &instance);
    const std::string text = status_text(code);
    const std::string title = "window " + std::to_string(w + 1) + " of " + std::to_string(loaded.window_ends.size()) +
                              ": " + sci(start) + " s to " + sci(end) + " s";
    screen << "\n" << title << "\n";
    // --quiet: one status line per window, the title and what the call returned.
    auto status_line = [&](const std::string& returned) {
      if (quiet) std::cout << title << ": " << returned << "\n";
      screen << "  " << returned << "\n";
    };
    const std::vector<Row> rows = rows_of(net);
    // A window the engine calls completed is shown as such only when every element and
    // boundary came back whole; otherwise its values are not shown at all.
    if (code == 0) {
      if (const std::vector<std::string> faults = vtd::apps::writeback_faults(rows, net.nphase); !faults.empty()) {
        status_line("PPLINTEGRATEVELM returned 0, but what it wrote back is not whole");
        std::cerr << "vtd-run: window " << w + 1 << ": the engine's write-back is not whole at " << faults.size()
                  << (faults.size() == 1 ? " place" : " places") << "; the remaining windows are not run\n";
        for (std::size_t k = 0; k < faults.size() && k < FAULTS_SHOWN; ++k)
          std::cerr << "vtd-run:   " << faults[k] << "\n";
        if (faults.size() > FAULTS_SHOWN) std::cerr << "vtd-run:   and " << faults.size() - FAULTS_SHOWN << " more\n";
        exit_status = EXIT_WRITEBACK;
        break;
      }
    }
    status_line("PPLINTEGRATEVELM returned " + std::to_string(code) + (code == 0 ? " (" + text + ")" : ": " + text));
    int64_t n_written = 0;
    for (const Row& r : rows) n_written += r.written ? 1 : 0;
    // The next time step the engine handed over, in every settings object alike.
    std::optional<double> next_dt;
    if (!net.units.empty() && net.units.front().settings->CURRENT_DT != vtd::coupling::NOT_SET)
      next_dt = net.units.front().settings->CURRENT_DT;
    if (n_written == 0) {
      screen << "  the engine wrote nothing back into the network"
                << (next_dt ? "; next time step " + sci(*next_dt) + " s" : "") << "\n";
    } else {
      screen << "  the engine wrote back " << n_written << " elements and boundaries"
                << (next_dt ? "; next time step " + sci(*next_dt) + " s" : "") << "\n";
      // Compositions are the engine's own only where the property handler computes them.
      vtd::apps::print_rows(screen, rows, net.nphase, compositions || net.run_settings.NSTREAM >= 1, code == 0);
    }
    if (ledger) vtd::apps::print_ledger(std::cout, net, start_masses);
    if (!csv_dir.empty()) {
      if (const std::string e = write_window_csv(csv_dir, w + 1, start, end, code, text, next_dt, rows); !e.empty()) {
        std::cerr << "vtd-run: window " << w + 1 << ": " << e << "\n";
        exit_status = EXIT_FAILURE;
      }
    }
    // The window's block goes out whole now, before the engine speaks again (and a log
    // followed with `tail -f` or `| tee` shows each window as it completes).
    std::cout.flush();
    if (code != 0) {
      std::cerr << "vtd-run: window " << w + 1 << ": the engine returned error code " << code << " (" << text
                << "); the remaining windows are not run" << vtd::apps::min_dt_hint(code, log.last_failed_dt, net.run_settings.MIN_DT)
                << "\n";
      exit_status = EXIT_ENGINE;
      break;
    }
    start = end;
  }

  // 5. Release the instance and the engine.
  VTD_DEALLOCATE(&instance, &status);
  VTD_DESTRUCTOR(&status);
  net.log = nullptr;
  std::fclose(log.file);
  screen << "\n" << log.lines << " engine message lines"
            << (keep ? " in " + log_path.string() : std::string(" (run again with --keep to keep messages.log)")) << "\n";
  return finish(exit_status);
}
