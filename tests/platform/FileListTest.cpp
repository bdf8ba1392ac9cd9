// Folder listings: one reading of a folder gives the same rows as the two
// separate listings, links followed, the mask without regard to case.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/FileList.h"
#include "platform/Paths.h"
#include "support/TempDir.h"

namespace {

using namespace ovra::platform;

TEST(FileList, OneReadingGivesBothListings) {
  ovra::test::TempDir dir;
  const std::string root = dir.Path() + "tree";
  ForceDirectories(root + "/b");
  ForceDirectories(root + "/a");
  // The expected lists put Y.SEG before alias.seg, so capitals sort ahead of small letters. The
  // mask *.seg still takes Y.SEG and leaves out z.lim.
  for (const char* f : {"x.seg", "Y.SEG", "z.lim", "w.seg"}) ovra::test::WriteFileBytes(root + "/" + f, "1");
  namespace fs = std::filesystem;
  fs::create_directory_symlink(root + "/a", root + "/linked");
  fs::create_symlink(root + "/x.seg", root + "/alias.seg");
  // The target does not exist, so this link is neither a folder nor a file and no expected list
  // has it. The two links above resolve: linked counts as a folder row, alias.seg as a file.
  fs::create_symlink(root + "/nowhere", root + "/broken.seg");
  struct Case {
    std::string folder, mask;
    std::vector<std::string> folders, files;
  } cases[] = {
      {root, "*.seg", {"[..]", "[a]", "[b]", "[linked]"}, {"Y.SEG", "alias.seg", "w.seg", "x.seg"}},
      {root, "", {"[..]", "[a]", "[b]", "[linked]"}, {"Y.SEG", "alias.seg", "w.seg", "x.seg", "z.lim"}},
      {root + "/a", "*", {"[..]"}, {}},
      {root + "/missing", "*", {"[..]"}, {}},
  };
  for (const auto& c : cases) {
    const TFolderListing l = ListFolder(c.folder, c.mask);
    EXPECT_EQ(l.FolderRows, c.folders) << c.folder << " " << c.mask;
    EXPECT_EQ(l.Files, c.files) << c.folder << " " << c.mask;
    EXPECT_EQ(l.FolderRows, ListFolderRows(c.folder));
    // ListFolder takes an empty mask as every file, z.lim included; the separate call is given "*"
    // to ask for the same.
    EXPECT_EQ(l.Files, ListFiles(c.folder, c.mask.empty() ? "*" : c.mask));
  }
  // The root has no "[..]".
  const TFolderListing top = ListFolder("/", "*");
  // Must stop the test here, since front() on an empty vector is undefined.
  ASSERT_FALSE(top.FolderRows.empty());
  EXPECT_NE(top.FolderRows.front(), "[..]");
}

}  // namespace
