// Validation of the control storage before the signal-variable update and the trip
// evaluation read it.
//
// The storage reaches an instance only through a restart merge of a crash dump, so it is
// file input: its counts decide where entries lie and its codes select branches. Every
// count, state and operand that a reader would use is checked here, and every word it
// would read is finite, so that the readers can trust what they read and nothing reads
// outside the 200 words.
#include <cmath>
#include <string>

#include "base/control_storage.h"

namespace vtd::interface::cntl {

namespace {

/// A count word: finite, whole, not negative and of a size that can be summed safely.
bool count_word(double w) noexcept {
  return std::isfinite(w) && w >= 0.0 && w <= 1.0e6 && w == std::trunc(w);
}

/// The first empty slot ends a section; slots after it are never read.
bool slot_used(const GEN_T& gen, int32_t first) { return whole(gen.CNTL(first)) != 0; }

std::string finite_words(const GEN_T& gen, int32_t first, int32_t size) {
  for (int32_t k = first; k < first + size; ++k)
    if (!std::isfinite(gen.CNTL(k))) return "WORD " + std::to_string(k) + " NOT FINITE";
  return {};
}

/// Header words 1 to `last_count` (2: NSV only; 7: up to NFT) and the sections they
/// place, within the used length and the storage.
std::string header_and_sections(const GEN_T& gen, int32_t last_count, Header& h, Sections& s) {
  const double L = gen.CNTL(1);
  if (!std::isfinite(L) || L != std::trunc(L) || L < HEADER_WORDS || L > CNTL_WORDS) return "USED LENGTH INVALID";
  for (int32_t k = 2; k <= last_count; ++k) {
    if (k == 4) continue;  // reserved word
    if (!count_word(gen.CNTL(k))) return "COUNT WORD " + std::to_string(k) + " INVALID";
  }
  h = header(gen);
  if (last_count < 7) h.NTRIP = h.NSE = h.NTT = h.NFT = 0;  // not read by this reader
  s = sections(h);
  if (s.end - 1 > h.L) return "SECTIONS BEYOND USED LENGTH";
  return {};
}

std::string signal_vars(const GEN_T& gen, const Header& h, const Sections& s) {
  for (int32_t i = 1; i <= h.NSV; ++i) {
    const int32_t first = s.signal_vars + SIGNAL_VAR_WORDS * (i - 1);
    if (!slot_used(gen, first)) break;
    if (std::string e = finite_words(gen, first, SIGNAL_VAR_WORDS); !e.empty()) return e;
  }
  return {};
}

std::string trip_entries(const GEN_T& gen, const Header& h, const Sections& s) {
  for (int32_t i = 1; i <= h.NTRIP; ++i) {
    const int32_t first = s.trips + TRIP_WORDS * (i - 1);
    if (!slot_used(gen, first)) break;
    if (std::string e = finite_words(gen, first, TRIP_WORDS); !e.empty()) return e;
    if (whole(gen.CNTL(first + trip_word::SELECTOR - 1)) > trip_word::MAX_SELECTOR) return "TRIP SELECTOR ABOVE 6";
    const int32_t band = whole(gen.CNTL(first + trip_word::BAND_STATE - 1));
    if (band < 1 || band > 3) return "TRIP BAND STATE INVALID";
    for (int32_t p = 1; p <= trip_word::PENDING_RECORDS; ++p) {
      const int32_t rec = first + trip_word::FIRST_PENDING - 1 + record_word::SIZE * (p - 1);
      const int32_t state = whole(gen.CNTL(rec + record_word::BAND_STATE - 1));
      if (state < 0 || state > 3) return "PENDING BAND STATE INVALID";
    }
  }
  return {};
}

bool operand_defined(int32_t op, int32_t term) noexcept {
  if (op <= operand::CONSTANT_LAST) return true;
  if (op <= operand::TERM_BASE || op > operand::TERM_LAST) return false;
  return op - operand::TERM_BASE < term;  // only results already computed
}

std::string expressions(const GEN_T& gen, const Header& h, const Sections& s) {
  for (int32_t i = 1; i <= h.NSE; ++i) {
    const int32_t first = s.exprs + SIGNAL_EXPR_WORDS * (i - 1);
    if (!slot_used(gen, first)) break;
    if (std::string e = finite_words(gen, first, SIGNAL_EXPR_WORDS); !e.empty()) return e;
    const double n = gen.CNTL(first + expr_word::NTERMS - 1);
    if (!count_word(n) || n > expr_word::MAX_TERMS) return "EXP. TERM COUNT INVALID";
    for (int32_t t = 1; t <= static_cast<int32_t>(n); ++t) {
      const int32_t term = first + expr_word::FIRST_TERM - 1 + expr_word::TERM_WORDS * (t - 1);
      for (int32_t k = 1; k <= 2; ++k)
        if (!operand_defined(whole(gen.CNTL(term + k)), t)) return "EXP. OPERAND UNDEFINED";
    }
  }
  return {};
}

std::string trip_of_trips(const GEN_T& gen, const Header& h, const Sections& s) {
  for (int32_t i = 1; i <= h.NTT; ++i) {
    const int32_t first = s.trip_of_trips + TRIP_OF_TRIPS_WORDS * (i - 1);
    if (!slot_used(gen, first)) break;
    if (std::string e = finite_words(gen, first, TRIP_OF_TRIPS_WORDS); !e.empty()) return e;
    const double n = gen.CNTL(first + tt_word::NTRIPS - 1);
    if (!count_word(n) || n > tt_word::MAX_TRIPS) return "TRIP TRIPS COUNT INVALID";
  }
  return {};
}

std::string factor_tables(const GEN_T& gen, const Header& h, const Sections& s) {
  for (int32_t i = 1; i <= h.NFT; ++i) {
    const int32_t first = s.factor_tables + FACTOR_TABLE_WORDS * (i - 1);
    if (!slot_used(gen, first)) break;
    if (std::string e = finite_words(gen, first, FACTOR_TABLE_WORDS); !e.empty()) return e;
    // A count of 0 or less is read as the factor itself.
    if (gen.CNTL(first + ft_word::NPOINTS - 1) > ft_word::MAX_POINTS) return "FACTOR POINTS ABOVE 10";
  }
  return {};
}

}  // namespace

std::string validate(const GEN_T& gen, Reader reader) {
  const int32_t count_word_of_reader = reader == Reader::SIGNAL_VARIABLES ? 2 : 3;
  const double count = gen.CNTL(count_word_of_reader);
  if (count == 0.0) return {};  // nothing to read; later header words are not looked at
  if (!count_word(count)) return "COUNT WORD " + std::to_string(count_word_of_reader) + " INVALID";

  Header h;
  Sections s;
  if (reader == Reader::SIGNAL_VARIABLES) {
    if (std::string e = header_and_sections(gen, 2, h, s); !e.empty()) return e;
    return signal_vars(gen, h, s);
  }
  if (std::string e = header_and_sections(gen, 7, h, s); !e.empty()) return e;
  for (auto check : {signal_vars, trip_entries, expressions, trip_of_trips, factor_tables})
    if (std::string e = check(gen, h, s); !e.empty()) return e;
  return {};
}

}  // namespace vtd::interface::cntl
