// The rule that makes a kept text fit (each line end one blank) and the
// refusal of a file name with a line end; the INI writer follows the same
// rule byte for byte.
#include "core/FitText.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/EAbort.h"
#include "core/FastIni.h"
#include "support/TempDir.h"

using ovra::test::ReadFileBytes;

namespace {

template <size_t N>
std::string Bytes(const char (&literal)[N]) {
  return std::string(literal, N - 1);
}

struct TCase {
  const char* What;
  std::string Given;
  std::string Fit;
};

const TCase kCases[] = {
    {"plain", "Trace 1", "Trace 1"},
    {"empty", "", ""},
    {"CR LF is one line end", "one\r\ntwo", "one two"},
    {"a lone CR", "one\rtwo", "one two"},
    {"a lone LF", "one\ntwo", "one two"},
    {"LF CR is two", "one\n\rtwo", "one  two"},
    {"CR CR is two", "one\r\rtwo", "one  two"},
    {"CR LF LF is two", "one\r\n\ntwo", "one  two"},
    {"a NUL", Bytes("one\0two"), "one two"},
    {"at both ends, blanks kept", "\r\nmid\n", " mid "},
    {"nothing but line ends", "\r\n\r\n\n", "   "},
    {"tabs, quotes and backslashes stay", "a\tb \"c\" 'd' e\\nf", "a\tb \"c\" 'd' e\\nf"},
    {"other control characters stay", "a\x01" "b\x0B" "c\x0C" "d\x1F" "e\x7F", "a\x01" "b\x0B" "c\x0C" "d\x1F" "e\x7F"},
    {"UTF-8 stays, the line separator U+2028 too", "\xC3\xBC\n\xE2\x80\xA8", "\xC3\xBC \xE2\x80\xA8"},
};

TEST(FitText, EachLineEndBecomesOneBlankAndNothingElseChanges) {
  for (const TCase& c : kCases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(FitText(c.Given), c.Fit);
    EXPECT_EQ(HoldsLineEnd(c.Given), c.Given != c.Fit);
    EXPECT_FALSE(HoldsLineEnd(c.Fit));
    // Once fit, a text stays as it is: a route may meet a text twice.
    EXPECT_EQ(FitText(c.Fit), c.Fit);
    std::string out = "x";
    AppendFitText(out, c.Given);
    EXPECT_EQ(out, "x" + c.Fit);
  }
}

// The files write every text by the same rule: what a store writes for a
// value is the fitted value, whatever the value holds.
TEST(FitText, TheIniWriterWritesEveryTextAsTheRuleMakesIt) {
  ovra::test::TempDir dir;
  // ASCII only: other text is encoded on its way to the file.
  const char alphabet[] = {'a', 'Z', ' ', '\t', '\r', '\n', '\0', '"', '=', '[', ';', '\x01'};
  std::mt19937 random(86);
  std::uniform_int_distribution<size_t> pick(0, sizeof alphabet - 1), length(0, 40);
  for (int round = 0; round < 300; ++round) {
    std::string text;
    for (size_t n = length(random); n > 0; --n) text.push_back(alphabet[pick(random)]);
    // A long text goes the writer's other way.
    if (round % 50 == 0) text = std::string(5000, 'L') + text + std::string(5000, 'R');
    SCOPED_TRACE(::testing::PrintToString(text));
    TFastIni ini("");
    ini.Rename(dir.File("t.ini"), false);
    ini.WriteString("S", "K", text);
    ini.UpdateFile();
    const std::string bytes = ReadFileBytes(dir.File("t.ini"));
    const std::string line = "[S]\r\nK=" + FitText(text) + "\r\n";
    ASSERT_EQ(bytes.substr(0, line.size()), line);
  }
}

TEST(FitText, AFileNameWithALineEndIsRefusedSayingWhy) {
  struct TName {
    std::string Name;
    const char* Shown;  // how the message names it
  } const refused[] = {
      {"net\nwork.s2p", "net<LF>work.s2p"},
      {"net\rwork.s2p", "net<CR>work.s2p"},
      {"net\r\nwork.s2p", "net<CR><LF>work.s2p"},
      {Bytes("net\0work.s2p"), "net<NUL>work.s2p"},
      {"/folder\n/net.s2p", "/folder<LF>/net.s2p"},
  };
  for (const TName& n : refused) {
    SCOPED_TRACE(n.Shown);
    try {
      CheckFileNameFits(n.Name);
      ADD_FAILURE() << "not refused";
    } catch (const EAbort& e) {
      EXPECT_EQ(e.ErrorNumber, kFileNameLineEndError);
      const std::string message = e.what();
      EXPECT_NE(message.find(std::string("\"") + n.Shown + "\""), std::string::npos) << message;
      EXPECT_NE(message.find("line end"), std::string::npos) << message;
      EXPECT_FALSE(HoldsLineEnd(message)) << message;
    }
  }
  for (const char* fine : {"net.s2p", "", " blanks \t tab.s2p", "C:\\old\\n.s2p", "quo\"te's.s2p"}) {
    SCOPED_TRACE(fine);
    EXPECT_NO_THROW(CheckFileNameFits(fine));
  }
}

}  // namespace
