/*
 * Keeps why a step attempt failed in the engine's shared attempt report and turns it into message
 * text. note stores only the first reason until clear resets the report, and also adds further
 * texts only once a reason is held. left_table keeps the first property-table excursion and warns
 * only once per window; new_window resets that flag. Both describe overloads build the uppercase
 * text from the stored fields.
 */
#include "attempt_report.h"

#include <cstdio>

#include "base/messages.h"
#include "base/utilities.h"
#include "engine.h"

namespace vtd::attempt {

namespace {

// An empty or all-blank input gives an empty string.
std::string trimmed(std::string_view s) {
  const std::size_t end = s.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string() : std::string(s.substr(0, end + 1));
}

std::string number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

}  // namespace

ATTEMPT_REPORT_T& report() noexcept { return engine().ATTEMPT; }

void note(std::string_view stage, std::string_view reason, std::string_view comp_type, int32_t component,
          int32_t cell, int32_t face, std::string_view phase, double value) {
  ATTEMPT_REPORT_T& r = report();
  // The first reason of an attempt wins: later notes are dropped until clear.
  if (r.filled) return;
  r.filled = true;
  r.stage = stage;
  r.reason = reason;
  r.comp_type = trimmed(comp_type);
  r.component = component;
  r.unit = interface::UNIT_NAME(comp_type, component);
  r.cell = cell;
  r.face = face;
  r.phase = phase;
  r.value = value;
}

void also(std::string_view text) {
  ATTEMPT_REPORT_T& r = report();
  // Extra texts without a recorded reason are dropped.
  if (!r.filled) return;
  if (!r.others.empty()) r.others += "; ";
  r.others += text;
}

void clear() noexcept { report() = ATTEMPT_REPORT_T{}; }

// e is taken by value, so setting found and unit leaves the caller's record unchanged.
void left_table(TABLE_EXCURSION_T e, const GLB_T& glb) {
  e.found = true;
  e.unit = interface::UNIT_NAME(e.comp_type, e.component);
  e.comp_type = trimmed(e.comp_type);
  ATTEMPT_REPORT_T& r = report();
  // Only the first excursion goes into the report, but each call still reaches the warning check
  // below.
  if (!r.table.found) r.table = e;
  if (engine().TABLE_LEFT_WARNED) return;
  engine().TABLE_LEFT_WARNED = true;
  char head[120];
  std::snprintf(head, sizeof head, "PROPERTY TABLE LEFT: STEP %d AT TIMET %.6g: ", glb.NSTEP + 1, glb.TIMET);
  interface::WARNING_LINE(head + describe(e) + " (THE FIRST CELL OF THE WINDOW TO LEAVE IT)", glb);
}

void new_window() noexcept { engine().TABLE_LEFT_WARNED = false; }

std::string describe(const TABLE_EXCURSION_T& e) {
  // Any quantity other than PRESSURE is given in kelvin.
  const char* unit = e.quantity == "PRESSURE" ? " PA" : " K";
  std::string s = (e.comp_type.empty() ? std::string("COMPONENT") : e.comp_type) + " " + std::to_string(e.component) +
                  " CELL " + std::to_string(e.cell);
  if (!e.unit.empty()) s += " (UNIT " + e.unit + ")";
  return s + " " + e.quantity + " " + number(e.value) + unit + " BEYOND THE TABLE'S " + number(e.low) + " TO " +
         number(e.high) + unit;
}

std::string describe(const ATTEMPT_REPORT_T& r) {
  // A table excursion is shown even when no reason was noted.
  const std::string table = r.table.found ? "; CELL BEYOND THE PROPERTY TABLE: " + describe(r.table) : std::string();
  if (!r.filled) return "no reason recorded" + table;
  std::string s = r.stage + ": " + r.reason;
  if (r.component != 0 || !r.comp_type.empty()) {
    s += " in " + (r.comp_type.empty() ? std::string("COMPONENT") : r.comp_type) + " " + std::to_string(r.component);
    if (r.cell != 0) s += " CELL " + std::to_string(r.cell);
    if (r.face != 0) s += " FACE " + std::to_string(r.face);
    if (!r.unit.empty()) s += " (UNIT " + r.unit + ")";
  }
  if (!r.phase.empty()) s += " " + r.phase;
  // A NaN value is left out of the text.
  if (!std::isnan(r.value)) s += " VALUE " + number(r.value);
  if (!r.others.empty()) s += "; ALSO " + r.others;
  return s + table;
}

}  // namespace vtd::attempt
