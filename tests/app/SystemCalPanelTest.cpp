// The status bar's system calibration panel and the reference offset panel
// as the calibration module drives them.
#include "app/AppTestSupport.h"
#include "calibration/CalibrationServices.h"
#include "calibration/CalibratorDM.h"
#include "engine/ScannerEngine.h"
#include "hardware/DeviceDM.h"
#include "platform/qt/Panels.h"

using app_test::AppTest;

namespace {

constexpr uint32_t Rgb(int r, int g, int b) { return uint32_t(r) | (uint32_t(g) << 8) | (uint32_t(b) << 16); }

TEST_F(AppTest, SystemCalFailureShowsWhileAFactoryCalibrationOrPowerTableIsMissing) {
  Start();
  ASSERT_TRUE(Until([] { return GetScanner()->AllDevicesConnected(); }));
  auto* panel = MainFrm->Panel("pnSystemCalFail");
  ASSERT_NE(Calibrator, nullptr);
  // The simulated analyzer carries its factory image.
  EXPECT_FALSE(Calibrator->IsFactoryCalMissing());
  EXPECT_FALSE(panel->Visible());
  Calibrator->ClearFactoryPair(0);
  Calibrator->OnFactoryCalRead(Calibrator);
  EXPECT_TRUE(panel->Visible());
  Calibrator->ReadFactoryCal(0);
  EXPECT_FALSE(panel->Visible());
  // A levelled model needs its power table as well; the others never do.
  Device->ModelIndex = 9;
  Calibrator->OnFactoryCalRead(Calibrator);
  EXPECT_TRUE(panel->Visible());
  Calibrator->EstrelPowerCal[0].resize(2);
  Calibrator->OnFactoryCalRead(Calibrator);
  EXPECT_FALSE(panel->Visible());
  Calibrator->EstrelPowerCal[0].clear();
  Device->ModelIndex = 5;  // a table the main window does not ask for
  Calibrator->OnFactoryCalRead(Calibrator);
  EXPECT_FALSE(panel->Visible());
  Device->ModelIndex = 0;
}

TEST_F(AppTest, TheReferenceOffsetPanelServesTheCalibrationModule) {
  Start();
  IRefOffsetPanel* service = CalibrationServices.RefOffsetPanel;
  ASSERT_NE(service, nullptr);
  auto* panel = MainFrm->Panel("pnRefOffset");
  service->SetRefOffsetState(true, "Low Signal Level");
  EXPECT_TRUE(panel->Visible());
  EXPECT_EQ(panel->Caption(), "Low Signal Level");
  EXPECT_EQ(panel->Color(), Rgb(176, 111, 104));
  service->SetRefOffsetState(false, "Ref.Offset Adjust");
  EXPECT_EQ(panel->Color(), Rgb(128, 128, 128));
  service->HideRefOffsetState();
  EXPECT_FALSE(panel->Visible());
  // Hidden now, it stays hidden when its 10 seconds run out.
  Clock.AdvanceMs(10000);
  ovra::platform::FireDueTimers();
  EXPECT_FALSE(panel->Visible());
}

}  // namespace
