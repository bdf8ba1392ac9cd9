// Whether a display can be reached before Qt's platform plugin is asked:
// an X server that accepts the start of a connection (over TCP or a local
// socket, with the cookie of the authority file), one that refuses it,
// keeps silent or is not there, a name lookup that stalls, a Wayland
// compositor's socket, and whether the program is told which Qt platform
// to use.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/qt/DisplayProbe.h"
#include "support/EnvScope.h"
#include "support/ChildProcess.h"
#include "support/FakeDisplayServer.h"
#include "support/MissingDependency.h"
#include "support/TempDir.h"

namespace {

using namespace ovra::platform;
using ovra::test::FakeDisplayServer;

long long MsSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t).count();
}

// The display number of a display name.
std::string Number(const std::string& display) { return display.substr(display.rfind(':') + 1); }

std::string HostName() {
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  return host;
}

TEST(DisplayProbe, AnXServerCountsOnlyWhenItAcceptsInTime) {
  ovra::test::TempDir dir;
  ovra::test::EnvScope env;
  env.Set("XAUTHORITY", dir.File("no-authority"));
  auto accepting = FakeDisplayServer::Tcp(FakeDisplayServer::Accepts);
  auto silent = FakeDisplayServer::Tcp(FakeDisplayServer::Silent);
  auto local = FakeDisplayServer::LocalNumber(FakeDisplayServer::Accepts);
  auto failing = FakeDisplayServer::Tcp(FakeDisplayServer::Fails);
  auto authenticate = FakeDisplayServer::Tcp(FakeDisplayServer::Authenticate);
  auto localFailing = FakeDisplayServer::LocalNumber(FakeDisplayServer::Fails);
  auto notListening = FakeDisplayServer::Tcp(FakeDisplayServer::NotListening);
  ASSERT_TRUE(accepting && silent && local && failing && authenticate && localFailing && notListening);
  struct Case {
    std::string Display;
    bool Accepts;
  } cases[] = {
      {accepting->Name(), true},
      {accepting->Name() + ".0", true},
      {local->Name(), true},
      {silent->Name(), false},
      // An X server that answers and refuses the program is no display.
      {failing->Name(), false},
      {authenticate->Name(), false},
      {localFailing->Name(), false},
      {notListening->Name(), false},
      {"", false},
      {"nonsense", false},
      {"127.0.0.1:", false},
      {"127.0.0.1:x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Display);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(XServerAccepts(c.Display, 300), c.Accepts);
    // Never longer than asked (with room for a busy machine).
    EXPECT_LT(MsSince(t0), 2000);
  }
  // The servers saw the start of an X connection, without authorisation.
  EXPECT_EQ(accepting->Setups(), 2);
  EXPECT_EQ(local->Setups(), 1);
  EXPECT_EQ(silent->Setups(), 1);
  EXPECT_EQ(failing->Setups(), 1);
  EXPECT_EQ(accepting->LastAuthName(), "");
}

// How the X library reads a display name: protocol, host, number and
// screen, the numbers as numbers.
TEST(DisplayProbe, ADisplayNameIsReadAsTheXLibraryReadsIt) {
  struct Case {
    const char* Display;
    bool Valid;
    const char* Protocol;  // nullptr: none
    const char* Host;
    int Number, Screen;
  } const cases[] = {
      {":0", true, nullptr, "", 0, 0},
      {":00", true, nullptr, "", 0, 0},
      {":007.02", true, nullptr, "", 7, 2},
      {": +12", true, nullptr, "", 12, 0},
      {"host:3.1", true, nullptr, "host", 3, 1},
      {"10.0.0.5:1", true, nullptr, "10.0.0.5", 1, 0},
      {"[::1]:0", true, nullptr, "[::1]", 0, 0},
      {"::1:0", true, nullptr, "::1", 0, 0},
      {"fe80::2%eth0:4", true, nullptr, "fe80::2%eth0", 4, 0},
      {"host::0", true, nullptr, "host:", 0, 0},  // DECnet: a host no lookup finds
      {"tcp/host:0", true, "tcp", "host", 0, 0},
      {"inet6/[::1]:2", true, "inet6", "[::1]", 2, 0},
      {"unix/:0", true, "unix", "", 0, 0},
      {"unix:0", true, nullptr, "unix", 0, 0},
      {"/tmp/.X11-unix/X0:0", true, "/tmp/.X11-unix", "X0", 0, 0},
      {"", false, nullptr, "", 0, 0},
      {"host", false, nullptr, "", 0, 0},
      {"tcp/host", false, nullptr, "", 0, 0},
      {":", false, nullptr, "", 0, 0},
      {":x", false, nullptr, "", 0, 0},
      {":-1", false, nullptr, "", 0, 0},
      {":0x1", false, nullptr, "", 0, 0},
      {":1.", false, nullptr, "", 0, 0},
      {":1.0.0", false, nullptr, "", 0, 0},
      {":1 ", false, nullptr, "", 0, 0},
      {":99999999999", false, nullptr, "", 0, 0},
      {"a:0/b", false, nullptr, "", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Display);
    TXDisplayName name;
    ASSERT_EQ(ParseXDisplayName(c.Display, name), c.Valid);
    if (!c.Valid) continue;
    EXPECT_EQ(name.HasProtocol, c.Protocol != nullptr);
    EXPECT_EQ(name.Protocol, c.Protocol ? c.Protocol : "");
    EXPECT_EQ(name.Host, c.Host);
    EXPECT_EQ(name.Number, c.Number);
    EXPECT_EQ(name.Screen, c.Screen);
  }
}

// Every form of a display name reaches the server the X library would
// reach with it: TCP over IPv4 and IPv6 (by address, in brackets or bare,
// and by name), with a protocol or without, the local socket of a display
// number, and TCP to localhost where a name without host finds no local
// socket. A protocol the library does not speak, a screen the server does
// not have, or a socket path (which the library takes for a protocol)
// reach nothing.
TEST(DisplayProbe, EveryFormOfADisplayNameReachesItsServer) {
  ovra::test::TempDir dir;
  ovra::test::EnvScope env;
  env.Set("XAUTHORITY", dir.File("no-authority"));
  auto v4 = FakeDisplayServer::Tcp(FakeDisplayServer::Accepts);
  auto twoScreens = FakeDisplayServer::Tcp(FakeDisplayServer::Accepts);
  auto local = FakeDisplayServer::LocalNumber(FakeDisplayServer::Accepts);
  auto atPath = FakeDisplayServer::Local(FakeDisplayServer::Accepts, dir.File("X"));
  ASSERT_TRUE(v4 && twoScreens && local && atPath);
  twoScreens->SetScreens(2);
  const std::string n4 = std::to_string(v4->Number()), n2 = std::to_string(twoScreens->Number()),
                    nl = std::to_string(local->Number());
  struct Case {
    std::string Display;
    bool Accepts;
  };
  std::vector<Case> cases = {
      {"127.0.0.1:" + n4, true},
      {"127.0.0.1:0" + n4, true},
      {"127.0.0.1:00" + n4 + ".0", true},
      {"127.0.0.1: +" + n4, true},
      {"localhost:" + n4, true},
      {"tcp/127.0.0.1:" + n4, true},
      {"tcp/localhost:" + n4, true},
      {"inet/127.0.0.1:" + n4, true},
      {"inet6/127.0.0.1:" + n4, true},
      // No local socket of that number: TCP to localhost.
      {":" + n4, true},
      {":" + nl, true},
      {":0" + nl, true},
      {":" + nl + ".0", true},
      {"unix/:" + nl, true},
      {"unix:" + nl, true},
      {"unix/unix:" + nl, true},
      {"unix/otherhost:" + nl, true},
      {"127.0.0.1:" + n2 + ".1", true},
      {"127.0.0.1:" + n4 + ".1", false},
      {":" + nl + ".1", false},
      // The local socket only, which that number does not have.
      {"unix/:" + n4, false},
      {"unix:" + n4, false},
      // A protocol the X library does not speak, or none it takes for TCP.
      {"tcp/:" + nl, false},
      {"udp/127.0.0.1:" + n4, false},
      {"/127.0.0.1:" + n4, false},
      {atPath->Name() + ":0", false},
      {"[127.0.0.1]:" + n4, false},
      {"localhost::" + n4, false},
  };
  auto v6 = FakeDisplayServer::Tcp6(FakeDisplayServer::Accepts);
  if (v6) {
    const std::string n6 = std::to_string(v6->Number());
    for (const char* form : {"[::1]:", "::1:", "tcp/[::1]:", "inet6/[::1]:", "inet/[::1]:"})
      cases.push_back({form + n6, true});
    cases.push_back({"[::1]:" + n6 + ".1", false});
  } else {
    std::fprintf(stderr, "This machine has no IPv6 loopback: the IPv6 forms are not tried.\n");
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Display);
    EXPECT_EQ(XServerAccepts(c.Display, 1000), c.Accepts);
  }
  EXPECT_EQ(atPath->Setups(), 0);
}

// The start of the connection carries the user's cookie for the display
// from the authority file, found as the X library finds it: the machine's
// own name for a connection to 127.0.0.1, or a wild address; the display
// number, or none.
TEST(DisplayProbe, TheAuthorityFilesCookieOpensTheDisplay) {
  ovra::test::TempDir dir;
  auto server = FakeDisplayServer::Tcp(FakeDisplayServer::Accepts);
  ASSERT_TRUE(server);
  const std::string cookie("\x01\x23\x45\x67\x89\xab\xcd\xef\x00\x11\x22\x33\x44\x55\x66\x77", 16);
  server->RequireCookie(cookie);
  const std::string number = Number(server->Name());
  const uint16_t kLocal = 256, kInternet = 0, kWild = 65535;
  const std::string loopback("\x7f\x00\x00\x01", 4);
  struct Entry {
    uint16_t Family;
    std::string Address, Number, Name, Data;
  };
  struct Case {
    const char* What;
    std::vector<Entry> Entries;
    bool Accepts;
  } cases[] = {
      {"no authority file", {}, false},
      {"this machine's entry", {{kLocal, HostName(), number, "MIT-MAGIC-COOKIE-1", cookie}}, true},
      {"a wild address", {{kWild, "", number, "MIT-MAGIC-COOKIE-1", cookie}}, true},
      {"no display number", {{kLocal, HostName(), "", "MIT-MAGIC-COOKIE-1", cookie}}, true},
      {"another display's entry first",
       {{kLocal, HostName(), number + "1", "MIT-MAGIC-COOKIE-1", std::string(16, 'x')},
        {kLocal, HostName(), number, "MIT-MAGIC-COOKIE-1", cookie}},
       true},
      {"only another display's entry", {{kLocal, HostName(), number + "1", "MIT-MAGIC-COOKIE-1", cookie}}, false},
      {"another machine's entry", {{kLocal, HostName() + "x", number, "MIT-MAGIC-COOKIE-1", cookie}}, false},
      // The X library names 127.0.0.1 by the machine's name.
      {"the loopback address", {{kInternet, loopback, number, "MIT-MAGIC-COOKIE-1", cookie}}, false},
      {"a wrong cookie", {{kLocal, HostName(), number, "MIT-MAGIC-COOKIE-1", std::string(16, 'y')}}, false},
      // A kind the probe does not speak: the server's answer counts.
      {"XDM authorisation", {{kLocal, HostName(), number, "XDM-AUTHORIZATION-1", std::string(16, 'z')}}, true},
  };
  int file = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const std::string path = dir.File("authority" + std::to_string(++file));
    for (const Entry& e : c.Entries) ovra::test::WriteAuthorityFile(path, e.Family, e.Address, e.Number, e.Name, e.Data);
    ovra::test::EnvScope env;
    env.Set("XAUTHORITY", path);
    EXPECT_EQ(XServerAccepts(server->Name(), 1000), c.Accepts);
    EXPECT_EQ(XServerAccepts(server->Name(), 1000), c.Accepts) << "again";
    // The display number is a number: written with leading zeros it finds
    // the same entry.
    EXPECT_EQ(XServerAccepts("127.0.0.1:00" + number, 1000), c.Accepts) << "with leading zeros";
  }
  {
    // The entry's number is matched as the X library matches it: written
    // plainly, as the library writes the display's number.
    const std::string path = dir.File("authority-zeros");
    ovra::test::WriteAuthorityFile(path, kLocal, HostName(), "0" + number, "MIT-MAGIC-COOKIE-1", cookie);
    ovra::test::EnvScope env;
    env.Set("XAUTHORITY", path);
    EXPECT_FALSE(XServerAccepts("127.0.0.1:0" + number, 1000));
  }
  // Without XAUTHORITY the file is ~/.Xauthority.
  ovra::test::WriteAuthorityFile(dir.File(".Xauthority"), kLocal, HostName(), number, "MIT-MAGIC-COOKIE-1", cookie);
  ovra::test::EnvScope env;
  env.Set("XAUTHORITY", std::nullopt).Set("HOME", dir.Path());
  EXPECT_TRUE(XServerAccepts(server->Name(), 1000));
  EXPECT_EQ(server->LastAuthName(), "MIT-MAGIC-COOKIE-1");
  EXPECT_EQ(server->LastAuthData(), cookie);
}

// A real X server that lets in only holders of its cookie (Xvfb with an
// authority file): the probe counts it with the user's authority file and
// not without, as Qt's xcb platform would connect or abort.
TEST(DisplayProbe, ARealXServerCountsWithTheUsersCookieOnly) {
  const std::string xvfb = "/usr/bin/Xvfb";
  if (::access(xvfb.c_str(), X_OK) != 0) OVRA_MISSING_DEPENDENCY("Xvfb (package xvfb) is not installed");
  ovra::test::TempDir dir;
  const std::string cookie("\x5a\x17\xc3\x08\x91\x44\xee\x02\x7b\x36\xd0\x6f\x29\xa5\x13\xbc", 16);
  const std::string authority = dir.File("authority");
  // Every display number of this machine: the entry has none.
  ovra::test::WriteAuthorityFile(authority, 256, HostName(), "", "MIT-MAGIC-COOKIE-1", cookie);
  ovra::test::WriteFileBytes(dir.File("empty"), "");
  ovra::test::ChildProcess server;
  ASSERT_TRUE(server.Start(xvfb, {"-displayfd", "1", "-auth", authority, "-nolisten", "tcp", "-screen", "0",
                                  "320x240x24"}));
  std::string number;
  ASSERT_TRUE(server.ReadLine(number, 30000)) << "Xvfb did not start";
  const std::string display = ":" + number;
  ovra::test::EnvScope env;
  env.Set("DISPLAY", display).Set("WAYLAND_DISPLAY", std::nullopt);
  env.Set("XAUTHORITY", authority);
  EXPECT_TRUE(XServerAccepts(display, 2000));
  EXPECT_TRUE(DisplayReachable(2000));
  env.Set("XAUTHORITY", dir.File("empty"));
  EXPECT_FALSE(XServerAccepts(display, 2000)) << "no cookie: refused";
  EXPECT_FALSE(DisplayReachable(2000));
  // The user's entry for this display's number opens it, also when the
  // name writes the number with a leading zero or names the local socket
  // by its protocol; the server has one screen.
  ovra::test::WriteAuthorityFile(dir.File("numbered"), 256, HostName(), number, "MIT-MAGIC-COOKIE-1", cookie);
  env.Set("XAUTHORITY", dir.File("numbered"));
  for (const std::string& name : {display, ":0" + number, "unix/:" + number, "unix:" + number + ".0"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(XServerAccepts(name, 2000));
  }
  EXPECT_FALSE(XServerAccepts(display + ".1", 2000)) << "a screen it does not have";
  server.Kill(SIGTERM);
  EXPECT_GE(server.Wait(10000), 0);
}

// The host's name lookup counts within the probe's time: a name server
// that keeps silent does not hold the start up.
TEST(DisplayProbe, ANameLookupThatStallsEndsWithTheProbesTime) {
  ovra::test::TempDir dir;
  ovra::test::EnvScope env;
  env.Set("XAUTHORITY", dir.File("no-authority")).Set("WAYLAND_DISPLAY", std::nullopt);
  auto accepting = FakeDisplayServer::Tcp(FakeDisplayServer::Accepts);
  ASSERT_TRUE(accepting);
  const std::string byName = "localhost:" + Number(accepting->Name());
  EXPECT_TRUE(XServerAccepts(byName, 2000)) << "found by its name";
  SetDisplayNameLookup(&ovra::test::StalledNameLookup);
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(XServerAccepts(byName, 300));
  EXPECT_LT(MsSince(t0), ovra::test::kStalledLookupMs / 2);
  env.Set("DISPLAY", byName);
  t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(DisplayReachable(300));
  EXPECT_LT(MsSince(t0), ovra::test::kStalledLookupMs / 2);
  SetDisplayNameLookup(nullptr);
  EXPECT_TRUE(DisplayReachable(2000));
}

// A compositor whose socket is listening but whose queue of connections
// is full (it takes none): the one held connection and the queue of one.
class TFullCompositor {
 public:
  explicit TFullCompositor(const std::string& path) {
    FListener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    if (::bind(FListener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(FListener, 0) != 0) return;
    // Fill the queue until a connection is refused for it.
    for (int i = 0; i < 8; ++i) {
      const int c = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      const bool taken = ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
      FHeld.push_back(c);
      if (!taken) {
        FFull = errno == EAGAIN;
        return;
      }
    }
  }
  ~TFullCompositor() {
    for (int c : FHeld) ::close(c);
    if (FListener >= 0) ::close(FListener);
  }
  bool Full() const { return FFull; }

 private:
  int FListener = -1;
  std::vector<int> FHeld;
  bool FFull = false;
};

TEST(DisplayProbe, AWaylandCompositorCountsWhenItsSocketAccepts) {
  ovra::test::TempDir dir;
  auto compositor = FakeDisplayServer::Local(FakeDisplayServer::Silent, dir.File("wayland-7"));
  ASSERT_TRUE(compositor);
  EXPECT_TRUE(WaylandAccepts("wayland-7", dir.Path(), 300));
  EXPECT_TRUE(WaylandAccepts(dir.File("wayland-7"), "", 300));
  EXPECT_TRUE(WaylandAccepts("wayland-7", dir.Path(), 0)) << "at once, without time to wait";
  EXPECT_FALSE(WaylandAccepts("wayland-8", dir.Path(), 300));
  EXPECT_FALSE(WaylandAccepts("wayland-7", "", 300));
  EXPECT_FALSE(WaylandAccepts("", dir.Path(), 300));
  // A compositor that takes no connection within the time does not count.
  TFullCompositor full(dir.File("wayland-9"));
  ASSERT_TRUE(full.Full());
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(WaylandAccepts("wayland-9", dir.Path(), 300));
  EXPECT_GE(MsSince(t0), 250) << "it was asked until the time was up";
}

TEST(DisplayProbe, TheEnvironmentsDisplaysDecide) {
  ovra::test::TempDir dir;
  auto answering = FakeDisplayServer::Tcp(FakeDisplayServer::Accepts);
  auto silent = FakeDisplayServer::Tcp(FakeDisplayServer::Silent);
  auto refusing = FakeDisplayServer::Tcp(FakeDisplayServer::Fails);
  auto compositor = FakeDisplayServer::Local(FakeDisplayServer::Silent, dir.File("wayland-1"));
  TFullCompositor full(dir.File("wayland-3"));
  ASSERT_TRUE(answering && silent && refusing && compositor && full.Full());
  struct Case {
    const char* What;
    std::optional<std::string> Display, Wayland;
    bool Reachable;
  } cases[] = {
      {"none named", std::nullopt, std::nullopt, false},
      {"empty", "", "", false},
      {"X answers", answering->Name(), std::nullopt, true},
      {"X silent", silent->Name(), std::nullopt, false},
      {"X refuses", refusing->Name(), std::nullopt, false},
      {"X refuses, Wayland accepts", refusing->Name(), "wayland-1", true},
      {"X silent, Wayland accepts", silent->Name(), "wayland-1", true},
      {"Wayland gone", std::nullopt, "wayland-2", false},
      {"Wayland full", std::nullopt, "wayland-3", false},
      {"X silent, Wayland full", silent->Name(), "wayland-3", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    ovra::test::EnvScope env;
    env.Set("DISPLAY", c.Display).Set("WAYLAND_DISPLAY", c.Wayland).Set("XDG_RUNTIME_DIR", dir.Path());
    env.Set("XAUTHORITY", dir.File("no-authority"));
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(DisplayReachable(300), c.Reachable);
    // One time for the whole probe: the compositor is asked with what the
    // X server left of it (far less than a second more, also on a busy
    // machine).
    EXPECT_LT(MsSince(t0), 1000);
  }
}

TEST(DisplayProbe, APlatformIsNamedByTheEnvironmentOrTheCommandLine) {
  struct Case {
    std::optional<std::string> Env;
    std::vector<const char*> Args;
    bool Named;
  } cases[] = {
      {std::nullopt, {"ovra", "InvisibleMode"}, false},
      {"", {"ovra"}, false},
      {"offscreen", {"ovra"}, true},
      {"xcb", {"ovra", "InvisibleMode"}, true},
      {std::nullopt, {"ovra", "-platform", "offscreen"}, true},
      {std::nullopt, {"ovra", "--platform", "xcb", "InvisibleMode"}, true},
      {std::nullopt, {"ovra", "InvisibleMode", "-platform"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Args.size());
    ovra::test::EnvScope env;
    env.Set("QT_QPA_PLATFORM", c.Env);
    EXPECT_EQ(QtPlatformNamed(static_cast<int>(c.Args.size()), c.Args.data()), c.Named);
  }
}

}  // namespace
