/*
 * Checks named locks from three sides: two lock objects in one program, a thread waiting for
 * another, and child processes holding the same name. The fixture points the lock folder, a
 * setting shared by the whole process, into a temporary directory before each test, and children
 * get the same path as an argument so that both sides meet on one lock. Waiting is tested with a
 * fake clock where a timeout must run out, and with real threads or processes where a holder has
 * to let go.
 */
#include "platform/NamedLock.h"

#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace {

using namespace ovra::platform;
using ovra::test::ChildProcess;
using ovra::test::WaitUntil;

class NamedLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = tmp_.Path() + "locks";
    SetNamedLockFolder(folder_);
  }
  // Runs before the fixture's members are destroyed, so the setting is changed while the temporary
  // directory still exists.
  void TearDown() override { SetNamedLockFolder(""); }
  ovra::test::TempDir tmp_;
  std::string folder_;
};

TEST_F(NamedLockTest, HoldersOfOneNameExcludeEachOther) {
  NamedLock a("OvraRestartMutex"), b("OvraRestartMutex"), other("TernelRunningMutex-0");
  EXPECT_EQ(a.Name(), "OvraRestartMutex");
  EXPECT_FALSE(a.Held());
  ASSERT_TRUE(a.TryLock());
  EXPECT_TRUE(a.Held());
  // Locking again does not nest: after two successful calls the single Unlock below is enough for
  // b to get the lock.
  EXPECT_TRUE(a.TryLock());  // already ours
  EXPECT_FALSE(b.TryLock());
  EXPECT_FALSE(b.Held());
  EXPECT_TRUE(other.TryLock());
  a.Unlock();
  EXPECT_FALSE(a.Held());
  EXPECT_TRUE(b.TryLock());
  b.Unlock();
  b.Unlock();  // no effect when not held
}

TEST_F(NamedLockTest, DestructionUnlocks) {
  {
    NamedLock a("X");
    ASSERT_TRUE(a.TryLock());
  }
  NamedLock b("X");
  EXPECT_TRUE(b.TryLock());
}

TEST_F(NamedLockTest, LockFilesLiveInTheLockFolder) {
  NamedLock a("TernelRunningMutex-3"), odd("a/b\\c"), dot(".hidden");
  ASSERT_TRUE(a.TryLock());
  ASSERT_TRUE(odd.TryLock());
  ASSERT_TRUE(dot.TryLock());
  EXPECT_EQ(NamedLockFolder(), folder_);
  EXPECT_EQ(a.FilePath(), folder_ + "/TernelRunningMutex-3.lock");
  // Slash, backslash and a leading dot each become an underscore, so a name gives one visible file
  // directly in the folder and cannot lead into a subfolder.
  EXPECT_EQ(odd.FilePath(), folder_ + "/a_b_c.lock");
  EXPECT_EQ(dot.FilePath(), folder_ + "/_hidden.lock");
  struct stat st {};
  ASSERT_EQ(::stat(folder_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(NamedLockTest, FixedFolderIsPerUser) {
  SetNamedLockFolder("");
  const char* was = std::getenv("XDG_RUNTIME_DIR");
  // Copied because setenv and unsetenv may invalidate the pointer from getenv; afterwards the
  // pointer only tells whether the variable was set.
  const std::string saved = was ? was : "";
  std::string uid = std::to_string(::getuid());
  std::string runtime = tmp_.File("run");
  ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
  // The session's runtime folder when it is ours; else the usual places.
  const struct {
    const char* value;  // nullptr: unset
    std::string expected;
  } cases[] = {
      {runtime.c_str(), runtime + "/ovra"},
      {"/nonexistent-runtime-folder", "/tmp/ovra-" + uid},
      {nullptr, ""},
  };
  for (const auto& c : cases) {
    if (c.value) ::setenv("XDG_RUNTIME_DIR", c.value, 1);
    else ::unsetenv("XDG_RUNTIME_DIR");
    std::string f = NamedLockFolder();
    // With the variable unset the answer depends on the machine, so either usual place passes and
    // the empty expected value is not compared.
    if (c.value) EXPECT_EQ(f, c.expected);
    else EXPECT_TRUE(f == "/run/user/" + uid + "/ovra" || f == "/tmp/ovra-" + uid) << f;
  }
  if (was) ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  else ::unsetenv("XDG_RUNTIME_DIR");
}

TEST_F(NamedLockTest, UnusableFolderFailsInsteadOfLocking) {
  ovra::test::WriteFileBytes(tmp_.File("plainfile"), "x");
  SetNamedLockFolder(tmp_.File("plainfile"));
  NamedLock a("X");
  EXPECT_FALSE(a.TryLock());
  EXPECT_FALSE(a.Lock(0));
  EXPECT_FALSE(a.Held());
}

TEST_F(NamedLockTest, TimedLockGivesUpOnTheInjectedClock) {
  FakeClock clock(0);
  ScopedClock use(&clock);
  NamedLock holder("T"), waiter("T");
  ASSERT_TRUE(holder.TryLock());
  auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(waiter.Lock(10000));
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
  // The wait must use up its 10000 ms on the fake clock, which is 10,000,000,000 ns, and overshoot
  // by less than 11 ms. The steady clock above shows that little real time went by.
  EXPECT_GE(clock.NowNs(), int64_t{10000} * 1000000);
  EXPECT_LT(clock.NowNs(), int64_t{10011} * 1000000);
  EXPECT_FALSE(waiter.Lock(0));
  holder.Unlock();
  EXPECT_TRUE(waiter.Lock(0));
}

TEST_F(NamedLockTest, UnlimitedLockWaitsForTheHolder) {
  NamedLock holder("U");
  ASSERT_TRUE(holder.TryLock());
  std::atomic<bool> got{false};
  std::thread t([&] {
    NamedLock waiter("U");
    got = waiter.Lock(-1);
    waiter.Unlock();
  });
  // Not an ASSERT: returning here would destroy a thread that is still joinable, which ends the
  // whole program.
  EXPECT_FALSE(WaitUntil([&] { return got.load(); }, 50));
  holder.Unlock();
  t.join();
  EXPECT_TRUE(got);
}

TEST_F(NamedLockTest, KernelFreesTheLockOfAKilledProcess) {
  ChildProcess child;
  ASSERT_TRUE(child.Start(OVRA_PLATFORM_CHILD, {"lock", folder_, "TernelRunningMutex-1"}));
  std::string line;
  // Waiting for the child's line ensures that it holds the lock before this side tries.
  ASSERT_TRUE(child.ReadLine(line));
  ASSERT_EQ(line, "locked");
  NamedLock mine("TernelRunningMutex-1");
  EXPECT_FALSE(mine.TryLock());
  // A second process finds it busy too.
  {
    ChildProcess other;
    ASSERT_TRUE(other.Start(OVRA_PLATFORM_CHILD, {"lock", folder_, "TernelRunningMutex-1"}));
    ASSERT_TRUE(other.ReadLine(line));
    EXPECT_EQ(line, "busy");
    other.CloseStdin();
    EXPECT_EQ(other.Wait(), 0);
  }
  // SIGKILL cannot be caught, so no unlocking code of the child gets to run.
  child.Kill(SIGKILL);
  EXPECT_EQ(child.Wait(), 128 + SIGKILL);
  EXPECT_TRUE(mine.Lock(-1));
}

TEST_F(NamedLockTest, ALockOfProcessScopeExcludesOnlyHoldersInThisProgram) {
  // Another program holds the machine-wide lock of the name.
  ChildProcess child;
  ASSERT_TRUE(child.Start(OVRA_PLATFORM_CHILD, {"lock", folder_, "TernelRunningMutex-4"}));
  std::string line;
  ASSERT_TRUE(child.ReadLine(line));
  ASSERT_EQ(line, "locked");
  // Same name as the child's lock, yet a gets it below, because the two scopes do not see each
  // other.
  NamedLock a("TernelRunningMutex-4", NamedLock::Scope::Process);
  NamedLock b("TernelRunningMutex-4", NamedLock::Scope::Process);
  EXPECT_EQ(a.LockScope(), NamedLock::Scope::Process);
  ASSERT_TRUE(a.TryLock());
  EXPECT_FALSE(b.TryLock());
  EXPECT_FALSE(b.Lock(50));
  EXPECT_TRUE(a.FilePath().empty());
  a.Unlock();
  EXPECT_TRUE(b.Lock(-1));
  {
    NamedLock c("TernelRunningMutex-5", NamedLock::Scope::Process);
    ASSERT_TRUE(c.TryLock());
  }
  NamedLock d("TernelRunningMutex-5", NamedLock::Scope::Process);
  EXPECT_TRUE(d.TryLock());  // destruction unlocked it
  struct stat st {};
  // Checked on name 5, which only process-scope locks have used; name 4 is also locked by the
  // child through the folder.
  EXPECT_NE(::stat((folder_ + "/TernelRunningMutex-5.lock").c_str(), &st), 0);  // no file
  child.CloseStdin();
  EXPECT_EQ(child.Wait(), 0);
}

}  // namespace
