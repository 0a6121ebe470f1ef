#include "properties/handler/stream_store.h"

#include <algorithm>
#include <cmath>

#include "properties/handler/pair.h"
#include "properties/handler/thread_storage.h"
#include "properties/handler/water.h"

namespace vtd::properties::handler {

namespace {

// Calculated-phase codes: the engine's set-up passes its phase count (2, or 3 with water),
// its first property evaluation 3, or 4 with water; only 4 asks for the free water phase.
constexpr int32_t PHASES_MIN = 2;
constexpr int32_t PHASES_WITH_WATER = 4;

void check_state(double T, double P) {
  if (!(std::isfinite(T) && T > 0)) throw HandlerError("temperature is not a positive finite number");
  if (!(std::isfinite(P) && P > 0)) throw HandlerError("pressure is not a positive finite number");
}

void check_type(int32_t type) {
  if (type != phase_type::GAS && type != phase_type::OIL && type != phase_type::WATER)
    throw HandlerError("unknown phase type " + std::to_string(type));
}

GxrPhaseRecord record_of(const PhaseProps& p, bool entropy_on) {
  GxrPhaseRecord r{};
  r.density = p.rho;
  r.internal_energy = p.u;
  r.enthalpy = p.h;
  r.entropy = entropy_on ? p.s : 0.0;
  r.molar_mass = p.M;
  r.heat_capacity = p.cp;
  r.heat_capacity_v = p.cv;
  r.z_factor = p.Z;
  r.amount = p.amount;
  r.viscosity = p.mu;
  r.thermal_conductivity = p.k;
  r.molar_density = p.rho_molar * 1e-3;
  r.ddensity_dp = p.drho_dP;
  r.ddensity_dt = p.drho_dT;
  r.du_dp = p.du_dP;
  r.du_dt = p.du_dT;
  r.phase_type = p.type;
  return r;
}

}  // namespace

HandlerState& HandlerState::instance() {
  static HandlerState state;
  return state;
}

void HandlerState::construct(int32_t network_id) {
  current_network_ = network_id;
  if (!fluids_.count(network_id) && !fluids_.count(0))
    throw HandlerError("no fluid defined for network " + std::to_string(network_id));
}

void HandlerState::define_fluid(int32_t network_id, const Composition& c) {
  auto f = std::make_shared<Fluid>();
  f->composition = c;
  f->model = std::make_unique<eos::PrModel>(c.components);
  fluids_[network_id] = std::move(f);
}

std::shared_ptr<const HandlerState::Fluid> HandlerState::fluid_of_network(int32_t network_id) const {
  auto it = fluids_.find(network_id);
  if (it == fluids_.end()) it = fluids_.find(0);
  if (it == fluids_.end()) throw HandlerError("no fluid defined for network " + std::to_string(network_id));
  return it->second;
}

void HandlerState::set_number_of_components(int32_t n) {
  if (n < 1) throw HandlerError("number of components must be positive, not " + std::to_string(n));
  const auto it = fluids_.count(current_network_) ? fluids_.find(current_network_) : fluids_.find(0);
  if (it != fluids_.end() && static_cast<std::size_t>(n) != it->second->composition.components.size())
    throw HandlerError(std::to_string(n) + " components set, the fluid of network " +
                       std::to_string(current_network_) + " has " +
                       std::to_string(it->second->composition.components.size()));
  ncomp_ = n;  // a refused count leaves the one before
}

void HandlerState::set_calculated_phases(int32_t code) {
  if (code < PHASES_MIN || code > PHASES_WITH_WATER)
    throw HandlerError("calculated phases must be 2, 3 or 4, not " + std::to_string(code));
  calculated_phases_ = code;
}

void HandlerState::set_tolerance(double tol) {
  if (!(std::isfinite(tol) && tol >= 0)) throw HandlerError("calculation tolerance must be a finite number >= 0");
  tolerance_ = tol;
}

void HandlerState::check_count(const Fluid& f, int32_t n) const {
  if (n < 0 || static_cast<std::size_t>(n) != f.composition.components.size())
    throw HandlerError(std::to_string(n) + " components given, the fluid has " +
                       std::to_string(f.composition.components.size()));
}

std::vector<double> HandlerState::checked_fractions(const Fluid& f, const double* x, const char* what) const {
  std::vector<double> v;
  checked_fractions_into(f, x, what, v);
  return v;
}

// As checked_fractions, into out (sized once: a stream's evaluations allocate nothing).
void HandlerState::checked_fractions_into(const Fluid& f, const double* x, const char* what,
                                          std::vector<double>& out) const {
  if (x == nullptr) throw HandlerError(std::string(what) + " mole fractions missing");
  const std::size_t n = f.composition.components.size();
  // One pass for the usual case: the sum and the least fraction. Fractions that are all
  // finite and not negative have a least one >= 0 and a finite sum (short of an overflow);
  // a NaN or an infinity makes the sum NaN or infinite. Only then is each one looked at.
  double s = 0, least = 0;
  for (std::size_t i = 0; i < n; ++i) {
    s += x[i];
    least = std::min(least, x[i]);
  }
  if (!(least >= 0 && std::isfinite(s))) {
    for (std::size_t i = 0; i < n; ++i)
      if (!std::isfinite(x[i]) || x[i] < 0)
        throw HandlerError(std::string(what) + " mole fractions must be finite and not negative");
  }
  if (!(s > 0)) throw HandlerError(std::string(what) + " mole fractions sum to 0");
  // Fractions near the largest number overflow their sum, and dividing by it would turn the
  // composition into zeros.
  if (!std::isfinite(s)) throw HandlerError(std::string(what) + " mole fractions do not sum to a finite number");
  // out_i = x_i / s, two at a time, in one pass.
  out.resize(n);
  const Pair s2 = both(s);
  std::size_t i = 0;
  for (; i + 2 <= n; i += 2) store2(&out[i], load2(x + i) / s2);
  if (i < n) out[i] = x[i] / s;
}

// A phase composition of all zeros (a cell that never had this phase) takes the fallback:
// the phase's own composition, or the incipient phase of the stream's feed.
void HandlerState::phase_fractions_or(const Fluid& f, const double* x, const std::vector<double>& fallback,
                                      std::vector<double>& out) const {
  if (x != nullptr && !fallback.empty()) {
    const double* const end = x + f.composition.components.size();
    if (std::find_if(x, end, [](double v) { return v != 0.0; }) == end) {  // the first fraction mostly decides
      out = fallback;
      return;
    }
  }
  checked_fractions_into(f, x, "phase", out);
}

HandlerState::Stream* HandlerState::find_stream(int64_t id) const noexcept {
  if (last_stream_ != nullptr && last_id_ == id) return last_stream_;
  const auto it = std::lower_bound(index_.begin(), index_.end(), id,
                                   [](const std::pair<int64_t, Stream*>& e, int64_t v) { return e.first < v; });
  if (it == index_.end() || it->first != id) return nullptr;
  last_id_ = id;
  last_stream_ = it->second;
  return it->second;
}

HandlerState::Stream& HandlerState::stream(int64_t id) {
  Stream* s = find_stream(id);
  if (s == nullptr) throw HandlerError("unknown stream " + std::to_string(id));
  return *s;
}

const HandlerState::Stream& HandlerState::stream(int64_t id) const {
  const Stream* s = find_stream(id);
  if (s == nullptr) throw HandlerError("unknown stream " + std::to_string(id));
  return *s;
}

int64_t HandlerState::insert_stream(Stream&& s) {
  const int64_t id = next_id_++;
  Stream& placed = streams_.emplace(id, std::move(s)).first->second;
  // Ids only grow: the new one goes at the end of the index.
  index_.emplace_back(id, &placed);
  return id;
}

void HandlerState::erase_stream(int64_t id) {
  if (last_id_ == id) forget_last_stream();
  const auto it = std::lower_bound(index_.begin(), index_.end(), id,
                                   [](const std::pair<int64_t, Stream*>& e, int64_t v) { return e.first < v; });
  if (it != index_.end() && it->first == id) index_.erase(it);
  streams_.erase(id);
}

void HandlerState::refresh_tensions(Stream& s) {
  s.tensions_stale = false;
  const eos::PrModel& m = *s.fluid->model;
  struct Work {
    PhaseProps none;  // the other side of an interface with no vapour
  };
  Phase* const gas = phase_of(s, phase_type::GAS);
  const PhaseProps* vapour = gas != nullptr ? &gas->props : nullptr;
  if (vapour == nullptr) {
    PhaseProps& none = thread_storage<Work>().none;
    none.x.assign(m.size(), 0.0);
    vapour = &none;
  }
  double sigma_go = 0;
  if (Phase* const oil = phase_of(s, phase_type::OIL); oil != nullptr) {
    sigma_go = tension(m, oil->props, *vapour);
    oil->record.surface_tension = sigma_go;
  }
  if (gas != nullptr) gas->record.surface_tension = sigma_go;
  if (Phase* const w = phase_of(s, phase_type::WATER); w != nullptr)
    w->record.surface_tension = free_water_tension(w->props);
}

void HandlerState::store_phase(Stream& s, const PhaseProps& p) {
  auto& slot = s.phases[p.type];
  if (!slot) {
    slot = std::make_unique<Phase>();
    if (p.type >= phase_type::GAS && p.type <= phase_type::WATER)
      s.by_type[static_cast<std::size_t>(p.type - phase_type::GAS)] = slot.get();
  }
  slot->props = p;
  slot->record = record_of(p, entropy_on);
  slot->evaluated = false;  // evaluate_phase marks the state it evaluated at
  refresh_tensions(s);
}

int64_t HandlerState::create_stream(double T, double P, const double* z, int32_t network_id) {
  check_state(T, P);
  const std::shared_ptr<const Fluid> fp = fluid_of_network(network_id);
  const Fluid& f = *fp;
  check_count(f, ncomp_);
  Stream s;
  s.network = network_id;
  s.fluid = fp;
  s.z = checked_fractions(f, z, "overall");
  Equilibrium e = equilibrate(*f.model, T, P, s.z, free_water(), false, &s.flash);
  for (const auto* p : {&e.gas, &e.oil, &e.water})
    if (p->has_value()) store_phase(s, **p);
  if (s.phases.empty()) throw HandlerError("the flash found no phase");
  s.last = {true, T, P, free_water(), std::move(e.split)};
  return insert_stream(std::move(s));
}

int64_t HandlerState::create_stream_from_phases(double T, double P, const double* gas, const double* oil,
                                                const double* water, const double* amounts, int32_t network_id) {
  check_state(T, P);
  const std::shared_ptr<const Fluid> fp = fluid_of_network(network_id);
  const Fluid& f = *fp;
  check_count(f, ncomp_);
  if (amounts == nullptr) throw HandlerError("phase amounts missing");
  Stream s;
  s.network = network_id;
  s.fluid = fp;
  s.z.assign(f.composition.components.size(), 0.0);
  const double* comps[3] = {gas, oil, water};
  const int32_t types[3] = {phase_type::GAS, phase_type::OIL, phase_type::WATER};
  double total = 0;
  for (int k = 0; k < 3; ++k) {
    if (!std::isfinite(amounts[k])) throw HandlerError("phase amounts must be finite");
    if (amounts[k] <= 0) continue;
    const std::vector<double> x = checked_fractions(f, comps[k], "phase");
    PhaseProps p = types[k] == phase_type::WATER ? water_phase(*f.model, T, P)
                                                 : hydrocarbon_phase(*f.model, T, P, x, types[k]);
    p.amount = amounts[k];
    for (std::size_t i = 0; i < x.size(); ++i) s.z[i] += amounts[k] * p.x[i];
    total += amounts[k];
    store_phase(s, p);
  }
  if (s.phases.empty()) throw HandlerError("no phase with a positive amount");
  if (!std::isfinite(total)) throw HandlerError("phase amounts do not sum to a finite number");
  for (double& v : s.z) v /= total;
  for (auto& [type, ph] : s.phases) {
    ph->props.amount /= total;
    ph->record.amount = ph->props.amount;
  }
  return insert_stream(std::move(s));
}

int32_t HandlerState::number_of_phases(int64_t id) const { return static_cast<int32_t>(stream(id).phases.size()); }

int32_t HandlerState::first_phase_type(int64_t id) const {
  const Stream& s = stream(id);
  return s.phases.empty() ? 0 : s.phases.begin()->first;  // map order: gas, oil, water
}

GxrPhaseRecord* HandlerState::phase_record(int64_t id, int32_t type) {
  Phase* const ph = phase_of(stream(id), type);
  return ph == nullptr ? nullptr : &ph->record;
}

void HandlerState::evaluate_phase(int64_t id, int32_t type, int32_t n, double T, double P, const double* x,
                                  GxrPhaseRecord* copy_to, bool transport) {
  check_state(T, P);
  check_type(type);
  Stream& s = stream(id);
  check_count(*s.fluid, n);
  Phase* const found = phase_of(s, type);
  if (found == nullptr)
    throw HandlerError("stream " + std::to_string(id) + " has no phase of type " + std::to_string(type));
  Phase& ph = *found;
  const eos::PrModel& m = *s.fluid->model;
  // Work storage of the evaluation, kept from call to call.
  struct Work {
    std::vector<double> fractions;
    PhaseProps p;
  };
  Work& work = thread_storage<Work>();
  std::vector<double>& fractions = work.fractions;
  PhaseProps& p = work.p;
  if (type != phase_type::WATER) phase_fractions_or(*s.fluid, x, ph.props.x, fractions);
  // The free water phase is always evaluated whole (it is cheap); a hydrocarbon phase
  // leaves out what nobody reads: the transport part when not asked for, the entropy
  // while it is switched off.
  const bool water = type == phase_type::WATER;
  const PhaseParts parts{transport || water, entropy_on || water};
  // A phase asked for again at exactly the state of its last evaluation (a cell whose
  // pressure, temperature and composition did not change between two property requests
  // of a step), for no part it was evaluated without, has its record already.
  const bool same = ph.evaluated && ph.T == T && ph.P == P && (water || fractions == ph.props.x) &&
                    (!parts.transport || ph.with_transport) && (!parts.entropy || ph.with_entropy);
  if (!same) {
    ph.evaluated = false;
    if (water)
      p = water_phase(m, T, P);
    else
      hydrocarbon_phase(m, T, P, fractions, type, p, parts);
    p.amount = ph.props.amount;
    store_evaluated(s, ph, p, parts.transport);
    ph.evaluated = true;
    ph.with_transport = parts.transport;
    ph.with_entropy = parts.entropy;
    ph.T = T;
    ph.P = P;
  } else {
    ph.record.entropy = entropy_on ? ph.props.s : 0.0;  // the switch may have changed since
    if (parts.transport && s.tensions_stale) refresh_tensions(s);
  }
  if (copy_to != nullptr && copy_to != &ph.record) *copy_to = ph.record;
}

// An evaluated phase into its slot. With its transport part the tensions of the stream are
// formed anew, as for a stored phase; without it the record keeps its last viscosity,
// conductivity and tension, and the tensions are formed when next asked for. p's values
// pass to the slot without a copy of the composition: p is left with the slot's former
// ones (storage for the next evaluation to write over).
void HandlerState::store_evaluated(Stream& s, Phase& ph, PhaseProps& p, bool transport) {
  const double mu = ph.record.viscosity, k = ph.record.thermal_conductivity, sigma = ph.record.surface_tension;
  std::swap(ph.props, p);
  ph.record = record_of(ph.props, entropy_on);
  if (transport) {
    refresh_tensions(s);
    return;
  }
  ph.record.viscosity = mu;
  ph.record.thermal_conductivity = k;
  ph.record.surface_tension = sigma;
  s.tensions_stale = true;
}

void HandlerState::add_phase(int64_t id, int32_t type, int32_t n, double T, double P, const double* x,
                             double amount) {
  check_state(T, P);
  check_type(type);
  if (!std::isfinite(amount) || amount < 0) throw HandlerError("phase amount must be finite and not negative");
  Stream& s = stream(id);
  check_count(*s.fluid, n);
  const eos::PrModel& m = *s.fluid->model;
  PhaseProps p;
  if (type == phase_type::WATER) {
    p = water_phase(m, T, P);
  } else {
    std::vector<double> incipient;
    if (x != nullptr && std::all_of(x, x + m.size(), [](double v) { return v == 0.0; })) {
      const flash::Split sp = flash::two_phase(m, T, P, s.z, &s.flash);
      if (type == phase_type::GAS) incipient = sp.y.empty() ? sp.incipient_y : sp.y;
      else incipient = sp.x.empty() ? sp.incipient_x : sp.x;
    }
    std::vector<double> fractions;
    phase_fractions_or(*s.fluid, x, incipient, fractions);
    p = hydrocarbon_phase(m, T, P, fractions, type);
  }
  p.amount = amount;
  store_phase(s, p);
}

// The split of the stream's feed at T, P: the last one when it was made at exactly this
// state (and the same treatment of water), else a new flash, started from the stream's last.
const flash::Split& HandlerState::split_at(Stream& s, double T, double P, bool free_water) {
  LastSplit& last = s.last;
  if (last.valid && last.T == T && last.P == P && last.free_water == free_water) return last.split;
  last.valid = false;
  flash::equilibrium(*s.fluid->model, T, P, s.z, free_water, &s.flash, last.split);
  last.valid = true;
  last.T = T;
  last.P = P;
  last.free_water = free_water;
  return last.split;
}

std::array<double, 3> HandlerState::phase_fractions(int64_t id, int32_t n, double T, double P, const double* z) {
  check_state(T, P);
  Stream& s = stream(id);
  check_count(*s.fluid, n);
  // The feed given becomes the stream's feed: the cell's composition as it stands, which
  // its K-factors then split too.
  struct Work {
    std::vector<double> feed;
  };
  std::vector<double>& feed = thread_storage<Work>().feed;
  checked_fractions_into(*s.fluid, z, "overall", feed);
  if (feed != s.z) {
    s.last.valid = false;
    std::swap(s.z, feed);  // (feed is written over on the next call)
  }
  const flash::Split& sp = split_at(s, T, P, free_water());
  return {sp.beta_v, sp.beta_l, sp.beta_w};
}

int32_t HandlerState::kfactors(int64_t id, double T, double P, int32_t type_a, int32_t type_b, int32_t option,
                               std::vector<double>& K) {
  check_state(T, P);
  Stream& s = stream(id);
  if (option != 1) throw HandlerError("K-factor option " + std::to_string(option) + " is not available");
  if (type_a == phase_type::GAS && type_b == phase_type::WATER) {
    kfactors_with_water(id, T, P, K);
    return 1;
  }
  const bool gas_over_oil = type_a == phase_type::GAS && type_b == phase_type::OIL;
  if (!gas_over_oil && !(type_a == phase_type::OIL && type_b == phase_type::GAS))
    throw HandlerError("K-factors between phase types " + std::to_string(type_a) + " and " + std::to_string(type_b) +
                       " are not available");
  const eos::PrModel& m = *s.fluid->model;
  const flash::Split& sp = split_at(s, T, P, free_water());
  const std::vector<double>& y = sp.y.empty() ? sp.incipient_y : sp.y;
  const std::vector<double>& x = sp.x.empty() ? sp.incipient_x : sp.x;
  if (y.empty() || x.empty()) throw HandlerError("the stream has no gas or oil at this state");
  struct Work {
    eos::PrPhase pv, pl;  // storage kept from call to call
  };
  Work& work = thread_storage<Work>();
  eos::PrPhase& pv = work.pv;
  eos::PrPhase& pl = work.pl;
  eos::pr_phase(m, T, P, y, eos::Root::Vapour, pv);
  eos::pr_phase(m, T, P, x, eos::Root::Liquid, pl);
  K.resize(m.size());
  for (std::size_t i = 0; i < m.size(); ++i) {
    const double lnk = pl.ln_phi[i] - pv.ln_phi[i];
    K[i] = std::exp(gas_over_oil ? lnk : -lnk);
  }
  return !sp.y.empty() && !sp.x.empty() ? 1 : 0;
}

void HandlerState::kfactors_with_water(int64_t id, double T, double P, std::vector<double>& K) {
  check_state(T, P);
  Stream& s = stream(id);
  const eos::PrModel& m = *s.fluid->model;
  K.assign(m.size(), 0.0);
  std::size_t iw = m.size();
  for (std::size_t i = 0; i < m.size(); ++i)
    if (m.component(i).id == comp_id::H2O) iw = i;
  if (iw == m.size()) throw HandlerError("the fluid has no water");
  const flash::Split& sp = split_at(s, T, P, true);
  K[iw] = !sp.y.empty() ? sp.y[iw] : water::saturation_pressure(T) / P;
}

bool HandlerState::increase_ref(int64_t id) {
  Stream& s = stream(id);
  ++s.refcount;
  return true;
}

bool HandlerState::decrease_ref(int64_t id) {
  Stream& s = stream(id);
  if (--s.refcount <= 0) erase_stream(id);
  return true;
}

void HandlerState::remove(int64_t id) {
  (void)stream(id);
  erase_stream(id);
}

}  // namespace vtd::properties::handler
