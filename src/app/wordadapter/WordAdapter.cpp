// The document automation adapter for LibreOffice Writer: the procedures of
// app/WordAutomation.h, each handed to a helper process on the office's
// Python binding (OfficeHelper.py, built into this library) that drives the
// office. The helper lives from connect to disconnect; the office it
// attaches to, or starts, lives on and keeps the report open for the user.
//
// The office runs with a user profile of its own below the program folder
// (System/Office), not the user's, and listens on a pipe named after that
// folder, so that the next report attaches to it while it runs. It starts
// with windows when the program's own windows are on an X display, and the
// report then shows beside them and stays open for the user after the
// program ends (the office ends once its last document is closed then);
// otherwise it starts headless and ends with the program.
//
// Every call waits for its answer at most a bounded time (OVRA_WORD_TIMEOUT
// seconds, 20 when unset; the connection, which may start the office, three
// times as long). A call that is not answered in time ends the helper,
// which lets the office go, and every later call is refused at once. The
// image of a paste is the program's clipboard image, read here.
#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QWindow>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "OfficeHelperScript.h"

extern char** environ;

namespace {

// The answers' status digits (the procedures return them as numbers).
constexpr int kDone = 0, kRefused = 1, kGone = 2, kBad = 3;
constexpr int kCallBoundMs = 20000;
constexpr int kConnectBounds = 3;
constexpr int kExitBoundMs = 2000;
// An answer longer than this is a broken helper, not a document.
constexpr uint32_t kMaxAnswer = 256u * 1024u * 1024u;
constexpr const char* kPython = "/usr/bin/python3";

// Reads its script from the channel's first frame and runs it.
constexpr const char* kBootstrap =
    "import os\n"
    "def r(n):\n"
    "    b = b''\n"
    "    while len(b) < n:\n"
    "        c = os.read(3, n - len(b))\n"
    "        if not c: raise SystemExit(1)\n"
    "        b += c\n"
    "    return b\n"
    "exec(compile(r(int.from_bytes(r(4), 'little')), 'OfficeHelper.py', 'exec'))\n";

using Clock = std::chrono::steady_clock;

struct Helper {
  pid_t Pid = -1;
  int Fd = -1;
  bool Alive() const { return Fd >= 0; }
};

Helper g_helper;

int CallBoundMs() {
  if (const char* s = std::getenv("OVRA_WORD_TIMEOUT"); s && *s) {
    char* end = nullptr;
    const double seconds = std::strtod(s, &end);
    if (end != s && std::isfinite(seconds) && seconds > 0) return static_cast<int>(std::min(seconds, 3600.0) * 1000.0);
  }
  return kCallBoundMs;
}

// Waits for the helper to end, at most boundMs, then ends it.
void Reap(pid_t pid, int boundMs) {
  if (pid <= 0) return;
  const auto end = Clock::now() + std::chrono::milliseconds(boundMs);
  for (;;) {
    const pid_t r = waitpid(pid, nullptr, WNOHANG);
    if (r == pid || (r < 0 && errno != EINTR)) return;
    if (Clock::now() >= end) break;
    usleep(10000);
  }
  kill(pid, SIGKILL);
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// Closes the channel (the helper ends on its end of file) and reaps it;
// kill: at once, without waiting for it to leave by itself.
void EndHelper(bool killNow) {
  if (g_helper.Fd >= 0) close(g_helper.Fd);
  g_helper.Fd = -1;
  if (g_helper.Pid > 0) {
    if (killNow) kill(g_helper.Pid, SIGKILL);
    Reap(g_helper.Pid, killNow ? 0 : kExitBoundMs);
  }
  g_helper.Pid = -1;
}

struct HelperReaper {
  ~HelperReaper() { EndHelper(true); }
} g_reaper;

bool SendAll(int fd, const char* data, size_t size, Clock::time_point deadline) {
  while (size > 0) {
    const ssize_t n = send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      data += n;
      size -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      pollfd p{fd, POLLOUT, 0};
      if (poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR) return false;
      continue;
    }
    return false;
  }
  return true;
}

bool ReceiveAll(int fd, char* data, size_t size, Clock::time_point deadline) {
  while (size > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int r = poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    const ssize_t n = recv(fd, data, size, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

std::string Frame(const std::string& payload) {
  const auto n = static_cast<uint32_t>(payload.size());
  std::string frame(4, '\0');
  for (int i = 0; i < 4; ++i) frame[static_cast<size_t>(i)] = static_cast<char>((n >> (8 * i)) & 0xFF);
  return frame + payload;
}

// One request and its answer, within boundMs. A helper that does not
// answer in time, answers garbage or is gone is ended: the status is kGone.
int Call(const std::vector<std::string>& fields, std::string* data, int boundMs) {
  if (!g_helper.Alive()) return kGone;
  std::string payload;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) payload += '\0';
    payload += fields[i];
  }
  const auto deadline = Clock::now() + std::chrono::milliseconds(boundMs);
  const std::string frame = Frame(payload);
  unsigned char head[4];
  if (!SendAll(g_helper.Fd, frame.data(), frame.size(), deadline) ||
      !ReceiveAll(g_helper.Fd, reinterpret_cast<char*>(head), 4, deadline)) {
    EndHelper(true);
    return kGone;
  }
  const uint32_t size = head[0] | (head[1] << 8) | (head[2] << 16) | (static_cast<uint32_t>(head[3]) << 24);
  std::string answer(size, '\0');
  if (size == 0 || size > kMaxAnswer || !ReceiveAll(g_helper.Fd, answer.data(), size, deadline) ||
      answer[0] < '0' || answer[0] > '9') {
    EndHelper(true);
    return kGone;
  }
  if (data) *data = answer.substr(1);
  return answer[0] - '0';
}

int Call(const std::vector<std::string>& fields, std::string* data = nullptr) {
  return Call(fields, data, CallBoundMs());
}

std::string ProgramFolder() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return std::string();
  std::string exe(path, static_cast<size_t>(n));
  const size_t slash = exe.rfind('/');
  return slash == std::string::npos ? std::string() : exe.substr(0, slash + 1);
}

// The pipe the office of this profile listens on: named after the folder
// (FNV-1a), so one program folder always finds its own office.
std::string PipeName(const std::string& profile) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : profile) {
    h ^= c;
    h *= 1099511628211ull;
  }
  char name[40];
  std::snprintf(name, sizeof name, "ovra-office-%016llx", static_cast<unsigned long long>(h));
  return name;
}

bool StartHelper() {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
  // The helper's end becomes its descriptor 3; it must not already be 3, or
  // the copy would keep the close-on-exec flag.
  int child = fds[1];
  if (child == 3) {
    child = fcntl(fds[1], F_DUPFD_CLOEXEC, 4);
    close(fds[1]);
    if (child < 0) {
      close(fds[0]);
      return false;
    }
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, child, 3);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // The helper gets the default signal dispositions and an empty mask,
  // whatever the program set for itself.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  char* argv[] = {const_cast<char*>(kPython), const_cast<char*>("-I"), const_cast<char*>("-c"),
                  const_cast<char*>(kBootstrap), nullptr};
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, kPython, &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(child);
  if (rc != 0) {
    close(fds[0]);
    return false;
  }
  g_helper.Pid = pid;
  g_helper.Fd = fds[0];
  const std::string script = Frame(std::string(kOfficeHelperScript, sizeof kOfficeHelperScript - 1));
  if (!SendAll(g_helper.Fd, script.data(), script.size(), Clock::now() + std::chrono::milliseconds(kExitBoundMs))) {
    EndHelper(true);
    return false;
  }
  return true;
}

std::string Number(int value) { return std::to_string(value); }

// Whether a window of the program is on a screen that the office can show
// its own windows on (through X11): not on a platform without screen, nor
// while the program shows no window ("InvisibleMode").
bool ProgramOnScreen() {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return false;
  const QString platform = QGuiApplication::platformName();
  if (platform != "xcb" && !platform.startsWith("wayland")) return false;
  const auto windows = QGuiApplication::topLevelWindows();
  return std::any_of(windows.begin(), windows.end(), [](const QWindow* w) { return w->isVisible(); });
}

// The program's clipboard image as PNG bytes; empty when there is none.
std::string ClipboardImage() {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return std::string();
  QClipboard* clipboard = QGuiApplication::clipboard();
  const QImage image = clipboard ? clipboard->image() : QImage();
  if (image.isNull()) return std::string();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG")) return std::string();
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

int CopyOut(const std::string& text, char* buffer, int size, int* length) {
  if (length) *length = static_cast<int>(std::min<size_t>(text.size(), 0x7FFFFFFF));
  if (buffer && size > 0) {
    const size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
  }
  return kDone;
}

}  // namespace

#define OVRA_WORD_EXPORT extern "C" __attribute__((visibility("default")))

OVRA_WORD_EXPORT int ovra_word_connect(void) {
  EndHelper(false);
  const std::string folder = ProgramFolder();
  if (folder.empty() || !StartHelper()) return kGone;
  const std::string profile = folder + "System/Office";
  const int status = Call({"connect", profile, PipeName(profile), ProgramOnScreen() ? "1" : "0", Number(getpid())},
                         nullptr, kConnectBounds * CallBoundMs());
  if (status != kDone) EndHelper(true);
  return status;
}

OVRA_WORD_EXPORT void ovra_word_disconnect(void) { EndHelper(false); }

OVRA_WORD_EXPORT int ovra_word_set_visible(int visible) { return Call({"visible", visible ? "1" : "0"}); }

OVRA_WORD_EXPORT int ovra_word_set_caption(const char* caption) {
  return caption ? Call({"caption", caption}) : kBad;
}

OVRA_WORD_EXPORT int ovra_word_documents_add(const char* templatePath) {
  return Call({"add", templatePath ? templatePath : ""});
}

OVRA_WORD_EXPORT int ovra_word_range_text(int start, int end, char* buffer, int size, int* length) {
  std::string text;
  const int status = Call({"text", Number(start), Number(end)}, &text);
  if (status != kDone) return status;
  return CopyOut(text, buffer, size, length);
}

OVRA_WORD_EXPORT int ovra_word_range_end(int start, int end, int* position) {
  std::string answer;
  const int status = Call({"end", Number(start), Number(end)}, &answer);
  if (status != kDone) return status;
  char* stop = nullptr;
  const long value = std::strtol(answer.c_str(), &stop, 10);
  if (answer.empty() || *stop || value < 0 || value > 0x7FFFFFFF) return kBad;
  if (position) *position = static_cast<int>(value);
  return kDone;
}

OVRA_WORD_EXPORT int ovra_word_find_execute(int start, int end, const char* findText, const char* replaceWith,
                                            int replace) {
  if (!findText || !*findText) return kBad;
  return Call({"find", Number(start), Number(end), Number(replace), findText, replaceWith ? replaceWith : ""});
}

OVRA_WORD_EXPORT int ovra_word_range_paste(int start, int end) {
  if (!g_helper.Alive()) return kGone;
  const std::string image = ClipboardImage();
  if (image.empty()) return kRefused;
  return Call({"paste", Number(start), Number(end), image});
}

OVRA_WORD_EXPORT int ovra_word_set_saved(int saved) { return Call({"saved", saved ? "1" : "0"}); }
