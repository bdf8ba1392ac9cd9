/*
 * Runs a child program with pipes on its standard input and output, so that a test can read its
 * lines within a time limit, signal it and collect its exit code. Start fills the process id and
 * the two pipe ends that the other methods work on, and Wait clears the id once the child is
 * reaped. ReadLine keeps bytes beyond the line it returns in a buffer for the next call. Reaping
 * also looks for a sanitizer report under the child's process id and fails the running test if
 * there is one.
 */
#include "support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace ovra::test {
namespace {

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

ChildProcess::~ChildProcess() {
  // A child still running is killed first, so the wait that reaps it ends soon instead of lasting
  // until the child chooses to exit.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    Wait(30000);
  }
  CloseStdin();
  if (out_ >= 0) ::close(out_);
}

bool ChildProcess::Start(const std::string& path, const std::vector<std::string>& args,
                         const std::vector<std::string>& extraEnv) {
  int inPipe[2], outPipe[2];
  // Close-on-exec keeps the parent's ends out of this child and of others started later; a stray
  // copy of a write end would keep the reader from seeing end of file.
  if (::pipe2(inPipe, O_CLOEXEC) != 0) return false;
  if (::pipe2(outPipe, O_CLOEXEC) != 0) {
    ::close(inPipe[0]);
    ::close(inPipe[1]);
    return false;
  }
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    // An inherited variable is dropped when extraEnv names it too, so the child gets one entry per
    // overridden name.
    for (const auto& x : extraEnv)
      if (x.substr(0, x.find('=')) == name) replaced = true;
    if (!replaced) env.push_back(entry);
  }
  for (const auto& x : extraEnv) env.push_back(x);
  std::vector<char*> envp, argv;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(inPipe[0]);
  ::close(outPipe[1]);
  if (rc != 0) {
    ::close(inPipe[1]);
    ::close(outPipe[0]);
    return false;
  }
  pid_ = pid;
  in_ = inPipe[1];
  out_ = outPipe[0];
  return true;
}

bool ChildProcess::ReadLine(std::string& line, int timeoutMs) {
  const int64_t deadline = NowMs() + timeoutMs;
  for (;;) {
    // The buffer is searched before the deadline is checked, so a line already received is
    // returned even with a timeout of 0.
    size_t nl = buffer_.find('\n');
    if (nl != std::string::npos) {
      line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return true;
    }
    if (out_ < 0) return false;
    int64_t left = deadline - NowMs();
    if (left <= 0) return false;
    pollfd p{out_, POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    char chunk[512];
    ssize_t n = ::read(out_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    // End of file or a read error closes the pipe; the next turn then returns false, and an
    // unterminated last line stays in the buffer.
    if (n <= 0) {
      ::close(out_);
      out_ = -1;
      continue;
    }
    buffer_.append(chunk, static_cast<size_t>(n));
  }
}

void ChildProcess::CloseStdin() {
  if (in_ >= 0) ::close(in_);
  in_ = -1;
}

// Returns the exit code, or 128 plus the signal number, so SIGKILL (9) gives 137. After a timeout
// the result is -1 but the id is kept, so Wait can be called again.
int ChildProcess::Wait(int timeoutMs) {
  if (pid_ <= 0) return -1;
  const int64_t deadline = NowMs() + timeoutMs;
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      const std::string report = SanitizerReportOf(pid_);
      if (!report.empty()) ADD_FAILURE() << "the child " << pid_ << " wrote a sanitizer report:\n" << report;
      pid_ = -1;
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
      return -1;
    }
    if (r < 0 && errno != EINTR) {
      pid_ = -1;
      return -1;
    }
    if (NowMs() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void ChildProcess::Kill(int sig) {
  if (pid_ > 0) ::kill(pid_, sig);
}

std::string SanitizerReportOf(pid_t pid) {
  namespace fs = std::filesystem;
  std::string out;
  for (const char* var : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
    const char* value = std::getenv(var);
    if (!value) continue;
    std::stringstream options(value);
    for (std::string option; std::getline(options, option, ':');) {
      if (option.rfind("log_path=", 0) != 0) continue;
      const fs::path prefix(option.substr(9));
      // With log_path=/tmp/asan and process 42, both asan.42 and asan.prog.42 match, as the dot
      // may belong to both parts.
      const std::string base = prefix.filename().string() + ".", end = "." + std::to_string(pid);
      std::error_code ec;
      for (const auto& entry : fs::directory_iterator(prefix.parent_path(), ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(base, 0) != 0 || name.size() < end.size() ||
            name.compare(name.size() - end.size(), end.size(), end) != 0)
          continue;
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        // Several variables may name the same log path, so text already collected is not added
        // twice.
        if (out.find(text.str()) == std::string::npos) out += text.str();
      }
    }
  }
  return out;
}

bool WaitUntil(const std::function<bool()>& pred, int timeoutMs) {
  const int64_t deadline = NowMs() + timeoutMs;
  for (;;) {
    // The condition is tested before the deadline, so it is tried at least once.
    if (pred()) return true;
    if (NowMs() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace ovra::test
