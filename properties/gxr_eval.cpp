#include "properties/gxr_eval.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "fstring.h"
#include "ppl.h"
#include "properties/gxr.h"
#include "status.h"

namespace vtd::properties {

// The phase record is read at the byte offsets the handler library pins beside its own
// code (properties/handler/gatrix.cpp), from the same header.

int64_t stream_id(double word) noexcept {
  int64_t id = 0;
  std::memcpy(&id, &word, sizeof id);
  return id;
}

double stream_word(int64_t id) noexcept {
  double word = 0.0;
  std::memcpy(&word, &id, sizeof word);
  return word;
}

double MIX_TEMPERATURE(const CPTCELL_T& cell, int32_t L) noexcept {
  const double TL = cell.TL(L), TV = cell.TV(L);
  if (std::abs(TL - TV) < 0.5) return (TL + TV) / 2.0;
  const double den = cell.CPL * cell.ML + (1.0 - cell.ML) * cell.CPV;
  if (!(den > 0.0)) return (TL + TV) / 2.0;  // no heat capacities yet: nothing to weight by
  return (TL * cell.CPL * cell.ML + TV * (1.0 - cell.ML) * cell.CPV) / den;
}

double mean_molar_mass(const Fmat<double>& conc, int32_t L, const GLB_T& glb, int32_t n) noexcept {
  double m = 0.0;
  for (int32_t i = 1; i <= n; ++i) m += conc(i, L) * glb.MWARRAY(i);
  return m;
}

namespace {

constexpr int32_t STATUS_FAILED_BIT = 1;
constexpr std::string_view PREFIX = "GETPHASEPROPFROMGXR: ";
constexpr std::string_view EMPTY_STREAM = "GETPHASEPROPFROMGXR: Empty Stream Mole fractions";

bool failed(int32_t status) noexcept { return (status & STATUS_FAILED_BIT) != 0; }

/// True when the cell's composition arrays hold n components at both levels.
bool has_compositions(const CPTCELL_T& cell, int32_t n) noexcept {
  auto ok = [n](const Fmat<double>& m) { return m.allocated() && m.rows() >= n && m.cols() >= 2; };
  return ok(cell.STRCONC) && ok(cell.GASCONC) && ok(cell.OILCONC) && ok(cell.GASMCONC) && ok(cell.OILMCONC);
}

bool molar_masses_usable(const GLB_T& glb, int32_t n) noexcept {
  return glb.MWARRAY.allocated() && glb.MWARRAY.size() >= n;
}

/// The handler's last error text, blank-padded.
FString<GXR_MESSAGE_LENGTH> handler_message(const GxrSlots& s) noexcept {
  FString<GXR_MESSAGE_LENGTH> text;
  s.GATRIX_mp_GXR_GETERRORMESSAGE(text.c, GXR_MESSAGE_LENGTH);
  return text;
}

/// Ends the evaluation: code 104 with the prefix and the text, cut to 60 characters.
void fail(std::string_view text) noexcept {
  char detail[PREFIX.size() + GXR_MESSAGE_LENGTH];
  std::memcpy(detail, PREFIX.data(), PREFIX.size());
  const std::size_t n = std::min(text.size(), GXR_MESSAGE_LENGTH);
  std::memcpy(detail + PREFIX.size(), text.data(), n);
  status::set_text(std::string_view(detail, PREFIX.size() + n));
  status::force(status::HANDLER_FAILURE);
}
void fail_as_quoted(std::string_view text) noexcept {
  status::set_text(text);
  status::force(status::HANDLER_FAILURE);
}

/// Sizes a work array for n components once; later calls find it large enough.
bool size_work(Fvec<double>& a, int32_t n, int32_t which) noexcept {
  GxrLibraries& g = GXR_LIBRARIES();
  if (g.fail_next_work_allocation == which) {
    g.fail_next_work_allocation = 0;
    return false;
  }
  if (a.size() >= n && a.allocated()) return true;
  return a.allocate(n) == 0;
}

enum class Outcome { STORED, SKIPPED, RETRIED, FAILED };

/// One evaluation of one cell; shared by the entry point and the repeat after a reflash.
class Evaluation {
 public:
  Evaluation(CPTCELL_T& cell, int32_t L, const GLB_T& glb, std::string_view comp_type, int32_t mode)
      : cell_(cell), L_(L), glb_(glb), comp_type_(comp_type), mode_(mode), g_(GXR_LIBRARIES()), s_(g_.slots) {}

  /// True when the evaluation ended with code 104.
  bool run() noexcept {
    n_ = glb_.NFLUIDCOMP;
    if (!g_.resolved) {
      fail("handler library not loaded");
      return true;
    }
    if (n_ < 1 || !has_compositions(cell_, n_) || cell_.PROP.size() < PROP_ENTRIES) {
      fail("cell compositions missing");
      return true;
    }
    set_ = mode_ >= 1 ? 6 : 1;
    if (!size_work(g_.frac, n_, 1)) {
      fail("Failed to Allocate Array (frac)");
      return true;
    }
    if (!size_work(g_.afrac, n_, 2)) {
      fail("Failed to Allocate Array (afrac)");
      return true;
    }
    stream_ = stream_id(cell_.ISTREAM);
    P_ = cell_.P(L_);
    s_.GATRIX_mp_GXR_GETCALCULATIONTOLERANCE(&tol_);

    Outcome o = gas();
    if (o == Outcome::FAILED) return true;
    if (o != Outcome::RETRIED) {
      if (oil() == Outcome::FAILED) return true;
    } else {
      hand_over(cell_.OILCONC);  // as the repeat on the new stream left it
    }
    if (glb_.THREE_PHASE != 0 && water() == Outcome::FAILED) return true;
    if (mode_ >= 1 && !equilibrium()) return true;
    return false;
  }

 private:
  /// The composition the next handler calls are given: column L of conc, read in place (the
  /// handler takes it as it stands and writes nothing to it).
  void hand_over(const Fmat<double>& conc) noexcept { x_ = &conc(1, L_); }

  /// The stream's record of a phase; a missing phase is added from the composition just
  /// handed over (its density at this level then restarts from 0). Null: still missing.
  GxrPhaseRecord* phase_record(int32_t type, double T, double& density) noexcept {
    GxrPhaseRecord* rec = nullptr;
    s_.GATRIX_mp_GXR_GETSPECIFIEDPHASE(&type, &rec, &stream_);
    if (rec != nullptr) return rec;
    const double amount = 0.0;
    int32_t status = 0;
    s_.GATRIX_mp_GXR_SETNEWPHASETYPE(&type, &n_, &T, &P_, x_, &amount, &stream_, &status);
    density = 0.0;
    s_.GATRIX_mp_GXR_GETSPECIFIEDPHASE(&type, &rec, &stream_);
    return rec;
  }

  /// Evaluates one phase: the check call (all values stored) or the property call (the
  /// values of the property set stored); a failure is retried once on a new stream.
  template <class StoreAll, class StoreSet>
  Outcome phase(int32_t type, double T, double& density, bool check_wanted_if_two_phase, StoreAll&& store_all,
                StoreSet&& store_set) noexcept {
    GxrPhaseRecord* rec = phase_record(type, T, density);
    if (rec == nullptr) return Outcome::SKIPPED;
    int32_t status = 0;
    if (rec->amount <= tol_ || check_wanted_if_two_phase) {
      s_.GATRIX_mp_GXR_CHECKQMXVARIABLES(&T, &P_, &n_, x_, &stream_, &type, &status);
      if (!failed(status)) {
        store_all(*rec);
        return Outcome::STORED;
      }
    } else {
      s_.GATRIX_mp_GXR_GETPHASEPROPERTIES(&T, &P_, x_, &stream_, &type, &set_, &status, rec);
      if (!failed(status)) {
        store_set(*rec);
        return Outcome::STORED;
      }
    }
    return retry();
  }

  Outcome retry() noexcept {
    const FString<GXR_MESSAGE_LENGTH> message = handler_message(s_);
    const bool repeat_failed = reflash();
    if (cell_.IRETRY >= 2) {
      fail(message.view());
      return Outcome::FAILED;
    }
    if (repeat_failed) return Outcome::FAILED;  // the repeat ended with its own code 104
    s_.GATRIX_mp_GXR_RESETERRORMESSAGE();
    stream_ = stream_id(cell_.ISTREAM);
    cell_.IRETRY = 0;
    return Outcome::RETRIED;
  }

  void store_gas_derivatives(const GxrPhaseRecord& r) noexcept {
    cell_.UV(L_) = r.internal_energy;
    cell_.ROV(L_) = r.density;
    cell_.PROP(3) = r.du_dp;
    cell_.PROP(5) = r.du_dt;
    cell_.PROP(7) = r.ddensity_dp;
    cell_.PROP(9) = r.ddensity_dt;
    cell_.PROP(15) = cell_.PROP(5);
    cell_.PROP(16) = 0.0;
    cell_.PROP(17) = cell_.PROP(7);
    cell_.PROP(18) = 0.0;
  }
  void store_gas_transport(const GxrPhaseRecord& r) noexcept {
    cell_.CPV = r.heat_capacity;
    cell_.VISV = r.viscosity;
    cell_.THKV = r.thermal_conductivity;
  }
  void store_oil_derivatives(const GxrPhaseRecord& r) noexcept {
    cell_.UL(L_) = r.internal_energy;
    cell_.ROL(L_) = r.density;
    cell_.PROP(2) = r.du_dp;
    cell_.PROP(4) = r.du_dt;
    cell_.PROP(6) = 0.0;  // the oil is taken as incompressible in the pressure equation
    cell_.PROP(8) = r.ddensity_dt;
  }
  void store_oil_transport(const GxrPhaseRecord& r) noexcept {
    cell_.CPL = r.heat_capacity;
    cell_.VISL = r.viscosity;
    cell_.THKL = r.thermal_conductivity;
    cell_.SIG = r.surface_tension;
  }
  void store_water_derivatives(CPTCELL_PHASE3_T& w, const GxrPhaseRecord& r) noexcept {
    w.UWAT(L_) = r.internal_energy;
    w.ROWAT(L_) = r.density;
    cell_.PROP(19) = r.du_dp;
    cell_.PROP(20) = r.du_dt;
    cell_.PROP(21) = r.ddensity_dp;
    cell_.PROP(22) = r.ddensity_dt;
  }
  static void store_water_transport(CPTCELL_PHASE3_T& w, const GxrPhaseRecord& r) noexcept {
    w.CPWAT = r.heat_capacity;
    w.VISWAT = r.viscosity;
    w.THKWAT = r.thermal_conductivity;
  }

  Outcome gas() noexcept {
    hand_over(cell_.GASCONC);
    const bool added_phase = cell_.ALP(L_) < 0.5 && (cell_.ISPH % 2) != 0;
    return phase(
        PHASE_GAS, cell_.TV(L_), cell_.ROV(L_), added_phase,
        [&](const GxrPhaseRecord& r) {
          store_gas_transport(r);
          store_gas_derivatives(r);
        },
        [&](const GxrPhaseRecord& r) {
          if (mode_ <= 0)
            store_gas_transport(r);
          else
            store_gas_derivatives(r);
        });
  }

  Outcome oil() noexcept {
    hand_over(cell_.OILCONC);
    const bool added_phase = cell_.ALP(L_) > 0.5 && (cell_.ISPH % 2) != 0;
    return phase(
        PHASE_OIL, cell_.TL(L_), cell_.ROL(L_), added_phase,
        [&](const GxrPhaseRecord& r) {
          store_oil_transport(r);
          store_oil_derivatives(r);
        },
        [&](const GxrPhaseRecord& r) {
          if (mode_ <= 0)
            store_oil_transport(r);
          else
            store_oil_derivatives(r);
        });
  }

  Outcome water() noexcept {
    if (!cell_.PHASE3.allocated()) return Outcome::SKIPPED;
    CPTCELL_PHASE3_T& w = *cell_.PHASE3;
    if (!(w.WATCONC.allocated() && w.WATCONC.rows() >= n_ && w.WATCONC.cols() >= 2)) return Outcome::SKIPPED;
    hand_over(w.WATCONC);
    return phase(
        PHASE_WATER, w.TWAT(L_), w.ROWAT(L_), false,
        [&](const GxrPhaseRecord& r) {
          store_water_transport(w, r);
          store_water_derivatives(w, r);
        },
        [&](const GxrPhaseRecord& r) {
          if (mode_ <= 0)
            store_water_transport(w, r);
          else
            store_water_derivatives(w, r);
        });
  }

  /// The overall composition the re-estimate flashes, into frac: a FILL's own overall
  /// mole fractions, else the mass-weighted phase compositions of the cell. False (after
  /// code 104) when the cell holds no mass to weight by.
  bool overall_composition() noexcept {
    if (trim_right(comp_type_) == "FILL") {
      hand_over(cell_.STRCONC);
      return true;
    }
    if (!molar_masses_usable(glb_, n_)) {
      fail_as_quoted(EMPTY_STREAM);
      return false;
    }
    double wg = cell_.ALP(L_) * cell_.ROV(L_);
    double wl = (1.0 - cell_.ALP(L_)) * cell_.ROL(L_);
    const double w = wg + wl;
    // A phase just added has density 0: with no mass at all there is nothing to flash.
    if (!(w > 0.0) || !std::isfinite(w)) {
      fail_as_quoted(EMPTY_STREAM);
      return false;
    }
    wg /= w;
    wl /= w;
    double S = 0.0;
    for (int32_t i = 1; i <= n_; ++i) {
      g_.afrac(i) = cell_.GASMCONC(i, L_) * wg + cell_.OILMCONC(i, L_) * wl;
      if (glb_.MWARRAY(i) > 0.0) S += g_.afrac(i) / glb_.MWARRAY(i);
    }
    if (!(S > 0.0) || !std::isfinite(S)) {
      fail_as_quoted(EMPTY_STREAM);
      return false;
    }
    for (int32_t i = 1; i <= n_; ++i)
      g_.frac(i) = glb_.MWARRAY(i) > 0.0 ? (g_.afrac(i) / glb_.MWARRAY(i)) / S : 0.0;
    x_ = g_.frac.data();
    return true;
  }

  /// The equilibrium liquid mass fraction XL from the handler's phase split of the
  /// overall composition at the mixture temperature. False after code 104.
  bool equilibrium() noexcept {
    double Tm = MIX_TEMPERATURE(cell_, L_);
    // Three-phase runs flash the composition last handed over.
    if (glb_.THREE_PHASE == 0 && !overall_composition()) return false;
    double b[3] = {0.0, 0.0, 0.0};
    int32_t status = 0;
    s_.GATRIX_mp_GXR_ESTIMATEPHASEMOLEFRACTIONS(&Tm, &P_, &n_, x_, &stream_, &status, b);
    if (failed(status)) {
      fail(handler_message(s_).view());
      return false;
    }
    if (!molar_masses_usable(glb_, n_)) return true;
    const double Mg = mean_molar_mass(cell_.GASCONC, L_, glb_, n_);
    const double Mo = mean_molar_mass(cell_.OILCONC, L_, glb_, n_);
    double Mw = 0.0;
    if (glb_.THREE_PHASE != 0 && cell_.PHASE3.allocated() && cell_.PHASE3->WATCONC.allocated())
      Mw = mean_molar_mass(cell_.PHASE3->WATCONC, L_, glb_, n_);
    const double T = b[0] * Mg + b[1] * Mo + b[2] * Mw;
    cell_.XL = T > 0.0 ? b[1] * Mo / T : 0.0;
    // The handler gives no derivatives: the transfer stays explicit in pressure and temperature.
    cell_.DXLDP = 0.0;
    cell_.DXLDT = 0.0;
    cell_.XL_KINK_P = 0.0;
    cell_.DXLDP_KINK = 0.0;
    return true;
  }

  /// GXR_REFLASH with the repeat's outcome: true when the repeat ended with code 104.
  bool reflash() noexcept;

  CPTCELL_T& cell_;
  const int32_t L_;
  const GLB_T& glb_;
  const std::string_view comp_type_;
  const int32_t mode_;
  GxrLibraries& g_;
  const GxrSlots& s_;
  int32_t n_ = 0;
  int32_t set_ = 1;
  int64_t stream_ = 0;
  const double* x_ = nullptr;  // the composition last handed over
  double P_ = 0.0;
  double tol_ = 0.0;
};

int32_t network_id(const GLB_T& glb) noexcept {
  if (!glb.PPL_ARRAY.associated()) return 0;
  return PPLGETNETWORKIDASINTEGER(glb.PPL_ARRAY.element(1));
}

/// A new stream for the cell at level L; true (IRETRY then 1) when it was made, the old
/// stream released and the repeat run; `repeat_failed` tells whether the repeat ended
/// with code 104. A stream that cannot be made leaves IRETRY at 2.
bool reflash_cell(CPTCELL_T& cell, int32_t L, const GLB_T& glb, std::string_view comp_type, int32_t mode,
                  bool& repeat_failed) noexcept {
  repeat_failed = false;
  GxrLibraries& g = GXR_LIBRARIES();
  const GxrSlots& s = g.slots;
  s.GATRIX_mp_GXR_RESETERRORMESSAGE();
  if (!g.list_length_asked) {
    g.list_length_asked = true;
    (void)s.GATRIX_mp_GXR_GETLISTLENGTH();
  }
  cell.IRETRY += 1;
  double Tm = MIX_TEMPERATURE(cell, L);
  if (cell.IRETRY > 1) return false;  // one retry per evaluation
  const int32_t n = glb.NFLUIDCOMP;
  cell.ISPH = 0;
  auto no_stream = [&cell] {
    // The retry could not give the cell a new stream: that is the second failure.
    cell.IRETRY = 2;
    return false;
  };
  const int32_t id = network_id(glb);
  double P = cell.P(L);
  int64_t fresh = 0;
  int32_t status = 0;
  s.GATRIX_mp_GXR_SETSTREAMQMXBYOVERALLPHASESPECIFICATION(&Tm, &P, cell.STRCONC.column(L), &fresh, &id, &status);
  if (failed(status)) return no_stream();
  if (s.GATRIX_mp_GXR_GETNUMBEROFPHASES(&fresh) == 1) {
    cell.ISPH = -1;
    const int32_t t = s.GATRIX_mp_GXR_GETPHASETYPE(&fresh);
    const double zero = 0.0;
    if (t == PHASE_GAS) {
      const int32_t type = PHASE_OIL;
      s.GATRIX_mp_GXR_SETNEWPHASETYPE(&type, &n, &Tm, &P, cell.OILCONC.column(L), &zero, &fresh, &status);
      cell.ROL(L) = 0.0;
    } else if (t == PHASE_OIL) {
      const int32_t type = PHASE_GAS;
      s.GATRIX_mp_GXR_SETNEWPHASETYPE(&type, &n, &Tm, &P, cell.GASCONC.column(L), &zero, &fresh, &status);
      cell.ROV(L) = 0.0;
    }
    if (failed(status)) {
      (void)s.GATRIX_mp_GXR_DECREASEREFCOUNT(&fresh);
      return no_stream();
    }
  }
  const int64_t old = stream_id(cell.ISTREAM);
  if (s.GATRIX_mp_GXR_DECREASEREFCOUNT(&old) == 0) {
    (void)s.GATRIX_mp_GXR_DECREASEREFCOUNT(&fresh);
    return no_stream();
  }
  cell.ISTREAM = stream_word(fresh);
  repeat_failed = Evaluation(cell, L, glb, comp_type, mode).run();
  return true;
}

bool Evaluation::reflash() noexcept {
  bool repeat_failed = false;
  reflash_cell(cell_, L_, glb_, comp_type_, mode_, repeat_failed);
  return repeat_failed;
}

}  // namespace

void PHASE_MOLEFRAC_CALC(double* out, const CPTCELL_T& cell, const GLB_T& glb, int32_t L) noexcept {
  const int32_t n = glb.NFLUIDCOMP;
  const bool three = glb.THREE_PHASE != 0 && cell.PHASE3.allocated();
  if (out == nullptr || !molar_masses_usable(glb, n) || !has_compositions(cell, n)) return;
  double w[3] = {cell.ARV(L), cell.ARL(L), three ? cell.PHASE3->ARW(L) : 0.0};
  const int32_t phases = three ? 3 : 2;
  double sum = 0.0;
  bool negative = false;
  for (int32_t k = 0; k < phases; ++k) {
    sum += w[k];
    negative = negative || w[k] < 0.0;
  }
  if (negative || !(sum > 0.0)) {
    const double alp = cell.ALP(L);
    if (three) {
      const CPTCELL_PHASE3_T& p3 = *cell.PHASE3;
      w[0] = alp * cell.ROV(L);
      w[1] = p3.OILALP(L) * cell.ROL(L);
      w[2] = (1.0 - alp - p3.OILALP(L)) * p3.ROWAT(L);
    } else {
      w[0] = alp * cell.ROV(L);
      w[1] = (1.0 - alp) * cell.ROL(L);
    }
    sum = 0.0;
    for (int32_t k = 0; k < phases; ++k) sum += w[k];
  }
  if (!(sum > 0.0) || !std::isfinite(sum)) return;
  double M[3] = {mean_molar_mass(cell.GASCONC, L, glb, n), mean_molar_mass(cell.OILCONC, L, glb, n), 0.0};
  if (three && cell.PHASE3->WATCONC.allocated() && cell.PHASE3->WATCONC.rows() >= n)
    M[2] = mean_molar_mass(cell.PHASE3->WATCONC, L, glb, n);
  double moles[3] = {0.0, 0.0, 0.0};
  double S = 0.0;
  for (int32_t k = 0; k < phases; ++k) {
    if (!(M[k] > 0.0)) continue;  // a phase without composition carries no moles
    moles[k] = (w[k] / sum) / M[k];
    S += moles[k];
  }
  if (!(S > 0.0)) return;
  for (int32_t k = 0; k < phases; ++k) out[k] = moles[k] / S;
}

void GETPHASEPROPFROMGXR(CPTCELL_T& cell, int32_t L, const GLB_T& glb, std::string_view comp_type,
                         int32_t mode) noexcept {
  (void)Evaluation(cell, L, glb, comp_type, mode).run();
}

void GXR_REFLASH(CPTCELL_T& cell, int32_t L, const GLB_T& glb, std::string_view comp_type, int32_t mode) noexcept {
  bool repeat_failed = false;
  reflash_cell(cell, L, glb, comp_type, mode, repeat_failed);
}

void GXR_KFACTORS(CPTCELL_T& cell, int32_t L, const GLB_T& glb, double* per_component, int32_t& status,
                  double* K) noexcept {
  const int32_t n = glb.NFLUIDCOMP;
  if (K == nullptr || n < 1) return;
  for (int32_t k = 0; k < 2 * n; ++k) K[k] = 0.0;
  const GxrLibraries& g = GXR_LIBRARIES();
  if (!g.resolved) return;
  double Tm = MIX_TEMPERATURE(cell, L);
  double P = cell.P(L);
  const int64_t stream = stream_id(cell.ISTREAM);
  const int32_t gas = PHASE_GAS, oil = PHASE_OIL, option = 1;
  int32_t flag = 0;
  g.slots.GATRIX_mp_GXR_GETKFACTORS(&Tm, &P, &stream, &gas, &oil, &option, &flag, per_component, &status, K);
}

}  // namespace vtd::properties
