/*
 * Formats REAL(8) and INTEGER(4) values into fixed-width records and writes the state listing
 * through a ListingUnit. The ListingUnit opens its file once per host call, writes one record per
 * line and keeps a failure flag that stays set until read. EKM_WRITE_STATE first moves the output
 * schedule on. It then writes the component blocks, the slug catcher block and the pig block, in
 * that order. Last, it reads and clears the failure flag, so one warning covers the whole listing.
 * Each block helper builds its output from opener, value and closer records.
 */
#include "keyword/state_listing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "base/messages.h"
#include "platform/units.h"

namespace vtd::keyword {

// ---------------------------------------------------------------------------------------
// Records

std::string format_e15_7e4(double value) {
  constexpr int WIDTH = 15;
  // Non-finite values keep the same 15-character width as finite ones, right-aligned: NaN becomes
  // 12 blanks followed by "NaN".
  if (!std::isfinite(value)) {
    std::string t = std::isnan(value) ? "NaN" : (value < 0 ? "-Infinity" : "Infinity");
    return std::string(WIDTH - t.size(), ' ') + t;
  }
  // 0.d1d2...d7 x 10^e: the seven significant digits of %.6e, one decade up.
  char buf[32];
  // Taking the digits from %.6e leaves the rounding to the library, including a carry into the
  // exponent: 9.9999999 prints as 1.000000e+01 and ends as 0.1000000E+0002. Printing the absolute
  // value keeps the sign out of buf, so the first digit is always at index 0.
  std::snprintf(buf, sizeof buf, "%.6e", std::fabs(value));
  const std::string s(buf);  // "d.dddddde+XX"
  const std::size_t e_at = s.find('e');
  // Drops the decimal point: "1.000000e+00" gives the digits "1000000", and with the exponent
  // raised by one the result is 0.1000000E+0001.
  const std::string digits = s.substr(0, 1) + s.substr(2, e_at - 2);
  int exponent = std::stoi(s.substr(e_at + 1)) + 1;
  // Zero prints as 0.000000e+00, which would otherwise give E+0001; forcing 0 yields
  // 0.0000000E+0000. Negative zero also compares equal here, and it later keeps the "0." prefix
  // because value != 0.0 fails.
  if (value == 0.0) exponent = 0;
  char exp[16];
  // Every double exponent fits in four digits, so a finite result is always 15 characters: two for
  // "0.", seven digits and six for the exponent.
  std::snprintf(exp, sizeof exp, "E%c%04d", exponent < 0 ? '-' : '+', std::abs(exponent));
  // The leading zero gives way to the sign of a negative value.
  return (std::signbit(value) && value != 0.0 ? "-." : "0.") + digits + exp;
}

std::string format_listing_int(int32_t value) {
  // The padding is 12 minus the length and never negative; INT32_MIN, at 11 characters, still
  // fits, and 42 becomes ten blanks then "42".
  const std::string t = std::to_string(value);
  return std::string(LISTING_INT_WIDTH > static_cast<int>(t.size()) ? LISTING_INT_WIDTH - t.size() : 0, ' ') + t;
}

ListingUnit::~ListingUnit() { close(); }

int32_t ListingUnit::open(const std::string& path) {
  // A later call returns 0 and ignores path, so every listing of one host call goes into the file
  // opened first.
  if (open_) return 0;
  const int32_t ios = platform::units().open(unit_, path, platform::Form::FORMATTED, platform::OpenStatus::REPLACE);
  // open_ is set only on status 0; after a failed open, every record marks a failure instead of
  // writing.
  open_ = ios == 0;
  return ios;
}

void ListingUnit::record(std::string_view line) {
  // failed_ is set only here and cleared only by take_failure, so one failure survives any number
  // of later successful records.
  if (!open_ || platform::units().write_line(unit_, std::string(line)) != 0) failed_ = true;
}

bool ListingUnit::take_failure() noexcept {
  const bool f = failed_;
  failed_ = false;
  return f;
}

void ListingUnit::close() noexcept {
  // A second call finds open_ false and does nothing, so the destructor after an explicit close
  // issues no second platform close.
  if (open_) platform::units().close(unit_);
  open_ = false;
}

void WRITE_REAL_LIST(ListingUnit& unit, std::span<const double> values) {
  for (double v : values) unit.record(format_e15_7e4(v));
}

void WRITE_INT_LIST(ListingUnit& unit, std::span<const int32_t> values) {
  for (int32_t v : values) unit.record(format_listing_int(v));
}

namespace {

// Appended piece by piece: `"\"" + std::string(name)` makes g++ 12 at -O3 report a false
// -Wrestrict on the inlined operator+ of a literal and a temporary string.
void quoted(ListingUnit& u, std::string_view name) {
  std::string text(1, '"');
  text.append(name).push_back('"');
  u.record(text);
}

/// keyword( value )
void single_real(ListingUnit& u, std::string_view keyword, double value) {
  // Three records per value: the opener, the formatted value on a line of its own, and the closer.
  u.record(std::string(keyword) + "(");
  u.record(format_e15_7e4(value));
  u.record(")");
}
void single_int(ListingUnit& u, std::string_view keyword, int32_t value) {
  u.record(std::string(keyword) + "(");
  u.record(format_listing_int(value));
  u.record(")");
}

// ---------------------------------------------------------------------------------------
// Slug catcher and pigs

void slug_catcher_block(ListingUnit& u, const SLUG_CATCHER_STATE_T& s, const GLB_T& glb) {
  u.record("CONDITIONS_ENTRY(");
  u.record("  SOURCE(");
  quoted(u, "Slug Catcher");
  u.record(")");
  single_real(u, "  SLUG_OUT_TIME", glb.TIMET_LAST);
  single_real(u, "  SLUG_LIQ_HEIGHT", s.LEVEL);
  single_real(u, "  SLUG_LIQ_VOLUME", s.LIQ_VOLUME);
  single_real(u, "  SLUG_LIQ_MASS", s.LIQ_MASS);
  single_real(u, "  SLUG_GAS_MASS", s.GAS_MASS);
  single_real(u, "  SLUG_LIQ_FLOW", s.LIQ_OUT_FLOW);
  single_real(u, "  SLUG_GAS_FLOW", s.GAS_OUT_FLOW);
  single_real(u, "  SLUG_GAS_PRESS", s.GAS_PRESS);
  u.record(")");
  u.record(")");
}

void EKM_WRITE_PIGS(ListingUnit& u, const GLB_T& glb, const PIG_TABLE_T& table) {
  // The first `count` slots, in use or not; the count is the host's bookkeeping and is
  // cut to the table.
  const int32_t c = std::clamp(table.NPIGS, 0, PIG_SLOTS);
  // Each lambda copies one field of pigs 1 to c into a local array so the list goes out as one
  // contiguous span; with c of 0 only the opener and the closer are written.
  auto int_list = [&](std::string_view keyword, int32_t PIG_RECORD_T::*field) {
    Farr<int32_t, PIG_SLOTS> v;
    for (int32_t k = 1; k <= c; ++k) v(k) = table.PIG(k).*field;
    u.record(std::string(keyword) + "(");
    WRITE_INT_LIST(u, std::span<const int32_t>(v.data(), static_cast<std::size_t>(c)));
    u.record(")");
  };
  auto real_list = [&](std::string_view keyword, double PIG_RECORD_T::*field) {
    Farr<double, PIG_SLOTS> v;
    for (int32_t k = 1; k <= c; ++k) v(k) = table.PIG(k).*field;
    u.record(std::string(keyword) + "(");
    WRITE_REAL_LIST(u, std::span<const double>(v.data(), static_cast<std::size_t>(c)));
    u.record(")");
  };

  u.record("CONDITIONS_ENTRY(");
  u.record("SOURCE(");
  quoted(u, "Pigging data");
  u.record(")");
  single_real(u, "TIMES", glb.TIMET_LAST);
  single_real(u, "TIME_STEP", glb.DELT);
  int_list("CURRENT_PIG_CELL", &PIG_RECORD_T::CURRENT_PIG_CELL);
  int_list("ENTRY_PIG_CELL", &PIG_RECORD_T::ENTRY_PIG_CELL);
  int_list("OLD_PIG_CELL", &PIG_RECORD_T::OLD_PIG_CELL);
  int_list("PIG_COMPONENT", &PIG_RECORD_T::PIG_COMPONENT);
  int_list("SLUG_FRONT_CELL", &PIG_RECORD_T::SLUG_FRONT_CELL);
  single_int(u, "PIG_IN_COMP_FLAG", table.PIG_IN_COMP_FLAG);
  single_int(u, "NO_OF_LATEST_PIG", table.NO_OF_LATEST_PIG);
  single_real(u, "PIG_ENTRY_TIME", table.PIG_ENTRY_TIME);
  real_list("PIG_LAUNCH_TIME", &PIG_RECORD_T::PIG_LAUNCH_TIME);
  real_list("PIG_POSITION", &PIG_RECORD_T::PIG_POSITION);
  real_list("LAST_CELL_HDP", &PIG_RECORD_T::LAST_CELL_HDP);
  real_list("CURRENT_PIG_VEL", &PIG_RECORD_T::CURRENT_PIG_VEL);
  real_list("OLD_PIG_VEL", &PIG_RECORD_T::OLD_PIG_VEL);
  real_list("SLUG_TRANSFER_VOL", &PIG_RECORD_T::SLUG_TRANSFER_VOL);
  real_list("POSN_SLUG_FRONT", &PIG_RECORD_T::POSN_SLUG_FRONT);
  real_list("CELL_1_DOWN_HDP", &PIG_RECORD_T::CELL_1_DOWN_HDP);
  real_list("CELL_1_DOWN_LVEL", &PIG_RECORD_T::CELL_1_DOWN_LVEL);
  real_list("CELL_2_DOWN_HDP", &PIG_RECORD_T::CELL_2_DOWN_HDP);
  real_list("CELL_2_DOWN_LVEL", &PIG_RECORD_T::CELL_2_DOWN_LVEL);
  int_list("PIG_DOMAIN", &PIG_RECORD_T::PIG_DOMAIN);
  u.record(")");
  u.record(")");
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The listing

void EKM_WRITE_STATE(ListingUnit& unit, const SLUG_CATCHER_STATE_T& SLUG_CATCHER_STATE,
                     Farr<double, 5>& OUTPUT_SCHEDULE, const GLB_T& GLB, const PIG_TABLE_T& PIG_TABLE,
                     const CPT_T& CPT) {
  const intptr_t host_log = interface::host_log_of(GLB);
  // Taken by reference, so the caller's schedule is changed in place.
  double& next_output = OUTPUT_SCHEDULE(output_row::NEXT_OUTPUT);
  // Moves on by at most one interval per call. With next output 10, interval 5 and end time 30, a
  // call that took a step leaves 15. At 30 or later, or with NSTEP 0, the value stays.
  if (GLB.NSTEP != 0 && next_output < GLB.END_TIME) next_output += OUTPUT_SCHEDULE(output_row::OUTPUT_INTERVAL);

  detail::component_blocks(unit, GLB, CPT, host_log);
  if (GLB.THREE_PHASE == 0 && SLUG_CATCHER_STATE.BREAK_MARK != 0) slug_catcher_block(unit, SLUG_CATCHER_STATE, GLB);
  EKM_WRITE_PIGS(unit, GLB, PIG_TABLE);

  // Checked after all three parts, so a failure in any record yields a single warning. The flag is
  // cleared, so the next listing in the same call starts without it. The schedule has already
  // moved on whether or not the listing was written.
  if (unit.take_failure())
    interface::WRITE_MESSAGE(interface::SEVERITY_WARNING, "EKM_WRITE_STATE : STATE LISTING NOT WRITTEN", 5, GLB,
                             "     ", 0);
}

}  // namespace vtd::keyword
