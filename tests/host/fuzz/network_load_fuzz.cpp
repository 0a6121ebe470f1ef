// Fuzz target for network files: any bytes as the text of a network file, through the
// loader, the planning of the property tables and the checks of their axes, and the
// windows the driver would run. Every input must end either in a LoadError that names a
// place and stays short, or in a network whose chains, cell count and table axes hold
// what the driver and the engine rely on. Nothing is read from or written to disk.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "apps/property_tables.h"
#include "host/loader.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

void check_fault(const host::LoadError& e) {
  check(!e.place().empty() && e.place().size() <= 200);
  check(e.message().size() <= 400 && !e.message().empty());
}

/// 2 to 40 finite values, strictly increasing, within [lo, hi].
void check_axis(const std::vector<double>& axis, double lo, double hi) {
  check(axis.size() >= 2 && axis.size() <= 40);
  for (std::size_t k = 0; k < axis.size(); ++k) {
    check(std::isfinite(axis[k]) && axis[k] > 0.0 && axis[k] >= lo && axis[k] <= hi);
    if (k > 0) check(axis[k] > axis[k - 1]);
  }
}

void check_network(host::LoadedNetwork& l) {
  const host::Network& net = *l.network;
  check(net.nphase == 2 || net.nphase == 3);
  check(net.pipeline.size() == net.units.size());
  int64_t cells = 0;
  for (const host::Unit& u : net.units) {
    check(u.main.size() >= 3 && u.main.size() % 2 == 1);
    check(u.main.front()->first_flag == 1 && u.main.back()->last_flag == 1);
    cells += static_cast<int64_t>(u.main.size() / 2);
    for (const host::ChainElement* e : u.main) {
      check(e->unit == &u && e->fluid != nullptr && e->geometry != nullptr && e->insulation != nullptr);
      check(e->insulation->layers().size() <= 14);
      for (const host::PhaseState& p : e->fluid->phase) check(std::isfinite(p.pressure) && std::isfinite(p.holdup));
      check(e->fluid->phase[0].pressure >= host::MIN_PRESSURE && e->fluid->phase[0].pressure <= host::MAX_PRESSURE);
    }
  }
  check(cells <= host::network_cell_limit(net.composition.size()));
  for (const host::BoundaryRecord& b : net.boundaries) check(b.element != nullptr && b.fluid != nullptr);
  double sum = 0.0;
  for (double z : net.composition) sum += z;
  check(net.composition.empty() || std::abs(sum - 1.0) < 1e-12);
  check(!l.window_ends.empty());
  double start = l.start_time;
  for (double end : l.window_ends) {
    check(end > start);
    host::apply_window(l, start, end);
    start = end;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  host::LoadedNetwork loaded;
  try {
    loaded = host::load_network_text(text, "/fuzz");
  } catch (const host::LoadError& e) {
    check_fault(e);
    return 0;
  }
  check_network(loaded);
  try {
    const vtd::apps::TablePlan plan = vtd::apps::plan_property_tables(loaded);
    check(plan.fluid.has_value() != !plan.copies.empty());
    if (!plan.copies.empty()) {
      check(plan.copies.size() == static_cast<std::size_t>(loaded.network->nphase - 1));
      return 0;
    }
    check(plan.fluid->components.size() == plan.fluid->z.size() && !plan.fluid->z.empty());
    // Derived axes reach from half the lowest to one and a half times the highest state.
    check_axis(plan.pressures, 0.5 * host::MIN_PRESSURE, 1.5 * host::MAX_PRESSURE);
    check_axis(plan.temperatures, 0.5 * host::MIN_TEMPERATURE, host::MAX_TEMPERATURE + vtd::apps::DERIVED_TEMPERATURE_ABOVE);
  } catch (const host::LoadError& e) {
    check_fault(e);
  }
  return 0;
}
