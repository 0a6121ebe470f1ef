// The handler libraries on the system search path (this program runs with the handler
// folder in LD_LIBRARY_PATH) and no folder configured: all five load by their plain names.
#include <gtest/gtest.h>

#include <cstdlib>

#include "properties/gxr.h"

namespace vtd::properties {
namespace {

TEST(HandlerLoadingPlainNames, AllFiveLoadWithoutAFolder) {
  ::unsetenv(HANDLER_DIR_VARIABLE);
  GXR_LIBRARIES().folder.clear();
  EXPECT_EQ(LOADGXR(), 0);
  EXPECT_TRUE(GXR_LIBRARIES().folder.empty());
  EXPECT_TRUE(GXR_LIBRARIES().resolved);
  for (int32_t k = 1; k <= GXR_LIBRARY_COUNT; ++k) EXPECT_NE(GXR_LIBRARIES().handles(k), nullptr);
  EXPECT_LE(FREEGXR(), GXR_RELEASE_OK_LIMIT);
}

}  // namespace
}  // namespace vtd::properties
