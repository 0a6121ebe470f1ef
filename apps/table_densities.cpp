#include "apps/table_densities.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>

#include "apps/property_tables.h"
#include "apps/report.h"
#include "cpt.h"
#include "glb.h"
#include "keyword/dictionary.h"
#include "keyword/store.h"
#include "properties/props_cells.h"
#include "properties/pvt_tables.h"
#include "tab.h"

namespace vtd::apps {

namespace {

/// Cells evaluated at once: a bounded scratch however long the network.
constexpr int32_t BATCH = 256;

}  // namespace

std::vector<StartCell> start_cells(const host::Network& net) {
  std::vector<StartCell> cells;
  std::map<const host::ChainElement*, std::size_t> at;
  for (const host::ChainElement* e : held_cells(net)) {
    StartCell c;
    c.element = e;
    c.pressure = e->fluid->phase[0].pressure;
    for (int p = 0; p < 3; ++p) {
      c.temperature[p] = e->fluid->phase[p].temperature;
      c.holdup[p] = e->fluid->phase[p].holdup;
    }
    at[e] = cells.size();
    cells.push_back(c);
  }
  // A valve or swage joins the unit on its left (a line of them, the first unit before
  // them) to the unit on its right. The valve's state sits on its cell element, a swage's
  // on its last element; the cell on the right of the junction (the left unit's own last
  // cell at the end of a line) takes its pressure, and the cell upstream of it by the
  // valve's mass flux (the left one at no flow) its temperatures and holdups.
  const bool three = net.nphase == 3;
  for (const host::Unit& u : net.units) {
    if (!u.valve_like() || u.main.size() < 3) continue;
    const host::Unit* left = unit_left_of_valves(net, u);
    const host::Unit* right = u.neighbour(host::EndKind::Right);
    if (left == nullptr || left->main.size() < 3) continue;
    const auto left_cell = at.find(left->main[left->main.size() - 2]);
    if (left_cell == at.end()) continue;
    auto junction_cell = left_cell;
    if (right != nullptr && !right->valve_like() && right->main.size() >= 3) junction_cell = at.find(right->main[1]);
    if (junction_cell == at.end()) continue;
    const host::PhaseState* v = (u.type == host::UnitType::Valve ? u.main[1] : u.main.back())->fluid->phase;
    cells[junction_cell->second].pressure = v[0].pressure;
    const double flux = v[0].mass_flux + v[1].mass_flux + (three ? v[2].mass_flux : 0.0);
    StartCell& donor = cells[(flux >= 0.0 ? left_cell : junction_cell)->second];
    donor.temperature = {v[0].temperature, v[1].temperature, v[2].temperature};
    donor.holdup[0] = v[0].holdup;
    if (three) donor.holdup[1] = v[1].holdup;
  }
  // The engine forms the liquid from what the gas (and the oil) leave.
  for (StartCell& c : cells) {
    if (three) {
      c.holdup[2] = 1.0 - c.holdup[0] - c.holdup[1];
    } else {
      c.holdup[1] = 1.0 - c.holdup[0];
      c.holdup[2] = 0.0;
    }
  }
  return cells;
}

std::optional<std::array<double, 3>> table_start_masses(const host::Network& net, const std::filesystem::path& run_dir) {
  const bool three = net.nphase == 3;
  auto glb = std::make_unique<GLB_T>();
  glb->TEMPDIR.assign(run_dir.string() + "/");
  glb->THREE_PHASE = three ? 1 : 0;
  glb->NSTREAM = 0;
  glb->ZERO_P_PROPS = 0;
  // The engine's table reader, as its network builder calls it.
  std::string tabname = table_file_name(net.id, false);
  if (three) tabname.append(",").append(table_file_name(net.id, true));
  tabname.resize(60, ' ');
  auto tab = std::make_unique<TAB_T>();
  keyword::reset_next_free();
  keyword::EKM_DICTIONARY();
  if (properties::PVT_TABLE_READ({*glb, true, *tab, "UNKNOWN", -1, 0, tabname}) != 0) return std::nullopt;
  properties::TABLE_HOLES_ALL(*tab);

  const std::vector<StartCell> cells = start_cells(net);
  std::array<double, 3> m{};
  Fvec<CPTCELL_T> batch(BATCH);
  for (CPTCELL_T& c : batch) {
    if (c.PROP.allocate(PROP_ENTRIES) != 0) return std::nullopt;
    if (three && c.PHASE3.allocate() != 0) return std::nullopt;
  }
  constexpr int32_t NEW = 2;
  for (std::size_t first = 0; first < cells.size(); first += BATCH) {
    const auto n = static_cast<int32_t>(std::min<std::size_t>(BATCH, cells.size() - first));
    for (int32_t i = 1; i <= n; ++i) {
      const StartCell& s = cells[first + static_cast<std::size_t>(i - 1)];
      CPTCELL_T& c = batch(i);
      c.P(NEW) = s.pressure;
      c.TV(NEW) = s.temperature[0];
      c.TL(NEW) = s.temperature[1];
      if (three) c.PHASE3->TWAT(NEW) = s.temperature[2];
    }
    properties::PROPS_CELLS(1, n, *glb, *tab, batch, NEW, 1, "PIPE ", 0);
    for (int32_t i = 1; i <= n; ++i) {
      const StartCell& s = cells[first + static_cast<std::size_t>(i - 1)];
      const CPTCELL_T& c = batch(i);
      const std::array<double, 3> rho = {c.ROV(NEW), c.ROL(NEW), three ? c.PHASE3->ROWAT(NEW) : 0.0};
      const double volume = cell_volume(*s.element);
      for (int p = 0; p < 3; ++p) m[p] += volume * s.holdup[p] * rho[p];
    }
  }
  return m;
}

}  // namespace vtd::apps
