// Numbers at the edges of the double range: what the INI writer writes
// reads back, and the readers tell overflow from underflow by the true
// magnitude of a number however it is spelled.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "core/ConvertError.h"
#include "core/FastIni.h"
#include "core/FixtParam.h"
#include "core/NumberFormat.h"

namespace {

// The value's text must read back finite and within one unit of its 15th
// significant digit.
void ExpectReadsBack(double value) {
  const std::string text = FloatToIniText(value);
  double back = 0.0;
  ASSERT_TRUE(IniTextToFloat(text, back)) << text;
  ASSERT_TRUE(std::isfinite(back)) << text;
  const double unit = value == 0.0 ? 0.0 : std::pow(10.0, std::floor(std::log10(std::fabs(value))) - 14);
  EXPECT_LE(std::fabs(back - value), unit) << text << " for " << value;
}

TEST(IniFloatText, ValuesAtTheTopOfTheRangeReadBack) {
  const double max = DBL_MAX;
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {max, "1.79769313486231E308"},
      {-max, "-1.79769313486231E308"},
      {std::nextafter(max, 0.0), "1.79769313486231E308"},
      {1.797693134862315e308, "1.79769313486231E308"},
      {1.7976931348623149e308, "1.79769313486231E308"},
      {1.79769313486231e308, "1.79769313486231E308"},
      {1.7976931348623e308, "1.7976931348623E308"},
      {1e308, "1E308"},
      {9.99999999999999e307, "9.99999999999999E307"},
      {9.999999999999999e307, "1E308"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FloatToIniText(c.value), c.text) << c.value;
    ExpectReadsBack(c.value);
  }
  // One level up: a key written near the limit reads back, not as its default.
  TFastIni ini("");
  ini.WriteFloat("S", "K", -max);
  EXPECT_NEAR(ini.ReadFloat("S", "K", 0.0), -max, max * 1e-14);
}

TEST(IniFloatText, EveryFiniteDoubleReadsBack) {
  std::mt19937_64 rng(20261212);
  for (int k = 0; k < 200000; ++k) {
    const double v = std::bit_cast<double>(rng());
    if (!std::isfinite(v)) continue;
    ExpectReadsBack(v);
  }
  // The top binade, where rounding to 15 digits can leave the range.
  for (int k = 0; k < 20000; ++k) {
    const double v = std::bit_cast<double>(std::bit_cast<uint64_t>(DBL_MAX) - (rng() % 4096));
    ExpectReadsBack(v);
    ExpectReadsBack(-v);
  }
  for (double v : {DBL_MIN, -DBL_MIN, std::numeric_limits<double>::denorm_min(), 4.9e-324, 2.2250738585072009e-308})
    ExpectReadsBack(v);
}

// Spellings of numbers whose true magnitude is far beyond the range: a long
// run of zeros before the first significant digit, and an exponent of many
// digits, together or alone.
std::vector<std::string> HugeSpellings() {
  const std::string zeros(100001, '0');
  return {
      "0." + zeros + "1e1000000",
      "0." + zeros + "1E+9999999999999999999999",
      "0.0000000001e1000000",
      "1e1000000",
      "1e99999999999999999999999999",
      "00000000000000000001e400",
      "1" + zeros + "e-99000",
      "1" + zeros,
      "-0.00001e100000000",
  };
}

// Spellings of numbers far below the range (zero), and of ordinary numbers
// spelled with long runs of zeros.
struct Spelled {
  std::string text;
  double value;
};
std::vector<Spelled> InRangeSpellings() {
  const std::string zeros(100000, '0');
  return {
      {"1" + zeros + "e-100000", 1.0},
      {"0." + zeros + "1e100000", 0.1},
      {"0." + zeros + "25e100000", 0.25},
      {"1e-1000000", 0.0},
      {"1e-99999999999999999999999999", 0.0},
      {"0." + zeros + "1e-99999", 0.0},
      {"1" + zeros + "e-1000000", 0.0},
      {"0e99999999999999999999", 0.0},
      {"0.000e999", 0.0},
      {"17976931348623157" + std::string(292, '0'), DBL_MAX},
  };
}

TEST(NumberReaders, HugeExponentsAreOutOfRangeHoweverSpelled) {
  for (const std::string& text : HugeSpellings()) {
    SCOPED_TRACE(text.substr(0, 40) + "... (" + std::to_string(text.size()) + " chars)");
    double v = 7.0;
    EXPECT_FALSE(IniTextToFloat(text, v));
    EXPECT_EQ(v, 7.0);
    EXPECT_FALSE(TryStrToFloat(text, v));
    EXPECT_EQ(v, 7.0);
    EXPECT_THROW(ParseFloat(text), EConvertError);
    std::vector<double> list;
    EXPECT_THROW(ParseFloatList("1 " + text + " 2", list), EConvertError);
    TFastIni ini("");
    ini.WriteString("S", "K", text);
    EXPECT_EQ(ini.ReadFloat("S", "K", -3.0), -3.0);
  }
}

TEST(NumberReaders, LongSpellingsInRangeReadLikeFromChars) {
  for (const Spelled& s : InRangeSpellings()) {
    SCOPED_TRACE(s.text.substr(0, 40) + "... (" + std::to_string(s.text.size()) + " chars)");
    double expect = -1.0;
    const auto r = std::from_chars(s.text.data(), s.text.data() + s.text.size(), expect);
    if (r.ec == std::errc::result_out_of_range) expect = 0.0;  // only underflows are in this list
    EXPECT_EQ(expect, s.value);
    double v = 7.0;
    ASSERT_TRUE(IniTextToFloat(s.text, v));
    EXPECT_EQ(std::bit_cast<uint64_t>(v), std::bit_cast<uint64_t>(expect));
    v = 7.0;
    ASSERT_TRUE(TryStrToFloat(s.text, v));
    EXPECT_EQ(std::bit_cast<uint64_t>(v), std::bit_cast<uint64_t>(expect));
    EXPECT_EQ(std::bit_cast<uint64_t>(ParseFloat(s.text)), std::bit_cast<uint64_t>(expect));
    std::vector<double> list;
    ParseFloatList(s.text + " " + s.text, list);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(std::bit_cast<uint64_t>(list[1]), std::bit_cast<uint64_t>(expect));
  }
}

}  // namespace
