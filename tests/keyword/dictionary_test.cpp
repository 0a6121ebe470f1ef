/*
 * Tests the keyword dictionary that EKM_DICTIONARY builds: a schema array of nodes, a slot number
 * and name per entry, and a slot table. The fixture reads nodes through an entry's schema
 * position. Word 0 is the kind: 1 to 3 for attributes, 4 for single entities and 5 for lists. For
 * an entity, word 1 holds the child count and the child entry numbers follow. The tests walk all
 * ENTRY_COUNT entries to check the layout rules and totals, spot-check anchor entries, check that
 * a rebuild resets what the reader changes, and look at the parent graph, the nesting depth and
 * duplicate child names.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "keyword/dictionary.h"

namespace vtd::keyword {
namespace {

class DictionaryTest : public ::testing::Test {
 protected:
  // d refers to one shared dictionary, so the rebuild here undoes anything an earlier test wrote
  // into it.
  void SetUp() override { EKM_DICTIONARY(); }
  Dictionary& d = dictionary();
  // These helpers read word 1 onwards as a child list, which holds only for kinds 4 and 5; for an
  // attribute, word 1 is its count.
  int32_t kind(int32_t e) const { return d.EKM_SCHEMA(d.EKM_SCHEMA_POS(e)); }
  int32_t n_children(int32_t e) const { return d.EKM_SCHEMA(d.EKM_SCHEMA_POS(e) + 1); }
  int32_t child(int32_t e, int32_t i) const { return d.EKM_SCHEMA(d.EKM_SCHEMA_POS(e) + 2 + i); }
  bool entity(int32_t e) const { return kind(e) == 4 || kind(e) == 5; }
};

// The rules walked over the built arrays, node word by node word: positions follow node
// sizes, slots follow 2 x M, attribute nodes carry (kind, count, -1, slot, 0).
TEST_F(DictionaryTest, NodesAndSlotsFollowTheNumberingRules) {
  // Each entry's position must be 1 plus the sizes of all earlier nodes: 5 words per attribute,
  // and 2 plus the child count per entity.
  int32_t expected_pos = 1;
  int32_t expected_slot = 1;
  int32_t attributes_by_kind[4] = {0, 0, 0, 0};
  int32_t singles = 0, lists = 0;
  for (int32_t e = 1; e <= ENTRY_COUNT; ++e) {
    ASSERT_EQ(d.EKM_SCHEMA_POS(e), expected_pos) << "entry " << e;
    ASSERT_EQ(d.EKM_SLOT(e), expected_slot) << "entry " << e;
    const int32_t p = d.EKM_SCHEMA_POS(e);
    const int32_t k = d.EKM_SCHEMA(p);
    if (k >= 1 && k <= 3) {
      ++attributes_by_kind[k];
      const int32_t count = d.EKM_SCHEMA(p + 1);
      EXPECT_TRUE(count == -1 || count == 1 || count == 2 || count == 3 || count == 5) << e;
      EXPECT_EQ(d.EKM_SCHEMA(p + 2), -1) << e;
      EXPECT_EQ(d.EKM_SCHEMA(p + 3), d.EKM_SLOT(e)) << e;
      EXPECT_EQ(d.EKM_SCHEMA(p + 4), 0) << e;
      expected_pos += 5;
    } else {
      ASSERT_TRUE(k == 4 || k == 5) << e;
      (k == 4 ? singles : lists)++;
      for (int32_t i = 0; i < n_children(e); ++i) {
        const int32_t c = child(e, i);
        EXPECT_TRUE(c >= 1 && c <= ENTRY_COUNT) << e;
      }
      expected_pos += 2 + n_children(e);
    }
    // Each entry takes 2 x M slot words. Entries 1 to 4 take 8 slot words between them, so
    // PIPELINE, entry 5, starts at slot 9.
    const int32_t M = row_of(e).occurrences;
    EXPECT_TRUE(M == 1 || M == 5 || M == 10 || M == 15 || M == 20 || M == 40 || M == 50 || M == 200) << e;
    expected_slot += 2 * M;
    EXPECT_EQ(d.EKM_NAME(e).trimmed(), row_of(e).name);
  }
  // SC_MODE is the last entry, a 5-word attribute at 5157, so it ends at 5161; its single
  // occurrence takes slots 35743 and 35744.
  EXPECT_EQ(expected_pos - 1, 5161);  // the last node ends at word 5161
  EXPECT_EQ(expected_slot - 1, 35744);  // the last pair ends at word 35744 of 35745
  EXPECT_EQ(d.EKM_SLOT(895), 35743);
  EXPECT_EQ(d.EKM_NAME(895).trimmed(), "SC_MODE");
  EXPECT_EQ(attributes_by_kind[1], 40);
  EXPECT_EQ(attributes_by_kind[2], 566);
  EXPECT_EQ(attributes_by_kind[3], 213);
  EXPECT_EQ(singles, 46);
  EXPECT_EQ(lists, 30);
}

TEST_F(DictionaryTest, AnchorPositionsAndSlots) {
  struct Anchor {
    int32_t entry;
    const char* name;
    int32_t pos;  // 0: not stated
    int32_t slot;
  };
  const Anchor anchors[] = {
      {1, "DUMMY_NAME", 1, 1},          {5, "PIPELINE", 21, 9},
      {10, "FLUID", 76, 19},            {15, "COMPONENT", 103, 57},
      {28, "PROPERTY_ENTRY", 176, 4859}, {29, "NAME", 0, 4869},
      {35, "PRESSURE", 0, 4929},        {36, "TEMPERATURE", 0, 4939},
      {37, "TABLE_ORDER", 0, 4949},     {110, "SOLID_DU_DT", 0, 5679},
      {111, "INFLOW", 0, 5689},         {165, "PIPE", 0, 7309},
      {195, "CONDITIONS_ENTRY", 0, 9709}, {354, "TRANSIENT", 2139, 18829},
      {618, "VALVE", 0, 24489},         {619, "NAME", 0, 24509},
      {641, "SIGNAL_VARIABLE", 3749, 24769}, {871, "SLUGCATCHER", 5015, 35695},
      {872, "NAME", 0, 35697},          {895, "SC_MODE", 5157, 35743},
  };
  for (const Anchor& a : anchors) {
    EXPECT_EQ(d.EKM_NAME(a.entry).trimmed(), a.name) << a.entry;
    if (a.pos != 0) {
      EXPECT_EQ(d.EKM_SCHEMA_POS(a.entry), a.pos) << a.name;
    }
    EXPECT_EQ(d.EKM_SLOT(a.entry), a.slot) << a.name;
  }
}

TEST_F(DictionaryTest, SlotTableIsClearedAndSchemaRestored) {
  d.EKM_SLOT_TABLE(4929) = 7;
  d.EKM_SLOT_TABLE(35745) = 7;
  // Entry 35, PRESSURE, has slot 4929. Its node's slot word is bumped here, and the rebuild must
  // set it back to EKM_SLOT.
  d.EKM_SCHEMA(d.EKM_SCHEMA_POS(35) + 3) += 2;  // as the reader moves a list attribute on
  EKM_DICTIONARY();
  EXPECT_TRUE(std::all_of(d.EKM_SLOT_TABLE.begin(), d.EKM_SLOT_TABLE.end(), [](int32_t w) { return w == 0; }));
  EXPECT_EQ(d.EKM_SCHEMA(d.EKM_SCHEMA_POS(35) + 3), 4929);
}

// Roots, shared entries and the nesting depth the reader's stack must hold.
TEST_F(DictionaryTest, GraphOfEntities) {
  // Index 0 is unused. Parents are appended in entry order, so each expected list below is
  // ascending.
  std::vector<std::vector<int32_t>> parents(ENTRY_COUNT + 1);
  for (int32_t e = 1; e <= ENTRY_COUNT; ++e)
    if (entity(e))
      for (int32_t i = 0; i < n_children(e); ++i) parents[child(e, i)].push_back(e);
  for (int32_t e = 1; e <= ENTRY_COUNT; ++e) {
    // Only DUMMY_NAME and PIPELINE may be without a parent.
    if (e == 1 || e == 5)
      EXPECT_TRUE(parents[e].empty()) << e;
    else
      EXPECT_FALSE(parents[e].empty()) << "entry " << e << " is nobody's child";
  }
  EXPECT_EQ(parents[10], (std::vector<int32_t>{5, 111, 141}));                 // FLUID
  EXPECT_EQ(parents[641], (std::vector<int32_t>{5, 111, 141, 354, 618, 871}));  // SIGNAL_VARIABLE
  EXPECT_EQ(parents[786], (std::vector<int32_t>{708, 717, 729, 732, 739, 746}));  // UNIT of the separator
  EXPECT_EQ(parents[705], (std::vector<int32_t>{5, 195}));                      // SEPARATOR

  // Deepest chain of pushes from PIPELINE, an attribute counting as one level.
  std::function<int32_t(int32_t, int32_t)> depth = [&](int32_t e, int32_t level) -> int32_t {
    // Stopping past level 40 turns a cycle into a depth far above 8, failing the check instead of
    // recursing forever.
    if (level > 40) return level;  // a cycle would end here
    if (!entity(e)) return 1;
    int32_t deepest = 0;
    for (int32_t i = 0; i < n_children(e); ++i) deepest = std::max(deepest, depth(child(e, i), level + 1));
    return 1 + deepest;
  };
  // The count includes PIPELINE's own level, so subtracting 1 leaves the pushes below it.
  EXPECT_EQ(depth(5, 0) - 1, 8);  // PIPELINE itself is never pushed
}

TEST_F(DictionaryTest, DuplicateChildNamesResolveToTheFirst) {
  // Returns the first child, in schema order, with the given name, or 0 if no child has it.
  auto first_named = [&](int32_t e, std::string_view name) {
    for (int32_t i = 0; i < n_children(e); ++i)
      if (d.EKM_NAME(child(e, i)).trimmed() == name) return child(e, i);
    return 0;
  };
  EXPECT_EQ(first_named(5, "JUNCTION"), 435);  // the list, never the single entity 638
  EXPECT_EQ(first_named(195, "MUD_FRACTION"), 257);  // never 859
}

}  // namespace
}  // namespace vtd::keyword
