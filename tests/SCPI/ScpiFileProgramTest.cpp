// The MMEMory commands on the running program (simulated analyzer, program
// folder in a temporary folder): where each file goes, that it reads back,
// the channel slots and kits, the Touchstone settings, memory traces,
// copying, deleting and folders, the bytes of TRANsfer?, and every refusal:
// names outside the program folder's tree, files that are not there, and
// what a refusal leaves untouched.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "SCPI/RemoteChannelSteps.h"
#include "SCPI/RemoteFileSteps.h"
#include "ScpiProgramSupport.h"
#include "ScpiSocketClient.h"
#include "app/ChannelStoreDM.h"
#include "app/StatusMessagePanel.h"
#include "calkit/CalKit.h"
#include "calkit/CalKitsDM.h"
#include "calibration/CalibratorDM.h"
#include "channel/Range.h"
#include "core/DamagedFile.h"
#include "core/EAbort.h"
#include "display/RangeViewFrame.h"
#include "engine/ScannerEngine.h"
#include "engine/ScannerUnit.h"
#include "hardware/DeviceDM.h"
#include "platform/Paths.h"
#include "support/FileSizeLimit.h"
#include "timedomain/MemoryTrace.h"
#include "trace/LimitLine.h"
#include "trace/MeasureList.h"
#include "trace/Measurement.h"
#include "trace/MemoryList.h"

using namespace scpi_test;
using ovra::test::ReadFileBytes;
using ovra::test::WriteFileBytes;

namespace {

std::vector<std::string> TakeErrors(TClient& c) {
  auto e = c.Errors();
  c.Session->ClearErrorQueue();
  return e;
}

// The numbers of the error queue entries, emptied.
std::vector<int32_t> TakeErrorNumbers(TClient& c) {
  std::vector<int32_t> out;
  for (const auto& e : c.Session->ErrorQueue()) out.push_back(e.Number);
  c.Session->ClearErrorQueue();
  return out;
}

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

class ScpiFileProgram : public ScpiProgramTest {
 protected:
  void SetUp() override {
    ScpiProgramTest::SetUp();
    ASSERT_TRUE(Until([] { return MainFrm->FReady; }));
    R = MainFrm->GetRangeView(0)->GetRange();
    Traces = RemoteSteps::ChannelTraces(0);
    ASSERT_NE(Traces, nullptr);
  }
  TMeasurement& Trace() { return *Traces->GetActive(); }
  TMultyRange* R = nullptr;
  TMeasureList* Traces = nullptr;
};

// The program on two simulated analyzers: a channel of two ports.
class ScpiFileProgramTwoPorts : public ScpiFileProgram {
 protected:
  void SetUp() override {
    WriteAnalyzers(2);
    ScpiFileProgram::SetUp();
    ASSERT_TRUE(Until([] { return GetScanner()->AllDevicesConnected(); }));
  }
};

}  // namespace

TEST_F(ScpiFileProgram, StateFilesGoToTheStateFolderAndReadBack) {
  TClient& c = Connect();
  c.Write("SENS1:SWE:POIN 51;:DISP:SPL 2;:MMEM:STOR 'probe'\n");
  ASSERT_TRUE(TakeErrors(c).empty());
  EXPECT_TRUE(Exists(dir_.File("State/probe.cfg")));
  c.Write("MMEM:STOR 'probe.txt'\n");
  EXPECT_TRUE(Exists(dir_.File("State/probe.txt")));
  // Either separator inside the tree; a relative name starts at the program
  // folder.
  std::filesystem::create_directories(dir_.File("saved/deep"));
  c.Write("MMEM:STOR 'saved\\deep/probe'\n");
  EXPECT_TRUE(Exists(dir_.File("saved/deep/probe.cfg")));
  EXPECT_TRUE(TakeErrors(c).empty());

  c.Write("SENS1:SWE:POIN 11;:DISP:SPL 1\n");
  ASSERT_EQ(R->NPoints, 11);
  c.Write("MMEM:LOAD 'probe'\n");
  EXPECT_TRUE(TakeErrors(c).empty());
  EXPECT_EQ(MainFrm->GetRangeView(0)->GetRange()->NPoints, 51);
  EXPECT_EQ(MainFrm->ChannelLayout, 1);
  c.Write("SENS1:SWE:POIN 11;:MMEM:LOAD:STAT 'saved/deep/probe.cfg'\n");
  EXPECT_EQ(MainFrm->GetRangeView(0)->GetRange()->NPoints, 51);
  EXPECT_TRUE(TakeErrors(c).empty());
}

// A state file refused over MMEM:LOAD says what is wrong with it: a NUL
// inside a comment (the closing line still there), lines after the
// closing line, a file that holds nothing, a calibration file under its
// own name or a state's. The instrument stays as it was.
TEST_F(ScpiFileProgram, ARefusedStateFileSaysWhatIsWrongWithIt) {
  TClient& c = Connect();
  c.Write("SENS1:SWE:POIN 51;:MMEM:STOR 'whole'\n");
  ASSERT_TRUE(TakeErrors(c).empty());
  const std::string whole = ReadFileBytes(dir_.File("State/whole.cfg"));
  c.Write("SENS1:SWE:POIN 31\n");
  const size_t header = whole.find("\r\n[RangeView1]\r\n") + 2;
  ASSERT_NE(header, std::string::npos + 2);
  const auto headerLine = std::count(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(header), '\n') + 1;
  const auto lines = std::count(whole.begin(), whole.end(), '\n');
  std::string nul = whole;
  nul.insert(header, std::string("; noted\0 by hand\r\n", 19));
  std::string calibration(1032, '\0');
  calibration[0] = 2;
  calibration[4] = 1;
  const std::string isCalibration = "it is a calibration file, not a state file; nothing was loaded.";
  struct {
    const char* Name;
    std::string Bytes;
    std::string Says;  // after the file's name
  } const kCases[] = {
      {"nul.cfg", nul, "the file is cut short or damaged; nothing was loaded. Line " + std::to_string(headerLine) +
                           " holds a NUL character."},
      {"after.cfg", whole + "Extra=1\r\n",
       "the file is cut short or damaged; nothing was loaded. Lines follow the closing line \"; End of file\" (line " +
           std::to_string(lines) + "), which must be the file's last line."},
      {"empty.cfg", "", "the file is cut short or damaged; nothing was loaded. The file is empty."},
      {"kept.cal", calibration, isCalibration},
      {"renamed.cfg", calibration, isCalibration},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.Name);
    WriteFileBytes(dir_.File(std::string("State/") + k.Name), k.Bytes);
    c.Write(std::string("MMEM:LOAD 'State/") + k.Name + "'\n");
    EXPECT_EQ(TakeErrors(c), std::vector<std::string>{"-200, Unable to read the state file \"" +
                                                      dir_.File(std::string("State/") + k.Name) + "\": " + k.Says});
    EXPECT_EQ(R->NPoints, 31);
  }
}

TEST_F(ScpiFileProgram, RefusedStateFilesChangeNothing) {
  TClient& c = Connect();
  c.Write("SENS1:SWE:POIN 31\n");
  // A link inside the tree that leads out of it.
  ovra::test::TempDir outside;
  std::filesystem::create_directories(dir_.File("State"));
  std::filesystem::create_directory_symlink(outside.Path(), dir_.File("State/out"));
  WriteFileBytes(outside.File("x.cfg"), "[Network analyzer]\r\nVersion=1\r\n");
  // A refused name says why, as the automation road says it.
  const std::string outsideReason = "-224, Illegal parameter value: the name leads outside the program folder";
  const std::string noFile = "-224, Illegal parameter value: the name names no file";
  struct {
    std::string Message;
    int32_t Error;
    std::string Text;  // the whole error, where it is checked
  } const kCases[] = {
      {"MMEM:LOAD 'missing'", -256, "-256, File name not found"},
      {"MMEM:LOAD 'State/missing.cfg'", -256, ""},
      {"MMEM:LOAD '../outside'", -224, outsideReason},
      {"MMEM:LOAD '" + outside.File("x.cfg") + "'", -224, outsideReason},
      {"MMEM:LOAD 'State/out/x'", -224, outsideReason},  // through the link
      {"MMEM:STOR 'State\\out\\x'", -224, outsideReason},
      {"MMEM:STOR '..\\..\\probe'", -224, outsideReason},
      {"MMEM:STOR ''", -224, noFile},
      {"MMEM:STOR 'State/'", -224, noFile},
      {"MMEM:STOR probe", -104, ""},             // not a quoted string
      {"MMEM:STOR 'nofolder/probe'", -200, ""},  // the folder is not there
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.Message);
    c.Write(k.Message + "\n");
    if (k.Text.empty())
      EXPECT_EQ(TakeErrorNumbers(c), std::vector<int32_t>{k.Error});
    else
      EXPECT_EQ(TakeErrors(c), std::vector<std::string>{k.Text});
    EXPECT_EQ(R->NPoints, 31);
  }
  EXPECT_EQ(ReadFileBytes(outside.File("x.cfg")), "[Network analyzer]\r\nVersion=1\r\n");
  EXPECT_FALSE(Exists(outside.File("x.cfg.cfg")));
  EXPECT_FALSE(Exists(dir_.File("nofolder")));
  // A file of another version: the instrument stays as it was.
  WriteFileBytes(dir_.File("State/old.cfg"), "[Network analyzer]\r\nVersion=2\r\n");
  c.Write("MMEM:LOAD 'old'\n");
  EXPECT_EQ(TakeErrorNumbers(c), std::vector<int32_t>{-200});
  EXPECT_EQ(R->NPoints, 31);
  // Critical memory use: no file, and the client reads why.
  MainFrm->MemoryUsage = [] { return uint64_t{900} << 20; };
  c.Write("MMEM:STOR 'big'\n");
  EXPECT_EQ(TakeErrors(c), std::vector<std::string>{
                               "-310, Critical memory consumption, unable to save state: the program "
                               "holds 900 MiB of private memory, a state is saved below 851 MiB"});
  EXPECT_FALSE(Exists(dir_.File("State/big.cfg")));
  MainFrm->MemoryUsage = nullptr;
}

TEST_F(ScpiFileProgram, SaveTypeAndChannelSlots) {
  TClient& c = Connect();
  EXPECT_EQ(c.Query("MMEM:STOR:STYP CDST;STYP?"), "CDST");
  EXPECT_EQ(MainFrm->SaveType, 3);
  EXPECT_EQ(c.Query("MMEM:STOR:STYP STAT;STYP?"), "STAT");
  c.Write("MMEM:STOR:STYP XYZ\n");
  EXPECT_EQ(TakeErrorNumbers(c), std::vector<int32_t>{-104});
  EXPECT_EQ(MainFrm->SaveType, 0);

  c.Write("SENS1:SWE:POIN 21;:MMEM:STOR:CHAN B;:SENS1:SWE:POIN 41\n");
  ASSERT_TRUE(ChannelStore->HasState(1));
  c.Write("MMEM:LOAD:CHAN B\n");
  EXPECT_EQ(MainFrm->GetRangeView(0)->GetRange()->NPoints, 21);
  EXPECT_TRUE(TakeErrors(c).empty());
  c.Write("SENS1:SWE:POIN 41;:MMEM:STOR:CHAN:CLE;:MMEM:LOAD:CHAN:STAT B\n");
  EXPECT_EQ(MainFrm->GetRangeView(0)->GetRange()->NPoints, 41) << "an empty slot changes nothing";
  EXPECT_FALSE(ChannelStore->HasState(1));
  EXPECT_EQ(TakeErrors(c), std::vector<std::string>{"-200, Execution error: channel slot B is empty"});
}

TEST_F(ScpiFileProgram, KitFiles) {
  TClient& c = Connect();
  TCalKits& kits = *CalKitsModule->Kits;
  const std::string label = kits.Kit(1).Label;
  c.Write("MMEM:STOR:CKIT2 'kit'\n");
  EXPECT_TRUE(TakeErrors(c).empty());
  ASSERT_TRUE(Exists(dir_.File("CalKit/kit.ckd")));
  c.Write("MMEM:LOAD:CKIT1 'nokit'\n");
  EXPECT_EQ(TakeErrors(c), std::vector<std::string>{"-256, File name not found"});
  EXPECT_NE(kits.Kit(0).Label, label);
  c.Write("MMEM:LOAD:CKIT1 'kit'\n");
  EXPECT_TRUE(TakeErrors(c).empty());
  EXPECT_EQ(kits.Kit(0).Label, label);
  // A folder or a pipe of the name is no missing file: refused naming it
  // and saying what it is, as every refused kit file is; the pipe is not
  // waited for, and the kit stays.
  ASSERT_TRUE(ovra::platform::ForceDirectories(dir_.File("CalKit/dir.ckd")));
  ASSERT_EQ(::mkfifo(dir_.File("CalKit/pipe.ckd").c_str(), 0600), 0);
  const std::string label2 = kits.Kit(1).Label;
  const struct {
    const char* Name;
    const char* Reason;
  } notFiles[] = {{"dir.ckd", "it is a folder, not a file"}, {"pipe", "it is a pipe (FIFO), not a file"}};
  for (const auto& f : notFiles) {
    SCOPED_TRACE(f.Name);
    c.Write(std::string("MMEM:LOAD:CKIT2 \"") + f.Name + "\"\n");
    const std::string path = dir_.File("CalKit/" + std::string(f.Name) + (std::string(f.Name) == "pipe" ? ".ckd" : ""));
    EXPECT_EQ(TakeErrors(c), std::vector<std::string>{"-200, Unable to read the calibration kit file \"" + path +
                                                      "\": " + f.Reason + "; nothing was loaded."});
    EXPECT_EQ(kits.Kit(1).Label, label2);
  }
  // A kit that cannot be written says why, with the file's name.
  {
    ovra::test::FileSizeLimit limit(16);
    c.Write("MMEM:STOR:CKIT2 'full'\n");
  }
  const std::vector<std::string> full = TakeErrors(c);
  ASSERT_EQ(full.size(), 1u);
  EXPECT_EQ(full[0].rfind("-200, ", 0), 0u) << full[0];
  EXPECT_NE(full[0].find("full.ckd"), std::string::npos) << full[0];
  EXPECT_NE(full[0].find("large"), std::string::npos) << full[0];  // "File too large"
  EXPECT_FALSE(Exists(dir_.File("CalKit/full.ckd")));
  // Kit numbers outside the list (the header allows only 1..16, the step
  // is shared with the automation road).
  EXPECT_EQ(RemoteSteps::ExportKit(0, "k0"), 114);
  EXPECT_EQ(RemoteSteps::ImportKit(kits.Count() + 1, "kit"), 114);
  EXPECT_FALSE(Exists(dir_.File("CalKit/k0.ckd")));
}

// A state, kit or calibration file that lost its end is refused with an
// error naming the file, and the instrument, the kit and the calibration
// stay as they were.
TEST_F(ScpiFileProgram, CutFilesAreRefusedNamingTheFileAndChangeNothing) {
  TClient& c = Connect();
  TCalKits& kits = *CalKitsModule->Kits;
  TRangeView* view = MainFrm->GetRangeView(0);
  TCalibr* cal = view->GetCalibr();
  cal->Frequencies = {100.0, 200.0, 300.0};
  cal->CalType[0][0] = kCalSOLT1;
  cal->NewCorrection(0, 0, kCalSOLT1);
  c.Write("SENS1:SWE:POIN 51;:MMEM:STOR 'whole';:MMEM:STOR:CKIT3 'whole'\n");
  ASSERT_EQ(RemoteSteps::SaveCalibrationFile("whole"), 0);
  ASSERT_TRUE(TakeErrors(c).empty());
  auto cutCopy = [&](const std::string& from, const std::string& to, size_t keep) {
    const std::string bytes = ReadFileBytes(dir_.File(from));
    ASSERT_GT(bytes.size(), keep);
    WriteFileBytes(dir_.File(to), bytes.substr(0, keep));
  };
  cutCopy("State/whole.cfg", "State/cut.cfg", ReadFileBytes(dir_.File("State/whole.cfg")).size() / 2);
  const std::string kit = ReadFileBytes(dir_.File("CalKit/whole.ckd"));
  cutCopy("CalKit/whole.ckd", "CalKit/cut.ckd", kit.find("OffsetZ0=50", kit.find("[Load]")) + 10);
  cutCopy("State/whole.cal", "State/cut.cal", 1032 + 100);

  c.Write("SENS1:SWE:POIN 11\n");
  c.Write("MMEM:LOAD 'cut'\n");
  const std::string lastLine = "The file's last line must be \"; End of file\".";
  EXPECT_EQ(TakeErrors(c),
            std::vector<std::string>{
                "-200, " + DamagedFileMessage("state file", dir_.File("State/cut.cfg"), lastLine)});
  EXPECT_EQ(R->NPoints, 11);
  const std::string label = kits.Kit(0).Label;
  c.Write("MMEM:LOAD:CKIT1 'cut'\n");
  const std::string kitMessage = DamagedFileMessage("calibration kit file", dir_.File("CalKit/cut.ckd"), lastLine);
  EXPECT_EQ(TakeErrors(c), std::vector<std::string>{"-200, " + kitMessage});
  EXPECT_EQ(kits.Kit(0).Label, label);
  EXPECT_TRUE(kits.Kit(0).IsDefault());
  // The calibration load of the automation objects.
  view->ClearCalibration();
  cal->CalType[1][1] = kCalSOLT1;
  const TCalRange* kept = cal->NewCorrection(1, 1, kCalSOLT1);
  try {
    RemoteSteps::LoadCalibrationFile("cut");
    ADD_FAILURE() << "loaded";
  } catch (const EAbort& e) {
    EXPECT_EQ(e.what(), DamagedFileMessage("calibration file", dir_.File("State/cut.cal")));
  }
  EXPECT_EQ(cal->GetCalRange(0, 0), nullptr);
  EXPECT_EQ(cal->GetCalRange(1, 1), kept);

  // Whole, they load.
  c.Write("MMEM:LOAD 'whole';:MMEM:LOAD:CKIT1 'whole'\n");
  EXPECT_TRUE(TakeErrors(c).empty());
  EXPECT_EQ(R->NPoints, 51);
  EXPECT_EQ(RemoteSteps::LoadCalibrationFile("whole"), 0);
  EXPECT_NE(cal->GetCalRange(0, 0), nullptr);
}

TEST_F(ScpiFileProgram, LimitRippleAndSegmentTablesRoundTrip) {
  TClient& c = Connect();
  c.Write("CALC1:LIM:DATA 1,1,1E9,2E9,-10,-10;:CALC1:LIM ON\n");
  ASSERT_TRUE(TakeErrors(c).empty());
  c.Write("MMEM:STOR:LIM 'lim1';:MMEM:STOR:RLIM 'rip1';:MMEM:STOR:SEGM 'seg1'\n");
  EXPECT_TRUE(TakeErrors(c).empty());
  EXPECT_TRUE(Exists(dir_.File("Limit/lim1.lim")));
  EXPECT_TRUE(Exists(dir_.File("Limit/rip1.rlm")));
  EXPECT_TRUE(Exists(dir_.File("Segment/seg1.seg")));
  c.Write("CALC1:LIM:DATA 0\n");
  ASSERT_EQ(Trace().LimitLine->Segments.size(), 0u);
  // A loader takes the name as given, from the program folder: the bare
  // name is not found there.
  c.Write("MMEM:LOAD:LIM 'lim1'\n");
  EXPECT_EQ(TakeErrors(c), std::vector<std::string>{"-256, File name not found"});
  c.Write("MMEM:LOAD:LIM 'Limit\\lim1.lim'\n");
  EXPECT_TRUE(TakeErrors(c).empty());
  ASSERT_EQ(Trace().LimitLine->Segments.size(), 1u);
  EXPECT_TRUE(Trace().LimitTest);
  c.Write("MMEM:LOAD:RLIM 'Limit/rip1.rlm';:MMEM:LOAD:SEGM 'Segment/seg1.seg'\n");
  EXPECT_TRUE(TakeErrors(c).empty());
  c.Write("MMEM:LOAD:RLIM 'Limit/none.rlm';:MMEM:LOAD:SEGM 'Segment/none.seg';:MMEM:LOAD:LIM '../x.lim'\n");
  EXPECT_EQ(TakeErrorNumbers(c), (std::vector<int32_t>{-256, -256, -224}));
  EXPECT_EQ(Trace().LimitLine->Segments.size(), 1u);
  // A file that holds no table is refused and the table stays.
  WriteFileBytes(dir_.File("Segment/empty.seg"), "[Other]\r\nX=1\r\n");
  c.Write("MMEM:LOAD:SEGM 'Segment/empty.seg'\n");
  EXPECT_EQ(TakeErrorNumbers(c), std::vector<int32_t>{-200});
}

// Every remote load says what stands in place of its file, in the words
// the start and the kit loader use: a folder or a pipe (FIFO) at the name
// is no missing file (-256) and no file of another kind; it is not
// waited for, and it stays.
TEST_F(ScpiFileProgram, EveryRemoteLoadNamesWhatStandsInPlaceOfItsFile) {
  TClient& c = Connect();
  struct TLoad {
    const char* Command;  // %s: the name given
    const char* Name;
    const char* File;  // where the name leads, below the program folder
    const char* Kind;
    const char* Instead;
  };
  const TLoad loads[] = {
      {"MMEM:LOAD '%s'", "x", "State/x.cfg", "state file", "nothing was loaded"},
      {"MMEM:LOAD:CKIT1 '%s'", "x", "CalKit/x.ckd", "calibration kit file", "nothing was loaded"},
      {"MMEM:LOAD:LIM '%s'", "Limit/x.lim", "Limit/x.lim", "limit table", "nothing was loaded"},
      {"MMEM:LOAD:RLIM '%s'", "Limit/x.rlm", "Limit/x.rlm", "ripple table", "nothing was loaded"},
      {"MMEM:LOAD:SEGM '%s'", "Segment/x.seg", "Segment/x.seg", "segment table", "nothing was loaded"},
      {"MMEM:LOAD:PLOS1 '%s'", "Touchstone/x.s1p", "Touchstone/x.s1p", "Touchstone file", "nothing was loaded"},
      {"CALC1:FSIM:SEND:DEEM:PORT1:USER:FIL '%s'", "x", "FixtureSim/x.s2p", "Touchstone file",
       "nothing was loaded"},
      {"MMEM:TRAN? '%s'", "State/x.cfg", "State/x.cfg", "file", "nothing was sent"},
      {nullptr, "x", "State/x.cal", "calibration file", "nothing was loaded"},  // the bus's road alone
  };
  const struct {
    const char* What;
    std::function<void(const std::string&)> Make;
  } things[] = {
      {"it is a folder, not a file", [](const std::string& at) { ASSERT_TRUE(ovra::platform::ForceDirectories(at)); }},
      {"it is a pipe (FIFO), not a file",
       [](const std::string& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
  };
  const std::string label = CalKitsModule->Kits->Kit(0).Label;
  const int32_t memories = Trace().MemoryList ? Trace().MemoryList->Count() : 0;
  for (const auto& thing : things) {
    for (const TLoad& load : loads) {
      const std::string at = dir_.File(load.File);
      SCOPED_TRACE(std::string(load.File) + ": " + thing.What);
      std::filesystem::remove_all(at);
      ASSERT_TRUE(ovra::platform::ForceDirectories(ovra::platform::ExtractFileDir(at)));
      thing.Make(at);
      const std::string said = std::string("Unable to read the ") + load.Kind + " \"" + at + "\": " + thing.What +
                               "; " + load.Instead + ".";
      if (load.Command) {
        c.Connection.Sent.clear();
        char line[160];
        std::snprintf(line, sizeof line, load.Command, load.Name);
        c.Write(std::string(line) + "\n");
        EXPECT_EQ(c.Connection.Sent, "") << "nothing is sent";
        EXPECT_EQ(TakeErrors(c), std::vector<std::string>{"-200, " + said});
      } else {
        std::string why;
        EXPECT_EQ(RemoteSteps::LoadCalibrationFile(load.Name, &why), 200);
        EXPECT_EQ(why, said);
      }
      EXPECT_TRUE(Exists(at)) << "it stays";
    }
  }
  EXPECT_EQ(CalKitsModule->Kits->Kit(0).Label, label);
  EXPECT_EQ(Trace().MemoryList ? Trace().MemoryList->Count() : 0, memories);
  EXPECT_EQ(R->GetDeembedFile(0), "") << "the port keeps its network";
}

TEST_F(ScpiFileProgram, TouchstoneSettingsAndFiles) {
  TClient& c = Connect();
  // On a program of one analyzer no two-port file can be saved: the query
  // of the pair answers nothing ("*OPC?" answers alone) and says why.
  struct {
    std::string Message;
    std::string Reply;
    std::vector<int32_t> Errors;
  } const kCases[] = {
      {"MMEM:STOR:SNP:TYPE:S2P?;*OPC?", "1", {-222}},
      {"MMEM:STOR:SNP:TYPE:S1P 1;S1P?", "1", {}},
      {"MMEM:STOR:SNP:FORM DB;FORM?", "DB", {}},
      {"MMEM:STOR:SNP:FORM MA;FORM?", "MA", {}},
      {"MMEM:STOR:SNP:FORM RI;FORM?", "RI", {}},
      {"MMEM:STOR:SNP:TYPE:S2P 1;S2P?;*OPC?", "1", {-220, -222}},
      {"MMEM:STOR:SNP:TYPE:S2P 1,17;S2P?;*OPC?", "1", {-222, -222}},
      {"MMEM:STOR:SNP:TYPE:S2P 3,3;S2P?;*OPC?", "1", {-222, -222}},
      {"MMEM:STOR:SNP:TYPE:S1P 0;S1P?", "1", {-222}},
      {"MMEM:STOR:SNP:TYPE:S1P 17;S1P?", "1", {-222}},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.Message);
    EXPECT_EQ(c.Query(k.Message), k.Reply);
    EXPECT_EQ(TakeErrorNumbers(c), k.Errors);
  }
  c.Write("MMEM:STOR:SNP:TYPE:S2P?\n");
  EXPECT_EQ(TakeErrors(c), std::vector<std::string>{"-222, Data out of range: a two-port file of ports 1,2 cannot be "
                                                    "saved: the program has no port 2 (it has port 1 only)"});
  EXPECT_EQ(MainFrm->TouchType, 0) << "a refused port leaves the one-port type";
  // One port twice is named before a port the program lacks; on a program
  // of one port no two-port file has a second port.
  c.Write("MMEM:STOR:SNP:TYPE:S2P 7,7.5;:MMEM:STOR:SNP:TYPE:S2P 1,2;:MMEM:STOR:SNP:TYPE:S1P 2\n");
  EXPECT_EQ(TakeErrors(c), (std::vector<std::string>{
                               "-222, Data out of range: the two ports of a two-port Touchstone file must differ "
                               "(port 7 given twice)",
                               "-222, Data out of range: the program has no port 2 (it has port 1 only)",
                               "-222, Data out of range: the program has no port 2 (it has port 1 only)"}));
  EXPECT_EQ(MainFrm->TouchType, 0);
  EXPECT_EQ(MainFrm->SPort, 0);
  // The channel's port measured (a file of points never measured is
  // refused before the name is looked at).
  for (int32_t k = 0; k < R->Count(); ++k) R->SetCorrectedData(0, 0, k, TComplex{0.5, -0.25});
  // A file whose extension is of the other kind than the type is refused
  // with the reason, and nothing is written.
  c.Write("MMEM:STOR:SNP:TYPE:S1P 1;:MMEM:STOR:SNP 'one.s2p'\n");
  std::vector<std::string> errors = TakeErrors(c);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("-200, Unable to write the Touchstone file", 0), 0u) << errors[0];
  EXPECT_NE(errors[0].find("one.s2p\": the extension .s2p does not fit a one-port file (.s1p)"), std::string::npos)
      << errors[0];
  EXPECT_FALSE(Exists(dir_.File("Touchstone/one.s2p")));
  // A file that cannot be written says why, with the file's name.
  {
    ovra::test::FileSizeLimit limit(16);
    c.Write("MMEM:STOR:SNP 'full'\n");
  }
  errors = TakeErrors(c);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "-200, Unable to write the Touchstone file \"" + dir_.File("Touchstone/full.s1p") +
                           "\": File too large");
  EXPECT_FALSE(Exists(dir_.File("Touchstone/full.s1p")));
  c.Write("MMEM:STOR:SNP:TYPE:S1P 1;:MMEM:STOR:SNP 'x';:MMEM:STOR:SNP:DATA 'y.dat'\n");
  EXPECT_TRUE(TakeErrors(c).empty());
  EXPECT_TRUE(Exists(dir_.File("Touchstone/x.s1p")));
  EXPECT_TRUE(Exists(dir_.File("Touchstone/y.dat")));
  c.Write("MMEM:STOR:FDAT 'trace'\n");
  EXPECT_TRUE(TakeErrors(c).empty());
  EXPECT_TRUE(Exists(dir_.File("CSV/trace.csv")));
  // Nothing is stored by STORe:PLOSs.
  c.Write("MMEM:STOR:PLOS1 'loss'\n");
  EXPECT_TRUE(TakeErrors(c).empty());
}

// The ports of Touchstone files are the program's: a port it lacks is
// refused at the command with the reason, as one port twice is, and so is
// a port outside 1..16; nothing changes then. The ports are those of the
// program's analyzers, whether connected or not: one added later is taken
// at once; one removed later stays chosen, and the save refuses it. The
// query of the two-port pair answers only a pair a save can use.
TEST_F(ScpiFileProgramTwoPorts, TouchstonePortsTheProgramLacksAreRefusedAtTheCommandSayingWhy) {
  TClient& c = Connect();
  const std::string noThird = "-222, Data out of range: the program has no port 3 (it has ports 1 to 2)";
  struct {
    std::string Message;
    std::string Reply;
    std::string Error;
  } const kCases[] = {
      {"MMEM:STOR:SNP:TYPE:S2P 1,2;S2P?", "1,2", ""},
      {"MMEM:STOR:SNP:TYPE:S2P 2.9,1;S2P?", "2,1", ""},
      {"MMEM:STOR:SNP:TYPE:S2P 1,2,3;S2P?", "1,2", ""},
      {"MMEM:STOR:SNP:TYPE:S1P 2;S1P?", "2", ""},
      // Port 2 of the one-port file is also the receiver's: the pair 2,2
      // cannot be saved, and its query says so instead of answering it.
      {"MMEM:STOR:SNP:TYPE:S2P?;*OPC?", "1",
       "-222, Data out of range: a two-port file of ports 2,2 cannot be saved: the two ports of a two-port "
       "Touchstone file must differ (port 2 given twice)"},
      {"MMEM:STOR:SNP:TYPE:S2P 2,1;S2P?", "2,1", ""},
      {"MMEM:STOR:SNP:TYPE:S2P 1,3;S2P?", "2,1", noThird},
      {"MMEM:STOR:SNP:TYPE:S2P 3,1;S2P?", "2,1", noThird},
      {"MMEM:STOR:SNP:TYPE:S2P 0,1;S2P?", "2,1", "-222, Data out of range: a Touchstone port is one of 1 to 16 (0 given)"},
      {"MMEM:STOR:SNP:TYPE:S2P 1,17;S2P?", "2,1",
       "-222, Data out of range: a Touchstone port is one of 1 to 16 (17 given)"},
      {"MMEM:STOR:SNP:TYPE:S2P 1,0.5;S2P?", "2,1",
       "-222, Data out of range: a Touchstone port is one of 1 to 16 (0.5 given)"},
      {"MMEM:STOR:SNP:TYPE:S2P 15,15.5;S2P?", "2,1",
       "-222, Data out of range: the two ports of a two-port Touchstone file must differ (port 15 given twice)"},
      {"MMEM:STOR:SNP:TYPE:S1P 3;S1P?", "2", noThird},
      {"MMEM:STOR:SNP:TYPE:S1P 0;S1P?", "2", "-222, Data out of range: a Touchstone port is one of 1 to 16 (0 given)"},
      {"MMEM:STOR:SNP:TYPE:S2P 1;S2P?", "2,1", "-220, Parameter error"},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.Message);
    EXPECT_EQ(c.Query(k.Message), k.Reply);
    EXPECT_EQ(TakeErrors(c), k.Error.empty() ? std::vector<std::string>{} : std::vector<std::string>{k.Error});
  }
  EXPECT_EQ(MainFrm->TouchType, 1) << "a refused port leaves the two-port type";

  // A third analyzer added to the settings (none is there to connect):
  // its port is taken at once.
  GetScanner()->AddDevice();
  ASSERT_EQ(Device->AnalyzerCount, 3);
  EXPECT_EQ(c.Query("MMEM:STOR:SNP:TYPE:S2P 1,3;S2P?"), "1,3");
  EXPECT_TRUE(TakeErrors(c).empty());
  // Removed again: the ports stay chosen, the query says they cannot be
  // saved, the save refuses the port the channel has lost, and the command
  // refuses it from now on.
  GetScanner()->RemoveLastDevice();
  ASSERT_EQ(Device->AnalyzerCount, 2);
  EXPECT_EQ(c.Query("MMEM:STOR:SNP:TYPE:S2P?;*OPC?"), "1");
  c.Write("MMEM:STOR:SNP 'three'\n");
  c.Write("MMEM:STOR:SNP:TYPE:S2P 3,2\n");
  const std::vector<std::string> errors = TakeErrors(c);
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_EQ(errors[0], "-222, Data out of range: a two-port file of ports 1,3 cannot be saved: the program has no "
                       "port 3 (it has ports 1 to 2)");
  EXPECT_NE(errors[1].find("the channel has no port 3"), std::string::npos) << errors[1];
  EXPECT_EQ(errors[2], noThird);
  EXPECT_FALSE(Exists(dir_.File("Touchstone/three.s2p")));
}

// Data a client wrote into a trace stand in for the measured values in a
// Touchstone file of the channel, as "CALC1:DATA:SDAT?" answers them, until
// a sweep measures the points again. A written value no file can hold (an
// infinity) refuses the save with the count, and no file is made. Of the
// traces of the parameter that hold written values the file takes the
// active trace's, else the lowest-numbered trace's.
TEST_F(ScpiFileProgram, ATouchstoneFileHoldsWhatAClientWroteUntilTheNextSweep) {
  TClient& c = Connect();
  c.Write("SENS1:SWE:POIN 5;:SENS1:FREQ:STAR 100E6;STOP 500E6;:CALC1:PAR:COUN 3;:CALC1:PAR2:DEF S11;"
          ":CALC1:PAR3:DEF S11;:CALC1:PAR1:SEL;:MMEM:STOR:SNP:TYPE:S1P 1;:MMEM:STOR:SNP:FORM RI\n");
  ASSERT_TRUE(TakeErrors(c).empty());
  // A sweep of the grid, then held.
  ASSERT_TRUE(SweepsMore(2));
  TScanner* scanner = GetScanner();
  scanner->SetTriggerMode(0);
  ASSERT_TRUE(Until([&] { return scanner->GetSweepState() == 0; }));
  ASSERT_EQ(R->Count(), 5);
  const std::string file = dir_.File("Touchstone/w.s1p");
  // The data lines of the file a save writes (empty when it wrote none).
  auto saved = [&] {
    std::filesystem::remove(file);
    c.Write("MMEM:STOR:SNP 'w.s1p'\n");
    std::vector<std::string> lines;
    if (!Exists(file)) return lines;
    const std::string text = ReadFileBytes(file);
    for (size_t at = 0; at < text.size();) {
      const size_t end = std::min(text.find("\r\n", at), text.size());
      if (text[at] != '!' && text[at] != '#') lines.push_back(text.substr(at, end - at));
      at = end + 2;
    }
    return lines;
  };
  const std::vector<std::string> measured = saved();
  ASSERT_EQ(measured.size(), 5u);
  ASSERT_TRUE(TakeErrors(c).empty());
  const std::vector<std::string> second = {
      "1.00000000E+08\t 5.00000000E-01\t 0.00000000E+00", "2.00000000E+08\t 2.50000000E-01\t-5.00000000E-01",
      "3.00000000E+08\t 0.00000000E+00\t 1.25000000E-01", "4.00000000E+08\t-1.00000000E+00\t 0.00000000E+00",
      "5.00000000E+08\t 7.50000000E-01\t 2.50000000E-01"};
  const std::vector<std::string> third = {
      "1.00000000E+08\t 1.00000000E-01\t 0.00000000E+00", "2.00000000E+08\t 2.00000000E-01\t 0.00000000E+00",
      "3.00000000E+08\t 3.00000000E-01\t 0.00000000E+00", "4.00000000E+08\t 4.00000000E-01\t 0.00000000E+00",
      "5.00000000E+08\t 5.00000000E-01\t 0.00000000E+00"};
  // Traces 2 and 3 written; trace 1, the active one, holds none: the
  // lowest-numbered trace's values.
  c.Write("CALC1:TRAC2:DATA:SDAT 0.5,0,0.25,-0.5,0,0.125,-1,0,0.75,0.25;"
          ":CALC1:TRAC3:DATA:SDAT 0.1,0,0.2,0,0.3,0,0.4,0,0.5,0\n");
  ASSERT_TRUE(TakeErrors(c).empty());
  EXPECT_EQ(saved(), second);
  EXPECT_TRUE(TakeErrors(c).empty());
  c.Write("CALC1:PAR3:SEL\n");
  EXPECT_EQ(saved(), third) << "the active trace's";
  // An infinity written into the active trace: refused, saying why.
  c.Write("CALC1:DATA:SDAT 0.5,0,0.5,0,0.5,0,9.9E37,0,0.5,0\n");
  EXPECT_EQ(c.Query("CALC1:DATA:SDAT?").substr(6 * 17, 16), "+9.900000000E+37") << "the infinity is held";
  EXPECT_TRUE(saved().empty());
  EXPECT_FALSE(Exists(file));
  EXPECT_EQ(TakeErrors(c), std::vector<std::string>{"-200, Unable to write the Touchstone file \"" + file +
                                                    "\": S11 is infinite at 1 of 5 points"});
  // A sweep measures every point again: the file holds measured values,
  // those of the channel's S11.
  scanner->SetTriggerMode(1);
  ASSERT_TRUE(SweepsMore(1));
  scanner->SetTriggerMode(0);
  ASSERT_TRUE(Until([&] { return scanner->GetSweepState() == 0; }));
  const std::vector<std::string> remeasured = saved();
  ASSERT_TRUE(TakeErrors(c).empty());
  ASSERT_EQ(remeasured.size(), 5u);
  for (int32_t k = 0; k < 5; ++k) {
    SCOPED_TRACE(k);
    const TComplex s11 = R->GetCorrectedData(0, 0, k);
    std::istringstream line(remeasured[static_cast<size_t>(k)]);
    double f = 0, re = 0, im = 0;
    line >> f >> re >> im;
    EXPECT_DOUBLE_EQ(f, 100e6 * (k + 1));
    EXPECT_NEAR(re, s11.re, 1e-8 * std::max(1.0, std::fabs(s11.re)));
    EXPECT_NEAR(im, s11.im, 1e-8 * std::max(1.0, std::fabs(s11.im)));
  }
  EXPECT_NE(remeasured, third);
}

// A recorder that stops itself at a sweep fails no command of a client's:
// every connected client finds the reason in its error queue as a
// device-dependent error.
TEST_F(ScpiFileProgram, ARecorderThatStopsAtASweepTellsEveryClientWhy) {
  const uint16_t port = ListenOnAFreePort();
  ASSERT_NE(port, 0);
  TSocketClient a, b;
  std::vector<std::string> r;
  ASSERT_TRUE(RunWhilePumping([&] {
    if (!a.Connect(port) || !b.Connect(port)) return;
    r.push_back(a.Query("*CLS;*OPC?"));
    r.push_back(b.Query("*CLS;*OPC?"));
  }));
  ASSERT_EQ(r, (std::vector<std::string>{"1", "1"}));
  ASSERT_EQ(GetGpib()->Server()->SessionCount(), 2);
  TRangeView* v = MainFrm->GetRangeView(0);
  v->RecorderType = 2;
  v->RecorderState = true;
  GetScanner()->SetTriggerMode(1);
  ASSERT_TRUE(Until([&] { return !v->RecorderState; }));
  r.clear();
  ASSERT_TRUE(RunWhilePumping([&] {
    for (TSocketClient* c : {&a, &b}) {
      r.push_back(c->Query("*ESR?"));
      r.push_back(c->Query("SYST:ERR?"));
      r.push_back(c->Query("SYST:ERR?"));
    }
  }));
  const std::string said =
      "-300, Recording failed on channel 1: a two-port file needs a second port: the active trace measures port 1 "
      "only and the channel has 1 port";
  EXPECT_EQ(r, (std::vector<std::string>{"8", said, "0, No error", "8", said, "0, No error"}));
}

// A file name that holds a line end (a carriage return: a line feed ends
// the program message, a NUL is no part of one) is refused by every file
// command with the reason, and nothing is read or written; the fixture
// port keeps its network.
TEST_F(ScpiFileProgram, FileNamesWithALineEndAreRefusedSayingWhy) {
  std::filesystem::create_directories(dir_.File("FixtureSim"));
  WriteFileBytes(dir_.File("FixtureSim/net.s2p"), "# MHz S RI R 50\r\n1 0.1 0 0.9 0 0.9 0 0.1 0\r\n"
                                                   "10000 0.1 0 0.9 0 0.9 0 0.1 0\r\n");
  TClient& c = Connect();
  c.Write("CALC1:FSIM:SEND:DEEM:PORT1:USER:FIL 'net';:CALC1:FSIM:SEND:DEEM:PORT1:STAT ON\n");
  ASSERT_TRUE(TakeErrors(c).empty());
  for (const std::string& end : {std::string("\r"), std::string("\r\r")}) {
    SCOPED_TRACE(::testing::PrintToString(end));
    const std::string name = "two" + end + "lines";
    const char* commands[] = {"MMEM:STOR", "MMEM:STOR:LIM", "MMEM:STOR:SNP", "MMEM:LOAD",
                              "MMEM:MDIR", "CALC1:FSIM:SEND:DEEM:PORT1:USER:FIL"};
    for (const char* command : commands) {
      c.Write(std::string(command) + " '" + name + "'\n");
      const std::vector<std::string> errors = TakeErrors(c);
      ASSERT_EQ(errors.size(), 1u) << command;
      EXPECT_EQ(errors[0].rfind("-224, The file name \"two<CR>", 0), 0u) << command << ": " << errors[0];
      EXPECT_NE(errors[0].find("may not hold a line end"), std::string::npos) << errors[0];
    }
  }
  EXPECT_EQ(R->GetDeembedFile(0), "net");
  EXPECT_TRUE(R->GetDeembedEnabled(0));
  std::vector<std::string> written;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir_.Path()))
    if (e.path().filename().string().find("two") != std::string::npos) written.push_back(e.path().string());
  EXPECT_EQ(written, std::vector<std::string>{});
}

// A fixture network, its file gone, and one whose file holds no network
// any more: the states and slots that name them load the rest, and each
// load tells whoever asked for it what it left out, and nobody else.
class ScpiLoadNotes : public ScpiFileProgram {
 protected:
  void SetUp() override {
    ScpiFileProgram::SetUp();
    std::filesystem::create_directories(dir_.File("FixtureSim"));
    for (const char* name : {"net", "emb"})
      WriteFileBytes(dir_.File(std::string("FixtureSim/") + name + ".s2p"),
                     "# MHz S RI R 50\r\n1 0.1 0 0.9 0 0.9 0 0.1 0\r\n10000 0.1 0 0.9 0 0.9 0 0.1 0\r\n");
    Port = ListenOnAFreePort();
    ASSERT_NE(Port, 0);
    std::vector<std::string> r;
    ASSERT_TRUE(RunWhilePumping([&] {
      if (!A.Connect(Port) || !B.Connect(Port)) return;
      r.push_back(A.Query("CALC1:FSIM:SEND:DEEM:PORT1:USER:FIL 'net';:CALC1:FSIM:SEND:DEEM:PORT1:STAT ON;"
                          ":CALC1:FSIM:SEND:PMC:PORT1:USER:FIL 'emb';:CALC1:FSIM:SEND:PMC:PORT1:STAT ON;"
                          ":SENS1:SWE:POIN 51;:MMEM:STOR 'st';:MMEM:STOR:CHAN A;:SYST:ERR?"));
      r.push_back(B.Query("*CLS;*OPC?"));
    }));
    ASSERT_EQ(r, (std::vector<std::string>{"0, No error", "1"}));
    std::filesystem::remove(dir_.File("FixtureSim/net.s2p"));
    WriteFileBytes(dir_.File("FixtureSim/emb.s2p"), "! no network here\r\n");
    R->SetPointCount(11);
  }
  // What each client's error queue holds, emptied, "0, No error" last.
  std::vector<std::string> Queue(TSocketClient& c) {
    std::vector<std::string> out;
    while (out.size() < 10 && (out.empty() || out.back() != "0, No error")) out.push_back(c.Query("SYST:ERR?"));
    return out;
  }
  std::vector<std::string> Queues() {
    std::vector<std::string> out;
    EXPECT_TRUE(RunWhilePumping([&] {
      for (TSocketClient* c : {&A, &B})
        for (const std::string& e : Queue(*c)) out.push_back(e);
    }));
    return out;
  }
  TStatusMessagePanel& Message() { return *dynamic_cast<TStatusMessagePanel*>(MainFrm->Panel("pnMessage")); }
  // Said on the status bar: the message panel shows the text.
  bool OnTheStatusBar(const std::string& text) {
    return Message().Visible() && Message().Message().find(text) != std::string::npos;
  }
  std::string Embedding() const {
    return "Channel 1, port 1: embedding network \"" + dir_.File("FixtureSim/emb.s2p") +
           "\" holds no option line, so embedding is off";
  }
  std::string Deembedding() const {
    return "Channel 1, port 1: de-embedding network \"" + dir_.File("FixtureSim/net.s2p") +
           "\" cannot be read, so de-embedding is off";
  }
  void ExpectLoaded() {
    EXPECT_EQ(R->Count(), 51);
    EXPECT_EQ(R->GetDeembedFile(0), "");
    EXPECT_FALSE(R->GetDeembedEnabled(0));
    EXPECT_FALSE(R->GetEmbedEnabled(0));
  }
  uint16_t Port = 0;
  TSocketClient A, B;
};

// Over SCPI: the client that loaded reads one entry a note in its own
// queue (-200 for the file that holds no network, -256 for the one that is
// gone); the other client's queue stays empty, and neither the status bar
// nor the error output says it. A state, then a channel slot, recalled by
// the second client.
TEST_F(ScpiLoadNotes, TheScpiClientThatLoadedIsToldInItsOwnQueueAndNoOtherClient) {
  testing::internal::CaptureStderr();
  std::string points;
  ASSERT_TRUE(RunWhilePumping([&] { points = A.Query("MMEM:LOAD 'st';:SENS1:SWE:POIN?"); }));
  EXPECT_EQ(points, "51");
  ExpectLoaded();
  EXPECT_EQ(Queues(), (std::vector<std::string>{"-200, " + Embedding(), "-256, " + Deembedding(), "0, No error",
                                                "0, No error"}));

  R->SetPointCount(11);
  ASSERT_TRUE(RunWhilePumping([&] { points = B.Query("MMEM:LOAD:CHAN A;:SENS1:SWE:POIN?"); }));
  EXPECT_EQ(points, "51");
  ExpectLoaded();
  EXPECT_EQ(Queues(), (std::vector<std::string>{"0, No error", "-200, " + Embedding(), "-256, " + Deembedding(),
                                                "0, No error"}));
  const std::string errorOutput = testing::internal::GetCapturedStderr();
  EXPECT_EQ(errorOutput.find("network"), std::string::npos) << errorOutput;
  EXPECT_FALSE(OnTheStatusBar("network")) << Message().Message();
}

// A load that raises part way (a network file of channel 2 with a damaged
// data line) still tells its client what it left out before that, then the
// error that stopped it.
TEST_F(ScpiLoadNotes, ALoadThatRaisesTellsWhatItLeftOutBeforeItsError) {
  std::filesystem::create_directories(dir_.File("FixtureSim"));
  WriteFileBytes(dir_.File("FixtureSim/two.s2p"),
                 "# MHz S RI R 50\r\n1 0.1 0 0.9 0 0.9 0 0.1 0\r\n10000 0.1 0 0.9 0 0.9 0 0.1 0\r\n");
  std::string reply;
  ASSERT_TRUE(RunWhilePumping([&] {
    reply = A.Query("DISP:SPL 2;:CALC2:FSIM:SEND:DEEM:PORT1:USER:FIL 'two';:MMEM:STOR 'raise';:SYST:ERR?");
  }));
  ASSERT_EQ(reply, "0, No error");
  WriteFileBytes(dir_.File("FixtureSim/two.s2p"),
                 "# MHz S RI R 50\r\n1 0.1 0 0.9 0 0.9 0 0.1 0\r\n10000 0.1 0 0.9 0 0.9 0 0.1 1.2.3\r\n");
  // The error ends the message: the query goes in a message of its own.
  ASSERT_TRUE(RunWhilePumping([&] {
    A.Send("MMEM:LOAD 'raise'\n");
    reply = A.Query("*OPC?");
  }));
  ASSERT_EQ(reply, "1");
  const std::vector<std::string> queues = Queues();
  ASSERT_EQ(queues.size(), 5u) << ::testing::PrintToString(queues);
  EXPECT_EQ(queues[0], "-200, " + Embedding());
  EXPECT_EQ(queues[1], "-256, " + Deembedding());
  EXPECT_EQ(queues[2].rfind("-200, ", 0), 0u) << queues[2];
  EXPECT_NE(queues[2].find("two.s2p"), std::string::npos) << queues[2];
  EXPECT_EQ((std::vector<std::string>{queues[3], queues[4]}), (std::vector<std::string>{"0, No error", "0, No error"}));
}

// The loads the person at the instrument asks for (the state keys and
// dialogs, the channel recall dialog, autosave at start) say it on the
// status bar and the error output; no SCPI client hears of it.
TEST_F(ScpiLoadNotes, ALoadAtTheInstrumentIsSaidThereAndNoClientHearsOfIt) {
  const std::string both = Embedding() + "; " + Deembedding();
  auto said = [&](const std::function<void()>& load) {
    R->SetPointCount(11);
    MainFrm->HideStatusMessage();
    testing::internal::CaptureStderr();
    load();
    const std::string errorOutput = testing::internal::GetCapturedStderr();
    ExpectLoaded();
    EXPECT_NE(errorOutput.find(Embedding()), std::string::npos) << errorOutput;
    EXPECT_NE(errorOutput.find(Deembedding()), std::string::npos) << errorOutput;
    EXPECT_TRUE(Message().Visible());
    EXPECT_EQ(Message().Message(), both);
    EXPECT_EQ(Queues(), (std::vector<std::string>{"0, No error", "0, No error"}));
  };
  {
    SCOPED_TRACE("the Recall State key and dialog");
    said([] { MainFrm->LoadState("st"); });
  }
  {
    SCOPED_TRACE("the channel recall dialog");
    said([] { ChannelStore->RecallChannel(0, MainFrm->GetActiveRangeView()); });
  }
  {
    SCOPED_TRACE("autosave at start");
    std::filesystem::copy_file(dir_.File("State/st.cfg"), dir_.File("State/Autosave.cfg"));
    Device->AutoSave = true;
    said([] { MainFrm->LoadAutosave(); });
  }
  // A remote load collects what it left out for its client: nothing is
  // said here.
  R->SetPointCount(11);
  MainFrm->HideStatusMessage();
  TLoadNotes notes;
  testing::internal::CaptureStderr();
  MainFrm->LoadState("st", notes);
  const std::string errorOutput = testing::internal::GetCapturedStderr();
  ExpectLoaded();
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].Number, 200);
  EXPECT_EQ(notes[0].Text, Embedding());
  EXPECT_EQ(notes[1].Number, 256);
  EXPECT_EQ(notes[1].Text, Deembedding());
  EXPECT_EQ(errorOutput.find("network"), std::string::npos) << errorOutput;
  EXPECT_FALSE(OnTheStatusBar("network")) << Message().Message();
}

TEST_F(ScpiFileProgram, ScreenImagesTakeTheirFormatFromTheExtension) {
  TClient& c = Connect();
  c.Write("MMEM:STOR:IMAG 'shot.PNG';:MMEM:STOR:IMAG 'shot.jpg';:MMEM:STOR:IMAG 'shot'\n");
  EXPECT_TRUE(TakeErrors(c).empty());
  EXPECT_EQ(ReadFileBytes(dir_.File("Image/shot.PNG")).substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(ReadFileBytes(dir_.File("Image/shot.jpg")).substr(0, 2), "BM");
  EXPECT_EQ(ReadFileBytes(dir_.File("Image/shot.bmp")).substr(0, 2), "BM");
  // A name with a folder is written there; the Image folder is made all
  // the same.
  std::filesystem::remove_all(dir_.File("Image"));
  std::filesystem::create_directories(dir_.File("pics"));
  // The name above the program folder is this test's own, so that a file
  // another run left there is not taken for this one's.
  const std::string above = "../" + std::filesystem::path(dir_.Path()).parent_path().filename().string() + "-a.png";
  c.Write("MMEM:STOR:IMAG 'pics/a.png';:MMEM:STOR:IMAG '" + above + "'\n");
  EXPECT_EQ(TakeErrorNumbers(c), std::vector<int32_t>{-224});
  EXPECT_EQ(ReadFileBytes(dir_.File("pics/a.png")).substr(1, 3), "PNG");
  EXPECT_TRUE(std::filesystem::is_directory(dir_.File("Image")));
  EXPECT_FALSE(Exists(dir_.File(above)));
}

TEST_F(ScpiFileProgram, MemoryTraceLoadsIntoANewMemoryAndReplacesTheOldOnlyOnSuccess) {
  TClient& c = Connect();
  ASSERT_TRUE(SweepsMore(1));
  c.Write("MMEM:STOR:SNP:TYPE:S1P 1;:MMEM:STOR:SNP 'm'\n");
  ASSERT_TRUE(Exists(dir_.File("Touchstone/m.s1p")));
  c.Write("MMEM:LOAD:PLOS1 'Touchstone/m.s1p'\n");
  EXPECT_TRUE(TakeErrors(c).empty());
  ASSERT_EQ(Trace().MemoryList->Count(), 1);
  TMemoryTrace* first = Trace().MemoryList->GetActive();
  EXPECT_EQ(Trace().TraceDisplay, 2);
  WriteFileBytes(dir_.File("bad.s1p"), "# MHz S RI R 50\n1 2\nnot a number\n");
  c.Write("MMEM:LOAD:PLOS1 'bad.s1p';:MMEM:LOAD:PLOS1 'missing.s1p';:MMEM:LOAD:PLOS2 'Touchstone/m.s1p'\n");
  // Each refusal names the file and the reason.
  const std::vector<std::string> refused = TakeErrors(c);
  ASSERT_EQ(refused.size(), 3u);
  EXPECT_EQ(refused[0].rfind("-200, ", 0), 0u) << refused[0];
  EXPECT_NE(refused[0].find("Invalid Touchstone File Format!"), std::string::npos) << refused[0];
  EXPECT_NE(refused[0].find("bad.s1p"), std::string::npos) << refused[0];
  EXPECT_NE(refused[0].find("line 3"), std::string::npos) << refused[0];
  EXPECT_EQ(refused[1].rfind("-200, ", 0), 0u) << refused[1];
  EXPECT_NE(refused[1].find("missing.s1p"), std::string::npos) << refused[1];
  EXPECT_NE(refused[1].find("does not exist"), std::string::npos) << refused[1];
  EXPECT_EQ(refused[2], "202, Invalid trace index");
  ASSERT_EQ(Trace().MemoryList->Count(), 1) << "the old memory stays";
  EXPECT_EQ(Trace().MemoryList->GetActive(), first);
  // Another load replaces it.
  c.Write("MMEM:LOAD:PLOS1 'Touchstone/m.s1p'\n");
  EXPECT_TRUE(TakeErrors(c).empty());
  EXPECT_EQ(Trace().MemoryList->Count(), 1);
}

TEST_F(ScpiFileProgram, CopyDeleteAndFolders) {
  TClient& c = Connect();
  WriteFileBytes(dir_.File("a.bin"), std::string("a\0b\nc", 5));
  c.Write("MMEM:COPY 'a.bin','b.bin';:MMEM:MDIR 'f';:MMEM:MDIR 'f\\g\\';:MMEM:COPY 'b.bin','f/g/c.bin'\n");
  EXPECT_TRUE(TakeErrors(c).empty());
  EXPECT_EQ(ReadFileBytes(dir_.File("f/g/c.bin")), std::string("a\0b\nc", 5));
  c.Write("MMEM:MDIR 'f';:MMEM:DEL 'b.bin'\n");
  EXPECT_TRUE(TakeErrors(c).empty());
  EXPECT_FALSE(Exists(dir_.File("b.bin")));
  // The folders above are made too: a program's own folder before its
  // first use, and a path of new folders.
  ASSERT_FALSE(Exists(dir_.File("State")));
  c.Write("MMEM:MDIR 'State/ok1';:MMEM:MDIR 'x\\y/z'\n");
  EXPECT_TRUE(TakeErrors(c).empty());
  EXPECT_TRUE(ovra::platform::DirectoryExists(dir_.File("State/ok1")));
  EXPECT_TRUE(ovra::platform::DirectoryExists(dir_.File("x/y/z")));
  // A folder that cannot be made says why: the system's reason, naming it.
  c.Write("MMEM:MDIR 'a.bin';:MMEM:MDIR 'a.bin/sub/deeper'\n");
  EXPECT_EQ(TakeErrors(c), (std::vector<std::string>{
                               "-200, Cannot make folder \"" + dir_.File("a.bin") + "\": File exists",
                               "-200, Cannot make folder \"" + dir_.File("a.bin/sub") + "\": Not a directory"}));
  EXPECT_EQ(ReadFileBytes(dir_.File("a.bin")), std::string("a\0b\nc", 5));

  ovra::test::TempDir outside;
  WriteFileBytes(outside.File("keep"), "k");
  // A folder above the program folder by a name of this test's own.
  const std::string made = "../" + std::filesystem::path(dir_.Path()).parent_path().filename().string() + "-made";
  struct {
    std::string Message;
    int32_t Error;
  } const kCases[] = {
      {"MMEM:COPY 'missing','x'", -256},
      {"MMEM:COPY 'a.bin','nowhere/x'", -200},
      {"MMEM:COPY 'f','x'", -200},
      {"MMEM:COPY 'a.bin','" + outside.File("copy") + "'", -224},
      {"MMEM:COPY '" + outside.File("keep") + "','in'", -224},
      {"MMEM:DEL 'missing'", -256},
      {"MMEM:DEL 'f'", -200},
      {"MMEM:DEL '" + outside.File("keep") + "'", -224},
      {"MMEM:DEL '../keep'", -224},
      {"MMEM:MDIR 'a.bin'", -200},
      {"MMEM:MDIR '" + made + "'", -224},
      {"MMEM:CAT?", -200},
      {"MMEM:CAT? 'f'", -200},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.Message);
    const size_t lines = c.Lines().size();
    c.Write(k.Message + "\n");
    EXPECT_EQ(c.Lines().size(), lines);
    EXPECT_EQ(TakeErrorNumbers(c), std::vector<int32_t>{k.Error});
  }
  EXPECT_EQ(ReadFileBytes(outside.File("keep")), "k");
  EXPECT_FALSE(Exists(outside.File("copy")));
  EXPECT_FALSE(Exists(dir_.File("in")));
  EXPECT_FALSE(Exists(dir_.File(made)));
  EXPECT_TRUE(Exists(dir_.File("a.bin")));
}

TEST_F(ScpiFileProgram, TransferSendsTheFileBytesAsAnEightDigitBlock) {
  TClient& c = Connect();
  const std::string bytes("\x01\n\0\xff#", 5);
  WriteFileBytes(dir_.File("f.bin"), bytes);
  WriteFileBytes(dir_.File("empty.bin"), "");
  c.Connection.Sent.clear();
  c.Write("MMEM:TRAN? 'f.bin'\n");
  EXPECT_EQ(c.Connection.Sent, "#800000005" + bytes + "\n");
  c.Connection.Sent.clear();
  c.Write("FORM:DATA REAL;BORD SWAP;:MMEM:TRAN? 'empty.bin'\n");
  EXPECT_EQ(c.Connection.Sent, "#800000000\n");
  EXPECT_TRUE(TakeErrors(c).empty());

  c.Connection.Sent.clear();
  c.Write("MMEM:TRAN? 'missing.bin'\n");
  c.Write("MMEM:TRAN? '" + std::string(256, 'n') + "'\n");
  c.Write("MMEM:TRAN? '" + std::string(255, 'n') + "'\n");
  c.Write("MMEM:TRAN? '../f.bin'\n");
  c.Write("MMEM:TRAN? 'State'\n");
  EXPECT_EQ(c.Connection.Sent, "");
  EXPECT_EQ(TakeErrorNumbers(c), (std::vector<int32_t>{-256, -220, -256, -224, -256}));
}

TEST_F(ScpiFileProgram, TransferOfAFileLargerThanTheReplyIsCutByItsSize) {
  // A session whose replies hold 64 bytes: 53 of the file fit beside the
  // header and the line end.
  Clients.push_back(std::make_unique<TClient>(TDeviceFunctions::kInputCapacity, 64));
  TClient& c = *Clients.back();
  std::string bytes;
  for (int i = 0; i < 100; ++i) bytes.push_back(static_cast<char>('A' + i % 26));
  WriteFileBytes(dir_.File("long.bin"), bytes);
  WriteFileBytes(dir_.File("fits.bin"), bytes.substr(0, 53));
  c.Write("MMEM:TRAN? 'long.bin'\n");
  EXPECT_EQ(c.Connection.Sent, "#800000053" + bytes.substr(0, 53) + "\n");
  EXPECT_EQ(TakeErrors(c), std::vector<std::string>{"404, Query truncated"});
  c.Connection.Sent.clear();
  c.Write("MMEM:TRAN? 'fits.bin'\n");
  EXPECT_EQ(c.Connection.Sent, "#800000053" + bytes.substr(0, 53) + "\n");
  EXPECT_TRUE(TakeErrors(c).empty()) << "a file that just fits is whole";
}
