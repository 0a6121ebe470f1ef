// Messages of the engine: the formatter, the sink every line goes through, the banner,
// and the end-of-run routine that a fatal message calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "glb.h"

namespace vtd::interface {

/// Message classes handed to the sink with each line.
inline constexpr int32_t CLASS_NOTE = 0;      // banner and run notes
inline constexpr int32_t CLASS_MESSAGE = 1;   // lines of WRITE_MESSAGE
inline constexpr int32_t CLASS_ERROR_END = 2; // the end-of-run line after an error

/// Severities of WRITE_MESSAGE.
inline constexpr int32_t SEVERITY_FATAL = 1;
inline constexpr int32_t SEVERITY_WARNING = 2;

/// Length of a message line as composed and handed to the sink.
inline constexpr std::size_t MESSAGE_LINE = 200;

/// Hands one line to the host's message log (a VTD_MSGLOG at host_log), if the host gave
/// one. The first `length` characters of `line` are passed, blank-padded to that length.
void MSGLOG_SINK(std::string_view line, int32_t msg_class, intptr_t host_log, std::size_t length);

/// Formats a warning (severity 2) or a fatal message (any other severity; the run is then
/// ended through PLEXIT) and hands its lines to the sink. Does nothing while the host
/// pipeline array of glb is not bound. frame_width is the warning frame in tens of
/// characters; comp_type and comp_num name the component (warnings show them). When glb
/// is that of the instance being integrated and the component has a name from the host
/// (UNIT_NAME), one more line names the unit, so that a reader can find it in the network:
/// "     UNIT=<name>", after a warning's time line or before the end of the run.
void WRITE_MESSAGE(int32_t severity, std::string_view text, int32_t frame_width, const GLB_T& glb,
                   std::string_view comp_type, int32_t comp_num);
/// The same with the unit's name given by the caller (empty: no unit line), for callers
/// that know the unit better than the component number does: a valve or swage has no
/// component of its own, and a number that only fills the place names no unit.
void WRITE_MESSAGE(int32_t severity, std::string_view text, int32_t frame_width, const GLB_T& glb,
                   std::string_view comp_type, int32_t comp_num, std::string_view unit);

/// The unit line of WRITE_MESSAGE.
std::string unit_line(std::string_view unit);

/// Hands one warning line (class 1, the class a host shows) to the host's message log of
/// glb, whatever its length: the framed form of WRITE_MESSAGE takes four lines, too many
/// for what is said at every failed step attempt and every step cut.
void WARNING_LINE(std::string_view text, const GLB_T& glb);

/// The warning line of a failed step attempt: the step (NSTEP + 1) and its start time, the
/// step size tried, how many attempts of the step failed so far, and the attempt's report
/// (attempt_report.h): the stage and test that failed, component, cell or face, phase, value.
void WARN_FAILED_ATTEMPT(const GLB_T& glb, int32_t failures);

/// Writes one line to the process's standard output: the few warnings that go there
/// instead of to the host's log (zero water properties of a table). The engine's one
/// writer of standard output.
void STDOUT_LINE(std::string_view line);

/// The start banner with the given version text.
void WRITE_BANNER(std::string_view version, intptr_t host_log);

/// Closes and deletes the crash-dump files and reports the end of the run.
void PLEXIT(int32_t status, intptr_t host_log);
/// Closes the crash-dump units with delete.
void CLOSE_RUN_FILES();

/// Crash-dump units of the two dump slots.
inline constexpr int32_t DUMP_UNIT_1 = 26;
inline constexpr int32_t DUMP_UNIT_2 = 27;

/// The host's message log of the pipeline array bound in glb (0 when unbound or none).
intptr_t host_log_of(const GLB_T& glb);

namespace detail {
/// Fortran-style scientific field: one digit before the point, `digits` after, a signed
/// exponent of two digits (three digits drop the "E"), right-aligned in `width`;
/// asterisks when the value does not fit.
std::string format_es(double value, int width, int digits);
/// Fortran E field (Ew.d): a zero before the point, `digits` significant digits after it,
/// a signed exponent of two digits (three digits drop the "E"), right-aligned in `width`;
/// 1.5 in E15.6 is "   0.150000E+01". Asterisks when the value does not fit.
std::string format_e(double value, int width, int digits);
/// Right-aligned integer in `width`; asterisks when it does not fit.
std::string format_int(int64_t value, int width);
/// Text right-aligned in `width` (its first `width` characters when longer).
std::string format_text_right(std::string_view text, int width);
}  // namespace detail

}  // namespace vtd::interface
