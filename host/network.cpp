/*
 * Builds the host's in-memory network and names its enum values. add_unit gives each unit its own
 * settings object, copied from run_settings; append adds one element to a unit's chain along with
 * its own fluid, geometry and insulation, each kept in a deque of the network so its address stays
 * fixed. connect and add_boundary look up a unit's end elements when they are called, so they must
 * come after that unit's chains are built. finish must follow all of these: it sets the chain
 * flags and cell counts and lays out the pipeline array.
 */
#include "host/network.h"

#include <algorithm>

namespace host {

const char* type_name(UnitType type) noexcept {
  switch (type) {
    case UnitType::Pipe: return "Pipe";
    case UnitType::Valve: return "Valve";
    case UnitType::Swage: return "Swage";
    case UnitType::TJunction: return "TJunction";
    case UnitType::Separator: return "Separator";
  }
  // A value outside the enum gives an empty name.
  return "";
}

const char* end_name(EndKind end) noexcept {
  switch (end) {
    case EndKind::Left: return "left";
    case EndKind::Right: return "right";
    case EndKind::Side: return "side";
  }
  return "";
}

ChainElement* Unit::end_element(EndKind end) const noexcept {
  switch (end) {
    case EndKind::Left: return main.empty() ? nullptr : main.front();
    case EndKind::Right: return main.empty() ? nullptr : main.back();
    // The side end is the last side element; for a tee's single-face side chain that is its only
    // element.
    case EndKind::Side: return side.empty() ? nullptr : side.back();
  }
  return nullptr;
}

const Unit* Unit::neighbour(EndKind end) const noexcept {
  // across is indexed by the EndKind value (Left 0, Right 1, Side 2); a null entry leaves no
  // neighbour.
  const ChainElement* e = across[static_cast<int>(end)];
  return e != nullptr ? e->unit : nullptr;
}

const std::vector<InsulationLayer>& Insulation::layers() const noexcept {
  // A static empty list lets a reference be returned when no layers were shared.
  static const std::vector<InsulationLayer> none;
  return layers_ == nullptr ? none : *layers_;
}

void Insulation::mark_temperature(std::size_t k, bool outer) {
  note_write();
  if (temperatures_set_.size() <= k) temperatures_set_.resize(k + 1, 0);
  // OR-ing keeps the other surface's bit, so marking the inner surface never clears the outer one.
  temperatures_set_[k] = static_cast<uint8_t>(temperatures_set_[k] | (outer ? 2u : 1u));
}

std::vector<InsulationLayer>& Insulation::own_layers() {
  if (layers_ == nullptr) layers_ = std::make_shared<std::vector<InsulationLayer>>();
  else if (layers_.use_count() > 1) layers_ = std::make_shared<std::vector<InsulationLayer>>(*layers_);
  return *layers_;
}

Unit* unit_of(const PipelineElement* element) noexcept {
  if (element == nullptr || element->network == nullptr) return nullptr;
  Network& net = *element->network;
  // An element whose index falls outside the units has no unit behind it.
  if (element->index < 0 || element->index >= static_cast<int64_t>(net.units.size())) return nullptr;
  return &net.units[static_cast<std::size_t>(element->index)];
}

void Network::make_pipeline(int64_t n) {
  pipeline.assign(static_cast<std::size_t>(std::max<int64_t>(n, 0)), PipelineElement{});
  for (std::size_t k = 0; k < pipeline.size(); ++k) {
    // The back pointer and index are what unit_of uses to find the unit.
    pipeline[k].network = this;
    pipeline[k].index = static_cast<int64_t>(k);
  }
}

SettingsRef& Network::new_settings() {
  Settings& s = settings.emplace_back(run_settings);
  s.COMPONENT_NUMBER = vtd::coupling::NOT_SET;
  s.ASSOCIATION_STATUS = 1;
  s.ID_ARRAY_VIEW = nullptr;
  s.MW_ARRAY_VIEW = nullptr;
  s.NC = static_cast<int32_t>(component_ids.size());
  // Addresses of the network's vectors, or 0 when empty; NC matches the component_ids count.
  s.ID_ARRAY_ADDRESS = component_ids.empty() ? 0 : reinterpret_cast<intptr_t>(component_ids.data());
  s.MW_ARRAY_ADDRESS = molar_masses.empty() ? 0 : reinterpret_cast<intptr_t>(molar_masses.data());
  // The reference sits in a deque, so units and records may keep its address.
  SettingsRef& ref = refs.emplace_back();
  ref.object = &s;
  return ref;
}

Unit& Network::add_unit(std::string name, UnitType type) {
  Unit& u = units.emplace_back();
  u.name = std::move(name);
  u.type = type;
  u.ref = &new_settings();
  u.settings = u.ref->object;
  return u;
}

void Network::init_composition(Fluid& f) const {
  const std::size_t nc = composition.size();
  f.stream_concs = composition;
  f.stream_mass_concs.assign(nc, 0.0);
  for (int p = 0; p < 3; ++p) {
    f.concs[p] = composition;
    f.mass_concs[p].assign(nc, 0.0);
  }
  // Mass fractions from the mole fractions and the molar masses.
  double sum = 0.0;
  // Example: mole fractions 0.5 and 0.5 with molar masses 16 and 44 give a sum of 30 and mass
  // fractions 8/30 and 22/30. A zero sum leaves the mass fractions at 0.
  for (std::size_t k = 0; k < nc && k < molar_masses.size(); ++k) sum += composition[k] * molar_masses[k];
  if (sum > 0.0) {
    for (std::size_t k = 0; k < nc && k < molar_masses.size(); ++k) {
      const double w = composition[k] * molar_masses[k] / sum;
      f.stream_mass_concs[k] = w;
      for (int p = 0; p < 3; ++p) f.mass_concs[p][k] = w;
    }
  }
}

ChainElement& Network::append(Unit& u, int chain, const ElementData& data) {
  ChainElement& e = elements.emplace_back();
  std::vector<ChainElement*>& list = chain == SIDE_CHAIN ? u.side : u.main;
  e.unit = &u;
  e.chain = chain;
  // Positions are 1-based, so in a face/cell main chain the cells get the even positions that
  // is_cell tests.
  e.position = static_cast<int32_t>(list.size()) + 1;
  if (!list.empty()) {
    e.left = list.back();
    list.back()->right = &e;
  }
  list.push_back(&e);

  Fluid& f = fluids.emplace_back();
  for (int p = 0; p < 3; ++p) f.phase[p] = data.phase[p];
  init_composition(f);
  e.fluid = &f;
  e.geometry = &geometries.emplace_back(data.geometry);
  Insulation& ins = insulations.emplace_back();
  ins.share(data.layers);
  e.insulation = &ins;
  e.external_temperature = data.external_temperature;
  e.external_htc = data.external_htc;
  // The element refers to its unit's SettingsRef, not to the settings object itself.
  e.model_ref = reinterpret_cast<intptr_t>(u.ref);
  return e;
}

void Network::connect(Unit& a, EndKind ea, Unit& b, EndKind eb) {
  a.across[static_cast<int>(ea)] = b.end_element(eb);
  b.across[static_cast<int>(eb)] = a.end_element(ea);
}

BoundaryRecord& Network::add_boundary(Unit& u, EndKind end, bool inlet, bool outlet,
                                      const PhaseState (&state)[3], double fill_mass_flow_rate) {
  BoundaryRecord& b = boundaries.emplace_back();
  Fluid& f = fluids.emplace_back();
  for (int p = 0; p < 3; ++p) f.phase[p] = state[p];
  f.fill_mass_flow_rate = fill_mass_flow_rate;
  init_composition(f);
  b.fluid = &f;
  // The engine's encoding is inverted: 0 means it is an inlet.
  b.inlet = inlet ? 0 : 1;
  b.outlet = outlet ? 0 : 1;
  b.model_ref = reinterpret_cast<intptr_t>(&new_settings());
  b.element = u.end_element(end);
  // An end with no elements gets no record link.
  if (b.element != nullptr) b.element->boundary = &b;
  return b;
}

void Network::finish() {
  for (Unit& u : units) {
    // Flags are cleared first so that a repeated finish leaves no stale first or last marks.
    for (ChainElement* e : u.main) e->first_flag = e->last_flag = 0;
    for (ChainElement* e : u.side) e->first_flag = e->last_flag = 0;
    if (!u.main.empty()) {
      u.main.front()->first_flag = 1;
      u.main.back()->last_flag = 1;
    }
    if (!u.side.empty()) u.side.back()->last_flag = 1;
    // Cells of the unit operation: the cell elements of its main chain; a tee or
    // separator counts the cell where the side branch joins as a second cell.
    const auto chain_cells = static_cast<int32_t>(u.main.size() / 2);
    u.ncells = (u.type == UnitType::TJunction || u.type == UnitType::Separator) ? chain_cells + 1 : chain_cells;
  }
  make_pipeline(static_cast<int64_t>(units.size()));
}

void Network::clear_writes() {
  // A zero counter makes the next set call restart the fluid's or insulation's marks.
  for (Fluid& f : fluids) f.writes = 0;
  for (Insulation& i : insulations) i.writes = 0;
  for (Geometry& g : geometries) g.writes = 0;
}

}  // namespace host
