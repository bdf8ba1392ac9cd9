/*
 * Pins down the text that numbers turn into and the text that turns back into numbers. Tables of
 * exact expected strings cover FormatPrintf, the pattern-driven FormatFloat and the shortest
 * general form of FloatToStr, while TryStrToFloat is given lists of texts to accept and to refuse.
 * FormatPrintf is also compared with snprintf over many generated values, which works only while
 * the process is in the "C" locale. The last test therefore switches the locale and puts it back
 * before it ends.
 */
#include "core/NumberFormat.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

#include "support/MissingDependency.h"
#include "core/NoData.h"

namespace {


// One table row, shared by three tests. The FloatToStr table leaves format empty, as that function
// takes only a value.
struct FloatCase {
  const char* format;
  double value;
  const char* expected;
};

// The texts replies, files and read-outs are made of.
TEST(NumberFormat, PrintfFloatConversionsGiveTheRunTimeTexts) {
  // Exponents have at least two digits and grow to three when needed: 1e9 gives E+09 and 1e100
  // gives E+100. Infinity and no data ignore the precision and the zero flag, so "%05f" pads
  // infinity with blanks.
  const FloatCase cases[] = {
      {"%+.9E", 1e9, "+1.000000000E+09"},
      {"%+.9E", 0.5, "+5.000000000E-01"},
      {"%+.9E", -0.25, "-2.500000000E-01"},
      {"%+.9E", 0.0, "+0.000000000E+00"},
      {"%+.9E", 1e100, "+1.000000000E+100"},
      {"%+.9E", 1.5e-300, "+1.500000000E-300"},
      {"%.11E", 1e6, "1.00000000000E+06"},
      {"%.8E", 1e9, "1.00000000E+09"},
      {"%.8E", -35.21, "-3.52100000E+01"},
      {"%.8E", 0.0, "0.00000000E+00"},
      {"%.8E", 1e100, "1.00000000E+100"},
      {"%.8E", -1.23456789e-3, "-1.23456789E-03"},
      {"%le", 1e9, "1.000000e+09"},
      {"% .9lf", 12.3, " 12.300000000"},
      {"% .9lf", -12.3, "-12.300000000"},
      {"% .9lf", 0.0, " 0.000000000"},
      {"%.9lf", 0.125, "0.125000000"},
      {"%f", 1.5, "1.500000"},
      {"%.0f", 2.5, "2"},  // the exact binary value is rounded half to even
      {"%.0f", 3.5, "4"},
      {"%.2f", 1.005, "1.00"},  // 1.005 is 1.00499999999999989...
      {"%8.3f", -3.14159, "  -3.142"},
      {"%-8.3f|", 3.14159, "3.142   |"},
      {"%08.3f", -3.14159, "-003.142"},
      {"%#.0f", 3.0, "3."},
      {"%#.0e", 3.0, "3.e+00"},
      {"%g", 50.0, "50"},
      {"%g", 0.0001, "0.0001"},
      {"%g", 0.00001, "1e-05"},
      {"%g", 123456.0, "123456"},
      {"%g", 1234567.0, "1.23457e+06"},
      {"%G", 1e-10, "1E-10"},
      {"%.15G", 0.1, "0.1"},
      {"%.15G", 1.0 / 3.0, "0.333333333333333"},
      {"%.15G", 1e15, "1E+15"},
      {"%.3g", 0.0, "0"},
      {"%#.3g", 1.0, "1.00"},
      {"%.0g", 25.0, "2e+01"},
      {"%f", kInfinity, "inf"},
      {"%E", -kInfinity, "-INF"},
      {"%+.9E", kNoData, "+NAN"},
      {"%05f", kInfinity, "  inf"},
      {"%e", -0.0, "-0.000000e+00"},
  };
  // The streamed format and value name the failing row, which the compared texts alone would not.
  for (const auto& c : cases) EXPECT_EQ(FormatPrintf(c.format, c.value), c.expected) << c.format << " " << c.value;
}

TEST(NumberFormat, PrintfIntegerConversions) {
  EXPECT_EQ(FormatPrintf("scr%05d.png", 12), "scr00012.png");
  EXPECT_EQ(FormatPrintf("ch%d_%05d.s2p", 3, 42), "ch3_00042.s2p");
  EXPECT_EQ(FormatPrintf("%08lu", 1234u), "00001234");
  EXPECT_EQ(FormatPrintf("%08lu *", 1234ul), "00001234 *");
  // Without a zero flag the width is filled with a blank, even between the 0x prefix and the
  // digit.
  EXPECT_EQ(FormatPrintf("0x%2X", 15), "0x F");
  EXPECT_EQ(FormatPrintf("%04X%04X", 0x409, 0x4b0), "040904B0");
  EXPECT_EQ(FormatPrintf("%i", -7), "-7");
  EXPECT_EQ(FormatPrintf("%+d % d", 5, 5), "+5  5");
  EXPECT_EQ(FormatPrintf("%-4d|", 5), "5   |");
  EXPECT_EQ(FormatPrintf("%.3d", 5), "005");
  EXPECT_EQ(FormatPrintf("%05.3d", 5), "  005");  // a precision turns the zero flag off
  EXPECT_EQ(FormatPrintf("%.0d", 0), "");
  EXPECT_EQ(FormatPrintf("%u", -1), "4294967295");  // an int is 32 bits wide
  // The format has no length modifier, yet 64 bits are printed: the width comes from the type of
  // the argument, not from the conversion.
  EXPECT_EQ(FormatPrintf("%u", int64_t{-1}), "18446744073709551615");
  // Here the modifier does narrow the value, to 16 bits: 70000 - 65536 = 4464.
  EXPECT_EQ(FormatPrintf("%hu", 70000), "4464");
  EXPECT_EQ(FormatPrintf("%d", 4294967295u), "-1");
  EXPECT_EQ(FormatPrintf("%lld", INT64_MIN), "-9223372036854775808");
  EXPECT_EQ(FormatPrintf("%#x %#o %x", 255, 8, 0), "0xff 010 0");
  EXPECT_EQ(FormatPrintf("%02d:%02d", 7, 5), "07:05");
  EXPECT_EQ(FormatPrintf("%c%c", 'O', 'K'), "OK");
}

TEST(NumberFormat, PrintfTextWidthStarAndOddFormats) {
  EXPECT_EQ(FormatPrintf("EnableSocket:%d", 1), "EnableSocket:1");
  EXPECT_EQ(FormatPrintf("[%s] [%5s] [%-5s] [%.2s]", "ab", "ab", "ab", "abc"), "[ab] [   ab] [ab   ] [ab]");
  EXPECT_EQ(FormatPrintf("%s", std::string("x y")), "x y");
  EXPECT_EQ(FormatPrintf("%.*f", 3, 2.0), "2.000");
  // A negative width taken from the arguments means left alignment in its magnitude, so -4 acts
  // like "%-4d".
  EXPECT_EQ(FormatPrintf("%*d|", -4, 7), "7   |");
  EXPECT_EQ(FormatPrintf("%*.*f", 8, 2, 1.0), "    1.00");
  EXPECT_EQ(FormatPrintf("100%%"), "100%");
  EXPECT_EQ(FormatPrintf("%d %d", 1), "1 0");  // a missing argument prints as 0
  EXPECT_EQ(FormatPrintf("%y"), "%y");          // an unknown conversion is copied
  EXPECT_EQ(FormatPrintf("tail %"), "tail %");
  EXPECT_EQ(FormatPrintf("%f", 2), "2.000000");  // an integer given to a float conversion
  EXPECT_EQ(FormatPrintf("%d", 2.9), "2");       // and a float given to an integer one
}

// The same conversions as the C library in its "C" locale, over many values.
TEST(NumberFormat, PrintfMatchesTheCLibraryOnRandomValues) {
  // snprintf follows LC_NUMERIC. In a locale with a decimal comma the reference texts would differ
  // from FormatPrintf for a reason that has nothing to do with the conversion.
  ASSERT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
  // The fixed seed gives the same generator sequence on each run, so a failure can be repeated.
  std::mt19937_64 rng(12345);
  std::uniform_real_distribution<double> mant(-10.0, 10.0);
  // Powers down to 1e-320 reach the subnormal numbers. At the upper end a mantissa near 10 times
  // 1e308 overflows to infinity, and such values are skipped below.
  std::uniform_int_distribution<int> expo(-320, 308);
  const char* formats[] = {"%+.9E", "% .9lf", "%.9lf",  "%.15G",      "%g",        "%e",      "%.3f",
                           "%.17g", "%12.4E", "%#g",    "%#.3G",      "%+08.2f",   "% 012.4e", "%-+14.6G",
                           "%.0e",  "%#.0f",  "%.1g",   "%020.10g"};
  // Large enough for the longest text: the greatest double has 309 digits before the point, and "%
  // .9lf" adds a sign, the point and nine decimals, 320 characters in all.
  char ref[1024];
  for (int k = 0; k < 4000; ++k) {
    double v = mant(rng) * std::pow(10.0, expo(rng));
    // An integer divided by 8 is a multiple of 0.125, which binary holds exactly at ordinary
    // magnitudes. A result of 0.125 is a true tie at two decimals, a case random mantissas would
    // hardly ever hit.
    if (k % 7 == 0) v = std::round(v * 1000.0) / 8.0;  // exact ties and short values
    if (!std::isfinite(v)) continue;
    for (const char* f : formats) {
      std::snprintf(ref, sizeof ref, f, v);
      ASSERT_EQ(FormatPrintf(f, v), ref) << f << " of " << v;
    }
  }
}

TEST(NumberFormat, PrintfIntegersMatchTheCLibrary) {
  std::mt19937 rng(99);
  std::uniform_int_distribution<int> dist(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
  const char* formats[] = {"%d", "%i", "%u", "%x", "%X", "%o", "%+d", "% d", "%08d", "%-8d|", "%.5d",
                           "%#x", "%#o", "%08X", "%+.3i", "%hd", "%hhu", "%5.0d"};
  char ref[128];
  for (int k = 0; k < 3000; ++k) {
    // The first five rounds give -2 to 2. Later ones shift a random int right by 0 to 30 bits,
    // which keeps the sign and yields numbers of many lengths.
    const int v = k < 5 ? k - 2 : dist(rng) >> (k % 31);
    for (const char* f : formats) {
      std::snprintf(ref, sizeof ref, f, v);
      ASSERT_EQ(FormatPrintf(f, v), ref) << f << " of " << v;
    }
  }
}

TEST(NumberFormat, PatternFormatting) {
  // Unlike the printf conversions, patterns round halves away from zero after the value is brought
  // to 15 digits: 0.125 gives 0.13, and 2.675 gives 2.68 although its binary value lies just
  // below. The sections after ';' serve negative numbers and zero. The zero section is chosen by
  // the rounded result, so 0.01 under "0.0" picks it, and an empty negative section falls back to
  // the first one with a minus sign.
  const FloatCase cases[] = {
      {"###0.######", 1.5, "1.5"},
      {"###0.######", 1.0, "1"},
      {"###0.######", 0.25, "0.25"},
      {"###0.######", -2.5, "-2.5"},
      {"###0.######", 0.0, "0"},
      {"###0.######", 1.23456789, "1.234568"},
      {"###0.######", 0.9999999999999, "1"},
      {"###0.######", 1.136363636, "1.136364"},
      {"###0.######", 12345678.0, "12345678"},
      {"###0.######", 1e20, "100000000000000000000"},
      {"###0.######", -0.0000001, "0"},  // rounds to zero: no minus sign
      {"###0.######", 0.0000005, "0.000001"},
      {"###0.###", 2.0005, "2.001"},  // halves away from zero at 15 digits
      {"###0.###", -2.0005, "-2.001"},
      {"###0.0##", 3.0, "3.0"},
      {"###0.0##", 3.25, "3.25"},
      {"####0.0#####", -12.5, "-12.5"},
      {"#0.#", 0.04, "0"},
      {"#0", 7.5, "8"},
      {"##0.0", 0.05, "0.1"},
      {"0.00", 0.125, "0.13"},
      {"0.00", 2.675, "2.68"},
      {"000", 7.0, "007"},
      {"#", 0.0, ""},
      {"#.##", 0.5, ".5"},
      {"#,##0.0", 1234567.25, "1,234,567.3"},
      {"#,##0", 999.0, "999"},
      {"0.00E+00", 1234.0, "1.23E+03"},
      {"0.00E+00", 0.000123, "1.23E-04"},
      {"0.00E-00", 1234.0, "1.23E03"},
      {"0.##E+0", 0.0, "0E+0"},
      {"00.0E+000", 1234.0, "12.3E+002"},
      {"0.0;(0.0)", -2.5, "(2.5)"},
      {"0.0;(0.0);\"zero\"", 0.01, "zero"},
      {"0.0;;zero", -2.5, "-2.5"},
      {"\"x=\"0.0' V'", 2.5, "x=2.5 V"},
      {"00-00", 1234.0, "12-34"},
      {"", 0.1, "0.1"},
      {"0.0", kNoData, "NAN"},
      {"0.0", -kInfinity, "-INF"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatFloat(c.format, c.value), c.expected) << c.format << " " << c.value;
}

TEST(NumberFormat, FloatToStrGeneralForm) {
  // Up to 15 significant digits are kept and trailing zeros dropped, so 0.30000000000000004
  // becomes 0.3. Plain notation runs from 0.0001 to 999999999999999; 0.00001 and 1e15 already take
  // an exponent, written without plus sign or padding.
  const FloatCase cases[] = {
      {"", 0.0, "0"},
      {"", 0.1, "0.1"},
      {"", 0.0001, "0.0001"},
      {"", 0.00001, "1E-5"},
      {"", 1234.5, "1234.5"},
      {"", 100.0, "100"},
      {"", 1e15, "1E15"},
      {"", 999999999999999.0, "999999999999999"},
      {"", 0.00000000015, "1.5E-10"},
      {"", -2.5e20, "-2.5E20"},
      {"", 1.0 / 3.0, "0.333333333333333"},
      {"", 2.0 / 3.0, "0.666666666666667"},
      {"", 0.30000000000000004, "0.3"},
      {"", 1e300, "1E300"},
      {"", 5e-324, "4.94065645841247E-324"},
      {"", kNoData, "NAN"},
      {"", kInfinity, "INF"},
      {"", -kInfinity, "-INF"},
  };
  for (const auto& c : cases) EXPECT_EQ(FloatToStr(c.value), c.expected) << c.value;
}

TEST(NumberFormat, TryStrToFloatAcceptsPlainNumbers) {
  struct Case {
    const char* text;
    double value;
  } cases[] = {
      {"1.5", 1.5},       {"-1.5", -1.5},       {"+2", 2.0},          {".5", 0.5},
      {"5.", 5.0},        {"1e3", 1000.0},      {"1E-3", 0.001},      {"-2.5e+2", -250.0},
      {"  42  ", 42.0},   {"0", 0.0},           {"007", 7.0},         {"1e-400", 0.0},
      {"0.0000e999", 0.0}, {"1.7976931348623157e308", 1.7976931348623157e308},
      {"123456789012345678901234567890", 1.2345678901234568e29},
  };
  for (const auto& c : cases) {
    // A start value found in no row shows that the call really stored its result.
    double v = -999.0;
    EXPECT_TRUE(TryStrToFloat(c.text, v)) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
  // -0.0 compares equal to 0.0, so only the sign bit can tell whether the minus sign was kept.
  double neg = 1.0;
  ASSERT_TRUE(TryStrToFloat("-0", neg));
  EXPECT_TRUE(std::signbit(neg));
}

TEST(NumberFormat, TryStrToFloatRejectsOtherTextAndLeavesTheValue) {
  // Overflow is refused, whereas underflow such as 1e-400 is accepted as zero in the test above.
  // Surrounding blanks are allowed there too, but a tab or a line break is not.
  const char* bad[] = {"",     " ",     "abc",  "1,5",     "1.000,5", "1,000.5", "nan",  "NaN",
                       "inf",  "-inf",  "infinity", "0x1p3", "0x10", "1e",     "1e+",  "e5",
                       ".",    "-",     "+",    "1.2.3",   "1 2",     "--1",     "1e400", "-1e400",
                       "1.5x", "\t1.5", "1.5\n", "1_000"};
  for (const char* t : bad) {
    // A refused text must leave the caller's variable alone, so that a default put there
    // beforehand survives.
    double v = 123.0;
    EXPECT_FALSE(TryStrToFloat(t, v)) << '"' << t << '"';
    EXPECT_EQ(v, 123.0) << t;
  }
}

TEST(NumberFormat, FormattingIgnoresTheProcessLocale) {
  // A locale with a decimal comma must not reach any of the routines.
  const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8"};
  const char* chosen = nullptr;
  for (const char* n : names)
    if (std::setlocale(LC_ALL, n)) {
      chosen = n;
      break;
    }
  if (!chosen) OVRA_MISSING_DEPENDENCY("no locale with a decimal comma installed");
  EXPECT_EQ(FormatPrintf("%+.9E", 1.5), "+1.500000000E+00");
  EXPECT_EQ(FormatPrintf("% .9lf", 1.5), " 1.500000000");
  EXPECT_EQ(FormatFloat("###0.######", 1.5), "1.5");
  EXPECT_EQ(FloatToStr(1.5), "1.5");
  double v = 0;
  EXPECT_TRUE(TryStrToFloat("1.5", v));
  EXPECT_EQ(v, 1.5);
  // Even with a comma locale active the comma is no decimal point for this reader.
  EXPECT_FALSE(TryStrToFloat("1,5", v));
  // The comparison with the C library asserts the "C" locale and would fail if it ran after this
  // test in the same process without this reset.
  std::setlocale(LC_ALL, "C");
}

}  // namespace
