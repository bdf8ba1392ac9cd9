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

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "calkit/CalKitsDM.h"
#include "core/FastIni.h"

namespace {

// What stands at a name: a folder, a pipe, a file, a link, or nothing.
std::string KindAt(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return "nothing";
  return S_ISDIR(st.st_mode)    ? "folder"
         : S_ISFIFO(st.st_mode) ? "pipe"
         : S_ISREG(st.st_mode)  ? "file"
         : S_ISLNK(st.st_mode)  ? "link"
                                : "other";
}

// What can stand at the name of a file the start reads where no file is:
// what KindAt says of it, and what the program says of it at a path.
struct TNotAFile {
  const char* Kind;
  std::function<std::string(const std::string& path)> Said;
};
const TNotAFile kNotAFiles[] = {
    {"folder", [](const std::string&) { return std::string("it is a folder, not a file"); }},
    {"pipe", [](const std::string&) { return std::string("it is a pipe (FIFO), not a file"); }},
    {"link",  // a loop of links
     [](const std::string& path) {
       return "Cannot follow the link \"" + path + "\": " + std::string(std::strerror(ELOOP));
     }},
};

// Makes a folder, a pipe or a loop of links at path.
bool MakeNotAFile(const std::string& path, const TNotAFile& what) {
  const std::string kind = what.Kind;
  if (kind == "folder") return ovra::platform::ForceDirectories(path);
  if (kind == "pipe") return ::mkfifo(path.c_str(), 0600) == 0;
  return ::symlink(path.c_str(), path.c_str()) == 0;
}

// The boxes that name a path.
std::vector<std::string> Naming(const std::vector<std::string>& boxes, const std::string& path) {
  std::vector<std::string> out;
  for (const std::string& b : boxes)
    if (b.find("\"" + path + "\"") != std::string::npos) out.push_back(b);
  return out;
}

// A folder, a pipe or a loop of links where the start reads the autosave
// state, kit 1's file and the plugins' captions: each is said at the
// start, naming it and what it is, and the start does not wait for the
// pipe; the end, which would write each of them (the autosave state, a
// changed kit, the captions), leaves them as they are and says it could
// not write them, naming each and why.
TEST_F(AppTest, AFolderOrAPipeInPlaceOfAFileTheStartReadsIsSaidAndLeftAlone) {
  for (const TNotAFile& notAFile : kNotAFiles) {
    SCOPED_TRACE(notAFile.Kind);
    const std::string kind = notAFile.Kind;
    for (const char* f : {"System", "State", "CalKit", "Plugins"}) {
      std::filesystem::remove_all(dir_.Path() + f);
      ASSERT_TRUE(ovra::platform::ForceDirectories(dir_.Path() + f));
    }
    ovra::test::WriteFileBytes(dir_.Path() + "System/Setup.dat", "[Common]\r\nAutoSave=1\r\n");
    ovra::test::WriteFileBytes(dir_.Path() + "Plugins/Meter", "#!/bin/sh\nexit 0\n");
    ASSERT_EQ(::chmod((dir_.Path() + "Plugins/Meter").c_str(), 0755), 0);
    const std::string autosave = dir_.Path() + "State/Autosave.cfg", kit = dir_.Path() + "CalKit/CalKit01.dat",
                      captions = dir_.Path() + "Plugins/Plugins.ini";
    for (const std::string& p : {autosave, kit, captions}) ASSERT_TRUE(MakeNotAFile(p, notAFile)) << p;
    const std::string alone = " It stays as it is: the program writes no file in its place.";
    Boxes.Errors.clear();
    Modules = std::make_unique<TApplicationModules>();
    Start();
    EXPECT_EQ(Boxes.Errors,
              (std::vector<std::string>{
                  "Unable to read the plugin captions file \"" + captions + "\": " + notAFile.Said(captions) +
                      "; the plugins' file names are their captions." + alone,
                  "Unable to read the calibration kit file \"" + kit + "\": " + notAFile.Said(kit) +
                      "; nothing was loaded." + alone,
                  "Unable to read the state file \"" + autosave + "\": " + notAFile.Said(autosave) +
                      "; nothing was loaded." + alone}));
    EXPECT_TRUE(CalKitsModule->Kits->Kit(0).IsDefault());
    // The end would write all three.
    CalKitsModule->Kits->Kit(0).SetLabel("Changed");
    Boxes.Errors.clear();
    MainFrm->Shutdown();
    Modules.reset();
    for (const std::string& p : {autosave, kit, captions}) {
      EXPECT_EQ(KindAt(p), kind) << p;
      EXPECT_EQ(KindAt(p + ".damaged"), "nothing") << p;
    }
    EXPECT_FALSE(Naming(Boxes.Errors, autosave).empty()) << "the end says the state was not saved";
    EXPECT_FALSE(Naming(Boxes.Errors, captions).empty()) << "the end says the captions were not saved";
    const std::string written =
        kind == "link" ? notAFile.Said(kit) : "Cannot create file \"" + kit + "\": " + notAFile.Said(kit);
    EXPECT_EQ(Naming(Boxes.Errors, kit),
              std::vector<std::string>{
                  "The calibration kits could not be saved; each file named below stays as it was.\n" + written});
  }
}

// The settings file: a folder or a pipe at its name is said, the settings
// start from their defaults, and the end leaves it and reports the
// settings not saved; a file in which nothing reads as a setting (garbage,
// one line of text, keys without a section, zeros) is said and kept beside
// it before the end writes the settings over it.
TEST_F(AppTest, ASettingsFileTheModulesCannotReadIsSaidAndNeverLost) {
  const std::string setup = dir_.Path() + "System/Setup.dat";
  const std::string reason = "nothing in it reads as a setting (it has no section header such as \"[Common]\")";
  const std::string garbage = ovra::test::GarbageBytes(3001, 4242);
  const struct {
    const char* What;
    std::string Bytes;  // "" with NotAFile
    const TNotAFile* NotAFile;
  } cases[] = {
      {"a folder", "", &kNotAFiles[0]},
      {"a pipe", "", &kNotAFiles[1]},
      {"a loop of links", "", &kNotAFiles[2]},
      {"binary garbage", garbage, nullptr},
      {"one line of text", "AnalyzerCount 2", nullptr},
      {"keys without a section", "AutoSave=1\r\nModelIndex=3\r\n", nullptr},
      {"zeros", std::string(4096, '\0'), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    std::filesystem::remove_all(dir_.Path() + "System");
    ASSERT_TRUE(ovra::platform::ForceDirectories(dir_.Path() + "System"));
    if (c.NotAFile)
      ASSERT_TRUE(MakeNotAFile(setup, *c.NotAFile));
    else
      ovra::test::WriteFileBytes(setup, c.Bytes);
    Boxes.Errors.clear();
    Modules = std::make_unique<TApplicationModules>();
    Start();
    const std::string instead = "; the settings start from their defaults.";
    if (c.NotAFile) {
      EXPECT_EQ(Boxes.Errors, std::vector<std::string>{
                                  "Unable to read the settings file \"" + setup + "\": " + c.NotAFile->Said(setup) +
                                  instead + " It stays as it is: the program writes no file in its place."});
    } else {
      EXPECT_EQ(Boxes.Errors, std::vector<std::string>{"Unable to read the settings file \"" + setup + "\": " +
                                                       reason + instead + " A copy of the file is kept as \"" +
                                                       setup + ".damaged\"."});
      EXPECT_EQ(ovra::test::ReadFileBytes(setup + ".damaged"), c.Bytes);
    }
    EXPECT_FALSE(Device->AutoSave);
    EXPECT_EQ(Device->ModelIndex, 0);
    Boxes.Errors.clear();
    MainFrm->Shutdown();
    Modules.reset();
    if (c.NotAFile) {
      EXPECT_EQ(KindAt(setup), c.NotAFile->Kind);
      bool reported = false;
      for (const std::string& b : Boxes.Errors)
        reported = reported || (b.find("The settings were not saved") != std::string::npos &&
                                b.find("\"" + setup + "\"") != std::string::npos);
      EXPECT_TRUE(reported) << ::testing::PrintToString(Boxes.Errors);
    } else {
      EXPECT_NE(ovra::test::ReadFileBytes(setup), c.Bytes) << "the end wrote the settings over it";
      EXPECT_EQ(ovra::test::ReadFileBytes(setup + ".damaged"), c.Bytes) << "the copy stays";
    }
    EXPECT_EQ(KindAt(setup + ".damaged-2"), "nothing");
  }
}

// Honest settings files are never refused: empty, comments and blank
// lines, bare line ends, a section a user added, a file the program wrote
// itself. The end keeps the user's section and makes no copy.
TEST_F(AppTest, HonestSettingsFilesAreReadWithoutAWord) {
  const std::string setup = dir_.Path() + "System/Setup.dat";
  ASSERT_TRUE(ovra::platform::ForceDirectories(dir_.Path() + "System"));
  Modules = std::make_unique<TApplicationModules>();
  Start();
  Device->AutoSave = true;
  MainFrm->Shutdown();
  Modules.reset();
  const std::string own = ovra::test::ReadFileBytes(setup);
  ASSERT_NE(own.find("AutoSave=1"), std::string::npos);
  const struct {
    const char* What;
    std::string Bytes;
    bool AutoSave;
  } cases[] = {
      {"a file the program wrote", own, true},
      {"an empty file", "", false},
      {"comments and blank lines", "; my settings\r\n\r\n# none yet\r\n", false},
      {"bare line ends", "[Common]\nAutoSave=1\n", true},
      {"a section a user added", "; mine\r\n[My notes]\r\ncable=blue\r\n[Common]\r\nAutoSave=1\r\n", true},
      {"a key before the sections", "orphan=1\r\n[Common]\r\nAutoSave=1\r\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    ovra::test::WriteFileBytes(setup, c.Bytes);
    Boxes.Errors.clear();
    Modules = std::make_unique<TApplicationModules>();
    Start();
    EXPECT_TRUE(Boxes.Errors.empty()) << ::testing::PrintToString(Boxes.Errors);
    EXPECT_EQ(Device->AutoSave, c.AutoSave);
    MainFrm->Shutdown();
    Modules.reset();
    EXPECT_EQ(KindAt(setup + ".damaged"), "nothing");
    if (c.Bytes.find("[My notes]") != std::string::npos) {
      EXPECT_EQ(TFastIni(setup).ReadString("My notes", "cable", ""), "blue");
    }
    if (c.Bytes.starts_with("orphan=1\r\n")) {
      EXPECT_TRUE(ovra::test::ReadFileBytes(setup).starts_with("orphan=1\r\n[")) << "it stays before the sections";
    }
  }
}

}  // namespace
