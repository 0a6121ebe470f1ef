#include "platform/run_file_names.h"

#include <cctype>

namespace vtd::platform {

namespace {

constexpr const char* EXTENSIONS[8] = {".ekm", ".out", ".log", ".ar1", ".ar2", ".tty", ".dmp", ".dmp"};

/// A character of a file name that is safe on every file system: letters, digits, - and _.
bool name_safe(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_'; }

}  // namespace

std::string run_base_name(std::string_view network_id) {
  std::string id(network_id.substr(0, 6));
  id.resize(6, ' ');
  std::string base = "VE" + id;
  for (std::size_t i = 0; i < base.size(); ++i) {
    char& c = base[i];
    if (c == ' ' && i < 7) c = '0';
    if (c != ' ' && !name_safe(c)) c = '0';
  }
  return base;
}

RunFileNames make_run_file_names(std::string_view network_id) {
  RunFileNames f;
  f.base = run_base_name(network_id);
  for (int k = 0; k < 8; ++k) {
    const std::string head = k < 7 ? f.base : std::string("restart ");
    std::string packed;
    for (char c : head)
      if (c != ' ') packed.push_back(c);
    packed += EXTENSIONS[k];
    packed.resize(12, ' ');
    f.names[k] = packed;
  }
  return f;
}

}  // namespace vtd::platform
