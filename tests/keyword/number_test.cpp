/*
 * Checks EKM_PARSE_NUMBER against formatted-input number texts: accepted forms must return 0 and
 * set the expected value, refused forms must return nonzero and leave the output untouched.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "keyword/reader.h"

namespace vtd::keyword {
namespace {

TEST(ParseNumber, FormattedInputForms) {
  struct Case {
    const char* text;
    double value;
  };
  // An exponent may use D or d, or be a bare signed tail ("2.5-3" is 2.5e-3); empty or blank text
  // reads as 0, and underflow gives 0.
  const Case ok[] = {
      {"1", 1.0},          {"-17", -17.0},     {"+3", 3.0},          {"1.5", 1.5},
      {".5", 0.5},         {"5.", 5.0},        {"-2.5E3", -2500.0},  {"1e5", 1e5},
      {"1.0D2", 100.0},    {"1.0d-2", 0.01},   {"1.0+5", 1e5},       {"2.5-3", 2.5e-3},
      {"1.0E+05", 1e5},    {"12  ", 12.0},     {"", 0.0},            {"   ", 0.0},
      {"1e-400", 0.0},     {"0e99999", 0.0},   {"007", 7.0},         {"1.7976931348623157E308", 1.7976931348623157e308},
  };
  for (const Case& c : ok) {
    // The sentinel makes a case that returns 0 without writing v fail.
    double v = -999.0;
    EXPECT_EQ(EKM_PARSE_NUMBER(c.text, v), 0) << '"' << c.text << '"';
    EXPECT_DOUBLE_EQ(v, c.value) << '"' << c.text << '"';
  }
  double v = 0.0;
  ASSERT_EQ(EKM_PARSE_NUMBER("Inf", v), 0);
  EXPECT_TRUE(std::isinf(v) && v > 0);
  ASSERT_EQ(EKM_PARSE_NUMBER("-infinity", v), 0);
  EXPECT_TRUE(std::isinf(v) && v < 0);
  ASSERT_EQ(EKM_PARSE_NUMBER("NaN", v), 0);
  EXPECT_TRUE(std::isnan(v));
}

TEST(ParseNumber, RefusesWhatDoesNotConvert) {
  // Overflow such as "1e400" is refused, unlike underflow.
  const char* bad[] = {"abc", "1.2.3", "1e", "1E+", "-", "+", ".", "e5", "1,0", "1(", "1x", "--1",
                       "1e5.0", "1.0E5E", "1e400", "-2e999", "Infin", "@{x}"};
  for (const char* t : bad) {
    double v = 42.0;
    EXPECT_NE(EKM_PARSE_NUMBER(t, v), 0) << '"' << t << '"';
    EXPECT_EQ(v, 42.0) << "value changed by a failed conversion of " << t;
  }
}

}  // namespace
}  // namespace vtd::keyword
