/*
 * Defines a network's fluid in the handler library when its run settings ask for one or more
 * streams. The component names and fractions are written to a text file in the run folder. The
 * library is then opened and held by a HandlerFluid, and its init routine reads that file for the
 * network's integer id. HandlerFluid's destructor closes the library, so the holder must outlive
 * the engine's use of the fluid.
 */
#include "apps/handler_fluid.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "ppl.h"
#include "properties/handler/gatrix.h"

namespace vtd::apps {

HandlerFluid::~HandlerFluid() {
  if (library_ != nullptr) ::dlclose(library_);
}

std::string define_handler_fluid(const host::LoadedNetwork& loaded, const std::filesystem::path& run_dir,
                                 HandlerFluid& holder) {
  const host::Network& net = *loaded.network;
  if (net.run_settings.NSTREAM < 1) return {};
  if (loaded.components.empty()) return "nstream " + std::to_string(net.run_settings.NSTREAM) + " needs the fluid's components";
  if (std::getenv("VTD_HANDLER_DIR") == nullptr) ::setenv("VTD_HANDLER_DIR", VTD_HANDLER_BUILD_DIR, 1);

  void* lib = ::dlopen("libGatrix.so", RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    const std::string path = std::string(std::getenv("VTD_HANDLER_DIR")) + "/libGatrix.so";
    lib = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  if (lib == nullptr) return "cannot load the handler library libGatrix.so";
  // Stored before the symbols are looked up, so the holder's destructor closes the library after
  // any later failure too.
  holder.library_ = lib;
  auto* init = reinterpret_cast<decltype(&GATRIX_mp_GXR_INITFROMPDFFILE)>(::dlsym(lib, "GATRIX_mp_GXR_INITFROMPDFFILE"));
  auto* message = reinterpret_cast<decltype(&GATRIX_mp_GXR_GETERRORMESSAGE)>(::dlsym(lib, "GATRIX_mp_GXR_GETERRORMESSAGE"));
  if (init == nullptr || message == nullptr) return "the handler library lacks GATRIX_mp_GXR_INITFROMPDFFILE";

  const std::filesystem::path file = run_dir / "fluid.txt";
  {
    std::ofstream out(file);
    char line[160];
    for (const host::ChemicalComponent& c : loaded.components) {
      // %.17g keeps each fraction exact when read back; a line longer than 160 bytes is cut.
      std::snprintf(line, sizeof line, "%s %.17g\n", c.name.c_str(), c.fraction);
      out << line;
    }
    if (!out) return "cannot write " + file.string();
  }
  // The pipeline array as the engine gets it: its network id is the one the engine uses.
  int32_t network_id = PPLGETNETWORKIDASINTEGER(const_cast<host::Network&>(net).pipeline.data());
  int32_t status = 0;
  const std::string path = file.string();
  // The path goes with its length as the trailing argument; a nonzero status means the library
  // refused the fluid.
  init(&network_id, path.data(), &status, path.size());
  if (status != 0) {
    char text[256] = {};
    message(text, 255);
    std::string reason(text, 255);
    // Trailing blanks of the fixed-width message are cut.
    reason.erase(reason.find_last_not_of(' ') + 1);
    return "the handler refused the fluid: " + reason;
  }
  return {};
}

}  // namespace vtd::apps
