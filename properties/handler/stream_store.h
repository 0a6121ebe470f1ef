// The state behind the handler library's procedures: fluid definitions per network, the
// settings the engine gives, the streams with their phases and reference counts, and the
// last error text. One object per loaded library, reached through HandlerState::instance();
// a caller clears it through the library's destructor and error-reset procedures.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "properties/handler/fluid.h"
#include "properties/handler/gatrix.h"

namespace vtd::properties::handler {

/// A refused request; the text becomes the handler's error text.
class HandlerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Control criterion of one kind (temperature, pressure, composition).
struct ControlCriterion {
  double criterion = 0;
  double tolerance = 0;
  int32_t mode = 0;
};

class HandlerState {
 public:
  static HandlerState& instance();
  HandlerState() = default;
  HandlerState(const HandlerState&) = delete;  // the one object of the library (see last_stream_)
  HandlerState& operator=(const HandlerState&) = delete;

  // Fluids and settings.
  void construct(int32_t network_id);
  void define_fluid(int32_t network_id, const Composition& c);
  void set_number_of_components(int32_t n);
  [[nodiscard]] int32_t number_of_components() const noexcept { return ncomp_; }
  void set_calculated_phases(int32_t code);
  [[nodiscard]] int32_t calculated_phases() const noexcept { return calculated_phases_; }
  void set_tolerance(double tol);
  [[nodiscard]] double tolerance() const noexcept { return tolerance_; }
  ControlCriterion temperature_criterion, pressure_criterion, composition_criterion;
  bool entropy_on = false;
  bool liquid2_is_water = true;

  // Streams.
  int64_t create_stream(double T, double P, const double* z, int32_t network_id);
  int64_t create_stream_from_phases(double T, double P, const double* gas, const double* oil, const double* water,
                                    const double* amounts, int32_t network_id);
  [[nodiscard]] int32_t number_of_phases(int64_t id) const;
  [[nodiscard]] int32_t first_phase_type(int64_t id) const;
  void add_phase(int64_t id, int32_t type, int32_t n, double T, double P, const double* x, double amount);
  [[nodiscard]] GxrPhaseRecord* phase_record(int64_t id, int32_t type);
  /// Phase `type` of the stream at T, P and composition x into the stream's record (and a
  /// copy into copy_to when that is another address). Without transport the record's
  /// viscosity, conductivity and surface tension are left as the last evaluation that gave
  /// them; everything else is that of the state asked for.
  void evaluate_phase(int64_t id, int32_t type, int32_t n, double T, double P, const double* x,
                      GxrPhaseRecord* copy_to, bool transport = true);
  [[nodiscard]] std::array<double, 3> phase_fractions(int64_t id, int32_t n, double T, double P, const double* z);
  /// K-factors of the stream's feed at T, P (see GATRIX_mp_GXR_GETKFACTORS); returns the flag.
  int32_t kfactors(int64_t id, double T, double P, int32_t type_a, int32_t type_b, int32_t option,
                   std::vector<double>& K);
  void kfactors_with_water(int64_t id, double T, double P, std::vector<double>& K);
  bool increase_ref(int64_t id);
  bool decrease_ref(int64_t id);
  void remove(int64_t id);
  [[nodiscard]] int32_t stream_count() const noexcept { return static_cast<int32_t>(streams_.size()); }
  void release_all() noexcept {
    streams_.clear();
    index_.clear();
    forget_last_stream();
  }

  // Error text.
  void set_error(std::string text) { error_ = std::move(text); }
  [[nodiscard]] const std::string& error() const noexcept { return error_; }
  void reset_error() noexcept { error_.clear(); }

 private:
  struct Fluid {
    Composition composition;
    std::unique_ptr<eos::PrModel> model;
  };
  struct Phase {
    PhaseProps props;
    GxrPhaseRecord record{};
    // The state the record was last evaluated at: asked again at exactly that temperature,
    // pressure and composition (props.x) for no more than the parts it has, the phase is
    // not evaluated anew.
    bool evaluated = false;
    bool with_transport = false;  // its viscosity and conductivity belong to that state
    bool with_entropy = false;    // its entropy does
    double T = 0, P = 0;
  };
  // The last equilibrium of a stream's feed z: a second request at exactly the same
  // temperature, pressure and feed (the phase fractions, then the K-factors of the same
  // cell and step) takes this split instead of flashing again.
  struct LastSplit {
    bool valid = false;
    double T = 0, P = 0;
    bool free_water = false;
    flash::Split split;
  };
  struct Stream {
    // The phases by type (gas, oil, water), the same objects as in phases: found from the
    // stream's first cache line, where a search of the map is one more load out of the cache.
    std::array<Phase*, 3> by_type{};
    int32_t network = 0;
    std::shared_ptr<const Fluid> fluid;  // kept alive while the stream lives
    std::vector<double> z;  // the feed: as created, then as last given for its phase fractions
    int32_t refcount = 1;
    std::map<int32_t, std::unique_ptr<Phase>> phases;  // by type; records keep their address
    flash::Memory flash;  // the last flash of the stream: the next one starts from it
    LastSplit last;
    // A phase was evaluated without its transport part since the tensions of the records
    // were last formed: they are formed anew before a record is given out with its
    // transport part (the tension depends on both phases).
    bool tensions_stale = false;
  };

  std::shared_ptr<const Fluid> fluid_of_network(int32_t network_id) const;
  Stream& stream(int64_t id);
  const Stream& stream(int64_t id) const;
  /// The stream's phase of type (gas, oil or water), nullptr when it has none or the type is unknown.
  static Phase* phase_of(const Stream& s, int32_t type) noexcept {
    return type >= phase_type::GAS && type <= phase_type::WATER ? s.by_type[static_cast<std::size_t>(type - phase_type::GAS)]
                                                                 : nullptr;
  }
  std::vector<double> checked_fractions(const Fluid& f, const double* x, const char* what) const;
  void checked_fractions_into(const Fluid& f, const double* x, const char* what, std::vector<double>& out) const;
  void phase_fractions_or(const Fluid& f, const double* x, const std::vector<double>& fallback,
                          std::vector<double>& out) const;
  const flash::Split& split_at(Stream& s, double T, double P, bool free_water);
  void check_count(const Fluid& f, int32_t n) const;
  void store_phase(Stream& s, const PhaseProps& p);
  void store_evaluated(Stream& s, Phase& ph, PhaseProps& p, bool transport);
  void refresh_tensions(Stream& s);
  bool free_water() const noexcept { return calculated_phases_ == 4 && liquid2_is_water; }  // see set_calculated_phases

  std::map<int32_t, std::shared_ptr<const Fluid>> fluids_;
  int32_t current_network_ = 0;
  int32_t ncomp_ = 0;
  int32_t calculated_phases_ = 3;
  double tolerance_ = 1e-6;
  std::map<int64_t, Stream> streams_;
  // The streams by id, for finding them: (id, address) in increasing order of id, 16 bytes a
  // stream, searched by bisection. A search of the map itself is a chain of dependent loads
  // through its nodes, each a stream of its own and mostly out of the cache; this array of a
  // line's thousand streams stays in it. Elements of a std::map keep their address until
  // erased.
  std::vector<std::pair<int64_t, Stream*>> index_;
  // The stream found last: the requests of a cell (its phase fractions, then each phase's
  // record and properties) come one after another for its own stream.
  mutable int64_t last_id_ = 0;
  mutable Stream* last_stream_ = nullptr;
  void forget_last_stream() const noexcept { last_stream_ = nullptr; }
  Stream* find_stream(int64_t id) const noexcept;
  int64_t insert_stream(Stream&& s);
  void erase_stream(int64_t id);
  int64_t next_id_ = 1;
  std::string error_;
};

}  // namespace vtd::properties::handler
