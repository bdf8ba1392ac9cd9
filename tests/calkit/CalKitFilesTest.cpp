// Kit files: the exact layout written, reading back, the foreign layout,
// export and import names, and the per-kit files kept at shutdown.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <random>
#include <string>

#include "calkit/CalKitFiles.h"
#include "calkit/CalKitFixture.h"
#include "calkit/CalStdModels.h"
#include "core/DamagedFile.h"
#include "core/EAbort.h"
#include "platform/Paths.h"
#include "platform/SafeFile.h"

namespace {

using ovra::test::CalKitModuleTest;
using ovra::test::ReadFileBytes;
using ovra::test::WriteFileBytes;

std::string DataFile(const std::string& name) { return std::string(OVRA_TEST_DATA_DIR) + "/calkit/" + name; }

// What the refusal of a kit file that lost its end adds for the user.
const char* const kLastLineNote = "The file's last line must be \"; End of file\".";

// The refusal of a kit file that holds no kit: it names what the file
// lacks, the section [CalKit] (section false) or its key.
std::string NoKitMessage(const std::string& file, bool section) {
  return "Unable to read the calibration kit file \"" + file + "\": it holds no calibration kit (" +
         (section ? "its section [CalKit] has neither the key \"Name\" nor \"Label\"" : "it has no section [CalKit]") +
         "); nothing was loaded.";
}

// count bytes of binary garbage, the same for the same seed.
std::string Garbage(size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(count, '\0');
  for (char& b : bytes) b = static_cast<char>(random() & 0xFF);
  return bytes;
}

class CalKitFilesTest : public CalKitModuleTest {
 protected:
  std::string KitFolder() { return dir_.Path() + "CalKit/"; }
};

TEST(CalKitNumberTextTest, DataLineNumberForms) {
  struct Case {
    double value;
    const char* freq;
    const char* val;
  } cases[] = {
      {0.0, "0", "0"},
      {-0.0, "0", "0"},
      {1e6, "1.00000000000E+06", "+1.000000000E+06"},
      {0.5, "5.00000000000E-01", "+5.000000000E-01"},
      {-0.25, "-2.50000000000E-01", "-2.500000000E-01"},
      {1.23456789012345e-123, "1.23456789012E-123", "+1.234567890E-123"},
      {26.5e9, "2.65000000000E+10", "+2.650000000E+10"},
  };
  for (const Case& c : cases) {
    std::string f, v;
    AppendFrequencyText(f, c.value);
    AppendValueText(v, c.value);
    EXPECT_EQ(f, c.freq);
    EXPECT_EQ(v, c.val);
  }
  std::string line;
  AppendFrequencyText(line, 2e6);
  AppendValueText(line, 0.0);
  AppendValueText(line, -1.0);
  EXPECT_EQ(line, "2.00000000000E+06 0 -1.000000000E+00");
}

TEST_F(CalKitFilesTest, ExportWritesTheExactLayout) {
  TCalKit& kit = Kit(2);
  kit.StdAt(kSlotOpen).SetOnePortData({1e6, 2e6}, {TComplex(0.5, -0.25), TComplex(0.0, 0.0)}, false);
  ExportCalKit(kit, "kit02");
  EXPECT_EQ(ReadFileBytes(KitFolder() + "kit02.ckd"), ReadFileBytes(DataFile("export_kit02.ckd")));
}

TEST_F(CalKitFilesTest, ModelKitHasFiveSectionsWithKeysInOrder) {
  TFastIni ini("");
  WriteCalKitIni(Kit(21), ini);
  std::vector<std::string> sections;
  ini.ReadSections(sections);
  EXPECT_EQ(sections, (std::vector<std::string>{"CalKit", "Short", "Open", "Load", "Thru"}));
  std::vector<std::string> keys;
  ini.ReadSection("Load", keys);
  EXPECT_EQ(keys, (std::vector<std::string>{"Name", "C0", "C1", "C2", "C3", "L0", "L1", "L2", "L3", "OffsetDelay",
                                            "OffsetZ0", "OffsetLoss", "OffsetUnit", "OffsetEpsilon", "UseDatabaseStd",
                                            "TouchstoneFile", "Fmin", "Fmax", "StdMedia", "HWRatio"}));
}

TEST_F(CalKitFilesTest, ReadingBackRestoresEveryField) {
  TCalKit& src = Kit(10);
  src.Label = "Edited";
  src.Description = "Changed kit";
  TCalStd& sh = src.StdAt(kSlotShort);
  sh.Name = "Short X";
  sh.L1 = -1.234567890123e-22;
  sh.OffsetDelay = 4.4e-11;
  sh.OffsetUnit = 1;
  sh.OffsetEpsilon = 2.2;
  sh.Fmin = 1e6;
  sh.Fmax = 2e10;
  sh.StdMedia = 1;
  sh.HWRatio = 0.45;
  TCalStd& th = src.StdAt(kSlotThru);
  th.SetTwoPortData({1e9, 2e9, 3e9}, {TComplex(0.01, 0.02), TComplex(0.03, 0.0), TComplex(0.0, -0.01)},
                    {TComplex(0.9, -0.1), TComplex(0.8, -0.2), TComplex(0.7, -0.3)},
                    {TComplex(0.9, -0.1), TComplex(0.8, -0.2), TComplex(0.7, -0.3)},
                    {TComplex(0.02, 0.0), TComplex(0.0, 0.0), TComplex(-0.5, 0.25)});
  th.UseDatabaseStd = false;  // data kept without use
  ovra::platform::ForceDirectories(KitFolder());
  ExportCalKit(src, KitFolder() + "roundtrip.ckd");

  TCalKit& dst = Kit(40);
  ImportCalKit(dst, KitFolder() + "roundtrip.ckd");
  EXPECT_EQ(dst.Label, "Edited");
  EXPECT_EQ(dst.Description, "Changed kit");
  for (int slot = 0; slot < 4; ++slot) {
    const TCalStd& a = src.StdAt(slot);
    const TCalStd& b = dst.StdAt(slot);
    SCOPED_TRACE(slot);
    EXPECT_EQ(b.Name, a.Name);
    for (double TCalStd::*f : {&TCalStd::C0, &TCalStd::C1, &TCalStd::C2, &TCalStd::C3, &TCalStd::L0, &TCalStd::L1,
                               &TCalStd::L2, &TCalStd::L3, &TCalStd::OffsetDelay, &TCalStd::OffsetZ0,
                               &TCalStd::OffsetLoss, &TCalStd::OffsetEpsilon, &TCalStd::Fmin, &TCalStd::Fmax,
                               &TCalStd::HWRatio})
      EXPECT_EQ(b.*f, a.*f);
    EXPECT_EQ(b.OffsetUnit, a.OffsetUnit);
    EXPECT_EQ(b.StdMedia, a.StdMedia);
  }
  const TCalStd& t = dst.StdAt(kSlotThru);
  EXPECT_FALSE(t.UseDatabaseStd);  // switched to its model: stays so
  EXPECT_FALSE(t.IsDataBased());
  EXPECT_TRUE(t.Data().TwoPort);
  ASSERT_EQ(t.Data().GetPointCount(), 3);
  EXPECT_EQ(t.Data().Freq[2], 3000.0);
  EXPECT_EQ(t.Data().S22[2], TComplex(-0.5, 0.25));
  EXPECT_EQ(t.Data().S12[0], TComplex(0.9, -0.1));
}

TEST_F(CalKitFilesTest, ModelSwitchOfAStandardWithDataSurvivesExportImportAndRestart) {
  TCalKit& src = Kit(10);
  TCalStd& open = src.StdAt(kSlotOpen);
  open.SetOnePortData({1e9, 2e9}, {TComplex(0.9, 0.1), TComplex(0.8, 0.2)}, false);
  open.TouchstoneFile = "measured.s1p";
  open.SetUseDatabaseStd(false);  // the user switches back to the model
  TCalStd& thru = src.StdAt(kSlotThru);
  thru.SetTwoPortData({1e9, 2e9}, {TComplex(0.01, 0.0), TComplex(0.02, 0.0)}, {TComplex(0.9, 0.0), TComplex(0.8, 0.0)},
                      {TComplex(0.9, 0.0), TComplex(0.8, 0.0)}, {TComplex(0.03, 0.0), TComplex(0.04, 0.0)});
  ASSERT_TRUE(thru.IsDataBased());
  ovra::platform::ForceDirectories(KitFolder());
  ExportCalKit(src, KitFolder() + "a.ckd");
  ImportCalKit(Kit(40), KitFolder() + "a.ckd");
  ExportCalKit(Kit(40), KitFolder() + "b.ckd");
  EXPECT_EQ(ReadFileBytes(KitFolder() + "b.ckd"), ReadFileBytes(KitFolder() + "a.ckd"));
  const TCalStd& back = Kit(40).StdAt(kSlotOpen);
  EXPECT_FALSE(back.UseDatabaseStd);
  EXPECT_FALSE(back.IsDataBased());
  ASSERT_EQ(back.Data().GetPointCount(), 2);  // kept for switching back
  EXPECT_EQ(back.TouchstoneFile, "measured.s1p");
  EXPECT_TRUE(Kit(40).StdAt(kSlotThru).IsDataBased());

  // Through the per-kit files at shutdown and start-up.
  ASSERT_TRUE(module_->SaveKits());
  const std::string saved = ReadFileBytes(UserKitFileName(10));
  CreateModule();
  EXPECT_FALSE(Kit(10).StdAt(kSlotOpen).UseDatabaseStd);
  EXPECT_EQ(Kit(10).StdAt(kSlotOpen).Data().GetPointCount(), 2);
  ASSERT_TRUE(module_->SaveKits());
  EXPECT_EQ(ReadFileBytes(UserKitFileName(10)), saved);
}

TEST_F(CalKitFilesTest, ShortDataSectionBesideATouchstoneFileReadsTheSameBeforeAndAfterASave) {
  WriteFileBytes(dir_.File("open.s1p"), "# Hz S RI R 50\n1000000000 0.9 0\n2000000000 0.7 0\n");
  struct Case {
    const char* name;
    std::string file;
    std::vector<std::string> lines;
  } cases[] = {
      {"file loads, one usable line", dir_.File("open.s1p"), {"1E9 0.5 0", "no data"}},
      {"file loads, no usable line", dir_.File("open.s1p"), {"x"}},
      {"file missing, one usable line", dir_.File("gone.s1p"), {"1E9 0.5 0"}},
      {"file missing, usable lines", dir_.File("gone.s1p"), {"1E9 0.5 0", "2E9 0.4 0"}},
      {"file loads, usable lines", dir_.File("open.s1p"), {"1E9 0.5 0", "2E9 0.4 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TFastIni file("");
    WriteCalKitIni(Kit(2), file);
    file.WriteString("Open", "TouchstoneFile", c.file);
    file.WriteString("Open", "UseDatabaseStd", "1");
    for (const std::string& line : c.lines) file.WriteRawString("Open\\Data", line);

    ReadCalKitIni(Kit(3), file);
    TFastIni saved("");
    WriteCalKitIni(Kit(3), saved);
    ReadCalKitIni(Kit(4), saved);
    TFastIni savedAgain("");
    WriteCalKitIni(Kit(4), savedAgain);

    const TCalStd& first = Kit(3).StdAt(kSlotOpen);
    const TCalStd& second = Kit(4).StdAt(kSlotOpen);
    EXPECT_EQ(second.TouchstoneFile, first.TouchstoneFile);
    EXPECT_EQ(second.IsDataBased(), first.IsDataBased());
    ASSERT_EQ(second.Data().GetPointCount(), first.Data().GetPointCount());
    for (int k = 0; k < first.Data().GetPointCount(); ++k) {
      EXPECT_NEAR(second.Data().Freq[k], first.Data().Freq[k], 1e-9);
      EXPECT_NEAR(second.Data().S11[k].re, first.Data().S11[k].re, 1e-9);
    }
    EXPECT_EQ(savedAgain.RenderFile(), saved.RenderFile());
  }
  // What the rule gives: a usable data section holds the data, else the
  // file does when it loads; a name that gives no data does not stay.
  auto readOpen = [&](const std::string& file, std::vector<std::string> lines) -> const TCalStd& {
    TFastIni ini("");
    WriteCalKitIni(Kit(2), ini);
    ini.WriteString("Open", "TouchstoneFile", file);
    ini.WriteString("Open", "UseDatabaseStd", "1");
    for (const std::string& line : lines) ini.WriteRawString("Open\\Data", line);
    ReadCalKitIni(Kit(5), ini);
    return Kit(5).StdAt(kSlotOpen);
  };
  const TCalStd& fromFile = readOpen(dir_.File("open.s1p"), {"1E9 0.5 0"});
  ASSERT_TRUE(fromFile.IsDataBased());
  EXPECT_EQ(fromFile.Data().S11[1], TComplex(0.7, 0.0));
  EXPECT_EQ(fromFile.TouchstoneFile, dir_.File("open.s1p"));
  const TCalStd& nothing = readOpen(dir_.File("gone.s1p"), {"1E9 0.5 0"});
  EXPECT_FALSE(nothing.IsDataBased());
  EXPECT_TRUE(nothing.TouchstoneFile.empty());
  const TCalStd& fromSection = readOpen(dir_.File("gone.s1p"), {"1E9 0.5 0", "2E9 0.4 0"});
  ASSERT_TRUE(fromSection.IsDataBased());
  EXPECT_EQ(fromSection.Data().S11[1], TComplex(0.4, 0.0));
  EXPECT_EQ(fromSection.TouchstoneFile, dir_.File("gone.s1p"));
}

TEST_F(CalKitFilesTest, MissingTouchstoneFileWithoutDataLeavesAModel) {
  TFastIni ini("");
  WriteCalKitIni(Kit(2), ini);
  ini.WriteString("Open", "TouchstoneFile", dir_.File("gone.s1p"));
  ini.WriteString("Open", "UseDatabaseStd", "1");
  events_.clear();
  ReadCalKitIni(Kit(3), ini);
  const TCalStd& open = Kit(3).StdAt(kSlotOpen);
  EXPECT_TRUE(open.TouchstoneFile.empty());
  EXPECT_TRUE(open.UseDatabaseStd);
  EXPECT_FALSE(open.IsDataBased());
  EXPECT_EQ(events_.size(), 4u);  // one Touchstone load per standard
}

TEST_F(CalKitFilesTest, TouchstoneFileNamedInTheKitIsLoaded) {
  WriteFileBytes(dir_.File("open.s1p"), "# Hz S RI R 50\n1000000000 0.9 0\n2000000000 0.7 0\n");
  TFastIni ini("");
  WriteCalKitIni(Kit(2), ini);
  ini.WriteString("Open", "TouchstoneFile", dir_.File("open.s1p"));
  ini.WriteString("Open", "UseDatabaseStd", "1");
  ReadCalKitIni(Kit(3), ini);
  const TCalStd& open = Kit(3).StdAt(kSlotOpen);
  EXPECT_EQ(open.TouchstoneFile, dir_.File("open.s1p"));
  EXPECT_TRUE(open.IsDataBased());
  Kits().SelectKit(3);
  EXPECT_NEAR(OpenGamma(Kit(3), false, 1.5e9).re, 0.8, 1e-12);
}

TEST_F(CalKitFilesTest, LastDataLineDecidesOneOrTwoPort) {
  TFastIni ini("");
  WriteCalKitIni(Kit(0), ini);
  ini.WriteRawString("Load\\Data", "1E9 0.1 0 0.9 0 0.9 0 0.2 0");
  ini.WriteRawString("Load\\Data", "2E9 0.1 0 0.9 0 0.9 0 0.2 0");
  ini.WriteRawString("Thru\\Data", "1E9 0.1 0 0.9 0 0.9 0 0.2 0");
  ini.WriteRawString("Thru\\Data", "2E9 0.3 0");
  ReadCalKitIni(Kit(1), ini);
  const TFixtParam& load = Kit(1).StdAt(kSlotLoad).Data();
  EXPECT_TRUE(load.TwoPort);
  EXPECT_EQ(load.GetPointCount(), 2);
  const TFixtParam& thru = Kit(1).StdAt(kSlotThru).Data();
  EXPECT_FALSE(thru.TwoPort);
  EXPECT_EQ(thru.GetPointCount(), 2);
  EXPECT_EQ(thru.S11[1], TComplex(0.3, 0.0));
}

TEST_F(CalKitFilesTest, OwnLayoutWinsOverTheForeignLabel) {
  TFastIni ini("");
  WriteCalKitIni(Kit(5), ini);
  ini.WriteString("CalKit", "Label", "Foreign");
  ReadCalKitIni(Kit(40), ini);
  EXPECT_EQ(Kit(40).Label, Kit(5).Label);
  EXPECT_EQ(Kit(40).StdAt(kSlotOpen).C1, Kit(5).StdAt(kSlotOpen).C1);
}

// A file that holds no kit (no "Name" or "Label" in [CalKit]) is refused
// naming the file: the kit, the system impedance and the change events
// stay as they were. A missing file changes nothing either.
TEST_F(CalKitFilesTest, ImportOfAFileThatHoldsNoKitIsRefusedAndChangesNothing) {
  Kits().SelectKit(8);
  module_->SetSystemZ0(60.0);
  ovra::platform::ForceDirectories(KitFolder());
  struct Case {
    const char* What;
    std::string Text;
    bool Section;  // it has a section [CalKit]
  } const cases[] = {
      {"a kit section without a name", "[CalKit]\r\nDescription=Nothing here\r\n", true},
      {"a line of text", "this is my kit, please keep it\n", false},
      {"binary garbage", Garbage(3001, 7), false},
      {"a state file", "[Network analyzer]\r\nVersion=1\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    WriteFileBytes(KitFolder() + "nokit.ckd", c.Text);
    events_.clear();
    try {
      ImportCalKit(Kit(3), "nokit");
      ADD_FAILURE() << "imported";
    } catch (const EAbort& e) {
      EXPECT_EQ(e.what(), NoKitMessage(KitFolder() + "nokit.ckd", c.Section));
      EXPECT_EQ(e.ErrorNumber, 200);
    }
    EXPECT_TRUE(Kit(3).IsDefault());
    EXPECT_EQ(module_->SystemZ0, 60.0);
    EXPECT_TRUE(events_.empty());
  }
  // A missing file: nothing at all.
  events_.clear();
  ImportCalKit(Kit(3), "absent");
  EXPECT_TRUE(events_.empty());
  EXPECT_EQ(module_->SystemZ0, 60.0);
}

TEST_F(CalKitFilesTest, ForeignLayoutIsReadThroughItsIndexSection) {
  ImportCalKit(Kit(45), DataFile("foreign_kit.ckd"));
  const TCalKit& kit = Kit(45);
  EXPECT_EQ(kit.Label, "FX-1 -F-");
  EXPECT_EQ(kit.Description, "Foreign layout kit");
  const TCalStd& sh = kit.StdAt(kSlotShort);
  EXPECT_EQ(sh.Name, "F Short");
  EXPECT_EQ(sh.L0, 2.0765e-12);
  EXPECT_EQ(sh.L3, -1e-44);
  EXPECT_EQ(sh.Fmax, 2.65e10);
  EXPECT_EQ(sh.OffsetLoss, 2.36e9);
  const TCalStd& op = kit.StdAt(kSlotOpen);
  EXPECT_EQ(op.Name, "F Open");
  EXPECT_EQ(op.C1, -3.1013e-25);
  EXPECT_EQ(op.OffsetDelay, 2.9243e-11);
  EXPECT_EQ(op.Fmax, 9.99e11);  // not in the file: kept
  const TCalStd& ld = kit.StdAt(kSlotLoad);
  EXPECT_EQ(ld.Name, "F Load");
  EXPECT_TRUE(ld.IsDataBased());
  EXPECT_TRUE(ld.TouchstoneFile.empty());
  ASSERT_EQ(ld.Data().GetPointCount(), 2);
  EXPECT_EQ(ld.Data().S11[1], TComplex(0.03, -0.04));
  // [STD03] has no StdType: the Thru stays as it was.
  EXPECT_EQ(kit.StdAt(kSlotThru).Name, "Thru");
  EXPECT_EQ(kit.StdAt(kSlotThru).OffsetDelay, 0.0);
}

TEST_F(CalKitFilesTest, ForeignLayoutWithoutIndexSectionTakesSectionZero) {
  TFastIni ini("");
  ini.WriteString("CalKit", "Label", "NoIndex");
  ini.WriteString("STD00", "StdType", "X");
  ini.WriteString("STD00", "Label", "Same");
  ini.WriteString("STD00", "OffsetDelay", "1E-11");
  ReadCalKitIni(Kit(44), ini);
  for (int slot = 0; slot < 4; ++slot) {
    EXPECT_EQ(Kit(44).StdAt(slot).Name, "Same");
    EXPECT_EQ(Kit(44).StdAt(slot).OffsetDelay, 1e-11);
  }
}

TEST_F(CalKitFilesTest, ExportAndImportCompleteTheName) {
  ExportCalKit(Kit(4), "mykit");
  EXPECT_TRUE(ovra::platform::FileExists(KitFolder() + "mykit.ckd"));
  const std::string full = dir_.Path() + "kits/a.txt";
  ovra::platform::ForceDirectories(dir_.Path() + "kits");
  ExportCalKit(Kit(4), full);
  EXPECT_TRUE(ovra::platform::FileExists(full));
  // Back-slashed names from files and remote clients.
  ExportCalKit(Kit(4), dir_.Path() + "kits\\b");
  EXPECT_TRUE(ovra::platform::FileExists(dir_.Path() + "kits/b.ckd"));
  ImportCalKit(Kit(47), full);
  EXPECT_EQ(Kit(47).Label, Kit(4).Label);
  // Export replaces an existing file whole.
  ExportCalKit(Kit(0), full);
  EXPECT_EQ(ReadFileBytes(full).find("Q4.1"), std::string::npos);
}

TEST_F(CalKitFilesTest, UserKitFileNames) {
  EXPECT_EQ(UserKitFileName(0), KitFolder() + "CalKit01.dat");
  EXPECT_EQ(UserKitFileName(49), KitFolder() + "CalKit50.dat");
  EXPECT_EQ(UserKitFileName(99), KitFolder() + "CalKit100.dat");
}

TEST_F(CalKitFilesTest, ShutdownSavesOnlyChangedKitsAndStartUpReadsThem) {
  Kit(6).StdAt(kSlotLoad).SetOffsetZ0(52.0);
  Kit(33).SetLabel("Bench kit");
  Kit(33).StdAt(kSlotShort).SetL0(1e-12);
  ASSERT_TRUE(module_->SaveKits());
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(KitFolder())) files.push_back(e.path().filename());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"CalKit07.dat", "CalKit34.dat"}));

  CreateModule();
  EXPECT_EQ(Kit(6).StdAt(kSlotLoad).OffsetZ0, 52.0);
  EXPECT_EQ(Kit(6).StdAt(kSlotLoad).DefOffsetZ0, 50.0);
  EXPECT_EQ(Kit(33).Label, "Bench kit");
  EXPECT_EQ(Kit(33).StdAt(kSlotShort).L0, 1e-12);
  EXPECT_EQ(Kits().ActiveKitIndex, 0);  // nothing selected by the reading

  Kit(6).RestoreDefaults();
  ASSERT_TRUE(module_->SaveKits());
  EXPECT_FALSE(ovra::platform::FileExists(KitFolder() + "CalKit07.dat"));
  EXPECT_TRUE(ovra::platform::FileExists(KitFolder() + "CalKit34.dat"));
}

TEST_F(CalKitFilesTest, StartUpWithoutKitFolderReadsNothingAndSkipsMissingFiles) {
  EXPECT_FALSE(ovra::platform::DirectoryExists(KitFolder()));
  EXPECT_TRUE(Kit(5).IsDefault());
  TFastIni ini("");
  Kit(5).Label = "Six";
  WriteCalKitIni(Kit(5), ini);
  ovra::platform::ForceDirectories(KitFolder());
  ini.Rename(KitFolder() + "CalKit06.dat", false);
  ini.UpdateFile();
  CreateModule();  // no CalKit05.dat
  EXPECT_EQ(Kit(5).Label, "Six");
}

TEST_F(CalKitFilesTest, CorruptUserKitFileDoesNotStopStartUp) {
  ovra::platform::ForceDirectories(KitFolder());
  // Kit 3: garbage keys and data lines among good ones.
  WriteFileBytes(KitFolder() + "CalKit03.dat",
                 "[CalKit]\r\nName=Damaged\r\n\r\n[Short]\r\nName=S\r\nOffsetDelay=abc\r\nOffsetZ0=1e999\r\n"
                 "L0=2E-12\r\nOffsetUnit=one\r\nStdMedia=\r\n\r\n[Open]\r\nOffsetZ0=0\r\n\r\n[Load]\r\nOffsetZ0=-50\r\n"
                 "\r\n[Load\\Data]\r\n1E9 0.1 0.1\r\nthis is no data\r\n1.5E9 0.2 x\r\n2E9 0.3\r\n3E9 0.5 0.1\r\n"
                 "NAN 0 0\r\n");
  // Kit 4: binary junk.
  WriteFileBytes(KitFolder() + "CalKit04.dat", std::string("\x00\xff\xfe[\x01=\n\x80\x81\r", 11) + "[Short\r\n=\r\n");
  // Kit 5: a folder where the file should be.
  ovra::platform::ForceDirectories(KitFolder() + "CalKit05.dat");
  // Kit 6: a good file after the bad ones.
  WriteFileBytes(KitFolder() + "CalKit06.dat", "[CalKit]\r\nName=Fine\r\nDescription=ok\r\n");
  CreateModule();

  const TCalKit& k2 = Kit(2);
  EXPECT_EQ(k2.Label, "Damaged");
  const TCalStd& sh = k2.StdAt(kSlotShort);
  EXPECT_EQ(sh.Name, "S");
  EXPECT_EQ(sh.OffsetDelay, 5.0368e-11);  // not a number: kept
  EXPECT_EQ(sh.OffsetZ0, 50.0);
  EXPECT_EQ(sh.L0, 2e-12);
  EXPECT_EQ(sh.OffsetUnit, 0);
  EXPECT_EQ(sh.StdMedia, 0);
  // Impedances from a file stay within what the setters allow.
  EXPECT_EQ(k2.StdAt(kSlotOpen).OffsetZ0, 0.001);
  EXPECT_EQ(k2.StdAt(kSlotLoad).OffsetZ0, 0.001);
  // Only the usable data lines make points.
  const TFixtParam& data = k2.StdAt(kSlotLoad).Data();
  ASSERT_EQ(data.GetPointCount(), 2);
  EXPECT_EQ(data.Freq[0], 1000.0);
  EXPECT_EQ(data.Freq[1], 3000.0);
  EXPECT_EQ(data.S11[1], TComplex(0.5, 0.1));
  EXPECT_TRUE(k2.StdAt(kSlotLoad).IsDataBased());
  // The models of the damaged kit give numbers.
  Kits().SelectKit(2);
  for (double f : {0.0, 1e6, 2e9}) {
    const TComplex o = OpenGamma(k2, false, f);
    EXPECT_TRUE(std::isfinite(o.re) && std::isfinite(o.im)) << f;
  }
  EXPECT_TRUE(Kit(3).IsDefault());
  EXPECT_TRUE(Kit(4).IsDefault());
  EXPECT_EQ(Kit(5).Label, "Fine");
  EXPECT_EQ(Kit(5).Description, "ok");
}

// A kit file cut short anywhere, also inside "OffsetZ0=50" so that 5 ohm
// would be read, is refused naming the file: the kit, the system impedance
// and the change events stay as they were.
TEST_F(CalKitFilesTest, EveryCutOfAKitFileIsRefusedAndChangesNothing) {
  TCalKit& src = Kit(2);
  src.SetLabel("Cut kit");
  src.StdAt(kSlotOpen).SetOnePortData({1e6, 2e6}, {TComplex(0.5, -0.25), TComplex(0.0, 0.0)}, false);
  ExportCalKit(src, "whole");
  const std::string path = KitFolder() + "whole.ckd";
  const std::string whole = ReadFileBytes(path);
  const size_t z0 = whole.find("[Load]");
  ASSERT_NE(whole.find("OffsetZ0=50\r\n", z0), std::string::npos);
  Kits().SelectKit(7);
  module_->SetSystemZ0(60.0);
  events_.clear();
  for (size_t cut = 0; cut + 2 < whole.size(); ++cut) {
    SCOPED_TRACE(cut);
    // A new file each time: truncating one is slow on some file systems.
    const std::string name = "cut" + std::to_string(cut);
    WriteFileBytes(KitFolder() + name + ".ckd", whole.substr(0, cut));
    try {
      ImportCalKit(Kit(7), name);
      ADD_FAILURE() << "imported";
    } catch (const EAbort& e) {
      EXPECT_EQ(e.what(), DamagedFileMessage("calibration kit file", KitFolder() + name + ".ckd",
                                             cut == 0 ? "The file is empty." : kLastLineNote));
    }
    ASSERT_TRUE(Kit(7).IsDefault());
    ASSERT_EQ(module_->SystemZ0, 60.0);
    ASSERT_TRUE(events_.empty());
  }
  // Whole (the last line break may go), it reads.
  WriteFileBytes(KitFolder() + "cut.ckd", whole.substr(0, whole.size() - 2));
  ImportCalKit(Kit(7), "cut");
  EXPECT_EQ(Kit(7).Label, "Cut kit");
  EXPECT_EQ(Kit(7).StdAt(kSlotOpen).Data().GetPointCount(), 2);
}

// One changed character that breaks a header or a key of a kit file the
// program wrote (the Open's keys would be read as the Short's) refuses an
// imported file and a per-kit file at start-up, naming the file and the
// line: the kit, the system impedance and the change events stay as they
// were. Without the end marks the same file reads as it always did.
TEST_F(CalKitFilesTest, AKitFileWithALineItsWriterCannotHaveWrittenIsRefused) {
  TCalKit& src = Kit(2);
  src.SetLabel("Broken kit");
  src.StdAt(kSlotOpen).SetOnePortData({1e6, 2e6}, {TComplex(0.5, -0.25), TComplex(0.0, 0.0)}, false);
  ExportCalKit(src, "whole");
  const std::string whole = ReadFileBytes(KitFolder() + "whole.ckd");
  const std::string opening = std::string(kIniOpeningMark) + "\r\n", closing = std::string(kIniClosingMark) + "\r\n";
  const std::string neither = " is neither a section header, a key nor a comment.";
  struct Case {
    const char* What;
    const char* Line;     // a whole line of the file, found after From
    const char* From;
    const char* Text;     // what it becomes, or what is put before it
    bool Insert;
    bool AfterRows;       // it then stands among rows and the key after it is found
  } const cases[] = {
      {"a header without ']'", "[Open]", "", "[OpenU", false, false},
      {"a header without '['", "[Open]", "", "ZOpen]", false, false},
      {"a header of rows without ']'", "[Open\\Data]", "", "[Open\\DataU", false, false},
      {"a header after rows without '['", "[Load]", "", "ZLoad]", false, true},
      {"a key without '='", "OffsetZ0=50", "[Load]", "OffsetZ0-50", false, false},
      {"stray text", "C0=0", "[Thru]", "stray text", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const double z0 = module_->SystemZ0;
    const size_t at = whole.find(std::string("\r\n") + c.Line + "\r\n", whole.find(c.From)) + 2;
    ASSERT_NE(at, std::string::npos + 2);
    std::string damaged = whole;
    if (c.Insert)
      damaged.insert(at, std::string(c.Text) + "\r\n");
    else
      damaged.replace(at, std::string(c.Line).size(), c.Text);
    const auto lineEnds = std::count(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(at), '\n');
    const size_t line = static_cast<size_t>(lineEnds) + 1;
    const std::string note = c.AfterRows ? "Lines " + std::to_string(line) + " and " + std::to_string(line + 1) +
                                               " mix a row without \"=\" and a key in one section."
                                         : "Line " + std::to_string(line) + neither;

    // Imported.
    WriteFileBytes(KitFolder() + "damaged.ckd", damaged);
    events_.clear();
    try {
      ImportCalKit(Kit(7), "damaged");
      ADD_FAILURE() << "imported";
    } catch (const EAbort& e) {
      EXPECT_EQ(e.what(), DamagedFileMessage("calibration kit file", KitFolder() + "damaged.ckd", note));
      EXPECT_EQ(e.ErrorNumber, 200);
    }
    EXPECT_TRUE(Kit(7).IsDefault());
    EXPECT_EQ(module_->SystemZ0, z0);
    EXPECT_TRUE(events_.empty());

    // The per-kit file of kit 7, read at start-up.
    const std::string file = UserKitFileName(6);
    WriteFileBytes(file, damaged);
    CreateModule();
    EXPECT_TRUE(Kit(6).IsDefault());
    // The message names the copy kept beside the file before anything
    // replaces it.
    EXPECT_EQ(module_->TakeRefusedFileMessages(),
              std::vector<std::string>{DamagedFileMessage("calibration kit file", file, note) +
                                       " A copy of the file is kept as \"" + file + ".damaged\"."});
    EXPECT_EQ(ReadFileBytes(file + ".damaged"), damaged);
    ovra::platform::DeleteFileIfExists(file);
    ovra::platform::DeleteFileIfExists(file + ".damaged");

    // Without the end marks: read as it stands, damage and all.
    WriteFileBytes(KitFolder() + "unmarked.ckd",
                   damaged.substr(opening.size(), damaged.size() - opening.size() - closing.size()));
    ImportCalKit(Kit(9), "unmarked");
    EXPECT_EQ(Kit(9).Label, "Broken kit");
    Kit(9).RestoreDefaults();
  }
}

// A folder or a pipe at a kit file's name is no kit file: imported, it is
// refused naming it and saying what it is (the pipe is not waited for);
// at start-up its kit stays as built in and the message says so; the kits
// saved, changed or not, leave it as it is.
TEST_F(CalKitFilesTest, AFolderOrAPipeAtAKitFileNameIsRefusedSayingWhatItIsAndLeftAlone) {
  ovra::platform::ForceDirectories(KitFolder());
  const struct {
    const char* What;
    int Index;
    bool Folder;
  } cases[] = {{"folder", 2, true}, {"pipe (FIFO)", 3, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    const std::string file = UserKitFileName(c.Index), other = KitFolder() + "other" + std::to_string(c.Index) + ".ckd";
    for (const std::string& p : {file, other})
      ASSERT_TRUE(c.Folder ? ovra::platform::ForceDirectories(p) : ::mkfifo(p.c_str(), 0600) == 0) << p;
    const std::string reason = std::string("it is a ") + c.What + ", not a file";
    try {
      ImportCalKit(Kit(7), other);
      ADD_FAILURE() << "imported";
    } catch (const EAbort& e) {
      EXPECT_EQ(e.what(), "Unable to read the calibration kit file \"" + other + "\": " + reason + "; nothing was loaded.");
      EXPECT_EQ(e.ErrorNumber, 200);
    }
    EXPECT_TRUE(Kit(7).IsDefault());
    CreateModule();
    EXPECT_TRUE(Kit(c.Index).IsDefault());
    EXPECT_EQ(module_->TakeRefusedFileMessages(),
              std::vector<std::string>{"Unable to read the calibration kit file \"" + file + "\": " + reason +
                                       "; nothing was loaded. It stays as it is: the program writes no file in its "
                                       "place."});
    ASSERT_TRUE(module_->SaveKits()) << "as built in: nothing to write";
    Kit(c.Index).SetLabel("Changed");
    EXPECT_FALSE(module_->SaveKits()) << "the changed kit's file cannot be written";
    Kit(c.Index).RestoreDefaults();
    module_->SaveKits();
    struct stat st {};
    ASSERT_EQ(::lstat(file.c_str(), &st), 0);
    EXPECT_EQ(S_ISDIR(st.st_mode), c.Folder);
    EXPECT_EQ(S_ISFIFO(st.st_mode), !c.Folder);
    EXPECT_FALSE(ovra::platform::FileExists(file + ".damaged"));
    for (const std::string& p : {file, other}) std::filesystem::remove_all(p);
  }
}

// Files without the end mark (older writers, other tools) read as they stand,
// and a value edited by hand in a marked file is read.
TEST_F(CalKitFilesTest, UnmarkedAndHandEditedKitFilesRead) {
  ExportCalKit(Kit(2), "whole");
  const std::string whole = ReadFileBytes(KitFolder() + "whole.ckd");
  const std::string opening = std::string(kIniOpeningMark) + "\r\n", closing = std::string(kIniClosingMark) + "\r\n";
  ASSERT_TRUE(whole.starts_with(opening) && whole.ends_with(closing));
  std::string edited = whole;
  const size_t at = edited.find("OffsetZ0=50\r\n", edited.find("[Load]"));
  ASSERT_NE(at, std::string::npos);
  edited.replace(at, 11, "OffsetZ0=75.5");
  struct Case {
    const char* What;
    std::string Text;
    double LoadZ0;
  } const cases[] = {
      {"older writer", whole.substr(opening.size(), whole.size() - opening.size() - closing.size()), 50.0},
      // Without its end the unmarked file still reads as it always did.
      {"older writer, cut", whole.substr(opening.size(), at + 10 - opening.size()), 5.0},
      {"edited", edited, 75.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    WriteFileBytes(KitFolder() + "other.ckd", c.Text);
    Kit(9).RestoreDefaults();
    ImportCalKit(Kit(9), "other");
    EXPECT_EQ(Kit(9).Label, Kit(2).Label);
    EXPECT_EQ(Kit(9).StdAt(kSlotLoad).OffsetZ0, c.LoadZ0);
  }
}

// A per-kit file cut short is refused at start-up: its kit stays as built
// in, the message names it once, and the next save keeps the file until
// the kit is changed again.
TEST_F(CalKitFilesTest, ACutUserKitFileIsRefusedAndKeptUntilTheKitChanges) {
  Kit(6).StdAt(kSlotLoad).SetOffsetZ0(52.0);
  Kit(8).SetLabel("Sound");
  ASSERT_TRUE(module_->SaveKits());
  const std::string file = KitFolder() + "CalKit07.dat";
  const std::string whole = ReadFileBytes(file);
  const std::string cut = whole.substr(0, whole.find("OffsetZ0=52") + 10);
  WriteFileBytes(file, cut);
  CreateModule();
  EXPECT_TRUE(Kit(6).IsDefault());
  EXPECT_EQ(Kit(8).Label, "Sound");
  EXPECT_EQ(module_->TakeRefusedFileMessages(),
            std::vector<std::string>{DamagedFileMessage("calibration kit file", file, kLastLineNote) +
                                     " A copy of the file is kept as \"" + file + ".damaged\"."});
  EXPECT_EQ(ReadFileBytes(file + ".damaged"), cut);
  EXPECT_TRUE(module_->TakeRefusedFileMessages().empty());
  ASSERT_TRUE(module_->SaveKits());
  EXPECT_EQ(ReadFileBytes(file), cut);
  Kit(6).StdAt(kSlotLoad).SetOffsetZ0(53.0);
  ASSERT_TRUE(module_->SaveKits());
  EXPECT_NE(ReadFileBytes(file), cut);
  // Back as built in, the kit's file (whole again) goes as any other's.
  Kit(6).RestoreDefaults();
  ASSERT_TRUE(module_->SaveKits());
  EXPECT_FALSE(ovra::platform::FileExists(file));
}

// Whatever the start did not read as a kit (binary garbage, a line of
// text, a cut or empty file, garbage ending in the end mark) is refused
// naming the file and the copy kept beside it, its kit stays as built in,
// and the end leaves the file byte for byte as it was.
TEST_F(CalKitFilesTest, AUserKitFileTheStartDidNotReadIsKeptByTheEnd) {
  Kit(0).SetLabel("Whole");
  ASSERT_TRUE(module_->SaveKits());
  const std::string file = UserKitFileName(0);
  const std::string whole = ReadFileBytes(file);
  struct Case {
    const char* What;
    std::string Bytes;
    bool HoldsNoKit;  // the refusal says so; else it says what else is wrong
  } const cases[] = {
      {"binary garbage", Garbage(3001, 1), true},
      {"a line of text", "this is my kit, please keep it", true},
      {"a line of text and its line end", "this is my kit, please keep it\r\n", true},
      {"cut short", whole.substr(0, whole.size() / 2), false},
      {"empty", "", false},
      {"garbage ending in the end mark", Garbage(3001, 2) + "\r\n" + std::string(kIniClosingMark) + "\r\n", false},
      {"garbage between the marks",
       std::string(kIniOpeningMark) + "\r\n" + Garbage(3001, 3) + "\r\n" + std::string(kIniClosingMark) + "\r\n",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    WriteFileBytes(file, c.Bytes);
    CreateModule();
    EXPECT_TRUE(Kit(0).IsDefault());
    const std::vector<std::string> said = module_->TakeRefusedFileMessages();
    ASSERT_EQ(said.size(), 1u);
    const std::string kept = " A copy of the file is kept as \"" + file + ".damaged\".";
    if (c.HoldsNoKit) {
      EXPECT_EQ(said[0], NoKitMessage(file, false) + kept);
    } else {
      EXPECT_TRUE(said[0].starts_with("Unable to read the calibration kit file \"" + file + "\": ")) << said[0];
      EXPECT_TRUE(said[0].ends_with(kept)) << said[0];
    }
    EXPECT_EQ(ReadFileBytes(file + ".damaged"), c.Bytes);
    EXPECT_TRUE(module_->SaveKits());
    ASSERT_TRUE(ovra::platform::FileExists(file)) << "the end deleted the file";
    EXPECT_EQ(ReadFileBytes(file), c.Bytes);
    ovra::platform::DeleteFileIfExists(file + ".damaged");
  }
}

// A per-kit file that the start reads and that leaves its kit as built in
// (it says no more than the table, or its standard's Touchstone file
// cannot be loaded) is no file the end wrote: it stays as it is while the
// kit stays as built in. A kit changed since gets its file written anew,
// and the file of a kit changed back to as built in goes.
TEST_F(CalKitFilesTest, AUserKitFileReadAsTheBuiltInKitStaysUntilTheKitChanges) {
  ovra::platform::ForceDirectories(KitFolder());
  const std::string file = UserKitFileName(5);
  const std::string name = "[CalKit]\r\nName=" + Kit(5).Label + "\r\n";
  const std::string cases[] = {
      name,
      "; my kit\r\n" + name + "[Short]\r\nTouchstoneFile=" + dir_.Path() + "Touchstone/gone.s1p\r\n",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    WriteFileBytes(file, text);
    CreateModule();
    ASSERT_TRUE(Kit(5).IsDefault());
    EXPECT_TRUE(module_->TakeRefusedFileMessages().empty());
    EXPECT_TRUE(module_->SaveKits());
    EXPECT_EQ(ReadFileBytes(file), text);
    EXPECT_FALSE(ovra::platform::FileExists(file + ".damaged"));
    // Changed and changed back before the end: still as built in.
    Kit(5).SetLabel("For a moment");
    Kit(5).RestoreDefaults();
    EXPECT_TRUE(module_->SaveKits());
    EXPECT_EQ(ReadFileBytes(file), text);
  }
  Kit(5).SetLabel("Changed");
  ASSERT_TRUE(module_->SaveKits());
  EXPECT_EQ(TFastIni(file).ReadString("CalKit", "Name", ""), "Changed");
  Kit(5).RestoreDefaults();
  ASSERT_TRUE(module_->SaveKits());
  EXPECT_FALSE(ovra::platform::FileExists(file));
}

// Writes fail for files above this size while the guard lives.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lim = old_;
    lim.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &lim);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit old_{};
  void (*old_handler_)(int) = nullptr;
};

TEST_F(CalKitFilesTest, FailedSaveKeepsThePreviousFile) {
  ovra::platform::ForceDirectories(KitFolder());
  const std::string previous = "[CalKit]\r\nName=Previous\r\n\r\n";
  WriteFileBytes(KitFolder() + "CalKit03.dat", previous);
  WriteFileBytes(KitFolder() + "old.ckd", previous);
  Kit(2).StdAt(kSlotOpen).SetC0(1e-13);
  Kit(7).SetDescription("also changed");
  {
    FileSizeLimit limit(64);
    EXPECT_FALSE(module_->SaveKits());
    EXPECT_THROW(ExportCalKit(Kit(2), "old"), EFileError);
  }
  EXPECT_EQ(ReadFileBytes(KitFolder() + "CalKit03.dat"), previous);
  EXPECT_EQ(ReadFileBytes(KitFolder() + "old.ckd"), previous);
  EXPECT_FALSE(ovra::platform::FileExists(KitFolder() + "CalKit08.dat"));
  EXPECT_TRUE(module_->SaveKits());
  EXPECT_NE(ReadFileBytes(KitFolder() + "CalKit03.dat"), previous);
  EXPECT_TRUE(ovra::platform::FileExists(KitFolder() + "CalKit08.dat"));
}

}  // namespace
