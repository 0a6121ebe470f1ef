#include "dump/control_merge.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "base/control_storage.h"
#include "base/messages.h"
#include "base/utilities.h"

namespace vtd::dump {

namespace {

namespace cntl = interface::cntl;
using Words = Farr<double, CNTL_WORDS>;

/// How a dumped id is found among the live ids of a section.
enum class Match { EQUAL, MAGNITUDE };

/// One section of slots as one storage's header places it.
struct Section {
  int32_t first = 0;  ///< first word of slot 1
  int32_t slots = 0;  ///< dimension (slots that lie within the storage)
};

/// The slots of a section that lie wholly within the 200 words.
Section place(int64_t first, int32_t dimension, int32_t size) {
  Section s;
  if (first < 1 || first > CNTL_WORDS || dimension < 1) return s;
  s.first = static_cast<int32_t>(first);
  const int64_t fit = (CNTL_WORDS - first + 1) / size;
  s.slots = static_cast<int32_t>(std::min<int64_t>(dimension, fit));
  return s;
}

int32_t slot_word(const Section& s, int32_t size, int32_t slot) { return s.first + size * (slot - 1); }

/// Words w of a slot that the merge carries (1-based within the slot), in order.
struct UsedWords {
  int32_t size = 0;
  Farr<bool, cntl::TRIP_WORDS> used;  // the longest slot

  void range(int32_t from, int32_t count) {
    for (int32_t w = from; w < from + count && w <= size; ++w)
      if (w >= 1) used(w) = true;
  }
};

/// A count word of an entry, as a count of words it governs (negative counts none).
int32_t count_of(double word) { return std::max(0, cntl::whole(word)); }

/// The used part of an entry of each kind; counts that would reach past the slot stop
/// at its end, so a damaged entry cannot spill into its neighbour.
UsedWords used_signal_var(const Words&, int32_t) {
  UsedWords u{cntl::SIGNAL_VAR_WORDS, {}};
  u.range(1, cntl::SIGNAL_VAR_WORDS);
  return u;
}

UsedWords used_trip(const Words& d, int32_t first) {
  UsedWords u{cntl::TRIP_WORDS, {}};
  u.range(1, 5);
  const int32_t per_group = cntl::whole(d(first + cntl::trip_word::SELECTOR - 1)) >= 3 ? 4 : 2;
  for (int32_t group : {cntl::trip_word::SP1, cntl::trip_word::D1, cntl::trip_word::FACTOR1}) u.range(group, per_group);
  u.range(cntl::trip_word::DELAYED_MARGIN, cntl::TRIP_WORDS - cntl::trip_word::DELAYED_MARGIN + 1);
  return u;
}

UsedWords used_expr(const Words& d, int32_t first) {
  UsedWords u{cntl::SIGNAL_EXPR_WORDS, {}};
  const int32_t terms = std::min(count_of(d(first + 1)), cntl::SIGNAL_EXPR_WORDS);
  const int32_t constants = std::min(count_of(d(first + 2)), cntl::SIGNAL_EXPR_WORDS);
  u.range(1, 3 + cntl::expr_word::TERM_WORDS * terms);
  u.range(cntl::expr_word::FIRST_CONSTANT, constants);
  return u;
}

UsedWords used_trip_of_trips(const Words& d, int32_t first) {
  UsedWords u{cntl::TRIP_OF_TRIPS_WORDS, {}};
  u.range(1, 2 + std::min(count_of(d(first + 1)), cntl::TRIP_OF_TRIPS_WORDS));
  return u;
}

UsedWords used_factor_table(const Words& d, int32_t first) {
  UsedWords u{cntl::FACTOR_TABLE_WORDS, {}};
  u.range(1, 3);
  u.range(cntl::ft_word::FIRST_POINT, 2 * std::min(count_of(d(first + 2)), cntl::FACTOR_TABLE_WORDS));
  return u;
}

UsedWords used_time_step_set(const Words& d, int32_t first) {
  UsedWords u{cntl::TIME_STEP_SET_WORDS, {}};
  u.range(1, 2 + std::min(count_of(d(first + 1)), cntl::TIME_STEP_SET_WORDS));
  u.range(cntl::ts_word::MIN_DT, cntl::TIME_STEP_SET_WORDS - cntl::ts_word::MIN_DT + 1);
  return u;
}

using UsedOf = UsedWords (*)(const Words&, int32_t);

struct SectionKind {
  int32_t size;
  Match match;
  UsedOf used;
  std::string_view exceed;  ///< message when appended entries do not fit
};

/// Placement of every section of one storage, walked with that storage's own header.
struct Layout {
  Section sv, trips, exprs, tt, ft, ts;
  int32_t stop_count = 0;  ///< word of the stop-trip count, 0 when there is no list
  int32_t stop_ids = 0;    ///< ids the list can hold within the storage
};

Layout layout(const cntl::Header& h) {
  const cntl::Sections s = cntl::sections(h);
  Layout l;
  l.sv = place(s.signal_vars, h.NSV, cntl::SIGNAL_VAR_WORDS);
  l.trips = place(s.trips, h.NTRIP, cntl::TRIP_WORDS);
  l.exprs = place(s.exprs, h.NSE, cntl::SIGNAL_EXPR_WORDS);
  l.tt = place(s.trip_of_trips, h.NTT, cntl::TRIP_OF_TRIPS_WORDS);
  l.ft = place(s.factor_tables, h.NFT, cntl::FACTOR_TABLE_WORDS);
  int64_t next = s.end;
  if (h.NSTOP >= 1) {
    if (next >= 1 && next <= CNTL_WORDS) {
      l.stop_count = static_cast<int32_t>(next);
      l.stop_ids = static_cast<int32_t>(std::min<int64_t>(h.NSTOP, CNTL_WORDS - next));
    }
    next += 1 + static_cast<int64_t>(std::clamp(h.NSTOP, 0, CNTL_WORDS + 1));
  }
  l.ts = place(next, h.NTS, cntl::TIME_STEP_SET_WORDS);
  return l;
}

class Merge {
 public:
  Merge(Words& live, const Words& dumped, const GLB_T& glb, const CPT_T& cpt)
      : live_(live), dumped_(dumped), glb_(glb), cpt_(cpt) {}

  void run() {
    const cntl::Header dh = cntl::header(dumped_);
    if (dh.L == cntl::HEADER_WORDS) return;  // header only: nothing to merge
    const cntl::Header lh = cntl::header(live_);
    const Layout d = layout(dh), l = layout(lh);
    const bool small = dh.NSV > lh.NSV || dh.NTRIP > lh.NTRIP || cntl::whole(dumped_(4)) > cntl::whole(live_(4)) ||
                       dh.NSE > lh.NSE || dh.NTT > lh.NTT || dh.NFT > lh.NFT || dh.NSTOP > lh.NSTOP || dh.NTS > lh.NTS;
    if (small) message(recntl_text::STORAGE_TOO_SMALL);

    merge(l.sv, d.sv, {cntl::SIGNAL_VAR_WORDS, Match::MAGNITUDE, used_signal_var, recntl_text::SIGNAL_VAR_EXCEED});
    if (dh.NTRIP < 1) return;  // a dump without trips carries nothing after its signal variables
    merge(l.trips, d.trips, {cntl::TRIP_WORDS, Match::EQUAL, used_trip, recntl_text::TRIP_EXCEED});

    struct Later {
      int32_t dumped_dim, live_dim;
      const Section &live, &dump;
      SectionKind kind;
      std::string_view too_many;
    };
    const Later later[] = {
        {dh.NSE, lh.NSE, l.exprs, d.exprs,
         {cntl::SIGNAL_EXPR_WORDS, Match::EQUAL, used_expr, recntl_text::EXPR_EXCEED}, recntl_text::EXPR_TOO_MANY},
        {dh.NTT, lh.NTT, l.tt, d.tt,
         {cntl::TRIP_OF_TRIPS_WORDS, Match::EQUAL, used_trip_of_trips, recntl_text::TT_EXCEED}, recntl_text::TT_TOO_MANY},
        {dh.NFT, lh.NFT, l.ft, d.ft,
         {cntl::FACTOR_TABLE_WORDS, Match::EQUAL, used_factor_table, recntl_text::FT_EXCEED}, recntl_text::FT_TOO_MANY},
    };
    for (const Later& s : later) {
      if (s.dumped_dim < 1) continue;
      if (s.live_dim < s.dumped_dim) message(s.too_many);
      merge(s.live, s.dump, s.kind);
    }
    if (dh.NSTOP >= 1) {
      if (lh.NSTOP < dh.NSTOP) message(recntl_text::STOP_TOO_MANY);
      merge_stop_list(l, d, lh.NSTOP);
    }
    if (dh.NTS >= 1) {
      if (lh.NTS < dh.NTS) message(recntl_text::TS_TOO_MANY);
      merge(l.ts, d.ts, {cntl::TIME_STEP_SET_WORDS, Match::EQUAL, used_time_step_set, recntl_text::TS_EXCEED});
    }
  }

 private:
  /// Appends the dumped entries of one section that the live section does not hold.
  void merge(const Section& live, const Section& dump, const SectionKind& kind) {
    if (live.slots < 1) return;
    int32_t free = 1;  // first free live slot; the slots before it are the live entries
    while (free <= live.slots && live_(slot_word(live, kind.size, free)) != 0.0) ++free;
    if (free > live.slots) return;  // full: nothing is merged, and that is no fault
    const int32_t entries = free - 1;
    for (int32_t j = 1; j <= dump.slots; ++j) {
      const int32_t from = slot_word(dump, kind.size, j);
      const double id = dumped_(from);
      if (id == 0.0) break;
      if (present(live, kind, entries, id)) continue;
      if (free > live.slots) {
        message(kind.exceed);
        return;
      }
      const int32_t to = slot_word(live, kind.size, free);
      const UsedWords u = kind.used(dumped_, from);
      for (int32_t w = 1; w <= kind.size; ++w)
        if (u.used(w)) live_(to + w - 1) = dumped_(from + w - 1);
      ++free;
    }
  }

  bool present(const Section& live, const SectionKind& kind, int32_t entries, double id) const {
    const double wanted = kind.match == Match::MAGNITUDE ? std::abs(id) : id;
    for (int32_t i = 1; i <= entries; ++i)
      if (live_(slot_word(live, kind.size, i)) == wanted) return true;
    return false;
  }

  /// Stop trips: ids of the dump whose magnitude the live list lacks, appended until
  /// the live list is full; the list is compared with the ids appended so far as well.
  void merge_stop_list(const Layout& l, const Layout& d, int32_t live_dim) {
    if (l.stop_count == 0 || d.stop_count == 0) return;
    const int32_t capacity = std::min(live_dim, l.stop_ids);
    int32_t n = std::clamp(cntl::whole(live_(l.stop_count)), 0, capacity);
    if (n >= capacity) return;
    const int32_t dumped_ids = std::clamp(cntl::whole(dumped_(d.stop_count)), 0, d.stop_ids);
    for (int32_t k = 1; k <= dumped_ids && n < capacity; ++k) {
      const double id = dumped_(d.stop_count + k);
      bool known = false;
      for (int32_t i = 1; i <= n && !known; ++i) known = std::abs(live_(l.stop_count + i)) == std::abs(id);
      if (known) continue;
      ++n;
      live_(l.stop_count + n) = id;
      live_(l.stop_count) = n;
    }
  }

  void message(std::string_view text) {
    const interface::CurrentComponent cc = interface::current_component(cpt_, glb_.NCOMP);
    interface::WRITE_MESSAGE(interface::SEVERITY_FATAL, text, 3, glb_, cc.type, cc.number);
  }

  Words& live_;
  const Words& dumped_;
  const GLB_T& glb_;
  const CPT_T& cpt_;
};

}  // namespace

void RECNTL(Farr<double, CNTL_WORDS>& live, const Farr<double, CNTL_WORDS>& dumped, const GLB_T& glb,
            const CPT_T& cpt) {
  Merge(live, dumped, glb, cpt).run();
}

}  // namespace vtd::dump
