#include "core/FixtParam.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <bit>
#include <charconv>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "core/CoreRefData.h"
#include "platform/Paths.h"
#include "support/TempDir.h"

using ovra::test::coreref::NearRel;
using ovra::test::coreref::ReadRefLines;
using ovra::test::coreref::RefComplex;
using ovra::test::WriteFileBytes;

namespace {

constexpr double kPi = std::numbers::pi;

TComplex Polar(double mag, double deg) { return {mag * std::cos(deg * kPi / 180), mag * std::sin(deg * kPi / 180)}; }

class FixtParamFile : public ovra::test::ProgramFolderTest {
 protected:
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = dir_.File(name);
    WriteFileBytes(path, text);
    return path;
  }
};

}  // namespace

// ---------------------------------------------------------------------------
// Reading Touchstone files

TEST_F(FixtParamFile, ReadsOnePortMagnitudeAngleInGHz) {
  const std::string path = Write("a.s1p", "# GHz S MA R 50\n1 0.5 -45\n2 0.25 90\n");
  TFixtParam p;
  ASSERT_TRUE(p.LoadS1P(path));
  EXPECT_FALSE(p.TwoPort);
  ASSERT_EQ(p.Freq.size(), 2u);
  EXPECT_DOUBLE_EQ(p.Freq[0], 1000.0);
  EXPECT_DOUBLE_EQ(p.Freq[1], 2000.0);
  EXPECT_TRUE(NearRel(p.S11[0], Polar(0.5, -45), 1e-15));
  EXPECT_TRUE(NearRel(p.S11[1], Polar(0.25, 90), 1e-15, 1e-16));
  EXPECT_TRUE(p.S21.empty() && p.S12.empty() && p.S22.empty());
  EXPECT_EQ(p.GetPointCount(), 2);
}

TEST_F(FixtParamFile, SinglePointFailsAndCountsAsNoPoints) {
  const std::string path = Write("a.s1p", "# GHz S MA R 50\n1 0.5 -45\n");
  TFixtParam p;
  EXPECT_FALSE(p.LoadS1P(path));
  ASSERT_EQ(p.Freq.size(), 1u);  // the point stays ...
  EXPECT_EQ(p.GetPointCount(), 0);  // ... but is no usable data
  TComplex a, b, c, d;
  p.Interpolate(1000, a, b, c, d);
  EXPECT_EQ(a, kMissingData);
}

TEST_F(FixtParamFile, OptionLineAcceptance) {
  struct Case {
    const char* option;
    bool accepted;
    double firstMHz;  // of the data line "1 0.5 0"
  } cases[] = {
      {"# GHz S MA R 50", true, 1000},
      {"# hz s ma r 50", true, 1e-6},
      {"# kHz S MA R 50", true, 1e-3},
      {"# MHZ S MA R 50", true, 1},
      {"#\tGHz\tS\tMA\tR\t75", true, 1000},  // 75 Ohm, not renormalised
      {"# GHz S MA R", false, 0},
      {"# GHz S MA", false, 0},
      {"# GHz S MA R 50 ! comment", false, 0},
      {"#GHz S MA R 50", false, 0},
      {"# GHz Y MA R 50", false, 0},
      {"# GHz Z MA R 50", false, 0},
      {"# GHz H MA R 50", false, 0},
      {"# GHz G MA R 50", false, 0},
      {"# THz S MA R 50", false, 0},
      {"# GHz S XY R 50", false, 0},
      {"% GHz S MA R 50", false, 0},
      {"1 0.5 0", false, 0},
  };
  for (const Case& c : cases) {
    const std::string path = Write("o.s1p", std::string(c.option) + "\n1 0.5 0\n2 0.5 0\n");
    TFixtParam p;
    EXPECT_EQ(p.LoadS1P(path), c.accepted) << c.option;
    if (c.accepted) {
      EXPECT_DOUBLE_EQ(p.Freq[0], c.firstMHz) << c.option;
      EXPECT_EQ(p.S11[0], TComplex(0.5, 0)) << c.option;
    } else {
      EXPECT_TRUE(p.Freq.empty() && p.S11.empty()) << c.option;
    }
  }
}

TEST_F(FixtParamFile, ValueFormats) {
  struct Case {
    const char* format;
    const char* values;
    TComplex s11;
  } cases[] = {
      {"RI", "0.3 -0.4", {0.3, -0.4}},
      {"MA", "0.5 30", Polar(0.5, 30)},
      {"DB", "-6 120", Polar(std::pow(10.0, -6 * 0.05), 120)},
      {"db", "0 180", {-1, 0}},
  };
  for (const Case& c : cases) {
    const std::string path =
        Write("f.s1p", std::string("# MHz S ") + c.format + " R 50\n10 " + c.values + "\n20 " + c.values + "\n");
    TFixtParam p;
    ASSERT_TRUE(p.LoadS1P(path)) << c.format;
    EXPECT_TRUE(NearRel(p.S11[1], c.s11, 1e-15, 1e-16)) << c.format;
  }
}

TEST_F(FixtParamFile, TwoPortOrderCommentsDuplicatesAndOddLines) {
  const std::string text =
      "\xEF\xBB\xBF! written by hand\r\n"
      "\r\n"
      "   ! indented comment\r\n"
      "# GHz S RI R 50\r\n"
      "1 0.11 0.12 0.21 0.22 0.31 0.32 0.41 0.42 ! S11 S21 S12 S22\r\n"
      "1.0000000000001 9 9 9 9 9 9 9 9\r\n"       // the same frequency again: kept
      "1.5 1 1 1 1 1 1 1\r\n"                      // 8 values: skipped
      "! between data lines\r\n"
      "\t2;0.5:0.6|0.7 0.8 0.9 1.0 1.1 1.2   \r\n"  // other separators
      "3 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17\r\n";  // a 4-port line: skipped
  const std::string path = Write("t.s2p", text);
  TFixtParam p;
  ASSERT_TRUE(p.LoadS2P(path));
  EXPECT_TRUE(p.TwoPort);
  ASSERT_EQ(p.Freq.size(), 3u);
  EXPECT_DOUBLE_EQ(p.Freq[0], 1000);
  EXPECT_NEAR(p.Freq[1], 1000, 1e-9);  // as written: 1.0000000000001 GHz
  EXPECT_DOUBLE_EQ(p.Freq[2], 2000);
  EXPECT_EQ(p.S11[0], TComplex(0.11, 0.12));
  EXPECT_EQ(p.S21[0], TComplex(0.21, 0.22));
  EXPECT_EQ(p.S12[0], TComplex(0.31, 0.32));
  EXPECT_EQ(p.S22[0], TComplex(0.41, 0.42));
  EXPECT_EQ(p.S11[1], TComplex(9, 9));
  EXPECT_EQ(p.S22[2], TComplex(1.1, 1.2));
  EXPECT_EQ(p.GetPointCount(), 3);
}

// Touchstone frequencies increase. A repeated frequency (to the platform's
// tolerance) is a frequency measured twice, both points kept (a segment
// sweep's touching segments write one so); a lower one refuses the file,
// naming its line:
// such a file is damaged (one turned bit made 1.1875 GHz 1.1875e29 Hz) and
// would otherwise be drawn over the wrong span.
TEST_F(FixtParamFile, FrequenciesThatDoNotIncreaseRefuseTheFileNamingTheLine) {
  struct Case {
    const char* name;
    const char* lines;  // after "# Hz S RI R 50" on line 1
    std::size_t badLine;  // 0: loads
    std::vector<double> mhz;
  } cases[] = {
      {"repeats are kept", "1e6 1 0\n1e6 2 0\n1e6 5 0\n3e6 3 0\n3e6 4 0\n", 0, {1, 1, 1, 3, 3}},
      {"lower", "3e6 1 0\n1e6 2 0\n4e6 3 0\n", 3, {}},
      {"lower after a repeat", "1e6 1 0\n3e6 2 0\n3e6 3 0\n2e6 4 0\n", 5, {}},
      {"turned bit", "1.06250000E+09 1 0\n1.18750000E+29 2 0\n1.25000000E+09 3 0\n1.31250000E+09 4 0\n", 4, {}},
      {"lower behind comments", "1e6 1 0\n! note\n\n0.5e6 2 0\n", 5, {}},
  };
  for (const Case& c : cases) {
    const std::string path = Write("o.s1p", std::string("# Hz S RI R 50\n") + c.lines);
    TFixtParam p;
    if (c.badLine == 0) {
      ASSERT_TRUE(p.LoadS1P(path)) << c.name;
      EXPECT_EQ(p.Freq, c.mhz) << c.name;
      continue;
    }
    try {
      p.LoadS1P(path);
      ADD_FAILURE() << "accepted: " << c.name;
    } catch (const EConvertError& e) {
      const std::string what = e.what();
      EXPECT_EQ(what.rfind("Frequencies must increase: ", 0), 0u) << what;
      EXPECT_NE(what.find("(line " + std::to_string(c.badLine) + " of \"" + path + "\")"), std::string::npos)
          << c.name << ": " << what;
    }
    EXPECT_TRUE(p.Freq.empty() && p.S11.empty()) << c.name;
  }
}

// A file that does not load says why: the reader's reason names the file
// and, for a file of too few points, the first line whose count of
// numbers is not that of a point (a one-port file read as a two-port).
TEST_F(FixtParamFile, RefusalsNameTheReason) {
  const std::string one = Write("one.s2p", "! x\n# MHZ S RI R 50\n1000 0.1 0.2\n2000 0.3 0.4\n");
  const std::string two = Write("two.s1p", "# MHZ S RI R 50\n1000 1 2 3 4 5 6 7 8\n2000 1 2 3 4 5 6 7 8\n");
  const std::string single = Write("single.s1p", "# MHZ S RI R 50\n1000 0.1 0.2\n1500 0.1\n");
  const std::string comments = Write("comments.s1p", "! one\n\n  ! two\n");
  const std::string option = Write("option.s1p", "! one\n# GHz S MA\n1 0.5 0\n");
  const std::string empty = Write("empty.s1p", "# MHZ S RI R 50\n! nothing\n");
  struct Case {
    std::string path;
    bool twoPort;
    std::string reason;
  } cases[] = {
      {one, true, "holds no data point of a two-port file (9 numbers a line): line 3 holds 3 numbers"},
      {two, false, "holds no data point of a one-port file (3 numbers a line): line 2 holds 9 numbers"},
      {single, false, "holds a single data point of a one-port file (3 numbers a line): line 3 holds 2 numbers"},
      {empty, false, "holds no data point of a one-port file (3 numbers a line)"},
      {comments, false, "holds no option line"},
      {option, false, "has the option line \"# GHz S MA\" (line 2), not \"# <unit> S <format> R <impedance>\""},
      {dir_.File("none.s2p"), true, "cannot be read"},
  };
  for (const Case& c : cases) {
    TFixtParam p;
    std::string why;
    EXPECT_FALSE(c.twoPort ? p.LoadS2P(c.path, &why) : p.LoadS1P(c.path, &why)) << c.path;
    EXPECT_EQ(why, "\"" + c.path + "\" " + c.reason);
  }
  // A file that loads leaves the reason as it was.
  TFixtParam p;
  std::string why = "untouched";
  ASSERT_TRUE(p.LoadS1P(one, &why));
  EXPECT_EQ(why, "untouched");
}

TEST_F(FixtParamFile, NotANumberEmptiesTheSetAndReports) {
  using namespace std::string_literals;
  // A NUL inside a number is shown by its sign: the reason is one C string
  // (an error's text, a box, a reply), and a raw NUL would end it before the
  // line is named.
  const std::string bad[] = {"1 nan 0", "1 inf 0", "1 -Infinity 0", "1 0x1p-1 0", "1 1,000.5 0",
                             "1 0.5 0 word", "1 0.5 1.2.3", "1 0.5 +-2", "1 0.5 1e", "1 1e400 0", "S11 0.5 0",
                             "1 0.5 7.\0\0`9E-01"s};
  for (const std::string& line : bad) {
    const std::string path = Write("bad.s2p", std::string("# GHz S MA R 50\n0.5 0.1 0\n0.7 0.1 0\n") + line + "\n2 0.1 0\n");
    TFixtParam p;
    try {
      p.LoadS1P(path);
      ADD_FAILURE() << "accepted: " << line;
    } catch (const EConvertError& e) {
      EXPECT_NE(std::string(e.what()).find("line 4"), std::string::npos) << e.what();
      if (line.find('\0') != std::string::npos) {
        EXPECT_NE(std::string(e.what()).find("'7.<NUL><NUL>`9E-01' is not"), std::string::npos) << e.what();
      }
    }
    EXPECT_TRUE(p.Freq.empty() && p.S11.empty()) << line;
    EXPECT_FALSE(p.TwoPort);
    EXPECT_EQ(p.GetPointCount(), 0);
  }
}

TEST_F(FixtParamFile, ValuesOutOfRangeAreReported) {
  // 7000 dB overflows the magnitude; the set must not hold inf or NaN.
  const std::string path = Write("big.s1p", "# GHz S DB R 50\n1 0 0\n2 7000 45\n3 0 0\n");
  TFixtParam p;
  EXPECT_THROW(p.LoadS1P(path), EConvertError);
  EXPECT_TRUE(p.Freq.empty());
  // A repeated frequency is a point like any other: its values are read.
  EXPECT_THROW(p.LoadS1P(Write("dup.s1p", "# GHz S DB R 50\n1 0 0\n1 7000 45\n3 0 0\n")), EConvertError);
  EXPECT_TRUE(p.Freq.empty());
  // Values too small for a double are zero, not errors.
  const std::string tiny = Write("tiny.s1p", "# GHz S RI R 50\n1 1e-400 0\n2 -0.0000001e-320 0\n");
  ASSERT_TRUE(p.LoadS1P(tiny));
  EXPECT_EQ(p.S11[0], TComplex(0, 0));
  EXPECT_EQ(p.S11[1].re, 0.0);
}

TEST_F(FixtParamFile, LongLines) {
  const std::string pad(kMaxDataLineLength, ' ');
  const std::string longComment = "! " + std::string(5000, 'x') + "\n";
  // Long comment lines, and a long comment after values, are fine.
  std::string ok = longComment + "# GHz S RI R 50\n" + longComment + "1 0.5 0 ! " + std::string(2000, 'c') +
                   "\n2 0.5 0\n";
  TFixtParam p;
  EXPECT_TRUE(p.LoadS1P(Write("ok.s1p", ok)));
  // A data line of exactly the limit is read; one character more stops the load.
  std::string atLimit = "1" + std::string(kMaxDataLineLength - 8, ' ') + "0.5 0.1";
  ASSERT_EQ(atLimit.size(), kMaxDataLineLength);
  EXPECT_TRUE(p.LoadS1P(Write("limit.s1p", "# GHz S RI R 50\n" + atLimit + "\n2 0.5 0\n")));
  EXPECT_EQ(p.S11[0], TComplex(0.5, 0.1));
  std::string over = "1" + std::string(kMaxDataLineLength - 7, ' ') + "0.5 0.1";
  EXPECT_THROW(p.LoadS1P(Write("over.s1p", "# GHz S RI R 50\n2 0.5 0\n" + over + "\n")), EConvertError);
  EXPECT_TRUE(p.Freq.empty());
}

TEST_F(FixtParamFile, LargeFileWithRepeatsAndALateBadLine) {
  const int points = 30000;  // about 2 MB of data lines
  std::string text = "! large\n# MHz S RI R 50\n";
  std::vector<double> f;
  std::vector<TComplex> v;
  for (int k = 0; k < points; ++k) {
    const double fk = 1 + k * 0.5;
    const TComplex s(0.001 * (k % 997), -0.002 * (k % 389));
    char line[200];
    std::snprintf(line, sizeof line, "%.17g %.17g %.17g 0.1 0.2 0.3 0.4 0.5 0.6 ! point %d\n", fk, s.re, s.im, k);
    text += line;
    f.push_back(fk);
    v.push_back(s);
    // Some frequencies twice: both points are kept.
    std::snprintf(line, sizeof line, "%.17g 9 9 9 9 9 9 9 9\n", fk);
    if (k % 3 == 0) {
      text += line;
      f.push_back(fk);
      v.push_back(TComplex(9, 9));
    }
    if (k % 1000 == 0) text += "! comment\n\n";
  }
  ASSERT_GT(text.size(), 2u << 20);
  TFixtParam p;
  ASSERT_TRUE(p.LoadS2P(Write("large.s2p", text)));
  ASSERT_EQ(p.GetPointCount(), static_cast<int>(f.size()));
  for (std::size_t k = 0; k < f.size(); ++k) {
    ASSERT_EQ(p.Freq[k], f[k]) << k;
    ASSERT_EQ(p.S11[k], v[k]) << k;
    ASSERT_EQ(p.S22[k], v[k] == TComplex(9, 9) ? TComplex(9, 9) : TComplex(0.5, 0.6)) << k;
  }
  // A bad line late in the file: the first bad line is reported and the set
  // is emptied.
  std::string bad = text;
  const std::size_t at = bad.find("\n1400.5 ");
  ASSERT_NE(at, std::string::npos);
  bad.insert(at + 1, "1400.25 0.5 0.5 0 0 0 0 0 O.5\n");
  const std::size_t second = bad.find("\n14000.5 ");
  ASSERT_NE(second, std::string::npos);
  bad.insert(second + 1, "14000.25 x 0 0 0 0 0 0 0\n");
  const int lineNo = 1 + static_cast<int>(std::count(bad.begin(), bad.begin() + static_cast<long>(at) + 1, '\n'));
  try {
    p.LoadS2P(Write("bad.s2p", bad));
    ADD_FAILURE() << "accepted";
  } catch (const EConvertError& e) {
    EXPECT_NE(std::string(e.what()).find("'O.5'"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("line " + std::to_string(lineNo) + " "), std::string::npos) << e.what();
  }
  EXPECT_TRUE(p.Freq.empty() && p.S11.empty() && p.S22.empty());
}

TEST_F(FixtParamFile, MissingEmptyFolderOrCommentOnlyFileGivesFalse) {
  TFixtParam p;
  p.SetOnePortData({1e6, 2e6}, {{1, 0}, {1, 0}}, false);
  EXPECT_FALSE(p.LoadS2P(dir_.File("none.s2p")));
  EXPECT_TRUE(p.Freq.empty() && p.S11.empty());
  EXPECT_TRUE(p.TwoPort);
  ASSERT_TRUE(ovra::platform::ForceDirectories(dir_.File("folder.s2p")));
  EXPECT_FALSE(p.LoadS2P(dir_.File("folder.s2p")));
  EXPECT_FALSE(p.LoadS1P(Write("empty.s1p", "")));
  EXPECT_FALSE(p.LoadS1P(Write("comments.s1p", "! one\n\n  ! two\n")));
  EXPECT_FALSE(p.TwoPort);
  EXPECT_FALSE(p.LoadS1P(""));
  if (::geteuid() != 0) {  // root reads anything
    const std::string locked = Write("locked.s1p", "# GHz S RI R 50\n1 0 0\n2 0 0\n");
    ::chmod(locked.c_str(), 0);
    EXPECT_FALSE(p.LoadS1P(locked));
  }
}

TEST_F(FixtParamFile, BareNamesAreLookedForInFixtureSimFolder) {
  ASSERT_TRUE(ovra::platform::ForceDirectories(dir_.File("FixtureSim")));
  Write("FixtureSim/dut.s2p", "# GHz S RI R 50\n1 1 0\n2 2 0\n");
  Write("FixtureSim/dut.s1p", "# GHz S RI R 50\n1 3 0\n2 4 0\n");
  TFixtParam p;
  ASSERT_TRUE(p.LoadS1P("dut"));  // ".s2p" for the one-port reader too
  EXPECT_EQ(p.S11[0], TComplex(1, 0));
  ASSERT_TRUE(p.LoadS1P("dut.s1p"));
  EXPECT_EQ(p.S11[0], TComplex(3, 0));
  ASSERT_TRUE(p.LoadS1P(dir_.File("FixtureSim/dut")));
  EXPECT_EQ(p.S11[0], TComplex(1, 0));
}

TEST(FixtParamNames, CompletionAndDefaultExtension) {
  ovra::test::TempDir dir;
  ovra::platform::SetProgramFolder(dir.Path());
  EXPECT_EQ(GetDataFolder(), dir.Path());
  EXPECT_EQ(GetFixtureSimFolder(), dir.Path() + "FixtureSim/");
  EXPECT_EQ(CompleteFixtureFileName("dut"), dir.Path() + "FixtureSim/dut.s2p");
  EXPECT_EQ(CompleteFixtureFileName("dut.s1p"), dir.Path() + "FixtureSim/dut.s1p");
  EXPECT_EQ(CompleteFixtureFileName("C:\\data\\dut"), "C:/data/dut.s2p");
  EXPECT_EQ(CompleteFixtureFileName("sub/dut.S2P"), "sub/dut.S2P");
  EXPECT_EQ(CompleteFixtureFileName("/abs/dut"), "/abs/dut.s2p");
  ovra::platform::SetProgramFolder("");
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"name", "name.s2p"}, {"name.", "name."}, {"name.txt", "name.txt"}, {"dir/", "dir/"},
               {"a.b/c", "a.b/c.s2p"}, {"a.b\\c", "a.b\\c.s2p"}, {"", ""}};
  for (const Case& c : cases) {
    std::string s = c.in;
    EXPECT_EQ(SetDefaultExtension(s, ".s2p"), c.out) << c.in;
  }
}

TEST_F(FixtParamFile, ReadsFilesWrittenByScikitRf) {
  const auto rows = ReadRefLines("skrf_touchstone_expected.txt");
  std::size_t r = 0;
  int files = 0;
  while (r < rows.size()) {
    ASSERT_EQ(rows[r].words.size(), 2u);
    const std::string name = rows[r].words[1];
    const std::size_t n = static_cast<std::size_t>(rows[r].numbers.at(0));
    const bool two = name.ends_with(".s2p");
    TFixtParam p;
    ASSERT_TRUE(two ? p.LoadS2P(ovra::test::coreref::CoreDataPath(name)) : p.LoadS1P(ovra::test::coreref::CoreDataPath(name))) << name;
    ASSERT_EQ(p.Freq.size(), n) << name;
    for (std::size_t k = 0; k < n; ++k) {
      const auto& v = rows[r + 1 + k].numbers;
      EXPECT_NEAR(p.Freq[k], v[0] * 1e-6, 1e-12 * v[0] * 1e-6) << name;
      const std::vector<TComplex>* lists[] = {&p.S11, &p.S21, &p.S12, &p.S22};
      for (std::size_t s = 0; s < (two ? 4u : 1u); ++s)
        EXPECT_TRUE(NearRel((*lists[s])[k], RefComplex(v, 1 + 2 * s))) << name << " point " << k << " S" << s;
    }
    r += 1 + n;
    ++files;
  }
  EXPECT_EQ(files, 4);
}

// ---------------------------------------------------------------------------
// Lines and numbers

TEST(FixtParamNumbers, ParseFloatAcceptsPlainDecimalsWithPointOrComma) {
  struct Case {
    const char* text;
    double value;
  } cases[] = {{"1.5", 1.5}, {"1,5", 1.5}, {" \t-2.5e3 \r", -2500}, {"+3", 3}, {".5", 0.5}, {"5.", 5},
               {"1E-3", 1e-3}, {"-0", -0.0}, {"1e-400", 0}, {"007", 7}};
  for (const Case& c : cases) EXPECT_EQ(ParseFloat(c.text), c.value) << c.text;
  const char* bad[] = {"", " ", "1,000.5", "nan", "NAN", "inf", "-inf", "0x10", "1e", ".", "-", "1 2", "1e5.5", "++1"};
  for (const char* t : bad) EXPECT_THROW(ParseFloat(t), EConvertError) << t;
}

TEST(FixtParamNumbers, ParseFloatListSplitsAtSeparators) {
  std::vector<double> v = {99};
  ParseFloatList("1 2\t3!4:5;6|7\"8  ", v);
  EXPECT_EQ(v, (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8}));
  ParseFloatList("  ", v);
  EXPECT_TRUE(v.empty());
  EXPECT_THROW(ParseFloatList("1 2,5 x 4", v), EConvertError);
  EXPECT_EQ(v, (std::vector<double>{1, 2.5}));
}

TEST(FixtParamNumbers, ReadDataLineSkipsBlankAndCommentLines) {
  TTextLineReader in("\n  \t\r\n! c\n   !c2\r\n  # Hz S RI R 50 \r\nlast");
  std::string line;
  ASSERT_TRUE(ReadDataLine(in, line));
  EXPECT_EQ(line, "# Hz S RI R 50");
  EXPECT_EQ(in.LineNumber(), 5u);
  ASSERT_TRUE(ReadDataLine(in, line));
  EXPECT_EQ(line, "last");
  EXPECT_FALSE(ReadDataLine(in, line));
}

// ---------------------------------------------------------------------------
// Filling and interpolation

TEST(FixtParamInterpolation, TooFewPointsGiveMissingData) {
  for (std::size_t n : {0u, 1u}) {
    TFixtParam p;
    std::vector<double> f(n, 1e9);
    std::vector<TComplex> v(n, {0.5, 0.5});
    p.SetTwoPortData(f, v, v, v, v);
    p.Freq = std::vector<double>(n, 1000.0);  // even a single point put in by hand
    p.S11 = p.S21 = p.S12 = p.S22 = v;
    p.FrequenciesChanged();
    TComplex a, b, c, d;
    p.Interpolate(1000, a, b, c, d);
    for (const TComplex& z : {a, b, c, d}) EXPECT_EQ(z, kMissingData) << n;
    EXPECT_EQ(p.InterpolateReflection(1000, true), kMissingData);
    EXPECT_EQ(p.GetPointCount(), 0);
  }
}

TEST(FixtParamInterpolation, OnePortSetGivesZeroTransmission) {
  TFixtParam p;
  p.SetOnePortData({1e9, 2e9, 3e9}, {{0.5, 0}, {0, 0.5}, {-0.5, 0}}, false);
  EXPECT_FALSE(p.TwoPort);
  EXPECT_EQ(p.GetPointCount(), 3);
  EXPECT_EQ(p.Freq, (std::vector<double>{1000, 2000, 3000}));
  TComplex a, b, c, d;
  p.Interpolate(1500, a, b, c, d);
  EXPECT_TRUE(NearRel(a, Polar(0.5, 45), 1e-15));
  EXPECT_EQ(b, TComplex(0, 0));
  EXPECT_EQ(c, TComplex(0, 0));
  EXPECT_EQ(d, TComplex(0, 0));
  p.Interpolate(1000, a, b, c, d);
  EXPECT_EQ(a, TComplex(0.5, 0));
  p.Interpolate(3000, a, b, c, d);
  EXPECT_TRUE(NearRel(a, {-0.5, 0}, 1e-15));
}

TEST(FixtParamInterpolation, ExtrapolatesAlongFirstAndLastPair) {
  TFixtParam p;
  const std::vector<TComplex> v = {{1, 0}, {0, 1}, {0.3, 0.1}, {0.2, -0.2}};
  p.SetOnePortData({1e6, 2e6, 3e6, 4e6}, v, false);
  struct Case {
    double x;
    TComplex expect;
  } cases[] = {
      {0.5, InterpolateComplex(v[0], v[1], -0.5)}, {-100, InterpolateComplex(v[0], v[1], -101)},
      {2.5, InterpolateComplex(v[1], v[2], 0.5)},  {3.0, InterpolateComplex(v[2], v[3], 0.0)},
      {4.0, InterpolateComplex(v[2], v[3], 1.0)},  {6.0, InterpolateComplex(v[2], v[3], 3.0)},
  };
  for (const Case& c : cases) EXPECT_EQ(p.InterpolateReflection(c.x, false), c.expect) << c.x;
  const TComplex below = p.InterpolateReflection(0.5, false);
  EXPECT_NEAR(CAbs(below), 1.0, 1e-15);
  EXPECT_NEAR(CArg(below), -kPi / 4, 1e-15);
  // A frequency that is not a number uses the first pair (and gives NaN).
  const TComplex n = p.InterpolateReflection(std::nan(""), false);
  EXPECT_TRUE(std::isnan(n.re));
}

TEST(FixtParamInterpolation, CoincidentNeighboursGiveLeftValue) {
  TFixtParam p;
  p.SetTwoPortData({1e6, 1e6 + 1e-10, 3e6}, {{1, 0}, {2, 0}, {3, 0}}, {{4, 0}, {5, 0}, {6, 0}},
                   {{7, 0}, {8, 0}, {9, 0}}, {{1, 1}, {2, 2}, {3, 3}});
  TComplex a, b, c, d;
  p.Interpolate(0.5, a, b, c, d);
  EXPECT_EQ(a, TComplex(1, 0));
  EXPECT_EQ(b, TComplex(4, 0));
  EXPECT_EQ(c, TComplex(7, 0));
  EXPECT_EQ(d, TComplex(1, 1));
}

// A frequency measured twice (a segment sweep's touching segments): on it
// the first of its two points, just above it the line from the second.
TEST(FixtParamInterpolation, AFrequencyListedTwiceReadsItsFirstPointOnIt) {
  TFixtParam p;
  p.SetOnePortData({100e6, 200e6, 200e6, 300e6, 400e6}, {{1, 0}, {2, 0}, {5, 0}, {7, 0}, {9, 0}}, false);
  EXPECT_EQ(p.InterpolateReflection(200, false), TComplex(2, 0));
  EXPECT_EQ(p.InterpolateReflection(150, false), InterpolateComplex({1, 0}, {2, 0}, 0.5));
  EXPECT_EQ(p.InterpolateReflection(250, false), InterpolateComplex({5, 0}, {7, 0}, 0.5));
  TFixtParam three;
  three.SetOnePortData({100e6, 100e6, 300e6}, {{1, 0}, {2, 0}, {3, 0}}, false);
  EXPECT_EQ(three.InterpolateReflection(100, false), TComplex(1, 0));
}

TEST(FixtParamInterpolation, UnsortedFrequenciesFollowTheScanFromTheStart) {
  // The pair is the first inner point above x; reproduced here by the plain
  // scan, for sets in and out of order.
  const std::vector<std::vector<double>> sets = {
      {1, 2, 3, 4, 5, 6, 7}, {7, 6, 5, 4, 3, 2, 1}, {1, 5, 2, 6, 3, 7, 4}, {1, 2, 2, 2, 3, 4, 5}};
  for (const auto& f : sets) {
    std::vector<double> hz;
    std::vector<TComplex> v;
    for (std::size_t k = 0; k < f.size(); ++k) {
      hz.push_back(f[k] * 1e6);
      v.push_back(Polar(0.2 + 0.1 * k, 40.0 * k));
    }
    TFixtParam p;
    p.SetOnePortData(hz, v, false);
    for (double x = -1; x <= 9; x += 0.25) {
      std::size_t i = 1;
      while (i < f.size() - 1 && x >= f[i]) ++i;
      std::size_t j = i - 1;
      // On a frequency listed several times: the first of its points.
      while (j > 0 && f[j - 1] == x && f[j] == x) --i, --j;
      const TComplex expect =
          std::fabs(f[i] - f[j]) <= 1e-15 ? v[j] : InterpolateComplex(v[j], v[i], (x - f[j]) / (f[i] - f[j]));
      EXPECT_EQ(p.InterpolateReflection(x, false), expect) << "x = " << x << " set starting " << f[0] << f[1];
    }
  }
  // Copies interpolate like the original.
  {
    TFixtParam a;
    a.SetOnePortData({1e6, 2e6, 3e6, 4e6, 5e6}, {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}}, false);
    const TFixtParam b(a);
    TFixtParam c;
    c = a;
    const TFixtParam d(std::move(a));
    for (const TFixtParam* q : {&b, static_cast<const TFixtParam*>(&c), &d}) EXPECT_EQ(q->InterpolateReflection(4.5, false), TComplex(4.5, 0));
  }
  // An in-place edit of the frequencies is picked up once announced.
  TFixtParam p;
  p.SetOnePortData({1e6, 2e6, 3e6, 4e6, 5e6}, {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}}, false);
  EXPECT_EQ(p.InterpolateReflection(3.5, false), InterpolateComplex({3, 0}, {4, 0}, 0.5));
  p.Freq[2] = 10;
  p.FrequenciesChanged();
  EXPECT_EQ(p.InterpolateReflection(3.5, false), InterpolateComplex({2, 0}, {3, 0}, 1.5 / 8));
}

TEST(FixtParamInterpolation, InterpolateComplexCases) {
  struct Case {
    TComplex a, b;
    double t;
    TComplex expect;
  } cases[] = {
      {{1, 0}, {0, 1}, 0.5, Polar(1, 45)},
      {{1, 0}, {-1, 0}, 0.5, {0, 1}},     // a half turn forward ...
      {{-1, 0}, {1, 0}, 0.5, {0, 1}},     // ... and back: not wrapped either way
      {{0, 0}, {1, 1}, 0.5, {0.5, 0.5}},  // zero: straight line
      {{1e-12, -1e-12}, {1, 1}, 0.5, {0.5 + 0.5e-12, 0.5 - 0.5e-12}},
      {{1, 1}, {0, 0}, 2.0, {-1, -1}},
      {Polar(1, 170), Polar(1, -170), 0.5, {-1, 0}},  // the short way round
      {{1, 0}, {0.5, 0}, 3.0, {-0.5, 0}},             // negative magnitude: opposite point
      {Polar(0.4, 10), Polar(0.8, 50), 0.25, Polar(0.5, 20)},
  };
  for (const Case& c : cases)
    EXPECT_TRUE(NearRel(InterpolateComplex(c.a, c.b, c.t), c.expect, 1e-15, 1e-15)) << c.a.re << "," << c.a.im << " t " << c.t;
}

TEST(FixtParamInterpolation, FillRules) {
  TFixtParam p;
  // One list shorter than the frequencies: an empty two-port set.
  p.SetTwoPortData({1e6, 2e6}, {{1, 0}, {1, 0}}, {{1, 0}}, {{1, 0}, {1, 0}}, {{1, 0}, {1, 0}});
  EXPECT_TRUE(p.TwoPort);
  EXPECT_TRUE(p.Freq.empty() && p.S11.empty() && p.S21.empty());
  // Port 1, then port 2 with the same frequencies: both reflections kept.
  p.SetOnePortData({1e6, 2e6}, {{0.1, 0}, {0.2, 0}}, false);
  EXPECT_FALSE(p.TwoPort);
  p.SetOnePortData({1e6, 2e6}, {{0.3, 0}, {0.4, 0}}, true);
  EXPECT_EQ(p.InterpolateReflection(1, false), TComplex(0.1, 0));
  EXPECT_EQ(p.InterpolateReflection(1, true), TComplex(0.3, 0));
  EXPECT_EQ(p.GetPointCount(), 2);
  // A one-port fill that does not fit leaves Freq empty, the other port kept.
  p.SetOnePortData({1e6, 2e6, 3e6}, {{0.5, 0}}, true);
  EXPECT_TRUE(p.Freq.empty() && p.S22.empty());
  EXPECT_EQ(p.S11.size(), 2u);
  // Port 2 asked of a set without S22 answers from S11.
  p.SetOnePortData({1e6, 2e6}, {{0.7, 0}, {0.8, 0}}, false);
  EXPECT_EQ(p.InterpolateReflection(2, true), TComplex(0.8, 0));
  // Clear keeps the kind.
  p.Clear();
  EXPECT_FALSE(p.TwoPort);
  EXPECT_EQ(p.S11.capacity(), 0u);
}

TEST(FixtParamInterpolation, ListsOutOfStepWithFrequenciesAreNeverReadPastTheEnd) {
  TFixtParam p;
  // Port 2 only: S11 is empty.
  p.SetOnePortData({1e6, 2e6, 3e6}, {{0.1, 0}, {0.2, 0}, {0.3, 0}}, true);
  EXPECT_EQ(p.GetPointCount(), 3);
  TComplex a, b, c, d;
  p.Interpolate(2.5, a, b, c, d);
  EXPECT_EQ(a, kMissingData);
  EXPECT_EQ(p.InterpolateReflection(2.5, false), kMissingData);
  EXPECT_EQ(p.InterpolateReflection(3, true), TComplex(0.3, 0));
  // Port 1 with 2 points, then port 2 with 3: S11 is out of step.
  p.SetOnePortData({1e6, 2e6}, {{0.1, 0}, {0.2, 0}}, false);
  p.SetOnePortData({1e6, 2e6, 3e6}, {{0.1, 0}, {0.2, 0}, {0.3, 0}}, true);
  EXPECT_EQ(p.InterpolateReflection(2.9, false), kMissingData);
  // And the other way round: more S11 values than frequencies.
  p.SetOnePortData({1e6, 2e6, 3e6, 4e6}, {{0.1, 0}, {0.2, 0}, {0.3, 0}, {0.4, 0}}, false);
  p.SetOnePortData({1e6, 2e6}, {{0.5, 0}, {0.6, 0}}, true);
  EXPECT_EQ(p.InterpolateReflection(1.5, false), kMissingData);
  // A two-port set with one short list.
  p.SetTwoPortData({1e6, 2e6}, {{1, 0}, {1, 0}}, {{2, 0}, {2, 0}}, {{3, 0}, {3, 0}}, {{4, 0}, {4, 0}});
  p.S12.pop_back();
  EXPECT_EQ(p.GetPointCount(), 0);
  p.Interpolate(1.5, a, b, c, d);
  EXPECT_EQ(a, TComplex(1, 0));
  EXPECT_EQ(c, kMissingData);
  EXPECT_EQ(d, TComplex(4, 0));
}

TEST(FixtParamInterpolation, MatchesScikitRfPolarInterpolation) {
  const auto data = ReadRefLines("interp_dataset.txt");
  const auto expected = ReadRefLines("interp_expected.txt");
  ASSERT_GE(data.size(), 8u);
  ASSERT_GE(expected.size(), 8u);
  std::vector<double> f;
  std::vector<TComplex> s[4];
  for (const auto& r : data) {
    f.push_back(r.numbers.at(0));
    for (std::size_t k = 0; k < 4; ++k) s[k].push_back(RefComplex(r.numbers, 1 + 2 * k));
  }
  TFixtParam p;
  p.SetTwoPortData(f, s[0], s[1], s[2], s[3]);
  ASSERT_EQ(p.GetPointCount(), static_cast<int>(f.size()));
  for (const auto& r : expected) {
    const double x = r.numbers.at(0);
    TComplex v[4];
    p.Interpolate(x, v[0], v[1], v[2], v[3]);
    for (std::size_t k = 0; k < 4; ++k) EXPECT_TRUE(NearRel(v[k], RefComplex(r.numbers, 1 + 2 * k))) << "f " << x << " S" << k;
    EXPECT_TRUE(NearRel(p.InterpolateReflection(x, true), RefComplex(r.numbers, 7)));
  }
}

TEST(FixtParamNumbers, ParseFloatRoundsLikeTheStandardLibrary) {
  // Every conversion must give the nearest double, exactly as from_chars:
  // shortest and 17-digit forms of random doubles over the whole range,
  // random digit strings with long mantissas, and values near halfway.
  std::mt19937_64 rng(12345);
  auto check = [](const std::string& text) {
    double expect = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), expect);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return;  // out of range
    const double got = ParseFloat(text);
    EXPECT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(expect)) << text;
  };
  char buf[64];
  for (int k = 0; k < 200000; ++k) {
    double v = std::bit_cast<double>(rng() & 0x7FFFFFFFFFFFFFFFull);
    if (!std::isfinite(v)) continue;
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    check(std::string(buf, r.ptr));
    r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 16);
    check(std::string(buf, r.ptr));
    const double u = std::ldexp(static_cast<double>(rng() >> 11), -53) * std::pow(10.0, static_cast<int>(rng() % 40) - 20);
    r = std::to_chars(buf, buf + sizeof buf, u, std::chars_format::fixed, 18);
    check(std::string(buf, r.ptr));
    // Random decimal strings of 1 to 19 digits with a random exponent.
    std::string d = std::to_string(rng() % 10000000000000000000ull);
    d = d.substr(0, 1 + rng() % d.size());
    check(d + "e" + std::to_string(static_cast<int>(rng() % 700) - 350));
    // Exactly halfway between two doubles, as integers ((2m + 1) * 2^s) and
    // as fractions ((2m + 1) / 2^k), each written out exactly.
    const uint64_t m = (rng() >> 12) | (1ull << 51);  // 52 bits: 2m + 1 has 53
    const unsigned shift = static_cast<unsigned>(rng() % 10);
    check(std::to_string((2 * m + 1) << shift));
    const unsigned bits = 1 + static_cast<unsigned>(rng() % 2);
    const long double frac = std::ldexp(static_cast<long double>(2 * (m >> 1) + 1), -static_cast<int>(bits));
    r = std::to_chars(buf, buf + sizeof buf, frac, std::chars_format::fixed, static_cast<int>(bits));
    check(std::string(buf, r.ptr));
    check(std::to_string((2 * m + 1) << shift) + "e-" + std::to_string(rng() % 30));
  }
  for (const char* t : {"9007199254740993", "9007199254740992.5", "0.1", "2.2250738585072011e-308", "4.9e-324",
                        "1.7976931348623157e308", "123456789012345678901234567890", "0.30000000000000004",
                        "1e23", "8.98846567431158e307", "2.225073858507201e-308", "7.3177701707893310e15"})
    check(t);
}

TEST_F(FixtParamFile, DataLineNumbersRoundLikeTheStandardLibrary) {
  // Values as files write them (shortest, 17 digits, "%+.9E", fixed, long
  // digit strings, leading zeros, bare integers and points, long exponents),
  // read from data lines, must be exactly what from_chars gives: the common
  // forms are read by a separate path from ParseFloat's.
  std::mt19937_64 rng(4711);
  auto number = [&](int form) -> std::string {
    char buf[96];
    const double v = std::ldexp(static_cast<double>(rng() >> 11), -53) *
                     std::pow(10.0, static_cast<int>(rng() % 24) - 12) * ((rng() & 1) ? -1 : 1);
    switch (form) {
      case 0: return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
      case 1: std::snprintf(buf, sizeof buf, "%.17g", v); return buf;
      case 2: std::snprintf(buf, sizeof buf, "%+.9E", v); return buf;
      case 3: std::snprintf(buf, sizeof buf, "%.*f", static_cast<int>(rng() % 22), v); return buf;
      case 4: {
        std::string d = std::to_string(rng()) + std::to_string(rng() % 1000000);
        d = d.substr(0, 1 + rng() % d.size());
        const std::size_t point = rng() % (d.size() + 1);
        if (point < d.size()) d.insert(point, ".");
        return d;
      }
      case 5:
        std::snprintf(buf, sizeof buf, "0.%0*llu", static_cast<int>(1 + rng() % 12),
                      static_cast<unsigned long long>(rng() % 1000));
        return buf;
      case 6: return std::to_string(static_cast<long long>(rng() % 100000) - 50000);
      case 7: return (rng() & 1) ? "5." : "-.25";
      default:
        std::snprintf(buf, sizeof buf, "%u.%06llue%+04d", static_cast<unsigned>(1 + rng() % 9),
                      static_cast<unsigned long long>(rng() % 1000000), static_cast<int>(rng() % 40) - 20);
        return buf;
    }
  };
  auto parse = [](const std::string& t) {
    double x = 0;
    const char* b = t.data() + (t[0] == '+' ? 1 : 0);
    const auto r = std::from_chars(b, t.data() + t.size(), x);
    EXPECT_TRUE(r.ec == std::errc() && r.ptr == t.data() + t.size()) << t;
    return x;
  };
  std::string text = "# Hz S RI R 50\n";
  std::vector<double> f, re, im;
  for (int k = 0; k < 20000; ++k) {
    // Frequencies rise by one hertz, in several spellings.
    const std::string fk = std::to_string(k + 1) + (k % 3 == 0 ? "" : k % 3 == 1 ? ".0" : "e0");
    const std::string a = number(static_cast<int>(rng() % 9)), b = number(static_cast<int>(rng() % 9));
    text += fk + (k % 2 ? " " : "\t ") + a + " " + b + ((k % 5 == 0) ? " ! c\r\n" : "\n");
    f.push_back(parse(fk) * 1.0 * 1e-6);
    re.push_back(parse(a));
    im.push_back(parse(b));
  }
  TFixtParam p;
  ASSERT_TRUE(p.LoadS1P(Write("numbers.s1p", text)));
  ASSERT_EQ(p.Freq.size(), f.size());
  for (std::size_t k = 0; k < f.size(); ++k) {
    ASSERT_EQ(std::bit_cast<uint64_t>(p.Freq[k]), std::bit_cast<uint64_t>(f[k])) << k;
    ASSERT_EQ(std::bit_cast<uint64_t>(p.S11[k].re), std::bit_cast<uint64_t>(re[k])) << k;
    ASSERT_EQ(std::bit_cast<uint64_t>(p.S11[k].im), std::bit_cast<uint64_t>(im[k])) << k;
  }
}

// An exact half turn between two points goes the way the difference of their
// angles points: 45 degrees to -135 degrees turns clockwise, -135 to 45
// counter-clockwise, so both halfway points lie at -45 degrees.
TEST(InterpolateComplexHalfTurn, FollowsTheSignOfTheAngleDifference) {
  const TComplex a(1.0, 1.0), b(-1.0, -1.0);
  for (const TComplex& mid : {InterpolateComplex(a, b, 0.5), InterpolateComplex(b, a, 0.5)}) {
    EXPECT_NEAR(mid.re, 1.0, 1e-12);
    EXPECT_NEAR(mid.im, -1.0, 1e-12);
  }
}

// A decimal comma reads like the point: 1.5 0,5 10 in a GHz MA file is
// 1500 MHz with magnitude 0.5 at 10 degrees.
TEST_F(FixtParamFile, DecimalCommaReadsLikeThePoint) {
  const std::string path = Write("comma.s1p", "# GHz S MA R 50\n0.5 0.1 0\n1.5 0,5 10\n2 0,25 -90\n");
  TFixtParam p;
  ASSERT_TRUE(p.LoadS1P(path));
  ASSERT_EQ(p.Freq.size(), 3u);
  EXPECT_EQ(p.Freq[1], 1500.0);
  EXPECT_NEAR(p.S11[1].re, 0.5 * std::cos(10.0 * std::numbers::pi / 180.0), 1e-15);
  EXPECT_NEAR(p.S11[1].im, 0.5 * std::sin(10.0 * std::numbers::pi / 180.0), 1e-15);
  EXPECT_NEAR(p.S11[2].im, -0.25, 1e-15);

  // Far from the end of a larger file too (where data numbers take the
  // column-wise reader).
  std::string text = "# MHz S RI R 50\n";
  for (int k = 1; k <= 200; ++k) text += std::to_string(k) + " 0,125 -1,5e-1\n";
  TFixtParam q;
  ASSERT_TRUE(q.LoadS1P(Write("comma2.s1p", text)));
  ASSERT_EQ(q.Freq.size(), 200u);
  for (const TComplex& v : q.S11) EXPECT_EQ(v, TComplex(0.125, -0.15));
}
