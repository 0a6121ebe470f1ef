// The mass the engine starts the network with, for the host's own ledger.
//
// The engine's network builder takes each cell's pressure, temperatures and holdups from
// the host's elements, and a valve or swage, which makes no volume of its own, hands its
// own state to the cells beside it: its pressure to the cell on its right, its
// temperatures and holdups to the cell upstream of it. On property tables its set-up then
// evaluates every cell's densities in the tables at the cell's pressure and phase
// temperatures; it takes none from the host. The driver's ledger starts from the same
// state, with the engine's table reader and its property routine, so that it starts at
// the engine's masses whatever densities the network file gives.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <vector>

#include "host/network.h"

namespace vtd::apps {

/// A cell whose volume the engine holds, with the state the engine's builder gives it.
struct StartCell {
  const host::ChainElement* element = nullptr;  ///< the host's cell element
  double pressure = 0.0;                        ///< [Pa]
  std::array<double, 3> temperature{};          ///< gas, oil, water [K]
  std::array<double, 3> holdup{};               ///< gas, oil, water
};

/// The cells of held_cells, in its order, each with the state the engine builds it with:
/// the host's own, except beside a valve or swage.
[[nodiscard]] std::vector<StartCell> start_cells(const host::Network& net);

/// Each phase's mass the engine starts from (gas, oil, water) [kg]: Σ over start_cells of
/// cell volume × holdup × density, the densities evaluated as the engine's set-up evaluates
/// them in the property tables "VE<id>.TAB" (and ".TWB") of run_dir. Nothing when the
/// tables cannot be read. Uses the keyword reader's process-wide stores, so it runs
/// before the engine is called, like the check of table files.
[[nodiscard]] std::optional<std::array<double, 3>> table_start_masses(const host::Network& net,
                                                                    const std::filesystem::path& run_dir);

}  // namespace vtd::apps
