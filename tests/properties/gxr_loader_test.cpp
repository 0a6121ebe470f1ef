// Loading the handler libraries from the folder named by VTD_HANDLER_DIR (none of them is
// on the search path of this program): each missing library's code, a handler without one
// procedure, then the complete set with all 39 procedures; the release and its codes.
// One test: the libraries and the folder are state of the whole process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/libraries.h"
#include "properties/gxr.h"

namespace vtd::properties {
namespace {

namespace fs = std::filesystem;

/// Points the loader at a folder; the folder is looked up again on the next LOADGXR.
void use_folder(const fs::path& dir) {
  ::setenv(HANDLER_DIR_VARIABLE, dir.c_str(), 1);
  GXR_LIBRARIES().folder.clear();
}

/// Releases whatever is loaded, even when the handler itself is not.
void release_all() {
  GxrLibraries& g = GXR_LIBRARIES();
  for (int32_t k = 1; k <= GXR_LIBRARY_COUNT; ++k) {
    if (g.handles(k) != nullptr) {
      EXPECT_NE(platform::free_library(g.handles(k)), 0);
    }
    g.handles(k) = nullptr;
  }
}

int32_t resolved_slots() {
  const GxrSlots& s = GXR_LIBRARIES().slots;
  int32_t n = 0;
#define VTD_COUNT_SLOT(name) n += s.name != nullptr ? 1 : 0;
  VTD_GXR_SLOTS(VTD_COUNT_SLOT)
#undef VTD_COUNT_SLOT
  return n;
}

TEST(HandlerLoading, FolderLookupCodesAndRelease) {
  const fs::path scratch = fs::path(::testing::TempDir()) / ("vtd_gxr_" + std::to_string(::getpid()));
  fs::remove_all(scratch);
  fs::create_directories(scratch / "empty");
  fs::create_directories(scratch / "companions");
  for (const char* name : {"Brantel", "Quiltra", "Thermix", "Orvane"})
    fs::copy_file(fs::path(VTD_HANDLER_DIR) / ("lib" + std::string(name) + ".so"),
                  scratch / "companions" / ("lib" + std::string(name) + ".so"));
  GxrLibraries& g = GXR_LIBRARIES();

  // Nothing on the search path and nothing in the folder: the first library's code.
  use_folder(scratch / "empty");
  EXPECT_EQ(LOADGXR(), 105);
  EXPECT_EQ(g.folder, (scratch / "empty").string() + "/");

  // The four companions but no handler: 109, the companions stay loaded.
  use_folder(scratch / "companions");
  EXPECT_EQ(LOADGXR(), 109);
  for (int32_t k = 1; k <= 4; ++k) EXPECT_NE(g.handles(k), nullptr) << GXR_LIBRARY_NAMES[k - 1];
  EXPECT_EQ(g.handles(5), nullptr);
  // A release that finds the handler not loaded fails at once and keeps the others.
  EXPECT_EQ(FREEGXR(), 111);
  EXPECT_NE(g.handles(1), nullptr);
  release_all();

  // A handler without GATRIX_mp_GXR_CHECKQMXVARIABLES: 110, slots 1 to 36 resolved.
  use_folder(VTD_HANDLER_VARIANT_DIR);
  EXPECT_EQ(LOADGXR(), 110);
  EXPECT_FALSE(g.resolved);
  EXPECT_EQ(resolved_slots(), 36);
  EXPECT_NE(g.slots.GATRIX_mp_GXR_GETSPECIFIEDPHASE, nullptr);
  EXPECT_EQ(g.slots.GATRIX_mp_GXR_CHECKQMXVARIABLES, nullptr);
  // A second call resolves again from slot 1 and fails the same way.
  EXPECT_EQ(LOADGXR(), 110);
  const int32_t released = FREEGXR();
  EXPECT_GT(released, 0);
  EXPECT_LE(released, GXR_RELEASE_OK_LIMIT);
  EXPECT_EQ(resolved_slots(), 0);

  // The complete set, from the folder: 0 and all 39 resolved.
  use_folder(VTD_HANDLER_DIR);
  EXPECT_EQ(LOADGXR(), 0);
  EXPECT_TRUE(g.resolved);
  EXPECT_EQ(resolved_slots(), GXR_SLOT_COUNT);
  EXPECT_STREQ(GXR_SLOT_NAMES[36], "GATRIX_mp_GXR_CHECKQMXVARIABLES");

  // A second LOADGXR loads and resolves nothing: same handles, a slot left as it is.
  const Farr<void*, GXR_LIBRARY_COUNT> before = g.handles;
  auto* const getlistlength = g.slots.GATRIX_mp_GXR_GETLISTLENGTH;
  g.slots.GATRIX_mp_GXR_GETLISTLENGTH = [] { return int32_t{-7}; };
  EXPECT_EQ(LOADGXR(), 0);
  for (int32_t k = 1; k <= GXR_LIBRARY_COUNT; ++k) EXPECT_EQ(g.handles(k), before(k));
  EXPECT_EQ(g.slots.GATRIX_mp_GXR_GETLISTLENGTH(), -7);
  g.slots.GATRIX_mp_GXR_GETLISTLENGTH = getlistlength;

  // Released once: success; twice: the handler cannot be released, 111.
  const int32_t first = FREEGXR();
  EXPECT_GT(first, 0);
  EXPECT_LE(first, GXR_RELEASE_OK_LIMIT);
  for (int32_t k = 1; k <= GXR_LIBRARY_COUNT; ++k) EXPECT_EQ(g.handles(k), nullptr);
  EXPECT_FALSE(g.resolved);
  EXPECT_EQ(FREEGXR(), 111);

  // A folder longer than 80 characters is kept whole.
  const fs::path deep = scratch / std::string(90, 'd');
  fs::create_directories(deep);
  for (const char* name : {"Brantel", "Quiltra", "Thermix", "Orvane", "Gatrix"})
    fs::copy_file(fs::path(VTD_HANDLER_DIR) / ("lib" + std::string(name) + ".so"), deep / ("lib" + std::string(name) + ".so"));
  use_folder(deep);
  EXPECT_EQ(LOADGXR(), 0);
  EXPECT_GT(g.folder.size(), 80u);
  EXPECT_GT(FREEGXR(), 0);
  fs::remove_all(scratch);
}

TEST(HandlerLoading, LibraryFileNames) {
  EXPECT_EQ(platform::library_file_name("Gatrix.dll"), "libGatrix.so");
  EXPECT_EQ(platform::library_file_name("libm.so.6"), "libm.so.6");
  EXPECT_EQ(platform::free_library(nullptr), 0);
}

}  // namespace
}  // namespace vtd::properties
