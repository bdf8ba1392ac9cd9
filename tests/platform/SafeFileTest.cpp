#include "platform/Paths.h"
#include "platform/SafeFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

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
