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
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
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

// What an asking thread hands over. Shared with the thread, which may
// outlive the wait (a server that never answers keeps it blocked in the
// library); whatever it got then is let go when it ends.
struct TAttempt {
  std::mutex Lock;
  std::condition_variable Done;
  bool Finished = false;
  TDisplayProbe Result;
};

// Runs ask on a thread of its own and waits for it as wait says: a notice
// after NoticeMs, none after BoundMs. The libraries have no time limit of
// their own: a display that takes the connection and keeps silent blocks
// them for as long as it stays so.
TDisplayProbe Await(std::function<TDisplayProbe()> ask, const std::string& display, const TDisplayWait& wait) {
  auto attempt = std::make_shared<TAttempt>();
  auto run = [attempt, ask = std::move(ask)] {
    TDisplayProbe result = ask();
    std::lock_guard<std::mutex> hold(attempt->Lock);
    attempt->Result = std::move(result);
    attempt->Finished = true;
    attempt->Done.notify_all();
  };
  try {
    std::thread(run).detach();
  } catch (const std::system_error&) {
    run();
  }
  const TSteady::time_point asked = TSteady::now();
  const int bound = std::max(0, wait.BoundMs), notice = std::clamp(wait.NoticeMs, 0, bound);
  const auto finished = [&] { return attempt->Finished; };
  std::unique_lock<std::mutex> hold(attempt->Lock);
  if (!attempt->Done.wait_until(hold, asked + std::chrono::milliseconds(notice), finished)) {
    if (wait.Waiting && notice < bound) {
      hold.unlock();
      wait.Waiting(display);
      hold.lock();
    }
    if (!attempt->Done.wait_until(hold, asked + std::chrono::milliseconds(bound), finished))
      return {TDisplayAnswer::Silent, display + " did not answer within " + Duration(bound), nullptr};
  }
  return std::move(attempt->Result);
}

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

// How long the X server is given before it is asked again after a
// connection it closed or refused.
constexpr int kXAskAgainMs = 250;

// One connection to the X server; error: the X library's connection error
// (0 when it answered).
TDisplayProbe ConnectX(const std::string& display, int& error) {
  TDisplayProbe probe;
  int screen = 0;
  xcb_connection_t* connection = xcb_connect(display.c_str(), &screen);
  // Never null: a failed connection is one whose error is set, and is let
  // go the same way.
  std::shared_ptr<void> held(connection, [](void* c) { xcb_disconnect(static_cast<xcb_connection_t*>(c)); });
  error = xcb_connection_has_error(connection);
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

// The Wayland client library, loaded where present: Qt's Wayland platform
// links it, so a machine with that platform has it.
struct TWaylandClient {
  struct Display;
  Display* (*Connect)(const char* name) = nullptr;
  int (*Roundtrip)(Display* display) = nullptr;
  void (*Disconnect)(Display* display) = nullptr;
};

const TWaylandClient* WaylandClient() {
  static const TWaylandClient* const client = []() -> const TWaylandClient* {
    void* library = ::dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!library) return nullptr;
    static TWaylandClient found;
    found.Connect = reinterpret_cast<decltype(found.Connect)>(::dlsym(library, "wl_display_connect"));
    found.Roundtrip = reinterpret_cast<decltype(found.Roundtrip)>(::dlsym(library, "wl_display_roundtrip"));
    found.Disconnect = reinterpret_cast<decltype(found.Disconnect)>(::dlsym(library, "wl_display_disconnect"));
    return found.Connect && found.Roundtrip && found.Disconnect ? &found : nullptr;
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

}  // namespace

TDisplayProbe AskXServer(const std::string& display, const TDisplayWait& wait) {
  // An empty name would make the X library read DISPLAY itself.
  if (display.empty()) return {TDisplayAnswer::Refuses, "DISPLAY is not set", nullptr};
  return Await(
      [display] {
        int error = 0;
        TDisplayProbe probe = ConnectX(display, error);
        // An X server that resets when its last client has left (Xvfb does)
        // drops a connection that came in as the reset began; one taken a
        // moment later waits in its queue and is served after the reset.
        // A server that refuses the program refuses it again.
        if (error == XCB_CONN_ERROR) {
          std::this_thread::sleep_for(std::chrono::milliseconds(kXAskAgainMs));
          probe = ConnectX(display, error);
        }
        return probe;
      },
      XDisplayText(display), wait);
}

TDisplayProbe AskWaylandCompositor(const std::string& name, const TDisplayWait& wait) {
  if (name.empty()) return {TDisplayAnswer::Refuses, "WAYLAND_DISPLAY is not set", nullptr};
  const TWaylandClient* client = WaylandClient();
  if (!client)
    return {TDisplayAnswer::Refuses,
            WaylandDisplayText(name) + " cannot be used: the Wayland client library (libwayland-client.so.0) is missing",
            nullptr};
  // A connection the compositor handed over (WAYLAND_SOCKET) is taken by
  // the first to connect: it is left to Qt.
  if (!Env("WAYLAND_SOCKET").empty()) return {TDisplayAnswer::Answers, "", nullptr};
  return Await([client, name] { return ConnectWayland(*client, name); }, WaylandDisplayText(name), wait);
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
  if (x.empty() && wayland.empty()) return {"", "DISPLAY and WAYLAND_DISPLAY are not set", nullptr};
  std::vector<std::string> reasons;
  if (!x.empty()) {
    TDisplayProbe probe = AskXServer(x, wait);
    if (probe.Answer != TDisplayAnswer::Answers)
      reasons.push_back(probe.Reason);
    else if (QtHasPlatformPlugin("xcb", pluginFolders))
      return {"xcb", "", std::move(probe.Held)};
    else
      reasons.push_back(XDisplayText(x) + " cannot be used: this Qt has no platform plugin for X (xcb)");
  }
  if (!wayland.empty()) {
    if (!QtHasPlatformPlugin("wayland", pluginFolders)) {
      reasons.push_back(WaylandDisplayText(wayland) +
                        " cannot be used: this Qt has no platform plugin for Wayland, which Debian's package qt6-wayland adds");
    } else {
      TDisplayProbe probe = AskWaylandCompositor(wayland, wait);
      if (probe.Answer == TDisplayAnswer::Answers) return {"wayland", "", nullptr};
      reasons.push_back(probe.Reason);
    }
  }
  return {"", JoinReasons(reasons), nullptr};
}

bool QtPlatformNamed(int argc, const char* const* argv) {
  if (!Env("QT_QPA_PLATFORM").empty()) return true;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0) return true;
  return false;
}

}  // namespace ovra::platform
