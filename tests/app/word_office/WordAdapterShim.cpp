// A document automation adapter for the office tests that hands every call
// to the real adapter, and, once armed, does something to the office just
// before one chosen procedure runs: ends it (SIGKILL) or freezes it
// (SIGSTOP), so that the office dies or hangs in the middle of a report.
#include <dlfcn.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

namespace {

void* g_adapter = nullptr;
std::string g_armedAt;
int g_signal = 0;
pid_t g_office = -1;

template <class F>
F Real(const char* name) {
  if (!g_adapter) g_adapter = dlopen(OVRA_WORD_ADAPTER, RTLD_NOW | RTLD_LOCAL);
  return g_adapter ? reinterpret_cast<F>(dlsym(g_adapter, name)) : nullptr;
}

// The process's state letter (R, S, T, Z, ...); '-' once it is gone.
char State(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  std::getline(in, stat);
  const size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? '-' : stat[close + 2];
}

// Sends the armed signal when procedure is the armed one, and waits (a few
// seconds at most) until the office is frozen or gone.
void Before(const char* procedure) {
  if (g_armedAt != procedure || g_office <= 0) return;
  g_armedAt.clear();
  kill(g_office, g_signal);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    const char s = State(g_office);
    if (g_signal == SIGSTOP ? (s == 'T' || s == 't') : (s == 'Z' || s == 'X' || s == '-')) return;
    if (std::chrono::steady_clock::now() > end) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

#define EXPORT extern "C" __attribute__((visibility("default")))

// procedure: the adapter procedure before which signal goes to office.
EXPORT void ovra_test_shim_arm(const char* procedure, int signal, int office) {
  g_armedAt = procedure ? procedure : "";
  g_signal = signal;
  g_office = office;
}

#define FORWARD(name, params, args)                                  \
  EXPORT int name params {                                           \
    Before(#name);                                                   \
    auto real = Real<int(*) params>(#name);                          \
    return real ? real args : 99;                                    \
  }

FORWARD(ovra_word_connect, (void), ())
FORWARD(ovra_word_set_visible, (int visible), (visible))
FORWARD(ovra_word_set_caption, (const char* caption), (caption))
FORWARD(ovra_word_documents_add, (const char* path), (path))
FORWARD(ovra_word_range_text, (int start, int end, char* buffer, int size, int* length),
        (start, end, buffer, size, length))
FORWARD(ovra_word_range_end, (int start, int end, int* position), (start, end, position))
FORWARD(ovra_word_find_execute, (int start, int end, const char* findText, const char* replaceWith, int replace),
        (start, end, findText, replaceWith, replace))
FORWARD(ovra_word_range_paste, (int start, int end), (start, end))
FORWARD(ovra_word_set_saved, (int saved), (saved))

EXPORT void ovra_word_disconnect(void) {
  Before("ovra_word_disconnect");
  if (auto real = Real<void (*)()>("ovra_word_disconnect")) real();
}
