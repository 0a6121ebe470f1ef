// The error text table as the host receives it.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

#include "base/error_texts.h"
#include "status.h"
#include "vtd.h"

namespace vtd::interface {
namespace {

// Reads the whole 60-byte buffer back, padding included, so a test sees every byte VTD_GETERRORMSG
// writes and not just a prefix up to a terminator.
std::string fetch(int32_t code) {
  char buf[60];
  VTD_GETERRORMSG(&code, buf, sizeof buf);
  return std::string(buf, sizeof buf);
}

// Blank-pads to the 60 characters of a fetched text; it relies on s holding at most 60 characters,
// which the loop below asserts before calling it.
std::string pad60(const std::string& s) { return s + std::string(60 - s.size(), ' '); }

TEST(ErrorTexts, EveryCodeMatchesTheTable) {
  std::ifstream in(VTD_GOLDEN_DIR "/error_texts.txt");
  ASSERT_TRUE(in) << "golden file missing";
  std::map<int32_t, std::string> golden;
  // Each golden line is the code, a bar and the text; everything after the first bar is kept, so
  // the text may itself contain a bar.
  for (std::string line; std::getline(in, line);) {
    const auto bar = line.find('|');
    golden[std::stoi(line.substr(0, bar))] = line.substr(bar + 1);
  }
  ASSERT_EQ(golden.size(), 115u) << "codes 1..116 except 104";
  for (const auto& [code, text] : golden) {
    ASSERT_LE(text.size(), 60u);
    EXPECT_EQ(fetch(code), pad60(text)) << "code " << code;
  }
}

TEST(ErrorTexts, CodesOutsideTheTable) {
  // Zero, a negative code, one past the last code and both int32 extremes all get the same
  // blank-padded fallback text.
  for (int32_t code : {0, -5, 117, -2147483647 - 1, 2147483647})
    EXPECT_EQ(fetch(code), "Invalid error code" + std::string(42, ' ')) << code;
}

TEST(ErrorTexts, HandlerFailureTextComesFromTheStatusDetail) {
  const std::string detail = "GETPHASEPROPFROMGXR: flash failed to converge at the requested state point";
  // Code 104 takes its text from the status detail, which holds this string until the last step of
  // the test clears it.
  status::set_text(detail);
  // "***" and the first 57 characters of the 60-character detail text.
  EXPECT_EQ(fetch(104), "***" + detail.substr(0, 57));
  status::set_text("short");
  EXPECT_EQ(fetch(104), pad60("***short"));
  // Cleared so later tests do not see this detail behind code 104.
  status::set_text("");
}

}  // namespace
}  // namespace vtd::interface
