#include "apps/property_tables.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

namespace vtd::apps {

namespace {

/// Copies src to dst, creating dst afresh with mode 0600 and never through a symbolic
/// link. Returns an empty text or the reason.
std::string copy_table_file(const std::filesystem::path& src, const std::filesystem::path& dst) {
  std::ifstream in(src, std::ios::binary);
  if (!in) return "cannot read " + src.string();
  const int fd = ::open(dst.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return "cannot create " + dst.string() + ": " + std::strerror(errno);
  char buf[1 << 16];
  std::string error;
  while (error.empty() && in) {
    in.read(buf, sizeof buf);
    std::streamsize n = in.gcount();
    const char* p = buf;
    while (n > 0) {
      const ssize_t w = ::write(fd, p, static_cast<std::size_t>(n));
      if (w < 0) {
        if (errno == EINTR) continue;
        error = "cannot write " + dst.string() + ": " + std::strerror(errno);
        break;
      }
      p += w;
      n -= w;
    }
  }
  if (in.bad() && error.empty()) error = "cannot read " + src.string();
  if (::close(fd) != 0 && error.empty()) error = "cannot write " + dst.string() + ": " + std::strerror(errno);
  return error;
}

}  // namespace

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
  double sum = 0.0, water = 0.0;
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
    sum += c.fraction;
  }
  if (loaded.network->nphase == 3 && !(water > 0.0))
    throw host::LoadError(list, "a three-phase network needs water (\"H2O\") in its fluid for the water table");
  for (double& z : fluid.z) z /= sum;
  return fluid;
}

}  // namespace

void derive_table_axes(const host::LoadedNetwork& loaded, std::vector<double>& pressures,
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
  pressures = evenly_spaced(DERIVED_PRESSURE_LOW_FACTOR * p_lo, DERIVED_PRESSURE_HIGH_FACTOR * p_hi,
                            DERIVED_PRESSURE_POINTS);
  temperatures = evenly_spaced(std::max(t_lo - DERIVED_TEMPERATURE_BELOW, 0.5 * t_lo), t_hi + DERIVED_TEMPERATURE_ABOVE,
                               DERIVED_TEMPERATURE_POINTS);
}

TablePlan plan_property_tables(const host::LoadedNetwork& loaded) {
  TablePlan plan;
  if (!loaded.table_files.empty()) {
    plan.copies = loaded.table_files;
    return plan;
  }
  plan.fluid = table_fluid(loaded);
  derive_table_axes(loaded, plan.pressures, plan.temperatures);
  if (!loaded.table_pressures.empty()) plan.pressures = loaded.table_pressures;
  if (!loaded.table_temperatures.empty()) plan.temperatures = loaded.table_temperatures;
  return plan;
}

std::string provide_property_tables(const TablePlan& plan, const std::string& network_id,
                                    const std::filesystem::path& run_dir, const tables::Progress& progress) {
  for (std::size_t k = 0; k < plan.copies.size(); ++k) {
    const std::string error = copy_table_file(plan.copies[k], run_dir / table_file_name(network_id, k == 1));
    if (!error.empty()) return error;
  }
  if (plan.fluid) {
    try {
      (void)tables::generate_tables(*plan.fluid, plan.pressures, plan.temperatures, run_dir.string(), network_id,
                                    progress);
    } catch (const std::exception& e) {
      return e.what();
    }
  }
  return {};
}

}  // namespace vtd::apps
