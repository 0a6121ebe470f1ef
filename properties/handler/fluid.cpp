#include "properties/handler/fluid.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <system_error>

#include "mole_fractions.h"
#include "properties/handler/number_text.h"
#include "properties/handler/pair.h"
#include "properties/handler/thread_storage.h"
#include "properties/handler/transport.h"
#include "properties/handler/water.h"

namespace vtd::properties::handler {

namespace {

std::string line_prefix(int line) { return "line " + std::to_string(line) + ": "; }

std::vector<std::string> tokens_of(std::string_view line) {
  std::vector<std::string> t;
  std::string cur;
  for (char c : line) {
    if (c == ' ' || c == '\t' || c == ',' || c == '\r') {
      if (!cur.empty()) t.push_back(std::move(cur));
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  if (!cur.empty()) t.push_back(std::move(cur));
  return t;
}

const char* phase_name(int32_t type) {
  switch (type) {
    case phase_type::GAS: return "gas";
    case phase_type::OIL: return "oil";
    case phase_type::WATER: return "water";
    default: return "unknown";
  }
}

// True when every property of p is a finite number: 0 x v is 0 for a finite v and NaN for
// an infinite or NaN one, and a sum with a NaN in it is NaN (no overflow can arise). The
// mole fractions need no test of their own: the molar mass is their sum weighted by the
// components' (positive, finite) molar masses, which an infinite or NaN fraction makes
// infinite or NaN.
bool all_finite(const PhaseProps& p) noexcept {
  const double zero = 0 * p.rho + 0 * p.rho_molar + 0 * p.Z + 0 * p.M + 0 * p.u + 0 * p.h + 0 * p.s + 0 * p.cp +
                      0 * p.cv + 0 * p.drho_dP + 0 * p.drho_dT + 0 * p.du_dP + 0 * p.du_dT + 0 * p.mu + 0 * p.k;
  return zero == 0;
}

// A phase whose properties are not all finite numbers is refused: none of them may reach a
// caller's state or a table file.
void require_finite(const PhaseProps& p, double T, double P) {
  if (all_finite(p)) return;  // the usual case, without naming each field
  const std::pair<const char*, double> fields[] = {
      {"density", p.rho},          {"molar density", p.rho_molar}, {"compressibility factor", p.Z},
      {"molar mass", p.M},         {"internal energy", p.u},       {"enthalpy", p.h},
      {"entropy", p.s},            {"heat capacity cp", p.cp},     {"heat capacity cv", p.cv},
      {"d(density)/dP", p.drho_dP}, {"d(density)/dT", p.drho_dT},  {"du/dP", p.du_dP},
      {"du/dT", p.du_dT},          {"viscosity", p.mu},            {"thermal conductivity", p.k},
  };
  auto refuse = [&](const char* what) {
    throw std::domain_error(std::string(phase_name(p.type)) + " phase at " + shortest_number(T) + " K, " +
                            shortest_number(P) + " Pa: " + what + " is not a finite number");
  };
  for (const auto& [what, v] : fields)
    if (!std::isfinite(v)) refuse(what);
  for (double v : p.x)
    if (!std::isfinite(v)) refuse("a mole fraction");
}

constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";

}  // namespace

Composition parse_composition(std::string_view text) {
  if (text.starts_with(UTF8_BOM)) text.remove_prefix(UTF8_BOM.size());  // as some editors save
  Composition c;
  int line_no = 0;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    const std::size_t end = std::min(text.find('\n', pos), text.size());
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++line_no;
    if (const std::size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    const std::vector<std::string> tok = tokens_of(line);
    if (tok.empty()) {
      if (end == text.size()) break;
      continue;
    }
    const std::string& name = tok[0];
    const Component* comp = component_by_name(name);
    if (comp == nullptr) throw CompositionError(line_prefix(line_no) + "unknown component \"" + name + "\"");
    for (const Component* k : c.components)
      if (k == comp) throw CompositionError(line_prefix(line_no) + "component \"" + name + "\" is listed twice");
    if (tok.size() < 2) throw CompositionError(line_prefix(line_no) + "missing mole fraction of \"" + name + "\"");
    if (tok.size() > 2)
      throw CompositionError(line_prefix(line_no) + "unexpected text \"" + tok[2] + "\" after the mole fraction of \"" +
                             name + "\"");
    char* stop = nullptr;
    const double v = std::strtod(tok[1].c_str(), &stop);
    if (stop == tok[1].c_str() || *stop != '\0')
      throw CompositionError(line_prefix(line_no) + "mole fraction of \"" + name + "\" is not a number: \"" + tok[1] +
                             "\"");
    if (!std::isfinite(v))
      throw CompositionError(line_prefix(line_no) + "mole fraction of \"" + name + "\" is not a finite number");
    if (v < 0) throw CompositionError(line_prefix(line_no) + "mole fraction of \"" + name + "\" is negative");
    c.components.push_back(comp);
    c.z.push_back(v);
    if (end == text.size()) break;
  }
  if (c.components.empty()) throw CompositionError("no components given");
  double s = 0;
  for (double v : c.z) s += v;
  if (const std::string fault = mole_fraction_sum_fault(s); !fault.empty()) throw CompositionError(fault);
  for (double& v : c.z) v /= s;
  return c;
}

Composition read_composition_file(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec))
    throw CompositionError("composition file \"" + path + "\" is a directory");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw CompositionError("cannot open composition file \"" + path + "\"");
  std::ostringstream os;
  os << in.rdbuf();
  if (in.bad()) throw CompositionError("cannot read composition file \"" + path + "\"");
  try {
    return parse_composition(os.str());
  } catch (const CompositionError& e) {
    throw CompositionError(path + ": " + e.what());
  }
}

PhaseProps hydrocarbon_phase(const eos::PrModel& m, double T, double P, std::span<const double> x, int32_t type) {
  PhaseProps p;
  hydrocarbon_phase(m, T, P, x, type, p);
  return p;
}

void hydrocarbon_phase(const eos::PrModel& m, double T, double P, std::span<const double> x, int32_t type,
                       PhaseProps& p, PhaseParts parts) {
  // The thread's work storage: the cubic's state of the phase and the components' ideal-gas
  // functions at the temperatures they were last formed at.
  struct Work {
    eos::PrPhase ph;
    std::vector<double> cp_i, h_i, s_i;
    std::uint64_t model = 0, model_s = 0;
    double T_formed = std::numeric_limits<double>::quiet_NaN();
    double T_formed_s = std::numeric_limits<double>::quiet_NaN();
  };
  Work& work = thread_storage<Work>();
  eos::PrPhase& ph = work.ph;
  eos::pr_phase(m, T, P, x, type == phase_type::GAS ? eos::Root::Vapour : eos::Root::Liquid, ph, false);
  std::vector<double> kept = std::move(p.x);  // its storage is reused
  p = PhaseProps{};
  p.x = std::move(kept);
  p.type = type;
  p.T = T;
  p.x.assign(x.begin(), x.end());
  const std::size_t n = m.size();
  // The components' ideal-gas functions depend on the temperature alone: formed once for a
  // cell's phases at one temperature. The entropy integrals (two logarithms a component)
  // are formed only when an entropy is asked for.
  std::vector<double>& cp_i = work.cp_i;
  std::vector<double>& h_i = work.h_i;
  std::vector<double>& s_i = work.s_i;
  std::uint64_t& model = work.model;
  std::uint64_t& model_s = work.model_s;
  double& T_formed = work.T_formed;
  double& T_formed_s = work.T_formed_s;
  if (model != m.serial() || T_formed != T || cp_i.size() != n) {
    cp_i.resize(n);
    h_i.resize(n);
    m.ideal_gas(T, cp_i.data(), h_i.data());
    model = m.serial();
    T_formed = T;
  }
  if (parts.entropy && (model_s != m.serial() || T_formed_s != T || s_i.size() != n)) {
    s_i.resize(n);
    for (std::size_t i = 0; i < n; ++i) s_i[i] = eos::s_ideal_T(m.component(i), T);
    model_s = m.serial();
    T_formed_s = T;
  }
  // The mixture's sums, each in order of i (the products two at a time).
  double cp_ig = 0, h_ig = 0, M = 0;
  {
    const double* Mi = m.molar_masses();
    std::size_t i = 0;
    for (; i + 2 <= n; i += 2) {
      const Pair xi = load2(&x[i]);
      const Pair tM = xi * load2(Mi + i), tc = xi * load2(&cp_i[i]), th = xi * load2(&h_i[i]);
      M += tM[0];
      cp_ig += tc[0];
      h_ig += th[0];
      M += tM[1];
      cp_ig += tc[1];
      h_ig += th[1];
    }
    if (i < n) {
      M += x[i] * Mi[i];
      cp_ig += x[i] * cp_i[i];
      h_ig += x[i] * h_i[i];
    }
  }
  p.M = M;
  const double Mkg = p.M * 1e-3;  // kg/mol
  if (parts.entropy) {
    double s_ig = 0;
    for (std::size_t i = 0; i < n; ++i) {
      s_ig += x[i] * s_i[i];
      if (x[i] > 0) s_ig -= eos::R_GAS * x[i] * std::log(x[i]);
    }
    s_ig -= eos::R_GAS * std::log(P / eos::P_REF);
    p.s = (s_ig + ph.s_res) / Mkg;
  }
  const double v = ph.v - ph.v_shift;  // physical (translated) molar volume
  p.Z = P * v / (eos::R_GAS * T);
  p.rho_molar = 1 / v;
  p.rho = Mkg / v;
  // Molar caloric functions: u = h_ig - R T + u_res, h = u + P v.
  // The translation leaves u and every volume derivative as the cubic gives them.
  const double u = h_ig - eos::R_GAS * T + ph.u_res;
  const double cv = cp_ig - eos::R_GAS + ph.cv_res;
  const double cp = cv - T * ph.dPdT * ph.dPdT / ph.dPdv;
  const double dv_dP = 1 / ph.dPdv, dv_dT = -ph.dPdT / ph.dPdv;
  const double du_dv = T * ph.dPdT - P;  // (du/dv)_T
  p.u = u / Mkg;
  p.h = (u + P * v) / Mkg;
  p.cv = cv / Mkg;
  p.cp = cp / Mkg;
  p.drho_dP = -Mkg / (v * v) * dv_dP;
  p.drho_dT = -Mkg / (v * v) * dv_dT;
  p.du_dP = du_dv * dv_dP / Mkg;
  p.du_dT = (cv + du_dv * dv_dT) / Mkg;
  if (parts.transport) {
    const transport::Transport t = transport::phase_transport(m, x, T, p.rho_molar, cp_ig);
    p.mu = t.mu;
    p.k = t.k;
  }
  require_finite(p, T, P);
}

PhaseProps water_phase(const eos::PrModel& m, double T, double P) {
  const water::WaterState w = water::liquid(T, P);
  PhaseProps p;
  p.type = phase_type::WATER;
  p.T = w.T;
  p.x.assign(m.size(), 0.0);
  for (std::size_t i = 0; i < m.size(); ++i)
    if (m.component(i).id == comp_id::H2O) p.x[i] = 1.0;
  p.M = water::M_WATER;
  p.rho = w.rho;
  p.rho_molar = w.rho / (p.M * 1e-3);
  p.Z = P / (p.rho_molar * eos::R_GAS * T);
  p.u = w.u;
  p.h = w.h;
  p.s = w.s;
  p.cp = w.cp;
  p.cv = w.cv;
  p.drho_dP = w.drho_dP;
  p.drho_dT = w.drho_dT;
  p.du_dP = w.du_dP;
  p.du_dT = w.du_dT;
  p.mu = w.mu;
  p.k = w.k;
  require_finite(p, T, P);
  return p;
}

double free_water_tension(const PhaseProps& water) { return water::surface_tension(water.T); }

double tension(const eos::PrModel& m, const PhaseProps& liquid, const PhaseProps& vapour) {
  return transport::parachor_tension(m, liquid.x, liquid.rho_molar, vapour.x, vapour.rho_molar);
}

Equilibrium equilibrate(const eos::PrModel& m, double T, double P, std::span<const double> z, bool free_water,
                        bool with_incipient, flash::Memory* memory) {
  Equilibrium e;
  e.split = flash::equilibrium(m, T, P, z, free_water, memory);
  const flash::Split& s = e.split;
  if (!s.y.empty()) {
    e.gas = hydrocarbon_phase(m, T, P, s.y, phase_type::GAS);
    e.gas->amount = s.beta_v;
  } else if (with_incipient && !s.incipient_y.empty()) {
    e.gas = hydrocarbon_phase(m, T, P, s.incipient_y, phase_type::GAS);
  }
  if (!s.x.empty()) {
    e.oil = hydrocarbon_phase(m, T, P, s.x, phase_type::OIL);
    e.oil->amount = s.beta_l;
  } else if (with_incipient && !s.incipient_x.empty()) {
    e.oil = hydrocarbon_phase(m, T, P, s.incipient_x, phase_type::OIL);
  }
  bool model_has_water = false;
  for (std::size_t i = 0; i < m.size(); ++i) model_has_water |= m.component(i).id == comp_id::H2O;
  if (!s.w.empty() || (with_incipient && model_has_water && free_water)) {
    e.water = water_phase(m, T, P);
    e.water->amount = s.beta_w;
  }
  if (e.gas && e.oil) e.sigma_gas_oil = tension(m, *e.oil, *e.gas);
  if (e.water) e.sigma_gas_water = free_water_tension(*e.water);
  return e;
}

}  // namespace vtd::properties::handler
