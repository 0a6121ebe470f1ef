/*
 * Formats the solver's messages and sends them to the host's message log. The detail functions
 * build fixed-width, Fortran-style numbers. WRITE_MESSAGE routes a warning to a framed block and
 * any other severity to a fatal block that ends with PLEXIT. Every line reaches the host through
 * MSGLOG_SINK, which pads it to a fixed length and drops it when no log callback is set.
 */
#include "base/messages.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "attempt_report.h"
#include "base/utilities.h"
#include "engine.h"
#include "fstring.h"
#include "ppl.h"
#include "msglog.h"
#include "platform/units.h"

namespace vtd::interface {

namespace detail {

std::string format_es(double value, int width, int digits) {
  std::string body;
  if (std::isnan(value)) {
    body = "NaN";
  } else if (std::isinf(value)) {
    body = value > 0 ? "Infinity" : "-Infinity";
    // Infinity falls back to Inf when the full word does not fit the width.
    if (static_cast<int>(body.size()) > width) body = value > 0 ? "Inf" : "-Inf";
  } else {
    char buf[64];
    // digits counts the decimals after the leading digit: 1234.5 with 5 gives 1.23450E+03, which
    // fits width 12 with one leading blank.
    std::snprintf(buf, sizeof buf, "%.*E", digits, value);
    // buf is [-]d.ddddE(+|-)dd[d]; rebuild the exponent the Fortran way.
    std::string s(buf);
    const std::size_t e = s.find('E');
    const std::string mantissa = s.substr(0, e);
    const int exponent = std::atoi(s.c_str() + e + 1);
    char ebuf[16];
    // A three-digit exponent drops the E to keep its sign, so 1e150 becomes 1.00000+150.
    if (std::abs(exponent) <= 99)
      std::snprintf(ebuf, sizeof ebuf, "E%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    else
      std::snprintf(ebuf, sizeof ebuf, "%c%03d", exponent < 0 ? '-' : '+', std::abs(exponent));
    body = mantissa + ebuf;
  }
  // A result that is too wide becomes width asterisks rather than a longer field.
  if (static_cast<int>(body.size()) > width) return std::string(static_cast<std::size_t>(width), '*');
  return std::string(static_cast<std::size_t>(width) - body.size(), ' ') + body;
}

std::string format_e(double value, int width, int digits) {
  std::string body;
  if (std::isnan(value)) {
    body = "NaN";
  } else if (std::isinf(value)) {
    body = value > 0 ? "Infinity" : "-Infinity";
    if (static_cast<int>(body.size()) > width) body = value > 0 ? "Inf" : "-Inf";
  } else {
    // d.ddd...E(+|-)xx rounded to `digits` significant digits, then shifted behind "0.".
    char buf[64];
    // Rounds to digits significant digits; the point is then removed and the exponent raised by
    // one, so 1234.5 with 6 digits gives 0.123450E+04.
    std::snprintf(buf, sizeof buf, "%.*E", digits - 1, value);
    const std::string s(buf);
    const std::size_t e = s.find('E');
    const bool negative = s[0] == '-';
    std::string mantissa = s.substr(negative ? 1 : 0, e - (negative ? 1 : 0));
    mantissa.erase(1, 1);  // the point
    // Zero keeps exponent 0, giving 0.000000E+00 for six digits rather than E+01.
    const int exponent = value == 0.0 ? 0 : std::atoi(s.c_str() + e + 1) + 1;
    char ebuf[16];
    if (std::abs(exponent) <= 99)
      std::snprintf(ebuf, sizeof ebuf, "E%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    else
      std::snprintf(ebuf, sizeof ebuf, "%c%03d", exponent < 0 ? '-' : '+', std::abs(exponent));
    body = std::string(negative ? "-" : "") + "0." + mantissa + ebuf;
  }
  if (static_cast<int>(body.size()) > width) return std::string(static_cast<std::size_t>(width), '*');
  return std::string(static_cast<std::size_t>(width) - body.size(), ' ') + body;
}

std::string format_int(int64_t value, int width) {
  std::string body = std::to_string(value);
  // NSTEP 1234567 in width 6 gives six asterisks.
  if (static_cast<int>(body.size()) > width) return std::string(static_cast<std::size_t>(width), '*');
  return std::string(static_cast<std::size_t>(width) - body.size(), ' ') + body;
}

std::string format_text_right(std::string_view text, int width) {
  const std::size_t w = static_cast<std::size_t>(width);
  // A long text keeps its first width characters; a short one is right-aligned.
  if (text.size() >= w) return std::string(text.substr(0, w));
  return std::string(w - text.size(), ' ') + std::string(text);
}

}  // namespace detail

namespace {

constexpr std::string_view START_FATAL = "          ** Fatal Error **";
constexpr std::string_view START_WARNING = "          **   Warning   **";

/// Hands a composed line to the sink as a MESSAGE_LINE-character line of class 1.
void emit(const std::string& line, intptr_t log) { MSGLOG_SINK(line, CLASS_MESSAGE, log, MESSAGE_LINE); }

std::string time_line(double time, const GLB_T& glb) {
  return "     TIMET=" + detail::format_es(time, 12, 5) + "   DELT=" + detail::format_es(glb.DELT, 12, 6) +
         "   NSTEP=" + detail::format_int(glb.NSTEP, 6);
}

void write_warning(std::string_view text, int32_t frame_width, const GLB_T& glb, std::string_view comp_type,
                   int32_t comp_num, std::string_view unit, intptr_t log) {
  // Groups of eight asterisks covering 10 x frame_width characters; the line holds at most 25.
  int64_t groups = (10 * static_cast<int64_t>(frame_width) - 1) / 8 + 1;
  if (groups < 0) groups = 0;
  if (groups > static_cast<int64_t>(MESSAGE_LINE / 8)) groups = MESSAGE_LINE / 8;
  const std::string frame(static_cast<std::size_t>(groups) * 8, '*');
  emit(frame, log);
  // Built by append rather than `" " + std::string(text)`: g++ 12 at -O3 reports a false
  // -Wrestrict on the inlined operator+ of a literal and a temporary string.
  std::string line(1, ' ');
  line.append(text);
  emit(line, log);
  emit(frame, log);
  // Uses TIMET_LAST here, while a fatal message's time line uses TIMET.
  if (glb.DELT != DELT_UNSET) {  // a time line only once the run has a time step
    emit(time_line(glb.TIMET_LAST, glb) + "     OITNO=" + detail::format_int(glb.OITNO, 6) +
             "   NUM=" + detail::format_int(comp_num, 6) + "   " + detail::format_text_right(comp_type, 10),
         log);
  }
  if (!unit.empty()) emit(unit_line(unit), log);
}

/// Header, text and time line, then the end of the run. Unlike a warning's, a fatal
/// message's time line names no component: comp_type and comp_num are not shown.
void write_fatal(int32_t severity, std::string_view text, const GLB_T& glb, std::string_view unit, intptr_t log) {
  // A negative severity gets the warning header instead of the fatal one.
  emit(std::string(severity >= 0 ? START_FATAL : START_WARNING), log);
  emit(std::string(START_WARNING) + std::string(text), log);
  emit(time_line(glb.TIMET, glb), log);
  if (!unit.empty()) emit(unit_line(unit), log);
  // Closes and deletes both dump files and logs the error end, whatever the severity.
  PLEXIT(1, log);
}

}  // namespace

void MSGLOG_SINK(std::string_view line, int32_t msg_class, intptr_t host_log, std::size_t length) {
  // A zero handle, or a log with no write callback, drops the line silently.
  if (host_log == 0) return;
  const auto* log = reinterpret_cast<const VTD_MSGLOG*>(host_log);
  if (log->write == nullptr) return;
  // The callback always receives exactly length characters, blank-filled, with the length passed
  // alongside.
  std::string padded(length, ' ');
  copy_blank_padded(line, padded.data(), length);
  log->write(log->context, padded.data(), length, msg_class);
}

intptr_t host_log_of(const GLB_T& glb) {
  if (!glb.PPL_ARRAY.associated()) return 0;
  intptr_t address = 0;
  // The address is read through the first PPL element; 0 is returned when that array is not
  // associated.
  PPLGETADDRESSMESSAGELOG(glb.PPL_ARRAY.element(1), &address);
  return address;
}

std::string unit_line(std::string_view unit) { return "     UNIT=" + std::string(unit); }

void WRITE_MESSAGE(int32_t severity, std::string_view text, int32_t frame_width, const GLB_T& glb,
                   std::string_view comp_type, int32_t comp_num) {
  if (!glb.PPL_ARRAY.associated()) return;
  // Only the instance being integrated has its component records at hand.
  const bool bound = engine().MODULE_POINTERS.GLB == &glb;
  WRITE_MESSAGE(severity, text, frame_width, glb, comp_type, comp_num,
                bound ? UNIT_NAME(comp_type, comp_num) : std::string());
}

void WRITE_MESSAGE(int32_t severity, std::string_view text, int32_t frame_width, const GLB_T& glb,
                   std::string_view comp_type, int32_t comp_num, std::string_view unit) {
  if (!glb.PPL_ARRAY.associated()) return;
  const intptr_t log = host_log_of(glb);
  // PLEXIT returns after closing the files and logging, so control goes on and the message below
  // is still written, as a fatal block for severities above 3.
  if (severity < 0 || severity > 3) PLEXIT(1, log);
  if (severity == SEVERITY_WARNING) {
    write_warning(text, frame_width, glb, comp_type, comp_num, unit, log);
    return;
  }
  write_fatal(severity, text, glb, unit, log);
}

void WARNING_LINE(std::string_view text, const GLB_T& glb) {
  const intptr_t log = host_log_of(glb);
  if (log == 0) return;
  const std::string line = "** Warning ** " + std::string(text);
  // Passes the line's own size, so a warning line is neither padded nor cut.
  MSGLOG_SINK(line, CLASS_MESSAGE, log, line.size());
}

void WARN_FAILED_ATTEMPT(const GLB_T& glb, int32_t failures) {
  char head[160];
  std::snprintf(head, sizeof head, "STEP ATTEMPT FAILED: STEP %d AT TIMET %.6g DELT %.4g, FAILURE %d OF THE STEP: ",
                glb.NSTEP + 1, glb.TIMET, glb.DELT, failures);
  WARNING_LINE(head + attempt::describe(attempt::report()), glb);
}

void STDOUT_LINE(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  // Flushed per line so the output appears at once even when stdout is buffered.
  std::fflush(stdout);
}

void WRITE_BANNER(std::string_view version, intptr_t host_log) {
  constexpr std::size_t WIDTH = 54;
  const std::string edge(WIDTH, '+');
  const std::string hashes = "+" + std::string(52, '#') + "+";
  const std::string empty = "+#" + std::string(50, ' ') + "#+";
  constexpr std::string_view TITLE = "Vantrel Dynamic Solver";
  // Centres the title in the 50 columns between the borders: 22 characters leave 14 blanks on each
  // side.
  const std::size_t left = (50 - TITLE.size()) / 2;
  const std::string title = "+#" + std::string(left, ' ') + std::string(TITLE) +
                            std::string(50 - TITLE.size() - left, ' ') + "#+";
  // The version line is composed in a 60-character buffer and passed whole.
  std::string version_line = "+#                Version: " + std::string(version) + "               #+";
  // The version line is cut or blank-filled to 60 characters, wider than the 54 of the other
  // lines.
  version_line.resize(60, ' ');

  const std::string lines[] = {edge, hashes, empty, title, empty, empty, version_line, empty, hashes, edge};
  for (const std::string& line : lines)
    MSGLOG_SINK(line, CLASS_NOTE, host_log, &line == &lines[6] ? 60 : WIDTH);
}

void CLOSE_RUN_FILES() {
  platform::units().close(DUMP_UNIT_1, /*delete_file=*/true);
  platform::units().close(DUMP_UNIT_2, /*delete_file=*/true);
}

void PLEXIT(int32_t status, intptr_t host_log) {
  // Files are closed before the final line is logged; 45 and 47 are the exact lengths of the two
  // texts, so neither is padded.
  CLOSE_RUN_FILES();
  if (status == 0)
    MSGLOG_SINK("PLEXIT - simulation has finished successfully", CLASS_NOTE, host_log, 45);
  else
    MSGLOG_SINK("PLEXIT - simulation has finished with an error!", CLASS_ERROR_END, host_log, 47);
}

}  // namespace vtd::interface
