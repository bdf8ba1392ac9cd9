#include "platform/Paths.h"
#include "platform/SafeFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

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

// Replacing a large file (which the writer holds over the rename and lets
// go of afterwards) replaces only the name: a link at the name is replaced,
// not its target, another hard link and a reader that has the old file
// open keep the old bytes, and no descriptor stays open.
TEST(SafeFile, ReplacingALargeFileReplacesTheNameOnly) {
  auto openFiles = [] {
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
      while (::readdir(d)) ++n;
      ::closedir(d);
    }
    return n;
  };
  TempDir dir;
  const std::string big(3 << 20, 'o');
  const std::string path = dir.File("big.dat");
  struct Case {
    const char* Name;
    // What stands at the name before the write; the file to check after
    // it, which must still hold the old bytes ("" for none).
    std::function<std::string()> Prepare;
  } cases[] = {
      {"file",
       [&] {
         ovra::test::WriteFileBytes(path, big);
         return std::string();
       }},
      {"link to a file",
       [&] {
         ovra::test::WriteFileBytes(dir.File("target.dat"), big);
         EXPECT_EQ(::symlink(dir.File("target.dat").c_str(), path.c_str()), 0);
         return dir.File("target.dat");
       }},
      {"file with a second link",
       [&] {
         ovra::test::WriteFileBytes(path, big);
         EXPECT_EQ(::link(path.c_str(), dir.File("second.dat").c_str()), 0);
         return dir.File("second.dat");
       }},
  };
  const int before = openFiles();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ::unlink(path.c_str());
    const std::string other = c.Prepare();
    int reader = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(reader, 0);
    const std::string fresh(2 << 20, 'n');
    ASSERT_TRUE(WriteFileAtomic(path, fresh));
    EXPECT_EQ(ovra::test::ReadFileBytes(path), fresh);
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    if (!other.empty()) { EXPECT_EQ(ovra::test::ReadFileBytes(other), big); }
    std::string old(big.size() + 1, '\0');
    EXPECT_EQ(::pread(reader, old.data(), old.size(), 0), static_cast<ssize_t>(big.size()));
    old.resize(big.size());
    EXPECT_EQ(old, big);
    ::close(reader);
  }
  // The holds are let go of on other threads: give them a moment.
  for (int k = 0; k < 200 && openFiles() > before; ++k) ::usleep(5000);
  EXPECT_EQ(openFiles(), before);
}
