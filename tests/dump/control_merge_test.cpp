// The merge of a dump's control storage into the live one at a restart: what is appended,
// what is kept, the messages, and storages whose counts do not fit their slots.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/control_storage.h"
#include "cpt.h"
#include "dump/control_merge.h"
#include "glb.h"
#include "support/message_capture.h"

namespace vtd::dump {
namespace {

namespace cntl = interface::cntl;

/// A control storage built from its section dimensions, with the sections placed one
/// after the other from word 10.
struct Store {
  // The 200-word control storage, read with 1-based indices: word 1 holds the used length, words 2
  // to 9 the section dimensions, and entries start at word 10.
  Farr<double, CNTL_WORDS> w;
  int32_t nsv, ntrip, nse, ntt, nft, nstop, nts;

  // The dimensions go to words 2 to 9 in the order signal variables, trips, an always-zero word,
  // expressions, trips-of-trips, factor tables, stop trips and time-step sets. The used length is
  // the word before where a further time-step set would start.
  Store(int32_t nsv_, int32_t ntrip_, int32_t nse_ = 0, int32_t ntt_ = 0, int32_t nft_ = 0, int32_t nstop_ = 0,
        int32_t nts_ = 0)
      : nsv(nsv_), ntrip(ntrip_), nse(nse_), ntt(ntt_), nft(nft_), nstop(nstop_), nts(nts_) {
    const int32_t dims[8] = {nsv, ntrip, 0, nse, ntt, nft, nstop, nts};
    for (int32_t k = 0; k < 8; ++k) w(k + 2) = dims[k];
    w(1) = ts(nts + 1) - 1;  // used length
    EXPECT_LE(w(1), CNTL_WORDS) << "a test storage must fit the 200 words";
  }
  // Each section's first slot starts right after the last slot of the section before it, so with
  // nsv = 2 the first trip starts at word 10 + 2 · SIGNAL_VAR_WORDS.
  int32_t sv(int32_t i) const { return 10 + cntl::SIGNAL_VAR_WORDS * (i - 1); }
  int32_t trip(int32_t i) const { return sv(nsv + 1) + cntl::TRIP_WORDS * (i - 1); }
  int32_t expr(int32_t i) const { return trip(ntrip + 1) + cntl::SIGNAL_EXPR_WORDS * (i - 1); }
  int32_t tt(int32_t i) const { return expr(nse + 1) + cntl::TRIP_OF_TRIPS_WORDS * (i - 1); }
  int32_t ft(int32_t i) const { return tt(ntt + 1) + cntl::FACTOR_TABLE_WORDS * (i - 1); }
  // With no stop trips the stop list takes no words at all, not even its count word, so the
  // time-step sets start where the stop list would.
  int32_t stop() const { return ft(nft + 1); }  // the count word; ids follow
  int32_t ts(int32_t i) const {
    return stop() + (nstop >= 1 ? 1 + nstop : 0) + cntl::TIME_STEP_SET_WORDS * (i - 1);
  }
  /// Fills an entry: its id, then the given words from word 2, the rest marked 1000·id + word.
  void entry(int32_t first, int32_t size, double id, std::vector<double> words = {}) {
    for (int32_t k = 1; k <= size; ++k) w.at(first + k - 1) = 1000.0 * id + k;
    w.at(first) = id;
    for (std::size_t k = 0; k < words.size(); ++k) w.at(first + 1 + static_cast<int32_t>(k)) = words[k];
  }
};

struct Merge : ::testing::Test {
  // Messages the merge sends through this GLB_T land in cap, so each test can count them by text.
  Merge() { cap.bind(glb); }
  void merge(Store& live, const Store& dumped) { RECNTL(live.w, dumped.w, glb, cpt); }
  int messages(const std::string& text) const { return cap.count_containing(text); }

  test::MessageCapture cap;
  GLB_T glb;
  CPT_T cpt;
};

TEST_F(Merge, HeaderOnlyDumpLeavesTheLiveStorageAlone) {
  Store live(2, 1);
  live.entry(live.sv(1), 7, 4);
  Store dumped(2, 0);
  dumped.entry(dumped.sv(1), 7, 1);
  // The used length of 9 ends the used part at the header, so the oversized dimensions must
  // neither copy anything nor raise a message.
  for (int32_t k = 2; k <= 9; ++k) dumped.w(k) = 9;  // dimensions the live storage lacks ...
  dumped.w(1) = 9;                                   // ... but nothing used beyond the header
  const auto before = live.w;
  merge(live, dumped);
  for (int32_t k = 1; k <= CNTL_WORDS; ++k) EXPECT_EQ(live.w(k), before(k)) << k;
  EXPECT_TRUE(cap.lines.empty());
}

TEST_F(Merge, EmptySectionTakesEveryDumpedEntryInOrderUpToTheFirstFreeSlot) {
  Store live(5, 0);
  Store dumped(5, 0);
  // The live section is empty. Merging appends 3, 8 and 3, then stops at the id 0, so the 6 in the
  // fifth dumped slot never arrives.
  const double ids[] = {3, 8, 3, 0, 6};  // a duplicate within the dump is appended too; 6 follows a free slot
  for (int32_t i = 1; i <= 5; ++i) dumped.entry(dumped.sv(i), 7, ids[i - 1]);
  merge(live, dumped);
  const double expected[] = {3, 8, 3, 0, 0};
  for (int32_t i = 1; i <= 5; ++i) {
    EXPECT_EQ(live.w(live.sv(i)), expected[i - 1]) << i;
    if (expected[i - 1] == 0) continue;
    for (int32_t k = 2; k <= 7; ++k) EXPECT_EQ(live.w(live.sv(i) + k - 1), 1000.0 * expected[i - 1] + k);
  }
  EXPECT_TRUE(cap.lines.empty());
}

TEST_F(Merge, SignalVariablesMatchByMagnitudeTripsExactly) {
  Store live(3, 2);
  live.entry(live.sv(1), 7, 5);
  live.entry(live.trip(1), 80, 5);
  Store dumped(3, 2);
  // A dumped signal variable matches a live one when their ids have the same magnitude. A dumped
  // trip matches only when its id is equal, so trip -5 is appended and its last word is -5000 +
  // 80.
  dumped.entry(dumped.sv(1), 7, -5);
  dumped.entry(dumped.trip(1), 80, -5);
  merge(live, dumped);
  EXPECT_EQ(live.w(live.sv(1) + 1), 5002.0) << "the live signal variable keeps its contents";
  EXPECT_EQ(live.w(live.sv(2)), 0.0) << "-5 is the signal variable 5";
  EXPECT_EQ(live.w(live.trip(2)), -5.0) << "a trip -5 is not the trip 5";
  EXPECT_EQ(live.w(live.trip(2) + 79), -5000.0 + 80);
}

TEST_F(Merge, TripCopiesTheSetPointGroupsItsSelectorUses) {
  struct Case {
    double selector;
    int32_t per_group;
  };
  for (const Case c : {Case{2, 2}, Case{1, 2}, Case{3, 4}, Case{6, 4}}) {
    Store live(1, 2);
    live.entry(live.trip(1), 80, 1);
    // Words 2 to 80 of the receiving slot start at -1, so any word the merge leaves alone still
    // reads -1 afterwards.
    for (int32_t k = 2; k <= 80; ++k) live.w(live.trip(2) + k - 1) = -1.0;  // the receiving slot's old words
    Store dumped(1, 1);
    dumped.entry(dumped.trip(1), 80, 2, {c.selector});
    merge(live, dumped);
    const int32_t to = live.trip(2);
    for (int32_t k = 1; k <= 80; ++k) {
      // Words 6 to 17 hold three groups of four set-point words. Selectors 1 and 2 copy the first
      // two words of each group, and selectors 3 and 6 copy all four. Words 1 to 5 and 18 to 80
      // are always copied.
      const bool in_group = k >= 6 && k <= 17 && (k - 6) % 4 < c.per_group;
      const bool copied = k <= 5 || k >= 18 || in_group;
      const double want = k == 1 ? 2.0 : k == 2 ? c.selector : copied ? 2000.0 + k : -1.0;
      EXPECT_EQ(live.w(to + k - 1), want) << "selector " << c.selector << " word " << k;
    }
  }
}

TEST_F(Merge, UsedPartsOfTheOtherSections) {
  // Expression with 2 terms and 1 constant, trip-of-trips with 3 trips, factor table with
  // 2 points, time-step set with 1 trip: only their used words arrive.
  Store live(1, 1, 1, 1, 1, 0, 1);
  Store dumped(1, 1, 1, 1, 1, 0, 1);
  dumped.entry(dumped.trip(1), 80, 9);
  // For each section, the given words are the counts the merge reads: terms and constants, trips,
  // the factor table's third word for points, and the time-step set's trips. Words outside each
  // case's used list must stay 0 in the live storage.
  dumped.entry(dumped.expr(1), 38, 7, {2, 1});
  dumped.entry(dumped.tt(1), 12, 6, {3});
  dumped.entry(dumped.ft(1), 23, 5, {0, 2});
  dumped.entry(dumped.ts(1), 15, 4, {1});
  merge(live, dumped);
  struct Case {
    const char* what;
    int32_t to, from, size;
    std::vector<int32_t> used;
  };
  const Case cases[] = {
      {"expression", live.expr(1), dumped.expr(1), 38, {1, 2, 3, 4, 5, 6, 7, 8, 9, 34}},
      {"trip-of-trips", live.tt(1), dumped.tt(1), 12, {1, 2, 3, 4, 5}},
      {"factor table", live.ft(1), dumped.ft(1), 23, {1, 2, 3, 4, 5, 6, 7}},
      {"time-step set", live.ts(1), dumped.ts(1), 15, {1, 2, 3, 8, 9, 10, 11, 12, 13, 14, 15}},
  };
  for (const Case& c : cases) {
    for (int32_t k = 1; k <= c.size; ++k) {
      const bool used = std::find(c.used.begin(), c.used.end(), k) != c.used.end();
      EXPECT_EQ(live.w(c.to + k - 1), used ? dumped.w(c.from + k - 1) : 0.0) << c.what << " word " << k;
    }
  }
  EXPECT_TRUE(cap.lines.empty());
}

TEST_F(Merge, StopTripsAppendNewMagnitudesUntilTheListIsFull) {
  Store live(1, 1, 0, 0, 0, 2);
  Store dumped(1, 1, 0, 0, 0, 3);
  dumped.entry(dumped.trip(1), 80, 1);
  // The dumped list has three ids after its count word: 3, -3 and 4. The -3 has the same magnitude
  // as 3 and is skipped, and 4 fills the last live place, so the count becomes 2.
  dumped.w(dumped.stop()) = 3;
  dumped.w(dumped.stop() + 1) = 3;
  dumped.w(dumped.stop() + 2) = -3;
  dumped.w(dumped.stop() + 3) = 4;
  merge(live, dumped);
  EXPECT_EQ(live.w(live.stop()), 2.0);
  EXPECT_EQ(live.w(live.stop() + 1), 3.0);
  EXPECT_EQ(live.w(live.stop() + 2), 4.0);
  EXPECT_EQ(messages(recntl_text::STOP_TOO_MANY), 1) << "the live list is shorter than the dumped one";
  EXPECT_EQ(messages(recntl_text::STORAGE_TOO_SMALL), 1);
}

TEST_F(Merge, DumpWithoutTripsMergesItsSignalVariablesOnly) {
  Store live(1, 1, 1, 0, 0, 0, 1);
  // With no dumped trips, only the signal variable arrives. The expression and time-step set slots
  // stay 0 even though both storages have room for them.
  Store dumped(1, 0, 1, 0, 0, 0, 1);
  dumped.entry(dumped.sv(1), 7, 2);
  dumped.entry(dumped.expr(1), 38, 3, {1, 0});
  dumped.entry(dumped.ts(1), 15, 4, {0});
  merge(live, dumped);
  EXPECT_EQ(live.w(live.sv(1)), 2.0);
  EXPECT_EQ(live.w(live.expr(1)), 0.0);
  EXPECT_EQ(live.w(live.ts(1)), 0.0);
}

TEST_F(Merge, FullSectionTakesNothingAndSaysNothing) {
  Store live(2, 0);
  live.entry(live.sv(1), 7, 1);
  live.entry(live.sv(2), 7, 2);
  Store dumped(2, 0);
  // Both live slots are taken and id 3 is new, yet nothing is copied and no message is sent.
  dumped.entry(dumped.sv(1), 7, 3);
  const auto before = live.w;
  merge(live, dumped);
  for (int32_t k = 1; k <= CNTL_WORDS; ++k) EXPECT_EQ(live.w(k), before(k)) << k;
  EXPECT_TRUE(cap.lines.empty());
}

TEST_F(Merge, EntriesBeyondTheFreeSlotsAreDroppedWithOneMessagePerSection) {
  Store live(3, 2);
  live.entry(live.sv(1), 7, 1);
  live.entry(live.trip(1), 80, 1);
  Store dumped(3, 2);
  // The live storage has two free signal-variable slots and one free trip slot. Ids 11, 12 and 21
  // fill them, while 13 and 22 are dropped with one message for each section. The dimensions
  // match, so the storage-too-small message does not appear.
  for (int32_t i = 1; i <= 3; ++i) dumped.entry(dumped.sv(i), 7, 10 + i);
  dumped.entry(dumped.trip(1), 80, 21);
  dumped.entry(dumped.trip(2), 80, 22);
  merge(live, dumped);
  EXPECT_EQ(live.w(live.sv(2)), 11.0);
  EXPECT_EQ(live.w(live.sv(3)), 12.0);
  EXPECT_EQ(live.w(live.trip(2)), 21.0);
  EXPECT_EQ(live.w(live.trip(2) + 79), 21080.0);
  EXPECT_EQ(live.w(live.trip(3)), 0.0) << "nothing is written past a section's last slot";
  EXPECT_EQ(messages(recntl_text::SIGNAL_VAR_EXCEED), 1);
  EXPECT_EQ(messages(recntl_text::TRIP_EXCEED), 1);
  EXPECT_EQ(messages(recntl_text::STORAGE_TOO_SMALL), 0);

  // The live storage has one factor table that the dump lacks. The second trip-of-trips, id 32,
  // finds no slot, and the dumped trip-of-trips must not spill into ft(1).
  Store live2(1, 1, 0, 2, 1);
  live2.entry(live2.tt(1), 12, 1, {0});
  Store dumped2(1, 1, 0, 2);
  dumped2.entry(dumped2.trip(1), 80, 1);
  dumped2.entry(dumped2.tt(1), 12, 31, {0});
  dumped2.entry(dumped2.tt(2), 12, 32, {0});
  merge(live2, dumped2);
  EXPECT_EQ(live2.w(live2.tt(2)), 31.0);
  EXPECT_EQ(live2.w(live2.ft(1)), 0.0) << "the next section is not reached";
  EXPECT_EQ(messages(recntl_text::TT_EXCEED), 1);
  EXPECT_EQ(live2.w(live2.trip(1)), 1.0) << "the dumped trip, new to an empty live section, is appended";
}

TEST_F(Merge, LiveSectionsSmallerThanTheDumpedOnesAreReported) {
  Store live(1, 1, 1, 1, 1, 1, 1);
  Store dumped(1, 1);
  dumped.entry(dumped.trip(1), 80, 1);
  // Words 5 to 9 are the dumped dimensions for expressions through time-step sets. Each is 2
  // against a live 1, so each section raises its own too-many message, besides the single
  // storage-too-small message.
  for (int32_t k = 5; k <= 9; ++k) dumped.w(k) = 2;  // dimensions the live storage lacks
  merge(live, dumped);
  for (const char* text : {recntl_text::STORAGE_TOO_SMALL, recntl_text::EXPR_TOO_MANY, recntl_text::TT_TOO_MANY,
                           recntl_text::FT_TOO_MANY, recntl_text::STOP_TOO_MANY, recntl_text::TS_TOO_MANY})
    EXPECT_EQ(messages(text), 1) << text;
  // These three texts are checked to be exactly 30 characters long.
  for (const char* text : {recntl_text::STORAGE_TOO_SMALL, recntl_text::TRIP_EXCEED, recntl_text::EXPR_TOO_MANY})
    EXPECT_EQ(std::string(text).size(), 30u) << text;
}

TEST_F(Merge, DamagedCountsStayWithinTheirSlotAndTheStorage) {
  // A 12-term expression, a trip-of-trips of 40 trips, a table of 50 points: each copy
  // ends at its slot, and the slot after it keeps its contents.
  Store dumped(1, 1, 1, 1, 1);
  dumped.entry(dumped.trip(1), 80, 1);
  // The counts exceed what a slot can hold: 12 terms and 9 constants, 40 trips and 50 points. Each
  // receiving slot is followed by an empty one, which must still read 0 after the copy.
  dumped.entry(dumped.expr(1), 38, 7, {12, 9});
  dumped.entry(dumped.tt(1), 12, 6, {40});
  dumped.entry(dumped.ft(1), 23, 5, {0, 50});
  Store exprs(1, 1, 2);
  merge(exprs, dumped);
  EXPECT_EQ(exprs.w(exprs.expr(1)), 7.0);
  EXPECT_EQ(exprs.w(exprs.expr(1) + 37), 7038.0) << "the last word of the slot";
  EXPECT_EQ(exprs.w(exprs.expr(2)), 0.0) << "the next slot is not reached";
  Store tts(1, 1, 0, 2);
  merge(tts, dumped);
  EXPECT_EQ(tts.w(tts.tt(1) + 11), 6012.0);
  EXPECT_EQ(tts.w(tts.tt(2)), 0.0);
  Store fts(1, 1, 0, 0, 2);
  merge(fts, dumped);
  EXPECT_EQ(fts.w(fts.ft(1) + 22), 5023.0);
  EXPECT_EQ(fts.w(fts.ft(2)), 0.0);

  // Dumped dimensions that put sections past the 200 words, and counts out of range.
  Farr<double, CNTL_WORDS> wild;
  // The header claims the whole storage is used and gives dimensions that are huge, negative or
  // past the storage. Every data word is 1e30, so any id read from the dump is 1e30.
  const double header[] = {200, 1e6, 5, -3, 1e9, -1, 7, 300, 4};
  for (int32_t k = 1; k <= 9; ++k) wild(k) = header[k - 1];
  for (int32_t k = 10; k <= CNTL_WORDS; ++k) wild(k) = 1.0e30;
  Store roomy(3, 1, 0, 0, 0, 2, 1);
  RECNTL(roomy.w, wild, glb, cpt);  // must stay inside both storages (the sanitizer build checks)
  // Both live signal-variable slots receive the 1e30 entries, because duplicates within a dump are
  // appended. The live stop count may not grow past the two places the live storage has.
  EXPECT_EQ(roomy.w(roomy.sv(1)), 1.0e30);
  EXPECT_EQ(roomy.w(roomy.sv(2)), 1.0e30);
  EXPECT_LE(roomy.w(roomy.stop()), 2.0);
}

}  // namespace
}  // namespace vtd::dump
