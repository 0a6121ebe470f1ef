/*
 * Checks three helpers. COMPONENT_TYPE_CODE gives codes 1 to 4 for the exact names BREAK, "FILL ",
 * "PIPE " and "TEE  ", and 5 for anything else. TRIMMED_LENGTH drops trailing blanks and NULs but
 * never returns less than 1. FREE_UNIT returns the first unit at or above its argument that no
 * open file holds.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "base/utilities.h"
#include "platform/units.h"

namespace vtd::interface {
namespace {

TEST(ComponentTypeCode, ExactFiveCharacterNames) {
  struct Case {
    const char* type;
    int32_t code;
  };
  // Lowercase "Tee  ", the four-character "FILL" and five blanks all get 5, so only an exact,
  // case-sensitive five-character match earns a lower code.
  const Case cases[] = {{"BREAK", 1}, {"FILL ", 2}, {"PIPE ", 3}, {"TEE  ", 4}, {"VALVE", 5},
                        {"SEPAR", 5}, {"Tee  ", 5}, {"FILL", 5},  {"     ", 5}};
  for (const Case& c : cases) EXPECT_EQ(COMPONENT_TYPE_CODE(c.type), c.code) << '"' << c.type << '"';
}

TEST(TrimmedLength, IgnoresTrailingBlanksAndNuls) {
  EXPECT_EQ(TRIMMED_LENGTH("AB  ", 4), 2);
  // All blanks, or a length of zero or below, still gives 1.
  EXPECT_EQ(TRIMMED_LENGTH("    ", 4), 1);
  EXPECT_EQ(TRIMMED_LENGTH(std::string("AB\0 ", 4).c_str(), 4), 2);
  EXPECT_EQ(TRIMMED_LENGTH("ABC", 0), 1);
  EXPECT_EQ(TRIMMED_LENGTH("ABC", -3), 1);
  EXPECT_EQ(TRIMMED_LENGTH("A B", 3), 3);
}

TEST(FreeUnit, SkipsConnectedUnits) {
  char dir[] = "/tmp/vtd-free-unit-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string base(dir);
  auto& units = platform::units();
  // Units 30 and 31 are held, so FREE_UNIT(30) has to step past both to 32.
  ASSERT_EQ(units.open(30, base + "/a", platform::Form::FORMATTED, platform::OpenStatus::UNKNOWN), 0);
  ASSERT_EQ(units.open(31, base + "/b", platform::Form::FORMATTED, platform::OpenStatus::UNKNOWN), 0);
  EXPECT_EQ(FREE_UNIT(30), 32);
  EXPECT_EQ(FREE_UNIT(29), 29);
  units.close(30, true);
  units.close(31, true);
  EXPECT_EQ(FREE_UNIT(30), 30);
  rmdir(dir);
}

}  // namespace
}  // namespace vtd::interface
