/*
 * Checks that starting a program hands over its arguments byte for byte, and tests shared library
 * loading, the version text and the memory count. For the arguments, a helper program gives back
 * what it received as hexadecimal lines, either as output read by the test or in a file. The test
 * encodes the same list with Hex and HexLines and compares the two texts, so the helper must use
 * the same encoding.
 */
#include "platform/Process.h"

#include <sys/stat.h>

#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace {

using namespace ovra::platform;
using ovra::test::ChildProcess;

// The leading "x" keeps an empty argument visible: "" gives "x" and "b c" gives "x622063". The
// loop variable is unsigned so that a byte such as 0xC3 gives a valid index, 12, after the shift.
std::string Hex(const std::string& s) {
  static const char* digits = "0123456789abcdef";
  std::string h = "x";
  for (unsigned char c : s) {
    h += digits[c >> 4];
    h += digits[c & 15];
  }
  return h;
}

// One line per argument; a line break inside an argument becomes "0a" and cannot split its line.
std::string HexLines(const std::vector<std::string>& args) {
  std::string text;
  for (const auto& a : args) text += Hex(a) + "\n";
  return text;
}

// No argument and one empty argument are different cases, and several empty ones must keep their
// number.
const std::vector<std::vector<std::string>> kArgumentCases = {
    {},
    {""},
    {"a", "", "b c", "\"q\"", "tab\there", "line\nbreak", "\xC3\xA9", "-platform", "offscreen"},
    {"", "", ""},
};

TEST(ProcessTest, ArgumentsAreReadBackExactly) {
  for (const auto& args : kArgumentCases) {
    // The helper's command word is echoed too, so the expected text covers the full list: for {""}
    // it is "x61726773", then "x".
    std::vector<std::string> full = {"args"};
    full.insert(full.end(), args.begin(), args.end());
    ChildProcess child;
    ASSERT_TRUE(child.Start(OVRA_PLATFORM_CHILD, full));
    std::string out, line;
    while (child.ReadLine(line)) out += line + "\n";
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_EQ(out, HexLines(full));
  }
}

TEST(ProcessTest, DetachedProcessGetsTheArgumentsUnchanged) {
  ovra::test::TempDir tmp;
  int n = 0;
  for (const auto& args : kArgumentCases) {
    // A new name for each case, so the wait below cannot be met by an earlier case's output.
    std::string file = tmp.File("out" + std::to_string(n++));
    std::vector<std::string> full = {"write", file};
    full.insert(full.end(), args.begin(), args.end());
    std::string error;
    ASSERT_TRUE(StartDetachedProcess(OVRA_PLATFORM_CHILD, full, &error)) << error;
    ASSERT_TRUE(ovra::test::WaitUntil([&] { return ovra::test::ReadFileBytes(file).size() > 0; }));
    EXPECT_EQ(ovra::test::ReadFileBytes(file), HexLines(full));
  }
}

TEST(ProcessTest, ProgramThatCannotBeStartedIsReported) {
  ovra::test::TempDir tmp;
  ovra::test::WriteFileBytes(tmp.File("not_a_program"), "plain text");
  ::chmod(tmp.File("not_a_program").c_str(), 0600);
  // A missing file, a file without execute permission and a folder must each fail in the caller,
  // with a reason.
  for (const std::string& path : {tmp.File("missing"), tmp.File("not_a_program"), tmp.Path()}) {
    std::string error;
    EXPECT_FALSE(StartDetachedProcess(path, {"x"}, &error)) << path;
    EXPECT_FALSE(error.empty());
  }
}

TEST(ProcessTest, SharedLibrariesLoadAndResolve) {
  void* lib = LoadSharedLibrary("libz.so.1");
  ASSERT_NE(lib, nullptr);
  EXPECT_NE(FindLibraryProc(lib, "crc32"), nullptr);
  EXPECT_EQ(FindLibraryProc(lib, "no_such_procedure_here"), nullptr);
  FreeSharedLibrary(lib);
  EXPECT_EQ(LoadSharedLibrary("libovra_no_such_library.so"), nullptr);
  EXPECT_EQ(LoadSharedLibrary(""), nullptr);
  // A null library is accepted by both the lookup and the release.
  EXPECT_EQ(FindLibraryProc(nullptr, "crc32"), nullptr);
  FreeSharedLibrary(nullptr);
}

TEST(ProcessTest, VersionHasFourNumbers) {
  EXPECT_TRUE(std::regex_match(ProgramVersion(), std::regex(R"(\d+\.\d+\.\d+\.\d+)"))) << ProgramVersion();
}

TEST(ProcessTest, PrivateMemoryCountsTouchedPages) {
  uint64_t before = PrivateMemoryBytes();
  ASSERT_GT(before, 0u);
  std::vector<char> block(32u << 20);
  for (size_t i = 0; i < block.size(); i += 4096) block[i] = 1;
  // Asks for 24 of the 32 MiB, which leaves room for other memory the process gives back
  // meanwhile.
  EXPECT_GE(PrivateMemoryBytes(), before + (24u << 20));
  // Offset 8192 is the third one written; reading it keeps the block in use past the measurement.
  EXPECT_EQ(block[8192], 1);
}

}  // namespace
