/*
 * Checks that TLangModule::Translate hands back the very string object it was given, and that a
 * new module holds its fixed prefix and unit texts.
 */
#include "core/LanguageDM.h"

#include <string>

#include <gtest/gtest.h>

namespace {

TEST(LanguageDMTest, TranslateReturnsItsArgument) {
  for (const std::string text : {"", "dBm", "Start frequency", "\xC2\xB0 \xCE\xA9 mixed\ttext", " padded "}) {
    // Bound as a reference, since a copy would have another address.
    const std::string& out = TLangModule::Translate(text);
    EXPECT_EQ(&out, &text);  // the same text, not a copy
    EXPECT_EQ(out, text);
  }
}

TEST(LanguageDMTest, HoldsTheFixedTexts) {
  TLangModule lang;
  EXPECT_EQ(lang.CaptionPrefix, " ");
  EXPECT_EQ(lang.UnitDBm, "dBm");
  EXPECT_EQ(lang.UnitDB, "dB");
  EXPECT_EQ(lang.UnitNs, "ns");
  EXPECT_EQ(lang.UnitMW, "mW");
  EXPECT_EQ(lang.UnitOhm, "Ohm");
  EXPECT_EQ(lang.UnitS, "S");
}

}  // namespace
