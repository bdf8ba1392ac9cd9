// Parameter parsing and the typed getters.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "SCPI/ScpiParameters.h"

namespace {

// Parses one numeric token with a spec.
int32_t Numeric(const std::string& t, ScpiParameter& p, TNumericSpec spec = {}) {
  return ParseNumericWithUnit(t.c_str(), static_cast<int32_t>(t.size()), spec, p);
}

// A failed parse is recorded with EXPECT and the helper carries on, because gtest's ASSERT macros
// cannot be used in a function that returns a value.
double Real(const std::string& t, TNumericSpec spec = {}) {
  ScpiParameter p;
  EXPECT_EQ(Numeric(t, p, spec), 0) << t;
  double v = 0;
  EXPECT_EQ(GetReal(p, v), 0);
  return v;
}

// Parses a parameter section; the parameters point into a copy that lives
// until the next call.
int32_t Params(const std::vector<ParameterDescriptor>& ds, const std::string& text, ScpiParameter* out) {
  static std::string section;
  section = text;
  // ds may hold at most four descriptors, the size of this array; the copy loop has no bound of
  // its own.
  ParameterDescriptor d[4];
  for (size_t i = 0; i < ds.size(); ++i) d[i] = ds[i];
  int32_t n = CountParameters(section.c_str(), static_cast<int32_t>(section.size()));
  // A wrong count returns here, before anything is parsed, so out then keeps what an earlier call
  // left in it.
  int32_t r = CheckParameterCount(d, n);
  if (r) return r;
  return ParseParameters(d, section.c_str(), static_cast<int32_t>(section.size()), out);
}

// Plain hertz despite the spelling: no kilo factor is applied, and "1e9" reads as 1e9.
const TNumericSpec kHz = NumIn(U_HZ).Numeric;

}  // namespace

TEST(ScpiNumbers, FrequencySpellings) {
  for (const char* t : {"1GHZ", "1 GHz", "1000 MHZ", "1e9", "1 G HZ", "1E+9", "1000000000", "0.001THZ"}) {
    SCOPED_TRACE(t);
    ScpiParameter p;
    int32_t r = Numeric(t, p, kHz);
    // T is not taken as a multiplier, although 0.001 x 1e12 would give the same 1e9. It ends in
    // the suffix error, so there is no value to read.
    if (std::string(t) == "0.001THZ") {
      EXPECT_EQ(r, 107);
      continue;
    }
    ASSERT_EQ(r, 0);
    double v = 0;
    GetReal(p, v);
    EXPECT_EQ(v, 1e9);
    // This holds for "1e9" and "1000000000" too: a number without a suffix still gets the unit of
    // the spec.
    EXPECT_EQ(p.Unit, kUnitHZ);
  }
  // "M" is mega for hertz and ohms, milli elsewhere.
  EXPECT_EQ(Real("2 MHZ", kHz), 2e6);
  EXPECT_EQ(Real("2 MR", NumIn(U_OHM).Numeric), 2e6);
  // Scaling down repeats a multiplication by 0.1, which is inexact in binary, so these two compare
  // within a few units in the last place. The mega cases above scale by 10 and come out exact.
  EXPECT_DOUBLE_EQ(Real("2 MS", NumIn(U_S).Numeric), 2e-3);
  EXPECT_DOUBLE_EQ(Real("5 PS", NumIn(U_S).Numeric), 5e-12);
  // A suffix of a kind the descriptor does not list, or none at all.
  ScpiParameter p;
  EXPECT_EQ(Numeric("1 S", p, kHz), 107);
  EXPECT_EQ(Numeric("1 HZ", p), 107);
  EXPECT_EQ(Numeric("1 FOO", p, kHz), 107);
  // Overflow through the suffix wins over a wrong suffix.
  EXPECT_EQ(Numeric("1e40 GHZ", p, kHz), 106);
  // W is no unit of this spec, but 1e40 with G is already 1e49, past the largest accepted power of
  // ten (1e43), so the answer is 106 and not 107.
  EXPECT_EQ(Numeric("1e40 GW", p, kHz), 106);
}

TEST(ScpiNumbers, StepwiseScalingAndLimits) {
  // Scaling multiplies by 10 or 0.1 step by step, rounding each time.
  double expected = 123.0;
  // "0.123" is the digits 123 with exponent -3, hence three steps. Comparing with the literal
  // 0.123 would demand a correctly rounded result, which the parser does not promise.
  for (int i = 0; i < 3; ++i) expected *= 0.1;
  EXPECT_EQ(Real("0.123"), expected);
  // The fraction digit lowers the exponent: 25 with exponent 3 - 1 = 2 gives 2500, and the sign
  // goes on top.
  EXPECT_EQ(Real("-2.5e3"), -2500.0);
  EXPECT_EQ(Real(".5"), 0.5);
  EXPECT_EQ(Real("5."), 5.0);
  EXPECT_EQ(Real("1 e3"), 1000.0);  // blanks before the exponent
  ScpiParameter p;
  EXPECT_EQ(Numeric("1e44", p), 106);
  // Too small a number becomes zero without an error, unlike 1e44 above, which is refused.
  EXPECT_EQ(Real("1e-44"), 0.0);
  double stepwise = 1.0;
  for (int i = 0; i < 43; ++i) stepwise *= 10.0;
  EXPECT_EQ(Real("1e43"), stepwise);  // not the nearest double to 1e43
  // The exponent is 2^31, one more than an int32_t holds; it must end as an overflow and not wrap
  // to a negative exponent, which would give 0.
  EXPECT_EQ(Numeric("1e2147483648", p), 106);
  // Zero digits stay zero whatever the exponent, so the overflow check must not refuse this one.
  EXPECT_EQ(Real("0e2147483647"), 0.0);
  // Digits beyond 32 bits: integer digits raise the exponent, fraction
  // digits are dropped.
  EXPECT_EQ(Real("123456789012"), 4294967295.0 > 1234567890.0 ? 1234567890.0 * 100 : 0.0);
  // The digits 1234567890 fit in 32 bits and an eleventh would not, so the rest is dropped. Nine
  // of the kept digits are fraction digits, hence the exponent -9.
  EXPECT_EQ(Real("1.23456789012345"), ScaleNumber(1234567890, -9, false));
  // Nine nines fit in 32 bits; the other 9991 digits each raise the exponent by one, far past the
  // limit.
  std::string huge(10000, '9');
  EXPECT_EQ(Numeric(huge, p), 106);
  // Dropped fraction digits leave the exponent alone, so the same length is harmless after the
  // point.
  std::string longFraction = "0." + std::string(10000, '1');
  EXPECT_EQ(Numeric(longFraction, p), 0);
  for (const char* bad : {"", "+", "-", "e5", "1e", "1e+", ".", "#", "#X1", "#H", "ABC", "1.2.3"}) {
    SCOPED_TRACE(bad);
    EXPECT_NE(Numeric(bad, p), 0);
  }
  EXPECT_EQ(Numeric("+", p), 104);
  EXPECT_EQ(Numeric("1e", p), 104);
}

TEST(ScpiNumbers, RadixNumbers) {
  EXPECT_EQ(Real("#HFF"), 255.0);
  EXPECT_EQ(Real("#hff"), 255.0);
  EXPECT_EQ(Real("#B101"), 5.0);
  EXPECT_EQ(Real("#Q17"), 15.0);
  // The largest radix number: all 32 bits set. One bit more is an overflow, as radix digits are
  // not dropped and scaled the way decimal ones are.
  EXPECT_EQ(Real("#HFFFFFFFF"), 4294967295.0);
  ScpiParameter p;
  EXPECT_EQ(Numeric("#H100000000", p), 106);
  EXPECT_EQ(Numeric("#B2", p), 104);
}

TEST(ScpiGetters, IntegerConversions) {
  struct TCase {
    const char* Text;
    int32_t Error;
    int32_t Value;
  };
  // The accepted range is symmetric: -2147483648 is refused although an int32_t could hold it.
  // Fractions are cut toward zero, so -1.9 gives -1.
  const TCase cases[] = {{"1.5", 0, 1},          {"-1.9", 0, -1},       {"2147483647", 0, 2147483647},
                         {"2147483648", 106, 0}, {"-2147483648", 106, 0}, {"4294967296", 106, 0},
                         {"1e44", 106, 0},       {"1e-44", 0, 0},        {"4.29496729e9", 0, 0}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    ScpiParameter p;
    int32_t r = Numeric(c.Text, p);
    // "1e44" already fails in the parser, while 2147483648 parses and fails only in GetInteger.
    if (r) {
      EXPECT_EQ(r, c.Error);
      continue;
    }
    int32_t v = 12345;
    r = GetInteger(p, v);
    // The text parses as 429496729 x 10 = 4294967290, which is past the int32_t range, so the
    // getter refuses it.
    if (std::string(c.Text) == "4.29496729e9") {
      EXPECT_EQ(r, 106);
      continue;
    }
    EXPECT_EQ(r, c.Error);
    if (!c.Error) {
      EXPECT_EQ(v, c.Value);
    } else {
      EXPECT_EQ(v, 12345) << "output unchanged on error";
    }
  }
  ScpiParameter p;
  Numeric("-5", p);
  uint32_t u = 0;
  // The sign is dropped, not refused: -5 reads as 5.
  EXPECT_EQ(GetUnsigned(p, u), 0);
  EXPECT_EQ(u, 5u);
  Numeric("4294967295", p);
  EXPECT_EQ(GetMagnitude(p, u), 0);
  EXPECT_EQ(u, 4294967295u);
  // The 33rd bit is dropped as a digit: 429496729 x 10 still fits.
  Numeric("4294967296", p);
  EXPECT_EQ(GetMagnitude(p, u), 0);
  EXPECT_EQ(u, 4294967290u);
  // Here 429496730 is kept and scaled by 10, giving 4294967300, which is 5 above the largest
  // uint32_t.
  Numeric("4294967300", p);
  EXPECT_EQ(GetMagnitude(p, u), 106);
  // Getters of another kind: 104, output unchanged.
  ScpiParameter b;
  ParseBoolean("ON", 2, 0, b);
  double d = 7;
  EXPECT_EQ(GetReal(b, d), 104);
  EXPECT_EQ(d, 7);
  int32_t idx = 3;
  EXPECT_EQ(GetChoiceIndex(b, idx), 104);
  bool flag = false;
  // p still holds a number: the 106 above came from the getter, not from the parse.
  EXPECT_EQ(GetBoolean(p, flag), 104);
}

TEST(ScpiGetters, NumericOrMinMaxInDbm) {
  ScpiParameter out[4];
  auto get = [&](const std::string& t) {
    EXPECT_EQ(Params({ChoiceOr("MINimum|MAXimum", NumIn(U_DBM, U_W | U_DBW))}, t, out), 0) << t;
    double v = 0;
    EXPECT_EQ(GetNumericOrMinMax(out[0], v), 0);
    return v;
  };
  // The two words come back as the numbers -1e100 and 1e100, so a caller must limit the value to
  // its own range before using it.
  EXPECT_EQ(get("MIN"), -1e100);
  EXPECT_EQ(get("maximum"), 1e100);
  EXPECT_EQ(get("5 DBM"), 5.0);
  EXPECT_EQ(get("5"), 5.0);
  // 10 x log10(3.16227766) is about 5; the logarithm rounds, hence the tolerance.
  EXPECT_NEAR(get("3.16227766 MW"), 5.0, 1e-8);
  // Zero watts has no logarithm and gives the same value as MIN.
  EXPECT_EQ(get("0 W"), -1e100);
  // dBW to dBm adds 30.
  EXPECT_EQ(get("-20 DBW"), 10.0);
  EXPECT_EQ(Params({ChoiceOr("MINimum|MAXimum", NumIn(U_DBM, U_W | U_DBW))}, "MAXX", out), 104);
  EXPECT_EQ(Params({Choice("ASCii|REAL|REAL32")}, "FOO", out), 104);
}

TEST(ScpiParameters, Booleans) {
  struct TCase {
    const char* Text;
    int32_t Error;
    bool Value;
  };
  // Numbers act as if rounded first, halves away from zero: 0.4 becomes 0 and is false, while 0.5
  // and -0.5 are true.
  const TCase cases[] = {{"ON", 0, true},   {"off", 0, false}, {"1", 0, true},    {"2", 0, true},
                         {"0.4", 0, false}, {"-0.5", 0, true}, {"0.5", 0, true},  {"TRUE", 104, false},
                         {"1 HZ", 104, false}, {"ONX", 104, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    ScpiParameter out[4];
    int32_t r = Params({Bool()}, c.Text, out);
    EXPECT_EQ(r, c.Error);
    // Starts as the opposite of the expected value, so a getter that writes nothing fails the
    // test.
    bool v = !c.Value;
    if (!r) {
      EXPECT_EQ(GetBoolean(out[0], v), 0);
      EXPECT_EQ(v, c.Value);
    }
  }
  ScpiParameter p;
  EXPECT_EQ(ParseBoolean("", 0, 0, p), 104);
  // With 3 as the third argument the empty text is accepted, and Boolean holds 1, not 3.
  EXPECT_EQ(ParseBoolean("", 0, 3, p), 0);
  EXPECT_EQ(p.Boolean, 1);
}

TEST(ScpiParameters, CharacterData) {
  ScpiParameter out[4];
  int32_t idx = -1;
  for (const char* t : {"asc", "ASCII", "Ascii"}) {
    ASSERT_EQ(Params({Choice("ASCii|REAL|REAL32")}, t, out), 0) << t;
    GetChoiceIndex(out[0], idx);
    EXPECT_EQ(idx, 0);
  }
  // REAL stands earlier in the list and begins the same way; only a match of the whole word
  // reaches index 2.
  ASSERT_EQ(Params({Choice("ASCii|REAL|REAL32")}, "REAL32", out), 0);
  GetChoiceIndex(out[0], idx);
  EXPECT_EQ(idx, 2);
  ASSERT_EQ(Params({Choice("ASCii|REAL|REAL32")}, "real", out), 0);
  GetChoiceIndex(out[0], idx);
  EXPECT_EQ(idx, 1);
  // The digit belongs to the word and is no numeric suffix, so LOAD at index 2 must not take it.
  ASSERT_EQ(Params({Choice("OPEN|SHOR|LOAD|LOAD2|OPEN2")}, "LOAD2", out), 0);
  GetChoiceIndex(out[0], idx);
  EXPECT_EQ(idx, 3);
}

TEST(ScpiParameters, StringsAndExpressions) {
  ScpiParameter out[4];
  ASSERT_EQ(Params({Str()}, "'it''s'", out), 0);
  const char* t = nullptr;
  int32_t len = 0;
  char q = 0;
  ASSERT_EQ(GetText(out[0], t, len, q), 0);
  // The text points into the section and is not terminated at its end, so the length is needed.
  // GetText leaves the doubled quote as sent.
  EXPECT_EQ(std::string(t, static_cast<size_t>(len)), "it''s");
  EXPECT_EQ(q, '\'');
  ASSERT_EQ(Params({Str()}, "\"a;b,c\"", out), 0);
  GetText(out[0], t, len, q);
  EXPECT_EQ(std::string(t, static_cast<size_t>(len)), "a;b,c");
  // Three failures are told apart: 101 for a missing closing quote, 104 for text that is no string
  // or goes on behind it, 109 for a missing parameter.
  EXPECT_EQ(Params({Str()}, "'open", out), 101);
  EXPECT_EQ(Params({Str()}, "noquote", out), 104);
  EXPECT_EQ(Params({Str()}, "'a'b", out), 104);
  EXPECT_EQ(Params({Str()}, "", out), 109);
  EXPECT_EQ(Params({Optional(Str())}, "", out), 0);
  // An omitted optional parameter succeeds without a value; the kind is what tells a handler so.
  EXPECT_EQ(out[0].Kind, kParamNone);
  EXPECT_EQ(Params({Str(), Str()}, "'a', 'b'", out), 0);
  ASSERT_EQ(Params({Expr()}, "S11", out), 0);
  GetText(out[0], t, len, q);
  EXPECT_EQ(std::string(t, static_cast<size_t>(len)), "S11");
  // A quote character of 0 marks text that came without quotes.
  EXPECT_EQ(q, 0);
}

// A string kept as a text comes out one line (each line end a blank) with
// its quotes undoubled, or doubled kept where the handler asks; a file
// name comes out as given, and one that holds a line end is refused with
// the reason, since a blank would name another file.
TEST(ScpiParameters, TextsComeOutOneLineAndFileNamesWithALineEndAreRefused) {
  struct TCase {
    std::string Section;
    std::string Fit, FitDoubled;  // GetFitText, without and with keepDoubledQuotes
    int32_t NameStatus;           // GetFileName
    std::string Name;
  } const cases[] = {
      {"'it''s'", "it's", "it''s", 0, "it's"},
      {"\"one\rtwo\"", "one two", "one two", 224, ""},
      {"'one\r\ntwo\n'", "one two ", "one two ", 224, ""},
      {std::string("'a\0b'", 5), "a b", "a b", 224, ""},
      {"'tab\there \"q\"'", "tab\there \"q\"", "tab\there \"q\"", 0, "tab\there \"q\""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.Section));
    ScpiParameter out[4];
    ASSERT_EQ(Params({Str()}, c.Section, out), 0);
    std::string text = "old", name = "old", why;
    ASSERT_EQ(GetFitText(out[0], text), 0);
    // CR LF counts as one line end and gives one blank, and a NUL counts as a line end too.
    EXPECT_EQ(text, c.Fit);
    ASSERT_EQ(GetFitText(out[0], text, true), 0);
    EXPECT_EQ(text, c.FitDoubled);
    EXPECT_EQ(GetFileName(out[0], name, why), c.NameStatus);
    // A refused name is cleared, so "old" must not survive; the numeric getters instead leave
    // their output unchanged on an error.
    EXPECT_EQ(name, c.Name);
    if (c.NameStatus) {
      EXPECT_NE(why.find("line end"), std::string::npos) << why;
      // The reason must itself stay on one line. The explicit length 3 brings the NUL into the
      // searched set.
      EXPECT_EQ(why.find_first_of(std::string("\r\n\0", 3)), std::string::npos) << why;
    }
  }
  ScpiParameter out[4];
  ASSERT_EQ(Params({Num()}, "5", out), 0);
  std::string text, why;
  EXPECT_EQ(GetFitText(out[0], text), 104);
  EXPECT_EQ(GetFileName(out[0], text, why), 104);
}

TEST(ScpiParameters, ListsAndCounting) {
  ScpiParameter out[4];
  std::vector<double> v;
  for (const char* t : {"1,2,3", "(1,2,3)", " 1 , 2 , 3 "}) {
    ASSERT_EQ(Params({List()}, t, out), 0) << t;
    EXPECT_EQ(GetListValues(out[0], v), 3);
    // The values replace what v held; appending would show from the second pass on.
    EXPECT_EQ(v, (std::vector<double>{1, 2, 3}));
  }
  EXPECT_EQ(Params({List()}, "1:2:3", out), 104);
  EXPECT_EQ(Params({List()}, "1,2,", out), 104);
  EXPECT_EQ(Params({List()}, "1;2", out), 104);
  // One character: accepted when it is a number.
  ASSERT_EQ(Params({List()}, "5", out), 0);
  EXPECT_EQ(GetListValues(out[0], v), 1);
  EXPECT_EQ(Params({List()}, "x", out), 104);
  EXPECT_EQ(Params({List()}, "()", out), 104);
  // Ranges and items.
  ASSERT_EQ(Params({List()}, "1,2:5,-3.5", out), 0);
  TListItem item;
  ASSERT_EQ(GetListItem(out[0], 1, item), 0);
  EXPECT_TRUE(item.Range);
  EXPECT_EQ(item.First, 2);
  EXPECT_EQ(item.Second, 5);
  ASSERT_EQ(GetListItem(out[0], 2, item), 0);
  EXPECT_EQ(item.First, -3.5);
  // Items count from 0, so index 3 is one past the last of three.
  EXPECT_EQ(GetListItem(out[0], 3, item), 177);
  EXPECT_EQ(GetListValues(out[0], v), 1);  // stops at the range
  // Counting: parentheses and quotes hide commas.
  EXPECT_EQ(CountParameters("1,(2,3),4", 9), 3);
  EXPECT_EQ(CountParameters("'a,b',c", 7), 2);
  EXPECT_EQ(CountParameters("   ", 3), 0);
  // The count stops at 5, one more than the four descriptors a command can have, which is enough
  // to show a surplus.
  EXPECT_EQ(CountParameters("1,2,3,4,5,6,7", 13), 5);
  // A trailing list takes the surplus; otherwise too many is 108.
  ASSERT_EQ(Params({Num(), List()}, "7, 1,2,3,4,5", out), 0);
  // All five values arrive, although the count of the whole section stops at 5 as well.
  EXPECT_EQ(GetListValues(out[1], v), 5);
  EXPECT_EQ(Params({Num()}, "1,2", out), 108);
  EXPECT_EQ(Params({Num(), Num()}, "1", out), 109);
  EXPECT_EQ(Params({Num()}, "(1", out), 102);
  EXPECT_EQ(Params({Num()}, "1)", out), 102);
  // A megabyte list parses without trouble.
  std::string big;
  for (int i = 0; i < 150000; ++i) big += (i ? "," : "") + std::to_string(i);
  ASSERT_EQ(Params({List()}, big, out), 0);
  EXPECT_EQ(GetListValues(out[0], v), 150000);
  EXPECT_EQ(v.back(), 149999.0);
}

TEST(ScpiParameters, ListRules) {
  ScpiParameter p;
  EXPECT_EQ(ParseNumericList("1,-2", 4, TListSpec{0, 0, 0}, p), 103);
  EXPECT_EQ(ParseNumericList("1,2.5", 5, TListSpec{2, 0, 0}, p), 103);
  EXPECT_EQ(ParseNumericList("1,5", 3, TListSpec{4, 1, 4}, p), 103);
  // Both bounds are inclusive: 1 and 4 pass, and 5 above does not.
  EXPECT_EQ(ParseNumericList("1,4", 3, TListSpec{4, 1, 4}, p), 0);
  // The malformed x wins over the earlier -2, which breaks only the rule of the spec.
  EXPECT_EQ(ParseNumericList("1,-2,x", 6, TListSpec{0, 0, 0}, p), 104);
}

TEST(ScpiGetters, SaturatingTruncation) {
  const std::pair<double, int32_t> cases[] = {{0.0, 0},
                                              {1.9, 1},
                                              {-1.9, -1},
                                              {2147483647.9, 2147483647},
                                              {-2147483648.9, INT32_MIN},
                                              {1e300, INT32_MAX},
                                              {-1e300, INT32_MIN},
                                              {HUGE_VAL, INT32_MAX},
                                              {-HUGE_VAL, INT32_MIN},
                                              {std::nan(""), 0}};
  // Unlike GetInteger, this conversion reports nothing: it saturates, and NaN gives 0. A plain
  // cast of such values would be undefined in C++.
  for (const auto& [v, expected] : cases) EXPECT_EQ(TruncateToInt32(v), expected) << v;
}
