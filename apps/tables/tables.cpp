#include "apps/tables/tables.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <random>

#include "properties/handler/number_text.h"

namespace vtd::tables {

namespace hd = vtd::properties::handler;
using hd::shortest_number;

namespace {

constexpr int VALUES_PER_RECORD = 3;  // 3 values of 23 characters keep a record within 80

// Columns of the density and its pressure derivative: gas and oil in the gas/oil table, the
// water in the water table's oil columns.
constexpr std::size_t GAS_DENSITY_COLUMN = 1, OIL_DENSITY_COLUMN = 2, GAS_DR_DP_COLUMN = 7, OIL_DR_DP_COLUMN = 8;
constexpr std::size_t WATER_DENSITY_COLUMN = 0, WATER_DR_DP_COLUMN = 3;

// Value of a phase field, or 0 where the phase is absent (as a PVT package leaves it).
template <class F>
double field(const std::optional<hd::PhaseProps>& p, F f) {
  return p ? f(*p) : 0.0;
}

std::string number(double v, const char* keyword, std::size_t index) {
  if (!std::isfinite(v))
    throw TableError(std::string(keyword) + " value " + std::to_string(index) + " is " + shortest_number(v) +
                     ", not a finite number");
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.16E", v);
  return buf;
}

void append_column(std::string& out, const Column& c) {
  out += "    ";
  out += c.keyword;
  out += "(\n";
  for (std::size_t i = 0; i < c.values.size(); i += VALUES_PER_RECORD) {
    out += "     ";
    for (std::size_t k = i; k < std::min(c.values.size(), i + VALUES_PER_RECORD); ++k) {
      out += ' ';
      out += number(c.values[k], c.keyword, k + 1);
    }
    out += '\n';
  }
  out += "    )\n";
}

std::string table_text(const TableData& t, const std::vector<Column>& columns, const char* entry_name) {
  std::string out;
  out += "$ Property table written by vtd-tables: ";
  out += entry_name;
  out += "\n$ Units: SI (Pa, K, kg/m3, Pa s, J/kg, J/(kg K), kg/kmol, N/m, W/(m K))\n";
  out += t.description;
  out += "  FLUID(\n";
  out += "   PROPERTY_ENTRY(\n";
  out += "    NAME(\"";
  out += entry_name;
  out += "\")\n";
  out += "    SOURCE(\"vtd-tables\")\n";
  append_column(out, Column{"PRESSURE", t.pressures});
  append_column(out, Column{"TEMPERATURE", t.temperatures});
  for (const Column& c : columns) append_column(out, c);
  out += "   )\n";
  out += "  )\n";
  out += ")\n";
  return out;
}

// Opens a fresh file next to path, created exclusively (never through an existing file or
// link) with mode 0666 less the umask; returns its descriptor and sets tmp to its name.
int open_fresh(const std::filesystem::path& path, std::string& tmp) {
  static constexpr char LETTERS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device seed;
  std::mt19937_64 pick((static_cast<std::uint64_t>(seed()) << 32) ^ seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    tmp = path.string() + ".";
    for (int i = 0; i < 8; ++i) tmp += LETTERS[pick() % (sizeof LETTERS - 1)];
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// Writes text under a fresh name in the target folder and renames it over path, so that a
// reader never sees half a table and a planted link is replaced rather than followed.
void write_file(const std::filesystem::path& path, const std::string& text) {
  std::string tmp;
  const int fd = open_fresh(path, tmp);
  if (fd < 0) throw TableError("cannot write \"" + path.string() + "\": " + std::strerror(errno));
  std::size_t done = 0;
  bool ok = true;
  while (ok && done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  ok = (::close(fd) == 0) && ok;
  if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
    const std::string reason = std::strerror(errno);
    ::unlink(tmp.c_str());
    throw TableError("cannot write \"" + path.string() + "\": " + reason);
  }
}


// The engine reads a phase's density from the table and linearises its mass balances with
// the table's pressure derivative. In a cell that holds one liquid only, that derivative is
// all that ties the cell's pressure to its mass: a derivative that disagrees with the change
// of the density column makes every pressure iterate miss, and the outer iteration then
// creeps (or diverges) instead of converging. The equation of state gives the derivative at
// fixed phase composition, but along the table the phases stay at equilibrium, so their
// composition moves with the pressure: a liquid takes up gas as the pressure rises, and
// n-decane under nitrogen even grows lighter with pressure while its fixed-composition
// derivative is positive. The derivative column is therefore taken along the density column
// itself: the three-point derivative on the (possibly uneven) pressure axis inside, the
// one-sided difference at its ends.
void density_derivative_along_pressure(const std::vector<double>& p, std::size_t nt, const Column& rho,
                                       Column& drho_dp) {
  const std::size_t np = p.size();
  if (np < 2) return;
  for (std::size_t it = 0; it < nt; ++it) {
    const auto r = [&](std::size_t ip) { return rho.values[ip * nt + it]; };
    for (std::size_t ip = 0; ip < np; ++ip) {
      double d;
      if (ip == 0) {
        d = (r(1) - r(0)) / (p[1] - p[0]);
      } else if (ip == np - 1) {
        d = (r(ip) - r(ip - 1)) / (p[ip] - p[ip - 1]);
      } else {
        const double h1 = p[ip] - p[ip - 1], h2 = p[ip + 1] - p[ip];
        d = (h1 * h1 * r(ip + 1) - h2 * h2 * r(ip - 1) + (h2 * h2 - h1 * h1) * r(ip)) / (h1 * h2 * (h1 + h2));
      }
      drho_dp.values[ip * nt + it] = d;
    }
  }
}

// Whether a phase record is like a vapour, by the flash's own test of its volume.
bool vapour_like(const hd::eos::PrModel& m, double T, const hd::PhaseProps& p) {
  double shift = 0;  // the record's volume is the translated one; the test takes the cubic's
  for (std::size_t i = 0; i < p.x.size() && i < m.size(); ++i) shift += p.x[i] * m.shift(i);
  return hd::flash::vapour_like(m, T, p.x, 1 / p.rho_molar + shift);
}

// The gas's share of the hydrocarbon at a point: the flash's split where it finds two
// phases. A single phase above the mixture's pseudo-critical temperature is named a vapour
// whatever its density, so the name flips between two neighbouring temperatures where a
// dense fluid above its critical pressure warms without any change of phase. With the
// phases held at fixed compositions the name is more than a label: the split tells the
// engine to pass the whole fluid from one held phase to the other within one temperature
// interval, from a liquid of the fluid's own density to a gas of a third of it. A cell
// warming through that interval makes a phase change that swells its fluid threefold
// and takes up heat of vaporisation, and no pressure stops it (the name does not move
// with the pressure): with the transfer implicit in the cell's temperature, the cell's
// equations turn over there (their determinant changes sign), no state balances its mass
// and energy, and the outer iteration swings between the two sides at any step size. So
// where the fluid is one phase and the held phases are one like a liquid and one like a
// vapour, the fluid is the held phase of its own kind; where both are of one kind (a
// fluid whose held phases are both vapours beyond its dew point) the flash's name stands.
double gas_share(const hd::eos::PrModel& m, double T, double beta_v, double beta_l,
                 const std::optional<hd::PhaseProps>& one, const hd::Equilibrium& held) {
  if (!(beta_v + beta_l > 0)) return 0.0;
  if (one && held.gas && held.oil && one->rho_molar > 0 && held.gas->rho_molar > 0 && held.oil->rho_molar > 0) {
    const bool gas_kind = vapour_like(m, T, *held.gas), oil_kind = vapour_like(m, T, *held.oil);
    if (gas_kind != oil_kind) return vapour_like(m, T, *one) == gas_kind ? 1.0 : 0.0;
  }
  return beta_v / (beta_v + beta_l);
}

// A phase held at a fixed composition is one branch of its cubic: the root continuous with
// the phase as it is at the fixed state. Where the cubic has three roots, the largest is a
// vapour and the smallest a liquid of that composition; taking "the largest" for the gas
// everywhere makes a gas that is dense at the fixed state (a propane-rich phase at 30 bar
// and 285 K holds 500 kg/m3) turn into a vapour of a tenth of that density wherever the
// cubic gains its vapour root, between two neighbouring table points, with its internal
// energy jumping by the heat of vaporisation. That is a change of phase, which the engine
// makes through its transfer between phases, never inside one phase's table. So the branch
// is followed from the fixed state: along the temperature axis at the fixed pressure, then
// along the pressure axis from there, each point taking the root nearest (in log density) to
// the point before it. A branch ends only where the cubic itself loses it (past a
// spinodal). Beyond the end of the liquid-like branch the phase goes on as a liquid (see
// past_liquid_end); beyond the end of the vapour-like one it takes the liquid root, the
// only one there. It is on its branch again wherever the cubic has it again.
// In a network that starts without gas, the gas is only ever what phase change makes, and
// a liquid boiling below its vapour pressure (a column pulled apart, a line blown down)
// makes a vapour. That gas leaves its liquid-like branch wherever the vapour-like root is
// the stable one (the lower Gibbs energy at that temperature, pressure and composition); on
// the liquid-like branch it would open almost no volume, and the cell could not rest at the
// vapour pressure. Above that pressure the branch is followed as before. A gas the network
// starts with keeps its branch throughout, for the reason above.
class HeldBranch {
 public:
  // vapour_where_stable: the phase takes the vapour-like root wherever it is the stable one.
  HeldBranch(const hd::eos::PrModel& model, const std::vector<double>& x, int32_t type, bool vapour_where_stable)
      : model_(model), x_(x), type_(type), vapour_where_stable_(vapour_where_stable) {}

  // Which branch of the cubic a root belongs to: the liquid-like or the vapour-like one, or
  // neither where the cubic has no loop (at and above the composition's critical
  // temperature its one root passes from dense to light without a break).
  enum class Root { Liquid, Vapour, Neither };

  // Where the walk stands: the density of the root it took last, whether that root is the
  // phase's own branch, the density of the other root there (NaN where the cubic had one),
  // the branch of the root taken, and, off its branch, whether the branch it left was the
  // liquid-like one.
  struct Walk {
    double near;
    bool on_branch = true;
    double other = std::numeric_limits<double>::quiet_NaN();
    Root root = Root::Neither;
    bool left_liquid = false;
  };

  // The held phase at (T, P), the walk moved on to it. Where the cubic has two roots the one
  // continuous with the last is taken (nearest in log density). Where it has one that
  // continues the other root of the point before, the phase's branch ended there (past its
  // spinodal); so too where the one root is the vapour's and the one root of the point
  // before was the liquid's (the loop's pressures, where the cubic has both, lie between
  // the two points: near the critical temperature they span a few bar). A phase that left
  // the liquid-like branch goes on as a liquid (past_liquid_end), unless it is a gas made
  // only by boiling, which is the vapour there; one that left the vapour root takes the
  // liquid root in its place. Where two roots return after that, or the one
  // root is of the liquid branch the phase left, the phase is on its branch again: a held
  // phase that could be what it was is what it was, so a vapour forced onto the liquid root
  // where the cubic has no vapour root (at a higher pressure, a lower temperature) is a
  // vapour again wherever the cubic has one. Otherwise the order of the walk would decide
  // the phase: the gas of a line at its vapour pressure would be a vapour on one side of a
  // temperature node and a liquid on the other, and a cell flashing across that node would
  // lose the volume its gas holds.
  hd::PhaseProps at(double T, double P, Walk& w) const {
    hd::PhaseProps vapour, liquid;
    try {
      vapour = hd::hydrocarbon_phase(model_, T, P, x_, hd::phase_type::GAS);
      liquid = hd::hydrocarbon_phase(model_, T, P, x_, hd::phase_type::OIL);
    } catch (const std::exception& ex) {
      throw TableError("evaluation failed at " + shortest_number(P) + " Pa, " + shortest_number(T) + " K: " + ex.what());
    }
    const double lr = std::log(w.near);
    const auto dist = [&](double rho) { return std::fabs(std::log(rho) - lr); };
    const bool one_root = !(vapour.rho < liquid.rho);
    bool take_vapour;
    if (one_root) {
      const Root root = one_root_branch(T, P);
      if (w.on_branch && std::isfinite(w.other) &&
          std::fabs(std::log(vapour.rho) - std::log(w.other)) < dist(vapour.rho)) {
        w.on_branch = false;
        w.left_liquid = w.near > w.other;
      } else if (w.on_branch && w.root == Root::Liquid && root == Root::Vapour) {
        w.on_branch = false;
        w.left_liquid = true;
      } else if (!w.on_branch && w.left_liquid && root == Root::Liquid) {
        w.on_branch = true;
      }
      take_vapour = true;  // the cubic's only root, which both records hold
      w.other = std::numeric_limits<double>::quiet_NaN();
      w.root = root;
    } else {
      const bool nearer_vapour = dist(vapour.rho) <= dist(liquid.rho);
      take_vapour = w.on_branch ? nearer_vapour : !nearer_vapour;
      w.on_branch = true;
      if (vapour_where_stable_ && !take_vapour && vapour_stable(T, P)) take_vapour = true;
      w.other = take_vapour ? liquid.rho : vapour.rho;
      w.root = take_vapour ? Root::Vapour : Root::Liquid;
    }
    hd::PhaseProps& p = take_vapour ? vapour : liquid;
    p.type = type_;
    w.near = p.rho;  // the walk follows the cubic's roots, whatever the phase is given as
    // A gas made only by boiling is a vapour wherever the vapour is the stable root, the
    // more so where it is the only one.
    if (!w.on_branch && w.left_liquid && !vapour_where_stable_) return past_liquid_end(T, P, p);
    return std::move(p);
  }

  // The phase at every point of the grid (index ip * nt + it), starting from its own root
  // at the fixed state (pf, tf).
  std::vector<hd::PhaseProps> grid(const std::vector<double>& p, const std::vector<double>& t, double pf,
                                   double tf) const {
    const std::size_t np = p.size(), nt = t.size();
    const double own = hd::hydrocarbon_phase(model_, tf, pf, x_, type_).rho;
    const double other = hd::hydrocarbon_phase(model_, tf, pf, x_, type_ == hd::phase_type::GAS
                                                                         ? hd::phase_type::OIL
                                                                         : hd::phase_type::GAS).rho;
    Walk fixed_state{own, true, other != own ? other : std::numeric_limits<double>::quiet_NaN()};
    fixed_state.root = other != own ? (own > other ? Root::Liquid : Root::Vapour) : one_root_branch(tf, pf);
    // The walk at the fixed pressure, outwards from the fixed temperature.
    std::vector<Walk> at_pf(nt, fixed_state);
    const std::size_t t_above = static_cast<std::size_t>(std::lower_bound(t.begin(), t.end(), tf) - t.begin());
    Walk w = fixed_state;
    for (std::size_t it = t_above; it < nt; ++it) {
      (void)at(t[it], pf, w);
      at_pf[it] = w;
    }
    w = fixed_state;
    for (std::size_t it = t_above; it-- > 0;) {
      (void)at(t[it], pf, w);
      at_pf[it] = w;
    }
    // Each temperature's line, walking outwards from the fixed pressure.
    std::vector<hd::PhaseProps> out(np * nt);
    const std::size_t p_above = static_cast<std::size_t>(std::lower_bound(p.begin(), p.end(), pf) - p.begin());
    for (std::size_t it = 0; it < nt; ++it) {
      w = at_pf[it];
      for (std::size_t ip = p_above; ip < np; ++ip) out[ip * nt + it] = at(t[it], p[ip], w);
      w = at_pf[it];
      for (std::size_t ip = p_above; ip-- > 0;) out[ip * nt + it] = at(t[it], p[ip], w);
    }
    return out;
  }

 private:
  // Whether the largest root of the cubic at (T, P) has no more Gibbs energy than the
  // smallest. At one temperature, pressure and composition the ideal-gas parts of the two
  // roots are equal (and so is the volume shift's share), so the residual parts decide.
  // With one root the two are the same and it is taken either way.
  bool vapour_stable(double T, double P) const {
    hd::eos::PrPhase v, l;
    hd::eos::pr_phase(model_, T, P, x_, hd::eos::Root::Vapour, v, false);
    hd::eos::pr_phase(model_, T, P, x_, hd::eos::Root::Liquid, l, false);
    return v.g_res <= l.g_res;
  }

  // A liquid carried past the end of its branch, where the cubic of its composition has
  // only the vapour root. With phase change the liquid would boil there; without it, or
  // before the transfer between phases catches up, the engine holds it as a liquid, and the
  // table must give it as one. The vapour root in its place would make the change of phase
  // inside the table: its density falls from a liquid's to a vapour's (from 640 to 100
  // kg/m3 for a CO2-rich liquid at 41 bar between 280 and 284 K) and its energy by the heat
  // of vaporisation between two neighbouring points, and a cell whose temperature or
  // pressure moves across that interval swings between the two sides without settling.
  //
  // The liquid goes on from the end of its branch: each property is the vapour root's at
  // (T, P) plus the liquid's excess over the vapour at the liquid spinodal at T (the
  // isotherm's minimum, where the liquid branch ends). It meets the branch at its end, its
  // density rises with the pressure at the vapour's rate (M / (Z R T): a compressibility of
  // a few 1e-8 per pascal at a liquid's density, that of a light liquid near its critical
  // temperature) and stays above the excess, which is positive. Towards the composition's
  // critical temperature the liquid and the vapour at the spinodal meet and the excess
  // vanishes, so the liquid joins the cubic's one root above that temperature without a
  // step. The derivatives along the pressure are the vapour's; along the temperature they
  // add the excess's change along the spinodal.
  hd::PhaseProps past_liquid_end(double T, double P, const hd::PhaseProps& vapour) const {
    const Excess at = liquid_end_excess(T, P);
    const double dT = EXCESS_STEP_T;
    const Excess below = liquid_end_excess(T - dT, P), above = liquid_end_excess(T + dT, P);
    hd::PhaseProps p = vapour;
    p.rho = vapour.rho + at.rho;
    p.u = vapour.u + at.u;
    p.s = vapour.s + at.s;
    p.mu = vapour.mu + at.mu;
    p.k = vapour.k + at.k;
    p.drho_dT = vapour.drho_dT + (above.rho - below.rho) / (2 * dT);
    p.du_dT = vapour.du_dT + (above.u - below.u) / (2 * dT);
    p.rho_molar = p.rho / (p.M * 1e-3);
    p.Z = P / (p.rho_molar * hd::eos::R_GAS * T);
    p.h = p.u + P / p.rho;
    p.cp = p.du_dT - P / (p.rho * p.rho) * p.drho_dT;   // (dh/dT)_P of h = u + P / rho
    p.cv = p.du_dT - p.du_dP * p.drho_dT / p.drho_dP;  // (du/dT) at fixed density
    if (!(p.rho > 0 && p.mu > 0 && p.k > 0 && std::isfinite(p.cp) && std::isfinite(p.cv)))
      throw TableError("evaluation failed at " + shortest_number(P) + " Pa, " + shortest_number(T) +
                       " K: the liquid continued past the end of its branch has no physical state");
    return p;
  }

  // The liquid's excess over the vapour at the liquid spinodal at T. The two roots there
  // meet as a double root, which the cubic's solver may round to one, so they are taken
  // where the liquid root has just begun, a share of 1e-9 of the loop's span of pressures
  // above its end (the liquid is then within a few 1e-5 of its end, the vapour far
  // closer), more where the solver does not part the roots there. None where the cubic has
  // no loop at T, where its liquid branch reaches down to zero pressure, or where the loop
  // is too narrow for the solver to part the roots anywhere in it (so close to the critical
  // temperature that the two are one to its precision). at_P: the pressure asked for, for
  // messages.
  struct Excess {
    double rho = 0, u = 0, s = 0, mu = 0, k = 0;
  };
  Excess liquid_end_excess(double T, double at_P) const {
    const std::optional<hd::eos::Spinodals> sp = spinodals_at(T, at_P);
    if (!sp || !(sp->P_liquid > 0)) return {};
    for (const double share : {1e-9, 1e-7, 1e-5, 1e-3, 1e-1}) {
      const double P = sp->P_liquid + share * (sp->P_vapour - sp->P_liquid);
      hd::PhaseProps l, v;
      try {
        l = hd::hydrocarbon_phase(model_, T, P, x_, hd::phase_type::OIL);
        v = hd::hydrocarbon_phase(model_, T, P, x_, hd::phase_type::GAS);
      } catch (const std::exception& ex) {
        throw TableError("evaluation failed at " + shortest_number(at_P) + " Pa, " + shortest_number(T) +
                         " K: " + ex.what());
      }
      if (v.rho < l.rho) return {l.rho - v.rho, l.u - v.u, l.s - v.s, l.mu - v.mu, l.k - v.k};
    }
    return {};
  }

  // The cubic's spinodals at T, none where it has no loop; the last temperature's are kept
  // (a column of the walk asks for one temperature at every pressure).
  const std::optional<hd::eos::Spinodals>& spinodals_at(double T, double at_P) const {
    if (T != spinodals_T_) {
      try {
        spinodals_ = hd::eos::spinodals(model_, T, x_);
      } catch (const std::exception& ex) {
        throw TableError("evaluation failed at " + shortest_number(at_P) + " Pa, " + shortest_number(T) +
                         " K: " + ex.what());
      }
      spinodals_T_ = T;
    }
    return spinodals_;
  }

  // The branch of the cubic's one root at (T, P): the liquid's above the loop's pressures,
  // the vapour's below them, neither where the cubic has no loop at T.
  Root one_root_branch(double T, double P) const {
    const std::optional<hd::eos::Spinodals>& sp = spinodals_at(T, P);
    if (!sp) return Root::Neither;
    return P > sp->P_vapour ? Root::Liquid : P < sp->P_liquid ? Root::Vapour : Root::Neither;
  }

  // Temperature step of the excess's derivative along the spinodal [K].
  static constexpr double EXCESS_STEP_T = 1e-2;

  const hd::eos::PrModel& model_;
  std::vector<double> x_;
  int32_t type_;
  bool vapour_where_stable_;
  mutable double spinodals_T_ = std::numeric_limits<double>::quiet_NaN();
  mutable std::optional<hd::eos::Spinodals> spinodals_;
};
}  // namespace

void check_axis(const std::vector<double>& a, const AxisRule& rule) {
  const std::string name(rule.name);
  if (a.size() < MIN_AXIS_POINTS || a.size() > MAX_AXIS_POINTS)
    throw TableError(name + " axis needs " + std::to_string(MIN_AXIS_POINTS) + " to " +
                     std::to_string(MAX_AXIS_POINTS) + " points, not " + std::to_string(a.size()));
  const std::string of = " of " + std::to_string(a.size());
  auto shown = [&](double v) { return shortest_number(v) + " " + rule.unit; };
  for (std::size_t i = 0; i < a.size(); ++i) {
    const std::string entry = name + " axis: entry " + std::to_string(i + 1) + of + " is " + shown(a[i]);
    if (!(std::isfinite(a[i]) && a[i] > rule.above)) throw TableError(entry + ", not " + rule.above_text);
    if (a[i] > rule.plausible_max) throw TableError(entry + ", " + rule.implausible_text);
    if (i > 0 && !(a[i] > a[i - 1]))
      throw TableError(name + " axis is not strictly increasing at entry " + std::to_string(i + 1) + of + ": " +
                       shown(a[i]) + " after " + shown(a[i - 1]));
  }
}

TableData compute_tables(const hd::Composition& fluid, std::vector<double> pressures, std::vector<double> temperatures,
                         const Progress& progress, const std::optional<FixedPhases>& fixed) {
  check_axis(pressures, PRESSURE_AXIS);
  check_axis(temperatures, TEMPERATURE_AXIS);
  TableData t;
  t.pressures = pressures;
  t.temperatures = temperatures;
  for (std::size_t i = 0; i < fluid.components.size(); ++i) {
    if (fluid.components[i]->id == hd::comp_id::H2O && fluid.z[i] > 0) t.three_phase = true;
    char line[80];
    std::snprintf(line, sizeof line, "$   %-6s %.10f\n", fluid.components[i]->name, fluid.z[i]);
    t.description += line;
  }
  const hd::eos::PrModel model(fluid.components);
  const std::size_t np = pressures.size(), nt = temperatures.size(), npts = np * nt;

  // The compositions of the gas and the oil at the fixed state; a phase absent there keeps
  // its equilibrium composition at each point.
  std::optional<std::vector<double>> fixed_gas, fixed_oil;
  if (fixed) {
    hd::Equilibrium e;
    try {
      e = hd::equilibrate(model, fixed->temperature, fixed->pressure, fluid.z, t.three_phase, true);
    } catch (const std::exception& ex) {
      throw TableError("evaluation failed at the phases' fixed state " + shortest_number(fixed->pressure) + " Pa, " +
                       shortest_number(fixed->temperature) + " K: " + ex.what());
    }
    if (e.gas) fixed_gas = e.gas->x;
    if (e.oil) fixed_oil = e.oil->x;
  }

  // The held phases at every point, each on its own branch of the cubic.
  std::vector<hd::PhaseProps> held_gas, held_oil;
  auto hold = [&](const std::optional<std::vector<double>>& x, int32_t type, bool vapour_where_stable,
                  std::vector<hd::PhaseProps>& out) {
    if (x)
      out = HeldBranch(model, *x, type, vapour_where_stable)
                .grid(pressures, temperatures, fixed->pressure, fixed->temperature);
  };
  hold(fixed_gas, hd::phase_type::GAS, fixed && fixed->gas_made_only, held_gas);
  hold(fixed_oil, hd::phase_type::OIL, false, held_oil);

  auto col = [&](const char* k) { return Column{k, std::vector<double>(npts, 0.0)}; };
  t.gas_oil = {col("GAS_MOLE_FRACTION"), col("GAS_DENSITY"),   col("OIL_DENSITY"),   col("GAS_VISCOSITY"),
               col("OIL_VISCOSITY"),     col("GAS_INT_ENERGY"), col("OIL_INT_ENERGY"), col("GAS_DR_DP"),
               col("OIL_DR_DP"),         col("GAS_DR_DT"),      col("OIL_DR_DT"),      col("GAS_DU_DP"),
               col("OIL_DU_DP"),         col("GAS_DU_DT"),      col("OIL_DU_DT"),      col("GAS_OIL_IF_TENSION"),
               col("GAS_DH_DT"),         col("OIL_DH_DT"),      col("GAS_MW"),         col("OIL_MW"),
               col("GAS_THCOND"),        col("OIL_THCOND")};
  if (t.three_phase)
    t.water = {col("OIL_DENSITY"), col("OIL_VISCOSITY"), col("OIL_INT_ENERGY"), col("OIL_DR_DP"),
               col("OIL_DR_DT"),   col("OIL_DU_DP"),     col("OIL_DU_DT"),      col("GAS_OIL_IF_TENSION"),
               col("OIL_DH_DT"),   col("OIL_MW"),        col("OIL_THCOND")};

  std::size_t done = 0;
  for (std::size_t ip = 0; ip < np; ++ip) {
    for (std::size_t it = 0; it < nt; ++it) {
      const std::size_t k = ip * nt + it;
      const std::string point = "evaluation failed at " + shortest_number(pressures[ip]) + " Pa, " +
                                shortest_number(temperatures[it]) + " K: ";
      hd::Equilibrium e;
      try {
        e = hd::equilibrate(model, temperatures[it], pressures[ip], fluid.z, t.three_phase, true);
      } catch (const std::exception& ex) {
        throw TableError(point + ex.what());
      }
      const double bv = e.split.beta_v, bl = e.split.beta_l;
      // The fluid where it is one phase, on the root the flash named it by.
      std::optional<hd::PhaseProps> one;
      if ((bv == 0) != (bl == 0)) one = bl == 0 ? e.gas : e.oil;
      if (fixed_gas) e.gas = held_gas[k];
      if (fixed_oil) e.oil = held_oil[k];
      const double values[22] = {
          gas_share(model, temperatures[it], bv, bl, one, e),
          field(e.gas, [](auto& p) { return p.rho; }),
          field(e.oil, [](auto& p) { return p.rho; }),
          field(e.gas, [](auto& p) { return p.mu; }),
          field(e.oil, [](auto& p) { return p.mu; }),
          field(e.gas, [](auto& p) { return p.u; }),
          field(e.oil, [](auto& p) { return p.u; }),
          field(e.gas, [](auto& p) { return p.drho_dP; }),
          field(e.oil, [](auto& p) { return p.drho_dP; }),
          field(e.gas, [](auto& p) { return p.drho_dT; }),
          field(e.oil, [](auto& p) { return p.drho_dT; }),
          field(e.gas, [](auto& p) { return p.du_dP; }),
          field(e.oil, [](auto& p) { return p.du_dP; }),
          field(e.gas, [](auto& p) { return p.du_dT; }),
          field(e.oil, [](auto& p) { return p.du_dT; }),
          e.sigma_gas_oil,
          field(e.gas, [](auto& p) { return p.cp; }),
          field(e.oil, [](auto& p) { return p.cp; }),
          field(e.gas, [](auto& p) { return p.M; }),
          field(e.oil, [](auto& p) { return p.M; }),
          field(e.gas, [](auto& p) { return p.k; }),
          field(e.oil, [](auto& p) { return p.k; }),
      };
      auto store = [&](Column& c, double v) {
        if (!std::isfinite(v)) throw TableError(point + c.keyword + " is " + shortest_number(v) + ", not a finite number");
        c.values[k] = v;
      };
      for (std::size_t c = 0; c < t.gas_oil.size(); ++c) store(t.gas_oil[c], values[c]);
      if (t.three_phase) {
        const double w[11] = {
            field(e.water, [](auto& p) { return p.rho; }),   field(e.water, [](auto& p) { return p.mu; }),
            field(e.water, [](auto& p) { return p.u; }),     field(e.water, [](auto& p) { return p.drho_dP; }),
            field(e.water, [](auto& p) { return p.drho_dT; }), field(e.water, [](auto& p) { return p.du_dP; }),
            field(e.water, [](auto& p) { return p.du_dT; }), e.sigma_gas_water,
            field(e.water, [](auto& p) { return p.cp; }),    field(e.water, [](auto& p) { return p.M; }),
            field(e.water, [](auto& p) { return p.k; }),
        };
        for (std::size_t c = 0; c < t.water.size(); ++c) store(t.water[c], w[c]);
      }
      ++done;
      if (progress) progress(done, npts);
    }
  }
  density_derivative_along_pressure(pressures, nt, t.gas_oil[GAS_DENSITY_COLUMN], t.gas_oil[GAS_DR_DP_COLUMN]);
  density_derivative_along_pressure(pressures, nt, t.gas_oil[OIL_DENSITY_COLUMN], t.gas_oil[OIL_DR_DP_COLUMN]);
  if (t.three_phase)
    density_derivative_along_pressure(pressures, nt, t.water[WATER_DENSITY_COLUMN], t.water[WATER_DR_DP_COLUMN]);
  return t;
}

std::string gas_oil_table_text(const TableData& t) { return table_text(t, t.gas_oil, "GAS/OIL"); }

std::string water_table_text(const TableData& t) { return table_text(t, t.water, "WATER"); }

std::string table_base_name(const std::string& id) {
  if (id.size() != 6) throw TableError("network id must have 6 characters, not " + std::to_string(id.size()));
  for (char c : id)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-'))
      throw TableError("network id may hold only letters, digits, \"_\" and \"-\"");
  return "VE" + id;
}

TableFiles generate_tables(const hd::Composition& fluid, const std::vector<double>& pressures,
                           const std::vector<double>& temperatures, const std::string& directory,
                           const std::string& network_id, const Progress& progress,
                           const std::optional<FixedPhases>& fixed) {
  const std::string base = table_base_name(network_id);
  const std::filesystem::path dir(directory.empty() ? "." : directory);
  if (!std::filesystem::is_directory(dir)) throw TableError("no such directory \"" + dir.string() + "\"");
  const TableData t = compute_tables(fluid, pressures, temperatures, progress, fixed);
  TableFiles files;
  files.gas_oil = (dir / (base + ".TAB")).string();
  write_file(files.gas_oil, gas_oil_table_text(t));
  if (t.three_phase) {
    files.water = (dir / (base + ".TWB")).string();
    write_file(files.water, water_table_text(t));
  }
  return files;
}

}  // namespace vtd::tables
