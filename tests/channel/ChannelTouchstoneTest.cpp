// Touchstone export and import of a channel, the import questions, and the
// data blocks of a port pair; files checked against scikit-rf both ways.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "FixtureTestSupport.h"
#include "channel/CalRange.h"
#include "core/NoData.h"
#include "core/MemoryStream.h"
#include "platform/FileList.h"
#include "platform/Paths.h"
#include "core/NumberFormat.h"
#include "trace/TraceMath.h"

using namespace channel_test;

namespace {

// Tests a channel's Touchstone files in both directions and the binary data blocks of its port
// pairs. Most tests build a channel whose pairs hold known values, write it to a file in a scratch
// folder and compare text or bytes, or load a file and compare the final values of the pairs.
// Refused writes are checked for their reason and for an old file left as it was. Import tests
// queue answers for the question service first, then check what was asked and whether the stimulus
// followed the file. Reference files in the data folder tie both directions to scikit-rf.
const std::string kDataDir = std::string(OVRA_TEST_DATA_DIR) + "/channel/";

// A data file of the reference script: per file its port count and rows of
// f_Hz followed by re im pairs.
struct RefFile {
  // Sets the length of a row: a one-port row has 3 numbers, a two-port row has 9, the frequency
  // and then re im for S11, S21, S12, S22.
  int ports = 0;
  std::vector<std::vector<double>> rows;
};

// Each "file" line opens a section and the rows after it go to that section. A file that cannot be
// opened gives an empty map, so a caller has to check for the entries it needs before it loops
// over them.
std::map<std::string, RefFile> ReadRefFile(const std::string& path) {
  std::map<std::string, RefFile> files;
  std::ifstream in(path);
  std::string line;
  // Points into the map; this stays valid while further sections are added, because std::map does
  // not move its elements on insertion.
  RefFile* current = nullptr;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    // rfind with position 0 can match only at the start of the line, so this is a prefix test.
    if (line.rfind("file ", 0) == 0) {
      std::string word, name;
      int points = 0;
      s >> word >> name;
      current = &files[name];
      s >> current->ports >> points;
      continue;
    }
    std::vector<double> row;
    double v;
    while (s >> v) row.push_back(v);
    // Rows ahead of the first "file" line belong to no section and are dropped.
    if (current) current->rows.push_back(row);
  }
  return files;
}

// Splits at CR LF only, so a line ended by a bare LF would stay joined to the next one and fail
// the comparisons. A CR LF at the very end adds no empty line: five header lines and five points
// give exactly 10 entries.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// The channel whose files are compared with scikit-rf: two ports, 100 to
// 500 MHz in 5 points, a distinct final value (with negative parts) in every
// pair and point.
TComplex CrossValue(int i, int j, int k) { return {(i + 1) * 0.1 + k * 0.05 - 0.2, (j + 1) * 0.07 - k * 0.03}; }

// The arguments of one WriteTouchstone call. Type 0 is a one-port and 1 a two-port file; unit 0 to
// 3 is Hz, kHz, MHz, GHz; format 0 to 2 is RI, MA, DB. Ports count from 0.
struct OursFile {
  const char* name;
  int32_t type;
  int32_t unit;
  int32_t format;
  int32_t port1;
  int32_t port2;
};

// The table covers each unit and each format once or more. The dB file swaps its ports, so its S11
// is the channel's S22 and its S21 the channel's S12; the one-port file holds the reflection of
// port index 1.
const OursFile kOursFiles[] = {
    {"ours_ri_hz.s2p", 1, 0, 0, 0, 1},
    {"ours_ma_ghz.s2p", 1, 3, 1, 0, 1},
    {"ours_db_khz.s2p", 1, 1, 2, 1, 0},
    {"ours_ma_mhz.s1p", 0, 2, 1, 1, 0},
};

// MakeChannel here hides the one of the base fixture and fills the pairs with values. Tests about
// unmeasured points, or that set every point themselves, call FixtureTest::MakeChannel by its full
// name.
class ChannelTouchstone : public FixtureTest {
 protected:
  // A channel on n analyzers whose every pair holds a measured value (a
  // file of points never measured is refused).
  TMultyRange* MakeChannel(int32_t n, double start = 1000.0, double stop = 2000.0, int32_t points = 11) {
    // The qualified name is needed: a plain call would find this method again and recurse without
    // end.
    TMultyRange* r = FixtureTest::MakeChannel(n, start, stop, points);
    for (int32_t i = 0; i < n; ++i)
      for (int32_t j = 0; j < n; ++j)
        if (r->HasPath(i, j))
          for (int32_t k = 0; k < r->Count(); ++k) SetPoint(*r, i, j, k, {0.25, -0.125});
    return r;
  }
  // Overwrites the filler in all four pairs. As the value differs by pair, a swapped port or
  // column shows up: at point 0, S21 is 0 + 0.07j while S12 is -0.1 + 0.14j.
  TMultyRange* CrossChannel() {
    TMultyRange* r = MakeChannel(2, 100, 500, 5);
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j)
        for (int k = 0; k < 5; ++k) SetPoint(*r, i, j, k, CrossValue(i, j, k));
    return r;
  }
  std::string WriteAndRead(TMultyRange& r, int32_t type, int32_t unit, int32_t format, int32_t p1, int32_t p2,
                           const std::string& name = "") {
    // The default name follows the type, because the writer refuses a .s1p name for a two-port
    // file and a .s2p name for a one-port file.
    const std::string path = Dir.File(name.empty() ? (type == 1 ? "out.s2p" : "out.s1p") : name);
    std::string why;
    // EXPECT and not ASSERT, since a gtest ASSERT can only be used in a function that returns
    // void. After a failed write the test goes on with whatever the file holds.
    EXPECT_TRUE(r.WriteTouchstone(path, type, unit, format, p1, p2, &why)) << why;
    return ovra::test::ReadFileBytes(path);
  }
  // A file stored into the pair (r, s) without questions, as the remote
  // load does it: read whole by its extension, then stored with file port 1
  // at source port s and file port 2 at receiver port r.
  bool Import(TMultyRange& range, int32_t r, int32_t s, const std::string& file) {
    // On a file that cannot be read the range is left alone, since storing starts only after the
    // whole file has been parsed.
    TFixtParam data;
    if (!TMultyRange::LoadTouchstoneFile(file, data)) return false;
    range.LoadSParameters(r, s, data);
    return true;
  }
  // A one-port RI file at the given MHz frequencies with S11 = 0.1 k + 0.2j.
  std::string OnePortFile(const std::string& name, const std::vector<double>& mhz) {
    std::string text = "# MHZ S RI R 50\r\n";
    for (size_t k = 0; k < mhz.size(); ++k) {
      char line[128];
      // Twelve significant digits round the longer frequencies of the import cases:
      // 1189.2071150027 is written as 1189.207115. The comparison with the channel's grid
      // therefore has to allow for such a rounding.
      std::snprintf(line, sizeof line, "%.12g %.12g 0.2\r\n", mhz[k], 0.1 * static_cast<double>(k));
      text += line;
    }
    ovra::test::WriteFileBytes(Dir.File(name), text);
    return Dir.File(name);
  }
};

}  // namespace

// --- Writing -------------------------------------------------------------

TEST_F(ChannelTouchstone, TwoPortHeaderLinesAreWrittenExactly) {
  TMultyRange* r = CrossChannel();
  const std::vector<std::string> lines = Lines(WriteAndRead(*r, 1, 3, 1, 0, 1));
  ASSERT_GE(lines.size(), 10u);
  EXPECT_EQ(lines[0], "! WEXA INSTRUMENTS, Model, 00000001, 1.0.0/1.0");
  EXPECT_EQ(lines[1], "! Date: 12/12/2026 10:20:30");
  EXPECT_EQ(lines[2], "! Data: Format [Calibration Info]");
  // Pads a column head to 31 characters: "S11: Mag/Ang" has 12, so 19 blanks follow. The head must
  // not be longer than 31, or the unsigned difference wraps around.
  auto head = [](std::string h) { return h.append(31 - h.size(), ' '); };
  EXPECT_EQ(lines[3], "! Frequency\t\t" + head("S11: Mag/Ang") + "\t" + head("S21: Mag/Ang") + "\t" +
                          head("S12: Mag/Ang") + "\t" + head("S22: Mag/Ang"));
  EXPECT_EQ(lines[4], "# GHZ S MA R 50");
  EXPECT_EQ(lines.size(), 10u) << "one line per point";
}

// Negative numbers start with a minus sign and others with a blank in its place, so columns keep
// one width. The frequency column has no such blank.
TEST_F(ChannelTouchstone, DataLinesAlignPositiveValuesWithABlank) {
  TMultyRange* r = CrossChannel();
  const std::vector<std::string> lines = Lines(WriteAndRead(*r, 1, 2, 0, 0, 1));
  // Point 0: S11 = -0.1 + 0.07j, S21 = 0 + 0.07j, S12 = -0.1 + 0.14j, S22 = 0 + 0.14j.
  EXPECT_EQ(lines[5],
            "1.00000000E+02\t-1.00000000E-01\t 7.00000000E-02\t 0.00000000E+00\t 7.00000000E-02"
            "\t-1.00000000E-01\t 1.40000000E-01\t 0.00000000E+00\t 1.40000000E-01");
}

TEST_F(ChannelTouchstone, FrequencyUnitsScaleTheFrequency) {
  // Model 0 starts at 85 MHz in the synthesizer double, so a channel from 1 MHz needs another
  // model.
  Device.Model = 2;  // 1 to 500 MHz
  TMultyRange* r = MakeChannel(1, 1, 2, 2);
  const char* units[] = {"HZ", "KHZ", "MHZ", "GHZ"};
  const char* first[] = {"1.00000000E+06", "1.00000000E+03", "1.00000000E+00", "1.00000000E-03"};
  for (int u = 0; u < 4; ++u) {
    const std::vector<std::string> lines = Lines(WriteAndRead(*r, 0, u, 0, 0, 0, "u.s1p"));
    EXPECT_EQ(lines[4], std::string("# ") + units[u] + " S RI R 50");
    // Only the text up to the first tab is compared, which is the frequency: 1 MHz reads 1E+06 in
    // Hz and 1E-03 in GHz.
    EXPECT_EQ(lines[5].substr(0, lines[5].find('\t')), first[u]);
  }
}

TEST_F(ChannelTouchstone, OnePortFileOfPortThreeHasOneColumn) {
  TMultyRange* r = MakeChannel(3, 1000, 2000, 3);
  SetPoint(*r, 2, 2, 1, {0.5, -0.5});
  // Port index 2 is written as S33. The unused second port is 0 here and has no effect on a
  // one-port file.
  const std::vector<std::string> lines = Lines(WriteAndRead(*r, 0, 2, 2, 2, 0, "p3.s1p"));
  EXPECT_EQ(lines[3], "! Frequency\t\tS33: dB/Ang                    ");
  EXPECT_EQ(lines[4], "# MHZ S DB R 50");
  char expected[200];
  std::snprintf(expected, sizeof expected, "1.50000000E+03\t%s\t-4.50000000E+01",
                FormatPrintf("%.8E", 20 * std::log10(std::sqrt(0.5))).c_str());
  EXPECT_EQ(lines[6], expected);
}

TEST_F(ChannelTouchstone, SystemImpedanceIsWrittenWithSixSignificantDigits) {
  TMultyRange* r = MakeChannel(1, 1000, 2000, 2);
  CalKits.Z0 = 75.25;
  EXPECT_EQ(Lines(WriteAndRead(*r, 0, 2, 0, 0, 0))[4], "# MHZ S RI R 75.25");
  // Six digits in all and not six decimals: 1234.5678 becomes 1234.57, while 75.25 above needs no
  // trailing zeros.
  CalKits.Z0 = 1234.5678;
  EXPECT_EQ(Lines(WriteAndRead(*r, 0, 2, 0, 0, 0))[4], "# MHZ S RI R 1234.57");
}

TEST_F(ChannelTouchstone, CalibratedPairsNameTheirKindInTheHead) {
  TMultyRange* r = MakeChannel(2, 1000, 2000, 2);
  // A marker that only has to be non-null. The calibration double records the pointer and never
  // reads through it.
  r->SetCalibration(reinterpret_cast<TCalibr*>(0x10));
  // Kinds without a name are listed as well, so that a suffix added to one of them by mistake is
  // noticed.
  const std::vector<std::pair<int32_t, std::string>> kinds = {
      {9, " F2ST"}, {8, " F1ST"}, {10, " MATH"}, {2, " RO"}, {0, ""}, {1, ""}, {5, ""}, {6, ""}, {11, ""}};
  for (const auto& [kind, suffix] : kinds) {
    TCalRange cal(1, 0, kind, {1000.0, 2000.0});
    // The double gives this one range for whichever pair is looked up, so the kind under test
    // reaches the S21 column whatever the order of the lookups.
    Calibration.Answer = &cal;
    const std::vector<std::string> lines = Lines(WriteAndRead(*r, 1, 2, 0, 0, 1));
    std::string h = "S21: Re/Im" + suffix;
    h.append(31 - h.size(), ' ');
    // The tabs on both sides make the whole padded column match. Without them an unnamed kind
    // could pass although a suffix followed its format.
    EXPECT_NE(lines[3].find("\t" + h + "\t"), std::string::npos) << kind << ": " << lines[3];
  }
}

TEST_F(ChannelTouchstone, FormatMnemonicsAndCaptions) {
  EXPECT_EQ(TMultyRange::GetTouchFormatMnemonic(0), "RI");
  EXPECT_EQ(TMultyRange::GetTouchFormatMnemonic(1), "MA");
  EXPECT_EQ(TMultyRange::GetTouchFormatMnemonic(2), "DB");
  // An index outside 0 to 2, above or below, gives an empty text and no error.
  EXPECT_EQ(TMultyRange::GetTouchFormatMnemonic(3), "");
  EXPECT_EQ(TMultyRange::GetTouchFormatCaption(0), "Re/Im");
  EXPECT_EQ(TMultyRange::GetTouchFormatCaption(1), "Mag/Ang");
  EXPECT_EQ(TMultyRange::GetTouchFormatCaption(2), "dB/Ang");
  EXPECT_EQ(TMultyRange::GetTouchFormatCaption(-1), "");
}

TEST_F(ChannelTouchstone, FailedWriteIsReportedAndLeavesTheOldFile) {
  TMultyRange* r = MakeChannel(1, 1000, 2000, 2);
  const std::string old = Dir.File("old.s1p");
  // The known content shows whether a refused write has already opened and emptied the target: it
  // must still read "previous" after each failure.
  ovra::test::WriteFileBytes(old, "previous");
  EXPECT_FALSE(r->WriteTouchstone(old, 0, 2, 7, 0, 0)) << "unknown format";
  EXPECT_FALSE(r->WriteTouchstone(old, 0, 9, 0, 0, 0)) << "unknown unit";
  EXPECT_FALSE(r->WriteTouchstone(old, 1, 2, 0, 0, 16)) << "no such port";
  EXPECT_EQ(ovra::test::ReadFileBytes(old), "previous");
  EXPECT_FALSE(r->WriteTouchstone(old + "/inside.s1p", 0, 2, 0, 0, 0)) << "folder is a file";
  EXPECT_FALSE(r->WriteTouchstone(Dir.File("no/such/folder/x.s1p"), 0, 2, 0, 0, 0));
  EXPECT_EQ(ovra::test::ReadFileBytes(old), "previous");
}

// A file that readers would take for another network than the one meant is
// refused with the reason, and an old file of the name stays: one port
// twice in a two-port file, a port the channel does not have, a .s<n>p
// extension of the other kind. A failed write gives the system's reason.
TEST_F(ChannelTouchstone, WritesThatWouldMisleadReadersAreRefusedWithTheReason) {
  TMultyRange* r = MakeChannel(2, 1000, 2000, 3);
  // Ports count from 0 in the fields but from 1 in the reasons: index 2 on this two-port channel
  // is reported as "no port 3".
  struct Case {
    const char* name;
    int32_t type, port1, port2;
    const char* reason;
  } cases[] = {
      {"same.s2p", 1, 0, 0, "the two ports of a two-port file must differ (port 1 given twice)"},
      {"same2.s2p", 1, 1, 1, "the two ports of a two-port file must differ (port 2 given twice)"},
      {"third.s2p", 1, 0, 2, "the channel has no port 3"},
      {"third.s1p", 0, 2, 0, "the channel has no port 3"},
      {"two.s1p", 1, 0, 1, "the extension .s1p does not fit a two-port file (.s2p)"},
      {"ONE.S2P", 0, 0, 1, "the extension .s2p does not fit a one-port file (.s1p)"},
      {"four.s4p", 1, 0, 1, "the extension .s4p does not fit a two-port file (.s2p)"},
      {"no/such/folder/x.s1p", 0, 0, 0, "No such file or directory"},
      {"old.s1p/inside.s1p", 0, 0, 0, "Not a directory"},
      {"unit.s1p", 0, 0, 0, "no frequency unit 9"},
      {"format.s1p", 0, 0, 0, "no number format 7"},
  };
  ovra::test::WriteFileBytes(Dir.File("old.s1p"), "previous");
  for (const Case& c : cases) {
    const std::string path = Dir.File(c.name);
    const bool exists = ovra::platform::FileExists(path);
    // Names with a folder part get no old file, as their folder cannot hold one: it is missing, or
    // is itself the file old.s1p. That file was written before the loop.
    if (!exists && std::string(c.name).find('/') == std::string::npos) ovra::test::WriteFileBytes(path, "previous");
    // The bad unit and the bad format are picked by the case's name; the other cases use MHz and
    // RI, so that only the fault they name can refuse them.
    const int32_t unit = std::string(c.name) == "unit.s1p" ? 9 : 2;
    const int32_t format = std::string(c.name) == "format.s1p" ? 7 : 0;
    std::string why;
    EXPECT_FALSE(r->WriteTouchstone(path, c.type, unit, format, c.port1, c.port2, &why)) << c.name;
    EXPECT_EQ(why, c.reason) << c.name;
    if (std::string(c.name).find('/') == std::string::npos) {
      EXPECT_EQ(ovra::test::ReadFileBytes(path), "previous") << c.name;
    }
  }
  // The kinds that fit, and names of no Touchstone extension, are written.
  std::string why;
  // The extension is compared without regard to case, in accepting here as well as in refusing
  // ONE.S2P above.
  EXPECT_TRUE(r->WriteTouchstone(Dir.File("ok.S2P"), 1, 2, 0, 1, 0, &why)) << why;
  EXPECT_TRUE(r->WriteTouchstone(Dir.File("ok.s1p"), 0, 2, 0, 1, 1, &why)) << why << ": a one-port file has one port";
  EXPECT_TRUE(r->WriteTouchstone(Dir.File("ok.txt"), 1, 2, 0, 0, 1, &why)) << why;
  // "sp" has no digit between the letters, so it is not taken for a Touchstone extension and
  // cannot conflict with the type.
  EXPECT_TRUE(r->WriteTouchstone(Dir.File("ok.sp"), 0, 2, 0, 0, 1, &why)) << why;
}

// A channel with points no sweep has measured has nothing a Touchstone
// file can hold there: the file is refused, naming the pair and how many
// points have no data, before any file is made; an old file stays.
TEST_F(ChannelTouchstone, PointsNeverMeasuredAreRefusedWithTheCount) {
  // The base fixture's channel is used because its points hold no measured data yet.
  TMultyRange* r = FixtureTest::MakeChannel(2, 1000, 2000, 3);
  const std::string path = Dir.File("never.s2p");
  ovra::test::WriteFileBytes(path, "previous");
  std::string why;
  EXPECT_FALSE(r->CanWriteTouchstone(1, 2, 0, 0, 1, &why));
  // All four pairs are empty, but the reason names just the first one in file order.
  EXPECT_EQ(why, "S11 has no measured data at 3 of 3 points");
  // Fills S11 and S21, the two pairs with source port 1. The next refusal must then name S12, the
  // third pair of the file order S11, S21, S12, S22.
  for (int32_t i = 0; i < 2; ++i)
    for (int32_t k = 0; k < 3; ++k) SetPoint(*r, i, 0, k, {0.5, 0.0});
  // Source port 1 swept, port 2 not: its pairs are missing.
  EXPECT_TRUE(r->WriteTouchstone(Dir.File("one.s1p"), 0, 2, 0, 0, 0, &why)) << why;
  EXPECT_FALSE(r->WriteTouchstone(path, 1, 2, 0, 0, 1, &why));
  EXPECT_EQ(why, "S12 has no measured data at 3 of 3 points");
  EXPECT_EQ(ovra::test::ReadFileBytes(path), "previous");
  // One of the three points now has a value, so the count must fall from 3 to 2: points are
  // counted one by one, not by pair.
  SetPoint(*r, 0, 1, 1, {0.1, 0.0});
  EXPECT_FALSE(r->WriteTouchstone(path, 1, 2, 0, 0, 1, &why));
  EXPECT_EQ(why, "S12 has no measured data at 2 of 3 points");
}

// An infinite value (a quotient by zero) has no number a Touchstone file
// can hold either, in any of its number formats: the file is refused,
// naming the pair and how many points are infinite, and an old file stays.
TEST_F(ChannelTouchstone, InfiniteValuesAreRefusedWithTheCount) {
  TMultyRange* r = FixtureTest::MakeChannel(1, 1000, 2000, 3);
  const std::string path = Dir.File("infinite.s1p");
  ovra::test::WriteFileBytes(path, "previous");
  for (int32_t k = 0; k < 3; ++k) SetPoint(*r, 0, 0, k, {0.5, 0.0});
  SetPoint(*r, 0, 0, 1, kComplexInfinity);
  // The refusal must not depend on how the number would be written, so each format is tried with
  // the same infinite point.
  for (int32_t format = 0; format < 3; ++format) {
    std::string why;
    EXPECT_FALSE(r->WriteTouchstone(path, 0, 2, format, 0, 0, &why)) << format;
    EXPECT_EQ(why, "S11 is infinite at 1 of 3 points") << format;
  }
  EXPECT_EQ(ovra::test::ReadFileBytes(path), "previous");
  // A zero (minus infinity in dB) is a value: written (as -400 dB).
  SetPoint(*r, 0, 0, 1, {0.0, 0.0});
  std::string why;
  EXPECT_TRUE(r->WriteTouchstone(path, 0, 2, 2, 0, 0, &why)) << why;
}

// While the frequency offset is on the channel keeps a reflection as a
// level without phase: no S-parameter, so no file gives it as one.
TEST_F(ChannelTouchstone, AReflectionWithTheFrequencyOffsetOnIsNoSParameter) {
  TMultyRange* r = FixtureTest::MakeChannel(1, 1000, 2000, 3);
  const std::string path = Dir.File("offset.s1p");
  ovra::test::WriteFileBytes(path, "previous");
  for (int32_t k = 0; k < 3; ++k) SetPoint(*r, 0, 0, k, {0.5, 0.0});
  std::string why;
  // Shows that the file is writable as it stands, so the refusal that follows can come only from
  // the offset being switched on.
  ASSERT_TRUE(r->CanWriteTouchstone(0, 2, 0, 0, 0, &why)) << why;
  r->FOMState = true;
  EXPECT_FALSE(r->WriteTouchstone(path, 0, 2, 0, 0, 0, &why));
  EXPECT_EQ(why, "S11 holds a level without phase while the frequency offset is on");
  EXPECT_EQ(ovra::test::ReadFileBytes(path), "previous");
  // Switching the offset off is enough to make the file writable again; the points are not set
  // anew.
  r->FOMState = false;
  EXPECT_TRUE(r->WriteTouchstone(path, 0, 2, 0, 0, 0, &why)) << why;
}

// Values a client wrote into a trace stand in for the channel's measured
// values at their points: the file holds them in place of the final values
// of their pair, and the other points and pairs as measured. A written
// value no file can hold (an infinity, no data) refuses the file as a
// measured one does, with the count, and leaves an old file as it was.
TEST_F(ChannelTouchstone, WrittenValuesStandInForTheMeasuredOnes) {
  TMultyRange* r = CrossChannel();
  const std::vector<std::string> measured = Lines(WriteAndRead(*r, 1, 2, 0, 0, 1, "measured.s2p"));
  ASSERT_EQ(measured.size(), 10u);
  // Kept from before the hook is installed, to show later that a file without a replaced pair does
  // not change by a single byte.
  const std::string measuredPort2 = WriteAndRead(*r, 0, 2, 0, 1, 1, "port2.s1p");
  // S11 written at point 0, S21 (received at port 2 from port 1) at point 4.
  std::map<std::array<int32_t, 3>, TComplex> written = {{{0, 0, 0}, {0.5, 0.0}}, {{1, 0, 4}, {-0.25, 0.125}}};
  // The hook is asked by receiver port, source port and point, and returns true only where it has
  // put a value into v. The map is captured by reference, so entries changed further down take
  // effect without installing the hook again.
  r->WrittenValue = [&written](int32_t i, int32_t j, int32_t k, TComplex& v) {
    const auto at = written.find({i, j, k});
    if (at == written.end()) return false;
    v = at->second;
    return true;
  };
  std::vector<std::string> expected = measured;
  // Point 0: S11 = 0.5 (written), S21 = 0 + 0.07j, S12 = -0.1 + 0.14j, S22 = 0 + 0.14j.
  expected[5] =
      "1.00000000E+02\t 5.00000000E-01\t 0.00000000E+00\t 0.00000000E+00\t 7.00000000E-02"
      "\t-1.00000000E-01\t 1.40000000E-01\t 0.00000000E+00\t 1.40000000E-01";
  // Point 4: S11 = 0.1 - 0.05j, S21 = -0.25 + 0.125j (written), S12 = 0.1 + 0.02j, S22 = 0.2 + 0.02j.
  expected[9] =
      "5.00000000E+02\t 1.00000000E-01\t-5.00000000E-02\t-2.50000000E-01\t 1.25000000E-01"
      "\t 1.00000000E-01\t 2.00000000E-02\t 2.00000000E-01\t 2.00000000E-02";
  EXPECT_EQ(Lines(WriteAndRead(*r, 1, 2, 0, 0, 1, "written.s2p")), expected);
  // A one-port file of port 2 holds none of them.
  EXPECT_EQ(WriteAndRead(*r, 0, 2, 0, 1, 1, "port2.s1p"), measuredPort2);

  const std::string path = Dir.File("written.s2p");
  // This is the file just written with the replaced values; both refusals below must leave it as
  // it is.
  const std::string before = ovra::test::ReadFileBytes(path);
  written[{1, 0, 2}] = kComplexInfinity;
  std::string why;
  EXPECT_FALSE(r->WriteTouchstone(path, 1, 2, 0, 0, 1, &why));
  EXPECT_EQ(why, "S21 is infinite at 1 of 5 points");
  // Replaces the infinity at point 2, and point 3 is added, so the reason changes from 1 infinite
  // point to 2 points without data.
  written[{1, 0, 2}] = kComplexNoData;
  written[{1, 0, 3}] = kComplexNoData;
  EXPECT_FALSE(r->WriteTouchstone(path, 1, 2, 0, 0, 1, &why));
  EXPECT_EQ(why, "S21 has no measured data at 2 of 5 points");
  EXPECT_EQ(ovra::test::ReadFileBytes(path), before);
}

// The writer's checks that do not depend on the name, asked before any
// folder or file is made: the same answer and reason as the writer's.
TEST_F(ChannelTouchstone, WhatTheWriterRefusesIsKnownBeforeAnyFile) {
  TMultyRange* r = MakeChannel(2, 1000, 2000, 3);
  struct Case {
    int32_t type, unit, format, port1, port2;
    const char* reason;  // empty: written
  } cases[] = {
      {1, 2, 0, 0, 1, ""},
      {1, 2, 0, 1, 0, ""},
      {0, 2, 0, 1, 1, ""},
      {1, 2, 0, 0, 0, "the two ports of a two-port file must differ (port 1 given twice)"},
      {1, 2, 0, 0, 2, "the channel has no port 3"},
      {0, 2, 0, 2, 0, "the channel has no port 3"},
      {0, 9, 0, 0, 0, "no frequency unit 9"},
      {0, 2, 7, 0, 0, "no number format 7"},
  };
  // The folder listing is the proof that asking creates nothing: it must be equal before and after
  // each question.
  const std::vector<std::string> before = ovra::platform::ListFiles(Dir.Path(), "*");
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    std::string asked, written;
    const bool can = r->CanWriteTouchstone(c.type, c.unit, c.format, c.port1, c.port2, &asked);
    EXPECT_EQ(can, *c.reason == 0);
    EXPECT_EQ(asked, can ? "" : c.reason);
    EXPECT_EQ(ovra::platform::ListFiles(Dir.Path(), "*"), before) << "asking writes nothing";
    // The extension always fits the type, so the name can never be the cause of a refusal and the
    // two answers must agree.
    const std::string path = Dir.File("f" + std::to_string(n++) + (c.type == 1 ? ".s2p" : ".s1p"));
    EXPECT_EQ(r->WriteTouchstone(path, c.type, c.unit, c.format, c.port1, c.port2, &written), can);
    EXPECT_EQ(written, asked);
    EXPECT_EQ(ovra::platform::FileExists(path), can);
    // Takes the written file away again, or the listing would differ from the first one in the
    // next case.
    if (can) std::filesystem::remove(path);
  }
}

// A recalled file is one-port by its extension alone, and its data then go
// to the source port; the channel's reader goes by the same rule.
TEST_F(ChannelTouchstone, AOnePortNameGoesToTheSourcePortAndIsReadAsOnePort) {
  // The extension is looked for at the end of the last path part, after a dot and in either case.
  // So "i.s1p/noext" and "s1p" are not one-port names, while a folder named "dir.x" does no harm.
  struct Case {
    const char* name;
    bool onePort;
  } cases[] = {
      {"a.s1p", true},          {"B.S1P", true},        {"c.S1p", true},        {"dir.x/d.s1p", true},
      {"dir\\e.s1p", true},     {"f.s2p", false},       {"g.s1p.txt", false},   {"h.s1pp", false},
      {"i.s1p/noext", false},   {"s1p", false},         {"j.dat", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TMultyRange::IsOnePortTouchstone(c.name), c.onePort);
    // Receiver port 4 and source port 2 are offered; a one-port name must give the source port,
    // any other name the receiver port.
    EXPECT_EQ(TMultyRange::TouchstoneReceiverPort(c.name, 4, 2), c.onePort ? 2 : 4);
  }
  // The reader takes one-port content under each one-port name only.
  const std::string one = "# MHZ S RI R 50\r\n100 0.1 0.2\r\n200 0.3 0.4\r\n";
  for (const char* name : {"one.s1p", "ONE2.S1P", "one3.s1P"}) {
    ovra::test::WriteFileBytes(Dir.File(name), one);
    TFixtParam data;
    std::string why;
    EXPECT_TRUE(TMultyRange::LoadTouchstoneFile(Dir.File(name), data, &why)) << name << ": " << why;
    EXPECT_EQ(data.GetPointCount(), 2) << name;
  }
  // Any name that is not one-port is read as two-port, which needs 9 numbers a line. These lines
  // hold 3, so both files are refused.
  for (const char* name : {"one.s2p", "one.txt"}) {
    ovra::test::WriteFileBytes(Dir.File(name), one);
    TFixtParam data;
    EXPECT_FALSE(TMultyRange::LoadTouchstoneFile(Dir.File(name), data)) << name << " is read as a two-port file";
  }
}

// --- Cross-check with scikit-rf ---------------------------------------------

TEST_F(ChannelTouchstone, OursFilesAreTheCommittedOnes) {
  // OVRA_WRITE_CHANNEL_DATA=1 writes them into the data folder instead, for
  // tools/ref/gen_channel_touchstone.py to read.
  const bool regenerate = std::getenv("OVRA_WRITE_CHANNEL_DATA") != nullptr;
  TMultyRange* r = CrossChannel();
  for (const OursFile& f : kOursFiles) {
    const std::string path = regenerate ? kDataDir + f.name : Dir.File(f.name);
    ASSERT_TRUE(r->WriteTouchstone(path, f.type, f.unit, f.format, f.port1, f.port2));
    // The comparison is byte for byte and includes the header. A change to the date, the device
    // texts or the column padding therefore calls for new reference files as much as a change to a
    // value does.
    EXPECT_EQ(ovra::test::ReadFileBytes(path), ovra::test::ReadFileBytes(kDataDir + f.name)) << f.name;
  }
}

TEST_F(ChannelTouchstone, ScikitRfReadsOurFilesWithTheChannelValues) {
  TMultyRange* r = CrossChannel();
  const auto files = ReadRefFile(kDataDir + "skrf_reads_ours.txt");
  for (const OursFile& f : kOursFiles) {
    const auto it = files.find(f.name);
    // Stops before the iterator is used: a missing reference file gives an empty map, and reading
    // through end() would be undefined.
    ASSERT_NE(it, files.end()) << f.name;
    const RefFile& ref = it->second;
    const int ports = f.type == 1 ? 2 : 1;
    ASSERT_EQ(ref.ports, ports);
    ASSERT_EQ(ref.rows.size(), 5u);
    // Maps a port of the file to a port of the channel. For the swapped file it is {1, 0}, so file
    // S21 is checked against the channel's pair (0, 1).
    const int32_t p[2] = {f.port1, f.port2};
    for (int k = 0; k < 5; ++k) {
      const std::vector<double>& row = ref.rows[k];
      // The reference holds Hz and the channel MHz, hence the factor; the values agree to a
      // thousandth of a Hz.
      EXPECT_NEAR(row[0], r->Points[k].Frequency * 1e6, 1e-3) << f.name;
      // Columns in file order S11, S21, S12, S22 = (p0,p0), (p1,p0), (p0,p1), (p1,p1).
      int c = 1;
      // The source port is the outer loop and the receiver the inner one, which gives the file
      // order; c moves on by two for each re im pair.
      for (int col = 0; col < ports; ++col)
        for (int rw = 0; rw < ports; ++rw, c += 2)
          ExpectNear({row[c], row[c + 1]}, Final(*r, p[rw], p[col], k), 2e-9, f.name);
    }
  }
}

TEST_F(ChannelTouchstone, FilesWrittenByScikitRfImportWithTheirValues) {
  const auto files = ReadRefFile(kDataDir + "skrf_written_expected.txt");
  // Fixes the number of files, so that a missing or shortened reference list cannot pass with
  // nothing compared.
  ASSERT_EQ(files.size(), 3u);
  for (const auto& [name, ref] : files) {
    TMultyRange* r = MakeChannel(2, 100, 500, 5);
    TFixtParam data;
    ASSERT_TRUE(r->ReadTouchstone(kDataDir + name, data)) << name;
    EXPECT_TRUE(Questions.Asked.empty()) << "the file's grid is the channel's";
    const bool two = ref.ports == 2;
    // Receiver 1 and source 0 put file port 1 at channel port 0 and file port 2 at channel port 1,
    // so the file's S21 lands in pair (1, 0).
    ASSERT_TRUE(Import(*r, 1, 0, kDataDir + name));
    for (int k = 0; k < 5; ++k) {
      const std::vector<double>& row = ref.rows[k];
      // With no correction switched on, the error corrected value and the final value must both
      // equal what the file holds.
      ExpectNear(Pt(*r, 0, 0, k).ErrorCorrected, {row[1], row[2]}, 1e-12, name);
      ExpectNear(Final(*r, 0, 0, k), {row[1], row[2]}, 1e-12, name);
      if (two) {
        ExpectNear(Final(*r, 1, 0, k), {row[3], row[4]}, 1e-12, name);
        ExpectNear(Final(*r, 0, 1, k), {row[5], row[6]}, 1e-12, name);
        ExpectNear(Final(*r, 1, 1, k), {row[7], row[8]}, 1e-12, name);
      }
    }
    r->Free();
  }
}

TEST_F(ChannelTouchstone, ReflectionCascadeAgreesWithScikitRf) {
  std::ifstream in(kDataDir + "skrf_cascade.txt");
  std::string line;
  TMultyRange* r = MakeChannel(1, 1000, 2000, 2);
  TSingleRange& p = *r->Ports[0];
  int cases = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    std::vector<TComplex> c;
    double re, im;
    while (s >> re >> im) c.push_back({re, im});
    // One line holds the measured reflection, four terms of the de-embedding network, four of the
    // embedding network, and the two expected results: de-embedded only, then both steps.
    ASSERT_EQ(c.size(), 11u);
    ConstantNetwork(*p.DeembData, c[1], c[2], c[3], c[4]);
    ConstantNetwork(*p.EmbData, c[5], c[6], c[7], c[8]);
    p.FreeDeembedRange();
    p.FreeEmbedRange();
    p.DeembEnabled = true;
    p.EmbEnabled = false;
    SetPoint(*r, 0, 0, 0, c[0]);
    r->ApplyFixtureNetworks(0, 0, 0);
    ExpectNear(Final(*r, 0, 0, 0), c[9], 1e-11, "de-embedded");
    p.EmbEnabled = true;
    // The first run has replaced the final value, so the measured value is put back. Otherwise the
    // de-embedding would be applied a second time to its own result.
    SetPoint(*r, 0, 0, 0, c[0]);
    r->ApplyFixtureNetworks(0, 0, 0);
    ExpectNear(Final(*r, 0, 0, 0), c[10], 1e-11, "de-embedded and embedded");
    ++cases;
  }
  // A missing or shortened data file would leave the loop early without any failed check; the
  // count catches that.
  EXPECT_EQ(cases, 12);
}

// --- Import questions ---------------------------------------------------------

struct ImportCase {
  // Names the case in the test output, so it may hold only letters, digits and underscores.
  const char* name;
  std::vector<double> fileMHz;
  int32_t channelMode;  // sweep mode of the channel before the import
  int question;         // 0 none, 1 bounds, 2 grid
  // Queued even where no question is expected. Those cases use Cancel, so a question asked by
  // mistake would also turn the result to false.
  IChannelQuestions::TAnswer answer;
  bool result;
  bool changes;  // the stimulus follows the file
  int32_t mode;  // sweep mode afterwards when it changes
  double start, stop;
  int32_t points = -1;  // the channel's points afterwards when it changes; -1: one a line of the file
};

class ImportDecision : public ChannelTouchstone, public ::testing::WithParamInterface<ImportCase> {};

TEST_P(ImportDecision, AsksTheRightQuestionAndFollowsTheAnswer) {
  const ImportCase& c = GetParam();
  TMultyRange* r = MakeChannel(1, 1000, 2000, 11);
  // Set before the stimulus handler is attached, so that this change is not counted as one made by
  // the import.
  r->SetSweepMode(c.channelMode);
  const std::string file = OnePortFile("in.s1p", c.fileMHz);
  Questions.Answers = {c.answer};
  int stim = 0;
  r->OnStimulusChange = [&](TFObject*) { ++stim; };

  TFixtParam data;
  EXPECT_EQ(r->ReadTouchstone(file, data), c.result);
  if (c.question == 0) {
    EXPECT_TRUE(Questions.Asked.empty());
  } else {
    ASSERT_EQ(Questions.Asked.size(), 1u);
    EXPECT_EQ(Questions.Titles[0], "Warning");
    // Only the beginning of the text is compared, enough to tell the bounds question from the grid
    // question.
    EXPECT_EQ(Questions.Asked[0].rfind(c.question == 1 ? "The frequency bounds of the TouchStone file exceeds"
                                                       : "The frequency grid of the TouchStone file differ",
                                       0),
              0u)
        << Questions.Asked[0];
  }
  // A changed stimulus takes bounds, mode and point count from the file. "No" also returns true
  // but leaves all of them alone, so the result by itself does not tell whether the channel
  // changed.
  if (c.changes) {
    EXPECT_EQ(r->SweepMode, c.mode);
    EXPECT_DOUBLE_EQ(r->MinFrequency, c.start);
    EXPECT_DOUBLE_EQ(r->MaxFrequency, c.stop);
    // Listed lines and points differ when a frequency occurs twice: 1000, 1250, 1500, 1500, 1750,
    // 2000 are six lines but five points.
    const int32_t points = c.points >= 0 ? c.points : static_cast<int32_t>(c.fileMHz.size());
    EXPECT_EQ(r->NPoints, points);
    EXPECT_EQ(r->Count(), points);
  } else {
    EXPECT_EQ(r->SweepMode, c.channelMode);
    EXPECT_DOUBLE_EQ(r->MinFrequency, 1000);
    EXPECT_DOUBLE_EQ(r->MaxFrequency, 2000);
    EXPECT_EQ(r->NPoints, 11);
    // Not even an event may come from a declined import.
    EXPECT_EQ(stim, 0);
  }
}

using A = IChannelQuestions;
// Bounds and kind of spacing decide, not the number of points: five even steps from 1000 to 2000
// raise no question on an 11-point channel, yet leave it with 5 points. Evenly spaced 1000, 1500,
// 2000 on a logarithmic channel does ask, though the bounds agree. The device runs from 85 to 5400
// MHz, so a file from 50 MHz asks about the bounds, and on "yes" the start is clipped to 85. Steps
// of equal ratio, such as 100, 200, 400, make the channel logarithmic.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImportDecision,
    ::testing::Values(
        ImportCase{"same_grid_no_question", {1000, 1250, 1500, 1750, 2000}, 0, 0, A::Cancel, true, true, 0, 1000, 2000},
        ImportCase{"beyond_device_yes", {50, 1000, 3000}, 0, 1, A::Yes, true, true, 0, 85, 3000},
        ImportCase{"beyond_device_no", {50, 1000, 3000}, 0, 1, A::No, true, false, 0, 0, 0},
        ImportCase{"beyond_device_cancel", {1000, 3000, 6000}, 0, 1, A::Cancel, false, false, 0, 0, 0},
        ImportCase{"other_grid_yes", {1200, 1300, 1400}, 0, 2, A::Yes, true, true, 0, 1200, 1400},
        ImportCase{"other_grid_no", {1200, 1300, 1400}, 0, 2, A::No, true, false, 0, 0, 0},
        ImportCase{"other_grid_cancel", {1200, 1300, 1400}, 0, 2, A::Cancel, false, false, 0, 0, 0},
        ImportCase{"log_file_on_linear_channel", {100, 200, 400, 800, 1600}, 0, 2, A::Yes, true, true, 1, 100, 1600},
        ImportCase{"linear_file_on_log_channel", {1000, 1500, 2000}, 1, 2, A::Yes, true, true, 0, 1000, 2000},
        ImportCase{"log_file_on_log_channel", {1000, 1189.2071150027, 1414.2135623731, 1681.7928305074, 2000}, 1, 0,
                   A::Cancel, true, true, 1, 1000, 2000},
        ImportCase{"two_points_count_as_linear", {1000, 2000}, 0, 0, A::Cancel, true, true, 0, 1000, 2000},
        // Touching segments' file: the shared frequency is one point of the grid.
        ImportCase{"frequency_listed_twice_is_one_point",
                   {1000, 1250, 1500, 1500, 1750, 2000},
                   0,
                   0,
                   A::Cancel,
                   true,
                   true,
                   0,
                   1000,
                   2000,
                   5},
        ImportCase{"log_file_listing_a_frequency_twice",
                   {100, 200, 400, 400, 800, 1600},
                   0,
                   2,
                   A::Yes,
                   true,
                   true,
                   1,
                   100,
                   1600,
                   5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ChannelTouchstone, InvalidFileShowsTheMessageWithTheReasonAndAsksNothing) {
  TMultyRange* r = MakeChannel(1);
  ovra::test::WriteFileBytes(Dir.File("bad.s2p"), "not a touchstone file\r\n");
  // A one-port file under a two-port name: its lines hold 3 numbers, not 9.
  ovra::test::WriteFileBytes(Dir.File("one.s2p"), "! x\r\n# MHZ S RI R 50\r\n1000 0.1 0.2\r\n2000 0.3 0.4\r\n");
  TFixtParam data;
  EXPECT_FALSE(r->ReadTouchstone(Dir.File("bad.s2p"), data));
  EXPECT_FALSE(r->ReadTouchstone(Dir.File("missing.s1p"), data));
  EXPECT_FALSE(r->ReadTouchstone(Dir.File("one.s2p"), data));
  const std::vector<std::string> expected = {
      "Invalid Touchstone File Format!\n\"" + Dir.File("bad.s2p") +
          "\" has the option line \"not a touchstone file\" (line 1), not \"# <unit> S <format> R <impedance>\"",
      "Invalid Touchstone File Format!\n\"" + Dir.File("missing.s1p") + "\" cannot be read",
      "Invalid Touchstone File Format!\n\"" + Dir.File("one.s2p") +
          "\" holds no data point of a two-port file (9 numbers a line): line 3 holds 3 numbers",
  };
  // Comparing the whole list also shows that each failed read gives exactly one message.
  EXPECT_EQ(Questions.Messages, expected);
  EXPECT_TRUE(Questions.Asked.empty());
}

TEST_F(ChannelTouchstone, WithoutAQuestionServiceTheDefaultButtonCancels) {
  ChannelServices.Questions = nullptr;
  TMultyRange* r = MakeChannel(1);
  TFixtParam data;
  // This grid differs from the channel's and would raise the grid question. With nobody to ask,
  // the read fails and the channel keeps its start of 1000.
  EXPECT_FALSE(r->ReadTouchstone(OnePortFile("g.s1p", {1200, 1300}), data));
  EXPECT_DOUBLE_EQ(r->MinFrequency, 1000);
}

// --- Import without questions and storing ------------------------------------

TEST_F(ChannelTouchstone, ImportWithoutQuestionsInterpolatesAtThePresentGrid) {
  TMultyRange* r = MakeChannel(2, 1000, 2000, 3);
  // The file's two points enclose the channel's 1000, 1500 and 2000 MHz, so each value has to be
  // interpolated and none can be copied.
  const std::string file = OnePortFile("a.s1p", {500, 2500});
  // A value the file cannot give. It shows that the zeros expected below are really stored in the
  // other pairs and not merely absent data.
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) SetPoint(*r, i, j, 1, {9, 9});
  int data = 0, end = 0;
  r->OnDataChange = [&](TFObject*) { ++data; };
  r->OnSweepEnd = [&](TFObject*) { ++end; };
  ASSERT_TRUE(Import(*r, 1, 0, file));
  EXPECT_TRUE(Questions.Asked.empty());
  EXPECT_EQ(r->Count(), 3);
  TComplex s11, s21, s12, s22;
  TFixtParam d;
  d.LoadS1P(file);
  // The expected value comes from the same interpolation at the same frequency, so it can be
  // compared exactly.
  d.Interpolate(r->Points[1].Frequency, s11, s21, s12, s22);
  EXPECT_EQ(Final(*r, 0, 0, 1), s11);
  EXPECT_EQ(Final(*r, 1, 0, 1), TComplex(0, 0)) << "a one-port file leaves zeros in the other pairs";
  EXPECT_EQ(Final(*r, 0, 1, 1), TComplex(0, 0));
  EXPECT_EQ(Final(*r, 1, 1, 1), TComplex(0, 0));
  EXPECT_EQ(data, 5) << "one per pair, then the import's own";
  EXPECT_EQ(end, 5);
}

TEST_F(ChannelTouchstone, OnePortFileIntoASinglePortStoresItsReflection) {
  TMultyRange* r = MakeChannel(2, 1000, 2000, 3);
  const std::string file = OnePortFile("a.s1p", {1000, 2000});
  // With receiver and source the same, the file's S11 goes to the reflection of that port, here
  // S22 of the channel.
  ASSERT_TRUE(Import(*r, 1, 1, file));
  ExpectNear(Final(*r, 1, 1, 0), TComplex(0.0, 0.2), 1e-15);
  ExpectNear(Final(*r, 1, 1, 2), TComplex(0.1, 0.2), 1e-15);
}

TEST_F(ChannelTouchstone, ReadingWithoutQuestionsRefusesAnUnreadableFileSilently) {
  TMultyRange* r = MakeChannel(1, 1000, 2000, 3);
  TFixtParam data;
  std::string why;
  EXPECT_FALSE(TMultyRange::LoadTouchstoneFile(Dir.File("none.s1p"), data, &why));
  // The bare reason, without the "Invalid Touchstone File Format!" heading that the asking reader
  // shows to the user.
  EXPECT_EQ(why, "\"" + Dir.File("none.s1p") + "\" cannot be read");
  EXPECT_EQ(data.GetPointCount(), 0);
  EXPECT_FALSE(r->HasPath(16, 0));
  EXPECT_TRUE(Questions.Messages.empty());
  EXPECT_TRUE(Questions.Asked.empty());
}

TEST_F(ChannelTouchstone, LoadFromParamRunsTheChainOnTheStoredValues) {
  TMultyRange* r = MakeChannel(2, 1000, 2000, 3);
  r->PortExtensionsEnabled = true;
  // A loss of 1 dB at port 0 only. A reflection there passes it twice: 2 dB, a factor of 10^0.1,
  // takes 0.1 to about 0.126. A transmission passes it once: 1 dB, a factor of 10^0.05, takes 0.2
  // to about 0.224. S22 does not touch port 0 and stays 0.4.
  r->Ports[0]->ExtLossAtDC = 1.0;
  TFixtParam data;
  ConstantNetwork(data, {0.1, 0}, {0.2, 0}, {0.3, 0}, {0.4, 0});
  r->LoadFromParam(1, 0, data);
  // The stored values remain visible as error corrected data; the port extension acts on the final
  // values alone.
  EXPECT_EQ(Pt(*r, 0, 0, 2).ErrorCorrected, TComplex(0.1, 0));
  EXPECT_EQ(Pt(*r, 1, 0, 2).ErrorCorrected, TComplex(0.2, 0));
  EXPECT_EQ(Pt(*r, 0, 1, 2).ErrorCorrected, TComplex(0.3, 0));
  EXPECT_EQ(Pt(*r, 1, 1, 2).ErrorCorrected, TComplex(0.4, 0));
  ExpectNear(Final(*r, 0, 0, 2), TComplex(0.1 * std::pow(10.0, 0.1), 0), 1e-14);
  ExpectNear(Final(*r, 1, 0, 2), TComplex(0.2 * std::pow(10.0, 0.05), 0), 1e-14);
  EXPECT_EQ(Final(*r, 1, 1, 2), TComplex(0.4, 0));
}

// --- Data blocks -------------------------------------------------------------

TEST_F(ChannelTouchstone, ReflectionBlockRoundTripsInSinglePrecision) {
  TMultyRange* a = MakeChannel(2, 1000, 2000, 4);
  for (int k = 0; k < 4; ++k) {
    SetPoint(*a, 1, 1, k, {0.1 + k / 3.0, -0.2});
    // Receiver and reference are kept in the block as magnitudes: 0.3 + 0.4j returns as 0.5 and
    // -2j as 2, both with no imaginary part.
    Pt(*a, 1, 1, k).Receiver = {0.3, 0.4};
    a->Ports[1]->Points[k].Reference = {0.0, -2.0};
    a->Points[k].MeasuredPower = -10.0 - k;
  }
  TMemoryStream block;
  // Content from before must be replaced and not added to: the block is 80 bytes long, 4 points of
  // 5 floats each.
  block.Write("junk", 4);
  a->WriteDataBlock(1, 1, block);
  ASSERT_EQ(block.Size(), 80u);
  float first;
  std::memcpy(&first, block.Data(), 4);
  EXPECT_EQ(first, 0.1f);

  TMultyRange* b = MakeChannel(2, 1000, 2000, 4);
  std::vector<int32_t> counts;
  b->OnPointData = [&](TFObject*) { counts.push_back(b->GetMeasuredCount(1, 1)); };
  // Puts the stream at its end on purpose; reading must take the block from its start wherever the
  // position is.
  block.SetPosition(80);
  ASSERT_TRUE(b->ReadDataBlock(1, 1, block));
  // The event for point k is raised while the measured count is still k, so a listener sees 0 for
  // the first point and 3 for the last of four.
  EXPECT_EQ(counts, (std::vector<int32_t>{0, 1, 2, 3}));
  for (int k = 0; k < 4; ++k) {
    // The expected value passes through float as the block does. A number like 0.1 + 1/3 loses
    // digits there and would not equal the original double.
    const TComplex z(static_cast<float>(0.1 + k / 3.0), static_cast<float>(-0.2));
    EXPECT_EQ(Final(*b, 1, 1, k), z);
    EXPECT_EQ(Pt(*b, 1, 1, k).ErrorCorrected, z);
    EXPECT_EQ(Pt(*b, 1, 1, k).Receiver, TComplex(static_cast<float>(0.5), 0));
    EXPECT_EQ(b->Ports[1]->Points[k].Reference, TComplex(2.0, 0));
    EXPECT_EQ(b->Points[k].MeasuredPower, -10.0 - k);
  }
}

// A long block is written in parts side by side: every record still holds
// its own point, across the part edges.
TEST_F(ChannelTouchstone, LongBlockHoldsEveryPointInOrder) {
  // Long enough to have indexes on both sides of 4096 and 8192, and not a multiple of either, so
  // the last stretch is an incomplete one.
  constexpr int kPoints = 10001;
  TMultyRange* a = MakeChannel(1, 1000, 2000, kPoints);
  for (int k = 0; k < kPoints; ++k) {
    SetPoint(*a, 0, 0, k, {k * 0.5, -k * 0.25});
    Pt(*a, 0, 0, k).Receiver = {0.0, static_cast<double>(k)};
    // Negative on purpose: the record must hold the magnitude 2k, whereas the power in the last
    // field keeps its sign.
    a->Ports[0]->Points[k].Reference = {static_cast<double>(-2 * k), 0.0};
    a->Points[k].MeasuredPower = -k;
  }
  TMemoryStream block;
  a->WriteDataBlock(0, 0, block);
  ASSERT_EQ(block.Size(), 20u * kPoints);
  EXPECT_EQ(block.Position(), block.Size());
  for (int k : {0, 1, 4095, 4096, 4097, 8191, 8192, kPoints - 1}) {
    float f[5];
    // A record takes 20 bytes, so point k starts at byte 20k. Its floats are real part, imaginary
    // part, receiver magnitude, reference magnitude and power.
    std::memcpy(f, block.Data() + 20 * k, sizeof f);
    EXPECT_EQ(f[0], static_cast<float>(k * 0.5)) << k;
    EXPECT_EQ(f[1], static_cast<float>(-k * 0.25)) << k;
    EXPECT_EQ(f[2], static_cast<float>(k)) << k;
    EXPECT_EQ(f[3], static_cast<float>(2 * k)) << k;
    EXPECT_EQ(f[4], static_cast<float>(-k)) << k;
  }
}

TEST_F(ChannelTouchstone, TransmissionBlockIsRestoredToo) {
  TMultyRange* a = MakeChannel(2, 1000, 2000, 3);
  for (int k = 0; k < 3; ++k) {
    SetPoint(*a, 1, 0, k, {0.25 * k, 0.5});
    // The opposite direction gets a different value, so that a mix-up of receiver and source port
    // cannot go unnoticed.
    SetPoint(*a, 0, 1, k, {-1, -1});
    Pt(*a, 1, 0, k).Receiver = {0.75, 0};
  }
  TMemoryStream block;
  a->WriteDataBlock(1, 0, block);
  ASSERT_EQ(block.Size(), 60u);
  TMultyRange* b = MakeChannel(2, 1000, 2000, 3);
  ASSERT_TRUE(b->ReadDataBlock(1, 0, block));
  for (int k = 0; k < 3; ++k) {
    // Steps of 0.25 and the value 0.5 are exact in single precision, so no conversion to float is
    // needed for the comparison.
    EXPECT_EQ(Final(*b, 1, 0, k), TComplex(0.25 * k, 0.5));
    EXPECT_EQ(Pt(*b, 1, 0, k).Receiver, TComplex(0.75, 0));
  }
}

TEST_F(ChannelTouchstone, BlockOfTheWrongSizeOrForAMissingPairIsIgnored) {
  TMultyRange* a = MakeChannel(1, 1000, 2000, 3);
  TMemoryStream block;
  a->WriteDataBlock(0, 0, block);
  // Has one point more than the block: 3 points make 60 bytes, where 4 would need 80.
  TMultyRange* b = MakeChannel(1, 1000, 2000, 4);
  int events = 0;
  b->OnPointData = [&](TFObject*) { ++events; };
  EXPECT_FALSE(b->ReadDataBlock(0, 0, block));
  EXPECT_FALSE(a->ReadDataBlock(16, 0, block));
  // One byte short of three full records; the block is refused as a whole, not read up to the last
  // full record.
  block.SetSize(59);
  EXPECT_FALSE(a->ReadDataBlock(0, 0, block));
  EXPECT_EQ(events, 0);
  // The filler set by MakeChannel is still there, so the refused block has not changed the first
  // point.
  EXPECT_EQ(Final(*b, 0, 0, 0), TComplex(0.25, -0.125));  // as it was
}
