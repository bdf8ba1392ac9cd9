// The file-name rule of remote clients: where a name goes, its extension,
// and names that lead out of the program folder's tree, by "..", absolute
// paths or symbolic links, refused without touching anything.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>

#include "SCPI/RemoteFileName.h"
#include "platform/Paths.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

class RemoteFileName : public ovra::test::ProgramFolderTest {
 protected:
  void SetUp() override {
    ProgramFolderTest::SetUp();
    Root = fs::canonical(dir_.Path()).generic_string() + "/";
    fs::create_directories(Root + "FixtureSim");
    fs::create_directories(Root + "sub/deeper");
  }
  void TearDown() override {
    fs::remove_all(Outside.Path() + "made");
    ProgramFolderTest::TearDown();
  }
  std::string Resolve(const std::string& name, bool create = false) {
    std::string path = "untouched";
    Error = ResolveRemoteFileName(name, "FixtureSim", ".s2p", create, path);
    return path;
  }
  std::string Root;
  ovra::test::TempDir Outside;
  int32_t Error = -1;
};

TEST_F(RemoteFileName, NamesInsideTheTree) {
  const struct {
    const char* Name;
    const char* Expected;  // below the program folder
  } kCases[] = {
      {"fix1", "FixtureSim/fix1.s2p"},                 // a bare name: the operation's folder and extension
      {"fix1.S2P", "FixtureSim/fix1.S2P"},             // an extension of its own stays
      {"fix1.", "FixtureSim/fix1."},                   // so does an empty one
      {"sub/net", "sub/net.s2p"},                      // other relative names start at the program folder
      {"sub\\deeper\\net.s2p", "sub/deeper/net.s2p"},  // '\' separates folders as '/' does
      {"sub/../FixtureSim/./a", "FixtureSim/a.s2p"},   // ".." that stays inside
      {"new/folder/x", "new/folder/x.s2p"},            // folders that do not exist yet
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Resolve(c.Name), Root + c.Expected);
    EXPECT_EQ(Error, 0);
  }
  // An absolute name inside the tree is taken as it is.
  EXPECT_EQ(Resolve(Root + "sub/abs.s2p"), Root + "sub/abs.s2p");
  EXPECT_EQ(Error, 0);
}

TEST_F(RemoteFileName, NamesOutsideTheTreeOrNamingNoFileAreRefused) {
  const std::string kCases[] = {
      "../fix1",                          // one level above the program folder
      "..\\..\\etc\\passwd",              // the same with '\'
      "sub/../../x",                      // ".." past the top after a folder
      "/etc/passwd",                      // an absolute name elsewhere
      Outside.Path() + "x.s2p",           // an absolute name in another folder
      "",                                 // no name at all
      "   ",                              // blanks only
      "sub/",                             // a folder
      "sub/..",                           // the program folder itself
      ".",                                //
      "FixtureSim/..",                    //
      std::string("fix\0/../../x", 12),  // a NUL would cut the name for the system
      std::string("fix1\0", 5),          //
  };
  for (const std::string& name : kCases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Resolve(name, true), "");
    EXPECT_EQ(Error, 224);
  }
}

TEST_F(RemoteFileName, SymbolicLinksAreFollowedBeforeTheCheck) {
  // A folder link and a file link that point out of the tree, a dangling
  // link whose target would be created outside, and a link that stays
  // inside.
  fs::create_directory_symlink(Outside.Path(), Root + "out");
  ovra::test::WriteFileBytes(Outside.Path() + "secret.s2p", "x");
  fs::create_symlink(Outside.Path() + "secret.s2p", Root + "FixtureSim/secret.s2p");
  fs::create_symlink(Outside.Path() + "made/new.s2p", Root + "FixtureSim/dangling.s2p");
  fs::create_symlink("../sub", Root + "FixtureSim/up");
  fs::create_symlink("loop", Root + "loop");

  for (const char* name : {"out/x", "secret", "dangling", "out/../../x", "loop/x"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Resolve(name, true), "");
    EXPECT_EQ(Error, 224);
  }
  EXPECT_FALSE(fs::exists(Outside.Path() + "made")) << "nothing is made outside";
  // A loop of links, on the way or at the name, is said as every write and
  // every start say it.
  fs::create_symlink(Root + "FixtureSim/self.s2p", Root + "FixtureSim/self.s2p");
  const std::string tooMany = "\": " + std::string(std::strerror(ELOOP));
  for (const auto& [name, wanted] : {std::pair<std::string, std::string>{"loop/x", "loop/x.s2p"},
                                     std::pair<std::string, std::string>{"self", "FixtureSim/self.s2p"}}) {
    SCOPED_TRACE(name);
    std::string path = "untouched", why;
    EXPECT_EQ(ResolveRemoteFileName(name, "FixtureSim", ".s2p", true, path, &why), 224);
    EXPECT_EQ(path, "");
    EXPECT_EQ(why, "Illegal parameter value: Cannot follow the link \"" + dir_.Path() + wanted + tooMany);
  }

  EXPECT_EQ(Resolve("FixtureSim/up/net"), Root + "sub/net.s2p");
  EXPECT_EQ(Error, 0);
}

TEST_F(RemoteFileName, TheOperationFolderIsMadeOnlyForBareNamesThatPass) {
  fs::remove_all(Root + "FixtureSim");
  EXPECT_EQ(Resolve("sub/x", true), Root + "sub/x.s2p");
  EXPECT_FALSE(fs::exists(Root + "FixtureSim"));
  EXPECT_EQ(Resolve("../x", true), "");
  EXPECT_FALSE(fs::exists(Root + "FixtureSim"));
  EXPECT_EQ(Resolve("x", false), Root + "FixtureSim/x.s2p");
  EXPECT_FALSE(fs::exists(Root + "FixtureSim"));
  EXPECT_EQ(Resolve("x", true), Root + "FixtureSim/x.s2p");
  EXPECT_TRUE(fs::is_directory(Root + "FixtureSim"));
}

// The program folder itself may be reached through a link.
TEST_F(RemoteFileName, AProgramFolderBehindALink) {
  const std::string link = Outside.Path() + "program";
  fs::create_directory_symlink(Root, link);
  ovra::platform::SetProgramFolder(link);
  EXPECT_EQ(Resolve("fix1"), Root + "FixtureSim/fix1.s2p");
  EXPECT_EQ(Error, 0);
  EXPECT_EQ(Resolve("../x"), "");
  EXPECT_EQ(Error, 224);
}

}  // namespace
