#include "apps/property_tables.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace vtd::apps {

namespace {

/// Copies src to dst, creating dst afresh with mode 0600 and never through a symbolic
/// link. Returns an empty text or the reason.
std::string copy_table_file(const std::filesystem::path& src, const std::filesystem::path& dst) {
  std::ifstream in(src, std::ios::binary);
  if (!in) return "cannot read " + src.string();
  const int fd = ::open(dst.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return "cannot create " + dst.string() + ": " + std::strerror(errno);
  char buf[1 << 16];
  std::string error;
  while (error.empty() && in) {
    in.read(buf, sizeof buf);
    std::streamsize n = in.gcount();
    const char* p = buf;
    while (n > 0) {
      const ssize_t w = ::write(fd, p, static_cast<std::size_t>(n));
      if (w < 0) {
        if (errno == EINTR) continue;
        error = "cannot write " + dst.string() + ": " + std::strerror(errno);
        break;
      }
      p += w;
      n -= w;
    }
  }
  if (in.bad() && error.empty()) error = "cannot read " + src.string();
  if (::close(fd) != 0 && error.empty()) error = "cannot write " + dst.string() + ": " + std::strerror(errno);
  return error;
}

}  // namespace

std::string table_file_name(const std::string& id, bool water) { return "VE" + id + (water ? ".TWB" : ".TAB"); }

std::string provide_property_tables(const host::LoadedNetwork& loaded, const std::filesystem::path& run_dir) {
  const host::Network& net = *loaded.network;
  if (!loaded.table_files.empty()) {
    for (std::size_t k = 0; k < loaded.table_files.size(); ++k) {
      const std::string error = copy_table_file(loaded.table_files[k], run_dir / table_file_name(net.id, k == 1));
      if (!error.empty()) return error;
    }
    return {};
  }
  // Tables generated from the fluid's composition: the table generator of the property
  // handler library plugs in here (components: loaded.components, phases: net.nphase,
  // files: run_dir / table_file_name(net.id, false / true)).
  return "this build has no property table generator: give the fluid's \"tables\" in the network file";
}

}  // namespace vtd::apps
