#include "apps/property_tables.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unordered_map>

#include "apps/table_check.h"

namespace vtd::apps {

namespace {

/// Copies a table file the network file names (src, its place in the file) to dst,
/// creating dst afresh with mode 0600 and never through a symbolic link. Only a regular
/// file of at most MAX_TABLE_FILE_BYTES is copied: a directory, a device or a FIFO is
/// refused before anything is read from it (the file is opened without blocking, so that
/// a FIFO cannot hold the driver). Throws host::LoadError for a fault of the named file;
/// returns an empty text or the reason the copy could not be written.
std::string copy_table_file(const std::filesystem::path& src, const std::string& place,
                            const std::filesystem::path& dst) {
  auto refuse = [&](const std::string& reason) { throw host::LoadError(place, src.string() + ": " + reason); };
  const int in = ::open(src.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (in < 0) refuse(std::strerror(errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } in_closer{in};
  struct stat st {};
  if (::fstat(in, &st) != 0) refuse(std::strerror(errno));
  if (S_ISDIR(st.st_mode)) refuse("a directory, not a property table file");
  if (!S_ISREG(st.st_mode)) refuse("not a regular file");
  if (st.st_size > static_cast<off_t>(MAX_TABLE_FILE_BYTES))
    refuse("larger than " + std::to_string(MAX_TABLE_FILE_BYTES >> 20) + " MiB, more than any property table");

  const int fd = ::open(dst.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return "cannot create " + dst.string() + ": " + std::strerror(errno);
  char buf[1 << 16];
  std::string error;
  std::uintmax_t copied = 0;
  while (error.empty()) {
    const ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = "cannot read " + src.string() + ": " + std::strerror(errno);
      break;
    }
    if (n == 0) break;
    copied += static_cast<std::uintmax_t>(n);
    if (copied > MAX_TABLE_FILE_BYTES) {  // grown since it was measured
      ::close(fd);
      refuse("larger than " + std::to_string(MAX_TABLE_FILE_BYTES >> 20) + " MiB, more than any property table");
    }
    const char* p = buf;
    for (ssize_t left = n; left > 0;) {
      const ssize_t w = ::write(fd, p, static_cast<std::size_t>(left));
      if (w < 0) {
        if (errno == EINTR) continue;
        error = "cannot write " + dst.string() + ": " + std::strerror(errno);
        break;
      }
      p += w;
      left -= w;
    }
  }
  if (::close(fd) != 0 && error.empty()) error = "cannot write " + dst.string() + ": " + std::strerror(errno);
  return error;
}

}  // namespace

std::string table_place(std::size_t k) { return "/fluid/tables/" + std::to_string(k); }

std::string table_file_name(const std::string& id, bool water) { return "VE" + id + (water ? ".TWB" : ".TAB"); }

namespace {

namespace hd = vtd::properties::handler;

/// Largest relative difference between a component's molar mass in the network file and
/// the fluid model's own; the host's mass fractions and the tables then agree.
constexpr double MOLAR_MASS_TOLERANCE = 0.01;

std::string fmt(double v) {
  std::ostringstream s;
  s << v;
  return s.str();
}

std::vector<double> evenly_spaced(double lo, double hi, std::size_t n) {
  std::vector<double> axis(n);
  for (std::size_t k = 0; k < n; ++k) axis[k] = lo + (hi - lo) * static_cast<double>(k) / static_cast<double>(n - 1);
  axis.back() = hi;
  return axis;
}

hd::Composition table_fluid(const host::LoadedNetwork& loaded) {
  const std::string list = "/fluid/components";
  hd::Composition fluid;
  double water = 0.0;  // the loader has rescaled the fractions to add up to 1
  for (std::size_t k = 0; k < loaded.components.size(); ++k) {
    const host::ChemicalComponent& c = loaded.components[k];
    const std::string place = list + "/" + std::to_string(k);
    const hd::Component* comp = hd::component_by_name(c.name);
    if (comp == nullptr) {
      std::string known;
      for (const hd::Component& b : hd::component_table()) known += std::string(known.empty() ? "" : ", ") + b.name;
      throw host::LoadError(place + "/name", "the fluid model has no component \"" + c.name + "\" to generate property "
                                             "tables with (known: " + known + ", or their full names)");
    }
    for (std::size_t j = 0; j < fluid.components.size(); ++j)
      if (fluid.components[j] == comp)
        throw host::LoadError(place + "/name", "\"" + c.name + "\" is the component of " + list + "/" + std::to_string(j));
    if (std::abs(c.molar_mass - comp->M) > MOLAR_MASS_TOLERANCE * comp->M)
      throw host::LoadError(place + "/molar_mass", "molar mass " + fmt(c.molar_mass) + " differs from " +
                                                   fmt(comp->M) + " kg/kmol of " + comp->name +
                                                   " in the fluid model by more than 1 %");
    if (comp->id == hd::comp_id::H2O) {
      water = c.fraction;
      if (c.fraction > 0.0 && loaded.network->nphase == 2)
        throw host::LoadError(place, "water in the fluid of a two-phase network: give \"phases\": 3, or leave it out");
    }
    fluid.components.push_back(comp);
    fluid.z.push_back(c.fraction);
  }
  if (loaded.network->nphase == 3 && !(water > 0.0))
    throw host::LoadError(list, "a three-phase network needs water (\"H2O\") in its fluid for the water table");
  return fluid;
}

}  // namespace

double elevation_span(const host::Network& net) {
  // Rise of a chain from its first element to just past element k: the sum over its cells.
  const auto rise = [](const std::vector<host::ChainElement*>& chain, double& lo, double& hi) {
    double z = 0.0;
    for (const host::ChainElement* e : chain) {
      if (e->position % 2 != 0 || e->geometry == nullptr) continue;  // faces carry no height of their own
      z += e->geometry->sine * e->geometry->length;
      lo = std::min(lo, z);
      hi = std::max(hi, z);
    }
    return z;
  };
  struct Reach {
    double right = 0.0, side = 0.0;  // heights of the right and side ends above the left end
    double lo = 0.0, hi = 0.0;       // lowest and highest point above the left end
  };
  std::vector<Reach> reach(net.units.size());
  std::unordered_map<const host::Unit*, std::size_t> index;
  for (std::size_t k = 0; k < net.units.size(); ++k) {
    const host::Unit& u = net.units[k];
    index[&u] = k;
    Reach& r = reach[k];
    r.right = rise(u.main, r.lo, r.hi);
    r.side = rise(u.side, r.lo, r.hi);
  }
  const auto end_height = [&](std::size_t k, host::EndKind end) {
    return end == host::EndKind::Left ? 0.0 : end == host::EndKind::Right ? reach[k].right : reach[k].side;
  };
  // Each connected network from one of its units outwards: a unit's left end takes the
  // height its joined neighbour gives the shared end.
  constexpr host::EndKind ENDS[] = {host::EndKind::Left, host::EndKind::Right, host::EndKind::Side};
  std::vector<double> base(net.units.size(), 0.0);
  std::vector<bool> placed(net.units.size(), false);
  double span = 0.0;
  for (std::size_t first = 0; first < net.units.size(); ++first) {
    if (placed[first]) continue;
    placed[first] = true;
    std::vector<std::size_t> todo{first};
    double lo = reach[first].lo, hi = reach[first].hi;
    while (!todo.empty()) {
      const std::size_t k = todo.back();
      todo.pop_back();
      const host::Unit& u = net.units[k];
      for (const host::EndKind end : ENDS) {
        const host::ChainElement* across = u.across[static_cast<int>(end)];
        if (across == nullptr || across->unit == nullptr) continue;
        const auto it = index.find(across->unit);
        if (it == index.end() || placed[it->second]) continue;
        const std::size_t j = it->second;
        const host::Unit& v = net.units[j];
        for (const host::EndKind their : ENDS)
          if (v.end_element(their) == across) base[j] = base[k] + end_height(k, end) - end_height(j, their);
        placed[j] = true;
        lo = std::min(lo, base[j] + reach[j].lo);
        hi = std::max(hi, base[j] + reach[j].hi);
        todo.push_back(j);
      }
    }
    span = std::max(span, hi - lo);
  }
  return span;
}

void derive_table_axes(const host::LoadedNetwork& loaded, const hd::Composition& fluid,
                       const std::optional<tables::FixedPhases>& fixed, std::vector<double>& pressures,
                       std::vector<double>& temperatures) {
  double p_lo = HUGE_VAL, p_hi = 0.0, t_lo = HUGE_VAL, t_hi = 0.0;
  auto take = [&](const host::PhaseState& s) {
    p_lo = std::min(p_lo, s.pressure);
    p_hi = std::max(p_hi, s.pressure);
    t_lo = std::min(t_lo, s.temperature);
    t_hi = std::max(t_hi, s.temperature);
  };
  const host::Network& net = *loaded.network;
  for (const host::Fluid& f : net.fluids) take(f.phase[0]);  // every element and boundary
  for (const host::BoundarySchedule& b : loaded.schedules)
    for (const host::SchedulePoint& p : b.points) take(p.phase[0]);
  for (const host::ChainElement& e : net.elements) {
    t_lo = std::min(t_lo, e.external_temperature);
    t_hi = std::max(t_hi, e.external_temperature);
  }
  temperatures = evenly_spaced(std::max(t_lo - DERIVED_TEMPERATURE_BELOW, 0.5 * t_lo), t_hi + DERIVED_TEMPERATURE_ABOVE,
                               DERIVED_TEMPERATURE_POINTS);

  // The static head over the elevation span: at rest the lowest point of a network holds
  // the weight of its fluid above the highest given pressure, and its highest point that
  // much less than the lowest. The densest phase (a liquid, where there is one) sets the
  // head; its density grows with the pressure, so it is taken at the top of the axis and
  // again at the top of the widened axis until the head no longer grows (a liquid's
  // compressibility makes this two or three rounds).
  double head = 0.0;
  const double span = elevation_span(net);
  if (span > 0.0) {
    const auto densest = [&](double p) {
      const tables::TableData t = tables::compute_tables(fluid, {p, p * (1 + 1e-9)},
                                                         {temperatures.front(), temperatures.front() + 1e-3}, {}, fixed);
      double rho = 0.0;
      for (const std::vector<tables::Column>* cols : {&t.gas_oil, &t.water})
        for (const tables::Column& c : *cols)
          if (std::string(c.keyword).ends_with("_DENSITY") && !c.values.empty() && std::isfinite(c.values.front()))
            rho = std::max(rho, c.values.front());
      return rho;
    };
    try {
      for (int round = 0; round < 5; ++round) {
        const double next = densest(DERIVED_PRESSURE_HIGH_FACTOR * (p_hi + head)) * DERIVED_AXIS_GRAVITY * span;
        const bool settled = next <= head * (1 + 1e-3);
        head = std::max(head, next);
        if (settled) break;
      }
    } catch (const std::exception&) {
      // The fluid model gives no state there: the table generation names the fault.
    }
  }
  const double low = std::min(DERIVED_PRESSURE_LOW_FACTOR * p_lo,
                              std::max(DERIVED_PRESSURE_FLOOR, DERIVED_PRESSURE_LOW_FACTOR * (p_lo - head)));
  pressures = evenly_spaced(low, DERIVED_PRESSURE_HIGH_FACTOR * (p_hi + head), DERIVED_PRESSURE_POINTS);
}

TablePlan plan_property_tables(const host::LoadedNetwork& loaded) {
  TablePlan plan;
  if (!loaded.table_files.empty()) {
    plan.copies = loaded.table_files;
    return plan;
  }
  plan.fluid = table_fluid(loaded);
  // Each phase keeps the composition it starts with and its density follows its own
  // equation of state: the tables hold the compositions of the network's mean initial state
  // (see tables::FixedPhases). Without phase change no mass passes between the phases; with
  // it the engine moves mass towards the equilibrium split, but relaxed, lagging, limited to
  // a share of each phase and held off in liquid-rich cells, so the phases are never the
  // equilibrium ones whose densities the tables would otherwise give.
  const host::Network& net = *loaded.network;
  if (!net.fluids.empty()) {
    tables::FixedPhases fixed;
    for (const host::Fluid& f : net.fluids) {
      fixed.pressure += f.phase[0].pressure;
      fixed.temperature += f.phase[0].temperature;
    }
    fixed.pressure /= static_cast<double>(net.fluids.size());
    fixed.temperature /= static_cast<double>(net.fluids.size());
    plan.fixed_phases = fixed;
  }
  derive_table_axes(loaded, *plan.fluid, plan.fixed_phases, plan.pressures, plan.temperatures);
  if (!loaded.table_pressures.empty()) plan.pressures = loaded.table_pressures;
  if (!loaded.table_temperatures.empty()) plan.temperatures = loaded.table_temperatures;
  return plan;
}

std::string provide_property_tables(const TablePlan& plan, const std::string& network_id,
                                    const std::filesystem::path& run_dir, const tables::Progress& progress) {
  std::vector<std::filesystem::path> copies;
  for (std::size_t k = 0; k < plan.copies.size(); ++k) {
    copies.push_back(run_dir / table_file_name(network_id, k == 1));
    const std::string error = copy_table_file(plan.copies[k], table_place(k), copies.back());
    if (!error.empty()) return error;
  }
  // The copies, not the originals, are read: they are what the engine will read.
  if (const std::optional<TableFault> fault = check_property_tables(copies))
    throw host::LoadError(table_place(fault->file),
                          plan.copies[fault->file] + ": not a property table: " + fault->reason);
  if (plan.fluid) {
    try {
      (void)tables::generate_tables(*plan.fluid, plan.pressures, plan.temperatures, run_dir.string(), network_id,
                                    progress, plan.fixed_phases);
    } catch (const std::exception& e) {
      return e.what();
    }
  }
  return {};
}

}  // namespace vtd::apps
