// Puts the property tables of a run where the engine reads them: the run directory, as
// "VE" + network id + ".TAB" (gas and oil) and, for three phases, ".TWB" (water).
#pragma once

#include <filesystem>
#include <string>

#include "host/loader.h"

namespace vtd::apps {

/// The file names the engine opens for network id `id`: ".TAB" and ".TWB".
std::string table_file_name(const std::string& id, bool water);

/// Copies the network's table files into run_dir under the engine's names, or generates
/// them from the fluid's composition. Returns an empty text on success, else the reason.
std::string provide_property_tables(const host::LoadedNetwork& loaded, const std::filesystem::path& run_dir);

}  // namespace vtd::apps
