// The screen's message boxes where no screen shows them: on the offscreen
// platform every box goes to the error output at once and a question takes
// the answer that changes nothing, instead of a box that nobody can see or
// answer holding the program for ever.
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/GuiTestSupport.h"
#include "platform/qt/MessageBoxes.h"

namespace {

using namespace ovra::platform;

class MessageBoxesOffscreen : public ovra::test::GuiTest {};

TEST_F(MessageBoxesOffscreen, GoToTheErrorOutputAndAnswerWhatChangesNothing) {
  ASSERT_EQ(QGuiApplication::platformName(), "offscreen");
  EXPECT_FALSE(ScreenShowsBoxes());
  // A box that comes up anyway is counted and closed, so the test ends.
  int boxes = 0;
  QTimer watchdog;
  QObject::connect(&watchdog, &QTimer::timeout, [&] {
    if (QWidget* box = QApplication::activeModalWidget()) {
      ++boxes;
      box->close();
    }
  });
  watchdog.start(200);
  struct Case {
    const char* What;
    IMessageBoxes* Boxes;
  } cases[] = {{"the default service", nullptr}, {"the screen's boxes", &ScreenMessageBoxes()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    SetMessageBoxes(nullptr);
    IMessageBoxes& b = c.Boxes ? *c.Boxes : MessageBoxes();
    testing::internal::CaptureStderr();
    b.ShowError("Analyzer lost");
    b.ShowMessage("COM server registered successfully", "Registration");
    b.ShowWarning("COM server registration failed", "Registration");
    EXPECT_EQ(b.AskYesNoCancel("Save changes?", "Exit"), IMessageBoxes::Cancel);
    EXPECT_EQ(b.AskYesNo("Replace file?", ""), IMessageBoxes::No);
    ShowApplicationException(std::runtime_error("Cannot open file"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ovra: Analyzer lost\n"
              "ovra: Registration: COM server registered successfully\n"
              "ovra: Registration: COM server registration failed\n"
              "ovra: Exit: Save changes? (Cancel)\n"
              "ovra: Replace file? (No)\n"
              "ovra: Cannot open file\n");
    SetMessageBoxes(&Boxes);
  }
  EXPECT_EQ(boxes, 0);
}

// A problem the user must hear of goes to the error output once, whether
// or not a box can show it; a service that reaches a screen shows it too.
TEST_F(MessageBoxesOffscreen, AReportedProblemIsWrittenOnceAndShownWhereABoxCanBe) {
  SetMessageBoxes(nullptr);
  testing::internal::CaptureStderr();
  ReportProblem("The settings were not saved");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ovra: The settings were not saved\n");
  SetMessageBoxes(&Boxes);
  testing::internal::CaptureStderr();
  ReportProblem("Port taken");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ovra: Port taken\n");
  EXPECT_EQ(Boxes.Errors, std::vector<std::string>{"Port taken"});
}

}  // namespace
