// Trip evaluation: set-point comparisons with hysteresis and per-set-point delays.
//
// Each trip forms a signal value (a signal variable, an expression over signal variables
// or a combination of other trips), compares it with two or four set points that factor
// tables may scale, and tracks two band states: the immediate one, which follows the
// signal at once, and the delayed one, which follows it only after the delay of the set
// point crossed. Changes wait in a queue of four pending records ordered by firing time;
// each record keeps a short history of the signal's margin to its set point, from which
// the delayed margin of the trip is interpolated. The output state -1, 0 or 1 follows the
// delayed band state through the trip's selector.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "base/control_storage.h"
#include "interface/plant_control.h"
#include "status.h"

namespace vtd::interface {

namespace {

using cntl::whole;
namespace tw = cntl::trip_word;
namespace rw = cntl::record_word;

constexpr double MIN_CROSSING_DENOMINATOR = 1.0e-20;
constexpr double UNREMOVABLE_DIFFERENCE = 1.0e10;  // pairs whose neighbours differ more are kept

/// Why a trip's evaluation stopped.
struct Stop {
  const char* text;
};

/// One trip's evaluation, over the words of the storage.
class TripEval {
 public:
  TripEval(GEN_T& gen, int32_t trip, double now, double delt_trip)
      : c_(gen.CNTL), gen_(gen), trip_(trip), now_(now), delt_trip_(delt_trip) {}

  /// Evaluates the trip; returns nullptr or the message of the failure.
  const char* run() {
    const int32_t selector = whole(word(tw::SELECTOR));
    four_ = !(selector == 1 || selector == 2);
    const char* fault = signal_value();
    if (fault == nullptr) fault = set_points();
    if (fault != nullptr) return fault;
    if (!std::isfinite(x_)) return "TRPSET : SIGNAL NOT FINITE";
    for (double sp : sp_)
      if (!std::isfinite(sp)) return "TRPSET : SET POINT NOT FINITE";
    const int32_t b = band();
    if (const char* f = immediate_state(b); f != nullptr) return f;
    margin_history();
    fire();
    output_state(selector);
    if (const char* f = hold_frozen(); f != nullptr) return f;
    delayed_margin();
    word(tw::PREVIOUS_SIGNAL) = x_;
    return nullptr;
  }

 private:
  double& word(int32_t k) { return c_(trip_ + k - 1); }
  /// First word of record r: 0 the current record, 1..4 the pending ones.
  int32_t record(int32_t r) const { return trip_ + tw::CURRENT_RECORD - 1 + rw::SIZE * r; }
  double& rec(int32_t r, int32_t k) { return c_(record(r) + k - 1); }
  double& pair_time(int32_t r, int32_t p) { return rec(r, rw::FIRST_PAIR + 2 * (p - 1)); }
  double& pair_margin(int32_t r, int32_t p) { return rec(r, rw::FIRST_PAIR + 2 * (p - 1) + 1); }
  bool pair_used(int32_t r, int32_t p) { return pair_time(r, p) != 0.0 || pair_margin(r, p) != 0.0; }
  bool record_used(int32_t r) { return whole(rec(r, rw::BAND_STATE)) != 0; }
  double sp(int32_t k) const { return sp_[k - 1]; }
  double delay(int32_t k) { return word(tw::D1 + k - 1); }

  /// The current value of the signal variable whose identifier has magnitude id.
  bool signal_of_magnitude(int32_t id, double& value) {
    const auto sv = cntl::find_signal_var_magnitude(gen_, id);
    if (!sv) return false;
    value = c_(*sv + cntl::sv_word::CURRENT - 1);
    return true;
  }

  const char* signal_value() {
    const int32_t kind = whole(word(tw::KIND));
    const int32_t source = whole(word(tw::SIGNAL));
    if (kind == 2) return expression(source);
    if (kind == 3) return trip_of_trips(source);
    const auto sv = cntl::find_signal_var(gen_, source);
    if (!sv) return "TRPSET : TRIP SIGNAL NOT FOUND";
    x_ = c_(*sv + cntl::sv_word::CURRENT - 1);
    return nullptr;
  }

  const char* trip_of_trips(int32_t id) {
    const auto tt = cntl::find_trip_of_trips(gen_, id);
    if (!tt) return "TRPSET : TRIP TRIPS NOT FOUND ";
    const bool product = whole(c_(*tt)) < 0;
    x_ = product ? 1.0 : 0.0;
    const int32_t n = whole(c_(*tt + cntl::tt_word::NTRIPS - 1));
    for (int32_t k = 1; k <= n; ++k) {
      const auto other = cntl::find_trip(gen_, whole(c_(*tt + cntl::tt_word::FIRST_TRIP - 1 + k - 1)));
      if (!other) return "TRPSET : TRIP ID NO. NOT FOUND";
      const double state = c_(*other + tw::OUTPUT_STATE - 1);
      x_ = product ? x_ * state : x_ + state;
    }
    return nullptr;
  }

  /// Value of an operand of term t; freezes the variable of an operand 401..800.
  const char* operand_value(int32_t expr, int32_t op, double& value) {
    namespace od = cntl::operand;
    value = 0.0;
    if (op <= 0) return nullptr;
    if (op <= od::FREEZE_LAST) {
      const int32_t id = op > od::SIGNAL_LAST ? op - od::FREEZE_BASE : op;
      const auto sv = cntl::find_signal_var_magnitude(gen_, id);
      if (!sv) return "TRPSET : EXP. SIGNAL NOT FOUND";
      value = c_(*sv + cntl::sv_word::CURRENT - 1);
      if (op > od::SIGNAL_LAST) c_(*sv) = -std::fabs(c_(*sv));  // frozen from now on
      return nullptr;
    }
    if (op <= od::CONSTANT_LAST) {
      value = c_(expr + cntl::expr_word::FIRST_CONSTANT - 1 + op - od::CONSTANT_BASE - 1);
      return nullptr;
    }
    value = terms_[op - od::TERM_BASE - 1];  // an earlier term (checked with the storage)
    return nullptr;
  }

  const char* expression(int32_t id) {
    namespace ew = cntl::expr_word;
    const auto expr = cntl::find_expr(gen_, id);
    if (!expr) return "TRPSET : SIGNAL EXP. NOT FOUND";
    expr_ = *expr;
    const int32_t n = whole(c_(*expr + ew::NTERMS - 1));
    x_ = 0.0;
    for (int32_t t = 1; t <= n; ++t) {
      const int32_t term = *expr + ew::FIRST_TERM - 1 + ew::TERM_WORDS * (t - 1);
      double a = 0.0;
      double b = 0.0;
      if (const char* f = operand_value(*expr, whole(c_(term + 1)), a); f != nullptr) return f;
      if (const char* f = operand_value(*expr, whole(c_(term + 2)), b); f != nullptr) return f;
      double r = 0.0;
      switch (whole(c_(term))) {
        case 2: r = a - b; break;
        case 3: r = a * b; break;
        case 4: r = a / b; break;
        case 5: r = std::pow(a, b); break;
        case 6: r = std::fmax(a, b); break;
        case 7: r = std::fmin(a, b); break;
        case 8: r = std::fabs(a); break;
        default: r = a + b; break;
      }
      terms_[t - 1] = r;
      x_ = r;
    }
    return nullptr;
  }

  /// The factor of table id at the abscissa its signal gives.
  const char* factor(int32_t id, double& f) {
    namespace fw = cntl::ft_word;
    const auto ft = cntl::find_factor_table(gen_, id);
    if (!ft) return "TRPSET: SP FACTOR ID NOT FOUND";
    double a = x_;
    const int32_t signal = whole(c_(*ft + fw::SIGNAL - 1));
    if (signal > 0 && !signal_of_magnitude(signal, a)) return "TRPSET : FACTOR SIG. NOT FOUND";
    const double count = c_(*ft + fw::NPOINTS - 1);
    const int32_t n = whole(count);
    if (n <= 0) {
      f = count;
      return nullptr;
    }
    auto ax = [&](int32_t k) { return c_(*ft + fw::FIRST_POINT - 1 + 2 * (k - 1)); };
    auto fy = [&](int32_t k) { return c_(*ft + fw::FIRST_POINT + 2 * (k - 1)); };
    f = fy(n);  // beyond the last abscissa
    if (a <= ax(1)) {
      f = fy(1);
      return nullptr;
    }
    for (int32_t k = 1; k < n; ++k) {
      if (a <= ax(k + 1)) {
        // a lies above ax(k), so the interval has a positive width
        f = fy(k) + (fy(k + 1) - fy(k)) * (a - ax(k)) / (ax(k + 1) - ax(k));
        return nullptr;
      }
    }
    return nullptr;
  }

  const char* set_points() {
    const int32_t nsp = four_ ? 4 : 2;
    for (int32_t k = 1; k <= 4; ++k) sp_[k - 1] = word(tw::SP1 + k - 1);
    for (int32_t k = 1; k <= nsp; ++k) {
      const int32_t id = whole(word(tw::FACTOR1 + k - 1));
      if (id <= 0) continue;
      double f = 1.0;
      if (const char* fault = factor(id, f); fault != nullptr) return fault;
      sp_[k - 1] *= f;
    }
    return nullptr;
  }

  int32_t band() const {
    if (x_ <= sp(1)) return 1;
    if (x_ < sp(2)) return 2;
    if (!four_) return 3;
    if (x_ <= sp(3)) return 3;
    if (x_ < sp(4)) return 4;
    return 5;
  }

  /// Immediate state transition; a change queues a pending record.
  const char* immediate_state(int32_t b) {
    const int32_t state = whole(word(tw::IMMEDIATE_STATE));
    int32_t next = state;
    int32_t w = 0;
    int32_t companion = 0;
    auto go = [&](int32_t s, int32_t crossed, int32_t other) {
      next = s;
      w = crossed;
      companion = other;
    };
    if (state == 2) {
      if (b == 1) go(1, 1, 2);
      else if (b == 5) go(3, 4, 3);
    } else if (state == 3) {
      if (b == 1) go(1, 1, 2);
      else if (b == 2 || b == 3) go(2, 3, 4);
    } else {
      if (b == 3 || b == 4) go(2, 2, 1);
      else if (b == 5) go(3, 4, 3);
    }
    if (w == 0) return nullptr;
    word(tw::IMMEDIATE_STATE) = next;

    double denominator = word(tw::PREVIOUS_SIGNAL) - x_;
    if (std::fabs(denominator) < MIN_CROSSING_DENOMINATOR) denominator = MIN_CROSSING_DENOMINATOR;
    const double f = std::clamp((sp(w) - x_) / denominator, 0.0, 1.0);
    const double crossing = now_ - f * delt_trip_;
    const double u = crossing + delay(w);

    int32_t slot = 0;
    for (int32_t p = 1; p <= tw::PENDING_RECORDS; ++p) {
      if (!record_used(p) || rec(p, rw::FIRING_TIME) >= u) {
        slot = p;
        break;
      }
    }
    if (slot == 0) return "TRPSET: TOO MANY DELAYED TRIPS";
    if (record_used(slot))
      for (int32_t p = slot; p <= tw::PENDING_RECORDS; ++p) rec(p, rw::BAND_STATE) = 0.0;
    rec(slot, rw::BAND_STATE) = next;
    rec(slot, rw::FIRING_TIME) = u;
    pair_time(slot, 1) = std::min(u, crossing + delay(companion));
    pair_margin(slot, 1) = sp(w) - sp(companion);
    return nullptr;
  }

  /// The set point a record's margins refer to.
  int32_t relevant(int32_t state) const {
    if (state == 1) return 2;
    if (state == 3) return 3;
    if (!four_) return 1;
    return x_ - sp(1) < sp(4) - x_ ? 1 : 4;
  }

  void add_sample(int32_t r, double t, double m) {
    constexpr int32_t last = rw::PAIRS;
    if (pair_used(r, 2) && pair_time(r, 2) <= now_) {
      // The oldest sample has passed: drop it and append.
      for (int32_t p = 1; p < last; ++p) {
        pair_time(r, p) = pair_time(r, p + 1);
        pair_margin(r, p) = pair_margin(r, p + 1);
      }
      pair_time(r, last) = 0.0;
      pair_margin(r, last) = 0.0;
      int32_t used = 0;
      for (int32_t p = 1; p <= last; ++p)
        if (pair_used(r, p)) used = p;
      pair_time(r, used + 1) = t;
      pair_margin(r, used + 1) = m;
      return;
    }
    for (int32_t p = 2; p <= last; ++p) {
      if (!pair_used(r, p)) {
        pair_time(r, p) = t;
        pair_margin(r, p) = m;
        return;
      }
    }
    // Full: drop the sample that adds least to the shape of the history.
    int32_t drop = 1;
    double least = UNREMOVABLE_DIFFERENCE;
    for (int32_t p = 2; p <= last; ++p) {
      const double after = p == last ? m : pair_margin(r, p + 1);
      const double d = std::fabs(after - pair_margin(r, p - 1));
      if (d <= least) {
        least = d;
        drop = p;
      }
    }
    for (int32_t p = drop; p < last; ++p) {
      pair_time(r, p) = pair_time(r, p + 1);
      pair_margin(r, p) = pair_margin(r, p + 1);
    }
    pair_time(r, last) = t;
    pair_margin(r, last) = m;
  }

  void margin_history() {
    for (int32_t r = 0; r <= tw::PENDING_RECORDS; ++r) {
      if (!record_used(r)) break;
      const int32_t state = whole(rec(r, rw::BAND_STATE));
      const int32_t j = relevant(state);
      if (state == 2 && four_) rebase_middle(r, j);
      add_sample(r, now_ + delay(j), x_ - sp(j));
    }
  }

  /// A middle record's margins refer to one side (SP1 or SP4); when the signal is now
  /// nearer the other side, they are moved over to it.
  void rebase_middle(int32_t r, int32_t j) {
    double dt = 0.0;
    double dm = 0.0;
    if (j == 1 && pair_margin(r, 1) <= 0.0) {
      dt = delay(1) - delay(4);
      dm = sp(4) - sp(1);
    } else if (j == 4 && pair_margin(r, 1) >= 0.0) {
      dt = delay(4) - delay(1);
      dm = sp(1) - sp(4);
    } else {
      return;
    }
    for (int32_t p = 1; p <= rw::PAIRS && pair_time(r, p) > 0.0; ++p) {
      pair_time(r, p) += dt;
      pair_margin(r, p) += dm;
    }
  }

  void copy_record(int32_t to, int32_t from) {
    for (int32_t k = 1; k <= rw::SIZE; ++k) rec(to, k) = rec(from, k);
  }

  /// Pending records whose time has come become the current record, in order.
  void fire() {
    for (int32_t n = 0; n < tw::PENDING_RECORDS; ++n) {
      if (!record_used(1) || rec(1, rw::FIRING_TIME) > now_) return;
      bool used_before[tw::PENDING_RECORDS + 1];
      for (int32_t p = 1; p <= tw::PENDING_RECORDS; ++p) used_before[p] = record_used(p);
      copy_record(0, 1);
      bool reached_last = false;
      for (int32_t p = 2; p <= tw::PENDING_RECORDS; ++p) {
        if (!used_before[p - 1]) break;
        copy_record(p - 1, p);
        reached_last = p == tw::PENDING_RECORDS;
      }
      if (reached_last && record_used(tw::PENDING_RECORDS))
        for (int32_t k = 1; k <= rw::SIZE; ++k) rec(tw::PENDING_RECORDS, k) = 0.0;
    }
  }

  void output_state(int32_t selector) {
    if (selector <= 0) return;
    static constexpr int32_t table[3][3] = {{1, 0, -1}, {0, 1, 0}, {-1, 0, 1}};
    const int32_t m = selector >= 4 ? selector - 3 : selector;
    const int32_t s = whole(rec(0, rw::BAND_STATE));
    word(tw::OUTPUT_STATE) = table[m - 1][s - 1];
  }

  /// While an expression trip is set, the variables it froze are held at their previous value.
  const char* hold_frozen() {
    namespace ew = cntl::expr_word;
    namespace od = cntl::operand;
    if (word(tw::OUTPUT_STATE) == 0.0 || whole(word(tw::KIND)) != 2) return nullptr;
    const int32_t n = whole(c_(expr_ + ew::NTERMS - 1));
    for (int32_t t = 1; t <= n; ++t) {
      const int32_t term = expr_ + ew::FIRST_TERM - 1 + ew::TERM_WORDS * (t - 1);
      for (int32_t k = 1; k <= 2; ++k) {
        const int32_t op = whole(c_(term + k));
        if (op <= od::FREEZE_BASE || op > od::FREEZE_LAST) continue;
        const auto sv = cntl::find_signal_var_magnitude(gen_, op - od::FREEZE_BASE);
        if (!sv) return "TRPSET : EXP. SIGNAL NOT FOUND";
        c_(*sv + cntl::sv_word::CURRENT - 1) = c_(*sv + cntl::sv_word::PREVIOUS - 1);
      }
    }
    return nullptr;
  }

  void delayed_margin() {
    if (now_ <= pair_time(0, 1)) {
      word(tw::DELAYED_MARGIN) = pair_margin(0, 1);
      return;
    }
    for (int32_t p = 2; p <= rw::PAIRS; ++p) {
      if (pair_time(0, p) >= now_) {
        const double t0 = pair_time(0, p - 1);
        const double m0 = pair_margin(0, p - 1);
        word(tw::DELAYED_MARGIN) = m0 + (pair_margin(0, p) - m0) * (now_ - t0) / (pair_time(0, p) - t0);
        return;
      }
    }
  }

  Farr<double, CNTL_WORDS>& c_;
  GEN_T& gen_;
  int32_t trip_;
  double now_;
  double delt_trip_;
  bool four_ = false;
  double x_ = 0.0;
  double sp_[4] = {0.0, 0.0, 0.0, 0.0};
  double terms_[cntl::expr_word::MAX_TERMS] = {};
  int32_t expr_ = 0;
};

}  // namespace

void TRPSET(RunCall& call) {
  GLB_T& glb = call.glb();
  GEN_T& gen = call.gen();
  if (const std::string fault = cntl::validate(gen, cntl::Reader::TRIPS); !fault.empty()) {
    detail::control_error(call, TRIP_ERROR, "TRPSET : CONTROL STORAGE: " + fault);
    return;
  }
  const cntl::Header h = cntl::header(gen);
  const int32_t first = cntl::sections(h).trips;
  const double now = std::max(glb.TIMET, 0.0);
  for (int32_t i = 1; i <= h.NTRIP; ++i) {
    const int32_t trip = first + cntl::TRIP_WORDS * (i - 1);
    const int32_t id = whole(gen.CNTL(trip));
    if (id == 0) return;
    if (id > 0 && glb.TIMET < 0.0) continue;
    TripEval eval(gen, trip, now, glb.DELT_TRIP);
    if (const char* fault = eval.run(); fault != nullptr) {
      detail::control_error(call, TRIP_ERROR, fault);
      return;
    }
  }
}

}  // namespace vtd::interface
