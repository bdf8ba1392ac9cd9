// The program entry's module steps: a start-up ended by an exception is
// shown, runs no message loop and ends with a non-zero result; the created
// modules are destroyed in every case. The message boxes of a program
// started without windows, and the platform it starts on without a display.
#include <memory>

#include "app/AppTestSupport.h"
#include "app/FakeDialogs.h"
#include "app/ProgramMain.h"
#include "app/StartOptions.h"
#include "display/SoftKeyBars.h"
#include "hardware/DeviceDM.h"
#include "platform/SafeFile.h"
#include "support/EnvScope.h"
#include "support/FakeDisplayServer.h"
#include "support/TempDir.h"

using app_test::AppTest;

namespace {

TEST_F(AppTest, StartupEndedByAnExceptionIsShownAndExitsNonZero) {
  for (auto& row : Modules->Rows())
    if (row.Name == "PowerMeter") row.Create = [] { throw std::runtime_error("power meter settings unreadable"); };
  bool looped = false;
  const int rc = RunModules(*Modules, [&] {
    looped = true;
    return 0;
  });
  EXPECT_EQ(rc, 1);
  EXPECT_FALSE(looped);
  EXPECT_EQ(Boxes.Errors, (std::vector<std::string>{"power meter settings unreadable"}));
  EXPECT_TRUE(Modules->Created().empty());
  EXPECT_EQ(Device, nullptr);
}

TEST_F(AppTest, RunModulesRunsTheLoopAndDestroysAfterIt) {
  bool sawMainWindow = false;
  const int rc = RunModules(*Modules, [&] {
    sawMainWindow = MainFrm != nullptr;
    return 7;
  });
  EXPECT_EQ(rc, 7);
  EXPECT_TRUE(sawMainWindow);
  EXPECT_EQ(MainFrm, nullptr);
}

TEST(ConsoleMessageBoxes, QuestionsTakeTheirDefaultAnswer) {
  TConsoleMessageBoxes boxes;
  EXPECT_EQ(boxes.AskYesNoCancel("Replace?", ""), ovra::platform::IMessageBoxes::Cancel);
  EXPECT_EQ(boxes.AskYesNo("Replace?", ""), ovra::platform::IMessageBoxes::No);
}

// Off screen every box goes to the error output and a question takes the
// answer that changes nothing; on screen each box is the screen's, with
// the user's answer.
TEST(ConsoleMessageBoxes, OffScreenTheErrorOutputOnScreenTheScreensBoxes) {
  using ovra::platform::IMessageBoxes;
  ovra::test::ScriptedBoxes screen;
  screen.Answer = IMessageBoxes::Yes;
  bool onScreen = false;
  TConsoleMessageBoxes boxes(&screen, [&] { return onScreen; });
  struct Case {
    bool OnScreen;
    IMessageBoxes::TAnswer YesNoCancel, YesNo;
    const char* ErrorOutput;
  } cases[] = {
      {false, IMessageBoxes::Cancel, IMessageBoxes::No,
       "ovra: failed\novra: Title: note\novra: Warning: Grid? (Cancel)\novra: Replace? (No)\n"},
      {true, IMessageBoxes::Yes, IMessageBoxes::Yes, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.OnScreen);
    onScreen = c.OnScreen;
    screen = ovra::test::ScriptedBoxes();
    screen.Answer = IMessageBoxes::Yes;
    testing::internal::CaptureStderr();
    boxes.ShowError("failed");
    boxes.ShowMessage("note", "Title");
    EXPECT_EQ(boxes.AskYesNoCancel("Grid?", "Warning"), c.YesNoCancel);
    EXPECT_EQ(boxes.AskYesNo("Replace?", ""), c.YesNo);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.ErrorOutput);
    const size_t n = c.OnScreen ? 1 : 0;
    EXPECT_EQ(screen.Errors.size(), n);
    EXPECT_EQ(screen.Messages.size(), n);
    EXPECT_EQ(screen.Questions.size(), 2 * n);
  }
}

// A program started invisible: a question that comes up while its window
// is off screen takes No, and the file stays; once a remote client has
// shown the window the user is asked on screen and Yes replaces the file;
// hidden again, the program asks nobody again.
TEST_F(AppTest, AnInvisibleProgramAsksOnScreenOnlyWhileItsWindowIsShown) {
  const TStartOptions saved = StartOptions();
  TStartOptions invisible = saved;
  invisible.InvisibleStart = true;
  SetStartOptions(invisible);
  struct TRestore {
    TStartOptions Saved;
    ~TRestore() { SetStartOptions(Saved); }
  } restore{saved};
  app_test::FakeDialogs dialogs;
  app_test::ScopedDialogs installed(&dialogs);
  Start();
  TConsoleMessageBoxes console(&Boxes, ProgramWindowOnScreen);
  ovra::platform::SetMessageBoxes(&console);
  const std::string file = dir_.Path() + "State/OLD.cfg";
  ASSERT_TRUE(ovra::platform::ForceDirectories(dir_.Path() + "State"));
  dialogs.Choice = file;
  Boxes.Answer = ovra::platform::IMessageBoxes::Yes;
  struct Step {
    const char* What;
    bool Shown, Asked, Replaced;
  } steps[] = {{"invisible", false, false, false}, {"shown", true, true, true}, {"hidden again", false, false, false}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.What);
    if (s.Shown) MainFrm->ShowMainWindow();
    else MainFrm->HideMainWindow();
    EXPECT_EQ(ProgramWindowOnScreen(), s.Shown);
    ASSERT_TRUE(ovra::platform::WriteFileAtomic(file, "old"));
    Boxes.Questions.clear();
    testing::internal::CaptureStderr();
    MainFrm->TopBar->HoverIndex = 1;  // Save State
    MainFrm->TopBar->OnButtonClick(MainFrm->TopBar);
    const std::string errorOutput = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Boxes.Questions.size(), s.Asked ? 1u : 0u);
    EXPECT_EQ(errorOutput.find("OLD.CFG already exist.") != std::string::npos, !s.Asked) << errorOutput;
    std::string bytes;
    ASSERT_TRUE(ovra::platform::ReadWholeFile(file, bytes));
    EXPECT_EQ(bytes != "old", s.Replaced);
  }
}

// Where no platform is named and no display answers, a start that needs no
// window runs on the offscreen platform and one that shows its window ends
// with a plain message naming the reason; where a display answers, the
// platform that draws on it is named. A display that keeps silent is
// waited for (said once) up to the bound. Each outcome is said once on the
// error output.
TEST(HeadlessPlatform, ChosenWhereNoDisplayAnswersOrTheStartEnds) {
  using ovra::test::FakeDisplayServer;
  ovra::test::TempDir dir;
  auto answering = FakeDisplayServer::Tcp(FakeDisplayServer::Accepts);
  auto silent = FakeDisplayServer::Tcp(FakeDisplayServer::Silent);
  auto refusing = FakeDisplayServer::Tcp(FakeDisplayServer::Fails);
  ASSERT_TRUE(answering && silent && refusing);
  using Env = std::optional<std::string>;
  const auto kAsNamed = TStartPlatform::AsNamed, kOnDisplay = TStartPlatform::OnDisplay,
             kOffscreen = TStartPlatform::Offscreen, kNoDisplay = TStartPlatform::NoDisplay;
  const std::string unset = "DISPLAY and WAYLAND_DISPLAY are not set",
                    refused = "the X display \"" + refusing->Name() + "\" is not there or does not let the program in",
                    quiet = "the X display \"" + silent->Name() + "\" did not answer within 2500 ms";
  struct Case {
    const char* What;
    bool Windowless;
    Env Platform, Display;
    std::vector<const char*> Args;
    TStartPlatform Chosen;
    std::string Reason;
  } cases[] = {
      {"no display", true, std::nullopt, std::nullopt, {"ovra", "InvisibleMode"}, kOffscreen, unset},
      {"a display that keeps silent", true, std::nullopt, silent->Name(), {"ovra", "-RegServer"}, kOffscreen, quiet},
      {"a display that answers", true, std::nullopt, answering->Name(), {"ovra", "InvisibleMode"}, kOnDisplay, ""},
      {"a display that refuses the program", true, std::nullopt, refusing->Name(), {"ovra", "InvisibleMode"},
       kOffscreen, refused},
      {"a window, a display that refuses the program", false, std::nullopt, refusing->Name(), {"ovra"}, kNoDisplay,
       refused},
      {"a window, no display", false, std::nullopt, std::nullopt, {"ovra"}, kNoDisplay, unset},
      {"a window, a display that keeps silent", false, std::nullopt, silent->Name(), {"ovra"}, kNoDisplay, quiet},
      {"a window, a display that answers", false, std::nullopt, answering->Name(), {"ovra"}, kOnDisplay, ""},
      {"named by the environment", true, "xcb", std::nullopt, {"ovra", "InvisibleMode"}, kAsNamed, ""},
      {"a window, named by the environment", false, "offscreen", std::nullopt, {"ovra"}, kAsNamed, ""},
      {"named on the command line", false, std::nullopt, std::nullopt, {"ovra", "-platform", "xcb"}, kAsNamed, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    ovra::test::EnvScope env;
    env.Set("QT_QPA_PLATFORM", c.Platform).Set("DISPLAY", c.Display).Set("WAYLAND_DISPLAY", std::nullopt);
    env.Set("XDG_RUNTIME_DIR", dir.Path()).Set("XAUTHORITY", dir.File("no-authority"));
    std::shared_ptr<void> held;
    testing::internal::CaptureStderr();
    // A bound short of the program's own, past the notice's 2 s.
    EXPECT_EQ(ChooseStartPlatform(static_cast<int>(c.Args.size()), c.Args.data(), c.Windowless, &held, 2500),
              c.Chosen);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(held != nullptr, c.Chosen == kOnDisplay);
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const Env expectedPlatform = c.Chosen == kOffscreen ? Env("offscreen") : c.Chosen == kOnDisplay ? Env("xcb") : c.Platform;
    EXPECT_EQ(platform ? Env(platform) : std::nullopt, expectedPlatform);
    // The X library passes the reason of a server that refuses the program
    // on to the error output ("No protocol specified", the fake's), once
    // for each time it was asked.
    std::string expected = c.Reason == refused ? "No protocol specified\n\nNo protocol specified\n\n" : "";
    if (c.Reason == quiet) expected += "ovra: " + WaitingForDisplayText("the X display \"" + silent->Name() + "\"", 2500) + "\n";
    if (c.Chosen == kOffscreen) expected += "ovra: " + OffscreenNote(c.Reason) + "\n";
    if (c.Chosen == kNoDisplay) expected += "ovra: " + NoDisplayText(c.Reason) + "\n";
    EXPECT_EQ(said, expected);
  }
  EXPECT_EQ(OffscreenNote("why"), "no display found: running on the offscreen platform, without windows (why)");
  EXPECT_EQ(NoDisplayText("why"),
            "no display found (why). To run without a window, start with \"InvisibleMode\" or set "
            "QT_QPA_PLATFORM=offscreen.");
}

// Only the offscreen platform's notice about size hints is dropped; every
// other message reaches the handler that was in place, the same notice as
// another kind of message too.
std::vector<std::pair<QtMsgType, std::string>> g_heard;

void Hear(QtMsgType type, const QMessageLogContext&, const QString& text) {
  g_heard.emplace_back(type, text.toStdString());
}

TEST(QtMessages, OnlyTheSizeHintsNoticeIsDropped) {
  const QtMessageHandler before = qInstallMessageHandler(Hear);
  InstallQtMessageFilter();
  InstallQtMessageFilter();  // once is enough, twice changes nothing
  g_heard.clear();
  qWarning("%s", kSizeHintsNotice);
  qWarning("%s", "This plugin does not support propagateSizeHints() here");
  qWarning("%s", "QStandardPaths: XDG_RUNTIME_DIR not set");
  qDebug("%s", kSizeHintsNotice);
  qCritical("%s", "a critical one");
  qWarning("%s", kSizeHintsNotice);
  const std::vector<std::pair<QtMsgType, std::string>> expected = {
      {QtWarningMsg, "This plugin does not support propagateSizeHints() here"},
      {QtWarningMsg, "QStandardPaths: XDG_RUNTIME_DIR not set"},
      {QtDebugMsg, kSizeHintsNotice},
      {QtCriticalMsg, "a critical one"},
  };
  EXPECT_EQ(g_heard, expected);
  qInstallMessageHandler(before);
}

}  // namespace
