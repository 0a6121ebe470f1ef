// The host description library (libFluxar.so): every procedure the engine calls on the host's network,
// over the in-memory network of host/network.h. Statuses: 0 success; 1 a null or
// unusable handle; 2 an index (phase, layer, component) outside its range. Functions
// with a REAL(8) result return HOST_UNSET_VALUE when they cannot answer.
// In tests a procedure may also return a status injected through host/test_hooks.h.
#include <cstddef>
#include <cstring>
#include <new>
#include <string>

#include "fstring.h"
#include "host/network.h"
#include "ppl.h"
#include "host/test_hooks.h"

using host::ChainElement;
using host::EndKind;
using host::Fluid;
using host::Geometry;
using host::Insulation;
using host::InsulationLayer;
using host::Network;
using host::PipelineElement;
using host::Unit;
using host::testing::fails_into;
using host::testing::on_call;
using host::testing::on_set;
using host::testing::on_set_int;

namespace {

// Turns a handle word into an object pointer. A null handle pointer or a zero word gives null; any
// other word is taken as the address of a T, without checking its type.
template <class T>
T* object_at(const intptr_t* word) noexcept {
  return word != nullptr && *word != 0 ? reinterpret_cast<T*>(*word) : nullptr;
}
// Typed views over object_at, one per handle kind. A handle passed to one of them must hold the
// address of an object of that kind.
ChainElement* element_at(const intptr_t* var) noexcept { return object_at<ChainElement>(var); }
Unit* unit_at(const intptr_t* var) noexcept { return object_at<Unit>(var); }
Fluid* fluid_at(const intptr_t* handle) noexcept { return object_at<Fluid>(handle); }
Geometry* geometry_at(const intptr_t* handle) noexcept { return object_at<Geometry>(handle); }
Insulation* insulation_at(const intptr_t* handle) noexcept { return object_at<Insulation>(handle); }

// The array argument is taken to point at a PipelineElement, and its network field is read. A null
// array gives no network, which callers report as status 1.
Network* network_of(void* array) noexcept {
  return array == nullptr ? nullptr : static_cast<PipelineElement*>(array)->network;
}

/// Phase index 0..2 of a host phase number 1..3, or -1.
int phase_index(const int32_t* phase) noexcept {
  // For example, host phase 2 gives index 1, while 0 or 4 gives -1, which getters turn into
  // HOST_UNSET_VALUE and setters into status 2.
  return phase != nullptr && *phase >= 1 && *phase <= 3 ? *phase - 1 : -1;
}

/// Element k of a composition vector (k from 1), or null.
double* comp_at(std::vector<double>& v, const int32_t* k) noexcept {
  // For a vector of 3 entries, k=1 gives &v[0] and k=3 gives &v[2], while k=0 or k=4 gives null.
  // The size_t cast runs only after *k >= 1, so a negative k never turns into a large index.
  if (k == nullptr || *k < 1 || static_cast<std::size_t>(*k) > v.size()) return nullptr;
  return &v[static_cast<std::size_t>(*k - 1)];
}

// Writes the element's address into the caller's handle. A null element, for instance the end of
// an empty chain, or a null output gives status 1 and leaves *out untouched.
int32_t give_element(ChainElement* e, intptr_t* out) noexcept {
  if (out == nullptr || e == nullptr) return 1;
  *out = reinterpret_cast<intptr_t>(e);
  return 0;
}

/// Index 0.. of layer number *layer (from 1) of an insulation, or -1.
std::ptrdiff_t layer_index(const Insulation* ins, const int32_t* layer) noexcept {
  // For an insulation with 3 layers, *layer=3 gives index 2 and *layer=4 gives -1. A null
  // insulation or null layer pointer also gives -1, so callers report those as status 2, not 1.
  if (ins == nullptr || layer == nullptr) return -1;
  if (*layer < 1 || static_cast<std::size_t>(*layer) > ins->layers().size()) return -1;
  return *layer - 1;
}

/// A layer to read, or null.
const InsulationLayer* layer_of(const Insulation* ins, const int32_t* layer) noexcept {
  // Reads through layers() and never through own_layers(), so a read never takes the insulation's
  // own copy.
  const std::ptrdiff_t k = layer_index(ins, layer);
  return k < 0 ? nullptr : &ins->layers()[static_cast<std::size_t>(k)];
}

/// Sets one field of a layer in the insulation's own copy; 2 for a layer outside its range.
int32_t set_layer_field(Insulation* ins, const int32_t* layer, const double* value,
                        double InsulationLayer::*field) noexcept {
  // A null insulation, a layer outside 1..size or a null value all give status 2 before anything
  // is written.
  const std::ptrdiff_t k = layer_index(ins, layer);
  if (k < 0 || value == nullptr) return 2;
  try {
    // own_layers() may allocate, which is why a bad_alloc from it is caught and reported as status
    // 1.
    ins->own_layers()[static_cast<std::size_t>(k)].*field = *value;
    // Temperature fields are recorded per layer, with true for the external side and false for the
    // internal one. Any other field only counts a write.
    if (field == &InsulationLayer::t_internal || field == &InsulationLayer::t_external)
      ins->mark_temperature(static_cast<std::size_t>(k), field == &InsulationLayer::t_external);
    else
      ins->note_write();
  } catch (const std::bad_alloc&) {
    return 1;
  }
  return 0;
}

// A null element gives a null insulation. get_layer and set_layer then report it as status 2, as
// they would an unknown layer.
Insulation* insulation_of(intptr_t* element) noexcept {
  ChainElement* e = element_at(element);
  return e == nullptr ? nullptr : e->insulation;
}

// Every failure here is status 2, including a null element, a missing insulation or a null output.
// *value is written only on success.
int32_t get_layer(intptr_t* element, int32_t* layer, double* value, double InsulationLayer::*field) noexcept {
  const InsulationLayer* l = layer_of(insulation_of(element), layer);
  if (l == nullptr || value == nullptr) return 2;
  *value = l->*field;
  return 0;
}

// Same path as the INSSET functions, but it starts from a chain element, not from an insulation
// handle.
int32_t set_layer(intptr_t* element, int32_t* layer, const double* value, double InsulationLayer::*field) noexcept {
  return set_layer_field(insulation_of(element), layer, value, field);
}

// A null fluid or a phase outside 1..3 gives HOST_UNSET_VALUE. Otherwise it reads one field of
// that phase's state.
double get_phase(intptr_t* fluid, int32_t* phase, double host::PhaseState::*field) noexcept {
  Fluid* f = fluid_at(fluid);
  const int p = phase_index(phase);
  if (f == nullptr || p < 0) return HOST_UNSET_VALUE;
  return f->phase[p].*field;
}

// A null fluid or value is checked before the phase, so a call with both faults returns 1.
int32_t set_phase(intptr_t* fluid, int32_t* phase, const double* value, double host::PhaseState::*field,
                  host::PhaseQuantity quantity) noexcept {
  Fluid* f = fluid_at(fluid);
  const int p = phase_index(phase);
  if (f == nullptr || value == nullptr) return 1;
  if (p < 0) return 2;
  f->phase[p].*field = *value;
  // Records which quantity was set for which phase, after the value itself has been stored.
  f->mark(quantity, p);
  return 0;
}

/// Sets element k of composition list `list` of f (numbered as Fluid::Marks counts them).
int32_t set_comp(Fluid* f, std::vector<double>& v, int list, const int32_t* k, const double* value) noexcept {
  double* slot = comp_at(v, k);
  if (slot == nullptr || value == nullptr) return 2;
  *slot = *value;
  f->mark_list(list);
  return 0;
}

// nc=0 is allowed and empties the vectors. A count above MAX_CHEMICAL_COMPONENTS or below zero
// gives 2 and leaves the sizes as they were.
int32_t size_comps(intptr_t* fluid, const int32_t* nc, bool mass) noexcept {
  Fluid* f = fluid_at(fluid);
  if (f == nullptr || nc == nullptr) return 1;
  if (*nc < 0 || *nc > host::MAX_CHEMICAL_COMPONENTS) return 2;
  const auto n = static_cast<std::size_t>(*nc);
  // Values already held keep their place; new places are zero.
  if (mass) {
    // The stream vector and each per-phase vector are resized to the same n, so one k is valid for
    // all of them.
    f->stream_mass_concs.resize(n, 0.0);
    for (auto& v : f->mass_concs) v.resize(n, 0.0);
  } else {
    f->stream_concs.resize(n, 0.0);
    for (auto& v : f->concs) v.resize(n, 0.0);
  }
  return 0;
}

/// The element across the connection at the end of e's chain on one side.
int32_t network_neighbour(intptr_t* element, intptr_t* neighbour, bool right) noexcept {
  ChainElement* e = element_at(element);
  if (e == nullptr || neighbour == nullptr || e->unit == nullptr) return 1;
  EndKind end = EndKind::Left;
  // Going right from a side-chain element uses the unit's Side end, and from a main-chain element
  // its Right end. Going left always uses the Left end.
  if (right) end = e->chain == host::SIDE_CHAIN ? EndKind::Side : EndKind::Right;
  else if (e->chain == host::SIDE_CHAIN) return 2;  // a side branch starts at its own unit operation
  // The EndKind value is used directly as the index into the unit's across table.
  ChainElement* across = e->unit->across[static_cast<int>(end)];
  if (across == nullptr) return 3;  // a boundary or an open end: the variable keeps its value
  *neighbour = reinterpret_cast<intptr_t>(across);
  return 0;
}

}  // namespace

extern "C" {

// ---- pipeline array ----

int32_t PPLCOUNTUOH(void* array, int32_t* count) {
  // An injected nonzero status is returned before any argument is looked at.
  if (int32_t s = on_call("PPLCOUNTUOH")) return s;
  Network* net = network_of(array);
  if (count == nullptr) return 1;
  *count = net == nullptr ? 0 : static_cast<int32_t>(net->pipeline.size());
  // Without a network the count is still set to 0, but the status is 1.
  return net == nullptr ? 1 : 0;
}

int32_t PPLRETURNUOH(void* element, intptr_t* uoh) {
  if (int32_t s = on_call("PPLRETURNUOH")) return s;
  // Status 1 whenever unit_of yields no unit or the output pointer is null.
  Unit* u = host::unit_of(static_cast<PipelineElement*>(element));
  if (u == nullptr || uoh == nullptr) return 1;
  *uoh = reinterpret_cast<intptr_t>(u);
  return 0;
}

// All seven count pointers must be non-null, or it returns 1 with nothing written. Without a
// network the counts are left at zero and the status is 1.
int32_t PPLCOUNTEACH(void* array, int32_t* c1, int32_t* c2, int32_t* c3, int32_t* c4, int32_t* c5, int32_t* c6,
                     int32_t* c7, int32_t* ncells) {
  Network* net = network_of(array);
  int32_t* counts[7] = {c1, c2, c3, c4, c5, c6, c7};
  for (int32_t* c : counts)
    if (c == nullptr) return 1;
  for (int32_t* c : counts) *c = 0;
  if (net == nullptr) return 1;
  // c1 pipes, c2 valves, c3 swages, c4 tees, c5 separators, c6 inlets, c7 outlets.
  for (const Unit& u : net->units) ++*counts[static_cast<int>(u.type)];
  for (const host::BoundaryRecord& b : net->boundaries) {
    // A boundary record adds to c6 when its inlet field is 0 and to c7 when its outlet field is 0,
    // on top of any units counted there.
    if (b.inlet == 0) ++*c6;
    if (b.outlet == 0) ++*c7;
  }
  if (ncells != nullptr)
    for (std::size_t k = 0; k < net->units.size() && k < net->pipeline.size(); ++k) ncells[k] = net->units[k].ncells;
  return 0;
}

// Only the first six characters of the id are copied, into at most six places. For id_len=8 and id
// "NETWORK01", the buffer holds "NETWOR" and then two blanks written by the memset.
void PPLGETNETWORKID(void* array, char* id, size_t id_len) {
  Network* net = network_of(array);
  vtd::copy_blank_padded(net == nullptr ? std::string_view() : std::string_view(net->id).substr(0, 6), id,
                         id_len < 6 ? id_len : 6);
  if (id != nullptr && id_len > 6) std::memset(id + 6, ' ', id_len - 6);
}

// Returns 0 when there is no network, the same value a numeric id of "0" gives.
int32_t PPLGETNETWORKIDASINTEGER(void* array) {
  Network* net = network_of(array);
  if (net == nullptr) return 0;
  // A numeric id is its own value; any other id is folded into a positive number
  // (FNV-1a), stable from run to run.
  const std::string_view id = vtd::trim_right(net->id);
  // An empty id after trimming counts as not numeric, so it goes to the hash path.
  bool digits = !id.empty();
  for (char c : id) digits = digits && c >= '0' && c <= '9';
  // For example, "0042  " trims to "0042" and gives 42.
  if (digits) return static_cast<int32_t>(std::stol(std::string(id)));
  uint32_t h = 2166136261u;
  for (char c : id) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  // The mask clears the top bit, so a hashed id is never negative.
  return static_cast<int32_t>(h & 0x7fffffffu);
}

int32_t PPLGETADDRESSMESSAGELOG(void* array, intptr_t* address) {
  Network* net = network_of(array);
  if (address == nullptr) return 1;
  *address = net == nullptr ? 0 : reinterpret_cast<intptr_t>(net->log);
  return net == nullptr ? 1 : 0;
}

int32_t PPLGETADDRESSIPPPFLASH(void* array, intptr_t* address) {
  // A null output pointer is checked before the network, so it gives 1 even when the array is
  // valid.
  if (address == nullptr) return 1;
  Network* net = network_of(array);
  *address = net == nullptr ? 0 : net->flash;  // 0 unless a test gives the host one
  return net == nullptr ? 1 : 0;
}

// Pairs with PPLNULLIFYFLUID, which sets bound back to 0. Nothing else about the fluid is set up
// here.
int32_t PPLINITFLUID(void* element) {
  auto* p = static_cast<PipelineElement*>(element);
  if (p == nullptr) return 1;
  p->bound = 1;
  return 0;
}

// The callbacks are stored in order into slots 0..2, with no check of their values.
// PPLNULLIFYFLUID clears all three.
int32_t PPLSETCALLBACKADDRESS(void* element, void* callback1, void* callback2, void* callback3) {
  auto* p = static_cast<PipelineElement*>(element);
  if (p == nullptr) return 1;
  p->callbacks[0] = callback1;
  p->callbacks[1] = callback2;
  p->callbacks[2] = callback3;
  return 0;
}

int32_t PPLNULLIFYFLUID(void* element) {
  auto* p = static_cast<PipelineElement*>(element);
  if (p == nullptr) return 1;
  p->bound = 0;
  p->callbacks[0] = p->callbacks[1] = p->callbacks[2] = nullptr;
  return 0;
}

// ---- unit operations ----

int32_t UOHGETMODEL(intptr_t* uoh, intptr_t* model_ref) {
  // model_ref receives the unit's ref pointer as an integer handle.
  if (int32_t s = on_call("UOHGETMODEL")) return s;
  Unit* u = unit_at(uoh);
  if (u == nullptr || model_ref == nullptr) return 1;
  *model_ref = reinterpret_cast<intptr_t>(u->ref);
  return 0;
}

// Copies the unit type's name into the caller's fixed-length buffer of name_len characters.
int32_t UOHTYPEOFUNITOP(intptr_t* uoh, char* name, size_t name_len) {
  if (int32_t s = on_call("UOHTYPEOFUNITOP")) return s;
  Unit* u = unit_at(uoh);
  if (u == nullptr || name == nullptr) return 1;
  vtd::copy_blank_padded(host::type_name(u->type), name, name_len);
  return 0;
}

int32_t UOHGETNAME(intptr_t* uoh, char* name, size_t name_len) {
  if (int32_t s = on_call("UOHGETNAME")) return s;
  Unit* u = unit_at(uoh);
  if (u == nullptr || name == nullptr) return 1;
  vtd::copy_blank_padded(u->name, name, name_len);
  return 0;
}

// An empty main chain gives status 1 from give_element, as a missing unit does. The same holds for
// the LAST and SIDE variants below.
int32_t UOHRETURNFIRSTCHM(intptr_t* uoh, intptr_t* element) {
  if (int32_t s = on_call("UOHRETURNFIRSTCHM")) return s;
  Unit* u = unit_at(uoh);
  return give_element(u == nullptr || u->main.empty() ? nullptr : u->main.front(), element);
}

int32_t UOHRETURNLASTCHM(intptr_t* uoh, intptr_t* element) {
  if (int32_t s = on_call("UOHRETURNLASTCHM")) return s;
  Unit* u = unit_at(uoh);
  return give_element(u == nullptr || u->main.empty() ? nullptr : u->main.back(), element);
}

int32_t UOHRETURNSIDEFIRSTCHM(intptr_t* uoh, intptr_t* element) {
  if (int32_t s = on_call("UOHRETURNSIDEFIRSTCHM")) return s;
  Unit* u = unit_at(uoh);
  return give_element(u == nullptr || u->side.empty() ? nullptr : u->side.front(), element);
}

int32_t UOHRETURNSIDELASTCHM(intptr_t* uoh, intptr_t* element) {
  if (int32_t s = on_call("UOHRETURNSIDELASTCHM")) return s;
  Unit* u = unit_at(uoh);
  return give_element(u == nullptr || u->side.empty() ? nullptr : u->side.back(), element);
}

// Only the unit's component count is stored, with no test hook. The fluids' composition vectors
// are sized separately by INITFLUIDCONCS and INITFLUIDMASSCONCS.
int32_t UOHSETCOMPONENTS(intptr_t* uoh, int32_t* nc) {
  Unit* u = unit_at(uoh);
  if (u == nullptr || nc == nullptr) return 1;
  if (*nc < 0 || *nc > host::MAX_CHEMICAL_COMPONENTS) return 2;
  u->nc = *nc;
  return 0;
}

// Gives the address of the summary member inside the unit. That handle is what UOSGETXORIGIN and
// UOSGETYORIGIN read.
int32_t UOHRETURNUNITOP(intptr_t* uoh, intptr_t* summary) {
  Unit* u = unit_at(uoh);
  if (u == nullptr || summary == nullptr) return 1;
  *summary = reinterpret_cast<intptr_t>(&u->summary);
  return 0;
}

double UOSGETXORIGIN(intptr_t* summary) {
  auto* s = object_at<host::UnitSummary>(summary);
  return s == nullptr ? HOST_UNSET_VALUE : s->x_origin;
}

double UOSGETYORIGIN(intptr_t* summary) {
  auto* s = object_at<host::UnitSummary>(summary);
  return s == nullptr ? HOST_UNSET_VALUE : s->y_origin;
}

// ---- chains, neighbours, insulation layers ----

int32_t NEXTRIGHTPOINTER(intptr_t* element) {
  // Moves the caller's handle one step in place. At the end of the chain it returns -1 and leaves
  // the handle as it was, so a loop can run until the status is nonzero.
  ChainElement* e = element_at(element);
  if (e == nullptr) return 1;
  if (e->right == nullptr) return -1;
  *element = reinterpret_cast<intptr_t>(e->right);
  return 0;
}

int32_t NEXTLEFTPOINTER(intptr_t* element) {
  ChainElement* e = element_at(element);
  if (e == nullptr) return 1;
  if (e->left == nullptr) return -1;
  *element = reinterpret_cast<intptr_t>(e->left);
  return 0;
}

int32_t RIGHTNETWORKELEMENT(intptr_t* element, intptr_t* neighbour) {
  return network_neighbour(element, neighbour, true);
}

int32_t LEFTNETWORKELEMENT(intptr_t* element, intptr_t* neighbour) {
  return network_neighbour(element, neighbour, false);
}

// Returns 0 for a null element or an element without insulation, which a caller cannot tell from
// an insulation with zero layers.
int32_t GETNUMBEROFINSULATIONLAYERS(intptr_t* element) {
  ChainElement* e = element_at(element);
  if (e == nullptr || e->insulation == nullptr) return 0;
  return static_cast<int32_t>(e->insulation->layers().size());
}

int32_t SETNUMBEROFINSULATIONLAYERS(intptr_t* element, int32_t* n) {
  // The hook sees the element and the requested count before any check is made.
  if (int32_t s = on_set_int("SETNUMBEROFINSULATIONLAYERS", element_at(element), nullptr, n)) return s;
  ChainElement* e = element_at(element);
  if (e == nullptr || e->insulation == nullptr || n == nullptr) return 1;
  // Counts from 0 to MAX_LAYERS are accepted. Growing default-constructs the new layers and
  // shrinking drops the last ones, both in the insulation's own copy.
  if (*n < 0 || *n > host::MAX_LAYERS) return 2;
  try {
    e->insulation->own_layers().resize(static_cast<std::size_t>(*n));
  } catch (const std::bad_alloc&) {
    return 1;
  }
  // The write is counted only after the resize has succeeded.
  e->insulation->note_write();
  return 0;
}

// The four getters differ only in the field read. All failures are status 2, through get_layer.
int32_t CHMGETINSULATIONTHICKNESS(intptr_t* element, int32_t* layer, double* value) {
  return get_layer(element, layer, value, &InsulationLayer::thickness);
}
int32_t CHMGETINSULATIONDENSITY(intptr_t* element, int32_t* layer, double* value) {
  return get_layer(element, layer, value, &InsulationLayer::density);
}
int32_t CHMGETINSULATIONCONDUCTIVITY(intptr_t* element, int32_t* layer, double* value) {
  return get_layer(element, layer, value, &InsulationLayer::conductivity);
}
int32_t CHMGETINSULATIONHEATCAPACITY(intptr_t* element, int32_t* layer, double* value) {
  return get_layer(element, layer, value, &InsulationLayer::heat_capacity);
}
// Each setter runs its test hook first and then writes one layer field through set_layer_field.
int32_t CHMSETINSULATIONTHICKNESS(intptr_t* element, int32_t* layer, double* value) {
  if (int32_t s = on_set("CHMSETINSULATIONTHICKNESS", element_at(element), layer, nullptr, value)) return s;
  return set_layer(element, layer, value, &InsulationLayer::thickness);
}
int32_t CHMSETINSULATIONDENSITY(intptr_t* element, int32_t* layer, double* value) {
  if (int32_t s = on_set("CHMSETINSULATIONDENSITY", element_at(element), layer, nullptr, value)) return s;
  return set_layer(element, layer, value, &InsulationLayer::density);
}
int32_t CHMSETINSULATIONCONDUCTIVITY(intptr_t* element, int32_t* layer, double* value) {
  if (int32_t s = on_set("CHMSETINSULATIONCONDUCTIVITY", element_at(element), layer, nullptr, value)) return s;
  return set_layer(element, layer, value, &InsulationLayer::conductivity);
}
int32_t CHMSETINSULATIONHEATCAPACITY(intptr_t* element, int32_t* layer, double* value) {
  if (int32_t s = on_set("CHMSETINSULATIONHEATCAPACITY", element_at(element), layer, nullptr, value)) return s;
  return set_layer(element, layer, value, &InsulationLayer::heat_capacity);
}

// Unlike the layer values, this is read from the chain element itself, not from its insulation.
int32_t CHMGETEXTERNALTEMPERATURE(intptr_t* element, double* value) {
  ChainElement* e = element_at(element);
  if (e == nullptr || value == nullptr) return 1;
  *value = e->external_temperature;
  return 0;
}

int32_t CHMGETEXTERNALHTCOEFFICIENT(intptr_t* element, double* value) {
  ChainElement* e = element_at(element);
  if (e == nullptr || value == nullptr) return 1;
  *value = e->external_htc;
  return 0;
}

// ---- geometry ----

double GEOGETDIAMETER(intptr_t* geo, int32_t* /*zero*/, int32_t* status) {
  Geometry* g = geometry_at(geo);
  if (status != nullptr) *status = g == nullptr ? 1 : 0;
  return g == nullptr ? HOST_UNSET_VALUE : g->diameter;
}

double GEOGETROUGHNESS(intptr_t* geo) {
  Geometry* g = geometry_at(geo);
  return g == nullptr ? HOST_UNSET_VALUE : g->roughness;
}

double GEOGETSIN(intptr_t* geo) {
  Geometry* g = geometry_at(geo);
  return g == nullptr ? HOST_UNSET_VALUE : g->sine;
}

// The only geometry getter that reports its result through an output argument and a returned
// status.
int32_t GEOGETCELLLENGTH(intptr_t* geo, double* length) {
  Geometry* g = geometry_at(geo);
  if (g == nullptr || length == nullptr) return 1;
  *length = g->length;
  return 0;
}

// Returns no value. When fails_into reports an injected status, the call returns before the
// geometry is touched.
void GEOSETCONSTANTDIAMETER(intptr_t* geo, double* diameter, int32_t* status) {
  if (fails_into(status, on_set("GEOSETCONSTANTDIAMETER", geometry_at(geo), nullptr, nullptr, diameter))) return;
  Geometry* g = geometry_at(geo);
  const int32_t s = g == nullptr || diameter == nullptr ? 1 : 0;
  if (s == 0) {
    g->diameter = *diameter;
    // writes counts every successful diameter change.
    ++g->writes;
  }
  if (status != nullptr) *status = s;
}

// ---- insulation temperatures ----

double INSGETINTERNALTEMPERATURE(intptr_t* ins, int32_t* layer) {
  const InsulationLayer* l = layer_of(insulation_at(ins), layer);
  return l == nullptr ? HOST_UNSET_VALUE : l->t_internal;
}

double INSGETEXTERNALTEMPERATURE(intptr_t* ins, int32_t* layer) {
  const InsulationLayer* l = layer_of(insulation_at(ins), layer);
  return l == nullptr ? HOST_UNSET_VALUE : l->t_external;
}

// A bad handle or layer gives 2 and an allocation failure gives 1. On success the layer is marked
// as having its internal temperature set.
int32_t INSSETINTERNALTEMPERATURE(intptr_t* ins, int32_t* layer, double* value) {
  if (int32_t s = on_set("INSSETINTERNALTEMPERATURE", insulation_at(ins), layer, nullptr, value)) return s;
  return set_layer_field(insulation_at(ins), layer, value, &InsulationLayer::t_internal);
}

int32_t INSSETEXTERNALTEMPERATURE(intptr_t* ins, int32_t* layer, double* value) {
  if (int32_t s = on_set("INSSETEXTERNALTEMPERATURE", insulation_at(ins), layer, nullptr, value)) return s;
  return set_layer_field(insulation_at(ins), layer, value, &InsulationLayer::t_external);
}

// ---- fluids ----

double FLDGETPRESSURE(intptr_t* fluid, int32_t* phase) { return get_phase(fluid, phase, &host::PhaseState::pressure); }
double FLDGETTEMPERATURE(intptr_t* fluid, int32_t* phase) {
  return get_phase(fluid, phase, &host::PhaseState::temperature);
}
double FLDGETDENSITY(intptr_t* fluid, int32_t* phase) { return get_phase(fluid, phase, &host::PhaseState::density); }
double FLDGETHOLDUP(intptr_t* fluid, int32_t* phase) { return get_phase(fluid, phase, &host::PhaseState::holdup); }
double FLDGETVELOCITY(intptr_t* fluid, int32_t* phase) { return get_phase(fluid, phase, &host::PhaseState::velocity); }
double FLDGETMASSFLUX(intptr_t* fluid, int32_t* phase) {
  return get_phase(fluid, phase, &host::PhaseState::mass_flux);
}

// For example, phase=2 and k=1 reads concs[1][0]. A k beyond the size the vector currently has
// gives HOST_UNSET_VALUE.
double FLDGETCONCENTRATION(intptr_t* fluid, int32_t* phase, int32_t* k) {
  Fluid* f = fluid_at(fluid);
  const int p = phase_index(phase);
  if (f == nullptr || p < 0) return HOST_UNSET_VALUE;
  double* v = comp_at(f->concs[p], k);
  return v == nullptr ? HOST_UNSET_VALUE : *v;
}

// Stream values do not depend on a phase, so only k is checked.
double FLDGETSTREAMCONCS(intptr_t* fluid, int32_t* k) {
  Fluid* f = fluid_at(fluid);
  if (f == nullptr) return HOST_UNSET_VALUE;
  double* v = comp_at(f->stream_concs, k);
  return v == nullptr ? HOST_UNSET_VALUE : *v;
}

double FLDGETFILLMASSFLOWRATE(intptr_t* fluid) {
  Fluid* f = fluid_at(fluid);
  return f == nullptr ? HOST_UNSET_VALUE : f->fill_mass_flow_rate;
}

// Each setter runs its test hook first and then writes one phase field and marks that quantity for
// the phase.
int32_t FLDSETPRESSURE(intptr_t* fluid, int32_t* phase, double* value) {
  if (int32_t s = on_set("FLDSETPRESSURE", fluid_at(fluid), phase, nullptr, value)) return s;
  return set_phase(fluid, phase, value, &host::PhaseState::pressure, host::PhaseQuantity::pressure);
}
int32_t FLDSETTEMPERATURE(intptr_t* fluid, int32_t* phase, double* value) {
  if (int32_t s = on_set("FLDSETTEMPERATURE", fluid_at(fluid), phase, nullptr, value)) return s;
  return set_phase(fluid, phase, value, &host::PhaseState::temperature, host::PhaseQuantity::temperature);
}
int32_t FLDSETDENSITY(intptr_t* fluid, int32_t* phase, double* value) {
  if (int32_t s = on_set("FLDSETDENSITY", fluid_at(fluid), phase, nullptr, value)) return s;
  return set_phase(fluid, phase, value, &host::PhaseState::density, host::PhaseQuantity::density);
}
int32_t FLDSETHOLDUP(intptr_t* fluid, int32_t* phase, double* value) {
  if (int32_t s = on_set("FLDSETHOLDUP", fluid_at(fluid), phase, nullptr, value)) return s;
  return set_phase(fluid, phase, value, &host::PhaseState::holdup, host::PhaseQuantity::holdup);
}
int32_t FLDSETVELOCITY(intptr_t* fluid, int32_t* phase, double* value) {
  if (int32_t s = on_set("FLDSETVELOCITY", fluid_at(fluid), phase, nullptr, value)) return s;
  return set_phase(fluid, phase, value, &host::PhaseState::velocity, host::PhaseQuantity::velocity);
}
int32_t FLDSETDFDP(intptr_t* fluid, int32_t* phase, double* value) {
  if (int32_t s = on_set("FLDSETDFDP", fluid_at(fluid), phase, nullptr, value)) return s;
  return set_phase(fluid, phase, value, &host::PhaseState::dfdp, host::PhaseQuantity::dfdp);
}
int32_t FLDSETEQMASSFRACTION(intptr_t* fluid, int32_t* phase, double* value) {
  if (int32_t s = on_set("FLDSETEQMASSFRACTION", fluid_at(fluid), phase, nullptr, value)) return s;
  return set_phase(fluid, phase, value, &host::PhaseState::eq_mass_fraction, host::PhaseQuantity::eq_mass_fraction);
}

// Any code is accepted unchecked. The write is counted and flow_regime is flagged as set.
int32_t FLDSETFLOWREGIME(intptr_t* fluid, int32_t* code) {
  if (int32_t s = on_set_int("FLDSETFLOWREGIME", fluid_at(fluid), nullptr, code)) return s;
  Fluid* f = fluid_at(fluid);
  if (f == nullptr || code == nullptr) return 1;
  f->flow_regime = *code;
  f->note_write();
  f->set.flow_regime = true;
  return 0;
}

// A null fluid gives 1 and a bad phase gives 2, before k is checked in set_comp. The list number
// marked comes from phase_mole_list for that phase.
int32_t FLDSETCONCENTRATION(intptr_t* fluid, int32_t* phase, int32_t* k, double* value) {
  if (int32_t s = on_set("FLDSETCONCENTRATION", fluid_at(fluid), phase, k, value)) return s;
  Fluid* f = fluid_at(fluid);
  const int p = phase_index(phase);
  if (f == nullptr) return 1;
  if (p < 0) return 2;
  return set_comp(f, f->concs[p], host::phase_mole_list(p), k, value);
}

// Same path as FLDSETCONCENTRATION, but it writes the mass vector and marks the phase's mass list.
int32_t FLDSETMASSCONCENTRATION(intptr_t* fluid, int32_t* phase, int32_t* k, double* value) {
  if (int32_t s = on_set("FLDSETMASSCONCENTRATION", fluid_at(fluid), phase, k, value)) return s;
  Fluid* f = fluid_at(fluid);
  const int p = phase_index(phase);
  if (f == nullptr) return 1;
  if (p < 0) return 2;
  return set_comp(f, f->mass_concs[p], host::phase_mass_list(p), k, value);
}

// A k outside the stream vector's size gives 2 from set_comp.
int32_t FLDSETSTREAMCONCS(intptr_t* fluid, int32_t* k, double* value) {
  if (int32_t s = on_set("FLDSETSTREAMCONCS", fluid_at(fluid), nullptr, k, value)) return s;
  Fluid* f = fluid_at(fluid);
  if (f == nullptr) return 1;
  return set_comp(f, f->stream_concs, host::STREAM_MOLE_LIST, k, value);
}

int32_t FLDSETSTREAMMASSCONCS(intptr_t* fluid, int32_t* k, double* value) {
  if (int32_t s = on_set("FLDSETSTREAMMASSCONCS", fluid_at(fluid), nullptr, k, value)) return s;
  Fluid* f = fluid_at(fluid);
  if (f == nullptr) return 1;
  return set_comp(f, f->stream_mass_concs, host::STREAM_MASS_LIST, k, value);
}

// Composition setters return 2 for any k above the vector's size. In this code the vectors are
// sized by size_comps, so this call (or INITFLUIDMASSCONCS for the mass lists) sets the range of k
// those setters accept.
int32_t INITFLUIDCONCS(intptr_t* fluid, int32_t* nc) {
  if (int32_t s = on_set_int("INITFLUIDCONCS", fluid_at(fluid), nullptr, nc)) return s;
  return size_comps(fluid, nc, false);
}
int32_t INITFLUIDMASSCONCS(intptr_t* fluid, int32_t* nc) {
  if (int32_t s = on_set_int("INITFLUIDMASSCONCS", fluid_at(fluid), nullptr, nc)) return s;
  return size_comps(fluid, nc, true);
}

}  // extern "C"
