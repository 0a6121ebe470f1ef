#include "platform/run_file_names.h"

namespace vtd::platform {

namespace {

constexpr const char* EXTENSIONS[8] = {".ekm", ".out", ".log", ".ar1", ".ar2", ".tty", ".dmp", ".dmp"};

/// A character that would make a file name designate another directory or could not be
/// written in one: a path separator or a control character.
bool name_unsafe(char c) {
  const auto u = static_cast<unsigned char>(c);
  return c == '/' || c == '\\' || u < 0x20 || u == 0x7f;
}

}  // namespace

bool network_id_names_files(std::string_view network_id) {
  const std::string_view id = network_id.substr(0, 6);
  for (char c : id)
    if (name_unsafe(c)) return false;
  return id.find("..") == std::string_view::npos;
}

std::string run_base_name(std::string_view network_id) {
  std::string id(network_id.substr(0, 6));
  id.resize(6, ' ');
  std::string base = "VE" + id;
  for (std::size_t i = 0; i < base.size(); ++i) {
    char& c = base[i];
    if (c == ' ' && i < 7) c = '0';
    // Never reached for an identifier the set-up pass accepted; a name formed anyway
    // stays inside the run directory.
    if (name_unsafe(c)) c = '0';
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
