#include "platform/qt/DisplayProbe.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibrary>
#include <QPluginLoader>
#include <QString>
#include <QStringList>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

#include "core/FitText.h"

namespace ovra::platform {

namespace {

using TSteady = std::chrono::steady_clock;

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// A time as a person reads it: "30 s", or "300 ms" below a whole second.
std::string Duration(int ms) {
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

// The error output taken aside while the X library connects. The library
// writes the reason of a server that refuses the program there itself (its
// interface hands over no more than a failed connection); read back, the
// reason tells a refusal, said once in the program's own words, from a
// connection that ended without an answer. One aside at a time in the
// process; whatever else lands there meanwhile is passed on when it ends.
class TErrorOutputAside {
 public:
  // Takes the error output aside; null where that cannot be done (another
  // aside runs, or no pipe can be made): the error output stays.
  static std::shared_ptr<TErrorOutputAside> Begin() {
    std::lock_guard<std::mutex> hold(Lock());
    if (Current()) return nullptr;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return nullptr;
    // A full pipe loses what else is written rather than block its writer.
    ::fcntl(ends[1], F_SETFL, ::fcntl(ends[1], F_GETFL) | O_NONBLOCK);
    const int saved = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
    if (saved < 0 || ::dup2(ends[1], 2) < 0) {
      if (saved >= 0) ::close(saved);
      ::close(ends[0]);
      ::close(ends[1]);
      return nullptr;
    }
    ::close(ends[1]);
    auto aside = std::shared_ptr<TErrorOutputAside>(new TErrorOutputAside(saved, ends[0]));
    Current() = aside.get();
    return aside;
  }
  ~TErrorOutputAside() { Pass(); }
  TErrorOutputAside(const TErrorOutputAside&) = delete;
  TErrorOutputAside& operator=(const TErrorOutputAside&) = delete;

  // Puts the error output back and gives what was written to it meanwhile;
  // false when it had been put back before (EndAny), with nothing given.
  bool End(std::string& written) {
    std::lock_guard<std::mutex> hold(Lock());
    if (Current() != this) return false;
    written = PutBack();
    return true;
  }
  // Puts back the error output of an aside that runs, passing on what was
  // written to it: the program is about to say something there itself.
  static void EndAny() {
    std::lock_guard<std::mutex> hold(Lock());
    if (Current()) Write(Current()->PutBack());
  }
  // Writes text to the error output.
  static void Write(const std::string& text) {
    for (size_t done = 0; done < text.size();) {
      const ssize_t n = ::write(2, text.data() + done, text.size() - done);
      if (n <= 0 && errno != EINTR) return;
      if (n > 0) done += static_cast<size_t>(n);
    }
  }

 private:
  TErrorOutputAside(int saved, int read) : FSaved(saved), FRead(read) {}
  // Never destroyed: a thread still connecting when the program ends may
  // come back to it.
  static std::mutex& Lock() {
    static std::mutex* const lock = new std::mutex;
    return *lock;
  }
  static TErrorOutputAside*& Current() {
    static TErrorOutputAside* current = nullptr;
    return current;
  }
  void Pass() {
    std::lock_guard<std::mutex> hold(Lock());
    if (Current() == this) Write(PutBack());
  }
  // Under the lock: the error output back, the pipe read to its end (its
  // write end went with the error output: a write still on its way
  // finishes first), closed.
  std::string PutBack() {
    ::dup2(FSaved, 2);
    ::close(FSaved);
    std::string text;
    char buffer[512];
    for (;;) {
      pollfd ready{FRead, POLLIN, 0};
      if (::poll(&ready, 1, 1000) <= 0) break;
      const ssize_t n = ::read(FRead, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      text.append(buffer, static_cast<size_t>(n));
    }
    ::close(FRead);
    Current() = nullptr;
    return text;
  }
  int FSaved, FRead;
};

// The asks of one wait, each on a thread of its own: the libraries have no
// time limit of their own (a display that takes the connection and keeps
// silent blocks them for as long as it stays so), and every display asked
// is waited for with one deadline. Shared with the threads, which may
// outlive the wait; whatever they got then is let go when they end.
class TAsks {
 public:
  explicit TAsks(const TDisplayWait& wait) : FWait(wait), FAsked(TSteady::now()) {}

  // Starts ask for the display of that description; the number of its
  // answer.
  size_t Ask(const std::string& display, std::function<TDisplayProbe()> ask) {
    size_t index;
    {
      std::lock_guard<std::mutex> hold(FShared->Lock);
      index = FShared->Answers.size();
      FShared->Answers.emplace_back();
    }
    FDisplays.push_back(display);
    auto run = [shared = FShared, index, ask = std::move(ask)] {
      TDisplayProbe result = ask();
      std::lock_guard<std::mutex> hold(shared->Lock);
      shared->Answers[index] = std::move(result);
      shared->Done.notify_all();
    };
    try {
      std::thread(run).detach();
    } catch (const std::system_error&) {
      run();
    }
    return index;
  }

  // The answer of ask number index, waited for until the deadline. The
  // first wait that passes the notice time says the displays that have
  // not answered by then.
  TDisplayProbe Answer(size_t index) {
    const int bound = std::max(0, FWait.BoundMs), notice = std::clamp(FWait.NoticeMs, 0, bound);
    const auto answered = [&] { return FShared->Answers[index].has_value(); };
    std::unique_lock<std::mutex> hold(FShared->Lock);
    if (!FNoticed && !FShared->Done.wait_until(hold, FAsked + std::chrono::milliseconds(notice), answered)) {
      FNoticed = true;
      if (FWait.Waiting && notice < bound) {
        std::vector<std::string> waiting;
        for (size_t i = 0; i < FDisplays.size(); ++i)
          if (!FShared->Answers[i]) waiting.push_back(FDisplays[i]);
        hold.unlock();
        TErrorOutputAside::EndAny();
        FWait.Waiting(waiting);
        hold.lock();
      }
    }
    if (!FShared->Done.wait_until(hold, FAsked + std::chrono::milliseconds(bound), answered)) {
      hold.unlock();
      // A library still connecting speaks for itself from now on.
      TErrorOutputAside::EndAny();
      return {TDisplayAnswer::Silent, FDisplays[index] + " did not answer within " + Duration(bound), nullptr};
    }
    return std::move(*FShared->Answers[index]);
  }

 private:
  struct TShared {
    std::mutex Lock;
    std::condition_variable Done;
    std::vector<std::optional<TDisplayProbe>> Answers;
  };
  const TDisplayWait FWait;
  const TSteady::time_point FAsked;
  std::shared_ptr<TShared> FShared = std::make_shared<TShared>();
  std::vector<std::string> FDisplays;
  bool FNoticed = false;
};

std::string XDisplayText(const std::string& display) { return "the X display \"" + display + "\""; }
std::string WaylandDisplayText(const std::string& name) { return "the Wayland display \"" + name + "\""; }

// What the X library's connection error means for the program.
std::string XConnectionProblem(const std::string& display, int error) {
  const std::string what = XDisplayText(display);
  switch (error) {
    case XCB_CONN_ERROR:
      return what + " is not there or does not let the program in";
    case XCB_CONN_CLOSED_PARSE_ERR:
      return "DISPLAY \"" + display + "\" names no X display";
    case XCB_CONN_CLOSED_INVALID_SCREEN:
      return what + " has no such screen";
    default:
      return what + " closed the connection (X library error " + std::to_string(error) + ")";
  }
}

// A server's words as one line: its line ends and the padding of the
// protocol go.
std::string OneLine(const std::string& text) {
  std::string line;
  bool gap = false;
  for (char c : text) {
    if (c == '\0' || c == '\n' || c == '\r' || c == '\t' || c == ' ') {
      gap = !line.empty();
      continue;
    }
    if (gap) line += ' ';
    gap = false;
    line += c;
  }
  return line;
}

// How long the X server is given before it is asked again after a
// connection that ended without an answer.
constexpr int kXAskAgainMs = 250;

// One connection to the X server; error: the X library's connection error
// (0 when it answered); refused: the server refused the program and said
// why (in the reason). whole: the error output stayed aside for all of
// the connection (so that nothing said means nothing was said).
TDisplayProbe ConnectX(const std::string& display, int& error, bool& refused, bool& whole) {
  TDisplayProbe probe;
  int screen = 0;
  const std::shared_ptr<TErrorOutputAside> aside = TErrorOutputAside::Begin();
  xcb_connection_t* connection = xcb_connect(display.c_str(), &screen);
  std::string said;
  whole = aside && aside->End(said);
  // Never null: a failed connection is one whose error is set, and is let
  // go the same way.
  std::shared_ptr<void> held(connection, [](void* c) { xcb_disconnect(static_cast<xcb_connection_t*>(c)); });
  error = xcb_connection_has_error(connection);
  refused = error == XCB_CONN_ERROR && !OneLine(said).empty();
  if (refused) {
    probe.Reason = XDisplayText(display) + " does not let the program in (\"" + OneLine(said) + "\")";
    return probe;
  }
  TErrorOutputAside::Write(said);
  if (error != 0) {
    probe.Reason = XConnectionProblem(display, error);
    return probe;
  }
  const xcb_setup_t* setup = xcb_get_setup(connection);
  if (!setup || screen < 0 || screen >= xcb_setup_roots_length(setup)) {
    probe.Reason = XConnectionProblem(display, XCB_CONN_CLOSED_INVALID_SCREEN);
    return probe;
  }
  probe.Answer = TDisplayAnswer::Answers;
  probe.Held = std::move(held);
  return probe;
}

TDisplayProbe ConnectXAskingAgain(const std::string& display) {
  int error = 0;
  bool refused = false, whole = false;
  TDisplayProbe probe = ConnectX(display, error, refused, whole);
  // An X server that resets when its last client has left (Xvfb does)
  // drops a connection that came in as the reset began; one taken a moment
  // later waits in its queue and is served after the reset. A server that
  // refused the program and said why is not asked again, nor one whose
  // connection took so long that the wait was said meanwhile.
  if (error == XCB_CONN_ERROR && !refused && whole) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kXAskAgainMs));
    probe = ConnectX(display, error, refused, whole);
  }
  return probe;
}

// The Wayland client library, loaded where present: Qt's Wayland platform
// links it, so a machine with that platform has it. Problem: why it cannot
// be used, with the loader's reason.
struct TWaylandClient {
  struct Display;
  Display* (*Connect)(const char* name) = nullptr;
  int (*Roundtrip)(Display* display) = nullptr;
  void (*Disconnect)(Display* display) = nullptr;
  std::string Problem;
};

const TWaylandClient& WaylandClient() {
  static const TWaylandClient client = [] {
    TWaylandClient found;
    const auto why = [] {
      const char* reason = ::dlerror();
      return std::string(reason ? reason : "the loader gave no reason");
    };
    void* library = ::dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!library) {
      found.Problem = "the Wayland client library does not load (" + why() + ")";
      return found;
    }
    const auto find = [&](const char* name, auto& slot) {
      ::dlerror();
      slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(::dlsym(library, name));
      if (!slot && found.Problem.empty())
        found.Problem = "the Wayland client library lacks " + std::string(name) + " (" + why() + ")";
    };
    find("wl_display_connect", found.Connect);
    find("wl_display_roundtrip", found.Roundtrip);
    find("wl_display_disconnect", found.Disconnect);
    return found;
  }();
  return client;
}

TDisplayProbe ConnectWayland(const TWaylandClient& client, const std::string& name) {
  TDisplayProbe probe;
  const std::string what = WaylandDisplayText(name);
  TWaylandClient::Display* display = client.Connect(name.c_str());
  if (!display) {
    probe.Reason = what + " is not there (" + std::error_code(errno, std::generic_category()).message() + ")";
    return probe;
  }
  // The compositor answers a round trip once it serves the connection.
  if (client.Roundtrip(display) < 0)
    probe.Reason = what + " closed the connection";
  else
    probe.Answer = TDisplayAnswer::Answers;
  client.Disconnect(display);
  return probe;
}

// Why the compositor of that description cannot be asked, empty where it
// can.
std::string WaylandProblem(const std::string& display) {
  const TWaylandClient& client = WaylandClient();
  if (client.Problem.empty()) return "";
  return display + " cannot be used: " + client.Problem;
}

// A connection handed over by the compositor, which the Wayland client
// library takes before any name.
bool WaylandSocketGiven() { return !Env("WAYLAND_SOCKET").empty(); }

}  // namespace

TDisplayProbe AskXServer(const std::string& display, const TDisplayWait& wait) {
  // An empty name would make the X library read DISPLAY itself.
  if (display.empty()) return {TDisplayAnswer::Refuses, "DISPLAY is not set", nullptr};
  TAsks asks(wait);
  return asks.Answer(asks.Ask(XDisplayText(display), [display] { return ConnectXAskingAgain(display); }));
}

TDisplayProbe AskWaylandCompositor(const std::string& name, const TDisplayWait& wait) {
  if (name.empty()) return {TDisplayAnswer::Refuses, "WAYLAND_DISPLAY is not set", nullptr};
  if (const std::string problem = WaylandProblem(WaylandDisplayText(name)); !problem.empty())
    return {TDisplayAnswer::Refuses, problem, nullptr};
  if (WaylandSocketGiven()) return {TDisplayAnswer::Answers, "", nullptr};
  TAsks asks(wait);
  return asks.Answer(
      asks.Ask(WaylandDisplayText(name), [name] { return ConnectWayland(WaylandClient(), name); }));
}

std::vector<std::string> QtPlatformPluginFolders() {
  std::vector<std::string> folders;
  const QByteArray own = qgetenv("QT_QPA_PLATFORM_PLUGIN_PATH");
  if (!own.isEmpty()) folders.push_back(own.toStdString());
  for (const QString& path : QCoreApplication::libraryPaths()) folders.push_back((path + "/platforms").toStdString());
  return folders;
}

bool QtHasPlatformPlugin(const std::string& key, const std::vector<std::string>& folders) {
  const QString wanted = QString::fromStdString(key);
  for (const std::string& folder : folders) {
    const QDir dir(QString::fromStdString(folder));
    for (const QString& file : dir.entryList(QDir::Files | QDir::Readable)) {
      if (!QLibrary::isLibrary(file)) continue;
      const QJsonObject description = QPluginLoader(dir.filePath(file)).metaData();
      if (!description.value(QStringLiteral("IID"))
               .toString()
               .startsWith(QStringLiteral("org.qt-project.Qt.QPA.QPlatformIntegrationFactoryInterface")))
        continue;
      const QJsonArray keys =
          description.value(QStringLiteral("MetaData")).toObject().value(QStringLiteral("Keys")).toArray();
      for (const auto& k : keys)
        if (k.toString().compare(wanted, Qt::CaseInsensitive) == 0) return true;
    }
  }
  return false;
}

TDisplayChoice ChooseDisplay(const TDisplayWait& wait, const std::vector<std::string>& pluginFolders) {
  const std::string x = Env("DISPLAY"), wayland = Env("WAYLAND_DISPLAY");
  const bool handedOver = WaylandSocketGiven();
  if (x.empty() && wayland.empty() && !handedOver) return {"", "", "DISPLAY and WAYLAND_DISPLAY are not set", nullptr};
  // Both asked at once: one deadline covers them.
  TAsks asks(wait);
  std::optional<size_t> xAsk, waylandAsk;
  std::string xProblem, waylandProblem;
  if (!x.empty()) {
    if (QtHasPlatformPlugin("xcb", pluginFolders))
      xAsk = asks.Ask(XDisplayText(x), [x] { return ConnectXAskingAgain(x); });
    else
      xProblem = XDisplayText(x) + " cannot be used: this Qt has no platform plugin for X (xcb)";
  }
  const std::string waylandText =
      handedOver ? "the Wayland connection handed over (WAYLAND_SOCKET)" : WaylandDisplayText(wayland);
  const bool waylandNamed = handedOver || !wayland.empty();
  if (waylandNamed) {
    if (!QtHasPlatformPlugin("wayland", pluginFolders))
      waylandProblem = waylandText +
                       " cannot be used: this Qt has no platform plugin for Wayland, which Debian's package qt6-wayland "
                       "adds";
    else
      waylandProblem = WaylandProblem(waylandText);
    // A connection handed over is taken by the first to connect: it is
    // left to Qt, unasked.
    if (waylandProblem.empty() && !handedOver)
      waylandAsk = asks.Ask(waylandText, [wayland] { return ConnectWayland(WaylandClient(), wayland); });
  }
  if (xAsk) {
    TDisplayProbe probe = asks.Answer(*xAsk);
    if (probe.Answer == TDisplayAnswer::Answers) return {"xcb", XDisplayText(x), "", std::move(probe.Held)};
    xProblem = probe.Reason;
  }
  std::vector<std::string> reasons;
  if (!xProblem.empty()) reasons.push_back(xProblem);
  if (waylandNamed && waylandProblem.empty() && handedOver) return {"wayland", waylandText, "", nullptr};
  if (waylandAsk) {
    const TDisplayProbe probe = asks.Answer(*waylandAsk);
    if (probe.Answer == TDisplayAnswer::Answers) return {"wayland", waylandText, "", nullptr};
    waylandProblem = probe.Reason;
  }
  if (!waylandProblem.empty()) reasons.push_back(waylandProblem);
  return {"", "", JoinReasons(reasons), nullptr};
}

std::string NamedQtPlatform(int argc, const char* const* argv, int* argIndex) {
  int index = -1;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0) index = ++i;
  if (argIndex) *argIndex = index;
  return index >= 0 ? argv[index] : Env("QT_QPA_PLATFORM");
}

}  // namespace ovra::platform
