#include "platform/qt/MessageBoxes.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>

#include "core/EAbort.h"
#include "platform/qt/DialogBase.h"

namespace ovra::platform {

namespace {

// A box is up over the dialog at work: that dialog stays while it is.
class QtMessageBoxes : public IMessageBoxes {
 public:
  void ShowError(const std::string& text) override {
    if (!Usable()) return;
    const TChildHold hold;
    QMessageBox::critical(nullptr, QString(), QString::fromStdString(text));
  }
  void ShowMessage(const std::string& text, const std::string& title) override {
    if (!Usable()) return;
    const TChildHold hold;
    QMessageBox::information(nullptr, QString::fromStdString(title), QString::fromStdString(text));
  }
  void ShowWarning(const std::string& text, const std::string& title) override {
    if (!Usable()) return;
    QMessageBox::warning(nullptr, QString::fromStdString(title), QString::fromStdString(text));
  }
  TAnswer AskYesNoCancel(const std::string& text, const std::string& title) override {
    if (!Usable()) return Cancel;
    const TChildHold hold;
    auto r = QMessageBox::warning(nullptr, QString::fromStdString(title), QString::fromStdString(text),
                                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel);
    return r == QMessageBox::Yes ? Yes : r == QMessageBox::No ? No : Cancel;
  }
  TAnswer AskYesNo(const std::string& text, const std::string& title) override {
    if (!Usable()) return No;
    const TChildHold hold;
    auto r = QMessageBox::question(nullptr, QString::fromStdString(title), QString::fromStdString(text),
                                   QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    return r == QMessageBox::Yes ? Yes : No;
  }

 private:
  // A box needs a widget application; without one the text is dropped.
  static bool Usable() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }
};

IMessageBoxes* g_boxes = nullptr;

}  // namespace

void SetMessageBoxes(IMessageBoxes* boxes) { g_boxes = boxes; }

IMessageBoxes& ScreenMessageBoxes() {
  static QtMessageBoxes qtBoxes;
  return qtBoxes;
}

IMessageBoxes& MessageBoxes() { return g_boxes ? *g_boxes : ScreenMessageBoxes(); }

void ReportProblem(const std::string& text) {
  std::fprintf(stderr, "ovra: %s\n", text.c_str());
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
