// The data-set descriptor and the record routines: set-up and refusals, round trips of
// every record kind for empty, single and several items, the clearing rules, what a read
// does with a shorter, longer or foreign record, and the checks with their messages.
#include <gtest/gtest.h>

#include <functional>
#include <numeric>

#include "dump_support.h"
#include "support/message_capture.h"

namespace vtd::dump {
namespace {

using test::DumpFile;

// A unit outside the two dump slots: a fatal message closes the slots' units.
constexpr int32_t SCRATCH_UNIT = 41;

// Fixture holding a record with one component of type "PIPE " that is also the current one. It
// also holds the record context built over the fixture's own glb and cpt, and a dump file on the
// scratch unit. Members are initialised in declaration order, so rx binds glb and cpt before the
// constructor body runs.
struct RecordsTest : ::testing::Test {
  RecordsTest() {
    cpt.CPTEL.allocate(1);
    cpt.CPTEL(1).CTYPE.assign("PIPE ");
    cpt.CPTEL(1).NUMCMP = 7;
    cpt.CURRENT = 1;
  }
  GLB_T glb;
  CPT_T cpt;
  RecordContext rx{glb, cpt};
  DumpFile file{SCRATCH_UNIT};
};

TEST(DatasetInit, SetsUpOrRefusesLeavingTheDescriptor) {
  struct Case {
    const char* name;
    int32_t unit, direction, status;
  };
  const Case cases[] = {
      {"TRCRST", 26, 1, 0}, {"TRCRST", 27, 0, 0}, {"      ", 26, 1, 1},
      {"TRCRST", 0, 1, 1},  {"TRCRST", -3, 0, 1}, {"TRCRST", 26, 2, 1},
  };
  for (const Case& c : cases) {
    DATASET_T ds;
    // Fill every word with 101..108 first, so a refused call that touched the descriptor would
    // show up against the copy.
    for (int32_t w = 1; w <= 8; ++w) ds(w) = 100 + w;
    const DATASET_T before = ds;
    int32_t status = -1;
    DATASET_INIT(ds, c.name, c.unit, 0, c.direction, status);
    EXPECT_EQ(status, c.status) << c.name << " " << c.unit << " " << c.direction;
    if (c.status == 0) {
      // An accepted call leaves the unit in word 2 and the direction in words 7 and 8, with every
      // other word zero. For example, unit 27 with direction 0 gives {0, 27, 0, 0, 0, 0, 0, 0}.
      const int32_t expected[8] = {0, c.unit, 0, 0, 0, 0, c.direction, c.direction};
      for (int32_t w = 1; w <= 8; ++w) EXPECT_EQ(ds(w), expected[w - 1]) << "word " << w;
    } else {
      for (int32_t w = 1; w <= 8; ++w) EXPECT_EQ(ds(w), before(w)) << "word " << w;
    }
  }
}

TEST_F(RecordsTest, EveryKindRoundTripsEmptySingleAndSeveralItems) {
  // A count of -1 is also written and read; items clamps it to 0, so a negative count must behave
  // exactly like an empty record.
  for (const int32_t n : {0, 1, 5, -1}) {
    const int32_t items = std::max(n, 0);
    DATASET_T out = file.dataset(DIRECTION_OUTPUT);
    std::vector<double> reals(10);
    // Reals run 0.25, 1.25, … and integers run -4 … 5, so signs and fractions both have to survive
    // the round trip.
    std::iota(reals.begin(), reals.end(), 0.25);
    std::vector<int32_t> ints(10);
    std::iota(ints.begin(), ints.end(), -4);
    ASSERT_TRUE(BFOUT(rx, reals.data(), n, out, "R"));
    ASSERT_TRUE(BFOUT2(rx, reals.data(), n, 2, out, "R2"));
    ASSERT_TRUE(BFOUT_INT(rx, ints.data(), n, out, "I"));
    // The integer pair writer takes the width before n, the real one after it; both reads below
    // must return 2 * items.
    ASSERT_TRUE(BFOUT_INT2(rx, ints.data(), 2, n, out, "I2"));
    ASSERT_TRUE(BFOUTC(rx, "ABCDEFG", n, out, "C"));
    file.rewind();

    DATASET_T in = file.dataset(DIRECTION_INPUT);
    std::vector<double> r(PACKED_WORDS, -1.0), r2(10, -1.0);
    std::vector<int32_t> i1(10, -9), i2(10, -9);
    char text[8] = "xxxxxxx";
    EXPECT_EQ(BFIN(rx, r, n, in, "R"), items) << n;
    EXPECT_EQ(BFIN2(rx, r2, n, 2, in, "R2"), 2 * items) << n;
    EXPECT_EQ(BFINI(rx, i1, n, in, "I"), items) << n;
    EXPECT_EQ(BFINI2(rx, i2, 2, n, in, "I2"), 2 * items) << n;
    EXPECT_TRUE(BFINC(rx, std::span<char>(text, 7), n, in)) << n;
    for (int32_t k = 0; k < items; ++k) {
      EXPECT_EQ(r[k], reals[k]);
      EXPECT_EQ(i1[k], ints[k]);
      EXPECT_EQ(text[k], "ABCDEFG"[k]);
    }
    for (int32_t k = 0; k < 2 * items; ++k) {
      EXPECT_EQ(r2[k], reals[k]);
      EXPECT_EQ(i2[k], ints[k]);
    }
    // The sentinels just past the last item (-9 and 'x') prove the reads stop at n. With n = 5,
    // i1[5] and text[5] stay untouched.
    EXPECT_EQ(i1[items], -9) << "nothing beyond n is transferred";
    EXPECT_EQ(text[items], 'x');
    EXPECT_EQ(in(dataset_word::IEOF), 0);
    // Replace the file so the next count starts from an empty data set instead of appending to
    // this one.
    file.reopen(platform::OpenStatus::REPLACE);
  }
}

TEST_F(RecordsTest, BfinClearsTheFirst137WordsWhateverN) {
  DATASET_T out = file.dataset(DIRECTION_OUTPUT);
  std::vector<double> values(17, 3.5);
  BFOUT(rx, values.data(), 17, out, "X");
  file.rewind();
  DATASET_T in = file.dataset(DIRECTION_INPUT);
  std::vector<double> buffer(200, 9.0);
  EXPECT_EQ(BFIN(rx, buffer, 17, in, "X"), 17);
  // The buffer is prefilled with 9.0 and given 17 values. Words 1–17 get 3.5, words 18–137 are
  // zeroed by the read, and words 138–200 keep 9.0.
  for (int32_t w = 1; w <= 200; ++w)
    EXPECT_EQ(buffer[w - 1], w <= 17 ? 3.5 : w <= 137 ? 0.0 : 9.0) << "word " << w;
}

TEST_F(RecordsTest, ALongerRecordIsConsumedWithNItemsAShorterOrForeignOneIsAnEnd) {
  DATASET_T out = file.dataset(DIRECTION_OUTPUT);
  const int32_t five[5] = {1, 2, 3, 4, 5};
  const int32_t two[2] = {6, 7};
  BFOUT_INT(rx, five, 5, out, "A");
  BFOUT_INT(rx, two, 2, out, "B");
  BFOUT_INT(rx, two, 2, out, "C");
  file.rewind();
  DATASET_T in = file.dataset(DIRECTION_INPUT);
  std::vector<int32_t> target(6, -1);
  // The read returns the record's own count (5) while copying only the 3 items asked for. The rest
  // of target keeps -1.
  EXPECT_EQ(BFINI(rx, target, 3, in, "A"), 5);
  EXPECT_EQ(target, (std::vector<int32_t>{1, 2, 3, -1, -1, -1}));
  // The whole five-item record was consumed by the short read, so this call lands on record B.
  EXPECT_EQ(BFINI(rx, target, 2, in, "B"), 2) << "the next read gets the next record";
  EXPECT_EQ(target[0], 6);
  std::vector<double> reals(PACKED_WORDS, 4.0);
  // An integer record read by the real reader counts as an end: it returns -1 and sets IEOF. The
  // buffer is cleared even so.
  EXPECT_EQ(BFIN(rx, reals, 2, in, "C"), -1) << "an integer record read as reals";
  EXPECT_EQ(in(dataset_word::IEOF), 1);
  EXPECT_EQ(reals[0], 0.0) << "left cleared";

  file.rewind();
  in = file.dataset(DIRECTION_INPUT);
  std::fill(target.begin(), target.end(), -1);
  // Asking for more items than the record holds is also an end, but unlike the foreign case the
  // target is not cleared.
  EXPECT_EQ(BFINI(rx, target, 6, in, "A"), -1) << "five items where six are requested";
  EXPECT_EQ(in(dataset_word::IEOF), 1);
  EXPECT_EQ(target[0], -1) << "left unchanged";
}

TEST_F(RecordsTest, ASectionIsClearedThenFilledAcrossTheRecords) {
  Fvec<CPTFACE_T> faces(4);
  for (CPTFACE_T& f : faces) f.FA = 8.0;
  DATASET_T out = file.dataset(DIRECTION_OUTPUT);
  const double values[3] = {0.1, 0.2, 0.3};
  BFOUT(rx, values, 3, out, "FA");
  BFOUT(rx, values, 1, out, "FA");
  file.rewind();
  DATASET_T in = file.dataset(DIRECTION_INPUT);
  auto fa = [](CPTFACE_T& f) -> double& { return f.FA; };
  EXPECT_EQ(BFIN_SECTION(rx, faces, fa, 3, in, "FA"), 3);
  EXPECT_EQ(faces(2).FA, 0.2);
  EXPECT_EQ(faces(4).FA, 8.0) << "outside the section";
  // The second record carries one value where three are requested. The result is -1, yet faces 1
  // and 3 are zeroed, so the section is cleared before the count is checked.
  EXPECT_EQ(BFIN_SECTION(rx, faces, fa, 3, in, "FA"), -1) << "one value where three are requested";
  EXPECT_EQ(faces(1).FA, 0.0);
  EXPECT_EQ(faces(3).FA, 0.0);
}

TEST_F(RecordsTest, EndOfFileIsReportedBeforeEveryLaterRead) {
  test::MessageCapture capture;
  capture.bind(glb);
  const double one = 1.0;
  DATASET_T out = file.dataset(DIRECTION_OUTPUT);
  BFOUT(rx, &one, 1, out, "X");
  file.rewind();
  DATASET_T in = file.dataset(DIRECTION_INPUT);
  std::vector<double> buffer(PACKED_WORDS);
  EXPECT_EQ(BFIN(rx, buffer, 1, in, "X"), 1);
  // This read meets the end of the data set and returns -1 without a message; only the reads after
  // it report.
  EXPECT_EQ(BFIN(rx, buffer, 1, in, "X"), -1);
  EXPECT_EQ(capture.count_containing("DATA SET EOF ERROR"), 0) << "the read that meets the end says nothing";
  struct Case {
    const char* text;
    std::function<void()> read;
  };
  std::vector<int32_t> ints(4);
  char text[4];
  const Case cases[] = {
      {"*BFIN* - DATA SET EOF ERROR", [&] { BFIN(rx, buffer, 1, in, "X"); }},
      {"*BFIN2* - DATA SET EOF ERROR", [&] { BFIN2(rx, buffer, 1, 1, in, "X"); }},
      {"*BFINI* - DATA SET EOF ERROR", [&] { BFINI(rx, ints, 1, in, "X"); }},
      {"*BFINI2* - DATA SET EOF ERROR", [&] { BFINI2(rx, ints, 1, 1, in, "X"); }},
      {"*BFINC* - DATA SET EOF ERROR", [&] { BFINC(rx, text, 4, in); }},
  };
  // Each count is compared with its own value just before the read, so one case's message cannot
  // satisfy another's check.
  for (const Case& c : cases) {
    const int before = capture.count_containing(c.text);
    c.read();
    EXPECT_EQ(capture.count_containing(c.text), before + 1) << c.text;
    EXPECT_EQ(in(dataset_word::IEOF), 1);
  }
}

TEST_F(RecordsTest, ADataSetUsedAgainstItsDirectionIsReportedAndStillUsed) {
  test::MessageCapture capture;
  capture.bind(glb);
  DATASET_T in = file.dataset(DIRECTION_INPUT);
  const double x[2] = {1.5, 2.5};
  const int32_t k[2] = {3, 4};
  struct Case {
    const char* text;
    std::function<bool()> write;
  };
  // Each writer is used against an input data set. It must still return true and write its record,
  // besides reporting under its routine's name.
  const Case writers[] = {
      {"*BFOUT* - DATA SET TYPE ERROR", [&] { return BFOUT(rx, x, 2, in, "X"); }},
      {"*BFOUT* - DATA SET TYPE ERROR", [&] { return BFOUT_INT(rx, k, 2, in, "K"); }},
      {"*BFOUT2* - DATA SET TYPE ERROR", [&] { return BFOUT2(rx, x, 1, 2, in, "X"); }},
      {"*BFOUT2* - DATA SET TYPE ERROR", [&] { return BFOUT_INT2(rx, k, 2, 1, in, "K"); }},
      {"*BFOUTC* - DATA SET TYPE ERROR", [&] { return BFOUTC(rx, "AB", 2, in, "C"); }},
  };
  for (const Case& c : writers) {
    const int before = capture.count_containing(c.text);
    EXPECT_TRUE(c.write()) << c.text;
    EXPECT_EQ(capture.count_containing(c.text), before + 1) << c.text;
  }
  EXPECT_EQ(test::read_records(file).size(), 5u) << "every record was written all the same";

  // A fresh descriptor on the same file starts reading at the first record written, X with 1.5 and
  // 2.5. It is opened for output, so the read reports a type error yet still returns both items.
  DATASET_T out = file.dataset(DIRECTION_OUTPUT);
  std::vector<double> buffer(PACKED_WORDS);
  EXPECT_EQ(BFIN(rx, buffer, 2, out, "X"), 2);
  EXPECT_EQ(buffer[1], 2.5);
  EXPECT_EQ(capture.count_containing("*BFIN* - DATA SET TYPE ERROR"), 1);
}

}  // namespace
}  // namespace vtd::dump
