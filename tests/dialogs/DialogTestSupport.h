#pragma once
// The fixture of the dialog tests.
//
// DialogTest: the program in a temporary program folder, not started until
// StartOn (simulated analyzers of a chosen model index; the main window,
// its sixteen channel windows and the display properties then exist);
// before that a display-properties and a language module of the test's
// own serve the dialogs. The dialog factory is installed, message boxes
// are scripted (Boxes), and the modal hook scripts each form shown
// modally: Expect queues a script per form class, run in order; a form
// without a script is recorded and left with no result. Helpers press the
// real named widgets with QTest and save grabs as PNG under
// <build>/dialog-grabs for review.
#include <QImage>
#include <QTest>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/AppTestSupport.h"
#include "app/DialogFactory.h"
#include "core/LanguageDM.h"
#include "display/ViewPropertiesDM.h"
#include "platform/Paths.h"
#include "platform/qt/DialogBase.h"
#include "support/TempDir.h"

namespace dialog_test {

using ovra::platform::TDialogForm;

class DialogTest : public app_test::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    savedDialogs_ = AppServices.Dialogs;
    InstallDialogFactory();
    TDialogFactory::Instance().ClearUnserved();
    if (!ViewProperties) {
      ownVp_ = std::make_unique<TViewProperties>();
      ViewProperties = ownVp_.get();
    }
    if (!LangModule) {
      ownLang_ = std::make_unique<TLangModule>();
      LangModule = ownLang_.get();
    }
    ovra::platform::SetModalHook([this](TDialogForm& form) { RunScript(form); });
  }
  void TearDown() override {
    ovra::platform::SetModalHook(nullptr);
    // A script whose form never came left its checks unrun (DropScripts
    // forgets those queued only as a bound).
    if (!IsSkipped()) {
      for (const auto& [name, queue] : scripts_) {
        EXPECT_TRUE(queue.empty()) << queue.size() << " script(s) for " << name << " never ran: the form never came";
      }
    }
    AppServices.Dialogs = savedDialogs_;
    // The program's modules go first; then the test's own modules.
    Modules.reset();
    if (ownVp_ && ViewProperties == ownVp_.get()) ViewProperties = nullptr;
    if (ownLang_ && LangModule == ownLang_.get()) LangModule = nullptr;
    ownVp_.reset();
    ownLang_.reset();
    AppTest::TearDown();
  }

  // Starts the program on simulated analyzers of the model index.
  // device: rig lines every analyzer gets (its device under test; none:
  // an open, which the factory calibration makes read exactly 1).
  void StartOn(int model = 1, int analyzers = 1, const std::string& device = "") {
    // The program's own modules take over from the test's.
    if (ownVp_ && ViewProperties == ownVp_.get()) ViewProperties = nullptr;
    if (ownLang_ && LangModule == ownLang_.get()) LangModule = nullptr;
    WriteAnalyzers(analyzers, model, device);
    Start();
  }

  // --- Modal runs -------------------------------------------------------------------------
  using TScript = std::function<void(TDialogForm& form)>;
  // The next modal form of the class runs this script.
  void Expect(const std::string& formClass, TScript script) { scripts_[formClass].push_back(std::move(script)); }
  // Every form shown modally, by class, in order.
  std::vector<std::string> Shown;
  // Forms shown modally without a script.
  std::vector<std::string> Unscripted;
  // Forgets the scripts of the class still queued: for a test that queues
  // more than may come, as a bound, and counts what came (Shown).
  void DropScripts(const std::string& formClass) { scripts_.erase(formClass); }
  bool AllScriptsRan() const {
    for (const auto& [name, queue] : scripts_)
      if (!queue.empty()) return false;
    return true;
  }

  // --- Widgets ------------------------------------------------------------------------------
  template <class T = QWidget>
  static T* Child(const QWidget& form, const char* name) {
    for (QWidget* w : form.findChildren<QWidget*>(QString::fromLatin1(name)))
      if (auto* t = dynamic_cast<T*>(w)) return t;
    return nullptr;
  }
  static void MouseDown(QWidget* w, QPoint at = {-1, -1}) {
    ASSERT_NE(w, nullptr);
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, at == QPoint(-1, -1) ? w->rect().center() : at);
  }
  static void MouseUp(QWidget* w, QPoint at = {-1, -1}) {
    ASSERT_NE(w, nullptr);
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, at == QPoint(-1, -1) ? w->rect().center() : at);
  }
  static void MouseMove(QWidget* w, QPoint at) {
    // Moves with the left button held (QTest's move carries no buttons).
    QMouseEvent e(QEvent::MouseMove, QPointF(at), QPointF(w->mapToGlobal(at)), Qt::NoButton, Qt::LeftButton,
                  Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
  }
  static void Click(QWidget* w, QPoint at = {-1, -1}) {
    MouseDown(w, at);
    MouseUp(w, at);
  }
  static void DoubleClick(QWidget* w, QPoint at) {
    ASSERT_NE(w, nullptr);
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(w, Qt::LeftButton, Qt::NoModifier, at);
  }
  // A key to the focused widget of the form (or the form).
  static void Key(QWidget& form, Qt::Key key, const QString& text = {}) {
    QWidget* target = QApplication::focusWidget();
    if (!target || (target != &form && !form.isAncestorOf(target))) target = &form;
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(target, &release);
  }

  // Saves a grab of the widget as <build>/dialog-grabs/<name>.png.
  static QImage Grab(QWidget& w, const std::string& name) {
    const QImage image = w.grab().toImage();
    const std::string folder = std::string(OVRA_BINARY_DIR) + "/dialog-grabs";
    ovra::platform::ForceDirectories(folder);
    image.save(QString::fromStdString(folder + "/" + name + ".png"));
    return image;
  }

  static void Write(const std::string& path, const std::string& bytes) { ovra::test::WriteFileBytes(path, bytes); }

 private:
  void RunScript(TDialogForm& form) {
    Shown.push_back(form.FormClassName());
    auto it = scripts_.find(form.FormClassName());
    if (it == scripts_.end() || it->second.empty()) {
      Unscripted.push_back(form.FormClassName());
      return;
    }
    TScript script = std::move(it->second.front());
    it->second.pop_front();
    script(form);
  }
  std::map<std::string, std::deque<TScript>> scripts_;
  std::unique_ptr<TViewProperties> ownVp_;
  std::unique_ptr<TLangModule> ownLang_;
  IAppDialogs* savedDialogs_ = nullptr;
};

}  // namespace dialog_test
