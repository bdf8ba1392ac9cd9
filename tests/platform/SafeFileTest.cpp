#include "platform/Paths.h"
#include "platform/SafeFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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
    // The name is a symbolic link: it stays one, and the file it leads to
    // is replaced.
    bool Link = false;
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
         return std::string();
       },
       true},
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
    EXPECT_EQ(S_ISLNK(st.st_mode), c.Link);
    EXPECT_EQ(S_ISREG(st.st_mode), !c.Link);
    if (c.Link) { EXPECT_EQ(ovra::test::ReadFileBytes(dir.File("target.dat")), fresh); }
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

namespace {

// A write held open on a thread of its own: its temporary file exists, and
// the write goes on (and ends) once Finish is called.
class HeldWrite {
 public:
  explicit HeldWrite(const std::string& path) {
    thread_ = std::thread([this, path] {
      int step = 0;
      ok_ = WriteFileAtomicPieces(path, [&](std::string_view& piece) {
        if (step == 0) {
          piece = "first ";
        } else if (step == 1) {
          std::unique_lock<std::mutex> lock(mutex_);
          writing_ = true;
          changed_.notify_all();
          changed_.wait(lock, [this] { return go_; });
          piece = "second";
        } else {
          return false;
        }
        ++step;
        return true;
      });
    });
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(30), [this] { return writing_; });
  }
  ~HeldWrite() { Finish(); }
  // The write went on to its end: whether it succeeded.
  bool Finish() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      go_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
    return ok_;
  }

 private:
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool writing_ = false, go_ = false, ok_ = false;
};

std::vector<std::string> TemporariesIn(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (const dirent* e = ::readdir(d))
      if (std::string(e->d_name).find(".tmp") != std::string::npos) names.push_back(e->d_name);
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

// What interrupted writes of any file left in a folder goes at once (the
// start of the program clears its folders so); names that are not the
// writer's, folders and links stay, and so does the temporary file of a
// write under way (another thread's here, another program's alike), which
// then ends as it would have.
TEST(SafeFile, AFolderIsClearedOfStaleTemporaryFilesOnlyAndWritesUnderWayGoOn) {
  TempDir dir;
  ASSERT_TRUE(WriteFileAtomic(dir.File("a.ini"), "old"));
  {
    HeldWrite held(dir.File("a.ini"));
    const std::vector<std::string> before = TemporariesIn(dir.Path());
    // Left by earlier writes (one of a.ini's too), and not the writer's.
    const char* stale[] = {".a.ini.tmpAbC123", ".Autosave.cfg.tmp0a9ZzX", ".CalKit01.dat.tmpzzzzzz", ".x.tmpQWERTY"};
    for (const char* name : stale) ovra::test::WriteFileBytes(dir.File(name), std::string(100, 'x'));
    const char* others[] = {".tmpAbC123",       "..tmpAbC123",     ".a.ini.tmpAbC12", "a.ini.tmpAbC123",
                            ".a.ini.tmpAbC12-", ".a.ini.bak123456"};
    for (const char* name : others) ovra::test::WriteFileBytes(dir.File(name), "keep");
    ASSERT_TRUE(ForceDirectories(dir.File(".b.ini.tmpDIR000")));
    ASSERT_EQ(::symlink(dir.File("a.ini").c_str(), dir.File(".c.ini.tmpLINK00").c_str()), 0);
    EXPECT_EQ(RemoveStaleTemporariesIn(dir.Path()), 4u);
    for (const char* name : stale) EXPECT_FALSE(FileExists(dir.File(name))) << name;
    for (const char* name : others) EXPECT_EQ(ovra::test::ReadFileBytes(dir.File(name)), "keep") << name;
    EXPECT_TRUE(DirectoryExists(dir.File(".b.ini.tmpDIR000")));
    struct stat st {};
    EXPECT_EQ(::lstat(dir.File(".c.ini.tmpLINK00").c_str(), &st), 0);
    // The held write's own temporary file stays.
    ASSERT_EQ(before.size(), 1u) << ::testing::PrintToString(before);
    EXPECT_TRUE(FileExists(dir.File(before[0]))) << before[0];
    // The next write of the same file leaves it too.
    EXPECT_EQ(RemoveStaleTemporaries(dir.File("a.ini")), 0u);
    EXPECT_TRUE(held.Finish()) << "the write under way ends as it would have";
  }
  EXPECT_EQ(ovra::test::ReadFileBytes(dir.File("a.ini")), "first second");
  EXPECT_EQ(RemoveStaleTemporariesIn(dir.Path()), 0u);
}

namespace {

// How this test program's locks behave (the writer's and the stale
// check's alike): as the system gives them, as a network file system that
// builds them from record locks gives them (a lock through a descriptor
// open only for reading fails with EBADF), or with every lock that is not
// waited for refused with an error.
struct TLockRule {
  std::atomic<bool> RecordLocks{false};
  std::atomic<int> RefuseNonBlocking{0};
};
TLockRule g_locks;

// Sets the rule for the life of the object.
class LockRuleScope {
 public:
  LockRuleScope(bool recordLocks, int refuseNonBlocking) {
    g_locks.RecordLocks = recordLocks;
    g_locks.RefuseNonBlocking = refuseNonBlocking;
  }
  ~LockRuleScope() {
    g_locks.RecordLocks = false;
    g_locks.RefuseNonBlocking = 0;
  }
  LockRuleScope(const LockRuleScope&) = delete;
  LockRuleScope& operator=(const LockRuleScope&) = delete;
};

}  // namespace

// Takes the place of the C library's flock in this test program.
extern "C" int flock(int fd, int operation) noexcept {
  const int refuse = g_locks.RefuseNonBlocking.load();
  if (refuse != 0 && (operation & LOCK_NB) != 0) {
    errno = refuse;
    return -1;
  }
  if (g_locks.RecordLocks.load() && (operation & LOCK_EX) != 0) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_ACCMODE) == O_RDONLY) {
      errno = EBADF;
      return -1;
    }
  }
  return static_cast<int>(::syscall(SYS_flock, fd, operation));
}

// Where the file system builds its locks from record locks, the write
// under way holds its temporary file as anywhere (its descriptor is open
// for writing) and the file stays; a stale one goes all the same.
TEST(SafeFile, OnAFileSystemOfRecordLocksAWriteUnderWayKeepsItsTemporaryFile) {
  TempDir dir;
  ASSERT_TRUE(WriteFileAtomic(dir.File("a.ini"), "old"));
  const LockRuleScope rule(true, 0);
  HeldWrite held(dir.File("a.ini"));
  const std::vector<std::string> writing = TemporariesIn(dir.Path());
  ASSERT_EQ(writing.size(), 1u) << ::testing::PrintToString(writing);
  ovra::test::WriteFileBytes(dir.File(".b.ini.tmpAbC123"), "stale");
  EXPECT_EQ(RemoveStaleTemporariesIn(dir.Path()), 1u);
  EXPECT_EQ(RemoveStaleTemporaries(dir.File("a.ini")), 0u);
  EXPECT_EQ(TemporariesIn(dir.Path()), writing) << "the write's own temporary file stays, the stale one goes";
  EXPECT_TRUE(held.Finish());
  EXPECT_EQ(ovra::test::ReadFileBytes(dir.File("a.ini")), "first second");
}

// A lock that cannot be taken for any reason says nothing of the write
// that may hold the file: the temporary file stays, also where nothing
// holds it.
TEST(SafeFile, ATemporaryFileWhoseLockCannotBeTakenStays) {
  for (const int err : {EBADF, ENOLCK, EINVAL, EIO}) {
    SCOPED_TRACE(std::strerror(err));
    TempDir dir;
    ASSERT_TRUE(WriteFileAtomic(dir.File("a.ini"), "old"));
    HeldWrite held(dir.File("a.ini"));
    ovra::test::WriteFileBytes(dir.File(".b.ini.tmpAbC123"), "stale or another program's");
    const std::vector<std::string> before = TemporariesIn(dir.Path());
    ASSERT_EQ(before.size(), 2u) << ::testing::PrintToString(before);
    {
      const LockRuleScope rule(false, err);
      EXPECT_EQ(RemoveStaleTemporariesIn(dir.Path()), 0u);
      EXPECT_EQ(RemoveStaleTemporaries(dir.File("b.ini")), 0u);
      EXPECT_EQ(TemporariesIn(dir.Path()), before);
    }
    EXPECT_TRUE(held.Finish());
    EXPECT_EQ(ovra::test::ReadFileBytes(dir.File("a.ini")), "first second");
  }
}

// The message of a file the start could not read ends its last sentence
// before the sentence that names the copy kept beside the file.
TEST(SafeFile, TheRefusalOfAnUnreadFileEndsItsSentenceBeforeNamingTheCopy) {
  TempDir dir;
  const std::string path = dir.File("Autosave.cfg");
  ovra::test::WriteFileBytes(path, "cut short");
  const std::string kept = " A copy of the file is kept as \"" + path + ".damaged\".";
  struct Case {
    const char* What;
    std::string Message;
    std::string Said;
  } const cases[] = {
      {"a version", "The state file has version 0 (expected 1)", "The state file has version 0 (expected 1)." + kept},
      {"a reason of the system", "Cannot open file \"" + path + "\": Permission denied",
       "Cannot open file \"" + path + "\": Permission denied." + kept},
      {"a whole sentence", "Unable to read it; nothing was loaded.", "Unable to read it; nothing was loaded." + kept},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(KeepUnreadFile(path, c.Message), c.Said);
  }
  // No file: nothing to keep, the message as it is.
  EXPECT_EQ(KeepUnreadFile(dir.File("none.cfg"), "Gone (expected 1)"), "Gone (expected 1)");
  EXPECT_FALSE(FileExists(dir.File("none.cfg.damaged")));
}

// Only the lock the program's writes take holds a temporary file: one held
// by a record lock alone (lockf) goes, as does one its user cannot open
// (mode 000), which no write of the program can hold.
TEST(SafeFile, ATemporaryFileHeldByARecordLockOnlyOrUnopenableGoes) {
  TempDir dir;
  const std::string locked = dir.File(".a.ini.tmpLOCKF0"), closed = dir.File(".b.ini.tmpMODE00");
  ovra::test::WriteFileBytes(locked, "a user's");
  ovra::test::WriteFileBytes(closed, "a user's");
  ASSERT_EQ(::chmod(closed.c_str(), 0), 0);
  const int fd = ::open(locked.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::lockf(fd, F_LOCK, 0), 0);
  EXPECT_EQ(RemoveStaleTemporariesIn(dir.Path()), 2u);
  EXPECT_FALSE(FileExists(locked));
  EXPECT_FALSE(FileExists(closed));
  ::close(fd);
}

// A handler of a signal that ends the process at once takes away the
// temporary files of the writes under way: the files they were to replace
// stay as they were, and nothing else of the folder is touched.
TEST(SafeFile, TheTemporaryFilesOfWritesUnderWayGoWhenTheProcessEndsAtOnce) {
  TempDir dir;
  ASSERT_TRUE(WriteFileAtomic(dir.File("a.ini"), "old"));
  ovra::test::WriteFileBytes(dir.File(".b.ini.tmpAbC123"), "another program's, or stale");
  HeldWrite held(dir.File("a.ini"));
  ASSERT_EQ(TemporariesIn(dir.Path()).size(), 2u);
  RemoveTemporariesOfWritesUnderWay();
  EXPECT_EQ(TemporariesIn(dir.Path()), std::vector<std::string>{".b.ini.tmpAbC123"});
  EXPECT_EQ(ovra::test::ReadFileBytes(dir.File("a.ini")), "old");
  // The write cannot end now (the process would have ended instead).
  EXPECT_FALSE(held.Finish());
  EXPECT_EQ(ovra::test::ReadFileBytes(dir.File("a.ini")), "old");
  // Once no write is under way, nothing goes.
  RemoveTemporariesOfWritesUnderWay();
  EXPECT_EQ(TemporariesIn(dir.Path()), std::vector<std::string>{".b.ini.tmpAbC123"});
}

// A file that could not be read is kept beside it before it is replaced:
// a copy of its own (a later change of the file leaves the copy alone),
// with its permissions, under the first free name; the same file kept
// again (the next start, the file unchanged) takes no second copy, and an
// earlier copy or a file of the user's at a name is never overwritten.
TEST(SafeFile, AFileIsKeptBesideItUnderAFreeNameAndNeverOverAnother) {
  TempDir dir;
  const std::string path = dir.File("Autosave.cfg");
  ovra::test::WriteFileBytes(path, "cut short");
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  std::string kept, why;
  ASSERT_TRUE(KeepFileBeside(path, kept, &why)) << why;
  EXPECT_EQ(kept, path + ".damaged");
  EXPECT_EQ(ovra::test::ReadFileBytes(kept), "cut short");
  struct stat a {}, b {};
  ASSERT_EQ(::stat(path.c_str(), &a), 0);
  ASSERT_EQ(::stat(kept.c_str(), &b), 0);
  EXPECT_NE(a.st_ino, b.st_ino) << "a copy of its own";
  EXPECT_EQ(b.st_mode & 07777, 0640u);
  // Kept again unchanged: the same copy.
  ASSERT_TRUE(KeepFileBeside(path, kept));
  EXPECT_EQ(kept, path + ".damaged");
  // Changed: a second copy; the first stays.
  ovra::test::WriteFileBytes(path, "damaged otherwise");
  ASSERT_TRUE(KeepFileBeside(path, kept));
  EXPECT_EQ(kept, path + ".damaged-2");
  EXPECT_EQ(ovra::test::ReadFileBytes(kept), "damaged otherwise");
  EXPECT_EQ(ovra::test::ReadFileBytes(path + ".damaged"), "cut short");
  // A name taken by a file of the user's is passed over.
  ovra::test::WriteFileBytes(path + ".damaged-3", "mine");
  ovra::test::WriteFileBytes(path, "third");
  ASSERT_TRUE(KeepFileBeside(path, kept));
  EXPECT_EQ(kept, path + ".damaged-4");
  EXPECT_EQ(ovra::test::ReadFileBytes(path + ".damaged-3"), "mine");
  EXPECT_EQ(ovra::test::ReadFileBytes(path), "third") << "the file itself is not touched";
  EXPECT_TRUE(TemporariesIn(dir.Path()).empty());
  // No file, or no regular one: nothing kept, and said why.
  EXPECT_FALSE(KeepFileBeside(dir.File("none.cfg"), kept, &why));
  EXPECT_NE(why.find("none.cfg"), std::string::npos) << why;
  ASSERT_TRUE(ForceDirectories(dir.File("folder.cfg")));
  EXPECT_FALSE(KeepFileBeside(dir.File("folder.cfg"), kept, &why));
  EXPECT_FALSE(FileExists(dir.File("folder.cfg.damaged")));
}

// A path that names no regular file keeps no copy and says what it names,
// whatever error an earlier call left behind.
TEST(SafeFile, APathThatIsNoFileKeepsNoCopyAndSaysWhatItIs) {
  TempDir dir;
  const std::string folder = dir.File("folder.cfg"), pipe = dir.File("pipe.cfg"), link = dir.File("link.cfg");
  ASSERT_TRUE(ForceDirectories(folder));
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  ASSERT_EQ(::symlink(pipe.c_str(), link.c_str()), 0);
  struct Case {
    std::string Path, Said;
  } const cases[] = {
      {folder, "Cannot keep a copy of \"" + folder + "\": it is a folder, not a file"},
      {pipe, "Cannot keep a copy of \"" + pipe + "\": it is a pipe (FIFO), not a file"},
      {link, "Cannot keep a copy of \"" + link + "\": it is a pipe (FIFO), not a file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Path);
    std::string kept, why;
    errno = EACCES;  // left by an earlier call
    EXPECT_FALSE(KeepFileBeside(c.Path, kept, &why));
    EXPECT_EQ(why, c.Said);
    EXPECT_FALSE(FileExists(c.Path + ".damaged"));
    EXPECT_EQ(KeepUnreadFile(c.Path, "Unable to read it"), "Unable to read it. No copy of it could be kept (" + c.Said + ").");
  }
}

// When every name for a copy is taken, the file is not kept and the
// message says so, naming the names and what to do; nothing is overwritten.
TEST(SafeFile, WhenTheNamesForCopiesRunOutTheMessageSaysSo) {
  TempDir dir;
  const std::string path = dir.File("Autosave.cfg");
  ovra::test::WriteFileBytes(path, "cut short");
  ovra::test::WriteFileBytes(path + ".damaged", "an earlier copy");
  for (int n = 2; n <= 999; ++n) ovra::test::WriteFileBytes(path + ".damaged-" + std::to_string(n), "an earlier copy");
  const std::string said = "Cannot keep a copy of file \"" + path + "\": the 999 names for its copies (\"" + path +
                           ".damaged\" to \"" + path + ".damaged-999\") are all taken; remove copies no longer needed";
  std::string kept, why;
  EXPECT_FALSE(KeepFileBeside(path, kept, &why));
  EXPECT_EQ(why, said);
  EXPECT_EQ(KeepUnreadFile(path, "Unable to read it"), "Unable to read it. No copy of it could be kept (" + said + ").");
  EXPECT_FALSE(FileExists(path + ".damaged-1000"));
  EXPECT_EQ(ovra::test::ReadFileBytes(path + ".damaged-999"), "an earlier copy");
  EXPECT_EQ(ovra::test::ReadFileBytes(path), "cut short");
  EXPECT_TRUE(TemporariesIn(dir.Path()).empty());
}

// A folder, a pipe or a device at a name (or where a link at the name
// leads) is somebody's: a write never replaces it and says what it is,
// a delete leaves it, and a read refuses it at once instead of waiting for
// a writer of the pipe.
TEST(SafeFile, AFolderOrAPipeAtANameIsNeitherReplacedNorDeletedNorWaitedFor) {
  TempDir dir;
  const std::string folder = dir.File("folder.cfg"), pipe = dir.File("pipe.cfg"), toPipe = dir.File("topipe.cfg"),
                    toFile = dir.File("tofile.cfg");
  ASSERT_TRUE(ForceDirectories(folder));
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  ASSERT_EQ(::symlink(pipe.c_str(), toPipe.c_str()), 0);
  ovra::test::WriteFileBytes(dir.File("target.cfg"), "target");
  ASSERT_EQ(::symlink(dir.File("target.cfg").c_str(), toFile.c_str()), 0);
  struct Case {
    std::string Path, Reason;
  } const cases[] = {
      {folder, "it is a folder, not a file"},
      {pipe, "it is a pipe (FIFO), not a file"},
      {toPipe, "it is a pipe (FIFO), not a file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Path);
    EXPECT_EQ(NotAFileReason(c.Path), c.Reason);
    std::string why;
    EXPECT_FALSE(WriteFileAtomic(c.Path, "new", &why));
    EXPECT_EQ(why, "Cannot create file \"" + c.Path + "\": " + c.Reason);
    std::string bytes = "keep";
    EXPECT_FALSE(ReadWholeFile(c.Path, bytes, &why));
    EXPECT_EQ(why, "Cannot read file \"" + c.Path + "\": " + c.Reason);
    EXPECT_EQ(bytes, "keep");
  }
  EXPECT_FALSE(DeleteFileIfExists(pipe));
  struct stat st {};
  ASSERT_EQ(::lstat(pipe.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the pipe stays a pipe";
  ASSERT_EQ(::lstat(toPipe.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays";
  EXPECT_TRUE(TemporariesIn(dir.Path()).empty());
  // A file, a link to one and a name that holds nothing: no reason.
  EXPECT_EQ(NotAFileReason(dir.File("target.cfg")), "");
  EXPECT_EQ(NotAFileReason(toFile), "");
  EXPECT_EQ(NotAFileReason(dir.File("none.cfg")), "");
}

namespace {

// What stands at a name, as a test sees it: "file:<bytes>", "folder",
// "pipe", "device", "link:<what the link holds>" or "nothing".
std::string Standing(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return "nothing";
  if (S_ISLNK(st.st_mode)) {
    char to[4096];
    const ssize_t n = ::readlink(path.c_str(), to, sizeof to);
    return "link:" + std::string(to, n > 0 ? static_cast<size_t>(n) : 0);
  }
  if (S_ISREG(st.st_mode)) return "file:" + ovra::test::ReadFileBytes(path);
  if (S_ISDIR(st.st_mode)) return "folder";
  if (S_ISFIFO(st.st_mode)) return "pipe";
  return "device";
}

}  // namespace

// Every kind of thing that can stand at the name of a file the program
// writes, against the write, the delete and the copy kept of a file the
// start could not read. A folder, a pipe or a device stays (directly or
// where a link leads); a link stays a link, and the file it leads to is
// written, deleted and kept, wherever it lies; a name that holds nothing
// is written as a file.
TEST(SafeFile, WhatStandsAtANameStaysAndALinkStandsForTheFileItLeadsTo) {
  TempDir dir;
  const std::string other = dir.File("other/");
  ASSERT_TRUE(ForceDirectories(other));
  ASSERT_TRUE(ForceDirectories(dir.File("folder")));
  ASSERT_EQ(::mkfifo(dir.File("pipe").c_str(), 0600), 0);
  struct TCase {
    const char* Name;
    std::function<void(const std::string& at)> Make;
    bool Written;           // the write succeeds
    std::string Reason;     // why a write is refused
    std::string Behind;     // the file a link leads to ("" for none)
    bool Deleted;           // the delete succeeds
  };
  const std::string device = ovra::test::DeviceForLinks(dir.Path());
  const auto link = [](const std::string& to) {
    return [to](const std::string& at) { ASSERT_EQ(::symlink(to.c_str(), at.c_str()), 0); };
  };
  const TCase cases[] = {
      {"nothing", [](const std::string&) {}, true, "", "", true},
      {"a file", [](const std::string& at) { ovra::test::WriteFileBytes(at, "old"); }, true, "", "", true},
      {"a folder", [](const std::string& at) { ASSERT_TRUE(ForceDirectories(at)); }, false,
       "it is a folder, not a file", "", false},
      {"a pipe", [](const std::string& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }, false,
       "it is a pipe (FIFO), not a file", "", false},
      {"a link to a device", link(device), false, "it is a device, not a file", "", false},
      {"a link to a folder", link(dir.File("folder")), false, "it is a folder, not a file", "", false},
      {"a link to a pipe", link(dir.File("pipe")), false, "it is a pipe (FIFO), not a file", "", false},
      {"a link to a file", link(other + "target"), true, "", other + "target", true},
      {"a relative link to a file", link("other/target"), true, "", other + "target", true},
      {"a link to a link to a file", link(dir.File("hop")), true, "", other + "target", true},
      {"a link that leads to nothing", link(other + "missing"), true, "", other + "missing", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string at = dir.File("Setup.dat");
    ovra::test::WriteFileBytes(other + "target", "old");
    ASSERT_EQ(::symlink((other + "target").c_str(), dir.File("hop").c_str()), 0);
    c.Make(at);
    const std::string stood = Standing(at);
    // The copy kept of a file the start could not read: the bytes the
    // name reads, beside the name.
    std::string kept, why;
    const bool reads = c.Written && stood != "nothing" && c.Name != std::string("a link that leads to nothing");
    EXPECT_EQ(KeepFileBeside(at, kept, &why), reads) << why;
    if (reads) {
      EXPECT_EQ(kept, at + ".damaged");
      EXPECT_EQ(Standing(kept), "file:old");
      EXPECT_EQ(Standing(at), stood) << "the name itself is not touched";
    }
    ::unlink(kept.c_str());
    why.clear();
    EXPECT_EQ(WriteFileAtomic(at, "new", &why), c.Written);
    EXPECT_EQ(why, c.Written ? "" : "Cannot create file \"" + at + "\": " + c.Reason);
    if (!c.Behind.empty()) {
      EXPECT_EQ(Standing(at), stood) << "the link stays";
      EXPECT_EQ(Standing(c.Behind), "file:new") << "the file it leads to is written";
    } else if (c.Written) {
      EXPECT_EQ(Standing(at), "file:new");
    } else {
      EXPECT_EQ(Standing(at), stood) << "left as it was";
    }
    EXPECT_EQ(DeleteFileIfExists(at), c.Deleted);
    if (!c.Behind.empty()) {
      EXPECT_EQ(Standing(at), stood) << "the link stays";
      EXPECT_EQ(Standing(c.Behind), "nothing") << "the file it leads to is deleted";
    } else {
      EXPECT_EQ(Standing(at), c.Deleted ? "nothing" : stood);
    }
    EXPECT_TRUE(TemporariesIn(dir.Path()).empty());
    EXPECT_TRUE(TemporariesIn(other).empty());
    // The next case starts afresh.
    if (Standing(at) == "folder") {
      ASSERT_EQ(::rmdir(at.c_str()), 0);
    } else {
      ::unlink(at.c_str());
    }
    ::unlink(dir.File("hop").c_str());
  }
  struct stat st {};
  EXPECT_TRUE(::stat(device.c_str(), &st) == 0 && S_ISCHR(st.st_mode)) << "the device a link led to stays";
  // A loop of links names no file: nothing is written, and the write says
  // why.
  const std::string loop = dir.File("loop.dat");
  ASSERT_EQ(::symlink(loop.c_str(), loop.c_str()), 0);
  std::string why;
  EXPECT_FALSE(WriteFileAtomic(loop, "new", &why));
  EXPECT_EQ(why, "Cannot follow the link \"" + loop + "\": " + std::strerror(ELOOP));
  EXPECT_FALSE(DeleteFileIfExists(loop));
  EXPECT_EQ(Standing(loop), "link:" + loop);
}

namespace {

// A start racing the one under test: armed with a name and bytes, the next
// link to that name first makes a file of those bytes there, as another
// start keeping a file could in that instant; then the link is made (and
// finds the name taken).
std::string g_racedName, g_racedBytes;

}  // namespace

extern "C" int link(const char* from, const char* to) {
  using TLink = int (*)(const char*, const char*);
  static const TLink real = reinterpret_cast<TLink>(::dlsym(RTLD_NEXT, "link"));
  if (!g_racedName.empty() && g_racedName == to) {
    ovra::test::WriteFileBytes(g_racedName, g_racedBytes);
    g_racedName.clear();
  }
  return real(from, to);
}

// Two starts that keep the same file at once make one copy: the one that
// finds the name taken by the other's copy of the same bytes names that
// copy; a copy of other bytes there is passed over, as at any time.
TEST(SafeFile, AStartRacingAnotherKeepsNoSecondCopyOfTheSameBytes) {
  TempDir dir;
  const std::string path = dir.File("Setup.dat");
  ovra::test::WriteFileBytes(path, "one line");
  struct Case {
    const char* What;
    std::string Racer;
    std::string Kept;
  } const cases[] = {
      {"the same bytes", "one line", path + ".damaged"},
      {"other bytes", "another line", path + ".damaged-2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    ::unlink((path + ".damaged").c_str());
    ::unlink((path + ".damaged-2").c_str());
    g_racedName = path + ".damaged";
    g_racedBytes = c.Racer;
    std::string kept, why;
    ASSERT_TRUE(KeepFileBeside(path, kept, &why)) << why;
    EXPECT_TRUE(g_racedName.empty()) << "the race was run";
    EXPECT_EQ(kept, c.Kept);
    EXPECT_EQ(ovra::test::ReadFileBytes(kept), "one line");
    EXPECT_EQ(ovra::test::ReadFileBytes(path + ".damaged"), c.Racer) << "the racer's copy stays";
    EXPECT_EQ(FileExists(path + ".damaged-2"), c.Kept == path + ".damaged-2");
    EXPECT_FALSE(FileExists(path + ".damaged-3"));
    EXPECT_TRUE(TemporariesIn(dir.Path()).empty());
  }
}

// A large file is compared with its earlier copy (and copied) in pieces:
// keeping a file of 64 MiB beside its copy grows the process by far less
// than the file. Run in a child process of its own, whose peak size
// starts where it is.
TEST(SafeFile, KeepingALargeFileDoesNotHoldItInMemory) {
  TempDir dir;
  const std::string path = dir.File("Autosave.cfg");
  constexpr off_t kSize = off_t{64} << 20;
  for (const std::string& name : {path, path + ".damaged"}) {
    // Holes: no room on the disk, and zeros when read.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, kSize), 0);
    ::close(fd);
  }
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rusage before {}, after {};
    ::getrusage(RUSAGE_SELF, &before);
    std::string kept;
    const bool done = KeepFileBeside(path, kept) && kept == path + ".damaged";
    ::getrusage(RUSAGE_SELF, &after);
    const long grownKiB = after.ru_maxrss - before.ru_maxrss;
    ::_exit(!done ? 2 : grownKiB < 16 * 1024 ? 0 : 3);
  }
  int status = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      FAIL() << "the child did not end";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 2) << "the copy made before is named";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the process grew by the file's size";
  EXPECT_FALSE(FileExists(path + ".damaged-2"));
}
