// State files: writer order, save types and their mnemonics, the memory
// refusal, loads that must not touch the instrument, clamps, the channel
// sections with their binary pair values, and the round trip of sixteen
// channels into a fresh instance.
#include <sys/stat.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <unistd.h>

#include "support/PermissionsApply.h"
#include "app/AppTestSupport.h"
#include "calibration/CalibratorDM.h"
#include "channel/Range.h"
#include "core/DamagedFile.h"
#include "core/EAbort.h"
#include "core/FastIni.h"
#include "display/RangeViewFrame.h"
#include "engine/ScannerEngine.h"
#include "platform/SafeFile.h"
#include "trace/LimitLine.h"
#include "trace/MarkersUnit.h"
#include "trace/MeasureList.h"
#include "trace/Measurement.h"
#include "trace/MemoryList.h"
#include "support/FileSizeLimit.h"

using app_test::AppTest;

namespace {

std::string ReadAll(const std::string& path) {
  std::string s;
  ovra::platform::ReadWholeFile(path, s);
  return s;
}

std::vector<std::string> Keys(TFastIni& ini, const std::string& section) {
  std::vector<std::string> names;
  ini.ReadSection(section, names);
  return names;
}

void Calibrate(TRangeView* v, int r, int s) {
  TCalibr* c = v->GetCalibr();
  ASSERT_NE(c, nullptr);
  c->Frequencies.clear();
  for (int i = 0; i < v->GetRange()->Count(); ++i) c->Frequencies.push_back(100.0 + i);
  c->CalType[r][s] = kCalSOLT1;
  c->NewCorrection(r, s, kCalSOLT1);
}

class StateFile : public AppTest {
 protected:
  std::string Path(const std::string& rel) { return dir_.Path() + rel; }
};

TEST_F(StateFile, KeysAndSectionsInWriterOrderVersionFirst) {
  Start();
  MainFrm->SaveState("order");
  const std::string text = ReadAll(Path("State/order.cfg"));
  ASSERT_FALSE(text.empty());
  // Between the end mark's opening and closing comment lines.
  const std::string opening = std::string(kIniOpeningMark) + "\r\n";
  EXPECT_EQ(text.rfind(opening + "[Network analyzer]\r\nVersion=1\r\nModel=", 0), 0u) << text.substr(0, 120);
  EXPECT_TRUE(text.ends_with("\r\n\r\n" + std::string(kIniClosingMark) + "\r\n"));
  TFastIni ini(Path("State/order.cfg"));
  const auto keys = Keys(ini, "Network analyzer");
  const std::vector<std::string> first = {"Version", "Model", "ChannelLayout", "ChannelCount", "ActiveViewIndex",
                                          "ViewMaximized", "DisableFrequencyLabel", "FixedGrid"};
  ASSERT_GE(keys.size(), first.size());
  EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 8), first);
  const std::vector<std::string> last = {"SaveType", "DisableUserCal", "DisableFactoryCal", "SystemZ0",
                                         "ActiveKitIndex"};
  EXPECT_EQ(std::vector<std::string>(keys.end() - 5, keys.end()), last);
  auto at = [&](const std::string& k) { return std::find(keys.begin(), keys.end(), k) - keys.begin(); };
  EXPECT_LT(at("SweepTimeMethod"), at("TouchType"));  // the scanner's keys before the rest
  // Sections: the window, the display, the cables, the scanner, channels.
  std::vector<std::string> all;
  ini.ReadSections(all);
  auto pos = [&](const std::string& s) { return std::find(all.begin(), all.end(), s) - all.begin(); };
  EXPECT_EQ(pos("Network analyzer"), 0);
  EXPECT_LT(pos("ViewProperties"), pos("CableList"));
  EXPECT_LT(pos("CableList"), pos("ScannerModule"));
  EXPECT_LT(pos("ScannerModule"), pos("RangeView0"));
  for (int i = 0; i < 15; ++i)
    EXPECT_LT(pos("RangeView" + std::to_string(i)), pos("RangeView" + std::to_string(i + 1)));
  EXPECT_LT(pos("RangeView0"), pos("RangeView0Range"));
  // The channel section: the fourteen keys first, in order.
  const auto ch = Keys(ini, "RangeView3");
  const std::vector<std::string> fourteen = {"Divisions", "MeasCaption", "ShowCaption", "OneMeasurementMarkers",
                                             "MarkerAlign", "TraceLayout", "ActiveSubView", "SubViewMaximized",
                                             "SweepMaximizedOnly", "Type", "VelocityFactor", "Loss", "Frequency",
                                             "EnableCableLoss"};
  ASSERT_GE(ch.size(), 14u);
  EXPECT_EQ(std::vector<std::string>(ch.begin(), ch.begin() + 14), fourteen);
}

TEST_F(StateFile, SaveTypesChooseThePairBlocksAndTheirNames) {
  Start();
  TRangeView* v = MainFrm->GetRangeView(0);
  v->Traces().AddMeasurement(0, 1, 0, 0);  // S21: receive 1, source 0
  Calibrate(v, 0, 0);
  Calibrate(v, 2, 15);  // calibrated, used by no trace
  struct Case {
    int Type;
    std::vector<std::string> Present, Absent;
  } cases[] = {
      {0, {}, {"RangeData00", "RangeData1000", "CalData00", "CalData20015"}},
      {1, {"CalData00", "CalData20015"}, {"RangeData00", "RangeData1000"}},
      {2, {"RangeData00", "RangeData1000"}, {"CalData00", "RangeData20015", "RangeData100"}},
      {3, {"RangeData00", "RangeData1000", "CalData00", "CalData20015"}, {"RangeData100", "CalData1000"}},
      {7, {}, {"RangeData00", "CalData00"}},
  };
  for (const auto& c : cases) {
    TFastIni ini("");
    v->SaveToIni(&ini, "S", c.Type);
    for (const auto& k : c.Present) EXPECT_TRUE(ini.ValueExists("S", k)) << c.Type << " " << k;
    for (const auto& k : c.Absent) EXPECT_FALSE(ini.ValueExists("S", k)) << c.Type << " " << k;
  }
}

TEST_F(StateFile, ChannelLoadReportsOneCalibrationChangeAndKeepsTheHook) {
  Start();
  TRangeView* v = MainFrm->GetRangeView(0);
  Calibrate(v, 0, 0);
  Calibrate(v, 1, 0);
  TFastIni ini("");
  v->SaveToIni(&ini, "S", 1);
  v->ClearCalibration();
  int changes = 0;
  v->OnCalibrationChange = [&](void*) { ++changes; };
  v->LoadFromIni(&ini, "S", 1);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(v->GetCalibr()->CalType[1][0], kCalSOLT1);
  // The hook is attached again: a later change of the store reaches the
  // window.
  changes = 0;
  v->GetCalibr()->ClearPair(1, 0);
  EXPECT_GE(changes, 1);
  // Loading "Divisions" = 7 stores 7; a section without trace data keys
  // still holds the instrument when trace data is asked for.
  ini.WriteInteger("S", "Divisions", 7);
  ASSERT_NE(GetScanner()->FTriggerMode, 0);
  v->LoadFromIni(&ini, "S", 2);
  EXPECT_EQ(v->Divisions, 7);
  EXPECT_EQ(GetScanner()->FTriggerMode, 0);
}

TEST_F(StateFile, SaveTypeMnemonics) {
  Start();
  const char* names[] = {"STAT", "CST", "DST", "CDST"};
  for (int t = 0; t < 4; ++t) {
    MainFrm->SaveType = t;
    EXPECT_EQ(MainFrm->GetSaveTypeMnemonic(), names[t]);
  }
  MainFrm->SaveType = 9;
  EXPECT_EQ(MainFrm->GetSaveTypeMnemonic(), "");
  struct Case {
    const char* Text;
    int Type;
  } cases[] = {{"cdst", 3}, {"STATe", 0}, {"cst", 1}, {"Dst", 2}};
  for (const auto& c : cases) {
    MainFrm->SetSaveTypeMnemonic(c.Text);
    EXPECT_EQ(MainFrm->SaveType, c.Type) << c.Text;
  }
  for (const char* bad : {"C", "", "XSTAT"}) {
    try {
      MainFrm->SetSaveTypeMnemonic(bad);
      ADD_FAILURE() << bad;
    } catch (const EAbort& e) {
      EXPECT_STREQ(e.what(), "Invalid save type specifier");
      EXPECT_EQ(e.ErrorNumber, 205);
    }
  }
  EXPECT_EQ(MainFrm->SaveType, 2);
}

TEST_F(StateFile, MemoryCriticalRefusesTheSave) {
  Start();
  uint64_t used = 892338175;
  MainFrm->MemoryUsage = [&] { return used; };
  EXPECT_FALSE(MainFrm->IsMemoryCritical(true));
  MainFrm->SaveState("a");
  EXPECT_TRUE(ovra::platform::FileExists(Path("State/a.cfg")));
  used = 892338176;
  MainFrm->SaveState("b");
  EXPECT_FALSE(ovra::platform::FileExists(Path("State/b.cfg")));
  EXPECT_TRUE(Boxes.Messages.empty());
  EXPECT_TRUE(MainFrm->IsMemoryCritical(true));
  ASSERT_EQ(Boxes.Messages.size(), 1u);
  EXPECT_EQ(Boxes.Messages[0], "Critical memory consumption\nUnable to save state.");
}

// A state saved under the extension of another kind of file would be
// taken for one of that kind by its choosers and readers: refused, naming
// the file and the kind, and nothing is written. Names without an
// extension, ".cfg" in any case and extensions of no other kind are saved.
TEST_F(StateFile, ASaveUnderTheExtensionOfAnotherKindIsRefused) {
  Start();
  ASSERT_TRUE(ovra::platform::ForceDirectories(Path("State")));
  ASSERT_TRUE(ovra::platform::WriteFileAtomic(Path("State/kept.cal"), "calibration"));
  const struct {
    const char* Name;
    const char* Holds;
  } refused[] = {
      {"kept.cal", "calibration files"}, {"x.CAL", "calibration files"},     {"x.s1p", "Touchstone files"},
      {"x.S2P", "Touchstone files"},     {"x.s12p", "Touchstone files"},    {"x.csv", "trace data files (CSV)"},
      {"x.png", "screen images"},        {"x.Bmp", "screen images"},        {"x.pdf", "printed pages"},
      {"x.lim", "limit tables"},         {"x.rlm", "ripple tables"},        {"x.seg", "segment tables"},
      {"x.cbl", "cable lists"},          {"x.ckd", "calibration kit files"}, {"x.dat", "settings and user kit files"},
      {"x.ini", "settings files"},       {"x.fct", "performance test files"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.Name);
    const std::string path = Path(std::string("State/") + r.Name);
    const std::string ext = ovra::platform::ExtractFileExt(r.Name);
    const std::string message = "Unable to save the state file \"" + path + "\": " + ext + " is the extension of " +
                                r.Holds + "; a state is saved as .cfg";
    try {
      MainFrm->SaveState(r.Name);
      ADD_FAILURE() << "saved";
    } catch (const EAbort& e) {
      EXPECT_EQ(e.what(), message);
      EXPECT_EQ(e.ErrorNumber, 200);
    }
    EXPECT_THROW(TMainFrm::CheckStateFileName(path), EAbort);
    if (std::string(r.Name) != "kept.cal") {
      EXPECT_FALSE(ovra::platform::FileExists(path));
    }
    EXPECT_FALSE(MainFrm->Panel("pnMessage")->Visible());
  }
  EXPECT_EQ(ReadAll(Path("State/kept.cal")), "calibration");
  const struct {
    const char* Name;
    const char* Written;
  } saved[] = {
      {"plain", "plain.cfg"}, {"x.cfg", "x.cfg"},       {"y.CFG", "y.CFG"},       {"notes.txt", "notes.txt"},
      {"x.s2", "x.s2"},       {"x.sp", "x.sp"},         {"x.s2px", "x.s2px"},     {"x.cal.cfg", "x.cal.cfg"},
      {"dot.", "dot."},       {"Autosave.cfg", "Autosave.cfg"},
  };
  for (const auto& w : saved) {
    SCOPED_TRACE(w.Name);
    EXPECT_NO_THROW(TMainFrm::CheckStateFileName(Path(std::string("State/") + w.Written)));
    MainFrm->SaveState(w.Name);
    EXPECT_TRUE(ReadAll(Path(std::string("State/") + w.Written)).starts_with(kIniOpeningMark));
  }
}

TEST_F(StateFile, BadNamedFilesRaiseAndLeaveTheInstrumentAlone) {
  Start();
  MainFrm->SetChannelLayout(4);
  MainFrm->GetRangeView(1)->SetDivisions(12);
  ASSERT_TRUE(ovra::platform::ForceDirectories(Path("State")));
  ASSERT_TRUE(ovra::platform::WriteFileAtomic(Path("State/v2.cfg"),
                                              "[Network analyzer]\r\nVersion=2\r\nChannelLayout=0\r\n"));
  ASSERT_TRUE(ovra::platform::WriteFileAtomic(Path("State/locked.cfg"), "[Network analyzer]\r\nVersion=1\r\n"));
  ::chmod(Path("State/locked.cfg").c_str(), 0);
  // Read permission applies to this thread, also where the tests run as root.
  const ovra::test::TPermissionsApply permissions;
  ASSERT_TRUE(permissions.Apply()) << "root's capability to read any file could not be lowered";
  std::vector<std::string> names = {"missing", "v2", Path("State/v2.cfg"), "locked"};
  for (const auto& name : names) {
    EXPECT_THROW(MainFrm->LoadState(name), EAbort) << name;
    EXPECT_EQ(MainFrm->ChannelLayout, 4) << name;
    EXPECT_EQ(MainFrm->GetRangeView(1)->Divisions, 12) << name;
    EXPECT_FALSE(MainFrm->FLoadingState);
  }
  ::chmod(Path("State/locked.cfg").c_str(), 0600);
}

TEST_F(StateFile, AFailedSaveRaisesAndKeepsTheOldFile) {
  Start();
  MainFrm->SaveState("kept");
  const std::string old = ReadAll(Path("State/kept.cfg"));
  ASSERT_FALSE(old.empty());
  MainFrm->GetRangeView(0)->SetMeasCaption("new");
  {
    ovra::test::FileSizeLimit limit(256);
    EXPECT_THROW(MainFrm->SaveState("kept"), EAbort);
  }
  EXPECT_EQ(ReadAll(Path("State/kept.cfg")), old);
  EXPECT_FALSE(MainFrm->Panel("pnMessage")->Visible());
}

TEST_F(StateFile, EmptyNameLoadsDefaultsWithoutOpeningAFile) {
  Start();
  ASSERT_TRUE(ovra::platform::ForceDirectories(Path("State")));
  ASSERT_TRUE(ovra::platform::WriteFileAtomic(Path("State/.cfg"), "[Network analyzer]\r\nVersion=1\r\nChannelLayout=5\r\n"));
  MainFrm->SetChannelLayout(3);
  MainFrm->SaveType = 0;
  MainFrm->TouchType = 1;
  MainFrm->LoadState("");
  EXPECT_EQ(MainFrm->ChannelLayout, 0);
  EXPECT_EQ(MainFrm->ChannelCount, 1);
  EXPECT_EQ(MainFrm->SaveType, 1);
  EXPECT_EQ(MainFrm->TouchType, 0);
}

TEST_F(StateFile, ValuesReadAreBroughtIntoRange) {
  Start();
  ASSERT_TRUE(ovra::platform::ForceDirectories(Path("State")));
  ASSERT_TRUE(ovra::platform::WriteFileAtomic(
      Path("State/wild.cfg"),
      "[Network analyzer]\r\nVersion=1\r\nChannelLayout=40\r\nChannelCount=3\r\nActiveViewIndex=30\r\n"
      "[RangeView0]\r\nDivisions=7\r\nTraceLayout=99\r\nVelocityFactor=5\r\nLoss=-3\r\nActiveSubView=-4\r\n"
      "[RangeView1]\r\nDivisions=0\r\nTraceLayout=-2\r\nFrequency=0\r\n"));
  MainFrm->LoadState("wild");
  EXPECT_EQ(MainFrm->ChannelLayout, 11);
  EXPECT_EQ(MainFrm->ChannelCount, 16);
  EXPECT_EQ(MainFrm->ActiveViewIndex, 15);
  TRangeView* v0 = MainFrm->GetRangeView(0);
  EXPECT_EQ(v0->Divisions, 7);  // in range: stays as read, odd or not
  EXPECT_EQ(v0->TraceLayout, 11);
  EXPECT_DOUBLE_EQ(v0->VelocityFactor, 1.0);
  EXPECT_DOUBLE_EQ(v0->CableLoss, 0.0);
  EXPECT_EQ(v0->ActiveSubView, 0);
  TRangeView* v1 = MainFrm->GetRangeView(1);
  EXPECT_EQ(v1->Divisions, 4);
  EXPECT_EQ(v1->TraceLayout, 0);
  EXPECT_DOUBLE_EQ(v1->CableLossFrequency, 0.001);
}

// The maximization is loaded as saved, in one-channel layout too: a state
// saved at a first start (one channel, maximization still on) reloads so
// that choosing four channels shows only the active one, as when it was saved.
TEST_F(StateFile, MaximizationLoadsAsSavedInEveryLayout) {
  Start();
  ASSERT_EQ(MainFrm->ChannelLayout, 0);
  ASSERT_TRUE(MainFrm->ViewMaximized);
  MainFrm->SaveState("first");
  MainFrm->LoadState("");
  ASSERT_FALSE(MainFrm->ViewMaximized);  // the defaults
  MainFrm->LoadState("first");
  EXPECT_TRUE(MainFrm->ViewMaximized);
  MainFrm->SetChannelLayout(4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(MainFrm->GetRangeView(i)->isVisibleTo(MainFrm), i == 0) << i;

  ASSERT_TRUE(ovra::platform::ForceDirectories(Path("State")));
  struct Case {
    int Layout;
    const char* Maximized;
    bool Loaded;
  } cases[] = {{0, "1", true}, {0, "0", false}, {4, "1", true}, {4, "0", false}, {0, nullptr, false}};
  for (const auto& c : cases) {
    std::string text = "[Network analyzer]\r\nVersion=1\r\nChannelLayout=" + std::to_string(c.Layout) + "\r\n";
    if (c.Maximized) text += std::string("ViewMaximized=") + c.Maximized + "\r\n";
    ASSERT_TRUE(ovra::platform::WriteFileAtomic(Path("State/max.cfg"), text));
    MainFrm->LoadState("max");
    EXPECT_EQ(MainFrm->ViewMaximized, c.Loaded) << c.Layout << " " << (c.Maximized ? c.Maximized : "absent");
  }
}

TEST_F(StateFile, LoadWithTraceDataHoldsTheInstrument) {
  Start();
  ASSERT_TRUE(SweepsMore(1));
  MainFrm->SaveType = 2;
  MainFrm->SaveState("data");
  ASSERT_NE(GetScanner()->FTriggerMode, 0);
  // The file holds trace data: the load puts the whole instrument in hold,
  // and the sweep is not restarted.
  MainFrm->LoadState("data");
  EXPECT_EQ(GetScanner()->FTriggerMode, 0);
  EXPECT_EQ(GetScanner()->GetSweepState(), 0);
  // A state without data restarts the sweep of its trigger mode.
  GetScanner()->SetTriggerMode(2);
  MainFrm->SaveType = 0;
  MainFrm->SaveState("plain");
  MainFrm->LoadState("plain");
  EXPECT_EQ(GetScanner()->FTriggerMode, 2);
  EXPECT_TRUE(SweepsMore(1));
}

TEST_F(StateFile, SixteenChannelsRoundTripIntoAFreshInstance) {
  Start();
  ASSERT_TRUE(SweepsMore(1));
  MainFrm->SetChannelLayout(11);
  MainFrm->SaveType = 3;
  for (int i = 0; i < 16; ++i) {
    TRangeView* v = MainFrm->GetRangeView(i);
    v->GetRange()->SetPointCount(11 + i);
    v->GetRange()->SetStartFrequency(100.0 + 10 * i);
    v->SetMeasCaption("channel " + std::to_string(i));
    v->SetDivisions(8 + (i % 3) * 2);
    for (int k = 0; k < i % 4; ++k) v->Traces().AddMeasurement(0, k % 2, (k / 2) % 2, k);
    // Markers, a limit table and a memory on the active trace.
    TMeasurement* t = v->Traces().Item(v->Traces().ActiveIndex());
    for (int m = 0; m <= i % 3; ++m) {
      ASSERT_TRUE(t->MarkerList->AddMarker());
      t->MarkerList->GetActive()->SetPosition(0.2 + 0.25 * m);
    }
    for (int g = 0; g < 1 + i % 2; ++g) {
      t->LimitLine->AddSegment(g);
      t->LimitLine->SetEndValue(g, -10.0 - g);
      t->LimitLine->SetLimitType(g, 1 + g % 2);
    }
    if (i % 2) { ASSERT_TRUE(t->MemoryList->AddMemory()); }
    Calibrate(v, 0, 0);
  }
  MainFrm->SetActiveView(6);
  MainFrm->SaveState("sixteen");
  Modules.reset();
  Modules = std::make_unique<TApplicationModules>();
  Start();
  MainFrm->LoadState("sixteen");
  EXPECT_EQ(MainFrm->ChannelCount, 16);
  EXPECT_EQ(MainFrm->ActiveViewIndex, 6);
  for (int i = 0; i < 16; ++i) {
    TRangeView* v = MainFrm->GetRangeView(i);
    EXPECT_EQ(v->MeasCaption, "channel " + std::to_string(i));
    EXPECT_EQ(v->GetRange()->Count(), 11 + i);
    EXPECT_EQ(v->GetCalibr()->CalType[0][0], kCalSOLT1) << i;
    EXPECT_EQ(v->Traces().Count(), 1 + i % 4) << i;
    const TMeasurement* t = v->Traces().Item(v->Traces().ActiveIndex());
    EXPECT_EQ(t->MarkerList->GetCount(), 1 + i % 3) << i;
    EXPECT_EQ(t->LimitLine->Count(), 1 + i % 2) << i;
    EXPECT_EQ(t->MemoryList->Count(), i % 2) << i;
  }
  // The file a loaded instrument writes holds the same sections and values
  // as the one it loaded (markers, limit tables and memories included), and
  // so does the file a third instance writes after loading that one.
  MainFrm->SaveState("again");
  Modules.reset();
  Modules = std::make_unique<TApplicationModules>();
  Start();
  MainFrm->LoadState("again");
  MainFrm->SaveState("third");
  TFastIni first(Path("State/sixteen.cfg")), a(Path("State/again.cfg")), b(Path("State/third.cfg"));
  std::vector<std::string> s1, sa, sb;
  first.ReadSections(s1);
  a.ReadSections(sa);
  b.ReadSections(sb);
  EXPECT_EQ(s1, sa);
  EXPECT_EQ(sa, sb);
  // The traces added after a channel's grid was set keep their default
  // time-domain windows (plus and minus 10 ns), wider than these grids'
  // time axes; the load brings them into the axis, as every change of the
  // grid does. The first file differs from the loaded one in exactly these
  // values, each pulled to the axis limit of the loaded trace.
  const std::vector<std::string> windows = {"TransformStart", "TransformStop", "GatingStart", "GatingStop"};
  const auto isWindow = [&](const std::string& line) {
    for (const auto& key : windows)
      if (line.rfind(key + "=", 0) == 0) return true;
    return false;
  };
  int pulledIn = 0;
  for (const auto& section : sa) {
    std::vector<std::string> v1, va, vb;
    first.ReadSectionValues(section, v1);
    a.ReadSectionValues(section, va);
    b.ReadSectionValues(section, vb);
    EXPECT_EQ(va, vb) << section;
    // A load with trace data holds the sweep, so the loaded instrument's
    // trigger mode is its own.
    if (section == "ScannerModule") continue;
    int view = -1, trace = -1;
    char rest = 0;
    if (std::sscanf(section.c_str(), "RangeView%dMeasurement%d%c", &view, &trace, &rest) != 2) {
      EXPECT_EQ(v1, va) << section;
      continue;
    }
    const TMeasurement* t = MainFrm->GetRangeView(view)->Traces().Item(trace);
    ASSERT_NE(t, nullptr) << section;
    for (const auto& key : windows) {
      const double was = first.ReadFloat(section, key, 0.0);
      const double limit = key.find("Start") != std::string::npos ? t->GetMinTime() : t->GetMaxTime();
      const double expected = key.find("Start") != std::string::npos ? std::max(was, limit) : std::min(was, limit);
      EXPECT_NEAR(a.ReadFloat(section, key, 0.0), expected, 1e-14 * std::fabs(expected)) << section << " " << key;
      pulledIn += expected != was;
    }
    std::erase_if(v1, isWindow);
    std::erase_if(va, isWindow);
    EXPECT_EQ(v1, va) << section;
  }
  EXPECT_GT(pulledIn, 0);
  // The trace data held the instrument.
  EXPECT_EQ(GetScanner()->FTriggerMode, 0);
}

// What a state file must leave when it is refused: the state the instrument
// saves before and after is the same, byte for byte.
class DamagedStateFile : public StateFile {
 protected:
  std::string Probe() {
    MainFrm->SaveState("probe");
    return ReadAll(Path("State/probe.cfg"));
  }
  // Loads State/<name>.cfg, which must be refused as cut short or damaged,
  // with the note that says what to mend (if any).
  void ExpectRefused(const std::string& name, const std::string& before, const std::string& note = {}) {
    try {
      MainFrm->LoadState(name);
      ADD_FAILURE() << "loaded";
    } catch (const EAbort& e) {
      EXPECT_EQ(e.what(), DamagedFileMessage("state file", Path("State/" + name + ".cfg"), note));
      EXPECT_EQ(e.ErrorNumber, 200);
    }
    EXPECT_FALSE(MainFrm->FLoadingState);
    EXPECT_EQ(Probe(), before);
  }
};

// A state file with calibration and trace data, cut short anywhere (in the
// opening line, inside "SystemZ0=50", inside a hexadecimal block, in the
// closing line), is refused and the instrument stays as it was.
TEST_F(DamagedStateFile, EveryCutIsRefusedAndChangesNothing) {
  Start();
  MainFrm->SetChannelLayout(4);
  MainFrm->GetRangeView(1)->SetDivisions(12);
  MainFrm->GetRangeView(1)->Traces().AddMeasurement(0, 0, 0, 1);
  Calibrate(MainFrm->GetRangeView(0), 0, 0);
  MainFrm->SaveType = 3;
  MainFrm->SaveState("whole");
  const std::string whole = ReadAll(Path("State/whole.cfg"));
  // The instrument every refused load must leave as it is.
  MainFrm->SetChannelLayout(2);
  MainFrm->GetRangeView(1)->SetDivisions(8);
  MainFrm->GetRangeView(0)->ClearCalibration();
  MainFrm->SaveType = 1;
  const std::string before = Probe();

  std::vector<size_t> cuts;
  for (size_t at = 0; at < whole.size(); at += whole.size() / 43 + 1) cuts.push_back(at);
  auto after = [&](const std::string& text) {
    const size_t at = whole.find(text);
    EXPECT_NE(at, std::string::npos) << text;
    return at == std::string::npos ? 0 : at + text.size();
  };
  for (const char* inside : {"; Written", "Version=", "SystemZ0=5", "[RangeView1]\r\nDivisions=1", "CalData00=",
                             "RangeData00=", "[RangeView15]"})
    cuts.push_back(after(inside));
  cuts.push_back(after("CalData00=") + 37);
  cuts.push_back(whole.size() - 5);  // inside "; End of file"
  cuts.push_back(whole.size() - std::string(kIniClosingMark).size() - 2);  // the closing line lost whole
  for (size_t cut : cuts) {
    SCOPED_TRACE(cut);
    ASSERT_TRUE(ovra::platform::WriteFileAtomic(Path("State/cut.cfg"), whole.substr(0, cut)));
    ExpectRefused("cut", before, cut == 0 ? "The file is empty." : "The file's last line must be \"; End of file\".");
  }

  // Whole, it loads.
  MainFrm->LoadState("whole");
  EXPECT_EQ(MainFrm->ChannelLayout, 4);
  EXPECT_EQ(MainFrm->GetRangeView(1)->Divisions, 12);
  EXPECT_EQ(MainFrm->GetRangeView(0)->GetCalibr()->CalType[0][0], kCalSOLT1);
}

// A changed hexadecimal digit in a calibration block fails its checksum:
// the file is refused before any channel has lost its calibration.
TEST_F(DamagedStateFile, ADamagedCalibrationBlockRefusesTheFile) {
  Start();
  MainFrm->SetChannelLayout(2);
  Calibrate(MainFrm->GetRangeView(0), 0, 0);
  Calibrate(MainFrm->GetRangeView(1), 0, 0);
  MainFrm->SaveType = 1;
  MainFrm->SaveState("cal");
  std::string text = ReadAll(Path("State/cal.cfg"));
  const size_t key = text.find("[RangeView1]");
  ASSERT_NE(key, std::string::npos);
  const size_t digit = text.find("CalData00=", key) + 10 + 200;
  text[digit] = text[digit] == '0' ? '1' : '0';
  ASSERT_TRUE(ovra::platform::WriteFileAtomic(Path("State/flipped.cfg"), text));
  MainFrm->SetChannelLayout(3);
  const TCalRange* kept = MainFrm->GetRangeView(0)->GetCalibr()->GetCalRange(0, 0);
  ASSERT_NE(kept, nullptr);
  ExpectRefused("flipped", Probe(), "The calibration of channel 2 (section [RangeView1]) does not match its checksum.");
  EXPECT_EQ(MainFrm->ChannelLayout, 3);
  EXPECT_EQ(MainFrm->GetRangeView(0)->GetCalibr()->GetCalRange(0, 0), kept);
}

// One changed character that breaks a header or a key of a state file the
// program wrote ("[RangeView0Range]" read as "[RangeView0RangeU" gave
// channel 1 its defaults), or stray text, refuses the file naming it and
// the line, and nothing changes; lines added after the closing line are
// refused saying what the last line must be. Without the end marks the
// same file loads as it always did.
TEST_F(DamagedStateFile, ALineItsWriterCannotHaveWrittenIsRefused) {
  Start();
  MainFrm->SetChannelLayout(4);
  MainFrm->GetRangeView(1)->SetDivisions(12);
  MainFrm->SaveState("whole");
  const std::string whole = ReadAll(Path("State/whole.cfg"));
  const std::string opening = std::string(kIniOpeningMark) + "\r\n", closing = std::string(kIniClosingMark) + "\r\n";
  // The instrument every refused load must leave as it is.
  auto other = [&] {
    MainFrm->LoadState("whole");
    MainFrm->SetChannelLayout(2);
    MainFrm->GetRangeView(1)->SetDivisions(8);
    return Probe();
  };
  const std::string neither = " is neither a section header, a key nor a comment.";
  struct Case {
    const char* What;
    const char* Line;  // a whole line of the file, found after From
    const char* From;
    const char* Text;  // what it becomes, or what is put before it
    bool Insert;
    bool First;        // it is the first line of its section: the key after it is found
  } const cases[] = {
      {"a header without ']'", "[RangeView0Range]", "", "[RangeView0RangeU", false, false},
      {"a header without '['", "[RangeView1]", "", "ZRangeView1]", false, false},
      {"the first key without '='", "Divisions=12", "[RangeView1]", "Divisions-12", false, true},
      {"a key without '='", "ShowCaption=0", "[RangeView1]", "ShowCaption<0", false, false},
      {"stray text", "[RangeView1]", "", "stray text", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const size_t at = whole.find(std::string("\r\n") + c.Line + "\r\n", whole.find(c.From)) + 2;
    ASSERT_NE(at, std::string::npos + 2);
    std::string damaged = whole;
    if (c.Insert)
      damaged.insert(at, std::string(c.Text) + "\r\n");
    else
      damaged.replace(at, std::string(c.Line).size(), c.Text);
    const auto line = std::count(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(at), '\n') + 1;
    ASSERT_TRUE(ovra::platform::WriteFileAtomic(Path("State/damaged.cfg"), damaged));
    ExpectRefused("damaged", other(),
                  c.First ? "Lines " + std::to_string(line) + " and " + std::to_string(line + 1) +
                                " mix a row without \"=\" and a key in one section."
                          : "Line " + std::to_string(line) + neither);
    // Without the end marks: loaded as it stands, damage and all.
    ASSERT_TRUE(ovra::platform::WriteFileAtomic(
        Path("State/unmarked.cfg"), damaged.substr(opening.size(), damaged.size() - opening.size() - closing.size())));
    MainFrm->LoadState("unmarked");
    EXPECT_EQ(MainFrm->ChannelLayout, 4);
  }
  ASSERT_TRUE(ovra::platform::WriteFileAtomic(Path("State/added.cfg"), whole + "Extra=1\r\n"));
  const auto lines = std::count(whole.begin(), whole.end(), '\n');
  ExpectRefused("added", other(),
                "Lines follow the closing line \"; End of file\" (line " + std::to_string(lines) +
                    "), which must be the file's last line.");
}

// Each refusal says what is wrong with the file, not what a cut file
// lacks: a NUL inside a comment or a value (which ends the text there,
// the closing line still in the file), lines after the closing line, a
// file that holds nothing, and a calibration file loaded as a state.
// Nothing changes.
TEST_F(DamagedStateFile, EachRefusalSaysWhatIsWrongWithTheFile) {
  Start();
  MainFrm->SetChannelLayout(2);
  Calibrate(MainFrm->GetRangeView(0), 0, 0);
  MainFrm->SaveType = 1;
  MainFrm->SaveState("whole");
  MainFrm->SaveCalibration(Path("State/whole.cal"));
  const std::string whole = ReadAll(Path("State/whole.cfg"));
  const std::string cal = ReadAll(Path("State/whole.cal"));
  ASSERT_FALSE(cal.empty());
  MainFrm->SetChannelLayout(3);
  const std::string before = Probe();
  // The line of "[RangeView1]", counted from 1.
  const size_t header = whole.find("\r\n[RangeView1]\r\n") + 2;
  const auto headerLine = std::count(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(header), '\n') + 1;
  const size_t key = whole.find("Divisions=", header);
  const auto keyLine = std::count(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(key), '\n') + 1;
  std::string nulComment = whole;
  nulComment.insert(header, std::string("; noted\0 by hand\r\n", 19));
  std::string nulValue = whole;
  nulValue[key + 10] = '\0';
  const auto lines = std::count(whole.begin(), whole.end(), '\n');
  struct Case {
    const char* What;
    std::string Bytes;
    std::string Note;
  } const cases[] = {
      {"a NUL inside a comment", nulComment, "Line " + std::to_string(headerLine) + " holds a NUL character."},
      {"a NUL inside a value", nulValue, "Line " + std::to_string(keyLine) + " holds a NUL character."},
      {"a key after the closing line", whole + "Extra=1\r\n",
       "Lines follow the closing line \"; End of file\" (line " + std::to_string(lines) +
           "), which must be the file's last line."},
      {"a comment after the closing line", whole + "; later\r\n",
       "Lines follow the closing line \"; End of file\" (line " + std::to_string(lines) +
           "), which must be the file's last line."},
      {"nothing", "", "The file is empty."},
      {"blank lines", "\r\n \r\n\t\r\n", "The file holds nothing but blanks."},
      {"cut short", whole.substr(0, whole.size() / 2), "The file's last line must be \"; End of file\"."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    ASSERT_TRUE(ovra::platform::WriteFileAtomic(Path("State/damaged.cfg"), c.Bytes));
    ExpectRefused("damaged", before, c.Note);
  }
  // A calibration file, by its name or under a state's name, is no state.
  ASSERT_TRUE(ovra::platform::WriteFileAtomic(Path("State/renamed.cfg"), cal));
  for (const std::string& name : {Path("State/whole.cal"), std::string("renamed")}) {
    SCOPED_TRACE(name);
    try {
      MainFrm->LoadState(name);
      ADD_FAILURE() << "loaded";
    } catch (const EAbort& e) {
      const std::string path = name == "renamed" ? Path("State/renamed.cfg") : name;
      EXPECT_EQ(e.what(), "Unable to read the state file \"" + path +
                              "\": it is a calibration file, not a state file; nothing was loaded.");
      EXPECT_EQ(e.ErrorNumber, 200);
    }
    EXPECT_EQ(Probe(), before);
  }
}

// Files without the end mark (older writers, other tools) load as they stand,
// and so does a marked file whose values were edited by hand.
TEST_F(StateFile, UnmarkedAndHandEditedFilesLoad) {
  Start();
  MainFrm->SetChannelLayout(4);
  MainFrm->GetRangeView(1)->SetDivisions(12);
  MainFrm->SaveType = 0;
  MainFrm->SaveState("whole");
  const std::string whole = ReadAll(Path("State/whole.cfg"));
  const std::string opening = std::string(kIniOpeningMark) + "\r\n", closing = std::string(kIniClosingMark) + "\r\n";
  ASSERT_TRUE(whole.starts_with(opening) && whole.ends_with(closing));
  const std::string unmarked = whole.substr(opening.size(), whole.size() - opening.size() - closing.size());
  std::string edited = whole;
  const size_t at = edited.find("[RangeView1]\r\nDivisions=12\r\n");
  ASSERT_NE(at, std::string::npos);
  edited.replace(at + 14, 12, "Divisions=14");
  // An editor that ends lines with line feeds only and trims the last one.
  std::string lf;
  for (char c : edited)
    if (c != '\r') lf += c;
  lf.pop_back();
  struct Case {
    const char* Name;
    std::string Text;
    int Divisions;
  } const cases[] = {{"older", unmarked, 12}, {"edited", edited, 14}, {"editor", lf, 14}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_TRUE(ovra::platform::WriteFileAtomic(Path(std::string("State/") + c.Name + ".cfg"), c.Text));
    MainFrm->LoadState("");
    ASSERT_EQ(MainFrm->ChannelLayout, 0);
    MainFrm->LoadState(c.Name);
    EXPECT_EQ(MainFrm->ChannelLayout, 4);
    EXPECT_EQ(MainFrm->GetRangeView(1)->Divisions, c.Divisions);
  }
}

TEST_F(StateFile, TouchstoneAndCalibrationThroughTheMainWindow) {
  Start();
  ASSERT_TRUE(SweepsMore(1));
  // A bare name goes to the Touchstone folder with the type's extension. A
  // two-port file of a one-analyzer channel has no second port: refused
  // with the reason (it held the one port four times over).
  MainFrm->TouchType = 1;
  try {
    MainFrm->SaveTouchstone("trace");
    ADD_FAILURE() << "a two-port file of one port was written";
  } catch (const EAbort& e) {
    EXPECT_EQ(std::string(e.what()),
              "Unable to write the Touchstone file \"" + Path("Touchstone/trace.s2p") + "\": the channel has no port 2");
  }
  EXPECT_FALSE(ovra::platform::FileExists(Path("Touchstone/trace.s2p")));
  MainFrm->TouchType = 0;
  MainFrm->SaveTouchstone("one");
  EXPECT_TRUE(ovra::platform::FileExists(Path("Touchstone/one.s1p")));
  Calibrate(MainFrm->GetActiveRangeView(), 0, 0);
  MainFrm->SaveCalibration(Path("cal.cal"));
  EXPECT_TRUE(ovra::platform::FileExists(Path("cal.cal")));
  MainFrm->GetActiveRangeView()->ClearCalibration();
  MainFrm->LoadCalibration(Path("cal.cal"));
  EXPECT_EQ(MainFrm->GetActiveRangeView()->GetCalibr()->CalType[0][0], kCalSOLT1);

  // Files that hold no usable calibration are refused with a message and
  // leave the loaded calibration alone.
  const std::pair<const char*, std::string> bad[] = {
      {"empty.cal", ""},
      {"text.cal", "this is not a calibration\r\n"},
      {"version0.cal", std::string(4096, '\0')},
  };
  for (const auto& [name, bytes] : bad) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(ovra::platform::WriteFileAtomic(Path(name), bytes));
    EXPECT_THROW(MainFrm->LoadCalibration(Path(name)), EAbort);
    EXPECT_EQ(MainFrm->GetActiveRangeView()->GetCalibr()->CalType[0][0], kCalSOLT1);
  }
}

}  // namespace
