// Numbered file units: record framing, line reading, safe creation and deletion.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/system.h"
#include "platform/units.h"

namespace vtd::platform {
namespace {

// Gives each test a fresh private directory. TearDown closes every unit before removing the
// directory, so no unit is left connected to a deleted file.
struct Units : ::testing::Test {
  void SetUp() override {
    // mkdtemp replaces the trailing XXXXXX in place, so the template must be a writable array and
    // not a string literal.
    char tmpl[] = "/tmp/vtd-units-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    table.close_all();
    std::filesystem::remove_all(dir);
  }
  std::string path(const char* name) const { return dir + "/" + name; }
  std::string dir;
  UnitTable table;
};

TEST_F(Units, UnformattedRecordsRoundTripWithLengthMarkers) {
  ASSERT_EQ(table.open(26, path("d.ar1"), Form::UNFORMATTED, OpenStatus::UNKNOWN), 0);
  const double values[3] = {1.5, -2.0, 1e300};
  // A record is written as a length marker, the payload and the length marker again.
  ASSERT_EQ(table.write_record(26, values, sizeof values), 0);
  // A zero-length record is valid and reads back as an empty vector.
  ASSERT_EQ(table.write_record(26, nullptr, 0), 0);
  ASSERT_EQ(table.rewind(26), 0);
  std::vector<unsigned char> rec;
  ASSERT_EQ(table.read_record(26, rec), 0);
  ASSERT_EQ(rec.size(), sizeof values);
  EXPECT_EQ(std::memcmp(rec.data(), values, sizeof values), 0);
  ASSERT_EQ(table.read_record(26, rec), 0);
  EXPECT_TRUE(rec.empty());
  // A clean end of file gives -1, which keeps it apart from EIO for a damaged record.
  EXPECT_EQ(table.read_record(26, rec), -1) << "end of file";

  // The file holds 4-byte markers before and after each record.
  table.close(26);
  struct stat st {};
  ASSERT_EQ(stat(path("d.ar1").c_str(), &st), 0);
  // 4 + 24 + 4 bytes for the three doubles plus two 4-byte markers for the empty record: 40 bytes
  // in all.
  EXPECT_EQ(st.st_size, static_cast<off_t>(4 + sizeof values + 4 + 8));
  // Files are created readable and writable by the owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Units, DamagedRecordsAreReportedNotTrusted) {
  struct Case {
    const char* name;
    std::vector<unsigned char> bytes;
  };
  const Case cases[] = {
      {"tail marker differs", {4, 0, 0, 0, 1, 2, 3, 4, 5, 0, 0, 0}},
      {"record cut short", {8, 0, 0, 0, 1, 2}},
      {"huge length marker", {0xff, 0xff, 0xff, 0x7f, 0, 0}},
      {"marker cut short", {4, 0}},
      {"length beyond the file, within the record limit", {0, 0, 0, 0x3f, 1, 2, 3, 4}},
  };
  // Each case rewrites the file from scratch, then opens it as OLD so that the damaged bytes are
  // what gets read.
  for (const Case& c : cases) {
    {
      std::ofstream out(path("bad"), std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(c.bytes.data()), static_cast<std::streamsize>(c.bytes.size()));
    }
    ASSERT_EQ(table.open(27, path("bad"), Form::UNFORMATTED, OpenStatus::OLD), 0) << c.name;
    std::vector<unsigned char> rec;
    EXPECT_EQ(table.read_record(27, rec), EIO) << c.name;
    // A small capacity shows that the claimed length was checked before any buffer was sized from
    // it.
    EXPECT_LT(rec.capacity(), 64u) << c.name << ": nothing allocated for the claimed length";
    table.close(27);
  }
}

TEST_F(Units, FormattedLinesAcceptCrLf) {
  {
    std::ofstream out(path("k.ekm"), std::ios::binary);
    // The CR is dropped before the LF, and a last line without a newline is still returned.
    out << "FIRST\r\nSECOND\nLAST";
  }
  ASSERT_EQ(table.open(40, path("k.ekm"), Form::FORMATTED, OpenStatus::OLD), 0);
  std::string line;
  ASSERT_EQ(table.read_line(40, line), 0);
  EXPECT_EQ(line, "FIRST");
  ASSERT_EQ(table.read_line(40, line), 0);
  EXPECT_EQ(line, "SECOND");
  ASSERT_EQ(table.read_line(40, line), 0);
  EXPECT_EQ(line, "LAST");
  EXPECT_EQ(table.read_line(40, line), -1);
}

TEST_F(Units, OpenStatusesAndSymbolicLinks) {
  // A failed OLD open leaves the unit unconnected. NEW on an existing file returns EEXIST.
  EXPECT_NE(table.open(30, path("missing"), Form::FORMATTED, OpenStatus::OLD), 0);
  EXPECT_FALSE(table.connected(30));
  ASSERT_EQ(table.open(30, path("n"), Form::FORMATTED, OpenStatus::NEW), 0);
  table.close(30);
  EXPECT_EQ(table.open(30, path("n"), Form::FORMATTED, OpenStatus::NEW), EEXIST);
  // A run file is never opened through a link that someone planted in its place.
  ASSERT_EQ(symlink(path("target").c_str(), path("link").c_str()), 0);
  // Even UNKNOWN, which would create the file, refuses a symbolic link, so the link's target is
  // never created.
  EXPECT_NE(table.open(31, path("link"), Form::UNFORMATTED, OpenStatus::UNKNOWN), 0);
  struct stat st {};
  EXPECT_NE(stat(path("target").c_str(), &st), 0) << "nothing created through the link";
}

TEST_F(Units, CloseWithDeleteRemovesTheFile) {
  ASSERT_EQ(table.open(26, path("x"), Form::UNFORMATTED, OpenStatus::UNKNOWN), 0);
  EXPECT_EQ(table.path(26), path("x"));
  EXPECT_EQ(table.close(26, true), 0);
  struct stat st {};
  EXPECT_NE(stat(path("x").c_str(), &st), 0);
  EXPECT_FALSE(table.connected(26));
  // Closing an unconnected unit returns 0.
  EXPECT_EQ(table.close(26, true), 0) << "closing a unit that is not open does nothing";
}

TEST(SleepHook, ReplacesThePause) {
  int total = 0;
  // The hook receives the milliseconds in place of the pause: 1000 calls of 1 ms sum to 1000. The
  // empty hook restores the real pause.
  set_sleep_hook([&total](int ms) { total += ms; });
  for (int i = 0; i < 1000; ++i) sleep_ms(1);
  set_sleep_hook({});
  EXPECT_EQ(total, 1000);
}

}  // namespace
}  // namespace vtd::platform
