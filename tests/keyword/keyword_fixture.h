// Reads keyword text the way every caller does: counters to 1, a fresh dictionary, the
// file on a free unit, EKM_READ from PIPELINE with an 80-character line variable, and
// every message line captured.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "base/utilities.h"
#include "keyword/dictionary.h"
#include "keyword/reader.h"
#include "keyword/slots.h"
#include "keyword/store.h"
#include "platform/units.h"
#include "support/message_capture.h"

namespace vtd::keyword::test {

struct ReadResult {
  int32_t status = -99;
  int32_t position = 0;
  std::string line;  ///< the line variable on return, trailing blanks removed
};

class KeywordRead : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/vtd-keyword-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override {
    std::remove(path().c_str());
    rmdir(dir_.c_str());
  }

  std::string path() const { return dir_ + "/input.ekm"; }

  /// Counters to 1 and a fresh dictionary, as before every first read.
  static void prepare() {
    reset_next_free();
    EKM_DICTIONARY();
  }

  /// Reads text as one file (prepare() first unless `append`), with the given mode.
  ReadResult read(const std::string& text, int32_t mode = read_mode::REPORT, bool append = false) {
    if (!append) prepare();
    {
      std::ofstream f(path(), std::ios::binary | std::ios::trunc);
      f << text;
    }
    const int32_t unit = interface::FREE_UNIT(29);
    EXPECT_EQ(platform::units().open(unit, path(), platform::Form::FORMATTED, platform::OpenStatus::OLD), 0);
    std::string line(80, ' ');
    ReadResult r;
    r.position = pos::PIPELINE;
    r.status = mode;
    EKM_READ(unit, " ", line, r.position, r.status, capture.address());
    platform::units().close(unit);
    r.line = std::string(trim_right(line));
    return r;
  }

  static int32_t word(int32_t slot) { return dictionary().EKM_SLOT_TABLE(slot); }
  static double real(int32_t slot, int32_t index) { return EKM_GET_REAL(slot, "TEST", index); }
  static int32_t integer(int32_t slot, int32_t index) { return EKM_GET_INT(slot, "TEST", index); }
  static std::string text(int32_t slot, int32_t index) {
    return std::string(EKM_GET_STRING(slot, "TEST", index).trimmed());
  }

  vtd::test::MessageCapture capture;
  std::string dir_;
};

}  // namespace vtd::keyword::test
