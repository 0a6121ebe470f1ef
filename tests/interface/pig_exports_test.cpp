// The pig table exports: from C through the shared library, and the pig count and the
// refusal during a running call against the table itself.
#include <gtest/gtest.h>

#include <cstring>

#include "vtd.h"

// C linkage matches the unmangled symbol the C file defines. The function returns 0 when all its
// checks hold, else the number of the first failed check, so a failure message shows that number.
extern "C" int vtd_c_pig_check(void);  // pig_c.c, compiled as C

#ifdef VTD_PIG_INTERNALS
#include "engine.h"
#include "interface/instance_store.h"

namespace vtd::interface {
namespace {

// Builds one instance through the store and keeps a pointer to its record, so tests can read the
// pig table directly. CURRENT_PIG_CELL = 2 gives each definition a cell, because a record without
// one leaves its slot counted as free.
struct PigTable : ::testing::Test {
  void SetUp() override {
    ASSERT_EQ(store().construct(), 0);
    ASSERT_EQ(store().new_instance(instance), 0);
    ASSERT_EQ(store().get(instance, rec), 0);
    record.CURRENT_PIG_CELL = 2;
  }
  // CALL_ACTIVE is cleared before the store is destroyed, so the flag a test raises never reaches
  // the next test, even when that test stops early.
  void TearDown() override {
    engine().CALL_ACTIVE = false;
    store().destruct();
  }
  // n is a copy, so the caller's value stays as it was. The return is the slot the export wrote
  // back, or 0 when the definition was refused.
  int32_t set(int32_t n) {
    VTD_PIGSET(&instance, &n, &record);
    return n;
  }
  int32_t count() const { return rec->PIG_TABLE.NPIGS; }

  int32_t instance = 0;
  INSTANCE_RECORD* rec = nullptr;
  VTD_PIG_RECORD record{};
};

// Trace: two free-slot definitions give slots 1 and 2 and a count of 2. Storing into slot 3 by
// number leaves the count at 2. Removing the free slot 5 drops it to 1. Once slots 4 to 9 are
// filled, a further set returns 0 and the count stays put.
TEST_F(PigTable, CountFollowsTheDefinitionsAndRemovals) {
  EXPECT_EQ(set(0), 1);
  EXPECT_EQ(count(), 1);
  EXPECT_EQ(set(0), 2);
  EXPECT_EQ(count(), 2);
  EXPECT_EQ(set(3), 3);
  EXPECT_EQ(count(), 2) << "a numbered definition does not count";
  const int32_t free_slot = 5;
  VTD_PIGREMOVE(&instance, &free_slot);
  EXPECT_EQ(count(), 1) << "removing a free slot still counts one pig less";
  for (int32_t k = 4; k <= 9; ++k) set(0);
  const int32_t full = count();
  EXPECT_EQ(set(0), 0);
  EXPECT_EQ(count(), full) << "a full table is left alone";
}

// Every pig export is tried while the flag is up. The flag is lowered before the comparisons, so a
// failed expectation cannot leave it set.
TEST_F(PigTable, NothingChangesWhileAnIntegrationCallRuns) {
  EXPECT_EQ(set(0), 1);
  const PIG_TABLE_T before = rec->PIG_TABLE;
  engine().CALL_ACTIVE = true;
  EXPECT_EQ(set(0), 0) << "refused as for a full table";
  EXPECT_EQ(set(1), 0);
  const int32_t one = 1;
  VTD_PIGLAUNCH(&instance, &one);
  VTD_PIGREMOVE(&instance, &one);
  VTD_PIG_RECORD out;
  std::memset(&out, 0x5A, sizeof out);
  const VTD_PIG_RECORD pattern = out;
  VTD_PIGREPORT(&instance, &one, &out);
  engine().CALL_ACTIVE = false;
  EXPECT_EQ(std::memcmp(&out, &pattern, sizeof out), 0) << "the record is left as it was";
  EXPECT_EQ(std::memcmp(&rec->PIG_TABLE, &before, sizeof before), 0);
}

}  // namespace
}  // namespace vtd::interface
#else
TEST(PigExportsC, EdgeCasesAndInvalidNumbersFromC) { EXPECT_EQ(vtd_c_pig_check(), 0); }
#endif
