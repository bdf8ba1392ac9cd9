// The program entry's module steps: a start-up ended by an exception is
// shown, runs no message loop and ends with a non-zero result; the created
// modules are destroyed in every case. The message boxes of a program
// started without windows, and the platform it starts on without a display.
#include <memory>

#include "app/AppTestSupport.h"
#include "app/FakeDialogs.h"
#include "app/ProgramMain.h"
#include "app/StartOptions.h"
#include "platform/qt/DisplayProbe.h"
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
// platform that draws on it is chosen, with the offscreen platform behind
// it; a named platform gets the offscreen platform behind it too, unless
// it names that one. Each outcome is said once on the error output, a
// refusing server's words with it (not a second time by the X library).
// The environment is left as it was.
TEST(HeadlessPlatform, ChosenWhereNoDisplayAnswersOrTheStartEnds) {
  using ovra::test::FakeDisplayServer;
  ovra::test::TempDir dir;
  auto answering = FakeDisplayServer::Tcp(FakeDisplayServer::Accepts);
  auto refusing = FakeDisplayServer::Tcp(FakeDisplayServer::Fails);
  ASSERT_TRUE(answering && refusing);
  using Env = std::optional<std::string>;
  const auto kAsNamed = TStartPlatform::AsNamed, kOnDisplay = TStartPlatform::OnDisplay,
             kOffscreen = TStartPlatform::Offscreen, kNoDisplay = TStartPlatform::NoDisplay;
  const std::string unset = "DISPLAY and WAYLAND_DISPLAY are not set",
                    refused = "the X display \"" + refusing->Name() +
                              "\" does not let the program in (\"No protocol specified\")",
                    shown = "the X display \"" + answering->Name() + "\"";
  struct Case {
    const char* What;
    bool Windowless;
    Env Platform, Display;
    std::vector<const char*> Args;
    TStartPlatform Chosen;
    std::string Platforms, Shown, Reason;
  } cases[] = {
      {"no display", true, std::nullopt, std::nullopt, {"ovra", "InvisibleMode"}, kOffscreen, "offscreen", "", unset},
      {"a display that answers", true, std::nullopt, answering->Name(), {"ovra", "InvisibleMode"}, kOnDisplay,
       "xcb;offscreen", shown, ""},
      {"a display that refuses the program", true, std::nullopt, refusing->Name(), {"ovra", "InvisibleMode"},
       kOffscreen, "offscreen", "", refused},
      {"a window, a display that refuses the program", false, std::nullopt, refusing->Name(), {"ovra"}, kNoDisplay,
       "", "", refused},
      {"a window, no display", false, std::nullopt, std::nullopt, {"ovra"}, kNoDisplay, "", "", unset},
      {"a window, a display that answers", false, std::nullopt, answering->Name(), {"ovra"}, kOnDisplay,
       "xcb;offscreen", shown, ""},
      {"named by the environment", true, "xcb", std::nullopt, {"ovra", "InvisibleMode"}, kAsNamed, "xcb;offscreen",
       "the Qt platform \"xcb\"", ""},
      {"a window, named by the environment", false, "offscreen", std::nullopt, {"ovra"}, kAsNamed, "",
       "the Qt platform \"offscreen\"", ""},
      {"a list named", false, "wayland;OFFSCREEN:x", std::nullopt, {"ovra"}, kAsNamed, "",
       "the Qt platform \"wayland;OFFSCREEN:x\"", ""},
      {"named on the command line", false, "offscreen", std::nullopt, {"ovra", "-platform", "xcb"}, kAsNamed,
       "xcb;offscreen", "the Qt platform \"xcb\"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    ovra::test::EnvScope env;
    env.Set("QT_QPA_PLATFORM", c.Platform).Set("DISPLAY", c.Display).Set("WAYLAND_DISPLAY", std::nullopt);
    env.Set("XDG_RUNTIME_DIR", dir.Path()).Set("XAUTHORITY", dir.File("no-authority"));
    TStartNeeds needs;
    needs.Windowless = c.Windowless;
    testing::internal::CaptureStderr();
    const TStartChoice choice = ChooseStartPlatform(static_cast<int>(c.Args.size()), c.Args.data(), needs);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(choice.Outcome, c.Chosen);
    EXPECT_EQ(choice.Platforms, c.Platforms);
    EXPECT_EQ(choice.Display, c.Shown);
    EXPECT_EQ(choice.Held != nullptr, c.Chosen == kOnDisplay);
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    EXPECT_EQ(platform ? Env(platform) : std::nullopt, c.Platform) << "the environment is left as it was";
    std::string expected;
    if (c.Chosen == kOffscreen) expected += "ovra: " + OffscreenNote(c.Reason) + "\n";
    if (c.Chosen == kNoDisplay) expected += "ovra: " + NoDisplayText(c.Reason) + "\n";
    EXPECT_EQ(said, expected);
  }
  EXPECT_EQ(refusing->Setups(), 2) << "asked once for each start";
  EXPECT_EQ(OffscreenNote("why"), "no display found: running on the offscreen platform, without windows (why)");
  EXPECT_EQ(NoDisplayText("why"),
            "no display found (why). To run without a window, start with \"InvisibleMode\" or set "
            "QT_QPA_PLATFORM=offscreen.");
}

// The wait is said once, with every display it waits for, how long it
// waits and what the start does then; only the advice that fits the start:
// Ctrl-C where it reaches the program, the ways to start without a display
// only to a start that shows a window.
TEST(HeadlessPlatform, TheWaitSaysWhatTheStartDoesAfterIt) {
  const std::vector<std::string> x = {"the X display \":5\""},
                                 both = {"the X display \":5\"", "the Wayland display \"w\""};
  struct Case {
    bool Windowless, CtrlC;
    std::vector<std::string> Displays;
    std::string Text;
  } const cases[] = {
      {false, true, x,
       "waiting for the X display \":5\", which has taken the connection and not answered yet (the program waits up "
       "to 30 s; Ctrl-C ends it). To start without a display, start with \"InvisibleMode\" or set "
       "QT_QPA_PLATFORM=offscreen."},
      {false, false, both,
       "waiting for the X display \":5\" and the Wayland display \"w\", which have taken the connection and not "
       "answered yet (the program waits up to 30 s). To start without a display, start with \"InvisibleMode\" or "
       "set QT_QPA_PLATFORM=offscreen."},
      {true, true, x,
       "waiting for the X display \":5\", which has taken the connection and not answered yet (the program waits up "
       "to 10 s, then runs on the offscreen platform, without windows; Ctrl-C ends it)."},
      {true, false, both,
       "waiting for the X display \":5\" and the Wayland display \"w\", which have taken the connection and not "
       "answered yet (the program waits up to 10 s, then runs on the offscreen platform, without windows)."},
  };
  for (const Case& c : cases) {
    TStartNeeds needs;
    needs.Windowless = c.Windowless;
    needs.CtrlCEnds = c.CtrlC;
    EXPECT_EQ(WaitingForDisplayText(c.Displays, needs), c.Text);
    EXPECT_EQ(DisplayBoundMs(needs), c.Windowless ? kWindowlessDisplayBoundMs : ovra::platform::kDisplayBoundMs);
  }
}

// Qt is handed the chosen list on its own copy of the command line, as the
// value of -platform: in place of the value of the command line's own
// -platform, else behind the program's name (Qt takes it before
// QT_QPA_PLATFORM). The environment and the process's own arguments stay
// as the program was started with them, for the probe threads that may
// still read the environment and for the programs it starts.
TEST(HeadlessPlatform, QtIsHandedTheListOnItsCommandLineAndNothingElseChanges) {
  using Env = std::optional<std::string>;
  using Words = std::vector<std::string>;
  struct Case {
    const char* What;
    Env Environment;
    Words Args;
    std::string Platforms;
    Words ForQt;
  } const cases[] = {
      {"chosen, none named", std::nullopt, {"ovra"}, "xcb;offscreen", {"ovra", "-platform", "xcb;offscreen"}},
      {"offscreen, none named", std::nullopt, {"ovra", "InvisibleMode"}, "offscreen",
       {"ovra", "-platform", "offscreen", "InvisibleMode"}},
      {"named by the environment", "xcb", {"ovra", "x"}, "xcb;offscreen", {"ovra", "-platform", "xcb;offscreen", "x"}},
      {"Qt's choice stands", "offscreen", {"ovra"}, "", {"ovra"}},
      {"named on the command line", std::nullopt, {"ovra", "-platform", "xcb", "x"}, "xcb;offscreen",
       {"ovra", "-platform", "xcb;offscreen", "x"}},
      {"named on the command line the long way", "wayland", {"ovra", "--platform", "xcb"}, "xcb;offscreen",
       {"ovra", "--platform", "xcb;offscreen"}},
      {"named on the command line with offscreen", std::nullopt, {"ovra", "-platform", "offscreen"}, "",
       {"ovra", "-platform", "offscreen"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    ovra::test::EnvScope env;
    env.Set("QT_QPA_PLATFORM", c.Environment);
    std::vector<const char*> argv;
    for (const std::string& w : c.Args) argv.push_back(w.c_str());
    const std::vector<const char*> before = argv;
    TStartChoice choice;
    choice.Platforms = c.Platforms;
    TQtArguments qt(choice, static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(Words(qt.Argv(), qt.Argv() + qt.Argc()), c.ForQt);
    EXPECT_EQ(qt.Argv()[qt.Argc()], nullptr);
    const char* now = std::getenv("QT_QPA_PLATFORM");
    EXPECT_EQ(now ? Env(now) : std::nullopt, c.Environment);
    EXPECT_EQ(argv, before);
    EXPECT_EQ(Words(argv.begin(), argv.end()), c.Args);
  }
}

// After the application object exists: where Qt fell back to the
// offscreen platform behind the one chosen (the display let the program's
// look in and refused Qt's own connection), a start that needs no window
// goes on there and says why; one that shows a window says that no
// display took it and ends. Otherwise nothing is said.
TEST(HeadlessPlatform, AFallBackToOffscreenIsSaidAndEndsAWindowedStart) {
  const std::string display = "the X display \":5\"",
                    refusedWindow = "the X display \":5\" let the program in and then refused its window",
                    named = "the Qt platform \"xcb\" could not be used";
  struct Case {
    const char* What;
    TStartPlatform Outcome;
    std::string Platforms, Display, Took;
    bool Windowless, GoesOn;
    std::string Said;
  } const cases[] = {
      {"the display's platform", TStartPlatform::OnDisplay, "xcb;offscreen", display, "xcb", false, true, ""},
      {"fell back, a window", TStartPlatform::OnDisplay, "xcb;offscreen", display, "offscreen", false, false,
       "ovra: " + NoDisplayText(refusedWindow) + "\n"},
      {"fell back, no window", TStartPlatform::OnDisplay, "xcb;offscreen", display, "offscreen", true, true,
       "ovra: " + OffscreenNote(refusedWindow) + "\n"},
      {"named, fell back", TStartPlatform::AsNamed, "xcb;offscreen", "the Qt platform \"xcb\"", "offscreen", false,
       false, "ovra: " + NoDisplayText(named) + "\n"},
      {"offscreen named", TStartPlatform::AsNamed, "", "the Qt platform \"offscreen\"", "offscreen", false, true, ""},
      {"no display", TStartPlatform::Offscreen, "offscreen", "", "offscreen", true, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TStartChoice choice;
    choice.Outcome = c.Outcome;
    choice.Platforms = c.Platforms;
    choice.Display = c.Display;
    TStartNeeds needs;
    needs.Windowless = c.Windowless;
    testing::internal::CaptureStderr();
    EXPECT_EQ(AcceptQtPlatform(choice, needs, c.Took), c.GoesOn);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.Said);
  }
}

// Only the offscreen platform's notice about size hints and Qt's words
// for its fall-back are dropped; every other message reaches the handler
// that was in place, the same notice as another kind of message too.
std::vector<std::pair<QtMsgType, std::string>> g_heard;

void Hear(QtMsgType type, const QMessageLogContext&, const QString& text) {
  g_heard.emplace_back(type, text.toStdString());
}

TEST(QtMessages, OnlyQtsNoticesThatTheProgramSaysItselfAreDropped) {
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
  // Qt's words for its fall-back from a display that refused it.
  qWarning("could not connect to display 127.0.0.1:150");
  qWarning("Could not load the Qt platform plugin \"xcb\" in \"\" even though it was found.");
  qWarning("%s", "connect to display");
  const std::vector<std::pair<QtMsgType, std::string>> expected = {
      {QtWarningMsg, "This plugin does not support propagateSizeHints() here"},
      {QtWarningMsg, "QStandardPaths: XDG_RUNTIME_DIR not set"},
      {QtDebugMsg, kSizeHintsNotice},
      {QtCriticalMsg, "a critical one"},
      {QtWarningMsg, "connect to display"},
  };
  EXPECT_EQ(g_heard, expected);
  qInstallMessageHandler(before);
}

}  // namespace
