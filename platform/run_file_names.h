// Names of the run files, formed from the six-character network identifier the host gives.
//
// One rule maps the identifier to the 8-character base name that every run file of a
// network carries (the crash-dump slots, the property tables): "VE" and the identifier,
// each blank among the first seven characters turned into "0".
#pragma once

#include <string>
#include <string_view>

namespace vtd::platform {

/// Whether the first six characters of network_id can stand in a file name of the run
/// directory: no path separator ('/' or '\\'), no control character and no "..". Every
/// other character is kept as the host gave it, so the engine looks for the files under
/// the name the host wrote them; the set-up pass refuses an identifier that fails here.
[[nodiscard]] bool network_id_names_files(std::string_view network_id);

/// "VE" and the first six characters of network_id (blank-padded): blanks among the
/// first seven characters become "0", the eighth stays as it is; every other character
/// stays, except a separator or control character (which network_id_names_files
/// refuses), which becomes "0". Always 8 characters.
std::string run_base_name(std::string_view network_id);

/// Run file names: entry k of the eight names formed from the network id.
struct RunFileNames {
  std::string base;               ///< run_base_name, 8 characters
  std::string names[8];           ///< 12 characters each, blank-padded
};
/// Entries 1-7: the base name without its blanks and the extensions ".ekm", ".out",
/// ".log", ".ar1", ".ar2", ".tty", ".dmp"; entry 8 "restart.dmp".
RunFileNames make_run_file_names(std::string_view network_id);

}  // namespace vtd::platform
