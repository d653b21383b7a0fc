/*
 * Checks the functions that read typed text as numbers and the one that writes a permittivity as
 * text, with no window involved. Tables of cases feed one parameterised body for each function.
 * The last two tests join both directions: they format a value, read the text again and compare it
 * with the start, so a change to either side can break them.
 */
#include "gui/numbertext.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <ostream>

#include "special_numbers.h"

namespace {

struct DoubleCase {
    const char* text;
    double expected;
};

// GoogleTest finds PrintTo through the argument's type, so it must stay in the struct's namespace;
// without it a failing case prints as raw bytes.
void PrintTo(const DoubleCase& c, std::ostream* os) {
    *os << '"' << c.text << '"';
}

struct IntegerCase {
    const char* text;
    long expected;
    bool overflow;
};

void PrintTo(const IntegerCase& c, std::ostream* os) {
    *os << '"' << c.text << '"';
}

struct FormatCase {
    double value;
    const char* shown;
};

void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << c.value;
}

class TextToDouble : public ::testing::TestWithParam<DoubleCase> {};

TEST_P(TextToDouble, ReadsTheLeadingNumberLikeTheCLibrary) {
    // The comparison is exact. That works for infinities but not for NaN, which equals nothing and
    // so has its own test.
    EXPECT_EQ(textToDouble(QString::fromUtf8(GetParam().text)), GetParam().expected);
}

// An exponent counts only when digits follow it: "2e" and "2e+x" both give 2. Too large a number
// gives infinity with its sign, too small a one gives zero, and text without a number gives zero
// as well.
INSTANTIATE_TEST_SUITE_P(
    NumberText, TextToDouble,
    ::testing::Values(DoubleCase{"3.5", 3.5}, DoubleCase{"  \t 3.5", 3.5},
                      DoubleCase{"+2.25", 2.25}, DoubleCase{"-0.5", -0.5}, DoubleCase{"2e1", 20.0},
                      DoubleCase{"2E+1", 20.0}, DoubleCase{"25e-1", 2.5}, DoubleCase{".5", 0.5},
                      DoubleCase{"5.", 5.0}, DoubleCase{"1.5abc", 1.5}, DoubleCase{"2e", 2.0},
                      DoubleCase{"2e+x", 2.0}, DoubleCase{"3,5", 3.0}, DoubleCase{"abc", 0.0},
                      DoubleCase{"", 0.0}, DoubleCase{".", 0.0}, DoubleCase{"-", 0.0},
                      DoubleCase{"e5", 0.0}, DoubleCase{"1e999", kInf}, DoubleCase{"-1e999", -kInf},
                      DoubleCase{"1e-999", 0.0}, DoubleCase{"0.000e999", 0.0},
                      DoubleCase{"inf", kInf}, DoubleCase{"-Infinity", -kInf},
                      DoubleCase{"12.50000000", 12.5}, DoubleCase{"\xef\xbc\x91", 0.0}));

TEST(TextToDouble, ReadsNanAsNan) {
    EXPECT_TRUE(std::isnan(textToDouble(QStringLiteral(" NaN"))));
}

class TextToInteger : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(TextToInteger, ReadsTheLeadingDecimalIntegerAndClampsOverflow) {
    // Starts as the opposite of the expected flag, so a call that leaves it unwritten fails too.
    bool overflow = !GetParam().overflow;
    EXPECT_EQ(textToInteger(QString::fromUtf8(GetParam().text), &overflow), GetParam().expected);
    EXPECT_EQ(overflow, GetParam().overflow);
}

// The limit rows need a 64-bit long: 9223372036854775807 is then LONG_MAX and fits, and one more
// clamps to it and sets the flag.
INSTANTIATE_TEST_SUITE_P(
    NumberText, TextToInteger,
    ::testing::Values(IntegerCase{"10", 10, false}, IntegerCase{"  \n42", 42, false},
                      IntegerCase{"+7", 7, false}, IntegerCase{"-12", -12, false},
                      IntegerCase{"12abc", 12, false}, IntegerCase{"3.9", 3, false},
                      IntegerCase{"1e3", 1, false}, IntegerCase{"abc", 0, false},
                      IntegerCase{"", 0, false}, IntegerCase{"- 5", 0, false},
                      IntegerCase{"9223372036854775807", LONG_MAX, false},
                      IntegerCase{"9223372036854775808", LONG_MAX, true},
                      IntegerCase{"-9223372036854775808", LONG_MIN, false},
                      IntegerCase{"-9223372036854775809", LONG_MIN, true},
                      IntegerCase{"99999999999999999999999", LONG_MAX, true}));

class PermittivityText : public ::testing::TestWithParam<FormatCase> {};

TEST_P(PermittivityText, ShowsTenSignificantDigitsAroundThePoint) {
    EXPECT_EQ(permittivityText(GetParam().value).toStdString(), GetParam().shown);
}

// Ten digits are shared out around the point: 12.5 has two before it and eight after. Rounding can
// move the point, as 9.9999999999 becomes 10.00000000.
INSTANTIATE_TEST_SUITE_P(
    NumberText, PermittivityText,
    ::testing::Values(FormatCase{1.0, "1.000000000"}, FormatCase{2.5, "2.500000000"},
                      FormatCase{12.5, "12.50000000"}, FormatCase{0.5, ".5000000000"},
                      FormatCase{0.1, ".1000000000"}, FormatCase{3.14159265358979, "3.141592654"},
                      FormatCase{9.9999999999, "10.00000000"},
                      FormatCase{1234567890.0, "1234567890"},
                      FormatCase{9999999999.4, "9999999999"}, FormatCase{0.0, "0.000000000"},
                      FormatCase{-2.5, "-2.500000000"}, FormatCase{0.05, "0.05"},
                      FormatCase{12345678901.0, "12345678901"}, FormatCase{1e300, "1e+300"},
                      FormatCase{kInf, "inf"}, FormatCase{-kInf, "-inf"}));

// Whatever the dialog shows must read back as the value: to its ten digits when it shows ten...
TEST(PermittivityText, ReadsBackAsTheValueToTenDigits) {
    // Rounding to ten digits changes a value by at most 5e-10 of itself, so the ratio stays within
    // 1e-9. Zero cannot be tested by a ratio and is in the next list.
    for (const double value : {1.0, 0.5, 12.5, -3.25, 0.123456789012, 9876543210.4}) {
        EXPECT_NEAR(textToDouble(permittivityText(value)) / value, 1.0, 1e-9) << value;
    }
}

// ... and exactly when ten digits around a point cannot show it.
TEST(PermittivityText, ReadsBackExactlyOutsideTheTenDigitWindow) {
    for (const double value :
         {0.0, 0.099, 1e-7, -1e-300, 1e10, 6.02e23, std::numeric_limits<double>::max(),
          std::numeric_limits<double>::denorm_min(), kInf, -kInf}) {
        EXPECT_EQ(textToDouble(permittivityText(value)), value) << value;
    }
}

}  // namespace
