#include "core/FastIni.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "platform/Paths.h"
#include "support/TempDir.h"
#include "core/NoData.h"

using ovra::test::ReadFileBytes;
using ovra::test::WriteFileBytes;

namespace {

class FastIniTest : public ::testing::Test {
 protected:
  std::string File(const std::string& name = "test.ini") const { return dir_.File(name); }
  // A new store on the file written by UpdateFile of the given store.
  std::string Written(TFastIni& ini) {
    ini.UpdateFile();
    return ReadFileBytes(ini.FileName());
  }
  ovra::test::TempDir dir_;
};

bool RunningAsRoot() { return ::geteuid() == 0; }

// A string literal with embedded NULs, without its terminating NUL.
template <size_t N>
std::string Bytes(const char (&literal)[N]) {
  return std::string(literal, N - 1);
}

// Sets how large files are read for the life of the guard.
class LoadTuning {
 public:
  LoadTuning(size_t from, size_t chunk) : saved_(IniLoadTuning()) {
    IniLoadTuning().ParallelFrom = from;
    IniLoadTuning().ChunkBytes = chunk;
  }
  ~LoadTuning() { IniLoadTuning() = saved_; }

 private:
  TIniLoadTuning saved_;
};

// ---------------------------------------------------------------- layout

TEST_F(FastIniTest, WriteAppendsAndReadTakesTheLastLine) {
  TFastIni ini(File());
  ini.WriteString("S", "K", "1");
  ini.WriteString("S", "K", "2");
  EXPECT_EQ(ini.ReadString("S", "K", "d"), "2");
  EXPECT_EQ(Written(ini), "[S]\r\nK=1\r\nK=2\r\n\r\n");
  ini.DeleteKey("S", "K");
  EXPECT_EQ(ini.ReadString("S", "K", "d"), "1");
  EXPECT_EQ(Written(ini), "[S]\r\nK=1\r\n\r\n");
}

TEST_F(FastIniTest, SectionsAreWrittenInOrderWithABlankLineAfterEach) {
  TFastIni ini(File());
  ini.WriteString("First", "A", "x");
  ini.WriteInteger("Second", "N", -42);
  ini.WriteRawString("Second", "1 2 3");
  ini.WriteBool("First", "B", true);
  ini.WriteBool("First", "C", false);
  EXPECT_EQ(Written(ini), "[First]\r\nA=x\r\nB=1\r\nC=0\r\n\r\n[Second]\r\nN=-42\r\n1 2 3\r\n\r\n");
}

TEST_F(FastIniTest, NamesDifferingOnlyInCaseAreDifferent) {
  TFastIni ini(File());
  ini.WriteString("S", "key", "lower");
  ini.WriteString("S", "KEY", "upper");
  ini.WriteString("s", "key", "other section");
  EXPECT_EQ(ini.ReadString("S", "key", ""), "lower");
  EXPECT_EQ(ini.ReadString("S", "KEY", ""), "upper");
  EXPECT_EQ(ini.ReadString("s", "key", ""), "other section");
  EXPECT_FALSE(ini.ValueExists("s", "KEY"));
  EXPECT_FALSE(ini.SectionExists("S "));
}

TEST_F(FastIniTest, RepeatedSectionOnlyTheLastIsReachedAndBothAreWritten) {
  WriteFileBytes(File(), "[A]\r\nK=first\r\nOnlyFirst=1\r\n[B]\r\nX=1\r\n[A]\r\nK=second\r\n");
  TFastIni ini(File());
  EXPECT_EQ(ini.ReadString("A", "K", ""), "second");
  EXPECT_FALSE(ini.ValueExists("A", "OnlyFirst"));
  ini.WriteString("A", "New", "v");
  EXPECT_EQ(Written(ini), "[A]\r\nK=first\r\nOnlyFirst=1\r\n\r\n[B]\r\nX=1\r\n\r\n[A]\r\nK=second\r\nNew=v\r\n\r\n");
  std::vector<std::string> sections;
  ini.ReadSections(sections);
  EXPECT_EQ(sections, (std::vector<std::string>{"A", "B", "A"}));
  ini.EraseSection("A");
  EXPECT_EQ(ini.ReadString("A", "K", ""), "first");
  EXPECT_TRUE(ini.ValueExists("A", "OnlyFirst"));
}

TEST_F(FastIniTest, DeletingTheOnlyKeyRemovesTheSectionAndAnEmptyStoreDeletesItsFile) {
  TFastIni ini(File());
  ini.WriteString("S", "K", "v");
  ini.UpdateFile();
  ASSERT_TRUE(ovra::platform::FileExists(File()));
  ini.DeleteKey("S", "K");
  EXPECT_FALSE(ini.SectionExists("S"));
  ini.UpdateFile();
  EXPECT_FALSE(ovra::platform::FileExists(File()));
  ini.UpdateFile();  // nothing to delete: no error
}

TEST_F(FastIniTest, BlanksAroundValuesSurviveInMemoryButNotAReload) {
  TFastIni ini(File());
  ini.WriteString("S", "K", " padded ");
  EXPECT_EQ(ini.ReadString("S", "K", ""), " padded ");
  ini.UpdateFile();
  TFastIni again(File());
  EXPECT_EQ(again.ReadString("S", "K", ""), "padded");

  WriteFileBytes(File("b.ini"), "  [ Sec ]  \r\n\t Name \t=  some value \t\r\n");
  TFastIni blanks(File("b.ini"));
  EXPECT_EQ(blanks.ReadString("Sec", "Name", ""), "some value");
  std::vector<std::string> lines;
  blanks.ReadSectionValues("Sec", lines);
  EXPECT_EQ(lines, (std::vector<std::string>{"Name=some value"}));
}

TEST_F(FastIniTest, IdentContainingEqualsIsWrittenButNeverFound) {
  TFastIni ini(File());
  ini.WriteString("S", "a=b", "v");
  EXPECT_EQ(ini.ReadString("S", "a=b", "def"), "def");
  EXPECT_FALSE(ini.ValueExists("S", "a=b"));
  ini.DeleteKey("S", "a=b");
  EXPECT_EQ(ini.ReadString("S", "a", "def"), "b=v");
  EXPECT_EQ(Written(ini), "[S]\r\na=b=v\r\n\r\n");
}

// A line end or a NUL inside a text would split or end the line in the
// file: each is written as one blank, and the file keeps every line its
// writer meant, marked or not. The store in memory keeps the text as given.
TEST_F(FastIniTest, LineEndsInsideATextAreWrittenAsBlanks) {
  const std::string longA(20000, 'A'), longB(20000, 'B');
  struct Case {
    const char* What;
    std::string Text;
    std::string Back;  // the value a new store on the file reads
  } const cases[] = {
      {"CR LF", "first\r\nsecond", "first second"},
      {"a lone CR", "first\rsecond", "first second"},
      {"a lone LF", "first\nsecond", "first second"},
      {"LF CR: two line ends", "a\n\rb", "a  b"},
      {"CR CR", "a\r\rb", "a  b"},
      {"a NUL", Bytes("a\0b"), "a b"},
      {"at both ends, trimmed as every value", "\r\n mid\t\n", "mid"},
      {"nothing but line ends", "\r\n\n", ""},
      {"tabs and quotes inside stay", "say \"hi\"\tto 'all'", "say \"hi\"\tto 'all'"},
      {"a header after the break", "x\n[Open]", "x [Open]"},
      {"a key after the break", "x\nName=other", "x Name=other"},
      {"a comment after the break", "x\r\n; End of file", "x ; End of file"},
      {"a row after the break", "x\n1E9 0 0", "x 1E9 0 0"},
      {"Windows-1252 text", "Gr\xC3\xBC\xC3\x9F" "e\ndich", "Gr\xC3\xBC\xC3\x9F" "e dich"},
      {"text that needs UTF-8", "\xE6\x97\xA5\r\n\xE6\x9C\xAC", "\xE6\x97\xA5 \xE6\x9C\xAC"},
      {"a long line", longA + "\r\n" + longB, longA + " " + longB},
  };
  for (const Case& c : cases) {
    for (bool marked : {true, false}) {
      SCOPED_TRACE(std::string(c.What) + (marked ? ", marked" : ", unmarked"));
      TFastIni ini("");
      ini.SetEndMark(marked);
      ini.WriteString("S", "Before", "1");
      ini.WriteString("S", "K", c.Text);
      ini.WriteString("S", "After", "2");
      // A long line as it stands beside the mended one.
      ini.WriteString("S", "Long", longA);
      ini.WriteString("T", "Next", "3");
      EXPECT_EQ(ini.ReadString("S", "K", ""), c.Text);
      ini.Rename(File(), false);
      const std::string bytes = Written(ini);
      EXPECT_EQ(ini.RenderFile(), bytes);
      TFastIni back(File());
      EXPECT_FALSE(back.Damaged()) << back.DamageNote();
      EXPECT_EQ(back.ReadString("S", "K", "none"), c.Back);
      EXPECT_EQ(back.ReadString("S", "Before", ""), "1");
      EXPECT_EQ(back.ReadString("S", "After", ""), "2");
      EXPECT_EQ(back.ReadString("S", "Long", ""), longA);
      EXPECT_EQ(back.ReadString("T", "Next", ""), "3");
      std::vector<std::string> sections, lines;
      back.ReadSections(sections);
      EXPECT_EQ(sections, (std::vector<std::string>{"S", "T"}));
      back.ReadSectionValues("S", lines);
      EXPECT_EQ(lines.size(), 4u);
      // Every line end of the file is one the writer put there.
      const std::ptrdiff_t fileLines = marked ? 11 : 9;
      EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), fileLines);
      EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\r'), fileLines);
      EXPECT_EQ(bytes.find('\0'), std::string::npos);
      std::vector<std::string> storeLines;
      ini.GetStrings(storeLines);
      ASSERT_EQ(storeLines.size(), 9u);
      EXPECT_EQ(storeLines[2].find_first_of(Bytes("\r\n\0")), std::string::npos);
    }
  }
  // Section names, key names and rows: each line end one blank, and a name
  // read back trimmed.
  for (const std::string& end : {std::string("\r\n"), std::string("\r"), std::string("\n"), Bytes("\0")}) {
    SCOPED_TRACE(::testing::PrintToString(end));
    TFastIni ini("");
    ini.SetEndMark(true);
    ini.WriteString("Sec" + end + "tion", "K" + end + "ey", "v");
    ini.WriteString("Sec" + end + "tion", "Other", "w" + end);
    ini.WriteRawString("Rows", "1E9" + end + "0.5 0");
    ini.WriteRawString("Rows", end + "2E9 0.25 0" + end);
    ini.Rename(File(), false);
    ini.UpdateFile();
    TFastIni back(File());
    EXPECT_FALSE(back.Damaged()) << back.DamageNote();
    EXPECT_EQ(back.ReadString("Sec tion", "K ey", ""), "v");
    EXPECT_EQ(back.ReadString("Sec tion", "Other", ""), "w");
    std::vector<std::string> rows;
    back.ReadSectionValues("Rows", rows);
    EXPECT_EQ(rows, (std::vector<std::string>{"1E9 0.5 0", "2E9 0.25 0"}));
  }
}

TEST_F(FastIniTest, ReadingGrammar) {
  WriteFileBytes(File(),
                 "lost=1\r\n"            // before the first header
                 "orphan line\r\n"
                 "[S]\r\n"
                 "; comment\r\n"
                 "  ;[NotASection]\r\n"
                 "\r\n"
                 "#hash=kept\r\n"
                 "raw row 1 2\r\n"
                 "[\r\n"                 // no header: raw line
                 "[open\r\n"             // no header: raw line
                 "=novalue\r\n"
                 "empty=\r\n"
                 "[   ]\r\n"             // empty section name
                 "k=v\r\n");
  TFastIni ini(File());
  std::vector<std::string> sections;
  ini.ReadSections(sections);
  EXPECT_EQ(sections, (std::vector<std::string>{"S", ""}));
  std::vector<std::string> lines;
  ini.ReadSectionValues("S", lines);
  EXPECT_EQ(lines, (std::vector<std::string>{"#hash=kept", "raw row 1 2", "[", "[open", "=novalue", "empty="}));
  std::vector<std::string> names;
  ini.ReadSection("S", names);
  EXPECT_EQ(names, (std::vector<std::string>{"#hash", "", "", "", "", "empty"}));
  EXPECT_EQ(ini.ReadString("S", "", "d"), "novalue");
  EXPECT_EQ(ini.ReadString("S", "empty", "d"), "");
  EXPECT_TRUE(ini.ValueExists("S", "empty"));
  EXPECT_EQ(ini.ReadString("", "k", ""), "v");
  EXPECT_EQ(ini.LinesBeforeSections(), (std::vector<std::string>{"lost=1", "orphan line"}));
  EXPECT_EQ(Written(ini), "lost=1\r\norphan line\r\n"
                          "[S]\r\n#hash=kept\r\nraw row 1 2\r\n[\r\n[open\r\n=novalue\r\nempty=\r\n\r\n[]\r\nk=v\r\n\r\n");
}

// Keys a hand or another tool put before the first section header belong
// to nobody the program knows: a store read from the file writes them back
// before its first section, whatever it changed in the sections; comments
// and blank lines go as everywhere. A file with the end mark holds nothing
// there, and a file without any section keeps none of them.
TEST_F(FastIniTest, LinesBeforeTheFirstSectionAreWrittenBackBeforeIt) {
  struct {
    const char* What;
    std::string File;
    bool Marked;
    std::string Written;  // after [Plugins] is written anew with A=new
  } const cases[] = {
      {"a key before the sections", "orphan=1\r\n[Plugins]\r\nA=old\r\n", false,
       "orphan=1\r\n[Plugins]\r\nA=new\r\n\r\n"},
      {"keys, a row, a comment and blanks before another tool's section",
       "; note\r\n\r\n  b = 2 \r\nrow\r\n#hash\r\n[Other]\r\nx=1\r\n[Plugins]\r\nA=old\r\n", false,
       "b=2\r\nrow\r\n#hash\r\n[Other]\r\nx=1\r\n\r\n[Plugins]\r\nA=new\r\n\r\n"},
      {"a key in Windows-1252", "\xE9t\xE9=1\n[Plugins]\nA=old\n", false,
       "\xE9t\xE9=1\r\n[Plugins]\r\nA=new\r\n\r\n"},
      {"a key in a UTF-8 file", "\xEF\xBB\xBF\xE6\x97\xA5=1\r\n[Plugins]\r\nA=old\r\n", false,
       "\xEF\xBB\xBF\xE6\x97\xA5=1\r\n[Plugins]\r\nA=new\r\n\r\n"},
      // As the file's first bytes in Windows-1252, "þÿ", "ÿþ" and "ï»¿" would
      // read as a byte-order mark: the file is written as UTF-8 with its mark.
      {"a key whose Windows-1252 bytes read as UTF-16's big-endian mark",
       "; note\r\n\xFE\xFF=1\r\n[Plugins]\r\nA=old\r\n", false,
       "\xEF\xBB\xBF\xC3\xBE\xC3\xBF=1\r\n[Plugins]\r\nA=new\r\n\r\n"},
      {"a key whose Windows-1252 bytes read as UTF-16's little-endian mark",
       "; note\r\n\xFF\xFE=1\r\n[Plugins]\r\nA=old\r\n", false,
       "\xEF\xBB\xBF\xC3\xBF\xC3\xBE=1\r\n[Plugins]\r\nA=new\r\n\r\n"},
      {"a key whose Windows-1252 bytes read as UTF-8's mark", "; note\r\n\xEF\xBB\xBFx=1\r\n[Plugins]\r\nA=old\r\n",
       false, "\xEF\xBB\xBF\xC3\xAF\xC2\xBB\xC2\xBFx=1\r\n[Plugins]\r\nA=new\r\n\r\n"},
      {"keys without any section", "orphan=1\r\nAutoSave=1\r\n", false, "[Plugins]\r\nA=new\r\n\r\n"},
      {"written with the end mark", "orphan=1\r\n[Plugins]\r\nA=old\r\n", true,
       std::string(kIniOpeningMark) + "\r\n[Plugins]\r\nA=new\r\n\r\n" + std::string(kIniClosingMark) + "\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    WriteFileBytes(File(), c.File);
    TFastIni ini(File());
    ini.SetEndMark(c.Marked);
    ini.EraseSection("Plugins");
    ini.WriteString("Plugins", "A", "new");
    EXPECT_EQ(Written(ini), c.Written);
    TFastIni back(File());
    EXPECT_FALSE(back.Damaged()) << back.DamageNote();
    EXPECT_EQ(back.ReadString("Plugins", "A", ""), "new");
    // Written again unchanged, also when read in chunks.
    back.SetEndMark(c.Marked);
    EXPECT_EQ(Written(back), c.Written);
    LoadTuning chunks(0, 3);
    TFastIni inChunks(File());
    EXPECT_EQ(inChunks.LinesBeforeSections(), back.LinesBeforeSections());
  }
}

TEST_F(FastIniTest, LineBreaksOfEveryKindAndNoFinalBreak) {
  WriteFileBytes(File(), "[S]\rA=1\nB=2\r\n\r\n\n\rC=3");
  TFastIni ini(File());
  std::vector<std::string> lines;
  ini.ReadSectionValues("S", lines);
  EXPECT_EQ(lines, (std::vector<std::string>{"A=1", "B=2", "C=3"}));
}

TEST_F(FastIniTest, ReadSectionAndValuesOfAMissingSectionClearTheList) {
  TFastIni ini(File());
  std::vector<std::string> list{"stale"};
  ini.ReadSection("none", list);
  EXPECT_TRUE(list.empty());
  list = {"stale"};
  ini.ReadSectionValues("none", list);
  EXPECT_TRUE(list.empty());
  ini.EraseSection("none");
  ini.DeleteKey("none", "k");
  EXPECT_FALSE(ini.SectionExists("none"));
}

TEST_F(FastIniTest, ErasedSettingsSectionMovesToTheEnd) {
  WriteFileBytes(File(), "[Device]\r\nModel=3\r\n[View]\r\nColor=$FF\r\n");
  TFastIni ini(File());
  ini.EraseSection("Device");
  ini.WriteInteger("Device", "Model", 4);
  EXPECT_EQ(Written(ini), "[View]\r\nColor=$FF\r\n\r\n[Device]\r\nModel=4\r\n\r\n");
}

// ------------------------------------------------------------ typed values

TEST_F(FastIniTest, ReadIntegerForms) {
  struct Case {
    const char* text;
    int32_t expected;
  } cases[] = {
      {"0x1F", 31}, {"0X1f", 31}, {"$1F", 31}, {"$1f", 31}, {"1F", -7}, {"", -7}, {"0x", -7}, {"$", -7},
      {"-", -7}, {"12", 12}, {"-12", -12}, {"+12", 12}, {"007", 7}, {"1.5", -7}, {"12 ", -7},
      {"2147483647", 2147483647}, {"-2147483648", std::numeric_limits<int32_t>::min()}, {"2147483648", -7},
      {"-2147483649", -7}, {"99999999999999999999", -7}, {"$FFFFFFFF", -1}, {"0xFFFFFFFF", -1},
      {"$100000000", -7}, {"$00000000FF", 255}, {"0x0x1", -7},
  };
  TFastIni ini("");
  for (const Case& c : cases) {
    ini.WriteString("S", "K", c.text);
    EXPECT_EQ(ini.ReadInteger("S", "K", -7), c.expected) << '"' << c.text << '"';
  }
  EXPECT_EQ(ini.ReadInteger("S", "missing", 5), 5);
}

TEST_F(FastIniTest, ReadBoolIsIntegerNotZero) {
  TFastIni ini("");
  ini.WriteString("S", "two", "2");
  ini.WriteString("S", "zero", "0");
  ini.WriteString("S", "word", "yes");
  EXPECT_TRUE(ini.ReadBool("S", "two", false));
  EXPECT_FALSE(ini.ReadBool("S", "zero", true));
  EXPECT_TRUE(ini.ReadBool("S", "word", true));
  EXPECT_FALSE(ini.ReadBool("S", "word", false));
  EXPECT_TRUE(ini.ReadBool("S", "missing", true));
}

TEST_F(FastIniTest, ReadFloatTakesCommaOrPoint) {
  struct Case {
    const char* text;
    double expected;
  } cases[] = {
      {"1.5", 1.5}, {"1,5", 1.5}, {"-2.5E-3", -2.5e-3}, {"1e3", 1000.0}, {"+4", 4.0}, {".5", 0.5},
      {"5.", 5.0}, {"1E15", 1e15}, {"1.000,5", -9.0}, {"", -9.0}, {"abc", -9.0}, {"1e", -9.0},
      {"1.5x", -9.0}, {"NAN", -9.0}, {"INF", -9.0}, {"1e-400", 0.0}, {"1e400", -9.0}, {"0.000e999", 0.0},
      {"0x10", -9.0},
  };
  TFastIni ini("");
  for (const Case& c : cases) {
    ini.WriteString("S", "K", c.text);
    EXPECT_EQ(ini.ReadFloat("S", "K", -9.0), c.expected) << '"' << c.text << '"';
  }
}

TEST_F(FastIniTest, WriteFloatTextForms) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {0.0, "0"},
      {-0.0, "0"},
      {0.00001, "1E-5"},
      {0.1, "0.1"},
      {0.0001, "0.0001"},
      {1234.5, "1234.5"},
      {100.0, "100"},
      {1e15, "1E15"},
      {0.00000000015, "1.5E-10"},
      {-2.5, "-2.5"},
      {1.0 / 3.0, "0.333333333333333"},
      {2.0 / 3.0, "0.666666666666667"},
      {123456789012345.6, "123456789012346"},
      {999999999999999.9, "1E15"},
      {1.23e20, "1.23E20"},
      {-1e-300, "-1E-300"},
      {0.00012345678901234567, "0.000123456789012346"},
      {0.000099999999999999999, "0.0001"},  // rounds up into plain range
      {1e14, "100000000000000"},
      {6000.0, "6000"},
      {-0.02, "-0.02"},
      {kInfinity, "INF"},
  };
  TFastIni ini("");
  for (const Case& c : cases) {
    ini.WriteFloat("S", "K", c.value);
    EXPECT_EQ(ini.ReadString("S", "K", ""), c.text) << c.value;
    if (std::isfinite(c.value)) {
      EXPECT_NEAR(ini.ReadFloat("S", "K", 7.0), c.value, std::fabs(c.value) * 1e-14);
    }
  }
}

TEST_F(FastIniTest, BinaryStreamIsUpperCaseHexFromThePosition) {
  TFastIni ini(File());
  TMemoryStream out(std::vector<uint8_t>{0xDE, 0xAD, 0x00, 0xab, 0x10, 0xFF});
  out.SetPosition(1);
  ini.WriteBinaryStream("S", "Data", out);
  EXPECT_EQ(out.Position(), 1u);
  EXPECT_EQ(ini.ReadString("S", "Data", ""), "AD00AB10FF");

  TMemoryStream in;
  EXPECT_EQ(ini.ReadBinaryStream("S", "Data", in), 5);
  EXPECT_EQ(in.Position(), 0u);
  EXPECT_EQ(in.Bytes(), (std::vector<uint8_t>{0xAD, 0x00, 0xAB, 0x10, 0xFF}));

  // Appending at the end of a stream that holds data already.
  TMemoryStream tail(std::vector<uint8_t>{1, 2});
  tail.SetPosition(2);
  EXPECT_EQ(ini.ReadBinaryStream("S", "Data", tail), 5);
  EXPECT_EQ(tail.Position(), 2u);
  EXPECT_EQ(tail.Bytes(), (std::vector<uint8_t>{1, 2, 0xAD, 0x00, 0xAB, 0x10, 0xFF}));
}

// Every byte value, at every offset of the sixteen-byte runs the encoder
// takes at once, and tails of every length.
TEST_F(FastIniTest, BinaryStreamOfEveryByteAndLength) {
  std::vector<uint8_t> bytes(256 + 40);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 256);
  TFastIni ini(File());
  for (size_t n : {size_t{1}, size_t{15}, size_t{16}, size_t{17}, size_t{33}, bytes.size()}) {
    TMemoryStream out(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n)));
    ini.WriteBinaryStream("S", "Data", out);
    std::string expected;
    char hex[3];
    for (size_t i = 0; i < n; ++i) {
      std::snprintf(hex, sizeof hex, "%02X", bytes[i]);
      expected += hex;
    }
    EXPECT_EQ(ini.ReadString("S", "Data", ""), expected) << n;
  }
}

// UpdateFile writes what RenderFile shows: long lines from where they
// stand, short ones gathered; text beyond ASCII in Windows-1252 or UTF-8.
TEST_F(FastIniTest, UpdateFileWritesTheRenderedBytes) {
  for (const std::string& extra : {std::string("plain"), std::string("caf\xC3\xA9"), std::string("\xE2\x88\x9A")}) {
    TFastIni ini(File());
    ini.WriteString("A", "Short", "1");
    ini.WriteString("A", "Long", std::string(20000, 'x'));
    ini.WriteString("A", "After", extra);
    ini.WriteString("B", "Exactly", std::string(16 * 1024, 'y'));
    ini.WriteString("B", "Below", std::string(16 * 1024 - 1, 'z'));
    ini.WriteRawString("C", std::string(40000, 'w'));
    EXPECT_EQ(Written(ini), ini.RenderFile()) << extra;
  }
}

TEST_F(FastIniTest, EmptyBinaryStreamWritesTheKeyAndReadsAsNothing) {
  TFastIni ini(File());
  TMemoryStream empty;
  ini.WriteBinaryStream("S", "Data", empty);
  TMemoryStream atEnd(std::vector<uint8_t>{1, 2, 3});
  atEnd.SetPosition(3);
  ini.WriteBinaryStream("S", "Tail", atEnd);
  EXPECT_EQ(Written(ini), "[S]\r\nData=\r\nTail=\r\n\r\n");
  TMemoryStream in(std::vector<uint8_t>{9, 9});
  in.SetPosition(1);
  EXPECT_EQ(ini.ReadBinaryStream("S", "Data", in), 0);
  EXPECT_EQ(ini.ReadBinaryStream("S", "missing", in), 0);
  EXPECT_EQ(in.Bytes(), (std::vector<uint8_t>{9, 9}));
  EXPECT_EQ(in.Position(), 1u);
}

TEST_F(FastIniTest, MalformedHexStopsDecodingAndZeroFillsTheRest) {
  TFastIni ini("");
  struct Case {
    const char* text;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"0a1B2", {0x0A, 0x1B}},              // odd last digit ignored, either case
      {"01G2ABCD", {0x01, 0x00, 0x00, 0x00}},  // stops at "G2"
      {"0102 304", {0x01, 0x02, 0x00, 0x00}},  // blank inside
      {"zz", {0x00}},
  };
  for (const Case& c : cases) {
    // Stale bytes under the decoded range must not show through.
    TMemoryStream s(std::vector<uint8_t>(c.bytes.size(), 0xEE));
    s.SetPosition(0);
    ini.WriteString("S", "K", c.text);
    int32_t n = ini.ReadBinaryStream("S", "K", s);
    EXPECT_EQ(n, static_cast<int32_t>(2 * c.bytes.size())) << c.text;
    std::vector<uint8_t> expected = c.bytes;
    expected.resize(2 * c.bytes.size(), 0);  // the stream grew by n bytes
    EXPECT_EQ(s.Bytes(), expected) << c.text;
  }
}

TEST_F(FastIniTest, ReadBinaryStreamBeyondTheEndStaysInBounds) {
  TFastIni ini("");
  ini.WriteString("S", "K", "A1B2");
  TMemoryStream s(std::vector<uint8_t>{7});
  s.SetPosition(4);
  EXPECT_EQ(ini.ReadBinaryStream("S", "K", s), 2);
  EXPECT_EQ(s.Bytes(), (std::vector<uint8_t>{7, 0, 0, 0, 0xA1, 0xB2}));
}

TEST_F(FastIniTest, DateAndTimeRoundTrip) {
  TFastIni ini("");
  const TDateTime when = 45000.0 + (13.0 * 3600 + 5 * 60 + 9) / 86400.0;  // 2023-03-15 13:05:09
  ini.WriteDate("S", "D", when);
  ini.WriteTime("S", "T", when);
  ini.WriteDateTime("S", "DT", when);
  EXPECT_EQ(ini.ReadString("S", "D", ""), "2023-03-15");
  EXPECT_EQ(ini.ReadString("S", "T", ""), "13:05:09");
  EXPECT_EQ(ini.ReadString("S", "DT", ""), "2023-03-15 13:05:09");
  EXPECT_EQ(ini.ReadDate("S", "D", -1), 45000.0);
  EXPECT_NEAR(ini.ReadTime("S", "T", -1), when - 45000.0, 1e-9);
  EXPECT_NEAR(ini.ReadDateTime("S", "DT", -1), when, 1e-9);
  EXPECT_EQ(ini.ReadDate("S", "T", -1), -1);
  ini.WriteString("S", "bad", "2023-02-30");
  EXPECT_EQ(ini.ReadDate("S", "bad", -1), -1);
  EXPECT_EQ(ini.ReadDateTime("S", "bad", -1), -1);
  ini.WriteString("S", "bad", "25:00");
  EXPECT_EQ(ini.ReadTime("S", "bad", -1), -1);
  EXPECT_EQ(ini.ReadDate("S", "missing", 3.0), 3.0);
}

// --------------------------------------------------------- write helpers

TEST_F(FastIniTest, WriteUnlessDefaultHelpers) {
  TFastIni ini(File());
  EXPECT_FALSE(WriteIntegerIfChanged(ini, "S", "I", 5, 5));
  EXPECT_TRUE(WriteIntegerIfChanged(ini, "S", "I", 6, 5));
  EXPECT_FALSE(WriteBoolIfChanged(ini, "S", "B", true, true));
  EXPECT_TRUE(WriteBoolIfChanged(ini, "S", "B", false, true));
  EXPECT_FALSE(WriteStringIfChanged(ini, "S", "T", "abc", "abc"));
  EXPECT_TRUE(WriteStringIfChanged(ini, "S", "T", "ABC", "abc"));
  EXPECT_FALSE(WriteFloatIfChanged(ini, "S", "F", 1.0, 1.0 + 1e-48));
  EXPECT_TRUE(WriteFloatIfChanged(ini, "S", "F", 1e-46, 0.0));
  EXPECT_EQ(Written(ini), "[S]\r\nI=6\r\nB=0\r\nT=ABC\r\nF=1E-46\r\n\r\n");

  // Rewriting a settings section: a key equal to its default vanishes.
  TFastIni again(File());
  again.EraseSection("S");
  EXPECT_FALSE(WriteIntegerIfChanged(again, "S", "I", 5, 5));
  again.WriteString("Other", "x", "1");
  EXPECT_EQ(Written(again), "[Other]\r\nx=1\r\n\r\n");
}

TEST(FastIniFolder, GetExeFolderEndsInExactlyOneSeparator) {
  ovra::platform::SetProgramFolder("/opt/ovra/");
  EXPECT_EQ(GetExeFolder(), "/opt/ovra/");
  ovra::platform::SetProgramFolder("/");
  EXPECT_EQ(GetExeFolder(), "/");
  ovra::platform::SetProgramFolder("");
  std::string real = GetExeFolder();
  ASSERT_FALSE(real.empty());
  EXPECT_EQ(real.back(), '/');
  if (real.size() > 1) {
    EXPECT_NE(real[real.size() - 2], '/');
  }
}

// ------------------------------------------------------------- encodings

TEST_F(FastIniTest, TextIsWrittenInWindows1252) {
  TFastIni ini(File());
  ini.WriteString("Ma\xC3\x9F", "Einheit", "\xC2\xB5" "V \xE2\x82\xAC");  // "Maß", "µV €"
  EXPECT_EQ(Written(ini), "[Ma\xDF]\r\nEinheit=\xB5V \x80\r\n\r\n");
  TFastIni again(File());
  EXPECT_EQ(again.ReadString("Ma\xC3\x9F", "Einheit", ""), "\xC2\xB5" "V \xE2\x82\xAC");
}

TEST_F(FastIniTest, TextOutsideWindows1252MakesAUtf8FileWithBom) {
  TFastIni ini(File());
  ini.WriteString("S", "A", "\xC3\xA9");           // é: representable
  ini.WriteString("S", "B", "\xCE\xA9 \xE6\x97\xA5");  // Ω 日: not
  EXPECT_EQ(Written(ini), "\xEF\xBB\xBF[S]\r\nA=\xC3\xA9\r\nB=\xCE\xA9 \xE6\x97\xA5\r\n\r\n");
  TFastIni again(File());
  EXPECT_EQ(again.ReadString("S", "A", ""), "\xC3\xA9");
  EXPECT_EQ(again.ReadString("S", "B", ""), "\xCE\xA9 \xE6\x97\xA5");
}

TEST_F(FastIniTest, ReadersAcceptByteOrderMarks) {
  // "[S]\r\nK=é€\r\n" in three encodings.
  const std::string expected = "\xC3\xA9\xE2\x82\xAC";
  std::string le = Bytes("\xFF\xFE[\0S\0]\0\r\0\n\0K\0=\0\xE9\0\xAC\x20\r\0\n\0");
  std::string be = Bytes("\xFE\xFF\0[\0S\0]\0\r\0\n\0K\0=\0\xE9\x20\xAC\0\r\0\n");
  std::string u8 = "\xEF\xBB\xBF[S]\r\nK=" + expected + "\r\n";
  for (const std::string& bytes : {le, be, u8}) {
    WriteFileBytes(File(), bytes);
    TFastIni ini(File());
    EXPECT_EQ(ini.ReadString("S", "K", "none"), expected);
  }
}

TEST_F(FastIniTest, NulCharacterEndsTheText) {
  WriteFileBytes(File(), Bytes("[S]\r\nA=1\r\nB=2\0\r\nC=3\r\n"));
  TFastIni ini(File());
  EXPECT_EQ(ini.ReadString("S", "A", ""), "1");
  EXPECT_EQ(ini.ReadString("S", "B", ""), "2");
  EXPECT_FALSE(ini.ValueExists("S", "C"));
  WriteFileBytes(File("w.ini"), Bytes("\xFF\xFE[\0S\0]\0\n\0A\0=\0" "1\0\0\0B\0=\0" "2\0"));
  TFastIni wide(File("w.ini"));
  EXPECT_EQ(wide.ReadString("S", "A", ""), "1");
  EXPECT_FALSE(wide.ValueExists("S", "B"));
}

// The NUL ends the text in every encoding, before the code page is
// decided: a high byte after it neither counts nor is decoded.
TEST_F(FastIniTest, NulEndsTheTextBeforeTheDecoding) {
  struct Case {
    std::string Bytes, A;
    bool B;
  } cases[] = {
      {Bytes("\xEF\xBB\xBF[S]\r\nA=\xC3\xA9\0\r\nB=2\r\n"), "\xC3\xA9", false},  // UTF-8
      {Bytes("[S]\r\nA=\xE9\0\r\nB=2\r\n"), "\xC3\xA9", false},                   // Windows-1252
      {Bytes("[S]\r\nA=1\0\xE9\r\nB=2\r\n"), "1", false},                          // ASCII up to the NUL
      {Bytes("[S]\r\nA=\xE9\r\nB=2\r\n"), "\xC3\xA9", true},                       // no NUL
  };
  for (const Case& c : cases) {
    WriteFileBytes(File(), c.Bytes);
    TFastIni ini(File());
    EXPECT_EQ(ini.ReadString("S", "A", "none"), c.A) << c.Bytes;
    EXPECT_EQ(ini.ValueExists("S", "B"), c.B) << c.Bytes;
  }
}

// ------------------------------------------------------------- bad input

TEST_F(FastIniTest, MissingEmptyAndNamelessStoresAreEmpty) {
  TFastIni missing(File("missing.ini"));
  std::vector<std::string> sections{"stale"};
  missing.ReadSections(sections);
  EXPECT_TRUE(sections.empty());
  WriteFileBytes(File("empty.ini"), "");
  TFastIni empty(File("empty.ini"));
  empty.ReadSections(sections);
  EXPECT_TRUE(sections.empty());
  TFastIni memory("");
  memory.WriteString("S", "K", "v");
  EXPECT_EQ(memory.ReadString("S", "K", ""), "v");
  EXPECT_TRUE(memory.FileName().empty());
}

TEST_F(FastIniTest, DirectoryIsNoFileAndCannotBeWritten) {
  const std::string path = dir_.Path() + "folder.ini";
  ASSERT_TRUE(ovra::platform::ForceDirectories(path));
  TFastIni ini(path);
  EXPECT_FALSE(ini.SectionExists("S"));
  ini.WriteString("S", "K", "v");
  EXPECT_THROW(ini.UpdateFile(), EFileError);
  EXPECT_EQ(ini.ReadString("S", "K", ""), "v");
}

TEST_F(FastIniTest, UnreadableFileThrows) {
  // A regular file whose read fails even for root: the process's memory
  // at address 0.
  EXPECT_THROW(TFastIni ini("/proc/self/mem"), EFileError);
  TFastIni other("");
  EXPECT_THROW(other.Rename("/proc/self/mem", true), EFileError);
  if (RunningAsRoot()) return;
  WriteFileBytes(File(), "[S]\r\nK=v\r\n");
  ASSERT_EQ(::chmod(File().c_str(), 0), 0);
  EXPECT_THROW(TFastIni ini(File()), EFileError);
}

TEST_F(FastIniTest, FailedWriteLeavesTheOldFileAndTheStoreIntact) {
  TFastIni noFolder(dir_.Path() + "no/such/folder/x.ini");
  noFolder.WriteString("S", "K", "v");
  EXPECT_THROW(noFolder.UpdateFile(), EFileError);
  EXPECT_EQ(noFolder.ReadString("S", "K", ""), "v");

  // A write cut short (file size limit) must not touch the old file.
  const std::string old = "[Old]\r\nK=1\r\n\r\n";
  WriteFileBytes(File(), old);
  TFastIni ini(File());
  ini.WriteString("New", "K", std::string(100000, 'x'));
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  EXPECT_THROW(ini.UpdateFile(), EFileError);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(ReadFileBytes(File()), old);
  EXPECT_EQ(ini.ReadString("New", "K", "").size(), 100000u);
  std::vector<std::string> leftovers;
  for (const auto& e : std::filesystem::directory_iterator(dir_.Path())) leftovers.push_back(e.path().filename());
  EXPECT_EQ(leftovers, (std::vector<std::string>{"test.ini"}));
}

TEST_F(FastIniTest, BinaryGarbageLoadsWithoutHarm) {
  std::string garbage;
  uint32_t x = 12345;
  for (int i = 0; i < 100000; ++i) {
    x = x * 1103515245u + 12345u;
    char c = static_cast<char>(x >> 24);
    garbage.push_back(c == 0 ? '[' : c);  // no NUL, so the whole text is parsed
  }
  garbage = "[S]\n" + garbage + "\n[T]\nK=v\n";
  WriteFileBytes(File(), garbage);
  TFastIni ini(File());
  EXPECT_EQ(ini.ReadString("T", "K", ""), "v");
  ini.UpdateFile();
  TFastIni again(File());
  std::vector<std::string> a, b;
  ini.GetStrings(a);
  again.GetStrings(b);
  EXPECT_EQ(a, b);
}

TEST_F(FastIniTest, HugeLineRoundTrips) {
  std::string big(6 * 1024 * 1024, 'A');
  big[12345] = 'B';
  TFastIni ini(File());
  ini.WriteString("S", "Big", big);
  ini.WriteString("S", "After", "x");
  ini.UpdateFile();
  TFastIni again(File());
  EXPECT_EQ(again.ReadString("S", "Big", ""), big);
  EXPECT_EQ(again.ReadString("S", "After", ""), "x");
}

// ------------------------------------------------- reading in chunks

std::vector<std::string> LinesOf(const std::string& file) {
  TFastIni ini(file);
  std::vector<std::string> lines;
  ini.GetStrings(lines);
  return lines;
}

// A file read in chunks on several threads gives the store the same lines
// as one read on one thread, wherever the chunk edges fall: inside a CR LF,
// on a NUL, inside the byte-order mark, on the last byte.
TEST_F(FastIniTest, ReadingInChunksGivesTheSameStore) {
  std::vector<std::string> files = {
      "[S]\r\nA=1\r\nB=2\r\n\r\n[T]\r\nC=3\r\n",
      "lead=1\n[S]\rA=1\n\rB=2\r\r\n[T]\n\nC=3",
      "[S]\r\n  key  =  value  \r\n; comment\r\nrow without equals\r\n[ T ]\r\nx=\r",
      Bytes("[S]\r\nA=1\r\nB=2\0\r\nC=3\r\n"),
      Bytes("[S]\r\nA=1\r\0\nB=2\r\n"),
      "\xEF\xBB\xBF[S]\r\nA=\xC3\xA9\r\nB=2\r\n",
      "[S]\r\nA=\xE9\x80\r\n",
      Bytes("\xFF\xFE[\0S\0]\0\r\0\n\0K\0=\0\xE9\0\r\0\n\0"),
      "\r\n\r\n[S]\r\n\r\n",
      "[S]",
      "\n",
  };
  // And some of random lines, breaks and blanks.
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  const char pieces[][8] = {"[S]", "[T]", "A=1", "B = 2", " C=3 ", ";c", "row", "=", "\r", "\n", "\r\n", "\r\n", "[", "]", " "};
  for (int f = 0; f < 40; ++f) {
    std::string text;
    const uint32_t count = 20 + next() % 80;
    for (uint32_t i = 0; i < count; ++i) text += pieces[(next() >> 8) % std::size(pieces)];
    files.push_back(text);
  }

  for (size_t f = 0; f < files.size(); ++f) {
    WriteFileBytes(File(), files[f]);
    std::vector<std::string> plain;
    {
      LoadTuning once(std::numeric_limits<size_t>::max(), 1);
      plain = LinesOf(File());
    }
    for (size_t chunk : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{64}}) {
      LoadTuning chunks(0, chunk);
      EXPECT_EQ(LinesOf(File()), plain) << "file " << f << ", chunks of " << chunk;
    }
  }
}

// A settings file in which nothing reads as a setting (no section header,
// yet text or a NUL) is told from an honest one: an empty file, comments
// and blank lines, CR LF or bare line ends, a byte-order mark, sections a
// user added, a file the store wrote. Read whole and read in chunks alike.
TEST_F(FastIniTest, AFileWithoutAnySettingIsToldFromAnHonestOne) {
  const std::string garbage = ovra::test::GarbageBytes(3001, 777);
  TFastIni written("");
  written.WriteString("Common", "AutoSave", "1");
  written.WriteString("ViewProperties", "FontName", "Tahoma");
  const std::string own = written.RenderFile();
  struct Case {
    const char* What;
    std::string Bytes;
    bool NoSetting;
  } const cases[] = {
      {"binary garbage", garbage, true},
      {"one line of text", "this is my setup, please keep it", true},
      {"keys without a section", "AutoSave=1\r\nModelIndex=2\r\n", true},
      {"zeros", std::string(512, '\0'), true},
      {"a NUL after a comment", Bytes("; mine\r\n\0\0\0"), true},
      {"text after comments", "; a comment\r\n# another\r\n\r\nplain words\r\n", true},
      {"an empty file", "", false},
      {"comments and blank lines", "; a comment\r\n\r\n  # another\n\n", false},
      {"a file the store wrote", own, false},
      {"with bare line ends", "[Common]\nAutoSave=1\n", false},
      {"a section a user added", "; mine\r\n[My notes]\r\nremember=the cable\r\n", false},
      {"a section without keys", "[Common]\r\n", false},
      {"with a byte-order mark", "\xEF\xBB\xBF[Common]\r\nAutoSave=1\r\n", false},
      {"UTF-16", Bytes("\xFF\xFE[\0S\0]\0\r\0\n\0K\0=\0\xE9\0\r\0\n\0"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    WriteFileBytes(File(), c.Bytes);
    {
      LoadTuning whole(std::numeric_limits<size_t>::max(), 1);
      EXPECT_EQ(TFastIni(File()).HoldsNoSetting(), c.NoSetting);
    }
    for (size_t chunk : {size_t{1}, size_t{7}, size_t{64}}) {
      LoadTuning chunks(0, chunk);
      EXPECT_EQ(TFastIni(File()).HoldsNoSetting(), c.NoSetting) << "chunks of " << chunk;
    }
  }
  // A store without a file, or whose file is gone, holds no refused file.
  EXPECT_FALSE(TFastIni("").HoldsNoSetting());
  EXPECT_FALSE(TFastIni(File("none.ini")).HoldsNoSetting());
}

// The lines of a large file point into the text the store read: they stay
// right through writes, deletes, a save and a reload.
TEST_F(FastIniTest, ALargeFileReadInChunksStaysRightThroughChanges) {
  std::string text = "[Data]\r\n";
  for (int i = 0; i < 2000; ++i) text += "Key" + std::to_string(i) + "=" + std::string(600, char('A' + i % 26)) + "\r\n";
  text += "[Tail]\r\nLast = end \r\n";
  WriteFileBytes(File(), text);
  LoadTuning chunks(1, 4096);
  TFastIni ini(File());
  EXPECT_EQ(ini.ReadString("Data", "Key1999", ""), std::string(600, char('A' + 1999 % 26)));
  EXPECT_EQ(ini.ReadString("Tail", "Last", ""), "end");
  ini.WriteString("Data", "Key7", "new");
  ini.DeleteKey("Data", "Key8");
  EXPECT_EQ(ini.ReadString("Data", "Key7", ""), "new");
  EXPECT_FALSE(ini.ValueExists("Data", "Key8"));
  EXPECT_EQ(ini.ReadString("Data", "Key9", ""), std::string(600, 'J'));
  ini.UpdateFile();
  ini.Rename(File(), true);
  EXPECT_EQ(ini.ReadString("Data", "Key7", ""), "new");
  EXPECT_EQ(ini.ReadString("Data", "Key0", ""), std::string(600, 'A'));
  EXPECT_FALSE(ini.ValueExists("Data", "Key8"));
  TFastIni plain("");
  {
    LoadTuning once(std::numeric_limits<size_t>::max(), 1);
    plain.Rename(File(), true);
  }
  EXPECT_EQ(plain.RenderFile(), ini.RenderFile());
}

// ------------------------------------------------------------- end mark

// A store written with the end mark opens and closes with the two comment
// lines, reads back as the same store, and is cut short after a cut
// anywhere before its closing line, whichever way the file is read.
TEST_F(FastIniTest, EndMarkTellsEveryCutFromTheWholeFile) {
  TFastIni ini(File());
  ini.SetEndMark(true);
  ini.WriteString("Kit", "Name", "K");
  ini.WriteFloat("Load", "OffsetZ0", 50.0);
  ini.WriteRawString("Load\\Data", "1E9 0.5 0");
  const std::string full = Written(ini);
  const std::string opening(kIniOpeningMark), closing(kIniClosingMark);
  EXPECT_EQ(full, opening + "\r\n[Kit]\r\nName=K\r\n\r\n[Load]\r\nOffsetZ0=50\r\n\r\n" +
                      "[Load\\Data]\r\n1E9 0.5 0\r\n\r\n" + closing + "\r\n");
  {
    TFastIni back(File());
    EXPECT_FALSE(back.CutShort());
    // The same store as without the mark (a store read writes no mark).
    EXPECT_EQ(back.RenderFile(), full.substr(opening.size() + 2, full.size() - opening.size() - closing.size() - 4));
    std::vector<std::string> sections;
    back.ReadSections(sections);
    EXPECT_EQ(sections, (std::vector<std::string>{"Kit", "Load", "Load\\Data"}));
    EXPECT_EQ(back.ReadFloat("Load", "OffsetZ0", 0.0), 50.0);
  }
  // Every cut but one that drops no more than the last line break.
  for (size_t cut = 0; cut < full.size(); ++cut) {
    const std::string part = File("cut" + std::to_string(cut) + ".ini");  // truncating can be slow
    WriteFileBytes(part, full.substr(0, cut));
    const bool expected = cut < full.size() - 2;
    EXPECT_EQ(TFastIni(part).CutShort(), expected) << cut;
    LoadTuning chunks(0, 7);  // the chunked reading of large files
    EXPECT_EQ(TFastIni(part).CutShort(), expected) << cut << " in chunks";
  }
  // A broken copy that left zeros where the end was.
  WriteFileBytes(File(), full.substr(0, full.size() - 9) + std::string(9, '\0'));
  EXPECT_TRUE(TFastIni(File()).CutShort());
  WriteFileBytes(File(), full + std::string(9, '\0'));
  EXPECT_FALSE(TFastIni(File()).CutShort());
  // Clear, a reload of another file and a store without a file forget it.
  WriteFileBytes(File(), full.substr(0, 40));
  TFastIni cut(File());
  ASSERT_TRUE(cut.CutShort());
  cut.Clear();
  EXPECT_FALSE(cut.CutShort());
  EXPECT_FALSE(TFastIni("").CutShort());
  EXPECT_FALSE(TFastIni(File("absent.ini")).CutShort());
}

// What an editor or another tool does to a marked file keeps it whole; a
// file without the opening line makes no promise and is never cut short.
TEST_F(FastIniTest, EndMarkSurvivesEditsAndUnmarkedFilesReadAsBefore) {
  const std::string opening(kIniOpeningMark), closing(kIniClosingMark);
  const std::string body = "[Load]\r\nOffsetZ0=50\r\nOffsetLoss=0\r\n\r\n";
  struct Case {
    const char* What;
    std::string Text;
    bool Cut;
  } const cases[] = {
      {"as written", opening + "\r\n" + body + closing + "\r\n", false},
      {"a value edited", opening + "\r\n[Load]\r\nOffsetZ0=75\r\nOffsetLoss=0\r\n\r\n" + closing + "\r\n", false},
      {"a key added", opening + "\r\n" + body + "Extra=1\r\n" + closing, false},
      {"line feeds only, blanks around", "  " + opening + " \n[Load]\nOffsetZ0=50\n\n\t" + closing + "  \n\n\n", false},
      {"a byte-order mark", "\xEF\xBB\xBF" + opening + "\r\n" + body + closing + "\r\n", false},
      {"a code page character", opening + "\r\n[Load]\r\nName=\xE9\r\n" + closing + "\r\n", false},
      {"the closing line lost", opening + "\r\n" + body, true},
      {"the closing line edited", opening + "\r\n" + body + "; End of fil\r\n", true},
      {"cut inside a value", opening + "\r\n[Load]\r\nOffsetZ0=5", true},
      {"nothing but the opening line", opening + "\r\n", true},
      {"a beginning of the opening line", opening.substr(0, 12), true},
      {"empty", "", true},
      {"blanks only", " \r\n\r\n", true},
      {"unmarked", body, false},
      {"unmarked, cut inside a value", "[Load]\r\nOffsetZ0=5", false},
      {"a comment first", "; notes\r\n" + opening + "\r\n" + body, false},
      {"the closing line alone", body + closing + "\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(IniTextCutShort(c.Text), c.Cut);
    WriteFileBytes(File(), c.Text);
    TFastIni ini(File());
    EXPECT_EQ(ini.CutShort(), c.Cut);
  }
  // A file written as UTF-8 with a byte-order mark, cut inside the mark.
  for (const char* part : {"\xEF", "\xEF\xBB"}) {
    WriteFileBytes(File(), part);
    EXPECT_TRUE(TFastIni(File()).CutShort()) << part;
  }
  // Text in UTF-16 is checked once decoded.
  std::string utf16 = "\xFF\xFE";
  for (char ch : opening + "\r\n" + body) utf16 += std::string{ch, '\0'};
  WriteFileBytes(File(), utf16);
  EXPECT_TRUE(TFastIni(File()).CutShort());
  for (char ch : closing) utf16 += std::string{ch, '\0'};
  WriteFileBytes(File(), utf16);
  EXPECT_FALSE(TFastIni(File()).CutShort());
}

// A marked file in which one line is not what its writer puts there (a
// header or a key that lost a character, stray text) is damaged at that
// line, read in one piece or in chunks; the store holds the same lines as
// the same text without the opening line, which is never checked.
TEST_F(FastIniTest, AMarkedFileWithALineItsWriterCannotHaveWrittenIsDamaged) {
  const std::vector<std::string> written = {
      std::string(kIniOpeningMark),  // 1
      "[Kit]",                       // 2
      "Name=K",                      // 3
      "Description=D",               // 4
      "",                            // 5
      "[Load]",                      // 6
      "OffsetZ0=50",                 // 7
      "OffsetLoss=0",                // 8
      "",                            // 9
      "[Load\\Data]",                // 10
      "1E9 0.5 0",                   // 11
      "2E9 0.25 0",                  // 12
      "",                            // 13
      "[Open]",                      // 14
      "C0=1",                        // 15
      "",                            // 16
      std::string(kIniClosingMark),  // 17
  };
  struct Case {
    const char* What;
    size_t Line;         // the line replaced (from 1)
    const char* Text;    // its new text; with Insert, a line put before it
    bool Insert;
    size_t Damaged;      // the damaged line expected, 0 = none
    size_t RowBefore;    // for a key among rows, the last row before it
  } const cases[] = {
      {"as written", 3, "Name=K", false, 0, 0},
      {"a header without ']' after keys", 6, "[LoadU", false, 6, 0},
      {"a header without '[' after keys", 6, "ZLoad]", false, 6, 0},
      {"a header of rows without ']'", 10, "[Load\\DataU", false, 10, 0},
      {"a header of rows without '['", 10, "ZLoad\\Data]", false, 10, 0},
      {"a header without ']' after rows", 14, "[OpenU", false, 14, 0},
      {"a header without '[' after rows", 14, "ZOpen]", false, 15, 14},
      {"the first header without ']'", 2, "[KitU", false, 2, 0},
      {"the first key without '='", 3, "Name-K", false, 4, 3},
      {"a key without '='", 4, "Description<D", false, 4, 0},
      {"the last key without '='", 8, "OffsetLoss?0", false, 8, 0},
      {"stray text among keys", 8, "hello", true, 8, 0},
      {"stray text before the first header", 2, "stray", true, 2, 0},
      {"a row that became a key", 12, "2E9 0.=5 0", false, 12, 11},
      {"a key among rows", 13, "Extra=1", true, 13, 12},
      // What an editor or a hand does that keeps the file whole.
      {"a value edited", 7, "OffsetZ0=75", false, 0, 0},
      {"a key added", 8, "Extra=1", true, 0, 0},
      {"a key with blanks", 7, "  OffsetZ0 = 50 ", false, 0, 0},
      {"a row added", 12, "1.5E9 0.4 0", true, 0, 0},
      {"a comment among keys", 7, "; the line impedance", true, 0, 0},
      {"a comment among rows", 12, "; measured", true, 0, 0},
      {"a bracket inside a comment", 2, "; [Kit", true, 0, 0},
      {"a '#' comment before the first header", 2, "# notes", true, 0, 0},
      {"a '#' comment among keys", 7, "# the line impedance", true, 0, 0},
      {"an indented '#' comment holding '='", 8, " \t#OffsetLoss=1", true, 0, 0},
      {"a '#' comment among rows", 12, "# measured", true, 0, 0},
      {"a '#' comment holding '=' among rows", 12, "# f=1E9", true, 0, 0},
      {"a '#' comment between sections", 14, "#[Open] follows", true, 0, 0},
      {"a '#' comment after the last section", 17, "#", true, 0, 0},
      {"an empty section", 14, "[Empty]", true, 0, 0},
      {"a blank line", 3, " \t", true, 0, 0},
  };
  const std::vector<std::string> endings = {"\r\n", "\n", "\r"};
  for (const Case& c : cases) {
    for (const std::string& eol : endings) {
      SCOPED_TRACE(std::string(c.What) + (eol == "\r\n" ? "" : eol == "\n" ? ", LF" : ", CR"));
      std::vector<std::string> lines = written;
      if (c.Insert)
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(c.Line - 1), c.Text);
      else
        lines[c.Line - 1] = c.Text;
      std::string text;
      for (const std::string& l : lines) text += l + eol;
      WriteFileBytes(File(), text);
      TFastIni marked(File());
      EXPECT_FALSE(marked.CutShort());
      EXPECT_EQ(marked.DamagedLine(), c.Damaged);
      EXPECT_EQ(marked.Damaged(), c.Damaged != 0);
      std::string note;
      if (c.RowBefore != 0)
        note = "Lines " + std::to_string(c.RowBefore) + " and " + std::to_string(c.Damaged) +
               " mix a row without \"=\" and a key in one section.";
      else if (c.Damaged != 0)
        note = "Line " + std::to_string(c.Damaged) + " is neither a section header, a key nor a comment.";
      EXPECT_EQ(marked.DamageNote(), note);
      std::vector<std::string> markedLines;
      marked.GetStrings(markedLines);
      {
        LoadTuning chunks(0, 5);  // the chunked reading of large files
        TFastIni inChunks(File());
        EXPECT_EQ(inChunks.DamagedLine(), c.Damaged) << "in chunks";
        EXPECT_EQ(inChunks.DamageNote(), note) << "in chunks";
      }
      // Without the opening line: never damaged, and the same store.
      WriteFileBytes(File(), text.substr(kIniOpeningMark.size() + eol.size()));
      for (bool inChunks : {false, true}) {
        LoadTuning chunks(inChunks ? 0 : std::numeric_limits<size_t>::max(), 5);
        TFastIni unmarked(File());
        EXPECT_FALSE(unmarked.Damaged()) << inChunks;
        EXPECT_EQ(unmarked.DamageNote(), "") << inChunks;
        std::vector<std::string> unmarkedLines;
        unmarked.GetStrings(unmarkedLines);
        EXPECT_EQ(unmarkedLines, markedLines) << inChunks;
      }
    }
  }
}

// Encodings, a byte-order mark and lines added after the closing line: the
// line counted is the one an editor shows, and the note says what is wrong
// with the file: a NUL that ended its text early (the closing line still
// in the file), lines after the closing line, nothing at all, or the
// closing line missing. Read whole or in chunks, the note is the same;
// Clear forgets the damage.
TEST_F(FastIniTest, TheDamageNoteSaysWhatToMend) {
  const std::string opening(kIniOpeningMark), closing(kIniClosingMark);
  const std::string body = "[Load]\r\nOffsetZ0=50\r\nOffset\xE9Loss\r\n\r\n";
  const std::string neither = "Line 4 is neither a section header, a key nor a comment.";
  const std::string lastLine = "The file's last line must be \"; End of file\".";
  const std::string after = "Lines follow the closing line \"; End of file\" (line 4), which must be the file's last line.";
  auto utf16 = [](const std::string& text) {
    std::string out = "\xFF\xFE";
    for (char ch : text) out += std::string{ch, '\0'};
    return out;
  };
  const std::string whole = opening + "\r\n[Load]\r\nOffsetZ0=50\r\n; by hand\r\nOffsetLoss=0\r\n" + closing + "\r\n";
  std::string nulInComment = whole, nulInValue = whole;
  nulInComment[whole.find("by hand")] = '\0';
  nulInValue[whole.find("=50") + 1] = '\0';
  struct Case {
    const char* What;
    std::string Text;
    std::string Note;
  } const cases[] = {
      {"code page", opening + "\r\n" + body + closing + "\r\n", neither},
      {"UTF-8 with a byte-order mark",
       "\xEF\xBB\xBF" + opening + "\r\n[Load]\r\nOffsetZ0=50\r\nOffset\xC3\xA9Loss\r\n" + closing, neither},
      {"UTF-16", utf16(opening + "\r\n" + "[Load]\r\nOffsetZ0=50\r\nOffsetLoss\r\n" + closing), neither},
      {"a line added after the closing line", opening + "\r\n[Load]\r\nOffsetZ0=50\r\n" + closing + "\r\nExtra=1\r\n",
       after},
      {"a comment added after the closing line, LF",
       opening + "\n[Load]\nOffsetZ0=50\n" + closing + "\n\n; later\n", after},
      {"cut short in a damaged line", opening + "\r\n[Load]\r\nOffsetZ0=50\r\n[Ope", lastLine},
      {"cut short", whole.substr(0, whole.size() - 3), lastLine},
      {"a NUL inside a comment", nulInComment, "Line 4 holds a NUL character."},
      {"a NUL inside a value", nulInValue, "Line 3 holds a NUL character."},
      {"a NUL inside a value, CR line ends", opening + "\r[Load]\rOffsetZ0=5" + std::string(1, '\0') + "\r" + closing,
       "Line 3 holds a NUL character."},
      {"a NUL in UTF-16", utf16(nulInValue), "Line 3 holds a NUL character."},
      {"a NUL in the first line", std::string("\x02\0\0\0\x01\0\0\0", 8), "Line 1 holds a NUL character."},
      {"nothing", "", "The file is empty."},
      {"a byte-order mark alone", "\xEF\xBB\xBF", "The file is empty."},
      {"blanks", "\r\n \t\r\n", "The file holds nothing but blanks."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    WriteFileBytes(File(), c.Text);
    TFastIni ini(File());
    EXPECT_TRUE(ini.Damaged());
    EXPECT_EQ(ini.DamageNote(), c.Note);
    {
      LoadTuning chunks(0, 5);  // the chunked reading of large files
      TFastIni inChunks(File());
      EXPECT_EQ(inChunks.DamageNote(), c.Note) << "in chunks";
    }
    ini.Clear();
    EXPECT_FALSE(ini.Damaged());
    EXPECT_EQ(ini.DamageNote(), "");
  }
  // A NUL after the closing line (a file padded with zeros) leaves the
  // text whole.
  WriteFileBytes(File(), whole + std::string(8, '\0'));
  EXPECT_FALSE(TFastIni(File()).Damaged());
  // A store the program writes is never damaged, rows and all.
  TFastIni ini(File());
  ini.Clear();
  ini.SetEndMark(true);
  ini.WriteString("Kit", "Name", "[K]");
  ini.WriteRawString("Kit\\Data", "1E9 0.5 0");
  ini.WriteString("Load", "OffsetZ0", "50");
  ini.UpdateFile();
  TFastIni back(File());
  EXPECT_FALSE(back.Damaged());
  EXPECT_EQ(back.ReadString("Kit", "Name", ""), "[K]");
}

// ----------------------------------------------------- store operations

TEST_F(FastIniTest, SetStringsGetStringsClearAndRename) {
  TFastIni ini("");
  ini.SetStrings({"junk", "[A]", "k = v", "; c", "row", "[B]"});
  std::vector<std::string> lines{"kept"};
  ini.GetStrings(lines);
  EXPECT_EQ(lines, (std::vector<std::string>{"kept", "junk", "[A]", "k=v", "row", "", "[B]", ""}));
  ini.Clear();
  EXPECT_FALSE(ini.SectionExists("A"));

  WriteFileBytes(File(), "[F]\r\nx=1\r\n");
  ini.WriteString("Mem", "y", "2");
  ini.Rename(File(), false);
  EXPECT_EQ(ini.FileName(), File());
  EXPECT_TRUE(ini.SectionExists("Mem"));
  ini.Rename(File(), true);
  EXPECT_FALSE(ini.SectionExists("Mem"));
  EXPECT_EQ(ini.ReadString("F", "x", ""), "1");
  ini.Rename(File("none.ini"), true);
  EXPECT_FALSE(ini.SectionExists("F"));
}

TEST_F(FastIniTest, LookupsStayRightThroughInterleavedWritesAndDeletes) {
  TFastIni ini("");
  for (int i = 0; i < 3000; ++i) {
    ini.WriteInteger("S", "K" + std::to_string(i), i);
    if (i % 7 == 0) {
      ASSERT_EQ(ini.ReadInteger("S", "K" + std::to_string(i / 2), -1), i / 2);
    }
  }
  for (int i = 0; i < 3000; i += 3) ini.WriteInteger("S", "K" + std::to_string(i), -i);
  for (int i = 0; i < 3000; ++i) ASSERT_EQ(ini.ReadInteger("S", "K" + std::to_string(i), 1), i % 3 ? i : -i);
  for (int i = 0; i < 3000; i += 3) ini.DeleteKey("S", "K" + std::to_string(i));
  for (int i = 0; i < 3000; ++i) ASSERT_EQ(ini.ReadInteger("S", "K" + std::to_string(i), 1), i);
  for (int s = 0; s < 600; ++s) ini.WriteString("Sec" + std::to_string(s), "v", std::to_string(s));
  for (int s = 0; s < 600; ++s) ASSERT_EQ(ini.ReadString("Sec" + std::to_string(s), "v", ""), std::to_string(s));
}

TEST(FastIniHash, HashOfFollowsTheStoreFunction) {
  EXPECT_EQ(THashedStringList::HashOf(""), 0u);
  EXPECT_EQ(THashedStringList::HashOf("abc"), 0x5D48E28Fu);
  EXPECT_EQ(THashedStringList::HashOf("abc") % 256, 143u);
  // Non-ASCII keys hash their UTF-16 code units: U+00E9 is one unit.
  uint32_t h = 0;
  h += 0x13A29653u;
  h *= 0xE9u;
  h += h >> 16;
  EXPECT_EQ(THashedStringList::HashOf("\xC3\xA9"), h);
}

}  // namespace
