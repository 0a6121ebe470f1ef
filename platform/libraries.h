// Libraries loaded at run time.
//
// A library the engine names "Name.dll" is the file "libName.so" here. It is looked for
// first by its plain file name, so that the system's search order applies (the
// executable's run path, LD_LIBRARY_PATH, the linker cache), then in a folder the caller
// names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vtd::platform {

/// "Name.dll" -> "libName.so"; any other name is returned unchanged.
std::string library_file_name(std::string_view dll_name);

/// Loads dll_name by its plain file name, else as folder + file name (folder ends with
/// its separator; an empty folder is not tried). Null when neither loads.
void* load_library(std::string_view dll_name, std::string_view folder) noexcept;

/// Address of the exported procedure name, or null.
void* library_procedure(void* library, const char* name);

/// Releases a library. Non-zero on success; 0 when it fails, and for a null handle.
int32_t free_library(void* library);

}  // namespace vtd::platform
