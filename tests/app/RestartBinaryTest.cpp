// The built program restarts itself when it finds an analyzer of another
// model than the configured one: the first process ends, a new one started
// with the same arguments takes over with the found model (and the
// automation bus names the first one gives back), and it goes on running.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/FastIni.h"
#include "support/ChildProcess.h"
#include "support/MissingDependency.h"
#include "support/TempDir.h"

namespace {

// The processes whose executable is program (the restarted instance is
// detached: the test finds it by its executable).
std::vector<pid_t> ProcessesOf(const std::string& program) {
  std::vector<pid_t> found;
  std::error_code ec;
  const auto target = std::filesystem::weakly_canonical(program, ec);
  for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code lec;
    const auto exe = std::filesystem::read_symlink(e.path() / "exe", lec);
    if (!lec && exe == target) found.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return found;
}

// Running (a process that ended but is not reaped yet counts as ended).
bool Alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return false;
  const size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

// Starts the program of a folder whose settings configure model row 1
// while its rig has an analyzer of row 7, invisible, with a runtime folder
// of its own (the restart lock and the analyzers' locks are the test's
// alone) and the environment extra; true once the program has announced
// its restart. Its output (and its successor's, which may inherit the pipe:
// read until the announcement, not until the end) is added to output.
// namePlatform false: no Qt platform and no display in its environment (it
// chooses the offscreen platform itself).
bool StartUntilRestart(const ovra::test::TempDir& folder, const ovra::test::TempDir& runtime,
                       std::vector<std::string> extra, ovra::test::ChildProcess& first, std::string& output,
                       bool namePlatform = true) {
  const std::string program = folder.Path() + "ovra";
  std::filesystem::copy_file(OVRA_PROGRAM, program);
  std::filesystem::create_directories(folder.Path() + "System");
  std::ofstream(folder.Path() + "System/Setup.dat") << "[Common]\r\nModelIndex=1\r\n";
  std::ofstream(folder.Path() + "System/SimRig.ini") << "[Rig]\nSpeed=Fast\n[Analyzer 0]\nModel=7\nSerial=7002\n";
  if (namePlatform) extra.push_back("QT_QPA_PLATFORM=offscreen");
  extra.push_back("XDG_RUNTIME_DIR=" + runtime.Path());
  const std::string unset = namePlatform ? "" : "unset QT_QPA_PLATFORM DISPLAY WAYLAND_DISPLAY; ";
  if (!first.Start("/bin/sh", {"-c", unset + "exec \"$0\" InvisibleMode 2>&1", program}, extra)) return false;
  std::string line;
  while (first.ReadLine(line, 30000)) {
    output += line + "\n";
    if (line.find("New network analyzer hardware detected") != std::string::npos) return true;
  }
  return false;
}

// The running processes of a program file.
std::vector<pid_t> RunningOf(const std::string& program) {
  std::vector<pid_t> running;
  for (pid_t p : ProcessesOf(program))
    if (Alive(p)) running.push_back(p);
  return running;
}

// The one running instance of program once it is another process than
// firstPid; 0 when none comes within 30 s.
pid_t SuccessorOf(const std::string& program, pid_t firstPid) {
  std::vector<pid_t> next;
  const bool found = ovra::test::WaitUntil(
      [&] {
        next = RunningOf(program);
        return next.size() == 1 && next[0] != firstPid;
      },
      30000);
  return found ? next[0] : 0;
}

// The process id of a bus name's owner, 0 when it has none (asks the bus
// with dbus-send).
pid_t OwnerPid(const std::string& address, const std::string& name) {
  ovra::test::ChildProcess ask;
  if (!ask.Start("/bin/sh", {"-c",
                             "exec dbus-send --bus=\"$0\" --print-reply --dest=org.freedesktop.DBus "
                             "/org/freedesktop/DBus org.freedesktop.DBus.GetConnectionUnixProcessID \"string:$1\" 2>&1",
                             address, name}))
    return 0;
  std::string line;
  pid_t pid = 0;
  while (ask.ReadLine(line, 10000))
    if (const size_t at = line.find("uint32 "); at != std::string::npos) pid = std::stoi(line.substr(at + 7));
  ask.Wait(10000);
  return pid;
}

}  // namespace

TEST(RestartBinary, AnotherModelRestartsTheProgramWithTheFoundModel) {
  ovra::test::TempDir folder, runtime;
  const std::string program = folder.Path() + "ovra";
  ovra::test::ChildProcess first;
  std::string output;
  EXPECT_TRUE(StartUntilRestart(folder, runtime, {}, first, output)) << output;
  const pid_t firstPid = first.Pid();
  EXPECT_EQ(first.Wait(30000), 0) << "the first instance did not end after starting its successor";

  // The successor runs from the same program file with the found model.
  std::vector<pid_t> next;
  ASSERT_TRUE(ovra::test::WaitUntil([&] { return !(next = RunningOf(program)).empty(); }, 30000))
      << "no restarted instance";
  ASSERT_EQ(next.size(), 1u);
  const pid_t pid = next[0];
  EXPECT_NE(pid, firstPid);
  TFastIni setup(folder.Path() + "System/Setup.dat");
  EXPECT_EQ(setup.ReadInteger("Common", "ModelIndex", -1), 7);
  // It connects the analyzer of its own model and does not restart again.
  ::usleep(2000 * 1000);
  EXPECT_TRUE(Alive(pid)) << "the restarted instance ended";
  EXPECT_EQ(RunningOf(program), std::vector<pid_t>{pid});
  ::kill(pid, SIGTERM);
  EXPECT_TRUE(ovra::test::WaitUntil([&] { return !Alive(pid); }, 30000));
  if (Alive(pid)) ::kill(pid, SIGKILL);
}

// The environment variables of a running process, as it was started.
std::vector<std::string> EnvironmentOf(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
  std::vector<std::string> names;
  std::string entry;
  while (std::getline(file, entry, '\0')) names.push_back(entry.substr(0, entry.find('=')));
  return names;
}

// A program that chose the offscreen platform itself (no display, no
// platform named) hands Qt its choice only while Qt starts: the instance
// it restarts is started with the environment the first one had, without
// QT_QPA_PLATFORM, and chooses for itself.
TEST(RestartBinary, TheRestartedProgramGetsTheEnvironmentOfItsPredecessorsStart) {
  ovra::test::TempDir folder, runtime;
  const std::string program = folder.Path() + "ovra";
  ovra::test::ChildProcess first;
  std::string output;
  ASSERT_TRUE(StartUntilRestart(folder, runtime, {}, first, output, false)) << output;
  const pid_t firstPid = first.Pid();
  EXPECT_EQ(first.Wait(30000), 0);
  const pid_t pid = SuccessorOf(program, firstPid);
  ASSERT_NE(pid, 0) << "no restarted instance";
  const std::vector<std::string> names = EnvironmentOf(pid);
  EXPECT_FALSE(names.empty());
  EXPECT_EQ(std::count(names.begin(), names.end(), "QT_QPA_PLATFORM"), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), "XDG_RUNTIME_DIR"), 1) << "the rest of the environment";
  ::kill(pid, SIGTERM);
  EXPECT_TRUE(ovra::test::WaitUntil([&] { return !Alive(pid); }, 30000));
  if (Alive(pid)) ::kill(pid, SIGKILL);
}

// The restarted program waits for the bus names its predecessor gives back
// as it ends, and serves automation in its place.
TEST(RestartBinary, TheRestartedProgramTakesOverTheBusNames) {
  ovra::test::ChildProcess daemon;
  std::string address;
  if (!daemon.Start("/bin/sh", {"-c", "exec dbus-daemon --session --nofork --print-address=1 2>/dev/null"}) ||
      !daemon.ReadLine(address, 10000) || address.empty())
    OVRA_MISSING_DEPENDENCY("no dbus-daemon");
  ovra::test::TempDir folder, runtime;
  const std::string program = folder.Path() + "ovra";
  ovra::test::ChildProcess first;
  std::string output;
  ASSERT_TRUE(StartUntilRestart(folder, runtime, {"DBUS_SESSION_BUS_ADDRESS=" + address}, first, output)) << output;
  const pid_t firstPid = first.Pid();
  ASSERT_EQ(first.Wait(30000), 0);
  const pid_t pid = SuccessorOf(program, firstPid);
  ASSERT_NE(pid, 0) << "no restarted instance";
  // Both names come to the successor (its start waits for them).
  EXPECT_TRUE(ovra::test::WaitUntil(
      [&] {
        if (OwnerPid(address, "Arvel.Application") == pid && OwnerPid(address, "Ovra.Application") == pid) return true;
        ::usleep(100 * 1000);
        return false;
      },
      30000));
  // What the successor said (it writes into the inherited output).
  std::string line;
  while (first.ReadLine(line, 500)) output += line + "\n";
  EXPECT_EQ(output.find("automation over the session bus is off"), std::string::npos) << output;
  ::kill(pid, SIGTERM);
  EXPECT_TRUE(ovra::test::WaitUntil([&] { return !Alive(pid); }, 30000));
  if (Alive(pid)) ::kill(pid, SIGKILL);
  daemon.Kill(SIGTERM);
  daemon.Wait();
}
