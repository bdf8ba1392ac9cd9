// Sweep recording and the browsing helpers it numbers its files with.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>

#include "app/AppTestSupport.h"
#include "channel/Range.h"
#include "core/FixtParam.h"
#include "display/RangeViewFrame.h"
#include "engine/ScannerEngine.h"
#include "engine/ScannerUnit.h"
#include "trace/Measurement.h"
#include "platform/FileList.h"
#include "platform/SafeFile.h"
#include "support/ChildProcess.h"
#include "support/FileSizeLimit.h"
#include "support/MissingDependency.h"

using app_test::AppTest;

namespace {

void Touch(const std::string& path) { ASSERT_TRUE(ovra::platform::WriteFileAtomic(path, "x")); }

TEST(FileMask, QuestionMarksAndStars) {
  struct Case {
    const char *Name, *Mask;
    bool Match;
  } cases[] = {
      {"ch3_00012.csv", "ch3_?????.csv", true}, {"ch3_0012.csv", "ch3_?????.csv", false},
      {"ch13_00012.csv", "ch3_?????.csv", false}, {"CH3_00012.CSV", "ch3_?????.csv", true},
      {"scr00001.png", "scr?????.png", true},    {"a.b.c", "*.c", true},
      {"abc", "*", true},                         {"abc", "*.*", true},
      {"abc", "a*x", false},                      {"", "*", true},
  };
  for (const auto& c : cases) EXPECT_EQ(ovra::platform::MatchesFileMask(c.Name, c.Mask), c.Match) << c.Name << " " << c.Mask;
}

class Recorder : public AppTest {
 protected:
  std::string Folder(const char* sub) { return dir_.Path() + "Record/" + sub; }
  // Started, swept once and held, so that the data stay as set.
  void StartHeld() {
    Start();
    ASSERT_TRUE(Until([] { return MainFrm->FReady; }));
    ASSERT_TRUE(SweepsMore(1));
    GetScanner()->SetTriggerMode(0);
    ASSERT_TRUE(Until([&] { return GetScanner()->GetSweepState() == 0; }));
  }
  // Four different values per point; pair (i, j) is received at i from j.
  static TComplex PairValue(int i, int j, int k) { return {0.1 * (1 + i + 2 * j), 0.001 * k - 0.05 * (i - j)}; }
};

TEST_F(Recorder, NextRecordNumberFollowsTheHighestAndWrapsToTheLowestFree) {
  Start();
  TRangeView* v = MainFrm->GetRangeView(12);
  const std::string f = Folder("S1P");
  ASSERT_TRUE(ovra::platform::ForceDirectories(f));
  EXPECT_EQ(v->GetNextRecordNumber(f, "ch12_?????.s1p"), 0);  // nothing there
  Touch(f + "/ch12_00000.s1p");
  Touch(f + "/ch12_00007.s1p");
  Touch(f + "/ch12_0000x.s1p");  // not a number: skipped
  Touch(f + "/ch1_00050.s1p");   // another channel
  EXPECT_EQ(v->GetNextRecordNumber(f, "ch12_?????.s1p"), 8);
  Touch(f + "/ch12_99998.s1p");
  // The top is reached: the lowest number not in use.
  EXPECT_EQ(v->GetNextRecordNumber(f, "ch12_?????.s1p"), 1);
  const std::string c = Folder("CSV");
  ASSERT_TRUE(ovra::platform::ForceDirectories(c));
  Touch(c + "/ch3_99998.csv");
  EXPECT_EQ(MainFrm->GetRangeView(3)->GetNextRecordNumber(c, "ch3_?????.csv"), 0);
}

TEST_F(Recorder, RecordsOnlyInSingleOrExternalTriggering) {
  Start();
  ASSERT_TRUE(SweepsMore(1));
  TRangeView* v = MainFrm->GetRangeView(0);
  v->RecorderType = 0;
  v->RecorderState = true;
  // Continuous internal triggering: nothing.
  ASSERT_TRUE(SweepsMore(2));
  EXPECT_TRUE(ovra::platform::ListFiles(Folder("CSV"), "*").empty());
  // Single: one file per sweep, numbered on.
  GetScanner()->SetTriggerMode(1);
  EXPECT_TRUE(Until([&] { return ovra::platform::ListFiles(Folder("CSV"), "ch0_?????.csv").size() >= 1; }));
  v->RecordSweep();
  v->RecorderType = 1;
  v->RecordSweep();
  const auto csv = ovra::platform::ListFiles(Folder("CSV"), "*");
  ASSERT_GE(csv.size(), 2u);
  EXPECT_EQ(csv[0], "ch0_00000.csv");
  EXPECT_EQ(csv[1], "ch0_00001.csv");
  EXPECT_EQ(ovra::platform::ListFiles(Folder("S1P"), "*"), std::vector<std::string>{"ch0_00000.s1p"});
  EXPECT_TRUE(v->RecorderState);
}

// A two-port recording of a channel of one port has no second port to
// write: the recorder says why once and stops, writes nothing (it wrote
// the one port four times over) and makes no folder for it.
TEST_F(Recorder, TwoPortRecordingOfAOnePortChannelIsRefusedOnceWithTheReason) {
  Start();
  ASSERT_TRUE(SweepsMore(1));
  TRangeView* v = MainFrm->GetRangeView(0);
  v->RecorderType = 2;
  v->RecorderState = true;
  GetScanner()->SetTriggerMode(1);
  ASSERT_TRUE(Until([&] { return !v->RecorderState; }));
  const std::string reason =
      "Recording failed on channel 1: a two-port file needs a second port: the active trace measures port 1 only "
      "and the channel has 1 port";
  EXPECT_EQ(MainFrm->Panel("pnMessage")->Caption(), reason);
  EXPECT_EQ(v->RecorderError, reason) << "kept for a remote client";
  EXPECT_TRUE(Boxes.Errors.empty()) << "the window shows it";
  // Further sweeps record nothing and say nothing more.
  MainFrm->Panel("pnMessage")->SetCaption("");
  GetScanner()->SetTriggerMode(0);
  GetScanner()->SetTriggerMode(1);
  ASSERT_TRUE(SweepsMore(1));
  EXPECT_EQ(MainFrm->Panel("pnMessage")->Caption(), "");
  EXPECT_FALSE(ovra::platform::DirectoryExists(dir_.Path() + "Record")) << "no folder for a refused file";
}

// Where no window of the program shows, the refusal goes to the error
// output as well (the boxes of a program without windows write it there).
TEST_F(Recorder, ARefusalWhileNoWindowShowsGoesToTheErrorOutput) {
  Start();
  ASSERT_TRUE(SweepsMore(1));
  Boxes.OnScreen = false;
  TRangeView* v = MainFrm->GetRangeView(0);
  v->RecorderType = 2;
  v->RecorderState = true;
  v->RecordSweep();
  EXPECT_FALSE(v->RecorderState);
  EXPECT_EQ(Boxes.Errors, std::vector<std::string>{v->RecorderError});
  EXPECT_EQ(v->RecorderError.rfind("Recording failed on channel 1: a two-port file needs a second port", 0), 0u)
      << v->RecorderError;
  // A write error too.
  Boxes.Errors.clear();
  v->RecorderType = 0;
  v->RecorderState = true;
  {
    ovra::test::FileSizeLimit limit(16);
    v->RecordSweep();
  }
  EXPECT_FALSE(v->RecorderState);
  ASSERT_EQ(Boxes.Errors.size(), 1u);
  EXPECT_EQ(Boxes.Errors[0], v->RecorderError);
}

// A reflection trace names one port: the two-port file takes it as port 1
// and the channel's lowest other port as port 2, also on a channel of
// three ports, so the file holds the channel's two-port seen from that
// port.
TEST_F(Recorder, TwoPortRecordingOfAReflectionTraceAddsTheChannelsLowestOtherPort) {
  WriteAnalyzers(3);
  StartHeld();
  TRangeView* v = MainFrm->GetRangeView(0);
  TMultyRange* r = v->GetRange();
  ASSERT_TRUE(r->HasPath(2, 1));
  const int n = r->Count();
  for (int k = 0; k < n; ++k)
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) r->SetCorrectedData(i, j, k, PairValue(i, j, k));
  TMeasurement* trace = v->Traces().Item(v->Traces().ActiveIndex());
  ASSERT_NE(trace, nullptr);
  v->RecorderState = true;
  v->RecorderType = 2;
  v->RecorderFormat = 0;
  for (int port : {0, 1, 2}) {
    SCOPED_TRACE(port);
    trace->SetRPort(port);
    trace->SetSPort(port);
    v->RecordSweep();
    ASSERT_TRUE(v->RecorderState) << MainFrm->Panel("pnMessage")->Caption();
    TFixtParam two;
    ASSERT_TRUE(two.LoadS2P(Folder("S2P") + "/ch0_0000" + std::to_string(port) + ".s2p"));
    ASSERT_EQ(two.GetPointCount(), n);
    const int a = port, b = port == 0 ? 1 : 0;  // the file's ports 1 and 2
    auto same = [](TComplex x, TComplex y) { return std::abs(x.re - y.re) < 1e-9 && std::abs(x.im - y.im) < 1e-9; };
    for (int k = 0; k < n; ++k) {
      const size_t q = static_cast<size_t>(k);
      EXPECT_TRUE(same(two.S11[q], PairValue(a, a, k))) << k;
      EXPECT_TRUE(same(two.S21[q], PairValue(b, a, k))) << k;
      EXPECT_TRUE(same(two.S12[q], PairValue(a, b, k))) << k;
      EXPECT_TRUE(same(two.S22[q], PairValue(b, b, k))) << k;
    }
  }
}

TEST_F(Recorder, AWriteErrorStopsTheRecorderAndTheSweepGoesOn) {
  Start();
  ASSERT_TRUE(SweepsMore(1));
  TRangeView* v = MainFrm->GetRangeView(0);
  v->RecorderType = 0;
  v->RecorderState = true;
  {
    ovra::test::FileSizeLimit limit(16);
    v->RecordSweep();
  }
  EXPECT_FALSE(v->RecorderState);
  EXPECT_TRUE(MainFrm->Panel("pnMessage")->Visible());
  EXPECT_NE(MainFrm->Panel("pnMessage")->Caption().find("Record"), std::string::npos);
  EXPECT_TRUE(ovra::platform::ListFiles(Folder("CSV"), "*").empty());
  EXPECT_TRUE(SweepsMore(1));
}

// Recorded Touchstone files as scikit-rf reads them: the frequencies and
// the channel's final values of the recorded port, in every unit and data
// format of the recorder.
TEST_F(Recorder, RecordedTouchstoneFilesReadBackWithScikitRf) {
  if (::access("/usr/bin/python3", X_OK) != 0) OVRA_MISSING_DEPENDENCY("no python3");
  WriteAnalyzers(2);
  StartHeld();
  TRangeView* v = MainFrm->GetRangeView(0);
  TMultyRange* r = v->GetRange();
  ASSERT_TRUE(r->HasPath(1, 0));
  // Values over many decades and every quadrant, different in each pair;
  // the active trace is S11, so the two-port files are of ports 1 and 2.
  const std::string expected = dir_.Path() + "expected.txt";
  {
    std::ofstream out(expected);
    char line[128];
    for (int k = 0; k < r->Count(); ++k) {
      std::snprintf(line, sizeof line, "%.17g", r->Points[static_cast<size_t>(k)].Frequency * 1e6);
      out << line;
      for (int c = 0; c < 4; ++c) {
        const int i = c & 1, j = c >> 1;  // S11, S21, S12, S22
        const double mag = std::pow(10.0, -6.0 + 7.0 * k / r->Count() + 0.3 * c);
        const double ang = 2.0 * 3.141592653589793 * (0.37 * k + 0.11 + 0.21 * c);
        r->SetCorrectedData(i, j, k, TComplex{mag * std::cos(ang), mag * std::sin(ang)});
        const TComplex back = r->GetCorrectedData(i, j, k);
        std::snprintf(line, sizeof line, " %.17g %.17g", back.re, back.im);
        out << line;
      }
      out << "\n";
    }
  }
  std::vector<std::string> args = {std::string(OVRA_TEST_DATA_DIR) + "/../app/read_recorded_touchstone.py",
                                   expected};
  v->RecorderState = true;
  for (int type = 1; type <= 2; ++type) {
    for (int unit = 0; unit < 4; ++unit) {
      for (int format = 0; format < 3; ++format) {
        v->RecorderType = type;
        v->RecorderUnit = unit;
        v->RecorderFormat = format;
        v->RecordSweep();
        ASSERT_TRUE(v->RecorderState) << MainFrm->Panel("pnMessage")->Caption();
      }
    }
  }
  for (const char* sub : {"S1P", "S2P"}) {
    const auto files = ovra::platform::ListFiles(Folder(sub), "*");
    ASSERT_EQ(files.size(), 12u) << sub;
    for (const auto& f : files) args.push_back(Folder(sub) + "/" + f);
  }
  ovra::test::ChildProcess py;
  ASSERT_TRUE(py.Start("/usr/bin/python3", args));
  std::string line, said;
  while (py.ReadLine(line, 120000)) said += line + "\n";
  const int rc = py.Wait(120000);
  if (rc == 2) OVRA_MISSING_DEPENDENCY(said);
  EXPECT_EQ(rc, 0) << said;
}

// A recorded two-port file holds the active trace's pair in place: the
// source port is the file's port 1, so an S21 trace is the file's S21.
TEST_F(Recorder, RecordedTwoPortFileHasTheSourcePortFirst) {
  WriteAnalyzers(2);
  StartHeld();
  TRangeView* v = MainFrm->GetRangeView(0);
  TMultyRange* r = v->GetRange();
  ASSERT_TRUE(r->HasPath(1, 0));
  TMeasurement* trace = v->Traces().Item(v->Traces().ActiveIndex());
  ASSERT_NE(trace, nullptr);
  trace->SetRPort(1);  // S21: received at port 2 from source port 1
  trace->SetSPort(0);
  // Four different values per point; pair (i, j) is received at i from j.
  const int n = r->Count();
  auto value = [](int i, int j, int k) { return TComplex{0.1 * (1 + i + 2 * j), 0.001 * k - 0.05 * (i - j)}; };
  for (int k = 0; k < n; ++k)
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j) r->SetCorrectedData(i, j, k, value(i, j, k));
  v->RecorderState = true;
  v->RecorderType = 2;
  v->RecorderFormat = 0;
  v->RecordSweep();
  v->RecorderType = 1;
  v->RecordSweep();
  ASSERT_TRUE(v->RecorderState) << MainFrm->Panel("pnMessage")->Caption();
  TFixtParam two, one;
  ASSERT_TRUE(two.LoadS2P(Folder("S2P") + "/ch0_00000.s2p"));
  ASSERT_TRUE(one.LoadS1P(Folder("S1P") + "/ch0_00000.s1p"));
  ASSERT_EQ(two.GetPointCount(), n);
  auto same = [](TComplex a, TComplex b) { return std::abs(a.re - b.re) < 1e-9 && std::abs(a.im - b.im) < 1e-9; };
  for (int k = 0; k < n; ++k) {
    const size_t q = static_cast<size_t>(k);
    EXPECT_TRUE(same(two.S11[q], value(0, 0, k))) << k;
    EXPECT_TRUE(same(two.S21[q], value(1, 0, k))) << k;
    EXPECT_TRUE(same(two.S12[q], value(0, 1, k))) << k;
    EXPECT_TRUE(same(two.S22[q], value(1, 1, k))) << k;
    EXPECT_TRUE(same(one.S11[q], value(0, 0, k))) << k;
  }
}

TEST_F(Recorder, BrowsingHelpersListFoldersInBracketsAndFilesByMask) {
  Start();
  const std::string root = dir_.Path() + "browse";
  ASSERT_TRUE(ovra::platform::ForceDirectories(root + "/b"));
  ASSERT_TRUE(ovra::platform::ForceDirectories(root + "/a"));
  Touch(root + "/scr00001.png");
  Touch(root + "/scr00002.png");
  Touch(root + "/notes.txt");
  MainFrm->SetBrowseFolder(root);
  EXPECT_EQ(MainFrm->GetBrowseFolder(), root);
  EXPECT_EQ(MainFrm->GetBrowseDrive(), "/");
  EXPECT_EQ(MainFrm->GetDriveList(), std::vector<std::string>{"/"});
  EXPECT_EQ(MainFrm->GetFolderList(), (std::vector<std::string>{"[..]", "[a]", "[b]"}));
  MainFrm->SetFileMask("scr?????.png");
  MainFrm->UpdateFileLists();
  EXPECT_EQ(MainFrm->GetFileList(), (std::vector<std::string>{"scr00001.png", "scr00002.png"}));
  MainFrm->OpenBrowseFolder("[b]");
  EXPECT_EQ(MainFrm->GetBrowseFolder(), root + "/b");
  MainFrm->OpenBrowseFolder("[..]");
  EXPECT_EQ(MainFrm->GetBrowseFolder(), root);
  MainFrm->OpenBrowseFolder("[nothere]");
  EXPECT_EQ(MainFrm->GetBrowseFolder(), root);
  // A folder that does not exist is created.
  MainFrm->SetBrowseFolder(root + "/new/deep");
  EXPECT_TRUE(ovra::platform::DirectoryExists(root + "/new/deep"));
  // The drive root has no "[..]".
  MainFrm->DriveComboBoxChange();
  EXPECT_EQ(MainFrm->GetBrowseFolder(), "/");
  const auto rows = MainFrm->GetFolderList();
  ASSERT_FALSE(rows.empty());
  EXPECT_NE(rows[0], "[..]");
  MainFrm->SetBrowseFolder(dir_.Path());
}

}  // namespace
