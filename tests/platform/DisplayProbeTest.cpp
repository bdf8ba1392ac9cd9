// Whether a display can be reached before Qt's platform plugin is asked:
// an X server that answers the start of a connection (over TCP or a local
// socket), one that keeps silent or is not there, a Wayland compositor's
// socket, and whether the program is told which Qt platform to use.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/qt/DisplayProbe.h"
#include "support/EnvScope.h"
#include "support/FakeDisplayServer.h"
#include "support/TempDir.h"

namespace {

using namespace ovra::platform;
using ovra::test::FakeDisplayServer;

long long MsSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t).count();
}

TEST(DisplayProbe, AnXServerCountsOnlyWhenItAnswersInTime) {
  ovra::test::TempDir dir;
  auto answering = FakeDisplayServer::Tcp(FakeDisplayServer::Answers);
  auto silent = FakeDisplayServer::Tcp(FakeDisplayServer::Silent);
  auto local = FakeDisplayServer::Local(FakeDisplayServer::Answers, dir.File("X"));
  auto refusing = FakeDisplayServer::Tcp(FakeDisplayServer::Refuses);
  ASSERT_TRUE(answering && silent && local && refusing);
  struct Case {
    std::string Display;
    bool Answers;
  } cases[] = {
      {answering->Name(), true},
      {answering->Name() + ".0", true},
      {local->Name() + ":0", true},
      {silent->Name(), false},
      {refusing->Name(), false},
      {dir.File("none") + ":0", false},
      {"", false},
      {"nonsense", false},
      {"127.0.0.1:", false},
      {"127.0.0.1:x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Display);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(XServerAnswers(c.Display, 300), c.Answers);
    // Never longer than asked (with room for a busy machine).
    EXPECT_LT(MsSince(t0), 2000);
  }
  // The servers saw the start of an X connection.
  EXPECT_EQ(answering->Setups(), 2);
  EXPECT_EQ(local->Setups(), 1);
  EXPECT_EQ(silent->Setups(), 1);
}

TEST(DisplayProbe, AWaylandCompositorCountsWhenItsSocketAccepts) {
  ovra::test::TempDir dir;
  auto compositor = FakeDisplayServer::Local(FakeDisplayServer::Silent, dir.File("wayland-7"));
  ASSERT_TRUE(compositor);
  EXPECT_TRUE(WaylandAccepts("wayland-7", dir.Path()));
  EXPECT_TRUE(WaylandAccepts(dir.File("wayland-7"), ""));
  EXPECT_FALSE(WaylandAccepts("wayland-8", dir.Path()));
  EXPECT_FALSE(WaylandAccepts("wayland-7", ""));
  EXPECT_FALSE(WaylandAccepts("", dir.Path()));
}

TEST(DisplayProbe, TheEnvironmentsDisplaysDecide) {
  ovra::test::TempDir dir;
  auto answering = FakeDisplayServer::Tcp(FakeDisplayServer::Answers);
  auto silent = FakeDisplayServer::Tcp(FakeDisplayServer::Silent);
  auto compositor = FakeDisplayServer::Local(FakeDisplayServer::Silent, dir.File("wayland-1"));
  ASSERT_TRUE(answering && silent && compositor);
  struct Case {
    const char* What;
    std::optional<std::string> Display, Wayland;
    bool Reachable;
  } cases[] = {
      {"none named", std::nullopt, std::nullopt, false},
      {"empty", "", "", false},
      {"X answers", answering->Name(), std::nullopt, true},
      {"X silent", silent->Name(), std::nullopt, false},
      {"X silent, Wayland accepts", silent->Name(), "wayland-1", true},
      {"Wayland gone", std::nullopt, "wayland-2", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    ovra::test::EnvScope env;
    env.Set("DISPLAY", c.Display).Set("WAYLAND_DISPLAY", c.Wayland).Set("XDG_RUNTIME_DIR", dir.Path());
    EXPECT_EQ(DisplayReachable(300), c.Reachable);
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
