// The instance life cycle through the exported C procedures of libvtd.so.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "vtd.h"

// Runs the C host check in lifecycle_c.c; it returns 0 on success or the number of the first check
// that failed.
extern "C" int vtd_c_lifecycle_check(void);  // lifecycle_c.c, compiled as C

namespace {

int32_t construct() {
  // Status starts at 99, a value no call reports, so a call that never writes its status shows up
  // as 99 instead of passing as 0.
  int32_t s = 99;
  VTD_CONSTRUCTOR(&s);
  return s;
}
int32_t destruct() {
  int32_t s = 99;
  VTD_DESTRUCTOR(&s);
  return s;
}
// Returns the handed-out number and the status; a refused call gives -1 and 47, as the tests below
// expect.
std::pair<int32_t, int32_t> make_new() {
  int32_t n = 0, s = 99;
  VTD_NEW(&n, &s);
  return {n, s};
}
// The number is taken by value, so the pointer handed to VTD_RESET points at a local copy and the
// caller's value stays unchanged.
int32_t reset(int32_t n) {
  int32_t s = 99;
  VTD_RESET(&n, &s);
  return s;
}

// Every test leaves the store released, so the next one starts from a fresh process state.
class Lifecycle : public ::testing::Test {
 protected:
  // Each test drops every use it made; the store must then be gone.
  void TearDown() override {
    // The constructor only returns 0 when the store is released. The following new and destructor
    // then undo this check's own constructor again.
    EXPECT_EQ(construct(), 0) << "the test left the store allocated";
    make_new();
    destruct();
  }
  static void drop(int uses) {
    // The destructor's status is ignored here; each call drops one use.
    for (int i = 0; i < uses; ++i) destruct();
  }
};

TEST_F(Lifecycle, ConstructorTwiceChangesNothing) {
  ASSERT_EQ(construct(), 0);
  EXPECT_EQ(make_new(), std::make_pair(1, 0));
  // A second constructor returns -1, and the next new still gets 2, so the counters are kept.
  EXPECT_EQ(construct(), -1);
  EXPECT_EQ(make_new(), std::make_pair(2, 0)) << "the second constructor must not reset the counters";
  drop(2);
}

TEST_F(Lifecycle, NumbersAreHandedOutInSequenceAndNeverReused) {
  ASSERT_EQ(construct(), 0);
  EXPECT_EQ(make_new(), std::make_pair(1, 0));
  EXPECT_EQ(make_new(), std::make_pair(2, 0));
  int32_t n = 1, s = 99;
  // A successful deallocate sets the number to -1. The next new gets 3, not the freed 1.
  VTD_DEALLOCATE(&n, &s);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(n, -1);
  EXPECT_EQ(make_new(), std::make_pair(3, 0));
  drop(3);
}

TEST_F(Lifecycle, InvalidNumbersAreRefusedAndLeftUnchanged) {
  ASSERT_EQ(construct(), 0);
  make_new();
  make_new();
  make_new();  // last number handed out: 3
  struct Case {
    int32_t number, status;
  };
  // Numbers below 1 give -1; numbers above the last one handed out (3) give 1. Either way the
  // number comes back unchanged.
  const Case cases[] = {{0, -1}, {-5, -1}, {4, 1}, {1000, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(reset(c.number), c.status) << "VTD_RESET(" << c.number << ")";
    int32_t n = c.number, s = 99;
    VTD_DEALLOCATE(&n, &s);
    EXPECT_EQ(s, c.status) << "VTD_DEALLOCATE(" << c.number << ")";
    EXPECT_EQ(n, c.number) << "an invalid number must come back unchanged";
  }
  // The refused calls above did not disturb instance 3, which still resets.
  EXPECT_EQ(reset(3), 0);
  drop(3);
}

TEST_F(Lifecycle, DestructorReleasesTheStoreWithTheLastUse) {
  ASSERT_EQ(construct(), 0);
  make_new();
  make_new();
  // After one constructor and two news, the first destructor leaves one use, so the store stays.
  EXPECT_EQ(destruct(), 0);
  EXPECT_EQ(reset(2), 0) << "one use left: the store stays";
  EXPECT_EQ(construct(), -1);
  EXPECT_EQ(destruct(), 0);
  // Released: every number is invalid now, and nothing may reach freed memory.
  EXPECT_EQ(reset(1), -1);
  EXPECT_EQ(reset(2), -1);
  int32_t n = 2, s = 99;
  VTD_DEALLOCATE(&n, &s);
  EXPECT_EQ(s, -1);
  EXPECT_EQ(n, 2);
  // Once the store is released, new is refused with -1 and 47, as it is before any constructor.
  EXPECT_EQ(make_new(), std::make_pair(-1, 47));
  EXPECT_EQ(construct(), 0) << "a released store can be built again";
  make_new();
  drop(1);
}

TEST_F(Lifecycle, DestructorWithoutNewReleasesTheStoreOnce) {
  // Constructor, destructor, constructor: the destructor dropped the only use, so the
  // store is gone and can be built again; the count never runs below the released state.
  ASSERT_EQ(construct(), 0);
  EXPECT_EQ(destruct(), 0);
  EXPECT_EQ(make_new(), std::make_pair(-1, 47)) << "released: nothing is handed out";
  EXPECT_EQ(destruct(), 0) << "a destructor without a store changes nothing";
  EXPECT_EQ(make_new(), std::make_pair(-1, 47));
  ASSERT_EQ(construct(), 0) << "not \"already constructed\"";
  EXPECT_EQ(make_new(), std::make_pair(1, 0)) << "numbers start again at 1, inside 1..250";
  EXPECT_EQ(make_new(), std::make_pair(2, 0));
  EXPECT_EQ(destruct(), 0);
  EXPECT_EQ(reset(1), 0) << "one use left: the store stays";
  EXPECT_EQ(destruct(), 0);
  EXPECT_EQ(reset(1), -1) << "released with the last use";
  EXPECT_EQ(make_new(), std::make_pair(-1, 47));
}

TEST_F(Lifecycle, NewWithoutANumberToWriteUsesUpNothing) {
  ASSERT_EQ(construct(), 0);
  int32_t s = 99;
  // With no place to write the number, new reports -1 and uses up no number.
  VTD_NEW(nullptr, &s);
  EXPECT_EQ(s, -1);
  VTD_NEW(nullptr, nullptr);  // nothing to write either: must simply return
  EXPECT_EQ(make_new(), std::make_pair(1, 0)) << "the refused calls handed out no number";
  drop(1);
}

TEST_F(Lifecycle, NewWithoutStoreOrBeyondTheLastRecordIsRefused) {
  EXPECT_EQ(make_new(), std::make_pair(-1, 47)) << "before the constructor";
  ASSERT_EQ(construct(), 0);
  // Records 1 to 250 are handed out in order; the 251st new is refused.
  for (int32_t k = 1; k <= 250; ++k) ASSERT_EQ(make_new(), std::make_pair(k, 0));
  EXPECT_EQ(make_new(), std::make_pair(-1, 47)) << "the 251st";
  EXPECT_EQ(reset(250), 0);
  EXPECT_EQ(reset(251), 1);
  drop(250);
}

TEST_F(Lifecycle, ErrorTextIsWrittenOnlyWithinTheCallersLength) {
  char buf[80];
  std::memset(buf, 'Z', sizeof buf);
  int32_t code = 18;
  // Only 10 characters are written; the 'Z' bytes beyond them show that nothing past the caller's
  // length is touched.
  VTD_GETERRORMSG(&code, buf, 10);
  EXPECT_EQ(std::string(buf, 10), "***Cannot ");
  EXPECT_EQ(std::string(buf + 10, 70), std::string(70, 'Z'));
  // A length of 0 writes nothing.
  VTD_GETERRORMSG(&code, buf + 20, 0);
  EXPECT_EQ(buf[20], 'Z');
  VTD_GETERRORMSG(&code, buf, sizeof buf);
  // With room for 80, the text is blank-padded to exactly 60 characters.
  EXPECT_EQ(std::string(buf, 60), "***Cannot reduce time step further" + std::string(26, ' '));
  EXPECT_EQ(std::string(buf + 60, 20), std::string(20, 'Z')) << "never more than 60 characters";
}

TEST_F(Lifecycle, IntegrationCallWithoutRunDriverDoesNotReportSuccess) {
  ASSERT_EQ(construct(), 0);
  const int32_t n = make_new().first;
  // Null data pointers and no run driver must not yield a zero result.
  EXPECT_NE(PPLINTEGRATEVELM(nullptr, nullptr, nullptr, nullptr, &n), 0);
  drop(1);
}

TEST(LifecycleC, HeaderAndExportsWorkFromC) { EXPECT_EQ(vtd_c_lifecycle_check(), 0); }

}  // namespace
