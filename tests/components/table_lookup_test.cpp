// The boundary-table lookup: interpolation, holding or extrapolating outside the table,
// the remembered interval, empty and one-row tables, and the usability check.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <utility>

#include "components/table_lookup.h"

namespace vtd::components {
namespace {

// Writes the pairs into rows 1, 2, ... in the order given and touches no other row; the number of
// rows in use is not stored here but passed as N to TABLE_LOOKUP and TABLE_USABLE.
XY_TABLE table(std::initializer_list<std::pair<double, double>> rows) {
  XY_TABLE t;
  int32_t k = 0;
  for (const auto& [x, y] : rows) {
    ++k;
    t.X(k) = x;
    t.Y(k) = y;
  }
  return t;
}

TEST(TableLookup, TwoRowsInsideAndOutside) {
  const XY_TABLE t = table({{0, 10}, {10, 20}});
  struct Case {
    double x;
    int32_t n, ipos_in;
    double y, dydx;
    int32_t ipos_out;
    const char* why;
  };
  // With slope (20 - 10)/(10 - 0) = 1, x = 15 with N = -2 extrapolates to 20 + (15 - 10)·1 = 25,
  // and x = -5 with N = -2 gives 10 + (-5 - 0)·1 = 5; a positive N holds the end value instead,
  // and the held low side leaves IPOS as it came in, even at 7.
  const Case cases[] = {
      {5, 2, 1, 15, 1, 1, "inside the segment"},
      {15, 2, 1, 20, 1, 1, "above with N > 0: last value held, end slope"},
      {15, -2, 1, 25, 1, 1, "above with N < 0: extrapolated"},
      {-5, 2, 7, 10, 1, 7, "below with N > 0: first value and first slope, IPOS kept"},
      {-5, -2, 7, 5, 1, 1, "below with N < 0: extrapolated, IPOS 1"},
      {5, 2, 7, 15, 1, 1, "IPOS beyond n - 1 pulled into the table"},
      {5, 2, -3, 15, 1, 1, "IPOS below 1 pulled into the table"},
      {0, 2, 1, 10, 1, 1, "at the first abscissa"},
      {10, 2, 1, 20, 1, 1, "at the last abscissa"},
  };
  for (const Case& c : cases) {
    // Outputs start at -1 so each expectation shows that TABLE_LOOKUP wrote them, EMPTY included.
    double y = -1, dydx = -1;
    int32_t ipos = c.ipos_in, empty = -1;
    TABLE_LOOKUP(t, c.x, c.n, y, ipos, dydx, empty);
    EXPECT_DOUBLE_EQ(y, c.y) << c.why;
    EXPECT_DOUBLE_EQ(dydx, c.dydx) << c.why;
    EXPECT_EQ(ipos, c.ipos_out) << c.why;
    EXPECT_EQ(empty, 0) << c.why;
  }
}

TEST(TableLookup, SearchesFromTheRememberedIntervalBothWays) {
  const XY_TABLE t = table({{0, 0}, {1, 10}, {2, 30}, {3, 60}, {4, 100}});
  double y = 0, dydx = 0;
  int32_t ipos = 1, empty = 0;
  // Above the end of the five rows the slope is the last segment's, (100 - 60)/(4 - 3) = 40
  // (the first segment's is 10): held at 100 with the interval kept, or extrapolated,
  // 60 + (5 - 3) 40 = 140, from interval 4.
  const struct {
    double x;
    int32_t n;
    double y, dydx;
    int32_t ipos;
  } walk[] = {{3.5, 5, 80, 40, 4},  {0.5, 5, 5, 10, 1},  {2.25, 5, 37.5, 30, 3}, {1.0, 5, 10, 20, 2},
              {2.0, 5, 30, 20, 2},  {5.0, 5, 100, 40, 2}, {5.0, -5, 140, 40, 4}};
  // IPOS carries over between rows, so each lookup searches from where the last one ended: from 4,
  // x = 0.5 lands in interval 1 (0 + 0.5·10 = 5); from 1, x = 2.25 climbs to interval 3 (30 +
  // 0.25·30 = 37.5); from 2, x = 2.0 stays at the right end of interval 2 with slope 20.
  for (const auto& w : walk) {
    TABLE_LOOKUP(t, w.x, w.n, y, ipos, dydx, empty);
    EXPECT_DOUBLE_EQ(y, w.y) << "x = " << w.x;
    EXPECT_DOUBLE_EQ(dydx, w.dydx) << "x = " << w.x;
    EXPECT_EQ(ipos, w.ipos) << "x = " << w.x;
  }
  // An abscissa at a table point gives its value from either side.
  for (const int32_t start : {1, 4}) {
    // Starting at 1 reaches the point from below and starting at 4 from above; whichever interval
    // the search stops in, the value is 30.
    ipos = start;
    TABLE_LOOKUP(t, 2.0, 5, y, ipos, dydx, empty);
    EXPECT_DOUBLE_EQ(y, 30.0) << "search from " << start;
  }
}

TEST(TableLookup, EmptyAndOneRowTables) {
  const XY_TABLE t = table({{3, 7}, {4, 9}});
  // With N = 0 the lookup reports EMPTY = 1 with zero value and slope for any x. With N = ±1 it
  // returns row 1's value, 7, with zero slope and ignores row 2. In both cases IPOS stays at 5.
  for (const double x : {-1e9, 3.5, 1e9}) {
    double y = -1, dydx = -1;
    int32_t ipos = 5, empty = -1;
    TABLE_LOOKUP(t, x, 0, y, ipos, dydx, empty);
    EXPECT_EQ(y, 0.0);
    EXPECT_EQ(dydx, 0.0);
    EXPECT_EQ(empty, 1);
    EXPECT_EQ(ipos, 5);
    for (const int32_t n : {1, -1}) {
      TABLE_LOOKUP(t, x, n, y, ipos, dydx, empty);
      EXPECT_EQ(y, 7.0) << "one row, x = " << x;
      EXPECT_EQ(dydx, 0.0);
      EXPECT_EQ(empty, 0);
      EXPECT_EQ(ipos, 5);
    }
  }
}

TEST(TableLookup, UsableTables) {
  XY_TABLE t = table({{0, 1}, {1, 2}, {2, 3}});
  EXPECT_TRUE(TABLE_USABLE(t, 3));
  EXPECT_TRUE(TABLE_USABLE(t, -3));
  EXPECT_TRUE(TABLE_USABLE(t, 0));
  EXPECT_TRUE(TABLE_USABLE(t, 1));
  EXPECT_FALSE(TABLE_USABLE(t, 101)) << "more rows than the table holds";
  EXPECT_FALSE(TABLE_USABLE(t, -101));
  // Rows 4 onward get abscissa k, so X runs 0, 1, 2, 4, 5, ... and increases strictly over the
  // whole capacity.
  for (int32_t k = 4; k <= XY_TABLE_ROWS; ++k) t.X(k) = k;
  EXPECT_TRUE(TABLE_USABLE(t, XY_TABLE_ROWS));
  t.X(2) = 0.0;
  EXPECT_FALSE(TABLE_USABLE(t, 3)) << "a repeated abscissa gives a zero interval";
  EXPECT_TRUE(TABLE_USABLE(t, 1)) << "only the rows in use are looked at";
  t.X(2) = -1.0;
  EXPECT_FALSE(TABLE_USABLE(t, -2)) << "decreasing abscissas";
  // A NaN abscissa is refused too, even with only two rows in use.
  t.X(2) = NAN;
  EXPECT_FALSE(TABLE_USABLE(t, 2));
}

}  // namespace
}  // namespace vtd::components
