#include "platform/qt/MessageBoxes.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>

#include "core/EAbort.h"
#include "platform/Clock.h"
#include "platform/qt/DialogBase.h"

namespace ovra::platform {

namespace {

class ConsoleBoxes : public IMessageBoxes {
 public:
  void ShowError(const std::string& text) override { std::fprintf(stderr, "ovra: %s\n", text.c_str()); }
  void ShowMessage(const std::string& text, const std::string& title) override {
    std::fprintf(stderr, "ovra: %s%s%s\n", title.c_str(), title.empty() ? "" : ": ", text.c_str());
  }
  TAnswer AskYesNoCancel(const std::string& text, const std::string& title) override {
    ShowMessage(text + " (Cancel)", title);
    return Cancel;
  }
  TAnswer AskYesNo(const std::string& text, const std::string& title) override {
    ShowMessage(text + " (No)", title);
    return No;
  }
  bool OnScreenNow() const override { return false; }
};

// A box is up over the dialog at work: that dialog stays while it is.
// Where no screen shows the box, the console boxes stand in.
class QtMessageBoxes : public IMessageBoxes {
 public:
  void ShowError(const std::string& text) override {
    if (!ScreenShowsBoxes()) return ConsoleMessageBoxes().ShowError(text);
    const TChildHold hold;
    QMessageBox::critical(nullptr, QString(), QString::fromStdString(text));
  }
  void ShowMessage(const std::string& text, const std::string& title) override {
    if (!ScreenShowsBoxes()) return ConsoleMessageBoxes().ShowMessage(text, title);
    const TChildHold hold;
    QMessageBox::information(nullptr, QString::fromStdString(title), QString::fromStdString(text));
  }
  void ShowWarning(const std::string& text, const std::string& title) override {
    if (!ScreenShowsBoxes()) return ConsoleMessageBoxes().ShowWarning(text, title);
    const TChildHold hold;
    QMessageBox::warning(nullptr, QString::fromStdString(title), QString::fromStdString(text));
  }
  TAnswer AskYesNoCancel(const std::string& text, const std::string& title) override {
    if (!ScreenShowsBoxes()) return ConsoleMessageBoxes().AskYesNoCancel(text, title);
    const TChildHold hold;
    auto r = QMessageBox::warning(nullptr, QString::fromStdString(title), QString::fromStdString(text),
                                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel);
    return r == QMessageBox::Yes ? Yes : r == QMessageBox::No ? No : Cancel;
  }
  TAnswer AskYesNo(const std::string& text, const std::string& title) override {
    if (!ScreenShowsBoxes()) return ConsoleMessageBoxes().AskYesNo(text, title);
    const TChildHold hold;
    auto r = QMessageBox::question(nullptr, QString::fromStdString(title), QString::fromStdString(text),
                                   QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    return r == QMessageBox::Yes ? Yes : No;
  }
  bool OnScreenNow() const override { return ScreenShowsBoxes(); }
};

IMessageBoxes* g_boxes = nullptr;
bool g_boxesOffscreen = false;

}  // namespace

void SetMessageBoxes(IMessageBoxes* boxes) { g_boxes = boxes; }

IMessageBoxes& ScreenMessageBoxes() {
  static QtMessageBoxes qtBoxes;
  return qtBoxes;
}

IMessageBoxes& ConsoleMessageBoxes() {
  static ConsoleBoxes consoleBoxes;
  return consoleBoxes;
}

bool ScreenShowsBoxes() {
  // Once the program's end was asked nobody is waited for.
  if (WaitsEnded()) return false;
  // A box needs a widget application.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
  const QString platform = QGuiApplication::platformName();
  if (platform == QLatin1String("offscreen")) return g_boxesOffscreen;
  return platform != QLatin1String("minimal");
}

void SetBoxesOffscreen(bool shown) { g_boxesOffscreen = shown; }

IMessageBoxes& MessageBoxes() { return g_boxes ? *g_boxes : ScreenMessageBoxes(); }

void ReportProblem(const std::string& text) {
  ConsoleMessageBoxes().ShowError(text);
  std::fflush(stderr);
  IMessageBoxes& boxes = MessageBoxes();
  if (boxes.OnScreenNow()) boxes.ShowError(text);
}

void ShowApplicationException(const std::exception& error) {
  if (dynamic_cast<const EAbort*>(&error)) return;
  try {
    MessageBoxes().ShowError(error.what());
  } catch (...) {
    // The display itself must not throw out of a handler.
  }
}

}  // namespace ovra::platform
