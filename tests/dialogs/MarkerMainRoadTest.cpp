// The marker dialogs end to end: the program sweeps a simulated analyzer
// whose port ends in a series RLC circuit. From the Marker soft key a
// marker is added, made a tracking minimum in the search dialog and given
// the notch bandwidth search around it in the function dialogs; the marker
// stands at the resonance, follows it when the device changes (the open
// marker list shows the new place through the refresh message), and the
// notch search brackets it.
#include <cmath>
#include <memory>
#include <numbers>

#include "MarkerDialogTestSupport.h"
#include "dialogs/analysis/MarkersListUnit.h"
#include "display/SoftKeyBars.h"
#include "platform/qt/StringGrid.h"
#include "platform/usbsim/SimDut.h"
#include "platform/usbsim/SimRig.h"

namespace {

using namespace ovra::platform;
using marker_dialog_test::MarkerDialogTest;

constexpr double kOhm = 30.0, kHenry = 100e-9;

double Resonance(double farads) { return 1.0 / (2.0 * std::numbers::pi * std::sqrt(kHenry * farads)) / 1e6; }

class MarkerMainRoad : public MarkerDialogTest {
 protected:
  // The program sweeping continuously, 241 points from 100 to 220 MHz.
  void SetUp() override {
    DialogTest::SetUp();
    const std::string system = dir_.Path() + "System";
    ovra::platform::ForceDirectories(system);
    Write(system + "/Setup.dat", "[Common]\r\nModelIndex=1\r\nAnalyzerCount=1\r\n");
    Write(system + "/SimRig.ini",
          "[Rig]\r\nSpeed=Fast\r\nNoise=0.0001\r\nSeed=7\r\n[Analyzer 0]\r\nModel=1\r\nSerial=100\r\n"
          "Dut=RLC\r\nR=30\r\nL=1e-7\r\nC=1e-11\r\nTopology=Series\r\n");
    Start();
    ASSERT_TRUE(Until([] { return MainFrm->FReady; }));
    TMultyRange* r = MainFrm->GetActiveRange();
    ASSERT_NE(r, nullptr);
    r->BeginUpdate();
    r->SetPointCount(241);
    r->SetStartFrequency(100);
    r->SetStopFrequency(220);
    r->EndUpdate();
    ASSERT_TRUE(SweepsMore(2));
    ASSERT_EQ(Trace().PointCount(), 241);
  }
  // The notch found by the trace's bandwidth search, as the marker list
  // keeps it set.
  static bool Notch(double& left, double& right, double& reference) {
    return Trace().SearchBandwidth(Markers().GetBandwidthSettings(), left, right, reference);
  }
};

TEST_F(MarkerMainRoad, FromTheMarkerKeyATrackingMinimumFollowsTheResonanceAndTheNotchBracketsIt) {
  ASSERT_TRUE(Markers().Children.empty());
  std::string searchType;
  double first = 0.0, second = 0.0;
  bool listFollowed = false;
  double left = 0.0, right = 0.0, reference = 0.0;
  bool notchFound = false;
  Expect("TMarkerListFrm", [&](TDialogForm& f) {
    auto& d = dynamic_cast<TMarkerListFrm&>(f);
    EXPECT_FALSE(d.btSearch->isEnabled());
    MouseDown(d.btAddMarker);
    ASSERT_EQ(d.sgList->RowCount(), 1);
    EXPECT_EQ(d.sgList->Cell(0, 0), "1");
    EXPECT_TRUE(d.btSearch->isEnabled());
    // Search: tracking on, then the minimum.
    Expect("TMarkerSearchFrm", [&](TDialogForm& s) {
      MouseDown(Label(s, "Tracking"));
      EXPECT_EQ(Value(s, "Tracking"), " ON");
      MouseDown(Child<TSoftButton>(s, "btSearchMin"));
      searchType = Value(s, "SearchType");
      MouseDown(Child<TSoftButton>(s, "btOk"));
    });
    MouseDown(d.btSearch);
    ASSERT_TRUE(SweepsMore(2));
    TMarker* m = Markers().GetActive();
    ASSERT_NE(m, nullptr);
    first = m->Argument;
    // The device changes: the marker follows at the next sweeps, and the
    // open list shows where it went.
    Modules->Rig()->SetDut(0, std::make_shared<ovra::usbsim::TSimRlc>(kOhm, kHenry, 8e-12, false));
    ASSERT_TRUE(Until([&] { return std::abs(m->Argument - Resonance(8e-12)) < 3.0; }));
    second = m->Argument;
    listFollowed = d.sgList->Cell(1, 0) == m->GetStimulusText();
    // Functions: the notch bandwidth, 3 dB around the active marker.
    Expect("TMarkerMathFrm", [&](TDialogForm& math) {
      Expect("TBandwidthSearchFrm", [&](TDialogForm& b) {
        MouseDown(ValuePanel(b, "BandwidthSearch"));
        MouseDown(ValuePanel(b, "TypeSearch"));
        Expect("TSearchRefListFrm", [&](TDialogForm& p) {
          auto& picker = dynamic_cast<TListPickerFrm&>(p);
          Click(picker.sgList, picker.sgList->CellRect(0, 1).center());
          MouseDown(picker.btApply);
        });
        MouseDown(ValuePanel(b, "SearchRefTo"));
        ExpectKeypad("3");
        MouseDown(ValuePanel(b, "Bandwidth"));
        EXPECT_EQ(Value(b, "BandwidthSearch"), " ON");
        EXPECT_EQ(Value(b, "TypeSearch"), " Notch");
        EXPECT_EQ(Value(b, "SearchRefTo"), " Marker");
        MouseDown(Child<TSoftButton>(b, "btOk"));
      });
      MouseDown(Child<TSoftButton>(math, "bt1BandwidthSearch"));
      MouseDown(Child<TSoftButton>(math, "btOk"));
    });
    MouseDown(d.btMath);
    ASSERT_TRUE(SweepsMore(1));
    notchFound = Notch(left, right, reference);
    Grab(d, "marker-list-resonance");
    MouseDown(d.btOk);
  });
  MainFrm->LeftBar->HoverIndex = 2;
  ASSERT_TRUE(MainFrm->LeftBar->OnButtonClick);
  MainFrm->LeftBar->OnButtonClick(MainFrm->LeftBar);

  EXPECT_EQ(Shown, (std::vector<std::string>{"TMarkerListFrm", "TMarkerSearchFrm", "TMarkerMathFrm",
                                             "TBandwidthSearchFrm", "TSearchRefListFrm", "TDigitalKeyboardFrm"}));
  EXPECT_TRUE(AllScriptsRan());
  EXPECT_TRUE(Unscripted.empty());
  EXPECT_EQ(searchType, " Minimum");
  // Near the simulated resonances (the raw error model shifts them a little).
  EXPECT_NEAR(first, Resonance(10e-12), 3.0);
  EXPECT_NEAR(second, Resonance(8e-12), 3.0);
  EXPECT_TRUE(listFollowed);
  // The marker settings the dialogs made.
  TMarker* m = Markers().GetActive();
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(m->Tracking);
  EXPECT_EQ(m->MarkerSearch, 1);
  EXPECT_TRUE(Markers().BandwidthSearch);
  EXPECT_EQ(Markers().BandwidthType, 1);
  EXPECT_EQ(Markers().BandwidthRef, 1);
  EXPECT_EQ(Markers().BandwidthValue, 3.0);
  // The notch 3 dB above the marker's value brackets it.
  ASSERT_TRUE(notchFound);
  EXPECT_LT(left, second);
  EXPECT_GT(right, second);
  EXPECT_LT(right - left, 120.0);
}

}  // namespace
