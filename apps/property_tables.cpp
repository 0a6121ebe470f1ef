#include "apps/property_tables.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <numbers>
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

double haaland_friction_factor(double Re, double rr) noexcept {
  const double s = -1.8 * std::log10(std::pow(rr / 3.7, 1.11) + 6.9 / Re);
  return 1.0 / (s * s);
}

double friction_start_pressure(const LineFlow& flow, double p_end) {
  if (!(flow.mass_flux > 0.0 && flow.length > 0.0 && flow.diameter > 0.0 && flow.gas_density > 0.0)) return p_end;
  const double x = flow.liquid_density > 0.0 ? std::clamp(flow.gas_fraction, 0.0, 1.0) : 1.0;
  const double Re = flow.mass_flux * flow.diameter / flow.viscosity;
  const double f = haaland_friction_factor(Re > 0.0 ? Re : HUGE_VAL, flow.roughness);
  if (!std::isfinite(f)) return p_end;
  // dp/dx = a (x p_end / (rho_g p) + (1 - x) / rho_l): the gas part falls as the pressure
  // rises along the line, the liquid part stays.
  const double a = f * flow.mass_flux * flow.mass_flux / (2.0 * flow.diameter);
  const double b = a * x * p_end / flow.gas_density;
  const double c = x < 1.0 ? a * (1.0 - x) / flow.liquid_density : 0.0;
  const auto slope = [&](double p) { return b / p + c; };
  constexpr int STEPS = 256;
  const double h = flow.length / STEPS;
  double p = p_end;
  for (int k = 0; k < STEPS; ++k) {
    const double k1 = slope(p), k2 = slope(p + 0.5 * h * k1), k3 = slope(p + 0.5 * h * k2), k4 = slope(p + h * k3);
    p += h * (k1 + 2.0 * k2 + 2.0 * k3 + k4) / 6.0;
  }
  return p;
}

namespace {

/// Points beyond `from` out to `to` (either direction), n of them at most, the first
/// spacing h grown by one ratio q from point to point: h q + h q^2 + ... + h q^n = |to - from|
/// (fewer, evenly spaced points by h or less where n of them at h already reach; none where
/// `to` lies within a thousandth of h).
std::vector<double> growing_steps(double from, double to, double h, std::size_t n) {
  std::vector<double> points;
  const double span = std::abs(to - from), dir = to > from ? 1.0 : -1.0;
  if (!(span > 0.0) || n == 0) return points;
  // A bound within a thousandth of a spacing of the core is as good as on it: an interval
  // of a hair would make the table's pressure slopes there those of its rounding.
  if (span < 1e-3 * h) return points;
  if (span <= h * static_cast<double>(n)) {
    const auto m = static_cast<std::size_t>(std::ceil(span / h - 1e-9));
    for (std::size_t k = 1; k <= m; ++k) points.push_back(from + dir * span * static_cast<double>(k) / static_cast<double>(m));
  } else {
    const auto reach = [&](double q) {
      double sum = 0.0, step = h;
      for (std::size_t k = 0; k < n; ++k) sum += (step *= q);
      return sum;
    };
    double lo = 1.0, hi = 2.0;
    while (reach(hi) < span) hi *= 2.0;
    for (int it = 0; it < 200; ++it) {
      const double mid = 0.5 * (lo + hi);
      (reach(mid) < span ? lo : hi) = mid;
    }
    double at = from, step = h;
    for (std::size_t k = 0; k < n; ++k) points.push_back(at += dir * (step *= hi));
  }
  points.back() = to;
  return points;
}

}  // namespace

std::vector<double> extended_axis(const std::vector<double>& core, double low, double high, std::size_t extra) {
  const double h_low = core[1] - core[0], h_high = core[core.size() - 1] - core[core.size() - 2];
  // How many steps of a doubling spacing each side needs: its share of the points.
  const double need_low = low < core.front() ? std::log2(1.0 + (core.front() - low) / h_low) : 0.0;
  const double need_high = high > core.back() ? std::log2(1.0 + (high - core.back()) / h_high) : 0.0;
  std::size_t n_low = 0, n_high = 0;
  if (need_low > 0.0 && need_high > 0.0 && extra >= 2) {
    n_low = std::clamp<std::size_t>(static_cast<std::size_t>(std::lround(static_cast<double>(extra) * need_low /
                                                                          (need_low + need_high))),
                                    1, extra - 1);
    n_high = extra - n_low;
  } else if (need_high > 0.0) {
    n_high = extra;
  } else if (need_low > 0.0) {
    n_low = extra;
  }
  const std::vector<double> below = growing_steps(core.front(), low, h_low, n_low);
  const std::vector<double> above = growing_steps(core.back(), high, h_high, n_high);
  std::vector<double> axis(below.rbegin(), below.rend());
  axis.insert(axis.end(), core.begin(), core.end());
  axis.insert(axis.end(), above.begin(), above.end());
  return axis;
}

namespace {

/// What the fluid's tables will hold at one state, for the reach of a derived axis.
struct FluidPoint {
  double gas_density = 0.0;      ///< [kg/m3]
  double liquid_density = 0.0;   ///< the oil's [kg/m3], 0 where the fluid has none
  double gas_fraction = 0.0;     ///< equilibrium mass fraction of the hydrocarbons in the gas [-]
  double viscosity = 0.0;        ///< the largest of the phases' [Pa s]
  double densest = 0.0;          ///< density of the densest phase [kg/m3]
  double rho[3] = {};            ///< gas, oil and water densities [kg/m3], 0 where absent
  double slope[3] = {};          ///< their pressure slopes d rho / dp = 1 / c^2 [s2/m2]
};

/// The fluid at (p, T) as compute_tables gives it; throws where the fluid model has no state.
FluidPoint fluid_point(const hd::Composition& fluid, const std::optional<tables::FixedPhases>& fixed, double p,
                       double T) {
  const double dp = 1e-4 * p;  // for the density's pressure slope, the sound speed's 1/c^2
  const tables::TableData t = tables::compute_tables(fluid, {p, p + dp}, {T, T + 1e-2}, {}, fixed);
  // Values at (p, T) and at (p + dp, T): the first and the third of each column.
  const auto at = [](const std::vector<tables::Column>& cols, std::string_view key, std::size_t k) {
    for (const tables::Column& c : cols)
      if (key == c.keyword) return c.values[k];
    return 0.0;
  };
  FluidPoint f;
  f.gas_density = at(t.gas_oil, "GAS_DENSITY", 0);
  f.liquid_density = at(t.gas_oil, "OIL_DENSITY", 0);
  const double y = at(t.gas_oil, "GAS_MOLE_FRACTION", 0);
  const double gas = y * at(t.gas_oil, "GAS_MW", 0), oil = (1.0 - y) * at(t.gas_oil, "OIL_MW", 0);
  f.gas_fraction = gas + oil > 0.0 ? gas / (gas + oil) : 1.0;
  f.viscosity = std::max({at(t.gas_oil, "GAS_VISCOSITY", 0), at(t.gas_oil, "OIL_VISCOSITY", 0),
                          t.three_phase ? at(t.water, "OIL_VISCOSITY", 0) : 0.0});
  const std::pair<const std::vector<tables::Column>*, const char*> phases[] = {
      {&t.gas_oil, "GAS_DENSITY"}, {&t.gas_oil, "OIL_DENSITY"}, {&t.water, "OIL_DENSITY"}};
  for (int k = 0; k < 3; ++k) {
    const auto& [cols, key] = phases[k];
    const double rho = at(*cols, key, 0), slope = (at(*cols, key, 2) - rho) / dp;
    if (!(std::isfinite(rho) && rho > 0.0 && std::isfinite(slope) && slope > 0.0)) continue;
    f.rho[k] = rho;
    f.slope[k] = slope;
    f.densest = std::max(f.densest, rho);
  }
  return f;
}

/// rho c of a mixture of the phases at these holdups, its sound speed by Wood's equation
/// (A. B. Wood, A Textbook of Sound, 1930): 1 / (rho_m c_m^2) = sum of a_k / (rho_k c_k^2),
/// rho_m = sum of a_k rho_k [kg/(m2 s)]; a phase the fluid lacks there counts as none.
double mixture_impedance(const FluidPoint& f, const double holdup[3]) {
  double rho = 0.0, compliance = 0.0;
  for (int k = 0; k < 3; ++k) {
    if (!(f.rho[k] > 0.0)) continue;
    rho += holdup[k] * f.rho[k];
    compliance += holdup[k] * f.slope[k] / f.rho[k];
  }
  return compliance > 0.0 ? std::sqrt(rho / compliance) : 0.0;
}

/// Flow area of a bore [m2].
double flow_area(double diameter) { return 0.25 * std::numbers::pi * diameter * diameter; }

/// What the inlets ask of the network: their flows together, and the largest change of
/// velocity an inlet can force on the line (its volume flow at its own state, taken in or
/// stopped against the fluid moving as the network starts).
struct InletDemand {
  double mass_flow = 0.0;         ///< [kg/s], every inlet at the most its schedule gives
  double velocity_change = 0.0;   ///< [m/s]
  double gas_fraction = 0.0;      ///< largest gas mass fraction of what an inlet brings [-]
};

InletDemand inlet_demand(const host::LoadedNetwork& loaded, const hd::Composition& fluid,
                         const std::optional<tables::FixedPhases>& fixed) {
  const host::Network& net = *loaded.network;
  const int nphase = net.nphase == 3 ? 3 : 2;
  InletDemand d;
  double inlet_speed = 0.0;
  bool any_inlet = false;
  for (const host::BoundarySchedule& b : loaded.schedules) {
    if (b.kind != "inlet" || b.record == nullptr || b.record->element == nullptr) continue;
    any_inlet = true;
    const host::ChainElement& at = *b.record->element;
    const double area = at.geometry != nullptr ? flow_area(at.geometry->diameter) : 0.0;
    const int32_t uop = net.run_settings.VEL_INLET_UOP;
    const bool velocity = uop >= 0 && static_cast<std::size_t>(uop) < net.units.size() && at.unit == &net.units[uop];
    double most = 0.0;
    for (const host::SchedulePoint& s : b.points) {
      // The inlet's densities as the file gives them, else the fluid's at the point's state.
      std::optional<FluidPoint> model;
      double rho[3], mixture = 0.0, gas_mass = 0.0, flow = 0.0;
      for (int k = 0; k < nphase; ++k) {
        rho[k] = s.phase[k].density;
        if (!(rho[k] > 0.0)) {
          if (!model) model = fluid_point(fluid, fixed, s.phase[0].pressure, s.phase[0].temperature);
          rho[k] = model->rho[k];
        }
        mixture += s.phase[k].holdup * rho[k];
        flow += s.phase[k].holdup * rho[k] * std::abs(s.phase[k].velocity) * area;
      }
      gas_mass = s.phase[0].holdup * rho[0];
      if (!velocity) flow = std::abs(s.mass_flow);
      most = std::max(most, flow);
      if (mixture > 0.0 && area > 0.0) inlet_speed = std::max(inlet_speed, flow / (mixture * area));
      if (mixture > 0.0 && flow > 0.0) d.gas_fraction = std::max(d.gas_fraction, gas_mass / mixture);
    }
    d.mass_flow += most;
  }
  if (!any_inlet) return d;
  // The volume flux of the line's fluid as the network starts (its elements', not the
  // boundaries' own): what a closed inlet brings to rest.
  double moving = 0.0;
  for (const host::ChainElement& e : net.elements) {
    if (e.fluid == nullptr) continue;
    double j = 0.0;
    for (int k = 0; k < nphase; ++k) j += e.fluid->phase[k].holdup * e.fluid->phase[k].velocity;
    moving = std::max(moving, std::abs(j));
  }
  d.velocity_change = inlet_speed + moving;
  return d;
}

/// rho c of the stiffest fluid the file puts in the network, with the phase properties of
/// f: the mixture of each element's initial state and each inlet's schedule point. A line
/// full of liquid takes a surge at the liquid's impedance; a gas line with a little liquid
/// at one closer to the gas's.
double stiffest_impedance(const host::LoadedNetwork& loaded, const FluidPoint& f) {
  const int nphase = loaded.network->nphase == 3 ? 3 : 2;
  double z = 0.0;
  const auto take = [&](const host::PhaseState* phase) {
    double holdup[3] = {};
    for (int k = 0; k < nphase; ++k) holdup[k] = phase[k].holdup;
    z = std::max(z, mixture_impedance(f, holdup));
  };
  for (const host::ChainElement& e : loaded.network->elements)
    if (e.fluid != nullptr) take(e.fluid->phase);
  for (const host::BoundarySchedule& b : loaded.schedules)
    if (b.kind == "inlet")
      for (const host::SchedulePoint& s : b.points) take(s.phase);
  return z;
}

/// The network's units as lines in a row: each with the length of its cells, its
/// narrowest bore and roughest wall.
std::vector<LineFlow> network_lines(const host::Network& net) {
  std::vector<LineFlow> lines;
  for (const host::Unit& u : net.units) {
    LineFlow l;
    l.diameter = HUGE_VAL;
    for (const std::vector<host::ChainElement*>* chain : {&u.main, &u.side})
      for (const host::ChainElement* e : *chain) {
        if (e->position % 2 != 0 || e->geometry == nullptr || !(e->geometry->diameter > 0.0)) continue;
        l.length += e->geometry->length;
        l.diameter = std::min(l.diameter, e->geometry->diameter);
        l.roughness = std::max(l.roughness, e->geometry->roughness / e->geometry->diameter);
      }
    if (l.length > 0.0 && std::isfinite(l.diameter)) lines.push_back(l);
  }
  return lines;
}

/// Whether the fluid model gives states at pressure p over the whole temperature axis (its
/// coldest and its hottest point).
bool evaluates(const hd::Composition& fluid, const std::optional<tables::FixedPhases>& fixed, double p,
               const std::vector<double>& temperatures) {
  try {
    (void)fluid_point(fluid, fixed, p, temperatures.front());
    (void)fluid_point(fluid, fixed, p, temperatures.back());
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

/// `bound`, moved halfway back towards `given` until the fluid model gives states there
/// (back to `given` when it gives none within 20 halvings).
double within_model(const hd::Composition& fluid, const std::optional<tables::FixedPhases>& fixed, double bound,
                    double given, const std::vector<double>& temperatures) {
  int tries = 0;
  for (; tries < 20 && bound != given && !evaluates(fluid, fixed, bound, temperatures); ++tries)
    bound = 0.5 * (bound + given);
  return tries == 20 ? given : bound;
}

/// The range of the pressures and temperatures the file gives: every element's and
/// boundary's initial state, the schedules' points and (temperatures only) the surroundings.
struct GivenStates {
  double p_lo = HUGE_VAL, p_hi = 0.0;  ///< [Pa]
  double t_lo = HUGE_VAL, t_hi = 0.0;  ///< [K]
};

GivenStates given_states(const host::LoadedNetwork& loaded) {
  GivenStates g;
  auto take = [&](const host::PhaseState& s) {
    g.p_lo = std::min(g.p_lo, s.pressure);
    g.p_hi = std::max(g.p_hi, s.pressure);
    g.t_lo = std::min(g.t_lo, s.temperature);
    g.t_hi = std::max(g.t_hi, s.temperature);
  };
  const host::Network& net = *loaded.network;
  for (const host::Fluid& f : net.fluids) take(f.phase[0]);  // every element and boundary
  for (const host::BoundarySchedule& b : loaded.schedules)
    for (const host::SchedulePoint& p : b.points) take(p.phase[0]);
  for (const host::ChainElement& e : net.elements) {
    g.t_lo = std::min(g.t_lo, e.external_temperature);
    g.t_hi = std::max(g.t_hi, e.external_temperature);
  }
  return g;
}

/// Where a pressure axis whose lowest point is `low` must reach for the liquid to boil in
/// it. A liquid column pulled apart (an inlet drawing from it, a closed end the line moves
/// away from) opens a cavity that phase change fills with the liquid's vapour at its vapour
/// pressure, the bubble point of the table's split. Where the fluid is all liquid at the
/// axis's bottom at `cold`, the table holds no vapour: the liquid's fall below the table
/// takes the edge's split, no gas forms and nothing holds the pressure up, so it falls
/// through zero. The bubble point at the coldest temperature the file gives (the lowest of
/// its network's, so the others' lie above it) is found by bisection between the floor and
/// `low`; the axis reaches DERIVED_PRESSURE_LOW_FACTOR of it, so that a cavity's states
/// around its vapour pressure lie inside the table, not on its edge. `low` where the fluid
/// already boils there, boils nowhere above the floor, or the fluid model gives no state.
double boiling_reach(const hd::Composition& fluid, const std::optional<tables::FixedPhases>& fixed, double low,
                     double cold, const std::vector<double>& temperatures) {
  if (!(low > DERIVED_PRESSURE_FLOOR)) return low;
  const auto boils = [&](double p) { return fluid_point(fluid, fixed, p, cold).gas_fraction > 0.0; };
  try {
    if (boils(low) || !boils(DERIVED_PRESSURE_FLOOR)) return low;
  } catch (const std::exception&) {
    return low;
  }
  // Liquid at `low`, boiling at the floor: the bubble point between them, to a thousandth
  // of the pressure (bisection of its logarithm). A state the model cannot give in between
  // counts as no vapour, keeping the bubble point the lower.
  double liquid = low, boiling = DERIVED_PRESSURE_FLOOR;
  while (liquid > 1.001 * boiling) {
    const double mid = std::sqrt(liquid * boiling);
    bool gas = false;
    try {
      gas = boils(mid);
    } catch (const std::exception&) {
    }
    (gas ? boiling : liquid) = mid;
  }
  const double reach = std::max(DERIVED_PRESSURE_FLOOR, DERIVED_PRESSURE_LOW_FACTOR * boiling);
  return within_model(fluid, fixed, reach, low, temperatures);
}

bool phase_change_on(const host::LoadedNetwork& loaded) { return loaded.network->run_settings.PHASE_CHANGE != 0; }

}  // namespace

void derive_table_axes(const host::LoadedNetwork& loaded, const hd::Composition& fluid,
                       const std::optional<tables::FixedPhases>& fixed, std::vector<double>& pressures,
                       std::vector<double>& temperatures) {
  const auto [p_lo, p_hi, t_lo, t_hi] = given_states(loaded);
  const host::Network& net = *loaded.network;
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
  const auto coldest = [&](double p) { return fluid_point(fluid, fixed, p, temperatures.front()); };
  if (span > 0.0) {
    try {
      for (int round = 0; round < 5; ++round) {
        const double next = coldest(DERIVED_PRESSURE_HIGH_FACTOR * (p_hi + head)).densest * DERIVED_AXIS_GRAVITY * span;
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
  const double high = DERIVED_PRESSURE_HIGH_FACTOR * (p_hi + head);
  pressures = evenly_spaced(low, high, DERIVED_PRESSURE_POINTS);

  // What the flows drive a run to. An inlet's mass flow is pushed through the network by
  // whatever pressure its friction asks: a gas line fed more than it passes at the given
  // pressures packs up until it does. Its flow changes, and an inlet closing on a moving
  // line, send a pressure wave of rho c dv into the line (Joukowsky), both ways, rho c of
  // the stiffest mixture the file puts in the line.
  double reach_low = low, reach_high = high;
  try {
    const InletDemand demand = inlet_demand(loaded, fluid, fixed);
    if (demand.mass_flow > 0.0 || demand.velocity_change > 0.0) {
      const double start = p_hi + head;
      const FluidPoint there = fluid_point(fluid, fixed, start, t_hi);   // the gas at its lightest
      const FluidPoint spread = fluid_point(fluid, fixed, p_lo, t_hi);   // the most of the fluid as gas
      const FluidPoint stiff = coldest(high);                            // the stiffest phases
      // Every unit in a row, the whole flow through each: the pressure at the start of one
      // is the end of the next, the gas the denser for it.
      double pushed = start;
      for (LineFlow line : network_lines(net)) {
        line.mass_flux = demand.mass_flow / flow_area(line.diameter);
        line.gas_fraction = std::max(demand.gas_fraction, spread.gas_fraction);
        line.gas_density = there.gas_density * pushed / start;
        line.liquid_density = there.liquid_density;
        line.viscosity = there.viscosity;
        pushed = friction_start_pressure(line, pushed);
      }
      const double surge = stiffest_impedance(loaded, stiff) * demand.velocity_change;
      const double top = std::min(DERIVED_PRESSURE_HIGH_FACTOR * host::MAX_PRESSURE,
                                  DERIVED_PRESSURE_HIGH_FACTOR * (pushed + surge));
      reach_high = std::max(high, top);
      reach_low = std::min(low, std::max(DERIVED_PRESSURE_FLOOR, DERIVED_PRESSURE_LOW_FACTOR * (p_lo - head - surge)));
      // Only as far as the fluid model gives states: halfway back until it does.
      reach_high = within_model(fluid, fixed, reach_high, high, temperatures);
      reach_low = within_model(fluid, fixed, reach_low, low, temperatures);
    }
  } catch (const std::exception&) {
    // No state of the fluid model to judge the flows by: the axis keeps the given states.
  }
  // With phase change, down to where the liquid boils (a column pulled apart holds its
  // vapour there).
  if (phase_change_on(loaded)) reach_low = boiling_reach(fluid, fixed, reach_low, t_lo, temperatures);
  if (reach_low < low || reach_high > high)
    pressures = extended_axis(pressures, reach_low, reach_high, DERIVED_PRESSURE_EXTRA_POINTS);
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
    fixed.gas_made_only = true;
    for (const host::Fluid& f : net.fluids) {
      fixed.pressure += f.phase[0].pressure;
      fixed.temperature += f.phase[0].temperature;
      if (f.phase[0].holdup > 0) fixed.gas_made_only = false;
    }
    fixed.pressure /= static_cast<double>(net.fluids.size());
    fixed.temperature /= static_cast<double>(net.fluids.size());
    plan.fixed_phases = fixed;
  }
  derive_table_axes(loaded, *plan.fluid, plan.fixed_phases, plan.pressures, plan.temperatures);
  if (!loaded.table_temperatures.empty()) plan.temperatures = loaded.table_temperatures;
  if (!loaded.table_pressures.empty()) {
    // The file's own pressures are kept, point for point; with phase change, points are
    // added below them, as for a derived axis, down to where the liquid boils, as many as
    // the engine's table has room for.
    plan.pressures = loaded.table_pressures;
    const std::size_t room = tables::MAX_AXIS_POINTS - std::min(tables::MAX_AXIS_POINTS, plan.pressures.size());
    if (phase_change_on(loaded) && room > 0) {
      const double reach = boiling_reach(*plan.fluid, plan.fixed_phases, plan.pressures.front(),
                                         given_states(loaded).t_lo, plan.temperatures);
      if (reach < plan.pressures.front())
        plan.pressures = extended_axis(plan.pressures, reach, plan.pressures.back(),
                                       std::min(room, DERIVED_PRESSURE_EXTRA_POINTS));
    }
  }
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
