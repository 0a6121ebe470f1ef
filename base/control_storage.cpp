/*
 * Reads the control storage GEN.CNTL as 1-based words. The header gives slot counts, and
 * sections() chains those counts into the first word of each entry section. The find functions
 * walk a section slot by slot for an identifier. The stop-trip list and the time-step data sets
 * are located backwards from the used length L. Every derived location passes within() before it
 * is returned, so a corrupt header yields nothing.
 */
#include "base/control_storage.h"

#include <algorithm>
#include <cmath>

namespace vtd::interface::cntl {

int32_t whole(double word) noexcept {
  // Magnitudes above 2e9 give 0 so the cast stays inside int32_t, and NaN and infinities give 0
  // too; 7.9 gives 7 and -3.7 gives -3.
  if (!std::isfinite(word) || std::fabs(word) > 2.0e9) return 0;
  return static_cast<int32_t>(word);  // truncation towards zero
}

bool within(int32_t first, int32_t count) noexcept {
  // Summed in 64 bits so a large first word cannot wrap; a count of 0 passes for any first word up
  // to CNTL_WORDS + 1.
  return first >= 1 && count >= 0 && static_cast<int64_t>(first) + count - 1 <= CNTL_WORDS;
}

Header header(const GEN_T& gen) noexcept { return header(gen.CNTL); }

Header header(const Farr<double, CNTL_WORDS>& c) noexcept {
  Header h;
  h.L = whole(c(1));
  h.NSV = whole(c(2));
  h.NTRIP = whole(c(3));
  // Word 4 is not read into the header.
  h.NSE = whole(c(5));
  h.NTT = whole(c(6));
  h.NFT = whole(c(7));
  h.NSTOP = whole(c(8));
  h.NTS = whole(c(9));
  return h;
}

namespace {

std::optional<int32_t> find_entry(const GEN_T& gen, int32_t first, int32_t slots, int32_t size, int32_t id) {
  // A slot count of 0 or less runs no iteration and returns nothing.
  for (int32_t i = 1; i <= slots; ++i) {
    const int64_t w = first + static_cast<int64_t>(size) * (i - 1);
    // Clamping w to CNTL_WORDS + 1 before the narrowing cast lets within() refuse slots past the
    // storage without wrapping; with size 7 from word 10, slot 3 starts at 24.
    if (!within(static_cast<int32_t>(std::min<int64_t>(w, CNTL_WORDS + 1)), size)) return std::nullopt;
    const int32_t entry_id = whole(gen.CNTL(static_cast<int32_t>(w)));
    if (entry_id == 0) return std::nullopt;  // first empty slot ends the section
    if (entry_id == id) return static_cast<int32_t>(w);
  }
  return std::nullopt;
}

}  // namespace

std::optional<int32_t> find_signal_var(const GEN_T& gen, int32_t id) noexcept {
  const Header h = header(gen);
  return find_entry(gen, HEADER_WORDS + 1, h.NSV, SIGNAL_VAR_WORDS, id);
}

std::optional<int32_t> find_signal_var_magnitude(const GEN_T& gen, int32_t id) noexcept {
  const Header h = header(gen);
  for (int32_t i = 1; i <= h.NSV; ++i) {
    const int64_t w = HEADER_WORDS + 1 + static_cast<int64_t>(SIGNAL_VAR_WORDS) * (i - 1);
    if (!within(static_cast<int32_t>(std::min<int64_t>(w, CNTL_WORDS + 1)), SIGNAL_VAR_WORDS)) return std::nullopt;
    const int32_t entry_id = whole(gen.CNTL(static_cast<int32_t>(w)));
    if (entry_id == 0) return std::nullopt;
    // Matches either sign, so a negative identifier is found by its magnitude; id 0 never matches,
    // because an identifier of 0 ends the scan first.
    if (entry_id == id || entry_id == -id) return static_cast<int32_t>(w);
  }
  return std::nullopt;
}

Sections sections(const Header& h) noexcept {
  // Counts beyond the storage are cut so that the sums cannot overflow; such a header
  // puts its later sections past the 200 words, where within() refuses them.
  auto count = [](int32_t n) { return static_cast<int64_t>(std::clamp(n, 0, CNTL_WORDS + 1)); };
  auto cut = [](int64_t w) { return static_cast<int32_t>(std::min<int64_t>(w, 100 * CNTL_WORDS)); };
  Sections s;
  // With NSV 2 and NTRIP 1, signal_vars is 10, trips 10 + 14 = 24 and exprs 24 + 80 = 104.
  int64_t w = HEADER_WORDS + 1;
  s.signal_vars = cut(w);
  w += SIGNAL_VAR_WORDS * count(h.NSV);
  s.trips = cut(w);
  w += TRIP_WORDS * count(h.NTRIP);
  s.exprs = cut(w);
  w += SIGNAL_EXPR_WORDS * count(h.NSE);
  s.trip_of_trips = cut(w);
  w += TRIP_OF_TRIPS_WORDS * count(h.NTT);
  s.factor_tables = cut(w);
  w += FACTOR_TABLE_WORDS * count(h.NFT);
  s.end = cut(w);
  return s;
}

std::optional<int32_t> find_expr(const GEN_T& gen, int32_t id) noexcept {
  const Header h = header(gen);
  return find_entry(gen, sections(h).exprs, h.NSE, SIGNAL_EXPR_WORDS, id);
}

std::optional<int32_t> find_trip_of_trips(const GEN_T& gen, int32_t id) noexcept {
  const Header h = header(gen);
  return find_entry(gen, sections(h).trip_of_trips, h.NTT, TRIP_OF_TRIPS_WORDS, id);
}

std::optional<int32_t> find_factor_table(const GEN_T& gen, int32_t id) noexcept {
  const Header h = header(gen);
  return find_entry(gen, sections(h).factor_tables, h.NFT, FACTOR_TABLE_WORDS, id);
}

std::optional<int32_t> find_trip(const GEN_T& gen, int32_t id) noexcept {
  const Header h = header(gen);
  // Bounding NSV keeps the offset product small before the trips' start is computed directly.
  if (h.NSV < 0 || h.NSV > CNTL_WORDS) return std::nullopt;
  return find_entry(gen, HEADER_WORDS + 1 + SIGNAL_VAR_WORDS * h.NSV, h.NTRIP, TRIP_WORDS, id);
}

std::optional<int32_t> stop_list(const GEN_T& gen) noexcept {
  const Header h = header(gen);
  if (h.NSTOP < 1 || h.NTS < 0 || h.NTS > CNTL_WORDS) return std::nullopt;
  // The time-step sets fill the 15 * NTS words before L, and the stop list the NSTOP words before
  // them: L 150, NTS 2 and NSTOP 3 give 117, with the sets at 120 and 135.
  const int64_t first = static_cast<int64_t>(h.L) - TIME_STEP_SET_WORDS * static_cast<int64_t>(h.NTS) - h.NSTOP;
  if (first < 1 || first > CNTL_WORDS || !within(static_cast<int32_t>(first), h.NSTOP)) return std::nullopt;
  return static_cast<int32_t>(first);
}

std::optional<int32_t> time_step_set(const GEN_T& gen, int32_t i) noexcept {
  const Header h = header(gen);
  if (i < 1 || i > h.NTS || h.NTS > CNTL_WORDS) return std::nullopt;
  // Set i lies 15 * (i - 1) words after the start that stop_list also uses.
  const int64_t first = static_cast<int64_t>(h.L) - TIME_STEP_SET_WORDS * static_cast<int64_t>(h.NTS) +
                        TIME_STEP_SET_WORDS * static_cast<int64_t>(i - 1);
  if (first < 1 || first > CNTL_WORDS || !within(static_cast<int32_t>(first), TIME_STEP_SET_WORDS)) return std::nullopt;
  return static_cast<int32_t>(first);
}

std::optional<double> trip_fired(const GEN_T& gen, int32_t first, double now) noexcept {
  const auto trip = entry(gen, first);
  // Both -1 and 1 count as a set output. The entry is read unchecked, so first has to come from
  // find_trip.
  if (trip.word(trip_word::OUTPUT_STATE) == 0.0) return std::nullopt;
  // now 5 with change time 3.5 gives 1.5; now -2 with change time 0 gives 0.
  return std::max(0.0, now) - trip.word(trip_word::CHANGE_TIME);
}

}  // namespace vtd::interface::cntl
