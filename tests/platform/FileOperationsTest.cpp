// Copying, deleting and making folders: what each answers, and that a
// failed operation leaves things as they were.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/FileOperations.h"
#include "platform/Paths.h"
#include "support/TempDir.h"

using namespace ovra::platform;
using ovra::test::ReadFileBytes;
using ovra::test::TempDir;
using ovra::test::TemporaryFiles;
using ovra::test::WriteFileBytes;

TEST(FileOperations, CopyReplacesTheDestinationWholeWithTheSourceBytes) {
  TempDir dir;
  std::string bytes(3 * (1 << 20) + 17, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131) >> 3);
  WriteFileBytes(dir.File("src.bin"), bytes);
  WriteFileBytes(dir.File("dst.bin"), "an older and longer destination file than the source would be if short");
  ::chmod(dir.File("src.bin").c_str(), 0640);
  EXPECT_EQ(CopyRegularFile(dir.File("src.bin"), dir.File("dst.bin")), TFileOpResult::Done);
  EXPECT_EQ(ReadFileBytes(dir.File("dst.bin")), bytes);
  struct stat st {};
  ASSERT_EQ(::stat(dir.File("dst.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // Onto itself, and an empty file.
  EXPECT_EQ(CopyRegularFile(dir.File("src.bin"), dir.File("src.bin")), TFileOpResult::Done);
  EXPECT_EQ(ReadFileBytes(dir.File("src.bin")), bytes);
  WriteFileBytes(dir.File("empty"), "");
  EXPECT_EQ(CopyRegularFile(dir.File("empty"), dir.File("dst.bin")), TFileOpResult::Done);
  EXPECT_EQ(ReadFileBytes(dir.File("dst.bin")), "");
  EXPECT_EQ(TemporaryFiles(dir.Path()), 0);
}

TEST(FileOperations, RefusedCopiesTouchNothing) {
  TempDir dir;
  WriteFileBytes(dir.File("src"), "new");
  WriteFileBytes(dir.File("dst"), "old");
  ASSERT_TRUE(ForceDirectories(dir.File("folder/inner")));
  std::string why;
  struct {
    std::string From, To;
    TFileOpResult Result;
  } const kCases[] = {
      {dir.File("missing"), dir.File("dst"), TFileOpResult::NotFound},
      {dir.File("folder"), dir.File("dst"), TFileOpResult::Failed},          // a folder is no file
      {dir.File("src"), dir.File("folder"), TFileOpResult::Failed},          // nor a destination
      {dir.File("src"), dir.File("nowhere/dst"), TFileOpResult::Failed},     // no such folder
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.From + " -> " + k.To);
    why.clear();
    EXPECT_EQ(CopyRegularFile(k.From, k.To, &why), k.Result);
    EXPECT_FALSE(why.empty());
  }
  EXPECT_EQ(ReadFileBytes(dir.File("dst")), "old");
  EXPECT_TRUE(DirectoryExists(dir.File("folder/inner")));
  EXPECT_FALSE(DirectoryExists(dir.File("nowhere")));
  EXPECT_EQ(TemporaryFiles(dir.Path()), 0);
  EXPECT_EQ(TemporaryFiles(dir.File("folder")), 0);
}

TEST(FileOperations, DeleteRemovesFilesOnly) {
  TempDir dir;
  WriteFileBytes(dir.File("a"), "x");
  ASSERT_TRUE(ForceDirectories(dir.File("d")));
  std::string why;
  EXPECT_EQ(DeleteRegularFile(dir.File("a")), TFileOpResult::Done);
  EXPECT_FALSE(FileExists(dir.File("a")));
  EXPECT_EQ(DeleteRegularFile(dir.File("a"), &why), TFileOpResult::NotFound);
  EXPECT_EQ(DeleteRegularFile(dir.File("d"), &why), TFileOpResult::Failed);
  EXPECT_TRUE(DirectoryExists(dir.File("d")));
  // A link is removed itself, never its target.
  WriteFileBytes(dir.File("target"), "t");
  std::filesystem::create_symlink(dir.File("target"), dir.File("link"));
  EXPECT_EQ(DeleteRegularFile(dir.File("link")), TFileOpResult::Done);
  EXPECT_EQ(ReadFileBytes(dir.File("target")), "t");
}

// Every missing folder above is made too; what cannot be made (a file in
// the way) is refused with the system's reason naming it, and leaves the
// file as it was.
TEST(FileOperations, ForceDirectoriesMakesTheMissingFoldersAbove) {
  TempDir dir;
  WriteFileBytes(dir.File("file"), "x");
  struct {
    std::string Path;
    bool Made;
    std::string Why;
  } const kCases[] = {
      {dir.File("one"), true, ""},                     // one level
      {dir.File("one"), true, ""},                     // exists already
      {dir.File("one/two/"), true, ""},                // a trailing separator
      {dir.File("a/b/c"), true, ""},                   // its parents are missing
      {dir.File("a/b/c"), true, ""},
      {dir.File("a/b2//c/"), true, ""},                // doubled and trailing separators
      {dir.File("file"), false, "Cannot make folder \"" + dir.File("file") + "\": File exists"},
      {dir.File("file/sub/deeper"), false, "Cannot make folder \"" + dir.File("file/sub") + "\": Not a directory"},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.Path);
    std::string why;
    EXPECT_EQ(ForceDirectories(k.Path, &why), k.Made);
    EXPECT_EQ(why, k.Why);
  }
  EXPECT_TRUE(DirectoryExists(dir.File("one/two")));
  EXPECT_TRUE(DirectoryExists(dir.File("a/b/c")));
  EXPECT_TRUE(DirectoryExists(dir.File("a/b2/c")));
  EXPECT_EQ(ReadFileBytes(dir.File("file")), "x");
}
