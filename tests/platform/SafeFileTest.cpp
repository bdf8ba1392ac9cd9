#include "platform/Paths.h"
#include "platform/SafeFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ovra::platform;
using ovra::test::TempDir;

TEST(SafeFile, WriteThenReadRoundTrips) {
  TempDir dir;
  std::string data("a\0b\r\n", 5);
  ASSERT_TRUE(WriteFileAtomic(dir.File("x.dat"), data));
  std::string back;
  ASSERT_TRUE(ReadWholeFile(dir.File("x.dat"), back));
  EXPECT_EQ(back, data);
}

TEST(SafeFile, FailedWriteKeepsOldFile) {
  TempDir dir;
  ASSERT_TRUE(WriteFileAtomic(dir.File("x.dat"), "old"));
  // A file that cannot be renamed over: the target is a non-empty folder.
  ASSERT_TRUE(ForceDirectories(dir.File("sub/inner")));
  std::string err;
  EXPECT_FALSE(WriteFileAtomic(dir.File("sub"), "new", &err));
  EXPECT_FALSE(err.empty());
  // A folder that does not exist.
  EXPECT_FALSE(WriteFileAtomic(dir.File("missing/x.dat"), "new", &err));
  std::string back;
  ASSERT_TRUE(ReadWholeFile(dir.File("x.dat"), back));
  EXPECT_EQ(back, "old");
}

TEST(SafeFile, ReadOfDirectoryOrMissingFails) {
  TempDir dir;
  std::string back = "keep", err;
  EXPECT_FALSE(ReadWholeFile(dir.Path(), back, &err));
  EXPECT_FALSE(ReadWholeFile(dir.File("none"), back, &err));
  EXPECT_EQ(back, "keep");
}

TEST(Paths, SeparatorsAndParts) {
  EXPECT_EQ(NormalizePath("a\\b/c"), "a/b/c");
  EXPECT_EQ(ExtractFileDir("C:\\x\\y.s2p"), "C:/x");
  EXPECT_EQ(ExtractFileName("dir\\sub/y.s2p"), "y.s2p");
  EXPECT_EQ(ExtractFileExt("dir/y.tar.s2p"), ".s2p");
  EXPECT_EQ(ExtractFileExt("dir.x/y"), "");
  EXPECT_EQ(JoinPath("/a/", "\\b"), "/a/b");
  EXPECT_EQ(IncludeTrailingSeparator("/a"), "/a/");
  EXPECT_EQ(IncludeTrailingSeparator("/a/"), "/a/");
}

TEST(Paths, ProgramFolderHasOneTrailingSeparator) {
  std::string f = GetProgramFolder();
  ASSERT_FALSE(f.empty());
  EXPECT_EQ(f.back(), '/');
  EXPECT_NE(f.substr(f.size() >= 2 ? f.size() - 2 : 0), "//");
  SetProgramFolder("/tmp/x");
  EXPECT_EQ(GetProgramFolder(), "/tmp/x/");
  SetProgramFolder("");
  EXPECT_EQ(GetProgramFolder(), f);
}

TEST(SafeFile, NextWriteRemovesTheTemporaryFilesOfInterruptedWritesOnly) {
  TempDir dir;
  ASSERT_TRUE(WriteFileAtomic(dir.File("a.ini"), "old"));
  // Left by interrupted writes of a.ini: removed by its next write.
  const char* stale[] = {".a.ini.tmpAbC123", ".a.ini.tmp000000", ".a.ini.tmpzzzzzz"};
  for (const char* name : stale) ovra::test::WriteFileBytes(dir.File(name), std::string(1000, 'x'));
  // Names that are not ours, or are another file's: kept.
  const char* others[] = {".a.ini.tmpAbC12",  ".a.ini.tmpAbC1234", ".a.ini.tmpAbC12-", "a.ini.tmpAbC123",
                          ".a.ini.bakAbC123",  ".xa.ini.tmpAbC123", ".a.ini.tmp"};
  for (const char* name : others) ovra::test::WriteFileBytes(dir.File(name), "keep");
  // A folder and a link with our naming are not files of ours either.
  ASSERT_TRUE(ForceDirectories(dir.File(".a.ini.tmpDIR000")));
  ASSERT_EQ(::symlink(dir.File("a.ini").c_str(), dir.File(".a.ini.tmpLINK00").c_str()), 0);

  // Another file's write removes its own and leaves these.
  ovra::test::WriteFileBytes(dir.File(".b.ini.tmpAbC123"), "b");
  ASSERT_TRUE(WriteFileAtomic(dir.File("b.ini"), "b"));
  EXPECT_FALSE(FileExists(dir.File(".b.ini.tmpAbC123")));
  for (const char* name : stale) EXPECT_TRUE(FileExists(dir.File(name))) << name;

  ASSERT_TRUE(WriteFileAtomic(dir.File("a.ini"), "new"));
  for (const char* name : stale) EXPECT_FALSE(FileExists(dir.File(name))) << name;
  for (const char* name : others) EXPECT_EQ(ovra::test::ReadFileBytes(dir.File(name)), "keep") << name;
  EXPECT_TRUE(DirectoryExists(dir.File(".a.ini.tmpDIR000")));
  struct stat st {};
  EXPECT_EQ(::lstat(dir.File(".a.ini.tmpLINK00").c_str(), &st), 0);
  EXPECT_EQ(ovra::test::ReadFileBytes(dir.File("a.ini")), "new");
  EXPECT_EQ(RemoveStaleTemporaries(dir.File("a.ini")), 0u);
}
