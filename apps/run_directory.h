// The driver's private run directory: the engine's TEMP, holding the property tables, the
// engine's run files and the message log of one run.
#pragma once

#include <filesystem>
#include <string>

namespace vtd::apps {

/// Creates a fresh directory "vtd-run-XXXXXX" (mode 0700) under `tmpdir`, the value of
/// TMPDIR, or under /tmp when tmpdir is null (TMPDIR not set). A TMPDIR that is set but
/// empty, missing, not a directory or not writable is not replaced by /tmp: the user chose
/// it. Returns the absolute path, or an empty path with the reason in `error`.
[[nodiscard]] std::filesystem::path make_run_directory(const char* tmpdir, std::string& error);

/// Removes a run directory and everything in it; returns the reason when it cannot.
[[nodiscard]] std::string remove_run_directory(const std::filesystem::path& dir);

}  // namespace vtd::apps
