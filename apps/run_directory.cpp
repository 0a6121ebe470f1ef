/*
 * Creates and removes the per-run directory. make_run_directory resolves TMPDIR, or /tmp when it
 * is unset, to an absolute path and has mkdtemp create a uniquely named directory under it; each
 * failure returns an empty path with the reason in error. remove_run_directory deletes the
 * directory recursively and returns the reason rather than throwing.
 */
#include "apps/run_directory.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>

namespace vtd::apps {

std::filesystem::path make_run_directory(const char* tmpdir, std::string& error) {
  namespace fs = std::filesystem;
  if (tmpdir != nullptr && *tmpdir == '\0') {
    error = "TMPDIR is set but empty; set it to a writable directory, or unset it to use /tmp";
    return {};
  }
  const std::string base = tmpdir != nullptr ? tmpdir : "/tmp";
  std::error_code ec;
  fs::path absolute = fs::absolute(base, ec);
  if (ec) {
    error = "cannot use " + base + " as the directory of runs: " + ec.message();
    return {};
  }
  std::string pattern = (absolute / "vtd-run-XXXXXX").string();
  // mkdtemp overwrites the trailing XXXXXX of pattern in place, so on success pattern already
  // names the created directory returned below.
  if (::mkdtemp(pattern.data()) == nullptr) {
    error = "cannot create a run directory under " + base + (tmpdir != nullptr ? " (TMPDIR)" : "") + ": " +
            std::strerror(errno);
    return {};
  }
  return pattern;
}

std::string remove_run_directory(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return ec ? "cannot remove the run directory " + dir.string() + ": " + ec.message() : std::string();
}

}  // namespace vtd::apps
