// Start-up: the creation order and its reverse, the delayed creation of the
// sixteen channel windows, connecting the simulated analyzer, continuous and
// single sweeps, sweeping only the shown channels.
#include <cmath>

#include "app/AppTestSupport.h"
#include "app/StartOptions.h"
#include "channel/Range.h"
#include "core/LanguageDM.h"
#include "display/RangeViewFrame.h"
#include "display/ViewPropertiesDM.h"
#include "hardware/DeviceDM.h"
#include "trace/MeasureList.h"
#include "trace/Measurement.h"

using app_test::AppTest;

namespace {

const std::vector<std::string> kOrder = {
    "LangModule", "Device",     "Cables",     "Units",      "ViewProperties", "ScannerModule",
    "Rsnrpz",     "Visa",       "PowerMeter", "CalKitsModule", "Calibrator",  "MainFrm",
    "GPIB",       "Plugins",    "SynthJasso", "SynthKelmo", "SynthFenno",     "SynthGorsa",
    "SynthHollin", "SynthIvrel", "ChannelStore", "HintFrm",  "WaitFrm",        "Intro"};

TEST_F(AppTest, ModulesAreCreatedInOrderAndDestroyedInReverse) {
  std::vector<std::string> created, destroyed;
  Modules->OnRow = [&](const std::string& name, bool up) { (up ? created : destroyed).push_back(name); };
  Modules->CreateAll();
  EXPECT_EQ(created, kOrder);
  EXPECT_NE(LangModule, nullptr);
  EXPECT_NE(ViewProperties, nullptr);
  EXPECT_NE(MainFrm, nullptr);
  // Between creation and the delayed start-up there are no channel windows.
  EXPECT_EQ(MainFrm->GetRangeView(0), nullptr);
  EXPECT_EQ(MainFrm->GetActiveRangeView(), nullptr);
  EXPECT_EQ(MainFrm->GetActiveMeasurement(), nullptr);
  Modules->DestroyAll();
  EXPECT_EQ(destroyed, std::vector<std::string>(kOrder.rbegin(), kOrder.rend()));
  EXPECT_EQ(MainFrm, nullptr);
  EXPECT_EQ(Device, nullptr);
}

TEST_F(AppTest, FailingRowEndsCreationThereAndIsPassedOn) {
  std::vector<std::string> created;
  Modules->OnRow = [&](const std::string& name, bool up) {
    if (up) created.push_back(name);
  };
  for (auto& row : Modules->Rows())
    if (row.Name == "Units") row.Create = [] { throw std::runtime_error("no units"); };
  EXPECT_THROW(Modules->CreateAll(), std::runtime_error);
  EXPECT_EQ(created, (std::vector<std::string>{"LangModule", "Device", "Cables"}));
  EXPECT_EQ(MainFrm, nullptr);
}

// What the writes of an earlier run left when they were cut short (a kill,
// a power loss, a second signal during the end) is gone once the modules
// are made, before any of them reads its files: the safe writer's
// temporary files in the folders the program writes. The files they were to
// replace, names that are not the writer's and folders the program does not
// write stay.
TEST_F(AppTest, TheStartRemovesWhatWritesCutShortLeft) {
  struct TFile {
    const char* Folder;
    const char* Name;
    bool Stale;
  } const files[] = {
      {"State", ".Autosave.cfg.tmpA1b2C3", true},    {"System", ".Setup.dat.tmpzzzzzz", true},
      {"CalKit", ".CalKit01.dat.tmp000000", true},   {"Plugins", ".Plugins.ini.tmpQwErTy", true},
      {"Record/CSV", ".ch0_00001.csv.tmpAAAAAA", true}, {"", ".x.cfg.tmpBBBBBB", true},
      {"State", "Autosave.cfg", false},              {"State", "Autosave.cfg.tmpA1b2C3", false},
      {"State", ".Autosave.cfg.tmpA1b2C", false},    {"Mine", ".a.cfg.tmpCCCCCC", false},
  };
  for (const TFile& f : files) {
    ASSERT_TRUE(ovra::platform::ForceDirectories(dir_.Path() + f.Folder));
    ovra::test::WriteFileBytes(dir_.Path() + f.Folder + "/" + f.Name, "[Network analyzer]\r\nVersion=1\r\n");
  }
  Modules->CreateAll();
  for (const TFile& f : files)
    EXPECT_EQ(ovra::platform::FileExists(dir_.Path() + f.Folder + "/" + f.Name), !f.Stale) << f.Folder << "/" << f.Name;
}

TEST_F(AppTest, DelayedStartMakesSixteenViewsConnectsAndSweepsContinuously) {
  Start();
  for (int i = 0; i < 16; ++i) {
    TRangeView* v = MainFrm->GetRangeView(i);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->Name(), "View" + std::to_string(i));
    EXPECT_EQ(v->Tag, i);
    EXPECT_EQ(v->Visible(), i == 0);
    EXPECT_EQ(v->GetRange()->Active, i == 0);
  }
  EXPECT_TRUE(MainFrm->FStarted);
  EXPECT_NE(MainFrm->StatusTimer(), nullptr);
  ASSERT_TRUE(Until([] { return MainFrm->FReady; }));
  EXPECT_EQ(MainFrm->Panel("pnReady")->Caption(), "Ready: 1");
  ASSERT_TRUE(SweepsMore(3));
  TScanner* s = GetScanner();
  EXPECT_EQ(s->FScanList.size(), 1u);
  EXPECT_EQ(s->FTriggerMode, 2);
  TMultyRange* r = MainFrm->GetActiveRange();
  // The trace holds the channel's points, measured (raw, uncorrected
  // readings of the simulated analyzer).
  TMeasurement* t = MainFrm->GetActiveMeasurement();
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(static_cast<int>(t->FormattedData.size()), r->Count());
  for (const TComplex& v : t->FormattedData) {
    ASSERT_TRUE(std::isfinite(v.re));
    ASSERT_GT(std::fabs(v.re), 1e-3);
  }
  EXPECT_NE(MainFrm->GetActiveMarkerList(), nullptr);
}

TEST_F(AppTest, SingleSweepEndsInHold) {
  Start();
  ASSERT_TRUE(Until([] { return MainFrm->FReady; }));
  ASSERT_TRUE(SweepsMore(1));
  TScanner* s = GetScanner();
  s->SetTriggerMode(1);
  ASSERT_TRUE(SweepsMore(1));
  EXPECT_EQ(s->FTriggerMode, 0);
  const int before = Sweeps;
  for (int i = 0; i < 50; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
  EXPECT_EQ(Sweeps, before);
  MainFrm->UpdateStatusBar();
  EXPECT_EQ(MainFrm->Panel("pnTrigger")->Caption(), "Hold");
}

TEST_F(AppTest, SixteenShownChannelsAreAllSweptAndTheirTracesFill) {
  Start();
  ASSERT_TRUE(Until([] { return MainFrm->FReady; }));
  MainFrm->SetChannelLayout(11);
  MainFrm->SetViewMaximized(false);
  TScanner* s = GetScanner();
  EXPECT_EQ(s->FScanList.size(), 16u);
  for (int i = 0; i < 16; ++i) {
    TRangeView* v = MainFrm->GetRangeView(i);
    v->GetRange()->SetPointCount(21);
  }
  ASSERT_TRUE(SweepsMore(2));
  for (int i = 0; i < 16; ++i) {
    TRangeView* v = MainFrm->GetRangeView(i);
    EXPECT_TRUE(v->Visible()) << i;
    TMultyRange* r = v->GetRange();
    EXPECT_EQ(r->Count(), 21) << i;
    TMeasureList* l = GetMeasureList(v->Traces());
    ASSERT_NE(l, nullptr);
    ASSERT_EQ(l->GetItem(0)->FormattedData.size(), 21u) << i;
    const double last = l->GetItem(0)->FormattedData[20].re;
    EXPECT_TRUE(std::isfinite(last) && std::fabs(last) > 1e-3) << i;
  }
  // Hiding the active channel by a smaller layout stops sweeping the
  // channels that dropped out.
  MainFrm->SetActiveView(12);
  MainFrm->SetChannelLayout(4);
  EXPECT_EQ(MainFrm->ActiveViewIndex, 3);
  EXPECT_EQ(s->FScanList.size(), 4u);
  for (int i = 4; i < 16; ++i) {
    EXPECT_FALSE(MainFrm->GetRangeView(i)->Visible()) << i;
    EXPECT_FALSE(MainFrm->GetRangeView(i)->GetRange()->Active) << i;
  }
  ASSERT_TRUE(SweepsMore(1));
}

TEST_F(AppTest, UnpluggedAnalyzerShowsNotReadyAndTheSweepResumesAfterReconnect) {
  Start();
  ASSERT_TRUE(Until([] { return MainFrm->FReady; }));
  ASSERT_TRUE(SweepsMore(1));
  auto rig = Modules->Rig();
  ASSERT_NE(rig, nullptr);
  rig->Unplug(0);
  ASSERT_TRUE(Until([] { return !MainFrm->FReady; }));
  EXPECT_EQ(MainFrm->Panel("pnReady")->Caption(), "Not Ready: 1");
  EXPECT_FALSE(MainFrm->Panel("pnTrigger")->Visible());
  rig->Replug(0);
  ASSERT_TRUE(Until([] { return MainFrm->FReady; }));
  EXPECT_TRUE(SweepsMore(2));
}

}  // namespace

namespace {

TEST_F(AppTest, InvisibleStartShowsNothingYetConnectsAndSweeps) {
  TStartOptions o;
  o.InvisibleStart = true;
  SetStartOptions(o);
  Start();
  EXPECT_FALSE(MainFrm->isVisible());
  EXPECT_TRUE(Until([] { return MainFrm->FReady; }));
  EXPECT_TRUE(SweepsMore(1));
  SetStartOptions(TStartOptions{});
}

}  // namespace

#include <filesystem>
#include <fstream>

#include "app/ProgramMain.h"

namespace {

// Settings that pin another analyzer than the rig has: the message panel
// names the absent one and the attached one it passes over (so does the
// error output while no window is on screen), until the attached one is
// taken with Remove Last and Add Next.
TEST_F(AppTest, AnAbsentPinnedAnalyzerIsNamedUntilTheAttachedOneIsTaken) {
  for (const bool invisible : {false, true}) {
    SCOPED_TRACE(invisible ? "invisible" : "shown");
    TStartOptions o;
    o.InvisibleStart = invisible;
    SetStartOptions(o);
    std::filesystem::create_directories(dir_.Path() + "System");
    std::ofstream(dir_.Path() + "System/Setup.dat", std::ios::trunc) << "[Common]\r\nAnalyzerSerial0=2101\r\n";
    Modules = std::make_unique<TApplicationModules>();
    testing::internal::CaptureStderr();
    Start();
    const bool shown = ProgramWindowOnScreen();
    auto* message = MainFrm->Panel("pnMessage");
    ASSERT_TRUE(Until([&] { return message->Visible(); }));
    const std::string said = testing::internal::GetCapturedStderr();
    // The default rig's analyzer carries serial number 1001.
    const std::string report = "Analyzers not attached: 00002101 (port 1). Attached, not configured: Arvel 00001001.";
    const std::string take =
        " To use other analyzers than the configured ones: in the Devices dialog, press Remove Last until only "
        "port 1 is left and its serial number reads 00000000, then Add Next once for each analyzer";
    const std::string remedy = take + ".";
    EXPECT_EQ(message->Caption(), report + remedy);
    EXPECT_EQ(MainFrm->Panel("pnReady")->Caption(), "Not Ready: 1");
    EXPECT_EQ(said.find(report) != std::string::npos, !shown) << said;
    // The error output counts the remote presses: one port, whose serial
    // number one press forgets.
    if (!shown) {
      EXPECT_NE(said.find(report + take + " (remotely: DEV:REML once, then DEV:ADDN once for each analyzer); or "
                                          "delete the AnalyzerSerial keys of [Common] in System/Setup.dat while "
                                          "the program is not running."),
                std::string::npos)
          << said;
    }

    TScanner* s = GetScanner();
    s->RemoveLastDevice();
    // The removed serial is no longer named.
    EXPECT_EQ(message->Caption(), "Attached, not configured: Arvel 00001001." + remedy);
    s->AddDevice();
    ASSERT_TRUE(Until([] { return MainFrm->FReady; }));
    EXPECT_FALSE(message->Visible());
    EXPECT_EQ(Device->GetAnalyzerSerial(0), 1001u);
    Modules.reset();
  }
  SetStartOptions(TStartOptions{});
}

}  // namespace
