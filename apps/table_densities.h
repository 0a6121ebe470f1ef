// The densities the engine starts the network's cells with, for the host's own ledger.
//
// On property tables the engine does not take a cell's densities from the host: its
// set-up evaluates every cell's phase properties in the tables at the cell's pressure and
// phase temperatures. The driver's ledger counts the mass it starts from the same way, with
// the engine's table reader and its property routine, so that a network file that gives
// no densities starts the ledger at the engine's masses.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <vector>

#include "host/network.h"

namespace vtd::apps {

/// Gas, oil and water density [kg/m3] of every main-chain cell, in the order
/// network_masses walks them (units in host order, each main chain left to right; water 0
/// in two-phase runs), as the engine's set-up evaluates them in the property tables
/// "VE<id>.TAB" (and ".TWB") of run_dir at the cell's initial pressure and temperatures.
/// Nothing when the tables cannot be read. Uses the keyword reader's process-wide
/// stores, so it runs before the engine is called, like the check of table files.
[[nodiscard]] std::optional<std::vector<std::array<double, 3>>> table_densities(const host::Network& net,
                                                                               const std::filesystem::path& run_dir);

}  // namespace vtd::apps
