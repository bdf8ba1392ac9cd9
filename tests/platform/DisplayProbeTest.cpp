// Whether a display takes the program, asked of the X library and the
// Wayland client library with a bound: X servers that answer, refuse, keep
// silent, answer late or are not there, in every form of display name; the
// user's cookie; a real Xvfb; Wayland compositors that keep silent, close
// at once, or answer (weston); the platform plugins of this Qt; and which
// display the environment's names lead to.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/qt/DisplayProbe.h"
#include "support/ChildProcess.h"
#include "support/EnvScope.h"
#include "support/FakeDisplayServer.h"
#include "support/MissingDependency.h"
#include "support/TempDir.h"

namespace {

using namespace ovra::platform;
using ovra::test::FakeDisplayServer;

long long MsSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t).count();
}

std::string HostName() {
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  return host;
}

// No authority file for the X library: it offers no cookie.
struct TNoAuthority {
  ovra::test::TempDir Dir;
  ovra::test::EnvScope Env;
  TNoAuthority() { Env.Set("XAUTHORITY", Dir.File("no-authority")); }
};

// A wait that records its notices (each with the displays it names).
using TNotices = std::vector<std::vector<std::string>>;
struct TRecordedWait {
  TDisplayWait Wait;
  TNotices Notices;
  TRecordedWait(int noticeMs, int boundMs) {
    Wait.NoticeMs = noticeMs;
    Wait.BoundMs = boundMs;
    Wait.Waiting = [this](const std::vector<std::string>& displays) { Notices.push_back(displays); };
  }
};

const char* AnswerName(TDisplayAnswer a) {
  return a == TDisplayAnswer::Answers ? "answers" : a == TDisplayAnswer::Refuses ? "refuses" : "silent";
}

TEST(DisplayProbe, AnXServerCountsWhenTheXLibraryLetsTheProgramIn) {
  TNoAuthority noAuthority;
  auto accepting = FakeDisplayServer::Tcp(FakeDisplayServer::Accepts);
  auto local = FakeDisplayServer::LocalNumber(FakeDisplayServer::Accepts);
  auto failing = FakeDisplayServer::Tcp(FakeDisplayServer::Fails);
  auto authenticate = FakeDisplayServer::Tcp(FakeDisplayServer::Authenticate);
  auto closing = FakeDisplayServer::Tcp(FakeDisplayServer::Closes);
  auto notListening = FakeDisplayServer::Tcp(FakeDisplayServer::NotListening);
  auto silent = FakeDisplayServer::Tcp(FakeDisplayServer::Silent);
  ASSERT_TRUE(accepting && local && failing && authenticate && closing && notListening && silent);
  constexpr int kNoticeMs = 1500, kBoundMs = 2500;
  struct Case {
    std::string Display;
    TDisplayAnswer Answer;
    const char* Reason;  // a part of the reason
  } const cases[] = {
      {accepting->Name(), TDisplayAnswer::Answers, ""},
      {accepting->Name() + ".0", TDisplayAnswer::Answers, ""},
      {local->Name(), TDisplayAnswer::Answers, ""},
      // An X server that answers and refuses the program is no display,
      // and says so at once, with its words.
      {failing->Name(), TDisplayAnswer::Refuses, "does not let the program in (\"No protocol specified\")"},
      {authenticate->Name(), TDisplayAnswer::Refuses, "does not let the program in (\"No protocol specified\")"},
      {closing->Name(), TDisplayAnswer::Refuses, "does not let the program in"},
      {notListening->Name(), TDisplayAnswer::Refuses, "is not there"},
      {accepting->Name() + ".1", TDisplayAnswer::Refuses, "has no such screen"},
      {"", TDisplayAnswer::Refuses, "DISPLAY is not set"},
      {"nonsense", TDisplayAnswer::Refuses, "names no X display"},
      {"127.0.0.1:x", TDisplayAnswer::Refuses, "names no X display"},
      // One that takes the connection and keeps silent is waited for, said,
      // and counts as none once the bound has passed.
      {silent->Name(), TDisplayAnswer::Silent, "did not answer within 2500 ms"},
  };
  // The X library writes a refusing server's words to the error output
  // itself: they stand in the reason instead, once.
  testing::internal::CaptureStderr();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Display);
    TRecordedWait wait(kNoticeMs, kBoundMs);
    const auto t0 = std::chrono::steady_clock::now();
    const TDisplayProbe probe = AskXServer(c.Display, wait.Wait);
    const long long took = MsSince(t0);
    EXPECT_STREQ(AnswerName(probe.Answer), AnswerName(c.Answer)) << probe.Reason;
    EXPECT_NE(probe.Reason.find(c.Reason), std::string::npos) << probe.Reason;
    EXPECT_EQ(probe.Answer == TDisplayAnswer::Answers, probe.Reason.empty()) << probe.Reason;
    EXPECT_EQ(probe.Held != nullptr, probe.Answer == TDisplayAnswer::Answers);
    if (c.Answer == TDisplayAnswer::Silent) {
      EXPECT_GE(took, kBoundMs - 50);
      EXPECT_LT(took, kBoundMs + 2000);
      EXPECT_EQ(wait.Notices, TNotices{{"the X display \"" + c.Display + "\""}});
    } else {
      EXPECT_LT(took, kNoticeMs) << "decided at once";
      EXPECT_TRUE(wait.Notices.empty());
    }
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(accepting->LastAuthName(), "") << "no authority file: no cookie";
  // A server that refused the program and said why is not asked again.
  EXPECT_EQ(failing->Setups(), 1);
  EXPECT_EQ(authenticate->Setups(), 1);
}

// An X server that takes the connection and answers after the notice: the
// wait is said once, and the display counts.
TEST(DisplayProbe, AnXServerThatAnswersLateIsWaitedFor) {
  TNoAuthority noAuthority;
  auto late = FakeDisplayServer::Tcp(FakeDisplayServer::Accepts);
  ASSERT_TRUE(late);
  late->SetAnswerDelayMs(1200);
  TRecordedWait wait(300, 20000);
  const auto t0 = std::chrono::steady_clock::now();
  const TDisplayProbe probe = AskXServer(late->Name(), wait.Wait);
  EXPECT_EQ(probe.Answer, TDisplayAnswer::Answers) << probe.Reason;
  EXPECT_GE(MsSince(t0), 1150);
  EXPECT_EQ(wait.Notices, TNotices{{"the X display \"" + late->Name() + "\""}});
}

// A connection the X server dropped is asked for once more (a server that
// resets when its last client leaves drops one that came in as the reset
// began); a server that drops every one is none, a moment later.
TEST(DisplayProbe, AnXServerThatDroppedTheConnectionIsAskedAgain) {
  TNoAuthority noAuthority;
  auto resetting = FakeDisplayServer::Tcp(FakeDisplayServer::Accepts);
  ASSERT_TRUE(resetting);
  resetting->DropNext(1);
  TRecordedWait wait(2000, 5000);
  EXPECT_EQ(AskXServer(resetting->Name(), wait.Wait).Answer, TDisplayAnswer::Answers);
  resetting->DropNext(2);
  const TDisplayProbe twice = AskXServer(resetting->Name(), wait.Wait);
  EXPECT_EQ(twice.Answer, TDisplayAnswer::Refuses) << "asked once more only";
  EXPECT_EQ(AskXServer(resetting->Name(), wait.Wait).Answer, TDisplayAnswer::Answers);
  EXPECT_TRUE(wait.Notices.empty());
}

// The probe's connection stays open while it is held (an X server that
// resets when its last client leaves keeps serving the application's own
// connection that follows), and closes when it is let go.
TEST(DisplayProbe, TheProbesConnectionStaysOpenWhileHeld) {
  TNoAuthority noAuthority;
  auto server = FakeDisplayServer::Tcp(FakeDisplayServer::Accepts);
  ASSERT_TRUE(server);
  TDisplayProbe probe = AskXServer(server->Name(), TDisplayWait{});
  ASSERT_EQ(probe.Answer, TDisplayAnswer::Answers) << probe.Reason;
  EXPECT_EQ(server->OpenClients(), 1);
  probe.Held.reset();
  EXPECT_TRUE(ovra::test::WaitUntil([&] { return server->OpenClients() == 0; }, 5000));
}

// Every form of a display name reaches the server the X library reaches
// with it: TCP over IPv4 and IPv6 (by address, in brackets or bare, and by
// name), with a protocol or without, the local socket of a display number,
// and TCP to localhost where a name without host finds no local socket.
TEST(DisplayProbe, EveryFormOfADisplayNameReachesItsServer) {
  TNoAuthority noAuthority;
  auto v4 = FakeDisplayServer::Tcp(FakeDisplayServer::Accepts);
  auto twoScreens = FakeDisplayServer::Tcp(FakeDisplayServer::Accepts);
  auto local = FakeDisplayServer::LocalNumber(FakeDisplayServer::Accepts);
  ASSERT_TRUE(v4 && twoScreens && local);
  twoScreens->SetScreens(2);
  const std::string n4 = std::to_string(v4->Number()), n2 = std::to_string(twoScreens->Number()),
                    nl = std::to_string(local->Number());
  struct Case {
    std::string Display;
    bool Answers;
  };
  std::vector<Case> cases = {
      {"127.0.0.1:" + n4, true},
      {"127.0.0.1:0" + n4, true},
      {"127.0.0.1:00" + n4 + ".0", true},
      {"localhost:" + n4, true},
      {"tcp/127.0.0.1:" + n4, true},
      {"tcp/localhost:" + n4, true},
      {"inet/127.0.0.1:" + n4, true},
      // No local socket of that number: TCP to localhost.
      {":" + n4, true},
      {":" + nl, true},
      {":0" + nl, true},
      {":" + nl + ".0", true},
      {"unix/:" + nl, true},
      {"unix:" + nl, true},
      {"127.0.0.1:" + n2 + ".1", true},
      {"127.0.0.1:" + n4 + ".1", false},
      {":" + nl + ".1", false},
      // The local socket only, which that number does not have.
      {"unix/:" + n4, false},
      {"udp/127.0.0.1:" + n4, false},
  };
  auto v6 = FakeDisplayServer::Tcp6(FakeDisplayServer::Accepts);
  if (v6) {
    const std::string n6 = std::to_string(v6->Number());
    for (const char* form : {"[::1]:", "tcp/[::1]:", "inet6/[::1]:"}) cases.push_back({form + n6, true});
    cases.push_back({"[::1]:" + n6 + ".1", false});
  } else {
    std::fprintf(stderr, "This machine has no IPv6 loopback: the IPv6 forms are not tried.\n");
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Display);
    const TDisplayProbe probe = AskXServer(c.Display, TDisplayWait{});
    EXPECT_EQ(probe.Answer == TDisplayAnswer::Answers, c.Answers) << probe.Reason;
  }
}

// The start of the connection carries the user's cookie for the display
// from the authority file, XAUTHORITY or else ~/.Xauthority.
TEST(DisplayProbe, TheUsersCookieOpensTheDisplay) {
  ovra::test::TempDir dir;
  auto server = FakeDisplayServer::Tcp(FakeDisplayServer::Accepts);
  ASSERT_TRUE(server);
  const std::string cookie("\x01\x23\x45\x67\x89\xab\xcd\xef\x00\x11\x22\x33\x44\x55\x66\x77", 16);
  server->RequireCookie(cookie);
  const std::string number = std::to_string(server->Number());
  const uint16_t kLocal = 256;
  ovra::test::WriteAuthorityFile(dir.File("right"), kLocal, HostName(), number, "MIT-MAGIC-COOKIE-1", cookie);
  ovra::test::WriteAuthorityFile(dir.File("wrong"), kLocal, HostName(), number, "MIT-MAGIC-COOKIE-1",
                                 std::string(16, 'y'));
  ovra::test::WriteAuthorityFile(dir.File(".Xauthority"), kLocal, HostName(), number, "MIT-MAGIC-COOKIE-1", cookie);
  struct Case {
    std::optional<std::string> Authority;
    bool Answers;
  } const cases[] = {
      {dir.File("right"), true},
      {dir.File("wrong"), false},
      {dir.File("none"), false},
      {std::nullopt, true},  // ~/.Xauthority
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Authority.value_or("~/.Xauthority"));
    ovra::test::EnvScope env;
    env.Set("XAUTHORITY", c.Authority).Set("HOME", dir.Path());
    EXPECT_EQ(AskXServer(server->Name(), TDisplayWait{}).Answer == TDisplayAnswer::Answers, c.Answers);
  }
  EXPECT_EQ(server->LastAuthName(), "MIT-MAGIC-COOKIE-1");
  EXPECT_EQ(server->LastAuthData(), cookie);
}

// A real X server that lets in only holders of its cookie (Xvfb with an
// authority file): it counts with the user's authority file and not
// without, as Qt's xcb platform would connect or abort.
TEST(DisplayProbe, ARealXServerCountsWithTheUsersCookieOnly) {
  const std::string xvfb = "/usr/bin/Xvfb";
  if (::access(xvfb.c_str(), X_OK) != 0) OVRA_MISSING_DEPENDENCY("Xvfb (package xvfb) is not installed");
  ovra::test::TempDir dir;
  const std::string cookie("\x5a\x17\xc3\x08\x91\x44\xee\x02\x7b\x36\xd0\x6f\x29\xa5\x13\xbc", 16);
  const std::string authority = dir.File("authority");
  ovra::test::WriteAuthorityFile(authority, 256, HostName(), "", "MIT-MAGIC-COOKIE-1", cookie);
  ovra::test::WriteFileBytes(dir.File("empty"), "");
  ovra::test::ChildProcess server;
  ASSERT_TRUE(server.Start(xvfb, {"-displayfd", "1", "-auth", authority, "-nolisten", "tcp", "-screen", "0",
                                  "320x240x24"}));
  std::string number;
  ASSERT_TRUE(server.ReadLine(number, 30000)) << "Xvfb did not start";
  const std::string display = ":" + number;
  ovra::test::EnvScope env;
  env.Set("XAUTHORITY", authority);
  for (const std::string& name : {display, ":0" + number, "unix/:" + number, "unix:" + number + ".0"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(AskXServer(name, TDisplayWait{}).Answer, TDisplayAnswer::Answers);
  }
  EXPECT_EQ(AskXServer(display + ".1", TDisplayWait{}).Answer, TDisplayAnswer::Refuses) << "no such screen";
  env.Set("XAUTHORITY", dir.File("empty"));
  EXPECT_EQ(AskXServer(display, TDisplayWait{}).Answer, TDisplayAnswer::Refuses) << "no cookie";
  server.Kill(SIGTERM);
  EXPECT_GE(server.Wait(10000), 0);
}

// A runtime folder of the user's own (0700, as Wayland compositors want).
class TRuntimeFolder {
 public:
  TRuntimeFolder() { ::chmod(FDir.Path().c_str(), 0700); }
  std::string Path() const { return FDir.Path(); }
  std::string File(const std::string& name) const { return FDir.File(name); }

 private:
  ovra::test::TempDir FDir;
};

// weston on its headless back end, its socket in folder; false where it
// does not start.
bool StartWeston(ovra::test::ChildProcess& weston, const TRuntimeFolder& folder, const std::string& socket) {
  if (!weston.Start("/usr/bin/weston", {"--backend=headless-backend.so", "--socket=" + socket, "--idle-time=0",
                                        "--no-config", "--shell=desktop-shell.so"},
                    {"XDG_RUNTIME_DIR=" + folder.Path(), "WAYLAND_DISPLAY=", "DISPLAY="}))
    return false;
  return ovra::test::WaitUntil([&] { return ::access(folder.File(socket).c_str(), F_OK) == 0; }, 30000);
}

TEST(DisplayProbe, AWaylandCompositorCountsWhenItAnswers) {
  TRuntimeFolder folder;
  ovra::test::EnvScope env;
  env.Set("XDG_RUNTIME_DIR", folder.Path()).Set("WAYLAND_SOCKET", std::nullopt);
  auto silent = FakeDisplayServer::Local(FakeDisplayServer::Silent, folder.File("wayland-silent"));
  auto closing = FakeDisplayServer::Local(FakeDisplayServer::Closes, folder.File("wayland-closes"));
  ASSERT_TRUE(silent && closing);
  constexpr int kNoticeMs = 1500, kBoundMs = 2500;
  struct Case {
    std::string Name;
    TDisplayAnswer Answer;
    const char* Reason;
  } const cases[] = {
      {"wayland-silent", TDisplayAnswer::Silent, "did not answer within 2500 ms"},
      {folder.File("wayland-silent"), TDisplayAnswer::Silent, "did not answer"},
      {"wayland-closes", TDisplayAnswer::Refuses, "closed the connection"},
      {"wayland-none", TDisplayAnswer::Refuses, "is not there"},
      {"", TDisplayAnswer::Refuses, "WAYLAND_DISPLAY is not set"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TRecordedWait wait(kNoticeMs, kBoundMs);
    const auto t0 = std::chrono::steady_clock::now();
    const TDisplayProbe probe = AskWaylandCompositor(c.Name, wait.Wait);
    EXPECT_STREQ(AnswerName(probe.Answer), AnswerName(c.Answer)) << probe.Reason;
    EXPECT_NE(probe.Reason.find(c.Reason), std::string::npos) << probe.Reason;
    if (c.Answer == TDisplayAnswer::Silent) {
      EXPECT_GE(MsSince(t0), kBoundMs - 50);
      EXPECT_EQ(wait.Notices.size(), 1u);
    } else {
      EXPECT_LT(MsSince(t0), kNoticeMs) << "decided at once";
      EXPECT_TRUE(wait.Notices.empty());
    }
  }
  if (::access("/usr/bin/weston", X_OK) != 0) OVRA_MISSING_DEPENDENCY("weston (package weston) is not installed");
  ovra::test::ChildProcess weston;
  ASSERT_TRUE(StartWeston(weston, folder, "wayland-real")) << "weston did not start";
  const TDisplayProbe probe = AskWaylandCompositor("wayland-real", TDisplayWait{});
  EXPECT_EQ(probe.Answer, TDisplayAnswer::Answers) << probe.Reason;
  weston.Kill(SIGTERM);
  weston.Wait(10000);
}

// Copies the platform plugins named (file names) from the plugin folders
// of this Qt into folder.
void CopyPlugins(const std::vector<std::string>& files, const std::string& folder) {
  for (const std::string& from : QtPlatformPluginFolders())
    for (const std::string& file : files)
      QFile::copy(QString::fromStdString(from + "/" + file), QString::fromStdString(folder + "/" + file));
}

TEST(DisplayProbe, ThisQtsPlatformPluginsAreReadFromTheirDescriptions) {
  const std::vector<std::string> folders = QtPlatformPluginFolders();
  EXPECT_TRUE(QtHasPlatformPlugin("xcb", folders));
  EXPECT_TRUE(QtHasPlatformPlugin("offscreen", folders));
  EXPECT_TRUE(QtHasPlatformPlugin("OFFSCREEN", folders)) << "keys in any case, as Qt takes them";
  EXPECT_FALSE(QtHasPlatformPlugin("nonesuch", folders));
  EXPECT_FALSE(QtHasPlatformPlugin("xcb", {}));
  ovra::test::TempDir only;
  CopyPlugins({"libqoffscreen.so"}, only.Path());
  ovra::test::WriteFileBytes(only.File("libqwayland-generic.so"), "not a plugin");
  EXPECT_TRUE(QtHasPlatformPlugin("offscreen", {only.Path()}));
  EXPECT_FALSE(QtHasPlatformPlugin("xcb", {only.Path()}));
  EXPECT_FALSE(QtHasPlatformPlugin("wayland", {only.Path()})) << "a file by the name is no plugin";
  // QT_QPA_PLATFORM_PLUGIN_PATH names a folder of platform plugins too.
  ovra::test::EnvScope env;
  env.Set("QT_QPA_PLATFORM_PLUGIN_PATH", only.Path());
  const std::vector<std::string> withOwn = QtPlatformPluginFolders();
  ASSERT_FALSE(withOwn.empty());
  EXPECT_EQ(withOwn.front(), only.Path());
}

// Which display the environment's names lead to: X where an X server
// answers (also beside a compositor), else Wayland where this Qt has a
// platform plugin for it and the compositor answers; otherwise none, with
// every reason. The cases that need Qt's Wayland platform or weston are
// skipped, each for its own reason, where the machine lacks it; the others
// run all the same.
TEST(DisplayProbe, TheEnvironmentsDisplaysDecide) {
  TRuntimeFolder folder;
  ovra::test::TempDir noWayland, noX;
  CopyPlugins({"libqxcb.so", "libqoffscreen.so"}, noWayland.Path());
  CopyPlugins({"libqwayland-generic.so", "libqoffscreen.so"}, noX.Path());
  const std::vector<std::string> all = QtPlatformPluginFolders();
  enum TNeeds { kNothing, kWaylandPlatform, kWeston };
  const bool waylandPlatform = QtHasPlatformPlugin("wayland", all);
  ovra::test::ChildProcess weston;
  const bool westonRuns = waylandPlatform && ::access("/usr/bin/weston", X_OK) == 0 &&
                          StartWeston(weston, folder, "wayland-1");
  auto answering = FakeDisplayServer::Tcp(FakeDisplayServer::Accepts);
  auto refusing = FakeDisplayServer::Tcp(FakeDisplayServer::Fails);
  auto closing = FakeDisplayServer::Local(FakeDisplayServer::Closes, folder.File("wayland-closes"));
  ASSERT_TRUE(answering && refusing && closing);
  const std::vector<std::string> withoutWayland = {noWayland.Path()}, withoutX = {noX.Path()};
  struct Case {
    const char* What;
    TNeeds Needs;
    std::optional<std::string> Display, Wayland;
    const std::vector<std::string>* Plugins;
    const char* Platform;
    std::vector<std::string> Reasons;
    std::optional<std::string> Socket = std::nullopt;
  } const cases[] = {
      {"none named", kNothing, std::nullopt, std::nullopt, &all, "", {"DISPLAY and WAYLAND_DISPLAY are not set"}},
      {"empty", kNothing, "", "", &all, "", {"DISPLAY and WAYLAND_DISPLAY are not set"}},
      {"X answers", kNothing, answering->Name(), std::nullopt, &all, "xcb", {}},
      {"X refuses", kNothing, refusing->Name(), std::nullopt, &all, "", {"does not let the program in"}},
      {"the compositor answers, no Wayland platform", kNothing, std::nullopt, "wayland-1", &withoutWayland, "",
       {"no platform plugin for Wayland", "qt6-wayland"}},
      {"X refuses, the compositor answers, no Wayland platform", kNothing, refusing->Name(), "wayland-1",
       &withoutWayland, "", {"does not let the program in", "; the Wayland display \"wayland-1\" cannot be used"}},
      {"X answers, no X platform", kNothing, answering->Name(), std::nullopt, &withoutX, "",
       {"no platform plugin for X"}},
      {"the compositor closes", kWaylandPlatform, std::nullopt, "wayland-closes", &all, "", {"closed the connection"}},
      {"the compositor is gone", kWaylandPlatform, std::nullopt, "wayland-2", &all, "", {"is not there"}},
      {"X refuses, the compositor closes", kWaylandPlatform, refusing->Name(), "wayland-closes", &all, "",
       {"does not let the program in", "; the Wayland display \"wayland-closes\" closed the connection"}},
      // A connection a compositor handed over is Qt's to take, with or
      // without a name beside it.
      {"a connection handed over", kWaylandPlatform, std::nullopt, std::nullopt, &all, "wayland", {}, "9"},
      {"X refuses, a connection handed over", kWaylandPlatform, refusing->Name(), "wayland-closes", &all, "wayland",
       {}, "9"},
      {"a connection handed over, no Wayland platform", kNothing, std::nullopt, std::nullopt, &withoutWayland, "",
       {"the Wayland connection handed over (WAYLAND_SOCKET) cannot be used", "qt6-wayland"}, "9"},
      {"X answers beside a compositor", kWeston, answering->Name(), "wayland-1", &all, "xcb", {}},
      {"X refuses, the compositor answers", kWeston, refusing->Name(), "wayland-1", &all, "wayland", {}},
      {"the compositor answers", kWeston, std::nullopt, "wayland-1", &all, "wayland", {}},
      {"X answers, no X platform, the compositor answers", kWeston, answering->Name(), "wayland-1", &withoutX,
       "wayland", {}},
  };
  for (const Case& c : cases) {
    if ((c.Needs == kWaylandPlatform && !waylandPlatform) || (c.Needs == kWeston && !westonRuns)) continue;
    SCOPED_TRACE(c.What);
    ovra::test::EnvScope env;
    env.Set("DISPLAY", c.Display).Set("WAYLAND_DISPLAY", c.Wayland).Set("XDG_RUNTIME_DIR", folder.Path());
    env.Set("XAUTHORITY", folder.File("no-authority")).Set("WAYLAND_SOCKET", c.Socket);
    TRecordedWait wait(5000, 10000);
    const TDisplayChoice choice = ChooseDisplay(wait.Wait, *c.Plugins);
    EXPECT_EQ(choice.Platform, c.Platform) << choice.Reason;
    EXPECT_EQ(choice.Held != nullptr, choice.Platform == std::string("xcb"));
    EXPECT_EQ(choice.Reason.empty(), c.Reasons.empty()) << choice.Reason;
    for (const std::string& part : c.Reasons) EXPECT_NE(choice.Reason.find(part), std::string::npos) << choice.Reason;
    EXPECT_EQ(choice.Display.empty(), choice.Platform.empty());
    EXPECT_TRUE(wait.Notices.empty());
  }
  if (westonRuns) {
    weston.Kill(SIGTERM);
    weston.Wait(10000);
  }
  if (!waylandPlatform)
    OVRA_MISSING_DEPENDENCY("Qt's Wayland platform (package qt6-wayland) is not installed: its cases were left out");
  if (!westonRuns) OVRA_MISSING_DEPENDENCY("weston (package weston) does not run here: its cases were left out");
}

// X and Wayland are asked at once and waited for with one deadline: both
// silent, the start waits the bound once (not once for each) and says the
// wait once, naming both; a compositor that closes at once is not named.
// A connection the compositor handed over (WAYLAND_SOCKET) is Qt's: it
// counts as an answer, asked of nobody.
TEST(DisplayProbe, OneDeadlineCoversEveryDisplayAsked) {
  const std::vector<std::string> all = QtPlatformPluginFolders();
  if (!QtHasPlatformPlugin("wayland", all))
    OVRA_MISSING_DEPENDENCY("Qt's Wayland platform (package qt6-wayland) is not installed");
  TRuntimeFolder folder;
  auto silentX = FakeDisplayServer::Tcp(FakeDisplayServer::Silent);
  auto silentWayland = FakeDisplayServer::Local(FakeDisplayServer::Silent, folder.File("wayland-silent"));
  auto closing = FakeDisplayServer::Local(FakeDisplayServer::Closes, folder.File("wayland-closes"));
  ASSERT_TRUE(silentX && silentWayland && closing);
  constexpr int kNoticeMs = 1000, kBoundMs = 2500;
  const std::string x = "the X display \"" + silentX->Name() + "\"";
  struct Case {
    const char* Wayland;
    std::optional<std::string> Socket;
    const char* Platform;
    TNotices Notices;
    std::vector<std::string> Reasons;
  } const cases[] = {
      {"wayland-silent", std::nullopt, "", {{x, "the Wayland display \"wayland-silent\""}},
       {x + " did not answer within 2500 ms",
        "; the Wayland display \"wayland-silent\" did not answer within 2500 ms"}},
      {"wayland-closes", std::nullopt, "", {{x}},
       {x + " did not answer within 2500 ms", "; the Wayland display \"wayland-closes\" closed the connection"}},
      {"wayland-silent", "9", "wayland", {{x}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Wayland) + (c.Socket ? " with WAYLAND_SOCKET" : ""));
    ovra::test::EnvScope env;
    env.Set("DISPLAY", silentX->Name()).Set("WAYLAND_DISPLAY", c.Wayland).Set("XDG_RUNTIME_DIR", folder.Path());
    env.Set("XAUTHORITY", folder.File("no-authority")).Set("WAYLAND_SOCKET", c.Socket);
    TRecordedWait wait(kNoticeMs, kBoundMs);
    const auto t0 = std::chrono::steady_clock::now();
    const TDisplayChoice choice = ChooseDisplay(wait.Wait, all);
    const long long took = MsSince(t0);
    EXPECT_EQ(choice.Platform, c.Platform) << choice.Reason;
    EXPECT_GE(took, kBoundMs - 50);
    EXPECT_LT(took, kBoundMs + 1500) << "one deadline for both";
    EXPECT_EQ(wait.Notices, c.Notices);
    for (const std::string& part : c.Reasons) EXPECT_NE(choice.Reason.find(part), std::string::npos) << choice.Reason;
  }
}

TEST(DisplayProbe, APlatformIsNamedByTheCommandLineOrTheEnvironment) {
  struct Case {
    std::optional<std::string> Env;
    std::vector<const char*> Args;
    std::string Named;
    int Index;
  } cases[] = {
      {std::nullopt, {"ovra", "InvisibleMode"}, "", -1},
      {"", {"ovra"}, "", -1},
      {"offscreen", {"ovra"}, "offscreen", -1},
      {"xcb", {"ovra", "InvisibleMode"}, "xcb", -1},
      {std::nullopt, {"ovra", "-platform", "offscreen"}, "offscreen", 2},
      {std::nullopt, {"ovra", "--platform", "xcb", "InvisibleMode"}, "xcb", 2},
      {std::nullopt, {"ovra", "InvisibleMode", "-platform"}, "", -1},
      // Qt takes the command line before the environment, the last one
      // where there are several.
      {"xcb", {"ovra", "-platform", "wayland"}, "wayland", 2},
      {std::nullopt, {"ovra", "-platform", "xcb", "-platform", "offscreen"}, "offscreen", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Args.size());
    ovra::test::EnvScope env;
    env.Set("QT_QPA_PLATFORM", c.Env);
    int index = 7;
    EXPECT_EQ(NamedQtPlatform(static_cast<int>(c.Args.size()), c.Args.data(), &index), c.Named);
    EXPECT_EQ(index, c.Index);
  }
}

}  // namespace
