/*
 * Carries the program from the choice of a Qt platform to the destruction of its modules. Before
 * the application object exists, a named platform is taken over or the displays are probed, and
 * the resulting choice is turned into the argument list given to Qt. Once Qt has started, the same
 * choice is compared with the platform Qt really took, to tell a fallback from a wanted offscreen
 * run. The modules are then created, the loop runs, and connections and main window are ended
 * before the modules go. Message boxes are routed to the screen or the console according to
 * whether a window is visible at that moment.
 */
#include "app/ProgramMain.h"

#include <QApplication>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

#include "app/AppModules.h"
#include "app/MainForm.h"
#include "platform/Clock.h"
#include "platform/qt/DisplayProbe.h"

// The result code also steers the flow: it stays 0 only if creation succeeded, and only then is
// the loop entered. Both failure paths still fall through to the end steps and DestroyAll, so the
// modules made before a failed creation are cleaned up too.
int RunModules(TApplicationModules& modules, const std::function<int()>& loop) {
  int rc = 0;
  try {
    modules.CreateAll();
  } catch (const std::exception& e) {
    ovra::platform::ShowApplicationException(e);
    rc = 1;
  } catch (...) {
    // A thrown object that is no std::exception has no text to read, so an exception with an empty
    // text is shown in its place.
    ovra::platform::ShowApplicationException(std::runtime_error(""));
    rc = 1;
  }
  // An empty loop function is skipped, and the result is then 0.
  if (rc == 0 && loop) {
    try {
      rc = loop();
    } catch (const std::exception& e) {
      ovra::platform::ShowApplicationException(e);
      rc = 1;
    }
  }
  // The loop may end without a close (the automation server's last client
  // has gone, an end asked from outside): the end runs while every module
  // it calls still exists, outside every wait.
  EndAfterTheLoops();
  modules.DestroyAll();
  return rc;
}

// Also runs after a failed creation, when either global may still be null; each is tested and
// guarded on its own. The connections end before the main window's shutdown.
void EndAfterTheLoops() {
  ovra::platform::EndWaits();
  if (GPIB) ovra::platform::RunGuarded([] { GPIB->EndConnections(); });
  if (MainFrm) ovra::platform::RunGuarded([] { MainFrm->Shutdown(); });
}

TConsoleMessageBoxes::TConsoleMessageBoxes(ovra::platform::IMessageBoxes* screen, std::function<bool()> onScreen)
    : FScreen(screen), FOnScreen(std::move(onScreen)) {}

// Decided anew for each box, so a window shown or hidden between two boxes changes where the next
// one goes. The screen boxes are not owned and must outlive this object.
ovra::platform::IMessageBoxes& TConsoleMessageBoxes::Boxes() const {
  return FScreen && FOnScreen && FOnScreen() ? *FScreen : ovra::platform::ConsoleMessageBoxes();
}

void TConsoleMessageBoxes::ShowError(const std::string& text) { Boxes().ShowError(text); }

void TConsoleMessageBoxes::ShowMessage(const std::string& text, const std::string& title) {
  Boxes().ShowMessage(text, title);
}

void TConsoleMessageBoxes::ShowWarning(const std::string& text, const std::string& title) {
  Boxes().ShowWarning(text, title);
}

ovra::platform::IMessageBoxes::TAnswer TConsoleMessageBoxes::AskYesNoCancel(const std::string& text,
                                                                           const std::string& title) {
  return Boxes().AskYesNoCancel(text, title);
}

ovra::platform::IMessageBoxes::TAnswer TConsoleMessageBoxes::AskYesNo(const std::string& text,
                                                                     const std::string& title) {
  return Boxes().AskYesNo(text, title);
}

bool ProgramWindowOnScreen() {
  if (MainFrm && MainFrm->isVisible()) return true;
  // A dialog left open when a remote client hid the main window; the wait
  // form of a program without windows has no size and does not count.
  const QWidget* modal = QApplication::activeModalWidget();
  // The pointer is null while no modal dialog is open.
  return modal && modal->isVisible() && !modal->size().isEmpty();
}

int DisplayBoundMs(const TStartNeeds& needs) {
  return needs.Windowless ? kWindowlessDisplayBoundMs : ovra::platform::kDisplayBoundMs;
}

namespace {

// "A", "A and B", "A, B and C".
std::string Listed(const std::vector<std::string>& items) {
  std::string all;
  // The separator goes in front of each item. The test for the first item comes before the one for
  // the last, so a single item gets no " and ".
  for (size_t i = 0; i < items.size(); ++i)
    all += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
  return all;
}

void Say(const std::string& text) {
  std::fprintf(stderr, "ovra: %s\n", text.c_str());
  std::fflush(stderr);
}

constexpr const char* kOffscreenPlatform = "offscreen";

bool IsOffscreen(const QString& platform) {
  return platform.compare(QLatin1String(kOffscreenPlatform), Qt::CaseInsensitive) == 0;
}

// The platform list holds the offscreen platform.
bool HoldsOffscreen(const std::string& platforms) {
  // An entry may carry options behind a colon, and only the part before it is compared:
  // "xcb;Offscreen:a=b" gives "xcb" and "Offscreen", and the second matches.
  const QStringList names = QString::fromStdString(platforms).split(QLatin1Char(';'), Qt::SkipEmptyParts);
  for (const QString& name : names)
    if (IsOffscreen(name.section(QLatin1Char(':'), 0, 0).trimmed())) return true;
  return false;
}

// A platform list with the offscreen platform behind it.
std::string WithOffscreenBehind(const std::string& platforms) {
  return HoldsOffscreen(platforms) ? platforms : platforms + ";" + kOffscreenPlatform;
}

}  // namespace

std::string WaitingForDisplayText(const std::vector<std::string>& displays, const TStartNeeds& needs) {
  // The bound is shown in whole seconds: 10000 ms reads as "10 s". The bracket opened here is
  // closed after the optional parts.
  std::string text = "waiting for " + Listed(displays) + (displays.size() > 1 ? ", which have" : ", which has") +
                     " taken the connection and not answered yet (the program waits up to " +
                     std::to_string(DisplayBoundMs(needs) / 1000) + " s";
  if (needs.Windowless) text += ", then runs on the offscreen platform, without windows";
  if (needs.CtrlCEnds) text += "; Ctrl-C ends it";
  text += ").";
  if (!needs.Windowless)
    text += " To start without a display, start with \"InvisibleMode\" or set QT_QPA_PLATFORM=offscreen.";
  return text;
}

std::string OffscreenNote(const std::string& reason) {
  return "no display found: running on the offscreen platform, without windows (" + reason + ")";
}

std::string NoDisplayText(const std::string& reason) {
  return "no display found (" + reason +
         "). To run without a window, start with \"InvisibleMode\" or set QT_QPA_PLATFORM=offscreen.";
}

// A named platform returns at once, without probing any display, and leaves the outcome at its
// default, AsNamed.
TStartChoice ChooseStartPlatform(int argc, const char* const* argv, const TStartNeeds& needs) {
  TStartChoice choice;
  if (const std::string named = ovra::platform::NamedQtPlatform(argc, argv); !named.empty()) {
    // "xcb" becomes "xcb;offscreen", while a list such as "xcb;offscreen" gives an empty string,
    // which makes TQtArguments leave the command line as it is.
    choice.Platforms = HoldsOffscreen(named) ? "" : WithOffscreenBehind(named);
    choice.Display = "the Qt platform \"" + named + "\"";
    return choice;
  }
  ovra::platform::TDisplayWait wait;
  wait.BoundMs = DisplayBoundMs(needs);
  wait.Waiting = [&](const std::vector<std::string>& displays) { Say(WaitingForDisplayText(displays, needs)); };
  ovra::platform::TDisplayChoice found =
      ovra::platform::ChooseDisplay(wait, ovra::platform::QtPlatformPluginFolders());
  if (!found.Platform.empty()) {
    // Named, so that Qt draws where the display answered (X where an X
    // server answers, also on a desktop that offers Wayland too).
    choice.Outcome = TStartPlatform::OnDisplay;
    choice.Platforms = WithOffscreenBehind(found.Platform);
    choice.Display = found.Display;
    choice.Held = std::move(found.Held);
    return choice;
  }
  if (!needs.Windowless) {
    Say(NoDisplayText(found.Reason));
    // Platforms stays empty here: this outcome gives Qt nothing to start on.
    choice.Outcome = TStartPlatform::NoDisplay;
    return choice;
  }
  Say(OffscreenNote(found.Reason));
  choice.Outcome = TStartPlatform::Offscreen;
  choice.Platforms = kOffscreenPlatform;
  return choice;
}

TQtArguments::TQtArguments(const TStartChoice& choice, int argc, const char* const* argv)
    : FWords(argv, argv + std::max(argc, 0)) {
  if (!choice.Platforms.empty()) {
    // Stays -1 when the command line has no -platform value, for example when the platform was
    // named by the environment or found by the probe.
    int index = -1;
    ovra::platform::NamedQtPlatform(argc, argv, &index);
    if (index >= 0) {
      FWords[static_cast<size_t>(index)] = choice.Platforms;
    } else {
      // With the list "xcb;offscreen", the words "prog", "-x" become "prog", "-platform",
      // "xcb;offscreen", "-x". The program's name must stay first; an empty list of words is
      // filled from its start.
      const auto behindName = FWords.begin() + (FWords.empty() ? 0 : 1);
      FWords.insert(behindName, {"-platform", choice.Platforms});
    }
  }
  // The pointers are taken only after the last change to FWords, since replacing or inserting a
  // word can move the characters they point to.
  for (std::string& word : FWords) FArgv.push_back(word.data());
  FArgc = static_cast<int>(FArgv.size());
  // The closing null follows the argv convention and is not counted in FArgc.
  FArgv.push_back(nullptr);
}

bool AcceptQtPlatform(const TStartChoice& choice, const TStartNeeds& needs, const std::string& platform) {
  // Qt fell back only where the program put the offscreen platform behind
  // another one.
  const bool fellBack = !choice.Platforms.empty() && choice.Outcome != TStartPlatform::Offscreen &&
                        IsOffscreen(QString::fromStdString(platform));
  // With "xcb;offscreen" handed over, "offscreen" reported back is a fallback and "xcb" is not. An
  // offscreen run chosen on purpose, or a named list left unchanged, passes here.
  if (!fellBack) return true;
  const std::string reason = choice.Outcome == TStartPlatform::OnDisplay
                                 ? choice.Display + " let the program in and then refused its window"
                                 : choice.Display + " could not be used";
  if (needs.Windowless) {
    Say(OffscreenNote(reason));
    return true;
  }
  Say(NoDisplayText(reason));
  return false;
}

namespace {

QtMessageHandler g_nextQtHandler = nullptr;

// The size hints notice must match in full, and only as a warning. The fallback notices match by
// their beginning, as warning or info, because more text may follow them.
void FilterQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtWarningMsg && text == QLatin1String(kSizeHintsNotice)) return;
  if (type == QtWarningMsg || type == QtInfoMsg)
    for (const char* notice : kFallBackNotices)
      if (text.startsWith(QLatin1String(notice))) return;
  if (g_nextQtHandler) g_nextQtHandler(type, context, text);
}

}  // namespace

void InstallQtMessageFilter() {
  const QtMessageHandler before = qInstallMessageHandler(FilterQtMessage);
  // On a repeated call the handler in place is already this filter; storing it as the next one
  // would make it call itself without end.
  if (before != FilterQtMessage) g_nextQtHandler = before;
}
