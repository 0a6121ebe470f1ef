#include "platform/libraries.h"

#include <dlfcn.h>

namespace vtd::platform {

std::string library_file_name(std::string_view dll_name) {
  constexpr std::string_view DLL = ".dll";
  if (dll_name.size() > DLL.size() && dll_name.substr(dll_name.size() - DLL.size()) == DLL)
    return "lib" + std::string(dll_name.substr(0, dll_name.size() - DLL.size())) + ".so";
  return std::string(dll_name);
}

void* load_library(std::string_view dll_name, std::string_view folder) noexcept try {
  const std::string file = library_file_name(dll_name);
  // Bound at once, so that a missing dependency shows at load and not at the first call.
  if (void* h = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL)) return h;
  if (folder.empty()) return nullptr;
  const std::string path = std::string(folder) + file;
  return ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
} catch (...) {
  return nullptr;  // no memory for the name: the library counts as not found
}

void* library_procedure(void* library, const char* name) {
  if (library == nullptr) return nullptr;
  return ::dlsym(library, name);
}

int32_t free_library(void* library) {
  if (library == nullptr) return 0;
  return ::dlclose(library) == 0 ? 1 : 0;
}

}  // namespace vtd::platform
