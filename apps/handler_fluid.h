// The host's part in runs whose fluid properties come from the handler library (nstream
// >= 1): the engine never says what its mole fractions mean, so the host defines the
// network's fluid in the handler first, components in the host's order, in the very
// library the engine loads.
#pragma once

#include <filesystem>
#include <string>

#include "host/loader.h"

namespace vtd::apps {

/// The handler library as the driver holds it: open for as long as the engine may use
/// the fluid defined in it (the library, and so the fluid, stays loaded while any holder
/// keeps it open).
class HandlerFluid {
 public:
  HandlerFluid() = default;
  HandlerFluid(const HandlerFluid&) = delete;
  HandlerFluid& operator=(const HandlerFluid&) = delete;
  ~HandlerFluid();
  [[nodiscard]] bool defined() const noexcept { return library_ != nullptr; }

 private:
  friend std::string define_handler_fluid(const host::LoadedNetwork&, const std::filesystem::path&, HandlerFluid&);
  void* library_ = nullptr;
};

/// For a network with nstream >= 1: writes its components ("NAME FRACTION" per line, in
/// the network file's order) to run_dir/fluid.txt and defines them as the fluid of the
/// network (its integer id) in libGatrix.so, found as the engine finds it: by its plain
/// name, then in the folder VTD_HANDLER_DIR names (set to the build's handler folder when
/// unset). Does nothing for other networks. Returns an empty text or the reason.
std::string define_handler_fluid(const host::LoadedNetwork& loaded, const std::filesystem::path& run_dir,
                                 HandlerFluid& holder);

}  // namespace vtd::apps
