#include "apps/table_densities.h"

#include <algorithm>
#include <memory>
#include <string>

#include "apps/property_tables.h"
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

std::optional<std::vector<std::array<double, 3>>> table_densities(const host::Network& net,
                                                                 const std::filesystem::path& run_dir) {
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

  std::vector<const host::ChainElement*> cells;
  for (const host::Unit& u : net.units)
    for (const host::ChainElement* e : u.main)
      if (e->is_cell() && e->geometry != nullptr) cells.push_back(e);

  std::vector<std::array<double, 3>> rho(cells.size());
  Fvec<CPTCELL_T> batch(BATCH);
  for (CPTCELL_T& c : batch) {
    if (c.PROP.allocate(PROP_ENTRIES) != 0) return std::nullopt;
    if (three && c.PHASE3.allocate() != 0) return std::nullopt;
  }
  constexpr int32_t NEW = 2;
  for (std::size_t first = 0; first < cells.size(); first += BATCH) {
    const auto n = static_cast<int32_t>(std::min<std::size_t>(BATCH, cells.size() - first));
    for (int32_t i = 1; i <= n; ++i) {
      const host::PhaseState* ph = cells[first + static_cast<std::size_t>(i - 1)]->fluid->phase;
      CPTCELL_T& c = batch(i);
      c.P(NEW) = ph[0].pressure;
      c.TV(NEW) = ph[0].temperature;
      c.TL(NEW) = ph[1].temperature;
      if (three) c.PHASE3->TWAT(NEW) = ph[2].temperature;
    }
    properties::PROPS_CELLS(1, n, *glb, *tab, batch, NEW, 1, "PIPE ", 0);
    for (int32_t i = 1; i <= n; ++i) {
      const CPTCELL_T& c = batch(i);
      rho[first + static_cast<std::size_t>(i - 1)] = {c.ROV(NEW), c.ROL(NEW), three ? c.PHASE3->ROWAT(NEW) : 0.0};
    }
  }
  return rho;
}

}  // namespace vtd::apps
