// The soft-key bars in the main window: their places follow the widths and
// height they ask for, a side bar's swipe resizes its place, and the right
// bar's "Trigger Event" key follows the scanner's trigger mode and source.
#include <QDir>

#include <gtest/gtest.h>

#include "AppTestSupport.h"
#include "display/SoftKeyBars.h"
#include "engine/ScannerUnit.h"

namespace {

using app_test::AppTest;

TEST_F(AppTest, SoftKeyBarsFillTheirPlacesAndTheTriggerEventKeyFollowsTheTrigger) {
  Start();
  ASSERT_NE(MainFrm->TopBar, nullptr);
  EXPECT_EQ(MainFrm->TopBar->parentWidget()->maximumHeight(), GetTopPanelHeight());
  EXPECT_EQ(MainFrm->LeftBar->parentWidget()->maximumWidth(), MainFrm->LeftBar->GetPanelWidth());
  EXPECT_EQ(MainFrm->RightBar->parentWidget()->maximumWidth(), MainFrm->RightBar->GetPanelWidth());
  std::vector<int> keys;
  MainFrm->OnSoftKey = [&](TSoftKeyBar*, int index) { keys.push_back(index); };
  MainFrm->LeftBar->SetExpanded(false);
  EXPECT_EQ(MainFrm->LeftBar->parentWidget()->maximumWidth(), MainFrm->LeftBar->GetPanelWidth());
  EXPECT_EQ(keys, std::vector<int>{-1});
  TScanner* s = GetScanner();
  struct Case {
    int mode, source;
    bool shown;
  } cases[] = {{2, 0, false}, {1, 0, true}, {0, 0, true}, {0, 1, false}, {0, 2, false}};
  for (const auto& c : cases) {
    s->FTriggerMode = c.mode;
    s->FTriggerSource = c.source;
    EXPECT_EQ(TRightPanel::TriggerEventShown(), c.shown) << c.mode << " " << c.source;
  }
  MainFrm->resize(1200, 800);
  MainFrm->show();
  QCoreApplication::processEvents();
  const QString dir = QCoreApplication::applicationDirPath() + "/grabs";
  QDir().mkpath(dir);
  MainFrm->grab().toImage().save(dir + "/main_window_bars.png");
}

}  // namespace
