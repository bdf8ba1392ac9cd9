#pragma once
// One widget application for a whole test program (offscreen), manual form
// timers on a fake clock, and scripted message boxes that record what
// would have been shown.
#include <QApplication>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/qt/MessageBoxes.h"
#include "platform/qt/Timers.h"

namespace ovra::test {

inline void EnsureWidgetApplication() {
  if (QCoreApplication::instance()) return;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "test_gui";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  app->setQuitOnLastWindowClosed(false);
}

class ScriptedBoxes : public platform::IMessageBoxes {
 public:
  void ShowError(const std::string& text) override { Errors.push_back(text); }
  void ShowMessage(const std::string& text, const std::string& title) override {
    Messages.push_back(text);
    Titles.push_back(title);
  }
  TAnswer AskYesNoCancel(const std::string& text, const std::string& title) override {
    Questions.push_back(text);
    Titles.push_back(title);
    return Answer;
  }
  TAnswer AskYesNo(const std::string& text, const std::string& title) override {
    Questions.push_back(text);
    Titles.push_back(title);
    return Answer;
  }
  bool OnScreenNow() const override { return OnScreen; }
  std::vector<std::string> Errors, Messages, Questions;
  // The titles of the messages and questions, in order.
  std::vector<std::string> Titles;
  TAnswer Answer = Cancel;
  // False: the boxes stand for a program whose windows nobody sees (the
  // console boxes of a program without windows).
  bool OnScreen = true;
};

// The widget application, a fake clock with manual form timers, and the
// scripted boxes, for the lifetime of a test.
class GuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureWidgetApplication();
    clockScope_ = std::make_unique<platform::ScopedClock>(&Clock);
    platform::SetManualTimers(true);
    platform::SetMessageBoxes(&Boxes);
  }
  void TearDown() override {
    platform::SetMessageBoxes(nullptr);
    platform::SetManualTimers(false);
    clockScope_.reset();
  }
  platform::FakeClock Clock{5000000000};
  ScriptedBoxes Boxes;

 private:
  std::unique_ptr<platform::ScopedClock> clockScope_;
};

}  // namespace ovra::test
