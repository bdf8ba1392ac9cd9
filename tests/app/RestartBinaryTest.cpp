// The built program restarts itself when it finds an analyzer of another
// model than the configured one: the first process ends, a new one started
// with the same arguments takes over with the found model, and it goes on
// running.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/FastIni.h"
#include "support/ChildProcess.h"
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

}  // namespace

TEST(RestartBinary, AnotherModelRestartsTheProgramWithTheFoundModel) {
  ovra::test::TempDir folder, runtime;
  const std::string program = folder.Path() + "ovra";
  std::filesystem::copy_file(OVRA_PROGRAM, program);
  std::filesystem::create_directories(folder.Path() + "System");
  // Configured: model row 1; attached: an analyzer of row 7.
  std::ofstream(folder.Path() + "System/Setup.dat") << "[Common]\r\nModelIndex=1\r\n";
  std::ofstream(folder.Path() + "System/SimRig.ini") << "[Rig]\nSpeed=Fast\n[Analyzer 0]\nModel=7\nSerial=7002\n";

  ovra::test::ChildProcess first;
  // Its own runtime folder: the restart lock and the analyzers' locks are
  // this test's alone.
  ASSERT_TRUE(first.Start("/bin/sh", {"-c", "exec \"$0\" InvisibleMode 2>&1", program},
                          {"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + runtime.Path()}));
  // The successor may inherit the output pipe: read until the
  // announcement, not until the end of the output.
  bool announced = false;
  std::string line;
  while (!announced && first.ReadLine(line, 30000)) {
    announced = line.find("New network analyzer hardware detected") != std::string::npos;
  }
  EXPECT_TRUE(announced);
  EXPECT_EQ(first.Wait(30000), 0) << "the first instance did not end after starting its successor";

  // The successor runs from the same program file with the found model.
  std::vector<pid_t> next;
  auto running = [&] {
    next.clear();
    for (pid_t p : ProcessesOf(program))
      if (Alive(p)) next.push_back(p);
    return !next.empty();
  };
  ASSERT_TRUE(ovra::test::WaitUntil(running, 30000))
      << "no restarted instance";
  ASSERT_EQ(next.size(), 1u);
  const pid_t pid = next[0];
  EXPECT_NE(pid, first.Pid());
  TFastIni setup(folder.Path() + "System/Setup.dat");
  EXPECT_EQ(setup.ReadInteger("Common", "ModelIndex", -1), 7);
  // It connects the analyzer of its own model and does not restart again.
  ::usleep(2000 * 1000);
  EXPECT_TRUE(Alive(pid)) << "the restarted instance ended";
  ASSERT_TRUE(running());
  EXPECT_EQ(next, std::vector<pid_t>{pid});
  ::kill(pid, SIGTERM);
  EXPECT_TRUE(ovra::test::WaitUntil([&] { return !Alive(pid); }, 30000));
  if (Alive(pid)) ::kill(pid, SIGKILL);
}
