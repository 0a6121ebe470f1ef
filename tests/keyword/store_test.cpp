#include <gtest/gtest.h>

#include "keyword_fixture.h"

namespace vtd::keyword::test {
namespace {

using StoreTest = KeywordRead;

TEST_F(StoreTest, FreshReadFilesFromElementOne) {
  const ReadResult r = read("TRANSIENT(\nSTART_TIME(\n2.5\n)\nEND_TIME(\n1 2 3\n)\n)\n)\n");
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(word(slot::TRANSIENT_START_TIME), 1);
  EXPECT_EQ(word(slot::TRANSIENT_START_TIME + 1), 1);
  EXPECT_EQ(word(slot::TRANSIENT_END_TIME), 2);
  EXPECT_EQ(word(slot::TRANSIENT_END_TIME + 1), 3);
  EXPECT_EQ(stores().EKM_NEXT_REAL, 5);
  EXPECT_EQ(real(slot::TRANSIENT_START_TIME, 0), 2.5);
  EXPECT_EQ(real(slot::TRANSIENT_END_TIME, 2), 3.0);
  // The index is not held to the occurrence's count: the next filed value follows.
  EXPECT_EQ(real(slot::TRANSIENT_START_TIME, 1), 1.0);
  EXPECT_TRUE(capture.lines.empty());
}

// A value that was never read: the report and PLEXIT for the first value of an occurrence
// that was never filed, and zero or blanks, never a stale element, for every such fetch.
TEST_F(StoreTest, UnreadValuesAreReportedAndComeBackEmpty) {
  prepare();
  stores().EKM_REAL_STORE(3) = 99.0;  // left over from an earlier read
  stores().EKM_INT_STORE(1) = 99;
  stores().EKM_STR_STORE(1).assign("STALE");
  const intptr_t log = capture.address();

  EXPECT_EQ(EKM_GET_REAL(slot::TRANSIENT_END_TIME, "END TIME", 0, log), 0.0);
  ASSERT_EQ(capture.lines.size(), 3u);
  EXPECT_EQ(capture.lines[0].text, "ERROR: VALUE NOT READ IN:");
  EXPECT_EQ(capture.lines[0].msg_class, 1);
  EXPECT_EQ(capture.lines[1].text, "END TIME");
  EXPECT_EQ(capture.lines[1].msg_class, 1);
  EXPECT_EQ(capture.lines[2].text, "PLEXIT - simulation has finished with an error!");

  capture.lines.clear();
  EXPECT_EQ(EKM_GET_REAL(slot::TRANSIENT_END_TIME, "END TIME", 3, log), 0.0);  // not element 3
  EXPECT_TRUE(capture.lines.empty());
  EXPECT_EQ(EKM_GET_INT(slot::TRANSIENT_MAX_ITS, "MAX_ITS", 0, log), 0);
  EXPECT_EQ(EKM_GET_STRING(slot::PIPE_NAME, "NAME (PIPE)", 0, log).trimmed(), "");
  EXPECT_EQ(capture.count_containing("ERROR: VALUE NOT READ IN:"), 2);

  // Slots outside the table are reported the same way and index nothing.
  capture.lines.clear();
  EXPECT_EQ(EKM_GET_REAL(0, "LOW", 0, log), 0.0);
  EXPECT_EQ(EKM_GET_REAL(SLOT_TABLE_WORDS + 1, "HIGH", 5, log), 0.0);
  EXPECT_EQ(capture.count_containing("ERROR: VALUE NOT READ IN:"), 2);
}

TEST_F(StoreTest, ElementsAtOrAboveNextFreeAreNotValuesOfThisRead) {
  ASSERT_EQ(read("TRANSIENT(\nEND_TIME(\n1 2\n)\n)\n)\n").status, 0);
  stores().EKM_REAL_STORE(3) = 99.0;  // above the next-free index: not filed by this read
  EXPECT_EQ(real(slot::TRANSIENT_END_TIME, 1), 2.0);
  EXPECT_EQ(real(slot::TRANSIENT_END_TIME, 2), 0.0);
  EXPECT_EQ(real(slot::TRANSIENT_END_TIME, 80000), 0.0);  // past the store's end
  EXPECT_EQ(real(slot::TRANSIENT_END_TIME, -2147483647), 0.0);
}

// Two files read in a row without resetting (gas/oil, then water table): the second file
// continues the stores and the PROPERTY_ENTRY occurrences of the first.
TEST_F(StoreTest, ConsecutiveReadsAccumulate) {
  const std::string file1 = "FLUID(\nPROPERTY_ENTRY(\nPRESSURE(\n1 2\n)\n)\n)\n)\n";
  const std::string file2 = "FLUID(\nPROPERTY_ENTRY(\nPRESSURE(\n7 8 9\n)\n)\n)\n)\n";
  ASSERT_EQ(read(file1).status, 0);
  ASSERT_EQ(read(file2, read_mode::REPORT, /*append=*/true).status, 0);
  EXPECT_EQ(word(slot::PROPERTY_ENTRY), 2);
  EXPECT_EQ(word(slot::PROPERTY_ENTRY_PRESSURE + 1), 2);
  EXPECT_EQ(word(slot::PROPERTY_ENTRY_PRESSURE + 2), 3);  // second occurrence starts at element 3
  EXPECT_EQ(word(slot::PROPERTY_ENTRY_PRESSURE + 3), 3);
  EXPECT_EQ(real(slot::PROPERTY_ENTRY_PRESSURE, 1), 2.0);
  EXPECT_EQ(real(slot::PROPERTY_ENTRY_PRESSURE + 2, 2), 9.0);
}

// The store limits: a read that brings a counter to its store's size, a list that would
// run past the end of its store, and a huge repeat all end with status 6, reported in
// any mode, with nothing written past the store.
TEST_F(StoreTest, ExhaustionEndsTheReadWithStatusSix) {
  struct Case {
    const char* what;
    int32_t* counter;
    int32_t start;
    std::string file;
    int32_t mode;
    const char* name;
  };
  ValueStores& s = stores();
  const Case cases[] = {
      {"reals reach the limit", &s.EKM_NEXT_REAL, REAL_STORE_SIZE - 3,
       "TRANSIENT(\nEND_TIME(\n1 2 3\n)\n)\n)\n", read_mode::REPORT, "END_TIME"},
      {"reals past the end", &s.EKM_NEXT_REAL, REAL_STORE_SIZE - 1,
       "TRANSIENT(\nEND_TIME(\n1 2 3 4 5\n)\n)\n)\n", read_mode::SILENT, "END_TIME"},
      {"huge repeat", &s.EKM_NEXT_REAL, 1, "TRANSIENT(\nEND_TIME(\n1 *2000000000\n)\n)\n)\n", read_mode::REPORT,
       "END_TIME"},
      {"integers", &s.EKM_NEXT_INT, INT_STORE_SIZE, "TRANSIENT(\nMAX_ITS(\n4\n)\n)\n)\n", read_mode::SILENT,
       "MAX_ITS"},
      {"strings", &s.EKM_NEXT_STR, STR_STORE_SIZE - 1, "NAME(\n\"P\"\n)\n)\n", read_mode::REPORT, "NAME"},
      {"counter out of range", &s.EKM_NEXT_STR, -5, "NAME(\n\"P\"\n)\n)\n", read_mode::REPORT, "NAME"},
  };
  for (const Case& c : cases) {
    prepare();
    *c.counter = c.start;
    capture.lines.clear();
    const ReadResult r = read(c.file, c.mode, /*append=*/true);
    EXPECT_EQ(r.status, read_status::OUT_OF_STORAGE) << c.what;
    ASSERT_FALSE(capture.lines.empty()) << c.what;
    EXPECT_EQ(capture.trimmed()[0], std::string("*** OUT OF EKM STORAGE SPACE IN ") + c.name) << c.what;
    EXPECT_EQ(capture.lines[0].msg_class, 0);
    EXPECT_LE(s.EKM_NEXT_REAL, REAL_STORE_SIZE) << c.what;
  }
}

TEST(StrEqualNocase, FoldsLettersAndNulsAndPadsWithBlanks) {
  struct Case {
    std::string a, b;
    bool equal;
  };
  const Case cases[] = {
      {"Vertical", "VERTICAL   ", true},
      {"Pressure (Pa)", "PRESSURE (PA)", true},
      {"ABC", "ABCD", false},
      {std::string("AB\0\0", 4), "ab", true},
      {"", "   ", true},
      {"a_b", "A_B", true},
      {"A-B", "A_B", false},
      {"\xC4", "\xE4", false},  // only A to Z are folded
  };
  for (const Case& c : cases) {
    EXPECT_EQ(STR_EQUAL_NOCASE(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(STR_EQUAL_NOCASE(c.b, c.a), c.equal) << c.b << " / " << c.a;
  }
}

}  // namespace
}  // namespace vtd::keyword::test
