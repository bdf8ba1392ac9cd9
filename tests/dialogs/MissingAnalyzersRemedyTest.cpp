// What the status bar tells a user whose configured analyzers are not
// attached, done in the Devices dialog as it says: Remove Last until only
// port 1 is left with serial number 00000000 (a further press changes
// nothing), then Add Next once for each analyzer; the attached analyzers
// are then the ports, in device order.
#include "DialogTestSupport.h"
#include "dialogs/setup/DeviceListUnit.h"
#include "hardware/DeviceDM.h"
#include "platform/qt/StringGrid.h"

namespace {

using dialog_test::DialogTest;

class MissingAnalyzers : public DialogTest {
 protected:
  // The slot rows the dialog fills (the other rows are empty).
  static std::vector<std::vector<std::string>> Rows(const TDeviceListFrm& d) {
    std::vector<std::vector<std::string>> rows;
    for (int row = 1; row < d.sgList->RowCount(); ++row) {
      std::vector<std::string> cells;
      for (int c = 0; c < 4; ++c) cells.push_back(d.sgList->Cell(c, row));
      if (cells != std::vector<std::string>(4)) rows.push_back(cells);
    }
    return rows;
  }
  static std::string Message() { return MainFrm->Panel("pnMessage")->Caption(); }
};

TEST_F(MissingAnalyzers, TheRemedyDoneInTheDevicesDialogTakesTheAttachedAnalyzers) {
  ovra::platform::ForceDirectories(dir_.Path() + "System");
  Write(dir_.Path() + "System/Setup.dat",
        "[Common]\r\nModelIndex=0\r\nAnalyzerCount=2\r\nAnalyzerSerial0=1001\r\nAnalyzerSerial1=1002\r\n");
  Write(dir_.Path() + "System/SimRig.ini",
        "[Rig]\r\nSpeed=Fast\r\n[Analyzer 0]\r\nModel=0\r\nSerial=2101\r\n[Analyzer 1]\r\nModel=0\r\nSerial=2102\r\n");
  Start();
  auto* panel = MainFrm->Panel("pnMessage");
  ASSERT_TRUE(Until([&] { return panel->Visible(); }));
  const std::string remedy =
      "To use other analyzers than the configured ones: in the Devices dialog, press Remove Last until only port 1 "
      "is left and its serial number reads 00000000, then Add Next once for each analyzer.";
  ASSERT_NE(Message().find(remedy), std::string::npos) << Message();

  TDeviceListFrm d(nullptr);
  d.show();
  using Rowset = std::vector<std::vector<std::string>>;
  EXPECT_EQ(Rows(d), (Rowset{{" 1", " 00001001 *", " 0 Hz", " Not Ready"}, {" 2", " 00001002 *", " 0 Hz", " Not Ready"}}));
  const Rowset cleared{{" 1", " 00000000", " 0 Hz", " Not Ready"}};
  int presses = 0;
  while (Rows(d) != cleared) {
    ASSERT_LT(presses, 16) << "Remove Last never leaves port 1 alone with 00000000";
    MouseDown(d.btRemoveLast);
    ++presses;
    // Each press says at once what is missing now; the remedy stays.
    EXPECT_NE(Message().find(remedy), std::string::npos) << Message();
  }
  EXPECT_EQ(presses, 2);
  EXPECT_EQ(Message(), "Attached, not configured: Arvel 00002101, Arvel 00002102. " + remedy);
  // Port 1 stays: a further press changes nothing.
  MouseDown(d.btRemoveLast);
  EXPECT_EQ(Rows(d), cleared);
  EXPECT_EQ(Device->AnalyzerCount, 1);

  // Add Next, once for each analyzer.
  MouseDown(d.btAddNext);
  ASSERT_TRUE(Until([] { return MainFrm->FReady; }));
  EXPECT_FALSE(panel->Visible());
  MouseDown(d.btAddNext);
  ASSERT_TRUE(Until([&] { return Rows(d).size() == 2 && Rows(d)[1][3] == " Ready"; }));
  EXPECT_EQ(Rows(d), (Rowset{{" 1", " 00002101", " 0 Hz", " Ready"}, {" 2", " 00002102", " 0 Hz", " Ready"}}));
  EXPECT_TRUE(Until([] { return MainFrm->FReady; }));
  EXPECT_EQ(Device->GetAnalyzerSerial(0), 2101u);
  EXPECT_EQ(Device->GetAnalyzerSerial(1), 2102u);
  EXPECT_FALSE(panel->Visible());
}

}  // namespace
