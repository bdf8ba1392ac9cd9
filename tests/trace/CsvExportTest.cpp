// CSV export of a trace and of a channel: the number format against
// Python's "%.8E" (tools/ref/gen_csv_refs.py), the field and line layout,
// remote units, the file-name rules, a decimal-comma locale, a channel
// with a shorter trace, and a failed write that keeps the old file.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "core/FastIni.h"
#include "platform/Paths.h"
#include "platform/SafeFile.h"
#include "support/FileSizeLimit.h"
#include "support/MissingDependency.h"
#include "support/TempDir.h"
#include "trace/MeasurementCsv.h"
#include "trace/TraceTestSupport.h"

namespace {

std::string ReadAll(const std::string& path) {
  std::string s;
  ovra::platform::ReadWholeFile(path, s);
  return s;
}

std::string Num(double v) {
  std::string s;
  AppendCsvNumber(s, v);
  return s;
}

TEST(CsvNumber, MatchesPythonPercentDot8E) {
  std::ifstream in(std::string(OVRA_TEST_DATA_DIR) + "/trace/csv_numbers.txt");
  ASSERT_TRUE(in.good());
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    std::string value, text;
    s >> value >> text;
    const double v = value == "nan" ? std::nan("") : value == "inf" ? INFINITY : value == "-inf" ? -INFINITY
                                                                                                 : std::strtod(value.c_str(), nullptr);
    EXPECT_EQ(Num(v), text) << "value " << value;
    ++n;
  }
  EXPECT_GT(n, 600);
}

// The fast path of the formatter against the C library's exact "%.8E"
// (printf in the C locale) on random doubles of every magnitude, and on
// values next to every rounding boundary of the ninth digit.
TEST(CsvNumber, AgreesWithPrintfOnRandomAndBoundaryValues) {
  std::mt19937_64 rng(20261212);
  std::uniform_real_distribution<double> mant(1.0, 10.0);
  std::uniform_int_distribution<int> exp10(-320, 307);
  char buf[64];
  int checked = 0;
  auto check = [&](double v) {
    std::snprintf(buf, sizeof buf, "%.8E", v);
    ASSERT_EQ(Num(v), buf) << std::hexfloat << v;
    ++checked;
  };
  for (int i = 0; i < 200000; ++i) {
    const double v = mant(rng) * std::pow(10.0, exp10(rng));
    if (std::isfinite(v)) check(i % 2 ? -v : v);
  }
  // Halfway cases of the ninth digit and their neighbours.
  std::uniform_int_distribution<long> digits(100000000, 999999999);
  for (int i = 0; i < 50000; ++i) {
    const double h = (static_cast<double>(digits(rng)) + 0.5) * std::pow(10.0, exp10(rng) % 20 - 8);
    check(h);
    check(std::nextafter(h, 0.0));
    check(std::nextafter(h, INFINITY));
  }
  EXPECT_GT(checked, 300000);
}

TEST(CsvNumber, FieldsAlignWithTheMinusSign) {
  struct Case {
    double V;
    const char* Field;
  } cases[] = {
      {-1.23456789e-3, ", -1.23456789E-03"}, {1.23456789e-3, ",  1.23456789E-03"}, {0.0, ",  0.00000000E+00"},
      {std::nan(""), ",  NAN"},              {-35.21, ", -3.52100000E+01"},      {1e100, ",  1.00000000E+100"},
  };
  for (const auto& c : cases) {
    std::string s;
    AppendCsvField(s, c.V);
    EXPECT_EQ(s, c.Field);
  }
}

class CsvExport : public trace_test::TraceTest {
 protected:
  void SetUp() override {
    TraceTest::SetUp();
    ovra::platform::SetProgramFolder(Dir.Path());
  }
  void TearDown() override {
    ovra::platform::SetProgramFolder("");
    TraceTest::TearDown();
  }
  // Display values of trace k: (a_i, b_i) given.
  void SetDisplay(int k, const std::vector<TComplex>& v) { Trace(k).DisplayData = v; }
  ovra::test::TempDir Dir;
};

TEST_F(CsvExport, TraceLinesHoldHzAndTheReadoutPair) {
  // Log magnitude: the read-out pair is the formatted value as held.
  std::vector<TComplex> v(static_cast<size_t>(Points));
  for (int i = 0; i < Points; ++i) v[static_cast<size_t>(i)] = TComplex{-3.5 + i, i == 0 ? 0.0 : -0.25 * i};
  SetDisplay(0, v);
  const std::string text = TraceCsvText(Trace());
  std::istringstream lines(text);
  std::string first;
  std::getline(lines, first, '\n');
  EXPECT_EQ(first, "1.00000000E+08, -3.50000000E+00,  0.00000000E+00\r");
  // Points lines, each ended by CR LF.
  size_t crlf = 0;
  for (size_t p = text.find("\r\n"); p != std::string::npos; p = text.find("\r\n", p + 2)) ++crlf;
  EXPECT_EQ(crlf, static_cast<size_t>(Points));
  EXPECT_EQ(text.find('\n') , text.find("\r\n") + 1);
  // The last point is the stop frequency in Hz.
  EXPECT_NE(text.find("3.00000000E+08,  1.65000000E+01, -5.00000000E+00\r\n"), std::string::npos);
}

TEST_F(CsvExport, GroupDelayFirstNumberInSecondsSecondAsReadOut) {
  Trace().SetTraceFormat(TMeasurement::FormatGroupDelay);
  std::vector<TComplex> v(static_cast<size_t>(Points), TComplex{1.5, 2.0});
  SetDisplay(0, v);
  const std::string text = TraceCsvText(Trace());
  EXPECT_NE(text.find(",  1.50000000E-09,  2.00000000E+00\r\n"), std::string::npos) << text.substr(0, 80);
}

TEST_F(CsvExport, ChannelColumnsFollowListOrderAndShortTracesGiveNan) {
  List->AddMeasurement(0, 1, 0, 0);
  List->AddMeasurement(0, 0, 1, 0);
  ASSERT_EQ(List->Count(), 3);
  for (int k = 0; k < 3; ++k) SetDisplay(k, std::vector<TComplex>(static_cast<size_t>(Points), TComplex{double(k + 1), 0}));
  // The middle trace holds only two points.
  SetDisplay(1, {TComplex{2, 0}, TComplex{2, 0}});
  List->SetActive(2);
  const std::string text = ChannelCsvText(*List);
  std::istringstream lines(text);
  std::string l0, l1, l2;
  std::getline(lines, l0);
  std::getline(lines, l1);
  std::getline(lines, l2);
  EXPECT_EQ(l0, "1.00000000E+08,  1.00000000E+00,  0.00000000E+00,  2.00000000E+00,  0.00000000E+00,  "
                "3.00000000E+00,  0.00000000E+00\r");
  EXPECT_EQ(l2.substr(0, 14), "1.20000000E+08");
  EXPECT_NE(l2.find(",  1.00000000E+00,  0.00000000E+00,  NAN,  NAN,  3.00000000E+00"), std::string::npos) << l2;
  // Seven numbers per line, Points lines.
  size_t count = 0;
  for (char c : l0) count += c == ',';
  EXPECT_EQ(count, 6u);
}

// A channel of sixteen traces in many formats, large enough that its file
// is formatted in many blocks on several threads: the active trace (group
// delay) in the middle of the list, the
// impedance read-outs under a converted port impedance, and one trace that
// ends a few hundred points early (inside a block).
class CsvLargeChannel : public CsvExport {
 protected:
  void SetUp() override {
    CsvExport::SetUp();
    MakeChannel(kPoints, 100.0, 6000.0);
    Range->ZConvEnabled = true;
    Range->SetPortZ0(0, 75.0);
    const int32_t formats[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    while (List->Count() < 16) List->AddMeasurement(0, 0, 0, 0);
    for (int32_t k = 0; k < 16; ++k) {
      Trace(k).SetTraceFormat(formats[k]);
      std::vector<TComplex> v(kPoints);
      for (size_t i = 0; i < v.size(); ++i) {
        const double x = static_cast<double>(i);
        v[i] = TComplex{std::cos(0.013 * x * (k + 1)) * (k + 1) * 0.07, std::sin(0.021 * x + k) * 1e-3 * (k + 1)};
        if (i % 97 == 5) v[i] = TComplex{0.0, 0.0};
        if (i % 131 == 7) v[i] = TComplex{-v[i].re, 0.0};
      }
      if (k == 5) v.resize(kPoints - 333);
      SetDisplay(k, v);
    }
    List->SetActive(3);
    ASSERT_EQ(List->GetActive()->TraceFormat, TMeasurement::FormatGroupDelay);
  }

  // The rows point by point through the public read-outs.
  std::string Expected() {
    std::string out;
    const TMeasurement& a = *List->GetActive();
    for (size_t i = 0; i < a.DisplayData.size(); ++i) {
      AppendCsvNumber(out, a.StimulusToRemote(a.GetStimulus(static_cast<int32_t>(i))));
      for (int32_t k = 0; k < List->Count(); ++k) {
        const TMeasurement& t = Trace(k);
        if (i < t.DisplayData.size()) {
          const TComplex r = t.GetReadout(t.GetValuePair(static_cast<int32_t>(i)));
          AppendCsvField(out, t.ValueToRemote(r.re));
          AppendCsvField(out, r.im);
        } else {
          AppendCsvField(out, std::nan(""));
          AppendCsvField(out, std::nan(""));
        }
      }
      out += "\r\n";
    }
    return out;
  }

  static constexpr size_t kPoints = 4001;
};

TEST_F(CsvLargeChannel, FileAndTextHoldEveryRowInOrder) {
  const std::string expected = Expected();
  ASSERT_GT(expected.size(), 2u << 20);  // many blocks
  EXPECT_EQ(ChannelCsvText(*List), expected);
  SaveChannelCsv(*List, "large");
  EXPECT_EQ(ReadAll(Dir.Path() + "CSV/large.csv"), expected);
  // One trace alone (an impedance read-out).
  Trace(11).SaveToCsv("one");
  const std::string one = ReadAll(Dir.Path() + "CSV/one.csv");
  EXPECT_EQ(one, TraceCsvText(Trace(11)));
  size_t lines = 0;
  for (char c : one) lines += c == '\n';
  EXPECT_EQ(lines, kPoints);
}

// A write that fails after some blocks are written keeps the old file and
// raises, and leaves nothing behind that stops the next export.
TEST_F(CsvLargeChannel, FailedWriteInTheMiddleKeepsTheOldFile) {
  const std::string expected = Expected();
  const std::string path = Dir.Path() + "CSV/keep.csv";
  ASSERT_TRUE(ovra::platform::ForceDirectories(Dir.Path() + "CSV"));
  ASSERT_TRUE(ovra::platform::WriteFileAtomic(path, "old\r\n"));
  {
    ovra::test::FileSizeLimit limit(expected.size() / 3);
    EXPECT_THROW(SaveChannelCsv(*List, "keep"), EFileError);
  }
  EXPECT_EQ(ReadAll(path), "old\r\n");
  SaveChannelCsv(*List, "keep");
  EXPECT_EQ(ReadAll(path), expected);
}

// Exports on several threads at the same time (one has the helper threads,
// the others format alone) each give the whole text.
TEST_F(CsvLargeChannel, ExportsAtTheSameTimeEachGiveTheWholeText) {
  const std::string expected = Expected();
  std::vector<std::string> texts(4);
  std::vector<std::thread> threads;
  for (size_t k = 0; k < texts.size(); ++k)
    threads.emplace_back([&, k] {
      for (int round = 0; round < 3; ++round) {
        if (k == 0) {
          SaveChannelCsv(*List, "parallel");
          texts[k] = ReadAll(Dir.Path() + "CSV/parallel.csv");
        } else {
          texts[k] = ChannelCsvText(*List);
        }
        if (texts[k] != expected) return;
      }
    });
  for (std::thread& t : threads) t.join();
  for (size_t k = 0; k < texts.size(); ++k) EXPECT_TRUE(texts[k] == expected) << "thread " << k;
}

TEST_F(CsvExport, EmptyTraceGivesEmptyFile) {
  SetDisplay(0, {});
  Trace().SaveToCsv("empty");
  EXPECT_TRUE(ovra::platform::FileExists(Dir.Path() + "CSV/empty.csv"));
  EXPECT_EQ(ReadAll(Dir.Path() + "CSV/empty.csv"), "");
}

TEST_F(CsvExport, FileNameRules) {
  SetDisplay(0, {TComplex{1, 2}});
  struct Case {
    std::string Name, Written;
  } cases[] = {
      {"data", Dir.Path() + "CSV/data.csv"},
      {Dir.Path() + "out/run1", Dir.Path() + "out/run1.csv"},
      {Dir.Path() + "out/run1.txt", Dir.Path() + "out/run1.txt"},
  };
  // The writer does not create the folder of a full name.
  EXPECT_THROW(Trace().SaveToCsv(cases[1].Name), EFileError);
  EXPECT_FALSE(ovra::platform::DirectoryExists(Dir.Path() + "out"));
  ASSERT_TRUE(ovra::platform::ForceDirectories(Dir.Path() + "out"));
  for (int k = 0; k < 3; ++k) {
    Trace().SaveToCsv(cases[k].Name);
    EXPECT_EQ(ReadAll(cases[k].Written), "1.00000000E+08,  1.00000000E+00,  2.00000000E+00\r\n") << cases[k].Name;
  }
}

TEST_F(CsvExport, DecimalCommaLocaleChangesNothing) {
  std::vector<TComplex> v(static_cast<size_t>(Points), TComplex{-0.125, 1234.5});
  SetDisplay(0, v);
  const std::string before = TraceCsvText(Trace());
  const std::string old = std::setlocale(LC_ALL, nullptr);
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8") && !std::setlocale(LC_ALL, "de_DE.utf8")) OVRA_MISSING_DEPENDENCY("no de_DE locale");
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 0.5);
  const std::string after = TraceCsvText(Trace());
  std::setlocale(LC_ALL, old.c_str());
  EXPECT_STREQ(probe, "0,5");  // the locale is really in force
  EXPECT_EQ(before, after);
  EXPECT_NE(after.find("-1.25000000E-01,  1.23450000E+03"), std::string::npos);
}

TEST_F(CsvExport, FailedWriteKeepsTheOldFileAndRaises) {
  SetDisplay(0, {TComplex{1, 2}});
  Trace().SaveToCsv("keep");
  const std::string path = Dir.Path() + "CSV/keep.csv";
  const std::string old = ReadAll(path);
  ASSERT_FALSE(old.empty());
  // A file-size limit far below the new text makes the write fail (for
  // every user, root included).
  SetDisplay(0, std::vector<TComplex>(static_cast<size_t>(Points), TComplex{5, 6}));
  {
    ovra::test::FileSizeLimit limit(64);
    EXPECT_THROW(Trace().SaveToCsv("keep"), EFileError);
  }
  EXPECT_EQ(ReadAll(path), old);
  Trace().SaveToCsv("keep");
  EXPECT_NE(ReadAll(path), old);
}

}  // namespace
