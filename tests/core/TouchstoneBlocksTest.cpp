// Reading a Touchstone file in blocks of lines on worker threads gives the
// same data set, the same result and the same error with the same line
// number as reading it in one piece, wherever the blocks are cut.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/FixtParam.h"
#include "support/TempDir.h"

using ovra::test::WriteFileBytes;

namespace {

// What a load gave: the result or the error text, and the lists bit by bit.
struct TLoadOutcome {
  bool ok = false;
  std::optional<std::string> error;
  std::vector<uint64_t> bits;

  bool operator==(const TLoadOutcome&) const = default;
};

void AddBits(std::vector<uint64_t>& bits, const std::vector<TComplex>& list) {
  bits.push_back(0xFFFFFFFFFFFFFFFFull);  // list separator
  for (const TComplex& c : list) {
    bits.push_back(std::bit_cast<uint64_t>(c.re));
    bits.push_back(std::bit_cast<uint64_t>(c.im));
  }
}

class ReadOptionsScope {
 public:
  explicit ReadOptionsScope(const TTouchstoneReadOptions& o) : saved_(GetTouchstoneReadOptions()) {
    SetTouchstoneReadOptions(o);
  }
  ~ReadOptionsScope() { SetTouchstoneReadOptions(saved_); }

 private:
  TTouchstoneReadOptions saved_;
};

// Loads with the options as they are.
TLoadOutcome LoadNow(const std::string& path, bool twoPort) {
  TLoadOutcome out;
  TFixtParam p;
  try {
    out.ok = twoPort ? p.LoadS2P(path) : p.LoadS1P(path);
  } catch (const EConvertError& e) {
    out.error = e.what();
  }
  for (double f : p.Freq) out.bits.push_back(std::bit_cast<uint64_t>(f));
  AddBits(out.bits, p.S11);
  AddBits(out.bits, p.S21);
  AddBits(out.bits, p.S12);
  AddBits(out.bits, p.S22);
  out.bits.push_back(p.TwoPort);
  return out;
}

TLoadOutcome Load(const std::string& path, bool twoPort, unsigned blocks, std::size_t minBytes = 1,
                  std::size_t chunkBytes = std::size_t{256} << 10) {
  ReadOptionsScope scope(TTouchstoneReadOptions{blocks, minBytes, chunkBytes});
  return LoadNow(path, twoPort);
}

class TouchstoneBlocks : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = dir_.File(name);
    WriteFileBytes(path, text);
    return path;
  }
  // Every cut of the file into 2 .. maxBlocks blocks reads as one block does.
  void ExpectSameInBlocks(const std::string& path, bool twoPort, unsigned maxBlocks) {
    const TLoadOutcome whole = Load(path, twoPort, 1);
    for (unsigned n = 2; n <= maxBlocks; ++n) {
      // The file itself read in small chunks too, a different size each time.
      const TLoadOutcome cut = Load(path, twoPort, n, 1, 1 + (n * 7) % 61);
      ASSERT_EQ(cut.ok, whole.ok) << path << " in " << n << " blocks";
      ASSERT_EQ(cut.error, whole.error) << path << " in " << n << " blocks";
      ASSERT_EQ(cut.bits, whole.bits) << path << " in " << n << " blocks";
    }
  }
  ovra::test::TempDir dir_;
};

std::string Number(std::mt19937_64& rng, int style) {
  char buf[64];
  const double v = std::ldexp(static_cast<double>(rng() >> 11), -53) * ((rng() & 1) ? -1.0 : 1.0);
  switch (style) {
    case 0: return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
    case 1: std::snprintf(buf, sizeof buf, "%.9E", v); return buf;
    default: std::snprintf(buf, sizeof buf, "%.17g", v); return buf;
  }
}

// A file of many lines of every kind: data lines in several number styles
// and separators, repeated frequencies (some exactly on block cuts once the
// file is cut finely), comments, blank lines, lines of other networks and
// incomplete lines, LF and CRLF.
std::string MixedFile(std::mt19937_64& rng, bool twoPort, int lines) {
  std::string text = "! mixed\n# GHz S RI R 50\r\n";
  const int values = twoPort ? 8 : 2;
  double f = 1.0;
  for (int k = 0; k < lines; ++k) {
    const unsigned kind = static_cast<unsigned>(rng() % 20);
    if (kind == 0) {
      text += "! comment line\n";
      continue;
    }
    if (kind == 1) {
      text += (rng() & 1) ? "\n" : "   \r\n";
      continue;
    }
    if (kind == 2) {
      text += "1 2 3 4\n";  // an incomplete or other network's line
      continue;
    }
    if (kind > 4) f += 0.001 * static_cast<double>(1 + rng() % 5);  // kinds 3 and 4 repeat the frequency
    const int style = static_cast<int>(rng() % 3);
    char buf[48];
    std::snprintf(buf, sizeof buf, style == 1 ? "%.9E" : "%.17g", f);
    std::string line = buf;
    for (int v = 0; v < values; ++v) line += (style == 1 ? "\t " : " ") + Number(rng, style);
    if (rng() % 7 == 0) line += " ! trailing comment";
    text += line + ((rng() & 1) ? "\r\n" : "\n");
  }
  return text;
}

}  // namespace

TEST_F(TouchstoneBlocks, MixedFilesReadAlikeInAnyNumberOfBlocks) {
  std::mt19937_64 rng(2026);
  for (int file = 0; file < 12; ++file) {
    const bool twoPort = file % 2 == 0;
    const std::string path = Write("mixed" + std::to_string(file) + (twoPort ? ".s2p" : ".s1p"),
                                   MixedFile(rng, twoPort, 60 + file * 40));
    ExpectSameInBlocks(path, twoPort, 12);
  }
}

// The error of the first bad line wins, with the number of that line, in
// whichever block it lies; a repeated frequency is read like any other
// point, also when the repeat is the first line of a block.
TEST_F(TouchstoneBlocks, FirstErrorAndItsLineAreKeptWhereverTheBlocksAreCut) {
  const std::string head = "! errors\n# MHz S RI R 50\n";
  std::string good;
  for (int k = 1; k <= 80; ++k) good += std::to_string(k) + " 0." + std::to_string(k) + " -0.5\n";
  struct TCase {
    const char* name;
    std::string insert;  // put after the 40th data line
    std::string tail;    // put at the end
  };
  const std::vector<TCase> cases = {
      {"bad number", "40.5 0.1 x\n", ""},
      {"long line", "40.5 " + std::string(700, '1') + " 2\n", ""},
      {"value out of range", "40.5 1e308 1e308\n40.6 1 1\n", ""},
      {"repeat out of range", "40 1e999 0\n", ""},
      {"frequency out of range", "1e400 0 0\n", ""},
      {"two bad lines, the first counts", "40.5 0.1 y\n", "81 0.1 z\n"},
      {"bad line at the end", "", "81 0.1 z\n"},
      {"repeats only", "40 0.1 0.1\n40 0.2 0.2\n40 0.3 0.3\n", ""},
      {"frequency going down", "39.5 0.1 0.1\n", ""},
      {"going down after repeats", "40 0.1 0.1\n40 0.2 0.2\n39 0 0\n", ""},
      {"going down at the end", "", "80.5 0 0\n79 0 0\n"},
  };
  for (const TCase& c : cases) {
    std::string text = head;
    const std::size_t cut = good.find("\n41 ") + 1;
    text += good.substr(0, cut) + c.insert + good.substr(cut) + c.tail;
    const std::string path = Write("errors.s1p", text);
    SCOPED_TRACE(c.name);
    ExpectSameInBlocks(path, false, 16);
  }
  // The line numbers are those of the file.
  const std::string path = Write("line.s1p", head + good.substr(0, good.find("\n41 ") + 1) + "40.5 0 oops\n");
  const TLoadOutcome cut = Load(path, false, 7);
  ASSERT_TRUE(cut.error.has_value());
  EXPECT_NE(cut.error->find("'oops'"), std::string::npos) << *cut.error;
  EXPECT_NE(cut.error->find("line 43 "), std::string::npos) << *cut.error;
  EXPECT_TRUE(cut.bits.size() == 5) << "the set is emptied";
}

// Large files in both styles the program meets (full-precision values and an
// analyzer's "%.9E" export), read on the automatic number of blocks: the
// values are those std::from_chars gives for the texts.
TEST_F(TouchstoneBlocks, LargeFilesReadOnWorkersGiveTheValuesOfTheText) {
  std::mt19937_64 rng(99);
  for (int style : {0, 1}) {
    std::string text = style == 1 ? "# HZ S RI R 50\r\n" : "# GHz S RI R 50\n";
    std::vector<double> expect;
    for (int k = 0; k < 20000; ++k) {
      char buf[48];
      std::snprintf(buf, sizeof buf, style == 1 ? "%.9E" : "%.17g", style == 1 ? 1e7 + 1e5 * k : 0.01 + 1e-4 * k);
      std::string line = buf;
      double f = 0;
      std::from_chars(buf, buf + std::char_traits<char>::length(buf), f);
      expect.push_back(f * (style == 1 ? 1.0 : 1e9) * 1e-6);
      for (int v = 0; v < 8; ++v) {
        const std::string n = Number(rng, style);
        line += (style == 1 ? (n[0] == '-' ? "\t" : "\t ") : " ") + n;
        double x = 0;
        std::from_chars(n.data(), n.data() + n.size(), x);
        expect.push_back(x);
      }
      text += line + (style == 1 ? "\r\n" : "\n");
    }
    const std::string path = Write("large" + std::to_string(style) + ".s2p", text);
    ReadOptionsScope scope(TTouchstoneReadOptions{8, 4096});
    TFixtParam p;
    ASSERT_TRUE(p.LoadS2P(path));
    ASSERT_EQ(p.GetPointCount(), 20000);
    for (std::size_t k = 0; k < 20000; ++k) {
      const double got[9] = {p.Freq[k], p.S11[k].re, p.S11[k].im, p.S21[k].re, p.S21[k].im,
                             p.S12[k].re, p.S12[k].im, p.S22[k].re, p.S22[k].im};
      for (int v = 0; v < 9; ++v)
        ASSERT_EQ(std::bit_cast<uint64_t>(got[v]), std::bit_cast<uint64_t>(expect[9 * k + v])) << k << " " << v;
    }
    EXPECT_EQ(Load(path, true, 1), Load(path, true, 8, 4096));
  }
}

// A small file is read in one block whatever the options allow; one that is
// only blank lines and comments after its option line reads as empty.
TEST_F(TouchstoneBlocks, SmallAndEmptyDataParts) {
  const std::string path = Write("small.s1p", "# GHz S MA R 50\n1 0.5 -45\n2 0.25 90\n");
  EXPECT_EQ(Load(path, false, 8, 256 * 1024), Load(path, false, 1));
  EXPECT_TRUE(Load(path, false, 0, 256 * 1024).ok);
  const std::string empty = Write("empty.s1p", "# GHz S MA R 50\n\n! nothing\n\n");
  const TLoadOutcome e = Load(empty, false, 4);
  EXPECT_FALSE(e.ok);
  EXPECT_EQ(e, Load(empty, false, 1));
  const std::string none = Write("none.s1p", "# GHz S MA R 50");
  EXPECT_EQ(Load(none, false, 4), Load(none, false, 1));
}

// Files loaded from several threads at once (each into its own set) read as
// they read alone: a load that finds the block readers busy reads its blocks
// itself.
TEST_F(TouchstoneBlocks, LoadsFromSeveralThreadsAtOnce) {
  std::mt19937_64 rng(5);
  std::vector<std::string> paths;
  std::vector<TLoadOutcome> alone;
  for (int k = 0; k < 4; ++k) {
    paths.push_back(Write("thread" + std::to_string(k) + ".s2p", MixedFile(rng, true, 3000)));
    alone.push_back(Load(paths.back(), true, 1));
  }
  ReadOptionsScope scope(TTouchstoneReadOptions{8, 1024});
  std::vector<int> mismatches(paths.size(), 0);
  std::vector<std::thread> threads;
  for (std::size_t k = 0; k < paths.size(); ++k) {
    threads.emplace_back([&, k] {
      for (int round = 0; round < 5; ++round)
        if (!(LoadNow(paths[k], true) == alone[k])) ++mismatches[k];
    });
  }
  for (std::thread& t : threads) t.join();
  for (std::size_t k = 0; k < paths.size(); ++k) EXPECT_EQ(mismatches[k], 0) << paths[k];
}

// The analyzer's number form ("%.9E": one digit, nine decimals, a two-digit
// exponent) at its edges reads as std::from_chars reads it; near forms
// (three-digit exponents, more or fewer decimals, a digit after the
// exponent) are read by the general rules to the same values.
TEST_F(TouchstoneBlocks, AnalyzerNumberFormAtItsEdges) {
  const std::vector<std::string> numbers = {
      "0.000000000E+00", "-0.000000000E+00", "9.999999999E+99", "1.000000000E-99", "-5.000000000E-01",
      "1.234567890e+05", "2.225073859E-308", "1.797693134E+308", "4.940656458E-324", "1.0000000000E+01",
      "1.00000000E+01",  "1.000000000E+1",   "7.000000000E-05", "9.007199255E+15", "1.000000000E+00",
      "2.500000000E-01", "3.333333333E+22", "6.103515625E-05", "8.888888888E-00", "1.000000001E+09"};
  std::string text = "# HZ S RI R 50\r\n";
  std::vector<double> expect;
  int k = 0;
  for (const std::string& a : numbers) {
    for (const std::string& b : {std::string("-1.500000000E+00"), a}) {
      const std::string f = std::to_string(++k) + ".000000000E+00";
      text += f + "\t " + a + "\t" + b + "\r\n";
      for (const std::string& n : {f, a, b}) {
        double x = 0;
        const auto r = std::from_chars(n.data(), n.data() + n.size(), x);
        ASSERT_TRUE(r.ec == std::errc() && r.ptr == n.data() + n.size()) << n;
        expect.push_back(n == f ? x * 1e-6 : x);
      }
    }
  }
  // Long enough that every number is read by the fast path where its form allows.
  text += std::string(200, '!') + "\n";
  const std::string path = Write("edges.s1p", text);
  TFixtParam p;
  ASSERT_TRUE(p.LoadS1P(path));
  ASSERT_EQ(p.Freq.size() * 3, expect.size());
  for (std::size_t i = 0; i < p.Freq.size(); ++i) {
    EXPECT_EQ(std::bit_cast<uint64_t>(p.Freq[i]), std::bit_cast<uint64_t>(expect[3 * i])) << i;
    EXPECT_EQ(std::bit_cast<uint64_t>(p.S11[i].re), std::bit_cast<uint64_t>(expect[3 * i + 1])) << numbers[i / 2];
    EXPECT_EQ(std::bit_cast<uint64_t>(p.S11[i].im), std::bit_cast<uint64_t>(expect[3 * i + 2])) << numbers[i / 2];
  }
}
