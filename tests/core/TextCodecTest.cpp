#include "core/TextCodec.h"

#include <gtest/gtest.h>

#include <string>

TEST(TextCodec, Cp1252BytesMapToTheirCharacters) {
  struct Case {
    std::string cp;
    std::string utf8;
  } cases[] = {
      {"abc", "abc"},
      {"\x80", "\xE2\x82\xAC"},        // euro sign
      {"\xE9", "\xC3\xA9"},            // e acute
      {"\xFF", "\xC3\xBF"},            // y diaeresis
      {"\x9F", "\xC5\xB8"},            // Y diaeresis
      {"\xB5", "\xC2\xB5"},            // micro sign
      {"\x81", "\xC2\x81"},            // unassigned: kept as the control character
      {"\x96" "5 \xB0" "C", "\xE2\x80\x93" "5 \xC2\xB0" "C"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Cp1252ToUtf8(c.cp), c.utf8);
    std::string back;
    ASSERT_TRUE(Utf8ToCp1252(c.utf8, back)) << c.utf8;
    EXPECT_EQ(back, c.cp);
  }
}

TEST(TextCodec, EveryByteSurvivesARoundTrip) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  std::string back;
  ASSERT_TRUE(Utf8ToCp1252(Cp1252ToUtf8(all), back));
  EXPECT_EQ(back, all);
}

TEST(TextCodec, TextOutsideTheCodePageOrInvalidUtf8IsRefused) {
  std::string out;
  EXPECT_FALSE(Utf8ToCp1252("\xCE\xA9", out));          // Greek omega
  EXPECT_FALSE(Utf8ToCp1252("x\xF0\x9F\x98\x80", out));  // emoji
  EXPECT_FALSE(Utf8ToCp1252("\xC3", out));              // cut sequence
  EXPECT_FALSE(Utf8ToCp1252("\xC0\xA9", out));          // overlong
  EXPECT_FALSE(Utf8ToCp1252("\xA9", out));              // stray continuation byte
}

TEST(TextCodec, Utf16InBothByteOrders) {
  // "A", e acute, G clef (a surrogate pair)
  std::string le("A\0\xE9\0\x34\xD8\x1E\xDD", 8);
  std::string be("\0A\0\xE9\xD8\x34\xDD\x1E", 8);
  const std::string expected = "A\xC3\xA9\xF0\x9D\x84\x9E";
  EXPECT_EQ(Utf16ToUtf8(le, false), expected);
  EXPECT_EQ(Utf16ToUtf8(be, true), expected);
  // A lone surrogate becomes U+FFFD; an odd last byte is ignored.
  EXPECT_EQ(Utf16ToUtf8(std::string("\x00\xDC" "B\0" "C", 5), false), "\xEF\xBF\xBD" "B");
}

// One byte with the high bit at every place of texts that end in every
// part of the word-wise scan (a block of 64, a word of 8, the tail).
TEST(TextCodec, AsciiTestFindsAHighByteAnywhere) {
  for (size_t n : {0u, 1u, 7u, 8u, 63u, 64u, 65u, 127u, 128u, 200u, 1000u}) {
    std::string text(n, 'a');
    EXPECT_TRUE(IsAscii(text)) << n;
    for (size_t at = 0; at < n; ++at) {
      for (char high : {'\x80', '\xFF'}) {
        text[at] = high;
        EXPECT_FALSE(IsAscii(text)) << n << " at " << at;
        EXPECT_TRUE(IsAscii(std::string_view(text).substr(0, at))) << n << " at " << at;
        text[at] = '\x7F';
        EXPECT_TRUE(IsAscii(text)) << n << " at " << at;
        text[at] = 'a';
      }
    }
  }
}
