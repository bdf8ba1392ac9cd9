// The main window: channel layouts and their cells, the active and
// maximized views, the double-click cycle, file kinds with [SavedPathes],
// the status bar panels and the shell services.
#include <cmath>

#include "app/AppTestSupport.h"
#include "app/ShellServices.h"
#include "calibration/CalibrationServices.h"
#include "calibration/CalibratorDM.h"
#include "calibration/Tavex/ECalServices.h"
#include "channel/Range.h"
#include "core/EAbort.h"
#include "core/FastIni.h"
#include "core/FixtParam.h"
#include "core/UnitsDM.h"
#include "display/RangeViewFrame.h"
#include "display/ViewPropertiesDM.h"
#include "hardware/DeviceDM.h"
#include "platform/qt/Forms.h"
#include "trace/Measurement.h"

using app_test::AppTest;

namespace {

// Packs red into the lowest byte, then green, then blue, so Rgb(255, 0, 0) is 255 and not
// 0xFF0000. Expected panel colours must use this byte order to compare equal with Color().
constexpr uint32_t Rgb(int r, int g, int b) { return uint32_t(r) | (uint32_t(g) << 8) | (uint32_t(b) << 16); }

TEST(ViewCells, GridCellsGiveTheRemainderToTheLastRowAndColumn) {
  struct Case {
    int Layout, W, H;
    std::vector<int> Widths;  // of the first row
    int LastHeight;
  };
  // Each size leaves a remainder or fills exactly. Layout 8 at width 1001 gives 1001 / 3 = 333
  // with 2 left over, so the last column is 335. Layout 9 at height 1004 gives rows of 200 with 4
  // left over, so the last row is 204.
  const Case cases[] = {
      {8, 1001, 900, {333, 333, 335}, 300},
      {11, 1003, 1003, {250, 250, 250, 253}, 253},
      {2, 801, 600, {400, 401}, 600},
      {9, 500, 1004, {250, 250}, 204},
      {0, 640, 480, {640}, 480},
  };
  for (const auto& c : cases) {
    const auto cells = ComputeViewCells(c.Layout, false, 0, c.W, c.H);
    for (size_t i = 0; i < c.Widths.size(); ++i) EXPECT_EQ(cells[i].width(), c.Widths[i]) << c.Layout << " " << i;
    const int n = LayoutChannelCount(c.Layout);
    // QRect::bottom() is top + height - 1, so one is added to get the edge that has to meet the
    // full height with no gap.
    EXPECT_EQ(cells[static_cast<size_t>(n - 1)].bottom() + 1, c.H) << c.Layout;
    EXPECT_EQ(cells[static_cast<size_t>(n - 1)].height(), c.LastHeight) << c.Layout;
    // The result has sixteen cells whatever the layout. Those past the channel count must be
    // empty, or a hidden channel would get space.
    for (int i = n; i < 16; ++i) EXPECT_TRUE(cells[static_cast<size_t>(i)].isEmpty());
  }
  // Maximized with active index 5: that cell takes the whole 800 x 600 area, and the first cell,
  // normally filled in this layout, comes back empty.
  const auto max = ComputeViewCells(11, true, 5, 800, 600);
  EXPECT_EQ(max[5], QRect(0, 0, 800, 600));
  EXPECT_TRUE(max[0].isEmpty());
  // Layout 11 is the highest that the setter accepts. An index past it counts as one channel
  // instead of reading beyond the known layouts.
  EXPECT_EQ(LayoutChannelCount(12), 1);
  EXPECT_EQ(LayoutChannelCount(7), 8);
}

TEST_F(AppTest, LayoutSettersClampAndMaximizeFollowsTheLayout) {
  Start();
  // Out-of-range layouts are clamped, not refused: 20 becomes 11 with its sixteen channels, and -1
  // becomes 0.
  MainFrm->SetChannelLayout(20);
  EXPECT_EQ(MainFrm->ChannelLayout, 11);
  EXPECT_EQ(MainFrm->ChannelCount, 16);
  MainFrm->SetChannelLayout(-1);
  EXPECT_EQ(MainFrm->ChannelLayout, 0);
  EXPECT_TRUE(MainFrm->ViewMaximized);  // a first start keeps it
  // Layout 0 has no other channel to hide: maximizing is refused with the
  // reason, and the switch stays.
  try {
    MainFrm->SetViewMaximized(true);
    ADD_FAILURE() << "maximizing the one-channel layout was taken";
  } catch (const EAbort& e) {
    EXPECT_EQ(e.ErrorNumber, 200);
    EXPECT_STREQ(e.what(), "the layout shows one channel; there is no other to hide");
  }
  EXPECT_TRUE(MainFrm->ViewMaximized);
  // Only switching on is refused in layout 0. Switching off goes through and changes the flag.
  MainFrm->SetViewMaximized(false);
  EXPECT_FALSE(MainFrm->ViewMaximized);
  // The flag is written directly because the setter would refuse it in layout 0. The layout change
  // that follows must then arrange the views from the flag it finds.
  MainFrm->ViewMaximized = true;
  MainFrm->SetChannelLayout(4);
  // Maximized: only the active channel, over the whole graph area.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(MainFrm->GetRangeView(i)->Visible(), i == 0) << i;
  EXPECT_EQ(MainFrm->GetRangeView(0)->geometry(), MainFrm->GraphArea()->rect());
  // While one channel is maximized, activating another has to swap the visible window as well as
  // move the Active mark between the two ranges. Otherwise the screen would show a channel that is
  // no longer active.
  MainFrm->SetActiveView(2);
  EXPECT_TRUE(MainFrm->GetRangeView(2)->Visible());
  EXPECT_FALSE(MainFrm->GetRangeView(0)->Visible());
  EXPECT_TRUE(MainFrm->GetRangeView(2)->GetRange()->Active);
  EXPECT_FALSE(MainFrm->GetRangeView(0)->GetRange()->Active);
  MainFrm->SetViewMaximized(false);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(MainFrm->GetRangeView(i)->Visible(), i < 4) << i;
  MainFrm->SetActiveView(9);  // clamped to the layout
  EXPECT_EQ(MainFrm->ActiveViewIndex, 3);
  EXPECT_EQ(MainFrm->GetActiveRangeView(), MainFrm->GetRangeView(3));
}

// The cycle depends on the state that each click leaves behind, so the order of the clicks
// matters. The layout and the number of traces decide which steps exist.
TEST_F(AppTest, DoubleClickCyclesBetweenChannelAndGraphMaximized) {
  Start();
  TRangeView* v = MainFrm->GetRangeView(0);
  // Layout 0: the graph maximization toggles.
  MainFrm->ChannelDoubleClick(v);
  EXPECT_TRUE(v->SubViewMaximized);
  MainFrm->ChannelDoubleClick(v);
  EXPECT_FALSE(v->SubViewMaximized);
  MainFrm->SetChannelLayout(4);
  MainFrm->SetViewMaximized(false);
  MainFrm->ChannelDoubleClick(v);  // all channels -> channel maximized
  EXPECT_TRUE(MainFrm->ViewMaximized);
  MainFrm->ChannelDoubleClick(v);  // one trace in one graph -> back to all
  EXPECT_FALSE(MainFrm->ViewMaximized);
  // A second trace adds a step to the cycle: all channels, then the channel maximized, then the
  // graph maximized as well, then back to all with both flags cleared by one click.
  v->Traces().AddMeasurement(0, 0, 0, 0);
  MainFrm->ChannelDoubleClick(v);
  MainFrm->ChannelDoubleClick(v);  // two traces: the active graph is maximized
  EXPECT_TRUE(v->SubViewMaximized);
  MainFrm->ChannelDoubleClick(v);
  EXPECT_FALSE(v->SubViewMaximized);
  EXPECT_FALSE(MainFrm->ViewMaximized);
  // A mouse press alone activates the channel under it. No double click is needed.
  MainFrm->ChannelMouseDown(MainFrm->GetRangeView(2));
  EXPECT_EQ(MainFrm->ActiveViewIndex, 2);
}

TEST_F(AppTest, FileKindsRememberExistingFoldersOnlyAndWriteOnlyDifferences) {
  ovra::platform::ForceDirectories(dir_.Path() + "System");
  ovra::platform::ForceDirectories(dir_.Path() + "Mine");
  // Setup.dat is written before the modules are made, so the folders asked for below already come
  // from it. Path 1 names a folder that exists and path 2 one that does not.
  ovra::test::WriteFileBytes(dir_.Path() + "System/Setup.dat",
                             "[SavedPathes]\r\nSavePath1=" + dir_.Path() + "Mine\r\nSavePath2=" + dir_.Path() +
                                 "Gone\r\n");
  Modules->CreateAll();
  EXPECT_EQ(MainFrm->GetFileKindFolder(1), dir_.Path() + "Mine");
  // A remembered folder that vanished: the default, but the text stays.
  EXPECT_EQ(MainFrm->GetFileKindFolder(2), dir_.Path() + "State");
  EXPECT_EQ(MainFrm->GetFileKindFolder(0), dir_.Path() + "Touchstone");
  EXPECT_EQ(MainFrm->GetFileKindExtension(11), ".ckd");
  EXPECT_EQ(MainFrm->GetFileKindExtension(12), ".s2p");
  EXPECT_EQ(MainFrm->GetFileKindExtension(13), "");
  // The default folder (with its separator) leaves the remembered one.
  MainFrm->SetFileKindFolder(1, dir_.Path() + "CSV/");
  EXPECT_EQ(MainFrm->GetFileKindFolder(1), dir_.Path() + "Mine");
  ovra::platform::ForceDirectories(dir_.Path() + "Other");
  // The folder is given with its trailing separator and comes back without it, the same form as
  // the paths in Setup.dat.
  MainFrm->SetFileKindFolder(6, dir_.Path() + "Other/");
  EXPECT_EQ(MainFrm->GetFileKindFolder(6), dir_.Path() + "Other");
  // A folder that does not exist is not remembered, so kind 7 goes on answering with its default.
  MainFrm->SetFileKindFolder(7, dir_.Path() + "Missing/");
  EXPECT_EQ(MainFrm->GetFileKindFolder(7), dir_.Path() + "Limit");
  MainFrm->SaveFolders();
  TFastIni ini(dir_.Path() + "System/Setup.dat");
  std::vector<std::string> keys;
  ini.ReadSection("SavedPathes", keys);
  // Only kinds with a remembered folder get a key. SavePath2 survives although its folder is gone,
  // because its text was kept. SavePath6 is new, and kinds 0 and 7 have no key as they still use
  // their defaults.
  EXPECT_EQ(keys, (std::vector<std::string>{"SavePath1", "SavePath2", "SavePath6"}));
}

TEST_F(AppTest, StatusBarReadyTriggerSyncAndTemperature) {
  Start();
  // Readiness comes some time after start-up, so the test waits for it before it looks at any
  // panel.
  ASSERT_TRUE(Until([] { return MainFrm->FReady; }));
  EXPECT_TRUE(MainFrm->IsReady());
  EXPECT_EQ(MainFrm->Panel("pnReady")->Caption(), "Ready: 1");
  EXPECT_EQ(MainFrm->Panel("pnReady")->Color(), Rgb(128, 128, 128));
  EXPECT_TRUE(MainFrm->Panel("pnTrigger")->Visible());
  EXPECT_EQ(MainFrm->Panel("pnTrigger")->Caption(), "Measure");
  EXPECT_FALSE(MainFrm->Panel("pnSyncSource")->Visible());  // one analyzer
  TScanner* s = GetScanner();
  const struct {
    int Source, Mode;
    const char* Text;
  } triggers[] = {{1, 2, "External"}, {2, 2, "Bus"}, {0, 0, "Hold"}, {0, 1, "Measure"}, {3, 0, "Measure"}};
  for (const auto& t : triggers) {
    // The fields are set directly and the bar is refreshed by hand, so the caption checked is the
    // one UpdateStatusBar derives from exactly this pair.
    s->FTriggerSource = t.Source;
    s->FTriggerMode = t.Mode;
    MainFrm->UpdateStatusBar();
    EXPECT_EQ(MainFrm->Panel("pnTrigger")->Caption(), t.Text) << t.Source << t.Mode;
  }
  s->FTriggerSource = 0;
  s->FTriggerMode = 2;
  // The click toggles the scale (the values shown: StatusBarReadingTest).
  const std::string celsius = MainFrm->Panel("pnTemperature")->Caption();
  // The letter after the degree sign is U+0421, the Cyrillic capital that looks like a Latin C. A
  // search for the Latin letter would not find it.
  EXPECT_NE(celsius.find("\u00B0\u0421"), std::string::npos) << celsius;
  MainFrm->TemperatureClick();
  const std::string fahrenheit = MainFrm->Panel("pnTemperature")->Caption();
  EXPECT_NE(fahrenheit.find("\u00B0" "F"), std::string::npos) << fahrenheit;
  EXPECT_FALSE(MainFrm->FCelsius);
  // The conversion is worked out in the argument: 40 * 9 * 0.2 is 72, plus 32 gives 104. The
  // expected text also fixes the leading space and the one decimal.
  EXPECT_EQ(FormatValueWithUnit(4, "\u00B0" "F", 40 * 9 * 0.2 + 32), " 104.0 \u00B0F");
}

TEST_F(AppTest, TwoAnalyzersConfiguredOneConnectedFromTheRigFile) {
  ovra::platform::ForceDirectories(dir_.Path() + "System");
  ovra::test::WriteFileBytes(dir_.Path() + "System/Setup.dat", "[Common]\r\nModelIndex=1\r\nAnalyzerCount=2\r\n");
  // The rig file describes analyzer 0 only, while Setup.dat asks for two. The instrument therefore
  // starts with one analyzer connected and one absent. Both files must be in place before Start.
  ovra::test::WriteFileBytes(dir_.Path() + "System/SimRig.ini", "[Rig]\r\nSpeed=Fast\r\n[Analyzer 0]\r\nModel=1\r\nSerial=77\r\n");
  Start();
  ASSERT_NE(Modules->Rig(), nullptr);
  ASSERT_TRUE(Until([] { return GetScanner()->IsDeviceConnected(0); }));
  MainFrm->UpdateStatusBar();
  // The caption lists the connected analyzer, but the prefix and the colour speak for the whole
  // set: with one of two present the window is not ready, and the trigger and sync panels stay
  // hidden.
  EXPECT_EQ(MainFrm->Panel("pnReady")->Caption(), "Not Ready: 1");
  EXPECT_FALSE(MainFrm->Panel("pnTrigger")->Visible());
  EXPECT_FALSE(MainFrm->Panel("pnSyncSource")->Visible());
  EXPECT_EQ(MainFrm->Panel("pnReady")->Color(), Rgb(176, 111, 104));
  EXPECT_FALSE(MainFrm->IsReady());
  // An absent analyzer is shown in the status bar only and raises no error box.
  EXPECT_TRUE(Boxes.Errors.empty());
}

TEST_F(AppTest, DamagedRigFileIsReportedAndTheDefaultRigIsUsed) {
  ovra::platform::ForceDirectories(dir_.Path() + "System");
  // The key is misspelt on purpose. An unknown key has to be reported with the file's name instead
  // of being passed over, and start-up must still reach the ready state afterwards.
  ovra::test::WriteFileBytes(dir_.Path() + "System/SimRig.ini", "[Rig]\r\nSpede=Fast\r\n");
  Start();
  ASSERT_EQ(Boxes.Errors.size(), 1u);
  EXPECT_NE(Boxes.Errors[0].find("SimRig.ini"), std::string::npos);
  EXPECT_TRUE(Until([] { return MainFrm->FReady; }));
}

TEST_F(AppTest, SweepTimeTextAndSweepPositionFlag) {
  Start();
  ASSERT_TRUE(Until([] { return MainFrm->FReady; }));
  TScanner* s = GetScanner();
  // Mode 0 is hold. It keeps running sweeps from replacing the times that the loop sets by hand.
  s->SetTriggerMode(0);
  const struct {
    double T;
    const char* Unit;
    bool Position;
  } cases[] = {{0.9995, "ms", false}, {1.0, "s", false}, {2.5, "s", true}};
  for (const auto& c : cases) {
    s->FSweepTimeMethod = 0;
    s->FSweepTimeAvg = c.T;
    MainFrm->SweepCompleted();
    const std::string text = MainFrm->Panel("pnSweepTime")->Caption();
    // Compares the end of the caption including the space before the unit. For "ms" that is the
    // last three characters. Without the space, the "s" case would also accept a text ending in
    // "ms".
    EXPECT_EQ(text.substr(text.size() - std::string(c.Unit).size() - 1), std::string(" ") + c.Unit) << text;
    EXPECT_EQ(MainFrm->GetRangeView(0)->ShowSweepPosition, c.Position) << c.T;
  }
  EXPECT_EQ(s->FTriggerMode, 0);
}

TEST_F(AppTest, MemoryPanelStepsMessagesAndReferenceOffsetPanel) {
  Start();
  uint64_t memory = 0;
  // Replaces the memory reading with a local variable captured by reference, so each pass of the
  // loop sets the usage just by assigning to it.
  MainFrm->MemoryUsage = [&] { return memory; };
  constexpr uint64_t MiB = 1024 * 1024;
  const struct {
    uint64_t Bytes;
    bool Shown;
    uint32_t Color;
  } steps[] = {{201 * MiB - 1, false, 0},
               {201 * MiB, true, Rgb(114, 179, 102)},
               {400 * MiB, true, Rgb(190, 192, 101)},
               {850 * MiB - 10000, true, Rgb(176, 111, 104)},
               {850 * MiB, true, Rgb(255, 0, 0)}};
  for (const auto& st : steps) {
    memory = st.Bytes;
    MainFrm->UpdateMemoryPanel();
    auto* p = MainFrm->Panel("pnMemoryUsage");
    EXPECT_EQ(p->Visible(), st.Shown) << st.Bytes;
    if (st.Shown) {
      EXPECT_EQ(p->Color(), st.Color) << st.Bytes;
      // The shift drops the fraction instead of rounding, so 850 MiB less 10000 bytes reads 849
      // Mb.
      EXPECT_EQ(p->Caption(), "Memory Usage: " + std::to_string(st.Bytes >> 20) + " Mb");
      EXPECT_EQ(p->Width(), p->TextWidth(p->Caption()) + p->TextWidth("  ") + 4);
    }
  }
  MainFrm->TriggerBusError();
  EXPECT_TRUE(MainFrm->Panel("pnMessage")->Visible());
  EXPECT_EQ(MainFrm->Panel("pnMessage")->Caption(), "Trigger Bus Error");
  MainFrm->HideStatusMessage();
  EXPECT_FALSE(MainFrm->Panel("pnMessage")->Visible());
  MainFrm->SetRefOffsetState(true, "Ref +3 Hz");
  EXPECT_TRUE(MainFrm->Panel("pnRefOffset")->Visible());
  EXPECT_EQ(MainFrm->Panel("pnRefOffset")->Color(), Rgb(176, 111, 104));
  // The second call comes 5 s into the first delay. If it did not restart the count, the panel
  // would go 10 s after the first call and already be hidden at the next check. With the restart
  // it stays for 9999 ms and goes at 10000.
  Clock.AdvanceMs(5000);
  MainFrm->SetRefOffsetState(false, "Ref 0 Hz");  // restarts the 10 s
  Clock.AdvanceMs(9999);
  ovra::platform::FireDueTimers();
  EXPECT_TRUE(MainFrm->Panel("pnRefOffset")->Visible());
  Clock.AdvanceMs(1);
  ovra::platform::FireDueTimers();
  EXPECT_FALSE(MainFrm->Panel("pnRefOffset")->Visible());
  MainFrm->SetECalState(false, "ECal Ready");
  EXPECT_EQ(MainFrm->Panel("pnECalState")->Color(), Rgb(128, 128, 128));
  // Panels sized by ArrangeStatusBar follow their text.
  auto* ready = MainFrm->Panel("pnReady");
  EXPECT_EQ(ready->Width(), ready->TextWidth(ready->Caption()) + ready->TextWidth("  ") + 4);
}

TEST_F(AppTest, ClockTimerTurnsTheBusyDotsWhileMeasuring) {
  Start();
  // The dots turn only while a sweep is running, so being ready is not enough. The sweep state
  // must also have reached 2.
  ASSERT_TRUE(Until([] { return MainFrm->FReady && GetScanner()->GetSweepState() == 2; }));
  const int phase = MainFrm->FBusyPhase;
  MainFrm->ClockTimer();
  // One tick advances the phase by one step and wraps after eight, so 7 is followed by 0. The
  // phase is read just before the tick because earlier ticks may have moved it.
  EXPECT_EQ(MainFrm->FBusyPhase, (phase + 1) % 8);
  // This is a reference to the back buffer and not a copy, so the check after the switch to hold
  // sees the repainted picture without fetching it again.
  const QImage& img = MainFrm->ProgressBox()->BackBuffer();
  ASSERT_FALSE(img.isNull());
  // The background grey 51 shows between the dots of the ring's centre.
  EXPECT_EQ(img.pixelColor(img.width() / 2, img.height() / 2), QColor(51, 51, 51));
  // In hold, the next tick paints the centre in the plain panel grey 128 in place of the ring's
  // dark background.
  GetScanner()->SetTriggerMode(0);
  MainFrm->ClockTimer();
  EXPECT_EQ(img.pixelColor(img.width() / 2, img.height() / 2), QColor(128, 128, 128));
  EXPECT_FALSE(MainFrm->FDateText.empty());
  EXPECT_EQ(MainFrm->Panel("pnDataTime")->Caption(), MainFrm->FDateText);
}

TEST_F(AppTest, StatusChangeRefreshesOpenDialogsAndShellServicesAnswer) {
  Modules->CreateAll();
  ASSERT_NE(ShellServices.Shell, nullptr);
  // Only CreateAll has run, so the channel windows do not exist yet. The shell must answer with
  // null and zero here, since callers can reach it before the delayed start-up has finished.
  EXPECT_EQ(ShellServices.Shell->GetRangeView(0), nullptr);
  EXPECT_EQ(ShellServices.Shell->TraceCount(0), 0);
  Clock.AdvanceMs(300);
  ovra::platform::FireDueTimers();
  int refreshed = 0;
  // Stands in for an open dialog: a form with this name receives message 1724 when the status
  // changes. The handler adds one for that message only, so other messages do not disturb the
  // count.
  ovra::platform::TForm trigger("TTriggerFrm");
  trigger.OnMessage = [&](uint32_t m, uintptr_t, intptr_t) {
    refreshed += m == 1724;
    return 0;
  };
  MainFrm->UpdateStatusBar();
  EXPECT_EQ(refreshed, 1);
  EXPECT_EQ(ShellServices.Shell->GetRangeView(3), MainFrm->GetRangeView(3));
  // Valid channel indexes run from 0 to 15. The first one past the end gives null.
  EXPECT_EQ(ShellServices.Shell->GetRangeView(16), nullptr);
  EXPECT_EQ(ShellServices.Shell->TraceCount(0), 1);
  EXPECT_EQ(ShellServices.Shell->ChannelCount(), 1);
  EXPECT_NE(MainFrm->windowTitle().toStdString().find("  v"), std::string::npos);
}

}  // namespace

namespace {

TEST_F(AppTest, ChannelModelQuestionsAndErrorsGoThroughTheMessageBoxes) {
  Modules->CreateAll();
  ASSERT_NE(ChannelServices.Ui, nullptr);
  ASSERT_NE(ChannelServices.Questions, nullptr);
  Boxes.Answer = ovra::platform::IMessageBoxes::No;
  // The scripted answer belongs to the message box interface and must come back translated into
  // the value of IChannelQuestions. Of the two texts, the box records the question and not the
  // caption.
  EXPECT_EQ(ChannelServices.Questions->AskYesNoCancel("Change the sweep?", "Warning"), IChannelQuestions::No);
  EXPECT_EQ(Boxes.Questions, (std::vector<std::string>{"Change the sweep?"}));
  ChannelServices.Ui->ShowException(std::runtime_error("bad file"));
  // EAbort marks an operation that was already refused, so it is swallowed without a box. That is
  // why only "bad file" is in the list.
  ChannelServices.Ui->ShowException(EAbort("refused", 200));
  EXPECT_EQ(Boxes.Errors, (std::vector<std::string>{"bad file"}));
  {
    // The busy cursor lasts as long as this object. The inner block ends its life, and the
    // override cursor must be gone straight after.
    ChannelServiceCalls::TBusyCursor busy;
    EXPECT_NE(QApplication::overrideCursor(), nullptr);
  }
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_FALSE(ChannelServices.Questions->DateTimeText().empty());
  // The service pointers have to be cleared along with the modules. Otherwise channel code that
  // tests them for null would call into destroyed objects.
  Modules->DestroyAll();
  EXPECT_EQ(ChannelServices.Ui, nullptr);
  EXPECT_EQ(ChannelServices.Questions, nullptr);
}

TEST_F(AppTest, DisplaySettingsAndFoldersAreWrittenAtExit) {
  Start();
  ViewProperties->SetValueDigits(7);
  // DestroyAll does the writing, so the file is opened only after it.
  Modules->DestroyAll();
  TFastIni ini(dir_.Path() + "System/Setup.dat");
  // The fallback 0 differs from the expected 7, so a missing key fails the check instead of
  // passing unnoticed.
  EXPECT_EQ(ini.ReadInteger("ViewProperties", "ValueDigits", 0), 7);
  // FieldHeight was not changed by this test and is written all the same, unlike the folders, of
  // which only the remembered ones are stored.
  EXPECT_TRUE(ini.ValueExists("ViewProperties", "FieldHeight"));
}

}  // namespace

namespace {

TEST_F(AppTest, AutomaticCalibrationModuleObjectAndItsShell) {
  Modules->CreateAll();
  ASSERT_NE(ECalServices.Shell, nullptr);
  EXPECT_EQ(ECal, nullptr);  // made by the delayed start-up
  Clock.AdvanceMs(300);
  ovra::platform::FireDueTimers();
  ASSERT_NE(ECal, nullptr);
  EXPECT_EQ(MainFrm->GetECal(), ECal);
  IECalShell* shell = ECalServices.Shell;
  shell->SetECalState(true, "ECal Error");
  EXPECT_TRUE(shell->ECalStateShowsError());
  shell->SetECalState(false, "ECal");
  EXPECT_FALSE(shell->ECalStateShowsError());
  shell->HideECalState();
  EXPECT_FALSE(MainFrm->Panel("pnECalState")->Visible());
  int fired = 0;
  const uint32_t a = shell->StartTimer(3000, [&] { ++fired; });
  // The two callbacks add different amounts, so the sum tells which of them ran: 1 means the first
  // alone, 10 the second alone and 11 both.
  const uint32_t b = shell->StartTimer(3000, [&] { fired += 10; });
  EXPECT_NE(a, 0u);
  EXPECT_NE(a, b);
  shell->KillTimer(b);
  Clock.AdvanceMs(3000);
  ovra::platform::FireDueTimers();
  // A second full interval passes to show that the timer does not repeat. A repeating one would
  // bring the sum to 2.
  Clock.AdvanceMs(3000);
  ovra::platform::FireDueTimers();
  EXPECT_EQ(fired, 1);  // once, and the killed one never
  Boxes.Answer = ovra::platform::IMessageBoxes::Yes;
  EXPECT_TRUE(shell->AskYesNo("Overwrite?", "ECal"));
  Modules->DestroyAll();
  EXPECT_EQ(ECalServices.Shell, nullptr);
  EXPECT_EQ(ECal, nullptr);
}

TEST_F(AppTest, CalibrationEngineReachesTheChannelWindowsAndTheirTraces) {
  Start();
  namespace calls = CalibrationServiceCalls;
  // Takes the first, a middle and the last channel. The layout shows only one of them, so
  // calibration must reach hidden channels too.
  for (int c : {0, 7, 15}) {
    EXPECT_EQ(calls::ChannelCalibr(c), MainFrm->GetRangeView(c)->GetCalibr()) << c;
    EXPECT_EQ(calls::ChannelRange(c), MainFrm->GetRangeView(c)->GetRange()) << c;
  }
  MainFrm->SetChannelLayout(4);
  MainFrm->SetActiveView(2);
  EXPECT_EQ(calls::ActiveChannel(), 2);
  TRangeView* v = MainFrm->GetRangeView(2);
  v->Traces().AddMeasurement(0, 1, 0, 0);
  EXPECT_EQ(calls::TraceCount(2), 2);
  // Starting at -1 shows that both ports were really filled in, since neither expected value is
  // negative.
  int32_t r = -1, s = -1;
  ASSERT_TRUE(calls::TracePorts(2, 1, r, s));
  EXPECT_EQ(r, 1);
  EXPECT_EQ(s, 0);
  // The channel has two traces, so index 2 is one past the last and is refused with false.
  EXPECT_FALSE(calls::TracePorts(2, 2, r, s));
  // A memory from a data set, then data math divide, on the channel's
  // first trace (S11).
  ICalibrationTraces* traces = CalibrationServices.Traces;
  ASSERT_NE(traces, nullptr);
  TFixtParam data;
  data.SetOnePortData({1e6, 20e9}, {TComplex{0.5, 0.0}, TComplex{0.5, 0.0}}, false);
  // A trace holds one memory at most, so any earlier one is cleared first, or the add below could
  // be refused.
  traces->ClearMemories(2, 0);
  EXPECT_TRUE(traces->AddMemoryFromParam(2, 0, data));
  EXPECT_FALSE(traces->AddMemoryFromParam(2, 0, data));  // one memory at most
  traces->SetDataMath(2, 0, 0);
  TMeasurement* t = v->Traces().Item(0);
  EXPECT_EQ(t->DataMath, 0);
  // Setting the data math also switches the trace display to 2. Clearing the memory puts it back
  // to 0, as there is nothing left to divide by.
  EXPECT_EQ(t->TraceDisplay, 2);
  traces->ClearMemories(2, 0);
  EXPECT_EQ(t->TraceDisplay, 0);
  Modules->DestroyAll();
  EXPECT_EQ(CalibrationServices.Windows, nullptr);
  EXPECT_EQ(CalibrationServices.Traces, nullptr);
}

}  // namespace

namespace {

TEST_F(AppTest, CorrectionSwitchesShowTheirPanelsAndEveryChannelsStatus) {
  Start();
  ASSERT_NE(Calibrator, nullptr);
  Calibrator->SetCorrectionOff(true);
  EXPECT_TRUE(MainFrm->Panel("pnCorrectionOff")->Visible());
  // The status has to change in all sixteen channels, including those that the layout hides,
  // because the switch is global and a channel may be shown later.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(MainFrm->GetRangeView(i)->GetCalStatusText(), "Off") << i;
  Calibrator->SetSystemCorrectionOff(true);
  EXPECT_TRUE(MainFrm->Panel("pnFactoryOff")->Visible());
  // The two switches are separate and each has its own panel, so both must be turned back before
  // the channels return to "--".
  Calibrator->SetCorrectionOff(false);
  Calibrator->SetSystemCorrectionOff(false);
  EXPECT_FALSE(MainFrm->Panel("pnCorrectionOff")->Visible());
  EXPECT_FALSE(MainFrm->Panel("pnFactoryOff")->Visible());
  EXPECT_EQ(MainFrm->GetRangeView(5)->GetCalStatusText(), "--");
}

}  // namespace
