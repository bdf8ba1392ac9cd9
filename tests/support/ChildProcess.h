#pragma once
// Real child processes for tests: start a helper program with piped
// standard input and output, read its lines, end it, wait for it. Every
// wait has a generous deadline so a broken child fails the test instead of
// hanging it.
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace ovra::test {

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();  // kills and reaps a child still running
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts path with args (argv[1..]) and the environment of this process
  // plus extraEnv ("NAME=value" entries, replacing same-named ones).
  bool Start(const std::string& path, const std::vector<std::string>& args,
             const std::vector<std::string>& extraEnv = {});
  pid_t Pid() const { return pid_; }
  // One line of the child's output (without the line break); false at end
  // of output or when timeoutMs passes first.
  bool ReadLine(std::string& line, int timeoutMs = 30000);
  void CloseStdin();
  // Waits for the child to end: its exit code, 128 + signal when killed,
  // -1 when it is still running after timeoutMs. A sanitizer report the
  // child wrote fails the test (see SanitizerReportOf).
  int Wait(int timeoutMs = 30000);
  void Kill(int sig);

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string buffer_;
};

// The sanitizer reports process pid wrote, empty when none. Only reports
// written to files are found: the test command points the sanitizers'
// log_path (in ASAN_OPTIONS, UBSAN_OPTIONS, TSAN_OPTIONS) at a folder, and
// a report lands in <log_path>.<program>.<pid> or <log_path>.<pid>.
std::string SanitizerReportOf(pid_t pid);

// Polls pred every millisecond until it holds or timeoutMs passes.
bool WaitUntil(const std::function<bool()>& pred, int timeoutMs = 30000);

}  // namespace ovra::test
