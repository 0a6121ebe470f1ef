/*
 * Keeps the process-wide handler state, which is reached through the engine object. LOADGXR loads
 * the four libraries and then the handler, and resolves every procedure slot by name. It keeps
 * handles that are already loaded, and returns 0 at once when the handler is loaded and resolved.
 * FREEGXR clears the slots and the resolved flag first, then releases the libraries in reverse
 * order.
 */
#include "properties/gxr.h"

#include "engine.h"
#include "platform/libraries.h"
#include "platform/system.h"

namespace vtd::properties {

// Built from the same slot list as GxrSlots, so names and slots share one order.
const char* const GXR_SLOT_NAMES[GXR_SLOT_COUNT] = {
#define VTD_GXR_SLOT_NAME(name) #name,
    VTD_GXR_SLOTS(VTD_GXR_SLOT_NAME)
#undef VTD_GXR_SLOT_NAME
};

GxrLibraries& GXR_LIBRARIES() noexcept { return engine().properties.get(); }

namespace {

// Handles are indexed from 1, so the handler's index equals the library count.
constexpr int32_t HANDLER = GXR_LIBRARY_COUNT;  // the handler is loaded last

/// The folder, looked up once per process: VTD_HANDLER_DIR with a separator appended.
void look_up_folder(GxrLibraries& g) {
  // An unset or empty variable leaves the folder empty, so the lookup is repeated on the next
  // call.
  if (!g.folder.empty()) return;
  const std::optional<std::string> dir = platform::get_env(HANDLER_DIR_VARIABLE);
  if (dir && !dir->empty()) g.folder = *dir + "/";
}

template <class F>
bool resolve(void* library, const char* name, F& slot) {
  void* p = platform::library_procedure(library, name);
  if (p == nullptr) return false;
  // The slot is changed only when the symbol was found.
  slot = reinterpret_cast<F>(p);
  return true;
}

}  // namespace

int32_t LOADGXR() noexcept {
  GxrLibraries& g = GXR_LIBRARIES();
  try {
    look_up_folder(g);
  } catch (...) {
    // Without a folder only the plain names are tried.
  }
  for (int32_t k = 1; k < HANDLER; ++k) {
    if (g.handles(k) != nullptr) continue;
    g.handles(k) = platform::load_library(GXR_LIBRARY_NAMES[k - 1], g.folder);
    // Libraries loaded before a failure keep their handles, so a later call loads only the rest.
    if (g.handles(k) == nullptr) return GXR_LOAD_FAILURE[k - 1];
  }
  if (g.handles(HANDLER) != nullptr && g.resolved) return 0;
  if (g.handles(HANDLER) == nullptr) {
    g.handles(HANDLER) = platform::load_library(GXR_LIBRARY_NAMES[HANDLER - 1], g.folder);
    if (g.handles(HANDLER) == nullptr) return GXR_LOAD_FAILURE[HANDLER - 1];
  }
  // Cleared before resolving, so a resolution that stops part-way leaves the slots marked
  // unusable.
  g.resolved = false;
  void* const h = g.handles(HANDLER);
#define VTD_GXR_RESOLVE(name) \
  if (!resolve(h, #name, g.slots.name)) return GXR_PROCEDURE_MISSING;
  // Resolves slot by slot in list order; the first missing name returns 110 and leaves the later
  // slots unresolved.
  VTD_GXR_SLOTS(VTD_GXR_RESOLVE)
#undef VTD_GXR_RESOLVE
  g.resolved = true;
  return 0;
}

int32_t FREEGXR() noexcept {
  GxrLibraries& g = GXR_LIBRARIES();
  // Nothing may be called through the slots of a released handler.
  g.resolved = false;
  g.slots = GxrSlots{};
  int32_t result = 0;
  for (int32_t k = HANDLER; k >= 1; --k) {
    // A result of 0 means the release failed. Libraries not yet released keep their handles, and
    // the last result, from the first library, is returned.
    result = platform::free_library(g.handles(k));
    if (result == 0) return GXR_RELEASE_FAILURE[k - 1];
    g.handles(k) = nullptr;
  }
  return result;
}

}  // namespace vtd::properties
