// The orderly end of the main window, the restart on new hardware and the
// preset, on the whole program (simulated analyzers, fake clock).
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCloseEvent>
#include <QMessageBox>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include <array>
#include <cstring>
#include <optional>

#include "app/AppTestSupport.h"
#include "app/EndSession.h"
#include "app/ProgramMain.h"
#include "app/WaitFormUnit.h"
#include "platform/Clock.h"
#include "calibration/CalibratorDM.h"
#include "calkit/CalKit.h"
#include "calkit/CalKitsDM.h"
#include "channel/Range.h"
#include "core/DamagedFile.h"
#include "core/FastIni.h"
#include "display/RangeViewFrame.h"
#include "hardware/DeviceDM.h"
#include "hardware/PowerMeter.h"
#include "platform/SafeFile.h"
#include "platform/qt/DialogBase.h"
#include "platform/qt/MessageBoxes.h"
#include "platform/usbsim/SimRig.h"
#include "support/FileSizeLimit.h"
#include "support/PermissionsApply.h"
#include "support/TempDir.h"

using app_test::AppTest;

namespace {

const std::vector<std::string> kSteps = {
    "PowerMeter.Close",        "StatusTimer", "Autosave",       "Closures",
    "GPIB.SaveSetup",          "CalKitsModule.SaveKits",        "ViewProperties.SaveSetup",
    "Device.Save",             "PowerMeter.SaveSettings",       "SavedPathes",
    "Settings.Report",
    "Scanner.Events",          "Scanner.DisconnectAll",         "Views"};

TEST_F(AppTest, ShutdownRunsItsStepsInOrderOnceWithModulesAlive) {
  Start();
  ASSERT_TRUE(SweepsMore(1));
  Device->AutoSave = true;
  std::vector<std::string> steps;
  bool connectedAtDisconnect = false, viewsAtDisconnect = false;
  MainFrm->OnShutdownStep = [&](const std::string& step) {
    steps.push_back(step);
    if (step == "Scanner.DisconnectAll") {
      connectedAtDisconnect = GetScanner()->IsDeviceConnected(0);
      viewsAtDisconnect = MainFrm->GetRangeView(15) != nullptr;
    }
    if (step == "Autosave") { EXPECT_EQ(MainFrm->StatusTimer(), nullptr); }
  };
  MainFrm->Shutdown();
  EXPECT_EQ(steps, kSteps);
  EXPECT_TRUE(connectedAtDisconnect);
  EXPECT_TRUE(viewsAtDisconnect);  // the analyzers stop before the windows go
  EXPECT_FALSE(GetScanner()->IsDeviceConnected(0));
  for (int i = 0; i < 16; ++i) EXPECT_EQ(MainFrm->GetRangeView(i), nullptr);
  EXPECT_EQ(GetScanner()->OnSweepComplete, nullptr);
  EXPECT_NE(GetScanner()->OnNewHardware, nullptr);  // stays installed
  EXPECT_TRUE(ovra::platform::FileExists(dir_.Path() + "State/Autosave.cfg"));
  EXPECT_TRUE(ovra::platform::FileExists(dir_.Path() + "System/Setup.dat"));
  // Once only: a second run (a second end of session, a close) does nothing.
  steps.clear();
  MainFrm->Shutdown();
  bool canClose = false;
  MainFrm->FormCloseQuery(canClose);
  EXPECT_TRUE(canClose);
  EXPECT_TRUE(steps.empty());
}

TEST_F(AppTest, AFailingShutdownStepIsReportedAndTheRestStillRuns) {
  Start();
  std::vector<std::string> steps;
  MainFrm->OnShutdownStep = [&](const std::string& step) {
    steps.push_back(step);
    if (step == "Autosave" || step == "Device.Save") throw std::runtime_error("disk full: " + step);
  };
  MainFrm->Shutdown();
  EXPECT_EQ(steps, kSteps);
  ASSERT_EQ(Boxes.Errors.size(), 2u);
  EXPECT_EQ(Boxes.Errors[0], "disk full: Autosave");
  EXPECT_FALSE(GetScanner()->IsDeviceConnected(0));
  EXPECT_EQ(MainFrm->GetRangeView(0), nullptr);
}

// Settings that cannot be written (a full disk) are not lost without a word:
// one report names the reason, and the file written before stays.
TEST_F(AppTest, SettingsNotWrittenAtTheEndAreReportedOnce) {
  Start();
  ASSERT_TRUE(SweepsMore(1));
  const std::string setup = dir_.Path() + "System/Setup.dat";
  ASSERT_TRUE(ovra::platform::WriteFileAtomic(setup, "[Common]\r\nAnalyzerCount=1\r\n[Mine]\r\nKeep=1\r\n"));
  {
    ovra::test::FileSizeLimit limit(8);
    MainFrm->Shutdown();
  }
  std::vector<std::string> reports;
  for (const auto& e : Boxes.Errors)
    if (e.find("The settings were not saved") != std::string::npos) reports.push_back(e);
  ASSERT_EQ(reports.size(), 1u) << ::testing::PrintToString(Boxes.Errors);
  EXPECT_NE(reports[0].find("Setup.dat"), std::string::npos) << reports[0];
  EXPECT_NE(reports[0].find("large"), std::string::npos) << reports[0];  // "File too large"
  EXPECT_NE(ovra::test::ReadFileBytes(setup).find("Keep=1"), std::string::npos);
}

// The remembered folders are settings like the others: a failed write of
// them (here the only one) is in the one report, and the folders written
// before stay in the file.
TEST_F(AppTest, RememberedFoldersNotWrittenAtTheEndAreReported) {
  Start();
  ASSERT_TRUE(SweepsMore(1));
  const std::string setup = dir_.Path() + "System/Setup.dat";
  ASSERT_TRUE(ovra::platform::ForceDirectories(dir_.Path() + "Other"));
  MainFrm->SetFileKindFolder(6, dir_.Path() + "Other/");
  std::optional<ovra::test::FileSizeLimit> limit;
  std::string before;
  MainFrm->OnShutdownStep = [&](const std::string& step) {
    if (step == "SavedPathes") {
      before = ovra::test::ReadFileBytes(setup);
      limit.emplace(8);
    } else {
      limit.reset();
    }
  };
  MainFrm->Shutdown();
  limit.reset();
  std::vector<std::string> reports;
  for (const auto& e : Boxes.Errors)
    if (e.find("The settings were not saved") != std::string::npos) reports.push_back(e);
  ASSERT_EQ(reports.size(), 1u) << ::testing::PrintToString(Boxes.Errors);
  EXPECT_NE(reports[0].find("Setup.dat"), std::string::npos) << reports[0];
  EXPECT_NE(reports[0].find("large"), std::string::npos) << reports[0];  // "File too large"
  ASSERT_FALSE(before.empty());
  EXPECT_EQ(ovra::test::ReadFileBytes(setup), before);
  // Written in the shutdown routine only: the window's end does not write
  // them after the report.
  Modules->DestroyAll();
  EXPECT_EQ(TFastIni(setup).ReadString("SavedPathes", "SavePath6", "none"), "none");
}

TEST_F(AppTest, SettingsWrittenAtTheEndAreNotReported) {
  Start();
  MainFrm->Shutdown();
  for (const auto& e : Boxes.Errors) EXPECT_EQ(e.find("The settings were not saved"), std::string::npos) << e;
}

TEST_F(AppTest, CloseIsRefusedBeforeStartUpAndRunsShutdownAfter) {
  Modules->CreateAll();
  ASSERT_NE(MainFrm, nullptr);
  int steps = 0;
  MainFrm->OnShutdownStep = [&](const std::string&) { ++steps; };
  bool canClose = true;
  MainFrm->FormCloseQuery(canClose);  // within the first 300 ms
  EXPECT_FALSE(canClose);
  EXPECT_EQ(steps, 0);
  QCloseEvent e;
  QCoreApplication::sendEvent(MainFrm, &e);
  EXPECT_FALSE(e.isAccepted());
  Clock.AdvanceMs(300);
  ovra::platform::FireDueTimers();
  ASSERT_NE(MainFrm->GetRangeView(0), nullptr);
  QCloseEvent e2;
  QCoreApplication::sendEvent(MainFrm, &e2);
  EXPECT_TRUE(e2.isAccepted());
  EXPECT_EQ(steps, static_cast<int>(kSteps.size()));
}

TEST_F(AppTest, AutosaveFollowsTheFlagAndAModelChangeDeletesIt) {
  Start();
  const std::string file = dir_.Path() + "State/Autosave.cfg";
  // Off: nothing written.
  Device->AutoSave = false;
  MainFrm->Shutdown();
  EXPECT_FALSE(ovra::platform::FileExists(file));
  Modules.reset();
  // On, with a file of the last run: the model changed, so it goes.
  ASSERT_TRUE(ovra::platform::ForceDirectories(dir_.Path() + "State"));
  ASSERT_TRUE(ovra::platform::WriteFileAtomic(file, "[Network analyzer]\r\nVersion=1\r\n"));
  Modules = std::make_unique<TApplicationModules>();
  Start();
  Device->AutoSave = true;
  Device->ModelChanged = true;
  MainFrm->Shutdown();
  EXPECT_FALSE(ovra::platform::FileExists(file));
}

TEST_F(AppTest, AutosaveIsLoadedAtStartAndADamagedOneIsReported) {
  // A run with autosave on writes a state with three channels.
  Start();
  Device->AutoSave = true;
  Device->Save();
  MainFrm->SetChannelLayout(3);
  MainFrm->GetRangeView(2)->SetMeasCaption("third");
  Modules.reset();
  const std::string file = dir_.Path() + "State/Autosave.cfg";
  ASSERT_TRUE(ovra::platform::FileExists(file));
  Modules = std::make_unique<TApplicationModules>();
  Start();
  EXPECT_EQ(MainFrm->ChannelLayout, 3);
  EXPECT_EQ(MainFrm->ChannelCount, 3);
  EXPECT_EQ(MainFrm->GetRangeView(2)->MeasCaption, "third");
  EXPECT_TRUE(Boxes.Errors.empty());
  Modules.reset();
  std::string whole;
  ASSERT_TRUE(ovra::platform::ReadWholeFile(file, whole));
  // Another version: reported, start-up goes on with the defaults.
  ASSERT_TRUE(ovra::platform::WriteFileAtomic(file, "[Network analyzer]\r\nVersion=7\r\nChannelLayout=5\r\n"));
  Modules = std::make_unique<TApplicationModules>();
  Start();
  EXPECT_EQ(MainFrm->ChannelLayout, 0);
  ASSERT_EQ(Boxes.Errors.size(), 1u);
  EXPECT_NE(Boxes.Errors[0].find("version 7"), std::string::npos) << Boxes.Errors[0];
  Modules.reset();
  // Cut short (a copy that lost its end): reported with the file's name;
  // nothing of it is taken.
  ASSERT_TRUE(ovra::platform::WriteFileAtomic(file, whole.substr(0, whole.size() / 2)));
  Modules = std::make_unique<TApplicationModules>();
  Start();
  EXPECT_EQ(MainFrm->ChannelLayout, 0);
  ASSERT_EQ(Boxes.Errors.size(), 2u);
  EXPECT_EQ(Boxes.Errors[1],
            DamagedFileMessage("state file", file, "The file's last line must be \"; End of file\".") +
                " A copy of the file is kept as \"" + file + ".damaged-2\".");
}

// The end writes the autosave state over the file the start could not
// read: before anything replaces it, a copy stays beside it under the name
// the start's message says, for whoever wants to mend it by hand. A later
// start that finds another damaged file keeps that one too, beside the
// first copy, which it never overwrites.
TEST_F(AppTest, AnAutosaveStateTheStartCouldNotReadIsKeptBesideIt) {
  ASSERT_TRUE(ovra::platform::ForceDirectories(dir_.Path() + "System"));
  ASSERT_TRUE(ovra::platform::ForceDirectories(dir_.Path() + "State"));
  ASSERT_TRUE(ovra::platform::WriteFileAtomic(dir_.Path() + "System/Setup.dat", "[Common]\r\nAutoSave=1\r\n"));
  const std::string file = dir_.Path() + "State/Autosave.cfg";
  const std::string cuts[] = {std::string(kIniOpeningMark) + "\r\n[Network analyzer]\r\nVersion=1\r\nChannelLayout=3",
                              std::string(kIniOpeningMark) + "\r\n[Network analyzer]\r\nVer"};
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    const std::string kept = file + (run == 0 ? ".damaged" : ".damaged-2");
    ASSERT_TRUE(ovra::platform::WriteFileAtomic(file, cuts[run]));
    Boxes.Errors.clear();
    Modules = std::make_unique<TApplicationModules>();
    Start();
    ASSERT_EQ(Boxes.Errors.size(), 1u);
    EXPECT_NE(Boxes.Errors[0].find("cut short"), std::string::npos) << Boxes.Errors[0];
    EXPECT_TRUE(Boxes.Errors[0].ends_with(" A copy of the file is kept as \"" + kept + "\".")) << Boxes.Errors[0];
    EXPECT_EQ(ovra::test::ReadFileBytes(kept), cuts[run]);
    MainFrm->Shutdown();
    Modules.reset();
    TFastIni written(file);
    EXPECT_FALSE(written.Damaged()) << "the end wrote the autosave state anew";
    EXPECT_EQ(ovra::test::ReadFileBytes(file + ".damaged"), cuts[0]) << "the first copy stays as it was";
  }
  EXPECT_FALSE(ovra::platform::FileExists(file + ".damaged-3"));
}

// The start's refusal of the autosave state says what is wrong in a
// sentence of its own before the sentence that names the copy kept beside
// the file, whatever the refusal's text ends with.
TEST_F(AppTest, TheRefusalOfTheAutosaveStateEndsItsSentenceBeforeNamingTheCopy) {
  // Read permission applies to this thread, also where the tests run as root.
  const ovra::test::TPermissionsApply permissions;
  ASSERT_TRUE(permissions.Apply()) << "root's capability to read any file could not be lowered";
  ASSERT_TRUE(ovra::platform::ForceDirectories(dir_.Path() + "System"));
  ASSERT_TRUE(ovra::platform::ForceDirectories(dir_.Path() + "State"));
  ASSERT_TRUE(ovra::platform::WriteFileAtomic(dir_.Path() + "System/Setup.dat", "[Common]\r\nAutoSave=1\r\n"));
  const std::string file = dir_.Path() + "State/Autosave.cfg";
  const std::string kept = " A copy of the file is kept as \"" + file + ".damaged\".";
  struct Case {
    const char* What;
    std::string Bytes;
    mode_t Mode;
    std::string Said;
  } const cases[] = {
      {"another version", "[Network analyzer]\r\nVersion=0\r\n", 0644,
       "The state file \"" + file + "\" has version 0 (expected 1)." + kept},
      {"unreadable", "[Network analyzer]\r\nVersion=1\r\n", 0,
       "Unable to read the state file \"" + file + "\": Cannot open file \"" + file + "\": Permission denied." + kept},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    ovra::test::WriteFileBytes(file, c.Bytes);
    ASSERT_EQ(::chmod(file.c_str(), c.Mode), 0);
    Boxes.Errors.clear();
    Modules = std::make_unique<TApplicationModules>();
    Start();
    EXPECT_EQ(Boxes.Errors, std::vector<std::string>{c.Said});
    Modules.reset();
    ::chmod((file + ".damaged").c_str(), 0644);
    EXPECT_EQ(ovra::test::ReadFileBytes(file + ".damaged"), c.Bytes);
    ASSERT_TRUE(ovra::platform::DeleteFileIfExists(file + ".damaged"));
  }
}

// A per-kit file that lost its end is reported once the window is up, its
// kit stays as built in, and the file stays for the user to mend.
TEST_F(AppTest, ACutKitFileIsReportedAtStartAndKept) {
  Start();
  CalKitsModule->Kits->Kit(4).SetLabel("Changed");
  Modules.reset();
  const std::string file = dir_.Path() + "CalKit/CalKit05.dat";
  std::string whole;
  ASSERT_TRUE(ovra::platform::ReadWholeFile(file, whole));
  const std::string cut = whole.substr(0, whole.size() - 40);
  ASSERT_TRUE(ovra::platform::WriteFileAtomic(file, cut));
  Modules = std::make_unique<TApplicationModules>();
  Start();
  EXPECT_TRUE(CalKitsModule->Kits->Kit(4).IsDefault());
  EXPECT_EQ(Boxes.Errors, std::vector<std::string>{DamagedFileMessage("calibration kit file", file,
                                                                      "The file's last line must be \"; End of file\".") +
                                                   " A copy of the file is kept as \"" + file + ".damaged\"."});
  Modules.reset();
  std::string after;
  ASSERT_TRUE(ovra::platform::ReadWholeFile(file, after));
  EXPECT_EQ(after, cut);
  // The kit changed since: the end writes its file anew, and the copy of
  // the one the start refused stays beside it.
  Modules = std::make_unique<TApplicationModules>();
  Start();
  CalKitsModule->Kits->Kit(4).SetLabel("Changed again");
  Modules.reset();
  TFastIni written(file);
  EXPECT_FALSE(written.Damaged());
  EXPECT_EQ(written.ReadString("CalKit", "Name", ""), "Changed again");
  EXPECT_EQ(ovra::test::ReadFileBytes(file + ".damaged"), cut);
  EXPECT_FALSE(ovra::platform::FileExists(file + ".damaged-2")) << "the second start kept no second copy";
}

// A per-kit file that cannot be read at all (its read permission taken
// away) is refused as a damaged one is: said at the start with the reason,
// its kit as built in; it is not taken for the file of a kit as built in,
// which the end deletes. The copy kept beside it is a second link, as it
// cannot be read.
TEST_F(AppTest, AnUnreadableKitFileIsRefusedAtStartAndNotDeleted) {
  // Read permission applies to this thread, also where the tests run as root.
  const ovra::test::TPermissionsApply permissions;
  ASSERT_TRUE(permissions.Apply()) << "root's capability to read any file could not be lowered";
  Start();
  CalKitsModule->Kits->Kit(4).SetLabel("Changed");
  Modules.reset();
  const std::string file = dir_.Path() + "CalKit/CalKit05.dat";
  const std::string whole = ovra::test::ReadFileBytes(file);
  ASSERT_FALSE(whole.empty());
  ASSERT_EQ(::chmod(file.c_str(), 0), 0);
  Modules = std::make_unique<TApplicationModules>();
  Start();
  EXPECT_TRUE(CalKitsModule->Kits->Kit(4).IsDefault());
  ASSERT_EQ(Boxes.Errors.size(), 1u);
  EXPECT_TRUE(Boxes.Errors[0].starts_with("Unable to read the calibration kit file \"" + file + "\"")) << Boxes.Errors[0];
  EXPECT_NE(Boxes.Errors[0].find("Permission denied"), std::string::npos) << Boxes.Errors[0];
  EXPECT_TRUE(Boxes.Errors[0].ends_with(" A copy of the file is kept as \"" + file + ".damaged\".")) << Boxes.Errors[0];
  Modules.reset();
  ASSERT_TRUE(ovra::platform::FileExists(file)) << "the end deleted the file it could not read";
  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  EXPECT_EQ(ovra::test::ReadFileBytes(file), whole);
  EXPECT_EQ(ovra::test::ReadFileBytes(file + ".damaged"), whole);
}

TEST_F(AppTest, NewHardwareRestartsOrSaysRestartingIsFail) {
  Start();
  int restarts = 0;
  MainFrm->Restart = [&] {
    ++restarts;
    return false;
  };
  MainFrm->NewHardwareDetected();
  EXPECT_EQ(restarts, 1);
  ASSERT_EQ(Boxes.Messages.size(), 2u);
  EXPECT_EQ(Boxes.Messages[0], "New network analyzer hardware detected.\nRestarting the program...");
  EXPECT_EQ(Boxes.Messages[1], "Restarting is Fail");
  EXPECT_NE(MainFrm->GetRangeView(0), nullptr);  // it keeps running
  // Success: the window closes through the shutdown routine.
  std::vector<std::string> steps;
  MainFrm->OnShutdownStep = [&](const std::string& s) { steps.push_back(s); };
  MainFrm->FStarted = false;
  MainFrm->Restart = [] { return true; };
  MainFrm->NewHardwareDetected();
  EXPECT_TRUE(MainFrm->FStarted);
  EXPECT_EQ(steps.size(), kSteps.size());
  EXPECT_EQ(MainFrm->GetRangeView(0), nullptr);
}

TEST_F(AppTest, PresetLoadsTheDefaultsAndRestartsTheSweep) {
  Start();
  ASSERT_TRUE(SweepsMore(1));
  MainFrm->SetChannelLayout(4);
  MainFrm->GetRangeView(0)->SetDivisions(14);
  MainFrm->SaveType = 3;
  MainFrm->FLoadingState = false;
  MainFrm->Preset();
  EXPECT_FALSE(MainFrm->FLoadingState);
  EXPECT_EQ(MainFrm->ChannelLayout, 0);
  EXPECT_EQ(MainFrm->ChannelCount, 1);
  EXPECT_EQ(MainFrm->SaveType, 1);
  EXPECT_EQ(MainFrm->GetRangeView(0)->Divisions, 10);
  EXPECT_FALSE(ovra::platform::FileExists(dir_.Path() + "State/.cfg"));
  // The sweep-complete handler is the main window's again, and it sweeps.
  ASSERT_NE(GetScanner()->OnSweepComplete, nullptr);
  int before = 0;
  auto chained = GetScanner()->OnSweepComplete;
  GetScanner()->OnSweepComplete = [&](TFObject* s) {
    ++before;
    chained(s);
  };
  EXPECT_TRUE(Until([&] { return before >= 1; }));
}

TEST_F(AppTest, PresetInStandbyLeavesStandbyFirst) {
  Start();
  ASSERT_TRUE(SweepsMore(1));
  GetScanner()->SetStandby(true);
  ASSERT_TRUE(GetScanner()->FStandby);
  const uint32_t t0 = ovra::platform::GetTickMs();
  MainFrm->Preset();
  EXPECT_FALSE(GetScanner()->FStandby);
  EXPECT_GE(ovra::platform::GetTickMs() - t0, 700u);
}

TEST_F(AppTest, MessageLoopEndingWithoutCloseRunsShutdownBeforeModulesGo) {
  Start();
  std::vector<std::string> order;
  auto owned = std::move(Modules);
  MainFrm->OnShutdownStep = [&](const std::string& s) {
    if (s == "GPIB.SaveSetup") order.push_back(owned->Created().back());
  };
  owned->OnRow = [&](const std::string& name, bool created) {
    if (!created) order.push_back("destroy " + name);
  };
  RunModules(*owned, [] { return 0; });
  ASSERT_GE(order.size(), 2u);
  EXPECT_EQ(order[0], "Intro");  // every module still there at shutdown
  EXPECT_EQ(order[1], "destroy Intro");
}

// --- The end asked from outside, in a process of its own ---------------------------
//
// The end's signals and handlers are the process's for good once installed,
// so each case below runs the program as its entry does (the modules, the
// loop with the delayed start-up fired from it, the shutdown after the
// loop) in a child process of its own (GoogleTest's death-test machinery).
// The child says each failed check on its error output, which the parent
// shows, and ends with their count as its exit code.
class EndFromOutside : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }
  bool Expect(bool held, const std::string& what) {
    if (!held) {
      std::fprintf(stderr, "failed: %s\n", what.c_str());
      ++Failures;
    }
    return held;
  }
  // Runs the program until its loop has ended and its modules are gone,
  // then checks what after checks and ends the child. work runs from the
  // loop once the delayed start-up is through. A child whose end never
  // comes is ended after a bound.
  [[noreturn]] void RunProgramAndExit(const std::function<void()>& work, const std::function<void()>& after = {}) {
    InstallEndSignals();
    InstallEndSessionHandlers();
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] {
      std::fprintf(stderr, "failed: the program did not end within 15 s\n");
      std::fflush(stderr);
      std::_Exit(100);
    });
    watchdog.start(15000);
    Modules->OnRow = [this](const std::string&, bool created) {
      if (!created && !Destroying) {
        Destroying = true;
        OnFirstDestroy();
      }
    };
    RunModules(*Modules, [&] {
      QTimer::singleShot(0, [&] {
        if (MainFrm) MainFrm->OnShutdownStep = [this](const std::string& step) { Steps.push_back(step); };
        Clock.AdvanceMs(300);
        ovra::platform::FireDueTimers();
        Expect(MainFrm && MainFrm->GetRangeView(0), "the delayed start-up made the channel windows");
        if (work) work();
      });
      return QApplication::exec();
    });
    Expect(Steps == kSteps, "the shutdown ran its steps once (" + ::testing::PrintToString(Steps) + ")");
    if (after) after();
    std::fflush(stderr);
    std::_Exit(Failures);
  }
  // The end asked by SIGTERM, taken from the loop that runs now.
  static void Signal() { ::raise(SIGTERM); }
  // Runs fn from the loop of the wait that runs when it comes (every 5 ms,
  // until ready answers true).
  static void WhenUp(const std::function<bool()>& ready, const std::function<void()>& fn) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, ready, fn] {
      if (!ready()) return;
      poll->stop();
      poll->deleteLater();
      fn();
    });
    poll->start(5);
  }
  // A message box of the screen's is up (its loop runs).
  static bool BoxUp() { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; }
  // The end has not begun: the code after a wait still has every module.
  void ExpectNotShutDown(const std::string& after) {
    Expect(Steps.empty() && MainFrm && MainFrm->GetRangeView(0) && !MainFrm->FShuttingDown,
           after + ": the shutdown has not run yet (steps " + ::testing::PrintToString(Steps) + ")");
    Expect(EndAsked(), after + ": the end is asked");
  }
  // What every case checks as the modules go: the shutdown ran outside
  // every loop, after the waits, and took the scanner's events.
  virtual void OnFirstDestroy() {
    TScanner* s = GetScanner();
    Expect(s && !s->OnSweepComplete && !s->OnChange, "the scanner's events are cleared when the modules go");
  }

  std::vector<std::string> Steps;
  int Failures = 0;
  bool Destroying = false;
};

// SIGTERM while the delayed start-up shows a box (a calibration kit file
// cut short; the screen's boxes put up on the offscreen platform): the box
// closes as by its OK, the start-up goes on to its end, and the shutdown
// runs once the loop has ended, the autosave state written.
TEST_F(EndFromOutside, ASignalWhileAStartUpBoxIsUpClosesItAndEndsInOrder) {
  ASSERT_TRUE(ovra::platform::ForceDirectories(dir_.Path() + "CalKit"));
  ASSERT_TRUE(ovra::platform::ForceDirectories(dir_.Path() + "System"));
  ASSERT_TRUE(ovra::platform::WriteFileAtomic(dir_.Path() + "CalKit/CalKit01.dat",
                                              std::string(kIniOpeningMark) + "\r\n"));
  ASSERT_TRUE(ovra::platform::WriteFileAtomic(dir_.Path() + "System/Setup.dat", "[Common]\r\nAutoSave=1\r\n"));
  EXPECT_EXIT(
      {
        ovra::platform::SetMessageBoxes(nullptr);
        ovra::platform::SetBoxesOffscreen(true);
        bool boxSeen = false;
        WhenUp(BoxUp, [&] {
          boxSeen = true;
          Signal();
        });
        RunProgramAndExit([&] {
          Expect(boxSeen, "the start-up showed its box");
          ExpectNotShutDown("after the start-up box");
          Expect(MainFrm->StatusTimer() != nullptr, "the start-up went on to its end after the box");
        }, [this] {
          Expect(ovra::platform::FileExists(dir_.Path() + "State/Autosave.cfg"), "the autosave state is written");
        });
      },
      ::testing::ExitedWithCode(0), "");
}

// SIGTERM during a modal wait: a dialog's run, a question box, a
// measurement under the wait form (its analyzer stalled, so that only the
// end ends it). The wait ends as by the answer that changes nothing
// (Cancel, No, a measurement not taken), the code after it runs with every
// module, a box or dialog after it does not wait for anybody, and the
// shutdown runs once the loop has ended.
TEST_F(EndFromOutside, ASignalDuringAModalWaitEndsTheWaitAndShutsDownAtTheTop) {
  using ovra::platform::TDialogForm;
  struct Case {
    const char* What;
    std::function<bool()> Up;
    // Runs the wait; true when it ended as by the answer that changes nothing.
    std::function<bool()> Wait;
  } const cases[] = {
      {"a dialog",
       [] { return dynamic_cast<TDialogForm*>(QApplication::activeModalWidget()) != nullptr; },
       [] {
         TDialogForm form("TEndTestFrm", MainFrm);
         form.resize(200, 100);
         return form.ShowModal() == ovra::platform::mrCancel;
       }},
      {"a question box", BoxUp,
       [] {
         return ovra::platform::ScreenMessageBoxes().AskYesNoCancel("Save?", "") ==
                ovra::platform::IMessageBoxes::Cancel;
       }},
      {"a measurement under the wait form", [] { return WaitFormInstance && WaitFormInstance->IsModal(); },
       [this] {
         // The sweep never ends by itself.
         Modules->Rig()->SetMeasureStall(0, true);
         const bool taken = Calibrator->MeasureOneSweep(*MainFrm->GetActiveRange(), 0, "Calibration", false, true, {});
         Modules->Rig()->SetMeasureStall(0, false);
         return !taken;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EXIT(
        {
          ovra::platform::SetMessageBoxes(nullptr);
          ovra::platform::SetBoxesOffscreen(true);
          RunProgramAndExit([&] {
            Expect(Until([] { return MainFrm->FReady; }), "the analyzer is ready");
            WhenUp(c.Up, Signal);
            Expect(c.Wait(), std::string(c.What) + " ended as by the answer that changes nothing");
            ExpectNotShutDown(std::string("after ") + c.What);
            // Nobody is waited for any more.
            Expect(ovra::platform::ScreenMessageBoxes().AskYesNo("Again?", "") == ovra::platform::IMessageBoxes::No,
                   "a question after the end was asked takes No");
            TDialogForm later("TEndTestFrm", MainFrm);
            Expect(later.ShowModal() == ovra::platform::mrCancel && !later.isVisible(),
                   "a dialog after the end was asked is not shown and answers Cancel");
          });
        },
        ::testing::ExitedWithCode(0), "");
  }
}

// Another client of the X server destroys the main window (the window
// system's note of it is a DestroyNotify event naming the window): the
// program, which nobody could end any more, ends its loop and runs its
// shutdown routine. Notes about other windows, other kinds of event and
// events of other window systems change nothing.
TEST_F(EndFromOutside, TheMainWindowDestroyedFromOutsideEndsTheProgramInOrder) {
  EXPECT_EXIT(RunProgramAndExit([this] {
                const uint32_t own = static_cast<uint32_t>(MainFrm->winId());
                Expect(own != 0, "the main window has an id");
                auto deliver = [](const char* type, uint8_t code, uint32_t window) {
                  std::array<uint8_t, 32> event{};
                  event[0] = code;
                  std::memcpy(event.data() + 4, &window, 4);  // the window told of
                  std::memcpy(event.data() + 8, &window, 4);  // the window destroyed
                  qintptr result = 0;
                  QAbstractEventDispatcher::instance()->filterNativeEvent(type, event.data(), &result);
                  QCoreApplication::processEvents();
                };
                struct Case {
                  const char* Type;
                  uint8_t Code;
                  uint32_t Window;
                } const others[] = {{"xcb_generic_event_t", 17, own + 1},
                                    {"xcb_generic_event_t", 18, own},  // unmapped only
                                    {"windows_generic_MSG", 17, own}};
                for (const Case& c : others) {
                  deliver(c.Type, c.Code, c.Window);
                  Expect(!EndAsked() && Steps.empty(), std::string(c.Type) + " " + std::to_string(c.Code) +
                                                           " changes nothing");
                }
                // Sent events carry the high bit of their code.
                deliver("xcb_generic_event_t", 17 | 0x80, own);
                Expect(EndAsked(), "the main window's destruction asks for the end");
              }),
              ::testing::ExitedWithCode(0), "");
}

}  // namespace
