#include "app/ProgramMain.h"

#include <QApplication>
#include <QString>
#include <QWidget>

#include <stdlib.h>

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

#include "app/AppModules.h"
#include "app/MainForm.h"
#include "platform/qt/DisplayProbe.h"

int RunModules(TApplicationModules& modules, const std::function<int()>& loop) {
  int rc = 0;
  try {
    modules.CreateAll();
  } catch (const std::exception& e) {
    ovra::platform::ShowApplicationException(e);
    rc = 1;
  } catch (...) {
    ovra::platform::ShowApplicationException(std::runtime_error(""));
    rc = 1;
  }
  if (rc == 0 && loop) {
    try {
      rc = loop();
    } catch (const std::exception& e) {
      ovra::platform::ShowApplicationException(e);
      rc = 1;
    }
  }
  // The loop may end without a close (the automation server's last client
  // has gone): the shutdown routine runs while every module it calls still
  // exists.
  if (MainFrm) ovra::platform::RunGuarded([] { MainFrm->Shutdown(); });
  modules.DestroyAll();
  return rc;
}

TConsoleMessageBoxes::TConsoleMessageBoxes(ovra::platform::IMessageBoxes* screen, std::function<bool()> onScreen)
    : FScreen(screen), FOnScreen(std::move(onScreen)) {}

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
  return modal && modal->isVisible() && !modal->size().isEmpty();
}

std::string WaitingForDisplayText(const std::string& display, int boundMs) {
  return "waiting for " + display + ", which has taken the connection and not answered yet (the program waits up to " +
         std::to_string(boundMs / 1000) +
         " s; Ctrl-C ends it). To start without a display, start with \"InvisibleMode\" or set "
         "QT_QPA_PLATFORM=offscreen.";
}

std::string OffscreenNote(const std::string& reason) {
  return "no display found: running on the offscreen platform, without windows (" + reason + ")";
}

std::string NoDisplayText(const std::string& reason) {
  return "no display found (" + reason +
         "). To run without a window, start with \"InvisibleMode\" or set QT_QPA_PLATFORM=offscreen.";
}

TStartPlatform ChooseStartPlatform(int argc, const char* const* argv, bool windowless, std::shared_ptr<void>* held,
                                   int boundMs) {
  if (ovra::platform::QtPlatformNamed(argc, argv)) return TStartPlatform::AsNamed;
  auto say = [](const std::string& text) {
    std::fprintf(stderr, "ovra: %s\n", text.c_str());
    std::fflush(stderr);
  };
  ovra::platform::TDisplayWait wait;
  wait.NoticeMs = kDisplayNoticeMs;
  wait.BoundMs = boundMs;
  wait.Waiting = [&](const std::string& display) { say(WaitingForDisplayText(display, boundMs)); };
  ovra::platform::TDisplayChoice found =
      ovra::platform::ChooseDisplay(wait, ovra::platform::QtPlatformPluginFolders());
  if (!found.Platform.empty()) {
    // Named, so that Qt draws where the display answered (X where an X
    // server answers, also on a desktop that offers Wayland too).
    ::setenv("QT_QPA_PLATFORM", found.Platform.c_str(), 1);
    if (held) *held = std::move(found.Held);
    return TStartPlatform::OnDisplay;
  }
  if (!windowless) {
    say(NoDisplayText(found.Reason));
    return TStartPlatform::NoDisplay;
  }
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  say(OffscreenNote(found.Reason));
  return TStartPlatform::Offscreen;
}

namespace {

QtMessageHandler g_nextQtHandler = nullptr;

void FilterQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtWarningMsg && text == QLatin1String(kSizeHintsNotice)) return;
  if (g_nextQtHandler) g_nextQtHandler(type, context, text);
}

}  // namespace

void InstallQtMessageFilter() {
  const QtMessageHandler before = qInstallMessageHandler(FilterQtMessage);
  if (before != FilterQtMessage) g_nextQtHandler = before;
}
