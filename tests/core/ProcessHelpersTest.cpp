/*
 * Tests restarting the program, loading library procedures, reading file versions, waiting with
 * event handling, stopwatches and memory use. The restart tests start real child processes that
 * share a lock folder and write to a common log; the test steers them by creating the files "go"
 * and "end" and judges them by the lines and their order in that log. The lock tests use the same
 * named lock within this process. The waiting tests replace clock and event pump with fakes, so
 * the exact waits asked for can be compared and no real time passes.
 */
#include "core/ProcessHelpers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/LanguageDM.h"
#include "platform/Clock.h"
#include "platform/NamedLock.h"
#include "platform/Paths.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace {

using ovra::platform::FakeClock;
using ovra::platform::NamedLock;
using ovra::platform::ScopedClock;
using ovra::platform::ScopedEventPump;
using ovra::test::ChildProcess;
using ovra::test::ReadFileBytes;
using ovra::test::WaitUntil;

// Makes an argument safe for a log split at blanks and line breaks. The leading "x" keeps an empty
// argument visible: "" becomes "x" and "-a" becomes "x2d61".
std::string Hex(const std::string& s) {
  static const char* digits = "0123456789abcdef";
  std::string h = "x";
  // With a signed char, bytes from 0x80 up would be negative and the shift would index before the
  // table.
  for (unsigned char c : s) {
    h += digits[c >> 4];
    h += digits[c & 15];
  }
  return h;
}

// Real instances of the program in the restart protocol (see
// restart_child/RestartChild.cpp), sharing a lock folder and a log in a
// temporary folder of their own.
class RestartProtocolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Path() ends with a separator; it is cut off because the paths below add their own.
    dir_ = tmp_.Path().substr(0, tmp_.Path().size() - 1);
    ovra::platform::SetNamedLockFolder(dir_ + "/locks");
  }
  void TearDown() override {
    // Lets every instance still waiting for a file end.
    Touch("go");
    // TearDown runs after a failed ASSERT as well, so children do not stay blocked when a test
    // stops halfway.
    Touch("end");
    ovra::platform::SetNamedLockFolder("");
  }

  // Folder and role travel in the environment, which leaves the argument list free to hold just
  // what the test wants passed on.
  bool StartInstance(ChildProcess& child, const std::string& role, const std::vector<std::string>& args,
                     const std::string& exe = OVRA_RESTART_CHILD) {
    return child.Start(exe, args, {"OVRA_RESTART_DIR=" + dir_, "OVRA_RESTART_ROLE=" + role});
  }

  // Reads the file anew on each call, since other processes keep adding lines to it.
  std::vector<std::string> Log() const {
    std::vector<std::string> lines;
    std::istringstream in(ReadFileBytes(dir_ + "/log"));
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
  }
  // Returns the first line that matches as a whole, or -1. As lines stand in the order they were
  // written, comparing two indexes compares two moments.
  int IndexOf(const std::string& line) const {
    auto lines = Log();
    for (size_t i = 0; i < lines.size(); ++i)
      if (lines[i] == line) return static_cast<int>(i);
    return -1;
  }
  bool Logged(const std::string& line) const { return IndexOf(line) >= 0; }
  bool WaitLogged(const std::string& line) const {
    return WaitUntil([&] { return Logged(line); });
  }
  int CountStarting(const std::string& prefix) const {
    int n = 0;
    // rfind with position 0 can match only at the start of the line.
    for (const auto& l : Log())
      if (l.rfind(prefix, 0) == 0) ++n;
    return n;
  }
  void Touch(const std::string& name) { ovra::test::WriteFileBytes(dir_ + "/" + name, ""); }

  // True while some process holds the restart lock.
  bool RestartLockHeld() {
    // Takes the lock for a moment to find out, so it must give it back; otherwise the probe would
    // itself hold up a waiting instance.
    NamedLock probe(RestartMutexName);
    if (!probe.TryLock()) return true;
    probe.Unlock();
    return false;
  }

  ovra::test::TempDir tmp_;
  std::string dir_;
};

TEST_F(RestartProtocolTest, NewInstanceWaitsUntilTheOldProcessHasEnded) {
  ChildProcess a;
  ASSERT_TRUE(StartInstance(a, "restarter", {}));
  ASSERT_TRUE(WaitLogged("restarter restart 1"));
  ASSERT_TRUE(WaitLogged("restarter again 0"));
  ASSERT_TRUE(WaitLogged("waiter waiting"));
  EXPECT_TRUE(RestartLockHeld());

  // Destroying the last module does not yet let the new instance go on:
  // the lock stays with the old process until it has ended.
  Touch("go");
  ASSERT_TRUE(WaitLogged("restarter destroyed"));
  EXPECT_TRUE(RestartLockHeld());
  EXPECT_FALSE(Logged("waiter proceeded"));

  Touch("end");
  EXPECT_EQ(a.Wait(), 0);
  ASSERT_TRUE(WaitLogged("waiter proceeded"));
  // The order proves the hand-over: the old process logged its exit before the new one went on.
  EXPECT_LT(IndexOf("restarter exit"), IndexOf("waiter proceeded"));
  EXPECT_EQ(CountStarting("waiter args"), 1);
  EXPECT_FALSE(RestartLockHeld());
}

TEST_F(RestartProtocolTest, LockOfAKilledInstanceIsFreedByTheKernel) {
  ChildProcess a;
  ASSERT_TRUE(StartInstance(a, "restarter", {}));
  ASSERT_TRUE(WaitLogged("waiter waiting"));
  EXPECT_FALSE(Logged("waiter proceeded"));
  // SIGKILL cannot be caught, so no destructor or exit handler of the program can release the
  // lock. "go" is not created before this point either.
  a.Kill(SIGKILL);
  // Death by a signal is reported as 128 plus its number, as shells do.
  EXPECT_EQ(a.Wait(), 128 + SIGKILL);
  ASSERT_TRUE(WaitLogged("waiter proceeded"));
  EXPECT_FALSE(Logged("restarter destroyed"));
}

TEST_F(RestartProtocolTest, NewInstanceGetsTheArgumentsUnchanged) {
  // Covers no arguments, empty ones, blanks, quotes, backslashes, control characters and UTF-8:
  // texts that a command line built by joining and splitting would change.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"-a"},
      {"with space", "", "quote\"d", "back\\slash", "tab\tand\nbreak", "\xC3\xBCnicode", "--x=1"},
      {"", ""},
      {"/REGSERVER_NOT", "'single'", "trailing "},
  };
  int n = 0;
  for (const auto& args : cases) {
    SCOPED_TRACE(n);
    // A fresh log and control files per case.
    std::filesystem::remove(dir_ + "/log");
    // Left over from the case before, "go" and "end" would let the new instances run through
    // without waiting, just as an old log would satisfy WaitLogged at once.
    std::filesystem::remove(dir_ + "/go");
    std::filesystem::remove(dir_ + "/end");
    ChildProcess a;
    ASSERT_TRUE(StartInstance(a, "restarter", args));
    ASSERT_TRUE(WaitLogged("waiter waiting"));
    // Builds the line as the child logs it: {"", ""} gives "args x x", so the number of empty
    // arguments counts too.
    std::string expected = "args";
    for (const auto& s : args) expected += " " + Hex(s);
    EXPECT_TRUE(Logged("restarter " + expected));
    EXPECT_TRUE(Logged("waiter " + expected)) << "log:\n" << ReadFileBytes(dir_ + "/log");
    Touch("go");
    Touch("end");
    EXPECT_EQ(a.Wait(), 0);
    // The waiter outlives the process waited for above; its last line must be there before the
    // next round deletes the log.
    ASSERT_TRUE(WaitLogged("waiter proceeded"));
    ++n;
  }
}

TEST_F(RestartProtocolTest, SecondRestarterGivesUpAfterTenSecondsAndStartsNothing) {
  ChildProcess a;
  ASSERT_TRUE(StartInstance(a, "restarter", {"-x"}));
  ASSERT_TRUE(WaitLogged("waiter waiting"));

  // Runs on a fake clock: the ten seconds pass without real waiting.
  ChildProcess second;
  ASSERT_TRUE(StartInstance(second, "second", {"-x"}));
  // Once the process has ended, its result line can be looked up without polling.
  EXPECT_EQ(second.Wait(), 0);
  std::string result;
  for (const auto& l : Log())
    if (l.rfind("second restart ", 0) == 0) result = l;
  ASSERT_FALSE(result.empty());
  // The 0 is the failed restart, and the number after it must equal the full RestartWaitMs.
  EXPECT_EQ(result, "second restart 0 " + std::to_string(RestartWaitMs));

  Touch("go");
  Touch("end");
  EXPECT_EQ(a.Wait(), 0);
  ASSERT_TRUE(WaitLogged("waiter proceeded"));
  // Only the one new instance of the first restart was started.
  EXPECT_EQ(CountStarting("waiter args"), 1);
  EXPECT_EQ(CountStarting("spurious"), 0);
}

TEST_F(RestartProtocolTest, RestartThatCannotStartTheProgramReportsFailureAndFreesTheLock) {
  // A copy of the helper that deletes itself before restarting.
  std::string copy = dir_ + "/vanishing_instance";
  // The helper deletes its own file, so it gets a copy; the original is needed by the other tests.
  std::filesystem::copy_file(OVRA_RESTART_CHILD, copy);
  ::chmod(copy.c_str(), 0700);
  ChildProcess c;
  ASSERT_TRUE(StartInstance(c, "vanished", {}, copy));
  EXPECT_EQ(c.Wait(), 0);
  EXPECT_TRUE(Logged("vanished restart 0 lockfree 1")) << ReadFileBytes(dir_ + "/log");
  EXPECT_EQ(CountStarting("spurious"), 0);
  EXPECT_FALSE(RestartLockHeld());
}

// Restart lock calls inside this process, on a lock folder of the test.
class RestartLockTest : public ::testing::Test {
 protected:
  void SetUp() override { ovra::platform::SetNamedLockFolder(tmp_.Path() + "locks"); }
  void TearDown() override { ovra::platform::SetNamedLockFolder(""); }
  ovra::test::TempDir tmp_;
};

TEST_F(RestartLockTest, ReleaseWithoutRestartReturnsFalseAndChangesNothing) {
  EXPECT_FALSE(ReleaseRestartMutex());
  NamedLock probe(RestartMutexName);
  EXPECT_TRUE(probe.TryLock());
  probe.Unlock();
  // Also while another holder has the lock: it is left alone.
  NamedLock other(RestartMutexName);
  ASSERT_TRUE(other.TryLock());
  EXPECT_FALSE(ReleaseRestartMutex());
  EXPECT_TRUE(other.Held());
  // Two NamedLock objects exclude each other even inside one process. The tests of this class rest
  // on that when they use a second object as probe.
  EXPECT_FALSE(probe.TryLock());
}

TEST_F(RestartLockTest, WaitReturnsAtOnceWhenNoRestartIsInProgress) {
  EXPECT_TRUE(WaitForRestartMutex());
  NamedLock probe(RestartMutexName);
  // The wait only passes through the lock: afterwards it is free again.
  EXPECT_TRUE(probe.TryLock());
}

TEST_F(RestartLockTest, WaitBlocksWhileTheLockIsHeld) {
  NamedLock holder(RestartMutexName);
  ASSERT_TRUE(holder.TryLock());
  // Written by the waiting thread and read by this one, hence atomic.
  std::atomic<bool> done{false};
  std::thread waiter([&] {
    WaitForRestartMutex();
    done = true;
  });
  // Short look: the waiter must still be blocked.
  EXPECT_FALSE(WaitUntil([&] { return done.load(); }, 50));
  // Must come before the join, which would otherwise never return. The check above is an EXPECT
  // for a similar reason: an ASSERT would leave the test with the thread still joinable, and its
  // destructor would end the process.
  holder.Unlock();
  waiter.join();
  EXPECT_TRUE(done);
  // It does not keep the lock.
  EXPECT_TRUE(holder.TryLock());
}

TEST_F(RestartLockTest, LanguageModuleDestructionInAnInstanceThatNeverRestartedHasNoEffect) {
  NamedLock other(RestartMutexName);
  {
    // The inner scope makes the destructor run before the lock is checked.
    TLangModule lang;
  }
  EXPECT_TRUE(other.TryLock());
  other.Unlock();
  {
    // Held elsewhere: still untouched.
    ASSERT_TRUE(other.TryLock());
    TLangModule lang;
  }
  EXPECT_TRUE(other.Held());
  NamedLock probe(RestartMutexName);
  EXPECT_FALSE(probe.TryLock());
}

using ProcFn = int (*)();

TEST(LoadLibraryProcsTest, LibraryLackingTheThirdProcedureFillsTheFirstTwoSlots) {
  void* module = nullptr;
  void* one = nullptr;
  void* two = nullptr;
  // Non-null markers tell a slot that was set to null from one that was never written.
  void* three = reinterpret_cast<void*>(1);
  void* four = reinterpret_cast<void*>(2);
  // The names are resolved in list order up to the first one missing. ProcFour does exist, as the
  // next test shows, yet its slot stays untouched because ProcThree comes before it.
  EXPECT_FALSE(LoadLibraryProcs(module, OVRA_TEST_PROCS_LIB,
                                {{&one, "ProcOne"}, {&two, "ProcTwo"}, {&three, "ProcThree"}, {&four, "ProcFour"}}));
  ASSERT_NE(module, nullptr);  // stays loaded
  ASSERT_NE(one, nullptr);
  ASSERT_NE(two, nullptr);
  // Calling the procedure shows that the slot got the right address, not merely a non-null one.
  EXPECT_EQ(reinterpret_cast<ProcFn>(one)(), 1);
  EXPECT_EQ(reinterpret_cast<ProcFn>(two)(), 2);
  EXPECT_EQ(three, nullptr);
  EXPECT_EQ(four, reinterpret_cast<void*>(2));  // untouched
}

TEST(LoadLibraryProcsTest, AllProceduresFoundAndEmptyList) {
  void* module = nullptr;
  void* one = nullptr;
  void* four = nullptr;
  EXPECT_TRUE(LoadLibraryProcs(module, OVRA_TEST_PROCS_LIB, {{&one, "ProcOne"}, {&four, "ProcFour"}}));
  ASSERT_NE(four, nullptr);
  EXPECT_EQ(reinterpret_cast<ProcFn>(four)(), 4);
  void* again = nullptr;
  // With nothing to resolve the call still loads the library and succeeds.
  EXPECT_TRUE(LoadLibraryProcs(again, OVRA_TEST_PROCS_LIB, {}));
  EXPECT_NE(again, nullptr);
}

TEST(LoadLibraryProcsTest, MissingLibraryEmptiesTheModuleAndLeavesSlots) {
  // Starts non-null so that the reset on failure can be seen.
  void* module = reinterpret_cast<void*>(1);
  void* slot = reinterpret_cast<void*>(3);
  EXPECT_FALSE(LoadLibraryProcs(module, "/nonexistent/libovra_missing.so", {{&slot, "ProcOne"}}));
  EXPECT_EQ(module, nullptr);
  EXPECT_EQ(slot, reinterpret_cast<void*>(3));
}

TEST(ReadFileVersionTest, ProgramVersionHasFourNumbers) {
  std::string version = "old", language;
  ASSERT_TRUE(ReadFileVersion(ovra::platform::GetExecutablePath(), version, language));
  EXPECT_TRUE(std::regex_match(version, std::regex(R"(\d+\.\d+\.\d+\.\d+)"))) << version;
  EXPECT_FALSE(language.empty());
}

TEST(ReadFileVersionTest, OtherAndMissingFilesHaveNoVersion) {
  ovra::test::TempDir tmp;
  ovra::test::WriteFileBytes(tmp.File("other.bin"), "x");
  std::string version = "keep", language = "keep";
  EXPECT_FALSE(ReadFileVersion(tmp.File("other.bin"), version, language));
  EXPECT_FALSE(ReadFileVersion(tmp.File("missing.exe"), version, language));
  EXPECT_FALSE(ReadFileVersion("", version, language));
  EXPECT_EQ(version, "keep");
  EXPECT_EQ(language, "keep");
}

// A fake event pump on a fake clock: every wait lets `advanceMs` pass
// (or the whole wait on a time-out) and reports input while `inputs` lasts.
struct FakePump {
  explicit FakePump(FakeClock& c) : clock(c) {}
  FakeClock& clock;
  std::vector<uint32_t> waits;
  int inputs = 0;
  int64_t advanceMs = 0;
  bool operator()(uint32_t maxWaitMs) {
    // Noted before the clock moves, so the list holds the waits as they were asked for.
    waits.push_back(maxWaitMs);
    if (inputs > 0) {
      --inputs;
      clock.AdvanceMs(advanceMs);
      return true;
    }
    clock.AdvanceMs(maxWaitMs);
    return false;
  }
};

class MessageWaitTest : public ::testing::Test {
 protected:
  // The order of these members matters: the clock and the pump must exist before the scoped
  // objects that install them, and are destroyed after them.
  FakeClock clock_{5000000000};
  ScopedClock useClock_{&clock_};
  FakePump pump_{clock_};
  // Calls the member through this, so the waits are recorded in the very object the tests read.
  ScopedEventPump usePump_{[this](uint32_t ms) { return pump_(ms); }};
};

TEST_F(MessageWaitTest, WaitForMessageTellsTimeOutFromInput) {
  EXPECT_TRUE(WaitForMessage(20));
  pump_.inputs = 1;
  EXPECT_FALSE(WaitForMessage(20));
  EXPECT_EQ(pump_.waits, (std::vector<uint32_t>{20, 20}));
}

TEST_F(MessageWaitTest, DelayOfZeroReturnsAfterOneWaitOfZero) {
  DelayWithMessages(0);
  EXPECT_EQ(pump_.waits, (std::vector<uint32_t>{0}));
  pump_.waits.clear();
  // Input is pending, yet a delay of zero does not loop to use it up.
  pump_.inputs = 5;
  DelayWithMessages(0);
  EXPECT_EQ(pump_.waits, (std::vector<uint32_t>{0}));
}

TEST_F(MessageWaitTest, DelayWaitsTheRemainingTimeAfterEachInput) {
  struct Case {
    uint32_t delay;
    int inputs;
    int64_t advanceMs;
    std::vector<uint32_t> waits;
  };
  // The second row traced: inputs after 30, 60 and 90 ms leave 70, 40 and 10 ms, and the wait of
  // 10 then times out. In the third, two inputs reach 120 ms, so no third wait follows.
  const std::vector<Case> cases = {
      {100, 0, 0, {100}},
      {100, 3, 30, {100, 70, 40, 10}},
      {100, 5, 60, {100, 40}},     // input ends it once the time has passed
      {100, 2, 99, {100, 1}},      // the last millisecond is still waited
      {100, 3, 150, {100}},        // clock passed the end: no further wait
  };
  for (const auto& c : cases) {
    // Packs delay and step into one number to name the case: 100 and 30 give 100030.
    SCOPED_TRACE(c.delay * 1000 + c.advanceMs);
    pump_.waits.clear();
    pump_.inputs = c.inputs;
    pump_.advanceMs = c.advanceMs;
    int64_t start = clock_.NowNs();
    DelayWithMessages(c.delay);
    EXPECT_EQ(pump_.waits, c.waits);
    EXPECT_GE(clock_.NowNs() - start, int64_t{c.delay} * 1000000);
  }
}

TEST_F(MessageWaitTest, DelayAcrossTheTickWrapNeverWaitsLongerThanAsked) {
  // 10 ms before the 32-bit millisecond tick wraps.
  clock_.SetNs((int64_t{1} << 32) * 1000000 - 10 * 1000000);
  // Each input takes 20 ms, so the first already crosses the wrap. The remaining time still has to
  // go 50, 30, 10; at 60 ms the delay is over, with seven of the ten inputs unused.
  pump_.inputs = 10;
  pump_.advanceMs = 20;
  DelayWithMessages(50);
  EXPECT_EQ(pump_.waits, (std::vector<uint32_t>{50, 30, 10}));
}

TEST(MessageWaitNoPumpTest, WithoutAPumpTheDelayPassesOnTheFakeClock) {
  FakeClock clock(0);
  ScopedClock use(&clock);
  // An empty hook takes the place of any pump installed before, for this scope only.
  ScopedEventPump none{ovra::platform::EventPumpHook()};
  DelayWithMessages(5000);
  EXPECT_EQ(clock.NowNs(), int64_t{5000} * 1000000);
  EXPECT_TRUE(WaitForMessage(7));
}

TEST(StopwatchTest, ReadsElapsedSecondsOnTheInjectedClock) {
  FakeClock clock(123456789);
  ScopedClock use(&clock);
  int64_t sw = 0;
  StartStopwatch(sw);
  // Negative, so a read that stores nothing cannot pass for zero seconds.
  double seconds = -1;
  ReadStopwatch(sw, seconds);
  EXPECT_EQ(seconds, 0.0);
  clock.AdvanceMs(1500);
  ReadStopwatch(sw, seconds);
  EXPECT_DOUBLE_EQ(seconds, 1.5);
  // A clock that went back (another clock installed meanwhile) reads 0.
  clock.SetNs(0);
  ReadStopwatch(sw, seconds);
  EXPECT_EQ(seconds, 0.0);
}

TEST(StopwatchTest, RealClockRightAfterStartIsSmallAndNotNegative) {
  int64_t sw = 0;
  StartStopwatch(sw);
  double seconds = -1;
  ReadStopwatch(sw, seconds);
  EXPECT_GE(seconds, 0.0);
  EXPECT_LT(seconds, 1.0);
}

TEST(MemoryUsageTest, GrowsWithTouchedPrivateMemory) {
  EnableDEP();  // nothing to do; must be harmless
  uint64_t before = GetMemoryUsage();
  EXPECT_GT(before, 0u);
  // 64 MiB, large against other changes in the process; the check below asks for only 48 MiB of
  // growth to leave room for memory freed meanwhile.
  const size_t size = 64u << 20;
  std::vector<char> block(size);
  // Writes one byte in each 4096-byte step, so that the pages are really backed by memory. The
  // value is the step number.
  for (size_t i = 0; i < size; i += 4096) block[i] = static_cast<char>(i >> 12);
  uint64_t after = GetMemoryUsage();
  EXPECT_GE(after, before + (48u << 20)) << before << " -> " << after;
  // Step 3 holds 3. Reading it here also keeps the block in use until after the second
  // measurement.
  EXPECT_EQ(block[4096 * 3], 3);
}

}  // namespace
