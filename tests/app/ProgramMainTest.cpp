// The program entry's module steps: a start-up ended by an exception is
// shown, runs no message loop and ends with a non-zero result; the created
// modules are destroyed in every case.
#include "app/AppTestSupport.h"
#include "app/ProgramMain.h"
#include "hardware/DeviceDM.h"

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

}  // namespace
